#include <sys/resource.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "export/export_memory.h"
#include "export/exporter_task.h"
#include "support/child_process.h"
#include "support/output_prefix.h"
#include "support/temp_dir.h"
#include "support/text_lines.h"

namespace fs = std::filesystem;

namespace {

// Bytes mapped by this process now.
std::uint64_t mappedBytes() {
  std::ifstream statm("/proc/self/statm");
  std::uint64_t pages = 0;
  statm >> pages;
  return pages * static_cast<std::uint64_t>(sysconf(_SC_PAGESIZE));
}

// The most address space this process has had mapped at once.
std::uint64_t peakMappedBytes() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);)
    if (line.rfind("VmPeak:", 0) == 0) return std::stoull(line.substr(7)) * 1024;
  return 0;
}

struct Outcome {
  bool exited = false;
  float progress = 0.0f;
  std::vector<std::string> lines;
  std::vector<std::string> report;  // what `before` wrote
  std::uint64_t limit = 0, peak = 0;  // address space
};

// Runs the export of doc in a child process whose address space may grow by
// `room` beyond what it maps at the start (so the limit holds under the
// sanitizers' own mappings too), with two threads for the export and two for
// OpenCV. Nothing of the test itself ever needs the memory. `before` runs in
// the child under the limit, before the export.
Outcome exportUnderLimit(Document& doc, std::uint64_t room, const fs::path& scratch,
                         const std::function<void(ExporterTask&, Document&, std::ostream&)>& before = {}) {
  const fs::path progressFile = scratch / "child.progress", reportFile = scratch / "child.report";
  const ChildOutcome child = runInChild([&] {
    cv::setNumThreads(2);
    std::ofstream report(reportFile);
    rlimit limit{};
    getrlimit(RLIMIT_AS, &limit);
    limit.rlim_cur = mappedBytes() + room;
    if (setrlimit(RLIMIT_AS, &limit) != 0) return 3;
    ExporterTask task(nullptr);
    task.setThreads(2);
    if (before) before(task, doc, report);
    report.flush();
    task.saveData(doc);
    std::ofstream(progressFile) << *task.getProgress() << ' ' << limit.rlim_cur << ' ' << peakMappedBytes();
    return 0;
  });
  Outcome out;
  out.exited = child.exited;
  std::ifstream(progressFile) >> out.progress >> out.limit >> out.peak;
  out.lines = child.log;
  out.report = lines(readFile(reportFile));
  return out;
}

// A picture with smooth areas and edges, as a photograph has.
cv::Mat photo(int width, int height) {
  cv::Mat m(height, width, CV_8UC3, cv::Scalar(30, 90, 150));
  cv::circle(m, cv::Point(width / 3, height / 3), std::min(width, height) / 4, cv::Scalar(200, 20, 60), cv::FILLED);
  cv::rectangle(m, cv::Rect(width / 2, height / 2, width / 3, height / 3), cv::Scalar(40, 220, 90), cv::FILLED);
  return m;
}

bool anyLineHas(const std::vector<std::string>& lines, const std::string& part) {
  for (const auto& l : lines)
    if (l.find(part) != std::string::npos) return true;
  return false;
}

double gigabytes(const std::string& number, const std::string& unit) {
  return std::stod(number) / (unit == "GB" ? 1.0 : 1000.0);
}

