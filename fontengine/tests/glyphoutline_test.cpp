// What a glyph, its layers and its outline answer beyond the layer operations: property setters
// that report their change, colour modes with SVG documents, the anchors following a transform,
// visibility through a component's layer at the same master, the probes and skewed boxes against
// fontTools' boxes, the layer's status texts and metrics checks, and the character list's adding
// by glyph index and its order before the first search.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <functional>
#include <sstream>
#include <string>

#include "fontengine/container/fontcontainer.h"
#include "fontengine/container/glyphlists.h"
#include "fontengine/variations/fontvariationmetrics.h"
#include "fontengine/tests/importedfont.h"
#include "fontengine/tests/containerfixtures.h"
#include "platform/testsupport/process.h"
#include "platform/testsupport/testroot.h"

namespace vm::fe {
namespace {

namespace fs = std::filesystem;

// fontTools' ink box of a glyph: left, bottom, right, top.
std::vector<double> OracleBox(const std::string& aFont, const std::string& aName) {
  std::istringstream line(vm::testing::RunCommand(
      "/usr/bin/python3 " +
      vm::testing::ShellQuote(vm::testing::SourcePath("fontengine/tests/fixtures/layerops_oracle.py").string()) + " " +
      vm::testing::ShellQuote(aFont) + " " + aName));
  std::string name;
  double skip, box[4];
  if (!(line >> name >> skip >> skip >> skip >> skip >> skip >> box[0] >> box[1] >> box[2] >> box[3])) return {};
  return {box[0], box[1], box[2], box[3]};
}

TGlyphContainer& Named(TFontContainer& aFont, const char16_t* aName) {
  TGlyphContainer* g = nullptr;
  EXPECT_TRUE(aFont.GlyphByName(aName, g));
  return *g;
}

TEST(GlyphProperties, SettersReportAChangeAndDropTheCompatibilityState) {
  const struct {
    const char* name;
    std::function<void(TGlyphContainer&)> set;
    bool compatibility;  // the layers' compatibility must be recomputed
  } cases[] = {
      {"class", [](TGlyphContainer& g) { g.SetOTType(gotMark); }, true},
      {"ligature components", [](TGlyphContainer& g) { g.SetLigaCompCount(3); }, true},
      {"export options", [](TGlyphContainer& g) { g.SetExportOptions({eoWeb}); }, false},
      {"auto attach", [](TGlyphContainer& g) { g.SetAutoAttach(true); }, false},
      {"SVG document", [](TGlyphContainer& g) { g.SetColorSVGDocument({'<', 's', 'v', 'g', '/', '>'}); }, false},
  };
  for (const auto& c : cases) {
    TFontContainer font;
    TFontMaster* bold = testing::AddWeightMasters(font, 400, 400, 900, {1})[0];
    TGlyphContainer& g = font.AddGlyph(u"a");
    EXPECT_EQ(g.ExportOptions(), TGlyphExportOptions{eoAll});  // a new glyph is exported everywhere
    g.Layers().AddMaster(bold);
    for (int32_t i = 0; i < 2; ++i) {
      TContour& contour = g.Layers()[i].Outline().Elements().AddPath(bcQuadraticTTF).Contour();
      for (int32_t p = 0; p < 3; ++p) contour.AddNewPoint(p * 100, (p % 2) * 100, true);
    }
    ASSERT_TRUE(g.Layers().CompatibleLayers());
    // The bold layer gains a point unreported: the kept state says compatible until it is dropped.
    TOutlineBase& boldOutline = g.Layers()[1].Outline();
    auto report = std::move(boldOutline.Elements().OnChange);
    boldOutline.Elements()[0].AsPath()->Contour().AddNewPoint(50, 50, true);
    boldOutline.Elements().OnChange = std::move(report);
    ASSERT_TRUE(g.Layers().CompatibleLayers());
    g.ResetStates();
    c.set(g);
    EXPECT_TRUE(g.Has(gsPropertyChanged)) << c.name;
    EXPECT_EQ(g.Layers().CompatibleLayers(), !c.compatibility) << c.name;
    // Setting the same value again is no change.
    g.ResetStates();
    c.set(g);
    EXPECT_FALSE(g.Has(gsPropertyChanged)) << c.name;
  }
}

TEST(GlyphProperties, ColourModesSeeTheSvgDocument) {
  const struct {
    const char* name;
    bool layers, svg;
    TGlyphDrawMode normalized;
    bool hasColor;
  } cases[] = {
      {"nothing", false, false, gdmMonochrome, false},
      {"svg only", false, true, gdmColorSVG, true},
      {"colour layers only", true, false, gdmColorCOLR, true},
      {"both", true, true, gdmColorCOLR, true},
  };
  for (const auto& c : cases) {
    TFontContainer font;
    TFontMaster& def = *font.FontMasters().DefaultMaster();
    def.Metrics().WinAscent = 900;
    def.Metrics().WinDescent = 300;
    TGlyphContainer& g = font.AddGlyph(u"a");
    TGlyphContainer& layer = font.AddGlyph(u"a.layer");
    g.Metrics().InitAW(500);
    testing::AddSquare(layer.MainOutline(), 100, 200);
    if (c.layers) g.ColorGlyphs().Add(&layer, 0);
    if (c.svg) g.SetColorSVGDocument({'<', 's', 'v', 'g', '/', '>'});
    EXPECT_EQ(g.ModeNormalized(gdmColorIfAvailable), c.normalized) << c.name;
    EXPECT_EQ(g.ModeNormalized(gdmMonochrome), gdmMonochrome) << c.name;
    EXPECT_EQ(g.HasColor(), c.hasColor) << c.name;
    // The colour-layer modes measure the colour layers when there are any; otherwise (an SVG
    // document alone among them) the advance between the clipping lines.
    const TDoubleRect colour{100, 0, 300, 200}, cell{0, -300, 500, 900};
    for (TGlyphDrawMode mode : {gdmColorCOLR, gdmColorDev})
      EXPECT_EQ(g.MainLayer().BoundingBoxByMode(mode), c.layers ? colour : cell) << c.name << " mode " << mode;
    g.ClearColor();
    EXPECT_FALSE(g.HasColor()) << c.name;
  }
}

// DejaVu Sans' O: probes and boxes against fontTools' ink box.
class DejaVuOutline : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!fs::exists(testing::kDejaVuSans)) GTEST_SKIP() << "DejaVu Sans is not installed";
    fFont = testing::ImportLayoutFont(testing::kDejaVuSans, false);
  }
  TFontContainer& Font() { return *fFont->Font; }
  std::unique_ptr<testing::TImportedFont> fFont;
};

