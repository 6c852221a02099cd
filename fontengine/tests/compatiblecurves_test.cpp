// Curve-kind conversion over all master layers of a glyph: the layers stay compatible (the same
// points, on and off the curve, in every converted contour), S-curves are split at the
// inflections of any layer first, the cubic conversion ignores its tolerance, and the masters of
// Debian's Inter go to cubic and back with their layers compatible and their shapes kept.
#include <gtest/gtest.h>

#include <cmath>

#include "fontengine/container/compatiblecurves.h"
#include "fontengine/tests/containerfixtures.h"
#include "fontengine/tests/importedfont.h"

namespace vm::fe {
namespace {

// "1001 | 101": the on-curve flags of every contour of a layer.
std::string Pattern(TBaseGlyphLayer& aLayer) {
  std::string out;
  for (TContour* c : aLayer.Outline().Elements().OutlineContours()) {
    // The separator keeps contour borders in the comparison: "10 | 01" and "1001" have the same
    // flags but differ.
    if (!out.empty()) out += " | ";
    for (int32_t i = 0; i < c->Count(); ++i) out += c->Items(i)->OnCurve ? '1' : '0';
  }
  return out;
}

// Adds one closed contour: an S-shaped cubic from (0, 0) to (300, 0), then straight sides below
// it. The control points' x values are evenly spaced, so the inflection lies where the second
// derivative of y is zero, at t = (600 + aLift) / 1200. A lift of 0 gives t = 0.5, a lift of 150
// gives t = 0.625. The lift moves off-curve points only, so contours with different lifts still
// have matching points.
void AddSCurve(TOutlineElements& aElements, double aLift) {
  TContour& c = aElements.AddPath(bcCubicCFF).Contour();
  c.AddNewPointDouble(0, 0, true);
  c.AddNewPointDouble(100, 200 + aLift, false);
  c.AddNewPointDouble(200, -200 + aLift, false);
  c.AddNewPointDouble(300, 0, true);
  c.AddNewPointDouble(300, -300, true);
  c.AddNewPointDouble(0, -300, true);
}

TEST(CompatibleCurves, QuadraticConversionSplitsAtEveryLayersInflections) {
  TFontContainer font;
  TFontMaster& bold = font.FontMasters().AddMaster(testing::Tuple({1}));
  TGlyphContainer& g = font.AddGlyph(u"s");
  AddSCurve(g.MainOutline().Elements(), 0);
  TGlyphLayerMaster& boldLayer = g.Layers().ForceMaster(&bold, false);
  // Cleared so that the layer holds just the curve added next, whatever it was created with.
  boldLayer.Outline().Elements().Clear();
  AddSCurve(boldLayer.Outline().Elements(), 150);  // its inflection sits elsewhere
  // Matching layers are the starting condition; without it the equal patterns checked below could
  // not be expected.
  ASSERT_TRUE(g.Layers()[0].CompatibleOutlines() && boldLayer.CompatibleOutlines());
  EXPECT_TRUE(ForceCompatibleCurves(g.Layers(), bcQuadraticTTF, 1));
  for (int32_t l = 0; l < g.Layers().Count(); ++l)
    for (TContour* c : g.Layers()[l].Outline().Elements().OutlineContours()) EXPECT_EQ(c->BezierCurve(), bcQuadraticTTF);
  EXPECT_EQ(Pattern(g.Layers()[0]), Pattern(boldLayer));
  // Each contour started with 6 points, so a larger count shows that the curve was divided.
  EXPECT_GT(g.MainOutline().Elements().NumberOfPoints(), 6);
  EXPECT_TRUE(boldLayer.CompatibleOutlines());
  // Nothing left to convert.
  EXPECT_FALSE(ForceCompatibleCurves(g.Layers(), bcQuadraticTTF, 1));
}

// A quadratic curve can be written as a cubic exactly, so there is no error for a tolerance to
// limit. The curve (0, 0), (0, 300), (300, 300) becomes a cubic with control points (0, 200) and
// (100, 300), each two thirds of the way from an end to the old control point.
TEST(CompatibleCurves, CubicConversionIgnoresItsTolerance) {
  TFontContainer font;
  TGlyphContainer& a = font.AddGlyph(u"a");
  TGlyphContainer& b = font.AddGlyph(u"b");
  for (TGlyphContainer* g : {&a, &b}) {
    TContour& c = g->MainOutline().Elements().AddPath(bcQuadraticTTF).Contour();
    c.AddNewPointDouble(0, 0, true);
    c.AddNewPointDouble(0, 300, false);
    c.AddNewPointDouble(300, 300, true);
    // The contour ends off the curve, so its second curve closes at the first point, (0, 0).
    c.AddNewPointDouble(300, 0, false);
  }
  KeepCompatibleCurves(a.Layers(), {0}, bcCubicCFF);
  // The call above names no tolerance. This one passes 100, a third of the contour's width, which
  // would show in the points if it were used.
  ConvertElementCurvesCompatibly(b.Layers(), {&b.Layers()[0]}, 0, bcCubicCFF, 100);
  const TContour& ca = *a.MainOutline().Elements().OutlineContours()[0];
  const TContour& cb = *b.MainOutline().Elements().OutlineContours()[0];
  EXPECT_EQ(ca.BezierCurve(), bcCubicCFF);
  ASSERT_EQ(ca.Count(), cb.Count());
  for (int32_t i = 0; i < ca.Count(); ++i) EXPECT_TRUE(ca.Items(i)->IsEqual(*cb.Items(i))) << i;
}

TEST(CompatibleCurves, InterGoesToCubicAndBackWithItsLayersCompatible) {
  auto imported = testing::ImportFontFile(testing::kInterRoman);
  if (!imported) GTEST_SKIP() << "Inter is not installed";
  TFontContainer& font = *imported->Font;
  int32_t glyphs = 0;
  for (int32_t g = 0; g < font.GlyphCount(); g += 9) {
    TGlyphLayers& layers = font.Glyph(g).Layers();
    // With one layer there is nothing to keep compatible, and without contours there is nothing to
    // convert, so the assertions on the return value would fail.
    if (layers.Count() < 2 || !layers.MainOutline()->HasContours()) continue;
    bool compatible = true;
    for (int32_t l = 0; l < layers.Count(); ++l) compatible &= layers[l].CompatibleOutlines();
    if (!compatible) continue;
    std::vector<TDoubleRect> boxes;
    // The conversions change the outlines in place, so the boxes are taken first.
    for (int32_t l = 0; l < layers.Count(); ++l) boxes.push_back(layers[l].Outline().Elements().CalcBoundings(0).BoundingBoxInk);
    // Both calls must report a change: the first finds quadratic outlines, the second the cubic
    // ones the first left.
    ASSERT_TRUE(ForceCompatibleCurves(layers, bcCubicCFF, 0.5)) << g;
    ASSERT_TRUE(ForceCompatibleCurves(layers, bcQuadraticTTF, 0.5)) << g;
    for (int32_t l = 0; l < layers.Count(); ++l) {
      EXPECT_EQ(Pattern(layers[l]), Pattern(layers[0])) << "glyph " << g << " layer " << l;
      EXPECT_TRUE(layers[l].CompatibleOutlines()) << "glyph " << g << " layer " << l;
      const TDoubleRect box = layers[l].Outline().Elements().CalcBoundings(0).BoundingBoxInk;
      // Each conversion gets a tolerance of 0.5; the box after both may differ from the original
      // by up to 1.5 units per side.
      EXPECT_NEAR(box.Left, boxes[l].Left, 1.5) << g;
      EXPECT_NEAR(box.Right, boxes[l].Right, 1.5) << g;
      EXPECT_NEAR(box.Top, boxes[l].Top, 1.5) << g;
      EXPECT_NEAR(box.Bottom, boxes[l].Bottom, 1.5) << g;
    }
    ++glyphs;
  }
  // Guards against a pass in which nearly all glyphs were skipped. As every ninth glyph is
  // visited, more than 100 hits need a font of over 900 glyphs.
  EXPECT_GT(glyphs, 100);
}

TEST(CompatibleCurves, TheGlyphsSelectedElementsAloneChangeInEveryLayer) {
  auto imported = testing::ImportFontFile(testing::kInterRoman);
  if (!imported) GTEST_SKIP() << "Inter is not installed";
  TFontContainer& font = *imported->Font;
  TGlyphContainer* o = nullptr;
  ASSERT_TRUE(font.GlyphByName(u"o", o));
  TGlyphLayers& layers = o->Layers();
  ASSERT_GT(layers.Count(), 1);
  ASSERT_EQ(o->MainOutline().Elements().Count(), 2);
  std::vector<std::string> untouched;
  std::vector<TDoubleRect> boxes;
  for (int32_t l = 0; l < layers.Count(); ++l) {
    // Keeps the part before the first separator, which is the first contour: "101 | 1001" gives
    // "101".
    untouched.push_back(Pattern(layers[l]).substr(0, Pattern(layers[l]).find(" | ")));
    boxes.push_back(layers[l].Outline().Elements().CalcBoundings(0).BoundingBoxInk);
  }
  TElementSelection selection;
  // Indexes count from 0, so this selects the second of the two elements and leaves the first as
  // the control.
  selection.AddSelection(1);
  // The call names no layer; the loop below checks that the selection was applied in each of them.
  o->SetAllBezierCurvesSel(selection, bcCubicCFF);
  for (int32_t l = 0; l < layers.Count(); ++l) {
    SCOPED_TRACE(l);
    const std::vector<TContour*> contours = layers[l].Outline().Elements().OutlineContours();
    ASSERT_EQ(contours.size(), 2u);
    EXPECT_EQ(contours[0]->BezierCurve(), bcQuadraticTTF);
    EXPECT_EQ(contours[1]->BezierCurve(), bcCubicCFF);
    EXPECT_EQ(Pattern(layers[l]).substr(0, Pattern(layers[l]).find(" | ")), untouched[l]);
    // The first contour was compared with its own earlier state; this compares the converted one
    // across layers, where a different split in one master would show.
    EXPECT_EQ(Pattern(layers[l]), Pattern(layers[0]));
    EXPECT_TRUE(layers[l].CompatibleOutlines());
    const TDoubleRect box = layers[l].Outline().Elements().CalcBoundings(0).BoundingBoxInk;
    EXPECT_NEAR(box.Left, boxes[l].Left, 1.5);
    EXPECT_NEAR(box.Right, boxes[l].Right, 1.5);
    EXPECT_NEAR(box.Top, boxes[l].Top, 1.5);
    EXPECT_NEAR(box.Bottom, boxes[l].Bottom, 1.5);
  }
}

}  // namespace
}  // namespace vm::fe
