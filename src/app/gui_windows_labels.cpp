// "Manage labels" (the pool of available labels) and "Label picker" (the
// chosen labels that new and selected marks carry).
#include <algorithm>
#include <cstddef>
#include <string>

#include <imgui_internal.h>

#include "app/dock_layout.h"
#include "app/gui_windows.h"
#include "app/help_texts.h"
#include "app/whole_names.h"

namespace {

// "Add Label" keeps out the characters that quote or separate cells and
// labels in the exported CSV files. Enter adds the text as typed.
std::string withoutSeparators(std::string text) {
  for (char c : {'"', '\'', ',', ';'}) text.erase(std::remove(text.begin(), text.end(), c), text.end());
  return text;
}

// Dear ImGui refuses a paste that does not fit the buffer whole. This filter
// of the "new label" input lets the characters of a paste (or of typing)
// through only while they fit, so a long paste keeps its first whole
// characters, as typing does. One per input and frame.
class FitFilter {
 public:
  explicit FitFilter(std::size_t capacity) : capacity(capacity) {}
  static int callback(ImGuiInputTextCallbackData* data) {
    return static_cast<FitFilter*>(data->UserData)->refuse(data->EventChar) ? 1 : 0;
  }

 private:
  bool refuse(unsigned int c) {
    // Only the input being edited filters characters: its state is the active one.
    const ImGuiInputTextState& state = ImGui::GetCurrentContext()->InputTextState;
    // Typing inserts each character before the next is filtered; a paste
    // filters all its characters first.
    if (state.CurLenA != length || state.Stb.cursor != cursor) {
      length = state.CurLenA;
      cursor = state.Stb.cursor;
      taken = 0;
      full = false;
    }
    const int from = std::min(state.Stb.select_start, state.Stb.select_end);
    const int to = std::max(state.Stb.select_start, state.Stb.select_end);
    const std::size_t replaced =
        from < to ? static_cast<std::size_t>(ImTextCountUtf8BytesFromStr(state.TextW.Data + from, state.TextW.Data + to))
                  : 0;
    const std::size_t bytes = c < 0x80 ? 1 : c < 0x800 ? 2 : c < 0x10000 ? 3 : 4;
    const std::size_t room = capacity - 1 + replaced - static_cast<std::size_t>(length);
    full = full || taken + bytes > room;
    if (!full) taken += bytes;
    return full;
  }

  std::size_t capacity;  // with the terminator
  int length = -1;
  int cursor = -1;
  std::size_t taken = 0;
  bool full = false;
};

// Wraps a flow of buttons: a button joins the current line while the running
// width of the line's buttons is below the width of a whole line.
class ButtonFlow {
 public:
  // Call before each button of the flow.
  void place(const std::string& label) {
    const int w = static_cast<int>(ImGui::CalcTextSize(label.c_str()).x + 4 * ImGui::GetStyle().FramePadding.x);
    runningWidth += w;
    if (ImGui::GetContentRegionAvail().x > runningWidth)
      ImGui::SameLine();
    else
      runningWidth = w;
  }

 private:
  int runningWidth = 0;
};

}  // namespace

void GuiWindows::drawManageLabelsWindow() {
  const bool open = beginPlacedWindow("Manage labels");
  if (ImGui::IsItemHovered())  // the title bar
    description = "Manage available labels here. Add or remove label from available labels pool. ";
  if (ImGui::IsWindowHovered())
    description = std::string("To add another label, enter new label name and press add label button. ") +
                  "Double click on label to remove it. Labels added here will be shown in label picker tab " +
                  "for tagging selections and ratios/distances. ";
  if (!open) {
    ImGui::End();
    return;
  }
  // Room for the input's label beside it: 60 pixels, or what this font needs.
  ImGui::PushItemWidth(
      -std::max(60.0f, ImGui::CalcTextSize("new label").x + ImGui::GetStyle().ItemInnerSpacing.x));
  FitFilter fit(sizeof newLabelBuffer);
  if (ImGui::InputTextWithHint("new label", "enter new label name here", newLabelBuffer, sizeof newLabelBuffer,
                               ImGuiInputTextFlags_EnterReturnsTrue | ImGuiInputTextFlags_CallbackCharFilter,
                               FitFilter::callback, &fit))
    availableLabels.push_back(newLabelBuffer);
  if (ImGui::IsItemHovered()) description = "Enter new label name and press \"Add Label\" button.";
  if (ImGui::Button("Add Label", ImVec2(150, 25))) availableLabels.push_back(withoutSeparators(newLabelBuffer));
  if (ImGui::IsItemHovered()) description = "Adds new label to available labels list.";

  const ImVec2 avail = ImGui::GetContentRegionAvail();
  if (ImGui::BeginListBox("labels", ImVec2(0, std::max(avail.y - 40, 60.0f)))) {
    for (std::size_t i = 0; i < availableLabels.size(); ++i) {
      ImGui::PushID(static_cast<int>(i));
      wholeTextSelectable(availableLabels[i].c_str(), false);
      // The label that moves into place i is drawn again next frame.
      if (ImGui::IsItemHovered() && ImGui::IsMouseDoubleClicked(0))
        availableLabels.erase(availableLabels.begin() + static_cast<std::ptrdiff_t>(i));
      if (ImGui::IsItemHovered()) {
        const std::string quoted = i < availableLabels.size() ? "\"" + availableLabels[i] + "\"" : "";
        description = "Double click to remove label " + quoted + " from available labels list.";
      }
      ImGui::PopID();
    }
    ImGui::EndListBox();
  }
  ImGui::PopItemWidth();
  ImGui::End();
}

