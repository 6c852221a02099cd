// The context rule engine: matching (bounds, class 0, skipped marks, sequence positions across
// nested substitutions, the depth limit and the work budget) with small test lookups, and the
// readers of the three context formats against subtables compiled by fontTools.
#include <gtest/gtest.h>

#include <sstream>

#include "fontengine/shaping/applyfeatures.h"
#include "fontengine/shaping/featuresetstreams.h"
#include "fontengine/shaping/gsublookups.h"
#include "fontengine/tests/contextlookups.h"
#include "fontengine/tests/sfntfile.h"
#include "fontengine/tests/shapingfixture.h"
#include "fontengine/tests/shapinglookups.h"

namespace vm::fe {
namespace {

using testing::TShapingFixtureFont;
using testing::TTestContextLookup;

std::vector<testing::TTestGlyph> Glyphs() {
  std::vector<testing::TTestGlyph> out;
  for (const char* n : {"a", "b", "c", "d", "x", "y", "z", "a_b"}) out.push_back({n, {}, 500, gotBase});
  out.push_back({"m", {}, 0, gotMark});
  out.back().Type = gotMark;
  for (int i = 10; i < 60; ++i) out.push_back({"g" + std::to_string(i), {}, 500, gotBase});
  return out;
}

class ContextTest : public ::testing::Test {
 protected:
  TShapingFixtureFont f{Glyphs()};
  TGlyphRun run{*f.Font};
  TOpenTypeFeatureSet& set = *f.FeatureSet;

  TGlyphClass* C(std::initializer_list<const char*> aNames) {
    auto cls = std::make_unique<TGlyphClass>(&set, gcsUser);
    for (const char* n : aNames) cls->AddGlyph(f.G(n));
    cls->SetName("class" + std::to_string(set.GlyphClasses().Count()));
    return set.GlyphClasses().Add(std::move(cls));
  }
  TGlyphClass* Class0() { return set.GlyphClasses().Class0(); }
  TTestContextLookup* Context(const std::string& aName, TOTLFLookupFlags aFlags = 0) {
    auto* l = static_cast<TTestContextLookup*>(set.AddLookup(std::make_unique<TTestContextLookup>(&set)));
    l->SetName(aName);
    l->SetFlags(aFlags);
    return l;
  }
  TContextRule* Rule(TTestContextLookup* aLookup, std::vector<TGlyphClass*> aBack, std::vector<TGlyphClass*> aInput,
                     std::vector<TGlyphClass*> aAhead, std::vector<std::pair<int32_t, TAbstractFeatureSetLookup*>> aRecords) {
    TContextRule* r = aLookup->Sub().AddRule();
    for (TGlyphClass* c : aBack) r->BackTrack().Add(c);
    for (TGlyphClass* c : aInput) r->Input().Add(c);
    for (TGlyphClass* c : aAhead) r->LookAhead().Add(c);
    for (auto [seq, l] : aRecords) r->SubstTables().Add(l, seq);
    aLookup->Sub().Rules().CreatePrettyRuleNames(true);
    return r;
  }
  // Shapes the glyph names with the lookup under 'liga' (lookups applied in list order).
  std::string Shape(const std::vector<std::string>& aGlyphs, TAbstractFeatureSetLookup* aLookup) {
    if (!fLanguage) fLanguage = testing::AddFeatures(set, "latn", {{"liga", {}}});
    TOpenTypeFeature* liga = fLanguage->Features().Items(0);
    liga->Lookups().Clear();
    liga->Lookups().Add(aLookup);
    run.SetTracing(true);  // the trace is read
    run.ClearAndInit(fBreakPoints);
    for (const std::string& n : aGlyphs) run.AddGlyph(f.G(n), nullptr, -1, true);
    run.Prepare(0);
    TOpenTypeFeatureTagRecList tags;
    tags.AddFeature(ScriptTagValue("liga"));
    ApplyToRun(set, run.Items(0), tags, 0, false);
    return testing::RunGlyphNames(run);
  }
  // Every trace line below the segment's node, depth-first.
  std::vector<std::string> Trace() {
    return testing::TraceLines(run.Items(0).DebugData());
  }
  bool TraceHas(const std::string& aLine) {
    const auto t = Trace();
    return std::find(t.begin(), t.end(), aLine) != t.end();
  }
  int TraceCount(const std::string& aLine) {
    const auto t = Trace();
    return static_cast<int>(std::count(t.begin(), t.end(), aLine));
  }
  TAbstractFeatureSetLookup* Single(const std::string& aName, std::map<std::string, std::string> aMap) {
    return testing::AddSingleSubst(set, *f.Font, aName, std::move(aMap));
  }

