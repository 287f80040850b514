/*
 * Tests ExporterTask::createYOLOAnnotation, which writes one annotation text file for one ETMap
 * entry of a generated image. Each case sets the entry's selections and the config's
 * yoloRectSource, writes a file and compares its text. Each line holds the class id of the first
 * label, then centre x, centre y, width and height, divided by the image's width and height. Other
 * tests check clipping, that every value is in range, and that nothing is written when the image's
 * size is unknown or the file already exists.
 */
#include <gtest/gtest.h>

#include <cmath>

#include <opencv2/imgcodecs.hpp>

#include "export/exporter_task.h"
#include "support/log_capture.h"
#include "support/temp_dir.h"
#include "support/undecodable_pictures.h"

namespace fs = std::filesystem;

namespace {

// One export case: a trace label, the yoloRectSource value, the selections of the single image,
// and the exact text the file must hold.
struct YoloCase {
  const char* what;
  int source;
  std::vector<Selection> selections;
  std::string expected;
};

TEST(ExportYolo, LinesBySourceLabelAndBorder) {
  TempDir tmp;
  const fs::path image = tmp.path() / "dog.png";
  // The Mat has 300 rows and 400 columns, so the image is 400 wide and 300 high.
  cv::imwrite(image.string(), cv::Mat(300, 400, CV_8UC3, cv::Scalar(9, 9, 9)));
  const LabelToId ids{{"kot", 0}, {"pies", 1}};
  // With source 1 this box gives centre x (100+25)/400 = 0.3125, centre y (60+10)/300 = 0.233333,
  // width 50/400 = 0.125 and height 20/300 = 0.066667.
  const Selection worked{glm::vec2(100, 60), glm::vec2(50, 20), Labels{"kot"}};
  // Source 2 makes both sides a tenth larger (55 by 22 pixels), and source 3 makes a 55-pixel
  // square. A box over the edge is cut at the edge, and a box wholly outside or of zero width
  // gives no line. Source 7 writes as source 1 does.
  const std::vector<YoloCase> cases = {
      {"selection", 1, {worked}, "0 0.312500 0.233333 0.125000 0.066667\n"},
      {"other source", 7, {worked}, "0 0.312500 0.233333 0.125000 0.066667\n"},
      {"margin", 2, {worked}, "0 0.312500 0.233333 0.137500 0.073333\n"},
      {"cut", 3, {worked}, "0 0.312500 0.233333 0.137500 0.183333\n"},
      {"first label decides", 1, {{glm::vec2(100, 60), glm::vec2(50, 20), Labels{"pies", "kot"}}},
       "1 0.312500 0.233333 0.125000 0.066667\n"},
      {"unlabelled skipped", 1,
       {{glm::vec2(0, 0), glm::vec2(10, 10), Labels{}}, worked},
       "0 0.312500 0.233333 0.125000 0.066667\n"},
      {"clipped at the border", 1, {{glm::vec2(380, 280), glm::vec2(40, 40), Labels{"kot"}}},
       "0 0.975000 0.966667 0.050000 0.066667\n"},
      {"negative size, over the top-left", 1, {{glm::vec2(20, 10), glm::vec2(-40, -40), Labels{"kot"}}},
       "0 0.025000 0.016667 0.050000 0.033333\n"},
      {"outside", 1, {{glm::vec2(500, 10), glm::vec2(40, 40), Labels{"kot"}}}, ""},
      {"no area", 1, {{glm::vec2(10, 10), glm::vec2(0, 40), Labels{"kot"}}}, ""},
      {"cut over the border", 3, {{glm::vec2(0, 0), glm::vec2(100, 20), Labels{"kot"}}},
       "0 0.131250 0.108333 0.262500 0.216667\n"},
  };
  int n = 0;
  for (const auto& c : cases) {
    ETMap map;
    // map[image] makes the only entry, so *map.begin() is that image with just its selections
    // filled.
    std::get<kSelections>(map[image]) = c.selections;
    ExportConfig cfg;
    cfg.yoloRectSource = c.source;
    // Each case needs its own file, because an existing file is never replaced.
    const fs::path out = tmp.path() / ("y" + std::to_string(n++) + ".txt");
    LogCapture log;
    EXPECT_TRUE(ExporterTask::createYOLOAnnotation(out, *map.begin(), ids, cfg, true)) << c.what;
    EXPECT_EQ(readFile(out), c.expected) << c.what;
  }
}

TEST(ExportYolo, WorkedExampleAndEveryValueInRange) {
  TempDir tmp;
  const fs::path image = tmp.path() / "tall.png";
  // The image is 100 wide and 200 high, so x and y are divided by different sizes.
  cv::imwrite(image.string(), cv::Mat(200, 100, CV_8UC3, cv::Scalar(0, 0, 0)));
  ETMap map;
  auto& sel = std::get<kSelections>(map[image]);
  sel.emplace_back(glm::vec2(10, 20), glm::vec2(30, 40), Labels{"kot"});
  // Fifty boxes whose corners start as far out as (-60, -80) and move across the image, so many of
  // them are clipped.
  for (int i = 0; i < 50; ++i)
    sel.emplace_back(glm::vec2(i * 7 - 60, i * 11 - 80), glm::vec2(25 + i, 90 - i), Labels{"kot"});
  LogCapture log;
  ExportConfig cfg;
  cfg.yoloRectSource = 3;
  // This write uses the default config, not cfg, so its first line is the plain box: centre 25/100
  // = 0.25 and 40/200 = 0.2, size 0.3 by 0.2.
  ASSERT_TRUE(ExporterTask::createYOLOAnnotation(tmp.path() / "a.txt", *map.begin(), {{"kot", 0}}, ExportConfig{},
                                                 true));
  EXPECT_EQ(readFile(tmp.path() / "a.txt").substr(0, 38), "0 0.250000 0.200000 0.300000 0.200000\n");
  ASSERT_TRUE(ExporterTask::createYOLOAnnotation(tmp.path() / "b.txt", *map.begin(), {{"kot", 0}}, cfg, true));
  std::istringstream in(readFile(tmp.path() / "b.txt"));
  int count = 0;
  for (std::string line; std::getline(in, line); ++count) {
    std::istringstream fields(line);
    int cls;
    float v[4];
    ASSERT_TRUE(fields >> cls >> v[0] >> v[1] >> v[2] >> v[3]) << line;
    for (float x : v) {
      EXPECT_GE(x, 0.0f) << line;
      EXPECT_LE(x, 1.0f) << line;
    }
    EXPECT_GT(v[2], 0.0f);
    EXPECT_GT(v[3], 0.0f);
  }
  // Boxes wholly outside the image are dropped, so fewer than 51 lines may appear, but more than
  // 20 must remain.
  EXPECT_GT(count, 20);
}

// Without the image's size no file is written: an empty one beside a copy
// would read as a picture without objects. An existing file is never
// replaced.
TEST(ExportYolo, UnreadableImageAndExistingFile) {
  TempDir tmp;
  const LabelToId ids{{"kot", 0}};
  const auto twoBoxes = [](const fs::path& image) {
    ETMap map;
    auto& selections = std::get<kSelections>(map[image]);
    selections.emplace_back(glm::vec2(1, 1), glm::vec2(5, 5), Labels{"kot"});
    selections.emplace_back(glm::vec2(8, 2), glm::vec2(9, 4), Labels{"kot"});
    return map;
  };
  std::vector<UndecodablePicture> inputs = undecodablePictures();
  expectUndecodable(inputs);
  // A file that is no image at all is added to the undecodable ones. Each must return false, write
  // no file and log a line naming the image.
  inputs.push_back({"no picture at all", "broken.png", "no image", false});
  for (const UndecodablePicture& input : inputs) {
    SCOPED_TRACE(input.what);
    const fs::path image = tmp.path() / input.name, out = tmp.path() / (input.name + ".txt");
    writeFile(image, input.bytes);
    const ETMap map = twoBoxes(image);
    LogCapture log;
    EXPECT_FALSE(ExporterTask::createYOLOAnnotation(out, *map.begin(), ids, ExportConfig{}, true));
    EXPECT_FALSE(fs::exists(out));
    EXPECT_TRUE(log.has("ExporterTask::createYOLOAnnotation: not written, as its image could not be decoded: " +
                        image.native()));
  }

  const fs::path image = tmp.path() / "dog.png";
  cv::imwrite(image.string(), cv::Mat(30, 40, CV_8UC3, cv::Scalar(9, 9, 9)));
  const ETMap map = twoBoxes(image);
  // A given size counts as unknown when it is zero, has a zero or negative side, or is NaN.
  for (const glm::vec2 size : {glm::vec2(0, 0), glm::vec2(40, 0), glm::vec2(-40, 30), glm::vec2(NAN, 30)}) {
    SCOPED_TRACE(size.x);
    SCOPED_TRACE(size.y);
    LogCapture log;
    EXPECT_FALSE(ExporterTask::createYOLOAnnotation(tmp.path() / "sized.txt", *map.begin(), ids, ExportConfig{},
                                                    true, size));
    EXPECT_FALSE(fs::exists(tmp.path() / "sized.txt"));
    EXPECT_TRUE(log.has("ExporterTask::createYOLOAnnotation: not written, as its image's size is unknown: " +
                        image.native()));
  }

  LogCapture log;
  writeFile(tmp.path() / "keep.txt", "someone else's");
  // Even with a valid size given, an existing file makes the call return false and keeps its text.
  EXPECT_FALSE(ExporterTask::createYOLOAnnotation(tmp.path() / "keep.txt", *map.begin(), ids, ExportConfig{}, true,
                                                  glm::vec2(10, 10)));
  EXPECT_EQ(readFile(tmp.path() / "keep.txt"), "someone else's");
}

}  // namespace
