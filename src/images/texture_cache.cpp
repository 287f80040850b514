/*
 * Keeps one ArrayOfTextures per file of the current listing in cache, indexed by the file's
 * position, with only the window around the shown image filled. getAOTImage sizes the cache for a
 * newer listing, orders the shown image and then its neighbours by pushing ImageOrder tuples under
 * the order queue's mutex, and releases entries that leave the window. processMatQueue takes the
 * preloader's answers from the input queue under its mutex, drops stale or canceled ones and hands
 * at most one tile to its entry. reqIdsOfCache holds the id of the latest order of each index, the
 * test that keeps answers of earlier orders out.
 */
#include "images/texture_cache.h"

#include <algorithm>

#include <opencv2/core.hpp>

#include "images/array_of_textures.h"
#include "model/log.h"
#include "model/settings.h"

TextureCache::TextureCache(std::atomic<std::uint64_t>* counter, ProgramSettings* programSettings)
    : dirReqIdCounter(counter), settings(programSettings) {}

TextureCache::~TextureCache() {
  for (ArrayOfTextures*& entry : cache) {
    if (entry == nullptr) continue;
    entry->abandonTextures();
    delete entry;
    entry = nullptr;
  }
}

void TextureCache::setInputMatsQueue(std::deque<MatQueueItem>* queue, std::mutex* mutex) {
  inputMatsQueue = queue;
  inputMatsMutex = mutex;
}

void TextureCache::setInputMatsQueue(QueueAndMutex queue) {
  setInputMatsQueue(static_cast<std::deque<MatQueueItem>*>(std::get<0>(queue)), std::get<1>(queue));
}

void TextureCache::setIdQueue(std::deque<ImageOrder>* queue, std::mutex* mutex) {
  idQueue = queue;
  idQueueMutex = mutex;
}

void TextureCache::setIdQueue(QueueAndMutex queue) {
  setIdQueue(static_cast<std::deque<ImageOrder>*>(std::get<0>(queue)), std::get<1>(queue));
}

std::tuple<std::int64_t, std::int64_t> TextureCache::getCacheWindow(std::int64_t index, std::int64_t fileCount,
                                                                    std::int64_t radius) {
  // A negative radius would make a window without the shown image.
  radius = std::max<std::int64_t>(radius, 0);
  // Worked example: index 2, fileCount 10, radius 3 gives first 0 and last 5, so (0, 6); index 0
  // with fileCount 0 gives last -1 and count 0.
  const std::int64_t first = std::max<std::int64_t>(0, index - radius);
  const std::int64_t last = std::min<std::int64_t>(index + radius, fileCount - 1);
  return {first, last - first + 1};
}

void TextureCache::release(std::size_t index) {
  // No bounds check: every caller passes an index below cache.size().
  ArrayOfTextures* entry = cache[index];
  if (entry == nullptr) return;
  entry->unloadTexturesAndRemoveTextureObjects();
  delete entry;
  cache[index] = nullptr;
}

void TextureCache::deleteOutsideWindow(std::int64_t first, std::int64_t count) {
  for (std::size_t i = 0; i < cache.size(); ++i) {
    const std::int64_t si = static_cast<std::int64_t>(i);
    if ((si < first || si >= first + count) && cache[i] != nullptr) release(i);
  }
}

void TextureCache::clear() {
  for (std::size_t i = 0; i < cache.size(); ++i) release(i);
}

void TextureCache::resize(std::size_t count, std::size_t newReqID) {
  clear();
  cache.assign(count, nullptr);
  reqIdsOfCache.assign(count, 0);
  // Order ids restart with each listing; pushOrder increments before use, so a 0 in reqIdsOfCache
  // means the index was never ordered for this listing.
  orderCounter = 0;
  reqID = newReqID;
}

bool TextureCache::isCached(std::size_t index, std::size_t req) const {
  return req == reqID && index < cache.size() && cache[index] != nullptr;
}

// Called with idQueueMutex held.
void TextureCache::pushOrder(std::size_t index, std::size_t flags) {
  // The recorded id makes every earlier order of this index stale: processMatQueue drops their
  // tiles and ignores their cancellations.
  ++orderCounter;
  reqIdsOfCache[index] = orderCounter;
  idQueue->emplace_back(reqID, index, flags, orderCounter);
}

