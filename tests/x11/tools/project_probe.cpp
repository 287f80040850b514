// Test tool: loads a project file through the library, as the program does,
// and prints what it holds, one line per rectangle (the loader's own log
// lines come too):
//   rect<TAB><image path><TAB><x> <y> <width> <height><TAB><label>,<label>,...
// Exit code 1 when the file does not load. The images are looked up in the
// base directory given second (as the program does with its current folder).
#include <cstdio>
#include <filesystem>
#include <string>

#include "model/binary_format.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s <project.orv> <base directory>\n", argv[0]);
    return 2;
  }
  Document doc;
  if (!BinaryFormat::loadFromFile(argv[1], doc, argv[2])) return 1;
  for (const auto& [path, annotations] : std::get<0>(doc)) {
    for (const Selection& s : std::get<kSelections>(annotations)) {
      std::string labels;
      for (const std::string& l : std::get<2>(s)) labels += (labels.empty() ? "" : ",") + l;
      std::printf("rect\t%s\t%.1f %.1f %.1f %.1f\t%s\n", path.c_str(), std::get<0>(s).x, std::get<0>(s).y, std::get<1>(s).x,
                  std::get<1>(s).y, labels.c_str());
    }
  }
  return 0;
}
