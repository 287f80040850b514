/*
 * Owns a headless ImGui context and feeds it input and frames. Mouse and button changes are spread
 * over separate frames, windows are dragged by their title bar in steps, and loggedText captures
 * what ImGui's log writes by routing the clipboard callback into a string.
 */
#include "support/imgui_fixture.h"

#include <imgui_internal.h>

#include "app/font_file.h"

ImGuiHeadless::ImGuiHeadless(ImVec2 displaySize, const char* fontFile) : context(ImGui::CreateContext()) {
  ImGui::SetCurrentContext(context);
  ImGuiIO& io = ImGui::GetIO();
  io.IniFilename = nullptr;  // tests never read or write imgui.ini
  io.DisplaySize = displaySize;
  io.DeltaTime = 1.0f / 60.0f;
  // Key map of our own: index = key, so key(k, down) needs no backend.
  for (int k = 0; k < ImGuiKey_COUNT; ++k) io.KeyMap[k] = k;
  if (fontFile != nullptr) addInterfaceFonts(io, fontFile);
  unsigned char* pixels = nullptr;
  int w = 0, h = 0;
  // Building the font atlas here, with no texture upload, lets NewFrame run without a renderer
  // backend.
  io.Fonts->GetTexDataAsRGBA32(&pixels, &w, &h);
  ImGui::StyleColorsDark();
}

ImGuiHeadless::~ImGuiHeadless() { ImGui::DestroyContext(context); }

void ImGuiHeadless::frames(int n, const std::function<void()>& draw) {
  ImGui::SetCurrentContext(context);
  for (int i = 0; i < n; ++i) {
    ImGui::NewFrame();
    if (draw) draw();
    ImGui::Render();
    // Wheel input lasts one frame, as with a real backend.
    io().MouseWheel = 0.0f;
    io().MouseWheelH = 0.0f;
  }
}

void ImGuiHeadless::click(ImVec2 pos, const std::function<void()>& draw, int button) {
  mouseMove(pos);
  frame(draw);
  mouseButton(button, true);
  frame(draw);
  mouseButton(button, false);
  frame(draw);
}

void ImGuiHeadless::dragTitle(const char* title, ImVec2 to, const std::function<void()>& draw) {
  const ImGuiWindow* w = findWindow(title);
  if (w == nullptr) return;
  const ImVec2 arrow = titleArrow(title);
  // The grip lies one font size right of the collapse arrow, on the title bar itself; e.g. a
  // window at (100, 50) dragged to (300, 50) moves the mouse 200 pixels in ten 20-pixel steps.
  const ImVec2 grip(arrow.x + ImGui::GetFontSize(), arrow.y);
  const ImVec2 by(to.x - w->Pos.x, to.y - w->Pos.y);
  mouseMove(grip);
  frame(draw);
  mouseButton(0, true);
  frame(draw);
  constexpr int kSteps = 10;
  for (int i = 1; i <= kSteps; ++i) {
    const float f = static_cast<float>(i) / kSteps;
    mouseMove(ImVec2(grip.x + by.x * f, grip.y + by.y * f));
    frame(draw);
  }
  mouseButton(0, false);
  frame(draw);
}

ImGuiWindow* ImGuiHeadless::findWindow(const char* title) { return ImGui::FindWindowByName(title); }

ImVec2 ImGuiHeadless::titleArrow(const char* title) {
  const ImGuiWindow* w = findWindow(title);
  if (w == nullptr) return ImVec2(-1, -1);
  const ImGuiStyle& style = ImGui::GetStyle();
  // Centre of the collapse arrow: frame padding plus half a font size in, half a frame height
  // down; (-1, -1) when the window is missing.
  return ImVec2(w->Pos.x + style.FramePadding.x + ImGui::GetFontSize() / 2, w->Pos.y + ImGui::GetFrameHeight() / 2);
}

std::string loggedText(const std::function<void()>& draw, int autoOpenDepth) {
  ImGuiIO& io = ImGui::GetIO();
  const auto setClipboard = io.SetClipboardTextFn;
  void* const clipboardData = io.ClipboardUserData;
  std::string text;
  io.ClipboardUserData = &text;
  io.SetClipboardTextFn = [](void* user, const char* t) { *static_cast<std::string*>(user) += t; };
  ImGui::LogToClipboard(autoOpenDepth);
  draw();
  ImGui::LogFinish();  // nothing left to do when draw's window ended the log
  // The previous clipboard callback and its data are restored afterwards.
  io.SetClipboardTextFn = setClipboard;
  io.ClipboardUserData = clipboardData;
  return text;
}
