// Feature parameters placed back into a name table: the names of the optical size, the stylistic
// sets and the character variants get fresh font-specific name ids, the features "size", "ssNN"
// and "cvNN" get parameter bytes that name them, and the GSUB written from the set carries those
// bytes, which fontTools reads back with the same ids. Then the copies of feature variations.
#include <gtest/gtest.h>

#include "fontengine/otlwriter/featuresetwriter.h"
#include "fontengine/tables/tablename.h"
#include "fontengine/tests/layoutfonts.h"
#include "platform/testsupport/files.h"

namespace vm::fe {
namespace {

TOpenTypeFeatureTagRec Tag(const std::string& aTag) { return TOpenTypeFeatureTagRec::FromString(aTag); }

std::vector<uint16_t> Words(const TMemoryStream& aStream) {
  std::vector<uint16_t> out;
  const std::vector<uint8_t>& b = aStream.Bytes();
  for (size_t i = 0; i + 1 < b.size(); i += 2) out.push_back(static_cast<uint16_t>(b[i] << 8 | b[i + 1]));
  return out;
}

std::u16string NameAt(const TNameList& aNames, uint16_t aLanguage, uint16_t aId) {
  std::u16string s;
  if (TNamePlatformList* p = aNames.GetNamePlatformList(3, 1)) p->GetNameStringEx(aLanguage, aId, s);
  return s;
}

struct TParamsFixture {
  std::unique_ptr<testing::TLayoutTestFont> Model = testing::LoadLayoutTestFont("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", false);
  TOpenTypeFeatureSet& Set = *Model->FeatureSet;
  TFeatureParams& Params = Set.FeatureParams();
  TNameList Names;
  TParamsFixture() {
    Set.Clear(true);
    Names.SetNameString(3, 1, 0x409, 1, std::u16string_view(u"Family"));
    Names.SetNameString(3, 1, 0x409, 256, std::u16string_view(u"taken"));  // the first free font-specific id is 257
  }
  TOpenTypeFeature* Feature(const std::string& aTag) { return Set.AddFeature(Tag(aTag)); }
  void Place() {
    TFeatureParamNameTableOf<TNameList> table(Names);
    Params.AddToName(table, Set.Features());
  }
};

TEST(FeatureParamNames, NamesGetFreshIdsAndTheFeaturesNameThem) {
  TParamsFixture f;
  // Stylistic sets: one name id shared by two sets in the font gives both the text; ss02 has no
  // feature, ss04 a feature but no names.
  EXPECT_FALSE(f.Params.ProcessNaming(0x409, 0, u"zero"));
  f.Params.fOTLFFeatureParamStylisticSets.fIds[0] = 300;
  f.Params.fOTLFFeatureParamStylisticSets.fIds[2] = 300;
  EXPECT_TRUE(f.Params.ProcessNaming(0x409, 300, u"Alternate a"));
  f.Params.fOTLFFeatureParamStylisticSets.AddSet(2, {{0x407, 0, u"Zweite"}});
  TOpenTypeFeature* ss01 = f.Feature("ss01");
  TOpenTypeFeature* ss03 = f.Feature("ss03");
  TOpenTypeFeature* ss04 = f.Feature("ss04");
  // Character variants: cv01 with a label and two named parameters, cv02 with characters only.
  TCharacterVariant& cv01 = f.Params.fOTLFFeatureParamCharacterVariants.fItems[0];
  cv01.fNames = {{0x409, 101, u"second"}, {0x409, 1, u"Label"}, {0x409, 100, u"first"}};
  cv01.fCharacters = {0x61, 0x1F600};
  f.Params.fOTLFFeatureParamCharacterVariants.fItems[1].fCharacters = {0x62};
  TOpenTypeFeature* cv01f = f.Feature("cv01");
  TOpenTypeFeature* cv02f = f.Feature("cv02");
  // Optical size with a subfamily name.
  TFeatureParamOpticalSize& size = f.Params.fOTLFFeatureParamOpticalSize;
  size.fDesignSize = 120;
  size.fSubfamilyValue = 1;
  size.fRangeStartAfter = 80;
  size.fRangeEndAt = 160;
  size.fUISubfamilyNameID = 400;
  EXPECT_TRUE(size.ProcessNaming(0x409, 400, u"Text"));
  EXPECT_FALSE(size.ProcessNaming(0x409, 400, u"second text of the language"));
  TOpenTypeFeature* sizef = f.Feature("size");
  f.Place();

  // Character variants come first: cv01's label 257, its parameters 258 and 259.
  EXPECT_EQ(Words(cv01f->FeatureParams()), (std::vector<uint16_t>{0, 257, 0, 0, 2, 258, 2, 0x0000, 0x6101, 0xF600}));
  EXPECT_EQ(NameAt(f.Names, 0x409, 257), u"Label");
  EXPECT_EQ(NameAt(f.Names, 0x409, 258), u"first");
  EXPECT_EQ(NameAt(f.Names, 0x409, 259), u"second");
  EXPECT_TRUE(cv02f->FeatureParams().Bytes().empty());
  // Then the optical size, then the sets.
  EXPECT_EQ(Words(sizef->FeatureParams()), (std::vector<uint16_t>{120, 1, 260, 80, 160}));
  EXPECT_EQ(NameAt(f.Names, 0x409, 260), u"Text");
  EXPECT_EQ(Words(ss01->FeatureParams()), (std::vector<uint16_t>{0, 261}));
  EXPECT_EQ(Words(ss03->FeatureParams()), (std::vector<uint16_t>{0, 262}));
  EXPECT_EQ(NameAt(f.Names, 0x409, 261), u"Alternate a");
  EXPECT_EQ(NameAt(f.Names, 0x409, 262), u"Alternate a");
  EXPECT_TRUE(ss04->FeatureParams().Bytes().empty());
  EXPECT_EQ(NameAt(f.Names, 0x407, 263), u"");  // ss02 has no feature: its name is not placed

  // The written GSUB carries the bytes; fontTools reads the ids back.
  for (TOpenTypeFeature* feature : {ss01, ss03, cv01f, sizef}) {
    TAbstractFeatureSetLookup* l = f.Set.AddLookup(TLookupKind{11});
    l->AddSubTable();
    feature->Lookups().Add(l);
    f.Set.Scripts().ForceByEnum(TOpenTypeScriptTag::FromString("latn"))->ForceLanguage({})->Features().Add(feature);
  }
  const std::filesystem::path file = vm::testing::TestRoot() / "params.GSUB";
  vm::testing::WriteWholeFile(file, WriteLayoutTable(f.Set, ltGSUB));
  const std::string script =
      "import sys\nfrom fontTools.ttLib import newTable, TTFont\n"
      "t = newTable('GSUB'); t.decompile(open(sys.argv[1], 'rb').read(), TTFont())\n"
      "for r in t.table.FeatureList.FeatureRecord:\n"
      "    p = r.Feature.FeatureParams\n"
      "    if p is None: continue\n"
      "    if r.FeatureTag == 'size': print('size', p.DesignSize, p.SubfamilyID, p.SubfamilyNameID, p.RangeStart, p.RangeEnd)\n"
      "    elif r.FeatureTag.startswith('ss'): print(r.FeatureTag, p.UINameID)\n"
      "    else: print(r.FeatureTag, p.FeatUILabelNameID, p.NumNamedParameters, p.FirstParamUILabelNameID, p.Character)\n";
  const std::filesystem::path py = vm::testing::TestRoot() / "params.py";
  vm::testing::WriteWholeFile(py, std::vector<uint8_t>(script.begin(), script.end()));
  EXPECT_EQ(vm::testing::RunCommand("/usr/bin/python3 " + vm::testing::ShellQuote(py.string()) + " " + vm::testing::ShellQuote(file.string())),
            "cv01 257 2 258 [97, 128512]\nsize 12.0 1 260 8.0 16.0\nss01 261\nss03 262\n");
}

TEST(FeatureParamNames, OpticalSizeWithoutSubfamilyAndNamesWithoutFeatures) {
  TParamsFixture f;
  TFeatureParamOpticalSize& size = f.Params.fOTLFFeatureParamOpticalSize;
  size = {};
  size.fDesignSize = 100;
  size.fUISubfamilyNameID = 300;
  size.fRangeStartAfter = 90;
  size.fRangeEndAt = 110;
  size.fNames = {{0x409, 0, u"Unused"}};
  TOpenTypeFeature* feature = f.Feature("size");
  f.Place();
  // The subfamily name id and the range are cleared, and no name is placed.
  EXPECT_EQ(Words(feature->FeatureParams()), (std::vector<uint16_t>{100, 0, 0, 0, 0}));
  EXPECT_EQ(f.Names.GetNextAvailableFontSpecificNameId(), 257);
  // Without a "size" feature nothing changes, even with content.
  TParamsFixture g;
  g.Params.fOTLFFeatureParamOpticalSize.fDesignSize = 100;
  g.Params.fOTLFFeatureParamOpticalSize.fSubfamilyValue = 2;
  g.Params.fOTLFFeatureParamOpticalSize.fUISubfamilyNameID = 5;
  g.Place();
  EXPECT_EQ(g.Params.fOTLFFeatureParamOpticalSize.fUISubfamilyNameID, 5);
}

TEST(FeatureParamNames, AssignCopiesNamesButNotTheIdsOfTheFontJustRead) {
  TFeatureParams a, b;
  a.fOTLFFeatureParamOpticalSize.fDesignSize = 90;
  a.fOTLFFeatureParamOpticalSize.fUISubfamilyNameID = 300;
  a.fOTLFFeatureParamOpticalSize.fNames = {{0x409, 0, u"Caption"}};
  a.fOTLFFeatureParamStylisticSets.fIds[4] = 280;
  a.fOTLFFeatureParamStylisticSets.fNames = {{0x409, 5, u"Five"}};
  a.fOTLFFeatureParamCharacterVariants.fItems[3].fNames = {{0x409, 1, u"Four"}};
  a.fOTLFFeatureParamCharacterVariants.fItems[3].fFeatUiLabelNameId = 290;
  a.fOTLFFeatureParamCharacterVariants.fItems[3].fIsAvailable = true;
  b.Assign(a);
  EXPECT_EQ(b.fOTLFFeatureParamOpticalSize.fDesignSize, 90);
  EXPECT_EQ(b.fOTLFFeatureParamOpticalSize.fUISubfamilyNameID, 0);
  EXPECT_EQ(b.fOTLFFeatureParamOpticalSize.fNames, a.fOTLFFeatureParamOpticalSize.fNames);
  EXPECT_EQ(b.fOTLFFeatureParamStylisticSets.fIds[4], -1);
  EXPECT_EQ(b.fOTLFFeatureParamStylisticSets.fNames, a.fOTLFFeatureParamStylisticSets.fNames);
  EXPECT_EQ(b.fOTLFFeatureParamCharacterVariants.fItems[3].fNames, a.fOTLFFeatureParamCharacterVariants.fItems[3].fNames);
  EXPECT_EQ(b.fOTLFFeatureParamCharacterVariants.fItems[3].fFeatUiLabelNameId, 0);
  EXPECT_FALSE(b.fOTLFFeatureParamCharacterVariants.fItems[3].fIsAvailable);
}

// Feature variations over Inter's axes copied: a copy has the conditions and a new target feature
// with the lookups of the source's first substitution; a whole list copied into another set of
// the same font points at that set's features.
TEST(FeatureVariationCopies, AVariationAndAListCopied) {
  const std::string path = "/usr/share/fonts/truetype/inter-vf/Inter.var.ttf";
  if (!std::filesystem::exists(path)) GTEST_SKIP() << "Inter is not installed";
  auto model = testing::LoadLayoutTestFont(path, false);
  TOpenTypeFeatureSet& set = *model->FeatureSet;
  ASSERT_GE(model->Font().Axes().Count(), 2);
  for (int32_t v = 0; v < 2; ++v) {
    TOpenTypeFeatureVariation& variation = *set.Variations().AddVariation();
    variation.Conditions().AddConditionUser(&model->Font().Axes()[v], 500 + 100 * v, 900);
    TOpenTypeFeature* from = set.Features()[v];
    TOpenTypeFeature* to = set.AddVarFeature(from->Tag());
    to->Lookups().AppendByRef(set.Features()[v + 2]->Lookups());
    variation.Substitutions().AddSubstitution(from, to);
    variation.Substitutions().AddSubstitution(set.Features()[v + 4], set.AddVarFeature(set.Features()[v + 4]->Tag()));
  }
  TOpenTypeFeatureVariation& source = *set.Variations().First();
  ASSERT_FALSE(source.Substitutions().IsEmpty());
  const TVarFeatureSubstitution& first = *source.Substitutions().First();
  TOpenTypeFeatureVariation& copy = *set.Variations().AddVariation();
  const int32_t varFeatures = set.VarFeatures().Count();
  copy.Assign(source);
  EXPECT_TRUE(copy.Conditions().Matches(source.Conditions()));
  ASSERT_EQ(copy.Substitutions().Count(), 1);
  const TVarFeatureSubstitution& made = *copy.Substitutions().First();
  EXPECT_EQ(made.FeatureFrom(), first.FeatureFrom());
  EXPECT_NE(made.FeatureTo(), first.FeatureTo());
  EXPECT_EQ(made.FeatureTo()->Tag().Tag, first.FeatureTo()->Tag().Tag);
  EXPECT_EQ(made.FeatureTo()->Lookups().List(), first.FeatureTo()->Lookups().List());
  EXPECT_EQ(set.VarFeatures().Count(), varFeatures + 1);
  EXPECT_TRUE(set.VarFeatures().HasUniqueName(made.FeatureTo()));
  TOpenTypeFeatureVariation empty(&set);
  EXPECT_THROW(copy.Assign(empty), EListError);
  set.Variations().Delete(set.Variations().Count() - 1);

  auto other = testing::LoadLayoutTestFont(path, false);
  other->FeatureSet->Variations().Assign(set.Variations());
  TOpenTypeFeatureVariationList& copied = other->FeatureSet->Variations();
  ASSERT_EQ(copied.Count(), set.Variations().Count());
  for (int32_t i = 0; i < copied.Count(); ++i) {
    TOpenTypeFeatureVariation& a = *set.Variations()[i];
    TOpenTypeFeatureVariation& b = *copied[i];
    EXPECT_EQ(b.Id234(), i);
    ASSERT_EQ(b.Conditions().Count(), a.Conditions().Count());
    for (int32_t k = 0; k < a.Conditions().Count(); ++k) {
      EXPECT_EQ(b.Conditions()[k]->Axis(), &other->Font().Axes()[a.Conditions()[k]->Axis()->ItemIndex]);
      EXPECT_DOUBLE_EQ(b.Conditions()[k]->MinValue(), a.Conditions()[k]->MinValue());
    }
    ASSERT_EQ(b.Substitutions().Count(), a.Substitutions().Count());
    for (int32_t k = 0; k < a.Substitutions().Count(); ++k) {
      EXPECT_EQ(other->FeatureSet->Features().IndexOf(b.Substitutions()[k]->FeatureFrom()),
                set.Features().IndexOf(a.Substitutions()[k]->FeatureFrom()));
      const TOpenTypeFeature* to = b.Substitutions()[k]->FeatureTo();
      EXPECT_GE(other->FeatureSet->VarFeatures().IndexOf(to), 0);
      EXPECT_EQ(to->Tag().Tag, a.Substitutions()[k]->FeatureTo()->Tag().Tag);
      ASSERT_EQ(to->Lookups().Count(), a.Substitutions()[k]->FeatureTo()->Lookups().Count());
      for (int32_t j = 0; j < to->Lookups().Count(); ++j)
        EXPECT_EQ(other->FeatureSet->Lookups().IndexOf(to->Lookups()[j]), set.Lookups().IndexOf(a.Substitutions()[k]->FeatureTo()->Lookups()[j]));
    }
  }
}

}  // namespace
}  // namespace vm::fe
