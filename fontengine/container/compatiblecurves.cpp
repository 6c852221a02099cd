/*
 * Converts the contours of a glyph's layers to another curve type, keeping layers that belong
 * together in step. Whole glyphs and selected elements both go through
 * ConvertElementCurvesCompatibly, which treats one element in all listed layers at once. For
 * targets other than bcCubicCFF it splits the curves at shared places, then builds one plan from
 * all contours before applying it to any.
 */
#include "fontengine/container/compatiblecurves.h"

#include "fontengine/core/fontlists.h"

namespace vm::fe {

namespace {

// Gives null for a null layer or an element that is not a path, and callers leave such layers out.
TContour* PathContour(TBaseGlyphLayer* aLayer, int32_t aElementIndex) {
  TOutlinePath* p = nullptr;
  return aLayer && aLayer->Outline().Elements().ElementAsPath(aElementIndex, p) && p ? &p->Contour() : nullptr;
}

}  // namespace

bool ConvertElementCurvesCompatibly(TGlyphLayers& aLayers, const std::vector<TBaseGlyphLayer*>& aList,
                                    int32_t aElementIndex, TBezierCurve aBezierCurve, double aTolerance) {
  TGlyphLayerMaster* main = aLayers.DefaultMaster();
  const TContour* mainContour = PathContour(main, aElementIndex);
  // The default master decides for all layers: when its contour already has the wanted type, none
  // is converted.
  if (!mainContour || mainContour->BezierCurve() == aBezierCurve) return false;
  std::vector<std::pair<TBaseGlyphLayer*, TContour*>> contours;
  for (TBaseGlyphLayer* layer : aList)
    if (TContour* c = PathContour(layer, aElementIndex)) contours.emplace_back(layer, c);
  if (aBezierCurve == bcCubicCFF) {
    for (auto& [layer, c] : contours) {
      c->SetBezierCurve(bcCubicCFF, 0.5);
      layer->Outline().Changed();
    }
    aLayers.InvalidateInstance();
    return !contours.empty();
  }
  // Every inflection of any layer splits the curve there in all layers. Each split turns an
  // inflection into an on-curve point, so the number of rounds is bounded by the points there are.
  int64_t rounds = 16;
  // Two contours of 10 points allow 16 + 40 + 40 = 96 rounds.
  for (auto& [layer, c] : contours) rounds += 4 * static_cast<int64_t>(c->Count());
  while (rounds-- > 0) {
    TInflectionItem found;
    for (auto& entry : contours) {
      // The search starts again from the first contour each round, since a split has changed the
      // points in all of them.
      found = entry.second->FindFirstInflection();
      if (found.Found) break;
    }
    if (!found.Found) break;
    for (auto& entry : contours) entry.second->SplitCubicCurve(found);
  }
  TIntegerList plan;
  // The plan must have passed through every contour before the first is converted, so that all are
  // converted by the same one.
  for (auto& entry : contours) entry.second->CompatConvertToQuadraticInit(plan, aTolerance);
  for (auto& [layer, c] : contours) {
    c->CompatConvertToQuadraticApply(plan, aTolerance);
    layer->Outline().Changed();
  }
  aLayers.InvalidateInstance();
  return !contours.empty();
}

void KeepCompatibleCurves(TGlyphLayers& aLayers, const std::vector<int32_t>& aElementSelection, TBezierCurve aBezierCurve) {
  std::vector<TBaseGlyphLayer*> all;
  // Takes every layer, whatever its CompatibleOutlines() says, unlike ForceCompatibleCurves.
  for (int32_t l = 0; l < aLayers.Count(); ++l) all.push_back(&aLayers[l]);
  for (int32_t index : aElementSelection) ConvertElementCurvesCompatibly(aLayers, all, index, aBezierCurve, 0.5);
}

bool ForceCompatibleCurves(TGlyphLayers& aLayers, TBezierCurve aBezierCurve, double aTolerance) {
  TOutlineBase* main = aLayers.MainOutline();
  if (!main) return false;
  std::vector<TBaseGlyphLayer*> compatible, others;
  for (int32_t l = 0; l < aLayers.Count(); ++l) (aLayers[l].CompatibleOutlines() ? compatible : others).push_back(&aLayers[l]);
  bool converted = false;
  const int32_t elements = main->Elements().Count();
  // The compound assignment does not short-circuit, so later elements are still converted after
  // one has succeeded.
  for (int32_t e = 0; e < elements; ++e)
    converted |= ConvertElementCurvesCompatibly(aLayers, compatible, e, aBezierCurve, aTolerance);
  for (TBaseGlyphLayer* layer : others) {
    bool any = false;
    // These layers need not match the others, so each contour is converted and optimized alone.
    for (TContour* c : layer->Outline().Elements().OutlineContours()) {
      if (c->BezierCurve() == aBezierCurve) continue;
      c->SetBezierCurve(aBezierCurve, aTolerance);
      c->OptimizeContour(0.5, true);
      any = true;
    }
    if (any) layer->Outline().Changed();
    converted |= any;
  }
  if (converted) {
    aLayers.Changed();
    aLayers.UpdateInterpolationIssues();
  }
  return converted;
}

}  // namespace vm::fe
