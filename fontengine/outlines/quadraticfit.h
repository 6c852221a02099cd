#pragma once
// Cubic-to-quadratic approximation: one cubic curve replaced by a run of quadratic curves that stays
// within a distance tolerance of it. A fit is judged by sampling the cubic (its middle first) and
// measuring each sample's distance to the quadratic; a cubic that one quadratic cannot match is
// split at its inflection or into pieces of equal parameter width.
#include <cstdint>

#include "fontengine/outlines/beziercurves.h"
#include "fontengine/core/fontdatatypes.h"

namespace vm::fe {

struct TQuadraticFit {
  bool Found = false;             // the fit is within the tolerance
  TCoordinatePoint ControlPoint;  // the quadratic runs from the cubic's start to its end
  double Error = 0;               // measured deviation (0 for a very short cubic)
};

// The largest sampled deviation of the cubic from the quadratic, or 9999 when a sample has no point
// of the quadratic within aTolerance; the measurement stops as soon as it reaches aTolerance.
double MeasureQuadraticError(const TBezierQuadratic& aQuadratic, const TBezierCubic& aCubic, double aTolerance);
TQuadraticFit ApproximateCubicByQuadratic(const TBezierCubic& aCubic, double aTolerance);
// 1 .. 20 equal pieces, or 21 when 20 do not suffice.
int32_t QuadraticPieceCount(const TBezierCubic& aCubic, double aTolerance);
// The crossing of the tangent lines A-B and D-C.
bool CubicTangentsCrossing(const TBezierCubic& aCubic, TCoordinatePoint& aPoint);
TCoordinatePoint QuadControlFromStart(const TBezierCubic& aCubic);  // 1.5 B - 0.5 A
TCoordinatePoint QuadControlFromEnd(const TBezierCubic& aCubic);    // 1.5 C - 0.5 D

}  // namespace vm::fe
