// An export on many threads against the same export on one: the output tree
// and every log line must be the same, failures included; a shut-down stops
// it after the output being written; memory stays bounded.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <map>
#include <mutex>
#include <set>
#include <thread>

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

// Busy content, so a wrong warp, noise or order shows in the bytes.
void writeImage(const fs::path& p, int w, int h, int seed) {
  fs::create_directories(p.parent_path());
  cv::Mat m(h, w, CV_8UC3);
  cv::RNG rng(static_cast<std::uint64_t>(seed));
  rng.fill(m, cv::RNG::UNIFORM, 0, 256);
  cv::GaussianBlur(m, m, cv::Size(5, 5), 0);
  cv::circle(m, cv::Point(w / 3, h / 2), h / 4, cv::Scalar(20, 200, 90), cv::FILLED);
  cv::imwrite(p.string(), m);
}

// Every entry below dir by relative path: a file's bytes, or "<dir>".
std::map<std::string, std::string> snapshot(const fs::path& dir) {
  std::map<std::string, std::string> out;
  for (const auto& e : fs::recursive_directory_iterator(dir))
    out[fs::relative(e.path(), dir).native()] = e.is_directory() ? "<dir>" : readFile(e.path());
  return out;
}

// Names the first differing entry, so a failure says where.
std::string firstDifference(const std::map<std::string, std::string>& a,
                            const std::map<std::string, std::string>& b) {
  for (const auto& [name, bytes] : a) {
    const auto it = b.find(name);
    if (it == b.end()) return "only in the one-thread export: " + name;
    if (it->second != bytes) return "differs: " + name;
  }
  for (const auto& [name, bytes] : b)
    if (!a.count(name)) return "only in the parallel export: " + name;
  return {};
}

// A job of several images with every kind of mark: two images share a file
// name, one cannot be decoded, one has no selection, selections fall partly
// outside, have no area, or are large.
struct Job {
  TempDir tmp;
  fs::path in, out;
  Document doc;
  Job() {
    in = tmp.path() / "in";
    out = tmp.path() / "out";
    fs::create_directories(out);
    ExportConfig& cfg = std::get<1>(doc);
    cfg.currentOutputDirectory = out;
    setPrefix(cfg, "set");
    ETMap& map = std::get<0>(doc);
    const Labels kot{"kot"}, pies{"pies"}, both{"kot", "pies"};
    int seed = 1;
    const auto image = [&](const std::string& name, int w, int h) -> ImageAnnotations& {
      writeImage(in / name, w, h, seed++);
      return map[in / name];
    };
    {
      ImageAnnotations& a = image("x/a.png", 320, 240);
      for (int k = 0; k < 5; ++k)
        std::get<kSelections>(a).emplace_back(glm::vec2(20 + 50 * k, 30 + 20 * k), glm::vec2(40 + 9 * k, 30),
                                              k % 2 ? kot : both);
      std::get<kSelections>(a).emplace_back(glm::vec2(290, 220), glm::vec2(80, 60), pies);  // partly outside
      std::get<kPoints>(a).emplace_back(glm::vec2(5, 6), kot);
      std::get<kRatios>(a).emplace_back(std::vector<Segment>{{glm::vec2(1, 2), glm::vec2(30, 40)}}, pies);
    }
    {
      ImageAnnotations& a = image("y/a.png", 200, 300);
      std::get<kSelections>(a).emplace_back(glm::vec2(10, 10), glm::vec2(0, 0), kot);  // no area
      std::get<kSelections>(a).emplace_back(glm::vec2(0, 0), glm::vec2(200, 300), pies);
      std::get<kPolygons>(a).emplace_back(std::vector<glm::vec2>{{1, 1}, {50, 5}, {20, 80}}, both);
      std::get<kVectors>(a).emplace_back(Segment{glm::vec2(3, 4), glm::vec2(60, 70)}, kot);
    }
    {
      writeFile(in / "broken.jpg", "not an image at all");
      ImageAnnotations& a = map[in / "broken.jpg"];
      std::get<kSelections>(a).emplace_back(glm::vec2(1, 1), glm::vec2(20, 20), kot);
      std::get<kPoints>(a).emplace_back(glm::vec2(2, 3), pies);
    }
    {
      ImageAnnotations& a = image("b.jpg", 256, 256);
      std::get<kPoints>(a).emplace_back(glm::vec2(100, 100), kot);
    }
    for (int i = 0; i < 3; ++i) {
      ImageAnnotations& a = image("c" + std::to_string(i) + ".png", 180 + 40 * i, 160);
      for (int k = 0; k < 4; ++k)
        std::get<kSelections>(a).emplace_back(glm::vec2(10 + 30 * k, 20 + 10 * k), glm::vec2(30, 25 + 5 * k),
                                              k % 2 ? pies : kot);
    }
  }
  ExportConfig& cfg() { return std::get<1>(doc); }
};

