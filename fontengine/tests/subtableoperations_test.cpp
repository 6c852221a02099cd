// The subtable operations of every lookup kind over the lookups of Debian's fonts: a clone or an
// assigned copy of a lookup writes the original's bytes; classes broken into one-glyph rules,
// ligatures exploded and subtables halved shape in hb-shape as the original font does and
// decompile in fontTools; subtables edited past 64 KiB are split and still shape as the model
// says; a class rule that names a class outside its ClassDef is dropped, the rest read; and the
// chained-context formats the rules are written in.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>
#include <regex>
#include <set>
#include <sstream>

#include "fontengine/container/glyphnamedata.h"
#include "fontengine/otlwriter/subtablewriters.h"
#include "fontengine/shaping/contextlookups.h"
#include "fontengine/shaping/featuresetediting.h"
#include "fontengine/shaping/featuresetstreams.h"
#include "fontengine/shaping/gposlookups.h"
#include "fontengine/shaping/gsublookups.h"
#include "fontengine/tests/layoutfonts.h"
#include "fontengine/tests/layoutsplice.h"
#include "fontengine/tests/shapingfixture.h"
#include "fontengine/tests/sfntfile.h"

namespace vm::fe {
namespace {

namespace fs = std::filesystem;
using testing::OneFeature;
using testing::Py;
using testing::Q;
using testing::CaseTexts;
using testing::Shape;

const std::string kDejaVu = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
const std::string kArabic = "/usr/share/fonts/truetype/noto/NotoSansArabic-Regular.ttf";
const std::string kDevanagari = "/usr/share/fonts/truetype/noto/NotoSansDevanagari-Regular.ttf";
const std::string kLiberation = "/usr/share/fonts/truetype/liberation2/LiberationSans-Regular.ttf";

std::vector<std::string> InstalledFonts() {
  std::vector<std::string> out;
  for (const std::string& p : {kDejaVu, kArabic, kDevanagari, kLiberation})
    if (fs::exists(p)) out.push_back(p);
  return out;
}

// A font read into an editable feature set.
std::unique_ptr<testing::TLayoutTestFont> LoadEditable(const std::string& aPath) {
  auto model = testing::LoadLayoutTestFont(aPath);
  model->FeatureSet->SetIsReadOnly(false);
  return model;
}

// A new lookup of the class of aLookup (a context lookup stays a context lookup).
std::unique_ptr<TAbstractFeatureSetLookup> SameClass(TOpenTypeFeatureSet& aSet, const TAbstractFeatureSetLookup& aLookup) {
  const TLookupType table = aLookup.IsGPOS() ? ltGPOS : ltGSUB;
  uint16_t type = LookupTypeOfKind(aLookup.GetLookupKind());
  const bool context = aLookup.GetLookupKind() == 5 || aLookup.GetLookupKind() == 15;
  if (context && !aLookup.SubTables().IsEmpty() && !dynamic_cast<const TAbstractChainedContextLookupSub*>(aLookup.SubTables().First()))
    type = table == ltGSUB ? 5 : 7;
  return CreateLookupOfType(&aSet, table, type);
}

// The lookup's flags and its subtables' binary forms, written alone (called lookups by their
// index in the feature set's lookup list; pair subtables in the format a save would choose).
std::vector<uint8_t> WrittenAlone(TOpenTypeFeatureSet& aSet, TAbstractFeatureSetLookup& aLookup) {
  TSubTableWriteContext context;
  context.FeatureSet = &aSet;
  context.LookupIndex = [&](const TAbstractFeatureSetLookup* aCalled) { return aSet.Lookups().IndexOf(aCalled); };
  std::vector<uint8_t> out{static_cast<uint8_t>(aLookup.Flags() >> 8), static_cast<uint8_t>(aLookup.Flags())};
  for (TAbstractFeatureSetLookupSub* s : aLookup.SubTables()) {
    if (auto* pair = dynamic_cast<TGPOSPairLookupSub*>(s)) pair->ChooseSaveFormat();
    for (const std::vector<uint8_t>& b : WriteSubTable(*s, context)) out.insert(out.end(), b.begin(), b.end());
  }
  return out;
}

void ResolveCalls(TAbstractFeatureSetLookup& aLookup) {
  for (TAbstractFeatureSetLookupSub* s : aLookup.SubTables())
    if (auto* c = dynamic_cast<TAbstractContextBaseLookupSub*>(s)) c->ResolveLookupReferences(nullptr);
}

// Every lookup of each font three times over: cloned in its feature set, assigned in its feature
// set, and assigned into a second reading of the font (classes by id, anchor classes by name,
// called lookups by index). Each copy, written alone, gives the original's bytes, and a copy of a
// lookup with content matches the original.
TEST(LookupCopies, ClonesAndAssignedCopiesOfEveryLookupWriteTheOriginalsBytes) {
  const std::vector<std::string> fonts = InstalledFonts();
  if (fonts.empty()) GTEST_SKIP() << "none of the fonts is installed";
  for (const std::string& path : fonts) {
    auto model = LoadEditable(path), second = LoadEditable(path);
    TOpenTypeFeatureSet &set = *model->FeatureSet, &other = *second->FeatureSet;
    const int32_t n = set.Lookups().Count();
    ASSERT_EQ(other.Lookups().Count(), n);
    std::set<TLookupKind> kinds;
    for (int32_t i = 0; i < n; ++i) {
      TAbstractFeatureSetLookup& original = *set.Lookups().Items(i);
      const std::vector<uint8_t> expected = WrittenAlone(set, original);
      const std::string what = fs::path(path).filename().string() + " lookup " + std::to_string(i) + " (" + original.LookupTypeDescription() + ")";
      kinds.insert(original.GetLookupKind());

      TAbstractFeatureSetLookup* clone = set.AddLookup(SameClass(set, original));
      clone->Clone(original);
      TAbstractFeatureSetLookup* assigned = set.AddLookup(SameClass(set, original));
      set.RebuildIds();
      assigned->Assign(&original);
      TAbstractFeatureSetLookup* elsewhere = other.AddLookup(SameClass(other, original));
      set.RebuildIds();
      other.RebuildIds();
      elsewhere->Assign(&original);
      ResolveCalls(*elsewhere);

      for (auto [copy, copySet, how] : {std::tuple{clone, &set, "clone"}, {assigned, &set, "assigned"}, {elsewhere, &other, "other set"}}) {
        EXPECT_EQ(copy->SubTables().Count(), original.SubTables().Count()) << what << " " << how;
        EXPECT_EQ(copy->ItemCount(), original.ItemCount()) << what << " " << how;
        EXPECT_TRUE(WrittenAlone(*copySet, *copy) == expected) << what << " " << how << " writes other bytes";
      }
      if (!original.Empty()) {
        EXPECT_TRUE(clone->Matches(original)) << what;
        EXPECT_FALSE(original.SubTables().First()->Matches(original.SubTables().First())) << what << ": a subtable matches itself";
      }
      set.Lookups().Remove(assigned);
      set.Lookups().Remove(clone);
      other.Lookups().Remove(elsewhere);
    }
    // The fonts hold single, multiple, ligature, context, pair and mark lookups between them.
    EXPECT_FALSE(kinds.empty()) << path;
  }
}

// ---- operations that keep what the lookups do ----

template <class Sub, class F>
void ForEachSub(TOpenTypeFeatureSet& aSet, F aDo) {
  for (TAbstractFeatureSetLookup* l : aSet.Lookups())
    for (int32_t i = 0; i < l->SubTables().Count(); ++i)
      if (auto* s = dynamic_cast<Sub*>(l->SubTables().Items(i))) aDo(*s);
}

struct TOperation {
  const char* Name;
  std::function<void(TOpenTypeFeatureSet&)> Apply;
  // What the edited model must show afterwards ("" when it does).
  std::function<std::string(TOpenTypeFeatureSet&)> Check;
};

std::string EverySimpleRuleIsOfSingleGlyphs(TOpenTypeFeatureSet& aSet) {
  std::string bad;
  ForEachSub<TAbstractGSUBSimpleLookupSub>(aSet, [&](TAbstractGSUBSimpleLookupSub& s) {
    for (int32_t i = 0; i < s.Count(); ++i)
      for (const TGlyphClassReferenceList* l : {&s.Items(i).Input(), &s.Items(i).Output()})
        for (const TGlyphClass* c : *l)
          if (c && c->Count() != 1 && bad.empty()) bad = s.Parent()->Name() + ": class " + c->Name() + " of " + std::to_string(c->Count()) + " glyphs";
  });
  return bad;
}

// No single substitution subtable has three one-glyph rules in a row whose input and output glyph
// indexes both rise by one.
std::string NoRunOfRisingSingleRules(TOpenTypeFeatureSet& aSet) {
  std::string bad;
  ForEachSub<TGSUBSingleLookupSub>(aSet, [&](TGSUBSingleLookupSub& s) {
    const auto glyph = [](const TGlyphClassReferenceList& aList) {
      return aList.Count() == 1 && aList.Items(0)->Count() == 1 ? aList.Items(0)->PrimaryGlyphIndex() : -10;
    };
    for (int32_t i = 0, run = 1; i + 1 < s.Count(); ++i) {
      const TGSUBSimpleItem &a = s.Items(i), &b = s.Items(i + 1);
      const bool rises = glyph(a.Input()) >= 0 && glyph(b.Input()) == glyph(a.Input()) + 1 && glyph(a.Output()) >= 0 &&
                         glyph(b.Output()) == glyph(a.Output()) + 1;
      run = rises ? run + 1 : 1;
      if (run == 3 && bad.empty()) bad = s.Parent()->Name() + ": three rising rules from item " + std::to_string(i - 1);
    }
  });
  return bad;
}

std::string NoClassOfSeveralGlyphsIn(TOpenTypeFeatureSet& aSet) {
  std::string bad;
  auto look = [&](const TGlyphClass* c, const std::string& aWhere) {
    if (c && c->Count() > 1 && bad.empty()) bad = aWhere + ": class " + c->Name();
  };
  ForEachSub<TGPOSSingleLookupSub>(aSet, [&](TGPOSSingleLookupSub& s) {
    for (const TGPOSSingle& e : s.Entries()) look(e.Class, "single " + s.Parent()->Name());
  });
  ForEachSub<TGPOSMarkToXXXLookupSub>(aSet, [&](TGPOSMarkToXXXLookupSub& s) {
    for (const TGlyphClass* c : s.BaseClasses()) look(c, "bases " + s.Parent()->Name());
    for (const TMarkBaseSetAnchorPair& p : s.MarkPairs()) look(p.fMarkClass, "marks " + s.Parent()->Name());
  });
  return bad;
}

// The classes that the subtables of this kind use, broken by BreakClass.
template <class Sub>
void BreakUsedClasses(TOpenTypeFeatureSet& aSet) {
  ForEachSub<Sub>(aSet, [&](Sub& s) {
    TGlyphClassList& classes = aSet.GlyphClasses();
    classes.ClearReferences();
    s.ReferenceClasses(false);
    std::vector<TGlyphClass*> used;
    for (int32_t i = 0; i < classes.Count(); ++i)
      if (classes.Items(i)->RefCount() > 0) used.push_back(classes.Items(i));
    for (TGlyphClass* c : used) s.BreakClass(c);
  });
}

// Every subtable that can be divided is divided in two where the writer would divide it.
void HalveEverySubTable(TOpenTypeFeatureSet& aSet) {
  for (TAbstractFeatureSetLookup* l : aSet.Lookups()) {
    auto& subs = l->SubTables();
    for (int32_t i = subs.Count() - 1; i >= 0; --i) {
      TAbstractFeatureSetLookupSub* s = subs.Items(i);
      const int32_t at = s->GetHalfSplitIndex();
      if (at > 0) s->MoveItemsTo(*s->InsertSubTableAfter(), at);
    }
  }
}

// Every lookup keeps its items; some subtables were divided.
std::string DividedKeepingTheItems(TOpenTypeFeatureSet& aSet, const std::map<const TAbstractFeatureSetLookup*, std::pair<int32_t, int32_t>>& aBefore) {
  int32_t added = 0;
  for (TAbstractFeatureSetLookup* l : aSet.Lookups()) {
    const auto& [subtables, items] = aBefore.at(l);
    if (l->ItemCount() != items) return l->Name() + " has " + std::to_string(l->ItemCount()) + " items, not " + std::to_string(items);
    added += l->SubTables().Count() - subtables;
  }
  return added > 0 ? "" : "no subtable was divided";
}

// Each operation on a fresh editable reading of each font; the written tables must decompile in
// fontTools and shape every case text of the lookup oracle as the original font does.
TEST(SubtableOperations, EditsThatKeepTheRulesShapeAsTheOriginalFont) {
  const std::vector<std::string> fonts = InstalledFonts();
  if (fonts.empty()) GTEST_SKIP() << "none of the fonts is installed";
  std::map<const TAbstractFeatureSetLookup*, std::pair<int32_t, int32_t>> before;
  const TOperation operations[] = {
      {"simple substitutions prepared for saving (classes broken, ligatures exploded, duplicates dropped)",
       [](TOpenTypeFeatureSet& s) { ForEachSub<TAbstractGSUBSimpleLookupSub>(s, [](TAbstractGSUBSimpleLookupSub& sub) { sub.PrepareForFontSave(); }); },
       EverySimpleRuleIsOfSingleGlyphs},
      {"simple substitutions auto-classed (runs of single rules regrouped into class rules)",
       [](TOpenTypeFeatureSet& s) { ForEachSub<TAbstractGSUBSimpleLookupSub>(s, [](TAbstractGSUBSimpleLookupSub& sub) { sub.AutoClass(); }); },
       NoRunOfRisingSingleRules},
      {"every substitution lookup breaks its referenced classes",
       [](TOpenTypeFeatureSet& s) {
         for (TAbstractFeatureSetLookup* l : s.Lookups())
           if (l->IsGSUB() && !l->IsChainedContext()) l->BreakReferencedClasses();
       },
       EverySimpleRuleIsOfSingleGlyphs},
      {"single adjustment and mark attachment classes broken",
       [](TOpenTypeFeatureSet& s) {
         BreakUsedClasses<TGPOSSingleLookupSub>(s);
         BreakUsedClasses<TGPOSMarkToXXXLookupSub>(s);
         BreakUsedClasses<TGPOSCursiveLookupSub>(s);
       },
       NoClassOfSeveralGlyphsIn},
      {"every subtable that can be divided halved",
       [&](TOpenTypeFeatureSet& s) {
         before.clear();
         for (TAbstractFeatureSetLookup* l : s.Lookups()) before[l] = {l->SubTables().Count(), l->ItemCount()};
         HalveEverySubTable(s);
       },
       [&](TOpenTypeFeatureSet& s) { return DividedKeepingTheItems(s, before); }},
  };
  for (const std::string& path : fonts) {
    const std::map<std::string, std::vector<std::string>> texts = CaseTexts(path);
    ASSERT_FALSE(texts.empty()) << path;
    std::map<std::string, std::string> original;
    for (const auto& [feature, t] : texts) original[feature] = Shape(path, t, OneFeature(feature));
    int32_t k = 0;
    for (const TOperation& op : operations) {
      SCOPED_TRACE(fs::path(path).filename().string() + ": " + op.Name);
      auto model = LoadEditable(path);
      TOpenTypeFeatureSet& set = *model->FeatureSet;
      op.Apply(set);
      EXPECT_EQ(op.Check(set), "");
      std::string error;
      const std::string copy = testing::Splice(path, testing::WriteAll(set), fs::path(path).stem().string() + "_op" + std::to_string(k++), error);
      ASSERT_FALSE(copy.empty()) << "fontTools does not decompile the written tables: " << error;
      for (const auto& [feature, t] : texts) {
        const std::string ours = Shape(copy, t, OneFeature(feature));
        EXPECT_EQ(ours, original[feature]) << "'" << feature << "'" << testing::Differences(original[feature], ours, t);
      }
    }
  }
}

// Every fifth glyph of each font marked for deletion: each simple substitution subtable writes its
// undo record, loses the rules of those glyphs (no rule keeps one, also on its output side), and
// after the record is read back holds its items as before, byte for byte in its project record.
TEST(SimpleSubstitutionUndo, AGlyphDeletionUndoneGivesBackEveryItemByteForByte) {
  const std::vector<std::string> fonts = InstalledFonts();
  if (fonts.empty()) GTEST_SKIP() << "none of the fonts is installed";
  for (const std::string& path : fonts) {
    SCOPED_TRACE(fs::path(path).filename().string());
    auto model = LoadEditable(path);
    TOpenTypeFeatureSet& set = *model->FeatureSet;
    std::vector<TAbstractGSUBSimpleLookupSub*> subs;
    ForEachSub<TAbstractGSUBSimpleLookupSub>(set, [&](TAbstractGSUBSimpleLookupSub& s) { subs.push_back(&s); });
    ASSERT_FALSE(subs.empty());
    const auto record = [&](TAbstractGSUBSimpleLookupSub& aSub) {
      set.RebuildIds();
      TMemoryStream out;
      SaveSubTableToProjectStream(aSub, out);
      return out.Bytes();
    };
    std::vector<std::vector<uint8_t>> before;
    for (TAbstractGSUBSimpleLookupSub* sub : subs) before.push_back(record(*sub));
    std::vector<TShapingGlyph*> gone;
    for (int32_t g = 3; g < model->Font().GlyphCount(); g += 5) gone.push_back(model->Font().Glyph(g));
    for (TShapingGlyph* g : gone) g->Container().DoStateChange({gsDeletePending}, {});
    TFeatureSetEditor(set).PrepareForGlyphDeletion();
    std::vector<std::unique_ptr<TMemoryStream>> undo;
    int32_t changed = 0;
    for (TAbstractGSUBSimpleLookupSub* sub : subs) {
      undo.push_back(std::make_unique<TMemoryStream>());
      sub->SaveToUndoStream(*undo.back());
      int32_t marked = 0;
      for (int32_t i = 0; i < sub->Count(); ++i) marked += (sub->Items(i).Flags() & sifMarkedForDeletion) != 0;
      undo.back()->SetPosition(0);
      EXPECT_EQ(ReadInteger(*undo.back()), marked) << sub->Parent()->Name();
      changed += marked;
      sub->DeleteMarkedGlyphs();
      for (int32_t i = 0; i < sub->Count(); ++i)
        EXPECT_FALSE(sub->Items(i).Deleting()) << sub->Parent()->Name() << " keeps a rule of a glyph that goes";
    }
    EXPECT_GT(changed, 0);
    for (TShapingGlyph* g : gone) g->Container().DoStateChange({}, {gsDeletePending});
    for (size_t k = 0; k < subs.size(); ++k) {
      undo[k]->SetPosition(0);
      subs[k]->LoadFromUndoStream(*undo[k]);
      EXPECT_TRUE(record(*subs[k]) == before[k]) << subs[k]->Parent()->Name() << " differs after the undo";
    }
  }
}

// The glyph ids of a shaped run in logical order.
std::vector<int32_t> GlyphIds(const std::vector<testing::TPlacedGlyph>& aGlyphs) {
  std::vector<int32_t> out;
  for (const testing::TPlacedGlyph& g : aGlyphs) out.push_back(g.Glyph);
  return out;
}

// Every fifth glyph of each font deleted from the editable model (the rules broken up, their
// glyphs' rules dropped), the tables written: fontTools decompiles them, and hb-shape gives on the
// copy the glyphs the engine gives on the edited model for every case text of the font's features
// (texts where the two differ on the original font already are left out, and 'ccmp', where
// HarfBuzz's normalizer composes Hebrew presentation forms from the cmap and reorders Arabic marks
// by itself once the font's own rules for them are gone).
TEST(SimpleSubstitutionDeletion, TheWrittenTablesShapeAsTheEditedModel) {
  const std::vector<std::string> fonts = InstalledFonts();
  if (fonts.empty()) GTEST_SKIP() << "none of the fonts is installed";
  for (const std::string& path : fonts) {
    SCOPED_TRACE(fs::path(path).filename().string());
    const std::map<std::string, std::vector<std::string>> texts = CaseTexts(path);
    ASSERT_FALSE(texts.empty());
    auto model = LoadEditable(path);
    // The texts the engine and HarfBuzz shape alike on the original font.
    std::map<std::string, std::vector<std::string>> alike;
    for (const auto& [feature, list] : texts) {
      if (feature == "ccmp") continue;
      const auto hb = testing::HarfBuzz(path, feature, "", list);
      for (size_t i = 0; i < list.size() && i < hb.size(); ++i) {
        testing::TShapedRun ours = testing::ShapeWithFeature(*model, Utf8ToUtf16(list[i]), feature);
        std::vector<testing::TPlacedGlyph> theirs = hb[i];
        if (ours.RightToLeft) testing::ToLogicalRightToLeft(theirs);
        if (GlyphIds(ours.Glyphs) == GlyphIds(theirs)) alike[feature].push_back(list[i]);
      }
    }
    std::vector<TShapingGlyph*> gone;
    for (int32_t g = 3; g < model->Font().GlyphCount(); g += 5) gone.push_back(model->Font().Glyph(g));
    for (TShapingGlyph* g : gone) g->Container().DoStateChange({gsDeletePending}, {});
    TFeatureSetEditor(*model->FeatureSet).DeleteMarkedGlyphs();
    for (TShapingGlyph* g : gone) g->Container().DoStateChange({}, {gsDeletePending});
    std::string error;
    const std::string copy = testing::Splice(path, testing::WriteAll(*model->FeatureSet), fs::path(path).stem().string() + "_deleted", error);
    ASSERT_FALSE(copy.empty()) << "fontTools does not decompile the written tables: " << error;
    int32_t compared = 0, changed = 0;
    for (const auto& [feature, list] : alike) {
      const auto hb = testing::HarfBuzz(copy, feature, "", list);
      const auto before = testing::HarfBuzz(path, feature, "", list);
      ASSERT_EQ(hb.size(), list.size());
      for (size_t i = 0; i < list.size(); ++i) {
        testing::TShapedRun ours = testing::ShapeWithFeature(*model, Utf8ToUtf16(list[i]), feature);
        std::vector<testing::TPlacedGlyph> theirs = hb[i];
        if (ours.RightToLeft) testing::ToLogicalRightToLeft(theirs);
        EXPECT_EQ(GlyphIds(ours.Glyphs), GlyphIds(theirs)) << "'" << feature << "' " << list[i];
        ++compared;
        changed += GlyphIds(hb[i]) != GlyphIds(before[i]);
      }
    }
    EXPECT_GT(compared, 0);
    EXPECT_GT(changed, 0) << "the deletion changed no text";
  }
}

// Every simple substitution subtable of each font: its project record read into a fresh subtable
// of its lookup writes the same record; the record cut short raises and leaves the subtable as it
// was.
TEST(SimpleSubstitutionStreams, ARecordReadBackIsTheSubtableAndACutOneChangesNothing) {
  const std::vector<std::string> fonts = InstalledFonts();
  if (fonts.empty()) GTEST_SKIP() << "none of the fonts is installed";
  for (const std::string& path : fonts) {
    SCOPED_TRACE(fs::path(path).filename().string());
    auto model = LoadEditable(path);
    TOpenTypeFeatureSet& set = *model->FeatureSet;
    set.RebuildIds();
    ForEachSub<TAbstractGSUBSimpleLookupSub>(set, [&](TAbstractGSUBSimpleLookupSub& sub) {
      TMemoryStream record;
      sub.SaveToProjectStreamQS14(record);
      const std::vector<uint8_t> bytes = record.Bytes();
      std::unique_ptr<TAbstractFeatureSetLookupSub> made = sub.Parent()->CreateSubTable();
      auto& copy = dynamic_cast<TAbstractGSUBSimpleLookupSub&>(*made);
      record.SetPosition(0);
      copy.LoadFromProjectStreamQS13(record, kFeatureSetStreamVersion);
      TMemoryStream again;
      copy.SaveToProjectStreamQS14(again);
      EXPECT_TRUE(again.Bytes() == bytes) << sub.Parent()->Name();
      EXPECT_EQ(copy.GetItemType(), sub.GetItemType()) << sub.Parent()->Name();
      TMemoryStream cut(std::vector<uint8_t>(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(bytes.size() / 2)));
      EXPECT_ANY_THROW(sub.LoadFromProjectStreamQS13(cut, kFeatureSetStreamVersion)) << sub.Parent()->Name();
      TMemoryStream after;
      sub.SaveToProjectStreamQS14(after);
      EXPECT_TRUE(after.Bytes() == bytes) << sub.Parent()->Name() << " changed by a record cut short";
    });
  }
}

// The sources in aData as the oracle's lines ("S produced source", "L ligature first ...").
std::set<std::string> SourceLines(const TGlyphNameData& aData, int32_t aGlyph) {
  std::set<std::string> out;
  for (const auto& source : aData.Sources()) {
    std::string line = std::string(source->Single ? "S " : "L ") + std::to_string(aGlyph);
    for (const TGlyphContainer* g : source->Glyphs) line += " " + std::to_string(g ? g->Index() : -1);
    out.insert(line);
  }
  return out;
}

// The sources a glyph's name is proposed from: every single and ligature substitution subtable of
// each font asked about every glyph such a rule produces gives, between them, the rules fontTools
// reads from the font (a single rule's source glyph; a ligature's components in order).
TEST(NamingSources, SingleAndLigatureRulesNameTheGlyphsTheyProduce) {
  const std::vector<std::string> fonts = InstalledFonts();
  if (fonts.empty()) GTEST_SKIP() << "none of the fonts is installed";
  for (const std::string& path : fonts) {
    SCOPED_TRACE(fs::path(path).filename().string());
    std::set<std::string> expected, produced;
    std::istringstream lines(vm::testing::RunCommand(
        "/usr/bin/python3 " + Q(vm::testing::SourcePath("fontengine/tests/fixtures/naming_sources.py").string()) + " " + Q(path)));
    for (std::string line; std::getline(lines, line);)
      if (!line.empty()) expected.insert(line), produced.insert(line.substr(2, line.find(' ', 2) - 2));
    ASSERT_FALSE(expected.empty());
    auto model = testing::LoadLayoutTestFont(path);
    std::vector<TAbstractGSUBSimpleLookupSub*> subs;
    ForEachSub<TAbstractGSUBSimpleLookupSub>(*model->FeatureSet, [&](TAbstractGSUBSimpleLookupSub& s) { subs.push_back(&s); });
    std::set<std::string> ours;
    for (const std::string& id : produced) {
      TGlyphContainer& glyph = model->Font().Glyph(std::stoi(id))->Container();
      TGlyphNameData data(nullptr, &glyph);
      bool any = false;
      for (TAbstractGSUBSimpleLookupSub* sub : subs) any = sub->AddGlyphNameData(data) || any;
      EXPECT_TRUE(any) << "glyph " << id << " is produced by no rule";
      const std::set<std::string> lines = SourceLines(data, std::stoi(id));
      ours.insert(lines.begin(), lines.end());
    }
    EXPECT_EQ(ours, expected);
  }
}

// A lookup asks its subtables in turn where a glyph comes from and stops at the first that names
// it. Over the GSUB lookups of DejaVu Sans and Noto Sans asked about every glyph a rule of the
// font produces: a lookup names the glyph exactly when fontTools reads a rule of that lookup
// producing it, with those rules as its sources, and exactly when one of its subtables names it.
// Lookups made of the fonts' own subtables: one that names nothing before one that does, then a
// copy of that one (not asked: its sources are not added twice); without subtables, and GPOS
// lookups, name nothing.
TEST(NamingSources, ALookupNamesAGlyphByTheFirstSubtableThatProducesIt) {
  const std::string noto = "/usr/share/fonts/truetype/noto/NotoSans-Regular.ttf";
  bool any = false;
  for (const std::string& path : {kDejaVu, noto}) {
    if (!fs::exists(path)) continue;
    any = true;
    SCOPED_TRACE(fs::path(path).filename().string());
    // fontTools' rules by lookup index, and the kind and subtable count of every GSUB lookup.
    std::map<int32_t, std::map<int32_t, std::set<std::string>>> rules;  // lookup -> glyph -> lines
    std::vector<std::string> theirKinds, ourKinds;
    std::set<int32_t> produced;
    std::istringstream lines(vm::testing::RunCommand("/usr/bin/python3 " +
                                                     Q(vm::testing::SourcePath("fontengine/tests/fixtures/naming_sources.py").string()) +
                                                     " " + Q(path) + " --by-lookup"));
    for (std::string line; std::getline(lines, line);) {
      std::istringstream words(line);
      if (line.rfind("K ", 0) == 0) {
        theirKinds.push_back(line.substr(2));
        continue;
      }
      int32_t lookup = 0, glyph = 0;
      std::string kind;
      if (!(words >> lookup >> kind >> glyph)) continue;
      rules[lookup][glyph].insert(line.substr(line.find(' ') + 1));
      produced.insert(glyph);
    }
    ASSERT_FALSE(produced.empty());
    auto model = LoadEditable(path);
    TOpenTypeFeatureSet& set = *model->FeatureSet;
    std::vector<TAbstractFeatureSetLookup*> gsub, gpos;
    for (TAbstractFeatureSetLookup* l : set.Lookups()) (l->IsGSUB() ? gsub : gpos).push_back(l);
    // "K" lines sort as text: compare them as a set of "type subtables" per index.
    std::set<std::string> theirs, ours;
    for (size_t i = 0; i < gsub.size(); ++i)
      ours.insert(std::to_string(i) + " " + std::to_string(GSUBLookupTypeOfKind(gsub[i]->GetLookupKind())) + " " +
                  std::to_string(gsub[i]->SubTables().Count()));
    theirs.insert(theirKinds.begin(), theirKinds.end());
    ASSERT_EQ(ours, theirs) << "the GSUB lookups are not read one for one";
    ASSERT_FALSE(gpos.empty());
    auto glyphOf = [&](int32_t aId) -> TGlyphContainer& { return model->Font().Glyph(aId)->Container(); };
    int32_t named = 0;
    for (size_t i = 0; i < gsub.size(); ++i)
      for (int32_t id : produced) {
        TGlyphNameData data(nullptr, &glyphOf(id));
        const bool answer = gsub[i]->AddGlyphNameData(data);
        bool bySubtables = false;
        for (TAbstractFeatureSetLookupSub* sub : gsub[i]->SubTables()) {
          TGlyphNameData alone(nullptr, &glyphOf(id));
          bySubtables = sub->AddGlyphNameData(alone) || bySubtables;
        }
        const auto r = rules.find(static_cast<int32_t>(i));
        const bool expected = r != rules.end() && r->second.count(id);
        EXPECT_EQ(answer, expected) << gsub[i]->Name() << " glyph " << id;
        EXPECT_EQ(answer, bySubtables) << gsub[i]->Name() << " glyph " << id;
        EXPECT_EQ(SourceLines(data, id), expected ? r->second.at(id) : std::set<std::string>()) << gsub[i]->Name() << " glyph " << id;
        named += answer;
      }
    EXPECT_GT(named, 0);
    for (TAbstractFeatureSetLookup* l : gpos)
      for (int32_t id : produced) {
        TGlyphNameData data(nullptr, &glyphOf(id));
        EXPECT_FALSE(l->AddGlyphNameData(data)) << l->Name();
      }

    // Made of the font's own subtables: [a subtable of another lookup of the kind, the one that
    // names the glyph, a copy of it]; and one without subtables.
    for (TLookupKind kind : {TLookupKind{11}, TLookupKind{14}}) {
      SCOPED_TRACE(LookupKindName(kind));
      std::vector<TAbstractFeatureSetLookup*> ofKind;
      for (TAbstractFeatureSetLookup* l : gsub)
        if (l->GetLookupKind() == kind && l->SubTables().Count() == 1) ofKind.push_back(l);
      ASSERT_GE(ofKind.size(), 2u);
      TAbstractFeatureSetLookup& names = *ofKind[0];
      int32_t id = -1;
      for (const auto& [glyph, sources] : rules[static_cast<int32_t>(std::find(gsub.begin(), gsub.end(), &names) - gsub.begin())]) {
        TGlyphNameData probe(nullptr, &glyphOf(glyph));
        if (!ofKind[1]->AddGlyphNameData(probe)) {
          id = glyph;
          break;
        }
      }
      ASSERT_GE(id, 0) << "no glyph that only the first lookup of the kind produces";
      TGlyphNameData expected(nullptr, &glyphOf(id));
      ASSERT_TRUE(names.AddGlyphNameData(expected));
      const std::unique_ptr<TAbstractFeatureSetLookup> made = SameClass(set, names);
      for (const TAbstractFeatureSetLookup* from : {ofKind[1], &names, &names})
        made->AddSubTable()->AssignQS14(*from->SubTables().First());
      TGlyphNameData data(nullptr, &glyphOf(id));
      EXPECT_TRUE(made->AddGlyphNameData(data));
      EXPECT_EQ(SourceLines(data, id), SourceLines(expected, id));
      EXPECT_EQ(data.Sources().size(), expected.Sources().size());
      const std::unique_ptr<TAbstractFeatureSetLookup> bare = SameClass(set, names);
      TGlyphNameData none(nullptr, &glyphOf(id));
      EXPECT_FALSE(bare->AddGlyphNameData(none));
      EXPECT_TRUE(none.Sources().empty());
    }
  }
  if (!any) GTEST_SKIP() << "none of the fonts is installed";
}

// ---- subtables past 64 KiB ----

struct TOverflowCase {
  const char* Name;
  const char* Feature;
  // Fills the lookup; answers the texts (as code points joined by ".") and the glyph ids hb-shape
  // must give for each.
  std::function<TAbstractFeatureSetLookup*(testing::TLayoutTestFont&, std::vector<std::string>&, std::vector<std::vector<int32_t>>&)> Build;
};

// Distinct glyphs of code points from 0x41 on, up to aCount.
std::vector<std::pair<int32_t, TShapingGlyph*>> LetterGlyphs(testing::TLayoutTestFont& aFont, size_t aCount) {
  std::vector<std::pair<int32_t, TShapingGlyph*>> out;
  std::set<TShapingGlyph*> seen;
  for (int32_t cp = 0x41; cp < 0x2000 && out.size() < aCount; ++cp)
    if (TShapingGlyph* g = aFont.Font().GlyphByCodepoint(cp); g && seen.insert(g).second) out.emplace_back(cp, g);
  return out;
}

std::vector<std::vector<int32_t>> GlyphIdsOf(const std::string& aJson) {
  std::vector<std::vector<int32_t>> out;
  std::istringstream lines(aJson);
  const std::regex glyph("\"g\":(\\d+)");
  for (std::string line; std::getline(lines, line);) {
    std::vector<int32_t> ids;
    for (auto it = std::sregex_iterator(line.begin(), line.end(), glyph); it != std::sregex_iterator(); ++it) ids.push_back(std::stoi((*it)[1]));
    out.push_back(ids);
  }
  return out;
}

// A ligature lookup of 18,000 three-glyph ligatures and an alternate lookup of 2000 glyphs with 20
// alternates each: far past 64 KiB as one subtable. They are written as several
// subtables, fontTools decompiles them, and hb-shape gives for sampled texts the glyphs that the
// engine gives on the model before the split.
TEST(SubtableOverflow, LigatureAndAlternateSubtablesPast64KAreSplitAndShapeAsBefore) {
  if (!fs::exists(kDejaVu)) GTEST_SKIP() << "DejaVuSans is not installed";
  const TOverflowCase cases[] = {
      {"ligatures", "ss04",
       [](testing::TLayoutTestFont& aFont, std::vector<std::string>& aTexts, std::vector<std::vector<int32_t>>&) {
         TOpenTypeFeatureSet& set = *aFont.FeatureSet;
         const auto letters = LetterGlyphs(aFont, 880);
         auto* lookup = set.AddLookupOf<TGSUBLigatureLookup>();
         auto* sub = static_cast<TGSUBLigatureLookupSub*>(lookup->AddSubTable("big"));
         TGlyphClassList& classes = set.GlyphClasses();
         // Three components; no two ligature records are equal, so none is shared.
         for (size_t i = 0; i < 300; ++i)
           for (size_t m = 0; m < 60; ++m) {
             const size_t second = 300 + m, third = 360 + i % 40, ligature = 400 + (i / 40) * 60 + m;
             TGSUBSimpleItem& item = sub->AddItem();
             for (size_t c : {i, second, third}) item.Input().Add(classes.ForceByGlyph(letters[c].second));
             item.Output().Add(classes.ForceByGlyph(letters[ligature].second));
             if (i % 23 == 0 && m % 7 == 0)
               aTexts.push_back(Format("%x.%x.%x", {letters[i].first, letters[second].first, letters[third].first}));
           }
         return static_cast<TAbstractFeatureSetLookup*>(lookup);
       }},
      {"alternates", "ss05",
       [](testing::TLayoutTestFont& aFont, std::vector<std::string>& aTexts, std::vector<std::vector<int32_t>>&) {
         TOpenTypeFeatureSet& set = *aFont.FeatureSet;
         const auto letters = LetterGlyphs(aFont, 2100);
         auto* lookup = set.AddLookupOf<TGSUBAlternateLookup>();
         auto* sub = static_cast<TGSUBAlternateLookupSub*>(lookup->AddSubTable("big"));
         TGlyphClassList& classes = set.GlyphClasses();
         for (size_t i = 0; i + 100 < letters.size(); ++i) {
           TGSUBSimpleItem& item = sub->AddItem();
           item.SetAlternate(true);
           item.Input().Add(classes.ForceByGlyph(letters[i].second));
           for (size_t k = 0; k < 20; ++k) item.Output().Add(classes.ForceByGlyph(letters[(i + 1 + 7 * k) % letters.size()].second));
           if (i % 97 == 0) aTexts.push_back(Format("%x", {letters[i].first}));
         }
         return static_cast<TAbstractFeatureSetLookup*>(lookup);
       }},
  };
  for (const TOverflowCase& c : cases) {
    SCOPED_TRACE(c.Name);
    auto model = LoadEditable(kDejaVu);
    TOpenTypeFeatureSet& set = *model->FeatureSet;
    std::vector<std::string> hex;
    std::vector<std::vector<int32_t>> unused;
    TAbstractFeatureSetLookup* lookup = c.Build(*model, hex, unused);
    lookup->SubTables().First()->SortItems();
    testing::AddFeatureEverywhere(set, c.Feature, lookup);
    ASSERT_FALSE(hex.empty());
    // The engine's glyphs on the model as built, before anything is split.
    std::vector<std::vector<int32_t>> expected;
    std::vector<std::string> texts;
    for (const std::string& h : hex) {
      texts.push_back(testing::Utf8OfHexCodePoints(h));
      const testing::TShapedRun run = testing::ShapeWithFeature(*model, Utf8ToUtf16(texts.back()), c.Feature);
      std::vector<int32_t> ids;
      for (const testing::TPlacedGlyph& g : run.Glyphs) ids.push_back(g.Glyph);
      expected.push_back(ids);
    }
    const int32_t itemsBefore = lookup->ItemCount();
    const testing::TWritten tables = testing::WriteAll(set);
    EXPECT_GT(lookup->SubTables().Count(), 1) << "the subtable was not split";
    EXPECT_EQ(lookup->ItemCount(), itemsBefore) << "items were lost in the split";
    std::string error;
    const std::string copy = testing::Splice(kDejaVu, tables, std::string("overflow_") + c.Name, error);
    ASSERT_FALSE(copy.empty()) << error;
    const std::vector<std::vector<int32_t>> shaped =
        GlyphIdsOf(Shape(copy, texts, OneFeature(c.Feature) + " --no-glyph-names"));
    ASSERT_EQ(shaped.size(), expected.size());
    for (size_t i = 0; i < shaped.size(); ++i) EXPECT_EQ(shaped[i], expected[i]) << hex[i];
  }
}

// ---- the operations on small subtables ----

// Glyphs a..z of a fixture font and the classes of some of them.
struct TSmallSet {
  testing::TShapingFixtureFont Font{Letters()};
  TOpenTypeFeatureSet& Set = *Font.FeatureSet;
  static std::vector<testing::TTestGlyph> Letters() {
    std::vector<testing::TTestGlyph> out;
    for (char c = 'a'; c <= 'z'; ++c) out.push_back({std::string(1, c), {c}, 500, c >= 'w' ? gotMark : gotBase});
    return out;
  }
  TGlyphClass* C(const std::string& aGlyphs) {
    if (aGlyphs.size() == 1) return Set.GlyphClasses().ForceByGlyph(Font.G(aGlyphs));
    auto c = std::make_unique<TGlyphClass>(&Set, gcsUser);
    for (char g : aGlyphs) c->AddGlyph(Font.G(std::string(1, g)));
    TGlyphClass* found = nullptr;
    Set.GlyphClasses().ForceByClass(std::move(c), found);
    return found;
  }
  TGSUBSimpleItem& Item(TAbstractGSUBSimpleLookupSub& aSub, const std::vector<std::string>& aIn, const std::vector<std::string>& aOut) {
    TGSUBSimpleItem& item = aSub.AddItem();
    for (const std::string& g : aIn) item.Input().Add(C(g));
    for (const std::string& g : aOut) item.Output().Add(C(g));
    return item;
  }
};

// "in>out" per item, glyphs of a class joined, classes by ",", items by " ".
std::string Rules(const TAbstractGSUBSimpleLookupSub& aSub) {
  std::string out;
  auto list = [](const TGlyphClassReferenceList& aList) {
    std::string s;
    for (const TGlyphClass* c : aList) {
      if (!s.empty()) s += ",";
      for (const TLayoutGlyph* g : c->Glyphs()) s += g->GlyphName();
    }
    return s;
  };
  for (int32_t i = 0; i < aSub.Count(); ++i) out += (out.empty() ? "" : " ") + list(aSub.Items(i).Input()) + ">" + list(aSub.Items(i).Output());
  return out;
}

// Sorting keeps rules of the same input in their order, the first one in front of the repeats it
// marks; the save preparation, which numbers and sorts them again, keeps the rule that won, and
// so it does after a project saved after the sort is read back.
TEST(SimpleSubstitutionSort, TheRuleThatWinsStaysInFrontThroughAProjectRoundTrip) {
  struct TCase {
    const char* Name;
    std::function<TAbstractGSUBSimpleLookupSub*(TSmallSet&)> Fill;
    std::string Sorted, Kept;
  } cases[] = {
      {"single rules of one glyph",
       [](TSmallSet& s) {
         auto* sub = static_cast<TAbstractGSUBSimpleLookupSub*>(s.Set.AddLookupOf<TGSUBSingleLookup>()->AddSubTable());
         s.Item(*sub, {"c"}, {"d"});
         s.Item(*sub, {"a"}, {"b"});
         s.Item(*sub, {"a"}, {"c"});
         return sub;
       },
       "a>b *a>c c>d", "a>b c>d"},
      {"ligatures of the same components",
       [](TSmallSet& s) {
         auto* sub = static_cast<TAbstractGSUBSimpleLookupSub*>(s.Set.AddLookupOf<TGSUBLigatureLookup>()->AddSubTable());
         s.Item(*sub, {"f", "i"}, {"x"});
         s.Item(*sub, {"f", "l"}, {"z"});
         s.Item(*sub, {"f", "i"}, {"y"});
         return sub;
       },
       "f,i>x *f,i>y f,l>z", "f,i>x f,l>z"},
      {"a rule without input (a font's Ligature of no components reads as one) sorts first, the others stay",
       [](TSmallSet& s) {
         auto* sub = static_cast<TAbstractGSUBSimpleLookupSub*>(s.Set.AddLookupOf<TGSUBLigatureLookup>()->AddSubTable());
         s.Item(*sub, {"f", "l"}, {"z"});
         s.Item(*sub, {}, {"k"});
         s.Item(*sub, {"f", "i"}, {"x"});
         return sub;
       },
       ">k f,i>x f,l>z", ">k f,i>x f,l>z"},
  };
  // Rules(), a rule marked as a repeat with a '*'.
  auto marked = [](const TAbstractGSUBSimpleLookupSub& aSub) {
    std::istringstream rules(Rules(aSub));
    std::string out, rule;
    for (int32_t i = 0; rules >> rule; ++i) out += (out.empty() ? "" : " ") + std::string(aSub.Items(i).fItemIndex == -1 ? "*" : "") + rule;
    return out;
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TSmallSet s;
    TAbstractGSUBSimpleLookupSub* sub = c.Fill(s);
    sub->SortItems();
    EXPECT_EQ(marked(*sub), c.Sorted);
    TOpenTypeFeatureSet back(*s.Font.Font);
    testing::LoadFeatureSetStreamBytes(back, testing::FeatureSetStreamBytes(s.Set));
    auto* read = static_cast<TAbstractGSUBSimpleLookupSub*>(back.Lookups().First()->SubTables().First());
    read->PrepareForFontSave();
    EXPECT_EQ(Rules(*read), c.Kept);
    sub->PrepareForFontSave();
    EXPECT_EQ(Rules(*sub), c.Kept);
  }
}

// The sort of real fonts' rules put out of order (reversed, and every other one first) gives the
// order and the repeats a stable sort by the whole key gives: first input glyph, longer inputs
// first, then the further input glyphs, a rule without input before all.
TEST(SimpleSubstitutionSort, DebianFontsRulesSortAsAStableSortByTheWholeKey) {
  auto glyphAt = [](const TGSUBSimpleItem& aItem, int32_t k) {
    const TGlyphClass* c = aItem.Input().Items(k);
    return c->Count() > 0 ? c->Glyphs().front()->GlyphIndex() : -1;
  };
  auto key = [&](const TGSUBSimpleItem& a, const TGSUBSimpleItem& b) {
    const int32_t n = a.Input().Count(), m = b.Input().Count();
    if (n == 0 || m == 0) return n < m ? -1 : n > m ? 1 : 0;
    std::vector<int32_t> x{-n}, y{-m};
    for (int32_t k = 0; k < n; ++k) x.push_back(glyphAt(a, k));
    for (int32_t k = 0; k < m; ++k) y.push_back(glyphAt(b, k));
    std::swap(x[0], x[1]);
    std::swap(y[0], y[1]);
    if (n == 1 && m == 1) x.resize(1), y.resize(1);
    return x < y ? -1 : y < x ? 1 : 0;
  };
  const std::vector<std::function<std::vector<size_t>(size_t)>> orders = {
      [](size_t n) {
        std::vector<size_t> o;
        for (size_t i = n; i-- > 0;) o.push_back(i);
        return o;
      },
      [](size_t n) {
        std::vector<size_t> o;
        for (size_t start : {size_t{1}, size_t{0}})
          for (size_t i = start; i < n; i += 2) o.push_back(i);
        return o;
      },
  };
  int32_t sorted = 0;
  for (const std::string& path : {kDejaVu, kArabic, kDevanagari, kLiberation}) {
    if (!fs::exists(path)) continue;
    SCOPED_TRACE(path);
    auto font = testing::LoadLayoutTestFont(path, false);
    for (TAbstractFeatureSetLookup* lookup : font->FeatureSet->Lookups())
      lookup->SubTables().ForEach([&](TAbstractFeatureSetLookupSub& aSub) {
        auto* sub = dynamic_cast<TAbstractGSUBSimpleLookupSub*>(&aSub);
        if (!sub || sub->Count() < 2) return;
        TGSUBSimpleList& list = sub->Items();
        for (const auto& order : orders) {
          std::vector<std::unique_ptr<TGSUBSimpleItem>> taken;
          while (!list.IsEmpty()) taken.push_back(list.Extract(0));
          for (size_t i : order(taken.size())) list.Add(std::move(taken[i]));
          list.NumberItems();
          std::vector<const TGSUBSimpleItem*> expected;
          for (const auto& item : list) expected.push_back(item.get());
          std::stable_sort(expected.begin(), expected.end(), [&](auto a, auto b) { return key(*a, *b) < 0; });
          list.SortByGlyphIndex();
          ++sorted;
          for (int32_t i = 0; i < list.Count(); ++i) {
            ASSERT_EQ(&list.Items(i), expected[static_cast<size_t>(i)]) << lookup->Name() << " rule " << i;
            const bool repeat = i > 0 && key(*expected[static_cast<size_t>(i - 1)], *expected[static_cast<size_t>(i)]) == 0 &&
                                !expected[static_cast<size_t>(i)]->Input().IsEmpty();
            EXPECT_EQ(list.Items(i).fItemIndex == -1, repeat) << lookup->Name() << " rule " << i;
          }
        }
      });
  }
  if (sorted == 0) GTEST_SKIP() << "none of the fonts is installed";
}

// A clone holds what the lookup's subtables' project records give back, not a copy of their
// objects: the subtables' names, flags and extra data come with it, the pairs' own names stay
// behind (their records carry none), the lookup's comment is not copied, and every subtable writes
// the original's record. A clone into a lookup of another kind changes nothing.
TEST(LookupCopies, AClonesSubtablesAreTheOriginalsProjectRecordsReadBack) {
  TSmallSet s;
  auto* pairs = s.Set.AddLookupOf<TGPOSPairLookup>();
  pairs->SetName("caps");
  pairs->SetComment("kerning of the caps");
  pairs->SetFlags(lfIgnoreMarks);
  const auto addSub = [&](const char* aName, bool aFormat1, TValueFormats aSecond, const char* aFirst, const char* aSecondGlyphs, int16_t aAdvance) {
    auto* sub = static_cast<TGPOSPairLookupSub*>(pairs->AddSubTable(aName));
    sub->SetPairPosFormat1(aFormat1);
    sub->SetValueFormats(4, aSecond);  // as read: a second format that consumes the second glyph
    TGPOSPair& p = sub->Pairs().emplace_back();
    p.fClassFirst = s.C(aFirst);
    p.fClassSecond = s.C(aSecondGlyphs);
    p.ValueFirst.fXAdvance = aAdvance;
    p.SetName("pair of " + std::string(aName));
    p.SetComment("a comment");
    return sub;
  };
  addSub("glyph pairs", true, 4, "ab", "c", -40);
  addSub("class pairs", false, 0, "de", "fg", -25);
  auto* single = s.Set.AddLookupOf<TGPOSSingleLookup>();
  s.Set.AddLookupOf<TGSUBSingleLookup>();  // the clone goes between the pairs and the single lookup

  TAbstractFeatureSetLookup* clone = TFeatureSetEditor(s.Set).CloneLookup(pairs);
  ASSERT_EQ(s.Set.Lookups().IndexOf(clone), s.Set.Lookups().IndexOf(pairs) + 1);
  EXPECT_EQ(clone->Name(), "caps_1");
  EXPECT_EQ(clone->Comment(), "");
  EXPECT_EQ(clone->Flags(), lfIgnoreMarks);
  ASSERT_EQ(clone->SubTables().Count(), 2);
  TMemoryStream original, copied;
  for (int32_t i = 0; i < 2; ++i) {
    auto& from = static_cast<TGPOSPairLookupSub&>(*pairs->SubTables().Items(i));
    auto& to = static_cast<TGPOSPairLookupSub&>(*clone->SubTables().Items(i));
    EXPECT_NE(&to, &from);
    EXPECT_EQ(to.Parent(), clone);
    EXPECT_EQ(to.Name(), from.Name());
    EXPECT_EQ(to.PairPosFormat1(), from.PairPosFormat1());
    EXPECT_EQ(to.StoredValueFormatsRight(), from.StoredValueFormatsRight());
    ASSERT_EQ(to.Pairs().size(), 1u);
    EXPECT_EQ(to.Pairs()[0].fClassFirst, from.Pairs()[0].fClassFirst);
    EXPECT_EQ(to.Pairs()[0].ValueFirst.fXAdvance, from.Pairs()[0].ValueFirst.fXAdvance);
    EXPECT_EQ(to.Pairs()[0].Name(), "") << "a pair's record carries no name";
    EXPECT_EQ(to.Pairs()[0].Comment(), "");
    SaveSubTableToProjectStream(from, original);
    SaveSubTableToProjectStream(to, copied);
  }
  EXPECT_EQ(copied.Bytes(), original.Bytes());
  EXPECT_TRUE(clone->Matches(*pairs));
  // The lookup's own Clone, into a lookup the caller made, is the same read-back.
  auto* direct = s.Set.AddLookupOf<TGPOSPairLookup>();
  direct->SetComment("kept?");
  direct->Clone(*pairs);
  EXPECT_EQ(direct->Name(), "caps");
  EXPECT_EQ(direct->Comment(), "kept?") << "the comment is the lookup's own";
  ASSERT_EQ(direct->SubTables().Count(), 2);
  EXPECT_EQ(static_cast<TGPOSPairLookupSub*>(direct->SubTables().Items(1))->Pairs()[0].Name(), "");
  EXPECT_TRUE(direct->Matches(*pairs));

  s.Set.RebuildIds();
  TMemoryStream before, after;
  SaveFeatureSetToProjectStream(s.Set, before);
  try {
    single->Clone(*pairs);
    ADD_FAILURE() << "a clone of another kind";
  } catch (const EFeatureSetException& e) {
    EXPECT_STREQ(e.what(), "Lookup type mismatch");
  }
  SaveFeatureSetToProjectStream(s.Set, after);
  EXPECT_EQ(after.Bytes(), before.Bytes());
}

// Counts, contexts, explosions, breaks and splits of each kind on rules made for the purpose.
TEST(SubtableModel, CountsExplosionsBreaksAndSplitsOfEachKind) {
  struct TCase {
    const char* Name;
    std::function<std::string(TSmallSet&)> Run;  // answers what the case observed
    const char* Expected;
  } cases[] = {
      {"ligature full count is the product of its classes, its context the most components",
       [](TSmallSet& s) {
         auto* sub = static_cast<TAbstractGSUBSimpleLookupSub*>(s.Set.AddLookupOf<TGSUBLigatureLookup>()->AddSubTable());
         s.Item(*sub, {"ab", "cde"}, {"f"});
         s.Item(*sub, {"g", "h", "i", "j"}, {"k"});
         return Format("%d/%d ctx %d", {sub->GetItemCount(), sub->GetFullItemCount(), sub->GetMaxContext()});
       },
       "2/7 ctx 4"},
      {"single and multiple counts, context 1 even without items",
       [](TSmallSet& s) {
         auto* single = static_cast<TAbstractGSUBSimpleLookupSub*>(s.Set.AddLookupOf<TGSUBSingleLookup>()->AddSubTable());
         auto* multiple = static_cast<TAbstractGSUBSimpleLookupSub*>(s.Set.AddLookupOf<TGSUBMultipleLookup>()->AddSubTable());
         const int32_t empty = single->GetMaxContext();
         s.Item(*single, {"abc"}, {"xyz"});
         s.Item(*multiple, {"ab"}, {"x", "y"});
         return Format("%d %d %d", {empty, single->GetFullItemCount(), multiple->GetFullItemCount()});
       },
       "1 3 2"},
      {"a subtable of an unknown kind counts its items, whatever their classes hold",
       [](TSmallSet& s) {
         auto* sub = static_cast<TAbstractGSUBSimpleLookupSub*>(s.Set.AddLookupOf<TGSUBUnknownLookup>()->AddSubTable());
         s.Item(*sub, {"abc"}, {"x"});
         s.Item(*sub, {"de"}, {"y"});
         return Format("%d/%d", {sub->GetItemCount(), sub->GetFullItemCount()});
       },
       "2/2"},
      {"single explode pairs the glyphs of the many-glyph positions",
       [](TSmallSet& s) {
         auto* sub = static_cast<TAbstractGSUBSimpleLookupSub*>(s.Set.AddLookupOf<TGSUBSingleLookup>()->AddSubTable());
         s.Item(*sub, {"abc"}, {"xy"});
         sub->ExplodeItem(0);
         return Rules(*sub);
       },
       "b>y a>x"},
      {"multiple explode: one rule per input glyph",
       [](TSmallSet& s) {
         auto* sub = static_cast<TAbstractGSUBSimpleLookupSub*>(s.Set.AddLookupOf<TGSUBMultipleLookup>()->AddSubTable());
         s.Item(*sub, {"ab"}, {"x", "pq", "y"});
         s.Item(*sub, {"ab"}, {"x", "y"});
         sub->ExplodeAll();
         return Rules(*sub);
       },
       "a>x,p,y b>x,q,y ab>x,y"},
      {"ligature explode: every combination, the output by running number",
       [](TSmallSet& s) {
         auto* sub = static_cast<TAbstractGSUBSimpleLookupSub*>(s.Set.AddLookupOf<TGSUBLigatureLookup>()->AddSubTable());
         s.Item(*sub, {"f", "fi"}, {"kl"});
         sub->ExplodeAll();
         return Rules(*sub);
       },
       "f,i>l f,f>k"},
      {"breaking one class leaves the other rules",
       [](TSmallSet& s) {
         auto* sub = static_cast<TAbstractGSUBSimpleLookupSub*>(s.Set.AddLookupOf<TGSUBSingleLookup>()->AddSubTable());
         TGlyphClass* broken = s.C("ab");
         s.Item(*sub, {"ab"}, {"xy"});
         s.Item(*sub, {"cd"}, {"x"});
         sub->BreakClass(broken);
         return Rules(*sub);
       },
       "b>y a>x cd>x"},
      {"the split index of 10000 single rules",
       [](TSmallSet& s) {
         auto* lookup = s.Set.AddLookupOf<TGSUBSingleLookup>();
         auto* sub = static_cast<TAbstractGSUBSimpleLookupSub*>(lookup->AddSubTable());
         for (int i = 0; i < 10000; ++i) s.Item(*sub, {"a"}, {"b"});
         const int32_t at = sub->GetSplitIndex();
         sub->SplitForSave();
         return Format("%d: %d + %d", {at, sub->Count(), static_cast<TAbstractGSUBSimpleLookupSub*>(lookup->SubTables().Items(1))->Count()});
       },
       "8125: 8125 + 1"},
      {"range check: 65536 input rules are refused, 65535 pass",
       [](TSmallSet& s) {
         auto* sub = static_cast<TAbstractGSUBSimpleLookupSub*>(s.Set.AddLookupOf<TGSUBLigatureLookup>()->AddSubTable());
         TGSUBSimpleItem& item = s.Item(*sub, {}, {"z"});
         auto wide = std::make_unique<TGlyphClass>(&s.Set, gcsUser);
         for (int i = 0; i < 256; ++i) wide->AddGlyph(s.Font.G("a"));
         TGlyphClass* c = wide.get();
         s.Set.GlyphClasses().Add(std::move(wide));
         item.Input().Add(c);
         item.Input().Add(c);
         std::string out;
         try {
           sub->CheckRanges();
           out = "passed";
         } catch (const std::exception& e) {
           out = e.what();
         }
         c->MutableGlyphs().pop_back();
         s.Item(*sub, {"b"}, {"c"});
         sub->CheckRanges();
         return out.find("has") == std::string::npos ? out : out.substr(out.find("has"));
       },
       "has too many input items (65536)"},
      {"single adjustment: full count, context, one entry per glyph after a break",
       [](TSmallSet& s) {
         auto* sub = static_cast<TGPOSSingleLookupSub*>(s.Set.AddLookupOf<TGPOSSingleLookup>()->AddSubTable());
         TGlyphClass* c = s.C("abc");
         TGPOSSingle e;
         e.Class = c;
         e.Value.fXAdvance = 7;
         sub->Entries().push_back(e);
         const std::string before = Format("%d/%d ctx %d", {sub->GetItemCount(), sub->GetFullItemCount(), sub->GetMaxContext()});
         sub->BreakClass(c);
         std::string after;
         for (const TGPOSSingle& x : sub->Entries()) after += x.Class->Glyphs().front()->GlyphName() + std::to_string(x.Value.fXAdvance);
         return before + " " + after;
       },
       "1/3 ctx 1 a7b7c7"},
      {"pair: full count, input positions 0 and 1 only, broken items",
       [](TSmallSet& s) {
         auto* sub = static_cast<TGPOSPairLookupSub*>(s.Set.AddLookupOf<TGPOSPairLookup>()->AddSubTable());
         TGPOSPair p;
         p.fClassFirst = s.C("ab");
         p.fClassSecond = s.C("cde");
         p.ValueFirst.fXAdvance = -5;
         sub->Pairs().push_back(p);
         TGlyphClass second(&s.Set, gcsUser), third(&s.Set, gcsUser);
         const bool one = sub->CollectInputGlyphs(1, second), two = sub->CollectInputGlyphs(2, third);
         const std::string before =
             Format("%d/%d %d%d %d", {sub->GetItemCount(), sub->GetFullItemCount(), static_cast<int32_t>(one), static_cast<int32_t>(two), second.Count()});
         sub->BreakAllItems();
         sub->DetermineFormat();
         return before + Format(" %d basic %d", {static_cast<int32_t>(sub->Pairs().size()), static_cast<int32_t>(sub->SaveFormat() == plsfSingle)});
       },
       "1/6 10 3 6 basic 1"},
      {"mark attachment: item count a product, context 1, GPOS flags and mark types",
       [](TSmallSet& s) {
         auto* sub = static_cast<TGPOSMarkToXXXLookupSub*>(s.Set.AddLookupOf<TGPOSMarkToBaseLookup>()->AddSubTable());
         sub->BaseClasses().push_back(s.C("abc"));
         sub->MarkPairs().ForceAnchor(s.C("wx"), s.Set.AnchorClasses().CreateClass("top"));
         s.Font.G("w")->SetOTTypeUsed(gotBase);
         sub->MarkGlyphFlags();
         const TShapingGlyph* w = s.Font.G("w");
         return Format("%d ctx %d gpos %d%d mark %d", {sub->GetItemCount(), sub->GetMaxContext(), static_cast<int32_t>(s.Font.G("a")->HasFlag(lgfOTLFGPOS)),
                                                      static_cast<int32_t>(w->HasFlag(lgfOTLFGPOS)), static_cast<int32_t>(w->OTTypeCalc() == gotMark)});
       },
       "6 ctx 1 gpos 11 mark 1"},
      {"item types by their counts and the alternate mark; list types merged",
       [](TSmallSet& s) {
         auto* sub = static_cast<TAbstractGSUBSimpleLookupSub*>(s.Set.AddLookupOf<TGSUBSingleLookup>()->AddSubTable());
         std::string out;
         for (auto [in, outs, alternate] : {std::tuple{std::vector<std::string>{"a"}, std::vector<std::string>{"b"}, false},
                                            {{"a"}, {"b"}, true},
                                            {{"a"}, {"b", "c"}, false},
                                            {{"a", "b"}, {"c"}, false},
                                            {{"a", "b"}, {"c", "d"}, false},
                                            {{"a"}, {}, false},
                                            {{"a"}, {}, true},
                                            {{}, {"b"}, false},
                                            {{}, {}, false}}) {
           TGSUBSimpleList one(&s.Set);
           TGSUBSimpleItem& item = one.Add();
           for (const std::string& g : in) item.Input().Add(s.C(g));
           for (const std::string& g : outs) item.Output().Add(s.C(g));
           item.SetAlternate(alternate);
           out += std::to_string(item.ItemType());
         }
         out += " ";
         const int32_t empty = sub->GetItemType();
         s.Item(*sub, {"a"}, {"b"});
         const int32_t single = sub->GetItemType();
         s.Item(*sub, {"a"}, {"b", "c"});
         const int32_t withMultiple = sub->GetItemType();
         sub->ExtractItem(1);
         s.Item(*sub, {"a", "b"}, {"c"});
         const int32_t withLigature = sub->GetItemType();
         sub->ExtractItem(1);
         s.Item(*sub, {"a"}, {"b"}).SetAlternate(true);
         return out + Format("%d %d %d %d %d", {empty, single, withMultiple, withLigature, static_cast<int32_t>(sub->GetItemType())});
       },
       "132402340 0 1 2 4 0"},
      {"flattening pairs glyph i with glyph i, maps all to a one-glyph output, refuses two many-glyph outputs",
       [](TSmallSet& s) {
         std::string out;
         for (const std::vector<std::string>& outputs : {std::vector<std::string>{"xyz"}, {"x"}, {"xy", "pq"}}) {
           TGSUBSimpleItem item(&s.Set);
           item.Input().Add(s.C("abc"));
           for (const std::string& g : outputs) item.Output().Add(s.C(g));
           TGSUBSimpleList flat(&s.Set);
           flat.BuildFlattened(item);
           auto* sub = static_cast<TAbstractGSUBSimpleLookupSub*>(s.Set.AddLookupOf<TGSUBSingleLookup>()->AddSubTable());
           sub->Items().AssignMove(flat);
           out += "[" + Rules(*sub) + "]" + std::to_string(flat.Count());
         }
         return out;
       },
       "[a>x b>y c>z]0[a>x b>x c>x]0[]0"},
      {"auto-classing regroups runs of three rules rising by one, also from the first rule",
       [](TSmallSet& s) {
         auto* sub = static_cast<TAbstractGSUBSimpleLookupSub*>(s.Set.AddLookupOf<TGSUBSingleLookup>()->AddSubTable());
         // a b c -> k l m rise together; d -> p, e -> q rise but are two; g -> z rises from none.
         for (auto [in, out] : {std::pair{"a", "k"}, {"b", "l"}, {"c", "m"}, {"d", "p"}, {"e", "q"}, {"g", "z"}}) s.Item(*sub, {in}, {out});
         sub->AutoClass();
         std::string names;
         for (const TGlyphClass* c : {sub->Items(0).Input().Items(0), sub->Items(0).Output().Items(0)})
           names += " " + c->Name().substr(0, std::string("SingleClass").size());
         return Rules(*sub) + names;
       },
       "abc>klm d>p e>q g>z SingleClass SingleClass"},
      {"one delta for every pair, modulo 65536, or none",
       [](TSmallSet& s) {
         auto pairs = [&](std::vector<std::pair<int32_t, int32_t>> aPairs) {
           TFlatItemList flat;
           for (auto [a, b] : aPairs) flat.AddUnique(s.Font.Font->Glyph(a), s.Font.Font->Glyph(b));
           return std::to_string(TGSUBSingleLookupSub::CanUseDelta(flat));
         };
         return pairs({}) + pairs({{5, 8}}) + pairs({{5, 8}, {10, 13}}) + pairs({{5, 8}, {10, 14}}) + pairs({{20, 2}, {21, 3}});
       },
       "11101"},
      {"a flat list keeps the first pair of a glyph and sorts by the glyph's index, equal indexes in their order",
       [](TSmallSet& s) {
         TFlatItemList flat;
         std::string added;
         for (auto [a, b] : std::vector<std::pair<const char*, const char*>>{{"d", "x"}, {"b", "y"}, {"d", "z"}, {"a", "w"}, {"b", "b"}})
           added += std::to_string(flat.AddUnique(s.Font.G(a), s.Font.G(b)));
         flat.SortByGlyphId();
         for (const TFlatListItem& f : flat) added += " " + f.Left->GlyphName() + ">" + f.Right->GlyphName();
         return added;
       },
       "11010 a>w b>y d>x"},
      {"readers: an empty AlternateSet gives no item, a Ligature of no components an item without input, a component past the font glyph 0",
       [](TSmallSet& s) {
         const auto id = [&](const char* g) { return static_cast<uint8_t>(s.Font.G(g)->GlyphIndex()); };
         // AlternateSubstFormat1 over a and b: a has no alternates, b has c and d.
         TOpenTypeFeatureFontStream alternates(std::vector<uint8_t>{0, 1, 0, 18, 0, 2, 0, 10, 0, 12, 0, 0, 0, 2, 0, id("c"), 0, id("d"),
                                                                    0, 1, 0, 2, 0, id("a"), 0, id("b")});
         auto* alt = static_cast<TGSUBAlternateLookupSub*>(s.Set.AddLookupOf<TGSUBAlternateLookup>()->AddSubTable());
         alt->LoadFromFontStream(alternates);
         // LigatureSubstFormat1 over f: (f, 0x7777) -> k, then a Ligature of componentCount 0.
         TOpenTypeFeatureFontStream ligatures(std::vector<uint8_t>{0, 1, 0, 24, 0, 1, 0, 8, 0, 2, 0, 6, 0, 12, 0, id("k"), 0, 2, 0x77, 0x77,
                                                                   0, id("m"), 0, 0, 0, 1, 0, 1, 0, id("f")});
         auto* lig = static_cast<TGSUBLigatureLookupSub*>(s.Set.AddLookupOf<TGSUBLigatureLookup>()->AddSubTable());
         lig->LoadFromFontStream(ligatures);
         const int32_t glyph0 = lig->Count() > 0 && lig->Items(0).Input().Count() == 2 ? lig->Items(0).Input().Items(1)->PrimaryGlyphIndex() : -1;
         return Rules(*alt) + Format(" alt %d | ", {static_cast<int32_t>(alt->Items(0).IsAlternate())}) + Rules(*lig) + Format(" [%d]", {glyph0});
       },
       "b>c,d alt 1 | f,.notdef>k >m [0]"},
      {"an assigned copy: the rules of an alternate subtable are alternate rules, a flag set on another kind's rule stays behind",
       [](TSmallSet& s) {
         auto* alt = static_cast<TAbstractGSUBSimpleLookupSub*>(s.Set.AddLookupOf<TGSUBAlternateLookup>()->AddSubTable());
         s.Item(*alt, {"a"}, {"b", "c"});
         auto* single = static_cast<TAbstractGSUBSimpleLookupSub*>(s.Set.AddLookupOf<TGSUBSingleLookup>()->AddSubTable());
         s.Item(*single, {"a"}, {"b"}).SetAlternate(true);
         auto* altCopy = static_cast<TAbstractGSUBSimpleLookupSub*>(s.Set.AddLookupOf<TGSUBAlternateLookup>()->AddSubTable());
         auto* singleCopy = static_cast<TAbstractGSUBSimpleLookupSub*>(s.Set.AddLookupOf<TGSUBSingleLookup>()->AddSubTable());
         altCopy->AssignQS14(*alt);
         singleCopy->AssignQS14(*single);
         return Format("%d %d", {static_cast<int32_t>(altCopy->GetItemType()), static_cast<int32_t>(singleCopy->GetItemType())});
       },
       "3 1"},
      {"an assigned copy keeps the duplicates a sort marked: it substitutes and is written as the source",
       [](TSmallSet& s) {
         auto* source = static_cast<TGSUBSingleLookupSub*>(s.Set.AddLookupOf<TGSUBSingleLookup>()->AddSubTable());
         s.Item(*source, {"a"}, {"b"});
         s.Item(*source, {"a"}, {"c"});
         source->SortItems();
         auto* copy = static_cast<TGSUBSingleLookupSub*>(s.Set.AddLookupOf<TGSUBSingleLookup>()->AddSubTable());
         copy->AssignQS14(*source);
         std::string out;
         for (const TGSUBSingleLookupSub* sub : {source, copy}) {
           TFlatItemList flat;
           sub->GetFlatList(flat);
           for (const TFlatListItem& f : flat) out += (out.empty() ? "" : " ") + f.Left->GlyphName() + ">" + f.Right->GlyphName();
         }
         return out;
       },
       "a>b a>b"},
      {"a glyph deleted from the output side: its rule goes, the others stand where the class rule stood, the undo record puts it back",
       [](TSmallSet& s) {
         auto* sub = static_cast<TAbstractGSUBSimpleLookupSub*>(s.Set.AddLookupOf<TGSUBSingleLookup>()->AddSubTable());
         s.Item(*sub, {"d"}, {"e"});
         s.Item(*sub, {"abc"}, {"xyz"});
         s.Item(*sub, {"f"}, {"g"});
         s.Font.G("y")->Container().DoStateChange({gsDeletePending}, {});
         TFeatureSetEditor(s.Set).PrepareForGlyphDeletion();
         TMemoryStream undo;
         sub->Items().SaveToUndoStreamGlyphsDel(undo);
         const std::string marks = Format("%d%d%d ", {sub->Items(0).Flags() & sifMarkedForDeletion, sub->Items(1).Flags() & sifMarkedForDeletion,
                                                       sub->Items(2).Flags() & sifMarkedForDeletion});
         sub->DeleteMarkedGlyphs();
         const std::string deleted = Rules(*sub);
         s.Font.G("y")->Container().DoStateChange({}, {gsDeletePending});
         undo.SetPosition(0);
         sub->Items().LoadFromUndoStreamGlyphsDel(undo);
         // A record whose position lies past the list.
         TMemoryStream bad;
         WriteInteger(bad, 1);
         WriteInteger(bad, sub->Count() + 1);
         for (int k = 0; k < 5; ++k) WriteInteger(bad, 0);  // no rule stands in its place; an empty item
         std::string error;
         try {
           bad.SetPosition(0);
           sub->Items().LoadFromUndoStreamGlyphsDel(bad);
         } catch (const std::exception& e) {
           error = e.what();
         }
         return marks + deleted + " | " + Rules(*sub) + " | " + error;
       },
       "010 d>e a>x c>z f>g | d>e abc>xyz f>g | Undo/Redo stream error: Pair index out of bounds (4)"},
      {"cursive: empty when either side is empty, item count a product",
       [](TSmallSet& s) {
         auto* sub = static_cast<TGPOSCursiveLookupSub*>(s.Set.AddLookupOf<TGPOSCursiveLookup>()->AddSubTable());
         sub->Exits().push_back(s.C("ab"));
         const bool onlyExits = sub->GetEmpty();
         sub->Entries().push_back(s.C("cde"));
         return Format("%d %d %d", {static_cast<int32_t>(onlyExits), static_cast<int32_t>(sub->GetEmpty()), sub->GetItemCount()});
       },
       "1 0 6"},
  };
  for (const TCase& c : cases) {
    TSmallSet s;
    EXPECT_EQ(c.Run(s), c.Expected) << c.Name;
  }
}

// ---- class rules outside their ClassDefs ----

// The glyph indexes of each class of a list, ";" between classes.
std::string GlyphsOf(const TGlyphClassReferenceList& aList) {
  std::string s;
  for (const TGlyphClass* c : aList) {
    s += s.empty() ? "" : ";";
    for (const TLayoutGlyph* g : c->Glyphs()) s += std::to_string(g->GlyphIndex());
  }
  return s;
}

// Each rule as "backtrack|input|lookahead".
std::vector<std::string> RulesOf(const TAbstractContextBaseLookupSub& aSub) {
  std::vector<std::string> out;
  for (TContextRule* r : aSub.Rules()) out.push_back(GlyphsOf(r->BackTrack()) + "|" + GlyphsOf(r->Input()) + "|" + GlyphsOf(r->LookAhead()));
  return out;
}

std::vector<testing::TTestGlyph> NineGlyphs() {
  std::vector<testing::TTestGlyph> glyphs;
  for (int i = 1; i < 10; ++i) glyphs.push_back({"g" + std::to_string(i), {}, 500, gotBase});
  return glyphs;
}

template <class Sub>
Sub* ReadSubTable(TOpenTypeFeatureSet& aSet, TAbstractFeatureSetLookup* aLookup, std::string aHex) {
  auto* sub = static_cast<Sub*>(aLookup->AddSubTable("read"));
  std::erase(aHex, ' ');
  TOpenTypeFeatureFontStream stream(testing::HexBytes(aHex));
  sub->LoadFromFontStream(stream);
  return sub;
}

// A chained-context format-2 subtable whose class set holds three rules: one names backtrack class
// 1 where the backtrack ClassDef has none, one is sound, one names input class 7 where the input
// ClassDef ends at 2. No glyph has those classes, so those two rules can never match: they are
// dropped, the sound rule and the subtable are kept. The context form alike, with input class 9.
TEST(ContextClassRules, ARuleNamingAClassPastItsClassDefIsDroppedAndTheRestIsRead) {
  testing::TShapingFixtureFont f(NineGlyphs());
  TOpenTypeFeatureSet& set = *f.FeatureSet;
  auto* chained = ReadSubTable<TAbstractChainedContextLookupSub>(set, set.AddLookupOf<TGSUBChainedContextLookup>(),
      "0002 0012 0000 001a 001a 0003 0000 0024 0000"  // format, coverage, ClassDefs, three class sets
      "0001 0002 0001 0002"                            // coverage: glyphs 1 and 2
      "0001 0001 0002 0001 0002"                       // ClassDef: glyph 1 class 1, glyph 2 class 2
      "0003 0008 0016 0022"                            // class set 1: three rules
      "0001 0001 0002 0002 0001 0001 0000"             // backtrack [1] (no such class), input [1 2], lookahead [1]
      "0000 0002 0002 0001 0002 0000"                  // input [1 2], lookahead [2]
      "0000 0002 0007 0001 0001 0000");                // input [1 7] (no class 7), lookahead [1]
  EXPECT_EQ(RulesOf(*chained), (std::vector<std::string>{"|1;2|2"}));
  auto* context = ReadSubTable<TAbstractContextLookupSub>(set, set.AddLookupOf<TGSUBContextLookup>(),
      "0002 000e 0016 0003 0000 0020 0030"  // format, coverage, ClassDef, class sets 1 and 2
      "0001 0002 0001 0002"                 // coverage: glyphs 1 and 2
      "0001 0001 0002 0001 0002"            // ClassDef: glyph 1 class 1, glyph 2 class 2
      "0002 0006 000a"                      // class set 1: two rules
      "0001 0000"                           // input [1]
      "0002 0000 0009"                      // input [1 9] (no class 9)
      "0001 0004 0001 0000");               // class set 2: input [2]
  EXPECT_EQ(RulesOf(*context), (std::vector<std::string>{"|1|", "|2|"}));
  // Class 0 of a context rule is what the ClassDef leaves out.
  EXPECT_EQ(GlyphsOf(context->InputExcl()), "1;2");
}

// A fontTools-made font whose ss07 chained-context class subtable names classes past each of its
// three ClassDefs beside two sound rules, and whose ss08 context class subtable names one past its
// ClassDef: the feature set shapes as hb-shape does, and so does the font written from it, which
// fontTools decompiles.
TEST(ContextClassRules, AFontWithClassesPastItsClassDefsShapesAsHarfBuzzBeforeAndAfterWriting) {
  const std::string base = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
  if (!fs::exists(base)) GTEST_SKIP() << "DejaVu Sans is not installed";
  const std::string built = (vm::testing::TestRoot() / "badclass.ttf").string();
  vm::testing::RunCommand(Py() + " badclass " + Q(base) + " " + Q(built));
  ASSERT_TRUE(fs::exists(built));
  auto model = testing::LoadLayoutTestFont(built);
  std::string error;
  const std::string copy = Splice(built, testing::WriteAll(*model->FeatureSet), "badclasscopy", error);
  ASSERT_FALSE(copy.empty()) << "fontTools does not decompile the written tables: " << error;
  const std::vector<std::string> texts = {"a", "ab", "abd", "abc", "ca", "cab", "b", "bd", "ba", "bad", "cabd", "aab"};
  auto ids = [](const std::vector<testing::TPlacedGlyph>& aGlyphs) {
    std::string s;
    for (const testing::TPlacedGlyph& g : aGlyphs) s += std::to_string(g.Glyph) + " ";
    return s;
  };
  for (const char* feature : {"ss07", "ss08"}) {
    const auto theirs = testing::HarfBuzz(built, feature, "Latn", texts);
    ASSERT_EQ(theirs.size(), texts.size());
    for (size_t i = 0; i < texts.size(); ++i)
      EXPECT_EQ(ids(testing::ShapeWithFeature(*model, Utf8ToUtf16(texts[i]), feature).Glyphs), ids(theirs[i])) << feature << " " << texts[i];
    const std::string on = Shape(built, texts, OneFeature(feature));
    EXPECT_NE(on, Shape(built, texts, std::string("--features=-") + feature)) << feature << " changes nothing";
    EXPECT_EQ(Shape(copy, texts, OneFeature(feature)), on) << feature;
  }
}

// ---- chained-context formats ----

// The binary formats a chained-context subtable is written in, by its rules: glyph rules in
// format 1 (one short rule in format 3), a single class rule in format 3, several in format 2,
// class 0 always in format 2, classes of one part that share a glyph each rule in format 3. What
// is written reads back as the same rules.
TEST(ChainedContextFormats, TheRulesDecideTheFormatAndReadBackTheSame) {
  testing::TShapingFixtureFont f(NineGlyphs());
  TOpenTypeFeatureSet& set = *f.FeatureSet;
  TGlyphClassList& classes = set.GlyphClasses();
  auto* single = set.AddLookupOf<TGSUBSingleLookup>();
  auto cls = [&](std::vector<int32_t> aIds) -> TGlyphClass* {
    if (aIds.empty()) return classes.Class0();
    if (aIds.size() == 1) return classes.ForceByGlyphId(aIds[0]);
    TGlyphClass* c = nullptr;
    classes.ForceByGlyphIds(aIds, c);
    return c;
  };
  using TIds = std::vector<std::vector<int32_t>>;  // {} is class 0
  struct TRule {
    TIds Back, Input, Ahead;
  };
  struct TCase {
    const char* Name;
    std::vector<TRule> Rules;
    std::vector<uint16_t> Formats;
  };
  const std::vector<TCase> cases = {
      {"one glyph rule of three positions", {{{{1}}, {{2}}, {{3}}}}, {3}},
      {"one glyph rule of four positions", {{{{1}}, {{2}}, {{3}, {4}}}}, {1}},
      {"two glyph rules", {{{}, {{2}}, {{3}}}, {{}, {{4}, {5}}, {}}}, {1}},
      {"one class rule", {{{}, {{2, 3}}, {{4}}}}, {3}},
      {"two class rules", {{{}, {{2, 3}}, {{4}}}, {{{5}}, {{6, 7}}, {}}}, {2}},
      {"class 0 in one rule", {{{{}}, {{2}}, {}}}, {2}},
      {"overlapping input classes", {{{}, {{2, 3}}, {}}, {{}, {{3, 4}}, {}}}, {3, 3}},
  };
  for (const TCase& c : cases) {
    auto* lookup = set.AddLookupOf<TGSUBChainedContextLookup>();
    auto* sub = static_cast<TAbstractChainedContextLookupSub*>(lookup->AddSubTable("rules"));
    for (const TRule& r : c.Rules) {
      TContextRule* rule = sub->AddRule();
      for (const auto& ids : r.Back) rule->BackTrack().Add(cls(ids));
      for (const auto& ids : r.Input) rule->Input().Add(cls(ids));
      for (const auto& ids : r.Ahead) rule->LookAhead().Add(cls(ids));
      rule->SubstTables().Add(single, 0);
    }
    TSubTableWriteContext context;
    context.FeatureSet = &set;
    context.LookupIndex = [&](const TAbstractFeatureSetLookup* aCalled) { return set.Lookups().IndexOf(aCalled); };
    const std::vector<std::vector<uint8_t>> blobs = WriteSubTable(*sub, context);
    std::vector<uint16_t> formats;
    std::vector<std::string> back;
    for (const std::vector<uint8_t>& b : blobs) {
      formats.push_back(static_cast<uint16_t>(b.at(0) << 8 | b.at(1)));
      auto* read = static_cast<TAbstractChainedContextLookupSub*>(set.AddLookupOf<TGSUBChainedContextLookup>()->AddSubTable("back"));
      TOpenTypeFeatureFontStream stream(b);
      read->LoadFromFontStream(stream);
      for (const std::string& r : RulesOf(*read)) back.push_back(r);
    }
    EXPECT_EQ(formats, c.Formats) << c.Name;
    std::vector<std::string> rules = RulesOf(*sub);
    std::sort(rules.begin(), rules.end());
    std::sort(back.begin(), back.end());
    // Class 0 reads back as class 0 (no glyphs).
    EXPECT_EQ(back, rules) << c.Name;
  }
}

// Reading: a format-3 coverage that backtrack and lookahead share gives one class; a one-glyph
// coverage is the glyph's own class; an empty coverage drops the rule. Format 1: an id past the
// font's glyphs drops the rule. Format 2: the ClassDef classes no rule names are kept as exclusion
// classes (class 0 leaves them out) until a save finds no rule using class 0; only as many class
// sets are read as the input ClassDef has classes.
TEST(ChainedContextReading, SharedCoveragesBadIdsAndUnusedClasses) {
  testing::TShapingFixtureFont f(NineGlyphs());
  TOpenTypeFeatureSet& set = *f.FeatureSet;
  auto* shared = ReadSubTable<TAbstractChainedContextLookupSub>(set, set.AddLookupOf<TGSUBChainedContextLookup>(),
      "0003 0001 0010 0001 0018 0001 0010 0000"  // backtrack [A], input [B], lookahead [A], no records
      "0001 0002 0003 0004"                      // A: glyphs 3 and 4
      "0001 0001 0005");                         // B: glyph 5
  ASSERT_EQ(shared->Rules().Count(), 1);
  TContextRule& rule = *shared->Rules().Items(0);
  EXPECT_EQ(rule.BackTrack().Items(0), rule.LookAhead().Items(0));
  EXPECT_EQ(rule.Input().Items(0), set.GlyphClasses().ForceByGlyphId(5));
  auto* empty = ReadSubTable<TAbstractChainedContextLookupSub>(set, set.AddLookupOf<TGSUBChainedContextLookup>(),
      "0003 0000 0001 000c 0000 0000 0001 0000");  // input [empty coverage]
  EXPECT_EQ(empty->Rules().Count(), 0);
  auto* glyphs = ReadSubTable<TAbstractChainedContextLookupSub>(set, set.AddLookupOf<TGSUBChainedContextLookup>(),
      "0001 0008 0001 000e"                  // format 1, coverage, one rule set
      "0001 0001 0001"                       // coverage: glyph 1
      "0002 0006 0010"                       // two rules
      "0000 0002 0063 0000 0000"             // input [1 99]: no glyph 99
      "0000 0002 0002 0001 0003 0000");      // input [1 2], lookahead [3]
  EXPECT_EQ(RulesOf(*glyphs), (std::vector<std::string>{"|1;2|3"}));
  auto* unused = ReadSubTable<TAbstractChainedContextLookupSub>(set, set.AddLookupOf<TGSUBChainedContextLookup>(),
      "0002 0018 0000 0020 0000 0005 0000 002a 0000 0000 0000"  // five class sets, the ClassDef has classes 0 to 2
      "0000"                                                   // padding
      "0001 0001 0001"                                         // coverage: glyph 1
      "0000"                                                   // padding
      "0001 0001 0002 0001 0002"                               // ClassDef: glyph 1 class 1, glyph 2 class 2
      "0001 0004 0000 0001 0000 0000");                        // class set 1: input [1]
  EXPECT_EQ(RulesOf(*unused), (std::vector<std::string>{"|1|"}));
  EXPECT_EQ(GlyphsOf(unused->InputExcl()), "1;2");
  unused->PrepareForFontSave();
  EXPECT_TRUE(unused->InputExcl().IsEmpty());
}

}  // namespace
}  // namespace vm::fe
