// The character mapping table on small fixtures: damaged and hostile subtables (truncated,
// counts that promise more than the bytes hold, ranges that would yield billions of pairs), the
// rules a real font does not show, and every format written by the writer decoded by fontTools.
#include <gtest/gtest.h>

#include <map>
#include <sstream>

#include "fontengine/core/unitwarningcollector.h"
#include "fontengine/tables/tablecmap.h"
#include "fontengine/tests/tableoracle.h"

using namespace vm::fe;
using namespace vm::fe::testing;

namespace {

// Sizes go with the values by position, and values beyond the end of aSizes take two bytes: three
// values with sizes 2, 4 and 4 give ten bytes, and without sizes they give six.
std::vector<uint8_t> Words(std::initializer_list<uint32_t> aValues, std::initializer_list<int> aSizes = {}) {
  std::vector<uint8_t> out;
  TBigEndianWriter w(out);
  auto size = aSizes.begin();
  for (uint32_t v : aValues) w.WriteUnsigned(v, size != aSizes.end() ? static_cast<size_t>(*size++) : 2);
  return out;
}
void Append(std::vector<uint8_t>& a, const std::vector<uint8_t>& b) { a.insert(a.end(), b.begin(), b.end()); }

// A cmap table of records (platform, encoding) that all point at their own subtable.
std::vector<uint8_t> Table(const std::vector<std::tuple<uint16_t, uint16_t, std::vector<uint8_t>>>& aSubtables) {
  std::vector<uint8_t> out;
  TBigEndianWriter w(out);
  w.WriteUInt16(0);
  w.WriteUInt16(static_cast<uint16_t>(aSubtables.size()));
  // The first subtable starts after the 4-byte header and 8 bytes per record, at 20 for two
  // records. Each later offset grows by the size of the subtable before it, so the bytes must be
  // written below in the order of the records.
  uint32_t offset = 4 + 8 * static_cast<uint32_t>(aSubtables.size());
  for (const auto& [p, e, bytes] : aSubtables) {
    w.WriteUInt16(p);
    w.WriteUInt16(e);
    w.WriteUInt32(offset);
    offset += static_cast<uint32_t>(bytes.size());
  }
  for (const auto& s : aSubtables) w.WriteBytes(std::get<2>(s));
  return out;
}

// Format 4 of segments (start, end, delta, rangeOffset) followed by glyph words.
std::vector<uint8_t> Format4(const std::vector<std::array<uint16_t, 4>>& aSegments, const std::vector<uint16_t>& aGlyphs = {},
                             int aSegCountX2 = -1) {
  const auto n = static_cast<uint16_t>(aSegments.size());
  std::vector<uint8_t> out;
  TBigEndianWriter w(out);
  // The search fields follow the real number of segments even when aSegCountX2 makes the table
  // claim another one.
  const TBinarySearchHeader h = InitBinarySearchHeader(n, 2);
  for (uint16_t v : {uint16_t{4}, uint16_t{0}, uint16_t{0}, static_cast<uint16_t>(aSegCountX2 < 0 ? 2 * n : aSegCountX2),
                     h.searchRange, h.entrySelector, h.rangeShift})
    w.WriteUInt16(v);
  // The format keeps four parallel arrays rather than one record per segment: all end codes, a
  // padding word, all start codes, then the deltas and the range offsets. Hence the four passes
  // over the same list.
  for (const auto& s : aSegments) w.WriteUInt16(s[1]);
  w.WriteUInt16(0);
  for (const auto& s : aSegments) w.WriteUInt16(s[0]);
  for (const auto& s : aSegments) w.WriteUInt16(s[2]);
  for (const auto& s : aSegments) w.WriteUInt16(s[3]);
  for (uint16_t g : aGlyphs) w.WriteUInt16(g);
  // The length is known only now and replaces the 0 written above. The field has 16 bits, so it is
  // capped: 32,767 segments take 16 + 8 * 32,767 = 262,152 bytes.
  w.PutUInt16At(2, static_cast<uint16_t>(std::min<size_t>(out.size(), 0xFFFF)));
  return out;
}

// The length field tells the true size while aNumGroups can promise any number of groups. It is 64
// bits wide so that -1 can mean the true count and 0xFFFFFFFF still be a count to write. Format 13
// has the same layout, with one glyph for the whole group in place of a first glyph.
std::vector<uint8_t> Format12(uint16_t aFormat, const std::vector<std::array<uint32_t, 3>>& aGroups, int64_t aNumGroups = -1) {
  std::vector<uint8_t> out;
  TBigEndianWriter w(out);
  w.WriteUInt16(aFormat);
  w.WriteUInt16(0);
  w.WriteUInt32(static_cast<uint32_t>(16 + 12 * aGroups.size()));
  w.WriteUInt32(0);
  w.WriteUInt32(static_cast<uint32_t>(aNumGroups < 0 ? static_cast<int64_t>(aGroups.size()) : aNumGroups));
  for (const auto& g : aGroups)
    for (uint32_t v : g) w.WriteUInt32(v);
  return out;
}

// Always 6 + 256 bytes, whatever aLength claims, so 300 promises more than there is and 6 promises
// a header alone.
std::vector<uint8_t> Format0(uint16_t aLength) {
  std::vector<uint8_t> out = Words({0, aLength, 0});
  for (int i = 0; i < 256; ++i) out.push_back(static_cast<uint8_t>(i % 7));
  return out;
}

struct TReadCase {
  const char* name;
  std::vector<uint8_t> table;
  // The glyph count handed to the table before reading; 0 sets no limit.
  uint16_t glyphLimit;
  size_t pairs;            // of the first subtable
  const char* warning;     // a part of a warning given, or ""
  const char* error;       // a part of the FontException raised, or ""
};

TEST(CmapReader, DamagedAndHostileSubtablesGiveWarningsOrErrorsAndStayCheap) {
  // Without a limit these would yield 32,767 * 65,536 pairs, about 2.1 billion, from some 262,000
  // bytes; the 400 groups below would yield about 446 million.
  std::vector<std::array<uint16_t, 4>> huge;  // 32,767 segments over all codes
  for (int i = 0; i < 32767; ++i) huge.push_back({0, 0xFFFF, 1, 0});
  std::vector<std::array<uint32_t, 3>> planes;  // 400 groups over every code point
  for (int i = 0; i < 400; ++i) planes.push_back({0, 0x10FFFF, 1});
  std::vector<uint8_t> shortFormat4 = Format4({{0x41, 0x5A, 0, 16}, {0xFFFF, 0xFFFF, 1, 0}});  // glyph words missing
  std::vector<uint8_t> format2 = Words({2, 0, 0});
  // All 256 keys are 0, so every byte is a single-byte code looked up through the one sub-header
  // that follows.
  for (int h = 0; h < 256; ++h) Append(format2, Words({0}));
  // The range offset counts from its own word, so 2 leads to the word right after it, the first of
  // the glyphs 20 to 25.
  Append(format2, Words({250, 10, 0, 2}));  // firstCode 250, 10 codes: 6 in range, 4 past 255
  for (int k = 0; k < 6; ++k) Append(format2, Words({static_cast<uint32_t>(20 + k)}));
  // The length can be set only when all parts are in place: 6 + 512 + 8 + 12 = 538 bytes.
  TBigEndianWriter(format2).PutUInt16At(2, static_cast<uint16_t>(format2.size()));
  std::vector<uint8_t> format14 = Words({14, 0, 0xFFFFFFFF}, {2, 4, 4});  // a record count beyond the bytes
  // The default table is at 21, directly after the 10-byte header and this single 11-byte record.
  Append(format14, Words({0xFE00, 21, 0}, {3, 4, 4}));
  Append(format14, Words({1, 0x41, 255}, {4, 3, 1}));

  // Pairs to glyph 0 are counted too: format 0 gives all 256 codes, and the format 4 table without
  // glyph words gives 26 letters and U+FFFF. Deltas wrap at 16 bits, so U+FFFF with delta 6 is
  // glyph 5. With a limit of 10, the group of glyphs 1 to 10 loses its last pair and keeps nine.
  const std::vector<TReadCase> cases = {
      {"format 0 of 262 bytes", Table({{1, 0, Format0(262)}}), 0, 256, "", ""},
      {"format 0 longer than 256 glyphs", Table({{1, 0, Format0(300)}}), 0, 256, "limited to 256 glyphs", ""},
      {"format 0 of 6 bytes", Table({{1, 0, Format0(6)}}), 0, 0, "seems to be empty", ""},
      {"format 4 without segments", Table({{3, 1, Format4({}, {}, 0)}}), 0, 0, "", "NumberOfSegments=0"},
      {"format 4 mapping U+FFFF in its last segment", Table({{3, 1, Format4({{0x41, 0x41, 2, 0}, {0xFFFF, 0xFFFF, 6, 0}})}}),
       0, 2, "", ""},
      {"format 4 segment over every code", Table({{3, 1, Format4({{0, 0xFFFF, 1, 0}})}}), 0, 65536, "", ""},
      {"format 4 of 32,767 full segments", Table({{3, 1, Format4(huge)}}), 0, TCmapEncodingSubTable::cMaxPairs16,
       "mappings; the rest is not read", ""},
      {"format 4 whose glyph words are missing", Table({{3, 1, shortFormat4}}), 0, 27, "", ""},
      {"format 4 with a wrong search range", Table({{3, 1, [] {
         auto t = Format4({{0x41, 0x42, 1, 0}, {0xFFFF, 0xFFFF, 1, 0}});
         // Byte 8 is the high byte of the search range, which turns 4 into 0x0904. The reader
         // warns about it and still returns all three pairs.
         t[8] = 9;
         return t;
       }()}}),
       0, 3, "SearchRange not correct", ""},
      {"format 2 sub-header past the byte range", Table({{1, 1, format2}}), 0, 10, "", ""},
      {"format 12 with invalid ranges", Table({{3, 10, Format12(12, {{0x50, 0x40, 1}, {0x110000, 0x110001, 1}, {0x41, 0x43, 5}})}}),
       0, 3, "invalid character range", ""},
      {"format 12 promising 4 billion groups", Table({{3, 10, Format12(12, {{0x41, 0x42, 5}}, 0xFFFFFFFF)}}), 0, 2, "", ""},
      {"format 13 of 400 groups over every code point", Table({{3, 10, Format12(13, planes)}}), 0,
       TCmapEncodingSubTable::cMaxPairs32, "the rest is not read", ""},
      {"format 14 promising 4 billion records", Table({{0, 5, format14}}), 0, 0, "", ""},
      {"a glyph beyond the glyph count", Table({{3, 10, Format12(12, {{0x41, 0x4A, 1}})}}), 10, 9, "invalid glyphindex 10", ""},
      // Glyph indexes have 16 bits: the group's codes after glyph 65535 map to none, not to 0 on.
      {"format 12 group running past glyph 65535", Table({{3, 10, Format12(12, {{0x10000, 0x1000F, 0xFFF8}})}}), 0, 8,
       "invalid glyphindex 65536", ""},
      {"a record pointing past the table", [] {
         auto t = Table({{3, 1, Format4({{0xFFFF, 0xFFFF, 1, 0}})}});
         // Byte 8 is the high byte of the first record's offset, after the 4-byte header and the
         // two 2-byte identifiers. The offset 12 becomes 0x7F00000C.
         t[8] = 0x7F;
         return t;
       }(),
       0, 0, "seems to be empty", ""},
      {"an unknown format", Table({{3, 1, Words({9, 12, 0, 0, 0, 0})}}), 0, 0, "Unsupported cmap encoding format: Format 9", ""},
  };
  for (const TReadCase& c : cases) {
    SCOPED_TRACE(c.name);
    TCollectedWarnings warnings;
    TTableCmap cmap;
    cmap.InitializeNumGlyphs(c.glyphLimit);
    // An empty text means that no exception is expected. A case that does expect one ends here and
    // skips the truncations below.
    if (*c.error) {
      try {
        cmap.LoadFromBytes(c.table);
        ADD_FAILURE() << "no error";
      } catch (const FontException& e) {
        EXPECT_NE(std::string(e.what()).find(c.error), std::string::npos) << e.what();
      }
      continue;
    }
    cmap.LoadFromBytes(c.table);
    ASSERT_GE(cmap.NumberOfEncodingTables(), 1);
    EXPECT_EQ(static_cast<size_t>(cmap.GetCmapEncodingTableEntry(0)->CmapEncodingSubTable.Count()), c.pairs);
    // A case without a warning text does not require silence; warnings it may give are not looked
    // at.
    if (*c.warning) {
      EXPECT_TRUE(warnings.Has(c.warning)) << (warnings.Texts.empty() ? "none" : warnings.Texts.front());
    }
    // Every truncation of the table reads without error or with a FontException.
    for (size_t cut = 0; cut < c.table.size(); cut += 1 + c.table.size() / 64) {
      TTableCmap part;
      try {
        part.LoadFromBytes(std::span(c.table.data(), cut));
      } catch (const FontException&) {
      }
    }
  }
}

TEST(CmapReader, RecordsPlatformsLookupsAndTheGlyphLimit) {
  TCollectedWarnings warnings;
  const auto a = Format12(12, {{0x41, 0x43, 3}});
  const auto b = Format12(12, {{0x41, 0x43, 7}});
  std::vector<uint8_t> mac1 = Words({6, 14, 0, 0x41, 2, 11, 12});
  std::vector<uint8_t> mac2 = Words({6, 14, 0, 0x41, 2, 21, 22});
  TTableCmap cmap;
  cmap.InitializeNumGlyphs(22);
  // Of two Windows records with the same identifiers the first is kept, so 0x42 gives 4 from a and
  // not 8 from b. Two Macintosh records may both stay, and the lookup uses the later one.
  cmap.LoadFromBytes(Table({{3, 1, a}, {3, 1, b}, {1, 0, mac1}, {1, 0, mac2}}));
  EXPECT_TRUE(warnings.Has("PlatFormID 3 and PlatformSpecificEncodingID 1 already exists"));
  ASSERT_EQ(cmap.NumberOfEncodingTables(), 3);  // both Macintosh records, one Windows record
  EXPECT_EQ(cmap.GetGlyphIndexFromUnicodeCharMapping(0x42), 4);
  EXPECT_EQ(cmap.GetGlyphIndexFromPlatform1Encoding0(0x41), 21);  // the later Macintosh subtable
  EXPECT_EQ(cmap.GetGlyphIndexFromUnicodeCharMapping(0x1F600), -1);
  EXPECT_TRUE(warnings.Has("invalid glyphindex 22"));
  // Glyph 22 is out of range for 22 glyphs, so the later Macintosh subtable has no mapping for
  // 0x42. The lookup does not fall back to the earlier one, which would give 12.
  EXPECT_EQ(cmap.GetGlyphIndexFromPlatform1Encoding0(0x42), -1);
  // The limit held for that read only.
  TTableCmap again;
  again.LoadFromBytes(Table({{1, 0, mac2}}));
  EXPECT_EQ(again.GetGlyphIndexFromPlatform1Encoding0(0x42), 22);
  // StandardEncoding 0xC2 is the acute accent (U+00B4), found through the Macintosh subtable.
  TTableCmap seac;
  // Three encodings are involved: StandardEncoding 0xC2 is U+00B4, which Mac Roman has at 0xAB,
  // and that code is mapped to glyph 9.
  seac.LoadFromBytes(Table({{1, 0, Words({6, 14, 0, 0xAB, 1, 9})}}));
  EXPECT_EQ(seac.GetGlyphIndexFromStandardEncoding(0xC2), 9);
  EXPECT_EQ(seac.GetGlyphIndexFromStandardEncoding(0x41), -1);
}

// 65,535 records, each of its own platform and encoding, all pointing at one subtable of every
// code point: the table stops at its work limit, and writing what was read stays cheap.
TEST(CmapReader, ManyRecordsOfOneHostileSubtableStayWithinTheTableWork) {
  TCollectedWarnings warnings;
  // These 28 bytes describe 1,114,112 pairs; read anew for all 65,535 records they would come to
  // about 73 billion.
  const auto sub = Format12(13, {{0, 0x10FFFF, 1}});
  std::vector<uint8_t> t = Words({0, 65535});
  const uint32_t offset = 4 + 8 * 65535;
  // The identifiers must differ in every record, or later ones would be dropped as duplicates.
  // Record 59,999 is platform 3, encoding 59,999, and record 60,000 is platform 4, encoding 0.
  for (uint32_t i = 0; i < 65535; ++i) Append(t, Words({3 + i / 60000, i % 60000, offset}, {2, 2, 4}));
  Append(t, sub);
  TTableCmap cmap;
  cmap.LoadFromBytes(t);
  size_t pairs = 0;
  for (int32_t i = 0; i < cmap.NumberOfEncodingTables(); ++i) pairs += cmap.GetCmapEncodingTableEntry(i)->CmapEncodingSubTable.Mappings().size();
  // Reaching the work limit drops pairs, not records: every record is still listed, and the sum of
  // the pairs stays within the limit.
  EXPECT_EQ(cmap.NumberOfEncodingTables(), 65535);
  EXPECT_LE(pairs, TCmapEncodingSubTable::cMaxTableWork);
  EXPECT_TRUE(warnings.Has("too much work"));
  EXPECT_FALSE(cmap.SaveToBytes().empty());
}

// Each format built from pairs by the writer decodes in fontTools to the same pairs (and
// sequences), and in our reader too.
TEST(CmapWriter, EveryFormatWrittenDecodesTheSameInFontToolsAndOurReader) {
  TTableCmap cmap;
  auto add = [&](uint16_t p, uint16_t e, int f) {
    // The pointers are used after further platforms have been added (f4 is read again for f12 and
    // for twin), so adding one must leave the earlier subtables where they are.
    TCmapEncodingSubTable* s = cmap.CmapMappingTable().AddNewPlatform(p, e, f);
    return s;
  };
  TCmapEncodingSubTable* f0 = add(1, 0, 0);
  for (int c = 30; c < 200; c += 3) f0->AddCharacterToGlyphIndexMappings(static_cast<uint16_t>(c % 90 + 1), c);
  TCmapEncodingSubTable* f6 = add(1, 1, 6);
  // Every second code is left out, and the format stores a glyph for each code of its range, so
  // the gaps have to be filled when it is written. The glyphs go up to 354, more than a byte
  // holds.
  for (int c = 40; c < 120; c += 2) f6->AddCharacterToGlyphIndexMappings(static_cast<uint16_t>(c * 3), c);
  // Format 2: single bytes, and double-byte rows of which two differ by a constant glyph offset.
  TCmapEncodingSubTable* f2 = add(1, 2, 2);
  for (int c = 0x20; c < 0x7F; ++c) f2->AddCharacterToGlyphIndexMappings(static_cast<uint16_t>(c - 0x1F), c);
  // Row 0x82 repeats the glyphs of row 0x81 with 300 added, in an order that is not consecutive
  // within either row.
  for (int low = 0x40; low < 0x60; ++low) {
    f2->AddCharacterToGlyphIndexMappings(static_cast<uint16_t>(200 + (low * 7) % 31), 0x8100 + low);
    f2->AddCharacterToGlyphIndexMappings(static_cast<uint16_t>(500 + (low * 7) % 31), 0x8200 + low);
  }
  for (int low = 0x45; low < 0x50; ++low) f2->AddCharacterToGlyphIndexMappings(static_cast<uint16_t>(900 + low), 0x9900 + low);
  // Format 4: delta runs, array runs, a run that ends at U+FFFF, scattered codes.
  TCmapEncodingSubTable* f4 = add(3, 1, 4);
  for (int c = 0x41; c <= 0x5A; ++c) f4->AddCharacterToGlyphIndexMappings(static_cast<uint16_t>(c - 0x3E), c);
  // Glyphs fall from 444 to 442 for the first three codes and then rise by one from 299, so a
  // single run of codes contains both kinds of mapping.
  for (int c = 0x100; c < 0x10C; ++c) f4->AddCharacterToGlyphIndexMappings(static_cast<uint16_t>(c < 0x103 ? 700 - c : 40 + c), c);
  for (int c = 0x3000; c < 0x3100; c += 5) f4->AddCharacterToGlyphIndexMappings(static_cast<uint16_t>(c % 1000 + 1), c);
  // U+FFFF has a real glyph here, 255, so the closing segment of the table cannot be the usual one
  // that maps to nothing.
  for (int c = 0xFFF0; c <= 0xFFFF; ++c) f4->AddCharacterToGlyphIndexMappings(static_cast<uint16_t>(c - 0xFF00), c);
  TCmapEncodingSubTable* f12 = add(3, 10, 12);
  for (const auto& m : f4->Mappings()) f12->AddCharacterToGlyphIndexMappings(m.GlyphIndex, m.Character);
  for (int c = 0x1F600; c < 0x1F650; ++c) f12->AddCharacterToGlyphIndexMappings(static_cast<uint16_t>(c - 0x1F000), c);
  TCmapEncodingSubTable* f13 = add(0, 6, 13);
  // Sixteen neighbouring entries share a glyph, 0x8000 / 0x800, and the glyphs run from 3 to 6.
  for (int c = 0; c < 0x20000; c += 0x800) f13->AddCharacterToGlyphIndexMappings(static_cast<uint16_t>(3 + c / 0x8000), c);
  TCmapEncodingSubTable* f14 = add(0, 5, 14);
  // A negative glyph marks a default sequence, one that takes the glyph the base character already
  // has. The two calls below add sequences with a glyph of their own, the first for a base that
  // also has a default one.
  for (int base = 0x4E00; base < 0x4E00 + 300; ++base) f14->AddSequence(base, 0xFE00, -base);
  f14->AddSequence(0x4E01, 0xE0100, 77);
  f14->AddSequence(0x2000, 0xFE0F, 78);
  // A second record with the bytes of the first: stored once.
  TCmapEncodingSubTable* twin = add(0, 3, 4);
  for (const auto& m : f4->Mappings()) twin->AddCharacterToGlyphIndexMappings(m.GlyphIndex, m.Character);

  const std::vector<uint8_t> written = cmap.SaveToBytes();
  TBigEndianReader r(written);
  std::map<std::pair<int, int>, uint32_t> offsets;
  // Record i starts at 4 + 8 * i with platform and encoding, and its offset follows four bytes
  // later.
  for (size_t i = 0; i < r.UInt16At(2); ++i) offsets[{r.UInt16At(4 + 8 * i), r.UInt16At(6 + 8 * i)}] = r.UInt32At(8 + 8 * i);
  EXPECT_EQ(offsets[std::make_pair(0, 3)], offsets[std::make_pair(3, 1)]);

  // Ours, as the writer can hold them: sorted, one glyph per code (the last wins in fontTools),
  // codes a format cannot hold left out.
  TTableCmap back;
  back.LoadFromBytes(written);
  std::istringstream oracle(TablesOracle("rawcmap", WriteTestFile("written-cmap.bin", written)));
  std::map<std::string, std::map<int64_t, int64_t>> truth;
  std::map<std::string, std::set<std::tuple<int, int, int>>> sequences;
  std::string key;
  for (std::string line; std::getline(oracle, line);) {
    std::istringstream l(line);
    std::string tag;
    l >> tag;
    int64_t a = 0, b = 0, c = 0, d = 0;
    // An S line names the subtable that the P and V lines after it belong to, so it has to come
    // first. The comma keeps the reading and the new key under the one condition.
    if (tag == "S") l >> a >> b >> c >> d, key = std::to_string(a) + " " + std::to_string(b);
    if (tag == "P") l >> a >> b, truth[key][a] = b;
    if (tag == "V") l >> a >> b >> c, sequences[key].emplace(a, b, c);
  }
  for (int32_t i = 0; i < back.NumberOfEncodingTables(); ++i) {
    const TCmapEncodingTableEntry* e = back.GetCmapEncodingTableEntry(i);
    const std::string k = std::to_string(e->PlatFormID) + " " + std::to_string(e->PlatformSpecificEncodingID);
    SCOPED_TRACE(k);
    const TCmapEncodingSubTable* source = cmap.GetCmapEncodingSubTable(e->PlatFormID, e->PlatformSpecificEncodingID);
    std::map<int64_t, int64_t> expected, read;
    const int format = source->SubTableFormat();
    // The highest code each format can carry. Format 6 is written for single-byte codes only, so
    // its limit is 255 here although its fields are wider.
    const int64_t limit = format == 0 || format == 6 ? 255 : format == 2 || format == 4 ? 0xFFFF : 0x10FFFF;
    for (const auto& m : source->Mappings())
      if (m.Character <= limit && (format != 0 || m.GlyphIndex <= 255)) expected[m.Character] = m.GlyphIndex;
    // Pairs to glyph 0 are skipped because they stand for filled gaps, such as code 41 between the
    // mapped codes 40 and 42 of format 6, which the source never had.
    for (const auto& m : e->CmapEncodingSubTable.Mappings())
      if (m.GlyphIndex != 0) read[m.Character] = m.GlyphIndex;
    EXPECT_TRUE(read == expected) << read.size() << " " << expected.size();
    EXPECT_TRUE(truth[k] == expected) << truth[k].size() << " " << expected.size();
    if (format == 14) {
      std::set<std::tuple<int, int, int>> ours;
      // The source stores a default sequence as the negated base, which the file does not carry,
      // so each negative glyph is reduced to -1 before the comparison.
      for (const auto& v : source->UnicodeVariationSequences()) ours.emplace(v.Base, v.Selector, v.GlyphIndex < 0 ? -1 : v.GlyphIndex);
      EXPECT_TRUE(sequences[k] == ours);
      EXPECT_EQ(e->CmapEncodingSubTable.UnicodeVariationSequences().size(), ours.size());
    }
  }
}

struct TWriterCase {
  const char* name;
  int format;
  std::vector<std::pair<int32_t, uint16_t>> pairs;
  std::vector<uint8_t> expected;
};

// The exact bytes of small subtables.
TEST(CmapWriter, SmallSubtablesHaveTheirExactLayout) {
  // The delta is 3 - 0x41 kept to 16 bits, 0xFFC2; added to 0x41 it gives 0x10003, which wraps to
  // glyph 3. The 16 words make up the length of 32.
  std::vector<uint8_t> az = Words({4, 32, 0, 4, 4, 1, 0, 0x5A, 0xFFFF, 0, 0x41, 0xFFFF});
  Append(az, Words({static_cast<uint16_t>(3 - 0x41), 1, 0, 0}));
  // Nothing to write still gives a valid subtable: format 4 keeps its closing segment, and format
  // 6 gets one entry that maps code 0 to glyph 0. Codes above 255 are left out of format 6, so 256
  // is missing from the third case.
  const std::vector<TWriterCase> cases = {
      {"format 4 of nothing", 4, {}, Words({4, 24, 0, 2, 2, 0, 0, 0xFFFF, 0, 0xFFFF, 1, 0})},
      {"format 4 of A to Z", 4, [] {
         std::vector<std::pair<int32_t, uint16_t>> p;
         for (int c = 0x41; c <= 0x5A; ++c) p.emplace_back(c, static_cast<uint16_t>(c - 0x3E));
         return p;
       }(),
       az},
      {"format 6 of code 255", 6, {{255, 9}, {256, 3}}, Words({6, 12, 0, 255, 1, 9})},
      {"format 6 of nothing it can hold", 6, {{300, 3}}, Words({6, 12, 0, 0, 1, 0})},
  };
  for (const TWriterCase& c : cases) {
    SCOPED_TRACE(c.name);
    TCmapEncodingSubTable s;
    s.SetSubTableFormat(static_cast<uint16_t>(c.format));
    for (const auto& [code, glyph] : c.pairs) s.AddCharacterToGlyphIndexMappings(glyph, code);
    EXPECT_EQ(s.SaveToBytes(), c.expected);
  }
  // 300 consecutive default sequences: ranges of 256 and 44 bases.
  TCmapEncodingSubTable uvs;
  uvs.SetSubTableFormat(14);
  for (int b = 0x4E00; b < 0x4E00 + 300; ++b) uvs.AddSequence(b, 0xFE00, -b);
  const auto bytes = uvs.SaveToBytes();
  const TBigEndianReader r(bytes);
  // The first record follows the 10-byte header, and its offset to the default sequences comes
  // after the 3-byte selector.
  const uint32_t def = r.UInt32At(10 + 3);
  EXPECT_EQ(r.UInt32At(def), 2u);
  // A range is a 3-byte first base and a byte counting the further ones, after a 4-byte number of
  // ranges. A byte cannot exceed 255, so 256 bases fill one range and the other 44 need a second,
  // stored as 43.
  EXPECT_EQ(r.UInt8At(def + 4 + 3), 255);
  EXPECT_EQ(r.UInt8At(def + 8 + 3), 43);
  // An unknown format refuses to be written.
  TCmapEncodingSubTable bad;
  bad.SetSubTableFormat(8);
  EXPECT_THROW(bad.SaveToBytes(), FontException);
}

TEST(CmapEditing, GlyphInsertionDeletionSwapAndPlatformConversion) {
  TTableCmap cmap;
  TCmapEncodingSubTable* mac = cmap.CmapMappingTable().AddNewPlatform(1, 0, 6);
  mac->AddCharacterToGlyphIndexMappings(3, 0x41);
  mac->AddCharacterToGlyphIndexMappings(5, 0x8A);  // a-diaeresis in Mac Roman
  mac->AddCharacterToGlyphIndexMappings(0, 0x42);
  // The conversion goes through the characters and not the raw codes: Mac Roman 0x8A arrives as
  // U+00E4. The Macintosh subtable stays in the table, as the lookup of 0x8E further down relies
  // on it.
  cmap.CmapMappingTable().ChangePlatform(3, 1, 1);
  const TCmapEncodingSubTable* win = cmap.GetCmapEncodingSubTable(3, 1);
  ASSERT_NE(win, nullptr);
  EXPECT_EQ(win->GetGlyphIndex(0x41), 3);
  EXPECT_EQ(win->GetGlyphIndex(0xE4), 5);
  EXPECT_EQ(win->GetGlyphIndex(0x42), -1);  // glyph 0 is not carried over
  // A glyph inserted at 4 moves the indexes from 4 on up by one, so 5 becomes 6 and 3 stays.
  cmap.CmapMappingTable().InsertGlyphMappings(4);
  EXPECT_EQ(win->GetGlyphIndex(0xE4), 6);
  EXPECT_EQ(win->GetGlyphIndex(0x41), 3);
  // Deletion removes the mappings to glyph 3 itself and moves the higher indexes down, so 6
  // becomes 5 again.
  cmap.CmapMappingTable().DeleteGlyphMappings(3);
  EXPECT_EQ(win->GetGlyphIndex(0x41), -1);
  EXPECT_EQ(win->GetGlyphIndex(0xE4), 5);
  cmap.CmapMappingTable().Swap(5, 1);
  EXPECT_EQ(win->GetGlyphIndex(0xE4), 1);
  cmap.AddCharacterEx(7, 0x1F600, true);  // beyond the BMP: only a subtable of format 12 or 13 takes it
  EXPECT_EQ(win->GetGlyphIndex(0x1F600), -1);
  // One call with a Unicode character updates both subtables, each under its own code: 0xE9 for
  // Windows and 0x8E for Macintosh.
  cmap.AddCharacterEx(8, 0xE9, true);
  EXPECT_EQ(win->GetGlyphIndex(0xE9), 8);
  EXPECT_EQ(cmap.GetGlyphIndexFromPlatform1Encoding0(0x8E), 8);  // e-acute in Mac Roman
  // The stream forms of one glyph's mappings.
  TMemoryStream s;
  cmap.SaveGlyphMappingsToStream(s, 8);
  cmap.CmapMappingTable().DeleteGlyphMappings(8);
  EXPECT_EQ(win->GetGlyphIndex(0xE9), -1);
  // Saving leaves the position behind the data, so the stream has to be rewound before the
  // mappings can be read back.
  s.SetPosition(0);
  cmap.LoadGlyphMappingsFromStream(s, 8);
  EXPECT_EQ(win->GetGlyphIndex(0xE9), 8);
  // A count larger than the stream is refused before anything is added.
  TMemoryStream hostile(Words({0xFFFF, 0xFFFF}));
  EXPECT_THROW(cmap.LoadGlyphMappingsFromStream(hostile, 8), EReadError);
  cmap.CmapMappingTable().RemoveEmptyEncodingTables();
  EXPECT_FALSE(cmap.IsEmpty());
}

}  // namespace
