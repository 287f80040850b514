// Export throughput: a job of 200 selections on ten 4000x3000 JPEG images,
// two angles and every noise variant, against a bare OpenCV loop doing the
// same decodes, warps, resizes, noise and encodes. Prints output images per
// second for both and their ratio (target: at least 0.8).
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "export/exporter_task.h"
#include "model/geometry.h"
#include "model/log.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int kImages = 10;
constexpr int kSelectionsPerImage = 20;

fs::path makeTempDir() {
  std::random_device rd;
  const fs::path p = fs::temp_directory_path() / fmt::format("velmora-bench-export-{}", rd());
  fs::create_directories(p);
  return p;
}

// Photo-like content: smooth gradients, shapes and mild noise, so the JPEG
// size and decode time are realistic.
void generateImages(const fs::path& dir, std::vector<fs::path>& out) {
  cv::RNG rng(12345);
  for (int i = 0; i < kImages; ++i) {
    cv::Mat img(3000, 4000, CV_8UC3);
    for (int y = 0; y < img.rows; ++y) {
      auto* row = img.ptr<cv::Vec3b>(y);
      for (int x = 0; x < img.cols; ++x)
        row[x] = cv::Vec3b(static_cast<uchar>((x / 16 + i * 20) & 255), static_cast<uchar>((y / 12) & 255),
                           static_cast<uchar>(((x + y) / 28) & 255));
    }
    for (int k = 0; k < 60; ++k)
      cv::circle(img, cv::Point(rng.uniform(0, 4000), rng.uniform(0, 3000)), rng.uniform(20, 400),
                 cv::Scalar(rng.uniform(0, 255), rng.uniform(0, 255), rng.uniform(0, 255)), cv::FILLED);
    cv::Mat noise(img.size(), CV_8UC3);
    cv::randn(noise, cv::Scalar::all(0), cv::Scalar::all(6));
    img += noise;
    const fs::path p = dir / fmt::format("photo{:02}.jpg", i);
    cv::imwrite(p.string(), img);
    out.push_back(p);
  }
}

ETMap makeSelections(const std::vector<fs::path>& images) {
  std::mt19937 rng(7);
  std::uniform_real_distribution<float> px(0, 3600), py(0, 2600), size(60, 500);
  const char* labels[] = {"kot", "pies", "ptak", "wilk"};
  ETMap map;
  for (const auto& p : images) {
    auto& sel = std::get<kSelections>(map[p]);
    for (int k = 0; k < kSelectionsPerImage; ++k)
      sel.emplace_back(glm::vec2(px(rng), py(rng)), glm::vec2(size(rng), size(rng)), Labels{labels[k % 4]});
  }
  return map;
}

void writeBytes(const fs::path& p, const std::vector<uchar>& buf) {
  std::ofstream f(p, std::ios::binary);
  f.write(reinterpret_cast<const char*>(buf.data()), static_cast<std::streamsize>(buf.size()));
}

