/*
 * Builds 2D homogeneous transforms by post-multiplying a glm::mat3, maps points through it, and
 * converts it to an OpenCV affine matrix. Rectangles are (topLeft, size) tuples. cutOutRectsOf
 * chains getMarginRect, which grows a rectangle by fractions of its size, with fitToAspectRatio to
 * give the rectangles an export cuts.
 */
#include "model/geometry.h"

#include <cmath>

#include <glm/geometric.hpp>
#include <opencv2/core.hpp>

#include "model/settings.h"

void rotate2D(glm::mat3& m, double degrees) {
  // Degrees to radians.
  const double a = degrees * 0.017453292519943295;
  const float c = static_cast<float>(std::cos(a));
  const float s = static_cast<float>(std::sin(a));
  glm::mat3 x(1.0f);
  x[0][0] = c;
  x[1][1] = c;
  // Column 0 is (c, s) and column 1 is (-s, c) in the m[c][r] layout.
  x[0][1] = s;
  x[1][0] = -s;
  m = m * x;
}

void scale2D(glm::mat3& m, glm::vec2 s) {
  glm::mat3 x(1.0f);
  x[0][0] = s.x;
  x[1][1] = s.y;
  m = m * x;
}

void translate2D(glm::mat3& m, glm::vec2 t) {
  glm::mat3 x(1.0f);
  x[2][0] = t.x;
  x[2][1] = t.y;
  m = m * x;
}

void transformPoint(const glm::mat3& m, glm::vec2 p, glm::vec2& out) {
  // Maps (p.x, p.y, 1) and drops the third row, so there is no perspective divide.
  out.x = p.x * m[0][0] + p.y * m[1][0] + m[2][0];
  out.y = p.x * m[0][1] + p.y * m[1][1] + m[2][1];
}

void mat3ToCvMat(const glm::mat3& m, cv::Mat& out) {
  out.create(2, 3, CV_64F);
  for (int c = 0; c < 3; ++c) {
    // Column c of the 2x3 matrix takes the first two rows of m[c], so the third column holds the
    // translation.
    out.at<double>(0, c) = m[c][0];
    out.at<double>(1, c) = m[c][1];
  }
}

std::tuple<Rect2D, glm::vec2> fitToAspectRatio(Rect2D r, glm::vec2 target) {
  const auto [topLeft, size] = r;
  const float targetRatio = target.y == 0.0f ? 1.0f : target.x / target.y;
  const float rectRatio = size.y == 0.0f ? 1.0f : size.x / size.y;
  glm::vec2 newSize, inner;
  // For a 100x50 rectangle (ratio 2) and a 1:1 target, 1 <= 2, so the size becomes 100x100, inner
  // is (0, 25), and the rectangle moves up by 25.
  if (targetRatio > rectRatio) {
    newSize = {size.y * target.x / target.y, size.y};
    inner = {(newSize.x - size.x) / 2.0f, 0.0f};
  } else {
    newSize = {size.x, size.x * target.y / target.x};
    inner = {0.0f, (newSize.y - size.y) / 2.0f};
  }
  return {Rect2D{topLeft - inner, newSize}, inner};
}

glm::vec2 rectCenter(glm::vec2 topLeft, glm::vec2 size) {
  // The size is halved in double and narrowed to float only once, at the end.
  return {static_cast<float>(static_cast<double>(topLeft.x) + static_cast<double>(size.x) / 2.0),
          static_cast<float>(static_cast<double>(topLeft.y) + static_cast<double>(size.y) / 2.0)};
}

Rect2D expandRect(Rect2D r, glm::vec2 tl, glm::vec2 br) {
  const auto [topLeft, size] = r;
  return {topLeft - tl, size + tl + br};
}

Rect2D getMarginRect(Rect2D r, glm::vec2 tl, glm::vec2 br) {
  const glm::vec2 size = std::get<1>(r);
  // For a size of (200, 100) and tl (0.1, 0.2), the top-left grows by (20, 20).
  return expandRect(r, {tl.x * size.x, tl.y * size.y}, {br.x * size.x, br.y * size.y});
}

float segmentLength(Segment s) { return glm::length(std::get<0>(s) - std::get<1>(s)); }

CutOutRects cutOutRectsOf(Rect2D selection, const ExportConfig& cfg) {
  // outputMargins is (top, left, bottom, right); getMarginRect takes (left, top), (right, bottom).
  const float* m = cfg.outputMargins;
  const Rect2D margin = getMarginRect(selection, {m[1], m[0]}, {m[3], m[2]});
  const Rect2D cutOut = std::get<0>(fitToAspectRatio(
      margin, {static_cast<float>(cfg.outputResolution[0]), static_cast<float>(cfg.outputResolution[1])}));
  return {margin, cutOut};
}
