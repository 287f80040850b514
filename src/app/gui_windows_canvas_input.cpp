// Input of the canvas: stepping through the images, zoom, pan and the clicks
// that make marks.
#include <algorithm>
#include <cmath>
#include <limits>
#include <mutex>

#include <glm/geometric.hpp>
#include <glm/matrix.hpp>

#include "app/gui_windows.h"
#include "app/imgui_geometry.h"
#include "images/files_and_dirs_task.h"
#include "model/geometry.h"

namespace {

// Zoom stops here, so the canvas transform stays finite and invertible.
constexpr float kMinScale = 1.0f / 4096.0f;
constexpr float kMaxScale = 4096.0f;

// Mouse back and forward in this Dear ImGui.
constexpr ImGuiMouseButton kMouseBack = 3;
constexpr ImGuiMouseButton kMouseForward = 4;

// NaN or infinity in either axis fails this test.
bool isFinite(glm::vec2 v) { return std::isfinite(v.x) && std::isfinite(v.y); }

// A transform that is finite and can be inverted.
bool invertible(const glm::mat3& m) {
  for (int c = 0; c < 3; ++c) {
    for (int r = 0; r < 3; ++r) {
      if (!std::isfinite(m[c][r])) return false;
    }
  }
  // Even with every entry finite, the determinant can overflow or be zero.
  const float det = glm::determinant(m);
  return std::isfinite(det) && det != 0.0f;
}

// The image point at a canvas point; NaN when the transform cannot be inverted.
glm::vec2 imagePointAt(const glm::mat3& m, glm::vec2 canvasPoint) {
  constexpr float nan = std::numeric_limits<float>::quiet_NaN();
  // Callers test the result with `isFinite` and make no mark or zoom from it.
  if (!invertible(m)) return glm::vec2(nan);
  glm::vec2 out;
  transformPoint(glm::inverse(m), canvasPoint, out);
  return isFinite(out) ? out : glm::vec2(nan);
}

// The zoom factor limited so that neither axis scale leaves the bounds.
float clampZoom(const glm::mat3& m, float f) {
  // The lengths of the first two columns are the current scale along each axis.
  const float sx = glm::length(glm::vec2(m[0][0], m[0][1]));
  const float sy = glm::length(glm::vec2(m[1][0], m[1][1]));
  // With sx = sy = 4000 and f = 1.5625, f becomes 4096/4000 = 1.024. Once a bound is reached, f
  // becomes 1, so zoom never reverses direction.
  if (f > 1.0f) return std::max(1.0f, std::min(f, kMaxScale / std::max(sx, sy)));
  if (f < 1.0f) return std::min(1.0f, std::max(f, kMinScale / std::min(sx, sy)));
  return f;
}

}  // namespace

// Changes `shownImageIndex` in several steps: mouse buttons, the horizontal wheel, then the arrow
// keys. All are clamped to the image count at the end. The vertical wheel and right double clicks
// zoom the canvas.
void GuiWindows::handleCanvasInput(FilesAndDirsTask* filesAndDirs, TextureCache* textureCache) {
  const ImGuiIO& io = ImGui::GetIO();
  const bool leftDoubleClick = ImGui::IsMouseDoubleClicked(ImGuiMouseButton_Left);
  const bool rightDoubleClick = ImGui::IsMouseDoubleClicked(ImGuiMouseButton_Right);

  if (canvas.hovered) {
    // With repeat on, holding the back or forward button keeps stepping.
    if (ImGui::IsMouseClicked(kMouseBack, true)) --shownImageIndex;
    if (ImGui::IsMouseClicked(kMouseForward, true)) ++shownImageIndex;
  }

  // A double click also enters here; MouseWheelH is 0 then, so the index stays the same.
  if (canvas.hovered && (io.MouseWheelH != 0.0f || io.MouseWheel != 0.0f || leftDoubleClick || rightDoubleClick)) {
    // Kept within int before the conversion; the count clamps it below.
    const double stepped = std::trunc(static_cast<double>(shownImageIndex) - static_cast<double>(io.MouseWheelH));
    // Index 5 with MouseWheelH 1 gives 4; 0.5 gives trunc(4.5) = 4.
    shownImageIndex = static_cast<int>(std::clamp(stepped, -1e9, 1e9));

    const float w = io.MouseWheel;
    const glm::vec2 p = imagePointAt(canvasMatrix, toGlmVec2(io.MousePos) - canvas.origin);
    float f = 1.0f;
    if (w > 0.0f || (rightDoubleClick && !io.KeyShift))
      f = std::pow(1.25f, w + 1.0f);
    else if (w < 0.0f || (rightDoubleClick && io.KeyShift))
      f = std::pow(0.8f, 1.0f - w);
    if (f != 1.0f && isFinite(p)) {
      f = clampZoom(canvasMatrix, f);
      // The scale sits between a move by p and a move back, so the zoom centres on p, the image
      // point under the mouse.
      translate2D(canvasMatrix, p);
      scale2D(canvasMatrix, {f, f});
      translate2D(canvasMatrix, -p);
    }
  }

  const std::size_t count = listedImageCount(*filesAndDirs);

  int up = 0;
  if (ImGui::IsKeyDown(ImGui::GetKeyIndex(ImGuiKey_UpArrow))) {
    keyTimerUp.keyIsDown();
    up = keyTimerUp.checkForRoll();
  } else {
    up = keyTimerUp.keyIsUp();
  }
  // Up steps back and down steps forward, each by the count its timer returns.
  shownImageIndex -= up;

  int down = 0;
  if (ImGui::IsKeyDown(ImGui::GetKeyIndex(ImGuiKey_DownArrow))) {
    keyTimerDown.keyIsDown();
    down = keyTimerDown.checkForRoll();
  } else {
    down = keyTimerDown.keyIsUp();
  }
  shownImageIndex += down;
  // Runs last, so every step above may leave the index out of range.
  clampShownImageIndex(count);
}

