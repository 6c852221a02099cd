// What a mapped character says about itself (invalid, undefined, draws nothing; in symbol fonts and
// Unicode fonts), whether its glyph shows too little or too much ink, the colour layers of a glyph
// and the font's palettes with their streams.
#include <gtest/gtest.h>

#include "common/utils/colorhelpers.h"

#include <functional>

#include "fontengine/container/colorglyphs.h"
#include "fontengine/container/fontcontainer.h"
#include "fontengine/core/fontstreams.h"
#include "fontengine/tests/containerfixtures.h"

namespace vm::fe {
namespace {

using testing::AddSquare;

TEST(CharacterFlags, SymbolAndUnicodeFontRules) {
  struct Case {
    bool symbol;
    int32_t cp;
    bool invalid, undefined, nonVisual;
  };
  const Case cases[] = {
      {true, 0xF020, false, false, true},  {true, 0xF041, false, false, false},
      {true, 0xEFFF, true, false, false},  {true, 0xF101, true, false, false},
      {true, 0x0041, true, false, false},  {false, 0x0041, false, false, false},
      {false, 0x0009, false, false, true}, {false, 0x0001, false, true, true},
      {false, 0x001D, false, false, true}, {false, 0x0378, false, true, false},
      {false, 0x200B, false, false, true}, {false, 0xD800, true, false, false},
  };
  for (const Case& c : cases) {
    TFontContainer font;
    font.Init(c.symbol, 0);
    TGlyphContainer& g = font.AddGlyph(u"g");
    font.AddCharacter(c.cp, g.Index());
    const TCharacterContainer* ch = font.CharacterByCodepoint(c.cp);
    ASSERT_NE(ch, nullptr);
    SCOPED_TRACE(::testing::Message() << (c.symbol ? "symbol " : "unicode ") << std::hex << c.cp);
    EXPECT_EQ(ch->IsInvalid(), c.invalid);
    EXPECT_EQ(ch->IsUndefined(), c.undefined);
    EXPECT_EQ(ch->IsNonVisual(), c.nonVisual);
    EXPECT_EQ(ch->MissingOutlines(), !c.nonVisual);
  }
}

// A record whose code point was taken away (-1) or lies past U+10FFFF is undefined, the first
// also draws nothing; a record without a glyph follows a new code point as well.
TEST(CharacterFlags, OutsideTheCodeSpaceAndWithoutAGlyph) {
  TFontContainer font;
  font.Init(false, 0);
  TGlyphContainer& g = font.AddGlyph(u"g");
  const struct {
    int32_t cp;
    bool nonVisual;
  } cases[] = {{-1, true}, {0x110000, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.cp);
    TCharacterContainer ch(c.cp, &g);
    EXPECT_TRUE(ch.IsUndefined());
    EXPECT_EQ(ch.IsNonVisual(), c.nonVisual);
  }
  TCharacterContainer loose(0x41, nullptr);
  EXPECT_FALSE(loose.IsNonVisual());
  loose.SetCodepoint(0x20);
  EXPECT_TRUE(loose.IsNonVisual());
}

TEST(CharacterFlags, TooLittleOrTooMuchInkAndFollowingACodePointChange) {
  TFontContainer font;
  TGlyphContainer& a = font.AddGlyph(u"A");
  TGlyphContainer& blank = font.AddGlyph(u"blank");
  font.AddCharacter(0x41, a.Index());
  font.AddCharacter(0x20, blank.Index());
  TCharacterContainer& ca = *font.CharacterByCodepoint(0x41);
  TCharacterContainer& cs = *font.CharacterByCodepoint(0x20);
  EXPECT_TRUE(ca.IsIncomplete());
  EXPECT_FALSE(cs.IsIncomplete());  // a space needs no ink
  AddSquare(a.MainOutline(), 0, 100);
  AddSquare(blank.MainOutline(), 0, 100);
  EXPECT_FALSE(ca.IsIncomplete());
  EXPECT_FALSE(ca.IsOvercomplete());
  EXPECT_TRUE(cs.IsOvercomplete());
  // The flags follow the code point.
  cs.SetCodepoint(0x42);
  EXPECT_FALSE(cs.IsOvercomplete());
  EXPECT_FALSE(cs.IsNonVisual());
  // A glyph without layers is incomplete whatever the character.
  blank.Layers().Clear();
  EXPECT_TRUE(cs.IsIncomplete());
}

TEST(CharacterFlags, DeletingTheCharactersOfGlyphsAndExtracting) {
  TFontContainer font;
  TGlyphContainer& a = font.AddGlyph(u"a");
  TGlyphContainer& b = font.AddGlyph(u"b");
  font.AddCharacter(0x61, a.Index());
  font.AddCharacter(0x62, b.Index());
  font.AddCharacter(0x100, b.Index());
  b.MarkForDeletion();
  font.Characters().DeleteMarkedGlyphs();
  ASSERT_EQ(font.Characters().Count(), 1);
  EXPECT_TRUE(b.CodePoints().Empty());
  TCharacterContainer* first = &font.Characters().First();
  auto taken = font.Characters().Extract(first);
  ASSERT_EQ(taken.get(), first);
  EXPECT_EQ(font.Characters().Count(), 0);
  EXPECT_EQ(a.CodePoints().Items(), std::vector<int32_t>{0x61});  // still the glyph's until freed
  EXPECT_EQ(font.Characters().Extract(first), nullptr);
  EXPECT_THROW(font.Characters().Last(), EListError);
  taken.reset();
  EXPECT_TRUE(a.CodePoints().Empty());
}

TEST(ColorGlyphs, LayersReportChangesAndMeasureTogether) {
  TFontContainer font;
  TGlyphContainer& color = font.AddGlyph(u"smile");
  TGlyphContainer& left = font.AddGlyph(u"smile.l0");
  TGlyphContainer& right = font.AddGlyph(u"smile.l1");
  AddSquare(left.MainOutline(), 0, 100);
  AddSquare(right.MainOutline(), 300, 50);
  TColorGlyphs& layers = color.ColorGlyphs();
  EXPECT_EQ(layers.GetBoundingBox(*font.FontMasters().DefaultMaster()), TDoubleRect{});
  EXPECT_EQ(color.ModeNormalized(gdmColorIfAvailable), gdmMonochrome);
  color.ResetStates();
  layers.Add(&left, 0);
  EXPECT_TRUE(color.Has(gsPropertyChanged));
  layers.Insert(0, &right, kForegroundPaletteEntry);
  layers.ChangeGlyphOrder(0, 1);
  EXPECT_EQ(layers[0].Glyph(), &left);
  EXPECT_EQ(layers[1].PaletteEntryIndex(), kForegroundPaletteEntry);
  layers.SetPaletteEntryIndex(0, 3);
  EXPECT_TRUE(color.UsesColor(3));
  EXPECT_FALSE(color.UsesColor(0));
  EXPECT_TRUE(layers.Contains(&right));
  EXPECT_EQ(color.ModeNormalized(gdmColorIfAvailable), gdmColorCOLR);
  EXPECT_EQ(color.ModeNormalized(gdmColorSVG), gdmColorSVG);
  const TDoubleRect box = layers.GetBoundingBox(*font.FontMasters().DefaultMaster());
  EXPECT_EQ(box.Left, 0);
  EXPECT_EQ(box.Right, 350);
  EXPECT_EQ(box.Bottom, 100);
  for (auto bad : {-1, 2}) {
    EXPECT_THROW(layers.Delete(bad), EListError);
    EXPECT_THROW(layers.SetPaletteEntryIndex(bad, 0), EListError);
    EXPECT_THROW(layers.ChangeGlyphOrder(0, bad), EListError);
  }
  EXPECT_THROW(layers.Insert(3, &left, 0), EListError);

  // Every change of the layers' selection, made on the selection itself, is marked and reaches
  // the glyph's layers; one that changes nothing is not.
  int selectionChanges = 0;
  const TColorGlyphs::TNotifyEvent toTheLayers = layers.OnSelectionChange();
  layers.SetOnSelectionChange([&](TColorGlyphs* aSender) {
    EXPECT_EQ(aSender, &layers);
    ++selectionChanges;
    toTheLayers(aSender);
  });
  const struct {
    const char* what;
    std::function<void()> change;
    int changes;
  } selections[] = {
      {"an item added", [&] { layers.ColorGlyphSelection().AddSelection(1); }, 1},
      {"the same item again", [&] { layers.ColorGlyphSelection().AddSelection(1); }, 0},
      {"an item made the first", [&] { layers.ColorGlyphSelection().AddFirstSelection(0); }, 1},
      {"an item removed", [&] { layers.ColorGlyphSelection().RemoveSelection(0); }, 1},
      {"cleared", [&] { layers.ColorGlyphSelection().Clear(); }, 1},
      {"through the layer's selection", [&] { color.MainLayer().Selection().AddColorGlyphSelection(0); }, 1},
  };
  for (const auto& c : selections) {
    SCOPED_TRACE(c.what);
    layers.ResetStates();
    color.Layers().ResetStates();
    selectionChanges = 0;
    c.change();
    EXPECT_EQ(selectionChanges, c.changes);
    EXPECT_EQ(layers.States().Contains(lsSelectionChanged), c.changes > 0);
    EXPECT_EQ(color.Layers()[0].States().Contains(lsSelectionChanged), c.changes > 0);
  }
  layers.SetOnSelectionChange(toTheLayers);

  // Outline changes of a layer glyph show; deleted layer glyphs go.
  left.ResetStates();
  right.ResetStates();
  EXPECT_FALSE(layers.HasMemberChanges());
  AddSquare(left.MainOutline(), 500, 10);
  EXPECT_TRUE(layers.HasMemberChanges());
  TColorGlyphs copy;
  copy.Assign(layers);
  EXPECT_EQ(copy.Count(), 2);
  right.MarkForDeletion();
  color.RemoveDeletedGlyphsFromColor();
  ASSERT_EQ(layers.Count(), 1);
  EXPECT_EQ(layers[0].Glyph(), &left);
}

TEST(Palettes, ColoursByIndexAndTheClosestColour) {
  TFontPalette p;
  p.SetForegroundColor(0xFF112233);
  EXPECT_EQ(p.GetColor(kForegroundPaletteEntry), 0xFF112233u);  // even when empty
  EXPECT_EQ(p.FindClosestColor(0xFF000000), 0);
  for (TAlphaColor c : {0xFF000000u, 0x80FF0000u, 0xFF00FF00u, 0x00FF0000u}) p.Add(c);
  EXPECT_EQ(p.GetColor(1), 0x80FF0000u);
  EXPECT_EQ(p.GetColor(-1), 0xFF000000u);
  EXPECT_EQ(p.GetColor(4), 0xFF000000u);
  EXPECT_EQ(p.FindClosestColor(0xFFF01010), 1);  // alpha ignored; entry 3 is as near, later
  EXPECT_EQ(p.FindClosestColor(0xFF10E010), 2);

  TPalettesList list;
  EXPECT_FALSE(list.ValidEntryIndex(0));
  EXPECT_FALSE(list.ValidEntryIndex(kForegroundPaletteEntry));
  list.Add(p);
  EXPECT_TRUE(list.ValidEntryIndex(3));
  EXPECT_FALSE(list.ValidEntryIndex(4));
  EXPECT_TRUE(list.ValidEntryIndex(kForegroundPaletteEntry));
}

// Palettes and their colours are objects of their lists: a copied list owns copies, which later
// changes of the source leave alone, and a bad index raises an index error.
TEST(Palettes, CopiesAreTheirOwnAndBadIndexesRaise) {
  TPalettesList source;
  TFontPalette& first = source.Add({0xFF102030, 0xFF405060});
  first.SetBackgroundColor(0xFF000001);
  TPalettesList copy;
  copy.Add({0xFFFFFFFF});
  copy.Assign(source);
  first[0].SetColor(0xFFABCDEF);
  first.SetForegroundColor(0xFF777777);
  source.Insert(0);
  ASSERT_EQ(copy.Count(), 1);
  EXPECT_EQ(copy[0][0].Color(), 0xFF102030u);
  EXPECT_EQ(copy[0].ForegroundColor(), 0xFF000000u);
  EXPECT_EQ(copy[0].BackgroundColor(), 0xFF000001u);

  TFontPalette replaced{0xFF000002};
  replaced.Assign(source[1]);
  EXPECT_EQ(replaced, source[1]);
  EXPECT_EQ(replaced.Count(), 2);

  EXPECT_THROW(copy[1], EListError);
  EXPECT_THROW(copy[-1], EListError);
  EXPECT_THROW(copy.Insert(2), EListError);
  EXPECT_THROW(copy.Delete(1), EListError);
  EXPECT_THROW(copy[0][2], EListError);
  EXPECT_THROW(copy[0].Insert(3, 0), EListError);
  EXPECT_THROW(copy[0].Delete(2), EListError);
  EXPECT_EQ(copy[0].GetColor(2), 0xFF000000u);  // never raises
}

TEST(Palettes, StreamsOfVersion20AndTheOlderForm) {
  TPalettesList list;
  TFontPalette a{0x11223344, 0xFFABCDEF}, b;
  a.SetForegroundColor(0xFF010203);
  b.SetBackgroundColor(0x00FFFFFF);
  list.Add(a);
  list.Add(b);
  TMemoryStream s;
  list.SaveToStream(s);
  EXPECT_EQ(s.Size(), 2 + (12 + 8) + 12);
  s.SetPosition(0);
  TPalettesList back;
  back.LoadFromStream(s, 20);
  ASSERT_EQ(back.Count(), 2);
  EXPECT_EQ(back[0], a);
  EXPECT_EQ(back[1], b);

  // Version 19: big-endian; foreground and background are system colours made opaque.
  TMemoryStream old;
  WriteUInt16BE(old, 1);
  WriteUInt16BE(old, 2);
  WriteInt32BE(old, 0x000000FF);  // red
  WriteInt32BE(old, 0x00FF0000);  // blue
  WriteUInt32BE(old, 0x12345678);
  WriteUInt32BE(old, 0x9ABCDEF0);
  old.SetPosition(0);
  back.LoadFromStream(old, 19);
  ASSERT_EQ(back.Count(), 1);
  EXPECT_EQ(back[0].ForegroundColor(), 0xFFFF0000u);
  EXPECT_EQ(back[0].BackgroundColor(), 0xFF0000FFu);
  ASSERT_EQ(back[0].Count(), 2);
  EXPECT_EQ(back[0][0].Color(), 0x12345678u);
  EXPECT_EQ(back[0][1].Color(), 0x9ABCDEF0u);
  // A system colour constant is the desktop's colour (its window text colour here), made opaque.
  SetSystemColorResolver([](TSystemColor c) { return c == TSystemColor::scWindowText ? 0x00336699u : 0u; });
  TMemoryStream system;
  WriteUInt16BE(system, 1);
  WriteUInt16BE(system, 0);
  WriteInt32BE(system, static_cast<int32_t>(SystemColor(TSystemColor::scWindowText)));
  WriteInt32BE(system, 0x00FF0000);
  system.SetPosition(0);
  back.LoadFromStream(system, 19);
  SetSystemColorResolver(nullptr);
  ASSERT_EQ(back.Count(), 1);
  EXPECT_EQ(back[0].ForegroundColor(), 0xFF996633u);
  EXPECT_EQ(back[0].BackgroundColor(), 0xFF0000FFu);

  // A colour count the stream cannot hold fails before allocating.
  TMemoryStream hostile;
  WriteUInt16BE(hostile, 1);
  WriteInteger(hostile, 0x7FFFFFFF);
  WriteCardinal(hostile, 0);
  WriteCardinal(hostile, 0);
  hostile.SetPosition(0);
  EXPECT_THROW(back.LoadFromStream(hostile, 20), EReadError);
}

}  // namespace
}  // namespace vm::fe
