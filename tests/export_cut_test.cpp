/*
 * Tests ExporterTask::cutFragments and ExportWork::warpToOutput on real image files in a temporary
 * directory. Engine writes one input image and creates out and out/fragmentsNotResized. Its run
 * places one image's annotations in an ETMap and calls cutFragments with five string streams, then
 * sorts the created paths into outputs and fragments by parent directory and splits the cuts rows
 * into cells. Tests compare file names, the counter, CSV cells and pixels with geometry they
 * compute on their own. LogCapture collects log lines for the message checks.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <sstream>

#include <fmt/format.h>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "export/export_run.h"
#include "export/exporter_task.h"
#include "support/log_capture.h"
#include "support/output_prefix.h"
#include "support/temp_dir.h"
#include "support/text_lines.h"

namespace fs = std::filesystem;

namespace {

// Splits one CSV line; a cell in double quotes may hold the separator, and
// a doubled quote inside it stands for one.
std::vector<std::string> split(const std::string& s, char sep) {
  // A quote opens a quoted cell only as a cell's first character; anywhere else it is kept as
  // text.
  std::vector<std::string> out;
  std::string cur;
  bool quoted = false;
  for (std::size_t i = 0; i < s.size(); ++i) {
    const char c = s[i];
    if (quoted) {
      if (c == '"' && i + 1 < s.size() && s[i + 1] == '"') {
        cur += '"';
        ++i;
      } else if (c == '"') {
        quoted = false;
      } else {
        cur += c;
      }
    } else if (c == '"' && cur.empty()) {
      quoted = true;
    } else if (c == sep) {
      out.push_back(cur);
      cur.clear();
    } else {
      cur += c;
    }
  }
  // The last cell is always pushed, so a trailing separator gives an empty last cell and an empty
  // string gives one empty cell.
  out.push_back(cur);
  return out;
}

// Every pixel tells where it came from: a wrong offset or turn is visible.
cv::Mat coordinateImage(int w, int h) {
  cv::Mat m(h, w, CV_8UC3);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      m.at<cv::Vec3b>(y, x) = cv::Vec3b(static_cast<uchar>(x % 251), static_cast<uchar>(y % 241),
                                        static_cast<uchar>(1 + (x * 3 + y * 7) % 200));
  return m;
}

struct EngineRun {
  // Names only, without directories.
  std::vector<std::string> outputs;    // created in outputDir, in creation order
  std::vector<std::string> fragments;  // created in the fragments directory
  std::vector<std::vector<std::string>> cuts;
  std::string ratios, points, vectors, polygons;
  // Value of the counter after cutFragments has updated it through a pointer.
  int counter = 0;
};

// Runs the engine on one image with one task; cells per cuts row.
struct Engine {
  // Dropped with the Engine, along with the files written in it.
  TempDir tmp;
  ExporterTask task{nullptr};
  fs::path input;
  fs::path out, frag;
  // Label ids used for the labels columns and codes in every row.
  LabelToId ids{{"kot", 0}, {"pies", 1}};

  // The fragments directory must exist before a run; FailedWritesLeaveNoRowNamingThem removes it
  // on purpose.
  explicit Engine(const cv::Mat& img = coordinateImage(400, 300), const char* name = "dog.png") {
    input = tmp.path() / name;
    cv::imwrite(input.string(), img);
    out = tmp.path() / "out";
    frag = tmp.path() / "out" / "fragmentsNotResized";
    fs::create_directories(frag);
  }

  // counter is the starting value that cutFragments reads and advances; a run can be repeated on
  // one Engine, and its task carries on from earlier runs.
  EngineRun run(const ExportConfig& cfg, ImageAnnotations marks, int counter = 0) {
    ETMap map;
    map[input] = std::move(marks);
    std::ostringstream cuts, ratios, points, vectors, polygons;
    EngineRun r;
    r.counter = counter;
    const auto created = task.cutFragments(out, frag, *map.begin(), cfg, &r.counter, cuts, ratios, points, vectors,
                                           polygons, ids);
    // Outputs and fragments are told apart only by their parent directory.
    for (const auto& p : created) (p.parent_path() == frag ? r.fragments : r.outputs).push_back(p.filename());
    // Cells are split with split, so quoted cells that hold ';' stay whole.
    for (const auto& l : lines(cuts.str())) r.cuts.push_back(split(l, ';'));
    r.ratios = ratios.str();
    r.points = points.str();
    r.vectors = vectors.str();
    r.polygons = polygons.str();
    return r;
  }
};

// One selection at position p with size s; copied goes into the copied file name field, which is
// empty by default.
ImageAnnotations oneSelection(glm::vec2 p, glm::vec2 s, Labels labels = {"kot"}, std::string copied = "") {
  ImageAnnotations a;
  std::get<kSelections>(a).emplace_back(p, s, labels);
  std::get<kCopiedFileName>(a) = copied;
  return a;
}

cv::Mat readBack(const fs::path& p) { return cv::imread(p.string(), cv::IMREAD_UNCHANGED); }

// Column of a cuts row by key, for the default switches.
int cutsColumn(const char* key) {
  const CsvHeaders headers = ExporterTask::createHeaders(ExportConfig{}, 0);
  const auto& list = std::get<0>(headers);
  for (std::size_t i = 0; i < list.size(); ++i)
    if (std::get<kCsvKey>(list[i]) == key) return static_cast<int>(i);
  return -1;
}

// Two selections: each gives one fragment and six outputs (plain, SP, SPCW, GA, CR, GS), and the
// counter advances once per selection to 2.
TEST(ExportCut, DefaultOutputsAndRows) {
  LogCapture log;
  Engine e;
  ExportConfig cfg;
  setPrefix(cfg, "cats");
  ImageAnnotations marks = oneSelection({100, 60}, {50, 20}, {"kot"}, "dog.jpg");
  std::get<kSelections>(marks).emplace_back(glm::vec2(10, 10), glm::vec2(30, 30), Labels{"pies"});
  const auto r = e.run(cfg, marks);
  const std::vector<std::string> expected = {
      "cats-00000000-AREP000-R000.000.png",
      "cats-00000000-AREP000-R000.000-AUG000-NSP0.01000.png",
      "cats-00000000-AREP000-R000.000-AUG000-NSPCW0.01000.png",
      "cats-00000000-AREP000-R000.000-AUG000-NGA0.10000.png",
      "cats-00000000-AREP000-R000.000-AUG000-NCR0100.png",
      "cats-00000000-AREP000-R000.000-GS.png",
  };
  ASSERT_EQ(r.outputs.size(), 12u);
  EXPECT_EQ(std::vector<std::string>(r.outputs.begin(), r.outputs.begin() + 6), expected);
  EXPECT_EQ(r.outputs[6], "cats-00000001-AREP000-R000.000.png");
  EXPECT_EQ(r.fragments, (std::vector<std::string>{"dogcats-00000000-AREP000-R000.000.png",
                                                   "dogcats-00000001-AREP000-R000.000.png"}));
  EXPECT_EQ(r.counter, 2);

  // Margins of 0.05 per side make 50x20 into 55x22 at (97.5, 59); the square output then makes the
  // cut 55x55 around the centre (125, 70), top left (97.5, 42.5). The rows show these without
  // fractions.
  const std::string base =
      "dog.png;dog.jpg;400;300;kot;0;01;100;60;50;20;97;59;55;22;97;42;55;55;125;70;PTRAT,0,PTVEC,0,PT,0,PTPOLY,0;"
      "0.000000;PTRAT,0,PTVEC,0,PT,0,PTPOLY,0;dogcats-00000000-AREP000-R000.000.png;";
  const std::vector<std::string> tails = {
      "cats-00000000-AREP000-R000.000.png;None;",
      "cats-00000000-AREP000-R000.000-AUG000-NSP0.01000.png;SP;0.010000",
      "cats-00000000-AREP000-R000.000-AUG000-NSPCW0.01000.png;SPCW;0.010000",
      "cats-00000000-AREP000-R000.000-AUG000-NGA0.10000.png;GA;0.100000",
      "cats-00000000-AREP000-R000.000-AUG000-NCR0100.png;CR;100,20,10,0,0.000000,0.000000,0.000000",
      "cats-00000000-AREP000-R000.000-GS.png;GS;",
  };
  ASSERT_EQ(r.cuts.size(), 12u);
  for (std::size_t i = 0; i < 6; ++i) {
    std::string joined;
    for (std::size_t k = 0; k < r.cuts[i].size(); ++k) joined += (k ? ";" : "") + r.cuts[i][k];
    EXPECT_EQ(joined, base + tails[i]);
  }

  // Sizes and types of what was written.
  const fs::path plain = e.out / expected[0];
  // The plain output takes the output size, and the fragment before resizing keeps the cut size,
  // 55x55.
  EXPECT_EQ(readBack(plain).size(), cv::Size(128, 128));
  EXPECT_EQ(readBack(plain).type(), CV_8UC3);
  EXPECT_EQ(readBack(e.out / expected[5]).type(), CV_8UC1);
  EXPECT_EQ(readBack(e.frag / r.fragments[0]).size(), cv::Size(55, 55));
  cv::Mat gray;
  cv::cvtColor(readBack(plain), gray, cv::COLOR_BGR2GRAY);
  // The grayscale output equals the plain output converted to gray, to the exact pixel.
  EXPECT_EQ(cv::norm(gray, readBack(e.out / expected[5]), cv::NORM_INF), 0);
}

// The fragment before resizing is the input turned about the selection's
// centre, read pixel by pixel from the input.
TEST(ExportCut, FragmentGeometryToThePixel) {
  // No margins and a 40x40 square output make the cut equal the selection: 40x40 at (370, 50),
  // centre (390, 70), at 0, 90, 180 and 270 degrees.
  const cv::Mat img = coordinateImage(400, 300);
  Engine e(img);
  LogCapture log;
  ExportConfig cfg;
  setPrefix(cfg, "g");
  for (float& m : cfg.outputMargins) m = 0.0f;
  cfg.outputResolution[0] = 40;
  cfg.outputResolution[1] = 40;
  cfg.anglesCount = 4;
  cfg.noiseSaltAndPepper = cfg.noiseSaltAndPepperChannelWise = cfg.noiseGaussian = false;
  cfg.noiseColorRectangles = cfg.grayscale = false;
  // A selection at integer position; the cut equals it (no margins, square).
  const glm::vec2 p(370, 50), s(40, 40);  // reaches over the right border
  const auto r = e.run(cfg, oneSelection(p, s));
  ASSERT_EQ(r.fragments.size(), 4u);
  ASSERT_EQ(r.outputs.size(), 4u);
  const glm::dvec2 c(390, 70);
  for (int k = 0; k < 4; ++k) {
    const double a = k * 90.0 * M_PI / 180.0;
    const cv::Mat frag = readBack(e.frag / r.fragments[k]);
    ASSERT_EQ(frag.size(), cv::Size(40, 40));
    int mismatches = 0;
    for (int y = 0; y < 40; ++y)
      for (int x = 0; x < 40; ++x) {
        // fragment pixel -> input: q = R(-a)(f + t - c) + c, y down
        const double dx = x + p.x - c.x, dy = y + p.y - c.y;
        const double qx = std::cos(a) * dx + std::sin(a) * dy + c.x;
        const double qy = -std::sin(a) * dx + std::cos(a) * dy + c.y;
        // Nearest pixel: the check expects the fragment to be sampled exactly, with no blending.
        const int ix = static_cast<int>(std::lround(qx)), iy = static_cast<int>(std::lround(qy));
        // Source points outside the 400x300 input must come out black.
        const cv::Vec3b want = (ix >= 0 && ix < 400 && iy >= 0 && iy < 300) ? img.at<cv::Vec3b>(iy, ix)
                                                                            : cv::Vec3b(0, 0, 0);
        if (frag.at<cv::Vec3b>(y, x) != want) ++mismatches;
      }
    EXPECT_EQ(mismatches, 0) << "angle " << k * 90;
    // Resizing to the same size changes nothing.
    EXPECT_EQ(cv::norm(readBack(e.out / r.outputs[k]), frag, cv::NORM_INF), 0);
  }
  // The part over the border is black: at angle 0 the columns from x = 30.
  const cv::Mat first = readBack(e.frag / r.fragments[0]);
  // At angle 0, fragment column 30 maps to input x = 400, the first column past the border.
  EXPECT_EQ(cv::countNonZero(first.colRange(30, 40).reshape(1)), 0);
  EXPECT_GT(cv::countNonZero(first.colRange(0, 30).reshape(1)), 0);
}

// The worked example: margins 0.05, output 128, cut ((97.5, 42.5), (55, 55)),
// compared with a warp built independently through OpenCV's own rotation.
TEST(ExportCut, ResizedOutputMatchesAnIndependentWarp) {
  // A 128x64 output forces a 2:1 cut: the width stays 55, the height grows from 22 to 27.5, and
  // its top becomes 70 - 13.75 = 56.25.
  const cv::Mat img = coordinateImage(400, 300);
  Engine e(img);
  LogCapture log;
  ExportConfig cfg;
  setPrefix(cfg, "w");
  cfg.anglesCount = 8;
  cfg.outputResolution[1] = 64;  // non-square: cut ((97.5, 56.25), (55, 27.5))
  cfg.noiseSaltAndPepper = cfg.noiseSaltAndPepperChannelWise = cfg.noiseGaussian = false;
  cfg.noiseColorRectangles = cfg.grayscale = false;
  const auto r = e.run(cfg, oneSelection({100, 60}, {50, 20}));
  ASSERT_EQ(r.outputs.size(), 8u);
  ASSERT_EQ(r.cuts.size(), 8u);
  EXPECT_EQ(r.cuts[0][cutsColumn("cuty")], "56");
  EXPECT_EQ(r.cuts[0][cutsColumn("cutw")], "55");
  EXPECT_EQ(r.cuts[0][cutsColumn("cuth")], "27");
  for (int k = 0; k < 8; ++k) {
    const double angle = k * 45.0;
    EXPECT_EQ(r.cuts[k][cutsColumn("angle")], fmt::format("{:.6f}", angle));
    // The matrix turns about the selection centre by -angle and then shifts by the cut's top left,
    // mapping input coordinates into cut coordinates.
    cv::Mat m = cv::getRotationMatrix2D(cv::Point2f(125, 70), -angle, 1.0);
    m.at<double>(0, 2) -= 97.5;
    m.at<double>(1, 2) -= 56.25;
    cv::Mat frag, want;
    cv::warpAffine(img, frag, m, cv::Size(55, 27), cv::INTER_LINEAR, cv::BORDER_CONSTANT, cv::Scalar(0));
    // A tolerance of 2 absorbs differences in interpolation rounding.
    EXPECT_LE(cv::norm(readBack(e.frag / r.fragments[k]), frag, cv::NORM_INF), 2) << angle;
    cv::resize(frag, want, cv::Size(128, 64), 0, 0, cv::INTER_LINEAR);
    EXPECT_LE(cv::norm(readBack(e.out / r.outputs[k]), want, cv::NORM_INF), 2) << angle;
  }
}

// A cut too large for a picture of its own is warped straight to the output
// size: the same picture as the warp to full size and the resize, within the
// difference of sampling a smooth image a pixel apart. Cases: turned and a
// little larger than the input, the input a speck in a large cut (only its
// part of the output is warped), and a cut smaller than the output.
TEST(ExportCut, ALargeCutIsWarpedStraightToTheOutput) {
  // Smooth, fading to black at its borders: no edge makes a pixel's shift a jump.
  cv::Mat img(200, 300, CV_8UC3);
  for (int y = 0; y < 200; ++y)
    for (int x = 0; x < 300; ++x) {
      // The fade reaches full strength 60 pixels from every border and is zero on the border
      // itself.
      const double fade = std::min({x, 299 - x, y, 199 - y, 60}) / 60.0;
      img.at<cv::Vec3b>(y, x) = cv::Vec3b(cv::saturate_cast<uchar>((40 + x / 2) * fade),
                                          cv::saturate_cast<uchar>((30 + y) * fade),
                                          cv::saturate_cast<uchar>((100 + (x + y) / 4) * fade));
    }
  struct Case {
    double angle;
    cv::Point2d topLeft;
    cv::Size cut, out;
  };
  // A 600x500 cut turned 30 degrees around the 300x200 input; a 4000x4000 cut centred on the
  // input's centre (-1850 + 2000 = 150, -1900 + 2000 = 100); and a 120x90 cut enlarged to 256x192.
  const Case cases[] = {
      {30, {-100, -50}, {600, 500}, {128, 96}},
      {0, {-1850, -1900}, {4000, 4000}, {128, 128}},
      {200, {50, 40}, {120, 90}, {256, 192}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.angle);
    cv::Mat toCut =
        cv::getRotationMatrix2D(c.topLeft + cv::Point2d(c.cut.width / 2.0, c.cut.height / 2.0), -c.angle, 1.0);
    toCut.at<double>(0, 2) -= c.topLeft.x;
    toCut.at<double>(1, 2) -= c.topLeft.y;
    cv::Mat full, want;
    cv::warpAffine(img, full, toCut, c.cut, cv::INTER_LINEAR, cv::BORDER_CONSTANT, cv::Scalar(0));
    cv::resize(full, want, c.out, 0, 0, cv::INTER_LINEAR);
    // The result is compared with the full warp followed by a resize, both of its own size and
    // type.
    const cv::Mat got = ExportWork::warpToOutput(img, toCut, cv::Size2d(c.cut), c.out);
    ASSERT_EQ(got.size(), c.out);
    ASSERT_EQ(got.type(), img.type());
    // The reference must not be all black, or an all-black result would pass.
    EXPECT_GT(cv::countNonZero(want.reshape(1)), 0);
    EXPECT_LE(cv::norm(got, want, cv::NORM_INF), 6);
    // The mean absolute difference per channel value stays below half a level, and no single value
    // differs by more than 6.
    EXPECT_LT(cv::norm(got, want, cv::NORM_L1) / static_cast<double>(got.total() * 3), 0.5);
  }
  // A matrix a mark near the largest float turned to infinity lands nothing.
  cv::Mat lost = cv::Mat::eye(2, 3, CV_64F);
  // An infinite translation sends every point out of the image.
  lost.at<double>(0, 2) = HUGE_VAL;
  const cv::Mat black = ExportWork::warpToOutput(img, lost, cv::Size2d(5000, 5000), cv::Size(64, 64));
  ASSERT_EQ(black.size(), cv::Size(64, 64));
  EXPECT_EQ(cv::countNonZero(black.reshape(1)), 0);
}

// With unequal margins the CSV's after-rotation points still name the pixel
// where the selection's centre really is.
TEST(ExportCut, AfterRotationPointsFollowTheImage) {
  // A 3x3 white square centred on (125, 70), the selection's centre, on black.
  cv::Mat img(300, 400, CV_8UC3, cv::Scalar(0, 0, 0));
  cv::rectangle(img, cv::Point(124, 69), cv::Point(126, 71), cv::Scalar(255, 255, 255), cv::FILLED);
  Engine e(img);
  LogCapture log;
  ExportConfig cfg;
  setPrefix(cfg, "m");
  cfg.outputMargins[0] = 0;
  cfg.outputMargins[1] = 0;
  cfg.outputMargins[2] = 0;
  // Only the fourth margin is non-zero, so the cut is not centred on the selection.
  cfg.outputMargins[3] = 1;
  cfg.noiseSaltAndPepper = cfg.noiseSaltAndPepperChannelWise = cfg.noiseGaussian = false;
  cfg.noiseColorRectangles = cfg.grayscale = false;
  ImageAnnotations marks = oneSelection({100, 60}, {50, 20});
  std::get<kPoints>(marks).emplace_back(glm::vec2(125.5f, 70.5f), Labels{"kot"});
  const auto r = e.run(cfg, marks);
  ASSERT_EQ(r.outputs.size(), 1u);
  cv::Point brightest;
  cv::Mat gray;
  cv::cvtColor(readBack(e.out / r.outputs[0]), gray, cv::COLOR_BGR2GRAY);
  // The brightest pixel of the output is where the white square landed.
  cv::minMaxLoc(gray, nullptr, nullptr, nullptr, &brightest);
  const auto cells = split(r.cuts[0][cutsColumn("afterrotation")], ',');
  ASSERT_EQ(cells.size(), 11u);  // PTRAT,0,PTVEC,0,PT,1,01,x,y,PTPOLY,0
  // Cells 7 and 8 hold the point's x and y, after the "PT,1,01" entries.
  const int x = std::stoi(cells[7]), y = std::stoi(cells[8]);
  EXPECT_NEAR(x, brightest.x, 2);
  EXPECT_NEAR(y, brightest.y, 2);
  EXPECT_NEAR(x, 32, 1);
}

struct NamingCase {
  const char* what;
  std::function<void(ExportConfig&)> change;
  // Compared as a prefix; any further outputs are ignored.
  std::vector<std::string> outputs;  // leading outputs, in creation order
  int counterAfter;
};

TEST(ExportCut, NamingTable) {
  // Keeps only the plain, salt-and-pepper and grayscale outputs, each as chosen, and turns off the
  // fragments, so each case names only the outputs it needs.
  const auto only = [](ExportConfig& c, bool plain, bool sp, bool gs) {
    c.imageWithoutNoise = plain;
    c.noiseSaltAndPepper = sp;
    c.grayscale = gs;
    c.noiseSaltAndPepperChannelWise = c.noiseGaussian = c.noiseColorRectangles = false;
    c.exportFragmentsBeforeResize = false;
  };
  // In these expectations: without informative names a repeated name gains "(0)", "(1)";
  // fileIndexMode 1 advances the counter per output (2 angles x 3 = 6), 2 never; a -90 offset
  // wraps to 270; seven angles step 360/7 = 51.429; image formats 2 and -1 give .png.
  const std::vector<NamingCase> cases = {
      {"empty prefix", [&](ExportConfig& c) { setPrefix(c, ""); only(c, true, false, false); },
       {"img-00000000-AREP000-R000.000.png"}, 1},
      {"no prefix", [&](ExportConfig& c) { c.addPrefixToFileNames = false; only(c, true, false, false); },
       {"00000000-AREP000-R000.000.png"}, 1},
      {"plain names", [&](ExportConfig& c) { c.moreInformativeFileNames = false; only(c, true, true, true); },
       {"P-00000000.png", "P-00000000(0).png", "P-00000000(1).png"}, 1},
      {"counter per output",
       [&](ExportConfig& c) { c.fileIndexMode = 1; c.anglesCount = 2; c.moreInformativeFileNames = false; only(c, true, true, true); },
       {"P-00000000.png", "P-00000001.png", "P-00000002.png", "P-00000003.png", "P-00000004.png", "P-00000005.png"}, 6},
      {"counter per output without plain",
       [&](ExportConfig& c) { c.fileIndexMode = 1; c.anglesCount = 2; c.moreInformativeFileNames = false; only(c, false, true, true); },
       {"P-00000001.png", "P-00000002.png", "P-00000003.png", "P-00000004.png"}, 4},
      {"counter never", [&](ExportConfig& c) { c.fileIndexMode = 2; only(c, true, false, false); },
       {"P-00000000-AREP000-R000.000.png"}, 0},
      {"four angles", [&](ExportConfig& c) { c.anglesCount = 4; only(c, true, false, false); },
       {"P-00000000-AREP000-R000.000.png", "P-00000000-AREP000-R090.000.png", "P-00000000-AREP000-R180.000.png",
        "P-00000000-AREP000-R270.000.png"}, 1},
      {"offset -90", [&](ExportConfig& c) { c.anglesCount = 4; c.angleOffset = -90; only(c, true, false, false); },
       {"P-00000000-AREP000-R270.000.png", "P-00000000-AREP000-R000.000.png", "P-00000000-AREP000-R090.000.png",
        "P-00000000-AREP000-R180.000.png"}, 1},
      {"offset 45", [&](ExportConfig& c) { c.anglesCount = 4; c.angleOffset = 45; only(c, true, false, false); },
       {"P-00000000-AREP000-R045.000.png", "P-00000000-AREP000-R135.000.png", "P-00000000-AREP000-R225.000.png",
        "P-00000000-AREP000-R315.000.png"}, 1},
      {"seven angles", [&](ExportConfig& c) { c.anglesCount = 7; only(c, true, false, false); },
       {"P-00000000-AREP000-R000.000.png", "P-00000000-AREP000-R051.429.png"}, 1},
      {"two repeats", [&](ExportConfig& c) { c.anglesRepeat = 2; only(c, true, false, false); },
       {"P-00000000-AREP000-R000.000.png", "P-00000000-AREP001-R000.000.png"}, 1},
      {"deviation 0 equals mode 0",
       [&](ExportConfig& c) { c.anglesCount = 4; c.angleMode = 1; only(c, true, false, false); },
       {"P-00000000-AREP000-R000.000.png", "P-00000000-AREP000-R090.000.png", "P-00000000-AREP000-R180.000.png",
        "P-00000000-AREP000-R270.000.png"}, 1},
      {"no angles", [&](ExportConfig& c) { c.anglesCount = 0; }, {}, 1},
      {"jpg", [&](ExportConfig& c) { c.imageFormat = 1; only(c, true, false, false); },
       {"P-00000000-AREP000-R000.000.jpg"}, 1},
      {"format 2", [&](ExportConfig& c) { c.imageFormat = 2; only(c, true, false, false); },
       {"P-00000000-AREP000-R000.000.png"}, 1},
      {"format -1", [&](ExportConfig& c) { c.imageFormat = -1; only(c, true, false, false); },
       {"P-00000000-AREP000-R000.000.png"}, 1},
      {"three passes", [&](ExportConfig& c) { c.augmentationRepeat = 3; only(c, false, true, true); },
       {"P-00000000-AREP000-R000.000-AUG000-NSP0.01000.png", "P-00000000-AREP000-R000.000-AUG001-NSP0.01000.png",
        "P-00000000-AREP000-R000.000-AUG002-NSP0.01000.png", "P-00000000-AREP000-R000.000-GS.png"}, 1},
      {"no passes", [&](ExportConfig& c) { c.augmentationRepeat = 0; c.exportFragmentsBeforeResize = false; },
       {"P-00000000-AREP000-R000.000.png", "P-00000000-AREP000-R000.000-GS.png"}, 1},
      {"random colours",
       [&](ExportConfig& c) { c.randomRectangleColors = true; only(c, false, false, false); c.noiseColorRectangles = true; },
       {"P-00000000-AREP000-R000.000-AUG000-NCR0100-RC.png"}, 1},
  };
  for (const auto& c : cases) {
    Engine e;
    LogCapture log;
    ExportConfig cfg;
    setPrefix(cfg, "P");
    c.change(cfg);
    const auto r = e.run(cfg, oneSelection({100, 60}, {50, 20}));
    ASSERT_GE(r.outputs.size(), c.outputs.size()) << c.what;
    EXPECT_EQ(std::vector<std::string>(r.outputs.begin(), r.outputs.begin() + c.outputs.size()), c.outputs)
        << c.what;
    EXPECT_EQ(r.counter, c.counterAfter) << c.what;
    // Each written output has exactly one cuts row.
    EXPECT_EQ(r.cuts.size(), r.outputs.size()) << c.what << ": one row per written output";
    // An empty expected list also demands that nothing at all is written.
    if (c.outputs.empty()) {
      EXPECT_TRUE(r.outputs.empty()) << c.what;
    }
  }
}

TEST(ExportCut, RandomColourParamsAndFragmentNumbering) {
  Engine e;
  LogCapture log;
  ExportConfig cfg;
  setPrefix(cfg, "P");
  cfg.randomRectangleColors = true;
  cfg.fileIndexMode = 1;
  // Angles 0 and 180, each with a salt-and-pepper and a grayscale output, and with fragments kept.
  cfg.anglesCount = 2;
  cfg.imageWithoutNoise = false;
  cfg.noiseSaltAndPepperChannelWise = cfg.noiseGaussian = cfg.noiseColorRectangles = false;
  const auto r = e.run(cfg, oneSelection({100, 60}, {50, 20}));
  // The fragment of the second rotation carries the number reached so far.
  EXPECT_EQ(r.fragments, (std::vector<std::string>{"P-00000000-AREP000-R000.000.png",
                                                   "P-00000002-AREP000-R180.000.png"}));
  // The same Engine again, now only colour rectangles at one angle; unlike the default row, the
  // fourth noise parameter is 1 here.
  cfg.noiseColorRectangles = true;
  cfg.noiseSaltAndPepper = cfg.grayscale = false;
  cfg.anglesCount = 1;
  const auto r2 = e.run(cfg, oneSelection({100, 60}, {50, 20}));
  ASSERT_EQ(r2.cuts.size(), 1u);
  EXPECT_EQ(r2.cuts[0][cutsColumn("noiseparams")], "100,20,10,1,0.000000,0.000000,0.000000");
}

// angleMode 2 draws its angles from a sequence held by the task: equal for two fresh tasks,
// different on a task's second run.
TEST(ExportCut, AnglesRepeatFromAFreshTaskAndStayInTheirBands) {
  ExportConfig cfg;
  setPrefix(cfg, "A");
  cfg.anglesCount = 4;
  cfg.angleMode = 2;
  cfg.imageWithoutNoise = true;
  cfg.noiseSaltAndPepper = cfg.noiseSaltAndPepperChannelWise = cfg.noiseGaussian = false;
  cfg.noiseColorRectangles = cfg.grayscale = cfg.exportFragmentsBeforeResize = false;
  const auto anglesOf = [](const EngineRun& r) {
    std::vector<std::string> a;
    for (const auto& row : r.cuts) a.push_back(row[cutsColumn("angle")]);
    return a;
  };
  LogCapture log;
  // Each Engine holds its own ExporterTask.
  Engine first, second;
  const auto a1 = anglesOf(first.run(cfg, oneSelection({100, 60}, {50, 20})));
  const auto a2 = anglesOf(second.run(cfg, oneSelection({100, 60}, {50, 20})));
  ASSERT_EQ(a1.size(), 4u);
  EXPECT_EQ(a1, a2) << "a fresh task repeats the sequence";
  EXPECT_NE(anglesOf(first.run(cfg, oneSelection({100, 60}, {50, 20}))), a1) << "the sequence runs on";

  cfg.angleMode = 1;
  cfg.angleDeviation = 100;
  const auto r = first.run(cfg, oneSelection({100, 60}, {50, 20}));
  ASSERT_EQ(r.cuts.size(), 4u);
  for (int i = 0; i < 4; ++i) {
    const double angle = std::stod(r.cuts[i][cutsColumn("angle")]);
    // Wraps the difference from i*90 into [-180, 180): +540 keeps the fmod argument positive, e.g.
    // angle 350 at i = 0 gives 890 mod 360 = 170, minus 180 = -10.
    double d = std::fmod(angle - i * 90.0 + 540.0, 360.0) - 180.0;
    EXPECT_LE(std::fabs(d), 45.0) << angle;
    EXPECT_GE(angle, 0.0);
    EXPECT_LT(angle, 360.0);
  }
}

TEST(ExportCut, DegenerateSelectionsMakeNoFragment) {
  Engine e;
  LogCapture log;
  ExportConfig cfg;
  setPrefix(cfg, "Z");
  ImageAnnotations marks = oneSelection({100, 60}, {0, 0});
  // Sizes 0 and 0.4 both fall below one pixel; only the 20x20 selection yields a fragment.
  std::get<kSelections>(marks).emplace_back(glm::vec2(100, 60), glm::vec2(0.4f, 0.4f), Labels{});
  std::get<kSelections>(marks).emplace_back(glm::vec2(10, 10), glm::vec2(20, 20), Labels{});
  const auto r = e.run(cfg, marks);
  ASSERT_EQ(r.fragments.size(), 1u);
  // The third selection is numbered 2, so skipped selections still advance the counter.
  EXPECT_EQ(r.fragments[0], "Z-00000002-AREP000-R000.000.png") << "skipped selections keep their numbers";
  EXPECT_EQ(r.outputs.size(), 6u);
  EXPECT_TRUE(log.contains("skipped: cut size below one pixel"));
  for (const auto& name : r.outputs) EXPECT_EQ(readBack(e.out / name).size(), cv::Size(128, 128));
}

// Marks a damaged file may hold: a cut no image can have is skipped with a
// line, never converted; coordinates in the rows are clamped.
TEST(ExportCut, HugeMarksAreSkippedNotConverted) {
  Engine e;
  LogCapture log;
  ExportConfig cfg;
  setPrefix(cfg, "Z");
  // Three unusable selections (1e30, 3e9, and 2e9 wide) come before one usable selection, which is
  // numbered 3.
  ImageAnnotations marks = oneSelection({1e30f, 1e30f}, {1e30f, 1e30f});
  std::get<kSelections>(marks).emplace_back(glm::vec2(0, 0), glm::vec2(3e9f, 3e9f), Labels{});
  std::get<kSelections>(marks).emplace_back(glm::vec2(0, 0), glm::vec2(2e9f, 8), Labels{});
  std::get<kSelections>(marks).emplace_back(glm::vec2(10, 10), glm::vec2(20, 20), Labels{});
  std::get<kPoints>(marks).emplace_back(glm::vec2(1e30f, -1e30f), Labels{"kot"});
  const auto r = e.run(cfg, marks);
  ASSERT_EQ(r.fragments.size(), 1u);
  EXPECT_EQ(r.fragments[0], "Z-00000003-AREP000-R000.000.png");
  EXPECT_EQ(log.countPrefix("ExporterTask::cutFragments: selection "), 3u);
  EXPECT_TRUE(log.contains("skipped: cut size too large"));
  // Point row: file, copied name, labels, id, code, image size, then x and y clamped to the int
  // range.
  EXPECT_EQ(lines(r.points).back(), "dog.png;;kot;0;01;400;300;2147483647;-2147483648");
}

// Rectangle colours out of their range (only the API can give them) are
// clamped per component: -1 and NaN black, 2 full.
TEST(ExportCut, RectangleColourOutOfRangeIsClamped) {
  Engine e(cv::Mat(100, 100, CV_8UC3, cv::Scalar(9, 9, 9)));
  LogCapture log;
  ExportConfig cfg;
  cfg.imageWithoutNoise = cfg.noiseGaussian = cfg.noiseSaltAndPepper = cfg.noiseSaltAndPepperChannelWise = false;
  cfg.grayscale = cfg.exportFragmentsBeforeResize = false;
  cfg.rectangleColor[0] = std::nanf("");  // red
  cfg.rectangleColor[1] = 2.0f;
  cfg.rectangleColor[2] = -1.0f;
  // The maximum size and no random size give a rectangle that covers the whole output.
  cfg.rectangleMaxSize[0] = cfg.rectangleMaxSize[1] = kMaxOutputSize;
  cfg.randomRectangleSize = false;
  const auto r = e.run(cfg, oneSelection({10, 10}, {50, 50}));
  ASSERT_EQ(r.outputs.size(), 1u);
  const cv::Mat out = readBack(e.out / r.outputs[0]);
  ASSERT_EQ(out.size(), cv::Size(128, 128));
  // The rectangle covers the whole fragment, in pure green.
  std::vector<cv::Mat> channels;
  cv::split(out, channels);
  // cv::split gives channels in BGR order: index 1 is green, 2 is red.
  EXPECT_EQ(cv::countNonZero(channels[1] != 255), 0);
  EXPECT_EQ(cv::countNonZero(channels[0]) + cv::countNonZero(channels[2]), 0);
}

TEST(ExportCut, UndecodableImageStillWritesItsMarkRows) {
  TempDir tmp;
  const fs::path bad = tmp.path() / "broken.png";
  writeFile(bad, "this is not an image");
  Engine e;
  // Replaces the input after the constructor, so this run reads the text file.
  e.input = bad;
  LogCapture log;
  ExportConfig cfg;
  ImageAnnotations marks = oneSelection({1, 1}, {10, 10});
  std::get<kPoints>(marks).emplace_back(glm::vec2(3, 4), Labels{"kot"});
  std::get<kVectors>(marks).emplace_back(Segment{glm::vec2(1, 2), glm::vec2(3, 4)}, Labels{});
  std::get<kPolygons>(marks).emplace_back(std::vector<glm::vec2>{{1, 1}, {2, 2}}, Labels{"pies"});
  std::get<kRatios>(marks).emplace_back(std::vector<Segment>{{glm::vec2(0, 0), glm::vec2(3, 4)}}, Labels{});
  const auto r = e.run(cfg, marks);
  EXPECT_TRUE(r.outputs.empty());
  EXPECT_TRUE(r.cuts.empty());
  EXPECT_TRUE(log.contains("image not decoded"));
  // The mark rows still come, with image width and height 0.
  EXPECT_EQ(r.points, "broken.png;;kot;0;01;0;0;3;4\n");
  EXPECT_EQ(r.vectors, "broken.png;;;;00;0;0;1;2;3;4\n");
  // The polygon row gives the point count 2, then the points.
  EXPECT_EQ(r.polygons, "broken.png;;pies;1;02;0;0;2;1;1;2;2\n");
  // One distance: the missing two are padded so the length sits under lena.
  EXPECT_EQ(r.ratios, "broken.png;;;;00;0;0;1;0;0;3;4;;;;;;;;;5.000000;;\n");
}

TEST(ExportCut, FailedWritesLeaveNoRowNamingThem) {
  Engine e;
  LogCapture log;
  ExportConfig cfg;
  setPrefix(cfg, "F");
  // The fragments directory is gone: rows still come, with an empty ofragfile.
  fs::remove_all(e.frag);
  auto r = e.run(cfg, oneSelection({100, 60}, {50, 20}));
  EXPECT_EQ(r.outputs.size(), 6u);
  ASSERT_EQ(r.cuts.size(), 6u);
  // Without the fragments directory the outputs are still written, and each row's ofragfile cell
  // is empty.
  for (const auto& row : r.cuts) EXPECT_EQ(row[cutsColumn("ofragfile")], "");
  // No output directory: no file, no row.
  e.out = e.tmp.path() / "missing";
  r = e.run(cfg, oneSelection({100, 60}, {50, 20}));
  EXPECT_TRUE(r.outputs.empty());
  EXPECT_TRUE(r.cuts.empty());
  // The failure is logged under saveMatToFile.
  EXPECT_TRUE(log.contains("ExporterTask::saveMatToFile"));
}

TEST(ExportCut, StoredCopyNameIsOneComponent) {
  Engine e;
  LogCapture log;
  ExportConfig cfg;
  setPrefix(cfg, "c");
  cfg.imageWithoutNoise = cfg.grayscale = false;
  cfg.noiseSaltAndPepper = cfg.noiseSaltAndPepperChannelWise = cfg.noiseGaussian = cfg.noiseColorRectangles = false;
  // The copied name climbs out through "..".
  const auto r = e.run(cfg, oneSelection({10, 10}, {20, 20}, {"kot"}, "../../elsewhere/dog.jpg"));
  ASSERT_EQ(r.fragments.size(), 1u) << "written inside the fragments directory";
  EXPECT_EQ(r.fragments[0], "dogc-00000000-AREP000-R000.000.png");
  // The fragments directory holds exactly the one fragment.
  EXPECT_EQ(std::vector<fs::path>(fs::directory_iterator(e.tmp.path() / "out" / "fragmentsNotResized"), {}).size(),
            1u);
}

TEST(ExportCut, QuotedCellsKeepRowsWhole) {
  Engine e(coordinateImage(200, 100), "semi;colon.png");
  LogCapture log;
  ExportConfig cfg;
  setPrefix(cfg, "Q");
  cfg.labelType = 0;
  // A label holds the separator and another holds quotes; labelType 0 keeps only tlabels.
  const auto r = e.run(cfg, oneSelection({10, 10}, {20, 20}, {"a;b", "say \"x\""}));
  ASSERT_EQ(r.cuts.size(), 6u);
  // Each row must split back into exactly the enabled column count, so no quoted cell broke a row.
  const unsigned width = ExporterTask::countEnabledColumns(std::get<0>(ExporterTask::createHeaders(cfg, 0)));
  for (const auto& row : r.cuts) {
    ASSERT_EQ(row.size(), width);
    EXPECT_EQ(row[0], "semi;colon.png");
    // tlabels is column 4 (after ifile, copiedifile, imgwidth and imgheight); the labels are
    // joined by ','.
    EXPECT_EQ(row[4], "a;b,say \"x\"");
  }
}

}  // namespace
