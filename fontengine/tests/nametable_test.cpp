// Localised names, the name table model with its reader and writer, the table base and the
// font-wide metrics block; real fonts checked against fontTools and fc-query.
#include <gtest/gtest.h>

#include <set>
#include <sstream>
#include <tuple>

#include "fontengine/unicode/glyphnames.h"
#include "fontengine/core/fontglobalmetrics.h"
#include "fontengine/core/namedatatypes.h"
#include "fontengine/tables/tablename.h"
#include "fontengine/tests/sfntfile.h"
#include "fontengine/core/unitwarningcollector.h"
#include "platform/testsupport/testroot.h"

using namespace vm::fe;
using namespace vm::fe::testing;

namespace {

TMemoryStream StreamOf(const std::vector<uint8_t>& aBytes) { return TMemoryStream(aBytes); }

// A name table from records (platform, encoding, language, name ID, raw text bytes).
struct RawRecord {
  uint16_t pid, eid, lid, nid;
  std::string bytes;
};
// Lays the table out as three parts: a 6-byte header, twelve bytes per record, then the texts. The
// texts are stored one after another with no sharing, so each record's offset is the storage size
// at that moment. Two records put the storage at 6 + 24 = 30.
std::vector<uint8_t> BuildTable(uint16_t aFormat, const std::vector<RawRecord>& aRecords,
                                int aBadOffsetRecord = -1) {
  TMemoryStream s;
  WriteUInt16BE(s, aFormat);
  WriteUInt16BE(s, static_cast<uint16_t>(aRecords.size()));
  WriteUInt16BE(s, static_cast<uint16_t>(6 + 12 * aRecords.size()));
  std::string storage;
  for (size_t i = 0; i < aRecords.size(); ++i) {
    const auto& r = aRecords[i];
    for (uint16_t v : {r.pid, r.eid, r.lid, r.nid}) WriteUInt16BE(s, v);
    WriteUInt16BE(s, static_cast<uint16_t>(r.bytes.size()));
    // Only the offset of the chosen record is spoilt. Its text still goes into the storage, so the
    // offsets of the records after it stay right. The default of -1 matches no index.
    WriteUInt16BE(s, static_cast<int>(i) == aBadOffsetRecord ? 0xFFF0 : static_cast<uint16_t>(storage.size()));
    storage += r.bytes;
  }
  s.Write(storage.data(), static_cast<int64_t>(storage.size()));
  return s.Bytes();
}
// High byte first, so U+2022 gives 20 22. A NUL unit is kept as two zero bytes, which the cut-text
// case needs.
std::string Utf16BE(std::u16string_view aText) {
  std::string b;
  for (char16_t c : aText) {
    b += static_cast<char>(c >> 8);
    b += static_cast<char>(c & 0xFF);
  }
  return b;
}
std::u16string NameOf(const TTableName& t, uint16_t pid, uint16_t eid, uint16_t lid, uint16_t nid) {
  std::u16string s = u"<none>";
  if (const TNamePlatformList* p = t.GetPlatform(pid, eid)) p->GetNameStringEx(lid, nid, s);
  return s;
}

TEST(SingleNameList, LanguagesDuplicatesAndComparison) {
  TSingleNameList a;
  a.ForceName(u"Sample");
  a.ForceName(1031, u"Beispiel");
  EXPECT_EQ(a.Count(), 2);
  EXPECT_EQ(a.DefaultName(), u"Sample");
  EXPECT_EQ(a.NonDefaultCount(), 1);

  TSingleNameList b;
  b.AddName(1036, u"un");
  b.AddName(1036, u"deux");
  EXPECT_EQ(b.Count(), 2);
  // AddName keeps both texts of a language and the lookup gives the first; ForceName is the call
  // that replaces.
  EXPECT_EQ(b.NameByLanguage(1036), u"un");
  TSingleNameList one;
  one.AddName(1036, u"un");
  EXPECT_FALSE(b.Same(one));

  TSingleNameList x, y;
  x.AddName(1036, u"fr");
  x.AddName(1033, u"en");
  y.AddName(1033, u"en");
  y.AddName(1036, u"fr");
  EXPECT_TRUE(x.Same(y));
  // 1036 was added first, yet 1033 stands first here, so callers must not count on the order of
  // adding.
  EXPECT_EQ(x.Items(0)->Language, 1033);
  y.ForceName(1036, u"FR");
  EXPECT_FALSE(x.Same(y));

  TSingleNameList e;
  e.AddName(1, u"a");
  e.AddName(2, u"");
  e.AddName(3, u"c");
  e.ClearEmpty();
  ASSERT_EQ(e.Count(), 2);
  // Removing the empty text closes the gap: "c" moves from index 2 to index 1.
  EXPECT_EQ(e.Items(1)->Value, u"c");
  TIntegerList languages;
  e.AddName(1, u"again");
  e.CollectLanguages(languages);
  // Language 1 now has two texts but is collected once.
  EXPECT_EQ(languages.Items(), (std::vector<int32_t>{1, 3}));
}

TEST(SingleNameList, StreamLayouts) {
  TSingleNameList a;
  a.AddName(1033, u"Sample Sans");
  a.AddName(1041, u"");
  TMemoryStream s;
  a.SaveToStream(s);
  // Writing leaves the position at the end, so the stream must be rewound before it is read.
  s.SetPosition(0);
  TSingleNameList b;
  b.LoadFromStream(s, false);
  EXPECT_TRUE(a.Same(b));
  // The older layout carries four ignored bytes per item between languages and texts.
  TMemoryStream old;
  // The older layout by hand: a count of one, the language, the four ignored bytes, then the text.
  // Were those bytes not skipped, 0x7777 would be taken as the start of the text.
  WriteInteger(old, 1);
  WriteInteger(old, 1033);
  WriteInteger(old, 0x7777);
  WriteUnicodeString(old, u"Old");
  old.SetPosition(0);
  b.LoadFromStream(old, true);
  EXPECT_EQ(b.DefaultName(), u"Old");
  TMemoryStream zero(std::vector<uint8_t>{0, 0, 0, 0});
  // b still holds "Old" here, so a count of zero also shows that loading replaces what the list
  // held.
  b.LoadFromStream(zero, false);
  EXPECT_EQ(b.Count(), 0);
  // A count the stream cannot hold raises instead of allocating.
  TMemoryStream hostile(std::vector<uint8_t>{0xFF, 0xFF, 0xFF, 0x3F, 1, 2, 3});
  // Read little-endian, the count FF FF FF 3F is 1,073,741,823 items, while three bytes follow it.
  EXPECT_THROW(b.LoadFromStream(hostile, false), EReadError);
  TNameInfoList infos;
  hostile.SetPosition(0);
  EXPECT_THROW(infos.LoadFromStream(hostile), EReadError);
}

TEST(NameInfoList, PairsAndPlaceholderUpdate) {
  TNameInfoList l;
  l.AddName(1033, 256, u"one");
  l.AddName(1033, 256, u"two");
  // Here the pair of language and name ID is the key: adding it again replaces the text, unlike
  // the single-name list, which keeps duplicates.
  EXPECT_EQ(l.Count(), 1);
  EXPECT_EQ(l.DefaultName(256), u"two");
  l.AddName(1031, 9, u"<font family> and <Font Family Not Localized> / <Font Subfamily Not Localized>");
  l.UpdateTagsToV5();
  // The old not-localized family tag becomes "<Font Family>", which differs from the old localized
  // tag only in case. A text already renamed must therefore not be renamed a second time, or both
  // tags would end up localized.
  EXPECT_EQ(l.FindByLangName(1031, 9)->NameString, u"<Font Family Localized> and <Font Family> / <Font Subfamily>");
  l.SortByNameId();
  // ID 9 was added last and comes before 256 after the sort; the stream keeps that order.
  EXPECT_EQ(l.Items(0)->NameID, 9);
  TMemoryStream s;
  l.SaveToStream(s);
  s.SetPosition(0);
  TNameInfoList back;
  back.LoadFromStream(s);
  ASSERT_EQ(back.Count(), 2);
  EXPECT_EQ(back.Items(1)->NameString, u"two");
}

TEST(NameTable, ReaderRules) {
  // Format 1 stops at a record with platform > 4, encoding > 10 and name ID > 20.
  const std::vector<RawRecord> records = {
      {3, 1, 1033, 1, Utf16BE(u"Sample")}, {3, 1, 1033, 2, Utf16BE(u"Regular")}, {7, 12, 0, 300, "zz"},
      {3, 1, 1033, 4, Utf16BE(u"Sample Regular")}};
  for (uint16_t format : {0, 1}) {
    TTableName t;
    auto s = StreamOf(BuildTable(format, records));
    t.LoadFromStream(s);
    // The record with ID 4 stands after the one that stops format 1, so it is lost there, while
    // format 0 reads on and keeps both.
    EXPECT_EQ(NameOf(t, 3, 1, 1033, 4), format ? u"<none>" : u"Sample Regular") << format;
    EXPECT_EQ(NameOf(t, 7, 12, 0, 300), format ? u"<none>" : u"zz") << format;
    EXPECT_EQ(t.PlatformCount(), format ? 1 : 2);
  }
  // A record pointing past the end is skipped; Mac Roman bytes decode; a NUL cuts a text.
  TTableName t;
  // The literal is split before B because a hex escape takes as many hex digits as follow. The
  // explicit length 9 keeps the NUL and "junk" in the string, which would otherwise end at "Bold".
  // The last argument spoils the offset of record 3, "lost".
  auto s = StreamOf(BuildTable(0, {{3, 1, 1033, 1, Utf16BE(u"Sample")}, {1, 0, 0, 1, "A\xA5" "B"},
                                   {3, 1, 1033, 2, Utf16BE(std::u16string(u"Bold\0junk", 9))},
                                   {3, 1, 1033, 3, Utf16BE(u"lost")}},
                                3));
  t.LoadFromStream(s);
  // 0xA5 is the bullet, U+2022, in Mac Roman.
  EXPECT_EQ(NameOf(t, 1, 0, 0, 1), u"A\u2022B");
  EXPECT_EQ(NameOf(t, 3, 1, 1033, 2), u"Bold");
  EXPECT_EQ(NameOf(t, 3, 1, 1033, 3), u"<none>");
  // The light reader keeps only the naming IDs it needs.
  auto s2 = StreamOf(BuildTable(0, {{3, 1, 1033, 0, Utf16BE(u"(c)")}, {3, 1, 1033, 6, Utf16BE(u"PS")}}));
  t.LoadFromStreamLight(s2);
  EXPECT_EQ(NameOf(t, 3, 1, 1033, 0), u"<none>");
  EXPECT_EQ(NameOf(t, 3, 1, 1033, 6), u"PS");
  // A record list cut inside a record ends the reading: the cut record adds no name, the whole
  // one before it stays (its text here lies in the record area, which the storage offset allows).
  TMemoryStream cutRecords;
  // The header announces two records and puts the storage at 6, where the records begin. The first
  // record has length 4 and offset 0, so its text is its own first four bytes, the units 0003
  // 0001. The second has only three of its six fields.
  for (uint16_t v : {0, 2, 6, 3, 1, 1033, 1, 4, 0, 3, 1, 1033}) WriteUInt16BE(cutRecords, v);
  cutRecords.Seek(0, vm::TSeekOrigin::soBeginning);
  t.LoadFromStream(cutRecords);
  ASSERT_EQ(t.PlatformCount(), 1);
  // Before this load the table held ID 6. A single field now shows that a load drops the earlier
  // content.
  EXPECT_EQ(t.GetPlatforms(0)->Get(0)->Count(), 1);
  EXPECT_EQ(t.GetPlatforms(0)->Get(0)->Get(0)->NameID, 1);
  // A truncated header reads zeros and raises nothing.
  auto cut = StreamOf({0, 0, 0});
  t.LoadFromStream(cut);
  EXPECT_EQ(t.PlatformCount(), 0);
  // A table tag has four characters; three are refused at construction.
  EXPECT_THROW(TTableName("nam"), FontException);
}

// The model as it is held: platforms, their languages and fields in their list order.
std::vector<std::tuple<uint16_t, uint16_t, uint16_t, uint16_t, std::u16string>> ModelOf(const TTableName& t) {
  // A vector, unlike the set RecordsOf builds, so two models with the same names in a different
  // order do not compare equal.
  std::vector<std::tuple<uint16_t, uint16_t, uint16_t, uint16_t, std::u16string>> model;
  for (int32_t p = 0; p < t.PlatformCount(); ++p) {
    const TNamePlatformList* platform = t.GetPlatforms(p);
    for (int32_t l = 0; l < platform->Count(); ++l)
      for (int32_t f = 0; f < platform->Get(l)->Count(); ++f)
        model.emplace_back(platform->PlatformID, platform->PlatformSpecificEncodingID, platform->Get(l)->LanguageID,
                           platform->Get(l)->Get(f)->NameID, platform->Get(l)->Get(f)->NameString);
  }
  return model;
}

// Records in the sorted order tables use, and out of it: each table reads as its records set one
// by one in the file's order would make it (a record of IDs met before replaces that text), and
// writes the same bytes.
TEST(NameTable, RecordsInAnyOrderReadAsSetOneByOne) {
  struct TCase {
    const char* what;
    std::vector<std::tuple<uint16_t, uint16_t, uint16_t, uint16_t, std::u16string>> records;
  };
  const TCase cases[] = {
      {"sorted", {{1, 0, 0, 1, u"Mac"}, {3, 1, 1031, 1, u"De"}, {3, 1, 1033, 1, u"Sample"}, {3, 1, 1033, 2, u"Bold"}}},
      {"the last IDs again", {{3, 1, 1033, 1, u"Sample"}, {3, 1, 1033, 2, u"Bold"}, {3, 1, 1033, 2, u"Heavy"}}},
      {"reversed", {{3, 1, 1033, 2, u"Bold"}, {3, 1, 1033, 1, u"Sample"}, {3, 1, 1031, 1, u"De"}, {1, 0, 0, 1, u"Mac"}}},
      {"a platform again after another",
       {{3, 1, 1033, 1, u"Sample"}, {3, 10, 1033, 1, u"Full"}, {3, 1, 1033, 4, u"Sample Bold"}, {3, 10, 1033, 2, u"x"}}},
      {"a language again after another",
       {{3, 1, 1031, 1, u"De"}, {3, 1, 1033, 1, u"En"}, {3, 1, 1031, 2, u"Fett"}, {3, 1, 1031, 1, u"De2"}}},
      {"IDs met before, then sorted again",
       {{3, 1, 1033, 4, u"Full"}, {3, 1, 1033, 1, u"Fam"}, {3, 1, 1033, 4, u"Full2"}, {3, 1, 1033, 5, u"v"},
        {3, 1, 1033, 6, u"ps"}}},
  };
  for (const TCase& c : cases) {
    std::vector<RawRecord> raw;
    TTableName expected;
    for (const auto& [pid, eid, lid, nid, text] : c.records) {
      // Mac texts take one byte per character, which a plain narrowing gives here because these
      // texts are ASCII; the others take two.
      raw.push_back({pid, eid, lid, nid, pid == 1 ? std::string(text.begin(), text.end()) : Utf16BE(text)});
      // The expected model comes from the setter, so the reader is held to the same replacing
      // rule: language 1031 set to "De" and later to "De2" under ID 1 ends with one field, "De2".
      expected.SetNameString(pid, eid, lid, nid, text);
    }
    TTableName read;
    auto s = StreamOf(BuildTable(0, raw));
    read.LoadFromStream(s);
    EXPECT_EQ(ModelOf(read), ModelOf(expected)) << c.what;
    EXPECT_EQ(read.SaveToBytes(), expected.SaveToBytes()) << c.what;
  }
}

// Windows names in the Chinese and Korean encodings are written as one code-page byte per 16-bit
// unit and read back as the text they were; bytes of 0x80-0x9F (lead bytes of GBK and of the
// Korean page, trail bytes too) among them.
TEST(NameTable, DoubleByteWindowsNamesKeepTheirTextThroughWritingAndReading) {
  struct TCase {
    uint16_t encoding;
    std::u16string text;
    std::string bytes;  // the text in the code page
  };
  // Encodings 3, 4 and 5 of the Windows platform are PRC, Big5 and Wansung. The encoding alone has
  // to pick the code page, as the language is 1033 throughout.
  const TCase cases[] = {
      {3, u"\u4e2d\u6587 Sans", "\xd6\xd0\xce\xc4 Sans"},
      {3, u"\u4e02\u4e8b\u5abc", "\x81\x40\xca\xc2\x8b\x8b"},
      {4, u"\u4e2d\u6587", "\xa4\xa4\xa4\xe5"},
      {5, u"\uac02\ud55c", "\x81\x41\xc7\xd1"},
      {5, u"\uac56\uac62", "\x81\x81\x81\x8b"},
  };
  for (const TCase& c : cases) {
    TTableName t;
    t.SetNameString(3, c.encoding, 1033, 1, c.text);
    const std::vector<uint8_t> written = t.SaveToBytes();
    std::string units;
    // Each code-page byte becomes a unit with a zero high byte: D6 D0 is stored as 00 D6 00 D0, so
    // a two-byte character takes four bytes. The braces build a two-character string, which keeps
    // the NUL.
    for (char b : c.bytes) units += std::string{'\0', b};
    // One record needs 6 + 12 = 18 bytes before the storage; the reads below depend on that much
    // being there.
    ASSERT_GE(written.size(), 18u);
    EXPECT_EQ(std::string(written.begin() + BE16(written, 4), written.end()), units) << c.encoding;
    TTableName back;
    back.LoadFromMemory(written.data(), written.size());
    EXPECT_EQ(NameOf(back, 3, c.encoding, 1033, 1), c.text) << c.encoding;
    EXPECT_EQ(back.SaveToBytes(), written) << c.encoding;
  }
}

TEST(NameTable, WriterSharesStorageAndSortsRecords) {
  TTableName t;
  t.SetNameString(3, 1, 1033, 4, u"Sample Sans Bold");
  t.SetNameString(3, 1, 1033, 1, u"Sample");
  t.SetNameString(3, 1, 1033, 2, u"le S");  // first occurs at character 4 of the full name
  t.SetNameString(3, 1, 1033, 16, u"Sample");
  t.SetNameString(1, 0, 0, 1, u"Sample");
  TMemoryStream out;
  t.SaveToStream(out);
  const auto& b = out.Bytes();
  ASSERT_EQ(BE16(b, 2), 5u);
  EXPECT_EQ(b.size(), 6 + 12 * 5 + 6 + 32u);  // the Mac text is stored apart, the Windows ones inside the full name
  struct Rec { uint32_t pid, nid, len, off; };
  std::vector<Rec> recs;
  // Within a record the platform is at byte 0, the name ID at 6, the length at 8 and the offset at
  // 10; the 6-byte header shifts these to 6, 12, 14 and 16.
  for (int i = 0; i < 5; ++i) recs.push_back({BE16(b, 6 + 12 * i), BE16(b, 12 + 12 * i), BE16(b, 14 + 12 * i), BE16(b, 16 + 12 * i)});
  EXPECT_EQ(recs[0].pid, 1u);
  const uint32_t fullOffset = recs[4].off;
  // ID 4 was set first and the Mac name last, yet the records come out by platform and then by
  // name ID: Mac 1, then Windows 1, 2, 4 and 16.
  EXPECT_EQ(recs[4].nid, 16u);
  EXPECT_EQ(recs[1].nid, 1u);
  EXPECT_EQ(recs[1].off, recs[4].off);  // identical texts share one copy
  // Offsets count bytes, so four characters of two bytes each make 8.
  EXPECT_EQ(recs[2].off, recs[3].off + 8);  // "le S" at character 4 of the full name
  EXPECT_EQ(recs[3].len, 32u);
  (void)fullOffset;
  TTableName back;
  out.SetPosition(0);
  back.LoadFromStream(out);
  EXPECT_EQ(NameOf(back, 3, 1, 1033, 2), u"le S");
  EXPECT_EQ(NameOf(back, 1, 0, 0, 1), u"Sample");

  TTableName empty;
  TMemoryStream e;
  empty.SaveToStream(e);
  // An empty table is just the header: format 0, no records, storage at 6.
  EXPECT_EQ(e.Bytes(), (std::vector<uint8_t>{0, 0, 0, 0, 0, 6}));
}

// Each case: records and the bytes of string storage the writer should need. Every record must
// read back as written, wherever its text ended up.
TEST(NameTable, WriterStoresTextsInsideOthersOnlyWhereTheyOccur) {
  struct TRecord {
    uint16_t pid, nid;
    std::u16string text;
  };
  struct TCase {
    const char* what;
    std::vector<TRecord> records;
    size_t storage;
  };
  std::u16string longText;  // 300 units, a guest at its very end
  // Thirty repeats of ten units and the ten of the tail make 310 units, so this text takes 620
  // bytes when stored.
  for (int i = 0; i < 30; ++i) longText += u"abcdefghi ";
  longText += u"Tail Guest";
  // The sizes count units times two for Windows and times one for Mac. "Sample Bold" has 11 units,
  // so its 22 bytes also serve each "Bold". In the case of bytes across units, 42 43 does occur in
  // 41 42 43 44, but at an odd byte, so it needs its own two bytes: 4 + 2 = 6.
  const std::vector<TCase> cases = {
      {"equal texts with no longer one keep one copy", {{3, 1, u"Regular"}, {3, 2, u"Regular"}, {3, 17, u"Regular"}}, 14},
      {"equal texts inside a longer one all point into it",
       {{3, 1, u"Bold"}, {3, 2, u"Bold"}, {3, 4, u"Sample Bold"}, {3, 6, u"Bold"}},
       22},
      {"a text at the end of a long one", {{3, 1, longText}, {3, 2, u"Tail Guest"}, {3, 3, u"Guest"}}, 2 * longText.size()},
      {"same first and last units but not the text", {{3, 1, longText}, {3, 2, u"abcXefghi"}}, 2 * longText.size() + 18},
      {"wide units beyond one byte", {{3, 1, u"\u601D\u6E90\u9ED1\u9AD4 Bold"}, {3, 2, u"\u9ED1\u9AD4"}}, 18},
      {"bytes across two units do not count", {{3, 1, u"\u4142\u4344"}, {3, 2, u"\u4243"}}, 6},
      {"byte and wide platforms store apart", {{1, 1, u"Sample Bold"}, {3, 1, u"Sample Bold"}, {1, 2, u"Bold"}}, 11 + 22},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.what);
    TTableName t;
    for (const TRecord& r : c.records) t.SetNameString(r.pid, r.pid == 3 ? 1 : 0, r.pid == 3 ? 1033 : 0, r.nid, r.text);
    const std::vector<uint8_t> b = t.SaveToBytes();
    // Taking off the header and the records leaves the string storage alone.
    EXPECT_EQ(b.size() - (6 + 12 * c.records.size()), c.storage);
    TTableName back;
    back.LoadFromMemory(b.data(), b.size());
    for (const TRecord& r : c.records)
      EXPECT_EQ(NameOf(back, r.pid, r.pid == 3 ? 1 : 0, r.pid == 3 ? 1033 : 0, r.nid), r.text);
  }
}

