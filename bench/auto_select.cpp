// Automatic selection over 2,000 JPEG files of 1920 x 1080 in 10 folders:
//  (a) a first job (every size learned by decoding), against a bare loop
//      that reads and decodes the same files on the same number of threads
//      (target ratio <= 1.25);
//  (b) a second job over the same folder (sizes cached), against a bare
//      recursive directory walk (target ratio <= 2).
// The files are generated in a temporary directory and removed at the end.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "app/auto_select_mode.h"
#include "app/auto_select_task.h"
#include "bench_util.h"
#include "model/file_info.h"
#include "model/settings.h"
#include "model/text.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int kFiles = 2000;
constexpr int kFolders = 10;
constexpr int kRounds = 3;
constexpr int kWalkRounds = 25;

double seconds(Clock::time_point a, Clock::time_point b) { return std::chrono::duration<double>(b - a).count(); }

// Cheap content: a few smooth variants, each written to many files.
std::vector<std::vector<uchar>> jpegVariants() {
  std::vector<std::vector<uchar>> out;
  for (int seed = 0; seed < 8; ++seed) {
    cv::Mat img(1080, 1920, CV_8UC3);
    for (int y = 0; y < img.rows; ++y) {
      auto* row = img.ptr<cv::Vec3b>(y);
      for (int x = 0; x < img.cols; ++x)
        row[x] = cv::Vec3b(static_cast<uchar>((x / 8 + seed * 30) & 255), static_cast<uchar>((y / 5) & 255),
                           static_cast<uchar>(((x + y) / 12) & 255));
    }
    cv::circle(img, cv::Point(200 + seed * 180, 540), 150, cv::Scalar(30, 200, 90), cv::FILLED);
    std::vector<uchar> bytes;
    cv::imencode(".jpg", img, bytes, {cv::IMWRITE_JPEG_QUALITY, 90});
    out.push_back(std::move(bytes));
  }
  return out;
}

ETMap runJob(AutoSelectTask& task, const fs::path& dir, AutoSelectMode& mode, int threads) {
  auto job = mode.copyForJob();
  return task.processJob(dir, true, 1, job.get(), threads);
}

}  // namespace

int main() {
  const int threads = hardwareThreads();
  std::random_device rd;
  const fs::path root = fs::temp_directory_path() / fmt::format("velmora-bench-autoselect-{}", rd());
  std::vector<fs::path> files;
  {
    const auto variants = jpegVariants();
    for (int i = 0; i < kFiles; ++i) {
      const fs::path dir = root / fmt::format("folder{:02}", i % kFolders);
      fs::create_directories(dir);
      files.push_back(dir / fmt::format("photo{:04}.jpg", i));
      std::ofstream out(files.back(), std::ios::binary);
      const auto& bytes = variants[static_cast<std::size_t>(i) % variants.size()];
      out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
  }
  std::printf("%d JPEG files of 1920 x 1080 in %d folders, %d threads\n", kFiles, kFolders, threads);

  AutoSelectModeUniformRandomAbsolute mode;
  mode.setMinMaxWH({384, 384}, {1024, 1024});

  // The bare loop: read and decode every file, on `threads` threads.
  const auto bareDecode = [&] {
    std::vector<int> widths(files.size());
    parallelFor(files.size(), threads, [&](std::size_t i) {
      std::vector<uchar> bytes;
      WideHelper::readWideFileToByteVec(files[i], bytes);
      widths[i] = cv::imdecode(bytes, cv::IMREAD_COLOR).cols;
    });
    return widths;
  };
  bareDecode();  // warms the page cache for both

  std::vector<double> firstJob, decodeLoop, secondJob, walk;
  std::size_t entries = 0;
  for (int round = 0; round < kRounds; ++round) {
    auto t0 = Clock::now();
    const auto widths = bareDecode();
    auto t1 = Clock::now();
    decodeLoop.push_back(seconds(t0, t1));
    if (std::count(widths.begin(), widths.end(), 1920) != kFiles) {
      std::printf("bare loop decoded wrong sizes\n");
      return 1;
    }

    AutoSelectTask task;  // a fresh size cache
    t0 = Clock::now();
    const ETMap first = runJob(task, root, mode, threads);
    t1 = Clock::now();
    firstJob.push_back(seconds(t0, t1));
    if (first.size() != static_cast<std::size_t>(kFiles)) {
      std::printf("first job gave %zu entries\n", first.size());
      return 1;
    }

    for (int k = 0; k < kWalkRounds; ++k) {
      t0 = Clock::now();
      std::size_t n = 0;
      for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) ++n;
      t1 = Clock::now();
      walk.push_back(seconds(t0, t1));
      entries = n;

      t0 = Clock::now();
      const ETMap second = runJob(task, root, mode, threads);
      t1 = Clock::now();
      secondJob.push_back(seconds(t0, t1));
      if (second.size() != static_cast<std::size_t>(kFiles)) {
        std::printf("second job gave %zu entries\n", second.size());
        return 1;
      }
    }
  }

  const double a = median(firstJob), aBase = median(decodeLoop);
  const double b = median(secondJob), bBase = median(walk);
  std::printf("(a) first job            %9.3f ms   bare read+decode loop %9.3f ms   ratio %.3f (target <= 1.25)\n",
              a * 1e3, aBase * 1e3, a / aBase);
  std::printf("(b) second job (cached)  %9.3f ms   bare recursive walk   %9.3f ms   ratio %.3f (target <= 2)   "
              "%zu entries\n",
              b * 1e3, bBase * 1e3, b / bBase, entries);

  std::error_code ec;
  fs::remove_all(root, ec);
  return 0;
}
