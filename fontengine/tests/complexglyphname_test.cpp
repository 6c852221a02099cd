// Glyph names taken apart and put together: parts, script and suffixes; ligature expansion through
// the standard glyph-name list (the code points checked against fontTools' agl.toUnicode);
// upper-casing through the Unicode data; glyph definition lines; unique names.
#include <gtest/gtest.h>

#include <sstream>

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
  // The code points of the expanded parts are those fontTools reads from the original names.
  const std::string oracle = vm::fe::testing::RunOracle("glyphlist uni00660069 uni0066_uni0069.liga Omega_uni2126");
  std::istringstream in(oracle);
  std::string line;
  int checked = 0;
  while (std::getline(in, line)) {
    if (line.rfind("T ", 0) != 0) continue;
    std::istringstream l(line.substr(2));
    std::string name;
    l >> name;
    std::vector<int32_t> expected;
    for (int32_t cp; l >> cp;) expected.push_back(cp);
    TComplexGlyphName n(std::u16string(name.begin(), name.end()));
    ASSERT_TRUE(n.ExpandLigatures()) << name;
    std::vector<int32_t> got;
    for (size_t i = 0; i < n.Ligatures().size(); ++i) got.push_back(CodePointOfGlyphName(n.Ligatures()[i]));
    EXPECT_EQ(got, expected) << name;
    ++checked;
  }
  EXPECT_EQ(checked, 3);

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
