/*
 * Edits, queries and streams a glyph's colour layers and a font's palettes. A layer edit checks
 * its index where it takes one, alters the vector and then calls Changed(), so a listener sees the
 * list after the edit; palettes have no such notification. Layers point to glyphs they do not own
 * and name colours by entry number, which is not checked against a palette when it is set. Loading
 * a palette list reads its count, then each palette reads itself with the same version number.
 */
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
  return fColorGlyphs[static_cast<size_t>(aIndex)];
}

void TColorGlyphs::Add(TGlyphContainer* aGlyph, int32_t aPaletteEntryIndex) {
  fColorGlyphs.push_back({aGlyph, aPaletteEntryIndex});
  Changed();
}

void TColorGlyphs::Insert(int32_t aIndex, TGlyphContainer* aGlyph, int32_t aPaletteEntryIndex) {
  // Count() + 1 also admits the position after the last layer: with three layers, indexes 0 to 3
  // are valid and 3 appends on top.
  CheckIndex(aIndex, Count() + 1);
  fColorGlyphs.insert(fColorGlyphs.begin() + aIndex, TColorGlyph{aGlyph, aPaletteEntryIndex});
  Changed();
}

void TColorGlyphs::Delete(int32_t aIndex) {
  CheckIndex(aIndex, Count());
  fColorGlyphs.erase(fColorGlyphs.begin() + aIndex);
  Changed();
}

void TColorGlyphs::Clear() {
  fColorGlyphs.clear();
  Changed();
}

void TColorGlyphs::ChangeGlyphOrder(int32_t aFrom, int32_t aTo) {
  CheckIndex(aFrom, Count());
  CheckIndex(aTo, Count());
  // Copied by value because the erase destroys the element. aTo is the position in the finished
  // list: moving 0 to 2 in A B C leaves B C after the erase and gives B C A.
  const TColorGlyph g = fColorGlyphs[static_cast<size_t>(aFrom)];
  fColorGlyphs.erase(fColorGlyphs.begin() + aFrom);
  fColorGlyphs.insert(fColorGlyphs.begin() + aTo, g);
  Changed();
}

void TColorGlyphs::SetPaletteEntryIndex(int32_t aMemberIndex, int32_t aPaletteEntryIndex) {
  CheckIndex(aMemberIndex, Count());
  fColorGlyphs[static_cast<size_t>(aMemberIndex)].fPaletteEntryIndex = aPaletteEntryIndex;
  Changed();
}

void TColorGlyphs::Assign(const TColorGlyphs& aSource) {
  // Without this test Clear() would empty the source before it is read.
  if (&aSource == this) return;
  // Clear() and each Add() notify separately, so copying three layers calls OnChange four times,
  // and a listener must cope with a partly filled list.
  Clear();
  for (const TColorGlyph& g : aSource.fColorGlyphs) Add(g.fGlyph, g.fPaletteEntryIndex);
}

bool TColorGlyphs::Contains(const TGlyphContainer* aGlyph) const {
  // Compares pointers, so passing null finds a layer that has no glyph.
  return std::any_of(fColorGlyphs.begin(), fColorGlyphs.end(), [&](const TColorGlyph& g) { return g.fGlyph == aGlyph; });
}

bool TColorGlyphs::HasMemberChanges() const {
  return std::any_of(fColorGlyphs.begin(), fColorGlyphs.end(),
                     [](const TColorGlyph& g) { return g.fGlyph && g.fGlyph->Has(gsOutlineChanged); });
}

