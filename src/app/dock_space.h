#pragma once
// The dock stand-in in the running program: places the seventeen windows as
// the layout (dock_layout.h) says and reads what the user does to them. A
// window moves only by its title bar: dragged clearly out of its place it
// floats, and while it is dragged its home place is shown, where a drop (or
// a double click on its title bar) docks it again. The "Image window" never
// floats. Docked windows have no edges of their own: every border inside the
// dock, between two columns or between two windows of a column, is a
// splitter that moves both sides. Floating windows are opaque, collapsed
// too, and stay in front of the docked ones.
#include <string_view>

#include <imgui.h>

// Once per frame, before the windows: follows the main viewport and what the
// user did to the windows, the splitters and the drop hint.
void dockSpaceOverMainViewport();

// Before ImGui::Begin of a window: its place, size and collapsed state in the
// layout; for a floating window, its place kept inside the main window.
// True for a docked window.
bool setNextWindowDefaultPlacement(const char* title);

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
