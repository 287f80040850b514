#include "app/dock_space.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <optional>

#include <imgui_internal.h>

#include "app/dock_layout.h"
#include "app/ini_file.h"

namespace {

constexpr const char* kSettingsType = "DockLayout";
// A docked window dragged by its title bar floats once the pointer has left
// its place and come this far from the press.
constexpr float kUndockDistance = 12;
// How far beside a border inside the dock a press grabs it: as far as Dear
// ImGui reaches for a window's edge.
constexpr float kSplitterReach = 4;
// The window that shows a dragged window's home place.
constexpr const char* kHomeHint = "##home place";

// The borders a press holds or the pointer is over: a column border, one
// between two windows of a column, or both where they meet.
struct Grab {
  int column = -1;
  std::string_view below;  // the window below the row border
  ImVec2 offset;           // of the pointer from the borders at the press
  bool any() const { return column >= 0 || !below.empty(); }
};

struct Live {
  DockLayout layout{ImVec2(0, 0), ImVec2(1280, 720), LayoutMetrics{}};
  // What each window's last Begin was given, by its index in kWindowTitles
  // (empty: floating or not yet drawn).
  std::array<std::optional<WindowPlacement>, DockLayout::kWindows> placed;
  ImGuiWindow* lastFocused = nullptr;
  ImGuiWindow* lastHovered = nullptr;
  int dragged = -1;  // the floating window dragged by its title bar in the last frame
  Grab held;         // the borders being dragged
  bool closing = false;  // the held press closed a popup: it drags nothing
};

Live& live() {
  static Live state;
  return state;
}

bool near(ImVec2 a, ImVec2 b, float distance = 0.5f) {
  return std::fabs(a.x - b.x) < distance && std::fabs(a.y - b.y) < distance;
}

ImRect rectOf(const WindowPlacement& p) { return ImRect(p.pos, ImVec2(p.pos.x + p.size.x, p.pos.y + p.size.y)); }

ImGuiWindow* rootOf(ImGuiWindow* window) { return window != nullptr ? window->RootWindow : nullptr; }

// The settings entries: "Columns" and one per window title.
void* settingsOpen(ImGuiContext*, ImGuiSettingsHandler*, const char* name) {
  const std::string_view entry(name);
  if (entry == "Columns") return reinterpret_cast<void*>(static_cast<std::intptr_t>(DockLayout::kWindows + 1));
  const int index = windowIndex(entry);
  return index < 0 ? nullptr : reinterpret_cast<void*>(static_cast<std::intptr_t>(index + 1));
}

void settingsLine(ImGuiContext*, ImGuiSettingsHandler*, void* entry, const char* line) {
  const auto index = static_cast<int>(reinterpret_cast<std::intptr_t>(entry)) - 1;
  const std::string_view name = index == DockLayout::kWindows ? std::string_view("Columns") : kWindowTitles[index];
  live().layout.readSetting(name, line);
}

// Once the whole file is read: a window's own "[Window]" entry says where it
// would float.
void settingsApply(ImGuiContext*, ImGuiSettingsHandler*) {
  live().layout.settingsRead([](std::string_view title) -> std::optional<WindowPlacement> {
    const ImGuiWindowSettings* saved = ImGui::FindWindowSettings(ImHashStr(title.data(), title.size()));
    if (saved == nullptr) return std::nullopt;
    return WindowPlacement{ImVec2(saved->Pos.x, saved->Pos.y), ImVec2(saved->Size.x, saved->Size.y), saved->Collapsed};
  });
}

void settingsWrite(ImGuiContext*, ImGuiSettingsHandler*, ImGuiTextBuffer* out) { live().layout.writeSettings(out); }

// A new Dear ImGui context starts a new layout and reads the user's one from
// "imgui.ini" (read before this handler existed). In a dock a window moves
// only by its title bar.
void ensureContext() {
  if (ImGui::FindSettingsHandler(kSettingsType) != nullptr) return;
  const ImGuiViewport* viewport = ImGui::GetMainViewport();
  live() = Live{};
  live().layout = DockLayout(viewport->WorkPos, viewport->WorkSize);
  ImGuiSettingsHandler handler;
  handler.TypeName = kSettingsType;
  handler.TypeHash = ImHashStr(kSettingsType);
  handler.ReadOpenFn = settingsOpen;
  handler.ReadLineFn = settingsLine;
  handler.ApplyAllFn = settingsApply;
  handler.WriteAllFn = settingsWrite;
  ImGuiContext& g = *ImGui::GetCurrentContext();
  g.SettingsHandlers.push_back(handler);
  g.IO.ConfigWindowsMoveFromTitleBarOnly = true;
  if (iniFileName() != nullptr && g.SettingsLoaded) readIniFile(iniFileName());
}

// A window taken out of its column comes in front of the docked ones (which
// never come forward themselves), as large as its content needs (torn out
// collapsed, its place was a title bar); docked again, it goes behind the
// floating ones.
void undock(int index, ImGuiWindow* window) {
  live().layout.undock(kWindowTitles[index]);
  window->SizeFull = live().layout.floatingSize(kWindowTitles[index], window->SizeFull);
  live().placed[index].reset();
  ImGui::BringWindowToDisplayFront(window);
  ImGui::MarkIniSettingsDirty();
}

void dock(int index, ImGuiWindow* window) {
  live().layout.dock(kWindowTitles[index], window->Collapsed);
  ImGui::BringWindowToDisplayBack(window);
  ImGui::MarkIniSettingsDirty();
}

// What the user did to a docked window since it was placed: collapsed or
// expanded it, or dragged it by its title bar. Nothing else moves or sizes a
// docked window: it goes back to its place.
void observe(int index, ImGuiWindow* window) {
  std::optional<WindowPlacement>& placed = live().placed[index];
  if (window == nullptr || !placed) return;
  DockLayout& layout = live().layout;
  const char* title = kWindowTitles[index];
  const bool collapsed = window->Collapsed != window->WantCollapseToggle;
  if (collapsed != placed->collapsed) {
    layout.setCollapsed(title, collapsed);
    placed->collapsed = collapsed;
    ImGui::MarkIniSettingsDirty();
    return;
  }
  const ImGuiContext& g = *ImGui::GetCurrentContext();
  if (rootOf(g.MovingWindow) == window) {
    // Dragged by its title bar, it keeps its place until the pointer has
    // clearly left it: a small slip of the hand floats nothing.
    const ImVec2 mouse = g.IO.MousePos, press = g.IO.MouseClickedPos[0];
    const float dx = mouse.x - press.x, dy = mouse.y - press.y;
    if (!rectOf(*placed).Contains(mouse) && dx * dx + dy * dy >= kUndockDistance * kUndockDistance)
      undock(index, window);
  }
}

// A floating window is docked again by a double click on its title bar.
void dockByDoubleClick(Live& state) {
  ImGuiContext& g = *ImGui::GetCurrentContext();
  if (!g.IO.MouseDoubleClicked[0] || g.HoveredWindow == nullptr) return;
  ImGuiWindow* window = g.HoveredWindow->RootWindow;
  const int index = windowIndex(window->Name);
  if (index >= 0 && state.layout.floating(kWindowTitles[index]) && window->TitleBarRect().Contains(g.IO.MousePos)) {
    dock(index, window);
    // The double click docked it; it does not also collapse it.
    g.IO.MouseDoubleClicked[0] = false;
  }
}

// A floating window dragged by its title bar and let go with the pointer
// over its home place docks there.
void dockOnDrop(Live& state) {
  const int index = state.dragged;
  if (index < 0) return;
  const ImGuiContext& g = *ImGui::GetCurrentContext();
  ImGuiWindow* window = ImGui::FindWindowByName(kWindowTitles[index]);
  if (window != nullptr && rootOf(g.MovingWindow) == window) return;
  state.dragged = -1;
  if (window == nullptr || !state.layout.floating(kWindowTitles[index])) return;
  const auto home = state.layout.homePlacement(kWindowTitles[index]);
  if (home && rectOf(*home).Contains(g.IO.MousePos)) dock(index, window);
}

// While a floating window is dragged by its title bar: its home place, as a
// translucent rectangle in front of the other windows and behind it, more
// opaque while the pointer is over it (a drop there docks it).
void showHomePlace(Live& state) {
  const ImGuiContext& g = *ImGui::GetCurrentContext();
  ImGuiWindow* moving = rootOf(g.MovingWindow);
  const int index = moving != nullptr ? windowIndex(moving->Name) : -1;
  const float threshold = g.IO.MouseDragThreshold;
  const bool dragged = index >= 0 && state.layout.floating(kWindowTitles[index]) &&
                       g.IO.MouseDragMaxDistanceSqr[0] >= threshold * threshold;
  state.dragged = dragged ? index : -1;
  if (!dragged) return;
  const auto home = state.layout.homePlacement(kWindowTitles[index]);
  if (!home) return;
  const ImRect place = rectOf(*home);
  ImGui::SetNextWindowPos(place.Min);
  ImGui::SetNextWindowSize(place.GetSize());
  ImGui::Begin(kHomeHint, nullptr,
               ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoInputs | ImGuiWindowFlags_NoSavedSettings |
                   ImGuiWindowFlags_NoFocusOnAppearing | ImGuiWindowFlags_NoNav | ImGuiWindowFlags_NoBackground);
  ImDrawList* draw = ImGui::GetWindowDrawList();
  ImVec4 colour = ImGui::GetStyleColorVec4(ImGuiCol_HeaderActive);
  draw->PushClipRect(place.Min, place.Max);
  colour.w = place.Contains(g.IO.MousePos) ? 0.5f : 0.25f;
  draw->AddRectFilled(place.Min, place.Max, ImGui::GetColorU32(colour));
  colour.w = 1;
  draw->AddRect(place.Min, place.Max, ImGui::GetColorU32(colour), 0, 0, 2);
  draw->PopClipRect();
  ImGuiWindow* hint = ImGui::GetCurrentWindow();
  ImGui::End();
  ImGui::BringWindowToDisplayFront(hint);
  ImGui::BringWindowToDisplayFront(moving);
}

// The borders within reach of the pointer: the nearest column border, the
// nearest border between two windows of a column, both where they meet.
Grab splittersAt(const DockLayout& layout, ImVec2 pointer) {
  Grab found;
  float nearestColumn = kSplitterReach, nearestRow = kSplitterReach;
  for (const DockLayout::Splitter& s : layout.splitters()) {
    if (s.columnBorder >= 0) {
      const float distance = std::fabs(pointer.x - s.from.x);
      if (distance <= nearestColumn && pointer.y >= s.from.y && pointer.y <= s.to.y) {
        nearestColumn = distance;
        found.column = s.columnBorder;
        found.offset.x = pointer.x - s.from.x;
      }
    } else {
      const float distance = std::fabs(pointer.y - s.from.y);
      if (distance <= nearestRow && pointer.x >= s.from.x - kSplitterReach && pointer.x <= s.to.x + kSplitterReach) {
        nearestRow = distance;
        found.below = s.below;
        found.offset.y = pointer.y - s.from.y;
      }
    }
  }
  return found;
}

// The borders inside the dock are splitters along their whole length,
// whatever lies beside them: a press within a few pixels moves the border
// (each neighbour kept at what it needs, or a column at its smallest width)
// and nothing else, in the frame the pointer moves, so the layout shown while
// the button is held is the one that stays. Where a column border meets one
// inside a column, a press there moves both. Where a floating window or a
// popup lies over a border, the press is theirs. A text field in edit (a
// slider's typed value too) does not keep the splitters from the pointer:
// the press ends the edit as a click elsewhere does and starts the drag.
// While a popup is open, a press within a splitter's reach only closes it:
// left to Dear ImGui, it would also move or focus the window below.
void dragSplitters(Live& state) {
  ImGuiContext& g = *ImGui::GetCurrentContext();
  const ImGuiIO& io = g.IO;
  const ImGuiID id = ImHashStr("##dock splitter");
  DockLayout& layout = state.layout;
  if (state.held.any() || state.closing) {
    if (g.ActiveId == id && io.MouseDown[0]) {
      ImGui::KeepAliveID(id);
      bool moved = false;
      if (state.held.column >= 0) moved = layout.moveColumnBorder(state.held.column, io.MousePos.x - state.held.offset.x);
      if (!state.held.below.empty()) moved = layout.moveRowBorder(state.held.below, io.MousePos.y - state.held.offset.y) || moved;
      if (moved) ImGui::MarkIniSettingsDirty();
    } else {
      if (g.ActiveId == id) ImGui::ClearActiveID();
      state.held = {};
      state.closing = false;
    }
  }
  Grab shown = state.held;
  ImGuiWindow* under = rootOf(g.HoveredWindow);
  const int underIndex = under != nullptr ? windowIndex(under->Name) : -1;
  const bool overDock = under == nullptr || (underIndex >= 0 && !layout.floating(kWindowTitles[underIndex]));
  // As for an item of Dear ImGui: free while no item is active, or while the
  // active one lets others take the pointer, as a text field in edit does
  // while the button is up.
  const bool free = g.ActiveId == 0 || g.ActiveIdAllowOverlap;
  // A modal popup keeps every press outside it from the windows below, and
  // from the splitters too: as in Dear ImGui, such a press does nothing.
  if (!shown.any() && !state.closing && overDock && free && g.MovingWindow == nullptr &&
      ImGui::GetTopMostPopupModal() == nullptr && ImGui::IsMousePosValid()) {
    shown = splittersAt(layout, io.MousePos);
    // While a popup is open the splitters do not show, and a press on one
    // only closes the popups, as a right click does in Dear ImGui: the focus
    // goes back where it was before they opened, and nothing drags.
    const bool popupOpen = g.OpenPopupStack.Size != 0;
    if (shown.any() && io.MouseClicked[0]) {
      if (popupOpen) ImGui::ClosePopupsOverWindow(nullptr, true);
      // Taken before any window sees the press: no window moves or collapses.
      // It is the item under the pointer too, so a title bar below takes no
      // double click from it (Dear ImGui collapses a window on a double
      // click where no item is hovered), and the next press makes no double
      // click with it wherever that lands. A field in edit sees another item
      // active when it is drawn, and ends its edit as on a click elsewhere,
      // keeping what it has written back while it was typed into.
      ImGui::SetActiveID(id, g.HoveredWindow);
      ImGui::SetHoveredID(id);
      g.ActiveIdNoClearOnFocusLoss = true;
      g.IO.MouseClickedTime[0] = -2.0 * g.IO.MouseDoubleClickTime;  // long before any frame
      if (popupOpen)
        state.closing = true;
      else
        state.held = shown;
    }
    if (popupOpen) return;
  }
  if (!shown.any()) return;
  ImGui::SetMouseCursor(shown.column >= 0 && !shown.below.empty() ? ImGuiMouseCursor_ResizeAll
                        : shown.column >= 0                        ? ImGuiMouseCursor_ResizeEW
                                                                   : ImGuiMouseCursor_ResizeNS);
  const ImU32 colour = ImGui::GetColorU32(state.held.any() ? ImGuiCol_SeparatorActive : ImGuiCol_SeparatorHovered);
  for (const DockLayout::Splitter& s : layout.splitters())
    if ((s.columnBorder >= 0 && s.columnBorder == shown.column) || (s.columnBorder < 0 && s.below == shown.below))
      ImGui::GetForegroundDrawList()->AddLine(s.from, s.to, colour, 2);
}

// A collapsed window that the program gives the focus to (not a click on
// it, nor its first appearance) opens, as a dock shows the tab of a window
// that takes the focus.
void openFocusedWindow(Live& state) {
  const ImGuiContext& g = *ImGui::GetCurrentContext();
  ImGuiWindow* focused = rootOf(g.NavWindow);
  if (focused != nullptr && state.lastFocused != nullptr && focused != state.lastFocused &&
      focused != state.lastHovered && !focused->Appearing) {
    const int index = windowIndex(focused->Name);
    if (index >= 0 && state.layout.collapsed(kWindowTitles[index]) && !state.layout.floating(kWindowTitles[index])) {
      state.layout.setCollapsed(kWindowTitles[index], false);
      ImGui::MarkIniSettingsDirty();
    }
  }
  state.lastFocused = focused;
  state.lastHovered = rootOf(g.HoveredWindow);
}

// Places the next window: its flags beyond the caller's, and whether it is
// docked or floats.
struct Placed {
  bool docked = false;
  bool floating = false;
  ImGuiWindowFlags flags = 0;
};

Placed placeNextWindow(const char* title) {
  const int index = windowIndex(title);
  if (index < 0) return {};
  Live& state = live();
  ImGuiWindow* window = ImGui::FindWindowByName(title);
  observe(index, window);  // moved or sized by a call since the frame began
  const auto p = state.layout.placement(title);
  if (!p) {
    state.placed[index].reset();
    // Floating: opaque, so nothing of the docked windows shows through.
    ImGui::SetNextWindowBgAlpha(1.0f);
    const Placed floating{false, true, 0};
    if (window == nullptr) {
      // Restored from "imgui.ini", at least as large as its content needs.
      if (const ImGuiWindowSettings* saved = ImGui::FindWindowSettings(ImHashStr(title))) {
        const ImVec2 size(saved->Size.x, saved->Size.y), needed = state.layout.floatingSize(title, size);
        if (!near(size, needed)) ImGui::SetNextWindowSize(needed, ImGuiCond_Always);
      } else if (const auto home = state.layout.homePlacement(title)) {
        ImGui::SetNextWindowPos(home->pos, ImGuiCond_FirstUseEver);
        ImGui::SetNextWindowSize(home->size, ImGuiCond_FirstUseEver);
      }
      return floating;
    }
    // Wherever it was put or restored, inside the main window.
    const ImGuiViewport* viewport = ImGui::GetMainViewport();
    const ImVec2 size(std::min(window->SizeFull.x, viewport->WorkSize.x), std::min(window->SizeFull.y, viewport->WorkSize.y));
    const ImVec2 inside(std::clamp(window->Pos.x, viewport->WorkPos.x, viewport->WorkPos.x + viewport->WorkSize.x - size.x),
                        std::clamp(window->Pos.y, viewport->WorkPos.y, viewport->WorkPos.y + viewport->WorkSize.y - size.y));
    if (!near(inside, window->Pos)) ImGui::SetNextWindowPos(inside, ImGuiCond_Always);
    if (!near(size, window->SizeFull)) ImGui::SetNextWindowSize(size, ImGuiCond_Always);
    return floating;
  }
  ImGui::SetNextWindowPos(p->pos, ImGuiCond_Always);
  ImGui::SetNextWindowSize(p->size, ImGuiCond_Always);
  const bool collapsed = window != nullptr && window->Collapsed != window->WantCollapseToggle;
  if (window == nullptr || collapsed != p->collapsed) {
    ImGui::SetNextWindowCollapsed(p->collapsed, ImGuiCond_Always);
    if (window != nullptr) window->WantCollapseToggle = false;
  }
  state.placed[index] = p;
  // Docked windows never come in front: they do not overlap each other, and
  // a floating window stays in front of them. Their edges are the dock's
  // splitters, not their own.
  Placed placed{true, false, ImGuiWindowFlags_NoBringToFrontOnFocus | ImGuiWindowFlags_NoResize};
  if (title == kCentralWindow) placed.flags |= ImGuiWindowFlags_NoMove;
  // No scrollbar where the place holds all of the content; nor in the frame
  // a window opens, where Dear ImGui would measure the content against the
  // collapsed window and keep a scrollbar that its content, narrowed by it,
  // then needs.
  if (state.layout.holdsItsContent(title, *p) || (window != nullptr && window->Collapsed && !p->collapsed))
    placed.flags |= ImGuiWindowFlags_NoScrollbar;
  return placed;
}

}  // namespace

