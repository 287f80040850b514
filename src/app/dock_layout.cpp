#include "app/dock_layout.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <string>

#include <imgui_internal.h>

#include "app/help_texts.h"

const std::array<const char*, 17> kWindowTitles = {
    "Selector Tool",     "Auto select",        "Directory tree",          "Image window",
    "Manage labels",     "Label picker",       "Manage selections",       "Manage ratios/distances",
    "Manage points",     "Manage vectors",     "Manage polygons",         "Manage output data",
    "Description",       "Settings",           "Welcome window",          "Post processing & output",
    "Navigation",
};

int windowIndex(std::string_view title) {
  for (std::size_t i = 0; i < kWindowTitles.size(); ++i)
    if (title == kWindowTitles[i]) return static_cast<int>(i);
  return -1;
}

namespace {

// Three columns: browsing and labelling on the left, the image with its
// buttons and the help in the middle, the tools, the project, the export and
// the lists of marks on the right. Windows of the main road (browse, show,
// mark, label, save, export) never give way to others. Two groups share a
// place each, one window open at a time: "Label picker" with the rarely
// opened "Settings" and "Welcome window"; "Post processing & output" with
// the windows that manage labels, marks and automatic selection. The weights
// share out what a column has left over. The need of a measured window counts
// all of its content, so where it gets its need it never scrolls.
enum Column { kLeft, kMiddle, kRight };
constexpr int kNoGroup = -1;

struct Slot {
  std::string_view title;
  int column;
  int group;
  bool mainRoad;
  float grow;
  bool beside;  // stands beside the window before it while both are open
  bool measured = false;
};

constexpr Slot kSlots[DockLayout::kWindows] = {
    {"Directory tree", kLeft, kNoGroup, true, 3, false},
    {"Label picker", kLeft, 0, true, 1, false},
    {"Settings", kLeft, 0, false, 0, false},
    {"Welcome window", kLeft, 0, false, 1, false},
    {"Image window", kMiddle, kNoGroup, true, 1, false},
    {"Navigation", kMiddle, kNoGroup, true, 0, false, true},
    {"Description", kMiddle, kNoGroup, false, 0, false, true},
    {"Selector Tool", kRight, kNoGroup, true, 0, false, true},
    {"Manage output data", kRight, kNoGroup, true, 1, true},
    {"Post processing & output", kRight, 1, true, 1, false},
    {"Manage labels", kRight, 1, false, 1, false},
    {"Manage selections", kRight, 1, false, 1, false},
    {"Manage ratios/distances", kRight, 1, false, 1, false},
    {"Manage points", kRight, 1, false, 1, false},
    {"Manage vectors", kRight, 1, false, 1, false},
    {"Manage polygons", kRight, 1, false, 1, false},
    {"Auto select", kRight, 1, false, 0, false},
};

int slotOf(std::string_view title) {
  for (int i = 0; i < DockLayout::kWindows; ++i)
    if (kSlots[i].title == title) return i;
  return -1;
}

// The side columns by default: a quarter of the width, within what their
// widest controls need and what is useful. The right one holds the tool
// buttons beside the project's.
constexpr float kLeftDefaultMin = 275, kRightDefaultMin = 295, kSideDefaultMax = 460;
// No drag makes the left column narrower than this, nor "Manage output data"
// beside the tools narrower than its title.
constexpr float kLeftMin = 240, kProjectMin = 170;
// The canvas's share of the main window: at least the floor whatever the
// user opens, the target in the default layout (at 1000 x 700 the floor is
// 25 %, from 1280 x 720 on 30 %).
constexpr float kSmallArea = 1000.0f * 700.0f, kCommonArea = 1280.0f * 720.0f;
constexpr float kFloorSmall = 0.25f, kFloorCommon = 0.30f, kTargetAboveFloor = 0.05f;
// An open "Description" keeps its longest help text whole: a user opens it to
// read it. The canvas gives way for it down to this share, and further only
// where the text needs more (a narrow main window).
constexpr float kFloorBesideHelp = 0.20f;
// The longest help text in characters of English text, where no font measures it.
constexpr float kLongestHelpChars = 1000;
// "Navigation": four buttons of this size.
constexpr float kNavButtonWidth = 150, kNavButtonHeight = 25;

float canvasFloor(ImVec2 size) {
  const float t = std::clamp((size.x * size.y - kSmallArea) / (kCommonArea - kSmallArea), 0.0f, 1.0f);
  return kFloorSmall + (kFloorCommon - kFloorSmall) * t;
}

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

bool isShare(float value) { return std::isfinite(value) && value >= 0 && value <= 1; }

}  // namespace

