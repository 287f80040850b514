/*
 * Collects the clicked points of one selector tool until its shape is complete. The tool is
 * complete when the fixed count is reached or, for the unbounded polygon tool, when finish is
 * called. RectFromPoints and SegmentsFromPoints read the stored points of a tool afterwards.
 * Points stay in the vector after completion, and pointCount counts only the shape in progress.
 */
#include "app/selector_tool.h"

#include <algorithm>

#include <glm/common.hpp>

#include "model/log.h"

// Fixed tools get sizeHint zeroed points up front, so getPoints has that many entries before any
// click; a negative hint gives none. The polygon tool (-1) only reserves space.
SelectorTool::SelectorTool(int type, int maxPoints, int sizeHint) : type(type), maxPoints(maxPoints) {
  if (maxPoints == -1)
    points.reserve(10);
  else
    points.resize(static_cast<std::size_t>(std::max(sizeHint, 0)));
}

// The first point of a new shape clears complete. For max 2: the first click makes pointCount 1
// and returns false. The second makes it 2, so lastPointCount becomes 2, pointCount returns to 0,
// the tool is complete and the call returns true. The polygon tool only grows here and never
// completes.
bool SelectorTool::addPoint(glm::vec2 p) {
  if (complete) complete = false;
  if (maxPoints == -1) {
    if (pointCount >= points.size()) points.resize(pointCount + 1);
    points[pointCount] = p;
    ++pointCount;
    return false;
  }
  if (pointCount < static_cast<std::size_t>(maxPoints)) {
    if (pointCount >= points.size()) points.resize(pointCount + 1);
    points[pointCount] = p;
    ++pointCount;
  }
  if (pointCount >= static_cast<std::size_t>(maxPoints)) {
    lastPointCount = maxPoints;
    pointCount = 0;
    complete = true;
    return true;
  }
  return false;
}

// Completes the shape with however many points it has. Entries past that count in the vector are
// left from earlier shapes.
void SelectorTool::finish() {
  lastPointCount = static_cast<int>(pointCount);
  pointCount = 0;
  complete = true;
}

// Taking away the only point of a shape leaves nothing in progress, so the tool counts as complete
// again.
void SelectorTool::removeLastPoint() {
  if (pointCount == 0) return;
  if (pointCount == 1) complete = true;
  --pointCount;
}

// Same order as makeSelectorTools, one icon per tool.
const char* const kSelectorToolIconFiles[7] = {
    "icons/rect-2p-v001-ink.svg.png", "icons/rect-4s-v001-ink.svg.png", "icons/ratio-2v-v001-ink.svg.png",
    "icons/ratio-3v-v001-ink.svg.png", "icons/point-v001-ink.svg.png",  "icons/vector-v001-ink.svg.png",
    "icons/poly-ns-v001-ink.svg.png",
};

// The two ratio tools take 4 and 6 points, so they give 2 or 3 segments.
std::vector<SelectorTool> makeSelectorTools() {
  return {
      SelectorTool(kRectTwoCorners, 2, 2), SelectorTool(kRectFourSides, 4, 4), SelectorTool(kRatio, 4, 4),
      SelectorTool(kRatio, 6, 6),          SelectorTool(kPoint, 1, 1),         SelectorTool(kVector, 2, 2),
      SelectorTool(kPolygon, -1, -1),
  };
}

// Gives a zero rectangle while a shape is in progress. Min and max make the click order
// irrelevant: (5,8) and (2,3) give top left (2,3) and size (3,5). The four-sides tool takes the
// bounding box of its four clicks. Any other type gives a zero rectangle.
Rect2D RectFromPoints::getRect() const {
  glm::vec2 topLeft(0.0f), size(0.0f);
  if (!tool->isComplete()) return {topLeft, size};
  const auto [type, maxPoints] = tool->getTypeAndMaxPoints();
  const auto& p = tool->getPoints();
  if (type == kRectTwoCorners && p.size() >= 2) {
    topLeft = glm::min(p[0], p[1]);
    size = glm::max(p[0], p[1]) - topLeft;
  } else if (type == kRectFourSides && p.size() >= 4) {
    topLeft = glm::min(glm::min(p[0], p[1]), glm::min(p[2], p[3]));
    size = glm::max(glm::max(p[0], p[1]), glm::max(p[2], p[3])) - topLeft;
  }
  return {topLeft, size};
}

// Needs a positive even point count and at least that many stored points; the polygon tool (-1)
// gives none. With 6 points it gives (p0,p1), (p2,p3) and (p4,p5). Completeness is not checked.
std::vector<Segment> SegmentsFromPoints::getSegments() const {
  std::vector<Segment> out;
  const int maxPoints = std::get<1>(tool->getTypeAndMaxPoints());
  const auto& p = tool->getPoints();
  if (maxPoints <= 0 || maxPoints % 2 != 0 || p.size() < static_cast<std::size_t>(maxPoints)) return out;
  for (int i = 0; i < maxPoints / 2; ++i) out.emplace_back(p[2 * i], p[2 * i + 1]);
  return out;
}
