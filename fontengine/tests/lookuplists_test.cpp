// The lookup lists and reference lists over Debian's fonts: features and language systems that
// take their references from another copy of the font by id write the copy's tables byte for byte,
// and ids the set does not have are refused; a deleted lookup's subtables are freed by the garbage
// collector on its own thread (at once when it takes no more objects); the table writer sorts a
// script's own language systems by tag and writes them in that order (fontTools reads them so),
// and the table a feature set holds is written without being named; context lookups read from
// their project records call their lookups once the lookup list resolves them.
#include <gtest/gtest.h>

#include <future>
#include <regex>
#include <thread>

#include "common/utils/garbagecollector.h"
#include "fontengine/otlwriter/featuresetwriter.h"
#include "fontengine/otlwriter/subtablewriters.h"
#include "fontengine/shaping/contextlookups.h"
#include "fontengine/shaping/featuresetstreams.h"
#include "fontengine/tests/layoutfonts.h"
#include "fontengine/tests/layoutsplice.h"

namespace vm::fe {
namespace {

namespace fs = std::filesystem;
using testing::Py;
using testing::Q;

constexpr const char* kDejaVu = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

// The message of the feature-set error aRun raises; "" when it raises none.
template <class F>
std::string FeatureSetError(F aRun) {
  try {
    aRun();
  } catch (const EFeatureSetException& e) {
    return e.what();
  }
  return "";
}

// Every language system of the set: the default ones and the tagged ones, script by script.
std::vector<TOpenTypeFeatureLanguage*> LanguageSystems(TOpenTypeFeatureSet& aSet) {
  std::vector<TOpenTypeFeatureLanguage*> out;
  for (TOpenTypeFeatureScript* s : aSet.Scripts()) {
    if (s->DefaultLanguage()) out.push_back(s->DefaultLanguage());
    for (TOpenTypeFeatureLanguage* l : s->Languages()) out.push_back(l);
  }
  return out;
}

// A copy of the font whose features point at no lookups and whose language systems at no features
// takes them back from the other copy by id: the tables it writes are the other copy's, byte for
// byte. A source reference the set has no object for is refused with the index, and what was
// taken before it stays.
TEST(LookupReferenceLists, ReferencesTakenByIdFromAnotherCopyWriteTheSameTables) {
  if (!fs::exists(kDejaVu)) GTEST_SKIP() << "DejaVuSans is not installed";
  auto source = testing::LoadLayoutTestFont(kDejaVu, false);
  auto target = testing::LoadLayoutTestFont(kDejaVu, false);
  TOpenTypeFeatureSet& from = *source->FeatureSet;
  TOpenTypeFeatureSet& to = *target->FeatureSet;
  const std::vector<TOpenTypeFeatureLanguage*> fromLanguages = LanguageSystems(from), toLanguages = LanguageSystems(to);
  ASSERT_EQ(fromLanguages.size(), toLanguages.size());
  ASSERT_GT(from.Features().Count(), 10);
  ASSERT_EQ(from.Features().Count(), to.Features().Count());
  int32_t references = 0;
  for (TOpenTypeFeature* f : to.Features()) {
    references += f->Lookups().Count();
    f->Lookups().Clear();
  }
  for (TOpenTypeFeatureLanguage* l : toLanguages) l->Features().Clear();
  ASSERT_GT(references, 0);
  from.RebuildIds();
  to.RebuildIds();
  for (int32_t i = 0; i < to.Features().Count(); ++i) to.Features()[i]->Lookups().Assign(from.Features()[i]->Lookups());
  for (size_t i = 0; i < toLanguages.size(); ++i) toLanguages[i]->Features().Assign(fromLanguages[i]->Features());
  for (int32_t i = 0; i < to.Features().Count(); ++i)
    for (TAbstractFeatureSetLookup* l : to.Features()[i]->Lookups()) ASSERT_EQ(l->FeatureSet(), &to) << "feature " << i;
  // A language system finds its features by tag whichever name it is asked by.
  for (TOpenTypeFeatureLanguage* l : toLanguages)
    for (TOpenTypeFeature* f : l->Features()) {
      EXPECT_EQ(f->FeatureSet(), &to);
      EXPECT_EQ(l->Features().FindByEnum(f->Tag()), l->Features().FindByTag(f->Tag()));
    }
  EXPECT_TRUE(testing::WriteAll(to) == testing::WriteAll(from));

  // The last lookup and the last feature of the source have no counterpart in a set without them.
  auto shorter = testing::LoadLayoutTestFont(kDejaVu, false);
  TOpenTypeFeatureSet& few = *shorter->FeatureSet;
  from.RebuildIds();
  const int32_t lastLookup = from.Lookups().Count() - 1, lastFeature = from.Features().Count() - 1;
  few.DeleteLookup(few.Lookups().Last());
  few.Features().Delete(few.Features().Count() - 1);
  TFeatureSetLookupReferenceList lookups(&from);
  lookups.Add(from.Lookups().First());
  lookups.Add(from.Lookups().Last());
  TFeatureSetLookupReferenceList takenLookups(&few);
  EXPECT_EQ(FeatureSetError([&] { takenLookups.Assign(lookups); }), Format("Lookup index out of bounds (%d)", {lastLookup}));
  ASSERT_EQ(takenLookups.Count(), 1);
  EXPECT_EQ(takenLookups.First(), few.Lookups().First());
  TOpenTypeFeatureReferenceList features(&from);
  features.Add(from.Features().First());
  features.Add(from.Features().Last());
  TOpenTypeFeatureReferenceList takenFeatures(&few);
  EXPECT_EQ(FeatureSetError([&] { takenFeatures.Assign(features); }), Format("Kerning feature index out of bounds (%d)", {lastFeature}));
  ASSERT_EQ(takenFeatures.Count(), 1);
  EXPECT_EQ(takenFeatures.First(), few.Features().First());
}

// The lookup's subtables written alone, called lookups by their index in the feature set.
std::vector<uint8_t> WrittenAlone(TOpenTypeFeatureSet& aSet, TAbstractFeatureSetLookup& aLookup) {
  TSubTableWriteContext context;
  context.FeatureSet = &aSet;
  context.LookupIndex = [&](const TAbstractFeatureSetLookup* aCalled) { return aSet.Lookups().IndexOf(aCalled); };
  std::vector<uint8_t> out;
  for (TAbstractFeatureSetLookupSub* s : aLookup.SubTables())
    for (const std::vector<uint8_t>& b : WriteSubTable(*s, context)) out.insert(out.end(), b.begin(), b.end());
  return out;
}

// Every context lookup of the fonts copied through its subtables' project records: the copies'
// rules hold lookup ids and call nothing until the lookup list resolves them; then each copy
// writes the original's bytes. Resolved against a table reader's list without those lookups, the
// records that name them go.
TEST(LookupLists, ContextRulesReadFromProjectRecordsCallTheirLookupsOnceResolved) {
  int32_t copied = 0;
  for (const char* path : {"/usr/share/fonts/truetype/noto/NotoSansArabic-Regular.ttf", kDejaVu}) {
    if (!fs::exists(path)) continue;
    SCOPED_TRACE(path);
    auto model = testing::LoadLayoutTestFont(path, false);
    TOpenTypeFeatureSet& set = *model->FeatureSet;
    set.RebuildIds();
    const int32_t n = set.Lookups().Count();
    std::vector<std::pair<TAbstractFeatureSetLookup*, TAbstractFeatureSetLookup*>> copies;
    for (int32_t i = 0; i < n; ++i) {
      TAbstractFeatureSetLookup& original = *set.Lookups()[i];
      if (!original.IsChainedContext() || original.Empty()) continue;
      const TLookupType table = original.IsGPOS() ? ltGPOS : ltGSUB;
      uint16_t type = LookupTypeOfKind(original.GetLookupKind());
      if (!dynamic_cast<const TAbstractChainedContextLookupSub*>(original.SubTables().First()) && original.GetLookupKind() != 17)
        type = table == ltGSUB ? 5 : 7;
      TAbstractFeatureSetLookup* copy = set.AddLookup(CreateLookupOfType(&set, table, type));
      copy->SetFlags(original.Flags());
      for (TAbstractFeatureSetLookupSub* sub : original.SubTables()) {
        TMemoryStream record;
        SaveSubTableToProjectStream(*sub, record);
        record.SetPosition(0);
        LoadSubTableFromProjectStream(*copy->AddSubTable(), record, kFeatureSetStreamVersion);
      }
      copies.emplace_back(&original, copy);
    }
    const auto calls = [&](TAbstractFeatureSetLookup& aLookup) {
      set.Lookups().ClearReferences();
      aLookup.ReferenceLookups(true);
      int32_t refs = 0;
      for (const TAbstractFeatureSetLookup* l : set.Lookups()) refs += l->RefCount();
      return refs;
    };
    int32_t calling = 0;
    for (auto [original, copy] : copies) {
      calling += calls(*original) > 0;
      EXPECT_EQ(calls(*copy), 0) << original->Name() << ": a copy calls lookups before it is resolved";
    }
    ASSERT_GT(calling, 0) << "no context lookup of the font calls a lookup";
    // A reader's list that has none of the font's lookups: the records that name them go. (One
    // GSUB chained context lookup that calls lookups is copied into a second reading of the font.)
    auto second = testing::LoadLayoutTestFont(path, false);
    TAbstractFeatureSetLookup* dropping = second->FeatureSet->AddLookup(CreateLookupOfType(second->FeatureSet.get(), ltGSUB, 6));
    for (auto [original, copy] : copies)
      if (calls(*original) > 0 && !original->IsGPOS() && dynamic_cast<const TAbstractChainedContextLookupSub*>(original->SubTables().First())) {
        for (TAbstractFeatureSetLookupSub* sub : original->SubTables()) {
          TMemoryStream record;
          SaveSubTableToProjectStream(*sub, record);
          record.SetPosition(0);
          LoadSubTableFromProjectStream(*dropping->AddSubTable(), record, kFeatureSetStreamVersion);
        }
        break;
      }
    const std::vector<TAbstractFeatureSetLookup*> none(static_cast<size_t>(n), nullptr);
    second->FeatureSet->Lookups().ResolveLookupReferences(&none);
    // Gone, not waiting: resolving in the set's own list (where those ids are lookups) finds none.
    second->FeatureSet->Lookups().ResolveLookupReferences(nullptr);
    second->FeatureSet->Lookups().ClearReferences();
    dropping->ReferenceLookups(true);
    ASSERT_FALSE(dropping->Empty());
    for (const TAbstractFeatureSetLookup* l : second->FeatureSet->Lookups()) EXPECT_EQ(l->RefCount(), 0) << l->Name();

    set.Lookups().ResolveLookupReferences(nullptr);
    for (auto [original, copy] : copies) {
      EXPECT_EQ(calls(*copy), calls(*original)) << original->Name();
      EXPECT_TRUE(WrittenAlone(set, *copy) == WrittenAlone(set, *original)) << original->Name() << " is written otherwise";
      ++copied;
    }
  }
  if (copied == 0) GTEST_SKIP() << "no font with context lookups is installed";
}

// A subtable that tells on which thread it is freed.
class TProbeSub : public TAbstractGSUBLookupSub {
 public:
  using TAbstractGSUBLookupSub::TAbstractGSUBLookupSub;
  ~TProbeSub() override {
    if (Freed) Freed->set_value(std::this_thread::get_id());
  }
  void BuildExplorer(TOTLFExplorerGroup&, const TLayoutGlyph*, const TGlyphClass*) override {}
  std::promise<std::thread::id>* Freed = nullptr;
};
using TProbeLookup = TLookupOfKind<11, TProbeSub, TAbstractGSUBLookup>;

// A lookup deleted from its feature set leaves its subtables to the garbage collector, which frees
// them in order on its own thread; while the collector takes no objects they are freed at once.
TEST(LookupSubTables, ADeletedLookupsSubtablesAreFreedByTheGarbageCollector) {
  if (!fs::exists(kDejaVu)) GTEST_SKIP() << "DejaVuSans is not installed";
  auto model = testing::LoadLayoutTestFont(kDejaVu, false);
  TOpenTypeFeatureSet& set = *model->FeatureSet;
  const auto deleted = [&](bool aDeleteSet) {
    std::promise<std::thread::id> first, second;
    std::future<std::thread::id> firstFreed = first.get_future(), secondFreed = second.get_future();
    auto* lookup = set.AddLookupOf<TProbeLookup>();
    static_cast<TProbeSub*>(lookup->AddSubTable())->Freed = &first;
    static_cast<TProbeSub*>(lookup->AddSubTable())->Freed = &second;
    if (aDeleteSet)
      model->FeatureSet.reset();
    else
      set.DeleteLookup(lookup);
    const std::thread::id a = firstFreed.get(), b = secondFreed.get();
    EXPECT_EQ(a, b);
    return a;
  };
  EXPECT_NE(deleted(false), std::this_thread::get_id());
  TGarbageCollector::SetActive(false);
  const std::thread::id inactive = deleted(false);
  TGarbageCollector::SetActive(true);
  EXPECT_EQ(inactive, std::this_thread::get_id());
  // The whole set's lookups go the same way when the set is freed.
  EXPECT_NE(deleted(true), std::this_thread::get_id());
}

// The lookup list deletes its empty lookups itself, through the feature set: the features that
// listed them list them no longer; the others stay in their order.
TEST(LookupLists, EmptyLookupsAreDeletedByTheListOutOfEveryFeature) {
  if (!fs::exists(kDejaVu)) GTEST_SKIP() << "DejaVuSans is not installed";
  auto model = testing::LoadLayoutTestFont(kDejaVu, false);
  TOpenTypeFeatureSet& set = *model->FeatureSet;
  set.ReadPendingLookups();
  const std::vector<TAbstractFeatureSetLookup*> before = set.Lookups().List();
  ASSERT_FALSE(set.Features().IsEmpty());
  TOpenTypeFeature* feature = set.Features().First();
  const std::vector<TAbstractFeatureSetLookup*> listed = feature->Lookups().List();
  TAbstractFeatureSetLookup* empty = set.Lookups().Insert(1, std::make_unique<TGSUBSingleLookup>(&set));
  feature->Lookups().Add(empty);
  set.Lookups().DeleteEmptyLookups();
  EXPECT_EQ(set.Lookups().List(), before);
  EXPECT_EQ(feature->Lookups().List(), listed);
}

// A feature assigned from a feature of its own set lists the same lookups, also while the set's
// lookup ids are stale (a lookup was inserted before them since they were last rebuilt).
TEST(LookupReferenceLists, AFeatureOfTheSameSetKeepsItsLookupsWhileIdsAreStale) {
  TStandaloneLayoutFont font;
  font.AddGlyph(".notdef");
  TOpenTypeFeatureSet set(font);
  TAbstractFeatureSetLookup* listed = set.AddLookupOf<TGSUBSingleLookup>();
  set.RebuildIds();
  set.Lookups().Insert(0, std::make_unique<TGSUBSingleLookup>(&set));
  TOpenTypeFeature* from = set.AddFeature(TOpenTypeFeatureTagRec::FromString("liga"));
  from->Lookups().Add(listed);
  TOpenTypeFeature* to = set.AddFeature(TOpenTypeFeatureTagRec::FromString("liga"));
  to->Assign(from);
  EXPECT_EQ(to->Lookups().List(), std::vector<TAbstractFeatureSetLookup*>{listed});
}

// The LangSys records of every script of a GSUB or GPOS table as fontTools reads them.
std::vector<std::string> LangSysTags(const std::string& aFont, const char* aTable) {
  const std::string dump = vm::testing::RunCommand(Py() + " dump " + Q(aFont) + " " + aTable);
  std::vector<std::string> out;
  static const std::regex kTag("<(ScriptTag|LangSysTag) value=\"(....)\"/>");
  for (auto it = std::sregex_iterator(dump.begin(), dump.end(), kTag); it != std::sregex_iterator(); ++it)
    out.push_back((*it)[1] == "ScriptTag" ? (*it)[2].str() + ":" : (*it)[2].str());
  return out;
}

// A script whose language systems the model holds out of tag order: writing the table sorts the
// model's own list, and the table lists them in that order (as fontTools reads it). A set that
// holds the lookups of one table writes that table without being told which; one with both
// refuses and writes nothing.
TEST(LayoutWriterScripts, TheModelsLanguageSystemsAreSortedAndWrittenInTagOrder) {
  if (!fs::exists(kDejaVu)) GTEST_SKIP() << "DejaVuSans is not installed";
  auto model = testing::LoadLayoutTestFont(kDejaVu, false);
  TOpenTypeFeatureSet& set = *model->FeatureSet;
  TMemoryStream mixed;
  EXPECT_EQ(FeatureSetError([&] { set.SaveToFontStream(mixed); }), "The feature set holds GSUB and GPOS lookups: name the table to write");
  EXPECT_EQ(mixed.Size(), 0);
  testing::TWritten tables;
  tables.GPOS = WriteLayoutTable(set, ltGPOS);
  tables.GDEF = WriteGDEFTable(set);
  for (int32_t i = set.Lookups().Count() - 1; i >= 0; --i)
    if (set.Lookups()[i]->IsGPOS()) set.DeleteLookup(set.Lookups()[i]);
  TOpenTypeFeature* liga = nullptr;
  for (TOpenTypeFeature* f : set.Features())
    if (TagToTrimmedStr(f->Tag().Tag) == "liga" && !f->Lookups().IsEmpty()) liga = f;
  ASSERT_NE(liga, nullptr);
  TOpenTypeFeatureScript* latin = set.Scripts().FindByTag(TOpenTypeScriptTag::FromString("latn"));
  ASSERT_NE(latin, nullptr);
  latin->Languages().Clear();
  const std::vector<std::string> added = {"TRK ", "DEU ", "ROM ", "AZE "};
  for (const std::string& tag : added) latin->AddLanguage(TOpenTypeLanguageTag::FromString(tag))->Features().Add(liga);
  const std::vector<uint8_t> named = WriteLayoutTable(set, ltGSUB);
  std::vector<std::string> order;
  for (const TOpenTypeFeatureLanguage* l : latin->Languages()) order.push_back(TagToText(l->Tag()));
  EXPECT_EQ(order, (std::vector<std::string>{"AZE", "DEU", "ROM", "TRK"}));
  // Out of order again: the one-argument save sorts and writes the same bytes.
  latin->Languages().Move(0, 3);
  TMemoryStream gsub;
  set.SaveToFontStream(gsub);
  tables.GSUB = gsub.Bytes();
  EXPECT_EQ(tables.GSUB, named);
  EXPECT_EQ(TagToText(latin->Languages().First()->Tag()), "AZE");
  std::string error;
  const std::string copy = testing::Splice(kDejaVu, tables, "languageorder", error);
  ASSERT_FALSE(copy.empty()) << error;
  const std::vector<std::string> tags = LangSysTags(copy, "GSUB");
  const auto latn = std::find(tags.begin(), tags.end(), "latn:");
  ASSERT_NE(latn, tags.end());
  EXPECT_EQ(std::vector<std::string>(latn + 1, latn + 5), (std::vector<std::string>{"AZE ", "DEU ", "ROM ", "TRK "}));

  // A set of GPOS lookups alone writes its GPOS table.
  auto positions = testing::LoadLayoutTestFont(kDejaVu, false);
  TOpenTypeFeatureSet& gposOnly = *positions->FeatureSet;
  for (int32_t i = gposOnly.Lookups().Count() - 1; i >= 0; --i)
    if (gposOnly.Lookups()[i]->IsGSUB()) gposOnly.DeleteLookup(gposOnly.Lookups()[i]);
  ASSERT_FALSE(gposOnly.Lookups().IsEmpty());
  TMemoryStream gpos;
  gposOnly.SaveToFontStream(gpos);
  EXPECT_EQ(gpos.Bytes(), WriteLayoutTable(gposOnly, ltGPOS));
}

}  // namespace
}  // namespace vm::fe
