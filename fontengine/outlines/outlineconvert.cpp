// Whole-outline curve-kind change, redundant-point removal and contour distances.
#include <algorithm>

#include "fontengine/outlines/outlinecontours.h"

namespace vm::fe {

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
  for (auto& c : fItems) any = c->RemoveRedundantPoints(AllowOnCurveDiagonals, AllowOffCurveDiagonals, aOn, aOff) || any;
  return any;
}

double TOutlineContours::CalculateMinDistanceBetweenContours(int32_t aIndex) const {
  const TContour* a = Items(aIndex);
  double best = -1;
  for (int32_t i = 0; i < Count(); ++i) {
    if (i == aIndex) continue;
    const double d = a->DistanceBetweenContours(*Items(i));
    if (d >= 0 && (best < 0 || d < best)) best = d;
  }
  return best;
}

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

TInterpolationIssuesExtended TOutlineContours::CompatibleExtended(const TOutlineContours& o) {
  bool swap = false, direction = false, start = false;
  const int32_t n = std::min(Count(), o.Count());
  for (int32_t i = 0; i < n; ++i) {
    TContour* A = Items(i);
    A->RecommendedStartPoint = 0;
    A->RecommendedChangeDirection = false;
    A->RecommendedSwap = false;
    const TComparedContours cii = A->CompareEx(*o[i]);
    if (!cii.Valid) continue;
    if (!cii.SameDirection) {
      A->RecommendedChangeDirection = true;
      direction = true;
    }
    if (cii.StartIndex != 0) {
      A->RecommendedStartPoint = cii.StartIndex;
      start = true;
    }
    for (int32_t j = 0; j < n; ++j) {
      if (j == i) continue;
      const TContour* Aj = Items(j);
      const TComparedContours cij = A->CompareEx(*o[j]);
      if (!cij.Valid) continue;
      const TComparedContours cji = Aj->CompareEx(*o[i]);
      const TComparedContours cjj = Aj->CompareEx(*o[j]);
      if (!cji.Valid || !cjj.Valid) {
        A->RecommendedSwap = true;
        swap = true;
        continue;
      }
      if (cij.Score + cji.Score < 2 * (cii.Score + cjj.Score)) {
        const TCoordinatePoint pA = MidPoint(A->CalcCenter(), Aj->CalcCenter());
        const TCoordinatePoint pB = MidPoint(o[i]->CalcCenter(), o[j]->CalcCenter());
        const double dii = A->CalcMatchDistance(cii, *o[i], pA, pB), djj = Aj->CalcMatchDistance(cjj, *o[j], pA, pB);
        const double dij = A->CalcMatchDistance(cij, *o[j], pA, pB), dji = Aj->CalcMatchDistance(cji, *o[i], pA, pB);
        const double cross = (dij + dji) / 2;
        if (cross < dii && cross < djj) {
          A->RecommendedSwap = true;
          swap = true;
        }
      }
    }
  }
  if (swap) return {lciOutlineContourSwapped};
  if (direction) return {lciOutlineContourDirection};
  if (start) return {lciOutlineContourStart};
  return {};
}

}  // namespace vm::fe
