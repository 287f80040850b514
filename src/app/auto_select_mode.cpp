/*
 * Draws the rectangles of the three random modes of automatic selection. Each getRect takes a
 * local copy of the stored parameters and makes it valid for the image in hand. It then draws
 * width, height, x and y, in that order, from draws(). A mode draws from its own engine. A job
 * copy made by copyForJob draws through a pointer to the original's engine, so the original must
 * outlive every copy still drawing.
 */
#include "app/auto_select_mode.h"

#include <algorithm>
#include <cmath>

#include "model/log.h"

namespace {

// The size range of one image, per axis: a minimum beyond the limit becomes
// a quarter of it, a maximum beyond it the limit, and a minimum above the
// maximum widens the maximum to the limit. A value that is not a number
// counts as beyond the limit, and one below 0 (minus infinity too) as 0, so
// every size drawn is a number within the image.
void clampSizeRange(glm::vec2& lo, glm::vec2& hi, glm::vec2 limit) {
  // Worked example, limit 100: lo 150 and hi 80 give lo 25 and hi 80. Lo 30 and hi 20 give hi 100.
  // The negated comparisons also catch NaN, which then takes the limit branches.
  for (int a = 0; a < 2; ++a) {
    if (!(lo[a] <= limit[a])) lo[a] = limit[a] * 0.25f;
    if (!(hi[a] <= limit[a])) hi[a] = limit[a];
    // Only minus infinity or negative values reach 0 here. NaN was already replaced above, because
    // std::max would keep it.
    lo[a] = std::max(lo[a], 0.0f);
    hi[a] = std::max(hi[a], 0.0f);
    if (lo[a] > hi[a]) hi[a] = limit[a];
  }
}

}  // namespace

// Members are built in declaration order, and randomDevice is declared before engine, so it exists
// when engine is seeded from it.
AutoSelectMode::AutoSelectMode() : engine(randomDevice()) {}

// This copy's own engine is default-constructed and never used. drawEngine points at the
// original's engine instead.
AutoSelectMode::AutoSelectMode(AutoSelectMode* original)
    : name(original->name), description(original->description), drawEngine(original->drawEngine) {}

// ---- random [px] uniform ----

AutoSelectModeUniformRandomAbsolute::AutoSelectModeUniformRandomAbsolute() {
  name = "random [px]\nuniform";
  description = "This tool selects framgents using uniform random, sizes are in pixels.";
}

AutoSelectModeUniformRandomAbsolute::AutoSelectModeUniformRandomAbsolute(
    AutoSelectModeUniformRandomAbsolute* original)
    : AutoSelectMode(original), minWH(original->minWH), maxWH(original->maxWH) {}

std::unique_ptr<AutoSelectMode> AutoSelectModeUniformRandomAbsolute::copyForJob() {
  return std::unique_ptr<AutoSelectMode>(new AutoSelectModeUniformRandomAbsolute(this));
}

// Values are stored unchecked; getRect clamps a copy for each image, so out-of-range input never
// reaches the distributions.
void AutoSelectModeUniformRandomAbsolute::setMinMaxWH(glm::vec2 minimum, glm::vec2 maximum) {
  minWH = minimum;
  maxWH = maximum;
}

std::tuple<glm::vec2, glm::vec2> AutoSelectModeUniformRandomAbsolute::getRect(glm::vec2 imageSize,
                                                                              const std::filesystem::path&) {
  // Truncated toward zero, so an image of 640.7 pixels counts as 640.
  const auto W = static_cast<std::uint64_t>(imageSize.x);
  const auto H = static_cast<std::uint64_t>(imageSize.y);
  const float w = static_cast<float>(W);
  const float h = static_cast<float>(H);
  // Clamped for this image only: a small image must not shrink the
  // rectangles of the larger images after it.
  glm::vec2 lo = minWH;
  glm::vec2 hi = maxWH;
  // Example: a 640 x 480 image with minWH (700, 50) and maxWH (300, 400) gives widths 160 to 300
  // and heights 50 to 400.
  clampSizeRange(lo, hi, {w, h});

  // Both bounds are inclusive, and the float bounds are truncated, so a minimum of 12.9 allows 12.
  std::uniform_int_distribution<std::uint64_t> distributionSizeW(static_cast<std::uint64_t>(lo.x),
                                                                 static_cast<std::uint64_t>(hi.x));
  std::uniform_int_distribution<std::uint64_t> distributionSizeH(static_cast<std::uint64_t>(lo.y),
                                                                 static_cast<std::uint64_t>(hi.y));
  // The draw order is fixed; after seed() the same image sizes give the same rectangles.
  // Reordering these calls changes every result.
  const std::uint64_t rw = distributionSizeW(draws());
  const std::uint64_t rh = distributionSizeH(draws());
  // Here rw is at most hi.x, which is at most W, so W - rw does not wrap. For W 640 and rw 200, x
  // lies in 0..440, keeping the rectangle inside.
  std::uniform_int_distribution<std::uint64_t> distributionPosX(0, W - rw);
  std::uniform_int_distribution<std::uint64_t> distributionPosY(0, H - rh);
  const std::uint64_t x = distributionPosX(draws());
  const std::uint64_t y = distributionPosY(draws());
  return {glm::vec2(static_cast<float>(x), static_cast<float>(y)),
          glm::vec2(static_cast<float>(rw), static_cast<float>(rh))};
}

// ---- random [%] uniform ----

AutoSelectModeUniformRandomPercent::AutoSelectModeUniformRandomPercent() {
  name = "random [%]\nuniform";
  description =
      "This tool selects framgents using uniform random, sizes are relative to image size at each dimension. "
      "Valid values are between 0.0 and 1.0.";
}

