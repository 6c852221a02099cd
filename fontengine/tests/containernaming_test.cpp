// Naming in the container: glyphs made for characters, automatic, unique and valid glyph names, the
// letter case of a name, glyphs built from definitions, glyph classes from composite members, and
// the font's names derived from its family and style.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <sstream>

#include "common/utils/strings.h"
#include "fontengine/container/fontcontainer.h"
#include "fontengine/tests/containerfixtures.h"
#include "fontengine/tests/testloader.h"
#include "fontengine/unicode/glyphnames.h"
#include "fontengine/unicode/scripttags.h"
#include "fontengine/variations/fontvariationmetrics.h"

namespace vm::fe {
namespace {

TEST(ContainerGlyphs, AddCharacterExNamesClassifiesAndSizesTheNewGlyph) {
  const struct {
    bool symbol;
    int32_t codepoint;
    std::u16string name;
    TGlyphOpenTypeType type;
    double advance;
  } cases[] = {
      {false, 0x41, u"A", gotBase, 1229},               // 2048 x 0.6 = 1228.8
      {false, 0x0301, u"", gotMark, 0},                 // a nonspacing mark keeps its width
      {false, 0x0030, u"zero", gotBase, 1229},          // any other known character is a base
      {false, 0x0378, u"", gotAuto, 0},                 // unassigned: class and width untouched
      {true, 0xF041, u"uF041", gotAuto, 0},             // symbol fonts: "u" and capital hex digits
  };
  for (const auto& c : cases) {
    TFontContainer font;
    font.GlobalMetrics().UnitsPerEm = 2048;
    font.SetIsSymbol(c.symbol);
    font.AddGlyph(u".notdef");
    TGlyphContainer& g = font.AddCharacterEx(c.codepoint);
    const std::u16string expected = c.name.empty() ? GetGlyphNameForCharacter(c.codepoint, u"") : c.name;
    EXPECT_EQ(g.Name, expected) << c.codepoint;
    EXPECT_EQ(g.Index(), 1);
    EXPECT_EQ(g.OTType(), c.type) << c.codepoint;
    EXPECT_DOUBLE_EQ(g.Metrics().ValueAW(), c.advance) << c.codepoint;
    EXPECT_EQ(font.GlyphIndexByCodepoint(c.codepoint), 1);
  }
}

TEST(ContainerGlyphs, InsertExTemporaryGlyphsMovesAndProgress) {
  TFontContainer font;
  font.GlobalMetrics().UnitsPerEm = 1000;
  for (const char16_t* n : {u"a", u"b", u"c", u"d"}) font.AddGlyph(n);
  TGlyphContainer& inserted = font.InsertGlyphEx(2);
  EXPECT_EQ(inserted.Name, u"_2");
  EXPECT_DOUBLE_EQ(inserted.Metrics().ValueAW(), 600);
  EXPECT_EQ(font.Glyph(2).Name, u"_2");
  EXPECT_EQ(font.Glyph(3).Index(), 3);  // renumbered at once outside an update

  std::unique_ptr<TGlyphContainer> temp = font.CreateTempGlyph();
  EXPECT_EQ(temp->FontContainer(), &font);
  EXPECT_EQ(font.GlyphCount(), 5);

  font.BeginUpdate();
  font.Glyph(0).MarkForDeletion();
  font.Glyph(3).MarkForDeletion();
  font.MoveGlyphsMarkedForDeletion();
  font.UpdateIndexes();
  std::u16string order;
  for (int32_t i = 0; i < font.GlyphCount(); ++i) order += font.Glyph(i).Name + u" ";
  EXPECT_EQ(order, u"b _2 d c a ");  // the last marked first: c goes to the end, then a after it
  font.EndUpdate(false);
  EXPECT_EQ(font.GlyphCount(), 3);

  std::vector<std::pair<std::string, int32_t>> reports;
  font.DoProgress("nothing listens", 5);
  font.OnProgress = [&](TFontContainer& aFont, const std::string& aActivity, int32_t aPercent, bool aForced) {
    EXPECT_EQ(&aFont, &font);
    EXPECT_FALSE(aForced);
    reports.emplace_back(aActivity, aPercent);
  };
  font.DoProgress("Processing glyph outlines", 50);
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0].second, 50);

