#include "app/dock_layout.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <string>

#include <imgui_internal.h>

const std::array<const char*, 17> kWindowTitles = {
    "Selector Tool",     "Auto select",        "Directory tree",          "Image window",
    "Manage labels",     "Label picker",       "Manage selections",       "Manage ratios/distances",
    "Manage points",     "Manage vectors",     "Manage polygons",         "Manage output data",
    "Description",       "Settings",           "Welcome window",          "Post processing & output",
    "Navigation",
};

namespace {

// Three columns: browsing and labelling on the left, the image with its
// buttons and the help in the middle, the project, the export and the mark
// lists on the right. Windows of the main road (browse, show, mark, label,
// save, export) have a priority of kMainRoad or more and never start
// collapsed; the others start collapsed, lowest priority and lowest place
// first, where their column cannot give every window its minimum. What a
// column has left over goes to its windows by their growth.
enum Column { kLeft, kMiddle, kRight };

struct Slot {
  std::string_view title;
  int column;
  int priority;
  float grow;
};

constexpr int kMainRoad = 8;

constexpr Slot kSlots[DockLayout::kWindows] = {
    {"Selector Tool", kLeft, 5, 0},
    {"Directory tree", kLeft, 9, 3},
    {"Label picker", kLeft, 8, 1},
    {"Settings", kLeft, 1, 0},
    {"Welcome window", kLeft, 2, 1},
    {"Image window", kMiddle, 10, 1},
    {"Navigation", kMiddle, 8, 0},
    {"Description", kMiddle, 3, 0},
    {"Manage output data", kRight, 9, 1},
    {"Post processing & output", kRight, 9, 1},
    {"Manage labels", kRight, 4, 1},
    {"Manage selections", kRight, 5, 2},
    {"Manage ratios/distances", kRight, 1, 2},
    {"Manage points", kRight, 1, 2},
    {"Manage vectors", kRight, 1, 2},
    {"Manage polygons", kRight, 1, 2},
    {"Auto select", kRight, 3, 0},
};

int slotOf(std::string_view title) {
  for (int i = 0; i < DockLayout::kWindows; ++i)
    if (kSlots[i].title == title) return i;
  return -1;
}

// The side columns: a quarter of the width, within what their widest
// controls need and what is useful.
constexpr float kSideMin = 285, kSideMax = 460;
// A drag makes no column narrower than this.
constexpr float kMinColumnWidth = 160;
// The canvas's share of the viewport that the "Image window" needs at least.
constexpr float kCanvasShare = 0.30f;
// The longest help text "Description" shows, in characters of English text.
constexpr float kLongestHelpChars = 1000;

// Heights of items stacked in a window, with the item spacing between them.
float stack(const LayoutMetrics& m, std::initializer_list<float> items) {
  float sum = 0;
  for (float h : items) sum += h;
  return sum + static_cast<float>(items.size() - 1) * m.itemSpacingY;
}

float listRows(const LayoutMetrics& m, int rows, int linesPerRow) {
  return static_cast<float>(rows) * (static_cast<float>(linesPerRow) * m.fontSize + m.itemSpacingY) -
         m.itemSpacingY + 2 * m.framePaddingY;
}

}  // namespace

LayoutMetrics LayoutMetrics::current() {
  LayoutMetrics m;
  const ImGuiContext* g = ImGui::GetCurrentContext();
  if (g == nullptr) return m;
  const ImGuiStyle& s = g->Style;
  m.framePaddingY = s.FramePadding.y;
  m.itemSpacingX = s.ItemSpacing.x;
  m.itemSpacingY = s.ItemSpacing.y;
  m.windowPaddingX = s.WindowPadding.x;
  m.windowPaddingY = s.WindowPadding.y;
  m.minWindowHeight = s.WindowMinSize.y;
  ImFont* font = g->IO.FontDefault;
  if (font == nullptr && g->IO.Fonts->Fonts.Size > 0) font = g->IO.Fonts->Fonts[0];
  if (font == nullptr) return m;
  m.fontSize = font->FontSize;
  if (g->IO.Fonts->IsBuilt()) {
    static const char* const sample =
        "Double click on folder to enter it. Use mouse left button to select an area of the image. ";
    m.charWidth = font->CalcTextSizeA(font->FontSize, FLT_MAX, 0.0f, sample).x / static_cast<float>(std::strlen(sample));
  }
  return m;
}