LayoutMetrics LayoutMetrics::current() {
  LayoutMetrics m;
  const ImGuiContext* g = ImGui::GetCurrentContext();
  if (g == nullptr) return m;
  const ImGuiStyle& s = g->Style;
  m.framePaddingX = s.FramePadding.x;
  m.framePaddingY = s.FramePadding.y;
  m.itemSpacingX = s.ItemSpacing.x;
  m.itemSpacingY = s.ItemSpacing.y;
  m.itemInnerSpacingX = s.ItemInnerSpacing.x;
  m.windowPaddingX = s.WindowPadding.x;
  m.windowPaddingY = s.WindowPadding.y;
  m.minWindowHeight = s.WindowMinSize.y;
  ImFont* font = g->IO.FontDefault;
  if (font == nullptr && g->IO.Fonts->Fonts.Size > 0) font = g->IO.Fonts->Fonts[0];
  if (font == nullptr) return m;
  m.fontSize = font->FontSize;
  if (g->IO.Fonts->IsBuilt()) {
    m.font = font;
    static const char* const sample =
        "Double click on folder to enter it. Use mouse left button to select an area of the image. ";
    const auto width = [&](const char* text) { return font->CalcTextSizeA(font->FontSize, FLT_MAX, 0.0f, text).x; };
    m.charWidth = width(sample) / static_cast<float>(std::strlen(sample));
    m.selectorTitleWidth = width("Selector Tool");
    m.treeButtonsTextWidth = width("refresh") + width("up one level") + width("set dir as output");
  }
  return m;
}

float LayoutMetrics::longestHelpHeight(float wrapWidth) const {
  if (font != nullptr) return font->CalcTextSizeA(fontSize, FLT_MAX, wrapWidth, kLabelPickerHelp).y;
  return (std::ceil(kLongestHelpChars * charWidth * 1.15f / wrapWidth) + 1) * fontSize;
}

// A row of a column: one window, or two side by side.
struct DockLayout::Row {
  std::array<int, 2> slot{-1, -1};
  bool collapsed = false;
  bool mainRoad = false;
  int yieldOrder = 0;  // where the column is short, lower orders give way first
  float need = 0, weight = 0;
  float top = 0, height = 0;  // from the column's top
};

// A column's docked windows from top to bottom.
struct DockLayout::Plan {
  int count = 0;
  std::array<Row, kWindows> rows{};
  float left = 0, width = 0;
  float leftover = 0;   // what the open rows have above their needs
  float weightSum = 0;  // of the open rows
};

DockLayout::DockLayout(ImVec2 viewportPos, ImVec2 viewportSize, const LayoutMetrics& metrics)
    : m(metrics), pos(viewportPos), size(viewportSize) {
  displaced.fill(-1);
  for (int c = 0; c < kColumns; ++c) defaultWeights(c);
  applyDefaultStates();
}

float DockLayout::toolWidth() const {
  // Two tool buttons side by side (the chosen one larger), or the title.
  const float buttons = 2 * m.windowPaddingX + (40 + 2 * m.framePaddingX) + m.itemSpacingX + 45;
  const float title = m.selectorTitleWidth + 2 * m.framePaddingX + m.fontSize + m.itemInnerSpacingX;
  return std::ceil(std::max(buttons, title)) + 2;
}

