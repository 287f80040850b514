// The preloader, one pass at a time: order moving, reset marking, load
// limits, canceled and banned answers, and shut-down with running loads.
#include <gtest/gtest.h>

#include <future>

#include <opencv2/imgcodecs.hpp>

#include "images/mat_preloader.h"
#include "images_test_util.h"
#include "model/settings.h"
#include "support/temp_dir.h"

namespace fs = std::filesystem;

namespace {

// Loads through this decoder wait until the gate opens.
class Gate {
 public:
  ArrayOfMats::Decoder decoder() {
    std::shared_future<void> open = promise.get_future().share();
    return [open](const std::vector<uchar>&) {
      open.wait();
      return cv::Mat(4, 4, CV_8UC3, cv::Scalar(1, 2, 3));
    };
  }
  void open() { promise.set_value(); }

 private:
  std::promise<void> promise;
};

class ImagesPreloader : public ::testing::Test {
 protected:
  std::atomic<std::uint64_t> counter{1};
  ProgramSettings settings;
  ImagePathList list{1, {}};
  std::mutex listMutex;
  TempDir tmp;
  std::unique_ptr<MatPreloader> preloader;
  LogCapture log;

  void SetUp() override {
    settings.threadsAtomic = 1;
    for (int i = 0; i < 8; ++i) {
      const fs::path p = tmp.path() / ("img" + std::to_string(i) + ".png");
      writeImage(p, gradientImage(6, 4));
      std::get<1>(list).push_back(p);
    }
    preloader = std::make_unique<MatPreloader>(&counter, &settings);
    preloader->setImageListSource(&list, &listMutex);
  }
  void TearDown() override { preloader.reset(); }

  void order(std::size_t reqId, std::size_t index, std::size_t flags, std::size_t orderId) {
    auto [ptr, mutex] = preloader->getIdQueue();
    std::lock_guard<std::mutex> lock(*mutex);
    static_cast<std::deque<ImageOrder>*>(ptr)->emplace_back(reqId, index, flags, orderId);
  }
  std::deque<ImageOrder> orders() {
    auto [ptr, mutex] = preloader->getIdQueue();
    std::lock_guard<std::mutex> lock(*mutex);
    return *static_cast<std::deque<ImageOrder>*>(ptr);
  }
  std::deque<MatQueueItem>& tiles() {
    return *static_cast<std::deque<MatQueueItem>*>(std::get<0>(preloader->getOutputQueue()));
  }
  // Items for one order id, taken off the tile queue (the caller frees them).
  std::vector<MatQueueItem> takeTiles() {
    std::lock_guard<std::mutex> lock(*std::get<1>(preloader->getOutputQueue()));
    std::vector<MatQueueItem> items(tiles().begin(), tiles().end());
    tiles().clear();
    return items;
  }
  void finishLoads() {
    preloader->waitForLoads();
    preloader->runOnePass();
    ASSERT_EQ(preloader->runningLoads(), 0u);
  }
};

struct OwnedItems {
  std::vector<MatQueueItem> items;
  ~OwnedItems() {
    for (auto& i : items) freeMatQueueItem(i);
  }
};

}  // namespace

TEST_F(ImagesPreloader, MovesAnOrderStartsItsLoadAndReapsIt) {
  order(1, 3, ImageLoadFlag::Reset, 1);
  EXPECT_FALSE(preloader->runOnePass());
  const std::string path3 = std::get<1>(list)[3].native();
  // The load may already have ended and been reaped within that pass: only
  // the lines up to its start are fixed.
  std::vector<std::string> lines = log.matching({"MatPreloader::"});
  lines.resize(std::min<std::size_t>(lines.size(), 3));
  EXPECT_EQ(lines,
            (std::vector<std::string>{"MatPreloader::userTask(): idQueue.size()=1",
                                      "MatPreloader::userTask(): pushed to middle queue (imageDirReqID=1 "
                                      "indexOfImage=3, idQueue.size()=0 file name=" + path3 + ")",
                                      "MatPreloader::userTask(): loading " + path3}));
  preloader->waitForLoads();
  EXPECT_TRUE(log.has("MatPreloader::userTask(): loaded " + path3));
  preloader->runOnePass();
  EXPECT_EQ(preloader->runningLoads(), 0u);
  EXPECT_TRUE(log.has("MatPreloader::userTask(): AOM taks finished() "));
  OwnedItems got{takeTiles()};
  ASSERT_EQ(got.items.size(), 1u);
  const auto& [index, indexInDir, reqId, mat, layout, flags, orderId] = got.items[0];
  EXPECT_EQ(indexInDir, 3u);
  EXPECT_EQ(reqId, 1u);
  EXPECT_EQ(orderId, 1u);
  EXPECT_EQ(flags, 0u);
  ASSERT_NE(mat, nullptr);
  EXPECT_EQ(mat->size(), cv::Size(6, 4));
  ASSERT_NE(layout, nullptr);
  EXPECT_EQ(layout->maxTextureSize, 1024);
}