  TFontContainer other;
  other.AddGlyph(u"x").SetOTTypeCalc(gotMark);
  EXPECT_THROW(font.AssignOtherFields(other), EListError);
  TFontContainer three;
  for (int i = 0; i < 3; ++i) three.AddGlyph().SetOTTypeCalc(i == 1 ? gotLigature : gotBase);
  font.AssignOtherFields(three);
  EXPECT_EQ(font.Glyph(1).OTTypeCalc(), gotLigature);
}

TEST(ContainerGlyphs, InitGivesTheDefaultInstanceItsNames) {
  for (bool symbol : {false, true}) {
    TFontContainer font;
    font.Init(symbol, 0);
    TVarInstance* instance = font.GetDefaultVarInstance();
    ASSERT_NE(instance, nullptr);
    EXPECT_TRUE(instance->Selected);
    EXPECT_EQ(font.VarInstances().Count(), 1);
    EXPECT_EQ(font.GlobalMetrics().FontName.DefaultName(), u"New Font");
    EXPECT_EQ(instance->NameTypographicSubfamily.DefaultName(), u"Regular");
    EXPECT_EQ(instance->Panose.FamilyType, symbol ? 5 : 2);
    EXPECT_EQ(instance->Panose.Weight, symbol ? 1 : 0);
    EXPECT_EQ(font.FontMasters().DefaultMaster()->Metrics().GetGasp(0), 0xFFFF);
    // Init again starts from an empty font: still one instance and one master.
    font.Init(symbol, 0);
    EXPECT_EQ(font.VarInstances().Count(), 1);
    EXPECT_EQ(font.FontMasters().Count(), 1);
    EXPECT_EQ(font.GlyphCount(), 2);
  }
}

TEST(GlyphClasses, CompositeClassesMarksAndFormulas) {
  TFontContainer font;
  TGlyphContainer& a = font.AddGlyph(u"a");
  TGlyphContainer& b = font.AddGlyph(u"b");
  TGlyphContainer& acute = font.AddGlyph(u"acutecomb");
  TGlyphContainer& fi = font.AddGlyph(u"f_i");  // a ligature set by hand: never counts
  TGlyphContainer& auto2 = font.AddGlyph(u"auto2");
  font.AddCharacter(0x61, a.Index());
  font.AddCharacter(0x62, b.Index());
  font.AddCharacter(0x301, acute.Index());
  fi.SetOTType(gotLigature);
  auto2.SetOTType(gotBase);  // classed base by hand, with a calculated count of 3
  auto2.LigaCompCountCalc = 3;
  const struct {
    std::vector<TGlyphContainer*> members;
    TGlyphOpenTypeType type;
    int32_t count;
  } cases[] = {
      {{&a, &b, &acute}, gotLigature, 2}, {{&a, &b, &a}, gotLigature, 3}, {{&a}, gotBase, 0},
      {{&acute, &a, &b}, gotAuto, 0},     {{&a, &acute}, gotBase, 0},     {{&a, &fi, &b}, gotLigature, 2},
      {{&a, &b, &auto2}, gotLigature, 3},
  };
  for (const auto& c : cases) {
    TGlyphContainer& g = font.AddGlyph(u"composite");
    for (TGlyphContainer* m : c.members) g.MainOutline().AddGlyphMember(m);
    g.SetOTType2BasedOnCompositeMembers();
    EXPECT_EQ(g.OTType(), c.type) << ToUtf8(g.ToFormula());
    EXPECT_EQ(g.LigaCompCount(), c.count) << ToUtf8(g.ToFormula());
  }
  TGlyphContainer& g = font.Glyph(font.GlyphCount() - 1);
  EXPECT_EQ(g.ToFormula(), u"a+b+auto2");
  EXPECT_EQ(a.ToFormula(), u"");

  // Marks: the asked glyph's class, else this glyph's character.
  TGlyphContainer& circumflex = font.AddGlyph(u"asciicircum");
  font.AddCharacter(0x5E, circumflex.Index());  // a modifier symbol
  EXPECT_TRUE(acute.GlyphIsMark(acute));
  EXPECT_TRUE(circumflex.GlyphIsMark(circumflex));
  EXPECT_FALSE(a.GlyphIsMark(a));
  a.SetOTTypeCalc(gotMark);  // automatic class
  EXPECT_TRUE(b.GlyphIsMark(a));
  EXPECT_TRUE(a.IsMarkOrModifer());
  a.SetOTType(gotBase);
  EXPECT_FALSE(a.IsMarkOrModifer());
  EXPECT_TRUE(circumflex.IsMarkOrModifer());

  // Calculated classes: from the character, else from the unsuffixed or first part's glyph.
  TGlyphContainer& asc = font.AddGlyph(u"acutecomb.sc");
  TGlyphContainer& lig = font.AddGlyph(u"b_a");
  TGlyphContainer& none = font.AddGlyph(u"nothing");
  for (int32_t i = 0; i < font.GlyphCount(); ++i) font.Glyph(i).InitOTTypeCalc(true);
  EXPECT_EQ(acute.OTTypeCalc(), gotMark);
  EXPECT_EQ(asc.OTTypeCalc(), gotMark);
  EXPECT_EQ(lig.OTTypeCalc(), gotBase);
  EXPECT_EQ(none.OTTypeCalc(), gotUnassigned);
  // A ligature counts the two components a new glyph starts with; without a count it counts one.
  EXPECT_EQ(fi.LigaCompCount(), 2);
  EXPECT_EQ(fi.LigaCompCountUsed(), 2);
  fi.SetLigaCompCount(0);
  EXPECT_EQ(fi.LigaCompCountUsed(), 1);
  EXPECT_EQ(none.LigaCompCountUsed(), 1);  // not a ligature
}

