// The "Image window": the shown image on a canvas with its marks and the
// preview of the shape being drawn.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <mutex>
#include <string>

#include "app/dock_layout.h"
#include "app/gui_windows.h"
#include "app/imgui_geometry.h"
#include "images/array_of_textures.h"
#include "images/files_and_dirs_task.h"
#include "images/texture.h"
#include "images/texture_cache.h"
#include "model/geometry.h"

namespace {

// Dear ImGui draws only finite points (a NaN corner crashes its AddRect). A
// mark from a damaged project may have none: it is not drawn, and stays
// listed with its values.
bool isFinite(ImVec2 p) { return std::isfinite(p.x) && std::isfinite(p.y); }
// Every point of a shape must be finite before any of it is drawn; std::all_of gives true for an
// empty list.
bool allFinite(const std::vector<ImVec2>& points) { return std::all_of(points.begin(), points.end(), isFinite); }

// Screen position of an image point: the canvas transform, then the canvas
// origin. Kept inline: the canvas maps tens of thousands of points a frame.
inline ImVec2 screenOf(const glm::mat3& m, glm::vec2 origin, glm::vec2 p) {
  // glm::mat3 is column-major, so m[0] and m[1] hold the linear part and m[2] the translation.
  // With scale 2, translation (10, 5) and origin (100, 50), image point (3, 4) lands at (116, 63).
  return ImVec2(p.x * m[0][0] + p.y * m[1][0] + m[2][0] + origin.x, p.x * m[0][1] + p.y * m[1][1] + m[2][1] + origin.y);
}

constexpr ImU32 kWhite = IM_COL32(255, 255, 255, 255);
constexpr ImU32 kWhiteHalf = IM_COL32(255, 255, 255, 128);
// Polygon marks share one hue: stored ones at half alpha, the selected one opaque over them, and
// the preview in another hue at half alpha.
constexpr ImU32 kPolygonColor = IM_COL32(180, 255, 25, 128);
constexpr ImU32 kPolygonSelected = IM_COL32(180, 255, 25, 255);
constexpr ImU32 kPolygonPreview = IM_COL32(255, 180, 25, 128);

const char* const kHelpNoImage =
    "Choose an image first, by browsing proper directory and "
    "selecting image of choice. "
    "To do it use lists in \"Directory tree\" window. "
    "Choosing an image is essential to achieve anything. ";

const char* const kHelpWithImage =
    "Use mouse left button to proceed with selecting "
    "using chosen selector tool. "
    "Use left mouse button with Shift pressed to go step back with picking points. "
    "To finish selection of most tools, just left click proper number of times required by tool. "
    "To finish polygon selection, use left mouse button with Ctrl or Alt pressed. "
    "Ctrl will add an additional point at mouse cursor position while Alt will not. "
    "Move mouse with right button pressed to scroll canvas. "
    "Use mouse wheel to zoom in and out. When wheel is unavailable, "
    "you can alternatively double right click to zoom in and "
    "Shift double right click to zoom out. "
    "Switching between images may be achieved by scrolling "
    "horizontal mouse wheel while canvas is being active, "
    "or by pressing up/down arrow keys or by pressing "
    "forward/back mouse buttons. ";

// Each set flag adds its sentence to the notice drawn in red at the mouse; an empty result draws
// nothing.
std::string statusTextOf(const ArrayOfTextures& image) {
  std::string text;
  if (image.getImageTooLarge()) text += "Image too large. ";
  if (image.getImageUnreadable()) text += "Image unreadable. ";
  if (image.getOtherOpenCvError()) text += "Other OpenCV error during loading image. ";
  if (!image.allTexturesLoaded()) text += "Image is loading. ";
  return text;
}

}  // namespace

