// The importer's layout step against fontTools and HarfBuzz: GDEF, GSUB and GPOS imported into the
// feature set dump what fontTools reads from Debian's fonts; an editable import, tidied after
// loading, still shapes as hb-shape does; a kern table becomes a pair lookup with fontTools' pairs
// that kerns as HarfBuzz kerns with the table, or goes when the font kerns with GPOS; and a feature
// variation substitutes inside its condition and not outside it in full default shaping, as
// hb-shape --variations does; and class-based kerning applies the values of the second class 0
// (every glyph outside the second ClassDef) as hb-shape does.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <set>
#include <sstream>

#include "common/utils/readerwriter.h"
#include "fontengine/core/unitwarningcollector.h"
#include "fontengine/import/featurearray.h"
#include "fontengine/import/importedlayout.h"
#include "fontengine/import/kernconverter.h"
#include "fontengine/import/opentypeimporter.h"
#include "fontengine/tables/tablekern.h"
#include "fontengine/tests/importdump.h"
#include "fontengine/tests/importedfont.h"
#include "fontengine/tests/layoutdump.h"
#include "fontengine/tests/layoutfonts.h"

namespace vm::fe {
namespace {

const std::string kDejaVuSans = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
const std::string kNotoSans = "/usr/share/fonts/truetype/noto/NotoSans-Regular.ttf";
const std::string kNotoArabic = "/usr/share/fonts/truetype/noto/NotoSansArabic-Regular.ttf";
const std::string kInterRoman = "/usr/share/fonts/truetype/inter-vf/Inter-roman.var.ttf";

std::string Oracle(const std::string& aArgs) {
  return vm::testing::RunCommand(
      "/usr/bin/python3 " +
      vm::testing::ShellQuote(vm::testing::SourcePath("fontengine/tests/fixtures/importlayout_oracle.py").string()) + " " + aArgs);
}

using testing::Lines;

using TImported = testing::TImportedFont;
std::unique_ptr<TImported> Import(const std::string& aPath, bool aReadOnly) { return testing::ImportLayoutFont(aPath, aReadOnly); }

std::string IsoScript(uint32_t aTag) {
  std::string t;
  for (int i = 0; i < 4; ++i) t += static_cast<char>((aTag >> (8 * i)) & 0xFF);
  if (t == "DFLT") return "";
  t[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(t[0])));
  return t;
}

// Each text shaped here with the feature and by hb-shape; the glyph ids, advances and positions agree.
// With aSplitKerning, HarfBuzz's way with a kern table: it gives half of a pair's value to the
// first glyph's advance and the rest to the second glyph's advance and offset, which places the
// glyphs as one value on the first advance does; positions and the run's width decide.
void ExpectShapesAsHarfBuzz(TImported& aFont, const std::string& aPath, const std::string& aFeature,
                            const std::vector<std::string>& aTexts, bool aSplitKerning = false) {
  std::map<std::string, std::vector<std::pair<std::string, testing::TShapedRun>>> byScript;
  for (const std::string& text : aTexts) {
    testing::TShapedRun run = testing::ShapeWithFeature(aFont.Layout().Font, aFont.Set(), Utf8ToUtf16(text), aFeature);
    if (run.Segments != 1) continue;  // two scripts: HarfBuzz shapes the text as one run
    byScript[IsoScript(run.Script)].emplace_back(text, std::move(run));
  }
  for (auto& [script, cases] : byScript) {
    std::vector<std::string> texts;
    for (const auto& c : cases) texts.push_back(c.first);
    const auto hb = testing::HarfBuzz(aPath, aFeature, script, texts);
    ASSERT_EQ(hb.size(), cases.size());
    for (size_t i = 0; i < cases.size(); ++i) {
      std::vector<testing::TPlacedGlyph> theirs = hb[i];
      if (cases[i].second.RightToLeft) testing::ToLogicalRightToLeft(theirs);
      std::vector<testing::TPlacedGlyph> ours = cases[i].second.Glyphs;
      if (aSplitKerning) {
        int32_t width[2] = {0, 0};
        for (auto* glyphs : {&ours, &theirs})
          for (auto& g : *glyphs) width[glyphs == &ours ? 0 : 1] += g.Advance, g.Advance = 0;
        EXPECT_EQ(width[0], width[1]) << cases[i].first;
      }
      EXPECT_EQ(ours, theirs) << aPath << " '" << aFeature << "' " << cases[i].first
                                                << "\n ours:" << testing::Describe(ours)
                                                << "\n   hb:" << testing::Describe(theirs);
    }
  }
}

// The texts of the font's own lookups for the feature (lookup_cases.py).
std::vector<std::string> LookupCases(const std::string& aPath, const std::string& aFeature) {
  const std::string script = vm::testing::SourcePath("fontengine/tests/fixtures/lookup_cases.py").string();
  std::vector<std::string> out;
  for (const std::string& line : Lines(vm::testing::RunCommand("/usr/bin/python3 " + vm::testing::ShellQuote(script) + " " +
                                                               vm::testing::ShellQuote(aPath) + " 6"))) {
    const size_t tab = line.find('\t');
    if (tab != std::string::npos && line.substr(0, tab) == aFeature) out.push_back(testing::Utf8OfHexCodePoints(line.substr(tab + 1)));
  }
  return out;
}

TEST(ImporterLayout, FeatureSetsOfDebianFontsEqualFontTools) {
  for (const std::string& path : testing::LayoutOracleFonts(true)) {
    auto imported = Import(path, true);
    const std::vector<std::string> expected = Lines(testing::FontToolsLayoutDump(path));
    const std::vector<std::string> ours = Lines(testing::DumpFeatureSet(imported->Set()));
    ASSERT_GT(expected.size(), 3u) << path;
    for (size_t i = 0; i < std::max(expected.size(), ours.size()); ++i) {
      const std::string a = i < expected.size() ? expected[i] : "", b = i < ours.size() ? ours[i] : "";
      ASSERT_EQ(b, a) << path << " line " << i + 1;
    }
  }
}

// Per feature tag, the distinct non-empty lookup lists of fontTools' dump: what an editable import
// keeps once equal features are merged.
std::map<std::string, int32_t> DistinctFeatures(const std::string& aPath) {
  std::map<std::string, std::set<std::string>> lists;
  for (const std::string& line : Lines(testing::FontToolsLayoutDump(aPath))) {
    if (line.rfind("F ", 0) != 0) continue;
    const size_t colon = line.find(':');
    const std::string tag = line.substr(line.find(' ', 2) + 1, 4), lookups = line.substr(colon + 1);
    if (!lookups.empty()) lists[tag].insert(lookups);
  }
  std::map<std::string, int32_t> out;
  for (const auto& [tag, set] : lists) out[tag] = static_cast<int32_t>(set.size());
  return out;
}

TEST(ImporterLayout, EditableImportIsTidiedAndShapesAsHarfBuzz) {
  // Noto Sans with a second 'liga' feature equal to the first and a placeholder feature 'z001'.
  const std::filesystem::path redundant = vm::testing::TestRoot() / "redundant.ttf";
  Oracle("redundant " + vm::testing::ShellQuote(kNotoSans) + " " + vm::testing::ShellQuote(redundant.string()));
  for (const std::string& path : {kDejaVuSans, kNotoArabic, redundant.string()}) {
    if (!std::filesystem::exists(path)) continue;
    auto imported = Import(path, false);
    TOpenTypeFeatureSet& set = imported->Set();
    for (TAbstractFeatureSetLookup* l : set.Lookups()) EXPECT_FALSE(l->Empty()) << path << " " << l->Name();
    std::map<std::string, int32_t> perTag;
    for (TOpenTypeFeature* f : set.Features()) {
      EXPECT_FALSE(f->Empty()) << path;
      EXPECT_FALSE(f->Name().empty()) << path;
      ++perTag[testing::TagText(f->Tag().Tag)];
    }
    std::map<std::string, int32_t> expected = DistinctFeatures(path);
    if (path == redundant) {
      EXPECT_EQ(expected["liga"], 1) << "the twin has the first's lookups";
      EXPECT_EQ(perTag.count("z001"), 0u);
      expected.erase("z001");
      // The language system that listed the twin lists the first instead.
      TOpenTypeFeatureScript* latn = set.Scripts().FindByTag(TOpenTypeScriptTag::FromString("latn"));
      ASSERT_NE(latn, nullptr);
      const TOpenTypeFeature* liga = latn->DefaultLanguage()->Features().FindByTag(TOpenTypeFeatureTagRec::FromString("liga"));
      for (TOpenTypeFeatureLanguage* l : latn->Languages())
        EXPECT_EQ(l->Features().FindByTag(TOpenTypeFeatureTagRec::FromString("liga")), liga) << testing::TagText(l->Tag().Tag);
    }
    EXPECT_EQ(perTag, expected) << path;
    for (const std::string feature : {"kern", "liga", "mark", "mkmk"}) ExpectShapesAsHarfBuzz(*imported, path, feature, LookupCases(path, feature));
    // A ligature glyph counts the components its ligature substitution joins.
    if (path == redundant) {
      TGlyphContainer* fi = nullptr;
      ASSERT_TRUE(imported->Font->GlyphByName(u"fi", fi) || imported->Font->GlyphByName(u"f_i", fi));
      EXPECT_EQ(fi->LigaCompCount(), 2);
    }
  }
}

// An editable import marks the glyphs that GSUB reaches: every unmapped glyph flagged is one that
// fontTools' closure reaches from the character map, and the other way round.
TEST(ImporterLayout, GlyphsReachedThroughGSUBEqualFontToolsClosure) {
  for (const std::string& path : {kDejaVuSans, kNotoSans, kNotoArabic,
                                  std::string("/usr/share/fonts/truetype/noto/NotoSansDevanagari-Regular.ttf"),
                                  std::string("/usr/share/fonts/truetype/noto/NotoSansThai-Regular.ttf")}) {
    if (!std::filesystem::exists(path)) continue;
    const std::unique_ptr<TImported> f = Import(path, false);
    std::set<int32_t> ours, theirs;
    for (int32_t i = 1; i < f->Font->GlyphCount(); ++i) {
      const TGlyphContainer& g = f->Font->Glyph(i);
      if (!g.IsMapped() && g.Flags.Contains(gfOTLFGSUB)) ours.insert(i);
    }
    std::istringstream in(Oracle("closure " + vm::testing::ShellQuote(path)));
    for (int32_t id; in >> id;) theirs.insert(id);
    ASSERT_FALSE(theirs.empty()) << path;
    std::vector<int32_t> onlyOurs, onlyTheirs;
    std::set_difference(ours.begin(), ours.end(), theirs.begin(), theirs.end(), std::back_inserter(onlyOurs));
    std::set_difference(theirs.begin(), theirs.end(), ours.begin(), ours.end(), std::back_inserter(onlyTheirs));
    auto names = [&](const std::vector<int32_t>& aIds) {
      std::string out;
      for (int32_t id : aIds) out += " " + Utf16ToUtf8(f->Font->Glyph(id).Name);
      return out;
    };
    EXPECT_TRUE(onlyOurs.empty()) << path << " flags glyphs fontTools does not reach:" << names(onlyOurs);
    EXPECT_TRUE(onlyTheirs.empty()) << path << " misses glyphs fontTools reaches:" << names(onlyTheirs);
  }
}

TEST(ImporterKern, KernTableToPairLookupAndBack) {
  auto imported = Import(kDejaVuSans, true);
  EXPECT_TRUE(imported->Importer->LegacyKern());
  // The font kerns with GPOS: the converted lookup does not stay.
  EXPECT_EQ(imported->Set().Lookups().FindByName(kKerningFromKernTable), nullptr);

  const auto* kern = imported->Importer->FontTables().Table<TTableKern>("kern");
  ASSERT_NE(kern, nullptr);
  std::set<std::string> expected, mapped;
  for (const std::string& line : Lines(Oracle("kern " + vm::testing::ShellQuote(kDejaVuSans)))) expected.insert(line);
  ASSERT_GT(expected.size(), 1000u);

  TOpenTypeFeatureSet& set = imported->Set();
  TAbstractFeatureSetLookup* lookup = TKerningConverter().KernToGPOS(set, *kern);
  EXPECT_EQ(lookup->Name(), kKerningFromKernTable);
  ASSERT_EQ(lookup->SubTables().Count(), 1);
  auto& sub = dynamic_cast<TGPOSPairLookupSub&>(*lookup->SubTables().Items(0));
  ASSERT_EQ(static_cast<int32_t>(sub.Pairs().size()), kern->Count());
  std::set<std::string> ours;
  for (size_t i = 0; i < sub.Pairs().size(); ++i) {
    const TGPOSPair& p = sub.Pairs()[i];
    // Table order, one single-glyph class per glyph, no value for the second glyph.
    EXPECT_EQ(p.fClassFirst->Glyphs().front()->GlyphIndex(), kern->Get(static_cast<int32_t>(i)).Left);
    EXPECT_TRUE(p.fClassFirst->IsSingleClass() && p.fClassSecond->IsSingleClass());
    EXPECT_TRUE(p.ValueSecond.Empty());
    ours.insert(Format("%d %d %d", {p.fClassFirst->Glyphs().front()->GlyphIndex(), p.fClassSecond->Glyphs().front()->GlyphIndex(),
                                     static_cast<int32_t>(p.ValueFirst.fXAdvance)}));
  }
  EXPECT_EQ(ours, expected);

  // Back to a kern table: the feature set's own GPOS kerning is class based and leaves the pairs
  // alone; with only the converted lookup in a feature the pairs of mapped glyphs come back.
  TFontContainer& font = *imported->Font;
  for (const std::string& line : expected) {
    std::istringstream in(line);
    int32_t l = 0, r = 0, v = 0;
    in >> l >> r >> v;
    if (v != 0 && font.Glyph(l).IsMapped() && font.Glyph(r).IsMapped()) mapped.insert(line);
  }
  TOpenTypeFeatureSet only(imported->Layout().Font);
  TAbstractFeatureSetLookup* converted = TKerningConverter().KernToGPOS(only, *kern);
  TOpenTypeFeatureScript* latn = only.AddScript(TOpenTypeScriptTag::FromString("latn"));
  TOpenTypeFeature* feature = only.AddFeature(TOpenTypeFeatureTagRec::FromString("kern"));
  feature->Lookups().Add(converted);
  latn->ForceLanguage({})->Features().Add(feature);
  TTableKern back;
  TKerningConverter().GPOSToKern(only, back);
  std::set<std::string> backPairs;
  for (int32_t i = 0; i < back.Count(); ++i)
    backPairs.insert(Format("%d %d %d", {static_cast<int32_t>(back.Get(i).Left), static_cast<int32_t>(back.Get(i).Right),
                                          static_cast<int32_t>(back.Get(i).Value)}));
  EXPECT_EQ(backPairs, mapped);

  // An empty kern table: one lookup with one empty subtable.
  TTableKern empty;
  TAbstractFeatureSetLookup* none = TKerningConverter().KernToGPOS(only, empty);
  ASSERT_EQ(none->SubTables().Count(), 1);
  EXPECT_TRUE(none->SubTables().Items(0)->GetEmpty());
}

TEST(ImporterKern, KernTableKernsAsHarfBuzzWithoutGPOS) {
  // DejaVu Sans without GSUB and GPOS: its kern table is all that positions.
  const std::filesystem::path fixture = vm::testing::TestRoot() / "kernonly.ttf";
  Oracle("nolayout " + vm::testing::ShellQuote(kDejaVuSans) + " " + vm::testing::ShellQuote(fixture.string()));
  auto imported = Import(fixture.string(), false);
  TOpenTypeFeatureSet& set = imported->Set();
  TAbstractFeatureSetLookup* lookup = set.Lookups().FindByName(kKerningFromKernTable);
  ASSERT_NE(lookup, nullptr);
  TOpenTypeFeatureScript* latn = set.Scripts().FindByTag(TOpenTypeScriptTag::FromString("latn"));
  ASSERT_NE(latn, nullptr);
  ASSERT_NE(latn->DefaultLanguage(), nullptr);
  const TOpenTypeFeature* kern = latn->DefaultLanguage()->Features().FindByTag(TOpenTypeFeatureTagRec::FromString("kern"));
  ASSERT_NE(kern, nullptr);
  EXPECT_EQ(kern->Name(), kKerningFromKernTable);
  EXPECT_TRUE(kern->Lookups().Contains(lookup));
  std::vector<std::string> texts;
  for (const std::string& hex : Lines(Oracle("kerncases " + vm::testing::ShellQuote(fixture.string()) + " 60")))
    texts.push_back(testing::Utf8OfHexCodePoints(hex));
  ASSERT_GT(texts.size(), 20u);
  texts.push_back("AVAVA");  // the second glyph of a pair starts the next one
  texts.push_back("LTAVAYAT");
  ExpectShapesAsHarfBuzz(*imported, fixture.string(), "kern", texts, true);
}

TEST(ImporterLayout, ClassPairsWithTheSecondClassZeroKernAsHarfBuzz) {
  // Noto Sans with a value for the glyphs outside a class-based kerning subtable's second ClassDef.
  const std::filesystem::path fixture = vm::testing::TestRoot() / "classzero.ttf";
  std::vector<std::string> texts;
  for (const std::string& hex : Lines(Oracle("classzero " + vm::testing::ShellQuote(kNotoSans) + " " +
                                             vm::testing::ShellQuote(fixture.string()))))
    texts.push_back(testing::Utf8OfHexCodePoints(hex));
  ASSERT_GT(texts.size(), 3u);
  auto imported = Import(fixture.string(), true);
  ExpectShapesAsHarfBuzz(*imported, fixture.string(), "kern", texts);
  // The value moves the pair: the same texts in the font itself place the second glyph elsewhere.
  auto plain = Import(kNotoSans, true);
  const testing::TShapedRun a = testing::ShapeWithFeature(imported->Layout().Font, imported->Set(), Utf8ToUtf16(texts[0]), "kern");
  const testing::TShapedRun b = testing::ShapeWithFeature(plain->Layout().Font, plain->Set(), Utf8ToUtf16(texts[0]), "kern");
  ASSERT_EQ(a.Glyphs.size(), 2u);
  EXPECT_EQ(a.Glyphs[1].X, b.Glyphs[1].X - 150);
}

TEST(ImporterLayout, FeatureVariationSubstitutesAsHarfBuzz) {
  if (!std::filesystem::exists(kInterRoman)) GTEST_SKIP() << "no Inter variable font";
  // Inter with a FeatureVariations record: 'rvrn' swaps A for B and a for b from weight 650.
  const std::filesystem::path fixture = vm::testing::TestRoot() / "rvrn.ttf";
  Oracle("rvrn " + vm::testing::ShellQuote(kInterRoman) + " " + vm::testing::ShellQuote(fixture.string()));
  for (bool readOnly : {true, false}) {
    auto imported = Import(fixture.string(), readOnly);
    TVariationAxes& axes = imported->Font->VariationAxes();
    const TVariationAxis* wght = nullptr;
    for (int32_t a = 0; a < axes.Count(); ++a)
      if (axes[a].AxisTag == "wght") wght = &axes[a];
    ASSERT_NE(wght, nullptr);
    for (double weight : {100.0, 400.0, 640.0, 660.0, 700.0, 900.0}) {
      TVarTuple tuple;
      for (int32_t a = 0; a < axes.Count(); ++a) tuple.Add(0);
      tuple.SetItem(wght->LocationIndex, wght->UserToNormalized(weight));
      const TLayerInterpolated layer(tuple);
      // Feature variations take part in full default shaping (one feature alone does not consult them).
      TGlyphRun run(imported->Layout().Font);
      run.ClearAndInit(false);
      run.AddString(u"AaBb", &layer);
      run.Prepare(0);
      TOpenTypeFeatureTagRecList tags;
      for (int32_t s = 0; s < run.Count(); ++s) ApplyToRun(imported->Set(), run.Items(s), tags, 0, true);
      const testing::TShapedRun ours = testing::PlaceRun(run);
      const auto hb = testing::HarfBuzz(fixture.string(), "", "Latn", {"AaBb"}, "wght=" + Format("%d", {static_cast<int32_t>(weight)}));
      ASSERT_EQ(hb.size(), 1u);
      std::vector<int32_t> a, b;
      for (const auto& g : ours.Glyphs) a.push_back(g.Glyph);
      for (const auto& g : hb[0]) b.push_back(g.Glyph);
      EXPECT_EQ(a, b) << "weight " << weight << (readOnly ? " read-only" : " editable");
    }
  }
}

// Applied at a layer, the feature variation moves the characters of the glyphs it replaces onto
// their substitutes: the font's map there gives the glyphs hb-shape shows; below the condition
// nothing moves.
TEST(ImporterLayout, AppliedFeatureVariationsMoveTheCharactersToTheSubstitutes) {
  if (!std::filesystem::exists(kInterRoman)) GTEST_SKIP() << "no Inter variable font";
  const std::filesystem::path fixture = vm::testing::TestRoot() / "rvrn.ttf";
  Oracle("rvrn " + vm::testing::ShellQuote(kInterRoman) + " " + vm::testing::ShellQuote(fixture.string()));
  for (double weight : {400.0, 700.0}) {
    auto imported = Import(fixture.string(), false);
    TFontContainer& font = *imported->Font;
    TVariationAxes& axes = font.VariationAxes();
    TVarTuple tuple;
    for (int32_t a = 0; a < axes.Count(); ++a) tuple.Add(axes[a].AxisTag == "wght" ? axes[a].UserToNormalized(weight) : 0);
    const TLayerInterpolated layer(tuple);
    auto glyphOf = [&](char16_t aChar) {
      TCharacterContainer* c = font.CharacterByCodepoint(aChar);
      return c && c->Glyph() ? c->Glyph()->Index() : -1;
    };
    const int32_t a = glyphOf(u'A'), b = glyphOf(u'B'), characters = font.Characters().Count();
    font.ApplyVariations(layer);
    const auto hb = testing::HarfBuzz(fixture.string(), "", "Latn", {"AaBb"}, "wght=" + Format("%d", {static_cast<int32_t>(weight)}));
    ASSERT_EQ(hb.size(), 1u);
    ASSERT_EQ(hb[0].size(), 4u);
    SCOPED_TRACE(weight);
    EXPECT_EQ(glyphOf(u'A'), hb[0][0].Glyph);
    EXPECT_EQ(glyphOf(u'a'), hb[0][1].Glyph);
    EXPECT_EQ(glyphOf(u'B'), b);
    EXPECT_EQ(font.Characters().Count(), characters);  // moved, none mapped twice
    if (weight < 650) EXPECT_EQ(glyphOf(u'A'), a);
    else EXPECT_TRUE(font.Glyph(a).CodePoints().Empty());
  }
}

}  // namespace
}  // namespace vm::fe
