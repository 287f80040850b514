/*
 * Tests the export's noise functions and its image file output. Each noise function gets a
 * gradient with no pure black or white pixel and must leave it untouched while returning a new
 * continuous CV_8UC3 image; the tests then compare that image with the input pixel by pixel.
 * Extreme parameters (zero, negative, huge, NaN, infinite) must give bounded results. The
 * ExporterTask tests check that saveMatToFile never replaces a file and logs each failure, and
 * that encodeMat matches cv::imencode and reports errors without throwing. Every long loop must
 * poll its StopCheck more than once and return nothing after a stop.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "export/export_run.h"
#include "export/exporter_task.h"
#include "export/noise.h"
#include "support/log_capture.h"
#include "support/temp_dir.h"

namespace {

// A smooth mid-grey gradient with no pure black or white pixel.
cv::Mat gradient(int rows, int cols) {
  // The first two channels stay between 40 and 209 and the third is 100, so any 0 or 255 in a
  // result must come from the noise.
  cv::Mat m(rows, cols, CV_8UC3);
  for (int y = 0; y < rows; ++y)
    for (int x = 0; x < cols; ++x)
      m.at<cv::Vec3b>(y, x) = cv::Vec3b(static_cast<uchar>(40 + (x * 7 + y) % 170),
                                        static_cast<uchar>(40 + (y * 5) % 170), static_cast<uchar>(100));
  return m;
}

bool equal(const cv::Mat& a, const cv::Mat& b) {
  // NORM_INF is the largest absolute difference, so zero means every channel of every pixel
  // matches; size and type are compared first because cv::norm needs them equal.
  return a.size() == b.size() && a.type() == b.type() && cv::norm(a, b, cv::NORM_INF) == 0;
}

void expectFreshResult(const cv::Mat& input, const cv::Mat& before, const cv::Mat& result) {
  EXPECT_TRUE(equal(input, before)) << "the input must stay untouched";
  // A different data pointer shows the result is a new buffer, not the input edited in place.
  EXPECT_NE(result.data, input.data);
  EXPECT_EQ(result.type(), CV_8UC3);
  EXPECT_EQ(result.size(), input.size());
  EXPECT_TRUE(result.isContinuous());
}

TEST(ExportNoise, SaltAndPepperChangesAboutTheAskedShare) {
  const cv::Mat img = gradient(128, 128);
  const cv::Mat before = img.clone();
  const cv::Mat sp = addSaltAndPepper(img, 0.01f, 0.5);
  expectFreshResult(img, before, sp);
  int changed = 0, white = 0;
  for (int y = 0; y < 128; ++y)
    for (int x = 0; x < 128; ++x) {
      const auto p = sp.at<cv::Vec3b>(y, x);
      if (p == img.at<cv::Vec3b>(y, x)) continue;
      ++changed;
      const bool isWhite = p == cv::Vec3b(255, 255, 255);
      EXPECT_TRUE(isWhite || p == cv::Vec3b(0, 0, 0));
      white += isWhite;
    }
  // 163 tries: 81 white, 81 black, repeats allowed.
  EXPECT_LE(changed, 162);
  // Picks that hit the same pixel twice change it only once, so fewer pixels change than there
  // were tries; 150 leaves room for that.
  EXPECT_GE(changed, 150);
  // Roughly half the changes should be salt; 60 is a loose lower bound.
  EXPECT_GE(white, 60);

  // This variant changes single channel values rather than whole pixels, so its changes are
  // counted per byte.
  const cv::Mat cw = addSaltAndPepperColorWise(img, 0.01f, 0.5);
  expectFreshResult(img, before, cw);
  cv::Mat diff = cw != img;
  // reshape(1) turns the three-channel mask into one channel, so countNonZero counts changed
  // bytes; 1% of 128*128*3 = 49152 values is about 491.
  const int values = cv::countNonZero(diff.reshape(1));
  EXPECT_LE(values, 490);
  EXPECT_GE(values, 450);
  // Both images are continuous, so their bytes can be walked flat side by side.
  for (std::size_t i = 0; i < cw.total() * 3; ++i)
    if (cw.data[i] != img.data[i]) {
      EXPECT_TRUE(cw.data[i] == 0 || cw.data[i] == 255);
    }

  EXPECT_FALSE(equal(addSaltAndPepper(img, 0.01f, 0.5), sp)) << "each call draws anew";
}

TEST(ExportNoise, SaltAndPepperEdges) {
  const cv::Mat img = gradient(64, 256);
  // A share of zero changes nothing.
  EXPECT_TRUE(equal(addSaltAndPepper(img, 0.0, 0.5), img));
  EXPECT_TRUE(equal(addSaltAndPepperColorWise(img, 0.0, 0.5), img));
  const cv::Mat tiny = gradient(2, 2);
  // With share 1 on a 2x2 image only the colour of changed pixels is checked, since repeated picks
  // may leave a pixel untouched.
  const cv::Mat all = addSaltAndPepper(tiny, 1.0, 0.5);
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 2; ++x) {
      const auto p = all.at<cv::Vec3b>(y, x);
      if (p != tiny.at<cv::Vec3b>(y, x)) {
        EXPECT_TRUE(p == cv::Vec3b(255, 255, 255) || p == cv::Vec3b(0, 0, 0));
      }
    }
  // Amounts a file may hold must not run away or write outside.
  const cv::Mat huge = addSaltAndPepper(img, 1e30, 7.0);
  EXPECT_EQ(huge.size(), img.size());
  EXPECT_EQ(cv::countNonZero(huge.reshape(1) != 255), 0) << "share clamped to 1: all salt";
  // A negative share behaves like zero.
  EXPECT_TRUE(equal(addSaltAndPepper(img, -3.0, 0.5), img));
}

TEST(ExportNoise, GaussianHalvesAndAddsNonNegativeNoise) {
  const cv::Mat img = gradient(128, 128);
  const cv::Mat before = img.clone();
  // Each output byte n must lie between o/2 and (o+255)/2, meaning the input o halved plus
  // non-negative noise.
  const cv::Mat ga = addGaussianNoise(img, 0.0, 0.1f);
  expectFreshResult(img, before, ga);
  double sum = 0;
  for (std::size_t i = 0; i < img.total() * 3; ++i) {
    const int o = img.data[i], n = ga.data[i];
    EXPECT_GE(n, o / 2);
    EXPECT_LE(n, (o + 255) / 2);
    // 2n - o undoes the halving and recovers the added noise, whose mean must fall between 17 and
    // 22 for deviation 0.1.
    sum += 2 * n - o;
  }
  const double mean = sum / static_cast<double>(img.total() * 3);
  EXPECT_GT(mean, 17.0);
  EXPECT_LT(mean, 22.0);

  // Zero deviation: no draws at all, only the halving (255 -> 127).
  const cv::Mat white(4, 4, CV_8UC3, cv::Scalar(255, 255, 255));
  EXPECT_EQ(cv::countNonZero(addGaussianNoise(white, 0.0, 0.0).reshape(1) != 127), 0);
  // A huge deviation saturates instead of wrapping bright values to dark.
  const cv::Mat wide = addGaussianNoise(white, 0.0, 1e6);
  // No byte below 127 means bright values either stayed at 127 or saturated at 255.
  EXPECT_EQ(cv::countNonZero(wide.reshape(1) < 127), 0);
}

TEST(ExportNoise, ColorRectangles) {
  const cv::Mat img = gradient(128, 128);
  const cv::Mat before = img.clone();
  cv::Vec3b colour(10, 20, 30);
  // Colour, 100 rectangles, maximum size 20x10, the given colour kept, random sizes.
  const cv::Mat cr = addColorRectangles(img, colour, 100, {20, 10}, false, true);
  expectFreshResult(img, before, cr);
  int changed = 0;
  for (int y = 0; y < 128; ++y)
    for (int x = 0; x < 128; ++x)
      if (cr.at<cv::Vec3b>(y, x) != img.at<cv::Vec3b>(y, x)) {
        ++changed;
        // Every changed pixel is exactly the given colour, so rectangles are filled, not blended.
        EXPECT_EQ(cr.at<cv::Vec3b>(y, x), colour);
      }
  EXPECT_GT(changed, 0);

  // A count of zero leaves the image as it was.
  EXPECT_TRUE(equal(addColorRectangles(img, colour, 0, {20, 10}, false, true), img));

  // Fixed size: a rectangle fully inside covers (w+1) x (h+1) pixels; a
  // maximum of (0, -5) means 1 x 1. One rectangle per call on a black image.
  const cv::Mat black(200, 200, CV_8UC3, cv::Scalar(0, 0, 0));
  cv::Vec3b white(255, 255, 255);
  const auto coveredBy = [&](glm::vec2 maxSize) {
    // White on black, so nonzero bytes divided by three gives the covered pixels.
    return cv::countNonZero(addColorRectangles(black, white, 1, maxSize, false, false).reshape(1)) / 3;
  };
  int fullyInside = 0;
  for (int trial = 0; trial < 30; ++trial) {
    // (0, -5) counts as 1x1 and covers 2x2 = 4 pixels; (20, 10) covers 21x11 = 231. Smaller counts
    // come from clipping at an edge.
    const int a = coveredBy({0, -5});
    EXPECT_LE(a, 4);
    const int b = coveredBy({20, 10});
    EXPECT_LE(b, 21 * 11);
    fullyInside += (a == 4) + (b == 21 * 11);
  }
  // Out of 60 rectangles more than half must lie fully inside, so clipping stays the exception on
  // 200x200.
  EXPECT_GT(fullyInside, 30);

  cv::Vec3b random(1, 2, 3);
  addColorRectangles(img, random, 50, {5, 5}, true, false);
  // The colour argument is replaced by the drawn colour; the returned image is discarded.
  EXPECT_NE(random, cv::Vec3b(1, 2, 3)) << "a random colour overwrites the caller's";
}

// Parameters far beyond any setting: clamped before every conversion, and
// still the result their size means.
TEST(ExportNoise, HugeParametersStayDefined) {
  const cv::Mat black(16, 16, CV_8UC3, cv::Scalar(0, 0, 0));
  cv::Vec3b white(255, 255, 255);
  // The largest int as a float; 1e30 goes further, so the float-to-size conversion must clamp
  // instead of overflowing.
  constexpr float kIntMax = 2147483647.0f;
  // A fixed size this large covers the whole image from wherever it starts
  // (but for a start inside the image: 17 chances in 2^30 per side).
  for (const glm::vec2 size : {glm::vec2(kIntMax, kIntMax), glm::vec2(1e30f, 1e30f)}) {
    const cv::Mat all = addColorRectangles(black, white, 3, size, false, false);
    EXPECT_EQ(cv::countNonZero(all.reshape(1) != 255), 0) << size.x;
    const cv::Mat some = addColorRectangles(black, white, 50, size, false, true);
    // With random sizes every byte must be untouched black or white, so no overflowed size leaks
    // odd values.
    EXPECT_EQ(cv::countNonZero((some.reshape(1) != 255) & (some.reshape(1) != 0)), 0) << size.x;
  }
  const cv::Mat nan = addColorRectangles(black, white, 1, {std::nanf(""), std::nanf("")}, false, false);
  // At most 2x2 pixels of three channels, 12 bytes, may turn white.
  EXPECT_LE(cv::countNonZero(nan.reshape(1)), 4 * 3) << "a size that is no number means 1";

  const cv::Mat grey(4, 4, CV_8UC3, cv::Scalar(100, 100, 100));
  // Magnitudes beyond 1024 saturate: (100 + 1024) / 2 is above 255.
  EXPECT_EQ(cv::countNonZero(addGaussianNoise(grey, 1e30, 1.0).reshape(1) != 255), 0);
  // All but at most two of the 48 bytes saturate, which allows for rare draws near zero.
  EXPECT_LE(cv::countNonZero(addGaussianNoise(grey, 0.0, 1e30).reshape(1) != 255), 2);
  // A huge negative mean also saturates at 255, so its magnitude is what gets added.
  EXPECT_EQ(cv::countNonZero(addGaussianNoise(grey, -1e300, 0.0).reshape(1) != 255), 0);
  // A deviation that is no number draws nothing: only the halving.
  const double inf = std::numeric_limits<double>::infinity();
  EXPECT_EQ(cv::countNonZero(addGaussianNoise(grey, 0.0, std::nan("")).reshape(1) != 50), 0);
  // A NaN mean with infinite deviation also leaves only the halving: 100 becomes 50.
  EXPECT_EQ(cv::countNonZero(addGaussianNoise(grey, std::nan(""), inf).reshape(1) != 50), 0);
}

TEST(ExportImageFile, WritesEncodedBytesAndNeverReplaces) {
  TempDir tmp;
  LogCapture log;
  const cv::Mat img = gradient(128, 128);
  // The encoder follows the argument, not the file name.
  ASSERT_TRUE(ExporterTask::saveMatToFile(tmp.path() / "x.png", "jpg", img));
  const std::string jpg = readFile(tmp.path() / "x.png");
  ASSERT_GE(jpg.size(), 3u);
  // These leading bytes show the encoder followed the jpg argument despite the .png name.
  EXPECT_EQ(jpg.substr(0, 3), "\xFF\xD8\xFF");
  ASSERT_TRUE(ExporterTask::saveMatToFile(tmp.path() / "y.png", "png", img));
  const cv::Mat back = cv::imread((tmp.path() / "y.png").string(), cv::IMREAD_UNCHANGED);
  // PNG is lossless, so the read-back pixels must match exactly.
  EXPECT_TRUE(equal(back, img));
  // Successful saves log nothing.
  EXPECT_TRUE(log.allLines().empty());

  writeFile(tmp.path() / "keep.png", "original");
  // An existing file makes the save fail and keeps its bytes.
  EXPECT_FALSE(ExporterTask::saveMatToFile(tmp.path() / "keep.png", "png", img));
  EXPECT_EQ(readFile(tmp.path() / "keep.png"), "original");
}

TEST(ExportImageFile, FailuresLeaveNoFileAndALine) {
  TempDir tmp;
  LogCapture log;
  EXPECT_FALSE(ExporterTask::saveMatToFile(tmp.path() / "e.png", "png", cv::Mat()));
  const auto lines = log.allLines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0], "ExporterTask::saveMatToFile: error: image or path empty");
  EXPECT_FALSE(std::filesystem::exists(tmp.path() / "e.png"));

  log.clear();
  EXPECT_FALSE(ExporterTask::saveMatToFile(tmp.path() / "missing" / "m.png", "png", gradient(4, 4)));
  EXPECT_EQ(log.allLines().size(), 1u) << "a failed open is reported";

  log.clear();
  // An unknown format fails and leaves no file behind.
  EXPECT_FALSE(ExporterTask::saveMatToFile(tmp.path() / "bad.xyz", "xyz", gradient(4, 4)));
  EXPECT_FALSE(std::filesystem::exists(tmp.path() / "bad.xyz")) << "no empty file for a failed encoding";
  EXPECT_FALSE(log.allLines().empty());
}

// The encoder the export uses gives the bytes cv::imencode gives, for both
// formats, grey and colour, any size and a picture inside a larger one; a
// failure gives a reason on one line and no bytes.
TEST(ExportImageFile, EncodesTheBytesOpenCVEncodes) {
  // The fixed seed makes the noisy pictures the same on every run.
  cv::RNG rng(5);
  std::vector<cv::Mat> pictures;
  for (const cv::Size size : {cv::Size(1, 1), cv::Size(3, 200), cv::Size(97, 71), cv::Size(640, 480)}) {
    for (const int type : {CV_8UC1, CV_8UC3}) {
      // Flat, uniform noise and blurred noise at each size and type, so compression is exercised
      // in very different ways.
      cv::Mat flat(size, type, cv::Scalar::all(77)), noisy(size, type), smooth;
      rng.fill(noisy, cv::RNG::UNIFORM, 0, 256);
      cv::GaussianBlur(noisy, smooth, cv::Size(9, 9), 3);
      pictures.insert(pictures.end(), {flat, noisy, smooth});
    }
  }
  const cv::Mat whole = gradient(300, 400);
  // This ROI's rows are not contiguous, so the encoder must follow the row step.
  pictures.push_back(whole(cv::Rect(17, 30, 201, 99)));  // rows apart in memory
  for (const char* format : {"png", "jpg"}) {
    for (const cv::Mat& m : pictures) {
      SCOPED_TRACE(std::string(format) + " " + std::to_string(m.cols) + " x " + std::to_string(m.rows) + " x " +
                   std::to_string(m.channels()));
      std::vector<uchar> want;
      ASSERT_TRUE(cv::imencode(std::string(".") + format, m, want));
      const ExporterTask::EncodedImage got = ExporterTask::encodeMat(format, m);
      EXPECT_TRUE(got.encoded);
      EXPECT_FALSE(got.thrown);
      EXPECT_TRUE(got.bytes == want);
    }
  }
  // libjpeg writes no side above 65500 pixels.
  TempDir tmp;
  LogCapture log;
  const cv::Mat wide(1, 65501, CV_8UC1, cv::Scalar(9));
  std::vector<uchar> unused;
  // cv::imencode throws for this width, whereas encodeMat must catch the throw and report it in
  // its result.
  EXPECT_ANY_THROW(cv::imencode(".jpg", wide, unused));
  const ExporterTask::EncodedImage failed = ExporterTask::encodeMat("jpg", wide);
  EXPECT_FALSE(failed.encoded);
  EXPECT_TRUE(failed.bytes.empty());
  // The exception text is kept and must name the limit.
  EXPECT_NE(failed.exception.find("65500"), std::string::npos) << failed.exception;
  // writeEncoded refuses a failed encoding and creates no file.
  EXPECT_FALSE(ExporterTask::writeEncoded(tmp.path() / "wide.jpg", failed));
  EXPECT_FALSE(std::filesystem::exists(tmp.path() / "wide.jpg"));
  for (const std::string& line : log.allLines()) EXPECT_FALSE(line.empty()) << "an empty log line";
  EXPECT_TRUE(log.contains("ExporterTask::saveMatToFile: cv::imencode exception: Raw image encoder error: "));
}

// Each long loop of an export's work asks for the stop as it goes, not only
// at its start, and gives up with nothing when it is told to.
TEST(ExportImageFile, EveryLongLoopHearsAStop) {
  // These sizes make each loop run long enough to poll the stop several times.
  const cv::Mat big = gradient(1024, 2048);
  const cv::Mat small = gradient(512, 512);
  cv::Vec3b colour(10, 20, 30);
  using Work = std::function<bool(const StopCheck&)>;  // true when it made something
  const std::vector<std::pair<const char*, Work>> works = {
      {"Gaussian noise", [&](const StopCheck& s) { return !addGaussianNoise(big, 0.0, 0.1, 1u, s).empty(); }},
      {"salt and pepper", [&](const StopCheck& s) { return !addSaltAndPepper(big, 1.0, 0.5, 1u, s).empty(); }},
      {"salt and pepper per channel",
       [&](const StopCheck& s) { return !addSaltAndPepperColorWise(big, 1.0, 0.5, 1u, s).empty(); }},
      {"colour rectangles",
       [&](const StopCheck& s) {
         return !addColorRectangles(big, colour, 50, glm::vec2(2000, 1000), false, false, 1u, s).empty();
       }},
      {"straight warp",
       [&](const StopCheck& s) {
         const cv::Mat toCut = cv::Mat::eye(2, 3, CV_64F);
         // An identity transform onto a 4096x4096 output makes the warp long enough to poll
         // repeatedly.
         return !ExportWork::warpToOutput(small, toCut, cv::Size2d(512, 512), cv::Size(4096, 4096), s).empty();
       }},
      {"PNG", [&](const StopCheck& s) { return ExporterTask::encodeMat("png", big, s).encoded; }},
      {"JPEG", [&](const StopCheck& s) { return ExporterTask::encodeMat("jpg", big, s).encoded; }},
  };
  for (const auto& [name, work] : works) {
    SCOPED_TRACE(name);
    int asked = 0;
    // This check counts calls and never stops: the work must finish after asking at least twice.
    EXPECT_TRUE(work([&] { return ++asked < 0; }));
    EXPECT_GE(asked, 2) << "asked only once";
    asked = 0;
    // This check says stop on its second call: the work must give up with nothing and not ask
    // again.
    EXPECT_FALSE(work([&] { return ++asked >= 2; }));
    EXPECT_EQ(asked, 2) << "went on after the stop";
  }
  // A stop on the first poll gives stopped set, no exception and no bytes.
  const ExporterTask::EncodedImage stopped = ExporterTask::encodeMat("png", big, [] { return true; });
  EXPECT_TRUE(stopped.stopped);
  EXPECT_FALSE(stopped.thrown);
  EXPECT_TRUE(stopped.bytes.empty());
}

}  // namespace
