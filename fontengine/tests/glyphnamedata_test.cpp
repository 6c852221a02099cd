// Names proposed for glyphs that substitutions produce, the rename plan that hands names out, and
// the small operations on a name's base, script and suffix; automatic naming through a layout model
// that reports the substitutions.
#include <gtest/gtest.h>

#include <map>

#include "common/utils/strings.h"
#include "fontengine/container/fontcontainer.h"
#include "fontengine/container/glyphnamedata.h"
#include "fontengine/tests/containerfixtures.h"

namespace vm::fe {
namespace {

TEST(GlyphNameData, BaseSuffixOperations) {
  const TGlyphNameBaseSuffix n = TGlyphNameBaseSuffix::FromGlyphName(u"a-cy.sc.alt");
  EXPECT_EQ(n.Base, u"a");
  EXPECT_EQ(n.Script, u"cy");
  EXPECT_EQ(n.Suffix, u"sc.alt");
  EXPECT_EQ(n.GlyphName(), u"a-cy.sc.alt");
  EXPECT_EQ(n.GlyphNameWithoutSuffix(), u"a-cy");
  EXPECT_EQ(n.WithExtraSuffix(u"ss01"), u"a-cy.sc.alt.ss01");
  EXPECT_EQ(n.WithBaseAppended(u"2"), u"a2-cy.sc.alt");
  EXPECT_TRUE(n.HasSmallCapSuffix());
  EXPECT_TRUE(n.HasSuffix(u"alt"));
  // A suffix matches only as a whole part between dots: al is not found in sc.alt, and scx does
  // not count as small capitals.
  EXPECT_FALSE(n.HasSuffix(u"al"));
  EXPECT_FALSE(TGlyphNameBaseSuffix::FromGlyphName(u"a.scx").HasSmallCapSuffix());
  EXPECT_TRUE(TGlyphNameBaseSuffix::FromGlyphName(u"acutecomb.case").IsCombiningBase());
  // The ending comb needs something in front of it, so comb alone is no combining base, while
  // acutecomb is one even with .case behind it.
  EXPECT_FALSE(TGlyphNameBaseSuffix::FromGlyphName(u"comb").IsCombiningBase());
  std::u16string head, tail;
  TGlyphNameBaseSuffix::SplitAtFirstDot(u"f_i.liga.alt", head, tail);
  EXPECT_EQ(head, u"f_i");
  EXPECT_EQ(tail, u"liga.alt");
  // head and tail still hold f_i and liga.alt here, so this call shows that a name without a dot
  // overwrites both and leaves the tail empty.
  TGlyphNameBaseSuffix::SplitAtFirstDot(u"f", head, tail);
  EXPECT_EQ(head, u"f");
  EXPECT_EQ(tail, u"");
}

TEST(GlyphNameData, ProposalsFromSinglesAndLigatures) {
  TFontContainer font;
  std::map<std::u16string, TGlyphContainer*> g;
  // These pointers are kept while more glyphs are added, here and for the target below, so a glyph
  // must not move when the font grows.
  for (const char16_t* n : {u"a.sc", u"b", u"beh.init", u"beh.medi", u"meem.medi", u"meem.fina", u"f-cy", u"i.alt", u"_x"})
    g[n] = &font.AddGlyph(n);
  // A ligature takes its joining form from both ends: init with medi stays init, init with fina
  // becomes isol, and medi with fina becomes fina. For f-cy with i.alt the bases are joined first
  // and the script goes behind them, giving f_i-cy.
  const struct {
    std::vector<std::u16string> glyphs;
    bool single;
    std::u16string base, suffix;
    bool valid;
  } cases[] = {
      {{u"a.sc"}, true, u"a", u"sc", true},          // the name's own suffix, not the source's
      {{u"b"}, true, u"b", u"smcp", true},
      {{u"f-cy"}, true, u"f-cy", u"smcp", true},
      {{u"b", u"a.sc"}, true, u"", u"", false},      // a single substitution has one source glyph
      {{u"_x"}, true, u"_x", u"smcp", true},
      {{u"beh.init", u"meem.medi"}, false, u"beh_meem", u"init", true},
      {{u"beh.init", u"meem.fina"}, false, u"beh_meem", u"isol", true},
      {{u"beh.medi", u"meem.fina"}, false, u"beh_meem", u"fina", true},
      {{u"f-cy", u"i.alt"}, false, u"f_i-cy", u"alt", true},
      {{u"b", u"b"}, false, u"b_b", u"smcp", true},
      {{u"b"}, false, u"", u"", false},
  };
  for (const auto& c : cases) {
    TGNDSubst source;
    // The feature is smcp in every row, so a result with smcp took its suffix from the feature,
    // while sc, alt and the joining forms can only come from the source glyphs.
    source.Suffix = u"smcp";
    for (const auto& n : c.glyphs) source.Glyphs.push_back(g.at(n));
    const TGlyphNameInfo info = c.single ? source.NameFromSingle() : source.NameFromLigature();
    EXPECT_EQ(info.Valid, c.valid) << ToUtf8(c.glyphs[0]);
    if (!c.valid) continue;
    EXPECT_EQ(info.Base, c.base) << ToUtf8(c.glyphs[0]);
    EXPECT_EQ(info.Suffix, c.suffix) << ToUtf8(c.glyphs[0]);
  }

  TNewNames names;
  TGlyphContainer& target = font.AddGlyph();
  TGlyphNameData data(&names, &target);
  data.AddFromSingle().Glyphs.push_back(g.at(u"b"));
  data.SetSuffix(u"aalt");
  data.AddFromSingle().Glyphs.push_back(g.at(u"b"));
  data.AddFromSingle().Glyphs.push_back(g.at(u"f-cy"));
  // SetSuffix labels the sources added since its last call: the two just added both get ss01 while
  // the first keeps aalt, as the sorted order below shows.
  data.SetSuffix(u"ss01");
  data.AddFromSingle().Glyphs.push_back(g.at(u"b"));
  data.SetSuffix(u"smcp");
  data.AddFromLigature().Glyphs = {g.at(u"b"), g.at(u"b")};
  data.SetSuffix(u"liga");
  data.SortByPreferredPrefix();
  std::u16string order;
  for (const auto& s : data.Sources()) order += s->Suffix + u" ";
  EXPECT_EQ(order, u"liga smcp ss01 ss01 aalt ");
  // The sorted list begins with the ligature, but this method takes single sources only and so
  // reaches smcp.
  EXPECT_TRUE(data.NameFromSubstitute());  // the first single source after sorting
  EXPECT_EQ(data.GeneratedBase, u"b");
  EXPECT_EQ(data.GeneratedSuffix, u"smcp");
  EXPECT_EQ(data.ReboundStatus, rsFound);
  EXPECT_FALSE(data.AllowNameFrom());
  EXPECT_FALSE(data.NameFromLigature());  // found already
  // A found name closes the data to further naming. Setting rsRebound by hand opens it again, and
  // the next success reports rsReboundFound instead of rsFound.
  data.ReboundStatus = rsRebound;
  EXPECT_TRUE(data.NameFromLigature());
  EXPECT_EQ(data.GeneratedBase, u"b_b");
  EXPECT_EQ(data.ReboundStatus, rsReboundFound);
}

TEST(GlyphNameData, TheRenamePlan) {
  TFontContainer font;
  for (const char16_t* n : {u"uni0041", u"uni0041.sc", u"uni0041-cy.sc", u"uni0066_uni0069", u"x", u""}) font.AddGlyph(n);
  font.AddCharacter(0x42, 5);
  TNewNames names;
  // The plan must take in the old names before ClearGlyphNames removes them, because the smart
  // renaming and SetNewAsOriginal work from them.
  for (int32_t i = 0; i < font.GlyphCount(); ++i) names.AddFromGlyph(&font.Glyph(i));
  font.ClearGlyphNames();
  EXPECT_THROW(names.SetNewName(6, u"x"), EListError);
  names.SetNewNameSmart(0, u"A");
  names.SetNewNameSmart(0, u"ignored");  // named already
  EXPECT_EQ(font.Glyph(0).Name, u"A");
  // The change from uni0041 to A is carried over to old names with the same base and script, so
  // uni0041.sc becomes A.sc.
  names.ProcessSmartOnes();
  EXPECT_EQ(font.Glyph(1).Name, u"A.sc");
  EXPECT_EQ(font.Glyph(2).Name, u"");  // another script
  // The old name is converted part by part: uni0066 gives f and uni0069 gives i.
  names.SetNewAsOriginal(3);
  EXPECT_EQ(font.Glyph(3).Name, u"f_i");
  names.SetNewName(4, u"A");  // unique in the plan
  EXPECT_EQ(font.Glyph(4).Name, u"A.1");
  names.SetNewName(5, u"");   // named for its character
  EXPECT_EQ(font.Glyph(5).Name, u"B");
  // Glyph 2 has no character to be named for, so its index is used.
  names.SetNewName(2, u"");
  EXPECT_EQ(font.Glyph(2).Name, u"glyph2");
}

// A layout model that reports the substitutions producing glyphs: by glyph name, the source glyphs
// and the feature.
struct TSubstitutionProbe : testing::TFeatureSetStub {
  bool IsEmpty() const override { return true; }
  struct TSubst {
    std::vector<TGlyphContainer*> sources;
    std::u16string feature;
  };
  // Keyed by the glyph's address, so the entries stay valid only while the glyphs stay where they
  // are.
  std::map<const TGlyphContainer*, std::vector<TSubst>> produced;
  void GetSuggestedGlyphNameInfo(TGlyphNameData& aData) const override {
    const auto it = produced.find(aData.Glyph);
    if (it == produced.end()) return;
    for (const TSubst& s : it->second) {
      TGNDSubst& source = s.sources.size() == 1 ? aData.AddFromSingle() : aData.AddFromLigature();
      source.Glyphs = s.sources;
      // The suffix has to follow the adding of its source; set earlier, it would not reach that
      // source.
      aData.SetSuffix(s.feature);
    }
  }
};

TEST(GlyphNameData, AutomaticNamingFollowsTheSubstitutions) {
  TFontContainer font;
  for (int i = 0; i < 8; ++i) font.AddGlyph(u"g" + ToU16(std::to_string(i)));
  // Glyphs 1 to 4 are named for their characters, and the produced glyphs build on those new
  // names: glyph 5 becomes a.smcp, not g1.smcp.
  font.AddCharacter(0x61, 1);
  font.AddCharacter(0x41, 2);
  font.AddCharacter(0x66, 3);
  font.AddCharacter(0x69, 4);
  auto probe = std::make_unique<TSubstitutionProbe>();
  probe->produced[&font.Glyph(5)] = {{{&font.Glyph(1)}, u"smcp"}};                   // a.smcp
  probe->produced[&font.Glyph(6)] = {{{&font.Glyph(2)}, u"c2sc"}};                   // A by c2sc: a.c2sc
  // Single substitutions are tried before ligatures: f.aalt rather than f_i.
  probe->produced[&font.Glyph(7)] = {{{&font.Glyph(3), &font.Glyph(4)}, u"liga"}, {{&font.Glyph(3)}, u"aalt"}};
  TGlyphContainer& ligature = font.AddGlyph(u"g8");
  probe->produced[&ligature] = {{{&font.Glyph(3), &font.Glyph(4)}, u"liga"}};
  // Features in their order of preference whatever order the layout reports them in: smcp before
  // an unlisted feature, which comes before aalt.
  TGlyphContainer& alternate = font.AddGlyph(u"g9");
  probe->produced[&alternate] = {{{&font.Glyph(4)}, u"aalt"}, {{&font.Glyph(4)}, u"ss01"}, {{&font.Glyph(4)}, u"smcp"}};
  TGlyphContainer& stylistic = font.AddGlyph(u"g10");
  probe->produced[&stylistic] = {{{&font.Glyph(4)}, u"aalt"}, {{&font.Glyph(4)}, u"ss01"}};
  // The font takes over the probe here, so its map must be complete before this line.
  font.SetFeatureSet(std::move(probe));
  font.AutoNameGlyphs();
  std::u16string names;
  for (int32_t i = 0; i < font.GlyphCount(); ++i) names += font.Glyph(i).Name + u" ";
  EXPECT_EQ(names, u".notdef a A f i a.smcp a.c2sc f.aalt f_i.liga i.smcp i.ss01 ");
}

}  // namespace
}  // namespace vm::fe
