// Image pipeline speed and memory on generated data:
//  (a) from an image order to the last tile queued, against a bare
//      cv::imdecode of the same bytes (target ratio <= 1.15);
//  (b) listing a folder of 100,000 image files, against one bare
//      std::filesystem::directory_iterator pass (target ratio <= 1.5);
//  (c) the peak memory of (a), against the decoded image size (target <= 2.5).
// Everything is generated in a temporary directory and removed at the end.
#include <malloc.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "images/files_and_dirs.h"
#include "images/files_and_dirs_task.h"
#include "images/mat_preloader.h"
#include "model/log.h"
#include "model/settings.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int kEdge = 4096;  // what every current driver (Mesa's included) ends up with
constexpr int kRounds = 5;

double seconds(Clock::time_point a, Clock::time_point b) { return std::chrono::duration<double>(b - a).count(); }

fs::path makeTempDir() {
  std::random_device rd;
  const fs::path p = fs::temp_directory_path() / fmt::format("velmora-bench-pipeline-{}", rd());
  fs::create_directories(p);
  return p;
}

// Photo-like content: smooth gradients, shapes and mild noise, so file sizes
// and decode times are realistic.
cv::Mat photo(int width, int height, int seed) {
  cv::Mat img(height, width, CV_8UC3);
  for (int y = 0; y < height; ++y) {
    auto* row = img.ptr<cv::Vec3b>(y);
    for (int x = 0; x < width; ++x) {
      row[x] = cv::Vec3b(static_cast<uchar>((x / 16 + seed * 20) & 255), static_cast<uchar>((y / 12) & 255),
                         static_cast<uchar>(((x + y) / 28) & 255));
    }
  }
  cv::RNG rng(static_cast<uint64_t>(seed) + 1);
  for (int k = 0; k < 80; ++k) {
    cv::circle(img, cv::Point(rng.uniform(0, width), rng.uniform(0, height)), rng.uniform(4, std::max(5, width / 10)),
               cv::Scalar(rng.uniform(0, 255), rng.uniform(0, 255), rng.uniform(0, 255)), cv::FILLED);
  }
  cv::Mat noise(img.size(), CV_8UC3);
  cv::randn(noise, cv::Scalar::all(0), cv::Scalar::all(6));
  img += noise;
  return img;
}

std::vector<uchar> readBytes(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::vector<uchar>(std::istreambuf_iterator<char>(in), {});
}

long procStatusKb(const char* key) {
  std::ifstream in("/proc/self/status");
  std::string line;
  const std::string prefix = std::string(key) + ":";
  while (std::getline(in, line)) {
    if (line.rfind(prefix, 0) == 0) return std::stol(line.substr(prefix.size()));
  }
  return -1;
}

// Resets the peak resident size to the current one (Linux 4.0 and later).
bool resetPeakRss() {
  std::ofstream f("/proc/self/clear_refs");
  f << "5";
  f.flush();
  return static_cast<bool>(f);
}

struct LoadFigures {
  double orderToLastTile = 0;
  double bareDecode = 0;
  double peakBytes = -1;
};

// One order through the preloader, driven by hand; the clock stops when the
// last item of the order is on the tile queue.
LoadFigures measureLoad(const fs::path& file, int tiles, bool measurePeak) {
  LoadFigures best{1e9, 1e9, -1};
  const std::vector<uchar> bytes = readBytes(file);
  for (int round = 0; round < kRounds; ++round) {
    {
      const auto t0 = Clock::now();
      cv::Mat img = cv::imdecode(bytes, cv::IMREAD_COLOR);
      const auto t1 = Clock::now();
      if (img.empty()) std::printf("decode failed: %s\n", file.c_str());
      best.bareDecode = std::min(best.bareDecode, seconds(t0, t1));
    }
    malloc_trim(0);

    std::atomic<std::uint64_t> counter{1};
    ProgramSettings settings;
    settings.threadsAtomic = 1;
    ImagePathList list{1, {file}};
    std::mutex listMutex;
    MatPreloader preloader(&counter, &settings);
    preloader.setImageListSource(&list, &listMutex);
    preloader.setMaxTextureSize(kEdge);
    auto [idq, idMutex] = preloader.getIdQueue();
    auto [matq, matMutex] = preloader.getOutputQueue();
    auto* orders = static_cast<std::deque<ImageOrder>*>(idq);
    auto* items = static_cast<std::deque<MatQueueItem>*>(matq);

    const long rssBefore = procStatusKb("VmRSS");
    // Small loads fit in memory the allocator already holds: their peak does
    // not show in the resident size and is not measured.
    const bool peakKnown = round == 0 && measurePeak && resetPeakRss();
    const auto t0 = Clock::now();
    {
      std::lock_guard<std::mutex> lock(*idMutex);
      orders->emplace_back(1, 0, ImageLoadFlag::Reset, 1);
    }
    preloader.runOnePass();
    for (;;) {
      {
        std::lock_guard<std::mutex> lock(*matMutex);
        if (static_cast<int>(items->size()) >= tiles) break;
      }
      std::this_thread::yield();
    }
    const auto t1 = Clock::now();
    preloader.waitForLoads();
    if (peakKnown) best.peakBytes = static_cast<double>(procStatusKb("VmHWM") - rssBefore) * 1024.0;
    best.orderToLastTile = std::min(best.orderToLastTile, seconds(t0, t1));
    preloader.runOnePass();  // reaps; the destructor frees the queued tiles
  }
  malloc_trim(0);
  return best;
}

