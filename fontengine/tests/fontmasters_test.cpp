// The masters of a variable font over real axes: where new masters go and what type they get,
// the default master through deletions, unique names, colours, the current instance, and the
// location kept the same in normalised and design space.
#include <gtest/gtest.h>

#include <functional>

#include "fontengine/variations/fontvariationmetrics.h"
#include "fontengine/variations/interpolators.h"
#include "fontengine/variations/variationbase.h"
#include "fontengine/tests/containerfixtures.h"

namespace vm::fe {
namespace {

using testing::Tuple;

// wght 100..400..900 and wdth 75..100..100 (no room above the default), both in use.
struct TwoAxes {
  // Members are constructed in declaration order, so axes must stay ahead of masters, which is
  // built from it. The axes themselves are only filled in the constructor body, after masters
  // exists, so the list has to look them up when a position is asked for.
  TVariationAxes axes;
  TFontMasters masters{axes};
  TwoAxes() {
    auto& w = axes.AddAxis("wght");
    w.minValue = 100, w.defaultValue = 400, w.maxValue = 900;
    auto& d = axes.AddAxis("wdth");
    d.minValue = 75, d.defaultValue = 100, d.maxValue = 100;
  }
};

TEST(FontMasters, AddDefaultStandsAtTheAxesDefaultsAndBecomesTheSelectedDefault) {
  TwoAxes f;
  TFontMaster& m = f.masters.AddDefault();
  // A tuple is normalised: 0 is the axis default, -1 its minimum and 1 its maximum. Coordinates
  // give the same place in the axes' own units, here 400 and 100.
  EXPECT_EQ(m.Tuple().Items(), (std::vector<double>{0, 0}));
  EXPECT_EQ(m.Coordinates().Items(), (std::vector<float>{400, 100}));
  EXPECT_TRUE(m.IsDefault());
  EXPECT_TRUE(m.Selected);
  EXPECT_TRUE(m.Name().empty());
  EXPECT_EQ(f.masters.SingleSelected(), &m);
}

TEST(FontMasters, TupleAndCoordinatesFollowEachOtherThroughTheAxes) {
  TwoAxes f;
  // With a map on the axis, coordinates are the mapped values, so the default 400 shows as 80.
  // wdth has no map and keeps its plain 100.
  f.axes[0].AddMap(100, 20), f.axes[0].AddMap(400, 80), f.axes[0].AddMap(900, 180);
  TFontMaster& m = f.masters.AddDefault();
  EXPECT_EQ(m.Coordinates().Items(), (std::vector<float>{80, 100}));
  // On wght, 0.5 lies halfway between the mapped default 80 and the mapped maximum 180, which is
  // 130. On wdth, -1 is the minimum, 75.
  m.SetTuple(Tuple({0.5, -1}));
  EXPECT_EQ(m.Coordinates().Items(), (std::vector<float>{130, 75}));
  TVarCoordinates c;
  // Both values lie halfway down from the default: 50 between 20 and 80, 87.5 between 75 and 100.
  // Each therefore comes back as -0.5.
  c.Add(50), c.Add(87.5f);
  m.SetCoordinates(c);
  EXPECT_NEAR(m.Tuple()[0], -0.5, 1e-9);
  EXPECT_NEAR(m.Tuple()[1], -0.5, 1e-9);
  // Extrapolated beyond the axis, not clamped.
  m.SetTuple(Tuple({2, 0}));
  // The upper side's slope is carried on: 80 + 2 x (180 - 80) = 280.
  EXPECT_FLOAT_EQ(m.Coordinates()[0], 280);
}

TEST(FontMasters, ForceMasterFindsOrMakesAMasterOfTheRightType) {
  struct Case {
    const char* what;
    std::initializer_list<double> tuple;
    bool neutralize;
    int32_t expectIndex;  // -1: a new master
    TLayerType expectType;
    // ForceMaster takes the tuple by reference, and neutralising writes the cleared coordinate
    // back to the caller. Without it the caller's values stay as given; even 1.00004 is not
    // snapped to the 1 of the master it finds.
    std::vector<double> callerTupleAfter;
  };
  const Case cases[] = {
      {"on one axis", {0.5, 0}, false, -1, ltPrimaryMaster, {0.5, 0}},
      {"off the axes", {0.5, -0.5}, false, -1, ltIntermediateMaster, {0.5, -0.5}},
      {"within one step of the bold master", {1.00004, 0}, false, 1, ltPrimaryMaster, {1.00004, 0}},
      {"toward a side the axis lacks, neutralised", {0, 0.5}, true, 0, ltPrimaryMaster, {0, 0}},
      {"toward that side without neutralising", {0, 0.5}, false, -1, ltPrimaryMaster, {0, 0.5}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A fresh fixture for each case, because a case that makes a master would otherwise leave it
    // for the next one to find.
    TwoAxes f;
    f.masters.AddDefault();
    // The bold master gets index 1, the index the third case expects. A tuple with one coordinate
    // away from zero gives a primary master, one with two gives an intermediate master.
    f.masters.AddMaster(Tuple({1, 0}));
    TVarTuple t = Tuple(c.tuple);
    TFontMaster& m = f.masters.ForceMaster(t, c.neutralize);
    if (c.expectIndex >= 0) {
      EXPECT_EQ(&m, &f.masters[c.expectIndex]);
      EXPECT_EQ(f.masters.Count(), 2);
    } else {
      EXPECT_EQ(m.ItemIndex(), 2);
      EXPECT_EQ(f.masters.Count(), 3);
    }
    EXPECT_EQ(m.LayerType(), c.expectType);
    EXPECT_EQ(t.Items(), c.callerTupleAfter);
  }
}

TEST(FontMasters, NewMastersTakeMetricsInterpolatedFromThePrimaryMasters) {
  TwoAxes f;
  // References to masters are held across later additions, insertions and deletions of other
  // masters, so the list must not move a master in memory when it grows.
  TFontMaster& def = f.masters.AddDefault();
  def.Metrics().TypoAscender = 800;
  def.MetricsEx().ItalicAngle = 0;
  TFontMaster& bold = f.masters.AddMaster(Tuple({1, 0}));
  EXPECT_EQ(bold.Metrics().TypoAscender, 800);  // a copy of the default's
  // Bold is still an exact copy at this point, so nothing varies. Asking here also builds the
  // interpolators that the edits below leave out of date.
  EXPECT_FALSE(f.masters.HasVariableMetrics());
  bold.Metrics().TypoAscender = 900;
  bold.MetricsEx().ItalicAngle = -10;
  TFontMaster& narrow = f.masters.AddMaster(Tuple({0, -1}));
  narrow.Metrics().TypoAscender = 760;
  // The interpolators were made before the edits: a change of the masters' metrics reaches them
  // when the masters tell their list.
  f.masters.InvalidateInstance();
  EXPECT_TRUE(f.masters.HasVariableMetrics());
  // An inserted master starts from zero values with upright carets.
  TFontMaster& inserted = f.masters.InsertMaster(0);
  EXPECT_EQ(inserted.Metrics().TypoAscender, 0);
  EXPECT_EQ(inserted.Metrics().CaretSlopeRise, 1);
  // Inserting at 0 pushes the default master to index 1, and def still refers to it.
  EXPECT_EQ(def.ItemIndex(), 1);
  // The inserted master goes again so that its zero metrics take no part in the interpolation
  // below.
  f.masters.DeleteMaster(0);

  TVarTuple off = Tuple({0.5, -0.5});
  TFontMaster& mid = f.masters.ForceMaster(off, false);
  EXPECT_EQ(mid.LayerType(), ltIntermediateMaster);
  // 800 + 0.5 x 100 - 0.5 x 40.
  EXPECT_EQ(mid.Metrics().TypoAscender, 830);
  // Made primary again, its metrics come anew from the others and its layer state stays its own.
  mid.Metrics().TypoAscender = 1;
  mid.SetLocked(true);
  // Only a change of this number is checked, not by how much, so it is read just before the call.
  const uint32_t generation = f.masters.InstanceGeneration();
  f.masters.ForcePrimary(mid);
  EXPECT_TRUE(mid.IsPrimary());
  // The value 1 set above would come back if mid took part in its own interpolation. The angle
  // below is halfway from 0 to bold's -10; narrow adds nothing to it.
  EXPECT_EQ(mid.Metrics().TypoAscender, 830);
  EXPECT_EQ(mid.MetricsEx().ItalicAngle, -5);
  EXPECT_TRUE(mid.Locked());
  EXPECT_NE(f.masters.InstanceGeneration(), generation);
  // Reinterpolated, a primary master's own values give way to the others'.
  bold.Metrics().TypoAscender = 1000;
  f.masters.InvalidateInstance();
  f.masters.Reinterpolate(mid);
  // 800 + 0.5 x 200 - 0.5 x 40. Mid is a primary master standing exactly at this place, so its own
  // 830 has to be left out to reach this.
  EXPECT_EQ(mid.Metrics().TypoAscender, 880);
}

// The interpolators are a cache over the masters: every change of which masters take part, where
// they stand and of what type they are drops them.
TEST(FontMasters, MetricInterpolatorsAreKeptUntilTheMastersChange) {
  TwoAxes f;
  TFontMaster& def = f.masters.AddDefault();
  def.Metrics().xHeight = 500;
  TFontMaster& bold = f.masters.AddMaster(Tuple({1, 0}));
  bold.Metrics().xHeight = 540;
  f.masters.InvalidateInstance();
  const TLayerInterpolated half(Tuple({0.5, 0}));
  // Each call asks the list anew, so a dropped interpolator is rebuilt at the next call and the
  // result shows the masters as they then are.
  auto xHeightAtHalf = [&] { return f.masters.MetricsNeeded(half)->Metrics().xHeight; };
  EXPECT_EQ(xHeightAtHalf(), 520);
  // The address stands for the cache: the same object twice means nothing was rebuilt between the
  // calls.
  const TFontMetricsInterpolator* cached = &f.masters.Interpolator();
  EXPECT_EQ(&f.masters.Interpolator(), cached);
  EXPECT_EQ(xHeightAtHalf(), 520);
  // The rows run in order on the same masters, each from the state the one before left, so they
  // cannot be reordered. With bold at 1 the halfway value is 500 + 0.5 x 40 = 520; with bold
  // itself at 0.5 it is 540; without bold only the default's 500 remains.
  struct TChange {
    const char* what;
    std::function<void()> change;
    int32_t xHeight;
  } changes[] = {
      {"the master moves", [&] { bold.SetTuple(Tuple({0.5, 0})); }, 540},
      {"it moves back", [&] { bold.SetTuple(Tuple({1, 0})); }, 520},
      {"it is switched off", [&] { bold.SetEnabled(false); }, 500},
      {"and on again", [&] { bold.SetEnabled(true); }, 520},
      {"it becomes intermediate", [&] { bold.SetLayerType(ltIntermediateMaster); }, 500},
      {"and primary again", [&] { bold.SetLayerType(ltPrimaryMaster); }, 520},
      {"another master is added", [&] { f.masters.AddMaster(Tuple({0.5, 0})).Metrics().xHeight = 500; }, 500},
      {"and deleted", [&] { f.masters.DeleteMaster(f.masters.Count() - 1); }, 520},
  };
  for (const TChange& c : changes) {
    SCOPED_TRACE(c.what);
    // The added master's height is set after AddMaster returns and without InvalidateInstance. It
    // still counts because the interpolators are not asked for again until the next line.
    c.change();
    EXPECT_EQ(xHeightAtHalf(), c.xHeight);
  }
}

TEST(FontMasters, DeletingTheDefaultMasterPassesItToTheFirstAndTheLastLeavesNone) {
  TwoAxes f;
  f.masters.AddMaster(Tuple({-1, 0})).SetName(u"Thin");
  f.masters.AddDefault().SetName(u"Regular");
  TFontMaster& bold = f.masters.AddMaster(Tuple({1, 0}));
  // Thin is made intermediate first, so that the check for a primary master below can only pass if
  // the deletion changed its type.
  f.masters.ForceIntermediate(f.masters[0]);
  f.masters.DeleteMaster(1);
  ASSERT_EQ(f.masters.DefaultMaster(), &f.masters[0]);
  EXPECT_TRUE(f.masters[0].IsPrimary());  // the new default is made primary
  EXPECT_EQ(bold.ItemIndex(), 1);
  f.masters.DeleteNonDefault();
  EXPECT_EQ(f.masters.Count(), 1);
  f.masters.DeleteMaster(0);
  EXPECT_EQ(f.masters.DefaultMaster(), nullptr);
  // On an empty list both an index and a neighbour search throw, rather than giving back a
  // reference to nothing.
  EXPECT_THROW(f.masters.DeleteMaster(0), EListError);
  EXPECT_THROW(f.masters.FindNextLayer(nullptr), EListError);
}

TEST(FontMasters, SearchesAndNeighboursWrapAroundTheList) {
  TwoAxes f;
  TFontMaster& a = f.masters.AddDefault();
  TFontMaster& b = f.masters.AddMaster(Tuple({1, 0}));
  a.SetName(u"Regular"), b.SetName(u"Bold"), b.ID = "m2";
  // Starts at a real master so that the failed search below can be seen to reset it to null. The
  // same search shows that names are matched with case.
  TFontMaster* found = &a;
  EXPECT_TRUE(f.masters.FindByName(u"Bold", found) && found == &b);
  EXPECT_FALSE(f.masters.FindByName(u"bold", found));
  EXPECT_EQ(found, nullptr);
  EXPECT_TRUE(f.masters.FindByID("m2", found) && found == &b);
  EXPECT_TRUE(f.masters.FindByCoordinates(b.Coordinates(), found) && found == &b);
  EXPECT_TRUE(f.masters.FindByLayer(&b, found) && found == &b);
  // It has b's tuple but is not in the list: FindByLayer compares identity, not location. For such
  // a layer the next one is the first master.
  TLayerInterpolated elsewhere(b.Tuple());
  EXPECT_FALSE(f.masters.FindByLayer(&elsewhere, found));
  EXPECT_EQ(&f.masters.FindNextLayer(&b), &a);
  EXPECT_EQ(&f.masters.FindPreviousLayer(&a), &b);
  EXPECT_EQ(&f.masters.FindNextLayer(&elsewhere), &a);
  EXPECT_EQ(&b.AsMaster(), &b);
  // The message is compared as well as the throw, hence the try block; FAIL catches a call that
  // returns.
  try {
    elsewhere.AsMaster();
    FAIL();
  } catch (const Exception& e) {
    EXPECT_STREQ(e.what(), "Error TBaseLayer.GetAsMaster but no master!");
  }
}

TEST(FontMasters, UniqueNamesNumberTheCopies) {
  TwoAxes f;
  for (auto name : {u"Bold", u"Bold (1)", u"Regular", u"Regular", u"Regular"}) f.masters.AddMaster().SetName(name);
  TFontMaster& extra = f.masters.AddMaster();
  // "Bold" and "Bold (1)" are both taken, so the first free number is 2.
  f.masters.ForceUniqueName(extra, u"Bold");
  EXPECT_EQ(extra.Name(), u"Bold (2)");
  f.masters.ForceUniqueNames();
  // The first holder of a repeated name keeps it and only the later ones get numbers. Names that
  // are already unique, such as "Bold (1)", stay as they are.
  EXPECT_EQ(f.masters[2].Name(), u"Regular");
  EXPECT_EQ(f.masters[3].Name(), u"Regular (1)");
  EXPECT_EQ(f.masters[4].Name(), u"Regular (2)");
  EXPECT_EQ(f.masters[1].Name(), u"Bold (1)");
}

TEST(FontMasters, ColoursRepeatEveryTwelveMasters) {
  TwoAxes f;
  // Thirteen masters are the fewest that show the repeat: index 12 is the first to reuse a colour.
  for (int i = 0; i < 13; ++i) f.masters.AddMaster();
  f.masters.ForceColors();
  EXPECT_EQ(f.masters[0].Color, 0xFFB94030u);
  EXPECT_EQ(f.masters[11].Color, 0xFF5083DEu);
  EXPECT_EQ(f.masters[12].Color, f.masters[0].Color);
}

TEST(FontMasters, SortingAndAxisEditsKeepEveryMasterAligned) {
  TwoAxes f;
  TFontMaster& bold = f.masters.AddMaster(Tuple({1, 0}));
  TFontMaster& thin = f.masters.AddMaster(Tuple({-1, 0}));
  f.masters.SortByTags();
  EXPECT_EQ(thin.ItemIndex(), 0);
  EXPECT_EQ(bold.ItemIndex(), 1);
  // The new axis goes in front, making bold's tuple 0, 1, 0, and is then moved to the end, giving
  // 1, 0, 0. Tuples and coordinates must be reordered together.
  f.masters.AddVariationAxis(0);
  f.masters.MoveVariationAxis(0, 2);
  EXPECT_EQ(bold.Tuple().Items(), (std::vector<double>{1, 0, 0}));
  EXPECT_EQ(bold.Coordinates().Items(), (std::vector<float>{900, 100, 0}));
  // Index 1 is wdth after the move, so wght and the new axis remain.
  f.masters.DeleteVariationAxis(1);
  EXPECT_EQ(thin.Coordinates().Items(), (std::vector<float>{100, 0}));
  // A master ignores the axis edits meant for free layers.
  bold.AddVariationAxis(-1);
  EXPECT_EQ(bold.Tuple().Count(), 2);
}

TEST(FontMasters, AssignCopiesTheListAndFindsTheDefaultByName) {
  TwoAxes f;
  TFontMaster& def = f.masters.AddDefault();
  def.SetName(u"Regular"), def.ID = "x", def.Note = u"n";
  def.Metrics().CapHeight = 700;
  f.masters.AddMaster(Tuple({1, 0})).SetName(u"Bold");
  TFontMasters copy(f.axes);
  copy.Assign(f.masters);
  ASSERT_EQ(copy.Count(), 2);
  ASSERT_NE(copy.DefaultMaster(), nullptr);
  EXPECT_EQ(copy.DefaultMaster()->Name(), u"Regular");
  EXPECT_EQ(copy.DefaultMaster()->Metrics().CapHeight, 700);
  EXPECT_EQ(copy.DefaultMaster()->Note, u"n");
  // The ID is the one field checked here that is not carried over to the copy.
  EXPECT_TRUE(copy.DefaultMaster()->ID.empty());
  EXPECT_EQ(copy[1].ItemIndex(), 1);
}

TEST(LayerInstance, MatchesByLocationForInterpolatedLayersAndByIdentityForMasters) {
  TwoAxes f;
  TFontMaster& half = f.masters.AddMaster(Tuple({0.5, 0}));
  TBaseLayerInstance instance;
  instance.SetInstance(Tuple({0.5, 0}));
  // Locations match within a small tolerance: 0.00001 apart is the same place, 0.0002 is not.
  EXPECT_TRUE(instance.Matches(TLayerInterpolated(Tuple({0.50001, 0}))));
  EXPECT_FALSE(instance.Matches(TLayerInterpolated(Tuple({0.5002, 0}))));
  // Half stands at exactly this location, yet a master matches only an instance that was set to
  // that very master.
  EXPECT_FALSE(instance.Matches(half));
  // Its own tuple may be handed back in; the copy is taken before the old layer goes.
  instance.SetInstance(instance.Layer()->Tuple());
  EXPECT_EQ(instance.Layer()->Tuple().Items(), (std::vector<double>{0.5, 0}));
  // -1 appends the axis at the end, with the coordinate 0.
  instance.AddVariationAxis(-1);
  EXPECT_EQ(instance.Layer()->Tuple().Items(), (std::vector<double>{0.5, 0, 0}));

  TBaseLayerInstance master;
  master.SetLayer(&half);
  // A master is only pointed to, so it has to outlive the instance's use of it. Assign hands on
  // the same pointer.
  EXPECT_FALSE(master.OwnsLayer());
  EXPECT_TRUE(master.Matches(half));
  instance.Assign(master);
  EXPECT_EQ(instance.Layer(), &half);
  // An interpolated layer is taken as a private copy.
  TLayerInterpolated loose(Tuple({0.25}));
  master.SetLayer(&loose);
  EXPECT_TRUE(master.OwnsLayer());
  EXPECT_NE(master.Layer(), &loose);
  // Growing the original to two coordinates must leave the instance's copy at one.
  loose.AddVariationAxis(0);
  EXPECT_EQ(master.Layer()->Tuple().Count(), 1);
}

}  // namespace
}  // namespace vm::fe