// The docked windows of a column from top to bottom, in whole pixels.
struct DockLayout::Rows {
  int count = 0;
  std::array<int, kWindows> slot{};
  std::array<float, kWindows> top{}, height{};
  float available = 0;  // the height the expanded windows share
  float weightSum = 0;  // their weights
};

DockLayout::DockLayout(ImVec2 viewportPos, ImVec2 viewportSize, const LayoutMetrics& metrics)
    : m(metrics), pos(viewportPos), size(viewportSize) {
  applyDefaults();
}

float DockLayout::columnWidth(int column) const {
  // Whole pixels; the middle column takes what rounding leaves.
  const float left = std::round(widths[kLeft] * size.x);
  const float right = std::round(widths[kRight] * size.x);
  if (column == kLeft) return left;
  if (column == kRight) return right;
  return size.x - left - right;
}

float DockLayout::columnLeft(int column) const {
  float x = pos.x;
  for (int c = 0; c < column; ++c) x += columnWidth(c);
  return x;
}

float DockLayout::minHeight(int slot, float width) const {
  const float title = m.frameHeight(), frame = m.frameHeight(), line = m.fontSize, pad = m.windowPaddingY;
  const float chrome = title + 2 * pad;
  const float threeRows = listRows(m, 3, 1) + m.itemSpacingY;  // as listBoxHeight(3)
  const float inner = std::max(1.0f, width - 2 * m.windowPaddingX);
  const std::string_view t = kSlots[slot].title;
  if (t == "Selector Tool") return chrome + 4 * (40 + 2 * m.framePaddingY) + 3 * m.itemSpacingY;
  if (t == "Directory tree")
    // Buttons on two lines, each directory on two, lists of three rows.
    return chrome + stack(m, {frame, frame, 0, 2 * line, 2 * line, 0, line, 50, 0, line, threeRows, 0, line, threeRows});
  if (t == "Label picker") return chrome + stack(m, {line, frame, frame, 0, frame, 0, line, frame});
  if (t == "Settings") return chrome + stack(m, {line, frame, line, frame, frame});
  if (t == "Welcome window") return chrome + 6 * line;
  if (t == "Image window") {
    const float canvasWidth = std::max(1.0f, inner - 2);
    return chrome + 30 + 2 + kCanvasShare * size.x * size.y / canvasWidth;
  }
  if (t == "Navigation") {
    const float perLine = std::clamp(std::floor((inner + m.itemSpacingX) / (150 + m.itemSpacingX)), 1.0f, 4.0f);
    const float lines = std::ceil(4 / perLine);
    return chrome + lines * 25 + (lines - 1) * m.itemSpacingY;
  }
  if (t == "Description") {
    // The longest help text whole, wrapped with some slack; or, while
    // hovered, the window's own text and its button.
    const float lines = std::ceil(kLongestHelpChars * m.charWidth * 1.15f / inner) + 1;
    return chrome + std::max(lines * line, stack(m, {2 * line, line, 2 * line, frame}));
  }
  if (t == "Manage output data") return chrome + stack(m, {frame, frame, frame, frame, line, threeRows});
  if (t == "Post processing & output") {
    // Down to the progress bar below "Export"; the tree nodes may scroll.
    const float twoLineBox = 2 * line + 2 * m.framePaddingY;
    return chrome + stack(m, {line, 2 * line, line, frame, frame, twoLineBox, twoLineBox, frame, 0, frame});
  }
  if (t == "Manage labels") return chrome + stack(m, {frame, 25, threeRows + 40});
  if (t == "Auto select")
    return chrome + stack(m, {frame, line, frame, line, frame, line, frame, line, frame, frame, frame});
  // The five mark lists: three rows of two lines.
  return chrome + stack(m, {frame, line, listRows(m, 3, 2)});
}

