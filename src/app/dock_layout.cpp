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

// Cells in fractions of the viewport. Left: the tools and the browser. Middle:
// the image, the navigation buttons (four 150-pixel buttons on one line need
// half of a 1280-pixel screen) and three help and settings windows. Right: the
// labels, auto-select and export settings, then the project and the five lists.
struct Cell {
  std::string_view title;
  float x0, y0, x1, y1;
};

constexpr float kLeft = 0.19f, kMiddle = 0.69f, kRight = 0.845f;
constexpr float kImageBottom = 0.69f, kNavigationBottom = 0.78f;

constexpr Cell kCells[] = {
    {"Selector Tool", 0, 0, kLeft, 0.29f},
    {"Directory tree", 0, 0.29f, kLeft, 1.0f},
    {"Image window", kLeft, 0, kMiddle, kImageBottom},
    {"Navigation", kLeft, kImageBottom, kMiddle, kNavigationBottom},
    {"Description", kLeft, kNavigationBottom, 0.36f, 1.0f},
    {"Settings", 0.36f, kNavigationBottom, 0.52f, 1.0f},
    {"Welcome window", 0.52f, kNavigationBottom, kMiddle, 1.0f},
    {"Manage labels", kMiddle, 0, kRight, 0.16f},
    {"Label picker", kMiddle, 0.16f, kRight, 0.36f},
    {"Auto select", kMiddle, 0.36f, kRight, 0.64f},
    {"Post processing & output", kMiddle, 0.64f, kRight, 1.0f},
    {"Manage output data", kRight, 0, 1.0f, 0.20f},
    {"Manage selections", kRight, 0.20f, 1.0f, 0.36f},
    {"Manage ratios/distances", kRight, 0.36f, 1.0f, 0.52f},
    {"Manage points", kRight, 0.52f, 1.0f, 0.68f},
    {"Manage vectors", kRight, 0.68f, 1.0f, 0.84f},
    {"Manage polygons", kRight, 0.84f, 1.0f, 1.0f},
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
