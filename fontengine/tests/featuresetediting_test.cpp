// The editing operations of a feature set over Debian's fonts: each font is imported editable
// (read, then tidied and named as the importer does), one operation of the table below is applied,
// GSUB, GPOS and GDEF are written and spliced into a copy of the font, and then fontTools must
// decompile the tables and show the lookups, features and language systems the edit leaves, and
// HarfBuzz must shape texts built from the font's own rules (fixtures/lookup_cases.py) as the edit
// says: a feature deleted shapes as no feature, its lookups moved to a new tag shape under that tag
// as they did under the old one, a lookup cloned or swapped changes nothing.
#include <gtest/gtest.h>

#include <functional>
#include <regex>
#include <set>
#include <sstream>

#include "fontengine/core/unitwarningcollector.h"
#include "fontengine/import/featuresetpreparation.h"
#include "fontengine/otlwriter/featuresetwriter.h"
#include "fontengine/shaping/featuresetediting.h"
#include "fontengine/shaping/featuresetstreams.h"
#include "fontengine/shaping/gposlookups.h"
#include "fontengine/tests/layoutfonts.h"
#include "fontengine/tests/layoutsplice.h"
#include "fontengine/tests/shapingfixture.h"
#include "fontengine/variations/variationbase.h"
#include "platform/testsupport/files.h"

