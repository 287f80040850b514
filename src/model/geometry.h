#pragma once
// Plane geometry shared by the canvas, the tile layout, the export's cutting
// engine and the YOLO writer. Transforms are homogeneous, column-major
// glm::mat3 (m[c][r]); each builder post-multiplies, so of a sequence of
// calls the last one applies to a point first.
#include <tuple>

#include <glm/mat3x3.hpp>
#include <glm/vec2.hpp>

#include "model/annotations.h"

namespace cv {
class Mat;
}
struct ExportConfig;

void rotate2D(glm::mat3& m, double degrees);
void scale2D(glm::mat3& m, glm::vec2 s);
void translate2D(glm::mat3& m, glm::vec2 t);
void transformPoint(const glm::mat3& m, glm::vec2 p, glm::vec2& out);
// The 2x3 CV_64F affine matrix cv::warpAffine takes for the same mapping
// (out is (re)created as such).
void mat3ToCvMat(const glm::mat3& m, cv::Mat& out);

// Grows r symmetrically along one axis to the aspect ratio of target; returns
// the fitted rectangle and the position of r inside it.
std::tuple<Rect2D, glm::vec2> fitToAspectRatio(Rect2D r, glm::vec2 target);
glm::vec2 rectCenter(glm::vec2 topLeft, glm::vec2 size);
// Margins as fractions of r's own size.
Rect2D getMarginRect(Rect2D r, glm::vec2 tl, glm::vec2 br);
// What an export cuts for one selection (image coordinates): the selection
// grown by the output margins, and that grown again to the output's aspect
// ratio. The canvas draws both around every selection.
struct CutOutRects {
  Rect2D margin;
  Rect2D cutOut;
};
CutOutRects cutOutRectsOf(Rect2D selection, const ExportConfig& cfg);
// Margins in pixels.
Rect2D expandRect(Rect2D r, glm::vec2 tl, glm::vec2 br);
float segmentLength(Segment s);
