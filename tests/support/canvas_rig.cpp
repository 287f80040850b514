/*
 * Drives the GUI's image window and canvas input through headless frames and plays the preloader
 * by hand: the texture cache is pointed at the rig's own order and tile queues, tests push tiles
 * or failures into the tile queue, and the cache processes them at once. Image and screen points
 * map through the canvas matrix and origin, and the last frame's draw list is read back as glyphs
 * or coloured vertices. Deliveries look their path up by index, so listDirectory must come first.
 */
#include "support/canvas_rig.h"

#include <algorithm>
#include <map>
#include <utility>

#include <glm/matrix.hpp>
#include <gtest/gtest.h>
#include <imgui_internal.h>
#include <opencv2/core.hpp>

#include "app/dock_layout.h"
#include "model/geometry.h"

CanvasRig::CanvasRig(ImVec2 displaySize) : imgui(displaySize) {
  cache.setIdQueue(&orders, &ordersMutex);
  cache.setInputMatsQueue(&tiles, &tilesMutex);
}

CanvasRig::~CanvasRig() {
  std::lock_guard<std::mutex> lock(tilesMutex);
  // Tiles the cache never took still hold their Mat and layout, so each goes to freeMatQueueItem
  // under the queue's lock.
  for (MatQueueItem& item : tiles) freeMatQueueItem(item);
}

void CanvasRig::listDirectory(const std::filesystem::path& dir) {
  ASSERT_TRUE(dirs.requestDirectory(dir));
  ASSERT_TRUE(dirs.runOnePass());
}

std::vector<std::filesystem::path> CanvasRig::listedPaths() {
  // The queue comes untyped with its mutex; the path list is copied under that mutex.
  const QueueAndMutex published = dirs.getOutputQueue();
  std::lock_guard<std::mutex> lock(*std::get<1>(published));
  return std::get<1>(*static_cast<ImagePathList*>(std::get<0>(published)));
}

void CanvasRig::frame() {
  imgui.frame([this] {
    dockSpaceOverMainViewport();
    gui.handleCanvasInput(&dirs, &cache);
    gui.drawImageWindow(&cache, &dirs, &cfg);
  });
}

void CanvasRig::frames(int n) {
  for (int i = 0; i < n; ++i) frame();
}

void CanvasRig::click(glm::vec2 screen, bool shift, bool ctrl, bool alt) {
  ImGuiIO& io = imgui.io();
  io.KeyShift = shift;
  io.KeyCtrl = ctrl;
  io.KeyAlt = alt;
  // Modifiers hold from the hover frame until after release, and press and release land in
  // separate frames.
  mouseAt(screen);
  frame();
  imgui.mouseButton(0, true);
  frame();
  imgui.mouseButton(0, false);
  frame();
  io.KeyShift = io.KeyCtrl = io.KeyAlt = false;
}

void CanvasRig::clickImage(glm::vec2 imagePoint, bool shift, bool ctrl, bool alt) {
  click(screenOf(imagePoint), shift, ctrl, alt);
}

glm::vec2 CanvasRig::screenOf(glm::vec2 imagePoint) const {
  glm::vec2 c;
  transformPoint(gui.canvasMatrix, imagePoint, c);
  return gui.canvas.origin + c;
}

glm::vec2 CanvasRig::imageOf(glm::vec2 screen) const {
  glm::vec2 p;
  transformPoint(glm::inverse(gui.canvasMatrix), screen - gui.canvas.origin, p);
  return p;
}

