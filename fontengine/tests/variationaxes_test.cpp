// The axes of the design space: user, design and normalised coordinates, the value maps, their
// text form and sub-ranges, and one axis's 'avar' segment map read and written, against fontTools'
// normalisation on a fontBuilder font.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <functional>
#include <sstream>

#include "fontengine/core/fontstreams.h"
#include "fontengine/tables/tablename.h"
#include "fontengine/tests/sfntfile.h"
#include "fontengine/variations/variationbase.h"
#include "platform/testsupport/process.h"
#include "platform/testsupport/testroot.h"

using namespace vm::fe;
using namespace vm::fe::testing;

namespace {

// Each map pair is a user value and its design value. The pairs are added in the order given, and
// the callers list them by rising user value.
TVariationAxis Axis(double aMin, double aDef, double aMax, std::vector<std::pair<double, double>> aMaps = {}) {
  TVariationAxis a;
  a.minValue = aMin;
  a.defaultValue = aDef;
  a.maxValue = aMax;
  for (auto [i, o] : aMaps) a.AddMap(i, o);
  return a;
}

// An 'avar' segment map of F2Dot14 pairs.
TMemoryStream Segment(std::vector<std::pair<double, double>> aPairs) {
  // Writes the pair count, then each pair as two signed 16-bit values with 14 fraction bits, so
  // 0.5 is stored as 8192. The stream is rewound, ready for LoadValueMapsFromStream.
  TMemoryStream s;
  WriteUInt16BE(s, static_cast<uint16_t>(aPairs.size()));
  for (auto [from, to] : aPairs) {
    WriteF2Dot14BE(s, from);
    WriteF2Dot14BE(s, to);
  }
  s.SetPosition(0);
  return s;
}

// Reads a segment map back as raw integers, so that two maps can be compared exactly, without a
// tolerance. It rewinds first and so works on a stream that was just written.
std::vector<std::pair<int, int>> Pairs(TMemoryStream& s) {
  s.SetPosition(0);
  std::vector<std::pair<int, int>> out;
  const int n = ReadUInt16BE(s);
  for (int i = 0; i < n; ++i) {
    // Read in a statement of its own: C++ doesn't fix the order in which function arguments are
    // evaluated, so two reads inside one call could swap input and output.
    const int from = ReadInt16BE(s);
    out.emplace_back(from, ReadInt16BE(s));
  }
  return out;
}

TEST(VariationAxis, CoordinateSpaces) {
  const TVariationAxis plain = Axis(100, 400, 900);
  EXPECT_EQ(plain.UserToDesignSpace(650), 650);
  EXPECT_FALSE(plain.HasAxisValueMaps());
  // Each side of the default is scaled by its own length: 650 gives 250/500 = 0.5 and 250 gives
  // -150/300 = -0.5. Where a side has no length, the value counts on from the end by the whole
  // range: -5 on 0..20 gives -1 - 5/20 = -1.25, and 25 gives 1 + 5/20 = 1.25.
  const struct {
    TVariationAxis axis;
    double design, normalised;
  } cases[] = {
      {Axis(100, 400, 900), 650, 0.5},
      {Axis(100, 400, 900), 250, -0.5},
      {Axis(100, 400, 900), 400, 0},
      {Axis(5, 5, 5), 7, 0},               // no range at all
      {Axis(0, 0, 20), -5, -1.25},         // no range below the default: against the whole range
      {Axis(0, 20, 20), 25, 1.25},         // nor above it
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.design);
    EXPECT_DOUBLE_EQ(c.axis.DesignSpaceToNormalized(c.design), c.normalised);
    // An axis without a range sends every value to 0, so 7 can't be recovered and the way back is
    // checked only for the others.
    if (c.axis.minValue != c.axis.maxValue)
      EXPECT_DOUBLE_EQ(c.axis.NormalizedToDesignSpace(c.normalised, true), c.design);
  }
  // The flag decides what happens past the ends: without it 1.5 stops at the maximum, 900; with it
  // the upper side is extended to 1150.
  EXPECT_EQ(plain.NormalizedToDesignSpace(1.5, false), 900);
  EXPECT_EQ(plain.NormalizedToDesignSpace(1.5, true), 400 + 500 * 1.5);
  // Maps: user through the pairs, extrapolated along the end segments.
  const TVariationAxis mapped = Axis(100, 400, 900, {{100, 26}, {400, 80}, {900, 170}});
  // 250 is halfway from 100 to 400, so it maps to 26 + 54/2 = 53. Both segments rise by 0.18 per
  // user unit, so 0 falls to 26 - 18 = 8 and 1400 rises to 170 + 90 = 260.
  EXPECT_DOUBLE_EQ(mapped.UserToDesignSpace(250), 53);
  EXPECT_DOUBLE_EQ(mapped.UserToDesignSpace(0), 8);
  EXPECT_DOUBLE_EQ(mapped.UserToDesignSpace(1400), 260);
  EXPECT_DOUBLE_EQ(mapped.DesignSpaceToUser(125), 650);
  // Normalising goes through design space: user 650 is design 125, and (125 - 80) / (170 - 80) =
  // 0.5. The way back takes -0.5 to design 53, then to user 250.
  EXPECT_DOUBLE_EQ(mapped.UserToNormalized(650), 0.5);
  EXPECT_DOUBLE_EQ(mapped.NormalizedToUser(-0.5), 250);
  // Rounding has to remove calculation noise such as 399.99999 and still keep a real fraction on a
  // short axis, where 0.5 must not turn into 0 or 1.
  EXPECT_EQ(Axis(100, 400, 900).RoundUserValue(399.99999), 400);
  EXPECT_EQ(Axis(0, 0, 1).RoundUserValue(0.5), 0.5);
}

