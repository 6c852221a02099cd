/*
 * Checks how a font's name table is parsed into a tree of platforms, encodings, languages and
 * strings, and how the string bytes become UTF-8. Small tables are put together in memory from
 * records and loaded on their own, while other tests run on real font files, one of them patched
 * in place. Structural damage shows up in two ways: a load error that ends the reading, or a
 * warning in the integrity list with the table still usable. Decoding and the lookup of locale
 * identifiers are also tested as plain static calls without a table.
 */
#include "service/sfntfont/tables/name.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <vector>

#include "service/sfntfont/tables/name/lcid.h"
#include "service/tests/fixtures/sfnt_fixture.h"

namespace vm {
namespace {

using namespace vm::testfixture;

// One name record as BuildName writes it. With offset and length left at -1 the record describes
// its own bytes; setting them lets a record lie about where its string is or how long it is.
struct Rec {
  uint16_t platform, encoding, language, nameId;
  std::string bytes;
  int64_t offset = -1;  // explicit offset into the storage instead of the next free place
  int64_t length = -1;
};

// Lays out a 6-byte header, 12 bytes per record and then the string storage. Strings are appended
// in record order and equal ones are not shared. Counts, offsets and lengths are written as 16-bit
// values.
std::string BuildName(const std::vector<Rec>& aRecs, uint16_t aFormat = 0) {
  Bytes b;
  const uint16_t n = static_cast<uint16_t>(aRecs.size());
  // The third header field is where the storage starts, counted from the table's start: 18 for one
  // record, 66 for five.
  b.u16(aFormat).u16(n).u16(6 + 12 * n);
  std::string storage;
  for (const Rec& r : aRecs) {
    b.u16(r.platform).u16(r.encoding).u16(r.language).u16(r.nameId);
    // The storage size is read before this record's bytes are appended, so it is the start of this
    // string.
    b.u16(r.length >= 0 ? r.length : r.bytes.size()).u16(r.offset >= 0 ? r.offset : storage.size());
    // A record with an explicit offset adds nothing to the storage, so the offsets of the records
    // after it do not shift.
    if (r.offset < 0) storage += r.bytes;
  }
  return b.str() + storage;
}

// Writes code units as they are without pairing surrogates, which is what lets the lone surrogate
// case reach the decoder.
std::string Utf16BE(std::u16string_view s) {
  Bytes b;
  for (char16_t c : s) b.u16(c);
  return b;
}

using vm::testing::FromHex;

// Each oracle line holds platform, encoding, language, name id and the expected text in hex. The
// lookup goes down the tree level by level, turning ids into positions first, because the index
// operators take positions.
TEST(Name, RealFontsMatchFontTools) {
  int checked = 0;
  auto check = [](const TSFNTNameTable& aTable, std::istringstream& f, const std::string& line) {
    uint32_t platform, encoding, language, nameId;
    std::string hex;
    f >> platform >> encoding >> language >> nameId >> hex;
    const TPlatforms& platforms = aTable.Platforms();
    const int p = platforms.IndexOf(static_cast<TPlatformID>(platform));
    ASSERT_GE(p, 0) << line;
    const int e = platforms[p].IndexOf(encoding);
    ASSERT_GE(e, 0) << line;
    const TLanguage* lang = platforms[p][e].GetLanguage(language);
    ASSERT_NE(lang, nullptr) << line;
    const TNameIdString* s = lang->GetNameIdString(nameId);
    ASSERT_NE(s, nullptr) << line;
    EXPECT_EQ(s->Value(), FromHex(hex)) << line;
  };
  // A fatal assertion inside the lambda only leaves the lambda, so this wrapper is needed to end
  // the test itself.
  ASSERT_NO_FATAL_FAILURE(ForEachOracleLine<TSFNTNameTable>("name", "name", check, checked));
  // Without a lower bound the test would also pass if the oracle gave no lines to compare.
  EXPECT_GE(checked, 90);
}

// Literals with embedded zeros are given an explicit length, since they would otherwise end at the
// first zero. In the code page cases each 16-bit unit carries one character's bytes: 0x0041 0xC4E3
// becomes the bytes 41 C4 E3, a one-byte A followed by a double-byte character. Input that is
// invalid in its code page gives an empty text, not a partial one.
TEST(Name, Decoding) {
  struct Case {
    uint16_t platform, encoding;
    std::string bytes, text;
  } cases[] = {
      {3, 1, std::string("\0A\0B\0C\0", 7), "ABC"},  // odd length: the last byte is dropped
      {3, 1, std::string("\0A\0\0\0B", 6), "A"},     // up to the first zero unit
      {0, 3, Utf16BE(u"\u00C9t\u00E9 \U0001F600"), "\u00C9t\u00E9 \U0001F600"},
      {3, 1, Utf16BE(u"a\xD800" u"b"), "a\uFFFD" "b"},  // lone surrogate
      {3, 3, Bytes().u16(0xC4E3).u16(0xBAC3), "\u4F60\u597D"},         // PRC, code page 936
      {3, 3, Bytes().u16(0x41).u16(0xC4E3), "A\u4F60"},                 // units below 256 give one byte
      {3, 3, Bytes().u16(0xC4E3).u16(0xFFFF), ""},                      // invalid in code page 936
      {3, 4, Bytes().u16(0xA4A4).u16(0xA4E5), "\u4E2D\u6587"},         // Big5, code page 950
      {3, 5, Bytes().u16(0xC7D1).u16(0xB1DB), "\uD55C\uAE00"},         // Wansung, code page 949
      {1, 0, "Caf\x8A", "Caf\u00E4"},                                   // Mac Roman
      {1, 0, std::string("ab\0cd", 5), "ab"},
      {1, 1, "\x93\xFA\x96\x7B", "\u65E5\u672C"},                       // Mac Japanese
      {1, 1, "\x93", ""},                                               // cut double-byte character
      {1, 3, "\xC7\xD1", "\uD55C"},                                     // Mac Korean
      {1, 7, "Caf\xE9", "Caf\u00E9"},                                   // other Mac encodings: Windows-1252
      {2, 0, "abc", ""},
      {7, 1, "abc", ""},
  };
  for (const Case& c : cases)
    EXPECT_EQ(TNameIdString::Decode(c.platform, c.encoding, c.bytes), c.text) << c.platform << "/" << c.encoding;
}

TEST(Name, TreeAndLazyDecoding) {
  auto l = LoadTable<TSFNTNameTable>(BuildName({
      {3, 1, 0x409, 1, Utf16BE(u"Family")},
      {1, 0, 0, 1, "Mac Family"},
      {3, 1, 0x407, 1, Utf16BE(u"Familie")},
      {3, 1, 0x409, 2, Utf16BE(u"Bold")},
      {3, 1, 0x409, 1, Utf16BE(u"Second")},
  }));
  ASSERT_EQ(l->error, "");
  EXPECT_EQ(l->integrity.IssueCount(), 0u) << l->Issues();
  const TPlatforms& platforms = l->table->Platforms();
  ASSERT_EQ(platforms.Count(), 2);
  // Platforms and languages keep the order in which the records first name them and are not
  // sorted: Windows (3) comes before Macintosh (1), and 0x409 before 0x407.
  EXPECT_EQ(platforms[0].PlatformId(), piWindows);
  EXPECT_EQ(platforms[1].PlatformId(), piMacintosh);
  const TEncoding& unicode = platforms[0][0];
  ASSERT_EQ(unicode.Count(), 2);
  EXPECT_EQ(unicode[0].LanguageId(), 0x409);
  EXPECT_EQ(unicode[1].LanguageId(), 0x407);
  TLanguage* english = unicode.GetLanguage(0x409);
  // Both strings with name id 1 are kept along with the one for id 2; a repeated id neither
  // replaces the earlier string nor raises an issue.
  ASSERT_EQ(english->Count(), 3);
  EXPECT_EQ(english->GetNameIdString(99), nullptr);
  EXPECT_EQ(unicode.GetLanguage(0x40C), nullptr);
  TNameIdString* family = english->GetNameIdString(1);
  // Raw until asked, then decoded once and the bytes dropped.
  EXPECT_EQ(family->RawValue(), Utf16BE(u"Family"));
  // Six characters of two bytes each. The raw checks must come before the first Value call, which
  // drops the bytes.
  EXPECT_EQ(family->RawSize(), 12u);
  EXPECT_EQ(family->Value(), "Family");  // the first of two strings with name id 1
  EXPECT_TRUE(family->RawValue().empty());
  EXPECT_EQ(family->Value(), "Family");
  // Still true after decoding, so IsRaw does not tell whether the raw bytes are still held.
  EXPECT_TRUE(family->IsRaw());
  EXPECT_EQ(english->GetNameIdString(2)->Value(), "Bold");
  // The second string with name id 1 is reachable by position only, as the lookup by id stops at
  // the first.
  EXPECT_EQ((*english)[2].Value(), "Second");
  EXPECT_EQ(platforms[1][0].GetLanguage(0)->GetNameIdString(1)->Value(), "Mac Family");
}

// The header case is one byte short of 6, and the records case announces two records (24 bytes)
// but supplies 12. The out-of-bounds warnings end with platform, encoding, language, name id,
// offset and length, so 0x409 appears as 1033. An offset past the end is reported even when the
// length is 0.
TEST(Name, Findings) {
  struct Case {
    const char* what;
    std::string table;
    std::string error;
    std::vector<std::string> warnings;
  };
  const std::vector<Case> cases = {
      {"header", std::string(5, '\0'), "Unable to read nametable header!", {}},
      {"records", Bytes().u16(0).u16(2).u16(30).zeros(12), "Unable to read name table records!", {}},
      {"format 2", BuildName({{3, 1, 0x409, 1, Utf16BE(u"A")}}, 2), "", {"Unknown name table format 2!"}},
      {"format 1", BuildName({{3, 1, 0x409, 1, Utf16BE(u"A")}}, 1), "", {}},
      {"platform 7", BuildName({{7, 1, 0, 1, "x"}}), "", {"Unknown platform \"7\" in name table!"}},
      {"symbol and unicode", BuildName({{3, 0, 0x409, 1, Utf16BE(u"A")}, {3, 1, 0x409, 1, Utf16BE(u"A")}}), "",
       {"Name table contains both Microsoft Symbol and Unicode subtables"}},
      // 18 bytes of header and record and no storage: the string starts at the end and runs past it.
      {"string past the table", BuildName({{3, 1, 0x409, 4, "", 0, 2}}), "",
       {"Name table (length 18, StringOffset 18) out of bounds! 3 1 1033 4 0 2"}},
      {"offset past the table", BuildName({{1, 0, 0, 6, "", 60000, 0}}), "",
       {"Name table (length 18, StringOffset 18) out of bounds! 1 0 0 6 60000 0"}},
  };
  for (const Case& c : cases) {
    auto l = LoadTable<TSFNTNameTable>(c.table);
    EXPECT_EQ(l->error, c.error) << c.what;
    std::vector<std::string> warnings;
    // Only warnings are collected, so an issue of another type would not fail the case. The
    // comparison that follows also fixes their number and order.
    for (const auto& o : l->integrity.IntegrityObjects())
      if (o->IssueType() == TIssueType::itWarning) warnings.push_back(o->Issue());
    EXPECT_EQ(warnings, c.warnings) << c.what;
  }
  // The string outside the table stays in its language, empty; platform 7 strings are empty.
  auto l = LoadTable<TSFNTNameTable>(BuildName({{3, 1, 0x409, 4, "", 60000, 2}, {7, 1, 0, 1, "x"}}));
  ASSERT_EQ(l->error, "");
  const TNameIdString* outside = l->table->Platforms()[0][0].GetLanguage(0x409)->GetNameIdString(4);
  ASSERT_NE(outside, nullptr);
  EXPECT_EQ(outside->Value(), "");
  const TNameIdString* seven = l->table->Platforms()[1][0].GetLanguage(0)->GetNameIdString(1);
  ASSERT_NE(seven, nullptr);
  // The byte of the unknown platform is still read and kept; it is the decoding that yields
  // nothing.
  EXPECT_EQ(seven->RawSize(), 1u);
  EXPECT_EQ(seven->Value(), "");
}

TEST(Name, PatchedRealFont) {
  // DejaVu Sans whose first name record points past the table: the font loads, with one
  // out-of-bounds warning naming the record.
  std::string file = ReadFileBytes("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf");
  const TableLocation name = FindTable(file, "name");
  ASSERT_TRUE(name.found);
  // The first record follows the 6-byte header. Its fields are two bytes each: platform at 0,
  // encoding at 2, language at 4, name id at 6, length at 8 and offset at 10.
  const uint32_t rec = name.offset + 6;
  PutBE16(file, rec + 10, 0xFFF0);
  auto f = LoadFont(file);
  EXPECT_EQ(f->error, "");
  // The message gives the offset before the length, the reverse of their order in the record,
  // hence 0xFFF0 ahead of the value at rec + 8.
  const std::string expected = SafeFormat(
      "Name table (length %d, StringOffset %d) out of bounds! %d %d %d %d %d %d",
      {name.length, BE16(file, name.offset + 4), BE16(file, rec), BE16(file, rec + 2), BE16(file, rec + 4),
       BE16(file, rec + 6), 0xFFF0, BE16(file, rec + 8)});
  EXPECT_TRUE(f->HasIssue(expected)) << expected << "\n" << f->font->Integrity().Issues();
  ASSERT_NE(f->font->Tables().GetTable<TSFNTNameTable>(), nullptr);

  // A record count the table cannot hold ends the reading.
  std::string broken = ReadFileBytes("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf");
  // The count sits at byte 2 of the header; 65535 records would take 786420 bytes. The location
  // found in the first copy still holds because the same file is read again.
  PutBE16(broken, name.offset + 2, 0xFFFF);
  auto b = LoadFont(broken);
  EXPECT_EQ(b->error, "Unable to read name table records!");
}

// Hyphen and underscore both separate the parts, case does not matter and a suffix such as .UTF-8
// is ignored. A script can decide without a region, as zh-Hant gives 0x0404. An unknown language
// falls back to 0x0409, even with a region present.
TEST(Name, LocaleIdentifiers) {
  struct Case {
    const char* tag;
    uint16_t id;
  } cases[] = {
      {"en-US", 0x0409}, {"en_GB", 0x0809}, {"de-DE", 0x0407}, {"de_AT.UTF-8", 0x0C07}, {"fr-CA", 0x0C0C},
      {"pt-BR", 0x0416}, {"pt-PT", 0x0816}, {"ja-JP", 0x0411}, {"ko-KR", 0x0412}, {"zh-CN", 0x0804},
      {"zh-TW", 0x0404}, {"zh-Hant-TW", 0x0404}, {"zh-Hant", 0x0404}, {"sr-Latn-RS", 0x241A},
      {"de-XX", 0x0407},  // unknown region: the language's primary locale
      {"nb-NO", 0x0414}, {"EN-us", 0x0409}, {"xx-YY", 0x0409}, {"", 0x0409},
  };
  for (const Case& c : cases) EXPECT_EQ(sfntfont::LocaleIdOfLanguageTag(c.tag), c.id) << c.tag;
  // The system's identifier is one of the table's and the same on every call.
  EXPECT_EQ(sfntfont::SystemLocaleId(), sfntfont::SystemLocaleId());
}

}  // namespace
}  // namespace vm