TEST_F(DejaVuOutline, ProbesMeetTheOutlineAtItsInkBox) {
  const std::vector<double> box = OracleBox(testing::kDejaVuSans, "O");
  ASSERT_EQ(box.size(), 4u) << "fontTools could not run";
  const TOutlineBase& o = Named(Font(), u"O").MainOutline();
  const double midY = (box[1] + box[3]) / 2, midX = (box[0] + box[2]) / 2;
  TCoordinatePoint p;
  ASSERT_TRUE(o.HasPointOnOutlineMostLeft(midY, p));
  EXPECT_NEAR(p.X, box[0], 1);
  ASSERT_TRUE(o.HasPointOnOutlineMostRight(midY, p));
  EXPECT_NEAR(p.X, box[2], 1);
  ASSERT_TRUE(o.HasPointOnOutlineMostTop(midX, p));
  EXPECT_NEAR(p.Y, box[3], 1);
  // From the bottom: the outer contour's bottom, then the counter's bottom above it.
  ASSERT_TRUE(o.HasPointOnOutlineVertTopBot(midX, p));
  EXPECT_GT(p.Y, box[1] + 1);
  EXPECT_LT(p.Y, midY);
  ASSERT_TRUE(o.HasPointOnCenterLeftStem(midY, p));
  EXPECT_GT(p.X, box[0]);
  EXPECT_LT(p.X, midX);
  EXPECT_FALSE(o.HasPointOnOutlineMostLeft(box[3] + 100, p));  // above the glyph nothing meets

  // Unskewed, the whole outline's visual box is fontTools' box.
  const TDoubleRect v = o.VisualBoundingBoxSkewed(0);
  EXPECT_NEAR(v.Left, box[0], 0.5);
  EXPECT_NEAR(v.Bottom, box[3], 0.5);
  // Skewed by 12 degrees about (0, 0): x moves by y tan(12°), so the box's right grows.
  const TDoubleRect s = o.VisualBoundingBoxSkewed(12 * M_PI / 180);
  EXPECT_GT(s.Right, v.Right);
  EXPECT_LE(s.Right, v.Right + box[3] * std::tan(12 * M_PI / 180) + 0.5);
}