TEST(NameTable, WriterRefusesOverflowWithoutTouchingTheStream) {
  TTableName t;
  // Long texts that share nothing push the third one's offset past 16 bits.
  t.SetNameString(3, 1, 1033, 1, std::u16string(20000, u'a'));
  // Each text takes 40000 bytes, so the offsets would be 0, 40000 and 80000, and the last does not
  // fit in 16 bits.
  t.SetNameString(3, 1, 1033, 2, std::u16string(20000, u'b'));
  t.SetNameString(3, 1, 1033, 3, std::u16string(20000, u'c'));
  TMemoryStream out;
  WriteUInt32BE(out, 0xCAFEF00D);
  EXPECT_THROW(t.SaveToStream(out), vm::Exception);
  // The four bytes written beforehand are all there is, so the writer must find the overflow
  // before it writes anything.
  EXPECT_EQ(out.Size(), 4);
  TTableName many;
  // The records alone reach 6 + 12 * 5461 = 65538, past the 65535 the storage offset can hold;
  // 5460 records would end at 65526. The shared one-letter text keeps the storage itself out of
  // the matter.
  for (int i = 0; i < 5461; ++i) many.SetNameString(3, 1, static_cast<uint16_t>(i), 1, u"x");
  TMemoryStream out2;
  EXPECT_THROW(many.SaveToStream(out2), vm::Exception);
  EXPECT_EQ(out2.Size(), 0);
}