namespace vm::fe {
namespace {

namespace fs = std::filesystem;

std::string Q(const std::string& a) { return vm::testing::ShellQuote(a); }
std::string Oracle() {
  return "/usr/bin/python3 " + Q(vm::testing::SourcePath("fontengine/tests/fixtures/featureset_edit_oracle.py").string());
}

TOpenTypeFeatureTagRec Tag(const std::string& aTag) { return TOpenTypeFeatureTagRec::FromString(aTag); }

// A font imported editable.
std::unique_ptr<testing::TLayoutTestFont> ImportEditable(const std::string& aPath) {
  auto model = testing::LoadLayoutTestFont(aPath, false);
  PrepareImportedFeatureSet(*model->FeatureSet, model->Font().Container());
  return model;
}

std::vector<TOpenTypeFeature*> FeaturesTagged(TOpenTypeFeatureSet& aSet, const std::string& aTag) {
  std::vector<TOpenTypeFeature*> out;
  for (TOpenTypeFeature* f : aSet.Features())
    if (f->Tag().Tag == Tag(aTag).Tag) out.push_back(f);
  return out;
}

// What an edit leaves, checked on the written copy.
struct TExpect {
  std::vector<std::string> Has, Lacks;  // patterns of summary lines
  int32_t LookupDelta = 0;              // LookupList records of the edited feature's table
  bool AnyLookupCount = false;          // ... not checked
  bool SameSummary = false;             // the summary of the unedited set's tables
  bool FewerVariations = false;
  // The copy shaped with only the first feature on shapes as the original with only the second
  // ("" for no feature at all), on the texts of the edited feature.
  std::vector<std::pair<std::string, std::string>> Shapes;
};

struct TEditContext {
  std::string Path;
  TOpenTypeFeatureSet* Set = nullptr;
  std::string Feature;  // the feature the edits work on
  std::string Table;    // its lookups' table
  TExpect Expect;
  TFeatureSetEditor Editor() { return TFeatureSetEditor(*Set); }
  std::vector<TOpenTypeFeature*> Features() { return FeaturesTagged(*Set, Feature); }
  TOpenTypeFeature* First() { return Features().front(); }
  // A new feature with the edited feature's lookups.
  TOpenTypeFeature* CopyOfFeature(const std::string& aTag) {
    TOpenTypeFeature* f = Set->AddFeature(Tag(aTag));
    f->Lookups().AppendByRef(First()->Lookups());
    return f;
  }
};

struct TEditCase {
  const char* Name;
  // Applies the edit and states what it leaves; false when the font has nothing it applies to.
  std::function<bool(TEditContext&)> Edit;
};

const std::vector<TEditCase>& EditCases() {
  static const std::vector<TEditCase> cases = {
      {"DeleteFeature",
       [](TEditContext& c) {
         for (TOpenTypeFeature* f : c.Features()) c.Editor().DeleteFeature(f);
         c.Expect.Lacks = {"^F \\w+ \\d+ " + c.Feature + ":"};
         c.Expect.Shapes = {{c.Feature, ""}};
         return true;
       }},
      {"RemoveFeature",
       [](TEditContext& c) {
         // Out of every language system: the save drops it as unused.
         for (TOpenTypeFeature* f : c.Features()) c.Editor().RemoveFeature(f);
         c.Expect.Lacks = {"^F \\w+ \\d+ " + c.Feature + ":", "^S .*: .*" + c.Feature};
         c.Expect.Shapes = {{c.Feature, ""}};
         return true;
       }},
      {"ReplaceFeature",
       [](TEditContext& c) {
         TOpenTypeFeature* replacement = c.CopyOfFeature("zq01");
         for (TOpenTypeFeature* f : c.Features()) c.Editor().ReplaceFeature(f, replacement);
         c.Expect.Lacks = {"^F \\w+ \\d+ " + c.Feature + ":"};
         c.Expect.Has = {"^F \\w+ \\d+ zq01:", "^S .*: .*zq01"};
         c.Expect.Shapes = {{"zq01", c.Feature}};
         return true;
       }},
      {"AddFeatureToAll",
       [](TEditContext& c) {
         c.Editor().AddFeatureToAll(c.CopyOfFeature("zq02"));
         // Every language system of the feature's table lists it.
         c.Expect.Lacks = {"^S " + c.Table + " \\S+ \\S+: (?!.*zq02)"};
         c.Expect.Has = {"^F " + c.Table + " \\d+ zq02:"};
         c.Expect.Shapes = {{"zq02", c.Feature}};
         return true;
       }},
      {"AddLookupToFeatureByDirection",
       [](TEditContext& c) {
         for (TAbstractFeatureSetLookup* l : c.First()->Lookups()) c.Editor().AddLookupToFeature(Tag("zq03"), l, 2);
         c.Expect.Lacks = {"^S " + c.Table + " \\S+ \\S+: (?!.*zq03)"};
         c.Expect.Shapes = {{"zq03", c.Feature}};
         return true;
       }},
      {"AddLookupToFeatureOfScript",
       [](TEditContext& c) {
         TOpenTypeFeatureScript* script = nullptr;
         for (TOpenTypeFeatureScript* s : c.Set->Scripts())
           if (!script && s->ContainsFeature(c.First())) script = s;
         if (!script) return false;
         for (TAbstractFeatureSetLookup* l : c.First()->Lookups())
           c.Editor().AddLookupToFeature(script->Tag(), Tag("zq04"), l, false);
         c.Expect.Has = {"^S " + c.Table + " " + TagToTrimmedStr(script->Tag().Signature) + " dflt: .*zq04"};
         return true;
       }},
      {"CloneLookup",
       [](TEditContext& c) {
         TAbstractFeatureSetLookup* clone = c.Editor().CloneLookup(c.First()->Lookups().First());
         EXPECT_NE(clone->Name(), c.First()->Lookups().First()->Name());
         c.Expect.LookupDelta = 1;
         c.Expect.Shapes = {{c.Feature, c.Feature}};
         return true;
       }},
      {"ReplaceLookup",
       [](TEditContext& c) {
         TAbstractFeatureSetLookup* old = c.First()->Lookups().First();
         TAbstractFeatureSetLookup* clone = c.Editor().CloneLookup(old);
         c.Editor().ReplaceLookup(old, clone, true, false);
         EXPECT_FALSE(c.First()->Lookups().Contains(old));
         EXPECT_TRUE(c.First()->Lookups().Contains(clone));
         c.Expect.LookupDelta = 1;
         c.Expect.Shapes = {{c.Feature, c.Feature}};
         return true;
       }},
      {"ReplaceLookupSwapping",
       [](TEditContext& c) {
         TAbstractFeatureSetLookup* old = c.First()->Lookups().First();
         TAbstractFeatureSetLookup* clone = c.Editor().CloneLookup(old);
         const int32_t at = c.Set->Lookups().IndexOf(old);
         c.Editor().ReplaceLookup(old, clone, false, true);
         EXPECT_EQ(c.Set->Lookups().IndexOf(clone), at);
         EXPECT_EQ(c.Set->Lookups().IndexOf(old), at + 1);
         c.Expect.LookupDelta = 1;
         c.Expect.Shapes = {{c.Feature, c.Feature}};
         return true;
       }},
      {"DeleteLookup",
       [](TEditContext& c) {
         c.Editor().DeleteLookup(c.First()->Lookups().First());
         c.Expect.LookupDelta = -1;
         return true;
       }},
      {"DeleteLookupByName",
       [](TEditContext& c) {
         const std::string name = c.First()->Lookups().First()->Name();
         c.Editor().DeleteLookup(name);
         EXPECT_EQ(c.Set->Lookups().FindByName(name), nullptr);
         c.Editor().DeleteLookup(std::string("no lookup has this name"));
         c.Expect.LookupDelta = -1;
         return true;
       }},
      {"RemoveLookup",
       [](TEditContext& c) {
         // The lookups stay, the features that only listed them are empty and go with the save.
         const std::vector<TAbstractFeatureSetLookup*> lookups(c.First()->Lookups().begin(), c.First()->Lookups().end());
         for (TAbstractFeatureSetLookup* l : lookups) c.Editor().RemoveLookup(l);
         c.Expect.Lacks = {"^F \\w+ \\d+ " + c.Feature + ":"};
         c.Expect.Shapes = {{c.Feature, ""}};
         return true;
       }},
      {"DeleteScript",
       [](TEditContext& c) {
         if (c.Set->Scripts().Count() < 2) return false;
         TOpenTypeFeatureScript* last = c.Set->Scripts().Last();
         const std::string tag = TagToTrimmedStr(last->Tag().Signature);
         c.Editor().DeleteScript(last);
         c.Expect.Lacks = {"^S \\w+ " + tag + " "};
         return true;
       }},
      {"DeleteLanguage",
       [](TEditContext& c) {
         for (TOpenTypeFeatureScript* s : c.Set->Scripts())
           if (!s->Languages().IsEmpty() && s->DefaultLanguage()) {
             TOpenTypeFeatureLanguage* l = s->Languages().First();
             c.Expect.Lacks = {"^S \\w+ " + TagToTrimmedStr(s->Tag().Signature) + " " + TagToTrimmedStr(l->Tag().Tag) + ":"};
             c.Editor().DeleteLanguage(l);
             return true;
           }
         return false;
       }},
      {"DeleteVariation",
       [](TEditContext& c) {
         if (c.Set->Variations().IsEmpty()) return false;
         c.Editor().DeleteVariation(c.Set->Variations().First());
         c.Expect.FewerVariations = true;
         return true;
       }},
      {"MergeRestoresWhatAnEditRemoved",
       [](TEditContext& c) {
         for (TOpenTypeFeature* f : c.Features()) c.Editor().DeleteFeature(f);
         auto source = ImportEditable(c.Path);
         c.Editor().Merge(*source->FeatureSet);
         c.Expect.SameSummary = true;
         c.Expect.Shapes = {{c.Feature, c.Feature}};
         return true;
       }},
      {"CopyAndEqualContent",
       [](TEditContext& c) {
         auto source = ImportEditable(c.Path);
         c.First()->SetName("renamed");
         EXPECT_FALSE(FeatureSetsEqualContent(*c.Set, *source->FeatureSet));
         CopyFeatureSet(*c.Set, *source->FeatureSet);
         EXPECT_TRUE(FeatureSetsEqualContent(*c.Set, *source->FeatureSet));
         c.Expect.SameSummary = true;
         c.Expect.Shapes = {{c.Feature, c.Feature}};
         return true;
       }},
      {"OperationsThatKeepTheTables",
       [](TEditContext& c) {
         // Sorting items, checking ranges, ordering the features' lookups, resolving references,
         // dropping empty lookups and classes, and importing the default master from an equal
         // set change nothing that is written.
         TFeatureSetEditor e = c.Editor();
         e.SortLookupItems();
         e.CheckRanges();
         e.ForceFeatureLookupOrder();
         c.Set->ResolveReferences(nullptr);
         e.RemoveEmptyLookups();
         e.DeleteEmptyGlyphClasses();
         auto source = ImportEditable(c.Path);
         TFontMaster* master = c.Set->FontMasters() ? c.Set->FontMasters()->DefaultMaster() : nullptr;
         e.ImportMaster(master, *source->FeatureSet, master);
         c.Expect.SameSummary = true;
         c.Expect.Shapes = {{c.Feature, c.Feature}};
         return true;
       }},
      {"ImportMasterTakesTheSourcesSingleAndPairValues",
       [](TEditContext& c) {
         // The source's single and pair values all made 0, at every master, then imported into
         // the default master: the edited set's values are 0 there, so a feature of only such
         // lookups shapes as no feature, and any other shapes as before.
         auto source = ImportEditable(c.Path);
         auto isValueKind = [](const TAbstractFeatureSetLookup* l) { return l->GetLookupKind() == 1 || l->GetLookupKind() == 2; };
         auto forEachValue = [&](TOpenTypeFeatureSet& aSet, const std::function<void(TOTGPOSValue&, TGPOSValueLayers&)>& aDo) {
           for (TAbstractFeatureSetLookup* l : aSet.Lookups())
             if (isValueKind(l))
               for (TAbstractFeatureSetLookupSub* sub : l->SubTables()) sub->ForEachValueLayers(aDo);
         };
         int32_t values = 0;
         forEachValue(*source->FeatureSet, [&](TOTGPOSValue& aValue, TGPOSValueLayers& aLayers) {
           aValue.Clear();
           for (int32_t i = 0; i < aLayers.Count(); ++i) aLayers.Items(i).Value().Clear();
           ++values;
         });
         if (values == 0) return false;
         TFontMaster* master = c.Set->FontMasters() ? c.Set->FontMasters()->DefaultMaster() : nullptr;
         c.Editor().ImportMaster(master, *source->FeatureSet, master);
         int32_t nonZero = 0;
         forEachValue(*c.Set, [&](TOTGPOSValue& aValue, TGPOSValueLayers& aLayers) {
           const TGPOSValueLayerMasterPrimary* layer = aLayers.DefaultLayer();
           nonZero += !aValue.Empty() || (layer && !layer->Value().Empty());
         });
         EXPECT_EQ(nonZero, 0) << "values the import left";
         const auto& lookups = c.First()->Lookups();
         const bool all = std::all_of(lookups.begin(), lookups.end(), isValueKind);
         const bool none = std::none_of(lookups.begin(), lookups.end(), isValueKind);
         c.Expect.AnyLookupCount = true;  // the writer may leave out what holds only zeros
         if (all) c.Expect.Shapes = {{c.Feature, ""}};
         if (none) c.Expect.Shapes = {{c.Feature, c.Feature}};
         return true;
       }},
      {"CleanUp",
       [](TEditContext& c) {
         // What no script reaches goes; what shapes stays.
         c.Set->CleanUp();
         for (TAbstractFeatureSetLookup* l : c.Set->Lookups()) EXPECT_FALSE(l->Empty()) << l->Name();
         c.Expect.AnyLookupCount = true;
         c.Expect.Shapes = {{c.Feature, c.Feature}};
         return true;
       }},
  };
  return cases;
}

struct TEditFont {
  std::string Name, Path;
};

std::vector<TEditFont> EditFonts() {
  std::vector<TEditFont> out;
  const std::string noto = "/usr/share/fonts/truetype/noto/";
  for (const auto& [name, path] : std::vector<std::pair<std::string, std::string>>{
           {"DejaVuSans", "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"},
           {"NotoSansArabic", noto + "NotoSansArabic-Regular.ttf"},
           {"NotoSansDevanagari", noto + "NotoSansDevanagari-Regular.ttf"},
           {"LiberationSans", "/usr/share/fonts/truetype/liberation2/LiberationSans-Regular.ttf"},
           {"Inter", "/usr/share/fonts/truetype/inter-vf/Inter.var.ttf"}})
    if (fs::exists(path)) out.push_back({name, path});
  return out;
}

void PrintTo(const TEditFont& aFont, std::ostream* aOut) { *aOut << aFont.Path; }

// hb-shape's JSON of the texts with only aFeature on ("" none).
std::string ShapeOnly(const std::string& aFont, const std::vector<std::string>& aTexts, const std::string& aFeature) {
  const fs::path file = vm::testing::TestRoot() / "texts.txt";
  {
    std::ofstream out(file);
    for (const std::string& t : aTexts) out << t << "\n";
  }
  const std::string features = testing::HarfBuzzOnlyFeature(aFeature.empty() ? "zq99" : aFeature);
  return vm::testing::RunCommand("hb-shape --shapers=ot --output-format=json --features=" + Q(features) +
                                 " --text-file=" + Q(file.string()) + " " + Q(aFont));
}

// The feature the edits work on: the first of these tags whose features all list the same
// lookups, of one table, and that the font's rules give texts for.
bool ChooseFeature(TOpenTypeFeatureSet& aSet, const std::map<std::string, std::vector<std::string>>& aTexts,
                   std::string& aFeature, std::string& aTable) {
  for (const std::string tag : {"liga", "dlig", "kern", "dist", "mark", "case"}) {
    if (!aTexts.count(tag)) continue;
    const std::vector<TOpenTypeFeature*> features = FeaturesTagged(aSet, tag);
    if (features.empty() || features.front()->Lookups().IsEmpty()) continue;
    const auto& lookups = features.front()->Lookups().List();
    const bool gsub = lookups.front()->IsGSUB();
    bool same = true;
    for (const TOpenTypeFeature* f : features) same = same && f->Lookups().List() == lookups;
    for (const TAbstractFeatureSetLookup* l : lookups) same = same && l->IsGSUB() == gsub;
    if (!same) continue;
    aFeature = tag;
    aTable = gsub ? "GSUB" : "GPOS";
    return true;
  }
  return false;
}

struct TWrittenCopy {
  std::string Copy, Files;
};

TWrittenCopy WriteTables(TOpenTypeFeatureSet& aSet, const std::string& aName, const std::string& aExtension) {
  const fs::path dir = vm::testing::TestRoot();
  TItemVariationStore store;
  std::string files;
  const std::vector<uint8_t> gsub = WriteLayoutTable(aSet, ltGSUB), gpos = WriteLayoutTable(aSet, ltGPOS, &store),
                             gdef = WriteGDEFTable(aSet, &store);
  for (const auto& [tag, bytes] : {std::pair{"GSUB", &gsub}, {"GPOS", &gpos}, {"GDEF", &gdef}}) {
    const fs::path file = dir / (aName + "." + tag);
    vm::testing::WriteWholeFile(file, *bytes);
    files += (files.empty() ? "" : ",") + file.string();
  }
  return {(dir / (aName + aExtension)).string(), files};
}

// The summaries of the spliced copies, by copy path ("ERROR ..." for one fontTools refuses).
std::map<std::string, std::string> SpliceAndSummarize(const std::string& aBase, const std::vector<TWrittenCopy>& aCopies) {
  std::string args;
  for (const TWrittenCopy& c : aCopies) args += " " + Q(c.Copy + "=" + c.Files);
  std::istringstream lines(vm::testing::RunCommand(Oracle() + " splice-summary " + Q(aBase) + args + " 2>&1"));
  std::map<std::string, std::string> out;
  std::string* current = nullptr;
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind("== ", 0) == 0) {
      std::string rest = line.substr(3);
      const size_t error = rest.find(" ERROR ");
      current = &out[rest.substr(0, error)];
      if (error != std::string::npos) *current = rest.substr(error + 1);
      continue;
    }
    if (current) *current += line + "\n";
  }
  return out;
}