TEST_F(DejaVuOutline, ComponentBoxesAndSelectionDecomposition) {
  const std::vector<double> acute = OracleBox(testing::kDejaVuSans, "Acute");
  ASSERT_EQ(acute.size(), 4u);
  TGlyphContainer& g = Named(Font(), u"Aacute");
  TOutlineBase& o = g.MainOutline();
  int32_t index = -1;
  for (int32_t i = 0; i < o.Elements().Count(); ++i)
    if (o.Elements()[i].ElementType() == etComponent && o.Elements()[i].AsComponent()->Component().Glyph()->Name == u"Acute")
      index = i;
  ASSERT_GE(index, 0);
  const TCM m = o.Elements()[index].AsComponent()->Component().Matrix();
  const TDoubleRect b = o.GlyphVisualBoundingBox(index);
  EXPECT_NEAR(b.Left, acute[0] + m[2], 0.5);
  EXPECT_NEAR(b.Top, acute[1] + m[5], 0.5);
  EXPECT_NEAR(o.ElementVisualBoundingBox(index).Right, acute[2] + m[2], 0.5);
  EXPECT_EQ(o.GlyphVisualBoundingBox(-1).Right, 0);  // no element there

  const int32_t points = Named(Font(), u"Acute").MainOutline().NumberOfPoints();
  TElementSelection in, out;
  in.AddSelection(index);
  o.Instructions() = {0xB0, 0x01};
  o.Decompose(in, out);
  EXPECT_EQ(o.NumberOfComponentsElements(), 1);
  EXPECT_EQ(o.NumberOfPoints(), points);
  ASSERT_GT(out.Count(), 0);
  for (int32_t i : out.Items()) EXPECT_EQ(o.Elements()[i].ElementType(), etPath);
  EXPECT_FALSE(o.HasHintingData());
  TElementSelection none, out2;
  o.Decompose(none, out2);  // an empty selection changes nothing
  EXPECT_EQ(o.NumberOfComponentsElements(), 1);
}

TEST_F(DejaVuOutline, TransformsMoveTheGlyphsAnchors) {
  TGlyphContainer& g = Named(Font(), u"a");
  TImportedLayout& layout = fFont->Layout();
  TAnchorContainer* anchors = layout.FeatureSet.Anchors().ByGlyph(layout.Font.Of(&g));
  ASSERT_NE(anchors, nullptr) << "DejaVu Sans' a has mark anchors";
  const TBaseLayer* master = nullptr;  // the default master's anchors
  const auto collect = [&] {
    std::vector<std::pair<int, int>> out;
    anchors->VarAnchorSetList().ForEach([&](const TVarAnchorSet& s) {
      if (const TVarAnchorLayerPrimary* l = s.AnchorsLayers().FindByLayer(master))
        for (int32_t i = 0; i < l->Anchors().Count(); ++i)
          if (const TOTGPOSAnchor* a = l->Anchors().FindAnchor(i); TOTGPOSAnchor::IsDefined(a))
            out.emplace_back(a->fXCoord, a->fYCoord);
    });
    return out;
  };
  const auto before = collect();
  ASSERT_FALSE(before.empty());
  g.MainOutline().MoveOutline(10, -20);
  const auto after = collect();
  ASSERT_EQ(after.size(), before.size());
  for (size_t i = 0; i < before.size(); ++i) {
    EXPECT_EQ(after[i].first, before[i].first + 10);
    EXPECT_EQ(after[i].second, before[i].second - 20);
  }
  // A pending horizontal difference moves them with the outline.
  TOutlineMetrics& m = g.MainLayer().Metrics();
  m.InitHmtxMetrics(g.MainOutline().BoundingBox().Left + 5, m.ValueAW());
  ASSERT_EQ(m.HorDiff(), 5);
  g.MainLayer().ProcessHorDiff();
  const auto moved = collect();
  ASSERT_EQ(moved.size(), after.size());
  for (size_t i = 0; i < after.size(); ++i) {
    EXPECT_EQ(moved[i].first, after[i].first + 5);
    EXPECT_EQ(moved[i].second, after[i].second);
  }
}