TEST(NameTable, BestNamesPreferredPlatformAndNameIds) {
  TTableName t;
  t.SetNameString(2, 0, 0, 18, u"iso18");
  t.SetNameString(2, 0, 0, 1, u"iso1");
  // On platform 2 a text under ID 18 is not offered as a best name, while one under ID 1 is.
  EXPECT_EQ(t.GetBestNameString(false, 18), u"");
  EXPECT_EQ(t.GetBestNameString(false, 1), u"iso1");
  TTableName mac;
  mac.SetNameString(1, 0, 0, 1, u"Mac Family");
  TSingleNameList names;
  mac.FillSingleNameList(names, 1, false);
  // With no Windows name present, the Mac text fills the list's default language.
  EXPECT_EQ(names.DefaultName(), u"Mac Family");

  TTableName w;
  // An empty Mac platform is added so that the forced name below can be seen to reach each
  // platform, not only Windows.
  w.AddPlatform(1, 0);
  w.SetNameString(3, 1, 1033, 260, u"Wide");
  w.SetNameString(3, 1, 1031, 260, u"Breit");
  TSingleNameList wide;
  wide.AddName(1033, u"Wide");
  wide.AddName(1031, u"Breit");
  // A set of names that already stands under one ID, in both languages, is reused and gives that
  // ID back instead of a new one.
  EXPECT_EQ(w.NameList().ForceNameString(wide, vniFontSpecific), 260);
  TSingleNameList other;
  other.AddName(1033, u"Other");
  // No ID holds this set, so it takes the first free font-specific one, 256, even though 260 is in
  // use. The next free one is then 257.
  EXPECT_EQ(w.NameList().ForceNameString(other, vniFontSpecific), 256);
  EXPECT_EQ(NameOf(w, 1, 0, 0, 256), u"Other");
  EXPECT_EQ(NameOf(w, 3, 1, 1033, 256), u"Other");
  EXPECT_EQ(w.NameList().GetNextAvailableFontSpecificNameId(), 257);
  EXPECT_THROW(w.DeleteNameString(3, 1, 9999, 1), FontException);

  TGeneralFontInfoItem item;
  TTableName f;
  f.SetNameString(3, 1, 1033, 1, u"Sample");
  f.SetNameString(3, 1, 1033, 2, u"Bold");
  f.SetNameString(3, 1, 1033, 6, u"Sample-Bold");
  item.FVFontType = fdtOpenTypeCFF;
  f.AddFontNameInfo(item, 3, 1);
  // No ID 4 was set, so the full name is put together from family and style.
  EXPECT_EQ(item.FullFontName(), u"Sample Bold");
  EXPECT_EQ(item.FontFamilyName(), u"Sample");
  EXPECT_EQ(item.FullFontNameKnownByWindows(), u"Sample-Bold");
  EXPECT_EQ(f.GetAdditionalFontNameInfoEx(3, 1).PreferredFamily, u"");
}

