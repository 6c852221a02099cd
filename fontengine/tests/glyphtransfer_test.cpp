// The glyph transfer record between fonts with its code-point policies (DejaVuSans and a variable
// font among them), the colour-layer records, and the container's older project blocks (glyph
// names, colours, SVG documents, palettes).
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

#include "common/utils/strings.h"
#include "fontengine/container/fontcontainer.h"
#include "fontengine/tests/containerfixtures.h"
#include "fontengine/tests/testloader.h"
#include "fontengine/tests/varfont.h"

namespace vm::fe {
namespace {

// What aWrite writes into a fresh stream.
template <class F>
std::vector<uint8_t> Written(F aWrite) {
  TMemoryStream s;
  aWrite(s);
  return s.Bytes();
}

std::vector<uint8_t> TransferRecord(TGlyphContainer& aGlyph) {
  return Written([&](TMemoryStream& s) { aGlyph.SaveGlyphDataToStream(s); });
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
    A().SetGlyphNote(u"a note");
    A().SetExportOptions({eoAll, eoDesktop});
    A().SetOTType(gotLigature);
    A().SetLigaCompCount(3);
    A().SetAutoAttach(true);
    A().SetExpression(edAW, u"b");
    A().TagObject().SetTagIndex(2);  // a built-in tag: the target knows its colour
    A().ColorGlyphs().Add(Glyph(u"b"), kForegroundPaletteEntry);
    A().SetColorSVGDocument({'<', 's', '/', '>'});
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
  EXPECT_EQ(copy.GlyphNote(), u"a note");
  EXPECT_EQ(copy.ExportOptions(), (TGlyphExportOptions{eoAll, eoDesktop}));
  EXPECT_EQ(copy.OTType(), gotLigature);
  EXPECT_EQ(copy.LigaCompCount(), 3);
  EXPECT_TRUE(copy.AutoAttach());
  EXPECT_EQ(copy.Expressions[2], u"b");
  EXPECT_EQ(copy.TagObject().TagIndex(), 2);  // by the colour the target gives that index
  EXPECT_EQ(copy.TagObject().TagColor(), target.TagSettings().TagColor(2));
  ASSERT_EQ(copy.ColorGlyphs().Count(), 1);
  EXPECT_EQ(copy.ColorGlyphs()[0].Glyph(), &target.Glyph(1));  // by name
  EXPECT_EQ(copy.ColorSVGDocument(), source.A().ColorSVGDocument());
  EXPECT_EQ(copy.CodePoints().Items(), (std::vector<int32_t>{0x61, 0xAA}));

  // Only the name selected: nothing else changes, the code points still follow their policy.
  TGlyphContainer& named = target.AddGlyph(u"x");
  TMemoryStream again(record);
  TGlyphPropertyFlags nameOnly;
  nameOnly.Include(gpfName);
  named.LoadGlyphDataFromStream(again, nameOnly, {}, cpfNone);
  EXPECT_EQ(named.Name, u"a.002");
  EXPECT_TRUE(named.GlyphNote().empty());
  EXPECT_EQ(named.OTType(), gotAuto);
  EXPECT_TRUE(named.CodePoints().Empty());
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
    copy.CodePoints().Sort();
    EXPECT_EQ(copy.CodePoints().Items(), c.copy) << c.flag;
    EXPECT_EQ(other.CodePoints().Items(), c.other) << c.flag;
    EXPECT_EQ(target.GlyphIndexByCodepoint(0xAA), c.flag == cpfNone ? -1 : copy.Index());
  }
}

// Glyphs copied between DejaVuSans and the Inter variable font (two masters), both mapped from
// fontTools' character maps: the transfer record's code points follow the policy in the target's
// mapping, and the layer record brings the outline and advance to the target's default master.
TEST(GlyphTransfer, BetweenDejaVuAndAVariableFont) {
  TSourceFont dejavu;
  std::unique_ptr<testing::TVarTestFont> inter = testing::LoadVarTestFont(testing::kInterVariable);
  ASSERT_TRUE(inter && inter->Font);
  TFontContainer& target = *inter->Font;
  for (int32_t a = 0; a < inter->Axes.Count(); ++a) {
    target.VariationAxes().AddAxis(inter->Axes[a].AxisTag).Assign(inter->Axes[a]);
    target.FontMasters().AddVariationAxis(a);
  }
  target.FontMasters().AddMaster(testing::Tuple({1, 0}));
  testing::MapWithStandardNames(target, testing::kInterVariable);
  const int32_t interA = target.GlyphIndexByCodepoint(0x61), interB = target.GlyphIndexByCodepoint(0x62);
  ASSERT_GE(interA, 0);
  ASSERT_GE(interB, 0);
  const auto copyInto = [](TFontContainer& aTarget, TGlyphContainer& aSource, TCharacterPropertyFlag aPolicy) -> TGlyphContainer& {
    TGlyphContainer& copy = aTarget.AddGlyph(u"copy");
    TMemoryStream record(TransferRecord(aSource));
    TGlyphPropertyFlags none;
    copy.LoadGlyphDataFromStream(record, none, {}, aPolicy);
    TMemoryStream layer;
    aSource.SaveInstanceToUniversalStream(layer, *aSource.FontContainer()->FontMasters().DefaultMaster());
    layer.SetPosition(0);
    TGlyphPropertyFlags outline;
    outline.Include(gpOutline);
    outline.Include(gpMetrics);
    TMetricsPropertyFlags sides;
    sides.Include(mpAW);
    copy.LoadInstanceFromUniversalStream(layer, *aTarget.FontMasters().DefaultMaster(), false, 1, outline, sides);
    return copy;
  };
  const auto sameOutline = [](TGlyphContainer& aCopy, TGlyphContainer& aSource) {
    EXPECT_EQ(aCopy.MainOutline().NumberOfPoints(), aSource.MainOutline().NumberOfPoints());
    EXPECT_EQ(aCopy.MainOutline().NumberOfContours(), aSource.MainOutline().NumberOfContours());
    const TDoubleRect a = aCopy.MainOutline().BoundingBox(), b = aSource.MainOutline().BoundingBox();
    EXPECT_EQ(a.Left, b.Left);
    EXPECT_EQ(a.Top, b.Top);
    EXPECT_EQ(a.Right, b.Right);
    EXPECT_EQ(a.Bottom, b.Bottom);
    EXPECT_EQ(aCopy.Metrics().ValueAW(), aSource.Metrics().ValueAW());
  };

  // DejaVu's "a" (U+0061, U+00AA) into Inter, overruling: Inter's own glyph gives U+0061 up.
  TGlyphContainer& a = copyInto(target, dejavu.A(), cpfOverrule);
  EXPECT_EQ(target.GlyphIndexByCodepoint(0x61), a.Index());
  EXPECT_EQ(target.GlyphIndexByCodepoint(0xAA), a.Index());
  EXPECT_EQ(std::count(target.Glyph(interA).CodePoints().begin(), target.Glyph(interA).CodePoints().end(), 0x61), 0);
  sameOutline(a, dejavu.A());
  EXPECT_EQ(a.Layers().Count(), 1);  // the default master's layer only

  // Inter's "b" into DejaVu: kept, U+0062 stays with DejaVu's "b"; added, it moves to the copy.
  TGlyphContainer& kept = copyInto(dejavu.Font(), target.Glyph(interB), cpfKeep);
  EXPECT_TRUE(kept.CodePoints().Empty());
  EXPECT_EQ(dejavu.Font().GlyphIndexByCodepoint(0x62), dejavu.Glyph(u"b")->Index());
  sameOutline(kept, target.Glyph(interB));
  TGlyphContainer& added = copyInto(dejavu.Font(), target.Glyph(interB), cpfAdd);
  EXPECT_EQ(dejavu.Font().GlyphIndexByCodepoint(0x62), added.Index());
  EXPECT_TRUE(dejavu.Glyph(u"b")->CodePoints().Empty());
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
    EXPECT_TRUE(g.CodePoints().Empty());
    EXPECT_EQ(target.Characters().Count(), 0);
  }
}

