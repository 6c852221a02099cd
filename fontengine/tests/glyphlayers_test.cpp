// The layers of a glyph: which layer is the default, finding and making layers for masters and
// locations, the compatibility state and the selection it shares, when the interpolation is
// discarded, masks, tags and the layer operations. Fixtures: a font with a weight axis and a
// second master at wght 900, and glyphs drawn as small squares.
#include <gtest/gtest.h>

#include "fontengine/container/fontcontainer.h"
#include "fontengine/container/glyphlayerinterpolator.h"
#include "fontengine/container/glyphlayers.h"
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

TEST(GlyphLayers, DuplicateCopyFromAndTheMissingGlyphBox) {
  WeightFont f;
  TGlyphContainer& base = f.font.AddGlyph(u"base");
  AddSquare(base.MainOutline(), 0, 100);
  TGlyphContainer& g = f.font.AddGlyph(u"a");
  g.MainOutline().AddGlyphMember(&base);
  g.Metrics().InitAW(700);
  TGlyphLayerMaster& regular = g.Layers()[0];
  TGlyphLayerMaster& bold = g.Layers().AddMaster(f.bold);

  bold.Duplicate(&regular, true, true);  // decomposed, with metrics
  EXPECT_EQ(bold.Outline().GlyphType(), gtSimple);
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

}  // namespace
}  // namespace vm::fe
