#pragma once
// The robust direction of a contour (TContour::ContourDirection) found from the contour's own
// segments where that is certain, without its copy with local extremes (booleans/contour.cpp).
#include "fontengine/outlines/outlinecontours.h"

namespace vm::fe {

// aContour's ContourDirection, from aForm, its crossing form; cdNotCalculated when only the copy
// with local extremes decides (cubic and open contours, near half turns, very short segments).
TContourDirection CertainContourDirection(const TContour& aContour, const TContour::TCrossingForm& aForm);

}  // namespace vm::fe