// A name read from a project stream, in a glyph record or in the older names block, keeps what
// comes before its first line break or NUL, as every glyph name does.
TEST(OlderProjectBlocks, NamesReadFromAStreamStopAtALineBreak) {
  const std::u16string stored[] = {u"a\nb", u"c\rd", std::u16string(u"e\0f", 3)};
  const std::u16string kept[] = {u"a", u"c", u"e"};
  TMemoryStream names;
  for (const std::u16string& n : stored) WriteUTF16BEStringWithLength(names, n);
  TFontContainer back;
  for (int i = 0; i < 3; ++i) back.AddGlyph();
  names.SetPosition(0);
  back.LoadGlyphNamesFromStream(names);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(back.Glyph(i).Name, kept[i]) << i;

  for (int i = 0; i < 3; ++i) {
    TFontContainer font;
    // The record is made with a name of the stored one's length, whose middle character is then
    // replaced by the stored one's in the record's bytes: no glyph holds such a name itself.
    std::u16string placeholder = stored[i];
    placeholder[1] = u'_';
    TGlyphContainer& g = font.AddGlyph();
    g.SetName(placeholder);
    TMemoryStream record;
    g.SaveGlyphToStreamQS14(record);
    std::vector<uint8_t>& bytes = record.Bytes();
    const uint8_t pattern[] = {0, static_cast<uint8_t>(placeholder[0]), 0, '_', 0, static_cast<uint8_t>(placeholder[2])};
    const auto at = std::search(bytes.begin(), bytes.end(), std::begin(pattern), std::end(pattern));
    ASSERT_NE(at, bytes.end()) << i;
    at[3] = static_cast<uint8_t>(stored[i][1]);
    TFontContainer other;
    TGlyphContainer& read = other.AddGlyph();
    record.SetPosition(0);
    read.LoadGlyphFromStreamQS14(record, TFontContainer::kGlyphBlockVersion);
    EXPECT_EQ(read.Name, kept[i]) << i;
  }
}