TEST(GlobalMetrics, BlockVersionsAndRoundTrip) {
  TGlobalMetrics m;
  m.FontRevision.SetValue(2.5);
  m.UnitsPerEm = 2048;
  m.Created = 3702558646;
  m.DataDlng = u"Latn";
  m.MaxStorage = 64;
  m.VendID = "AB";
  m.UseTypoMetrics = false;
  m.FontName.ForceName(u"Sample");
  m.NameSample.ForceName(1031, u"Probe");
  TMemoryStream s;
  m.SaveToStream(s);
  // Both stream versions lead to the same block layout, the one that starts with its own version
  // number.
  for (int32_t streamVersion : {0, 15}) {
    s.SetPosition(0);
    TGlobalMetrics back;
    back.LoadFromStream(s, streamVersion);
    EXPECT_TRUE(back.Equals(m));
    // A vendor ID has four characters, so a shorter one is filled up with spaces.
    EXPECT_EQ(back.VendID, "AB  ");
  }
  TGlobalMetrics fresh1, fresh2;
  EXPECT_TRUE(fresh1.Equals(fresh2));
  fresh2.NameDesigner.ForceName(u"x");
  EXPECT_FALSE(fresh1.Equals(fresh2));
  fresh1.Flags = 3;
  fresh1.SetLastResort(true);
  // The last-resort mark is bit 14, 16384; the low bits set before stay as they were.
  EXPECT_EQ(fresh1.Flags, 16384 + 3);

  // Legacy blocks: (stream version, block version) -> what is read.
  auto legacyBlock = [](bool aVersionField, int32_t v) {
    TMemoryStream b;
    if (aVersionField) WriteInteger(b, v);
    // With a version field the revision is a 16.16 fixed number, 1.5 being 00018000; without one
    // it is a double. Both hold 1.5 exactly, so the checks can compare for equality.
    if (aVersionField) WriteFixedBE(b, 1.5);
    else WriteDouble(b, 1.5);
    WriteInteger(b, 1000);
    WriteInt64BE(b, 86400);
    WriteInt64BE(b, 86400);
    WriteInteger(b, 9);
    WriteInteger(b, 0);
    // The 0x11 bytes stand for fields that old blocks had and the reader must skip. A wrong skip
    // length moves each later field and shows up in the values checked below.
    if (v < 3) b.Write(std::string(12, '\x11').data(), 12);
    WriteUTF16BEStringWithLength(b, u"d");
    WriteUTF16BEStringWithLength(b, u"s");
    if (v >= 5) for (int i = 0; i < 7; ++i) WriteInteger(b, 1);
    if (v < 3) b.Write(std::string(4, '\x11').data(), 4);
    if (v < 2) b.Write(std::string(18, '\x11').data(), 18);
    WriteInteger(b, 4);
    if (v < 3) b.Write(std::string(4, '\x11').data(), 4);
    for (int i = 0; i < 6; ++i) WriteCardinal(b, 7);
    WriteTag(b, "VEND");
    if (v >= 4) WriteBoolean(b, false);
    WriteInteger(b, 8);
    WriteInteger(b, 72);
    if (v >= 2) {
      TSingleNameList n;
      n.ForceName(u"Named");
      // From block version 2 on, fourteen name lists close the block.
      for (int i = 0; i < 14; ++i) n.SaveToStream(b);
    }
    b.SetPosition(0);
    return b;
  };
  struct Case { int32_t streamVersion; bool field; int32_t v; } cases[] = {{14, false, 0}, {0, true, 1}, {0, true, 4}, {15, true, 5}};
  for (auto c : cases) {
    TGlobalMetrics g;
    // A name set beforehand tells whether a block without name lists leaves the old one alone:
    // versions 0 and 1 must keep "Kept".
    g.FontName.ForceName(u"Kept");
    auto b = legacyBlock(c.field, c.v);
    g.LoadFromStream(b, c.streamVersion);
    // Ending exactly at the end proves that the skipped parts had the right total length too.
    EXPECT_EQ(b.Position(), b.Size()) << c.v;
    EXPECT_EQ(g.FontRevision.ToDouble(), 1.5);
    EXPECT_EQ(g.FontEmbedding, 4);
    EXPECT_EQ(g.VendID, "VEND");
    EXPECT_EQ(g.UpperOpticalPointSize, 72);
    // Version 5 brings the seven extra integers, all written as 1; older blocks leave the value at
    // 10000.
    EXPECT_EQ(g.MaxStackElements, c.v >= 5 ? 1 : 10000) << c.v;
    // From version 4 on the flag is in the block and was written false; before that it reads as
    // true.
    EXPECT_EQ(g.UseTypoMetrics, c.v < 4) << c.v;
    EXPECT_EQ(g.FontName.DefaultName(), c.v >= 2 ? u"Named" : u"Kept") << c.v;
  }
  // An unknown block version and a block cut short raise instead of reading on.
  TMemoryStream future;
  WriteInteger(future, 6);
  future.SetPosition(0);
  TGlobalMetrics g;
  EXPECT_THROW(g.LoadFromStream(future, 0), EReadError);
  auto cut = legacyBlock(true, 5);
  // The fourteen name lists take more than 30 bytes, so the cut falls among them and the fields
  // before them are whole.
  cut.SetSize(cut.Size() - 30);
  EXPECT_THROW(g.LoadFromStream(cut, 0), EReadError);
}