// A plain name (one ligature part, no suffix) finds the first glyph of that name, inside the
// font's fast search as outside it; a later glyph of the same name takes the first one's class.
TEST(GlyphClasses, PlainNamesFindTheFirstGlyphOfTheirName) {
  TFontContainer font;
  TGlyphContainer& mark = font.AddGlyph(u"acutecomb");
  font.AddCharacter(0x301, mark.Index());
  TGlyphContainer& again = font.AddGlyph(u"other");
  again.SetName(u"acutecomb");  // unmapped, after the mapped glyph of its name
  TGlyphContainer& cid = font.AddGlyph(u"cid17");
  TGlyphContainer& first = font.AddGlyph(u"cid20");
  TGlyphContainer& second = font.AddGlyph(u"other2");
  second.SetName(u"cid20");
  TGlyphContainer& dotted = font.AddGlyph(u"acutecomb.alt");
  const struct {
    TGlyphContainer* glyph;
    TGlyphContainer* found;
  } cases[] = {{&mark, &mark}, {&again, &mark}, {&cid, &cid}, {&first, &first}, {&second, &first}, {&dotted, &dotted}};
  for (bool fast : {false, true}) {
    if (fast) font.BeginFastGlyphNameSearch();
    for (const auto& c : cases) EXPECT_EQ(font.FirstGlyphNamedAs(*c.glyph), c.found) << ToUtf8(c.glyph->Name) << " fast " << fast;
    if (fast) font.EndFastGlyphNameSearch();
  }
  first.SetOTTypeCalc(gotBase);
  font.InitOTTypeCalc(true);
  EXPECT_EQ(mark.OTTypeCalc(), gotMark);
  EXPECT_EQ(again.OTTypeCalc(), gotMark);
  EXPECT_EQ(dotted.OTTypeCalc(), gotMark);
  EXPECT_EQ(cid.OTTypeCalc(), gotUnassigned);
  EXPECT_EQ(second.OTTypeCalc(), first.OTTypeCalc());
}

