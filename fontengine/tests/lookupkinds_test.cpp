// The lookup kinds' rules on a small font, and the GSUB/GPOS reader on hand-made tables: single
// substitution (the last item wins, a font's first rule for a glyph wins), ligatures in font
// order and by class position, alternates by index and at random, pairs with and without a second
// value format, mark-to-mark component checks, and the reader's handling of shared and unknown
// lookups, extension nesting, lookup flags, tags and merged scripts.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <tuple>

#include "common/utils/strings.h"
#include "fontengine/core/unitwarningcollector.h"
#include "fontengine/otlwriter/featuresetwriter.h"
#include "fontengine/shaping/applyfeatures.h"
#include "fontengine/shaping/featuresetediting.h"
#include "fontengine/tests/layoutfonts.h"
#include "fontengine/shaping/contextlookups.h"
#include "fontengine/shaping/explorer.h"
#include "fontengine/shaping/featuresetreader.h"
#include "fontengine/shaping/gposlookups.h"
#include "fontengine/tests/shapingfixture.h"
#include "fontengine/tests/tableoracle.h"
#include "fontengine/tests/tablebytes.h"
#include "fontengine/unicode/scripttags.h"

namespace vm::fe {
namespace {

using testing::TBytes;

TBytes Coverage(std::vector<uint16_t> aGlyphs) {
  TBytes t;
  t.u16(1).u16(static_cast<uint32_t>(aGlyphs.size()));
  for (uint16_t g : aGlyphs) t.u16(g);
  return t;
}

// A single substitution format 2 (one glyph to one glyph per pair), coverage after the array.
TBytes Single2(std::vector<std::pair<uint16_t, uint16_t>> aPairs) {
  std::vector<uint16_t> in;
  TBytes t;
  const uint32_t coverageAt = 6 + 2 * static_cast<uint32_t>(aPairs.size());
  t.u16(2).u16(coverageAt).u16(static_cast<uint32_t>(aPairs.size()));
  for (auto [a, b] : aPairs) {
    t.u16(b);
    in.push_back(a);
  }
  return t.add(Coverage(in));
}

struct TLookupSpec {
  uint16_t Type, Flag;
  std::vector<TBytes> Subtables;
  int32_t MarkFilteringSet = -1;
};

// A GSUB or GPOS table: the scripts (tag, language records as (tag, feature indexes), default
// feature indexes), the features (tag, lookup indexes) and the lookups; aLookupOffsets overrides
// the LookupList's offsets by lookup index when given (for shared records).
struct TTableSpec {
  struct Script {
    const char* Tag;
    std::vector<std::pair<const char*, std::vector<uint16_t>>> Languages;
    std::vector<uint16_t> Default;
  };
  std::vector<Script> Scripts;
  std::vector<std::pair<const char*, std::vector<uint16_t>>> Features;
  std::vector<TLookupSpec> Lookups;
  std::vector<int32_t> LookupRecords;  // which lookup each LookupList record points at; empty: each its own
  uint16_t Major = 1;
};

TBytes LangSys(const std::vector<uint16_t>& aFeatures) {
  TBytes t;
  t.u16(0).u16(0xFFFF).u16(static_cast<uint32_t>(aFeatures.size()));
  for (uint16_t f : aFeatures) t.u16(f);
  return t;
}

std::vector<uint8_t> BuildTable(const TTableSpec& aSpec) {
  // Script list.
  TBytes scripts, scriptBodies;
  const uint32_t scriptHeader = 2 + 6 * static_cast<uint32_t>(aSpec.Scripts.size());
  scripts.u16(static_cast<uint32_t>(aSpec.Scripts.size()));
  for (const auto& s : aSpec.Scripts) {
    TBytes script, bodies;
    const uint32_t header = 4 + 6 * static_cast<uint32_t>(s.Languages.size());
    std::vector<uint32_t> offsets;
    for (const auto& [tag, features] : s.Languages) {
      offsets.push_back(header + bodies.size());
      bodies.add(LangSys(features));
    }
    const uint32_t defaultAt = header + bodies.size();
    bodies.add(LangSys(s.Default));
    script.u16(defaultAt).u16(static_cast<uint32_t>(s.Languages.size()));
    for (size_t i = 0; i < s.Languages.size(); ++i) script.tag(s.Languages[i].first).u16(offsets[i]);
    script.add(bodies);
    scripts.tag(s.Tag).u16(scriptHeader + scriptBodies.size());
    scriptBodies.add(script);
  }
  scripts.add(scriptBodies);
  // Feature list.
  TBytes features, featureBodies;
  const uint32_t featureHeader = 2 + 6 * static_cast<uint32_t>(aSpec.Features.size());
  features.u16(static_cast<uint32_t>(aSpec.Features.size()));
  for (const auto& [tag, lookups] : aSpec.Features) {
    features.tag(tag).u16(featureHeader + featureBodies.size());
    featureBodies.u16(0).u16(static_cast<uint32_t>(lookups.size()));
    for (uint16_t l : lookups) featureBodies.u16(l);
  }
  features.add(featureBodies);
  // Lookup list.
  std::vector<int32_t> records = aSpec.LookupRecords;
  if (records.empty())
    for (size_t i = 0; i < aSpec.Lookups.size(); ++i) records.push_back(static_cast<int32_t>(i));
  TBytes lookups, lookupBodies;
  const uint32_t lookupHeader = 2 + 2 * static_cast<uint32_t>(records.size());
  std::vector<uint32_t> at;
  for (const TLookupSpec& l : aSpec.Lookups) {
    at.push_back(lookupHeader + lookupBodies.size());
    TBytes body;
    const bool filter = l.MarkFilteringSet >= 0;
    const uint32_t header = 6 + 2 * static_cast<uint32_t>(l.Subtables.size()) + (filter ? 2 : 0);
    body.u16(l.Type).u16(l.Flag).u16(static_cast<uint32_t>(l.Subtables.size()));
    uint32_t offset = header;
    for (const TBytes& s : l.Subtables) {
      body.u16(offset);
      offset += s.size();
    }
    if (filter) body.u16(static_cast<uint32_t>(l.MarkFilteringSet));
    for (const TBytes& s : l.Subtables) body.add(s);
    lookupBodies.add(body);
  }
  lookups.u16(static_cast<uint32_t>(records.size()));
  for (int32_t r : records) lookups.u16(at[static_cast<size_t>(r)]);
  lookups.add(lookupBodies);
  TBytes table;
  const uint32_t scriptAt = 10, featureAt = scriptAt + scripts.size(), lookupAt = featureAt + features.size();
  table.u16(aSpec.Major).u16(0).u16(scriptAt).u16(featureAt).u16(lookupAt).add(scripts).add(features).add(lookups);
  return table.b;
}

class LookupKindsTest : public ::testing::Test {
 protected:
  LookupKindsTest() {
    auto glyphs = testing::AsciiGlyphs();
    for (const char* n : {"f_f", "f_i", "f_f_i", "fi.1", "fI.1", "Fi.1", "FI.1", "a.alt1", "a.alt2"}) glyphs.push_back({n, {}, 500, gotBase});
    glyphs.push_back({"acute", {0x301}, 0, gotMark});
    glyphs.push_back({"grave", {0x300}, 0, gotMark});
    f = std::make_unique<testing::TShapingFixtureFont>(glyphs);
    fGlyphs = glyphs;
  }
  uint16_t Id(const char* aName) const { return static_cast<uint16_t>(f->G(aName)->GlyphIndex()); }
  TOpenTypeFeatureSet& Set() { return *f->FeatureSet; }

  // The glyph names after the feature, on a run of the glyphs named.
  std::string Shape(const std::vector<std::string>& aGlyphs, const char* aFeature, int32_t aAlternate = 0) {
    TGlyphRun run(*f->Font);
    for (const std::string& g : aGlyphs) run.AddGlyph(f->G(g));
    run.Prepare(0);
    TOpenTypeFeatureTagRecList tags;
    tags.AddFeature(aFeature);
    for (int32_t s = 0; s < run.Count(); ++s) ApplyToRun(Set(), run.Items(s), tags, aAlternate, false);
    fLast = testing::RunGlyphNames(run);
    fAdvances.clear();
    for (int32_t s = 0; s < run.Count(); ++s)
      for (int32_t i = 0; i < run.Items(s).Count(); ++i) fAdvances.push_back(run.Items(s).Items(i).XAdvance());
    return fLast;
  }
  void Read(TLookupType aTable, const TTableSpec& aSpec) { ReadLayoutTable(Set(), aTable, BuildTable(aSpec)); }