TEST(TableBase, StreamTableAndEqualityByBytes) {
  TStreamTable a("glyf"), b("glyf");
  TMemoryStream src(std::vector<uint8_t>{1, 2, 3, 4});
  src.SetPosition(2);
  a.LoadFromStream(src);
  // The source stood at position 2, yet all four bytes arrive: LoadFromStream takes the whole
  // stream, while CopyFrom below starts at the current position.
  EXPECT_EQ(a.MemoryStream().Size(), 4);
  b.Assign(a);
  EXPECT_TRUE(b.Equals(a));
  // The overload for a bare pointer compares identity, so b is unequal here although its bytes are
  // the same.
  EXPECT_FALSE(a.Equals(static_cast<const void*>(&b)));
  EXPECT_TRUE(a.Equals(static_cast<const void*>(&a)));
  src.SetPosition(1);
  b.CopyFrom(src, 2);
  EXPECT_EQ(b.MemoryStream().Bytes(), (std::vector<uint8_t>{2, 3}));
  src.SetPosition(3);
  // One byte is left after position 3 and two are asked for, so the copy raises rather than coming
  // up short.
  EXPECT_THROW(b.CopyFrom(src, 2), EReadError);
  TWarningCollector::AddFmt("%d", {1});
  // The test sets up no collector, and a warning added without one is not kept.
  EXPECT_TRUE(TWarningCollector::Warnings().empty());
}