void GuiWindows::drawLabelPickerWindow() {
  const bool open = beginPlacedWindow("Label picker");
  if (ImGui::IsItemHovered())  // the title bar
    description = "This windows gives a possibility to tag selections and ratios with labels. ";
  if (ImGui::IsWindowHovered())
    description = kLabelPickerHelp;
  if (!open) {
    ImGui::End();
    return;
  }

  ImGui::TextUnformatted("available labels:");
  ImGui::NewLine();
  ButtonFlow availableFlow;
  for (std::size_t i = 0; i < availableLabels.size(); ++i) {
    const std::string& label = availableLabels[i];
    availableFlow.place(label);
    ImGui::PushID(static_cast<int>(i));
    if (wholeTextButton(label.c_str()) && std::find(chosenLabels.begin(), chosenLabels.end(), label) == chosenLabels.end()) {
      chosenLabels.push_back(label);
      applyChosenLabelsToSelected(chosenLabels);
      // Only a mark that took the labels is an edit (marks held back by a
      // clear on export return with an edit).
      if (hasSelectedItem()) commitCurrentImageAnnotations();
    }
    if (ImGui::IsItemHovered())
      description = "By clicking on this label \"" + label +
                    "\", it will be added it to chosen labels of current selection or ratio, whichever is chosen. " +
                    "Selections and ratios/distances are associeated with currently viewed image and may be marked "
                    "with labels. ";
    ImGui::PopID();
  }

  ImGui::Separator();
  ImGui::Checkbox("Keep chosen labels for new selection", &keepChosenLabels);
  if (ImGui::IsItemHovered())
    description = std::string("When this checkbox is checked, labels will be kept for new selections or ratios/distances. ") +
                  "It gives an easy way to label same type of object with each selection. (For example you select only "
                  "horses). " +
                  "Because you don't have to pick the same label each time you select as it would be  when it was "
                  "unchecked. " +
                  "When unchecked, chosen labels will be empty for new selection or ratio. " +
                  "It gives an easy way to label different type of object with each selection. " +
                  "Because you don't need to remove labels that stayed from previous selection, " +
                  "as it would be when it was checked. ";

  ImGui::Separator();
  ImGui::TextUnformatted("chosen labels:");
  ImGui::NewLine();
  ButtonFlow chosenFlow;
  // IDs follow the available labels' so the two flows never share one.
  const int idBase = static_cast<int>(availableLabels.size());
  for (int k = 0; k < static_cast<int>(chosenLabels.size()); ++k) {
    chosenFlow.place(chosenLabels[static_cast<std::size_t>(k)]);
    ImGui::PushID(idBase + k);
    if (wholeTextButton(chosenLabels[static_cast<std::size_t>(k)].c_str())) {
      chosenLabels.erase(chosenLabels.begin() + k);
      applyChosenLabelsToSelected(chosenLabels);
      if (hasSelectedItem()) commitCurrentImageAnnotations();
      --k;  // the label that moved into place k is drawn in this frame
    }
    if (ImGui::IsItemHovered()) {
      const bool valid = k >= 0 && k < static_cast<int>(chosenLabels.size());
      const std::string quoted = valid ? "\"" + chosenLabels[static_cast<std::size_t>(k)] + "\"" : "";
      description = "By clicking on this label " + quoted +
                    ", it will be removed from chosen labels of current selection or ratio, whichever is chosen. " +
                    "Selections and ratios/distances are associeated with currently viewed image and may be marked "
                    "with labels. This is the way to remove a label. ";
    }
    ImGui::PopID();
  }
  ImGui::End();
}
