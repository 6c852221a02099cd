// The masters of an imported variable font: their names and the caret offsets of the italic ones
// against fontTools (fixtures/master_oracle.py), and the container's master operations (a new
// default, deleted masters, a single instance, an imported master) carried into the layout
// features, checked by shaping against hb-shape --variations.
#include <gtest/gtest.h>

#include <set>
#include <sstream>

#include "common/utils/readerwriter.h"
#include "fontengine/layout/lookup.h"
#include "fontengine/layout/valuelayers.h"
#include "fontengine/tests/importedfont.h"
#include "fontengine/variations/fontvariationmetrics.h"
#include "fontengine/tests/layoutfonts.h"
#include "platform/testsupport/files.h"

namespace vm::fe {
namespace {

namespace fs = std::filesystem;

const std::string kInter = "/usr/share/fonts/truetype/inter-vf/Inter.var.ttf";
const std::string kInterRoman = "/usr/share/fonts/truetype/inter-vf/Inter-roman.var.ttf";

std::string Python(const std::string& aScript, const std::string& aArgs) {
  return vm::testing::RunCommand("/usr/bin/python3 " +
                                 vm::testing::ShellQuote(vm::testing::SourcePath("fontengine/tests/fixtures/" + aScript).string()) +
                                 " " + aArgs);
}

// The two-master fixture font of the GPOS value tests, built in the test's root.
std::string FixtureFont() {
  const std::string p = (vm::testing::TestRoot() / "gposvar.ttf").string();
  if (!fs::exists(p)) Python("gposvar_fixture.py", "build " + vm::testing::ShellQuote(p));
  return p;
}

TEST(ImportedMasters, InterMastersAreNamedFromItsInstancesAndItalicOnesGetCaretOffsets) {
  if (!fs::exists(kInter)) GTEST_SKIP() << "Inter is not installed";
  auto font = testing::ImportFontFile(kInter);
  ASSERT_NE(font, nullptr);
  std::set<std::string> expected;
  std::istringstream lines(Python("master_oracle.py", "masters " + vm::testing::ShellQuote(kInter)));
  for (std::string line; std::getline(lines, line);)
    if (!line.empty()) expected.insert(line);
  ASSERT_EQ(expected.size(), 6u);
  TFontContainer& f = *font->Font;
  const TVariationAxes& axes = f.VariationAxes();
  std::set<std::string> ours;
  for (int32_t m = 0; m < f.FontMasters().Count(); ++m) {
    TFontMaster& master = f.FontMasters()[m];
    std::string line;
    for (int32_t a = 0; a < axes.Count(); ++a)
      if (axes[a].axisUsed)
        line += Format("%s=%g ", {axes[a].AxisTag, static_cast<double>(master.Coordinates()[axes[a].LocationIndex])});
    // The fvar instances' names (our instances keep the words as the name table has them).
    line += "| " + (master.Name().empty() ? std::string("-") : Utf16ToUtf8(master.Name())) + " | " +
            Format("%d", {master.Metrics().CaretOffset});
    ours.insert(line);
  }
  EXPECT_EQ(ours, expected);
  // The default master's location has a named instance, and it is the selected one.
  const TVarInstance* def = f.GetDefaultVarInstance();
  ASSERT_NE(def, nullptr);
  EXPECT_EQ(Utf16ToUtf8(def->StyleName.DefaultName()), "Regular");
  EXPECT_TRUE(def->Selected);
  EXPECT_EQ(f.VarInstances().Count(), 18);
}

// Every varying value reads the layer of the default master.
void ExpectValuesFollowTheDefault(TOpenTypeFeatureSet& aSet) {
  int32_t varying = 0;
  for (TAbstractFeatureSetLookup* l : aSet.Lookups())
    for (TAbstractFeatureSetLookupSub* sub : l->SubTables())
      sub->ForEachValueLayers([&](TOTGPOSValue& aValue, TGPOSValueLayers& aLayers) {
        if (aLayers.IsEmpty()) return;
        ++varying;
        const TOTGPOSValue& d = aLayers.DefaultLayer()->Value();
        ASSERT_TRUE(aValue.fXPlacement == d.fXPlacement && aValue.fYPlacement == d.fYPlacement &&
                    aValue.fXAdvance == d.fXAdvance && aValue.fYAdvance == d.fYAdvance);
      });
  EXPECT_GT(varying, 0);
}

std::vector<testing::TPlacedGlyph> Ours(testing::TImportedFont& aFont, const std::string& aText, const std::string& aFeature,
                                        const TBaseLayer* aLayer) {
  return testing::ShapeWithFeature(aFont.Layout().Font, aFont.Set(), Utf8ToUtf16(aText), aFeature, nullptr, aLayer).Glyphs;
}

// Another master made the default (an existing one of Inter, and a new one halfway in the fixture):
// the font shaped at its default places the glyphs as hb-shape does at that master's location.
TEST(ImportedMasters, AnotherDefaultMasterShapesAsHarfBuzzThere) {
  struct TCase {
    std::string Path;
    double Tuple, Weight;
    std::vector<std::string> Texts;
    std::vector<const char*> Features;
  };
  std::vector<TCase> cases;
  if (fs::exists(kInterRoman)) cases.push_back({kInterRoman, 1, 900, {"AVATAR Wave", "To Yo Ty", "LT VA P."}, {"kern"}});
  cases.push_back({FixtureFont(), 0.5, 650, {"AVA\u0301OTV", "VOT"}, {"kern", "dist", "mark"}});
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Path);
    auto font = testing::ImportLayoutFont(c.Path, true);
    TFontContainer& f = *font->Font;
    TVarTuple t;
    t.Add(c.Tuple);
    TFontMaster& master = f.FontMasters().ForceMaster(t, false);
    f.ForceDefault(master);
    ASSERT_TRUE(master.IsDefault());
    ExpectValuesFollowTheDefault(font->Set());
    const std::string variations = Format("wght=%g", {c.Weight});
    for (const char* feature : c.Features) {
      const auto hb = testing::HarfBuzz(c.Path, feature, "Latn", c.Texts, variations);
      ASSERT_EQ(hb.size(), c.Texts.size());
      for (size_t i = 0; i < c.Texts.size(); ++i) {
        const auto ours = Ours(*font, c.Texts[i], feature, nullptr);
        EXPECT_EQ(ours, hb[i]) << variations << " '" << feature << "' " << c.Texts[i] << "\n ours:" << testing::Describe(ours)
                               << "\n   hb:" << testing::Describe(hb[i]);
      }
    }
  }
}