TEST(GlyphClasses, ScriptsOfCharactersAndLigatureParts) {
  TFontContainer font;
  const auto add = [&](const char16_t* aName, int32_t aCodepoint) -> TGlyphContainer& {
    TGlyphContainer& g = font.AddGlyph(aName);
    if (aCodepoint >= 0) font.AddCharacter(aCodepoint, g.Index());
    return g;
  };
  add(u"a", 0x61);
  add(u"b", 0x62);
  add(u"alpha", 0x3B1);
  TGlyphContainer& acute = add(u"acutecomb", 0x301);
  const struct {
    const char16_t* name;
    int32_t codepoint;
    uint32_t script;
  } cases[] = {
      {u"A", 0x41, ScriptTagValue("latn")}, {u"a_b.liga", -1, ScriptTagValue("latn")},
      {u"a_alpha", -1, ScriptMixed},        {u"nothing", -1, ScriptWithoutTag},
      {u"a_missing", -1, ScriptMixed},      {u"alpha.alt", -1, ScriptTagValue("grek")},
  };
  for (const auto& c : cases) EXPECT_EQ(add(c.name, c.codepoint).GetScript(), c.script) << ToUtf8(c.name);
  // The answer follows a rename and a new mapping.
  TGlyphContainer& g = add(u"alpha_alpha", -1);
  EXPECT_EQ(g.GetScript(), ScriptTagValue("grek"));
  g.SetName(u"b_b");
  EXPECT_EQ(g.GetScript(), ScriptTagValue("latn"));
  font.AddCharacter(0x5D0, g.Index());
  EXPECT_TRUE(g.CodePoints().Changed());
  EXPECT_EQ(g.GetScript(), ScriptTagValue("hebr"));
  EXPECT_FALSE(g.CodePoints().Changed());  // read by the answer
  // A mapping moved to another code point, and one taken away, are changes too.
  const auto remap = [&](int32_t aFrom, int32_t aTo) {
    int32_t i = -1;
    ASSERT_TRUE(font.Characters().Find(aFrom, i));
    font.Characters()[i].SetCodepoint(aTo);
    font.Characters().MarkUnsorted();
  };
  remap(0x5D0, 0x430);
  EXPECT_EQ(g.GetScript(), ScriptTagValue("cyrl"));
  font.DeleteByGlyph(g);
  EXPECT_EQ(g.GetScript(), ScriptTagValue("latn"));  // its name's parts again
  // The parts' glyphs change under an unchanged name: the answer is kept until the name is
  // written again, even with the same name.
  TGlyphContainer& parts = add(u"alpha_alpha", -1);
  ASSERT_EQ(parts.GetScript(), ScriptTagValue("grek"));
  TGlyphContainer& alpha = font.Glyph(2);
  ASSERT_EQ(alpha.Name, u"alpha");
  alpha.SetName(u"alphagreek");
  font.Glyph(1).SetName(u"alpha");  // "b"
  EXPECT_EQ(parts.GetScript(), ScriptTagValue("grek"));
  parts.SetName(u"alpha_alpha");
  EXPECT_EQ(parts.GetScript(), ScriptTagValue("latn"));

  for (const char* script : {"latn", "cyrl", "grek"}) EXPECT_TRUE(acute.UsedWithScript(ScriptTagValue(script))) << script;
  EXPECT_FALSE(acute.UsedWithScript(ScriptTagValue("arab")));
  EXPECT_TRUE(font.Glyph(0).UsedWithScript(ScriptTagValue("latn")));
  EXPECT_FALSE(font.Glyph(0).UsedWithScript(ScriptTagValue("cyrl")));
}

// A name is cut at its first NUL, line feed or carriage return, whichever comes first.
TEST(GlyphNaming, ANameEndsAtItsFirstNulOrLineBreak) {
  const struct {
    std::u16string_view Given, Kept;
  } cases[] = {
      {u"alpha", u"alpha"},
      {std::u16string_view(u"al\0pha\nx", 9), u"al"},
      {u"al\npha\0x", u"al"},
      {u"alpha\r\n", u"alpha"},
      {u"al\rpha\nx", u"al"},
      {u"\nalpha", u""},
      {std::u16string_view(u"a.sc\0", 5), u"a.sc"},
  };
  TFontContainer font;
  TGlyphContainer& g = font.AddGlyph(u"x");
  for (const auto& c : cases) {
    g.SetName(c.Given);
    EXPECT_EQ(std::u16string_view(g.Name), c.Kept) << ToUtf8(std::u16string(c.Given));
  }
}

