/*
 * Shows names exactly as they are. Control bytes are replaced for display, and selectables and
 * buttons use the hidden ID "##name" while RenderText draws the full text, "##" included, with
 * hiding turned off.
 */
#include "app/whole_names.h"

#include <imgui_internal.h>

// Works byte by byte. C0 controls and DEL each become U+FFFD, and a C1 control, encoded as C2
// followed by 80 to 9F, becomes one U+FFFD. Every other byte, multi-byte UTF-8 included, is
// copied. "a\nb" becomes a, U+FFFD, b.
std::string oneLineName(std::string_view name) {
  static const char kReplacement[] = "\xEF\xBF\xBD";  // U+FFFD
  std::string out;
  out.reserve(name.size());
  for (std::size_t i = 0; i < name.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(name[i]);
    if (c < 0x20 || c == 0x7F) {
      out += kReplacement;
    } else if (c == 0xC2 && i + 1 < name.size() && static_cast<unsigned char>(name[i + 1]) < 0xA0 &&
               static_cast<unsigned char>(name[i + 1]) >= 0x80) {
      out += kReplacement;  // U+0080 to U+009F
      ++i;
    } else {
      out += name[i];
    }
  }
  return out;
}

ImVec2 wholeTextSize(const char* text) { return ImGui::CalcTextSize(text, nullptr, false); }

bool wholeTextSelectable(const char* text, bool selected) {
  // The text position is read before Selectable moves the cursor past the row.
  const ImGuiWindow* window = ImGui::GetCurrentWindow();
  // Where Selectable puts its own label.
  const ImVec2 textPos(window->DC.CursorPos.x, window->DC.CursorPos.y + window->DC.CurrLineTextBaseOffset);
  // Laid out as wide as the text, hovered and highlighted over the whole row.
  const bool pressed =
      ImGui::Selectable("##name", selected, ImGuiSelectableFlags_SpanAvailWidth, wholeTextSize(text));
  ImGui::RenderText(textPos, text, nullptr, false);
  return pressed;
}

bool wholeTextButton(const char* text) {
  // The button is the text size plus FramePadding on each side, and the text is drawn one padding
  // in from the button's top-left corner.
  const ImVec2 padding = ImGui::GetStyle().FramePadding;
  const ImVec2 textSize = wholeTextSize(text);
  const bool pressed = ImGui::Button("##name", ImVec2(textSize.x + 2 * padding.x, textSize.y + 2 * padding.y));
  const ImVec2 min = ImGui::GetItemRectMin();
  ImGui::RenderText(ImVec2(min.x + padding.x, min.y + padding.y), text, nullptr, false);
  return pressed;
}