// Under an address-space limit of a few GB: an output size whose pictures do
// not fit is refused before anything is cut, with what it needs and what there
// is; a size that fits exports whole, also a wide one that only the limit's
// arithmetic tells apart.
TEST(ExportMemory, AnOutputSizeEitherFitsAndExportsOrIsRefusedUpFront) {
  constexpr std::uint64_t kRoom = std::uint64_t{2} << 30;
  struct Case {
    int width, height;
    bool variants;  // every output on, else the plain one alone
    bool fits;
  };
  const std::vector<Case> cases = {
      {65535, 65535, true, false}, {65535, 65535, false, false}, {20000, 20000, true, false},
      {65535, 16, true, true},     {2000, 2000, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height) + (c.variants ? "" : ", plain only"));
    TempDir tmp;
    const fs::path in = tmp.path() / "in" / "a.png", out = tmp.path() / "out";
    fs::create_directories(in.parent_path());
    fs::create_directories(out);
    cv::Mat picture(300, 400, CV_8UC3, cv::Scalar(30, 90, 150));
    cv::circle(picture, cv::Point(130, 100), 70, cv::Scalar(200, 20, 60), cv::FILLED);
    ASSERT_TRUE(cv::imwrite(in.string(), picture));
    Document doc;
    ExportConfig& cfg = std::get<1>(doc);
    cfg.currentOutputDirectory = out;
    setPrefix(cfg, "big");
    cfg.outputResolution[0] = c.width;
    cfg.outputResolution[1] = c.height;
    if (!c.variants) {
      cfg.exportFragmentsBeforeResize = cfg.grayscale = false;
      cfg.augmentationRepeat = 0;
    }
    std::get<kSelections>(std::get<0>(doc)[in]).emplace_back(glm::vec2(100, 60), glm::vec2(50, 20), Labels{"kot"});

    const Outcome got = exportUnderLimit(doc, kRoom, tmp.path());
    ASSERT_TRUE(got.exited) << "the child ended abnormally";
    EXPECT_FALSE(anyLineHas(got.lines, "Insufficient memory"));
    EXPECT_FALSE(anyLineHas(got.lines, "bad_alloc"));
    if (!c.fits) {
      // Refused as a bad setting is: nothing made, the bar short of full.
      EXPECT_EQ(got.progress, 0.01f);
      EXPECT_TRUE(fs::is_empty(out));
      static const std::regex refusal(
          "ExporterTask::saveData: not enough memory: an output of (\\d+) x (\\d+) needs ([0-9.]+) (GB|MB), "
          "([0-9.]+) (GB|MB) available \\(address-space limit\\)");
      std::smatch m;
      bool found = false;
      for (const auto& line : got.lines) {
        if (!std::regex_match(line, m, refusal)) continue;
        found = true;
        EXPECT_EQ(m[1], std::to_string(c.width));
        EXPECT_EQ(m[2], std::to_string(c.height));
        // At least the output picture itself; no more than the limit leaves.
        EXPECT_GE(gigabytes(m[3], m[4]), 3.0 * c.width * c.height / 1e9);
        EXPECT_LE(gigabytes(m[5], m[6]), kRoom / 1e9);
      }
      EXPECT_TRUE(found);
      ASSERT_FALSE(got.lines.empty());
      EXPECT_EQ(got.lines.back(), "ExporterTask::saveData: export refused");
    } else {
      EXPECT_EQ(got.progress, 1.0f);
      EXPECT_FALSE(anyLineHas(got.lines, "not enough memory"));
      std::size_t outputs = 0;
      for (const auto& e : fs::directory_iterator(out / "big")) {
        if (e.path().extension() != ".png") continue;
        ++outputs;
        const cv::Mat o = cv::imread(e.path().string(), cv::IMREAD_UNCHANGED);
        EXPECT_EQ(o.cols, c.width) << e.path();
        EXPECT_EQ(o.rows, c.height) << e.path();
      }
      EXPECT_EQ(outputs, 6u);
      const auto rows = lines(readFile(out / "big" / "big-cuts.csv"));
      EXPECT_EQ(rows.size(), 7u);
    }
  }
}