ArrayOfTextures* TextureCache::getAOTImage(std::size_t index, std::size_t req, std::size_t fileCount) {
  // A newer listing id releases every entry and sizes the cache to the new file count.
  if (reqID < req) {
    logOut() << "TextureCache::getAOTImage(): resizing cache";
    resize(fileCount, req);
  }
  const std::int64_t radius = settings != nullptr ? settings->cacheRadius : 0;
  const auto [first, count] =
      getCacheWindow(static_cast<std::int64_t>(index), static_cast<std::int64_t>(cache.size()), radius);
  // Null when the cache's listing id is not the counter's current value, when the listing is empty
  // or when the index lies past its end.
  if (reqID != dirReqIdCounter->load() || cache.empty() || index >= cache.size()) return nullptr;

  const bool haveOrderQueue = idQueue != nullptr && idQueueMutex != nullptr;
  // An empty entry stands for the shown image at once so later frames do not order it again; its
  // order carries Reset so the preloader applies the cancellations a reset asks for.
  if (cache[index] == nullptr) {
    cache[index] = new ArrayOfTextures();
    if (haveOrderQueue) {
      {
        std::lock_guard<std::mutex> lock(*idQueueMutex);
        pushOrder(index, ImageLoadFlag::Reset);
      }
      logOut() << "TextureCache::getAOTImage(): ordered mat mid and output queue to reset";
    }
    // The clamped radius keeps the shown index inside the window, so the entry returned below is
    // never released here.
    deleteOutsideWindow(first, count);
  }

  if (haveOrderQueue) {
    {
      std::lock_guard<std::mutex> lock(*idQueueMutex);
      // An image whose upload failed is as far as it gets: its neighbours are
      // loaded all the same.
      if (cache[index]->allTexturesLoaded() || cache[index]->hasFailedUpload()) {
        // Nearest first, the lower side first at each distance; each side keeps
        // at most `threads` of its images ordered or loading.
        const std::size_t threads = static_cast<std::size_t>(settings != nullptr ? settings->threads : 0);
        // Example: index 5, window [2, 9), threads 2, no neighbour cached: the first pass skips 5,
        // the second orders 4 and 6, the third 3 and 7, then both sides stop with two each;
        // threads 0 orders nothing. Complete or failed neighbours count for neither side, so the
        // walk goes past them.
        const std::int64_t shown = static_cast<std::int64_t>(index);
        const std::int64_t end = first + count;
        std::int64_t iLow = shown;
        std::int64_t iHigh = shown;
        std::size_t lowOrdered = 0, lowPending = 0, highOrdered = 0, highPending = 0;
        bool lowStopped = false;
        bool highStopped = false;
        auto visit = [&](std::int64_t i, std::size_t& ordered, std::size_t& pending) {
          const std::size_t k = static_cast<std::size_t>(i);
          // The new empty entry makes the next frame count this index as pending instead of
          // ordering it twice.
          if (cache[k] == nullptr) {
            pushOrder(k, 0);
            cache[k] = new ArrayOfTextures();
            ++ordered;
          } else if (!cache[k]->allTexturesLoaded() && !cache[k]->hasFailedUpload()) {
            ++pending;
          }
        };
        while (!(lowStopped && highStopped)) {
          if (!lowStopped && iLow >= first && iLow != shown) visit(iLow, lowOrdered, lowPending);
          --iLow;
          if (!highStopped && iHigh < end && iHigh != shown) visit(iHigh, highOrdered, highPending);
          ++iHigh;
          if (lowOrdered + lowPending >= threads || iLow < first) lowStopped = true;
          if (highOrdered + highPending >= threads || iHigh >= end) highStopped = true;
        }
      }
    }
    // Runs also when the shown entry already existed, so a smaller cacheRadius setting takes
    // effect on the next call.
    deleteOutsideWindow(first, count);
  }
  return cache[index];
}

void TextureCache::update() {
  processMatQueue();
  processMatQueue();
}

