// Interpolators and the optimisers they use: the regions found for one-axis master sets against
// fontTools' VariationModel, masters reproduced exactly, glyph outlines with incompatible and
// ignored masters and components whose transform varies, font metrics, GPOS values and anchors
// over test doubles of the layout model's layers, the point-set choice, shared point numbers,
// header combining and the item variation collection.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <sstream>

#include "fontengine/container/fontcontainer.h"
#include "fontengine/container/glyphlayerinterpolator.h"
#include "fontengine/container/layervaroutline.h"
#include "fontengine/tests/containerfixtures.h"
#include "fontengine/tests/varfont.h"
#include "fontengine/variations/fontvariationmetrics.h"
#include "fontengine/variations/interpolators.h"

namespace vm::fe {
namespace {

using testing::Tuple;
using testing::VariationOracle;


// One axis wght 100..400..900 (or a second, wdth 75..100..125), masters at normalised locations.
struct Design {
  TVariationAxes axes;
  TFontMasters masters{axes};
  explicit Design(int aAxes = 1) {
    auto& w = axes.AddAxis("wght");
    w.minValue = 100, w.defaultValue = 400, w.maxValue = 900;
    if (aAxes > 1) {
      auto& d = axes.AddAxis("wdth");
      d.minValue = 75, d.defaultValue = 100, d.maxValue = 125;
    }
    axes.RebuildIds();
    masters.AddDefault();
  }
  TFontMaster& Add(TVarTuple aTuple) { return masters.AddMaster(aTuple); }
};

// Value layers as the layout model will hand them over: one value of type V per master.
template <class Base, class V>
class TLayersDouble : public Base {
 public:
  struct Layer {
    TFontMaster* master;
    V value;
    bool ignore = false;
  };
  std::vector<Layer> layers;
  int32_t Count() const override { return static_cast<int32_t>(layers.size()); }
  TFontMaster* Master(int32_t i) const override { return layers.at(static_cast<size_t>(i)).master; }
  bool Ignore(int32_t i) const override { return layers.at(static_cast<size_t>(i)).ignore; }
  int32_t DefaultMaster() const override {
    for (int32_t i = 0; i < Count(); ++i)
      if (layers[static_cast<size_t>(i)].master->IsDefault()) return i;
    return layers.empty() ? -1 : 0;
  }
};
class TValueLayersDouble : public TLayersDouble<IGPOSValueLayers, TVarGPOSValue> {
 public:
  TVarGPOSValue Value(int32_t i) const override { return layers.at(static_cast<size_t>(i)).value; }
};
class TAnchorLayersDouble : public TLayersDouble<IVarAnchorLayers, std::vector<TVarAnchor>> {
 public:
  std::vector<TVarAnchor> Anchors(int32_t i) const override { return layers.at(static_cast<size_t>(i)).value; }
};

// With more than one master between the default and an axis end on one side the region search
// narrows a region to the next master outward as well, where fontTools keeps it open to the end:
// the sets compared here have at most one such master per side.
TEST(Interpolators, OneAxisMasterSetsGetTheSupportsOfFontToolsAndReproduceEveryMaster) {
  const std::vector<std::vector<double>> sets = {{-1, 1}, {0.5, 1}, {0.5, 1, -0.5, -1}, {-0.3, 0.6, 1}, {-0.7}};
  for (const auto& set : sets) {
    std::string args = "0";
    for (double v : set) args += " " + std::to_string(v);
    SCOPED_TRACE(args);
    Design d;
    TValueLayersDouble layers;
    layers.layers.push_back({d.masters.DefaultMaster(), {0, 0, 500, 0}});
    for (size_t i = 0; i < set.size(); ++i) {
      // Values no header can stand in for another's: no combining.
      layers.layers.push_back({&d.Add(Tuple({set[i]})), {int32_t(7 * i), 0, 500 + int32_t(37 * (i + 1) * (i + 2)), 0}});
    }
    TGPOSValueInterpolator interpolator(&d.axes, layers);
    interpolator.Prepare();
    std::map<double, std::array<double, 3>> ours;
    for (const auto& h : interpolator.GPOSValueHeaders().Items())
      ours[h->PeakTuple()[0]] = {h->StartTuple()[0], h->PeakTuple()[0], h->EndTuple()[0]};
    std::istringstream lines(VariationOracle("supports " + args));
    std::map<double, std::array<double, 3>> theirs;
    for (double loc, lo, pk, hi; lines >> loc >> lo >> pk >> hi;)
      if (loc != 0) theirs[std::stod(std::to_string(loc))] = {lo, pk, hi};
    ASSERT_EQ(ours.size(), theirs.size());
    for (auto o = ours.begin(), t = theirs.begin(); o != ours.end(); ++o, ++t)
      for (int k = 0; k < 3; ++k) EXPECT_NEAR(o->second[k], t->second[k], 1e-6) << "peak " << o->first;
    for (const auto& l : layers.layers) EXPECT_EQ(interpolator.Generate(l.master->Tuple()), l.value);
  }
}

TEST(Interpolators, RegionSearchFollowsTheScoreAndSpread) {
  // Masters at 0, 0.5, 1: the master at 1 gets (0.5, 1, 1), not (0, 1, 1).
  Design d;
  TFontMasterReferenceList all;
  all.Add(d.masters.DefaultMaster());
  all.Add(&d.Add(Tuple({0.5})));
  TFontMaster& one = d.Add(Tuple({1}));
  all.Add(&one);
  TVarTuple start, end;
  ASSERT_TRUE(TGlyphLayerInterpolatorBase::FindRegion(all, one, start, end));
  EXPECT_EQ(start[0], 0.5);
  EXPECT_EQ(end[0], 1);
  // Two axes: a master at (0.5, 0) cannot take a region end from a master that differs only on
  // the second axis; a master that nothing brackets gets no region.
  Design two(2);
  TFontMasterReferenceList list;
  list.Add(two.masters.DefaultMaster());
  TFontMaster& side = two.Add(Tuple({0, 1}));
  list.Add(&side);
  TFontMaster& corner = two.Add(Tuple({1, 1}));
  list.Add(&corner);
  ASSERT_TRUE(TGlyphLayerInterpolatorBase::FindRegion(list, corner, start, end));
  EXPECT_EQ(start.Items(), (std::vector<double>{0, 0}));
  EXPECT_EQ(end.Items(), (std::vector<double>{1, 1}));
  TFontMasterReferenceList lonely;
  lonely.Add(&side);
  lonely.Add(&corner);
  EXPECT_FALSE(TGlyphLayerInterpolatorBase::FindRegion(lonely, corner, start, end));
}

// A font with one weight axis and masters at 0.5, 1 and -1; its glyphs drawn as boxes.
struct TBoxFont {
  TFontContainer font;
  TFontMaster* half;
  TFontMaster* full;
  TFontMaster* light;
  TBoxFont() {
    const std::vector<TFontMaster*> masters = testing::AddWeightMasters(font, 100, 400, 900, {0.5, 1, -1});
    half = masters[0], full = masters[1], light = masters[2];
  }
  static void Box(TBaseGlyphLayer& aLayer, double aWidth, double aAdvance) {
    aLayer.Outline().Clear();
    testing::AddSquare(aLayer.Outline(), 0, 100);
    TContour& c = *aLayer.Outline().Elements().OutlineContours()[0];
    c.Items(2)->Coordinate.X = aWidth;
    c.Items(3)->Coordinate.X = aWidth;
    aLayer.Outline().Changed();
    aLayer.Metrics().InitAW(aAdvance);
  }
};

TEST(Interpolators, GlyphOutlinesInterpolateAndIncompatibleMastersGiveEmptyOutlines) {
  TBoxFont f;
  TGlyphContainer& g = f.font.AddGlyph(u"a");
  TBoxFont::Box(g.Layers()[0], 100, 120);
  TBoxFont::Box(g.Layers().AddMaster(f.half), 140, 160);
  TBoxFont::Box(g.Layers().AddMaster(f.full), 260, 300);
  // An open contour at the light master: the outlines cannot be interpolated (lciOutlines).
  TGlyphLayerMaster& light = g.Layers().AddMaster(f.light);
  TBoxFont::Box(light, 50, 70);
  light.Outline().Elements().OutlineContours()[0]->SetClosed(false);
  light.Outline().Changed();
  ASSERT_TRUE(light.CompatibilityIssues().Contains(lciOutlines));
  TGlyphLayerInterpolator& interpolator = g.Layers().Interpolator();
  EXPECT_EQ(interpolator.TupleVariationHeaders().Count(), 3);
  struct Case {
    double at;
    bool ok;
    double width, advance;
  } cases[] = {
      {0, true, 100, 120},      {0.5, true, 140, 160}, {1, true, 260, 300},
      {0.75, true, 200, 230},   {0.25, true, 120, 140},
      // Past the outermost master the last ramp goes on.
      {1.25, true, 320, 370},
      // Where the incompatible master weighs: no outline, the default metrics.
      {-0.5, false, 0, 120},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.at);
    TVarGlyphOutline out;
    EXPECT_EQ(interpolator.GenerateOutline(Tuple({c.at}), out), c.ok);
    EXPECT_NEAR(out.AdvanceWidth, c.advance, 1e-9);
    // The layer of an instance there says the same.
    const TLayerInterpolated at(Tuple({c.at}));
    const std::unique_ptr<TLayerInstance> instance = g.Layers().InstanceNeededEx(at);
    EXPECT_NEAR(instance->Layer().Metrics().ValueAW(), c.advance, 1e-9);
    if (c.ok) {
      ASSERT_EQ(out.Points.size(), 4u);
      EXPECT_NEAR(out.Points[2].X, c.width, 1e-9);
      ASSERT_EQ(instance->Layer().Outline().NumberOfPoints(), 4);
      EXPECT_NEAR(instance->Layer().Outline().Elements().OutlineContours()[0]->Items(2)->Coordinate.X, c.width, 1e-9);
    } else {
      EXPECT_TRUE(out.Points.empty());
      EXPECT_EQ(instance->Layer().Outline().NumberOfPoints(), 0);
    }
  }
  // An ignored layer contributes nothing and ends no region; a lone default gives the default.
  TGlyphContainer& lone = f.font.AddGlyph(u"b");
  TBoxFont::Box(lone.Layers()[0], 100, 120);
  TBoxFont::Box(lone.Layers().AddMaster(f.full), 260, 300);
  lone.Layers()[1].SetIgnore(true);
  EXPECT_EQ(lone.Layers().Interpolator().TupleVariationHeaders().Count(), 0);
  TVarGlyphOutline out;
  ASSERT_TRUE(lone.Layers().Interpolator().GenerateOutline(Tuple({1}), out));
  EXPECT_EQ(out.Points, VarOutlineOfLayer(lone.Layers()[0]).Points);
}

// A component whose scale differs between the masters (lciOutlineGlyphMatrix) is no obstacle: its
// transform interpolates like its offset.
TEST(Interpolators, ComponentsWhoseScaleVariesInterpolateTheirTransform) {
  TBoxFont f;
  TGlyphContainer& base = f.font.AddGlyph(u"base");
  TBoxFont::Box(base.Layers()[0], 100, 100);
  TGlyphContainer& g = f.font.AddGlyph(u"composite");
  ASSERT_TRUE(g.MainOutline().AddGlyphMember(&base));
  TGlyphLayerMaster& full = g.Layers().AddMaster(f.full);
  full.Outline().Assign(g.MainOutline());
  TCompositeMember& member = *full.Outline().Elements().OutlineComponents()[0];
  member.xScale = 1.5;
  member.scale01 = 0.25;
  member.offsetX = 40;
  full.Outline().Changed();
  ASSERT_TRUE(full.CompatibilityIssues().Contains(lciOutlineGlyphMatrix));
  ASSERT_FALSE(full.CompatibilityIssues().Contains(lciOutlines));
  for (const double at : {0.0, 0.5, 1.0, 0.25}) {
    SCOPED_TRACE(at);
    const TLayerInterpolated location(Tuple({at}));
    const std::unique_ptr<TLayerInstance> instance = g.Layers().InstanceNeededEx(location);
    ASSERT_EQ(instance->Layer().Outline().Elements().OutlineComponents().size(), 1u);
    const TCompositeMember& m = *instance->Layer().Outline().Elements().OutlineComponents()[0];
    EXPECT_NEAR(m.xScale, 1 + 0.5 * at, 1e-12);
    EXPECT_NEAR(m.yScale, 1, 1e-12);
    EXPECT_NEAR(m.scale01, 0.25 * at, 1e-12);
    EXPECT_NEAR(m.offsetX, 40 * at, 1e-12);
  }
}

TEST(Interpolators, FontMetricsInterpolateAndUselessHeadersAreDropped) {
  Design d;
  TFontMaster& bold = d.Add(Tuple({1}));
  d.masters.DefaultMaster()->Metrics().xHeight = 500;
  d.masters.DefaultMaster()->Metrics().gsp[9] = 8;
  bold.Metrics().Assign(d.masters.DefaultMaster()->Metrics());
  {
    TFontMetricsInterpolator same(&d.axes, d.masters);
    same.Prepare();
    EXPECT_FALSE(same.HasVariableMetrics());
  }
  bold.Metrics().xHeight = 541;
  bold.Metrics().gsp[9] = 20;
  TFontMetricsInterpolator metrics(&d.axes, d.masters);
  metrics.Prepare();
  EXPECT_TRUE(metrics.HasVariableMetrics());
  TVariationMetricsInterpolated at(Tuple({0.5}));
  metrics.Generate(at);
  EXPECT_EQ(at.xHeight, 520);  // 520.5 rounds to even
  EXPECT_EQ(at.gsp[9], 14);
  EXPECT_EQ(at.CaretSlopeRise, 1);  // the default's value stays
  // An italic angle 0.3 degrees apart alone is no variation.
  bold.MetricsEx().ItalicAngle = -0.3;
  TFontMetricsExInterpolator ex(&d.axes, d.masters);
  ex.Prepare();
  EXPECT_EQ(ex.FontMetricsExHeaders().Count(), 0);
  bold.MetricsEx().ItalicAngle = -12;
  bold.MetricsEx().Ascender = 30;
  TFontMetricsExInterpolator ex2(&d.axes, d.masters);
  ex2.Prepare();
  TVariationMetricsExInterpolated mid(Tuple({0.25}));
  ex2.Generate(mid);
  EXPECT_NEAR(mid.ItalicAngle, -3, 1e-6);
  EXPECT_EQ(mid.Ascender, 8);  // 7.5 rounds to even
}

TEST(Interpolators, GPOSValuesAndAnchorsInterpolateOverTheLayoutModelsLayers) {
  Design d;
  TFontMaster& bold = d.Add(Tuple({1}));
  TFontMaster& light = d.Add(Tuple({-1}));
  TValueLayersDouble values;
  values.layers = {{d.masters.DefaultMaster(), {0, 0, 500, 0}}, {&bold, {0, 0, 560, 0}}, {&light, {0, 0, 500, 0}}};
  TGPOSValueInterpolator v(&d.axes, values);
  v.Prepare();
  ASSERT_EQ(v.GPOSValueHeaders().Count(), 1);  // the light master changes nothing
  EXPECT_EQ(v.GPOSValueHeaders()[0].GetSingleValue(6), 60);  // the XAdvance device member
  EXPECT_EQ(v.GPOSValueHeaders()[0].GetSingleValue(2), 0);   // XAdvance itself is no device
  EXPECT_EQ(v.Generate(Tuple({0.5})).XAdvance, 530);

  TAnchorLayersDouble anchors;
  const TVarAnchor null{};
  anchors.layers = {{d.masters.DefaultMaster(), {{false, 100, 200}, null, {false, 10, 10, true}}},
                    {&bold, {{false, 140, 260}, {false, 5, 5}, {false, 90, 90}}},
                    {&light, {{false, 80, 200}, {false, 7, 7}, null}}};
  TAnchorLayerInterpolator a(&d.axes, anchors);
  a.Prepare();
  ASSERT_EQ(a.AnchorVariationHeaders().Count(), 2);
  for (const auto& h : a.AnchorVariationHeaders().Items()) {
    EXPECT_EQ(h->GetSingleDelta(1), TCoordinatePoint{});  // NULL in the default
  }
  const std::vector<TVarAnchor> mid = a.Generate(Tuple({0.5}));
  ASSERT_EQ(mid.size(), 3u);
  EXPECT_EQ(mid[0].X, 120);
  EXPECT_EQ(mid[0].Y, 230);
  EXPECT_TRUE(mid[1].IsNULL);
  EXPECT_EQ(mid[2].X, 10);  // locked
  EXPECT_EQ(a.Generate(Tuple({-0.5}))[0].X, 90);
  // The X row of anchor 0 in a store: each master's delta at its own location.
  TItemVariationStore store;
  const auto record = StoreAnchorVar(store, a, 0, true);
  ASSERT_TRUE(record);
  EXPECT_EQ(store.GetDelta(Tuple({1}), record->deltaSetOuterIndex, record->deltaSetInnerIndex), 40);
  EXPECT_EQ(store.GetDelta(Tuple({-1}), record->deltaSetOuterIndex, record->deltaSetInnerIndex), -20);
  EXPECT_FALSE(StoreAnchorVar(store, a, 1, false));
}

// ---- optimisers

std::unique_ptr<TTupleVariationHeader> Header(TVarTuple aStart, TVarTuple aPeak, TVarTuple aEnd,
                                              const std::vector<TCoordinatePoint>& aDeltas) {
  auto h = std::make_unique<TTupleVariationHeader>(aStart, aPeak, aEnd, nullptr);
  for (const TCoordinatePoint& p : aDeltas) h->fDeltas.AddDelta(p.X, p.Y);
  return h;
}

TEST(Optimizers, PointSetsListWhatInferenceCannotGive) {
  // A 12-point contour: points 0..6 on a line with deltas growing linearly, the rest moving alike.
  TVarGlyphOutline o;
  for (int32_t i = 0; i <= 6; ++i) o.Points.push_back({i * 10.0, 0});
  for (int32_t i = 0; i < 5; ++i) o.Points.push_back({50.0 - i * 10, 100});
  o.ContourEnds = {11};
  struct Case {
    const char* what;
    std::vector<TCoordinatePoint> deltas;
    std::vector<int32_t> withoutSpans, withSpans;
  } cases[] = {
      {"every point moves by (3, -2)", std::vector<TCoordinatePoint>(12, {3, -2}), {0}, {0}},
      {"a ramp leaves its inner points to inference",
       {{0, 0}, {2, 0}, {4, 0}, {6, 0}, {8, 0}, {10, 0}, {12, 0}, {0, 5}, {0, 5}, {0, 5}, {0, 5}, {0, 5}},
       // The span ending earliest is taken first: (7, 9), then (9, 11).
       {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}, {0, 6, 7, 9, 11}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<TCoordinatePoint> deltas = c.deltas;
    deltas.resize(16);
    TTupleVariationHeader h(Tuple({0}), Tuple({1}), Tuple({1}), nullptr);
    for (const auto& p : deltas) h.fDeltas.AddDelta(p.X, p.Y);
    h.PrepareForSave(o);
    EXPECT_EQ(h.fPPN[1].Numbers, c.withoutSpans);
    EXPECT_EQ(h.fPPN[2].Numbers, c.withSpans);
    // The chosen set reproduces every delta when read back.
    TTupleVariationHeaders list(&o);
    list.Add(std::make_unique<TTupleVariationHeader>(h));
    std::vector<uint8_t> block;
    TVarTuples shared;
    list.SaveToStream(block, shared, 0);
    TTupleVariationHeaders back(&o);
    back.LoadFromStream(block, 1, shared);
    ASSERT_EQ(back.Count(), 1);
    for (int32_t i = 0; i < 12; ++i) EXPECT_EQ(back[0].fDeltas.Items[size_t(i)].delta, deltas[size_t(i)]) << i;
  }
  // All zero: empty, and the writer drops the header.
  TTupleVariationHeader zero(Tuple({0}), Tuple({1}), Tuple({1}), nullptr);
  zero.fDeltas.Init(16);
  zero.PrepareForSave(o);
  EXPECT_TRUE(zero.Empty());
  // On equal totals all points are preferred: a one-point contour moving.
  TVarGlyphOutline dot;
  dot.Points = {{5, 5}};
  dot.ContourEnds = {0};
  TTupleVariationHeader one(Tuple({0}), Tuple({1}), Tuple({1}), nullptr);
  for (int i = 0; i < 5; ++i) one.fDeltas.AddDelta(i == 0 ? 4 : 0, 0);
  one.PrepareForSave(dot);
  EXPECT_TRUE(one.fPrivatePointNumbers.UseAll);
}

TEST(Optimizers, HeadersWithEqualPointSetsShareThem) {
  TVarGlyphOutline o;
  for (int32_t i = 0; i < 20; ++i) o.Points.push_back({i * 7.0, (i * i) % 13 * 10.0});
  o.ContourEnds = {9, 19};
  TTupleVariationHeaders list(&o);
  for (int k = 0; k < 3; ++k) {
    std::vector<TCoordinatePoint> d(24);
    for (int32_t i = 10; i < 20; ++i) d[size_t(i)] = {double((i * (k + 3)) % 11), double(k - i % 4)};
    list.Add(Header(Tuple({0}), Tuple({0.3 * (k + 1)}), Tuple({1}), d));
  }
  std::vector<uint8_t> block;
  TVarTuples shared;
  list.SaveToStream(block, shared, 0);
  EXPECT_TRUE(testing::BE16(block, 0) & 0x8000);  // shared point numbers
  for (int32_t k = 0; k < 3; ++k) EXPECT_FALSE(list[k].fHasPrivatePointNumbers);
  TTupleVariationHeaders back(&o);
  back.LoadFromStream(block, 1, shared);
  for (int32_t k = 0; k < 3; ++k) EXPECT_TRUE(back[k].fDeltas.Same(list[k].fDeltas)) << k;
}

TEST(Optimizers, HeadersCombineWhenOneReproducesAnother) {
  TVarGlyphOutline o;
  o.Points = {{0, 0}, {0, 100}, {100, 100}, {100, 0}};
  o.ContourEnds = {3};
  o.AdvanceWidth = 100;
  struct Case {
    const char* what;
    std::vector<TCoordinatePoint> p, q;
    TVarTuple pStart, pPeak, pEnd, qStart, qPeak, qEnd;
    int32_t left;
  } cases[] = {
      {"Q within a quarter of P scaled by 2/3", std::vector<TCoordinatePoint>(8, {30, 0}), std::vector<TCoordinatePoint>(8, {20.1, 0}),
       Tuple({0}), Tuple({0.25}), Tuple({0.5}), Tuple({0}), Tuple({0.5}), Tuple({1}), 1},
      {"Q too far off", std::vector<TCoordinatePoint>(8, {30, 0}), std::vector<TCoordinatePoint>(8, {21, 0}),
       Tuple({0}), Tuple({0.25}), Tuple({0.5}), Tuple({0}), Tuple({0.5}), Tuple({1}), 2},
      {"regions that differ on two axes", std::vector<TCoordinatePoint>(8, {30, 0}), std::vector<TCoordinatePoint>(8, {20, 0}),
       Tuple({0, 0}), Tuple({0.25, 0}), Tuple({0.5, 0}), Tuple({0, 0}), Tuple({0.5, 1}), Tuple({1, 1}), 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TTupleVariationHeaders list(&o);
    list.Add(Header(c.pStart, c.pPeak, c.pEnd, c.p));
    list.Add(Header(c.qStart, c.qPeak, c.qEnd, c.q));
    list.DoCombineEx();
    ASSERT_EQ(list.Count(), c.left);
    if (c.left == 1) {
      EXPECT_EQ(list[0].PeakTuple()[0], 0.25);
      EXPECT_EQ(list[0].EndTuple()[0], 1);
    }
  }
}

TEST(Optimizers, CollectedItemVariationsKeepTheirDeltasThroughMergingAndColumnOrder) {
  TItemVariationStore store;
  for (int32_t r = 0; r < 3; ++r) store.VariationRegionList.emplace_back(Tuple({0}), Tuple({(r + 1) / 3.0}), Tuple({1}), nullptr);
  struct Entry {
    std::vector<int32_t> regions, deltas;
  } entries[] = {
      {{0, 1, 2}, {1, 2, 3}}, {{2, 0, 1}, {300, 4, -5}}, {{0, 2}, {7, 8}}, {{0, 2}, {-9, 1000}}, {{1}, {2}}, {{0, 1, 2}, {1, 2, 3}},
  };
  for (const Entry& e : entries) {
    TItemVariationStore::TOptimizeEntry o;
    o.RegionIndexes = e.regions;
    o.DeltaSet.Values = e.deltas;
    store.CollectVariation(std::move(o));
  }
  store.ProcessCollectedEntries();
  EXPECT_LT(store.ItemVariationDataSubtables.size(), 4u);
  for (double at : {0.2, 0.5, 0.9, 1.0}) {
    for (size_t i = 0; i < std::size(entries); ++i) {
      double expected = 0;
      for (size_t c = 0; c < entries[i].regions.size(); ++c)
        expected += store.VariationRegionList[size_t(entries[i].regions[c])].CalcAxisScalar(Tuple({at}), false) * entries[i].deltas[c];
      const TVarValueRecord& r = store.OptimizeEntries()[i].ValueRecord;
      EXPECT_EQ(store.GetDelta(Tuple({at}), r.deltaSetOuterIndex, r.deltaSetInnerIndex), RoundValue(expected)) << i << " at " << at;
    }
  }
  // Equal rows are stored once; every subtable's wide columns lead.
  EXPECT_EQ(store.OptimizeEntries()[0].ConnectedDeltaSet, store.OptimizeEntries()[5].ConnectedDeltaSet);
  for (const auto& sub : store.ItemVariationDataSubtables) {
    bool narrow = false;
    for (int32_t c = 0; c < int32_t(sub->RegionIndexes.size()); ++c) {
      const bool fits = sub->DeltaSets.IndexFitsInINT8(c);
      EXPECT_FALSE(narrow && !fits) << "a wide column after a narrow one";
      narrow |= fits;
    }
  }
  // Subtable merging: regions (0, 1, 2) and (0, 2) merge into one with B's rows first.
  TItemVariationDataSubtable a, b;
  a.RegionIndexes = {0, 1, 2};
  a.AddDeltaSet().Values = {1, 2, 3};
  b.RegionIndexes = {0, 2};
  b.AddDeltaSet().Values = {4, 5};
  ASSERT_TRUE(a.Merge(b));
  EXPECT_EQ(a.DeltaSets[1].Values, (std::vector<int32_t>{4, 0, 5}));
  EXPECT_FALSE(b.Merge(a));
}

}  // namespace
}  // namespace vm::fe
