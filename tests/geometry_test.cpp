/*
 * Checks the 2D geometry helpers: conversion between glm and ImGui vectors, matrix transforms and
 * their OpenCV form, rectangle fitting, margins and centres, and how rectangles and segments are
 * built from the clicks of selector tools. Each test builds its inputs directly and compares
 * results, mostly exactly, against values worked out by hand.
 */
#include <gtest/gtest.h>

#include <cmath>

#include <opencv2/core.hpp>

#include "app/imgui_geometry.h"
#include "app/selector_tool.h"
#include "model/geometry.h"

namespace {

// With the default tolerance of 0 the comparison is exact, so callers that omit tol require
// bit-equal floats.
void expectVec(glm::vec2 actual, glm::vec2 expected, float tol = 0.0f) {
  EXPECT_NEAR(actual.x, expected.x, tol);
  EXPECT_NEAR(actual.y, expected.y, tol);
}

TEST(Geometry, PointsConvertBetweenGlmAndImGuiUnchanged) {
  // Negative zero, a tiny value and one near the float maximum show that the conversion neither
  // scales nor rounds.
  for (const glm::vec2 p : {glm::vec2(1.5f, -2.25f), glm::vec2(-0.0f, 1e-30f), glm::vec2(3e38f, -7.0f)}) {
    const ImVec2 q = toImVec2(p);
    EXPECT_EQ(q.x, p.x);
    EXPECT_EQ(q.y, p.y);
    EXPECT_EQ(toGlmVec2(q), p);
  }
}

// Each call multiplies on the right, so the last call applies to the point first: (1,1) scaled to
// (2,3), then translated to (12,23).
TEST(Geometry, TransformsPostMultiply) {
  glm::mat3 m(1.0f);
  translate2D(m, {10, 20});
  scale2D(m, {2, 3});
  glm::vec2 out;
  transformPoint(m, {1, 1}, out);
  expectVec(out, {12, 23});

  // Reversed order: (1,1) is translated to (11,21), then scaled to (22,63).
  glm::mat3 n(1.0f);
  scale2D(n, {2, 3});
  translate2D(n, {10, 20});
  transformPoint(n, {1, 1}, out);
  expectVec(out, {22, 63});
}

// The angle is in degrees, and the cosine is rounded from double to float only once; it is not
// snapped to zero.
TEST(Geometry, RotationKeepsFloatRounding) {
  glm::mat3 m(1.0f);
  rotate2D(m, 90.0);
  glm::vec2 out;
  transformPoint(m, {1, 0}, out);
  EXPECT_EQ(out.x, static_cast<float>(std::cos(90.0 * 0.017453292519943295)));
  EXPECT_NE(out.x, 0.0f);
  EXPECT_EQ(out.y, 1.0f);

  // A full turn gives the identity only within 1e-6.
  glm::mat3 full(1.0f);
  rotate2D(full, 360.0);
  for (int c = 0; c < 3; ++c)
    for (int r = 0; r < 3; ++r) EXPECT_NEAR(full[c][r], c == r ? 1.0f : 0.0f, 1e-6f);
}

// The output is the top two rows of the affine matrix as doubles, with the translation in the
// third column.
TEST(Geometry, CvMatMatchesTransformPoint) {
  glm::mat3 m(1.0f);
  translate2D(m, {5, 7});
  cv::Mat out;  // created by the helper
  mat3ToCvMat(m, out);
  ASSERT_EQ(out.rows, 2);
  ASSERT_EQ(out.cols, 3);
  ASSERT_EQ(out.type(), CV_64F);
  const double expected[2][3] = {{1, 0, 5}, {0, 1, 7}};
  for (int r = 0; r < 2; ++r)
    for (int c = 0; c < 3; ++c) EXPECT_EQ(out.at<double>(r, c), expected[r][c]);
}

struct FitCase {
  Rect2D rect;
  glm::vec2 target;
  Rect2D fitted;
  glm::vec2 inner;
};

// Case one: 100x50 against a square target grows to 100x100, and the top moves up by half the
// added height (25), so y goes from 10 to -15. inner is the original rect's offset inside the
// fitted one.
TEST(Geometry, FitToAspectRatio) {
  const FitCase cases[] = {
      {{{10, 10}, {100, 50}}, {128, 128}, {{10, -15}, {100, 100}}, {0, 25}},
      {{{0, 0}, {50, 100}}, {200, 100}, {{-75, 0}, {200, 100}}, {75, 0}},
      {{{0, 0}, {64, 32}}, {128, 64}, {{0, 0}, {64, 32}}, {0, 0}},
      // A height of 0 counts as ratio 1.
      {{{5, 5}, {40, 0}}, {128, 128}, {{5, -15}, {40, 40}}, {0, 20}},
      {{{5, 5}, {40, 0}}, {256, 128}, {{25, 5}, {0, 0}}, {-20, 0}},
  };
  for (const auto& c : cases) {
    const auto [fitted, inner] = fitToAspectRatio(c.rect, c.target);
    expectVec(std::get<0>(fitted), std::get<0>(c.fitted));
    expectVec(std::get<1>(fitted), std::get<1>(c.fitted));
    expectVec(inner, c.inner);
  }
}

// A margin of 0.05 on each side of a 50x20 rect adds 2.5 and 1 per side: position (97.5, 99), size
// (55, 22).
TEST(Geometry, MarginsAndCentre) {
  const Rect2D r{{100, 100}, {50, 20}};
  const Rect2D m = getMarginRect(r, {0.05f, 0.05f}, {0.05f, 0.05f});
  expectVec(std::get<0>(m), {97.5f, 99.0f});
  expectVec(std::get<1>(m), {55.0f, 22.0f});
  EXPECT_EQ(getMarginRect(r, {0, 0}, {0, 0}), r);

  // The first vector pulls the position back and both vectors add to the size: 50+1+3=54,
  // 20+2+4=26.
  const Rect2D e = expandRect(r, {1, 2}, {3, 4});
  expectVec(std::get<0>(e), {99, 98});
  expectVec(std::get<1>(e), {54, 26});
  expectVec(rectCenter({10, 20}, {5, 7}), {12.5f, 23.5f});
}

TEST(Geometry, SegmentLength) {
  EXPECT_EQ(segmentLength({{0, 0}, {3, 4}}), 5.0f);
  EXPECT_EQ(segmentLength({{2, 2}, {2, 2}}), 0.0f);
}

// Copies the tool at index from the set makeSelectorTools returns and feeds it the clicks in
// order.
SelectorTool toolWith(int index, std::initializer_list<glm::vec2> clicks) {
  SelectorTool tool = makeSelectorTools()[static_cast<std::size_t>(index)];
  for (auto p : clicks) tool.addPoint(p);
  return tool;
}

TEST(Geometry, RectFromPoints) {
  auto twoCorners = toolWith(0, {{30, 40}, {10, 20}});
  // Corners in any order give the minimum corner and a positive size.
  EXPECT_EQ(RectFromPoints(&twoCorners).getRect(), (Rect2D{{10, 20}, {20, 20}}));

  auto fourSides = toolWith(1, {{50, 10}, {90, 40}, {60, 80}, {20, 30}});
  // Four side clicks give their bounding box: x 20..90, y 10..80.
  EXPECT_EQ(RectFromPoints(&fourSides).getRect(), (Rect2D{{20, 10}, {70, 70}}));

  auto sameRow = toolWith(0, {{5, 7}, {25, 7}});
  EXPECT_EQ(std::get<1>(RectFromPoints(&sameRow).getRect()).y, 0.0f);

  // An unfinished tool, or the one-point tool at index 4, yields an all-zero rect.
  auto inProgress = toolWith(0, {{30, 40}});
  EXPECT_EQ(RectFromPoints(&inProgress).getRect(), (Rect2D{{0, 0}, {0, 0}}));

  auto point = toolWith(4, {{3, 3}});
  EXPECT_EQ(RectFromPoints(&point).getRect(), (Rect2D{{0, 0}, {0, 0}}));
}

TEST(Geometry, SegmentsFromPoints) {
  // Points pair up in order into segments, so six points give three.
  auto six = toolWith(3, {{0, 0}, {1, 1}, {2, 2}, {3, 3}, {4, 4}, {5, 5}});
  const auto segs = SegmentsFromPoints(&six).getSegments();
  ASSERT_EQ(segs.size(), 3u);
  EXPECT_EQ(segs[0], (Segment{{0, 0}, {1, 1}}));
  EXPECT_EQ(segs[2], (Segment{{4, 4}, {5, 5}}));

  auto four = toolWith(2, {{0, 0}, {1, 1}, {2, 2}, {3, 3}});
  EXPECT_EQ(SegmentsFromPoints(&four).getSegments().size(), 2u);

  for (int index : {4, 6}) {  // point (1 point), polygon (unlimited)
    auto tool = toolWith(index, {{1, 1}, {2, 2}});
    EXPECT_TRUE(SegmentsFromPoints(&tool).getSegments().empty()) << index;
  }
  // A tool with no points gives no segments.
  SelectorTool odd(kRatio, 5, 5);
  EXPECT_TRUE(SegmentsFromPoints(&odd).getSegments().empty());
}

}  // namespace