void TextureCache::processMatQueue() {
  if (inputMatsQueue == nullptr || inputMatsMutex == nullptr) return;
  bool taken = false;
  MatQueueItem item;
  {
    std::lock_guard<std::mutex> lock(*inputMatsMutex);
    while (!inputMatsQueue->empty()) {
      MatQueueItem& front = inputMatsQueue->front();
      const auto [tileIndex, indexInDir, itemReqID, mat, layout, flags, orderId] = front;
      logOut() << "TextureCache::processMatQueue: inputMatsQueue size=" << inputMatsQueue->size();
      logOut() << "TextureCache::processMatQueue: indexInAOTMem=" << tileIndex << " indexInDir=" << indexInDir
               << " incomingDirReqID=" << itemReqID << " flags=" << flags;

      // A cancellation releases the entry only when it answers the latest order of that index in
      // this listing; with the entry gone, a later getAOTImage orders the image afresh.
      if (flags & ImageLoadFlag::Canceled) {
        if (itemReqID == reqID && indexInDir < cache.size()) {
          if (orderId == reqIdsOfCache[indexInDir]) {
            if (cache[indexInDir] != nullptr) {
              logOut() << "TextureCache::processMatQueue: deleted cache entry " << indexInDir;
              release(indexInDir);
            } else {
              logOut() << "TextureCache::processMatQueue: didn't delete because cache was empty at index "
                       << indexInDir;
            }
          } else {
            logOut() << "TextureCache::processMatQueue: req!=reqIdsOfCache[indexOfFileInDirectory]. req= " << orderId
                     << ", req in cache=" << reqIdsOfCache[indexInDir] << " indexOfFileInDir=" << indexInDir;
          }
        }
        freeMatQueueItem(front);
        inputMatsQueue->pop_front();
        logOut() << "TextureCache::processMatQueue: dropped, canceled";
        continue;
      }

      if (itemReqID == reqID) {
        // Only the latest order of an entry may fill it: the tiles of an
        // earlier load of the same image would fill its slots twice.
        if (indexInDir < reqIdsOfCache.size() && orderId != reqIdsOfCache[indexInDir]) {
          const std::size_t current = reqIdsOfCache[indexInDir];
          freeMatQueueItem(front);
          inputMatsQueue->pop_front();
          logOut() << "TextureCache::processMatQueue: dropping item of an earlier order (orderId=" << orderId
                   << " current=" << current << " indexInDir=" << indexInDir << ")";
          continue;
        }
        // At most one item leaves the queue per call, and the lock is dropped before the entry is
        // filled below.
        item = front;
        inputMatsQueue->pop_front();
        logOut() << "TextureCache::processMatQueue: taken item from inputMatsQueue";
        taken = true;
        break;
      }
      // Answers of an older listing can no longer fill anything.
      if (itemReqID < reqID) {
        freeMatQueueItem(front);
        inputMatsQueue->pop_front();
        logOut() << "TextureCache::processMatQueue: dropping item from inputMatsQueue because dirReqID is too old";
        continue;
      }
      // A newer listing: the cache has not been resized for it yet, so this item and all behind it
      // wait until getAOTImage moves the cache on.
      logOut() << "TextureCache::processMatQueue: item too recent, keeping for later";
      break;
    }
  }
  if (!taken) return;

  const auto [tileIndex, indexInDir, itemReqID, mat, layout, flags, orderId] = item;
  const bool unreadable = flags & ImageLoadFlag::Unreadable;
  const bool tooLarge = flags & ImageLoadFlag::TooLarge;
  const bool otherError = flags & ImageLoadFlag::OtherError;
  const bool inRange = indexInDir < cache.size();
  ArrayOfTextures* entry = inRange ? cache[indexInDir] : nullptr;

  // The layout is applied and then deleted here; the Mat is passed on to the entry and not deleted
  // here.
  if (entry != nullptr) {
    if (layout != nullptr) entry->setFromArrayData(layout);
    delete layout;
    entry->loadPartialImageFromMat(static_cast<int>(tileIndex), mat);
    entry->setImageUnreadable(unreadable);
    entry->setImageTooLarge(tooLarge);
    entry->setOtherOpenCvError(otherError);
    return;
  }
  // No entry, because it was released or the index is out of range: the item's layout and Mat are
  // deleted here.
  const bool hadLayout = layout != nullptr;
  const bool hadTile = mat != nullptr;
  delete layout;
  delete mat;
  if (!inRange) {
    if (hadLayout) {
      logOut() << "TextureCache::processMatQueue: dropping item because index is out of bounds of cache";
    } else if (hadTile) {
      logOut() << "TextureCache::processMatQueue: dropping item because it isn't in cache";
    }
  }
}
