#pragma once
// Helpers shared by the image pipeline tests.
#include <algorithm>
#include <filesystem>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>

#include "model/log.h"

// Captures every log line while alive. The mutex is one for all captures:
// a mutex on the stack would share its address with mutexes of other tests,
// which ThreadSanitizer cannot tell apart.
class LogCapture {
 public:
  LogCapture() {
    Log::setSink([this](LogStream stream, std::string_view line) {
      std::lock_guard<std::mutex> lock(mutex);
      (stream == LogStream::Out ? out : err).emplace_back(line);
    });
  }
  ~LogCapture() { Log::setSink({}); }
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  std::vector<std::string> lines() {
    std::lock_guard<std::mutex> lock(mutex);
    return out;
  }
  std::vector<std::string> errLines() {
    std::lock_guard<std::mutex> lock(mutex);
    return err;
  }
  void clear() {
    std::lock_guard<std::mutex> lock(mutex);
    out.clear();
    err.clear();
  }
  std::size_t countPrefix(std::string_view prefix) {
    std::lock_guard<std::mutex> lock(mutex);
    return static_cast<std::size_t>(
        std::count_if(out.begin(), out.end(), [&](const std::string& l) { return l.rfind(prefix, 0) == 0; }));
  }
  bool has(std::string_view line) {
    std::lock_guard<std::mutex> lock(mutex);
    return std::find(out.begin(), out.end(), line) != out.end();
  }
  // The captured lines that start with one of the prefixes, in order.
  std::vector<std::string> matching(const std::vector<std::string>& prefixes) {
    std::lock_guard<std::mutex> lock(mutex);
    std::vector<std::string> result;
    for (const auto& l : out) {
      for (const auto& p : prefixes) {
        if (l.rfind(p, 0) == 0) {
          result.push_back(l);
          break;
        }
      }
    }
    return result;
  }

 private:
  static inline std::mutex mutex;
  std::vector<std::string> out;
  std::vector<std::string> err;
};

// A BGR image whose every pixel differs from its neighbours in each channel,
// so any misplaced row, column or channel shows.
inline cv::Mat gradientImage(int width, int height) {
  cv::Mat img(height, width, CV_8UC3);
  for (int y = 0; y < height; ++y) {
    auto* row = img.ptr<cv::Vec3b>(y);
    for (int x = 0; x < width; ++x) {
      row[x] = cv::Vec3b(static_cast<uchar>((x + 7 * y) & 0xFF), static_cast<uchar>((3 * x + y) & 0xFF),
                         static_cast<uchar>((x / 5 + 11 * y + 1) & 0xFF));
    }
  }
  return img;
}

inline void writeImage(const std::filesystem::path& p, const cv::Mat& img) {
  std::vector<uchar> bytes;
  cv::imencode(p.extension().string(), img, bytes);
  std::FILE* f = std::fopen(p.c_str(), "wb");
  std::fwrite(bytes.data(), 1, bytes.size(), f);
  std::fclose(f);
}

inline void touchFile(const std::filesystem::path& p, const std::string& content = "") {
  std::FILE* f = std::fopen(p.c_str(), "wb");
  if (!content.empty()) std::fwrite(content.data(), 1, content.size(), f);
  std::fclose(f);
}