  std::unique_ptr<testing::TShapingFixtureFont> f;
  std::vector<testing::TTestGlyph> fGlyphs;
  std::string fLast;
  std::vector<int32_t> fAdvances;
};

TBytes LigatureSubst(const std::vector<std::pair<uint16_t, std::vector<std::pair<uint16_t, std::vector<uint16_t>>>>>& aSets) {
  // format, coverage, count, set offsets; then the sets; then the coverage.
  std::vector<TBytes> sets;
  std::vector<uint16_t> firsts;
  for (const auto& [first, ligatures] : aSets) {
    firsts.push_back(first);
    TBytes set, bodies;
    const uint32_t header = 2 + 2 * static_cast<uint32_t>(ligatures.size());
    set.u16(static_cast<uint32_t>(ligatures.size()));
    for (const auto& [glyph, rest] : ligatures) {
      set.u16(header + bodies.size());
      bodies.u16(glyph).u16(static_cast<uint32_t>(rest.size() + 1));
      for (uint16_t g : rest) bodies.u16(g);
    }
    sets.push_back(set.add(bodies));
  }
  TBytes t;
  uint32_t offset = 6 + 2 * static_cast<uint32_t>(sets.size());
  std::vector<uint32_t> at;
  for (const TBytes& s : sets) {
    at.push_back(offset);
    offset += s.size();
  }
  t.u16(1).u16(offset).u16(static_cast<uint32_t>(sets.size()));
  for (uint32_t a : at) t.u16(a);
  for (const TBytes& s : sets) t.add(s);
  return t.add(Coverage(firsts));
}

TEST_F(LookupKindsTest, SingleSubstitutionLastItemWinsAndTheFontsFirstRuleWins) {
  // Items added in the model: (a -> b) then (a -> c) give c.
  auto* lookup = static_cast<TGSUBSingleLookup*>(Set().AddLookup(std::make_unique<TGSUBSingleLookup>(&Set())));
  auto& sub = static_cast<TGSUBSingleLookupSub&>(*lookup->AddSubTable());
  sub.AddGlyphItem(Id("a"), {Id("b")});
  sub.AddGlyphItem(Id("a"), {Id("c")});
  TOpenTypeFeature* feature = Set().AddFeature(TOpenTypeFeatureTagRec::FromString("test"));
  feature->Lookups().Add(lookup);
  Set().AddScript(TOpenTypeScriptTag::FromString("DFLT"))->AddLanguage({})->Features().Add(feature);
  EXPECT_EQ(Shape({"a"}, "test"), "c");

  // Read from a font, two rules for one glyph: the first stays, also after sorting.
  TOpenTypeFeatureSet& set = Set();
  set.Clear(true);
  Read(ltGSUB, {{{"DFLT", {}, {0}}}, {{"test", {0}}}, {{1, 0, {Single2({{Id("a"), Id("b")}, {Id("a"), Id("c")}})}}}});
  EXPECT_EQ(Shape({"a", "x"}, "test"), "b x");
}

TEST_F(LookupKindsTest, LigaturesInFontOrderAndByClassPosition) {
  Read(ltGSUB, {{{"DFLT", {}, {0}}},
                {{"liga", {0}}},
                {{4, 0, {LigatureSubst({{Id("f"), {{Id("f_f_i"), {Id("f"), Id("i")}}, {Id("f_f"), {Id("f")}}, {Id("f_i"), {Id("i")}}}}})}}}});
  struct {
    std::vector<std::string> in;
    const char* out;
  } cases[] = {{{"f", "f", "i"}, "f_f_i"}, {{"f", "f"}, "f_f"}, {{"f", "i"}, "f_i"}, {{"f", "acute", "i"}, "f acute i"},
               {{"f", "x", "i"}, "f x i"}};
  for (const auto& c : cases) EXPECT_EQ(Shape(c.in, "liga"), c.out) << c.out;

  // (f | F)(i | I) -> (fi fI Fi FI): the components' positions pick the ligature.
  TOpenTypeFeatureSet& set = Set();
  set.Clear(true);
  auto* lookup = static_cast<TGSUBLigatureLookup*>(set.AddLookup(std::make_unique<TGSUBLigatureLookup>(&set)));
  auto& sub = static_cast<TGSUBLigatureLookupSub&>(*lookup->AddSubTable());
  TGSUBSimpleItem& item = sub.AddItem();
  TGlyphClass* first = nullptr;
  TGlyphClass* second = nullptr;
  TGlyphClass* out = nullptr;
  set.GlyphClasses().ForceByGlyphIds({Id("f"), Id("F")}, first);
  set.GlyphClasses().ForceByGlyphIds({Id("i"), Id("I")}, second);
  set.GlyphClasses().ForceByGlyphIds({Id("fi.1"), Id("fI.1"), Id("Fi.1"), Id("FI.1")}, out);
  item.Input().Add(first);
  item.Input().Add(second);
  item.Output().Add(out);
  TOpenTypeFeature* feature = set.AddFeature(TOpenTypeFeatureTagRec::FromString("liga"));
  feature->Lookups().Add(lookup);
  set.AddScript(TOpenTypeScriptTag::FromString("DFLT"))->AddLanguage({})->Features().Add(feature);
  EXPECT_EQ(Shape({"F", "i"}, "liga"), "Fi.1");
  EXPECT_EQ(Shape({"f", "I"}, "liga"), "fI.1");
}

TEST_F(LookupKindsTest, AlternatesByIndexAndAtRandom) {
  TBytes alt;
  // format 1, coverage offset, one set at offset 8; the set: two alternates; then the coverage.
  alt.u16(1).u16(14).u16(1).u16(8).u16(2).u16(Id("a.alt1")).u16(Id("a.alt2")).add(Coverage({Id("a")}));
  Read(ltGSUB, {{{"DFLT", {}, {0, 1}}}, {{"salt", {0}}, {"rand", {0}}}, {{3, 0, {alt}}}});
  EXPECT_EQ(Shape({"a"}, "salt", 1), "a.alt2");
  EXPECT_EQ(Shape({"a"}, "salt", 0), "a.alt1");
  EXPECT_EQ(Shape({"a"}, "salt", 2), "a");  // no third alternate
  // "rand" draws from the run's generator, reseeded for every run: the same pick each time.
  const std::string pick = Shape({"a", "a", "a", "a"}, "rand", 0);
  EXPECT_EQ(Shape({"a", "a", "a", "a"}, "rand", 0), pick);
  EXPECT_EQ(pick.find("a "), std::string::npos) << pick;
}

TEST_F(LookupKindsTest, PairsWithAndWithoutASecondValueFormat) {
  auto pairTable = [&](uint16_t aSecondFormat, int16_t aSecondValue) {
    // format 1, coverage, valueFormat1 XAdvance, valueFormat2, two sets (A: V; V: A).
    const uint32_t record = 2 + 2 + (aSecondFormat ? 2 : 0), set = 2 + record;
    TBytes t;
    t.u16(1).u16(14 + 2 * set).u16(4).u16(aSecondFormat).u16(2).u16(14).u16(14 + set);
    t.u16(1).u16(Id("V")).u16(static_cast<uint16_t>(-50));
    if (aSecondFormat) t.u16(static_cast<uint16_t>(aSecondValue));
    t.u16(1).u16(Id("A")).u16(static_cast<uint16_t>(-30));
    if (aSecondFormat) t.u16(static_cast<uint16_t>(aSecondValue));
    return t.add(Coverage({Id("A"), Id("V")}));
  };
  const struct {
    uint16_t SecondFormat;
    int16_t SecondValue;
    std::vector<int32_t> Advances;
  } cases[] = {
      {0, 0, {-50, -30, 0}},  // V starts the next pair
      {4, 7, {-50, 7, 0}},    // V is consumed
      // A second format of zero values still consumes V, as every shaper reads the table: the
      // formats the subtable was read with count, not only its pairs' values.
      {4, 0, {-50, 0, 0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << "ValueFormat2 " << c.SecondFormat << ", second value " << c.SecondValue);
    Set().Clear(true);
    Read(ltGPOS, {{{"DFLT", {}, {0}}}, {{"kern", {0}}}, {{2, 0, {pairTable(c.SecondFormat, c.SecondValue)}}}});
    Shape({"A", "V", "A"}, "kern");
    EXPECT_EQ(fAdvances, c.Advances);
  }
}

TEST_F(LookupKindsTest, ReaderKeepsIndexesReadsSharedRecordsAgainAndRefusesNestedExtensions) {
  TWarningCollector::Clear();
  std::vector<std::string> warnings;
  auto previous = TWarningCollector::SetSink([&](std::string_view w) { warnings.emplace_back(w); });
  TBytes nested, good;
  nested.u16(1).u16(7).u32(8).add(Single2({{Id("a"), Id("b")}}));                  // extension of an extension
  good.u16(1).u16(1).u32(8).add(Single2({{Id("c"), Id("d")}}));                     // extension of a single
  TTableSpec spec{{{"latn", {{"deu ", {1}}, {"    ", {2}}}, {0}}, {"latn", {{"DEU ", {3}}}, {}}, {"    ", {}, {3}}},
                  {{"test", {0, 1, 2, 3}}, {"    ", {4}}, {"ss03", {}}, {"zero", {5}}},
                  {{1, 0, {Single2({{Id("x"), Id("y")}})}},
                   {0, 0, {}},
                   {7, 0, {nested}},
                   {7, 0x0300, {good}},
                   {1, 0x0018, {Single2({{Id("e"), Id("f")}})}, 0}},
                  {0, 1, 2, 3, 4, 0}};
  TGlyphClass* attach = nullptr;
  for (int i = 0; i < 4; ++i) {
    Set().GlyphClasses().ForceByGlyphIds({Id("acute") + (i == 3 ? 1 : 0)}, attach);
    Set().AttachClasses().Add(attach);
  }
  Set().FilterClasses().Add(attach);
  Read(ltGSUB, spec);
  TWarningCollector::SetSink(previous);
  TFeatureSetLookupList& lookups = Set().Lookups();
  // The unknown lookup stays as a placeholder without subtables; the refused extension keeps no
  // lookup; the record that points at the first table again gets a second, equal lookup.
  ASSERT_EQ(lookups.Count(), 5);
  TOpenTypeFeature* test = Set().Features().Items(0);
  ASSERT_EQ(test->Lookups().Count(), 3);
  EXPECT_EQ(test->Lookups().Items(0), lookups.Items(0));
  EXPECT_TRUE(test->Lookups().Items(1)->IsUnknown());
  EXPECT_EQ(test->Lookups().Items(1)->SubTables().Count(), 0);
  EXPECT_EQ(test->Lookups().Items(2)->GetLookupKind(), 11);  // the real lookup, not the wrapper
  EXPECT_EQ(test->Lookups().Items(2)->FilterClass(), Set().AttachClasses().Items(3));
  EXPECT_EQ(test->Lookups().Items(2)->Flags() & lfUseMarkFilteringSet, lfUseMarkFilteringSet);
  TAbstractFeatureSetLookup* again = Set().Features().Items(3)->Lookups().Items(0);
  EXPECT_EQ(again, lookups.Items(4));
  EXPECT_NE(again, lookups.Items(0));
  EXPECT_EQ(again->GetLookupKind(), lookups.Items(0)->GetLookupKind());
  EXPECT_EQ(again->ItemCount(), lookups.Items(0)->ItemCount());
  EXPECT_EQ(Set().Features().Items(1)->Tag().Tag, TOpenTypeFeatureTagRec::FromString("___1").Tag);
  EXPECT_EQ(lookups.Items(3)->Flags(), 0x0018);
  EXPECT_EQ(lookups.Items(3)->FilterClass(), nullptr);
  EXPECT_FALSE(warnings.empty());
  // "deu " is read as "DEU " and the second 'latn' record merges into the first; four blanks are DFLT.
  TOpenTypeFeatureScript* latn = Set().Scripts().FindByTag(TOpenTypeScriptTag::FromString("latn"));
  ASSERT_NE(latn, nullptr);
  TOpenTypeFeatureLanguage* deu = latn->Languages().FindByTag(TOpenTypeLanguageTag::FromString("DEU "));
  ASSERT_NE(deu, nullptr);
  EXPECT_EQ(deu->Features().Count(), 2);
  EXPECT_NE(latn->Languages().FindByTag(TOpenTypeLanguageTag::FromString("___1")), nullptr);
  EXPECT_NE(Set().Scripts().FindByTag(TOpenTypeScriptTag::FromString("DFLT")), nullptr);
  // A later major version is not read.
  const int32_t before = Set().Features().Count();
  TTableSpec v2 = spec;
  v2.Major = 2;
  Read(ltGPOS, v2);
  EXPECT_EQ(Set().Features().Count(), before);
}

TEST_F(LookupKindsTest, LookupFlagsDecideWhichGlyphsASubtableSees) {
  // An IgnoreMarks single substitution leaves marks alone; without the flag it replaces them.
  for (uint16_t flag : {uint16_t{0}, uint16_t{lfIgnoreMarks}}) {
    Set().Clear(true);
    Read(ltGSUB, {{{"DFLT", {}, {0}}}, {{"test", {0}}}, {{1, flag, {Single2({{Id("acute"), Id("grave")}, {Id("a"), Id("b")}})}}}});
    EXPECT_EQ(Shape({"a", "acute"}, "test"), flag ? "b acute" : "b grave") << flag;
  }
}

TEST_F(LookupKindsTest, MarkToMarkNeedsMarksOfOneLigatureComponent) {
  // mark-to-mark: acute (mark 1) carries grave (mark 2) with anchors (100, 700) and (90, 0).
  TBytes anchor1, anchor2;
  anchor1.u16(1).u16(100).u16(700);
  anchor2.u16(1).u16(90).u16(0);
  TBytes t;
  // format, mark1 coverage, mark2 coverage, class count, mark1 array, mark2 array
  const uint32_t mark1Array = 12, mark2Array = mark1Array + 6 + 6, coverage1 = mark2Array + 4 + 6, coverage2 = coverage1 + 6;
  t.u16(1).u16(coverage1).u16(coverage2).u16(1).u16(mark1Array).u16(mark2Array);
  t.u16(1).u16(0).u16(6).add(anchor2);  // MarkArray: grave, class 0, anchor at 6
  t.u16(1).u16(4).add(anchor1);         // Mark2Array: acute, anchor at 4
  t.add(Coverage({Id("grave")})).add(Coverage({Id("acute")}));
  Read(ltGPOS, {{{"DFLT", {}, {0}}}, {{"mkmk", {0}}}, {{6, 0, {t}}}});
  TGlyphRun run(*f->Font);
  for (const char* g : {"a", "acute", "grave"}) run.AddGlyph(f->G(g));
  run.Prepare(0);
  TScriptSegment& seg = run.Items(0);
  TOpenTypeFeatureTagRecList tags;
  tags.AddFeature("mkmk");
  struct {
    int32_t LigatureBase, ComponentBase, LigatureMark, ComponentMark;
    bool Attached;
  } cases[] = {{0, 0, 0, 0, true}, {2, 1, 2, 1, true}, {2, 1, 2, 2, false}, {2, 0, 3, 0, true}, {2, 1, 3, 1, false}};
  for (const auto& c : cases) {
    seg.Items(1).SetLigatureIndex(c.LigatureBase);
    seg.Items(1).SetComponentIndex(c.ComponentBase);
    seg.Items(2).SetLigatureIndex(c.LigatureMark);
    seg.Items(2).SetComponentIndex(c.ComponentMark);
    seg.Items(2).SetPlacementGlyphMarkPos(nullptr);
    seg.Items(2).SetXPlacementMrk(0);
    seg.Items(2).SetYPlacement(0);
    ApplyToRun(Set(), seg, tags, 0, false);
    EXPECT_EQ(seg.Items(2).PlacementGlyphMarkPos() == &seg.Items(1), c.Attached) << c.LigatureBase << c.ComponentMark;
    if (c.Attached) EXPECT_EQ(seg.Items(2).XPlacementMrk(), 10);
  }
}

TEST_F(LookupKindsTest, ExplorerNodesShowTheRulesOfAGlyph) {
  TOpenTypeFeatureSet& set = Set();
  TGlyphClassList& classes = set.GlyphClasses();
  auto* lookup = static_cast<TGSUBLigatureLookup*>(set.AddLookup(std::make_unique<TGSUBLigatureLookup>(&set)));
  auto& sub = static_cast<TGSUBLigatureLookupSub&>(*lookup->AddSubTable());
  TGSUBSimpleItem& item = sub.AddItem();
  item.Input().Add(classes.ForceByGlyphId(Id("a")));
  item.Input().Add(classes.ForceByGlyphId(Id("b")));
  item.Output().Add(classes.ForceByGlyphId(Id("c")));
  TOTLFExplorerGroup group(nullptr, "a");
  sub.BuildExplorer(group, f->G("a"), classes.ForceByGlyphId(Id("c")));
  ASSERT_EQ(group.Children().size(), 2u);  // by glyph, then by class
  const std::string a = classes.ForceByGlyphId(Id("a"))->DisplayName(), b = classes.ForceByGlyphId(Id("b"))->DisplayName(),
                    c = classes.ForceByGlyphId(Id("c"))->DisplayName();
  EXPECT_EQ(group.Children()[0]->DisplayName(), a + " " + b + " -> " + c);

  // A context rule's backtrack reads in text order.
  auto* context = static_cast<TGSUBChainedContextLookup*>(set.AddLookup(std::make_unique<TGSUBChainedContextLookup>(&set)));
  auto& csub = static_cast<TAbstractContextBaseLookupSub&>(*context->AddSubTable());
  TContextRule* rule = csub.AddRule();
  rule->SetName("Rule 1");
  rule->BackTrack().Add(classes.ForceByGlyphId(Id("x")));
  rule->BackTrack().Add(classes.ForceByGlyphId(Id("y")));
  rule->Input().Add(classes.ForceByGlyphId(Id("a")));
  TOTLFExplorerGroup rules(nullptr, "a");
  csub.BuildExplorer(rules, f->G("a"), nullptr);
  ASSERT_EQ(rules.Children().size(), 1u);
  const std::string x = classes.ForceByGlyphId(Id("x"))->DisplayName(), y = classes.ForceByGlyphId(Id("y"))->DisplayName();
  EXPECT_EQ(rules.Children()[0]->DisplayName(), "Rule 1 -> Backtrack: " + y + " " + x + " Input: " + a + " Lookahead: ");

  // A mark-attachment node shows the side the glyph takes part in; an empty node shows nothing.
  TOTLFExplorerGroup marks(nullptr, "m");
  TOTLFExplorerGPOSXXX* side = marks.Add<TOTLFExplorerGPOSXXX>();
  EXPECT_EQ(side->DisplayName(), "");
  side->GlyphClassSecond = classes.ForceByGlyphId(Id("acute"));
  EXPECT_EQ(side->DisplayName(), "... - " + side->GlyphClassSecond->DisplayName());
  EXPECT_EQ(side->GetIcon(), -1);
  EXPECT_FALSE(side->IsEmpty());
}

TEST_F(LookupKindsTest, CursiveChainsAndReverseChaining) {
  // Cursive: a exits at (400, 50), b enters at (20, 10) and exits at (480, 60), c enters at (0, 0).
  auto anchor = [](int16_t x, int16_t y) {
    TBytes a;
    a.u16(1).u16(static_cast<uint16_t>(x)).u16(static_cast<uint16_t>(y));
    return a;
  };
  TBytes curs;
  // format, coverage, count 3, records (entry, exit) x3, anchors, coverage
  const uint32_t anchors = 6 + 12;
  curs.u16(1).u16(anchors + 5 * 6).u16(3);
  curs.u16(0).u16(anchors).u16(anchors + 6).u16(anchors + 12).u16(anchors + 18).u16(0);
  curs.add(anchor(400, 50)).add(anchor(20, 10)).add(anchor(480, 60)).add(anchor(0, 0)).add(anchor(0, 0));
  curs.add(Coverage({Id("a"), Id("b"), Id("c")}));
  Read(ltGPOS, {{{"DFLT", {}, {0}}}, {{"curs", {0}}}, {{3, 0, {curs}}}});
  TGlyphRun run(*f->Font);
  for (const char* g : {"a", "b", "c"}) run.AddGlyph(f->G(g));
  run.Prepare(0);
  TOpenTypeFeatureTagRecList tags;
  tags.AddFeature("curs");
  ApplyToRun(Set(), run.Items(0), tags, 0, false);
  const TScriptSegment& seg = run.Items(0);
  EXPECT_EQ(seg.Items(1).ConnectGlyphCursPrev(), &seg.Items(0));
  EXPECT_EQ(seg.Items(1).XPlacementMrk(), 380);
  EXPECT_EQ(seg.Items(1).YPlacement(), 40);
  EXPECT_EQ(seg.Items(2).ConnectGlyphCursPrev(), &seg.Items(1));
  EXPECT_EQ(seg.Items(2).XPlacementMrk(), 480);

  // Reverse chaining: a becomes c before a b, from the last glyph to the first.
  Set().Clear(true);
  TBytes rev;
  // format, coverage, backtrack 0, lookahead 1 (offset), substitutes 1; then the coverages
  rev.u16(1).u16(14).u16(0).u16(1).u16(20).u16(1).u16(Id("c")).add(Coverage({Id("a")})).add(Coverage({Id("b")}));
  Read(ltGSUB, {{{"DFLT", {}, {0}}}, {{"rclt", {0}}}, {{8, 0, {rev}}}});
  EXPECT_EQ(Shape({"a", "a", "b", "a"}, "rclt"), "a c b a");
}

}  // namespace
}  // namespace vm::fe

namespace vm::fe {
namespace {

// A context lookup whose thousand rule sets all point at one set of a thousand rules, all one
// long rule: a few kilobytes that would have the reader build a million rules. The reader stops
// at its cap with a warning and keeps what it read before; Debian's own tables stay far below it.
TEST_F(LookupKindsTest, OffsetsSharingDataCannotMakeASmallTableReadWithoutEnd) {
  constexpr uint32_t kSets = 1000, kRules = 1000, kGlyphs = 200;
  TBytes sub;
  const uint32_t coverageAt = 6 + 2 * kSets, ruleSetAt = coverageAt + 4 + 2 * kSets;
  sub.u16(1).u16(coverageAt).u16(kSets);
  for (uint32_t i = 0; i < kSets; ++i) sub.u16(ruleSetAt);
  sub.u16(1).u16(kSets);
  for (uint32_t i = 0; i < kSets; ++i) sub.u16(i + 1);
  sub.u16(kRules);
  for (uint32_t i = 0; i < kRules; ++i) sub.u16(2 + 2 * kRules);
  sub.u16(kGlyphs).u16(0);
  for (uint32_t i = 1; i < kGlyphs; ++i) sub.u16(1);
  TBytes table;
  table.u16(1).u16(0).u16(0).u16(0).u16(10);  // no scripts or features; the lookup list at 10
  table.u16(1).u16(4);                         // one lookup
  table.u16(5).u16(0).u16(1).u16(8);           // context substitution, one subtable
  table.add(sub);
  TOpenTypeFeatureFontStream stream(table.b);
  TGSUBOpenTypeFeatureSetReader reader(Set());
  std::vector<std::string> warnings;
  reader.SetOnWarning([&](const std::string& aText, bool&) { warnings.push_back(aText); });
  reader.LoadFromStream(stream);
  EXPECT_LE(stream.BytesRead(), TOpenTypeFeatureFontStream::kReadFactor * stream.Size() +
                                    TOpenTypeFeatureFontStream::kReadAllowance + 2 * kGlyphs);
  EXPECT_FALSE(warnings.empty());

  // Glyph ranges count as the glyphs they stand for: five thousand subtables sharing one
  // coverage of a thousand ranges over every glyph id.
  {
    constexpr uint32_t kSubtables = 5000, kRanges = 1000;
    TBytes ranges;
    ranges.u16(1).u16(6).u16(0);                // single substitution format 1, coverage at 6, delta 0
    ranges.u16(2).u16(kRanges);                 // coverage format 2
    for (uint32_t i = 0; i < kRanges; ++i) ranges.u16(0).u16(0xFFFF).u16(0);
    TBytes lookup;
    lookup.u16(1).u16(0).u16(kSubtables);
    for (uint32_t i = 0; i < kSubtables; ++i) lookup.u16(6 + 2 * kSubtables);
    lookup.add(ranges);
    TBytes shared;
    shared.u16(1).u16(0).u16(0).u16(0).u16(10).u16(1).u16(4).add(lookup);
    TOpenTypeFeatureFontStream sharedStream(shared.b);
    TGSUBOpenTypeFeatureSetReader sharedReader(Set());
    sharedReader.LoadFromStream(sharedStream);
    EXPECT_LE(sharedStream.BytesRead(), TOpenTypeFeatureFontStream::kReadFactor * sharedStream.Size() +
                                            TOpenTypeFeatureFontStream::kReadAllowance + 2 * 0x10000);
  }

  for (const char* path : {"/usr/share/fonts/truetype/noto/NotoSans-Regular.ttf",
                           "/usr/share/fonts/truetype/noto/NotoSansDevanagari-Regular.ttf"}) {
    if (!std::filesystem::exists(path)) continue;
    for (const char* tag : {"GSUB", "GPOS"}) {
      const std::vector<uint8_t> bytes = testing::FontTable(path, tag);
      if (bytes.empty()) continue;
      TOpenTypeFeatureFontStream real(bytes);
      CreateFeatureSetReader(Set(), std::string(tag) == "GSUB" ? ltGSUB : ltGPOS)->LoadFromStream(real);
      EXPECT_LE(real.BytesRead(), 4 * real.Size()) << path << " " << tag;
    }
  }
}

// A layout table's stream reads each value without a call through the stream's Read: the value,
// the position after it, the bytes charged and the read that passes the cap are those of the
// generic codecs, at the end of the bytes (missing bytes read as zero), past it and inside.
TEST(LayoutTableStream, ValuesReadAsTheGenericCodecsReadThem) {
  const std::vector<uint8_t> bytes = {0x81, 0x02, 0xF3, 0x04, 0x05, 0x86, 0x07};
  using TCodec = std::function<int64_t(TOpenTypeFeatureFontStream&, bool)>;
  auto codec = [](auto aFast, auto aGeneric) -> TCodec {
    return [=](TOpenTypeFeatureFontStream& s, bool aUseFast) -> int64_t {
      return aUseFast ? int64_t{aFast(s)} : int64_t{aGeneric(static_cast<TStream&>(s))};
    };
  };
  const std::vector<std::pair<const char*, TCodec>> codecs = {
      {"UInt8", codec([](TOpenTypeFeatureFontStream& s) { return ReadUInt8(s); }, [](TStream& s) { return ReadUInt8(s); })},
      {"UInt16", codec([](TOpenTypeFeatureFontStream& s) { return ReadUInt16BE(s); }, [](TStream& s) { return ReadUInt16BE(s); })},
      {"Int16", codec([](TOpenTypeFeatureFontStream& s) { return ReadInt16BE(s); }, [](TStream& s) { return ReadInt16BE(s); })},
      {"UInt32", codec([](TOpenTypeFeatureFontStream& s) { return ReadUInt32BE(s); }, [](TStream& s) { return ReadUInt32BE(s); })},
      {"Int32", codec([](TOpenTypeFeatureFontStream& s) { return ReadInt32BE(s); }, [](TStream& s) { return ReadInt32BE(s); })},
  };
  for (const auto& [name, read] : codecs) {
    for (int64_t at = 0; at <= static_cast<int64_t>(bytes.size()) + 2; ++at) {
      TOpenTypeFeatureFontStream fast(bytes), generic(bytes);
      fast.SetPosition(at);
      generic.SetPosition(at);
      for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(read(fast, true), read(generic, false)) << name << " at " << at << " read " << i;
        EXPECT_EQ(fast.Position(), generic.Position()) << name << " at " << at << " read " << i;
        EXPECT_EQ(fast.BytesRead(), generic.BytesRead()) << name << " at " << at << " read " << i;
      }
    }
    // Read again and again from the start, both raise at the same read.
    auto readsBeforeCap = [&](bool aUseFast) {
      TOpenTypeFeatureFontStream s(bytes);
      for (int64_t n = 0;; ++n) {
        s.SetPosition(0);
        try {
          read(s, aUseFast);
        } catch (const EOTLFTableReaderException&) {
          return n;
        }
      }
    };
    EXPECT_EQ(readsBeforeCap(true), readsBeforeCap(false)) << name;
  }
}

}  // namespace
}  // namespace vm::fe

