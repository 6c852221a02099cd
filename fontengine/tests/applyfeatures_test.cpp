// Applying a language system's features to a segment: the choice of script and language system
// with the 'DFLT' fall-back, the fixed stages of layout mode, a lookup applied once however many
// features name it, the Arabic script mismatch, and the selected-features mode.
#include <gtest/gtest.h>

#include "fontengine/shaping/applyfeatures.h"
#include "fontengine/tests/shapingfixture.h"
#include "fontengine/tests/shapinglookups.h"

namespace vm::fe {
namespace {

using testing::AddFeatures;
using testing::AddTestLookup;

class ApplyFeaturesTest : public ::testing::Test {
 protected:
  ApplyFeaturesTest() {
    auto glyphs = testing::AsciiGlyphs();
    for (int32_t c : {0x0628, 0x0631, 0x05D0}) glyphs.push_back({"g" + std::to_string(c), {c}, 500, gotBase});
    f = std::make_unique<testing::TShapingFixtureFont>(glyphs);
    run = std::make_unique<TGlyphRun>(*f->Font);
    run->SetTracing(true);  // the cases read the trace
  }
  // A lookup that logs its name when it is applied (once per pass over a segment).
  TAbstractFeatureSetLookup* Logger(const std::string& aName, TLookupKind aKind = 11) {
    TAbstractFeatureSetLookup* l = AddTestLookup(*f->FeatureSet, aName, aKind, [this, aName](TScriptSegment&, int32_t) {
      if (fLast != aName) fLog += (fLog.empty() ? "" : " ") + aName;
      fLast = aName;
      return false;
    });
    return l;
  }
  std::string Shape(std::u16string_view aText, bool aLayoutMode, TOpenTypeFeatureTagRecList aTags = {}) {
    fLog.clear();
    fLast.clear();
    run->SetTracing(true);  // the trace is read
    run->ClearAndInit(false);
    run->AddString(aText);
    run->Prepare(0);
    for (int32_t i = 0; i < run->Count(); ++i) ApplyToRun(*f->FeatureSet, run->Items(i), aTags, 0, aLayoutMode);
    return fLog;
  }
  std::string TraceOf(int32_t aSegment) { return run->Items(aSegment).DebugData().DisplayName(); }

