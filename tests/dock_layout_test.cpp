// The stand-in for a dock space: the default layout at the program's sizes,
// the groups that behave as tabs, borders, floating windows, what
// "imgui.ini" keeps and gives back, and the sound layout after any sequence
// of what a user does.
#define IMGUI_DEFINE_MATH_OPERATORS
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <imgui_internal.h>

#include "app/core.h"
#include "app/dock_layout.h"
#include "app/gui_windows.h"
#include "app/ini_file.h"
#include "app/help_texts.h"
#include "images_test_util.h"
#include "support/core_harness.h"
#include "support/imgui_fixture.h"
#include "support/temp_dir.h"

namespace {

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
// the main window; a window the user moved by its title bar keeps its place.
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
  const ImVec2 from = ImGuiHeadless::titleArrow("Settings") + ImVec2(60, 0);
  const ImVec2 by = ImVec2(500, 300) - ImGuiHeadless::findWindow("Settings")->Pos;
  imgui.mouseMove(from);
  imgui.frames(1, draw);
  imgui.mouseButton(0, true);
  for (int i = 0; i <= 10; ++i) {
    imgui.mouseMove(from + by * (static_cast<float>(i) / 10));
    imgui.frames(1, draw);
  }
  imgui.mouseButton(0, false);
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
const char* const kMainRoad[] = {"Directory tree", "Image window",       "Navigation",
                                 "Selector Tool",  "Label picker",       "Manage output data",
                                 "Post processing & output"};

// The columns, and the groups in which one window is open at a time.
const std::vector<std::vector<std::string>> kColumns = {
    {"Directory tree", "Label picker", "Settings", "Welcome window"},
    {"Image window", "Navigation", "Description"},
    {"Selector Tool", "Manage output data", "Post processing & output", "Manage labels", "Manage selections",
     "Manage ratios/distances", "Manage points", "Manage vectors", "Manage polygons", "Auto select"}};
const std::vector<std::vector<std::string>> kGroups = {
    {"Label picker", "Settings", "Welcome window"},
    {"Post processing & output", "Manage labels", "Manage selections", "Manage ratios/distances", "Manage points",
     "Manage vectors", "Manage polygons", "Auto select"}};

// The narrowest side columns: the left one keeps the buttons of "Directory
// tree" on two lines and the labels on two rows, the right one the tool
// buttons beside "Manage output data" with its title whole (that window at
// least kProjectMin wide).
constexpr float kLeftColumnMin = 240, kRightColumnMin = 290, kProjectMin = 170;

bool onMainRoad(std::string_view title) {
  for (const char* t : kMainRoad)
    if (title == t) return true;
  return false;
}

// The canvas's share of the main window that no opened window takes, and
// the share it gives way to beside an open "Description" where the help text
// leaves it that much.
float canvasFloor(ImVec2 size) { return size.x * size.y <= 1000.0f * 700.0f ? 0.25f : 0.30f; }
constexpr float kCanvasBesideHelp = 0.20f;

// The windows whose need counts all of their content.
const char* const kMeasured[] = {"Selector Tool", "Navigation", "Description"};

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

// The default layout of a size, as the layout computes it.
std::map<std::string, Shown> defaultLayout(ImVec2 size) {
  std::map<std::string, Shown> shown;
  for (const char* title : kWindowTitles) {
    const auto p = defaultWindowPlacement(title, ImVec2(0, 0), size);
    if (p) shown[title] = {ImRect(p->pos, p->pos + p->size), p->collapsed};
  }
  return shown;
}

// The windows the test dragged out of their columns and has not docked again.
using Floating = std::set<std::string>;

int displayOrder(const ImGuiWindow* w) {
  ImGuiContext& g = *GImGui;
  return g.Windows.index_from_ptr(g.Windows.find(const_cast<ImGuiWindow*>(w)));
}

// What the issue asks of every layout a user can reach: every window inside
// the main window, the docked windows tiling it (none over another, no gap
// between them), a floating window in front of the docked ones, opaque
// (collapsed too) and, open, as large as its content needs, one open window
// per group, no column narrower than its smallest width and a side column
// whose windows are all collapsed no wider, every open docked window at
// least what its content needs where its column has the room (a window of
// the main road always, and an open "Description"; another, where the
// column is short, still its title and a line), a window sized by its
// content no larger than its need while its column has another open window
// to take the room, the canvas at least its floor (beside an open
// "Description", as much of it as the help text leaves), and a window whose
// place holds all of its content without a scrollbar, its content whole.
void expectSoundLayout(CoreHarness& h, const Floating& floating = {}) {
  const auto docked = [&](const ImGuiWindow* w) { return floating.count(w->Name) == 0; };
  const ImVec2 size = ImGui::GetIO().DisplaySize;
  const ImGuiWindow* description = ImGui::FindWindowByName("Description");
  const bool helpOpen = description != nullptr && docked(description) && !description->Collapsed;
  DockLayout needs(ImVec2(0, 0), size);
  needs.setCollapsed("Description", !helpOpen);
  const float bar = ImGui::GetFrameHeight();
  const float smallest = bar + 2 * ImGui::GetStyle().WindowPadding.y + ImGui::GetFontSize();
  std::vector<const ImGuiWindow*> dockedWindows, floatingWindows;
  for (const char* title : kWindowTitles) {
    const ImGuiWindow* w = ImGui::FindWindowByName(title);
    ASSERT_NE(w, nullptr) << title;
    const ImRect r = w->Rect();
    EXPECT_TRUE(r.Min.x >= 0 && r.Min.y >= 0 && r.Max.x <= size.x && r.Max.y <= size.y)
        << title << " lies outside the main window: " << Shown{r, w->Collapsed};
    (docked(w) ? dockedWindows : floatingWindows).push_back(w);
  }
  float dockedArea = 0;
  for (std::size_t i = 0; i < dockedWindows.size(); ++i) {
    dockedArea += dockedWindows[i]->Rect().GetWidth() * dockedWindows[i]->Rect().GetHeight();
    for (std::size_t j = i + 1; j < dockedWindows.size(); ++j)
      EXPECT_FALSE(dockedWindows[i]->Rect().Overlaps(dockedWindows[j]->Rect()))
          << dockedWindows[i]->Name << " / " << dockedWindows[j]->Name;
  }
  // A column of collapsed windows only shows their title bars from its top,
  // and bare room below them.
  for (const auto& column : kColumns) {
    float left = size.x, right = 0, bottom = 0;
    bool allCollapsed = true;
    for (const std::string& title : column) {
      const ImGuiWindow* w = ImGui::FindWindowByName(title.c_str());
      if (!docked(w)) continue;
      allCollapsed = allCollapsed && w->Collapsed;
      left = std::min(left, w->Pos.x);
      right = std::max(right, w->Pos.x + w->Size.x);
      bottom = std::max(bottom, w->Pos.y + w->Size.y);
    }
    if (allCollapsed && right > left) dockedArea += (right - left) * (size.y - bottom);
  }
  // None over another and all inside: they cover the main window exactly when
  // their areas add up to its area.
  EXPECT_EQ(dockedArea, size.x * size.y) << "a gap between the docked windows";
  for (const ImGuiWindow* f : floatingWindows) {
    for (const ImGuiWindow* d : dockedWindows) EXPECT_GT(displayOrder(f), displayOrder(d)) << f->Name << " behind " << d->Name;
    // The window's background, or collapsed its title bar: the first thing it draws.
    ASSERT_GT(f->DrawList->VtxBuffer.Size, 0) << f->Name;
    EXPECT_EQ(f->DrawList->VtxBuffer[0].col >> IM_COL32_A_SHIFT, 255u)
        << f->Name << (f->Collapsed ? " (collapsed)" : "") << " is see-through";
    if (!f->Collapsed) {
      EXPECT_GE(f->Size.y + 0.5f, std::min(size.y, needs.neededHeight(f->Name, f->Size.x))) << f->Name << " is short";
    }
  }
  for (const auto& group : kGroups) {
    int open = 0;
    for (const std::string& title : group) {
      const ImGuiWindow* w = ImGui::FindWindowByName(title.c_str());
      if (docked(w) && !w->Collapsed) ++open;
    }
    EXPECT_LE(open, 1) << group.front() << "'s group";
  }
  const auto measured = [](const std::string& title) {
    return std::find(std::begin(kMeasured), std::end(kMeasured), title) != std::end(kMeasured);
  };
  bool middleRoom = true;
  for (std::size_t c = 0; c < kColumns.size(); ++c) {
    float left = size.x, right = 0;
    bool allCollapsed = true;
    std::set<float> growersAt;  // the tops of open windows not sized by their content
    std::map<float, float> rows;  // by top: what the row needs (two windows beside each other share one)
    for (const std::string& title : kColumns[c]) {
      const ImGuiWindow* w = ImGui::FindWindowByName(title.c_str());
      if (!docked(w)) continue;
      left = std::min(left, w->Pos.x);
      right = std::max(right, w->Pos.x + w->Size.x);
      const float need = w->Collapsed ? bar : needs.neededHeight(title, w->Size.x);
      rows[w->Pos.y] = std::max(rows[w->Pos.y], need);
      allCollapsed = allCollapsed && w->Collapsed;
      if (!w->Collapsed && !measured(title)) growersAt.insert(w->Pos.y);
    }
    if (rows.empty()) continue;
    // The tools' width, as the default layout of every size has it.
    const float tools = defaultLayout(size).at("Selector Tool").rect.GetWidth();
    const float smallestWidth = c == 0 ? kLeftColumnMin : tools + kProjectMin;
    if (c != 1) {
      EXPECT_GE(right - left, std::min(c == 0 ? kLeftColumnMin : kRightColumnMin, smallestWidth));
      if (allCollapsed) {
        EXPECT_EQ(right - left, smallestWidth) << "column " << c << " holds only collapsed windows";
      }
    }
    float total = 0;
    for (const auto& row : rows) total += row.second;
    const bool room = total <= size.y + 0.5f;
    if (c == 1) middleRoom = room;
    for (const std::string& title : kColumns[c]) {
      const ImGuiWindow* w = ImGui::FindWindowByName(title.c_str());
      if (!docked(w) || w->Collapsed) continue;
      const float need = needs.neededHeight(title, w->Size.x);
      float least = room || onMainRoad(title) || title == "Description" ? need : smallest;
      // Beside the help text the canvas gets what the others leave.
      if (helpOpen && title == "Image window" && !room) least = std::max(smallest, size.y - (total - rows[w->Pos.y]));
      EXPECT_GE(w->Size.y + 0.5f, least) << title << " is short";
      // Sized by its content: no empty room below it while a window on
      // another row could take it.
      const bool growerElsewhere = growersAt.size() > growersAt.count(w->Pos.y);
      if (measured(title) && growerElsewhere) {
        EXPECT_LE(w->Size.y, rows[w->Pos.y] + 0.5f) << title << " holds room beyond its need";
      }
    }
  }
  const ImGuiWindow* image = ImGui::FindWindowByName("Image window");
  if (docked(image) && !image->Collapsed && (!helpOpen || middleRoom)) {
    EXPECT_GE(h.gui.canvas.size.x * h.gui.canvas.size.y, (helpOpen ? kCanvasBesideHelp : canvasFloor(size)) * size.x * size.y);
  }
  const float padding = 2 * ImGui::GetStyle().WindowPadding.y;
  for (const char* title : kMeasured) {
    const ImGuiWindow* w = ImGui::FindWindowByName(title);
    if (!docked(w) || w->Collapsed || w->Size.y + 0.5f < needs.neededHeight(title, w->Size.x)) continue;
    EXPECT_FALSE(w->ScrollbarX || w->ScrollbarY) << title << " shows a scrollbar";
    // This frame's content (ContentSize is the frame before's).
    const float content = w->DC.CursorMaxPos.y - w->DC.CursorStartPos.y;
    EXPECT_LE(content + padding, w->InnerRect.GetHeight() + 0.5f) << title << " cuts its content";
  }
}

// Presses the left button at from, moves the mouse by `by` over some frames
// and releases it there. With a check, it runs on every frame while the
// button is held, and what the last of them showed is what stays after the
// release.
void dragMouse(CoreHarness& h, ImVec2 from, ImVec2 by, int steps, const std::function<void()>& whileHeld = {}) {
  h.imgui.mouseMove(from);
  h.frame();
  h.imgui.mouseButton(0, true);
  h.frame();
  if (whileHeld) whileHeld();
  for (int i = 1; i <= steps; ++i) {
    const float f = static_cast<float>(i) / static_cast<float>(steps);
    h.imgui.mouseMove(from + ImVec2(by.x * f, by.y * f));
    h.frame();
    if (whileHeld) whileHeld();
  }
  h.frame();  // held still where it went
  if (whileHeld) whileHeld();
  const auto held = shownLayout();
  h.imgui.mouseButton(0, false);
  h.frames(3);
  if (whileHeld) {
    EXPECT_EQ(shownLayout(), held) << "the layout changed when the button was let go";
  }
}

// A click on the arrow of a window's title bar.
void clickTitleArrow(CoreHarness& h, const char* title) {
  h.click(ImGuiHeadless::titleArrow(title));
  h.frames(2);
}

// The middle of a window's title bar, where a user grabs it.
ImVec2 titleGrip(const char* title) {
  const ImRect r = CoreHarness::windowRect(title);
  return ImVec2(r.GetCenter().x, r.Min.y + ImGui::GetFrameHeight() / 2);
}

// A program in a main window of this size, edges resizable as with the GLFW
// backend, with this "imgui.ini" (none when empty).
struct Program {
  explicit Program(ImVec2 size, std::string iniFile = "") : ini(std::move(iniFile)), h(size, VELMORA_FONT_SOURCE) {
    h.imgui.io().BackendFlags |= ImGuiBackendFlags_HasMouseCursors;
    if (!ini.empty()) {
      h.imgui.io().IniFilename = ini.c_str();
      keepIniFileWhole();  // as main does
    }
    h.frames(3);
  }
  std::string ini;
  CoreHarness h;
};

// One window of the program drawn alone (the others keep their places).
std::function<void()> drawOnly(CoreHarness& h, std::string_view title) {
  Core& c = h.core;
  GuiWindows& g = c.gui;
  if (title == "Selector Tool") return [&] { g.drawSelectorToolWindow(&c.toolIcons); };
  if (title == "Label picker") return [&] { g.drawLabelPickerWindow(); };
  if (title == "Directory tree")
    return [&] { g.drawDirectoryTreeWindow(&c.filesAndDirs, &c.textureCache, &c.exportConfig); };
  if (title == "Navigation") return [&] { g.drawNavigationWindow(&c.filesAndDirs); };
  if (title == "Manage output data") return [&] { g.drawManageOutputDataWindow(&c.exportConfig, &c.filesAndDirs); };
  if (title == "Post processing & output")
    return [&] { g.drawPostProcessingWindow(&c.exportConfig, &c.exporter, c.exporter.getProgress()); };
  if (title == "Auto select") return [&] { g.drawAutoSelectWindow(&c.autoSelectTask, &c.autoSelectModes, &c.exportConfig); };
  if (title == "Description") return [&] { g.drawDescriptionWindow(); };
  if (title == "Settings") return [&] { g.drawSettingsWindow(&c.textureCache); };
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
// scrolling (named, or as many as given without a name of their own), and
// its lists (those of "Directory tree" after "Drives") this many rows of this
// many lines high.
struct Target {
  const char* title;
  std::vector<const char*> buttons;
  int rows = 0;
  int lines = 1;
  int unnamedButtons = 0;
};

const Target kTargets[] = {
    {"Selector Tool", {}, 0, 1, 7},
    {"Directory tree", {"refresh", "up one level", "set dir as output"}, 3},
    {"Label picker", {"Keep chosen labels for new selection"}, 0, 1, 6},
    {"Navigation", {"previous image", "next image", "fit, deform", "fit, keep ratio"}},
    {"Manage output data", {"Remove all items", "Save", "Load and merge", "Clear and Load"}, 3},
    {"Post processing & output", {"Export"}},
    {"Auto select", {"start job"}},
    {"Settings", {"banlist"}},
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
  // Whole: hovered over its height, up to the sweep's step.
  const float whole = ImGui::GetFrameHeight() - 6;
  for (const char* label : t.buttons) {
    const auto it = items.find(ImHashStr(label, 0, w->ID));
    if (it == items.end()) {
      ADD_FAILURE() << "\"" << label << "\" cannot be reached";
      continue;
    }
    EXPECT_GE(it->second.GetHeight(), whole) << label;
  }
  int unnamed = 0;
  for (const auto& [id, box] : items) unnamed += box.GetHeight() >= whole ? 1 : 0;
  EXPECT_GE(unnamed - static_cast<int>(t.buttons.size()), t.unnamedButtons);
  if (t.rows == 0) return;
  const ImGuiStyle& style = ImGui::GetStyle();
  const float rowsHeight = static_cast<float>(t.rows) * (static_cast<float>(t.lines) * ImGui::GetFontSize() + style.ItemSpacing.y) -
                           style.ItemSpacing.y + 2 * style.FramePadding.y;
  int lists = 0;
  for (int i = std::string_view(t.title) == "Directory tree" ? 1 : 0; i < w->DC.ChildWindows.Size; ++i) {
    const ImGuiWindow* list = w->DC.ChildWindows[i];
    ++lists;
    EXPECT_GE(list->Size.y, rowsHeight) << "list " << i;
    EXPECT_LE(list->Pos.y + list->Size.y, w->InnerRect.Max.y + 0.5f) << "list " << i;
  }
  EXPECT_GT(lists, 0);
}

// The default layout at the program's size, its minimum and a common large
// screen: the main road open with what it must show, the canvas large, and
// every other window one click from its targets, undone by a second click.
TEST(DockLayout, DefaultLayoutMeetsItsTargetsAtEachSize) {
  struct Size {
    ImVec2 size;
    float canvasShare;
  };
  for (const Size& s : {Size{ImVec2(1280, 720), 0.35f}, Size{ImVec2(1000, 700), 0.30f}, Size{ImVec2(1920, 1080), 0.35f}}) {
    SCOPED_TRACE(s.size.x);
    Program p(s.size);
    CoreHarness& h = p.h;
    const auto defaults = shownLayout();
    EXPECT_EQ(defaults, defaultLayout(s.size));
    for (const char* title : kMainRoad) EXPECT_FALSE(defaults.at(title).collapsed) << title;
    EXPECT_GE(h.gui.canvas.size.x * h.gui.canvas.size.y, s.canvasShare * s.size.x * s.size.y);
    expectSoundLayout(h);

    for (const Target& t : kTargets) {
      const bool collapsed = defaults.at(t.title).collapsed;
      if (collapsed) clickTitleArrow(h, t.title);
      expectTargets(h, t);
      expectSoundLayout(h);
      if (!collapsed) continue;
      clickTitleArrow(h, t.title);
      EXPECT_EQ(shownLayout(), defaults) << t.title;
    }
  }
}

// An open "Description" shows every help text whole, the longest (that of
// "Label picker") and the canvas's with an image shown among them, at every
// size of the main window from its smallest up: a user opens it to read
// them, and moving the pointer there to scroll would replace the text. The
// canvas gives way for it, down to 20 % of the main window where the text
// leaves that much (a main window of about 1150 pixels wide or more).
TEST(DockLayout, DescriptionShowsEveryHelpTextWhole) {
  TempDir tmp;
  writeImage(tmp.path() / "a.png", gradientImage(640, 480));
  // Every help text the windows give, read where the pointer passes: a sweep
  // of every window, each one opened in turn, with an image shown.
  std::vector<std::string> texts;
  {
    Program p(ImVec2(1280, 720));
    CoreHarness& h = p.h;
    ASSERT_TRUE(h.showDirectory(tmp.path()));
    ASSERT_TRUE(h.showImage(0));
    for (const char* title : kWindowTitles) {
      const bool collapsed = ImGui::FindWindowByName(title)->Collapsed;
      if (collapsed) clickTitleArrow(h, title);
      const ImRect r = CoreHarness::windowRect(title);
      for (float y = r.Min.y + 1; y < r.Max.y; y += 6)
        for (float x = r.Min.x + 1; x < r.Max.x; x += 12) {
          h.imgui.mouseMove(ImVec2(x, y));
          h.frame();
          if (std::find(texts.begin(), texts.end(), h.gui.description) == texts.end()) texts.push_back(h.gui.description);
        }
      if (collapsed) clickTitleArrow(h, title);
    }
  }
  EXPECT_GT(texts.size(), 40u);
  ASSERT_NE(std::find(texts.begin(), texts.end(), kLabelPickerHelp), texts.end());
  const auto height = [](const std::string& text, float width) {
    return ImGui::CalcTextSize(text.c_str(), nullptr, false, width).y;
  };

  struct Size {
    ImVec2 size;
    bool canvasKeepsItsShare;
  };
  for (const Size& s : {Size{ImVec2(1000, 700), false}, Size{ImVec2(1100, 700), false}, Size{ImVec2(1200, 750), true},
                        Size{ImVec2(1280, 720), true}, Size{ImVec2(1600, 900), true}, Size{ImVec2(1920, 1080), true}}) {
    SCOPED_TRACE(s.size.x);
    Program p(s.size);
    CoreHarness& h = p.h;
    ASSERT_TRUE(h.showDirectory(tmp.path()));
    ASSERT_TRUE(h.showImage(0));
    if (ImGui::FindWindowByName("Description")->Collapsed) clickTitleArrow(h, "Description");
    expectSoundLayout(h);
    if (s.canvasKeepsItsShare) {
      EXPECT_GE(h.gui.canvas.size.x * h.gui.canvas.size.y, kCanvasBesideHelp * s.size.x * s.size.y);
    }
    const ImGuiWindow* description = ImGui::FindWindowByName("Description");
    ASSERT_FALSE(description->Collapsed);
    const float room = description->InnerRect.GetHeight() - 2 * ImGui::GetStyle().WindowPadding.y;
    const float width = description->ContentRegionRect.GetWidth();
    for (const std::string& text : texts) EXPECT_LE(height(text, width), room + 0.5f) << text;
    // The tallest as the window shows it: no scrollbar, nothing cut.
    h.gui.description = *std::max_element(texts.begin(), texts.end(), [&](const std::string& a, const std::string& b) {
      return height(a, width) < height(b, width);
    });
    h.imgui.mouseMove(ImVec2(-100, -100));
    h.frames(2);
    EXPECT_EQ(description->ScrollMax.y, 0.0f);
    EXPECT_FALSE(description->ScrollbarY);
    EXPECT_LE(description->ContentSize.y, room + 0.5f);
  }
}

// Opening a window of a group collapses the one open before; collapsing it
// again opens that one again, so two clicks leave the layout as it was. The
// other columns never change, and the windows of the main road beside the
// group keep what they need.
TEST(DockLayout, AWindowOfAGroupOpensInPlaceOfTheOtherMembers) {
  Program p(ImVec2(1280, 720));
  CoreHarness& h = p.h;
  const auto before = shownLayout();
  const auto open = [](const char* title) { return !ImGui::FindWindowByName(title)->Collapsed; };
  const auto unchanged = [&](std::initializer_list<const char*> titles) {
    const auto now = shownLayout();
    for (const char* t : titles) EXPECT_EQ(now.at(t), before.at(t)) << t;
  };

  clickTitleArrow(h, "Manage labels");
  EXPECT_TRUE(open("Manage labels"));
  EXPECT_FALSE(open("Post processing & output"));
  clickTitleArrow(h, "Manage selections");
  EXPECT_TRUE(open("Manage selections"));
  EXPECT_FALSE(open("Manage labels"));
  EXPECT_FALSE(open("Post processing & output"));
  unchanged({"Directory tree", "Label picker", "Image window", "Navigation", "Description"});
  expectSoundLayout(h);
  clickTitleArrow(h, "Manage selections");
  EXPECT_TRUE(open("Manage labels"));
  clickTitleArrow(h, "Manage labels");
  EXPECT_EQ(shownLayout(), before);

  clickTitleArrow(h, "Settings");
  EXPECT_TRUE(open("Settings"));
  EXPECT_FALSE(open("Label picker"));
  unchanged({"Selector Tool", "Manage output data", "Post processing & output", "Image window", "Navigation"});
  expectSoundLayout(h);
  clickTitleArrow(h, "Settings");
  EXPECT_EQ(shownLayout(), before);

  // The open window of a group collapsed by its own arrow: nothing of the
  // group open, its room to the others of the column.
  clickTitleArrow(h, "Post processing & output");
  for (const std::string& t : kGroups[1]) EXPECT_FALSE(open(t.c_str())) << t;
  EXPECT_GT(CoreHarness::windowRect("Manage output data").GetHeight(), before.at("Manage output data").rect.GetHeight());
  clickTitleArrow(h, "Post processing & output");
  EXPECT_EQ(shownLayout(), before);
}

// A window collapsed by its title bar gives its height to the expanded
// windows of its column, and takes it back when expanded. Other columns
// never change.
TEST(DockLayout, CollapseAndExpandGiveAndTakeTheColumnsRoom) {
  Program p(ImVec2(1280, 720));
  CoreHarness& h = p.h;
  const auto before = shownLayout();
  const float title = ImGui::GetFrameHeight();
  const auto height = [](const std::map<std::string, Shown>& layout, const char* t) {
    return layout.at(t).rect.GetHeight();
  };
  clickTitleArrow(h, "Label picker");
  const auto now = shownLayout();
  EXPECT_TRUE(now.at("Label picker").collapsed);
  EXPECT_EQ(height(now, "Label picker"), title);
  const float given = height(before, "Label picker") - title;
  EXPECT_EQ(height(now, "Directory tree"), height(before, "Directory tree") + given);
  EXPECT_EQ(now.at("Label picker").rect.Min.y, before.at("Label picker").rect.Min.y + given);
  for (const char* other : {"Image window", "Navigation", "Manage output data", "Post processing & output"})
    EXPECT_EQ(now.at(other), before.at(other)) << other;
  clickTitleArrow(h, "Label picker");
  EXPECT_EQ(shownLayout(), before);
}

// "Description" opened (where it starts collapsed) or collapsed (where it
// starts open) moves only the canvas's lower edge, not the buttons of
// "Navigation"; a second click restores the layout.
TEST(DockLayout, DescriptionTakesAndGivesTheCanvasRoom) {
  for (ImVec2 size : {ImVec2(1280, 720), ImVec2(1920, 1080)}) {
    SCOPED_TRACE(size.x);
    Program p(size);
    const auto before = shownLayout();
    clickTitleArrow(p.h, "Description");
    const auto now = shownLayout();
    const auto height = [](const Shown& s) { return s.rect.GetHeight(); };
    EXPECT_NE(now.at("Description").collapsed, before.at("Description").collapsed);
    EXPECT_EQ(height(now.at("Navigation")), height(before.at("Navigation")));
    EXPECT_EQ(height(now.at("Image window")) + height(now.at("Description")),
              height(before.at("Image window")) + height(before.at("Description")));
    clickTitleArrow(p.h, "Description");
    EXPECT_EQ(shownLayout(), before);
  }
}

// Dragging the border between two windows of a column resizes both, never
// below what either needs; the border between two columns resizes every
// window of both, never below a column's smallest width; a collapse and an
// expand keep what was dragged.
TEST(DockLayout, DraggingABorderResizesBothSides) {
  Program p(ImVec2(1280, 720));
  CoreHarness& h = p.h;
  const auto before = shownLayout();
  const auto drag = [&](ImVec2 from, ImVec2 by) { dragMouse(h, from, by, 4); };

  const ImRect tree = before.at("Directory tree").rect;
  drag(ImVec2(tree.GetCenter().x, tree.Max.y), ImVec2(0, -30));
  auto now = shownLayout();
  EXPECT_EQ(now.at("Directory tree").rect.GetHeight(), tree.GetHeight() - 30);
  EXPECT_EQ(now.at("Label picker").rect.GetHeight(), before.at("Label picker").rect.GetHeight() + 30);
  EXPECT_EQ(now.at("Label picker").rect.Min.y, tree.Max.y - 30);
  EXPECT_EQ(now.at("Image window"), before.at("Image window"));
  // Further up than "Directory tree" can give: it stops at what it needs.
  drag(ImVec2(tree.GetCenter().x, tree.Max.y - 30), ImVec2(0, -200));
  const DockLayout needs(ImVec2(0, 0), ImVec2(1280, 720));
  EXPECT_EQ(CoreHarness::windowRect("Directory tree").GetHeight(),
            std::ceil(needs.neededHeight("Directory tree", tree.GetWidth())));
  expectSoundLayout(h);

  const ImRect image = before.at("Image window").rect;
  drag(ImVec2(image.Min.x, image.GetCenter().y), ImVec2(30, 0));
  now = shownLayout();
  for (const char* left : {"Directory tree", "Label picker", "Settings", "Welcome window"})
    EXPECT_EQ(now.at(left).rect.GetWidth(), before.at(left).rect.GetWidth() + 30) << left;
  for (const char* middle : {"Image window", "Navigation", "Description"}) {
    EXPECT_EQ(now.at(middle).rect.Min.x, image.Min.x + 30) << middle;
    EXPECT_EQ(now.at(middle).rect.GetWidth(), image.GetWidth() - 30) << middle;
  }
  EXPECT_EQ(now.at("Manage output data"), before.at("Manage output data"));
  // The left column as narrow as a drag makes it.
  drag(ImVec2(image.Min.x + 30, image.GetCenter().y), ImVec2(-300, 0));
  EXPECT_EQ(CoreHarness::windowRect("Directory tree").GetWidth(), kLeftColumnMin);
  expectSoundLayout(h);

  const auto dragged = shownLayout();
  clickTitleArrow(h, "Settings");
  clickTitleArrow(h, "Settings");
  EXPECT_EQ(shownLayout(), dragged);
}

// The border between two windows of a column is a splitter: the pointer over
// it shows it (highlighted, a resize cursor), a drag moves both neighbours
// within their needs in the frames the button is held, and what they show is
// what stays. Where a column border meets it, a press moves both. A border
// beside a window sized by its content moves nothing and shows no splitter.
TEST(DockLayout, ABorderInsideAColumnIsASplitter) {
  Program p(ImVec2(1280, 720));
  CoreHarness& h = p.h;
  const auto before = shownLayout();
  const ImRect tree = before.at("Directory tree").rect;
  const auto hover = [&](ImVec2 at) {
    h.imgui.mouseMove(at);
    h.frame();
    return ImGui::GetMouseCursor();
  };
  const int highlight = [&] {
    hover(ImVec2(-100, -100));
    return ImGui::GetForegroundDrawList()->VtxBuffer.Size;
  }();
  EXPECT_EQ(hover(ImVec2(tree.GetCenter().x, tree.Max.y + 3)), ImGuiMouseCursor_ResizeNS);
  EXPECT_GT(ImGui::GetForegroundDrawList()->VtxBuffer.Size, highlight) << "not highlighted";
  EXPECT_EQ(hover(ImVec2(tree.GetCenter().x, tree.Max.y - 4)), ImGuiMouseCursor_ResizeNS);
  EXPECT_EQ(hover(ImVec2(tree.Max.x - 1, tree.Max.y - 1)), ImGuiMouseCursor_ResizeAll);
  const ImRect image = before.at("Image window").rect, tools = before.at("Selector Tool").rect;
  for (ImVec2 plain : {ImVec2(image.GetCenter().x, image.Max.y), ImVec2(tools.GetCenter().x, tools.Max.y),
                       ImVec2(tree.GetCenter().x, tree.Max.y - 8)}) {
    EXPECT_EQ(hover(plain), ImGuiMouseCursor_Arrow) << plain.x << ", " << plain.y;
    EXPECT_EQ(ImGui::GetForegroundDrawList()->VtxBuffer.Size, highlight) << plain.x << ", " << plain.y;
  }

  // Up: the border follows the pointer in every frame the button is held,
  // and what the held button showed stays.
  std::vector<float> borders;
  const auto border = [&] {
    borders.push_back(CoreHarness::windowRect("Label picker").Min.y);
    EXPECT_EQ(CoreHarness::windowRect("Directory tree").Max.y, borders.back());
  };
  dragMouse(h, ImVec2(tree.GetCenter().x, tree.Max.y), ImVec2(0, -48), 4, border);
  for (std::size_t i = 0; i < borders.size(); ++i)
    EXPECT_EQ(borders[i], tree.Max.y - 12 * static_cast<float>(std::min<std::size_t>(i, 4))) << "frame " << i;
  // Down past the main window: "Label picker" keeps what it needs.
  const DockLayout needs(ImVec2(0, 0), ImVec2(1280, 720));
  const float pickerNeed = std::ceil(needs.neededHeight("Label picker", tree.GetWidth()));
  const float bars = before.at("Settings").rect.GetHeight() + before.at("Welcome window").rect.GetHeight();
  borders.clear();
  dragMouse(h, ImVec2(tree.GetCenter().x, tree.Max.y - 48), ImVec2(0, 320), 8, border);
  EXPECT_EQ(borders.back(), 720 - bars - pickerNeed);
  auto now = shownLayout();
  EXPECT_EQ(now.at("Directory tree").rect.Max.y, now.at("Label picker").rect.Min.y);
  EXPECT_EQ(now.at("Label picker").rect.GetHeight(), pickerNeed);
  for (const char* other : {"Image window", "Navigation", "Selector Tool", "Post processing & output"})
    EXPECT_EQ(now.at(other), before.at(other)) << other;
  expectSoundLayout(h);

  // The corner where it meets the column border: both follow the pointer.
  const ImVec2 corner = now.at("Directory tree").rect.Max;
  dragMouse(h, corner - ImVec2(1, 1), ImVec2(40, -40), 4, [&] { expectSoundLayout(h); });
  now = shownLayout();
  EXPECT_EQ(now.at("Directory tree").rect.Max.x, corner.x + 40);
  EXPECT_EQ(now.at("Directory tree").rect.Max.y, corner.y - 40);
  EXPECT_EQ(now.at("Image window").rect.Min.x, corner.x + 40);
}

// Presses and releases the left button at each spot in turn, as quickly as a
// hand does (the pointer moved in a frame of its own before each press, as
// the input queue hands it over), after a pause longer than a double click,
// so that no earlier press counts with them. The check runs after each
// release; the result is the cursor shown before each press.
std::vector<ImGuiMouseCursor> pressQuickly(CoreHarness& h, const std::vector<ImVec2>& spots,
                                           const std::function<void(std::size_t)>& afterRelease = {}) {
  ImGuiIO& io = h.imgui.io();
  const float frameTime = io.DeltaTime;
  io.DeltaTime = 2 * io.MouseDoubleClickTime;
  h.frame();
  io.DeltaTime = frameTime;
  std::vector<ImGuiMouseCursor> cursors;
  for (std::size_t i = 0; i < spots.size(); ++i) {
    h.imgui.mouseMove(spots[i]);
    h.frame();
    cursors.push_back(ImGui::GetMouseCursor());
    h.imgui.mouseButton(0, true);
    h.frame();
    h.imgui.mouseButton(0, false);
    h.frame();
    if (afterRelease) afterRelease(i);
  }
  return cursors;
}

std::string spotText(ImVec2 at) {
  return "(" + std::to_string(static_cast<int>(at.x)) + ", " + std::to_string(static_cast<int>(at.y)) + ")";
}

// Where the splitters of a layout take a press: along each border inside the
// dock and across every title bar beside a column border, on it and a few
// pixels either side; and around each point where a border inside a column
// meets a column border.
struct SplitterSpots {
  std::vector<ImVec2> onBorders, atMeetings;
  std::set<float> metColumnBorders;
};

SplitterSpots splitterSpots(const DockLayout& layout) {
  const float bar = ImGui::GetFrameHeight();
  const float offsets[] = {-3, -1, 0, 1, 3};
  std::vector<DockLayout::Splitter> columns, rows;
  for (const DockLayout::Splitter& s : layout.splitters()) (s.columnBorder >= 0 ? columns : rows).push_back(s);
  SplitterSpots spots;
  for (const DockLayout::Splitter& c : columns) {
    const float x = c.from.x;
    std::set<float> ys = {c.from.y, c.to.y - 1};
    for (const char* title : kWindowTitles) {
      const auto p = layout.placement(title);
      if (!p || (p->pos.x != x && p->pos.x + p->size.x != x)) continue;
      for (float y : {p->pos.y, p->pos.y + 1, p->pos.y + bar / 2, p->pos.y + bar - 1, p->pos.y + p->size.y / 2})
        ys.insert(std::floor(y));
    }
    for (float y : ys)
      for (float dx : offsets) spots.onBorders.push_back(ImVec2(x + dx, y));
  }
  for (const DockLayout::Splitter& r : rows) {
    const float y = r.from.y;
    for (float x : {r.from.x, r.from.x + 1, std::floor((r.from.x + r.to.x) / 2), r.to.x - 2, r.to.x - 1})
      for (float dy : offsets) spots.onBorders.push_back(ImVec2(x, y + dy));
    for (const DockLayout::Splitter& c : columns) {
      const float x = c.from.x;
      if (x != r.from.x && x != r.to.x) continue;
      spots.metColumnBorders.insert(x);
      for (float dx : offsets)
        for (float dy : offsets) spots.atMeetings.push_back(ImVec2(x + dx, y + dy));
    }
  }
  return spots;
}

// A double or a triple click where a splitter takes the press does what the
// splitter does, and nothing else: no window collapses, moves or resizes,
// wherever the border crosses a title bar, on every border and around every
// point where two meet, at the program's size and its smallest. Besides the
// default layout, one with "Selector Tool" collapsed and "Settings" opened,
// where borders inside both side columns meet the column borders.
TEST(DockLayout, DoubleAndTripleClicksOnASplitterChangeNothing) {
  const std::vector<const char*> opened[] = {{}, {"Selector Tool", "Settings"}};
  for (ImVec2 size : {ImVec2(1280, 720), ImVec2(1000, 700)}) {
    for (const auto& toggled : opened) {
      SCOPED_TRACE(std::to_string(size.x) + (toggled.empty() ? ", default layout" : ", tools collapsed, settings open"));
      Program p(size);
      CoreHarness& h = p.h;
      DockLayout layout(ImVec2(0, 0), size);
      for (const char* title : toggled) {
        clickTitleArrow(h, title);
        layout.setCollapsed(title, !layout.collapsed(title));
      }
      for (const char* title : kWindowTitles) {
        const auto place = layout.placement(title);
        ASSERT_TRUE(place) << title;
        ASSERT_EQ(shownLayout().at(title), (Shown{ImRect(place->pos, place->pos + place->size), place->collapsed})) << title;
      }
      const SplitterSpots spots = splitterSpots(layout);
      EXPECT_EQ(spots.metColumnBorders.size(), toggled.empty() ? 1u : 2u) << "a kind of meeting point is left out";
      const auto before = shownLayout();
      const auto clickThrice = [&](ImVec2 at, bool meeting) {
        SCOPED_TRACE(spotText(at));
        const auto cursors = pressQuickly(h, {at, at, at}, [&](std::size_t press) {
          if (press > 0) {
            EXPECT_EQ(shownLayout(), before) << "after press " << press + 1;
          }
        });
        EXPECT_NE(cursors[0], ImGuiMouseCursor_Arrow) << "no splitter here";
        if (meeting) {
          EXPECT_EQ(cursors[0], ImGuiMouseCursor_ResizeAll) << "not where two borders meet";
        }
      };
      for (ImVec2 at : spots.onBorders) {
        clickThrice(at, false);
        if (::testing::Test::HasFailure()) return;
      }
      for (ImVec2 at : spots.atMeetings) {
        clickThrice(at, true);
        if (::testing::Test::HasFailure()) return;
      }
    }
  }
}

// Beside a splitter, the title bar's own: a double click there collapses its
// window, on the first pixel past the splitter's reach as in the middle of
// the title bar. A double click with one press on the splitter and one just
// past it (a hand that slips) collapses nothing.
TEST(DockLayout, ADoubleClickBesideASplitterIsTheTitleBars) {
  struct Case {
    const char* title;
    bool rowBorderAbove;  // the splitter: the border above the window, or the column border on its right
  };
  const Case cases[] = {{"Label picker", true}, {"Directory tree", false}, {"Image window", false}};
  for (ImVec2 size : {ImVec2(1280, 720), ImVec2(1000, 700)}) {
    Program p(size);
    CoreHarness& h = p.h;
    const auto before = shownLayout();
    for (const Case& c : cases) {
      SCOPED_TRACE(std::to_string(size.x) + ", " + c.title);
      const ImRect r = CoreHarness::windowRect(c.title);
      // From the border into the title bar, pixel by pixel: the last pixel
      // of the splitter's reach and the first past it.
      const ImVec2 border =
          c.rowBorderAbove ? ImVec2(std::floor(r.GetCenter().x), r.Min.y) : ImVec2(r.Max.x, titleGrip(c.title).y);
      const ImVec2 step = c.rowBorderAbove ? ImVec2(0, 1) : ImVec2(-1, 0);
      int past = 0;
      for (; past < 12; ++past) {
        h.imgui.mouseMove(border + step * static_cast<float>(past));
        h.frame();
        if (ImGui::GetMouseCursor() == ImGuiMouseCursor_Arrow) break;
      }
      ASSERT_GT(past, 0) << "no splitter at the border";
      ASSERT_LT(past, 12) << "the splitter reaches across the title bar";
      const ImVec2 inside = border + step * static_cast<float>(past - 1), outside = border + step * static_cast<float>(past);
      ASSERT_TRUE(ImGui::FindWindowByName(c.title)->TitleBarRect().Contains(outside));

      for (const std::vector<ImVec2>& slip : {std::vector<ImVec2>{inside, outside}, std::vector<ImVec2>{outside, inside}}) {
        SCOPED_TRACE(spotText(slip[0]) + " then " + spotText(slip[1]));
        pressQuickly(h, slip);
        ASSERT_EQ(shownLayout(), before);
      }
      for (ImVec2 at : {outside, titleGrip(c.title)}) {
        SCOPED_TRACE(spotText(at));
        pressQuickly(h, {at, at});
        ASSERT_TRUE(ImGui::FindWindowByName(c.title)->Collapsed) << "a double click on the title bar did not collapse it";
        clickTitleArrow(h, c.title);
        ASSERT_EQ(shownLayout(), before);
      }
    }
  }
}

// --- A press on a splitter while a text field is in edit ---

// A field a user types into, and how to reach it: the window it is in
// (opened first), a tree node to open above it (its help text; none when
// empty), the beginning of the help text shown while it is hovered, whether
// it is a slider whose text field a Ctrl+click opens, what is typed over its
// text, and what it holds.
struct EditedField {
  const char* window;
  const char* node;
  const char* help;
  bool slider;
  const char* typed;
  std::function<std::string(CoreHarness&)> value;
};

const EditedField kEditedFields[] = {
    {"Manage labels", "", "Enter new label name", false, "zebra",
     [](CoreHarness& h) { return std::string(h.gui.newLabelBuffer); }},
    {"Post processing & output", "More settings of output image files.", "Directory with this name will be created",
     false, "batch7",
     [](CoreHarness& h) {
       const char* prefix = h.core.exportConfig.outputPrefix;
       return std::string(prefix, strnlen(prefix, sizeof h.core.exportConfig.outputPrefix));
     }},
    {"Settings", "", "Set how many images before and after", true, "7",
     [](CoreHarness& h) { return std::to_string(h.core.settings.cacheRadius); }},
};

bool editing() { return GImGui->ActiveId != 0 && GImGui->ActiveId == GImGui->InputTextState.ID; }

// A point of an item of a window whose help text begins with `help`, down a
// line a little inside the window's left edge; the window is scrolled down
// by the wheel until one shows. (-1, -1) when none does.
ImVec2 itemWithHelp(CoreHarness& h, const char* title, std::string_view help) {
  for (int scrolled = 0; scrolled < 30; ++scrolled) {
    const ImRect area = ImGui::FindWindowByName(title)->InnerRect;
    for (float y = area.Min.y + 1; y < area.Max.y; y += 2) {
      const ImVec2 at(area.Min.x + 40, y);
      h.imgui.mouseMove(at);
      h.frame();
      if (GImGui->HoveredId != 0 && h.gui.description.rfind(help, 0) == 0) return at;
    }
    h.imgui.wheel(-1);
    h.frame();
  }
  return ImVec2(-1, -1);
}

// Opens the field's window, clicks into the field (a Ctrl+click on a
// slider), selects its text and types over it: the field is in edit.
void startEdit(CoreHarness& h, const EditedField& f) {
  h.expand(f.window);
  if (*f.node != '\0') {
    const ImVec2 node = itemWithHelp(h, f.window, f.node);
    ASSERT_GE(node.x, 0) << "no \"" << f.node << "\" in " << f.window;
    h.click(node);
  }
  const ImVec2 field = itemWithHelp(h, f.window, f.help);
  ASSERT_GE(field.x, 0) << "no field \"" << f.help << "\" in " << f.window;
  ImGuiIO& io = h.imgui.io();
  io.KeyCtrl = f.slider;
  h.click(field);
  io.KeyCtrl = true;
  h.imgui.key(ImGuiKey_A, true);
  h.frame();
  h.imgui.key(ImGuiKey_A, false);
  io.KeyCtrl = false;
  h.frame();
  for (const char* c = f.typed; *c != '\0'; ++c) io.AddInputCharacter(static_cast<unsigned char>(*c));
  h.frame();
  ASSERT_TRUE(editing()) << "the field is not in edit";
}

// One spot on each splitter of a layout where a user grabs it: each column
// border beside the title bars at its top and half way down, each border
// inside a column a pixel into the title bar below it, and each point where
// such a border meets a column border, on the title bar below.
std::vector<ImVec2> splitterGrabs(const DockLayout& layout) {
  const float bar = ImGui::GetFrameHeight();
  std::vector<DockLayout::Splitter> columns, rows;
  for (const DockLayout::Splitter& s : layout.splitters()) (s.columnBorder >= 0 ? columns : rows).push_back(s);
  std::vector<ImVec2> grabs;
  for (const DockLayout::Splitter& c : columns) {
    grabs.push_back(ImVec2(c.from.x, c.from.y + std::floor(bar / 2)));
    grabs.push_back(ImVec2(c.from.x, std::floor((c.from.y + c.to.y) / 2)));
  }
  for (const DockLayout::Splitter& r : rows) {
    grabs.push_back(ImVec2(std::floor((r.from.x + r.to.x) / 2), r.from.y + 1));
    for (const DockLayout::Splitter& c : columns) {
      if (c.from.x == r.from.x) grabs.push_back(ImVec2(c.from.x + 1, r.from.y + 1));
      if (c.from.x == r.to.x) grabs.push_back(ImVec2(c.from.x - 1, r.from.y + 1));
    }
  }
  return grabs;
}

// A splitter dragged from `at`, up and to the left unless told otherwise:
// the layout shown in each frame while the button is held, and after the
// release.
std::vector<std::map<std::string, Shown>> dragSplitterFrom(CoreHarness& h, ImVec2 at, ImVec2 by = ImVec2(-24, -24)) {
  std::vector<std::map<std::string, Shown>> shown;
  dragMouse(h, at, by, 4, [&] { shown.push_back(shownLayout()); });
  shown.push_back(shownLayout());
  return shown;
}

// A press on a splitter while a text field (or a slider's typed value) is in
// edit ends the edit as a click elsewhere does, keeping what was typed as
// that click keeps it, and starts the splitter's drag in the same press: the
// border follows the pointer frame by frame as it does with no field in
// edit, and no window moves or floats. On every splitter of the layout in
// which the field is open, beside the title bars too, where Dear ImGui
// would otherwise have moved a window.
TEST(DockLayout, ASplitterTakesItsPressFromAFieldInEdit) {
  const ImVec2 size(1280, 720);
  for (const EditedField& f : kEditedFields) {
    SCOPED_TRACE(f.window);
    std::vector<ImVec2> grabs;
    {
      Program p(size);
      p.h.expand(f.window);
      DockLayout layout(ImVec2(0, 0), size);
      if (layout.collapsed(f.window)) layout.setCollapsed(f.window, false);
      for (const char* title : kWindowTitles) {
        const auto place = layout.placement(title);
        ASSERT_TRUE(place) << title;
        ASSERT_EQ(shownLayout().at(title), (Shown{ImRect(place->pos, place->pos + place->size), place->collapsed})) << title;
      }
      grabs = splitterGrabs(layout);
    }
    ASSERT_GE(grabs.size(), 4u);
    for (ImVec2 at : grabs) {
      SCOPED_TRACE(spotText(at));
      // With no field in edit: typed, then a click on an empty spot of the
      // field's window (its left padding) ends the edit.
      std::string kept;
      std::map<std::string, Shown> before;
      std::vector<std::map<std::string, Shown>> dragged;
      {
        Program p(size);
        CoreHarness& h = p.h;
        startEdit(h, f);
        if (::testing::Test::HasFatalFailure()) return;
        const ImRect window = CoreHarness::windowRect(f.window);
        const ImVec2 elsewhere(window.Min.x + 6, window.GetCenter().y);
        h.imgui.mouseMove(elsewhere);
        h.frame();
        ASSERT_EQ(GImGui->HoveredId, 0u) << "the click elsewhere lands on an item";
        ASSERT_EQ(ImGui::GetMouseCursor(), ImGuiMouseCursor_Arrow) << "the click elsewhere lands on a splitter";
        h.click(elsewhere);
        ASSERT_FALSE(editing()) << "a click elsewhere did not end the edit";
        kept = f.value(h);
        before = shownLayout();
        h.imgui.mouseMove(at);
        h.frame();
        ASSERT_NE(ImGui::GetMouseCursor(), ImGuiMouseCursor_Arrow) << "no splitter here";
        dragged = dragSplitterFrom(h, at);
        ASSERT_NE(dragged.back(), before) << "the drag moved no border";
      }
      EXPECT_EQ(kept, f.typed) << "a click elsewhere did not keep the typed text";
      // The same drag pressed while the field is in edit.
      Program p(size);
      CoreHarness& h = p.h;
      startEdit(h, f);
      if (::testing::Test::HasFatalFailure()) return;
      ASSERT_EQ(shownLayout(), before);
      const auto shown = dragSplitterFrom(h, at);
      EXPECT_FALSE(editing()) << "the press on the splitter did not end the edit";
      EXPECT_EQ(f.value(h), kept);
      ASSERT_EQ(shown.size(), dragged.size());
      for (std::size_t i = 0; i < shown.size(); ++i) {
        EXPECT_EQ(shown[i], dragged[i]) << "frame " << i << " of the drag";
        if (shown[i] != dragged[i]) break;
      }
      expectSoundLayout(h);
      // The edit has ended: what is typed now goes nowhere.
      h.imgui.io().AddInputCharacter('q');
      h.frame();
      EXPECT_EQ(f.value(h), kept);
      if (::testing::Test::HasFailure()) return;
    }
  }
}

// A window dragged away by its title bar floats where it is put, in front of
// the docked windows also after a click on the canvas, and its column closes
// over its place. A double click on its title bar docks it again; so does a
// drop near its place.
TEST(DockLayout, AFloatingWindowStaysInFrontUntilDockedAgain) {
  Program p(ImVec2(1280, 720));
  CoreHarness& h = p.h;
  const auto before = shownLayout();
  const ImRect picker = before.at("Label picker").rect;
  const ImVec2 grip = titleGrip("Label picker");
  dragMouse(h, grip, ImVec2(400, -200), 10);
  auto now = shownLayout();
  EXPECT_EQ(now.at("Label picker").rect.Min.x, picker.Min.x + 400);
  EXPECT_EQ(now.at("Label picker").rect.Min.y, picker.Min.y - 200);
  EXPECT_EQ(now.at("Directory tree").rect.GetHeight(), before.at("Directory tree").rect.GetHeight() + picker.GetHeight());
  ASSERT_TRUE(now.at("Label picker").rect.Overlaps(now.at("Image window").rect));
  // Over the canvas, in front of it, also when the canvas is clicked.
  h.click(CoreHarness::windowRect("Image window").Max - ImVec2(60, 80));
  h.frames(2);
  EXPECT_EQ(GImGui->NavWindow, ImGui::FindWindowByName("Image window"));
  expectSoundLayout(h, {"Label picker"});

  h.doubleClick(titleGrip("Label picker"));
  h.frames(2);
  EXPECT_EQ(shownLayout(), before);
  expectSoundLayout(h);

  // Back to within a few pixels of its place: docked again, as before.
  dragMouse(h, grip, ImVec2(200, -200), 10);
  EXPECT_NE(shownLayout(), before);
  dragMouse(h, grip + ImVec2(200, -200), ImVec2(-197, 200), 10);
  EXPECT_EQ(shownLayout(), before);
}

// --- A press on a splitter while a popup is open ---

// Popups of other kinds than the mode combo of "Auto select", drawn after
// the program's windows: a menu opened where the pointer is, as a context
// menu opens, its entries wide enough to reach over a border; and a modal
// dialog in the middle of the main window.
struct OtherPopups {
  bool openMenu = false, openModal = false, closeModal = false;
  std::string chosen;
  void draw() {
    if (std::exchange(openMenu, false)) ImGui::OpenPopup("menu");
    if (std::exchange(openModal, false)) ImGui::OpenPopup("dialog");
    if (ImGui::BeginPopup("menu")) {
      for (const char* entry : {"the first entry of the menu", "the second entry of the menu"})
        if (ImGui::Selectable(entry)) chosen = entry;
      ImGui::EndPopup();
    }
    if (ImGui::BeginPopupModal("dialog", nullptr, ImGuiWindowFlags_AlwaysAutoResize)) {
      ImGui::TextUnformatted("a dialog over the whole program");
      if (std::exchange(closeModal, false)) ImGui::CloseCurrentPopup();
      ImGui::EndPopup();
    }
  }
};

// The program at 1280 x 720 with "Auto select" open, as a user opens it to
// choose a mode, the other popups drawn after its windows.
struct ProgramWithPopups {
  ProgramWithPopups() : p(ImVec2(1280, 720)) {
    CoreHarness& h = p.h;
    h.drawWindows = [this] {
      p.h.core.drawWindows();
      others.draw();
    };
    h.expand("Auto select");
    // The mode combo, found as an eye scans the window.
    ImGuiWindow* w = ImGui::FindWindowByName("Auto select");
    const int pushed = 3;
    const ImGuiID id = ImHashStr("", 0, ImHashData(&pushed, sizeof pushed, w->ID));
    for (float y = w->Pos.y + 2; y < w->Pos.y + w->Size.y && combo.x < 0; y += 4) {
      for (float x = w->Pos.x + 6; x < w->Pos.x + w->Size.x && combo.x < 0; x += 12) {
        h.imgui.mouseMove(ImVec2(x, y));
        h.frame();
        if (GImGui->HoveredId == id) combo = ImVec2(x, y);
      }
    }
  }
  Program p;
  OtherPopups others;
  ImVec2 combo{-1, -1};
};

// A kind of popup, opened: the window that has the focus under it.
struct PopupKind {
  const char* name;
  bool modal;  // a press outside it does nothing: it stays open
  std::function<ImGuiWindow*(ProgramWithPopups&)> open;
};

const PopupKind kPopupKinds[] = {
    {"the mode combo of \"Auto select\"", false,
     [](ProgramWithPopups& r) {
       r.p.h.click(r.combo);
       return ImGui::FindWindowByName("Auto select");
     }},
    {"a menu", false,
     [](ProgramWithPopups& r) {
       r.p.h.imgui.mouseMove(CoreHarness::windowRect("Image window").GetCenter());
       r.p.h.frame();
       ImGuiWindow* focused = GImGui->NavWindow;
       r.others.openMenu = true;
       r.p.h.frames(2);
       return focused;
     }},
    {"a modal dialog", true,
     [](ProgramWithPopups& r) {
       r.others.openModal = true;
       r.p.h.frames(2);
       return GImGui->NavWindow;
     }},
};

// The windows out of their columns: docked windows have no edges of their own.
std::set<std::string> floatingTitles() {
  std::set<std::string> floating;
  for (const char* title : kWindowTitles) {
    const ImGuiWindow* w = ImGui::FindWindowByName(title);
    if (w != nullptr && (w->Flags & ImGuiWindowFlags_NoResize) == 0) floating.insert(title);
  }
  return floating;
}

// While a popup is open, a press where a splitter takes presses closes the
// popup and does nothing else: no splitter shows, and a press and release
// or a press dragged away moves, floats, collapses or focuses no window,
// whatever lies under the pointer, nor drags the border; the next press
// there drags the border as a press with no popup open does. Outside a
// modal dialog a press does nothing at all: the dialog stays open. On every
// splitter along its length, beside every title bar (the first pixel of a
// collapsed window's too) and around the point where two borders meet.
TEST(DockLayout, APressOnASplitterWhileAPopupIsOpenOnlyClosesIt) {
  ProgramWithPopups r;
  CoreHarness& h = r.p.h;
  ASSERT_GE(r.combo.x, 0) << "no mode combo in \"Auto select\"";
  DockLayout layout(ImVec2(0, 0), ImVec2(1280, 720));
  layout.setCollapsed("Auto select", false);
  for (const char* title : kWindowTitles) {
    const auto place = layout.placement(title);
    ASSERT_TRUE(place) << title;
    ASSERT_EQ(shownLayout().at(title), (Shown{ImRect(place->pos, place->pos + place->size), place->collapsed})) << title;
  }
  const SplitterSpots spots = splitterSpots(layout);
  std::vector<ImVec2> places = spots.onBorders;
  places.insert(places.end(), spots.atMeetings.begin(), spots.atMeetings.end());
  const auto before = shownLayout();
  for (ImVec2 at : places) {
    SCOPED_TRACE(spotText(at));
    // With no popup open: the drag from here, frame by frame, and back. A
    // column border to the right, a border inside a column up (both where
    // they meet): no window's need stops them there, so the way back
    // leaves the layout as it was.
    h.imgui.mouseMove(at);
    h.frame();
    const ImGuiMouseCursor cursor = ImGui::GetMouseCursor();
    ASSERT_NE(cursor, ImGuiMouseCursor_Arrow) << "no splitter here";
    const ImVec2 by(cursor == ImGuiMouseCursor_ResizeNS ? 0.0f : 24.0f, cursor == ImGuiMouseCursor_ResizeEW ? 0.0f : -24.0f);
    const auto dragAndBack = [&] {
      auto shown = dragSplitterFrom(h, at, by);
      dragMouse(h, at + by, ImVec2(-by.x, -by.y), 4);
      EXPECT_EQ(shownLayout(), before) << "dragged back, the layout is not as it was";
      return shown;
    };
    const auto dragged = dragAndBack();
    ASSERT_NE(dragged.back(), before) << "the drag moved no border";
    if (::testing::Test::HasFailure()) return;
    for (const PopupKind& kind : kPopupKinds) {
      SCOPED_TRACE(kind.name);
      for (bool drag : {false, true}) {
        SCOPED_TRACE(drag ? "pressed and dragged" : "pressed and let go");
        ImGuiWindow* focused = kind.open(r);
        ASSERT_EQ(GImGui->OpenPopupStack.Size, 1) << "not open";
        ImGuiWindow* popup = GImGui->OpenPopupStack[0].Window;
        ASSERT_NE(popup, nullptr);
        h.imgui.mouseMove(at);
        h.frame();
        ASSERT_NE(GImGui->HoveredWindow != nullptr ? GImGui->HoveredWindow->RootWindow : nullptr, popup)
            << "the popup lies over the splitter";
        EXPECT_EQ(ImGui::GetMouseCursor(), ImGuiMouseCursor_Arrow) << "a splitter shows while a popup is open";
        const auto unchanged = [&] {
          EXPECT_EQ(shownLayout(), before);
          EXPECT_EQ(floatingTitles(), std::set<std::string>{});
        };
        if (drag) {
          dragMouse(h, at, by, 4, unchanged);
        } else {
          h.imgui.mouseButton(0, true);
          h.frame();
          unchanged();
          h.imgui.mouseButton(0, false);
          h.frames(3);
        }
        unchanged();
        EXPECT_EQ(GImGui->OpenPopupStack.Size, kind.modal ? 1 : 0) << (kind.modal ? "closed" : "still open");
        EXPECT_EQ(GImGui->NavWindow, focused) << "the focus went to " << (GImGui->NavWindow ? GImGui->NavWindow->Name : "none");
        if (kind.modal) {
          r.others.closeModal = true;
          h.frames(2);
          ASSERT_EQ(GImGui->OpenPopupStack.Size, 0);
        }
        // The next press is the splitter's, as before.
        const auto shown = dragAndBack();
        ASSERT_EQ(shown.size(), dragged.size());
        for (std::size_t i = 0; i < shown.size(); ++i) {
          EXPECT_EQ(shown[i], dragged[i]) << "frame " << i << " of the next drag";
          if (shown[i] != dragged[i]) break;
        }
        if (::testing::Test::HasFailure()) return;
      }
    }
  }
}

// A press inside a popup stays the popup's where a splitter lies below it:
// an entry of a menu over a border is chosen there, the menu closes and no
// border moves. (The mode combo's list never reaches a border: it opens
// right below or above its field, inside the window's padding.)
TEST(DockLayout, AnEntryOfAPopupOverASplitterIsChosen) {
  ProgramWithPopups r;
  CoreHarness& h = r.p.h;
  const auto before = shownLayout();
  DockLayout layout(ImVec2(0, 0), ImVec2(1280, 720));
  layout.setCollapsed("Auto select", false);
  for (const DockLayout::Splitter& s : layout.splitters()) {
    const ImVec2 on(std::floor((s.from.x + s.to.x) / 2), std::floor((s.from.y + s.to.y) / 2));
    SCOPED_TRACE(spotText(on));
    h.imgui.mouseMove(on);
    h.frame();
    ASSERT_NE(ImGui::GetMouseCursor(), ImGuiMouseCursor_Arrow) << "no splitter here";
    // Opened a little above and left of it: its first entry lies over it.
    h.imgui.mouseMove(on - ImVec2(20, 12));
    r.others.openMenu = true;
    r.others.chosen.clear();
    h.frames(2);
    ASSERT_EQ(GImGui->OpenPopupStack.Size, 1) << "not open";
    h.imgui.mouseMove(on);
    h.frame();
    ASSERT_EQ(GImGui->HoveredWindow, GImGui->OpenPopupStack[0].Window) << "the menu does not lie over the splitter";
    ASSERT_NE(GImGui->HoveredId, 0u) << "no entry of the menu over the splitter";
    h.click(on);
    h.frames(2);
    EXPECT_EQ(r.others.chosen, "the first entry of the menu");
    EXPECT_EQ(GImGui->OpenPopupStack.Size, 0) << "still open";
    EXPECT_EQ(shownLayout(), before);
  }
}

// --- Sequences of what a user does, the layout sound after every step ---

struct Step {
  enum Kind {
    kToggle, kBottomEdge, kLeftEdge, kFloat, kDockBack, kResize, kClickCanvas, kBodyDrag, kBorderDrag, kTitleDrag,
    kDropHome, kEdgeTo
  };
  // Where on a window a drag of kEdgeTo starts: an edge's middle (a pixel
  // inside the window), its lower right corner, or a point inside the grip
  // Dear ImGui draws there on a window of its own.
  enum Edge { kTop, kBottom, kLeft, kRight, kCorner, kGrip };
  Kind kind;
  const char* title = "";
  ImVec2 v{};
  ImVec2 at{};
  Edge edge = kTop;
};

Step toggle(const char* title) { return {Step::kToggle, title}; }
Step bottomEdge(const char* title, float by) { return {Step::kBottomEdge, title, ImVec2(0, by)}; }
Step leftEdge(const char* title, float by) { return {Step::kLeftEdge, title, ImVec2(by, 0)}; }
Step floatBy(const char* title, ImVec2 by) { return {Step::kFloat, title, by}; }
Step dockBack(const char* title) { return {Step::kDockBack, title}; }
Step resize(float w, float h) { return {Step::kResize, "", ImVec2(w, h)}; }
Step clickCanvas() { return {Step::kClickCanvas}; }
// A drag from an empty spot of a window, at this distance from its top-left
// corner (a negative one from its right or bottom edge): nothing moves.
Step bodyDrag(const char* title, ImVec2 at, ImVec2 by) { return {Step::kBodyDrag, title, by, at}; }
// A drag of a column border (0: left of the middle column, 1: right of it)
// from this height: the border moves with the pointer, nothing floats.
Step borderDrag(int border, float y, float by) { return {Step::kBorderDrag, "", ImVec2(by, 0), ImVec2(static_cast<float>(border), y)}; }
// A drag of a title bar that floats nothing: the central place's, or one
// that stays inside the window's place.
Step titleDrag(const char* title, ImVec2 by) { return {Step::kTitleDrag, title, by}; }
// A floating window dragged by its title bar to the home place shown while
// it is dragged, and let go there: docked in that place.
Step dropHome(const char* title) { return {Step::kDropHome, title}; }
// An edge or corner of a window pressed and dragged to `to` in the main
// window (a negative coordinate: the press's own), the layout sound on every
// frame while the button is held.
Step edgeTo(const char* title, Step::Edge edge, ImVec2 to) { return {Step::kEdgeTo, title, to, {}, edge}; }

std::string describe(const Step& s) {
  const char* names[] = {"toggle",      "bottom edge", "left edge",   "float",      "dock back", "resize",
                         "click canvas", "body drag",   "border drag", "title drag", "drop home", "edge to"};
  const char* edges[] = {"top", "bottom", "left", "right", "corner", "grip"};
  std::ostringstream out;
  out << names[s.kind] << " " << s.title << (s.kind == Step::kEdgeTo ? std::string(" ") + edges[s.edge] : "") << " (" << s.v.x
      << ", " << s.v.y << ")";
  return out.str();
}

// Where a border between two columns is (0: left of the middle column, 1:
// right of it).
float columnBorder(int border) {
  const ImRect image = CoreHarness::windowRect("Image window");
  return border == 0 ? image.Min.x : image.Max.x;
}

// Drags a floating window by its title bar until the home place shows, then
// onto it, and lets go there; checks the place shown in front of the docked
// windows and behind the dragged one, and that it docks there.
void dropOnHomePlace(CoreHarness& h, const char* title) {
  const ImVec2 grip = titleGrip(title);
  h.imgui.mouseMove(grip);
  h.frame();
  h.imgui.mouseButton(0, true);
  h.frame();
  for (int i = 1; i <= 3; ++i) {
    h.imgui.mouseMove(grip + ImVec2(8.0f * static_cast<float>(i), 0));
    h.frame();
  }
  const ImGuiWindow* hint = ImGui::FindWindowByName("##home place");
  ASSERT_TRUE(hint != nullptr && hint->Active) << "no home place shown";
  const ImRect place(hint->Pos, hint->Pos + hint->Size);
  const ImGuiWindow* dragged = ImGui::FindWindowByName(title);
  EXPECT_LT(displayOrder(hint), displayOrder(dragged));
  for (const char* t : kWindowTitles) {
    const ImGuiWindow* w = ImGui::FindWindowByName(t);
    if (w != dragged && (w->Flags & ImGuiWindowFlags_NoBringToFrontOnFocus)) {
      EXPECT_GT(displayOrder(hint), displayOrder(w)) << t;
    }
  }
  const ImVec2 from = h.imgui.io().MousePos, to = place.GetCenter();
  for (int i = 1; i <= 6; ++i) {
    h.imgui.mouseMove(from + (to - from) * (static_cast<float>(i) / 6));
    h.frame();
  }
  h.imgui.mouseButton(0, false);
  h.frames(3);
  EXPECT_FALSE(hint->Active);
  const ImRect docked = CoreHarness::windowRect(title);
  EXPECT_EQ(docked.Min.x, place.Min.x);
  EXPECT_EQ(docked.Min.y, place.Min.y);
  EXPECT_EQ(docked.GetWidth(), place.GetWidth());
  EXPECT_TRUE(ImGui::FindWindowByName(title)->Flags & ImGuiWindowFlags_NoBringToFrontOnFocus) << "not docked";
}

void run(CoreHarness& h, const Step& s, Floating& floating) {
  const ImRect r = CoreHarness::windowRect(s.title);
  const auto before = shownLayout();
  if (s.kind == Step::kFloat) floating.insert(s.title);
  if (s.kind == Step::kDockBack || s.kind == Step::kDropHome) floating.erase(s.title);
  // A drag that floats or docks nothing leaves a sound layout on every frame.
  const auto sound = [&] {
    SCOPED_TRACE("while the button is held");
    expectSoundLayout(h, floating);
  };
  switch (s.kind) {
    case Step::kToggle:
      clickTitleArrow(h, s.title);
      break;
    case Step::kBottomEdge:
      dragMouse(h, ImVec2(r.GetCenter().x, r.Max.y - 1), s.v, 4, sound);
      break;
    case Step::kLeftEdge:
      dragMouse(h, ImVec2(r.Min.x, r.GetCenter().y), s.v, 4, sound);
      break;
    case Step::kEdgeTo: {
      const ImVec2 press[] = {ImVec2(r.GetCenter().x, r.Min.y + 1), ImVec2(r.GetCenter().x, r.Max.y - 1),
                              ImVec2(r.Min.x, r.GetCenter().y),     ImVec2(r.Max.x - 1, r.GetCenter().y),
                              ImVec2(r.Max.x - 3, r.Max.y - 3),     ImVec2(r.Max.x - 12, r.Max.y - 12)};
      const ImVec2 from = press[s.edge];
      const ImVec2 to(s.v.x < 0 ? from.x : s.v.x, s.v.y < 0 ? from.y : s.v.y);
      dragMouse(h, from, to - from, 8, sound);
      break;
    }
    case Step::kFloat:
      dragMouse(h, titleGrip(s.title), s.v, 10);
      break;
    case Step::kDockBack:
      h.doubleClick(titleGrip(s.title));
      h.frames(2);
      break;
    case Step::kResize:
      h.imgui.io().DisplaySize = s.v;
      h.frames(3);
      break;
    case Step::kClickCanvas:
      h.click(ImVec2(h.gui.canvas.origin.x + h.gui.canvas.size.x / 2, h.gui.canvas.origin.y + h.gui.canvas.size.y / 2));
      h.frames(2);
      break;
    case Step::kBodyDrag: {
      const ImVec2 spot(s.at.x < 0 ? r.Max.x + s.at.x : r.Min.x + s.at.x, s.at.y < 0 ? r.Max.y + s.at.y : r.Min.y + s.at.y);
      h.imgui.mouseMove(spot);
      h.frame();
      ASSERT_EQ(GImGui->HoveredId, 0u) << "not an empty spot";
      ASSERT_EQ(GImGui->HoveredWindow->RootWindow, ImGui::FindWindowByName(s.title));
      dragMouse(h, spot, s.v, 8, sound);
      EXPECT_EQ(shownLayout(), before) << "a drag on an empty spot changed the layout";
      break;
    }
    case Step::kTitleDrag:
      // Apart from the press before it by more than a double click's time.
      h.frames(static_cast<int>(ImGui::GetIO().MouseDoubleClickTime * 60) + 1);
      dragMouse(h, titleGrip(s.title), s.v, 8, sound);
      EXPECT_EQ(shownLayout(), before) << "the drag of a title bar changed the layout";
      break;
    case Step::kBorderDrag: {
      const int border = static_cast<int>(s.at.x);
      const float x = columnBorder(border);
      dragMouse(h, ImVec2(x, s.at.y), s.v, 4, sound);
      EXPECT_EQ(columnBorder(border), x + s.v.x) << "the border did not follow the pointer";
      // Every docked window in its column, as open or collapsed as before.
      const float edges[] = {0, columnBorder(0), columnBorder(1), ImGui::GetIO().DisplaySize.x};
      for (std::size_t c = 0; c < kColumns.size(); ++c)
        for (const std::string& title : kColumns[c]) {
          if (floating.count(title) != 0) continue;
          const Shown now = shownLayout().at(title);
          EXPECT_EQ(now.collapsed, before.at(title).collapsed) << title;
          EXPECT_TRUE(now.rect.Min.x >= edges[c] && now.rect.Max.x <= edges[c + 1]) << title << " left its column: " << now;
        }
      break;
    }
    case Step::kDropHome:
      dropOnHomePlace(h, s.title);
      break;
  }
}

struct Sequence {
  const char* name;
  ImVec2 size;
  std::vector<Step> steps;
  bool endsAsDefault;  // the layout is the default of the size it ends at
  std::string ini{};   // "imgui.ini" as the program finds it (none when empty)
};

// An "imgui.ini" that floats every window in a place larger than the main
// window, and the canvas collapsed.
std::string everyWindowFloatingTooLarge() {
  std::string text;
  for (const char* t : kWindowTitles) {
    text += std::string("[Window][") + t + "]\nPos=0,0\nSize=1400,900\nCollapsed=0\n\n";
    text += std::string("[DockLayout][") + t + "]\nCollapsed=" + (onMainRoad(t) && std::string_view(t) != "Image window" ? "0" : "1") +
            "\nFloating=1\n\n";
  }
  return text;
}

// The four-click pairs that once drifted, a resize after a change, every
// member of each group opened in turn, borders dragged to their ends before
// resizes, windows floated and docked again; drags on empty spots and title
// bars that float nothing, column borders dragged low down beside collapsed
// title bars, windows dropped on their home place, "Navigation" opened and
// closed with its buttons whole; the edges and corners of docked windows
// dragged as a user tries them, sound while the button is held; a collapsed
// window floated; the canvas's lower edge dragged up, then a larger main
// window; columns of collapsed windows only.
TEST(DockLayout, EverySequenceLeavesASoundLayout) {
  const ImVec2 common(1280, 720), smallest(1000, 700), large(1920, 1080);
  using E = Step::Edge;
  const Sequence sequences[] = {
      {"edges and corners of docked windows dragged", common,
       {edgeTo("Image window", E::kBottom, ImVec2(-1, 100)), edgeTo("Directory tree", E::kBottom, ImVec2(-1, 740)),
        edgeTo("Directory tree", E::kCorner, ImVec2(900, 650)), edgeTo("Directory tree", E::kGrip, ImVec2(900, 650)),
        edgeTo("Directory tree", E::kTop, ImVec2(-1, 300)), edgeTo("Image window", E::kTop, ImVec2(-1, 300)),
        edgeTo("Label picker", E::kBottom, ImVec2(-1, 100)), edgeTo("Label picker", E::kRight, ImVec2(700, -1)),
        edgeTo("Post processing & output", E::kLeft, ImVec2(300, -1)),
        edgeTo("Manage output data", E::kBottom, ImVec2(-1, 600)), edgeTo("Selector Tool", E::kRight, ImVec2(1200, -1)),
        edgeTo("Selector Tool", E::kCorner, ImVec2(1000, 500)), edgeTo("Navigation", E::kBottom, ImVec2(-1, 200)),
        edgeTo("Post processing & output", E::kBottom, ImVec2(-1, 300)), resize(1000, 700),
        edgeTo("Directory tree", E::kCorner, ImVec2(100, 100)), edgeTo("Image window", E::kCorner, ImVec2(1100, 700)),
        resize(1920, 1080)},
       false},
      {"edges dragged beside opened windows", common,
       {toggle("Settings"), toggle("Manage labels"), toggle("Description"),
        edgeTo("Directory tree", E::kBottom, ImVec2(-1, 200)), edgeTo("Settings", E::kBottom, ImVec2(-1, 600)),
        edgeTo("Manage labels", E::kBottom, ImVec2(-1, 700)), edgeTo("Navigation", E::kBottom, ImVec2(-1, 100)),
        edgeTo("Image window", E::kBottom, ImVec2(-1, 700)), resize(1920, 1080), toggle("Settings"),
        edgeTo("Directory tree", E::kBottom, ImVec2(-1, 1000))},
       false},
      {"the canvas's lower edge dragged up, then a larger main window", common,
       {edgeTo("Image window", E::kBottom, ImVec2(-1, 100)), bottomEdge("Image window", -400), resize(1920, 1080)},
       true},
      {"weights that left the canvas none, at a larger main window", common,
       {resize(1920, 1080), toggle("Description"), toggle("Description")},
       false,
       "[DockLayout][Image window]\nWeight=0\n\n[DockLayout][Navigation]\nWeight=1\n\n"
       "[DockLayout][Description]\nWeight=0\n\n"},
      {"a collapsed window floated, opened and collapsed again", common,
       {floatBy("Settings", ImVec2(600, -300)), clickCanvas(), toggle("Settings"), clickCanvas(), resize(1000, 700),
        toggle("Settings"), clickCanvas(), dockBack("Settings")},
       true},
      {"columns of collapsed windows only", common,
       {toggle("Directory tree"), toggle("Label picker"), edgeTo("Image window", E::kLeft, ImVec2(600, -1)),
        resize(1920, 1080), toggle("Selector Tool"), toggle("Manage output data"), toggle("Post processing & output"),
        edgeTo("Image window", E::kRight, ImVec2(1000, -1)), resize(1000, 700), toggle("Label picker"),
        toggle("Directory tree"), toggle("Selector Tool"), toggle("Manage output data"),
        toggle("Post processing & output"), resize(1920, 1080)},
       false},
      {"picker and tree, four clicks", common,
       {toggle("Label picker"), toggle("Directory tree"), toggle("Label picker"), toggle("Directory tree")}, true},
      {"project and export, four clicks", common,
       {toggle("Manage output data"), toggle("Post processing & output"), toggle("Manage output data"),
        toggle("Post processing & output")},
       true},
      {"auto select and selections, four clicks", common,
       {toggle("Auto select"), toggle("Manage selections"), toggle("Auto select"), toggle("Manage selections")}, false},
      {"picker and tree, four clicks, small", smallest,
       {toggle("Label picker"), toggle("Directory tree"), toggle("Label picker"), toggle("Directory tree")}, true},
      {"a collapse and an expand, then other sizes", common,
       {toggle("Label picker"), toggle("Label picker"), resize(1000, 700), resize(1920, 1080), resize(1000, 700),
        resize(1280, 720)},
       true},
      {"description, then other sizes", common,
       {toggle("Description"), resize(1000, 700), resize(1920, 1080), toggle("Description"), resize(1000, 700)}, false},
      {"every member of each group, small", smallest,
       {toggle("Settings"), toggle("Welcome window"), toggle("Label picker"), toggle("Manage labels"),
        toggle("Manage selections"), toggle("Manage ratios/distances"), toggle("Manage points"),
        toggle("Manage vectors"), toggle("Manage polygons"), toggle("Auto select"),
        toggle("Post processing & output"), resize(1920, 1080), toggle("Auto select")},
       false},
      {"the main road collapsed and expanded", smallest,
       {toggle("Selector Tool"), toggle("Navigation"), toggle("Image window"), toggle("Selector Tool"),
        toggle("Image window"), toggle("Navigation")},
       true},
      {"borders to their ends, then other sizes", common,
       {bottomEdge("Directory tree", -300), bottomEdge("Directory tree", 300), leftEdge("Image window", -500),
        leftEdge("Image window", 600), leftEdge("Post processing & output", -600), toggle("Manage labels"),
        bottomEdge("Selector Tool", 200), resize(1000, 700), resize(1920, 1080), toggle("Description"),
        resize(1000, 700)},
       false},
      {"floated, the canvas clicked, docked again", common,
       {floatBy("Label picker", ImVec2(400, -300)), clickCanvas(), resize(1000, 700), dockBack("Label picker"),
        floatBy("Post processing & output", ImVec2(-500, 0)), toggle("Manage selections"), clickCanvas(),
        dockBack("Post processing & output"), floatBy("Selector Tool", ImVec2(-300, 300)), clickCanvas(),
        resize(1280, 720), dockBack("Selector Tool")},
       false},
      {"floated out of the main window's reach", common,
       {floatBy("Manage output data", ImVec2(400, 600)), resize(1000, 700), floatBy("Directory tree", ImVec2(300, 100)),
        clickCanvas(), dockBack("Directory tree"), dockBack("Manage output data"), resize(1280, 720)},
       true},
      {"drags on empty spots move nothing", common,
       {bodyDrag("Directory tree", ImVec2(-40, 68), ImVec2(40, 0)), bodyDrag("Label picker", ImVec2(-40, -15), ImVec2(40, -40)),
        bodyDrag("Navigation", ImVec2(-5, 40), ImVec2(-40, 0)), bodyDrag("Image window", ImVec2(-40, -12), ImVec2(-200, -100)),
        resize(1000, 700), bodyDrag("Directory tree", ImVec2(-20, 100), ImVec2(-100, 50))},
       true},
      {"column borders dragged low down", common,
       {borderDrag(1, 700, -60), borderDrag(1, 600, 30), borderDrag(0, 710, 40), borderDrag(0, 350, -50),
        toggle("Manage points"), borderDrag(1, 715, 20), resize(1000, 700), borderDrag(1, 690, -20), borderDrag(0, 695, 15)},
       false},
      {"title bars dragged a little, and the canvas's", common,
       {titleDrag("Image window", ImVec2(20, 29)), titleDrag("Image window", ImVec2(300, 200)),
        titleDrag("Label picker", ImVec2(6, 8)), titleDrag("Manage points", ImVec2(30, 5)), resize(1000, 700),
        titleDrag("Image window", ImVec2(-200, 300))},
       true},
      {"floated and dropped on the home place shown", common,
       {floatBy("Label picker", ImVec2(400, -200)), dropHome("Label picker"), floatBy("Manage points", ImVec2(-400, -300)),
        dropHome("Manage points"), floatBy("Post processing & output", ImVec2(-500, 0)), toggle("Manage selections"),
        resize(1000, 700), dropHome("Post processing & output"), floatBy("Selector Tool", ImVec2(-300, 300)),
        resize(1280, 720), dropHome("Selector Tool")},
       false},
      {"hostile floating flags, then drags", common,
       {titleDrag("Image window", ImVec2(40, 60)), bodyDrag("Label picker", ImVec2(-40, -15), ImVec2(40, -40)),
        floatBy("Label picker", ImVec2(400, -200)), dropHome("Label picker"), borderDrag(1, 700, -40), resize(1000, 700)},
       false, everyWindowFloatingTooLarge()},
      {"navigation opened and closed, its buttons whole", common,
       {toggle("Navigation"), toggle("Navigation"), toggle("Image window"), toggle("Image window"), toggle("Description"),
        toggle("Navigation"), toggle("Navigation"), toggle("Description"), resize(1000, 700), toggle("Navigation"),
        toggle("Navigation"), resize(1280, 720), toggle("Navigation"), toggle("Navigation")},
       true},
  };
  for (const Sequence& s : sequences) {
    SCOPED_TRACE(s.name);
    TempDir tmp;
    const std::string ini = s.ini.empty() ? "" : (tmp.path() / "imgui.ini").string();
    if (!ini.empty()) std::ofstream(ini) << s.ini;
    Program p(s.size, ini);
    Floating floating{};
    for (std::size_t i = 0; i < s.steps.size(); ++i) {
      SCOPED_TRACE(std::to_string(i) + ": " + describe(s.steps[i]));
      run(p.h, s.steps[i], floating);
      expectSoundLayout(p.h, floating);
    }
    if (s.endsAsDefault) {
      const ImVec2 end = ImGui::GetIO().DisplaySize;
      EXPECT_EQ(shownLayout(), defaultLayout(end));
    }
  }
}

// --- What "imgui.ini" keeps and gives back ---

std::string fileText(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// What the user changed is in "imgui.ini" when the program ends, and the
// next run starts with it; a window left floating starts floating, inside
// the main window and in front of the docked ones.
TEST(DockLayout, TheLayoutIsKeptAcrossRuns) {
  TempDir tmp;
  const std::string ini = (tmp.path() / "imgui.ini").string();
  std::map<std::string, Shown> first;
  {
    Program p(ImVec2(1280, 720), ini);
    clickTitleArrow(p.h, "Label picker");
    clickTitleArrow(p.h, "Manage selections");
    dragMouse(p.h, titleGrip("Settings"), ImVec2(500, -300), 10);
    p.h.frames(3);
    first = shownLayout();
  }
  EXPECT_NE(fileText(ini).find("[DockLayout][Label picker]"), std::string::npos);

  Program p(ImVec2(1280, 720), ini);
  EXPECT_EQ(shownLayout(), first);
  EXPECT_TRUE(first.at("Label picker").collapsed);
  EXPECT_FALSE(first.at("Manage selections").collapsed);
  expectSoundLayout(p.h, {"Settings"});
}

// Values in "imgui.ini" that parse but make no sound layout are not used:
// that size's default stands in for them. What is sound is used: one window
// of each group open (the first the file opens), a window restored floating
// where its place lies inside the main window and covers at most half of it
// (elsewhere it is docked), the canvas always docked and open.
TEST(DockLayout, HostileSettingsGiveWayToTheDefault) {
  const auto weight = [](const char* title, const char* value) {
    return std::string("[DockLayout][") + title + "]\nWeight=" + value + "\nCollapsed=" +
           (onMainRoad(title) ? "0" : "1") + "\nFloating=0\n\n";
  };
  const auto isDefault = [] { EXPECT_EQ(shownLayout(), defaultLayout(ImVec2(1280, 720))); };
  const auto open = [](const char* title) { return !ImGui::FindWindowByName(title)->Collapsed; };
  struct Case {
    const char* name;
    std::string text;
    std::function<void()> expect;
    Floating floating{};
  };
  const Case cases[] = {
      {"columns of 3 %, 94 %, 3 %", "[DockLayout][Columns]\nCustom=1\nWidths=0.03,0.94,0.03\n\n", isDefault},
      {"columns of -1, 2, 0", "[DockLayout][Columns]\nCustom=1\nWidths=-1,2,0\n\n", isDefault},
      {"columns of nan", "[DockLayout][Columns]\nCustom=1\nWidths=nan,0.5,0.5\n\n", isDefault},
      {"weights of 99 and 1e-30",
       weight("Image window", "99") + weight("Navigation", "1e-30") + weight("Directory tree", "99") +
           weight("Label picker", "1e-30"),
       [] { EXPECT_EQ(shownLayout().at("Image window"), defaultLayout(ImVec2(1280, 720)).at("Image window")); }},
      {"weights of nan, inf, -5",
       weight("Image window", "nan") + weight("Manage output data", "inf") + weight("Post processing & output", "-5"),
       isDefault},
      {"every window open",
       [] {
         std::string text;
         for (const char* t : kWindowTitles) text += std::string("[DockLayout][") + t + "]\nCollapsed=0\n\n";
         return text;
       }(),
       [&] {
         EXPECT_TRUE(open("Label picker"));
         EXPECT_TRUE(open("Post processing & output"));
         EXPECT_TRUE(open("Description"));
       }},
      {"floating far outside",
       "[Window][Label picker]\nPos=3000,2000\nSize=900,900\nCollapsed=0\n\n[DockLayout][Label picker]\nFloating=1\n\n",
       isDefault},
      {"floating, larger than half the main window",
       "[Window][Label picker]\nPos=10,10\nSize=1000,600\nCollapsed=0\n\n[DockLayout][Label picker]\nFloating=1\n\n",
       isDefault},
      {"floating without a place of its own", "[DockLayout][Manage output data]\nFloating=1\n\n", isDefault},
      {"the canvas collapsed and floating", "[DockLayout][Image window]\nCollapsed=1\nFloating=1\n\n", isDefault},
      {"every window floating, each larger than the main window, the canvas collapsed", everyWindowFloatingTooLarge(),
       isDefault},
      {"floating inside, a quarter of the main window",
       "[Window][Label picker]\nPos=500,200\nSize=480,240\nCollapsed=0\n\n[DockLayout][Label picker]\nFloating=1\n\n",
       [] {  // where it was, in front (as the check of every layout finds)
         EXPECT_EQ(shownLayout().at("Label picker"), (Shown{ImRect(500, 200, 980, 440), false}));
       },
       {"Label picker"}},
      {"floating, 1 x 1 pixel",
       "[Window][Label picker]\nPos=500,200\nSize=1,1\nCollapsed=0\n\n[DockLayout][Label picker]\nFloating=1\n\n",
       [] {  // where it was, grown to what it shows (as the check of every layout finds)
         const Shown shown = shownLayout().at("Label picker");
         EXPECT_EQ(shown.rect.Min.x, 500);
         EXPECT_EQ(shown.rect.Min.y, 200);
         EXPECT_GE(shown.rect.GetWidth(), kLeftColumnMin);
       },
       {"Label picker"}},
      {"floating collapsed, 1 x 1 pixel, then opened",
       "[Window][Settings]\nPos=600,300\nSize=1,1\nCollapsed=1\n\n[DockLayout][Settings]\nFloating=1\nCollapsed=1\n\n",
       [] { EXPECT_TRUE(ImGui::FindWindowByName("Settings")->Collapsed); },
       {"Settings"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir tmp;
    const std::string ini = (tmp.path() / "imgui.ini").string();
    std::ofstream(ini) << c.text;
    Program p(ImVec2(1280, 720), ini);
    CoreHarness& h = p.h;
    Floating floating = c.floating;
    expectSoundLayout(h, floating);
    c.expect();
    for (const Step& s : {toggle("Manage labels"), resize(1000, 700), toggle("Settings"), resize(1920, 1080)}) {
      SCOPED_TRACE(describe(s));
      run(h, s, floating);
      expectSoundLayout(h, floating);
    }
  }
}

}  // namespace
