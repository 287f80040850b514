// The real GL path of the image textures, in a hidden GLFW window. Skipped
// without a display; tests/x11/gl_unit_tests.sh runs these suites under Xvfb.
#include <gtest/gtest.h>

#include <cstdlib>

#include <GL/gl.h>
#include <GLFW/glfw3.h>
#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>

#include "images/array_of_textures.h"
#include "images/gl_facade.h"
#include "images/texture.h"
#include "images_test_util.h"
#include "support/gl_window.h"
#include "support/temp_dir.h"

namespace {

class ImagesTextureGl : public ::testing::Test {
 protected:
  void SetUp() override {
    // Without DISPLAY the test is skipped here, and TearDown skips the context release too.
    if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "no display";
    GLFWwindow* window = sharedHiddenGlWindow();
    ASSERT_NE(window, nullptr);
    glfwMakeContextCurrent(window);
    // Drains error flags left over from earlier work on the shared window, so the later
    // GL_NO_ERROR checks only see errors from this test.
    while (glGetError() != GL_NO_ERROR) {
    }
  }
  void TearDown() override {
    if (std::getenv("DISPLAY") != nullptr) glfwMakeContextCurrent(nullptr);
  }

  // The texture's pixels, rows packed tightly.
  static std::vector<unsigned char> readBack(GLuint name, GLenum format, int width, int height, int channels) {
    std::vector<unsigned char> pixels(static_cast<std::size_t>(width * height * channels));
    glBindTexture(GL_TEXTURE_2D, name);
    // Pack alignment 1 matches the tightly packed vector; with the default of 4, rows of 9 or 15
    // bytes would be padded and overrun the buffer.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glGetTexImage(GL_TEXTURE_2D, 0, format, GL_UNSIGNED_BYTE, pixels.data());
    return pixels;
  }

  // Turns an OpenCV BGR image into tightly packed RGB bytes, row by row, which is the layout
  // readBack returns for GL_RGB.
  static std::vector<unsigned char> rgbOf(const cv::Mat& bgr) {
    std::vector<unsigned char> rgb;
    for (int y = 0; y < bgr.rows; ++y) {
      for (int x = 0; x < bgr.cols; ++x) {
        const cv::Vec3b p = bgr.at<cv::Vec3b>(y, x);
        rgb.insert(rgb.end(), {p[2], p[1], p[0]});
      }
    }
    return rgb;
  }
};

}  // namespace

