// The metric records of the masters (tags, deltas, gasp limits, their stream), the metrics at any
// layer, the editor's combined master properties, named locations (finding and forcing masters,
// units and position steps, display names), masters completed at the intersections of a range,
// and the masters' project and undo streams.
#include <gtest/gtest.h>

#include <cmath>

#include "fontengine/core/fontstreams.h"
#include "fontengine/variations/fontvariationmetrics.h"
#include "fontengine/variations/variationbase.h"
#include "fontengine/tests/containerfixtures.h"

namespace vm::fe {
namespace {

using testing::Tuple;

// Coordinates are floats in design units such as 400 or 87.5, unlike the normalised values that
// Tuple takes.
TVarCoordinates Coordinates(std::initializer_list<float> aValues) {
  TVarCoordinates c;
  for (float v : aValues) c.Add(v);
  return c;
}

// wght 100..400..900 with a map (user 900 -> design 800), and wdth 75..100..100.
struct Space {
  // axes has to be declared before masters, because members are initialised in this order and
  // masters is constructed with a reference to it.
  TVariationAxes axes;
  TFontMasters masters{axes};
  Space() {
    TVariationAxis& w = axes.AddAxis("wght");
    w.minValue = 100, w.defaultValue = 400, w.maxValue = 900;
    // The map makes design 800 the top of the axis, so a normalised 0.5 is 400 + 0.5 * 400 = 600,
    // not 650.
    w.AddMap(100, 100), w.AddMap(400, 400), w.AddMap(900, 800);
    TVariationAxis& d = axes.AddAxis("wdth");
    // The default is also the maximum, so normalised values on this axis run from -1 at 75 to 0 at
    // 100.
    d.minValue = 75, d.defaultValue = 100, d.maxValue = 100;
    masters.AddDefault();
  }
};

TEST(VariationMetrics, TagsDeltasGaspLimitsAndTheirStream) {
  TVariationMetricsInterpolated m(Tuple({}));
  EXPECT_EQ(m.CaretSlopeRise, 1);
  EXPECT_EQ(m.VertCaretSlopeRise, 1);
  m.SetGasp(9, 65535);
  m.SetGasp(10, 7);  // no such limit
  m.ProcessDelta("undo", -150);
  m.ProcessDelta("nope", 5);
  m.ProcessDelta("cphtXYZ", 700);  // cut to four characters
  EXPECT_EQ(m.Value("gsp9"), 65535);
  EXPECT_EQ(m.GetGasp(9), 65535);
  EXPECT_EQ(m.GetGasp(10), 0);
  EXPECT_EQ(m.Value("undo"), -150);
  EXPECT_EQ(m.UnderlinePosition, -150);
  EXPECT_EQ(m.CapHeight, 700);
  EXPECT_EQ(m.Value("nope"), 0);
  EXPECT_EQ(m.Value("HASC"), 0);  // case-sensitive
  // A different amount for each tag makes a pair that is written under the wrong tag show up in
  // the round trip below.
  for (size_t i = 0; i < MetricTags.size(); ++i) m.ProcessDelta(MetricTags[i], static_cast<int32_t>(i) * 10);

  TMemoryStream s;
  m.SaveToProjectStream(s);
  // An int32 count, then 38 pairs of a four-byte tag and an int32 value: 308 bytes.
  EXPECT_EQ(s.Size(), 4 + 38 * 8);
  s.SetPosition(0);
  TVariationMetricsInterpolated back(Tuple({}));
  back.LoadFromProjectStream(s);
  for (std::string_view tag : MetricTags) EXPECT_EQ(back.Value(tag), m.Value(tag)) << tag;

  // A pair repeated adds up; a stream without a caret rise leaves it 0; an unknown tag is skipped.
  TMemoryStream pairs;
  WriteInteger(pairs, 3);
  for (auto [tag, value] : {std::pair{"hasc", 800}, {"hasc", 800}, {"zzzz", 9}}) {
    WriteTag(pairs, tag);
    WriteInteger(pairs, value);
  }
  pairs.SetPosition(0);
  // Loading clears the record first. That is why the caret rise, which was set before, ends at 0
  // and not at the constructor's 1.
  back.LoadFromProjectStream(pairs);
  EXPECT_EQ(back.TypoAscender, 1600);
  EXPECT_EQ(back.CaretSlopeRise, 0);
  m.Clear();
  EXPECT_EQ(m.CaretSlopeRise, 0);

  // A count the stream cannot hold fails before reading on.
  TMemoryStream hostile;
  // This many pairs would take 8 GiB, so the count has to be checked against what is left in the
  // stream.
  WriteInteger(hostile, 1 << 30);
  hostile.SetPosition(0);
  EXPECT_THROW(back.LoadFromProjectStream(hostile), EReadError);

  TVariationMetricsExInterpolated x(Tuple({})), y(Tuple({}));
  x.Ascender = 900, x.Descender = -200, x.LineGap = 67, x.ItalicAngle = -12.5;
  TMemoryStream ex;
  x.SaveToProjectStream(ex);
  ex.SetPosition(0);
  y.LoadFromProjectStream(ex);
  EXPECT_EQ(y.Descender, -200);
  EXPECT_EQ(y.ItalicAngle, -12.5);
}

TEST(VariationMetrics, APrimaryMasterSharesItsMetricsAndOtherLayersGetInterpolatedOnes) {
  Space f;
  TFontMaster& def = *f.masters.DefaultMaster();
  def.Metrics().TypoAscender = 750;
  def.MetricsEx().LineGap = 10;
  TFontMaster& bold = f.masters.AddMaster(Tuple({1, 0}));
  bold.Metrics().TypoAscender = 850;
  bold.MetricsEx().LineGap = 20;
  TFontMaster& light = f.masters.AddMaster(Tuple({-1, 0}));
  light.Metrics().TypoAscender = 700;
  {
    auto instance = f.masters.MetricsNeeded(def);
    EXPECT_FALSE(instance->OwnsLayer());
    // For a primary master the instance refers to the master's own metrics, so a change made
    // through it would reach the master. For other layers it owns a calculated set that goes away
    // with it.
    EXPECT_EQ(&instance->Metrics(), static_cast<TVariationMetrics*>(&def.Metrics()));
  }
  EXPECT_EQ(def.Metrics().TypoAscender, 750);  // untouched by the instance going
  TVarTuple off = Tuple({0.5, -0.5});
  TFontMaster& intermediate = f.masters.ForceMaster(off, false);
  ASSERT_FALSE(intermediate.IsPrimary());
  const TLayerInterpolated somewhere(Tuple({-0.5, 0}));
  const TLayerInterpolated beyond(Tuple({1.5, 0}));  // past the outermost master: extrapolated
  // The default has 750 and the master at 1 has 850, so 0.5 gives 800 and 1.5 gives 900; towards
  // 700 at -1, halfway is 725. No master lies off the default on wdth, so -0.5 there changes
  // nothing. The line gap of 10 at -0.5 holds only if the light master, which is given none here,
  // has the default's 10.
  const struct {
    const TBaseLayer* layer;
    int32_t ascender, lineGap;
  } cases[] = {{&intermediate, 800, 15}, {&somewhere, 725, 10}, {&beyond, 900, 25}};
  for (const auto& c : cases) {
    auto instance = f.masters.MetricsNeeded(*c.layer);
    EXPECT_TRUE(instance->OwnsLayer());
    EXPECT_EQ(instance->Metrics().TypoAscender, c.ascender);
    EXPECT_EQ(instance->MetricsEx().LineGap, c.lineGap);
    EXPECT_TRUE(instance->Metrics().Tuple().Equals(&c.layer->Tuple()));
  }
}

TEST(VariationMetrics, CombinedPropertiesOfTheSelectedMasters) {
  Space f;
  TFontMaster& a = *f.masters.DefaultMaster();
  TFontMaster& b = f.masters.AddMaster(Tuple({1, 0}));
  f.masters.AddMaster(Tuple({-1, 0})).Metrics().CapHeight = 1;  // not selected
  a.Selected = b.Selected = true;
  a.SetName(u"Regular"), b.SetName(u"Bold");
  a.Metrics().TypoAscender = b.Metrics().TypoAscender = 800;
  a.Metrics().CapHeight = 700, b.Metrics().CapHeight = 720;
  a.Metrics().CaretSlopeRise = b.Metrics().CaretSlopeRise = 1000;
  a.Metrics().CaretSlopeRun = b.Metrics().CaretSlopeRun = 200;
  a.Note = u"same", b.Note = u"same";
  const TCombinedMasterProperties p = f.masters.CalcCombinedProperties();
  EXPECT_TRUE(p.fTypoAscender.Equals(800));
  EXPECT_EQ(p.fCapHeight.fCombined, cpMultiple);
  EXPECT_EQ(p.fName.fCombined, cpMultiple);
  // The slope is shown as an angle in degrees, negative for a caret leaning right: minus the
  // arctangent of 200 / 1000.
  EXPECT_NEAR(p.fCaretSlope.fValue, -11.3099, 1e-4);
  EXPECT_TRUE(p.fIncludeMetrics.HasValue());
  EXPECT_FALSE(p.fInterpolated.fValue);
  EXPECT_TRUE(p.fNote.Equals(u"same"));
  ASSERT_EQ(p.fAxesLocation.size(), 2u);
  EXPECT_EQ(p.fAxesLocation[0].fCombined, cpMultiple);  // 400 and 800
  EXPECT_EQ(p.fAxesLocation[1].fCombined, cpSame);
}

TEST(VariationMetrics, AxisValuesInEachUnitAndStep) {
  Space f;
  const TVariationAxis& w = f.axes[0];
  struct Case {
    const char* what;
    double value;
    TLocationUnit unit;
    TPositionSpecifier step;
    double design;
  };
  // One step is the smallest F2Dot14 difference, 1/16384, scaled to design units on its side of
  // the default: 400 units above it, 300 below. In the last case the result falls below 100 and is
  // not clamped.
  const double stepAtTop = (800.0 - 400.0) / 16384;
  const Case cases[] = {
      {"user through the map", 900, luUser, psNone, 800},
      {"design as it is", 600, luDesign, psNone, 600},
      {"normalised", 0.5, luNormalized, psNone, 600},
      {"one step above", 0.5, luNormalized, psPlus, 600 + stepAtTop},
      {"one step below the minimum, extrapolated", -1, luNormalized, psMinus, 100 - 300.0 / 16384},
  };
  for (const Case& c : cases) {
    TAxisValue v{"wght", c.value, c.unit, c.step};
    EXPECT_NEAR(f.axes.AxisValueToDesignSpace(w, v), c.design, 1e-9) << c.what;
  }
}

TEST(VariationMetrics, FindingAndForcingMastersByNamedLocation) {
  Space f;
  TFontMaster& bold = f.masters.AddMaster(Tuple({1, 0}));
  bold.SetName(u"Heavy");
  TDSLocation loc;
  loc.Name = u"Bold";
  // 900 is a user value; the map turns it into design 800, which is the normalised 1 of the bold
  // master.
  loc.AddAxisValue("wght", 900, luUser, psNone);  // wdth not given: its default
  EXPECT_EQ(f.masters.FindByLocation(loc, false), &bold);
  EXPECT_EQ(f.masters.FindByLocation(loc, true), nullptr);  // the name differs
  bold.SetName(u"Bold");
  EXPECT_EQ(f.masters.FindByLocation(loc, true), &bold);

  TDSLocation narrow;
  narrow.Name = u"Narrow";
  narrow.AddAxisValue("wdth", 75, luUser, psNone);
  narrow.AddAxisValue("slnt", -10, luUser, psNone);  // no such axis: ignored
  // No master lies at wdth 75 yet, so one is added and takes the location's name. The second call
  // below must find it again and return the same object.
  TFontMaster& made = f.masters.ForceByLocation(narrow, true);
  EXPECT_EQ(f.masters.Count(), 3);
  EXPECT_EQ(made.Name(), u"Narrow");
  EXPECT_EQ(made.Coordinates().Items(), (std::vector<float>{400, 75}));
  EXPECT_NEAR(made.Tuple()[1], -1, 1e-9);
  EXPECT_EQ(&f.masters.ForceByLocation(narrow, true), &made);

  // A layer's location, and display names (a master's is its name).
  TDSLocation from;
  f.axes.SetLocation(from, made);
  EXPECT_EQ(from.Name, u"Narrow");
  ASSERT_EQ(from.Count(), 2);
  EXPECT_EQ(from[1].Value, 75);
  TLayerInterpolated half(Tuple({0.5, 0}));
  f.axes.SetLocation(from, half);
  // The value stored for a plain layer is its design coordinate: normalised 0.5 is 600 on wght.
  EXPECT_DOUBLE_EQ(from[0].Value, 600);
  EXPECT_EQ(f.axes.DisplayName(half), u"wght 600 wdth 100");
  EXPECT_EQ(f.axes.DisplayName(made), u"Narrow");
  EXPECT_EQ(f.axes.DisplayName(Coordinates({87.5f, 100})), u"wght 87.5 wdth 100");
  made.SetNameFromCoordinates();
  EXPECT_EQ(made.Name(), u"wght 400 wdth 75");

  // The stream keeps name, tags, values and units, not the steps; reading appends.
  TDSLocation stepped;
  stepped.Name = u"Step";
  stepped.AddAxisValue("wghtXX", 0.25, luNormalized, psPlus);
  TMemoryStream s;
  stepped.SaveToStream(s);
  s.SetPosition(0);
  TDSLocation back;
  // This value is there before reading, so the one from the stream lands at index 1, while the
  // name is replaced.
  back.AddAxisValue("opsz", 12, luUser, psNone);
  back.LoadFromStream(s);
  ASSERT_EQ(back.Count(), 2);
  EXPECT_EQ(back.Name, u"Step");
  EXPECT_EQ(back[1].Tag, "wght");
  EXPECT_EQ(back[1].UnitType, luNormalized);
  EXPECT_EQ(back[1].PositionSpecifier, psNone);
}

TEST(VariationMetrics, IntersectionsOfARangeWithTheMasters) {
  TVariationAxes axes;
  TFontMasters masters{axes};
  TVariationAxis& w = axes.AddAxis("wght");
  w.minValue = 100, w.defaultValue = 100, w.maxValue = 900;
  masters.AddDefault().Metrics().CapHeight = 700;
  masters.AddMaster(Tuple({1})).Metrics().CapHeight = 780;
  // The masters at 100 and 900 stay in front and the new ones are appended in the order given. Cap
  // height rises by 80 over 800 units: 300 gives 700 + 20, 400 gives 700 + 30 and 700 gives 700 +
  // 60.
  masters.ForceIntersections(Coordinates({300}), Coordinates({400}), Coordinates({700}));
  ASSERT_EQ(masters.Count(), 5);
  std::vector<float> at;
  std::vector<int32_t> capHeights;
  for (int32_t i = 0; i < masters.Count(); ++i) {
    at.push_back(masters[i].Coordinates()[0]);
    capHeights.push_back(masters[i].Metrics().CapHeight);
    EXPECT_TRUE(masters[i].IsPrimary());
    EXPECT_EQ(masters[i].ItemIndex(), i);
  }
  EXPECT_EQ(at, (std::vector<float>{100, 900, 300, 400, 700}));
  // The new masters take their metrics interpolated between the masters at 100 and 900.
  EXPECT_EQ(capHeights, (std::vector<int32_t>{700, 780, 720, 730, 760}));

  // Two axes: every combination of the values collected per axis.
  TVariationAxes two;
  TFontMasters m2{two};
  TVariationAxis& a = two.AddAxis("wght");
  a.minValue = 100, a.defaultValue = 400, a.maxValue = 900;
  TVariationAxis& b = two.AddAxis("wdth");
  b.minValue = 50, b.defaultValue = 100, b.maxValue = 100;
  m2.AddDefault();
  // wght collects 100, 400 and 900 and wdth 50 and 100, the repeated 100 counting once. That makes
  // six locations, one of which is the existing default. 900 with 50 is in none of the three
  // arguments and exists only as a combination.
  m2.ForceIntersections(Coordinates({100, 50}), Coordinates({400, 100}), Coordinates({900, 100}));
  EXPECT_EQ(m2.Count(), 3 * 2);
  TFontMaster* found = nullptr;
  EXPECT_TRUE(m2.FindByCoordinates(Coordinates({900, 50}), found));
}

TEST(VariationMetrics, MastersProjectAndUndoStreams) {
  Space f;
  TFontMaster& def = *f.masters.DefaultMaster();
  def.SetName(u"Regular");
  def.Metrics().TypoAscender = 780;
  def.MetricsEx().ItalicAngle = -9;
  def.Note = u"a note";
  def.Visible = true;
  def.SetLocked(true);
  TVarTuple off = Tuple({0.5, -0.5});
  TFontMaster& mid = f.masters.ForceMaster(off, false);
  mid.SetName(u"Mid");
  mid.Color = 0xFF102030;
  TMemoryStream s;
  f.masters.SaveToProjectStream(s);
  s.SetPosition(0);
  // The new space already has a default master. Loading replaces the list, so the count is two and
  // not three.
  Space g;
  g.masters.LoadFromProjectStream(s);
  ASSERT_EQ(g.masters.Count(), 2);
  EXPECT_EQ(g.masters.DefaultMaster(), &g.masters[0]);
  EXPECT_EQ(g.masters[0].Name(), u"Regular");
  EXPECT_EQ(g.masters[0].Metrics().TypoAscender, 780);
  EXPECT_EQ(g.masters[0].MetricsEx().ItalicAngle, -9);
  EXPECT_EQ(g.masters[0].Note, u"a note");
  EXPECT_TRUE(g.masters[0].Visible);
  EXPECT_TRUE(g.masters[0].Locked());
  EXPECT_FALSE(g.masters[1].IsPrimary());
  EXPECT_EQ(g.masters[1].Color, 0xFF102030u);
  EXPECT_EQ(g.masters[1].Coordinates().Items(), mid.Coordinates().Items());
  EXPECT_TRUE(g.masters[1].Tuple().Equals(&mid.Tuple()));

  // Version 1: F2Dot14 tuples, no coordinates (computed), no extended metrics, no note.
  TMemoryStream v1;
  WriteInteger(v1, 1);
  WriteInteger(v1, 1);
  WriteUnicodeString(v1, u"Old");
  WriteBoolean(v1, true);
  WriteInteger(v1, 2);
  WriteF2Dot14BE(v1, 0.5);
  WriteF2Dot14BE(v1, 0);
  WriteBoolean(v1, true);
  WriteBoolean(v1, false);
  WriteBoolean(v1, false);
  WriteInteger(v1, 0);
  WriteInteger(v1, 0);  // no metric pairs
  const int64_t end = v1.Size();
  v1.SetPosition(0);
  g.masters.LoadFromProjectStream(v1);
  // Ending exactly at the end shows that the old layout was read field by field. A reader that
  // expected one of the later fields would run past it or stop short.
  EXPECT_EQ(v1.Position(), end);
  ASSERT_EQ(g.masters.Count(), 1);
  // The coordinates are worked out from the tuple: 0.5 on wght is 600 and 0 on wdth is 100.
  EXPECT_EQ(g.masters[0].Coordinates().Items(), (std::vector<float>{600, 100}));
  EXPECT_TRUE(g.masters[0].IsDefault());

  // The undo stream of the locations: tuples back, coordinates without extrapolation.
  TMemoryStream undo;
  f.masters.SaveToUndoStreamAxis(undo);
  // This moves the master past the end of its axis, so the restored location differs from the
  // current one on wght.
  def.SetTuple(Tuple({2, 0}));
  undo.SetPosition(0);
  f.masters.LoadFromUndoStreamAxis(undo);
  EXPECT_EQ(def.Coordinates().Items(), (std::vector<float>{400, 100}));
  TMemoryStream one;
  // This stream holds one master with its name and metrics, whereas the one above carries the
  // locations of the masters.
  def.SaveToUndoStream(one);
  def.SetName(u"changed");
  def.Metrics().TypoAscender = 0;
  one.SetPosition(0);
  def.LoadFromUndoStream(one);
  EXPECT_EQ(def.Name(), u"Regular");
  EXPECT_EQ(def.Metrics().TypoAscender, 780);
}

}  // namespace
}  // namespace vm::fe