TEST(VariationAxis, MapsAsTextAndSubRanges) {
  TVariationAxis a = Axis(100, 400, 900, {{100, 26}, {400, 80}, {900, 170}});
  EXPECT_EQ(a.MappingsString(), u"100 26 | 400 80 | 900 170");
  a.SetMappingsString(u"100 26 | 400");  // an item without its output: unchanged
  EXPECT_EQ(a.AxisValueMaps.Count(), 3);
  // Uneven spaces around numbers and bars are accepted, and a readable text replaces all the old
  // pairs.
  a.SetMappingsString(u" 200 1 |300 2 ");
  EXPECT_EQ(a.MappingsString(), u"200 1 | 300 2");
  a.SetMappingsString(u"");
  EXPECT_TRUE(a.AxisValueMaps.Empty());

  TVariationAxis whole = Axis(100, 400, 900, {{100, 26}, {400, 80}, {900, 170}});
  EXPECT_TRUE(whole.SubSet(100, 400, 900));
  EXPECT_EQ(whole.MappingsString(), u"100 26 | 400 80 | 900 170");
  TVariationAxis cut = Axis(100, 400, 900, {{100, 26}, {400, 80}, {900, 170}});
  // The new end falls inside a segment, so its output is interpolated: 700 is 300/500 of the way
  // from 400 to 900, giving 80 + 0.6 * 90 = 134. That pair takes the place of (900, 170).
  EXPECT_TRUE(cut.SubSet(100, 400, 700));
  EXPECT_EQ(cut.MappingsString(), u"100 26 | 400 80 | 700 134");
  // A range of one point is reported as false, and the three pairs are left in place.
  EXPECT_FALSE(cut.SubSet(300, 300, 300));
  EXPECT_EQ(cut.AxisValueMaps.Count(), 3);
}