TEST_F(DejaVuOutline, LayerStatusTextsAndMetricsChecks) {
  TGlyphContainer& g = Named(Font(), u"O");
  TBaseGlyphLayer& layer = g.MainLayer();
  layer.SetSelectionMode(smPoint);
  TGlyphLayerSelection& s = layer.Selection();
  s.ClearPointSelection();
  EXPECT_EQ(layer.GetStatusGlyphInfoPoints(), "");
  TTrueTypePoint* first = nullptr;
  ASSERT_TRUE(g.MainOutline().Elements().GetNode(0, 0, first));
  s.AddPointSelection(0, 0);
  const std::string one = layer.GetStatusGlyphInfoPoints();
  EXPECT_EQ(one.rfind(std::string(first->OnCurve ? "Node" : "Handle") + " [contour index: 0 point index: 0] selected (", 0), 0u)
      << one;
  EXPECT_EQ(one.find(" Angle (") != std::string::npos, first->OnCurve) << one;

  // Two points sharing x 100: "(100, *)" and their distance.
  TFontContainer font;
  TGlyphContainer& two = font.AddGlyph(u"two");
  TContour& c = two.MainOutline().Elements().AddPath(bcQuadraticTTF).Contour();
  c.AddNewPoint(100, 0, true);
  c.AddNewPoint(100, 30, true);
  c.AddNewPoint(140, 30, true);
  TBaseGlyphLayer& l2 = two.MainLayer();
  l2.SetSelectionMode(smPoint);
  l2.Selection().AddPointSelection(0, 0);
  l2.Selection().AddPointSelection(0, 1);
  EXPECT_EQ(l2.GetStatusGlyphInfoPoints(), "2 points selected (100, *), distance between them (30.0000)");
  TSelectedPointInfo info;
  ASSERT_TRUE(l2.GetSelectedPointInfo(info));
  EXPECT_TRUE(info.SameX);
  EXPECT_FALSE(info.SameY);
  EXPECT_TRUE(info.SameCurveType);
  l2.SetSelectionMode(smElement);
  EXPECT_FALSE(l2.GetSelectedPointInfo(info));

  // Metrics checks over the real O, a combining mark with an advance and a box past 16384.
  EXPECT_FALSE(layer.HasOutlineMetricsIssues());
  EXPECT_FALSE(g.HasOutlineMetricsIssues());
  TGlyphContainer& acute = Named(Font(), u"acutecomb");
  EXPECT_FALSE(acute.HasOutlineMetricsIssues());
  acute.MainLayer().Metrics().InitAW(500);
  EXPECT_TRUE(acute.MainLayer().HasOutlineMetricsIssues());
  TGlyphContainer& far = Named(Font(), u"period");
  far.MainOutline().MoveOutline(16384, 0);
  EXPECT_TRUE(far.MainLayer().HasOutlineMetricsIssues());

  // The SVG mode always gives the metrics box; monochrome the ink box.
  const TDoubleRect ink = layer.BoundingBoxByMode(gdmMonochrome);
  EXPECT_EQ(ink.Left, g.MainOutline().BoundingBoxInk().Left);
  const TDoubleRect cell = layer.BoundingBoxByMode(gdmColorSVG);
  EXPECT_EQ(cell.Left, 0);
  EXPECT_EQ(cell.Right, layer.Metrics().IntValueAW());
  EXPECT_FALSE(layer.HasColorMetricsIssues());
}

