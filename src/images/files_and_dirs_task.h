#pragma once
// Reads directories on a thread of its own. Requests are queued by the
// windows and the export; each pass serves only the newest one, tags it with
// a new request id from the shared counter, lists it and publishes the
// listing twice: for the windows (under dataMutex) and the image paths for the
// preloader (under outputMutex).
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <mutex>
#include <string>
#include <tuple>
#include <vector>

#include "images/dir_types.h"
#include "images/files_and_dirs.h"
#include "model/background_task.h"

// dirReqID, currentDir, dirNamesUtf8, imageNamesUtf8, dirsCached, dataMutex,
// selectIndex (value), fileSelectPending. Read through the pointers only
// while holding the data mutex; take the select index from a call made under
// that lock.
using SharedDirData = std::tuple<std::size_t*, std::filesystem::path*, std::vector<std::string>*,
                                 std::vector<std::string>*, std::vector<std::filesystem::path>*, std::mutex*,
                                 std::size_t, bool*>;

class FilesAndDirsTask : public BackgroundTaskT {
 public:
  explicit FilesAndDirsTask(std::atomic<std::uint64_t>* dirReqIdCounter);
  ~FilesAndDirsTask() override;
  FilesAndDirsTask(const FilesAndDirsTask&) = delete;
  FilesAndDirsTask& operator=(const FilesAndDirsTask&) = delete;

  QueueAndMutex getInputQueue();
  QueueAndMutex getOutputQueue();
  SharedDirData getSharedData();

  // Each queues a request only for an existing directory (an error of the
  // query counts as "no"); true when one was queued.
  bool requestDirectory(std::filesystem::path dir);
  bool requestDirectoryAndFile(std::filesystem::path dir, std::filesystem::path file);
  // Queues and returns dir/name/ when that is a directory, else returns currentDir.
  std::filesystem::path openSubDirectory(std::filesystem::path name, std::filesystem::path currentDir);
  // Queues the parent of currentDir and returns it (also when refused).
  std::filesystem::path goToParentDirectory(std::filesystem::path currentDir);
  void refreshDirectory(std::filesystem::path dir);
  // Call with the data mutex held.
  std::vector<std::string>* getDrivesP();
  std::size_t findImageIndex(std::filesystem::path path);

  // One pass of the loop; true when a request was served.
  bool runOnePass();

  // For tests: the queued requests, a copy taken under the input mutex.
  std::deque<DirRequest> pendingRequests();

 private:
  void userTask() override;
  void pushRequest(DirRequest request);

  std::deque<DirRequest> inputQueue;
  std::mutex inputMutex;
  ImagePathList outputVecImagePaths{0, {}};
  std::mutex outputMutex;
  std::mutex dataMutex;
  std::size_t dirReqID = 0;
  std::filesystem::path currentDir;
  FilesAndDirs fd;
  // fd's select index for getSharedData, which runs without the lock.
  std::atomic<std::size_t> publishedSelectIndex{0};
  std::atomic<std::uint64_t>* dirReqIdCounter;
};
