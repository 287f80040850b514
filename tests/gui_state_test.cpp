#include <gtest/gtest.h>

#include "app/core.h"
#include <imgui_internal.h>

#include "app/dock_layout.h"
#include "support/core_harness.h"
#include "app/gui_windows.h"
#include "support/imgui_fixture.h"

namespace {

Selection rect(float x) { return {{x, x}, {4, 4}, {}}; }

class GuiStore : public ::testing::Test {
 protected:
  ProgramSettings settings;
  GuiWindows gui{&settings};
};

TEST_F(GuiStore, ListsFollowTheShownImage) {
  gui.commitCurrentImageAnnotations();  // nothing shown: nothing happens
  EXPECT_TRUE(gui.annotatedFiles.empty());

  gui.shownImagePath = "/img/a.png";
  gui.selections.push_back(rect(1));
  gui.commitCurrentImageAnnotations();
  EXPECT_EQ(gui.selectionSum, 1u);
  ASSERT_EQ(gui.annotatedFiles.count("/img/a.png"), 1u);

  // Leave a.png for b.png: store, clear, load.
  gui.storeImageAnnotations(gui.shownImagePath);
  gui.selections.clear();
  gui.shownImagePath = "/img/b.png";
  gui.loadImageAnnotations({});
  EXPECT_TRUE(gui.selections.empty());  // b.png has no entry: lists left as they were
  gui.points.push_back({{3, 3}, {"kot"}});
  gui.commitCurrentImageAnnotations();
  EXPECT_EQ(gui.annotatedFiles.size(), 2u);
  EXPECT_EQ(gui.selectionSum, 1u);  // a point is not a selection

  // Back to a.png.
  gui.points.clear();
  gui.shownImagePath = "/img/a.png";
  gui.reloadCurrentImageAnnotations();
  ASSERT_EQ(gui.selections.size(), 1u);

  // Removing its only mark removes its entry.
  gui.selections.clear();
  gui.commitCurrentImageAnnotations();
  EXPECT_EQ(gui.annotatedFiles.count("/img/a.png"), 0u);
  EXPECT_EQ(gui.selectionSum, 0u);
  EXPECT_EQ(std::get<kCopiedFileName>(gui.annotatedFiles.at("/img/b.png")), "");
}

TEST_F(GuiStore, SelectionSumCountsRectanglesOverTheMap) {
  ImageAnnotations a, b;
  std::get<kSelections>(a) = {rect(1), rect(2)};
  std::get<kSelections>(b) = {rect(3)};
  std::get<kPolygons>(b) = {{{{0, 0}, {1, 1}, {2, 0}}, {}}};
  gui.annotatedFiles = {{"/a", a}, {"/b", b}};
  gui.recountSelections();
  EXPECT_EQ(gui.selectionSum, 3u);
  gui.storeImageAnnotations({});  // empty path: nothing
  EXPECT_EQ(gui.annotatedFiles.size(), 2u);
}

TEST_F(GuiStore, ApplyLabelsOnlyToSelectedItemsInRange) {
  gui.selections = {rect(1), rect(2)};
  gui.points = {{{1, 1}, {}}};
  gui.applyChosenLabelsToSelected({"kot"});  // nothing selected
  EXPECT_TRUE(std::get<2>(gui.selections[0]).empty());

  gui.selectedSelection = 1;
  gui.selectedPoint = 5;  // beyond its list: ignored
  gui.applyChosenLabelsToSelected({"kot", "pies"});
  EXPECT_TRUE(std::get<2>(gui.selections[0]).empty());
  EXPECT_EQ(std::get<2>(gui.selections[1]), (Labels{"kot", "pies"}));
  EXPECT_TRUE(std::get<1>(gui.points[0]).empty());

  gui.resetSelectedItems();
  EXPECT_EQ(gui.selectedSelection, -1);
  EXPECT_EQ(gui.selectedPoint, -1);
}

TEST_F(GuiStore, DefaultsAndDuplicateLabels) {
  EXPECT_EQ(gui.selectorTools.size(), 7u);
  EXPECT_EQ(gui.segmentColors.size(), 9u);
  EXPECT_EQ(gui.description, "description");
  EXPECT_EQ(gui.canvasMatrix, glm::mat3(1.0f));
  gui.addLabel("kot");
  gui.addLabel("kot");
  EXPECT_EQ(gui.availableLabels, (std::vector<std::string>{"kot", "kot"}));
}

TEST(CoreDefaults, LabelsThreadsAndPrefix) {
  const auto before = std::chrono::duration_cast<std::chrono::seconds>(
                          std::chrono::system_clock::now().time_since_epoch())
                          .count();
  Core core;
  EXPECT_EQ(core.gui.availableLabels,
            (std::vector<std::string>{"pies", "kot", "ko\xC5\x84", "nied\xC5\xBAwied\xC5\xBA", "ptak", "wilk"}));
  EXPECT_GE(core.settings.threads, 1);
  EXPECT_EQ(core.settings.threadsAtomic.load(), core.settings.threads);
  const long long prefix = std::stoll(prefixText(core.exportConfig));
  EXPECT_GE(prefix, before);
  EXPECT_LE(prefix, before + 5);
  for (std::size_t i = prefixText(core.exportConfig).size(); i < 32; ++i) EXPECT_EQ(core.exportConfig.outputPrefix[i], 0);
}

TEST(DockLayout, SeventeenWindowsTileTheViewport) {
  for (ImVec2 size : {ImVec2(1280, 720), ImVec2(1000, 700), ImVec2(1921, 1037)}) {
    const ImVec2 origin(7, 19);
    std::vector<WindowPlacement> rects;
    float imageArea = 0, total = 0;
    for (const char* title : kWindowTitles) {
      auto p = defaultWindowPlacement(title, origin, size);
      ASSERT_TRUE(p) << title;
      EXPECT_GE(p->pos.x, origin.x);
      EXPECT_GE(p->pos.y, origin.y);
      EXPECT_LE(p->pos.x + p->size.x, origin.x + size.x);
      EXPECT_LE(p->pos.y + p->size.y, origin.y + size.y);
      EXPECT_GT(p->size.x, 0);
      EXPECT_GT(p->size.y, 0);
      const float area = p->size.x * p->size.y;
      total += area;
      if (std::string_view(title) == "Image window") imageArea = area;
      rects.push_back(*p);
    }
    for (std::size_t i = 0; i < rects.size(); ++i) {
      if (std::string_view(kWindowTitles[i]) != "Image window") {
        EXPECT_LT(rects[i].size.x * rects[i].size.y, imageArea);
      }
      for (std::size_t j = i + 1; j < rects.size(); ++j) {
        const auto& a = rects[i];
        const auto& b = rects[j];
        const bool overlap = a.pos.x < b.pos.x + b.size.x && b.pos.x < a.pos.x + a.size.x &&
                             a.pos.y < b.pos.y + b.size.y && b.pos.y < a.pos.y + a.size.y;
        EXPECT_FALSE(overlap) << kWindowTitles[i] << " / " << kWindowTitles[j];
      }
    }
    EXPECT_FLOAT_EQ(total, size.x * size.y);  // nothing left uncovered
  }
  EXPECT_FALSE(defaultWindowPlacement("Nope", ImVec2(0, 0), ImVec2(100, 100)));
}

TEST(DockLayout, FirstUsePlacementFollowsTheMainViewport) {
  ImGuiHeadless imgui(ImVec2(1000, 700));
  ImVec2 pos, size;
  imgui.frames(2, [&] {
    dockSpaceOverMainViewport();
    setNextWindowDefaultPlacement("Image window");
    ImGui::Begin("Image window");
    pos = ImGui::GetWindowPos();
    size = ImGui::GetWindowSize();
    ImGui::End();
  });
  const auto expected = defaultWindowPlacement("Image window", ImVec2(0, 0), ImVec2(1000, 700));
  EXPECT_EQ(pos.x, expected->pos.x);
  EXPECT_EQ(pos.y, expected->pos.y);
  EXPECT_EQ(size.x, expected->size.x);
  EXPECT_EQ(size.y, expected->size.y);
}

// As docked windows would, windows in their default place follow a resize of
// the main window; a window the user moved keeps its place.
TEST(DockLayout, DefaultPlacesFollowTheMainWindowsSize) {
  ImGuiHeadless imgui(ImVec2(1280, 720));
  const auto draw = [] {
    dockSpaceOverMainViewport();
    for (const char* title : {"Image window", "Settings"}) {
      beginPlacedWindow(title);
      ImGui::End();
    }
  };
  imgui.frames(2, draw);
  ImGui::SetWindowPos("Settings", ImVec2(500, 300));
  imgui.frames(1, draw);
  imgui.io().DisplaySize = ImVec2(1920, 1080);
  imgui.frames(2, draw);
  const auto expected = defaultWindowPlacement("Image window", ImVec2(0, 0), ImVec2(1920, 1080));
  const ImGuiWindow* image = ImGui::FindWindowByName("Image window");
  EXPECT_EQ(image->Pos.x, expected->pos.x);
  EXPECT_EQ(image->Pos.y, expected->pos.y);
  EXPECT_EQ(image->SizeFull.x, expected->size.x);
  EXPECT_EQ(image->SizeFull.y, expected->size.y);
  const ImGuiWindow* settings = ImGui::FindWindowByName("Settings");
  EXPECT_EQ(settings->Pos.x, 500);
  EXPECT_EQ(settings->Pos.y, 300);
}

// Every window of the default layout shows its texts whole: nothing is wider
// than its window (texts wrap, rows of buttons wrap), on both common screens,
// with every tree node of the export window open.
TEST(DockLayout, EveryWindowsContentFitsItsWidth) {
  for (ImVec2 size : {ImVec2(1280, 720), ImVec2(1920, 1080)}) {
    SCOPED_TRACE(size.x);
    CoreHarness h(size, VELMORA_FONT_SOURCE);
    h.frames(2);
    ImGuiWindow* exportWindow = ImGui::FindWindowByName("Post processing & output");
    ASSERT_NE(exportWindow, nullptr);
    ImGuiStorage* storage = &exportWindow->StateStorage;
    const ImGuiID csv = ImHashStr("CSV config", 0, exportWindow->ID);
    for (ImGuiID id : {ImHashStr("output files config", 0, exportWindow->ID), csv,
                       ImHashStr("other settings", 0, exportWindow->ID),
                       ImHashStr("selections/cut out fragments CSV", 0, csv), ImHashStr("ratios/distances CSV", 0, csv)})
      storage->SetInt(id, 1);
    h.frames(3);
    EXPECT_GT(exportWindow->ContentSize.y, 1500.0f);  // the nodes are open
    for (const char* title : kWindowTitles) {
      const ImGuiWindow* w = ImGui::FindWindowByName(title);
      ASSERT_NE(w, nullptr) << title;
      // Wrapped text is measured with the blank it wraps at: one blank over
      // the edge cuts nothing.
      EXPECT_LE(w->ContentSize.x, w->ContentRegionRect.GetWidth() + ImGui::CalcTextSize(" ").x + 0.5f) << title;
      EXPECT_LE(ImGui::CalcTextSize(title).x + ImGui::GetFontSize() + 2 * ImGui::GetStyle().FramePadding.x,
                w->Size.x)
          << title;
    }
  }
}

}  // namespace