// ---- oracles ----

using RecordSet = std::set<std::tuple<int, int, int, int, std::string>>;

// Four digits per unit, so "A" is 0041. An empty text becomes "=", because the oracle's lines are
// split at white space and an empty field would vanish.
std::string HexOf(std::u16string_view aText) {
  if (aText.empty()) return "=";
  static const char* digits = "0123456789abcdef";
  std::string h;
  for (char16_t c : aText)
    for (int shift : {12, 8, 4, 0}) h += digits[(c >> shift) & 0xF];
  return h;
}

// A set, because the order of the records does not matter when they are compared with the
// oracle's.
RecordSet RecordsOf(const TTableName& t) {
  RecordSet set;
  for (int32_t p = 0; p < t.PlatformCount(); ++p) {
    const TNamePlatformList* platform = t.GetPlatforms(p);
    for (int32_t l = 0; l < platform->Count(); ++l)
      for (int32_t f = 0; f < platform->Get(l)->Count(); ++f)
        set.insert({platform->PlatformID, platform->PlatformSpecificEncodingID, platform->Get(l)->LanguageID,
                    platform->Get(l)->Get(f)->NameID, HexOf(platform->Get(l)->Get(f)->NameString)});
  }
  return set;
}

// fontTools' records; texts it cannot decode, and Mac texts in other scripts than Roman, which this
// engine reads as Mac Roman by design, are left out.
RecordSet OracleRecords(const std::string& aOutput) {
  RecordSet set;
  std::istringstream in(aOutput);
  std::string tag, hex;
  int pid, eid, lid, nid;
  // Each line holds six fields; reading ends at the first one that does not parse, so what follows
  // it is not compared.
  while (in >> tag >> pid >> eid >> lid >> nid >> hex) {
    if (tag != "N" || hex == "-" || (pid == 1 && eid != 0)) continue;
    // fontTools keeps a text's NUL characters; the model cuts a text at its first one.
    const size_t nul = [&] {
      // Steps of four digits keep to whole units: 1000 0041 contains four zeros in a row but no
      // NUL unit.
      for (size_t i = 0; i + 4 <= hex.size(); i += 4)
        if (hex.compare(i, 4, "0000") == 0) return i;
      return std::string::npos;
    }();
    // 0042 0000 0043 is cut to 0042, and a text that starts with a NUL becomes the empty mark.
    if (nul != std::string::npos) hex = nul ? hex.substr(0, nul) : "=";
    set.insert({pid, eid, lid, nid, hex});
  }
  return set;
}