// Deleting a master takes its layers out of the layout; a single instance keeps only the default's,
// and shaping at any master is then shaping at the default.
TEST(ImportedMasters, DeletedMastersAndASingleInstanceLeaveTheLayout) {
  auto font = testing::ImportLayoutFont(FixtureFont(), true);
  TFontContainer& f = *font->Font;
  TVarTuple half;
  half.Add(0.5);
  TFontMaster* middle = &f.FontMasters().ForceMaster(half, false);
  f.ForceDefault(*middle);  // layers for the new master, interpolated
  TVarTuple bold;
  bold.Add(1);
  TFontMaster* boldMaster = nullptr;
  ASSERT_TRUE(f.FontMasters().FindByTuple(bold, boldMaster));
  const auto before = Ours(*font, "AVOTV", "kern", nullptr);
  int32_t index = 0;
  while (&f.FontMasters()[index] != boldMaster) ++index;
  auto layerCounts = [&](const TBaseLayer* aMaster) {
    int32_t counts = 0;
    for (TAbstractFeatureSetLookup* l : font->Set().Lookups())
      for (TAbstractFeatureSetLookupSub* sub : l->SubTables())
        sub->ForEachValueLayers([&](TOTGPOSValue&, TGPOSValueLayers& aLayers) {
          for (int32_t i = 0; i < aLayers.Count(); ++i) counts += !aMaster || aLayers.Master(i) == aMaster;
        });
    return counts;
  };
  ASSERT_GT(layerCounts(boldMaster), 0);
  f.DeleteMaster(index);
  EXPECT_EQ(layerCounts(boldMaster), 0);
  EXPECT_EQ(Ours(*font, "AVOTV", "kern", nullptr), before);
  ExpectValuesFollowTheDefault(font->Set());

  f.ForceSingleInstance();
  for (TAbstractFeatureSetLookup* l : font->Set().Lookups())
    for (TAbstractFeatureSetLookupSub* sub : l->SubTables())
      sub->ForEachValueLayers([&](TOTGPOSValue&, TGPOSValueLayers& aLayers) { EXPECT_LE(aLayers.Count(), 1); });
  EXPECT_EQ(font->Set().Variations().Count(), 0);
  for (int32_t m = 0; m < f.FontMasters().Count(); ++m)
    EXPECT_EQ(Ours(*font, "AVA\u0301OTV", "kern", &f.FontMasters()[m]), Ours(*font, "AVA\u0301OTV", "kern", nullptr));
}

// A font imported as a new master of another: at that master the glyphs and their mark anchors are
// the source's at its default, so marks go where hb-shape puts them in the source at its default.
TEST(ImportedMasters, AnImportedMasterCarriesTheSourcesAnchors) {
  const std::string path = FixtureFont();
  auto font = testing::ImportLayoutFont(path, true);
  auto source = testing::ImportLayoutFont(path, true);
  TVarCoordinates at;
  at.Add(650);
  TFontMaster& master = font->Font->ImportMaster(*source->Font, at);
  const std::vector<std::string> texts = {"AV\u0301", "O\u0301TA"};
  const auto hb = testing::HarfBuzz(path, "mark", "Latn", texts, "wght=400");
  for (size_t i = 0; i < texts.size(); ++i) EXPECT_EQ(Ours(*font, texts[i], "mark", &master), hb[i]) << texts[i];
}

}  // namespace
}  // namespace vm::fe
