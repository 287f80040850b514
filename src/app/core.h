#pragma once
// The main object: owns every long-lived component by value, starts the
// background threads, and runs the per-frame work before and of the windows.
#include <atomic>
#include <cstdint>

#include "app/gui_windows.h"
#include "model/settings.h"

class Core {
 public:
  Core();
  ~Core();
  Core(const Core&) = delete;
  Core& operator=(const Core&) = delete;

  // After the GL context is current and Dear ImGui is set up.
  void loadToolIcons();
  // Once per frame, after the frame has begun and before the windows.
  void update();
  // Once per frame, right after update().
  void drawWindows();

  // Members in construction order; destruction runs in reverse.
  std::atomic<std::uint64_t> dirReqIdCounter{0};
  std::atomic<std::uint64_t>* dirReqIdCounterPtr = &dirReqIdCounter;
  GuiWindows gui{&settings};
  ExportConfig exportConfig;
  ProgramSettings settings;
  int maxTextureSize = 0;
};

// The current Unix time in whole seconds as decimal text, in a zeroed prefix.
void setDefaultOutputPrefix(ExportConfig& cfg);