void DockLayout::applyDefaults() {
  float side = std::clamp(std::round(size.x / 4), kSideMin, kSideMax);
  side = std::min(side, std::floor(size.x / 3));
  const float sideShare = size.x > 0 ? side / size.x : 1.0f / 3;
  widths = {sideShare, 1 - 2 * sideShare, sideShare};

  const float height = std::max(1.0f, size.y);
  const float title = m.frameHeight();
  for (int c = 0; c < kColumns; ++c) {
    const float width = columnWidth(c);
    std::array<float, kWindows> need{};
    float needed = 0;
    int collapsedCount = 0;
    for (int i = 0; i < kWindows; ++i) {
      if (kSlots[i].column != c) continue;
      need[i] = minHeight(i, width);
      folded[i] = false;
      needed += need[i];
    }
    // Collapse the least needed windows, lowest first, while the column is
    // short. A floating window counts as docked here: taking one out gives
    // its room to the windows open beside it and opens no other.
    for (int priority = 0; priority < kMainRoad; ++priority) {
      for (int i = kWindows - 1; i >= 0; --i) {
        if (kSlots[i].column != c || kSlots[i].priority != priority) continue;
        if (needed + title * static_cast<float>(collapsedCount) <= height) break;
        folded[i] = true;
        needed -= need[i];
        ++collapsedCount;
      }
    }
    // The docked windows share the column: the collapsed ones their title
    // bars, the others their minimum and what is left by their growth.
    needed = 0;
    collapsedCount = 0;
    float growth = 0;
    int first = -1;
    for (int i = 0; i < kWindows; ++i) {
      if (kSlots[i].column != c || floats[i]) continue;
      if (folded[i]) {
        ++collapsedCount;
        continue;
      }
      needed += need[i];
      growth += kSlots[i].grow;
      if (first < 0) first = i;
    }
    const float available = std::max(0.0f, height - title * static_cast<float>(collapsedCount));
    for (int i = 0; i < kWindows; ++i) {
      if (kSlots[i].column != c) continue;
      float h = need[i];
      if (!folded[i] && !floats[i]) {
        if (needed <= available) {
          const float extra = available - needed;
          h += growth > 0 ? extra * kSlots[i].grow / growth : (i == first ? extra : 0);
        } else {
          h = needed > 0 ? need[i] * available / needed : 0;
        }
      }
      weights[i] = std::max(h, 1.0f) / height;
    }
  }
}

float DockLayout::smallestHeight() const {
  // An expanded window keeps its title bar and one line of its content.
  return std::max(m.frameHeight() + 2 * m.windowPaddingY + m.fontSize, m.minWindowHeight);
}

DockLayout::Rows DockLayout::rows(int column) const {
  Rows r;
  const float title = m.frameHeight();
  int collapsedCount = 0, last = -1;
  for (int i = 0; i < kWindows; ++i) {
    if (kSlots[i].column != column || floats[i]) continue;
    r.slot[r.count] = i;
    if (folded[i]) {
      ++collapsedCount;
    } else {
      r.weightSum += weights[i];
      last = r.count;
    }
    ++r.count;
  }
  r.available = std::max(0.0f, size.y - title * static_cast<float>(collapsedCount));
  float used = 0;
  for (int k = 0; k < r.count; ++k) {
    const int i = r.slot[k];
    r.height[k] = folded[i] ? title : (r.weightSum > 0 ? std::round(r.available * weights[i] / r.weightSum) : 0);
    used += r.height[k];
  }
  // Whole pixels; the last expanded window takes what rounding leaves over or short.
  if (last >= 0) r.height[last] = std::max(0.0f, r.height[last] + size.y - used);
  float y = pos.y;
  for (int k = 0; k < r.count; ++k) {
    r.top[k] = y;
    y += r.height[k];
  }
  return r;
}

