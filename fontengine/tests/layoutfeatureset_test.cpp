// The layout model assembled by API: glyph classes and the class list, scripts, language systems
// and features with their display and readable names, lookups with stub subtables, the feature
// set's reference counting and ids, feature variations and feature parameters.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <set>

#include "fontengine/layout/featureset.h"
#include "fontengine/shaping/contextlookups.h"
#include "fontengine/shaping/gposlookups.h"

namespace vm::fe {
namespace {

TOpenTypeFeatureTagRec Feat(std::string_view aTag) { return TOpenTypeFeatureTagRec::FromString(aTag); }
TOpenTypeScriptTag Script(std::string_view aTag) { return TOpenTypeScriptTag::FromString(aTag); }
TOpenTypeLanguageTag Lang(std::string_view aTag) { return TOpenTypeLanguageTag::FromString(aTag); }

// A font of named glyphs and the feature set over it, its feature names from the known-feature table.
struct Model : ::testing::Test {
  // The set is built over the font, so the font must be declared first: members are constructed in
  // this order and destroyed in reverse, and the set is gone before the font.
  TStandaloneLayoutFont font;
  TOpenTypeFeatureSet fs{font};

  Model() {
    font.AddGlyph(".notdef");
    // Ids follow the order of adding: .notdef is 0, a is 1 and f is 6, each letter carrying its
    // own code point. Tests below pass these ids as plain numbers.
    for (char c = 'a'; c <= 'f'; ++c) font.AddGlyph(std::string(1, c), {static_cast<uint32_t>(c)});
  }

