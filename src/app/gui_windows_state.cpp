/*
 * Keeps the shown image's five mark lists (selections, ratios, vectors, points, polygons) in step
 * with annotatedFiles, the map from image path to stored marks, and keeps the selected-item
 * indices valid. Commits copy the lists into the map under the image's path, or drop the entry
 * once all lists are empty. loadImageAnnotations copies an entry back. An index of -1 means
 * nothing of that kind is selected. Every store or drop recounts selectionSum over the whole map.
 */
#include "app/gui_windows.h"

#include <algorithm>
#include <iterator>
#include <mutex>
#include <utility>

#include "images/files_and_dirs_task.h"

// Nine half-transparent colours, each with alpha 128.
GuiWindows::GuiWindows(ProgramSettings* settings)
    : segmentColors{ImColor(255, 0, 0, 128),   ImColor(0, 255, 0, 128),   ImColor(0, 0, 255, 128),
                    ImColor(255, 255, 0, 128), ImColor(255, 255, 0, 128), ImColor(255, 0, 255, 128),
                    ImColor(255, 0, 255, 128), ImColor(0, 255, 255, 128), ImColor(0, 255, 255, 128)},
      selectorTools(makeSelectorTools()),
      settings(settings) {}

// Appends without checking for duplicates, so the same label can be listed twice.
void GuiWindows::addLabel(std::string label) { availableLabels.push_back(std::move(label)); }

void GuiWindows::resetSelectedItems() {
  selectedSelection = selectedRatio = selectedPoint = selectedVector = selectedPolygon = -1;
  // Every slot of selectedBeforeLoading is set to -1 as well, not just the five current indices.
  std::fill(std::begin(selectedBeforeLoading), std::end(selectedBeforeLoading), -1);
}

namespace {
bool inRange(int index, std::size_t size) { return index >= 0 && static_cast<std::size_t>(index) < size; }
}  // namespace

void GuiWindows::resetSelectedItemsOutOfRange() {
  if (!inRange(selectedSelection, selections.size())) selectedSelection = -1;
  if (!inRange(selectedRatio, ratios.size())) selectedRatio = -1;
  if (!inRange(selectedPoint, points.size())) selectedPoint = -1;
  if (!inRange(selectedVector, vectors.size())) selectedVector = -1;
  if (!inRange(selectedPolygon, polygons.size())) selectedPolygon = -1;
}

// True only when some index names an existing item. An index left past its list's end counts as no
// selection.
bool GuiWindows::hasSelectedItem() const {
  return inRange(selectedSelection, selections.size()) || inRange(selectedRatio, ratios.size()) ||
         inRange(selectedPoint, points.size()) || inRange(selectedVector, vectors.size()) ||
         inRange(selectedPolygon, polygons.size());
}

namespace {
// The labels are the last element of each item's tuple, whatever the tuple's size. An index
// outside the list changes nothing.
template <typename List>
void relabel(List& list, int index, const std::vector<std::string>& labels) {
  if (inRange(index, list.size()))
    std::get<std::tuple_size_v<typename List::value_type> - 1>(list[static_cast<std::size_t>(index)]) = labels;
}
}  // namespace

// All five kinds get the same labels, so a selection and a point selected together are relabelled
// at once.
void GuiWindows::applyChosenLabelsToSelected(const std::vector<std::string>& labels) {
  relabel(selections, selectedSelection, labels);
  relabel(ratios, selectedRatio, labels);
  relabel(points, selectedPoint, labels);
  relabel(vectors, selectedVector, labels);
  relabel(polygons, selectedPolygon, labels);
}

void GuiWindows::storeImageAnnotations(std::filesystem::path path) {
  if (path.empty()) return;
  ImageAnnotations marks{selections, ratios, vectors, points, polygons, std::string()};
  // insert_or_assign reports true only for a new entry, so annotatedFileChanged fires when a file
  // becomes annotated, not when its stored marks are rewritten.
  if (annotatedFiles.insert_or_assign(path, std::move(marks)).second) annotatedFileChanged(path);
  recountSelections();
}

void GuiWindows::commitCurrentImageAnnotations() {
  // Bumped even when no image is shown, before the early return.
  ++listsRevision;
  if (shownImagePath.empty()) return;
  // An edit: marks held back by a clear on export return with it.
  shownMarksHeldBack = false;
  commitImageAnnotations(shownImagePath);
}

void GuiWindows::commitImageAnnotations(const std::filesystem::path& path) {
  if (hasMarks()) {
    storeImageAnnotations(path);
    return;
  }
  // With no marks left the entry is dropped. The callback fires only if an entry was actually
  // erased.
  if (annotatedFiles.erase(path) != 0) annotatedFileChanged(path);
  recountSelections();
}

void GuiWindows::clampShownImageIndex(std::size_t count) {
  // Compared as long long so a large count cannot wrap. With a count of 0 the index first becomes
  // -1, then 0.
  if (shownImageIndex >= static_cast<long long>(count)) shownImageIndex = static_cast<int>(count) - 1;
  if (shownImageIndex < 0) shownImageIndex = 0;
}

std::size_t listedImageCount(FilesAndDirsTask& filesAndDirs) {
  const SharedDirData shared = filesAndDirs.getSharedData();
  std::lock_guard<std::mutex> lock(*std::get<5>(shared));
  return std::get<3>(shared)->size();
}

bool GuiWindows::hasMarks() const {
  return !selections.empty() || !ratios.empty() || !vectors.empty() || !points.empty() || !polygons.empty();
}

void GuiWindows::clearMarks() {
  selections.clear();
  ratios.clear();
  vectors.clear();
  points.clear();
  polygons.clear();
}

void GuiWindows::loadImageAnnotations(std::filesystem::path path) {
  ++listsRevision;
  // An empty path stands for the shown image.
  const std::filesystem::path& key = path.empty() ? shownImagePath : path;
  auto it = annotatedFiles.find(key);
  // Without an entry the lists keep whatever they held; they are not cleared.
  if (it != annotatedFiles.end()) {
    selections = std::get<kSelections>(it->second);
    ratios = std::get<kRatios>(it->second);
    vectors = std::get<kVectors>(it->second);
    points = std::get<kPoints>(it->second);
    polygons = std::get<kPolygons>(it->second);
    if (key == shownImagePath) shownMarksHeldBack = false;  // the lists are the map's again
  }
  // An index that names no item of the lists now would name whatever item
  // comes there next (a merge or an auto-select result appends).
  resetSelectedItemsOutOfRange();
}

void GuiWindows::reloadCurrentImageAnnotations() { loadImageAnnotations(std::filesystem::path()); }

void GuiWindows::recountSelections() {
  selectionSum = 0;
  // Counts selections only, across every annotated file: files holding 3 and 2 selections give 5.
  for (const auto& [path, annotations] : annotatedFiles) selectionSum += std::get<kSelections>(annotations).size();
}