TEST(OlderProjectBlocks, NamesColoursSvgAndPalettes) {
  TFontContainer font;
  for (const char16_t* n : {u".notdef", u"a", u"b\u00e9"}) font.AddGlyph(n);
  const TFontPalette palette{0xFFFF0000, 0xFF0000FE, 0xFF00FF00};
  font.Palettes().Add(palette);
  font.Glyph(1).ColorGlyphs().Add(&font.Glyph(2), 1);
  font.Glyph(1).ColorGlyphs().Add(&font.Glyph(0), kForegroundPaletteEntry);
  font.Glyph(2).SetColorSVGDocument({'s', 'v', 'g'});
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
  EXPECT_EQ(back.Palettes()[0], palette);
  EXPECT_EQ(back.ColorPaletteEntryIndex(), 1);  // the entry closest to opaque blue
  colours.SetPosition(0);
  back.LoadGlyphColorFromStream(colours, 3);
  ASSERT_EQ(back.Glyph(1).ColorGlyphs().Count(), 2);
  EXPECT_EQ(back.Glyph(1).ColorGlyphs()[0].Glyph(), &back.Glyph(2));
  EXPECT_EQ(back.Glyph(1).ColorGlyphs()[1].PaletteEntryIndex(), kForegroundPaletteEntry);
  svg.SetPosition(0);
  back.LoadGlyphColorSVGFromStream(svg, 3);
  EXPECT_EQ(back.Glyph(2).ColorSVGDocument(), font.Glyph(2).ColorSVGDocument());

  // More glyphs than the font has, truncated names: errors, and the names stay as they were.
  colours.SetPosition(0);
  EXPECT_THROW(back.LoadGlyphColorFromStream(colours, 4), EListError);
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
  EXPECT_EQ(back.Glyph(2).ColorGlyphs()[0].PaletteEntryIndex(), 2);
  EXPECT_EQ(back.Glyph(2).ColorGlyphs()[1].PaletteEntryIndex(), 0);
  // A block without palettes (a font without colours) loads without them, and saves as it was.
  TMemoryStream empty;
  WriteUInt16BE(empty, 0);
  empty.SetPosition(0);
  back.LoadPalettesFromStream(empty, 2);
  EXPECT_EQ(back.Palettes().Count(), 0);
  EXPECT_EQ(back.ColorPaletteIndex(), 0);
  TMemoryStream again;
  back.SavePalettesToStream(again);
  EXPECT_EQ(again.Bytes(), empty.Bytes());
}