std::optional<WindowPlacement> DockLayout::placement(std::string_view title) const {
  const int i = slotOf(title);
  if (i < 0 || floats[i]) return std::nullopt;
  const int c = kSlots[i].column;
  const Rows r = rows(c);
  for (int k = 0; k < r.count; ++k) {
    if (r.slot[k] != i) continue;
    return WindowPlacement{ImVec2(columnLeft(c), r.top[k]), ImVec2(columnWidth(c), r.height[k]), folded[i]};
  }
  return std::nullopt;
}

std::optional<WindowPlacement> DockLayout::homePlacement(std::string_view title) const {
  DockLayout docked = *this;
  docked.setFloating(title, false);
  return docked.placement(title);
}

bool DockLayout::collapsed(std::string_view title) const {
  const int i = slotOf(title);
  return i >= 0 && folded[i];
}

bool DockLayout::floating(std::string_view title) const {
  const int i = slotOf(title);
  return i >= 0 && floats[i];
}

void DockLayout::setViewport(ImVec2 viewportPos, ImVec2 viewportSize) {
  pos = viewportPos;
  size = viewportSize;
  if (!custom) applyDefaults();
}

void DockLayout::setCollapsed(std::string_view title, bool collapse) {
  const int i = slotOf(title);
  if (i < 0 || folded[i] == collapse) return;
  custom = true;
  // Undone right after it was done: the column is exactly as it was.
  if (undoSlot == i) {
    folded[i] = collapse;
    weights = undoWeights;
    undoSlot = -1;
    return;
  }
  undoSlot = i;
  undoWeights = weights;
  const int c = kSlots[i].column;
  const Rows before = rows(c);
  folded[i] = collapse;
  if (floats[i]) return;

  // The heights of the column's expanded windows, as shares of its height
  // (a collapsed window keeps the share it had, to take it back).
  const float height = std::max(1.0f, size.y), bar = m.frameHeight(), smallest = smallestHeight();
  const float width = columnWidth(c);
  int at = -1;
  float growth = 0, others = 0;
  for (int k = 0; k < before.count; ++k) {
    const int j = before.slot[k];
    if (j == i) at = k;
    if (j == i || folded[j]) continue;
    growth += kSlots[j].grow;
    others += before.height[k];
  }
  if (others <= 0) return;
  if (collapse) {
    // Its room goes to the others by their growth (by their heights when
    // none grows).
    const float mine = before.height[at];
    weights[i] = mine / height;
    for (int k = 0; k < before.count; ++k) {
      const int j = before.slot[k];
      if (j == i || folded[j]) continue;
      const float share = growth > 0 ? kSlots[j].grow / growth : before.height[k] / others;
      weights[j] = (before.height[k] + (mine - bar) * share) / height;
    }
    return;
  }
  // Expanding: its share again, and at least what its content needs. The
  // others give it what they have above their own needs first, then the
  // growing ones, then the others, each down to the smallest height, in
  // proportion to what they can give at that step.
  int count = 0;
  std::array<std::array<float, kWindows>, 3> can{};
  std::array<float, 3> total{};
  for (int k = 0; k < before.count; ++k) {
    const int j = before.slot[k];
    if (j == i || folded[j]) continue;
    ++count;
    const float over = std::max(0.0f, before.height[k] - std::max(minHeight(j, width), smallest));
    const float above = std::max(0.0f, before.height[k] - over - smallest);
    can[0][k] = over;
    can[kSlots[j].grow > 0 ? 1 : 2][k] = above;
    for (int step = 0; step < 3; ++step) total[step] += can[step][k];
  }
  const float room = others + bar;  // what the others and its title bar have now
  const float mine =
      std::min(std::max(weights[i] * height, minHeight(i, width)), room - smallest * static_cast<float>(count));
  float wanted = std::max(0.0f, mine - bar);
  std::array<float, kWindows> h{};
  for (int k = 0; k < before.count; ++k) h[k] = before.height[k];
  for (int step = 0; step < 3 && wanted > 0; ++step) {
    const float taken = std::min(wanted, total[step]);
    for (int k = 0; k < before.count; ++k)
      if (total[step] > 0) h[k] -= taken * can[step][k] / total[step];
    wanted -= taken;
  }
  weights[i] = std::max(mine, bar) / height;
  for (int k = 0; k < before.count; ++k) {
    const int j = before.slot[k];
    if (j != i && !folded[j]) weights[j] = std::max(h[k], 1.0f) / height;
  }
}

