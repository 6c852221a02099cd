// The winding direction of a contour, decided with the combination engine's contour model.
#include <cmath>

#include "fontengine/booleans/contoursmsi.h"

namespace vm::fe {

// The extremes go into a copy, so this const contour keeps its points. Half a turn decides: 200 is
// clockwise, -180 counterclockwise, 90 cdUnknown.
TContourDirection TContour::ContourDirection() const {
  TContour copy(fBezierCurve);
  copy.Assign(*this);
  copy.InsertOnCurveExtremePoints(true, nullptr, true, false, TDoubleRect{});
  TContourMSIList list(0);
  const double angle = list.Add(copy)->CalcContourAngle();
  if (angle >= 180) return cdClockwise;
  if (angle <= -180) return cdCounterClockwise;
  return cdUnknown;
}

// Needs exactly one contour after splitting; a figure that falls into two loops gives
// cdNotCalculated. The margin is 30 degrees, so 100 counts as clockwise.
TContourDirection TContour::ContourDirectionSure() const {
  TContourMSIList list(0);
  list.Add(*this);
  if (!list.SplitSelfIntersectingContours()) return cdNotCalculated;
  if (list.Count() != 1) return cdNotCalculated;
  const double angle = list[0]->CalcContourAngle();
  if (std::fabs(angle) <= 30) return cdNotCalculated;
  return angle >= 0 ? cdClockwise : cdCounterClockwise;
}

// An undecided direction makes this false for both curve types.
bool TContour::CommonDirection() const {
  const TContourDirection d = ContourDirection();
  return (fBezierCurve == bcQuadraticTTF && d == cdClockwise) || (fBezierCurve == bcCubicCFF && d == cdCounterClockwise);
}

}  // namespace vm::fe