// The same image work with nothing around it: no names, no CSV, no copies.
int bareLoop(const ETMap& map, const ExportConfig& cfg, const fs::path& outDir) {
  int written = 0;
  cv::RNG rng(99);
  std::vector<uchar> buf;
  const auto encodeWrite = [&](const cv::Mat& m) {
    cv::imencode(".png", m, buf);
    writeBytes(outDir / fmt::format("{:06}.png", written++), buf);
  };
  const cv::Size outSize(cfg.outputResolution[0], cfg.outputResolution[1]);
  for (const auto* entry : sortedEntries(map)) {
    std::ifstream in(entry->first, std::ios::binary);
    std::vector<uchar> bytes((std::istreambuf_iterator<char>(in)), {});
    const cv::Mat img = cv::imdecode(bytes, cv::IMREAD_COLOR);
    for (const auto& s : std::get<kSelections>(entry->second)) {
      const glm::vec2 p = std::get<0>(s), sz = std::get<1>(s);
      // margins 0.05 on each side, then grow to the output's aspect ratio
      const glm::vec2 mtl = p - sz * 0.05f, msz = sz * 1.1f;
      const float ratio = static_cast<float>(outSize.width) / outSize.height;
      glm::vec2 k = msz, t = mtl;
      if (ratio > msz.x / msz.y) {
        k.x = msz.y * ratio;
        t.x -= (k.x - msz.x) / 2;
      } else {
        k.y = msz.x / ratio;
        t.y -= (k.y - msz.y) / 2;
      }
      const cv::Point2f c(p.x + sz.x / 2, p.y + sz.y / 2);
      for (int a = 0; a < cfg.anglesCount; ++a) {
        cv::Mat m = cv::getRotationMatrix2D(c, -a * 360.0 / cfg.anglesCount, 1.0);
        m.at<double>(0, 2) -= t.x;
        m.at<double>(1, 2) -= t.y;
        cv::Mat frag, resized;
        cv::warpAffine(img, frag, m, cv::Size(static_cast<int>(k.x), static_cast<int>(k.y)), cv::INTER_LINEAR,
                       cv::BORDER_CONSTANT, cv::Scalar(0));
        cv::resize(frag, resized, outSize, 0, 0, cv::INTER_LINEAR);
        encodeWrite(frag);
        encodeWrite(resized);
        const int n = resized.rows * resized.cols;
        cv::Mat sp = resized.clone();
        for (int i = 0; i < n / 100; ++i)
          sp.at<cv::Vec3b>(rng.uniform(0, n)) = (i & 1) ? cv::Vec3b(0, 0, 0) : cv::Vec3b(255, 255, 255);
        encodeWrite(sp);
        cv::Mat spcw = resized.clone();
        for (int i = 0; i < 3 * n / 100; ++i) spcw.data[rng.uniform(0, 3 * n)] = (i & 1) ? 0 : 255;
        encodeWrite(spcw);
        cv::Mat g(resized.size(), CV_8UC3), ga;
        rng.fill(g, cv::RNG::NORMAL, 0, 25.5);
        cv::addWeighted(resized, 0.5, cv::abs(g), 0.5, 0, ga);
        encodeWrite(ga);
        cv::Mat cr = resized.clone();
        for (int i = 0; i < cfg.rectangleCount; ++i) {
          const cv::Point q(rng.uniform(-20, outSize.width), rng.uniform(-10, outSize.height));
          cv::rectangle(cr, q, q + cv::Point(rng.uniform(0, 21), rng.uniform(0, 11)), cv::Scalar(0, 0, 0),
                        cv::FILLED);
        }
        encodeWrite(cr);
        cv::Mat gray;
        cv::cvtColor(resized, gray, cv::COLOR_BGR2GRAY);
        encodeWrite(gray);
      }
    }
  }
  return written;
}

int countImages(const fs::path& dir) {
  int n = 0;
  for (const auto& e : fs::recursive_directory_iterator(dir))
    if (e.is_regular_file() && e.path().extension() == ".png") ++n;
  return n;
}

}  // namespace

int main() {
  const fs::path root = makeTempDir();
  std::vector<fs::path> images;
  std::printf("generating %d 4000x3000 JPEG images in %s ...\n", kImages, root.c_str());
  generateImages(root, images);
  const ETMap map = makeSelections(images);

  ExportConfig cfg;
  cfg.anglesCount = 2;
  std::strcpy(cfg.outputPrefix, "bench");

  long logLines = 0;
  Log::setSink([&](LogStream, std::string_view) { ++logLines; });
  double bestJob = 1e9, bestBare = 1e9;
  int jobImages = 0, bareImages = 0;
  for (int round = 0; round < 2; ++round) {
    const fs::path jobOut = root / fmt::format("job{}", round);
    fs::create_directories(jobOut);
    cfg.currentOutputDirectory = jobOut;
    Document doc(map, cfg);
    ExporterTask task(nullptr);
    auto t0 = Clock::now();
    task.saveData(doc);
    const double job = std::chrono::duration<double>(Clock::now() - t0).count();
    jobImages = countImages(jobOut);
    bestJob = std::min(bestJob, job);

    const fs::path bareOut = root / fmt::format("bare{}", round);
    fs::create_directories(bareOut);
    t0 = Clock::now();
    bareImages = bareLoop(map, cfg, bareOut);
    const double bare = std::chrono::duration<double>(Clock::now() - t0).count();
    bestBare = std::min(bestBare, bare);
    std::printf("round %d: job %.2f s, bare loop %.2f s\n", round, job, bare);
  }
  Log::setSink({});

  const double jobRate = jobImages / bestJob, bareRate = bareImages / bestBare;
  std::printf("export job : %d images (fragments, plain, 4 noises, grey) in %.2f s = %.1f images/s"
              " (%ld log lines)\n",
              jobImages, bestJob, jobRate, logLines / 2);
  std::printf("bare loop  : %d images in %.2f s = %.1f images/s\n", bareImages, bestBare, bareRate);
  std::printf("ratio job/bare = %.3f (target >= 0.8)\n", jobRate / bareRate);
  std::error_code ec;
  fs::remove_all(root, ec);
  return 0;
}
