// Input of the canvas: zoom about the mouse, pan, stepping through the
// images, and the marks made by clicks with each selector tool.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>

#include <glm/matrix.hpp>

#include <glm/common.hpp>

#include "app/gui_windows.h"
#include "images_test_util.h"
#include "model/geometry.h"
#include "support/canvas_rig.h"
#include "support/temp_dir.h"

namespace {

float scaleOf(const glm::mat3& m) { return m[0][0]; }

bool finiteMatrix(const glm::mat3& m) {
  for (int c = 0; c < 3; ++c)
    for (int r = 0; r < 3; ++r)
      if (!std::isfinite(m[c][r])) return false;
  return std::isfinite(glm::determinant(m)) && glm::determinant(m) != 0.0f;
}

// A folder of n files the listing takes for images; the rig answers for them.
class CanvasInput : public ::testing::Test {
 protected:
  void SetUp() override { makeFolder(10); }

  void makeFolder(int n) {
    for (int i = 0; i < n; ++i) touchFile(tmp.path() / ("img" + std::to_string(100 + i) + ".png"));
    rig.listDirectory(tmp.path());
  }

  // The image at index shown, the mouse resting over the canvas. Dear ImGui
  // puts the mouse on whole pixels, so the view is one of scale 1 at a whole
  // offset: whole image points are then clicked exactly.
  void showOverCanvas(int index = 0, int w = 400, int h = 300) {
    rig.showImage(index, w, h);
    rig.gui.canvasMatrix = glm::mat3(1.0f);
    translate2D(rig.gui.canvasMatrix, {10, 20});
    rig.mouseAt(rig.canvasCentre() + glm::vec2(37, -21));
    rig.frames(2);
    ASSERT_TRUE(rig.gui.canvas.hovered);
  }

  TempDir tmp;
  LogCapture quiet;
  CanvasRig rig;
};

}  // namespace

