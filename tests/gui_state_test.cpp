#define IMGUI_DEFINE_MATH_OPERATORS
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>

#include "app/core.h"
#include <imgui_internal.h>

#include "app/dock_layout.h"
#include "support/core_harness.h"
#include "app/gui_windows.h"
#include "support/imgui_fixture.h"
#include "support/temp_dir.h"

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


// --- The layout of the running program, used as a person uses it ---

// The windows of the main road (browse, show, mark, label, save, export).
const char* const kMainRoad[] = {"Directory tree",     "Image window",           "Navigation",
                                 "Label picker",       "Manage output data",     "Post processing & output"};

struct Shown {
  ImRect rect;  // the title bar alone when collapsed
  bool collapsed;
  bool operator==(const Shown& o) const {
    return rect.Min.x == o.rect.Min.x && rect.Min.y == o.rect.Min.y && rect.Max.x == o.rect.Max.x &&
           rect.Max.y == o.rect.Max.y && collapsed == o.collapsed;
  }
};

std::ostream& operator<<(std::ostream& out, const Shown& s) {
  return out << "(" << s.rect.Min.x << ", " << s.rect.Min.y << ") " << s.rect.GetWidth() << " x "
             << s.rect.GetHeight() << (s.collapsed ? " collapsed" : "");
}

std::map<std::string, Shown> shownLayout() {
  std::map<std::string, Shown> shown;
  for (const char* title : kWindowTitles) {
    const ImGuiWindow* w = ImGui::FindWindowByName(title);
    if (w != nullptr) shown[title] = {w->Rect(), w->Collapsed};
  }
  return shown;
}

// Presses the left button at from, moves the mouse by `by` over some frames
// and releases it there.
void dragMouse(CoreHarness& h, ImVec2 from, ImVec2 by, int steps) {
  h.imgui.mouseMove(from);
  h.frame();
  h.imgui.mouseButton(0, true);
  h.frame();
  for (int i = 1; i <= steps; ++i) {
    const float f = static_cast<float>(i) / static_cast<float>(steps);
    h.imgui.mouseMove(from + ImVec2(by.x * f, by.y * f));
    h.frame();
  }
  h.imgui.mouseButton(0, false);
  h.frames(3);
}

// A click on the arrow of a window's title bar.
void clickTitleArrow(CoreHarness& h, const char* title) {
  h.click(ImGuiHeadless::titleArrow(title));
  h.frames(2);
}

// One window of the program drawn alone (the others keep their places).
std::function<void()> drawOnly(CoreHarness& h, std::string_view title) {
  Core& c = h.core;
  GuiWindows& g = c.gui;
  if (title == "Directory tree")
    return [&] { g.drawDirectoryTreeWindow(&c.filesAndDirs, &c.textureCache, &c.exportConfig); };
  if (title == "Navigation") return [&] { g.drawNavigationWindow(&c.filesAndDirs); };
  if (title == "Manage output data") return [&] { g.drawManageOutputDataWindow(&c.exportConfig, &c.filesAndDirs); };
  if (title == "Post processing & output")
    return [&] { g.drawPostProcessingWindow(&c.exportConfig, &c.exporter, c.exporter.getProgress()); };
  if (title == "Auto select") return [&] { g.drawAutoSelectWindow(&c.autoSelectTask, &c.autoSelectModes, &c.exportConfig); };
  if (title == "Description") return [&] { g.drawDescriptionWindow(); };
  if (title == "Manage labels") return [&] { g.drawManageLabelsWindow(); };
  if (title == "Manage selections") return [&] { g.drawManageSelectionsWindow(); };
  if (title == "Manage ratios/distances") return [&] { g.drawManageRatiosWindow(); };
  if (title == "Manage points") return [&] { g.drawManagePointsWindow(); };
  if (title == "Manage vectors") return [&] { g.drawManageVectorsWindow(); };
  return [&] { g.drawManagePolygonsWindow(); };
}

// The items of a window that the mouse finds without scrolling it: for each
// id, the box of the points where it is hovered.
std::map<ImGuiID, ImRect> hoverableItems(CoreHarness& h, const char* title) {
  const ImRect area = ImGui::FindWindowByName(title)->InnerRect;
  h.drawWindows = drawOnly(h, title);
  std::map<ImGuiID, ImRect> items;
  for (float y = area.Min.y + 1; y < area.Max.y; y += 3) {
    for (float x = area.Min.x + 1; x < std::min(area.Max.x, area.Min.x + 660); x += 8) {
      h.imgui.mouseMove(ImVec2(x, y));
      h.frame();
      const ImGuiID id = GImGui->HoveredId;
      if (id == 0) continue;
      const auto [it, fresh] = items.try_emplace(id, ImRect(x, y, x, y));
      if (!fresh) it->second.Add(ImVec2(x, y));
    }
  }
  h.drawWindows = nullptr;
  h.imgui.mouseMove(ImVec2(-100, -100));
  h.frames(2);
  return items;
}

