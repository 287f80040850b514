#pragma once
// The main object: owns every long-lived component by value, starts the
// background threads, and runs the per-frame work before and of the windows.
#include <atomic>
#include <cstdint>
#include <vector>

#include "app/auto_select_mode.h"
#include "app/auto_select_task.h"
#include "app/gui_windows.h"
#include "export/exporter_task.h"
#include "images/files_and_dirs_task.h"
#include "images/mat_preloader.h"
#include "images/texture.h"
#include "images/texture_cache.h"
#include "model/settings.h"

class Core {
 public:
  Core();
  ~Core();
  Core(const Core&) = delete;
  Core& operator=(const Core&) = delete;

  // After the GL context is current and Dear ImGui is set up.
  void loadToolIcons();
  // Asks every worker to stop, so what each has in hand ends while the
  // window and the libraries are torn down; the destructor joins them.
  void stopWorkers();
  // Once per frame, after the frame has begun and before the windows.
  void update();
  // Once per frame, right after update().
  void drawWindows();

  // Members in construction order; destruction runs in reverse. Those given
  // the address of settings only store it: settings is built after them.
  std::atomic<std::uint64_t> dirReqIdCounter{0};
  std::atomic<std::uint64_t>* dirReqIdCounterPtr = &dirReqIdCounter;
  FilesAndDirsTask filesAndDirs{&dirReqIdCounter};
  MatPreloader matPreloader{dirReqIdCounterPtr, &settings};
  TextureCache textureCache{dirReqIdCounterPtr, &settings};
  ExporterTask exporter{&filesAndDirs};
  std::vector<AutoSelectMode*> autoSelectModes;  // owned; deleted by the destructor
  AutoSelectTask autoSelectTask;
  GuiWindows gui{&settings};
  ExportConfig exportConfig;
  ProgramSettings settings;
  std::vector<Texture> toolIcons;
};

// The current Unix time in whole seconds as decimal text, in a zeroed prefix.
void setDefaultOutputPrefix(ExportConfig& cfg);
