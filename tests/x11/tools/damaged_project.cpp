// Test tool: writes a project file for one image, as a damaged file or a
// typed NaN leaves it: marks of every kind at NaN and infinite coordinates,
// and one plain rectangle (100, 50) of 200 x 100 pixels. The project's input
// directory is the image's folder.
//   x11_damaged_project <image> <project.orv>
#include <cstdio>
#include <filesystem>
#include <limits>

#include "model/binary_format.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s <image> <project.orv>\n", argv[0]);
    return 2;
  }
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  const std::filesystem::path image = std::filesystem::absolute(argv[1]);
  ImageAnnotations marks;
  std::get<kSelections>(marks) = {{{nan, 10}, {20, 20}, {}},
                                  {{10, 10}, {inf, nan}, {}},
                                  {{-inf, 5}, {5, 5}, {}},
                                  {{100, 50}, {200, 100}, {}}};
  std::get<kRatios>(marks) = {{{Segment{{nan, 0}, {5, 5}}, Segment{{0, 0}, {inf, 1}}}, {}}};
  std::get<kVectors>(marks) = {{Segment{{-inf, 0}, {3, nan}}, {}}};
  std::get<kPoints>(marks) = {{{nan, nan}, {}}, {{inf, 3}, {}}};
  std::get<kPolygons>(marks) = {{{{0, 0}, {inf, 9}, {nan, 8}}, {}}};
  ExportConfig cfg;
  cfg.currentInputDirectory = image.parent_path();
  return BinaryFormat::saveToFile(argv[2], Document{ETMap{{image, marks}}, cfg}) ? 0 : 1;
}
