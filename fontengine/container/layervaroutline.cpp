#include "fontengine/container/layervaroutline.h"

#include "fontengine/container/fontcontainer.h"
#include "fontengine/variations/interpolators.h"

#include <memory>

namespace vm::fe {

TVarGlyphOutline VarOutlineOfLayer(TBaseGlyphLayer& aLayer) {
  TVarGlyphOutline out;
  const TOutlineElements& e = aLayer.Outline().Elements();
  for (TContour* c : e.OutlineContours()) {
    for (int32_t i = 0; i < c->Count(); ++i) out.Points.push_back(c->Items(i)->Coordinate);
    out.ContourEnds.push_back(static_cast<int32_t>(out.Points.size()) - 1);
  }
  for (TCompositeMember* m : e.OutlineComponents())
    out.Components.push_back({m->offsetX, m->offsetY, m->xScale, m->yScale, m->scale01, m->scale10});
  out.AdvanceWidth = aLayer.Metrics().ValueAW();
  return out;
}

void FillLayerFromVarOutline(TBaseGlyphLayer& aLayer, const TOutlineBase& aShape, const TVarGlyphOutline& aVaried) {
  TOutlineBase& outline = aLayer.Outline();
  outline.Assign(aShape);
  const double origin = aVaried.HorizontalOffset;
  size_t p = 0;
  for (TContour* c : outline.Elements().OutlineContours())
    for (int32_t i = 0; i < c->Count() && p < aVaried.Points.size(); ++i, ++p)
      c->Items(i)->Coordinate = {aVaried.Points[p].X - origin, aVaried.Points[p].Y};
  size_t k = 0;
  for (TCompositeMember* m : outline.Elements().OutlineComponents()) {
    if (k >= aVaried.Components.size()) break;
    m->offsetX = aVaried.Components[k].OffsetX - origin;
    m->offsetY = aVaried.Components[k++].OffsetY;
  }
  outline.Changed();
  aLayer.Metrics().InitAW(aVaried.AdvanceWidth - origin);
}

namespace {

// The glyph's master layers as the interpolator reads them (the layers not ignored, and not
// aExcept), with the interpolator over them; empty when fewer than two remain.
struct TLayerInterpolation {
  TVarGlyphLayers Input;
  std::unique_ptr<TGlyphLayerInterpolator> Interpolator;

  TLayerInterpolation(TGlyphLayers& aLayers, const TGlyphLayerNew* aExcept) {
    TFontContainer* font = aLayers.Glyph() ? aLayers.Glyph()->FontContainer() : nullptr;
    TGlyphLayerMaster* main = aLayers.DefaultMaster();
    if (!font || !main || font->VariationAxes().Count() == 0) return;
    for (int32_t l = 0; l < aLayers.Count(); ++l) {
      TGlyphLayerMaster& layer = aLayers[l];
      if (layer.Ignore() || !layer.Master() || &layer == aExcept) continue;
      TVarGlyphMasterLayer& in = Input.Layers.emplace_back();
      in.Master = layer.Master();
      in.IncompatibleOutlines = &layer != main && !layer.CompatibleOutlines();
      in.Outline = VarOutlineOfLayer(layer);
    }
    if (Input.Layers.size() < 2) return;
    Interpolator = std::make_unique<TGlyphLayerInterpolator>(&font->VariationAxes(), Input);
    Interpolator->Prepare();
  }
};

}  // namespace

bool InterpolateLayerAt(TGlyphLayers& aLayers, const TVarTuple& aTuple, TGlyphLayerNew& aLayer) {
  TGlyphLayerMaster* main = aLayers.DefaultMaster();
  if (!main || main == &aLayer) return false;
  const TLayerInterpolation interpolation(aLayers, &aLayer);
  TVarGlyphOutline varied;
  if (!interpolation.Interpolator || !interpolation.Interpolator->Generate(aTuple, varied)) return false;
  FillLayerFromVarOutline(aLayer, main->Outline(), varied);
  return true;
}

int32_t ForceInterpolatedIntersections(TGlyphLayers& aLayers) {
  TFontContainer* font = aLayers.Glyph() ? aLayers.Glyph()->FontContainer() : nullptr;
  if (!font) return 0;
  TFontMasters& masters = font->FontMasters();
  std::vector<TFontMaster*> missing;
  for (int32_t m = 0; m < masters.Count(); ++m)
    if (!aLayers.FindByMaster(&masters[m])) missing.push_back(&masters[m]);
  if (missing.empty()) return 0;
  TGlyphLayerMaster* main = aLayers.DefaultMaster();
  if (aLayers.Count() < 2 || !main) {
    aLayers.ForceIntersections();
    return static_cast<int32_t>(missing.size());
  }
  // A snapshot of the layers there are: the interpolator reads it while layers are added.
  const TLayerInterpolation interpolation(aLayers, nullptr);
  TOutlineBase shape;
  shape.Assign(main->Outline());
  for (TFontMaster* m : missing) {
    TGlyphLayerMaster& layer = aLayers.ForceMaster(m, false);
    TVarGlyphOutline varied;
    if (interpolation.Interpolator && interpolation.Interpolator->Generate(m->Tuple(), varied)) {
      FillLayerFromVarOutline(layer, shape, varied);
    } else {
      layer.Outline().Assign(main->Outline());
      layer.Metrics().Assign(main->Metrics());
    }
  }
  return static_cast<int32_t>(missing.size());
}

}  // namespace vm::fe
