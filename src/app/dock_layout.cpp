#include "app/dock_layout.h"

#include <cmath>
#include <string_view>

#include <imgui_internal.h>

const std::array<const char*, 17> kWindowTitles = {
    "Selector Tool",     "Auto select",        "Directory tree",          "Image window",
    "Manage labels",     "Label picker",       "Manage selections",       "Manage ratios/distances",
    "Manage points",     "Manage vectors",     "Manage polygons",         "Manage output data",
    "Description",       "Settings",           "Welcome window",          "Post processing & output",
    "Navigation",
};

namespace {

// Cells in fractions of the viewport, measured on a 1280 x 720 window so that
// the widest fixed text of each window fits (a 1920 x 1080 window scales them
// up). Left: the tool buttons (four rows) and the browser. Middle: the image,
// the navigation buttons (two lines) and three help and settings windows.
// Then the label and export settings, which need about 310 pixels for their
// longest labels, and last the project and the five lists.
struct Cell {
  std::string_view title;
  float x0, y0, x1, y1;
};

constexpr float kLeft = 0.18f, kMiddle = 0.585f, kRight = 0.83f;
constexpr float kImageBottom = 0.65f, kNavigationBottom = 0.785f;
constexpr float kListsTop = 0.22f, kListHeight = (1.0f - kListsTop) / 5.0f;

constexpr Cell kCells[] = {
    {"Selector Tool", 0, 0, kLeft, 0.33f},
    {"Directory tree", 0, 0.33f, kLeft, 1.0f},
    {"Image window", kLeft, 0, kMiddle, kImageBottom},
    {"Navigation", kLeft, kImageBottom, kMiddle, kNavigationBottom},
    {"Description", kLeft, kNavigationBottom, 0.33f, 1.0f},
    {"Settings", 0.33f, kNavigationBottom, 0.43f, 1.0f},
    {"Welcome window", 0.43f, kNavigationBottom, kMiddle, 1.0f},
    {"Manage labels", kMiddle, 0, kRight, 0.15f},
    {"Label picker", kMiddle, 0.15f, kRight, 0.36f},
    {"Auto select", kMiddle, 0.36f, kRight, 0.60f},
    {"Post processing & output", kMiddle, 0.60f, kRight, 1.0f},
    {"Manage output data", kRight, 0, 1.0f, kListsTop},
    {"Manage selections", kRight, kListsTop, 1.0f, kListsTop + kListHeight},
    {"Manage ratios/distances", kRight, kListsTop + kListHeight, 1.0f, kListsTop + 2 * kListHeight},
    {"Manage points", kRight, kListsTop + 2 * kListHeight, 1.0f, kListsTop + 3 * kListHeight},
    {"Manage vectors", kRight, kListsTop + 3 * kListHeight, 1.0f, kListsTop + 4 * kListHeight},
    {"Manage polygons", kRight, kListsTop + 4 * kListHeight, 1.0f, 1.0f},
};

ImVec2 gViewportPos(0, 0);
ImVec2 gViewportSize(1280, 720);
// The viewport of the frame before, while the current frame's differs.
ImVec2 gPreviousViewportPos(0, 0);
ImVec2 gPreviousViewportSize(0, 0);
bool gViewportKnown = false;
bool gViewportChanged = false;

bool near(ImVec2 a, ImVec2 b) { return std::fabs(a.x - b.x) < 1.0f && std::fabs(a.y - b.y) < 1.0f; }

}  // namespace

std::optional<WindowPlacement> defaultWindowPlacement(std::string_view title, ImVec2 viewportPos,
                                                      ImVec2 viewportSize) {
  for (const Cell& c : kCells) {
    if (c.title != title) continue;
    // Edges are rounded once, so neighbouring cells share them exactly.
    const auto x = [&](float f) { return viewportPos.x + static_cast<float>(static_cast<int>(f * viewportSize.x + 0.5f)); };
    const auto y = [&](float f) { return viewportPos.y + static_cast<float>(static_cast<int>(f * viewportSize.y + 0.5f)); };
    const ImVec2 pos(x(c.x0), y(c.y0));
    return WindowPlacement{pos, ImVec2(x(c.x1) - pos.x, y(c.y1) - pos.y)};
  }
  return std::nullopt;
}

void dockSpaceOverMainViewport() {
  const ImGuiViewport* viewport = ImGui::GetMainViewport();
  gViewportChanged = gViewportKnown && (!near(viewport->WorkPos, gViewportPos) || !near(viewport->WorkSize, gViewportSize));
  if (gViewportChanged) {
    gPreviousViewportPos = gViewportPos;
    gPreviousViewportSize = gViewportSize;
  }
  gViewportPos = viewport->WorkPos;
  gViewportSize = viewport->WorkSize;
  gViewportKnown = true;
}

void setNextWindowDefaultPlacement(const char* title) {
  const auto p = defaultWindowPlacement(title, gViewportPos, gViewportSize);
  if (!p) return;
  ImGuiCond cond = ImGuiCond_FirstUseEver;
  // As a docked window would, a window still in its default place follows a
  // change of the main window's size; one the user moved or sized stays.
  if (gViewportChanged) {
    const ImGuiWindow* window = ImGui::FindWindowByName(title);
    const auto before = defaultWindowPlacement(title, gPreviousViewportPos, gPreviousViewportSize);
    if (window != nullptr && before && near(window->Pos, before->pos) && near(window->SizeFull, before->size))
      cond = ImGuiCond_Always;
  }
  ImGui::SetNextWindowPos(p->pos, cond);
  ImGui::SetNextWindowSize(p->size, cond);
}

bool beginPlacedWindow(const char* title, ImGuiWindowFlags flags) {
  setNextWindowDefaultPlacement(title);
  return ImGui::Begin(title, nullptr, flags);
}

void sameLineIfFits(float width) {
  const ImGuiStyle& style = ImGui::GetStyle();
  const float right = ImGui::GetWindowPos().x + ImGui::GetWindowContentRegionMax().x;
  if (ImGui::GetItemRectMax().x + style.ItemSpacing.x + width <= right) ImGui::SameLine();
}

void wrappedText(std::string_view text) {
  ImGui::PushTextWrapPos(0.0f);
  ImGui::TextUnformatted(text.data(), text.data() + text.size());
  ImGui::PopTextWrapPos();
}

float buttonWidth(const char* label) {
  return ImGui::CalcTextSize(label, nullptr, true).x + 2.0f * ImGui::GetStyle().FramePadding.x;
}
