// The program wired by Core itself (not by hand) serves a folder to the
// windows: a wiring mistake in Core shows here.
#include <gtest/gtest.h>

#include "images/array_of_textures.h"
#include "images/files_and_dirs_task.h"
#include "images_test_util.h"
#include "support/core_harness.h"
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
