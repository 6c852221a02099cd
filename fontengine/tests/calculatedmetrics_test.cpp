// Derived metrics: the average width of monospaced fonts, metric boxes, cap height and x-height
// estimates, the masters' sub- and superscript, strikeout and underline metrics, and reference
// heights by glyph-name suffix.
#include <gtest/gtest.h>

#include <cmath>

#include "fontengine/container/fontcontainer.h"
#include "fontengine/tests/containerfixtures.h"
#include "fontengine/variations/fontvariationmetrics.h"

namespace vm::fe {
namespace {

// A glyph mapped to aCodepoint with a box from (aLeft, aBottom) to (aRight, aTop) and advance aWidth.
TGlyphContainer& Box(TFontContainer& aFont, const char16_t* aName, int32_t aCodepoint, double aLeft, double aBottom,
                     double aRight, double aTop, double aWidth = 500) {
  TGlyphContainer& g = aFont.AddGlyph(aName);
  TOutlineBase& o = g.MainOutline();
  TContour& c = o.Elements().AddPath(bcQuadraticTTF).Contour();
  for (const auto& [x, y] : std::vector<std::pair<double, double>>{{aLeft, aBottom}, {aLeft, aTop}, {aRight, aTop}, {aRight, aBottom}})
    c.AddNewPointDouble(x, y, true);
  o.Changed();
  g.Metrics().InitAW(aWidth);
  if (aCodepoint >= 0) aFont.AddCharacter(aCodepoint, g.Index());
  return g;
}

TEST(CalculatedMetrics, AverageWidthBoxesAndHeights) {
  for (bool mono : {false, true}) {
    TFontContainer font;
    font.Init(false, 0);
    font.GetDefaultVarInstance()->Panose.Proportion = mono ? 9 : 3;
    Box(font, u"a", 0x61, 0, 0, 500, 1000, 600);
    Box(font, u"w", 0x77, 0, 0, 500, 1000, 2950);
    // .notdef 1384 (from Init) and space 550 count too: (1384 + 550 + 600 + 2950) / 4 = 1371.
    const TCalculatedProperties p = font.CalcCalculatedProperties(*font.FontMasters().DefaultMaster());
    EXPECT_EQ(p.AvgCharWidth, mono ? 600 : 1371);
    EXPECT_EQ(font.CalculateAvgCharWidth(), p.AvgCharWidth);
  }

  TFontContainer font;
  font.GlobalMetrics().UnitsPerEm = 2048;
  const TBaseLayer& layer = *font.FontMasters().DefaultMaster();
  EXPECT_EQ(font.CalcxHeightAverage(layer), 1434);  // none of the 17 letters
  EXPECT_EQ(font.CalcCapHeightAverage(layer), 1434);
  Box(font, u".notdef", -1, -50, -50, 900, 900);
  Box(font, u"H", 0x48, 10, 0, 600, 1400);
  Box(font, u"O", 0x4F, 10, -15, 600, 1415);
  Box(font, u"x", 0x78, 0, 0, 500, 1001);
  Box(font, u"b", 0x62, 0, 0, 500, 1500);  // an ascender: not an x-height letter
  Box(font, u"private", 0xE000, -300, 0, 0, 10);
  Box(font, u"empty", 0x41, 0, 0, 0, 0).MainOutline().Clear();  // mapped, no outline: not counted
  EXPECT_EQ(font.CalcCapHeightAverage(layer), 1408);  // (1400 + 1415) / 2 = 1407.5, to even
  EXPECT_EQ(font.CalcxHeightAverage(layer), 1001);
  const TDoubleRect all = font.CalculateMetricsBoundingBoxAll(layer);
  EXPECT_DOUBLE_EQ(all.Left, -300);  // every glyph but .notdef
  EXPECT_DOUBLE_EQ(all.Top, -15);
  EXPECT_DOUBLE_EQ(all.Bottom, 1500);
  const TDoubleRect latin = font.CalculateMetricsBoundingBox(layer);
  EXPECT_DOUBLE_EQ(latin.Left, 0);  // the private use glyph lies outside the Latin ranges
  EXPECT_DOUBLE_EQ(latin.Right, 600);
  TFontContainer none;
  const TDoubleRect empty = none.CalculateMetricsBoundingBox(*none.FontMasters().DefaultMaster());
  EXPECT_DOUBLE_EQ(empty.Right - empty.Left, 0);
}

TEST(CalculatedMetrics, AdditionalMetricsOfEveryPrimaryMaster) {
  TFontContainer font;
  font.GlobalMetrics().UnitsPerEm = 1000;
  TVariationAxis& w = font.VariationAxes().AddAxis("wght");
  w.minValue = 400, w.defaultValue = 400, w.maxValue = 900;
  font.FontMasters().AddVariationAxis(0);
  TFontMaster& middle = font.FontMasters().AddMaster(testing::Tuple({0.5}));
  middle.SetLayerType(ltIntermediateMaster);
  middle.Metrics().SubscriptXSize = 77;
  TFontMaster& bold = font.FontMasters().AddMaster(testing::Tuple({1}));  // after the intermediate one
  bold.MetricsEx().ItalicAngle = -12;
  font.FontMasters().DefaultMaster()->Metrics().xHeight = 501;
  font.AddGlyph(u".notdef");  // a figure at glyph 0 would not count
  Box(font, u"zero", 0x30, 0, 0, 500, 700);
  Box(font, u"zerosuperior", 0x2070, 0, 400, 300, 820);
  Box(font, u"zeroinferior", 0x2080, 0, -150, 300, 270);
  Box(font, u"underscore", 0x5F, 0, -120, 500, -70);
  Box(font, u"emdash", 0x2014, 0, 250, 1000, 310);
  font.AutoCalcAdditionalMetrics();
  for (TFontMaster* m : {font.FontMasters().DefaultMaster(), &bold}) {
    const TVariationMetrics& v = m->Metrics();
    EXPECT_EQ(v.SubscriptYOffset, -150);  // the inferior's bottom
    EXPECT_EQ(v.SuperscriptYOffset, 400);
    EXPECT_EQ(v.SubscriptXSize, 600);     // 300 / 500 of the em
    EXPECT_EQ(v.SuperscriptYSize, 600);   // 420 / 700
    EXPECT_EQ(v.UnderlineThickness, 50);
    EXPECT_EQ(v.UnderlinePosition, -70);
    EXPECT_EQ(v.StrikeoutSize, 60);
    EXPECT_EQ(v.StrikeoutPosition, 310);
  }
  EXPECT_EQ(font.FontMasters().DefaultMaster()->Metrics().SubscriptXOffset, 0);
  // An italic master: the x offsets follow the tangent of the angle and the width ratio
  // (-(-150 x tan -12deg x 0.6) = -19.1 and -(400 x tan -12deg x 0.6) = 51.0).
  EXPECT_EQ(bold.Metrics().SubscriptXOffset, -19);
  EXPECT_EQ(bold.Metrics().SuperscriptXOffset, 51);
  EXPECT_EQ(middle.Metrics().SubscriptXSize, 77);  // an intermediate master is left alone

  // No figures, an underscore above the baseline, no dash: the defaults.
  TFontContainer plain;
  plain.GlobalMetrics().UnitsPerEm = 2000;
  plain.FontMasters().DefaultMaster()->Metrics().xHeight = 1001;
  Box(plain, u"underscore", 0x5F, 0, 10, 500, 60);
  plain.AutoCalcAdditionalMetrics();
  const TVariationMetrics& v = plain.FontMasters().DefaultMaster()->Metrics();
  EXPECT_EQ(v.SubscriptXSize, 1400);
  EXPECT_EQ(v.SubscriptYSize, 1300);
  EXPECT_EQ(v.SubscriptYOffset, 300);
  EXPECT_EQ(v.SuperscriptYOffset, 900);
  EXPECT_EQ(v.UnderlineThickness, 50);
  EXPECT_EQ(v.UnderlinePosition, -100);
  EXPECT_EQ(v.StrikeoutSize, 100);
  EXPECT_EQ(v.StrikeoutPosition, 500);  // 1001 / 2 = 500.5, to even
  TFontContainer symbol;
  symbol.GlobalMetrics().UnitsPerEm = 1000;
  symbol.SetIsSymbol(true);
  symbol.AutoCalcAdditionalMetrics();
  EXPECT_EQ(symbol.FontMasters().DefaultMaster()->Metrics().SubscriptXSize, 601);
  EXPECT_EQ(symbol.FontMasters().DefaultMaster()->Metrics().SuperscriptYOffset, 386);
}

TEST(CalculatedMetrics, ReferenceHeightsBySuffix) {
  TFontContainer font;
  TFontMaster& master = *font.FontMasters().DefaultMaster();
  master.Metrics().xHeight = 480;
  master.Metrics().CapHeight = 700;
  Box(font, u"x.alt", -1, 0, -10, 500, 510);
  Box(font, u"h.sc", -1, 0, 5, 500, 560);
  TGlyphContainer& alt = Box(font, u"a.alt", -1, 0, 0, 1, 1);
  TGlyphContainer& sc = Box(font, u"a.sc", -1, 0, 0, 1, 1);
  TGlyphContainer& plain = Box(font, u"a", -1, 0, 0, 1, 1);
  TGlyphContainer& other = Box(font, u"a.ss01", -1, 0, 0, 1, 1);

  TGlyphMetrics m = font.GetMetricsByGlyphNameEx(alt.MainLayer());
  EXPECT_EQ(m.Suffix, u"alt");
  EXPECT_EQ(m.xHeight(), 510);
  EXPECT_EQ(m.Base(), -10);
  EXPECT_EQ(m.CapHeight(), 0);  // no H.alt, and no default since x was found
  m = font.GetMetricsByGlyphNameEx(sc.MainLayer());
  EXPECT_EQ(m.CapHeight(), 560);  // h.sc stands in for the missing H.sc
  EXPECT_EQ(m.Base(), 5);
  EXPECT_EQ(m.xHeight(), 0);
  m = font.GetMetricsByGlyphName(plain.MainLayer());
  EXPECT_EQ(m.Suffix, u"");
  EXPECT_TRUE(m.fMetricsOrigin.Empty());
  m = font.GetMetricsByGlyphNameEx(other.MainLayer());  // nothing suffixed: the master's values
  EXPECT_EQ(m.xHeight(), 480);
  EXPECT_EQ(m.CapHeight(), 700);
  EXPECT_TRUE(m.fMetricsOrigin.Contains(moDefaultX));
}

}  // namespace
}  // namespace vm::fe
