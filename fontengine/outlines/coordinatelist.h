#pragma once
// A plain list of points that the geometry code collects in: crossing and extreme points found by
// the contour walks, test points of the outline checks. De-duplicating appends, extreme points
// after sorting, and an even resampling of a closed polyline.
#include <vector>

#include "fontengine/core/fontdatatypes.h"

namespace vm::fe {

class TCoordinateList : public std::vector<TCoordinatePoint> {
 public:
  // Appends unless a bit-for-bit equal point is held.
  void AddCoordinateUnique(const TCoordinatePoint& aCoordinate);
  // Appends unless the last point lies within 0.1 of it on both axes.
  void AddCoordinateSpecial(const TCoordinatePoint& aCoordinate);
  // Some point equals aCoordinate within the point tolerance (1e-7 per axis).
  bool HasEqual(const TCoordinatePoint& aCoordinate) const;
  void RemoveLastIfEqualToFirst();
  void SortHorizontal();
  void SortVertical();
  TCoordinatePoint PointMostLeft();
  TCoordinatePoint PointMostRight();
  TCoordinatePoint PointMostTop();
  TCoordinatePoint PointCenterLeft();
  // Length of the closed polyline through the points.
  double PointLength() const;
  // Appends to aPoints aCount points spread evenly along the closed polyline.
  void AddPointsByLength(TCoordinateList& aPoints, int aCount) const;
};

}  // namespace vm::fe
