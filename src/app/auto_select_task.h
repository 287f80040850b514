#pragma once
// Automatic selection on a thread of its own: each job walks a directory
// (recursively when asked), learns every image's size and places the job's
// count of rectangles on it with the job's mode. A result is an annotation
// map holding only those rectangles; the GUI takes one per frame and merges
// it into the user's marks.
#include <atomic>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <tuple>
#include <unordered_map>
#include <vector>

#include <glm/vec2.hpp>

#include "app/auto_select_mode.h"
#include "model/annotations.h"
#include "model/background_task.h"

// The directory to walk, whether its sub-directories count too, rectangles
// per image, the job's own copy of the mode (made when the job was queued)
// and how many images may be decoded at once.
using AutoSelectJob = std::tuple<std::filesystem::path, bool, std::uint8_t, std::shared_ptr<AutoSelectMode>, int>;

class AutoSelectTask : public BackgroundTaskT {
 public:
  AutoSelectTask() = default;
  ~AutoSelectTask() override;
  AutoSelectTask(const AutoSelectTask&) = delete;
  AutoSelectTask& operator=(const AutoSelectTask&) = delete;

  void addJob(AutoSelectJob job);
  // Merges the oldest finished result, if any, into destination; true when
  // one was merged. addedKeys, when given, receives the images it added.
  bool takeResult(ETMap& destination, std::vector<std::filesystem::path>* addedKeys = nullptr);
  // Share of the running (or last) job's entries done; not reset by a new job.
  std::atomic<float>* getProgress() { return &progress; }

  // One turn of the loop: runs the oldest queued job, if any. True when more
  // jobs wait (the loop then goes on at once).
  bool runOnePass();

  // One job: the folder is read once and counted, then each entry is worked
  // on in walk order, the progress stored after each. Sizes are learned on
  // up to `threads` threads; the rectangles are drawn in walk order all the
  // same. A stop ends the job after the entry in hand. Never throws.
  ETMap processJob(const std::filesystem::path& dir, bool recursive, int count, AutoSelectMode* mode,
                   int threads = 1);
  static std::vector<Selection> generateSelections(glm::vec2 imageSize, int count,
                                                   const std::filesystem::path& file, AutoSelectMode* mode);

 private:
  void userTask() override;
  ETMap processJobUnguarded(const std::filesystem::path& dir, bool recursive, int count, AutoSelectMode* mode,
                            int threads);

  std::mutex inputMutex;
  std::deque<AutoSelectJob> inputQueue;
  std::mutex outputMutex;
  std::deque<ETMap> outputQueue;
  std::atomic<float> progress{0.0f};
  // Width and height of every image decoded so far, by the path's bytes;
  // (0, 0) for one that decoded empty. Worker thread only.
  std::unordered_map<std::string, glm::vec2> imageSizeCache;
};
