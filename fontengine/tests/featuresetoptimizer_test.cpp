// The feature-set optimizer and the editing operations it runs on: placeholder and empty features
// (all at once, as one by one), duplicate features, unreferenced objects, anchor classes merged
// and named; over a small font of glyphs with code points, and over Debian's fonts read by the
// layout reader.
#include <gtest/gtest.h>

#include <map>

#include "fontengine/shaping/featuresetediting.h"
#include "fontengine/shaping/featuresetoptimizer.h"
#include "fontengine/shaping/featuresetstreams.h"
#include "fontengine/shaping/gposlookups.h"
#include "fontengine/tests/layoutfonts.h"

namespace vm::fe {
namespace {

TOpenTypeFeatureTagRec Feat(std::string_view aTag) { return TOpenTypeFeatureTagRec::FromString(aTag); }
TOpenTypeScriptTag Script(std::string_view aTag) { return TOpenTypeScriptTag::FromString(aTag); }
TOpenTypeLanguageTag Lang(std::string_view aTag) { return TOpenTypeLanguageTag::FromString(aTag); }

// The tests compare whole feature sets through these bytes: two sets count as the same when their
// project streams are equal, which covers order, names and counts at once.
std::vector<uint8_t> Save(TOpenTypeFeatureSet& aSet) {
  TMemoryStream s;
  SaveFeatureSetToProjectStream(aSet, s);
  return s.Bytes();
}

// Gives one "tag/name" string per listed feature, in list order, such as "kern/kern 1". The name
// tells apart features that share a tag, and a feature listed twice shows up twice.
std::vector<std::string> Tags(const TOpenTypeFeatureReferenceList& aList) {
  std::vector<std::string> out;
  for (const TOpenTypeFeature* f : aList) out.push_back(TagToTrimmedStr(f->Tag().Tag) + "/" + f->Name());
  return out;
}

// Glyphs a..f, then 200 glyphs for anchors, and one glyph per combining mark the naming tests use.
struct Optimizer : ::testing::Test {
  // The order of these members matters: the feature set is built on the font, and the editor and
  // the optimizer on the set, so each has to be declared after what it refers to.
  TStandaloneLayoutFont font;
  TOpenTypeFeatureSet fs{font};
  TFeatureSetEditor editor{fs};
  TOpenTypeFeatureSetOptimizer optimizer{fs};
  // The pair lookup every test starts with. The anchor merge test points it at other lookups as it
  // goes.
  TAbstractFeatureSetLookup* lookup = nullptr;

