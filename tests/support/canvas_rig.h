#pragma once
// The "Image window" and the canvas input wired by hand around a real
// directory task (driven one pass at a time, no thread) and a real texture
// cache on the fake GL. The rig stands in for the preloader: a test decides
// which image answers, with which layout, how many tiles and which failure,
// so every state of the shown image can be held still for a frame.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <mutex>
#include <vector>

#include <glm/vec2.hpp>
#include <gtest/gtest.h>

#include "app/gui_windows.h"
#include "images/files_and_dirs_task.h"
#include "images/mat_preloader.h"
#include "images/texture_cache.h"
#include "support/fake_gl.h"
#include "support/imgui_fixture.h"

class CanvasRig {
 public:
  explicit CanvasRig(ImVec2 displaySize = ImVec2(1280, 720));
  ~CanvasRig();

  // Lists dir and publishes the listing (one pass of the directory task).
  void listDirectory(const std::filesystem::path& dir);
  // The full paths of the published listing.
  std::vector<std::filesystem::path> listedPaths();

  // One frame as the program runs it for the canvas: the input, then the window.
  void frame();
  void frames(int n);
  // Mouse and keys of the next frames.
  void mouseAt(glm::vec2 screen) { imgui.mouseMove(ImVec2(screen.x, screen.y)); }
  // A left click (press, release) at a screen point with the modifiers given.
  void click(glm::vec2 screen, bool shift = false, bool ctrl = false, bool alt = false);
  // A click at the screen position of an image point under the current view.
  void clickImage(glm::vec2 imagePoint, bool shift = false, bool ctrl = false, bool alt = false);
  // Screen position of an image point under the current view.
  glm::vec2 screenOf(glm::vec2 imagePoint) const;
  // The image point under a screen position.
  glm::vec2 imageOf(glm::vec2 screen) const;
  // The middle of the canvas on the screen.
  glm::vec2 canvasCentre() const { return gui.canvas.origin + gui.canvas.size * 0.5f; }

  // Answers the cache's latest order for the image at index: its layout
  // (width x height, cut into tiles of tileEdge pixels; 0 for one tile) and
  // the first tileCount tiles (all when negative), each turned into a texture.
  void deliverImage(std::size_t index, int width, int height, int tileEdge = 0, int tileCount = -1);
  // Answers the latest order for index with a failure of these flags.
  void deliverFailure(std::size_t index, std::size_t flags);
  // Shows image index: runs frames until its order is out, delivers it whole
  // (width x height) and runs frames until the window shows it.
  void showImage(int index, int width, int height);

  // The draw list of the "Image window" from the last frame.
  static ImDrawList* imageWindowDrawList();

  FakeGlApi gl;
  ScopedGlApi installGl{&gl};
  ImGuiHeadless imgui;
  ProgramSettings settings;
  ExportConfig cfg;
  std::atomic<std::uint64_t> dirReqIdCounter{0};
  FilesAndDirsTask dirs{&dirReqIdCounter};
  std::deque<ImageOrder> orders;
  std::mutex ordersMutex;
  std::deque<MatQueueItem> tiles;
  std::mutex tilesMutex;
  TextureCache cache{&dirReqIdCounter, &settings};
  GuiWindows gui{&settings};
};

// The text drawn in a colour with a font's glyphs, read back from the
// vertices of a draw list (blanks draw nothing, so they are not in it).
std::string drawnGlyphs(const ImDrawList* drawList, const ImFont* font, ImU32 color);
// Vertices of a draw list in exactly this colour.
std::vector<ImDrawVert> verticesOfColor(const ImDrawList* drawList, ImU32 color);

// Both coordinates within tolerance, each checked on its own.
inline void expectNear(glm::vec2 got, glm::vec2 want, float tolerance = 1e-3f) {
  EXPECT_NEAR(got.x, want.x, tolerance);
  EXPECT_NEAR(got.y, want.y, tolerance);
}
