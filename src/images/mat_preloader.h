#pragma once
// Between the texture cache (GUI thread) and the image loads: takes image
// orders, applies the cancellations a reset order asks for, turns orders into
// paths of the current listing, starts at most threadsAtomic loads at a time,
// answers canceled and banned orders itself and reaps finished loads.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <future>
#include <mutex>
#include <string>
#include <tuple>
#include <vector>

#include "images/array_of_mats.h"
#include "images/dir_types.h"
#include "model/background_task.h"

struct ProgramSettings;

// dirReqID, indexOfImage, flags (Reset or 0, Canceled may be added), orderId
using ImageOrder = std::tuple<std::size_t, std::size_t, std::size_t, std::size_t>;
// dirReqID, indexOfImage, imagePath, flags (Canceled or 0), orderId
using MiddleQueueItem = std::tuple<std::size_t, std::size_t, std::filesystem::path, std::size_t, std::size_t>;

class MatPreloader : public BackgroundTaskT {
 public:
  MatPreloader(std::atomic<std::uint64_t>* dirReqIdCounter, ProgramSettings* settings);
  // Stops the thread, waits for every running load (they see the stop and cut
  // no further full tiles) and frees the items left in the tile queue.
  ~MatPreloader() override;
  MatPreloader(const MatPreloader&) = delete;
  MatPreloader& operator=(const MatPreloader&) = delete;

  QueueAndMutex getIdQueue();
  QueueAndMutex getOutputQueue();
  void setImageListSource(ImagePathList* list, std::mutex* listMutex);
  void setImageListSource(QueueAndMutex source);
  void setMaxTextureSize(int size);
  int getMaxTextureSize() const { return maxTextureSize; }
  // Replaces the decoder of the loads started from now on (tests).
  void setDecoder(ArrayOfMats::Decoder decoder);

  // One pass of the loop. True when the next pass should follow at once (an
  // order waits and a load slot is free), false when the loop should sleep.
  bool runOnePass();

  // Test and shut-down helpers.
  std::size_t runningLoads() const { return aomTasks.size(); }
  std::size_t waitingOrders() const { return middleQueue.size(); }
  const std::deque<MiddleQueueItem>& getMiddleQueue() const { return middleQueue; }
  // Blocks until every started load has ended (the futures stay to be reaped).
  void waitForLoads();
  // A copy of the ban map, taken under its mutex.
  BanMap getBanMapCopy();

 private:
  void userTask() override;
  bool loadImageTask(std::filesystem::path path, std::size_t index, std::size_t dirReqID, std::size_t orderId);
  void startLoad(const MiddleQueueItem& item);
  void pushAnswer(MatQueueItem item);
  void reapLoads();

  std::deque<ImageOrder> idQueue;
  std::mutex idQueueMutex;
  std::deque<MiddleQueueItem> middleQueue;
  ImagePathList* imageList = nullptr;
  std::mutex* imageListMutex = nullptr;
  std::deque<MatQueueItem> inputMatsQueue;
  std::mutex inputMatsMutex;
  std::atomic<std::uint64_t>* dirReqIdCounter;
  BanMap banMap;
  std::mutex banMutex;
  // Written once on the GUI thread before the first order; atomic so a late
  // change can never race with a load reading it.
  std::atomic<int> maxTextureSize{1024};
  ProgramSettings* settings;
  std::vector<std::future<bool>*> aomTasks;
  ArrayOfMats::Decoder decoder;
};
