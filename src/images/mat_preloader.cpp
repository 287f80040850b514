/*
 * Runs the preloading thread. It turns image orders from idQueue into decoded results in
 * inputMatsQueue. An order moves only once the directory task's published list carries the newest
 * request id. Matching orders go to middleQueue and are then started as asynchronous loads, up to
 * a limit set by the thread setting. Each load writes its own answer. A Reset order cancels
 * everything older in every queue. Banned files are answered from banMap without loading. aomTasks
 * owns the futures and is reaped each pass.
 */
#include "images/mat_preloader.h"

#include <chrono>
#include <memory>
#include <system_error>
#include <thread>

#include <fmt/format.h>

#include "model/log.h"
#include "model/settings.h"
#include "model/text.h"

MatPreloader::MatPreloader(std::atomic<std::uint64_t>* counter, ProgramSettings* programSettings)
    : dirReqIdCounter(counter), settings(programSettings) {}

MatPreloader::~MatPreloader() {
  stop();
  join();
  // Loads test this flag before every full tile; set it also when the thread
  // never ran, so they end as soon as they can.
  stopRequested = true;
  // get blocks until each running load has ended, so no load thread still uses this object after
  // the destructor.
  for (std::future<bool>* f : aomTasks) {
    try {
      f->get();
    } catch (...) {
    }
    delete f;
  }
  aomTasks.clear();
  std::lock_guard<std::mutex> lock(inputMatsMutex);
  // Answers that no consumer took are freed here, since the queue holds raw pointers.
  for (MatQueueItem& item : inputMatsQueue) freeMatQueueItem(item);
  inputMatsQueue.clear();
}

QueueAndMutex MatPreloader::getIdQueue() { return {&idQueue, &idQueueMutex}; }

QueueAndMutex MatPreloader::getOutputQueue() { return {&inputMatsQueue, &inputMatsMutex}; }

void MatPreloader::setImageListSource(ImagePathList* list, std::mutex* listMutex) {
  imageList = list;
  imageListMutex = listMutex;
}

void MatPreloader::setImageListSource(QueueAndMutex source) {
  // The void pointer must address an ImagePathList, as the directory task's getOutputQueue
  // provides.
  setImageListSource(static_cast<ImagePathList*>(std::get<0>(source)), std::get<1>(source));
}

void MatPreloader::setMaxTextureSize(int size) { maxTextureSize = size; }

void MatPreloader::setDecoder(ArrayOfMats::Decoder d) { decoder = std::move(d); }

