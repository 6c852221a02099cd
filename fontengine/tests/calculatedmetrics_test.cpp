// Derived metrics: the average width of monospaced fonts, metric boxes, cap height and x-height
// estimates, the masters' sub- and superscript, strikeout and underline metrics, and reference
// heights by glyph-name suffix; the line metrics of the primary masters, suggested cap and x
// heights at a layer, safe line sizes, gasp defaults and the clamped slant.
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

// A weight axis (400 to 900) over the default master, an intermediate master at 0.5 and a bold
// primary one at 1, added in that order.
struct TWeightMasters {
  TFontMaster* Middle;
  TFontMaster* Bold;
};
TWeightMasters AddWeightMasters(TFontContainer& aFont) {
  TVariationAxis& w = aFont.VariationAxes().AddAxis("wght");
  w.minValue = 400, w.defaultValue = 400, w.maxValue = 900;
  aFont.FontMasters().AddVariationAxis(0);
  TFontMaster& middle = aFont.FontMasters().AddMaster(testing::Tuple({0.5}));
  middle.SetLayerType(ltIntermediateMaster);
  return {&middle, &aFont.FontMasters().AddMaster(testing::Tuple({1}))};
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
  const TWeightMasters masters = AddWeightMasters(font);
  TFontMaster& middle = *masters.Middle;
  middle.Metrics().SubscriptXSize = 77;
  TFontMaster& bold = *masters.Bold;  // after the intermediate one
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


// The line metrics from the ink of all glyphs and of the text glyphs; a glyph outside the text
// ranges (U+E000) reaches beyond the text when the case gives it a box.
TEST(DerivedMetrics, LineMetricsFromTheGlyphExtents) {
  struct Case {
    const char* what;
    double textBottom, textTop, otherBottom, otherTop;  // other: no box when both are 0
    int32_t asc, desc, gap, winAsc, winDesc;
  };
  const Case cases[] = {
      {"shorter than an em: stretched", -200, 700, 0, 0, 778, -222, 0, 700, -200},
      {"taller than an em: as it is", -300, 900, 0, 0, 900, -300, 0, 900, -300},
      {"text of 5 % of an em: all glyphs", 0, 50, -250, 950, 950, -250, 0, 950, -250},
      {"win beyond the stretched text: the gap, at most a fifth of an em", -200, 700, -300, 1000, 778, -222, 200, 1000, -300},
      {"a small gap", -200, 800, -250, 850, 800, -200, 100, 850, -250},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TFontContainer font;
    font.GlobalMetrics().UnitsPerEm = 1000;
    const TWeightMasters masters = AddWeightMasters(font);
    TFontMaster& middle = *masters.Middle;
    middle.Metrics().TypoAscender = 1;
    TFontMaster& bold = *masters.Bold;
    Box(font, u".notdef", -1, 0, -900, 500, 2000);  // never counted
    Box(font, u"a", 0x61, 0, c.textBottom, 500, c.textTop);
    if (c.otherBottom != 0 || c.otherTop != 0) Box(font, u"private", 0xE000, 0, c.otherBottom, 500, c.otherTop);
    font.PerformMetricsHorizontal();
    for (TFontMaster* m : {font.FontMasters().DefaultMaster(), &bold}) {
      const TVariationMetrics& v = m->Metrics();
      EXPECT_EQ(v.TypoAscender, c.asc);
      EXPECT_EQ(v.TypoDescender, c.desc);
      EXPECT_EQ(v.TypoLineGap, c.gap);
      EXPECT_EQ(v.WinAscent, c.winAsc);
      EXPECT_EQ(v.WinDescent, -c.winDesc);  // as OS/2 holds it, and as a font read gives it
      EXPECT_EQ(m->MetricsEx().Ascender, c.winAsc);
      EXPECT_EQ(m->MetricsEx().Descender, c.winDesc);
      EXPECT_EQ(m->MetricsEx().LineGap, 0);
    }
    EXPECT_EQ(middle.Metrics().TypoAscender, 1);  // not primary
  }
  // No glyphs: nothing to stretch, all zero.
  TFontContainer empty;
  empty.GlobalMetrics().UnitsPerEm = 1000;
  const TFontContainer::TLineMetrics none = empty.CalculateLineMetrics();
  EXPECT_EQ(none.Ascender, 0);
  EXPECT_EQ(none.Descender, 0);
  EXPECT_EQ(none.LineGap, 0);
}

TEST(DerivedMetrics, SuggestedCapAndXHeights) {
  TFontContainer font;
  font.GlobalMetrics().UnitsPerEm = 2047;
  const TBaseLayer& def = *font.FontMasters().DefaultMaster();
  EXPECT_EQ(font.SuggestedAdditionalMetricsCapHeight(def), 1433);  // 1432.9
  EXPECT_EQ(font.SuggestedAdditionalMetricsxHeight(def), 1024);    // 1023.5, to even
  font.GlobalMetrics().UnitsPerEm = 1000;
  EXPECT_EQ(font.SuggestedAdditionalMetricsxHeight(def), 500);
  Box(font, u"x", 0x78, 0, -10, 500, 0);  // ink whose top is 0: the default
  EXPECT_EQ(font.SuggestedAdditionalMetricsxHeight(def), 500);

  // The glyph's layer at the location: between the masters it is interpolated.
  TVariationAxis& w = font.VariationAxes().AddAxis("wght");
  w.minValue = 400, w.defaultValue = 400, w.maxValue = 900;
  font.FontMasters().AddVariationAxis(0);
  TFontMaster& bold = font.FontMasters().AddMaster(testing::Tuple({1}));
  TGlyphContainer& h = Box(font, u"H", 0x48, 0, 0, 600, 700.4);
  TGlyphLayerMaster& hBold = h.Layers().AddMaster(&bold);
  hBold.Outline().Assign(h.MainOutline());
  for (TContour* c : hBold.Outline().Elements().OutlineContours())
    for (int32_t i = 0; i < c->Count(); ++i)
      if (c->Items(i)->Coordinate.Y > 0) c->Items(i)->Coordinate.Y = 760.4;
  hBold.Outline().Changed();
  EXPECT_EQ(font.SuggestedAdditionalMetricsCapHeight(def), 700);
  EXPECT_EQ(font.SuggestedAdditionalMetricsCapHeight(bold), 760);
  EXPECT_EQ(font.SuggestedAdditionalMetricsCapHeight(TLayerInterpolated(testing::Tuple({0.5}))), 730);
  font.PerformMetricsCapx();
  EXPECT_EQ(bold.Metrics().CapHeight, 760);
  EXPECT_EQ(bold.Metrics().xHeight, 500);
  EXPECT_EQ(font.FontMasters().DefaultMaster()->Metrics().CapHeight, 700);
}

TEST(DerivedMetrics, SafeLineSizes) {
  struct Case {
    int32_t winAsc, winDesc, vertAsc, vertDesc, height, width;
  };
  const Case cases[] = {
      {900, 300, 500, -500, 1200, 1200},  // as they are (the clipping descent positive below the baseline); 1.2 x 1000
      {60, 39, 60, -40, 1000, 120},       // 99 is below a tenth of an em (one em), 100 is not
      {100, 0, 101, 0, 100, 121},          // 121.2
      {0, 0, 0, 0, 1000, 1200},
  };
  TFontContainer font;
  font.GlobalMetrics().UnitsPerEm = 1000;
  for (const Case& c : cases) {
    TVariationMetricsInterpolated m{TVarTuple{}};
    m.WinAscent = c.winAsc, m.WinDescent = c.winDesc, m.VertTypoAscender = c.vertAsc, m.VertTypoDescender = c.vertDesc;
    EXPECT_EQ(font.GetSafeLineHeight(m), c.height) << c.winAsc << " " << c.winDesc;
    EXPECT_EQ(font.GetSafeLineWidth(m), c.width) << c.vertAsc << " " << c.vertDesc;
  }
}

TEST(DerivedMetrics, GaspDefaultsOnlyForAFontWithoutRanges) {
  TFontContainer font;
  const TWeightMasters masters = AddWeightMasters(font);
  TFontMaster& middle = *masters.Middle;
  TFontMaster& bold = *masters.Bold;
  font.UpdateGasp();
  ASSERT_EQ(font.GaspRanges().Count(), 3);
  for (TFontMaster* m : {font.FontMasters().DefaultMaster(), &bold}) {
    EXPECT_EQ(m->Metrics().GetGasp(0), 8);
    EXPECT_EQ(m->Metrics().GetGasp(1), 17);
    EXPECT_EQ(m->Metrics().GetGasp(2), 65535);
    EXPECT_EQ(m->Metrics().GetGasp(3), 0);
  }
  EXPECT_EQ(middle.Metrics().GetGasp(0), 0);

  TFontContainer ranged;
  ranged.GaspRanges().AddGaspRange(20, 2);
  ranged.UpdateGasp();
  ASSERT_EQ(ranged.GaspRanges().Count(), 1);
  EXPECT_EQ(ranged.GaspRanges()[0].RangeMaxPPEM, 20);
  EXPECT_EQ(ranged.FontMasters().DefaultMaster()->Metrics().GetGasp(0), 0);
}

// The italic angle of the metrics, or the user value of a used "slnt" axis, kept within 60
// degrees either way.
TEST(DerivedMetrics, SlantDataIsClamped) {
  struct Case {
    const char* what;
    double italicAngle;
    bool slntAxis;
    double slntMin, at;  // the axis's minimum, the layer's normalised value
    double angle;
  };
  const Case cases[] = {
      {"metrics within range", -12, false, 0, 0, -12},
      {"metrics beyond -60", -75, false, 0, 0, -60},
      {"metrics beyond 60", 61, false, 0, 0, 60},
      {"the axis instead of the metrics", -75, true, -20, -0.5, -10},
      {"the axis at its default", -75, true, -20, 0, 0},
      {"the axis beyond -60", 0, true, -90, -1, -60},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TFontContainer font;
    TFontMaster& def = *font.FontMasters().DefaultMaster();
    def.Metrics().CaretOffset = -33;
    def.MetricsEx().ItalicAngle = c.italicAngle;
    if (c.slntAxis) {
      TVariationAxis& s = font.VariationAxes().AddAxis("slnt");
      s.minValue = c.slntMin, s.defaultValue = 0, s.maxValue = 0;
      font.FontMasters().AddVariationAxis(0);
      font.FontMasters().AddMaster(testing::Tuple({-1}));
    }
    const TLayerInterpolated at(c.slntAxis ? testing::Tuple({c.at}) : TVarTuple{});
    const TBaseLayer& layer = c.slntAxis ? static_cast<const TBaseLayer&>(at) : def;
    const TSlantData d = font.SlantData(layer);
    EXPECT_NEAR(d.SlantAngle, c.angle, 1e-9);
    EXPECT_EQ(d.SlantOffset, -33);
    EXPECT_NEAR(font.ItalicAngle(layer), c.angle, 1e-9);
  }
}

}  // namespace
}  // namespace vm::fe