  TLayoutGlyph* G(char aName) { return font.GlyphByName(std::string(1, aName)); }
  // Appends to whatever the class already holds, since ForceByName returns an existing class of
  // that name. Repeated letters stay repeated, which the duplicate tests rely on.
  TGlyphClass* Named(const std::string& aName, const std::string& aGlyphs) {
    TGlyphClass* c = fs.GlyphClasses().ForceByName(aName);
    for (char g : aGlyphs) c->AddGlyph(G(g));
    return c;
  }
  // Joins without a separator, which is unambiguous only for the fixture's one-letter glyph names.
  static std::string Names(const TGlyphClass& aClass) {
    std::string s;
    for (TLayoutGlyph* g : aClass.Glyphs()) s += g->GlyphName();
    return s;
  }
};

TEST_F(Model, GlyphClassSetTestsSortsAndDescriptions) {
  TGlyphClass* dupes = Named("Dupes", "abacb");
  EXPECT_FALSE(dupes->Contains(*Named("F", "f")));
  TGlyphClass* ab = Named("AB", "ab");
  EXPECT_TRUE(ab->Contains(*Named("AA", "aa"))) << "a glyph twice in the other class counts as contained";
  EXPECT_TRUE(dupes->OverlapsWith(*ab));
  std::string info;
  EXPECT_FALSE(dupes->GetIsUnique(info));
  // Both a and b repeat in "abacb", but only a is reported.
  EXPECT_EQ(info, "a");
  // The first occurrence of each glyph stays in place, so a b a c b becomes a b c.
  dupes->RemoveDupes();
  EXPECT_EQ(Names(*dupes), "abc");
  EXPECT_TRUE(dupes->GetIsUnique(info));

  TGlyphClassReferenceList seq(&fs);
  for (const char* g : {"ef", "b", "cde"}) seq.Add(Named(std::string("S") + g, g));
  // The expected order is neither by size alone (cde, ef, b) nor by first glyph alone (b, cde,
  // ef): the largest class leads, and the other two follow by first glyph.
  seq.Sort4PairAdjustmentFormat2();
  EXPECT_EQ(seq.Description(), "@Scde @Sb @Sef");

  TGlyphClassReferenceList rev(&fs);
  rev.Add(Named("A", "a"));
  // A class made for a single glyph is shown by its bare glyph name, without the @ of a named
  // class.
  rev.Add(fs.GlyphClasses().ForceByGlyph(G('b')));
  EXPECT_EQ(rev.DescriptionRev(), "b @A");

  // Class 0 stands for every glyph that neither sequence names.
  TGlyphClassReferenceList withClass0(&fs), related(&fs);
  withClass0.Add(fs.GlyphClasses().Class0());
  related.Add(ab);
  // The related sequence names a and b, so a falls outside class 0 while f, named by neither
  // sequence, falls inside it.
  EXPECT_FALSE(withClass0.ClassContainsGlyph(0, related, G('a')));
  EXPECT_TRUE(withClass0.ClassContainsGlyph(0, related, G('f')));

  // This class lives on the stack and is never added to the list. With no glyphs, asking for the
  // primary glyph throws, whereas asking for its index answers -1.
  TGlyphClass empty(&fs, gcsFont);
  empty.SetName("Nothing");
  EXPECT_THROW(empty.PrimaryGlyph(), Exception);
  EXPECT_EQ(empty.PrimaryGlyphIndex(), -1);
}

TEST_F(Model, ClassListFindsNamesAndKeepsTheFastTableSafe) {
  TGlyphClassList& list = fs.GlyphClasses();
  EXPECT_EQ(list[-1], list.Class0());
  EXPECT_EQ(list.GetClassByName("class0"), list.Class0());
  EXPECT_EQ(list.GetClassByFullName("@class0"), list.Class0());
  // Class 0 answers to its exact name only; the case-insensitive search does not return it even
  // when the case is right.
  EXPECT_EQ(list.GetClassByNameCI("class0"), nullptr);

  // The stored name of a single-glyph class has a leading underscore, which the display name
  // leaves out.
  TGlyphClass* single = list.ForceByGlyphId(1);
  EXPECT_EQ(single->Name(), "_a");
  EXPECT_EQ(single->GetDisplayName(), "a");
  EXPECT_EQ(list.ForceByGlyphId(999), list.ForceByGlyphId(0)) << "an invalid id stands for glyph 0";

  // Until the matching end call, lookups by id go through the fast table. It must return classes
  // that existed before it began as well as those created while it is active.
  list.BeginFastGlyphId();
  EXPECT_EQ(list.ForceByGlyphId(1), single);
  TGlyphClass* fresh = list.ForceByGlyphId(5);
  EXPECT_EQ(list.ForceByGlyphId(5), fresh);
  EXPECT_THROW(list.DeleteClass(list.IndexOf(fresh)), EListError) << "no class is freed under the fast table";
  list.EndFastGlyphId();
  EXPECT_EQ(list.ForceByGlyphId(5), fresh);
  list.DeleteClass(list.IndexOf(fresh));
  // The class for id 5 has just been freed, so the second table has to be built from the current
  // list and must not keep the old pointer.
  list.BeginFastGlyphId();
  EXPECT_NE(list.ForceByGlyphId(5), nullptr);
  list.EndFastGlyphId();

  // Context classes: a Latin first code point gives a letter suffix, else a number.
  auto context = [&](const std::string& aGlyphs) {
    auto c = list.AddGlyphClass(gcsAuto, "");
    for (char g : aGlyphs) c->AddGlyph(G(g));
    // The name is chosen while the class is still outside the list; the list takes ownership only
    // with Add below.
    list.CreateUniqueContextClassName(*c);
    return list.Add(std::move(c))->Name();
  };
  EXPECT_EQ(context("bc"), "CG__b");
  // Only the first glyph decides the letter. Both classes start with b, so the second finds CG__b
  // taken and gets the number 1.
  EXPECT_EQ(context("bd"), "CG__b1");
  TStandaloneLayoutFont::TGlyph& zero = font.AddGlyph("zero", {'0'});
  auto noLetter = list.AddGlyphClass(gcsAuto, "");
  noLetter->AddGlyph(&zero);
  // The a in second place does not help: the first glyph is a digit, so the name falls back to a
  // number.
  noLetter->AddGlyph(G('a'));
  list.CreateUniqueContextClassName(*noLetter);
  EXPECT_EQ(noLetter->Name(), "CG_1");

  std::vector<TLayoutGlyph*> digits;
  // Digit 0 reuses the glyph added above and 1 to 9 are new, giving ten glyphs whose code points
  // run from '0' to '9' in order.
  for (int i = 0; i < 10; ++i) digits.push_back(i == 0 ? &zero : &font.AddGlyph("d" + std::to_string(i), {static_cast<uint32_t>('0' + i)}));
  auto figs = list.AddGlyphClass(gcsAuto, "");
  for (TLayoutGlyph* g : digits) figs->AddGlyph(g);
  list.CreateUniqueAutoClassName(*figs, "X");
  EXPECT_EQ(figs->Name(), "FIGS1");
  // With the first two digits exchanged the run is no longer in order, so the class loses its
  // special name and takes the given prefix with a number.
  std::swap(figs->MutableGlyphs()[0], figs->MutableGlyphs()[1]);
  list.CreateUniqueAutoClassName(*figs, "X");
  EXPECT_EQ(figs->Name(), "X1");

  Named("Upper", "a");
  TGlyphClass* lower = Named("upper", "b");
  // Upper and upper differ only in case. The earlier class keeps its name and the later one gets a
  // suffix.
  list.ForceUniqueCI();
  EXPECT_EQ(lower->Name(), "upper_1");

  // Neither glyph below has a single class yet. In the read-only state new ones all get the same
  // placeholder name, so names cannot tell such classes apart.
  fs.SetIsReadOnly(true);
  EXPECT_EQ(list.ForceByGlyphId(6)->Name(), "RO");
  EXPECT_EQ(list.ForceByGlyph(&zero)->Name(), "RO");
}

// A class of a read-only set answers membership from its own index: the answers are those of a
// walk through its glyphs for every glyph of the font, whatever its size, with glyphs twice, and
// after the glyph list grew or the set left and re-entered the read-only state with other glyphs.
TEST_F(Model, ReadOnlyClassMembershipAnswersAsAWalk) {
  // Brings the font to 87 glyphs, enough for the class of 70 below.
  for (int i = 0; i < 80; ++i) font.AddGlyph("x" + std::to_string(i));
  // The reference answer: a plain linear search that does not depend on anything Contains may have
  // stored.
  auto walk = [](const TGlyphClass& aClass, const TLayoutGlyph* aGlyph) {
    return std::find(aClass.Glyphs().begin(), aClass.Glyphs().end(), aGlyph) != aClass.Glyphs().end();
  };
  auto check = [&](const TGlyphClass& aClass, const std::string& aWhen) {
    for (int32_t g = 0; g < font.GlyphCount(); ++g)
      ASSERT_EQ(aClass.Contains(font.Glyph(g)), walk(aClass, font.Glyph(g))) << aWhen << ", glyph " << g;
    EXPECT_FALSE(aClass.Contains(nullptr)) << aWhen;
  };
  fs.SetIsReadOnly(true);
  // The sizes run from a single glyph to most of the font, so that a membership index is tried on
  // small and large classes alike.
  for (int32_t size : {1, 3, 4, 5, 8, 16, 17, 33, 70}) {
    TGlyphClass* c = fs.GlyphClasses().ForceByName("C" + std::to_string(size));
    // The ids run 3, 10, 17 and so on, wrapping at the glyph count. At k = 12 the sum is 87, which
    // wraps to glyph 0.
    for (int32_t k = 0; k < size; ++k) c->AddGlyph(font.Glyph((k * 7 + 3) % font.GlyphCount()));  // spread, some twice
    check(*c, "size " + std::to_string(size));
    // The class has already answered queries, so an index built for them must notice the growth.
    // Glyph 0 is a new member up to size 8 and a duplicate from size 16, where k = 12 has already
    // put it in.
    c->AddGlyph(font.Glyph(0));
    check(*c, "grown from " + std::to_string(size));
  }
  TGlyphClass* c = fs.GlyphClasses().ForceByName("C70");
  fs.SetIsReadOnly(false);
  // Every glyph moves on by one id while the count stays the same, so the length of the list
  // cannot reveal the change. Only leaving and re-entering the read-only state can tell the class
  // to rebuild its index.
  for (TLayoutGlyph*& g : c->MutableGlyphs()) g = font.Glyph((g->GlyphIndex() + 1) % font.GlyphCount());
  fs.SetIsReadOnly(true);
  check(*c, "glyphs changed outside the read-only state");

  // A list of classes (class 0 among them holds nothing of its own) answers as a walk too.
  TGlyphClassReferenceList list(&fs);
  auto listWalk = [&](const TLayoutGlyph* aGlyph) {
    for (TGlyphClass* k : list)
      if (k != fs.GlyphClasses().Class0() && walk(*k, aGlyph)) return true;
    return false;
  };
  auto checkList = [&](const std::string& aWhen) {
    for (int32_t g = 0; g < font.GlyphCount(); ++g)
      ASSERT_EQ(list.ContainsGlyph(font.Glyph(g)), listWalk(font.Glyph(g))) << aWhen << ", glyph " << g;
    EXPECT_FALSE(list.ContainsGlyph(nullptr)) << aWhen;
  };
  list.Add(fs.GlyphClasses().Class0());
  list.Add(fs.GlyphClasses().ForceByName("C3"));
  checkList("class 0 and a small class");
  // The list has been queried just before, so anything it remembers about its glyphs must take in
  // the new class.
  list.Add(fs.GlyphClasses().ForceByName("C17"));
  checkList("a class added");
  // Index 1 is C3, after class 0. Its glyphs 3, 10, 17 and 0 are in C17 too, so removing it must
  // not drop glyphs that another class still holds.
  list.Delete(1);
  checkList("a class removed");
}

// The class list finds its classes by name through an index: after every way a class comes,
// goes or changes its name, the answers are those of a walk through the list (the first class in
// list order, single classes found only as glyph names), and a name made unique is unused.
TEST_F(Model, ClassNamesAreFoundAndKeptUniqueThroughAddsRenamesAndRemovals) {
  TGlyphClassList& list = fs.GlyphClasses();
  // Single classes and other classes are looked up separately, so a name match counts only when
  // the kind matches too.
  auto walk = [&](const std::string& aName, bool aSingle) -> TGlyphClass* {
    for (TGlyphClass* c : list)
      if (c->IsSingleClass() == aSingle && c->Name() == aName) return c;
    return nullptr;
  };
  auto context = [&](const std::string& aGlyphs) {
    auto c = list.AddGlyphClass(gcsAuto, "");
    for (char g : aGlyphs) c->AddGlyph(G(g));
    list.CreateUniqueContextClassName(*c);
    return list.Add(std::move(c));
  };
  // Owns the class between Extract and Insert, while the list does not.
  std::unique_ptr<TGlyphClass> held;
  // The steps share one list and build on each other: each starts from the names the previous ones
  // left, so their order cannot be changed freely.
  const struct {
    const char* step;
    std::function<void()> apply;
  } steps[] = {
      {"classes added", [&] {
         Named("Caps", "ab");
         Named("Low", "cd");
         list.ForceByGlyph(G('a'));
       }},
      {"a context class named after the others", [&] { EXPECT_EQ(context("bc")->Name(), "CG__b"); }},
      {"renamed to a name the next unique name would take", [&] {
         // The rename goes through the class, not the list, yet the list must see it: CG__b and
         // CG__b1 are now both taken, so the next name is CG__b2.
         list.GetClassByName("Low")->SetName("CG__b1");
         EXPECT_EQ(context("bd")->Name(), "CG__b2");
       }},
      {"the old name is free again", [&] { EXPECT_EQ(list.ForceByName("Low")->Count(), 0); }},
      {"two classes of one name: the first in list order", [&] {
         // The new class is empty and starts at the end, where the older Caps still comes first.
         // Moving it to the front must change which of the two is found.
         list.Add(list.AddGlyphClass(gcsFont, "Caps"));
         list.Move(list.Count() - 1, 0);
       }},
      {"the first of them deleted", [&] { list.DeleteClass(0); }},
      {"a class handed over and back", [&] {
         held = list.Extract(list.IndexOf(list.GetClassByName("Caps")));
         EXPECT_EQ(list.GetClassByName("Caps"), nullptr);
         // Renamed while outside the list, so the list can learn the new name only when the class
         // is inserted again.
         held->SetName("Capitals");
         list.Insert(1, std::move(held));
       }},
      {"a single class renamed by its glyph name", [&] {
         TGlyphClass* single = nullptr;
         ASSERT_TRUE(list.ForceByGlyphName("e", single));
         single->SetName("e.alt");
       }},
      {"names cleaned", [&] {
         // Both L(o)w and Lw are among the names probed after each step, so the index is checked
         // for the old name as well as the cleaned one.
         list.GetClassByName("Low")->SetName("L(o)w");
         list.ForceValidNames();
       }},
      {"assigned by value from another set's list", [&] {
         // The other set is destroyed when this step ends, but the probes after it still read the
         // assigned classes, so the list must own copies of its own.
         TOpenTypeFeatureSet other{font};
         other.GlyphClasses().ForceByName("Other")->AddGlyph(G('f'));
         list.Assign(other.GlyphClasses());
         EXPECT_EQ(context("ab")->Name(), "CG__a");
       }},
      {"marked classes cleaned away", [&] {
         list.GetClassByName("Other")->SetFlags(kgfMarkedForDeletion);
         list.CleanClasses(gcfDeleteMarked);
       }},
      {"read-only: classes taken before any lookup by name", [&] {
         // Nothing here asks for a name, so the first lookup by name after these additions is the
         // probe that follows the step.
         fs.SetIsReadOnly(true);
         list.ForceByGlyphId(2);
         list.Add(list.AddGlyphClass(gcsFont, "Late"));
         list.ForceByGlyphId(3);
       }},
      {"read-only: a lookup by name, then more classes", [&] {
         EXPECT_EQ(list.ForceByName("Late"), walk("Late", false));
         // Added after a name lookup in the read-only state, so an index already built by then has
         // to take in later classes too.
         list.Add(list.AddGlyphClass(gcsFont, "Later"));
         list.ForceByGlyphId(4);
       }},
      {"editable again: a name made unique", [&] {
         // Names must be unique again from here: after CG__c is made and CG__c1 is taken by a
         // rename, the next one has to be CG__c2.
         fs.SetIsReadOnly(false);
         EXPECT_EQ(context("cd")->Name(), "CG__c");
         list.GetClassByName("Later")->SetName("CG__c1");
         EXPECT_EQ(context("ce")->Name(), "CG__c2");
       }},
  };
  // Holds names in use, names given up and names not yet given; at any step the absent ones must
  // give null.
  const std::vector<std::string> names = {"Caps", "Capitals", "Low", "Lw", "L(o)w", "CG__b", "CG__b1", "CG__b2",
                                          "_a", "e", "e.alt", "Other", "CG__a", "RO", "Late", "Later", "CG__c",
                                          "CG__c1", "CG__c2"};
  for (const auto& s : steps) {
    SCOPED_TRACE(s.step);
    s.apply();
    for (const std::string& n : names) {
      EXPECT_EQ(list.GetClassByName(n), walk(n, false)) << n;
      EXPECT_EQ(list.GetClassByFullName("@" + n), walk(n, false)) << n;
      TGlyphClass* single = nullptr;
      // The out parameter counts only when the call returns true, so a failed search is compared
      // as null.
      EXPECT_EQ(list.FindByGlyphName(n, single) ? single : nullptr, walk(n, true)) << n;
    }
    // Limited to the CG_ names because others may repeat, such as the two Caps or the RO classes
    // of the read-only steps.
    std::set<std::string> seen;  // of the names made unique
    for (TGlyphClass* c : list)
      if (c->Name().starts_with("CG_")) EXPECT_TRUE(seen.insert(c->Name()).second) << "twice: " << c->Name();
  }
}

TEST_F(Model, ScriptsLanguagesAndFeaturesShowTheirNames) {
  // Added out of order on purpose: the list is expected sorted by tag, not by time of adding.
  TOpenTypeFeatureScript* latn = fs.AddScript(Script("latn"));
  fs.AddScript(Script("grek"));
  fs.AddScript(Script("arab"));
  std::vector<std::string> order;
  for (auto* s : fs.Scripts()) order.push_back(s->Tag().ToAnsiString());
  EXPECT_EQ(order, (std::vector<std::string>{"arab", "grek", "latn"}));
  EXPECT_EQ(latn->GetDisplayName(), "Latin (latn)");
  EXPECT_EQ(fs.Scripts().FindByDisplayName("Latin (latn)"), latn);
  EXPECT_EQ(fs.Scripts().FindByDisplayName("latin (latn)"), nullptr);

  // An empty tag means the default language system. It is kept apart from Languages(), which stays
  // empty, but it still makes the script non-empty.
  TOpenTypeFeatureLanguage* dflt = latn->ForceLanguage({});
  EXPECT_EQ(latn->ForceLanguage({}), dflt);
  EXPECT_TRUE(latn->Languages().IsEmpty());
  EXPECT_FALSE(latn->Empty());
  EXPECT_EQ(dflt->GetDisplayName(), "Default");
  // The tag's padding space is not shown. Tags are compared with case, so the lower-case one below
  // is unknown.
  EXPECT_EQ(latn->AddLanguage(Lang("DEU "))->GetDisplayName(), "German (DEU)");
  EXPECT_EQ(latn->AddLanguage(Lang("deu "))->GetDisplayName(), "Unknown (deu)");

  TOpenTypeFeature* kern = fs.AddFeature(Feat("kern"));
  dflt->Features().Add(kern);
  EXPECT_EQ(kern->GetDisplayName(), "Kerning (kern)");
  kern->SetName("Pairs");
  EXPECT_EQ(kern->GetDisplayName(), "Pairs (kern)");
  // The "not used" note depends on the reference counters, so they must be brought up to date
  // before the extended name is read.
  fs.UpdateReferenceCounters();
  EXPECT_EQ(kern->GetDisplayNameEx(), "Pairs (kern)");
  // No name has been set, and the extended form does not fall back to the table name as
  // GetDisplayName does, hence the leading space.
  EXPECT_EQ(fs.AddFeature(Feat("liga"))->GetDisplayNameEx(), " (liga) <- not used!");

  // Both German entries have no features and are removed, while the default system stays because
  // it holds kern.
  latn->DeleteEmptyLanguages();
  EXPECT_EQ(latn->DefaultLanguage(), dflt) << "the default language system has a feature";
  EXPECT_TRUE(latn->Languages().IsEmpty());
  dflt->RemoveFeature(kern);
  latn->DeleteEmptyLanguages();
  EXPECT_EQ(latn->DefaultLanguage(), nullptr);
  EXPECT_TRUE(fs.FeatureInRTL(kern) == false);
}

TEST_F(Model, FeatureNamesAreReadableAndUnique) {
  // The flag puts an underscore before the number. Without it a base name ending in a digit would
  // become StylisticSet11 and read as another set.
  EXPECT_EQ(MakeUniqueName({}, "", "StylisticSet1", 1, true), "StylisticSet1_1");
  // The taken name matches without regard to case, so the plain base cannot be used.
  EXPECT_EQ(MakeUniqueName({"kerning"}, "Kerning", "Kerning", 1, false), "Kerning1");

  TOpenTypeFeatureList& features = fs.Features();
  TOpenTypeFeature* keep = fs.AddFeature(Feat("liga"));
  keep->SetName("Mine");
  TOpenTypeFeature* clash = fs.AddFeature(Feat("liga"));
  clash->SetName("MINE");
  TOpenTypeFeature* kern = fs.AddFeature(Feat("kern"));
  TOpenTypeFeature* ss1a = fs.AddFeature(Feat("ss01"));
  TOpenTypeFeature* ss1b = fs.AddFeature(Feat("ss01"));
  // With false, names already set are kept if they are usable: Mine stays, while MINE clashes with
  // it and is replaced. The two liga features get numbered names, but the single kern does not
  // need a number.
  features.CreatePrettyNames(false);
  EXPECT_EQ(keep->Name(), "Mine");
  EXPECT_EQ(clash->Name(), "StandardLigatures1");
  EXPECT_EQ(kern->Name(), "Kerning");
  EXPECT_EQ(ss1a->Name(), "StylisticSet1_1");
  EXPECT_EQ(ss1b->Name(), "StylisticSet1_2");

  // With true, names set by hand are replaced as well, so Mine is lost.
  features.CreatePrettyNames(true);
  EXPECT_EQ(keep->Name(), "StandardLigatures1");
  EXPECT_EQ(clash->Name(), "StandardLigatures2");
  EXPECT_TRUE(features.HasUniqueName(kern));
  // Differs only in case from the name the first liga feature now has.
  kern->SetName("standardligatures1");
  EXPECT_FALSE(features.HasUniqueName(kern));
  features.ForceUniqueName(kern);
  EXPECT_EQ(kern->Name(), "Kerning1") << "a name in use gives way to the table name with a number";
  kern->SetName("My (kern)");
  features.ForceValidNames();
  EXPECT_EQ(kern->Name(), "Mykern");
}

// A subtable that applies where its glyph stands and flags glyphs until a fixed budget is spent.
class TTestSub : public TAbstractFeatureSetLookupSub {
 public:
  using TAbstractFeatureSetLookupSub::TAbstractFeatureSetLookupSub;
  // A full count of -1 means the subtable cannot count, and an apply position of -1 means it
  // applies nowhere.
  int32_t fItems = 0, fFull = -1, fApplyAt = -1, fFlagsLeft = 0;
  std::vector<int32_t> fAlternates;
  int32_t GetItemCount() const override { return fItems; }
  int32_t GetFullItemCount() const override { return fFull; }
  bool GetEmpty() const override { return fItems == 0; }
  void BuildExplorer(TOTLFExplorerGroup&, const TLayoutGlyph*, const TGlyphClass*) override {}
  bool ApplyToRunAt(IScriptSegment&, int32_t aIndex, int32_t aAlternate) override {
    // Recorded before the result is known, so the list has an entry for every attempt, including
    // those that do not apply.
    fAlternates.push_back(aAlternate);
    return aIndex == fApplyAt;
  }
  // Returns the budget as it was before the decrement: 3, 2, 1 and then 0 for good, so a loop that
  // repeats while something is flagged comes to an end.
  int32_t MarkGlyphFlags() override { return fFlagsLeft > 0 ? fFlagsLeft-- : 0; }
};

class TTestLookup : public TAbstractFeatureSetLookup {
 public:
  TTestLookup(TOpenTypeFeatureSet* aFs, TLookupKind aKind) : TAbstractFeatureSetLookup(aFs), fKind(aKind) {}
  TLookupKind fKind;
  TLookupKind GetLookupKind() const override { return fKind; }
  bool IsReverse() const override { return fKind == 17; }
  // Every subtable added to this lookup is made as a TTestSub, which is what makes the unchecked
  // cast in Sub valid.
  TAbstractFeatureSetLookupSubClass GetSubTableClass() const override { return MakeSubTable<TTestSub>; }
  TTestSub& Sub(int i) { return static_cast<TTestSub&>(*SubTables()[i]); }
};

// A segment of n glyphs that records the order of the pass.
class TTestSegment : public IScriptSegment {
 public:
  explicit TTestSegment(int32_t aCount) : fCount(aCount) {}
  int32_t fCount, fIndex = 0, fAligned = 0;
  bool fOutOfTime = false;
  uint32_t fFeature = 0;
  TRunMode fMode = rmForward;
  std::vector<int32_t> fVisited;
  bool OutOfTime() const override { return fOutOfTime; }
  uint32_t CurrentFeatureTag() const override { return fFeature; }
  void StoreLookupSub(const TAbstractFeatureSetLookupSub*) override {}
  void SetRunMode(TRunMode aMode) override { fMode = aMode; }
  // Reads the run mode, so the mode must be set before the reset; with three glyphs a reverse pass
  // starts at 2.
  void ResetRunIndex() override { fIndex = fMode == rmReverse ? fCount - 1 : 0; }
  int32_t RunIndex() const override { return fIndex; }
  // Tests both ends because a reverse pass leaves the run at -1.
  bool Running() const override { return fIndex >= 0 && fIndex < fCount; }
  void NextRunIndex() override { fIndex += fMode == rmReverse ? -1 : 1; }
  bool DoProcess(uint32_t, int32_t aIndex) const override {
    // The interface declares this const. The cast is well defined because the tests create their
    // segments as non-const objects.
    const_cast<TTestSegment*>(this)->fVisited.push_back(aIndex);
    return true;
  }
  void AlignCursive() override { ++fAligned; }
};

TEST_F(Model, LookupsNameCountAndApplyThroughTheirSubtables) {
  TFeatureSetLookupList& lookups = fs.Lookups();
  for (TLookupKind k : {11, 14, 11, 14, 11}) fs.AddLookup(k);
  lookups[1]->SetName("x");
  // The number is the lookup's place among those of its kind, not a count of names given: the
  // second ligature lookup gets 2 although the first keeps x.
  lookups.CreatePrettyNames(false);
  std::vector<std::string> names;
  for (auto* l : lookups) names.push_back(l->Name());
  EXPECT_EQ(names, (std::vector<std::string>{"SingleSubstitution1", "x", "SingleSubstitution2", "Ligature2", "SingleSubstitution3"}));
  lookups[0]->SetName(" ");
  // Does two things: it frees SingleSubstitution2 and occupies number 1 in another case. The blank
  // name of the first lookup is replaced below.
  lookups[2]->SetName("singlesubstitution1");
  lookups.ForceUniqueName(lookups[0], true);
  EXPECT_EQ(lookups[0]->Name(), "SingleSubstitution2") << "1 is taken, compared without case";
  EXPECT_THROW(fs.AddLookup(16), EFeatureSetException);
  EXPECT_THROW(fs.AddLookup(255), EFeatureSetException);

  auto* l = fs.AddLookupOf<TTestLookup>(TLookupKind{7});
  l->SetName("L");
  EXPECT_TRUE(l->Empty());
  EXPECT_EQ(l->ContextInputCount(), 1);
  EXPECT_EQ(l->FullItemCount(), -1);
  EXPECT_EQ(l->GetDisplayNameEx(), "L (0) <- not used!");
  EXPECT_TRUE(l->Matches(*l)) << "no subtables: matches itself";
  l->AddSubTable();
  l->AddSubTable();
  // Two empty subtables are enough to end the match, even against itself.
  EXPECT_FALSE(l->Matches(*l));
  EXPECT_EQ(l->SubTables()[1]->Name(), "Subtable 2");
  // The second subtable keeps 0 items and cannot count, so the totals are 5 + 0 items and a full
  // count of 7 from the first alone.
  l->Sub(0).fItems = 5;
  l->Sub(0).fFull = 7;
  EXPECT_EQ(l->GetDisplayNameEx(), "L (5/7) <- not used!");
  EXPECT_EQ(l->Sub(0).GetDisplayName(), "Subtable 1 (5/7)");
  EXPECT_EQ(l->SubTables().GetFullItemCount(), 7) << "the walk stops at the first subtable that cannot count";

  // The pass: forward, the first subtable that applies ends the position; "rand" asks for -1.
  l->Sub(0).fApplyAt = 1;
  TTestSegment seg(3);
  // The feature overrides the alternate passed to the pass: 4 goes in, -1 reaches the subtables.
  seg.fFeature = ScriptTagValue("rand");
  l->ApplyToRunFull(seg, 4);
  EXPECT_EQ(seg.fVisited, (std::vector<int32_t>{0, 1, 2}));
  EXPECT_EQ(l->Sub(1).fAlternates, (std::vector<int32_t>{-1, -1})) << "position 1 ended at subtable 1";
  EXPECT_EQ(seg.fAligned, 0);
  l->SetFlags(lfRightToLeft);
  seg.fFeature = 0;
  // Applies at one position only. The alternate 4 now arrives unchanged, and this call does not
  // align, as the count of 1 after the full pass shows.
  EXPECT_TRUE(l->ApplyToRun1255(seg, 1, 4));
  EXPECT_EQ(l->Sub(0).fAlternates.back(), 4);
  l->ApplyToRunFull(seg, 0);
  EXPECT_EQ(seg.fAligned, 1) << "a right-to-left cursive lookup aligns after its pass";

  auto* rev = fs.AddLookupOf<TTestLookup>(TLookupKind{17});
  rev->AddSubTable();
  TTestSegment back(3);
  rev->ApplyToRunFull(back, 0);
  EXPECT_EQ(back.fVisited, (std::vector<int32_t>{2, 1, 0}));
  // The pass must restore the forward mode, or the next lookup over the same segment would run
  // backwards.
  EXPECT_EQ(back.fMode, rmForward);

  back.fOutOfTime = true;
  back.fVisited.clear();
  // Caught by hand so that the message can be checked; the time is tested before any glyph is
  // visited, so the visit list stays empty.
  try {
    rev->ApplyToRunFull(back, 0);
    FAIL();
  } catch (const EShapingOutOfTime& e) {
    EXPECT_STREQ(e.what(), "Shaping engine out of time");
  }
  EXPECT_TRUE(back.fVisited.empty());

  // Merging moves the subtables and names them after the source.
  auto* donor = fs.AddLookupOf<TTestLookup>(TLookupKind{7});
  donor->SetName("D");
  donor->AddSubTable();
  donor->AddSubTable();
  l->MergeWith(*donor);
  EXPECT_TRUE(donor->Empty());
  EXPECT_EQ(l->SubTables().Count(), 4);
  // Index 3 is the donor's second subtable. The number is its place in the donor, not in the
  // merged lookup, and its parent must now be the receiving lookup.
  EXPECT_EQ(l->SubTables()[3]->Name(), "D_2");
  EXPECT_EQ(l->SubTables()[3]->Parent(), l);

  TGPOSUnknownLookup unknownGpos(&fs);
  TGSUBExtensionLookup extension(&fs);
  EXPECT_TRUE(unknownGpos.IsGPOS());
  EXPECT_FALSE(unknownGpos.IsGSUB());
  EXPECT_FALSE(extension.IsGPOS() || extension.IsGSUB());
  EXPECT_EQ(SplitLookupKind(6), (std::pair<TLookupType, uint16_t>{ltGPOS, 5}));
  EXPECT_EQ(SplitLookupKind(255), (std::pair<TLookupType, uint16_t>{ltGSUB, 0}));
  EXPECT_EQ(LookupKindName(9), "");
}

TEST_F(Model, FeatureSetCountsReferencesRebuildsIdsAndClears) {
  TOpenTypeFeatureLanguage* dflt = fs.AddScript(Script("latn"))->ForceLanguage({});
  TOpenTypeFeature* used = fs.AddFeature(Feat("liga"));
  TOpenTypeFeature* unused = fs.AddFeature(Feat("kern"));
  dflt->Features().Add(used);
  auto* a = fs.AddLookupOf<TTestLookup>(TLookupKind{14});
  auto* b = fs.AddLookupOf<TTestLookup>(TLookupKind{1});
  auto* orphan = fs.AddLookupOf<TTestLookup>(TLookupKind{11});
  used->Lookups().Add(a);
  used->Lookups().Add(b);
  // The only feature using this lookup belongs to no language system, so the lookup must count as
  // unreferenced too.
  unused->Lookups().Add(orphan);
  TGlyphClass* filter = Named("Marks", "ef");
  // Setting the class also turns on the flag that tells the lookup to use it.
  b->SetFilterClass(filter);
  EXPECT_TRUE(b->Flags() & lfUseMarkFilteringSet);

  // An empty update pair is enough: closing it recounts the references.
  fs.BeginUpdate();
  fs.EndUpdate();
  EXPECT_EQ(used->RefCount(), 1);
  EXPECT_EQ(unused->RefCount(), 0);
  EXPECT_EQ(a->RefCount(), 1);
  EXPECT_EQ(orphan->RefCount(), 0);
  fs.Lookups().ReferenceClasses(true);
  EXPECT_EQ(filter->RefCount(), 1);

  // A variation's replacing feature and its lookups count too.
  TOpenTypeFeature* alt = fs.AddVarFeature(Feat("liga"));
  alt->Lookups().Add(orphan);
  // The replacing feature is in no language system; only this substitution makes it count, and
  // through it the lookup that had no references before.
  fs.Variations().AddVariation()->Substitutions().AddSubstitution(used, alt);
  fs.UpdateReferenceCounters();
  EXPECT_EQ(orphan->RefCount(), 1);
  EXPECT_EQ(alt->RefCount(), 1);

  // The order becomes orphan, a, b, but the ids follow only when they are rebuilt.
  fs.Lookups().Move(2, 0);
  fs.RebuildIds();
  EXPECT_EQ(orphan->Id234(), 0);
  EXPECT_EQ(a->Id234(), 1);
  EXPECT_EQ(dflt->Features()[0]->Id234(), 0) << "reference lists keep the owners' ids";

  // Glyph flags: the pass repeats until no referenced lookup flags another glyph.
  a->AddSubTable();
  a->Sub(0).fItems = 1;
  // With budgets of 3 here and 2 on the other lookup, a single pass would leave 2 and 1; both
  // reach 0 only if the pass is repeated.
  a->Sub(0).fFlagsLeft = 3;
  orphan->AddSubTable();
  orphan->Sub(0).fFlagsLeft = 2;
  // A flag left from earlier must be cleared by the new marking, since no subtable here flags this
  // glyph.
  font.GlyphAt(1).SetFlag(lgfOTLFGSUB, true);
  fs.MarkGlyphFlags(true);
  EXPECT_EQ(a->Sub(0).fFlagsLeft, 0);
  EXPECT_EQ(orphan->Sub(0).fFlagsLeft, 0);
  EXPECT_FALSE(font.GlyphAt(1).HasFlag(lgfOTLFGSUB));
  EXPECT_EQ(font.fInitOTTypeCalcCount, 1);

  // Deleting a lookup removes it from every feature first.
  fs.DeleteLookup(b);
  EXPECT_EQ(used->Lookups().Count(), 1);

  TAnchorClass* ac = fs.AnchorClasses().Add(std::make_unique<TAnchorClass>());
  fs.Anchors().ForceAnchor(font.Glyph(1), ac, false, 0);
  // With false, anchors and anchor classes survive while lookups and glyph classes go; with true
  // everything goes.
  fs.Clear(false);
  EXPECT_TRUE(fs.Lookups().IsEmpty());
  EXPECT_TRUE(fs.GlyphClasses().IsEmpty());
  EXPECT_EQ(fs.Anchors().Count(), 1);
  EXPECT_EQ(fs.AnchorClasses().Count(), 1);
  EXPECT_FALSE(fs.IsEmpty()) << "anchor classes remain";
  fs.Clear(true);
  EXPECT_TRUE(fs.IsEmpty());
  // The entry/exit class is still available after a full clear, so an anchor can be made without
  // adding an anchor class.
  fs.Anchors().ForceAnchor(font.Glyph(2), fs.AnchorClasses().EntryExitClass(), false, 0);
  EXPECT_TRUE(fs.IsEmpty()) << "anchors alone do not count";
}

TEST_F(Model, FeatureVariationsMatchAtF2Dot14Precision) {
  TVariationAxis& wght = font.AddAxis("wght", 100, 400, 900);
  TOpenTypeFeatureVariation* v = fs.Variations().AddVariation();
  TVarCondition* c = v->AddCondition(&wght, 0.5, 1.0);
  // Normalized 0.5 lies halfway between the default 400 and the maximum 900: 400 + 0.5 * 500 =
  // 650.
  EXPECT_DOUBLE_EQ(c->MinValue(), 650);
  const double step = 1.0 / 16384;
  struct {
    double Value;
    bool Inside;
  } cases[] = {{0.5, true}, {0.5 - step * 0.4, true}, {0.5 - step, false}, {1.0, true}, {1.0 + step * 0.4, true},
               {1.0 + step, false}, {0.75, true}, {-1, false}};
  // Values are compared after rounding to steps of 1/16384. A value 0.4 of a step outside a limit
  // rounds onto it and matches, while one a full step outside does not.
  for (const auto& k : cases) EXPECT_EQ(c->MatchesT(k.Value), k.Inside) << k.Value;

  // These limits are in user units. Ranges that only share the end point 650 do not overlap; one
  // unit more and they do.
  TVarCondition touching(&fs, &wght, 300, 650), overlapping(&fs, &wght, 300, 651);
  EXPECT_FALSE(c->Overlaps(touching));
  EXPECT_TRUE(c->Overlaps(overlapping));
  EXPECT_EQ(v->Conditions().GetDisplayName(), "(wght: 650 to 900)");

  // Matching an instance needs a lookup of the table asked.
  TOpenTypeFeature* from = fs.AddFeature(Feat("rvrn"));
  TOpenTypeFeature* to = fs.AddVarFeature(Feat("rvrn"));
  to->Lookups().Add(fs.AddLookup(1));
  v->Substitutions().AddSubstitution(from, to);
  TFontMaster bold, light;
  // Master coordinates are normalized: 0.8 is within 0.5 to 1.0 and 0.1 is not.
  bold.MutableTuple().Add(0.8);
  light.MutableTuple().Add(0.1);
  EXPECT_EQ(fs.Variations().FindReplacement(bold, ltGPOS), v);
  EXPECT_EQ(fs.Variations().FindReplacement(bold, ltGSUB), nullptr);
  EXPECT_EQ(fs.Variations().FindReplacement(light, ltGPOS), nullptr);
  // Removes the axis from the variations' conditions, not from the font, so the axis can still be
  // used for the new conditions below.
  fs.Variations().DeleteVariationAxis(wght.ItemIndex);
  EXPECT_EQ(fs.Variations().FindReplacement(light, ltGPOS), v) << "no conditions: every instance";

  TOpenTypeFeatureVariation* cut = fs.Variations().AddVariation();
  cut->Conditions().AddConditionUser(&wght, 200, 300);
  TOpenTypeFeatureVariation* outside = fs.Variations().AddVariation();
  outside->Conditions().AddConditionUser(&wght, 700, 900);
  TVarCoordinates lo, hi;
  lo.Add(250);
  hi.Add(600);
  // The new range is 250 to 600. The variation without conditions stays, 200 to 300 is cut to 250
  // to 300, and 700 to 900 lies wholly outside and is dropped.
  fs.Variations().SubSet(lo, hi);
  EXPECT_EQ(fs.Variations().Count(), 2);
  EXPECT_DOUBLE_EQ(cut->Conditions()[0]->MinValue(), 250);
  EXPECT_DOUBLE_EQ(cut->Conditions()[0]->MaxValue(), 300);

  TOpenTypeFeature* other = fs.AddFeature(Feat("liga"));
  v->Substitutions().AddSubstitution(other, to);
  // Repeats a substitution already present; preparing for saving must reduce the three entries to
  // one per replaced feature.
  v->Substitutions().AddSubstitution(from, to);
  fs.Variations().PrepareForFontSave();
  ASSERT_EQ(v->Substitutions().Count(), 2);
  EXPECT_EQ(v->Substitutions()[0]->FeatureFrom(), from);
  EXPECT_EQ(v->Substitutions()[1]->FeatureFrom(), other);
}

TEST_F(Model, FeatureParamsCollectNamesAndReadCutTables) {
  TFeatureParams& p = fs.FeatureParams();
  p.fOTLFFeatureParamStylisticSets.fIds[0] = 256;
  // Sets 1 and 5, at indexes 0 and 4, share one name id, so a single name record must reach both.
  p.fOTLFFeatureParamStylisticSets.fIds[4] = 256;
  // Id 0 marks an unset field, so a name with that id belongs to nobody even though most fields
  // hold 0.
  EXPECT_FALSE(p.ProcessNaming(0x409, 0, u"none"));
  EXPECT_TRUE(p.ProcessNaming(0x409, 256, u"Round"));
  EXPECT_TRUE(p.fOTLFFeatureParamStylisticSets.IncludesStylisticSet(1));
  EXPECT_TRUE(p.fOTLFFeatureParamStylisticSets.IncludesStylisticSet(5));

  TFeatureParamOpticalSize& size = p.fOTLFFeatureParamOpticalSize;
  // Big-endian 16-bit values 100, 1, 257 and 80. The data ends there, before the range end.
  TMemoryStream sizeBytes(std::vector<uint8_t>{0, 100, 0, 1, 1, 1, 0, 80});
  size.LoadFromFontStream(sizeBytes);
  EXPECT_EQ(size.fDesignSize, 100);
  EXPECT_EQ(size.fUISubfamilyNameID, 257);
  EXPECT_EQ(size.fRangeEndAt, 0) << "a field past the end reads as 0";
  EXPECT_TRUE(p.ProcessNaming(0x409, 257, u"Text"));
  EXPECT_FALSE(size.AddNaming(0x409, 0, u"Again"));

  // A cv table that claims 65535 characters but holds two.
  TCharacterVariant& cv = p.fOTLFFeatureParamCharacterVariants.fItems[0];
  // The 16-bit values are 0, 258, 0, 0, 2, 260 and 65535, followed by the 24-bit characters 0x41
  // and 0x61. Two named parameters starting at id 260 take the ids 260 and 261.
  TMemoryStream cvBytes(std::vector<uint8_t>{0, 0, 1, 2, 0, 0, 0, 0, 0, 2, 1, 4, 0xFF, 0xFF, 0, 0, 0x41, 0, 0, 0x61});
  p.fOTLFFeatureParamCharacterVariants.LoadFeatureParamsFromStream(0, cvBytes);
  EXPECT_TRUE(cv.fIsAvailable);
  // The list takes the claimed length, but only its first two entries come from the data.
  EXPECT_EQ(cv.fCharacters.size(), 65535u);
  EXPECT_EQ(cv.fCharacters[1], 0x61);
  EXPECT_TRUE(p.ProcessNaming(0x409, 261, u"Second parameter"));
  // Id 261 is the second of the two parameters and is stored under 101 instead of its id in the
  // font.
  EXPECT_EQ(cv.fNames.back().NameID, 101);
  // Indexes outside the range of variants answer false instead of reading past the array.
  EXPECT_FALSE(p.fOTLFFeatureParamCharacterVariants.IncludesCharacterVariant(99));
  EXPECT_FALSE(p.fOTLFFeatureParamCharacterVariants.IncludesCharacterVariant(-1));
}

}  // namespace
}  // namespace vm::fe
