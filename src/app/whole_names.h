#pragma once
// Names shown whole. Dear ImGui reads "##" in a widget's label as the start
// of its ID and hides the rest, so the widgets that show a name (a label, a
// file or folder name, a row holding one) take a hidden ID of their own and
// the text is drawn as it is. Each stands in the caller's ID scope, as the
// rows and buttons do.
#include <string>
#include <string_view>

#include <imgui.h>

// The name on one line: control characters (a line break in a file name) are
// shown as U+FFFD. For showing only; files are opened by their real bytes.
std::string oneLineName(std::string_view name);

// The size of a text as the widgets below draw it ("##" and what follows included).
ImVec2 wholeTextSize(const char* text);
// A selectable row showing the text whole, one line per line of the text.
// True when pressed, as ImGui::Selectable.
bool wholeTextSelectable(const char* text, bool selected);
// A button of default size showing the text whole. True when pressed.
bool wholeTextButton(const char* text);
