// The three placement rules of automatic selection: their clamps, bounds and
// distributions, and the copy of the parameters a job carries.
#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/auto_select_mode.h"
#include "support/log_capture.h"

namespace {

using Rect = std::tuple<glm::vec2, glm::vec2>;

std::vector<Rect> draw(AutoSelectMode& mode, glm::vec2 imageSize, int n) {
  std::vector<Rect> rects;
  for (int i = 0; i < n; ++i) rects.push_back(mode.getRect(imageSize, "unused.png"));
  return rects;
}

struct Range {
  float lo = INFINITY;
  float hi = -INFINITY;
  void add(float v) {
    lo = std::min(lo, v);
    hi = std::max(hi, v);
  }
};

struct PixelCase {
  const char* name;
  glm::vec2 image, minimum, maximum;
  float wLo, wHi, hLo, hHi;  // the whole range, ends reached
};

TEST(AutoSelectModes, PixelModeClampsAndStaysInsideTheImage) {
  const PixelCase cases[] = {
      // min above the image: a quarter of it; max above: the image; 12.5 truncates to 12
      {"small image", {100, 50}, {384, 384}, {1024, 1024}, 25, 100, 12, 50},
      {"min above max", {1000, 1000}, {200, 200}, {100, 100}, 200, 1000, 200, 1000},
      {"defaults", {2000, 1500}, {384, 384}, {1024, 1024}, 384, 1024, 384, 1024},
      {"one pixel", {7, 3}, {1, 1}, {1, 1}, 1, 1, 1, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    AutoSelectModeUniformRandomAbsolute mode;
    mode.seed(1);
    mode.setMinMaxWH(c.minimum, c.maximum);
    Range w, h;
    for (const auto& [pos, size] : draw(mode, c.image, 4000)) {
      w.add(size.x);
      h.add(size.y);
      for (float v : {pos.x, pos.y, size.x, size.y}) EXPECT_EQ(v, std::floor(v));
      EXPECT_GE(pos.x, 0.0f);
      EXPECT_GE(pos.y, 0.0f);
      EXPECT_LE(pos.x + size.x, c.image.x);
      EXPECT_LE(pos.y + size.y, c.image.y);
    }
    EXPECT_EQ(w.lo, c.wLo);
    EXPECT_EQ(w.hi, c.wHi);
    EXPECT_EQ(h.lo, c.hLo);
    EXPECT_EQ(h.hi, c.hHi);
  }
}

TEST(AutoSelectModes, PixelClampForASmallImageDoesNotShrinkTheNextImage) {
  AutoSelectModeUniformRandomAbsolute mode;
  mode.seed(2);
  mode.setMinMaxWH({384, 384}, {1024, 1024});
  mode.getRect({100, 50}, "small.png");
  Range w, h;
  for (const auto& [pos, size] : draw(mode, {2000, 1500}, 2000)) {
    w.add(size.x);
    h.add(size.y);
  }
  EXPECT_EQ(w.lo, 384.0f);
  EXPECT_EQ(w.hi, 1024.0f);
  EXPECT_EQ(h.lo, 384.0f);
  EXPECT_EQ(h.hi, 1024.0f);
}

struct PercentCase {
  const char* name;
  glm::vec2 image, minimum, maximum;
  float wLo, wHi, hLo, hHi;  // fractions; the draw is half-open at the top
  const char* linePrefix;
};

TEST(AutoSelectModes, PercentModeClampsStaysInsideAndLogsEveryRectangle) {
  const PercentCase cases[] = {
      {"in range", {1000, 500}, {0.3f, 0.3f}, {0.8f, 0.8f}, 0.3f, 0.8f, 0.3f, 0.8f,
       "AutoSelectModeUniformRandomPercent::getRect() minWH.x=0.3 minWH.y=0.3 maxWH.x=0.8 maxWH.y=0.8x="},
      {"out of range", {1000, 1000}, {1.5f, 0.2f}, {1.2f, 0.1f}, 0.25f, 1.0f, 0.2f, 1.0f,
       "AutoSelectModeUniformRandomPercent::getRect() minWH.x=0.25 minWH.y=0.2 maxWH.x=1 maxWH.y=1x="},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    LogCapture log;
    AutoSelectModeUniformRandomPercent mode;
    mode.seed(3);
    mode.setMinMaxWH(c.minimum, c.maximum);
    const int n = 3000;
    const auto rects = draw(mode, c.image, n);
    Range w, h;
    const float eps = 1e-3f;  // float products may pass an edge by a fraction of a pixel
    for (const auto& [pos, size] : rects) {
      w.add(size.x / c.image.x);
      h.add(size.y / c.image.y);
      EXPECT_GE(pos.x, 0.0f);
      EXPECT_GE(pos.y, 0.0f);
      EXPECT_LE(pos.x + size.x, c.image.x + eps);
      EXPECT_LE(pos.y + size.y, c.image.y + eps);
    }
    EXPECT_GE(w.lo, c.wLo - 1e-6f);
    EXPECT_LT(w.hi, c.wHi + 1e-6f);
    EXPECT_GE(h.lo, c.hLo - 1e-6f);
    EXPECT_LT(h.hi, c.hHi + 1e-6f);
    // The ends are nearly reached: the whole range is drawn from.
    EXPECT_LT(w.lo, c.wLo + 0.01f);
    EXPECT_GT(w.hi, c.wHi - 0.01f);

    const auto lines = log.lines();
    ASSERT_EQ(lines.size(), static_cast<std::size_t>(n));
    EXPECT_EQ(log.countPrefix(c.linePrefix), static_cast<std::size_t>(n));
    // The fractions of the line are those of the rectangle.
    float x, y, fw, fh;
    const std::string tail = lines[0].substr(std::string(c.linePrefix).size() - 2);
    ASSERT_EQ(std::sscanf(tail.c_str(), "x=%f y=%f w=%f h=%f", &x, &y, &fw, &fh), 4) << lines[0];
    const auto& [pos, size] = rects[0];
    EXPECT_NEAR(x * c.image.x, pos.x, 1e-2f);
    EXPECT_NEAR(y * c.image.y, pos.y, 1e-2f);
    EXPECT_NEAR(fw * c.image.x, size.x, 1e-2f);
    EXPECT_NEAR(fh * c.image.y, size.y, 1e-2f);
  }
}

TEST(AutoSelectModes, NormalModeMeansAndSpreads) {
  AutoSelectModeNormalRandomPercent mode;
  mode.seed(4);
  mode.setMeanWH({0.4f, 0.6f});
  const glm::vec2 image(1000, 800);
  const int n = 20000;
  double sum[2] = {}, sumSq[2] = {}, zSum[2] = {}, zSq[2] = {};
  for (const auto& [pos, size] : draw(mode, image, n)) {
    const glm::vec2 f = size / image;
    const glm::vec2 centre = (pos + size * 0.5f) / image;
    for (int a = 0; a < 2; ++a) {
      sum[a] += f[a];
      sumSq[a] += f[a] * f[a];
      const double z = (centre[a] - 0.5) / ((1.0 - f[a]) / 8.0);
      zSum[a] += z;
      zSq[a] += z * z;
    }
  }
  const double means[2] = {0.4, 0.6};
  const double spreads[2] = {0.075, 0.05};
  for (int a = 0; a < 2; ++a) {
    SCOPED_TRACE(a == 0 ? "width" : "height");
    const double mean = sum[a] / n;
    const double sd = std::sqrt(sumSq[a] / n - mean * mean);
    EXPECT_NEAR(mean, means[a], 4 * spreads[a] / std::sqrt(n));
    EXPECT_NEAR(sd, spreads[a], 0.05 * spreads[a]);
    // Centres: normal around the image centre with spread (1 - size) / 8.
    const double zMean = zSum[a] / n;
    EXPECT_NEAR(zMean, 0.0, 4 / std::sqrt(n));
    EXPECT_NEAR(zSq[a] / n - zMean * zMean, 1.0, 0.05);
  }
}

TEST(AutoSelectModes, NormalModeMeanOutOfRangeIsAHalf) {
  AutoSelectModeNormalRandomPercent odd, half;
  odd.seed(5);
  half.seed(5);
  odd.setMeanWH({0.0f, 2.0f});
  half.setMeanWH({0.5f, 0.5f});
  EXPECT_EQ(draw(odd, {640, 480}, 200), draw(half, {640, 480}, 200));
}

TEST(AutoSelectModes, NormalModeWithoutSpreadGivesTheMeanAndTheCentre) {
  AutoSelectModeNormalRandomPercent mode;
  mode.seed(6);
  // A mean of 1 has no spread; the size is then the whole image, whose
  // centre has no spread either.
  mode.setMeanWH({1.0f, 1.0f});
  for (const auto& rect : draw(mode, {300, 200}, 50)) EXPECT_EQ(rect, Rect({0, 0}, {300, 200}));
  mode.setMeanWH({1.0f, 0.5f});
  for (const auto& [pos, size] : draw(mode, {300, 200}, 200)) {
    EXPECT_EQ(size.x, 300.0f);
    EXPECT_EQ(pos.x, 0.0f);
    EXPECT_TRUE(std::isfinite(pos.y) && std::isfinite(size.y));
  }
}

// Parameters that are not finite (a caller of the API; the window keeps them
// out) count as out of range: NaN and infinity as beyond the top, minus
// infinity (and any value below 0) as 0. Each mode then draws exactly what
// it draws for such an out-of-range value, and never a rectangle that is not
// finite.
TEST(AutoSelectModes, NonFiniteParametersCountAsOutOfRange) {
  constexpr float kNaN = NAN;
  constexpr float kInf = INFINITY;
  struct Case {
    const char* name;
    std::size_t mode;
    glm::vec2 a, b;            // as set: minimum and maximum, or the mean
    glm::vec2 sameA, sameB;    // out-of-range values that draw the same
  };
  const Case cases[] = {
      {"pixel minimum NaN and infinite", 0, {kNaN, kInf}, {1024, 1024}, {5000, 5000}, {1024, 1024}},
      {"pixel maximum NaN and infinite", 0, {10, 10}, {kNaN, kInf}, {10, 10}, {5000, 5000}},
      {"pixel minus infinity", 0, {-kInf, 10}, {50, -kInf}, {-1, 10}, {50, -3}},
      {"percent minimum NaN (0 times 1e40)", 1, {kNaN, kNaN}, {0.8f, 0.8f}, {1.5f, 1.5f}, {0.8f, 0.8f}},
      {"percent maximum NaN and infinite", 1, {0.3f, 0.3f}, {kNaN, kInf}, {0.3f, 0.3f}, {2, 2}},
      {"percent minus infinity", 1, {-kInf, 0.1f}, {0.5f, -kInf}, {-1, 0.1f}, {0.5f, -2}},
      {"normal mean NaN and infinite", 2, {kNaN, kInf}, {}, {0.5f, 0.5f}, {}},
      {"normal mean minus infinity", 2, {-kInf, 0.4f}, {}, {0.5f, 0.4f}, {}},
  };
  const auto make = [](std::size_t index, glm::vec2 a, glm::vec2 b) -> std::unique_ptr<AutoSelectMode> {
    if (index == 0) {
      auto m = std::make_unique<AutoSelectModeUniformRandomAbsolute>();
      m->setMinMaxWH(a, b);
      return m;
    }
    if (index == 1) {
      auto m = std::make_unique<AutoSelectModeUniformRandomPercent>();
      m->setMinMaxWH(a, b);
      return m;
    }
    auto m = std::make_unique<AutoSelectModeNormalRandomPercent>();
    m->setMeanWH(a);
    return m;
  };
  LogCapture log;
  const glm::vec2 image(300, 200);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto mode = make(c.mode, c.a, c.b);
    const auto same = make(c.mode, c.sameA, c.sameB);
    mode->seed(9);
    same->seed(9);
    const auto rects = draw(*mode->copyForJob(), image, 500);
    EXPECT_EQ(rects, draw(*same, image, 500));
    for (const auto& [pos, size] : rects) {
      for (float v : {pos.x, pos.y, size.x, size.y}) ASSERT_TRUE(std::isfinite(v));
      if (c.mode == 2) continue;  // the normal mode may reach past an edge
      EXPECT_GE(pos.x, 0.0f);
      EXPECT_GE(pos.y, 0.0f);
      EXPECT_LE(pos.x + size.x, image.x + 1e-3f);
      EXPECT_LE(pos.y + size.y, image.y + 1e-3f);
    }
  }
  for (const auto& line : log.lines()) EXPECT_EQ(line.find("nan"), std::string::npos) << line;
}

TEST(AutoSelectModes, AJobCopyKeepsItsParametersAndContinuesTheEngine) {
  AutoSelectModeUniformRandomAbsolute mode, reference;
  mode.seed(7);
  reference.seed(7);
  mode.setMinMaxWH({10, 10}, {50, 50});
  auto first = mode.copyForJob();
  mode.setMinMaxWH({100, 100}, {200, 200});  // set for a later job
  auto second = mode.copyForJob();
  const glm::vec2 image(800, 600);
  const auto a = draw(*first, image, 20);
  const auto b = draw(*second, image, 20);

  // One sequence: the second job goes on where the first stopped, and each
  // job uses the parameters of the moment it was made.
  reference.setMinMaxWH({10, 10}, {50, 50});
  EXPECT_EQ(a, draw(reference, image, 20));
  reference.setMinMaxWH({100, 100}, {200, 200});
  EXPECT_EQ(b, draw(reference, image, 20));

  EXPECT_EQ(first->getName(), "random [px]\nuniform");
  EXPECT_EQ(first->getDescription(), mode.getDescription());
}

TEST(AutoSelectModes, CopiesOfEachModeDrawLikeTheMode) {
  AutoSelectModeUniformRandomPercent percent, percentRef;
  AutoSelectModeNormalRandomPercent normal, normalRef;
  for (AutoSelectMode* m : std::initializer_list<AutoSelectMode*>{&percent, &percentRef, &normal, &normalRef})
    m->seed(8);
  percent.setMinMaxWH({0.1f, 0.2f}, {0.5f, 0.6f});
  percentRef.setMinMaxWH({0.1f, 0.2f}, {0.5f, 0.6f});
  normal.setMeanWH({0.3f, 0.7f});
  normalRef.setMeanWH({0.3f, 0.7f});
  LogCapture log;
  EXPECT_EQ(draw(*percent.copyForJob(), {500, 400}, 30), draw(percentRef, {500, 400}, 30));
  EXPECT_EQ(draw(*normal.copyForJob(), {500, 400}, 30), draw(normalRef, {500, 400}, 30));
  EXPECT_EQ(percent.copyForJob()->getName(), "random [%]\nuniform");
  EXPECT_EQ(normal.copyForJob()->getName(), "center rnd [%]\nnormal");
}

}  // namespace
