// The SFNT information extraction: a table of real fonts compared with the values that fontTools
// reads in them (fixtures/info_oracle.txt, made by fixtures/make_info_oracle.py), then fonts
// assembled from the small variable-font fixture with one table replaced, for the rules that no
// real font shows.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <utility>
#include <vector>

#include "common/streams/pointerstream.h"
#include "service/fontformats/opentype.h"
#include "service/fontformats/truetype.h"
#include "service/fontinformation/dump.h"
#include "service/fontinformation/opentype.h"
#include "service/fontinformation/sfnt.h"
#include "service/fontinformation/truetype.h"
#include "service/tests/fixtures/sfnt_fixture.h"

namespace vm {
namespace {

using namespace vm::testfixture;

// cmap subtables mapping 'A' only.
std::string Format4() {
  // Sixteen 16-bit values make up the 32 bytes given as the length. The first segment maps 0x41 to
  // glyph 1, since 0x41 plus the delta 0xFFC0 is 0x10001, which is 1 modulo 65536. The second
  // segment is the closing 0xFFFF one that format 4 demands; its delta of 1 leads to glyph 0.
  return Bytes().u16(4).u16(32).u16(0).u16(4).u16(4).u16(1).u16(0)
      .u16(0x41).u16(0xFFFF).u16(0).u16(0x41).u16(0xFFFF).u16((1 - 0x41) & 0xFFFF).u16(1).u16(0).u16(0).str();
}
// Length 262 is the 6 byte header plus 256 glyph bytes. All of those are zero, and the Macintosh
// test still expects a count of 256 from this map.
std::string Format0() { return Bytes().u16(0).u16(262).u16(0).zeros(256).str(); }
// Six 16-bit values, 12 bytes: first code 0x41, one entry, glyph 1. The tests use it as a
// well-formed map whose format does not suit its platform and encoding.
std::string Format6() { return Bytes().u16(6).u16(12).u16(0).u16(0x41).u16(1).u16(1).str(); }
// Two 16-bit and six 32-bit values give the length of 28; the single group runs from 0x41 to 0x41
// and starts at glyph 1.
std::string Format12() { return Bytes().u16(12).u16(0).u32(28).u32(0).u32(1).u32(0x41).u32(0x41).u32(1).str(); }

// One cmap subtable with the platform and encoding under which the directory lists it; bytes holds
// the whole subtable including its own header.
struct Sub {
  uint16_t platform, encoding;
  std::string bytes;
};
std::string CmapTable(const std::vector<Sub>& aSubs) {
  Bytes b;
  b.u16(0).u16(static_cast<uint32_t>(aSubs.size()));
  std::string data;
  // Subtable offsets count from the start of the cmap table, so the 4 byte header and 8 bytes for
  // each directory entry come first. With two subtables the data begins at 20.
  uint32_t offset = 4 + 8 * static_cast<uint32_t>(aSubs.size());
  for (const Sub& s : aSubs) {
    // The offset must be taken before the subtable is appended, while data.size() is still its
    // start. With Format4 and Format12 the entries get 20 and 20 + 32 = 52.
    b.u16(s.platform).u16(s.encoding).u32(offset + static_cast<uint32_t>(data.size()));
    data += s.bytes;
  }
  return b.str() + data;
}

// The basic names of a font (ids 1 to 6) in Windows Unicode English.
std::vector<NameRec> BasicNames() {
  return {Win(1, u"Tiny"), Win(2, u"Regular"), Win(3, u"Tiny:1"), Win(4, u"Tiny Regular"), Win(5, u"Version 3.5"),
          Win(6, u"Tiny-Regular")};
}

// Everything a test may want to look at after one extraction. font and info stay null when the
// steps that set them were not reached, so check error first. Members are destroyed in reverse
// order, which ends info before the font it was extracted from.
struct Result {
  std::unique_ptr<TFontFormat> font;
  std::unique_ptr<TFontFormatInformation> info;
  std::string error;
  std::string text;
  std::map<std::string, std::vector<std::string>> fields;

