// The program wired by Core itself (not by hand) serves a folder to the
// windows: a wiring mistake in Core shows here.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "images/array_of_textures.h"
#include "images/files_and_dirs_task.h"
#include "images_test_util.h"
#include "support/core_harness.h"
#include "support/log_capture.h"
#include "support/temp_dir.h"

TEST(CoreWiring, ADirectoryRequestReachesTheListingAndTheTextureCache) {
  TempDir tmp;
  writeImage(tmp.path() / "a.png", gradientImage(40, 30));
  writeImage(tmp.path() / "b.png", gradientImage(50, 20));
  CoreHarness h;
  ASSERT_TRUE(h.showDirectory(tmp.path()));
  EXPECT_EQ(h.listedImageNames(), (std::vector<std::string>{"a.png", "b.png"}));
  SharedDirData shared = h.core.filesAndDirs.getSharedData();
  // The texture cache orders through the preloader and gets tiles back: the
  // three queues Core wires are all in use.
  h.core.textureCache.getAOTImage(1, *std::get<0>(shared), 2);
  ASSERT_TRUE(h.frameUntil([&] {
    h.core.textureCache.getAOTImage(1, *std::get<0>(shared), 2);
    const auto* e = h.core.textureCache.entry(1);
    return e != nullptr && e->getWidth() == 50;
  }));
  EXPECT_FALSE(h.gl.liveNames().empty());
}

// Closing while an image still decodes: the shut-down waits for the load, so
// "bye!" is the last line, and the load it cut short is not called a failure.
TEST(CoreShutDown, ByeIsLastAndALoadCutShortIsNoFailure) {
  TempDir tmp;
  writeImage(tmp.path() / "a.png", gradientImage(40, 30));
  LogCapture log;
  {
    CoreHarness h;
    std::atomic<bool> decoding{false};
    MatPreloader& preloader = h.core.matPreloader;
    preloader.setDecoder([&](const std::vector<uchar>&) {
      decoding = true;
      while (!preloader.isStopRequested()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
      // Still decoding after the stop: a shut-down that does not wait for
      // the load writes "bye!" meanwhile, and the load then logs after it.
      for (int i = 0; i < 500 && !log.has("bye!"); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
      return gradientImage(3000, 2500);
    });
    ASSERT_TRUE(h.showDirectory(tmp.path()));
    ASSERT_TRUE(h.frameUntil([&] { return decoding.load(); }));
  }
  const std::vector<std::string> lines = log.lines();
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.back(), "bye!");
  EXPECT_EQ(log.countPrefix("MatPreloader::userTask(): failed to load"), 0u);
  EXPECT_TRUE(log.has("MatPreloader::userTask(): load canceled " + (tmp.path() / "a.png").string()));
}