  std::unique_ptr<testing::TShapingFixtureFont> f;
  std::unique_ptr<TGlyphRun> run;
  std::string fLog, fLast;
};

TEST_F(ApplyFeaturesTest, LatinStagesAndUserFeatures) {
  TAbstractFeatureSetLookup* kern = Logger("kern", 2);
  TAbstractFeatureSetLookup* smcp = Logger("smcp");
  TAbstractFeatureSetLookup* shared = Logger("shared");
  TAbstractFeatureSetLookup* liga = Logger("liga");
  TAbstractFeatureSetLookup* rtla = Logger("rtla");
  TAbstractFeatureSetLookup* ltra = Logger("ltra");
  AddFeatures(*f->FeatureSet, "latn",
              {{"kern", {kern}}, {"smcp", {smcp}}, {"ccmp", {shared}}, {"liga", {liga, shared}}, {"rtla", {rtla}}, {"ltra", {ltra}}});
  // Lookup-list order inside the user stage; 'shared' once; 'smcp' only when asked; GPOS after GSUB.
  EXPECT_EQ(Shape(u"ab", true), "ltra shared liga kern");
  TOpenTypeFeatureTagRecList tags;
  tags.AddFeature(ScriptTagValue("smcp"));
  EXPECT_EQ(Shape(u"ab", true, tags), "ltra smcp shared liga kern");
  // Selected features only, no stages: the listed tags, GSUB then GPOS.
  tags.AddFeature(ScriptTagValue("kern"));
  EXPECT_EQ(Shape(u"ab", false, tags), "smcp kern");
  EXPECT_EQ(Shape(u"ab", false), "");
  EXPECT_NE(TraceOf(0).find("using features from"), std::string::npos);
}

TEST_F(ApplyFeaturesTest, ArabicFixedStagesComeFirst) {
  TAbstractFeatureSetLookup* calt = Logger("calt");
  TAbstractFeatureSetLookup* both = Logger("init+calt");
  TAbstractFeatureSetLookup* fina = Logger("fina");
  TAbstractFeatureSetLookup* rtlm = Logger("rtlm");
  AddFeatures(*f->FeatureSet, "arab", {{"calt", {calt, both}}, {"init", {both}}, {"fina", {fina}}, {"rtlm", {rtlm}}});
  // rtlm, then the one-tag stages in their order (fina before init), then the user stage.
  EXPECT_EQ(Shape(u"\u0628\u0631", true), "rtlm fina init+calt calt");
}

TEST_F(ApplyFeaturesTest, ScriptAndLanguageChoice) {
  TAbstractFeatureSetLookup* dflt = Logger("dflt");
  TAbstractFeatureSetLookup* latn = Logger("latn");
  AddFeatures(*f->FeatureSet, "DFLT", {{"liga", {dflt}}});
  // 'latn' with a tagged language system only: DFLT's default is taken.
  TOpenTypeFeatureScript* script = f->FeatureSet->AddScript(TOpenTypeScriptTag::FromString("latn"));
  TOpenTypeFeatureLanguage* deu = script->AddLanguage(TOpenTypeLanguageTag::FromString("DEU"));
  TOpenTypeFeature* feature = f->FeatureSet->AddFeature(TOpenTypeFeatureTagRec::FromString("liga"));
  feature->Lookups().Add(latn);
  deu->Features().Add(feature);
  EXPECT_EQ(Shape(u"ab", true), "dflt");
  EXPECT_EQ(Shape(u"\u05D0", true), "dflt");  // every script falls back to DFLT
  // ApplyToRunSL with a script and language given uses them.
  fLog.clear();
  fLast.clear();
  TOpenTypeFeatureTagRecList tags;
  ApplyToRunSL(*f->FeatureSet, script, deu, run->Items(0), tags, 0, true);
  EXPECT_EQ(fLog, "latn");
}

TEST_F(ApplyFeaturesTest, NoMatchingScriptShapesNothingAndSaysSo) {
  Logger("x");
  EXPECT_EQ(Shape(u"ab", true), "");
  EXPECT_EQ(TraceOf(0), "Cluster: Latin - no OpenType layout features available.");
  // Input and output names are still recorded, and layout mode still runs the script steps.
  const TOTLFDebugData& data = run->Items(0).DebugData();
  ASSERT_GE(data.Count(), 2);
  EXPECT_EQ(data.Items(0).DisplayName(), "Input: /a /b");
  EXPECT_EQ(data.Items(data.Count() - 1).DisplayName(), "Output: /a /b");
}

TEST_F(ApplyFeaturesTest, ArabicSegmentUnderAnotherScriptIsAMismatch) {
  TAbstractFeatureSetLookup* l = Logger("liga");
  TOpenTypeFeatureLanguage* lang = AddFeatures(*f->FeatureSet, "latn", {{"liga", {l}}});
  TOpenTypeFeatureScript* latn = f->FeatureSet->Scripts().FindByTag(TOpenTypeScriptTag::FromString("latn"));
  run->AddString(u"\u0628 \u05D0");
  run->Prepare(0);
  ASSERT_EQ(run->Count(), 2);  // Arabic, then Hebrew
  TOpenTypeFeatureTagRecList tags;
  ApplyToRunSL(*f->FeatureSet, latn, lang, run->Items(0), tags, 0, true);
  EXPECT_EQ(fLog, "");
  const TOTLFDebugData& data = run->Items(0).DebugData();
  EXPECT_EQ(data.Items(data.Count() - 1).DisplayName(),
            "Error: Script mismatch; ensure the OpenType features are within the correct script");
  ApplyToRunSL(*f->FeatureSet, latn, lang, run->Items(1), tags, 0, true);  // Hebrew is shaped
  EXPECT_EQ(fLog, "liga");
}

// A read-only set keeps what it worked out for a language system: each direction and kind of
// script, mode and tag list gets its own, and a set changed since (out of the read-only state and
// back, or its features filled while read-only) is shaped as it is now.
TEST_F(ApplyFeaturesTest, ReadOnlySetShapesEachSegmentAsItsLayoutNowStands) {
  TAbstractFeatureSetLookup* ltra = Logger("ltra");
  TAbstractFeatureSetLookup* rtla = Logger("rtla");
  TAbstractFeatureSetLookup* smcp = Logger("smcp");
  TAbstractFeatureSetLookup* liga = Logger("liga");
  TAbstractFeatureSetLookup* kern = Logger("kern", 2);
  TOpenTypeFeatureLanguage* dflt =
      AddFeatures(*f->FeatureSet, "DFLT", {{"ltra", {ltra}}, {"rtla", {rtla}}, {"smcp", {smcp}}, {"liga", {liga}}, {"kern", {kern}}});
  f->FeatureSet->SetIsReadOnly(true);
  TOpenTypeFeatureTagRecList smcpKern;
  smcpKern.AddFeature(ScriptTagValue("smcp"));
  smcpKern.AddFeature(ScriptTagValue("kern"));
  const struct {
    const char* name;
    std::u16string text;
    bool layout;
    TOpenTypeFeatureTagRecList tags;
    const char* log;
  } cases[] = {
      {"Latin, then Hebrew", u"ab \u05D0", true, {}, "ltra liga kern rtla liga kern"},
      {"Hebrew, then Latin", u"\u05D0 ab", true, {}, "rtla liga kern ltra liga kern"},
      {"a user feature", u"ab", true, smcpKern, "ltra smcp liga kern"},
      {"selected features", u"ab \u05D0", false, smcpKern, "smcp kern smcp kern"},
      {"the default features again", u"ab", true, {}, "ltra liga kern"},
  };
  for (int pass = 0; pass < 2; ++pass)
    for (const auto& c : cases) EXPECT_EQ(Shape(c.text, c.layout, c.tags), c.log) << c.name << ", pass " << pass;
  EXPECT_NE(TraceOf(0).find("using features from"), std::string::npos) << "the trace still names the features";

  // Changed outside the read-only state.
  f->FeatureSet->SetIsReadOnly(false);
  TAbstractFeatureSetLookup* added = Logger("added");
  dflt->Features().FindByTag(TOpenTypeFeatureTagRec::FromString("liga"))->Lookups().Add(added);
  f->FeatureSet->SetIsReadOnly(true);
  EXPECT_EQ(Shape(u"ab", true), "ltra liga added kern");
  // Filled while read-only, as a reader fills it.
  TAbstractFeatureSetLookup* ccmp = Logger("ccmp");
  AddFeatures(*f->FeatureSet, "DFLT", {{"ccmp", {ccmp}}});
  EXPECT_EQ(Shape(u"ab", true), "ltra liga added ccmp kern");
}

// A feature variation takes part per segment: at a location where its conditions hold the pair of
// its feature applies the lookups of the feature put in its place, elsewhere the feature's own; the
// trace names the variation only where it is in force.
TEST_F(ApplyFeaturesTest, FeatureVariationFollowsEachSegmentsLocation) {
  TAbstractFeatureSetLookup* liga = Logger("liga");
  TAbstractFeatureSetLookup* heavy = Logger("heavy");
  AddFeatures(*f->FeatureSet, "latn", {{"liga", {liga}}});
  TOpenTypeFeature* from = f->FeatureSet->Scripts().FindByTag(TOpenTypeScriptTag::FromString("latn"))->DefaultLanguage()->Features().First();
  TOpenTypeFeature* to = f->FeatureSet->AddVarFeature(TOpenTypeFeatureTagRec::FromString("liga"));
  to->Lookups().Add(heavy);
  TVariationAxis wght;
  wght.InitByTag("wght");
  wght.minValue = 100, wght.defaultValue = 400, wght.maxValue = 900;
  TOpenTypeFeatureVariation* variation = f->FeatureSet->Variations().AddVariation();
  variation->AddCondition(&wght, 0.5, 1.0);
  variation->Substitutions().AddSubstitution(from, to);
  f->FeatureSet->SetIsReadOnly(true);
  TVarTuple boldAt, lightAt;
  boldAt.Add(0.8);
  lightAt.Add(0.1);
  TLayerInterpolated bold(boldAt), light(lightAt);
  for (int pass = 0; pass < 2; ++pass) {
    fLog.clear();
    fLast.clear();
    run->ClearAndInit(false);
    run->AddString(u"ab", &bold);
    run->AddString(u"ab", &light);
    run->AddString(u"ab", &bold);
    run->Prepare(0);
    ASSERT_EQ(run->Count(), 3);
    TOpenTypeFeatureTagRecList tags;
    std::vector<std::string> logs;
    for (int32_t i = 0; i < run->Count(); ++i) {
      fLog.clear();
      fLast.clear();
      ApplyToRun(*f->FeatureSet, run->Items(i), tags, 0, true);
      logs.push_back(fLog);
    }
    EXPECT_EQ(logs, (std::vector<std::string>{"heavy", "liga", "heavy"})) << "pass " << pass;
    auto items = [&](int32_t aSegment) {
      std::string out;
      const TOTLFDebugData& data = run->Items(aSegment).DebugData();
      for (int32_t k = 0; k < data.Count(); ++k) out += data.Items(k).DisplayName() + "\n";
      return out;
    };
    EXPECT_NE(items(0).find("Variation (wght: 650 to 900)"), std::string::npos) << items(0);
    EXPECT_EQ(items(1).find("Variation"), std::string::npos) << items(1);
  }
}

// A lookup of many subtables tries at each glyph the subtables that can begin there and those
// that cannot tell, in list order, and the first that applies wins: as when every subtable is
// tried (with the trace on, or in a set that may change).
TEST_F(ApplyFeaturesTest, LookupOfManySubtablesTriesThemInListOrder) {
  auto id = [&](char aGlyph) { return f->Font->GlyphByName(std::string(1, aGlyph))->GlyphIndex(); };
  const struct {
    std::string first;  // the glyphs it says it can begin at; "?" it cannot tell
    char appliesAt;     // 0: nowhere
  } subs[] = {{"b", 0}, {"?", 'c'}, {"ab", 'b'}, {"a", 'a'}, {"a", 'a'}, {"d", 0}, {"d", 0}, {"d", 0}, {"d", 0}, {"d", 'd'}, {"d", 'd'}, {"e", 'e'}};
  auto* lookup = static_cast<testing::TTestLookup*>(Logger("many"));
  lookup->SubTables().Clear();
  for (size_t k = 0; k < std::size(subs); ++k) {
    auto& sub = static_cast<testing::TTestSub&>(*lookup->AddSubTable());
    sub.fTells = subs[k].first != "?";
    for (char g : subs[k].first)
      if (g != '?') sub.fFirst.push_back(id(g));
    const char at = subs[k].appliesAt;
    sub.fApply = [this, k, at](TScriptSegment& s, int32_t i) {
      if (s.Items(i).Glyph()->GlyphName() != std::string(1, at)) return false;
      fLog += (fLog.empty() ? "" : " ") + s.Items(i).Glyph()->GlyphName() + ":" + std::to_string(k);
      return true;
    };
  }
  AddFeatures(*f->FeatureSet, "latn", {{"liga", {lookup}}});
  const std::string expected = "a:3 b:2 c:1 d:9";
  EXPECT_EQ(Shape(u"abcdf", true), expected) << "every subtable tried, with the trace";
  f->FeatureSet->SetIsReadOnly(true);
  for (bool trace : {false, true}) {
    fLog.clear();
    run->SetTracing(trace);
    run->ClearAndInit(false);
    run->AddString(u"abcdf");
    run->Prepare(0);
    TOpenTypeFeatureTagRecList tags;
    for (int32_t i = 0; i < run->Count(); ++i) ApplyToRun(*f->FeatureSet, run->Items(i), tags, 0, true);
    EXPECT_EQ(fLog, expected) << (trace ? "with" : "without") << " the trace";
  }
}

}  // namespace
}  // namespace vm::fe
