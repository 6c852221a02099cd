#pragma once
// The colour layers of a glyph (each another glyph of the font painted with one palette entry,
// bottom layer first) and the font's colour palettes.
//
// Palette stream (little-endian): Int32 colour count, UInt32 foreground, UInt32 background, one
// UInt32 ARGB colour per entry. Before version 20 (big-endian): UInt16 count, Int32 foreground and
// background as system colour values (0x00BBGGRR, taken opaque), then the colours as stored.
// Palettes: UInt16 big-endian count, then each palette.
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <vector>

#include "common/streams/stream.h"
#include "fontengine/container/glyphlayers.h"

namespace vm::fe {

class TGlyphContainer;
class IVectorCanvas;
struct TOutlinePositionScaleTransformData;
class TFontPalette;

inline constexpr int32_t kForegroundPaletteEntry = 0xFFFF;

// One colour layer: a glyph of the same font painted with one palette entry.
class TColorGlyph {
 public:
  TColorGlyph(TGlyphContainer* aGlyph, int32_t aPaletteEntryIndex)
      : fGlyph(aGlyph), fPaletteEntryIndex(aPaletteEntryIndex) {}
  TGlyphContainer* Glyph() const { return fGlyph; }
  // kForegroundPaletteEntry: the palette's foreground colour.
  int32_t PaletteEntryIndex() const { return fPaletteEntryIndex; }

 private:
  friend class TColorGlyphs;
  TGlyphContainer* fGlyph;  // not owned
  int32_t fPaletteEntryIndex;
};

class TColorGlyphs {
 public:
  // The selection's change notification marks lsSelectionChanged and calls OnSelectionChange.
  TColorGlyphs() {
    fSelection.OnNotify = [this] { SelectionChanged(); };
  }
  ~TColorGlyphs() { fSelection.OnNotify = nullptr; }
  TColorGlyphs(const TColorGlyphs&) = delete;
  TColorGlyphs& operator=(const TColorGlyphs&) = delete;
  int32_t Count() const { return static_cast<int32_t>(fColorGlyphs.size()); }
  bool ValidIndex(int32_t aIndex) const { return aIndex >= 0 && aIndex < Count(); }
  // Raises EListError for a bad index.
  const TColorGlyph& operator[](int32_t aIndex) const;
  // Each change calls OnChange.
  void Add(TGlyphContainer* aGlyph, int32_t aPaletteEntryIndex);
  void Insert(int32_t aIndex, TGlyphContainer* aGlyph, int32_t aPaletteEntryIndex);
  void Delete(int32_t aIndex);
  void Clear();
  void ChangeGlyphOrder(int32_t aFrom, int32_t aTo);
  void SetPaletteEntryIndex(int32_t aMemberIndex, int32_t aPaletteEntryIndex);
  void Assign(const TColorGlyphs& aSource);
  bool Contains(const TGlyphContainer* aGlyph) const;
  // A layer glyph's outline changed in the current update.
  bool HasMemberChanges() const;
  // The union of the layer glyphs' ink boxes at aLayer; empty without layers.
  TDoubleRect GetBoundingBox(const TBaseLayer& aLayer) const;
  // The layers, bottom first, each the outline of its glyph at the transform's layer, filled (when
  // the options fill) in its entry's colour of aPalette; only the bottom layer paints the
  // background and the metrics. Without layers, the background and the metrics alone. (Made by
  // the drawing library, which the container's own code never calls.)
  void DrawOnBitmap(IVectorCanvas& aCanvas, const TOutlineDrawOptions& aOutlineDrawOptions,
                    const TOutlinePositionScaleTransformData& aOutlinePositionScaleTransformData,
                    const TFontPalette& aFontPalette) const;

  TElementSelection& ColorGlyphSelection() { return fSelection; }
  // What a change of the selection does: lsSelectionChanged, then OnSelectionChange.
  void SelectionChanged();
  TLayerStates States() const { return fStates; }
  void ResetStates() { fStates.Clear(); }
  // Each handed the layers that changed.
  using TNotifyEvent = std::function<void(TColorGlyphs*)>;
  const TNotifyEvent& OnChange() const { return fOnChange; }
  void SetOnChange(TNotifyEvent aEvent) { fOnChange = std::move(aEvent); }
  const TNotifyEvent& OnSelectionChange() const { return fOnSelectionChange; }
  void SetOnSelectionChange(TNotifyEvent aEvent) { fOnSelectionChange = std::move(aEvent); }

