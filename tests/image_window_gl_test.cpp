// The "Image window" with real OpenGL: the program's Core shows a real image
// file through the real texture cache, Dear ImGui's OpenGL 3 renderer draws
// the frame, and the pixels read back show the image at its fitted place.
// Skipped without a display; tests/x11/gl_unit_tests.sh runs it under Xvfb.
#define GL_GLEXT_PROTOTYPES
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include <GL/gl.h>
#include <GL/glext.h>
#include <GLFW/glfw3.h>
#include <backends/imgui_impl_opengl3.h>
#include <imgui.h>
#include <opencv2/core.hpp>

#include "app/core.h"
#include "app/dock_layout.h"
#include "images/array_of_textures.h"
#include "images_test_util.h"
#include "support/gl_window.h"
#include "support/temp_dir.h"

namespace {

constexpr int kWidth = 600;
constexpr int kHeight = 1000;

// RGB of one pixel of the read-back frame, y down as on the screen.
struct Frame {
  std::vector<unsigned char> rgba;
  cv::Vec3i at(int x, int y) const {
    const std::size_t i = (static_cast<std::size_t>(kHeight - 1 - y) * kWidth + static_cast<std::size_t>(x)) * 4;
    return {rgba[i], rgba[i + 1], rgba[i + 2]};
  }
};

bool near(cv::Vec3i a, cv::Vec3i b) {
  return std::abs(a[0] - b[0]) <= 2 && std::abs(a[1] - b[1]) <= 2 && std::abs(a[2] - b[2]) <= 2;
}

class ImageWindowGl : public ::testing::Test {
 protected:
  void SetUp() override {
    if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "no display";
    GLFWwindow* window = sharedHiddenGlWindow();
    ASSERT_NE(window, nullptr);
    glfwMakeContextCurrent(window);
    // The frame is drawn into a framebuffer of our own: a hidden window's
    // pixels need not be kept.
    glGenFramebuffers(1, &fbo);
    glGenRenderbuffers(1, &colour);
    glBindRenderbuffer(GL_RENDERBUFFER, colour);
    glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, kWidth, kHeight);
    glBindFramebuffer(GL_FRAMEBUFFER, fbo);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, colour);
    ASSERT_EQ(glCheckFramebufferStatus(GL_FRAMEBUFFER), static_cast<GLenum>(GL_FRAMEBUFFER_COMPLETE));

    ImGui::CreateContext();
    ImGuiIO& io = ImGui::GetIO();
    io.IniFilename = nullptr;
    io.DisplaySize = ImVec2(kWidth, kHeight);
    io.DeltaTime = 1.0f / 60.0f;
    ImGui::StyleColorsDark();
    ASSERT_TRUE(ImGui_ImplOpenGL3_Init("#version 130"));
  }

  void TearDown() override {
    if (std::getenv("DISPLAY") == nullptr) return;
    ImGui_ImplOpenGL3_Shutdown();
    ImGui::DestroyContext();
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glDeleteRenderbuffers(1, &colour);
    glDeleteFramebuffers(1, &fbo);
    glfwMakeContextCurrent(nullptr);
  }

  // One frame of the program's loop, rendered and read back.
  Frame frame(Core& core) {
    ImGui_ImplOpenGL3_NewFrame();
    ImGui::NewFrame();
    dockSpaceOverMainViewport();
    core.update();
    core.drawWindows();
    ImGui::Render();
    glViewport(0, 0, kWidth, kHeight);
    glClearColor(0.45f, 0.55f, 0.60f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
    Frame f;
    f.rgba.resize(static_cast<std::size_t>(kWidth) * kHeight * 4);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, kWidth, kHeight, GL_RGBA, GL_UNSIGNED_BYTE, f.rgba.data());
    return f;
  }

  GLuint fbo = 0;
  GLuint colour = 0;
};

}  // namespace

// A landscape image in a window taller than wide: under "fit, keep ratio" it
// spans the canvas width and is centred vertically.
TEST_F(ImageWindowGl, ALandscapeImageSpansTheCanvasWidthCentredVertically) {
  TempDir tmp;
  // BGR (200, 50, 20) shows as RGB (20, 50, 200); a 400 x 100 image.
  writeImage(tmp.path() / "wide.png", cv::Mat(100, 400, CV_8UC3, cv::Scalar(200, 50, 20)));
  const cv::Vec3i imageColour(20, 50, 200);
  const cv::Vec3i canvasGrey(127, 127, 127);

  LogCapture quiet;
  Core core;
  core.loadToolIcons();
  ASSERT_TRUE(core.filesAndDirs.requestDirectory(tmp.path()));
  GuiWindows& gui = core.gui;
  Frame shot;
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  for (;;) {
    shot = frame(core);
    const ArrayOfTextures* image = core.textureCache.entry(0);
    if (!gui.shownImagePath.empty() && image != nullptr && image->allTexturesLoaded()) break;
    ASSERT_LT(std::chrono::steady_clock::now(), end) << "the image never arrived";
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  shot = frame(core);
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));

  const CanvasGeometry& c = gui.canvas;
  ASSERT_GT(c.size.y, c.size.x) << "the canvas is meant to be tall";
  const int left = static_cast<int>(c.origin.x);
  const int right = static_cast<int>(c.end.x);
  const int top = static_cast<int>(c.origin.y);
  const int bottom = static_cast<int>(c.end.y);
  const float imageHeight = c.size.x / 4.0f;
  const float expectedTop = c.origin.y + (c.size.y - imageHeight) / 2.0f;

  // Down the middle column: grey canvas, then the image, then grey again.
  // The image's axes lie along its top and left edges, so edges may be off
  // by the two pixels of an axis.
  const int midX = (left + right) / 2;
  int firstRow = -1, lastRow = -1;
  for (int y = top; y < bottom; ++y) {
    if (!near(shot.at(midX, y), imageColour)) continue;
    if (firstRow < 0) firstRow = y;
    lastRow = y;
  }
  ASSERT_GE(firstRow, 0) << "the image is not on the screen";
  EXPECT_NEAR(firstRow, expectedTop, 2.5);
  EXPECT_NEAR(lastRow + 1, expectedTop + imageHeight, 2.5);
  EXPECT_TRUE(near(shot.at(midX, top + 5), canvasGrey));
  EXPECT_TRUE(near(shot.at(midX, bottom - 5), canvasGrey));

  // Across the middle row: the image from one side of the canvas to the other.
  const int midY = static_cast<int>(expectedTop + imageHeight / 2.0f);
  int firstCol = -1, lastCol = -1;
  for (int x = left - 3; x < right + 3; ++x) {
    if (!near(shot.at(x, midY), imageColour)) continue;
    if (firstCol < 0) firstCol = x;
    lastCol = x;
  }
  EXPECT_NEAR(firstCol, left, 2.5);
  EXPECT_NEAR(lastCol + 1, right, 1.5);
}
