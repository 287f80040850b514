// The texture cache without a GL context: cache window, orders, neighbour
// walk, the drain rules of processMatQueue and a no-leak property over random
// use.
#include <gtest/gtest.h>

#include <random>
#include <set>

#include <opencv2/core.hpp>

#include "images/array_of_textures.h"
#include "support/fake_gl.h"
#include "images/texture_cache.h"
#include "images_test_util.h"
#include "model/settings.h"

namespace {

ArrayData oneTileLayout(const std::filesystem::path& path = "/d/a.png") {
  ArrayData d;
  d.path = path;
  d.tileCols = d.tileRows = 1;
  d.width = d.lastColWidth = 3;
  d.height = d.lastRowHeight = 2;
  d.maxTextureSize = 1024;
  return d;
}

cv::Mat* smallTile() { return new cv::Mat(2, 3, CV_8UC3, cv::Scalar(9, 8, 7)); }

class ImagesCache : public ::testing::Test {
 protected:
  FakeGlApi gl;
  ScopedGlApi installGl{&gl};
  std::atomic<std::uint64_t> counter{1};
  ProgramSettings settings;
  std::deque<ImageOrder> orders;
  std::mutex ordersMutex;
  std::deque<MatQueueItem> tiles;
  std::mutex tilesMutex;
  TextureCache cache{&counter, &settings};

  void SetUp() override {
    settings.cacheRadius = 2;
    settings.threads = 4;
    cache.setIdQueue(QueueAndMutex{&orders, &ordersMutex});
    cache.setInputMatsQueue(QueueAndMutex{&tiles, &tilesMutex});
  }
  void TearDown() override {
    for (auto& item : tiles) freeMatQueueItem(item);
  }

  std::vector<ImageOrder> takeOrders() {
    std::vector<ImageOrder> taken(orders.begin(), orders.end());
    orders.clear();
    return taken;
  }
  // The whole image in one tile, answering orderId.
  void deliver(std::size_t index, std::size_t orderId, std::size_t reqId = 1, std::size_t flags = 0) {
    tiles.emplace_back(0, index, reqId, smallTile(), new ArrayData(oneTileLayout()), flags, orderId);
  }
  // Shows index and completes it; returns the orders pushed meanwhile.
  void showComplete(std::size_t index, std::size_t fileCount) {
    ASSERT_NE(cache.getAOTImage(index, 1, fileCount), nullptr);
    const auto o = takeOrders();
    ASSERT_EQ(o.size(), 1u);
    deliver(index, std::get<3>(o[0]));
    cache.processMatQueue();
    ASSERT_TRUE(cache.entry(index)->allTexturesLoaded());
  }
};

}  // namespace

TEST(ImagesCacheWindow, FollowsTheIndexWithinTheListing) {
  struct Case {
    std::int64_t index, files, radius, first, count;
  };
  const std::vector<Case> cases = {{0, 8, 2, 0, 3}, {1, 8, 2, 0, 4}, {2, 8, 2, 0, 5}, {5, 8, 2, 3, 5},
                                   {6, 8, 2, 4, 4}, {7, 8, 2, 5, 3}, {5, 7, 2, 3, 4}, {3, 7, 2, 1, 5},
                                   {0, 0, 2, 0, 0}, {4, 9, 0, 4, 1}, {0, 1, 50, 0, 1}};
  for (const Case& c : cases) {
    const auto [first, count] = TextureCache::getCacheWindow(c.index, c.files, c.radius);
    EXPECT_EQ(first, c.first) << c.index << "/" << c.files;
    EXPECT_EQ(count, c.count) << c.index << "/" << c.files;
  }
}

TEST_F(ImagesCache, OrdersTheShownImageWithResetThenNeighboursNearestFirst) {
  LogCapture log;
  ArrayOfTextures* shown = cache.getAOTImage(5, 1, 8);
  ASSERT_NE(shown, nullptr);
  EXPECT_FALSE(shown->allTexturesLoaded());
  EXPECT_TRUE(log.has("TextureCache::getAOTImage(): resizing cache"));
  EXPECT_TRUE(log.has("TextureCache::getAOTImage(): ordered mat mid and output queue to reset"));
  auto o = takeOrders();
  ASSERT_EQ(o.size(), 1u);
  EXPECT_EQ(o[0], (ImageOrder{1, 5, ImageLoadFlag::Reset, 1}));
  // Nothing around an image that is still loading.
  cache.getAOTImage(5, 1, 8);
  EXPECT_TRUE(takeOrders().empty());

  deliver(5, 1);
  cache.processMatQueue();
  ASSERT_EQ(cache.getAOTImage(5, 1, 8), shown);
  o = takeOrders();
  EXPECT_EQ(o, (std::vector<ImageOrder>{{1, 4, 0, 2}, {1, 6, 0, 3}, {1, 3, 0, 4}, {1, 7, 0, 5}}));
  for (std::size_t i = 0; i < 8; ++i) EXPECT_EQ(cache.isCached(i, 1), i >= 3) << i;
  EXPECT_FALSE(cache.isCached(5, 2));
  EXPECT_FALSE(cache.isCached(8, 1));
}

