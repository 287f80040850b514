#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <regex>
#include <string>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "export/exporter_task.h"
#include "model/log.h"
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

struct Outcome {
  bool exited = false;
  float progress = 0.0f;
  std::vector<std::string> lines;
};

// Runs the export of doc in a child process whose address space may grow by
// `room` beyond what it maps at the start (so the limit holds under the
// sanitizers' own mappings too), with two threads for the export and two for
// OpenCV. Nothing of the test itself ever needs the memory.
Outcome exportUnderLimit(Document& doc, std::uint64_t room, const fs::path& scratch) {
  const fs::path logFile = scratch / "child.log", progressFile = scratch / "child.progress";
  const pid_t child = ::fork();
  if (child == 0) {
    cv::setNumThreads(2);
    std::ofstream log(logFile);
    Log::setSink([&](LogStream, std::string_view line) { log << line << '\n' << std::flush; });
    rlimit limit{};
    getrlimit(RLIMIT_AS, &limit);
    limit.rlim_cur = mappedBytes() + room;
    if (setrlimit(RLIMIT_AS, &limit) != 0) ::_exit(3);
    ExporterTask task(nullptr);
    task.setThreads(2);
    task.saveData(doc);
    std::ofstream(progressFile) << *task.getProgress();
    ::_exit(0);
  }
  Outcome out;
  int status = 0;
  if (child < 0 || ::waitpid(child, &status, 0) != child) return out;
  out.exited = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  std::ifstream(progressFile) >> out.progress;
  out.lines = lines(readFile(logFile));
  return out;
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

}  // namespace
