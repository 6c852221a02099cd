// The container's passes over all glyphs: composite connections and recursion, decomposition by
// use and by component kind, moving members, flags, references and reordering, and the
// missing-glyph outline sized by each master's cap height.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "fontengine/container/fontcontainer.h"
#include "fontengine/variations/fontvariationmetrics.h"
#include "fontengine/tests/containerfixtures.h"
#include "platform/testsupport/testroot.h"

namespace vm::fe {
namespace {

using testing::AddSquare;

// A member stored by index only, as a reader leaves it.
TCompositeMember& AddMemberByIndex(TGlyphContainer& aGlyph, uint16_t aIndex) {
  TCompositeMember& m = aGlyph.MainOutline().Elements().AddComponent().Component();
  // The font numbers glyphs in the order they are added, so this index has no meaning until
  // InitCompositeConnections looks it up in the font and sets the member's Glyph().
  m.GlyphIndexOrg = aIndex;
  return m;
}

TEST(ContainerOperations, CompositeConnectionsAreMadeBeforeRecursionIsBroken) {
  TFontContainer font;
  // The order fixes the indices used below: base 0, a 1, b 2, c 3. Index 4 is therefore the first
  // one without a glyph.
  for (const char16_t* n : {u"base", u"a", u"b", u"c"}) font.AddGlyph(n);
  AddSquare(font.Glyph(0).MainOutline(), 0, 100);
  AddMemberByIndex(font.Glyph(1), 0);
  AddMemberByIndex(font.Glyph(2), 3);  // b -> c -> b
  AddMemberByIndex(font.Glyph(3), 2);
  // Members the font has no glyph for, just past the last glyph and far beyond it, are dropped.
  AddMemberByIndex(font.Glyph(1), 4);
  AddMemberByIndex(font.Glyph(1), 0);
  AddMemberByIndex(font.Glyph(1), 77);
  // Sets gsLoading on each glyph, so that the check after InitCompositeConnections shows that the
  // pass takes the state away again.
  for (int32_t i = 0; i < font.GlyphCount(); ++i) font.Glyph(i).DoStateChange({gsLoading}, {});
  font.InitCompositeConnections();
  const auto& members = font.Glyph(1).MainOutline().Elements().OutlineComponents();
  // Glyph a was given the indices 0, 4, 0 and 77. The two that resolve stay, and using the same
  // glyph twice does not count as a duplicate to drop.
  ASSERT_EQ(members.size(), 2u);
  for (const TCompositeMember* m : members) EXPECT_EQ(m->Glyph(), &font.Glyph(0));
  // Count() covers the elements of the outline, not just its components, so 2 here means that the
  // dropped members left no empty element behind.
  EXPECT_EQ(font.Glyph(1).MainOutline().Elements().Count(), 2);
  // The first of the cycle to be checked is cleared, which leaves the other without recursion.
  EXPECT_TRUE(font.Glyph(2).MainOutline().IsEmpty());
  // c still refers to b, but b is now empty, so following the members from c ends there.
  EXPECT_EQ(font.Glyph(3).MainOutline().NumberOfComponentsElements(), 1);
  for (int32_t i = 0; i < font.GlyphCount(); ++i) EXPECT_FALSE(font.Glyph(i).Has(gsLoading)) << i;
  // The dependency runs from the used glyph to its users: a is built from base, while no glyph has
  // a as a member.
  EXPECT_TRUE(font.HasDependancy(0));
  EXPECT_FALSE(font.HasDependancy(1));
}

// An outline assigned from another font's takes this font's glyphs of its components' names; one
// copied with its connections keeps the source's glyphs, as within one font.
TEST(ContainerOperations, AnAssignedOutlineFindsItsComponentsByName) {
  // Declared first, so destroyed last: the outline copied with its connections ends up pointing at
  // a glyph of this font, which must outlive the other one.
  TFontContainer from, into;
  for (const char16_t* n : {u"a", u"acomb", u"x"}) from.AddGlyph(n);
  // The same names stand at other indices. Glyph a is 0 in the source and 1 here, where 0 is x
  // itself, so a lookup by index would make x a member of itself.
  for (const char16_t* n : {u"x", u"a", u"acomb"}) into.AddGlyph(n);
  AddSquare(from.Glyph(0).MainOutline(), 0, 100);
  from.Glyph(2).MainOutline().Elements().AddComponent().Component().SetGlyph(&from.Glyph(0));
  // A contour beside the component makes the outline mixed, so the assignment has to carry over
  // both kinds of element.
  AddSquare(from.Glyph(2).MainOutline(), 200, 10);

  TOutlineBase& assigned = into.Glyph(0).MainOutline();
  assigned.Assign(from.Glyph(2).MainOutline());
  ASSERT_EQ(assigned.Elements().OutlineComponents().size(), 1u);
  EXPECT_EQ(assigned.Elements().OutlineComponents()[0]->Glyph(), &into.Glyph(1));
  EXPECT_EQ(assigned.Elements().OutlineContours().size(), 1u);

  TOutlineBase& connected = into.Glyph(2).MainOutline();
  connected.AssignWithConnections(from.Glyph(2).MainOutline());
  ASSERT_EQ(connected.Elements().OutlineComponents().size(), 1u);
  EXPECT_EQ(connected.Elements().OutlineComponents()[0]->Glyph(), &from.Glyph(0));
}

TEST(ContainerOperations, DecomposingByComponentKind) {
  struct Case {
    TComponentAction action;
    bool plainDecomposed, scaledDecomposed;
  };
  // Each composite built below has a single member, so there is no second one to overlap with and
  // comDecomposeOverlapping leaves both glyphs composite.
  const Case cases[] = {
      {comNoChange, false, false},
      {comDecomposeAll, true, true},
      {comDecomposeScaled, false, true},
      {comDecomposeOverScal, false, true},
      {comDecomposeOverlapping, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.action));
    // Decomposing replaces the members by contours, so each action needs a font whose composites
    // are still intact.
    TFontContainer font;
    TGlyphContainer& base = font.AddGlyph(u"base");
    AddSquare(base.MainOutline(), 0, 100);
    TGlyphContainer& plain = font.AddGlyph(u"plain");
    plain.MainOutline().AddGlyphMember(&base);
    TGlyphContainer& scaled = font.AddGlyph(u"scaled");
    scaled.MainOutline().AddGlyphMember(&base);
    // The scale is the one difference between the two composites, so differing results come from
    // it alone.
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
  // Master locations are normalized: with minimum and default both 400, 0 is weight 400 and 1 is
  // the axis maximum, 900.
  bold.Add(1);
  TFontMaster& boldMaster = font.FontMasters().AddMaster(bold);
  TGlyphContainer& base = font.AddGlyph(u"base");
  AddSquare(base.MainOutline(), 0, 100);
  TGlyphContainer& user = font.AddGlyph(u"user");
  user.MainOutline().AddGlyphMember(&base);
  // The bold layer has to hold a composite of its own from the start. Otherwise the later checks
  // that it was neither moved nor decomposed would prove nothing.
  TGlyphLayerMaster& boldLayer = user.Layers().ForceMaster(&boldMaster, true);
  ASSERT_EQ(boldLayer.Outline().GlyphType(), gtComposite);

  font.MoveCompositeMembers(&base, 25);
  EXPECT_EQ(user.MainOutline().Elements().OutlineComponents()[0]->offsetX, 25);
  EXPECT_EQ(boldLayer.Outline().Elements().OutlineComponents()[0]->offsetX, 0);
  // The square starts at 0, so moving the member by 25 puts the left edge at 25. The box must
  // follow the new offset without a further call.
  EXPECT_EQ(user.MainOutline().BoundingBox().Left, 25);

  // Takes the index of the used glyph, where MoveCompositeMembers above takes a pointer to it.
  font.DecomposeCompositesThatUseGlyph(base.Index());
  EXPECT_EQ(user.MainOutline().GlyphType(), gtSimple);
  EXPECT_EQ(boldLayer.Outline().GlyphType(), gtComposite);
}

TEST(ContainerOperations, FlagsReferencesAndReordering) {
  TFontContainer font;
  for (int i = 0; i < 4; ++i) font.AddGlyph();
  TGlyphContainer& g = font.Glyph(3);
  g.DoFlagChange({gfOTLFGPOS, gfOTLFGSUB, gfUVS}, {});
  for (int i = 0; i < 5; ++i) g.Reference();
  font.ClearFlags({gfOTLFGSUB});
  EXPECT_EQ(g.Flags, (TGlyphContainerFlags{gfOTLFGPOS, gfUVS}));
  // An empty set means all flags, not none: the two flags left by the previous call go as well.
  font.ClearFlags({});
  EXPECT_TRUE(g.Flags.Empty());
  font.ClearReferences();
  EXPECT_EQ(g.ReferenceCount(), 0);
  font.InitGlyphReordering();
  // The reorder index is a fixed base plus the glyph's own index, here 3.
  EXPECT_EQ(g.GlyphReorderIndex(), 1008197300 + 3);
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
    // Must be set before the outline is made, because both the quarter-em limit and the substitute
    // height derive from it: 200 is below 250, so the height becomes 0.7 * 1000 = 700.
    font.GlobalMetrics().UnitsPerEm = 1000;
    font.FontMasters().DefaultMaster()->Metrics().CapHeight = c.capHeight;
    TGlyphContainer& notdef = font.AddGlyph(u".notdef");
    font.ForceNotdefOutline(notdef);
    ASSERT_EQ(notdef.Layers().Count(), 1);
    TOutlineBase& o = notdef.MainOutline();
    ASSERT_EQ(o.NumberOfContours(), 2);
    const TDoubleRect ink = o.BoundingBoxInk();
    // The width is three quarters of the height: 700 gives 525 and 1000 gives 750.
    EXPECT_EQ(ink.Right - ink.Left, c.width);
    EXPECT_EQ(ink.Bottom - ink.Top, c.height);
    // The side bearings equal the frame's thickness. At height 1000 the product 1000 * 0.0125 is
    // 12.5, which becomes 12 and not 13, hence 120.
    EXPECT_EQ(notdef.Metrics().ValueLSB(), c.thickness);
    EXPECT_EQ(notdef.Metrics().ValueRSB(), c.thickness);
    // The inner frame sits the thickness inside the outer one.
    const auto& inner = *o.Elements().OutlineContours()[1];
    EXPECT_EQ(inner[0]->Coordinate.X - ink.Left, c.thickness);
    // A glyph with ink is left alone.
    font.FontMasters().DefaultMaster()->Metrics().CapHeight = 100;
    // A rebuild at cap height 100 would fall back to a height of 700, so the 1000 case is the one
    // that shows the old outline was kept.
    font.ForceNotdefOutline(notdef);
    EXPECT_EQ(notdef.MainOutline().BoundingBoxInk().Bottom - notdef.MainOutline().BoundingBoxInk().Top, c.height);
  }
}

TEST(ContainerMaintenance, GlyphCountAndGlyphsOnlyInOtherMasters) {
  TFontContainer font;
  font.SetGlyphCount(3);
  ASSERT_EQ(font.GlyphCount(), 3);
  for (int32_t i = 0; i < 3; ++i) {
    EXPECT_EQ(font.Glyph(i).Index(), i);
    EXPECT_TRUE(font.Glyph(i).Layers().Empty());  // empty glyphs, whose filling brings their layers
  }
  EXPECT_FALSE(font.ValidGlyphId(-1));
  EXPECT_FALSE(font.ValidGlyphId(3));
  EXPECT_TRUE(font.ValidGlyphId(2));

  TVariationAxis& w = font.VariationAxes().AddAxis("wght");
  w.minValue = 400, w.defaultValue = 400, w.maxValue = 900;
  font.FontMasters().AddVariationAxis(0);
  TVarTuple at;
  at.Add(1);
  TFontMaster& bold = font.FontMasters().AddMaster(at);
  font.Glyph(0).SetName(u"kept");
  font.Glyph(1).SetName(u"member");
  font.Glyph(2).SetName(u"gone");
  AddSquare(font.Glyph(1).MainOutline(), 0, 10);
  // Only "kept" has a bold layer; its bold outline uses "member", which has none.
  font.Glyph(0).Layers().ForceMaster(&bold, false).Outline().AddGlyphMember(&font.Glyph(1));
  font.AddCharacter(0x67, 2);
  // Glyph 0 stays for its bold layer and glyph 1 because that layer uses it, though it has no bold
  // layer itself. Glyph 2 goes, and the character mapped to it goes too.
  font.RemoveGlyphsWithoutLayer(bold);
  ASSERT_EQ(font.GlyphCount(), 2);
  EXPECT_EQ(font.Glyph(0).Name, u"kept");
  EXPECT_EQ(font.Glyph(1).Name, u"member");
  // The index must still equal the position in the font after the removal.
  EXPECT_EQ(font.Glyph(1).Index(), 1);
  EXPECT_EQ(font.CharacterByCodepoint(0x67), nullptr);
}

TEST(ContainerMaintenance, RemovedCharactersLiveUntilTheUpdateEnds) {
  TFontContainer font;
  TGlyphContainer& g = font.AddGlyph(u"a");
  font.AddCharacter(0x61, g.Index());
  font.BeginUpdate();
  font.RemoveCharacter(*font.CharacterByCodepoint(0x61));
  // The character leaves the glyph and the font's list at once. Just the object is held back until
  // EndUpdate, so references to it stay usable inside the bracket.
  EXPECT_TRUE(g.CodePoints().Empty());
  EXPECT_EQ(font.Characters().Count(), 0);
  EXPECT_EQ(font.DeletedCharacterCount(), 1);
  EXPECT_TRUE(g.Has(gsPropertyChanged));
  font.EndUpdate(false);
  EXPECT_EQ(font.DeletedCharacterCount(), 0);
}

TEST(ContainerMaintenance, MemberFlagsPalettesAndTheCodePointNameList) {
  TFontContainer font;
  TGlyphContainer& base = font.AddGlyph(u"A");
  TGlyphContainer& layer = font.AddGlyph(u"uni0042");
  TGlyphContainer& composite = font.AddGlyph(u"Aacute");
  TGlyphContainer& variant = font.AddGlyph(u"ctrl");
  composite.MainOutline().AddGlyphMember(&base);
  composite.ColorGlyphs().Add(&layer, 0);
  font.UniVarSequences().AddSequence(0x41, 0xFE00, &variant);
  base.DoFlagChange({gfUVS}, {});  // stale
  // The flags are worked out anew from the current use, so the stale gfUVS on base disappears
  // instead of being added to.
  font.UpdateUsageFlags(false);
  EXPECT_EQ(base.Flags, TGlyphContainerFlags{gfIsCompositeGlyphMember});
  EXPECT_EQ(layer.Flags, TGlyphContainerFlags{gfIsColorGlyphMember});
  EXPECT_EQ(variant.Flags, TGlyphContainerFlags{gfUVS});
  // The flags mark glyphs that are used by something. This one uses others, as member and as
  // colour layer, but nothing uses it.
  EXPECT_TRUE(composite.Flags.Empty());

  // 0xFFFF is accepted even while the font has no palette. Other ids index the colours, so the two
  // added below make 1 the last valid id.
  EXPECT_TRUE(font.ValidPaletteId(0xFFFF));
  EXPECT_FALSE(font.ValidPaletteId(0));
  font.Palettes().Add({0xFF000000, 0xFFFFFFFF});
  EXPECT_TRUE(font.ValidPaletteId(1));
  EXPECT_FALSE(font.ValidPaletteId(2));

  font.AddCharacter(0x41, base.Index());
  font.AddCharacter(0x42, layer.Index());      // named after its code point: left out
  font.AddCharacter(0x1F, variant.Index());    // a control: left out
  font.AddCharacter(0xE000, variant.Index());  // private use: left out
  font.AddCharacter(0x1E9E, composite.Index());
  font.AddCharacter(0x1F600, variant.Index());
  // Code points are written in upper-case hex with at least four digits, then a semicolon, the
  // glyph name and a line feed. The glyph ctrl has three code points but appears just for 1F600.
  EXPECT_EQ(font.CodepointGlyphNamePairs(), "0041;A\n1E9E;Aacute\n1F600;ctrl\n");
  // The same lines in a file, and an empty file for a font without such characters.
  const std::filesystem::path file = vm::testing::TestRoot() / "pairs.txt";
  // The null pointer stands for the empty font made inside the loop.
  for (const auto& [container, lines] : {std::pair<TFontContainer*, std::string>{&font, "0041;A\n1E9E;Aacute\n1F600;ctrl\n"},
                                         {nullptr, ""}}) {
    TFontContainer empty;
    (container ? *container : empty).StoreCodepointGlyphNamePairs(file);
    // Opened as binary so that the line ends are compared byte for byte.
    std::ifstream in(file, std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), lines);
  }
  // A missing folder is not created; the failure to open the file reaches the caller as an
  // exception.
  EXPECT_THROW(font.StoreCodepointGlyphNamePairs(vm::testing::TestRoot() / "no such folder" / "pairs.txt"), EWriteError);
}

