// The layers of a glyph: which layer is the default, finding and making layers for masters and
// locations, the compatibility state and the selection it shares, when the interpolation is
// discarded, masks, tags and the layer operations. Fixtures: a font with a weight axis and a
// second master at wght 900, and glyphs drawn as small squares.
#include <gtest/gtest.h>

#include "fontengine/container/fontcontainer.h"
#include "fontengine/container/glyphlayerinterpolator.h"
#include "fontengine/container/glyphlayers.h"
#include "fontengine/core/appsettings.h"
#include "fontengine/core/fontstreams.h"
#include "fontengine/tests/containerfixtures.h"

namespace vm::fe {
namespace {

using testing::Tuple;
using testing::AddSquare;

struct WeightFont {
  TFontContainer font;
  TFontMaster* regular;
  TFontMaster* bold;
  WeightFont() {
    bold = testing::AddWeightMasters(font, 400, 400, 900, {1})[0];
    regular = font.FontMasters().DefaultMaster();
  }
};

TEST(GlyphLayers, ANewGlyphHasOneLayerAtTheDefaultMasterWhichHoldsItsOutlineAndMetrics) {
  WeightFont f;
  TGlyphContainer& g = f.font.AddGlyph(u"a");
  ASSERT_EQ(g.Layers().Count(), 1);
  EXPECT_EQ(g.Layers()[0].Master(), f.regular);
  EXPECT_EQ(g.Layers().DefaultMaster(), &g.Layers()[0]);
  EXPECT_EQ(&g.MainOutline(), g.Layers().MainOutline());
  g.Metrics().InitAW(600);
  EXPECT_EQ(g.Layers()[0].Metrics().IntValueAW(), 600);
  EXPECT_EQ(g.Layers()[0].GlyphIndex(), g.Index());
  EXPECT_EQ(g.Layers()[0].FontContainer(), &f.font);
}

TEST(GlyphLayers, TheDefaultLayerIsTheDefaultMastersUnlessIgnoredThenTheFirstNotIgnored) {
  WeightFont f;
  TGlyphContainer& g = f.font.AddGlyph(u"a");
  TGlyphLayerMaster& regular = g.Layers()[0];
  TGlyphLayerMaster& bold = g.Layers().AddMaster(f.bold);
  EXPECT_EQ(g.Layers().DefaultMaster(), &regular);
  regular.SetIgnore(true);
  EXPECT_EQ(g.Layers().DefaultMaster(), &bold);
  bold.SetIgnore(true);
  EXPECT_EQ(g.Layers().DefaultMaster(), nullptr);
  EXPECT_EQ(g.Layers().MainOutline(), nullptr);
  // Without a default layer every layer is incompatible.
  g.Layers().InvalidateCompatibility();
  EXPECT_EQ(regular.CompatibilityIssues(), TInterpolationIssues{lciOutlines});
  EXPECT_EQ(bold.CompatibilityIssues(), TInterpolationIssues{lciOutlines});
  EXPECT_FALSE(g.Layers().CompatibleLayers());
  // The glyph still answers with an outline: the first layer's.
  EXPECT_EQ(&g.MainOutline(), &regular.Outline());
}

TEST(GlyphLayers, FindingAndMakingLayersForMastersAndLocations) {
  WeightFont f;
  TGlyphContainer& g = f.font.AddGlyph(u"a");
  AddSquare(g.MainOutline(), 0, 100);
  g.Metrics().InitAW(300);
  EXPECT_EQ(g.Layers().FindByMaster(f.bold), nullptr);

  // A location exactly at a master finds the master's layer; an instance there does not own it.
  TLayerInterpolated atRegular(Tuple({0}));
  EXPECT_EQ(g.Layers().FindByLayer(atRegular), &g.Layers()[0]);
  EXPECT_EQ(g.Layers().IndexByLayer(f.regular), 0);
  EXPECT_EQ(g.Layers().IndexByLayer(f.bold), -1);
  {
    auto instance = g.Layers().InstanceNeededEx(atRegular);
    EXPECT_FALSE(instance->OwnsLayer());
    EXPECT_EQ(&instance->Layer(), &g.Layers()[0]);
  }
  // Elsewhere the instance owns a generated layer: for now a copy of the default layer.
  TLayerInterpolated between(Tuple({0.5}));
  {
    auto instance = g.Layers().InstanceNeededEx(between);
    ASSERT_TRUE(instance->OwnsLayer());
    EXPECT_EQ(instance->Layer().Outline().NumberOfPoints(), 4);
    EXPECT_EQ(instance->Layer().Metrics().IntValueAW(), 300);
    EXPECT_EQ(g.Layers().Count(), 1);  // never in the list
  }
  // A disabled master is always generated, even though it has a layer.
  f.regular->SetEnabled(false);
  {
    auto instance = g.Layers().InstanceNeededEx(*f.regular);
    EXPECT_TRUE(instance->OwnsLayer());
  }
  f.regular->SetEnabled(true);

  // ForceMaster finds, or makes (generated from the others when asked).
  TGlyphLayerMaster& bold = g.Layers().ForceMaster(f.bold, true);
  EXPECT_EQ(bold.Outline().NumberOfPoints(), 4);
  EXPECT_EQ(&g.Layers().ForceMaster(f.bold, true), &bold);
  EXPECT_EQ(g.Layers().FindByLayer(*f.bold), &bold);
  // On an empty list nothing can be generated.
  TGlyphContainer& empty = f.font.AddGlyph(u"b");
  empty.Layers().Clear();
  EXPECT_EQ(empty.Layers().ForceMaster(f.bold, true).Outline().NumberOfPoints(), 0);

  // ForceIntersections gives every master a layer; DeleteVarLayers keeps the default master's.
  TGlyphContainer& c = f.font.AddGlyph(u"c");
  c.Layers().ForceIntersections();
  EXPECT_EQ(c.Layers().Count(), 2);
  c.Layers().DeleteVarLayers();
  ASSERT_EQ(c.Layers().Count(), 1);
  EXPECT_EQ(c.Layers()[0].Master(), f.regular);
  c.Layers().DeleteMaster(f.regular);
  EXPECT_TRUE(c.Layers().Empty());
}

TEST(GlyphLayers, ReinterpolateRegeneratesFromTheOtherLayersAndClearsTheIgnoreMark) {
  WeightFont f;
  TGlyphContainer& g = f.font.AddGlyph(u"a");
  AddSquare(g.MainOutline(), 0, 100);
  TGlyphLayerMaster& bold = g.Layers().AddMaster(f.bold);
  AddSquare(bold.Outline(), 0, 150);
  AddSquare(bold.Outline(), 200, 150);
  EXPECT_EQ(&g.Layers().Reinterpolate(f.bold), &bold);
  EXPECT_EQ(bold.Outline().NumberOfContours(), 1);  // the default layer's, not its own two
  EXPECT_FALSE(bold.Ignore());
  EXPECT_EQ(g.Layers().DefaultMaster(), &g.Layers()[0]);
}

TEST(GlyphLayers, CompatibleLayersShareTheDefaultLayersSelection) {
  struct Case {
    const char* what;
    int boldContours;
    int boldSquarePoints;  // 4, or 5 with an extra point in the second contour
    TInterpolationIssues issues;
  };
  const Case cases[] = {
      {"same structure", 1, 4, {}},
      {"a contour more", 2, 4, {lciOutlines}},
      {"a point more", 1, 5, {lciOutlines, lciOutlineContourMismatch}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WeightFont f;
    TGlyphContainer& g = f.font.AddGlyph(u"a");
    AddSquare(g.MainOutline(), 0, 100);
    TGlyphLayerMaster& regular = g.Layers()[0];
    TGlyphLayerMaster& bold = g.Layers().AddMaster(f.bold);
    for (int k = 0; k < c.boldContours; ++k) AddSquare(bold.Outline(), 200.0 * k, 150);
    if (c.boldSquarePoints == 5) bold.Outline().Elements().OutlineContours()[0]->AddNewPointDouble(75, -10, false);
    EXPECT_EQ(bold.CompatibilityIssues(), c.issues);
    EXPECT_EQ(g.Layers().InterpolationIssues(), c.issues);
    const bool compatible = c.issues.Empty();
    EXPECT_EQ(g.Layers().CompatibleLayers(), compatible);
    EXPECT_EQ(&bold.Selection(), compatible ? &regular.OwnSelection() : &bold.OwnSelection());
    EXPECT_EQ(g.Layers().AllowMakeCompatible(), !c.issues.Empty());
  }
}

TEST(GlyphLayers, ALayerChangeRecomputesCompatibilityAndAGlyphWithOneLayerNeverAllowsMakingCompatible) {
  WeightFont f;
  TGlyphContainer& g = f.font.AddGlyph(u"a");
  AddSquare(g.MainOutline(), 0, 100);
  TGlyphLayerMaster& bold = g.Layers().AddMaster(f.bold);
  AddSquare(bold.Outline(), 0, 150);
  EXPECT_TRUE(g.Layers().CompatibleLayers());
  bold.Outline().Elements().OutlineContours()[0]->SetClosed(false);
  bold.Outline().Changed();
  EXPECT_FALSE(g.Layers().CompatibleLayers());
  EXPECT_EQ(bold.CompatibilityIssues(), TInterpolationIssues{lciOutlines});

  TGlyphContainer& single = f.font.AddGlyph(u"b");
  single.Layers()[0].SetIgnore(true);
  EXPECT_FALSE(single.Layers().AllowMakeCompatible());
}

// The right edge of the glyph's first square halfway to the bold master.
double RightEdgeHalfway(TGlyphContainer& aGlyph) {
  const TLayerInterpolated half(Tuple({0.5}));
  const std::unique_ptr<TLayerInstance> instance = aGlyph.Layers().InstanceNeededEx(half);
  return instance->Layer().Outline().Elements().OutlineContours().at(0)->Items(2)->Coordinate.X;
}

TEST(GlyphLayers, MainOutlineChangesDiscardTheInterpolationExceptWhileGeneratingOrSwappingTheMask) {
  WeightFont f;
  TGlyphContainer& g = f.font.AddGlyph(u"a");
  TGlyphLayerMaster& layer = g.Layers()[0];
  AddSquare(layer.Outline(), 0, 100);
  EXPECT_TRUE(layer.States().Contains(lsOutlineChanged));
  EXPECT_TRUE(g.Has(gsOutlineChanged));
  TGlyphLayerMaster& bold = g.Layers().AddMaster(f.bold);
  AddSquare(bold.Outline(), 0, 200);
  EXPECT_DOUBLE_EQ(RightEdgeHalfway(g), 150);
  // The interpolator is kept: an edit of a master outline drops it, the next instance sees it.
  bold.Outline().Elements().Clear();
  AddSquare(bold.Outline(), 0, 300);
  EXPECT_DOUBLE_EQ(RightEdgeHalfway(g), 200);
  // So does a change of its metrics, and a change of the font's masters.
  bold.Metrics().InitAW(600);
  bold.MetricsChanged(&bold.Metrics());
  {
    const TLayerInterpolated half(Tuple({0.5}));
    EXPECT_DOUBLE_EQ(g.Layers().InstanceNeededEx(half)->Layer().Metrics().ValueAW(), 300);
  }
  f.bold->SetTuple(Tuple({0.5}));
  EXPECT_DOUBLE_EQ(RightEdgeHalfway(g), 300);
  f.bold->SetTuple(Tuple({1}));
  EXPECT_DOUBLE_EQ(RightEdgeHalfway(g), 200);
  // An ignored layer takes no part; taken back, it does again.
  bold.SetIgnore(true);
  EXPECT_DOUBLE_EQ(RightEdgeHalfway(g), 100);
  bold.SetIgnore(false);
  EXPECT_DOUBLE_EQ(RightEdgeHalfway(g), 200);

  // An outline that arrives while the layer is being generated keeps the interpolation it comes
  // from.
  bold.DoStateChange({lsInterpolating}, {});
  bold.Outline().Elements().Clear();
  AddSquare(bold.Outline(), 0, 500);
  bold.DoStateChange({}, {lsInterpolating});
  EXPECT_DOUBLE_EQ(RightEdgeHalfway(g), 200);
  g.Layers().InvalidateInstance();
  EXPECT_DOUBLE_EQ(RightEdgeHalfway(g), 300);
  g.Layers().Delete(1);

  AddSquare(layer.Outline(), 200, 100);
  // The mask takes the outline; the main outline is what the mask held (nothing).
  layer.Selection().ElementSelection().AddSelection(0);
  const TGlyphLayerInterpolator* kept = &g.Layers().Interpolator();
  layer.SwapWithMask();
  EXPECT_EQ(&g.Layers().Interpolator(), kept);
  EXPECT_EQ(layer.Outline().NumberOfContours(), 0);
  EXPECT_EQ(layer.Mask().Outline.NumberOfContours(), 2);
  EXPECT_EQ(layer.Selection().ElementSelection().Count(), 0);
  // The elements belong to the outline they now sit in.
  EXPECT_EQ(layer.Mask().Outline.Elements()[0].Parent(), &layer.Mask().Outline.Elements());
  layer.SwapWithMask();
  EXPECT_EQ(layer.Outline().NumberOfContours(), 2);

  // Copying to the mask: everything without a selection, else the selected elements in order.
  layer.CopyToMask(false);
  EXPECT_EQ(layer.Mask().Outline.NumberOfContours(), 2);
  layer.Selection().ElementSelection().AddSelection(1);
  layer.CopyToMask(false);
  ASSERT_EQ(layer.Mask().Outline.NumberOfContours(), 1);
  EXPECT_DOUBLE_EQ(layer.Mask().Outline.Elements().OutlineContours()[0]->Items(0)->Coordinate.X, 200);
  layer.CopyToMask(true);
  EXPECT_EQ(layer.Mask().Outline.NumberOfContours(), 2);
  layer.ClearMask();
  EXPECT_EQ(layer.Mask().Outline.NumberOfContours(), 0);
}

// The glyph's own forms: the ink box at any layer (a master's, or one interpolated between them)
// and the mask operations, which act on every layer.
TEST(GlyphLayers, TheGlyphsInkBoxAtALayerAndItsMasksOnEveryLayer) {
  WeightFont f;
  TGlyphContainer& g = f.font.AddGlyph(u"a");
  AddSquare(g.MainOutline(), 0, 100);
  AddSquare(g.Layers().ForceMaster(f.bold, false).Outline(), 0, 200);
  EXPECT_DOUBLE_EQ(g.BoundingBoxInk(*f.regular).Right, 100);
  EXPECT_DOUBLE_EQ(g.BoundingBoxInk(*f.bold).Right, 200);
  EXPECT_DOUBLE_EQ(g.BoundingBoxInk(TLayerInterpolated(Tuple({0.5}))).Right, 150);
  ASSERT_EQ(g.Layers().Count(), 2);

  const auto contours = [&](bool aMask) {
    std::vector<int32_t> n;
    for (int32_t i = 0; i < g.Layers().Count(); ++i)
      n.push_back(aMask ? g.Layers()[i].Mask().Outline.NumberOfContours() : g.Layers()[i].Outline().NumberOfContours());
    return n;
  };
  g.CopyToMask();
  EXPECT_EQ(contours(true), (std::vector<int32_t>{1, 1}));
  g.CopyToMask();  // replaces, does not add
  EXPECT_EQ(contours(true), (std::vector<int32_t>{1, 1}));
  g.RemoveAllOutlines();
  g.SwapWithMask();
  EXPECT_EQ(contours(false), (std::vector<int32_t>{1, 1}));
  EXPECT_EQ(contours(true), (std::vector<int32_t>{0, 0}));
  EXPECT_DOUBLE_EQ(g.BoundingBoxInk(*f.bold).Right, 200);
  g.CopyToMask();
  g.ClearMask();
  EXPECT_EQ(contours(true), (std::vector<int32_t>{0, 0}));
  EXPECT_EQ(contours(false), (std::vector<int32_t>{1, 1}));
}

TEST(GlyphLayers, DuplicateCopyFromAndTheMissingGlyphBox) {
  WeightFont f;
  TGlyphContainer& base = f.font.AddGlyph(u"base");
  AddSquare(base.MainOutline(), 0, 100);
  TGlyphContainer& g = f.font.AddGlyph(u"a");
  g.MainOutline().AddGlyphMember(&base);
  g.Metrics().InitAW(700);
  TGlyphLayerMaster& regular = g.Layers()[0];
  TGlyphLayerMaster& bold = g.Layers().AddMaster(f.bold);

  bold.Selection().AddElementSelection(0);
  bold.Duplicate(&regular, true, true);  // decomposed, with metrics; the selected component is gone
  EXPECT_EQ(bold.Outline().GlyphType(), gtSimple);
  EXPECT_EQ(bold.Selection().ElementSelection().Count(), 0);
  EXPECT_EQ(bold.Metrics().IntValueAW(), 700);
  EXPECT_EQ(bold.OutlineTypeString(), "Simple");
  bold.Duplicate(&bold, false, false);  // itself: nothing
  EXPECT_EQ(bold.Outline().NumberOfContours(), 1);
  bold.Duplicate(nullptr, false, false);  // no source: empty
  EXPECT_EQ(bold.OutlineTypeString(), "Empty");
  bold.DuplicateDefaultOutline();
  EXPECT_EQ(bold.OutlineTypeString(), "Composite");

  const TGlyphLayerInterpolator* kept = &g.Layers().Interpolator();
  TGlyphLayerMaster& other = base.Layers().AddMaster(f.bold);
  other.CopyFrom(base.Layers()[0]);
  EXPECT_EQ(other.Outline().NumberOfPoints(), 4);
  EXPECT_EQ(&g.Layers().Interpolator(), kept);  // another glyph's layers

  regular.AddMissingGlyphOutlines(500, 700, 50, 30);
  EXPECT_EQ(regular.Outline().NumberOfContours(), 2);
  EXPECT_DOUBLE_EQ(regular.Metrics().ValueLSB(), 30);
  EXPECT_DOUBLE_EQ(regular.Metrics().ValueRSB(), 30);
}

// A layer decomposes as its outline does: every element made contours of the same points, the
// change reported up to the glyph whatever the outline held, and the element selection emptied.
TEST(GlyphLayers, DecomposeIsTheOutlinesReportedAsAChangeAndDropsTheElementSelection) {
  const struct {
    const char* name;
    bool member, square;
    int32_t points;
  } cases[] = {
      {"paths only", false, true, 4},
      {"a component only", true, false, 4},
      {"paths and a component", true, true, 8},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    WeightFont f;
    TGlyphContainer& base = f.font.AddGlyph(u"base");
    AddSquare(base.MainOutline(), 0, 100);
    TGlyphContainer& g = f.font.AddGlyph(u"a");
    if (c.member) g.MainOutline().AddGlyphMember(&base);
    if (c.square) AddSquare(g.MainOutline(), 200, 50);
    TGlyphLayerMaster& layer = g.Layers()[0];
    layer.Selection().AddElementSelection(0);
    layer.SetStates({});
    g.DoStateChange({}, g.States);
    layer.Decompose();
    EXPECT_EQ(layer.Outline().GlyphType(), gtSimple);
    EXPECT_EQ(layer.Outline().NumberOfPoints(), c.points);
    EXPECT_TRUE(layer.States().Contains(lsOutlineChanged));
    EXPECT_TRUE(g.Has(gsOutlineChanged));
    EXPECT_EQ(layer.Selection().ElementSelection().Count(), 0);
  }
}

TEST(GlyphLayers, CompositeRecursionAndMemberHintingMarksStopAtCycles) {
  WeightFont f;
  TGlyphContainer& a = f.font.AddGlyph(u"a");
  TGlyphContainer& b = f.font.AddGlyph(u"b");
  ASSERT_TRUE(a.MainOutline().AddGlyphMember(&b));
  // b -> a is refused by AddGlyphMember; make the cycle by hand, as a damaged font would.
  b.MainOutline().Elements().AddComponent().Component().SetGlyph(&a);
  b.Layers()[0].DoStateChange({lsRemoveHinting}, {});
  a.Layers()[0].SetHasMemberRemoveHinting();
  EXPECT_TRUE(a.Layers()[0].States().Contains(lsHasMemberRemoveHinting));
  EXPECT_TRUE(b.Layers()[0].States().Contains(lsCustom));
  a.Layers().ResetStates();
  EXPECT_TRUE(a.Layers()[0].States().Empty());

  a.Layers().FixCompositeRecursion();
  EXPECT_TRUE(a.MainOutline().IsEmpty());  // a used itself through b
  EXPECT_FALSE(b.MainOutline().IsEmpty());
}

TEST(GlyphLayers, SelectionModesAndSelectionsOutOfBounds) {
  WeightFont f;
  TGlyphContainer& g = f.font.AddGlyph(u"a");
  AddSquare(g.MainOutline(), 0, 100);
  TGlyphLayerMaster& layer = g.Layers()[0];
  layer.SetSelectionMode(smPoint);
  layer.SetPointSelectionMode(psmRotateAndSkew);
  layer.SetSelectionMode(smPoint);  // unchanged: the point mode stays
  EXPECT_EQ(layer.PointSelectionMode(), psmRotateAndSkew);
  layer.SetSelectionMode(smElement);
  layer.SetSelectionMode(smPoint);
  EXPECT_EQ(layer.PointSelectionMode(), psmMove);
  layer.SelectionBoundingBoxes().ResetControlPointContour();

  TGlyphLayerSelection& s = layer.Selection();
  s.PointSelection().AddSelection(0, 3);
  s.ElementSelection().AddSelection(0);
  layer.PreventSelectionOutOfBounds();
  EXPECT_EQ(s.PointSelection().Count(), 1);
  EXPECT_EQ(s.ElementSelection().Count(), 1);
  TOutlineSelectionInfo info = layer.GetSelectionInfo();
  EXPECT_EQ(info.NumberOfConctours, 1);
  EXPECT_EQ(info.NumberOfPoints, 1);
  s.PointSelection().AddSelection(0, 4);  // past the contour's end
  s.ElementSelection().AddSelection(5);
  layer.PreventSelectionOutOfBounds();
  EXPECT_EQ(s.PointSelection().Count(), 0);
  EXPECT_EQ(s.ElementSelection().Count(), 0);
  EXPECT_TRUE(layer.States().Contains(lsSelectionChanged));
  // In a colour mode the selected colour layers are counted, nothing else.
  g.ColorGlyphs().Add(&g, 0);
  g.ColorGlyphs().Add(&g, 1);
  g.ColorGlyphs().ColorGlyphSelection().AddSelection(1);
  s.ElementSelection().AddSelection(0);
  for (TElementSelectionMode mode : {smColorCOLR, smColorSVG}) {
    s.SetSelectionMode(mode);
    info = layer.GetSelectionInfo();
    EXPECT_EQ(info.NumberOfColorGlyphs, 1);
    EXPECT_EQ(info.NumberOfConctours, 0);
  }
}

TEST(GlyphLayers, TagsAcrossTheLayers) {
  WeightFont f;
  TGlyphContainer& g = f.font.AddGlyph(u"a");
  TAlphaColor color = 0;
  g.Layers().Clear();
  EXPECT_FALSE(g.Layers().SameTagColor(color));  // empty
  TGlyphLayerMaster& regular = g.Layers().AddMaster(f.regular);
  TGlyphLayerMaster& bold = g.Layers().AddMaster(f.bold);
  regular.TagObject().SetTagColor(0xFFFF0000);
  EXPECT_FALSE(g.Layers().SameTagColor(color));  // one layer untagged
  EXPECT_TRUE(g.Layers().HasTags());
  EXPECT_TRUE(g.Has(gsTagChanged));
  bold.TagObject().SetTagColor(0xFFFF0000);
  EXPECT_TRUE(g.Layers().SameTagColor(color));
  EXPECT_EQ(color, 0xFFFF0000u);
  bold.TagObject().SetTagColor(0xFF00FF00);
  EXPECT_FALSE(g.Layers().SameTagColor(color));
  g.Layers().ClearTags();
  EXPECT_FALSE(g.Layers().HasTags());
}

TEST(GlyphLayers, LogicalOrderFollowsTheLocations) {
  WeightFont f;
  TGlyphContainer& g = f.font.AddGlyph(u"a");
  TGlyphLayerMaster& bold = g.Layers().AddMaster(f.bold);
  TGlyphLayerInterpolated light(&g.Layers(), Tuple({-0.5}));
  TGlyphLayerList list;
  list.Add(&bold);
  list.Add(&g.Layers()[0]);
  list.Add(&light);
  list.SortLogical();
  EXPECT_EQ(list.Items(), (std::vector<TBaseGlyphLayer*>{&light, &g.Layers()[0], &bold}));
}

TEST(GlyphLayers, EveryPartReachesItsGlyphAndFont) {
  WeightFont f;
  TGlyphContainer& g = f.font.AddGlyph(u"a");
  TGlyphLayerMaster& bold = g.Layers().AddMaster(f.bold);
  for (TBaseGlyphLayer* layer : {static_cast<TBaseGlyphLayer*>(&g.Layers()[0]), static_cast<TBaseGlyphLayer*>(&bold)}) {
    EXPECT_EQ(layer->Glyph(), &g);
    EXPECT_EQ(layer->FontContainer(), &f.font);
    EXPECT_EQ(layer->Outline().Glyph(), &g);
    EXPECT_EQ(layer->Outline().Elements().Glyph(), &g);
    EXPECT_EQ(layer->Outline().Elements().FontContainer(), &f.font);
  }
  EXPECT_EQ(bold.Mask().Outline.Elements().FontContainer(), &f.font);
  TOutlineElements detached;
  EXPECT_EQ(detached.Glyph(), nullptr);
  EXPECT_EQ(detached.FontContainer(), nullptr);
  // A member stores the glyph index as a 16-bit value.
  TGlyphContainer far(nullptr, 65537);
  TCompositeMember m;
  EXPECT_EQ(m.AssignGlyph(&far), 1);
  EXPECT_EQ(m.Glyph(), &far);
  EXPECT_EQ(m.AssignGlyph(&g), g.Index());
}

// ---- layer operations that change the outlines ----

// The box of a contour's points.
TDoubleRect ContourBox(const TOutlineBase& aOutline, int32_t aContour) {
  const TContour& c = *aOutline.Elements().OutlineContours().at(static_cast<size_t>(aContour));
  TDoubleRect r;
  r.Left = r.Bottom = 1e9;
  r.Right = r.Top = -1e9;
  for (int32_t i = 0; i < c.Count(); ++i) {
    const TCoordinatePoint p = c.Items(i)->Coordinate;
    r.Left = std::min(r.Left, p.X), r.Right = std::max(r.Right, p.X);
    r.Bottom = std::min(r.Bottom, p.Y), r.Top = std::max(r.Top, p.Y);
  }
  return r;
}

// A square of aSize at aX whose points start at the corner aStart (0 .. 3, clockwise from the
// bottom left), so that two masters can hold the same square differently.
void AddSquareFrom(TOutlineBase& aOutline, double aX, double aSize, int aStart) {
  const double xs[4] = {aX, aX, aX + aSize, aX + aSize}, ys[4] = {0, aSize, aSize, 0};
  TContour& c = aOutline.Elements().AddPath(bcQuadraticTTF).Contour();
  for (int i = 0; i < 4; ++i) c.AddNewPointDouble(xs[(i + aStart) % 4], ys[(i + aStart) % 4], true);
}

// A glyph of one square per master: aRegular at the default master, aBold at the bold one.
TGlyphContainer& SquareAtMasters(WeightFont& aFont, const char16_t* aName, double aRegular, double aBold) {
  TGlyphContainer& g = aFont.font.AddGlyph(aName);
  AddSquare(g.MainOutline(), 0, aRegular);
  AddSquare(g.Layers().AddMaster(aFont.bold).Outline(), 0, aBold);
  return g;
}

TCompositeMember& UseGlyph(TOutlineBase& aOutline, TGlyphContainer& aMember) {
  TCompositeMember& m = aOutline.Elements().AddComponent().Component();
  m.SetGlyph(&aMember);
  aOutline.Changed();
  return m;
}

// Any layer, the one drawn at a location between the masters too, writes its outline alone and
// reads one in, its selection then emptied.
TEST(GlyphLayers, AnyLayerSavesAndLoadsItsOutlineAlone) {
  WeightFont f;
  TGlyphContainer& g = SquareAtMasters(f, u"a", 100, 300);
  const TLayerInterpolated half(Tuple({0.5}));
  std::unique_ptr<TLayerInstance> instance;
  TBaseGlyphLayer& between = g.LayerAt(&half, instance);
  TMemoryStream s;
  between.SaveOutlineToStream(s);
  TGlyphContainer& other = f.font.AddGlyph(u"b");
  AddSquare(other.MainOutline(), 0, 10);
  TBaseGlyphLayer& target = other.MainLayer();
  target.Selection().AddElementSelection(0);
  s.SetPosition(0);
  target.LoadOutlineFromStream(s, 20);
  EXPECT_EQ(s.Position(), s.Size());
  EXPECT_EQ(ContourBox(target.Outline(), 0).Right, 200);
  EXPECT_EQ(target.Selection().ElementSelection().Count(), 0);
}

// A member moves back by its glyph's difference at that glyph's default master layer: a glyph
// whose every layer is ignored has none, and what uses it stays where it is.
TEST(GlyphLayers, MembersMoveBackByTheirGlyphsDefaultLayerDifference) {
  for (const bool ignored : {false, true}) {
    SCOPED_TRACE(ignored);
    WeightFont f;
    TGlyphContainer& member = f.font.AddGlyph(u"member");
    AddSquare(member.MainOutline(), 0, 100);
    TGlyphLayerMaster& layer = member.Layers()[0];
    layer.Metrics().InitHmtxMetrics(layer.Outline().BoundingBox().Left + 40, layer.Metrics().ValueAW());
    layer.SetIgnore(ignored);
    TGlyphContainer& g = f.font.AddGlyph(u"g");
    TCompositeMember& m = UseGlyph(g.MainOutline(), member);
    g.MainLayer().ProcessHorDiff();
    EXPECT_EQ(m.offsetX, ignored ? 0 : -40);
  }
}

TEST(GlyphLayerOperations, MakeCompatibleLetsASwappedAndRotatedLayerInterpolate) {
  WeightFont f;
  TGlyphContainer& g = f.font.AddGlyph(u"a");
  AddSquare(g.MainOutline(), 0, 100);
  AddSquare(g.MainOutline(), 300, 100);
  // The bold layer holds the same two squares, larger, in the other order and each from another
  // start point.
  TGlyphLayerMaster& bold = g.Layers().AddMaster(f.bold);
  AddSquareFrom(bold.Outline(), 300, 200, 2);
  AddSquareFrom(bold.Outline(), 0, 200, 1);
  ASSERT_TRUE(g.Layers().AllowMakeCompatible());
  EXPECT_FALSE(g.Layers().InterpolationIssuesExtended().Empty());
  // The default layer is left alone.
  g.Layers()[0].MakeCompatible();
  EXPECT_EQ(ContourBox(g.MainOutline(), 0).Left, 0);

  bold.MakeCompatible();
  EXPECT_TRUE(g.Layers().InterpolationIssues().Empty());
  EXPECT_TRUE(g.Layers().InterpolationIssuesExtended().Empty());
  EXPECT_FALSE(g.Layers().AllowMakeCompatible());
  // Halfway each square lies between its two masters' and keeps its corners.
  const TLayerInterpolated half(Tuple({0.5}));
  const std::unique_ptr<TLayerInstance> instance = g.Layers().InstanceNeededEx(half);
  const TOutlineBase& o = instance->Layer().Outline();
  ASSERT_EQ(o.Elements().OutlineContours().size(), 2u);
  for (const auto& [contour, left] : {std::pair{0, 0.0}, std::pair{1, 300.0}}) {
    const TDoubleRect r = ContourBox(o, contour);
    EXPECT_DOUBLE_EQ(r.Left, left) << contour;
    EXPECT_DOUBLE_EQ(r.Right, left + 150) << contour;
    EXPECT_DOUBLE_EQ(r.Top, 150) << contour;
    EXPECT_DOUBLE_EQ(o.Elements().OutlineContours()[contour]->Items(0)->Coordinate.X, left) << contour;
    EXPECT_DOUBLE_EQ(o.Elements().OutlineContours()[contour]->Items(0)->Coordinate.Y, 0) << contour;
  }
}

TEST(GlyphLayerOperations, ForceDecomposedInstancesDecomposesEachMasterWithItsMembersShapeThere) {
  WeightFont f;
  TGlyphContainer& base = SquareAtMasters(f, u"base", 100, 200);
  TGlyphContainer& c = f.font.AddGlyph(u"c");
  UseGlyph(c.MainOutline(), base).Move(10, 0);
  // A glyph without layers gains none.
  TGlyphContainer& none = f.font.AddGlyph(u"none");
  none.Layers().Clear();
  none.Layers().ForceDecomposedInstances({f.bold});
  EXPECT_TRUE(none.Layers().Empty());

  c.Layers().ForceDecomposedInstances({f.bold});
  ASSERT_EQ(c.Layers().Count(), 2);
  for (const auto& [master, size] : {std::pair{f.regular, 100.0}, std::pair{f.bold, 200.0}}) {
    TGlyphLayerMaster* l = c.Layers().FindByMaster(master);
    ASSERT_NE(l, nullptr);
    EXPECT_FALSE(l->Outline().HasComposites());
    ASSERT_EQ(l->Outline().Elements().OutlineContours().size(), 1u);
    const TDoubleRect r = ContourBox(l->Outline(), 0);
    EXPECT_DOUBLE_EQ(r.Left, 10) << size;
    EXPECT_DOUBLE_EQ(r.Right, 10 + size) << size;
  }
}

TEST(GlyphLayerOperations, ComponentsPendingDeletionGiveTheGlyphTheirMastersAndBecomeContours) {
  WeightFont f;
  TFontMaster& light = f.font.FontMasters().AddMaster(Tuple({-1}));
  TGlyphContainer& dying = SquareAtMasters(f, u"dying", 100, 200);
  TGlyphContainer& other = f.font.AddGlyph(u"other");
  AddSquare(other.MainOutline(), 0, 50);
  AddSquare(other.Layers().AddMaster(&light).Outline(), 0, 40);
  dying.MarkForDeletion();
  other.MarkForDeletion();

  // Layers are asked in order until the first that needs it; the list starts empty.
  TGlyphContainer& c = f.font.AddGlyph(u"c");
  UseGlyph(c.MainOutline(), dying);
  TGlyphLayerMaster& lightLayer = c.Layers().AddMaster(&light);
  UseGlyph(lightLayer.Outline(), other);
  std::vector<TFontMaster*> masters{&light};
  EXPECT_TRUE(c.Layers().NeedsSimplification(masters, false));
  EXPECT_EQ(masters, (std::vector<TFontMaster*>{f.regular, f.bold}));
  // A glyph whose members stay needs nothing unless every member is asked for.
  TGlyphContainer& kept = SquareAtMasters(f, u"kept", 10, 20);
  TGlyphContainer& k = f.font.AddGlyph(u"k");
  UseGlyph(k.MainOutline(), kept);
  EXPECT_FALSE(k.Layers().NeedsSimplification(masters, false));
  EXPECT_TRUE(masters.empty());
  EXPECT_TRUE(k.Layers().NeedsSimplification(masters, true));
  EXPECT_EQ(masters, (std::vector<TFontMaster*>{f.regular, f.bold}));

  // Decomposing: the glyph gains the bold master the dying member has, every layer loses its
  // dying members and keeps their shapes at its master.
  c.Layers().DecomposedComponentsMarkedForDeletion();
  ASSERT_EQ(c.Layers().Count(), 3);
  for (const auto& [master, size] : {std::pair{f.regular, 100.0}, std::pair{&light, 40.0}, std::pair{f.bold, 200.0}}) {
    TGlyphLayerMaster* l = c.Layers().FindByMaster(master);
    ASSERT_NE(l, nullptr) << size;
    EXPECT_FALSE(l->Outline().HasComposites()) << size;
    ASSERT_EQ(l->Outline().Elements().OutlineContours().size(), 1u) << size;
    EXPECT_DOUBLE_EQ(ContourBox(l->Outline(), 0).Right, size);
  }
  EXPECT_FALSE(c.Layers().NeedsSimplification(masters, false));
}

TEST(GlyphLayerOperations, RemoveOverlapUnitesOverlappingContoursAndDropsTheInstructions) {
  WeightFont f;
  TGlyphContainer& g = f.font.AddGlyph(u"a");
  AddSquare(g.MainOutline(), 0, 100);
  TContour& second = g.MainOutline().Elements().AddPath(bcQuadraticTTF).Contour();
  for (auto [x, y] : {std::pair{50.0, 50.0}, {50.0, 150.0}, {150.0, 150.0}, {150.0, 50.0}})
    second.AddNewPointDouble(x, y, true);
  g.MainOutline().Instructions() = {0xB0, 0x00};
  // A second layer without overlaps keeps its contours and its instructions.
  TGlyphLayerMaster& bold = g.Layers().AddMaster(f.bold);
  AddSquare(bold.Outline(), 0, 100);
  AddSquare(bold.Outline(), 300, 100);
  bold.Outline().Instructions() = {0xB0, 0x01};
  g.MainOutline().Changed();
  bold.Outline().Changed();

  g.Layers().RemoveOverlap();
  // The union (as shapely gives it): one outline around both squares, 17500 square units, with
  // the two crossing points as new corners.
  const TOutlineBase& o = g.MainOutline();
  ASSERT_EQ(o.Elements().OutlineContours().size(), 1u);
  const TContour& u = *o.Elements().OutlineContours()[0];
  std::vector<std::pair<double, double>> corners;
  double area = 0;
  for (int32_t i = 0; i < u.Count(); ++i) {
    const TCoordinatePoint a = u.Items(i)->Coordinate, b = u.Items((i + 1) % u.Count())->Coordinate;
    area += a.X * b.Y - b.X * a.Y;
    corners.emplace_back(a.X, a.Y);
  }
  EXPECT_DOUBLE_EQ(std::abs(area) / 2, 17500);
  std::sort(corners.begin(), corners.end());
  EXPECT_EQ(corners, (std::vector<std::pair<double, double>>{
                         {0, 0}, {0, 100}, {50, 100}, {50, 150}, {100, 0}, {100, 50}, {150, 50}, {150, 150}}));
  EXPECT_TRUE(o.Instructions().empty());
  // The result is what is selected.
  EXPECT_EQ(g.Layers()[0].Selection().ElementSelection().Items(), std::vector<int32_t>{0});
  EXPECT_EQ(bold.Outline().Elements().OutlineContours().size(), 2u);
  EXPECT_EQ(bold.Outline().Instructions(), (std::vector<uint8_t>{0xB0, 0x01}));
}

}  // namespace
}  // namespace vm::fe

namespace vm::fe {
namespace {

// The program's one export switch decides whether a layer whose contours cross writes the overlap
// flag (bit 0x40 of the first point's flag) into its 'glyf' entry; a layer without crossings never
// carries it.
TEST(GlyphLayerExport, TheProgramsOverlapSwitchSetsTheOverlapFlagOfCrossingOutlines) {
  struct TSwitch {
    explicit TSwitch(bool aOn) { TAppSettings::Instance().FontExportCalcOverlap = aOn; }
    ~TSwitch() { TAppSettings::Instance().FontExportCalcOverlap = false; }
  };
  TFontContainer font;
  TGlyphContainer& crossing = font.AddGlyph(u"crossing");
  AddSquare(crossing.MainOutline(), 0, 100);
  AddSquare(crossing.MainOutline(), 50, 100);
  TGlyphContainer& apart = font.AddGlyph(u"apart");
  AddSquare(apart.MainOutline(), 0, 100);
  AddSquare(apart.MainOutline(), 300, 100);
  const auto firstFlag = [](TGlyphContainer& aGlyph) {
    TMemoryStream s;
    aGlyph.Layers()[0].SaveToStreamTTF(s, false);
    const std::vector<uint8_t> b = s.Bytes();
    const size_t contours = (size_t(b.at(0)) << 8) | b.at(1);
    const size_t at = 10 + 2 * contours;
    const size_t instructions = (size_t(b.at(at)) << 8) | b.at(at + 1);
    return b.at(at + 2 + instructions);
  };
  for (bool on : {false, true}) {
    SCOPED_TRACE(on ? "switch on" : "switch off");
    TSwitch s(on);
    EXPECT_EQ((firstFlag(crossing) & 0x40) != 0, on);
    EXPECT_EQ(firstFlag(apart) & 0x40, 0);
  }
}

}  // namespace
}  // namespace vm::fe