TEST_F(ImagesCache, EachSideKeepsAtMostThreadsImagesLoading) {
  settings.threads = 1;
  showComplete(5, 8);
  cache.getAOTImage(5, 1, 8);
  auto o = takeOrders();
  ASSERT_EQ(o.size(), 2u);
  EXPECT_EQ(std::get<1>(o[0]), 4u);
  EXPECT_EQ(std::get<1>(o[1]), 6u);
  cache.getAOTImage(5, 1, 8);
  EXPECT_TRUE(takeOrders().empty());  // 4 and 6 still loading
  deliver(4, std::get<3>(o[0]));
  cache.processMatQueue();
  cache.getAOTImage(5, 1, 8);
  o = takeOrders();
  ASSERT_EQ(o.size(), 1u);
  EXPECT_EQ(std::get<1>(o[0]), 3u);
}

TEST_F(ImagesCache, NoNeighboursWithZeroThreadsOrZeroRadius) {
  settings.threads = 0;
  showComplete(5, 8);
  cache.getAOTImage(5, 1, 8);
  EXPECT_TRUE(takeOrders().empty());

  settings.threads = 4;
  settings.cacheRadius = 0;
  cache.getAOTImage(5, 1, 8);
  EXPECT_TRUE(takeOrders().empty());
  // Stepping on releases the old image at once: only the shown one stays.
  showComplete(6, 8);
  for (std::size_t i = 0; i < 8; ++i) EXPECT_EQ(cache.isCached(i, 1), i == 6) << i;
  cache.clear();
  EXPECT_TRUE(gl.liveNames().empty());
  EXPECT_EQ(gl.badDeletes(), 0u);
}

TEST_F(ImagesCache, ListingIdsDecideWhetherAnythingIsShownOrOrdered) {
  ASSERT_NE(cache.getAOTImage(0, 1, 3), nullptr);
  takeOrders();
  // The directory thread took a new request: nothing until it is published.
  counter = 2;
  EXPECT_EQ(cache.getAOTImage(1, 1, 3), nullptr);
  EXPECT_TRUE(takeOrders().empty());
  EXPECT_EQ(cache.getReqID(), 1u);
  // Published: a resize, ids start again at 1.
  ASSERT_NE(cache.getAOTImage(1, 2, 4), nullptr);
  EXPECT_EQ(cache.size(), 4u);
  auto o = takeOrders();
  ASSERT_EQ(o.size(), 1u);
  EXPECT_EQ(o[0], (ImageOrder{2, 1, ImageLoadFlag::Reset, 1}));
  // A lower id changes nothing.
  EXPECT_NE(cache.getAOTImage(1, 1, 9), nullptr);
  EXPECT_EQ(cache.size(), 4u);
  // Out of the listing, or an empty listing.
  EXPECT_EQ(cache.getAOTImage(4, 2, 4), nullptr);
  counter = 3;
  EXPECT_EQ(cache.getAOTImage(0, 3, 0), nullptr);
  EXPECT_EQ(cache.size(), 0u);
  EXPECT_TRUE(takeOrders().empty());
  EXPECT_TRUE(gl.liveNames().empty());
}

