// The font's colour palettes, the palette entries of its colour layers, the selected palette and
// entry, and the draw options of its outlines.
#include <string>

#include "fontengine/container/fontcontainer.h"
#include "fontengine/core/fontstreams.h"

namespace vm::fe {

namespace {

// The alpha byte is the top one, so this is fully opaque. Both FindClosestColor searches below use
// it to pick an entry.
constexpr TAlphaColor kOpaqueBlue = 0xFF0000FF;
// Plain RGB without alpha; AddDefaultPalette ORs in 0xFF000000, so 0x808080 is stored as
// 0xFF808080.
constexpr uint32_t kDefaultPalette[] = {0x000000, 0x808080, 0xC0C0C0, 0xFFFFFF, 0xFF0000, 0xFF7B00, 0xFFD438,
                                        0xFFF000, 0x08FF00, 0x99FF00, 0xB2F23D, 0x00FFF0, 0x00DDFF, 0xA7F5F0,
                                        0x0040FF, 0x0088FF, 0xBB00FF, 0xFF0088, 0xFF67B2};

[[noreturn]] void OutOfRange(int32_t aIndex) {
  throw EListError("Argument out of range (" + std::to_string(aIndex) + ")");
}

// Every colour layer's palette entry through aChange (the foreground entry is never touched).
template <class TChange>
void ForEachLayerEntry(TFontContainer& aFont, TChange&& aChange) {
  for (int32_t g = 0; g < aFont.GlyphCount(); ++g) {
    // The const accessor is asked first, so the non-const one is called only for glyphs that
    // already have layers.
    if (std::as_const(aFont.Glyph(g)).ColorGlyphs().Count() == 0) continue;
    TColorGlyphs& layers = aFont.Glyph(g).ColorGlyphs();
    for (int32_t i = 0; i < layers.Count(); ++i) {
      const int32_t entry = layers[i].PaletteEntryIndex();
      if (entry == kForegroundPaletteEntry) continue;
      const int32_t changed = aChange(entry);
      if (changed != entry) layers.SetPaletteEntryIndex(i, changed);
    }
  }
}

}  // namespace

void TFontContainer::AddDefaultPalette() {
  TFontPalette& palette = fPalettes.Add();
  for (uint32_t rgb : kDefaultPalette) palette.Add(0xFF000000u | rgb);
}

void TFontContainer::InitPalette() {
  // Existing palettes are kept. ResetColorSelection raises when there is no palette, so the
  // default one has to be in place before it runs.
  if (fPalettes.Empty()) AddDefaultPalette();
  ResetColorSelection();
}

void TFontContainer::ResetColorSelection() {
  if (fPalettes.Empty()) OutOfRange(0);
  fColorPaletteIndex = 0;
  fColorPaletteEntryIndex = fPalettes.First().FindClosestColor(kOpaqueBlue);
}

TFontPalette& TFontContainer::InsertPalette(int32_t aIndex) {
  // An index equal to the count is accepted and adds the palette at the end.
  if (aIndex < 0 || aIndex > fPalettes.Count()) OutOfRange(aIndex);
  return fPalettes.Insert(aIndex);
}

void TFontContainer::DeletePalette(int32_t aIndex) {
  if (!fPalettes.ValidIndex(aIndex)) OutOfRange(aIndex);
  fPalettes.Delete(aIndex);
}

// The colour goes into every palette at the same index, because a layer stores a single entry
// number for whichever palette is selected. With aIndex 2, layer entries 0 and 1 stay, 2 becomes 3
// and 3 becomes 4, so the layers keep their colours.
void TFontContainer::InsertPaletteColor(int32_t aIndex, TAlphaColor aColor) {
  for (TFontPalette& p : fPalettes) {
    if (aIndex < 0 || aIndex > p.Count()) OutOfRange(aIndex);
    p.Insert(aIndex, aColor);
  }
  ForEachLayerEntry(*this, [&](int32_t e) { return e >= aIndex ? e + 1 : e; });
}

// Renumbers in the other direction: with aIndex 2, layer entry 3 becomes 2 and 4 becomes 3, while
// 0, 1 and 2 keep their numbers.
void TFontContainer::DeletePaletteColor(int32_t aIndex) {
  ForEachLayerEntry(*this, [&](int32_t e) { return e > aIndex ? e - 1 : e; });
  for (TFontPalette& p : fPalettes) {
    if (aIndex < 0 || aIndex >= p.Count()) OutOfRange(aIndex);
    p.Delete(aIndex);
  }
}

int32_t TFontContainer::ColorPaletteIndex() {
  // A stored index that no longer fits, for example after DeletePalette, is set back to 0 here, so
  // reading can change the field. With no palettes the result is 0 as well.
  if (!fPalettes.ValidIndex(fColorPaletteIndex)) fColorPaletteIndex = 0;
  return fColorPaletteIndex;
}

void TFontContainer::SetColorPaletteIndex(int32_t aIndex) {
  // The index is stored without a range check, since ColorPaletteIndex corrects it on the next
  // read. Selecting the stored index again signals no change.
  if (aIndex == fColorPaletteIndex) return;
  BeginUpdate();
  try {
    fColorPaletteIndex = aIndex;
    FontSettingsChanged();
  } catch (...) {
    EndUpdate(true);
    throw;
  }
  EndUpdate(true);
}

int32_t TFontContainer::ColorPaletteEntryIndex() {
  if (fPalettes.Empty() || fColorPaletteEntryIndex < 0 || fColorPaletteEntryIndex >= fPalettes.First().Count())
    fColorPaletteEntryIndex = 0;
  return fColorPaletteEntryIndex;
}

void TFontContainer::AddColorLayer(int32_t aBaseGlyphIndex, int32_t aGlyphIndex, int32_t aPaletteIndex) {
  if (!ValidGlyphIndex(aBaseGlyphIndex)) OutOfRange(aBaseGlyphIndex);
  if (!ValidGlyphIndex(aGlyphIndex)) OutOfRange(aGlyphIndex);
  // The palette entry is passed on unchecked, unlike the two glyph indexes, which leaves room for
  // kForegroundPaletteEntry.
  Glyph(aBaseGlyphIndex).ColorGlyphs().Add(&Glyph(aGlyphIndex), aPaletteIndex);
}

void TFontContainer::ClearColorGlyphs() {
  for (int32_t g = 0; g < GlyphCount(); ++g) Glyph(g).ClearColorGlyphs();
}

bool TFontContainer::ColorInUse(int32_t aColorIndex, TGlyphListEx& aGlyphList) {
  for (int32_t g = 0; g < GlyphCount(); ++g)
    if (Glyph(g).UsesColor(aColorIndex)) aGlyphList.Add(&Glyph(g));
  return aGlyphList.Count() > 0;
}

// The first layer that draws this glyph, searched in glyph order and then layer order, decides the
// entry. A glyph that serves as no layer gets the first palette's entry closest to opaque blue.
int32_t TFontContainer::GetBestColorIndex(int32_t aGlyphIndex) {
  if (fPalettes.Empty()) OutOfRange(0);
  if (!ValidGlyphIndex(aGlyphIndex)) OutOfRange(aGlyphIndex);
  const TGlyphContainer* wanted = &Glyph(aGlyphIndex);
  for (int32_t g = 0; g < GlyphCount(); ++g) {
    const TColorGlyphs& layers = std::as_const(Glyph(g)).ColorGlyphs();
    for (int32_t i = 0; i < layers.Count(); ++i)
      if (layers[i].Glyph() == wanted) return layers[i].PaletteEntryIndex();
  }
  return fPalettes.First().FindClosestColor(kOpaqueBlue);
}

void TFontContainer::InitOutlineDrawOptions(TOutlineDrawOptions& aOptions, int32_t aCurrentPPI,
                                            TGlyphDrawMode aGlyphDrawMode, TGlyphOutlineMode aGlyphOutlineMode,
                                            bool aFilledOutline, bool aInEditor) {
  aOptions.InitEx(aCurrentPPI);
  aOptions.GlyphDrawMode = aGlyphDrawMode;
  aOptions.GlyphOutlineMode = aGlyphOutlineMode;
  aOptions.FillOutline = aFilledOutline;
  aOptions.PaletteIndex = ColorPaletteIndex();
  if (aGlyphOutlineMode == gomOpenContours) {
    const int32_t upm = GlobalMetrics().UnitsPerEm;
    // The width grows with the em size and the resolution. With 2048 units per em at 96 PPI it is
    // 16 in the editor and 8 elsewhere. An em below 256 units divides to 0 outside the editor, so
    // the next line raises the width to 1.
    const int32_t width = MulDivRound(aInEditor ? upm / 128 : upm / 256, aCurrentPPI, 96);
    aOptions.StrokeWidth = static_cast<float>(width <= 0 ? 1 : width);
  }
}

TGlyphOutlineMode TFontContainer::OutlineMode(TOpenContours aOpenContours, int32_t aGlyphOutlineFillMode) {
  if (aOpenContours == ocSingleStroke || aOpenContours == ocDoubleStroke) return gomOpenContours;
  return aGlyphOutlineFillMode != 0 ? gomAlternate : gomWinding;
}

}  // namespace vm::fe
