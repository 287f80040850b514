#pragma once
// Our stand-in for a dock space (this Dear ImGui has no docking): every
// window gets a default place and size on first use, tiling the main
// viewport without overlap, the "Image window" largest. "imgui.ini" keeps
// what the user changes afterwards.
#include <array>
#include <optional>
#include <string_view>

#include <imgui.h>

struct WindowPlacement {
  ImVec2 pos;
  ImVec2 size;
};

// The seventeen window titles, in drawing order.
extern const std::array<const char*, 17> kWindowTitles;

// The default placement of a window inside a viewport; empty for an unknown title.
std::optional<WindowPlacement> defaultWindowPlacement(std::string_view title, ImVec2 viewportPos,
                                                      ImVec2 viewportSize);

// Once per frame, before the windows: remembers the main viewport's work area.
void dockSpaceOverMainViewport();

// Before ImGui::Begin of a window: its default placement, used on first use
// and, while the window stays in it, again when the main window is resized.
void setNextWindowDefaultPlacement(const char* title);

// ImGui::Begin of one of the seventeen windows, with its default placement.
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