// Runs once a frame. It lays out the canvas and lets panAndClickCanvas handle input. It then
// fetches the shown image from the cache and draws, inside one clip rectangle, the tiles, axes,
// stored marks, tool preview and points in that order, so each later layer lies over the earlier
// ones.
void GuiWindows::drawImageWindow(TextureCache* textureCache, FilesAndDirsTask* filesAndDirs, ExportConfig* cfg) {
  // Zero item spacing keeps the size line right under the canvas; it is popped after End, so the
  // push and pop must stay paired on every path.
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(0, 0));
  // Collapsed, the window shows no canvas: as with a canvas of no area.
  const bool open = beginPlacedWindow("Image window", ImGuiWindowFlags_HorizontalScrollbar |
                                                          ImGuiWindowFlags_AlwaysUseWindowPadding);
  if (ImGui::IsWindowHovered() || ImGui::IsItemHovered())
    description = shownImagePath.empty() ? kHelpNoImage : kHelpWithImage;

  // The tuple holds pointers into the directory task's state; element 5 is the mutex that guards
  // the others.
  SharedDirData shared = filesAndDirs->getSharedData();

  canvas.topLeft = toGlmVec2(ImGui::GetCursorScreenPos());
  const ImVec2 avail = ImGui::GetContentRegionAvail();
  // 30 pixels stay free below the canvas for the size line; the max keeps a small window from
  // giving a negative region.
  canvas.availableRegion = glm::max(toGlmVec2(avail) - glm::vec2(0.0f, 30.0f), glm::vec2(0.0f));
  canvas.bottomRight = canvas.topLeft + canvas.availableRegion;
  // The drawing area is the region shrunk by 2 and moved in by 1, so the image never covers the
  // white frame.
  canvas.size = glm::max(canvas.availableRegion - glm::vec2(2.0f), glm::vec2(0.0f));
  canvas.origin = canvas.topLeft + glm::vec2(1.0f);
  canvas.end = canvas.origin + canvas.size;

  // A canvas of no area skips all drawing and input, but End and PopStyleVar below still run.
  if (open && canvas.size.x * canvas.size.y > 0.0f) {
    ImDrawList* dl = ImGui::GetWindowDrawList();
    const ImGuiIO& io = ImGui::GetIO();
    const glm::vec2 mouse = toGlmVec2(io.MousePos);

    dl->AddRectFilled(toImVec2(canvas.topLeft), toImVec2(canvas.bottomRight), IM_COL32(127, 127, 127, 255));
    dl->AddRect(toImVec2(canvas.topLeft), toImVec2(canvas.bottomRight), kWhite);

    // The invisible button covers the canvas so Dear ImGui reports hover and activity for both
    // mouse buttons, which panAndClickCanvas reads through canvas.active and canvas.hovered.
    ImGui::InvisibleButton("Canvas", toImVec2(canvas.size),
                           ImGuiButtonFlags_MouseButtonLeft | ImGuiButtonFlags_MouseButtonRight);
    canvas.active = ImGui::IsItemActive();
    canvas.hovered = ImGui::IsItemHovered();

    panAndClickCanvas();

    // Clipping to the drawing area keeps zoomed-in tiles and marks inside the frame.
    dl->PushClipRect(toImVec2(canvas.origin), toImVec2(canvas.end), true);

    std::size_t count = 0;
    std::size_t reqId = 0;
    {
      // The count, request id and input directory are copied under the lock, so the rest of the
      // frame uses values the task cannot change meanwhile.
      std::lock_guard<std::mutex> lock(*std::get<5>(shared));
      count = std::get<3>(shared)->size();
      reqId = *std::get<0>(shared);
      cfg->currentInputDirectory = *std::get<1>(shared);
    }
    // The index is brought into range of the count read under the lock before it selects an image.
    clampShownImageIndex(count);

    ArrayOfTextures* image = textureCache->getAOTImage(static_cast<std::size_t>(shownImageIndex), reqId, count);
    const auto toScreen = [this](glm::vec2 p) { return screenOf(canvasMatrix, canvas.origin, p); };

    if (image != nullptr) {
      shownImageSize = glm::vec2(static_cast<float>(image->getWidth()), static_cast<float>(image->getHeight()));
      // A new path means another image: the old image's marks are stored and the new one's loaded
      // before anything below draws them.
      if (image->getPath() != shownImagePath) {
        std::filesystem::path oldPath = shownImagePath;
        shownImagePath = image->getPath();
        onShownImageChanged(oldPath, shownImagePath, chosenLabels);
      }

      // Tile rectangles are moved into canvas space once a frame; each rectangle then holds two
      // corners relative to the canvas origin.
      image->transformTileRects(canvasMatrix);
      for (int y = 0; y < image->getTileRows(); ++y) {
        for (int x = 0; x < image->getTileCols(); ++x) {
          const Texture* texture = image->getTextureAddr(x, y);
          const TileRectGrid::Rect* rect = image->getTileRect(x, y);
          // Tiles still loading are skipped, leaving the gray background in their place.
          if (texture == nullptr || rect == nullptr) continue;
          // The texture id is widened to intptr_t first, so the cast also fits when ImTextureID is
          // a pointer.
          dl->AddImage(reinterpret_cast<ImTextureID>(static_cast<std::intptr_t>(texture->getId())),
                       toImVec2(canvas.origin + std::get<0>(*rect)), toImVec2(canvas.origin + std::get<1>(*rect)));
        }
      }

      const std::string status = statusTextOf(*image);
      if (!status.empty()) {
        // The second loaded font when there is one, else the current font.
        ImFont* font = io.Fonts->Fonts.Size > 1 ? io.Fonts->Fonts[1] : ImGui::GetFont();
        dl->AddText(font, 60.0f, io.MousePos, IM_COL32(255, 0, 0, 255), status.c_str());
      }
    } else if (!shownImagePath.empty()) {
      std::filesystem::path oldPath = shownImagePath;
      shownImagePath.clear();
      onShownImageChanged(oldPath, std::filesystem::path(), chosenLabels);
    }

    // Axes of the image.
    dl->AddLine(toScreen({-16384.0f, 0.0f}), toScreen({16384.0f, 0.0f}), IM_COL32(255, 0, 0, 255), 2.0f);
    dl->AddLine(toScreen({0.0f, -16384.0f}), toScreen({0.0f, 16384.0f}), IM_COL32(0, 255, 0, 255), 2.0f);

    // A rectangle of image coordinates, filled or outlined, when its corners can be drawn.
    const auto drawRect = [&](const Rect2D& r, ImU32 color, bool filled) {
      // Rect2D is a corner and a size, so the far corner is their sum: (10, 20) with size (30, 40)
      // gives (40, 60).
      const ImVec2 a = toScreen(std::get<0>(r));
      const ImVec2 b = toScreen(std::get<0>(r) + std::get<1>(r));
      if (!isFinite(a) || !isFinite(b)) return;
      if (filled)
        dl->AddRectFilled(a, b, color);
      else
        dl->AddRect(a, b, color);
    };
    for (std::size_t i = 0; i < selections.size(); ++i) {
      const auto& [pos, size, labels] = selections[i];
      // The margin and cut-out are derived from the current export settings, so each selection
      // shows how it would be exported.
      const CutOutRects rects = cutOutRectsOf({pos, size}, *cfg);
      drawRect({pos, size}, IM_COL32(0, 255, 0, 24), true);
      drawRect(rects.margin, IM_COL32(255, 255, 0, 24), true);
      drawRect(rects.cutOut, IM_COL32(255, 0, 0, 255), false);
      if (static_cast<int>(i) == selectedSelection) drawRect({pos, size}, kWhite, false);
    }

    // One buffer serves every polygon and the preview, so no shape allocates anew each frame.
    std::vector<ImVec2> line;
    for (std::size_t i = 0; i < polygons.size(); ++i) {
      const auto& vertices = std::get<0>(polygons[i]);
      if (vertices.empty()) continue;
      line.clear();
      for (glm::vec2 v : vertices) line.push_back(toScreen(v));
      if (!allFinite(line)) continue;
      // Repeating the first vertex closes the outline, as AddPolyline is called without its closed
      // flag.
      line.push_back(line.front());
      dl->AddPolyline(line.data(), static_cast<int>(line.size()), kPolygonColor, 0, 8.0f);
      if (static_cast<int>(i) == selectedPolygon) {
        dl->AddPolyline(line.data(), static_cast<int>(line.size()), kPolygonSelected, 0, 4.0f);
        dl->AddPolyline(line.data(), static_cast<int>(line.size()), kWhite, 0, 2.0f);
      }
    }

    // A tool index outside the list counts as no tool.
    SelectorTool* tool = selectedToolIndex >= 0 && static_cast<std::size_t>(selectedToolIndex) < selectorTools.size()
                             ? &selectorTools[static_cast<std::size_t>(selectedToolIndex)]
                             : nullptr;
    const int toolType = tool != nullptr ? std::get<0>(tool->getTypeAndMaxPoints()) : 0;
    // A completed tool draws no preview: picked stays 0 for it.
    const bool inProgress = tool != nullptr && !tool->isComplete();
    const int picked = inProgress ? tool->getPointCount() : 0;
    // A named empty vector lets pts be a reference in both cases; it is only indexed when picked
    // is above zero.
    const std::vector<glm::vec2> empty;
    const std::vector<glm::vec2>& pts = tool != nullptr ? tool->getPoints() : empty;

    // The rectangle runs from the first corner to the mouse; min and max order its corners
    // wherever the mouse lies.
    if (toolType == kRectTwoCorners && inProgress && picked >= 1 && isFinite(toScreen(pts[0]))) {
      const ImVec2 a = toScreen(pts[0]);
      const ImVec2 m = io.MousePos;
      dl->AddRectFilled(ImVec2(std::min(a.x, m.x), std::min(a.y, m.y)), ImVec2(std::max(a.x, m.x), std::max(a.y, m.y)),
                        IM_COL32(255, 0, 0, 64));
    }
    // As with finishing by Ctrl or Alt, holding Ctrl hides the outline of the picked points alone,
    // and holding Alt hides the path through the mouse.
    if (toolType == kPolygon && inProgress && picked >= 1) {
      line.clear();
      for (int i = 0; i < picked; ++i) line.push_back(toScreen(pts[static_cast<std::size_t>(i)]));
      // The first point is taken before the finiteness check may empty the buffer; picked is at
      // least 1, so it exists.
      const ImVec2 first = line.front();
      if (!allFinite(line)) line.clear();
      if (!line.empty() && !io.KeyCtrl) {
        line.push_back(first);
        dl->AddPolyline(line.data(), static_cast<int>(line.size()), kPolygonColor, 0, 8.0f);
        // Dropping the closing point lets the second preview add the mouse right after the last
        // picked vertex.
        line.pop_back();
      }
      if (!line.empty() && !io.KeyAlt) {
        line.push_back(io.MousePos);
        line.push_back(first);
        dl->AddPolyline(line.data(), static_cast<int>(line.size()), kPolygonPreview, 0, 4.0f);
      }
    }
    if (toolType == kVector && inProgress && picked >= 1) {
      const ImVec2 a = toScreen(pts[0]);
      // The segment ends at the mouse in screen space, so imageCoords is false.
      drawDistance(Segment{{a.x, a.y}, mouse}, dl, 4, false, 2);
    }
    for (std::size_t i = 0; i < vectors.size(); ++i)
      drawDistance(std::get<0>(vectors[i]), dl, 3, true, static_cast<int>(i) == selectedVector ? 1 : 0);
    for (std::size_t i = 0; i < ratios.size(); ++i) {
      const auto& segments = std::get<0>(ratios[i]);
      // Each distance takes the colour of its place in the ratio, so distance k has the same
      // colour in every ratio and in the preview.
      for (std::size_t k = 0; k < segments.size(); ++k)
        drawDistance(segments[k], dl, static_cast<int>(k), true, static_cast<int>(i) == selectedRatio ? 1 : 0);
    }
    if (toolType == kRatio && inProgress) {
      // Picked points pair up in order: with 5 picked, points 0-1 and 2-3 form distances 0 and 1,
      // and point 4 leads to the mouse as distance 2.
      for (int k = 0; k < picked / 2; ++k)
        drawDistance(Segment{pts[static_cast<std::size_t>(2 * k)], pts[static_cast<std::size_t>(2 * k + 1)]}, dl, k,
                     true, 3);
      if (picked % 2 == 1) {
        const ImVec2 a = toScreen(pts[static_cast<std::size_t>(picked - 1)]);
        drawDistance(Segment{{a.x, a.y}, mouse}, dl, (picked - 1) / 2, false, 2);
      }
    }
    // The selected stored point is drawn in state 2 and the tool's picked points in state 1.
    for (std::size_t i = 0; i < points.size(); ++i)
      drawPoint(std::get<0>(points[i]), dl, static_cast<int>(i) == selectedPoint ? 2 : 0);
    for (int i = 0; i < picked; ++i) drawPoint(pts[static_cast<std::size_t>(i)], dl, 1);

    dl->PopClipRect();

    // The size line appears only once the image has tiles; NewLine steps past the canvas button.
    if (image != nullptr && image->getTileRows() > 0) {
      ImGui::NewLine();
      ImGui::TextColored(ImVec4(1.0f, 1.0f, 1.0f, 1.0f), " (%dx%d)", image->getWidth(), image->getHeight());
    }
  }
  // End runs whatever beginPlacedWindow returned.
  ImGui::End();
  ImGui::PopStyleVar();
}