struct Result {
  std::map<std::string, std::string> files;
  std::vector<std::string> log;
  float progress = 0.0f;
};

using Sabotage = std::function<void(std::string_view)>;

// Exports the job into job.out with a fresh task, then moves the result
// aside, so the next export gets the same names (and log lines).
Result exportWith(Job& job, int threads, const fs::path& keep, const Sabotage& sabotage = {}) {
  ExporterTask task(nullptr);
  task.setThreads(threads);
  task.setNoiseSeed(20240607);
  Result r;
  {
    LogCapture log;
    if (sabotage) log.onLine(sabotage);
    Document doc = job.doc;
    task.saveData(doc);
    r.log = log.allLines();
  }
  r.progress = *task.getProgress();
  fs::rename(job.out / "set", keep);
  r.files = snapshot(keep);
  return r;
}

void expectSame(const Result& one, const Result& many) {
  EXPECT_EQ(firstDifference(one.files, many.files), "");
  EXPECT_EQ(one.log, many.log);
  EXPECT_EQ(one.progress, many.progress);
}

// The cells of a CSV line without quoted cells.
std::vector<std::string> cells(const std::string& line) {
  std::vector<std::string> out(1);
  for (char c : line) {
    if (c == ';')
      out.emplace_back();
    else
      out.back() += c;
  }
  return out;
}

std::size_t countEnding(const std::map<std::string, std::string>& files, const std::string& tail) {
  std::size_t n = 0;
  for (const auto& [name, bytes] : files)
    if (name.size() >= tail.size() && name.compare(name.size() - tail.size(), tail.size(), tail) == 0) ++n;
  return n;
}

