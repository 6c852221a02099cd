// Hostile counts, table by table: Debian's DejaVu Sans with one table replaced by a crafted one
// (or a crafted CFF and CFF2 table on its own) whose counts promise more than the bytes behind
// them hold, or whose records share other records (or call other routines) without end. Each reader bounds the count by
// the bytes (and by the font's own glyph count) before it makes anything: the font imports, both
// ways, in little memory, and the reader reports what it met the way it reports its other findings
// (its warning, or its error for a table it cannot do without).
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "common/utils/readerwriter.h"
#include "fontengine/core/bigendian.h"
#include "fontengine/import/importedlayout.h"
#include "fontengine/import/opentypeimporter.h"
#include "fontengine/tables/cff2table.h"
#include "fontengine/tables/cfftable.h"
#include "fontengine/tables/tablepost.h"
#include "fontengine/tables/tablesvg.h"
#include "fontengine/tests/importdump.h"
#include "fontengine/tests/peakmemory.h"
#include "fontengine/tests/sfntfile.h"

namespace vm::fe {
namespace {

const char* const kDejaVu = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
const char* const kInter = "/usr/share/fonts/truetype/inter-vf/Inter-roman.var.ttf";

// Big-endian bytes: Put(16, v), Put(32, v) ...
struct TBytes {
  std::vector<uint8_t> Data;
  TBytes& U8(uint32_t v) {
    Data.push_back(static_cast<uint8_t>(v));
    return *this;
  }
  TBytes& U16(uint32_t v) { return U8(v >> 8).U8(v); }
  TBytes& U32(uint32_t v) { return U16(v >> 16).U16(v & 0xFFFF); }
  TBytes& Add(const std::vector<uint8_t>& aBytes) {
    Data.insert(Data.end(), aBytes.begin(), aBytes.end());
    return *this;
  }
  TBytes& Repeat(uint8_t aByte, size_t aCount) {
    Data.insert(Data.end(), aCount, aByte);
    return *this;
  }
};

struct TImportResult {
  std::vector<std::string> Warnings;
  std::string Error;
  uint64_t GrowthMiB = 0;
  std::unique_ptr<TFontContainer> Font = std::make_unique<TFontContainer>();
  std::unique_ptr<TOpenTypeImporter> Importer;
  bool Warned(const std::string& aText) const {
    return std::any_of(Warnings.begin(), Warnings.end(), [&](const std::string& w) { return w.find(aText) != std::string::npos; });
  }
};

TImportResult Import(const std::vector<uint8_t>& aFont, bool aReadOnly) {
  TImportResult out;
  const testing::TWarningSinkScope sink([&](std::string_view w) { out.Warnings.emplace_back(w); });
  const testing::TPeakMemoryScope memory;
  out.Importer = std::make_unique<TOpenTypeImporter>(*out.Font);
  out.Importer->SetIsReadOnly(aReadOnly);
  TMemoryStream stream{std::vector<uint8_t>(aFont)};
  try {
    out.Importer->ImportFromStream(stream);
  } catch (const Exception& e) {
    out.Error = e.what();
  }
  out.GrowthMiB = memory.GrowthMiB();
  return out;
}

// ---- crafted tables on DejaVu Sans ----

// Every glyph entry of ten bytes or more claims 32,767 contours.
std::vector<uint8_t> EveryGlyphClaims32767Contours(const std::vector<uint8_t>& aFont) {
  const testing::SfntFace face = testing::ReadSfntFace(aFont);
  std::vector<uint8_t> glyf = face.Table(aFont, "glyf"), loca = face.Table(aFont, "loca");
  const bool longOffsets = testing::BE16(face.Table(aFont, "head"), 50) == 1;
  const size_t entries = loca.size() / (longOffsets ? 4 : 2);
  auto at = [&](size_t i) { return longOffsets ? testing::BE32(loca, 4 * i) : 2 * testing::BE16(loca, 2 * i); };
  for (size_t i = 0; i + 1 < entries; ++i)
    if (at(i + 1) >= at(i) + 10) glyf[at(i)] = 0x7F, glyf[at(i) + 1] = 0xFF;
  return testing::WithTables(aFont, {{"glyf", glyf}});
}

// One glyph entry of 65,535 points (a repeated flag, coordinates unchanged: 526 bytes) that loca
// names for every other glyph of DejaVu Sans.
std::vector<uint8_t> LocaNamingOneEntryOfManyPoints(const std::vector<uint8_t>& aFont) {
  TBytes glyf;
  glyf.U16(1).U16(0).U16(0).U16(0).U16(0).U16(65534).U16(0);
  for (int i = 0; i < 256; ++i) glyf.U8(0x39).U8(255);
  const uint32_t glyphs = testing::BE16(testing::ReadSfntFace(aFont).Table(aFont, "maxp"), 4);
  TBytes loca;  // long offsets, as DejaVu's head says
  for (uint32_t i = 0; i <= glyphs; ++i) loca.U32(i % 2 ? static_cast<uint32_t>(glyf.Data.size()) : 0);
  return testing::WithTables(aFont, {{"glyf", glyf.Data}, {"loca", loca.Data}});
}

// A cmap of one format 12 subtable: 'A' to glyph 36, then a group from glyph 65,530 on, whose
// codes past glyph 65,535 used to wrap around to glyph 0 and on.
std::vector<uint8_t> Format12PastGlyph65535() {
  TBytes sub;
  sub.U16(12).U16(0).U32(16 + 2 * 12).U32(0).U32(2);
  sub.U32(0x41).U32(0x41).U32(36);
  sub.U32(0x10000).U32(0x10000 + 7000).U32(65530);
  return TBytes().U16(0).U16(1).U16(3).U16(10).U32(12).Add(sub.Data).Data;
}

// A post table of format 2 promising 65,535 glyph name indexes, holding ten.
std::vector<uint8_t> PostWithAShortIndex(const std::vector<uint8_t>& aFont) {
  std::vector<uint8_t> head = testing::ReadSfntFace(aFont).Table(aFont, "post");
  head.resize(32);
  TBytes post;
  post.Add(head);
  post.Data[0] = 0, post.Data[1] = 2, post.Data[2] = 0, post.Data[3] = 0;
  post.U16(65535);
  for (int i = 0; i < 10; ++i) post.U16(258 + i);
  return post.Data;
}

// 5,000 records of their own name ids, all pointing at one text of 60,000 bytes.
std::vector<uint8_t> NameRecordsSharingOneText() {
  constexpr uint32_t kRecords = 5000, kLength = 60000;
  TBytes name;
  name.U16(0).U16(kRecords).U16(6 + 12 * kRecords);
  for (uint32_t i = 0; i < kRecords; ++i) name.U16(3).U16(1).U16(0x409).U16(256 + i).U16(kLength).U16(0);
  for (uint32_t i = 0; i < kLength / 2; ++i) name.U16('A');
  return name.Data;
}

// 20,000 base glyph records each naming all 20,000 layer records.
std::vector<uint8_t> ColrSharingEveryLayer() {
  constexpr uint32_t kBases = 20000, kLayers = 20000;
  TBytes colr;
  colr.U16(0).U16(kBases).U32(14).U32(14 + 6 * kBases).U16(kLayers);
  for (uint32_t i = 0; i < kBases; ++i) colr.U16(1 + i % 6000).U16(0).U16(kLayers);
  for (uint32_t i = 0; i < kLayers; ++i) colr.U16(36).U16(0);
  return colr.Data;
}

// Counts far past the records the table holds, and a base glyph whose layers lie past them.
std::vector<uint8_t> ColrCountsPastTheTable() {
  TBytes colr;
  colr.U16(0).U16(65535).U32(14).U32(26).U16(65535);
  colr.U16(36).U16(0).U16(65535).U16(37).U16(5).U16(1);  // two base glyph records
  colr.U16(36).U16(0);                                     // one layer record
  return colr.Data;
}

// One palette entry of one colour: enough for the COLR cases.
std::vector<uint8_t> OneColourPalette() { return TBytes().U16(0).U16(1).U16(1).U16(1).U32(14).U16(0).U32(0x0000FFFF).Data; }

// 30,000 palettes of 65,535 entries, all sharing the 65,535 colour records.
std::vector<uint8_t> CpalSharingEveryColour() {
  constexpr uint32_t kPalettes = 30000, kColours = 65535;
  TBytes cpal;
  cpal.U16(0).U16(kColours).U16(kPalettes).U16(kColours).U32(12 + 2 * kPalettes);
  cpal.Repeat(0, 2 * kPalettes);
  for (uint32_t i = 0; i < kColours; ++i) cpal.U32(0x102030FF);
  return cpal.Data;
}

// 100 records of glyphs 1 to 6,000 sharing one gzip document that inflates to a megabyte.
std::vector<uint8_t> SvgSharingOneLargeDocument() {
  std::string document = "<svg xmlns=\"http://www.w3.org/2000/svg\">";
  document.append(size_t{1} << 20, ' ');
  document += "</svg>";
  const std::vector<uint8_t> gzip = GzipBytes(std::span(reinterpret_cast<const uint8_t*>(document.data()), document.size()));
  constexpr uint32_t kRecords = 100;
  TBytes svg;
  svg.U16(0).U32(10).U32(0).U16(kRecords);
  for (uint32_t i = 0; i < kRecords; ++i) svg.U16(1).U16(6000).U32(2 + 12 * kRecords).U32(static_cast<uint32_t>(gzip.size()));
  return svg.Add(gzip).Data;
}

// maxp promising 65,535 glyphs where loca holds DejaVu's 6,253.
std::vector<uint8_t> MaxpPastTheLoca(const std::vector<uint8_t>& aFont) {
  std::vector<uint8_t> maxp = testing::ReadSfntFace(aFont).Table(aFont, "maxp");
  maxp[4] = maxp[5] = 0xFF;
  return testing::WithTables(aFont, {{"maxp", maxp}});
}

// A design axis and 10,000 axis value offsets all pointing at one format 4 record of 10,000
// (axis, value) pairs.
std::vector<uint8_t> StatValuesSharingOneRecord() {
  constexpr uint32_t kValues = 10000, kPairs = 10000;
  TBytes stat;
  const uint32_t axesAt = 20, valuesAt = axesAt + 8;
  stat.U16(1).U16(1).U16(8).U16(1).U32(axesAt).U16(kValues).U32(valuesAt).U16(2);
  stat.U8('w').U8('g').U8('h').U8('t').U16(256).U16(0);
  for (uint32_t i = 0; i < kValues; ++i) stat.U16(2 * kValues);
  stat.U16(4).U16(kPairs).U16(0).U16(257);
  for (uint32_t i = 0; i < kPairs; ++i) stat.U16(0).U32(400 << 16);
  return stat.Data;
}

// DejaVu Sans with 2,000 more directory records, of tags of their own, each naming all of its
// tables' bytes.
std::vector<uint8_t> RecordsNamingEveryTable(const std::vector<uint8_t>& aFont) {
  const std::vector<uint8_t> font = testing::WithTables(aFont, {});
  const uint32_t n = testing::BE16(font, 4), extra = 2000;
  const uint32_t tablesAt = 12 + 16 * n, shift = 16 * extra;
  TBytes out;
  out.Add(std::vector<uint8_t>(font.begin(), font.begin() + 4)).U16(n + extra).U16(0).U16(0).U16(0);
  for (uint32_t i = 0; i < n; ++i) {
    const size_t rec = 12 + 16 * i;
    out.Add(std::vector<uint8_t>(font.begin() + static_cast<ptrdiff_t>(rec), font.begin() + static_cast<ptrdiff_t>(rec + 8)));
    out.U32(testing::BE32(font, rec + 8) + shift).U32(testing::BE32(font, rec + 12));
  }
  for (uint32_t i = 0; i < extra; ++i)
    out.U8('X').U8('A' + i / 100).U8('0' + i / 10 % 10).U8('0' + i % 10).U32(0).U32(tablesAt + shift).U32(
        static_cast<uint32_t>(font.size()) - tablesAt);
  return out.Add(std::vector<uint8_t>(font.begin() + tablesAt, font.end())).Data;
}

// 60,000 design axes of tags of their own, none of them the font's.
std::vector<uint8_t> StatWithManyDesignAxes() {
  constexpr uint32_t kAxes = 60000;
  TBytes stat;
  stat.U16(1).U16(1).U16(8).U16(kAxes).U32(20).U16(0).U32(0).U16(2);
  for (uint32_t i = 0; i < kAxes; ++i) stat.U8('a' + i / 17576 % 26).U8('a' + i / 676 % 26).U8('a' + i / 26 % 26).U8('a' + i % 26).U16(256).U16(i);
  return stat.Data;
}

// 40,000 dlng records sharing one text of 10,000 bytes.
std::vector<uint8_t> MetaRecordsSharingOneText() {
  constexpr uint32_t kRecords = 40000, kLength = 10000;
  TBytes meta;
  meta.U32(1).U32(0).U32(16).U32(kRecords);
  for (uint32_t i = 0; i < kRecords; ++i) meta.U8('d').U8('l').U8('n').U8('g').U32(16 + 12 * kRecords).U32(kLength);
  return meta.Repeat('a', kLength).Data;
}

// A variable font whose every other glyph names one gvar block (the offsets go back and forth)
// of 4,095 tuples, each with a region of its own: three masters each, and a layer of the glyph
// at every one of them.
std::vector<uint8_t> GvarGlyphsSharingOneBlock(const std::vector<uint8_t>& aFont) {
  const testing::SfntFace face = testing::ReadSfntFace(aFont);
  const uint32_t axes = testing::BE16(face.Table(aFont, "fvar"), 8), glyphs = testing::BE16(face.Table(aFont, "maxp"), 4);
  constexpr uint32_t kTuples = 4095, kDeltaBytes = 32;  // 32 runs of 64 zero deltas
  TBytes headers;
  for (uint32_t i = 0; i < kTuples; ++i) {
    const uint32_t peak = 4 * (i + 1);
    headers.U16(kDeltaBytes).U16(0x8000 | 0x4000);  // the peak and the region's ends follow
    for (uint32_t a = 0; a < axes; ++a) headers.U16(peak);
    for (uint32_t a = 0; a < axes; ++a) headers.U16(peak - 1);
    for (uint32_t a = 0; a < axes; ++a) headers.U16(peak + 1);
  }
  TBytes block;
  block.U16(0x8000 | kTuples).U16(4 + static_cast<uint32_t>(headers.Data.size())).Add(headers.Data);
  block.U8(0);  // the shared point numbers: all points
  for (uint32_t i = 0; i < kTuples; ++i) block.Repeat(0xBF, kDeltaBytes);
  if (block.Data.size() % 2) block.U8(0);
  const uint32_t length = static_cast<uint32_t>(block.Data.size()), dataAt = 20 + 4 * (glyphs + 1);
  TBytes gvar;
  gvar.U16(1).U16(0).U16(axes).U16(0).U32(dataAt).U16(glyphs).U16(1).U32(dataAt);
  for (uint32_t g = 0; g <= glyphs; ++g) gvar.U32(g % 2 ? length : 0);
  return testing::WithTables(aFont, {{"gvar", gvar.Add(block.Data).Data}});
}

TEST(HostileTables, EveryReaderBoundsItsCountsByTheBytesBehindThem) {
  const std::vector<uint8_t> dejavu = testing::ReadFileBytes(kDejaVu);
  ASSERT_FALSE(dejavu.empty()) << kDejaVu;
  // The damaged variable font may take what the sound one takes, its masters and layers included.
  const std::vector<uint8_t> inter = testing::ReadFileBytes(kInter);
  const uint64_t interMiB = std::max(Import(inter, false).GrowthMiB, Import(inter, true).GrowthMiB);
  using TCheck = std::function<void(const TImportResult&)>;
  const struct {
    const char* Name;
    std::vector<uint8_t> Font;
    const char* Finding;  // a warning, or the error when Refused
    bool Refused;
    TCheck Check;
    uint64_t AllowedMiB = 0;  // what the reader's own budget lets it hold beyond a font's need
  } cases[] = {
      {"glyf: every entry claims 32,767 contours", EveryGlyphClaims32767Contours(dejavu),
       "Invalid outline data, as it exceeds boundary", false,
       [](const TImportResult& r) { EXPECT_EQ(r.Font->Glyph(36).MainOutline().NumberOfContours(), 0); }},
      {"glyf: loca naming one entry of 65,535 points for every other glyph", LocaNamingOneEntryOfManyPoints(dejavu),
       "The glyf table's entries make more than", false,
       [](const TImportResult& r) {
         EXPECT_EQ(r.Font->Glyph(0).MainOutline().NumberOfPoints(), 65535);
         EXPECT_EQ(r.Font->Glyph(6000).MainOutline().NumberOfPoints(), 0);
       }},
      {"cmap: a format 12 group running past glyph 65,535", testing::WithTables(dejavu, {{"cmap", Format12PastGlyph65535()}}),
       "A character maps to an invalid glyphindex 65536", false,
       [](const TImportResult& r) {
         EXPECT_EQ(r.Font->Characters().Count(), 1);
         EXPECT_EQ(r.Font->GlyphIndexByCodepoint('A'), 36);
       }},
      {"post: 65,535 name indexes in a table of ten", testing::WithTables(dejavu, {{"post", PostWithAShortIndex(dejavu)}}),
       "The post table holds 10 of its 65535 glyph name indexes", false,
       [](const TImportResult& r) { EXPECT_EQ(r.Importer->FontTables().Table<TTablePost>("post")->NumberOfEntries(), 10); }},
      {"name: 5,000 records sharing one text of 60,000 bytes", testing::WithTables(dejavu, {{"name", NameRecordsSharingOneText()}}),
       "The name table's records take more than", false, nullptr},
      {"COLR: base glyphs sharing every layer record",
       testing::WithTables(dejavu, {{"COLR", ColrSharingEveryLayer()}, {"CPAL", OneColourPalette()}}),
       "The COLR table uses its records more than", false,
       [](const TImportResult& r) { EXPECT_GT(r.Font->Glyph(1).ColorGlyphs().Count(), 0); }},
      {"COLR: counts past the records the table holds",
       testing::WithTables(dejavu, {{"COLR", ColrCountsPastTheTable()}, {"CPAL", OneColourPalette()}}),
       "The COLR table holds 2 of its 65535 base glyph records", false,
       [](const TImportResult& r) {
         EXPECT_EQ(r.Font->Glyph(36).ColorGlyphs().Count(), 1);
         EXPECT_EQ(r.Font->Glyph(37).ColorGlyphs().Count(), 0);
       }},
      {"CPAL: palettes sharing every colour record", testing::WithTables(dejavu, {{"CPAL", CpalSharingEveryColour()}}),
       "The CPAL table uses its records more than", false, nullptr},
      {"SVG: records sharing one large document", testing::WithTables(dejavu, {{"SVG ", SvgSharingOneLargeDocument()}}),
       "SVG table: its documents take more than", false,
       [](const TImportResult& r) {
         EXPECT_TRUE(r.Warned("The SVG documents of the glyphs take more than"));
         EXPECT_FALSE(r.Font->Glyph(1).ColorSVGDocument().empty());
       },
       (TTableSVG::cMaxDocumentSize + 2 * TTableSVG::cMaxDocumentSize) >> 20},
      {"maxp: 65,535 glyphs where loca holds 6,253", MaxpPastTheLoca(dejavu),
       "maxp numGlyphs (65535) is more than the loca table holds (6253)", false,
       [](const TImportResult& r) { EXPECT_EQ(r.Font->GlyphCount(), 6253); }},
      {"table directory: 2,000 records naming all the tables' bytes", RecordsNamingEveryTable(dejavu),
       "The font's tables overlap beyond its", false,
       [](const TImportResult& r) {
         EXPECT_LT(r.Font->UnknownTables().Count(), 4);
         EXPECT_EQ(r.Font->GlyphCount(), 6253);
       }},
      {"STAT: 60,000 design axes", testing::WithTables(dejavu, {{"STAT", StatWithManyDesignAxes()}}),
       "The STAT table names 60000 design axes, more than the 1024 a font may have; it is not read", false, nullptr},
      {"meta: 40,000 records sharing one text of 10,000 bytes", testing::WithTables(dejavu, {{"meta", MetaRecordsSharingOneText()}}),
       "The meta table's records take more than", false, nullptr},
      {"gvar: glyphs sharing one block of 4,095 regions", GvarGlyphsSharingOneBlock(inter),
       "The gvar table's variations make more than", false, nullptr, interMiB},
      {"STAT: axis values sharing one record of 10,000 pairs", testing::WithTables(dejavu, {{"STAT", StatValuesSharingOneRecord()}}),
       "STAT axis values take more bytes than the table holds", true, nullptr},
  };
  for (const auto& c : cases) {
    for (const bool readOnly : {false, true}) {
      SCOPED_TRACE(std::string(c.Name) + (readOnly ? ", read-only" : ", editable"));
      const TImportResult r = Import(c.Font, readOnly);
      EXPECT_LT(r.GrowthMiB, testing::kHostileInputMiB + c.AllowedMiB);
      if (c.Refused) {
        EXPECT_NE(r.Error.find(c.Finding), std::string::npos) << r.Error;
        continue;
      }
      ASSERT_EQ(r.Error, "");
      EXPECT_TRUE(r.Warned(c.Finding)) << c.Finding;
      if (c.Check) c.Check(r);
    }
  }
}

// The budgets leave real fonts whole: Debian's variable fonts import every variation.
TEST(HostileTables, RealVariableFontsStayWithinTheVariationWork) {
  for (const char* path : {kInter, "/usr/share/fonts/truetype/inter-vf/Inter-italic.var.ttf"}) {
    SCOPED_TRACE(path);
    const std::vector<uint8_t> font = testing::ReadFileBytes(path);
    ASSERT_FALSE(font.empty());
    const TImportResult r = Import(font, false);
    ASSERT_EQ(r.Error, "");
    EXPECT_FALSE(r.Warned("variations make more than"));
    EXPECT_GT(r.Font->FontMasters().Count(), 1);
  }
}

// A gvar table cut short: the glyphs whose data ran past its end get no variations (logged), the
// others keep theirs and the font imports.
TEST(HostileTables, AGvarCutShortTakesTheVariationsOfTheGlyphsPastItsEndOnly) {
  const std::vector<uint8_t> inter = testing::ReadFileBytes(kInter);
  ASSERT_FALSE(inter.empty()) << kInter;
  std::vector<uint8_t> gvar = testing::ReadSfntFace(inter).Table(inter, "gvar");
  ASSERT_GT(gvar.size(), 4096u);
  gvar.resize(gvar.size() - 4096);
  const TImportResult sound = Import(inter, false), cut = Import(testing::WithTables(inter, {{"gvar", gvar}}), false);
  ASSERT_EQ(sound.Error, "");
  ASSERT_EQ(cut.Error, "");
  const int32_t a = sound.Font->GlyphIndexByCodepoint('A');
  ASSERT_GE(a, 0);
  EXPECT_GT(sound.Font->Glyph(a).Layers().Count(), 1);
  EXPECT_EQ(cut.Font->Glyph(a).Layers().Count(), sound.Font->Glyph(a).Layers().Count());
  EXPECT_EQ(cut.Font->GlyphCount(), sound.Font->GlyphCount());
}

// ---- crafted CFF and CFF2 tables ----

// A DICT operand as the five-byte integer, so that offsets can be patched in place.
void Operand(TBytes& aDict, int32_t aValue) { aDict.U8(29).U32(static_cast<uint32_t>(aValue)); }

// An INDEX of the items with 16-bit (CFF) or 32-bit (CFF2) count and two- or three-byte offsets.
std::vector<uint8_t> Index(const std::vector<std::vector<uint8_t>>& aItems, bool aCff2) {
  TBytes out;
  if (aCff2) out.U32(static_cast<uint32_t>(aItems.size()));
  else out.U16(static_cast<uint32_t>(aItems.size()));
  if (aItems.empty()) return out.Data;
  size_t total = 1;
  for (const auto& item : aItems) total += item.size();
  const int size = total < 0x10000 ? 2 : 3;
  out.U8(static_cast<uint32_t>(size));
  auto put = [&](uint32_t v) { size == 2 ? out.U16(v) : out.U8(v >> 16).U16(v & 0xFFFF); };
  uint32_t offset = 1;
  put(offset);
  for (const auto& item : aItems) put(offset += static_cast<uint32_t>(item.size()));
  for (const auto& item : aItems) out.Add(item);
  return out.Data;
}

// aCount Font DICTs, each naming the Private DICT of aSize bytes at aAt (their size does not
// depend on the values), and aCount one-byte routines (return) for a Subrs INDEX.
std::vector<std::vector<uint8_t>> FontDicts(int32_t aCount, int32_t aSize, int32_t aAt) {
  TBytes d;
  Operand(d, aSize), Operand(d, aAt), d.U8(18);
  return std::vector<std::vector<uint8_t>>(static_cast<size_t>(aCount), d.Data);
}
std::vector<std::vector<uint8_t>> Routines(int32_t aCount) {
  return std::vector<std::vector<uint8_t>>(static_cast<size_t>(aCount), std::vector<uint8_t>{11});
}
// The Private DICT naming its local Subrs right after its own six bytes.
std::vector<uint8_t> PrivateWithSubrs() {
  TBytes priv;
  Operand(priv, 6), priv.U8(19);
  return priv.Data;
}

// A CID-keyed CFF table of one glyph whose FDArray holds aFontDicts Font DICTs, all naming one
// Private DICT; that one has local Subrs of aSubrs one-byte routines when aSubrs > 0.
std::vector<uint8_t> CidCff(int32_t aFontDicts, int32_t aSubrs) {
  const std::vector<uint8_t> name = Index({{'X'}}, false), strings = Index({}, false), global = Index({}, false);
  const std::vector<uint8_t> charStrings = Index({{14}}, false);  // endchar
  // The Top DICT's size does not depend on its offsets' values.
  auto top = [&](int32_t aCharStrings, int32_t aFDArray, int32_t aFDSelect) {
    TBytes d;
    Operand(d, 391), Operand(d, 392), Operand(d, 0), d.U8(12).U8(30);  // ROS
    Operand(d, aCharStrings), d.U8(17);
    Operand(d, aFDArray), d.U8(12).U8(36);
    Operand(d, aFDSelect), d.U8(12).U8(37);
    return d.Data;
  };
  const size_t topIndex = Index({top(0, 0, 0)}, false).size();
  const int32_t charStringsAt = static_cast<int32_t>(4 + name.size() + topIndex + strings.size() + global.size());
  const int32_t fdSelectAt = charStringsAt + static_cast<int32_t>(charStrings.size());
  const int32_t fdArrayAt = fdSelectAt + 2;
  const int32_t privateAt = fdArrayAt + static_cast<int32_t>(Index(FontDicts(aFontDicts, 0, 0), false).size());
  const std::vector<uint8_t> priv = aSubrs > 0 ? PrivateWithSubrs() : std::vector<uint8_t>{};
  TBytes cff;
  cff.U8(1).U8(0).U8(4).U8(2).Add(name).Add(Index({top(charStringsAt, fdArrayAt, fdSelectAt)}, false)).Add(strings).Add(global);
  cff.Add(charStrings).U8(0).U8(0);  // FDSelect format 0: the glyph uses Font DICT 0
  cff.Add(Index(FontDicts(aFontDicts, static_cast<int32_t>(priv.size()), privateAt), false)).Add(priv);
  if (aSubrs > 0) cff.Add(Index(Routines(aSubrs), false));
  return cff.Data;
}

// A CFF2 table of one glyph whose FDArray holds aFontDicts Font DICTs all naming one Private DICT
// with local Subrs of aSubrs one-byte routines.
std::vector<uint8_t> Cff2(int32_t aFontDicts, int32_t aSubrs) {
  const std::vector<uint8_t> global = Index({}, true), charStrings = Index({{0x8B}}, true);
  const int32_t topLength = 13, charStringsAt = 5 + topLength + static_cast<int32_t>(global.size());
  const int32_t fdArrayAt = charStringsAt + static_cast<int32_t>(charStrings.size());
  const int32_t privateAt = fdArrayAt + static_cast<int32_t>(Index(FontDicts(aFontDicts, 0, 0), true).size());
  TBytes top;
  Operand(top, charStringsAt), top.U8(17);
  Operand(top, fdArrayAt), top.U8(12).U8(36);
  const std::vector<uint8_t> priv = PrivateWithSubrs();
  TBytes cff2;
  cff2.U8(2).U8(0).U8(5).U16(topLength).Add(top.Data).Add(global).Add(charStrings);
  cff2.Add(Index(FontDicts(aFontDicts, static_cast<int32_t>(priv.size()), privateAt), true)).Add(priv);
  cff2.Add(Index(Routines(aSubrs), true));
  return cff2.Data;
}

// A CFF table of aGlyphs glyphs that each call a tree of global subroutines nine deep, twenty
// calls at each level: 20^8 calls for each glyph, beyond what any glyph may take.
std::vector<uint8_t> CffOfCallTrees(int32_t aGlyphs) {
  std::vector<std::vector<uint8_t>> routines;
  for (int level = 0; level < 9; ++level) {
    std::vector<uint8_t> r;
    if (level < 8)
      for (int k = 0; k < 20; ++k) r.insert(r.end(), {static_cast<uint8_t>(level + 1 - 107 + 139), 29});  // callgsubr
    r.push_back(11);  // return
    routines.push_back(r);
  }
  const std::vector<uint8_t> charString{139, 139, 21, 32, 29, 14};  // 0 0 rmoveto, callgsubr 0, endchar
  const std::vector<uint8_t> name = Index({{'X'}}, false), strings = Index({}, false), global = Index(routines, false);
  auto top = [](int32_t aCharStrings) {
    TBytes d;
    Operand(d, aCharStrings), d.U8(17);
    return d.Data;
  };
  const int32_t charStringsAt =
      static_cast<int32_t>(4 + name.size() + Index({top(0)}, false).size() + strings.size() + global.size());
  TBytes cff;
  cff.U8(1).U8(0).U8(4).U8(2).Add(name).Add(Index({top(charStringsAt)}, false)).Add(strings).Add(global);
  cff.Add(Index(std::vector<std::vector<uint8_t>>(static_cast<size_t>(aGlyphs), charString), false));
  return cff.Data;
}

// The glyphs of a table share its work budget: once the first has taken what one glyph may, the
// others of a small table fail at once instead of taking as much each.
TEST(HostileTables, TheGlyphsOfACffTableShareItsWorkBudget) {
  struct TSink final : ICFFOutlineSink {
    void AddContour(std::span<const TCFFPoint>) override {}
    void AddComponent(int32_t, int32_t, int32_t) override {}
  } sink;
  TTableCFF cff;
  cff.LoadFromBytes(CffOfCallTrees(500));
  ASSERT_EQ(cff.GlyphCount(), 500);
  std::vector<std::string> errors;
  for (int32_t g = 0; g < cff.GlyphCount(); ++g) {
    try {
      cff.GetGlyphOutlines(g, nullptr, sink);
      errors.emplace_back();
    } catch (const FontException& e) {
      errors.emplace_back(e.what());
    }
  }
  EXPECT_EQ(errors.front(), "The charstring takes too much work");
  EXPECT_EQ(std::count(errors.begin(), errors.end(), "The charstrings of the table take too much work in all"), 499);
}

TEST(HostileTables, FontDictsSharingOnePrivateDictReadItsSubrsOnce) {
  {  // The crafted tables read as they stand.
    TTableCFF cff;
    cff.LoadFromBytes(CidCff(1, 100));
    ASSERT_NE(cff.FirstFont(), nullptr);
    EXPECT_EQ(cff.GlyphCount(), 1);
    EXPECT_EQ(cff.FirstFont()->FDArray.size(), 1u);
    EXPECT_EQ(cff.FirstFont()->FDArray[0]->Subrs.Count(), 100);
    TCFF2Font cff2;
    cff2.LoadFromBytes(Cff2(1, 100));
    ASSERT_EQ(cff2.PrivateDicts.size(), 1u);
    EXPECT_EQ(cff2.PrivateDicts[0].Subrs.Count(), 100);
  }
  const struct {
    const char* Name;
    std::function<void()> Load;
    const char* Error;
  } cases[] = {
      // 255 Font DICTs would copy the 20,000 routines 255 times.
      {"CFF", [] { TTableCFF().LoadFromBytes(CidCff(255, 20000)); }, "CFF local Subrs of the Font DICTs span more bytes than the table holds"},
      // 60,000 Font DICTs would list the 20,000 routines 60,000 times.
      {"CFF2", [] { TCFF2Font().LoadFromBytes(Cff2(60000, 20000)); },
       "CFF2 local Subrs of the Font DICTs span more bytes than the table holds"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    const testing::TPeakMemoryScope memory;
    try {
      c.Load();
      ADD_FAILURE() << "no error";
    } catch (const FontException& e) {
      EXPECT_EQ(std::string(e.what()), c.Error);
    }
    EXPECT_LT(memory.GrowthMiB(), testing::kHostileInputMiB);
  }
  // Font DICTs an FDSelect cannot name (it names them by one byte) are not read.
  std::vector<std::string> warnings;
  const testing::TWarningSinkScope sink([&](std::string_view w) { warnings.emplace_back(w); });
  TTableCFF cff;
  cff.LoadFromBytes(CidCff(60000, 0));
  EXPECT_EQ(cff.FirstFont()->FDArray.size(), static_cast<size_t>(TCFFFont::cMaxFontDicts));
  EXPECT_NE(std::find(warnings.begin(), warnings.end(), "CFF FDArray holds 60000 Font DICTs; only the first 256 can be selected and are read"),
            warnings.end());
}

}  // namespace
}  // namespace vm::fe
