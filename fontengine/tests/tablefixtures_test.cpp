// The small sfnt tables and the table directory on fixtures: the rules of each reader and writer
// that real fonts do not show (short and damaged tables, hostile counts, defaults, exact layouts).
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>

#include "fontengine/core/unitwarningcollector.h"
#include "fontengine/tables/fonttables.h"
#include "fontengine/tables/tablegasp.h"
#include "fontengine/tables/tablehead.h"
#include "fontengine/tables/tablehhea.h"
#include "fontengine/tables/tablehmtx.h"
#include "fontengine/tables/tablekern.h"
#include "fontengine/tables/tableloca.h"
#include "fontengine/tables/tablemaxp.h"
#include "fontengine/tables/tablemeta.h"
#include "fontengine/tables/tableos2.h"
#include "fontengine/tables/tableotbase.h"
#include "fontengine/tables/tablepost.h"
#include "fontengine/tests/tableoracle.h"

using namespace vm::fe;
using vm::fe::testing::TCollectedWarnings;

namespace {

// Writes each value as aSize big-endian bytes: 500 gives 01 F4, and 0x5000 with size 4 gives 00 00
// 50 00. The 64-bit parameter lets unsigned 32-bit values such as 0x9ABCDEF0 through without
// narrowing. Negative words are passed as their 16-bit pattern, -40 as 0xFFD8.
std::vector<uint8_t> Words(std::initializer_list<int64_t> aValues, size_t aSize = 2) {
  std::vector<uint8_t> out;
  TBigEndianWriter w(out);
  for (int64_t v : aValues) w.WriteUnsigned(static_cast<uint64_t>(v), aSize);
  return out;
}
// Joins two byte runs, so that a table can be put together from parts with different field sizes.
// The left side is a copy, so neither operand changes.
std::vector<uint8_t> operator+(std::vector<uint8_t> a, const std::vector<uint8_t>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// A value read from table bytes is big-endian; one that does not lie wholly inside them reads 0,
// also from no bytes at all.
TEST(PaddedReader, ValuesInsideAreBigEndianAndThoseRunningPastTheEndAreZero) {
  // Seven bytes make each width run out at a different offset: four bytes last fit at 3, three at
  // 4, two at 5 and one at 6.
  const std::vector<uint8_t> bytes{0x81, 0x02, 0x83, 0x04, 0x85, 0x06, 0x87};
  const TPaddedReader r(bytes), none(std::span<const uint8_t>{});
  // The offset SIZE_MAX - 1 is there for the bounds check: adding a width of 2 to it wraps round
  // to 0, so a check that simply compared offset plus width with the size would let it through.
  const struct {
    size_t At;
    uint32_t U8, U16, U24, U32;
  } cases[] = {
      {0, 0x81, 0x8102, 0x810283, 0x81028304},
      {3, 0x04, 0x0485, 0x048506, 0x04850687},
      {4, 0x85, 0x8506, 0x850687, 0},
      {5, 0x06, 0x0687, 0, 0},
      {6, 0x87, 0, 0, 0},
      {7, 0, 0, 0, 0},
      {SIZE_MAX - 1, 0, 0, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.At);
    EXPECT_EQ(r.U8(c.At), c.U8);
    EXPECT_EQ(r.U16(c.At), c.U16);
    EXPECT_EQ(r.S16(c.At), static_cast<int16_t>(c.U16));
    EXPECT_EQ(r.U24(c.At), c.U24);
    EXPECT_EQ(r.U32(c.At), c.U32);
    EXPECT_EQ(r.S32(c.At), static_cast<int32_t>(c.U32));
    EXPECT_EQ(none.U8(c.At) | none.U16(c.At) | none.U32(c.At), 0u);
  }
  EXPECT_EQ(r.S64(0), static_cast<int64_t>(0x8102830400000000ull));  // each half on its own: the second is past the end
  // The high half carries the sign and the low half must be joined without one of its own.
  const std::vector<uint8_t> eight{0xFF, 0xFF, 0xFF, 0xFE, 0x00, 0x00, 0x00, 0x01};
  EXPECT_EQ(TPaddedReader(eight).S64(0), static_cast<int64_t>(0xFFFFFFFE00000001ull));
}

TEST(MetricsTables, LongMetricsRepeatTheLastAdvanceAndCountTheirPairs) {
  TTableHmtx hmtx;
  // Both counts must be set before loading, since hmtx does not store them. Four glyphs with two
  // long metrics make 2 * 4 + 2 * 2 = 12 bytes.
  hmtx.InitializeNumGlyphs(4);
  hmtx.SetNumberOfHMetrics(2);
  // Glyphs 0 and 1 get the pairs (500, 10) and (600, 20). Glyphs 2 and 3 have only the side
  // bearings 30 and -40 in the file and share the last advance, 600.
  hmtx.LoadFromBytes(Words({500, 10, 600, 20, 30, static_cast<uint16_t>(-40)}));
  EXPECT_EQ(hmtx.Advance(2), 600);
  EXPECT_EQ(hmtx.Advance(3), 600);
  EXPECT_EQ(hmtx.SideBearing(2), 30);
  EXPECT_EQ(hmtx.SideBearing(3), -40);
  EXPECT_THROW(hmtx.Advance(4), FontException);
  // The horizontal getters name themselves; the other accessors name the table and the index.
  TTableVmtx vmtx;
  vmtx.InitializeNumGlyphs(1);
  vmtx.SetNumberOfLongMetrics(1);
  vmtx.LoadFromBytes(Words({1000, 50}));
  const struct {
    const char* What;
    std::function<void()> Call;
    std::string Message;
  } outside[] = {
      {"hmtx side bearing 4", [&] { (void)hmtx.SideBearing(4); }, "GetHorizontalMetricsLeftSide"},
      {"hmtx side bearing -1", [&] { (void)hmtx.SideBearing(-1); }, "GetHorizontalMetricsLeftSide"},
      {"hmtx advance 4", [&] { (void)hmtx.Advance(4); }, "GetHorizontalMetricsWidth"},
      {"hmtx metrics -1", [&] { (void)hmtx.Metrics(-1); }, "GetHorizontalMetricsWidth"},
      {"hmtx set advance 4", [&] { hmtx.SetAdvance(4, 1); }, "hmtx advance index 4 out of range"},
      {"vmtx advance 1", [&] { (void)vmtx.Advance(1); }, "vmtx advance index 1 out of range"},
      {"vmtx side bearing 1", [&] { (void)vmtx.SideBearing(1); }, "vmtx side bearing index 1 out of range"},
  };
  // Each call has to throw. One that returns reaches ADD_FAILURE, which records the failure
  // without throwing, so the loop goes on with the next call.
  for (const auto& c : outside) {
    try {
      c.Call();
      ADD_FAILURE() << c.What;
    } catch (const FontException& e) {
      EXPECT_EQ(e.what(), c.Message) << c.What;
    }
  }
  EXPECT_EQ(vmtx.Advance(0), 1000);
  // Written back as the same bytes.
  EXPECT_EQ(hmtx.SaveToBytes(), Words({500, 10, 600, 20, 30, static_cast<uint16_t>(-40)}));
  // A table shorter than its counts: the missing values read as 0.
  hmtx.LoadFromBytes(Words({500}));
  // The counts from before still hold, so the single word is the advance of glyph 0 and everything
  // after it is missing.
  EXPECT_EQ(hmtx.SideBearing(3), 0);
  TTableHmtx none;
  none.InitializeNumGlyphs(3);
  // Glyphs beyond the long metrics repeat the last advance, so with glyphs but no long metric
  // there is nothing to repeat and the load is refused, even for no bytes.
  EXPECT_THROW(none.LoadFromBytes({}), FontException);
  TTableVmtx vnone;
  vnone.InitializeNumGlyphs(3);
  try {
    vnone.LoadFromBytes({});
    ADD_FAILURE();
  } catch (const FontException& e) {
    EXPECT_STREQ(e.what(), "vmtx numOfLongVerMetrics is zero while numGlyphs>0 !!");
  }
  // A run of equal advances at the end needs only its first entry: 500, 600, 700, 700, 700 gives
  // 3. If all three are equal the expected count is 2, not 1; a single glyph gives 1 and no glyph
  // 0.
  for (const auto& [widths, expected] : std::vector<std::pair<std::vector<int>, int>>{
           {{500, 600, 700, 700, 700}, 3}, {{700, 700, 700}, 2}, {{700}, 1}, {{}, 0}, {{1, 2, 3}, 3}}) {
    TTableHmtx t;
    for (int w : widths) t.AddMetrics(0, w);
    t.UpdateNumberOfLongMetrics();
    EXPECT_EQ(t.numberOfHMetrics(), expected);
  }
  TTableHmtx avg;
  for (int w : {0, 300, 600}) avg.AddMetrics(0, w);
  avg.SetAdvance(0, -5);  // a negative advance becomes 0
  EXPECT_EQ(avg.Advance(0), 0);
  // The two averages differ in how they treat glyphs of zero width. The first divides by all
  // glyphs, (0 + 300 + 600) / 3 = 300; the second leaves out the zero one, (300 + 600) / 2 = 450.
  EXPECT_EQ(avg.CalculatedAvgCharWidthVersion012(), 300);
  EXPECT_EQ(avg.CalculatedAvgCharWidthVersion3(), 450);
}

TEST(HeaderTables, VersionsDefaultsAndWrittenForms) {
  TTableMaxp maxp;
  // Version 0.5 is only these six bytes. Loading raises it to 1.0, and the fields that the short
  // form lacks read as 0.
  maxp.LoadFromBytes(Words({0x00005000}, 4) + Words({42}));
  EXPECT_EQ(maxp.fNumGlyphs, 42);
  EXPECT_EQ(maxp.fVersion.AsInt32(), 0x10000);
  EXPECT_EQ(maxp.maxPoints, 0);
  // An unknown version is refused when saving; the message gives the whole and fractional parts
  // with a comma between them.
  maxp.fVersion = TFixedRec::FromInt32(0x20000);
  try {
    maxp.SaveToBytes();
    ADD_FAILURE();
  } catch (const FontException& e) {
    EXPECT_STREQ(e.what(), "Unknown maxp table version (2,0)");
  }
  // OS/2 version 1: code-page ranges read, x-height and cap height zero, stored as version 4.
  std::vector<uint8_t> os2 = Words({1, 500, 0, 5, 0});
  // The fields of version 0 end at byte 78. The two code-page ranges follow, up to byte 86, where
  // version 1 ends. The words 600 and 700 after that are where later versions keep x-height and
  // cap height, so they are present but must not be read.
  os2.resize(78, 0);
  os2 = os2 + Words({0x12345678, 0x9ABCDEF0}, 4) + Words({600, 700});
  TTableOS_2 t;
  t.LoadFromBytes(os2);
  EXPECT_EQ(t.Version, 4);
  EXPECT_EQ(t.usWeightClass, 400);  // 0 in the file
  EXPECT_EQ(t.ulCodePageRange1, 0x12345678u);
  EXPECT_EQ(t.sxHeight, 0);
  EXPECT_EQ(t.usUpperPointSize, 0xFFFF);
  // The stored version 4 form has 96 bytes: the 78 of version 0, the 8 of the code-page ranges and
  // 10 more. The upper point size is not among them.
  EXPECT_EQ(t.SaveToBytes().size(), 96u);
  // Bytes 4 and 5 hold the weight class. 0x04B0 is 1200, which is replaced by 400 just as 0 is.
  os2[4] = 0x04, os2[5] = 0xB0;  // 1200
  t.LoadFromBytes(os2);
  EXPECT_EQ(t.usWeightClass, 400);
  // head: the writer fixes version, magic number, direction hint and data format.
  TTableHead head;
  // Every field is filled with the same odd value, so the constants checked below cannot have been
  // carried over from the input.
  std::vector<uint8_t> bytes(54, 0xEE);
  head.LoadFromBytes(bytes);
  const auto written = head.SaveToBytes();
  ASSERT_EQ(written.size(), 54u);
  EXPECT_EQ(TBigEndianReader(written).UInt32At(0), 0x10000u);
  EXPECT_EQ(TBigEndianReader(written).UInt32At(12), 0x5F0F3CF5u);
  EXPECT_EQ(TBigEndianReader(written).UInt16At(48), 2);
  // Creation: the defaults of a new font.
  TTableHhea hhea;
  EXPECT_EQ(hhea.Ascender, 1854);
  TTableVhea vhea;
  EXPECT_EQ(vhea.fVersion.AsInt32(), 0x11000);
  // The date counts seconds from the start of 1904, so three thousand million lies in early 1999.
  // The bound only shows that a new table takes a recent time and not zero.
  EXPECT_GT(TTableHead().Created, 3'000'000'000);
  EXPECT_THROW(TTableHead("hhea"), FontException);
}

TEST(PostTable, FormatsNamesAndTheCustomNameLimit) {
  // Gathers the warnings raised from here on. The count of three further down therefore also shows
  // that the loads of formats 1, 2 and 3 raised none.
  TCollectedWarnings warnings;
  auto namesOf = [](const TTablePost& aPost) {
    std::vector<std::string> out;
    for (int32_t i = 0; i < aPost.NumberOfEntries(); ++i) out.push_back(aPost.GetPostScriptName(i));
    return out;
  };
  // With the four bytes of the format this makes 32, so the body, and in format 2 the glyph count,
  // starts at byte 32.
  const std::vector<uint8_t> header28(28, 0);  // the header after the format
  auto post = [&](int32_t aFormat, const std::vector<uint8_t>& aBody) { return Words({aFormat}, 4) + header28 + aBody; };
  TTablePost t;
  t.LoadFromBytes(post(0x10000, {}));
  // Format 1 has no names in the file and stands for the 258 standard ones. After loading, the
  // table counts as format 2, the form it would be saved in.
  EXPECT_EQ(t.NumberOfEntries(), 258);
  EXPECT_EQ(t.GetPostScriptName(172), "nonbreakingspace");
  EXPECT_EQ(t.fFormatType.AsInt32(), 0x20000);
  // Custom indexes 260, 258, 259 read the strings 2, 0 and 1.
  t.LoadFromBytes(post(0x20000, Words({3, 260, 258, 259}) + std::vector<uint8_t>{1, 'a', 1, 'b', 1, 'c'}));
  EXPECT_EQ(namesOf(t), (std::vector<std::string>{"c", "a", "b"}));
  // Strings past the table's end and an index into them: empty names, no error.
  t.LoadFromBytes(post(0x20000, Words({2, 300, 36}) + std::vector<uint8_t>{200, 'x'}));
  // Index 300 asks for custom string 300 - 258 = 42, which does not exist, and the only string
  // claims 200 bytes but has one. Index 36 is a standard name and needs no string.
  EXPECT_EQ(namesOf(t), (std::vector<std::string>{"", "A"}));
  t.LoadFromBytes(post(0x30000, {}));
  EXPECT_EQ(t.NumberOfEntries(), 0);
  for (int32_t format : {0x25000, 0x40000, 0x50000}) t.LoadFromBytes(post(format, {}));
  ASSERT_EQ(warnings.Texts.size(), 3u);
  // The version is shown as its whole part and its raw fraction: 0x25000 is 2 and 0x5000, hence
  // "2.20480".
  EXPECT_EQ(warnings.Texts, (std::vector<std::string>{"Unsupported Post Space Saving Table FormatType 2.20480",
                                                       "[Apple for use with QuickDraw GX] Unsupported Post FormatType 4.0",
                                                       "Unknown Post FormatType 5.0"}));
  // The last load left no names. Reading outside the entries gives an empty string, while setting
  // there throws, as shown below.
  EXPECT_EQ(t.GetPostScriptName(0), "");
  // Saving: standard names by index, every other name its own string.
  TTablePost w;
  for (const char* n : {".notdef", "A", "uni0400", "uni0400"}) w.AddPostScriptName(n);
  const auto bytes = w.SaveToBytes();
  // Each string is preceded by its length, here 7, written as an octal escape that ends at the
  // letter u.
  const std::string names = "\7uni0400\7uni0400";
  // From byte 32: the count 4, then 0 for .notdef, 36 for A, and 258 and 259 for the two custom
  // names. Equal names are not merged, so the string is stored twice.
  EXPECT_EQ(std::vector<uint8_t>(bytes.begin() + 32, bytes.end()), Words({4, 0, 36, 258, 259}) + std::vector<uint8_t>(names.begin(), names.end()));
  EXPECT_THROW(w.SetPostScriptName(4, "x"), FontException);
  EXPECT_EQ(w.GetPostScriptName(4), "");
  EXPECT_EQ(w.PostScriptNameRef(3), "uni0400");
  // A name is cut to 255 characters, whether set or added.
  w.SetPostScriptName(3, std::string(300, 'n'));
  w.AddPostScriptName(std::string(256, 'm'));
  // The length in front of a string is a single byte, so 255 is the longest that can be written.
  EXPECT_EQ(w.PostScriptNameRef(3).size(), 255u);
  EXPECT_EQ(w.PostScriptNameRef(4).size(), 255u);
  // More custom names than the indexes can reach: the last index is 65535, the names after it get
  // index 0 and no string.
  TTablePost many;
  // The loop includes its upper bound, so it adds exactly one custom name more than can be
  // indexed. The A after it is a standard name.
  for (int i = 0; i <= TTablePost::cMaxCustomNames; ++i) many.AddPostScriptName("g" + std::to_string(i));
  many.AddPostScriptName("A");
  const auto manyBytes = many.SaveToBytes();
  const size_t count = many.NumberOfEntries();
  const TBigEndianReader mr(manyBytes);
  EXPECT_EQ(mr.UInt16At(32), count);
  // Custom names start at index 258, so the last 16-bit index, 65535, belongs to g65277. The next
  // name, g65278, is written as 0 and so reads back as .notdef, while A keeps its standard index
  // 36 although it comes later.
  EXPECT_EQ(mr.UInt16At(34 + 2 * (count - 3)), 0xFFFF);
  EXPECT_EQ(mr.UInt16At(34 + 2 * (count - 2)), 0);
  EXPECT_EQ(mr.UInt16At(34 + 2 * (count - 1)), 36);
  TTablePost back;
  back.LoadFromBytes(manyBytes);
  EXPECT_EQ(back.GetPostScriptName(static_cast<int32_t>(count - 3)), "g65277");
  EXPECT_EQ(back.GetPostScriptName(static_cast<int32_t>(count - 2)), ".notdef");
  EXPECT_EQ(back.GetPostScriptName(static_cast<int32_t>(count - 1)), "A");
}

TEST(LocaTable, FormatsLengthsAndTheFormatChoice) {
  TTableLoca loca;
  loca.indexToLocFormat = 0;
  const auto bytes = Words({0, 5, 9, 9, 20});
  // Format 0 stores 16-bit entries, one more than there are glyphs: 10 bytes are 5 entries and so
  // 4 glyphs.
  loca.NumGlyphs = TTableLoca::NumGlyphsForLength(bytes.size(), 0);
  EXPECT_EQ(loca.NumGlyphs, 4);
  loca.LoadFromBytes(bytes);
  ASSERT_EQ(loca.Count(), 5);
  // Format 0 stores half of each offset, so the 5 in the file means byte 10. Saving halves it
  // again and gives the same bytes.
  EXPECT_EQ(loca.Items(1), 10u);
  EXPECT_EQ(loca.SaveToBytes(), bytes);
  loca.indexToLocFormat = 2;
  try {
    loca.LoadFromBytes(bytes);
    ADD_FAILURE();
  } catch (const FontException& e) {
    EXPECT_STREQ(e.what(), "Wrong indexToLocFormat value 2");
  }
  // The short format needs every offset even and at most 2 * 65535 = 131070. 131072 is too large
  // for it, and 3 is odd and would be lost in halving, so both take the long format.
  for (const auto& [offsets, format] : std::vector<std::pair<std::vector<uint32_t>, int>>{
           {{0, 4, 131070}, 0}, {{0, 4, 131072}, 1}, {{0, 3, 8}, 1}}) {
    TTableLoca t;
    for (uint32_t o : offsets) t.AddOffset(o);
    t.UpdateIndexToLocFormat();
    EXPECT_EQ(t.indexToLocFormat, format);
  }
  TTableLoca empty;
  EXPECT_THROW(empty.SaveToBytes(), FontException);
}

// One subtable with a six-byte header, whose length field counts the header too. The coverage word
// has the format in its high byte and the horizontal bit in its low one. The body is laid out as
// format 0 whatever aFormat says, and aSearch replaces the search range that would be right for
// the number of pairs.
std::vector<uint8_t> KernSubtable(int aVersion, int aFormat, const std::vector<std::array<int, 3>>& aPairs, int aSearch = -1) {
  const TBinarySearchHeader h = InitBinarySearchHeader(static_cast<uint32_t>(aPairs.size()), 6);
  std::vector<uint8_t> body = Words({static_cast<int64_t>(aPairs.size()), aSearch < 0 ? h.searchRange : aSearch, h.entrySelector, h.rangeShift});
  for (const auto& p : aPairs) body = body + Words({p[0], p[1], static_cast<uint16_t>(p[2])});
  return Words({aVersion, static_cast<int64_t>(6 + body.size()), aFormat << 8 | 1}) + body;
}

TEST(KernTable, FirstFormat0SubtableDuplicatesSearchValuesAndLayout) {
  TCollectedWarnings warnings;
  TTableKern kern;
  kern.LoadFromBytes(Words({0, 1}) + KernSubtable(0, 0, {{5, 6, -20}, {1, 2, 30}, {5, 6, -40}}));
  // The three pairs become two and are sorted by left and right glyph, so (1, 2) comes first
  // although it was second in the file.
  ASSERT_EQ(kern.Count(), 2);
  EXPECT_EQ(kern.Get(0).Left, 1);
  EXPECT_EQ(kern.Get(1).Value, -20);  // the first of the duplicates stays
  ASSERT_EQ(warnings.Texts.size(), 1u);
  EXPECT_EQ(warnings.Texts[0], "kern table has same kerning pair twice (5, 6) (or more).");
  warnings.Texts.clear();
  // The first subtable has an unsupported format. The reader warns about it and steps over it to
  // the pairs of the second.
  kern.LoadFromBytes(Words({0, 2}) + KernSubtable(0, 2, {{1, 1, 1}}) + KernSubtable(0, 0, {{7, 8, 9}}));
  ASSERT_EQ(kern.Count(), 1);
  EXPECT_EQ(kern.Get(0).Right, 8);
  EXPECT_EQ(warnings.Texts, (std::vector<std::string>{"Unsupported Kern FormatType 2 Version 0."}));
  warnings.Texts.clear();
  std::vector<std::array<int, 3>> ten;
  for (int i = 0; i < 10; ++i) ten.push_back({i, i, i});
  kern.LoadFromBytes(Words({0, 1}) + KernSubtable(0, 0, ten));
  EXPECT_TRUE(warnings.Texts.empty());
  // For ten pairs of six bytes the search range is 8 * 6 = 48, 8 being the largest power of two
  // not above ten. A wrong value only brings a warning.
  kern.LoadFromBytes(Words({0, 1}) + KernSubtable(0, 0, ten, 60));
  EXPECT_EQ(warnings.Texts, (std::vector<std::string>{"Integrity: Kern SubtableFormat0 SearchRange not correct (60 should be 48)."}));
  // A count of 65,535 pairs in a table of a few bytes: the pairs that are there.
  auto hostile = Words({0, 1}) + KernSubtable(0, 0, {{1, 2, 3}});
  // Bytes 10 and 11 are the pair count: 4 bytes of table header and 6 of subtable header come
  // before it.
  hostile[10] = 0xFF, hostile[11] = 0xFF;
  kern.LoadFromBytes(hostile);
  EXPECT_EQ(kern.Count(), 1);
  // A version-1 table (32-bit version) has no pairs, and the directory drops an empty table.
  kern.LoadFromBytes(Words({1, 0, 1}));
  EXPECT_TRUE(kern.IsEmpty());
  TTableKern two;
  two.AddKerningPairNew(3, 4, -5);
  two.AddKerningPairNew(1, 2, 7);
  // The pairs are written in order although they were added the other way round. The subtable
  // length is 6 + 8 + 2 * 6 = 26, and two pairs give a search range of 12, a selector of 1 and a
  // shift of 0.
  EXPECT_EQ(two.SaveToBytes(), Words({0, 1, 0, 26, 1, 2, 12, 1, 0, 1, 2, 7, 3, 4, static_cast<uint16_t>(-5)}));
}

TEST(GaspAndMeta, OrderVersionsMapsAndLayout) {
  TTableGasp gasp;
  gasp.LoadFromBytes(Words({1, 3, 65535, 15, 8, 2, 16, 3}));
  ASSERT_EQ(gasp.Count(), 3);
  // Loading sorts the ranges by their maximum size: the file has 65535, 8, 16.
  EXPECT_EQ(gasp.Items(0).RangeMaxPPEM, 8);
  EXPECT_EQ(gasp.Items(2).RangeMaxPPEM, 65535);
  gasp.LoadFromBytes(Words({0, 1, 65535, 10}));
  // Version 0 goes in and version 1 comes out, with the range unchanged.
  EXPECT_EQ(gasp.SaveToBytes(), Words({1, 1, 65535, 10}));
  gasp.LoadFromBytes(Words({2, 1, 8, 2}));
  // An unknown version gives no ranges and no error, and the range of the load before is gone as
  // well.
  EXPECT_EQ(gasp.Count(), 0);

  // Builds a meta table: a 16-byte header, 12 bytes per map, then the texts one after another.
  // Offsets count from the start of the table, so with two maps the first text is at 16 + 24 = 40.
  auto meta = [](const std::vector<std::tuple<const char*, std::string>>& aMaps) {
    std::vector<uint8_t> head = Words({1, 0, 0, static_cast<int64_t>(aMaps.size())}, 4), data;
    uint32_t offset = 16 + 12 * static_cast<uint32_t>(aMaps.size());
    for (const auto& [tag, text] : aMaps) {
      head = head + Words({TagToUInt32(tag), offset, static_cast<int64_t>(text.size())}, 4);
      data.insert(data.end(), text.begin(), text.end());
      offset += static_cast<uint32_t>(text.size());
    }
    return head + data;
  };
  TTableMeta m;
  m.LoadFromBytes(meta({{"dlng", std::string(12000, 'x')}, {"slng", "Latn,Cyrl"}}));
  // The overlong text is dropped on its own; the map after it is still read.
  EXPECT_TRUE(m.fDataDlng.empty());
  EXPECT_EQ(m.fDataSlng, u"Latn,Cyrl");
  m.LoadFromBytes(meta({{"appl", "x"}}));
  // A map with another tag is not kept, and the slng text from the previous load is cleared.
  EXPECT_TRUE(m.IsEmpty());
  m.fDataSlng = u"Latn,Grek";
  const std::string slng = "Latn,Grek";
  // The first 28 in the header and the offset in the map are the same place, 16 + 12, where the
  // texts begin; 9 is the length of the text.
  EXPECT_EQ(m.SaveToBytes(), Words({1, 0, 28, 1, TagToUInt32("slng"), 28, 9}, 4) + std::vector<uint8_t>(slng.begin(), slng.end()));
  // A map outside the table is skipped.
  auto outside = meta({{"slng", "Latn"}});
  // Byte 24 is the top byte of the first map's length, after 16 bytes of header, 4 of tag and 4 of
  // offset, so the text now claims to run far past the end.
  outside[24] = 0x7F;
  m.LoadFromBytes(outside);
  EXPECT_TRUE(m.IsEmpty());

  TTableTSIV tsiv;
  // The literal is split after the byte order mark because a hex escape takes every hex digit that
  // follows, and D, E and F are such digits. The mark is not part of the first line, and the final
  // line break starts no further line.
  const std::string utf8 = "\xEF\xBB\xBF" "DEF_GLYPH \xC3\xA9\r\nEND\n";
  tsiv.LoadFromBytes(std::span(reinterpret_cast<const uint8_t*>(utf8.data()), utf8.size()));
  EXPECT_EQ(tsiv.Lines(), (std::vector<std::u16string>{u"DEF_GLYPH \u00E9", u"END"}));
  // A lone E9 byte is not valid UTF-8, so the text is read as Latin-1. A single carriage return
  // ends a line too.
  const std::string latin1 = "caf\xE9\rx";
  tsiv.LoadFromBytes(std::span(reinterpret_cast<const uint8_t*>(latin1.data()), latin1.size()));
  EXPECT_EQ(tsiv.Lines(), (std::vector<std::u16string>{u"caf\u00E9", u"x"}));
}

TEST(TableDirectory, OrderLookupDuplicatesEmptyTablesAndPreferredOrder) {
  TFontTables d;
  d.Add(std::make_unique<TTableHead>());
  d.Add(std::make_unique<TTableOS_2>());
  d.Add(std::make_unique<TTableGSUB>());
  d.Add(std::make_unique<TTableKern>());
  d.Add(std::make_unique<TStreamTable>("CFF"));
  std::vector<std::string> tags;
  for (int32_t i = 0; i < d.Count(); ++i) tags.push_back(PadTag(d.Items(i)->TableTag()));
  // The directory sorts by the bytes of the tag, so capitals come before small letters whatever
  // the order of adding. A three-letter tag is padded with a space.
  EXPECT_EQ(tags, (std::vector<std::string>{"CFF ", "GSUB", "OS/2", "head", "kern"}));
  EXPECT_NE(d.TableByName("CFF "), nullptr);
  EXPECT_NE(d.Table<TTableHead>("head"), nullptr);
  try {
    d.Add(std::make_unique<TTableHead>());
    ADD_FAILURE();
  } catch (const FontException& e) {
    EXPECT_STREQ(e.what(), "Table head already exists!");
  }
  d.RemoveEmptyTables();  // GSUB without bytes and kern without pairs; the raw CFF stays
  EXPECT_EQ(d.Count(), 3);
  EXPECT_EQ(d.TableByName("kern"), nullptr);
  // Every table left is found under its own tag, after the removal, an addition and an extraction.
  auto eachFound = [&] {
    // Looks up each table by tag and compares the pointer with the one at its position, which
    // would show a lookup gone stale after tables have moved.
    for (int32_t i = 0; i < d.Count(); ++i) EXPECT_EQ(d.TableByName(d.Items(i)->TableTag()), d.Items(i)) << i;
  };
  eachFound();
  ASSERT_NE(d.Add(std::make_unique<TTableKern>()), nullptr);  // a removed tag may come again
  eachFound();
  EXPECT_NE(d.ExtractTableByName("kern"), nullptr);
  eachFound();
  // Tables named here come first, in this order, and the rest follow. The absent hhea is passed
  // over, so the order is head, CFF, OS/2; head has index 2 because the directory itself is sorted
  // CFF, OS/2, head.
  d.InitialisePreferredTableOffsetOrder({"head", "hhea", "CFF "});
  ASSERT_EQ(d.PreferredTableOffsetOrder().Count(), 3);
  EXPECT_EQ(PadTag(d.PreferredTableOffsetOrder().Items(0).FontTable->TableTag()), "head");
  EXPECT_EQ(d.PreferredTableOffsetOrder().Items(0).OffsetTableIndex, 2);
  EXPECT_EQ(PadTag(d.PreferredTableOffsetOrder().Items(2).FontTable->TableTag()), "OS/2");
  try {
    TTableGDEF wrong("GSUB");
    ADD_FAILURE();
  } catch (const FontException& e) {
    EXPECT_STREQ(e.what(), "Creating Fonttable TTableGDEF with tag GSUB");
  }
  // The class the importer makes for a tag.
  for (const auto& [tag, kind] : std::vector<std::pair<std::string, TTableKind>>{
           {"cmap", TTableKind::tkParsed}, {"CFF", TTableKind::tkParsed}, {"CFF2", TTableKind::tkParsed},
           {"OS/2", TTableKind::tkParsed}, {"TSIV", TTableKind::tkParsed}, {"cvt ", TTableKind::tkHinting},
           {"prep", TTableKind::tkHinting}, {"DSIG", TTableKind::tkSkipped}, {"TSI\xA9", TTableKind::tkSkipped},
           {"SVG ", TTableKind::tkLater}, {"gvar", TTableKind::tkLater}, {"MATH", TTableKind::tkRaw}, {"zzzz", TTableKind::tkRaw}}) {
    EXPECT_EQ(TableKindOf(tag), kind) << tag;
    const auto table = CreateFontTable(tag);
    // Only tags of the parsed kind get a table object here; for the other kinds the result is
    // null.
    EXPECT_EQ(table != nullptr, kind == TTableKind::tkParsed) << tag;
    if (table) {
      EXPECT_TRUE(SameTag(table->TableTag(), tag)) << tag;
    }
  }
  // The raw layout tables take a window of a font stream.
  TMemoryStream font(Words({1, 2, 3, 4, 5}));
  // Copying starts at the stream's current position: byte 4 is where the word 3 begins, so four
  // bytes give 3 and 4. Ten bytes from the same place exceed the six that are left.
  font.SetPosition(4);
  TTableGPOS gpos;
  gpos.CopyFrom(font, 4);
  EXPECT_EQ(gpos.MemoryStream().Bytes(), Words({3, 4}));
  font.SetPosition(4);
  EXPECT_THROW(gpos.CopyFrom(font, 10), vm::Exception);
  // The offset table: records inside the file, or a FontException.
  auto file = Words({0x00010000}, 4) + Words({1, 16, 0, 0}) + Words({TagToUInt32("head"), 0, 28, 2}, 4) + Words({7});
  // The header takes 12 bytes and the one record 16, so head's two bytes lie at 28 and the file
  // ends at 30.
  EXPECT_EQ(ReadOffsetTable(file).Records.at(0).Length, 2u);
  // Byte 27 is the low byte of the record's length. With 9 the table would end at 37, past the end
  // of the file.
  file[27] = 9;
  EXPECT_THROW(ReadOffsetTable(file), FontException);
  EXPECT_THROW(ReadOffsetTable({}), FontException);
}

}  // namespace
