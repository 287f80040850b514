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
void GuiWindows::drawSelectorToolWindow(std::vector<Texture>*) {}
void GuiWindows::drawDirectoryTreeWindow(FilesAndDirsTask*, TextureCache*, ExportConfig*) {}
void GuiWindows::drawDescriptionWindow() {}
void GuiWindows::drawSettingsWindow(TextureCache*) {}
void GuiWindows::drawWelcomeWindow() {}
void GuiWindows::drawNavigationWindow(FilesAndDirsTask*) {}
bool drawToolButton(ImTextureID, ImVec2, int*, int) { return false; }

// ---- marker: label and list windows ----
void GuiWindows::drawManageLabelsWindow() {}
void GuiWindows::drawLabelPickerWindow() {}
void GuiWindows::drawManageSelectionsWindow() {}
void GuiWindows::drawManageRatiosWindow() {}
void GuiWindows::drawManagePointsWindow() {}
void GuiWindows::drawManageVectorsWindow() {}
void GuiWindows::drawManagePolygonsWindow() {}
std::string joinStrings(const std::vector<std::string>&, std::string) { return {}; }

// ---- marker: project window ----
void GuiWindows::drawManageOutputDataWindow(ExportConfig*, FilesAndDirsTask*) {}

// ---- marker: auto select window ----

// ---- marker: export window ----
void GuiWindows::drawPostProcessingWindow(ExportConfig*, ExporterTask*, std::atomic<float>*) {}

// ---- marker: end ----
