// The whole pipeline wired as the program wires it (directory task, preloader,
// texture cache), with real decoding and the fake GL facade: by hand, one pass
// at a time, and with the real threads under rapid directory and image changes.
#include <gtest/gtest.h>

#include <chrono>
#include <random>
#include <set>
#include <thread>

#include "images/array_of_textures.h"
#include "support/fake_gl.h"
#include "images/files_and_dirs_task.h"
#include "images/mat_preloader.h"
#include "images/texture_cache.h"
#include "images_test_util.h"
#include "model/settings.h"
#include "support/temp_dir.h"

namespace fs = std::filesystem;

namespace {

class Pipeline {
 public:
  FakeGlApi gl;
  ScopedGlApi installGl{&gl};
  ProgramSettings settings;
  std::atomic<std::uint64_t> counter{0};
  FilesAndDirsTask files{&counter};
  MatPreloader preloader{&counter, &settings};
  TextureCache cache{&counter, &settings};

  explicit Pipeline(int threads) {
    settings.threadsAtomic = threads;
    settings.threads = threads;
    settings.cacheRadius = 2;
    cache.setIdQueue(preloader.getIdQueue());
    preloader.setImageListSource(files.getOutputQueue());
    cache.setInputMatsQueue(preloader.getOutputQueue());
    preloader.setMaxTextureSize(64);
  }

  // What the image window does each frame: read the listing, ask the cache.
  ArrayOfTextures* show(std::size_t index) {
    SharedDirData shared = files.getSharedData();
    std::size_t count = 0;
    std::size_t id = 0;
    {
      std::lock_guard<std::mutex> lock(*std::get<5>(shared));
      count = std::get<3>(shared)->size();
      id = *std::get<0>(shared);
    }
    if (count > 0 && index >= count) index = count - 1;
    return cache.getAOTImage(index, id, count);
  }

  // The index of a file name in the published listing (its count when absent).
  std::size_t indexOf(const std::string& name) {
    SharedDirData shared = files.getSharedData();
    std::lock_guard<std::mutex> lock(*std::get<5>(shared));
    const auto& names = *std::get<3>(shared);
    return static_cast<std::size_t>(std::find(names.begin(), names.end(), name) - names.begin());
  }

  void checkNames() {
    std::set<GLuint> held;
    for (std::size_t i = 0; i < cache.size(); ++i) {
      if (cache.entry(i) == nullptr) continue;
      for (unsigned name : cache.entry(i)->textureNames()) {
        if (name != 0) held.insert(name);
      }
    }
    EXPECT_EQ(held, gl.liveNames());
    EXPECT_EQ(gl.badDeletes(), 0u);
  }
};

// Folders of images in several sizes (tile edge 64) and one broken file.
void makeImages(const fs::path& dir, int count, int seed) {
  fs::create_directories(dir);
  for (int i = 0; i < count; ++i) {
    const int w = 30 + (i * 37 + seed) % 170;
    const int h = 20 + (i * 53 + seed) % 140;
    writeImage(dir / ("img" + std::to_string(i) + (i % 2 ? ".png" : ".jpg")), gradientImage(w, h));
  }
  touchFile(dir / "broken.png", "not an image");
}

}  // namespace

