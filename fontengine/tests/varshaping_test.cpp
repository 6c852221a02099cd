// Shaping a variable font between its masters, as the sample panel's preview shapes it: the font
// imported whole, the run made at a layer instance of the chosen location (the master standing
// there, else a location of its own), every segment given the font's default features. Debian's
// Inter at every named instance and at locations off every master gives hb-shape's glyph ids,
// advances and offsets within one unit. A font built by fontTools with a master between the
// default and the far end of its axis (fixtures/anchorvar_fixture.py) gives, at ten locations, the
// anchors fontTools' instancer gives and hb-shape's mark positions.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <map>
#include <set>
#include <sstream>
#include <memory>
#include <string>
#include <vector>

#include "common/utils/readerwriter.h"
#include "fontengine/import/importedlayout.h"
#include "fontengine/import/opentypeimporter.h"
#include "fontengine/shaping/applyfeatures.h"
#include "fontengine/shaping/glyphrun.h"
#include "fontengine/variations/fontvariationmetrics.h"
#include "fontengine/tests/gposvaluewalk.h"
#include "fontengine/tests/layoutfonts.h"
#include "platform/testsupport/process.h"
#include "platform/testsupport/testroot.h"

namespace vm::fe {
namespace {

using testing::TPlacedGlyph;

const std::string kInterDir = "/usr/share/fonts/truetype/inter-vf/";

// Texts with kerning pairs, ligatures, combining marks that compose with their bases and marks
// that attach to them. (Inter's GDEF leaves most combining marks unclassified: HarfBuzz gives them
// their advance, the engine takes them for marks by their general category; the texts keep to the
// marks GDEF classifies or that compose.)
const std::vector<std::string>& Texts() {
  static const std::vector<std::string> texts = {
      "AVATAR Typography, WAVE To Ty Yo LT. \"Quick\" fox",
      "Caf\u00e9 na\u00efve r\u00e9sum\u00e9 \u00e0 la d\u00e9j\u00e0 vu \u00c5ngstr\u00f6m",
      "a\u0301 e\u0308 n\u0303 o\u0323\u0302 A\u030a u\u031b\u0301 e\u0323\u0302 g\u0327 c\u030c",
      "Ti\u1ebfng Vi\u1ec7t c\u00f3 d\u1ea5u: \u1ea4\u1eaa\u1eb4 \u1ef0 \u01a0\u0303",
      "office ffi fl 1/2 -> 10:30 \u00ab\u041f\u0440\u0438\u0432\u0435\u0442\u00bb \u0391\u03b8\u03ae\u03bd\u03b1",
      // Marks the font has no composed character for, attached by their anchors.
      "J\u030c M\u0304\u0301 x\u0301 H\u030f W\u0303 Q\u0300 \u0416\u0301 R\u032c Z\u0313 f\u0304 \u0434\u0300 Y\u030c\u0301"};
  return texts;
}

// The font imported as the sample panel's loader imports it.
struct TImportedFont {
  std::string Path;
  TFontContainer Container;
  TImportedLayout* Layout = nullptr;
};

std::unique_ptr<TImportedFont> Import(const std::string& aPath) {
  auto f = std::make_unique<TImportedFont>();
  f->Path = aPath;
  TOpenTypeImporter importer(f->Container);
  importer.SetIsReadOnly(true);
  importer.SetFixGlyphNames(fgnNever);
  importer.ImportFromFile(f->Path);
  f->Layout = dynamic_cast<TImportedLayout*>(&f->Container.FeatureSet());
  return f;
}

// Debian's fonts, imported once.
TImportedFont& Imported(const std::string& aFile) {
  static std::map<std::string, std::unique_ptr<TImportedFont>> fonts;
  std::unique_ptr<TImportedFont>& f = fonts[aFile];
  if (!f) f = Import(kInterDir + aFile);
  return *f;
}

// A location given in user values by axis tag, as hb-shape takes it ("wght=480,slnt=-3").
struct TUserLocation {
  std::vector<std::pair<std::string, double>> Values;
  std::string Arg() const {
    std::string s;
    for (const auto& [tag, v] : Values) s += (s.empty() ? "" : ",") + tag + "=" + Utf16ToUtf8(FloatToStrDot(v));
    return s;
  }
};

// The design coordinates of a user location over the font's used axes (an axis not named stands
// at its default).
TVarCoordinates CoordinatesOf(TFontContainer& aFont, const TUserLocation& aLocation) {
  TVarCoordinates c;
  TVariationAxes& axes = aFont.VariationAxes();
  for (int32_t i = 0; i < axes.Count(); ++i) {
    const TVariationAxis& a = axes[i];
    if (!a.axisUsed) continue;
    double user = a.defaultValue;
    for (const auto& [tag, v] : aLocation.Values)
      if (a.AxisTag == tag) user = v;
    c.Add(static_cast<float>(a.UserToDesignSpace(user)));
  }
  return c;
}

// The layer the sample panel shapes at: the master at these coordinates, else a location.
void SelectLocation(TFontContainer& aFont, const TVarCoordinates& aCoordinates, TBaseLayerInstance& aInstance) {
  TFontMaster* master = nullptr;
  if (aFont.FontMasters().FindByCoordinates(aCoordinates, master) && master) {
    aInstance.SetLayer(master);
    return;
  }
  TVarTuple tuple;
  aFont.VariationAxes().SetTuple(tuple, aCoordinates);
  aInstance.SetInstance(tuple);
}

// The preview's shaping: every segment with the font's default features, in layout mode. Each
// glyph's offset is taken from its pen position in its segment, the pen moved by the glyphs' own
// advances, so that it compares with hb-shape's.
struct TShapedGlyphs {
  std::vector<TPlacedGlyph> Glyphs;
  std::vector<std::pair<int32_t, int32_t>> Offsets;
};

TShapedGlyphs ShapeAt(TImportedFont& aFont, const std::string& aText, const TBaseLayer* aLayer) {
  TGlyphRun run(aFont.Layout->Font);
  run.ClearAndInit(false);
  run.AddString(Utf8ToUtf16(aText), aLayer);
  run.Prepare(0);
  TOpenTypeFeatureTagRecList tags;
  for (int32_t s = 0; s < run.Count(); ++s) ApplyToRun(aFont.Layout->FeatureSet, run.Items(s), tags, 0, true);
  TShapedGlyphs out;
  out.Glyphs = testing::PlaceRun(run).Glyphs;
  size_t at = 0;
  for (int32_t s = 0; s < run.Count(); ++s) {
    int32_t pen = 0;
    for (int32_t i = 0; i < run.Items(s).Count() && at < out.Glyphs.size(); ++i, ++at) {
      out.Offsets.emplace_back(out.Glyphs[at].X - pen, out.Glyphs[at].Y);
      pen += out.Glyphs[at].Advance;
    }
  }
  return out;
}

// hb-shape's offsets, as given.
std::vector<std::pair<int32_t, int32_t>> Offsets(const std::vector<TPlacedGlyph>& aGlyphs) {
  std::vector<std::pair<int32_t, int32_t>> out;
  int32_t pen = 0;
  for (const TPlacedGlyph& g : aGlyphs) {
    out.emplace_back(g.X - pen, g.Y);
    pen += g.Advance;
  }
  return out;
}

// Glyph ids equal, advances and offsets within one unit; the differences reported. aPlaced counts
// hb-shape's glyphs with an offset (marks on their bases).
int32_t Compare(const TShapedGlyphs& aShaped, const std::vector<TPlacedGlyph>& aTheirs, const std::string& aWhat,
                int32_t& aPlaced) {
  const std::vector<TPlacedGlyph>& aOurs = aShaped.Glyphs;
  std::vector<int32_t> ids, theirIds;
  for (const auto& g : aOurs) ids.push_back(g.Glyph);
  for (const auto& g : aTheirs) theirIds.push_back(g.Glyph);
  if (ids != theirIds) {
    ADD_FAILURE() << aWhat << ": glyphs differ\n ours:" << testing::Describe(aOurs) << "\n   hb:" << testing::Describe(aTheirs);
    return 1;
  }
  const auto& o = aShaped.Offsets;
  const auto t = Offsets(aTheirs);
  int32_t far = 0;
  for (size_t i = 0; i < aOurs.size(); ++i) {
    if (t[i].first != 0 || t[i].second != 0) ++aPlaced;
    if (std::abs(aOurs[i].Advance - aTheirs[i].Advance) <= 1 && std::abs(o[i].first - t[i].first) <= 1 &&
        std::abs(o[i].second - t[i].second) <= 1)
      continue;
    if (++far <= 3)
      ADD_FAILURE() << aWhat << ": glyph " << i << " (id " << ids[i] << ") advance " << aOurs[i].Advance << " vs "
                    << aTheirs[i].Advance << ", offset (" << o[i].first << ", " << o[i].second << ") vs (" << t[i].first
                    << ", " << t[i].second << ")";
  }
  return far;
}

struct TFontCase {
  std::string File;
  // Locations besides the named instances, none of them a master's.
  std::vector<TUserLocation> OffMasters;
};

class VarShapingTest : public ::testing::TestWithParam<TFontCase> {};

// Every named instance of the font and the locations off its masters, every text, against hb-shape
// at the same location.
TEST_P(VarShapingTest, EveryLocationShapesAsHarfBuzz) {
  const TFontCase& c = GetParam();
  if (!std::filesystem::exists(kInterDir + c.File)) GTEST_SKIP() << c.File << " is not installed";
  TImportedFont& font = Imported(c.File);
  ASSERT_NE(font.Layout, nullptr);
  ASSERT_TRUE(font.Container.IsVariable());
  std::vector<TUserLocation> locations;
  TVarInstances& instances = font.Container.VarInstances();
  TVariationAxes& axes = font.Container.VariationAxes();
  for (int32_t i = 0; i < instances.Count(); ++i) {
    TUserLocation l;
    for (int32_t a = 0; a < axes.Count(); ++a)
      if (axes[a].axisUsed)
        l.Values.emplace_back(axes[a].AxisTag,
                              axes[a].DesignSpaceToUser(instances[i].Coordinates[axes[a].LocationIndex]));
    locations.push_back(l);
  }
  ASSERT_GE(locations.size(), 9u);
  int32_t offMaster = 0;
  for (const TUserLocation& l : c.OffMasters) {
    TFontMaster* m = nullptr;
    EXPECT_FALSE(font.Container.FontMasters().FindByCoordinates(CoordinatesOf(font.Container, l), m)) << l.Arg();
    locations.push_back(l);
    ++offMaster;
  }
  EXPECT_GE(offMaster, 5);
  EXPECT_GE(locations.size(), 12u);
  int32_t far = 0, interpolated = 0, placed = 0;
  for (const TUserLocation& l : locations) {
    SCOPED_TRACE(l.Arg());
    TBaseLayerInstance instance;
    SelectLocation(font.Container, CoordinatesOf(font.Container, l), instance);
    ASSERT_NE(instance.Layer(), nullptr);
    if (!instance.Layer()->IsMaster()) ++interpolated;
    const auto hb = testing::HarfBuzz(font.Path, "", "", Texts(), l.Arg());
    ASSERT_EQ(hb.size(), Texts().size());
    for (size_t t = 0; t < Texts().size(); ++t)
      far += Compare(ShapeAt(font, Texts()[t], instance.Layer()), hb[t], l.Arg() + " text " + std::to_string(t), placed);
  }
  EXPECT_EQ(far, 0);
  EXPECT_GE(placed, 5 * static_cast<int32_t>(locations.size()));
  EXPECT_GE(interpolated, 5);
}

INSTANTIATE_TEST_SUITE_P(Inter, VarShapingTest,
                         ::testing::Values(TFontCase{"Inter.var.ttf",
                                                     {{{{"wght", 480}, {"slnt", 0}}},
                                                      {{{"wght", 820}, {"slnt", 0}}},
                                                      {{{"wght", 250}, {"slnt", -3.5}}},
                                                      {{{"wght", 650}, {"slnt", -7}}},
                                                      {{{"wght", 900}, {"slnt", -5}}},
                                                      {{{"wght", 137}, {"slnt", -10}}}}},
                                           TFontCase{"InterDisplay-italic.var.ttf",
                                                     {{{{"wght", 150}}},
                                                      {{{"wght", 480}}},
                                                      {{{"wght", 650}}},
                                                      {{{"wght", 820}}},
                                                      {{{"wght", 875}}}}}),
                         [](const ::testing::TestParamInfo<TFontCase>& aInfo) {
                           return aInfo.index == 0 ? std::string("InterVar") : std::string("InterDisplayItalic");
                         });

// Hit tests at a location off the masters: the box of a laid-out glyph answers a plain test, the
// outline there a precise one (the corner of an O's box is no hit, its stroke is); a space, which
// has no outline, has the cell of its advance between the font's clipping lines as its box.
TEST(VarShaping, PreciseHitTestsAskTheLayersOutlineAtTheLocation) {
  if (!std::filesystem::exists(kInterDir + "Inter.var.ttf")) GTEST_SKIP() << "Inter is not installed";
  TImportedFont& font = Imported("Inter.var.ttf");
  TBaseLayerInstance instance;
  SelectLocation(font.Container, CoordinatesOf(font.Container, {{{"wght", 650}, {"slnt", 0}}}), instance);
  ASSERT_FALSE(instance.Layer()->IsMaster());
  TGlyphRun run(font.Layout->Font);
  run.ClearAndInit(false);
  run.AddString(u"O O", instance.Layer());
  run.Prepare(0);
  TShapingMetrics metrics;
  run.CalcPositions({0, 0, 4000, 400}, 0.05, {0, 0}, true, false, wmHorizontalTB, metrics, false, false);
  TGlyphPositioning& o = run.Items(0).Items(0);
  TGlyphPositioning& space = run.Items(0).Items(1);
  // The layer instance is the interpolated one, and its box is the outline's there.
  EXPECT_TRUE(o.InstanceObject().OwnsLayer());
  const TDoubleRect ink = o.Layer().Outline().BoundingBoxInk();
  EXPECT_EQ(o.Layer().BoundingBoxByMode(gdmColorIfAvailable).Right, ink.Right);
  const auto at = [&](const TGlyphPositioning& aGlyph, double aX, double aY) {
    return TPointF{static_cast<float>(aGlyph.fLeft / aGlyph.fScale + aX), static_cast<float>(aGlyph.fBase / aGlyph.fScale - aY)};
  };
  const double midY = (ink.Top + ink.Bottom) / 2;
  const TPointF corner = at(o, ink.Left + 10, ink.Bottom - 10);
  EXPECT_TRUE(o.GlyphAtPos(corner, false));  // in the box
  EXPECT_FALSE(o.GlyphAtPos(corner, true));  // beside the round outline
  EXPECT_TRUE(o.GlyphAtPos(at(o, ink.Left + 20, midY), true));  // on the stroke
  EXPECT_FALSE(o.GlyphAtPos(at(o, ink.Right + 40, midY), false));
  EXPECT_EQ(run.GlyphAtPos(at(o, ink.Left + 20, midY), true), &o);
  // The space: its advance between the clipping lines at the location.
  const std::unique_ptr<TMetricsInstance> clip = font.Container.FontMasters().MetricsNeeded(*instance.Layer());
  const TDoubleRect cell = space.Layer().BoundingBoxByMode(gdmColorIfAvailable);
  EXPECT_EQ(cell.Left, 0);
  EXPECT_EQ(cell.Right, space.AdvanceWidth());
  EXPECT_EQ(cell.Top, -clip->Metrics().WinDescent);
  EXPECT_EQ(cell.Bottom, clip->Metrics().WinAscent);
  EXPECT_GT(cell.Bottom, 0);
}

// ---- anchors between masters ----

std::string AnchorFixture(const std::string& aArgs) {
  return vm::testing::RunCommand(
      "/usr/bin/python3 " +
      vm::testing::ShellQuote(vm::testing::SourcePath("fontengine/tests/fixtures/anchorvar_fixture.py").string()) + " " + aArgs);
}

// The anchors of the font at a layer, as the fixture prints fontTools' (each class named by its
// mark glyph: the fixture gives every class one).
std::set<std::string> AnchorsAt(TImportedFont& aFont, const TBaseLayer* aLayer) {
  TOpenTypeFeatureSet& set = aFont.Layout->FeatureSet;
  TShapingFont& font = aFont.Layout->Font;
  std::map<const TAnchorClass*, std::string> classMark;
  for (int32_t c = 0; c < set.AnchorClasses().Count(); ++c)
    for (int32_t g = 0; g < font.GlyphCount(); ++g)
      if (set.Anchors().FindAnchorSet(font.Glyph(g), set.AnchorClasses().Items(c), true))
        classMark.try_emplace(set.AnchorClasses().Items(c), font.Glyph(g)->GlyphName());
  std::set<std::string> out;
  testing::ForEachAnchorAt(set, font, aLayer, [&](const TLayoutGlyph& aGlyph, const TAnchorClass* aClass, bool aMark,
                                                  const TOTGPOSAnchor& aAnchor) {
    const auto mark = classMark.find(aClass);
    if (mark == classMark.end()) return;
    out.insert(aMark ? Format("M %s %d %d", {aGlyph.GlyphName(), aAnchor.fXCoord, aAnchor.fYCoord})
                     : Format("B %s %s %d %d", {aGlyph.GlyphName(), mark->second, aAnchor.fXCoord, aAnchor.fYCoord}));
  });
  return out;
}

// "B A acutecomb 100 830" as ("B A acutecomb", (100, 830)).
std::map<std::string, std::pair<int32_t, int32_t>> Coordinates(const std::set<std::string>& aLines) {
  std::map<std::string, std::pair<int32_t, int32_t>> out;
  for (const std::string& line : aLines) {
    const size_t y = line.rfind(' '), x = line.rfind(' ', y - 1);
    out[line.substr(0, x)] = {std::stoi(line.substr(x + 1, y - x - 1)), std::stoi(line.substr(y + 1))};
  }
  return out;
}

// Masters at 0, 0.5 and 1 on the weight axis (user 100, 500, 900), the anchors of the bases and
// marks given at each: at ten locations (the three masters and seven between them) every anchor
// equals fontTools' instancer's, and the shaped marks sit where hb-shape puts them. The top anchor
// of A holds 0, 100 and 100: 100 from the intermediate master on.
TEST(VarAnchors, AnIntermediateMasterGivesFontToolsAnchorsAndHarfBuzzMarks) {
  const std::string path = (vm::testing::TestRoot() / "anchorvar.ttf").string();
  AnchorFixture("build " + vm::testing::ShellQuote(path));
  ASSERT_TRUE(std::filesystem::exists(path));
  std::unique_ptr<TImportedFont> font = Import(path);
  ASSERT_NE(font->Layout, nullptr);
  ASSERT_EQ(font->Container.FontMasters().Count(), 3);  // the default and a master per region peak
  const std::vector<int32_t> weights = {100, 150, 300, 400, 500, 550, 700, 750, 825, 900};
  std::string args = "anchors " + vm::testing::ShellQuote(path);
  for (int32_t w : weights) args += " " + std::to_string(w);
  std::map<int32_t, std::set<std::string>> theirs;
  {
    std::istringstream lines(AnchorFixture(args));
    int32_t at = -1;
    for (std::string line; std::getline(lines, line);) {
      if (line.rfind("L ", 0) == 0) at = std::stoi(line.substr(2));
      else if (!line.empty()) theirs[at].insert(line);
    }
  }
  ASSERT_EQ(theirs.size(), weights.size());
  EXPECT_TRUE(theirs[700].count("B A acutecomb 100 830")) << "the fixture's anchors changed";
  const std::vector<std::string> texts = {"A\u0301 O\u0323 H\u0301 A\u0323 O\u0301"};
  int32_t interpolated = 0, placed = 0;
  for (int32_t w : weights) {
    SCOPED_TRACE("wght=" + std::to_string(w));
    TBaseLayerInstance instance;
    SelectLocation(font->Container, CoordinatesOf(font->Container, {{{"wght", double(w)}}}), instance);
    if (!instance.Layer()->IsMaster()) ++interpolated;
    // The same anchors, each within one unit: an anchor moves to the nearest unit with halves to
    // the even neighbour, where the instancer rounds halves up.
    const std::map<std::string, std::pair<int32_t, int32_t>> ours = Coordinates(AnchorsAt(*font, instance.Layer())),
                                                              expected = Coordinates(theirs[w]);
    ASSERT_EQ(ours.size(), expected.size());
    for (const auto& [key, xy] : expected) {
      ASSERT_TRUE(ours.count(key)) << key;
      EXPECT_LE(std::abs(ours.at(key).first - xy.first), 1) << key;
      EXPECT_LE(std::abs(ours.at(key).second - xy.second), 1) << key;
    }
    const auto hb = testing::HarfBuzz(path, "", "", texts, "wght=" + std::to_string(w));
    ASSERT_EQ(hb.size(), 1u);
    EXPECT_EQ(Compare(ShapeAt(*font, texts[0], instance.Layer()), hb[0], "wght=" + std::to_string(w), placed), 0);
  }
  EXPECT_EQ(interpolated, 7);
  EXPECT_EQ(placed, 5 * static_cast<int32_t>(weights.size()));
}

}  // namespace
}  // namespace vm::fe
