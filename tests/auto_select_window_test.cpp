// The "Auto select" window driven with the mouse and keys in a headless
// Dear ImGui, and Core merging the results once per frame.
#include <memory>
#include <optional>
#include <string>

#include <gtest/gtest.h>
#include <imgui_internal.h>

#include "app/auto_select_mode.h"
#include "app/auto_select_task.h"
#include "app/core.h"
#include "app/dock_layout.h"
#include "app/gui_windows.h"
#include "auto_select_test_util.h"
#include "images_test_util.h"
#include "support/core_harness.h"
#include "support/imgui_fixture.h"
#include "support/log_capture.h"
#include "support/temp_dir.h"

namespace fs = std::filesystem;

namespace {

// The colour of every test image here.
const cv::Scalar kImageColour(10, 200, 90);

class AutoSelectWindow : public ::testing::Test {
 protected:
  AutoSelectWindow() {
    solidImage(tmp.path() / "a.png", 1500, 1200, kImageColour);
    solidImage(tmp.path() / "b.png", 2000, 1100, kImageColour);
    solidImage(tmp.path() / "sub" / "c.png", 1300, 1300, kImageColour);
    cfg.currentInputDirectory = tmp.path() / "";  // as the browser keeps it, with a final "/"
    settings.threads = 3;
    modes.push_back(std::make_unique<AutoSelectModeUniformRandomAbsolute>());
    modes.push_back(std::make_unique<AutoSelectModeUniformRandomPercent>());
    modes.push_back(std::make_unique<AutoSelectModeNormalRandomPercent>());
    for (auto& m : modes) {
      m->seed(21);
      modePointers.push_back(m.get());
    }
    frames(2);
    // A user makes the window tall enough to see every widget.
    imgui.dragTitle("Auto select", ImVec2(100, 100), [&] { draw(); });
    imgui.frame([&] {
      ImGui::SetWindowSize("Auto select", ImVec2(420, 520));
      ImGui::SetWindowCollapsed("Auto select", false);
      draw();
    });
  }

  void draw() {
    dockSpaceOverMainViewport();
    gui.drawAutoSelectWindow(&task, &modePointers, &cfg);
  }
  void frames(int n) {
    imgui.frames(n, [&] { draw(); });
  }

  static ImGuiWindow* window(const char* name = "Auto select") { return ImGui::FindWindowByName(name); }
  // Ids as Dear ImGui derives them: a label in the window, or in the window
  // under one pushed number.
  static ImGuiID idOf(const char* label, ImGuiWindow* w = window()) { return ImHashStr(label, 0, w->ID); }
  static ImGuiID idOf(int pushed, const char* label, ImGuiWindow* w = window()) {
    const ImGuiID scope = ImHashData(&pushed, sizeof(pushed), w->ID);
    return ImHashStr(label, 0, scope);
  }
  // A widget of a SliderInt2/SliderFloat2: one scope more per component.
  static ImGuiID componentId(int pushed, int component) {
    const ImGuiID scope = ImHashData(&pushed, sizeof(pushed), window()->ID);
    const ImGuiID outer = ImHashStr("", 0, scope);
    return ImHashStr("", 0, ImHashData(&component, sizeof(component), outer));
  }

  // Where the mouse hovers the item: the window is swept as an eye would
  // scan it, left to right, top to bottom.
  std::optional<ImVec2> find(ImGuiID id, const char* name = "Auto select") {
    ImGuiWindow* w = window(name);
    if (w == nullptr) return std::nullopt;
    for (float y = w->Pos.y + 2; y < w->Pos.y + w->Size.y; y += 4) {
      for (float x = w->Pos.x + 6; x < w->Pos.x + w->Size.x; x += 12) {
        imgui.mouseMove(ImVec2(x, y));
        frames(1);
        if (GImGui->HoveredId == id) return ImVec2(x, y);
      }
    }
    return std::nullopt;
  }
  void click(ImGuiID id, const char* name = "Auto select") {
    const auto at = find(id, name);
    ASSERT_TRUE(at.has_value()) << "item not found in " << name;
    imgui.click(*at, [&] { draw(); });
  }
  void pressStartJob() { click(idOf("start job")); }
  // Ctrl+click on a slider, type, Enter.
  void type(ImGuiID sliderId, const std::string& text) {
    const auto at = find(sliderId);
    ASSERT_TRUE(at.has_value());
    imgui.io().KeyCtrl = true;
    imgui.click(*at, [&] { draw(); });
    imgui.io().KeyCtrl = false;
    for (char ch : text) imgui.io().AddInputCharacter(static_cast<unsigned>(ch));
    frames(1);
    imgui.key(ImGuiKey_Enter, true);
    frames(1);
    imgui.key(ImGuiKey_Enter, false);
    frames(2);
  }
  void chooseMode(const char* name) {
    click(idOf(3, ""));
    frames(1);
    // The list opens in a popup window of its own.
    ImGuiWindow* popup = window("##Combo_00");
    ASSERT_NE(popup, nullptr);
    for (int i = 0; i < 3; ++i) {
      const ImGuiID id = idOf(i + 100, name, popup);
      if (find(id, "##Combo_00")) {
        click(id, "##Combo_00");
        return;
      }
    }
    FAIL() << "no item " << name;
  }
  // Runs the queued jobs and merges their results, oldest first.
  std::vector<ETMap> runJobs() {
    std::vector<ETMap> results;
    while (true) {
      const bool more = task.runOnePass();
      ETMap r;
      if (task.takeResult(r)) results.push_back(r);
      if (!more) break;
    }
    return results;
  }

