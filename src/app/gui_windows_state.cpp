#include "app/gui_windows.h"

#include <utility>

GuiWindows::GuiWindows(ProgramSettings* settings)
    : segmentColors{ImColor(255, 0, 0, 128),   ImColor(0, 255, 0, 128),   ImColor(0, 0, 255, 128),
                    ImColor(255, 255, 0, 128), ImColor(255, 255, 0, 128), ImColor(255, 0, 255, 128),
                    ImColor(255, 0, 255, 128), ImColor(0, 255, 255, 128), ImColor(0, 255, 255, 128)},
      selectorTools(makeSelectorTools()),
      settings(settings) {}

void GuiWindows::addLabel(std::string label) { availableLabels.push_back(std::move(label)); }

void GuiWindows::resetSelectedItems() {
  selectedSelection = selectedRatio = selectedPoint = selectedVector = selectedPolygon = -1;
}

namespace {
template <typename List>
void relabel(List& list, int index, const std::vector<std::string>& labels) {
  if (index >= 0 && static_cast<std::size_t>(index) < list.size())
    std::get<std::tuple_size_v<typename List::value_type> - 1>(list[static_cast<std::size_t>(index)]) = labels;
}
}  // namespace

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
  if (annotatedFiles.insert_or_assign(path, std::move(marks)).second) annotatedFilesChanged();
  recountSelections();
}

void GuiWindows::commitCurrentImageAnnotations() {
  ++listsRevision;
  if (shownImagePath.empty()) return;
  bool changed = false;
  if (!selections.empty() || !ratios.empty() || !vectors.empty() || !points.empty() || !polygons.empty())
    changed = annotatedFiles
                  .insert_or_assign(shownImagePath,
                                    ImageAnnotations{selections, ratios, vectors, points, polygons, std::string()})
                  .second;
  else
    changed = annotatedFiles.erase(shownImagePath) != 0;
  if (changed) annotatedFilesChanged();
  recountSelections();
}

void GuiWindows::loadImageAnnotations(std::filesystem::path path) {
  ++listsRevision;
  const std::filesystem::path& key = path.empty() ? shownImagePath : path;
  auto it = annotatedFiles.find(key);
  if (it == annotatedFiles.end()) return;
  selections = std::get<kSelections>(it->second);
  ratios = std::get<kRatios>(it->second);
  vectors = std::get<kVectors>(it->second);
  points = std::get<kPoints>(it->second);
  polygons = std::get<kPolygons>(it->second);
}

void GuiWindows::reloadCurrentImageAnnotations() { loadImageAnnotations(std::filesystem::path()); }

void GuiWindows::recountSelections() {
  selectionSum = 0;
  for (const auto& [path, annotations] : annotatedFiles) selectionSum += std::get<kSelections>(annotations).size();
}
