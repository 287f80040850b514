// Export throughput: a job of 200 selections on ten 4000x3000 JPEG images,
// two angles and every noise variant, against a bare one-thread OpenCV loop
// doing the same decodes, warps, resizes, noise and encodes, all in one run.
// Prints output images per second of the bare loop, of the job on one thread
// (target: at least 0.8 x the loop) and of the job on every hardware thread
// (target: at least 0.6 x the thread count x the loop), with the peak memory
// and the machine's load, which skews the numbers on a shared machine.
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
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
#include "model/settings.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int kImages = 10;
constexpr int kSelectionsPerImage = 20;

// The random_device suffix keeps two runs from sharing a directory; create_directories does not
// fail if the path already exists.
fs::path makeTempDir() {
  std::random_device rd;
  const fs::path p = fs::temp_directory_path() / fmt::format("velmora-bench-export-{}", rd());
  fs::create_directories(p);
  return p;
}

// Photo-like content: smooth gradients, shapes and mild noise, so the JPEG
// size and decode time are realistic.
void generateImages(const fs::path& dir, std::vector<fs::path>& out) {
  // The fixed seed makes the circles the same in every run; the ten images differ through the
  // seed-free gradient, whose first channel is shifted by 20 per image index.
  cv::RNG rng(12345);
  for (int i = 0; i < kImages; ++i) {
    // The Mat is 3000 rows by 4000 columns, so the image is 4000 wide.
    cv::Mat img(3000, 4000, CV_8UC3);
    for (int y = 0; y < img.rows; ++y) {
      auto* row = img.ptr<cv::Vec3b>(y);
      for (int x = 0; x < img.cols; ++x)
        row[x] = cv::Vec3b(static_cast<uchar>((x / 16 + i * 20) & 255), static_cast<uchar>((y / 12) & 255),
                           static_cast<uchar>(((x + y) / 28) & 255));
    }
    // There are 60 filled circles with radii from 20 to 399, since cv::RNG::uniform excludes its
    // upper bound.
    for (int k = 0; k < 60; ++k)
      cv::circle(img, cv::Point(rng.uniform(0, 4000), rng.uniform(0, 3000)), rng.uniform(20, 400),
                 cv::Scalar(rng.uniform(0, 255), rng.uniform(0, 255), rng.uniform(0, 255)), cv::FILLED);
    cv::Mat noise(img.size(), CV_8UC3);
    cv::randn(noise, cv::Scalar::all(0), cv::Scalar::all(6));
    // Negative normal draws saturate to 0 in the 8-bit noise matrix, and the sum saturates at 255.
    img += noise;
    const fs::path p = dir / fmt::format("photo{:02}.jpg", i);
    cv::imwrite(p.string(), img);
    out.push_back(p);
  }
}

