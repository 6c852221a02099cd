// The OpenType (CFF) format, its reader, and the outline checks and font types of the OpenType and
// TrueType information classes, on real fonts reassembled with one table changed.
#include <gtest/gtest.h>

#include <functional>
#include <utility>
#include <vector>

#include "common/streams/pointerstream.h"
#include "service/fontformats/opentype.h"
#include "service/fontformats/truetype.h"
#include "service/fontinformation/opentype.h"
#include "service/fontinformation/truetype.h"
#include "service/tests/fixtures/sfnt_fixture.h"

namespace vm {
namespace {

using namespace vm::testfixture;

const char* const kCFFFont = "/usr/share/fonts/opentype/urw-base35/C059-Roman.otf";
constexpr uint32_t kOTTO = 0x4F54544F;

// The variable-font fixture as a plain TrueType font with the names the TrueType class needs.
TableSet PlainTrueType(std::vector<std::pair<uint16_t, std::u16string>> aExtraNames = {}) {
  TableSet t = TinyStaticTables();
  std::vector<std::pair<uint16_t, std::u16string>> names = {
      {1, u"Tiny"}, {2, u"Regular"}, {3, u"Tiny:1"}, {4, u"Tiny Regular"}, {6, u"Tiny-Regular"}};
  names.insert(names.end(), aExtraNames.begin(), aExtraNames.end());
  PutTable(t, "name", NameTable(names));
  return t;
}

// The 32-byte maxp of version 1.0 and the 6-byte one of version 0.5, with aGlyphs glyphs.
std::string Maxp10(uint16_t aGlyphs) { return Bytes().u32(0x00010000).u16(aGlyphs).zeros(26).str(); }
std::string Maxp05(uint16_t aGlyphs) { return Bytes().u32(0x00005000).u16(aGlyphs).str(); }

// The smallest sound CFF2 table for aGlyphs glyphs: its header, a 16-byte Top DICT naming the
// CharStrings and the FDArray, no global subroutines, an empty charstring per glyph and one Font
// DICT with an empty Private DICT at the table's end.
std::string MinimalCFF2(uint16_t aGlyphs) {
  // Top DICT: 29 <offset> 17 (CharStrings), 29 <offset> 12 36 (FDArray); 16 bytes.
  const uint32_t top = 5, globals = top + 16, charStrings = globals + 4;
  const uint32_t fdArray = charStrings + 4 + 1 + 2 * (aGlyphs + 1u);
  const uint32_t privateAt = fdArray + 4 + 1 + 2 + 7;
  Bytes b;
  b.u8(2).u8(0).u8(5).u16(16);
  b.u8(29).u32(charStrings).u8(17).u8(29).u32(fdArray).u8(12).u8(36).zeros(3);  // padded with operators 0
  b.u32(0);                                                                       // Global Subr INDEX
  b.u32(aGlyphs).u8(2);
  for (uint32_t g = 0; g <= aGlyphs; ++g) b.u16(1);  // empty charstrings
  b.u32(1).u8(1).u8(1).u8(8);                         // FDArray INDEX: one 7-byte Font DICT
  b.u8(139).u8(29).u32(privateAt).u8(18);           // Private: size 0, offset
  return b.str();
}

struct Result {
  std::unique_ptr<TFontFormat> font;
  std::unique_ptr<TFontFormatInformation> info;
  std::string format, error;

