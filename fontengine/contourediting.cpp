// Point deletion and redundant-point removal of a contour.
#include <algorithm>
#include <cmath>

#include "fontengine/intersecting.h"
#include "fontengine/outlinecontours.h"

namespace vm::fe {

// Goes from the last point to the first, so a deletion shifts only points already looked at.
void TContour::DeleteByFlag(TTrueTypePointFlag aFlag) {
  for (int32_t i = Count() - 1; i >= 0; --i)
    if (Items(i)->Has(aFlag)) Delete(i);
}

void TContour::DeleteLastPointIfEqualToFirst() {
  if (EqualFirstLastOn()) Delete(Count() - 1);
}

namespace {

// Takes the sorted indexes from the back, so each deletion leaves the smaller ones valid, and
// keeps at least one point in the contour. The result tells whether anything was selected.
bool DeleteSelected(TContour& c, TPointSelection& sel) {
  sel.SortByIndex();
  const auto& items = sel.Items();
  for (size_t k = items.size(); k-- > 0;)
    if (c.Count() > 1 && c.ValidIndex(items[k].PointIndex)) c.Delete(items[k].PointIndex);
  return sel.Count() > 0;
}

}  // namespace

bool TContour::DeleteRedundantPoints(double aOn, double aOff) {
  TPointSelection sel;
  CheckRedundantPoints(-1, &sel, nullptr, true, true, aOn, aOff);
  return DeleteSelected(*this, sel);
}

bool TContour::RemoveRedundantPoints(bool AllowOnCurveDiagonals, bool AllowOffCurveDiagonals, double aOn,
                                     double aOff) {
  TPointSelection sel;
  CheckRedundantPoints(0, &sel, nullptr, AllowOnCurveDiagonals, AllowOffCurveDiagonals, aOn, aOff);
  return DeleteSelected(*this, sel);
}

void TContour::DeleteVirtualsEx() {
  if (fBezierCurve != bcQuadraticTTF) return;
  for (int32_t i = Count() - 1; i >= 0; --i) {
    if (i >= Count() || Count() < 3) continue;
    const TTrueTypePoint *a = RealPoint(i - 1), *p = Items(i), *b = RealPoint(i + 1);
    // TrueType implies an on-curve point exactly midway between two off-curve neighbours, so
    // dropping it keeps the shape: (5,5) between (0,0) and (10,10) goes.
    if (p->OnCurve && !a->OnCurve && !b->OnCurve && p->Coordinate.IsEqual(MidPoint(a->Coordinate, b->Coordinate)))
      Delete(i);
  }
}

void TContour::RemoveCloseOnOffOn() {
  if (Count() < 3) return;
  auto aligned = [](const TCoordinatePoint& a, const TCoordinatePoint& b) {
    return std::fabs(a.X - b.X) <= 1 || std::fabs(a.Y - b.Y) <= 1;
  };
  int32_t i = 0;
  while (i < Count() && Count() >= 3) {
    TTrueTypePoint *P = Items(i), *R = RealPoint(i + 1), *S = RealPoint(i + 2);
    bool collapse = P->OnCurve && !R->OnCurve && S->OnCurve && P->Coordinate.Distance(R->Coordinate) < 6 &&
                    R->Coordinate.Distance(S->Coordinate) < 6 &&
                    TIntersecting::DistancePointToLine(R->Coordinate, {P->Coordinate, S->Coordinate}) < 1;
    if (collapse) {
      int32_t k = i - 1;
      while (k > i - Count() && !RealPoint(k)->OnCurve) --k;
      const TTrueTypePoint* before = RealPoint(k);
      k = i + 3;
      while (k < i + 3 + Count() && !RealPoint(k)->OnCurve) ++k;
      const TTrueTypePoint* after = RealPoint(k);
      // A nearly horizontal or vertical step to the neighbouring on-curve point would tilt if P or
      // S moved, so such a curve stays. The pointer tests leave out a search that came all the way
      // round.
      if ((before != P && aligned(before->Coordinate, P->Coordinate)) ||
          (after != S && aligned(after->Coordinate, S->Coordinate)))
        collapse = false;
    }
    if (!collapse) {
      ++i;
      continue;
    }
    P->Coordinate = MidPoint(P->Coordinate, S->Coordinate);
    // The indexes may wrap past the end, so both are resolved before either deletion, and the
    // larger goes first. With five points and i = 4 they are 0 and 1; three points remain, so i
    // restarts at 0.
    const int32_t r = RealIndex(i + 1), s = RealIndex(i + 2);
    Delete(std::max(r, s));
    Delete(std::min(r, s));
    if (i >= Count()) i = 0;
  }
}

}  // namespace vm::fe