float DockLayout::imageHeight(float share, float width) const {
  // The canvas is the window's inner region less a row of 30 pixels and its
  // frame of one pixel.
  const float canvasWidth = std::max(1.0f, width - 2 * m.windowPaddingX - 2);
  const float canvasHeight = std::ceil(share * size.x * size.y / canvasWidth) + 1;
  return m.frameHeight() + 2 * m.windowPaddingY + 30 + 2 + canvasHeight;
}

float DockLayout::navigationHeight(float width) const {
  const float inner = std::max(1.0f, width - 2 * m.windowPaddingX);
  const float perLine = std::clamp(std::floor((inner + m.itemSpacingX) / (kNavButtonWidth + m.itemSpacingX)), 1.0f, 4.0f);
  const float lines = std::ceil(4 / perLine);
  return m.frameHeight() + 2 * m.windowPaddingY + lines * kNavButtonHeight + (lines - 1) * m.itemSpacingY;
}

float DockLayout::need(int slot, float width) const {
  const float title = m.frameHeight(), frame = m.frameHeight(), line = m.fontSize, pad = m.windowPaddingY;
  const float chrome = title + 2 * pad;
  const float threeRows = listRows(m, 3, 1) + m.itemSpacingY;  // as listBoxHeight(3)
  const float inner = std::max(1.0f, width - 2 * m.windowPaddingX);
  const std::string_view t = kSlots[slot].title;
  if (t == "Selector Tool") return chrome + 4 * (40 + 2 * m.framePaddingY) + 3 * m.itemSpacingY;
  if (t == "Directory tree") {
    // Its three buttons on one line or two, each directory on two lines,
    // "Drives" as its own rule gives it, the other lists three rows each.
    const float buttons = m.treeButtonsTextWidth + 6 * m.framePaddingX + 2 * m.itemSpacingX;
    const float buttonLines = inner >= buttons ? 1 : 2;
    return chrome + stack(m, {buttonLines * frame + (buttonLines - 1) * m.itemSpacingY, 0, 2 * line, 2 * line, 0,
                              line, 50, 0, line, threeRows, 0, line, threeRows});
  }
  if (t == "Label picker")
    // Two rows of label buttons, the checkbox, a row of chosen labels.
    return chrome + stack(m, {line, frame, frame, 0, frame, 0, line, frame});
  if (t == "Settings") return chrome + stack(m, {line, frame, line, frame, frame});
  if (t == "Welcome window") return chrome + 6 * line;
  if (t == "Image window") return imageHeight(descriptionOpen() ? kFloorBesideHelp : canvasFloor(size), width);
  if (t == "Navigation") return navigationHeight(width);
  if (t == "Description") {
    // The longest help text whole; or, while hovered, the window's own text
    // and its button.
    if (helpMeasured.first != inner) helpMeasured = {inner, std::ceil(m.longestHelpHeight(inner))};
    return chrome + std::max(helpMeasured.second, stack(m, {2 * line, line, 2 * line, frame}));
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
  // The five lists of marks: three rows of two lines.
  return chrome + stack(m, {frame, line, listRows(m, 3, 2)});
}

bool DockLayout::descriptionOpen() const {
  const int description = slotOf("Description");
  return !folded[description] && !floats[description];
}

float DockLayout::smallestHeight() const {
  // An open window keeps its title bar and a line of its content.
  return std::max(m.frameHeight() + 2 * m.windowPaddingY + m.fontSize, m.minWindowHeight);
}

float DockLayout::smallestColumnWidth(int column) const {
  if (column == kLeft) return kLeftMin;
  if (column == kRight) return toolWidth() + kProjectMin;
  // The narrowest middle column in which the canvas keeps its floor above
  // "Navigation" and "Description" at its smallest, with the buttons on as
  // many lines as that width gives.
  float best = size.x;
  for (int perLine = 1; perLine <= 4; ++perLine) {
    const float buttons = static_cast<float>(perLine) * kNavButtonWidth + static_cast<float>(perLine - 1) * m.itemSpacingX;
    const float navWidth = buttons + 2 * m.windowPaddingX;
    const float canvasHeight = size.y - imageHeight(0, navWidth) - navigationHeight(navWidth) - smallestHeight() - 1;
    if (canvasHeight <= 0) continue;
    const float canvasWidth = canvasFloor(size) * size.x * size.y / canvasHeight;
    best = std::min(best, std::max(navWidth, std::ceil(canvasWidth) + 2 * m.windowPaddingX + 2));
  }
  return best;
}

std::array<float, DockLayout::kColumns> DockLayout::columnWidths(bool useCustom) const {
  // Whole pixels; the middle column takes what the sides leave.
  std::array<float, kColumns> w{};
  const float quarter = std::round(size.x / 4);
  if (useCustom && customWidths) {
    w[kLeft] = std::round(widths[kLeft] * size.x);
    w[kRight] = std::round(widths[kRight] * size.x);
  } else {
    w[kLeft] = std::clamp(quarter, kLeftDefaultMin, kSideDefaultMax);
    w[kRight] = std::clamp(quarter, kRightDefaultMin, kSideDefaultMax);
  }
  std::array<float, kColumns> smallest{};
  float smallestSum = 0;
  for (int c = 0; c < kColumns; ++c) smallestSum += smallest[c] = smallestColumnWidth(c);
  if (smallestSum > size.x) {
    // A main window smaller than the program allows: the columns in proportion.
    w[kLeft] = std::floor(size.x * smallest[kLeft] / smallestSum);
    w[kRight] = std::floor(size.x * smallest[kRight] / smallestSum);
  } else {
    w[kLeft] = std::max(w[kLeft], smallest[kLeft]);
    w[kRight] = std::max(w[kRight], smallest[kRight]);
    const float short_ = smallest[kMiddle] - (size.x - w[kLeft] - w[kRight]);
    if (short_ > 0) {
      // The sides give the middle what it lacks, by what they have above their smallest.
      const float spareLeft = w[kLeft] - smallest[kLeft], spareRight = w[kRight] - smallest[kRight];
      const float fromLeft = std::ceil(short_ * spareLeft / (spareLeft + spareRight));
      w[kLeft] -= fromLeft;
      w[kRight] -= std::min(spareRight, short_ - fromLeft);
    }
  }
  w[kMiddle] = size.x - w[kLeft] - w[kRight];
  return w;
}

void DockLayout::defaultWeights(int column) {
  for (int i = 0; i < kWindows; ++i)
    if (kSlots[i].column == column) weights[i] = kSlots[i].grow;
  normalizeWeights(column);
}

void DockLayout::normalizeWeights(int column) {
  float sum = 0;
  for (int i = 0; i < kWindows; ++i)
    if (kSlots[i].column == column) sum += weights[i];
  if (!(sum > 0) || !std::isfinite(sum)) {
    bool any = false;
    for (int i = 0; i < kWindows; ++i) any = any || (kSlots[i].column == column && kSlots[i].grow > 0);
    if (any) defaultWeights(column);
    return;
  }
  for (int i = 0; i < kWindows; ++i)
    if (kSlots[i].column == column) weights[i] /= sum;
}

void DockLayout::applyDefaultStates() {
  // The main road open, the other members of a group collapsed behind it,
  // "Description" open where the canvas keeps its target beside it.
  for (int i = 0; i < kWindows; ++i) folded[i] = !kSlots[i].mainRoad;
  displaced.fill(-1);
  const int description = slotOf("Description");
  const float middle = columnWidths(false)[kMiddle];
  const float target = canvasFloor(size) + kTargetAboveFloor;
  folded[description] = imageHeight(target, middle) + navigationHeight(middle) + need(description, middle) > size.y;
}

DockLayout::Plan DockLayout::plan(int column) const {
  const std::array<float, kColumns> w = columnWidths();
  Plan p;
  p.width = w[column];
  p.left = pos.x;
  for (int c = 0; c < column; ++c) p.left += w[c];
  const float bar = m.frameHeight(), tool = toolWidth();
  for (int i = 0; i < kWindows; ++i) {
    if (kSlots[i].column != column || floats[i]) continue;
    Row* last = p.count > 0 ? &p.rows[p.count - 1] : nullptr;
    if (kSlots[i].beside && !folded[i] && last != nullptr && !last->collapsed && last->slot[1] < 0 &&
        last->slot[0] == i - 1) {
      last->slot[1] = i;
      last->need = std::max(need(i - 1, tool), need(i, p.width - tool));
      last->weight += weights[i];
      last->mainRoad = last->mainRoad || kSlots[i].mainRoad;
      continue;
    }
    Row& r = p.rows[p.count++];
    r.slot[0] = i;
    r.collapsed = folded[i];
    r.mainRoad = kSlots[i].mainRoad;
    r.need = folded[i] ? bar : need(i, p.width);
    r.weight = folded[i] ? 0 : weights[i];
    r.yieldOrder = r.mainRoad ? 2 : 0;
    // Beside an open "Description" the canvas gives way first, and the help
    // text last, with the main road.
    if (column == kMiddle && descriptionOpen()) r.yieldOrder = kSlots[i].title == kCentralWindow ? 1 : 2;
  }

  float needs = 0;
  for (int k = 0; k < p.count; ++k) needs += p.rows[k].need;
  // Short of room: collapsed windows side by side, two to a title bar's
  // height, from the bottom up, as a dock's tabs share one bar.
  for (int k = p.count - 1; k > 0 && needs > size.y; --k) {
    Row& above = p.rows[k - 1];
    if (!above.collapsed || !p.rows[k].collapsed || above.slot[1] >= 0 || p.rows[k].slot[1] >= 0) continue;
    above.slot[1] = p.rows[k].slot[0];
    for (int j = k; j + 1 < p.count; ++j) p.rows[j] = p.rows[j + 1];
    --p.count;
    needs -= bar;
    --k;
  }
  int open = 0;
  for (int k = 0; k < p.count; ++k) {
    if (!p.rows[k].collapsed) ++open;
    p.weightSum += p.rows[k].weight;
  }
  p.leftover = size.y - needs;
  if (open > 0 && !(p.weightSum > 0)) {
    // No open window has a weight: the room goes to the main road's first.
    int first = -1;
    for (int k = 0; k < p.count && first < 0; ++k)
      if (!p.rows[k].collapsed && p.rows[k].mainRoad) first = k;
    for (int k = 0; k < p.count && first < 0; ++k)
      if (!p.rows[k].collapsed) first = k;
    p.rows[first].weight = p.weightSum = 1;
  }

  std::array<float, kWindows> h{};
  for (int k = 0; k < p.count; ++k) h[k] = p.rows[k].need;
  if (p.leftover >= 0) {
    for (int k = 0; k < p.count; ++k)
      if (!p.rows[k].collapsed) h[k] += p.leftover * p.rows[k].weight / p.weightSum;
  } else {
    // Too short for every need: the windows off the main road give way
    // first, then the main road's, each down to its title and a line.
    float missing = -p.leftover;
    const float smallest = smallestHeight();
    for (int order = 0; order <= 2; ++order) {
      const auto yields = [&](int k) { return !p.rows[k].collapsed && p.rows[k].yieldOrder == order; };
      float spare = 0;
      for (int k = 0; k < p.count; ++k)
        if (yields(k)) spare += std::max(0.0f, h[k] - smallest);
      if (spare <= 0) continue;
      const float taken = std::min(missing, spare);
      for (int k = 0; k < p.count; ++k)
        if (yields(k)) h[k] -= taken * std::max(0.0f, h[k] - smallest) / spare;
      missing -= taken;
    }
  }
  float y = 0;
  for (int k = 0; k < p.count; ++k) {
    p.rows[k].top = y;
    p.rows[k].height = h[k];
    y += h[k];
  }
  return p;
}

std::optional<WindowPlacement> DockLayout::placement(std::string_view title) const {
  const int i = slotOf(title);
  if (i < 0 || floats[i]) return std::nullopt;
  const Plan p = plan(kSlots[i].column);
  for (int k = 0; k < p.count; ++k) {
    const Row& r = p.rows[k];
    if (r.slot[0] != i && r.slot[1] != i) continue;
    // Whole pixels: each edge rounded, so neighbours share it.
    const float top = pos.y + std::round(r.top), bottom = pos.y + std::round(r.top + r.height);
    float left = p.left, width = p.width;
    if (r.slot[1] >= 0) {
      // The tools beside the project; or two title bars halving the width.
      const float first = r.collapsed ? std::floor(p.width / 2) : toolWidth();
      if (r.slot[0] == i) {
        width = first;
      } else {
        left += first;
        width -= first;
      }
    }
    return WindowPlacement{ImVec2(left, top), ImVec2(width, r.collapsed ? m.frameHeight() : bottom - top), r.collapsed};
  }
  return std::nullopt;
}

std::optional<WindowPlacement> DockLayout::homePlacement(std::string_view title) const {
  DockLayout docked = *this;
  docked.dock(title, collapsed(title));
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

float DockLayout::neededHeight(std::string_view title, float width) const {
  const int i = slotOf(title);
  return i < 0 ? 0 : need(i, width);
}

void DockLayout::setViewport(ImVec2 viewportPos, ImVec2 viewportSize) {
  pos = viewportPos;
  size = viewportSize;
  if (!touched) applyDefaultStates();
}

void DockLayout::collapseOthersOfGroup(int slot) {
  displaced[slot] = -1;
  const int group = kSlots[slot].group;
  if (group == kNoGroup || floats[slot]) return;
  for (int j = 0; j < kWindows; ++j) {
    if (j == slot || kSlots[j].group != group || floats[j] || folded[j]) continue;
    folded[j] = true;
    displaced[slot] = j;
  }
}

void DockLayout::restoreDisplaced(int slot) {
  const int j = displaced[slot];
  displaced[slot] = -1;
  if (j < 0 || floats[j] || !folded[j]) return;
  for (int k = 0; k < kWindows; ++k)
    if (kSlots[k].group == kSlots[j].group && !floats[k] && !folded[k]) return;
  folded[j] = false;
}

void DockLayout::setCollapsed(std::string_view title, bool collapse) {
  const int i = slotOf(title);
  if (i < 0 || folded[i] == collapse) return;
  touched = true;
  folded[i] = collapse;
  if (floats[i]) return;
  if (collapse)
    restoreDisplaced(i);
  else
    collapseOthersOfGroup(i);
}

bool DockLayout::statesAreDefault() const {
  DockLayout defaults = *this;
  defaults.applyDefaultStates();
  for (int i = 0; i < kWindows; ++i)
    if (folded[i] != defaults.folded[i] && !floats[i]) return false;
  return true;
}

// Floating a window, or docking it as the default has it, is no change of
// the docked windows: they still follow each size's default.
void DockLayout::undock(std::string_view title) {
  const int i = slotOf(title);
  if (i < 0 || floats[i] || title == kCentralWindow) return;
  floats[i] = true;
  // As a dock shows another tab when one is torn out.
  if (!folded[i]) restoreDisplaced(i);
  touched = touched || !statesAreDefault();
}

void DockLayout::dock(std::string_view title, bool collapse) {
  const int i = slotOf(title);
  if (i < 0 || !floats[i]) return;
  floats[i] = false;
  folded[i] = collapse;
  displaced[i] = -1;
  if (!collapse) collapseOthersOfGroup(i);
  touched = touched || !statesAreDefault();
}

bool DockLayout::holdsItsContent(std::string_view title, const WindowPlacement& place) const {
  const int i = slotOf(title);
  return i >= 0 && kSlots[i].measured && !place.collapsed && place.size.y + 0.5f >= need(i, place.size.x);
}

bool DockLayout::dragEdges(std::string_view title, float top, float bottom, float left, float right) {
  const int i = slotOf(title);
  if (i < 0 || floats[i] || folded[i]) return true;
  const auto moved = [](float d) { return std::fabs(d) >= 0.5f; };
  if ((moved(top) && moved(bottom)) || (moved(left) && moved(right))) return false;
  const int c = kSlots[i].column;
  const Plan p = plan(c);
  int at = 0;
  while (at < p.count && p.rows[at].slot[0] != i && p.rows[at].slot[1] != i) ++at;
  if (at == p.count) return true;
  const Row& mine = p.rows[at];
  const bool paired = mine.slot[1] >= 0;

  if ((moved(top) || moved(bottom)) && p.leftover > 0) {
    // Between this row and the nearest open one on the dragged side, what
    // both have above their needs changes hands.
    const int step = moved(bottom) ? 1 : -1;
    int other = -1;
    for (int k = at + step; k >= 0 && k < p.count && other < 0; k += step)
      if (!p.rows[k].collapsed) other = k;
    if (other >= 0) {
      const Row& theirs = p.rows[other];
      const float mineOver = mine.height - mine.need, theirsOver = theirs.height - theirs.need;
      const float grown = std::clamp(moved(bottom) ? bottom : -top, -mineOver, theirsOver);
      // The weights the plan used (a column without any gets its first
      // main-road window's), then the two rows' new ones.
      for (int k = 0; k < p.count; ++k) {
        const Row& r = p.rows[k];
        if (r.collapsed) continue;
        const float stored = weights[r.slot[0]] + (r.slot[1] >= 0 ? weights[r.slot[1]] : 0);
        if (stored <= 0) weights[r.slot[r.slot[1] >= 0 ? 1 : 0]] = r.weight;
      }
      const auto setRowWeight = [&](const Row& r, float weight) {
        if (r.slot[1] < 0) {
          weights[r.slot[0]] = weight;
          return;
        }
        const float a = weights[r.slot[0]], b = weights[r.slot[1]];
        weights[r.slot[0]] = a + b > 0 ? weight * a / (a + b) : 0;
        weights[r.slot[1]] = a + b > 0 ? weight * b / (a + b) : weight;
      };
      setRowWeight(mine, (mineOver + grown) * p.weightSum / p.leftover);
      setRowWeight(theirs, (theirsOver - grown) * p.weightSum / p.leftover);
      normalizeWeights(c);
      touched = true;
    }
  }

  // The border between the two windows beside each other stays; the others
  // are column borders.
  const bool leftIsColumnBorder = !(paired && mine.slot[1] == i);
  const bool rightIsColumnBorder = !(paired && mine.slot[0] == i);
  const bool leftMoved = moved(left) && leftIsColumnBorder && c > 0;
  const bool rightMoved = moved(right) && rightIsColumnBorder && c + 1 < kColumns;
  if (rightMoved)
    moveColumnBorder(c, columnBorder(c) + right);
  else if (leftMoved)
    moveColumnBorder(c - 1, columnBorder(c - 1) + left);
  return true;
}

float DockLayout::columnBorder(int border) const {
  const std::array<float, kColumns> w = columnWidths();
  float x = pos.x;
  for (int c = 0; c <= border && c < kColumns; ++c) x += w[c];
  return x;
}

bool DockLayout::moveColumnBorder(int border, float x) {
  if (border < 0 || border + 1 >= kColumns || !(size.x > 0) || !std::isfinite(x)) return false;
  std::array<float, kColumns> w = columnWidths();
  const float both = w[border] + w[border + 1];
  const float smallestBefore = smallestColumnWidth(border), smallestAfter = smallestColumnWidth(border + 1);
  if (both < smallestBefore + smallestAfter) return false;
  const float before = std::clamp(std::round(x - (columnBorder(border) - w[border])), smallestBefore, both - smallestAfter);
  if (before == w[border]) return false;
  w[border] = before;
  w[border + 1] = both - before;
  for (int k = 0; k < kColumns; ++k) widths[k] = w[k] / size.x;
  customWidths = true;
  touched = true;
  return true;
}

void DockLayout::writeSettings(ImGuiTextBuffer* out) const {
  bool anyFloating = false;
  for (bool f : floats) anyFloating = anyFloating || f;
  if (!touched && !customWidths && !anyFloating) return;
  out->appendf("[DockLayout][Columns]\nCustom=%d\nWidths=%.9g,%.9g,%.9g\n\n", customWidths ? 1 : 0, widths[0],
               widths[1], widths[2]);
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
    if (std::sscanf(text.c_str(), "Custom=%d", &flag) == 1) customWidths = flag != 0;
    if (std::sscanf(text.c_str(), "Widths=%f,%f,%f", &a, &b, &c) == 3) {
      const float sum = a + b + c;
      if (isShare(a) && isShare(b) && isShare(c) && std::fabs(sum - 1) < 0.01f)
        widths = {a / sum, b / sum, c / sum};
      else
        customWidths = false;
    }
    return;
  }
  const int i = slotOf(entry);
  if (i < 0) return;
  touched = true;
  float weight = 0;
  if (std::sscanf(text.c_str(), "Weight=%f", &weight) == 1 && isShare(weight)) weights[i] = weight;
  if (std::sscanf(text.c_str(), "Collapsed=%d", &flag) == 1) folded[i] = flag != 0;
  if (std::sscanf(text.c_str(), "Floating=%d", &flag) == 1) floats[i] = flag != 0;
}

void DockLayout::settingsRead(const SavedPlace& savedPlace) {
  // Column widths that leave a column below its smallest are not used.
  if (customWidths) {
    for (int c = 0; c < kColumns; ++c)
      if (!(widths[c] * size.x >= smallestColumnWidth(c))) customWidths = false;
  }
  // A window floats again only in a place of its own inside the main window
  // (a pixel of slack for a size rounded once) that covers at most half of
  // it; otherwise it is docked. The central place is docked and open.
  for (int i = 0; i < kWindows; ++i) {
    if (!floats[i]) continue;
    const std::optional<WindowPlacement> saved = savedPlace ? savedPlace(kSlots[i].title) : std::nullopt;
    const auto inside = [&](float from, float length, float start, float extent) {
      return from >= start - 1 && from + length <= start + extent + 1;
    };
    floats[i] = saved && kSlots[i].title != kCentralWindow && saved->size.x > 0 && saved->size.y > 0 &&
                inside(saved->pos.x, saved->size.x, pos.x, size.x) && inside(saved->pos.y, saved->size.y, pos.y, size.y) &&
                saved->size.x * saved->size.y <= size.x * size.y / 2;
  }
  folded[slotOf(kCentralWindow)] = false;
  for (int c = 0; c < kColumns; ++c) normalizeWeights(c);
  // One open docked window per group: the first.
  for (int i = 0; i < kWindows; ++i)
    if (!folded[i] && !floats[i]) collapseOthersOfGroup(i);
  displaced.fill(-1);
}

std::optional<WindowPlacement> defaultWindowPlacement(std::string_view title, ImVec2 viewportPos,
                                                      ImVec2 viewportSize) {
  return DockLayout(viewportPos, viewportSize).placement(title);
}