TEST_F(ImagesPreloader, ANewerResetCancelsOlderOrdersWaitingOrdersAndQueuedTiles) {
  Gate gate;
  preloader->setDecoder(gate.decoder());
  order(1, 6, 0, 1);  // X: its load keeps the only slot busy
  order(1, 7, 0, 2);  // Y: waits in the middle queue
  EXPECT_FALSE(preloader->runOnePass());
  ASSERT_EQ(preloader->runningLoads(), 1u);
  ASSERT_EQ(preloader->waitingOrders(), 1u);
  {
    std::lock_guard<std::mutex> lock(*std::get<1>(preloader->getOutputQueue()));
    tiles().emplace_back(0, 5, 1, new cv::Mat(2, 2, CV_8UC3), nullptr, 0, 9);
  }
  // Front to back: A(0), B(Reset), C(0), D(Reset), E(0).
  order(1, 0, 0, 3);
  order(1, 1, ImageLoadFlag::Reset, 4);
  order(1, 2, 0, 5);
  order(1, 3, ImageLoadFlag::Reset, 6);
  order(1, 4, 0, 7);
  EXPECT_FALSE(preloader->runOnePass());
  EXPECT_EQ(preloader->runningLoads(), 1u);  // no slot free: nothing started or answered
  const auto& middle = preloader->getMiddleQueue();
  ASSERT_EQ(middle.size(), 6u);
  const std::vector<std::pair<std::size_t, std::size_t>> expected = {{7, 2}, {0, 2}, {1, 2}, {2, 2}, {3, 0}, {4, 0}};
  for (std::size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(std::get<1>(middle[i]), expected[i].first) << i;
    EXPECT_EQ(std::get<3>(middle[i]), expected[i].second) << i;
  }
  {
    std::lock_guard<std::mutex> lock(*std::get<1>(preloader->getOutputQueue()));
    ASSERT_EQ(tiles().size(), 1u);
    EXPECT_EQ(std::get<5>(tiles()[0]), ImageLoadFlag::Canceled);
  }
  OwnedItems old{takeTiles()};

  // Running loads are not stopped by a reset; once the slot frees up, the
  // canceled order is answered without a load.
  gate.open();
  finishLoads();
  OwnedItems fromX{takeTiles()};
  ASSERT_FALSE(fromX.items.empty());
  EXPECT_EQ(std::get<5>(fromX.items[0]), 0u);
  EXPECT_EQ(std::get<6>(fromX.items[0]), 1u);
  preloader->runOnePass();  // Y
  OwnedItems answer{takeTiles()};
  ASSERT_EQ(answer.items.size(), 1u);
  EXPECT_EQ(answer.items[0], (MatQueueItem{0, 7, 1, nullptr, nullptr, ImageLoadFlag::Canceled, 2}));
}

TEST_F(ImagesPreloader, StartsAtMostTheThreadLimitAndPacesItsPasses) {
  for (int limit : {2, 0, -3}) {
    SCOPED_TRACE(limit);
    settings.threadsAtomic = limit;
    Gate gate;
    preloader->setDecoder(gate.decoder());
    for (std::size_t i = 0; i < 5; ++i) order(1, i, 0, i + 1);
    if (limit == 2) {
      EXPECT_TRUE(preloader->runOnePass());  // one started, a slot is still free: go on at once
      EXPECT_EQ(preloader->runningLoads(), 1u);
      EXPECT_FALSE(preloader->runOnePass());  // both slots busy: sleep
      EXPECT_EQ(preloader->runningLoads(), 2u);
    } else {
      EXPECT_FALSE(preloader->runOnePass());  // 0 and below count as 1
      EXPECT_EQ(preloader->runningLoads(), 1u);
    }
    EXPECT_FALSE(preloader->runOnePass());
    EXPECT_EQ(preloader->runningLoads(), limit == 2 ? 2u : 1u);
    gate.open();
    preloader->waitForLoads();
    // Drain the rest with the gate open.
    for (int pass = 0; pass < 20 && (preloader->waitingOrders() > 0 || preloader->runningLoads() > 0); ++pass) {
      preloader->runOnePass();
      preloader->waitForLoads();
    }
    EXPECT_EQ(preloader->waitingOrders(), 0u);
    OwnedItems done{takeTiles()};
    EXPECT_EQ(done.items.size(), 5u);
  }
}

TEST_F(ImagesPreloader, DropsOrdersOfOlderListsAndHoldsNewerOnes) {
  counter = 2;
  std::get<0>(list) = 2;
  order(1, 0, 0, 1);
  order(1, 1, ImageLoadFlag::Reset, 2);
  order(3, 2, 0, 3);
  order(2, 3, 0, 4);
  preloader->runOnePass();
  EXPECT_EQ(log.countPrefix("MatPreloader::userTask(): dropping item from input ID queue because dirReqID is too old"),
            2u);
  const auto left = orders();
  ASSERT_EQ(left.size(), 2u);
  EXPECT_EQ(std::get<0>(left[0]), 3u);  // stops the moving, waits
  EXPECT_EQ(preloader->waitingOrders(), 0u);
  EXPECT_EQ(preloader->runningLoads(), 0u);
}