// Called right after the canvas button, so `canvas.active` and `canvas.hovered` describe this
// frame's button.
void GuiWindows::panAndClickCanvas() {
  const ImGuiIO& io = ImGui::GetIO();
  // The point under the mouse before this frame's pan moves the image.
  const glm::vec2 p = imagePointAt(canvasMatrix, toGlmVec2(io.MousePos) - canvas.origin);

  // Threshold 0: every movement with the right button held pans.
  if (canvas.active && ImGui::IsMouseDragging(ImGuiMouseButton_Right, 0.0f)) {
    if (invertible(canvasMatrix)) {
      // The mouse movement through the linear part of the inverse.
      glm::mat3 linear = glm::inverse(canvasMatrix);
      // Clearing the translation turns a screen movement into a movement in image units.
      linear[2][0] = 0.0f;
      linear[2][1] = 0.0f;
      glm::vec2 delta;
      transformPoint(linear, toGlmVec2(io.MouseDelta), delta);
      if (isFinite(delta)) translate2D(canvasMatrix, delta);
    }
  }

  // Marks need a hovered canvas, a fresh left click and a shown image.
  if (!canvas.hovered || !ImGui::IsMouseClicked(ImGuiMouseButton_Left, false) || shownImagePath.empty()) return;
  if (selectedToolIndex < 0 || static_cast<std::size_t>(selectedToolIndex) >= selectorTools.size()) return;
  SelectorTool& tool = selectorTools[static_cast<std::size_t>(selectedToolIndex)];
  const auto [type, maxPoints] = tool.getTypeAndMaxPoints();

  const auto addPolygon = [&] {
    if (type != kPolygon) return;
    const auto& pts = tool.getPoints();
    // The point count is kept within 0 and the number of points held.
    const std::size_t n = std::min(static_cast<std::size_t>(std::max(tool.getLastPointCount(), 0)), pts.size());
    polygons.emplace_back(std::vector<glm::vec2>(pts.begin(), pts.begin() + static_cast<std::ptrdiff_t>(n)),
                          chosenLabels);
    resetSelectedItems();
    selectedPolygon = static_cast<int>(polygons.size()) - 1;
  };

  // Shift removes the last point and Alt closes an open-ended tool; neither one adds a point.
  if (io.KeyShift || io.KeyAlt) {
    if (io.KeyShift && !tool.isComplete()) tool.removeLastPoint();
    // maxPoints -1 marks a tool without a fixed point count; only such a tool is closed by hand.
    if (io.KeyAlt && !tool.isComplete() && maxPoints == -1) {
      tool.finish();
      addPolygon();
      commitCurrentImageAnnotations();
    }
    return;
  }

  // A transform that cannot be inverted gives no point, and no mark is made of one.
  if (!isFinite(p)) return;
  tool.addPoint(p);
  if (tool.isComplete()) {
    // Cleared before the mark is made, so the new mark gets no labels.
    if (!keepChosenLabels) chosenLabels.clear();
    const auto& pts = tool.getPoints();
    switch (type) {
      case kRectTwoCorners:
      case kRectFourSides: {
        const auto [pos, size] = RectFromPoints(&tool).getRect();
        selections.emplace_back(pos, size, chosenLabels);
        // Each new mark becomes the only selected item of its list.
        resetSelectedItems();
        selectedSelection = static_cast<int>(selections.size()) - 1;
        break;
      }
      case kRatio:
        ratios.emplace_back(SegmentsFromPoints(&tool).getSegments(), chosenLabels);
        resetSelectedItems();
        selectedRatio = static_cast<int>(ratios.size()) - 1;
        break;
      case kPoint:
        points.emplace_back(pts[0], chosenLabels);
        resetSelectedItems();
        selectedPoint = static_cast<int>(points.size()) - 1;
        break;
      case kVector:
        vectors.emplace_back(Segment{pts[0], pts[1]}, chosenLabels);
        resetSelectedItems();
        selectedVector = static_cast<int>(vectors.size()) - 1;
        break;
      default:
        break;
    }
    // Stores the lists of the shown image in annotatedFiles after each finished mark.
    commitCurrentImageAnnotations();
  }

  // Ctrl adds the clicked point first, then closes the polygon with it.
  if (io.KeyCtrl && !tool.isComplete() && maxPoints == -1) {
    tool.finish();
    addPolygon();
    commitCurrentImageAnnotations();
  }
}
