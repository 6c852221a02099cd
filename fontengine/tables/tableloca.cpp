/*
 * Holds the glyph offsets in one of two states: decoded in fOffsets, or left in the caller's bytes
 * while fShared is set. Loading picks the state, and Decode moves from the second to the first
 * before anything changes or saves the offsets. UpdateIndexToLocFormat has to run before
 * SaveToBytes when offsets have changed, as saving takes the format as it stands.
 */
#include "fontengine/tables/tableloca.h"

#include <algorithm>
#include <stdexcept>

namespace vm::fe {

TTableLoca::TTableLoca(std::string_view aTableTag) : TBinaryTable(aTableTag) {
  CheckTableTag("TTableLoca", "loca", aTableTag);
}

uint16_t TTableLoca::NumGlyphsForLength(size_t aLength, int16_t aFormat) {
  // One offset more than glyphs is stored: 10 bytes in format 0 are 5 offsets, hence 4 glyphs.
  const size_t n = aLength / (aFormat == 0 ? 2 : 4);
  return static_cast<uint16_t>(std::min<size_t>(n == 0 ? 0 : n - 1, 0xFFFF));
}

namespace {
// Offset aIndex of a loca table in aFormat, as the reader finds it (past the end: 0).
uint32_t OffsetIn(const TPaddedReader& aReader, int16_t aFormat, size_t aIndex) {
  return aFormat == 0 ? static_cast<uint32_t>(aReader.U16(2 * aIndex)) * 2 : aReader.U32(4 * aIndex);
}
}  // namespace

void TTableLoca::CheckFormat() const {
  if (indexToLocFormat != 0 && indexToLocFormat != 1)
    RaiseFontExceptionFmt("Wrong indexToLocFormat value %d", {indexToLocFormat});
}

void TTableLoca::Clear() {
  fOffsets.clear();
  fShared.reset();
  fSharedBytes = {};
}

void TTableLoca::LoadFromSharedBytes(std::span<const uint8_t> aBytes, std::shared_ptr<const void> aOwner) {
  // Without an owner nothing would keep the bytes alive, and a null fShared means decoded, so the
  // offsets are copied out at once.
  if (!aOwner) return LoadFromBytes(aBytes);
  Clear();
  if (NumGlyphs == 0) return;
  CheckFormat();
  fSharedBytes = aBytes;
  fSharedFormat = indexToLocFormat;
  fSharedCount = static_cast<size_t>(NumGlyphs) + 1;
  fShared = std::move(aOwner);
}

void TTableLoca::RaiseSharedIndex() { throw std::out_of_range("loca offset index out of range"); }

void TTableLoca::Decode() const {
  if (!fShared) return;
  std::vector<uint32_t> offsets(fSharedCount);
  // Items must still see fShared here, so the members are switched only after the loop.
  for (size_t i = 0; i < offsets.size(); ++i) offsets[i] = Items(static_cast<int32_t>(i));
  fOffsets = std::move(offsets);
  fShared.reset();
  fSharedBytes = {};
}

void TTableLoca::LoadFromBytes(std::span<const uint8_t> aBytes) {
  Clear();
  if (NumGlyphs == 0) return;
  CheckFormat();
  const TPaddedReader r(aBytes);
  fOffsets.resize(static_cast<size_t>(NumGlyphs) + 1);
  for (size_t i = 0; i < fOffsets.size(); ++i) fOffsets[i] = OffsetIn(r, indexToLocFormat, i);
}

std::vector<uint8_t> TTableLoca::SaveToBytes() {
  Decode();
  if (NumGlyphs == 0) RaiseFontException("Can't save loca table to stream when numglyphs is zero!");
  if (indexToLocFormat != 0 && indexToLocFormat != 1)
    RaiseFontExceptionFmt("Wrong indexToLocFormat value %d", {indexToLocFormat});
  std::vector<uint8_t> out;
  TBigEndianWriter w(out);
  for (size_t i = 0; i <= NumGlyphs; ++i) {
    // Missing offsets repeat the last one, which makes the added glyphs empty: {0, 100, 200} with
    // 3 glyphs is written as 0, 100, 200, 200.
    const uint32_t offset = i < fOffsets.size() ? fOffsets[i] : (fOffsets.empty() ? 0 : fOffsets.back());
    if (indexToLocFormat == 0)
      w.WriteUInt16(static_cast<uint16_t>(offset / 2));
    else
      w.WriteUInt32(offset);
  }
  return out;
}

void TTableLoca::UpdateIndexToLocFormat() {
  Decode();
  // Halves reach 0xFFFF * 2 = 0x1FFFE, the largest even offset below the limit.
  const bool fits = std::all_of(fOffsets.begin(), fOffsets.end(), [](uint32_t o) { return o % 2 == 0 && o < 0x20000; });
  indexToLocFormat = fits ? 0 : 1;
}

}  // namespace vm::fe