TEST(GlyphNaming, UniqueNamesTable) {
  TFontContainer font;
  for (const char16_t* n : {u"a", u"a.007", u"a.008", u"b", u"", u"x", u"b.1000"}) font.AddGlyph(n);
  const struct {
    int32_t glyph;
    std::u16string name, expected;
  } cases[] = {
      {3, u"a.007", u"a.009"},     // .008 is taken too
      {1, u"a.007", u"a.007"},     // the glyph does not take its own name
      {5, u"a", u"a.001"},
      {5, u"", u"Glyph.005"},
      {4, u"free", u"free"},
      {5, u"b.1000", u"b.1000.001"},  // four digits are no numeric suffix
  };
  for (const auto& c : cases)
    EXPECT_EQ(font.ForceUniqueGlyphName(font.Glyph(c.glyph), c.name), c.expected) << ToUtf8(c.name);
  EXPECT_EQ(font.Glyph(5).Name, u"x");  // the glyph keeps its name
}

TEST(GlyphNaming, BasicUniqueValidAndPostScriptNames) {
  TFontContainer font;
  const std::u16string longName(70, u'q');
  for (const std::u16string& n : {std::u16string(u""), std::u16string(u"dup"), std::u16string(u"dup"),
                                  longName, std::u16string(u" spaced "), std::u16string(u"")})
    font.AddGlyph(n);
  font.AddCharacter(0x41, 5);
  font.ForceBasicUniqueGlyphNames();
  EXPECT_EQ(font.Glyph(0).Name, u".notdef");
  EXPECT_EQ(font.Glyph(1).Name, u"dup");
  EXPECT_EQ(font.Glyph(2).Name, u"dup.1");
  EXPECT_EQ(font.Glyph(3).Name, longName.substr(0, 63));  // its release name, cut to 63
  EXPECT_EQ(font.Glyph(4).Name, u"spaced");
  EXPECT_EQ(font.Glyph(5).Name, u"A");

  TFontContainer ps;
  for (const char16_t* n : {u".notdef", u".notdef", u"x y", u"A", u"", u"B"}) ps.AddGlyph(n);
  ps.AddCharacter(0x41, 5);  // "B" maps U+0041: its release name is A
  ps.ForceValidPostScriptNames(false);
  std::u16string names;
  for (int32_t i = 0; i < ps.GlyphCount(); ++i) names += ps.Glyph(i).Name + u" ";
  EXPECT_EQ(names, u".notdef .notdef.1 x_y A _1 A.1 ");

  TFontContainer valid;
  for (const char16_t* n : {u"a(b)", u"", u"[]", u"a", u"ab"}) valid.AddGlyph(n);
  valid.AddCharacter(0x61, 4);  // mapped glyphs keep their names first
  valid.ForceValidNames();
  names.clear();
  for (int32_t i = 0; i < valid.GlyphCount(); ++i) names += valid.Glyph(i).Name + u" ";
  EXPECT_EQ(names, u"ab.1 Glyph.001 Glyph.002 a ab ");
}

TEST(GlyphNaming, NameInfoCases) {
  TFontContainer font;
  for (const auto& [name, cp] : std::vector<std::pair<std::u16string, int32_t>>{
           {u"f", 0x66}, {u"i", 0x69}, {u"F", 0x46}, {u"I", 0x49}, {u"one", 0x31}})
    font.AddCharacter(cp, font.AddGlyph(name).Index());
  const struct {
    std::u16string name;
    TFontContainer::TGNCase gnCase;
    int32_t members;
    std::u16string other;
  } cases[] = {
      {u"f_i.sc", TFontContainer::gncLower, 2, u"F_I.sc"},
      {u"F_I", TFontContainer::gncUpper, 2, u"f_i"},
      {u"F_i", TFontContainer::gncMixed, 2, u"f_I"},
      {u"one_f", TFontContainer::gncLower, 2, u"one_F"},
      {u"one.alt", TFontContainer::gncUndefined, 1, u"one.alt"},
      {u"nothing", TFontContainer::gncUndefined, 1, u"nothing"},
  };
  for (const auto& c : cases) {
    const TFontContainer::TGlyphNameExtendedInfo info = font.GetGlyphNameInfo(c.name);
    EXPECT_EQ(info.GlyphName, c.name);
    EXPECT_EQ(info.GNCase, c.gnCase) << ToUtf8(c.name);
    EXPECT_EQ(info.Members, c.members) << ToUtf8(c.name);
    EXPECT_EQ(info.GNOtherCase, c.other) << ToUtf8(c.name);
  }
}