bool DockLayout::dragEdges(std::string_view title, float top, float bottom, float left, float right) {
  const int i = slotOf(title);
  if (i < 0 || floats[i] || folded[i]) return true;
  const auto moved = [](float d) { return std::fabs(d) >= 0.5f; };
  if ((moved(top) && moved(bottom)) || (moved(left) && moved(right))) return false;
  undoSlot = -1;
  const int c = kSlots[i].column;

  if (moved(top) || moved(bottom)) {
    const Rows r = rows(c);
    int at = 0;
    while (at < r.count && r.slot[at] != i) ++at;
    // The nearest expanded neighbour on the dragged side.
    int other = -1;
    if (moved(bottom)) {
      for (int k = at + 1; k < r.count && other < 0; ++k)
        if (!folded[r.slot[k]]) other = k;
    } else {
      for (int k = at - 1; k >= 0 && other < 0; --k)
        if (!folded[r.slot[k]]) other = k;
    }
    if (other >= 0 && r.available > 0) {
      const float smallest = smallestHeight();
      const float both = r.height[at] + r.height[other];
      if (both >= 2 * smallest) {
        const float grown = moved(bottom) ? bottom : -top;
        const float mine = std::clamp(r.height[at] + grown, smallest, both - smallest);
        const float perPixel = r.weightSum / r.available;
        weights[i] = mine * perPixel;
        weights[r.slot[other]] = (both - mine) * perPixel;
        custom = true;
      }
    }
  }

  if ((moved(left) && c > 0) || (moved(right) && c + 1 < kColumns)) {
    const int next = moved(right) ? c + 1 : c - 1;
    const float mine = columnWidth(c), theirs = columnWidth(next);
    const float both = mine + theirs;
    if (both >= 2 * kMinColumnWidth && size.x > 0) {
      const float grown = moved(right) ? right : -left;
      const float width = std::clamp(mine + grown, kMinColumnWidth, both - kMinColumnWidth);
      widths[c] = width / size.x;
      widths[next] = (both - width) / size.x;
      custom = true;
    }
  }
  return true;
}

void DockLayout::setFloating(std::string_view title, bool floating) {
  const int i = slotOf(title);
  if (i < 0 || floats[i] == floating) return;
  floats[i] = floating;
  undoSlot = -1;
  if (!custom) applyDefaults();
}

void DockLayout::writeSettings(ImGuiTextBuffer* out) const {
  bool anyFloating = false;
  for (bool f : floats) anyFloating = anyFloating || f;
  if (!custom && !anyFloating) return;
  out->appendf("[DockLayout][Columns]\nCustom=%d\nWidths=%.9g,%.9g,%.9g\n\n", custom ? 1 : 0, widths[0], widths[1],
               widths[2]);
  for (int i = 0; i < kWindows; ++i) {
    const std::string title(kSlots[i].title);
    out->appendf("[DockLayout][%s]\nWeight=%.9g\nCollapsed=%d\nFloating=%d\n\n", title.c_str(), weights[i],
                 folded[i] ? 1 : 0, floats[i] ? 1 : 0);
  }
}

void DockLayout::readSetting(std::string_view entry, std::string_view line) {
  const std::string text(line);
  int flag = 0;
  if (entry == "Columns") {
    float a = 0, b = 0, c = 0;
    if (std::sscanf(text.c_str(), "Custom=%d", &flag) == 1) custom = flag != 0;
    if (std::sscanf(text.c_str(), "Widths=%f,%f,%f", &a, &b, &c) == 3) {
      const float sum = a + b + c;
      const bool sound = std::isfinite(sum) && a > 0.02f && b > 0.02f && c > 0.02f && std::fabs(sum - 1) < 0.01f;
      if (sound) widths = {a / sum, b / sum, c / sum};
    }
    return;
  }
  const int i = slotOf(entry);
  if (i < 0) return;
  float weight = 0;
  if (std::sscanf(text.c_str(), "Weight=%f", &weight) == 1 && std::isfinite(weight) && weight > 0 && weight < 100)
    weights[i] = weight;
  if (std::sscanf(text.c_str(), "Collapsed=%d", &flag) == 1) folded[i] = flag != 0;
  if (std::sscanf(text.c_str(), "Floating=%d", &flag) == 1) floats[i] = flag != 0;
}