  TOpenTypeFeatureLanguage* fLanguage = nullptr;
  bool fBreakPoints = false;  // whether Shape's run stops at its break point
};

TEST_F(ContextTest, RulesWithoutRecordsAndTheirBounds) {
  TAbstractFeatureSetLookup* toX = Single("toX", {{"a", "x"}, {"b", "x"}, {"c", "x"}});
  TTestContextLookup* ctx = Context("ctx");
  Rule(ctx, {}, {C({"a"})}, {}, {});                    // input only, no records: never matches
  Rule(ctx, {C({"b"})}, {C({"a"})}, {}, {});            // backtrack, no records: matches and changes nothing
  Rule(ctx, {}, {C({"a"})}, {}, {{0, toX}});           // never reached after b
  EXPECT_EQ(Shape({"b", "a"}, ctx), "b a");
  EXPECT_EQ(Shape({"c", "a"}, ctx), "c x");

  TTestContextLookup* bounds = Context("bounds");
  Rule(bounds, {C({"a", "b", "c"})}, {C({"a", "b", "c"})}, {C({"a", "b", "c"}), C({"a", "b", "c"})}, {{0, toX}});
  // One backtrack glyph: not at glyph 0; I + L = 3: not at the last two glyphs.
  EXPECT_EQ(Shape({"a", "b", "c", "a", "b"}, bounds), "a x c a b");
}

TEST_F(ContextTest, ClassZeroAndSkippedMarks) {
  TAbstractFeatureSetLookup* toY = Single("toY", {{"b", "y"}, {"d", "y"}, {"c", "y"}});
  TTestContextLookup* ctx = Context("ctx");
  Rule(ctx, {}, {C({"z"}), C({"c"})}, {}, {});  // class c belongs to another rule only
  Rule(ctx, {}, {C({"a"}), Class0()}, {}, {{1, toY}});
  EXPECT_EQ(Shape({"a", "d", "a", "a", "a", "c"}, ctx), "a y a a a y");  // class 0 takes d and c, not a

  TTestContextLookup* marks = Context("marks", lfIgnoreMarks);
  Rule(marks, {}, {C({"a"}), C({"b"})}, {}, {{1, toY}});
  EXPECT_EQ(Shape({"a", "m", "b"}, marks), "a m y");  // the mark is passed over and not counted
}

TEST_F(ContextTest, SequenceIndexOutOfBoundsLeavesTheOtherRecords) {
  TAbstractFeatureSetLookup* toX = Single("toX", {{"a", "x"}});
  TTestContextLookup* ctx = Context("ctx");
  Rule(ctx, {}, {C({"a"}), C({"b"})}, {}, {{2, toX}, {0, toX}});
  EXPECT_EQ(Shape({"a", "b"}, ctx), "x b");
  EXPECT_TRUE(TraceHas("Error: toX - Sequence index out of bounds 2"));
  EXPECT_TRUE(TraceHas("Match index 0 : Input: a b"));
}

TEST_F(ContextTest, SequencePositionsFollowNestedSubstitutions) {
  // A ligature of the first two inputs, then sequence index 1 is the glyph that was third.
  TAbstractFeatureSetLookup* lig = testing::AddLigature(set, *f.Font, "lig", "a", "b", "a_b");
  TAbstractFeatureSetLookup* toZ = Single("toZ", {{"c", "z"}, {"b", "z"}, {"y", "z"}});
  TTestContextLookup* ctx = Context("ctx");
  Rule(ctx, {}, {C({"a"}), C({"b"}), C({"c"})}, {}, {{0, lig}, {1, toZ}});
  EXPECT_EQ(Shape({"a", "b", "c"}, ctx), "a_b z");

  // One glyph into three at index 0, then index 1 is the second of the three.
  TAbstractFeatureSetLookup* multi = testing::AddTestLookup(set, "multi", 12, [this](TScriptSegment& s, int32_t i) {
    if (s.Items(i).Glyph()->GlyphName() != "a") return false;
    s.StoreSubstitutionMultiple(i, {{f.G("x")}, {f.G("y")}, {f.G("x")}}, 0);
    return true;
  });
  TTestContextLookup* ctx2 = Context("ctx2");
  Rule(ctx2, {}, {C({"a"}), C({"b"})}, {}, {{0, multi}, {1, toZ}});
  EXPECT_EQ(Shape({"a", "b"}, ctx2), "x z x b");
}

TEST_F(ContextTest, TheRunIndexDoesNotMoveOnAMatch) {
  // "a a a" against the rule "a a": the rule is tried again at the second a, inside the match.
  TAbstractFeatureSetLookup* toB = Single("toB", {{"a", "b"}});
  TTestContextLookup* ctx = Context("ctx");
  Rule(ctx, {}, {C({"a"}), C({"a"})}, {}, {{0, toB}});
  EXPECT_EQ(Shape({"a", "a", "a"}, ctx), "b b a");
}

// A read-only set without a trace picks the rules to try through its index (by the first glyph, and
// by the classes next to it); with a trace every rule is tried in order. Both must pick the same
// rule everywhere: rules whose backtrack or lookahead classes are disjoint (numbered), overlap (asked
// class by class), are class 0, start with class 0, and rules applied inside another rule's record.
TEST_F(ContextTest, TheRuleIndexPicksTheRuleEveryRuleWouldPick) {
  TAbstractFeatureSetLookup* toX = Single("toX", {{"a", "x"}, {"b", "x"}, {"c", "x"}, {"d", "x"}});
  TAbstractFeatureSetLookup* toY = Single("toY", {{"a", "y"}, {"b", "y"}, {"c", "y"}, {"d", "y"}});
  TAbstractFeatureSetLookup* toZ = Single("toZ", {{"a", "z"}, {"b", "z"}, {"c", "z"}, {"d", "z"}, {"x", "z"}});
  TGlyphClass *ab = C({"a", "b"}), *c = C({"c"}), *d = C({"d"}), *cd = C({"c", "d"}), *m = C({"m"});
  // The nested lookup: rules with probes, applied at depth 1.
  TTestContextLookup* inner = Context("inner");
  Rule(inner, {d}, {ab}, {}, {{0, toZ}});
  Rule(inner, {}, {ab, c}, {}, {{0, toY}});
  Rule(inner, {}, {ab}, {}, {{0, toX}});
  // Classes next to the first glyph that are disjoint on each side (numbered) ...
  TTestContextLookup* ctx = Context("ctx");
  Rule(ctx, {c}, {ab}, {}, {{0, toX}});              // backtrack c
  Rule(ctx, {}, {ab, d}, {}, {{0, toY}});            // then d
  Rule(ctx, {d}, {ab}, {c}, {{0, toZ}});             // backtrack d, lookahead c
  Rule(ctx, {}, {c}, {c, ab}, {{0, toX}});
  Rule(ctx, {Class0()}, {d}, {}, {{0, toZ}});        // a class-0 probe
  Rule(ctx, {}, {Class0(), ab}, {}, {{1, toX}});     // starts with class 0
  Rule(ctx, {}, {d, ab}, {}, {{1, inner}});          // the inner lookup on the second glyph
  Rule(ctx, {}, {ab}, {ab}, {{0, inner}});
  Rule(ctx, {}, {m}, {ab}, {{1, toY}});
  Rule(ctx, {}, {ab}, {}, {{0, toY}});
  // ... and classes that overlap (asked one by one).
  TTestContextLookup* overlapping = Context("overlapping");
  Rule(overlapping, {cd}, {c}, {}, {{0, toY}});
  Rule(overlapping, {d}, {c}, {}, {{0, toZ}});
  Rule(overlapping, {}, {c}, {cd, ab}, {{0, toX}});
  Rule(overlapping, {}, {c}, {c}, {{0, inner}});
  Rule(overlapping, {}, {ab, cd}, {}, {{0, toZ}});
  Rule(overlapping, {}, {ab, d}, {}, {{0, toX}});
  // First classes that share a glyph (b): its rules come from both, in rule order.
  TGlyphClass* bc = C({"b", "c"});
  TTestContextLookup* sharedFirst = Context("sharedFirst");
  Rule(sharedFirst, {}, {ab}, {d}, {{0, toX}});
  Rule(sharedFirst, {}, {bc}, {ab}, {{0, toY}});
  Rule(sharedFirst, {c}, {ab}, {}, {{0, toZ}});
  Rule(sharedFirst, {}, {bc}, {}, {{0, inner}});
  Rule(sharedFirst, {}, {ab}, {}, {{0, toY}});
  const std::vector<std::string> letters = {"a", "b", "c", "d", "x", "m"};
  uint32_t seed = 12345;
  std::vector<std::vector<std::string>> texts;
  for (int t = 0; t < 400; ++t) {
    std::vector<std::string> text;
    seed = seed * 1103515245u + 12345u;
    const int n = 1 + static_cast<int>((seed >> 16) % 7);
    for (int i = 0; i < n; ++i) {
      seed = seed * 1103515245u + 12345u;
      text.push_back(letters[(seed >> 16) % letters.size()]);
    }
    texts.push_back(text);
  }
  for (TTestContextLookup* lookup : {ctx, overlapping, sharedFirst}) {
    std::vector<std::string> every;
    for (const auto& text : texts) every.push_back(Shape(text, lookup));  // with the trace
    set.SetIsReadOnly(true);
    for (size_t t = 0; t < texts.size(); ++t) {
      run.SetTracing(false);
      run.ClearAndInit(false);
      for (const std::string& n : texts[t]) run.AddGlyph(f.G(n), nullptr, -1, true);
      run.Prepare(0);
      TOpenTypeFeatureTagRecList tags;
      tags.AddFeature(ScriptTagValue("liga"));
      ApplyToRun(set, run.Items(0), tags, 0, false);
      std::string input;
      for (const std::string& n : texts[t]) input += n + " ";
      EXPECT_EQ(testing::RunGlyphNames(run), every[t]) << lookup->Name() << ", input " << input;
    }
    set.SetIsReadOnly(false);
  }
}

// Every rule tried is a node of its subtable, numbered when it was tried, whether or not it matched;
// the numbers drive the break point.
TEST_F(ContextTest, EveryRuleTriedIsATraceNodeInItsPlace) {
  TAbstractFeatureSetLookup* toX = Single("toX", {{"a", "x"}});
  TTestContextLookup* ctx = Context("ctx");
  Rule(ctx, {}, {C({"z"})}, {}, {});            // Rule 1: never matches
  Rule(ctx, {}, {C({"a"})}, {}, {{0, toX}});    // Rule 2: a becomes x
  Rule(ctx, {C({"b"})}, {C({"c"})}, {}, {});    // Rule 3: matches c after b and changes nothing
  fBreakPoints = true;
  EXPECT_EQ(Shape({"a", "b", "c"}, ctx), "x b c");
  // Depth, name and creation number of every node below the segment's, depth-first.
  std::vector<std::string> lines;
  std::function<void(const TOTLFDebugBase&, int)> walk = [&](const TOTLFDebugBase& aNode, int aDepth) {
    lines.push_back(std::string(static_cast<size_t>(aDepth) * 2, ' ') + aNode.DisplayName() + " #" +
                    std::to_string(aNode.InternalIndex()));
    if (auto* a = dynamic_cast<const TOTLFDebugActions*>(&aNode))
      for (int32_t i = 0; i < a->Count(); ++i) {
        EXPECT_EQ(a->Items(i).Parent(), &aNode);
        walk(a->Items(i), aDepth + 1);
      }
  };
  TOTLFDebugData& data = run.Items(0).DebugData();
  for (int32_t i = 0; i < data.Count(); ++i) walk(data.Items(i), 0);
  const std::vector<std::string> expected = {
      "Input: /a /b /c #2",
      "Standard Ligatures (liga) #3",
      "  ctx (ChainingContext) #4",
      "    Subtable 1 #5",
      "      Rule 1 #6",
      "      Rule 2 #7",
      "        Match index 0 : Input: a #8",
      "          toX (SingleSubstitution) (SequenceIndex = 0) #9",
      "            Subtable 1 #10",
      "              Index 0 : a -> x #11",
      "      Rule 1 #12",
      "      Rule 2 #13",
      "      Rule 3 #14",
      "      Rule 1 #15",
      "      Rule 2 #16",
      "      Rule 3 #17",
      "        Match index 2 : BackTrack: b Input: c #18",
      "Output: /x /b /c #19",
  };
  EXPECT_EQ(lines, expected);

  // RemoveUnused keeps the rule that led to an action (a match alone is empty).
  data.RemoveUnused();
  lines.clear();
  for (int32_t i = 0; i < data.Count(); ++i) walk(data.Items(i), 0);
  EXPECT_EQ(lines, (std::vector<std::string>{expected[0], expected[1], expected[2], expected[3], expected[5], expected[6],
                                              expected[7], expected[8], expected[9], expected[17]}));

  // Stopping at the second glyph's Rule 2: no rule matches after it, and the states follow the numbers.
  run.SetBreakPoint(13);
  EXPECT_EQ(Shape({"a", "b", "c"}, ctx), "x b c");
  lines.clear();
  std::vector<TBreakPointState> states;
  std::function<void(const TOTLFDebugBase&)> collect = [&](const TOTLFDebugBase& aNode) {
    if (aNode.InternalIndex() >= 12 && aNode.InternalIndex() <= 14) states.push_back(aNode.BreakPointState());
    if (auto* a = dynamic_cast<const TOTLFDebugActions*>(&aNode))
      for (int32_t i = 0; i < a->Count(); ++i) collect(a->Items(i));
  };
  collect(run.Items(0).DebugData());
  // Rule 3 is still begun after the break point, and refuses to match.
  EXPECT_EQ(states, (std::vector<TBreakPointState>{bpsProcessed, bpsAtBreakPoint, bpsIgnored}));
  EXPECT_FALSE(TraceHas("Match index 2 : BackTrack: b Input: c"));
  run.SetBreakPoint(-1);
}

TEST_F(ContextTest, NestingStopsAtDepth100) {
  TTestContextLookup* self = Context("self");
  Rule(self, {}, {C({"a"})}, {}, {{0, self}});
  EXPECT_EQ(Shape({"a", "b"}, self), "a b");
  EXPECT_EQ(TraceCount("Warning: Context depth overrun. Be aware of infinite recursion."), 1);
  EXPECT_EQ(run.Items(0).Depth(), 0);

  // Two records calling themselves would double at every level: the work budget ends it.
  TTestContextLookup* twice = Context("twice");
  Rule(twice, {}, {C({"a"})}, {}, {{0, twice}, {0, twice}});
  EXPECT_EQ(Shape({"a"}, twice), "a");
  EXPECT_GE(TraceCount("Warning: Context depth overrun. Be aware of infinite recursion."), 1);
}

TEST_F(ContextTest, OperatingRangeLimitsNestedRules) {
  TAbstractFeatureSetLookup* toX = Single("toX", {{"b", "x"}, {"c", "x"}});
  TTestContextLookup* inner = Context("inner");
  Rule(inner, {}, {C({"b"}), C({"c"}), C({"d"})}, {}, {{0, toX}});  // needs three inputs
  TTestContextLookup* outer = Context("outer");
  Rule(outer, {}, {C({"a"}), C({"b"}), C({"c"})}, {}, {{1, inner}});
  EXPECT_EQ(Shape({"a", "b", "c", "d"}, outer), "a b c d");  // range 2 at sequence index 1
  TTestContextLookup* inner2 = Context("inner2");
  Rule(inner2, {}, {C({"b"}), C({"c"})}, {}, {{1, toX}});
  TTestContextLookup* outer2 = Context("outer2");
  Rule(outer2, {}, {C({"a"}), C({"b"}), C({"c"})}, {}, {{1, inner2}});
  EXPECT_EQ(Shape({"a", "b", "c", "d"}, outer2), "a b x d");
}

TEST_F(ContextTest, UnknownFormatAndUnresolvedRecords) {
  TTestContextLookup* ctx = Context("ctx");
  TOpenTypeFeatureFontStream s(std::vector<uint8_t>{0, 4});
  EXPECT_THROW(
      {
        try {
          ctx->Sub().LoadFromFontStream(s);
        } catch (const EOTLFTableReaderException& e) {
          EXPECT_STREQ(e.what(), "Unknown (chaining) context format (4): not supported");
          throw;
        }
      },
      EOTLFTableReaderException);
  TContextRule* r = Rule(ctx, {}, {C({"a"})}, {}, {});
  r->SubstTables().AddIndex(0, 0);
  r->SubstTables().AddIndex(99, 1);
  r->SubstTables().AddIndex(-1, 2);
  ctx->Sub().ResolveLookupReferences(nullptr);
  ASSERT_EQ(r->SubstTables().Count(), 1);
  EXPECT_EQ(r->SubstTables().Items(0)->Table(), set.Lookups().Items(0));
  EXPECT_EQ(r->SubstTables().MaxSequence(), 0);
}

// ---- editing ----

TEST_F(ContextTest, RecordsAndRulesEditing) {
  TAbstractFeatureSetLookup* toX = Single("toX", {{"a", "x"}});
  TAbstractFeatureSetLookup* toY = Single("toY", {{"a", "y"}});
  TTestContextLookup* ctx = Context("ctx");
  EXPECT_EQ(ctx->Sub().GetMaxContext(), 0);
  EXPECT_TRUE(ctx->Sub().GetEmpty());
  TContextRule* r = Rule(ctx, {}, {C({"a"}), C({"b"})}, {C({"c"})}, {{0, toX}, {1, toY}, {1, toX}});
  EXPECT_EQ(r->SubstTables().MaxSequence(), 1);
  EXPECT_EQ(TContextSubstTableList(&set).MaxSequence(), -1);
  EXPECT_EQ(ctx->Sub().GetMaxContext(), 3);
  r->SubstTables().RemoveByTable(toX);  // the later of the two
  ASSERT_EQ(r->SubstTables().Count(), 2);
  EXPECT_EQ(r->SubstTables().Items(0)->Table(), toX);
  EXPECT_EQ(r->SubstTables().Items(1)->Table(), toY);

  // Through the lookup's own interface: a lookup that calls none adds nothing.
  using TLookups = std::vector<TAbstractFeatureSetLookup*>;
  TLookupList used;
  toX->GetUsedLookups(used, 3);
  EXPECT_TRUE(used.empty());
  ctx->GetUsedLookups(used, 1);
  EXPECT_TRUE(used.empty());
  TTestContextLookup* outer = Context("outer");
  Rule(outer, {}, {C({"a"})}, {}, {{0, ctx}});
  const TAbstractFeatureSetLookup* calling = outer;
  calling->GetUsedLookups(used, 2);
  EXPECT_EQ(TLookups(used), TLookups{ctx});  // direct calls only
  used.clear();
  calling->GetUsedLookups(used, 3);
  EXPECT_EQ(TLookups(used), (TLookups{toY, toX, ctx}));

  outer->RemoveLookupReferences(ctx);
  EXPECT_TRUE(outer->SubTables().IsEmpty());  // its only rule called ctx
}

// A lookup leaving the set through the set itself (as the optimizer drops empty lookups) is called
// by no rule afterwards; the set's optimisation drops a rule's only record to an empty lookup.
TEST_F(ContextTest, ALookupLeavingTheSetIsCalledByNoRule) {
  TAbstractFeatureSetLookup* toX = Single("toX", {{"a", "x"}});
  TAbstractFeatureSetLookup* toY = Single("toY", {{"b", "y"}});
  TAbstractFeatureSetLookup* empty = set.AddLookupOf<TGSUBSingleLookup>();
  TTestContextLookup* ctx = Context("ctx");
  TContextRule* callsX = Rule(ctx, {}, {C({"a"})}, {}, {{0, toX}});
  Rule(ctx, {}, {C({"b"})}, {}, {{0, empty}});
  TContextRule* callsY = Rule(ctx, {}, {C({"c"}), C({"b"})}, {}, {{1, toY}});
  const int32_t lookups = set.Lookups().Count();

  set.DeleteEmptyLookups();
  EXPECT_EQ(set.Lookups().Count(), lookups - 1);
  EXPECT_EQ(ctx->Sub().Rules().List(), (std::vector<TContextRule*>{callsX, callsY}));
  set.DeleteLookup(toX);
  EXPECT_EQ(ctx->Sub().Rules().List(), std::vector<TContextRule*>{callsY});
  EXPECT_EQ(Shape({"c", "b", "a"}, ctx), "c y a");

  // toY emptied: the set's optimisation leaves the rule without a record to it.
  while (!toY->SubTables().IsEmpty()) toY->SubTables().Delete(0);
  set.Optimize();
  EXPECT_TRUE(callsY->SubstTables().IsEmpty());
}

TEST_F(ContextTest, SortByClassAndTheClassTree) {
  TTestContextLookup* ctx = Context("ctx");
  TGlyphClass* b = C({"b"});
  TGlyphClass* a = C({"a"});
  TContextRule* rb = Rule(ctx, {}, {b}, {}, {});
  TContextRule* r0 = Rule(ctx, {}, {Class0()}, {}, {});
  TContextRule* none = Rule(ctx, {C({"c"})}, {}, {}, {});
  TContextRule* ra1 = Rule(ctx, {}, {a, b}, {}, {});
  TContextRule* ra2 = Rule(ctx, {}, {C({"a"}), a}, {}, {});
  ctx->Sub().Rules().SortByClass();
  EXPECT_EQ(ctx->Sub().Rules().List(), (std::vector<TContextRule*>{none, r0, ra1, ra2, rb}));
  TClassTree tree;
  GetClassTree(ctx->Sub().Rules(), tree);
  ASSERT_EQ(tree.size(), 3u);  // class 0, a (two rules: equal glyphs), b
  EXPECT_EQ(tree[1].Rules, (std::vector<TContextRule*>{ra1, ra2}));
  ASSERT_NE(tree.GetRuleList(C({"b"})), nullptr);
  EXPECT_EQ(*tree.GetRuleList(C({"b"})), std::vector<TContextRule*>{rb});
  EXPECT_EQ(tree.GetRuleList(C({"d"})), nullptr);
  EXPECT_FALSE(ctx->Sub().IsGlyphBased());  // class 0 holds no single glyph
}

TEST_F(ContextTest, DeletingGlyphsRemovesRulesAndSubtables) {
  TAbstractFeatureSetLookup* toX = Single("toX", {{"a", "x"}});
  TTestContextLookup* ctx = Context("ctx");
  TGlyphClass* doomed = C({"d"});
  Rule(ctx, {}, {doomed}, {}, {{0, toX}});
  Rule(ctx, {doomed}, {C({"a"})}, {}, {{0, toX}});
  TTestContextLookup* other = Context("other");
  Rule(other, {}, {doomed}, {}, {{0, toX}});
  Rule(other, {}, {C({"a"})}, {}, {{0, toX}});
  doomed->SetFlags(kgfMarkedForDeletion);
  ctx->Sub().CalculateDeletionFlags();
  other->Sub().CalculateDeletionFlags();
  EXPECT_EQ(ctx->Sub().Flags(), ccfDelete | ccfChanged);
  EXPECT_EQ(other->Sub().Flags(), ccfChanged);
  ctx->DeleteMarkedGlyphsEx();
  other->DeleteMarkedGlyphsEx();
  EXPECT_TRUE(ctx->SubTables().IsEmpty());
  ASSERT_EQ(other->Sub().Rules().Count(), 1);
  // Removing a class shortens the rules that hold it.
  TGlyphClass* a = other->Sub().Rules().Items(0)->Input().Items(0);
  other->Sub().RemoveClass(a);
  EXPECT_EQ(other->Sub().Rules().Items(0)->Input().Count(), 0);
  // ClassDefs from class lists: class 0 after the first entry is refused.
  TGlyphClassReferenceList list(&set);
  list.Add(Class0());
  list.Add(C({"a", "b"}));
  TOTClassDef cd;
  other->Sub().ClassListToClassDef(list, cd);
  EXPECT_EQ(cd.ClassCount(), 2);
  EXPECT_EQ(cd.GetClass(1).size(), 2u);
  list.Add(Class0());
  EXPECT_THROW(
      {
        try {
          other->Sub().ClassListToClassDef(list, cd);
        } catch (const EFeatureSetException& e) {
          EXPECT_STREQ(e.what(), "What now?");
          throw;
        }
      },
      EFeatureSetException);
}

// ---- copies, counts, references and streams ----

// A single substitution of the engine's own kind: one item per pair of glyph classes.
TAbstractFeatureSetLookup* RealSingle(TOpenTypeFeatureSet& aSet, const std::string& aName,
                                      std::vector<std::pair<TGlyphClass*, TGlyphClass*>> aItems) {
  auto* l = aSet.AddLookupOf<TGSUBSingleLookup>();
  l->SetName(aName);
  auto* sub = static_cast<TAbstractGSUBSimpleLookupSub*>(l->AddSubTable());
  for (auto [from, to] : aItems) {
    TGSUBSimpleItem& item = sub->AddItem();
    item.Input().Add(from);
    item.Output().Add(to);
  }
  return l;
}

std::vector<uint8_t> SubTableBytes(TAbstractContextBaseLookupSub& aSub) {
  aSub.FeatureSet()->RebuildIds();
  TMemoryStream s;
  aSub.SaveToProjectStreamQS14(s);
  return s.Bytes();
}

TEST_F(ContextTest, CopiesKeepRulesClassesAndRecords) {
  TAbstractFeatureSetLookup* toX = Single("toX", {{"a", "x"}});
  TTestContextLookup* ctx = Context("ctx", lfIgnoreMarks);
  TGlyphClass* ab = C({"a", "b"});
  Rule(ctx, {C({"c"})}, {ab, Class0()}, {C({"d"})}, {{0, toX}, {1, toX}});
  Rule(ctx, {}, {C({"z"})}, {}, {{0, toX}});
  ctx->Sub().InputExcl().Add(C({"y"}));
  ctx->Sub().Rules().Items(1)->SetComment("second");

  // A whole copy (the lookup list's copy goes through AssignQS14): equal rules, resolved records.
  TTestContextLookup* copy = Context("copy", lfIgnoreMarks);
  copy->Clone(*ctx);
  ASSERT_EQ(copy->SubTables().Count(), 1);
  EXPECT_TRUE(copy->Sub().Matches(&ctx->Sub()));
  EXPECT_FALSE(ctx->Sub().Matches(&ctx->Sub()));  // never itself
  EXPECT_EQ(copy->Sub().Rules().Items(0)->SubstTables().Items(1)->Table(), toX);
  EXPECT_EQ(copy->Sub().Rules().Items(1)->Comment(), "second");
  EXPECT_EQ(copy->Sub().InputExcl().Count(), 1);
  EXPECT_EQ(SubTableBytes(copy->Sub()), SubTableBytes(ctx->Sub()));
  copy->SetFlags(0);
  EXPECT_FALSE(copy->Sub().Matches(&ctx->Sub()));  // the lookups' flags differ

  // A rule's DoAssign shares the classes and copies the records.
  TContextRule rule(&set);
  rule.Assign(ctx->Sub().Rules().Items(0));
  EXPECT_TRUE(rule.Matches(*ctx->Sub().Rules().Items(0)));
  EXPECT_EQ(rule.Input().Items(0), ab);

  // The subtable's DoAssign takes the rules over, leaving the source without them.
  TTestContextLookup* taker = Context("taker");
  taker->Sub().Assign(&copy->Sub());
  EXPECT_EQ(taker->Sub().Rules().Count(), 2);
  EXPECT_TRUE(copy->Sub().Rules().IsEmpty());
  EXPECT_EQ(taker->Sub().InputExcl().Count(), 1);
}

TEST_F(ContextTest, ItemCountsNamesAndReferences) {
  TAbstractFeatureSetLookup* three = RealSingle(set, "three", {{C({"a", "b"}), C({"x"})}, {C({"c"}), C({"y"})}});
  TAbstractFeatureSetLookup* one = RealSingle(set, "one", {{C({"d"}), C({"z"})}});
  TAbstractFeatureSetLookup* empty = set.AddLookupOf<TGSUBSingleLookup>();
  TTestContextLookup* inner = Context("inner");
  Rule(inner, {}, {C({"a"})}, {}, {{0, one}});
  TTestContextLookup* ctx = Context("ctx");
  // Full counts where the lookup has them (3 glyphs, 1 glyph); the sum stops at a context lookup.
  TContextRule* r = Rule(ctx, {}, {C({"a"}), C({"b"})}, {}, {{0, three}, {1, one}, {0, inner}, {1, three}});
  EXPECT_EQ(r->GetItemCount(), 4);
  EXPECT_EQ(ctx->Sub().GetItemCount(), 4);
  EXPECT_EQ(ctx->GetItemCount(), -1);
  EXPECT_TRUE(ctx->IsReferencingTables());

  // A rule whose only record calls an empty lookup loses it; others keep theirs.
  TContextRule* lone = Rule(ctx, {}, {C({"c"})}, {}, {{0, empty}});
  ctx->ClearEmptyLookupReferences();
  EXPECT_TRUE(lone->SubstTables().IsEmpty());
  EXPECT_EQ(r->SubstTables().Count(), 4);

  // Names: the lookup names its subtables and then their rules.
  r->SetName(" ");
  lone->SetName("mine");
  ctx->CreatePrettySubTableNames(false);
  EXPECT_EQ(ctx->SubTables().Items(0)->Name(), "Subtable 1");
  EXPECT_EQ(r->Name(), "Rule 1");
  EXPECT_EQ(lone->Name(), "mine");
  ctx->CreatePrettySubTableNames(true);
  EXPECT_EQ(lone->Name(), "Rule 2");

  // Reference counts reach the lookups the rules call, and stop on a cycle.
  TOpenTypeFeatureLanguage* lang = testing::AddFeatures(set, "latn", {{"calt", {}}});
  lang->Features().Items(0)->Lookups().Add(ctx);
  TTestContextLookup* loop = Context("loop");
  Rule(loop, {}, {C({"a"})}, {}, {{0, loop}});
  Rule(ctx, {}, {C({"d"})}, {}, {{0, loop}});
  set.UpdateReferenceCounters();
  EXPECT_GT(one->RefCount(), 0);
  EXPECT_GT(three->RefCount(), 0);
  EXPECT_EQ(empty->RefCount(), 0);  // its only call was cleared
  EXPECT_EQ(loop->RefCount(), 100);
  set.GlyphClasses().ClearReferences();
  ctx->ReferenceClasses(true);
  EXPECT_EQ(r->Input().Items(0)->RefCount(), 1);
}

TEST_F(ContextTest, ProjectStreamReadsBackEqual) {
  TAbstractFeatureSetLookup* toX = Single("toX", {{"a", "x"}});
  TAbstractFeatureSetLookup* toY = Single("toY", {{"b", "y"}});
  TTestContextLookup* ctx = Context("ctx");
  Rule(ctx, {C({"c"}), C({"d"})}, {C({"a", "b"}), Class0()}, {C({"z"})}, {{1, toY}, {0, toX}});
  Rule(ctx, {}, {C({"b"})}, {}, {});
  ctx->Sub().SetName("first");
  ctx->Sub().SetComment("a comment");
  ctx->Sub().LookAheadExcl().Add(C({"m"}));
  ctx->Sub().Rules().Items(0)->SetComment("rule comment");
  const std::vector<uint8_t> bytes = SubTableBytes(ctx->Sub());

  TTestContextLookup* back = Context("back");
  TMemoryStream in(bytes);
  back->Sub().LoadFromProjectStreamQS13(in, kFeatureSetStreamVersion);
  EXPECT_EQ(in.Position(), static_cast<int64_t>(bytes.size()));
  EXPECT_EQ(back->Sub().Rules().Items(0)->SubstTables().Items(0)->Table(), nullptr);  // ids until resolved
  back->Sub().ResolveLookupReferences(nullptr);
  EXPECT_TRUE(back->Sub().Matches(&ctx->Sub()));
  EXPECT_EQ(back->Sub().Name(), "first");
  EXPECT_EQ(back->Sub().Comment(), "a comment");
  EXPECT_EQ(back->Sub().Rules().Items(0)->Comment(), "rule comment");
  EXPECT_EQ(SubTableBytes(back->Sub()), bytes);

  // Cut anywhere, or of a version the stream does not know: an error, and the subtable unchanged.
  for (size_t cut : {size_t{3}, bytes.size() / 2, bytes.size() - 1}) {
    TMemoryStream part(std::vector<uint8_t>(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(cut)));
    EXPECT_THROW(back->Sub().LoadFromProjectStreamQS13(part, kFeatureSetStreamVersion), EReadError) << cut;
    EXPECT_EQ(SubTableBytes(back->Sub()), bytes) << cut;
  }
  for (int32_t version : {1, 13}) {
    TMemoryStream again(bytes);
    try {
      back->Sub().LoadFromProjectStreamQS13(again, version);
      ADD_FAILURE() << version;
    } catch (const EFeatureSetException& e) {
      EXPECT_EQ(std::string(e.what()), "Unsupported OpenType feature format " + std::to_string(version));
    }
  }
  // A class id the set does not have.
  std::vector<uint8_t> bad = bytes;
  TMemoryStream patch(bad);
  patch.SetPosition(static_cast<int64_t>(bytes.size()) - 4);
  WriteInteger(patch, 999);
  patch.SetPosition(0);
  EXPECT_THROW(back->Sub().LoadFromProjectStreamQS13(patch, kFeatureSetStreamVersion), EListError);
  EXPECT_EQ(SubTableBytes(back->Sub()), bytes);
}

// Records as earlier versions wrote them, built by hand: the subtable's internal flags from
// version 10 on, several rules with exclusion lists from version 8 on, before that one rule.
TEST_F(ContextTest, OlderProjectStreamVersions) {
  TAbstractFeatureSetLookup* toX = Single("toX", {{"a", "x"}});
  TGlyphClass* a = C({"a"});
  TGlyphClass* b = C({"b"});
  set.RebuildIds();
  auto texts = [](TStream& s, const char16_t* aName) {
    WriteUnicodeString(s, aName);
    WriteInteger(s, 0);  // no comment
  };
  auto refs = [](TStream& s, std::vector<int32_t> aIds) {
    WriteInteger(s, static_cast<int32_t>(aIds.size()));
    for (int32_t id : aIds) WriteInteger(s, id);
  };
  auto rule = [&](TStream& s) {
    refs(s, {b->Id234()});
    refs(s, {a->Id234(), -1});
    refs(s, {});
    WriteInteger(s, 1);
    WriteInteger(s, toX->Id234());
    WriteInteger(s, 1);
  };
  for (int32_t version : {5, 7, 8, 10, 12}) {
    TMemoryStream s;
    texts(s, u"old");
    if (version >= 10) WriteWord(s, 0);
    if (version >= 8) {
      WriteInteger(s, 2);
      texts(s, u"one");
      rule(s);
      texts(s, u"two");
      rule(s);
      refs(s, {});
      refs(s, {b->Id234()});
      refs(s, {});
    } else {
      rule(s);
    }
    s.SetPosition(0);
    TTestContextLookup* l = Context("v" + std::to_string(version));
    l->Sub().LoadFromProjectStreamQS13(s, version);
    l->Sub().ResolveLookupReferences(nullptr);
    EXPECT_EQ(s.Position(), s.Size()) << version;
    EXPECT_EQ(l->Sub().Name(), "old");
    const TContextRuleList& rules = l->Sub().Rules();
    ASSERT_EQ(rules.Count(), version >= 8 ? 2 : 1) << version;
    EXPECT_EQ(rules.Items(0)->Name(), version >= 8 ? "one" : "Rule 1");
    EXPECT_EQ(rules.Items(0)->BackTrack().Items(0), b);
    EXPECT_EQ(rules.Items(0)->Input().Items(1), Class0());
    ASSERT_EQ(rules.Items(0)->SubstTables().Count(), 1);
    EXPECT_EQ(rules.Items(0)->SubstTables().Items(0)->Table(), toX);
    EXPECT_EQ(rules.Items(0)->SubstTables().Items(0)->Sequence(), 1);
    EXPECT_EQ(l->Sub().InputExcl().Count(), version >= 8 ? 1 : 0);
  }
}

TEST_F(ContextTest, UndoStreamRestoresDeletedAndChangedSubtables) {
  TAbstractFeatureSetLookup* toX = Single("toX", {{"a", "x"}});
  TTestContextLookup* ctx = Context("ctx");
  TGlyphClass* doomed = C({"d"});
  Rule(ctx, {}, {doomed}, {}, {{0, toX}});  // subtable 0 goes
  TContextRule* keep = ctx->Sub(1).AddRule();  // subtable 1 changes
  keep->Input().Add(C({"a"}));
  keep->SubstTables().Add(toX, 0);
  TContextRule* lose = ctx->Sub(1).AddRule();
  lose->BackTrack().Add(doomed);
  lose->Input().Add(C({"b"}));
  ctx->Sub(2).AddRule()->Input().Add(C({"c"}));  // subtable 2 stays as it is
  ctx->Sub(2).InputExcl().Add(doomed);             // ... but its exclusions change
  ctx->CreatePrettySubTableNames(true);
  std::vector<std::vector<uint8_t>> before;
  for (int i = 0; i < 3; ++i) before.push_back(SubTableBytes(ctx->Sub(i)));

  doomed->SetFlags(kgfMarkedForDeletion);
  for (int i = 0; i < 3; ++i) ctx->Sub(i).CalculateDeletionFlags();
  EXPECT_EQ(ctx->Sub(2).Flags(), ccfExclusionChanged);
  TMemoryStream undo;
  ctx->SaveToUndoStream(undo);
  ctx->DeleteMarkedGlyphsEx();
  ASSERT_EQ(ctx->SubTables().Count(), 2);
  EXPECT_EQ(ctx->Sub(0).Rules().Count(), 1);
  EXPECT_TRUE(ctx->Sub(1).InputExcl().IsEmpty());
  const std::vector<uint8_t> undoBytes = undo.Bytes();

  // An entry beyond the subtables: the error, and the lookup as it was.
  std::vector<uint8_t> bad = undoBytes;
  TMemoryStream patch(bad);
  patch.SetPosition(12);  // after the filter part and the count: the first entry's index
  WriteInteger(patch, 5);
  patch.SetPosition(0);
  try {
    ctx->LoadFromUndoStream(patch);
    ADD_FAILURE();
  } catch (const EFeatureSetException& e) {
    EXPECT_STREQ(e.what(), "Undo/Redo stream error: Chain index out of bounds (5)");
  }
  ASSERT_EQ(ctx->SubTables().Count(), 2);
  EXPECT_EQ(ctx->Sub(0).Rules().Count(), 1);

  TMemoryStream in(undoBytes);
  doomed->SetFlags(0);
  ctx->LoadFromUndoStream(in);
  ASSERT_EQ(ctx->SubTables().Count(), 3);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(SubTableBytes(ctx->Sub(i)), before[static_cast<size_t>(i)]) << i;
}

// ---- reading subtables that fontTools compiled ----

std::vector<uint8_t> Hex(const std::string& aHex) { return testing::HexBytes(aHex); }

TEST(ContextReader, FormatsOneToThreeEqualFontTools) {
  std::vector<testing::TTestGlyph> glyphs;
  for (int i = 1; i < 60; ++i) glyphs.push_back({"g" + std::to_string(i), {}, 500, gotBase});
  const std::string script = vm::testing::SourcePath("fontengine/tests/fixtures/shaping_oracle.py").string();
  std::istringstream lines(vm::testing::RunCommand("/usr/bin/python3 " + vm::testing::ShellQuote(script) + " contexts 11 150"));
  std::string line;
  int n = 0;
  while (std::getline(lines, line)) {
    TShapingFixtureFont f(glyphs);
    TOpenTypeFeatureSet& set = *f.FeatureSet;
    for (int i = 0; i < 5; ++i) testing::AddTestLookup(set, "L" + std::to_string(i), 11, nullptr);
    const size_t sp = line.find(' ');
    TTestContextLookup lookup(&set);
    TOpenTypeFeatureFontStream stream(Hex(line.substr(0, sp)));
    lookup.Sub().LoadFromFontStream(stream);
    lookup.Sub().ResolveLookupReferences(nullptr);
    std::string ours;
    for (TContextRule* r : lookup.Sub().Rules()) {
      if (!ours.empty()) ours += "|";
      ours += "in=";
      for (int32_t i = 0; i < r->Input().Count(); ++i) {
        const TGlyphClass* c = r->Input().Items(i);
        if (i) ours += ";";
        if (c == set.GlyphClasses().Class0()) {
          ours += "0";
          continue;
        }
        for (int32_t k = 0; k < c->Count(); ++k) ours += (k ? "." : "") + std::to_string(c->Glyphs()[static_cast<size_t>(k)]->GlyphIndex());
      }
      ours += "@";
      for (int32_t i = 0; i < r->SubstTables().Count(); ++i) {
        const TContextSubstTable* rec = r->SubstTables().Items(i);
        ours += (i ? "," : "") + std::to_string(rec->Sequence()) + ":" + std::to_string(set.Lookups().IndexOf(rec->Table()));
      }
    }
    EXPECT_EQ(ours.empty() ? "-" : ours, line.substr(sp + 1)) << line.substr(0, sp);
    ++n;
  }
  EXPECT_EQ(n, 150);
}

}  // namespace
}  // namespace vm::fe
