// Glyph names taken apart and put together: parts, script and suffixes; ligature expansion through
// the standard glyph-name list (the code points checked against fontTools' agl.toUnicode);
// upper-casing through the Unicode data (checked against UnicodeData.txt); glyph definition lines;
// unique names.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "common/utils/readerwriter.h"
#include "common/utils/strings.h"
#include "fontengine/tests/sfntfile.h"
#include "fontengine/unicode/complexglyphname.h"
#include "fontengine/unicode/glyphnames.h"

using namespace vm::fe;

namespace {

TEST(ComplexGlyphName, PartsScriptAndSuffixes) {
  struct Case {
    const char16_t* name;
    std::vector<std::u16string> parts;
    const char16_t* script;
    const char16_t* suffixes;
    const char16_t* withoutLast;
  } cases[] = {
      {u"  f_f_i.liga.alt ", {u"f", u"f", u"i"}, u"", u"liga.alt", u"f_f_i.liga"},
      {u"_part", {}, u"", u"", u""},
      {u"a-cy", {u"a"}, u"cy", u"", u"a-cy"},
      {u"a-cy.sc.alt", {u"a"}, u"cy", u"sc.alt", u"a-cy.sc"},
      {u"a.sc", {u"a"}, u"", u"sc", u"a"},
      {u"a.", {u"a"}, u"", u"", u"a"},
  };
  for (const Case& c : cases) {
    TComplexGlyphName n(c.name);
    EXPECT_EQ(n.Ligatures(), c.parts) << ToUtf8(c.name);
    EXPECT_EQ(n.Script(), c.script) << ToUtf8(c.name);
    EXPECT_EQ(n.Suffixes(), c.suffixes) << ToUtf8(c.name);
    EXPECT_EQ(n.GlyphNameWithoutLastSuffix(), c.withoutLast) << ToUtf8(c.name);
  }
  TComplexGlyphName a(u"a.ss01.sc.alt");
  EXPECT_TRUE(a.HasCapSuffix());
  EXPECT_FALSE(a.LastSuffixEquals(u"sc"));
  EXPECT_TRUE(a.LastSuffixEquals(u"alt"));
  EXPECT_TRUE(a.TrimSuffixes(u"sc"));
  EXPECT_EQ(a.GlyphName(), u"a.ss01");
  EXPECT_FALSE(a.TrimSuffixes(u"sc"));

  TComplexGlyphName grek(u"alpha-grek");
  EXPECT_FALSE(grek.AddGlyph(u"a-cy"));
  EXPECT_EQ(grek.GlyphName(), u"alpha-grek");
  TComplexGlyphName f(u"f.sc");
  EXPECT_TRUE(f.AddGlyph(u"i-latn.sc.alt"));
  EXPECT_EQ(f.GlyphName(), u"f_i-latn.sc.alt");
  f.ReverseLigatures();
  EXPECT_EQ(f.LigatureWithoutSuffix(0), u"i-latn");
  EXPECT_EQ(f.LigatureWithSuffix(1), u"f-latn.sc.alt");
  EXPECT_THROW(f.LigatureWithSuffix(2), EListError);

  TComplexGlyphName comb(u"acutecomb");
  EXPECT_TRUE(comb.BaseRemoveTail(u"comb"));
  EXPECT_EQ(comb.GlyphName(), u"acute");
  EXPECT_FALSE(TComplexGlyphName(u"comb").BaseRemoveTail(u"comb"));
}

TEST(ComplexGlyphName, LigaturesExpandAndLettersUpperCaseThroughTheGlyphList) {
  struct Case {
    const char16_t* name;
    bool ok;
    const char16_t* expanded;
  } cases[] = {
      {u"uni00660069", true, u"f_i"},
      {u"uni0066_uni0069.liga", true, u"f_i.liga"},
      {u"u1F600", false, u"u1F600"},
      {u"notaglyph_i", false, u"notaglyph_i"},
      {u"Omega_uni2126", true, u"Omega_Omega"},
  };
  for (const Case& c : cases) {
    TComplexGlyphName n(c.name);
    EXPECT_EQ(n.ExpandLigatures(), c.ok) << ToUtf8(c.name);
    EXPECT_EQ(n.GlyphName(), c.expanded) << ToUtf8(c.name);
  }

  struct Upper {
    const char16_t* name;
    bool ok;
    const char16_t* result;
  } uppers[] = {{u"a.sc", true, u"A.sc"}, {u"i.dotaccent", true, u"Idotaccent"}, {u"A", false, u"A"},
                {u"uni0434-cy", false, u"uni0434-cy"}, {u"uni0434", false, u"uni0434"}, {u"f_i", true, u"F_i"}};
  for (const Upper& u : uppers) {
    TComplexGlyphName n(u.name);
    EXPECT_EQ(n.ToUpperCase(), u.ok) << ToUtf8(u.name);
    EXPECT_EQ(n.GlyphName(), u.result) << ToUtf8(u.name);
  }
}

// A table of ligature names from list names, "uni" names of one and two code points and "u" names,
// with and without a suffix: each expands to parts whose code points are those fontTools'
// agl.toUnicode reads from the whole name; code points without a standard name refuse.
TEST(ComplexGlyphName, LigatureTableAgainstFontToolsToUnicode) {
  const char* parts[] = {"f", "i", "Aacute", "uni0301", "Omega", "uni0041", "uni00660069", "u0049"};
  // The names of the cases above, and every pair of the parts.
  std::vector<std::string> names = {"uni00660069", "uni0066_uni0069.liga", "Omega_uni2126"};
  for (const char* a : parts)
    for (const char* b : parts) names.push_back(std::string(a) + "_" + b + (names.size() % 2 ? ".liga" : ""));
  std::string args = "glyphlist";
  for (const std::string& n : names) args += " " + n;
  std::istringstream in(vm::fe::testing::RunOracle(args));
  int checked = 0;
  for (std::string line; std::getline(in, line);) {
    if (line.rfind("T ", 0) != 0) continue;
    std::istringstream l(line.substr(2));
    std::string name;
    l >> name;
    std::vector<int32_t> expected;
    for (int32_t cp; l >> cp;) expected.push_back(cp);
    TComplexGlyphName n(vm::Utf8ToUtf16(name));
    ASSERT_TRUE(n.ExpandLigatures()) << name;
    std::vector<int32_t> got;
    for (const std::u16string& part : n.Ligatures()) got.push_back(CodePointOfGlyphName(part));
    EXPECT_EQ(got, expected) << name;
    // The suffix stays where it was.
    EXPECT_EQ(n.GlyphName().ends_with(u".liga"), name.ends_with(".liga")) << name;
    ++checked;
  }
  EXPECT_EQ(checked, static_cast<int>(names.size()));
  // Code points the standard list gives no name (Hebrew, mathematical letters) stop the expansion.
  for (const char16_t* name : {u"f_alef", u"u1D400_i.liga", u"uni05D005D1"}) {
    TComplexGlyphName n(name);
    EXPECT_FALSE(n.ExpandLigatures()) << vm::Utf16ToUtf8(name);
    EXPECT_EQ(n.GlyphName(), name);
  }
}

// Upper-casing against UnicodeData.txt: every lower-case letter with an upper-case mapping, named
// "uni"/"u" and with a suffix, takes the base of the mapping's default name and keeps its suffix;
// other categories are refused.
TEST(ComplexGlyphName, UpperCasingFollowsUnicodeData) {
  std::ifstream data("/usr/share/unicode/UnicodeData.txt");
  ASSERT_TRUE(data);
  int letters = 0, others = 0;
  for (std::string line; std::getline(data, line);) {
    std::vector<std::string> f;
    std::istringstream fields(line);
    for (std::string field; std::getline(fields, field, ';');) f.push_back(field);
    if (f.size() < 13 || f[1].find(", First>") != std::string::npos || f[1].find(", Last>") != std::string::npos) continue;
    const auto cp = static_cast<int32_t>(std::stol(f[0], nullptr, 16));
    if (cp < 0x20 || (cp >= 0xD800 && cp <= 0xDFFF)) continue;
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, cp <= 0xFFFF ? "uni%04X.sc" : "u%X.sc", static_cast<unsigned>(cp));
    TComplexGlyphName n(vm::Utf8ToUtf16(buffer));
    if (f[2] != "Ll" || f[12].empty()) {
      if (f[2] == "Lu" || f[2] == "Nd") {  // a sample of the rest
        EXPECT_FALSE(n.ToUpperCase()) << buffer;
        ++others;
      }
      continue;
    }
    const auto upper = static_cast<int32_t>(std::stol(f[12], nullptr, 16));
    const std::u16string base = TComplexGlyphName(GetDefaultGlyphName(upper)).Base();
    ASSERT_EQ(n.ToUpperCase(), !base.empty()) << buffer;
    if (!base.empty()) EXPECT_EQ(n.GlyphName(), base + u".sc") << buffer;
    ++letters;
  }
  EXPECT_GT(letters, 1000);
  EXPECT_GT(others, 1000);
}

