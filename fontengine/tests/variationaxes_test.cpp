// The axes of the design space: user, design and normalised coordinates, the value maps, their
// text form and sub-ranges, and one axis's 'avar' segment map read and written, against fontTools'
// normalisation on a fontBuilder font.
#include <gtest/gtest.h>

#include <cmath>
#include <sstream>

#include "fontengine/core/fontstreams.h"
#include "fontengine/tests/sfntfile.h"
#include "fontengine/variations/variationbase.h"
#include "platform/testsupport/process.h"
#include "platform/testsupport/testroot.h"

using namespace vm::fe;
using namespace vm::fe::testing;

namespace {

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
  TMemoryStream s;
  WriteUInt16BE(s, static_cast<uint16_t>(aPairs.size()));
  for (auto [from, to] : aPairs) {
    WriteF2Dot14BE(s, from);
    WriteF2Dot14BE(s, to);
  }
  s.SetPosition(0);
  return s;
}

std::vector<std::pair<int, int>> Pairs(TMemoryStream& s) {
  s.SetPosition(0);
  std::vector<std::pair<int, int>> out;
  const int n = ReadUInt16BE(s);
  for (int i = 0; i < n; ++i) {
    const int from = ReadInt16BE(s);
    out.emplace_back(from, ReadInt16BE(s));
  }
  return out;
}

TEST(VariationAxis, CoordinateSpaces) {
  const TVariationAxis plain = Axis(100, 400, 900);
  EXPECT_EQ(plain.UserToDesignSpace(650), 650);
  EXPECT_FALSE(plain.HasAxisValueMaps());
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
    if (c.axis.minValue != c.axis.maxValue)
      EXPECT_DOUBLE_EQ(c.axis.NormalizedToDesignSpace(c.normalised, true), c.design);
  }
  EXPECT_EQ(plain.NormalizedToDesignSpace(1.5, false), 900);
  EXPECT_EQ(plain.NormalizedToDesignSpace(1.5, true), 400 + 500 * 1.5);
  // Maps: user through the pairs, extrapolated along the end segments.
  const TVariationAxis mapped = Axis(100, 400, 900, {{100, 26}, {400, 80}, {900, 170}});
  EXPECT_DOUBLE_EQ(mapped.UserToDesignSpace(250), 53);
  EXPECT_DOUBLE_EQ(mapped.UserToDesignSpace(0), 8);
  EXPECT_DOUBLE_EQ(mapped.UserToDesignSpace(1400), 260);
  EXPECT_DOUBLE_EQ(mapped.DesignSpaceToUser(125), 650);
  EXPECT_DOUBLE_EQ(mapped.UserToNormalized(650), 0.5);
  EXPECT_DOUBLE_EQ(mapped.NormalizedToUser(-0.5), 250);
  EXPECT_EQ(Axis(100, 400, 900).RoundUserValue(399.99999), 400);
  EXPECT_EQ(Axis(0, 0, 1).RoundUserValue(0.5), 0.5);
}

TEST(VariationAxis, MapsAsTextAndSubRanges) {
  TVariationAxis a = Axis(100, 400, 900, {{100, 26}, {400, 80}, {900, 170}});
  EXPECT_EQ(a.MappingsString(), u"100 26 | 400 80 | 900 170");
  a.SetMappingsString(u"100 26 | 400");  // an item without its output: unchanged
  EXPECT_EQ(a.AxisValueMaps.Count(), 3);
  a.SetMappingsString(u" 200 1 |300 2 ");
  EXPECT_EQ(a.MappingsString(), u"200 1 | 300 2");
  a.SetMappingsString(u"");
  EXPECT_TRUE(a.AxisValueMaps.Empty());

  TVariationAxis whole = Axis(100, 400, 900, {{100, 26}, {400, 80}, {900, 170}});
  EXPECT_TRUE(whole.SubSet(100, 400, 900));
  EXPECT_EQ(whole.MappingsString(), u"100 26 | 400 80 | 900 170");
  TVariationAxis cut = Axis(100, 400, 900, {{100, 26}, {400, 80}, {900, 170}});
  EXPECT_TRUE(cut.SubSet(100, 400, 700));
  EXPECT_EQ(cut.MappingsString(), u"100 26 | 400 80 | 700 134");
  EXPECT_FALSE(cut.SubSet(300, 300, 300));
  EXPECT_EQ(cut.AxisValueMaps.Count(), 3);
}

TEST(VariationAxis, AvarSegmentMaps) {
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
    if (c.pairs.empty()) s.SetSize(1);
    a.LoadValueMapsFromStream(s);
    EXPECT_EQ(static_cast<size_t>(a.AxisValueMaps.Count()), c.maps);
  }
  // A flat segment: outputs 0.0002 apart.
  TVariationAxis flat = Axis(100, 400, 900);
  TMemoryStream s = Segment({{-1, -1}, {0, 0}, {0.25, 0.5}, {0.5, 0.5}, {1, 1}});
  flat.LoadValueMapsFromStream(s);
  ASSERT_EQ(flat.AxisValueMaps.Count(), 5);
  EXPECT_NEAR(flat.AxisValueMaps[3].second - flat.AxisValueMaps[2].second, 0.0002, 1e-9);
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
  std::istringstream oracle(vm::testing::RunCommand(
      "/usr/bin/python3 " + vm::testing::ShellQuote(vm::testing::SourcePath("fontengine/tests/fixtures/avar_oracle.py").string()) +
      " " + vm::testing::ShellQuote(path.string())));
  const std::vector<uint8_t> file = ReadFileBytes(path);
  const SfntFace face = ReadSfntFace(file);
  const std::vector<uint8_t> fvar = face.Table(file, "fvar"), avar = face.Table(file, "avar");
  ASSERT_FALSE(avar.empty());
  // fvar axis records, then avar's segment maps in the same order.
  std::map<std::string, TVariationAxis> axes;
  std::map<std::string, std::vector<std::pair<int, int>>> fontMaps;
  TMemoryStream avarStream(avar);
  avarStream.SetPosition(8);
  for (uint32_t i = 0, at = BE16(fvar, 4); i < BE16(fvar, 8); ++i, at += BE16(fvar, 10)) {
    const std::string tag(fvar.begin() + at, fvar.begin() + at + 4);
    auto fixed = [&](size_t o) { return static_cast<int32_t>(BE32(fvar, at + o)) / 65536.0; };
    TVariationAxis& a = axes[tag] = Axis(fixed(4), fixed(8), fixed(12));
    const int64_t segmentAt = avarStream.Position();
    a.LoadValueMapsFromStream(avarStream);
    const int64_t next = avarStream.Position();
    TMemoryStream segment(std::vector<uint8_t>(avar.begin() + segmentAt, avar.begin() + next));
    fontMaps[tag] = Pairs(segment);
  }
  std::string n, tag;
  double user = 0, normalised = 0;
  int checked = 0;
  while (oracle >> n >> tag >> user >> normalised) {
    EXPECT_NEAR(axes.at(tag).UserToNormalized(user), normalised, 1.0 / 16384) << tag << " " << user;
    ++checked;
  }
  EXPECT_EQ(checked, 18);
  for (auto& [t, a] : axes) {
    TMemoryStream written;
    a.SaveValueMapsToStream(written);
    EXPECT_EQ(Pairs(written), fontMaps[t]) << t;
  }
}

}  // namespace