// One wheel notch zooms by 1.5625 and back by 0.64, a right double-click by
// 1.25 and with Shift by 0.8; the image point under the mouse stays put.
TEST_F(CanvasInput, ZoomAboutTheMouse) {
  showOverCanvas();
  rig.gui.selectedToolIndex = 6;  // a double-click adds two vertices and makes no mark
  struct Case {
    const char* what;
    float wheel;
    int doubleClickButton;  // -1: none
    bool shift;
    float factor;
  };
  const Case cases[] = {
      {"wheel notch forward", 1, -1, false, 1.5625f},
      {"wheel notch back", -1, -1, false, 0.64f},
      {"right double-click", 0, 1, false, 1.25f},
      {"Shift + right double-click", 0, 1, true, 0.8f},
      {"left double-click alone", 0, 0, false, 1.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    rig.frames(30);  // half a second: no click before counts toward a double-click
    rig.gui.fitImageToCanvas(true);
    const glm::mat3 before = rig.gui.canvasMatrix;
    const glm::vec2 mouse(rig.imgui.io().MousePos.x, rig.imgui.io().MousePos.y);
    const glm::vec2 under = rig.imageOf(mouse);
    rig.imgui.io().KeyShift = c.shift;
    if (c.doubleClickButton >= 0) {
      for (int i = 0; i < 2; ++i) {
        rig.imgui.mouseButton(c.doubleClickButton, true);
        rig.frame();
        rig.imgui.mouseButton(c.doubleClickButton, false);
        rig.frame();
      }
    } else {
      rig.imgui.wheel(c.wheel);
      rig.frame();
    }
    rig.imgui.io().KeyShift = false;
    EXPECT_NEAR(scaleOf(rig.gui.canvasMatrix) / scaleOf(before), c.factor, 1e-5f);
    expectNear(rig.screenOf(under), mouse);
    EXPECT_EQ(rig.gui.shownImageIndex, 0);
    EXPECT_TRUE(rig.gui.polygons.empty());
  }

  // A notch forward and one back return to the view before.
  rig.gui.fitImageToCanvas(true);
  const glm::mat3 fitted = rig.gui.canvasMatrix;
  rig.imgui.wheel(1);
  rig.frame();
  rig.imgui.wheel(-1);
  rig.frame();
  for (int c = 0; c < 3; ++c)
    for (int r = 0; r < 3; ++r) EXPECT_NEAR(rig.gui.canvasMatrix[c][r], fitted[c][r], 1e-3f);
}

// Zoom stops at 4096 either way, so the view stays invertible and clicks
// keep making marks at finite places.
TEST_F(CanvasInput, ZoomIsClamped) {
  showOverCanvas();
  for (float notch : {1.0f, -1.0f}) {
    SCOPED_TRACE(notch);
    for (int i = 0; i < 120; ++i) {
      rig.imgui.wheel(notch);
      rig.frame();
    }
    const float s = scaleOf(rig.gui.canvasMatrix);
    EXPECT_NEAR(s, notch > 0 ? 4096.0f : 1.0f / 4096.0f, s * 1e-3f);
    ASSERT_TRUE(finiteMatrix(rig.gui.canvasMatrix));
  }
  rig.gui.selectedToolIndex = 4;
  rig.click(rig.canvasCentre());
  ASSERT_EQ(rig.gui.points.size(), 1u);
  const glm::vec2 p = std::get<0>(rig.gui.points[0]);
  EXPECT_TRUE(std::isfinite(p.x) && std::isfinite(p.y));
}

// Dragging with the right button moves the image with the mouse pixel for
// pixel, at any zoom.
TEST_F(CanvasInput, PanFollowsTheMouse) {
  showOverCanvas();
  for (int zoomNotches : {0, 3, -2}) {
    SCOPED_TRACE(zoomNotches);
    rig.gui.fitImageToCanvas(true);
    for (int i = 0; i < std::abs(zoomNotches); ++i) {
      rig.imgui.wheel(zoomNotches > 0 ? 1.0f : -1.0f);
      rig.frame();
    }
    // Whole pixels, as Dear ImGui rounds the mouse position.
    const glm::vec2 start = glm::floor(rig.canvasCentre());
    rig.mouseAt(start);
    rig.frame();
    const glm::vec2 grabbed = rig.imageOf(start);
    rig.imgui.mouseButton(1, true);
    rig.frame();
    glm::vec2 at = start;
    for (glm::vec2 step : {glm::vec2(10, -4), glm::vec2(33, 7), glm::vec2(-3, 50)}) {
      at += step;
      rig.mouseAt(at);
      rig.frame();
      expectNear(rig.screenOf(grabbed), at, 1e-2f);
    }
    rig.imgui.mouseButton(1, false);
    rig.frame();
    rig.mouseAt(rig.canvasCentre() + glm::vec2(37, -21));
    rig.frame();
  }
}

// The horizontal wheel and the mouse back and forward buttons step through
// the images over the canvas only, clamped to the listing.
TEST_F(CanvasInput, StepsThroughImagesOverTheCanvas) {
  showOverCanvas(5);
  struct Case {
    const char* what;
    int start;
    bool overCanvas;
    float wheelH;
    bool back;
    bool forward;
    int want;
  };
  const Case cases[] = {
      {"horizontal wheel +1: previous image", 5, true, 1, false, false, 4},
      {"horizontal wheel -1: next image", 5, true, -1, false, false, 6},
      {"back button", 5, true, 0, true, false, 4},
      {"forward button", 5, true, 0, false, true, 6},
      {"both buttons", 5, true, 0, true, true, 5},
      {"back at the first image", 0, true, 0, true, false, 0},
      {"forward at the last image", 9, true, 0, false, true, 9},
      {"back away from the canvas", 5, false, 0, true, false, 5},
      {"horizontal wheel away from the canvas", 5, false, -1, false, false, 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    rig.gui.shownImageIndex = c.start;
    rig.mouseAt(c.overCanvas ? rig.canvasCentre() : glm::vec2(3, 3));
    rig.frames(2);
    rig.imgui.wheel(0, c.wheelH);
    rig.imgui.mouseButton(3, c.back);
    rig.imgui.mouseButton(4, c.forward);
    rig.frame();
    EXPECT_EQ(rig.gui.shownImageIndex, c.want);
    rig.imgui.mouseButton(3, false);
    rig.imgui.mouseButton(4, false);
    rig.frame();
    EXPECT_EQ(rig.gui.shownImageIndex, c.want);
  }

  // A held back button repeats.
  rig.gui.shownImageIndex = 9;
  rig.mouseAt(rig.canvasCentre());
  rig.frames(2);
  rig.imgui.mouseButton(3, true);
  rig.frames(60);  // one second
  rig.imgui.mouseButton(3, false);
  rig.frame();
  EXPECT_LT(rig.gui.shownImageIndex, 7);
}

// Up and Down held step as the key timer says: one second of Down is 14
// steps; the index stops at both ends; the mouse may be anywhere.
TEST_F(CanvasInput, ArrowKeysStepThroughImagesWithTheKeyTimer) {
  rig.frame();
  using Clock = KeyTimer::Clock;
  Clock::time_point now = Clock::now();
  rig.gui.keyTimerUp = KeyTimer([&] { return now; });
  rig.gui.keyTimerDown = KeyTimer([&] { return now; });
  rig.mouseAt({3, 3});  // not over the canvas

  // Held for `ms` milliseconds with a frame every 20 ms, released at `ms`.
  const auto hold = [&](ImGuiKey key, int ms) {
    const Clock::time_point start = now;
    rig.imgui.key(key, true);
    for (int t = 0; t < ms; t += 20) {
      now = start + std::chrono::milliseconds(t);
      rig.frame();
    }
    now = start + std::chrono::milliseconds(ms);
    rig.imgui.key(key, false);
    rig.frame();
  };

  struct Case {
    const char* what;
    int start;
    ImGuiKey key;
    int ms;
    int want;
  };
  TempDir wide;
  for (int i = 0; i < 30; ++i) touchFile(wide.path() / ("w" + std::to_string(100 + i) + ".png"));
  const Case cases[] = {
      {"Down for a second: 14 steps", 0, ImGuiKey_DownArrow, 1000, 14},
      {"Down for 200 ms: one step", 3, ImGuiKey_DownArrow, 200, 4},
      {"Up for 400 ms: two steps", 20, ImGuiKey_UpArrow, 400, 18},
      {"Up stops at the first image", 5, ImGuiKey_UpArrow, 1000, 0},
      {"Down stops at the last image", 20, ImGuiKey_DownArrow, 1000, 29},
  };
  rig.listDirectory(wide.path());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    rig.gui.shownImageIndex = c.start;
    rig.frame();
    hold(c.key, c.ms);
    EXPECT_EQ(rig.gui.shownImageIndex, c.want);
  }
}

namespace {

struct Click {
  glm::vec2 at;  // image coordinates
  bool shift = false;
  bool ctrl = false;
  bool alt = false;
};

// Kind of the mark made and its coordinates in record order.
struct Made {
  int kind;  // index into ImageAnnotations
  std::vector<float> coords;
};

std::vector<float> flat(std::initializer_list<glm::vec2> ps) {
  std::vector<float> out;
  for (glm::vec2 p : ps) {
    out.push_back(p.x);
    out.push_back(p.y);
  }
  return out;
}

// Every mark of the five lists as (kind, coordinates).
std::vector<Made> marksOf(const GuiWindows& g) {
  std::vector<Made> out;
  for (const auto& [pos, size, labels] : g.selections) out.push_back({kSelections, flat({pos, size})});
  for (const auto& [segments, labels] : g.ratios) {
    Made m{kRatios, {}};
    for (const auto& [a, b] : segments) {
      const auto f = flat({a, b});
      m.coords.insert(m.coords.end(), f.begin(), f.end());
    }
    out.push_back(m);
  }
  for (const auto& [segment, labels] : g.vectors) out.push_back({kVectors, flat({std::get<0>(segment), std::get<1>(segment)})});
  for (const auto& [p, labels] : g.points) out.push_back({kPoints, flat({p})});
  for (const auto& [vertices, labels] : g.polygons) {
    Made m{kPolygons, {}};
    for (glm::vec2 v : vertices) {
      m.coords.push_back(v.x);
      m.coords.push_back(v.y);
    }
    out.push_back(m);
  }
  return out;
}

}  // namespace

// Each tool makes its mark from clicks in image coordinates; the new mark is
// the only selected item and is committed under the shown image.
TEST_F(CanvasInput, EveryToolMakesItsMark) {
  struct Case {
    const char* what;
    int tool;
    std::vector<Click> clicks;
    std::vector<float> coords;  // empty: no mark
    int kind;
    bool endsIdle = true;
  };
  const Case cases[] = {
      {"two corners", 0, {{{30, 40}}, {{10, 20}}}, flat({{10, 20}, {20, 20}}), kSelections},
      {"four sides", 1, {{{50, 10}}, {{90, 40}}, {{60, 80}}, {{20, 30}}}, flat({{20, 10}, {70, 70}}), kSelections},
      {"ratio of two distances", 2, {{{0, 0}}, {{30, 40}}, {{100, 100}}, {{100, 160}}},
       flat({{0, 0}, {30, 40}, {100, 100}, {100, 160}}), kRatios},
      {"ratio of three distances", 3, {{{0, 0}}, {{30, 40}}, {{100, 100}}, {{100, 160}}, {{10, 10}}, {{10, 30}}},
       flat({{0, 0}, {30, 40}, {100, 100}, {100, 160}, {10, 10}, {10, 30}}), kRatios},
      {"point", 4, {{{7, 9}}}, flat({{7, 9}}), kPoints},
      {"vector", 5, {{{1, 2}}, {{5, 6}}}, flat({{1, 2}, {5, 6}}), kVectors},
      {"polygon finished by Ctrl: the click is its last vertex", 6,
       {{{0, 0}}, {{100, 0}}, {{100, 100}}, {{0, 100}, false, true, false}},
       flat({{0, 0}, {100, 0}, {100, 100}, {0, 100}}), kPolygons},
      {"polygon finished by Alt: the click is not used", 6,
       {{{0, 0}}, {{100, 0}}, {{100, 100}}, {{0, 100}, false, false, true}}, flat({{0, 0}, {100, 0}, {100, 100}}),
       kPolygons},
      {"Shift takes a vertex back", 6,
       {{{0, 0}}, {{100, 0}}, {{50, 50}, true}, {{5, 5}, false, true, false}}, flat({{0, 0}, {5, 5}}), kPolygons},
      {"Ctrl + click with no polygon begun: one vertex", 6, {{{8, 9}, false, true, false}}, flat({{8, 9}}),
       kPolygons},
      {"Shift takes a corner back", 0, {{{1, 1}}, {{50, 50}, true}, {{30, 40}}, {{10, 20}}}, flat({{10, 20}, {20, 20}}),
       kSelections},
      {"removing the only vertex ends the shape without a mark", 6, {{{0, 0}}, {{9, 9}, true}, {{7, 7}, false, false, true}},
       {}, 0},
      {"Shift or Alt with no shape begun does nothing", 0, {{{3, 3}, true}, {{4, 4}, false, false, true}}, {}, 0},
      {"Alt does not finish a fixed tool", 2, {{{0, 0}}, {{1, 1}}, {{2, 2}, false, false, true}}, {}, 0, false},
      {"Ctrl with a fixed tool is a plain click", 4, {{{6, 6}, false, true, false}}, flat({{6, 6}}), kPoints},
  };
  showOverCanvas(0, 400, 300);
  const std::filesystem::path shown = rig.gui.shownImagePath;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    GuiWindows& g = rig.gui;
    g.selections.clear();
    g.ratios.clear();
    g.vectors.clear();
    g.points.clear();
    g.polygons.clear();
    g.commitCurrentImageAnnotations();
    g.resetSelectedItems();
    g.selectedSelection = 0;  // left over from an earlier selection
    g.chosenLabels = {"kot"};
    g.selectedToolIndex = c.tool;
    for (const Click& k : c.clicks) rig.clickImage(k.at, k.shift, k.ctrl, k.alt);
    SelectorTool& tool = g.selectorTools[static_cast<std::size_t>(c.tool)];
    EXPECT_EQ(tool.isComplete(), c.endsIdle);
    while (!tool.isComplete()) tool.removeLastPoint();

    const std::vector<Made> made = marksOf(g);
    if (c.coords.empty()) {
      EXPECT_TRUE(made.empty());
      EXPECT_EQ(g.annotatedFiles.count(shown), 0u);
      continue;
    }
    ASSERT_EQ(made.size(), 1u);
    EXPECT_EQ(made[0].kind, c.kind);
    ASSERT_EQ(made[0].coords.size(), c.coords.size());
    for (std::size_t i = 0; i < c.coords.size(); ++i) EXPECT_NEAR(made[0].coords[i], c.coords[i], 2e-3f) << i;

    const int selected[] = {g.selectedSelection, g.selectedRatio, g.selectedVector, g.selectedPoint, g.selectedPolygon};
    for (int k = 0; k < 5; ++k) EXPECT_EQ(selected[k], k == c.kind ? 0 : -1) << k;
    EXPECT_EQ(g.chosenLabels, std::vector<std::string>{"kot"});
    ASSERT_EQ(g.annotatedFiles.count(shown), 1u);
    EXPECT_EQ(g.annotatedFiles.at(shown),
              (ImageAnnotations{g.selections, g.ratios, g.vectors, g.points, g.polygons, ""}));
    EXPECT_EQ(g.selectionSum, c.kind == kSelections ? 1u : 0u);
    const Labels* labels = nullptr;
    if (c.kind == kSelections) labels = &std::get<2>(g.selections[0]);
    if (c.kind == kRatios) labels = &std::get<1>(g.ratios[0]);
    if (c.kind == kVectors) labels = &std::get<1>(g.vectors[0]);
    if (c.kind == kPoints) labels = &std::get<1>(g.points[0]);
    if (c.kind == kPolygons) labels = &std::get<1>(g.polygons[0]);
    EXPECT_EQ(*labels, std::vector<std::string>{"kot"});
  }
}