TEST_F(ImagesCache, ACanceledAnswerToTheLatestOrderReleasesTheEntry) {
  showComplete(2, 5);
  cache.getAOTImage(2, 1, 5);
  takeOrders();  // neighbours 1, 3, 0, 4 with ids 2, 3, 4, 5
  deliver(1, 2);
  cache.processMatQueue();
  ASSERT_TRUE(cache.entry(1)->allTexturesLoaded());

  LogCapture log;
  tiles.emplace_back(0, 1, 1, nullptr, nullptr, ImageLoadFlag::Canceled, 2);
  tiles.emplace_back(0, 3, 1, nullptr, nullptr, ImageLoadFlag::Canceled, 99);
  tiles.emplace_back(0, 7, 1, nullptr, nullptr, ImageLoadFlag::Canceled, 5);
  cache.processMatQueue();
  EXPECT_TRUE(tiles.empty());
  EXPECT_EQ(cache.entry(1), nullptr);
  EXPECT_NE(cache.entry(3), nullptr);
  EXPECT_TRUE(log.has("TextureCache::processMatQueue: deleted cache entry 1"));
  EXPECT_TRUE(log.has("TextureCache::processMatQueue: req!=reqIdsOfCache[indexOfFileInDirectory]. req= 99, req in "
                      "cache=3 indexOfFileInDir=3"));
  EXPECT_EQ(log.countPrefix("TextureCache::processMatQueue: dropped, canceled"), 3u);
  EXPECT_TRUE(log.has("TextureCache::processMatQueue: indexInAOTMem=0 indexInDir=1 incomingDirReqID=1 flags=2"));
  // The released shown image is ordered again, with Reset.
  ASSERT_NE(cache.getAOTImage(1, 1, 5), nullptr);
  auto o = takeOrders();
  ASSERT_EQ(o.size(), 1u);
  EXPECT_EQ(std::get<1>(o[0]), 1u);
  EXPECT_EQ(std::get<2>(o[0]), ImageLoadFlag::Reset);
}

TEST_F(ImagesCache, DropsStaleItemsAndKeepsNewerOnesForLater) {
  showComplete(0, 2);
  LogCapture log;
  const std::size_t liveBefore = gl.liveNames().size();
  // An item of an older listing, one of an earlier order of the same entry,
  // then one of a listing not passed on yet.
  tiles.emplace_back(0, 0, 0, smallTile(), new ArrayData(oneTileLayout()), 0, 1);
  tiles.emplace_back(0, 0, 1, smallTile(), new ArrayData(oneTileLayout()), ImageLoadFlag::Unreadable, 77);
  tiles.emplace_back(0, 1, 2, smallTile(), nullptr, 0, 1);
  tiles.emplace_back(0, 1, 1, smallTile(), nullptr, 0, 1);
  cache.processMatQueue();
  EXPECT_TRUE(log.has("TextureCache::processMatQueue: dropping item from inputMatsQueue because dirReqID is too old"));
  EXPECT_EQ(log.countPrefix("TextureCache::processMatQueue: dropping item of an earlier order (orderId=77"), 1u);
  EXPECT_TRUE(log.has("TextureCache::processMatQueue: item too recent, keeping for later"));
  ASSERT_EQ(tiles.size(), 2u);
  EXPECT_EQ(std::get<2>(tiles.front()), 2u);
  // Nothing was applied: the image keeps its textures and its flags.
  EXPECT_EQ(gl.liveNames().size(), liveBefore);
  EXPECT_FALSE(cache.entry(0)->getImageUnreadable());
  EXPECT_TRUE(cache.entry(0)->allTexturesLoaded());
  EXPECT_EQ(gl.uploads().size(), 1u);
}

TEST_F(ImagesCache, AFailedFileGivesAnEntryWithoutSlotsAndItsErrorFlag) {
  ASSERT_NE(cache.getAOTImage(0, 1, 3), nullptr);
  const auto o = takeOrders();
  ArrayData* banned = new ArrayData;
  banned->path = "/d/bad.png";
  banned->maxTextureSize = 1024;
  tiles.emplace_back(0, 0, 1, nullptr, banned, ImageLoadFlag::Unreadable | ImageLoadFlag::TooLarge,
                     std::get<3>(o[0]));
  cache.update();
  ArrayOfTextures* entry = cache.getAOTImage(0, 1, 3);
  ASSERT_NE(entry, nullptr);
  EXPECT_EQ(entry->slotCount(), 0u);
  EXPECT_TRUE(entry->getImageUnreadable());
  EXPECT_TRUE(entry->getImageTooLarge());
  EXPECT_FALSE(entry->getOtherOpenCvError());
  EXPECT_FALSE(entry->allTexturesLoaded());
  EXPECT_EQ(entry->getPath(), "/d/bad.png");
  EXPECT_TRUE(takeOrders().empty());  // no neighbours around a failed image
}

