// The table operations between the tables and the font model, case by case: the SVG table's
// version check, document tagging and compression; gasp's ten values both ways and Remove; the
// export rules of head, hhea, vhea, OS/2 and post (style bits, rounding of the box, clamping,
// fixed pitch, the typo flag); the character map's glyph mappings read back from a stream; the
// container's gasp ranges against a master's metrics; and what the importer stores on the
// container (the metrics of AllowNonZeroOffset, the GDEF classes, the instances' OS/2 values).
#include <gtest/gtest.h>

#include <string>

#include "common/streams/stream.h"
#include "common/utils/readerwriter.h"
#include "fontengine/container/fontcontainer.h"
#include "fontengine/import/importedlayout.h"
#include "fontengine/import/opentypeimporter.h"
#include "fontengine/tables/tablecmap.h"
#include "fontengine/tables/tablegasp.h"
#include "fontengine/tables/tablehead.h"
#include "fontengine/tables/tablehhea.h"
#include "fontengine/tables/tableos2.h"
#include "fontengine/tables/tablepost.h"
#include "fontengine/tables/tablesvg.h"
#include "fontengine/tests/importdump.h"
#include "fontengine/tests/sfntfile.h"
#include "fontengine/variations/vardatatypes.h"
#include "fontengine/variations/fontvariationmetrics.h"
#include "fontengine/variations/variationbase.h"

