// The automatic selection worker: walks, progress, the size cache, parallel
// size learning in walk order, stops, unreadable folders and its queues.
#include <linux/capability.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <dirent.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <map>
#include <set>
#include <thread>

#include <gtest/gtest.h>

#include "app/auto_select_task.h"
#include "auto_select_test_util.h"
#include "images_test_util.h"
#include "model/merge.h"
#include "support/log_capture.h"
#include "support/temp_dir.h"

namespace fs = std::filesystem;

namespace {

// Returns a fixed rectangle and records each call: the file, its size and
// the progress stored when the image's turn came. Optionally holds the
// worker in its n-th call until released, so the owner can stop the task
// while an entry is in hand.
class RecordingMode : public AutoSelectMode {
 public:
  struct Call {
    fs::path file;
    glm::vec2 size;
    float progress;
  };
  explicit RecordingMode(AutoSelectTask* task) : task(task) {}
  std::tuple<glm::vec2, glm::vec2> getRect(glm::vec2 size, const fs::path& file) override {
    calls.push_back({file, size, task->getProgress()->load()});
    if (holdAt != 0 && calls.size() == holdAt) {
      held = true;
      while (!released) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return {glm::vec2(1, 2), glm::vec2(3, 4)};
  }
  std::unique_ptr<AutoSelectMode> copyForJob() override { return std::make_unique<Forward>(this); }

  std::vector<Call> calls;
  std::size_t holdAt = 0;
  std::atomic<bool> held{false};
  std::atomic<bool> released{false};

 private:
  class Forward : public AutoSelectMode {
   public:
    explicit Forward(RecordingMode* target) : target(target) {}
    std::tuple<glm::vec2, glm::vec2> getRect(glm::vec2 size, const fs::path& file) override {
      return target->getRect(size, file);
    }
    std::unique_ptr<AutoSelectMode> copyForJob() override { return std::make_unique<Forward>(target); }
    RecordingMode* target;
  };
  AutoSelectTask* task;
};

// The colour of every test image here.
const cv::Scalar kImageColour(40, 90, 160);

std::set<fs::path> keysOf(const ETMap& map) {
  std::set<fs::path> keys;
  for (const auto& [k, v] : map) keys.insert(k);
  return keys;
}

// Walks a directory with one learner thread and with several.
const int kThreadCounts[] = {1, 4};

TEST(AutoSelectTask, ThreeImagesAndATextFile) {
  TempDir tmp;
  solidImage(tmp.path() / "a.png", 30, 20, kImageColour);
  solidImage(tmp.path() / "b.jpg", 40, 10, kImageColour);
  solidImage(tmp.path() / "c.bmp", 5, 50, kImageColour);
  writeFile(tmp.path() / "notes.txt", "not an image");
  const std::map<std::string, glm::vec2> sizes = {{"a.png", {30, 20}}, {"b.jpg", {40, 10}}, {"c.bmp", {5, 50}}};
  const auto order = walkOrder(tmp.path(), false);

  for (int threads : kThreadCounts) {
    SCOPED_TRACE(threads);
    AutoSelectTask task;
    RecordingMode mode(&task);
    const ETMap result = task.processJob(tmp.path(), false, 2, &mode, threads);

    ASSERT_EQ(result.size(), 3u);
    for (const auto& [path, annotations] : result) {
      EXPECT_EQ(path.parent_path(), tmp.path());
      const Selection expected{{1, 2}, {3, 4}, {}};
      EXPECT_EQ(std::get<kSelections>(annotations), std::vector<Selection>(2, expected));
      EXPECT_TRUE(std::get<kRatios>(annotations).empty() && std::get<kVectors>(annotations).empty() &&
                  std::get<kPoints>(annotations).empty() && std::get<kPolygons>(annotations).empty() &&
                  std::get<kCopiedFileName>(annotations).empty());
    }
    // Progress after every entry, the text file included: an image's turn
    // comes when the entries before it in the walk are done.
    ASSERT_EQ(mode.calls.size(), 6u);
    std::vector<fs::path> drawnFor;
    for (std::size_t i = 0; i < mode.calls.size(); i += 2) {
      const auto& call = mode.calls[i];
      drawnFor.push_back(call.file);
      const auto at = std::find(order.begin(), order.end(), call.file) - order.begin();
      EXPECT_EQ(call.progress, static_cast<float>(at) / 4.0f) << call.file;
      EXPECT_EQ(call.size, sizes.at(call.file.filename().string()));
    }
    std::vector<fs::path> images;
    for (const auto& p : order)
      if (p.extension() != ".txt") images.push_back(p);
    EXPECT_EQ(drawnFor, images);  // walk order
    EXPECT_EQ(task.getProgress()->load(), 1.0f);
  }
}

struct WalkCase {
  const char* name;
  std::vector<std::string> images;  // 16 x 12 each
  std::vector<std::string> others;  // written as text
  bool recursive;
  int count;
  std::set<std::string> expected;  // relative keys
};

TEST(AutoSelectTask, WalkCases) {
  const WalkCase cases[] = {
      {"not recursive", {"a.png", "sub/b.png", "sub/deeper/c.png"}, {}, false, 1, {"a.png"}},
      {"recursive", {"a.png", "sub/b.png", "sub/deeper/c.png"}, {}, true, 1,
       {"a.png", "sub/b.png", "sub/deeper/c.png"}},
      {"count 0", {"a.png", "b.png"}, {}, false, 0, {"a.png", "b.png"}},
      {"upper-case extensions", {"a.PNG", "b.png", "c.JPG", "d.Jpeg"}, {"e.txt", "f.PNG.txt"}, false, 1,
       {"a.PNG", "b.png", "c.JPG", "d.Jpeg"}},
      {"undecodable", {"good.png"}, {"garbage.png", "empty.bmp"}, false, 1, {"good.png"}},
      {"directory named like an image", {"a.png", "dir.png/b.png"}, {}, false, 1, {"a.png"}},
      {"empty directory", {}, {}, true, 1, {}},
  };
  for (const auto& c : cases) {
    TempDir tmp;
    for (const auto& name : c.images) solidImage(tmp.path() / name, 16, 12, kImageColour);
    for (const auto& name : c.others) writeFile(tmp.path() / name, name.find("empty") == 0 ? "" : "garbage");
    const auto order = walkOrder(tmp.path(), c.recursive);
    for (int threads : kThreadCounts) {
      SCOPED_TRACE(std::string(c.name) + ", threads " + std::to_string(threads));
      LogCapture log;
      AutoSelectTask task;
      task.getProgress()->store(0.5f);
      RecordingMode mode(&task);
      const ETMap result = task.processJob(tmp.path(), c.recursive, c.count, &mode, threads);
      std::set<std::string> keys;
      for (const auto& [path, annotations] : result) {
        keys.insert(path.lexically_relative(tmp.path()).string());
        EXPECT_EQ(std::get<kSelections>(annotations).size(), static_cast<std::size_t>(c.count));
      }
      EXPECT_EQ(keys, c.expected);
      // Every entry counts, sub-directories included. The value of the last
      // job stays until the first entry is done, and an empty walk keeps it.
      for (const auto& call : mode.calls) {
        const auto at = std::find(order.begin(), order.end(), call.file) - order.begin();
        EXPECT_EQ(call.progress, at == 0 ? 0.5f : static_cast<float>(at) / static_cast<float>(order.size()));
      }
      EXPECT_EQ(task.getProgress()->load(), order.empty() ? 0.5f : 1.0f);
    }
  }
}

TEST(AutoSelectTask, LinksToDirectoriesAreNotFollowed) {
  TempDir tmp;
  solidImage(tmp.path() / "real" / "b.png", 16, 12, kImageColour);
  fs::create_directory_symlink(tmp.path() / "real", tmp.path() / "link");
  fs::create_symlink(tmp.path() / "real" / "b.png", tmp.path() / "file-link.png");
  const auto order = walkOrder(tmp.path(), true);
  ASSERT_EQ(order.size(), 4u);  // real, real/b.png, link, file-link.png
  for (int threads : kThreadCounts) {
    AutoSelectTask task;
    RecordingMode mode(&task);
    const ETMap result = task.processJob(tmp.path(), true, 1, &mode, threads);
    // A link to a file is a regular file; a link to a folder is not entered.
    EXPECT_EQ(keysOf(result), (std::set<fs::path>{tmp.path() / "real" / "b.png", tmp.path() / "file-link.png"}));
    for (const auto& call : mode.calls) {
      const auto at = std::find(order.begin(), order.end(), call.file) - order.begin();
      EXPECT_EQ(call.progress, static_cast<float>(at) / 4.0f);
    }
  }
}

TEST(AutoSelectTask, ADecoderErrorIsLoggedAndTriedAgainByTheNextJob) {
  TempDir tmp;
  writeFile(tmp.path() / "empty.png", "");  // the decoder throws on no bytes
  solidImage(tmp.path() / "ok.png", 8, 8, kImageColour);
  LogCapture log;
  AutoSelectTask task;
  AutoSelectModeUniformRandomAbsolute mode;
  mode.setMinMaxWH({1, 1}, {4, 4});
  for (int job = 1; job <= 2; ++job) {
    const ETMap result = task.processJob(tmp.path(), false, 1, &mode, 2);
    EXPECT_EQ(keysOf(result), std::set<fs::path>{tmp.path() / "ok.png"});
    // The text, then the code on a line of its own, written together.
    const auto lines = log.lines();
    ASSERT_EQ(lines.size(), static_cast<std::size_t>(job));
    const std::string& last = lines.back();
    EXPECT_EQ(last.rfind("OpenCV(", 0), 0u) << last;
    EXPECT_NE(last.find("!buf.empty()"), std::string::npos) << last;
    EXPECT_EQ(last.substr(last.find('\n')), "\n-215") << last;
  }
}

// Writes one line per rectangle, naming the file.
class NamingMode : public AutoSelectMode {
 public:
  std::tuple<glm::vec2, glm::vec2> getRect(glm::vec2, const fs::path& file) override {
    logOut() << "rectangle for " << file.filename().native();
    return {glm::vec2(0, 0), glm::vec2(1, 1)};
  }
  std::unique_ptr<AutoSelectMode> copyForJob() override { return std::make_unique<NamingMode>(); }
};

// The sizes are learned ahead on several threads, but every line of an entry
// comes at the entry's turn in the walk: a decoder error of an entry walked
// late follows the lines of all entries before it, however soon it happened.
TEST(AutoSelectTask, LogLinesKeepTheWalkOrderOnAnyNumberOfThreads) {
  TempDir tmp;
  const std::vector<std::string> names = {"p.png", "q.png", "r.png", "s.png", "t.png", "u.png"};
  for (const auto& n : names) writeFile(tmp.path() / n, "");
  const auto order = walkOrder(tmp.path(), false);
  // The first image of the walk is large and slow to decode; the last
  // entries make the decoder throw at once.
  cv::Mat big(2000, 2000, CV_8UC3);
  cv::randu(big, cv::Scalar::all(0), cv::Scalar::all(255));
  writeImage(order[0], big);
  for (std::size_t i = 1; i + 2 < order.size(); ++i) solidImage(order[i], 8, 8, kImageColour);

  std::vector<std::string> expected;
  for (std::size_t i = 0; i < order.size(); ++i)
    expected.push_back(i + 2 < order.size() ? "rectangle for " + order[i].filename().native() : "decoder error");
  for (int threads : {1, 4}) {
    SCOPED_TRACE(threads);
    AutoSelectTask task;
    NamingMode mode;
    LogCapture log;
    task.processJob(tmp.path(), false, 1, &mode, threads);
    std::vector<std::string> lines = log.lines();
    for (auto& l : lines)
      if (l.rfind("OpenCV(", 0) == 0) l = "decoder error";
    EXPECT_EQ(lines, expected);
  }
}

TEST(AutoSelectTask, TheSameFolderTwiceDecodesNothingAndMergesTheUnion) {
  TempDir tmp;
  solidImage(tmp.path() / "a.png", 2000, 1500, kImageColour);
  solidImage(tmp.path() / "b.png", 900, 700, kImageColour);
  solidImage(tmp.path() / "c.png", 1200, 400, kImageColour);
  AutoSelectTask task;
  AutoSelectModeUniformRandomAbsolute mode;
  mode.seed(9);
  mode.setMinMaxWH({384, 384}, {1024, 1024});
  task.addJob({tmp.path(), false, 2, mode.copyForJob(), 2});
  EXPECT_FALSE(task.runOnePass());
  // Were anything decoded again, these would be skipped now.
  for (const char* name : {"a.png", "b.png", "c.png"}) writeFile(tmp.path() / name, "no longer an image");
  task.addJob({tmp.path(), false, 2, mode.copyForJob(), 2});
  EXPECT_FALSE(task.runOnePass());

  ETMap merged;
  ASSERT_TRUE(task.takeResult(merged));
  const ETMap first = merged;
  ASSERT_TRUE(task.takeResult(merged));
  EXPECT_FALSE(task.takeResult(merged));
  ASSERT_EQ(merged.size(), 3u);
  for (const auto& [path, annotations] : merged) {
    const auto& selections = std::get<kSelections>(annotations);
    ASSERT_EQ(selections.size(), 4u) << path;  // two of each job
    EXPECT_EQ(std::vector<Selection>(selections.begin(), selections.begin() + 2),
              std::get<kSelections>(first.at(path)));
  }
  // The cached sizes still bound the rectangles.
  for (const auto& [pos, size, labels] : std::get<kSelections>(merged.at(tmp.path() / "c.png"))) {
    EXPECT_LE(pos.x + size.x, 1200.0f);
    EXPECT_LE(pos.y + size.y, 400.0f);
  }
}

TEST(AutoSelectTask, ASeededJobGivesTheSameRectanglesOnAnyNumberOfThreads) {
  TempDir tmp;
  for (int i = 0; i < 24; ++i)
    solidImage(tmp.path() / (i % 3 == 0 ? "sub" : "") / ("img" + std::to_string(i) + ".png"), 50 + 37 * i,
               40 + 23 * (i % 7), kImageColour);
  writeFile(tmp.path() / "sub" / "bad.png", "garbage");
  AutoSelectModeUniformRandomAbsolute seededRef;
  seededRef.seed(10);
  seededRef.setMinMaxWH({20, 20}, {300, 300});
  const ETMap expected = expectedAutoSelect(tmp.path(), true, 3, seededRef);
  ASSERT_EQ(expected.size(), 24u);
  for (int threads : {1, 2, 6, 32}) {
    SCOPED_TRACE(threads);
    AutoSelectTask task;
    AutoSelectModeUniformRandomAbsolute mode;
    mode.seed(10);
    mode.setMinMaxWH({20, 20}, {300, 300});
    auto job = mode.copyForJob();
    EXPECT_EQ(task.processJob(tmp.path(), true, 3, job.get(), threads), expected);
  }
}

TEST(AutoSelectTask, JobsOnAFileOrAMissingFolderYieldNothing) {
  TempDir tmp;
  writeFile(tmp.path() / "file.png", "x");
  AutoSelectTask task;
  AutoSelectModeUniformRandomAbsolute mode;
  task.addJob({tmp.path() / "file.png", false, 1, mode.copyForJob(), 1});
  task.addJob({tmp.path() / "missing", false, 1, mode.copyForJob(), 1});
  task.addJob({fs::path(), false, 1, mode.copyForJob(), 1});
  EXPECT_TRUE(task.runOnePass());
  EXPECT_TRUE(task.runOnePass());
  EXPECT_FALSE(task.runOnePass());
  ETMap map;
  EXPECT_FALSE(task.takeResult(map));
}

TEST(AutoSelectTask, AStopEndsTheJobAfterTheEntryInHandAndTheResultIsStillQueued) {
  TempDir tmp;
  for (int i = 0; i < 12; ++i) solidImage(tmp.path() / ("i" + std::to_string(i) + ".png"), 64, 48, kImageColour);
  for (int threads : kThreadCounts) {
    SCOPED_TRACE(threads);
    AutoSelectTask task;
    RecordingMode mode(&task);
    mode.holdAt = 3;
    task.addJob({tmp.path(), false, 1, mode.copyForJob(), threads});
    task.start();
    while (!mode.held) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    task.stop();  // while the third image is in hand
    mode.released = true;
    task.join();
    ETMap map;
    ASSERT_TRUE(task.takeResult(map));
    EXPECT_EQ(map.size(), 3u);
    EXPECT_EQ(mode.calls.size(), 3u);
    EXPECT_EQ(task.getProgress()->load(), 3.0f / 12.0f);
  }
}

TEST(AutoSelectTask, ParametersSetWhileAJobRunsDoNotReachIt) {
  TempDir tmp;
  for (int i = 0; i < 40; ++i) solidImage(tmp.path() / ("i" + std::to_string(i) + ".png"), 400 + i, 300, kImageColour);
  AutoSelectModeUniformRandomAbsolute ref;
  ref.seed(11);
  ref.setMinMaxWH({30, 30}, {90, 90});
  const ETMap expected = expectedAutoSelect(tmp.path(), false, 5, ref);

  AutoSelectTask task;
  task.start();
  AutoSelectModeUniformRandomAbsolute mode;
  mode.seed(11);
  mode.setMinMaxWH({30, 30}, {90, 90});
  task.addJob({tmp.path(), false, 5, mode.copyForJob(), 4});
  // The window sets the mode for the next job while this one runs.
  ETMap result;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  for (int i = 0; !task.takeResult(result); ++i) {
    ASSERT_LT(std::chrono::steady_clock::now(), deadline);
    mode.setMinMaxWH(glm::vec2(1 + i % 7), glm::vec2(2 + i % 5));
    std::this_thread::yield();
  }
  EXPECT_EQ(result, expected);
}

// Leaves the effective set of the calling thread without the capabilities
// that let root read any folder (threads it starts inherit that).
bool dropReadOverride() {
  __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
  __user_cap_data_struct data[2] = {};
  if (syscall(SYS_capget, &header, data) != 0) return false;
  for (int cap : {CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH}) data[cap / 32].effective &= ~(1u << (cap % 32));
  return syscall(SYS_capset, &header, data) == 0;
}

TEST(AutoSelectTask, AFolderThatCannotBeReadIsSkippedAndTheWalkGoesOn) {
  TempDir tmp;
  solidImage(tmp.path() / "a.png", 16, 16, kImageColour);
  solidImage(tmp.path() / "locked" / "b.png", 16, 16, kImageColour);
  solidImage(tmp.path() / "open" / "c.png", 16, 16, kImageColour);
  solidImage(tmp.path() / "z.png", 16, 16, kImageColour);
  chmod((tmp.path() / "locked").c_str(), 0);
  for (int threads : kThreadCounts) {
    SCOPED_TRACE(threads);
    LogCapture log;
    AutoSelectTask task;
    AutoSelectModeUniformRandomAbsolute mode;
    mode.setMinMaxWH({1, 1}, {8, 8});
    ETMap result;
    bool locked = false;
    std::thread([&] {
      if (!dropReadOverride()) return;
      DIR* d = opendir((tmp.path() / "locked").c_str());
      locked = d == nullptr;
      if (d != nullptr) closedir(d);
      if (locked) result = task.processJob(tmp.path(), true, 1, &mode, threads);
    }).join();
    if (!locked) GTEST_SKIP() << "this process can read any folder";
    EXPECT_EQ(keysOf(result), (std::set<fs::path>{tmp.path() / "a.png", tmp.path() / "open" / "c.png",
                                                  tmp.path() / "z.png"}));
    EXPECT_TRUE(log.has("AutoSelectTask::processJob: cannot open directory " + (tmp.path() / "locked/").string() +
                        ": Permission denied"))
        << ::testing::PrintToString(log.lines());
    EXPECT_EQ(task.getProgress()->load(), 1.0f);
  }
  chmod((tmp.path() / "locked").c_str(), 0755);
}

}  // namespace
