/*
 * Runs whole export jobs on real files in temporary directories and checks what they leave behind:
 * the output tree, the CSV text, the legend, the per-image annotation text files, the project
 * copy, the log lines and the progress value. Job builds a Document whose output directory and
 * prefix "cats" are set, and writes synthetic images on demand. Tests drive ExporterTask through
 * saveData, through addJob and runOnePass, or through start, stop and join. LogCapture records
 * every line the task logs. Progress ends at 1.0 only for a complete export; refused, failed and
 * incomplete exports end at 0.01.
 */
#include <sys/resource.h>

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstring>
#include <fstream>
#include <functional>
#include <limits>
#include <set>
#include <thread>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "export/exporter_task.h"
#include "model/binary_format.h"
#include "support/file_size_limit.h"
#include "support/log_capture.h"
#include "support/output_prefix.h"
#include "support/temp_dir.h"
#include "support/text_lines.h"

namespace fs = std::filesystem;

namespace {

// A solid colour with a filled circle. The default 400×300 is the size the CSV rows report as
// imgwidth and imgheight.
fs::path writeImage(const fs::path& p, int w = 400, int h = 300) {
  fs::create_directories(p.parent_path());
  cv::Mat m(h, w, CV_8UC3, cv::Scalar(30, 90, 150));
  cv::circle(m, cv::Point(w / 3, h / 3), h / 4, cv::Scalar(200, 20, 60), cv::FILLED);
  cv::imwrite(p.string(), m);
  return p;
}

// Every entry below dir, relative, directories with a trailing "/".
std::set<std::string> tree(const fs::path& dir) {
  std::set<std::string> out;
  for (const auto& e : fs::recursive_directory_iterator(dir))
    out.insert(fs::relative(e.path(), dir).native() + (e.is_directory() ? "/" : ""));
  return out;
}

// Field order matters: tmp must be built before the constructor body uses its path. out is created
// at once; in is created only when the first image is written.
struct Job {
  TempDir tmp;
  fs::path in, out;
  Document doc;
  Job() {
    in = tmp.path() / "in";
    out = tmp.path() / "out";
    fs::create_directories(out);
    auto& cfg = std::get<1>(doc);
    cfg.currentOutputDirectory = out;
    setPrefix(cfg, "cats");
  }
  ExportConfig& cfg() { return std::get<1>(doc); }
  // The image is written only when the file does not exist yet, so a test can write its own bytes
  // first (for example "not an image") and keep them. The returned entry of the document's path
  // map is created empty on first use.
  ImageAnnotations& image(const std::string& name, int w = 400, int h = 300) {
    const fs::path p = in / name;
    if (!fs::exists(p)) writeImage(p, w, h);
    return std::get<0>(doc)[p];
  }
};

// The three bytes that open the cuts and ratios CSV files in these expectations; the points,
// vectors and polygons files have no such prefix.
const char* const kBom = "\xEF\xBB\xBF";

TEST(ExportJob, SingleImageDefaultJob) {
  Job job;
  std::get<kSelections>(job.image("dog.jpg")).emplace_back(glm::vec2(100, 60), glm::vec2(50, 20), Labels{"kot"});
  std::deque<DirRequest> requests;
  std::mutex requestsMutex;
  QueueAndMutex qm{&requests, &requestsMutex};
  ExporterTask task(nullptr);
  task.setDirQueue(&qm);
  LogCapture log;
  task.saveData(job.doc);

  const fs::path dir = job.out / "cats";
  const auto logged = log.allLines();
  ASSERT_GE(logged.size(), 3u);
  // The first three lines name the configured location, the directory chosen for the prefix and
  // the directory used. Every line after the first two is a findNonExistentFileName result.
  EXPECT_EQ(logged[0], "ExporterTask::saveData ppao.currentOutputDirectory=" + job.out.native());
  EXPECT_EQ(logged[1], "FH::findNonExistentFileName returns " + dir.native());
  EXPECT_EQ(logged[2], "ExporterTask::saveData outputDir=" + dir.native());
  EXPECT_EQ(log.countPrefix("FH::findNonExistentFileName returns "), 18u);
  EXPECT_EQ(log.countPrefix("FH::findNonExistentFileName returns "), logged.size() - 2)
      << "nothing else is logged";

  const std::string stem = "cats-00000000-AREP000-R000.000";
  const std::set<std::string> expectedTree = {
      "cats/", "cats/InputImages/", "cats/InputImages/dog.jpg", "cats/InputImages/dog.txt",
      "cats/fragmentsNotResized/", "cats/fragmentsNotResized/dog" + stem + ".png", "cats/cats-cuts.csv",
      "cats/cats-ratios.csv", "cats/cats-points.csv", "cats/cats-vectors.csv", "cats/cats-polygons.csv",
      "cats/cats-legend.legend", "cats/cats.orv", "cats/" + stem + ".png",
      "cats/" + stem + "-AUG000-NSP0.01000.png", "cats/" + stem + "-AUG000-NSPCW0.01000.png",
      "cats/" + stem + "-AUG000-NGA0.10000.png", "cats/" + stem + "-AUG000-NCR0100.png",
      "cats/" + stem + "-GS.png"};
  EXPECT_EQ(tree(job.out), expectedTree);

  // Each cuts row repeats the selection's base cells. The rows differ only in the output file
  // name, the noise type and its parameters: one plain image, four noise images and one grayscale
  // image.
  const std::string base =
      "dog.jpg;dog.jpg;400;300;kot;0;01;100;60;50;20;97;59;55;22;97;42;55;55;125;70;PTRAT,0,PTVEC,0,PT,0,PTPOLY,0;"
      "0.000000;PTRAT,0,PTVEC,0,PT,0,PTPOLY,0;dog" + stem + ".png;";
  EXPECT_EQ(readFile(dir / "cats-cuts.csv"),
            std::string(kBom) +
                "ifile;copiedifile;imgwidth;imgheight;tlabels;elabels;blabels;selx;sely;selw;selh;marx;mary;marw;"
                "marh;cutx;cuty;cutw;cuth;rotx;roty;beforerotation;angle;afterrotation;ofragfile;ofile;noisetype;"
                "noiseparams\n" +
                base + stem + ".png;None;\n" + base + stem + "-AUG000-NSP0.01000.png;SP;0.010000\n" + base + stem +
                "-AUG000-NSPCW0.01000.png;SPCW;0.010000\n" + base + stem + "-AUG000-NGA0.10000.png;GA;0.100000\n" +
                base + stem + "-AUG000-NCR0100.png;CR;100,20,10,0,0.000000,0.000000,0.000000\n" + base + stem +
                "-GS.png;GS;\n");
  EXPECT_EQ(readFile(dir / "cats-ratios.csv"),
            std::string(kBom) +
                "ifile;cifile;tlabels;elabels;blabels;imgwidth;imgheight;distances;DAP1X;DAP1Y;DAP2X;DAP2Y;DBP1X;"
                "DBP1Y;DBP2X;DBP2Y;DCP1X;DCP1Y;DCP2X;DCP2Y;lena;lenb;lenc\n");
  EXPECT_EQ(readFile(dir / "cats-points.csv"), "ifile;cifile;tlabels;elabels;blabels;imgwidth;imgheight;PX;PY\n");
  EXPECT_EQ(readFile(dir / "cats-vectors.csv"),
            "ifile;cifile;tlabels;elabels;blabels;imgwidth;imgheight;VP1X;VP1Y;VP2X;VP2Y\n");
  EXPECT_EQ(readFile(dir / "cats-polygons.csv"),
            "ifile;cifile;tlabels;elabels;blabels;imgwidth;imgheight;polyptscount\n");
  const std::string legend = readFile(dir / "cats-legend.legend");
  EXPECT_EQ(legend.rfind("legend of cut fragments CSV file in 1 line:\n", 0), 0u);
  const std::string tail =
      "links between label numbers and labels (how labels are enumerated):\n\n0:kot\n\n"
      "list a links between binary representation and combination of label names:\n\n01:kot\n";
  EXPECT_EQ(legend.substr(legend.size() - tail.size()), tail);
  EXPECT_EQ(lines(legend).size(), 142u + 1 + 1);

  // Label id 0, then the selection's centre and size as fractions of the 400×300 image: 125/400 =
  // 0.3125, 70/300 = 0.233333, 50/400 = 0.125 and 20/300 = 0.066667.
  EXPECT_EQ(readFile(dir / "InputImages" / "dog.txt"), "0 0.312500 0.233333 0.125000 0.066667\n");
  EXPECT_EQ(readFile(dir / "InputImages" / "dog.jpg"), readFile(job.in / "dog.jpg"));

  // The project copy names no copies and holds the job's marks.
  const std::string orv = readFile(dir / "cats.orv");
  ASSERT_GE(orv.size(), 6u);
  // The project copy starts with these six fixed bytes.
  EXPECT_EQ(orv.substr(0, 6), std::string("\x0F\xAD\xE0\x07\x00\x02", 6));
  Document loaded;
  std::ifstream orvIn(dir / "cats.orv", std::ios::binary);
  ASSERT_TRUE(BinaryFormat::loadFromStream(orvIn, loaded, dir));
  ASSERT_EQ(std::get<0>(loaded).size(), 1u);
  const auto& stored = std::get<0>(loaded).begin()->second;
  EXPECT_EQ(std::get<kCopiedFileName>(stored), "");
  EXPECT_EQ(std::get<kSelections>(stored).size(), 1u);

  EXPECT_EQ(*task.getProgress(), 1.0f);
  // One directory request names the output directory with a trailing "/"; its second element is
  // empty.
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(std::get<0>(requests[0]).native(), dir.native() + "/");
  EXPECT_TRUE(std::get<1>(requests[0]).empty());
}

struct PrefixCase {
  const char* prefix;
  // A file made in the output location before the export, so that the prefix's name is taken.
  const char* existing;  // a file already in the location, or ""
  std::string dir;       // empty: Unix seconds
  const char* cuts;
  std::string orv;
};

// A taken name moves the directory to "abc(0)" while the CSV files keep the prefix's name. The
// project copy follows the directory's name up to its last dot, so "cats.2023" gives "cats.orv".
// An empty prefix names the directory with digits and the CSV file "-cuts.csv".
TEST(ExportJob, DirectoryAndFileNamesByPrefix) {
  const std::vector<PrefixCase> cases = {
      {"abc", "abc", "abc(0)", "abc-cuts.csv", "abc(0).orv"},
      {"cats.2023", "", "cats.2023", "cats.2023-cuts.csv", "cats.orv"},
      {"", "", "", "-cuts.csv", ""},
      {"koń", "", "koń", "koń-cuts.csv", "koń.orv"},
  };
  for (const auto& c : cases) {
    Job job;
    setPrefix(job.cfg(), c.prefix);
    job.image("a.png");
    if (*c.existing) writeFile(job.out / c.existing, "taken");
    ExporterTask task(nullptr);
    LogCapture log;
    task.saveData(job.doc);
    fs::path dir;
    // The file in the case "abc" is not a directory, so the loop finds only the export's
    // directory.
    for (const auto& e : fs::directory_iterator(job.out))
      if (e.is_directory()) dir = e.path();
    ASSERT_FALSE(dir.empty()) << c.prefix;
    std::string dirName = dir.filename();
    if (c.dir.empty()) {
      EXPECT_EQ(dirName.find_first_not_of("0123456789"), std::string::npos) << dirName;
      EXPECT_GE(dirName.size(), 10u);
    } else {
      EXPECT_EQ(dirName, c.dir);
    }
    EXPECT_TRUE(fs::is_regular_file(dir / c.cuts)) << c.prefix;
    EXPECT_TRUE(fs::is_regular_file(dir / (c.orv.empty() ? dirName + ".orv" : c.orv))) << c.prefix;
    if (*c.existing) {
      EXPECT_EQ(readFile(job.out / c.existing), "taken");
    }
  }
}

// Values only damage (or a caller of the API) gives: the job is refused with a
// line each, no file is made, and the bar stays short of full even after a
// finished job.
TEST(ExportJob, RefusedSettingsEndBelowFullAndLeaveNoFiles) {
  // One task serves both jobs. The finished job first sets progress to 1.0, so the 0.01 afterwards
  // shows that a refusal sets progress again and does not leave the earlier value.
  ExporterTask task(nullptr);
  {
    Job done;
    done.image("a.png");
    LogCapture log;
    task.saveData(done.doc);
    ASSERT_EQ(*task.getProgress(), 1.0f);
  }
  constexpr int kIntMax = std::numeric_limits<int>::max();
  Job job;
  job.image("a.png");
  job.cfg().outputResolution[0] = 0;
  job.cfg().outputResolution[1] = kIntMax;
  job.cfg().gaussianStdDev = -1.0f;
  job.cfg().rectangleMaxSize[0] = kIntMax;
  job.cfg().outputMargins[1] = 1e30f;
  job.cfg().anglesCount = kIntMax;
  job.cfg().angleOffset = 1e300;
  LogCapture log;
  task.saveData(job.doc);
  EXPECT_TRUE(fs::is_empty(job.out));
  EXPECT_LT(*task.getProgress(), 1.0f);
  EXPECT_EQ(*task.getProgress(), 0.01f);
  // Each of the seven bad values above gets its own line.
  EXPECT_EQ(log.countPrefix("ExporterTask::saveData: invalid setting: "), 7u);
  // Nothing is replaced: the value is named invalid and the export refused.
  EXPECT_TRUE(log.has("ExporterTask::saveData: invalid setting: rectangleMaxSize[0]=2147483647"));
  EXPECT_FALSE(log.contains("replaced"));
  EXPECT_TRUE(log.has("ExporterTask::saveData: export refused"));
}

// libjpeg writes no side above 65500 pixels: a JPEG output beyond that is
// refused before anything is made, one just within it exports whole.
TEST(ExportJob, AJpegSideBeyondWhatLibjpegWritesIsRefusedUpFront) {
  struct Case {
    int width, height;
    const char* refusedLine;  // null: exports whole
  };
  const Case cases[] = {
      {65501, 8, "ExporterTask::saveData: invalid setting: outputResolution[0]=65501 (a JPEG side holds at most 65500 pixels)"},
      {8, 65535, "ExporterTask::saveData: invalid setting: outputResolution[1]=65535 (a JPEG side holds at most 65500 pixels)"},
      {65500, 8, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.width << " x " << c.height);
    Job job;
    std::get<kSelections>(job.image("a.png", 40, 30)).emplace_back(glm::vec2(5, 5), glm::vec2(20, 10), Labels{});
    // The refusal lines below name JPEG, so format 1 is the JPEG case here. 65500 is the largest
    // side that exports.
    job.cfg().imageFormat = 1;
    // The cut at full size would be far wider than the output's side here.
    job.cfg().exportFragmentsBeforeResize = false;
    job.cfg().outputResolution[0] = c.width;
    job.cfg().outputResolution[1] = c.height;
    ExporterTask task(nullptr);
    LogCapture log;
    task.saveData(job.doc);
    if (c.refusedLine != nullptr) {
      EXPECT_TRUE(log.has(c.refusedLine));
      EXPECT_TRUE(log.has("ExporterTask::saveData: export refused"));
      EXPECT_TRUE(fs::is_empty(job.out));
      EXPECT_EQ(*task.getProgress(), 0.01f);
    } else {
      EXPECT_FALSE(log.contains("invalid setting"));
      EXPECT_EQ(*task.getProgress(), 1.0f);
    }
  }
}

// A colour outside [0, 1] from a caller of the export is brought into range
// with a line, never a reason to refuse; the project copy and the rows hold
// the colour drawn.
TEST(ExportJob, AColourOutOfRangeIsRepairedNotRefused) {
  Job job;
  std::get<kSelections>(job.image("a.png", 40, 30)).emplace_back(glm::vec2(5, 5), glm::vec2(20, 10), Labels{});
  job.cfg().rectangleColor[0] = 300.0f / 255.0f;
  job.cfg().rectangleColor[2] = -5.0f / 255.0f;
  ExporterTask task(nullptr);
  LogCapture log;
  task.saveData(job.doc);
  EXPECT_EQ(*task.getProgress(), 1.0f);
  EXPECT_FALSE(log.contains("invalid setting"));
  // 300/255 is clamped to 1 and -5/255 to 0. The project copy and the colour-rectangle parameters
  // in the cuts rows hold the clamped values.
  EXPECT_TRUE(log.has("ExporterTask::saveData: setting repaired: rectangleColor[0]=1.1764706 replaced by 1"));
  EXPECT_TRUE(log.has("ExporterTask::saveData: setting repaired: rectangleColor[2]=-0.019607844 replaced by 0"));
  Document copy;
  ASSERT_TRUE(BinaryFormat::loadFromFile(job.out / "cats" / "cats.orv", copy, job.in));
  const float* colour = std::get<1>(copy).rectangleColor;
  EXPECT_EQ(std::vector<float>(colour, colour + 3), (std::vector<float>{1.0f, 0.0f, 0.0f}));
  EXPECT_TRUE(readFile(job.out / "cats" / "cats-cuts.csv").find(";CR;100,20,10,0,1.000000,0.000000,0.000000\n") !=
              std::string::npos);
}

// An export that could not write one of its files says so and why, leaves
// no part of the file, and leaves the bar short of full, as any other export
// that fails at some point.
TEST(ExportJob, AnExportThatLostAFileEndsBelowFull) {
  struct Case {
    const char* name;
    std::function<void(Job&)> setUp;
    // The largest file size, in bytes, that the process may write while the job runs.
    rlim_t limit;
    const char* failure;
  };
  const auto onlyPlainOutputs = [](ExportConfig& c) {
    c.noiseColorRectangles = c.noiseGaussian = c.noiseSaltAndPepper = c.noiseSaltAndPepperChannelWise = false;
    c.grayscale = c.exportFragmentsBeforeResize = c.copyInputImages = c.createYoloAnnotations = false;
  };
  const Case cases[] = {
      {"the cuts file cannot be closed whole",
       [&](Job& job) {
         auto& selections = std::get<kSelections>(job.image("a.png", 40, 30));
         // 60 selections on one image make a cuts file larger than the 6000-byte limit, while each
         // 4×4 output image stays small.
         for (int i = 0; i < 60; ++i) selections.emplace_back(glm::vec2(i % 20, 5), glm::vec2(10, 10), Labels{"kot"});
         onlyPlainOutputs(job.cfg());
         job.cfg().outputResolution[0] = job.cfg().outputResolution[1] = 4;
       },
       6000, "ExporterTask::saveData: error writing file: "},
      {"an output image cannot be written",
       [&](Job& job) {
         std::get<kSelections>(job.image("a.png", 40, 30)).emplace_back(glm::vec2(5, 5), glm::vec2(20, 10), Labels{});
         onlyPlainOutputs(job.cfg());
         job.cfg().imageWithoutNoise = false;
         job.cfg().noiseGaussian = true;
         job.cfg().gaussianStdDev = 1.0f;
         // A single Gaussian-noise image of 600×600 is written; each test case expects this to
         // exceed the 60000-byte limit.
         job.cfg().outputResolution[0] = job.cfg().outputResolution[1] = 600;
       },
       60000, "ExporterTask::saveMatToFile: error: writing failed: "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Job job;
    c.setUp(job);
    ExporterTask task(nullptr);
    LogCapture log;
    {
      // The limit lasts only for saveData, so checking and reading files afterwards is not
      // limited.
      FileSizeLimit limit(c.limit);
      task.saveData(job.doc);
    }
    // The line names the file, gone, and the system's reason.
    const auto failed = log.matching({c.failure});
    ASSERT_FALSE(failed.empty());
    for (const std::string& line : failed) {
      const std::string reason = ": File too large";
      ASSERT_TRUE(line.ends_with(reason)) << line;
      const std::size_t from = std::strlen(c.failure);
      // The text between the failure prefix and the reason is the path; it must no longer exist,
      // so no part of the file is left.
      EXPECT_FALSE(fs::exists(line.substr(from, line.size() - from - reason.size()))) << line;
    }
    EXPECT_TRUE(log.has("ExporterTask::saveData: export incomplete: " + (job.out / "cats").native()));
    EXPECT_EQ(*task.getProgress(), 0.01f);
  }
}

// A selection the export skips is work not done: the log says which and
// why, then how many were skipped, and the bar stays short of full.
TEST(ExportJob, SkippedSelectionsAreCountedAndEndBelowFull) {
  struct Case {
    const char* name;
    std::function<void(Job&)> setUp;
    const char* why;  // null: nothing is skipped
    const char* counted;
    // One selection on b.png gives six cut rows with the default outputs.
    std::size_t rowsOfB = 6;  // b.png's selection, cut unless the settings skip it too
  };
  const auto add = [](Job& job, const char* image, glm::vec2 p, glm::vec2 s) {
    std::get<kSelections>(job.image(image)).emplace_back(p, s, Labels{"kot"});
  };
  const Case cases[] = {
      {"nothing skipped", [&](Job& job) { add(job, "b.png", {5, 5}, {30, 20}); }, nullptr, nullptr},
      {"a selection without area", [&](Job& job) { add(job, "a.png", {40, 40}, {0, 0}); },
       "skipped: cut size below one pixel", "1 of 2 selections skipped"},
      {"margins at the floor",
       [&](Job& job) {
         add(job, "a.png", {40, 40}, {50, 20});
         // The value just above -0.5 on every side leaves a cut of positive width below one pixel.
         // This skips b.png's selection as well, so both are counted and b.png has no rows.
         for (float& m : job.cfg().outputMargins) m = std::nextafter(-0.5f, 0.0f);
       },
       "skipped: cut size below one pixel", "2 of 2 selections skipped", 0},
      {"a mark no image can have", [&](Job& job) { add(job, "a.png", {0, 0}, {3e9f, 3e9f}); },
       "skipped: cut size too large", "1 of 2 selections skipped"},
      {"an image that cannot be decoded",
       [&](Job& job) {
         writeFile(job.in / "a.png", "not an image");
         add(job, "a.png", {1, 1}, {20, 20});
       },
       "image not decoded, its selections are skipped", "1 of 2 selections skipped"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Job job;
    c.setUp(job);
    add(job, "b.png", {100, 60}, {50, 20});
    job.cfg().copyInputImages = job.cfg().createYoloAnnotations = false;
    ExporterTask task(nullptr);
    LogCapture log;
    task.saveData(job.doc);
    const fs::path dir = job.out / "cats";
    if (c.why == nullptr) {
      // A complete export logs no skip and no "export incomplete" line, and reaches 1.0.
      EXPECT_FALSE(log.contains("skipped"));
      EXPECT_FALSE(log.contains("export incomplete"));
      EXPECT_EQ(*task.getProgress(), 1.0f);
      continue;
    }
    EXPECT_TRUE(log.contains(c.why));
    EXPECT_TRUE(log.has(std::string("ExporterTask::saveData: ") + c.counted));
    EXPECT_TRUE(log.has("ExporterTask::saveData: export incomplete: " + dir.native()));
    EXPECT_EQ(*task.getProgress(), 0.01f);
    // What is not skipped is cut as usual.
    std::size_t ofB = 0;
    // Counts the cuts rows that begin with b.png's name.
    for (const auto& row : lines(readFile(dir / "cats-cuts.csv"))) ofB += row.rfind("b.png;", 0) == 0;
    EXPECT_EQ(ofB, c.rowsOfB);
  }
}

// Values at the bounds, which a user may have typed: the arithmetic of the
// cut, the noise and the names stays defined (the sanitizer build checks).
TEST(ExportJob, ValuesAtTheBoundsExport) {
  const auto widest = [](ExportConfig& c) {
    // The widest output allowed, one pixel high, with no margins.
    c.outputResolution[0] = kMaxOutputSize;
    c.outputResolution[1] = 1;
    c.outputMargins[0] = c.outputMargins[1] = c.outputMargins[2] = c.outputMargins[3] = 0.0f;
  };
  const auto extremes = [](ExportConfig& c) {
    c.outputResolution[0] = c.outputResolution[1] = 16;
    // Top and right margins at their largest allowed fraction, with the noise, angle and rectangle
    // settings also at their limits.
    c.outputMargins[0] = c.outputMargins[3] = kMaxFraction;
    c.rectangleMaxSize[0] = c.rectangleMaxSize[1] = kMaxOutputSize;
    c.rectangleCount = kMaxCount;
    c.randomRectangleSize = false;
    c.rectangleColor[0] = 1.0f;
    c.gaussianStdDev = kMaxFraction;
    c.saltAndPepperAmount = kMaxFraction;
    c.angleMode = 1;
    c.anglesCount = 3;
    c.angleDeviation = kMaxFraction;
    c.angleOffset = -kMaxAngleOffset;
  };
  for (const auto& change : std::vector<std::function<void(ExportConfig&)>>{widest, extremes}) {
    Job job;
    std::get<kSelections>(job.image("a.png", 40, 30)).emplace_back(glm::vec2(10, 10), glm::vec2(2, 2), Labels{"kot"});
    change(job.cfg());
    job.cfg().copyInputImages = false;
    ExporterTask task(nullptr);
    LogCapture log;
    task.saveData(job.doc);
    EXPECT_EQ(*task.getProgress(), 1.0f);
    EXPECT_FALSE(log.contains("invalid setting"));
    const auto rows = lines(readFile(job.out / "cats" / "cats-cuts.csv"));
    // Six outputs for each angle, and one cuts row for each output plus the header.
    const std::size_t outputs = 6u * static_cast<std::size_t>(job.cfg().anglesCount);
    EXPECT_EQ(rows.size(), 1u + outputs);
    std::size_t images = 0;
    // The iterator does not recurse, so only the output images are counted and the fragments
    // folder is left out.
    for (const auto& e : fs::directory_iterator(job.out / "cats")) {
      if (e.path().extension() != ".png") continue;
      ++images;
      const cv::Mat out = cv::imread(e.path().string(), cv::IMREAD_UNCHANGED);
      EXPECT_EQ(out.cols, job.cfg().outputResolution[0]) << e.path();
      EXPECT_EQ(out.rows, job.cfg().outputResolution[1]) << e.path();
    }
    EXPECT_EQ(images, outputs);
  }
}

// A prefix that is not one plain name is made one, with a line, and the
// export goes on; 32 bytes without a zero byte are used whole.
TEST(ExportJob, PrefixIsRepairedNotRefused) {
  struct Case {
    std::string prefix;
    std::string dir;
  };
  // "/", "\\" and each "." of ".." become "_". A 32-byte prefix is used whole and logs no repair.
  const std::vector<Case> cases = {{"cats/dogs", "cats_dogs"}, {"..", "__"}, {"a\\b", "a_b"},
                                   {std::string(32, 'q'), std::string(32, 'q')}};
  for (const Case& c : cases) {
    Job job;
    setPrefix(job.cfg(), c.prefix);
    job.image("a.png");
    ExporterTask task(nullptr);
    LogCapture log;
    task.saveData(job.doc);
    EXPECT_EQ(*task.getProgress(), 1.0f) << c.prefix;
    EXPECT_EQ(tree(job.out).count(c.dir + "/"), 1u) << c.prefix;
    EXPECT_TRUE(fs::is_regular_file(job.out / c.dir / (c.dir + "-cuts.csv"))) << c.prefix;
    EXPECT_EQ(log.countPrefix("ExporterTask::saveData: setting repaired: outputPrefix="), c.prefix == c.dir ? 0u : 1u);
    // The project copy holds the prefix the export used.
    Document copy;
    ASSERT_TRUE(BinaryFormat::loadFromFile(job.out / c.dir / (c.dir + ".orv"), copy, job.out)) << c.prefix;
    EXPECT_EQ(prefixText(std::get<1>(copy)), c.dir);
  }
}

TEST(ExportJob, EmptyJobLeavesNoTrace) {
  ExporterTask task(nullptr);
  Document empty;
  std::get<1>(empty).currentOutputDirectory = "/nonexistent-velmora-dir";
  task.addJob(empty);
  LogCapture log;
  // With no images there is nothing to export: the missing output directory is never touched,
  // nothing is logged and progress stays 0. false means no other job waits.
  EXPECT_FALSE(task.runOnePass());
  EXPECT_TRUE(log.allLines().empty());
  EXPECT_EQ(*task.getProgress(), 0.0f);
}

TEST(ExportJob, ProgressPerImageAndQueueOrder) {
  Job job;
  for (const char* n : {"a.png", "b.png", "c.png"})
    std::get<kSelections>(job.image(n)).emplace_back(glm::vec2(1, 1), glm::vec2(20, 20), Labels{"kot"});
  ExporterTask task(nullptr);
  std::vector<float> seen;
  LogCapture log;
  // Each image starts with the name of its copy.
  log.onLine([&](std::string_view l) {
    if (l.find("/InputImages/") != std::string_view::npos) seen.push_back(*task.getProgress());
  });
  // A copy of the document with the same output location and a different prefix, queued second.
  Document second = job.doc;
  setPrefix(std::get<1>(second), "second");
  task.addJob(job.doc);
  task.addJob(second);
  // runOnePass runs only the first queued job and reports that another waits; the second job's
  // directory appears only after the next pass.
  EXPECT_TRUE(task.runOnePass()) << "another job waits";
  // Progress before each of the three images is 0.01, 1/4 and 2/4.
  EXPECT_EQ(seen, (std::vector<float>{0.01f, 0.25f, 0.5f}));
  EXPECT_EQ(*task.getProgress(), 1.0f);
  EXPECT_TRUE(fs::is_directory(job.out / "cats"));
  EXPECT_FALSE(fs::exists(job.out / "second"));
  EXPECT_FALSE(task.runOnePass());
  EXPECT_TRUE(fs::is_directory(job.out / "second"));
}

TEST(ExportJob, CopiesAndYoloFilesPairUpAndNeverCollide) {
  Job job;
  std::get<kSelections>(job.image("x/a.png")).emplace_back(glm::vec2(0, 0), glm::vec2(40, 30), Labels{"kot"});
  std::get<kSelections>(job.image("y/a.png")).emplace_back(glm::vec2(0, 0), glm::vec2(20, 30), Labels{"pies"});
  std::get<kSelections>(job.image("y/b.png")).emplace_back(glm::vec2(0, 0), glm::vec2(40, 60), Labels{"kot"});
  std::get<kSelections>(job.image("y/b.jpg")).emplace_back(glm::vec2(0, 0), glm::vec2(80, 60), Labels{"pies"});
  job.image("y/empty.png");
  ExporterTask task(nullptr);
  LogCapture log;
  task.saveData(job.doc);
  const fs::path in = job.out / "cats" / "InputImages";
  // Copies from different folders with the same name get "(0)". y/b.jpg sorts before y/b.png and
  // takes b.txt, so b.png's annotation file is b(0).txt. An image with no marks is still copied,
  // with an empty text file.
  EXPECT_EQ(tree(in), (std::set<std::string>{"a.png", "a.txt", "a(0).png", "a(0).txt", "b.jpg", "b.txt",
                                             "b(0).png", "b(0).txt", "empty.png", "empty.txt"}));
  // Path order: x/a.png, y/a.png, y/b.jpg, y/b.png, y/empty.png; kot = 0, pies = 1.
  EXPECT_EQ(readFile(in / "a.txt"), "0 0.050000 0.050000 0.100000 0.100000\n");
  EXPECT_EQ(readFile(in / "a(0).txt"), "1 0.025000 0.050000 0.050000 0.100000\n");
  EXPECT_EQ(readFile(in / "b.txt"), "1 0.100000 0.100000 0.200000 0.200000\n");
  EXPECT_EQ(readFile(in / "b(0).txt"), "0 0.050000 0.100000 0.100000 0.200000\n");
  EXPECT_EQ(readFile(in / "empty.txt"), "");
  // The cuts rows name the copies they belong to.
  const auto rows = lines(readFile(job.out / "cats" / "cats-cuts.csv"));
  std::set<std::string> pairs;
  // Searching from position 6 skips the first ";" of each row, so the substring is the input name
  // and the copy's name.
  for (std::size_t i = 1; i < rows.size(); ++i) pairs.insert(rows[i].substr(0, rows[i].find(';', 6)));
  EXPECT_EQ(pairs, (std::set<std::string>{"a.png;a.png", "a.png;a(0).png", "b.jpg;b.jpg", "b.png;b(0).png"}));
}

TEST(ExportJob, WithoutCopiesStaleCopyNamesAreIgnored) {
  Job job;
  ImageAnnotations& a = job.image("dog.png");
  std::get<kSelections>(a).emplace_back(glm::vec2(10, 10), glm::vec2(40, 40), Labels{"kot"});
  std::get<kPoints>(a).emplace_back(glm::vec2(5, 6), Labels{"kot"});
  std::get<kCopiedFileName>(a) = "../../stale.png";
  job.cfg().copyInputImages = false;
  ExporterTask task(nullptr);
  LogCapture log;
  task.saveData(job.doc);
  const fs::path dir = job.out / "cats";
  EXPECT_TRUE(fs::is_directory(dir / "InputImages"));
  // The InputImages folder is made but stays empty, and the stored copy name "../../stale.png" is
  // used nowhere.
  EXPECT_TRUE(fs::is_empty(dir / "InputImages"));
  const auto rows = lines(readFile(dir / "cats-cuts.csv"));
  ASSERT_EQ(rows.size(), 7u);
  EXPECT_EQ(rows[1].rfind("dog.png;;400;300;", 0), 0u);
  // One selection gives the header and six rows.
  EXPECT_NE(rows[1].find(";cats-00000000-AREP000-R000.000.png;cats-00000000"), std::string::npos)
      << "no copy stem before the fragment's name";
  EXPECT_EQ(readFile(dir / "cats-points.csv"),
            "ifile;cifile;tlabels;elabels;blabels;imgwidth;imgheight;PX;PY\ndog.png;;kot;0;01;400;300;5;6\n");
}

TEST(ExportJob, DirectoryRequestOnlyWhenAskedAndWired) {
  for (int variant = 0; variant < 3; ++variant) {
    Job job;
    job.image("a.png");
    // Variant 0 asks and wires a queue, variant 1 wires one but does not ask, and variant 2 asks
    // without a queue.
    job.cfg().enterOutputDirAfterExport = variant != 1;
    std::deque<DirRequest> requests;
    std::mutex m;
    QueueAndMutex qm{&requests, &m};
    ExporterTask task(nullptr);
    if (variant != 2) task.setDirQueue(&qm);
    task.setDirQueue(nullptr);  // changes nothing
    LogCapture log;
    task.saveData(job.doc);
    EXPECT_EQ(requests.size(), variant == 0 ? 1u : 0u) << variant;
  }
}

TEST(ExportJob, FailuresAreLoggedAndNeverEndTheThread) {
  // No output directory: the lines that end the job name the one tried and
  // the system's reason.
  struct NoDirectory {
    const char* name;
    const char* location;  // in the job's folder
    std::function<void(const fs::path&)> make;
    const char* reason;
  };
  const NoDirectory noDirectory[] = {
      {"no location to create it in", "missing/deeper", [](const fs::path&) {}, "No such file or directory"},
      {"a file in place of the location", "plain-file", [](const fs::path& p) { writeFile(p, "x"); },
       "Not a directory"},
      // Its name cannot even be tested.
      {"a link to itself in place of the location", "loop",
       [](const fs::path& p) { fs::create_symlink(p.filename(), p); }, "Too many levels of symbolic links"},
  };
  for (const NoDirectory& c : noDirectory) {
    SCOPED_TRACE(c.name);
    Job job;
    job.image("a.png");
    // The directory to be made is location/"cats"; each case makes its creation fail for a
    // different reason.
    const fs::path location = job.tmp.path() / c.location;
    c.make(location);
    job.cfg().currentOutputDirectory = location;
    ExporterTask task(nullptr);
    LogCapture log;
    task.saveData(job.doc);
    const std::string why = (location / "cats").native() + ": " + c.reason;
    EXPECT_TRUE(log.has("ExporterTask::saveData: cannot create directory: " + why));
    EXPECT_TRUE(log.has("ExporterTask::saveData: export ended: the output directory cannot be created: " + why));
    EXPECT_EQ(*task.getProgress(), 0.01f);
  }
  {
    // Neither the folders in it nor the CSV files can be created: the new
    // directory is gone at once.
    Job job;
    job.image("a.png");
    ExporterTask task(nullptr);
    LogCapture log;
    // Deletes the new directory as soon as its "outputDir=" line is logged, so every folder and
    // file made inside it afterwards fails.
    log.onLine([&](std::string_view l) {
      const std::string_view made = "ExporterTask::saveData outputDir=";
      if (l.rfind(made, 0) == 0) fs::remove(fs::path(std::string(l.substr(made.size()))));
    });
    task.saveData(job.doc);
    for (const char* folder : {"InputImages", "fragmentsNotResized"})
      EXPECT_TRUE(log.has("ExporterTask::saveData: cannot create directory: " + (job.out / "cats" / folder).native() +
                          ": No such file or directory"))
          << folder;
    // The line that ends the job names the file and the system's reason.
    EXPECT_TRUE(log.has("ExporterTask::saveData: export ended: the CSV files cannot be created: " +
                        (job.out / "cats" / "cats-cuts.csv").native() +
                        ": cannot create a temporary file beside it: No such file or directory"));
    EXPECT_EQ(*task.getProgress(), 0.01f);
  }
  {
    // An input gone since it was marked, next to one that is fine; the
    // location falls back to the input directory. The missing image's
    // selection is skipped, so the export is not complete.
    Job job;
    std::get<kSelections>(job.image("gone.png")).emplace_back(glm::vec2(1, 1), glm::vec2(9, 9), Labels{"kot"});
    std::get<kPoints>(job.image("gone.png")).emplace_back(glm::vec2(2, 3), Labels{"kot"});
    std::get<kSelections>(job.image("ok.png")).emplace_back(glm::vec2(1, 1), glm::vec2(9, 9), Labels{"kot"});
    fs::remove(job.in / "gone.png");
    // An empty output location falls back to the input directory, so the outputs go to in/cats.
    job.cfg().currentOutputDirectory.clear();
    job.cfg().currentInputDirectory = job.in;
    ExporterTask task(nullptr);
    LogCapture log;
    task.saveData(job.doc);
    const fs::path dir = job.in / "cats";
    EXPECT_TRUE(log.has("ExporterTask::saveData: image " + (job.in / "gone.png").native() +
                        " failed: it could not be decoded"));
    EXPECT_TRUE(log.has("ExporterTask::saveData: 1 of 2 selections skipped"));
    EXPECT_TRUE(log.has("ExporterTask::saveData: export incomplete: " + dir.native()));
    EXPECT_EQ(*task.getProgress(), 0.01f);
    EXPECT_EQ(tree(dir / "InputImages"), (std::set<std::string>{"ok.png", "ok.txt"}));
    // The header and six rows, all from ok.png.
    EXPECT_EQ(lines(readFile(dir / "cats-cuts.csv")).size(), 7u);
    // The missing image's point is still exported, with 0 for its width and height.
    EXPECT_EQ(lines(readFile(dir / "cats-points.csv"))[1], "gone.png;;kot;0;01;0;0;2;3");
  }
}

TEST(ExportJob, TheThreadRunsQueuedJobs) {
  Job job;
  std::get<kSelections>(job.image("a.png")).emplace_back(glm::vec2(1, 1), glm::vec2(30, 30), Labels{"kot"});
  std::deque<DirRequest> requests;
  std::mutex m;
  QueueAndMutex qm{&requests, &m};
  LogCapture log;
  ExporterTask task(nullptr);
  task.setDirQueue(&qm);
  task.addJob(job.doc);
  // start runs the queued job on the task's own thread.
  ASSERT_TRUE(task.start());
  // The worker is watched through its published values only.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  bool done = false;
  while (!done && std::chrono::steady_clock::now() < deadline) {
    {
      std::lock_guard<std::mutex> lock(m);
      // The same mutex the task takes to push requests; one request means the job has finished.
      done = !requests.empty();
    }
    if (!done) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  // stop is called before join so that the worker ends.
  task.stop();
  task.join();
  EXPECT_TRUE(done);
  EXPECT_EQ(*task.getProgress(), 1.0f);
  EXPECT_TRUE(fs::is_regular_file(job.out / "cats" / "cats-cuts.csv"));
}

}  // namespace
