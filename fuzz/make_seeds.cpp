// Writes a small seed corpus of valid project files into the directory given:
// format 2 empty and with every kind of mark, images found in the base
// directory and in its InputImages folder, settings with directories, and a
// format-1 file.
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "fuzz_fixture.h"
#include "model/binary_format.h"
#include "model/log.h"

namespace fs = std::filesystem;

namespace {

std::string save(const Document& doc) {
  std::ostringstream out;
  BinaryFormat::saveToStream(out, doc);
  return out.str();
}

void write(const fs::path& dir, const char* name, const std::string& bytes) {
  std::ofstream(dir / name, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

ImageAnnotations everyKind() {
  ImageAnnotations marks;
  std::get<kSelections>(marks).push_back(Selection{{10, 20}, {30, 40}, {"kot"}});
  std::get<kRatios>(marks).push_back(RatioSelection{{Segment{{1, 2}, {3, 4}}, Segment{{5, 6}, {7, 8}}}, {"ko\xC5\x84"}});
  std::get<kVectors>(marks).push_back(VectorSelection{Segment{{0, 0}, {9, 9}}, {"ptak", "wilk"}});
  std::get<kPoints>(marks).push_back(PointSelection{{3, 3}, {}});
  std::get<kPolygons>(marks).push_back(PolygonSelection{{{0, 0}, {5, 0}, {5, 5}}, {"pies"}});
  return marks;
}

// The format-2 settings record without the two repeat counts and with a
// second prefix after the first is the format-1 record.
std::string toFormat1(const std::string& v2, std::size_t recordAt) {
  std::string record = v2.substr(recordAt);
  record.erase(69, 4);  // anglesRepeat
  record.erase(25, 4);  // augmentationRepeat
  record.insert(135, std::string("second") + std::string(26, '\0'));
  std::string out = v2.substr(0, recordAt) + record;
  out[5] = 1;
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    logErr() << "usage: fuzz_make_seeds <directory>";
    return 2;
  }
  const fs::path dir = argv[1];
  fs::create_directories(dir);
  const fs::path& base = fuzz::baseDirectory();

  Document empty;
  std::memcpy(std::get<1>(empty).outputPrefix, "abc", 3);
  const std::string emptyBytes = save(empty);
  write(dir, "empty-v2.orv", emptyBytes);
  write(dir, "empty-v1.orv", toFormat1(emptyBytes, 22));

  Document found = empty;
  std::get<0>(found).emplace(base / "a.png", everyKind());
  std::get<0>(found).emplace(base / "InputImages" / "b.png", ImageAnnotations{});
  std::get<1>(found).currentInputDirectory = base;
  std::get<1>(found).currentOutputDirectory = "/";
  write(dir, "found-v2.orv", save(found));

  Document missing = empty;
  std::get<0>(missing).emplace("/nowhere/x.png", everyKind());
  write(dir, "missing-v2.orv", save(missing));

  logOut() << "seeds written to " << dir.string();
  return 0;
}
