// TEMPORARY during development: empty windows not built yet. Each window group
// deletes its own block below when it lands; the file goes when it is empty.
// Keep the marker lines between blocks so parallel deletions merge cleanly.
#include "app/gui_windows.h"

// ---- marker: image window and canvas ----
void GuiWindows::handleCanvasInput(FilesAndDirsTask*, TextureCache*) {}
void GuiWindows::drawImageWindow(TextureCache*, FilesAndDirsTask*, ExportConfig*) {}
void GuiWindows::onShownImageChanged(std::filesystem::path, std::filesystem::path, std::vector<std::string>&) {}
void GuiWindows::fitImageToCanvas(bool) {}
void GuiWindows::drawDistance(Segment, ImDrawList*, int, bool, int) {}
void GuiWindows::drawPoint(glm::vec2, ImDrawList*, int) {}

// ---- marker: directory tree and small windows ----

// ---- marker: label and list windows ----

// ---- marker: project window ----

// ---- marker: auto select window ----
void GuiWindows::drawAutoSelectWindow(AutoSelectTask*, std::vector<AutoSelectMode*>*, ExportConfig*) {}

// ---- marker: export window ----

// ---- marker: end ----
