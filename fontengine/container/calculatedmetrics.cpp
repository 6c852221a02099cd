// Font-wide metrics derived from the glyphs: the average width, the metric boxes, cap height and
// x-height estimates, the masters' sub- and superscript, strikeout and underline metrics, and the
// reference heights of suffixed glyph names.
#include <cmath>

#include "fontengine/container/fontcontainer.h"
#include "fontengine/unicode/complexglyphname.h"
#include "fontengine/variations/fontvariationmetrics.h"

namespace vm::fe {
namespace {

// The rounded value must fit in 32 bits, since the cast does not clamp it.
int32_t RoundToInt(double v) { return static_cast<int32_t>(RoundValue(v)); }

// The ink box of a glyph at a layer, and whether it has outlines.
bool InkBox(TGlyphContainer& aGlyph, const TBaseLayer& aLayer, TDoubleRect& aBox) {
  // The instance owns what the outline reference points into, so it has to stay alive until the
  // box is copied out. When the result is false, aBox is left as the caller set it.
  std::unique_ptr<TLayerInstance> instance = aGlyph.Layers().InstanceNeededEx(aLayer);
  TOutlineBase& o = instance->Layer().Outline();
  if (!o.HasOutlines()) return false;
  aBox = o.BoundingBoxInk();
  return true;
}

// The first box replaces aBox instead of joining it; a union with the initial zero rectangle would
// pull the origin into every result.
void Union(TDoubleRect& aBox, bool& aAny, const TDoubleRect& aNext) {
  aBox = aAny ? UnionRect(aBox, aNext) : aNext;
  aAny = true;
}

}  // namespace

// Runs the full property pass over all glyphs at the default master just for this one value.
// Glyphs of zero width do not count towards the average.
int32_t TFontContainer::CalculateAvgCharWidth() {
  TFontMaster* master = fFontMasters.DefaultMaster();
  return master ? CalcCalculatedProperties(*master).AvgCharWidth : 0;
}

TDoubleRect TFontContainer::CalculateMetricsBoundingBoxAll(const TBaseLayer& aLayer) {
  TDoubleRect box{};
  bool any = false;
  for (const auto& g : fGlyphs) {
    TDoubleRect ink{};
    if (g->Name != u".notdef" && InkBox(*g, aLayer, ink)) Union(box, any, ink);
  }
  return any ? box : TDoubleRect{};
}

TDoubleRect TFontContainer::CalculateMetricsBoundingBox(const TBaseLayer& aLayer) {
  // A symbol font is measured over all its glyphs, because the code point ranges below cover only
  // Latin text.
  if (fIsSymbol) return CalculateMetricsBoundingBoxAll(aLayer);
  TDoubleRect box{};
  bool any = false;
  // The controls U+0014..U+001F are left out: they draw nothing that a line's box should hold.
  for (const auto& [first, last] : {std::pair{0x20, 0x7F}, std::pair{0xA0, 0xFF}})
    for (int32_t cp = first; cp <= last; ++cp) {
      TGlyphContainer* g = nullptr;
      TDoubleRect ink{};
      // Code points without a glyph, and glyphs without outlines such as a space, add nothing to
      // the box.
      if (GlyphByCodepoint(cp, g) && InkBox(*g, aLayer, ink)) Union(box, any, ink);
    }
  return any ? box : TDoubleRect{};
}

namespace {

// Bottom is the upper edge of a box here, as y grows upwards. Letters that are missing or empty
// are skipped: tops of 700, 710 and 705 give 2115 / 3 = 705. If none can be measured, the result
// is 0.7 of the em, for capitals and small letters alike.
int32_t AverageTop(TFontContainer& aFont, const TBaseLayer& aLayer, std::u16string_view aLetters) {
  int64_t sum = 0, count = 0;
  for (char16_t c : aLetters) {
    TGlyphContainer* g = nullptr;
    TDoubleRect ink{};
    if (aFont.GlyphByCodepoint(c, g) && InkBox(*g, aLayer, ink)) sum += RoundToInt(ink.Bottom), ++count;
  }
  return count > 0 ? RoundToInt(static_cast<double>(sum) / static_cast<double>(count))
                   : RoundToInt(aFont.GlobalMetrics().UnitsPerEm * 0.7);
}

}  // namespace

int32_t TFontContainer::CalcCapHeightAverage(const TBaseLayer& aLayer) {
  return AverageTop(*this, aLayer, u"ABCDEFGHIJKLMNOPQRSTUVWXYZ");
}

int32_t TFontContainer::CalcxHeightAverage(const TBaseLayer& aLayer) {
  // Only small letters without ascender, dot or stem above the x-height are listed, as those would
  // raise the average.
  return AverageTop(*this, aLayer, u"acegmnopqrsuvwxyz");
}

// Reads each master's xHeight and ItalicAngle, so both must be set before this runs; the results
// are written straight into the master's metrics.
void TFontContainer::AutoCalcAdditionalMetrics() {
  const double upm = fGlobalMetrics.UnitsPerEm;
  for (int32_t i = 0; i < fFontMasters.Count(); ++i) {
    TFontMaster& master = fFontMasters[i];
    // Every primary master, also one listed after an intermediate master.
    if (!master.IsPrimary()) continue;
    double xScale = 0.7, yScale = 0.65;
    int32_t subOffset = RoundToInt(upm * 0.15), supOffset = RoundToInt(upm * 0.45);
    if (fIsSymbol) {
      xScale = yScale = 0.6006;
      subOffset = supOffset = RoundToInt(upm * 0.3857);
    } else {
      // Each row holds a digit with its superscript and subscript forms, for 0, 1 and 2.
      const int32_t triples[3][3] = {{0x30, 0x2070, 0x2080}, {0x31, 0xB9, 0x2081}, {0x32, 0xB2, 0x2082}};
      for (const auto& t : triples) {
        const int32_t n = GlyphIndexByCodepoint(t[0]), p = GlyphIndexByCodepoint(t[1]), b = GlyphIndexByCodepoint(t[2]);
        // Index 0 counts as missing too. The first row with all three glyphs is the only one
        // measured, even if its values fail the thresholds below and the defaults stay.
        if (n <= 0 || p <= 0 || b <= 0) continue;
        TDoubleRect N{}, P{}, B{};
        InkBox(Glyph(n), master, N);
        InkBox(Glyph(p), master, P);
        InkBox(Glyph(b), master, B);
        const double d = B.Top - N.Top, e = P.Top - N.Top;
        if (d < upm * -0.05) subOffset = RoundToInt(d);
        // With 1000 units per em, a superscript standing 350 above the digit's lower edge passes
        // the limit of 150 and replaces the default of 450.
        if (e > upm * 0.15) supOffset = RoundToInt(e);
        const double wN = N.Right - N.Left, wP = P.Right - P.Left, hN = N.Bottom - N.Top, hP = P.Bottom - P.Top;
        // The minimum sizes also keep the division away from zero, as an empty glyph has a zero
        // box. Widths of 330 and 550 give a scale of 0.6.
        if (wN > upm * 0.1 && wP > upm * 0.1) xScale = wP / wN;
        if (hN > upm * 0.1 && hP > upm * 0.1) yScale = hP / hN;
        break;
      }
    }
    TVariationMetrics& m = master.Metrics();
    const double slant = std::tan(master.MetricsEx().ItalicAngle * M_PI / 180);
    m.SubscriptXSize = m.SuperscriptXSize = RoundToInt(upm * xScale);
    m.SubscriptYSize = m.SuperscriptYSize = RoundToInt(upm * yScale);
    m.SubscriptXOffset = -RoundToInt(subOffset * slant * xScale);
    m.SubscriptYOffset = subOffset;
    // Shifts the superscript along the slant: an angle of -12 degrees, an offset of 450 and a
    // scale of 0.7 give 67 units to the right. An upright master gets 0.
    m.SuperscriptXOffset = -RoundToInt(supOffset * slant * xScale);
    m.SuperscriptYOffset = supOffset;
    m.StrikeoutSize = RoundToInt(upm * 0.05);
    m.StrikeoutPosition = RoundToInt(m.xHeight / 2.0);
    m.UnderlineThickness = RoundToInt(upm * 0.025);
    m.UnderlinePosition = -RoundToInt(upm * 0.05);
    TGlyphContainer* g = nullptr;
    TDoubleRect ink{};
    // An underscore reaching the baseline or above is ignored. One from -125 to -75 gives a
    // thickness of 50 and a position of -75, its upper edge.
    if (GlyphByCodepoint(0x5F, g) && InkBox(*g, master, ink) && ink.Bottom < 0) {
      m.UnderlineThickness = RoundToInt(ink.Bottom - ink.Top);
      m.UnderlinePosition = RoundToInt(ink.Bottom);
    }
    // The em dash, when drawn, overrides the values based on the x-height; its upper edge becomes
    // the position.
    if (GlyphByCodepoint(0x2014, g) && InkBox(*g, master, ink)) {
      m.StrikeoutSize = RoundToInt(ink.Bottom - ink.Top);
      m.StrikeoutPosition = RoundToInt(ink.Bottom);
    }
  }
}

// Measures the H and x that carry the same suffixes as the layer's glyph. Without a glyph, a base
// layer or a suffix, the result stays as Init left it.
TGlyphMetrics TFontContainer::GetMetricsByGlyphName(TBaseGlyphLayer& aLayer) {
  TGlyphMetrics result;
  result.Init();
  TGlyphContainer* glyph = aLayer.Glyph();
  if (!glyph || !aLayer.BaseLayer()) return result;
  const TComplexGlyphName name(glyph->Name);
  if (name.SuffixList().empty()) return result;
  const std::u16string suffixes = name.Suffixes();
  result.Suffix = suffixes;
  const TBaseLayer& at = *aLayer.BaseLayer();
  TGlyphContainer* reference = nullptr;
  TDoubleRect ink{};
  // The small h is tried only if no such H exists and the name has a cap suffix.
  if (GlyphByName(TComplexGlyphName::ToGlyphName(u"H", u"", suffixes), reference) ||
      (name.HasCapSuffix() && GlyphByName(TComplexGlyphName::ToGlyphName(u"h", u"", suffixes), reference))) {
    if (InkBox(*reference, at, ink)) {
      result.SetCap(RoundToInt(ink.Bottom));
      result.SetBase(RoundToInt(ink.Top));
    }
  }
  if (name.HasCapSuffix()) return result;
  if (GlyphByName(TComplexGlyphName::ToGlyphName(u"x", u"", suffixes), reference) && InkBox(*reference, at, ink)) {
    result.SetX(RoundToInt(ink.Bottom));
    // When both letters are found, the base is set a second time, from the x.
    result.SetBase(RoundToInt(ink.Top));
  }
  return result;
}

TGlyphMetrics TFontContainer::GetMetricsByGlyphNameEx(TBaseGlyphLayer& aLayer) {
  TGlyphMetrics result = GetMetricsByGlyphName(aLayer);
  // One measured height is enough to return, so the master's defaults are used only when neither
  // came from a suffixed glyph.
  if (result.fMetricsOrigin.Contains(moSuffixCap) || result.fMetricsOrigin.Contains(moSuffixX) || !aLayer.BaseLayer())
    return result;
  std::unique_ptr<TMetricsInstance> metrics = fFontMasters.MetricsNeeded(*aLayer.BaseLayer());
  result.SetDefaultX(metrics->Metrics().xHeight);
  result.SetDefaultCap(metrics->Metrics().CapHeight);
  return result;
}

}  // namespace vm::fe