// With "keep chosen labels" off a new mark carries no labels and empties the
// chosen ones; a polygon takes whatever is chosen all the same.
TEST_F(CanvasInput, KeepChosenLabelsOffAndPolygons) {
  showOverCanvas();
  GuiWindows& g = rig.gui;
  g.keepChosenLabels = false;
  g.chosenLabels = {"kot"};
  g.selectedToolIndex = 0;
  rig.clickImage({10, 10});
  rig.clickImage({50, 30});
  ASSERT_EQ(g.selections.size(), 1u);
  EXPECT_TRUE(std::get<2>(g.selections[0]).empty());
  EXPECT_TRUE(g.chosenLabels.empty());

  g.chosenLabels = {"pies", "kot"};
  g.selectedToolIndex = 6;
  rig.clickImage({10, 10});
  rig.clickImage({50, 10});
  rig.clickImage({50, 50}, false, false, true);
  ASSERT_EQ(g.polygons.size(), 1u);
  EXPECT_EQ(std::get<1>(g.polygons[0]), (std::vector<std::string>{"pies", "kot"}));
  EXPECT_EQ(g.chosenLabels, (std::vector<std::string>{"pies", "kot"}));
  EXPECT_EQ(g.selectedPolygon, 0);
  EXPECT_EQ(g.selectedSelection, -1);
}