void MatPreloader::userTask() {
  while (!isStopRequested()) {
    bool again = false;
    try {
      again = runOnePass();
    } catch (const std::exception& e) {
      logOut() << "MatPreloader::userTask(): exception: " << e.what();
    } catch (...) {
      logOut() << "MatPreloader::userTask(): unknown exception";
    }
    // Sleeps only when runOnePass reports that it cannot start another load right away.
    if (!again) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

void MatPreloader::pushAnswer(MatQueueItem item) {
  try {
    std::lock_guard<std::mutex> lock(inputMatsMutex);
    inputMatsQueue.push_back(item);
  } catch (...) {
    // On a failed push, for example an allocation failure, the item's data is freed before
    // rethrowing, so callers must not free it again.
    freeMatQueueItem(item);
    throw;
  }
}

bool MatPreloader::runOnePass() {
  // At least one load runs at a time; a setting of 0, 1 or a negative value gives 1, while 4
  // allows four concurrent loads.
  std::size_t limit = 1;
  if (settings != nullptr) {
    const int threads = settings->threadsAtomic.load();
    if (threads > 1) limit = static_cast<std::size_t>(threads);
  }
  bool resetSeen = false;

  if (settings != nullptr && !settings->banlistAtomic.load()) {
    std::lock_guard<std::mutex> lock(banMutex);
    // With the ban list switched off, the map is emptied on every pass, so earlier bans stop
    // applying.
    banMap.clear();
  }

  // Lines are written after both locks are released: a blocked console must
  // not hold up the GUI thread waiting for idQueueMutex.
  std::vector<std::string> lines;
  if (imageList != nullptr && imageListMutex != nullptr) {
    // The locks are taken list first, then ids; other code taking both must use the same order.
    std::lock_guard<std::mutex> listLock(*imageListMutex);
    std::lock_guard<std::mutex> idLock(idQueueMutex);
    const std::size_t listId = std::get<0>(*imageList);
    // Orders wait while the list is older than the counter. For example, with the counter at 7 and
    // the list still at 6, nothing moves until listing 7 is published.
    if (listId == dirReqIdCounter->load()) {
      // Walks from newest to oldest, so every order older than the newest Reset is Canceled. For
      // the queue [a, b(Reset), c], a is canceled while b and c are not.
      for (auto it = idQueue.rbegin(); it != idQueue.rend(); ++it) {
        std::size_t& flags = std::get<2>(*it);
        if (resetSeen) {
          flags |= ImageLoadFlag::Canceled;
        } else if (flags & ImageLoadFlag::Reset) {
          resetSeen = true;
        }
      }
      if (resetSeen) {
        // Everything in middleQueue was queued before the Reset, so all of it is canceled.
        for (MiddleQueueItem& item : middleQueue) std::get<3>(item) |= ImageLoadFlag::Canceled;
      }
      const std::vector<std::filesystem::path>& paths = std::get<1>(*imageList);
      while (!idQueue.empty() && !isStopRequested()) {
        lines.push_back(fmt::format("MatPreloader::userTask(): idQueue.size()={}", idQueue.size()));
        const auto [orderReqId, index, flags, orderId] = idQueue.front();
        if (orderReqId == listId) {
          if (index >= paths.size()) {
            idQueue.pop_front();
            lines.push_back(fmt::format(
                "MatPreloader::userTask(): dropping item from input ID queue because index {} is outside the list",
                index));
            continue;
          }
          // Only the Canceled bit survives from the order flags.
          middleQueue.emplace_back(orderReqId, index, paths[index],
                                   (flags & ImageLoadFlag::Canceled) ? std::size_t{ImageLoadFlag::Canceled} : std::size_t{0},
                                   orderId);
          idQueue.pop_front();
          lines.push_back(fmt::format(
              "MatPreloader::userTask(): pushed to middle queue (imageDirReqID={} indexOfImage={}, idQueue.size()={} "
              "file name={})",
              orderReqId, index, idQueue.size(), pathToUtf8(paths[index])));
        } else if (orderReqId < listId) {
          idQueue.pop_front();
          lines.push_back("MatPreloader::userTask(): dropping item from input ID queue because dirReqID is too old");
        } else {
          // An order for a newer request waits until its listing is published, and so do the
          // orders behind it.
          break;
        }
      }
    }
  }
  for (const std::string& line : lines) Log::write(LogStream::Out, line);

  if (resetSeen) {
    std::lock_guard<std::mutex> lock(inputMatsMutex);
    // Answers already waiting for the consumer are also marked, so stale images are not shown.
    for (MatQueueItem& item : inputMatsQueue) std::get<5>(item) |= ImageLoadFlag::Canceled;
  }

  // At most one new load starts per pass.
  if (aomTasks.size() < limit && !middleQueue.empty()) {
    const MiddleQueueItem item = std::move(middleQueue.front());
    middleQueue.pop_front();
    const auto& [reqId, index, path, flags, orderId] = item;
    if (flags & ImageLoadFlag::Canceled) {
      // A canceled order still gets an answer carrying only the flag, so each order is answered.
      pushAnswer({0, index, reqId, nullptr, nullptr, ImageLoadFlag::Canceled, orderId});
    } else {
      bool banned = false;
      int banValue = 0;
      {
        std::lock_guard<std::mutex> lock(banMutex);
        const auto found = banMap.find(path);
        if (found != banMap.end()) {
          banned = true;
          banValue = found->second;
        }
      }
      if (!banned) {
        logOut() << "MatPreloader::userTask(): loading " << pathToUtf8(path);
        startLoad(item);
      } else {
        auto layout = std::make_unique<ArrayData>();
        layout->path = path;
        layout->maxTextureSize = 1024;
        // A banned file is answered with its stored ban value as flags and a layout limited to
        // 1024.
        pushAnswer({0, index, reqId, nullptr, layout.release(), static_cast<std::size_t>(banValue), orderId});
        logOut() << "MatPreloader::userTask(): failed to load banned file " << pathToUtf8(path);
      }
    }
  }

  reapLoads();
  // True tells userTask to skip its sleep because another load can start now.
  return !middleQueue.empty() && aomTasks.size() < limit;
}

void MatPreloader::startLoad(const MiddleQueueItem& item) {
  const auto& [reqId, index, path, flags, orderId] = item;
  // Reserving first means the push_back below cannot throw once the thread is running, which would
  // leave a load that is never reaped.
  aomTasks.reserve(aomTasks.size() + 1);
  auto future = std::make_unique<std::future<bool>>();
  try {
    // Always a thread of its own: a deferred task would never run, and its
    // slot would never be reaped.
    *future = std::async(std::launch::async, &MatPreloader::loadImageTask, this, path, index, reqId, orderId);
  } catch (const std::system_error& e) {
    logOut() << "MatPreloader::userTask(): could not start loading " << pathToUtf8(path) << ": " << e.what();
    auto layout = std::make_unique<ArrayData>();
    layout->path = path;
    // The failure layout uses the size that ArrayOfMats derives from the configured maximum.
    layout->maxTextureSize = ArrayOfMats(maxTextureSize.load()).getMaxTextureSize();
    pushAnswer({0, index, reqId, nullptr, layout.release(), ImageLoadFlag::Unreadable | ImageLoadFlag::OtherError,
                orderId});
    return;
  }
  aomTasks.push_back(future.release());
}

bool MatPreloader::loadImageTask(std::filesystem::path path, std::size_t index, std::size_t dirReqID,
                                 std::size_t orderId) {
  try {
    ArrayOfMats aom(maxTextureSize.load());
    if (decoder) aom.setDecoder(decoder);
    // Each load has its own ArrayOfMats. It shares banMap and the output queue through their
    // mutexes and polls stopRequested to end early.
    const bool loaded = aom.loadImageToMatQueue(path, static_cast<int>(index), static_cast<int>(dirReqID),
                                                static_cast<int>(orderId), banMap, &banMutex, &inputMatsQueue,
                                                &inputMatsMutex, [this] { return stopRequested.load(); });
    if (loaded) {
      logOut() << "MatPreloader::userTask(): loaded " << pathToUtf8(path);
    } else if (aom.wasCanceled()) {
      // Cut short by the shut-down: the file itself may be fine.
      logOut() << "MatPreloader::userTask(): load canceled " << pathToUtf8(path);
    } else {
      logOut() << "MatPreloader::userTask(): failed to load " << pathToUtf8(path);
    }
  } catch (...) {
    // The load answers its own order even when it fails; this only catches
    // what happened before it could.
    logOut() << "MatPreloader::userTask(): failed to load " << pathToUtf8(path);
    try {
      auto layout = std::make_unique<ArrayData>();
      layout->path = path;
      pushAnswer({0, index, dirReqID, nullptr, layout.release(),
                  ImageLoadFlag::Unreadable | ImageLoadFlag::OtherError, orderId});
    } catch (...) {
    }
  }
  // reapLoads discards this value; failures are reported through the answers instead.
  return true;
}

void MatPreloader::reapLoads() {
  for (std::size_t i = 0; i < aomTasks.size();) {
    std::future<bool>* f = aomTasks[i];
    // A zero wait only polls. A finished entry is erased without advancing i, so the next element
    // is checked at the same index.
    if (f->wait_for(std::chrono::seconds(0)) != std::future_status::ready) {
      ++i;
      continue;
    }
    try {
      f->get();
    } catch (const std::exception& e) {
      logOut() << "MatPreloader::userTask(): load ended with an exception: " << e.what();
    } catch (...) {
      logOut() << "MatPreloader::userTask(): load ended with an exception";
    }
    delete f;
    aomTasks.erase(aomTasks.begin() + static_cast<std::ptrdiff_t>(i));
    logOut() << "MatPreloader::userTask(): AOM taks finished() ";
  }
}

void MatPreloader::waitForLoads() {
  // Waits without reaping; the futures stay in aomTasks until reapLoads or the destructor.
  for (std::future<bool>* f : aomTasks) f->wait();
}

BanMap MatPreloader::getBanMapCopy() {
  std::lock_guard<std::mutex> lock(banMutex);
  // Copied under the lock because load threads write banMap concurrently.
  return banMap;
}
