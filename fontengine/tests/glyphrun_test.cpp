// The glyph run: text into script segments, slash escapes, missing characters, the trace with its
// break point, the time budget, the run's random sequence, the segment's navigation and skipping,
// and the edits lookups make through a segment with their ligature and component numbering.
#include <gtest/gtest.h>

#include <functional>

#include "common/utils/readerwriter.h"
#include "fontengine/shaping/applyfeatures.h"
#include "fontengine/tests/shapingfixture.h"
#include "fontengine/tests/shapinglookups.h"
#include "fontengine/unicode/glyphnames.h"
#include "fontengine/unicode/scripttags.h"

namespace vm::fe {
namespace {

using testing::RunGlyphNames;
using testing::TShapingFixtureFont;
using testing::TTestGlyph;

// ASCII glyphs named "uniXXXX", Hebrew alef..tav, Arabic beh, reh, fatha, kasra, shadda, a mark
// glyph "acute", an unmapped glyph "b", and glyphs for ligature tests.
std::vector<TTestGlyph> Glyphs() {
  std::vector<TTestGlyph> out;
  char name[16];
  for (int32_t c = 0x20; c < 0x7F; ++c) {
    std::snprintf(name, sizeof name, "uni%04X", c);
    out.push_back({name, {c}, 500, gotBase});
  }
  for (int32_t c = 0x05D0; c <= 0x05EA; ++c) {
    std::snprintf(name, sizeof name, "uni%04X", c);
    out.push_back({name, {c}, 600, gotBase});
  }
  for (int32_t c : {0x0628, 0x0631, 0x0644}) {
    std::snprintf(name, sizeof name, "uni%04X", c);
    out.push_back({name, {c}, 400, gotBase});
  }
  for (int32_t c : {0x064E, 0x0650, 0x0651, 0x0301}) {
    std::snprintf(name, sizeof name, "uni%04X", c);
    out.push_back({name, {c}, 0, gotMark});
  }
  out.push_back({"b", {}, 500, gotBase});
  out.push_back({"f_i", {}, 900, gotLigature});
  out.push_back({"m1", {}, 0, gotMark});
  return out;
}

class GlyphRunTest : public ::testing::Test {
 protected:
  GlyphRunTest() { run.SetTracing(true); }  // the cases read the trace
  TShapingFixtureFont f{Glyphs()};
  TGlyphRun run{*f.Font};
};

// "uni0061 uni0062|..." with ASCII names shortened to their characters.
std::string Short(const TGlyphRun& aRun) {
  std::string s = RunGlyphNames(aRun), out;
  for (size_t i = 0; i < s.size();) {
    if (s.compare(i, 3, "uni") == 0 && i + 7 <= s.size()) {
      const int c = std::stoi(s.substr(i + 3, 4), nullptr, 16);
      if (c > 0x20 && c < 0x7F) {
        out += static_cast<char>(c);
        i += 7;
        continue;
      }
      if (c == 0x20) {
        out += "_";
        i += 7;
        continue;
      }
    }
    out += s[i++];
  }
  return out;
}

TEST_F(GlyphRunTest, TextIsCutIntoScriptSegments) {
  struct Case {
    std::u16string text;
    std::string glyphs;
    std::vector<std::string> scripts;
  } cases[] = {
      {u"abc", "a b c", {"latn"}},
      {u"\u05D0\u05D1 123", "uni05D0 uni05D1|_ 1 2 3", {"hebr", "latn"}},  // the space goes with the digits
      {u"ab\r\ncd", "a b newline|c d", {"latn", "latn"}},
      {u"a\tb", "a _ b", {"latn"}},
      {u"a\u00E9b", "a .notdef b", {"latn"}},          // a missing character shows as the first glyph
      {u"a\u0416b", "a|.notdef|b", {"latn", "cyrl", "latn"}},  // and keeps its script
      {u" 12 ", "_ 1 2 _", {"latn"}},          // neutral: the default script after Prepare
      {u"\u0628\u064E\u0631", "uni0628 uni064E uni0631", {"arab"}},
  };
  for (const Case& c : cases) {
    run.SetTracing(true);  // the trace is read
    run.ClearAndInit(false);
    run.AddString(c.text);
    run.Prepare(0);
    EXPECT_EQ(Short(run), c.glyphs) << Utf16ToUtf8(c.text);
    ASSERT_EQ(run.Count(), static_cast<int32_t>(c.scripts.size())) << Utf16ToUtf8(c.text);
    for (size_t i = 0; i < c.scripts.size(); ++i)
      EXPECT_EQ(run.Items(static_cast<int32_t>(i)).Script(), ScriptTagValue(c.scripts[i])) << Utf16ToUtf8(c.text);
  }
}

TEST_F(GlyphRunTest, DirectionsAndLineBreaks) {
  run.AddString(u"\u05D0 12\n\u0628");
  run.Prepare(0);
  ASSERT_EQ(run.Count(), 3);
  EXPECT_EQ(run.Items(0).BidiClass(), bcRightToLeft);
  EXPECT_EQ(run.Items(1).BidiClass(), bcLeftToRight);
  EXPECT_TRUE(run.Items(1).EndsWithNewLine());
  const TGlyphPositioning& lf = run.Items(1).Items(run.Items(1).Count() - 1);
  EXPECT_EQ(lf.Glyph()->GlyphIndex(), 0);
  EXPECT_EQ(lf.AdvanceWidth(), 0);
  EXPECT_FALSE(lf.IncludeGSUB);
  EXPECT_EQ(run.Items(2).BidiClass(), bcArabicLetter);
  EXPECT_TRUE(run.MissingChars().empty());  // the line feed is not missing
}

TEST_F(GlyphRunTest, SlashEscapes) {
  struct Case {
    std::u16string text;
    std::string glyphs;
  } cases[] = {
      {u"a/b\\c", "a b c"},
      {u"a/b c", "a b _ c"},
      {u"//", "/"},
      {u"/newline x", "newline|x"},
      {u"/x!", "/ x !"},
      {u"/uni0041/65/u0042", "A A B"},
      {u"/?", "b"},  // the active glyph
      {u"/otsettings+smcp-liga x", "|x"},
      {u"/otsettings +smcp", "|+ s m c p"},  // a blank ends the settings
  };
  for (const Case& c : cases) {
    run.SetTracing(true);  // the trace is read
    run.ClearAndInit(false);
    run.AddText(c.text, f.G("b"));
    EXPECT_EQ(Short(run), c.glyphs) << Utf16ToUtf8(c.text);
  }
  run.SetTracing(true);  // the trace is read
  run.ClearAndInit(false);
  run.AddText(u"/otsettings=liga+normalize-kern x", nullptr);
  ASSERT_EQ(run.Count(), 2);
  const TScriptSegment& settings = run.Items(0);
  EXPECT_TRUE(settings.FeatureTagsOnly());
  EXPECT_TRUE(settings.ClearCurrentFeatureTags());
  TOpenTypeFeatureTagRecList tags;
  tags.AddFeature(ScriptTagValue("kern"));
  tags.AddFeature(ScriptTagValue("smcp"));
  settings.OverrideFeatureSettings(tags);
  EXPECT_EQ(tags, (TOpenTypeFeatureTagRecList{{ScriptTagValue("liga"), kNormalizeTag}}));
}

TEST_F(GlyphRunTest, MissingCharactersAreListedOnceAndNamedInTheTrace) {
  run.AddString(u"\u0417a\u0416\u0417");
  EXPECT_EQ(run.MissingChars(), (std::vector<int32_t>{0x417, 0x416}));
  run.AddMissingCharsToDebug();
  ASSERT_GE(run.DebugRoot().Count(), 1);
  EXPECT_EQ(run.DebugRoot().Items(0).DisplayName(),
            "Missing characters: /" + Utf16ToUtf8(GetDefaultGlyphName(0x416)) + "/" + Utf16ToUtf8(GetDefaultGlyphName(0x417)));
}

TEST_F(GlyphRunTest, BreakPointStatesFollowCreationNumbers) {
  run.SetTracing(true);  // the trace is read
  run.ClearAndInit(true);
  run.SetBreakPoint(5);
  for (int i = 0; i < 6; ++i) run.DebugRoot().StoreRootPlain("n");
  const TBreakPointState expected[] = {bpsProcessed, bpsProcessed, bpsProcessed, bpsProcessed, bpsAtBreakPoint, bpsIgnored};
  for (int i = 0; i < 6; ++i) EXPECT_EQ(run.DebugRoot().Items(i).BreakPointState(), expected[i]) << i;
  EXPECT_TRUE(run.AtBreakPoint());
  run.SetBreakPoint(-1);
  EXPECT_EQ(run.DebugRoot().Items(0).BreakPointState(), bpsNone);
  EXPECT_FALSE(run.AtBreakPoint());
}

TEST_F(GlyphRunTest, ResetRestartsTheRandomSequence) {
  std::vector<uint32_t> first, second;
  for (int i = 0; i < 5; ++i) first.push_back(run.Random()());
  run.SetTracing(true);  // the trace is read
  run.ClearAndInit(false);
  for (int i = 0; i < 5; ++i) second.push_back(run.Random()());
  EXPECT_EQ(first, second);
}

TEST_F(GlyphRunTest, LigaTraceAndBreakPointStopLookups) {
  // f and i form a ligature under 'liga'.
  TAbstractFeatureSetLookup* liga = testing::AddLigature(*f.FeatureSet, *f.Font, "lig", "uni0066", "uni0069", "f_i");
  testing::AddFeatures(*f.FeatureSet, "latn", {{"liga", {liga}}});
  run.SetTracing(true);  // the trace is read
  run.ClearAndInit(false);
  run.AddString(u"fix");
  run.Prepare(0);
  TOpenTypeFeatureTagRecList tags;
  tags.AddFeature(ScriptTagValue("liga"));
  ApplyToRun(*f.FeatureSet, run.Items(0), tags, 0, false);
  EXPECT_EQ(Short(run), "f_i x");
  TOTLFDebugData& data = run.Items(0).DebugData();
  data.RemoveUnused();
  const TOTLFDebugActions* feature = nullptr;
  for (int32_t i = 0; i < data.Count(); ++i)
    if (auto* n = dynamic_cast<TOTLFDebugFeature*>(&data.Items(i))) feature = n;
  ASSERT_NE(feature, nullptr);
  ASSERT_EQ(feature->Count(), 1);
  const auto& lookup = dynamic_cast<const TOTLFDebugActions&>(feature->Items(0));
  EXPECT_EQ(lookup.DisplayName(), "lig (Ligature)");
  ASSERT_EQ(lookup.Count(), 1);
  const auto& sub = dynamic_cast<const TOTLFDebugActions&>(lookup.Items(0));
  ASSERT_EQ(sub.Count(), 1);
  EXPECT_EQ(sub.Items(0).DisplayName(), "Index 0 : uni0066 uni0069 -> f_i");
  EXPECT_TRUE(run.Items(0).Items(0).Actions().Involve(sub.Items(0)));

  // With the break point at the segment's own node nothing is applied.
  run.SetTracing(true);  // the trace is read
  run.ClearAndInit(true);
  run.SetBreakPoint(1);
  run.AddString(u"fix");
  run.Prepare(0);
  ApplyToRun(*f.FeatureSet, run.Items(0), tags, 0, false);
  EXPECT_EQ(Short(run), "f i x");
}

TEST_F(GlyphRunTest, OutOfTimeStopsAtTheNextLookupAndKeepsEarlierOnes) {
  uint64_t now = 0;
  TGlyphRun timed(*f.Font, [&now] { return now; });
  TAbstractFeatureSetLookup* first = testing::AddSingleSubst(*f.FeatureSet, *f.Font, "s1", {{"uni0061", "uni0062"}});
  TAbstractFeatureSetLookup* clock = testing::AddTestLookup(*f.FeatureSet, "clock", 11, [&now](TScriptSegment&, int32_t) {
    now = 5000;  // the budget runs out while this lookup works
    return false;
  });
  TAbstractFeatureSetLookup* last = testing::AddSingleSubst(*f.FeatureSet, *f.Font, "s2", {{"uni0062", "uni0063"}});
  testing::AddFeatures(*f.FeatureSet, "latn", {{"liga", {first, clock, last}}});
  TOpenTypeFeatureTagRecList tags;
  timed.AddString(u"a");
  timed.Prepare(1000);
  EXPECT_THROW(
      {
        try {
          ApplyToRun(*f.FeatureSet, timed.Items(0), tags, 0, true);
        } catch (const EShapingOutOfTime& e) {
          EXPECT_STREQ(e.what(), "Shaping engine out of time");
          throw;
        }
      },
      EShapingOutOfTime);
  EXPECT_EQ(Short(timed), "b");
  // Prepare(0) never times out.
  timed.SetTracing(true);  // the trace is read
  timed.ClearAndInit(false);
  timed.AddString(u"a");
  timed.Prepare(0);
  now = 1u << 30;
  EXPECT_FALSE(timed.OutOfTime());
}

// ---- segment navigation ----

class SegmentTest : public GlyphRunTest {
 protected:
  // A segment of the glyphs by name (types from the font).
  TScriptSegment& Segment(const std::vector<std::string>& aNames, const char* aScript = "latn") {
    run.SetTracing(true);  // the trace is read
    run.ClearAndInit(false);
    for (const std::string& n : aNames) {
      TShapingGlyph* g = f.G(n);
      run.AddGlyph(g, nullptr, g->FirstCodePoint(), true);
    }
    run.Items(0).SetScript(ScriptTagValue(aScript));
    return run.Items(0);
  }
};

TEST_F(SegmentTest, SkippingAndNavigation) {
  TScriptSegment& s = Segment({"uni0061", "m1", "uni0301", "uni0062", "f_i"});
  EXPECT_EQ(s.GetNextCompGlyph(0, lfIgnoreMarks, nullptr), 3);
  TGlyphClass filter(f.FeatureSet.get(), gcsUser);
  filter.AddGlyph(f.G("uni0301"));
  EXPECT_EQ(s.GetNextCompGlyph(0, 0, &filter), 2);  // m1 is not in the filter
  EXPECT_EQ(s.GetNextCompGlyph(3, lfIgnoreLigatures, nullptr), -1);
  EXPECT_EQ(s.GetPrevCompGlyph(3, lfIgnoreMarks, nullptr), 0);
  EXPECT_EQ(s.GetPrecedingBaseGlyph(2, 0, nullptr, 3), 0);   // mark-to-base passes the marks
  EXPECT_EQ(s.GetPrecedingBaseGlyph(1, 0, nullptr, 4), -1);  // mark-to-mark after a base
  EXPECT_EQ(s.GetPrecedingBaseGlyph(2, 0, nullptr, 4), 1);
  EXPECT_EQ(s.GetPrecedingBaseGlyph(0, 0, nullptr, 3), -1);
  EXPECT_EQ(s.GetLigatureGlyph(4), 4);
  EXPECT_EQ(s.GetLigatureGlyph(3), -1);
  EXPECT_EQ(s.SequenceIndex(0), 0);
  s.ResetSequence();
  s.MarkInSequence(2);
  s.MarkInSequence(4);
  EXPECT_EQ(s.SequenceIndex(0), 2);
  EXPECT_EQ(s.SequenceIndex(1), 4);
  EXPECT_EQ(s.SequenceIndex(2), -1);
  EXPECT_TRUE(s.ValidInputCountExact(3));
  s.SetOperateRangeLength(2);
  EXPECT_FALSE(s.ValidInputCountExact(3));
  EXPECT_TRUE(s.ValidInputCount(2));
  EXPECT_FALSE(s.ValidInputCount(3));
}

TEST_F(SegmentTest, PositionalFeatures) {
  run.SetTracing(true);  // the trace is read
  run.ClearAndInit(false);
  run.AddString(u"a bc 1");
  TScriptSegment& latin = run.Items(0);
  const uint32_t isol = ScriptTagValue("isol"), init = ScriptTagValue("init"), fina = ScriptTagValue("fina"),
                 medi = ScriptTagValue("medi");
  EXPECT_TRUE(latin.DoProcess(isol, 0));
  EXPECT_TRUE(latin.DoProcess(init, 2));
  EXPECT_TRUE(latin.DoProcess(fina, 3));
  EXPECT_FALSE(latin.DoProcess(init, 3));
  EXPECT_FALSE(latin.DoProcess(init, 5));  // a digit is no letter
  EXPECT_TRUE(latin.DoProcess(ScriptTagValue("liga"), 5));

  // beh beh beh: initial, medial, final; beh reh: reh is final; a lone beh is isolated.
  run.SetTracing(true);  // the trace is read
  run.ClearAndInit(false);
  run.AddString(u"\u0628\u0628\u064E\u0628 \u0628\u0631 \u0628");
  TScriptSegment& arabic = run.Items(0);
  ASSERT_EQ(arabic.Script(), ScriptTagValue("arab"));
  const int32_t forms[] = {3, 4, 0, 5, 1, 3, 5, 1, 2};
  for (int32_t i = 0; i < arabic.Count(); ++i) EXPECT_EQ(arabic.GetJoiningForm(i), forms[i]) << i;
  EXPECT_TRUE(arabic.DoProcess(medi, 1));
  EXPECT_FALSE(arabic.DoProcess(init, 1));
  EXPECT_TRUE(arabic.DoProcess(isol, 8));
}

// The joining forms follow the edits that change them: a glyph that becomes a mark, glyphs
// inserted by a multiple substitution, components joined into a ligature; and a substitution that
// changes no glyph's kind leaves them.
TEST_F(SegmentTest, JoiningFormsFollowTheEdits) {
  run.SetTracing(true);  // the trace is read
  run.ClearAndInit(false);
  run.AddString(u"\u0628\u0628 \u0628\u0628");
  TScriptSegment& s = run.Items(0);
  ASSERT_EQ(s.Script(), ScriptTagValue("arab"));
  struct TStep {
    const char* Name;
    std::function<void()> Edit;
    std::vector<int32_t> Forms;
  };
  const TStep steps[] = {
      {"as typed", [] {}, {3, 5, 1, 3, 5}},
      {"a reh for the last beh (no kind changes)", [&] { s.StoreSubstitutionSingle(4, f.G("uni0631")); }, {3, 5, 1, 3, 5}},
      {"a mark for the second beh", [&] { s.StoreSubstitutionSingle(1, f.G("m1")); }, {2, 5, 1, 3, 5}},
      {"the third beh made two", [&] { s.StoreSubstitutionMultiple(3, {{f.G("uni0628")}, {f.G("uni0628")}}, 0); }, {2, 5, 1, 3, 4, 5}},
      {"the two made one", [&] { s.StoreSubstitutionLigature(3, {&s.Items(3), &s.Items(4)}, false, f.G("uni0628")); }, {2, 5, 1, 3, 5}},
      {"a beh for the mark", [&] { s.StoreSubstitutionSingle(1, f.G("uni0628")); }, {3, 5, 1, 3, 5}},
  };
  for (const TStep& step : steps) {
    SCOPED_TRACE(step.Name);
    step.Edit();
    std::vector<int32_t> forms;
    for (int32_t i = 0; i < s.Count(); ++i) forms.push_back(s.GetJoiningForm(i));
    EXPECT_EQ(forms, step.Forms);
  }
}

// ---- edits ----

TEST_F(SegmentTest, SingleSubstitutionKeepsNumberingAndActions) {
  TScriptSegment& s = Segment({"uni0061", "uni0062", "uni0063", "uni0064", "uni0065"});
  s.Items(2).SetLigatureIndex(7);
  s.Items(2).SetComponentIndex(1);
  s.StoreSubstitutionSingle(2, f.G("uni0078"));  // no subtable in the trace: the error, the edit still made
  EXPECT_EQ(s.Count(), 5);
  EXPECT_EQ(s.Items(2).GlyphName(), "uni0078");
  EXPECT_EQ(s.Items(2).LigatureIndex(), 7);
  EXPECT_EQ(s.Items(2).ComponentIndex(), 1);
  EXPECT_GE(s.RunIndex(), 2);
  EXPECT_EQ(s.Items(2).OriginalCodepoint(), 'x');
  bool failed = false;
  for (int32_t i = 0; i < s.DebugData().Count(); ++i)
    failed |= s.DebugData().Items(i).DisplayName() == "Error: Failed to store substitution";
  EXPECT_TRUE(failed);
}

TEST_F(SegmentTest, MultipleSubstitution) {
  TScriptSegment& s = Segment({"uni0061", "uni0062", "uni0063"});
  s.StoreSubstitutionMultiple(1, {{f.G("uni0078")}, {f.G("uni0079"), f.G("uni007A")}, {f.G("uni0041")}}, 1);
  EXPECT_EQ(Short(run), "a x z A c");  // class 1 has a glyph at position 1, the others take their first
  EXPECT_EQ(s.RunIndex(), 3);
  s.StoreSubstitutionMultiple(0, {}, 0);  // an empty output deletes
  EXPECT_EQ(Short(run), "x z A c");
  bool warned = false;
  for (int32_t i = 0; i < s.DebugData().Count(); ++i)
    warned |= s.DebugData().Items(i).DisplayName() ==
              "Warning: Substitution (index 0 - uni0061) is used as delete which is strongly discouraged";
  EXPECT_TRUE(warned);
}

TEST_F(SegmentTest, LigatureNumbersTheMarksAroundItsComponents) {
  TScriptSegment& s = Segment({"uni0066", "m1", "uni0069", "uni0301", "uni0062"});
  s.StoreSubstitutionLigature(0, {&s.Items(0), &s.Items(2)}, false, f.G("f_i"));
  EXPECT_EQ(Short(run), "f_i m1 uni0301 b");
  EXPECT_EQ(s.Items(0).LigatureIndex(), 2);
  EXPECT_EQ(s.Items(1).LigatureIndex(), 2);
  EXPECT_EQ(s.Items(1).ComponentIndex(), 0);
  EXPECT_EQ(s.Items(2).ComponentIndex(), 1);  // the mark after i
  EXPECT_EQ(s.Items(2).LigatureIndex(), 2);

  TScriptSegment& m = Segment({"uni0066", "uni0069"});
  m.StoreSubstitutionLigature(0, {&m.Items(0), &m.Items(1)}, true, f.G("f_i"));
  EXPECT_EQ(m.LigatureIndexCounter(), 1);
  EXPECT_EQ(m.Items(0).LigatureIndex(), 0);
}

// A ligature numbers the glyphs after each of its components (up to a ligature glyph) with that
// component's number, a later component's numbers over an earlier's: the one walk over the glyphs
// gives what numbering after each component in turn gives, glyph by glyph.
TEST_F(SegmentTest, LigatureNumberingInOneWalkEqualsNumberingAfterEachComponent) {
  struct TCase {
    std::vector<std::string> Glyphs;
    std::vector<int32_t> Components;  // positions, ascending
  };
  const TCase cases[] = {
      {{"uni0066", "m1", "uni0069", "uni0301", "uni0062"}, {0, 2}},
      {{"uni0066", "uni0069"}, {0, 1}},
      {{"uni0066", "m1", "f_i", "m1", "uni0069", "m1", "uni0062"}, {0, 4}},  // a ligature between
      {{"uni0066", "f_i", "uni0069", "m1"}, {0, 1, 2}},                      // a component that is one
      {{"uni0066", "m1", "uni0069", "m1", "uni006C", "f_i", "m1"}, {0, 2, 4}},
      {{"uni0061", "uni0066", "m1", "uni0069"}, {1}},
      {{"uni0066", "uni0069", "uni006C"}, {0, 2}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.Glyphs));
    std::vector<std::pair<int32_t, int32_t>> each, walked;
    for (bool oneWalk : {false, true}) {
      TScriptSegment& s = Segment(c.Glyphs);
      for (int32_t i = 0; i < s.Count(); ++i) {
        s.Items(i).SetLigatureIndex(100 + i);  // numbers a walk leaves alone stay visible
        s.Items(i).SetComponentIndex(200 + i);
      }
      s.IncLigatureIndex();
      if (oneWalk) {
        s.SetMarkComponentIndexesAfter(c.Components);
      } else {
        for (size_t k = 0; k < c.Components.size(); ++k) s.SetMarkComponentIndexAfter(&s.Items(c.Components[k]), static_cast<int32_t>(k));
      }
      for (int32_t i = 0; i < s.Count(); ++i) (oneWalk ? walked : each).emplace_back(s.Items(i).LigatureIndex(), s.Items(i).ComponentIndex());
    }
    EXPECT_EQ(walked, each);
  }
}

// The input sequence (the glyphs marked InSequence, in order) is found the same after every kind
// of edit: each step is checked against the marks themselves.
TEST_F(SegmentTest, SequencePositionsFollowTheEdits) {
  TScriptSegment& s = Segment({"uni0061", "uni0062", "uni0063", "uni0064", "uni0065", "uni0066", "uni0069"});
  auto check = [&](const char* aStep) {
    SCOPED_TRACE(aStep);
    std::vector<int32_t> marked;
    for (int32_t i = 0; i < s.Count(); ++i)
      if (s.Items(i).InSequence) marked.push_back(i);
    for (int32_t k = 0; k <= s.Count(); ++k)
      EXPECT_EQ(s.SequenceIndex(k), k < static_cast<int32_t>(marked.size()) ? marked[static_cast<size_t>(k)] : -1) << k;
  };
  check("every glyph starts in the sequence");
  s.ResetSequence();
  check("reset");
  s.MarkInSequence(4);
  s.MarkInSequence(5);
  check("two marked");
  s.StoreSubstitutionMultiple(1, {{f.G("uni0078")}, {f.G("uni0079")}}, 0);  // before the marks: they move up
  check("multiple before");
  s.StoreSubstitutionSingle(0, f.G("uni007A"));  // a new glyph is in the sequence
  check("single at the start");
  s.StoreSubstitutionMultiple(3, {}, 0);  // a deletion before the marks: they move down
  check("deleted before");
  s.StoreSubstitutionLigature(4, {&s.Items(4), &s.Items(5)}, false, f.G("f_i"));
  check("ligature of the marked");
  const int32_t count = s.Count();
  s.StoreSubstitutionLigature(1, {&s.Items(1)}, false, f.G("f_i"));  // a ligature of one glyph replaces it
  EXPECT_EQ(s.Count(), count);
  EXPECT_EQ(s.Items(1).GlyphName(), "f_i");
  check("ligature of one glyph");
  s.ResetSequence();
  s.MarkInSequence(s.Count() - 1);
  s.StoreSubstitutionMultiple(s.Count() - 1, {{f.G("uni0041")}, {f.G("uni0042")}}, 0);
  check("multiple at the end");
  s.ResetSequence();
  check("reset again");
}

TEST_F(SegmentTest, PositioningEdits) {
  TScriptSegment& s = Segment({"uni0061", "uni0301", "uni0062"});
  TOTGPOSValue v1, v2;
  v1.fXAdvance = 30;
  v2.fXAdvance = -10;
  v2.fXPlacement = 5;
  s.StoreSingle(0, v1);
  s.StoreSingle(0, v2);
  EXPECT_EQ(s.Items(0).XAdvance(), 20);
  TOTGPOSAnchor base, mark, null;
  base.fXCoord = 250, base.fYCoord = 700, mark.fXCoord = 50, mark.fYCoord = 0, null.fIsNULL = true;
  s.StoreMark(0, 1, 0, &base, &null, false, false);
  EXPECT_EQ(s.Items(1).PlacementGlyphMarkPos(), nullptr);  // NULL: not moved
  s.StoreMark(0, 1, 0, &base, &mark, false, false);
  EXPECT_EQ(s.Items(1).PlacementGlyphMarkPos(), &s.Items(0));
  EXPECT_EQ(s.Items(1).XPlacementMrk(), 200);
  EXPECT_EQ(s.Items(1).YPlacement(), 700);
  EXPECT_EQ(s.Items(0).XPlacementVal(), 5);  // the base keeps its value record
  const int32_t before = s.RunIndex();
  s.StorePair(0, 2, TOTGPOSValue(), TOTGPOSValue(), false);
  EXPECT_EQ(s.Items(2).PlacementGlyphAdjkPos(), &s.Items(0));
  EXPECT_EQ(s.RunIndex(), std::max(before, 0));
  // An edit behind the run index leaves a warning and does not move it back.
  s.SetRunMode(rmForward);
  s.StoreSingle(2, v1);
  s.StoreSingle(0, v1);
  EXPECT_EQ(s.RunIndex(), 2);
  bool warned = false;
  for (int32_t i = 0; i < s.DebugData().Count(); ++i) warned |= s.DebugData().Items(i).DisplayName() == "Warning: Illegal run index update!";
  EXPECT_TRUE(warned);
}

TEST_F(SegmentTest, CursiveThenMarkAttachmentUndoesTheCursiveLink) {
  TScriptSegment& s = Segment({"uni0061", "uni0062"});
  TOTGPOSAnchor exit, entry;
  exit.fXCoord = 500;
  s.StoreMark(0, 1, 0, &exit, &entry, true, true);
  EXPECT_EQ(s.Items(1).ConnectGlyphCursPrev(), &s.Items(0));
  EXPECT_EQ(s.Items(0).ConnectGlyphCursNext(), &s.Items(1));
  EXPECT_TRUE(s.Items(0).NeedsCursAlignment);
  s.StoreMark(0, 1, 0, &exit, &entry, false, false);
  EXPECT_EQ(s.Items(1).ConnectGlyphCursPrev(), nullptr);
  EXPECT_EQ(s.Items(0).ConnectGlyphCursNext(), nullptr);
  TGlyphPositioningList a{&s.Items(0), &s.Items(1)}, b{&s.Items(1)};
  a.Merge(b);
  EXPECT_EQ(a, TGlyphPositioningList{&s.Items(0)});
}

}  // namespace
}  // namespace vm::fe
