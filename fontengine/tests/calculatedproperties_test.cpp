// Font-wide values from the glyphs of Debian's fonts (loaded with their 'hmtx' metrics) against
// fontTools' recalculation of 'maxp' and 'hhea', the union of the glyph boxes and the longest
// instructions; and the first and last characters and the average width on a small font.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <sstream>

#include "fontengine/container/fontcontainer.h"
#include "fontengine/tests/containerfixtures.h"
#include "fontengine/tests/testloader.h"

namespace vm::fe {
namespace {

std::map<std::string, int> Oracle(const std::string& aPath) {
  std::istringstream in(testing::RunOracle("calcprops " + vm::testing::ShellQuote(aPath)));
  std::map<std::string, int> values;
  std::string key;
  for (int v; in >> key >> v;) values[key] = v;
  return values;
}

TEST(CalculatedProperties, MaximaMinimaAndTheFontBoxEqualFontToolsRecalculation) {
  for (const char* path : {"/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf",
                           "/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf",
                           "/usr/share/fonts/truetype/liberation/LiberationSans-Regular.ttf"}) {
    SCOPED_TRACE(path);
    testing::TLoadedFont f = testing::LoadTestFont(path);
    // Measured on the points: DejaVuSansMono's uni0EB1 (and many more of its glyphs) store a box a
    // unit off their points (xMin -1144 for points from -1143), which fontTools recalculates.
    const std::vector<uint8_t> file = testing::ReadFileBytes(path);
    const testing::SfntFace face = testing::ReadSfntFace(file);
    f.Font->InitHmtxMetrics(face.Table(file, "hmtx"), static_cast<int32_t>(testing::BE16(face.Table(file, "hhea"), 34)));
    const TCalculatedProperties p = f.Font->CalcCalculatedProperties(*f.Font->FontMasters().DefaultMaster());
    std::map<std::string, int> o = Oracle(path);
    ASSERT_GT(o.size(), 10u);
    EXPECT_EQ(p.MaxPoints, o["maxPoints"]);
    EXPECT_EQ(p.MaxContours, o["maxContours"]);
    EXPECT_EQ(p.MaxCompositePoints, o["maxCompositePoints"]);
    EXPECT_EQ(p.MaxCompositeContours, o["maxCompositeContours"]);
    EXPECT_EQ(p.MaxComponentElements, o["maxComponentElements"]);
    EXPECT_EQ(p.MaxComponentDepth, o["maxComponentDepth"]);
    EXPECT_EQ(p.MaxSizeOfInstructions, o["maxSizeOfInstructions"]);
    EXPECT_EQ(p.AdvanceWidthMax, o["advanceWidthMax"]);
    EXPECT_EQ(p.MinLeftSideBearing, o["minLeftSideBearing"]);
    EXPECT_EQ(p.MinRightSideBearing, o["minRightSideBearing"]);
    EXPECT_EQ(p.MaxXExtent, o["xMaxExtent"]);
    const TDoubleRect& box = p.BoundingBoxInfo.BoundingBox;
    EXPECT_EQ(box.Left, o["xMin"]);
    EXPECT_EQ(box.Top, o["yMin"]);
    EXPECT_EQ(box.Right, o["xMax"]);
    EXPECT_EQ(box.Bottom, o["yMax"]);
    // The glyphs named for each side give that side.
    const TDoubleRect left = f.Font->Glyph(p.BoundingBoxInfo.xMinIndex).MainOutline().Elements().CalcBoundings(0).BoundingBoxPoint;
    EXPECT_EQ(left.Left, box.Left);
    EXPECT_EQ(f.Font->Glyph(p.MaxPointsIndex).MainOutline().NumberOfPoints(), p.MaxPoints);
  }
}

TEST(CalculatedProperties, CharactersAverageWidthAndAFontWithoutOutlines) {
  TFontContainer font;
  font.Init(false, 0);  // .notdef with a box, space at U+0020 and U+00A0 (advance 550)
  TGlyphContainer& a = font.AddGlyph(u"a");
  a.Metrics().InitAW(3000);
  font.AddCharacter(0x61, a.Index());
  const TCalculatedProperties p = font.CalcCalculatedProperties(*font.FontMasters().DefaultMaster());
  EXPECT_EQ(p.FirstCharacter, 0x20);
  EXPECT_EQ(p.LastCharacter, 0xA0);
  EXPECT_EQ(p.BreakChar, 0x20);
  const int32_t notdef = font.Glyph(0).Metrics().IntValueAW();
  const int32_t widths[] = {notdef, 550, 3000};
  int32_t sum = 0, count = 0;
  for (int32_t w : widths)
    if (w > 0) sum += w, ++count;
  EXPECT_EQ(p.AvgCharWidth, sum / count);
  EXPECT_EQ(p.AdvanceWidthMax, 3000);
  EXPECT_EQ(p.AdvanceWidthMaxIndex, a.Index());

  TFontContainer empty;
  empty.AddGlyph(u"a");
  const TBoundingBoxInfo info = empty.CalculateFontBoundingBox(*empty.FontMasters().DefaultMaster());
  EXPECT_EQ(info.xMinIndex, -1);
  EXPECT_EQ(info.BoundingBox.Right, 0);
  EXPECT_EQ(empty.CalcCalculatedProperties(*empty.FontMasters().DefaultMaster()).BreakChar, 0);
}

// Composite counts against the outlines' own component walks, on composites a damaged font can
// hold: a cycle, nesting past the depth limit, a diamond past the visit limit, a member without
// its glyph and members whose stored index names another glyph; at the default master and at a
// layer between masters.
TEST(CalculatedProperties, CompositeCountsEqualTheComponentWalks) {
  TFontContainer font;
  font.Init(false, 0);
  const auto square = [&](const char16_t* aName, double aSize) -> TGlyphContainer& {
    TGlyphContainer& g = font.AddGlyph(aName);
    testing::AddSquare(g.MainOutline(), 0, aSize);
    g.Metrics().InitAW(aSize + 20);
    return g;
  };
  const auto use = [](TGlyphContainer& aComposite, TGlyphContainer* aMember) -> TCompositeMember& {
    TCompositeMember& m = aComposite.MainOutline().Elements().AddComponent().Component();
    m.SetGlyph(aMember);
    aComposite.MainOutline().Changed();
    return m;
  };
  // A chain of 40 glyphs down to a square.
  TGlyphContainer* below = &square(u"base", 300);
  for (int i = 0; i < 40; ++i) {
    TGlyphContainer& g = font.AddGlyph(u"chain" + std::u16string(1, static_cast<char16_t>(u'A' + i)));
    use(g, below);
    below = &g;
  }
  // Two glyphs using each other, and one of them using a square as well.
  TGlyphContainer& a = font.AddGlyph(u"cycleA");
  TGlyphContainer& b = font.AddGlyph(u"cycleB");
  use(a, &b);
  use(b, &a);
  use(b, &square(u"inCycle", 200));
  // Each level uses the one before twice: 2^13 visits.
  below = &square(u"diamond", 100);
  for (int i = 0; i < 13; ++i) {
    TGlyphContainer& g = font.AddGlyph(u"level" + std::u16string(1, static_cast<char16_t>(u'A' + i)));
    use(g, below);
    use(g, below);
    below = &g;
  }
  // A member whose glyph is gone.
  use(font.AddGlyph(u"lost"), nullptr);

  // The walks' maxima per glyph at the layer's outlines.
  const auto expect = [&](const TBaseLayer& aLayer) {
    const TCalculatedProperties p = font.CalcCalculatedProperties(aLayer);
    int32_t points = 0, contours = 0, depth = 0, elements = 0;
    TBoundingBoxInfo box;
    box.Init();
    for (int32_t g = 0; g < font.GlyphCount(); ++g) {
      std::unique_ptr<TLayerInstance> at = font.Glyph(g).Layers().InstanceNeededEx(aLayer);
      TOutlineBase& o = at->Layer().Outline();
      points = std::max(points, o.NumberOfCompositePoints());
      contours = std::max(contours, o.NumberOfCompositeContours());
      depth = std::max(depth, o.NumberOfComponentDepth());
      elements = std::max(elements, o.NumberOfComponentsElements());
      if (!o.HasOutlines()) continue;
      const TDoubleRect r = o.BoundingBox();
      if (box.xMinIndex < 0 || r.Right > box.BoundingBox.Right) box.BoundingBox.Right = r.Right, box.xMaxIndex = g;
      if (box.xMinIndex < 0) box.xMinIndex = g;
    }
    EXPECT_EQ(p.MaxCompositePoints, points);
    EXPECT_EQ(p.MaxCompositeContours, contours);
    EXPECT_EQ(p.MaxComponentDepth, depth);
    EXPECT_EQ(p.MaxComponentElements, elements);
    EXPECT_EQ(p.BoundingBoxInfo.BoundingBox.Right, box.BoundingBox.Right);
    EXPECT_EQ(p.BoundingBoxInfo.xMaxIndex, box.xMaxIndex);
    EXPECT_EQ(font.CalculateFontBoundingBox(aLayer).xMaxIndex, box.xMaxIndex);
    return p;
  };
  const TCalculatedProperties p = expect(*font.FontMasters().DefaultMaster());
  EXPECT_GE(p.MaxComponentDepth, 32);             // the chain, cut at the limit
  EXPECT_LT(p.MaxCompositePoints, 4 * (1 << 13));  // the diamond, cut at the visit limit

  // A master no glyph has a layer for: every outline is interpolated there.
  TVariationAxis& axis = font.VariationAxes().AddAxis("wght");
  axis.minValue = 400, axis.defaultValue = 400, axis.maxValue = 900;
  font.FontMasters().AddVariationAxis(0);
  expect(font.FontMasters().AddMaster(testing::Tuple({1})));

  // Members whose stored index names another glyph, or none, count their own glyphs.
  TFontContainer small;
  TGlyphContainer& wide = small.AddGlyph(u"wide");
  testing::AddSquare(wide.MainOutline(), 0, 900);
  TGlyphContainer& two = small.AddGlyph(u"two");
  testing::AddSquare(two.MainOutline(), 0, 50);
  testing::AddSquare(two.MainOutline(), 100, 50);
  TGlyphContainer& stale = small.AddGlyph(u"stale");
  use(stale, &two).GlyphIndexOrg = 0;
  use(stale, &two).GlyphIndexOrg = 60000;
  const TCalculatedProperties s = small.CalcCalculatedProperties(*small.FontMasters().DefaultMaster());
  EXPECT_EQ(s.MaxCompositePoints, 16);
  EXPECT_EQ(s.MaxCompositeContours, 4);
  EXPECT_EQ(s.MaxCompositePointsIndex, stale.Index());
}

// The box of the contours the decomposition makes, as the outline's points are measured.
TDoubleRect DecomposedBox(const TOutlineBase& aOutline) {
  TOutlineContours all;
  TCM identity;
  IdentityMatrix(identity);
  aOutline.Elements().Decompose(all, identity);
  TDoubleRect box{};
  bool any = false;
  for (int32_t i = 0; i < all.Count(); ++i) {
    if (all[i]->Count() == 0) continue;
    const TDoubleRect r = all[i]->CalculateFullBoundingBox();
    box = any ? UnionRect(box, r) : r;
    any = true;
  }
  return box;
}

// The point boxes of composites, measured without decomposing, against the decomposed contours:
// members moved, mirrored, scaled, rotated and nested, a hybrid and a member without its glyph;
// and after the members' glyphs change, the font box follows them (the boxes kept for a pass are
// measured again).
TEST(CalculatedProperties, CompositePointBoxesEqualTheDecomposedContoursAndFollowEdits) {
  TFontContainer font;
  font.Init(false, 0);
  TGlyphContainer& base = font.AddGlyph(u"base");
  testing::AddSquare(base.MainOutline(), 10, 300);
  testing::AddSquare(base.MainOutline(), 400, 37);
  base.MainOutline().Changed();
  TGlyphContainer& mark = font.AddGlyph(u"mark");
  TContour& tri = mark.MainOutline().Elements().AddPath(bcQuadraticTTF).Contour();
  tri.AddNewPointDouble(-20, 700, true);
  tri.AddNewPointDouble(35, 810.5, false);
  tri.AddNewPointDouble(90, 690, true);
  mark.MainOutline().Changed();
  struct TMember {
    TGlyphContainer* Glyph;
    double XScale, Scale01, Scale10, YScale, OffsetX, OffsetY;
  };
  const auto composite = [&](const char16_t* aName, std::initializer_list<TMember> aMembers) -> TGlyphContainer& {
    TGlyphContainer& g = font.AddGlyph(aName);
    for (const TMember& d : aMembers) {
      TCompositeMember& m = g.MainOutline().Elements().AddComponent().Component();
      m.SetGlyph(d.Glyph);
      m.xScale = d.XScale, m.scale01 = d.Scale01, m.scale10 = d.Scale10, m.yScale = d.YScale;
      m.offsetX = d.OffsetX, m.offsetY = d.OffsetY;
    }
    g.MainOutline().Changed();
    return g;
  };
  composite(u"moved", {{&base, 1, 0, 0, 1, 0, 0}, {&mark, 1, 0, 0, 1, 13.5, -7}});
  composite(u"mirrored", {{&base, -1, 0, 0, 0.5, 900, 0}, {&mark, 0.75, 0, 0, -1.25, 0, 1500}});
  composite(u"rotated", {{&mark, 0.6, 0.8, -0.8, 0.6, 100, 50}, {&base, 1, 0, 0, 1, 0, 0}});
  TGlyphContainer& inner = composite(u"inner", {{&mark, 2, 0, 0, 2, -300, 0}});
  TGlyphContainer& outer = composite(u"outer", {{&inner, 0.5, 0, 0, 0.5, 40, 40}, {&base, 1, 0.25, 0, 1, 0, 0}});
  testing::AddSquare(outer.MainOutline(), -900, 20);  // a hybrid: its own path beside the members
  outer.MainOutline().Changed();
  composite(u"lost", {{nullptr, 1, 0, 0, 1, 0, 0}, {&mark, 1, 0, 0, 1, 5000, 0}});
  // Composites of composites moved by whole units, the outermost ones giving each side of the
  // font box; one moved by half a unit, and one through a member with a fractional box.
  TGlyphContainer& step = composite(u"step", {{&base, 1, 0, 0, 1, 25, -40}});
  TGlyphContainer& stair = composite(u"stair", {{&step, 1, 0, 0, 1, 9000, 2000}, {&base, 1, 0, 0, 1, -3, 0}});
  composite(u"landing", {{&stair, 1, 0, 0, 1, -20000, -9000}});
  composite(u"tower", {{&stair, 1, 0, 0, 1, 20000, 9000}, {&step, 1, 0, 0, 1, 0, 1}});
  composite(u"ledge", {{&stair, 1, 0, 0, 1, 20000.5, 0}});
  TGlyphContainer& flag = composite(u"flag", {{&mark, 1, 0, 0, 1, 3, 4}, {&step, 1, 0, 0, 1, 0, 0}});
  composite(u"mast", {{&flag, 1, 0, 0, 1, -20000, 12000}});

  const auto expect = [&] {
    TBoundingBoxInfo box;
    box.Init();
    for (int32_t g = 0; g < font.GlyphCount(); ++g) {
      const TOutlineBase& o = font.Glyph(g).MainOutline();
      SCOPED_TRACE(ToUtf8(font.Glyph(g).Name));
      const TDoubleRect r = DecomposedBox(o);
      const TDoubleRect measured = o.BoxOfPoints();
      EXPECT_EQ(measured.Left, r.Left);
      EXPECT_EQ(measured.Top, r.Top);
      EXPECT_EQ(measured.Right, r.Right);
      EXPECT_EQ(measured.Bottom, r.Bottom);
      if (!o.HasOutlines()) continue;
      if (box.xMinIndex < 0) {
        box.BoundingBox = r;
        box.xMinIndex = box.xMaxIndex = box.yMinIndex = box.yMaxIndex = g;
        continue;
      }
      if (r.Left < box.BoundingBox.Left) box.BoundingBox.Left = r.Left, box.xMinIndex = g;
      if (r.Right > box.BoundingBox.Right) box.BoundingBox.Right = r.Right, box.xMaxIndex = g;
      if (r.Top < box.BoundingBox.Top) box.BoundingBox.Top = r.Top, box.yMinIndex = g;
      if (r.Bottom > box.BoundingBox.Bottom) box.BoundingBox.Bottom = r.Bottom, box.yMaxIndex = g;
    }
    const TBoundingBoxInfo p = font.CalcCalculatedProperties(*font.FontMasters().DefaultMaster()).BoundingBoxInfo;
    EXPECT_EQ(p.BoundingBox.Left, box.BoundingBox.Left);
    EXPECT_EQ(p.BoundingBox.Top, box.BoundingBox.Top);
    EXPECT_EQ(p.BoundingBox.Right, box.BoundingBox.Right);
    EXPECT_EQ(p.BoundingBox.Bottom, box.BoundingBox.Bottom);
    EXPECT_EQ(p.xMinIndex, box.xMinIndex);
    EXPECT_EQ(p.xMaxIndex, box.xMaxIndex);
    EXPECT_EQ(p.yMinIndex, box.yMinIndex);
    EXPECT_EQ(p.yMaxIndex, box.yMaxIndex);
  };
  expect();
  expect();  // a second pass, from what the first kept
  // The members' glyphs change: the composites' boxes follow.
  TCM far;
  TranslationMatrix(far, 7000, -3000);
  mark.MainOutline().Elements().TransMatrix(far);
  base.MainOutline().Elements().TransMatrix(far);
  expect();
  EXPECT_GE(font.CalcCalculatedProperties(*font.FontMasters().DefaultMaster()).BoundingBoxInfo.BoundingBox.Right, 12000);
}

}  // namespace
}  // namespace vm::fe
