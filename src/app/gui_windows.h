#pragma once
// The state of the user interface. Every window is a method of this class;
// the windows live in one source file per window group (gui_windows_*.cpp).
// Only the GUI thread touches it.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <glm/mat3x3.hpp>
#include <glm/vec2.hpp>
#include <imgui.h>

#include "app/key_timer.h"
#include "app/selector_tool.h"
#include "model/annotations.h"
#include "model/settings.h"

class AutoSelectMode;
class AutoSelectTask;
class ExporterTask;
class FileDialogProvider;
class FilesAndDirsTask;
class Texture;
class TextureCache;

// The canvas rectangle of the "Image window" in the current frame.
struct CanvasGeometry {
  glm::vec2 topLeft{0.0f};
  glm::vec2 bottomRight{0.0f};
  glm::vec2 availableRegion{0.0f};
  glm::vec2 origin{0.0f};  // canvas (0, 0) on the screen: one pixel inside the border
  glm::vec2 end{0.0f};
  glm::vec2 size{0.0f};
  bool active = false;
  bool hovered = false;
};

// The values of the "Auto select" window.
struct AutoSelectParams {
  std::size_t modeIndex = 0;
  bool recursive = false;
  int count = 1;
  int absoluteMin[2] = {384, 384};
  int absoluteMax[2] = {1024, 1024};
  glm::vec2 relativeMin{0.3f, 0.3f};
  glm::vec2 relativeMax{0.8f, 0.8f};
  glm::vec2 mean{0.4f, 0.6f};
};

// The row layout of one annotation list window, kept between frames while
// its list stays the same (gui_windows_lists.cpp).
struct ListRowLayout {
  std::uint64_t revision = 0;
  const void* items = nullptr;
  std::size_t count = 0;
  float lineHeight = 0;
  float spacing = 0;
  std::vector<float> rowEnds;  // row k ends (with the spacing after it) at rowEnds[k] below the first row's top
};

class GuiWindows {
 public:
  explicit GuiWindows(ProgramSettings* settings);

  // The windows, in the order Core::drawWindows draws them.
  void handleCanvasInput(FilesAndDirsTask* filesAndDirs, TextureCache* textureCache);
  void drawSelectorToolWindow(std::vector<Texture>* toolIcons);
  void drawAutoSelectWindow(AutoSelectTask* task, std::vector<AutoSelectMode*>* modes, ExportConfig* cfg);
  void drawDirectoryTreeWindow(FilesAndDirsTask* filesAndDirs, TextureCache* textureCache, ExportConfig* cfg);
  void drawImageWindow(TextureCache* textureCache, FilesAndDirsTask* filesAndDirs, ExportConfig* cfg);
  void drawManageLabelsWindow();
  void drawLabelPickerWindow();
  void drawManageSelectionsWindow();
  void drawManageRatiosWindow();
  void drawManagePointsWindow();
  void drawManageVectorsWindow();
  void drawManagePolygonsWindow();
  void drawManageOutputDataWindow(ExportConfig* cfg, FilesAndDirsTask* filesAndDirs);
  void drawDescriptionWindow();
  void drawSettingsWindow(TextureCache* textureCache);
  void drawWelcomeWindow();
  void drawPostProcessingWindow(ExportConfig* cfg, ExporterTask* exporter, std::atomic<float>* progress);
  void drawNavigationWindow(FilesAndDirsTask* filesAndDirs);

  // The image window's parts.
  void onShownImageChanged(std::filesystem::path oldPath, std::filesystem::path newPath,
                           std::vector<std::string>& chosenLabels);
  void fitImageToCanvas(bool keepRatio);
  void drawDistance(Segment segment, ImDrawList* drawList, int colorIndex, bool imageCoords, int style);
  void drawPoint(glm::vec2 point, ImDrawList* drawList, int state);
  // The pan and the clicks of the canvas, inside drawImageWindow right after
  // the canvas button.
  void panAndClickCanvas();