// A 4096 x 4096 tile the GPU has no room for: the image says so instead of
// loading for ever, later tiles do not clear that, and preloading goes on
// around it (and past a neighbour that failed the same way).
TEST_F(ImagesCache, AFailedUploadIsFlaggedAndPreloadingGoesOn) {
  LogCapture log;
  settings.threads = 1;
  ASSERT_NE(cache.getAOTImage(5, 1, 8), nullptr);
  const auto o = takeOrders();
  ASSERT_EQ(o.size(), 1u);
  ArrayData* twoTiles = new ArrayData(oneTileLayout());
  twoTiles->tileCols = 2;
  twoTiles->width = 4096 + 3;
  twoTiles->maxTextureSize = 4096;
  tiles.emplace_back(0, 5, 1, new cv::Mat(4096, 4096, CV_8UC3), twoTiles, 0, std::get<3>(o[0]));
  tiles.emplace_back(1, 5, 1, smallTile(), nullptr, 0, std::get<3>(o[0]));
  gl.errorsOnNextUpload = {GL_OUT_OF_MEMORY};
  cache.update();
  EXPECT_TRUE(tiles.empty());
  ArrayOfTextures* shown = cache.getAOTImage(5, 1, 8);
  ASSERT_NE(shown, nullptr);
  EXPECT_FALSE(shown->allTexturesLoaded());
  EXPECT_TRUE(shown->getImageTooLarge()) << "the second tile, without error bits, keeps the flag";
  EXPECT_EQ(gl.liveNames().size(), 1u);
  auto neighbours = takeOrders();
  ASSERT_EQ(neighbours.size(), 2u);
  EXPECT_EQ(std::get<1>(neighbours[0]), 4u);
  EXPECT_EQ(std::get<1>(neighbours[1]), 6u);

  // Neighbour 4 fails its upload too: it no longer holds back image 3.
  gl.errorsOnNextUpload = {GL_OUT_OF_MEMORY};
  deliver(4, std::get<3>(neighbours[0]));
  cache.processMatQueue();
  EXPECT_TRUE(cache.entry(4)->getImageTooLarge());
  cache.getAOTImage(5, 1, 8);
  neighbours = takeOrders();
  ASSERT_EQ(neighbours.size(), 1u);
  EXPECT_EQ(std::get<1>(neighbours[0]), 3u);

  // A new layout for the entry starts without the old failure.
  deliver(4, cache.orderIdOf(4));
  cache.processMatQueue();
  EXPECT_FALSE(cache.entry(4)->getImageTooLarge());
  EXPECT_TRUE(cache.entry(4)->allTexturesLoaded());
}

TEST_F(ImagesCache, ANegativeRadiusKeepsTheShownImage) {
  EXPECT_EQ(TextureCache::getCacheWindow(3, 8, -2), (std::tuple<std::int64_t, std::int64_t>{3, 1}));
  settings.cacheRadius = -1;
  ArrayOfTextures* shown = cache.getAOTImage(2, 1, 5);
  ASSERT_NE(shown, nullptr);
  EXPECT_TRUE(cache.isCached(2, 1));
  const auto o = takeOrders();
  ASSERT_EQ(o.size(), 1u);
  deliver(2, std::get<3>(o[0]));
  cache.processMatQueue();
  EXPECT_EQ(cache.getAOTImage(2, 1, 5), shown);
  EXPECT_TRUE(shown->allTexturesLoaded());
  EXPECT_TRUE(takeOrders().empty());
}

TEST_F(ImagesCache, TilesOfAReleasedOrOutOfRangeEntryAreFreed) {
  showComplete(0, 3);
  LogCapture log;
  // Entry 2 is null; index 9 is beyond the listing.
  tiles.emplace_back(0, 2, 1, smallTile(), new ArrayData(oneTileLayout()), 0, 0);
  tiles.emplace_back(0, 9, 1, smallTile(), new ArrayData(oneTileLayout()), 0, 0);
  tiles.emplace_back(1, 9, 1, smallTile(), nullptr, 0, 0);
  cache.update();
  cache.processMatQueue();
  EXPECT_TRUE(tiles.empty());
  EXPECT_TRUE(log.has("TextureCache::processMatQueue: dropping item because index is out of bounds of cache"));
  EXPECT_TRUE(log.has("TextureCache::processMatQueue: dropping item because it isn't in cache"));
  EXPECT_EQ(gl.uploads().size(), 1u);
}