TEST(GlyphNaming, DefinitionsMakeGlyphsAndAreChecked) {
  TFontContainer font;
  font.GlobalMetrics().UnitsPerEm = 1000;
  font.AddCharacter(0x41, font.AddGlyph(u"A").Index());
  font.AddCharacter(0x301, font.AddGlyph(u"acutecomb").Index());
  font.DoAddGlyphByDefinition(u" Aacute = A + acutecomb + missing ", 2, true);
  TGlyphContainer& aacute = font.Glyph(2);
  EXPECT_EQ(aacute.Name, u"Aacute");
  EXPECT_EQ(aacute.CodePoints().Items(), std::vector<int32_t>{0xC1});
  EXPECT_TRUE(aacute.AutoAttach());
  EXPECT_EQ(aacute.ToFormula(), u"A+acutecomb");  // the unresolved part is skipped
  EXPECT_EQ(aacute.OTType(), gotBase);

  // A plain name of a known character that another glyph maps already: no mapping; a base gets
  // 0.8 em.
  font.Glyph(0).InitOTTypeCalc(true);  // the suffixed glyph takes A's class as it stands
  font.DoAddGlyphByDefinition(u"A.alt", 3, true);
  EXPECT_TRUE(font.Glyph(3).CodePoints().Empty());
  EXPECT_EQ(font.Glyph(3).OTTypeCalc(), gotBase);
  EXPECT_DOUBLE_EQ(font.Glyph(3).Metrics().ValueAW(), 800);
  // An existing glyph is rebuilt in place.
  font.DoAddGlyphByDefinition(u"A.alt = A", 3, false);
  EXPECT_EQ(font.Glyph(3).ToFormula(), u"A");
  EXPECT_EQ(font.GlyphCount(), 4);

  std::vector<std::u16string> lines = {u"A Aacute", u"B = A", u"C-E"};
  EXPECT_EQ(font.CheckGlyphDefinitions(lines, true, true, true), 4);    // B, C, D, E are missing
  EXPECT_EQ(font.CheckGlyphDefinitions(lines, true, false, true), 2);   // A and Aacute exist
  EXPECT_EQ(lines.size(), 3u);  // not cut at the limit: the input stays
}

TEST(GlyphNaming, AutoNamesFollowCharactersSuffixesAndLigatures) {
  TFontContainer font;
  for (const char16_t* n : {u"", u"uni0041", u"uni0041.alt", u"uni0066_uni0069", u"mine", u"dup", u"dup2",
                            u"unnamed"})
    font.AddGlyph(n);
  font.AddCharacter(0x41, 1);
  font.AddCharacter(0x42, 5);
  font.AddCharacter(0x42, 6);  // two glyphs of one character: the second made unique
  font.Glyph(7).SetName(u"");
  font.AutoNameGlyphs();
  std::u16string names;
  for (int32_t i = 0; i < font.GlyphCount(); ++i) names += font.Glyph(i).Name + u" ";
  EXPECT_EQ(names, u".notdef A A.alt f_i mine B B.1 glyph7 ");
}