void dockSpaceOverMainViewport() {
  ensureContext();
  Live& state = live();
  const ImGuiViewport* viewport = ImGui::GetMainViewport();
  state.layout.setViewport(viewport->WorkPos, viewport->WorkSize);
  dockOnDrop(state);
  for (int index = 0; index < DockLayout::kWindows; ++index)
    observe(index, ImGui::FindWindowByName(kWindowTitles[index]));
  dockByDoubleClick(state);
  dragSplitters(state);
  openFocusedWindow(state);
  showHomePlace(state);
}

bool setNextWindowDefaultPlacement(const char* title) { return placeNextWindow(title).docked; }

bool beginPlacedWindow(const char* title, ImGuiWindowFlags flags) {
  const Placed placed = placeNextWindow(title);
  if (!placed.floating) return ImGui::Begin(title, nullptr, flags | placed.flags);
  // A floating window's title bar is opaque too: collapsed, it is all the
  // window shows. Its colours as they look over a window's background.
  const ImGuiStyle& style = ImGui::GetStyle();
  const ImVec4 under = style.Colors[ImGuiCol_WindowBg];
  for (ImGuiCol c : {ImGuiCol_TitleBg, ImGuiCol_TitleBgActive, ImGuiCol_TitleBgCollapsed}) {
    const ImVec4 colour = style.Colors[c];
    const auto over = [&](float top, float below) { return top * colour.w + below * (1 - colour.w); };
    ImGui::PushStyleColor(c, ImVec4(over(colour.x, under.x), over(colour.y, under.y), over(colour.z, under.z), 1));
  }
  const bool open = ImGui::Begin(title, nullptr, flags | placed.flags);
  ImGui::PopStyleColor(3);
  return open;
}