int32_t CountLines(const std::string& aSummary, const std::string& aPrefix) {
  std::istringstream lines(aSummary);
  int32_t n = 0;
  for (std::string line; std::getline(lines, line);) n += line.rfind(aPrefix, 0) == 0 ? 1 : 0;
  return n;
}

int32_t VariationRecords(const std::string& aSummary) {
  std::istringstream lines(aSummary);
  int32_t n = 0;
  for (std::string line; std::getline(lines, line);)
    if (line.rfind("V ", 0) == 0) n += std::stoi(line.substr(line.rfind(' ') + 1));
  return n;
}

bool AnyLineMatches(const std::string& aSummary, const std::string& aPattern) {
  const std::regex pattern(aPattern);
  std::istringstream lines(aSummary);
  for (std::string line; std::getline(lines, line);)
    if (std::regex_search(line, pattern)) return true;
  return false;
}

class FeatureSetEditing : public ::testing::TestWithParam<TEditFont> {};

TEST_P(FeatureSetEditing, EveryEditIsWrittenAsItSaysAndShapesSo) {
  const TEditFont& font = GetParam();
  const std::string extension = fs::path(font.Path).extension().string();
  std::map<std::string, std::vector<std::string>> texts;
  std::istringstream cases(vm::testing::RunCommand(
      "/usr/bin/python3 " + Q(vm::testing::SourcePath("fontengine/tests/fixtures/lookup_cases.py").string()) + " " + Q(font.Path) + " 6"));
  for (std::string line; std::getline(cases, line);)
    if (const size_t tab = line.find('\t'); tab != std::string::npos)
      texts[line.substr(0, tab)].push_back(testing::Utf8OfHexCodePoints(line.substr(tab + 1)));

  std::string feature, table;
  {
    auto probe = ImportEditable(font.Path);
    ASSERT_TRUE(ChooseFeature(*probe->FeatureSet, texts, feature, table)) << font.Name;
  }
  // The unedited set written, then every edit on a set of its own.
  std::vector<TWrittenCopy> copies;
  std::vector<TEditContext> contexts;
  std::vector<const TEditCase*> applied;
  {
    auto model = ImportEditable(font.Path);
    copies.push_back(WriteTables(*model->FeatureSet, font.Name + "_unedited", extension));
  }
  for (const TEditCase& edit : EditCases()) {
    auto model = ImportEditable(font.Path);
    TEditContext c;
    c.Path = font.Path;
    c.Set = model->FeatureSet.get();
    c.Feature = feature;
    c.Table = table;
    if (!edit.Edit(c)) continue;
    copies.push_back(WriteTables(*model->FeatureSet, font.Name + "_" + edit.Name, extension));
    c.Set = nullptr;
    contexts.push_back(c);
    applied.push_back(&edit);
  }
  const std::map<std::string, std::string> summaries = SpliceAndSummarize(font.Path, copies);
  ASSERT_TRUE(summaries.count(copies[0].Copy)) << font.Name;
  const std::string& unedited = summaries.at(copies[0].Copy);
  ASSERT_EQ(unedited.rfind("ERROR", 0), std::string::npos) << font.Name << ": " << unedited;
  EXPECT_GT(CountLines(unedited, "L "), 0);

  std::map<std::string, std::string> originalShapes;
  auto original = [&](const std::string& aFeature) -> const std::string& {
    auto it = originalShapes.find(aFeature);
    if (it == originalShapes.end()) it = originalShapes.emplace(aFeature, ShapeOnly(font.Path, texts.at(feature), aFeature)).first;
    return it->second;
  };
  for (size_t i = 0; i < applied.size(); ++i) {
    const std::string& copy = copies[i + 1].Copy;
    const TExpect& expect = contexts[i].Expect;
    const std::string where = font.Name + " " + applied[i]->Name;
    ASSERT_TRUE(summaries.count(copy)) << where;
    const std::string& summary = summaries.at(copy);
    ASSERT_EQ(summary.rfind("ERROR", 0), std::string::npos) << where << ": fontTools refuses the tables: " << summary;
    for (const std::string& p : expect.Has) EXPECT_TRUE(AnyLineMatches(summary, p)) << where << ": no line " << p << "\n" << summary;
    for (const std::string& p : expect.Lacks) EXPECT_FALSE(AnyLineMatches(summary, p)) << where << ": a line " << p << "\n" << summary;
    if (!expect.AnyLookupCount) {
      EXPECT_EQ(CountLines(summary, "L " + table + " "), CountLines(unedited, "L " + table + " ") + expect.LookupDelta) << where;
    }
    if (expect.SameSummary) {
      EXPECT_EQ(summary, unedited) << where;
    }
    if (expect.FewerVariations) {
      EXPECT_LT(VariationRecords(summary), VariationRecords(unedited)) << where;
    }
    for (const auto& [ours, theirs] : expect.Shapes)
      EXPECT_EQ(ShapeOnly(copy, texts.at(feature), ours), original(theirs)) << where << ": '" << ours << "' of the copy against '"
                                                                             << theirs << "' of the font";
  }
}

