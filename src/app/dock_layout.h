#pragma once
// Our stand-in for a dock space (this Dear ImGui has no docking). The
// seventeen windows share the main viewport in three columns without
// overlap, the "Image window" largest. The windows of a column share its
// height: collapsing a window (the arrow of its title bar) gives its room to
// the others of its column, expanding it takes a share back, and dragging the
// border between two neighbours resizes both. Where a column cannot give
// every window the room its content needs, the least needed windows start
// collapsed, as a dock's tabs would hide them. A window dragged away by its
// title bar floats where it is put until it is dragged back to its place.
// "imgui.ini" keeps what the user changes.
#include <array>
#include <optional>
#include <string_view>

#include <imgui.h>

struct WindowPlacement {
  ImVec2 pos;
  ImVec2 size;  // of the title bar alone when collapsed
  bool collapsed = false;
};

// The seventeen window titles, in drawing order.
extern const std::array<const char*, 17> kWindowTitles;

// What the layout's sizes are measured in: the interface font and the style.
struct LayoutMetrics {
  float fontSize = 16;
  float framePaddingY = 3;
  float itemSpacingX = 8;
  float itemSpacingY = 4;
  float windowPaddingX = 8;
  float windowPaddingY = 8;
  float minWindowHeight = 32;
  float charWidth = 6.72f;  // the mean advance of English text
  float frameHeight() const { return fontSize + 2 * framePaddingY; }
  // Those of the current Dear ImGui context; without one, the program's
  // 16-pixel font in the dark style.
  static LayoutMetrics current();
};

// Where the windows are: the default arrangement for a viewport, changed the
// way a user changes a dock. Until the first change the layout follows the
// viewport with the default of each size; afterwards it keeps its
// proportions.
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

  void setViewport(ImVec2 viewportPos, ImVec2 viewportSize);
  // Collapsing gives the window's room to the others of its column;
  // expanding takes its share back, at least what its content needs.
  void setCollapsed(std::string_view title, bool collapsed);
  // A user dragged edges of an expanded docked window by these amounts
  // (positive: right or down): a top or bottom edge moves the border to the
  // neighbour above or below, a left or right edge the border to the next
  // column. False when both edges of one axis moved: the window was moved.
  bool dragEdges(std::string_view title, float top, float bottom, float left, float right);
  void setFloating(std::string_view title, bool floating);

  // The user's changes, as lines of "imgui.ini" (nothing while there are
  // none), and one such line read back.
  void writeSettings(ImGuiTextBuffer* out) const;
  void readSetting(std::string_view entry, std::string_view line);

 private:
  struct Rows;
  void applyDefaults();
  float minHeight(int slot, float columnWidth) const;
  float smallestHeight() const;
  float columnWidth(int column) const;
  float columnLeft(int column) const;
  Rows rows(int column) const;

  LayoutMetrics m;
  ImVec2 pos, size;
  bool custom = false;
  std::array<float, kColumns> widths{};    // fractions of the viewport's width
  std::array<float, kWindows> weights{};   // shares of the column's height
  std::array<bool, kWindows> folded{};     // collapsed
  std::array<bool, kWindows> floats{};
  // The weights before the last collapse or expand of a window: reversed
  // next, it restores them.
  int undoSlot = -1;
  std::array<float, kWindows> undoWeights{};
};

// The default placement of a window inside a viewport; empty for an unknown title.
std::optional<WindowPlacement> defaultWindowPlacement(std::string_view title, ImVec2 viewportPos,
                                                      ImVec2 viewportSize);

// Once per frame, before the windows: follows the main viewport and what the
// user did to the windows in the frame before.
void dockSpaceOverMainViewport();

// Before ImGui::Begin of a window: its place, size and collapsed state in the
// layout (nothing for a floating window).
void setNextWindowDefaultPlacement(const char* title);

// ImGui::Begin of one of the seventeen windows, in its place in the layout.
// Always pair with ImGui::End, as with ImGui::Begin.
bool beginPlacedWindow(const char* title, ImGuiWindowFlags flags = 0);

// Puts the next item on the current line when an item of this width still
// fits there; otherwise it starts a new line (rows of buttons wrap instead of
// being cut off by a narrow window).
void sameLineIfFits(float width);
// The width of a button of default size with this label.
float buttonWidth(const char* label);
// TextWrapped without a format and without the length limit of Dear ImGui's
// formatting buffer: paths and names may hold '%', and long texts fit whole.
void wrappedText(std::string_view text);
// The height of a list box that shows this many one-line rows whole.
float listBoxHeight(int rows);
// After a row of a list: while it is hovered and too narrow for its text, the
// whole text in a tooltip.
void wholeTextTooltip(std::string_view text);