TEST(VariationAxis, AvarSegmentMaps) {
  // The last field is the number of pairs the axis should hold after loading. A map without its
  // required anchors is dropped whole, while an input that repeats costs only its own pair: five
  // pairs with 0.5 twice leave four.
  const struct {
    const char* what;
    std::vector<std::pair<double, double>> pairs;
    size_t maps;
  } cases[] = {
      {"the three anchors are the identity", {{-1, -1}, {0, 0}, {1, 1}}, 0},
      {"no (0, 0)", {{-1, -1}, {-0.5, -0.2}, {0.5, 0.7}, {1, 1}}, 0},
      {"first pair not (-1, -1)", {{-0.9, -1}, {0, 0}, {0.5, 0.7}, {1, 1}}, 0},
      {"one inner pair", {{-1, -1}, {0, 0}, {0.5, 0.7}, {1, 1}}, 4},
      {"an input that does not grow is skipped", {{-1, -1}, {0, 0}, {0.5, 0.7}, {0.5, 0.8}, {1, 1}}, 4},
      {"a short stream", {}, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TVariationAxis a = Axis(100, 400, 900);
    TMemoryStream s = Segment(c.pairs);
    // An empty pair list stands for the short stream: Segment writes the two bytes of the count,
    // and cutting the size to 1 leaves only half of it.
    if (c.pairs.empty()) s.SetSize(1);
    a.LoadValueMapsFromStream(s);
    EXPECT_EQ(static_cast<size_t>(a.AxisValueMaps.Count()), c.maps);
  }
  // A flat segment: outputs 0.0002 apart.
  TVariationAxis flat = Axis(100, 400, 900);
  // Inputs 0.25 and 0.5 share the output 0.5. The loader keeps both pairs but sets the later one
  // slightly higher, because with equal outputs a design value would have no single user value to
  // go back to.
  TMemoryStream s = Segment({{-1, -1}, {0, 0}, {0.25, 0.5}, {0.5, 0.5}, {1, 1}});
  flat.LoadValueMapsFromStream(s);
  ASSERT_EQ(flat.AxisValueMaps.Count(), 5);
  EXPECT_NEAR(flat.AxisValueMaps[3].toCoordinate - flat.AxisValueMaps[2].toCoordinate, 0.0002, 1e-9);
  // No maps: a count of 0.
  TMemoryStream none;
  Axis(100, 400, 900).SaveValueMapsToStream(none);
  EXPECT_EQ(none.Bytes(), (std::vector<uint8_t>{0, 0}));
  // Written and read back into the axis, a map keeps its design coordinates.
  TVariationAxis designed = Axis(100, 400, 900, {{100, 26}, {250, 40}, {400, 80}, {650, 150}, {900, 170}});
  TMemoryStream written;
  designed.SaveValueMapsToStream(written);
  written.SetPosition(0);
  designed.LoadValueMapsFromStream(written);
  EXPECT_EQ(designed.MappingsString(), u"100 26 | 250 40 | 400 80 | 650 150 | 900 170");
}

TEST(VariationAxis, AvarAgreesWithFontTools) {
  const auto path = vm::testing::TestRoot() / "avar.ttf";
  // The script gets the font's path and has to run before the file is read below. Its output is
  // parsed at the end of the test, once the axes are loaded.
  std::istringstream oracle(vm::testing::RunCommand(
      "/usr/bin/python3 " + vm::testing::ShellQuote(vm::testing::SourcePath("fontengine/tests/fixtures/avar_oracle.py").string()) +
      " " + vm::testing::ShellQuote(path.string())));
  const std::vector<uint8_t> file = ReadFileBytes(path);
  const SfntFace face = ReadSfntFace(file);
  const std::vector<uint8_t> fvar = face.Table(file, "fvar"), avar = face.Table(file, "avar");
  // Fatal, because the loop below takes iterators into this table by offset.
  ASSERT_FALSE(avar.empty());
  // fvar axis records, then avar's segment maps in the same order.
  std::map<std::string, TVariationAxis> axes;
  std::map<std::string, std::vector<std::pair<int, int>>> fontMaps;
  TMemoryStream avarStream(avar);
  // The segment maps start after avar's 8-byte header and follow one another without offsets, so
  // each can be found only by reading the one before it.
  avarStream.SetPosition(8);
  // fvar gives the offset of its first axis record at byte 4, the number of axes at byte 8 and the
  // size of a record at byte 10. Stepping by the stored size keeps the loop right if records are
  // longer than the fields read here.
  for (uint32_t i = 0, at = BE16(fvar, 4); i < BE16(fvar, 8); ++i, at += BE16(fvar, 10)) {
    const std::string tag(fvar.begin() + at, fvar.begin() + at + 4);
    // 16.16 fixed point. The cast to a signed type comes before the division, so a negative axis
    // value stays negative.
    auto fixed = [&](size_t o) { return static_cast<int32_t>(BE32(fvar, at + o)) / 65536.0; };
    // The reference is to the axis stored in the map, so the segment loaded next goes into that
    // one and not into a temporary.
    TVariationAxis& a = axes[tag] = Axis(fixed(4), fixed(8), fixed(12));
    // The positions before and after the load mark the bytes of this axis's segment. The loader
    // must use up the whole segment even when it keeps no pairs, or the next axis would start at
    // the wrong byte.
    const int64_t segmentAt = avarStream.Position();
    a.LoadValueMapsFromStream(avarStream);
    const int64_t next = avarStream.Position();
    TMemoryStream segment(std::vector<uint8_t>(avar.begin() + segmentAt, avar.begin() + next));
    fontMaps[tag] = Pairs(segment);
  }
  std::string n, tag;
  double user = 0, normalised = 0;
  int checked = 0;
  // Stops at the first row that doesn't parse, which is why the number of rows is checked
  // afterwards: a failed or cut-off script would otherwise pass with few comparisons or none.
  while (oracle >> n >> tag >> user >> normalised) {
    // The tolerance is one step of the 14-bit fraction, the finest difference avar can store.
    EXPECT_NEAR(axes.at(tag).UserToNormalized(user), normalised, 1.0 / 16384) << tag << " " << user;
    ++checked;
  }
  EXPECT_EQ(checked, 18);
  // Saving the loaded axes must give back the font's own integers, pair by pair, so neither
  // loading nor saving may shift a value by a single step.
  for (auto& [t, a] : axes) {
    TMemoryStream written;
    a.SaveValueMapsToStream(written);
    EXPECT_EQ(Pairs(written), fontMaps[t]) << t;
  }
}

}  // namespace

