// Textures, tiled textures and the texture cache without a GL context,
// through the fake GL facade.
#include <gtest/gtest.h>

#include <random>

#include <opencv2/core.hpp>

#include "images/array_of_textures.h"
#include "support/fake_gl.h"
#include "images/texture.h"
#include "images/texture_cache.h"
#include "images_test_util.h"
#include "model/settings.h"

namespace {

// Fixture for tests that need GL. gl is declared before installGl, so the fake exists before
// ScopedGlApi installs it, and the fake outlives it when members are destroyed in reverse order.
class WithFakeGl : public ::testing::Test {
 protected:
  FakeGlApi gl;
  ScopedGlApi installGl{&gl};
};

// Builds the layout that a tiled load would produce. When the image fits, it is one tile whose
// last sizes are the full width and height. Otherwise the counts are ceilings. For example, 2500
// at edge 1024 gives 2 + 1 = 3 columns with a last width of 452, while 2048 gives 2 columns with a
// last width of 0.
ArrayData layoutOf(int w, int h, int edge, const std::filesystem::path& path = "/d/img.png") {
  ArrayData d;
  d.path = path;
  d.width = w;
  d.height = h;
  d.maxTextureSize = edge;
  if (w <= edge && h <= edge) {
    d.tileCols = d.tileRows = 1;
    d.lastColWidth = w;
    d.lastRowHeight = h;
  } else {
    d.tileCols = w / edge + (w % edge > 0);
    d.lastColWidth = w % edge;
    d.tileRows = h / edge + (h % edge > 0);
    d.lastRowHeight = h % edge;
  }
  return d;
}

// Returned as a raw heap pointer because loadPartialImageFromMat takes the pointer itself. The
// tests below rely on it freeing tiles it rejects.
cv::Mat* smallTile() { return new cv::Mat(2, 3, CV_8UC3, cv::Scalar(1, 2, 3)); }

}  // namespace

using ImagesTexture = WithFakeGl;

// An upload is refused in three cases: a null Mat returns id 0 silently, an empty Mat is logged,
// and a one-channel Mat creates no GL name. Only 8-bit three-channel data reaches GL.
TEST_F(ImagesTexture, UploadsBgrTilesTightlyPackedAndRefusesWhatItCannotUpload) {
  LogCapture log;
  Texture none({}, nullptr);
  EXPECT_EQ(none.getId(), 0u);
  EXPECT_TRUE(log.lines().empty());

  cv::Mat empty;
  Texture emptyTex({}, &empty);
  EXPECT_EQ(emptyTex.getId(), 0u);
  EXPECT_TRUE(log.has("Texture::LoadOpenGLTextureViaOpenCVMat image empty"));
  EXPECT_EQ(gl.createdCount(), 0u);

  cv::Mat gray(2, 2, CV_8UC1);
  EXPECT_EQ(Texture({}, &gray).getId(), 0u);
  EXPECT_EQ(gl.createdCount(), 0u);

  cv::Mat tile(2, 3, CV_8UC3, cv::Scalar(255, 0, 0));
  log.clear();
  Texture t({}, &tile);
  EXPECT_NE(t.getId(), 0u);
  EXPECT_EQ(t.getWidth(), 3);
  EXPECT_EQ(t.getHeight(), 2);
  EXPECT_TRUE(log.has("Texture::LoadOpenGLTextureViaOpenCVMat is img data continuous: 1"));
  EXPECT_TRUE(log.has("Texture::LoadOpenGLTextureViaOpenCVMat generated Texture id: " + std::to_string(t.getId())));
  // The 3-pixel rows are 9 bytes, which is not a multiple of the default unpack alignment of 4.
  // Alignment 1 lets GL read them packed, and the BGR source format avoids any channel swap on the
  // CPU.
  ASSERT_EQ(gl.uploads().size(), 1u);
  EXPECT_EQ(gl.uploads()[0].name, t.getId());
  EXPECT_EQ(gl.uploads()[0].internalFormat, GL_RGB);
  EXPECT_EQ(gl.uploads()[0].format, static_cast<GLenum>(GL_BGR));
  EXPECT_EQ(gl.uploads()[0].unpackAlignment, 1);
  // A copy holds the same GL name, so copying never uploads again.
  Texture copy = t;
  EXPECT_EQ(copy.getId(), t.getId());

  // A view into a larger image is read in place, row by row of the larger
  // image, and the row length is put back for other uploads.
  const cv::Mat big = gradientImage(10, 10);
  // Rect(x=1, y=2, w=3, h=4) keeps the parent's 10-pixel stride. GL must therefore be told a row
  // length of 10, and the view's first pixel is big(2,1) and its last is big(5,3).
  cv::Mat view = big(cv::Rect(1, 2, 3, 4));
  EXPECT_NE(Texture({}, &view).getId(), 0u);
  const auto& up = gl.uploads().back();
  EXPECT_EQ(up.unpackRowLength, 10);
  EXPECT_EQ(up.width, 3);
  EXPECT_EQ(up.height, 4);
  const cv::Vec3b first = view.at<cv::Vec3b>(0, 0);
  const cv::Vec3b last = view.at<cv::Vec3b>(3, 2);
  EXPECT_EQ(up.firstPixel, (std::vector<unsigned char>{first[0], first[1], first[2]}));
  EXPECT_EQ(up.lastPixel, (std::vector<unsigned char>{last[0], last[1], last[2]}));
  // Resetting the row length to 0 restores the default, so later tight uploads are not read with a
  // stride of 10.
  EXPECT_EQ(gl.currentUnpackRowLength(), 0);
}

