// GPOS values and anchors per master. The value layers' own rules (the ValueFormat bits a set
// needs, interpolation between masters, the master operations) as tables; then a two-master font
// built by fontTools at test time (fixtures/gposvar_fixture.py), imported: every value record and
// anchor with VariationIndex tables has a master at each region tuple its data subtables use, with
// the values fontTools' VarStoreInstancer gives there; and our shaping of it and of Inter at
// several weights places the glyphs as hb-shape --variations does.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <set>
#include <sstream>

#include "fontengine/layout/valuelayers.h"
#include "fontengine/otlwriter/featuresetwriter.h"
#include "fontengine/shaping/featuresetediting.h"
#include "fontengine/shaping/featuresetstreams.h"
#include "fontengine/shaping/gposlookups.h"
#include "fontengine/tests/gposvaluewalk.h"
#include "fontengine/tests/importedfont.h"
#include "fontengine/tests/layoutfonts.h"
#include "fontengine/tests/shapingfixture.h"
#include "fontengine/variations/itemvariationstore.h"
#include "platform/testsupport/files.h"

namespace vm::fe {
namespace {

namespace fs = std::filesystem;

const std::string kInterRoman = "/usr/share/fonts/truetype/inter-vf/Inter-roman.var.ttf";

std::string Fixture(const std::string& aArgs) {
  return vm::testing::RunCommand("/usr/bin/python3 " +
                                 vm::testing::ShellQuote(vm::testing::SourcePath("fontengine/tests/fixtures/gposvar_fixture.py").string()) +
                                 " " + aArgs);
}

// The fixture font, built in the test's root.
std::string FixtureFont() {
  const std::string p = (vm::testing::TestRoot() / "gposvar.ttf").string();
  if (!fs::exists(p)) Fixture("build " + vm::testing::ShellQuote(p));
  return p;
}

TOTGPOSValue Val(int16_t aXPla, int16_t aYPla, int16_t aXAdv, int16_t aYAdv) {
  TOTGPOSValue v;
  v.fXPlacement = aXPla, v.fYPlacement = aYPla, v.fXAdvance = aXAdv, v.fYAdvance = aYAdv;
  return v;
}

std::string Str(const TOTGPOSValue& aValue) {
  return Format("%d %d %d %d", {aValue.fXPlacement, aValue.fYPlacement, aValue.fXAdvance, aValue.fYAdvance});
}

// One weight axis 100..400..900 with masters at its ends.
struct TWeightMasters {
  TVariationAxes Axes;
  TFontMasters Masters{Axes};
  TFontMaster* Light = nullptr;
  TFontMaster* Bold = nullptr;
  TWeightMasters() {
    TVariationAxis& a = Axes.AddAxis("wght");
    a.minValue = 100, a.defaultValue = 400, a.maxValue = 900;
    Axes.RebuildIds();
    Masters.AddDefault();
    TVarTuple light, bold;
    light.Add(-1), bold.Add(1);
    Light = &Masters.ForceMaster(light, false);
    Bold = &Masters.ForceMaster(bold, false);
  }
  TFontMaster* Default() const { return Masters.DefaultMaster(); }
};

TEST(GPOSValueLayers, FormatsInterpolationAndMasterOperations) {
  TWeightMasters w;
  // The ValueFormat bits a set needs.
  struct TFormatCase {
    const char* Name;
    TOTGPOSValue Default, Bold;
    TValueFormats Expected;
  } formats[] = {
      {"advance 100, 130 at the bold master", Val(0, 0, 100, 0), Val(0, 0, 130, 0), 0x0004 | 0x0040},
      {"placement 0 at the default, 20 at the bold master", Val(0, 0, 0, 0), Val(20, 0, 0, 0), 0x0010},
      {"equal values need no device bit", Val(5, 6, 7, 8), Val(5, 6, 7, 8), 0x000F},
  };
  for (const TFormatCase& c : formats) {
    TGPOSValueLayers layers;
    layers.AddMaster(w.Default()).Value() = c.Default;
    layers.AddMaster(w.Bold).Value() = c.Bold;
    EXPECT_EQ(layers.GetValueFormats(), c.Expected) << c.Name;
  }
  EXPECT_EQ(TGPOSValueLayers().GetValueFormats(), 0);
  EXPECT_EQ(TGPOSValueLayers().ContainsMasterMarkedForDeletion(), 2);

  // Values between and beyond the masters, and the layers of the masters themselves.
  TGPOSValueLayers layers;
  layers.AddMaster(w.Bold).Value() = Val(0, 0, -90, 0);  // the default layer need not come first
  layers.AddMaster(w.Default()).Value() = Val(0, 0, -50, 0);
  layers.AddMaster(w.Light).Value() = Val(0, 0, -30, 0);
  EXPECT_EQ(layers.DefaultLayer()->Master(), w.Default());
  EXPECT_EQ(layers.FindByLayer(nullptr), layers.DefaultLayer());
  struct TAt {
    double Tuple;
    int16_t Advance;
  } at[] = {{0, -50}, {1, -90}, {-1, -30}, {0.5, -70}, {-0.25, -45}, {0.3, -62}};
  for (const TAt& a : at) {
    TVarTuple t;
    t.Add(a.Tuple);
    const TLayerInterpolated layer(t);
    EXPECT_EQ(layers.InstanceNeededEx(&layer, {}).fXAdvance, a.Advance) << a.Tuple;
  }
  // A master's own layer is used as it stands, unless the master is switched off.
  layers.FindByLayer(w.Bold)->Value().fXAdvance = -100;
  EXPECT_EQ(layers.InstanceNeededEx(w.Bold, {}).fXAdvance, -100);
  w.Bold->SetEnabled(false);
  EXPECT_EQ(layers.InstanceNeededEx(w.Bold, {}).fXAdvance, -50) << "the light master's region ends at the default";
  w.Bold->SetEnabled(true);
  // Reinterpolate recomputes a master's layer from the others; it keeps no share in its own value.
  EXPECT_EQ(layers.Reinterpolate(w.Bold).Value().fXAdvance, -50);
  EXPECT_FALSE(layers.FindByLayer(w.Bold)->Ignore());

  // A copy is deep; deleting the variable layers leaves the default.
  TGPOSValueLayers copy = layers;
  copy.FindByLayer(w.Light)->Value().fXAdvance = 0;
  EXPECT_EQ(layers.FindByLayer(w.Light)->Value().fXAdvance, -30);
  EXPECT_FALSE(copy.Matches(layers));
  copy.DeleteVarLayers();
  ASSERT_EQ(copy.Count(), 1);
  EXPECT_EQ(Str(copy.Items(0).Value()), "0 0 -50 0");
  // A master that is missing gets the value interpolated at it.
  copy.DeleteMaster(w.Default());
  EXPECT_TRUE(copy.IsEmpty());
  TGPOSValueLayers two;
  two.AddMaster(w.Default()).Value() = Val(10, 0, 0, 0);
  two.AddMaster(w.Bold).Value() = Val(30, 0, 0, 0);
  two.ForceIntersections(w.Masters);
  ASSERT_EQ(two.Count(), 3);
  EXPECT_EQ(two.FindByLayer(w.Light)->Value().fXPlacement, 10) << "no master on the light side: the default's";
  w.Light->MarkForDeletion();
  EXPECT_EQ(two.ContainsMasterMarkedForDeletion(), 1);
}

// ---- the fixture font ----

using TImported = testing::TImportedFont;
std::unique_ptr<TImported> Import(const std::string& aPath) { return testing::ImportLayoutFont(aPath, true); }

std::string TupleText(const TVarTuple& aTuple) {
  std::string s;
  for (int32_t i = 0; i < aTuple.Count(); ++i) s += (i ? "," : "") + Format("%g", {aTuple[i] + 0.0});
  return s;
}

// Our model in the oracle's lines: every variable value and anchor at each of its masters.
std::set<std::string> OurValues(TOpenTypeFeatureSet& set) {
  std::set<std::string> out;
  testing::ForEachGPOSValue(set, [&](const char* aKind, const std::string& aFirst, const std::string& aSecond, int aSide,
                                     const TOTGPOSValue&, const TGPOSValueLayers& aLayers) {
    for (int32_t i = 0; i < aLayers.Count(); ++i)
      out.insert(Format("V %s %s %s %d %s %s", {aKind, aFirst, aSecond, aSide, TupleText(aLayers.Items(i).Master()->Tuple()),
                                                Str(aLayers.Items(i).Value())}));
  });
  TGlyphAnchors& anchors = set.Anchors();
  for (int32_t c = 0; c < anchors.Count(); ++c) {
    TAnchorContainer& container = anchors.Items(c);
    container.VarAnchorSetList().ForEach([&](const TVarAnchorSet& s) {
      const TVarAnchorLayers& layers = s.AnchorsLayers();
      if (layers.Count() < 2) return;  // not variable
      for (int32_t i = 0; i < layers.Count(); ++i)
        for (int32_t k = 0; k < layers.Items(i).Anchors().Count(); ++k) {
          const TOTGPOSAnchor* a = layers.Items(i).Anchors().FindAnchor(k);
          if (!TOTGPOSAnchor::IsDefined(a)) continue;
          out.insert(Format("A %s %s %d %s %d %d", {container.Glyph()->GlyphName(), std::string(s.Mark() ? "mark" : "base"), k,
                                                    TupleText(layers.Items(i).Master()->Tuple()), a->fXCoord, a->fYCoord}));
        }
    });
  }
  return out;
}
std::set<std::string> OurValues(TImported& aFont) { return OurValues(aFont.Set()); }

// Values copied into another set: on the same font's masters as they are; into another font by
// master name (a name it lacks drops the layer); between two one-master fonts whatever the names.
TEST(GPOSValueLayers, AssignPutsTheValuesOnTheTargetFontsMasters) {
  TWeightMasters a, b;
  for (TWeightMasters* w : {&a, &b}) {
    w->Default()->SetName(u"Regular");
    w->Light->SetName(u"Thin");
    w->Bold->SetName(u"Black");
  }
  TGPOSValueLayers source;
  source.AddMaster(a.Default()).Value() = Val(0, 0, -40, 0);
  source.AddMaster(a.Light).Value() = Val(0, 0, -20, 0);
  source.AddMaster(a.Bold).Value() = Val(5, 0, -60, 0);
  TVariationAxes noAxes, otherAxes;
  TFontMasters single{noAxes}, otherSingle{otherAxes};
  single.AddDefault().SetName(u"Book");
  otherSingle.AddDefault().SetName(u"Roman");
  TGPOSValueLayers one;
  one.AddMaster(single.DefaultMaster()).Value() = Val(0, 0, -15, 0);

  // The layers as "master name: value", in layer order.
  auto layers = [](const TGPOSValueLayers& aLayers, const TFontMasters* aMasters) {
    std::string s;
    for (int32_t i = 0; i < aLayers.Count(); ++i) {
      const TFontMaster* m = aLayers.Items(i).Master();
      EXPECT_TRUE(m && m->Owner() == aMasters) << "a layer on a master of another font";
      s += (s.empty() ? "" : ", ") + (m ? Utf16ToUtf8(m->Name()) : std::string("-")) + ": " + Str(aLayers.Items(i).Value());
    }
    return s;
  };
  const struct {
    const char* what;
    const TGPOSValueLayers* from;
    TFontMasters* to;
    std::function<void()> before;
    std::string expected;
  } cases[] = {
      {"the same font", &source, &a.Masters, [] {}, "Regular: 0 0 -40 0, Thin: 0 0 -20 0, Black: 5 0 -60 0"},
      {"another font, by name", &source, &b.Masters, [] {}, "Regular: 0 0 -40 0, Thin: 0 0 -20 0, Black: 5 0 -60 0"},
      {"another font lacking a name", &source, &b.Masters, [&] { b.Light->SetName(u"Hairline"); },
       "Regular: 0 0 -40 0, Black: 5 0 -60 0"},
      {"one master each, names apart", &one, &otherSingle, [] {}, "Roman: 0 0 -15 0"},
      {"one layer into a font of three masters", &one, &b.Masters, [] {}, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    c.before();
    TGPOSValueLayers target;
    target.AddMaster(c.to->DefaultMaster()).Value() = Val(1, 1, 1, 1);  // replaced whole
    target.Assign(*c.from, c.to);
    EXPECT_EQ(layers(target, c.to), c.expected);
  }
}

TEST(GPOSValueLayers, VariationIndexRecordsGiveMastersWithTheStoresValues) {
  const std::string path = FixtureFont();
  auto font = Import(path);
  ASSERT_GT(font->Font->VariationAxes().Count(), 0);
  std::set<std::string> expected;
  std::istringstream lines(Fixture("values " + vm::testing::ShellQuote(path)));
  for (std::string line; std::getline(lines, line);)
    if (!line.empty()) expected.insert(line);
  ASSERT_GE(expected.size(), 14u);
  const std::set<std::string> ours = OurValues(*font);
  std::string missing, extra;
  for (const std::string& l : expected)
    if (!ours.count(l)) missing += "\n  " + l;
  for (const std::string& l : ours)
    if (!expected.count(l)) extra += "\n  " + l;
  EXPECT_TRUE(missing.empty() && extra.empty()) << "missing:" << missing << "\nextra:" << extra;
  // The bold region made one master beside the default.
  EXPECT_EQ(font->Font->FontMasters().Count(), 2);
}

// The layer to shape at for a user location of the font's first axis: the master there, else a
// location between masters.
struct TLocation {
  std::unique_ptr<TLayerInterpolated> Own;
  const TBaseLayer* Layer = nullptr;
};
TLocation LayerAt(TFontContainer& aFont, double aUserValue) {
  TLocation out;
  TVarTuple t;
  t.Add(aFont.VariationAxes()[0].UserToNormalized(aUserValue));
  TFontMaster* m = nullptr;
  if (aFont.FontMasters().FindByTuple(t, m)) {
    out.Layer = m->IsDefault() ? nullptr : m;
  } else {
    out.Own = std::make_unique<TLayerInterpolated>(t);
    out.Layer = out.Own.get();
  }
  return out;
}

std::vector<testing::TPlacedGlyph> Ours(TImported& aFont, const std::string& aText, const std::string& aFeature,
                                        const TBaseLayer* aLayer) {
  return testing::ShapeWithFeature(aFont.Layout().Font, aFont.Set(), Utf8ToUtf16(aText), aFeature, nullptr, aLayer).Glyphs;
}

// Our shaping of the fixture (its feature set as it stands) against hb-shape of its file.
void ExpectFixtureShapesAsHarfBuzz(TImported& aFont, const std::string& aPath, const std::vector<double>& aWeights) {
  const std::vector<std::string> texts = {"AVA\u0301OTV", "VOT", "O\u0301TA"};
  for (double weight : aWeights) {
    const TLocation at = LayerAt(*aFont.Font, weight);
    const std::string variations = Format("wght=%g", {weight});
    for (const char* feature : {"kern", "dist", "mark"}) {
      const auto hb = testing::HarfBuzz(aPath, feature, "Latn", texts, variations);
      ASSERT_EQ(hb.size(), texts.size());
      for (size_t i = 0; i < texts.size(); ++i) {
        const auto ours = Ours(aFont, texts[i], feature, at.Layer);
        EXPECT_EQ(ours, hb[i]) << variations << " '" << feature << "' " << texts[i] << "\n ours:" << testing::Describe(ours)
                               << "\n   hb:" << testing::Describe(hb[i]);
      }
    }
  }
}

TEST(GPOSValueLayers, TheFixtureShapesAsHarfBuzzAtEachWeight) {
  const std::string path = FixtureFont();
  auto font = Import(path);
  ExpectFixtureShapesAsHarfBuzz(*font, path, {400.0, 650.0, 900.0, 520.0});
}

// Inter at its masters (wght 100 and 900) and between them: the glyphs at the run's layer, with
// their advances there, kerned and with their marks placed as hb-shape does.
void ExpectInterShapesAsHarfBuzz(TImported& aFont, const std::vector<double>& aWeights) {
  // Precomposed letters only: hb-shape composes what our single-feature runs leave decomposed.
  const std::vector<std::string> texts = {"AVATAR Wave", "To Yo Ty", "r. y, f? L\u2019", "T\u00e9l\u00e9phone \u00c5V",
                                          "LT VA P.", "\u00c4\u0301"};
  for (double weight : aWeights) {
    const TLocation at = LayerAt(*aFont.Font, weight);
    const std::string variations = Format("wght=%g", {weight});
    for (const char* feature : {"kern", "mkmk"}) {
      const auto hb = testing::HarfBuzz(kInterRoman, feature, "Latn", texts, variations);
      for (size_t i = 0; i < texts.size(); ++i) {
        const auto ours = Ours(aFont, texts[i], feature, at.Layer);
        EXPECT_EQ(ours, hb[i]) << variations << " '" << feature << "' " << texts[i] << "\n ours:" << testing::Describe(ours)
                               << "\n   hb:" << testing::Describe(hb[i]);
      }
    }
  }
}

TEST(GPOSValueLayers, InterKernsAndPlacesMarksAsHarfBuzzAtEachWeight) {
  if (!fs::exists(kInterRoman)) GTEST_SKIP() << "Inter is not installed";
  auto font = Import(kInterRoman);
  ExpectInterShapesAsHarfBuzz(*font, {100.0, 900.0, 300.0, 550.0, 777.0});
}

// GPOS and GDEF of the font written with a fresh item variation store and spliced into a copy by
// fontTools (which must decompile them); "" with the error in aError when it refuses them.
std::string WrittenCopy(TOpenTypeFeatureSet& aSet, const std::string& aFont, std::string& aError) {
  TItemVariationStore store;
  const std::vector<uint8_t> gpos = WriteLayoutTable(aSet, ltGPOS, &store);
  const std::vector<uint8_t> gdef = WriteGDEFTable(aSet, &store);
  const fs::path dir = vm::testing::TestRoot();
  vm::testing::WriteWholeFile(dir / "copy.GPOS", gpos);
  vm::testing::WriteWholeFile(dir / "copy.GDEF", gdef);
  const std::string copy = (dir / ("copy" + fs::path(aFont).extension().string())).string();
  int status = 0;
  aError = vm::testing::RunCommand(
      "/usr/bin/python3 " + vm::testing::ShellQuote(vm::testing::SourcePath("fontengine/tests/fixtures/layout_writer.py").string()) +
          " splice " + vm::testing::ShellQuote(aFont) + " " + vm::testing::ShellQuote(copy) + " " +
          vm::testing::ShellQuote("GPOS=" + (dir / "copy.GPOS").string()) + " " + vm::testing::ShellQuote("GDEF=" + (dir / "copy.GDEF").string()) +
          " 2>&1",
      &status);
  return status == 0 ? copy : std::string();
}

// Written back: GPOS with VariationIndex tables into a fresh store that GDEF carries. fontTools
// decompiles the tables spliced into a copy, hb-shape places the copy's glyphs as the original's at
// every weight, and reading the copy gives the same values per master.
TEST(GPOSValueLayers, WrittenVariationIndexTablesShapeAsTheOriginal) {
  const std::string path = FixtureFont();
  auto font = Import(path);
  std::string error;
  const std::string copy = WrittenCopy(font->Set(), path, error);
  ASSERT_FALSE(copy.empty()) << "fontTools does not decompile the written tables: " << error;
  const std::vector<std::string> texts = {"AVA\u0301OTV", "VOT", "O\u0301TA"};
  for (const char* at : {"wght=400", "wght=900", "wght=650", "wght=520"})
    for (const char* feature : {"kern", "dist", "mark"})
      EXPECT_EQ(testing::HarfBuzz(copy, feature, "Latn", texts, at), testing::HarfBuzz(path, feature, "Latn", texts, at))
          << at << " '" << feature << "'";
  auto back = Import(copy);
  EXPECT_EQ(OurValues(*back), OurValues(*font));
}

// Inter written back: every value, anchor and ligature caret that varies reads back from the copy
// with the same values at the same masters.
TEST(GPOSValueLayers, InterWrittenBackReadsTheSameValuesPerMaster) {
  if (!fs::exists(kInterRoman)) GTEST_SKIP() << "Inter is not installed";
  auto font = Import(kInterRoman);
  std::string error;
  const std::string copy = WrittenCopy(font->Set(), kInterRoman, error);
  ASSERT_FALSE(copy.empty()) << "fontTools does not decompile the written tables: " << error;
  const std::set<std::string> before = OurValues(*font), after = OurValues(*Import(copy));
  EXPECT_GT(before.size(), 1000u);
  std::string missing;
  int32_t shown = 0;
  for (const std::string& l : before)
    if (!after.count(l) && shown++ < 10) missing += "\n  " + l;
  EXPECT_TRUE(before == after) << "not read back:" << missing;
}

// The values of a single or pair lookup, subtable by subtable and record by record, each layer as
// its master's name and tuple and the value there; a layer on a master outside aMasters fails.
std::vector<std::string> LookupValuesPerMaster(TAbstractFeatureSetLookup& aLookup, const TFontMasters* aMasters, int32_t& aVarying) {
  std::vector<std::string> out;
  for (int32_t s = 0; s < aLookup.SubTables().Count(); ++s) {
    int32_t record = 0;
    aLookup.SubTables().Items(s)->ForEachValueLayers([&](TOTGPOSValue& aValue, TGPOSValueLayers& aLayers) {
      std::string line = Format("%d.%d %s:", {s, record++, Str(aValue)});
      for (int32_t i = 0; i < aLayers.Count(); ++i) {
        const TFontMaster* m = aLayers.Items(i).Master();
        EXPECT_TRUE(m && m->Owner() == aMasters) << aLookup.Name() << " " << line << " has a layer on another font's master";
        if (!m || m->Owner() != aMasters) continue;
        line += " [" + Utf16ToUtf8(m->Name()) + " " + TupleText(m->Tuple()) + "] " + Str(aLayers.Items(i).Value());
        if (!m->IsDefault()) ++aVarying;
      }
      out.push_back(line);
    });
  }
  return out;
}

// A variable font imported twice: its single and pair lookups assigned from the one feature set
// to the other keep every value at the target font's masters, with the source's value at each;
// the target written back alone (the source gone) shapes in hb-shape as the font at its masters
// and between them.
TEST(GPOSValueLayers, LookupsAssignedFromAnotherCopyOfTheFontUseItsMasters) {
  const struct {
    const char* what;
    std::function<std::string()> path;
    std::vector<std::string> features, texts;
    std::vector<const char*> at;
  } cases[] = {
      {"the fixture", [] { return FixtureFont(); }, {"kern", "dist"}, {"AVA\u0301OTV", "VOT", "O\u0301TA"},
       {"wght=400", "wght=900", "wght=650"}},
      {"Inter", [] { return fs::exists(kInterRoman) ? kInterRoman : std::string(); }, {"kern", "cpsp"},
       {"AVATAR Wave", "To Yo Ty", "LT VA P.", "HAMBURG"}, {"wght=100", "wght=900", "wght=550"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string path = c.path();
    if (path.empty()) continue;  // not installed
    // Classes go over by id: both sets' ids current.
    auto source = testing::ImportLayoutFont(path, false);
    auto target = testing::ImportLayoutFont(path, false);
    TOpenTypeFeatureSet& set = target->Set();
    source->Set().RebuildIds();
    set.RebuildIds();
    ASSERT_EQ(set.Lookups().Count(), source->Set().Lookups().Count());
    ASSERT_NE(set.FontMasters(), source->Set().FontMasters());
    std::set<TLookupKind> kinds;
    int32_t varying = 0;
    for (int32_t l = 0; l < set.Lookups().Count(); ++l) {
      TAbstractFeatureSetLookup& from = *source->Set().Lookups().Items(l);
      TAbstractFeatureSetLookup& to = *set.Lookups().Items(l);
      if (from.GetLookupKind() != 1 && from.GetLookupKind() != 2) continue;
      SCOPED_TRACE(from.Name());
      kinds.insert(from.GetLookupKind());
      int32_t theirs = 0;
      const std::vector<std::string> expected = LookupValuesPerMaster(from, source->Set().FontMasters(), theirs);
      to.Clear();
      ASSERT_TRUE(to.Empty());
      to.Assign(&from);
      int32_t ours = 0;
      EXPECT_EQ(LookupValuesPerMaster(to, set.FontMasters(), ours), expected);
      EXPECT_EQ(ours, theirs);
      varying += ours;
    }
    EXPECT_EQ(kinds, (std::set<TLookupKind>{1, 2}));
    EXPECT_GT(varying, 0) << "no value of the assigned lookups varies";
    source.reset();
    std::string error;
    const std::string copy = WrittenCopy(set, path, error);
    ASSERT_FALSE(copy.empty()) << "fontTools does not decompile the written tables: " << error;
    for (const char* at : c.at)
      for (const std::string& feature : c.features)
        EXPECT_EQ(testing::HarfBuzz(copy, feature, "Latn", c.texts, at), testing::HarfBuzz(path, feature, "Latn", c.texts, at))
            << at << " '" << feature << "'";
  }
}

// The first pair of A and V in the fixture's kerning.
const TGPOSPair* PairAV(TOpenTypeFeatureSet& aSet) {
  for (TAbstractFeatureSetLookup* l : aSet.Lookups())
    for (TAbstractFeatureSetLookupSub* sub : l->SubTables())
      if (auto* pairs = dynamic_cast<TGPOSPairLookupSub*>(sub))
        for (const TGPOSPair& p : pairs->Pairs())
          if (p.fClassFirst->Glyphs().front()->GlyphName() == "A" && p.fClassSecond && p.fClassSecond->Glyphs().front()->GlyphName() == "V") return &p;
  return nullptr;
}

// The feature set's master operations on the fixture: a new master gets interpolated values and
// shapes as hb-shape does there; deleting masters leaves the default's values everywhere.
TEST(GPOSValueLayers, MasterOperationsKeepEveryValueAtItsMasters) {
  const std::string path = FixtureFont();
  auto font = Import(path);
  TOpenTypeFeatureSet& set = font->Set();
  TFontMasters& masters = font->Font->FontMasters();
  TFontMaster* bold = &masters[1];
  ASSERT_EQ(TupleText(bold->Tuple()), "1");
  TVarTuple half;
  half.Add(0.5);
  TFontMaster& middle = masters.ForceMaster(half, false);
  set.ForceDefault(&middle);
  const TGPOSPair* av = PairAV(set);
  ASSERT_NE(av, nullptr);
  ASSERT_NE(av->fLayersFirst.FindByLayer(&middle), nullptr);
  // The anchors get their layer at the new master too.
  const auto anchorSets = [&](const TBaseLayer* aAt) {
    int32_t all = 0, at = 0;
    for (int32_t i = 0; i < set.Anchors().Count(); ++i)
      set.Anchors().Items(i).VarAnchorSetList().ForEach([&](const TVarAnchorSet& aSet) {
        ++all;
        if (aSet.AnchorsLayers().FindByLayer(aAt)) ++at;
      });
    return std::pair{all, at};
  };
  const auto [sets, atMiddle] = anchorSets(&middle);
  ASSERT_GT(sets, 0) << "the fixture has mark anchors";
  EXPECT_EQ(atMiddle, sets);
  EXPECT_EQ(av->fLayersFirst.FindByLayer(&middle)->Value().fXAdvance, -70);
  // Reinterpolating a master from the others keeps a value that lies on the line between them.
  set.Reinterpolate(&middle);
  EXPECT_EQ(av->fLayersFirst.FindByLayer(&middle)->Value().fXAdvance, -70);
  const std::vector<std::string> texts = {"AVOTV"};
  for (const char* feature : {"kern", "dist"})
    EXPECT_EQ(Ours(*font, texts[0], feature, &middle), testing::HarfBuzz(path, feature, "Latn", texts, "wght=650")[0]) << feature;

  set.DeleteMaster(bold);
  EXPECT_EQ(av->fLayersFirst.FindByLayer(bold), nullptr);
  EXPECT_EQ(av->fLayersFirst.Count(), 2);
  set.Variations().AddVariation();
  set.DeleteVarLayers();
  EXPECT_EQ(av->fLayersFirst.Count(), 1);
  EXPECT_TRUE(set.Variations().IsEmpty());  // the feature variations go with the layers
  EXPECT_EQ(anchorSets(&middle).second, 0);
  EXPECT_EQ(Str(av->ValueFirst), "0 0 -50 0");
  EXPECT_EQ(Ours(*font, "AVOTV\u0301", "kern", &middle), Ours(*font, "AVOTV\u0301", "kern", nullptr));
  EXPECT_EQ(Ours(*font, "AV\u0301", "mark", &middle), Ours(*font, "AV\u0301", "mark", nullptr));
  // Nothing varies any more: the written GPOS needs no variation data.
  TItemVariationStore store;
  WriteLayoutTable(set, ltGPOS, &store);
  EXPECT_TRUE(store.IsEmpty());
}


// ---- project and undo streams ----

// Which reader error a load raised: "read" (EReadError), "list" (EListError), "" for none.
template <class F>
std::string ReaderError(F aLoad) {
  try {
    aLoad();
  } catch (const EReadError&) {
    return "read";
  } catch (const EListError&) {
    return "list";
  }
  return "";
}

// A value's record: every layer with its master's position, read back at the same masters; a
// value that does not vary is one layer of the default master (position 0 without a master list)
// and reads back without layers; a record that does not fit or names a master the font does not
// have raises and changes nothing.
TEST(GPOSValueLayers, RecordsKeepEveryMastersValue) {
  TWeightMasters w;
  TGPOSValueLayers layers;
  layers.AddMaster(w.Default()).Value() = Val(0, 0, -50, 0);
  layers.AddMaster(w.Bold).Value() = Val(0, 0, -90, 0);
  layers.AddMaster(w.Light).Value() = Val(3, 0, -30, 0);
  TMemoryStream record;
  layers.SaveToStreamQS14(record, Val(0, 0, -50, 0), &w.Masters);
  EXPECT_EQ(record.Size(), 4 + 3 * 12);
  TGPOSValueLayers back;
  TOTGPOSValue value;
  record.SetPosition(0);
  back.LoadFromStreamQS14(record, value, &w.Masters);
  EXPECT_TRUE(back.Matches(layers));
  EXPECT_EQ(back.Items(2).Master(), w.Light);
  EXPECT_EQ(Str(value), "0 0 -50 0");
  EXPECT_EQ(record.Position(), record.Size());

  const std::vector<uint8_t> staticRecord = {1, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0xFE, 0xFF, 20, 0, 0, 0};
  for (TFontMasters* masters : {&w.Masters, static_cast<TFontMasters*>(nullptr)}) {
    TMemoryStream s;
    TGPOSValueLayers().SaveToStreamQS14(s, Val(1, -2, 20, 0), masters);
    EXPECT_EQ(s.Bytes(), staticRecord);
    s.SetPosition(0);
    TGPOSValueLayers again = layers;
    again.LoadFromStreamQS14(s, value, masters);
    EXPECT_TRUE(again.IsEmpty());
    EXPECT_EQ(Str(value), "1 -2 20 0");
  }

  struct TCase {
    const char* name;
    std::vector<uint8_t> bytes;
    TFontMasters* masters;
    const char* error;
  };
  std::vector<uint8_t> cut = record.Bytes(), huge = record.Bytes(), noMaster = record.Bytes(), staticOther = staticRecord;
  cut.resize(cut.size() - 5);
  huge[3] = 0x10;
  noMaster[4 + 12] = 3;
  staticOther[4] = 1;
  const TCase cases[] = {{"cut inside the last layer", cut, &w.Masters, "read"},
                         {"a count larger than the bytes left", huge, &w.Masters, "read"},
                         {"a master the font does not have", noMaster, &w.Masters, "list"},
                         {"a second master in a static font", staticOther, nullptr, "list"}};
  for (const TCase& c : cases) {
    TGPOSValueLayers kept = layers;
    TOTGPOSValue keptValue = Val(7, 7, 7, 7);
    TMemoryStream s(c.bytes);
    EXPECT_EQ(ReaderError([&] { kept.LoadFromStreamQS14(s, keptValue, c.masters); }), c.error) << c.name;
    EXPECT_TRUE(kept.Matches(layers)) << c.name;
    EXPECT_EQ(Str(keptValue), "7 7 7 7") << c.name;
  }
}

// The fixture's feature set through its project stream (read over the set itself): the same values
// at the same masters, the same bytes when saved again, and the shaping of hb-shape at each weight.
TEST(GPOSValueLayers, ProjectStreamKeepsTheFixturesValuesPerMaster) {
  const std::string path = FixtureFont();
  auto font = Import(path);
  const std::set<std::string> before = OurValues(*font);
  const std::vector<uint8_t> bytes = testing::FeatureSetStreamBytes(font->Set());
  testing::LoadFeatureSetStreamBytes(font->Set(), bytes);
  EXPECT_EQ(OurValues(*font), before);
  EXPECT_EQ(testing::FeatureSetStreamBytes(font->Set()), bytes);
  ExpectFixtureShapesAsHarfBuzz(*font, path, {900.0, 650.0, 520.0});
}

// Streams cut short or with a value's layer count or master position changed: the reader's error,
// and the set keeps every value at every master.
TEST(GPOSValueLayers, DamagedProjectStreamsKeepTheValuesPerMaster) {
  const std::string path = FixtureFont();
  auto font = Import(path);
  TOpenTypeFeatureSet& set = font->Set();
  const std::set<std::string> before = OurValues(set);
  const std::vector<uint8_t> bytes = testing::FeatureSetStreamBytes(set);
  // The A-V pair's first value in the stream, found by its record.
  const TGPOSPair* av = PairAV(set);
  ASSERT_NE(av, nullptr);
  ASSERT_GE(av->fLayersFirst.Count(), 2);
  TMemoryStream record;
  av->fLayersFirst.SaveToStreamQS14(record, av->ValueFirst, set.FontMasters());
  const std::vector<uint8_t> r = record.Bytes();
  const auto found = std::search(bytes.begin(), bytes.end(), r.begin(), r.end());
  ASSERT_NE(found, bytes.end());
  const size_t at = static_cast<size_t>(found - bytes.begin());
  std::vector<uint8_t> cutInLayers(bytes.begin(), found + 4 + 12 + 6), cutInHalf(bytes.begin(), bytes.begin() + bytes.size() / 2),
      huge = bytes, noMaster = bytes;
  huge[at + 3] = 0x20;
  noMaster[at + 4 + 12] = 9;
  const std::pair<std::vector<uint8_t>, const char*> cases[] = {
      {cutInLayers, "read"}, {cutInHalf, "read"}, {huge, "read"}, {noMaster, "list"}};
  for (const auto& [damaged, error] : cases) {
    EXPECT_EQ(ReaderError([&] { testing::LoadFeatureSetStreamBytes(set, damaged); }), error) << damaged.size();
    EXPECT_EQ(OurValues(set), before);
    EXPECT_EQ(testing::FeatureSetStreamBytes(set), bytes);
  }
}

// A glyph deletion (V) and a master deletion (the bold master) undone from their undo streams:
// the pairs and values that went come back with their values at every master and shape as hb-shape
// does; the undo stream cut short raises and leaves the set as it was.
TEST(GPOSValueLayers, UndoneDeletionsKeepTheValuesPerMaster) {
  struct TCase {
    const char* name;
    std::function<void(TImported&, TStream&)> saveAndDelete;
    std::function<void(TOpenTypeFeatureSet&, TStream&)> undo;
  };
  const TCase cases[] = {
      {"glyph V",
       [](TImported& aFont, TStream& aUndo) {
         TShapingFont& glyphs = aFont.Layout().Font;
         std::vector<TShapingGlyph*> gone;
         for (int32_t g = 0; g < glyphs.GlyphCount(); ++g)
           if (glyphs.Glyph(g)->GlyphName() == "V") gone.push_back(glyphs.Glyph(g));
         ASSERT_EQ(gone.size(), 1u);
         for (TShapingGlyph* g : gone) g->Container().DoStateChange({gsDeletePending}, {});
         SaveFeatureSetToUndoStream(aFont.Set(), aUndo);
         TFeatureSetEditor(aFont.Set()).DeleteMarkedGlyphs();
         for (TShapingGlyph* g : gone) g->Container().DoStateChange({}, {gsDeletePending});
       },
       LoadFeatureSetFromUndoStream},
      {"bold master",
       [](TImported& aFont, TStream& aUndo) {
         TFontMaster* bold = &aFont.Font->FontMasters()[1];
         bold->MarkForDeletion();
         SaveFeatureSetToUndoStreamMasters(aFont.Set(), aUndo);
         aFont.Set().DeleteMaster(bold);
       },
       LoadFeatureSetFromUndoStreamMasters}};
  const std::string path = FixtureFont();
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    auto font = Import(path);
    TOpenTypeFeatureSet& set = font->Set();
    const std::set<std::string> before = OurValues(set);
    TMemoryStream undo;
    c.saveAndDelete(*font, undo);
    const std::set<std::string> deleted = OurValues(set);
    EXPECT_NE(deleted, before);
    std::vector<uint8_t> cut = undo.Bytes();
    cut.resize(cut.size() / 3);  // inside the values' records
    TMemoryStream cutStream(cut);
    EXPECT_EQ(ReaderError([&] { c.undo(set, cutStream); }), "read");
    EXPECT_EQ(OurValues(set), deleted);
    undo.SetPosition(0);
    c.undo(set, undo);
    EXPECT_EQ(OurValues(set), before);
    ExpectFixtureShapesAsHarfBuzz(*font, path, {900.0, 650.0});
  }
}

// Deleting a master takes away the single entries and the pairs it leaves without any layer (a value
// that does not vary is no master's and stays), and the master undo record brings them back at
// their places with every layer; a record naming a position past the entries raises and changes
// nothing.
TEST(GPOSValueLayers, AMasterDeletionTakesTheEntriesItLeavesWithoutLayersAndItsUndoBringsThemBack) {
  TWeightMasters w;
  std::vector<testing::TTestGlyph> glyphs;
  for (char c = 'a'; c <= 'f'; ++c) glyphs.push_back({std::string(1, c), {c}, 500, gotBase});
  testing::TShapingFixtureFont font(glyphs);
  TOpenTypeFeatureSet& set = *font.FeatureSet;
  set.SetVariationSources(&w.Masters, nullptr);
  const auto cls = [&](const char* aGlyph) { return set.GlyphClasses().ForceByGlyph(font.G(aGlyph)); };
  const auto layers = [](std::vector<std::pair<TFontMaster*, int16_t>> aAt) {
    TGPOSValueLayers l;
    for (auto [m, v] : aAt) l.AddMaster(m).Value().fXAdvance = v;
    return l;
  };
  // The entry's own value is its default layer's (the first when it has none at the default).
  const auto value = [](const TGPOSValueLayers& aLayers, int16_t aStatic) {
    return aLayers.IsEmpty() ? Val(0, 0, aStatic, 0) : aLayers.DefaultLayer()->Value();
  };
  auto* singles = static_cast<TGPOSSingleLookupSub*>(set.AddLookupOf<TGPOSSingleLookup>()->AddSubTable());
  for (auto [glyph, l] : {std::pair{"a", TGPOSValueLayers()}, {"b", layers({{w.Bold, 30}})}, {"c", layers({{w.Default(), 5}, {w.Bold, 25}})}}) {
    TGPOSSingle& e = singles->Entries().emplace_back();
    e.Class = cls(glyph), e.Layers = l, e.Value = value(l, 10);
  }
  auto* pairs = static_cast<TGPOSPairLookupSub*>(set.AddLookupOf<TGPOSPairLookup>()->AddSubTable());
  struct TPairCase {
    const char *First, *Second;
    TGPOSValueLayers LayersFirst, LayersSecond;
  } pairCases[] = {
      {"a", "b", layers({{w.Bold, -60}}), {}},                                          // goes
      {"b", "c", layers({{w.Default(), -20}, {w.Bold, -40}}), {}},                      // keeps its default layer
      {"c", "d", {}, {}},                                                               // does not vary
      {"d", "e", layers({{w.Bold, -30}}), layers({{w.Default(), 4}, {w.Light, 8}})},  // the second side keeps its layers
  };
  for (const TPairCase& c : pairCases) {
    TGPOSPair& p = pairs->Pairs().emplace_back();
    p.fClassFirst = cls(c.First), p.fClassSecond = cls(c.Second);
    p.fLayersFirst = c.LayersFirst, p.fLayersSecond = c.LayersSecond;
    p.ValueFirst = value(c.LayersFirst, -10), p.ValueSecond = value(c.LayersSecond, 0);
  }
  const auto listed = [&] {
    std::string out;
    for (const TGPOSSingle& e : singles->Items())
      out += e.Class->PrimaryGlyph()->GlyphName() + Format("%d/%d ", {e.Value.fXAdvance, e.Layers.Count()});
    for (const TGPOSPair& p : pairs->Pairs())
      out += p.fClassFirst->PrimaryGlyph()->GlyphName() + p.fClassSecond->PrimaryGlyph()->GlyphName() +
             Format("%d/%d+%d ", {p.ValueFirst.fXAdvance, p.fLayersFirst.Count(), p.fLayersSecond.Count()});
    return out;
  };
  const std::string before = listed();
  ASSERT_EQ(before, "a10/0 b30/1 c5/2 ab-60/1+0 bc-20/2+0 cd-10/0+0 de-30/1+2 ");
  const std::vector<uint8_t> bytes = testing::FeatureSetStreamBytes(set);

  w.Bold->MarkForDeletion();
  TMemoryStream undo;
  SaveFeatureSetToUndoStreamMasters(set, undo);
  set.DeleteMaster(w.Bold);
  const std::string deleted = listed();
  EXPECT_EQ(deleted, "a10/0 c5/1 bc-20/1+0 cd-10/0+0 de-30/0+2 ");

  // The single entries' record comes first: Int32 count, then Boolean and Int32 position of each.
  std::vector<uint8_t> past = undo.Bytes();
  ASSERT_GT(past.size(), 9u);
  EXPECT_EQ(past[4], 1) << "the entry of b goes with the master";
  past[5] = 9;
  TMemoryStream damaged(past);
  try {
    LoadFeatureSetFromUndoStreamMasters(set, damaged);
    ADD_FAILURE() << "a position past the entries";
  } catch (const EFeatureSetException& e) {
    EXPECT_STREQ(e.what(), "Undo/Redo stream error: Single index out of bounds (9)");
  }
  EXPECT_EQ(listed(), deleted);

  undo.SetPosition(0);
  LoadFeatureSetFromUndoStreamMasters(set, undo);
  EXPECT_EQ(listed(), before);
  EXPECT_EQ(testing::FeatureSetStreamBytes(set), bytes);
}

// Inter through its project stream: every value and anchor that varies at the same masters, the
// same bytes saved again, and the shaping of hb-shape at a master and between masters.
TEST(GPOSValueLayers, ProjectStreamKeepsIntersValuesPerMaster) {
  if (!fs::exists(kInterRoman)) GTEST_SKIP() << "Inter is not installed";
  auto font = Import(kInterRoman);
  const std::set<std::string> before = OurValues(*font);
  EXPECT_GT(before.size(), 1000u);
  const std::vector<uint8_t> bytes = testing::FeatureSetStreamBytes(font->Set());
  testing::LoadFeatureSetStreamBytes(font->Set(), bytes);
  EXPECT_TRUE(OurValues(*font) == before);
  EXPECT_EQ(testing::FeatureSetStreamBytes(font->Set()), bytes);
  ExpectInterShapesAsHarfBuzz(*font, {900.0, 550.0});
}

}  // namespace
}  // namespace vm::fe