// Older-generation glyph properties of version aVersion: name "old", tag 3 (index 2), class 2,
// count 4, LSB 10, AW 600, TSB 5, AH 900, export options 7, auto attach, expressions "", "a", "".
std::vector<uint8_t> OlderProperties(uint32_t aVersion, int32_t aLigatureCount = 4) {
  TMemoryStream s;
  WriteUTF16BEStringWithLength(s, u"old");
  WriteInteger(s, 3);
  if (aVersion > 1) {
    WriteInteger(s, 0x102);  // only the low byte is the class
    WriteInteger(s, aLigatureCount);
  }
  if (aVersion > 2)
    for (int32_t v : {10, 600, 5, 900}) WriteInt32BE(s, v);
  if (aVersion > 3) WriteUInt16BE(s, 7);
  if (aVersion > 4) WriteBoolean(s, true);
  if (aVersion > 5)
    for (const char16_t* e : {u"", u"a", u""}) WriteUTF16BEStringWithLength(s, e);
  return s.Bytes();
}

// A glyph's SVG document taken from a stream: a given number of bytes, or a block with its size
// in front; a size past the stream's end is an error that leaves the document as it was.
TEST(OlderProjectBlocks, SvgDocumentsFromAStream) {
  const std::vector<uint8_t> bytes = {'a', 'b', 'c', 'd', 'e'};
  const struct {
    const char* name;
    std::vector<uint8_t> stream;
    bool sized;    // the size is the stream's first four bytes (big-endian)
    int32_t size;  // otherwise this size is given
    std::string document;  // "!" for an error
    int64_t position;
  } cases[] = {
      {"three bytes", bytes, false, 3, "abc", 3},
      {"no bytes", bytes, false, 0, "", 0},
      {"a negative size", bytes, false, -4, "", 0},
      {"more bytes than there are", bytes, false, 6, "!", 0},
      {"a sized block", {0, 0, 0, 2, 'x', 'y', 'z'}, true, 0, "xy", 6},
      {"an empty block", {0, 0, 0, 0}, true, 0, "", 4},
      {"a block past the end", {0, 0, 0, 9, 'x'}, true, 0, "!", 4},
      {"a size beyond any stream", {0x80, 0, 0, 0, 'x'}, true, 0, "!", 4},
      {"a cut size", {0, 0}, true, 0, "!", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TFontContainer font;
    TGlyphContainer& g = font.AddGlyph(u"a");
    g.SetColorSVGDocument({'o', 'l', 'd'});
    g.ResetStates();
    TMemoryStream in(c.stream);
    auto read = [&] { c.sized ? g.ColorSVGDocumentFromStreamEx(in) : g.ColorSVGDocumentFromStream(in, c.size); };
    if (c.document == "!") {
      EXPECT_THROW(read(), EReadError);
      EXPECT_EQ(std::string(g.ColorSVGDocument().begin(), g.ColorSVGDocument().end()), "old");
      EXPECT_FALSE(g.Has(gsPropertyChanged));
    } else {
      read();
      EXPECT_EQ(std::string(g.ColorSVGDocument().begin(), g.ColorSVGDocument().end()), c.document);
      EXPECT_TRUE(g.Has(gsPropertyChanged));
    }
    EXPECT_EQ(in.Position(), c.position);
  }
}

TEST(OlderProjectBlocks, GlyphPropertiesOfEachVersion) {
  for (uint32_t version = 1; version <= 6; ++version) {
    TFontContainer font;
    TGlyphContainer& g = font.AddGlyph(u"new");
    testing::AddSquare(g.MainOutline(), 0, 100);
    const std::vector<uint8_t> bytes = OlderProperties(version);
    TMemoryStream in(bytes);
    g.LoadPropertiesFromStreamQS13(in, version);
    EXPECT_EQ(in.Position(), in.Size()) << version;
    EXPECT_EQ(g.Name, u"old");
    EXPECT_EQ(g.TagObject().TagIndex(), 2);
    EXPECT_EQ(g.OTType(), version > 1 ? gotLigature : gotAuto) << version;
    EXPECT_EQ(g.LigaCompCount(), version > 1 ? 4 : 2) << version;  // else the count a new glyph has
    EXPECT_DOUBLE_EQ(g.Metrics().ValueAW(), version > 2 ? 600 : 0) << version;
    EXPECT_DOUBLE_EQ(g.Metrics().LegacyQS13LSB(), version > 2 ? 10 : 0) << version;
    EXPECT_DOUBLE_EQ(g.Metrics().ValueAH(), version > 2 ? 900 : 0) << version;
    if (version > 2) {
      EXPECT_DOUBLE_EQ(g.Metrics().VerticalOffset() - g.MainOutline().BoundingBoxInk().Bottom, 5);
    }
    // Without the field the glyph keeps a new glyph's options.
    EXPECT_EQ(g.ExportOptions(), (version > 3 ? TGlyphExportOptions{eoAll, eoNone, eoDesktop} : TGlyphExportOptions{eoAll}))
        << version;
    EXPECT_EQ(g.AutoAttach(), version > 4) << version;
    EXPECT_EQ(g.Expressions[1], version > 5 ? u"a" : u"") << version;
    EXPECT_EQ(g.Metrics().TargetRSB(), version > 5 ? etGlyph : etValue) << version;
    EXPECT_EQ(g.Metrics().TargetLSB(), etValue);
  }
}

// The older record's ligature component count is 32-bit and kept whole: a count of no use
// (none or less) leaves the ligature one component, not one cut to 16 bits.
TEST(OlderProjectBlocks, TheLigatureCountOfTheOlderRecordIsKeptWhole) {
  const struct {
    int32_t stored, count, used;
  } cases[] = {{-1, -1, 1}, {0, 0, 1}, {70000, 70000, 70000}, {3, 3, 3}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.stored);
    TFontContainer font;
    TGlyphContainer& g = font.AddGlyph(u"new");
    const std::vector<uint8_t> bytes = OlderProperties(2, c.stored);
    TMemoryStream in(bytes);
    g.LoadPropertiesFromStreamQS13(in, 2);
    ASSERT_EQ(g.OTType(), gotLigature);
    EXPECT_EQ(g.LigaCompCount(), c.count);
    EXPECT_EQ(g.LigaCompCountUsed(), c.used);
  }
}

