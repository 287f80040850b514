// The "Auto select" window: starts automatic selection jobs and follows
// their progress.
#include <cfloat>
#include <cstdint>
#include <memory>

#include <glm/vec2.hpp>
#include <imgui.h>

#include "app/auto_select_mode.h"
#include "app/auto_select_task.h"
#include "app/dock_layout.h"
#include "app/gui_windows.h"
#include "app/typed_input.h"

namespace {

const char* const asDescriptionMsg =
    "Thist tool helps you automatically select rectangle bounding boxes on all images in input directory. "
    "For now, only random placement of boxes is available. Set mode and parameters, than press start job button.";
const char* const recursiveMsg = "Check this checkbox for recursive finding files in input directory.";
const char* const countMsg = "Use slider to set how many times should process be repeated per image file.";
const char* const modeMsg = "Pick one of modes from below dropdown list, than set its params and start job.";
const char* const rectangleMinMsgPx = "Minimum bounding box rectangle size, measured in pixels.";
const char* const rectangleMaxMsgPx = "Maximum bounding box rectangle size, measured in pixels.";
const char* const rectangleMinMsgRel =
    "Minimum bounding box rectangle size, relative to image size. Valid values are between 0 and 1.";
const char* const rectangleMaxMsgRel =
    "Maximum bounding box rectangle size, relative to image size. Valid values are between 0 and 1";
const char* const rectangleMeanMsg = "Average size of bounding box rectangle (mean of normal distribution).";
const char* const progressMsg = "Progress of last auto select operation.";

}  // namespace

// Hovering the window or its title shows the tool's help even when the window is collapsed,
// because that check runs before the early return.
void GuiWindows::drawAutoSelectWindow(AutoSelectTask* task, std::vector<AutoSelectMode*>* modes, ExportConfig* cfg) {
  AutoSelectParams& p = autoSelectParams;
  const bool open = beginPlacedWindow("Auto select");
  if (ImGui::IsWindowHovered() || ImGui::IsItemHovered()) description = asDescriptionMsg;
  if (!open) {
    ImGui::End();
    return;
  }
  // Tests the last item drawn, so it is called right after each widget.
  const auto help = [this](const char* text) {
    if (ImGui::IsItemHovered()) description = text;
  };

  ImGui::TextUnformatted("recursive");
  help(recursiveMsg);
  ImGui::SameLine(0.0f, -1.0f);
  // Each pushed ID keeps the empty-labelled widgets apart.
  ImGui::PushID(1);
  ImGui::Checkbox("", &p.recursive);
  help(recursiveMsg);
  ImGui::PopID();

  ImGui::TextUnformatted("count");
  help(countMsg);
  ImGui::PushID(2);
  // Typed values too stay in each slider's range: nothing outside it reaches a job.
  typedSlider("", &p.count, 1, 1, 255, "%d");
  help(countMsg);
  ImGui::PopID();

  // With no modes the window shows only the recursive and count controls.
  if (modes != nullptr && !modes->empty()) {
    // Re-read on every call, because the combo may change modeIndex within this frame; an index
    // past the list gives null and hides the mode controls.
    const auto chosen = [&]() -> AutoSelectMode* {
      return p.modeIndex < modes->size() ? (*modes)[p.modeIndex] : nullptr;
    };
    if (chosen() != nullptr) {
      ImGui::TextUnformatted("mode");
      help(modeMsg);
      ImGui::PushID(3);
      if (ImGui::BeginCombo("", chosen()->getName().c_str())) {
        for (std::size_t i = 0; i < modes->size(); ++i) {
          AutoSelectMode* mode = (*modes)[i];
          if (mode == nullptr) continue;
          // One ID per row, taken from its index.
          ImGui::PushID(static_cast<int>(i + 100));
          if (ImGui::Selectable(mode->getName().c_str(), i == p.modeIndex)) p.modeIndex = i;
          description = chosen()->getDescription();
          ImGui::PopID();
        }
        ImGui::EndCombo();
      }
      if (ImGui::IsItemHovered()) description = chosen()->getDescription();
      ImGui::PopID();

      // Draws the caption, then the widget under its own ID; hovering either one shows the help
      // text.
      const auto slider = [&](const char* caption, int id, const char* helpText, auto&& widget) {
        ImGui::TextUnformatted(caption);
        help(helpText);
        ImGui::PushID(id);
        widget();
        help(helpText);
        ImGui::PopID();
      };
      // The index picks the parameters: 0 edits pixel sizes, 1 relative sizes and 2 a relative
      // mean. Any other index shows none.
      switch (p.modeIndex) {
        case 0:
          slider("rectangle min", 4, rectangleMinMsgPx,
                 [&] { typedSlider("", p.absoluteMin, 2, 1, 4096, "%d"); });
          slider("rectangle max", 5, rectangleMaxMsgPx,
                 [&] { typedSlider("", p.absoluteMax, 2, 1, 4096, "%d"); });
          break;
        case 1:
          slider("rectangle min", 6, rectangleMinMsgRel,
                 [&] { typedSlider("", &p.relativeMin.x, 2, 0.0f, 1.0f, "%.3f"); });
          slider("rectangle max", 7, rectangleMaxMsgRel,
                 [&] { typedSlider("", &p.relativeMax.x, 2, 0.0f, 1.0f, "%.3f"); });
          break;
        case 2:
          slider("rectangle mean", 8, rectangleMeanMsg,
                 [&] { typedSlider("", &p.mean.x, 2, 0.0f, 1.0f, "%.3f"); });
          break;
        default:
          break;
      }
    }

    // A press with no mode chosen does nothing.
    if (ImGui::Button("start job") && chosen() != nullptr) {
      AutoSelectMode* mode = chosen();
      description = mode->getDescription();
      // Which setter is called depends on the index only (Core creates the
      // modes in this order).
      if (p.modeIndex == 0) {
        // When the cast fails, the mode keeps whatever values it had before.
        if (auto* m = dynamic_cast<AutoSelectModeUniformRandomAbsolute*>(mode))
          m->setMinMaxWH(glm::vec2(p.absoluteMin[0], p.absoluteMin[1]),
                         glm::vec2(p.absoluteMax[0], p.absoluteMax[1]));
      } else if (p.modeIndex == 1) {
        if (auto* m = dynamic_cast<AutoSelectModeUniformRandomPercent*>(mode))
          m->setMinMaxWH(p.relativeMin, p.relativeMax);
      } else if (p.modeIndex == 2) {
        if (auto* m = dynamic_cast<AutoSelectModeNormalRandomPercent*>(mode)) m->setMeanWH(p.mean);
      }
      // The job carries its own copy of the parameters: later edits and
      // later jobs never reach it.
      const int threads = settings != nullptr ? settings->threads : 1;
      // The slider keeps count within 1 to 255, so it fits in the byte. Without settings the job
      // runs on one thread.
      task->addJob(AutoSelectJob(cfg->currentInputDirectory, p.recursive, static_cast<std::uint8_t>(p.count),
                                 std::shared_ptr<AutoSelectMode>(mode->copyForJob()), threads));
    }

    // -FLT_MIN stretches the bar to the window's right edge.
    ImGui::ProgressBar(task->getProgress()->load(), ImVec2(-FLT_MIN, 0.0f));
    help(progressMsg);
  }
  ImGui::End();
}