void CanvasRig::deliverImage(std::size_t index, int width, int height, int tileEdge, int tileCount) {
  const std::vector<std::filesystem::path> paths = listedPaths();
  ASSERT_LT(index, paths.size());
  // E.g. 1000 by 600 with tileEdge 400 gives 3 columns and 2 rows, a last column 200 wide and a
  // last row 200 high; tileEdge 0 makes one tile of the longer side.
  const int m = tileEdge > 0 ? tileEdge : std::max(width, height);
  auto layout = std::make_unique<ArrayData>();
  layout->path = paths[index];
  layout->width = width;
  layout->height = height;
  layout->maxTextureSize = m;
  layout->tileCols = (width + m - 1) / m;
  layout->tileRows = (height + m - 1) / m;
  layout->lastColWidth = layout->tileCols == 1 ? width : width % m;
  layout->lastRowHeight = layout->tileRows == 1 ? height : height % m;
  const int cols = layout->tileCols;
  const int rows = layout->tileRows;
  const int total = cols * rows;
  const int count = tileCount < 0 ? total : std::min(tileCount, total);
  {
    std::lock_guard<std::mutex> lock(tilesMutex);
    for (int i = 0; i < count; ++i) {
      // Tiles go row by row: with 3 columns, tile 4 is column 1, row 1, and edge tiles are clipped
      // to what remains of the image.
      const int x = i % cols;
      const int y = i / cols;
      const int w = std::min(m, width - x * m);
      const int h = std::min(m, height - y * m);
      auto* tile = new cv::Mat(h, w, CV_8UC3, cv::Scalar(10 * i, 100, 200));
      tiles.emplace_back(static_cast<std::size_t>(i), index, cache.getReqID(), tile,
                         i == 0 ? layout.release() : nullptr, 0, cache.orderIdOf(index));
    }
  }
  for (int i = 0; i < count; ++i) cache.processMatQueue();
}

void CanvasRig::deliverFailure(std::size_t index, std::size_t flags) {
  const std::vector<std::filesystem::path> paths = listedPaths();
  ASSERT_LT(index, paths.size());
  auto* layout = new ArrayData();
  layout->path = paths[index];
  layout->maxTextureSize = 16384;
  {
    std::lock_guard<std::mutex> lock(tilesMutex);
    tiles.emplace_back(0, index, cache.getReqID(), nullptr, layout, flags, cache.orderIdOf(index));
  }
  cache.processMatQueue();
}

void CanvasRig::showImage(int index, int width, int height) {
  gui.shownImageIndex = index;
  // The first frame lets the window put out its order; the delivery answers it, and the second
  // frame takes the image up.
  frame();
  deliverImage(static_cast<std::size_t>(index), width, height);
  frame();
  ASSERT_EQ(gui.shownImagePath, listedPaths()[static_cast<std::size_t>(index)]);
}

ImDrawList* CanvasRig::imageWindowDrawList() {
  ImGuiWindow* window = ImGui::FindWindowByName("Image window");
  return window != nullptr ? window->DrawList : nullptr;
}

std::string drawnGlyphs(const ImDrawList* drawList, const ImFont* font, ImU32 color) {
  std::map<std::pair<float, float>, ImWchar> byUv;
  for (const ImFontGlyph& g : font->Glyphs) {
    if (g.Visible) byUv[{g.U0, g.V0}] = static_cast<ImWchar>(g.Codepoint);
  }
  std::string text;
  const ImVector<ImDrawVert>& v = drawList->VtxBuffer;
  for (int i = 0; i + 3 < v.Size; ++i) {
    if (v[i].col != color) continue;
    const auto it = byUv.find({v[i].uv.x, v[i].uv.y});
    if (it == byUv.end()) continue;
    const ImFontGlyph* g = font->FindGlyphNoFallback(it->second);
    // A glyph quad has four vertices, the third at the opposite corner; both corners must match,
    // and then the other three are skipped.
    if (g == nullptr || v[i + 2].uv.x != g->U1 || v[i + 2].uv.y != g->V1) continue;
    text.push_back(static_cast<char>(it->second));
    i += 3;
  }
  return text;
}

std::vector<ImDrawVert> verticesOfColor(const ImDrawList* drawList, ImU32 color) {
  std::vector<ImDrawVert> out;
  for (const ImDrawVert& v : drawList->VtxBuffer) {
    if (v.col == color) out.push_back(v);
  }
  return out;
}