// What each window must offer when expanded: these buttons clickable without
// scrolling, and its lists (those of "Directory tree" after "Drives") this
// many rows of this many lines high.
struct Target {
  const char* title;
  std::vector<const char*> buttons;
  int rows = 0;
  int lines = 1;
};

const Target kTargets[] = {
    {"Directory tree", {"refresh", "up one level", "set dir as output"}, 3},
    {"Navigation", {"previous image", "next image", "fit, deform", "fit, keep ratio"}},
    {"Manage output data", {"Remove all items", "Save", "Load and merge", "Clear and Load"}, 3},
    {"Post processing & output", {"Export"}},
    {"Auto select", {"start job"}},
    {"Description", {"Show welcome window"}},
    {"Manage labels", {"Add Label"}, 3},
    {"Manage selections", {"Remove all items"}, 3, 2},
    {"Manage ratios/distances", {"Remove all items"}, 3, 2},
    {"Manage points", {"Remove all items"}, 3, 2},
    {"Manage vectors", {"Remove all items"}, 3, 2},
    {"Manage polygons", {"Remove all items"}, 3, 2},
};

void expectTargets(CoreHarness& h, const Target& t) {
  SCOPED_TRACE(t.title);
  ImGuiWindow* w = ImGui::FindWindowByName(t.title);
  ASSERT_FALSE(w->Collapsed);
  EXPECT_EQ(w->Scroll.y, 0.0f);
  const std::map<ImGuiID, ImRect> items = hoverableItems(h, t.title);
  for (const char* label : t.buttons) {
    const auto it = items.find(ImHashStr(label, 0, w->ID));
    if (it == items.end()) {
      ADD_FAILURE() << "\"" << label << "\" cannot be reached";
      continue;
    }
    // Whole: hovered over its height, up to the sweep's step.
    EXPECT_GE(it->second.GetHeight(), ImGui::GetFrameHeight() - 6) << label;
  }
  if (t.rows == 0) return;
  const ImGuiStyle& style = ImGui::GetStyle();
  const float rowsHeight = static_cast<float>(t.rows) * (static_cast<float>(t.lines) * ImGui::GetFontSize() + style.ItemSpacing.y) -
                           style.ItemSpacing.y + 2 * style.FramePadding.y;
  int lists = 0;
  for (std::size_t i = std::string_view(t.title) == "Directory tree" ? 1 : 0; i < w->DC.ChildWindows.size(); ++i) {
    const ImGuiWindow* list = w->DC.ChildWindows[static_cast<int>(i)];
    ++lists;
    EXPECT_GE(list->Size.y, rowsHeight) << "list " << i;
    EXPECT_LE(list->Pos.y + list->Size.y, w->InnerRect.Max.y + 0.5f) << "list " << i;
  }
  EXPECT_GT(lists, 0);
}

// The default layout at the program's size, its minimum and a common large
// screen: the main road with no window to expand, a large canvas, and every
// other window one click from its targets, its click undone by another.
TEST(DockLayout, DefaultLayoutMeetsItsTargetsAtEachSize) {
  struct Size {
    ImVec2 size;
    float canvasShare;
  };
  for (const Size& s : {Size{ImVec2(1280, 720), 0.35f}, Size{ImVec2(1000, 700), 0.30f}, Size{ImVec2(1920, 1080), 0.35f}}) {
    SCOPED_TRACE(s.size.x);
    CoreHarness h(s.size, VELMORA_FONT_SOURCE);
    h.frames(3);
    const auto defaults = shownLayout();
    for (const char* title : kWindowTitles) {
      const auto p = defaultWindowPlacement(title, ImVec2(0, 0), s.size);
      ASSERT_TRUE(p);
      EXPECT_EQ(defaults.at(title), (Shown{ImRect(p->pos, p->pos + p->size), p->collapsed})) << title;
    }
    for (const char* title : kMainRoad) EXPECT_FALSE(defaults.at(title).collapsed) << title;
    EXPECT_GE(h.gui.canvas.size.x * h.gui.canvas.size.y, s.canvasShare * s.size.x * s.size.y);

    for (const Target& t : kTargets) {
      const bool collapsed = defaults.at(t.title).collapsed;
      if (collapsed) clickTitleArrow(h, t.title);
      expectTargets(h, t);
      if (!collapsed) continue;
      clickTitleArrow(h, t.title);
      EXPECT_EQ(shownLayout(), defaults) << t.title;
    }

    // "Description" shows the longest help text whole: that of "Label picker".
    if (defaults.at("Description").collapsed) clickTitleArrow(h, "Description");
    const ImRect picker = CoreHarness::windowRect("Label picker");
    h.imgui.mouseMove(picker.Max - ImVec2(10, 10));
    h.frames(2);
    const std::string longest = h.gui.description;
    ASSERT_GT(longest.size(), 900u);
    h.imgui.mouseMove(ImVec2(-100, -100));
    h.frames(2);
    const ImGuiWindow* description = ImGui::FindWindowByName("Description");
    EXPECT_FALSE(description->Collapsed);
    EXPECT_EQ(description->ScrollMax.y, 0.0f);
    EXPECT_GE(description->ContentSize.y, ImGui::CalcTextSize(longest.c_str(), nullptr, false, description->ContentSize.x).y);
  }
}