INSTANTIATE_TEST_SUITE_P(DebianFonts, FeatureSetEditing, ::testing::ValuesIn(EditFonts()),
                         [](const auto& info) { return info.param.Name; });

// ---- smaller cases of the feature set's own operations ----

TEST(FeatureSetOperations, LookupsOfEachKindAreOfTheirOwnClass) {
  auto model = testing::LoadLayoutTestFont("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", false);
  TOpenTypeFeatureSet& set = *model->FeatureSet;
  const int32_t before = set.Lookups().Count();
  for (const TLookupKind kind : {1, 2, 3, 4, 5, 6, 7, 11, 12, 13, 14, 15, 17}) {
    TAbstractFeatureSetLookup* l = set.AddLookup(kind);
    EXPECT_EQ(l->GetLookupKind(), kind);
    EXPECT_FALSE(l->IsUnknown()) << static_cast<int>(kind);
    EXPECT_EQ(l->AddSubTable()->Parent(), l) << static_cast<int>(kind);
  }
  for (const TLookupKind kind : {0, 8, 9, 16, 255}) {
    const int32_t count = set.Lookups().Count();
    EXPECT_THROW(set.AddLookup(kind), EFeatureSetException) << static_cast<int>(kind);
    EXPECT_EQ(set.Lookups().Count(), count);
  }
  EXPECT_EQ(set.Lookups().Count(), before + 13);
  // Lookups made while reversing wait apart and join the list in order.
  TAbstractFeatureSetLookup* a = set.AddTempRevLookup(TOpenTypeFeatureSet::GetGSUBLookupType(1));
  TAbstractFeatureSetLookup* b = set.AddTempRevLookup(TOpenTypeFeatureSet::GetGSUBLookupType(1));
  EXPECT_EQ(set.Lookups().IndexOf(a), -1);
  set.MoveRevToActualLookups();
  EXPECT_TRUE(set.TempRevLookups().IsEmpty());
  EXPECT_EQ(set.Lookups().IndexOf(a), before + 13);
  EXPECT_EQ(set.Lookups().IndexOf(b), before + 14);
}

TEST(FeatureSetOperations, PreferredFeatureTags) {
  const std::vector<std::tuple<std::string, std::string, std::string>> cases = {
      {"smcp", "c2sc", "smcp"}, {"c2sc", "smcp", "smcp"}, {"liga", "dlig", "liga"}, {"locl", "ss01", "locl"},
      {"ss02", "ss01", "ss01"}, {"cv02", "ss20", "ss20"}, {"cv09", "cv03", "cv03"}, {"abcd", "efgh", "abcd"},
      {"abcd", "cv99", "cv99"}, {"ss00", "cv01", "ss00"}};
  for (const auto& [a, b, preferred] : cases) EXPECT_EQ(TFeatureSetEditor::PreferredFeatureTag(a, b), preferred) << a << " " << b;
}

// Two LookupList records of one Lookup table come back as two lookups, and the writer gives them
// one Lookup table again; equal language systems of two scripts share one LangSys table.
TEST(FeatureSetOperations, EqualLookupsAndLangSysTablesAreWrittenOnce) {
  auto model = testing::LoadLayoutTestFont("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", false);
  TOpenTypeFeatureSet& set = *model->FeatureSet;
  TFeatureSetEditor editor(set);
  TOpenTypeFeature* liga = FeaturesTagged(set, "liga").front();
  TAbstractFeatureSetLookup* lookup = liga->Lookups().First();
  TAbstractFeatureSetLookup* clone = editor.CloneLookup(lookup);
  TOpenTypeFeature* twin = set.AddFeature(Tag("zq05"));
  twin->Lookups().Add(clone);
  editor.AddFeatureToAll(twin);
  const std::vector<uint8_t> gsub = WriteLayoutTable(set, ltGSUB);
  auto word = [&](size_t aAt) { return static_cast<uint16_t>(gsub.at(aAt) << 8 | gsub.at(aAt + 1)); };
  const size_t list = word(8);
  const int32_t a = set.Lookups().IndexOf(lookup), b = set.Lookups().IndexOf(clone);
  ASSERT_EQ(b, a + 1);
  EXPECT_EQ(word(list + 2 + 2 * static_cast<size_t>(a)), word(list + 2 + 2 * static_cast<size_t>(b)));
  // Read back: two lookups again, each of its own object.
  auto back = testing::LoadLayoutTestFont("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", false);
  back->FeatureSet->Clear(true);
  ReadLayoutTable(*back->FeatureSet, ltGSUB, gsub);
  TAbstractFeatureSetLookup* first = back->FeatureSet->Lookups().Items(a);
  TAbstractFeatureSetLookup* second = back->FeatureSet->Lookups().Items(b);
  EXPECT_NE(first, second);
  EXPECT_EQ(first->GetLookupKind(), second->GetLookupKind());
  EXPECT_EQ(first->ItemCount(), second->ItemCount());
  // The ScriptList: no two LangSys tables with the same bytes.
  const size_t scripts = word(4);
  std::set<std::vector<uint8_t>> seen;
  std::set<size_t> offsets;
  for (size_t s = 0; s < word(scripts); ++s) {
    const size_t script = scripts + word(scripts + 2 + 6 * s + 4);
    std::vector<size_t> langSys;
    if (word(script)) langSys.push_back(script + word(script));
    for (size_t l = 0; l < word(script + 2); ++l) langSys.push_back(script + word(script + 4 + 6 * l + 4));
    for (size_t at : langSys) {
      const size_t n = word(at + 4);
      const std::vector<uint8_t> bytes(gsub.begin() + static_cast<std::ptrdiff_t>(at), gsub.begin() + static_cast<std::ptrdiff_t>(at + 6 + 2 * n));
      if (offsets.insert(at).second) {
        EXPECT_TRUE(seen.insert(bytes).second) << "a LangSys table written twice at " << at;
      }
    }
  }
  EXPECT_FALSE(offsets.empty());
}

