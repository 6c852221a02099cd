#include "fontengine/container/colorglyphs.h"

#include <algorithm>
#include <string>

#include "common/utils/colorhelpers.h"
#include "fontengine/container/glyphcontainer.h"
#include "fontengine/core/fontstreams.h"

namespace vm::fe {

namespace {

void CheckIndex(int32_t aIndex, int32_t aCount) {
  if (aIndex < 0 || aIndex >= aCount) throw EListError("List index out of bounds (" + std::to_string(aIndex) + ")");
}

}  // namespace

// ---- colour layers ----

const TColorGlyph& TColorGlyphs::operator[](int32_t aIndex) const {
  CheckIndex(aIndex, Count());
  return fItems[static_cast<size_t>(aIndex)];
}

void TColorGlyphs::Add(TGlyphContainer* aGlyph, int32_t aPaletteEntryIndex) {
  fItems.push_back({aGlyph, aPaletteEntryIndex});
  Changed();
}

void TColorGlyphs::Insert(int32_t aIndex, TGlyphContainer* aGlyph, int32_t aPaletteEntryIndex) {
  CheckIndex(aIndex, Count() + 1);
  fItems.insert(fItems.begin() + aIndex, TColorGlyph{aGlyph, aPaletteEntryIndex});
  Changed();
}

void TColorGlyphs::Delete(int32_t aIndex) {
  CheckIndex(aIndex, Count());
  fItems.erase(fItems.begin() + aIndex);
  Changed();
}

void TColorGlyphs::Clear() {
  fItems.clear();
  Changed();
}

void TColorGlyphs::ChangeGlyphOrder(int32_t aFrom, int32_t aTo) {
  CheckIndex(aFrom, Count());
  CheckIndex(aTo, Count());
  const TColorGlyph g = fItems[static_cast<size_t>(aFrom)];
  fItems.erase(fItems.begin() + aFrom);
  fItems.insert(fItems.begin() + aTo, g);
  Changed();
}

void TColorGlyphs::SetPaletteEntryIndex(int32_t aMemberIndex, int32_t aPaletteEntryIndex) {
  CheckIndex(aMemberIndex, Count());
  fItems[static_cast<size_t>(aMemberIndex)].PaletteEntryIndex = aPaletteEntryIndex;
  Changed();
}

void TColorGlyphs::Assign(const TColorGlyphs& aSource) {
  if (&aSource == this) return;
  Clear();
  for (const TColorGlyph& g : aSource.fItems) Add(g.Glyph, g.PaletteEntryIndex);
}

bool TColorGlyphs::Contains(const TGlyphContainer* aGlyph) const {
  return std::any_of(fItems.begin(), fItems.end(), [&](const TColorGlyph& g) { return g.Glyph == aGlyph; });
}

bool TColorGlyphs::HasMemberChanges() const {
  return std::any_of(fItems.begin(), fItems.end(),
                     [](const TColorGlyph& g) { return g.Glyph && g.Glyph->Has(gsOutlineChanged); });
}

TDoubleRect TColorGlyphs::GetBoundingBox(const TBaseLayer& aLayer) const {
  TDoubleRect box{};
  bool first = true;
  for (const TColorGlyph& g : fItems) {
    if (!g.Glyph) continue;
    const TDoubleRect b = g.Glyph->BoundingBoxInk(aLayer);
    if (first) {
      box = b;
      first = false;
    } else {
      box.Left = std::min(box.Left, b.Left);
      box.Top = std::min(box.Top, b.Top);
      box.Right = std::max(box.Right, b.Right);
      box.Bottom = std::max(box.Bottom, b.Bottom);
    }
  }
  return box;
}

void TColorGlyphs::SelectionChanged() {
  fStates.Include(lsSelectionChanged);
  if (OnSelectionChange) OnSelectionChange(this);
}

// ---- palettes ----

TAlphaColor TFontPalette::GetColor(int32_t aIndex) const {
  if (aIndex == kForegroundPaletteEntry) return ForegroundColor;
  return aIndex >= 0 && aIndex < Count() ? Colors[static_cast<size_t>(aIndex)] : 0xFF000000;
}

int32_t TFontPalette::FindClosestColor(TAlphaColor aColor) const {
  auto channel = [](TAlphaColor c, int shift) { return static_cast<int32_t>(c >> shift & 0xFF); };
  int64_t best = 0x30000;
  int32_t result = 0;
  for (int32_t i = 0; i < Count(); ++i) {
    int64_t d = 0;
    for (int shift : {16, 8, 0}) {
      const int64_t diff = channel(aColor, shift) - channel(Colors[static_cast<size_t>(i)], shift);
      d += diff * diff;
    }
    if (d < best) {
      best = d;
      result = i;
    }
  }
  return result;
}

void TFontPalette::SaveToStream(TStream& aStream) const {
  WriteInteger(aStream, Count());
  WriteCardinal(aStream, ForegroundColor);
  WriteCardinal(aStream, BackgroundColor);
  for (TAlphaColor c : Colors) WriteCardinal(aStream, c);
}

void TFontPalette::LoadFromStream(TStream& aStream, int32_t aVersion) {
  Colors.clear();
  int64_t count = 0;
  if (aVersion >= 20) {
    count = ReadInteger(aStream);
    ForegroundColor = ReadCardinal(aStream);
    BackgroundColor = ReadCardinal(aStream);
  } else {
    count = ReadUInt16BE(aStream);
    ForegroundColor = ColorToAlphaColor(static_cast<uint32_t>(ReadInt32BE(aStream)));
    BackgroundColor = ColorToAlphaColor(static_cast<uint32_t>(ReadInt32BE(aStream)));
  }
  // Checked against what the stream holds before anything is allocated.
  if (count < 0 || count * 4 > RemainingBytes(aStream)) throw EReadError("Stream read error");
  Colors.reserve(static_cast<size_t>(count));
  for (int64_t i = 0; i < count; ++i) Colors.push_back(aVersion >= 20 ? ReadCardinal(aStream) : ReadUInt32BE(aStream));
}

bool TPalettesList::ValidEntryIndex(int32_t aIndex) const {
  if (Items.empty()) return false;
  return aIndex == kForegroundPaletteEntry || (aIndex >= 0 && aIndex < Items.front().Count());
}

void TPalettesList::SaveToStream(TStream& aStream) const {
  WriteUInt16BE(aStream, static_cast<uint16_t>(Count()));
  for (const TFontPalette& p : Items) p.SaveToStream(aStream);
}

void TPalettesList::LoadFromStream(TStream& aStream, int32_t aVersion) {
  Items.clear();
  const uint16_t count = ReadUInt16BE(aStream);
  for (uint16_t i = 0; i < count; ++i) {
    Items.emplace_back();
    Items.back().LoadFromStream(aStream, aVersion);
  }
}

}  // namespace vm::fe