// Every mapped glyph of DejaVuSans whose fontTools production name is the standard list's name of
// its code point gets that name back from its character alone, and every name is unique.
TEST(GlyphNaming, AutoNamesOfDejaVuAfterClearing) {
  const char* path = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
  testing::TLoadedFont f = testing::LoadTestFont(path, true);
  std::map<int32_t, std::string> aglfn = testing::MapWithStandardNames(*f.Font, path);
  TFontContainer& font = *f.Font;
  std::vector<std::u16string> original;
  for (int32_t g = 0; g < font.GlyphCount(); ++g) original.push_back(font.Glyph(g).Name);
  font.AutoNameGlyphs();  // named glyphs keep what they had, or take their character's name
  int32_t kept = 0;
  for (int32_t g = 0; g < font.GlyphCount(); ++g) kept += font.Glyph(g).Name == original[static_cast<size_t>(g)];
  EXPECT_GT(kept, font.GlyphCount() * 9 / 10);

  font.ClearGlyphNames();
  font.AutoNameGlyphs();
  std::set<std::u16string> seen;
  int32_t checked = 0;
  for (int32_t g = 0; g < font.GlyphCount(); ++g) {
    TGlyphContainer& glyph = font.Glyph(g);
    EXPECT_FALSE(glyph.Name.empty());
    EXPECT_TRUE(seen.insert(glyph.Name).second) << ToUtf8(glyph.Name);
    if (!glyph.IsMapped()) continue;
    const int32_t p = glyph.PreferredCodePoint();
    const auto it = aglfn.find(p);
    if (it == aglfn.end() || ToUtf8(original[static_cast<size_t>(g)]) != it->second) continue;
    EXPECT_EQ(ToUtf8(glyph.Name), it->second) << g;
    ++checked;
  }
  EXPECT_GT(checked, 500);
}

// ---- font names

struct TNamedFont {
  TFontContainer Font;
  TVarInstance* Instance = nullptr;
  TNamedFont(const char16_t* aFamily, const char16_t* aStyle, int32_t aWeight) {
    Font.Init(false, 0);
    Instance = Font.GetDefaultVarInstance();
    Font.GlobalMetrics().FontName.SetDefaultName(aFamily);
    Instance->StyleName.SetDefaultName(aStyle);
    Instance->WeightClass = aWeight;
  }
};

TEST(FontNaming, AutoCalcNamingCases) {
  const struct {
    const char16_t *style;
    int32_t weight;
    std::u16string mapFamily, mapSubfamily, typoFamily, typoSubfamily, full;
  } cases[] = {
      {u"Bold Italic", 700, u"Sans", u"Bold Italic", u"", u"", u"Sans Bold Italic"},
      {u"Condensed Bold", 700, u"Sans Condensed", u"Bold", u"Sans", u"Condensed Bold", u"Sans Condensed Bold"},
      {u"Bold", 400, u"Sans Bold", u"Regular", u"Sans", u"Bold", u"Sans Bold"},
      {u"Italic", 400, u"Sans", u"Italic", u"", u"", u"Sans Italic"},
  };
  for (const auto& c : cases) {
    TNamedFont f(u"Sans", c.style, c.weight);
    f.Font.AutoCalcNaming(false, true, true);
    const TVarInstance& i = *f.Instance;
    EXPECT_EQ(i.NameFontFamily.DefaultName(), c.mapFamily) << ToUtf8(c.style);
    EXPECT_EQ(i.NameFontSubfamily.DefaultName(), c.mapSubfamily) << ToUtf8(c.style);
    EXPECT_EQ(i.NameTypographicFamily.DefaultName(), c.typoFamily) << ToUtf8(c.style);
    EXPECT_EQ(i.NameTypographicSubfamily.DefaultName(), c.typoSubfamily) << ToUtf8(c.style);
    EXPECT_EQ(i.NameFullFontName.DefaultName(), c.full);
    EXPECT_EQ(i.NamePostScript.DefaultName(), MakePostScriptName(u"Sans", c.style));
    EXPECT_EQ(i.NameUniqueFontID.DefaultName(), c.full + u":Version 1.000");
    EXPECT_TRUE(i.NameVersion.DefaultName().starts_with(u"Version 1.000;")) << ToUtf8(i.NameVersion.DefaultName());
    EXPECT_TRUE(i.NameVersion.DefaultName().ends_with(u";Typara 1.0 64-bit"));
  }
  // A regular style keeps an old full name equal to the family, not one with the style.
  for (const char16_t* old : {u"Sans", u"Sans Regular"}) {
    TNamedFont f(u"Sans", u"Regular", 400);
    f.Instance->NameFullFontName.SetDefaultName(old);
    f.Font.AutoCalcNaming(false, true, true);
    EXPECT_EQ(f.Instance->NameFullFontName.DefaultName(), old);
  }
  // Other languages: the style-map names follow them; the extended names drop them.
  TNamedFont f(u"Sans", u"Bold", 700);
  f.Font.GlobalMetrics().FontName.ForceName(1031, u"Serifenlos");
  f.Instance->StyleName.ForceName(1031, u"Fett");
  f.Instance->NameFullFontName.ForceName(1031, u"old");
  f.Font.AutoCalcNaming(false, true, true);
  EXPECT_EQ(f.Instance->NameFontFamily.NameByLanguage(1031), u"Serifenlos");
  EXPECT_EQ(f.Instance->NameFontSubfamily.NameByLanguage(1031), u"Fett");
  EXPECT_EQ(f.Instance->NameFullFontName.FindName(1031), nullptr);
  // Without the family names only empty full names and unique ids are filled.
  TNamedFont keep(u"Sans", u"Bold", 700);
  keep.Instance->NameFullFontName.SetDefaultName(u"Kept");
  keep.Font.AutoCalcNaming(false, false, false);
  EXPECT_EQ(keep.Instance->NameFullFontName.DefaultName(), u"Kept");
  EXPECT_EQ(keep.Instance->NameUniqueFontID.DefaultName(), u"Sans Bold:Version 1.000");
}