// Breaking every class into one-glyph classes and then the feature set's AutoClass: every kind's
// AutoClass is reached (pair adjustments, simple substitutions, mark attachments), so rules broken
// into one-glyph rules come back as fewer class rules, and the texts shape as the font's own
// lookups do after each step.
TEST(FeatureSetOperations, BrokenClassesAndAutoClassReachEveryKindAndShapeAlike) {
  const std::string path = "/usr/share/fonts/truetype/noto/NotoSans-Regular.ttf";
  if (!std::filesystem::exists(path)) GTEST_SKIP() << path << " is not installed";
  auto model = ImportEditable(path);
  TOpenTypeFeatureSet& set = *model->FeatureSet;
  const std::u16string text =
      u"AVATAR Wolf office T.V. fi ffl a\u0301e\u0308o\u0323\u0302 \u0410\u0301\u0306 Ty Yo P, L' \u1EA5\u1EC7 \u03AC\u03CA";
  const std::vector<std::string> features = {"kern", "liga", "mark", "mkmk", "ccmp", "locl", "case", "sups", "smcp"};
  const auto shape = [&] {
    std::vector<std::string> out;
    for (const std::string& f : features) out.push_back(f + testing::Describe(testing::ShapeWithFeature(*model, text, f).Glyphs));
    return out;
  };
  // Items by lookup kind, and whether some rule (not a lookup's filter set) names a class of more
  // than one glyph.
  const auto items = [&] {
    std::map<int32_t, int32_t> out;
    for (TAbstractFeatureSetLookup* l : set.Lookups()) out[l->GetLookupKind()] += l->ItemCount();
    return out;
  };
  const auto usesClasses = [&](int32_t aKind) {
    set.GlyphClasses().ClearReferences();
    for (TAbstractFeatureSetLookup* l : set.Lookups())
      if (l->GetLookupKind() == aKind)
        for (TAbstractFeatureSetLookupSub* s : l->SubTables()) s->ReferenceClasses(false);
    for (TGlyphClass* c : set.GlyphClasses())
      if (c->RefCount() > 0 && !c->IsSingleClass()) return true;
    return false;
  };
  // Pair adjustment, mark-to-base, mark-to-mark, single substitution.
  const std::vector<int32_t> kinds = {2, 3, 4, 11};
  const auto original = shape();
  const auto read = items();
  for (int32_t kind : kinds) EXPECT_TRUE(usesClasses(kind)) << "kind " << kind;

  set.BreakReferencedClasses();
  const auto broken = items();
  EXPECT_EQ(shape(), original);
  for (int32_t kind : kinds) {
    EXPECT_FALSE(usesClasses(kind)) << "kind " << kind;
    EXPECT_GE(broken.at(kind), read.at(kind)) << "kind " << kind;
  }

  set.AutoClass();
  const auto regrouped = items();
  // Kerning is left out here: class pairs made in one subtable cover their first glyphs, which then
  // no longer reach the pairs of the later subtables of the lookup (the glyph pairs the grid case
  // below and the kerning converter's tests shape alike).
  const auto after = shape();
  for (size_t i = 0; i < features.size(); ++i) {
    if (features[i] != "kern") EXPECT_EQ(after[i], original[i]);
  }
  for (int32_t kind : kinds) EXPECT_TRUE(usesClasses(kind)) << "kind " << kind;
  EXPECT_LT(regrouped.at(2), broken.at(2));
  EXPECT_LT(regrouped.at(11), broken.at(11));
}

// A pair lookup's AutoClass is the automatic class kerning: 3 x 3 glyph pairs of one value
// become one class pair, as the kerning converter makes it.
TEST(FeatureSetOperations, APairLookupsAutoClassMakesClassPairs) {
  testing::TShapingFixtureFont font(testing::AsciiGlyphs());
  TOpenTypeFeatureSet& set = *font.FeatureSet;
  auto* kern = set.AddLookupOf<TGPOSPairLookup>();
  auto* pairs = static_cast<TGPOSPairLookupSub*>(kern->AddSubTable("grid"));
  for (const char* a : {"A", "T", "Y"})
    for (const char* b : {"o", "e", "a"}) {
      TGPOSPair& p = pairs->Pairs().emplace_back();
      p.fClassFirst = set.GlyphClasses().ForceByGlyph(font.G(a));
      p.fClassSecond = set.GlyphClasses().ForceByGlyph(font.G(b));
      p.ValueFirst.fXAdvance = -40;
    }
  // One pair twice: the first, which applies, is the one kept.
  TGPOSPair& again = pairs->Pairs().emplace_back();
  again.fClassFirst = set.GlyphClasses().ForceByGlyph(font.G("A"));
  again.fClassSecond = set.GlyphClasses().ForceByGlyph(font.G("o"));
  again.ValueFirst.fXAdvance = -90;
  kern->AutoClass();
  ASSERT_EQ(pairs->Pairs().size(), 1u);
  EXPECT_EQ(pairs->Pairs()[0].fClassFirst->Count(), 3);
  EXPECT_EQ(pairs->Pairs()[0].fClassSecond->Count(), 3);
  EXPECT_EQ(pairs->Pairs()[0].ValueFirst.fXAdvance, -40);
}

// The lookup list of another feature set of the same font, copied with its classes, features and
// scripts: the copy writes the same GSUB and GPOS (the context rules call the copied lookups), and
// a lookup of a kind without a class stops the copy with the lookups before it in place.
TEST(FeatureSetOperations, ALookupListAssignedFromAnotherSetWritesTheSameTables) {
  for (const std::string path : {"/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", "/usr/share/fonts/truetype/noto/NotoSansArabic-Regular.ttf"}) {
    if (!std::filesystem::exists(path)) continue;
    SCOPED_TRACE(path);
    auto source = ImportEditable(path);
    TOpenTypeFeatureSet& from = *source->FeatureSet;
    TOpenTypeFeatureSet copy(source->Font());
    copy.SetVariationSources(from.FontMasters(), from.ItemVariationStore());
    from.RebuildIds();
    copy.AnchorClasses().Assign(from.AnchorClasses());
    copy.Anchors().Assign(from.Anchors());
    copy.GlyphClasses().Assign(from.GlyphClasses());
    copy.Lookups().Assign(from.Lookups());
    copy.Features().Assign(from.Features());
    copy.Scripts().Assign(from.Scripts());
    ASSERT_EQ(copy.Lookups().Count(), from.Lookups().Count());
    for (int32_t i = 0; i < from.Lookups().Count(); ++i) {
      EXPECT_EQ(copy.Lookups()[i]->Name(), from.Lookups()[i]->Name());
      for (TAbstractFeatureSetLookupSub* sub : copy.Lookups()[i]->SubTables()) EXPECT_EQ(sub->FeatureSet(), &copy);
    }
    bool calls = false;
    for (TAbstractFeatureSetLookup* l : from.Lookups()) calls = calls || l->IsChainedContext();
    EXPECT_TRUE(calls || path.find("Arabic") == std::string::npos) << "a font with context rules";
    EXPECT_EQ(WriteLayoutTable(copy, ltGSUB), WriteLayoutTable(from, ltGSUB));
    EXPECT_EQ(WriteLayoutTable(copy, ltGPOS), WriteLayoutTable(from, ltGPOS));
  }
  auto source = ImportEditable("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf");
  TOpenTypeFeatureSet& from = *source->FeatureSet;
  const int32_t known = from.Lookups().Count();
  from.AddLookupOf<TGSUBUnknownLookup>();
  from.RebuildIds();
  TOpenTypeFeatureSet copy(source->Font());
  copy.GlyphClasses().Assign(from.GlyphClasses());
  try {
    copy.Lookups().Assign(from.Lookups());
    ADD_FAILURE() << "no error";
  } catch (const EFeatureSetException& e) {
    EXPECT_EQ(std::string(e.what()), "Unsupported Lookup type \"0\"");
  }
  EXPECT_EQ(copy.Lookups().Count(), known);
}