// Random use of the cache against a simulated preloader that answers orders
// late, twice, partly, canceled or failed, across listing changes, radius and
// thread changes. At every step the GL names alive are exactly those the cache
// holds; at the end every name was deleted exactly once.
TEST_F(ImagesCache, NoTextureNameLeaksOverRandomUse) {
  LogCapture quiet;
  std::mt19937 rng(12345);
  auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };

  std::size_t listId = 1;
  std::size_t fileCount = 12;
  std::size_t index = 0;
  struct Answer {
    std::size_t reqId, indexInDir, orderId;
    int cols, rows;
  };
  std::vector<Answer> answered;  // orders already answered once, for late duplicates
  std::deque<MatQueueItem> pending;

  auto layoutFor = [&](std::size_t i, int& cols, int& rows) {
    cols = 1 + static_cast<int>(i % 3);
    rows = 1 + static_cast<int>((i / 3) % 2);
    ArrayData* d = new ArrayData;
    d->path = "/d/" + std::to_string(i) + ".png";
    d->maxTextureSize = 2;
    d->tileCols = cols;
    d->tileRows = rows;
    d->width = cols * 2;
    d->height = rows * 2;
    return d;
  };
  auto answer = [&](const Answer& a, std::size_t flags, bool partial) {
    int cols = 0, rows = 0;
    ArrayData* layout = layoutFor(a.indexInDir, cols, rows);
    const int n = cols * rows;
    const int upTo = partial ? pick(n) : n;
    for (int k = 0; k < upTo; ++k) {
      pending.emplace_back(k, a.indexInDir, a.reqId, new cv::Mat(2, 2, CV_8UC3), k == 0 ? layout : nullptr, flags,
                           a.orderId);
    }
    if (upTo == 0) delete layout;
    if (upTo < n) pending.emplace_back(0, a.indexInDir, a.reqId, nullptr, nullptr, flags | ImageLoadFlag::Canceled,
                                       a.orderId);
  };
  auto checkNames = [&] {
    std::set<GLuint> held;
    for (std::size_t i = 0; i < cache.size(); ++i) {
      if (cache.entry(i) == nullptr) continue;
      for (unsigned name : cache.entry(i)->textureNames()) {
        if (name != 0) {
          EXPECT_TRUE(held.insert(name).second) << "name held twice: " << name;
        }
      }
    }
    EXPECT_EQ(held, gl.liveNames());
    EXPECT_EQ(gl.badDeletes(), 0u);
  };

  for (int step = 0; step < 600; ++step) {
    switch (pick(12)) {
      case 0:  // a new listing
        ++counter;
        if (pick(3) != 0) {
          listId = counter.load();
          fileCount = static_cast<std::size_t>(pick(15));
        }
        break;
      case 1:
        settings.cacheRadius = pick(4);
        break;
      case 2:
        settings.threads = pick(5);
        break;
      case 3:
      case 4:
        index = fileCount == 0 ? 0 : static_cast<std::size_t>(pick(static_cast<int>(fileCount)));
        break;
      case 5: {  // the preloader marks everything queued as canceled (a reset)
        std::lock_guard<std::mutex> lock(tilesMutex);
        for (auto& item : tiles) std::get<5>(item) |= ImageLoadFlag::Canceled;
        break;
      }
      case 6:  // a late duplicate of an earlier answer
        if (!answered.empty()) answer(answered[static_cast<std::size_t>(pick(static_cast<int>(answered.size())))], 0,
                                      pick(2) == 0);
        break;
      default:
        break;
    }
    cache.getAOTImage(index, listId, fileCount);
    // The simulated preloader answers some of the orders.
    std::vector<ImageOrder> taken;
    {
      std::lock_guard<std::mutex> lock(ordersMutex);
      while (!orders.empty() && pick(3) != 0) {
        taken.push_back(orders.front());
        orders.pop_front();
      }
    }
    for (const auto& [reqId, idx, flags, orderId] : taken) {
      const Answer a{reqId, idx, orderId, 0, 0};
      switch (pick(6)) {
        case 0: {  // a failed file
          ArrayData* d = new ArrayData;
          d->path = "/d/bad.png";
          pending.emplace_back(0, idx, reqId, nullptr, d, ImageLoadFlag::Unreadable, orderId);
          break;
        }
        case 1:  // canceled while waiting
          pending.emplace_back(0, idx, reqId, nullptr, nullptr, ImageLoadFlag::Canceled, orderId);
          break;
        case 2:  // stopped part-way
          answer(a, 0, true);
          break;
        default:
          answer(a, 0, false);
          break;
      }
      answered.push_back(a);
    }
    // Move a random share of the produced items to the tile queue.
    {
      std::lock_guard<std::mutex> lock(tilesMutex);
      const int move = pick(static_cast<int>(pending.size()) + 1);
      for (int k = 0; k < move; ++k) {
        tiles.push_back(pending.front());
        pending.pop_front();
      }
    }
    cache.update();
    checkNames();
  }
  EXPECT_GT(gl.createdCount(), 100u);
  cache.clear();
  EXPECT_TRUE(gl.liveNames().empty());
  for (const auto& [name, times] : gl.deleteCounts()) EXPECT_EQ(times, 1) << name;
  EXPECT_EQ(gl.deleteCounts().size(), gl.createdCount());
  for (auto& item : pending) freeMatQueueItem(item);
}