// Takes out of the model's records the Mac ones that OracleRecords leaves out, so that both sides
// cover the same names.
RecordSet WithoutMacOtherScripts(RecordSet aSet) {
  std::erase_if(aSet, [](const auto& r) { return std::get<0>(r) == 1 && std::get<1>(r) != 0; });
  return aSet;
}

struct OracleFont {
  const char* name;
  const char* path;
  uint32_t face;
};
const OracleFont kOracleFonts[] = {
    {"DejaVuSans", "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", 0},
    {"LiberationSans", "/usr/share/fonts/truetype/liberation2/LiberationSans-Regular.ttf", 0},
    {"NotoSansCJKFace0", "/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc", 0}};

class NameOracle : public ::testing::TestWithParam<OracleFont> {};

TEST_P(NameOracle, ReadWriteAndBestNamesAgreeWithFontToolsAndFcQuery) {
  const OracleFont font = GetParam();
  const auto file = ReadFileBytes(font.path);
  ASSERT_FALSE(file.empty()) << font.path;
  const SfntFace face = ReadSfntFace(file, font.face);
  ASSERT_TRUE(face.ok);
  TMemoryStream table(face.Table(file, "name"));
  TTableName t;
  t.LoadFromStream(table);
  const RecordSet expected = OracleRecords(
      RunOracle("names " + vm::testing::ShellQuote(font.path) + " " + std::to_string(font.face)));
  ASSERT_FALSE(expected.empty());
  EXPECT_EQ(WithoutMacOtherScripts(RecordsOf(t)), expected);

  // What the writer produces reads back, in fontTools, as the same record set.
  TMemoryStream written;
  t.SaveToStream(written);
  const auto out = vm::testing::TestRoot() / "name.bin";
  {
    // The inner block closes the file, which flushes it before the oracle's process opens it.
    std::ofstream f(out, std::ios::binary);
    f.write(reinterpret_cast<const char*>(written.Memory()), written.Size());
  }
  EXPECT_EQ(OracleRecords(RunOracle("readname " + vm::testing::ShellQuote(out.string()))), expected);

  // The best family, style and full names are fontconfig's first ones.
  const std::string fc = vm::testing::RunCommand("fc-query -i " + std::to_string(font.face) +
                                                 " -f '%{family}|%{style}|%{fullname}' " +
                                                 vm::testing::ShellQuote(font.path));
  // fc-query separates several names with commas; without a comma the find gives npos and the
  // whole text is kept.
  auto first = [](std::string s) { return s.substr(0, s.find(',')); };
  const size_t bar1 = fc.find('|'), bar2 = fc.rfind('|');
  // Equal positions mean fewer than two bars, so the output cannot be split into three fields.
  ASSERT_NE(bar1, bar2) << fc;
  // The typographic names, IDs 16 and 17, win over the plain ones, 1 and 2, which serve only when
  // the former are empty.
  auto best = [&](uint16_t typographic, uint16_t plain) {
    std::u16string s = t.GetBestNameString(false, typographic);
    return ToUtf8(s.empty() ? t.GetBestNameString(false, plain) : s);
  };
  EXPECT_EQ(best(16, 1), first(fc.substr(0, bar1)));
  // For "DejaVu Sans|Book|DejaVu Sans" the bars are at 11 and 16, so the style is the 4 characters
  // from 12.
  EXPECT_EQ(best(17, 2), first(fc.substr(bar1 + 1, bar2 - bar1 - 1)));
  EXPECT_EQ(ToUtf8(t.GetBestNameString(false, 4)), first(fc.substr(bar2 + 1)));
}