// At the edge, with every output on, two rotations and every export thread:
// the largest output size the check accepts (but for the little the export
// maps before it checks) exports whole under the limit, and the next size up
// from the check's edge is refused.
TEST(ExportMemory, TheLargestAcceptedOutputExportsWhole) {
  constexpr std::uint64_t kRoom = std::uint64_t{5} << 28;  // 1.25 GiB
  TempDir tmp;
  const fs::path in = tmp.path() / "in" / "a.png", out = tmp.path() / "out";
  fs::create_directories(in.parent_path());
  fs::create_directories(out);
  ASSERT_TRUE(cv::imwrite(in.string(), photo(1200, 900)));
  Document doc;
  ExportConfig& cfg = std::get<1>(doc);
  cfg.currentOutputDirectory = out;
  setPrefix(cfg, "edge");
  cfg.anglesCount = 2;
  std::get<kSelections>(std::get<0>(doc)[in]).emplace_back(glm::vec2(300, 200), glm::vec2(600, 400), Labels{"kot"});

  const Outcome got = exportUnderLimit(doc, kRoom, tmp.path(), [](ExporterTask&, Document& job, std::ostream& report) {
    ExportConfig& c = std::get<1>(job);
    const auto order = sortedEntries(std::get<0>(job));
    const auto at = [&](int side) {
      c.outputResolution[0] = c.outputResolution[1] = side;
      return ExportWork::jobMemory(c, order, 2);
    };
    // The largest side for which `accepted` holds.
    const auto largest = [&](const auto& accepted) {
      int fits = 16, refused = 65536;
      while (refused - fits > 1) {
        const int side = fits + (refused - fits) / 2;
        (accepted(side) ? fits : refused) = side;
      }
      return fits;
    };
    const int edge = largest([&](int side) { return at(side).fits(); });
    const bool nextRefused = !at(edge + 1).fits();
    // The export maps a little before it checks (its log lines, the first
    // allocations of its start; more under a sanitizer), so the size
    // exported leaves that 1 MiB: a few pixels below the edge.
    const int side = largest([&](int s) {
      const ExportWork::JobMemory m = at(s);
      return m.need() + (std::uint64_t{1} << 20) <= m.room;
    });
    const ExportWork::JobMemory chosen = at(side);
    report << side << ' ' << chosen.need() << ' ' << chosen.room << ' ' << nextRefused << ' ' << edge << '\n';
  });
  ASSERT_TRUE(got.exited) << "the child ended abnormally";
  ASSERT_EQ(got.report.size(), 1u);
  std::istringstream report(got.report[0]);
  int side = 0, edge = 0;
  std::uint64_t need = 0, room = 0;
  bool nextRefused = false;
  report >> side >> need >> room >> nextRefused >> edge;
  std::printf("output %d x %d at the edge: needs %.1f MB of %.1f MB; address space at its peak %.1f MB of the "
              "limit's %.1f MB\n",
              side, side, need / 1e6, room / 1e6, got.peak / 1e6, got.limit / 1e6);
  EXPECT_TRUE(nextRefused);
  EXPECT_GT(side, 1000) << "the room is mostly left unused";
  EXPECT_GE(side, edge - 16) << "not at the edge the check draws (" << edge << ")";
  // What the export counted, and the stacks and arenas of its threads, held
  // it: the reserve for the rest of the program was left alone.
  EXPECT_LE(got.peak, got.limit - ExportWork::kReserve);
  for (const auto& line : got.lines) {
    EXPECT_EQ(line.find("Insufficient memory"), std::string::npos) << line;
    EXPECT_EQ(line.find("not enough memory"), std::string::npos) << line;
    EXPECT_EQ(line.find("not written"), std::string::npos) << line;
  }
  EXPECT_EQ(got.progress, 1.0f);
  std::size_t outputs = 0;
  for (const auto& e : fs::directory_iterator(out / "edge")) {
    if (e.path().extension() != ".png") continue;
    ++outputs;
    const cv::Mat o = cv::imread(e.path().string(), cv::IMREAD_UNCHANGED);
    EXPECT_EQ(o.size(), cv::Size(side, side)) << e.path();
  }
  EXPECT_EQ(outputs, 2u * 6);
  EXPECT_EQ(lines(readFile(out / "edge" / "edge-cuts.csv")).size(), 1u + 2 * 6);
}

