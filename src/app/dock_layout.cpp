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
  bool measured = false;  // holds a window sized by its content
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

float DockLayout::floatingWidth(int slot) const {
  // The tool buttons, the project's title, a button of "Navigation"; a
  // window of a side column as wide as that column is by default.
  const std::string_view t = kSlots[slot].title;
  if (t == "Selector Tool") return toolWidth();
  if (t == "Manage output data") return kProjectMin;
  const int column = kSlots[slot].column;
  if (column == kMiddle) return kNavButtonWidth + 2 * m.windowPaddingX;
  return std::max(smallestColumnWidth(column), expandedWidths(false)[column]);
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

bool DockLayout::columnFolded(int column) const {
  for (int i = 0; i < kWindows; ++i)
    if (kSlots[i].column == column && !floats[i] && !folded[i]) return false;
  return true;
}

std::array<float, DockLayout::kColumns> DockLayout::columnWidths(bool useCustom) const {
  // A side column with no open window keeps its smallest width, none where
  // all of its windows float; the middle column takes the rest.
  std::array<float, kColumns> w = expandedWidths(useCustom);
  for (int c : {kLeft, kRight}) {
    if (!columnFolded(c)) continue;
    bool docked = false;
    for (int i = 0; i < kWindows; ++i) docked = docked || (kSlots[i].column == c && !floats[i]);
    w[c] = docked ? std::min(w[c], smallestColumnWidth(c)) : 0;
  }
  w[kMiddle] = size.x - w[kLeft] - w[kRight];
  return w;
}

std::array<float, DockLayout::kColumns> DockLayout::expandedWidths(bool useCustom) const {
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
      last->mainRoad = last->mainRoad || kSlots[i].mainRoad;
      last->measured = last->measured || kSlots[i].measured;
      last->weight = last->measured ? 0 : last->weight + weights[i];
      continue;
    }
    Row& r = p.rows[p.count++];
    r.slot[0] = i;
    r.collapsed = folded[i];
    r.mainRoad = kSlots[i].mainRoad;
    r.measured = kSlots[i].measured;
    r.need = folded[i] ? bar : need(i, p.width);
    // A window sized by its content takes no room beyond its need.
    r.weight = folded[i] || r.measured ? 0 : weights[i];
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
    // No open window has a weight: the room goes to the main road's first
    // that is not sized by its content, and only where there is none to one
    // that is.
    int first = -1;
    for (int pass = 0; pass < 4 && first < 0; ++pass)
      for (int k = 0; k < p.count && first < 0; ++k) {
        const Row& r = p.rows[k];
        if (!r.collapsed && (pass >= 2 || !r.measured) && (pass % 2 == 1 || r.mainRoad)) first = k;
      }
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

ImVec2 DockLayout::floatingSize(std::string_view title, ImVec2 from) const {
  const int i = slotOf(title);
  if (i < 0) return from;
  const float width = std::max(from.x, floatingWidth(i));
  return ImVec2(width, std::max(from.y, std::ceil(need(i, width))));
}

bool DockLayout::holdsItsContent(std::string_view title, const WindowPlacement& place) const {
  const int i = slotOf(title);
  return i >= 0 && kSlots[i].measured && !place.collapsed && place.size.y + 0.5f >= need(i, place.size.x);
}

float DockLayout::columnBorder(int border) const {
  const std::array<float, kColumns> w = columnWidths();
  float x = pos.x;
  for (int c = 0; c <= border && c < kColumns; ++c) x += w[c];
  return x;
}

bool DockLayout::columnBorderMoves(int border) const {
  if (border < 0 || border + 1 >= kColumns || columnFolded(border) || columnFolded(border + 1)) return false;
  const std::array<float, kColumns> w = columnWidths();
  return w[border] + w[border + 1] > smallestColumnWidth(border) + smallestColumnWidth(border + 1);
}

bool DockLayout::moveColumnBorder(int border, float x) {
  if (!columnBorderMoves(border) || !(size.x > 0) || !std::isfinite(x)) return false;
  const std::array<float, kColumns> w = columnWidths();
  const float both = w[border] + w[border + 1];
  const float smallestBefore = smallestColumnWidth(border), smallestAfter = smallestColumnWidth(border + 1);
  const float before = std::clamp(std::round(x - (columnBorder(border) - w[border])), smallestBefore, both - smallestAfter);
  if (before == w[border]) return false;
  // The side column beside the border gets its new width; the other side
  // keeps the width it has open, also while it is collapsed to its smallest.
  std::array<float, kColumns> kept = expandedWidths(true);
  const int side = border == 0 ? kLeft : kRight;
  kept[side] = side == border ? before : both - before;
  for (int c : {kLeft, kRight}) widths[c] = kept[c] / size.x;
  widths[kMiddle] = 1 - widths[kLeft] - widths[kRight];
  customWidths = true;
  touched = true;
  return true;
}

namespace {

// The nearest row from `from` on (step 1: down, -1: up) that is open and not
// sized by its content: the one that gives or takes the room where a border
// moves; -1 for none.
template <typename Rows>
int growingRow(const Rows& rows, int count, int from, int step) {
  for (int k = from; k >= 0 && k < count; k += step)
    if (!rows[k].collapsed && !rows[k].measured) return k;
  return -1;
}

}  // namespace

bool DockLayout::moveRowBorder(std::string_view below, float y) {
  const int i = slotOf(below);
  if (i < 0 || floats[i] || !std::isfinite(y)) return false;
  const int c = kSlots[i].column;
  const Plan p = plan(c);
  int at = 0;
  while (at < p.count && p.rows[at].slot[0] != i) ++at;
  if (at == 0 || at >= p.count || !(p.leftover > 0)) return false;
  const int up = growingRow(p.rows, p.count, at - 1, -1), down = growingRow(p.rows, p.count, at, 1);
  if (up < 0 || down < 0) return false;
  const Row &above = p.rows[up], &under = p.rows[down];
  const float aboveOver = above.height - above.need, underOver = under.height - under.need;
  const float moved = std::clamp(y - pos.y - p.rows[at].top, -aboveOver, underOver);
  if (std::fabs(moved) < 0.01f) return false;
  // The weights the plan used (a column without any gets its first
  // main-road window's), then the two rows' new ones.
  const auto setRowWeight = [&](const Row& r, float weight) {
    if (r.slot[1] < 0) {
      weights[r.slot[0]] = weight;
      return;
    }
    const float a = weights[r.slot[0]], b = weights[r.slot[1]];
    weights[r.slot[0]] = a + b > 0 ? weight * a / (a + b) : 0;
    weights[r.slot[1]] = a + b > 0 ? weight * b / (a + b) : weight;
  };
  for (int k = 0; k < p.count; ++k)
    if (!p.rows[k].collapsed && !p.rows[k].measured) setRowWeight(p.rows[k], p.rows[k].weight);
  setRowWeight(above, (aboveOver + moved) * p.weightSum / p.leftover);
  setRowWeight(under, (underOver - moved) * p.weightSum / p.leftover);
  normalizeWeights(c);
  touched = true;
  return true;
}

std::vector<DockLayout::Splitter> DockLayout::splitters() const {
  std::vector<Splitter> found;
  for (int b = 0; b + 1 < kColumns; ++b) {
    if (!columnBorderMoves(b)) continue;
    const float x = columnBorder(b);
    found.push_back({b, {}, ImVec2(x, pos.y), ImVec2(x, pos.y + size.y)});
  }
  for (int c = 0; c < kColumns; ++c) {
    const Plan p = plan(c);
    if (!(p.leftover > 0)) continue;
    for (int k = 1; k < p.count; ++k) {
      const int up = growingRow(p.rows, p.count, k - 1, -1), down = growingRow(p.rows, p.count, k, 1);
      if (up < 0 || down < 0) continue;
      const Row &above = p.rows[up], &under = p.rows[down];
      if (above.height - above.need < 0.5f && under.height - under.need < 0.5f) continue;
      const float y = pos.y + std::round(p.rows[k].top);
      found.push_back({-1, kSlots[p.rows[k].slot[0]].title, ImVec2(p.left, y), ImVec2(p.left + p.width, y)});
    }
  }
  return found;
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