// The font's name becomes part of the test's name, so it must be unique and hold only letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(RealFonts, NameOracle, ::testing::ValuesIn(kOracleFonts),
                         [](const ::testing::TestParamInfo<OracleFont>& aInfo) { return std::string(aInfo.param.name); });

// Every cut and a spread of flipped bytes of a real table: the reader never raises or reads past
// the table, and what it read, once written, reads back to the same records each time.
TEST(NameTable, DamagedTablesReadSafely) {
  const auto file = ReadFileBytes("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf");
  const SfntFace face = ReadSfntFace(file);
  const std::vector<uint8_t> table = face.Table(file, "name");
  ASSERT_GT(table.size(), 100u);
  auto check = [](const std::vector<uint8_t>& aBytes) {
    TTableName t;
    TMemoryStream in(aBytes);
    EXPECT_NO_THROW(t.LoadFromStream(in));
    TMemoryStream out;
    t.SaveToStream(out);
    out.SetPosition(0);
    TTableName back;
    back.LoadFromStream(out);
    TMemoryStream again;
    back.SaveToStream(again);
    again.SetPosition(0);
    TTableName third;
    third.LoadFromStream(again);
    // The damaged input is not compared with the first output, since the reader may drop records
    // from it. The comparison starts after one writing, from where the records must no longer
    // change.
    EXPECT_EQ(RecordsOf(third), RecordsOf(back));
  };
  // The lengths are 0, 29, 58 and so on. As 29 is 5 more than two records of twelve bytes, each
  // cut falls at another place within a record.
  for (size_t cut = 0; cut < table.size(); cut += 29) check(std::vector<uint8_t>(table.begin(), table.begin() + cut));
  // Covers the header and the first four records, 54 bytes. Each round starts from a fresh copy,
  // so only one byte is wrong at a time.
  for (size_t at = 0; at < 6 + 12 * 4 && at < table.size(); ++at) {
    std::vector<uint8_t> bad = table;
    bad[at] ^= 0xA5;
    check(bad);
  }
}

}  // namespace