TEST(ImagesPipeline, ShowsImagesAndTheirNeighboursPassByPass) {
  TempDir tmp;
  makeImages(tmp.path() / "a", 6, 1);
  makeImages(tmp.path() / "b", 3, 2);
  LogCapture quiet;
  Pipeline p(2);

  auto frames = [&](std::size_t index, int n) {
    for (int f = 0; f < n; ++f) {
      p.show(index);
      p.preloader.runOnePass();
      p.preloader.waitForLoads();
      p.cache.update();
      p.checkNames();
    }
    return p.show(index);
  };

  ASSERT_TRUE(p.files.requestDirectory(tmp.path() / "a"));
  p.files.runOnePass();
  std::vector<fs::path> images;
  {
    auto [ptr, mutex] = p.files.getOutputQueue();
    std::lock_guard<std::mutex> lock(*mutex);
    images = std::get<1>(*static_cast<ImagePathList*>(ptr));
  }
  ASSERT_EQ(images.size(), 7u);

  for (std::size_t index : {0u, 3u, 6u}) {
    ArrayOfTextures* shown = frames(index, 40);
    ASSERT_NE(shown, nullptr);
    EXPECT_EQ(shown->getPath(), images[index]);
    if (images[index].filename() == "broken.png") {
      EXPECT_TRUE(shown->getImageUnreadable() || shown->getOtherOpenCvError());
      EXPECT_FALSE(shown->allTexturesLoaded());
      continue;
    }
    ASSERT_TRUE(shown->allTexturesLoaded()) << images[index];
    const cv::Mat decoded = cv::imread(images[index].native());
    EXPECT_EQ(shown->getWidth(), decoded.cols);
    EXPECT_EQ(shown->getHeight(), decoded.rows);
    EXPECT_EQ(static_cast<int>(shown->slotCount()), ((decoded.cols + 63) / 64) * ((decoded.rows + 63) / 64));
    // Neighbours within the radius are cached, nothing beyond it.
    for (std::size_t i = 0; i < images.size(); ++i) {
      const bool inWindow = i + 2 >= index && i <= index + 2;
      EXPECT_EQ(p.cache.isCached(i, 1), inWindow) << index << " " << i;
    }
  }

  // Another directory while loads of the first are queued: its tiles are dropped.
  p.show(1);
  p.preloader.runOnePass();
  ASSERT_TRUE(p.files.requestDirectory(tmp.path() / "b"));
  p.files.runOnePass();
  ArrayOfTextures* shown = frames(0, 40);
  ASSERT_NE(shown, nullptr);
  EXPECT_EQ(shown->getPath().parent_path(), tmp.path() / "b");
  EXPECT_EQ(p.cache.getReqID(), 2u);
  p.cache.clear();
  EXPECT_TRUE(p.gl.liveNames().empty());
  for (const auto& [name, times] : p.gl.deleteCounts()) EXPECT_EQ(times, 1) << name;
}

// Real threads: rapid directory switches and image steps while loads run.
// Meant to run under ThreadSanitizer as part of the normal suite.
TEST(ImagesPipeline, StressOfDirectorySwitchesAndImageStepsWhileLoading) {
  TempDir tmp;
  const std::vector<fs::path> dirs = {tmp.path() / "a", tmp.path() / "b", tmp.path() / "c"};
  for (std::size_t d = 0; d < dirs.size(); ++d) makeImages(dirs[d], 12, static_cast<int>(d));
  LogCapture quiet;
  auto p = std::make_unique<Pipeline>(3);
  p->files.start();
  p->preloader.start();

  std::mt19937 rng(7);
  std::size_t index = 0;
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(400);
  int frame = 0;
  while (std::chrono::steady_clock::now() < until) {
    switch (rng() % 8) {
      case 0:
        p->files.requestDirectory(dirs[rng() % dirs.size()]);
        break;
      case 1:
      case 2:
        index = rng() % 14;
        break;
      case 3:
        p->settings.threadsAtomic = static_cast<int>(rng() % 4);
        p->settings.threads = static_cast<int>(rng() % 4);
        break;
      case 4:
        p->settings.banlistAtomic = rng() % 2 == 0;
        break;
      default:
        break;
    }
    p->show(index);
    p->cache.update();
    if (++frame % 16 == 0) p->checkNames();
    std::this_thread::sleep_for(std::chrono::microseconds(500));
  }

  // Settle on one image: it must arrive complete.
  p->settings.threadsAtomic = 2;
  p->settings.threads = 2;
  p->files.requestDirectory(dirs[1]);
  ArrayOfTextures* shown = nullptr;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (std::chrono::steady_clock::now() < deadline) {
    shown = p->show(p->indexOf("img3.png"));
    p->cache.update();
    if (shown != nullptr && shown->allTexturesLoaded() && shown->getPath().parent_path() == dirs[1]) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ASSERT_NE(shown, nullptr);
  EXPECT_TRUE(shown->allTexturesLoaded()) << shown->getPath() << " slots " << shown->slotCount() << " flags "
                                          << shown->getImageUnreadable() << shown->getOtherOpenCvError();
  EXPECT_EQ(shown->getPath().parent_path(), dirs[1]);
  p->checkNames();
  p->cache.clear();
  EXPECT_TRUE(p->gl.liveNames().empty());
  // Shut down in the program's order while loads may still run.
  p->files.stop();
  p->files.join();
  p->preloader.stop();
  p->preloader.join();
  p.reset();
}
