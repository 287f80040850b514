/*
 * Runs the directory thread and the calls windows use to feed it. Requests are checked for an
 * existing directory and queued under inputMutex. Each pass takes only the newest request and
 * lists it into a fresh FilesAndDirs. The listing is then swapped into fd under dataMutex, and the
 * image paths are swapped into outputVecImagePaths under outputMutex. The pointers handed out by
 * getSharedData point into fd, so they stay valid across passes and show whichever listing was
 * swapped in last.
 */
#include "images/files_and_dirs_task.h"

#include <chrono>
#include <exception>
#include <system_error>
#include <thread>
#include <utility>

#include "model/log.h"
#include "model/text.h"

namespace {

bool isExistingDirectory(const std::filesystem::path& dir) {
  std::error_code ec;
  const bool isDir = std::filesystem::is_directory(dir, ec);
  // A failed query, such as a permission error, yields false even if the path is a directory.
  return !ec && isDir;
}

// A folder name of the listing: one plain component, nothing that could lead
// elsewhere than into a child of the current directory.
bool isPlainComponent(const std::filesystem::path& name) {
  const std::string& text = name.native();
  // For example "a/b", ".." and "" are refused, so a name can only step one level down.
  return !text.empty() && text != "." && text != ".." && text.find('/') == std::string::npos;
}

}  // namespace

FilesAndDirsTask::FilesAndDirsTask(std::atomic<std::uint64_t>* counter) : dirReqIdCounter(counter) {}

FilesAndDirsTask::~FilesAndDirsTask() {
  // stop comes first so the loop in userTask sees the request and returns; otherwise join would
  // wait forever.
  stop();
  join();
}

QueueAndMutex FilesAndDirsTask::getInputQueue() { return {&inputQueue, &inputMutex}; }

QueueAndMutex FilesAndDirsTask::getOutputQueue() { return {&outputVecImagePaths, &outputMutex}; }

SharedDirData FilesAndDirsTask::getSharedData() {
  // The select index is copied as a value from the atomic, while all other entries are pointers
  // that must be read under dataMutex.
  return {&dirReqID,
          &currentDir,
          fd.getDirNamesP(),
          fd.getImageNamesP(),
          fd.getDirsCachedP(),
          &dataMutex,
          publishedSelectIndex.load(),
          fd.getFileSelectPendingP()};
}

void FilesAndDirsTask::pushRequest(DirRequest request) {
  std::lock_guard<std::mutex> lock(inputMutex);
  inputQueue.push_back(std::move(request));
}

bool FilesAndDirsTask::requestDirectory(std::filesystem::path dir) {
  if (!isExistingDirectory(dir)) return false;
  pushRequest({std::move(dir), {}});
  return true;
}

bool FilesAndDirsTask::requestDirectoryAndFile(std::filesystem::path dir, std::filesystem::path file) {
  if (!isExistingDirectory(dir)) return false;
  pushRequest({std::move(dir), std::move(file)});
  return true;
}

std::filesystem::path FilesAndDirsTask::openSubDirectory(std::filesystem::path name,
                                                         std::filesystem::path current) {
  // On refusal the caller keeps the directory it passed in, so its view does not move.
  if (!isPlainComponent(name)) return current;
  std::filesystem::path sub = FilesAndDirs::subDirectoryPath(current, name);
  if (!requestDirectory(sub)) return current;
  return sub;
}

std::filesystem::path FilesAndDirsTask::goToParentDirectory(std::filesystem::path current) {
  std::filesystem::path parent = FilesAndDirs::parentDirectoryPath(current);
  // parent is empty only when current is empty; in that case nothing is queued and current is
  // returned unchanged.
  if (!parent.empty()) requestDirectory(parent);
  return parent.empty() ? current : parent;
}

void FilesAndDirsTask::refreshDirectory(std::filesystem::path dir) {
  requestDirectory(std::move(dir));
  // Drives are re-listed on the calling thread without a lock, which is why the header asks for
  // the data mutex.
  fd.refreshDrives();
}

