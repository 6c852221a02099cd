#pragma once
// A plain list of points that the geometry code collects in: crossing and extreme points found by
// the contour walks, test points of the outline checks. De-duplicating appends (one with an index
// for walks that meet many points), extreme points
// after sorting, and an even resampling of a closed polyline.
#include <cstdint>
#include <unordered_set>
#include <utility>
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

// Appends to a list the points it does not hold yet, bit for bit (as AddCoordinateUnique does),
// with an index of what it holds: a walk over curves that lie on one another meets a great many
// points. Points the list gained otherwise are indexed first; a list that shrank, or another
// list, is indexed afresh.
class TUniquePointAppender {
 public:
  void Add(TCoordinateList& aList, const TCoordinatePoint& aPoint);

 private:
  using TKey = std::pair<uint64_t, uint64_t>;
  struct THash {
    size_t operator()(const TKey& aKey) const { return static_cast<size_t>(aKey.first * 0x9E3779B97F4A7C15ull ^ aKey.second); }
  };
  const TCoordinateList* fList = nullptr;
  size_t fIndexed = 0;
  std::unordered_set<TKey, THash> fHeld;
};

}  // namespace vm::fe
