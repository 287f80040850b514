#pragma once
// A GuiWindows object drawn in a headless Dear ImGui context: windows at
// chosen places, clicks, double clicks and typing as a user makes them.
#ifndef IMGUI_DEFINE_MATH_OPERATORS
#define IMGUI_DEFINE_MATH_OPERATORS  // ImVec2 arithmetic, from imgui_internal.h
#endif
#include <functional>
#include <map>
#include <string>

#include <gtest/gtest.h>
#include <imgui_internal.h>

#include "app/dock_layout.h"
#include "app/gui_windows.h"
#include "support/imgui_fixture.h"

class GuiWindowTest : public ::testing::Test {
 protected:
  ImGuiHeadless imgui{ImVec2(1280, 720)};
  ProgramSettings settings;
  GuiWindows gui{&settings};
  // The windows drawn in every frame.
  std::function<void()> draw = [] {};
  // Windows kept at a place and size other than their default one, expanded.
  std::map<std::string, ImRect> placements;

  void frame() {
    // A docked window is first dragged out of its place by its title bar.
    for (const auto& [title, r] : placements) {
      const ImGuiWindow* w = ImGui::FindWindowByName(title.c_str());
      if (w != nullptr && w->Active && (w->Flags & ImGuiWindowFlags_NoBringToFrontOnFocus))
        imgui.dragTitle(title.c_str(), r.Min, [this] {
          dockSpaceOverMainViewport();
          draw();
        });
    }
    imgui.frame([this] {
      dockSpaceOverMainViewport();
      for (const auto& [title, r] : placements) {
        ImGui::SetWindowPos(title.c_str(), r.Min);
        ImGui::SetWindowSize(title.c_str(), r.GetSize());
        ImGui::SetWindowCollapsed(title.c_str(), false);
      }
      draw();
    });
  }
  void frames(int n) {
    for (int i = 0; i < n; ++i) frame();
  }
  // Shows the windows at their places (a window takes its place from its second frame).
  void show(std::function<void()> windows) {
    draw = std::move(windows);
    frames(3);
  }

  // Long enough without a click that the next click is a single one.
  void pause() { frames(25); }
  void press(ImVec2 at) {
    imgui.mouseMove(at);
    frame();
    imgui.mouseButton(0, true);
    frame();
    imgui.mouseButton(0, false);
    frame();
  }
  void click(ImVec2 at) {
    press(at);
    pause();
  }
  // The first press and release, then the second press of a double click:
  // the double click happens in the last frame; release() ends it.
  void secondPress(ImVec2 at) {
    press(at);
    imgui.mouseButton(0, true);
    frame();
  }
  void release() {
    imgui.mouseButton(0, false);
    pause();
  }
  void doubleClick(ImVec2 at) {
    secondPress(at);
    release();
  }
  // Hovers a point and returns the help text it shows.
  std::string hover(ImVec2 at) {
    imgui.mouseMove(at);
    frame();
    return gui.description;
  }
  void type(const char* utf8) {
    imgui.io().AddInputCharactersUTF8(utf8);
    frame();
  }
  void pressKey(ImGuiKey key) {
    imgui.key(key, true);
    frame();
    imgui.key(key, false);
    frame();
  }

  static ImGuiWindow* window(const char* title) {
    ImGuiWindow* w = ImGui::FindWindowByName(title);
    EXPECT_NE(w, nullptr) << title;
    return w;
  }
  // Where the window's first item stands.
  static ImVec2 contentStart(const char* title) { return window(title)->DC.CursorStartPos; }
  static float fontSize() { return ImGui::GetIO().Fonts->Fonts[0]->FontSize; }
  static float frameHeight() { return fontSize() + 2 * ImGui::GetStyle().FramePadding.y; }
  static float titleBarHeight() { return frameHeight(); }
};
