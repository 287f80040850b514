/*
 * Runs a real Core inside a headless ImGui context, one main-loop frame at a time. It offers waits
 * that keep running frames until the directory listing or a shown image reaches the wanted state,
 * and mouse gestures spread over frames as a user makes them.
 */
#include "support/core_harness.h"

#include <mutex>
#include <thread>

#include <imgui_internal.h>

#include "app/dock_layout.h"
#include "images/array_of_textures.h"
#include "images/files_and_dirs_task.h"

CoreHarness::CoreHarness(ImVec2 displaySize, const char* fontFile) : imgui(displaySize, fontFile) { core.loadToolIcons(); }

CoreHarness::~CoreHarness() = default;

void CoreHarness::frame() { imgui.frame([this] { drawFrame(); }); }

void CoreHarness::drawFrame() {
  dockSpaceOverMainViewport();
  core.update();
  // A test's own drawWindows replaces Core::drawWindows, but update always runs.
  if (drawWindows)
    drawWindows();
  else
    core.drawWindows();
}

void CoreHarness::frames(int n) {
  for (int i = 0; i < n; ++i) frame();
}

bool CoreHarness::frameUntil(const std::function<bool()>& pred, std::chrono::milliseconds timeout) {
  const auto end = std::chrono::steady_clock::now() + timeout;
  // The predicate is checked before every frame, so this returns true without a frame when it
  // already holds; the short sleep gives Core's threads time between frames.
  while (!pred()) {
    if (std::chrono::steady_clock::now() > end) return false;
    frame();
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

bool CoreHarness::showDirectory(const std::filesystem::path& dir) {
  if (!core.filesAndDirs.requestDirectory(dir)) return false;
  SharedDirData shared = core.filesAndDirs.getSharedData();
  return frameUntil([&] {
    std::lock_guard<std::mutex> lock(*std::get<5>(shared));
    std::error_code ec;
    // The error_code form returns false instead of throwing when either path does not exist.
    return std::filesystem::equivalent(*std::get<1>(shared), dir, ec);
  });
}

std::vector<std::string> CoreHarness::listedImageNames() {
  SharedDirData shared = core.filesAndDirs.getSharedData();
  std::lock_guard<std::mutex> lock(*std::get<5>(shared));
  return *std::get<3>(shared);
}

bool CoreHarness::showImage(int index) {
  gui.shownImageIndex = index;
  return frameUntil([&] {
    if (gui.shownImagePath.empty() || gui.shownImageIndex != index) return false;
    const ArrayOfTextures* aot = core.textureCache.entry(static_cast<std::size_t>(index));
    // The window must have taken the image up, not still show the one before.
    return aot != nullptr && aot->allTexturesLoaded() && aot->getPath() == gui.shownImagePath;
  });
}

void CoreHarness::click(ImVec2 pos, int button) {
  imgui.mouseMove(pos);
  frame();
  imgui.mouseButton(button, true);
  frame();
  imgui.mouseButton(button, false);
  frame();
}

void CoreHarness::doubleClick(ImVec2 pos, int button) {
  imgui.mouseMove(pos);
  frame();
  // One hover frame, then two press-release pairs of two frames each: five frames in all.
  for (int i = 0; i < 2; ++i) {
    imgui.mouseButton(button, true);
    frame();
    imgui.mouseButton(button, false);
    frame();
  }
}

ImRect CoreHarness::windowRect(const char* title) {
  ImGuiWindow* w = ImGui::FindWindowByName(title);
  return w == nullptr ? ImRect() : w->Rect();
}

void CoreHarness::expand(const char* title) {
  const ImGuiWindow* w = ImGui::FindWindowByName(title);
  // Missing or already expanded windows are left alone; two frames let the expansion settle.
  if (w == nullptr || !w->Collapsed) return;
  click(ImGuiHeadless::titleArrow(title));
  frames(2);
}

void CoreHarness::moveByTitle(const char* title, ImVec2 to) {
  imgui.dragTitle(title, to, [this] { drawFrame(); });
}