TEST_F(ImagesTextureGl, TilesReadBackAsRgbForAnyRowLength) {
  LogCapture quiet;
  EXPECT_GE(queryMaxTextureSize(), 1024);
  // OpenCV scalars are in BGR order, so (255, 0, 0) is blue, and it reads back as RGB {0, 0, 255}.
  cv::Mat blue(1, 1, CV_8UC3, cv::Scalar(255, 0, 0));
  Texture b({}, &blue);
  ASSERT_NE(b.getId(), 0u);
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
  EXPECT_EQ(readBack(b.getId(), GL_RGB, 1, 1, 3), (std::vector<unsigned char>{0, 0, 255}));

  // 3 and 5 pixels a row: 9 and 15 bytes, not a multiple of 4.
  const cv::Mat odd = gradientImage(3, 2);
  cv::Mat oddTile = odd.clone();
  Texture t({}, &oddTile);
  ASSERT_NE(t.getId(), 0u);
  EXPECT_EQ(t.getWidth(), 3);
  EXPECT_EQ(t.getHeight(), 2);
  EXPECT_EQ(readBack(t.getId(), GL_RGB, 3, 2, 3), rgbOf(odd));

  const cv::Mat big = gradientImage(11, 7);
  // A 5x3 view into an 11-wide image, so its rows are 33 bytes apart but only 15 bytes long; the
  // texture must follow that stride to read back equal to rgbOf(view).
  cv::Mat view = big(cv::Rect(2, 1, 5, 3));
  Texture v({}, &view);
  ASSERT_NE(v.getId(), 0u);
  EXPECT_EQ(readBack(v.getId(), GL_RGB, 5, 3, 3), rgbOf(view));
  GLint rowLength = -1;
  glGetIntegerv(GL_UNPACK_ROW_LENGTH, &rowLength);
  // The upload must leave GL_UNPACK_ROW_LENGTH back at its default of 0 after uploading a strided
  // view.
  EXPECT_EQ(rowLength, 0);
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_F(ImagesTextureGl, UnloadDeletesTheRealNames) {
  LogCapture quiet;
  ArrayData d;
  // A 5x3 image with a tile edge of 4 splits into two tile columns, 4 and 1 pixels wide, each 3
  // rows high, which matches the two mats loaded below.
  d.path = "/x.png";
  d.tileCols = 2;
  d.tileRows = 1;
  d.width = 5;
  d.height = 3;
  d.lastColWidth = 1;
  d.lastRowHeight = 3;
  d.maxTextureSize = 4;
  ArrayOfTextures aot;
  EXPECT_GE(aot.getMaxTextureSize(), 1024);
  aot.setFromArrayData(&d);
  aot.loadPartialImageFromMat(0, new cv::Mat(gradientImage(4, 3)));
  aot.loadPartialImageFromMat(1, new cv::Mat(gradientImage(1, 3)));
  ASSERT_TRUE(aot.allTexturesLoaded());
  const auto names = aot.textureNames();
  // Every name must be a live GL texture while loaded and no longer a texture after the unload.
  for (unsigned n : names) EXPECT_TRUE(glIsTexture(n));
  aot.unloadTexturesAndRemoveTextureObjects();
  for (unsigned n : names) EXPECT_FALSE(glIsTexture(n));
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_F(ImagesTextureGl, IconsLoadAsRgbaAndAMissingOneStaysEmpty) {
  TempDir tmp;
  cv::Mat bgra(2, 3, CV_8UC4);
  for (int y = 0; y < 2; ++y) {
    // Each pixel gets distinct B, G, R and alpha values so that a channel swap or a dropped alpha
    // shows up in the comparison.
    for (int x = 0; x < 3; ++x) bgra.at<cv::Vec4b>(y, x) = cv::Vec4b(10 * x, 20 * y, 30, 200 + x + y);
  }
  const auto icon = tmp.path() / "icon.png";
  ASSERT_TRUE(cv::imwrite(icon.native(), bgra));

  LogCapture log;
  Texture t(icon);
  ASSERT_NE(t.getId(), 0u);
  EXPECT_EQ(t.getWidth(), 3);
  EXPECT_EQ(t.getHeight(), 2);
  std::vector<unsigned char> expected;
  for (int y = 0; y < 2; ++y) {
    for (int x = 0; x < 3; ++x) {
      const cv::Vec4b p = bgra.at<cv::Vec4b>(y, x);
      // GL returns RGBA, so each BGRA pixel is reordered with alpha kept last.
      expected.insert(expected.end(), {p[2], p[1], p[0], p[3]});
    }
  }
  EXPECT_EQ(readBack(t.getId(), GL_RGBA, 3, 2, 4), expected);
  EXPECT_EQ(log.countPrefix("Texture::Texture texture loaded. Object address: "), 1u);

  log.clear();
  // A missing file leaves id and width at 0 and logs no "texture loaded" line, but the timing and
  // max-size lines are still logged.
  Texture missing(tmp.path() / "missing.png");
  EXPECT_EQ(missing.getId(), 0u);
  EXPECT_EQ(missing.getWidth(), 0);
  EXPECT_EQ(log.countPrefix("Texture::Texture texture loaded."), 0u);
  EXPECT_EQ(log.countPrefix("Texture::Texture loaded in "), 1u);
  EXPECT_TRUE(log.has("Texture::Texture max texture size: " + std::to_string(queryMaxTextureSize()) + "pixels"));
}
