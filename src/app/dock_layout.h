#pragma once
// Our stand-in for a dock space (this Dear ImGui has no docking): the layout
// arithmetic, plain and without a frame. The seventeen windows share the
// main viewport in three columns without overlap, the "Image window" (the
// dock's central place) largest. A column's windows stand one above the
// other, except "Selector Tool", which stands beside "Manage output data"
// while both are open. Windows that a dock would show as tabs of one place
// form a group: opening one collapses the others of its group, and
// collapsing it again brings back the one it displaced. Every open window
// gets what its content needs; what a column has left over goes to its
// windows by their weights, which dragging the border between two
// neighbours changes. A window sized by its content ("Selector Tool",
// "Navigation", "Description") gets nothing beyond its need while another
// open window of its column can take the room. A side column whose windows
// are all collapsed keeps only its smallest width. Where a column is short,
// the windows off the main road give way first; an open "Description" keeps
// its longest help text whole, the canvas giving way for it. A window torn
// out of its place floats in front of the docked ones until it is docked
// again, starting at least as large as its content needs. "imgui.ini" keeps
// what the user changes; what it gives is used only where it makes a sound
// layout. The running program's side (placing the windows, reading drags,
// the splitters, the drop hint) is in dock_space.h.
#include <array>
#include <functional>
#include <optional>
#include <utility>
#include <string_view>
#include <vector>

#include <imgui.h>

#include "app/dock_space.h"

struct WindowPlacement {
  ImVec2 pos;
  ImVec2 size;  // of the title bar alone when collapsed
  bool collapsed = false;
};

// The seventeen window titles, in drawing order.
extern const std::array<const char*, 17> kWindowTitles;
// The index of a title in kWindowTitles; -1 for another title.
int windowIndex(std::string_view title);
// The dock's central place: never floating, and restored open.
inline constexpr std::string_view kCentralWindow = "Image window";

// What the layout's sizes are measured in: the interface font and the style.
struct LayoutMetrics {
  float fontSize = 16;
  float framePaddingX = 4;
  float framePaddingY = 3;
  float itemSpacingX = 8;
  float itemSpacingY = 4;
  float itemInnerSpacingX = 4;
  float windowPaddingX = 8;
  float windowPaddingY = 8;
  float minWindowHeight = 32;
  float charWidth = 6.72f;              // the mean advance of English text
  float selectorTitleWidth = 90;        // of the text "Selector Tool"
  float treeButtonsTextWidth = 248;     // of the three buttons' texts of "Directory tree"
  // The interface font, which measures the longest help text; without one,
  // that text is estimated from charWidth.
  const ImFont* font = nullptr;
  float frameHeight() const { return fontSize + 2 * framePaddingY; }
  // The height of the longest help text any window shows, wrapped at this width.
  float longestHelpHeight(float wrapWidth) const;
  // Those of the current Dear ImGui context; without one, the program's
  // 16-pixel font in the dark style.
  static LayoutMetrics current();
};

// Where the windows are: the default arrangement for a viewport, changed the
// way a user changes a dock. Until the first change the collapsed windows and
// the column widths are those of each size's default; afterwards the layout
// keeps what the user chose, and its proportions.
class DockLayout {
 public:
  static constexpr int kWindows = 17;
  static constexpr int kColumns = 3;

  DockLayout(ImVec2 viewportPos, ImVec2 viewportSize, const LayoutMetrics& metrics = LayoutMetrics::current());

  // Empty for an unknown title and for a floating window.
  std::optional<WindowPlacement> placement(std::string_view title) const;
  // Where a floating window would go when docked again.
  std::optional<WindowPlacement> homePlacement(std::string_view title) const;
  bool collapsed(std::string_view title) const;
  bool floating(std::string_view title) const;
  // The height the window's content needs, expanded, at this width.
  float neededHeight(std::string_view title, float width) const;

