// The variation importer's 'HVAR' and 'VVAR' steps over a container whose glyphs have a layer at
// a bold master: the advances and, for 'VVAR', the vertical origins of every layer but the default
// one move by the store's deltas at the layer's master, through the delta-set index maps or the
// implicit mapping (outer 0, inner the glyph index).
#include <gtest/gtest.h>

#include <cstdint>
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
  TOpenTypeImporter importer(f.font);
  TVarImporter var(f.font, importer);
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
  TOpenTypeImporter plainImporter(plain.font);
  TVarImporter(plain.font, plainImporter).LoadFromStreamVVAR(vvar);
  EXPECT_DOUBLE_EQ(plain.Bold(0).VerticalOffset(), 880.4);
  EXPECT_DOUBLE_EQ(plain.Bold(0).ValueAH(), 1100);
}

}  // namespace
}  // namespace vm::fe
