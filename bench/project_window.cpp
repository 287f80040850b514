// One frame of "Manage output data" with 100,000 annotated images, against the
// same frame with 100 (target ratio <= 1.2). Headless Dear ImGui at 1280 x
// 720, the window dragged out of the dock by its title bar and given room for
// about thirty rows, as a user with a large project does; the mouse on its
// first row, found where the window's list lies. Then the frame right after
// one image was added to the project, and the one after it was removed
// again, in both projects (target ratio <= 20):
// the rows follow such a change by its key alone. The frame that sorts all
// rows again (the map replaced as a whole) is printed too.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <imgui.h>
#include <imgui_internal.h>

#include "app/dock_layout.h"
#include "app/gui_windows.h"
#include "images/files_and_dirs_task.h"
#include "model/settings.h"
#include "support/imgui_fixture.h"

using Clock = std::chrono::steady_clock;

namespace {

constexpr int kFrames = 400;
constexpr int kRounds = 7;
constexpr int kChangeRounds = 51;

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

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

  // Out of the dock, with room for about thirty rows; the mouse on the first
  // row of its list, wherever that lies.
  frameSeconds(imgui, dirs, small, 2);
  imgui.dragTitle("Manage output data", ImVec2(100, 20), [&] {
    dockSpaceOverMainViewport();
    small.gui.drawManageOutputDataWindow(&small.cfg, &dirs);
  });
  ImGui::SetWindowSize("Manage output data", ImVec2(420, 680));
  frameSeconds(imgui, dirs, small, 2);
  const ImGuiWindow* window = ImGui::FindWindowByName("Manage output data");
  if (window == nullptr || window->DC.ChildWindows.Size != 1) {
    std::printf("no list of annotated files in \"Manage output data\"\n");
    return 1;
  }
  const ImGuiWindow* list = window->DC.ChildWindows[0];
  const float line = ImGui::GetTextLineHeightWithSpacing();
  imgui.mouseMove(ImVec2(list->InnerRect.GetCenter().x, list->InnerRect.Min.y + list->WindowPadding.y + line / 2));
  std::printf("the list at (%.0f, %.0f), %.0f x %.0f: %.0f rows in view\n", list->Pos.x, list->Pos.y, list->Size.x,
              list->Size.y, std::floor((list->InnerRect.GetHeight() - 2 * list->WindowPadding.y) / line));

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
  // One image added through the shared operations (as a first mark on it
  // does), the frame after; the same for its removal (its last mark gone).
  struct ChangeTimes {
    double add = 0, remove = 0, commit = 0;
  };
  const auto changeFrames = [&](Setup& s) {
    std::vector<double> add, remove, commit;
    for (int r = 0; r < kChangeRounds; ++r) {
      s.gui.shownImagePath = fmt::format("/data/set250/added{:03}.jpg", r);
      s.gui.selections = {Selection{glm::vec2(1, 2), glm::vec2(30, 40), {"kot"}}};
      auto start = Clock::now();
      s.gui.commitCurrentImageAnnotations();
      commit.push_back(std::chrono::duration<double>(Clock::now() - start).count());
      add.push_back(frameSeconds(imgui, dirs, s, 1));
      s.gui.clearMarks();
      start = Clock::now();
      s.gui.commitCurrentImageAnnotations();
      commit.push_back(std::chrono::duration<double>(Clock::now() - start).count());
      remove.push_back(frameSeconds(imgui, dirs, s, 1));
      frameSeconds(imgui, dirs, s, 1);
    }
    return ChangeTimes{median(add), median(remove), median(commit)};
  };
  changeFrames(small);
  changeFrames(big);
  const ChangeTimes changeSmall = changeFrames(small);
  const ChangeTimes changeBig = changeFrames(big);
  if (small.gui.annotatedRows.size() != 100 || big.gui.annotatedRows.size() != 100000) {
    std::printf("the rows did not follow the changes\n");
    return 1;
  }
  std::printf("the frame after one image was added, 100 images:       %8.1f us\n", changeSmall.add * 1e6);
  std::printf("the frame after one image was added, 100,000 images:   %8.1f us\n", changeBig.add * 1e6);
  std::printf("ratio 100,000 / 100 (added): %.2f (target <= 20)\n", changeBig.add / changeSmall.add);
  std::printf("the frame after one image was removed, 100 images:     %8.1f us\n", changeSmall.remove * 1e6);
  std::printf("the frame after one image was removed, 100,000 images: %8.1f us\n", changeBig.remove * 1e6);
  std::printf("ratio 100,000 / 100 (removed): %.2f (target <= 20)\n", changeBig.remove / changeSmall.remove);
  std::printf("the commit itself (recounts the selections of every image), 100 / 100,000 images: %.1f / %.1f us\n",
              changeSmall.commit * 1e6, changeBig.commit * 1e6);

  // The one frame that sorts the rows again after the map changed as a whole.
  double resort = 1e9;
  for (int r = 0; r < 3; ++r) {
    big.gui.annotatedFilesChanged();
    resort = std::min(resort, frameSeconds(imgui, dirs, big, 1));
  }
  std::printf("the frame after the map changed as a whole (rows sorted again), 100,000 images: %.1f ms (first: %.1f ms)\n",
              resort * 1e3, first * 1e3);
  return 0;
}