TEST(OlderProjectBlocks, GlyphBlocksOfTheOlderGenerationPutTheGlyphsBackWhenTheyFail) {
  TFontContainer font;
  font.AddGlyph(u"first");
  font.AddGlyph(u"second");
  // Outline records of version 1: the oldest outline record (kind 1, box, one contour of a square
  // 100 units wide, instructions, the version-4 byte absent), then Int32BE LSB 30 and AW 500.
  TMemoryStream block;
  WriteUInt32BE(block, 1);
  WriteUInt32BE(block, 2);
  WriteUInt32BE(block, 0);
  WriteUInt32BE(block, 0);
  std::vector<uint32_t> ends;
  for (int i = 0; i < 2; ++i) {
    WriteUInt16BE(block, 1);
    for (double v : {0.0, 0.0, 100.0, 100.0}) WriteDouble(block, v);
    WriteUInt32BE(block, 1);
    WriteUInt16BE(block, 0);  // a quadratic contour; no closed flag before version 3
    WriteInt32BE(block, 4);
    for (const auto& [x, y] : std::vector<std::pair<double, double>>{{0, 0}, {0, 100}, {100, 100}, {100, 0}}) {
      WriteUInt16BE(block, 1);
      WriteDouble(block, x);
      WriteDouble(block, y);
    }
    WriteUInt32BE(block, 0);  // no instructions
    WriteInt32BE(block, 30);
    WriteInt32BE(block, 500);
    ends.push_back(static_cast<uint32_t>(block.Position()));
  }
  block.SetPosition(8);
  for (uint32_t e : ends) WriteUInt32BE(block, e);
  block.SetPosition(0);
  font.LoadGlyphOutlinesFromStreamQS13(block, false);
  for (int32_t i = 0; i < 2; ++i) {
    EXPECT_DOUBLE_EQ(font.Glyph(i).MainOutline().BoundingBoxInk().Left, 30);
    EXPECT_DOUBLE_EQ(font.Glyph(i).Metrics().ValueAW(), 500);
    EXPECT_FALSE(font.Glyph(i).Has(gsLoading));
  }
  // More records than glyphs, and a record cut short: errors, and the glyphs stay as they were.
  std::vector<uint8_t> three = block.Bytes();
  three[7] = 3;
  TMemoryStream tooMany(three);
  EXPECT_THROW(font.LoadGlyphOutlinesFromStreamQS13(tooMany, false), EListError);
  TMemoryStream props;
  WriteInteger(props, 6);
  WriteInteger(props, 0);
  const std::vector<uint8_t> one = OlderProperties(6);
  props.Write(one.data(), static_cast<int64_t>(one.size()));
  props.Write(one.data(), static_cast<int64_t>(one.size()) - 3);
  props.SetPosition(0);
  EXPECT_ANY_THROW(font.LoadGlyphPropsFromStreamQS13(props, 2));
  EXPECT_EQ(font.Glyph(0).Name, u"first");
  EXPECT_EQ(font.Glyph(1).Name, u"second");
  EXPECT_DOUBLE_EQ(font.Glyph(0).MainOutline().BoundingBoxInk().Left, 30);
  EXPECT_FALSE(font.IsUpdating());
  TMemoryStream none;
  WriteInteger(none, 0);
  none.SetPosition(0);
  font.LoadGlyphPropsFromStreamQS13(none, 2);  // version 0: the block ends after its version
  EXPECT_EQ(none.Position(), 4);
}

}  // namespace
}  // namespace vm::fe