TDoubleRect TColorGlyphs::GetBoundingBox(const TBaseLayer& aLayer) const {
  TDoubleRect box{};
  // The first glyph's box replaces the zero rectangle instead of being merged with it. Boxes
  // spanning 100 to 300 and 200 to 500 give 100 to 500; merging with zero would stretch that to 0
  // to 500.
  bool first = true;
  for (const TColorGlyph& g : fColorGlyphs) {
    if (!g.fGlyph) continue;
    const TDoubleRect b = g.fGlyph->BoundingBoxInk(aLayer);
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
  // The state is set before the callback, so a handler that looks at States() already finds it.
  fStates.Include(lsSelectionChanged);
  if (fOnSelectionChange) fOnSelectionChange(this);
}

// ---- palettes ----

const TFontColor& TFontPalette::operator[](int32_t aIndex) const {
  CheckIndex(aIndex, Count());
  return fItems[static_cast<size_t>(aIndex)];
}

TFontColor& TFontPalette::operator[](int32_t aIndex) {
  CheckIndex(aIndex, Count());
  return fItems[static_cast<size_t>(aIndex)];
}

int32_t TFontPalette::Add(TAlphaColor aColor) {
  fItems.emplace_back(aColor);
  return Count() - 1;
}

void TFontPalette::Insert(int32_t aIndex, TAlphaColor aColor) {
  CheckIndex(aIndex, Count() + 1);
  fItems.insert(fItems.begin() + aIndex, TFontColor(aColor));
}

void TFontPalette::Delete(int32_t aIndex) {
  CheckIndex(aIndex, Count());
  fItems.erase(fItems.begin() + aIndex);
}

void TFontPalette::Assign(const TFontPalette& aPalette) {
  if (&aPalette == this) return;
  fItems = aPalette.fItems;
  fForegroundColor = aPalette.fForegroundColor;
  fBackgroundColor = aPalette.fBackgroundColor;
}

TAlphaColor TFontPalette::GetColor(int32_t aIndex) const {
  // Tested before the range check, since 0xFFFF would otherwise be taken as an ordinary entry
  // number and usually end as opaque black.
  if (aIndex == kForegroundPaletteEntry) return fForegroundColor;
  return aIndex >= 0 && aIndex < Count() ? fItems[static_cast<size_t>(aIndex)].Color() : 0xFF000000;
}

int32_t TFontPalette::FindClosestColor(TAlphaColor aColor) const {
  auto channel = [](TAlphaColor c, int shift) { return static_cast<int32_t>(c >> shift & 0xFF); };
  // Larger than the greatest possible distance, 3 * 255 * 255 = 195075 against 196608, so the
  // first entry always replaces it.
  int64_t best = 0x30000;
  int32_t result = 0;
  for (int32_t i = 0; i < Count(); ++i) {
    int64_t d = 0;
    for (int shift : {16, 8, 0}) {
      const int64_t diff = channel(aColor, shift) - channel(fItems[static_cast<size_t>(i)].Color(), shift);
      d += diff * diff;
    }
    // The strict comparison keeps the earlier of two equally near entries.
    if (d < best) {
      best = d;
      result = i;
    }
  }
  return result;
}

// Takes no version: the layout written is the one LoadFromStream reads for version 20 and later.
void TFontPalette::SaveToStream(TStream& aStream) const {
  WriteInteger(aStream, Count());
  WriteCardinal(aStream, fForegroundColor);
  WriteCardinal(aStream, fBackgroundColor);
  for (const TFontColor& c : fItems) WriteCardinal(aStream, c.Color());
}

void TFontPalette::LoadFromStream(TStream& aStream, int32_t aVersion) {
  // The colours go first, and the foreground and background are overwritten before the count is
  // checked, so a refused record leaves an empty palette with the two new colours.
  fItems.clear();
  // Held in 64 bits so that count * 4 in the check below cannot overflow: a stored count of
  // 0x40000000 needs 0x100000000 bytes, which does not fit in 32 bits.
  int64_t count = 0;
  if (aVersion >= 20) {
    count = ReadInteger(aStream);
    fForegroundColor = ReadCardinal(aStream);
    fBackgroundColor = ReadCardinal(aStream);
  } else {
    count = ReadUInt16BE(aStream);
    fForegroundColor = ColorToAlphaColor(static_cast<uint32_t>(ReadInt32BE(aStream)));
    fBackgroundColor = ColorToAlphaColor(static_cast<uint32_t>(ReadInt32BE(aStream)));
  }
  // Checked against what the stream holds before anything is allocated; a negative count is a
  // damaged record, refused like a count the stream cannot hold rather than read as no colours.
  if (count < 0 || count * 4 > RemainingBytes(aStream)) throw EReadError("Stream read error");
  fItems.reserve(static_cast<size_t>(count));
  for (int64_t i = 0; i < count; ++i) fItems.emplace_back(aVersion >= 20 ? ReadCardinal(aStream) : ReadUInt32BE(aStream));
}

const TFontPalette& TPalettesList::operator[](int32_t aIndex) const {
  CheckIndex(aIndex, Count());
  return fItems[static_cast<size_t>(aIndex)];
}

TFontPalette& TPalettesList::operator[](int32_t aIndex) {
  CheckIndex(aIndex, Count());
  return fItems[static_cast<size_t>(aIndex)];
}

TFontPalette& TPalettesList::Add(const TFontPalette& aPalette) {
  fItems.emplace_back().Assign(aPalette);
  // The reference points into the vector, so it holds only until the list is next changed in size.
  return fItems.back();
}

TFontPalette& TPalettesList::Insert(int32_t aIndex) {
  CheckIndex(aIndex, Count() + 1);
  return *fItems.insert(fItems.begin() + aIndex, TFontPalette{});
}

void TPalettesList::Delete(int32_t aIndex) {
  CheckIndex(aIndex, Count());
  fItems.erase(fItems.begin() + aIndex);
}

void TPalettesList::Assign(const TPalettesList& aSource) {
  if (&aSource == this) return;
  fItems.clear();
  fItems.reserve(aSource.fItems.size());
  for (const TFontPalette& p : aSource.fItems) Add(p);
}

bool TPalettesList::ValidEntryIndex(int32_t aIndex) const {
  if (fItems.empty()) return false;
  // Only the first palette's count is consulted. With four colours there, 0 to 3 and 0xFFFF pass,
  // whatever the length of the other palettes.
  return aIndex == kForegroundPaletteEntry || (aIndex >= 0 && aIndex < fItems.front().Count());
}

void TPalettesList::SaveToStream(TStream& aStream) const {
  WriteUInt16BE(aStream, static_cast<uint16_t>(Count()));
  for (const TFontPalette& p : fItems) p.SaveToStream(aStream);
}

void TPalettesList::LoadFromStream(TStream& aStream, int32_t aVersion) {
  fItems.clear();
  const uint16_t count = ReadUInt16BE(aStream);
  // Each palette is appended first and loaded in place. When one throws, the list keeps those read
  // before it and also the one that failed.
  for (uint16_t i = 0; i < count; ++i) fItems.emplace_back().LoadFromStream(aStream, aVersion);
}

}  // namespace vm::fe