// Inputs are decoded as far ahead as their pictures fit beside the work:
// several that fit one at a time but not side by side all export; one that
// could never be decoded in the room refuses the job up front, naming it;
// and a decode that finds no memory says so instead of calling it damaged.
TEST(ExportMemory, InputsAreDecodedAsTheyFit) {
  constexpr std::uint64_t kRoom = std::uint64_t{5} << 28;  // 1.25 GiB
  TempDir tmp;
  const fs::path out = tmp.path() / "out";
  fs::create_directories(out);
  // About 400 MB each decoded: one fits the room the limit leaves (some
  // 700 MB), two do not.
  const fs::path first = tmp.path() / "in" / "p0.png";
  fs::create_directories(first.parent_path());
  ASSERT_TRUE(cv::imwrite(first.string(), photo(11600, 11500)));
  Document doc;
  ExportConfig& cfg = std::get<1>(doc);
  cfg.currentOutputDirectory = out;
  setPrefix(cfg, "many");
  cfg.outputResolution[0] = cfg.outputResolution[1] = 256;
  for (int i = 0; i < 4; ++i) {
    const fs::path p = tmp.path() / "in" / ("p" + std::to_string(i) + ".png");
    if (i > 0) fs::copy_file(first, p);
    std::get<kSelections>(std::get<0>(doc)[p]).emplace_back(glm::vec2(1000, 900), glm::vec2(3000, 2000),
                                                            Labels{"kot"});
  }
  {
    const Outcome got = exportUnderLimit(doc, kRoom, tmp.path(), [](ExporterTask&, Document& job, std::ostream& report) {
      const auto memory = ExportWork::jobMemory(std::get<1>(job), sortedEntries(std::get<0>(job)), 2);
      report << (memory.decodeNeed <= memory.room) << ' ' << (2 * memory.images[0].input.pictureBytes() > memory.room)
             << '\n';
    });
    ASSERT_TRUE(got.exited) << "the child ended abnormally";
    ASSERT_EQ(got.report.size(), 1u);
    EXPECT_EQ(got.report[0], "1 1") << "one input fits the room, two do not";
    for (const auto& line : got.lines) {
      EXPECT_EQ(line.find("Insufficient memory"), std::string::npos) << line;
      EXPECT_EQ(line.find("not decoded"), std::string::npos) << line;
    }
    EXPECT_EQ(got.progress, 1.0f);
    EXPECT_EQ(lines(readFile(out / "many" / "many-cuts.csv")).size(), 1u + 4 * 6);
  }

  // Twice as large: never decoded in the room.
  const fs::path large = tmp.path() / "in" / "large.png";
  ASSERT_TRUE(cv::imwrite(large.string(), photo(16000, 16000)));
  std::get<kSelections>(std::get<0>(doc)[large]).emplace_back(glm::vec2(10, 10), glm::vec2(50, 50), Labels{"kot"});
  setPrefix(cfg, "large");
  // Decoded where the process has less room than the picture (what it logs
  // would come before the refusal). A sanitizer's allocator ends the process
  // where an allocation fails.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  constexpr bool kProbe = false;
#else
  constexpr bool kProbe = true;
#endif
  const Outcome got = exportUnderLimit(doc, kRoom, tmp.path(), [&](ExporterTask&, Document&, std::ostream& report) {
    if (!kProbe) return;
    rlimit limit{};
    getrlimit(RLIMIT_AS, &limit);
    const rlim_t export_limit = limit.rlim_cur;
    limit.rlim_cur = mappedBytes() + (std::uint64_t{400} << 20);
    bool outOfMemory = false;
    bool decoded = true;
    if (setrlimit(RLIMIT_AS, &limit) == 0) decoded = !ExporterTask::decodeImage(large, &outOfMemory).empty();
    limit.rlim_cur = export_limit;
    setrlimit(RLIMIT_AS, &limit);
    report << !decoded << ' ' << outOfMemory << '\n';
  });
  ASSERT_TRUE(got.exited) << "the child ended abnormally";
  if (kProbe) {
    ASSERT_EQ(got.report.size(), 1u);
    EXPECT_EQ(got.report[0], "1 1") << "a decode without memory is told, not logged";
  }
  EXPECT_EQ(got.progress, 0.01f);
  EXPECT_FALSE(fs::exists(out / "large"));
  static const std::regex refusal(
      "ExporterTask::saveData: not enough memory: the image (.*) \\(16000 x 16000\\) needs ([0-9.]+) (GB|MB) to be "
      "decoded, ([0-9.]+) (GB|MB) available \\(address-space limit\\)");
  std::smatch m;
  ASSERT_EQ(got.lines.size(), 2u) << got.lines.front();
  ASSERT_TRUE(std::regex_match(got.lines[0], m, refusal)) << got.lines[0];
  EXPECT_EQ(m[1], large.native());
  EXPECT_GE(gigabytes(m[2], m[3]), 16000.0 * 16000 * 3 / 1e9);
  EXPECT_LE(gigabytes(m[4], m[5]), kRoom / 1e9);
  EXPECT_EQ(got.lines[1], "ExporterTask::saveData: export refused");
}

// The two amounts of a refusal differ in their text wherever they differ.
TEST(ExportMemory, RefusalAmountsReadDifferently) {
  struct Case {
    std::size_t a, b;
    const char* first;
    const char* second;
  };
  const Case cases[] = {
      {1'500'000'000, 1'460'000'000, "1.50 GB", "1.46 GB"},
      {1'500'000'001, 1'500'000'000, "1.500000001 GB", "1.500000000 GB"},
      {2'267'430'192, 2'262'000'000, "2.27 GB", "2.26 GB"},
      {850'000'000, 12'000'000, "850 MB", "12 MB"},
      {850'400'000, 850'000'000, "850.4 MB", "850.0 MB"},
      {12'900'000'000, 4'000'000'000, "12.9 GB", "4.0 GB"},
      {700, 700, "0 MB", "0 MB"},
  };
  for (const Case& c : cases) {
    const auto [a, b] = ExportWork::bytesTexts(c.a, c.b);
    EXPECT_EQ(a, c.first);
    EXPECT_EQ(b, c.second);
  }
}

}  // namespace