std::vector<std::string>* FilesAndDirsTask::getDrivesP() { return fd.getDrivesP(); }

std::size_t FilesAndDirsTask::findImageIndex(std::filesystem::path path) { return fd.findImageIndex(std::move(path)); }

std::deque<DirRequest> FilesAndDirsTask::pendingRequests() {
  std::lock_guard<std::mutex> lock(inputMutex);
  return inputQueue;
}

void FilesAndDirsTask::userTask() {
  while (!isStopRequested()) {
    try {
      runOnePass();
    } catch (const std::exception& e) {
      logOut() << "FilesAndDirsTask: exception: " << e.what();
    } catch (...) {
      logOut() << "FilesAndDirsTask: unknown exception";
    }
    // Sleeps after every pass, including one that served a request, so a burst of requests is
    // served at most once per 10 ms.
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

bool FilesAndDirsTask::runOnePass() {
  DirRequest request;
  std::size_t id = 0;
  {
    std::lock_guard<std::mutex> lock(inputMutex);
    if (inputQueue.empty()) return false;
    // Only the newest request is kept and older ones are dropped. For example, if the queue holds
    // A, B, C and the counter is at 5, C is served as id 6 and A and B are discarded. The id is
    // taken under the same lock so queue order and id order agree.
    request = std::move(inputQueue.back());
    id = static_cast<std::size_t>(++*dirReqIdCounter);
    inputQueue.clear();
  }
  const auto& [dir, fileToShow] = request;
  logOut() << "FilesAndDirsTask: picked from queue (incomingDirReqID=" << id
           << " incomingDirectoryPath=" << pathToUtf8(dir) << ")";
  logOut() << "FilesAndDirsTask: processing picked data";

  // Every served request ends with a publication under its id, even when the
  // listing failed half-way: the preloader and the cache wait for it.
  FilesAndDirs listed;
  std::vector<std::filesystem::path> paths;
  try {
    if (fileToShow.empty()) {
      listed.setDirectory(dir);
    } else {
      listed.setDirectoryAndSelect(dir, fileToShow);
    }
    // A copy: listed is swapped into fd below, and the preloader needs its own vector.
    paths = *listed.getImagesCachedP();
  } catch (const std::exception& e) {
    logOut() << "FilesAndDirsTask: listing failed: " << e.what();
    // After a failure, an empty listing is published under the new id so that waiters still
    // receive an answer.
    listed = FilesAndDirs();
    paths.clear();
  } catch (...) {
    logOut() << "FilesAndDirsTask: listing failed";
    listed = FilesAndDirs();
    paths.clear();
  }

  {
    // A swap: the previous listing is freed after the lock is released, so a
    // window waiting for dataMutex does not wait for that too.
    std::lock_guard<std::mutex> lock(dataMutex);
    // After the swap, the pointers from getSharedData see the new listing. listed now holds the
    // old one and is freed at the end of the function.
    std::swap(fd, listed);
    dirReqID = id;
    currentDir = dir;
    // Stored in the atomic so getSharedData can read it without taking dataMutex.
    publishedSelectIndex = fd.getSelectIndex();
  }
  logOut() << "FilesAndDirsTask: created utf8 vectors ";

  const std::size_t count = paths.size();
  ImagePathList published{id, std::move(paths)};
  {
    std::lock_guard<std::mutex> lock(outputMutex);
    // After the swap, published holds the previous list, which is destroyed after the lock is
    // released.
    std::swap(outputVecImagePaths, published);
  }
  logOut() << "FilesAndDirsTask: created Image Paths vector (incomingDirReqID=" << id
           << " outputVecImagePaths=" << static_cast<const void*>(&outputVecImagePaths)
           << " *fd.getImagesCachedP().size()=" << count << ")";
  return true;
}