// When the upload reports an error, the generated name is deleted exactly once and the texture
// keeps id 0. The error is logged as the decimal GL code, which is 1285 for GL_OUT_OF_MEMORY.
TEST_F(ImagesTexture, AFailedUploadGivesItsNameBack) {
  LogCapture log;
  cv::Mat tile(4, 4, CV_8UC3);
  gl.errorsOnNextUpload = {GL_OUT_OF_MEMORY};
  Texture t({}, &tile);
  EXPECT_EQ(t.getId(), 0u);
  EXPECT_TRUE(gl.liveNames().empty());
  EXPECT_EQ(gl.badDeletes(), 0u);
  const auto err = log.errLines();
  ASSERT_FALSE(err.empty());
  EXPECT_EQ(err[0], "Texture::LoadOpenGLTextureViaOpenCVMat OpenGL error: 1285");
}

using ImagesArrayOfTextures = WithFakeGl;

// Before any layout the edge is 16384 and nothing counts as loaded. A 2500 by 1000 image at edge
// 1024 gives three slots, and the last rectangle is cut to x 2500.
TEST_F(ImagesArrayOfTextures, LayoutGivesSlotsAndTileRectangles) {
  LogCapture log;
  ArrayOfTextures aot;
  EXPECT_EQ(aot.getMaxTextureSize(), 16384);
  EXPECT_FALSE(aot.allTexturesLoaded());

  ArrayData d = layoutOf(2500, 1000, 1024);
  aot.setFromArrayData(&d);
  EXPECT_EQ(aot.slotCount(), 3u);
  EXPECT_EQ(aot.getMaxTextureSize(), 1024);
  using R = TileRectGrid::Rect;
  const std::vector<R> expected = {R{{0, 0}, {1024, 1000}}, R{{1024, 0}, {2048, 1000}}, R{{2048, 0}, {2500, 1000}}};
  for (int x = 0; x < 3; ++x) {
    ASSERT_NE(aot.getTileRect(x, 0), nullptr);
    EXPECT_EQ(*aot.getTileRect(x, 0), expected[static_cast<std::size_t>(x)]) << x;
  }
  // Indexes outside the grid, on either side, give nullptr instead of reading past the slots.
  EXPECT_EQ(aot.getTileRect(3, 0), nullptr);
  EXPECT_EQ(aot.getTileRect(-1, 0), nullptr);

  glm::mat3 scale(1.0f);
  scale[0][0] = 0.5f;
  scale[1][1] = 2.0f;
  // The matrix scales x by 0.5 and y by 2. The last tile {2048,0}-{2500,1000} therefore becomes
  // {1024,0}-{1250,2000}.
  aot.transformTileRects(scale);
  EXPECT_EQ(*aot.getTileRect(2, 0), (R{{1024, 0}, {1250, 2000}}));

  ArrayData grid = layoutOf(3000, 2500, 1024);
  ArrayOfTextures g;
  g.setFromArrayData(&grid);
  // For 3000 by 2500, the last column is 952 wide and the last row 452 high, so tile (2,2) ends at
  // 2048 + 952 and 2048 + 452.
  EXPECT_EQ(*g.getTileRect(2, 2), (R{{2048, 2048}, {3000, 2500}}));
  EXPECT_EQ(*g.getTileRect(1, 1), (R{{1024, 1024}, {2048, 2048}}));
  ArrayData square = layoutOf(2048, 2048, 1024);
  g.setFromArrayData(&square);
  // For 2048 square the last sizes are 0, yet tile (1,1) is still a full 1024 edge. A zero last
  // size therefore means the grid divides exactly.
  EXPECT_EQ(*g.getTileRect(1, 1), (R{{1024, 1024}, {2048, 2048}}));

  // A layout with all sizes zero gives no slots. Lookups then log or return nullptr instead of
  // indexing an empty grid.
  ArrayData zero;
  zero.path = "/d/bad.png";
  zero.maxTextureSize = 1024;
  ArrayOfTextures failed;
  failed.setFromArrayData(&zero);
  EXPECT_EQ(failed.slotCount(), 0u);
  EXPECT_FALSE(failed.allTexturesLoaded());
  log.clear();
  EXPECT_EQ(failed.getTextureAddr(0, 0), nullptr);
  EXPECT_TRUE(log.has("ArrayOfTextures::getTextureAddr() index out of range"));
  EXPECT_EQ(failed.getTileRect(0, 0), nullptr);
}