namespace {

// wght 100..400..900 with maps (internal name "w"), an unused ital 0..0..1, and wdth 75..100..125.
struct TThreeAxes {
  // Declared before the references, since members are initialised in this order and each reference
  // is bound to an axis in this list. The rows keep using the references after more axes are
  // added, so the list must not move its axes.
  TVariationAxes axes;
  TVariationAxis& wght;
  TVariationAxis& ital;
  TVariationAxis& wdth;
  TThreeAxes() : wght(axes.AddVariationAxis(-1)), ital(axes.AddVariationAxis(-1)), wdth(axes.AddVariationAxis(-1)) {
    wght.InitByTag("wght");
    wght.minValue = 100, wght.defaultValue = 400, wght.maxValue = 900;
    wght.AddMap(100, 26), wght.AddMap(400, 80), wght.AddMap(900, 170);
    wght.InternalName = u"w";
    ital.InitByTag("ital");
    // The unused axis keeps its place 1 in the list but gets no place in a location. Coordinates
    // here therefore have two values, wght and then wdth.
    ital.axisUsed = false;
    ital.maxValue = 1;
    wdth.InitByTag("wdth");
    wdth.minValue = 75, wdth.defaultValue = 100, wdth.maxValue = 125;
    // Has to follow the change to axisUsed, since the location indexes depend on it: 0 for wght,
    // -1 for ital, 1 for wdth.
    axes.RebuildIds();
  }
};

TVarCoordinates Coords(std::initializer_list<float> aValues) {
  TVarCoordinates c;
  for (float v : aValues) c.Add(v);
  return c;
}

// Takes the operation as a member pointer and starts from an empty location, so one helper serves
// the six functions that fill in a value per axis.
std::vector<float> Values(void (TVariationAxes::*aFill)(TVarCoordinates&) const, const TVariationAxes& aAxes) {
  TVarCoordinates c;
  (aAxes.*aFill)(c);
  return c.Items();
}

}  // namespace