  bool HasIssue(std::string_view aText, TIssueType aType) const {
    for (const auto& o : font->Integrity().IntegrityObjects())
      if (o->Issue() == aText && o->IssueType() == aType) return true;
    return false;
  }
};

std::unique_ptr<Result> Extract(const std::string& aFile) {
  auto r = std::make_unique<Result>();
  TPointerStream stream(aFile.data(), static_cast<int64_t>(aFile.size()));
  const TFontFormatClass cls = TFontFormats::FindSuitableFormat(stream);
  if (!cls) return r;
  r->format = std::string(cls->ClassName);
  r->font = cls->Create();
  r->info = TFontFormatInformationFactory::CreateInstance(cls->ClassName);
  dynamic_cast<TSFNTFontInformation&>(*r->info).SetLocaleId(1033);
  try {
    r->font->LoadFromMemory(aFile.data(), static_cast<uint32_t>(aFile.size()), 0, {});
    r->info->ExtractFromFont(*r->font);
    r->info->Normalize();
  } catch (const EFontIntegrityException& e) {
    r->error = e.what();
  }
  return r;
}

TEST(OpenTypeFormat, DetectionByContent) {
  const std::string otf = ReadFileBytes(kCFFFont);
  ASSERT_FALSE(otf.empty());
  struct Case {
    std::string bytes;
    const char* format;
  };
  std::string toot = otf;
  toot.replace(0, 4, "TOOT");
  const Case cases[] = {
      {otf, "TOpenTypeFont"},
      {toot, "TOpenTypeFont"},
      {otf.substr(0, 50), "TOpenTypeFont"},
      {otf.substr(0, 49), ""},
      {std::string("OTTX") + otf.substr(4, 60), ""},
      {TinyVariable(), "TTrueTypeFont"},
  };
  for (const Case& c : cases) {
    TPointerStream stream(c.bytes.data(), static_cast<int64_t>(c.bytes.size()));
    stream.SetPosition(0);
    const TFontFormatClass cls = TFontFormats::FindSuitableFormat(stream);
    EXPECT_EQ(cls ? std::string(cls->ClassName) : std::string(), c.format) << c.bytes.size();
    EXPECT_EQ(stream.Position(), 0);
  }
  EXPECT_TRUE(TOpenTypeFont::IsKnownFileExtension(".otf"));
  EXPECT_TRUE(TOpenTypeFont::IsKnownFileExtension(".ttf"));
  EXPECT_FALSE(TOpenTypeFont::IsKnownFileExtension(".OTF"));
}

TEST(OpenTypeFormat, OutlineTablesHaveTheirClassesAndChecksumWarningsNameTheReader) {
  const std::string otf = ReadFileBytes(kCFFFont);
  TableSet t = TablesOf(otf);
  const std::string file = BuildFont(t, kOTTO, "name");
  TOpenTypeFont font;
  font.LoadFromMemory(file.data(), static_cast<uint32_t>(file.size()), 0, {});
  EXPECT_NE(font.Tables().GetTable<TSFNTCFFTable>(), nullptr);
  EXPECT_EQ(font.Tables().GetTable<TSFNTCFFTable>()->Size(), TableBytes(otf, "CFF ").size());
  const TSFNTTable* name = font.Tables().GetTable(SFNTSignature("name"));
  ASSERT_NE(name, nullptr);
  const std::string expected = SafeFormat(
      "TOpenTypeFontReader.DoTableChecksumFailed - Table checksum for name failed. 0x%x expected but 0x%x found",
      {name->Checksum() + 1, name->Checksum()});
  ASSERT_EQ(font.Integrity().IssueCount(), 1u) << font.Integrity().Issues();
  EXPECT_EQ(font.Integrity().LastIssue(), expected);
  EXPECT_EQ(font.Integrity().IntegrityObjects()[0]->IssueType(), TIssueType::itWarning);

  // TrueType fonts get the glyf class.
  const std::string ttf = BuildFont(PlainTrueType(), 0x00010000);
  TTrueTypeFont tt;
  tt.LoadFromMemory(ttf.data(), static_cast<uint32_t>(ttf.size()), 0, {});
  EXPECT_NE(tt.Tables().GetTable<TSFNTGlyfTable>(), nullptr);
}

TEST(OpenTypeFontInformation, FullNameIsThePostScriptName) {
  auto r = Extract(ReadFileBytes(kCFFFont));
  ASSERT_EQ(r->error, "");
  EXPECT_EQ(r->format, "TOpenTypeFont");
  EXPECT_EQ(r->info->fFontType, TFontType::ftOpenTypeCFF);
  EXPECT_EQ(r->info->fFullFontName, "C059-Roman");
  EXPECT_EQ(r->info->fPostScriptName, "C059-Roman");

  // The full name is the raw PostScript name; only the PostScript name is cleaned.
  TableSet t = TablesOf(ReadFileBytes(kCFFFont));
  PutTable(t, "name", NameTable({{1, u"C"}, {2, u"Roman"}, {6, u"C 059"}}));
  r = Extract(BuildFont(t, kOTTO));
  ASSERT_EQ(r->error, "");
  EXPECT_EQ(r->info->fFullFontName, "C 059");
  EXPECT_EQ(r->info->fPostScriptName, "C-059");
}

TEST(OpenTypeFontInformation, FaultsEndTheExtraction) {
  const TableSet base = TablesOf(ReadFileBytes(kCFFFont));
  struct Case {
    const char* what;
    TableSet tables;
    const char* error;
  };
  std::vector<Case> cases;
  {
    TableSet t = base;
    RemoveTable(t, "CFF ");
    cases.push_back({"no outlines", t, "No CFF(2) table found"});
  }
  {
    TableSet t = base;
    t.emplace_back("CFF2", MinimalCFF2(BE16(TableBytes(ReadFileBytes(kCFFFont), "maxp"), 4)));
    RemoveTable(t, "CFF ");
    cases.push_back({"CFF2 outlines", t, ""});
  }
  {
    TableSet t = base;
    PutTable(t, "maxp", Maxp10(855));
    cases.push_back({"TrueType profile", t, "Invalid maxp table version 1.0!"});
  }
  {
    TableSet t = base;
    PutTable(t, "name", NameTable({{1, u"C"}, {2, u"Roman"}}));
    cases.push_back({"no PostScript name", t, "Font name inPostScriptName missing. Info 3 1"});
  }
  {
    TableSet t = base;
    // Raw bytes that decode to nothing: a zero unit first.
    PutTable(t, "name", Bytes().u16(0).u16(3).u16(42).u16(3).u16(1).u16(1033).u16(1).u16(2).u16(0)
                       .u16(3).u16(1).u16(1033).u16(2).u16(2).u16(2).u16(3).u16(1).u16(1033).u16(6).u16(2).u16(4)
                       .u16(0x43).u16(0x52).u16(0).str());
    cases.push_back({"empty PostScript name", t, "Font name inPostScriptName is empty. Info 3 1"});
  }
  for (const Case& c : cases) {
    auto r = Extract(BuildFont(c.tables, kOTTO));
    EXPECT_EQ(r->error, c.error) << c.what;
  }
}

TEST(TrueTypeFontInformation, FontType) {
  // OS/2 of version 1 (86 bytes), only classic names, no DSIG, GPOS or GSUB: the old TrueType.
  TableSet t = PlainTrueType();
  std::string os2 = TableBytes(TinyVariable(), "OS/2").substr(0, 86);
  PutBE16(os2, 0, 1);
  PutTable(t, "OS/2", os2);
  auto r = Extract(BuildFont(t, 0x00010000));
  ASSERT_EQ(r->error, "");
  EXPECT_EQ(r->info->fFontType, TFontType::ftTrueType_Obsolete);
  EXPECT_EQ(r->info->fFullFontName, "Tiny Regular");

  const std::pair<const char*, TableSet> openTypeCases[] = {
      {"name id 16", [&] { TableSet u = PlainTrueType({{16, u"Tiny Family"}}); PutTable(u, "OS/2", os2); return u; }()},
      {"DSIG", [&] { TableSet u = t; PutTable(u, "DSIG", Bytes().u32(1).u16(0).u16(0).str()); return u; }()},
      {"GSUB", [&] { TableSet u = t; PutTable(u, "GSUB", Bytes().u32(0x00010000).u16(0).u16(0).u16(0).str()); return u; }()},
      {"OS/2 version 3", PlainTrueType()},
  };
  for (const auto& [what, tables] : openTypeCases) {
    r = Extract(BuildFont(tables, 0x00010000));
    ASSERT_EQ(r->error, "") << what;
    EXPECT_EQ(r->info->fFontType, TFontType::ftOpenTypeTT) << what;
  }
}

TEST(TrueTypeFontInformation, GlyphCountFromLocaWhenMaxpHasNone) {
  // A maxp of a version not known gives no glyph count (a count of 0 is an error of its own).
  TableSet t = PlainTrueType();
  PutTable(t, "maxp", Bytes().u32(0x00020000).u16(2).zeros(26).str());
  auto r = Extract(BuildFont(t, 0x00010000));
  ASSERT_EQ(r->error, "");
  EXPECT_EQ(r->info->fGlyphCount, 2u);  // a 6-byte short loca
}

TEST(TrueTypeFontInformation, FaultsEndTheExtraction) {
  struct Case {
    const char* what;
    TableSet tables;
    const char* error;
  };
  std::vector<Case> cases;
  const auto with = [](const std::function<void(TableSet&)>& aChange) {
    TableSet t = PlainTrueType();
    aChange(t);
    return t;
  };
  cases.push_back({"CFF profile", with([](TableSet& t) { PutTable(t, "maxp", Maxp05(2)); }),
                   "Invalid maxp table version 0.20480!"});
  cases.push_back({"no loca", with([](TableSet& t) { RemoveTable(t, "loca"); }), "No loca table found"});
  cases.push_back({"no glyf", with([](TableSet& t) { RemoveTable(t, "glyf"); }), "No glyf table found"});
  cases.push_back({"empty glyf", with([](TableSet& t) { PutTable(t, "glyf", ""); }), "Glyf table length is 0"});
  cases.push_back({"no unique id",
                   with([](TableSet& t) { PutTable(t, "name", NameTable({{1, u"T"}, {2, u"R"}, {4, u"T R"}})); }),
                   "Font name inUniqueIdentifier is empty. Info  3 1"});
  cases.push_back({"no full name",
                   with([](TableSet& t) { PutTable(t, "name", NameTable({{1, u"T"}, {2, u"R"}, {3, u"T:1"}})); }),
                   "Font name inFullFontName missing. Info 3 1"});
  for (const Case& c : cases) {
    auto r = Extract(BuildFont(c.tables, 0x00010000));
    EXPECT_EQ(r->error, c.error) << c.what;
  }
  // The glyphs cannot be located with a glyph location format that is neither 0 nor 1.
  TableSet t = PlainTrueType();
  std::string head = TableBytes(TinyVariable(), "head");
  PutBE16(head, 50, 7);
  PutTable(t, "head", head);
  auto r = Extract(BuildFont(t, 0x00010000));
  EXPECT_EQ(r->error, "Unable to read loca table: IndexToLocFormat 7 invalid");
}

}  // namespace
}  // namespace vm
