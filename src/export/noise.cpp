#include "export/noise.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>

#include <opencv2/imgproc.hpp>

namespace {

// Values or tries worked between two looks at the stop.
constexpr std::uint64_t kBetweenStops = std::uint64_t{1} << 20;

bool stopAt(std::uint64_t i, const StopCheck& stop) { return i % kBetweenStops == 0 && stop && stop(); }

cv::Mat continuousCopy(const cv::Mat& img) {
  cv::Mat ret;
  img.convertTo(ret, CV_8UC3);
  if (ret.channels() != 3) {
    // A grey or four-channel input still yields a BGR result.
    cv::Mat bgr;
    cv::cvtColor(ret, bgr, ret.channels() == 1 ? cv::COLOR_GRAY2BGR : cv::COLOR_BGRA2BGR);
    ret = bgr;
  }
  return ret.clone();
}

std::uint32_t systemSeed() {
  std::random_device rd;
  return rd();
}

// Tries stay finite and bounded (16 per position) whatever amount says, and
// the share stays in [0, 1].
void triesFor(std::uint64_t n, double amount, double share, std::uint64_t& salt, std::uint64_t& pepper) {
  if (!(amount > 0.0) || n == 0) {
    salt = pepper = 0;
    return;
  }
  const double maxTries = 16.0 * static_cast<double>(n);
  const double t = std::min(static_cast<double>(n) * amount, maxTries);
  const auto tries = static_cast<std::uint64_t>(t);
  const double s = std::isfinite(share) ? std::clamp(share, 0.0, 1.0) : 0.5;
  salt = static_cast<std::uint64_t>(static_cast<double>(tries) * s);
  pepper = static_cast<std::uint64_t>(static_cast<double>(tries) * (1.0 - s));
}

cv::Mat saltAndPepper(const cv::Mat& img, double amount, double share, bool perChannel, std::uint32_t seed,
                      const StopCheck& stop) {
  cv::Mat ret = continuousCopy(img);
  std::mt19937 engine(seed);
  const std::uint64_t pixels = static_cast<std::uint64_t>(ret.rows) * static_cast<std::uint64_t>(ret.cols);
  const std::uint64_t n = perChannel ? pixels * 3 : pixels;
  std::uint64_t salt, pepper;
  triesFor(n, amount, share, salt, pepper);
  if (n == 0) return ret;
  std::uniform_int_distribution<std::uint64_t> position(0, n - 1);
  uchar* data = ret.data;
  const auto put = [&](std::uint64_t count, uchar value) {
    for (std::uint64_t i = 0; i < count; ++i) {
      if (stopAt(i, stop)) return false;
      const std::uint64_t p = position(engine);
      if (perChannel) {
        data[p] = value;
      } else {
        data[3 * p] = data[3 * p + 1] = data[3 * p + 2] = value;
      }
    }
    return true;
  };
  if (!put(salt, 255) || !put(pepper, 0)) return cv::Mat();
  return ret;
}

}  // namespace

cv::Mat addSaltAndPepper(cv::Mat img, double amount, double share) {
  return saltAndPepper(img, amount, share, false, systemSeed(), {});
}

cv::Mat addSaltAndPepperColorWise(cv::Mat img, double amount, double share) {
  return saltAndPepper(img, amount, share, true, systemSeed(), {});
}

cv::Mat addGaussianNoise(cv::Mat img, double mean, double sigma) {
  return addGaussianNoise(std::move(img), mean, sigma, systemSeed());
}

cv::Mat addColorRectangles(cv::Mat img, cv::Vec3b& colour, int count, glm::vec2 maxSize, bool randomColour,
                           bool randomSize) {
  return addColorRectangles(std::move(img), colour, count, maxSize, randomColour, randomSize, systemSeed());
}

cv::Mat addSaltAndPepper(cv::Mat img, double amount, double share, std::uint32_t seed, const StopCheck& stop) {
  return saltAndPepper(img, amount, share, false, seed, stop);
}

cv::Mat addSaltAndPepperColorWise(cv::Mat img, double amount, double share, std::uint32_t seed,
                                  const StopCheck& stop) {
  return saltAndPepper(img, amount, share, true, seed, stop);
}

