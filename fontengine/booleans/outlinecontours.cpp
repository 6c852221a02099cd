// TOutlineContours' interpolation check that matches contours of two masters with TContour::CompareEx,
// which needs the combination engine.
#include <algorithm>

#include "fontengine/booleans/contoursmsi.h"

namespace vm::fe {

// Compares contours index by index, up to the shorter count, and writes the advice on start point,
// direction and swapping into this object's own contours. The result names one issue: a swap
// outranks a direction change, which outranks a start point, so lesser findings show only in the
// Recommended fields.
TInterpolationIssuesExtended TOutlineContours::CompatibleExtended(const TOutlineContours& o) {
  bool swap = false, direction = false, start = false;
  const int32_t n = std::min(Count(), o.Count());
  for (int32_t i = 0; i < n; ++i) {
    TContour* A = Items(i);
    A->RecommendedStartPoint = 0;
    A->RecommendedChangeDirection = false;
    A->RecommendedSwap = false;
    const TComparedContours cii = A->CompareEx(*o[i]);
    // An invalid comparison leaves this contour with its cleared advice and skips the swap search.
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
      // With straight scores 3 and 2, a cross sum of 9 goes on to the distances and 10 does not.
      // The mean cross distance must then be below both straight distances.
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
