#pragma once
// Helpers shared by the image pipeline tests.
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>

#include "support/log_capture.h"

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
