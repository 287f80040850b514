#pragma once
// The points clicked with one selector tool, and key repetition.
#include <cstddef>
#include <tuple>
#include <vector>

#include <glm/vec2.hpp>

#include "model/annotations.h"

enum SelectorToolType : int {
  kRectTwoCorners = 1,
  kRectFourSides = 2,
  kRatio = 3,
  kPoint = 4,
  kVector = 5,
  kPolygon = 6,
};

class SelectorTool {
 public:
  SelectorTool(int type, int maxPoints, int sizeHint);

  bool addPoint(glm::vec2 p);
  void finish();
  void removeLastPoint();

  int getPointCount() const { return static_cast<int>(pointCount); }
  std::vector<glm::vec2>& getPoints() { return points; }
  const std::vector<glm::vec2>& getPoints() const { return points; }
  std::vector<glm::vec2> getPointsCopy() const { return points; }
  int getLastPointCount() const { return lastPointCount; }
  std::tuple<int, int> getTypeAndMaxPoints() const { return {type, maxPoints}; }
  bool isComplete() const { return complete; }

 private:
  std::vector<glm::vec2> points;
  int type;
  int maxPoints;
  std::size_t pointCount = 0;
  bool complete = true;
  int lastPointCount = 0;
};

// The seven tools in the order of the tool buttons and their icons.
std::vector<SelectorTool> makeSelectorTools();
extern const char* const kSelectorToolIconFiles[7];

// Reads the completed shape of a rectangle tool as a rectangle.
class RectFromPoints {
 public:
  explicit RectFromPoints(SelectorTool* tool) : tool(tool) {}
  Rect2D getRect() const;

 private:
  SelectorTool* tool;
};

// Reads consecutive pairs of a tool's points as segments.
class SegmentsFromPoints {
 public:
  explicit SegmentsFromPoints(SelectorTool* tool) : tool(tool) {}
  std::vector<Segment> getSegments() const;

 private:
  SelectorTool* tool;
};
