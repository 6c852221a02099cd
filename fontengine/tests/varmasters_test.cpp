// A variable font that fontTools' varLib builds at test time from three small masters on one axis
// (fixtures/varmasters_fixture.py: masters at 0, 0.5 and 1, outlines, advances, GPOS values,
// anchors and MVAR metrics that vary, not on one line through the three), imported: at ten
// locations its glyph layers, advances, GPOS values, anchors and font-wide metrics are what
// fontTools' instancer makes of the font there; a component whose transform varies between the
// master files follows the model varLib interpolates with; and the font-wide metrics of Debian's
// Inter between its masters are the instancer's too.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <filesystem>
#include <map>
#include <set>
#include <sstream>

#include "fontengine/container/glyphlayerinterpolator.h"
#include "fontengine/container/layervaroutline.h"
#include "fontengine/tests/containerfixtures.h"
#include "fontengine/tests/gposvaluewalk.h"
#include "fontengine/tests/importedfont.h"
#include "fontengine/variations/fontvariationmetrics.h"
#include "fontengine/variations/interpolators.h"
#include "platform/testsupport/files.h"

namespace vm::fe {
namespace {

namespace fs = std::filesystem;

std::string Fixture(const std::string& aArgs) {
  return vm::testing::RunCommand(
      "/usr/bin/python3 " +
      vm::testing::ShellQuote(vm::testing::SourcePath("fontengine/tests/fixtures/varmasters_fixture.py").string()) + " " +
      aArgs);
}

// The masters and the variable font, built in the test's root.
fs::path FixtureFolder() {
  const fs::path dir = vm::testing::TestRoot() / "varmasters";
  if (!fs::exists(dir / "VarMasters.ttf")) Fixture("build " + vm::testing::ShellQuote(dir.string()));
  return dir;
}

struct TTheirGlyph {
  char Kind = 'G';  // G: contour points, C: component offsets
  int32_t Advance = 0, Lsb = 0;
  std::vector<double> Values;
};

// One location of the fixture's lines.
struct TTheirLocation {
  std::string Text;
  TVarTuple Tuple;
  std::vector<TTheirGlyph> Glyphs;  // by glyph id
  std::map<std::string, int32_t> Metrics;
  int32_t Ascender = 0, Descender = 0, LineGap = 0;
  double ItalicAngle = 0;
  std::set<std::string> Values;  // the V lines
  // The A lines: "<glyph> <mark|base> <class>" -> the anchor.
  std::map<std::string, std::pair<int32_t, int32_t>> Anchors;
};

std::vector<TTheirLocation> Parse(const std::string& aOutput, const std::vector<std::string>& aLocations) {
  std::vector<TTheirLocation> out;
  std::istringstream lines(aOutput);
  std::string line;
  while (std::getline(lines, line)) {
    std::istringstream in(line);
    std::string kind;
    in >> kind;
    if (kind == "L") {
      TTheirLocation& l = out.emplace_back();
      l.Text = out.size() <= aLocations.size() ? aLocations[out.size() - 1] : "";
      std::string tag;
      for (double v; in >> tag >> v;) l.Tuple.Add(v);
    } else if (out.empty()) {
      continue;
    } else if (kind == "G" || kind == "C") {
      TTheirGlyph g;
      g.Kind = kind[0];
      std::string name;
      size_t gid = 0;
      in >> gid >> name >> g.Advance >> g.Lsb;
      for (double v; in >> v;) g.Values.push_back(v);
      out.back().Glyphs.resize(std::max(out.back().Glyphs.size(), gid + 1));
      out.back().Glyphs[gid] = std::move(g);
    } else if (kind == "M") {
      std::string tag;
      int32_t v = 0;
      in >> tag >> v;
      out.back().Metrics[tag] = v;
    } else if (kind == "X") {
      in >> out.back().Ascender >> out.back().Descender >> out.back().LineGap >> out.back().ItalicAngle;
    } else if (kind == "V") {
      out.back().Values.insert(line);
    } else if (kind == "A") {
      std::string glyph, side, cls;
      int32_t x = 0, y = 0;
      in >> glyph >> side >> cls >> x >> y;
      out.back().Anchors[glyph + " " + side + " " + cls] = {x, y};
    }
  }
  return out;
}

std::string Join(const std::vector<std::string>& aItems) {
  std::string s;
  for (const std::string& i : aItems) s += " " + vm::testing::ShellQuote(i);
  return s;
}

// The font-wide metrics of the container at a location against the instancer's: every MVAR tag
// whose table the font has, the 'hhea' lengths and the italic angle. The caret offset of a slanted
// font is the importer's own (measured on the I when the font gives none), not the font's.
void ExpectMetricsAt(TFontContainer& aFont, const TTheirLocation& aTheirs) {
  const TLayerInterpolated location(aTheirs.Tuple);
  const std::unique_ptr<TMetricsInstance> metrics = aFont.FontMasters().MetricsNeeded(location);
  ASSERT_FALSE(aTheirs.Metrics.empty());
  const bool slanted = aFont.FontMasters().DefaultMaster()->MetricsEx().ItalicAngle != 0 ||
                       aFont.VariationAxes().FindByTag("slnt");
  for (const auto& [tag, value] : aTheirs.Metrics)
    if (tag != "hcof" || !slanted) EXPECT_EQ(metrics->Metrics().Value(tag), value) << tag;
  EXPECT_EQ(metrics->MetricsEx().Ascender, aTheirs.Ascender);
  EXPECT_EQ(metrics->MetricsEx().Descender, aTheirs.Descender);
  EXPECT_EQ(metrics->MetricsEx().LineGap, aTheirs.LineGap);
  // The instancer takes the angle from the slant it is given; the location here is that slant
  // in F2Dot14 steps (10 / 16384 degrees on Inter's axis).
  EXPECT_NEAR(metrics->MetricsEx().ItalicAngle, aTheirs.ItalicAngle, 1e-3);
}

// The anchors of the font at a location against the instancer's, each within one unit: an anchor
// moves to the nearest unit with halves to the even neighbour, where the instancer rounds halves
// up. A class goes by the number fontTools gives its mark glyphs.
void ExpectAnchorsAt(testing::TImportedFont& aFont, const TBaseLayer& aLayer, const TTheirLocation& aTheirs) {
  std::map<std::string, std::string> markClass;
  for (const auto& [key, xy] : aTheirs.Anchors) {
    std::istringstream k(key);
    std::string glyph, side, cls;
    k >> glyph >> side >> cls;
    if (side == "mark") markClass[glyph] = cls;
  }
  struct TOurs {
    std::string Glyph;
    const TAnchorClass* Class;
    bool Mark;
    int32_t X, Y;
  };
  std::vector<TOurs> ours;
  std::map<const TAnchorClass*, std::string> number;
  testing::ForEachAnchorAt(aFont.Set(), aFont.Layout().Font, &aLayer,
                           [&](const TLayoutGlyph& aGlyph, const TAnchorClass* aClass, bool aMark, const TOTGPOSAnchor& aAnchor) {
                             ours.push_back({aGlyph.GlyphName(), aClass, aMark, aAnchor.fXCoord, aAnchor.fYCoord});
                             if (const auto n = markClass.find(aGlyph.GlyphName()); aMark && n != markClass.end())
                               number[aClass] = n->second;
                           });
  ASSERT_EQ(ours.size(), aTheirs.Anchors.size());
  for (const TOurs& o : ours) {
    const std::string key = o.Glyph + (o.Mark ? " mark " : " base ") + number[o.Class];
    const auto their = aTheirs.Anchors.find(key);
    ASSERT_NE(their, aTheirs.Anchors.end()) << key;
    EXPECT_LE(std::abs(o.X - their->second.first), 1) << key;
    EXPECT_LE(std::abs(o.Y - their->second.second), 1) << key;
  }
}

std::string ValueText(const TOTGPOSValue& aValue) {
  return Format("%d %d %d %d", {aValue.fXPlacement, aValue.fYPlacement, aValue.fXAdvance, aValue.fYAdvance});
}

// Ten locations: the default, the two other masters and seven between them.
const std::vector<std::string> kLocations = {"wght=400", "wght=430", "wght=500", "wght=525", "wght=600",
                                             "wght=650", "wght=700", "wght=777", "wght=850", "wght=900"};

TEST(VarMasters, TenLocationsGiveTheInstancersOutlinesAdvancesGPOSValuesAnchorsAndMetrics) {
  const fs::path dir = FixtureFolder();
  const std::string path = (dir / "VarMasters.ttf").string();
  const std::unique_ptr<testing::TImportedFont> font = testing::ImportLayoutFont(path, true);
  TFontContainer& container = *font->Font;
  // A master at each of the masters' places; metrics vary between them.
  TFontMasters& masters = container.FontMasters();
  ASSERT_EQ(masters.Count(), 3);
  for (double at : {0.5, 1.0}) {
    TFontMaster* m = nullptr;
    ASSERT_TRUE(masters.FindByTuple(testing::Tuple({at}), m)) << at;
    EXPECT_TRUE(m->IsPrimary());
  }
  EXPECT_TRUE(masters.HasVariableMetrics());
  const std::vector<TTheirLocation> theirs = Parse(Fixture("instance " + vm::testing::ShellQuote(path) + Join(kLocations)), kLocations);
  ASSERT_EQ(theirs.size(), kLocations.size());
  for (const TTheirLocation& t : theirs) {
    SCOPED_TRACE(t.Text);
    ASSERT_EQ(t.Glyphs.size(), static_cast<size_t>(container.GlyphCount()));
    const TLayerInterpolated location(t.Tuple);
    for (int32_t g = 0; g < container.GlyphCount(); ++g) {
      TGlyphContainer& glyph = container.Glyph(g);
      SCOPED_TRACE(g);
      const std::unique_ptr<TLayerInstance> instance = glyph.Layers().InstanceNeededEx(location);
      TGlyphLayerNew& layer = instance->Layer();
      const TVarGlyphOutline ours = VarOutlineOfLayer(layer);
      const TTheirGlyph& their = t.Glyphs[static_cast<size_t>(g)];
      std::vector<double> values;
      if (their.Kind == 'C') {
        for (const TVarComponent& c : ours.Components) values.insert(values.end(), {c.OffsetX, c.OffsetY});
      } else {
        for (const TCoordinatePoint& p : ours.Points) values.insert(values.end(), {p.X - ours.HorizontalOffset, p.Y});
      }
      ASSERT_EQ(values.size(), their.Values.size());
      // The instancer's coordinates are the deltas' sums unrounded; the font's deltas whole units.
      for (size_t i = 0; i < values.size(); ++i) EXPECT_NEAR(values[i], their.Values[i], 0.5 + 1e-6) << "value " << i;
      EXPECT_EQ(layer.Metrics().IntValueAW(), their.Advance);
      if (their.Kind == 'G' && !ours.Points.empty()) {
        EXPECT_EQ(layer.Metrics().IntValueHmxtLSB(), their.Lsb);
      }
    }
    ExpectMetricsAt(container, t);
    std::set<std::string> values;
    testing::ForEachGPOSValue(font->Set(), [&](const char* aKind, const std::string& aFirst, const std::string& aSecond,
                                               int aSide, const TOTGPOSValue& aValue, const TGPOSValueLayers& aLayers) {
      values.insert(Format("V %s %s %s %d %s", {aKind, aFirst, aSecond, aSide, ValueText(ValueAtLayer(aValue, aLayers, &location))}));
    });
    EXPECT_EQ(values, t.Values);
    ASSERT_FALSE(t.Anchors.empty());
    ExpectAnchorsAt(*font, location, t);
  }
}

// varLib cannot vary a component's transform (it leaves such a glyph static): the master layers
// take the transforms of the master files, and the glyph interpolator gives at every location what
// fontTools' VariationModel, the model varLib interpolates everything else with, gives.
TEST(VarMasters, AComponentWhoseTransformVariesFollowsTheMastersModel) {
  const fs::path dir = FixtureFolder();
  const std::unique_ptr<testing::TImportedFont> font = testing::ImportLayoutFont((dir / "VarMasters.ttf").string(), true);
  TFontContainer& container = *font->Font;
  TGlyphContainer* glyph = nullptr;
  ASSERT_TRUE(container.GlyphByName(u"Ascaled", glyph));
  std::vector<std::string> weights;
  for (const std::string& l : kLocations) weights.push_back(l.substr(5));
  std::istringstream lines(Fixture("transforms " + vm::testing::ShellQuote(dir.string()) + Join(weights)));
  struct TTransform {
    double Weight;
    std::array<double, 6> V;  // xx xy yx yy dx dy
  };
  std::vector<TTransform> atMasters, atLocations;
  for (std::string t, which; lines >> t >> which;) {
    TTransform x{};
    lines >> x.Weight;
    for (double& v : x.V) lines >> v;
    (which == "master" ? atMasters : atLocations).push_back(x);
  }
  ASSERT_EQ(atMasters.size(), 3u);
  ASSERT_EQ(atLocations.size(), kLocations.size());
  const TVariationAxis& wght = container.VariationAxes()[0];
  auto member = [](TBaseGlyphLayer& aLayer) -> TCompositeMember& {
    return *aLayer.Outline().Elements().OutlineComponents().at(0);
  };
  // The variable font holds the first master's transform.
  EXPECT_DOUBLE_EQ(member(glyph->Layers()[0]).xScale, atMasters[0].V[0]);
  for (size_t m = 1; m < atMasters.size(); ++m) {
    TFontMaster* master = nullptr;
    ASSERT_TRUE(container.FontMasters().FindByTuple(testing::Tuple({wght.UserToNormalized(atMasters[m].Weight)}), master));
    TGlyphLayerMaster& layer = glyph->Layers().ForceMaster(master, false);
    layer.Outline().Assign(glyph->MainOutline());
    TCompositeMember& c = member(layer);
    c.xScale = atMasters[m].V[0], c.scale01 = atMasters[m].V[1], c.scale10 = atMasters[m].V[2], c.yScale = atMasters[m].V[3];
    c.offsetX = atMasters[m].V[4], c.offsetY = atMasters[m].V[5];
    layer.Outline().Changed();
    EXPECT_TRUE(layer.CompatibilityIssues().Contains(lciOutlineGlyphMatrix));
  }
  for (const TTransform& t : atLocations) {
    SCOPED_TRACE(t.Weight);
    const TLayerInterpolated location(testing::Tuple({wght.UserToNormalized(t.Weight)}));
    const std::unique_ptr<TLayerInstance> instance = glyph->Layers().InstanceNeededEx(location);
    const TCompositeMember& c = member(instance->Layer());
    const double ours[] = {c.xScale, c.scale01, c.scale10, c.yScale, c.offsetX, c.offsetY};
    for (size_t k = 0; k < 6; ++k) EXPECT_NEAR(ours[k], t.V[k], 1e-9) << k;
  }
}

// The font-wide metrics between the masters of real fonts (Inter varies its italic angle with its
// slant; the fixture varies its MVAR metrics), against the instancer at locations off every master.
TEST(VarMasters, FontMetricsBetweenMastersAreTheInstancers) {
  const struct {
    std::string path;
    std::vector<std::string> locations;
  } fonts[] = {
      {"/usr/share/fonts/truetype/inter-vf/Inter.var.ttf",
       {"wght=250,slnt=0", "wght=480,slnt=-3", "wght=612,slnt=-8.25", "wght=820,slnt=-1", "wght=333,slnt=-6.5",
        "wght=900,slnt=-10"}},
      {"/usr/share/fonts/truetype/inter-vf/InterDisplay-italic.var.ttf", {"wght=150", "wght=480", "wght=777"}},
      {"", {"wght=420", "wght=612", "wght=888"}},
  };
  for (const auto& f : fonts) {
    const std::string path = f.path.empty() ? (FixtureFolder() / "VarMasters.ttf").string() : f.path;
    SCOPED_TRACE(path);
    if (!fs::exists(path)) GTEST_SKIP() << path << " is not installed";
    const std::unique_ptr<testing::TImportedFont> font = testing::ImportLayoutFont(path, true);
    const std::vector<TTheirLocation> theirs =
        Parse(Fixture("metrics " + vm::testing::ShellQuote(path) + Join(f.locations)), f.locations);
    ASSERT_EQ(theirs.size(), f.locations.size());
    for (const TTheirLocation& t : theirs) {
      SCOPED_TRACE(t.Text);
      ExpectMetricsAt(*font->Font, t);
    }
  }
}

}  // namespace
}  // namespace vm::fe
