// The glyph variations of a real variable font (Debian's Inter) against fontTools and HarfBuzz:
// the deltas of every tuple with the untouched points inferred, the table written back and decoded
// by fontTools, whole instances at twelve locations (every glyph's points, and advances as
// hb-shape gives them, and the imported container's layer instances), and the glyph interpolator over
// the imported container's master layers.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "fontengine/container/glyphlayerinterpolator.h"
#include "fontengine/container/layervaroutline.h"
#include "fontengine/import/opentypeimporter.h"
#include "fontengine/tests/varfont.h"
#include "platform/testsupport/testroot.h"

namespace vm::fe {
namespace {

using testing::kInterVariable;
using testing::LoadVarTestFont;
using testing::TVarTestFont;
using testing::VariationOracle;

const TVarTestFont& Inter() {
  static const std::unique_ptr<TVarTestFont> font = LoadVarTestFont(kInterVariable);
  return *font;
}

TEST(VariableFont, EveryGlyphBlockReads) {
  const TVarTestFont& f = Inter();
  ASSERT_EQ(f.Table.GlyphCount(), f.Font->GlyphCount());
  EXPECT_EQ(f.Table.AxisCount, 2);
  for (size_t g = 0; g < f.Glyphs.size(); ++g) EXPECT_EQ(f.Errors[g], "") << "glyph " << g;
}

// Every tuple's deltas, the untouched points inferred, against fontTools' iup_delta rounded half to
// even.
TEST(VariableFont, InferredDeltasEqualFontTools) {
  const TVarTestFont& f = Inter();
  std::istringstream lines(VariationOracle("iup " + vm::testing::ShellQuote(kInterVariable)));
  std::string line;
  int32_t tuples = 0, mismatches = 0;
  while (std::getline(lines, line)) {
    std::istringstream in(line);
    int32_t g = 0, t = 0;
    in >> g >> t;
    ASSERT_TRUE(f.Glyphs.at(static_cast<size_t>(g))) << g;
    const TTupleVariationHeaders& headers = *f.Glyphs[static_cast<size_t>(g)];
    ASSERT_LT(t, headers.Count()) << "glyph " << g;
    const auto& deltas = headers[t].fDeltas.Items;
    std::vector<double> theirs;
    for (double v; in >> v;) theirs.push_back(v);
    ASSERT_EQ(theirs.size(), 2 * deltas.size()) << "glyph " << g << " tuple " << t;
    for (size_t i = 0; i < deltas.size(); ++i)
      if (deltas[i].delta.X != theirs[2 * i] || deltas[i].delta.Y != theirs[2 * i + 1]) {
        if (++mismatches < 5)
          ADD_FAILURE() << "glyph " << g << " tuple " << t << " point " << i << ": " << deltas[i].delta.X << ","
                        << deltas[i].delta.Y << " vs " << theirs[2 * i] << "," << theirs[2 * i + 1];
      }
    ++tuples;
  }
  EXPECT_GT(tuples, 10000);
  EXPECT_EQ(mismatches, 0);
}

// Written with the engine's packing and point-set choice, then decoded by fontTools in place of
// the font's own table: every glyph's fully inferred deltas stay the same.
TEST(VariableFont, RewrittenGlyphVariationsDecodeInFontToolsToTheSameDeltas) {
  const TVarTestFont& f = Inter();
  std::vector<std::vector<uint8_t>> blocks(f.Glyphs.size());
  TVarTuples shared;
  int64_t ours = 0;
  for (size_t g = 0; g < f.Glyphs.size(); ++g) {
    TTupleVariationHeaders copy(&f.Outlines[g]);
    copy.LoadFromStream(f.Table.GlyphData(static_cast<int32_t>(g)), f.Table.AxisCount, f.Table.SharedTuples);
    copy.SaveToStream(blocks[g], shared, static_cast<int32_t>(g));
    ours += static_cast<int64_t>(blocks[g].size());
  }
  const std::vector<uint8_t> table = TGlyphVariationTable::Save(f.Table.AxisCount, shared, blocks);
  const std::filesystem::path path = vm::testing::TestRoot() / "gvar.bin";
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(table.data()), static_cast<std::streamsize>(table.size()));
  const std::string out = VariationOracle("gvar-compare " + vm::testing::ShellQuote(kInterVariable) + " " +
                                          vm::testing::ShellQuote(path.string()));
  EXPECT_EQ(out.substr(0, 2), "0 ") << out;
  // The packing is no larger than the font's own by more than a tenth.
  EXPECT_LT(static_cast<double>(table.size()), 1.1 * static_cast<double>(f.Gvar.size())) << ours;
  // And it reads back the same.
  TGlyphVariationTable again;
  again.LoadFromBytes(table);
  for (size_t g = 0; g < f.Glyphs.size(); g += 7) {
    TTupleVariationHeaders back(&f.Outlines[g]);
    back.LoadFromStream(again.GlyphData(static_cast<int32_t>(g)), again.AxisCount, again.SharedTuples);
    TVarGlyphOutline a, b;
    const TVarTuple at = f.Normalize({650, -3});
    f.Glyphs[g]->InterpolateFromDeltas(a, at, false);
    back.InterpolateFromDeltas(b, at, false);
    ASSERT_EQ(a.Points.size(), b.Points.size());
    for (size_t i = 0; i < a.Points.size(); ++i) EXPECT_TRUE(a.Points[i] == b.Points[i]) << g << " " << i;
  }
}

struct TInstanceGlyph {
  int32_t Advance = 0;
  std::vector<double> Coords;
};

std::vector<TInstanceGlyph> FontToolsInstance(const std::string& aLocation, std::vector<double>& aNormalized) {
  std::istringstream lines(VariationOracle("instance " + vm::testing::ShellQuote(kInterVariable) + " " + aLocation));
  std::vector<TInstanceGlyph> out;
  std::string line;
  while (std::getline(lines, line)) {
    std::istringstream in(line);
    if (line.rfind("L ", 0) == 0) {
      std::string tag, l;
      in >> l;
      for (double v; in >> tag >> v;) aNormalized.push_back(v);
      continue;
    }
    int32_t gid = 0, lsb = 0;
    TInstanceGlyph g;
    in >> gid >> g.Advance >> lsb;
    for (double v; in >> v;) g.Coords.push_back(v);
    out.push_back(std::move(g));
  }
  return out;
}

// hb-shape's advances of the font's characters at a location, by glyph id.
std::map<int32_t, int32_t> HarfBuzzAdvances(const std::string& aVariations, const std::string& aUnicodes) {
  const std::string out = vm::testing::RunCommand(
      "hb-shape --no-glyph-names --no-clusters --features=-kern,-liga,-calt,-ccmp,-locl,-mark,-mkmk "
      "--output-format=json --variations=" + aVariations + " --unicodes=" + aUnicodes + " " +
      vm::testing::ShellQuote(kInterVariable));
  std::map<int32_t, int32_t> advances;
  // JSON records: {"g":N,"ax":A,...}
  for (size_t at = out.find("\"g\":"); at != std::string::npos; at = out.find("\"g\":", at + 1)) {
    const int32_t g = std::atoi(out.c_str() + at + 4);
    const size_t ax = out.find("\"ax\":", at);
    if (ax == std::string::npos) break;
    advances[g] = std::atoi(out.c_str() + ax + 5);
  }
  return advances;
}

// The font imported into a container: a master per peak of the glyph variations, each glyph's
// layers there.
TFontContainer& ImportedInter() {
  static const std::unique_ptr<TFontContainer> font = [] {
    auto f = std::make_unique<TFontContainer>();
    TOpenTypeImporter importer(*f);
    importer.SetFixGlyphNames(fgnNever);
    importer.ImportFromFile(kInterVariable);
    return f;
  }();
  return *font;
}

// The values compared with the instancer's: the points, or the components' offsets.
std::vector<double> InstanceValues(const TVarGlyphOutline& aOutline) {
  std::vector<double> out;
  if (aOutline.IsComposite())
    for (const TVarComponent& c : aOutline.Components) out.insert(out.end(), {c.OffsetX, c.OffsetY});
  else
    for (const TCoordinatePoint& p : aOutline.Points) out.insert(out.end(), {p.X, p.Y});
  return out;
}

// Values further than half a unit from the instancer's (the inferred deltas are whole numbers
// here, unrounded there; the oracle prints six decimals); reports the first few.
int32_t FarValues(const std::vector<double>& aOurs, const TInstanceGlyph& aTheirs, size_t aGlyph, const char* aWhat,
                  int32_t& aReported) {
  if (aOurs.size() != aTheirs.Coords.size()) {
    if (++aReported <= 5) ADD_FAILURE() << aWhat << " glyph " << aGlyph << ": " << aOurs.size() << " values, not " << aTheirs.Coords.size();
    return 1;
  }
  int32_t far = 0;
  for (size_t i = 0; i < aOurs.size(); ++i)
    if (std::fabs(aOurs[i] - aTheirs.Coords[i]) > 0.5 + 1e-5) {
      ++far;
      if (++aReported <= 5) ADD_FAILURE() << aWhat << " glyph " << aGlyph << " value " << i << ": " << aOurs[i] << " vs " << aTheirs.Coords[i];
    }
  return far;
}

// At twelve locations (the default, the corners and edges of the design space, the masters'
// in-between and points off every master) every glyph equals fontTools' instancer: its instance
// from the glyph variations, and its layer instance in the imported container, interpolated from
// the glyph's master layers. Points and component offsets are within half a unit, the advances
// within 1 of the instancer's and, for the mapped glyphs, of hb-shape's.
TEST(VariableFont, InstancesEqualFontToolsAndHarfBuzz) {
  const TVarTestFont& f = Inter();
  TFontContainer& font = ImportedInter();
  ASSERT_EQ(font.GlyphCount(), static_cast<int32_t>(f.Outlines.size()));
  ASSERT_EQ(font.FontMasters().Count(), 6);
  struct Location {
    const char* arg;
    std::vector<double> user;
  };
  const Location locations[] = {
      {"wght=400,slnt=0", {400, 0}},      {"wght=100,slnt=0", {100, 0}},        {"wght=900,slnt=0", {900, 0}},
      {"wght=100,slnt=-10", {100, -10}},  {"wght=900,slnt=-10", {900, -10}},    {"wght=400,slnt=-10", {400, -10}},
      {"wght=700,slnt=0", {700, 0}},      {"wght=250,slnt=0", {250, 0}},        {"wght=537,slnt=-3.5", {537, -3.5}},
      {"wght=612,slnt=-8.25", {612, -8.25}}, {"wght=333,slnt=-1", {333, -1}}, {"wght=850,slnt=-6", {850, -6}}};
  // Code points of every glyph the cmap maps (fontTools prints them with the glyph order).
  std::string unicodes;
  {
    std::istringstream cps(VariationOracle("cmap " + vm::testing::ShellQuote(kInterVariable)));
    std::string cp;
    while (cps >> cp) unicodes += (unicodes.empty() ? "" : ",") + cp;
  }
  for (const Location& loc : locations) {
    SCOPED_TRACE(loc.arg);
    std::vector<double> normalized;
    const std::vector<TInstanceGlyph> theirs = FontToolsInstance(loc.arg, normalized);
    ASSERT_EQ(theirs.size(), f.Outlines.size());
    const TVarTuple at = f.Normalize(loc.user);
    ASSERT_EQ(normalized.size(), 2u);
    for (int32_t a = 0; a < 2; ++a) ASSERT_NEAR(normalized[static_cast<size_t>(a)], at[a], 1e-9);
    const TLayerInterpolated location(at);
    int32_t far = 0, farLayers = 0, reported = 0;
    std::vector<int32_t> advances(f.Outlines.size());
    for (size_t g = 0; g < f.Outlines.size(); ++g) {
      TVarGlyphOutline inst;
      ASSERT_TRUE(f.Glyphs[g]->InterpolateFromDeltas(inst, at, false));
      far += FarValues(InstanceValues(inst), theirs[g], g, "instance", reported);
      advances[g] = static_cast<int32_t>(RoundValue(inst.AdvanceWidth));
      EXPECT_LE(std::abs(advances[g] - theirs[g].Advance), 1) << "glyph " << g;

      const std::unique_ptr<TLayerInstance> layer = font.Glyph(static_cast<int32_t>(g)).Layers().InstanceNeededEx(location);
      farLayers += FarValues(InstanceValues(VarOutlineOfLayer(layer->Layer())), theirs[g], g, "layer", reported);
      EXPECT_LE(std::abs(RoundValue(layer->Layer().Metrics().ValueAW()) - theirs[g].Advance), 1) << "layer glyph " << g;
    }
    EXPECT_EQ(far, 0);
    EXPECT_EQ(farLayers, 0);
    const std::map<int32_t, int32_t> hb = HarfBuzzAdvances(loc.arg, unicodes);
    EXPECT_GT(hb.size(), 1000u);
    // Marks come out of shaping without advance.
    for (const auto& [g, ax] : hb)
      if (ax != 0) {
        EXPECT_LE(std::abs(advances.at(static_cast<size_t>(g)) - ax), 1) << "glyph " << g;
      }
  }
}

}  // namespace
}  // namespace vm::fe

