#pragma once
// Helpers shared by the automatic selection tests.
#include <filesystem>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>

#include "app/auto_select_task.h"
#include "images_test_util.h"

// An image of one colour, w x h, with its missing parent directories.
inline void solidImage(const std::filesystem::path& p, int w, int h, cv::Scalar colour) {
  std::filesystem::create_directories(p.parent_path());
  writeImage(p, cv::Mat(h, w, CV_8UC3, colour));
}

// The entries of the walk as std::filesystem gives them.
inline std::vector<std::filesystem::path> walkOrder(const std::filesystem::path& dir, bool recursive) {
  std::vector<std::filesystem::path> out;
  if (recursive)
    for (const auto& e : std::filesystem::recursive_directory_iterator(dir)) out.push_back(e.path());
  else
    for (const auto& e : std::filesystem::directory_iterator(dir)) out.push_back(e.path());
  return out;
}

// The result of a sequential run by hand: each image of the walk in turn,
// as a job over dir with this mode must draw them.
inline ETMap expectedAutoSelect(const std::filesystem::path& dir, bool recursive, int count, AutoSelectMode& mode) {
  ETMap out;
  for (const auto& p : walkOrder(dir, recursive)) {
    if (!std::filesystem::is_regular_file(p)) continue;
    const cv::Mat img = cv::imread(p.string());
    if (img.empty()) continue;
    std::get<kSelections>(out[p]) = AutoSelectTask::generateSelections(glm::vec2(img.cols, img.rows), count, p, &mode);
  }
  return out;
}