// Runs on every change of the shown path, including to empty. It removes each tool's unfinished
// points, stores and clears the old image's marks, and moves the selection indices into or out of
// selectedBeforeLoading. It then loads the new image's marks if it has any and refits the canvas.
void GuiWindows::onShownImageChanged(std::filesystem::path oldPath, std::filesystem::path newPath,
                                     std::vector<std::string>& labels) {
  // A shape is never made of clicks on two images.
  for (SelectorTool& tool : selectorTools) {
    while (!tool.isComplete()) tool.removeLastPoint();
  }

  // An empty old path means nothing was shown, so there are no marks to store.
  if (!oldPath.empty()) {
    // Marks held back by a clear on export go with the image, unstored.
    if (!shownMarksHeldBack) commitImageAnnotations(oldPath);
    clearMarks();
  }
  // A hold applies to one image only.
  shownMarksHeldBack = false;

  // The five indices in the order that selectedBeforeLoading and previous share: selection, ratio,
  // point, vector, polygon.
  int* const current[5] = {&selectedSelection, &selectedRatio, &selectedPoint, &selectedVector, &selectedPolygon};
  if (newPath.empty()) {
    // Nothing shown while the next image loads: no index may name an item,
    // and the indices wait for that image.
    for (int k = 0; k < 5; ++k) {
      selectedBeforeLoading[k] = *current[k];
      *current[k] = -1;
    }
  } else {
    int previous[5];
    for (int k = 0; k < 5; ++k) {
      // A live index wins; a -1 left by an empty path falls back to the saved one. Going from
      // image A through loading to B, a selection index of 2 is saved, set to -1, then returned as
      // previous[0].
      previous[k] = *current[k] >= 0 ? *current[k] : selectedBeforeLoading[k];
      selectedBeforeLoading[k] = -1;
    }
    // Only images listed in annotatedFiles have stored marks to load; the others start with none.
    if (annotatedFiles.count(newPath) != 0) {
      loadImageAnnotations(std::filesystem::path());
      labels.clear();
      // Each kind whose index lies in its new list becomes the only selected
      // item in turn, so the last such kind stays selected.
      const auto inRange = [](int index, std::size_t size) {
        return index >= 0 && static_cast<std::size_t>(index) < size;
      };
      const auto restore = [&](int index, int& selected, const Labels& itemLabels) {
        resetSelectedItems();
        selected = index;
        labels = itemLabels;
      };
      if (inRange(previous[0], selections.size()))
        restore(previous[0], selectedSelection, std::get<2>(selections[static_cast<std::size_t>(previous[0])]));
      if (inRange(previous[1], ratios.size()))
        restore(previous[1], selectedRatio, std::get<1>(ratios[static_cast<std::size_t>(previous[1])]));
      if (inRange(previous[2], points.size()))
        restore(previous[2], selectedPoint, std::get<1>(points[static_cast<std::size_t>(previous[2])]));
      if (inRange(previous[3], vectors.size()))
        restore(previous[3], selectedVector, std::get<1>(vectors[static_cast<std::size_t>(previous[3])]));
      if (inRange(previous[4], polygons.size()))
        restore(previous[4], selectedPolygon, std::get<1>(polygons[static_cast<std::size_t>(previous[4])]));
    } else {
      // The chosen labels stay for the next mark; no index names an item.
      clearMarks();
      resetSelectedItems();
    }
  }

  ImGui::SetWindowFocus("Image window");
  // drawImageWindow sets shownImageSize before this call, so the fit uses the new image's size.
  fitImageToCanvas(true);
}

