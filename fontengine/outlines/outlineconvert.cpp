// Whole-outline curve-kind change, redundant-point removal and contour distances.
#include "fontengine/outlines/outlinecontours.h"

namespace vm::fe {

// Ownership passes to the caller. The move leaves a null pointer in the slot, so the slot is
// erased too, and contours after aIndex move down by one.
std::unique_ptr<TContour> TOutlineContours::Extract(int32_t aIndex) {
  Items(aIndex);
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
  // The call stands before "|| any" so that it runs for each contour; the other way round, the
  // first success would short-circuit the rest.
  for (auto& c : fItems) any = c->RemoveRedundantPoints(AllowOnCurveDiagonals, AllowOffCurveDiagonals, aOn, aOff) || any;
  return any;
}

double TOutlineContours::CalculateMinDistanceBetweenContours(int32_t aIndex) const {
  const TContour* a = Items(aIndex);
  double best = -1;
  for (int32_t i = 0; i < Count(); ++i) {
    if (i == aIndex) continue;
    const double d = a->DistanceBetweenContours(*Items(i));
    // A negative d means that the pair could not be measured and is skipped. Results of -1, 40 and
    // 25 give 25; with no measurable partner the answer stays -1.
    if (d >= 0 && (best < 0 || d < best)) best = d;
  }
  return best;
}

// The first failing stage decides the result, so later mismatches go unreported. The contour
// counts are compared first because the loops index both outlines with the same i. An empty set
// means compatible.
TInterpolationIssues TOutlineContours::Compatible(const TOutlineContours& o) const {
  if (Count() != o.Count()) return {lciOutlines};
  const int32_t n = Count();
  for (int32_t i = 0; i < n; ++i)
    if (Items(i)->Count() != o[i]->Count()) return {lciOutlines, lciOutlineContourMismatch};
  for (int32_t i = 0; i < n; ++i)
    if (!Items(i)->CompatibleNodes(*o[i])) return {lciOutlineNodeType};
  for (int32_t i = 0; i < n; ++i)
    if (!Items(i)->CompatibleFlavour(*o[i])) return {lciOutlines, lciOutlineContourFlavour};
  for (int32_t i = 0; i < n; ++i)
    if (Items(i)->Closed() != o[i]->Closed()) return {lciOutlines};
  return {};
}
}  // namespace vm::fe
