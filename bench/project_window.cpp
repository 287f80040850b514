// One frame of "Manage output data" with 100,000 annotated images, against the
// same frame with 100 (target ratio <= 1.2). Headless Dear ImGui, the mouse on
// a row. The rows are sorted only when images come or go; the frame that
// does it is printed too.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <imgui.h>

#include "app/dock_layout.h"
#include "app/gui_windows.h"
#include "images/files_and_dirs_task.h"
#include "model/settings.h"
#include "support/imgui_fixture.h"

using Clock = std::chrono::steady_clock;

namespace {

constexpr int kFrames = 400;
constexpr int kRounds = 7;

ImageAnnotations marksOf(int k) {
  ImageAnnotations m;
  for (int i = 0; i <= k % 3; ++i)
    std::get<kSelections>(m).push_back(Selection{glm::vec2(i, k % 97), glm::vec2(30, 40), {"kot"}});
  if (k % 5 == 0) std::get<kPoints>(m).push_back(PointSelection{glm::vec2(3, 4), {}});
  return m;
}

struct Setup {
  explicit Setup(int images) : gui(&settings) {
    for (int k = 0; k < images; ++k)
      gui.annotatedFiles.emplace(fmt::format("/data/set{:03}/image{:06}.jpg", k % 500, k), marksOf(k));
  }
  ProgramSettings settings;
  GuiWindows gui;
  ExportConfig cfg;
};

double frameSeconds(ImGuiHeadless& imgui, FilesAndDirsTask& dirs, Setup& s, int frames) {
  const auto start = Clock::now();
  imgui.frames(frames, [&] {
    dockSpaceOverMainViewport();
    s.gui.drawManageOutputDataWindow(&s.cfg, &dirs);
  });
  return std::chrono::duration<double>(Clock::now() - start).count() / frames;
}

}  // namespace

int main() {
  ImGuiHeadless imgui(ImVec2(1280, 720));
  std::atomic<std::uint64_t> counter{0};
  FilesAndDirsTask dirs(&counter);  // not started: the window only reads its listing
  Setup small(100);
  Setup big(100000);

  // A window with room for about thirty rows, the mouse on one of them.
  frameSeconds(imgui, dirs, small, 1);
  ImGui::SetWindowPos("Manage output data", ImVec2(100, 20));
  ImGui::SetWindowSize("Manage output data", ImVec2(420, 680));
  imgui.mouseMove(ImVec2(200, 300));

  const double first = frameSeconds(imgui, dirs, big, 1);  // sorts the 100,000 rows
  frameSeconds(imgui, dirs, small, 10);
  frameSeconds(imgui, dirs, big, 10);

  // The frames measured draw the rows: the mouse is on one.
  for (Setup* s : {&small, &big}) {
    s->gui.description.clear();
    frameSeconds(imgui, dirs, *s, 1);
    if (s->gui.description.rfind("Single left mouse button", 0) != 0) {
      std::printf("the mouse is not on a row: the frame is not the one to measure\n");
      return 1;
    }
    std::printf("vertices drawn, %zu images: %d\n", s->gui.annotatedFiles.size(), ImGui::GetDrawData()->TotalVtxCount);
  }

  double bestSmall = 1e9, bestBig = 1e9;
  for (int r = 0; r < kRounds; ++r) {
    bestSmall = std::min(bestSmall, frameSeconds(imgui, dirs, small, kFrames));
    bestBig = std::min(bestBig, frameSeconds(imgui, dirs, big, kFrames));
  }
  std::printf("one frame, 100 annotated images:     %8.1f us\n", bestSmall * 1e6);
  std::printf("one frame, 100,000 annotated images: %8.1f us\n", bestBig * 1e6);
  std::printf("ratio 100,000 / 100: %.3f (target <= 1.2)\n", bestBig / bestSmall);
  // The one frame that sorts the rows again after images came or went.
  double resort = 1e9;
  for (int r = 0; r < 3; ++r) {
    big.gui.annotatedFilesChanged();
    resort = std::min(resort, frameSeconds(imgui, dirs, big, 1));
  }
  std::printf("the frame after images came or went (rows sorted again), 100,000 images: %.1f ms (first: %.1f ms)\n",
              resort * 1e3, first * 1e3);
  return 0;
}