 private:
  void Changed() {
    if (fOnChange) fOnChange(this);
  }
  std::vector<TColorGlyph> fColorGlyphs;  // bottom layer first
  TElementSelection fSelection;
  TLayerStates fStates;
  TNotifyEvent fOnChange, fOnSelectionChange;
};

// One colour of a palette: 32-bit ARGB, alpha in the top byte.
class TFontColor {
 public:
  TFontColor() = default;
  explicit TFontColor(TAlphaColor aColor) : fColor(aColor) {}
  TAlphaColor Color() const { return fColor; }
  void SetColor(TAlphaColor aColor) { fColor = aColor; }
  bool operator==(const TFontColor&) const = default;

 private:
  TAlphaColor fColor = 0;
};

// A palette: its colours in entry order, and the foreground and background colours.
class TFontPalette {
 public:
  TFontPalette() = default;
  // A palette of these colours, with the default foreground and background.
  TFontPalette(std::initializer_list<TAlphaColor> aColors) {
    for (TAlphaColor c : aColors) fItems.emplace_back(c);
  }
  int32_t Count() const { return static_cast<int32_t>(fItems.size()); }
  // Raise EListError for a bad index.
  const TFontColor& operator[](int32_t aIndex) const;
  TFontColor& operator[](int32_t aIndex);
  int32_t Add(TAlphaColor aColor);
  void Insert(int32_t aIndex, TAlphaColor aColor);
  void Delete(int32_t aIndex);
  void Clear() { fItems.clear(); }
  std::vector<TFontColor>::const_iterator begin() const { return fItems.begin(); }
  std::vector<TFontColor>::const_iterator end() const { return fItems.end(); }
  // Colours, foreground and background replaced by copies of aPalette's.
  void Assign(const TFontPalette& aPalette);
  bool operator==(const TFontPalette&) const = default;

  TAlphaColor ForegroundColor() const { return fForegroundColor; }
  void SetForegroundColor(TAlphaColor aColor) { fForegroundColor = aColor; }
  TAlphaColor BackgroundColor() const { return fBackgroundColor; }
  void SetBackgroundColor(TAlphaColor aColor) { fBackgroundColor = aColor; }
  // 0xFFFF: the foreground; an entry; opaque black for any other index.
  TAlphaColor GetColor(int32_t aIndex) const;
  // The entry nearest in red, green and blue (alpha ignored); the earliest of equals; 0 when empty.
  int32_t FindClosestColor(TAlphaColor aColor) const;
  void SaveToStream(TStream& aStream) const;
  void LoadFromStream(TStream& aStream, int32_t aVersion);

 private:
  std::vector<TFontColor> fItems;
  TAlphaColor fForegroundColor = 0xFF000000, fBackgroundColor = 0xFFFFFFFF;
};

// All palettes of a font, in stream order.
class TPalettesList {
 public:
  int32_t Count() const { return static_cast<int32_t>(fItems.size()); }
  bool Empty() const { return fItems.empty(); }
  bool ValidIndex(int32_t aIndex) const { return aIndex >= 0 && aIndex < Count(); }
  // Raise EListError for a bad index.
  const TFontPalette& operator[](int32_t aIndex) const;
  TFontPalette& operator[](int32_t aIndex);
  TFontPalette& First() { return (*this)[0]; }
  const TFontPalette& First() const { return (*this)[0]; }
  // A copy of aPalette appended; the new palette.
  TFontPalette& Add(const TFontPalette& aPalette = {});
  // An empty palette at aIndex (0 <= aIndex <= Count); the new palette.
  TFontPalette& Insert(int32_t aIndex);
  void Delete(int32_t aIndex);
  void Clear() { fItems.clear(); }
  std::vector<TFontPalette>::const_iterator begin() const { return fItems.begin(); }
  std::vector<TFontPalette>::const_iterator end() const { return fItems.end(); }
  std::vector<TFontPalette>::iterator begin() { return fItems.begin(); }
  std::vector<TFontPalette>::iterator end() { return fItems.end(); }
  // Copies of aSource's palettes replace these.
  void Assign(const TPalettesList& aSource);
  // Accepted by the first palette (an entry or the foreground); false without palettes.
  bool ValidEntryIndex(int32_t aIndex) const;
  void SaveToStream(TStream& aStream) const;
  void LoadFromStream(TStream& aStream, int32_t aVersion);

 private:
  std::vector<TFontPalette> fItems;
};

}  // namespace vm::fe