TEST_F(ImagesPreloader, WaitsWhileANewerListingIsBeingRead) {
  counter = 2;  // the directory thread took request 2, list 1 is still published
  order(1, 0, ImageLoadFlag::Reset, 1);
  order(1, 1, ImageLoadFlag::Reset, 2);
  preloader->runOnePass();
  EXPECT_EQ(log.countPrefix("MatPreloader::userTask(): idQueue.size()="), 0u);
  const auto left = orders();
  ASSERT_EQ(left.size(), 2u);
  EXPECT_EQ(std::get<2>(left[0]), ImageLoadFlag::Reset);  // not marked
  EXPECT_EQ(preloader->runningLoads(), 0u);
}

TEST_F(ImagesPreloader, BannedFilesAreAnsweredWithoutALoadWhileTheBanListIsOn) {
  const fs::path bad = tmp.path() / "bad.png";
  touchFile(bad, "not an image");
  std::get<1>(list)[5] = bad;
  order(1, 5, ImageLoadFlag::Reset, 1);
  preloader->runOnePass();
  finishLoads();
  OwnedItems first{takeTiles()};
  ASSERT_EQ(first.items.size(), 1u);
  const std::size_t failFlags = std::get<5>(first.items[0]);
  EXPECT_TRUE(failFlags == 0x8 || failFlags == 0x18);
  EXPECT_EQ(preloader->getBanMapCopy().count(bad), 1u);
  EXPECT_TRUE(log.has("MatPreloader::userTask(): failed to load " + bad.native()));

  order(1, 5, 0, 2);
  preloader->runOnePass();
  EXPECT_EQ(preloader->runningLoads(), 0u);
  EXPECT_TRUE(log.has("MatPreloader::userTask(): failed to load banned file " + bad.native()));
  OwnedItems banned{takeTiles()};
  ASSERT_EQ(banned.items.size(), 1u);
  const auto& [index, indexInDir, reqId, mat, layout, flags, orderId] = banned.items[0];
  EXPECT_EQ(indexInDir, 5u);
  EXPECT_EQ(orderId, 2u);
  EXPECT_EQ(mat, nullptr);
  EXPECT_EQ(flags, failFlags);
  ASSERT_NE(layout, nullptr);
  EXPECT_EQ(layout->path, bad);
  EXPECT_EQ(layout->tileCols + layout->tileRows + layout->width + layout->height, 0);
  EXPECT_EQ(layout->maxTextureSize, 1024);

  // Switched off: the map is emptied every pass and the file is loaded again.
  settings.banlistAtomic = false;
  order(1, 5, 0, 3);
  preloader->runOnePass();
  // A real load started again (it may already have been reaped in that pass).
  EXPECT_EQ(log.countPrefix("MatPreloader::userTask(): loading " + bad.native()), 2u);
  EXPECT_EQ(log.countPrefix("MatPreloader::userTask(): failed to load banned file "), 1u);
  finishLoads();
  OwnedItems again{takeTiles()};
  ASSERT_EQ(again.items.size(), 1u);
  EXPECT_EQ(std::get<6>(again.items[0]), 3u);
  preloader->runOnePass();
  EXPECT_TRUE(preloader->getBanMapCopy().empty());
}

TEST_F(ImagesPreloader, EveryLoadAnswersItsOrderEvenWhenItThrows) {
  preloader->setDecoder([](const std::vector<uchar>&) -> cv::Mat { throw std::runtime_error("gone"); });
  order(1, 2, ImageLoadFlag::Reset, 1);
  order(1, 40, 0, 2);  // outside the list: dropped, never read out of bounds
  preloader->runOnePass();
  EXPECT_EQ(log.countPrefix("MatPreloader::userTask(): dropping item from input ID queue because index 40"), 1u);
  finishLoads();
  OwnedItems got{takeTiles()};
  ASSERT_EQ(got.items.size(), 1u);
  EXPECT_EQ(std::get<6>(got.items[0]), 1u);
  EXPECT_EQ(std::get<5>(got.items[0]) & ImageLoadFlag::OtherError, ImageLoadFlag::OtherError);
  EXPECT_TRUE(log.has("MatPreloader::userTask(): failed to load " + std::get<1>(list)[2].native()));
}

TEST_F(ImagesPreloader, DestroyingWhileLargeLoadsRunWaitsForThemAndFreesTheirTiles) {
  const cv::Mat large = gradientImage(2100, 1100);
  for (int i = 0; i < 4; ++i) writeImage(std::get<1>(list)[i].replace_extension(".bmp"), large);
  settings.threadsAtomic = 4;
  for (std::size_t i = 0; i < 4; ++i) order(1, i, 0, i + 1);
  for (int pass = 0; pass < 4; ++pass) preloader->runOnePass();
  ASSERT_EQ(preloader->runningLoads(), 4u);
  preloader.reset();  // loads still running: the destructor waits, then frees the queue
  // Each ends with its line; one the stop cut short is not a failed file.
  EXPECT_EQ(log.countPrefix("MatPreloader::userTask(): loaded ") +
                log.countPrefix("MatPreloader::userTask(): load canceled "),
            4u);
  EXPECT_EQ(log.countPrefix("MatPreloader::userTask(): failed to load "), 0u);
}
