#include "app/auto_select_task.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <exception>
#include <string_view>
#include <system_error>
#include <thread>
#include <utility>

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>

#include "images/files_and_dirs.h"
#include "model/log.h"
#include "model/merge.h"
#include "model/text.h"

namespace fs = std::filesystem;

namespace {

// One entry of a job's walk: its path (the job's directory joined with the
// names below it), where its name starts, and its type as readdir gives it
// (DT_UNKNOWN for anything but a directory, a regular file or a link).
struct ListedEntry {
  std::string path;
  std::size_t nameStart;
  unsigned char type;
};

void logWalkProblem(const char* what, const std::string& path, int error) {
  logOut() << "AutoSelectTask::processJob: " << what << " " << displayUtf8(path) << ": "
           << std::generic_category().message(error);
}

// The entries of a job's directory in the order std::filesystem's directory
// iterators give: readdir order and, when recursive, a sub-directory's
// entries right after the sub-directory itself (which is an entry too);
// links to directories are not followed. A directory that cannot be opened
// or read is skipped and the walk goes on with the rest. The walk ends early,
// after the entry in hand, when `stopped` says so.
template <typename Stopped>
std::vector<ListedEntry> listEntries(const fs::path& root, bool recursive, Stopped stopped) {
  struct Level {
    DIR* dir;
    std::string path;  // ends with "/"
  };
  struct OpenLevels {
    std::vector<Level> levels;
    ~OpenLevels() {
      for (auto& level : levels) closedir(level.dir);
    }
  } open;

  std::vector<ListedEntry> listed;
  std::string rootPath = root.native();
  DIR* rootDir = opendir(rootPath.c_str());
  if (rootPath.empty() || rootPath.back() != '/') rootPath += '/';
  if (rootDir == nullptr) {
    logWalkProblem("cannot open directory", rootPath, errno);
    return listed;
  }
  open.levels.push_back({rootDir, std::move(rootPath)});

  while (!open.levels.empty()) {
    DIR* dir = open.levels.back().dir;
    errno = 0;
    const dirent* entry = readdir(dir);
    if (entry == nullptr) {
      if (errno != 0) logWalkProblem("cannot read directory", open.levels.back().path, errno);
      closedir(dir);
      open.levels.pop_back();
      continue;
    }
    if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0) continue;
    unsigned char type = entry->d_type;
    if (type != DT_DIR && type != DT_REG && type != DT_LNK) {
      struct stat st;
      const bool known = type == DT_UNKNOWN && fstatat(dirfd(dir), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0;
      type = !known ? DT_UNKNOWN : S_ISDIR(st.st_mode) ? DT_DIR : S_ISREG(st.st_mode) ? DT_REG
                                 : S_ISLNK(st.st_mode) ? DT_LNK : DT_UNKNOWN;
    }
    const std::string& parent = open.levels.back().path;
    listed.push_back({parent + entry->d_name, parent.size(), type});
    if (stopped()) break;
    if (!recursive || type != DT_DIR) continue;

    std::string path = listed.back().path + '/';
    const int fd = openat(dirfd(dir), entry->d_name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    DIR* sub = fd < 0 ? nullptr : fdopendir(fd);
    if (sub == nullptr) {
      const int error = errno;
      if (fd >= 0) close(fd);
      logWalkProblem("cannot open directory", path, error);
      continue;
    }
    open.levels.push_back({sub, std::move(path)});
  }
  return listed;
}

// As std::filesystem::is_regular_file: links are followed.
bool isRegularFile(const ListedEntry& entry) {
  if (entry.type == DT_REG) return true;
  if (entry.type == DT_DIR) return false;
  struct stat st;
  return stat(entry.path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// Decodes the whole file for its size ((0, 0) when it decodes empty). False
// when the decoder threw: logged, nothing is cached, a later job tries again.
bool learnImageSize(const std::string& path, glm::vec2& size) {
  try {
    std::vector<unsigned char> bytes;
    WideHelper::readWideFileToByteVec(fs::path(path), bytes);
    const cv::Mat img = cv::imdecode(bytes, cv::IMREAD_COLOR);
    size = glm::vec2(static_cast<float>(img.cols), static_cast<float>(img.rows));
    return true;
  } catch (const cv::Exception& e) {
    std::string_view text = e.what();
    while (!text.empty() && text.back() == '\n') text.remove_suffix(1);
    // Text and code, each on a line, written as one so nothing comes between.
    logOut() << text << '\n' << e.code;
  } catch (const std::exception& e) {
    logOut() << "AutoSelectTask::processJob: cannot decode " << displayUtf8(path) << ": " << e.what();
  } catch (...) {
    logOut() << "AutoSelectTask::processJob: cannot decode " << displayUtf8(path);
  }
  return false;
}

// One walk entry of the work pass, waiting for its turn.
struct WorkEntry {
  enum Kind { kSkip, kKnown, kLearn };
  std::string path;
  Kind kind = kSkip;
  glm::vec2 size{0.0f};
  bool learned = false;  // kLearn: size holds what the decoder gave
  bool ready = false;    // kLearn: the learner is done with it
  std::vector<Log::HeldLine> log;  // what learning the size logged, written at the entry's turn
};

// Learns an entry's size, keeping its log lines for the entry's turn.
bool learnEntrySize(WorkEntry& entry, glm::vec2& size) {
  Log::Hold hold(entry.log);
  return learnImageSize(entry.path, size);
}

// Learns the sizes of queued entries on up to `threads` threads of its own
// (started on the first entry), or at once on the caller's thread for one
// thread. The caller uses the entries in its own order; the destructor waits
// for every learner, which finishes at most the decode in hand.
class SizeLearners {
 public:
  SizeLearners(int threads, BackgroundTask* task) : threads(std::max(threads, 1)), task(task) {}
  ~SizeLearners() {
    {
      std::lock_guard<std::mutex> lock(mutex);
      quit = true;
    }
    workReady.notify_all();
    for (auto& t : pool) t.join();
  }
  SizeLearners(const SizeLearners&) = delete;
  SizeLearners& operator=(const SizeLearners&) = delete;

  void submit(WorkEntry* entry) {
    if (threads > 1 && !started) start();
    if (pool.empty()) {
      entry->learned = learnEntrySize(*entry, entry->size);
      entry->ready = true;
      return;
    }
    {
      std::lock_guard<std::mutex> lock(mutex);
      queue.push_back(entry);
    }
    workReady.notify_one();
  }

  bool isReady(const WorkEntry* entry) {
    if (pool.empty()) return entry->ready;
    std::lock_guard<std::mutex> lock(mutex);
    return entry->ready;
  }

  void waitReady(const WorkEntry* entry) {
    if (pool.empty()) return;
    std::unique_lock<std::mutex> lock(mutex);
    entryReady.wait(lock, [&] { return entry->ready; });
  }

 private:
  void start() {
    started = true;
    try {
      for (int i = 0; i < threads; ++i) pool.emplace_back([this] { learn(); });
    } catch (const std::system_error& e) {
      // Fewer threads than asked: those that started share the work.
      logOut() << "AutoSelectTask::processJob: " << pool.size() << " of " << threads
               << " threads started: " << e.what();
    }
  }

  void learn() {
    std::unique_lock<std::mutex> lock(mutex);
    for (;;) {
      workReady.wait(lock, [&] { return quit || !queue.empty(); });
      if (quit) return;
      WorkEntry* entry = queue.front();
      queue.pop_front();
      lock.unlock();
      glm::vec2 size(0.0f);
      // After a stop request the queued decodes are not worth their time.
      const bool learned = !task->isStopRequested() && learnEntrySize(*entry, size);
      lock.lock();
      entry->size = size;
      entry->learned = learned;
      entry->ready = true;
      entryReady.notify_all();
    }
  }

  const int threads;
  BackgroundTask* task;
  bool started = false;
  std::vector<std::thread> pool;
  std::mutex mutex;
  std::condition_variable workReady;
  std::condition_variable entryReady;
  std::deque<WorkEntry*> queue;
  bool quit = false;
};

}  // namespace

AutoSelectTask::~AutoSelectTask() {
  stop();
  join();
}

void AutoSelectTask::addJob(AutoSelectJob job) {
  std::lock_guard<std::mutex> lock(inputMutex);
  inputQueue.push_back(std::move(job));
}

bool AutoSelectTask::takeResult(ETMap& destination, std::vector<std::filesystem::path>* addedKeys) {
  ETMap result;
  {
    std::lock_guard<std::mutex> lock(outputMutex);
    if (outputQueue.empty()) return false;
    result = std::move(outputQueue.front());
    outputQueue.pop_front();
  }
  if (addedKeys != nullptr)
    for (const auto& entry : result)
      if (destination.count(entry.first) == 0) addedKeys->push_back(entry.first);
  mergeAnnotatedFiles(destination, result);
  return true;
}

bool AutoSelectTask::runOnePass() {
  AutoSelectJob job;
  bool taken = false;
  bool moreQueued = false;
  {
    std::lock_guard<std::mutex> lock(inputMutex);
    if (!inputQueue.empty()) {
      job = std::move(inputQueue.front());
      inputQueue.pop_front();
      taken = true;
      moreQueued = !inputQueue.empty();
    }
  }
  if (!taken) return false;
  const auto& [dir, recursive, count, mode, threads] = job;
  std::error_code ec;
  if (fs::is_directory(dir, ec)) {
    ETMap result = processJob(dir, recursive, count, mode.get(), threads);
    std::lock_guard<std::mutex> lock(outputMutex);
    outputQueue.push_back(std::move(result));
  }
  return moreQueued;
}

void AutoSelectTask::userTask() {
  while (!isStopRequested()) {
    bool more = false;
    try {
      more = runOnePass();
    } catch (const std::exception& e) {
      logOut() << "AutoSelectTask::userTask: exception: " << e.what();
    }
    if (!more) sleepUnlessStopped(std::chrono::milliseconds(50));
  }
}

std::vector<Selection> AutoSelectTask::generateSelections(glm::vec2 imageSize, int count, const fs::path& file,
                                                          AutoSelectMode* mode) {
  std::vector<Selection> selections;
  if (mode == nullptr) return selections;
  selections.reserve(static_cast<std::size_t>(std::max(count, 0)));
  for (int i = 0; i < count; ++i) {
    auto [position, size] = mode->getRect(imageSize, file);
    selections.emplace_back(position, size, Labels());
  }
  return selections;
}

ETMap AutoSelectTask::processJob(const fs::path& dir, bool recursive, int count, AutoSelectMode* mode,
                                 int threads) {
  try {
    return processJobUnguarded(dir, recursive, count, mode, threads);
  } catch (const std::exception& e) {
    logOut() << "AutoSelectTask::processJob: job ended: " << e.what();
  }
  return ETMap();
}

ETMap AutoSelectTask::processJobUnguarded(const fs::path& dir, bool recursive, int count, AutoSelectMode* mode,
                                          int threads) {
  ETMap etmap;

  // The walk is read once and counted before the work, so the progress is
  // a true fraction and the folder is read from the disk only once.
  std::vector<ListedEntry> listed = listEntries(dir, recursive, [this] { return isStopRequested(); });
  const std::uint64_t total = listed.size();
  etmap.reserve(listed.size());

  // Entries wait in walk order while their sizes are learned, so the mode
  // draws in walk order whatever order the decodes end in.
  std::uint64_t done = 0;
  const auto finish = [&](WorkEntry& entry) {
    Log::replay(entry.log);
    try {
      glm::vec2 size = entry.size;
      bool known = entry.kind == WorkEntry::kKnown;
      if (entry.kind == WorkEntry::kLearn && entry.learned) {
        imageSizeCache[entry.path] = size;
        known = true;
      }
      if (known && size.x > 0.0f && size.y > 0.0f) {
        fs::path path(std::move(entry.path));
        std::vector<Selection> selections = generateSelections(size, count, path, mode);
        etmap.emplace(std::move(path), ImageAnnotations{std::move(selections), {}, {}, {}, {}, {}});
      }
    } catch (const std::exception& e) {
      logOut() << "AutoSelectTask::processJob: entry skipped: " << e.what();
    }
    ++done;
    progress = static_cast<float>(static_cast<double>(done) / static_cast<double>(total));
    return !isStopRequested();
  };

  std::deque<std::unique_ptr<WorkEntry>> waiting;
  SizeLearners learners(threads, this);  // after `waiting`: gone first, so no learner outlives an entry
  const std::size_t maxWaiting = static_cast<std::size_t>(std::max(threads, 1)) * 8;
  // Finishes waiting entries from the oldest: those whose size is there, and
  // when `all` is set (or too many wait) also the next one still being
  // learned. False once a stop was requested.
  const auto finishWaiting = [&](bool all) {
    while (!waiting.empty()) {
      WorkEntry* front = waiting.front().get();
      if (front->kind == WorkEntry::kLearn && !learners.isReady(front)) {
        if (!all && waiting.size() <= maxWaiting) return true;
        learners.waitReady(front);
      }
      const bool goOn = finish(*front);
      waiting.pop_front();
      if (!goOn) return false;
    }
    return true;
  };

  for (ListedEntry& listedEntry : listed) {
    WorkEntry entry;
    try {
      const auto cached = imageSizeCache.find(listedEntry.path);
      if (cached != imageSizeCache.end()) {
        entry.kind = WorkEntry::kKnown;
        entry.size = cached->second;
      } else if (isRegularFile(listedEntry) &&
                 FilesAndDirs::hasImageExtension(std::string_view(listedEntry.path).substr(listedEntry.nameStart))) {
        entry.kind = WorkEntry::kLearn;
      }
      entry.path = std::move(listedEntry.path);
    } catch (const std::exception& e) {
      logOut() << "AutoSelectTask::processJob: entry skipped: " << e.what();
      entry.kind = WorkEntry::kSkip;
    }
    if (waiting.empty() && entry.kind != WorkEntry::kLearn) {
      if (!finish(entry)) return etmap;
      continue;
    }
    auto queued = std::make_unique<WorkEntry>(std::move(entry));
    if (queued->kind == WorkEntry::kLearn) learners.submit(queued.get());
    waiting.push_back(std::move(queued));
    if (!finishWaiting(false)) return etmap;
  }
  finishWaiting(true);
  return etmap;
}
