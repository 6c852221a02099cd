/*
 * Flattens a layer's outline and metrics into plain lists of points, contour ends and component
 * transforms, and writes such lists back into a layer. GenerateLayer interpolates this form at the
 * layer's own location, then has it filled in over the default layer's shape. Flat points find
 * their nodes by position alone, so both directions must walk contours and components in the same
 * order.
 */
#include "fontengine/container/layervaroutline.h"

#include "fontengine/container/fontcontainer.h"

namespace vm::fe {

TVarGlyphOutline VarOutlineOfLayer(TBaseGlyphLayer& aLayer) {
  TVarGlyphOutline out;
  const TOutlineElements& e = aLayer.Outline().Elements();
  for (TContour* c : e.OutlineContours()) {
    for (int32_t i = 0; i < c->Count(); ++i) out.Points.push_back(c->Items(i)->Coordinate);
    // Ends are inclusive: contours of 4 and 3 points give 3 and 6. An empty contour repeats the
    // end before it.
    out.ContourEnds.push_back(static_cast<int32_t>(out.Points.size()) - 1);
  }
  for (TCompositeMember* m : e.OutlineComponents())
    out.Components.push_back({m->offsetX, m->offsetY, m->xScale, m->yScale, m->scale01, m->scale10});
  const TOutlineMetrics& metrics = aLayer.Metrics();
  out.HorizontalOffset = metrics.HorizontalOffset();
  out.AdvanceWidth = metrics.ValueAW();
  out.VerticalOffset = metrics.VerticalOffset();
  out.AdvanceHeight = metrics.ValueAH();
  return out;
}

// The advance box keeps its horizontal offset (the metrics' offset stays where the shape's is):
// where the varied origin moved, the outline moves the other way.
void FillLayerFromVarOutline(TBaseGlyphLayer& aLayer, TBaseGlyphLayer& aShape, const TVarGlyphOutline& aVaried) {
  TOutlineBase& outline = aLayer.Outline();
  if (&aLayer != &aShape) outline.Assign(aShape.Outline());
  // With the shape's offset at 50 and the varied one at 60, origin is 10 and a point at X 200
  // lands at 190.
  const double origin = aVaried.HorizontalOffset - aShape.Metrics().HorizontalOffset();
  size_t p = 0;
  for (TContour* c : outline.Elements().OutlineContours())
    for (int32_t i = 0; i < c->Count() && p < aVaried.Points.size(); ++i, ++p)
      c->Items(i)->Coordinate = {aVaried.Points[p].X - origin, aVaried.Points[p].Y};
  size_t k = 0;
  for (TCompositeMember* m : outline.Elements().OutlineComponents()) {
    if (k >= aVaried.Components.size()) break;
    const TVarComponent& v = aVaried.Components[k++];
    m->offsetX = v.OffsetX - origin;
    m->offsetY = v.OffsetY;
    m->xScale = v.xScale;
    m->yScale = v.yScale;
    m->scale01 = v.scale01;
    m->scale10 = v.scale10;
  }
  // The coordinates were written directly into the nodes, so the outline must be told, or its
  // cached boxes would stay.
  outline.Changed();
  TOutlineMetrics& metrics = aLayer.Metrics();
  if (&aLayer != &aShape) metrics.Assign(aShape.Metrics());
  metrics.InitAW(aVaried.AdvanceWidth);
  metrics.SetVerticalOffset(aVaried.VerticalOffset);
  metrics.InitAH(aVaried.AdvanceHeight);
}

void GenerateLayer(const TTupleVariationHeaders& aHeaders, TBaseGlyphLayer& aDefault, TBaseGlyphLayer& aLayer,
                   bool aAllowExtrapolation) {
  // Filling the default layer would overwrite the source of the interpolation.
  if (&aDefault == &aLayer) return;
  const TBaseLayer* at = aLayer.BaseLayer();
  TVarGlyphOutline varied;
  if (aHeaders.Default() && at && aHeaders.InterpolateFromDeltas(varied, at->Tuple(), aAllowExtrapolation)) {
    FillLayerFromVarOutline(aLayer, aDefault, varied);
    return;
  }
  aLayer.Outline().Clear();
  aLayer.Metrics().Assign(aDefault.Metrics());
}

}  // namespace vm::fe