// A window collapsed by its title bar gives its height to the expanded
// windows of its column, and takes it back when expanded. A window that
// starts collapsed takes what its content needs, first from the room the
// others have above their own needs: the "Navigation" buttons stay whole
// while the "Image window" makes room for "Description". Other columns never
// change.
TEST(DockLayout, CollapseAndExpandGiveAndTakeTheColumnsRoom) {
  CoreHarness h(ImVec2(1280, 720), VELMORA_FONT_SOURCE);
  h.frames(3);
  const auto before = shownLayout();
  const float title = ImGui::GetFrameHeight();
  const auto height = [](const std::map<std::string, Shown>& layout, const char* t) {
    return layout.at(t).rect.GetHeight();
  };

  clickTitleArrow(h, "Label picker");
  auto now = shownLayout();
  EXPECT_TRUE(now.at("Label picker").collapsed);
  EXPECT_EQ(height(now, "Label picker"), title);
  const float given = height(before, "Label picker") - title;
  EXPECT_EQ(height(now, "Directory tree"), height(before, "Directory tree") + given);
  EXPECT_EQ(now.at("Label picker").rect.Min.y, before.at("Label picker").rect.Min.y + given);
  for (const char* other : {"Image window", "Navigation", "Manage output data", "Post processing & output"})
    EXPECT_EQ(now.at(other), before.at(other)) << other;
  clickTitleArrow(h, "Label picker");
  EXPECT_EQ(shownLayout(), before);

  clickTitleArrow(h, "Manage selections");
  now = shownLayout();
  const float taken = height(now, "Manage selections") - title;
  EXPECT_GE(height(now, "Manage selections"), title + 2 * ImGui::GetStyle().WindowPadding.y +
                                                  2 * ImGui::GetFrameHeightWithSpacing() + 3 * 2 * ImGui::GetFontSize());
  EXPECT_EQ(height(now, "Manage output data") + height(now, "Post processing & output"),
            height(before, "Manage output data") + height(before, "Post processing & output") - taken);
  for (const char* other : {"Image window", "Directory tree", "Label picker"}) EXPECT_EQ(now.at(other), before.at(other)) << other;
  clickTitleArrow(h, "Manage selections");
  EXPECT_EQ(shownLayout(), before);

  clickTitleArrow(h, "Description");
  now = shownLayout();
  EXPECT_FALSE(now.at("Description").collapsed);
  EXPECT_EQ(height(now, "Navigation"), height(before, "Navigation"));
  EXPECT_EQ(height(now, "Image window"), height(before, "Image window") - (height(now, "Description") - title));
  clickTitleArrow(h, "Description");
  EXPECT_EQ(shownLayout(), before);
}

// Where "Description" starts open, collapsing it gives its room to the window
// that grows, the "Image window", not to the buttons of "Navigation".
TEST(DockLayout, CollapsingGivesTheRoomToTheWindowsThatGrow) {
  CoreHarness h(ImVec2(1920, 1080), VELMORA_FONT_SOURCE);
  h.frames(3);
  const auto before = shownLayout();
  ASSERT_FALSE(before.at("Description").collapsed);
  clickTitleArrow(h, "Description");
  const auto now = shownLayout();
  const float given = before.at("Description").rect.GetHeight() - ImGui::GetFrameHeight();
  EXPECT_EQ(now.at("Navigation").rect.GetHeight(), before.at("Navigation").rect.GetHeight());
  EXPECT_EQ(now.at("Image window").rect.GetHeight(), before.at("Image window").rect.GetHeight() + given);
  clickTitleArrow(h, "Description");
  EXPECT_EQ(shownLayout(), before);
}