std::optional<WindowPlacement> defaultWindowPlacement(std::string_view title, ImVec2 viewportPos,
                                                      ImVec2 viewportSize) {
  return DockLayout(viewportPos, viewportSize).placement(title);
}

// --- The layout of the running program ---

namespace {

constexpr const char* kSettingsType = "DockLayout";
// A docked window dragged this far by its title bar floats; a floating one
// dropped this near its place docks again.
constexpr float kUndockDistance = 12, kRedockDistance = 8;

struct Live {
  DockLayout layout{ImVec2(0, 0), ImVec2(1280, 720), LayoutMetrics{}};
  // What each window's last Begin was given (empty: floating or not yet drawn).
  std::array<std::optional<WindowPlacement>, DockLayout::kWindows> placed;
  ImGuiWindow* lastFocused = nullptr;
  ImGuiWindow* lastHovered = nullptr;
};

Live& live() {
  static Live state;
  return state;
}

bool near(ImVec2 a, ImVec2 b, float distance = 0.5f) {
  return std::fabs(a.x - b.x) < distance && std::fabs(a.y - b.y) < distance;
}

// The settings entries: "Columns" and one per window title.
void* settingsOpen(ImGuiContext*, ImGuiSettingsHandler*, const char* name) {
  const std::string_view entry(name);
  if (entry == "Columns") return reinterpret_cast<void*>(static_cast<std::intptr_t>(DockLayout::kWindows + 1));
  const int slot = slotOf(entry);
  return slot < 0 ? nullptr : reinterpret_cast<void*>(static_cast<std::intptr_t>(slot + 1));
}

void settingsLine(ImGuiContext*, ImGuiSettingsHandler*, void* entry, const char* line) {
  const auto index = static_cast<int>(reinterpret_cast<std::intptr_t>(entry)) - 1;
  const std::string_view name = index == DockLayout::kWindows ? std::string_view("Columns") : kSlots[index].title;
  live().layout.readSetting(name, line);
}

void settingsWrite(ImGuiContext*, ImGuiSettingsHandler*, ImGuiTextBuffer* out) { live().layout.writeSettings(out); }

// A new Dear ImGui context starts a new layout and reads the user's one from
// "imgui.ini" (read before this handler existed).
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
  handler.WriteAllFn = settingsWrite;
  ImGuiContext& g = *ImGui::GetCurrentContext();
  g.SettingsHandlers.push_back(handler);
  if (g.IO.IniFilename != nullptr && g.SettingsLoaded) ImGui::LoadIniSettingsFromDisk(g.IO.IniFilename);
}

// What the user did to a docked window since it was placed: collapsed or
// expanded it, dragged one of its edges, or dragged it away.
void observe(int slot, ImGuiWindow* window) {
  std::optional<WindowPlacement>& placed = live().placed[slot];
  if (window == nullptr || !placed) return;
  DockLayout& layout = live().layout;
  const std::string_view title = kSlots[slot].title;
  const bool collapsed = window->Collapsed != window->WantCollapseToggle;
  const bool toggled = collapsed != placed->collapsed;
  const auto undock = [&] {
    layout.setFloating(title, true);
    placed.reset();
    ImGui::MarkIniSettingsDirty();
  };
  if (toggled) {
    layout.setCollapsed(title, collapsed);
    placed->collapsed = collapsed;
    ImGui::MarkIniSettingsDirty();
  }
  const ImVec2 minSize = ImGui::GetStyle().WindowMinSize;
  const ImVec2 size(std::max(placed->size.x, minSize.x), std::max(placed->size.y, minSize.y));
  if (collapsed || toggled) {
    if (!near(window->Pos, placed->pos, kUndockDistance)) undock();
    return;
  }
  if (near(window->Pos, placed->pos) && near(window->SizeFull, size)) return;
  const ImVec2 end(window->Pos.x + window->SizeFull.x, window->Pos.y + window->SizeFull.y);
  const bool resized = layout.dragEdges(title, window->Pos.y - placed->pos.y, end.y - (placed->pos.y + size.y),
                                        window->Pos.x - placed->pos.x, end.x - (placed->pos.x + size.x));
  if (resized) {
    placed->pos = window->Pos;
    placed->size = window->SizeFull;
    ImGui::MarkIniSettingsDirty();
  } else if (!near(window->Pos, placed->pos, kUndockDistance)) {
    undock();
  }
}

}  // namespace

