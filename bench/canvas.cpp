// CPU time to build one frame of the "Image window" (new frame to Render,
// headless) with one shown image carrying 10,000 rectangles, 2,000 polygons
// of 16 vertices, 2,000 points, 2,000 vectors and 500 ratios of two
// distances, against a bare loop that adds the same draw-list primitives at
// the same places in a frame of its own. Target: ratio at most 1.5.
#include <time.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <random>
#include <vector>

#include <imgui.h>

#include "app/dock_layout.h"
#include "app/gui_windows.h"
#include "bench_util.h"
#include "images/array_of_textures.h"
#include "images/texture.h"
#include "images_test_util.h"
#include "model/geometry.h"
#include "support/canvas_rig.h"
#include "support/log_capture.h"
#include "support/temp_dir.h"

namespace {

constexpr int kFrames = 100;

// Measures CPU time of the calling thread only, as seconds plus nanoseconds in one double, so work
// on other threads and time spent waiting stay out of both timings.
double threadSeconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// The fixed seed 7 places the same marks on every run; positions are uniform over the image and
// sides lie between 8 and 300 image pixels.
void fillMarks(GuiWindows& gui, glm::vec2 imageSize) {
  std::mt19937 rng(7);
  std::uniform_real_distribution<float> x(0.0f, imageSize.x), y(0.0f, imageSize.y), side(8.0f, 300.0f);
  const auto point = [&] { return glm::vec2(x(rng), y(rng)); };
  for (int i = 0; i < 10000; ++i) gui.selections.push_back({point(), {side(rng), side(rng)}, {"kot"}});
  for (int i = 0; i < 2000; ++i) {
    const glm::vec2 c = point();
    const float r = side(rng) / 2.0f;
    std::vector<glm::vec2> vertices;
    // Sixteen vertices evenly spaced on a circle of radius side/2, each 2π/16 apart.
    for (int k = 0; k < 16; ++k) {
      const float a = 6.2831853f * static_cast<float>(k) / 16.0f;
      vertices.push_back(c + r * glm::vec2(std::cos(a), std::sin(a)));
    }
    gui.polygons.push_back({vertices, {"kot"}});
  }
  for (int i = 0; i < 2000; ++i) gui.points.push_back({point(), {"kot"}});
  for (int i = 0; i < 2000; ++i) gui.vectors.push_back({{point(), point()}, {"kot"}});
  for (int i = 0; i < 500; ++i) gui.ratios.push_back({{{point(), point()}, {point(), point()}}, {"kot"}});
}

// The primitives the window adds for the marks, in screen coordinates.
struct Primitives {
  struct Rect {
    ImVec2 a, b;
    ImU32 col;
  };
  struct Line {
    ImVec2 a, b;
    ImU32 col;
    float thickness;
  };
  struct Circle {
    ImVec2 c;
    float r;
    ImU32 col;
  };
  struct Image {
    ImTextureID id;
    ImVec2 a, b;
  };
  ImVec2 topLeft, bottomRight, origin, end;
  std::vector<Image> images;
  std::vector<Rect> filled, outlined;
  std::vector<Line> lines;
  std::vector<std::vector<ImVec2>> polylines;
  std::vector<Circle> circles;
};

// Rebuilds, from the canvas geometry and matrix left by the last window frame, the primitives that
// window adds, so the bare loop draws the same shapes at the same screen places; it needs at least
// one drawn frame first.
Primitives primitivesOf(GuiWindows& gui, ArrayOfTextures& image, const ExportConfig& cfg) {
  Primitives p;
  const CanvasGeometry& c = gui.canvas;
  // Maps an image point through canvasMatrix, then shifts it by the canvas origin to reach screen
  // coordinates.
  const auto toScreen = [&](glm::vec2 q) {
    glm::vec2 s;
    transformPoint(gui.canvasMatrix, q, s);
    return ImVec2(c.origin.x + s.x, c.origin.y + s.y);
  };
  p.topLeft = ImVec2(c.topLeft.x, c.topLeft.y);
  p.bottomRight = ImVec2(c.bottomRight.x, c.bottomRight.y);
  p.origin = ImVec2(c.origin.x, c.origin.y);
  p.end = ImVec2(c.end.x, c.end.y);
  // Tile rectangles are transformed first; each is then read relative to the canvas and offset by
  // its origin.
  image.transformTileRects(gui.canvasMatrix);
  for (int ty = 0; ty < image.getTileRows(); ++ty) {
    for (int tx = 0; tx < image.getTileCols(); ++tx) {
      const auto& [a, b] = *image.getTileRect(tx, ty);
      p.images.push_back({reinterpret_cast<ImTextureID>(static_cast<std::intptr_t>(image.getTextureAddr(tx, ty)->getId())),
                          ImVec2(c.origin.x + a.x, c.origin.y + a.y), ImVec2(c.origin.x + b.x, c.origin.y + b.y)});
    }
  }
  // The two axis lines, red along x and green along y, span ±16384 image units.
  p.lines.push_back({toScreen({-16384, 0}), toScreen({16384, 0}), IM_COL32(255, 0, 0, 255), 2});
  p.lines.push_back({toScreen({0, -16384}), toScreen({0, 16384}), IM_COL32(0, 255, 0, 255), 2});
  // Each selection yields two filled rectangles (the selection, then its margin) and one outline
  // (the cut-out), so filled always holds exactly twice as many entries as outlined.
  for (const auto& [pos, size, labels] : gui.selections) {
    const CutOutRects r = cutOutRectsOf({pos, size}, cfg);
    const auto& [mp, ms] = r.margin;
    const auto& [cp, cs] = r.cutOut;
    p.filled.push_back({toScreen(pos), toScreen(pos + size), IM_COL32(0, 255, 0, 24)});
    p.filled.push_back({toScreen(mp), toScreen(mp + ms), IM_COL32(255, 255, 0, 24)});
    p.outlined.push_back({toScreen(cp), toScreen(cp + cs), IM_COL32(255, 0, 0, 255)});
  }
  for (const auto& [vertices, labels] : gui.polygons) {
    std::vector<ImVec2> line;
    for (glm::vec2 v : vertices) line.push_back(toScreen(v));
    // Closes the outline by repeating the first vertex; front() needs a non-empty polygon, and
    // fillMarks always gives 16 vertices.
    line.push_back(line.front());
    p.polylines.push_back(line);
  }
  // Every distance becomes two lines: a translucent white one 6 wide beneath, then the coloured
  // one 1 wide on top.
  const auto distance = [&](glm::vec2 a, glm::vec2 b, ImU32 col) {
    p.lines.push_back({toScreen(a), toScreen(b), IM_COL32(255, 255, 255, 128), 6});
    p.lines.push_back({toScreen(a), toScreen(b), col, 1});
  };
  for (const auto& [segment, labels] : gui.vectors)
    distance(std::get<0>(segment), std::get<1>(segment), gui.segmentColors[3]);
  for (const auto& [segments, labels] : gui.ratios) {
    for (std::size_t k = 0; k < segments.size(); ++k)
      distance(std::get<0>(segments[k]), std::get<1>(segments[k]), gui.segmentColors[k]);
  }
  for (const auto& [q, labels] : gui.points) {
    const ImVec2 s = toScreen(q);
    const ImU32 white = IM_COL32(255, 255, 255, 128), red = IM_COL32(255, 0, 0, 128);
    // Five concentric filled circles, radii 10 down to 2, alternate white and red; the largest
    // goes first so each smaller one stays visible.
    p.circles.push_back({s, 10, white});
    p.circles.push_back({s, 8, red});
    p.circles.push_back({s, 6, white});
    p.circles.push_back({s, 4, red});
    p.circles.push_back({s, 2, white});
  }
  return p;
}

// The background and border lie outside the clip; images, rectangles, polylines, lines and circles
// follow in that order, clipped to origin..end.
void addPrimitives(const Primitives& p) {
  ImGui::Begin("Image window");
  ImDrawList* dl = ImGui::GetWindowDrawList();
  dl->AddRectFilled(p.topLeft, p.bottomRight, IM_COL32(127, 127, 127, 255));
  dl->AddRect(p.topLeft, p.bottomRight, IM_COL32(255, 255, 255, 255));
  dl->PushClipRect(p.origin, p.end, true);
  for (const auto& i : p.images) dl->AddImage(i.id, i.a, i.b);
  // Filled entries 2i and 2i+1 belong to outline i, keeping each selection's three rectangles
  // together as primitivesOf stored them.
  for (std::size_t i = 0; i < p.outlined.size(); ++i) {
    dl->AddRectFilled(p.filled[2 * i].a, p.filled[2 * i].b, p.filled[2 * i].col);
    dl->AddRectFilled(p.filled[2 * i + 1].a, p.filled[2 * i + 1].b, p.filled[2 * i + 1].col);
    dl->AddRect(p.outlined[i].a, p.outlined[i].b, p.outlined[i].col);
  }
  for (const auto& line : p.polylines)
    dl->AddPolyline(line.data(), static_cast<int>(line.size()), IM_COL32(180, 255, 25, 128), 0, 8.0f);
  for (const auto& l : p.lines) dl->AddLine(l.a, l.b, l.col, l.thickness);
  for (const auto& c : p.circles) dl->AddCircleFilled(c.c, c.r, c.col);
  dl->PopClipRect();
  ImGui::End();
}

}  // namespace