void GuiWindows::fitImageToCanvas(bool keepRatio) {
  // The negated comparisons also return when a size is NaN.
  if (!(shownImageSize.x > 0.0f && shownImageSize.y > 0.0f)) return;
  // A canvas without area (a collapsed or tiny window) would make the matrix
  // singular or NaN, and every click after it a NaN mark.
  if (!(canvas.size.x > 0.0f && canvas.size.y > 0.0f)) return;
  const glm::vec2 ratio = canvas.size / shownImageSize;
  // Starting from identity drops any earlier pan and zoom.
  canvasMatrix = glm::mat3(1.0f);
  if (!keepRatio) {
    // Each axis scales on its own: a 400x300 image on an 800x300 canvas scales by (2, 1) and fills
    // it.
    scale2D(canvasMatrix, ratio);
    return;
  }
  const glm::vec2 offset = std::get<1>(fitToAspectRatio(Rect2D{glm::vec2(0.0f), shownImageSize}, canvas.size));
  // One scale for both axes keeps the image's proportions.
  const float s = offset.x > offset.y ? ratio.y : ratio.x;
  translate2D(canvasMatrix, offset * s);
  scale2D(canvasMatrix, {s, s});
}

// Styles: 1 a wide colour with a white core, 2 a white-edged bar with a white centre, 3 a plain
// thick line, and any other a thin line over a white halo. With imageCoords, the ends go through
// the canvas transform first.
void GuiWindows::drawDistance(Segment segment, ImDrawList* drawList, int colorIndex, bool imageCoords, int style) {
  glm::vec2 p1 = std::get<0>(segment);
  glm::vec2 p2 = std::get<1>(segment);
  if (imageCoords) {
    const ImVec2 s1 = screenOf(canvasMatrix, canvas.origin, p1);
    const ImVec2 s2 = screenOf(canvasMatrix, canvas.origin, p2);
    p1 = toGlmVec2(s1);
    p2 = toGlmVec2(s2);
  }
  // A ratio read from a project may have more distances than there are colours.
  const int n = static_cast<int>(segmentColors.size());
  // The double modulo keeps every index in range. With 4 colours, -1 gives ((-1 % 4) + 4) % 4 = 3,
  // and 5 gives 1.
  const ImU32 c = n > 0 ? static_cast<ImU32>(segmentColors[static_cast<std::size_t>(((colorIndex % n) + n) % n)])
                        : kWhite;
  const ImVec2 a = toImVec2(p1);
  const ImVec2 b = toImVec2(p2);
  // The check comes after mapping, since a finite point can still map to a non-finite one.
  if (!isFinite(a) || !isFinite(b)) return;
  switch (style) {
    case 1:
      drawList->AddLine(a, b, c, 12.0f);
      drawList->AddLine(a, b, kWhiteHalf, 6.0f);
      drawList->AddLine(a, b, c, 1.0f);
      break;
    case 2:
      drawList->AddLine(a, b, kWhiteHalf, 13.0f);
      drawList->AddLine(a, b, c, 10.0f);
      drawList->AddLine(a, b, kWhite, 3.0f);
      break;
    case 3:
      drawList->AddLine(a, b, c, 10.0f);
      break;
    default:
      drawList->AddLine(a, b, kWhiteHalf, 6.0f);
      drawList->AddLine(a, b, c, 1.0f);
      break;
  }
}