namespace vm::fe {
namespace {

std::vector<uint8_t> ProjectBytes(TFontContainer& aFont) {
  return Written([&](TMemoryStream& s) { aFont.SaveToProjectStreamEx(s); });
}

// A deep copy writes the same project stream as its source; colour layers and components name the
// copy's own glyphs.
TEST(ContainerCopy, AssignCopiesEverythingTheProjectStreamHolds) {
  TSourceFont source;
  TFontContainer& from = source.Font();
  testing::AddWeightMaster(from, 100, 400, 900);
  from.ForceDefaultInstance();
  from.GaspRanges().Generate(400);
  from.UnknownTables().Add("ZZZZ").MemoryStream().Bytes() = {1, 2};
  from.UniVarSequences().AddSequence(0x61, 0xFE00, &source.A());
  from.Palettes().Add({0xFF112233});
  TGlyphContainer* aacute = source.Glyph(u"aacute");
  ASSERT_NE(aacute, nullptr);
  ASSERT_TRUE(aacute->MainOutline().HasComposites());

  TFontContainer copy;
  copy.AddGlyph(u"old");
  copy.Assign(from);
  EXPECT_FALSE(copy.IsUpdating());
  EXPECT_EQ(copy.FontId(), from.FontId());
  EXPECT_EQ(ProjectBytes(copy), ProjectBytes(from));
  TGlyphContainer* copied = nullptr;
  ASSERT_TRUE(copy.GlyphByName(u"a", copied));
  ASSERT_EQ(copied->ColorGlyphs().Count(), 1);
  EXPECT_EQ(copied->ColorGlyphs()[0].Glyph()->FontContainer(), &copy);
  TGlyphContainer* member = copy.Glyph(aacute->Index()).MainOutline().Elements().OutlineComponents()[0]->Glyph();
  ASSERT_NE(member, nullptr);
  EXPECT_EQ(member->FontContainer(), &copy);
  EXPECT_EQ(copy.GlyphIndexByCodepoint(0xAA), copied->Index());

  // The calculated classes follow by index.
  from.InitOTTypeCalc(true);
  copy.AssignOtherFields(from);
  EXPECT_EQ(copied->OTTypeCalc(), gotBase);
}

}  // namespace
}  // namespace vm::fe
