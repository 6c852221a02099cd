// The font's palettes and its colour layers' palette entries: insertion and deletion keep layers
// on their colours (the foreground index untouched), the best colour of a layer glyph, the
// selected palette repaired when read, the default palette and selection, and the outline draw
// options of a font.
#include <gtest/gtest.h>

#include <algorithm>

#include "fontengine/container/fontcontainer.h"
#include "fontengine/core/fontstreams.h"
#include "fontengine/tests/containerfixtures.h"

namespace vm::fe {
namespace {

class Palettes : public ::testing::Test {
 protected:
  TFontContainer font;
  void SetUp() override {
    for (int i = 0; i < 6; ++i) font.AddGlyph(u"g" + std::u16string(1, static_cast<char16_t>(u'0' + i)));
    for (int p = 0; p < 2; ++p) {
      TFontPalette& palette = font.InsertPalette(p);
      for (uint32_t c = 0; c < 5; ++c) palette.Add(0xFF000000u | (c * 0x10 + p));
    }
  }
  std::vector<int32_t> Entries(int32_t aGlyph) {
    std::vector<int32_t> out;
    const TColorGlyphs& layers = font.Glyph(aGlyph).ColorGlyphs();
    for (int32_t i = 0; i < layers.Count(); ++i) out.push_back(layers[i].PaletteEntryIndex());
    return out;
  }
};

TEST_F(Palettes, LayersKeepTheirColoursThroughInsertionAndDeletion) {
  for (int32_t e : {1, 2, 3, 4, kForegroundPaletteEntry}) font.AddColorLayer(0, 1, e);
  font.InsertPaletteColor(2, 0xFF123456);
  EXPECT_EQ(Entries(0), (std::vector<int32_t>{1, 3, 4, 5, kForegroundPaletteEntry}));
  for (const TFontPalette& p : font.Palettes()) {
    ASSERT_EQ(p.Count(), 6);
    EXPECT_EQ(p[2].Color(), 0xFF123456u);
  }
  font.AddColorLayer(2, 3, 2);  // a layer of the new colour
  font.DeletePaletteColor(2);
  EXPECT_EQ(Entries(0), (std::vector<int32_t>{1, 2, 3, 4, kForegroundPaletteEntry}));
  EXPECT_EQ(Entries(2), (std::vector<int32_t>{2}));  // names the colour that followed the deleted one
  EXPECT_EQ(font.PaletteColorsCount(), 5);
  EXPECT_THROW(font.AddColorLayer(0, 99, 1), EListError);
  EXPECT_THROW(font.InsertPaletteColor(9, 0), EListError);
}

TEST_F(Palettes, BestColourAndUse) {
  // No layer uses glyph 5: the entry nearest opaque blue (entries 0x00..0x40 + palette: 0x40 is bluest).
  EXPECT_EQ(font.GetBestColorIndex(5), 4);
  font.AddColorLayer(1, 5, 3);
  font.AddColorLayer(0, 5, 1);  // glyph 0 comes first in the list: its entry wins
  EXPECT_EQ(font.GetBestColorIndex(5), 1);
  TGlyphListEx users;
  EXPECT_TRUE(font.ColorInUse(3, users));
  EXPECT_EQ(users.Count(), 1);
  TGlyphListEx none;
  EXPECT_FALSE(font.ColorInUse(2, none));
  EXPECT_THROW(font.GetBestColorIndex(-1), EListError);
  TFontContainer empty;
  empty.AddGlyph();
  EXPECT_THROW(empty.GetBestColorIndex(0), EListError);
}

TEST_F(Palettes, TheSelectionIsRepairedWhenRead) {
  testing::TFontChanges counter;
  // The dispatches that report a settings change.
  const auto settings = [&] {
    return std::count_if(counter.Changes.begin(), counter.Changes.end(),
                         [](TFontChangeStates s) { return s.Contains(fsSettings); });
  };
  font.AddListener(&counter);
  font.SetColorPaletteIndex(3);  // stored and reported, though only two palettes exist
  EXPECT_EQ(settings(), 1);
  EXPECT_EQ(font.ColorPaletteIndex(), 0);
  font.SetColorPaletteIndex(0);  // the same as stored now: nothing
  EXPECT_EQ(settings(), 1);
  font.SetColorPaletteIndex(1);
  EXPECT_EQ(font.ColorPaletteIndex(), 1);
  font.SetColorPaletteEntryIndex(7);  // no event for the entry
  EXPECT_EQ(settings(), 2);
  EXPECT_EQ(font.ColorPaletteEntryIndex(), 0);
  font.RemoveListener(&counter);
}

TEST(DefaultPalette, NineteenColoursAndTheBlueSelection) {
  TFontContainer font;
  EXPECT_THROW(font.ResetColorSelection(), EListError);
  font.InitPalette();
  ASSERT_EQ(font.Palettes().Count(), 1);
  const TFontPalette& p = font.Palettes()[0];
  ASSERT_EQ(p.Count(), 19);
  EXPECT_EQ(p[0].Color(), 0xFF000000u);
  EXPECT_EQ(p[14].Color(), 0xFF0040FFu);
  EXPECT_EQ(p[18].Color(), 0xFFFF67B2u);
  EXPECT_EQ(p.ForegroundColor(), 0xFF000000u);
  EXPECT_EQ(p.BackgroundColor(), 0xFFFFFFFFu);
  EXPECT_EQ(font.ColorPaletteIndex(), 0);
  EXPECT_EQ(font.ColorPaletteEntryIndex(), 14);  // 0040FF is nearest to 0000FF
  font.InitPalette();  // a palette exists: none added
  EXPECT_EQ(font.Palettes().Count(), 1);
}

TEST(DrawOptions, StrokeWidthsAndOutlineModes) {
  const struct {
    int32_t upm, ppi;
    bool editor;
    float width;
  } cases[] = {{2048, 144, true, 24}, {2048, 144, false, 12}, {100, 96, false, 1}, {1000, 96, true, 7}};
  for (const auto& c : cases) {
    TFontContainer font;
    font.GlobalMetrics().UnitsPerEm = c.upm;
    TOutlineDrawOptions o;
    font.InitOutlineDrawOptions(o, c.ppi, gdmColorCOLR, gomOpenContours, true, c.editor);
    EXPECT_FLOAT_EQ(o.StrokeWidth, c.width) << c.upm << " " << c.ppi << " " << c.editor;
    EXPECT_EQ(o.GlyphDrawMode, gdmColorCOLR);
    EXPECT_TRUE(o.FillOutline);
    EXPECT_EQ(o.PaletteIndex, 0);
    TOutlineDrawOptions filled;
    font.InitOutlineDrawOptions(filled, c.ppi, gdmMonochrome, gomWinding, false, c.editor);
    EXPECT_FLOAT_EQ(filled.StrokeWidth, TOutlineDrawOptions{}.StrokeWidth);  // only open contours set it
  }
  EXPECT_EQ(TFontContainer::OutlineMode(ocSingleStroke, 0), gomOpenContours);
  EXPECT_EQ(TFontContainer::OutlineMode(ocDoubleStroke, 1), gomOpenContours);
  EXPECT_EQ(TFontContainer::OutlineMode(ocNone, 1), gomAlternate);
  EXPECT_EQ(TFontContainer::OutlineMode(ocNone, 0), gomWinding);
}

}  // namespace
}  // namespace vm::fe
