// YOLO annotation files beside the copied input images.
#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "export/exporter_task.h"
#include "export/file_names.h"
#include "model/geometry.h"
#include "model/log.h"
#include "model/text.h"
#include "model/whole_file.h"

namespace {

// Fixed notation with six decimals, as std::to_string of a float gives, but
// independent of the C locale.
std::string yoloNumber(float v) { return fmt::format("{:.6f}", static_cast<double>(v)); }

}  // namespace

bool ExporterTask::createYOLOAnnotation(std::filesystem::path yoloPath, const ETMap::value_type& entry,
                                        const LabelToId& labelToId, const ExportConfig& cfg, bool normalize) {
  cv::Mat img;
  try {
    img = decodeImage(entry.first);
  } catch (const std::exception& e) {
    logOut() << errorText(e);
  }
  if (img.empty()) {
    logOut() << "ExporterTask::createYOLOAnnotation: not written, as its image could not be decoded: "
             << pathToUtf8(entry.first);
    return false;
  }
  return createYOLOAnnotation(std::move(yoloPath), entry, labelToId, cfg, normalize,
                              glm::vec2(static_cast<float>(img.cols), static_cast<float>(img.rows)));
}

bool ExporterTask::createYOLOAnnotation(std::filesystem::path yoloPath, const ETMap::value_type& entry,
                                        const LabelToId& labelToId, const ExportConfig& cfg, bool normalize,
                                        glm::vec2 imageSize) {
  const float w = imageSize.x, h = imageSize.y;
  // Without the image's size no box can be placed: an empty file would read
  // as a picture without objects.
  if (!(w > 0.0f) || !(h > 0.0f)) {
    logOut() << "ExporterTask::createYOLOAnnotation: not written, as its image's size is unknown: "
             << pathToUtf8(entry.first);
    return false;
  }
  std::string text;
  for (const Selection& selection : std::get<kSelections>(entry.second)) {
    const Labels& labels = std::get<2>(selection);
    if (labels.empty()) continue;
    const auto id = labelToId.find(labels.front());
    if (id == labelToId.end()) continue;
    const glm::vec2 p = std::get<0>(selection), s = std::get<1>(selection);
    Rect2D rect{p, s};
    if (cfg.yoloRectSource == 2 || cfg.yoloRectSource == 3) {
      const CutOutRects rects = cutOutRectsOf(rect, cfg);
      rect = cfg.yoloRectSource == 3 ? rects.cutOut : rects.margin;
    }
    // The part of the box inside the image; a box with no area left is not
    // written.
    const glm::vec2 a = std::get<0>(rect), b = std::get<0>(rect) + std::get<1>(rect);
    const float x0 = std::max(std::min(a.x, b.x), 0.0f), x1 = std::min(std::max(a.x, b.x), w);
    const float y0 = std::max(std::min(a.y, b.y), 0.0f), y1 = std::min(std::max(a.y, b.y), h);
    if (!(x1 > x0) || !(y1 > y0)) continue;
    glm::vec2 size(x1 - x0, y1 - y0);
    glm::vec2 centre = glm::vec2(x0, y0) + size / 2.0f;
    if (normalize) {
      const auto unit = [](float v) { return std::clamp(v, 0.0f, 1.0f); };
      centre = {unit(centre.x / w), unit(centre.y / h)};
      size = {unit(size.x / w), unit(size.y / h)};
    }
    text += fmt::format("{} {} {} {} {}\n", id->second, yoloNumber(centre.x), yoloNumber(centre.y),
                        yoloNumber(size.x), yoloNumber(size.y));
  }
  // Plain ASCII without a byte order mark: YOLO readers take the first token
  // as a number. Never replaces an existing file, and appears whole or not
  // at all.
  WholeFile::Failure failure;
  if (WholeFile::writeNew(yoloPath, text, failure)) return true;
  FH::logWriteFailure("ExporterTask::createYOLOAnnotation", yoloPath, failure);
  return false;
}