  void setViewport(ImVec2 viewportPos, ImVec2 viewportSize);
  // Expanding a window collapses the others of its group; collapsing it
  // expands again the one its expansion collapsed.
  void setCollapsed(std::string_view title, bool collapsed);
  // The x of the border between a column and the next (0: left and middle,
  // 1: middle and right), and a user's drag of it to x, each column kept at
  // its smallest width or wider. A column whose windows are all collapsed
  // keeps its smallest width: its border does not move. True when the border
  // moved.
  float columnBorder(int border) const;
  bool moveColumnBorder(int border, float x);
  // A user's drag of the border between two windows of a column to y: the
  // border above the window `below` (the first of its row). The nearest open
  // window above it and the nearest below, each not sized by its content,
  // share what they have above their needs; the collapsed windows between
  // move along. True when the border moved.
  bool moveRowBorder(std::string_view below, float y);
  // The borders inside the dock that a drag moves, where they lie: those
  // between columns (columnBorder >= 0, vertical) and those between two
  // windows of a column (below names the window under it, horizontal).
  struct Splitter {
    int columnBorder = -1;
    std::string_view below;
    ImVec2 from, to;
  };
  std::vector<Splitter> splitters() const;
  // Out of its column (never the central place), and back into its place,
  // open or collapsed.
  void undock(std::string_view title);
  void dock(std::string_view title, bool collapsed);
  // A size grown to what the window's content needs, expanded: where it
  // starts floating (restored from "imgui.ini" in any size, or torn out
  // while collapsed), it shows its content when open.
  ImVec2 floatingSize(std::string_view title, ImVec2 size) const;
  // True for an open window whose content the layout measures whole and
  // which this place gives that height: it never needs a scrollbar there.
  bool holdsItsContent(std::string_view title, const WindowPlacement& place) const;

  // The user's changes, as lines of "imgui.ini" (nothing while there are
  // none); such lines read back one by one, then checked together. A window
  // stays floating only where the place the file gave it (savedPlace: from
  // its own "[Window]" entry) lies inside the main window and covers at most
  // half of it.
  using SavedPlace = std::function<std::optional<WindowPlacement>(std::string_view title)>;
  void writeSettings(ImGuiTextBuffer* out) const;
  void readSetting(std::string_view entry, std::string_view line);
  void settingsRead(const SavedPlace& savedPlace = {});

 private:
  struct Row;
  struct Plan;
  void applyDefaultStates();
  bool statesAreDefault() const;
  void defaultWeights(int column);
  void normalizeWeights(int column);
  void collapseOthersOfGroup(int slot);
  void restoreDisplaced(int slot);
  float need(int slot, float width) const;
  bool descriptionOpen() const;
  float imageHeight(float share, float width) const;
  float navigationHeight(float width) const;
  float toolWidth() const;
  float smallestHeight() const;
  float smallestColumnWidth(int column) const;
  float floatingWidth(int slot) const;
  bool columnFolded(int column) const;
  bool columnBorderMoves(int border) const;
  std::array<float, kColumns> expandedWidths(bool useCustom) const;
  std::array<float, kColumns> columnWidths(bool useCustom = true) const;
  Plan plan(int column) const;

  LayoutMetrics m;
  ImVec2 pos, size;
  bool touched = false;        // the user changed the windows' states or weights
  bool customWidths = false;   // the user dragged a column border
  std::array<float, kColumns> widths{};   // fractions of the viewport's width
  std::array<float, kWindows> weights{};  // shares of what the column has left over
  std::array<bool, kWindows> folded{};    // collapsed
  std::array<bool, kWindows> floats{};
  std::array<int, kWindows> displaced{};  // the group member each window's expansion collapsed
  mutable std::pair<float, float> helpMeasured{-1, 0};  // a width and the longest help text's height there
};

// The default placement of a window inside a viewport; empty for an unknown title.
std::optional<WindowPlacement> defaultWindowPlacement(std::string_view title, ImVec2 viewportPos,
                                                      ImVec2 viewportSize);
