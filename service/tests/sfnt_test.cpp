// The SFNT reader over real fonts: the fields it reads are compared with values fontTools reports
// for the same files (generated once), and copies of DejaVu Sans patched in one place each give
// the reader's exact findings.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "common/streams/pointerstream.h"
#include "platform/testsupport/files.h"
#include "service/fontformats/fontformats.h"
#include "service/fontformats/truetype.h"
#include "service/sfntfont/tables/gpos.h"
#include "service/sfntfont/tables/gsub.h"
#include "service/sfntfont/tables/head.h"
#include "service/sfntfont/tables/loca.h"
#include "service/sfntfont/tables/maxp.h"
#include "service/sfntfont/tables/os2.h"
#include "service/sfntfont/tables/post.h"
#include "service/sfntfont/tables/unknown.h"

namespace vm {
namespace {

// The size, checksums and table order expected in the tests below belong to this exact build of
// the font. A machine with another release installed fails on the numbers, not on the reader.
const char* const kDejaVuSans = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

using testing::ReadWholeFileBytes;

// SFNT stores its numbers big-endian, so the high byte goes first: 0x0C01 becomes 0C 01. The two
// bytes must already exist, because operator[] neither checks nor grows the vector.
void Put16(std::vector<uint8_t>& b, size_t at, uint16_t v) {
  b[at] = static_cast<uint8_t>(v >> 8);
  b[at + 1] = static_cast<uint8_t>(v);
}
void Put32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
  // The shift runs 24, 16, 8, 0 for k = 0 to 3, which puts the most significant byte at the lowest
  // offset on any host.
  for (int k = 0; k < 4; ++k) b[at + k] = static_cast<uint8_t>(v >> (24 - 8 * k));
}
uint32_t Get32(const std::vector<uint8_t>& b, size_t at) {
  // Each byte is widened to 32 bits before its shift; shifting a plain int left by 24 could run
  // into the sign bit.
  return (uint32_t{b[at]} << 24) | (uint32_t{b[at + 1]} << 16) | (uint32_t{b[at + 2]} << 8) | b[at + 3];
}

// The byte offset of the directory record of aTag.
size_t RecordOf(const std::vector<uint8_t>& b, const char* aTag) {
  // The table count is the 16-bit field at offset 4. The records follow the 12-byte header and
  // take 16 bytes each: tag at +0, checksum at +4, offset at +8, length at +12. So record 2 starts
  // at 12 + 32 = 44.
  const size_t n = (b[4] << 8) | b[5];
  for (size_t i = 0; i < n; ++i) {
    if (std::memcmp(&b[12 + 16 * i], aTag, 4) == 0) return 12 + 16 * i;
  }
  // ADD_FAILURE marks the test as failed but does not stop it, so the function still has to return
  // something. Offset 0 is never a real record, since those begin at 12.
  ADD_FAILURE() << "no table " << aTag;
  return 0;
}
// Gives the place of the table's data in the file, not of its record. Patches that change a field
// inside a table add the field's offset to this; patches of the directory use RecordOf.
size_t TableOffset(const std::vector<uint8_t>& b, const char* aTag) { return Get32(b, RecordOf(b, aTag) + 8); }

// The outcome of one load. The font is kept even when loading raised, because the tests then look
// at its findings and at the tables it had read up to that point.
struct Loaded {
  std::unique_ptr<TTrueTypeFont> font = std::make_unique<TTrueTypeFont>();
  bool raised = false;
  std::string message;
};

Loaded Load(const std::vector<uint8_t>& aBytes) {
  Loaded r;
  // An empty vector may return a null data(). Pointing at this byte with a size of 0 keeps the
  // empty-file case about the size alone, not about a null pointer.
  static const uint8_t kNothing = 0;
  try {
    r.font->LoadFromMemory(aBytes.empty() ? &kNothing : aBytes.data(), static_cast<uint32_t>(aBytes.size()), 0, {});
  } catch (const EFontIntegrityException& e) {
    // Only the integrity exception counts as an expected outcome. Anything else passes through and
    // fails the running test.
    r.raised = true;
    r.message = e.Message();
  }
  return r;
}

TEST(SFNTReader, DejaVuSansLoadsCleanlyInReverseDirectoryOrder) {
  Loaded r = Load(ReadWholeFileBytes(kDejaVuSans));
  ASSERT_FALSE(r.raised) << r.message;
  // Warnings count here as well as errors, and the streamed text shows which finding appeared if
  // the count is not 0.
  EXPECT_EQ(r.font->Integrity().IssueCount(), 0u) << r.font->Integrity().Issues();
  const TSFNTTableList& tables = r.font->Tables();
  // The count has to be asserted first, since indexes 0 and 19 are used right after it.
  ASSERT_EQ(tables.Count(), 20u);
  // The directory runs from FFTM to prep and the reader visits it from the last record to the
  // first, so index 0 holds the last record and index 19 the first.
  EXPECT_EQ(SFNTTagToString(tables[0]->GetSignature()), "prep");
  EXPECT_EQ(SFNTTagToString(tables[19]->GetSignature()), "FFTM");
  // Unregistered tags are kept as unknown tables with their own signature and size.
  auto* gdef = dynamic_cast<TSFNTUnknownTable*>(tables.GetTable(SFNTSignature("GDEF")));
  // The cast gives null both for a missing table and for one of another class, so this single
  // check covers both before the pointer is used.
  ASSERT_NE(gdef, nullptr);
  EXPECT_EQ(gdef->Size(), 658u);
  EXPECT_EQ(gdef->Offset(), 360u);
  EXPECT_EQ(gdef->Checksum(), 0x8EEC94C3u);
  // The head checksum leaves out its own checkSumAdjustment.
  EXPECT_EQ(tables.GetTable(SFNTSignature("head"))->Checksum(), 0x25C4E28Cu);
}

// Values from fontTools for the same files.
struct FontCase {
  const char* path;
  int numTables;
  // Four characters per tag without separators, so the space that ends "cvt " has to stay; 20
  // tables make 80 characters.
  const char* tags;  // directory order
  // An indexToLocFormat of 1 means 4-byte glyph offsets in loca, 0 means 2-byte ones. The loca
  // size and glyph count below depend on it.
  int unitsPerEm, indexToLocFormat;
  // Seconds since 1970, after conversion from the 1904-based times that the head table stores.
  uint32_t created, modified;
  int macStyle, numGlyphs, os2Version, weight, width, fsType;
  const char* vendor;
  int winAscent, winDescent, typoAscender, typoDescender;
  // The first word of the code page bits. 1610613247 is 0x600001FF: bit 31, the symbol bit, is
  // clear, which goes with the IsSymbol check in the test.
  uint32_t codePage1;
  double italicAngle;
  uint32_t isFixedPitch;
  int gsubFeatures, gposFeatures;
  // One entry more than there are glyphs, times the entry size: (6253 + 1) * 4 = 25016 for DejaVu
  // Sans, and (681 + 1) * 2 = 1364 for Liberation Sans with its short format.
  uint32_t locaSize;
};

const FontCase kFonts[] = {
    {"/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", 20,
     "FFTMGDEFGPOSGSUBMATHOS/2cmapcvt fpgmgaspglyfheadhheahmtxkernlocamaxpnamepostprep", 2048, 1, 1678437335u,
     1678437335u, 0, 6253, 1, 400, 5, 0, "PfEd", 1901, 483, 1556, -492, 1610613247u, 0.0, 0u, 29, 9, 25016u},
    {"/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf", 18,
     "FFTMGDEFGPOSGSUBOS/2cmapcvt fpgmgaspglyfheadhheahmtxlocamaxpnamepostprep", 2048, 1, 1678437335u, 1678437335u, 0,
     3377, 1, 400, 5, 0, "PfEd", 1901, 483, 1556, -492, 1610613215u, 0.0, 1u, 10, 5, 13512u},
    {"/usr/share/fonts/truetype/liberation/LiberationSans-Regular.ttf", 19,
     "FFTMGDEFGPOSGSUBOS/2cmapcvt fpgmgaspglyfheadhheahmtxkernlocamaxpnamepostprep", 2048, 0, 1123372800u,
     1399627105u, 0, 681, 3, 400, 5, 0, "1ASC", 1854, 434, 1491, -431, 1610612895u, 0.0, 0u, 0, 1, 1364u},
};

TEST(SFNTReader, TableFieldsMatchFontTools) {
  for (const FontCase& c : kFonts) {
    SCOPED_TRACE(c.path);
    // GTEST_SKIP returns from the whole test body, not only from this turn of the loop, so rows
    // after a font that is not installed are not compared either.
    if (!std::filesystem::exists(c.path)) GTEST_SKIP() << c.path << " is not installed";
    TTrueTypeFont font;
    font.LoadFromFile(c.path, 0, {});
    // Warnings are tolerated for these fonts; only an error makes the field comparisons pointless.
    ASSERT_FALSE(font.Integrity().ContainsErrors()) << font.Integrity().Issues();
    const TSFNTTableList& t = font.Tables();
    ASSERT_EQ(t.Count(), static_cast<size_t>(c.numTables));
    std::string tags;
    // The list is in reverse directory order, so walking it backwards restores the order of
    // c.tags. The decrement sits in the condition because size_t cannot go below 0.
    for (size_t i = t.Count(); i-- > 0;) tags += SFNTTagToString(t[i]->GetSignature());
    EXPECT_EQ(tags, c.tags);

    auto* head = t.GetTable<TSFNTHeadTable>();
    ASSERT_NE(head, nullptr);
    EXPECT_EQ(head->MagicNumber(), TSFNTHeadTable::kMagicNumber);
    EXPECT_EQ(head->UnitsPerEM(), c.unitsPerEm);
    EXPECT_EQ(head->IndexToLocFormat(), c.indexToLocFormat);
    EXPECT_EQ(head->Created().AsUnixTime(), c.created);
    EXPECT_EQ(head->Modified().AsUnixTime(), c.modified);
    EXPECT_EQ(head->MacStyle(), c.macStyle);

    EXPECT_EQ(t.GetTable<TSFNTMaxpTable>()->GlyphCount(), c.numGlyphs);
    auto* loca = t.GetTable<TSFNTLocaTable>();
    ASSERT_NE(loca, nullptr);
    EXPECT_EQ(loca->Size(), c.locaSize);
    // loca does not hold its own entry size; it is in head. The format must therefore be set
    // before GlyphCount is asked for: 25016 / 4 - 1 = 6253 with format 1.
    loca->SetIndexToLocFormat(head->IndexToLocFormat());
    // Compared with the same number as maxp's count, so the two tables are also shown to agree
    // with each other.
    EXPECT_EQ(loca->GlyphCount(), c.numGlyphs);

    auto* os2 = t.GetTable<TSFNTOS2Table>();
    ASSERT_NE(os2, nullptr);
    EXPECT_TRUE(os2->Valid());
    EXPECT_EQ(os2->Version(), c.os2Version);
    EXPECT_EQ(os2->WeightClass(), c.weight);
    EXPECT_EQ(os2->WidthClass(), c.width);
    EXPECT_EQ(os2->fsType(), c.fsType);
    EXPECT_EQ(os2->VendorID(), c.vendor);
    EXPECT_EQ(os2->WinAscent(), c.winAscent);
    EXPECT_EQ(os2->WinDescent(), c.winDescent);
    EXPECT_EQ(os2->TypoAscender(), c.typoAscender);
    EXPECT_EQ(os2->TypoDescender(), c.typoDescender);
    EXPECT_EQ(os2->CodePageRange()[0], c.codePage1);
    EXPECT_FALSE(os2->IsSymbol());

    auto* post = t.GetTable<TSFNTPostTable>();
    EXPECT_DOUBLE_EQ(post->ItalicAngle().Float(), c.italicAngle);
    EXPECT_EQ(post->IsFixedPitch(), c.isFixedPitch);
    // Counts feature records, not distinct tags: a tag that is listed twice counts twice.
    EXPECT_EQ(t.GetTable<TSFNTGsubTable>()->Features().Count(), static_cast<size_t>(c.gsubFeatures));
    EXPECT_EQ(t.GetTable<TSFNTGposTable>()->Features().Count(), static_cast<size_t>(c.gposFeatures));
  }
}

TEST(SFNTReader, GsubFeatureTagsOfDejaVuSans) {
  TTrueTypeFont font;
  font.LoadFromFile(kDejaVuSans, 0, {});
  const TCardinalList& f = font.Tables().GetTable<TSFNTGsubTable>()->Features();
  ASSERT_GE(f.Count(), 3u);
  // Feature tags are held with their first character in the low byte, unlike table signatures.
  // "aalt" is 0x746C6161, and taking the bytes from low to high spells it out.
  auto tag = [](uint32_t v) { return std::string{char(v), char(v >> 8), char(v >> 16), char(v >> 24)}; };
  EXPECT_EQ(tag(f[0]), " RQD");
  EXPECT_EQ(tag(f[1]), "aalt");
  // The same tag twice in a row shows that repeated feature records are kept and not merged.
  EXPECT_EQ(tag(f[2]), "aalt");
}

// One patch of DejaVu Sans per family of findings, with the exact findings it gives.
struct PatchCase {
  const char* name;
  // A plain function pointer is enough because the lambdas in the table capture nothing. The patch
  // changes the vector in place and may shorten or clear it.
  void (*patch)(std::vector<uint8_t>&);
  std::string issues;  // TFontIntegrity::Issues
  // True when the load must throw. The test uses it for ContainsErrors too, so a row with an [E]
  // finding needs true and a row with only [W] findings needs false.
  bool raises;
};

// The directory's checksums are left as they were, so changing a table's bytes or length adds a
// checksum warning unless an error ends the load first. Setting the maxp version to 2.0 adds
// 0x00010000 to its sum: 0x1CDA0671 becomes 0x1CDB0671. For the search parameters, 20 records of
// 16 bytes give 16 * 16 = 256, log2(16) = 4 and 320 - 256 = 64. A length of 0xFFFFFFFF added to an
// offset in 32 bits would wrap to just below that offset and seem to fit.
const PatchCase kPatches[] = {
    {"search parameters", [](std::vector<uint8_t>& b) { Put16(b, 6, 1); Put16(b, 8, 7); Put16(b, 10, 0); },
     "[W] offset table searchRange not correct (found 1 but should be 256)\r\n"
     "[W] offset table entrySelector not correct (found 7 but should be 4)\r\n"
     "[W] offset table rangeShift not correct (found 0 but should be 64)",
     false},
    {"table offset out of range",
     [](std::vector<uint8_t>& b) { Put32(b, RecordOf(b, "GDEF") + 8, static_cast<uint32_t>(b.size()) + 1); },
     "[E] Table offset (759721) is out of range. Table tag: GDEF", true},
    {"table length out of range",
     [](std::vector<uint8_t>& b) { Put32(b, RecordOf(b, "prep") + 12, 1385); },
     "[E] Table length is out of range: prep", true},
    {"length that wraps around 32 bits",
     [](std::vector<uint8_t>& b) { Put32(b, RecordOf(b, "prep") + 12, 0xFFFFFFFFu); },
     "[E] Table length is out of range: prep", true},
    {"duplicate tag", [](std::vector<uint8_t>& b) { std::memcpy(&b[RecordOf(b, "GDEF")], "FFTM", 4); },
     "[W] Duplicate table found (FFTM)", false},
    {"invalid tag", [](std::vector<uint8_t>& b) { b[RecordOf(b, "FFTM") + 2] = 0x01; },
     "[W] Invalid table tag. Table tag: FF\x01M", false},
    {"checksum", [](std::vector<uint8_t>& b) { Put32(b, RecordOf(b, "gasp") + 4, 0x12345678); },
     "[W] Table checksum for gasp failed. 0x12345678 expected but 0x00070007 found", false},
    {"head magic number", [](std::vector<uint8_t>& b) { Put32(b, TableOffset(b, "head") + 12, 0x5F0F3CF4); },
     "[W] Magic number of head table is invalid 5F0F3CF5 expected but 5F0F3CF4 found.\r\n"
     "[W] Table checksum for head failed. 0x25C4E28C expected but 0x25C4E28B found",
     false},
    {"maxp too short", [](std::vector<uint8_t>& b) { Put32(b, RecordOf(b, "maxp") + 12, 30); },
     "[E] maxp table is not 32 bytes long 30!", true},
    {"maxp too long", [](std::vector<uint8_t>& b) { Put32(b, RecordOf(b, "maxp") + 12, 36); },
     "[W] maxp table is not 32 bytes long 36!\r\n"
     "[W] Table checksum for maxp failed. 0x1CDA0671 expected but 0x1CDA068B found",
     false},
    {"maxp version", [](std::vector<uint8_t>& b) { Put32(b, TableOffset(b, "maxp"), 0x00020000); },
     "[W] Unknown maxp table version 2.0!\r\n"
     "[W] Table checksum for maxp failed. 0x1CDA0671 expected but 0x1CDB0671 found",
     false},
    {"OS/2 size", [](std::vector<uint8_t>& b) { Put32(b, RecordOf(b, "OS/2") + 12, 78); },
     // The checksum spans the length rounded up to 4 bytes, so two bytes of the next table count.
     "[W] OS/2 version (1) size mismatch; expected 86 read 78 table size: 78\r\n"
     "[W] Table checksum for OS/2 failed. 0x592D762D expected but 0x572D962E found",
     false},
    {"OS/2 vertical metrics", [](std::vector<uint8_t>& b) { Put32(b, TableOffset(b, "OS/2") + 74, 0); },
     "[E] OS/2 (1) usWinAscent and usWinDescent both 0!", true},
    {"zero-length table", [](std::vector<uint8_t>& b) { Put32(b, RecordOf(b, "kern") + 12, 0); },
     "[W] Table 0x6B65726E has a size of 0 bytes\r\n"
     "[W] Table checksum for kern failed. 0x0C99083B expected but 0x00000000 found",
     false},
    {"layout feature list out of range",
     [](std::vector<uint8_t>& b) { Put16(b, TableOffset(b, "GSUB") + 6, 0xFFF0); },
     "[E] opentype layout feature featurelist offset 65520 out of range", true},
    {"offset table cut short", [](std::vector<uint8_t>& b) { b.resize(11); },
     "[E] Failed to read offset table: Stream too short", true},
    {"directory cut short", [](std::vector<uint8_t>& b) { b.resize(12 + 15); },
     "[E] Failed to read table records: Stream too short", true},
    {"empty file", [](std::vector<uint8_t>& b) { b.clear(); }, "[E] Filesize is 0 bytes", true},
};

TEST(SFNTReader, PatchedFontsGiveExactFindings) {
  const std::vector<uint8_t> original = ReadWholeFileBytes(kDejaVuSans);
  // The rows rely on this size: the out-of-range offset is the file size plus 1 and appears as
  // 759721 in the expected text. A different file is stopped here, before it gives a page of
  // confusing mismatches.
  ASSERT_EQ(original.size(), 759720u);
  for (const PatchCase& c : kPatches) {
    SCOPED_TRACE(c.name);
    // Every row starts from a fresh copy, so the patches do not add up.
    std::vector<uint8_t> bytes = original;
    c.patch(bytes);
    Loaded r = Load(bytes);
    EXPECT_EQ(r.raised, c.raises) << r.message;
    EXPECT_EQ(r.font->Integrity().Issues(), c.issues);
    EXPECT_EQ(r.font->Integrity().ContainsErrors(), c.raises);
    if (c.raises) {
      // The exception's message has no "[E] " prefix while the list of findings has one. Taking
      // the text from the last "[E] " to the end also shows that the error is the final finding. A
      // raising row must contain that mark, or substr would throw.
      EXPECT_EQ("[E] " + r.message, c.issues.substr(c.issues.rfind("[E] ")));
      // An empty input has an error code of its own; every other error in the table shares the
      // general one.
      EXPECT_EQ(r.font->Integrity().ErrorCode(), bytes.empty() ? TIntegrityErrorCode::recZeroByteFile
                                                               : TIntegrityErrorCode::recIntegrityError);
    }
  }
}

TEST(SFNTReader, TablesReadBeforeAnErrorStayInTheFont) {
  std::vector<uint8_t> bytes = ReadWholeFileBytes(kDejaVuSans);
  // The four zero bytes cover two 16-bit fields, usWinAscent at 74 and usWinDescent at 76; the
  // error needs both to be 0.
  Put32(bytes, TableOffset(bytes, "OS/2") + 74, 0);  // OS/2 is the 15th table visited of 20
  Loaded r = Load(bytes);
  ASSERT_TRUE(r.raised);
  // The table that failed is not added itself, so the 14 visited before it remain, with cmap the
  // last of them.
  EXPECT_EQ(r.font->Tables().Count(), 14u);
  EXPECT_FALSE(r.font->Tables().Exists(SFNTSignature("OS/2")));
  EXPECT_TRUE(r.font->Tables().Exists(SFNTSignature("cmap")));
  // Clear drops the findings together with the tables, error included.
  r.font->Clear();
  EXPECT_EQ(r.font->Tables().Count(), 0u);
  EXPECT_EQ(r.font->Integrity().IssueCount(), 0u);
}

// A minimal SFNT of aTables (tag, bytes), laid out in order right after the directory.
std::vector<uint8_t> BuildSFNT(const std::vector<std::pair<std::string, std::vector<uint8_t>>>& aTables,
                               bool aPad = true) {
  const uint16_t n = static_cast<uint16_t>(aTables.size());
  // The header gets correct search parameters for n records of 16 bytes, so no warnings about them
  // mix with the findings a test expects.
  const TSearchParameters p = CalcSearchParameters(n, 16);
  // Header and directory are reserved up front and table data is only appended, so b.size() is at
  // each point the offset of the next table. With 8 tables the first one starts at 12 + 128 = 140.
  std::vector<uint8_t> b(12 + 16 * n);
  Put32(b, 0, 0x00010000);
  Put16(b, 4, n);
  Put16(b, 6, static_cast<uint16_t>(p.SearchRange));
  Put16(b, 8, static_cast<uint16_t>(p.EntrySelector));
  Put16(b, 10, static_cast<uint16_t>(p.RangeShift));
  for (size_t i = 0; i < aTables.size(); ++i) {
    const auto& [tag, data] = aTables[i];
    const size_t rec = 12 + 16 * i;
    // Copies exactly four bytes, so a tag must have at least four characters; "gasp" and "T000"
    // do.
    std::memcpy(&b[rec], tag.data(), 4);
    // Has to run before the insert below, while the size is still the start of this table.
    Put32(b, rec + 8, static_cast<uint32_t>(b.size()));
    Put32(b, rec + 12, static_cast<uint32_t>(data.size()));
    // A sum over all words of the data. A head table with a non-zero checkSumAdjustment would not
    // match it, as the reader leaves that field out.
    Put32(b, rec + 4, TBigEndianReader(data.data(), static_cast<uint32_t>(data.size())).Checksum());
    b.insert(b.end(), data.begin(), data.end());
    // Rounds up to a multiple of 4, so 5 bytes of data are followed by 3 zeros. The recorded
    // length stays 5. The last table is never padded.
    if (aPad && i + 1 < aTables.size()) b.resize((b.size() + 3) & ~size_t{3});
  }
  return b;
}

TEST(SFNTReader, TableCountsAroundTheSuspiciousBounds) {
  // One count on each side of both limits: 8 and 30 are accepted silently, 7 and 31 give a warning
  // but still load.
  for (int n : {7, 8, 30, 31}) {
    std::vector<std::pair<std::string, std::vector<uint8_t>>> tables;
    // "%.3d" pads the number to three digits, so the tags T000 to T030 are four characters long
    // and all different; a repeated one would add a duplicate finding.
    for (int i = 0; i < n; ++i) tables.push_back({SafeFormat("T%.3d", {i}), {1, 2, 3, 4}});
    Loaded r = Load(BuildSFNT(tables));
    SCOPED_TRACE(n);
    EXPECT_FALSE(r.raised);
    EXPECT_EQ(r.font->Tables().Count(), static_cast<size_t>(n));
    const std::string expected = n == 7    ? "[W] offset table numTables suspiciously low (found 7)"
                                 : n == 31 ? "[W] offset table numTables suspiciously high (found 31)"
                                           : "";
    EXPECT_EQ(r.font->Integrity().Issues(), expected);
  }
}

TEST(SFNTReader, LastTableEndingTheFileUnpaddedIsChecksummedWithZeros) {
  std::vector<std::pair<std::string, std::vector<uint8_t>>> tables;
  // Seven fillers plus COLR make 8 tables, just enough to avoid the warning about a low table
  // count. Their 4-byte size keeps COLR aligned without padding.
  for (int i = 0; i < 7; ++i) tables.push_back({SafeFormat("T%.3d", {i}), {9, 9, 9, 9}});
  tables.push_back({"COLR", {0x01, 0x02, 0x03, 0x04, 0x05}});  // ends the file, no padding
  std::vector<uint8_t> bytes = BuildSFNT(tables, false);
  Loaded r = Load(bytes);
  ASSERT_FALSE(r.raised) << r.message;
  EXPECT_EQ(r.font->Integrity().IssueCount(), 0u) << r.font->Integrity().Issues();
  TSFNTTable* colr = r.font->Tables().GetTable(SFNTSignature("COLR"));
  ASSERT_NE(colr, nullptr);
  EXPECT_NE(dynamic_cast<TSFNTUnknownTable*>(colr), nullptr);
  // Five bytes make two words, and the second is 05 followed by three zeros that are not in the
  // file.
  EXPECT_EQ(colr->Checksum(), 0x01020304u + 0x05000000u);
  // One byte more than the file holds is refused.
  Put32(bytes, RecordOf(bytes, "COLR") + 12, 6);
  // COLR starts at 140 + 28 = 168 and the file ends at 173, so a length of 6 reaches one byte too
  // far.
  r = Load(bytes);
  EXPECT_TRUE(r.raised);
  EXPECT_EQ(r.message, "Table length is out of range: COLR");
}

TEST(SFNTReader, LaterOfTwoRecordsWithOneTagSurvives) {
  std::vector<std::pair<std::string, std::vector<uint8_t>>> tables;
  // Six fillers and two gasp records again make 8, so the duplicate is the only finding.
  for (int i = 0; i < 6; ++i) tables.push_back({SafeFormat("T%.3d", {i}), {9, 9, 9, 9}});
  tables.push_back({"gasp", {1, 1, 1, 1}});
  tables.push_back({"gasp", {2, 2, 2, 2, 2, 2, 2, 2}});
  Loaded r = Load(BuildSFNT(tables));
  EXPECT_EQ(r.font->Integrity().Issues(), "[W] Duplicate table found (gasp)");
  ASSERT_NE(r.font->Tables().GetTable(SFNTSignature("gasp")), nullptr);
  // The two records differ in length, 4 and 8 bytes, so the size tells which one was kept. Records
  // are visited from the last to the first, so the later one is already in the list when the
  // earlier one is met.
  EXPECT_EQ(r.font->Tables().GetTable(SFNTSignature("gasp"))->Size(), 8u);
}

}  // namespace
}  // namespace vm