TEST(ExportParallel, ManyThreadsWriteTheOneThreadExportByteForByte) {
  struct Case {
    const char* what;
    std::function<void(ExportConfig&)> set;
  };
  const Case cases[] = {
      {"every output, random deviations, two passes (more outputs than one step holds)",
       [](ExportConfig& c) {
         c.anglesCount = 3;
         c.anglesRepeat = 2;
         c.angleMode = 1;
         c.angleDeviation = 60.0f;
         c.augmentationRepeat = 2;
         c.randomRectangleColors = true;
         c.randomRectangleSize = true;
         c.outputResolution[0] = 96;
         c.outputResolution[1] = 64;
       }},
      {"plain names that collide, random angles, JPEG",
       [](ExportConfig& c) {
         c.moreInformativeFileNames = false;
         c.fileIndexMode = 0;
         c.angleMode = 2;
         c.anglesCount = 2;
         c.imageFormat = 1;
       }},
      {"a number per output, no plain output, no copies",
       [](ExportConfig& c) {
         c.fileIndexMode = 1;
         c.imageWithoutNoise = false;
         c.copyInputImages = false;
         c.anglesCount = 4;
         c.angleOffset = -30.0f;
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Job job;
    c.set(job.cfg());
    const Result one = exportWith(job, 1, job.tmp.path() / "one");
    const Result many = exportWith(job, 8, job.tmp.path() / "many");
    expectSame(one, many);
    // The comparison saw a real export: images, noise, rows.
    EXPECT_GT(countEnding(one.files, ".png") + countEnding(one.files, ".jpg"), 60u);
    EXPECT_GT(lines(one.files.at("set-cuts.csv")).size(), 60u);
    // The selection without area and the one of the broken image are
    // skipped: the export says so and ends short of full.
    EXPECT_EQ(std::count(one.log.begin(), one.log.end(), "ExporterTask::saveData: 2 of 21 selections skipped"), 1);
    EXPECT_EQ(one.progress, 0.01f);
  }
}

// One output's name is taken by someone else between its choice and its
// write, and later the fragments directory is moved away: the writes fail, exactly
// as they do on one thread, and no row names a file that is not there.
TEST(ExportParallel, FailedWritesInTheMiddleMatchTheOneThreadExport) {
  Job job;
  job.cfg().anglesCount = 2;
  const auto sabotage = [&job](int* names) {
    return [&job, names](std::string_view line) {
      const std::string_view chosen = "FH::findNonExistentFileName returns ";
      if (line.rfind(chosen, 0) != 0) return;
      const fs::path p(std::string(line.substr(chosen.size())));
      if (p.extension() != ".png" || p.parent_path().filename() != "set") return;
      ++*names;
      if (*names == 30) fs::create_directory(p);
      if (*names == 90) fs::rename(p.parent_path() / "fragmentsNotResized", p.parent_path() / "fragmentsKept");
    };
  };
  int namesOne = 0, namesMany = 0;
  const Result one = exportWith(job, 1, job.tmp.path() / "one", sabotage(&namesOne));
  const Result many = exportWith(job, 8, job.tmp.path() / "many", sabotage(&namesMany));
  expectSame(one, many);
  ASSERT_GT(namesOne, 90);

  // The failed write is logged right after its name was chosen, with the
  // system's reason.
  const std::string cannotCreate = "ExporterTask::saveMatToFile: error: cannot create file: ";
  const auto failed = std::find_if(one.log.begin(), one.log.end(),
                                   [&](const std::string& l) { return l.rfind(cannotCreate, 0) == 0; });
  ASSERT_NE(failed, one.log.end());
  ASSERT_NE(failed, one.log.begin());
  EXPECT_EQ(*failed, cannotCreate + (failed - 1)->substr(std::string("FH::findNonExistentFileName returns ").size()) +
                         ": File exists");

  // Every cuts row names files that exist; rows after the directory went
  // carry no fragment name.
  const auto rows = lines(one.files.at("set-cuts.csv").substr(3));
  const auto header = cells(rows[0]);
  const auto column = [&](const char* key) {
    return static_cast<std::size_t>(std::find(header.begin(), header.end(), key) - header.begin());
  };
  const std::size_t ofile = column("ofile"), ofragfile = column("ofragfile");
  ASSERT_LT(ofile, header.size());
  std::size_t withFragment = 0, withoutFragment = 0;
  for (std::size_t i = 1; i < rows.size(); ++i) {
    const auto row = cells(rows[i]);
    ASSERT_EQ(row.size(), header.size());
    const auto isFile = [&](const std::string& name) {
      const auto it = one.files.find(name);
      return it != one.files.end() && it->second != "<dir>" && !it->second.empty();
    };
    EXPECT_TRUE(isFile(row[ofile])) << row[ofile];
    if (row[ofragfile].empty()) {
      ++withoutFragment;
    } else {
      ++withFragment;
      EXPECT_TRUE(isFile("fragmentsNotResized/" + row[ofragfile]) || isFile("fragmentsKept/" + row[ofragfile]))
          << row[ofragfile];
    }
  }
  EXPECT_GT(withFragment, 0u);
  EXPECT_GT(withoutFragment, 0u);
  // Files were lost: the export says so and the bar stays short of full.
  EXPECT_EQ(one.progress, 0.01f);
  EXPECT_NE(std::find_if(one.log.begin(), one.log.end(),
                         [](const std::string& l) { return l.rfind("ExporterTask::saveData: export incomplete: ", 0) == 0; }),
            one.log.end());
}

// A shut-down while an export runs: the output being written is finished
// with its row, nothing further is begun, nothing half-written stays, and the
// thread ends.
TEST(ExportParallel, ShutDownStopsAfterTheOutputBeingWritten) {
  TempDir tmp;
  Document doc;
  ExportConfig& cfg = std::get<1>(doc);
  cfg.currentOutputDirectory = tmp.path();
  setPrefix(cfg, "stop");
  cfg.anglesCount = 3;
  for (int i = 0; i < 12; ++i) {
    const fs::path p = tmp.path() / "in" / fmt::format("p{:02}.png", i);
    writeImage(p, 240, 180, i);
    for (int k = 0; k < 3; ++k)
      std::get<kSelections>(std::get<0>(doc)[p]).emplace_back(glm::vec2(10 + 40 * k, 20), glm::vec2(50, 40),
                                                              Labels{"kot"});
  }
  ExporterTask task(nullptr);
  task.setThreads(8);
  LogCapture log;
  // The name of the hundredth output (in the middle of the second image's
  // last selection) marks its start: the export waits there until the
  // shut-down has asked it to stop, from this thread as from the window's.
  constexpr int kWritten = 100;
  const std::string outputName = "FH::findNonExistentFileName returns " + (tmp.path() / "stop" / "stop-").native();
  std::mutex m;
  std::condition_variable cv;
  int names = 0;
  bool reached = false, asked = false;
  log.onLine([&](std::string_view line) {
    if (line.rfind(outputName, 0) != 0 || line.substr(line.size() - 4) != ".png" || ++names != kWritten) return;
    std::unique_lock<std::mutex> lock(m);
    reached = true;
    cv.notify_all();
    cv.wait(lock, [&] { return asked; });
  });
  task.addJob(doc);
  ASSERT_TRUE(task.start());
  {
    std::unique_lock<std::mutex> lock(m);
    ASSERT_TRUE(cv.wait_for(lock, std::chrono::seconds(120), [&] { return reached; }));
  }
  task.stop();
  {
    std::lock_guard<std::mutex> lock(m);
    asked = true;
  }
  cv.notify_all();
  task.join();

  EXPECT_TRUE(log.has("ExporterTask::saveData: export ended: stopped"));
  EXPECT_EQ(*task.getProgress(), 0.01f);
  const fs::path dir = tmp.path() / "stop";
  // Only the first two images were begun.
  std::set<std::string> copies;
  for (const auto& e : fs::directory_iterator(dir / "InputImages")) copies.insert(e.path().filename());
  EXPECT_EQ(copies, (std::set<std::string>{"p00.png", "p00.txt", "p01.png", "p01.txt"}));
  // The outputs up to the one being written, each whole and named by its row.
  const auto rows = lines(readFile(dir / "stop-cuts.csv").substr(3));
  ASSERT_EQ(rows.size(), 1u + kWritten);
  const auto header = cells(rows[0]);
  const std::size_t ofile = std::find(header.begin(), header.end(), "ofile") - header.begin();
  std::set<std::string> named;
  for (std::size_t i = 1; i < rows.size(); ++i) named.insert(cells(rows[i]).at(ofile));
  std::set<std::string> written;
  for (const auto& e : fs::directory_iterator(dir)) {
    if (e.path().extension() != ".png") continue;
    written.insert(e.path().filename());
    EXPECT_FALSE(cv::imread(e.path().string(), cv::IMREAD_UNCHANGED).empty()) << e.path();
  }
  EXPECT_EQ(written, named);
  // A fragment for each rotation begun: 100 outputs of 6 are 17 rotations.
  std::size_t fragments = 0;
  for (const auto& e : fs::directory_iterator(dir / "fragmentsNotResized")) {
    ++fragments;
    EXPECT_FALSE(cv::imread(e.path().string(), cv::IMREAD_UNCHANGED).empty()) << e.path();
  }
  EXPECT_EQ(fragments, 17u);
  EXPECT_EQ(readFile(dir / "stop-legend.legend"), "") << "a stopped export is not finished";
  EXPECT_EQ(readFile(dir / "stop-points.csv"), "ifile;cifile;tlabels;elabels;blabels;imgwidth;imgheight;PX;PY\n");
}

// At a stop the run ends at once: nothing more is handed over, however far
// the work in flight has come, and the work not done is given up.
TEST(ExportParallel, AStopEndsTheRunAtOnce) {
  TempDir tmp;
  ExportConfig cfg;
  cfg.anglesCount = 2;
  ETMap map;
  for (int i = 0; i < 3; ++i) {
    const fs::path p = tmp.path() / fmt::format("p{}.png", i);
    writeImage(p, 200, 150, i);
    std::get<kSelections>(map[p]).emplace_back(glm::vec2(10, 10), glm::vec2(60, 40), Labels{"kot"});
  }
  std::vector<const ETMap::value_type*> entries;
  for (const auto& entry : map) entries.push_back(&entry);
  const LabelToId labelToId{{"kot", 0}};
  for (const bool settled : {false, true}) {
    SCOPED_TRACE(settled ? "the next steps ready" : "the next steps in work");
    std::atomic<bool> stop{false};
    ExportRun run(cfg, labelToId, entries, 4, ExportWork::jobMemory(cfg, entries, ExportWork::kBytesInFlight),
                  [](int i, double step) { return i * step; },
                  [] { return 7u; }, [&] { return stop.load(); });
    ExportWork::StepPtr step = run.next();
    ASSERT_TRUE(step);
    EXPECT_FALSE(run.stopped());
    // Let every later step be worked before the stop.
    if (settled) std::this_thread::sleep_for(std::chrono::milliseconds(500));
    stop = true;
    EXPECT_FALSE(run.next());
    EXPECT_TRUE(run.stopped());
  }
}

// The bar rises per image and shows 1.0 only once every file is there.
TEST(ExportParallel, ProgressReachesOneOnlyWithEveryFileWritten) {
  TempDir tmp;
  Document doc;
  ExportConfig& cfg = std::get<1>(doc);
  cfg.currentOutputDirectory = tmp.path();
  setPrefix(cfg, "bar");
  cfg.anglesCount = 4;
  for (int i = 0; i < 6; ++i) {
    const fs::path p = tmp.path() / "in" / ("q" + std::to_string(i) + ".png");
    writeImage(p, 300, 200, i);
    for (int k = 0; k < 4; ++k)
      std::get<kSelections>(std::get<0>(doc)[p]).emplace_back(glm::vec2(10 + 50 * k, 30), glm::vec2(45, 60),
                                                              Labels{"pies"});
  }
  ExporterTask task(nullptr);
  task.setThreads(8);
  LogCapture log;
  task.addJob(doc);
  ASSERT_TRUE(task.start());
  std::vector<float> seen;
  std::map<std::string, std::string> atOne;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
  while (std::chrono::steady_clock::now() < deadline) {
    const float p = *task.getProgress();
    if (seen.empty() || seen.back() != p) seen.push_back(p);
    if (p == 1.0f) {
      atOne = snapshot(tmp.path() / "bar");
      break;
    }
  }
  task.stop();
  task.join();
  ASSERT_FALSE(seen.empty());
  EXPECT_EQ(seen.back(), 1.0f);
  for (std::size_t i = 1; i < seen.size(); ++i) EXPECT_GT(seen[i], seen[i - 1]);
  for (float p : seen) {
    const float images = p * 7.0f;
    EXPECT_TRUE(p == 0.0f || p == 0.01f || p == 1.0f || std::fabs(images - std::round(images)) < 1e-4f) << p;
  }
  EXPECT_EQ(atOne, snapshot(tmp.path() / "bar"));
  EXPECT_EQ(lines(atOne.at("bar-cuts.csv")).size(), 1u + 6 * 4 * 4 * 6);
}

// Decoding runs only a few images ahead and the images made wait in a short
// queue: a job of many large images holds a handful of them at a time.
// Measured in a child process, whose peak memory starts fresh.
TEST(ExportParallel, MemoryStaysBoundedOverManyLargeImages) {
#ifdef __SANITIZE_THREAD__
  GTEST_SKIP() << "ThreadSanitizer's shadow of every byte written swamps the measure";
#endif
#ifdef __SANITIZE_ADDRESS__
  GTEST_SKIP() << "AddressSanitizer keeps freed images resident in its quarantine";
#endif
  TempDir tmp;
  constexpr int kImages = 48, kWidth = 3000, kHeight = 2000;
  constexpr long kDecodedKiB = kWidth * kHeight * 3 / 1024;
  const fs::path first = tmp.path() / "in" / "big0.jpg";
  writeImage(first, kWidth, kHeight, 7);
  Document doc;
  ExportConfig& cfg = std::get<1>(doc);
  cfg.currentOutputDirectory = tmp.path();
  setPrefix(cfg, "mem");
  cfg.copyInputImages = false;
  for (int i = 0; i < kImages; ++i) {
    const fs::path p = tmp.path() / "in" / ("big" + std::to_string(i) + ".jpg");
    if (i > 0) fs::copy_file(first, p);
    std::get<kSelections>(std::get<0>(doc)[p]).emplace_back(glm::vec2(100, 100), glm::vec2(60, 60),
                                                            Labels{"kot"});
  }
  constexpr int kThreads = 4;
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    Log::setSink([](LogStream, std::string_view) {});
    rusage before{}, after{};
    ::getrusage(RUSAGE_SELF, &before);
    ExporterTask task(nullptr);
    task.setThreads(kThreads);
    task.saveData(doc);
    const bool done = *task.getProgress() == 1.0f;
    ::getrusage(RUSAGE_SELF, &after);
    const long grownKiB = after.ru_maxrss - before.ru_maxrss;
    // At most threads + 1 decoded images at a time, and some room; all of
    // them at once would be 48.
    ::_exit(!done ? 2 : grownKiB < (2 * kThreads + 4) * kDecodedKiB ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_NE(WEXITSTATUS(status), 2) << "the export did not finish";
  EXPECT_EQ(WEXITSTATUS(status), 0) << "more images held than the look-ahead allows";
}

}  // namespace
