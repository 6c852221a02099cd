// Metrics derived from the glyph outlines: the horizontal line metrics of the primary masters, the
// suggested cap height and x-height, the safe line sizes of previews, and the default gasp ranges.
#include <algorithm>
#include <cmath>

#include "fontengine/container/fontcontainer.h"
#include "fontengine/variations/fontvariationmetrics.h"

namespace vm::fe {
namespace {

int32_t RoundToInt(double v) { return static_cast<int32_t>(RoundValue(v)); }

// The top of the ink of the glyph mapped from aCodepoint at aLayer, rounded; aDefault without such
// a glyph or where the top is 0.
int32_t SuggestedTop(TFontContainer& aFont, const TBaseLayer& aLayer, int32_t aCodepoint, double aDefault) {
  const int32_t fallback = RoundToInt(aDefault);
  TGlyphContainer* glyph = nullptr;
  if (!aFont.GlyphByCodepoint(aCodepoint, glyph)) return fallback;
  const std::unique_ptr<TLayerInstance> instance = glyph->Layers().InstanceNeededEx(aLayer);
  const int32_t top = RoundToInt(instance->Layer().Outline().BoundingBoxInk().Bottom);
  return top != 0 ? top : fallback;
}

}  // namespace

TFontContainer::TLineMetrics TFontContainer::CalculateLineMetrics() {
  const int32_t upm = fGlobalMetrics.UnitsPerEm;
  TDoubleRect all{}, text{};
  for (int32_t m = 0; m < fFontMasters.Count(); ++m) {
    const TDoubleRect a = CalculateMetricsBoundingBoxAll(fFontMasters[m]);
    const TDoubleRect t = CalculateMetricsBoundingBox(fFontMasters[m]);
    all = m == 0 ? a : UnionRect(all, a);
    text = m == 0 ? t : UnionRect(text, t);
  }
  // y upward: Top holds the smallest y, Bottom the largest.
  TLineMetrics r;
  r.WinAscent = static_cast<int32_t>(std::ceil(all.Bottom));
  r.WinDescent = static_cast<int32_t>(std::floor(all.Top));
  if (upm * 0.1 > text.Bottom - text.Top) {
    r.Ascender = r.WinAscent;
    r.Descender = r.WinDescent;
  } else {
    r.Ascender = static_cast<int32_t>(std::ceil(text.Bottom));
    r.Descender = static_cast<int32_t>(std::floor(text.Top));
  }
  // Stretched to one em when shorter; a line without height (no glyphs) stays as it is.
  if (r.Ascender > r.Descender) {
    const double g = static_cast<double>(upm) / (r.Ascender - r.Descender);
    if (g > 1) {
      r.Ascender = static_cast<int32_t>(std::ceil(r.Ascender * g));
      r.Descender = r.Ascender - upm;
    }
  }
  r.LineGap = std::clamp((r.WinAscent - r.WinDescent) - (r.Ascender - r.Descender), 0, std::max(0, upm / 5));
  return r;
}

void TFontContainer::PerformMetricsHorizontal() {
  const TLineMetrics r = CalculateLineMetrics();
  for (int32_t m = 0; m < fFontMasters.Count(); ++m) {
    TFontMaster& master = fFontMasters[m];
    if (!master.IsPrimary()) continue;
    TVariationMetrics& v = master.Metrics();
    v.TypoAscender = r.Ascender;
    v.TypoDescender = r.Descender;
    v.TypoLineGap = r.LineGap;
    v.WinAscent = r.WinAscent;
    v.WinDescent = -r.WinDescent;  // the clipping descent is held as OS/2 gives it: positive below the baseline
    TMetricsExtended& e = master.MetricsEx();
    e.Ascender = r.WinAscent;
    e.Descender = r.WinDescent;
    e.LineGap = 0;
  }
}

void TFontContainer::PerformMetricsCapx() {
  for (int32_t m = 0; m < fFontMasters.Count(); ++m) {
    TFontMaster& master = fFontMasters[m];
    if (!master.IsPrimary()) continue;
    master.Metrics().CapHeight = SuggestedAdditionalMetricsCapHeight(master);
    master.Metrics().xHeight = SuggestedAdditionalMetricsxHeight(master);
  }
}

int32_t TFontContainer::SuggestedAdditionalMetricsCapHeight(const TBaseLayer& aLayer) {
  return SuggestedTop(*this, aLayer, 0x48, fGlobalMetrics.UnitsPerEm * 0.7);
}

int32_t TFontContainer::SuggestedAdditionalMetricsxHeight(const TBaseLayer& aLayer) {
  return SuggestedTop(*this, aLayer, 0x78, fGlobalMetrics.UnitsPerEm * 0.5);
}

int32_t TFontContainer::GetSafeLineHeight(const TVariationMetrics& aActiveMetrics) const {
  return SafeLineSize(aActiveMetrics.WinAscent + aActiveMetrics.WinDescent, fGlobalMetrics.UnitsPerEm);
}

int32_t TFontContainer::GetSafeLineWidth(const TVariationMetrics& aActiveMetrics) const {
  return RoundToInt(1.2 * SafeLineSize(aActiveMetrics.VertTypoAscender - aActiveMetrics.VertTypoDescender, fGlobalMetrics.UnitsPerEm));
}

void TFontContainer::UpdateGasp() {
  if (fGaspRanges.Count() > 0) return;
  fGaspRanges.Generate(400);
  for (int32_t m = 0; m < fFontMasters.Count(); ++m)
    if (fFontMasters[m].IsPrimary()) fGaspRanges.UpdateMetrics(fFontMasters[m].Metrics());
}

}  // namespace vm::fe