  Optimizer() {
    font.AddGlyph(".notdef");
    // Each letter carries its own code point, while the g glyphs below have none. Tests refer to
    // all of them by name through G.
    for (char c = 'a'; c <= 'f'; ++c) font.AddGlyph(std::string(1, c), {static_cast<uint32_t>(c)});
    for (int i = 0; i < 200; ++i) font.AddGlyph("g" + std::to_string(i));
    // The names carry the code point in decimal, so U+0301 is "mark769", U+0323 is "mark803",
    // U+0327 is "mark807" and U+0328 is "mark808".
    for (uint32_t cp : {0x0301u, 0x0323u, 0x0327u, 0x0328u}) font.AddGlyph("mark" + std::to_string(cp), {cp});
    // This lookup has no subtables, yet a feature that lists it does not count as empty: the test
    // of empty features relies on that for its "kern".
    lookup = fs.AddLookupOf<TGPOSPairLookup>();
    lookup->SetName("kern pairs");
  }
  TLayoutGlyph* G(const std::string& aName) { return font.GlyphByName(aName); }
  // Puts the feature into the set only. It is in no language until a test adds it to one, and with
  // aWithLookup false it has no lookups, which is how the tests get an empty feature.
  TOpenTypeFeature* AddFeature(const char* aTag, const char* aName, bool aWithLookup = true) {
    TOpenTypeFeature* f = fs.AddFeature(Feat(aTag));
    f->SetName(aName);
    if (aWithLookup) f->Lookups().Add(lookup);
    return f;
  }
  // Finds the script or adds it, then forces the language, so asking for one that is missing
  // creates it. An empty aLang stands for the default language system of the script.
  TOpenTypeFeatureLanguage* Language(const char* aScript, const char* aLang) {
    TOpenTypeFeatureScript* s = fs.Scripts().FindByTag(Script(aScript));
    if (!s) s = fs.AddScript(Script(aScript));
    return s->ForceLanguage(aLang[0] ? Lang(aLang) : TOpenTypeLanguageTag{});
  }
  // Sets a mark anchor when aMark is true and a base anchor otherwise. The coordinates are written
  // after the anchor is forced, so a second call for the same glyph, class and kind overwrites
  // them.
  void Anchor(const std::string& aGlyph, TAnchorClass* aClass, bool aMark, int16_t aX, int16_t aY) {
    TOTGPOSAnchor* a = fs.Anchors().ForceAnchor(G(aGlyph), aClass, aMark, 0);
    a->fXCoord = aX;
    a->fYCoord = aY;
  }
};

// The tag has to be a lower-case z followed by three digits: "z00a" fails on its last character,
// "Z123" on its case and "zz12" on its second character.
TEST(OptimizerTags, PlaceholdersAreZAndThreeDigits) {
  for (const auto& [tag, placeholder] : std::vector<std::pair<const char*, bool>>{
           {"z000", true}, {"z999", true}, {"z042", true}, {"z00a", false}, {"Z123", false}, {"zz12", false},
           {"y123", false}, {"liga", false}})
    EXPECT_EQ(IsPlaceholderTag(Feat(tag).Tag), placeholder) << tag;
}

TEST_F(Optimizer, EmptySetPassesEveryPassUnchanged) {
  // Taken while the set still holds the fixture's lookup. The comparison at the end shows that the
  // stream does tell a set with content from an empty one, without which the equalities in the
  // loop would mean little.
  const std::vector<uint8_t> before = Save(fs);
  fs.Lookups().Clear();
  const std::vector<uint8_t> empty = Save(fs);
  // The passes run one after another on the same set, and the bytes are checked after each, so the
  // message names the first pass that added or changed something.
  for (int pass = 0; pass < 5; ++pass) {
    switch (pass) {
      case 0: optimizer.OptimizeAfterFontLoad(); break;
      case 1: optimizer.OptimizeAfterFontCompile(); break;
      case 2: optimizer.OptimizeBeforeSplit(); break;
      case 3: optimizer.OptimizeForSave(); break;
      case 4: optimizer.OptimizeGeneric(); break;
    }
    EXPECT_EQ(Save(fs), empty) << pass;
  }
  EXPECT_NE(before, empty);
}

TEST_F(Optimizer, PlaceholderFeaturesAndLanguagesGo) {
  TOpenTypeFeatureLanguage* def = Language("latn", "");
  // The features get the indices 0 to 4 in this order: z000, z00a, Z123, z999, zz12. The two lines
  // below pick from them by index.
  for (const char* tag : {"z000", "z00a", "Z123", "z999", "zz12"}) def->Features().Add(AddFeature(tag, tag));
  // The language itself has a placeholder tag here, while its feature, z00a, is an ordinary one.
  // The language has to go and the feature has to stay.
  Language("latn", "z042")->Features().Add(fs.Features()[1]);
  // The opposite case: an ordinary language whose only feature is the placeholder z000. It loses
  // the feature but stays, with an empty list.
  Language("latn", "TRK ")->Features().Add(fs.Features()[0]);
  optimizer.DeletePlaceholderFeatures();
  EXPECT_EQ(Tags(def->Features()), (std::vector<std::string>{"z00a/z00a", "Z123/Z123", "zz12/zz12"}));
  TOpenTypeFeatureScript& latn = *fs.Scripts().First();
  // Languages() does not count the default language system, so only TRK is left once z042 has
  // gone.
  ASSERT_EQ(latn.Languages().Count(), 1);
  EXPECT_EQ(TagToTrimmedStr(latn.Languages().First()->Tag().Tag), "TRK");
  EXPECT_TRUE(latn.Languages().First()->Features().IsEmpty());
  EXPECT_EQ(fs.Features().Count(), 3);
}

TEST_F(Optimizer, EmptyFeaturesGoUnlessSizeOrVaried) {
  for (bool content : {false, true}) {
    SCOPED_TRACE(content);
    fs.Features().Clear();
    fs.Variations().Clear();
    // A size feature has no lookups; its content is the design size kept in the feature
    // parameters. With 0 it is as empty as the liga below and goes, with 120 it stays.
    fs.FeatureParams().fOTLFFeatureParamOpticalSize.fDesignSize = content ? 120 : 0;
    AddFeature("size", "size", false);
    AddFeature("liga", "empty liga", false);
    AddFeature("kern", "kern");
    TOpenTypeFeature* varied = AddFeature("rvrn", "varied", false);
    // Index 2 is kern, after size and liga. The variation puts "varied" in its place, and being
    // named there keeps that feature although it has no lookups.
    fs.Variations().AddVariation()->Substitutions().AddSubstitution(fs.Features()[2], varied);
    optimizer.DeleteEmptyFeatures();
    std::vector<std::string> names;
    for (TOpenTypeFeature* f : fs.Features()) names.push_back(f->Name());
    const std::vector<std::string> expected =
        content ? std::vector<std::string>{"size", "kern", "varied"} : std::vector<std::string>{"kern", "varied"};
    EXPECT_EQ(names, expected);
  }
}

// Deleting the empty and placeholder features at once gives what deleting them one at a time
// (each with its recount of the references) gave: the same lists, variations, counts and stream.
TEST_F(Optimizer, EmptyAndPlaceholderFeaturesGoAtOnceAsOneByOne) {
  // Fills a set the same way each time it is called, so that two sets start out equal and can
  // differ afterwards only by how their features were deleted.
  auto build = [&](TOpenTypeFeatureSet& aSet) {
    TAbstractFeatureSetLookup* pairs = aSet.AddLookupOf<TGPOSPairLookup>();
    pairs->SetName("pairs");
    std::vector<TOpenTypeFeature*> features;
    for (int i = 0; i < 300; ++i) {
      // Every seventh feature is a placeholder. As i stays below 300, 100 + i has three digits and
      // the cut to three changes nothing: i = 14 gives "z114". The others alternate between kern
      // for odd and liga for even i.
      const std::string tag = i % 7 == 0 ? "z" + std::to_string(100 + i % 900).substr(0, 3) : (i % 2 ? "kern" : "liga");
      TOpenTypeFeature* f = aSet.AddFeature(Feat(tag));
      f->SetName("f" + std::to_string(i));
      // Each multiple of 3 stays without lookups and is thus empty. Multiples of 21, starting with
      // 0, are placeholder and empty at once.
      if (i % 3 != 0) f->Lookups().Add(pairs);
      features.push_back(f);
    }
    for (const char* script : {"latn", "cyrl", "grek"})
      for (const char* lang : {"", "TRK ", "SRB "}) {
        TOpenTypeFeatureScript* s = aSet.Scripts().FindByTag(Script(script));
        if (!s) s = aSet.AddScript(Script(script));
        TOpenTypeFeatureLanguage* l = s->ForceLanguage(lang[0] ? Lang(lang) : TOpenTypeLanguageTag{});
        // The default language lists all 300 features, the other two only 0, 3, 6 and so on. Those
        // are just the features without lookups, so after both deletions these lists hold nothing
        // but f6.
        for (size_t i = 0; i < features.size(); i += 1 + (lang[0] ? 2 : 0)) l->Features().Add(features[i]);
        // Feature 3 is already in each of the lists and is empty, so the deletion has to take out
        // both of its entries, not only the first one it finds.
        l->Features().Add(features[3]);  // twice
      }
    // A variation that keeps an empty feature (not deleted) and one naming a placeholder (which goes).
    aSet.Variations().AddVariation()->Substitutions().AddSubstitution(features[1], features[6]);
    aSet.Variations().AddVariation()->Substitutions().AddSubstitution(features[2], features[14]);
  };
  TOpenTypeFeatureSet once{font}, each{font};
  build(once);
  build(each);
  // Placeholders go first and empty features second, the same order as in the two loops below.
  // Feature 14 leaves its variation in the first step, before the second asks what the variations
  // use.
  TOpenTypeFeatureSetOptimizer(once).DeletePlaceholderFeatures();
  TOpenTypeFeatureSetOptimizer(once).DeleteEmptyFeatures();
  TFeatureSetEditor oneByOne(each);
  // Runs from the end because each deletion shortens the list; going backwards, the indices still
  // to be visited keep their features.
  for (int32_t i = each.Features().Count() - 1; i >= 0; --i)
    if (IsPlaceholderTag(each.Features()[i]->Tag().Tag)) oneByOne.DeleteFeature(each.Features()[i]);
  for (int32_t i = each.Features().Count() - 1; i >= 0; --i) {
    TOpenTypeFeature* f = each.Features()[i];
    // The variations are asked as well as the lookups: f6 is empty but is the substitute for f1,
    // so it has to stay.
    if (f->Empty() && !each.Variations().FeatureInUse(f)) oneByOne.DeleteFeature(f);
  }
  // Makes sure that something was deleted, since two untouched sets would also compare equal. Of
  // 300 features 43 are placeholders and another 85 are empty; with f6 kept, 173 remain.
  ASSERT_LT(once.Features().Count(), 250);
  ASSERT_EQ(once.Features().Count(), each.Features().Count());
  for (int32_t i = 0; i < once.Features().Count(); ++i) {
    EXPECT_EQ(once.Features()[i]->Name(), each.Features()[i]->Name());
    // The reference counts are compared on their own, so that a count gone wrong in the deletion
    // at once is reported with the name of its feature.
    EXPECT_EQ(once.Features()[i]->RefCount(), each.Features()[i]->RefCount()) << once.Features()[i]->Name();
  }
  for (int32_t s = 0; s < once.Scripts().Count(); ++s) {
    EXPECT_EQ(Tags(once.Scripts()[s]->DefaultLanguage()->Features()), Tags(each.Scripts()[s]->DefaultLanguage()->Features()));
    for (int32_t l = 0; l < once.Scripts()[s]->Languages().Count(); ++l)
      EXPECT_EQ(Tags(once.Scripts()[s]->Languages()[l]->Features()), Tags(each.Scripts()[s]->Languages()[l]->Features()));
  }
  EXPECT_EQ(once.Variations()[0]->Substitutions().Count(), 1);
  // Only the substitution goes with its placeholder. The variation that held it stays in the list,
  // now without substitutions.
  EXPECT_EQ(once.Variations()[1]->Substitutions().Count(), 0);
  EXPECT_EQ(Save(once), Save(each));
}

// The three kern features have the same tag and the same lookup and differ only in name, so the
// name does not keep them apart. The liga shares the lookup too, but its tag keeps it separate.
TEST_F(Optimizer, MatchingFeaturesCollapseOntoTheFirst) {
  TOpenTypeFeature* first = AddFeature("kern", "kern 1");
  TOpenTypeFeature* second = AddFeature("kern", "kern 2");
  TOpenTypeFeature* third = AddFeature("kern", "kern 3");
  AddFeature("liga", "other");
  Language("latn", "")->Features().Add(third);
  Language("latn", "TRK ")->Features().Add(second);
  Language("DFLT", "")->Features().Add(first);
  // This language lists both the first and the third feature. Once the third is replaced by the
  // first the list would name it twice, and the expectation below asks for a single entry.
  Language("DFLT", "")->Features().Add(third);
  optimizer.OptimizeDuplicateFeatures();
  ASSERT_EQ(fs.Features().Count(), 2);
  // Compares pointers: the first object itself has to survive, not an equal feature made in its
  // place.
  EXPECT_EQ(fs.Features()[0], first);
  EXPECT_EQ(Tags(Language("latn", "")->Features()), std::vector<std::string>{"kern/kern 1"});
  EXPECT_EQ(Tags(Language("latn", "TRK ")->Features()), std::vector<std::string>{"kern/kern 1"});
  EXPECT_EQ(Tags(Language("DFLT", "")->Features()), std::vector<std::string>{"kern/kern 1"});
}

TEST_F(Optimizer, UnreferencedObjectsGo) {
  TOpenTypeFeature* used = AddFeature("kern", "used");
  // No language lists this feature, so it goes, although it has a lookup. The lookup stays because
  // "used" lists it as well.
  AddFeature("liga", "unused");
  Language("latn", "")->Features().Add(used);
  auto* pairs = static_cast<TGPOSPairLookupSub*>(lookup->AddSubTable());
  TGlyphClass* a = fs.GlyphClasses().ForceByGlyph(G("a"));
  TGlyphClass* b = fs.GlyphClasses().ForceByGlyph(G("b"));
  fs.GlyphClasses().ForceByGlyph(G("c"));  // used by nothing
  pairs->Pairs().push_back(TGPOSPair(&fs, a, b));
  pairs->Pairs().back().ValueFirst.fXAdvance = -40;
  TAbstractFeatureSetLookup* orphan = fs.AddLookupOf<TGPOSPairLookup>();
  // No feature lists this lookup, so it goes with its pair. The classes a and b that the pair
  // names stay, because the pair of the kept lookup uses them too.
  static_cast<TGPOSPairLookupSub*>(orphan->AddSubTable())->Pairs().push_back(TGPOSPair(&fs, a, b));
  optimizer.OptimizeGeneric();
  ASSERT_EQ(fs.Features().Count(), 1);
  EXPECT_EQ(fs.Features()[0], used);
  ASSERT_EQ(fs.Lookups().Count(), 1);
  EXPECT_EQ(fs.Lookups()[0], lookup);
  EXPECT_EQ(fs.GlyphClasses().Count(), 2);
}

// Anchor classes: each case gives the glyphs of the earlier class a and of the later class b.
struct TAnchorCase {
  const char* What;
  // The counts are for the later class. Its base anchors start at g0 and its mark anchors at g100,
  // so with at most 100 of each the two groups do not meet on a glyph.
  int BaseB, MarkB;       // glyphs g0.. with base (mark) anchors of b
  int SharedBase;         // of those, how many also carry a at the same place
  int SharedMark;
  bool Differ;            // one shared base glyph has a different anchor of a
  bool Merge;
};

TEST_F(Optimizer, AnchorClassesMergeByTheShareOfTheirGlyphs) {
  // The two classes must share a glyph and agree wherever they do. Between 9 and 10 of 100 shared
  // base glyphs lies the limit, one tenth, and reaching it on the bases is enough even with no
  // mark shared. The last case merges with 1 of 100 because the later class has no mark anchors;
  // the first has none either, but shares nothing.
  const std::vector<TAnchorCase> cases = {
      {"never on the same glyph", 20, 0, 0, 0, false, false},
      {"agree everywhere", 5, 5, 5, 5, false, true},
      {"one glyph differs", 20, 0, 19, 0, true, false},
      {"9 of 100 base glyphs, no mark glyph shared of 10", 100, 10, 9, 0, false, false},
      {"10 of 100 base glyphs", 100, 10, 10, 0, false, true},
      {"no mark anchors: one shared base glyph", 100, 0, 1, 0, false, true},
  };
  for (const TAnchorCase& c : cases) {
    SCOPED_TRACE(c.What);
    fs.Anchors().Clear();
    fs.AnchorClasses().Clear();
    TAnchorClass* a = fs.AnchorClasses().CreateClass("first");
    TAnchorClass* b = fs.AnchorClasses().CreateClass("second");
    // The y coordinate is the glyph's number, so the anchors of one class differ from glyph to
    // glyph and the two classes can only be compared glyph by glyph.
    for (int i = 0; i < c.BaseB; ++i) Anchor("g" + std::to_string(i), b, false, 100, static_cast<int16_t>(i));
    for (int i = 0; i < c.MarkB; ++i) Anchor("g" + std::to_string(100 + i), b, true, 50, 0);
    for (int i = 0; i < c.SharedBase; ++i)
      Anchor("g" + std::to_string(i), a, false, c.Differ && i == 0 ? 101 : 100, static_cast<int16_t>(i));
    for (int i = 0; i < c.SharedMark; ++i) Anchor("g" + std::to_string(100 + i), a, true, 50, 0);
    // A mark attachment pairing the earlier class.
    lookup = fs.AddLookupOf<TGPOSMarkToBaseLookup>();
    auto* marks = static_cast<TGPOSMarkToXXXLookupSub*>(lookup->AddSubTable());
    marks->MarkPairs().ForceAnchor(fs.GlyphClasses().ForceByGlyph(G("a")), a);
    // The class for cursive entry and exit is kept apart from the others: the merge is refused for
    // it, and Count() below does not include it.
    EXPECT_FALSE(optimizer.CanMergeAnchorClasses(fs.AnchorClasses().EntryExitClass(), b));
    optimizer.OptimizeAnchorClasses();
    EXPECT_EQ(fs.AnchorClasses().Count(), c.Merge ? 1 : 2);
    // The later class is the one that survives, so a mark attachment that named the earlier class
    // has to be rewritten to it. Without a merge it keeps its class.
    EXPECT_EQ(marks->MarkPairs()[0].fAnchorClass, c.Merge ? b : a);
    if (c.Merge) EXPECT_EQ(fs.AnchorClasses().Items(0), b);
  }
}

TEST_F(Optimizer, AnchorClassesAreNamedAfterTheirMarks) {
  TAnchorClass* one = fs.AnchorClasses().CreateClass("one");
  TAnchorClass* two = fs.AnchorClasses().CreateClass("two");
  TAnchorClass* three = fs.AnchorClasses().CreateClass("three");
  TAnchorClass* four = fs.AnchorClasses().CreateClass("four");
  // one and two both sit on the acute (not merged: they differ on a base glyph).
  Anchor("mark769", one, true, 0, 0);
  Anchor("mark769", two, true, 0, 0);
  // The same base glyph with x at 10 for one class and 20 for the other is the disagreement that
  // keeps them apart, though both share their only mark glyph.
  Anchor("a", one, false, 10, 0);
  Anchor("a", two, false, 20, 0);
  Anchor("mark807", three, true, 0, 0);  // cedilla and ogonek: the later row wins
  Anchor("mark808", three, true, 0, 0);
  Anchor("mark803", four, true, 0, 0);  // dot below
  optimizer.OptimizeAnchorClasses();
  ASSERT_EQ(fs.AnchorClasses().Count(), 4);
  EXPECT_EQ(one->Name(), "top");
  // The acute would give "top" here as well, but the first class already has that name, so the
  // second keeps its own and the names stay distinct.
  EXPECT_EQ(two->Name(), "two");
  EXPECT_EQ(three->Name(), "ogonek");
  EXPECT_EQ(four->Name(), "bottom");
}

// ---- editing ----

TEST_F(Optimizer, AttachingALookupCoversLatinAndDefault) {
  Language("latn", "TRK ");
  Language("DFLT", "");
  TAbstractFeatureSetLookup* liga = fs.AddLookupOf<TGSUBLigatureLookup>();
  // The call names only latn, yet the lookup has to reach the default and TRK languages of latn
  // and the DFLT script too.
  editor.AddLookupToFeature(Script("latn"), Feat("liga"), liga, false);
  editor.AddLookupToFeature(Script("latn"), Feat("liga"), liga, false);  // twice: listed once
  // Language() creates what it does not find, so a language system the editor had failed to serve
  // would turn up here without the feature and stop at the null check.
  for (auto* l : {Language("latn", ""), Language("latn", "TRK "), Language("DFLT", "")}) {
    TOpenTypeFeature* f = l->Features().FindByTag(Feat("liga"));
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->Lookups().Count(), 1);
    EXPECT_EQ(f->Lookups().First(), liga);
  }
}

TEST_F(Optimizer, AttachingALookupByDirection) {
  Language("latn", "TRK ");
  Language("arab", "URD ");
  TAbstractFeatureSetLookup* calt = fs.AddLookupOf<TGSUBLigatureLookup>();
  // The last argument selects the scripts by direction: 1 reaches arab and leaves latn alone, 2
  // further down reaches both.
  editor.AddLookupToFeature(Feat("calt"), calt, 1);  // right to left only
  EXPECT_EQ(Language("latn", "")->Features().FindByTag(Feat("calt")), nullptr);
  TOpenTypeFeature* def = Language("arab", "")->Features().FindByTag(Feat("calt"));
  ASSERT_NE(def, nullptr);
  EXPECT_EQ(Language("arab", "URD ")->Features().FindByTag(Feat("calt")), def);  // one shared feature
  EXPECT_EQ(def->Lookups().List(), std::vector<TAbstractFeatureSetLookup*>{calt});
  editor.AddLookupToFeature(Feat("calt"), calt, 2);  // every script
  EXPECT_NE(Language("latn", "TRK ")->Features().FindByTag(Feat("calt")), nullptr);
  // The second call came to arab again, where the feature already had the lookup; it must not be
  // listed a second time.
  EXPECT_EQ(def->Lookups().Count(), 1);
}

TEST_F(Optimizer, OverlappingVariationsAreSplit) {
  TVariationAxis& wght = font.AddAxis("wght", 100, 400, 900);
  TOpenTypeFeature* rvrn = AddFeature("rvrn", "rvrn", false);
  struct TRange {
    double Min, Max;
    std::vector<const char*> Lookups;
  };
  std::map<std::string, TAbstractFeatureSetLookup*> lookups;
  for (const char* name : {"L1", "L2", "L3"}) (lookups[name] = fs.AddLookupOf<TGSUBSingleLookup>())->SetName(name);
  // Adds a variation that holds for the given range of the axis, in user units, and replaces rvrn
  // by a feature of its own with the one lookup. All variations thus replace the same feature, so
  // where their ranges overlap they compete.
  const auto variation = [&](double aMin, double aMax, const char* aLookup) {
    TOpenTypeFeatureVariation* v = fs.Variations().AddVariation();
    v->Conditions().AddConditionUser(&wght, aMin, aMax);
    TOpenTypeFeature* to = fs.AddVarFeature(Feat("rvrn"));
    to->Lookups().Add(lookups[aLookup]);
    v->Substitutions().AddSubstitution(rvrn, to);
  };
  // Writes each variation as "min..max:lookups", with the lookup names in feature order, since the
  // order in which lookups are joined is part of what is tested. It reads only the first condition
  // and substitution, which is all that variation() adds.
  const auto ranges = [&] {
    std::vector<std::string> out;
    for (TOpenTypeFeatureVariation* v : fs.Variations()) {
      std::string s = std::to_string(static_cast<int>(v->Conditions().First()->MinValue())) + ".." +
                      std::to_string(static_cast<int>(v->Conditions().First()->MaxValue())) + ":";
      for (TAbstractFeatureSetLookup* l : v->Substitutions().First()->FeatureTo()->Lookups()) s += l->Name();
      out.push_back(s);
    }
    return out;
  };
  // P starts below Q and ends inside it: three parts, the middle one with both lookups.
  variation(100, 500, "L1");
  variation(300, 900, "L2");
  // The ranges are cut at 300 and 500, and neighbouring parts share their boundary value. In the
  // shared part the lookups of the later variation come first, hence L2L1.
  editor.SplitOverlappingVariations();
  EXPECT_EQ(ranges(), (std::vector<std::string>{"100..300:L1", "300..500:L2L1", "500..900:L2"}));
  // Equal starts; then two variations of the same range merge.
  fs.Variations().Clear();
  variation(100, 500, "L1");
  variation(100, 900, "L2");
  // The second variation is cut at 500, which gives 100..500 the lookups L1L2. This third one has
  // that same range and adds its L2 at the end; the repeated lookup is not dropped.
  variation(100, 500, "L2");
  editor.SplitOverlappingVariations();
  EXPECT_EQ(ranges(), (std::vector<std::string>{"100..500:L1L2L2", "500..900:L2"}));
  // Later variations of the same conditions merge into the first in their order.
  fs.Variations().Clear();
  for (const char* name : {"L1", "L2", "L3"}) variation(100, 500, name);
  editor.SplitOverlappingVariations();
  EXPECT_EQ(ranges(), (std::vector<std::string>{"100..500:L1L2L3"}));
}

// Replacing an anchor class rewrites the mark attachments only: the glyph anchors keep their
// class. Deleting a lookup recounts the references at once.
TEST_F(Optimizer, ReplacingAnAnchorClassAndDeletingALookup) {
  TAnchorClass* a = fs.AnchorClasses().CreateClass("first");
  TAnchorClass* b = fs.AnchorClasses().CreateClass("second");
  Anchor("a", a, false, 100, 200);
  TAbstractFeatureSetLookup* attach = fs.AddLookupOf<TGPOSMarkToBaseLookup>();
  auto* marks = static_cast<TGPOSMarkToXXXLookupSub*>(attach->AddSubTable());
  marks->MarkPairs().ForceAnchor(fs.GlyphClasses().ForceByGlyph(G("mark769")), a);
  editor.ReplaceAnchorClass(a, b);
  EXPECT_EQ(marks->MarkPairs()[0].fAnchorClass, b);
  EXPECT_NE(fs.Anchors().FindAnchorSet(G("a"), a, false), nullptr);
  EXPECT_EQ(fs.Anchors().FindAnchorSet(G("a"), b, false), nullptr);

  TOpenTypeFeature* kern = AddFeature("kern", "kern");
  Language("latn", "")->Features().Add(kern);
  // AddFeature already gave kern the fixture's lookup, so it now lists two. Deleting this one must
  // leave the other in place.
  kern->Lookups().Add(attach);
  // The counts are not kept up to date by edits to the lists; they hold from one recount to the
  // next. This one brings kern to 1 for its one language.
  fs.UpdateReferenceCounters();
  EXPECT_EQ(kern->RefCount(), 1);
  Language("latn", "")->Features().Clear();  // the feature is no longer listed: the count is stale
  fs.DeleteLookup(attach);
  // Nothing here asks for a recount after the list was cleared, so a 0 can only come from
  // DeleteLookup doing one itself.
  EXPECT_EQ(kern->RefCount(), 0);
  EXPECT_EQ(kern->Lookups().List(), std::vector<TAbstractFeatureSetLookup*>{lookup});
}

TEST_F(Optimizer, ReplacingALookupWithSwapping) {
  TAbstractFeatureSetLookup* a = lookup;
  TAbstractFeatureSetLookup* x = fs.AddLookupOf<TGPOSPairLookup>();
  TAbstractFeatureSetLookup* b = fs.AddLookupOf<TGPOSPairLookup>();
  TOpenTypeFeature* kern = AddFeature("kern", "kern");
  // With the last argument true the two lookups change places in the set: a, x, b becomes b, x, a.
  // The replaced lookup stays in the set, and only the feature moves over to b.
  editor.ReplaceLookup(a, b, false, true);
  EXPECT_EQ(fs.Lookups().List(), (std::vector<TAbstractFeatureSetLookup*>{b, x, a}));
  EXPECT_EQ(kern->Lookups().List(), std::vector<TAbstractFeatureSetLookup*>{b});
}

TEST_F(Optimizer, DeletingTheDefaultLanguageSystem) {
  TOpenTypeFeatureLanguage* def = Language("latn", "");
  editor.DeleteLanguage(def);
  // Reads the script directly, because Language() would force the default language back into being
  // and hide whether it had gone.
  EXPECT_EQ(fs.Scripts().First()->DefaultLanguage(), nullptr);
}

// ---- deleting glyphs and undoing it ----

std::string Items(const TAbstractGSUBSimpleLookupSub& aSub) {
  std::string out;
  for (int32_t i = 0; i < aSub.Count(); ++i) {
    const TGSUBSimpleItem& item = aSub.Items(i);
    // Writes the input classes and then the output classes: glyph names run together, a comma
    // after each class, ">" after the input and a space after the output. A rule from class acd to
    // class bef reads "acd,>bef, ".
    for (const auto* list : {&item.Input(), &item.Output()}) {
      for (const TGlyphClass* c : *list) {
        for (const TLayoutGlyph* g : c->Glyphs()) out += g->GlyphName();
        out += ",";
      }
      out += list == &item.Input() ? ">" : " ";
    }
  }
  return out;
}

// A class that goes, by RemoveClass or with all of its glyphs deleted, is freed: no class keeps it
// as a sub-class and GDEF's attachment classes and mark filtering sets no longer name it, so that
// GDEF is written of the classes that stay.
TEST_F(Optimizer, AClassThatGoesLeavesNoListNamingIt) {
  const struct {
    const char* Name;
    std::vector<const char*> Gone, Kept;  // the glyphs of the class that goes and of one that stays
    std::function<void(TGlyphClass*)> Go;
  } cases[] = {
      {"RemoveClass", {"g0", "g1"}, {"g2", "g3"}, [&](TGlyphClass* c) { editor.RemoveClass(c); }},
      {"DeleteMarkedGlyphs", {"g4", "g5"}, {"g6", "g7"},
       [&](TGlyphClass* c) {
         // The list has to be a copy: the deletion frees the class, and the glyphs are needed
         // afterwards to take their marks off again.
         const TGlyphList glyphs = c->Glyphs();  // the class goes with them
         for (TLayoutGlyph* g : glyphs) font.GlyphAt(g->GlyphIndex()).fDeletePending = true;
         editor.DeleteMarkedGlyphs();
         for (TLayoutGlyph* g : glyphs) font.GlyphAt(g->GlyphIndex()).fDeletePending = false;
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    // The kept class of the previous case is still in both lists. The class names carry the case's
    // name and the cases use different glyphs for the same reason, so that neither meets the
    // other's classes.
    fs.AttachClasses().Clear();
    fs.FilterClasses().Clear();
    TGlyphClass* gone = fs.GlyphClasses().ForceByName(std::string("gone ") + c.Name);
    for (const char* g : c.Gone) gone->AddGlyph(G(g));
    TGlyphClass* kept = fs.GlyphClasses().ForceByName(std::string("kept ") + c.Name);
    for (const char* g : c.Kept) kept->AddGlyph(G(g));
    TGlyphClass* parent = fs.GlyphClasses().ForceByName(std::string("parent ") + c.Name);
    parent->AddGlyph(G("e"));
    parent->SubClasses().Add(gone);
    parent->SubClasses().Add(kept);
    fs.AttachClasses().Add(gone);
    fs.AttachClasses().Add(kept);
    // The two classes go in here in the opposite order to the attachment classes, so the class
    // that goes is once the first entry and once the last.
    fs.FilterClasses().Add(kept);
    fs.FilterClasses().Add(gone);
    c.Go(gone);
    EXPECT_EQ(fs.GlyphClasses().GetClassByName(std::string("gone ") + c.Name), nullptr);
    ASSERT_EQ(parent->SubClasses().Count(), 1);
    EXPECT_EQ(parent->SubClasses()[0], kept);
    ASSERT_EQ(fs.AttachClasses().Count(), 1);
    EXPECT_EQ(fs.AttachClasses()[0], kept);
    ASSERT_EQ(fs.FilterClasses().Count(), 1);
    EXPECT_EQ(fs.FilterClasses()[0], kept);
  }
}

TEST_F(Optimizer, UndoingAGlyphDeletionPutsItemsBack) {
  auto* single = static_cast<TAbstractGSUBSimpleLookupSub*>(fs.AddLookupOf<TGSUBSingleLookup>()->AddSubTable());
  const auto cls = [&](const std::string& aName, const std::string& aGlyphs) {
    TGlyphClass* c = fs.GlyphClasses().ForceByName(aName);
    for (char g : aGlyphs) c->AddGlyph(G(std::string(1, g)));
    return c;
  };
  TGlyphClass* in = cls("in", "acd");
  TGlyphClass* out = cls("out", "bef");
  TGlyphClass* twice = cls("twice", "add");  // unique only while the deletion lasts
  const auto item = [&](std::vector<TGlyphClass*> aIn, std::vector<TGlyphClass*> aOut) {
    TGSUBSimpleItem& i = single->AddItem();
    for (TGlyphClass* c : aIn) i.Input().Add(c);
    for (TGlyphClass* c : aOut) i.Output().Add(c);
  };
  // Four rules: a to b, class acd to class bef, d to f, and e to c. Deleting d touches the second
  // in part and the third as a whole, and leaves the others alone.
  item({fs.GlyphClasses().ForceByGlyph(G("a"))}, {fs.GlyphClasses().ForceByGlyph(G("b"))});
  item({in}, {out});
  item({fs.GlyphClasses().ForceByGlyph(G("d"))}, {fs.GlyphClasses().ForceByGlyph(G("f"))});
  item({fs.GlyphClasses().ForceByGlyph(G("e"))}, {fs.GlyphClasses().ForceByGlyph(G("c"))});
  auto* pairs = static_cast<TGPOSPairLookupSub*>(lookup->AddSubTable());
  for (const char* p : {"ab", "db", "ce"}) {
    pairs->Pairs().push_back(TGPOSPair(&fs, fs.GlyphClasses().ForceByGlyph(G(std::string(1, p[0]))),
                                       fs.GlyphClasses().ForceByGlyph(G(std::string(1, p[1])))));
    pairs->Pairs().back().ValueFirst.fXAdvance = -10;
  }
  const std::string before = Items(*single);
  ASSERT_EQ(before, "a,>b, acd,>bef, d,>f, e,>c, ");
  const std::vector<uint8_t> project = Save(fs);

  font.GlyphAt(font.GlyphByName("d")->GlyphIndex()).fDeletePending = true;
  TMemoryStream undo;
  // The undo data is written after the glyph is marked and before it is deleted, while the rules,
  // pairs and class entries that name it are still there to be recorded.
  SaveFeatureSetToUndoStream(fs, undo);
  // In the class rule a goes with b, c with e and d with f. Losing d leaves a to b and c to e,
  // while the rule from d to f disappears. Of the three pairs only the one from d to b goes.
  editor.DeleteMarkedGlyphs();
  // The class rule keeps its other glyphs, one rule per glyph, where it stood.
  EXPECT_EQ(Items(*single), "a,>b, a,>b, c,>e, e,>c, ");
  EXPECT_EQ(pairs->Pairs().size(), 2u);
  std::string repeated;
  EXPECT_TRUE(twice->GetIsUnique(repeated));

  // The mark comes off before the undo data is loaded, and the stream is set back to its start
  // because writing left it at the end.
  font.GlyphAt(font.GlyphByName("d")->GlyphIndex()).fDeletePending = false;
  undo.SetPosition(0);
  LoadFeatureSetFromUndoStream(fs, undo);
  EXPECT_EQ(Items(*single), before);
  ASSERT_EQ(pairs->Pairs().size(), 3u);
  // The pair has to return to index 1, between the two that stayed, and not merely be added at the
  // end.
  EXPECT_EQ(pairs->Pairs()[1].fClassFirst->PrimaryGlyph()->GlyphName(), "d");
  EXPECT_FALSE(twice->GetIsUnique(repeated)) << "the glyphs put back repeat one";
  EXPECT_EQ(repeated, "d");
  // The bytes cover the glyph classes as well, so classes that nothing uses any more are removed
  // before the set is compared with its state before the deletion.
  editor.DeleteUnusedClasses(true);
  EXPECT_EQ(Save(fs), project);

  // A damaged undo stream changes nothing.
  std::vector<uint8_t> bad = undo.Bytes();
  // Half of the stream is still a plausible beginning, so the loader meets the damage only
  // partway. It has to throw and leave the set as it was, with nothing half restored.
  bad.resize(bad.size() / 2);
  TMemoryStream damaged(bad);
  EXPECT_ANY_THROW(LoadFeatureSetFromUndoStream(fs, damaged));
  EXPECT_EQ(Save(fs), project);
}

TEST(OptimizerFonts, ClonedLookupsAndPassesKeepDebianFontsWhole) {
 for (const char* path : {"/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", "/usr/share/fonts/truetype/noto/NotoSansArabic-Regular.ttf"}) {
  SCOPED_TRACE(path);
  auto font = testing::LoadLayoutTestFont(path);
  TOpenTypeFeatureSet& fs = *font->FeatureSet;
  TFeatureSetEditor editor(fs);
  // A clone equals its source record for record (but for its name).
  for (int32_t i = 0; i < fs.Lookups().Count(); i += 7) {
    TAbstractFeatureSetLookup* source = fs.Lookups()[i];
    TAbstractFeatureSetLookup* clone = editor.CloneLookup(source);
    EXPECT_EQ(fs.Lookups().IndexOf(clone), i + 1);
    EXPECT_NE(clone->Name(), source->Name());
    EXPECT_EQ(clone->SubTables().Count(), source->SubTables().Count());
    EXPECT_EQ(clone->ItemCount(), source->ItemCount());
    editor.DeleteLookup(clone);
  }
  // Latin capitals that kern, an "ff" for ligatures, letters with marks above and below, and
  // Arabic with vowel marks, so that the features listed below have something to act on.
  const std::u16string text = u"AVATAR office T.V. W\u0301o\u0323 \u0628\u0650\u0633\u0652\u0645\u0650 \u0627\u0644\u0644\u0651\u0647\u0650";
  std::vector<testing::TShapedRun> before;
  const std::vector<const char*> features = {"kern", "liga", "mark", "mkmk", "ccmp", "init", "medi", "fina", "rlig"};
  // The text is shaped once for each feature before the passes run. The passes may rearrange the
  // set, but the glyphs that come out have to be the same.
  for (const char* f : features) before.push_back(testing::ShapeWithFeature(*font, text, f));
  TOpenTypeFeatureSetOptimizer optimizer(fs);
  optimizer.OptimizeAfterFontLoad();
  optimizer.OptimizeGeneric();
  int k = 0;
  // The results are in the order of the features, so k moves along with this loop.
  for (const char* f : features)
    EXPECT_EQ(testing::ShapeWithFeature(*font, text, f).Glyphs, before[k++].Glyphs) << f;
  // Every fifth glyph deleted and the deletion undone: the set is as it was (the anchor store puts
  // the glyphs it gets back at its end: both sides in glyph order).
  TFeatureSetEditor(fs).DeleteUnusedClasses(true);
  fs.Anchors().SortEx();
  // The state to come back to is taken after unused classes are gone and the anchors are sorted.
  // The same two steps are repeated after the undo, so neither can cause a difference.
  const std::vector<uint8_t> kept = Save(fs);
  std::vector<TShapingGlyph*> gone;
  // Starts at 3 and so takes glyphs 3, 8, 13 and so on; glyph 0 is not among them.
  for (int32_t g = 3; g < font->Font().GlyphCount(); g += 5) gone.push_back(font->Font().Glyph(g));
  // The first set names the states to add and the second those to remove; the call after the
  // deletion has them the other way round.
  for (TShapingGlyph* g : gone) g->Container().DoStateChange({gsDeletePending}, {});
  TMemoryStream undo;
  SaveFeatureSetToUndoStream(fs, undo);
  editor.DeleteMarkedGlyphs();
  // Shows that the deletion did change the set, since otherwise the equality after the undo would
  // prove nothing.
  EXPECT_NE(Save(fs), kept);
  for (TShapingGlyph* g : gone) g->Container().DoStateChange({}, {gsDeletePending});
  undo.SetPosition(0);
  LoadFeatureSetFromUndoStream(fs, undo);
  editor.DeleteUnusedClasses(true);
  fs.Anchors().SortEx();
  EXPECT_EQ(Save(fs), kept);
  // A copy of the whole set compares equal, and stops doing so once renamed.
  TOpenTypeFeatureSet copy(font->Font());
  CopyFeatureSet(copy, fs);
  EXPECT_TRUE(FeatureSetsEqualContent(copy, fs));
  // A lookup's name is part of the content compared. The change is made to the copy, so the set
  // itself is still intact for the round trip below.
  copy.Lookups().First()->SetName("another name");
  EXPECT_FALSE(FeatureSetsEqualContent(copy, fs));
  // What the passes leave saves and loads as it was.
  TOpenTypeFeatureSet back(font->Font());
  // A stream made from bytes is read from its start, so it needs no SetPosition, unlike the undo
  // stream that was just written to.
  TMemoryStream s(Save(fs));
  LoadFeatureSetFromProjectStream(back, s);
  EXPECT_TRUE(FeatureSetsEqualContent(fs, back));
 }
}

}  // namespace
}  // namespace vm::fe
