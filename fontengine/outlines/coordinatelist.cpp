/*
 * Collects points in a growable list, filters duplicates on append, and answers questions about
 * extremes and length. The extreme-point lookups sort the list in place, so they change its order,
 * while the length and the resampling read it as a closed polyline. The appender keeps a hash set
 * in step with one list at a time, so its duplicate check needs no scan of the list.
 */
#include "fontengine/outlines/coordinatelist.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>

namespace vm::fe {

void TCoordinateList::AddCoordinateUnique(const TCoordinatePoint& aCoordinate) {
  // Bit for bit, as integers: a walk that meets a curve lying on another adds many points.
  const auto x = std::bit_cast<uint64_t>(aCoordinate.X), y = std::bit_cast<uint64_t>(aCoordinate.Y);
  for (const TCoordinatePoint& p : *this)
    if (std::bit_cast<uint64_t>(p.X) == x && std::bit_cast<uint64_t>(p.Y) == y) return;
  push_back(aCoordinate);
}

void TUniquePointAppender::Add(TCoordinateList& aList, const TCoordinatePoint& aPoint) {
  auto key = [](const TCoordinatePoint& p) { return TKey{std::bit_cast<uint64_t>(p.X), std::bit_cast<uint64_t>(p.Y)}; };
  // Only address and size tell whether the index still fits, so points already indexed must not be
  // altered in place.
  if (&aList != fList || aList.size() < fIndexed) {
    fList = &aList;
    fIndexed = 0;
    fHeld.clear();
  }
  for (; fIndexed < aList.size(); ++fIndexed) fHeld.insert(key(aList[fIndexed]));
  // The insert both tests and records the key, so the index and the list gain the point together.
  if (!fHeld.insert(key(aPoint)).second) return;
  aList.push_back(aPoint);
  fIndexed = aList.size();
}

void TCoordinateList::AddCoordinateSpecial(const TCoordinatePoint& aCoordinate) {
  // Only the last point counts: after X 0, an X of 0.08 is dropped, and 0.16 is kept because it is
  // still compared with 0.
  if (!empty() && std::fabs(back().X - aCoordinate.X) <= 0.1 && std::fabs(back().Y - aCoordinate.Y) <= 0.1) return;
  push_back(aCoordinate);
}

bool TCoordinateList::HasEqual(const TCoordinatePoint& aCoordinate) const {
  for (const TCoordinatePoint& p : *this)
    if (p.IsEqual(aCoordinate)) return true;
  return false;
}

void TCoordinateList::RemoveLastIfEqualToFirst() {
  if (size() > 1 && std::fabs(back().X - front().X) <= 0.1 && std::fabs(back().Y - front().Y) <= 0.1) pop_back();
}

void TCoordinateList::SortHorizontal() {
  std::stable_sort(begin(), end(), [](const TCoordinatePoint& a, const TCoordinatePoint& b) {
    const int c = CompareFloat(a.X, b.X);
    return c != 0 ? c < 0 : CompareFloat(a.Y, b.Y) < 0;
  });
}

void TCoordinateList::SortVertical() {
  std::stable_sort(begin(), end(), [](const TCoordinatePoint& a, const TCoordinatePoint& b) {
    const int c = CompareFloat(a.Y, b.Y);
    return c != 0 ? c < 0 : CompareFloat(a.X, b.X) < 0;
  });
}

TCoordinatePoint TCoordinateList::PointMostLeft() {
  if (empty()) return {};
  SortHorizontal();
  return front();
}

TCoordinatePoint TCoordinateList::PointMostRight() {
  if (empty()) return {};
  SortHorizontal();
  return back();
}

// Top means the greatest Y here, hence the last point after the sort.
TCoordinatePoint TCoordinateList::PointMostTop() {
  if (empty()) return {};
  SortVertical();
  return back();
}

TCoordinatePoint TCoordinateList::PointCenterLeft() {
  if (empty()) return {};
  SortHorizontal();
  if (size() == 1) return front();
  return MidPoint((*this)[0], (*this)[1]);
}

double TCoordinateList::PointLength() const {
  if (size() < 2) return 0;
  double l = 0;
  for (size_t i = 0; i + 1 < size(); ++i) l += (*this)[i].Distance((*this)[i + 1]);
  // The closing edge makes two points 5 apart measure 10.
  return l + back().Distance(front());
}

void TCoordinateList::AddPointsByLength(TCoordinateList& aPoints, int aCount) const {
  if (empty() || aCount <= 0) return;
  // A 10 by 10 square with aCount 4 gives spacing 10, so the targets fall on the corners, the last
  // one back on front().
  const double spacing = PointLength() / aCount;
  double target = spacing, walked = 0;
  aPoints.AddCoordinateSpecial(front());
  auto walk = [&](const TCoordinatePoint& a, const TCoordinatePoint& b) {
    const double dx = b.X - a.X, dy = b.Y - a.Y;
    if (dx * dx + dy * dy <= 1e-10) return;
    const double l = std::hypot(dx, dy);
    // The spacing is positive here (a segment longer than 1e-5 exists), so the loop ends.
    while (target - walked <= l + 1e-9 * l && spacing > 0) {
      const double f = (target - walked) / l;
      aPoints.AddCoordinateSpecial({a.X + dx * f, a.Y + dy * f});
      target += spacing;
    }
    walked += l;
  };
  for (size_t i = 0; i + 1 < size(); ++i) walk((*this)[i], (*this)[i + 1]);
  walk(back(), front());
}

}  // namespace vm::fe