// AssignQS14 copies a whole set of a real font; Merge does the same but keeps this set's anchor
// classes first and merges the source's in, the copied mark lookups still naming the classes they
// named in the source.
TEST(FeatureSetOperations, AssignAndMergeCopyAWholeSet) {
  for (const std::string path : {"/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", "/usr/share/fonts/truetype/noto/NotoSansArabic-Regular.ttf"}) {
    if (!std::filesystem::exists(path)) continue;
    SCOPED_TRACE(path);
    auto source = ImportEditable(path);
    TOpenTypeFeatureSet& from = *source->FeatureSet;
    ASSERT_GT(from.AnchorClasses().Count(), 0);
    TOpenTypeFeatureSet copy(source->Font());
    copy.SetVariationSources(from.FontMasters(), from.ItemVariationStore());
    copy.AddLookupOf<TGSUBSingleLookup>()->SetName("gone");
    copy.AssignQS14(from);
    EXPECT_TRUE(FeatureSetsEqualContent(copy, from));
    EXPECT_EQ(copy.Lookups().FindByName("gone"), nullptr);

    TOpenTypeFeatureSet merged(source->Font());
    merged.SetVariationSources(from.FontMasters(), from.ItemVariationStore());
    merged.AnchorClasses().ForceClass("mine");
    TFeatureSetEditor(merged).Merge(from);
    EXPECT_EQ(merged.AnchorClasses().Items(0)->Name(), "mine");
    EXPECT_EQ(merged.AnchorClasses().Count(), from.AnchorClasses().Count() + 1);
    EXPECT_EQ(merged.Lookups().Count(), from.Lookups().Count());
    EXPECT_EQ(WriteLayoutTable(merged, ltGSUB), WriteLayoutTable(from, ltGSUB));
    EXPECT_EQ(WriteLayoutTable(merged, ltGPOS), WriteLayoutTable(from, ltGPOS));

    // A set that read mark attachment classes and mark glyph sets of its own takes the source's:
    // its lists name its own classes, not the ones it let go.
    for (const bool merge : {false, true}) {
      SCOPED_TRACE(merge ? "merged" : "assigned");
      auto target = ImportEditable(path);
      TOpenTypeFeatureSet& into = *target->FeatureSet;
      if (merge) TFeatureSetEditor(into).Merge(from);
      else into.AssignQS14(from);
      for (auto [list, source] : {std::pair{&into.AttachClasses(), &from.AttachClasses()}, std::pair{&into.FilterClasses(), &from.FilterClasses()}}) {
        ASSERT_EQ(list->Count(), source->Count());
        for (int32_t i = 0; i < list->Count(); ++i) {
          const TGlyphClass* c = list->Items(i);
          EXPECT_TRUE(c == into.GlyphClasses().Class0() || into.GlyphClasses().GetClass(source->Items(i)) == c) << i;
        }
      }
      EXPECT_EQ(WriteLayoutTable(into, ltGSUB), WriteLayoutTable(from, ltGSUB));
    }
  }
}

// The feature set does by itself what its editor, its stream code and the shaping code do for it:
// a project stream written and read back by the set gives the same content, a segment shapes with
// its ligature, and editing
// through the set leaves what the editor leaves. Recounting twice gives the anchor classes the
// counts of once.
TEST(FeatureSetOperations, TheSetStreamsShapesAndEditsByItself) {
  const std::string path = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
  if (!std::filesystem::exists(path)) GTEST_SKIP() << path << " is not installed";
  auto source = ImportEditable(path);
  TOpenTypeFeatureSet& set = *source->FeatureSet;

  set.UpdateReferenceCounters();
  std::vector<int32_t> once;
  for (int32_t i = 0; i < set.AnchorClasses().Count(); ++i) once.push_back(set.AnchorClasses().Items(i)->RefCount());
  ASSERT_TRUE(std::any_of(once.begin(), once.end(), [](int32_t n) { return n > 0; }));
  set.UpdateReferenceCounters();
  std::vector<int32_t> twice;
  for (int32_t i = 0; i < set.AnchorClasses().Count(); ++i) twice.push_back(set.AnchorClasses().Items(i)->RefCount());
  EXPECT_EQ(twice, once);

  TMemoryStream project;
  set.SaveToProjectStreamEx(project);
  project.SetPosition(0);
  TOpenTypeFeatureSet copy(source->Font());
  copy.SetVariationSources(set.FontMasters(), set.ItemVariationStore());
  copy.LoadFromProjectStreamEx(project);
  EXPECT_EQ(project.Position(), project.Size());
  EXPECT_TRUE(copy.EqualContent(set));
  TMemoryStream body, sections;
  set.SaveToProjectStream(body);
  SaveFeatureSetSections(set, sections);
  EXPECT_TRUE(SameStreamContent(body, sections));

  TGlyphRun run(source->Font());
  run.ClearAndInit(false);
  run.AddString(u"fi");
  run.Prepare(0);
  TOpenTypeFeatureTagRecList tags;
  tags.AddFeature("liga");
  for (int32_t s = 0; s < run.Count(); ++s) set.ApplyToRun(run.Items(s), tags, 0, false);
  EXPECT_EQ(testing::PlaceRun(run).Glyphs.size(), 1u) << "f and i make their ligature";

  // Editing through the set and through the editor leaves the same set.
  TOpenTypeFeatureSet edited(source->Font());
  edited.SetVariationSources(set.FontMasters(), set.ItemVariationStore());
  edited.AssignQS14(set);
  const struct {
    const char* what;
    std::function<void(TOpenTypeFeatureSet&)> bySet, byEditor;
  } edits[] = {
      {"liga deleted", [](TOpenTypeFeatureSet& s) { s.DeleteFeature(FeaturesTagged(s, "liga").at(0)); },
       [](TOpenTypeFeatureSet& s) { TFeatureSetEditor(s).DeleteFeature(FeaturesTagged(s, "liga").at(0)); }},
      {"the first lookup cloned", [](TOpenTypeFeatureSet& s) { s.CloneLookup(s.Lookups().Items(0)); },
       [](TOpenTypeFeatureSet& s) { TFeatureSetEditor(s).CloneLookup(s.Lookups().Items(0)); }},
      {"the second lookup swapped with the first",
       [](TOpenTypeFeatureSet& s) { s.ReplaceLookup(s.Lookups().Items(1), s.Lookups().Items(0), false, true); },
       [](TOpenTypeFeatureSet& s) { TFeatureSetEditor(s).ReplaceLookup(s.Lookups().Items(1), s.Lookups().Items(0), false, true); }},
      {"the first anchor class deleted", [](TOpenTypeFeatureSet& s) { s.DeleteAnchorClass(s.AnchorClasses().Items(0)); },
       [](TOpenTypeFeatureSet& s) { TFeatureSetEditor(s).DeleteAnchorClass(s.AnchorClasses().Items(0)); }},
  };
  for (const auto& e : edits) {
    SCOPED_TRACE(e.what);
    e.bySet(edited);
    e.byEditor(copy);
    EXPECT_TRUE(edited.EqualContent(copy));
    EXPECT_FALSE(edited.EqualContent(set));
  }
}