TEST_F(DejaVuOutline, AComponentIsVisibleByItsLayerAtTheSameMaster) {
  // A second master: the composite's layer there sees its component's layer there.
  TFontContainer& f = Font();
  TGlyphContainer& g = Named(f, u"Aacute");
  TFontMaster& bold = testing::AddWeightMaster(f, 400, 400, 900);
  TGlyphLayerMaster& composite = g.Layers().ForceMaster(&bold, false);
  composite.Outline().Assign(g.MainOutline());
  for (const TCompositeMember* m : g.MainOutline().Elements().OutlineComponents())
    m->Glyph()->Layers().ForceMaster(&bold, false);  // empty layers there
  EXPECT_TRUE(g.MainOutline().HasOutlines());
  EXPECT_FALSE(composite.Outline().HasOutlines());
  Named(f, u"A").Layers().FindByMaster(&bold)->Outline().Assign(Named(f, u"A").MainOutline());
  EXPECT_TRUE(composite.Outline().HasOutlines());
}

TEST(OutlineValidation, LimitsOfTheChecks) {
  TFontContainer font;
  TGlyphContainer& g = font.AddGlyph(u"a");
  TContour& c = g.MainOutline().Elements().AddPath(bcQuadraticTTF).Contour();
  for (int32_t i = 0; i < 10; ++i) c.AddNewPoint(i, i % 2, true);
  EXPECT_TRUE(g.MainOutline().AllowValidation());
  const int64_t saved = OutlineValidationMaxPoints;
  OutlineValidationMaxPoints = 9;
  EXPECT_FALSE(g.MainOutline().AllowValidation());
  OutlineValidationMaxPoints = saved;
}

TEST(CharacterList, KeepsItsAddingOrderUntilTheFirstSearch) {
  TFontContainer font;
  for (const char16_t* n : {u"a", u"b", u"c"}) font.AddGlyph(n);
  TCharacterList list(&font);
  for (int64_t cp : {0x63, 0x62, 0x61}) list.Add(cp, static_cast<int32_t>(0x63 - cp));
  EXPECT_EQ(list[0].Codepoint(), 0x63);  // as added
  EXPECT_EQ(list[2].Codepoint(), 0x61);
  int32_t at = -1;
  EXPECT_TRUE(list.Find(0x62, at));
  EXPECT_EQ(at, 1);
  EXPECT_EQ(list[0].Codepoint(), 0x61);  // sorted by the search
  EXPECT_EQ(list.Add(0x60, 2), 0);       // now inserted in order
  EXPECT_THROW(list.Add(0x64, 3), EListError);

  TFontContainer other;
  for (const char16_t* n : {u"x", u"y", u"z"}) other.AddGlyph(n);
  TCharacterList copy(&other);
  copy.Assign(list);
  ASSERT_EQ(copy.Count(), list.Count());
  for (int32_t i = 0; i < copy.Count(); ++i) {
    EXPECT_EQ(copy[i].Codepoint(), list[i].Codepoint());
    EXPECT_EQ(copy[i].Glyph(), &other.Glyph(list[i].Glyph()->Index()));
  }
  list.Clear();
  list.Add(0x70, 0);
  list.Add(0x6F, 1);
  EXPECT_EQ(list[0].Codepoint(), 0x6F);  // a cleared list keeps order
}

TEST(GlyphContainerList, CountsTheGlyphsOfAScript) {
  TFontContainer font;
  TGlyphContainerList list;
  for (const auto& [name, cp] : {std::pair{u"a", 0x61}, std::pair{u"alpha", 0x3B1}, std::pair{u"b", 0x62}}) {
    TGlyphContainer& g = font.AddGlyph(name);
    font.AddCharacter(cp, g.Index());
    list.Add(&g);
  }
  const uint32_t latin = font.Glyph(0).GetScript(), greek = font.Glyph(1).GetScript();
  ASSERT_NE(latin, greek);
  EXPECT_EQ(list.ByScript(latin), 2);
  EXPECT_EQ(list.ByScript(greek), 1);
}

}  // namespace
}  // namespace vm::fe
