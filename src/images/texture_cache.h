#pragma once
// The OpenGL textures of the shown image and its neighbours within the cache
// radius, on the GUI thread. Orders images from the preloader and turns at
// most one decoded tile into a texture per processMatQueue run.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <tuple>
#include <vector>

#include "images/array_of_mats.h"
#include "images/dir_types.h"
#include "images/mat_preloader.h"

class ArrayOfTextures;
struct ProgramSettings;

class TextureCache {
 public:
  TextureCache(std::atomic<std::uint64_t>* dirReqIdCounter, ProgramSettings* settings);
  // Frees the cached objects without GL calls: it runs after the context is gone.
  ~TextureCache();
  TextureCache(const TextureCache&) = delete;
  TextureCache& operator=(const TextureCache&) = delete;

  void setInputMatsQueue(std::deque<MatQueueItem>* queue, std::mutex* mutex);
  void setInputMatsQueue(QueueAndMutex queue);
  void setIdQueue(std::deque<ImageOrder>* queue, std::mutex* mutex);
  void setIdQueue(QueueAndMutex queue);

  // The entry of the shown image (possibly still loading), or null. The
  // pointer is valid until the next getAOTImage or processMatQueue.
  ArrayOfTextures* getAOTImage(std::size_t index, std::size_t reqID, std::size_t fileCount);
  // processMatQueue twice: at most two tiles become textures per frame.
  void update();
  void processMatQueue();
  // True when the entry exists for this listing: ordered, loading, complete or failed.
  bool isCached(std::size_t index, std::size_t reqID) const;

  // (first, count) of the window [first, first + count) around index.
  static std::tuple<std::int64_t, std::int64_t> getCacheWindow(std::int64_t index, std::int64_t fileCount,
                                                               std::int64_t radius);
  void deleteOutsideWindow(std::int64_t first, std::int64_t count);
  void resize(std::size_t count, std::size_t reqID);
  // Releases every entry (GL names deleted).
  void clear();

  // Read access for tests and tools.
  std::size_t size() const { return cache.size(); }
  ArrayOfTextures* entry(std::size_t index) const { return index < cache.size() ? cache[index] : nullptr; }
  std::size_t orderIdOf(std::size_t index) const { return index < reqIdsOfCache.size() ? reqIdsOfCache[index] : 0; }
  std::size_t getReqID() const { return reqID; }
  std::size_t getOrderCounter() const { return orderCounter; }

 private:
  void release(std::size_t index);
  void pushOrder(std::size_t index, std::size_t flags);

  std::vector<ArrayOfTextures*> cache;
  std::vector<std::size_t> reqIdsOfCache;
  std::size_t orderCounter = 0;
  std::mutex* inputMatsMutex = nullptr;
  std::deque<MatQueueItem>* inputMatsQueue = nullptr;
  std::deque<ImageOrder>* idQueue = nullptr;
  std::mutex* idQueueMutex = nullptr;
  std::atomic<std::uint64_t>* dirReqIdCounter;
  std::size_t reqID = 0;
  ProgramSettings* settings;
};