// ---- reverse chaining single substitution ----

namespace vm::fe {
namespace {

// A ReverseChainSingleSubstFormat1 subtable: the coverage of aCovered, one coverage per backtrack
// and lookahead glyph list (nearest glyph first), the substitutes; the coverages after the header.
TBytes ReverseChain(const std::vector<uint16_t>& aCovered, const std::vector<std::vector<uint16_t>>& aBack,
                    const std::vector<std::vector<uint16_t>>& aAhead, const std::vector<uint16_t>& aSubstitutes,
                    uint16_t aFormat = 1) {
  const uint32_t header =
      10 + 2 * static_cast<uint32_t>(aBack.size() + aAhead.size() + aSubstitutes.size());
  TBytes t, tail;
  auto place = [&](const std::vector<uint16_t>& aGlyphs) {
    const uint32_t at = header + tail.size();
    tail.add(Coverage(aGlyphs));
    return at;
  };
  t.u16(aFormat).u16(place(aCovered));
  for (const auto* part : {&aBack, &aAhead}) {
    t.u16(static_cast<uint32_t>(part->size()));
    for (const auto& glyphs : *part) t.u16(place(glyphs));
  }
  t.u16(static_cast<uint32_t>(aSubstitutes.size()));
  for (uint16_t g : aSubstitutes) t.u16(g);
  return t.add(tail);
}

class ReverseChainingTest : public LookupKindsTest {
 protected:
  void ReadReverse(const std::vector<TBytes>& aSubtables, uint16_t aFlag = 0) {
    Set().Clear(true);
    TTableSpec spec;
    spec.Scripts = {{"DFLT", {}, {0}}};
    spec.Features = {{"rclt", {0}}};
    spec.Lookups = {{8, aFlag, aSubtables}};
    Read(ltGSUB, spec);
  }
  TGSUBRevChainingContextLookup& Reverse() { return dynamic_cast<TGSUBRevChainingContextLookup&>(*Set().Lookups().Items(0)); }
  TGSUBRevChainingContextLookupSub& Sub(int32_t aIndex = 0) {
    return dynamic_cast<TGSUBRevChainingContextLookupSub&>(*Reverse().SubTables().Items(aIndex));
  }
  // The run's trace, one line per node, depth-first.
  std::vector<std::string> TracedLines(const std::vector<std::string>& aGlyphs) {
    TGlyphRun run(*f->Font);
    run.SetTracing(true);
    for (const std::string& g : aGlyphs) run.AddGlyph(f->G(g));
    run.Prepare(0);
    TOpenTypeFeatureTagRecList tags;
    tags.AddFeature("rclt");
    ApplyToRun(Set(), run.Items(0), tags, 0, false);
    fLast = testing::RunGlyphNames(run);
    return testing::TraceLines(run.Items(0).DebugData());
  }
};

std::string Joined(const std::vector<std::string>& aLines) {
  std::string s;
  for (const std::string& l : aLines) s += l + "\n";
  return s;
}

bool Has(const std::vector<std::string>& aLines, const std::string& aLine) {
  return std::find(aLines.begin(), aLines.end(), aLine) != aLines.end();
}

TEST_F(ReverseChainingTest, ASubtableIsOneRuleWhoseRecordCallsASingleSubstitutionOfItsOwn) {
  ReadReverse({ReverseChain({Id("b"), Id("c")}, {{Id("x")}, {Id("y"), Id("z")}}, {{Id("d")}}, {Id("B"), Id("C")}),
               ReverseChain({Id("e")}, {{Id("y"), Id("z")}}, {}, {Id("E")})});
  // The reverse lookup, then the two single substitutions its rules call, which no feature lists.
  TFeatureSetLookupList& lookups = Set().Lookups();
  ASSERT_EQ(lookups.Count(), 3);
  TGSUBRevChainingContextLookup& reverse = Reverse();
  EXPECT_TRUE(reverse.IsReverse());
  EXPECT_EQ(reverse.GetItemCount(), -1);
  ASSERT_EQ(Set().Features().Count(), 1);
  ASSERT_EQ(Set().Features()[0]->Lookups().Count(), 1);
  EXPECT_EQ(Set().Features()[0]->Lookups()[0], &reverse);
  for (int32_t s = 0; s < 2; ++s) {
    TContextRule& rule = Sub(s).Rule();
    EXPECT_EQ(rule.Input().Count(), 0);
    ASSERT_EQ(rule.SubstTables().Count(), 1);
    EXPECT_EQ(rule.SubstTables()[0]->Table(), lookups.Items(1 + s));
    EXPECT_EQ(rule.SubstTables()[0]->Sequence(), 0);
    EXPECT_EQ(lookups.Items(1 + s)->GetLookupKind(), 11);
  }
  TContextRule& first = Sub(0).Rule();
  ASSERT_EQ(first.BackTrack().Count(), 2);
  // One glyph: that glyph's single-glyph class; more: a font class "CG_", shared by equal coverages.
  EXPECT_TRUE(first.BackTrack()[0]->IsSingleClass());
  EXPECT_EQ(first.BackTrack()[0]->Glyphs().front(), f->G("x"));
  EXPECT_EQ(first.BackTrack()[1]->Name().rfind("CG_", 0), 0u) << first.BackTrack()[1]->Name();
  EXPECT_EQ(Sub(1).Rule().BackTrack()[0], first.BackTrack()[1]);
  ASSERT_EQ(first.LookAhead().Count(), 1);
  EXPECT_EQ(Sub(0).GetMaxContext(), 2);
  EXPECT_EQ(Sub(0).GetItemCount(), 2);
  EXPECT_FALSE(Sub(0).GetEmpty());
  // The single substitution's items are one-glyph rules: covered glyph i to substitute i.
  auto& single = dynamic_cast<TGSUBSingleLookupSub&>(*lookups.Items(1)->SubTables().Items(0));
  ASSERT_EQ(single.Count(), 2);
  EXPECT_EQ(single.Items(1).Input()[0]->Glyphs().front(), f->G("c"));
  EXPECT_EQ(single.Items(1).Output()[0]->Glyphs().front(), f->G("C"));
  EXPECT_TRUE(Sub(0).IncludesGlyph(f->G("b")));
  EXPECT_FALSE(Sub(0).IncludesGlyph(f->G("e")));
}

TEST_F(ReverseChainingTest, MatchesFromTheLastGlyphToTheFirst) {
  struct {
    const char* Name;
    std::vector<TBytes> Subtables;
    uint16_t Flag;
    std::vector<std::string> In;
    const char* Out;
  } cases[] = {
      {"b before c", {ReverseChain({Id("b")}, {}, {{Id("c")}}, {Id("B")})}, 0, {"a", "b", "c"}, "a B c"},
      {"each substitution is the next one's lookahead", {ReverseChain({Id("a")}, {}, {{Id("b")}}, {Id("b")})}, 0,
       {"a", "a", "a", "b"}, "b b b b"},
      {"two backtrack glyphs: none before index 1", {ReverseChain({Id("b")}, {{Id("a")}, {Id("x")}}, {}, {Id("B")})}, 0,
       {"a", "b"}, "a b"},
      {"two backtrack glyphs, nearest first", {ReverseChain({Id("b")}, {{Id("a")}, {Id("x")}}, {}, {Id("B")})}, 0,
       {"x", "a", "b"}, "x a B"},
      {"IgnoreMarks passes over a mark before the lookahead", {ReverseChain({Id("b")}, {}, {{Id("c")}}, {Id("B")})}, lfIgnoreMarks,
       {"b", "acute", "c"}, "B acute c"},
      {"without IgnoreMarks the mark is the lookahead", {ReverseChain({Id("b")}, {}, {{Id("c")}}, {Id("B")})}, 0,
       {"b", "acute", "c"}, "b acute c"},
      {"a glyph the flags skip is not substituted", {ReverseChain({Id("acute")}, {}, {}, {Id("grave")})}, lfIgnoreMarks,
       {"a", "acute"}, "a acute"},
      {"an empty coverage never matches", {ReverseChain({Id("b")}, {{}}, {}, {Id("B")})}, 0, {"a", "b"}, "a b"},
      {"the first subtable that matches",
       {ReverseChain({Id("b")}, {}, {{Id("c")}}, {Id("B")}), ReverseChain({Id("b")}, {}, {}, {Id("C")})}, 0,
       {"b", "c", "b"}, "B c C"},
      {"a glyph twice in the coverage: its first substitute", {ReverseChain({Id("b"), Id("b")}, {}, {}, {Id("B"), Id("C")})}, 0,
       {"b"}, "B"},
  };
  for (const auto& c : cases) {
    ReadReverse(c.Subtables, c.Flag);
    EXPECT_EQ(Shape(c.In, "rclt"), c.Out) << c.Name;
  }
}

TEST_F(ReverseChainingTest, ASubtableThatCannotBeReadIsDroppedWithItsError) {
  struct {
    TBytes Bad;
    const char* Error;
  } cases[] = {
      {ReverseChain({Id("b")}, {}, {}, {Id("B")}, 2), "Unsupported ReverseChainSingleSubstFormat"},
      {ReverseChain({Id("a"), Id("b"), Id("c")}, {}, {}, {Id("A"), Id("B")}),
       "ReverseChainingContext: Coverage(3) and substition(2) counts do not match!"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> warnings;
    auto previous = TWarningCollector::SetSink([&](std::string_view w) { warnings.emplace_back(w); });
    ReadReverse({c.Bad, ReverseChain({Id("d")}, {}, {}, {Id("D")})});
    TWarningCollector::SetSink(previous);
    EXPECT_TRUE(Has(warnings, c.Error)) << c.Error;
    // The subtable after it stays, with its own single substitution: no lookup for the dropped one.
    EXPECT_EQ(Reverse().SubTables().Count(), 1) << c.Error;
    EXPECT_EQ(Set().Lookups().Count(), 2) << c.Error;
    EXPECT_EQ(Shape({"b", "d"}, "rclt"), "b D") << c.Error;
  }
}

TEST_F(ReverseChainingTest, TheTraceShowsTheMatchAndTheRecordsItCannotUse) {
  ReadReverse({ReverseChain({Id("b")}, {{Id("a")}}, {{Id("c")}}, {Id("B")})});
  std::vector<std::string> lines = TracedLines({"a", "b", "c"});
  EXPECT_EQ(fLast, "a B c");
  EXPECT_TRUE(Has(lines, "Match index 1 : BackTrack: a Input: b LookAhead: c")) << Joined(lines);

  // A record calling a ligature lookup is reported and passed over; the single one still applies.
  TContextSubstTableList& records = Sub().Rule().SubstTables();
  TAbstractFeatureSetLookup* single = records[0]->Table();
  auto* ligature = Set().AddLookup(std::make_unique<TGSUBLigatureLookup>(&Set()));
  ligature->SetName("lig");
  records.Clear();
  records.Add(ligature, 0);
  records.Add(single, 0);
  lines = TracedLines({"a", "b", "c"});
  EXPECT_EQ(fLast, "a B c");
  EXPECT_TRUE(Has(lines, "Error: Invalid substitution table lig as only single substitution tables are supported here"))
      << Joined(lines);
  // Records of other kinds alone never match.
  records.Delete(1);
  EXPECT_EQ(Shape({"a", "b", "c"}, "rclt"), "a b c");
}

TEST_F(ReverseChainingTest, AtNestingDepth100AMatchAppliesNothing) {
  ReadReverse({ReverseChain({Id("b")}, {}, {{Id("c")}}, {Id("B")})});
  for (const int32_t depth : {99, 0}) {
    TGlyphRun run(*f->Font);
    for (const char* g : {"a", "b", "c"}) run.AddGlyph(f->G(g));
    run.Prepare(0);
    TScriptSegment& segment = run.Items(0);
    segment.SetDepth(depth);
    EXPECT_TRUE(Sub().ApplyAt(segment, 1, 0)) << depth;
    EXPECT_EQ(segment.Depth(), depth);
    EXPECT_EQ(testing::RunGlyphNames(run), depth == 99 ? "a b c" : "a B c");
    EXPECT_FALSE(Sub().ApplyAt(segment, 0, 0));  // a is not covered
  }
}

TEST_F(ReverseChainingTest, EditsKeepTheRuleWholeOrTakeItAway) {
  const std::vector<TBytes> table = {ReverseChain({Id("b")}, {{Id("a")}}, {{Id("c"), Id("d")}}, {Id("B")}),
                                     ReverseChain({Id("e")}, {}, {}, {Id("E")})};
  // Removing the lookahead class empties the whole rule, not only its lookahead.
  ReadReverse(table);
  Sub().RemoveClass(Sub().LookAhead()[0]);
  EXPECT_TRUE(Sub().GetEmpty());
  EXPECT_EQ(Shape({"a", "b", "c", "e"}, "rclt"), "a b c E");

  // A backtrack class whose glyphs all go takes the subtable with it; the undo record brings it back.
  ReadReverse(table);
  TGlyphClass* doomed = Sub().BackTrack()[0];
  doomed->SetFlags(doomed->Flags() | kgfMarkedForDeletion);
  for (TAbstractFeatureSetLookupSub* s : Reverse().SubTables()) s->CalculateDeletionFlags();
  EXPECT_EQ(Sub(0).Flags(), ccfDelete);
  EXPECT_EQ(Sub(1).Flags(), 0);
  TMemoryStream undo;
  Reverse().SaveToUndoStream(undo);
  for (TAbstractFeatureSetLookupSub* s : Reverse().SubTables()) s->DeleteMarkedGlyphs();
  Reverse().DeleteMarkedGlyphsEx();
  ASSERT_EQ(Reverse().SubTables().Count(), 1);
  EXPECT_EQ(Shape({"a", "b", "c", "e"}, "rclt"), "a b c E");
  doomed->SetFlags(doomed->Flags() & ~kgfMarkedForDeletion);
  Set().RebuildIds();
  undo.SetPosition(0);
  Reverse().LoadFromUndoStream(undo);
  ASSERT_EQ(Reverse().SubTables().Count(), 2);
  EXPECT_EQ(Shape({"a", "b", "c", "e"}, "rclt"), "a B c E");

  // Deleting the single substitution a rule calls deletes that rule's subtable.
  TFeatureSetEditor editor(Set());
  editor.DeleteLookup(Sub(1).Rule().SubstTables()[0]->Table());
  ASSERT_EQ(Reverse().SubTables().Count(), 1);
  EXPECT_EQ(Shape({"a", "b", "c", "e"}, "rclt"), "a B c e");

  // A clone calls the same single substitution and shapes the same.
  TAbstractFeatureSetLookup* copy = editor.CloneLookup(&Reverse());
  ASSERT_EQ(copy->SubTables().Count(), 1);
  auto& cloned = dynamic_cast<TGSUBRevChainingContextLookupSub&>(*copy->SubTables()[0]);
  EXPECT_TRUE(cloned.Matches(&Sub()));
  EXPECT_EQ(cloned.Rule().SubstTables()[0]->Table(), Sub().Rule().SubstTables()[0]->Table());
  Set().Features()[0]->Lookups().Clear();
  Set().Features()[0]->Lookups().Add(copy);
  EXPECT_EQ(Shape({"a", "b", "c", "e"}, "rclt"), "a B c e");
}

TEST_F(ReverseChainingTest, TheProjectStreamKeepsTheRuleAndItsSingleSubstitution) {
  ReadReverse({ReverseChain({Id("b"), Id("c")}, {{Id("a")}}, {{Id("d"), Id("e")}}, {Id("B"), Id("C")})}, lfIgnoreMarks);
  Sub().Rule().SetName("before d");
  const std::vector<uint8_t> bytes = testing::FeatureSetStreamBytes(Set());
  Set().Clear(true);
  testing::LoadFeatureSetStreamBytes(Set(), bytes);
  ASSERT_EQ(Set().Lookups().Count(), 2);
  EXPECT_EQ(Reverse().Flags(), lfIgnoreMarks);
  TContextRule& rule = Sub().Rule();
  EXPECT_EQ(rule.Name(), "before d");
  ASSERT_EQ(rule.SubstTables().Count(), 1);
  EXPECT_EQ(rule.SubstTables()[0]->Table(), Set().Lookups().Items(1));
  EXPECT_EQ(rule.BackTrack().Count(), 1);
  EXPECT_EQ(rule.LookAhead()[0]->Count(), 2);
  EXPECT_EQ(Shape({"a", "b", "acute", "e", "a", "c", "d"}, "rclt"), "a B acute e a C d");
  // The stream written again is the same.
  EXPECT_EQ(testing::FeatureSetStreamBytes(Set()), bytes);
}

TEST_F(ReverseChainingTest, TheExplorerShowsTheRuleOnceForItsGlyphsOrForItsClass) {
  ReadReverse({ReverseChain({Id("b")}, {{Id("a")}}, {{Id("c"), Id("d")}}, {Id("B")})});
  TGlyphClass* ahead = Sub().LookAhead()[0];
  TGlyphClass* other = Set().GlyphClasses().ForceByGlyphId(Id("x"));
  struct {
    const char* Glyph;
    TGlyphClass* Class;
    size_t Nodes;
  } cases[] = {{"a", nullptr, 1}, {"b", nullptr, 1}, {"d", nullptr, 1}, {"B", nullptr, 0}, {"x", nullptr, 0},
               {nullptr, ahead, 1}, {"a", ahead, 1}, {"a", other, 0}, {nullptr, other, 0}};
  for (const auto& c : cases) {
    TOTLFExplorerGroup group(nullptr, "g");
    Sub().BuildExplorer(group, c.Glyph ? f->G(c.Glyph) : nullptr, c.Class);
    EXPECT_EQ(group.Children().size(), c.Nodes) << (c.Glyph ? c.Glyph : "") << " " << (c.Class ? c.Class->Name() : "");
  }
  TOTLFExplorerGroup group(nullptr, "g");
  Sub().BuildExplorer(group, f->G("b"), nullptr);
  ASSERT_EQ(group.Children().size(), 1u);
  EXPECT_NE(group.Children()[0]->DisplayName().find("Lookahead: " + ahead->DisplayName()), std::string::npos)
      << group.Children()[0]->DisplayName();
}

// Class pairs whose classes overlap: the first pair in list order whose two classes hold the two
// glyphs applies, whether the set may change (the pairs tried in turn) or is read-only (the pair
// looked up in the subtable's table); a class changed while the set was editable counts once the
// set is read-only again.
TEST_F(LookupKindsTest, TheFirstClassPairHoldingBothGlyphsAppliesInAnEditableAndAReadOnlySet) {
  auto makeClass = [&](const char* aName, std::initializer_list<const char*> aGlyphs) {
    TGlyphClass* c = Set().GlyphClasses().ForceByName(aName);
    for (const char* g : aGlyphs) c->AddGlyph(f->G(g));
    return c;
  };
  auto* lookup = Set().AddLookupOf<TGPOSPairLookup>();
  auto& sub = static_cast<TGPOSPairLookupSub&>(*lookup->AddSubTable());
  TGlyphClass* vw = makeClass("vw", {"V", "W"});
  const std::vector<std::tuple<TGlyphClass*, TGlyphClass*, int16_t>> pairs = {
      {makeClass("ab", {"A", "B"}), vw, -10},
      {makeClass("a", {"A"}), makeClass("wx", {"W", "X"}), -20},
      {makeClass("bc", {"B", "C"}), makeClass("x", {"X"}), -30},
      {makeClass("ac", {"A", "C"}), makeClass("vy", {"V", "Y"}), -40},
  };
  for (const auto& [first, second, value] : pairs) {
    TGPOSPair& p = sub.Pairs().emplace_back();
    p.fClassFirst = first;
    p.fClassSecond = second;
    p.ValueFirst.fXAdvance = value;
  }
  auto kerned = [&] {
    std::string out;
    for (const char* a : {"A", "B", "C", "D"})
      for (const char* b : {"V", "W", "X", "Y", "Z"}) {
        TGlyphRun run(*f->Font);
        run.AddGlyph(f->G(a));
        run.AddGlyph(f->G(b));
        run.Prepare(0);
        lookup->ApplyToRunFull(run.Items(0), 0);
        out += std::string(a) + b + "=" + std::to_string(run.Items(0).Items(0).XAdvance()) + " ";
      }
    return out;
  };
  const std::string expected =
      "AV=-10 AW=-10 AX=-20 AY=-40 AZ=0 BV=-10 BW=-10 BX=-30 BY=0 BZ=0 "
      "CV=-40 CW=0 CX=-30 CY=-40 CZ=0 DV=0 DW=0 DX=0 DY=0 DZ=0 ";
  EXPECT_EQ(kerned(), expected);
  Set().SetIsReadOnly(true);
  EXPECT_EQ(kerned(), expected);
  Set().SetIsReadOnly(false);
  vw->AddGlyph(f->G("Y"));  // A Y and B Y now meet the first pair
  const std::string widened =
      "AV=-10 AW=-10 AX=-20 AY=-10 AZ=0 BV=-10 BW=-10 BX=-30 BY=-10 BZ=0 "
      "CV=-40 CW=0 CX=-30 CY=-40 CZ=0 DV=0 DW=0 DX=0 DY=0 DZ=0 ";
  EXPECT_EQ(kerned(), widened);
  Set().SetIsReadOnly(true);
  EXPECT_EQ(kerned(), widened);
  // Pairs tried many times: the subtable makes its pair table, which finds the same pairs.
  for (int i = 0; i < 100; ++i) kerned();
  EXPECT_EQ(kerned(), widened);
}

// An item that holds the glyph and uses the class is listed twice, both times in its own place.
TEST_F(LookupKindsTest, ExplorerListsAnItemForTheGlyphAndForTheClassInItsPlace) {
  TGlyphClassList& classes = Set().GlyphClasses();
  TGlyphClass *a = classes.ForceByGlyphId(Id("a")), *b = classes.ForceByGlyphId(Id("b")), *x = classes.ForceByGlyphId(Id("x"));
  auto* lookup = Set().AddLookupOf<TGPOSPairLookup>();
  auto& sub = static_cast<TGPOSPairLookupSub&>(*lookup->AddSubTable());
  for (TGlyphClass* second : {x, b}) {
    TGPOSPair p;
    p.fClassFirst = a;
    p.fClassSecond = second;
    sub.Pairs().push_back(p);
  }
  TOTLFExplorerGroup group(nullptr, "a");
  sub.BuildExplorer(group, f->G("a"), x);
  ASSERT_EQ(group.Children().size(), 3u);
  const std::string first = group.Children()[0]->DisplayName();
  EXPECT_EQ(group.Children()[1]->DisplayName(), first);
  EXPECT_NE(group.Children()[2]->DisplayName(), first);
}

// The classes that hold a glyph, in list order; the one-glyph classes that stand for single
// glyphs are not listed.
TEST_F(LookupKindsTest, ExplorerListsTheNamedClassesOfAGlyph) {
  TGlyphClassList& classes = Set().GlyphClasses();
  classes.ForceByGlyphId(Id("a"));
  std::vector<TGlyphClass*> named;
  for (const char* glyphs : {"bc", "ab", "ca"}) {
    auto c = std::make_unique<TGlyphClass>(&Set(), gcsUser);
    for (const char* g = glyphs; *g; ++g) c->AddGlyph(f->G(std::string(1, *g)));
    TGlyphClass* found = nullptr;
    classes.ForceByClass(std::move(c), found);
    named.push_back(found);
  }
  TOTLFExplorerGroup group(nullptr, "a");
  classes.BuildExplorer(group, f->G("a"));
  ASSERT_EQ(group.Children().size(), 2u);
  EXPECT_EQ(static_cast<TOTLFExplorerClass&>(*group.Children()[0]).GlyphClass(), named[1]);
  EXPECT_EQ(static_cast<TOTLFExplorerClass&>(*group.Children()[1]).GlyphClass(), named[2]);
}

// The GPOS kinds' explorer nodes, each built through the subtable base: per entry a node for the
// glyph and another for the class; a mark attachment or cursive side names its class on its side.
TEST_F(LookupKindsTest, ExplorerNodesOfTheGPOSKinds) {
  TGlyphClassList& classes = Set().GlyphClasses();
  TGlyphClass *a = classes.ForceByGlyphId(Id("a")), *b = classes.ForceByGlyphId(Id("b")), *acute = classes.ForceByGlyphId(Id("acute"));
  auto& single = static_cast<TGPOSSingleLookupSub&>(*Set().AddLookupOf<TGPOSSingleLookup>()->AddSubTable());
  for (TGlyphClass* c : {a, b}) single.Entries().push_back({c, {}, {}});
  auto& mark = static_cast<TGPOSMarkToXXXLookupSub&>(*Set().AddLookupOf<TGPOSMarkToBaseLookup>()->AddSubTable());
  mark.BaseClasses().push_back(a);
  mark.MarkPairs().ForceAnchor(acute, nullptr);
  auto& cursive = static_cast<TGPOSCursiveLookupSub&>(*Set().AddLookupOf<TGPOSCursiveLookup>()->AddSubTable());
  cursive.Exits().push_back(b);
  cursive.Entries().push_back(a);
  const std::string sa = a->DisplayName() + " - ...", sb = b->DisplayName() + " - ...", ma = "... - " + a->DisplayName(),
                    macute = "... - " + acute->DisplayName();
  struct {
    TAbstractFeatureSetLookupSub* Sub;
    const char* Glyph;
    TGlyphClass* Class;
    std::vector<std::string> Nodes;  // "" for a single adjustment's node
  } cases[] = {
      {&single, "a", nullptr, {""}},
      {&single, "a", a, {"", ""}},
      {&single, "a", b, {"", ""}},
      {&single, "c", nullptr, {}},
      {&mark, "a", nullptr, {sa}},
      {&mark, "acute", nullptr, {macute}},
      {&mark, nullptr, acute, {macute}},
      {&mark, "a", acute, {sa, macute}},
      {&cursive, "a", nullptr, {ma}},
      {&cursive, "b", b, {sb, sb}},
      {&cursive, nullptr, a, {ma}},
  };
  for (const auto& c : cases) {
    TOTLFExplorerGroup group(nullptr, "g");
    c.Sub->BuildExplorer(group, c.Glyph ? f->G(c.Glyph) : nullptr, c.Class);
    const std::string where = std::string(c.Glyph ? c.Glyph : "-") + " " + (c.Class ? c.Class->DisplayName() : "-");
    ASSERT_EQ(group.Children().size(), c.Nodes.size()) << where;
    for (size_t i = 0; i < c.Nodes.size(); ++i) {
      EXPECT_EQ(group.Children()[i]->Parent(), &group);
      if (!c.Nodes[i].empty()) EXPECT_EQ(group.Children()[i]->DisplayName(), c.Nodes[i]) << where;
    }
  }
  // A single adjustment's node names its entry's class.
  TOTLFExplorerGroup group(nullptr, "g");
  single.BuildExplorer(group, f->G("b"), nullptr);
  ASSERT_EQ(group.Children().size(), 1u);
  EXPECT_EQ(group.Children()[0]->DisplayName().rfind(b->DisplayName() + " - ", 0), 0u) << group.Children()[0]->DisplayName();
}

// A multiple or alternate substitution stores per covered glyph the item the rules apply to it:
// the later item for a glyph in two, by glyph index, never an item marked as a duplicate; an
// alternate item without alternates covers nothing, a multiple one without output deletes its glyph.
TEST_F(LookupKindsTest, SequenceFlatListsHoldTheItemTheRulesApply) {
  TGlyphClassList& classes = Set().GlyphClasses();
  auto cls = [&](const char* aGlyphs) {
    auto c = std::make_unique<TGlyphClass>(&Set(), gcsUser);
    for (const char* g = aGlyphs; *g; ++g) c->AddGlyph(f->G(std::string(1, *g)));
    TGlyphClass* found = nullptr;
    classes.ForceByClass(std::move(c), found);
    return found;
  };
  auto fill = [&](TAbstractGSUBSimpleLookupSub& aSub) {
    for (auto [in, out] : {std::pair{"dca", "xyz"}, std::pair{"a", "w"}, std::pair{"b", ""}, std::pair{"e", "v"}}) {
      TGSUBSimpleItem& item = aSub.AddItem();
      item.Input().Add(cls(in));
      if (*out) item.Output().Add(cls(out));
    }
    aSub.Items(3).fItemIndex = -1;  // a duplicate by input
  };
  auto& multiple = static_cast<TGSUBMultipleLookupSub&>(*Set().AddLookupOf<TGSUBMultipleLookup>()->AddSubTable());
  auto& alternate = static_cast<TGSUBAlternateLookupSub&>(*Set().AddLookupOf<TGSUBAlternateLookup>()->AddSubTable());
  fill(multiple);
  fill(alternate);
  auto text = [&](const TFlatItemListMultiple& aList, const TAbstractGSUBSimpleLookupSub& aSub) {
    std::string out;
    for (const TFlatListItemMultiple& e : aList)
      for (int32_t i = 0; i < aSub.Count(); ++i)
        if (&aSub.Items(i) == e.Item) out += Format("%s:%s@%s ", {e.Left->GlyphName(), std::to_string(i), std::to_string(e.Position)});
    return out;
  };
  TFlatItemListMultiple m;
  multiple.BuildFlatList(m);
  EXPECT_EQ(text(m, multiple), "a:1@0 b:2@0 c:0@1 d:0@0 ");
  TFlatItemListAlternate a;
  alternate.BuildFlatList(a);
  EXPECT_EQ(text(a, alternate), "a:1@0 c:0@1 d:0@0 ");
}

// The script most input glyphs of a simple subtable belong to, each glyph counted per place, as
// the font judges its glyphs (a ligature without a code point by its parts' names).
TEST(GSUBScriptCountTest, TheBestInputScriptIsTheMostCommonOne) {
  TScriptCountList list;
  EXPECT_EQ(list.MostPopularScript(), ScriptWithoutTag);
  EXPECT_EQ(list.FindScript(7), nullptr);
  for (uint32_t s : {7, 9, 9, 9, 9, 9, 11, 11, 11, 11, 11, 7, 7}) list.AddScript(s);
  ASSERT_NE(list.FindScript(7), nullptr);
  EXPECT_EQ(list.FindScript(7)->Count, 3);
  EXPECT_EQ(list.MostPopularScript(), 9u) << "of two equal counts the script met first";

  std::vector<testing::TTestGlyph> glyphs = {{"a", {'a'}}, {"b", {'b'}}, {"f", {'f'}}, {"i", {'i'}}, {"f_i", {}},
                                             {"alpha", {0x3B1}}, {"beta", {0x3B2}}, {"gamma", {0x3B3}}, {"dotless", {}}};
  testing::TShapingFixtureFont font(glyphs);
  TOpenTypeFeatureSet& set = *font.FeatureSet;
  auto cls = [&](const std::vector<const char*>& aGlyphs) {
    if (aGlyphs.size() == 1) return set.GlyphClasses().ForceByGlyph(font.G(aGlyphs[0]));
    auto c = std::make_unique<TGlyphClass>(&set, gcsUser);
    for (const char* g : aGlyphs) c->AddGlyph(font.G(g));
    TGlyphClass* found = nullptr;
    set.GlyphClasses().ForceByClass(std::move(c), found);
    return found;
  };
  const uint32_t latn = ScriptTagValue("latn"), grek = ScriptTagValue("grek");
  using TInputs = std::vector<std::vector<std::vector<const char*>>>;  // per item its input classes
  struct {
    TInputs Items;
    uint32_t Script;
  } cases[] = {
      {{}, ScriptWithoutTag},
      {{{{"dotless"}}}, ScriptWithoutTag},
      {{{{"a", "b"}}, {{"alpha"}}}, latn},
      {{{{"a"}}, {{"alpha", "beta"}}}, grek},
      {{{{"alpha"}}, {{"a"}}}, grek},
      {{{{"a"}, {"alpha"}}, {{"beta"}}}, grek},
      {{{{"f_i"}}, {{"f_i"}}, {{"alpha"}}}, latn},
      {{{{"dotless"}}, {{"dotless"}}, {{"gamma"}}}, ScriptWithoutTag},  // glyphs without a script count too
  };
  for (const auto& c : cases) {
    set.Clear(true);
    auto& sub = static_cast<TGSUBLigatureLookupSub&>(*set.AddLookupOf<TGSUBLigatureLookup>()->AddSubTable());
    for (const auto& inputs : c.Items) {
      TGSUBSimpleItem& item = sub.AddItem();
      for (const auto& in : inputs) item.Input().Add(cls(in));
      item.Output().Add(cls({"b"}));
    }
    EXPECT_EQ(sub.GetBestInputScript(), c.Script) << &c - cases;
  }
}

// Lookup tables that alone pass the 16-bit offsets' reach cannot be written; the error says by
// how much they pass it, in steps of 5 percent.
TEST_F(LookupKindsTest, TooManyLookupsAreRefusedWithHowFarTheyPassTheLimit) {
  struct {
    int32_t Lookups;
    const char* Error;
  } cases[] = {
      {8000, "The font contains too many OpenType features. Try to reduce the number of lookups, subtables, and rules."},
      {8500, "The font contains too many OpenType features. Try to reduce the number of lookups, subtables, and rules by 5 percent."},
      {9000, "The font contains too many OpenType features. Try to reduce the number of lookups, subtables, and rules by 10 percent."},
  };
  for (const auto& c : cases) {
    Set().Clear(true);
    // Each lookup its own (equal lookups would share one Lookup table).
    for (int32_t i = 0; i < c.Lookups; ++i)
      static_cast<TGSUBSingleLookupSub*>(Set().AddLookupOf<TGSUBSingleLookup>()->AddSubTable())
          ->AddGlyphItem(static_cast<uint16_t>(1 + i % 100), {static_cast<uint16_t>(1 + i / 100)});
    try {
      WriteLayoutTable(Set(), ltGSUB);
      ADD_FAILURE() << c.Lookups << " lookups were written";
    } catch (const std::exception& e) {
      EXPECT_EQ(std::string(e.what()), c.Error) << c.Lookups;
    }
  }
}

// The table written from the model reads back as the same rules: the single substitutions live in
// the reverse chaining subtables only (no Lookup table of their own), writing leaves the model as
// it was (it shapes and writes the same again).
TEST_F(ReverseChainingTest, TheWrittenTableReadsBackAsTheSameRules) {
  ReadReverse({ReverseChain({Id("c"), Id("b")}, {{Id("a")}, {Id("x"), Id("y")}}, {{Id("d")}}, {Id("C"), Id("B")}),
               ReverseChain({Id("a")}, {}, {{Id("b")}}, {Id("b")})});
  const std::vector<std::vector<std::string>> texts = {{"x", "a", "b", "d"}, {"y", "a", "c", "d"}, {"a", "a", "a", "b"}, {"a", "b"}};
  std::vector<std::string> before;
  for (const auto& t : texts) before.push_back(Shape(t, "rclt"));
  const std::vector<uint8_t> written = WriteLayoutTable(Set(), ltGSUB);
  EXPECT_EQ(WriteLayoutTable(Set(), ltGSUB), written);
  for (size_t i = 0; i < texts.size(); ++i) EXPECT_EQ(Shape(texts[i], "rclt"), before[i]);
  Set().Clear(true);
  ReadLayoutTable(Set(), ltGSUB, written);
  ASSERT_EQ(Set().Lookups().Count(), 3);  // the reverse lookup and the single substitutions read again
  EXPECT_EQ(Reverse().SubTables().Count(), 2);
  for (size_t i = 0; i < texts.size(); ++i) EXPECT_EQ(Shape(texts[i], "rclt"), before[i]) << before[i];
  EXPECT_EQ(WriteLayoutTable(Set(), ltGSUB), written);
}

// ---- the lookup classes ----

// Per kind a lookup made by kind: its class, its subtables' class, its table, and how many rules
// its first subtable has after the lookup is made ready for the user.
struct TLookupClassCase {
  TLookupKind Kind;
  const char* LookupClass;
  const char* SubTableClass;
  TLookupType Table;
  bool Reverse;
  int32_t FirstRules;
};

TEST_F(LookupKindsTest, EveryKindMadeByKindHasItsClassAndItsSubtableClass) {
  const TLookupClassCase cases[] = {
      {1, "TGPOSSingleLookup", "TGPOSSingleLookupSub", ltGPOS, false, 0},
      {2, "TGPOSPairLookup", "TGPOSPairLookupSub", ltGPOS, false, 0},
      {3, "TGPOSMarkToXXXLookup", "TGPOSMarkToXXXLookupSub", ltGPOS, false, 0},
      {4, "TGPOSMarkToMarkLookup", "TGPOSMarkToXXXLookupSub", ltGPOS, false, 0},
      {5, "TGPOSChainedContextLookup", "TGPOSChainedContextLookupSub", ltGPOS, false, 1},
      {6, "TGPOSMarkToLigatureLookup", "TGPOSMarkToLigatureLookupSub", ltGPOS, false, 0},
      {7, "TGPOSCursiveLookup", "TGPOSCursiveLookupSub", ltGPOS, false, 0},
      {11, "TGSUBSingleLookup", "TGSUBSingleLookupSub", ltGSUB, false, 0},
      {12, "TGSUBMultipleLookup", "TGSUBMultipleLookupSub", ltGSUB, false, 0},
      {13, "TGSUBAlternateLookup", "TGSUBAlternateLookupSub", ltGSUB, false, 0},
      {14, "TGSUBLigatureLookup", "TGSUBLigatureLookupSub", ltGSUB, false, 0},
      {15, "TGSUBChainedContextLookup", "TGSUBChainedContextLookupSub", ltGSUB, false, 1},
      {17, "TGSUBRevChainingContextLookup", "TGSUBRevChainingContextLookupSub", ltGSUB, true, 0},
  };
  for (const TLookupClassCase& c : cases) {
    SCOPED_TRACE(c.LookupClass);
    TAbstractFeatureSetLookup* l = Set().AddLookup(c.Kind);
    EXPECT_EQ(std::string(l->ClassName()), c.LookupClass);
    EXPECT_EQ(l->GetLookupKind(), c.Kind);
    EXPECT_EQ(l->IsGSUB(), c.Table == ltGSUB);
    EXPECT_EQ(l->IsGPOS(), c.Table == ltGPOS);
    EXPECT_EQ(l->IsReverse(), c.Reverse);
    ASSERT_NE(l->GetSubTableClass(), nullptr);
    Set().Lookups().InitForFirstUse(l);
    EXPECT_EQ(l->Name(), Format("%s1", {LookupKindName(c.Kind)}));
    ASSERT_EQ(l->SubTables().Count(), 1);
    TAbstractFeatureSetLookupSub* sub = l->SubTables().First();
    EXPECT_EQ(std::string(sub->ClassName()), c.SubTableClass);
    EXPECT_EQ(sub->Parent(), l);
    EXPECT_EQ(sub->IsGSUB(), c.Table == ltGSUB);
    auto* context = dynamic_cast<TAbstractContextBaseLookupSub*>(sub);
    EXPECT_EQ(context ? context->Rules().Count() : 0, c.FirstRules);
    // A copy made by kind is of the same classes.
    TAbstractFeatureSetLookup* copy = TFeatureSetEditor(Set()).CloneLookup(l);
    EXPECT_EQ(copy->ClassName(), l->ClassName());
    EXPECT_EQ(copy->CreateSubTable()->ClassName(), sub->ClassName());
  }
  // A lookup class without subtables of its own makes none.
  TAbstractGSUBLookup bare(&Set());
  EXPECT_EQ(bare.GetSubTableClass(), nullptr);
  EXPECT_THROW(bare.AddSubTable(), EFeatureSetException);
  EXPECT_EQ(bare.SubTables().Count(), 0);
}

// Per lookup type number the lookup class of each table, as the reader and extension subtables
// make them.
struct TLookupTypeCase {
  uint16_t Type;
  const char* Gsub;
  TLookupKind GsubKind;
  const char* Gpos;
  TLookupKind GposKind;
};

TEST_F(LookupKindsTest, EveryLookupTypeOfEachTableHasItsClass) {
  const TLookupTypeCase cases[] = {
      {0, "TGSUBUnknownLookup", 0, "TGPOSUnknownLookup", 0},
      {1, "TGSUBSingleLookup", 11, "TGPOSSingleLookup", 1},
      {2, "TGSUBMultipleLookup", 12, "TGPOSPairLookup", 2},
      {3, "TGSUBAlternateLookup", 13, "TGPOSCursiveLookup", 7},
      {4, "TGSUBLigatureLookup", 14, "TGPOSMarkToXXXLookup", 3},
      {5, "TGSUBContextLookup", 15, "TGPOSMarkToLigatureLookup", 6},
      {6, "TGSUBChainedContextLookup", 15, "TGPOSMarkToMarkLookup", 4},
      {7, "TGSUBExtensionLookup", 255, "TGPOSContextLookup", 5},
      {8, "TGSUBRevChainingContextLookup", 17, "TGPOSChainedContextLookup", 5},
      {9, "TGSUBUnknownLookup", 0, "TGPOSExtensionLookup", 255},
      {10, "TGSUBUnknownLookup", 0, "TGPOSUnknownLookup", 0},
  };
  TGSUBExtensionLookup gsubExtension(&Set());
  TGPOSExtensionLookup gposExtension(&Set());
  for (const TLookupTypeCase& c : cases) {
    SCOPED_TRACE(c.Type);
    const struct {
      TAbstractFeatureSetLookupClass Made, ByExtension;
      const char* Class;
      TLookupKind Kind;
      TLookupType Table;
    } tables[] = {{TOpenTypeFeatureSet::GetGSUBLookupType(c.Type), gsubExtension.GetExtensionLookupClass(c.Type), c.Gsub, c.GsubKind, ltGSUB},
                  {TOpenTypeFeatureSet::GetGPOSLookupType(c.Type), gposExtension.GetExtensionLookupClass(c.Type), c.Gpos, c.GposKind, ltGPOS}};
    for (const auto& t : tables) {
      std::unique_ptr<TAbstractFeatureSetLookup> l = t.Made(&Set());
      EXPECT_EQ(std::string(l->ClassName()), t.Class);
      EXPECT_EQ(t.ByExtension(&Set())->ClassName(), l->ClassName());
      EXPECT_EQ(l->GetLookupKind(), t.Kind);
      // The unknown lookups belong to their table by class; the extension lookups to neither.
      const bool extension = t.Kind == kLookupKindExtension;
      EXPECT_EQ(l->IsGSUB(), !extension && t.Table == ltGSUB);
      EXPECT_EQ(l->IsGPOS(), !extension && t.Table == ltGPOS);
      TAbstractFeatureSetLookupSub* sub = l->AddSubTable();
      EXPECT_EQ(sub->Parent(), l.get());
      if (t.Kind == kLookupKindUnknown) EXPECT_TRUE(sub->Empty());
      if (extension) EXPECT_EQ(std::string(sub->ClassName()), "TAbstractExtensionLookupSub");
    }
  }
}

TEST_F(LookupKindsTest, AMarkLookupsKindFollowsItsMarkType) {
  TGPOSMarkToXXXLookup mark(&Set());
  EXPECT_EQ(mark.MarkType(), mtMarkToBase);
  const std::pair<TMarkType, TLookupKind> kinds[] = {{mtMarkToBase, 3}, {mtMarkToMark, 4}, {mtMarkToLigature, 6}};
  for (const auto [type, kind] : kinds) {
    mark.SetMarkType(type);
    EXPECT_EQ(mark.GetLookupKind(), kind);
    EXPECT_EQ(mark.LookupTypeDescription(), LookupKindName(kind));
  }
  EXPECT_EQ(TGPOSMarkToMarkLookup(&Set()).MarkType(), mtMarkToMark);
  EXPECT_EQ(TGPOSMarkToLigatureLookup(&Set()).MarkType(), mtMarkToLigature);
  mark.SetMarkType(static_cast<TMarkType>(3));
  try {
    mark.GetLookupKind();
    ADD_FAILURE() << "a mark type outside the three has a kind";
  } catch (const EFeatureSetException& e) {
    EXPECT_STREQ(e.what(), "Unknown lookup type");
  }
}

// The named flag bits change their bit only; the mark attachment type in the upper byte stays.
TEST_F(LookupKindsTest, TheNamedLookupFlagsSetAndClearTheirOwnBits) {
  struct TFlagCase {
    const char* Name;
    TOTLFLookupFlags Bit;
    bool (TAbstractFeatureSetLookup::*Get)() const;
    void (TAbstractFeatureSetLookup::*Set)(bool);
  };
  const TFlagCase cases[] = {
      {"RightToLeft", lfRightToLeft, &TAbstractFeatureSetLookup::RightToLeft, &TAbstractFeatureSetLookup::SetRightToLeft},
      {"IgnoreBaseGlyphs", lfIgnoreBaseGlyphs, &TAbstractFeatureSetLookup::IgnoreBaseGlyphs, &TAbstractFeatureSetLookup::SetIgnoreBaseGlyphs},
      {"IgnoreLigatures", lfIgnoreLigatures, &TAbstractFeatureSetLookup::IgnoreLigatures, &TAbstractFeatureSetLookup::SetIgnoreLigatures},
      {"IgnoreMarks", lfIgnoreMarks, &TAbstractFeatureSetLookup::IgnoreMarks, &TAbstractFeatureSetLookup::SetIgnoreMarks},
      {"UseMarkFilteringSet", lfUseMarkFilteringSet, &TAbstractFeatureSetLookup::UseMarkFilteringSet,
       &TAbstractFeatureSetLookup::SetUseMarkFilteringSet},
  };
  TAbstractFeatureSetLookup* l = Set().AddLookup(11);
  for (const TOTLFLookupFlags start : {TOTLFLookupFlags{0x0300}, TOTLFLookupFlags{0x031F}})
    for (const TFlagCase& c : cases) {
      SCOPED_TRACE(Format("%s from %d", {c.Name, static_cast<int32_t>(start)}));
      l->SetFlags(start);
      EXPECT_EQ((l->*c.Get)(), (start & c.Bit) != 0);
      (l->*c.Set)(true);
      EXPECT_EQ(l->Flags(), start | c.Bit);
      EXPECT_TRUE((l->*c.Get)());
      (l->*c.Set)(false);
      EXPECT_EQ(l->Flags(), start & ~c.Bit);
      EXPECT_FALSE((l->*c.Get)());
    }
}

// The filter class in the streams: Int32 -1 and the class id (-1 without one); reading takes each
// of the two that is a class index, the second winning, and drops the class of a lookup that
// ignores every mark; the flag word stays as it was.
TEST_F(LookupKindsTest, TheFilterClassGoesThroughTheStreamAsTwoIndexes) {
  TGlyphClass* first = nullptr;
  TGlyphClass* second = nullptr;
  Set().GlyphClasses().ForceByGlyphIds({Id("acute")}, first);
  Set().GlyphClasses().ForceByGlyphIds({Id("acute"), Id("grave")}, second);
  Set().GlyphClasses().RebuildIds();
  const int32_t a = first->Id234(), b = second->Id234(), count = Set().GlyphClasses().Count();
  TAbstractFeatureSetLookup* l = Set().AddLookup(11);
  // Written, then read back.
  for (TGlyphClass* filter : {static_cast<TGlyphClass*>(nullptr), first, second}) {
    l->SetFilterClass(filter);
    TMemoryStream s;
    l->SaveFilterClassToStream(s);
    s.SetPosition(0);
    EXPECT_EQ(ReadInteger(s), -1);
    EXPECT_EQ(ReadInteger(s), filter ? filter->Id234() : -1);
    const TOTLFLookupFlags flags = l->Flags();
    l->SetFilterClass(filter == first ? second : first);
    l->SetFlags(flags);
    s.SetPosition(0);
    l->LoadFilterClassFromStream(s);
    EXPECT_EQ(l->FilterClass(), filter);
    EXPECT_EQ(l->Flags(), flags);
  }
  // Read from what other writers left.
  struct TReadCase {
    int32_t First, Second;
    TOTLFLookupFlags Flags;
    TGlyphClass* Expected;
  };
  const TReadCase cases[] = {{-1, -1, 0, nullptr},
                             {a, -1, lfUseMarkFilteringSet, first},
                             {-1, b, lfUseMarkFilteringSet, second},
                             {a, b, lfUseMarkFilteringSet, second},
                             {b, count, lfUseMarkFilteringSet, second},
                             {count, -7, 0, nullptr},
                             {a, -1, lfIgnoreMarks | lfUseMarkFilteringSet, nullptr}};
  for (const TReadCase& c : cases) {
    SCOPED_TRACE(Format("%d %d", {c.First, c.Second}));
    TMemoryStream s;
    WriteInteger(s, c.First);
    WriteInteger(s, c.Second);
    s.SetPosition(0);
    l->SetFilterClass(first);
    l->SetFlags(c.Flags);
    l->LoadFilterClassFromStream(s);
    EXPECT_EQ(l->FilterClass(), c.Expected);
    EXPECT_EQ(l->Flags(), c.Flags);
    EXPECT_EQ(s.Position(), 8);
  }
}

// A font whose every lookup fontTools has wrapped in extension lookups reads as the font itself:
// the same lookups of the same classes, and the tables written from both are the same bytes.
TEST(ExtensionLookups, AFontWhoseLookupsAreAllExtensionsReadsAsItsRealLookups) {
  const std::string fixture = vm::testing::SourcePath("fontengine/tests/fixtures/extension_wrap.py").string();
  int32_t fonts = 0;
  for (const std::string path : {"/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", "/usr/share/fonts/truetype/noto/NotoSansArabic-Regular.ttf",
                                 "/usr/share/fonts/truetype/noto/NotoSansDevanagari-Regular.ttf"}) {
    if (!std::filesystem::exists(path)) continue;
    SCOPED_TRACE(path);
    ++fonts;
    const std::string wrapped = (vm::testing::TestRoot() / ("extensions_" + std::filesystem::path(path).filename().string())).string();
    int status = -1;
    vm::testing::RunCommand("/usr/bin/python3 " + vm::testing::ShellQuote(fixture) + " " + vm::testing::ShellQuote(path) + " " +
                                vm::testing::ShellQuote(wrapped),
                            &status);
    ASSERT_EQ(status, 0);
    ASSERT_EQ(testing::FontTable(wrapped, "GSUB").size() > 0, testing::FontTable(path, "GSUB").size() > 0);
    auto plain = testing::LoadLayoutTestFont(path), extended = testing::LoadLayoutTestFont(wrapped);
    TFeatureSetLookupList& want = plain->FeatureSet->Lookups();
    TFeatureSetLookupList& got = extended->FeatureSet->Lookups();
    ASSERT_GT(want.Count(), 0);
    ASSERT_EQ(got.Count(), want.Count());
    for (int32_t i = 0; i < want.Count(); ++i) {
      SCOPED_TRACE(i);
      EXPECT_EQ(got[i]->ClassName(), want[i]->ClassName());
      EXPECT_EQ(got[i]->Flags(), want[i]->Flags());
      EXPECT_EQ(got[i]->SubTables().Count(), want[i]->SubTables().Count());
      EXPECT_EQ(got[i]->ItemCount(), want[i]->ItemCount());
      EXPECT_EQ(got[i]->FilterClass() != nullptr, want[i]->FilterClass() != nullptr);
    }
    const TOpenTypeFeatureList& wantFeatures = plain->FeatureSet->Features();
    const TOpenTypeFeatureList& gotFeatures = extended->FeatureSet->Features();
    ASSERT_EQ(gotFeatures.Count(), wantFeatures.Count());
    for (int32_t i = 0; i < wantFeatures.Count(); ++i) {
      ASSERT_EQ(gotFeatures[i]->Lookups().Count(), wantFeatures[i]->Lookups().Count());
      for (int32_t k = 0; k < wantFeatures[i]->Lookups().Count(); ++k)
        EXPECT_EQ(got.IndexOf(gotFeatures[i]->Lookups()[k]), want.IndexOf(wantFeatures[i]->Lookups()[k]));
    }
    for (const TLookupType table : {ltGSUB, ltGPOS})
      EXPECT_EQ(WriteLayoutTable(*extended->FeatureSet, table), WriteLayoutTable(*plain->FeatureSet, table)) << (table == ltGSUB ? "GSUB" : "GPOS");
  }
  if (fonts == 0) GTEST_SKIP() << "none of the fonts is installed";
}

// The reader keeps an entry per LookupList record: its Lookup table's position and its lookup; the
// first entry at a position is found by it, records that point at one table again have lookups of
// their own, an unknown type keeps its entry; a warning ends the read only when its handler says so.
TEST_F(LookupKindsTest, TheReaderKeepsAnEntryPerRecordFoundByItsTablesPosition) {
  TTableSpec spec{{{"latn", {}, {0}}},
                  {{"test", {0, 1, 2, 3, 4}}, {"bad ", {9}}},
                  {{1, 0, {Single2({{Id("x"), Id("y")}})}}, {4, 0, {LigatureSubst({{Id("f"), {{Id("f_i"), {Id("i")}}}}})}}, {12, 0, {}}},
                  {0, 1, 0, 2, 1}};
  const std::vector<uint8_t> bytes = BuildTable(spec);
  auto word = [&](size_t aAt) { return static_cast<int64_t>(bytes[aAt] << 8 | bytes[aAt + 1]); };
  const int64_t lookupList = word(8);
  std::vector<int64_t> positions;
  for (size_t i = 0; i < 5; ++i) positions.push_back(lookupList + word(static_cast<size_t>(lookupList) + 2 + 2 * i));

  for (const bool stop : {false, true}) {
    SCOPED_TRACE(stop ? "stopping" : "going on");
    Set().Clear(true);
    TGSUBOpenTypeFeatureSetReader reader(Set());
    std::vector<std::string> warnings;
    reader.SetOnWarning([&](const std::string& aMsg, bool& aContinue) {
      EXPECT_TRUE(aContinue);
      warnings.push_back(aMsg);
      aContinue = !stop;
    });
    TOpenTypeFeatureFontStream stream(bytes);
    if (stop) {
      EXPECT_THROW(reader.LoadFromStream(stream), Exception);
    } else {
      reader.LoadFromStream(stream);
    }
    EXPECT_EQ(warnings, std::vector<std::string>{"Feature is referencing a lookuptable that is out of bounds"});
    const TReaderLookupList& entries = reader.LookupList();
    ASSERT_EQ(entries.Count(), 5);
    for (int32_t i = 0; i < 5; ++i) {
      EXPECT_EQ(entries[i].fOffset, positions[static_cast<size_t>(i)]) << i;
      EXPECT_EQ(entries[i].fLookup, Set().Lookups()[i]) << i;
    }
    EXPECT_EQ(reader.LookupList().FindByOffset(positions[2]), &entries[0]);
    EXPECT_EQ(reader.LookupList().FindByOffset(positions[4]), &entries[1]);
    EXPECT_EQ(reader.LookupList().FindByOffset(positions[3]), &entries[3]);
    EXPECT_EQ(reader.LookupList().FindByOffset(positions[3] + 1), nullptr);
    EXPECT_NE(entries[2].fLookup, entries[0].fLookup);
    EXPECT_EQ(std::string(entries[2].fLookup->ClassName()), "TGSUBSingleLookup");
    EXPECT_EQ(std::string(entries[4].fLookup->ClassName()), "TGSUBLigatureLookup");
    EXPECT_EQ(std::string(entries[3].fLookup->ClassName()), "TGSUBUnknownLookup");
    EXPECT_EQ(entries[3].fLookup->SubTables().Count(), 0);
  }
}

}  // namespace
}  // namespace vm::fe

namespace vm::fe {
namespace {

// A read-only set that reads each lookup on its first use ends with the lookups, the warnings and
// the substitutions the whole read gives: extensions that cannot be told apart cheaply (one that
// names an extension, one that points outside the table) are read at once with their warnings.
TEST_F(LookupKindsTest, ReadingOnFirstUseGivesTheLookupsAndWarningsOfTheWholeRead) {
  TBytes nested, good, outside;
  nested.u16(1).u16(7).u32(8).add(Single2({{Id("a"), Id("b")}}));
  good.u16(1).u16(1).u32(8).add(Single2({{Id("c"), Id("d")}}));
  outside.u16(1).u16(1).u32(60000);
  TTableSpec spec{{{"latn", {{"    ", {0}}}, {0}}},
                  {{"test", {0, 1, 2, 3, 4, 5}}},
                  {{1, 0, {Single2({{Id("x"), Id("y")}})}},
                   {0, 0, {}},
                   {7, 0, {nested}},
                   {7, 0, {good}},
                   {7, 0, {outside, good}},
                   {4, 0, {Single2({{Id("e"), Id("f")}})}}},
                  {0, 1, 2, 3, 4, 5, 0}};
  const std::vector<uint8_t> table = BuildTable(spec);
  auto read = [&](bool aOnFirstUse, std::vector<std::string>& aWarnings) {
    auto font = std::make_unique<testing::TShapingFixtureFont>(fGlyphs);
    font->FeatureSet->SetIsReadOnly(true);
    TWarningCollector::Clear();
    auto previous = TWarningCollector::SetSink([&](std::string_view w) { aWarnings.emplace_back(w); });
    auto stream = std::make_shared<TOpenTypeFeatureFontStream>(table);
    std::unique_ptr<TOpenTypeFeatureSetReader> reader = CreateFeatureSetReader(*font->FeatureSet, ltGSUB);
    if (aOnFirstUse) reader->SetReadOnFirstUse(stream);
    reader->LoadFromStream(*stream);
    TWarningCollector::SetSink(previous);
    return font;
  };
  std::vector<std::string> wholeWarnings, lazyWarnings;
  const auto whole = read(false, wholeWarnings);
  const auto lazy = read(true, lazyWarnings);
  TFeatureSetLookupList& a = lazy->FeatureSet->Lookups();
  TFeatureSetLookupList& b = whole->FeatureSet->Lookups();
  ASSERT_EQ(a.Count(), b.Count());
  int32_t pending = 0;
  for (int32_t i = 0; i < a.Count(); ++i) pending += a.Items(i)->SubTablesPending() ? 1 : 0;
  EXPECT_GE(pending, 3);  // the single, the good extension's single, the ligature and the repeated single
  auto previous = TWarningCollector::SetSink([&](std::string_view w) { lazyWarnings.emplace_back(w); });
  for (int32_t i = 0; i < a.Count(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(a.Items(i)->GetLookupKind(), b.Items(i)->GetLookupKind());
    EXPECT_EQ(a.Items(i)->Flags(), b.Items(i)->Flags());
    EXPECT_EQ(a.Items(i)->SubTables().Count(), b.Items(i)->SubTables().Count());
    EXPECT_EQ(a.Items(i)->ItemCount(), b.Items(i)->ItemCount());
  }
  TWarningCollector::SetSink(previous);
  std::sort(wholeWarnings.begin(), wholeWarnings.end());
  std::sort(lazyWarnings.begin(), lazyWarnings.end());
  EXPECT_EQ(lazyWarnings, wholeWarnings);
  EXPECT_FALSE(wholeWarnings.empty());
}

}  // namespace
}  // namespace vm::fe

namespace vm::fe {
namespace {

// A single substitution format 1 by aDelta, its coverage of format 2 with the ranges given.
TBytes Single1Ranges(int16_t aDelta, const std::vector<std::pair<uint16_t, uint16_t>>& aRanges) {
  TBytes t;
  t.u16(1).u16(6).u16(static_cast<uint16_t>(aDelta)).u16(2).u16(static_cast<uint32_t>(aRanges.size()));
  uint16_t index = 0;
  for (auto [from, to] : aRanges) {
    t.u16(from).u16(to).u16(index);
    index = static_cast<uint16_t>(index + to - from + 1);
  }
  return t;
}

// A context substitution format 2 of one rule: a glyph of class 1 (aClassGlyph, by a ClassDef of
// format 1) has lookup aLookup applied; the coverage lists aCovered alone.
TBytes ContextByClass(uint16_t aClassGlyph, uint16_t aCovered, uint16_t aLookup) {
  TBytes t;
  t.u16(2).u16(32).u16(24).u16(2).u16(0).u16(12);  // format, coverage, ClassDef, two class sets (class 0 none)
  t.u16(1).u16(4).u16(1).u16(1).u16(0).u16(aLookup);  // class set 1: one rule of one glyph, record (0, aLookup)
  t.u16(1).u16(aClassGlyph).u16(1).u16(1);             // ClassDef format 1: aClassGlyph is class 1
  t.u16(1).u16(1).u16(aCovered);                       // the coverage
  return t;
}

// A chained context substitution format 3: one backtrack glyph aBack, one input glyph aInput, the
// record (0, aLookup).
TBytes ChainOfCoverages(uint16_t aBack, uint16_t aInput, uint16_t aLookup) {
  TBytes t;
  t.u16(3).u16(1).u16(18).u16(1).u16(24).u16(0).u16(1).u16(0).u16(aLookup);
  t.u16(1).u16(1).u16(aBack).u16(1).u16(1).u16(aInput);
  return t;
}

struct TFirstUseCase {
  const char* Name;
  TLookupSpec Lookup;  // lookup 0, the feature's; lookup 1 (a to b) is what context rules call
  std::vector<std::string> Run;
  bool Read;  // shaping the run reads lookup 0
};

// A read-only set reading its lookups on first use leaves a lookup of the run's feature unread
// when no subtable's coverage (for a context subtable by classes, no class with rules) holds a
// glyph of the run, and reads it when one does: the run is the whole read's either way, for
// coverages in order or not, of glyphs or of ranges, and for the coverage a context subtable's
// first input glyph has.
TEST_F(LookupKindsTest, AFeaturesLookupIsReadOnlyWhenItsCoverageHoldsAGlyphOfTheRun) {
  const uint16_t a = Id("a"), b = Id("b"), c = Id("c"), d = Id("d"), x = Id("x");
  const std::vector<TFirstUseCase> cases = {
      {"coverage in order, glyph absent", {1, 0, {Single2({{a, b}, {c, d}})}}, {"x", "y"}, false},
      {"coverage in order, glyph present", {1, 0, {Single2({{a, b}, {c, d}})}}, {"x", "c"}, true},
      {"coverage out of order", {1, 0, {Single2({{c, d}, {a, b}})}}, {"a"}, true},
      {"coverage out of order, glyph absent", {1, 0, {Single2({{c, d}, {a, b}})}}, {"b", "x"}, false},
      {"second subtable's coverage", {1, 0, {Single2({{x, b}}), Single2({{c, d}})}}, {"c"}, true},
      {"ranges, glyph inside", {1, 0, {Single1Ranges(1, {{x, x}, {a, c}})}}, {"b"}, true},
      {"ranges, glyph between", {1, 0, {Single1Ranges(1, {{a, b}, {d, d}})}}, {"c", "x"}, false},
      {"ranges out of order", {1, 0, {Single1Ranges(1, {{d, d}, {a, b}})}}, {"a"}, true},
      {"context by class, glyph of a class with rules", {5, 0, {ContextByClass(a, x, 1)}}, {"a", "x"}, true},
      {"context by class, glyph of class 0", {5, 0, {ContextByClass(a, x, 1)}}, {"c"}, false},
      {"chained coverages, first input glyph present", {6, 0, {ChainOfCoverages(c, a, 1)}}, {"c", "a"}, true},
      {"chained coverages, backtrack glyph alone", {6, 0, {ChainOfCoverages(c, a, 1)}}, {"c", "x"}, false},
  };
  for (const TFirstUseCase& k : cases) {
    SCOPED_TRACE(k.Name);
    const TTableSpec spec{{{"latn", {}, {0}}}, {{"test", {0}}}, {k.Lookup, {1, 0, {Single2({{a, b}})}}}};
    const std::vector<uint8_t> table = BuildTable(spec);
    auto shape = [&](bool aOnFirstUse, bool& aRead) {
      testing::TShapingFixtureFont font(fGlyphs);
      font.FeatureSet->SetIsReadOnly(true);
      auto stream = std::make_shared<TOpenTypeFeatureFontStream>(table);
      std::unique_ptr<TOpenTypeFeatureSetReader> reader = CreateFeatureSetReader(*font.FeatureSet, ltGSUB);
      if (aOnFirstUse) reader->SetReadOnFirstUse(stream);
      reader->LoadFromStream(*stream);
      // Twice: the second run asks again what the first asked.
      std::string names[2];
      for (std::string& out : names) {
        TGlyphRun run(*font.Font);
        for (const std::string& g : k.Run) run.AddGlyph(font.G(g));
        run.Prepare(0);
        TOpenTypeFeatureTagRecList tags;
        tags.AddFeature(ScriptTagValue("test"));
        for (int32_t s = 0; s < run.Count(); ++s) ApplyToRun(*font.FeatureSet, run.Items(s), tags, 0, false);
        out = testing::RunGlyphNames(run);
      }
      EXPECT_EQ(names[1], names[0]);
      aRead = !font.FeatureSet->Lookups().Items(0)->SubTablesPending();
      return names[0];
    };
    bool wholeRead = false, lazyRead = false;
    const std::string whole = shape(false, wholeRead);
    EXPECT_EQ(shape(true, lazyRead), whole);
    EXPECT_EQ(lazyRead, k.Read);
  }
}

}  // namespace
}  // namespace vm::fe
