#include "app/core.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "images/gl_facade.h"
#include "model/log.h"
#include "model/text.h"

void setDefaultOutputPrefix(ExportConfig& cfg) {
  const auto seconds =
      std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
          .count();
  const std::string text = std::to_string(seconds);
  std::memset(cfg.outputPrefix, 0, sizeof cfg.outputPrefix);
  std::memcpy(cfg.outputPrefix, text.data(), std::min(text.size(), sizeof cfg.outputPrefix - 1));
}

Core::Core() {
  gui.addLabel("pies");
  gui.addLabel("kot");
  gui.addLabel(toUtf8(L"ko\u0144"));
  gui.addLabel(toUtf8(L"nied\u017Awied\u017A"));
  gui.addLabel("ptak");
  gui.addLabel("wilk");

  settings.threadsAtomic = hardwareThreads();
  settings.threads = hardwareThreads();

  // Queues are wired before any thread starts.
  textureCache.setIdQueue(matPreloader.getIdQueue());
  matPreloader.setImageListSource(filesAndDirs.getOutputQueue());
  textureCache.setInputMatsQueue(matPreloader.getOutputQueue());

  filesAndDirs.start();
  matPreloader.start();
  autoSelectTask.start();

  // The prefix is written before the exporter starts.
  setDefaultOutputPrefix(exportConfig);

  QueueAndMutex dirQueue = filesAndDirs.getInputQueue();
  exporter.setDirQueue(&dirQueue);
  exporter.start();

  // The "Auto select" window addresses the modes by this index.
  autoSelectModes.push_back(new AutoSelectModeUniformRandomAbsolute());
  autoSelectModes.push_back(new AutoSelectModeUniformRandomPercent());
  autoSelectModes.push_back(new AutoSelectModeNormalRandomPercent());
}

Core::~Core() {
  // Joined in order; a running export stops after the output being written.
  stopWorkers();
  filesAndDirs.join();
  matPreloader.join();
  // Loads still running log when they end: before "bye!", not after it.
  matPreloader.waitForLoads();
  exporter.join();
  // The modes go only after the thread that runs the jobs has ended.
  autoSelectTask.join();
  for (AutoSelectMode* mode : autoSelectModes) delete mode;
  logOut() << "bye!";
}

// Every worker is asked before the first is waited for: each finishes the
// piece in hand (a decode cannot be cut short) at the same time as the others.
void Core::stopWorkers() {
  filesAndDirs.stop();
  matPreloader.stop();
  exporter.stop();
  autoSelectTask.stop();
}

void Core::loadToolIcons() {
  matPreloader.setMaxTextureSize(queryMaxTextureSize());
  for (const char* file : kSelectorToolIconFiles) toolIcons.push_back(Texture(file));
}

void Core::update() {
  textureCache.update();
  // At most one auto-select result per frame.
  std::vector<std::filesystem::path> added;
  if (autoSelectTask.takeResult(gui.getAnnotatedFiles(), &added)) {
    for (const std::filesystem::path& key : added) gui.annotatedFileChanged(key);
    gui.reloadCurrentImageAnnotations();
    gui.recountSelections();
  }
}

void Core::drawWindows() {
  gui.handleCanvasInput(&filesAndDirs, &textureCache);
  gui.drawSelectorToolWindow(&toolIcons);
  gui.drawAutoSelectWindow(&autoSelectTask, &autoSelectModes, &exportConfig);
  gui.drawDirectoryTreeWindow(&filesAndDirs, &textureCache, &exportConfig);
  gui.drawImageWindow(&textureCache, &filesAndDirs, &exportConfig);
  gui.drawManageLabelsWindow();
  gui.drawLabelPickerWindow();
  gui.drawManageSelectionsWindow();
  gui.drawManageRatiosWindow();
  gui.drawManagePointsWindow();
  gui.drawManageVectorsWindow();
  gui.drawManagePolygonsWindow();
  gui.drawManageOutputDataWindow(&exportConfig, &filesAndDirs);
  gui.drawDescriptionWindow();
  gui.drawSettingsWindow(&textureCache);
  gui.drawWelcomeWindow();
  gui.drawPostProcessingWindow(&exportConfig, &exporter, exporter.getProgress());
  gui.drawNavigationWindow(&filesAndDirs);
}