TEST(ContainerOperations, SlantAtALayerAndTheReverseSlantedBoxOfItsOutline) {
  TFontContainer font;
  TFontMaster& def = *font.FontMasters().DefaultMaster();
  def.MetricsEx().ItalicAngle = -75;
  def.Metrics().CaretOffset = 12;
  EXPECT_EQ(font.SlantData(def).SlantAngle, -60);  // clamped
  EXPECT_EQ(font.SlantData(def).SlantOffset, 12);
  def.MetricsEx().ItalicAngle = -10;
  EXPECT_EQ(font.ItalicAngle(), -10);

  // An upright square leans when the slant is taken out: its reverse-slanted box is wider.
  TGlyphContainer& g = font.AddGlyph(u"square");
  AddSquare(g.MainOutline(), 0, 100);
  const TDoubleRect slanted = g.MainOutline().BoundingBoxRevSlanted();
  // At 10 degrees a height of 100 shifts the top against the bottom by about 100 * tan(10) = 17.6,
  // well past the margin of 0.5.
  EXPECT_GT(slanted.Right - slanted.Left, 100.5);
  // The angle stays 0 from here on, so the -10 found at the end can come from the axis alone.
  def.MetricsEx().ItalicAngle = 0;
  // The angle belongs to the master's metrics, not to the outline, so the outline has to be told
  // that a box computed at -10 no longer holds.
  g.MainOutline().Changed();
  const TDoubleRect upright = g.MainOutline().BoundingBoxRevSlanted();
  EXPECT_NEAR(upright.Right - upright.Left, 100, 1e-9);

  // A used "slnt" axis gives the angle from the layer's location, in user values.
  TVariationAxis& slnt = font.VariationAxes().AddAxis("slnt");
  slnt.minValue = -20, slnt.defaultValue = 0, slnt.maxValue = 0;
  font.FontMasters().AddVariationAxis(0);
  TVarTuple half;
  half.Add(-0.5);
  TLayerInterpolated leaning(half);
  // Normalized -0.5 lies halfway from the default 0 to the minimum -20, which is -10 in user
  // values. The default master sits at 0 and gives 0.
  EXPECT_NEAR(font.ItalicAngle(leaning), -10, 1e-9);
  EXPECT_NEAR(font.ItalicAngle(def), 0, 1e-9);
}

}  // namespace
}  // namespace vm::fe
