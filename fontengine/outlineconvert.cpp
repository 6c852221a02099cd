// Whole-outline curve-kind change, redundant-point removal and contour distances.
#include "fontengine/outlinecontours.h"

namespace vm::fe {

std::unique_ptr<TContour> TOutlineContours::Extract(int32_t aIndex) {
  Items(aIndex);
  // Moving the pointer out first hands ownership to the caller and leaves erase an empty slot;
  // later contours move down by one index.
  std::unique_ptr<TContour> c = std::move(fItems[static_cast<size_t>(aIndex)]);
  fItems.erase(fItems.begin() + aIndex);
  return c;
}

void TOutlineContours::SetAllBezierCurves(TBezierCurve aBezierCurve, double aTolerance) {
  for (auto& c : fItems)
    if (c->BezierCurve() != aBezierCurve) c->SetBezierCurve(aBezierCurve, aTolerance);
}

bool TOutlineContours::RemoveRedundantPoints(bool AllowOnCurveDiagonals, bool AllowOffCurveDiagonals, double aOn,
                                             double aOff) {
  bool any = false;
  // The call stands left of the || so that it runs for every contour, even after one has reported
  // a change.
  for (auto& c : fItems) any = c->RemoveRedundantPoints(AllowOnCurveDiagonals, AllowOffCurveDiagonals, aOn, aOff) || any;
  return any;
}

double TOutlineContours::CalculateMinDistanceBetweenContours(int32_t aIndex) const {
  const TContour* a = Items(aIndex);
  // -1 means no distance yet. Negative results are skipped, so -1 is also the answer when no other
  // contour yields one.
  double best = -1;
  for (int32_t i = 0; i < Count(); ++i) {
    if (i == aIndex) continue;
    const double d = a->DistanceBetweenContours(*Items(i));
    if (d >= 0 && (best < 0 || d < best)) best = d;
  }
  return best;
}

}  // namespace vm::fe
