#pragma once
// The row texts of the five annotation list windows: the mark's geometry in
// whole pixels (truncated toward zero), a line break, then its labels in
// brackets.
#include <string>

#include "model/annotations.h"

// "p(x, y), s(w, h) " then the labels, four on the first line, three on each next.
std::string annotationRowText(const Selection& item);
// The distances' lengths joined by ":", then the labels as for a selection.
std::string annotationRowText(const RatioSelection& item);
// "(x,y)" then the labels joined by ", ".
std::string annotationRowText(const PointSelection& item);
// "(x1,y1):(x2,y2)" then the labels joined by ", ".
std::string annotationRowText(const VectorSelection& item);
// "(x,y)" for each vertex joined by ":", then the labels joined by ", ".
std::string annotationRowText(const PolygonSelection& item);