namespace vm::fe {
namespace {

// The glyph interpolator of the imported container, built over the master layers made at the
// corners of the glyph variations' regions, reproduces every master and gives the font's own
// instances between them.
TEST(VariableFont, InterpolatorOverTheMasterLayersGivesTheFontsInstances) {
  const TVarTestFont& f = Inter();
  TFontContainer& font = ImportedInter();
  TFontMasters& masters = font.FontMasters();
  ASSERT_GE(masters.Count(), 4);
  const std::vector<TVarTuple> between = {testing::Tuple({0.3, 0}), testing::Tuple({-0.6, -0.2}),
                                          testing::Tuple({0.9, -0.75}), testing::Tuple({-0.1, -1})};
  int32_t compared = 0;
  for (size_t g = 0; g < f.Glyphs.size(); g += 3) {
    TGlyphLayers& layers = font.Glyph(static_cast<int32_t>(g)).Layers();
    std::vector<TVarTuple> at = between;
    for (int32_t m = 0; m < masters.Count(); ++m) at.push_back(masters[m].Tuple());
    for (const TVarTuple& t : at) {
      TVarGlyphOutline ours, theirs;
      ASSERT_TRUE(layers.Interpolator().GenerateOutline(t, ours));
      ASSERT_TRUE(f.Glyphs[g]->InterpolateFromDeltas(theirs, t, false));
      ASSERT_EQ(ours.Points.size(), theirs.Points.size());
      for (size_t i = 0; i < ours.Points.size(); ++i) {
        EXPECT_NEAR(ours.Points[i].X, theirs.Points[i].X, 1e-6) << "glyph " << g << " point " << i << " at " << t[0] << "," << t[1];
        EXPECT_NEAR(ours.Points[i].Y, theirs.Points[i].Y, 1e-6) << "glyph " << g << " point " << i;
      }
      for (size_t c = 0; c < ours.Components.size(); ++c) EXPECT_NEAR(ours.Components[c].OffsetX, theirs.Components[c].OffsetX, 1e-6);
      EXPECT_NEAR(ours.AdvanceWidth, RoundValue(theirs.AdvanceWidth), 0.5 + 1e-6) << "glyph " << g;
      ++compared;
    }
  }
  EXPECT_GT(compared, 5000);
}

}  // namespace
}  // namespace vm::fe
