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
#include <memory>
#include <vector>

#include "common/streams/stream.h"
#include "fontengine/container/glyphlayers.h"

namespace vm::fe {

class TGlyphContainer;

struct TColorGlyph {
  TGlyphContainer* Glyph = nullptr;  // not owned
  int32_t PaletteEntryIndex = 0;     // 0xFFFF: the foreground colour
};

inline constexpr int32_t kForegroundPaletteEntry = 0xFFFF;

class TColorGlyphs {
 public:
  // The selection's change notification marks lsSelectionChanged and calls OnSelectionChange.
  TColorGlyphs() {
    fSelection.OnNotify = [this] { SelectionChanged(); };
  }
  ~TColorGlyphs() { fSelection.OnNotify = nullptr; }
  TColorGlyphs(const TColorGlyphs&) = delete;
  TColorGlyphs& operator=(const TColorGlyphs&) = delete;
  int32_t Count() const { return static_cast<int32_t>(fItems.size()); }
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

  TElementSelection& ColorGlyphSelection() { return fSelection; }
  // What a change of the selection does: lsSelectionChanged, then OnSelectionChange.
  void SelectionChanged();
  TLayerStates States() const { return fStates; }
  void ResetStates() { fStates.Clear(); }
  // Each handed the layers that changed.
  std::function<void(TColorGlyphs*)> OnChange, OnSelectionChange;

 private:
  void Changed() {
    if (OnChange) OnChange(this);
  }
  std::vector<TColorGlyph> fItems;
  TElementSelection fSelection;
  TLayerStates fStates;
};

class TFontPalette {
 public:
  std::vector<TAlphaColor> Colors;
  TAlphaColor ForegroundColor = 0xFF000000, BackgroundColor = 0xFFFFFFFF;

  int32_t Count() const { return static_cast<int32_t>(Colors.size()); }
  // 0xFFFF: the foreground; an entry; opaque black for any other index.
  TAlphaColor GetColor(int32_t aIndex) const;
  // The entry nearest in red, green and blue (alpha ignored); the earliest of equals; 0 when empty.
  int32_t FindClosestColor(TAlphaColor aColor) const;
  void SaveToStream(TStream& aStream) const;
  void LoadFromStream(TStream& aStream, int32_t aVersion);
};

class TPalettesList {
 public:
  std::vector<TFontPalette> Items;
  int32_t Count() const { return static_cast<int32_t>(Items.size()); }
  bool ValidIndex(int32_t aIndex) const { return aIndex >= 0 && aIndex < Count(); }
  // Accepted by the first palette (an entry or the foreground); false without palettes.
  bool ValidEntryIndex(int32_t aIndex) const;
  void SaveToStream(TStream& aStream) const;
  void LoadFromStream(TStream& aStream, int32_t aVersion);
};

}  // namespace vm::fe
