#include "app/dock_layout.h"

#include <string_view>

const std::array<const char*, 17> kWindowTitles = {
    "Selector Tool",     "Auto select",        "Directory tree",          "Image window",
    "Manage labels",     "Label picker",       "Manage selections",       "Manage ratios/distances",
    "Manage points",     "Manage vectors",     "Manage polygons",         "Manage output data",
    "Description",       "Settings",           "Welcome window",          "Post processing & output",
    "Navigation",
};

namespace {

// Cells in fractions of the viewport: a left column of six tools and
// browsers, the image with the description and export settings below it, and
// two right columns of four label and list windows each.
struct Cell {
  std::string_view title;
  float x0, y0, x1, y1;
};

constexpr float kLeft = 0.20f, kCenter = 0.70f, kRightMid = 0.85f, kImageBottom = 0.72f;
constexpr float kSixth = 1.0f / 6.0f;

constexpr Cell kCells[] = {
    {"Selector Tool", 0, 0 * kSixth, kLeft, 1 * kSixth},
    {"Directory tree", 0, 1 * kSixth, kLeft, 2 * kSixth},
    {"Navigation", 0, 2 * kSixth, kLeft, 3 * kSixth},
    {"Auto select", 0, 3 * kSixth, kLeft, 4 * kSixth},
    {"Settings", 0, 4 * kSixth, kLeft, 5 * kSixth},
    {"Welcome window", 0, 5 * kSixth, kLeft, 1.0f},
    {"Image window", kLeft, 0, kCenter, kImageBottom},
    {"Post processing & output", kLeft, kImageBottom, 0.45f, 1.0f},
    {"Description", 0.45f, kImageBottom, kCenter, 1.0f},
    {"Manage labels", kCenter, 0.00f, kRightMid, 0.25f},
    {"Label picker", kCenter, 0.25f, kRightMid, 0.50f},
    {"Manage output data", kCenter, 0.50f, kRightMid, 0.75f},
    {"Manage selections", kCenter, 0.75f, kRightMid, 1.0f},
    {"Manage ratios/distances", kRightMid, 0.00f, 1.0f, 0.25f},
    {"Manage points", kRightMid, 0.25f, 1.0f, 0.50f},
    {"Manage vectors", kRightMid, 0.50f, 1.0f, 0.75f},
    {"Manage polygons", kRightMid, 0.75f, 1.0f, 1.0f},
};

ImVec2 gViewportPos(0, 0);
ImVec2 gViewportSize(1280, 720);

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
  gViewportPos = viewport->WorkPos;
  gViewportSize = viewport->WorkSize;
}

void setNextWindowDefaultPlacement(const char* title) {
  if (auto p = defaultWindowPlacement(title, gViewportPos, gViewportSize)) {
    ImGui::SetNextWindowPos(p->pos, ImGuiCond_FirstUseEver);
    ImGui::SetNextWindowSize(p->size, ImGuiCond_FirstUseEver);
  }
}

bool beginPlacedWindow(const char* title, ImGuiWindowFlags flags) {
  setNextWindowDefaultPlacement(title);
  return ImGui::Begin(title, nullptr, flags);
}
