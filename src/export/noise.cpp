#include "export/noise.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>

#include <opencv2/imgproc.hpp>

namespace {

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

std::mt19937 seededEngine() {
  std::random_device rd;
  return std::mt19937(rd());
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

cv::Mat saltAndPepper(const cv::Mat& img, double amount, double share, bool perChannel) {
  cv::Mat ret = continuousCopy(img);
  auto engine = seededEngine();
  const std::uint64_t pixels = static_cast<std::uint64_t>(ret.rows) * static_cast<std::uint64_t>(ret.cols);
  const std::uint64_t n = perChannel ? pixels * 3 : pixels;
  std::uint64_t salt, pepper;
  triesFor(n, amount, share, salt, pepper);
  if (n == 0) return ret;
  std::uniform_int_distribution<std::uint64_t> position(0, n - 1);
  uchar* data = ret.data;
  const auto put = [&](std::uint64_t count, uchar value) {
    for (std::uint64_t i = 0; i < count; ++i) {
      const std::uint64_t p = position(engine);
      if (perChannel) {
        data[p] = value;
      } else {
        data[3 * p] = data[3 * p + 1] = data[3 * p + 2] = value;
      }
    }
  };
  put(salt, 255);
  put(pepper, 0);
  return ret;
}

}  // namespace

cv::Mat addSaltAndPepper(cv::Mat img, double amount, double share) {
  return saltAndPepper(img, amount, share, false);
}

cv::Mat addSaltAndPepperColorWise(cv::Mat img, double amount, double share) {
  return saltAndPepper(img, amount, share, true);
}

cv::Mat addGaussianNoise(cv::Mat img, double mean, double sigma) {
  cv::Mat ret = continuousCopy(img);
  auto engine = seededEngine();
  const std::size_t n = ret.total() * 3;
  uchar* data = ret.data;
  // A normal distribution needs a positive deviation; without one every draw
  // is the mean.
  const bool draw = std::isfinite(sigma) && sigma > 0.0;
  std::normal_distribution<float> dist(static_cast<float>(mean), draw ? static_cast<float>(sigma) : 1.0f);
  const float fixed = std::isfinite(mean) ? static_cast<float>(mean) : 0.0f;
  for (std::size_t i = 0; i < n; ++i) {
    const float g = draw ? dist(engine) : fixed;
    // Capped before the conversion; the sum saturates instead of wrapping
    // bright values round to dark.
    const float magnitude = std::min(std::fabs(g * 255.0f), 1024.0f);
    const int v = static_cast<int>(magnitude);
    data[i] = static_cast<uchar>(std::min((data[i] + v) / 2, 255));
  }
  return ret;
}

cv::Mat addColorRectangles(cv::Mat img, cv::Vec3b& colour, int count, glm::vec2 maxSize, bool randomColour,
                           bool randomSize) {
  float w = maxSize.x, h = maxSize.y;
  if (!(w > 0.0f)) w = 1.0f;
  if (!(h > 0.0f)) h = 1.0f;
  auto engine = seededEngine();
  cv::Mat ret = continuousCopy(img);
  using U64 = std::uniform_int_distribution<std::uint64_t>;
  U64 distributionX(0, static_cast<std::uint64_t>(ret.cols + w));
  U64 distributionY(0, static_cast<std::uint64_t>(ret.rows + h));
  U64 distributionW(0, static_cast<std::uint64_t>(w));
  U64 distributionH(0, static_cast<std::uint64_t>(h));
  std::uniform_int_distribution<int> distributionColorComponent(0, 255);
  for (int i = 0; i < count; ++i) {
    if (randomColour)
      for (int c = 0; c < 3; ++c) colour[c] = static_cast<uchar>(distributionColorComponent(engine));
    const int x = static_cast<int>(static_cast<float>(distributionX(engine)) - w);
    const int y = static_cast<int>(static_cast<float>(distributionY(engine)) - h);
    cv::Point size;
    if (randomSize) {
      size.x = static_cast<int>(distributionW(engine));
      size.y = static_cast<int>(distributionH(engine));
    } else {
      size = {static_cast<int>(w), static_cast<int>(h)};
    }
    const cv::Point p1(x, y);
    cv::rectangle(ret, p1, p1 + size, cv::Scalar(colour[0], colour[1], colour[2], 0), cv::FILLED, cv::LINE_8, 0);
  }
  return ret;
}
