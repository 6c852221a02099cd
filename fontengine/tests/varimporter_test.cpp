// The variation importer: 'fvar' instances and 'STAT' axis values into the container's own lists,
// the instances taken to design space through 'avar' by InstantiateMasters; the 'HVAR' and 'VVAR'
// steps over a container whose glyphs have a layer at a bold master: the advances and, for 'VVAR',
// the vertical origins of every layer but the default one move by the store's deltas at the
// layer's master, through the delta-set index maps or the implicit mapping (outer 0, inner the
// glyph index).
#include <gtest/gtest.h>

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "fontengine/import/opentypeimporter.h"
#include "fontengine/import/varimporter.h"
#include "fontengine/tests/containerfixtures.h"

namespace vm::fe {
namespace {

void U16(std::vector<uint8_t>& aOut, uint32_t aValue) {
  aOut.push_back(static_cast<uint8_t>(aValue >> 8));
  aOut.push_back(static_cast<uint8_t>(aValue));
}
void U32(std::vector<uint8_t>& aOut, uint32_t aValue) {
  U16(aOut, aValue >> 16);
  U16(aOut, aValue & 0xFFFF);
}

// An item variation store over one axis with one region (0, 1, 1) and one 16-bit delta per row.
std::vector<uint8_t> Store(const std::vector<int16_t>& aRows) {
  std::vector<uint8_t> s;
  U16(s, 1);   // format
  U32(s, 12);  // region list
  U16(s, 1);   // one data subtable
  U32(s, 22);  // at 22
  U16(s, 1), U16(s, 1);                    // one axis, one region
  U16(s, 0), U16(s, 0x4000), U16(s, 0x4000);  // start 0, peak 1, end 1
  U16(s, static_cast<uint32_t>(aRows.size()));
  U16(s, 1), U16(s, 1), U16(s, 0);  // one word column of one region: region 0
  for (int16_t d : aRows) U16(s, static_cast<uint16_t>(d));
  return s;
}

// A delta-set index map of format 0 with one-byte entries of inner indexes (outer 0).
std::vector<uint8_t> Map(const std::vector<uint8_t>& aInner) {
  std::vector<uint8_t> m = {0, 0x03};  // format 0; entries of one byte, 4 inner bits
  U16(m, static_cast<uint32_t>(aInner.size()));
  m.insert(m.end(), aInner.begin(), aInner.end());
  return m;
}

// A wght axis with a bold master; three glyphs with a layer there, each starting as the default
// layer's advance box (advance width 500, advance height 1000, vertical origin 880).
struct TBoldFont {
  TFontContainer font;
  TFontMaster* bold;
  TBoldFont() {
    bold = testing::AddWeightMasters(font, 400, 400, 900, {1})[0];
    for (int g = 0; g < 3; ++g) {
      TGlyphContainer& glyph = font.AddGlyph();
      for (TOutlineMetrics* m : {&glyph.Layers()[0].Metrics(), &glyph.Layers().AddMaster(bold).Metrics()}) {
        m->InitAW(500);
        m->InitAH(1000);
        m->SetVerticalOffset(880.4);
      }
    }
  }
  const TOutlineMetrics& Bold(int32_t aGlyph) { return font.Glyph(aGlyph).Layers().FindByMaster(bold)->Metrics(); }
};

void Tag(std::vector<uint8_t>& aOut, const char* aTag) { aOut.insert(aOut.end(), aTag, aTag + 4); }
void Fixed(std::vector<uint8_t>& aOut, double aValue) { U32(aOut, static_cast<uint32_t>(static_cast<int32_t>(aValue * 65536))); }

// An fvar table of the axes wght 100..400..900 and wdth 75..100..100, and three instances (name
// id, flags, wght, wdth) of aInstanceSize bytes (PostScript name ids 300 + i where there is room).
std::vector<uint8_t> Fvar(uint16_t aInstanceSize) {
  std::vector<uint8_t> t;
  U16(t, 1), U16(t, 0), U16(t, 16), U16(t, 2), U16(t, 2), U16(t, 20), U16(t, 3), U16(t, aInstanceSize);
  Tag(t, "wght"), Fixed(t, 100), Fixed(t, 400), Fixed(t, 900), U16(t, 0), U16(t, 256);
  Tag(t, "wdth"), Fixed(t, 75), Fixed(t, 100), Fixed(t, 100), U16(t, 1), U16(t, 257);
  const struct {
    uint16_t name, flags;
    double wght, wdth;
  } instances[] = {{258, 0, 100, 100}, {259, 0x8000, 400, 100}, {260, 0, 900, 75}};
  for (size_t i = 0; i < 3; ++i) {
    const size_t start = t.size();
    U16(t, instances[i].name), U16(t, instances[i].flags), Fixed(t, instances[i].wght), Fixed(t, instances[i].wdth);
    if (aInstanceSize >= 14) U16(t, static_cast<uint32_t>(300 + i));
    while (t.size() < start + aInstanceSize) t.push_back(0);
  }
  return t;
}

TEST(VarImporter, FvarInstancesGoToTheContainerWithTheirFlagsAndPostScriptNameIds) {
  const struct {
    uint16_t InstanceSize;
    int32_t PostScriptNameID;  // of the first instance
  } cases[] = {{12, 0xFFFF}, {14, 300}, {16, 0xFFFF}};  // 4 x 2 + 4, + 6, and longer
  for (const auto& c : cases) {
    SCOPED_TRACE(c.InstanceSize);
    TFontContainer font;
    TVarImporter var(font);
    var.LoadFromStreamFvar(Fvar(c.InstanceSize));
    ASSERT_EQ(font.VariationAxes().Count(), 2);
    EXPECT_TRUE(font.VariationAxes()[1].axisHidden);
    EXPECT_TRUE(font.VariationAxes()[0].Selected);
    EXPECT_FALSE(font.VariationAxes()[1].Selected);
    TVarInstances& instances = font.VarInstances();
    ASSERT_EQ(instances.Count(), 3);
    for (int32_t i = 0; i < 3; ++i) {
      EXPECT_TRUE(instances[i].Include);
      EXPECT_EQ(instances[i].SubfamilyNameID, 258 + i);
      EXPECT_EQ(instances[i].PostScriptNameID, c.PostScriptNameID == 0xFFFF ? 0xFFFF : c.PostScriptNameID + i);
      ASSERT_EQ(instances[i].Coordinates.Count(), 2);
    }
    EXPECT_EQ(instances[1].flags, 0x8000);
    EXPECT_FLOAT_EQ(instances[2].Coordinates[0], 900);
    EXPECT_FLOAT_EQ(instances[2].Coordinates[1], 75);
    // The default instance is fvar's own (wght 400, wdth 100).
    EXPECT_EQ(&font.ForceDefaultInstance(), &instances[1]);
    EXPECT_EQ(instances.Count(), 3);
  }
}

TEST(VarImporter, InstantiateMastersTakesTheInstancesThroughTheAvarMaps) {
  TFontContainer font;
  TVarImporter var(font);
  var.LoadFromStreamFvar(Fvar(14));
  // avar: wght -1 -> -1, 0 -> 0, 0.5 -> 0.8, 1 -> 1; wdth without a map (count 0). A third map
  // for an axis the font does not have is not read.
  std::vector<uint8_t> avar;
  U16(avar, 1), U16(avar, 0), U16(avar, 0), U16(avar, 3);
  U16(avar, 4), U16(avar, 0xC000), U16(avar, 0xC000), U16(avar, 0), U16(avar, 0), U16(avar, 0x2000), U16(avar, 0x3333),
      U16(avar, 0x4000), U16(avar, 0x4000);
  U16(avar, 0);
  U16(avar, 1), U16(avar, 0x7FFF);
  var.LoadFromStreamAvar(avar);
  var.InstantiateMasters();
  const TVariationAxis& wght = font.VariationAxes()[0];
  TVarInstances& instances = font.VarInstances();
  ASSERT_EQ(instances.Count(), 3);
  for (int32_t i = 0; i < 3; ++i) {
    const double user = std::vector<double>{100, 400, 900}[static_cast<size_t>(i)];
    EXPECT_NEAR(instances[i].Coordinates[0], wght.UserToDesignSpace(user), 1e-3);
    EXPECT_NEAR(wght.DesignSpaceToUser(instances[i].Coordinates[0]), user, 1e-2);
  }
  // Halfway between the default and the maximum in user space lies at 0.8 of it in design space.
  EXPECT_NEAR(wght.DesignSpaceToNormalized(wght.UserToDesignSpace(650)), 0.8, 1e-3);
  EXPECT_FLOAT_EQ(instances[2].Coordinates[1], 75);
}

// A STAT table of version 1.1 over the design axes wght and ital (ital is no fvar axis), with
// elided fallback name id 2 and the axis values: format 1 (wght 400, elidable), format 2 (wght
// 600 in 550..650), format 3 (wght 400 linked to 700), format 4 (wght 700, ital 1), format 5
// (skipped) and, with aBadAxis, a format 1 value naming design axis 7.
std::vector<uint8_t> Stat(bool aBadAxis) {
  std::vector<uint8_t> values[6];
  U16(values[0], 1), U16(values[0], 0), U16(values[0], 2), U16(values[0], 270), Fixed(values[0], 400);
  U16(values[1], 2), U16(values[1], 0), U16(values[1], 0), U16(values[1], 271), Fixed(values[1], 600), Fixed(values[1], 550),
      Fixed(values[1], 650);
  U16(values[2], 3), U16(values[2], 0), U16(values[2], 1), U16(values[2], 272), Fixed(values[2], 400), Fixed(values[2], 700);
  U16(values[3], 4), U16(values[3], 2), U16(values[3], 2), U16(values[3], 273), U16(values[3], 0), Fixed(values[3], 700),
      U16(values[3], 1), Fixed(values[3], 1);
  U16(values[4], 5), U16(values[4], 0);
  U16(values[5], 1), U16(values[5], 7), U16(values[5], 0), U16(values[5], 274), Fixed(values[5], 1);
  const size_t count = aBadAxis ? 6 : 5;
  std::vector<uint8_t> t;
  U16(t, 1), U16(t, 1), U16(t, 8), U16(t, 2), U32(t, 20), U16(t, static_cast<uint32_t>(count)), U32(t, 36), U16(t, 2);
  Tag(t, "wght"), U16(t, 256), U16(t, 1);
  Tag(t, "ital"), U16(t, 280), U16(t, 0);
  size_t at = 2 * count;
  for (size_t i = 0; i < count; ++i) {
    U16(t, static_cast<uint32_t>(at));
    at += values[i].size();
  }
  for (size_t i = 0; i < count; ++i) t.insert(t.end(), values[i].begin(), values[i].end());
  return t;
}

TEST(VarImporter, StatAxisValuesGoToTheContainersStyleAttributes) {
  TFontContainer font;
  TVarImporter var(font);
  var.LoadFromStreamFvar(Fvar(14));
  var.LoadFromStreamSTAT(Stat(false));
  TVariationAxes& axes = font.VariationAxes();
  ASSERT_EQ(axes.Count(), 3);
  EXPECT_EQ(axes[0].axisOrdering, 1);
  EXPECT_EQ(axes[2].AxisTag, "ital");
  EXPECT_FALSE(axes[2].axisUsed);
  EXPECT_EQ(axes[2].axisNameID, 280);
  EXPECT_EQ(axes[2].axisOrdering, 0);
  const TStyleAttributes& style = font.StyleAttributes();
  EXPECT_EQ(style.ElidedFallbackNameID, 2);
  const TStatAxisValues& values = style.StatAxisValues;
  ASSERT_EQ(values.Count(), 4);
  const struct {
    uint16_t Format, ValueNameID;
    bool Selected, Elidable, OlderSibling;
    std::vector<std::pair<std::string, double>> Pairs;
  } expected[] = {{1, 270, true, true, false, {{"wght", 400}}},
                  {2, 271, false, false, false, {{"wght", 600}}},
                  {3, 272, false, false, true, {{"wght", 400}}},
                  {4, 273, false, true, false, {{"wght", 700}, {"ital", 1}}}};
  for (int32_t i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    const TStatAxisValue& v = values[i];
    const auto& e = expected[i];
    EXPECT_EQ(v.format, e.Format);
    EXPECT_EQ(v.valueNameID, e.ValueNameID);
    EXPECT_EQ(v.Selected, e.Selected);
    EXPECT_EQ(v.Elidable, e.Elidable);
    EXPECT_EQ(v.OlderSiblingFont, e.OlderSibling);
    ASSERT_EQ(v.axisCombinations.Count(), static_cast<int32_t>(e.Pairs.size()));
    for (int32_t k = 0; k < v.axisCombinations.Count(); ++k) {
      EXPECT_EQ(v.axisCombinations[k].axis, axes.FindByTag(e.Pairs[static_cast<size_t>(k)].first));
      EXPECT_DOUBLE_EQ(v.axisCombinations[k].value, e.Pairs[static_cast<size_t>(k)].second);
    }
  }
  EXPECT_EQ(values[1].rangeMinValue.AsInt32(), 550 << 16);
  EXPECT_EQ(values[1].rangeMaxValue.AsInt32(), 650 << 16);
  EXPECT_DOUBLE_EQ(values[2].linkedValue, 700);
  // An axis value naming a design axis the table does not have.
  TFontContainer bad;
  TVarImporter badVar(bad);
  badVar.LoadFromStreamFvar(Fvar(14));
  try {
    badVar.LoadFromStreamSTAT(Stat(true));
    ADD_FAILURE() << "no error";
  } catch (const EVARException& e) {
    EXPECT_STREQ(e.what(), "Axis not found in VariationAxes");
  }
}

TEST(VarImporter, VVARMovesAdvanceHeightsAndVerticalOriginsHVARAdvanceWidths) {
  // VVAR: the store at 24; advance heights through the implicit mapping (rows 0 .. 2); vertical
  // origins through a map of two entries (rows 3 and 4, the last one for glyph 2 too).
  const std::vector<uint8_t> store = Store({100, 40, -20, 30, -7});
  const std::vector<uint8_t> vOrigins = Map({3, 4});
  std::vector<uint8_t> vvar;
  U16(vvar, 1), U16(vvar, 0);
  U32(vvar, 24), U32(vvar, 0), U32(vvar, 0), U32(vvar, 0), U32(vvar, static_cast<uint32_t>(24 + store.size()));
  vvar.insert(vvar.end(), store.begin(), store.end());
  vvar.insert(vvar.end(), vOrigins.begin(), vOrigins.end());
  // HVAR: the same store; advance widths through a map of rows 1, 0, 1.
  const std::vector<uint8_t> widths = Map({1, 0, 1});
  std::vector<uint8_t> hvar;
  U16(hvar, 1), U16(hvar, 0);
  U32(hvar, 20), U32(hvar, static_cast<uint32_t>(20 + store.size())), U32(hvar, 0), U32(hvar, 0);
  hvar.insert(hvar.end(), store.begin(), store.end());
  hvar.insert(hvar.end(), widths.begin(), widths.end());

  TBoldFont f;
  TVarImporter var(f.font);
  var.LoadFromStreamVVAR(vvar);
  var.LoadFromStreamHVAR(hvar);
  const struct {
    double advanceHeight, verticalOrigin, advanceWidth;
  } expected[] = {{1100, 910, 540}, {1040, 873, 600}, {980, 873, 540}};
  for (int32_t g = 0; g < 3; ++g) {
    SCOPED_TRACE(g);
    EXPECT_DOUBLE_EQ(f.Bold(g).ValueAH(), expected[g].advanceHeight);
    EXPECT_DOUBLE_EQ(f.Bold(g).VerticalOffset(), expected[g].verticalOrigin);
    EXPECT_DOUBLE_EQ(f.Bold(g).ValueAW(), expected[g].advanceWidth);
    // The default layers stay.
    EXPECT_DOUBLE_EQ(f.font.Glyph(g).Layers()[0].Metrics().ValueAH(), 1000);
    EXPECT_DOUBLE_EQ(f.font.Glyph(g).Layers()[0].Metrics().VerticalOffset(), 880.4);
  }
  // Without a vertical-origin map the origins stay.
  vvar[20] = vvar[21] = vvar[22] = vvar[23] = 0;
  TBoldFont plain;
  TVarImporter(plain.font).LoadFromStreamVVAR(vvar);
  EXPECT_DOUBLE_EQ(plain.Bold(0).VerticalOffset(), 880.4);
  EXPECT_DOUBLE_EQ(plain.Bold(0).ValueAH(), 1100);
}

// Without deltas (no store, or a store of no data) every layer off the default master still takes
// the default layer's advances and vertical origin, plus 0.
TEST(VarImporter, HVARAndVVARWithoutDeltasGiveTheLayersTheDefaultAdvances) {
  std::vector<uint8_t> empty;
  U16(empty, 1), U32(empty, 8), U16(empty, 0);  // format 1, region list at 8, no data subtables
  U16(empty, 1), U16(empty, 0);                 // one axis, no regions
  const struct {
    const char* What;
    std::vector<uint8_t> Store;
  } cases[] = {{"no store", {}}, {"an empty store", empty}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.What);
    const std::vector<uint8_t> vOrigins = Map({0});
    std::vector<uint8_t> vvar;
    U16(vvar, 1), U16(vvar, 0);
    U32(vvar, c.Store.empty() ? 0 : 24), U32(vvar, 0), U32(vvar, 0), U32(vvar, 0);
    U32(vvar, static_cast<uint32_t>(24 + c.Store.size()));
    vvar.insert(vvar.end(), c.Store.begin(), c.Store.end());
    vvar.insert(vvar.end(), vOrigins.begin(), vOrigins.end());
    std::vector<uint8_t> hvar;
    U16(hvar, 1), U16(hvar, 0);
    U32(hvar, c.Store.empty() ? 0 : 20), U32(hvar, 0), U32(hvar, 0), U32(hvar, 0);
    hvar.insert(hvar.end(), c.Store.begin(), c.Store.end());

    TBoldFont f;
    for (int32_t g = 0; g < 3; ++g) {
      TOutlineMetrics& bold = f.font.Glyph(g).Layers().FindByMaster(f.bold)->Metrics();
      bold.InitAW(777);
      bold.InitAH(1234);
      bold.SetVerticalOffset(900);
    }
    TVarImporter var(f.font);
    var.LoadFromStreamVVAR(vvar);
    var.LoadFromStreamHVAR(hvar);
    for (int32_t g = 0; g < 3; ++g) {
      SCOPED_TRACE(g);
      EXPECT_DOUBLE_EQ(f.Bold(g).ValueAW(), 500);
      EXPECT_DOUBLE_EQ(f.Bold(g).ValueAH(), 1000);
      EXPECT_DOUBLE_EQ(f.Bold(g).VerticalOffset(), 880);
    }
  }
}

// A table of another major version than 1 is passed over (avar, STAT, HVAR, VVAR) or refused by
// its version (fvar, gvar, MVAR: "Unknown <tag> table version (2.0)") whatever its header holds,
// a short one too; a version 1 table that ends inside its header is refused as truncated.
TEST(VarImporter, OtherMajorVersionsArePassedOverOrRefusedShortOrNot) {
  using TLoad = void (TVarImporter::*)(std::span<const uint8_t>);
  const struct {
    const char* Tag;
    TLoad Load;
    bool Refused;
  } tables[] = {{"avar", &TVarImporter::LoadFromStreamAvar, false}, {"STAT", &TVarImporter::LoadFromStreamSTAT, false},
                {"HVAR", &TVarImporter::LoadFromStreamHVAR, false}, {"VVAR", &TVarImporter::LoadFromStreamVVAR, false},
                {"fvar", &TVarImporter::LoadFromStreamFvar, true},  {"gvar", &TVarImporter::LoadFromStreamGvar, true},
                {"MVAR", &TVarImporter::LoadFromStreamMVAR, true}};
  for (const auto& t : tables) {
    SCOPED_TRACE(t.Tag);
    TBoldFont f;
    const int32_t axes = f.font.VariationAxes().Count();
    TVarImporter var(f.font);
    const std::vector<uint8_t> version2 = {0, 2, 0, 0};
    if (t.Refused) {
      try {
        (var.*t.Load)(version2);
        ADD_FAILURE() << "no error";
      } catch (const FontException& e) {
        EXPECT_EQ(std::string(e.what()), "Unknown " + std::string(t.Tag) + " table version (2.0)");
      }
    } else {
      EXPECT_NO_THROW((var.*t.Load)(version2));
    }
    EXPECT_EQ(f.font.VariationAxes().Count(), axes);
    EXPECT_EQ(f.font.StyleAttributes().StatAxisValues.Count(), 0);
    EXPECT_DOUBLE_EQ(f.Bold(0).ValueAW(), 500);
    EXPECT_DOUBLE_EQ(f.Bold(0).ValueAH(), 1000);
    const std::vector<uint8_t> version1 = {0, 1, 0, 0};
    try {
      (var.*t.Load)(version1);
      ADD_FAILURE() << "no error";
    } catch (const FontException& e) {
      EXPECT_EQ(std::string(e.what()), std::string(t.Tag) + " table is truncated");
    }
  }
}

}  // namespace
}  // namespace vm::fe
