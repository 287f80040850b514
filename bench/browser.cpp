// One frame of the "Directory tree" window with a published listing of
// 100,000 image names, against the same frame with 100 names (target ratio
// <= 1.2): the images list must cost what its visible rows cost. Both
// listings are real folders of empty files read by the directory task; they
// are removed at the end.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <random>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <imgui.h>

#include "app/dock_layout.h"
#include "app/gui_windows.h"
#include "bench_util.h"
#include "images/files_and_dirs_task.h"
#include "images/texture_cache.h"
#include "model/log.h"
#include "model/settings.h"
#include "support/imgui_fixture.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int kRounds = 10;
constexpr int kFramesPerRound = 400;

fs::path makeFolder(const std::string& name, int images) {
  std::random_device rd;
  const fs::path dir = fs::temp_directory_path() / fmt::format("velmora-bench-browser-{}-{}", name, rd());
  fs::create_directories(dir);
  for (int i = 0; i < images; ++i) {
    std::FILE* f = std::fopen((dir / fmt::format("image_{:06d}.png", i)).c_str(), "wb");
    if (f != nullptr) std::fclose(f);
  }
  return dir;
}

// A listing published by a directory task of its own, and what the window
// needs besides.
struct Listing {
  explicit Listing(const fs::path& dir) : task(&counter), cache(&counter, &settings) {
    task.requestDirectory(dir);
    task.runOnePass();
    cfg.currentInputDirectory = dir;
  }
  std::atomic<std::uint64_t> counter{0};
  ProgramSettings settings;
  FilesAndDirsTask task;
  TextureCache cache;
  ExportConfig cfg;
};

std::size_t imageCount(Listing& listing) {
  const SharedDirData shared = listing.task.getSharedData();
  std::lock_guard<std::mutex> lock(*std::get<5>(shared));
  return std::get<3>(shared)->size();
}

}  // namespace

int main() {
  Log::setSink([](LogStream, std::string_view) {});
  const fs::path small = makeFolder("100", 100);
  const fs::path large = makeFolder("100000", 100000);
  int exitCode = 0;
  {
    Listing few(small);
    Listing many(large);
    ImGuiHeadless imgui;
    ProgramSettings settings;
    GuiWindows gui(&settings);

    std::vector<double> fewTimes;
    std::vector<double> manyTimes;
    auto run = [&](Listing& listing, std::vector<double>& times, int frames) {
      imgui.frames(frames, [&] {
        dockSpaceOverMainViewport();
        const auto t0 = Clock::now();
        gui.drawDirectoryTreeWindow(&listing.task, &listing.cache, &listing.cfg);
        times.push_back(std::chrono::duration<double, std::micro>(Clock::now() - t0).count());
      });
    };
    // Warm-up, then the two listings in turn so both see the same machine.
    std::vector<double> discard;
    run(few, discard, 50);
    run(many, discard, 50);
    for (int round = 0; round < kRounds; ++round) {
      run(few, fewTimes, kFramesPerRound);
      run(many, manyTimes, kFramesPerRound);
    }

    const double tFew = median(fewTimes);
    const double tMany = median(manyTimes);
    const double ratio = tMany / tFew;
    Log::setSink({});
    std::printf("Directory tree, one frame (median of %d):\n", kRounds * kFramesPerRound);
    std::printf("  listing of %zu images:     %8.1f us\n", imageCount(few), tFew);
    std::printf("  listing of %zu images:  %8.1f us\n", imageCount(many), tMany);
    std::printf("  ratio 100,000 / 100: %.3f (target <= 1.2) %s\n", ratio, ratio <= 1.2 ? "ok" : "MISSED");
    if (ratio > 1.2) exitCode = 1;
  }
  std::error_code ec;
  fs::remove_all(small, ec);
  fs::remove_all(large, ec);
  return exitCode;
}