void sameLineIfFits(float width) {
  const ImGuiStyle& style = ImGui::GetStyle();
  const float right = ImGui::GetWindowPos().x + ImGui::GetWindowContentRegionMax().x;
  if (ImGui::GetItemRectMax().x + style.ItemSpacing.x + width <= right) ImGui::SameLine();
}

void wrappedText(std::string_view text) {
  ImGui::PushTextWrapPos(0.0f);
  ImGui::TextUnformatted(text.data(), text.data() + text.size());
  ImGui::PopTextWrapPos();
}

float buttonWidth(const char* label) {
  return ImGui::CalcTextSize(label, nullptr, true).x + 2.0f * ImGui::GetStyle().FramePadding.x;
}

float listBoxHeight(int rows) {
  return static_cast<float>(rows) * ImGui::GetTextLineHeightWithSpacing() + 2.0f * ImGui::GetStyle().FramePadding.y;
}

void wholeTextTooltip(std::string_view text) {
  if (!ImGui::IsItemHovered()) return;
  const float visible = ImGui::GetCurrentWindow()->ClipRect.Max.x - ImGui::GetItemRectMin().x;
  if (ImGui::CalcTextSize(text.data(), text.data() + text.size()).x <= visible) return;
  ImGui::BeginTooltip();
  ImGui::TextUnformatted(text.data(), text.data() + text.size());
  ImGui::EndTooltip();
}