void dockSpaceOverMainViewport() {
  ensureContext();
  Live& state = live();
  const ImGuiViewport* viewport = ImGui::GetMainViewport();
  state.layout.setViewport(viewport->WorkPos, viewport->WorkSize);
  for (int slot = 0; slot < DockLayout::kWindows; ++slot)
    observe(slot, ImGui::FindWindowByName(kSlots[slot].title.data()));  // a literal: ends in a zero

  const ImGuiContext& g = *ImGui::GetCurrentContext();
  // A floating window dragged back to its place docks again.
  if (g.MovingWindow != nullptr) {
    ImGuiWindow* moving = g.MovingWindow->RootWindow;
    const int slot = slotOf(moving->Name);
    if (slot >= 0 && state.layout.floating(kSlots[slot].title)) {
      const auto home = state.layout.homePlacement(kSlots[slot].title);
      if (home && near(moving->Pos, home->pos, kRedockDistance)) {
        state.layout.setFloating(kSlots[slot].title, false);
        ImGui::MarkIniSettingsDirty();
      }
    }
  }
  // A collapsed window that the program gives the focus to (not a click on
  // it, nor its first appearance) opens, as a dock shows the tab of a window
  // that takes the focus.
  ImGuiWindow* focused = g.NavWindow != nullptr ? g.NavWindow->RootWindow : nullptr;
  if (focused != nullptr && state.lastFocused != nullptr && focused != state.lastFocused &&
      focused != state.lastHovered && !focused->Appearing) {
    const int slot = slotOf(focused->Name);
    if (slot >= 0 && state.layout.collapsed(kSlots[slot].title) && !state.layout.floating(kSlots[slot].title)) {
      state.layout.setCollapsed(kSlots[slot].title, false);
      ImGui::MarkIniSettingsDirty();
    }
  }
  state.lastFocused = focused;
  state.lastHovered = g.HoveredWindow != nullptr ? g.HoveredWindow->RootWindow : nullptr;
}

void setNextWindowDefaultPlacement(const char* title) {
  const int slot = slotOf(title);
  if (slot < 0) return;
  Live& state = live();
  ImGuiWindow* window = ImGui::FindWindowByName(title);
  observe(slot, window);  // moved or sized by a call since the frame began
  const auto p = state.layout.placement(title);
  if (!p) {
    state.placed[slot].reset();
    if (const auto home = state.layout.homePlacement(title)) {
      ImGui::SetNextWindowPos(home->pos, ImGuiCond_FirstUseEver);
      ImGui::SetNextWindowSize(home->size, ImGuiCond_FirstUseEver);
    }
    return;
  }
  ImGui::SetNextWindowPos(p->pos, ImGuiCond_Always);
  ImGui::SetNextWindowSize(p->size, ImGuiCond_Always);
  const bool collapsed = window != nullptr && window->Collapsed != window->WantCollapseToggle;
  if (window == nullptr || collapsed != p->collapsed) {
    ImGui::SetNextWindowCollapsed(p->collapsed, ImGuiCond_Always);
    if (window != nullptr) window->WantCollapseToggle = false;
  }
  state.placed[slot] = p;
}

bool beginPlacedWindow(const char* title, ImGuiWindowFlags flags) {
  setNextWindowDefaultPlacement(title);
  return ImGui::Begin(title, nullptr, flags);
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
