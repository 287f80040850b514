// How quickly a stop ends a large export (as closing the window does): two
// 4000x3000 inputs with six selections each, every output on, on every
// hardware thread. At an output size of 8000 x 8000 the job runs whole once
// (the baseline: the job's length); then the same job, and one at
// 16000 x 16000, is stopped a third of that length after its start (the
// pictures in flight then are half-made), and the time from the stop
// until the export thread has ended is printed, with its ratio to the job's
// length. Target: a stop ends within 3 s at any size, under a tenth of the
// job's length. Each stopped export is checked: every output written is whole
// and named by a row of the cuts file, and nothing else is there.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "export/exporter_task.h"
#include "model/log.h"
#include "model/settings.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

double seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

Document makeJob(const fs::path& root, const fs::path& out, int side) {
  Document doc;
  ExportConfig& cfg = std::get<1>(doc);
  cfg.currentOutputDirectory = out;
  std::strcpy(cfg.outputPrefix, "stop");
  cfg.outputResolution[0] = cfg.outputResolution[1] = side;
  cv::RNG rng(3);
  for (int i = 0; i < 2; ++i) {
    const fs::path p = root / fmt::format("photo{}.png", i);
    if (!fs::exists(p)) {
      cv::Mat img(3000, 4000, CV_8UC3);
      rng.fill(img, cv::RNG::UNIFORM, 0, 256);
      cv::GaussianBlur(img, img, cv::Size(31, 31), 9);
      cv::imwrite(p.string(), img);
    }
    auto& selections = std::get<kSelections>(std::get<0>(doc)[p]);
    for (int k = 0; k < 6; ++k)
      selections.emplace_back(glm::vec2(300 + 550 * k, 400 + 300 * (k % 3)), glm::vec2(500, 400), Labels{"kot"});
  }
  return doc;
}

// Every output image in dir decodes and is named by exactly one row.
bool wholeAndNamed(const fs::path& dir, std::size_t& outputs) {
  std::ifstream cuts(dir / "stop-cuts.csv");
  std::string line;
  std::getline(cuts, line);
  const auto cells = [](const std::string& l) {
    std::vector<std::string> out;
    std::stringstream ss(l);
    for (std::string c; std::getline(ss, c, ';');) out.push_back(c);
    return out;
  };
  const auto header = cells(line.substr(3));
  const std::size_t ofile = std::find(header.begin(), header.end(), "ofile") - header.begin();
  std::set<std::string> named;
  while (std::getline(cuts, line)) named.insert(cells(line).at(ofile));
  std::set<std::string> written;
  bool whole = true;
  for (const auto& e : fs::directory_iterator(dir)) {
    if (e.path().extension() != ".png") continue;
    written.insert(e.path().filename());
    // The header and the last rows are enough to find a cut-off file.
    whole &= !cv::imread(e.path().string(), cv::IMREAD_REDUCED_GRAYSCALE_8).empty();
  }
  outputs = written.size();
  return whole && written == named;
}

// Runs the job on the export's own thread and stops it after `after`;
// returns the seconds from the stop until the thread has ended.
double stopAfter(Document doc, std::chrono::milliseconds after, bool& ended, bool& sound, std::size_t& outputs) {
  const fs::path dir = std::get<1>(doc).currentOutputDirectory / "stop";
  ExporterTask task(nullptr);
  task.addJob(std::move(doc));
  task.start();
  std::this_thread::sleep_for(after);
  const auto t0 = Clock::now();
  task.stop();
  task.join();
  const double s = seconds(Clock::now() - t0);
  ended = *task.getProgress() != 1.0f;
  sound = fs::exists(dir) && wholeAndNamed(dir, outputs);
  return s;
}

}  // namespace

int main() {
  std::random_device rd;
  const fs::path root = fs::temp_directory_path() / fmt::format("velmora-bench-stop-{}", rd());
  fs::create_directories(root);
  bool stoppedSeen = false;
  Log::setSink([&](LogStream, std::string_view line) {
    if (line == "ExporterTask::saveData: export ended: stopped") stoppedSeen = true;
  });
  std::printf("%u hardware threads\n", std::thread::hardware_concurrency());

  // The baseline: the 8000 x 8000 job whole.
  double length = 0;
  {
    const fs::path out = root / "whole";
    fs::create_directories(out);
    Document doc = makeJob(root, out, 8000);
    ExporterTask task(nullptr);
    const auto t0 = Clock::now();
    task.saveData(doc);
    length = seconds(Clock::now() - t0);
    std::printf("8000 x 8000 job whole: %.1f s (progress %.2f)\n", length, task.getProgress()->load());
    fs::remove_all(out);
  }

  bool allWithin = true;
  for (const int side : {8000, 16000}) {
    const fs::path out = root / fmt::format("stopped{}", side);
    fs::create_directories(out);
    stoppedSeen = false;
    bool ended = false, sound = false;
    std::size_t outputs = 0;
    const auto after = std::chrono::milliseconds(static_cast<long>(length * 1000 / 3));
    const double s = stopAfter(makeJob(root, out, side), after, ended, sound, outputs);
    std::printf("%d x %d job stopped after %.1f s: ended %.2f s after the stop (%.3f of the 8000 x 8000 job's "
                "length); %zu outputs written, %s\n",
                side, side, length / 3, s, s / length, outputs,
                sound && ended && stoppedSeen ? "each whole and named by its row, nothing else"
                                              : "NOT SOUND: a file half-written, unnamed, or the job not stopped");
    allWithin &= s < 3.0 && sound && ended && stoppedSeen;
    fs::remove_all(out);
  }
  std::printf("%s\n", allWithin ? "every stop within 3 s" : "a stop took 3 s or more, or left something unsound");
  Log::setSink({});
  std::error_code ec;
  fs::remove_all(root, ec);
  return 0;
}