// Clicks count only while an image is shown and the view can be inverted.
TEST_F(CanvasInput, NoMarkWithoutAnImageOrAUsableView) {
  GuiWindows& g = rig.gui;
  g.selectedToolIndex = 4;

  // Nothing shown yet (the first image is still being ordered).
  rig.mouseAt(rig.canvasCentre());
  rig.frames(2);
  rig.click(rig.canvasCentre());
  ASSERT_TRUE(g.shownImagePath.empty());
  EXPECT_TRUE(g.points.empty());
  EXPECT_EQ(g.selectorTools[4].getLastPointCount(), 0);

  showOverCanvas();
  const struct {
    const char* what;
    glm::mat3 view;
  } cases[] = {
      {"singular", glm::mat3(0.0f)},
      {"NaN", glm::mat3(std::numeric_limits<float>::quiet_NaN())},
      {"infinite scale", glm::mat3(std::numeric_limits<float>::infinity())},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    g.canvasMatrix = c.view;
    rig.click(rig.canvasCentre());
    rig.imgui.wheel(1);
    rig.frame();
    EXPECT_TRUE(g.points.empty());
    EXPECT_TRUE(g.annotatedFiles.empty());
    EXPECT_EQ(g.selectorTools[4].getLastPointCount(), 0);
  }
  // The zero matrix stays as it was: no zoom or pan on a view that cannot be inverted.
  g.canvasMatrix = glm::mat3(0.0f);
  rig.imgui.wheel(1);
  rig.frame();
  EXPECT_EQ(g.canvasMatrix, glm::mat3(0.0f));

  // An empty folder shows nothing and takes no click either.
  TempDir empty;
  rig.listDirectory(empty.path());
  g.fitImageToCanvas(true);
  rig.frames(2);
  ASSERT_TRUE(g.shownImagePath.empty());
  rig.click(rig.canvasCentre());
  EXPECT_TRUE(g.points.empty());
}

// A shape begun on one image is dropped when the shown image changes: a
// mark never joins clicks made on two images.
TEST_F(CanvasInput, AShapeInProgressIsDroppedWhenTheImageChanges) {
  showOverCanvas(0);
  GuiWindows& g = rig.gui;
  g.selectedToolIndex = 0;
  rig.clickImage({10, 10});
  ASSERT_FALSE(g.selectorTools[0].isComplete());

  g.shownImageIndex = 1;
  rig.frame();
  rig.deliverImage(1, 400, 300);
  rig.frame();
  ASSERT_EQ(g.shownImagePath, rig.listedPaths()[1]);
  EXPECT_TRUE(g.selectorTools[0].isComplete());
  g.canvasMatrix = glm::mat3(1.0f);  // whole pixels again after the fit

  rig.clickImage({100, 100});
  EXPECT_TRUE(g.selections.empty());
  rig.clickImage({150, 120});
  ASSERT_EQ(g.selections.size(), 1u);
  expectNear(std::get<0>(g.selections[0]), {100, 100}, 2e-3f);
  expectNear(std::get<1>(g.selections[0]), {50, 20}, 2e-3f);
  EXPECT_EQ(g.annotatedFiles.count(rig.listedPaths()[0]), 0u);
}