int main() {
  LogCapture quiet;
  TempDir tmp;
  touchFile(tmp.path() / "shown.png");
  CanvasRig rig;
  // The OpenGL 3 renderer offers vertex offsets (GL 3.2 and up): draw lists
  // beyond 64k vertices.
  rig.imgui.io().BackendFlags |= ImGuiBackendFlags_RendererHasVtxOffset;
  rig.listDirectory(tmp.path());
  // A large photo in tiles of 1024 pixels.
  rig.frame();
  rig.deliverImage(0, 6000, 4000, 1024);
  rig.frame();
  // Marks are in image pixels, so they are spread over the 6000 x 4000 image just delivered.
  fillMarks(rig.gui, {6000, 4000});
  rig.mouseAt(rig.canvasCentre());
  // Three untimed frames let the window settle before the timed ones.
  rig.frames(3);

  std::vector<double> window;
  std::size_t windowVertices = 0;
  for (int i = 0; i < kFrames; ++i) {
    const double t0 = threadSeconds();
    rig.frame();
    window.push_back(threadSeconds() - t0);
    // Only the last frame's vertex count is kept; printed beside the bare count, it shows whether
    // both sides drew the same amount.
    windowVertices = static_cast<std::size_t>(CanvasRig::imageWindowDrawList()->VtxBuffer.Size);
  }

  // Cache entry 0 is the image delivered above, whose tiles the bare frame draws.
  ArrayOfTextures* image = rig.cache.entry(0);
  const Primitives prims = primitivesOf(rig.gui, *image, rig.cfg);
  std::vector<double> bare;
  std::size_t bareVertices = 0;
  // Three extra frames run first and are dropped, matching the three untimed frames before the
  // window's timings.
  for (int i = 0; i < kFrames + 3; ++i) {
    const double t0 = threadSeconds();
    rig.imgui.frame([&] {
      // The dock space is set up here too, so both frames carry the same overhead besides the
      // marks.
      dockSpaceOverMainViewport();
      addPrimitives(prims);
    });
    if (i >= 3) bare.push_back(threadSeconds() - t0);
    bareVertices = static_cast<std::size_t>(CanvasRig::imageWindowDrawList()->VtxBuffer.Size);
  }

  const double w = median(window);
  const double b = median(bare);
  std::printf("canvas frame, %zu rectangles, %zu polygons, %zu points, %zu vectors, %zu ratios\n",
              rig.gui.selections.size(), rig.gui.polygons.size(), rig.gui.points.size(), rig.gui.vectors.size(),
              rig.gui.ratios.size());
  std::printf("  Image window frame: %8.3f ms CPU (%zu vertices)\n", w * 1e3, windowVertices);
  std::printf("  bare primitives:    %8.3f ms CPU (%zu vertices)\n", b * 1e3, bareVertices);
  // The target is printed only; the program returns 0 whatever the ratio.
  std::printf("  ratio: %.3f (target <= 1.5)\n", w / b);
  return 0;
}
