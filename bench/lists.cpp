// Speed of the annotation list windows: one frame of "Manage selections"
// (NewFrame, the window, Render) with 10,000 selections of two labels each,
// against the same frame with 100 selections. Target: at most twice as long.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>

#include "app/dock_layout.h"
#include "app/gui_windows.h"
#include "support/imgui_fixture.h"

using Clock = std::chrono::steady_clock;

namespace {

// Microseconds per frame: the best of several rounds, so a stray pause of
// the machine does not count.
double frameMicros(int selections) {
  ImGuiHeadless imgui(ImVec2(1920, 1080));
  ProgramSettings settings;
  GuiWindows gui(&settings);
  for (int i = 0; i < selections; ++i)
    gui.selections.push_back(Selection{{float(i % 97) + 0.5f, float(i)}, {64.7f, 48}, {"kot", "nied\xC5\xBAwied\xC5\xBA"}});
  // The mouse rests on the list, as when the user looks at it.
  const auto place = defaultWindowPlacement("Manage selections", ImVec2(0, 0), ImVec2(1920, 1080));
  imgui.mouseMove(ImVec2(place->pos.x + 40, place->pos.y + place->size.y * 0.7f));
  const auto draw = [&] {
    dockSpaceOverMainViewport();
    gui.drawManageSelectionsWindow();
  };
  imgui.frames(50, draw);
  constexpr int kFrames = 2000;
  double best = 1e30;
  for (int round = 0; round < 5; ++round) {
    const auto start = Clock::now();
    imgui.frames(kFrames, draw);
    best = std::min(best, std::chrono::duration<double, std::micro>(Clock::now() - start).count() / kFrames);
  }
  return best;
}

}  // namespace

int main() {
  const double few = frameMicros(100);
  const double many = frameMicros(10000);
  std::printf("one frame of \"Manage selections\", two labels per selection (1920 x 1080 default layout)\n");
  std::printf("  100 selections:    %8.2f us\n", few);
  std::printf("  10,000 selections: %8.2f us\n", many);
  std::printf("  ratio: %.2f (target: at most 2)\n", many / few);
  return 0;
}