  TempDir tmp;
  ImGuiHeadless imgui;
  ProgramSettings settings;
  GuiWindows gui{&settings};
  AutoSelectTask task;
  std::vector<std::unique_ptr<AutoSelectMode>> modes;
  std::vector<AutoSelectMode*> modePointers;
  ExportConfig cfg;
};

TEST_F(AutoSelectWindow, StartJobWithTheDefaultsQueuesTheInputDirectoryWithThePixelMode) {
  pressStartJob();
  AutoSelectModeUniformRandomAbsolute ref;
  ref.seed(21);
  ref.setMinMaxWH({384, 384}, {1024, 1024});
  const auto results = runJobs();
  ASSERT_EQ(results.size(), 1u);
  EXPECT_EQ(results[0], expectedAutoSelect(tmp.path(), false, 1, ref));
  EXPECT_EQ(results[0].size(), 2u);
  EXPECT_EQ(gui.description, "This tool selects framgents using uniform random, sizes are in pixels.");
}

TEST_F(AutoSelectWindow, RecursiveCountAndModesReachTheJob) {
  click(idOf(1, ""));  // recursive
  EXPECT_TRUE(gui.autoSelectParams.recursive);
  type(idOf(2, ""), "3");
  EXPECT_EQ(gui.autoSelectParams.count, 3);

  chooseMode("random [%]\nuniform");
  EXPECT_EQ(gui.autoSelectParams.modeIndex, 1u);
  // Its float sliders are shown now (ids 6 and 7), the pixel ones are not.
  EXPECT_TRUE(find(componentId(6, 0)).has_value());
  EXPECT_TRUE(find(componentId(7, 1)).has_value());
  EXPECT_FALSE(find(componentId(4, 0)).has_value());
  LogCapture log;
  pressStartJob();

  chooseMode("center rnd [%]\nnormal");
  EXPECT_EQ(gui.autoSelectParams.modeIndex, 2u);
  EXPECT_TRUE(find(componentId(8, 1)).has_value());
  EXPECT_FALSE(find(componentId(6, 0)).has_value());
  pressStartJob();

  AutoSelectModeUniformRandomPercent percent;
  percent.seed(21);
  percent.setMinMaxWH({0.3f, 0.3f}, {0.8f, 0.8f});
  AutoSelectModeNormalRandomPercent normal;
  normal.seed(21);
  normal.setMeanWH({0.4f, 0.6f});
  const ETMap expectedPercent = expectedAutoSelect(tmp.path(), true, 3, percent);
  const ETMap expectedNormal = expectedAutoSelect(tmp.path(), true, 3, normal);
  const auto results = runJobs();
  ASSERT_EQ(results.size(), 2u);
  EXPECT_EQ(results[0], expectedPercent);
  EXPECT_EQ(results[1], expectedNormal);
  EXPECT_EQ(results[0].size(), 3u);  // sub/c.png included
}

TEST_F(AutoSelectWindow, AJobQueuedLaterDoesNotChangeAnEarlierOne) {
  pressStartJob();
  gui.autoSelectParams.absoluteMin[0] = gui.autoSelectParams.absoluteMin[1] = 10;
  gui.autoSelectParams.absoluteMax[0] = gui.autoSelectParams.absoluteMax[1] = 20;
  pressStartJob();
  // Both queued before either runs; each keeps its own parameters, and the
  // second goes on with the engine where the first left it.
  AutoSelectModeUniformRandomAbsolute ref;
  ref.seed(21);
  ref.setMinMaxWH({384, 384}, {1024, 1024});
  const ETMap first = expectedAutoSelect(tmp.path(), false, 1, ref);
  ref.setMinMaxWH({10, 10}, {20, 20});
  const ETMap second = expectedAutoSelect(tmp.path(), false, 1, ref);
  const auto results = runJobs();
  ASSERT_EQ(results.size(), 2u);
  EXPECT_EQ(results[0], first);
  EXPECT_EQ(results[1], second);
}

// The percent mode's "rectangle min" of 0 made NaN by "*1e40": the field
// keeps its 0, and the job draws every rectangle inside the image.
TEST_F(AutoSelectWindow, AMinimumMadeNaNByTypingNeverReachesTheRectangles) {
  chooseMode("random [%]\nuniform");
  type(componentId(6, 0), "0");
  ASSERT_EQ(gui.autoSelectParams.relativeMin.x, 0.0f);
  type(componentId(6, 0), "*1e40");
  EXPECT_EQ(gui.autoSelectParams.relativeMin.x, 0.0f);

  pressStartJob();
  LogCapture quiet;  // a line per rectangle
  const auto results = runJobs();
  ASSERT_EQ(results.size(), 1u);
  ASSERT_EQ(results[0].size(), 2u);
  for (const auto& [path, marks] : results[0]) {
    const cv::Mat img = cv::imread(path.string());
    for (const Selection& s : std::get<kSelections>(marks)) {
      const glm::vec2 pos = std::get<0>(s), size = std::get<1>(s);
      EXPECT_TRUE(pos.x >= 0 && pos.y >= 0 && size.x >= 0 && size.y >= 0) << path;
      EXPECT_LE(pos.x + size.x, img.cols + 1e-3f) << path;
      EXPECT_LE(pos.y + size.y, img.rows + 1e-3f) << path;
    }
  }
}

TEST_F(AutoSelectWindow, HelpTexts) {
  struct Case {
    ImGuiID item;
    std::string text;
  };
  const Case cases[] = {
      {idOf(1, ""), "Check this checkbox for recursive finding files in input directory."},
      {idOf(2, ""), "Use slider to set how many times should process be repeated per image file."},
      {idOf(3, ""), "This tool selects framgents using uniform random, sizes are in pixels."},
      {componentId(4, 0), "Minimum bounding box rectangle size, measured in pixels."},
      {componentId(5, 1), "Maximum bounding box rectangle size, measured in pixels."},
  };
  for (const auto& c : cases) {
    ASSERT_TRUE(find(c.item).has_value());
    EXPECT_EQ(gui.description, c.text);
  }
  gui.autoSelectParams.modeIndex = 1;
  frames(2);
  ASSERT_TRUE(find(componentId(7, 0)).has_value());
  EXPECT_EQ(gui.description,
            "Maximum bounding box rectangle size, relative to image size. Valid values are between 0 and 1");
  gui.autoSelectParams.modeIndex = 2;
  frames(2);
  ASSERT_TRUE(find(componentId(8, 0)).has_value());
  EXPECT_EQ(gui.description, "Average size of bounding box rectangle (mean of normal distribution).");

  // Title bar; then the progress bar at the bottom of the content.
  ImGuiWindow* w = window();
  imgui.mouseMove(ImVec2(w->Pos.x + 60, w->Pos.y + 5));
  frames(1);
  EXPECT_EQ(gui.description,
            "Thist tool helps you automatically select rectangle bounding boxes on all images in input directory. "
            "For now, only random placement of boxes is available. Set mode and parameters, than press start job "
            "button.");
  const ImVec2 start = *find(idOf("start job"));
  imgui.mouseMove(ImVec2(start.x, start.y + ImGui::GetFrameHeightWithSpacing()));
  frames(1);
  EXPECT_EQ(gui.description, "Progress of last auto select operation.");
}

TEST_F(AutoSelectWindow, NoModesShowsOnlyRecursiveAndCount) {
  modePointers.clear();
  frames(2);
  EXPECT_TRUE(find(idOf(2, "")).has_value());
  EXPECT_FALSE(find(idOf("start job")).has_value());
}

TEST(CoreAutoSelect, OneResultIsMergedPerFrameAndTheShownImageReloads) {
  TempDir a, b;
  solidImage(a.path() / "x.png", 300, 200, kImageColour);
  solidImage(b.path() / "y.png", 300, 200, kImageColour);
  CoreHarness h;
  ASSERT_EQ(h.core.autoSelectModes.size(), 3u);
  const char* names[] = {"random [px]\nuniform", "random [%]\nuniform", "center rnd [%]\nnormal"};
  for (int i = 0; i < 3; ++i) EXPECT_EQ(h.core.autoSelectModes[i]->getName(), names[i]);

  // x is shown, as the user would have it: browsed to and loaded.
  ASSERT_TRUE(h.showDirectory(a.path()));
  ASSERT_TRUE(h.showImage(0));
  const fs::path x = a.path() / "x.png", y = b.path() / "y.png";
  ASSERT_EQ(h.gui.shownImagePath, x);

  // The worker is stopped so both results wait in the queue together.
  h.core.autoSelectTask.stop();
  h.core.autoSelectTask.join();
  auto* pixel = static_cast<AutoSelectModeUniformRandomAbsolute*>(h.core.autoSelectModes[0]);
  pixel->setMinMaxWH({10, 10}, {50, 50});
  h.core.autoSelectTask.addJob({a.path(), false, 2, pixel->copyForJob(), 1});
  h.core.autoSelectTask.addJob({b.path(), false, 3, pixel->copyForJob(), 1});
  h.core.autoSelectTask.runOnePass();
  h.core.autoSelectTask.runOnePass();

  h.frame();
  EXPECT_EQ(h.gui.annotatedFiles.size(), 1u);
  ASSERT_EQ(h.gui.annotatedFiles.count(x), 1u);
  EXPECT_EQ(h.gui.selections, std::get<kSelections>(h.gui.annotatedFiles.at(x)));  // reloaded
  EXPECT_EQ(h.gui.selections.size(), 2u);
  EXPECT_EQ(h.gui.selectionSum, 2u);
  h.frame();
  EXPECT_EQ(h.gui.annotatedFiles.count(y), 1u);
  EXPECT_EQ(h.gui.selectionSum, 5u);
}

}  // namespace