  ETMap& getAnnotatedFiles() { return annotatedFiles; }
  void addLabel(std::string label);
  void resetSelectedItems();
  // Sets to -1 every selected index that names no item of its list now.
  void resetSelectedItemsOutOfRange();
  // Whether a selected index names an item of its list.
  bool hasSelectedItem() const;
  void applyChosenLabelsToSelected(const std::vector<std::string>& labels);
  void storeImageAnnotations(std::filesystem::path path);
  void commitCurrentImageAnnotations();
  // The shown image's lists under path in annotatedFiles: stored while they
  // hold a mark, the entry removed when they hold none.
  void commitImageAnnotations(const std::filesystem::path& path);
  bool hasMarks() const;
  // Keeps shownImageIndex on one of count images (0 when there are none).
  void clampShownImageIndex(std::size_t count);
  // Empties the five lists of the shown image.
  void clearMarks();
  void loadImageAnnotations(std::filesystem::path path);
  void reloadCurrentImageAnnotations();
  void recountSelections();
  // Says that images were added to or removed from annotatedFiles. The
  // operations above say so themselves; code that erases, clears or replaces
  // the map in other ways calls this (the "Manage output data" rows follow it).
  void annotatedFilesChanged() { ++annotatedFilesVersion; }
  // Says that this one image may have been added to or removed from
  // annotatedFiles: the rows then follow by its key alone, without a new sort.
  void annotatedFileChanged(const std::filesystem::path& key);

  // The five lists of the shown image: the working copy of its entry in
  // annotatedFiles.
  std::vector<Selection> selections;
  std::vector<RatioSelection> ratios;
  std::vector<VectorSelection> vectors;
  std::vector<PointSelection> points;
  std::vector<PolygonSelection> polygons;
  ETMap annotatedFiles;
  std::vector<std::string> chosenLabels;
  std::vector<std::string> availableLabels;
  std::vector<ImColor> segmentColors;
  int shownImageIndex = 0;
  KeyTimer keyTimerUp;
  KeyTimer keyTimerDown;
  glm::mat3 canvasMatrix{1.0f};
  CanvasGeometry canvas;
  int selectedToolIndex = 0;
  std::vector<SelectorTool> selectorTools;
  int selectedSelection = -1;
  int selectedRatio = -1;
  int selectedPoint = -1;
  int selectedVector = -1;
  int selectedPolygon = -1;
  // The selected indices of the image left while the next one loads (no
  // image is shown then, so none may stay selected): they are restored where
  // they fit once it is shown. In the order selection, ratio, point, vector, polygon.
  int selectedBeforeLoading[5] = {-1, -1, -1, -1, -1};
  // After a clear on export the shown image's marks stay out of
  // annotatedFiles until the user edits them; leaving the image drops them.
  bool shownMarksHeldBack = false;
  std::uint64_t selectionSum = 0;
  bool keepChosenLabels = true;
  std::string description = "description";
  std::filesystem::path shownImagePath;
  glm::vec2 shownImageSize{0.0f};
  ProgramSettings* settings;
  char newLabelBuffer[19] = {};
  AutoSelectParams autoSelectParams;
  // Counts the commits and loads of the five lists; the list windows lay out
  // their rows again when it moves.
  std::uint64_t listsRevision = 0;
  ListRowLayout listRowLayouts[5];

  // "Manage output data": the file dialogs (null: the system's), and its rows,
  // the keys of annotatedFiles in path order. The keys named since the last
  // frame are put in or taken out; the rows are sorted again when
  // annotatedFilesVersion moved or their count still differs from the map's.
  // A row holds its key by pointer, so a row put in or taken out among
  // 100,000 moves pointers, not paths.
  FileDialogProvider* fileDialogs = nullptr;
  std::uint64_t annotatedFilesVersion = 0;
  std::vector<std::unique_ptr<const std::filesystem::path>> annotatedRows;
  std::vector<std::filesystem::path> annotatedRowsChanged;
  std::uint64_t annotatedRowsVersion = 0;
};

// How many images the directory task lists now (read under its lock).
std::size_t listedImageCount(FilesAndDirsTask& filesAndDirs);
// One tool button of the "Selector Tool" window; true when pressed.
bool drawToolButton(ImTextureID texture, ImVec2 size, int* selectedIndex, int index);
// The items with the separator between each two neighbours.
std::string joinStrings(const std::vector<std::string>& items, std::string separator);