// Each image gets 20 selections with top-left corners in 0..3600 by 0..2600 and sides of 60..500.
// A selection may reach past the 4000x3000 edge, and the warp fills that part with black. Labels
// cycle through the four names by k % 4.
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
  // One buffer is reused for every encode. Files are numbered by the running count, so the first
  // is 000000.png.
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
      // The selection's centre is the pivot of the rotation.
      const cv::Point2f c(p.x + sz.x / 2, p.y + sz.y / 2);
      for (int a = 0; a < cfg.anglesCount; ++a) {
        // The step is 360/anglesCount degrees, negated. Subtracting t afterwards shifts the grown
        // box's corner to the origin of the warped fragment.
        cv::Mat m = cv::getRotationMatrix2D(c, -a * 360.0 / cfg.anglesCount, 1.0);
        m.at<double>(0, 2) -= t.x;
        m.at<double>(1, 2) -= t.y;
        cv::Mat frag, resized;
        // The fragment size truncates k toward zero.
        cv::warpAffine(img, frag, m, cv::Size(static_cast<int>(k.x), static_cast<int>(k.y)), cv::INTER_LINEAR,
                       cv::BORDER_CONSTANT, cv::Scalar(0));
        cv::resize(frag, resized, outSize, 0, 0, cv::INTER_LINEAR);
        // Each angle writes seven images: fragment, resized, salt-and-pepper, per-channel
        // salt-and-pepper, gaussian blend, rectangles and grey. 200 selections times 2 angles
        // gives 2800 files.
        encodeWrite(frag);
        encodeWrite(resized);
        const int n = resized.rows * resized.cols;
        cv::Mat sp = resized.clone();
        // 1% of the pixels, n/100, are set to white or black in turn. The single index works
        // because the resized image is continuous.
        for (int i = 0; i < n / 100; ++i)
          sp.at<cv::Vec3b>(rng.uniform(0, n)) = (i & 1) ? cv::Vec3b(0, 0, 0) : cv::Vec3b(255, 255, 255);
        encodeWrite(sp);
        cv::Mat spcw = resized.clone();
        // Here 3% of the bytes, over 3n channel values, are set independently, so one pixel's
        // channels can differ.
        for (int i = 0; i < 3 * n / 100; ++i) spcw.data[rng.uniform(0, 3 * n)] = (i & 1) ? 0 : 255;
        encodeWrite(spcw);
        cv::Mat g(resized.size(), CV_8UC3), ga;
        rng.fill(g, cv::RNG::NORMAL, 0, 25.5);
        // The noise image and the resized image are weighted 0.5 each.
        cv::addWeighted(resized, 0.5, cv::abs(g), 0.5, 0, ga);
        encodeWrite(ga);
        cv::Mat cr = resized.clone();
        for (int i = 0; i < cfg.rectangleCount; ++i) {
          // Corners may start up to 20 px left of or 10 px above the image and spans reach 20 by
          // 10 px, so rectangles can be cut by the border.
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

// The job's output count is taken from disk, counting .png files at any depth under its directory.
int countImages(const fs::path& dir) {
  int n = 0;
  for (const auto& e : fs::recursive_directory_iterator(dir))
    if (e.is_regular_file() && e.path().extension() == ".png") ++n;
  return n;
}

double loadAverage() {
  double load[1] = {0.0};
  // getloadavg returns the number of samples it filled; -1 marks that none was available.
  return ::getloadavg(load, 1) == 1 ? load[0] : -1.0;
}

// CPU seconds this process has used, all threads.
double cpuSeconds() {
  rusage r{};
  ::getrusage(RUSAGE_SELF, &r);
  // User and system time are summed over every thread of the process.
  return r.ru_utime.tv_sec + r.ru_stime.tv_sec + 1e-6 * (r.ru_utime.tv_usec + r.ru_stime.tv_usec);
}

// The process's peak resident memory since the last resetPeak (Linux).
void resetPeak() { std::ofstream("/proc/self/clear_refs") << "5"; }
// VmHWM is in kB, so 2048000 kB reads as 2000 MiB. The value is -1 when the line is missing.
long peakMiB() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);)
    if (line.rfind("VmHWM:", 0) == 0) return std::atol(line.c_str() + 6) / 1024;
  return -1;
}

}  // namespace

