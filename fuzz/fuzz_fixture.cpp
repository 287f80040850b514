/*
 * Sets up, once per process, the base directory holding two image files of fixed size and content,
 * and builds the small project the fuzz target holds before every load.
 */
#include "fuzz_fixture.h"

#include <fstream>
#include <string>

namespace fs = std::filesystem;

namespace fuzz {

namespace {

void writeFile(const fs::path& p, const std::string& bytes) {
  std::error_code ec;
  // Rewrites a file only when its size differs or cannot be read, so later processes reuse what
  // earlier ones wrote.
  if (fs::file_size(p, ec) == bytes.size() && !ec) return;
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

}  // namespace

const fs::path& baseDirectory() {
  // A function-local static, so the files are written on the first call only.
  static const fs::path base = [] {
    const fs::path dir = fs::temp_directory_path() / "velmora-fuzz-base";
    writeFile(dir / "a.png", std::string(1234, '\0'));
    writeFile(dir / "InputImages" / "b.png", std::string(100, 'b'));
    return dir;
  }();
  return base;
}

Document heldDocument() {
  Document doc;
  ImageAnnotations marks;
  std::get<kPoints>(marks).push_back(PointSelection{{1, 2}, {"held"}});
  std::get<0>(doc).emplace("/held/h.png", marks);
  // A non-default prefix and angle count make the held project differ from a default one.
  std::get<1>(doc).outputPrefix[0] = 'h';
  std::get<1>(doc).anglesCount = 5;
  return doc;
}

}  // namespace fuzz
