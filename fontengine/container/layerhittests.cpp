#include <memory>

#include "fontengine/container/fontcontainer.h"
#include "fontengine/container/glyphcontainer.h"
#include "fontengine/container/glyphlayers.h"
#include "fontengine/container/layerselection.h"
#include "fontengine/variations/fontvariationmetrics.h"

namespace vm::fe {

TDoubleRect TBaseGlyphLayer::BoundingBoxByMode(TGlyphDrawMode aMode) {
  TGlyphContainer* glyph = Glyph();
  const TGlyphDrawMode mode = glyph ? glyph->ModeNormalized(aMode) : aMode;
  const TBaseLayer* at = BaseLayer();
  if ((mode == gdmColorCOLR || mode == gdmColorDev) && glyph && glyph->HasColor() && at)
    return glyph->ColorGlyphs().GetBoundingBox(*at);
  if (mode != gdmColorCOLR && mode != gdmColorDev && mode != gdmColorSVG && mode != gdmColorSBIX && Outline().HasOutlines())
    return Outline().BoundingBoxInk();
  // Nothing drawn from the outline: the cell of the advance between the clipping lines.
  int32_t ascent = 0, descent = 0;
  if (TFontContainer* font = FontContainer(); font && at) {
    const std::unique_ptr<TMetricsInstance> metrics = font->FontMasters().MetricsNeeded(*at);
    ascent = metrics->Metrics().WinAscent;
    descent = metrics->Metrics().WinDescent;
  }
  return {0, static_cast<double>(-descent), static_cast<double>(Metrics().IntValueAW()), static_cast<double>(ascent)};
}

bool TBaseGlyphLayer::OutlineAtPos(const TCoordinatePoint& aPos) {
  TElementSelection found;
  return Outline().Elements().ElementsAtPos(aPos, 0, found, true, true);
}

bool TBaseGlyphLayer::ColorGlyphAtPos(const TCoordinatePoint& aPos, TElementSelection* aSelection) {
  if (aSelection) aSelection->Clear();
  TGlyphContainer* glyph = Glyph();
  const TBaseLayer* at = BaseLayer();
  if (!glyph || !at) return false;
  const TColorGlyphs& layers = glyph->ColorGlyphs();
  bool any = false;
  for (int32_t i = layers.Count() - 1; i >= 0; --i) {
    TGlyphContainer* member = layers[i].Glyph;
    if (!member) continue;
    const std::unique_ptr<TLayerInstance> instance = member->Layers().InstanceNeededEx(*at);
    if (!instance->Layer().OutlineAtPos(aPos)) continue;
    any = true;
    if (aSelection) aSelection->AddSelection(i);
  }
  return any;
}

}  // namespace vm::fe