TEST(FontNaming, NameIdsPlaceholdersAndRepairs) {
  TNamedFont f(u"Sans", u"Bold", 700);
  TFontContainer& font = f.Font;
  EXPECT_EQ(font.GetSingleNameListByNameID(16), &font.GlobalMetrics().FontName);
  EXPECT_EQ(font.GetSingleNameListByNameID(17), &f.Instance->StyleName);
  EXPECT_EQ(font.GetSingleNameListByNameID(1), &f.Instance->NameFontFamily);
  for (int32_t id : {15, 26, -1}) {
    EXPECT_EQ(font.GetSingleNameListByNameID(id), nullptr);
    font.ForceNamingRecord(1033, id, u"ignored");
  }
  font.ForceNamingRecord(1031, 0, u"(c) <Year> <FAMILY>");
  TSingleNameList copy;
  font.AssignNameValuesByID(copy, 0);
  ASSERT_NE(copy.FindName(1031), nullptr);
  const std::u16string out = font.GetSingleNameOutput(nullptr, *copy.FindName(1031));
  EXPECT_TRUE(out.starts_with(u"(c) 2")) << ToUtf8(out);
  EXPECT_TRUE(out.ends_with(u" Sans")) << ToUtf8(out);
  const TSingleName styled(1033, u"<Style> of <family localized>");
  EXPECT_EQ(font.GetSingleNameOutput(nullptr, styled), u"<Style> of Sans");
  EXPECT_EQ(font.GetSingleNameOutput(f.Instance, styled), u"Bold of Sans");
  EXPECT_TRUE(TFontContainer::ExcludeSubfamily(u"") && TFontContainer::ExcludeSubfamily(u"Regular"));
  EXPECT_FALSE(TFontContainer::ExcludeSubfamily(u"regular"));

  // Repairs: an empty family and style come from the style-map names, equal ones are dropped.
  TNamedFont r(u"", u"", 400);
  r.Font.GlobalMetrics().FontName.Clear();
  r.Instance->StyleName.Clear();
  r.Instance->NameFontFamily.SetDefaultName(u"Mono");
  r.Instance->NameFontSubfamily.SetDefaultName(u"Oblique");
  r.Font.FixFontNames();
  EXPECT_EQ(r.Font.GlobalMetrics().FontName.DefaultName(), u"Mono");
  EXPECT_EQ(r.Instance->StyleName.DefaultName(), u"Oblique");
  EXPECT_EQ(r.Instance->NameFontFamily.Count(), 0);
  EXPECT_EQ(r.Instance->NameFontSubfamily.Count(), 0);
  EXPECT_EQ(r.Font.FontMasters().DefaultMaster()->Name(), u"Oblique");
}

}  // namespace
}  // namespace vm::fe