// Every operation of the axis list, one row each, on the same three axes.
TEST(VariationAxes, EveryListOperation) {
  const struct {
    const char* what;
    std::function<void(TThreeAxes&)> check;
  } rows[] = {
      {"AddVariationAxis numbers each new axis after the ones there were, wherever it goes",
       [](TThreeAxes& t) {
         EXPECT_EQ(t.wght.axisOrdering, 0);
         EXPECT_EQ(t.ital.axisOrdering, 1);
         EXPECT_EQ(t.wdth.axisOrdering, 2);
         // Inserted between wght and ital, the new axis takes list and location index 1 and pushes
         // wdth from location 1 to 2. Its ordering is still 3, the next number, because ordering
         // doesn't depend on the place in the list.
         TVariationAxis& opsz = t.axes.AddVariationAxis(1);
         EXPECT_EQ(opsz.axisOrdering, 3);
         EXPECT_TRUE(opsz.axisUsed);
         EXPECT_EQ(opsz.ItemIndex, 1);
         EXPECT_EQ(opsz.LocationIndex, 1);
         EXPECT_EQ(t.wdth.LocationIndex, 2);
         EXPECT_EQ(t.ital.LocationIndex, -1);
         EXPECT_EQ(t.axes.AddAxis("slnt").axisOrdering, 4);
         // The list holds five axes by now, so position 9 is out of range and must throw.
         EXPECT_THROW(t.axes.AddVariationAxis(9), EListError);
       }},
      {"HasValidOrdering holds for exactly 0 .. n-1; FixOrder numbers the axes in list order otherwise",
       [](TThreeAxes& t) {
         const struct {
           std::array<uint16_t, 3> orderings;
           bool valid;
         } cases[] = {{{0, 1, 2}, true}, {{0, 2, 1}, true}, {{2, 0, 1}, true}, {{0, 0, 1}, false},
                      {{0, 2, 5}, false}, {{1, 2, 3}, false}, {{2, 2, 2}, false}};
         for (const auto& c : cases) {
           t.wght.axisOrdering = c.orderings[0], t.ital.axisOrdering = c.orderings[1], t.wdth.axisOrdering = c.orderings[2];
           EXPECT_EQ(t.axes.HasValidOrdering(), c.valid) << c.orderings[0] << c.orderings[1] << c.orderings[2];
           // A valid numbering must survive unchanged, even when it isn't the list order, as with
           // 2, 0, 1. A duplicate or a gap, as in 0, 2, 5, is replaced by 0, 1, 2.
           t.axes.FixOrder();
           EXPECT_EQ(t.wght.axisOrdering, c.valid ? c.orderings[0] : 0);
           EXPECT_EQ(t.wdth.axisOrdering, c.valid ? c.orderings[2] : 2);
         }
         TVariationAxes none;
         EXPECT_TRUE(none.HasValidOrdering());
       }},
      {"InOrder and TVariationAxesRef.SortByOrder go by ordering, ties by location",
       [](TThreeAxes& t) {
         t.wght.axisOrdering = 2, t.ital.axisOrdering = 0, t.wdth.axisOrdering = 1;
         EXPECT_EQ(t.axes.InOrder(), (std::vector<TVariationAxis*>{&t.ital, &t.wdth, &t.wght}));
         t.wdth.axisOrdering = 2;  // no longer valid: list order
         EXPECT_EQ(t.axes.InOrder(), (std::vector<TVariationAxis*>{&t.wght, &t.ital, &t.wdth}));
         // The two sorts differ on the orderings 2, 0, 2. InOrder falls back to the list, while
         // SortByOrder still sorts: ital with 0 comes first, then wght before wdth, as its
         // location index 0 is below 1.
         TVariationAxesRef ref(t.axes);
         ref.SortByOrder();
         EXPECT_EQ(ref.Items(), (std::vector<TVariationAxis*>{&t.ital, &t.wght, &t.wdth}));
       }},
      {"ValidAxisId and FirstUsed count the used axes",
       [](TThreeAxes& t) {
         EXPECT_EQ(t.axes.Used(), 2);
         // Ids count only the used axes, so 0 and 1 are valid and 2 is not, although the list
         // holds three axes.
         EXPECT_TRUE(t.axes.ValidAxisId(0));
         EXPECT_TRUE(t.axes.ValidAxisId(1));
         EXPECT_FALSE(t.axes.ValidAxisId(2));
         EXPECT_FALSE(t.axes.ValidAxisId(-1));
         EXPECT_EQ(t.axes.FirstUsed(), &t.wght);
         t.wght.axisUsed = false;
         EXPECT_EQ(t.axes.FirstUsed(), &t.wdth);
         t.wdth.axisUsed = false;
         EXPECT_EQ(t.axes.FirstUsed(), nullptr);
       }},
      {"FindByTag and IndexByTag: exact, the tag cut to 4 characters",
       [](TThreeAxes& t) {
         EXPECT_EQ(t.axes.FindByTag("wdth"), &t.wdth);
         EXPECT_EQ(t.axes.IndexByTag("wdthXYZ"), 2);
         EXPECT_EQ(t.axes.IndexByTag("ital"), 1);
         EXPECT_EQ(t.axes.IndexByTag("WDTH"), -1);
         EXPECT_EQ(t.axes.FindByTag("opsz"), nullptr);
       }},
      {"FindByName and IndexByName: the default name, exact",
       [](TThreeAxes& t) {
         EXPECT_EQ(t.axes.FindByName(u"Width"), &t.wdth);
         EXPECT_EQ(t.axes.IndexByName(u"Italic"), 1);
         EXPECT_EQ(t.axes.IndexByName(u"width"), -1);
         // A name added for another language doesn't change the default name, so the lookup must
         // not find it.
         t.wdth.Names.ForceName(1031, u"Breite");
         EXPECT_EQ(t.axes.IndexByName(u"Breite"), -1);
       }},
      {"IndexByInternalName, and the internal name is not copied",
       [](TThreeAxes& t) {
         EXPECT_EQ(t.axes.IndexByInternalName(u"w"), 0);
         EXPECT_EQ(t.axes.IndexByInternalName(u"x"), -1);
         TVariationAxes copy;
         copy.Assign(t.axes);
         EXPECT_EQ(copy.IndexByInternalName(u"w"), -1);
       }},
      {"AxisByOrder", [](TThreeAxes& t) {
         EXPECT_EQ(t.axes.AxisByOrder(2), &t.wdth);
         EXPECT_EQ(t.axes.AxisByOrder(3), nullptr);
       }},
      {"ZeroCoordinates, DefaultCoordinates, SetDSMin, SetDSMax, SetUSMin, SetUSMax: one value per used axis",
       [](TThreeAxes& t) {
         EXPECT_EQ(Values(&TVariationAxes::ZeroCoordinates, t.axes), (std::vector<float>{0, 0}));
         // The defaults are design values: wght's 400 goes through its map to 80, while wdth has
         // no map and stays at 100. The DS and US pairs differ in the same way, 26 against 100 for
         // wght's minimum.
         EXPECT_EQ(Values(&TVariationAxes::DefaultCoordinates, t.axes), (std::vector<float>{80, 100}));
         EXPECT_EQ(Values(&TVariationAxes::SetDSMin, t.axes), (std::vector<float>{26, 75}));
         EXPECT_EQ(Values(&TVariationAxes::SetDSMax, t.axes), (std::vector<float>{170, 125}));
         EXPECT_EQ(Values(&TVariationAxes::SetUSMin, t.axes), (std::vector<float>{100, 75}));
         EXPECT_EQ(Values(&TVariationAxes::SetUSMax, t.axes), (std::vector<float>{900, 125}));
       }},
      {"DefaultTuple", [](TThreeAxes& t) {
         TVarTuple tuple;
         // The value already there must go: the result is exactly one zero per used axis, not two
         // more after the 5.
         tuple.Add(5);
         t.axes.DefaultTuple(tuple);
         EXPECT_EQ(tuple.Items(), (std::vector<double>{0, 0}));
       }},
      {"DesignSpaceToUser and UserToDesignSpace over a whole location",
       [](TThreeAxes& t) {
         TVarCoordinates out;
         // Each value goes through its own axis's map: 53 returns to user 250, and 110 passes
         // unchanged, since wdth has none.
         t.axes.DesignSpaceToUser(Coords({53, 110}), out);
         EXPECT_EQ(out.Items(), (std::vector<float>{250, 110}));
         t.axes.UserToDesignSpace(Coords({900, 75}), out);
         EXPECT_EQ(out.Items(), (std::vector<float>{170, 75}));
       }},
      {"IsDefault: every used axis at its design default within 1e-4",
       [](TThreeAxes& t) {
         EXPECT_TRUE(t.axes.IsDefault(Coords({80, 100})));
         // Off by 0.00005, inside the tolerance. The last check has wght at its default and only
         // wdth away from it, so a test of the first axis alone would fail.
         EXPECT_TRUE(t.axes.IsDefault(Coords({80.00005f, 100})));
         EXPECT_FALSE(t.axes.IsDefault(Coords({81, 100})));
         EXPECT_FALSE(t.axes.IsDefault(Coords({80, 125})));
       }},
      {"HasAxisValueMaps of any axis, Optimize of every axis's maps",
       [](TThreeAxes& t) {
         EXPECT_TRUE(t.axes.HasAxisValueMaps());
         // Optimize reaches unused axes too and drops a map that changes nothing. The wght map
         // keeps all three pairs, although its middle one lies on the straight line between the
         // ends.
         t.ital.AddMap(0, 0), t.ital.AddMap(0.5, 0.5), t.ital.AddMap(1, 1);
         t.axes.Optimize();
         EXPECT_TRUE(t.ital.AxisValueMaps.Empty());  // the identity
         EXPECT_EQ(t.wght.AxisValueMaps.Count(), 3);
         t.wght.AxisValueMaps.Clear();
         EXPECT_FALSE(t.axes.HasAxisValueMaps());
       }},
      {"ClearSelection and SyncSelection both ways",
       [](TThreeAxes& t) {
         t.wght.Selected = t.wdth.Selected = true;
         TIntegerList list;
         // True copies the selection into the list, false applies the list to the axes. The
         // numbers are list indexes that count the unused axis, hence 0 and 2. Applying a list
         // also clears axes it doesn't name.
         t.axes.SyncSelection(list, true);
         EXPECT_EQ(std::vector<int32_t>(list.begin(), list.end()), (std::vector<int32_t>{0, 2}));
         list.Clear();
         list.Add(1);
         t.axes.SyncSelection(list, false);
         EXPECT_FALSE(t.wght.Selected);
         EXPECT_TRUE(t.ital.Selected);
         EXPECT_FALSE(t.wdth.Selected);
         t.axes.ClearSelection();
         EXPECT_FALSE(t.ital.Selected);
         // The list now holds 1 and 5, and an index past the end must throw, not be passed over.
         list.Add(5);
         EXPECT_THROW(t.axes.SyncSelection(list, false), EListError);
       }},
      {"CalcCombinedProperties of the selected axes",
       [](TThreeAxes& t) {
         // The two selected axes agree on being used and not discrete, so those properties keep a
         // value. They differ in tag, hidden flag, ordering and maps, which become multiple. With
         // one axis left, each property is that axis's own.
         t.wght.Selected = t.wdth.Selected = true;
         t.wdth.axisHidden = true;
         const TCombinedAxisProperties c = t.axes.CalcCombinedProperties();
         EXPECT_EQ(c.fTag.fCombined, cpMultiple);
         EXPECT_TRUE(c.fAxisUse.Equals(true));
         EXPECT_EQ(c.fAxisHidden.fCombined, cpMultiple);
         EXPECT_TRUE(c.fAxisDiscrete.Equals(false));
         EXPECT_EQ(c.fOrdering.fCombined, cpMultiple);
         EXPECT_EQ(c.fAxisMappings.fCombined, cpMultiple);
         t.wght.Selected = false;
         const TCombinedAxisProperties one = t.axes.CalcCombinedProperties();
         EXPECT_TRUE(one.fTag.Equals(u"wdth"));
         EXPECT_TRUE(one.fName.Equals(u"Width"));
         EXPECT_TRUE(one.fOrdering.Equals(2));
         EXPECT_TRUE(one.fAxisMappings.Equals(u""));
       }},
      {"Assign copies every axis with its ids, names, orderings and maps",
       [](TThreeAxes& t) {
         // An ordering with a gap shows that Assign copies the numbers as they stand and doesn't
         // repair them. The axis added to the copy first must disappear, so the count is 3 and not
         // 4.
         t.wdth.axisOrdering = 7;
         TVariationAxes copy;
         copy.AddAxis("opsz");
         copy.Assign(t.axes);
         ASSERT_EQ(copy.Count(), 3);
         EXPECT_EQ(copy[2].axisOrdering, 7);
         EXPECT_EQ(copy[1].LocationIndex, -1);
         EXPECT_EQ(copy[0].Names.DefaultName(), u"Weight");
         EXPECT_EQ(copy[0].MappingsString(), t.wght.MappingsString());
         EXPECT_NE(&copy[0], &t.wght);
       }},
      {"InitByTag: the registered name, or the tag padded; the tag cut to 4 characters",
       [](TThreeAxes& t) {
         // Tags are case-sensitive: "WGHT" is not the registered "wght" and gets its own tag as
         // its name. "ab" is padded with spaces to four characters, in the name as well.
         const struct {
           const char* tag;
           const char* axisTag;
           const char16_t* name;
         } cases[] = {{"wght", "wght", u"Weight"}, {"opszXYZ", "opsz", u"Optical Size"}, {"XTRA", "XTRA", u"Counter Width"},
                      {"abcd", "abcd", u"abcd"},    {"ab", "ab  ", u"ab  "},           {"WGHT", "WGHT", u"WGHT"}};
         for (const auto& c : cases) {
           TVariationAxis& a = t.axes.AddVariationAxis(-1);
           a.InitByTag(c.tag);
           EXPECT_EQ(a.AxisTag, c.axisTag);
           EXPECT_EQ(a.Names.DefaultName(), c.name) << c.tag;
         }
       }},
      {"AddToName keeps the id the name table gives the axis's names",
       [](TThreeAxes& t) {
         TNameList names;
         names.AddPlatform(3, 1);
         t.axes.AddToName(names);
         // Ids below 256 are reserved for the standard names, so an axis name must get one from
         // 256 up, and each axis its own.
         EXPECT_GE(t.wght.axisNameID, 256);
         EXPECT_NE(t.wght.axisNameID, t.wdth.axisNameID);
         TVariationAxes again;
         again.Assign(t.axes);
         again[0].Names.Clear();
         // The copy has the id but no names, so only the id can lead the incoming name to the
         // right axis. A true result means that an axis took the name.
         EXPECT_TRUE(again.ProcessNaming(1033, t.wght.axisNameID, u"Gewicht"));
         EXPECT_EQ(again[0].Names.DefaultName(), u"Gewicht");
       }},
      {"MarkForDeletion", [](TThreeAxes& t) {
         t.ital.MarkForDeletion();
         EXPECT_TRUE(t.ital.MarkedForDeletion);
         EXPECT_FALSE(t.wght.MarkedForDeletion);
       }},
      {"NormalizedToUserLinear uses the axis's own user range, not its maps",
       [](TThreeAxes& t) {
         EXPECT_EQ(t.wght.NormalizedToUserLinear(0), 400);
         // Each side runs straight from the default: 400 - 0.5 * 300 = 250 and 400 + 0.5 * 500 =
         // 650. For 0.99999 the sum is 899.995, which is rounded to 900.
         EXPECT_EQ(t.wght.NormalizedToUserLinear(-0.5), 250);
         EXPECT_EQ(t.wght.NormalizedToUserLinear(0.5), 650);
         EXPECT_EQ(t.wght.NormalizedToUserLinear(0.99999), 900);  // within the axis's precision
       }},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    // Each row gets newly built axes, so it may change orderings, flags or maps without affecting
    // the rows after it.
    TThreeAxes t;
    row.check(t);
  }
}