TEST_F(ImagesArrayOfTextures, TilesFillSlotsAndEveryNameIsReleasedOnce) {
  LogCapture log;
  auto aot = std::make_unique<ArrayOfTextures>();
  // The width 3 is over edge 2, so this takes the tiled branch: 2 columns with a last width of 1,
  // and 1 row with a last height of 0.
  ArrayData d = layoutOf(3, 2, 2);  // 2 x 1 grid
  aot->setFromArrayData(&d);
  // A null tile creates no GL name.
  aot->loadPartialImageFromMat(0, nullptr);
  EXPECT_EQ(gl.createdCount(), 0u);
  aot->loadPartialImageFromMat(2, smallTile());  // one past the end: freed, not stored
  aot->loadPartialImageFromMat(-1, smallTile());
  // Both 2 and -1 take the same out-of-range message.
  EXPECT_EQ(log.countPrefix("loadPartialImageFromMat(index,mat): index too big"), 2u);
  EXPECT_EQ(gl.createdCount(), 0u);

  aot->loadPartialImageFromMat(0, smallTile());
  EXPECT_FALSE(aot->allTexturesLoaded());
  aot->loadPartialImageFromMat(1, smallTile());
  EXPECT_TRUE(aot->allTexturesLoaded());
  // The same slot again: the old texture goes, the new one stays.
  aot->loadPartialImageFromMat(1, smallTile());
  // Only two names stay live after slot 1 is filled twice, because the replaced one was deleted.
  EXPECT_EQ(gl.liveNames().size(), 2u);
  // A second layout releases what the first one held.
  aot->setFromArrayData(&d);
  EXPECT_TRUE(gl.liveNames().empty());
  aot->loadPartialImageFromMat(0, smallTile());
  aot->loadPartialImageFromMat(1, smallTile());
  aot->loadPartialImageFromMat(1, smallTile());
  EXPECT_EQ(gl.liveNames().size(), 2u);

  const auto names = aot->textureNames();
  log.clear();
  const std::size_t callsBefore = gl.deleteCalls();
  aot->unloadTexturesAndRemoveTextureObjects();
  // All names of the grid go to GL in a single delete call, after each id is logged.
  EXPECT_EQ(gl.deleteCalls(), callsBefore + 1);
  EXPECT_EQ(log.matching({"ArrayOfTextures::"}),
            (std::vector<std::string>{
                "ArrayOfTextures::unloadTexturesAndRemoveTextureObjects(): deleting texture objects /d/img.png",
                "ArrayOfTextures::unloadTexturesAndRemoveTextureObjects Texture id to delete: " +
                    std::to_string(names[0]),
                "ArrayOfTextures::unloadTexturesAndRemoveTextureObjects Texture id to delete: " +
                    std::to_string(names[1]),
                "ArrayOfTextures::unloadTexturesAndRemoveTextureObjects(): deleting 2 GL textures /d/img.png"}));
  // The grid is cleared but the path is kept, so later log lines still name the file.
  EXPECT_EQ(aot->getTileCols(), 0);
  EXPECT_EQ(aot->getPath(), "/d/img.png");
  log.clear();
  // The destructor unloads again. With no names left, it logs a count of 0 and makes no GL call,
  // so no name is deleted twice.
  aot.reset();  // unloads again: nothing left, no GL call
  EXPECT_EQ(gl.deleteCalls(), callsBefore + 1);
  EXPECT_TRUE(log.has("ArrayOfTextures::unloadTexturesAndRemoveTextureObjects(): deleting 0 GL textures /d/img.png"));
  EXPECT_TRUE(gl.liveNames().empty());
  EXPECT_EQ(gl.badDeletes(), 0u);
  for (const auto& [name, times] : gl.deleteCounts()) EXPECT_EQ(times, 1) << name;
}

TEST_F(ImagesArrayOfTextures, WarnsWhenUnloadingTextureNameOne) {
  LogCapture log;
  ArrayOfTextures aot;
  // 3 by 2 fits in edge 4, so this is a single tile. The fake hands out 1 as the first name, which
  // triggers the warning below.
  ArrayData d = layoutOf(3, 2, 4);
  aot.setFromArrayData(&d);
  aot.loadPartialImageFromMat(0, smallTile());
  ASSERT_EQ(aot.textureNames()[0], 1u);
  aot.unloadTexturesAndRemoveTextureObjects();
  EXPECT_TRUE(log.has("ArrayOfTextures::unloadTexturesAndRemoveTextureObjects !!!!!!!!!!!!!!!!! unloading wrong "
                      "texture !!!!!!!!!!!!!!!!!!!!!"));
}
