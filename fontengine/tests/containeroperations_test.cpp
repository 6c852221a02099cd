// The container's passes over all glyphs: composite connections and recursion, decomposition by
// use and by component kind, moving members, flags, references and reordering, and the
// missing-glyph outline sized by each master's cap height.
#include <gtest/gtest.h>

#include "fontengine/container/fontcontainer.h"
#include "fontengine/variations/fontvariationmetrics.h"

namespace vm::fe {
namespace {

void AddSquare(TOutlineBase& aOutline, double aX, double aSize) {
  TContour& c = aOutline.Elements().AddPath(bcQuadraticTTF).Contour();
  c.AddNewPointDouble(aX, 0, true);
  c.AddNewPointDouble(aX, aSize, true);
  c.AddNewPointDouble(aX + aSize, aSize, true);
  c.AddNewPointDouble(aX + aSize, 0, true);
}

// A member stored by index only, as a reader leaves it.
TCompositeMember& AddMemberByIndex(TGlyphContainer& aGlyph, uint16_t aIndex) {
  TCompositeMember& m = aGlyph.MainOutline().Elements().AddComponent().Component();
  m.GlyphIndexOrg = aIndex;
  return m;
}

TEST(ContainerOperations, CompositeConnectionsAreMadeBeforeRecursionIsBroken) {
  TFontContainer font;
  for (const char16_t* n : {u"base", u"a", u"b", u"c"}) font.AddGlyph(n);
  AddSquare(font.Glyph(0).MainOutline(), 0, 100);
  AddMemberByIndex(font.Glyph(1), 0);
  AddMemberByIndex(font.Glyph(2), 3);  // b -> c -> b
  AddMemberByIndex(font.Glyph(3), 2);
  AddMemberByIndex(font.Glyph(1), 77);  // no such glyph
  for (int32_t i = 0; i < font.GlyphCount(); ++i) font.Glyph(i).States.Include(gsLoading);
  font.InitCompositeConnections();
  const auto& members = font.Glyph(1).MainOutline().Elements().OutlineComponents();
  ASSERT_EQ(members.size(), 2u);
  EXPECT_EQ(members[0]->Glyph(), &font.Glyph(0));
  EXPECT_EQ(members[1]->Glyph(), nullptr);
  // The first of the cycle to be checked is cleared, which leaves the other without recursion.
  EXPECT_TRUE(font.Glyph(2).MainOutline().IsEmpty());
  EXPECT_EQ(font.Glyph(3).MainOutline().NumberOfComponentsElements(), 1);
  for (int32_t i = 0; i < font.GlyphCount(); ++i) EXPECT_FALSE(font.Glyph(i).Has(gsLoading)) << i;
  EXPECT_TRUE(font.HasDependancy(0));
  EXPECT_FALSE(font.HasDependancy(1));
}

TEST(ContainerOperations, DecomposingByComponentKind) {
  struct Case {
    TComponentAction action;
    bool plainDecomposed, scaledDecomposed;
  };
  const Case cases[] = {
      {comNoChange, false, false},
      {comDecomposeAll, true, true},
      {comDecomposeScaled, false, true},
      {comDecomposeOverScal, false, true},
      {comDecomposeOverlapping, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.action));
    TFontContainer font;
    TGlyphContainer& base = font.AddGlyph(u"base");
    AddSquare(base.MainOutline(), 0, 100);
    TGlyphContainer& plain = font.AddGlyph(u"plain");
    plain.MainOutline().AddGlyphMember(&base);
    TGlyphContainer& scaled = font.AddGlyph(u"scaled");
    scaled.MainOutline().AddGlyphMember(&base);
    scaled.MainOutline().Elements().OutlineComponents()[0]->xScale = 0.5;
    font.ProcessComponentAction(c.action);
    EXPECT_EQ(plain.MainOutline().GlyphType(), c.plainDecomposed ? gtSimple : gtComposite);
    EXPECT_EQ(scaled.MainOutline().GlyphType(), c.scaledDecomposed ? gtSimple : gtComposite);
  }
}

TEST(ContainerOperations, UsersOfAGlyphAreDecomposedOrMovedInTheirMainOutlineOnly) {
  TFontContainer font;
  TVariationAxis& w = font.VariationAxes().AddAxis("wght");
  w.minValue = 400, w.defaultValue = 400, w.maxValue = 900;
  font.FontMasters().AddVariationAxis(0);
  TVarTuple bold;
  bold.Add(1);
  TFontMaster& boldMaster = font.FontMasters().AddMaster(bold);
  TGlyphContainer& base = font.AddGlyph(u"base");
  AddSquare(base.MainOutline(), 0, 100);
  TGlyphContainer& user = font.AddGlyph(u"user");
  user.MainOutline().AddGlyphMember(&base);
  TGlyphLayerMaster& boldLayer = user.Layers().ForceMaster(&boldMaster, true);
  ASSERT_EQ(boldLayer.Outline().GlyphType(), gtComposite);

  font.MoveCompositeMembers(&base, 25);
  EXPECT_EQ(user.MainOutline().Elements().OutlineComponents()[0]->offsetX, 25);
  EXPECT_EQ(boldLayer.Outline().Elements().OutlineComponents()[0]->offsetX, 0);
  EXPECT_EQ(user.MainOutline().BoundingBox().Left, 25);

  font.DecomposeCompositesThatUseGlyph(base.Index());
  EXPECT_EQ(user.MainOutline().GlyphType(), gtSimple);
  EXPECT_EQ(boldLayer.Outline().GlyphType(), gtComposite);
}

TEST(ContainerOperations, FlagsReferencesAndReordering) {
  TFontContainer font;
  for (int i = 0; i < 4; ++i) font.AddGlyph();
  TGlyphContainer& g = font.Glyph(3);
  g.Flags = {gfOTLFGPOS, gfOTLFGSUB, gfUVS};
  g.ReferenceCounter = 5;
  font.ClearFlags({gfOTLFGSUB});
  EXPECT_EQ(g.Flags, (TGlyphContainerFlags{gfOTLFGPOS, gfUVS}));
  font.ClearFlags({});
  EXPECT_TRUE(g.Flags.Empty());
  font.ClearReferences();
  EXPECT_EQ(g.ReferenceCounter, 0);
  font.InitGlyphReordering();
  EXPECT_EQ(g.GlyphReorderIndex, 1008197300 + 3);
}

TEST(ContainerOperations, TheMissingGlyphOutlineFollowsEachMastersCapHeight) {
  struct Case {
    int32_t capHeight;
    int32_t height, width, thickness;
  };
  // 700 * 0.0125 = 8.75 -> 9 -> 90; below a quarter em the height becomes 0.7 em.
  const Case cases[] = {{700, 700, 525, 90}, {200, 700, 525, 90}, {1000, 1000, 750, 120}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.capHeight);
    TFontContainer font;
    font.GlobalMetrics().UnitsPerEm = 1000;
    font.FontMasters().DefaultMaster()->Metrics().CapHeight = c.capHeight;
    TGlyphContainer& notdef = font.AddGlyph(u".notdef");
    font.ForceNotdefOutline(notdef);
    ASSERT_EQ(notdef.Layers().Count(), 1);
    TOutlineBase& o = notdef.MainOutline();
    ASSERT_EQ(o.NumberOfContours(), 2);
    const TDoubleRect ink = o.BoundingBoxInk();
    EXPECT_EQ(ink.Right - ink.Left, c.width);
    EXPECT_EQ(ink.Bottom - ink.Top, c.height);
    EXPECT_EQ(notdef.Metrics().ValueLSB(ink), c.thickness);
    EXPECT_EQ(notdef.Metrics().ValueRSB(ink), c.thickness);
    // The inner frame sits the thickness inside the outer one.
    const auto& inner = *o.Elements().OutlineContours()[1];
    EXPECT_EQ(inner[0]->Coordinate.X - ink.Left, c.thickness);
    // A glyph with ink is left alone.
    font.FontMasters().DefaultMaster()->Metrics().CapHeight = 100;
    font.ForceNotdefOutline(notdef);
    EXPECT_EQ(notdef.MainOutline().BoundingBoxInk().Bottom - notdef.MainOutline().BoundingBoxInk().Top, c.height);
  }
}

}  // namespace
}  // namespace vm::fe