TEST(GlyphNameHelpers, DefinitionLinesAndUniqueNames) {
  TLigatureDefinition d(u"  f_i = f + i ");
  EXPECT_EQ(d.GlyphName(), u"f_i");
  EXPECT_EQ(d.Components(), (std::vector<std::u16string>{u"f", u"i"}));
  EXPECT_TRUE(TLigatureDefinition(u"A").Components().empty());

  TUniqueNameList names;
  EXPECT_EQ(names.ForceUniqueName(u"a"), u"a");
  EXPECT_EQ(names.ForceUniqueName(u"a"), u"a.1");
  EXPECT_EQ(names.ForceUniqueName(u"a"), u"a.2");
  // A generated name that is already taken is skipped.
  EXPECT_EQ(names.ForceUniqueName(u"b"), u"b");
  EXPECT_EQ(names.ForceUniqueName(u"b.1"), u"b.1");
  EXPECT_EQ(names.ForceUniqueName(u"b"), u"b.2");
  const std::u16string long63(63, u'x');
  EXPECT_EQ(names.ForceUniqueName(long63), long63);
  const std::u16string again = names.ForceUniqueName(long63);
  EXPECT_EQ(again.size(), 63u);
  EXPECT_TRUE(again.ends_with(u".1"));
}

}  // namespace