int tileCount(int w, int h) {
  if (w <= kEdge && h <= kEdge) return 1;
  return ((w + kEdge - 1) / kEdge) * ((h + kEdge - 1) / kEdge);
}

void benchLoads(const fs::path& root, bool& ok) {
  std::printf("(a)/(c) order to last tile queued, tile edge %d, best of %d\n", kEdge, kRounds);
  const std::vector<cv::Size> sizes = {{640, 480}, {6000, 6000}, {12000, 9000}};
  for (const cv::Size& size : sizes) {
    const cv::Mat img = photo(size.width, size.height, size.width);
    for (const char* ext : {".png", ".jpg"}) {
      const fs::path file = root / fmt::format("img_{}x{}{}", size.width, size.height, ext);
      cv::imwrite(file.string(), img);
      const double decoded = static_cast<double>(size.width) * size.height * 3;
      const LoadFigures f = measureLoad(file, tileCount(size.width, size.height), decoded >= 32e6);
      const double ratio = f.orderToLastTile / f.bareDecode;
      const double memRatio = f.peakBytes / decoded;
      const bool pass = ratio <= 1.15 && (f.peakBytes < 0 || memRatio <= 2.5);
      ok = ok && pass;
      const std::string memory = f.peakBytes < 0 ? std::string("peak not measured (small)")
                                                 : fmt::format("peak {:7.1f} MB = {:.2f} x decoded {:6.1f} MB (<= 2.5)",
                                                               f.peakBytes / 1e6, memRatio, decoded / 1e6);
      std::printf("  %5dx%-5d %s file %7.1f MB: pipeline %8.1f ms, bare imdecode %8.1f ms, ratio %.3f (<= 1.15); %s %s\n",
                  size.width, size.height, ext + 1, static_cast<double>(fs::file_size(file)) / 1e6,
                  f.orderToLastTile * 1e3, f.bareDecode * 1e3, ratio, memory.c_str(), pass ? "ok" : "MISSED");
      fs::remove(file);
    }
  }
}

void benchListing(const fs::path& root, bool& ok) {
  const fs::path dir = root / "many";
  fs::create_directories(dir);
  constexpr int kFiles = 100000;
  const char* exts[] = {".jpg", ".png", ".JPG", ".jpeg", ".bmp"};
  for (int i = 0; i < kFiles; ++i) {
    std::ofstream(dir / fmt::format("photo_{:06}{}", i, exts[i % 5]));
  }

  // The three are measured in turns, so load on the machine hits them alike;
  // the first round only warms the directory cache.
  constexpr int kListingRounds = 11;
  double bare = 1e9, listing = 1e9, served = 1e9;
  std::size_t bareCount = 0, listed = 0;
  for (int round = 0; round < kListingRounds + 1; ++round) {
    auto t0 = Clock::now();
    std::size_t n = 0;
    for (const auto& entry : fs::directory_iterator(dir)) {
      (void)entry;
      ++n;
    }
    auto t1 = Clock::now();
    if (round > 0) bare = std::min(bare, seconds(t0, t1));
    bareCount = n;

    t0 = Clock::now();
    FilesAndDirs fd;
    fd.setDirectory(dir);
    t1 = Clock::now();
    if (round > 0) listing = std::min(listing, seconds(t0, t1));
    listed = fd.getImagesCachedP()->size();

    // The whole served request: listing plus both publications.
    std::atomic<std::uint64_t> counter{0};
    FilesAndDirsTask task(&counter);
    task.requestDirectory(dir);
    t0 = Clock::now();
    task.runOnePass();
    t1 = Clock::now();
    if (round > 0) served = std::min(served, seconds(t0, t1));
  }
  const double r1 = listing / bare;
  const double r2 = served / bare;
  ok = ok && r1 <= 1.5 && r2 <= 1.5;
  std::printf("(b) listing %d files (%zu images listed, %zu entries), best of %d\n", kFiles, listed, bareCount,
              kListingRounds);
  std::printf("  bare directory_iterator pass %7.1f ms\n", bare * 1e3);
  std::printf("  FilesAndDirs listing        %7.1f ms, ratio %.3f (<= 1.5) %s\n", listing * 1e3, r1,
              r1 <= 1.5 ? "ok" : "MISSED");
  std::printf("  served request (published)  %7.1f ms, ratio %.3f (<= 1.5) %s\n", served * 1e3, r2,
              r2 <= 1.5 ? "ok" : "MISSED");
}

}  // namespace

int main() {
  Log::setSink([](LogStream, std::string_view) {});
  const fs::path root = makeTempDir();
  std::printf("working in %s\n", root.c_str());
  bool ok = true;
  try {
    benchLoads(root, ok);
    benchListing(root, ok);
  } catch (const std::exception& e) {
    std::printf("error: %s\n", e.what());
    ok = false;
  }
  std::error_code ec;
  fs::remove_all(root, ec);
  Log::setSink({});
  std::printf("%s\n", ok ? "all targets met" : "some targets missed");
  return ok ? 0 : 1;
}
