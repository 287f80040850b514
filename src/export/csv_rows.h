#pragma once
// Cell texts of the export's CSV rows. Rows are lists of CsvColumn whose
// switches match the column lists of createHeaders one to one.
#include <string>
#include <vector>

#include <glm/mat3x3.hpp>
#include <glm/vec2.hpp>

#include "export/export_types.h"
#include "model/annotations.h"

namespace ExportRows {

// A coordinate or size truncated toward zero (clamped to the int range; NaN
// counts as 0).
int truncate(float v);
std::string intText(float v);
// Fixed notation with six decimals, independent of the C locale.
std::string fixedText(double v);

// The point-list text of every mark of an image ("PTRAT,..,PTVEC,..,PT,..,
// PTPOLY,.."), each point mapped by transform when one is given.
std::string pointListText(const ImageAnnotations& marks, const LabelToId& labelToId,
                          const glm::mat3* transform);

// The label cells of a row, by labelType (0, 1, 2: one; 4: three; else none).
void appendLabelCells(std::vector<CsvColumn>& row, int labelType, const Labels& labels,
                      const LabelToId& labelToId);

struct CutGeometry {
  glm::vec2 selPos, selSize;  // the selection
  Rect2D marginRect;
  Rect2D cutRect;
  glm::vec2 rotationCenter;
};

// Cells of a cuts row shared by every output of one selection.
std::vector<CsvColumn> cutsBaseCells(const ExportConfig& cfg, const std::string& inputFileName,
                                     const std::string& copiedFileName, int imgWidth, int imgHeight,
                                     const Labels& labels, const LabelToId& labelToId, const CutGeometry& g,
                                     const std::string& beforeRotation);

// Maps input-image points into output-image coordinates for one rotation: the
// selection's centre goes where the warp and the resize put it.
glm::mat3 resizeMatrix(const ExportConfig& cfg, double angle, const CutGeometry& g);

// noiseparams of the colour-rectangles variant.
std::string colorRectanglesParams(const ExportConfig& cfg);

// Mark rows: ifile, cifile, labels, imgwidth, imgheight, then the mark's cells.
std::vector<CsvColumn> ratioRow(const ExportConfig& cfg, const std::string& inputFileName,
                                const std::string& copiedFileName, int w, int h, const RatioSelection& m,
                                const LabelToId& labelToId);
std::vector<CsvColumn> pointRow(const ExportConfig& cfg, const std::string& inputFileName,
                                const std::string& copiedFileName, int w, int h, const PointSelection& m,
                                const LabelToId& labelToId);
std::vector<CsvColumn> vectorRow(const ExportConfig& cfg, const std::string& inputFileName,
                                 const std::string& copiedFileName, int w, int h, const VectorSelection& m,
                                 const LabelToId& labelToId);
std::vector<CsvColumn> polygonRow(const ExportConfig& cfg, const std::string& inputFileName,
                                  const std::string& copiedFileName, int w, int h, const PolygonSelection& m,
                                  const LabelToId& labelToId);

}  // namespace ExportRows