int main() {
  const fs::path root = makeTempDir();
  std::vector<fs::path> images;
  std::printf("generating %d 4000x3000 JPEG images in %s ...\n", kImages, root.c_str());
  generateImages(root, images);
  const ETMap map = makeSelections(images);
  const int threads = hardwareThreads();

  ExportConfig cfg;
  cfg.anglesCount = 2;
  std::strcpy(cfg.outputPrefix, "bench");

  long logLines = 0;
  // All ten job runs, five rounds of two jobs, add to this one counter.
  Log::setSink([&](LogStream, std::string_view) { ++logLines; });
  // The lambda returns wall seconds and fills the written count and CPU seconds through
  // references.
  const auto runJob = [&](int jobThreads, const fs::path& out, int& written, double& cpu) {
    fs::create_directories(out);
    cfg.currentOutputDirectory = out;
    Document doc(map, cfg);
    ExporterTask task(nullptr);
    task.setThreads(jobThreads);
    // Resetting just before saveData lets the peak read after runJob cover this job only, starting
    // from the current resident size.
    resetPeak();
    const double cpu0 = cpuSeconds();
    const auto t0 = Clock::now();
    task.saveData(doc);
    const double s = std::chrono::duration<double>(Clock::now() - t0).count();
    cpu = cpuSeconds() - cpu0;
    written = countImages(out);
    return s;
  };
  std::printf("load average at start: %.2f (%d hardware threads); memory before the jobs %ld MiB\n", loadAverage(),
              threads, (resetPeak(), peakMiB()));
  constexpr int kRounds = 5;
  // The fastest of the five rounds counts for each run. The image counts are overwritten each
  // round, so the last round's counts are used.
  double bestOne = 1e9, bestMany = 1e9, bestBare = 1e9;
  int oneImages = 0, manyImages = 0, bareImages = 0;
  long peakOne = 0, peakMany = 0;
  for (int round = 0; round < kRounds; ++round) {
    double cpuOne = 0, cpuMany = 0;
    // The three runs take turns inside each round, so a change in the machine's load hits them
    // alike.
    const double one = runJob(1, root / fmt::format("one{}", round), oneImages, cpuOne);
    bestOne = std::min(bestOne, one);
    peakOne = std::max(peakOne, peakMiB());

    const fs::path bareOut = root / fmt::format("bare{}", round);
    fs::create_directories(bareOut);
    const double cpu0 = cpuSeconds();
    const auto t0 = Clock::now();
    // No peak is read for the bare loop.
    bareImages = bareLoop(map, cfg, bareOut);
    const double bare = std::chrono::duration<double>(Clock::now() - t0).count();
    const double cpuBare = cpuSeconds() - cpu0;
    bestBare = std::min(bestBare, bare);

    const double many = runJob(threads, root / fmt::format("many{}", round), manyImages, cpuMany);
    bestMany = std::min(bestMany, many);
    peakMany = std::max(peakMany, peakMiB());
    std::printf(
        "round %d: bare loop %.2f s (cpu %.2f s), job on 1 thread %.2f s (cpu %.2f s), job on %d threads %.2f s"
        " (cpu %.2f s); load %.2f\n",
        round, bare, cpuBare, one, cpuOne, threads, many, cpuMany, loadAverage());
    std::error_code ec;
    // Each round's outputs are removed so disk use does not grow. The error_code overload reports
    // failures instead of throwing.
    for (const char* d : {"one", "bare", "many"}) fs::remove_all(root / fmt::format("{}{}", d, round), ec);
  }
  Log::setSink({});

  // Example: 2800 images in a best time of 10 s give 280 images/s.
  const double bareRate = bareImages / bestBare;
  const double oneRate = oneImages / bestOne, manyRate = manyImages / bestMany;
  std::printf("bare loop, 1 thread : %d images in %.2f s = %.1f images/s\n", bareImages, bestBare, bareRate);
  std::printf("export job, 1 thread: %d images (fragments, plain, 4 noises, grey) in %.2f s = %.1f images/s"
              " (peak memory %ld MiB)\n",
              oneImages, bestOne, oneRate, peakOne);
  std::printf("export job, %d threads: %d images in %.2f s = %.1f images/s (peak memory %ld MiB)\n", threads,
              manyImages, bestMany, manyRate, peakMany);
  // The count is divided by 2 * kRounds, the number of job runs.
  std::printf("log lines per job: %ld\n", logLines / (2 * kRounds));
  std::printf("ratio job 1 thread / bare  = %.3f (target >= 0.8)\n", oneRate / bareRate);
  // With 8 threads the target is 0.6 x 8 = 4.8 times the bare rate.
  std::printf("ratio job %d threads / bare = %.3f (target >= %.1f = 0.6 x %d threads)\n", threads,
              manyRate / bareRate, 0.6 * threads, threads);
  std::printf("load average at end: %.2f\n", loadAverage());
  std::error_code ec;
  fs::remove_all(root, ec);
  return 0;
}