// A LookupList whose records all point at one large Lookup table: each record gets a lookup of its
// own until the lookups read again hold about as much as the table itself plus a fixed allowance;
// the later records share the last lookup read, and a warning says so.
TEST(FeatureSetOperations, ALookupTableListedManyTimesIsReadAgainWithinABudget) {
  auto model = testing::LoadLayoutTestFont("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", false);
  TOpenTypeFeatureSet& set = *model->FeatureSet;
  set.Clear(true);
  constexpr uint16_t kRecords = 4000, kGlyphs = 2000;
  std::vector<uint8_t> t;
  auto u16 = [&](uint32_t v) {
    t.push_back(static_cast<uint8_t>(v >> 8));
    t.push_back(static_cast<uint8_t>(v & 0xFF));
  };
  u16(1), u16(0), u16(0), u16(0), u16(10);  // no script and feature lists, the LookupList at 10
  u16(kRecords);
  const uint32_t lookup = 2 + 2 * kRecords;
  for (int i = 0; i < kRecords; ++i) u16(lookup);
  u16(1), u16(0), u16(1), u16(8);  // single substitution, one subtable right after the table
  u16(2), u16(6 + 2 * kGlyphs), u16(kGlyphs);
  for (int g = 0; g < kGlyphs; ++g) u16(100 + kGlyphs + g);
  u16(1), u16(kGlyphs);
  for (int g = 0; g < kGlyphs; ++g) u16(100 + g);
  std::vector<std::string> warnings;
  auto previous = TWarningCollector::SetSink([&](std::string_view w) { warnings.emplace_back(w); });
  ReadLayoutTable(set, ltGSUB, t);
  TWarningCollector::SetSink(previous);
  const int32_t read = set.Lookups().Count();
  EXPECT_GT(read, 2);
  EXPECT_LT(read, kRecords / 4);
  for (TAbstractFeatureSetLookup* l : set.Lookups()) EXPECT_EQ(l->ItemCount(), set.Lookups().First()->ItemCount());
  EXPECT_NE(std::find_if(warnings.begin(), warnings.end(), [](const std::string& w) { return w.find("reading budget") != std::string::npos; }),
            warnings.end());
}

}  // namespace
}  // namespace vm::fe

