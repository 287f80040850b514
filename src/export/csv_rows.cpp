/*
 * Builds the text cells of the export's CSV rows and the matrix that maps input points into output
 * coordinates. Numbers become text in two ways: coordinates and sizes are truncated to integers by
 * intText, and lengths, angles and parameters use six decimals through fixedText. Each row is a
 * vector of CsvColumn whose first argument switches the cell on or off by a config flag; cells
 * that every header has are built with true. markHead supplies the leading cells that all four
 * mark rows share, and pointListText writes every mark of an image into one cell, optionally
 * through a matrix.
 */
#include "export/csv_rows.h"

#include <cmath>
#include <limits>

#include <fmt/format.h>

#include "export/exporter_task.h"
#include "model/geometry.h"

namespace ExportRows {

namespace {

// Every cell built in this file passes an empty string as the third constructor argument.
CsvColumn cell(bool on, std::string text) { return CsvColumn(on, std::move(text), std::string()); }

// A null matrix leaves the point as it is; pointListText relies on this when it is given nullptr
// for the points before rotation.
glm::vec2 mapped(const glm::mat3* m, glm::vec2 p) {
  if (!m) return p;
  glm::vec2 out;
  transformPoint(*m, p, out);
  return out;
}

// Writes "x,y" with both coordinates truncated after mapping, so (12.7, -3.2) becomes "12,-3".
void appendPoint(std::string& s, const glm::mat3* m, glm::vec2 p) {
  const glm::vec2 q = mapped(m, p);
  s += intText(q.x);
  s += ',';
  s += intText(q.y);
}

// "TAG,n" then ",item" per item.
template <typename List, typename Item>
void section(std::string& s, const char* tag, const List& list, Item&& item) {
  // The tag carries its own separators, so the first section has no leading comma and the later
  // ones do. For example, two vectors give ",PTVEC,2,<v1>,<v2>", and an empty list writes only the
  // tag and "0".
  s += tag;
  s += std::to_string(list.size());
  for (const auto& m : list) {
    s += ',';
    item(m);
  }
}

// Both file-name cells share the csvInputFileName switch. The width and height cells are always on
// here, unlike in cutsBaseCells, where csvInputImageSize switches them.
std::vector<CsvColumn> markHead(const ExportConfig& cfg, const std::string& ifile, const std::string& cifile,
                                const Labels& labels, const LabelToId& labelToId, int w, int h) {
  std::vector<CsvColumn> row;
  row.push_back(cell(cfg.csvInputFileName, ifile));
  row.push_back(cell(cfg.csvInputFileName, cifile));
  appendLabelCells(row, cfg.labelType, labels, labelToId);
  row.push_back(cell(true, std::to_string(w)));
  row.push_back(cell(true, std::to_string(h)));
  return row;
}

}  // namespace

int truncate(float v) {
  if (std::isnan(v)) return 0;
  if (v >= 2147483647.0f) return std::numeric_limits<int>::max();
  if (v <= -2147483648.0f) return std::numeric_limits<int>::min();
  return static_cast<int>(v);
}

std::string intText(float v) { return std::to_string(truncate(v)); }

// The format spec has no locale flag, so 1.5 gives "1.500000" whatever the locale is.
std::string fixedText(double v) { return fmt::format("{:.6f}", v); }

// The sections always come in this order: PTRAT, PTVEC, PT, PTPOLY. Each item starts with its
// labels as hex text.
std::string pointListText(const ImageAnnotations& marks, const LabelToId& labelToId, const glm::mat3* m) {
  std::string s;
  // A ratio item is "labels,count," followed by four coordinates per segment; for example, one
  // segment gives "hex,1,x1,y1,x2,y2".
  section(s, "PTRAT,", std::get<kRatios>(marks), [&](const RatioSelection& r) {
    const auto& segments = std::get<0>(r);
    s += ExporterTask::labelsToHex(std::get<1>(r), labelToId);
    s += ',';
    s += std::to_string(segments.size());
    s += ',';
    // Commas go only between segments, because the comma after the count is already written.
    for (std::size_t i = 0; i < segments.size(); ++i) {
      if (i) s += ',';
      appendPoint(s, m, std::get<0>(segments[i]));
      s += ',';
      appendPoint(s, m, std::get<1>(segments[i]));
    }
  });
  // A vector item is its labels and then its start and end points: "hex,x1,y1,x2,y2".
  section(s, ",PTVEC,", std::get<kVectors>(marks), [&](const VectorSelection& v) {
    s += ExporterTask::labelsToHex(std::get<1>(v), labelToId);
    s += ',';
    appendPoint(s, m, std::get<0>(std::get<0>(v)));
    s += ',';
    appendPoint(s, m, std::get<1>(std::get<0>(v)));
  });
  section(s, ",PT,", std::get<kPoints>(marks), [&](const PointSelection& p) {
    s += ExporterTask::labelsToHex(std::get<1>(p), labelToId);
    s += ',';
    appendPoint(s, m, std::get<0>(p));
  });
  // A polygon item has the same shape as a ratio item: labels, vertex count, and then x,y for each
  // vertex.
  section(s, ",PTPOLY,", std::get<kPolygons>(marks), [&](const PolygonSelection& p) {
    const auto& vertices = std::get<0>(p);
    s += ExporterTask::labelsToHex(std::get<1>(p), labelToId);
    s += ',';
    s += std::to_string(vertices.size());
    s += ',';
    for (std::size_t i = 0; i < vertices.size(); ++i) {
      if (i) s += ',';
      appendPoint(s, m, vertices[i]);
    }
  });
  return s;
}

void appendLabelCells(std::vector<CsvColumn>& row, int labelType, const Labels& labels,
                      const LabelToId& labelToId) {
  // labelType 4 writes the three forms 0, 1 and 2 in that order, so the header must have three
  // label columns in the same order.
  if (labelType == 4) {
    for (int form = 0; form < 3; ++form)
      row.push_back(cell(true, ExporterTask::labelsToCsvText(form, labels, labelToId)));
  } else if (labelType >= 0 && labelType <= 2) {
    row.push_back(cell(true, ExporterTask::labelsToCsvText(labelType, labels, labelToId)));
  }
}

// Cells in order: two file names, width, height, labels, the selection, margin and cut rectangles,
// the rotation centre, and the points before rotation. cutting.cpp appends the per-rotation and
// per-output cells after these. reserve(28) is only a sizing hint; the row grows as needed.
std::vector<CsvColumn> cutsBaseCells(const ExportConfig& cfg, const std::string& inputFileName,
                                     const std::string& copiedFileName, int imgWidth, int imgHeight,
                                     const Labels& labels, const LabelToId& labelToId, const CutGeometry& g,
                                     const std::string& beforeRotation) {
  std::vector<CsvColumn> row;
  row.reserve(28);
  row.push_back(cell(cfg.csvInputFileName, inputFileName));
  row.push_back(cell(cfg.csvInputFileName, copiedFileName));
  row.push_back(cell(cfg.csvInputImageSize, std::to_string(imgWidth)));
  row.push_back(cell(cfg.csvInputImageSize, std::to_string(imgHeight)));
  appendLabelCells(row, cfg.labelType, labels, labelToId);
  // Writes x, y, width and height, truncated, under one switch so that a rectangle's four columns
  // appear or vanish together.
  const auto rect = [&](bool on, glm::vec2 pos, glm::vec2 size) {
    row.push_back(cell(on, intText(pos.x)));
    row.push_back(cell(on, intText(pos.y)));
    row.push_back(cell(on, intText(size.x)));
    row.push_back(cell(on, intText(size.y)));
  };
  rect(cfg.csvSelectionRect, g.selPos, g.selSize);
  rect(cfg.csvMarginRect, std::get<0>(g.marginRect), std::get<1>(g.marginRect));
  rect(cfg.csvCutRect, std::get<0>(g.cutRect), std::get<1>(g.cutRect));
  row.push_back(cell(cfg.csvRotationCenter, intText(g.rotationCenter.x)));
  row.push_back(cell(cfg.csvRotationCenter, intText(g.rotationCenter.y)));
  row.push_back(cell(cfg.csvPointsBeforeRotation, beforeRotation));
  return row;
}

// The calls build the matrix from the output centre inward. Applied to a point, the steps read in
// reverse: the point is moved so that the rotation centre is at the origin, rotated, shifted by
// the margin offset, scaled, and then placed at the output centre.
glm::mat3 resizeMatrix(const ExportConfig& cfg, double angle, const CutGeometry& g) {
  const glm::vec2 k = std::get<1>(g.cutRect);
  glm::mat3 m(1.0f);
  translate2D(m, {static_cast<float>(cfg.outputResolution[0] * 0.5), static_cast<float>(cfg.outputResolution[1] * 0.5)});
  // The scale of the resize; a cut of zero width has none.
  if (k.x > 0.0f) {
    // A single factor, taken from the widths alone, scales both axes. For example, an output width
    // of 224 and a cut width of 448 give f = 0.5.
    const float f = static_cast<float>(cfg.outputResolution[0]) / k.x;
    scale2D(m, {f, f});
  }
  // The cut is centred on the margin rectangle, not on the selection: with
  // unequal margins the selection's centre sits off the output's centre by
  // half the difference of the opposite margins (zero when they are equal).
  const float top = cfg.outputMargins[0], left = cfg.outputMargins[1];
  const float bottom = cfg.outputMargins[2], right = cfg.outputMargins[3];
  // For example, top 0.1, bottom 0.3 and a selection height of 200 give an offset y of (0.1 - 0.3)
  // * 200 * 0.5 = -20.
  const glm::vec2 offset((left - right) * g.selSize.x * 0.5f, (top - bottom) * g.selSize.y * 0.5f);
  if (offset.x != 0.0f || offset.y != 0.0f) translate2D(m, offset);
  rotate2D(m, angle);
  translate2D(m, -g.rotationCenter);
  return m;
}

std::string colorRectanglesParams(const ExportConfig& cfg) {
  // Seven comma-separated fields: count, maximum width, maximum height, 1 or 0 for random colours,
  // and three colour components with six decimals, for example
  // "5,20,30,0,1.000000,0.000000,0.000000".
  return fmt::format("{},{},{},{},{},{},{}", cfg.rectangleCount, cfg.rectangleMaxSize[0], cfg.rectangleMaxSize[1],
                     cfg.randomRectangleColors ? 1 : 0, fixedText(cfg.rectangleColor[0]),
                     fixedText(cfg.rectangleColor[1]), fixedText(cfg.rectangleColor[2]));
}

std::vector<CsvColumn> ratioRow(const ExportConfig& cfg, const std::string& ifile, const std::string& cifile,
                                int w, int h, const RatioSelection& m, const LabelToId& labelToId) {
  const auto& segments = std::get<0>(m);
  auto row = markHead(cfg, ifile, cifile, std::get<1>(m), labelToId, w, h);
  // The segment count is always on, whatever the distance switches say.
  row.push_back(cell(true, std::to_string(segments.size())));
  for (const auto& s : segments) {
    row.push_back(cell(cfg.csvDistancePoints, intText(std::get<0>(s).x)));
    row.push_back(cell(cfg.csvDistancePoints, intText(std::get<0>(s).y)));
    row.push_back(cell(cfg.csvDistancePoints, intText(std::get<1>(s).x)));
    row.push_back(cell(cfg.csvDistancePoints, intText(std::get<1>(s).y)));
  }
  // Pad every missing distance of the three the header provides, so the
  // lengths stay under their own columns.
  for (std::size_t i = segments.size(); i < 3; ++i)
    for (int c = 0; c < 4; ++c) row.push_back(cell(cfg.csvDistancePoints, std::string()));
  for (const auto& s : segments) row.push_back(cell(cfg.csvDistanceLengths, fixedText(segmentLength(s))));
  // Each block keeps a fixed width. With one segment, the row gets 4 point cells and 8 empty ones,
  // then 1 length and 2 empty cells.
  for (std::size_t i = segments.size(); i < 3; ++i) row.push_back(cell(cfg.csvDistanceLengths, std::string()));
  return row;
}

std::vector<CsvColumn> pointRow(const ExportConfig& cfg, const std::string& ifile, const std::string& cifile,
                                int w, int h, const PointSelection& m, const LabelToId& labelToId) {
  auto row = markHead(cfg, ifile, cifile, std::get<1>(m), labelToId, w, h);
  // The point's coordinates are always on, truncated toward zero.
  row.push_back(cell(true, intText(std::get<0>(m).x)));
  row.push_back(cell(true, intText(std::get<0>(m).y)));
  return row;
}

std::vector<CsvColumn> vectorRow(const ExportConfig& cfg, const std::string& ifile, const std::string& cifile,
                                 int w, int h, const VectorSelection& m, const LabelToId& labelToId) {
  auto row = markHead(cfg, ifile, cifile, std::get<1>(m), labelToId, w, h);
  const auto& [p1, p2] = std::get<0>(m);
  // Start point first and then the end point, all four cells always on.
  row.push_back(cell(true, intText(p1.x)));
  row.push_back(cell(true, intText(p1.y)));
  row.push_back(cell(true, intText(p2.x)));
  row.push_back(cell(true, intText(p2.y)));
  return row;
}

std::vector<CsvColumn> polygonRow(const ExportConfig& cfg, const std::string& ifile, const std::string& cifile,
                                  int w, int h, const PolygonSelection& m, const LabelToId& labelToId) {
  const auto& vertices = std::get<0>(m);
  auto row = markHead(cfg, ifile, cifile, std::get<1>(m), labelToId, w, h);
  // The count is followed by x,y for each vertex without padding, so the row length varies with
  // the polygon.
  row.push_back(cell(true, std::to_string(vertices.size())));
  for (const auto& v : vertices) {
    row.push_back(cell(true, intText(v.x)));
    row.push_back(cell(true, intText(v.y)));
  }
  return row;
}

}  // namespace ExportRows
