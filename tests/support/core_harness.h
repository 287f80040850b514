#pragma once
// The whole program without a window: a real Core (its threads, the directory
// task, the preloader, the texture cache on the fake GL, the exporter) and a
// headless Dear ImGui context. A frame runs what main's loop runs between
// NewFrame and Render, so window tests drive the windows as the program does.
#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "app/core.h"
#include "support/fake_gl.h"
#include "support/imgui_fixture.h"

#include <imgui_internal.h>

class CoreHarness {
 public:
  explicit CoreHarness(ImVec2 displaySize = ImVec2(1280, 720), const char* fontFile = nullptr);
  ~CoreHarness();

  // One frame of the main loop: layout, Core::update, Core::drawWindows.
  void frame();
  void frames(int n);
  // Runs frames until pred holds or the timeout passes; true when it held.
  bool frameUntil(const std::function<bool()>& pred,
                  std::chrono::milliseconds timeout = std::chrono::milliseconds(10000));

  // Asks the directory task for dir and waits (running frames) until its
  // listing is published.
  bool showDirectory(const std::filesystem::path& dir);
  // Waits until the image window shows a loaded image at this index.
  bool showImage(int index);
  // The image names of the published listing, in its order, copied under its lock.
  std::vector<std::string> listedImageNames();

  // Presses and releases a mouse button at pos over frames, as a user would.
  void click(ImVec2 pos, int button = 0);
  void doubleClick(ImVec2 pos, int button = 0);

  // The screen rectangle of a window by title (zero when it does not exist).
  static ImRect windowRect(const char* title);
  // Expands a collapsed window by the arrow of its title bar, as a user does.
  void expand(const char* title);
  // Drags a window by its title bar until its top-left corner is at `to`:
  // out of its dock place it floats there.
  void moveByTitle(const char* title, ImVec2 to);

  // Tests of one window may draw only the windows they need (null: all of
  // Core::drawWindows), so the others do not act on the state they set up.
  std::function<void()> drawWindows;

  FakeGlApi gl;
  ScopedGlApi installGl{&gl};
  ImGuiHeadless imgui;
  Core core;
  GuiWindows& gui = core.gui;

 private:
  // What a frame runs between NewFrame and Render.
  void drawFrame();
};