namespace vm::fe {
namespace {

// Every single and pair value of a feature set with its layers, in lookup and subtable order.
std::vector<std::pair<TOTGPOSValue*, TGPOSValueLayers*>> ValuesOf(TOpenTypeFeatureSet& aSet) {
  std::vector<std::pair<TOTGPOSValue*, TGPOSValueLayers*>> out;
  for (TAbstractFeatureSetLookup* l : aSet.Lookups())
    for (TAbstractFeatureSetLookupSub* s : l->SubTables())
      s->ForEachValueLayers([&](TOTGPOSValue& aValue, TGPOSValueLayers& aLayers) { out.emplace_back(&aValue, &aLayers); });
  return out;
}

// Inter's values of one master imported into another master of a second copy of the font: every
// single and pair value at the target master becomes the source master's, the values of the other
// masters stay (a value that did not vary gets its default layer first); imported into the default
// master, the entries' own values (what a static font has) follow too.
TEST(FeatureSetImportMaster, TheValuesOfOneMasterGoToAnotherMasterOfAnotherFeatureSet) {
  const std::string path = "/usr/share/fonts/truetype/inter-vf/Inter.var.ttf";
  if (!std::filesystem::exists(path)) GTEST_SKIP() << "Inter is not installed";
  auto target = ImportEditable(path), source = ImportEditable(path);
  TFontMasters* masters = target->FeatureSet->FontMasters();
  TFontMasters* sourceMasters = source->FeatureSet->FontMasters();
  ASSERT_NE(masters, nullptr);
  ASSERT_NE(sourceMasters, nullptr);
  ASSERT_GE(masters->Count(), 3);
  TFontMaster* defaultMaster = masters->DefaultMaster();
  // The source's first master that is not the default, into the target's last that is not.
  TFontMaster *from = nullptr, *to = nullptr;
  for (int32_t i = 0; i < sourceMasters->Count() && !from; ++i)
    if (&(*sourceMasters)[i] != sourceMasters->DefaultMaster()) from = &(*sourceMasters)[i];
  for (int32_t i = masters->Count() - 1; i >= 0 && !to; --i)
    if (&(*masters)[i] != defaultMaster && !(*masters)[i].Tuple().Equals(&from->Tuple())) to = &(*masters)[i];
  ASSERT_NE(from, nullptr);
  ASSERT_NE(to, nullptr);

  const auto values = ValuesOf(*target->FeatureSet), sourceValues = ValuesOf(*source->FeatureSet);
  ASSERT_EQ(values.size(), sourceValues.size());
  // What stays: the entries' values and every layer of every master but the target one.
  std::vector<TOTGPOSValue> own;
  std::vector<std::vector<TOTGPOSValue>> others;
  size_t varying = 0, changing = 0;
  for (size_t i = 0; i < values.size(); ++i) {
    own.push_back(*values[i].first);
    others.emplace_back();
    for (int32_t k = 0; k < values[i].second->Count(); ++k)
      if (values[i].second->Master(k) != to) others.back().push_back(values[i].second->Items(k).Value());
    if (values[i].second->IsEmpty()) {
      others.back().push_back(own.back());  // the default layer it will get
      continue;
    }
    ++varying;
    const TOTGPOSValue expected = sourceValues[i].second->InstanceNeededEx(from, *sourceValues[i].first);
    if (!values[i].second->InstanceNeededEx(to).Value().Matches(&expected)) ++changing;
  }
  ASSERT_GT(varying, 100u);
  ASSERT_GT(changing, 100u) << "the two masters hold the same values";
  // At a master the instance is the master's own layer; at the same place as a location that is no
  // master, an interpolated layer of its own with the same value.
  const TLayerInterpolated there(from->Tuple());
  for (const auto& [value, layers] : sourceValues) {
    if (!layers->FindByLayer(from)) continue;
    const TGPOSLayerInstance own = layers->InstanceNeededEx(from);
    const TGPOSLayerInstance made = layers->InstanceNeededEx(&there);
    EXPECT_FALSE(own.OwnsLayer());
    EXPECT_EQ(own.Layer().Layer(), from);
    EXPECT_TRUE(made.OwnsLayer());
    EXPECT_TRUE(made.Layer().Layer()->Tuple().Equals(&from->Tuple()));
    EXPECT_TRUE(made.Value().Matches(&own.Value())) << made.Value().ToInfoString() << " " << own.Value().ToInfoString();
  }

  TFeatureSetEditor(*target->FeatureSet).ImportMaster(to, *source->FeatureSet, from);
  for (size_t i = 0; i < values.size(); ++i) {
    const auto [value, layers] = values[i];
    EXPECT_TRUE(value->Matches(&own[i])) << i;
    const TGPOSValueLayerMasterPrimary* layer = layers->FindByLayer(to);
    ASSERT_NE(layer, nullptr) << i;
    const TOTGPOSValue expected = sourceValues[i].second->InstanceNeededEx(from, *sourceValues[i].first);
    EXPECT_TRUE(layer->Value().Matches(&expected)) << i << ": " << layer->Value().ToInfoString() << " " << expected.ToInfoString();
    std::vector<TOTGPOSValue> rest;
    for (int32_t k = 0; k < layers->Count(); ++k)
      if (layers->Master(k) != to) rest.push_back(layers->Items(k).Value());
    ASSERT_EQ(rest.size(), others[i].size()) << i;
    for (size_t k = 0; k < rest.size(); ++k) EXPECT_TRUE(rest[k].Matches(&others[i][k])) << i;
  }

  // Into the default master: the entries' own values and their default layers.
  TFeatureSetEditor(*target->FeatureSet).ImportMaster(defaultMaster, *source->FeatureSet, from);
  for (size_t i = 0; i < values.size(); ++i) {
    const auto [value, layers] = values[i];
    const TOTGPOSValue expected = sourceValues[i].second->InstanceNeededEx(from, *sourceValues[i].first);
    EXPECT_TRUE(value->Matches(&expected)) << i;
    if (!layers->IsEmpty()) EXPECT_TRUE(layers->DefaultLayer()->Value().Matches(&expected)) << i;
  }
}

// A pair lookup's values imported from a copy of the font whose pairs differ: the target lacks a
// quarter of the source's pairs, holds its pairs in another order and has a pair of its own. Pairs
// are matched by their classes' names, so every source pair's value arrives on the pair of the
// same classes, the pairs the target lacked are added, and the target's own pair keeps its value;
// the target then kerns as the source does.
TEST(FeatureSetImportMaster, PairsAreMatchedByTheirClassNamesAndTheMissingOnesAdded) {
  const std::string path = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
  if (!std::filesystem::exists(path)) GTEST_SKIP() << "DejaVuSans is not installed";
  auto target = ImportEditable(path), source = ImportEditable(path);
  const auto pairLookup = [](TOpenTypeFeatureSet& aSet) -> TGPOSPairLookup* {
    for (TAbstractFeatureSetLookup* l : aSet.Lookups())
      if (auto* pair = dynamic_cast<TGPOSPairLookup*>(l)) return pair;
    return nullptr;
  };
  TGPOSPairLookup* to = pairLookup(*target->FeatureSet);
  TGPOSPairLookup* from = pairLookup(*source->FeatureSet);
  ASSERT_NE(to, nullptr);
  ASSERT_NE(from, nullptr);
  ASSERT_EQ(to->Name(), from->Name());
  using TNames = std::pair<std::string, std::string>;
  const auto names = [](const TGPOSPair& p) { return TNames(p.fClassFirst->Name(), p.fClassSecond->Name()); };
  // The source's values made different from the font's: what arrives is the source's.
  std::map<TNames, int32_t> expected;
  int32_t n = 0;
  for (TAbstractFeatureSetLookupSub* s : from->SubTables())
    for (TGPOSPair& p : static_cast<TGPOSPairLookupSub*>(s)->Pairs()) {
      p.ValueFirst.fXAdvance = static_cast<int16_t>(-1 - (n++ % 97));
      expected[names(p)] = p.ValueFirst.fXAdvance;  // the last of equal names is imported last
    }
  ASSERT_GT(n, 100);
  // The target: every fourth pair gone, the rest reversed and zeroed, and one pair of its own.
  int32_t removed = 0;
  for (TAbstractFeatureSetLookupSub* s : to->SubTables()) {
    auto& pairs = static_cast<TGPOSPairLookupSub*>(s)->Pairs().Items();
    for (size_t k = pairs.size(); k-- > 0;)
      if (k % 4 == 1) pairs.erase(pairs.begin() + static_cast<std::ptrdiff_t>(k)), ++removed;
    std::reverse(pairs.begin(), pairs.end());
    for (TGPOSPair& p : pairs) p.ValueFirst.fXAdvance = 0;
  }
  ASSERT_GT(removed, 25);
  TOpenTypeFeatureSet& set = *target->FeatureSet;
  TShapingFont& font = target->Font();
  auto* own = static_cast<TGPOSPairLookupSub*>(to->SubTables().Items(0));
  TGPOSPair& extra = own->Pairs().emplace_back();
  extra.fClassFirst = set.GlyphClasses().ForceByGlyph(font.GlyphByCodepoint('7'));
  extra.fClassSecond = set.GlyphClasses().ForceByGlyph(font.GlyphByCodepoint('1'));
  extra.ValueFirst.fXAdvance = -33;
  const TNames extraNames = names(extra);
  ASSERT_EQ(expected.count(extraNames), 0u);

  TFontMaster* master = set.FontMasters() ? set.FontMasters()->DefaultMaster() : nullptr;
  TFontMaster* sourceMaster = source->FeatureSet->FontMasters() ? source->FeatureSet->FontMasters()->DefaultMaster() : nullptr;
  TFeatureSetEditor(set).ImportMaster(master, *source->FeatureSet, sourceMaster);

  std::map<TNames, int32_t> got;
  int32_t pairs = 0;
  for (TAbstractFeatureSetLookupSub* s : to->SubTables())
    for (const TGPOSPair& p : static_cast<TGPOSPairLookupSub*>(s)->Pairs()) got.try_emplace(names(p), p.ValueFirst.fXAdvance), ++pairs;
  for (const auto& [key, value] : expected) {
    ASSERT_EQ(got.count(key), 1u) << key.first << " " << key.second;
    EXPECT_EQ(got[key], value) << key.first << " " << key.second;
  }
  EXPECT_EQ(got[extraNames], -33);
  EXPECT_EQ(got.size(), expected.size() + 1);
  EXPECT_EQ(pairs, n + 1) << "one pair of each source pair, and the target's own";
  const TGPOSPair* found = to->FindPairByClassNames(extraNames.first, extraNames.second);
  ASSERT_NE(found, nullptr);
  EXPECT_EQ(found->ValueFirst.fXAdvance, -33);
  for (const char16_t* text : {u"AVATAR", u"To Wa Ty", u"LT PA"})
    EXPECT_EQ(testing::ShapeWithFeature(*target, text, "kern").Glyphs, testing::ShapeWithFeature(*source, text, "kern").Glyphs)
        << Utf16ToUtf8(text);
}

// A lookup whose mark filtering set loses all its glyphs drops the set and keeps its flag: the
// flag is the lookup's own, the writer settles it when it writes the lookup.
TEST(FeatureSetOperations, ALookupWhoseFilterSetGoesKeepsItsFlag) {
  const std::string path = "/usr/share/fonts/truetype/noto/NotoSans-Regular.ttf";
  if (!std::filesystem::exists(path)) GTEST_SKIP() << path << " is not installed";
  auto source = ImportEditable(path);
  TOpenTypeFeatureSet& set = *source->FeatureSet;
  TAbstractFeatureSetLookup* filtered = nullptr;
  for (TAbstractFeatureSetLookup* l : set.Lookups())
    if (!filtered && l->FilterClass() && l->UseMarkFilteringSet()) filtered = l;
  ASSERT_NE(filtered, nullptr) << "the font has no lookup with a mark filtering set";
  std::vector<int32_t> gone;
  for (const TLayoutGlyph* g : filtered->FilterClass()->Glyphs()) gone.push_back(g->GlyphIndex());
  for (int32_t g : gone) source->Font().Glyph(g)->Container().DoStateChange({gsDeletePending}, {});
  TFeatureSetEditor(set).DeleteMarkedGlyphs();
  for (int32_t g : gone) source->Font().Glyph(g)->Container().DoStateChange({}, {gsDeletePending});
  EXPECT_EQ(filtered->FilterClass(), nullptr);
  EXPECT_TRUE(filtered->UseMarkFilteringSet());
}

}  // namespace
}  // namespace vm::fe
