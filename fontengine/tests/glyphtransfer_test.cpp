// The glyph transfer record between fonts with its code-point policies, the colour-layer records,
// and the container's older project blocks (glyph names, colours, SVG documents, palettes).
#include <gtest/gtest.h>

#include "common/utils/strings.h"
#include "fontengine/container/fontcontainer.h"
#include "fontengine/tests/testloader.h"

namespace vm::fe {
namespace {

std::vector<uint8_t> TransferRecord(TGlyphContainer& aGlyph) {
  TMemoryStream s;
  aGlyph.SaveGlyphDataToStream(s);
  return s.Bytes();
}

TGlyphPropertyFlags AllProperties() {
  TGlyphPropertyFlags f;
  for (TGlyphPropertyFlag p : {gpfName, gpNoteTagExport, gpType, gpAllLayers, gpExpressions, gpOutlineColor}) f.Include(p);
  return f;
}

// A font with glyphs a (U+0061, U+00AA), b (U+0062) and a colour glyph of both, from DejaVuSans.
struct TSourceFont {
  testing::TLoadedFont Loaded = testing::LoadTestFont("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", true);
  TFontContainer& Font() { return *Loaded.Font; }
  TGlyphContainer& A() { return *Glyph(u"a"); }
  TGlyphContainer* Glyph(std::u16string_view aName) {
    TGlyphContainer* g = nullptr;
    return Font().GlyphByName(aName, g) ? g : nullptr;
  }
  TSourceFont() {
    Font().AddCharacters({0x61, 0xAA}, A().Index());
    Font().AddCharacter(0x62, Glyph(u"b")->Index());
    A().Note = u"a note";
    A().ExportOptions = 5;
    A().OTType = gotLigature;
    A().LigaCompCount = 3;
    A().AutoAttach = true;
    A().Expressions[2] = u"b";
    A().TagObject().SetTagIndex(2);  // a built-in tag: the target knows its colour
    A().ColorGlyphs().Add(Glyph(u"b"), kForegroundPaletteEntry);
    A().SVGDocument = {'<', 's', '/', '>'};
  }
};

TEST(GlyphTransfer, EverySectionCarriesOverAndTheNameIsMadeUnique) {
  TSourceFont source;
  const std::vector<uint8_t> record = TransferRecord(source.A());
  TFontContainer target;
  target.AddGlyph(u"a");
  target.AddGlyph(u"b");
  TGlyphContainer& copy = target.AddGlyph(u"new");
  TMemoryStream in(record);
  copy.LoadGlyphDataFromStream(in, AllProperties(), {}, cpfKeep);
  EXPECT_EQ(in.Position(), static_cast<int64_t>(record.size()));
  EXPECT_EQ(copy.Name, u"a.001");  // the target has an "a" already
  EXPECT_EQ(copy.Note, u"a note");
  EXPECT_EQ(copy.ExportOptions, 5);
  EXPECT_EQ(copy.OTType, gotLigature);
  EXPECT_EQ(copy.LigaCompCount, 3);
  EXPECT_TRUE(copy.AutoAttach);
  EXPECT_EQ(copy.Expressions[2], u"b");
  EXPECT_EQ(copy.TagObject().TagIndex(), 2);  // by the colour the target gives that index
  EXPECT_EQ(copy.TagObject().TagColor(), target.TagSettings().TagColor(2));
  ASSERT_EQ(copy.ColorGlyphs().Count(), 1);
  EXPECT_EQ(copy.ColorGlyphs()[0].Glyph, &target.Glyph(1));  // by name
  EXPECT_EQ(copy.SVGDocument, source.A().SVGDocument);
  EXPECT_EQ(copy.Codepoints, (std::vector<int32_t>{0x61, 0xAA}));

  // Only the name selected: nothing else changes, the code points still follow their policy.
  TGlyphContainer& named = target.AddGlyph(u"x");
  TMemoryStream again(record);
  TGlyphPropertyFlags nameOnly;
  nameOnly.Include(gpfName);
  named.LoadGlyphDataFromStream(again, nameOnly, {}, cpfNone);
  EXPECT_EQ(named.Name, u"a.002");
  EXPECT_TRUE(named.Note.empty());
  EXPECT_EQ(named.OTType, gotAuto);
  EXPECT_TRUE(named.Codepoints.empty());
}

TEST(GlyphTransfer, CodePointPolicies) {
  TSourceFont source;
  const std::vector<uint8_t> record = TransferRecord(source.A());  // U+0061, U+00AA
  const struct {
    TCharacterPropertyFlag flag;
    std::vector<int32_t> copy, other;
  } cases[] = {
      {cpfNone, {0x41}, {0x61}},
      {cpfKeep, {0x41, 0xAA}, {0x61}},  // U+0061 stays with the glyph that has it
      {cpfOverrule, {0x61, 0xAA}, {}},  // moved here; the glyph's own U+0041 goes
      {cpfAdd, {0x41, 0x61, 0xAA}, {}},
  };
  for (const auto& c : cases) {
    TFontContainer target;
    TGlyphContainer& other = target.AddGlyph(u"other");
    TGlyphContainer& copy = target.AddGlyph(u"copy");
    target.AddCharacter(0x61, other.Index());
    target.AddCharacter(0x41, copy.Index());
    TMemoryStream in(record);
    copy.LoadGlyphDataFromStream(in, {}, {}, c.flag);
    std::sort(copy.Codepoints.begin(), copy.Codepoints.end());
    EXPECT_EQ(copy.Codepoints, c.copy) << c.flag;
    EXPECT_EQ(other.Codepoints, c.other) << c.flag;
    EXPECT_EQ(target.GlyphIndexByCodepoint(0xAA), c.flag == cpfNone ? -1 : copy.Index());
  }
}

TEST(GlyphTransfer, DamagedRecordsRaiseAndChangeNothing) {
  TSourceFont source;
  const std::vector<uint8_t> record = TransferRecord(source.A());
  std::vector<std::vector<uint8_t>> damaged;
  for (size_t cut : {size_t{0}, size_t{20}, size_t{40}, record.size() - 1})
    damaged.emplace_back(record.begin(), record.begin() + static_cast<std::ptrdiff_t>(cut));
  std::vector<uint8_t> farSection = record;
  farSection[4 * 6 + 2] = 0x7F;  // the code points' offset
  std::vector<uint8_t> hugeCount = record;
  hugeCount[static_cast<size_t>(hugeCount[24] | hugeCount[25] << 8) + 3] = 0x40;  // the code point count
  damaged.push_back(farSection);
  damaged.push_back(hugeCount);
  for (const auto& bytes : damaged) {
    TFontContainer target;
    TGlyphContainer& g = target.AddGlyph(u"kept");
    TMemoryStream in(bytes);
    EXPECT_ANY_THROW(g.LoadGlyphDataFromStream(in, AllProperties(), {}, cpfAdd)) << bytes.size();
    EXPECT_EQ(g.Name, u"kept");
    EXPECT_TRUE(g.Codepoints.empty());
    EXPECT_EQ(target.Characters().Count(), 0);
  }
}

TEST(OlderProjectBlocks, NamesColoursSvgAndPalettes) {
  TFontContainer font;
  for (const char16_t* n : {u".notdef", u"a", u"b\u00e9"}) font.AddGlyph(n);
  TFontPalette palette;
  palette.Colors = {0xFFFF0000, 0xFF0000FE, 0xFF00FF00};
  font.Palettes().Items.push_back(palette);
  font.Glyph(1).ColorGlyphs().Add(&font.Glyph(2), 1);
  font.Glyph(1).ColorGlyphs().Add(&font.Glyph(0), kForegroundPaletteEntry);
  font.Glyph(2).SVGDocument = {'s', 'v', 'g'};
  TMemoryStream names, colours, svg, palettes;
  font.SaveGlyphNamesToStream(names);
  font.SaveGlyphColorToStream(colours);
  font.SaveGlyphColorSVGToStream(svg);
  font.SavePalettesToStream(palettes);

  TFontContainer back;
  for (int i = 0; i < 3; ++i) back.AddGlyph();
  names.SetPosition(0);
  back.LoadGlyphNamesFromStream(names);
  EXPECT_EQ(back.Glyph(2).Name, u"b\u00e9");
  palettes.SetPosition(0);
  back.LoadPalettesFromStream(palettes, 2);
  ASSERT_EQ(back.Palettes().Count(), 1);
  EXPECT_EQ(back.Palettes().Items[0].Colors, palette.Colors);
  EXPECT_EQ(back.ColorPaletteEntryIndex, 1);  // the entry closest to opaque blue
  colours.SetPosition(0);
  back.LoadGlyphColorFromStream(colours, 3);
  ASSERT_EQ(back.Glyph(1).ColorGlyphs().Count(), 2);
  EXPECT_EQ(back.Glyph(1).ColorGlyphs()[0].Glyph, &back.Glyph(2));
  EXPECT_EQ(back.Glyph(1).ColorGlyphs()[1].PaletteEntryIndex, kForegroundPaletteEntry);
  svg.SetPosition(0);
  back.LoadGlyphColorSVGFromStream(svg, 3);
  EXPECT_EQ(back.Glyph(2).SVGDocument, font.Glyph(2).SVGDocument);

  // More glyphs than the font has, a block without palettes, truncated names: errors, and the
  // names stay as they were.
  colours.SetPosition(0);
  EXPECT_THROW(back.LoadGlyphColorFromStream(colours, 4), EListError);
  TMemoryStream empty;
  WriteUInt16BE(empty, 0);
  empty.SetPosition(0);
  EXPECT_THROW(back.LoadPalettesFromStream(empty, 2), EListError);
  EXPECT_EQ(back.Palettes().Count(), 1);
  TMemoryStream cut(std::vector<uint8_t>(names.Bytes().begin(), names.Bytes().end() - 1));
  EXPECT_ANY_THROW(back.LoadGlyphNamesFromStream(cut));
  EXPECT_EQ(back.Glyph(1).Name, u"a");
  // Colour layers by name: a missing glyph drops its layer, a bad entry becomes 0.
  TMemoryStream byName;
  WriteUInt16BE(byName, 3);
  for (const auto& [name, entry] : std::vector<std::pair<std::u16string, uint32_t>>{{u"a", 2}, {u"zz", 1}, {u".notdef", 9}}) {
    WriteUTF16BEStringWithLength(byName, name);
    WriteUInt32BE(byName, entry);
  }
  byName.SetPosition(0);
  back.Glyph(2).LoadColorDataFromStreamCB(byName);
  ASSERT_EQ(back.Glyph(2).ColorGlyphs().Count(), 2);
  EXPECT_EQ(back.Glyph(2).ColorGlyphs()[0].PaletteEntryIndex, 2);
  EXPECT_EQ(back.Glyph(2).ColorGlyphs()[1].PaletteEntryIndex, 0);
}

}  // namespace
}  // namespace vm::fe