void GuiWindows::drawPoint(glm::vec2 point, ImDrawList* drawList, int state) {
  const ImVec2 p = screenOf(canvasMatrix, canvas.origin, point);
  const ImU32 red = IM_COL32(255, 0, 0, 128);
  const ImU32 green = IM_COL32(0, 255, 0, 128);
  // States outside 0 to 2 draw nothing. State 0 draws red rings, 1 green rings, and 2 the red
  // rings over a blue and magenta halo.
  if (state < 0 || state > 2 || !isFinite(p)) return;
  if (state == 2) {
    drawList->AddCircleFilled(p, 20.0f, IM_COL32(0, 0, 255, 128));
    drawList->AddCircleFilled(p, 15.0f, IM_COL32(255, 40, 255, 128));
  }
  const ImU32 inner = state == 1 ? green : red;
  // Alternating white and coloured discs of shrinking radius form rings that stay visible on any
  // background.
  drawList->AddCircleFilled(p, 10.0f, kWhiteHalf);
  drawList->AddCircleFilled(p, 8.0f, inner);
  drawList->AddCircleFilled(p, 6.0f, kWhiteHalf);
  drawList->AddCircleFilled(p, 4.0f, inner);
  drawList->AddCircleFilled(p, 2.0f, kWhiteHalf);
}
