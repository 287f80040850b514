// The five annotation list windows ("Manage selections", "Manage
// ratios/distances", "Manage points", "Manage vectors", "Manage polygons"):
// one window routine and one small description per kind of mark.
#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "app/annotation_rows.h"
#include "app/dock_layout.h"
#include "app/gui_windows.h"
#include "app/whole_names.h"
#include "export/csv_rows.h"
#include "model/geometry.h"
#include "model/text.h"

std::string joinStrings(const std::vector<std::string>& items, std::string separator) {
  std::string out;
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i > 0) out += separator;
    out += items[i];
  }
  return out;
}

namespace {

enum class LabelLayout {
  FourThenThreePerLine,  // each label followed by ", ", a line break after labels 3, 6, 9, ...
  Joined,                // joinStrings with ", "
};

template <typename Item>
struct AnnotationList {
  const char* title;
  const char* caption;
  const char* removeAllText;
  std::string helpText;
  std::string lastRowPiece;  // of the row help text
  std::vector<Item> GuiWindows::*items;
  int GuiWindows::*selected;
  std::string (*geometry)(const Item&);
  LabelLayout labelLayout;
  std::size_t layoutIndex;  // into GuiWindows::listRowLayouts
};

// A coordinate or length in whole pixels, truncated toward zero. A damaged
// project may hold NaN, infinities or values beyond int: those are said as
// "nan", "inf" and "-inf", or clamped, never converted out of range.
std::string whole(float v) {
  if (std::isnan(v)) return "nan";
  if (std::isinf(v)) return v < 0 ? "-inf" : "inf";
  return ExportRows::intText(v);
}

std::string pointText(glm::vec2 p) { return "(" + whole(p.x) + "," + whole(p.y) + ")"; }

std::string selectionGeometry(const Selection& s) {
  const glm::vec2 pos = std::get<0>(s), size = std::get<1>(s);
  return "p(" + whole(pos.x) + ", " + whole(pos.y) + "), s(" + whole(size.x) + ", " + whole(size.y) + ") ";
}

std::string ratioGeometry(const RatioSelection& r) {
  std::string out;
  for (const Segment& d : std::get<0>(r)) {
    if (!out.empty()) out += ':';
    out += whole(segmentLength(d));
  }
  return out;
}

std::string pointGeometry(const PointSelection& p) { return pointText(std::get<0>(p)); }

std::string vectorGeometry(const VectorSelection& v) {
  const Segment& s = std::get<0>(v);
  return pointText(std::get<0>(s)) + ":" + pointText(std::get<1>(s));
}

std::string polygonGeometry(const PolygonSelection& p) {
  std::string out;
  for (glm::vec2 vertex : std::get<0>(p)) {
    if (!out.empty()) out += ':';
    out += pointText(vertex);
  }
  return out;
}

// Pieces shared by several help texts.
const std::string kDoubleClickRemoves = "Double click, left mouse button, on item to remove it from the list. ";
const std::string kRowRemoves = "By double clicking left mouse button on item, it will be removed. ";

// The help text of the points, vectors and polygons windows; `marks` names the kind.
std::string markListHelp(const std::string& marks) {
  return "Table in this window, lists " + marks + " associated with currently displayed image. " +
         "Use left mouse button to choose one of " + marks + ". " + kDoubleClickRemoves + "Chosen " + marks +
         " will be highlighted in the canvas area. " +
         "When point is chosen, you can add or remove labels associated with it in \"label picker\" window. ";
}

const AnnotationList<Selection> kSelectionsList{
    "Manage selections", "selections:", "Removes all selections in current image. ",
    std::string("Table in this window, lists selections associated with currently displayed image. ") +
        "Use left mouse button to choose one of selected areas. " +
        "Double click, left mouse button, on item to remove selection from list. " +
        "Chosen selection will be highlighted in the canvas area. " +
        "When selection is chosen, you can add or remove labels " +
        "associated with it in \"label picker\" window. ",
    "By double clicking left mouse button, item will be removed. ",
    &GuiWindows::selections, &GuiWindows::selectedSelection, selectionGeometry,
    LabelLayout::FourThenThreePerLine, 0};

const AnnotationList<RatioSelection> kRatiosList{
    "Manage ratios/distances", "ratios/distances:", "Removes all distances in current image. ",
    "Table in this window, lists distances associated with currently displayed image. " +
        std::string("Use left mouse button to choose one of ratios/distances. ") + kDoubleClickRemoves +
        "Chosen ratio/distances will be highlighted in the canvas area. " +
        "When ratio/distance is chosen, you can add or remove labels associated with it in \"label picker\" window. ",
    kRowRemoves, &GuiWindows::ratios, &GuiWindows::selectedRatio, ratioGeometry,
    LabelLayout::FourThenThreePerLine, 1};

const AnnotationList<PointSelection> kPointsList{
    "Manage points", "points:", "Removes all points in current image. ", markListHelp("points"), kRowRemoves,
    &GuiWindows::points, &GuiWindows::selectedPoint, pointGeometry, LabelLayout::Joined, 2};

const AnnotationList<VectorSelection> kVectorsList{
    "Manage vectors", "vectors:", "Removes all vectors in current image. ", markListHelp("vectors"), kRowRemoves,
    &GuiWindows::vectors, &GuiWindows::selectedVector, vectorGeometry, LabelLayout::Joined, 3};

const AnnotationList<PolygonSelection> kPolygonsList{
    "Manage polygons", "polygons:", "Removes all polygons in current image. ", markListHelp("polygons"), kRowRemoves,
    &GuiWindows::polygons, &GuiWindows::selectedPolygon, polygonGeometry, LabelLayout::Joined, 4};

template <typename Item>
std::string rowText(const AnnotationList<Item>& list, const Item& item) {
  const Labels& labels = std::get<Labels>(item);
  std::string text = list.geometry(item) + "\n[";
  if (list.labelLayout == LabelLayout::Joined) {
    text += joinStrings(labels, ", ");
  } else {
    for (std::size_t j = 0; j < labels.size(); ++j) {
      text += labels[j];
      text += ", ";
      if (j > 0 && j % 3 == 0) text += '\n';
    }
  }
  text += ']';
  return text;
}

// The line breaks a label adds to its row, or -1 when Dear ImGui would not
// draw its bytes as they are: a NUL ends the text, and a broken UTF-8
// sequence may swallow the byte after it.
int lineBreaksIn(const std::string& label) {
  int breaks = 0;
  bool ascii = true;
  for (std::size_t k = 0; k < label.size(); ++k) {
    const unsigned char c = static_cast<unsigned char>(label[k]);
    if (c == '\n')
      ++breaks;
    else if (c == 0)
      return -1;
    else if (c >= 0x80)
      ascii = false;
  }
  return ascii || isValidUtf8(label) ? breaks : -1;
}

// The height a row takes: the text height of its row text, as the selectable
// measures it. Counted from the labels where that is exact, so that rows out
// of sight cost no text.
template <typename Item>
float rowHeight(const AnnotationList<Item>& list, const Item& item, float lineHeight) {
  const Labels& labels = std::get<Labels>(item);
  std::size_t lines = 2;  // the geometry, then the labels up to "]"
  if (list.labelLayout == LabelLayout::FourThenThreePerLine && !labels.empty()) lines += (labels.size() - 1) / 3;
  for (const std::string& label : labels) {
    const int breaks = lineBreaksIn(label);
    if (breaks < 0) return wholeTextSize(rowText(list, item).c_str()).y;
    lines += static_cast<std::size_t>(breaks);
  }
  return static_cast<float>(lines) * lineHeight;
}

// Where each row of the list ends, kept while the list stays the same: a
// change through GuiWindows moves its revision, and a list that grew, shrank
// or moved shows in its size and address.
template <typename Item>
const std::vector<float>& rowEnds(GuiWindows& gui, const AnnotationList<Item>& list) {
  const std::vector<Item>& items = gui.*list.items;
  ListRowLayout& layout = gui.listRowLayouts[list.layoutIndex];
  const float lineHeight = ImGui::GetFontSize();
  const float spacing = ImGui::GetStyle().ItemSpacing.y;
  if (layout.revision == gui.listsRevision && layout.items == items.data() && layout.count == items.size() &&
      layout.lineHeight == lineHeight && layout.spacing == spacing)
    return layout.rowEnds;
  layout = ListRowLayout{gui.listsRevision, items.data(), items.size(), lineHeight, spacing, {}};
  layout.rowEnds.reserve(items.size());
  float end = 0;
  for (const Item& item : items) layout.rowEnds.push_back(end += rowHeight(list, item, lineHeight) + spacing);
  return layout.rowEnds;
}

// The rows of the list box. Only the rows that can be seen are built; the
// others are stood in for by empty space of their exact height, so the
// scroll range and the place of every row are those of the whole list.
template <typename Item>
void drawRows(GuiWindows& gui, const AnnotationList<Item>& list) {
  std::vector<Item>& items = gui.*list.items;
  int& selected = gui.*list.selected;
  const float spacing = ImGui::GetStyle().ItemSpacing.y;
  // A little beyond the list box, so no row the box clips in part is left out.
  const float shownTop = ImGui::GetWindowPos().y - 2 * spacing;
  const float shownBottom = ImGui::GetWindowPos().y + ImGui::GetWindowHeight() + 2 * spacing;

  const float top = ImGui::GetCursorScreenPos().y;
  const std::vector<float>& ends = rowEnds(gui, list);  // stays as it is until the next frame
  const float total = ends.empty() ? 0 : ends.back();
  const std::size_t first =
      static_cast<std::size_t>(std::upper_bound(ends.begin(), ends.end(), shownTop - top) - ends.begin());
  if (first > 0) ImGui::Dummy(ImVec2(0, ends[first - 1] - spacing));

  const auto valid = [&](int i) { return i >= 0 && i < static_cast<int>(items.size()); };
  for (int i = static_cast<int>(first); i < static_cast<int>(items.size()) && ImGui::GetCursorScreenPos().y < shownBottom;
       ++i) {
    ImGui::PushID(i);
    wholeTextSelectable(rowText(list, items[static_cast<std::size_t>(i)]).c_str(), selected == i);
    // A row in sight whose height is not the kept one: its list was changed
    // behind GuiWindows' back; lay it out anew next frame. (After a removal
    // in this frame the rows no longer match `ends`; the list is laid out
    // anew anyway.)
    const std::size_t k = static_cast<std::size_t>(i);
    if (std::abs(ImGui::GetItemRectSize().y - (ends[k] - (k > 0 ? ends[k - 1] : 0))) > 0.5f)
      gui.listRowLayouts[list.layoutIndex].count = ~std::size_t{0};
    if (ImGui::IsItemHovered() && ImGui::IsMouseDoubleClicked(0)) {
      items.erase(items.begin() + i);
      // The selected index keeps naming the same item, or none: left on the
      // item that moved into its place, it would show that item as selected
      // and hand it the removed item's labels on the next label change.
      if (selected == i)
        selected = -1;
      else if (selected > i)
        --selected;
      --i;
      if (valid(i)) {
        gui.chosenLabels = std::get<Labels>(items[static_cast<std::size_t>(i)]);
        selected = i;
      }
      gui.commitCurrentImageAnnotations();
    }
    // Also true in the frame of a double click, with the index stepped back.
    if (ImGui::IsItemHovered() && ImGui::IsMouseClicked(0) && valid(i)) {
      if (selected == i) {
        selected = -1;
      } else {
        gui.resetSelectedItems();
        selected = i;
        gui.chosenLabels = std::get<Labels>(items[static_cast<std::size_t>(i)]);
      }
    }
    if (ImGui::IsItemHovered())
      gui.description = std::string("By single clicking left mouse button on this item, ") +
                        "it will be selected or unselected, depending on its current state. " +
                        "When item is selected, it is highlited in canvas area as well. " + list.lastRowPiece;
    ImGui::PopID();
  }

  // The rows below; a row removed in this frame was drawn, so the whole list
  // still ends where it did.
  const float rest = top + total - ImGui::GetCursorScreenPos().y;
  if (rest > spacing) ImGui::Dummy(ImVec2(0, rest - spacing));
}

template <typename Item>
void drawAnnotationListWindow(GuiWindows& gui, const AnnotationList<Item>& list) {
  const bool open = beginPlacedWindow(list.title);
  if (ImGui::IsWindowHovered() || ImGui::IsItemHovered()) gui.description = list.helpText;
  if (!open) {
    ImGui::End();
    return;
  }
  if (ImGui::Button("Remove all items")) {
    (gui.*list.items).clear();
    gui.commitCurrentImageAnnotations();
    gui.*list.selected = -1;
  }
  // Also over the window outside the list.
  if (ImGui::IsWindowHovered() || ImGui::IsItemHovered()) gui.description = list.removeAllText;

  ImGui::PushItemWidth(ImGui::GetWindowWidth() * -0.01f);
  ImGui::TextUnformatted(list.caption);
  const ImVec2 avail = ImGui::GetContentRegionAvail();
  ImGui::PushID(1);
  if (ImGui::BeginListBox("", avail)) {
    if (ImGui::IsWindowHovered()) gui.description = list.helpText;
    drawRows(gui, list);
    ImGui::EndListBox();
  }
  ImGui::PopID();
  ImGui::PopItemWidth();
  ImGui::End();
}

}  // namespace

std::string annotationRowText(const Selection& item) { return rowText(kSelectionsList, item); }
std::string annotationRowText(const RatioSelection& item) { return rowText(kRatiosList, item); }
std::string annotationRowText(const PointSelection& item) { return rowText(kPointsList, item); }
std::string annotationRowText(const VectorSelection& item) { return rowText(kVectorsList, item); }
std::string annotationRowText(const PolygonSelection& item) { return rowText(kPolygonsList, item); }

void GuiWindows::drawManageSelectionsWindow() { drawAnnotationListWindow(*this, kSelectionsList); }
void GuiWindows::drawManageRatiosWindow() { drawAnnotationListWindow(*this, kRatiosList); }
void GuiWindows::drawManagePointsWindow() { drawAnnotationListWindow(*this, kPointsList); }
void GuiWindows::drawManageVectorsWindow() { drawAnnotationListWindow(*this, kVectorsList); }
void GuiWindows::drawManagePolygonsWindow() { drawAnnotationListWindow(*this, kPolygonsList); }