cv::Mat addGaussianNoise(cv::Mat img, double mean, double sigma, std::uint32_t seed, const StopCheck& stop) {
  cv::Mat ret = continuousCopy(img);
  std::mt19937 engine(seed);
  const std::size_t n = ret.total() * 3;
  uchar* data = ret.data;
  // A normal distribution needs a positive deviation; without one every draw
  // is the mean.
  // Both kept where float holds them (beyond, every value saturates anyway).
  constexpr double kLimit = 1.0e6;
  const bool draw = std::isfinite(sigma) && sigma > 0.0;
  const float m = std::isfinite(mean) ? static_cast<float>(std::clamp(mean, -kLimit, kLimit)) : 0.0f;
  std::normal_distribution<float> dist(m, draw ? static_cast<float>(std::min(sigma, kLimit)) : 1.0f);
  for (std::size_t i = 0; i < n; ++i) {
    if (stopAt(i, stop)) return cv::Mat();
    const float g = draw ? dist(engine) : m;
    // Capped before the conversion; the sum saturates instead of wrapping
    // bright values round to dark.
    const float magnitude = std::fabs(g * 255.0f);
    const int v = magnitude < 1024.0f ? static_cast<int>(magnitude) : 1024;
    data[i] = static_cast<uchar>(std::min((data[i] + v) / 2, 255));
  }
  return ret;
}

cv::Mat addColorRectangles(cv::Mat img, cv::Vec3b& colour, int count, glm::vec2 maxSize, bool randomColour,
                           bool randomSize, std::uint32_t seed, const StopCheck& stop) {
  // Sizes beyond 2^30 are capped: the corners are then still sums an int
  // holds, and a rectangle that large covers the image either way.
  constexpr float kMaxSide = 1073741824.0f;
  float w = maxSize.x, h = maxSize.y;
  if (!(w > 0.0f)) w = 1.0f;
  if (!(h > 0.0f)) h = 1.0f;
  w = std::min(w, kMaxSide);
  h = std::min(h, kMaxSide);
  std::mt19937 engine(seed);
  cv::Mat ret = continuousCopy(img);
  using U64 = std::uniform_int_distribution<std::uint64_t>;
  U64 distributionX(0, static_cast<std::uint64_t>(ret.cols + w));
  U64 distributionY(0, static_cast<std::uint64_t>(ret.rows + h));
  U64 distributionW(0, static_cast<std::uint64_t>(w));
  U64 distributionH(0, static_cast<std::uint64_t>(h));
  std::uniform_int_distribution<int> distributionColorComponent(0, 255);
  // A corner outside the image is drawn as one just outside it: the filled
  // part within the image stays the same.
  const auto clip = [](std::int64_t v, int limit) {
    return static_cast<int>(std::clamp<std::int64_t>(v, -1, limit));
  };
  for (int i = 0; i < count; ++i) {
    // A rectangle may fill the whole picture.
    if (stop && stop()) return cv::Mat();
    if (randomColour)
      for (int c = 0; c < 3; ++c) colour[c] = static_cast<uchar>(distributionColorComponent(engine));
    const auto x = static_cast<std::int64_t>(static_cast<float>(distributionX(engine)) - w);
    const auto y = static_cast<std::int64_t>(static_cast<float>(distributionY(engine)) - h);
    std::int64_t sx, sy;
    if (randomSize) {
      sx = static_cast<std::int64_t>(distributionW(engine));
      sy = static_cast<std::int64_t>(distributionH(engine));
    } else {
      sx = static_cast<std::int64_t>(w);
      sy = static_cast<std::int64_t>(h);
    }
    const cv::Point p1(clip(x, ret.cols), clip(y, ret.rows));
    const cv::Point p2(clip(x + sx, ret.cols), clip(y + sy, ret.rows));
    cv::rectangle(ret, p1, p2, cv::Scalar(colour[0], colour[1], colour[2], 0), cv::FILLED, cv::LINE_8, 0);
  }
  return ret;
}