namespace vm::fe {
namespace {

std::span<const uint8_t> Bytes(const std::string& aText) { return {reinterpret_cast<const uint8_t*>(aText.data()), aText.size()}; }
std::string Text(const std::vector<uint8_t>& aBytes) { return std::string(aBytes.begin(), aBytes.end()); }

// An SVG table of one document of the given bytes for glyph 1 (version as given).
std::vector<uint8_t> SvgTable(uint16_t aVersion, const std::vector<uint8_t>& aDocument) {
  std::vector<uint8_t> out;
  TBigEndianWriter w(out);
  w.WriteUInt16(aVersion);
  w.WriteUInt32(10);
  w.WriteUInt32(0);
  w.WriteUInt16(1);
  w.WriteUInt16(1);
  w.WriteUInt16(1);
  w.WriteUInt32(14);
  w.WriteUInt32(static_cast<uint32_t>(aDocument.size()));
  out.insert(out.end(), aDocument.begin(), aDocument.end());
  return out;
}

TEST(SvgTable, VersionsGzipRecognitionAndWriting) {
  TTableSVG svg;
  EXPECT_THROW(
      try { svg.LoadFromBytes(SvgTable(1, {'<', 's', 'v', 'g', '/', '>'})); } catch (const FontException& e) {
        EXPECT_STREQ(e.what(), "Unknown SVG table version (1)");
        throw;
      },
      FontException);
  // Only more than two bytes that begin with the gzip magic and deflate are inflated.
  const std::string doc = "<svg xmlns='http://www.w3.org/2000/svg'/>";
  const std::vector<uint8_t> gz = GzipBytes(Bytes(doc));
  const struct {
    std::vector<uint8_t> Stored;
    std::string Read;
  } cases[] = {{gz, doc},
               {{0x1F, 0x8B}, "\x1F\x8B"},
               {{0x1F, 0x8B, 0x09, 0, 0}, std::string("\x1F\x8B\x09\0\0", 5)},
               {{'<', 's', 'v', 'g', '/', '>'}, "<svg/>"}};
  for (const auto& c : cases) {
    svg.LoadFromBytes(SvgTable(0, c.Stored));
    ASSERT_EQ(svg.Documents.size(), 1u);
    EXPECT_EQ(Text(svg.Documents[0].Data), c.Read);
    // Written, every document is gzip-compressed, each on its own.
    const std::vector<uint8_t> written = svg.SaveToBytes();
    ASSERT_GT(written.size(), 27u);
    EXPECT_EQ(written[24], 0x1F);
    EXPECT_EQ(written[25], 0x8B);
    EXPECT_EQ(written[26], 0x08);
    TTableSVG again;
    again.LoadFromBytes(written);
    EXPECT_EQ(again.Documents[0].Data, svg.Documents[0].Data);
  }
}

TEST(SvgTable, AddDocumentNamesTheGlyphInTheRootElement) {
  const struct {
    std::string Given, Stored;
  } cases[] = {
      {"<svg xmlns='http://www.w3.org/2000/svg'><rect/></svg>", "<svg id=\"glyph7\" xmlns='http://www.w3.org/2000/svg'><rect/></svg>"},
      {"<svg/>", "<svg id=\"glyph7\"/>"},
      {"<svg id='old' width='5'/>", "<svg id='glyph7' width='5'/>"},
      {"<?xml version='1.0'?>\n<svg\n id = \"x\"><g id='inner'/></svg>", "<?xml version='1.0'?>\n<svg\n id = \"glyph7\"><g id='inner'/></svg>"},
      {"<svg><unclosed></svg>", "<svg><unclosed></svg>"},  // not XML: the bytes as given
  };
  for (const auto& c : cases) {
    TTableSVG svg;
    svg.AddDocument(7, Bytes(c.Given));
    ASSERT_EQ(svg.Documents.size(), 1u);
    EXPECT_EQ(svg.Documents[0].StartGlyphID, 7);
    EXPECT_EQ(svg.Documents[0].EndGlyphID, 7);
    EXPECT_EQ(Text(svg.Documents[0].Data), c.Stored) << c.Given;
  }
}

TEST(GaspTable, TenValuesBothWaysAndRemove) {
  TTableGasp gasp;
  for (int32_t i = 0; i < 12; ++i) gasp.AddRange(10 * (i + 1), 15);
  TVariationMetricsInterpolated v{TVarTuple()};
  v.SetGasp(9, -1);
  gasp.VariationMetricsImport(v);
  for (int32_t i = 0; i < 10; ++i) EXPECT_EQ(v.GetGasp(i), 10 * (i + 1)) << i;
  for (int32_t i = 0; i < 10; ++i) v.SetGasp(i, 1000 + i);
  gasp.MetricsExport(v);
  for (int32_t i = 0; i < 10; ++i) EXPECT_EQ(gasp.Items(i).RangeMaxPPEM, 1000 + i);
  EXPECT_EQ(gasp.Items(10).RangeMaxPPEM, 110);  // beyond ten: untouched
  EXPECT_EQ(gasp.Items(11).RangeMaxPPEM, 120);
  // A short table leaves the later values as they were.
  TTableGasp two;
  two.AddRange(8, 10);
  two.AddRange(0xFFFF, 15);
  two.VariationMetricsImport(v);
  EXPECT_EQ(v.GetGasp(0), 8);
  EXPECT_EQ(v.GetGasp(1), 0xFFFF);
  EXPECT_EQ(v.GetGasp(2), 1002);
  // Remove takes the very range, not an equal one.
  TGaspRange equal = two.Items(0);
  EXPECT_FALSE(two.Remove(equal));
  EXPECT_TRUE(two.Remove(two.Items(0)));
  ASSERT_EQ(two.Count(), 1);
  EXPECT_EQ(two.Items(0).RangeMaxPPEM, 0xFFFF);
}

TEST(ContainerGasp, ProcessAndUpdateMetricsTouchTheFirstTenOnly) {
  TGaspRanges ranges;
  for (int32_t i = 0; i < 12; ++i) ranges.AddGaspRange(i + 1, 15);
  TVariationMetricsInterpolated v{TVarTuple()};
  for (int32_t i = 0; i < 10; ++i) v.SetGasp(i, 100 + i);
  ranges.ProcessMetrics(v);
  for (int32_t i = 0; i < 10; ++i) EXPECT_EQ(ranges[i].RangeMaxPPEM, 100 + i);
  EXPECT_EQ(ranges[10].RangeMaxPPEM, 11);
  EXPECT_EQ(ranges[11].RangeMaxPPEM, 12);
  TGaspRanges three;
  three.Generate(700);
  TVariationMetricsInterpolated w{TVarTuple()};
  w.SetGasp(5, 55);
  three.UpdateMetrics(w);
  EXPECT_EQ(w.GetGasp(0), 7);
  EXPECT_EQ(w.GetGasp(1), 17);
  EXPECT_EQ(w.GetGasp(2), 0xFFFF);
  EXPECT_EQ(w.GetGasp(5), 55);
}

TEST(HeadExport, StyleBitsBoxAndLowestSize) {
  const struct {
    int32_t Selection;
    uint16_t MacStyle;
  } styles[] = {{0x40, 0}, {0x20, 1}, {0x01, 2}, {0x21, 3}, {0x02, 4}, {0x08, 8}, {0x2B, 15}, {0x10 | 0x04 | 0x80, 0}};
  TGlobalMetrics gm;
  gm.UnitsPerEm = 1000;
  gm.LowestRecPPEM = 3;
  gm.Flags = 0x0B;
  TCalculatedProperties p;
  p.BoundingBoxInfo.BoundingBox = {-10.5, -200.25, 900.1, 40000};
  for (const auto& s : styles) {
    TVarInstance instance;
    instance.Selection = s.Selection;
    TTableHead head;
    head.MetricsExport(gm, instance, p);
    EXPECT_EQ(head.MacStyle, s.MacStyle) << s.Selection;
    EXPECT_EQ(head.xMin, -11);
    EXPECT_EQ(head.yMin, -201);
    EXPECT_EQ(head.xMax, 901);
    EXPECT_EQ(head.yMax, 32767);
    EXPECT_EQ(head.LowestRecPPEM, 7);
    EXPECT_EQ(head.fUnitsPerEm, 1000);
    EXPECT_EQ(head.fFlags, 0x0B);
  }
}

TEST(MetricsHeaderExport, ValuesAreClampedToTheirFields) {
  TVariationMetricsInterpolated v{TVarTuple()};
  v.CaretSlopeRise = 1;
  v.CaretSlopeRun = 40000;
  v.VertTypoAscender = 500;
  v.VertCaretOffset = -40000;
  TVariationMetricsExInterpolated e{TVarTuple()};
  e.Ascender = 900;
  e.Descender = -300;
  e.LineGap = 70000;
  TCalculatedProperties p;
  p.AdvanceWidthMax = 70000;
  p.MinLeftSideBearing = -40000;
  p.MinRightSideBearing = 12;
  p.MaxXExtent = 33000;
  p.AdvanceHeightMax = -5;
  p.MinTopSideBearing = 3;
  TTableHhea hhea;
  hhea.Reserved[1] = 9;
  hhea.MetricDataFormat = 4;
  hhea.MetricsExport(v, e, p, 42);
  EXPECT_EQ(hhea.fVersion.AsInt32(), 0x10000);
  EXPECT_EQ(hhea.Ascender, 900);
  EXPECT_EQ(hhea.LineGap, 32767);
  EXPECT_EQ(hhea.AdvanceMax, 65535);
  EXPECT_EQ(hhea.MinSideBearing1, -32768);
  EXPECT_EQ(hhea.MinSideBearing2, 12);
  EXPECT_EQ(hhea.MaxExtent, 32767);
  EXPECT_EQ(hhea.CaretSlopeRun, 32767);
  EXPECT_EQ(hhea.Reserved[1], 0);
  EXPECT_EQ(hhea.MetricDataFormat, 0);
  EXPECT_EQ(hhea.NumberOfHMetrics(), 42);
  TTableVhea vhea;
  vhea.NumberOfLongMetrics = 17;
  vhea.MetricsExport(v, p);
  EXPECT_EQ(vhea.fVersion.AsInt32(), 0x11000);  // left as it was
  EXPECT_EQ(vhea.NumOfLongVerMetrics(), 17);
  EXPECT_EQ(vhea.Ascender, 500);
  EXPECT_EQ(vhea.AdvanceMax, 0);
  EXPECT_EQ(vhea.MinSideBearing1, 3);
  EXPECT_EQ(vhea.CaretOffset, -32768);
}

TEST(OS2Export, VersionSelectionAndCharacters) {
  TGlobalMetrics gm;
  gm.VendID = "ABCD";
  gm.FontEmbedding = 4;
  TVariationMetricsInterpolated v{TVarTuple()};
  v.WinAscent = 900;
  v.WinDescent = 250;
  v.TypoDescender = -200;
  TVarInstance instance;
  instance.WeightClass = 700;
  instance.WidthClass = 3;
  instance.FamilyClass = 0x0802;
  instance.Selection = 0x21 | 0x80;
  TCalculatedProperties p;
  p.FirstCharacter = 0x20;
  p.LastCharacter = 0x1F600;
  p.BreakChar = 0x20;
  p.AvgCharWidth = 512;
  for (const bool symbol : {false, true})
    for (const bool typo : {false, true}) {
      gm.UseTypoMetrics = typo;
      TTableOS_2 os2;
      os2.usMaxContext = 5;
      os2.usDefaultChar = 9;
      os2.ExportData(gm, v, instance, p, symbol);
      EXPECT_EQ(os2.Version, symbol ? 1 : 4);
      EXPECT_EQ(os2.fsSelection, 0x21 | (typo ? 0x80 : 0));
      EXPECT_EQ(os2.usFirstCharIndex, 0x20);
      EXPECT_EQ(os2.usLastCharIndex, 0xFFFF);
      EXPECT_EQ(os2.usWinAscent, 900);
      EXPECT_EQ(os2.usWinDescent, 250);
      EXPECT_EQ(os2.sTypoDescender, -200);
      EXPECT_EQ(os2.usWeightClass, 700);
      EXPECT_EQ(os2.usWidthClass, 3);
      EXPECT_EQ(os2.sFamilyClass, 0x0802);
      EXPECT_EQ(os2.fsType, 4);
      EXPECT_EQ(os2.xAvgCharWidth, 512);
      EXPECT_EQ(os2.usDefaultChar, 0);
      EXPECT_EQ(os2.usMaxContext, 0);
      EXPECT_EQ(os2.achVendID, TTag("ABCD"));
      // Read back into an instance, the table gives what it took.
      TVarInstance back;
      os2.VarInstanceImport(back);
      EXPECT_EQ(back.Selection, os2.fsSelection);
      EXPECT_EQ(back.FamilyClass, 0x0802);
    }
}

TEST(PostExport, FixedPitchFollowsThePanose) {
  const struct {
    uint8_t Family, Proportion;
    uint32_t Fixed;
  } cases[] = {{2, 9, 1}, {2, 3, 0}, {3, 9, 0}, {0, 9, 0}};
  TVariationMetricsInterpolated v{TVarTuple()};
  v.UnderlinePosition = -75;
  v.UnderlineThickness = 50;
  TVariationMetricsExInterpolated e{TVarTuple()};
  e.ItalicAngle = -12.5;
  for (const auto& c : cases) {
    TVarInstance instance;
    instance.Panose.FamilyType = c.Family;
    instance.Panose.Proportion = c.Proportion;
    TTablePost post;
    post.ExportData(v, e, instance);
    EXPECT_EQ(post.fIsFixedPitch, c.Fixed) << int(c.Family) << " " << int(c.Proportion);
    EXPECT_EQ(post.fItalicAngle.AsInt32(), -12 * 65536 - 32768);
    EXPECT_EQ(post.fUnderlinePosition, -75);
    EXPECT_EQ(post.fUnderlineThickness, 50);
    TVariationMetricsInterpolated back{TVarTuple()};
    TVariationMetricsExInterpolated backEx{TVarTuple()};
    post.VariationMetricsImport(back);
    post.GlobalMetricsImport(backEx);
    EXPECT_EQ(back.UnderlinePosition, -75);
    EXPECT_EQ(backEx.ItalicAngle, -12.5);
  }
}

TEST(CmapEditing, GlyphMappingsReadBackFromAStream) {
  TTableCmap cmap;
  TCmapMappingTable& t = cmap.CmapMappingTable();
  t.AddNewPlatform(3, 1, 4);
  t.AddNewPlatform(0, 3, 4);
  for (const auto& [p, e] : {std::pair<uint16_t, uint16_t>{3, 1}, {0, 3}}) {
    t.AddMapping(p, e, 5, 0x41);
    t.AddMapping(p, e, 5, 0x42);
    t.AddMapping(p, e, 7, 0x43);
  }
  // Per entry from the last: a count and 16-bit codes.
  TMemoryStream source;
  for (const std::vector<uint16_t>& codes : {std::vector<uint16_t>{0x42, 0x44}, std::vector<uint16_t>{0x43}}) {
    WriteUInt16BE(source, static_cast<uint16_t>(codes.size()));
    for (uint16_t c : codes) WriteUInt16BE(source, c);
  }
  source.SetPosition(0);
  TMemoryStream unused;
  cmap.LoadNewAndSaveOldGlyphMappingsFromStreamToStream(source, unused, 5, true);
  EXPECT_EQ(unused.Size(), 0);
  auto codesOf = [&](uint16_t aPlatform, uint16_t aEncoding, int32_t aGlyph) {
    std::vector<int32_t> out;
    for (const auto& m : cmap.GetCmapEncodingSubTable(aPlatform, aEncoding)->Mappings())
      if (m.GlyphIndex == aGlyph) out.push_back(m.Character);
    std::sort(out.begin(), out.end());
    return out;
  };
  // The glyph's pairs went as for a removed glyph (glyph 7 became 6); the codes read were added
  // for it, but not a code the subtable maps already. The entries are in order, (0, 3) first, so
  // the first counts in the stream are (3, 1)'s.
  EXPECT_EQ(codesOf(3, 1, 5), (std::vector<int32_t>{0x42, 0x44}));
  EXPECT_EQ(codesOf(3, 1, 6), (std::vector<int32_t>{0x43}));
  EXPECT_EQ(codesOf(0, 3, 5), (std::vector<int32_t>{}));
  EXPECT_EQ(codesOf(0, 3, 6), (std::vector<int32_t>{0x43}));
  EXPECT_EQ(source.Position(), source.Size());
  // A count past the stream's end is refused before anything is read for it.
  TMemoryStream short_;
  WriteUInt16BE(short_, 400);
  short_.SetPosition(0);
  EXPECT_THROW(cmap.LoadNewAndSaveOldGlyphMappingsFromStreamToStream(short_, unused, 5, false), EReadError);
}

// DejaVu Sans with the 'hmtx' side bearing of "A" moved 50 units (and head's flag bit 1 cleared):
// the usual import gives the glyph
// that side bearing, AllowNonZeroOffset keeps the outline where glyf has it (its side bearing the
// points' own) and the table's side bearing as the legacy value; both take the advance.
TEST(ImporterMetrics, AllowNonZeroOffsetKeepsTheOutlines) {
  const char* path = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
  if (!std::filesystem::exists(path)) GTEST_SKIP();
  std::vector<uint8_t> file = testing::ReadFileBytes(path);
  const testing::SfntFace face = testing::ReadSfntFace(file);
  const uint32_t hmtx = face.tables.at("hmtx").first;
  const int32_t a = 36;  // "A"
  const auto lsb = static_cast<int16_t>(testing::BE16(file, hmtx + 4 * a + 2));
  const auto moved = static_cast<int16_t>(lsb + 50);
  file[hmtx + 4 * a + 2] = static_cast<uint8_t>(static_cast<uint16_t>(moved) >> 8);
  file[hmtx + 4 * a + 3] = static_cast<uint8_t>(moved & 0xFF);
  const int32_t advance = testing::BE16(file, hmtx + 4 * a);
  // head's flag bit 1 (the side bearing is where the points start) would make the import take the
  // advances only: cleared, the table's side bearings count.
  file[face.tables.at("head").first + 17] &= static_cast<uint8_t>(~2);
  for (const bool keep : {false, true}) {
    TFontContainer font;
    TOpenTypeImporter importer(font);
    importer.SetAllowNonZeroOffset(keep);
    const testing::TWarningSinkScope quiet([](std::string_view) {});
    TMemoryStream stream(file);
    importer.ImportFromStream(stream);
    TGlyphContainer& g = font.Glyph(a);
    ASSERT_EQ(g.Name, u"A");
    EXPECT_EQ(g.MainLayer().Metrics().IntValueAW(), advance) << keep;
    EXPECT_EQ(g.MainLayer().Metrics().IntValueHmxtLSB(), keep ? lsb : moved) << keep;
    if (keep) EXPECT_EQ(g.MainLayer().Metrics().LegacyQS13LSB(), moved);
  }
}

// The GDEF glyph classes are the container's glyphs' own; Inter's named instances take OS/2's
// family class, and the default one its selection.
TEST(ImporterContainer, GlyphClassesAndInstanceValues) {
  for (const char* path : {"/usr/share/fonts/truetype/noto/NotoSans-Regular.ttf", "/usr/share/fonts/truetype/inter-vf/Inter.var.ttf"}) {
    if (!std::filesystem::exists(path)) continue;
    SCOPED_TRACE(path);
    TFontContainer font;
    TOpenTypeImporter importer(font);
    const testing::TWarningSinkScope quiet([](std::string_view) {});
    importer.ImportFromFile(path);
    auto* layout = dynamic_cast<TImportedLayout*>(&font.FeatureSet());
    ASSERT_NE(layout, nullptr);
    ASSERT_FALSE(layout->GlyphClasses.empty());
    int32_t marks = 0;
    for (int32_t g = 0; g < font.GlyphCount(); ++g) {
      const uint8_t c = layout->GlyphClasses[static_cast<size_t>(g)];
      EXPECT_EQ(font.Glyph(g).OTType(), c == 0 ? gotAuto : static_cast<TGlyphOpenTypeType>(c)) << g;
      if (c == gotMark) ++marks;
    }
    EXPECT_GT(marks, 10);
    const TTableOS_2* os2 = importer.FontTables().Table<TTableOS_2>("OS/2");
    ASSERT_NE(os2, nullptr);
    for (int32_t i = 0; i < font.VarInstances().Count(); ++i) EXPECT_EQ(font.VarInstances()[i].FamilyClass, os2->sFamilyClass);
    ASSERT_NE(font.GetDefaultVarInstance(), nullptr);
    EXPECT_EQ(font.GetDefaultVarInstance()->Selection, os2->fsSelection);
  }
}

}  // namespace
}  // namespace vm::fe