  std::string Field(const std::string& aName) const {
    auto it = fields.find(aName);
    return it == fields.end() || it->second.empty() ? std::string("<none>") : it->second[0];
  }
  std::vector<std::string> All(const std::string& aName) const {
    auto it = fields.find(aName);
    return it == fields.end() ? std::vector<std::string>() : it->second;
  }
  // Both the exact text and the severity must agree. It reads the font, so a format must have been
  // found.
  bool HasIssue(std::string_view aText, TIssueType aType) const {
    for (const auto& o : font->Integrity().IntegrityObjects())
      if (o->Issue() == aText && o->IssueType() == aType) return true;
    return false;
  }
  // Requires that info has been created. The cast to a reference throws std::bad_cast if the
  // factory delivered a class outside the SFNT family.
  TSFNTFontInformation& Sfnt() const { return dynamic_cast<TSFNTFontInformation&>(*info); }
};

// Detects and loads aFile, then extracts with the class registered for its format (aClass
// "sfnt": the common base class alone) under locale aLocaleId; Normalize only when no error ended
// the extraction.
std::unique_ptr<Result> Extract(const std::string& aFile, const std::string& aClass = "sfnt",
                                uint16_t aLocaleId = 1033,
                                TFontFormatLoadFlags aFlags = {TFontFormatLoadFlag::lfCharacterCount}) {
  auto r = std::make_unique<Result>();
  // The stream serves the format detection; the load below reads the same bytes from memory again.
  TPointerStream stream(aFile.data(), static_cast<int64_t>(aFile.size()));
  const TFontFormatClass cls = TFontFormats::FindSuitableFormat(stream);
  if (!cls) {
    // No format means no font and no info, and the field map stays empty.
    r->error = "<no format>";
    return r;
  }
  r->font = cls->Create();
  try {
    r->font->LoadFromMemory(aFile.data(), static_cast<uint32_t>(aFile.size()), 0, aFlags);
  } catch (const EFontIntegrityException& e) {
    // The prefix keeps a failed load apart from a failed extraction, whose message is stored bare
    // so that tests can compare it exactly.
    r->error = std::string("load: ") + e.what();
    return r;
  }
  // Apart from "sfnt" the value of aClass is not looked at: "truetype" gives the class registered
  // for the format that was detected, whatever that is.
  if (aClass == "sfnt") r->info = std::make_unique<TSFNTFontInformation>();
  else r->info = TFontFormatInformationFactory::CreateInstance(cls->ClassName);
  // The locale has to be set before the extraction, because the choice among the name records
  // depends on it.
  r->Sfnt().SetLocaleId(aLocaleId);
  try {
    // An exception here skips Normalize but not the dump below, so the fields filled before the
    // failure can still be compared, as the oracle test does for fonts with an expected error.
    r->info->ExtractFromFont(*r->font);
    r->info->Normalize();
  } catch (const EFontIntegrityException& e) {
    r->error = e.what();
  }
  r->text = FontInformationToText(*r->info);
  r->fields = ParseFontInformationText(r->text);
  return r;
}

std::unique_ptr<Result> ExtractTables(const TableSet& aTables, const std::string& aClass = "sfnt",
                                      uint16_t aLocaleId = 1033) {
  return Extract(BuildFont(aTables), aClass, aLocaleId);
}

// ---- Real fonts against fontTools ----

struct OracleBlock {
  // What the oracle says about one font read with one class. error is empty when the extraction
  // should succeed; fields keeps the repeated values of a key in file order.
  std::string path, cls, error;
  std::map<std::string, std::vector<std::string>> fields;
};

// Each line is a key, a tab and a value. A "font" line opens a block and holds path and class
// separated by another tab, so it has to precede the other lines of its block. A file that cannot
// be opened yields an empty vector, which the caller's size check catches.
std::vector<OracleBlock> ReadOracle() {
  std::ifstream in(FixtureDir() / "info_oracle.txt");
  std::vector<OracleBlock> blocks;
  std::string line;
  while (std::getline(in, line)) {
    const size_t tab = line.find('\t');
    // Without a tab, find gives npos and substr takes the whole line, so a bare "end" is
    // recognized as a key.
    const std::string key = line.substr(0, tab);
    const std::string value = tab == std::string::npos ? "" : line.substr(tab + 1);
    if (key == "font") {
      blocks.emplace_back();
      blocks.back().path = value.substr(0, value.find('\t'));
      blocks.back().cls = value.substr(value.find('\t') + 1);
    } else if (key == "error") {
      blocks.back().error = value;
    } else if (key != "end") {
      // Keys such as "feature" occur several times; appending keeps their order, which the
      // comparison checks too.
      blocks.back().fields[key].push_back(value);
    }
  }
  return blocks;
}

TEST(SFNTFontInformation, RealFontsMatchWhatFontToolsReads) {
  const std::vector<OracleBlock> blocks = ReadOracle();
  // Guards against passing with nothing compared when the oracle file is missing or cut short.
  ASSERT_GE(blocks.size(), 9u);
  for (const OracleBlock& b : blocks) {
    SCOPED_TRACE(b.path + " as " + b.cls);
    // rfind with position 0 tests for a prefix. The nine characters of "fixtures:" are replaced by
    // the fixture directory; other paths are used as they stand.
    const std::string path = b.path.rfind("fixtures:", 0) == 0 ? (FixtureDir() / b.path.substr(9)).string() : b.path;
    const std::string file = ReadFileBytes(path);
    if (file.empty()) {
      ADD_FAILURE() << "font missing: " << path;
      // The missing font is counted as a failure, but the remaining ones are still compared.
      continue;
    }
    const auto r = Extract(file, b.cls);
    EXPECT_EQ(r->error, b.error);
    // Driven by the oracle's keys, so a field that the dump has and the oracle lacks is not an
    // error. The two lists skipped here need the stricter check below, which also fails on entries
    // the oracle does not have.
    for (const auto& [key, values] : b.fields) {
      if (key == "feature" || key == "variation-instance") continue;
      EXPECT_EQ(r->All(key), values) << key;
    }
    if (b.error.empty()) {
      // Lists: compared whole, an absent list meaning an empty one.
      for (const char* key : {"feature", "variation-instance"}) {
        auto it = b.fields.find(key);
        EXPECT_EQ(r->All(key), it == b.fields.end() ? std::vector<std::string>() : it->second) << key;
      }
    }
  }
}

TEST(SFNTFontInformation, InformationClassesAreFoundByTheirFormatsClassName) {
  // The second lookup spells the name in lower case and must succeed as well. The created object
  // is a temporary that lives until the end of the full expression, long enough for the comparison
  // with null.
  EXPECT_NE(dynamic_cast<TTrueTypeFontInformation*>(TFontFormatInformationFactory::CreateInstance("TTrueTypeFont").get()),
            nullptr);
  EXPECT_NE(dynamic_cast<TOpenTypeFontInformation*>(TFontFormatInformationFactory::CreateInstance("topentypefont").get()),
            nullptr);
}

TEST(SFNTFontInformation, NonSFNTFormatsAreIgnored) {
  // The smallest format that is not an SFNT font: it loads nothing and has no format class.
  class TOther : public TFontFormat {
   public:
    void DoLoadFromStream(TPointerStream&, uint32_t, TFontFormatLoadFlags) override {}
    TFontFormatClass FormatClass() const override { return nullptr; }
  } other;
  TSFNTFontInformation info;
  info.ExtractFromFont(other);
  // The extraction must return without touching either side: no font is remembered, the weight
  // keeps its initial -1 and no issue is recorded.
  EXPECT_EQ(info.Font(), nullptr);
  EXPECT_EQ(info.fWeight, -1);
  EXPECT_EQ(other.Integrity().IssueCount(), 0u);
}

// ---- Name platform and encoding ----

TEST(SFNTFontInformation, MacintoshOnlyNamesUseTheMacintoshLanguages) {
  TableSet t = TinyStaticTables();
  // The German record (language 2) stands before the English one, so that taking the first family
  // name in the table would fail the first check.
  PutTable(t, "name", NameTable({Mac(1, "Macfam", 2), Mac(1, "Macfam En"), Mac(2, "Plain"), Mac(1, "Other", 5)}));
  PutTable(t, "cmap", CmapTable({{1, 0, Format0()}}));
  // English (1033) maps to Macintosh language 0; German (1031) to 2.
  auto r = ExtractTables(t);
  ASSERT_EQ(r->error, "");
  EXPECT_EQ(r->Field("family"), "Macfam En");
  EXPECT_EQ(r->Field("platformid"), "1");
  EXPECT_EQ(r->Field("encodingid"), "0");
  EXPECT_EQ(r->Field("charcount"), "256");
  EXPECT_EQ(r->Field("symbol"), "N");  // unknown until Normalize
  EXPECT_EQ(ExtractTables(t, "sfnt", 1031)->Field("family"), "Macfam");
  // Swedish has Macintosh code 5; Russian has none, so English (code 0) comes first.
  EXPECT_EQ(ExtractTables(t, "sfnt", 1053)->Field("family"), "Other");
  EXPECT_EQ(ExtractTables(t, "sfnt", 0x0419)->Field("family"), "Macfam En");

  // A Macintosh subtable of a format the Macintosh platform does not use.
  PutTable(t, "cmap", CmapTable({{1, 0, Format6()}}));
  EXPECT_EQ(ExtractTables(t)->error, "Invalid cmap subtable format 6 platform 1 0!");
}

TEST(SFNTFontInformation, WindowsEncodingChoice) {
  TableSet t = TinyStaticTables();
  std::vector<NameRec> names = BasicNames();
  // The same family id under encoding 10 with another text, to show which encoding the names are
  // read from.
  names.push_back(Win(1, u"Wide", 1033, 10));
  PutTable(t, "name", NameTable(names));
  PutTable(t, "cmap", CmapTable({{3, 1, Format4()}, {3, 10, Format12()}}));
  auto r = ExtractTables(t);
  ASSERT_EQ(r->error, "");
  // The two choices are separate: the names come from encoding 1, giving "Tiny" and not "Wide",
  // while the encoding reported is that of the (3, 10) map.
  EXPECT_EQ(r->Field("family"), "Tiny");
  EXPECT_EQ(r->Field("encodingid"), "10");
  EXPECT_EQ(r->Field("symbol"), "N");

  // Encoding 1 needs a format 4 map; without Macintosh names nothing else is usable.
  PutTable(t, "cmap", CmapTable({{3, 1, Format6()}, {3, 10, Format12()}}));
  r = ExtractTables(t);
  EXPECT_EQ(r->error, "No valid naming fields found!");

  // A Windows cmap without Windows names.
  PutTable(t, "name", NameTable({Mac(1, "M"), Mac(2, "R")}));
  PutTable(t, "cmap", CmapTable({{3, 1, Format4()}}));
  EXPECT_EQ(ExtractTables(t)->error, "M$ platform for cmap but not for name");

  // Symbol encoding.
  PutTable(t, "name", NameTable({Win(1, u"Sym", 1033, 0), Win(2, u"Regular", 1033, 0)}));
  PutTable(t, "cmap", CmapTable({{3, 0, Format4()}}));
  r = ExtractTables(t);
  ASSERT_EQ(r->error, "");
  EXPECT_EQ(r->Field("symbol"), "Y");
  EXPECT_EQ(r->Field("encodingid"), "0");

  // Another Windows encoding is taken, with a warning.
  PutTable(t, "name", NameTable({Win(1, u"Big", 1033, 2), Win(2, u"Regular", 1033, 2)}));
  PutTable(t, "cmap", CmapTable({{3, 2, Format4()}}));
  r = ExtractTables(t);
  ASSERT_EQ(r->error, "");
  EXPECT_TRUE(r->HasIssue("M$ platform with strange encoding 2", TIssueType::itWarning));
  EXPECT_EQ(r->Field("encodingid"), "2");
}

TEST(SFNTFontInformation, MissingTablesEndTheExtraction) {
  const std::pair<const char*, const char*> cases[] = {
      {"maxp", "No maxp table found"},
      {"head", "No HEAD table found"},
      {"name", "No NAME table found"},
      {"cmap", "No CMAP table found"},
  };
  for (const auto& [tag, text] : cases) {
    // A fresh set for each case, so that exactly one table is missing and the message can be tied
    // to it.
    TableSet t = TablesOf(TinyVariable());
    RemoveTable(t, tag);
    EXPECT_EQ(ExtractTables(t)->error, text) << tag;
  }
  TableSet t = TablesOf(TinyVariable());
  RemoveTable(t, "OS/2");
  auto r = ExtractTables(t);
  ASSERT_EQ(r->error, "");
  EXPECT_TRUE(r->HasIssue("No OS/2 table found", TIssueType::itWarning));
  // The version -1 marks the absent table, whereas the embedding becomes 0. An object without any
  // extraction keeps -1 there, see NormalizeLimits.
  EXPECT_EQ(r->Field("os2version"), "-1");
  EXPECT_EQ(r->Field("embedding"), "0");
}

// ---- Names ----

TEST(SFNTFontInformation, NamesAndPreferredNames) {
  TableSet t = TinyStaticTables();
  // Names added to the basic six, with the preferred family and subfamily expected from the
  // combination.
  struct Case {
    std::vector<NameRec> extra;
    const char* familyPref;
    const char* subFamilyPref;
  };
  const Case cases[] = {
      {{}, "Tiny", "Regular"},
      {{Win(16, u"Pref"), Win(17, u"Sub")}, "Pref", "Sub"},
      // 17 present but empty still counts: the preferred family stays.
      {{Win(16, u"Pref"), Win(17, u"")}, "Pref", ""},
      // 16 without 17 loses the preferred family.
      {{Win(16, u"Pref")}, "Tiny", "Regular"},
      // 17 without 16: the family stands in.
      {{Win(17, u"Sub")}, "Tiny", "Sub"},
  };
  for (const Case& c : cases) {
    std::vector<NameRec> names = BasicNames();
    names.insert(names.end(), c.extra.begin(), c.extra.end());
    PutTable(t, "name", NameTable(names));
    auto r = ExtractTables(t);
    ASSERT_EQ(r->error, "");
    EXPECT_EQ(r->Field("familypref"), c.familyPref);
    EXPECT_EQ(r->Field("subfamilypref"), c.subFamilyPref);
  }

  // The user's language first, then its primary language, then English.
  std::vector<NameRec> names = BasicNames();
  names.push_back(Win(1, u"Schrift", 1031));
  names.push_back(Win(1, u"Police", 0x040C));
  PutTable(t, "name", NameTable(names));
  EXPECT_EQ(ExtractTables(t, "sfnt", 1031)->Field("family"), "Schrift");
  // 0x0807 has no record of its own. Its low ten bits, the primary language, are 7, the same as
  // those of 0x0407 (1031), so the German name is taken. 0x080C meets 0x040C in the same way.
  EXPECT_EQ(ExtractTables(t, "sfnt", 0x0807)->Field("family"), "Schrift");  // Swiss German
  EXPECT_EQ(ExtractTables(t, "sfnt", 0x080C)->Field("family"), "Police");   // Belgian French
  EXPECT_EQ(ExtractTables(t, "sfnt", 0x0411)->Field("family"), "Tiny");

  // Missing family and style names.
  PutTable(t, "name", NameTable({Win(2, u"Regular")}));
  // The message ends with platform 3 and encoding 1, and its two spaces before them are part of
  // the text compared. Here the record is absent; in the next case it exists with an empty text
  // and is refused likewise.
  EXPECT_EQ(ExtractTables(t)->error, "Font name inFontFamilyName is empty. Info  3 1");
  PutTable(t, "name", NameTable({Win(1, u"Tiny"), Win(2, u"")}));
  EXPECT_EQ(ExtractTables(t)->error, "Font name inFontFamilySubName is empty. Info  3 1");
}

TEST(SFNTFontInformation, VersionStrings) {
  // The version is expressed in thousandths. "2.5" lacks the word and "Version 3" lacks a
  // fraction, so both yield 1000 from the head revision. The last two show the rounding of halves
  // to the even neighbour: 0.5 thousandths become 0, and 1.5 become 2.
  const std::pair<std::u16string, const char*> cases[] = {
      {u"Version 2.004;PS 2.000", "2004"}, {u"Version 1,5", "1500"}, {u"Version 1.0.3", "1000"},
      {u"version 7.25", "7250"},           {u"2.5", "1000"},          {u"Version 3", "1000"},
      {u"Version 1|5", "1000"},            {u"Version 0.0005", "0"},  {u"Version 0.0015", "2"},
  };
  TableSet t = TinyStaticTables();  // head revision 1.0
  for (const auto& [text, version] : cases) {
    PutTable(t, "name", NameTable({Win(1, u"Tiny"), Win(2, u"Regular"), Win(5, text)}));
    EXPECT_EQ(ExtractTables(t)->Field("version"), version) << std::string(text.begin(), text.end());
  }
}

TEST(SFNTFontInformation, PostScriptNameIsCleaned) {
  TableSet t = TinyStaticTables();
  const std::u16string longName(200, u'x');
  // A space becomes a hyphen, and a code unit beyond 0xFF, such as U+0100, a question mark; U+00E9
  // is kept and appears as two UTF-8 bytes in the dump. Names are cut after 129 characters, so 129
  // pass whole and 200 do not. The emoji is a surrogate pair and therefore gives two question
  // marks.
  const std::pair<std::u16string, std::string> cases[] = {
      {u"A B\u0100C\u00e9", "A-B?C\xc3\xa9"},
      {longName, std::string(129, 'x')},
      {std::u16string(129, u'y'), std::string(129, 'y')},
      {u"\U0001F600x", "??x"},
  };
  for (const auto& [name, expected] : cases) {
    PutTable(t, "name", NameTable({Win(1, u"Tiny"), Win(2, u"Regular"), Win(6, name)}));
    EXPECT_EQ(ExtractTables(t)->Field("postscriptname"), expected);
  }
  // Without name id 6 the full name stands in (the TrueType class reads it from name id 4).
  PutTable(t, "name", NameTable({Win(1, u"Tiny"), Win(2, u"Regular"), Win(3, u"u"), Win(4, u"Tiny Full")}));
  EXPECT_EQ(ExtractTables(t, "truetype")->Field("postscriptname"), "Tiny-Full");
}

TEST(SFNTFontInformation, JoinedCopyrightAndExtendedNaming) {
  TableSet t = TinyStaticTables();
  // "Alpha" and "ALPHA" differ in case alone and come from different platforms and languages, so
  // the joined text must be gathered across all of these records.
  PutTable(t, "name", NameTable({Win(0, u"beta"), Win(1, u"Tiny"), Win(2, u"Regular"), Win(0, u"Alpha", 1031),
                            Mac(0, "ALPHA"), Mac(0, "Gamma"), Win(7, u"Mark"), Win(13, u"Lic")}));
  auto r = Extract(BuildFont(t), "sfnt", 1033,
                   {TFontFormatLoadFlag::lfCharacterCount, TFontFormatLoadFlag::lfExtendedNaming});
  ASSERT_EQ(r->error, "");
  // Sorted without regard to case; of two texts equal but for case, the first listed stays.
  EXPECT_EQ(r->info->fJoinedCopyright, "Alpha\r\nbeta\r\nGamma\r\n");
  EXPECT_EQ(r->info->ExtendedNaming().Copyright, "beta");
  EXPECT_EQ(r->info->ExtendedNaming().Trademark, "Mark");
  EXPECT_EQ(r->info->ExtendedNaming().License, "Lic");
  EXPECT_TRUE(r->Sfnt().TrueTypeOnly() == false);  // name id 13
  // Without the flag the extended names stay empty.
  EXPECT_EQ(ExtractTables(t)->info->ExtendedNaming().Trademark, "");
}

// ---- OS/2, head, post ----

std::string WithOS2(const std::string& aOS2, size_t aAt, const std::string& aBytes) {
  // Works on a copy and overwrites bytes in place. The patch must lie inside the table: replace
  // throws for a start past the end, and a patch reaching over the end would lengthen the table.
  std::string r = aOS2;
  r.replace(aAt, aBytes.size(), aBytes);
  return r;
}

TEST(SFNTFontInformation, VendorEmbeddingAndClassification) {
  TableSet t = TablesOf(TinyVariable());
  // Kept unmodified as the base of each patch, so that the cases do not add up.
  const std::string os2 = TableBytes(TinyVariable(), "OS/2");
  // The lengths are explicit because a plain literal would end at its first zero byte. The text
  // stops at the first zero, is padded with spaces to four characters and put in upper case: "a",
  // zero, "bc" becomes "A" and three spaces.
  const std::pair<std::string, const char*> vendors[] = {
      {std::string("ab\0\0", 4), "AB  "}, {std::string("\0xyz", 4), "    "}, {"Ab1z", "AB1Z"}, {std::string("a\0bc", 4), "A   "}};
  for (const auto& [raw, expected] : vendors) {
    // Offset 58 is the vendor id.
    PutTable(t, "OS/2", WithOS2(os2, 58, raw));
    EXPECT_EQ(ExtractTables(t)->Field("foundry"), expected);
  }
  // Of the permission bits 2, 4 and 8 the highest one set stays, bit 0 is dropped, and the flags
  // 0x0300 are kept. So 0x030E becomes 0x0308, which is 776, and 0x000C becomes 8.
  const std::pair<uint16_t, const char*> fsTypes[] = {
      {0x000C, "8"}, {0x0006, "4"}, {0x0002, "2"}, {0x0302, "770"}, {0x0001, "0"}, {0x0000, "0"}, {0x030E, "776"}};
  for (const auto& [fsType, expected] : fsTypes) {
    PutTable(t, "OS/2", WithOS2(os2, 8, Bytes().u16(fsType).str()));
    EXPECT_EQ(ExtractTables(t)->Field("embedding"), expected) << fsType;
  }
  // sFamilyClass high byte, then PANOSE for class 0.
  struct ClassCase {
    uint16_t familyClass;
    uint8_t familyType, serifStyle;
    const char* expected;
  };
  // The row with 0x0600 has PANOSE values that would give 1 under class 0, yet expects 0: a family
  // class other than zero keeps PANOSE out of the decision, even when the class itself says
  // nothing useful. 0x8000 checks the same with the top bit set.
  const ClassCase classes[] = {
      {0x0105, 0, 0, "1"}, {0x0700, 0, 0, "1"}, {0x0800, 0, 0, "2"}, {0x0900, 0, 0, "3"}, {0x0A00, 0, 0, "4"},
      {0x0C01, 0, 0, "5"}, {0x0600, 2, 2, "0"}, {0x0000, 2, 2, "1"}, {0x0000, 2, 11, "2"}, {0x0000, 2, 14, "0"},
      {0x0000, 3, 0, "4"}, {0x0000, 4, 0, "3"}, {0x0000, 5, 0, "5"}, {0x8000, 2, 2, "0"},
  };
  for (const ClassCase& c : classes) {
    // At offset 30 the family class takes two bytes, directly followed by the first two PANOSE
    // bytes, so one patch covers all three values.
    std::string o = WithOS2(os2, 30, Bytes().u16(c.familyClass).u8(c.familyType).u8(c.serifStyle).str());
    PutTable(t, "OS/2", o);
    EXPECT_EQ(ExtractTables(t)->Field("classification"), c.expected) << c.familyClass << " " << int(c.familyType);
  }
  // Monospaced by PANOSE; regular and italic by fsSelection.
  PutTable(t, "OS/2", WithOS2(WithOS2(os2, 32, std::string("\x02\x00\x00\x09", 4)), 62, Bytes().u16(0x0041).str()));
  auto r = ExtractTables(t);
  EXPECT_EQ(r->Field("monospaced"), "Y");
  EXPECT_EQ(r->Field("italic"), "Y");
  EXPECT_EQ(r->Field("regular"), "Y");
}

TEST(SFNTFontInformation, HeadValuesWithoutOS2) {
  TableSet t = TinyStaticTables();
  // With no OS/2 table, weight, width and style have to come from macStyle in head.
  RemoveTable(t, "OS/2");
  const std::string head = TableBytes(TinyVariable(), "head");
  struct Case {
    uint16_t macStyle;
    const char *weight, *width, *regular, *italic;
  };
  // Bit 0 is bold, bit 1 italic, bit 5 condensed and bit 6 extended. With both width bits set
  // (0x0060) condensed wins and the width is 3. The width bits leave the regular flag alone; bold
  // and italic clear it.
  const Case cases[] = {{0x0000, "400", "5", "Y", "N"}, {0x0001, "700", "5", "N", "N"},
                        {0x0002, "400", "5", "N", "Y"}, {0x0020, "400", "3", "Y", "N"},
                        {0x0040, "400", "7", "Y", "N"}, {0x0060, "400", "3", "Y", "N"}};
  for (const Case& c : cases) {
    std::string h = head;
    PutBE16(h, 44, c.macStyle);
    PutTable(t, "head", h);
    auto r = ExtractTables(t);
    ASSERT_EQ(r->error, "");
    EXPECT_EQ(r->Field("weight"), c.weight);
    EXPECT_EQ(r->Field("width"), c.width);
    EXPECT_EQ(r->Field("regular"), c.regular);
    EXPECT_EQ(r->Field("italic"), c.italic);
  }
  // Revision, dates.
  std::string h = head;
  PutBE32(h, 4, 0xFFFF8000);  // -0.5
  // The creation time is a 64-bit count of seconds since 1904, its high half at 20 and its low
  // half at 24.
  PutBE32(h, 20, 0);
  PutBE32(h, 24, 100);  // 1904: before 1970
  PutTable(t, "head", h);
  auto r = ExtractTables(t);
  EXPECT_TRUE(r->HasIssue("HEAD Revision value is negative", TIssueType::itWarning));
  EXPECT_EQ(r->Field("version"), "0");
  EXPECT_EQ(r->Field("created"), "0");
  PutBE32(h, 4, 0x00028000);  // 2.5: 2500
  PutBE32(h, 20, 0);
  // 2082844800 seconds lie between the starts of 1904 and 1970, so this is one day into 1970 and
  // is reported as 86400.
  PutBE32(h, 24, 2082844800u + 86400u);
  PutTable(t, "head", h);
  // These names have no version string, which leaves the head revision as the source of the
  // version.
  PutTable(t, "name", NameTable({Win(1, u"Tiny"), Win(2, u"Regular")}));
  r = ExtractTables(t);
  EXPECT_EQ(r->Field("version"), "2500");
  EXPECT_EQ(r->Field("created"), "86400");
}

TEST(SFNTFontInformation, ItalicAngleIsPositiveForAForwardSlant) {
  TableSet t = TablesOf(TinyVariable());
  std::string post = TableBytes(TinyVariable(), "post");
  // The angle is a 16.16 number at offset 4; -12.5 is stored as 0xFFF38000. The result is in
  // thousandths with the sign turned round, hence 12500.
  PutBE32(post, 4, TFixed::ToFixed(-12.5).AsCardinal());
  PutTable(t, "post", post);
  EXPECT_EQ(ExtractTables(t)->Field("italicangle"), "12500");
}

// ---- Named instances, kerning, colour ----

TEST(SFNTFontInformation, NamedInstancesWithoutSTATGiveOneRegularVariation) {
  TableSet t = TablesOf(TinyVariable());
  // The fvar table with its instances stays; without STAT they are not listed, and the font is not
  // reported as a variation.
  RemoveTable(t, "STAT");
  auto r = ExtractTables(t);
  ASSERT_EQ(r->error, "");
  EXPECT_EQ(r->Field("variation"), "N");
  EXPECT_EQ(r->All("variation-instance"), std::vector<std::string>{"Regular|Regular|Regular|400|5|N"});
}

TEST(SFNTFontInformation, WithoutADefaultInstanceARegularVariationIsAdded) {
  const std::string file = TinyVariable();
  TableSet t = TablesOf(file);
  std::string fvar = TableBytes(file, "fvar");
  // The second instance (Regular, wght 400, wdth 100) moves to wght 100, wdth 75.
  const uint32_t axesOffset = BE16(fvar, 4), axisCount = BE16(fvar, 8), axisSize = BE16(fvar, 10);
  const uint32_t instanceSize = BE16(fvar, 14);
  // The instance records follow the axis records, and adding one instance size skips the first.
  // Within a record the name id is at 0 and the coordinates start at 4, one 32-bit value for each
  // axis.
  const uint32_t second = axesOffset + axisCount * axisSize + instanceSize;
  // Stops the test if the fixture's instance order or axis order has changed, since the writes
  // below would then hit other values.
  ASSERT_EQ(BE32(fvar, second + 4), 400u << 16);
  PutBE32(fvar, second + 4, 100u << 16);
  PutBE32(fvar, second + 8, 75u << 16);
  PutTable(t, "fvar", fvar);
  auto r = ExtractTables(t);
  ASSERT_EQ(r->error, "");
  // The last three parts are weight, width class and italic. The moved instance now shows 100 and
  // width class 3, and the regular entry added for the missing default comes at the end.
  const std::vector<std::string> expected = {
      "Thin|Thin|Thin|100|5|N", "Thin Condensed|Thin Condensed|Regular|100|3|N", "Bold|Regular|Bold|700|5|N",
      "Bold Condensed|Condensed|Bold Condensed|700|3|N", "Regular|Regular|Regular|400|5|N"};
  EXPECT_EQ(r->All("variation-instance"), expected);

  // An instance whose subfamily name is missing ends the extraction.
  PutBE16(fvar, second, 999);
  PutTable(t, "fvar", fvar);
  EXPECT_EQ(ExtractTables(t)->error, "Font name field not found. Info 999");
}

// The named instances of a font with a slant axis: those away from its upright are italic, the
// upright ones are not (Debian's Inter: weight and slant axes, every weight upright and slanted).
TEST(SFNTFontInformation, InstancesOnASlantAxisAreItalic) {
  const std::string file = ReadFileBytes("/usr/share/fonts/truetype/inter-vf/Inter.var.ttf");
  ASSERT_FALSE(file.empty()) << "fonts-inter-vf is installed";
  const auto r = Extract(file, "truetype");
  ASSERT_EQ(r->error, "");
  const std::vector<std::string> instances = r->All("variation-instance");
  // Nine weights, each upright and slanted.
  ASSERT_EQ(instances.size(), 18u);
  for (const std::string& i : instances) {
    // The expectation is taken from the first name of the entry, independently of the slant
    // coordinate; the last character of the entry is the italic flag.
    const bool named = i.substr(0, i.find('|')).find("Italic") != std::string::npos;
    EXPECT_EQ(i.back(), named ? 'Y' : 'N') << i;
  }
}

TEST(SFNTFontInformation, AxisValueMatching) {
  // Each record is tag, name id and ordering. The orderings differ from the positions on purpose,
  // and opsz has no counterpart among the fvar axes below.
  TAxisRecords axes = {{SFNTSignature("wght"), 256, 1}, {SFNTSignature("wdth"), 257, 0},
                       {SFNTSignature("opsz"), 258, 2}};
  TVariationAxisRecords fvarAxes(2);
  fvarAxes[0].axisTag = SFNTSignature("wght");
  fvarAxes[0].defaultValue = TFixed::ToFixed(400);
  fvarAxes[1].axisTag = SFNTSignature("wdth");
  fvarAxes[1].defaultValue = TFixed::ToFixed(100);
  // Coordinates follow the order of fvarAxes: weight 700, width 75.
  const TCoordinates at = {TFixed::ToFixed(700), TFixed::ToFixed(75)};
  TAxisValueParts parts(axes, fvarAxes);

  TAxisValueTable bold{1, 0, 0, 300, TFixed::ToFixed(700)};
  TAxisValueTable light{1, 0, 0, 301, TFixed::ToFixed(300)};
  // A range decides by its bounds and not by its nominal value 0. The coordinate 700 equals the
  // upper bound and still matches; the next range starts at 701 and misses it.
  TAxisValueTable openRange{2, 0, 0, 302, TFixed::ToFixed(0), TFixed{-32768, 0}, TFixed::ToFixed(700)};
  TAxisValueTable closedRange{2, 0, 0, 303, TFixed::ToFixed(0), TFixed::ToFixed(701), TFixed{32767, 65535}};
  // Format 3 is compared by its own value 75, not by the linked value 100. The flags value 2 marks
  // it as elidable, which matters to Prepare below.
  TAxisValueTable linked{3, 1, 2, 304, TFixed::ToFixed(75), {}, {}, TFixed::ToFixed(100)};
  TAxisValueTable optical{1, 2, 0, 305, TFixed::ToFixed(12)};  // no fvar axis: matches
  // Axis index 3 lies past the three records, so there is nothing to match against.
  TAxisValueTable outside{1, 3, 0, 306, TFixed::ToFixed(700)};
  TAxisValueTable format4{4, 0, 0, 307, TFixed::ToFixed(700)};
  EXPECT_TRUE(parts.IsMatch(bold, at));
  EXPECT_FALSE(parts.IsMatch(light, at));
  EXPECT_TRUE(parts.IsMatch(openRange, at));
  EXPECT_FALSE(parts.IsMatch(closedRange, at));
  EXPECT_TRUE(parts.IsMatch(linked, at));
  EXPECT_TRUE(parts.IsMatch(optical, at));
  EXPECT_FALSE(parts.IsMatch(outside, at));
  EXPECT_FALSE(parts.IsMatch(format4, at));

  parts.AddMatch(bold);
  parts.AddMatch(openRange);  // second for the weight axis: dropped
  parts.AddMatch(optical);
  parts.AddMatch(linked);
  // Four were offered and three kept, as the weight axis already had a value when the range came.
  ASSERT_EQ(parts.Count(), 3u);
  parts.Prepare();  // by ordering: wdth (0), wght (1), opsz (2); the elidable width value goes
  ASSERT_EQ(parts.Count(), 2u);
  EXPECT_EQ(parts[0].ValueNameID, 300);
  EXPECT_EQ(parts[1].ValueNameID, 305);
}

TEST(SFNTFontInformation, KerningKindAndColour) {
  TableSet t = TablesOf(TinyVariable());
  // Builds a variant from a copy of t, so the four combinations do not influence each other. The
  // kern table has a header and no subtables: its presence is what counts here.
  const auto kerning = [&](bool aKernTable, bool aKernFeature) {
    TableSet u = t;
    if (aKernTable) PutTable(u, "kern", Bytes().u16(0).u16(0).str());
    // A GPOS whose feature list holds 'kern' or 'liga'.
    PutTable(u, "GPOS", Bytes().u32(0x00010000).u16(0).u16(10).u16(0).u16(1).tag(aKernFeature ? "kern" : "liga").u16(0).str());
    return ExtractTables(u);
  };
  // H stands for both sources, L for the kern table alone, Y for the GPOS feature alone and N for
  // neither.
  EXPECT_EQ(kerning(true, true)->Field("kerning"), "H");
  EXPECT_EQ(kerning(true, false)->Field("kerning"), "L");
  EXPECT_EQ(kerning(false, true)->Field("kerning"), "Y");
  auto r = kerning(false, false);
  EXPECT_EQ(r->Field("kerning"), "N");
  EXPECT_EQ(r->Field("hasfeatures"), "Y");
  EXPECT_EQ(r->All("feature"), std::vector<std::string>{"liga"});

  // GPOS features first, then those of GSUB, each once.
  TableSet u = t;
  // The header is 10 bytes long, which is the feature list offset it states; the list is a count
  // followed by a tag and a 16-bit offset for each feature.
  PutTable(u, "GPOS", Bytes().u32(0x00010000).u16(0).u16(10).u16(0).u16(2).tag("kern").u16(0).tag("mark").u16(0).str());
  // "kern" is already known from GPOS and "liga" occurs twice, so this table adds one entry.
  PutTable(u, "GSUB", Bytes().u32(0x00010000).u16(0).u16(10).u16(0).u16(3).tag("liga").u16(0).tag("kern").u16(0)
                     .tag("liga").u16(0).str());
  EXPECT_EQ(ExtractTables(u)->All("feature"), (std::vector<std::string>{"kern", "mark", "liga"}));

  for (const auto& [tags, color] : std::vector<std::pair<std::vector<std::string>, const char*>>{
           {{"COLR"}, "1"}, {{"SVG "}, "2"}, {{"CBDT"}, "4"}, {{"sbix"}, "8"}, {{"COLR", "CBDT", "sbix", "SVG "}, "15"}}) {
    TableSet v = t;
    // Eight zero bytes are enough, because the expected values are bits for the tables present: 1
    // + 2 + 4 + 8 = 15 for all four. "SVG " needs its space, as tags have four characters.
    for (const std::string& tag : tags) PutTable(v, tag, std::string(8, '\0'));
    EXPECT_EQ(ExtractTables(v)->Field("color"), color);
  }
}

TEST(SFNTFontInformation, CharacterMapDataOnRequest) {
  const std::string file = TinyVariable();
  // The flag for the map data is given without the one for counting, so the count below stays 0.
  auto r = Extract(file, "sfnt", 1033, {TFontFormatLoadFlag::lfCharacterInformation});
  ASSERT_EQ(r->error, "");
  EXPECT_EQ(r->info->fCharCount, 0u);
  // The (3, 1) subtable's bytes.
  const std::string cmap = TableBytes(file, "cmap");
  ASSERT_FALSE(r->info->fCMAPData.empty());
  // The stored data has to be one unbroken piece of the cmap table; the next check shows that it
  // begins at a subtable header of format 4.
  EXPECT_NE(cmap.find(r->info->fCMAPData), std::string::npos);
  EXPECT_EQ(BE16(r->info->fCMAPData, 0), 4u);

  // Without the chosen map the (0, 6) map counts; without either nothing does, silently.
  TableSet t = TinyStaticTables();
  PutTable(t, "name", NameTable({Mac(1, "T"), Mac(2, "R")}));
  // The names choose the Macintosh platform, for which there is no map. The count of 1 then comes
  // from the format 12 map at (0, 6), while (0, 3) is passed over.
  PutTable(t, "cmap", CmapTable({{0, 3, Format4()}, {0, 6, Format12()}}));
  EXPECT_EQ(ExtractTables(t)->Field("charcount"), "1");
  PutTable(t, "cmap", CmapTable({{0, 3, Format4()}}));
  r = ExtractTables(t);
  EXPECT_EQ(r->error, "");
  EXPECT_EQ(r->Field("charcount"), "0");
  EXPECT_EQ(r->Field("platformid"), "1");
}

// Bad input ends in findings: bytes of a real font changed at random never crash the extraction.
TEST(SFNTFontInformation, DamagedFontsEndInFindings) {
  const std::string base = BuildFont(TablesOf(TinyVariable()));
  // A fixed seed makes each run damage the same bytes, so a failing round can be repeated.
  uint32_t seed = 12345;
  const auto next = [&seed] {
    // Unsigned arithmetic wraps modulo 2^32 by definition. The shift below drops the low bits,
    // which repeat after short periods in a generator of this kind.
    seed = seed * 1103515245u + 12345u;
    return seed >> 8;
  };
  for (int round = 0; round < 3000; ++round) {
    std::string file = base;
    const int changes = 1 + static_cast<int>(next() % 8);
    // Since C++17 the right side of an assignment is evaluated first, so the new value is drawn
    // before the position. Splitting the statement the other way round would change the whole
    // sequence.
    for (int k = 0; k < changes; ++k) file[next() % file.size()] = static_cast<char>(next());
    for (const char* cls : {"sfnt", "truetype"}) {
      auto r = Extract(file, cls, 1033,
                       {TFontFormatLoadFlag::lfCharacterCount, TFontFormatLoadFlag::lfCharacterInformation,
                        TFontFormatLoadFlag::lfExtendedNaming});
      // font is null when the damage hid the format. Otherwise an error that ended the work must
      // also be recorded in the integrity list, and not merely be thrown. An exception of another
      // type would leave Extract and fail the test.
      if (!r->error.empty() && r->font) {
        EXPECT_TRUE(r->font->Integrity().ContainsErrors()) << r->error;
      }
    }
  }
}

TEST(SFNTFontInformation, NormalizeLimits) {
  TSFNTFontInformation info;
  // Both values lie just outside their ranges: the width below 1 and the weight above 1000.
  // Normalize turns such values into -1, not into the nearest limit.
  info.fWidth = 0;
  info.fWeight = 1001;
  info.Normalize();
  EXPECT_EQ(info.fWidth, -1);
  EXPECT_EQ(info.fWeight, -1);
  EXPECT_EQ(info.fEmbedding, -1);  // not determined stays so
  EXPECT_EQ(info.fRegular, u'Y');
  EXPECT_EQ(info.fSymbol, u'N');
  // The upper end of the width range is valid, and a second Normalize on the same object must keep
  // it.
  info.fWidth = 9;
  info.Normalize();
  EXPECT_EQ(info.fWidth, 9);
}

}  // namespace
}  // namespace vm
