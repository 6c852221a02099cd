// The SFNT table classes over hand-made table bytes: what each converts and the findings it
// makes at the edges of its sizes and versions; the value types and the big-endian reader.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "service/fontformats/bigendian.h"
#include "service/sfntfont/tables/gpos.h"
#include "service/sfntfont/tables/gsub.h"
#include "service/sfntfont/tables/head.h"
#include "service/sfntfont/tables/kern.h"
#include "service/sfntfont/tables/loca.h"
#include "service/sfntfont/tables/maxp.h"
#include "service/sfntfont/tables/os2.h"
#include "service/sfntfont/tables/post.h"
#include "service/sfntfont/tables/unknown.h"

namespace vm {
namespace {

// Writes into existing bytes only; the callers size the vector for the highest field they set and
// cut it down afterwards if the case needs a shorter table.
void Put16(std::vector<uint8_t>& b, size_t at, uint16_t v) {
  b[at] = static_cast<uint8_t>(v >> 8);
  b[at + 1] = static_cast<uint8_t>(v);
}
void Put32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
  for (int k = 0; k < 4; ++k) b[at + k] = static_cast<uint8_t>(v >> (24 - 8 * k));
}

// Loads aBytes into a new table of class T; the findings stay in aIntegrity.
template <class T>
struct Loaded {
  // Must be declared before the table: members are built in this order, and the table is
  // constructed with a reference to this object.
  TFontIntegrity integrity;
  T table{integrity};
  // Stays false when loading raises, since LoadFromStream then returns nothing.
  bool result = false;
  bool raised = false;
};
template <class T>
std::unique_ptr<Loaded<T>> Load(const std::vector<uint8_t>& aBytes) {
  // Kept on the heap so that the pair does not move: the table goes on reporting to the integrity
  // object beside it after loading, as the loca test shows, and would otherwise report to the
  // wrong place.
  auto r = std::make_unique<Loaded<T>>();
  TBigEndianReader reader(aBytes.data(), static_cast<uint32_t>(aBytes.size()));
  try {
    // Only the table's own parsing runs here, with no directory around it, so no finding about
    // tags, offsets or recorded checksums can appear.
    r->result = r->table.LoadFromStream(reader, {});
  } catch (const EFontIntegrityException&) {
    r->raised = true;
  }
  return r;
}

TEST(BigEndianReader, ReadsAreBoundedAndLeaveThePositionOnFailure) {
  const std::vector<uint8_t> b = {0x12, 0x34, 0x56, 0x78, 0x9A};
  TBigEndianReader r(b.data(), 5);
  uint32_t v32 = 0;
  uint16_t v16 = 0;
  EXPECT_TRUE(r.ReadU32(v32));
  EXPECT_EQ(v32, 0x12345678u);
  // One byte is left after the 32-bit read. The failed read must not consume it, which the
  // position of 4 shows.
  EXPECT_FALSE(r.ReadU16(v16));
  EXPECT_EQ(r.Position(), 4u);
  EXPECT_FALSE(r.Seek(6));
  // The position just past the last byte is valid, as the end of the data; only going beyond it is
  // refused.
  EXPECT_TRUE(r.Seek(5));
  EXPECT_FALSE(r.Skip(1));
  // Ranges whose end wraps around 32 bits are refused.
  TBigEndianReader sub;
  // 4 + 0xFFFFFFFF is 3 in 32 bits and 0xFFFFFFFF + 2 is 1, so a check on the plain sum would
  // accept both ranges.
  EXPECT_FALSE(r.SubReader(4, 0xFFFFFFFFu, sub));
  EXPECT_FALSE(r.SubReader(0xFFFFFFFFu, 2, sub));
  // An empty range at the very end is allowed, in the same way as the seek to 5.
  EXPECT_TRUE(r.SubReader(5, 0, sub));
  // Four bytes from offset 2 would end at 6, one past the data.
  EXPECT_FALSE(r.U32At(2, v32));
  std::string s;
  EXPECT_FALSE(r.ReadBytes(s, 0xFFFFFFFFu));
  // A partial last word counts with zeros.
  EXPECT_EQ(r.Checksum(), 0x12345678u + 0x9A000000u);
  // Asks for 100 bytes from offset 3 and gets the 2 that exist, where SubReader would refuse.
  EXPECT_EQ(r.ClampedSubReader(3, 100).Size(), 2u);
}

// The checksum is the wrapping sum of big-endian words, the last one padded with zeros, for every
// length and alignment of the data; bytes of 0xFF over many thousand words carry as far as they can.
TEST(SFNTTypes, ChecksumIsTheSumOfBigEndianWordsForEveryLength) {
  std::vector<uint8_t> bytes(70000);
  // A fixed seed gives the same bytes on each run, so a failure can be repeated.
  uint32_t seed = 12345;
  for (uint8_t& b : bytes) {
    seed = seed * 1103515245u + 12345u;
    // Takes bits 16 to 23, because the lowest bits of this kind of generator repeat after very few
    // steps.
    b = static_cast<uint8_t>(seed >> 16);
  }
  // Each whole word is 0xFFFFFFFF, which is -1 modulo 2^32, so two words already wrap to
  // 0xFFFFFFFE.
  std::vector<uint8_t> ones(70000, 0xFF);
  // A slow byte-by-byte reference that shares no code with the reader. Bytes past the end count as
  // 0, so a last part of 05 becomes 0x05000000.
  auto wordSum = [](const uint8_t* aData, uint32_t aSize) {
    uint32_t sum = 0;
    for (uint32_t i = 0; i < aSize; i += 4) {
      uint32_t word = 0;
      for (uint32_t k = 0; k < 4; ++k) word = (word << 8) | (i + k < aSize ? aData[i + k] : 0u);
      sum += word;
    }
    return sum;
  };
  for (const std::vector<uint8_t>* data : {&bytes, &ones}) {
    // Odd starts put the data at addresses that are not aligned to a word. The largest start and
    // size together reach 69995, still inside the 70000 bytes.
    for (uint32_t start : {0u, 1u, 3u, 5u}) {
      for (uint32_t size : {0u, 1u, 2u, 3u, 4u, 7u, 8u, 9u, 15u, 16u, 2047u, 2048u, 2049u, 2055u, 4100u, 65536u, 69990u}) {
        const uint8_t* at = data->data() + start;
        EXPECT_EQ(TBigEndianReader(at, size).Checksum(), wordSum(at, size)) << "start " << start << " size " << size;
      }
    }
  }
}

TEST(SFNTTypes, FixedDateSearchParametersAndKeys) {
  EXPECT_FLOAT_EQ(TFixed::FromCardinal(0x00018000).Float(), 1.5f);
  // The upper half is the signed whole part and the lower half an unsigned fraction: 0xFFFF is -1
  // and 0x8000 is 0.5, which makes -0.5.
  EXPECT_FLOAT_EQ(TFixed::FromCardinal(0xFFFF8000).Float(), -0.5f);
  const TFixed neg = TFixed::ToFixed(-1.25);
  // The whole part is rounded down, not towards zero, because the fraction can only add: -1.25 is
  // -2 + 0.75, and 0.75 * 65536 is 0xC000.
  EXPECT_EQ(neg.Whole, -2);
  EXPECT_EQ(neg.Fraction, 0xC000);
  EXPECT_EQ(TFixed::ToFixed(2.5).AsCardinal(), 0x00028000u);
  EXPECT_TRUE(TFixed::FromCardinal(0x80000000).IsMin());
  EXPECT_TRUE(TFixed::FromCardinal(0x7FFFFFFF).IsMax());

  // Font times count from 1904, and 2082844800 seconds (24107 days) lie between that and 1970.
  EXPECT_EQ(TLongDateTime{2082844800}.AsUnixTime(), 0u);
  EXPECT_EQ(TLongDateTime{2082844801}.AsUnixTime(), 1u);
  EXPECT_EQ(TLongDateTime{2082844800ull + 4294967294ull}.AsUnixTime(), 4294967294u);
  // 4294967294 is the largest result that comes through; one second more gives 0.
  EXPECT_EQ(TLongDateTime{2082844800ull + 4294967295ull}.AsUnixTime(), 0u);
  // DateTime counts days from 30 December 1899. The first day of 1904 is day 1462, and 86400
  // seconds add one.
  EXPECT_DOUBLE_EQ(TLongDateTime{86400}.DateTime(), 1463.0);

  struct {
    uint32_t n, size, range, selector, shift;
  } cases[] = {{0, 16, 0, 0, 0}, {1, 16, 16, 0, 0}, {12, 16, 128, 3, 64}, {20, 16, 256, 4, 64}, {7, 2, 8, 2, 6}};
  for (const auto& c : cases) {
    const TSearchParameters p = CalcSearchParameters(c.n, c.size);
    EXPECT_EQ(p.SearchRange, c.range) << c.n;
    EXPECT_EQ(p.EntrySelector, c.selector) << c.n;
    EXPECT_EQ(p.RangeShift, c.shift) << c.n;
  }
  // Registry keys are the tag's characters in reverse, spaces included, while SFNTTagToString
  // gives them in reading order.
  EXPECT_EQ(TSFNTTables::KeyOf(SFNTSignature("head")), "daeh");
  EXPECT_EQ(TSFNTTables::KeyOf(SFNTSignature("CFF ")), " FFC");
  EXPECT_EQ(SFNTTagToString(0x636D6170), "cmap");
}

TEST(SFNTTables, FactoryIsCaseSensitiveAndFallsBackToUnknown) {
  EXPECT_TRUE(TSFNTTables::Registered("daeh"));
  EXPECT_FALSE(TSFNTTables::Registered("DAEH"));
  // Registers a tag that differs from a real one only in case, with another class, so that mixing
  // up the two would show in the type created below.
  TSFNTTables::RegisterTable(SFNTSignature("HEAD"), SFNTTableClassOf<TSFNTKernTable>());
  EXPECT_TRUE(TSFNTTables::Registered("DAEH"));
  TFontIntegrity integrity;
  EXPECT_NE(dynamic_cast<TSFNTHeadTable*>(TSFNTTables::CreateTable(SFNTSignature("head"), integrity).get()), nullptr);
  // The registry is the program's: the made-up tag goes again (its class is the real kern's).
  TSFNTTables::UnRegisterClass(TSFNTTables::KeyOf(SFNTSignature("HEAD")));
  EXPECT_FALSE(TSFNTTables::Registered("DAEH"));
  // Removal goes by key and not by class, so the real kern entry survives although it uses the
  // same class.
  EXPECT_TRUE(TSFNTTables::Registered(TSFNTTables::KeyOf(SFNTSignature("kern"))));
  auto colr = TSFNTTables::CreateTable(SFNTSignature("COLR"), integrity);
  ASSERT_NE(dynamic_cast<TSFNTUnknownTable*>(colr.get()), nullptr);
  // One fallback class serves many tags, so the object itself has to carry the signature it was
  // created for.
  EXPECT_EQ(colr->GetSignature(), SFNTSignature("COLR"));
}

TEST(SFNTTables, HeadReadsTheRecordAndChecksumsWithoutTheAdjustment) {
  std::vector<uint8_t> b(54);
  Put32(b, 0, 0x00010000);
  Put32(b, 8, 0x11111111);  // checkSumAdjustment
  Put32(b, 12, 0x5F0F3CF5);
  // unitsPerEm is the low half of the word at 16 and indexToLocFormat the low half of the word at
  // 48, so they add plain 1000 and 1 to the sum below.
  Put16(b, 18, 1000);
  Put16(b, 50, 1);
  auto r = Load<TSFNTHeadTable>(b);
  EXPECT_EQ(r->integrity.IssueCount(), 0u);
  EXPECT_EQ(r->table.UnitsPerEM(), 1000);
  EXPECT_EQ(r->table.IndexToLocFormat(), 1);
  r->table.CalculateChecksum(TBigEndianReader(b.data(), 54));
  EXPECT_EQ(r->table.Checksum(), 0x00010000u + 0x5F0F3CF5u + 1000u + 1u);
  // A head that does not hold its record, or whose units per em are 0, leaves the font unreadable.
  auto s = Load<TSFNTHeadTable>(std::vector<uint8_t>(53, 0xFF));
  // The record takes 54 bytes, so 53 is one too few.
  EXPECT_TRUE(s->raised);
  EXPECT_EQ(s->integrity.Issues(), "[E] Unable to read head table!");
  // The bytes are all 0xFF, so a magic number of 0 shows that nothing was taken from the short
  // table, while its size is still recorded.
  EXPECT_EQ(s->table.MagicNumber(), 0u);
  EXPECT_EQ(s->table.Size(), 53u);
  Put16(b, 18, 0);
  auto z = Load<TSFNTHeadTable>(b);
  EXPECT_TRUE(z->raised);
  EXPECT_EQ(z->integrity.Issues(), "[E] Invalid head table unitsPerEm 0!");
}

TEST(SFNTTables, LocaGlyphCountByFormat) {
  // Glyphs are size / entry size - 1 with whole division: 258 / 2 - 1 = 128 for short entries, 258
  // / 4 - 1 = 63 for long ones. A remainder gives the finding. With no whole entry the count wraps
  // to 65535, and a size of 0 does so without a finding because it has no remainder.
  struct {
    uint32_t size;
    int16_t format;
    uint16_t glyphs;
    TIndexToLocFormat kind;
    const char* issue;
  } cases[] = {
      {258, 0, 128, TIndexToLocFormat::ilfShort, ""},
      {258, 1, 63, TIndexToLocFormat::ilfLong, "IndexToLocFormat 1 incompatible with Loca table size 258"},
      {257, 0, 127, TIndexToLocFormat::ilfShort, "IndexToLocFormat 0 incompatible with Loca table size 257"},
      {260, 1, 64, TIndexToLocFormat::ilfLong, ""},
      {1, 0, 65535, TIndexToLocFormat::ilfShort, "IndexToLocFormat 0 incompatible with Loca table size 1"},
      {0, 1, 65535, TIndexToLocFormat::ilfLong, ""},
      {8, 2, 0, TIndexToLocFormat::ilfInvalid, "IndexToLocFormat 2 invalid"},
  };
  for (const auto& c : cases) {
    auto r = Load<TSFNTLocaTable>(std::vector<uint8_t>(c.size, 7));
    // Size and format can only be compared once the format is known, so the finding comes from
    // this call and not from loading.
    r->table.SetIndexToLocFormat(c.format);
    EXPECT_EQ(r->table.GlyphCount(), c.glyphs) << c.size << "/" << c.format;
    EXPECT_EQ(r->table.IndexToLocFormat(), c.kind);
    // LastIssue gives the text without its [W] or [E] prefix, and an empty text when nothing was
    // found.
    EXPECT_EQ(r->integrity.LastIssue(), c.issue);
    EXPECT_EQ(r->table.TableData().size(), c.size);
  }
}

TEST(SFNTTables, MaxpSizeAgainstVersion) {
  // Version 1.0 needs 32 bytes and version 0.5 (0x00005000) needs 6. Extra bytes are only a
  // warning; too few for 1.0 raise. Four bytes do not even hold the glyph count, and that gives
  // false without any finding.
  struct {
    uint32_t version, size;
    bool result, raised;
    const char* issues;
  } cases[] = {
      {0x00010000, 32, true, false, ""},
      {0x00010000, 38, true, false, "[W] maxp table is not 32 bytes long 38!"},
      {0x00010000, 30, false, true, "[E] maxp table is not 32 bytes long 30!"},
      {0x00005000, 6, true, false, ""},
      {0x00005000, 8, true, false, "[W] maxp table is not 6 bytes long 8!"},
      {0x00020001, 6, true, false, "[W] Unknown maxp table version 2.1!"},
      {0x00010000, 4, false, false, ""},
  };
  for (const auto& c : cases) {
    // Built with at least 6 bytes so that version and glyph count can be written, then cut to the
    // size of the case.
    std::vector<uint8_t> b(std::max<uint32_t>(c.size, 6));
    Put32(b, 0, c.version);
    Put16(b, 4, 321);
    b.resize(c.size);
    auto r = Load<TSFNTMaxpTable>(b);
    SCOPED_TRACE(c.size);
    EXPECT_EQ(r->raised, c.raised);
    if (!c.raised) {
      EXPECT_EQ(r->result, c.result);
    }
    EXPECT_EQ(r->integrity.Issues(), c.issues);
    // Also covers the 30-byte case that raised: the glyph count is read before the size is judged.
    if (c.size >= 6) {
      EXPECT_EQ(r->table.GlyphCount(), 321);
    }
  }
}

std::vector<uint8_t> OS2(uint16_t aVersion, uint32_t aSize, int16_t aWinAscent = 900, int16_t aWinDescent = 200) {
  // Starts with room for the longest layout, 100 bytes, so every field can be written whatever
  // aSize is. The final resize then drops those that lie past the end.
  std::vector<uint8_t> b(std::max<uint32_t>(aSize, 100));
  Put16(b, 0, aVersion);
  Put16(b, 4, 700);
  Put16(b, 6, 5);
  Put16(b, 30, 0x0C01);  // sFamilyClass
  b[32] = 2;             // panose family
  b[58] = 'A', b[59] = 'B', b[60] = 'C', b[61] = 'D';
  Put16(b, 74, static_cast<uint16_t>(aWinAscent));
  Put16(b, 76, static_cast<uint16_t>(aWinDescent));
  // Sets bit 31, which marks a symbol font from version 1 on.
  Put32(b, 78, 0x80000001);  // ulCodePageRange1
  Put16(b, 86, 500);         // sxHeight
  b.resize(aSize);
  return b;
}

TEST(SFNTTables, OS2SizeByVersion) {
  // Expected sizes are 78 for version 0, 86 for version 1, 96 for versions 3 and 4, and 100 for
  // version 5. Reading stops at 100 bytes, so a table of 110 reports 100 read.
  struct {
    uint16_t version;
    uint32_t size;
    bool valid;
    const char* issues;
  } cases[] = {
      {0, 78, true, ""},
      {1, 86, true, ""},
      {4, 96, true, ""},
      {4, 100, false, "[W] OS/2 version (4) size mismatch; expected 96 read 100 table size: 100"},
      {5, 100, true, ""},
      {5, 110, false, "[W] OS/2 version (5) size mismatch; expected 100 read 100 table size: 110"},
      {3, 90, false, "[W] OS/2 version (3) size mismatch; expected 96 read 90 table size: 90"},
  };
  for (const auto& c : cases) {
    auto r = Load<TSFNTOS2Table>(OS2(c.version, c.size));
    SCOPED_TRACE(c.size);
    // A wrong size makes the table invalid but does not end the load, and the fields that fit are
    // still read, as the checks below show.
    EXPECT_FALSE(r->raised);
    EXPECT_EQ(r->table.Valid(), c.valid);
    EXPECT_EQ(r->integrity.Issues(), c.issues);
    EXPECT_EQ(r->table.WeightClass(), 700);
    EXPECT_EQ(r->table.VendorID(), "ABCD");
    EXPECT_EQ(r->table.Panose().FamilyType, 2);
    EXPECT_EQ(r->table.WinAscent(), 900);
    // Code pages from version 1, x-height from version 2.
    EXPECT_EQ(r->table.CodePageRange()[0], c.version >= 1 ? 0x80000001u : 0u);
    EXPECT_EQ(r->table.xHeight(), c.version >= 2 ? 500 : 0);
    EXPECT_TRUE(r->table.IsSymbol());  // version 0: family class 12; others: code page bit 31
  }
}

TEST(SFNTTables, OS2WinMetricsBothZeroEndsOnlyAValidTable) {
  auto valid = Load<TSFNTOS2Table>(OS2(1, 86, 0, 0));
  EXPECT_TRUE(valid->raised);
  EXPECT_EQ(valid->integrity.Issues(), "[E] OS/2 (1) usWinAscent and usWinDescent both 0!");
  // 90 bytes are 4 too many for version 1, so the table is already invalid and the zero metrics no
  // longer raise.
  auto invalid = Load<TSFNTOS2Table>(OS2(1, 90, 0, 0));
  EXPECT_FALSE(invalid->raised);
  // Two bytes hold the version and nothing else. The weight of 400 checked below is not in the
  // data, so it is the class's own default.
  auto tiny = Load<TSFNTOS2Table>(std::vector<uint8_t>{0, 1});
  EXPECT_EQ(tiny->integrity.Issues(), "[W] OS/2 table invalid; table size: 2");
  EXPECT_EQ(tiny->table.WeightClass(), 400);
  EXPECT_TRUE(tiny->table.Valid());
}

TEST(SFNTTables, PostNeedsItsWholeHeader) {
  std::vector<uint8_t> b(32);
  Put32(b, 0, 0x00030000);
  // 0xFFF4 is -12 and the fraction 0x8000 adds 0.5.
  Put32(b, 4, 0xFFF48000);  // -11.5
  Put32(b, 12, 1);
  auto r = Load<TSFNTPostTable>(b);
  EXPECT_FLOAT_EQ(r->table.ItalicAngle().Float(), -11.5f);
  EXPECT_EQ(r->table.IsFixedPitch(), 1u);
  b.resize(31);
  auto s = Load<TSFNTPostTable>(b);
  // The field at 12 lies within the 31 bytes and is 1 there, yet 0 is reported: a header that is
  // one byte short is not read in part, and it gives no finding.
  EXPECT_EQ(s->table.IsFixedPitch(), 0u);
  EXPECT_EQ(s->integrity.IssueCount(), 0u);
}

std::vector<uint8_t> Layout(uint32_t aVersion, uint16_t aFeatureList, std::vector<std::string> aTags) {
  // The header is 10 bytes, with the offset of the feature list at 6.
  std::vector<uint8_t> b(10);
  Put32(b, 0, aVersion);
  Put16(b, 6, aFeatureList);
  // An offset inside the header, such as 0, means that no list is written and the tags are
  // ignored.
  if (aFeatureList >= 10) {
    // The list is a 16-bit count and 6 bytes per record: four for the tag and two for an offset
    // that stays 0. Three tags at offset 10 give 10 + 2 + 18 = 30 bytes.
    b.resize(aFeatureList + 2 + 6 * aTags.size());
    Put16(b, aFeatureList, static_cast<uint16_t>(aTags.size()));
    for (size_t i = 0; i < aTags.size(); ++i) {
      for (size_t k = 0; k < 4; ++k) b[aFeatureList + 2 + 6 * i + k] = static_cast<uint8_t>(aTags[i][k]);
    }
  }
  return b;
}

TEST(SFNTTables, LayoutFeatureTags) {
  auto gsub = Load<TSFNTGsubTable>(Layout(0x00010000, 10, {"liga", "kern", "liga"}));
  const TCardinalList& f = gsub->table.Features();
  ASSERT_EQ(f.Count(), 3u);
  EXPECT_EQ(f[0], 0x6167696Cu);  // "liga", low byte first
  EXPECT_EQ(f[1], 0x6E72656Bu);
  // The second "liga" is kept and the order is that of the records.
  EXPECT_EQ(f[2], 0x6167696Cu);
  EXPECT_EQ(gsub->integrity.IssueCount(), 0u);

  auto gpos = Load<TSFNTGposTable>(Layout(0x00010002, 0, {}));
  // An unknown minor version is only a warning, and the feature list stays empty.
  EXPECT_EQ(gpos->integrity.Issues(), "[W] Unsupported opentype layout feature table version 2!");
  EXPECT_EQ(gpos->table.Features().Count(), 0u);

  struct {
    std::vector<uint8_t> bytes;
    const char* error;
  } errors[] = {
      {std::vector<uint8_t>(9), "Unable to read opentype layout feature table header!"},
      {Layout(0x00010000, 12, {}), "opentype layout feature featurelist offset 12 out of range"},
      {Layout(0x00010000, 10, {}), "Unable to read feature count!"},
      {Layout(0x00010000, 10, {"liga", "kern"}), "Unable to read feature table records!"},
  };
  // Each cut removes just what one step needs: the list offset 12 now points past the 10 bytes,
  // the 2-byte count has one byte left, and the two records lack the last of their 12 bytes. The
  // 9-byte entry is already one short of a header.
  errors[1].bytes.resize(10);
  errors[2].bytes.resize(11);
  errors[3].bytes.resize(errors[3].bytes.size() - 1);
  for (const auto& e : errors) {
    auto r = Load<TSFNTGsubTable>(e.bytes);
    EXPECT_TRUE(r->raised) << e.error;
    EXPECT_EQ(r->integrity.LastIssue(), e.error);
  }
}

}  // namespace
}  // namespace vm
