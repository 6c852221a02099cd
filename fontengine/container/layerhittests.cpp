#include <cmath>
#include <functional>
#include <memory>

#include "fontengine/container/fontcontainer.h"
#include "fontengine/container/glyphcontainer.h"
#include "fontengine/container/glyphlayers.h"
#include "fontengine/container/layerselection.h"
#include "fontengine/variations/fontvariationmetrics.h"

namespace vm::fe {

namespace {

// WinAscent and WinDescent (below the baseline) of the font at aLayer; zeros without a font.
void ClippingLines(TFontContainer* aFont, const TBaseLayer* aLayer, int32_t& aAscent, int32_t& aDescent) {
  // Set before the early return, so that callers can use both values even without a font or
  // location.
  aAscent = aDescent = 0;
  if (!aFont || !aLayer) return;
  const std::unique_ptr<TMetricsInstance> metrics = aFont->FontMasters().MetricsNeeded(*aLayer);
  aAscent = metrics->Metrics().WinAscent;
  aDescent = metrics->Metrics().WinDescent;
}

}  // namespace

bool RequiresZeroAdvance(TGeneralCategory aCategory) { return aCategory == gcNonspacingMark; }

// Categories not listed, nonspacing marks among them, make no demand here; a false result does not
// mean that the advance must be zero.
bool RequiresPositiveAdvance(TGeneralCategory aCategory) {
  switch (aCategory) {
    case gcUppercaseLetter: case gcLowercaseLetter: case gcTitlecaseLetter: case gcOtherLetter:
    case gcSpacingMark: case gcDecimalNumber: case gcLetterNumber: case gcOtherNumber:
    case gcConnectorPunctuation: case gcDashPunctuation: case gcOpenPunctuation:
    case gcClosePunctuation: case gcInitialPunctuation: case gcFinalPunctuation: case gcMathSymbol:
    case gcCurrencySymbol: case gcOtherSymbol: case gcSpaceSeparator:
      return true;
    default:
      return false;
  }
}

TDoubleRect TBaseGlyphLayer::BoundingBoxByMode(TGlyphDrawMode aMode) {
  TGlyphContainer* glyph = Glyph();
  const TGlyphDrawMode mode = glyph ? glyph->ModeNormalized(aMode) : aMode;
  const TBaseLayer* at = BaseLayer();
  if ((mode == gdmColorCOLR || mode == gdmColorDev) && glyph && std::as_const(*glyph).ColorGlyphs().Count() > 0 && at)
    return glyph->ColorGlyphs().GetBoundingBox(*at);
  // The colour modes skip the outline even when it has contours: without colour layers they get
  // the cell below.
  if (mode != gdmColorCOLR && mode != gdmColorDev && mode != gdmColorSVG && mode != gdmColorSBIX && Outline().HasOutlines())
    return Outline().BoundingBoxInk();
  // Nothing drawn from the outline: the cell of the advance between the clipping lines.
  int32_t ascent = 0, descent = 0;
  ClippingLines(FontContainer(), at, ascent, descent);
  // With an advance of 600, ascent 900 and descent 200 the box is 0, -200, 600, 900. The descent
  // is a distance below the baseline, hence the minus sign.
  return {0, static_cast<double>(-descent), static_cast<double>(Metrics().IntValueAW()), static_cast<double>(ascent)};
}

bool TBaseGlyphLayer::OutlineAtPos(const TCoordinatePoint& aPos) {
  TElementSelection found;
  return Outline().Elements().ElementsAtPos(aPos, 0, found, true, true);
}

bool TBaseGlyphLayer::ColorGlyphAtPos(const TCoordinatePoint& aPos, TElementSelection* aSelection) {
  // Walks from the last layer to the first, so that the layer painted on top is reported first.
  return ColorGlyphsWhere(aSelection, [&](TBaseGlyphLayer& aLayer) { return aLayer.OutlineAtPos(aPos); }, true);
}

// Returns whether any layer passed and, if a selection is given, fills it with the indexes of
// those that did. It does not stop at the first hit, as the selection needs all of them. The
// selection is cleared even when there is no glyph or location.
bool TBaseGlyphLayer::ColorGlyphsWhere(TElementSelection* aSelection,
                                       const std::function<bool(TBaseGlyphLayer&)>& aTest, bool aLastFirst) {
  if (aSelection) aSelection->Clear();
  TGlyphContainer* glyph = Glyph();
  const TBaseLayer* at = BaseLayer();
  if (!glyph || !at) return false;
  const TColorGlyphs& layers = std::as_const(*glyph).ColorGlyphs();
  bool any = false;
  for (int32_t k = 0; k < layers.Count(); ++k) {
    // With three layers and aLastFirst, k = 0, 1, 2 visits 2, 1, 0; the index stored is still the
    // layer's place in the list.
    const int32_t i = aLastFirst ? layers.Count() - 1 - k : k;
    TGlyphContainer* member = layers[i].Glyph();
    if (!member) continue;
    // Owns the layer the test sees, so a test must not keep a reference to it beyond its call.
    const std::unique_ptr<TLayerInstance> instance = member->Layers().InstanceNeededEx(*at);
    if (!aTest(instance->Layer())) continue;
    any = true;
    if (aSelection) aSelection->AddSelection(i);
  }
  return any;
}

bool TBaseGlyphLayer::ColorGlyphInContour(const TContour& aContour, TElementSelection* aSelection) {
  return ColorGlyphsWhere(aSelection, [&](TBaseGlyphLayer& aLayer) { return aLayer.GlyphInContour(aContour); });
}

bool TBaseGlyphLayer::ColorGlyphInRectangle(TDoubleRect aRect, TElementSelection* aSelection) {
  // A rectangle dragged up or to the left has its edges swapped, and the comparisons below would
  // then fail.
  aRect.NormalizeRect();
  return ColorGlyphsWhere(aSelection, [&](TBaseGlyphLayer& aLayer) {
    TDoubleRect box = aLayer.Outline().BoundingBoxInk();
    box.NormalizeRect();
    // The layer must lie wholly inside; touching edges count, mere overlap does not.
    return box.Left >= aRect.Left && box.Right <= aRect.Right && box.Top >= aRect.Top && box.Bottom <= aRect.Bottom;
  });
}

bool TBaseGlyphLayer::HasColorMetricsIssues() {
  // Any layer that disagrees is an issue: ask all, stop at none.
  return ColorGlyphsWhere(nullptr, [&](TBaseGlyphLayer& aLayer) {
    // Offsets are floating-point, so differences up to 0.0001 are taken as equal; advances are
    // compared as whole numbers.
    return std::abs(aLayer.Metrics().HorizontalOffset() - Metrics().HorizontalOffset()) > 1e-4 ||
           aLayer.Metrics().IntValueAW() != Metrics().IntValueAW();
  });
}

bool TBaseGlyphLayer::HasOutlineMetricsIssues() {
  TFontContainer* font = FontContainer();
  TGlyphContainer* glyph = Glyph();
  if (!font || !glyph) return false;
  const double upm = font->GlobalMetrics().UnitsPerEm;
  const TDoubleRect box = Outline().BoundingBox();
  const int32_t aw = Metrics().IntValueAW();
  bool issue = false;
  if (box.Left < -16384 || box.Top < -16384 || box.Right > 16383 || box.Bottom > 16383) {
    issue = true;
  } else {
    int32_t ascent = 0, descent = 0;
    ClippingLines(font, BaseLayer(), ascent, descent);
    // At 1000 units per em, ascent 900 and descent 200, ink above 1800 or below -1100 is an issue.
    // Failing that, a side bearing under -900 is one too, but only if the advance exceeds 100,
    // which spares glyphs with little or no advance.
    if (box.Bottom > ascent + 0.9 * upm || box.Top < -descent - 0.9 * upm) issue = true;
    else if ((Metrics().IntValueRSB() < -0.9 * upm || Metrics().IntValueLSB() < -0.9 * upm) && aw > 0.1 * upm) issue = true;
  }
  // The advance may exceed the outline's width by at most one em: at 1000 units, an advance of
  // 1700 around a 600 wide outline leaves 1100 and is reported.
  if (Metrics().ValueAW() - (box.Right - box.Left) > upm) issue = true;
  for (int32_t cp : glyph->CodePoints()) {
    const TUnicodeMapping* m = UnicodeNames().GetUnicodeCodePointInfo(cp);
    if (!m) continue;
    if (RequiresZeroAdvance(m->GeneralCategory) && aw != 0) issue = true;
    // A glyph used as a mark may have no advance even if its code point's category asks for one.
    if (RequiresPositiveAdvance(m->GeneralCategory) && glyph->OTTypeUsed() != gotMark && aw == 0) issue = true;
  }
  return issue;
}

}  // namespace vm::fe
