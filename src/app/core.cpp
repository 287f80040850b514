#include "app/core.h"

#include <chrono>
#include <cstring>
#include <string>

#include <GL/gl.h>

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

  setDefaultOutputPrefix(exportConfig);
}

Core::~Core() { logOut() << "bye!"; }

void Core::loadToolIcons() {
  GLint size = 0;
  glGetIntegerv(GL_MAX_TEXTURE_SIZE, &size);
  maxTextureSize = size;
}

void Core::update() {}

void Core::drawWindows() {}