// Dragging the border between two windows of a column resizes both, and the
// border between two columns resizes every window of both; a collapse and
// an expand keep what was dragged.
TEST(DockLayout, DraggingABorderResizesBothSides) {
  CoreHarness h(ImVec2(1280, 720), VELMORA_FONT_SOURCE);
  h.imgui.io().BackendFlags |= ImGuiBackendFlags_HasMouseCursors;  // as the GLFW backend: edges resize
  h.frames(3);
  const auto before = shownLayout();
  const auto drag = [&](ImVec2 from, ImVec2 by) { dragMouse(h, from, by, 4); };

  const ImRect tree = before.at("Directory tree").rect;
  drag(ImVec2(tree.GetCenter().x, tree.Max.y), ImVec2(0, 40));
  auto now = shownLayout();
  EXPECT_EQ(now.at("Directory tree").rect.GetHeight(), tree.GetHeight() + 40);
  EXPECT_EQ(now.at("Label picker").rect.GetHeight(), before.at("Label picker").rect.GetHeight() - 40);
  EXPECT_EQ(now.at("Label picker").rect.Min.y, tree.Max.y + 40);
  EXPECT_EQ(now.at("Image window"), before.at("Image window"));

  const ImRect image = before.at("Image window").rect;
  drag(ImVec2(image.Min.x, image.GetCenter().y), ImVec2(30, 0));
  now = shownLayout();
  for (const char* left : {"Selector Tool", "Directory tree", "Label picker", "Settings", "Welcome window"})
    EXPECT_EQ(now.at(left).rect.GetWidth(), before.at(left).rect.GetWidth() + 30) << left;
  for (const char* middle : {"Image window", "Navigation", "Description"}) {
    EXPECT_EQ(now.at(middle).rect.Min.x, image.Min.x + 30) << middle;
    EXPECT_EQ(now.at(middle).rect.GetWidth(), image.GetWidth() - 30) << middle;
  }
  EXPECT_EQ(now.at("Manage output data"), before.at("Manage output data"));

  const auto dragged = shownLayout();
  clickTitleArrow(h, "Settings");
  clickTitleArrow(h, "Settings");
  EXPECT_EQ(shownLayout(), dragged);
}

// A window dragged away by its title bar floats where it is put and its
// column closes over its place; dragged back to its place, it docks again.
TEST(DockLayout, ADraggedAwayWindowFloatsUntilDraggedBack) {
  CoreHarness h(ImVec2(1280, 720), VELMORA_FONT_SOURCE);
  h.frames(3);
  const auto before = shownLayout();
  const ImRect picker = before.at("Label picker").rect;
  const ImVec2 grip = picker.Min + ImVec2(120, ImGui::GetFrameHeight() / 2);  // the title, right of its arrow
  dragMouse(h, grip, ImVec2(200, -200), 10);
  auto now = shownLayout();
  EXPECT_EQ(now.at("Label picker").rect.Min.x, picker.Min.x + 200);
  EXPECT_EQ(now.at("Label picker").rect.Min.y, picker.Min.y - 200);
  EXPECT_EQ(now.at("Directory tree").rect.GetHeight(), before.at("Directory tree").rect.GetHeight() + picker.GetHeight());

  // Back to within a few pixels of its place: docked again, as before.
  dragMouse(h, grip + ImVec2(200, -200), ImVec2(-197, 200), 10);
  EXPECT_EQ(shownLayout(), before);
}

// What the user changed is in "imgui.ini" when the program ends, and the
// next run starts with it.
TEST(DockLayout, TheLayoutIsKeptAcrossRuns) {
  TempDir tmp;
  const std::string ini = (tmp.path() / "imgui.ini").string();
  std::map<std::string, Shown> first;
  {
    CoreHarness h(ImVec2(1280, 720), VELMORA_FONT_SOURCE);
    h.imgui.io().IniFilename = ini.c_str();
    h.frames(3);
    clickTitleArrow(h, "Label picker");
    clickTitleArrow(h, "Manage selections");
    ImGui::SetWindowPos("Settings", ImVec2(500, 300));
    h.frames(3);
    first = shownLayout();
  }
  std::ifstream in(ini);
  std::stringstream text;
  text << in.rdbuf();
  EXPECT_NE(text.str().find("[DockLayout][Label picker]"), std::string::npos);

  CoreHarness h(ImVec2(1280, 720), VELMORA_FONT_SOURCE);
  h.imgui.io().IniFilename = ini.c_str();
  h.frames(3);
  EXPECT_EQ(shownLayout(), first);
  EXPECT_TRUE(first.at("Label picker").collapsed);
  EXPECT_FALSE(first.at("Manage selections").collapsed);
  EXPECT_EQ(first.at("Settings").rect.Min.x, 500);
}

}  // namespace