AutoSelectModeUniformRandomPercent::AutoSelectModeUniformRandomPercent(AutoSelectModeUniformRandomPercent* original)
    : AutoSelectMode(original), minWH(original->minWH), maxWH(original->maxWH) {}

std::unique_ptr<AutoSelectMode> AutoSelectModeUniformRandomPercent::copyForJob() {
  return std::unique_ptr<AutoSelectMode>(new AutoSelectModeUniformRandomPercent(this));
}

void AutoSelectModeUniformRandomPercent::setMinMaxWH(glm::vec2 minimum, glm::vec2 maximum) {
  minWH = minimum;
  maxWH = maximum;
}

std::tuple<glm::vec2, glm::vec2> AutoSelectModeUniformRandomPercent::getRect(glm::vec2 imageSize,
                                                                             const std::filesystem::path&) {
  // The image size is truncated as in the pixel mode, so fractions scale whole pixel counts.
  const auto W = static_cast<float>(static_cast<std::uint64_t>(imageSize.x));
  const auto H = static_cast<float>(static_cast<std::uint64_t>(imageSize.y));
  glm::vec2 lo = minWH;
  glm::vec2 hi = maxWH;
  // A limit of 1 per axis keeps the fractions in 0..1, and a minimum above 1 becomes 0.25.
  clampSizeRange(lo, hi, {1.0f, 1.0f});

  std::uniform_real_distribution<float> distributionSizeW(lo.x, hi.x);
  std::uniform_real_distribution<float> distributionSizeH(lo.y, hi.y);
  const float w = distributionSizeW(draws());
  const float h = distributionSizeH(draws());
  // Since w is at most 1, the upper bound is never negative. For w 0.3, x falls below 0.7, so x +
  // w stays below 1.
  std::uniform_real_distribution<float> distributionPosX(0.0f, 1.0f - w);
  std::uniform_real_distribution<float> distributionPosY(0.0f, 1.0f - h);
  const float x = distributionPosX(draws());
  const float y = distributionPosY(draws());
  logOut() << "AutoSelectModeUniformRandomPercent::getRect() minWH.x=" << lo.x << " minWH.y=" << lo.y
           << " maxWH.x=" << hi.x << " maxWH.y=" << hi.y << "x=" << x << " y=" << y << " w=" << w << " h=" << h;
  // Example: W 1000, x 0.2 and w 0.3 give position 200 and width 300.
  return {glm::vec2(x * W, y * H), glm::vec2(w * W, h * H)};
}

// ---- center rnd [%] normal ----

namespace {

// A normal draw that never fails: with no positive spread the mean itself.
float normalOrMean(float mean, float spread, std::mt19937& engine) {
  // The negated test also sends NaN and negative spreads to the mean.
  if (!(spread > 0.0f)) return mean;
  std::normal_distribution<float> distribution(mean, spread);
  return distribution(engine);
}

}  // namespace

AutoSelectModeNormalRandomPercent::AutoSelectModeNormalRandomPercent() {
  name = "center rnd [%]\nnormal";
  description =
      "This tool selects framgents using normal random, sizes are relative to image size at each dimension and "
      "scatter around the chosen mean, centers scatter around the image center. "
      "Valid values are between 0.0 and 1.0.";
}

AutoSelectModeNormalRandomPercent::AutoSelectModeNormalRandomPercent(AutoSelectModeNormalRandomPercent* original)
    : AutoSelectMode(original), meanWH(original->meanWH) {}

std::unique_ptr<AutoSelectMode> AutoSelectModeNormalRandomPercent::copyForJob() {
  return std::unique_ptr<AutoSelectMode>(new AutoSelectModeNormalRandomPercent(this));
}

// Stored unchecked; getRect replaces an invalid mean per axis.
void AutoSelectModeNormalRandomPercent::setMeanWH(glm::vec2 mean) { meanWH = mean; }

std::tuple<glm::vec2, glm::vec2> AutoSelectModeNormalRandomPercent::getRect(glm::vec2 imageSize,
                                                                            const std::filesystem::path&) {
  const auto W = static_cast<float>(static_cast<std::uint64_t>(imageSize.x));
  const auto H = static_cast<float>(static_cast<std::uint64_t>(imageSize.y));
  glm::vec2 mean = meanWH;
  // A mean outside (0, 1], or NaN, falls back to 0.5. A mean of 0.6 gives a spread of 0.05.
  if (!(mean.x > 0.0f && mean.x <= 1.0f)) mean.x = 0.5f;
  if (!(mean.y > 0.0f && mean.y <= 1.0f)) mean.y = 0.5f;
  const glm::vec2 stdDev = (glm::vec2(1.0f) - mean) / 8.0f;
  // A mean of 1 gives no spread, a size of 1 or more no spread of the centre:
  // those draws give the mean itself.
  const float w = std::fabs(normalOrMean(mean.x, stdDev.x, draws()));
  const float h = std::fabs(normalOrMean(mean.y, stdDev.y, draws()));
  const glm::vec2 stdDev2 = (glm::vec2(1.0f) - glm::vec2(w, h)) / 8.0f;
  const float cx = normalOrMean(0.5f, stdDev2.x, draws());
  const float cy = normalOrMean(0.5f, stdDev2.y, draws());
  // Turns the centre into the top-left corner: w 0.4 with cx 0.5 gives x 0.3.
  const float x = cx - w / 2.0f;
  const float y = cy - h / 2.0f;
  return {glm::vec2(x * W, y * H), glm::vec2(w * W, h * H)};
}
