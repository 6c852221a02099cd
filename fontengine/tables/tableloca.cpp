#include "fontengine/tables/tableloca.h"

#include <algorithm>

namespace vm::fe {

TTableLoca::TTableLoca(std::string_view aTableTag) : TBinaryTable(aTableTag) {
  CheckTableTag("TTableLoca", "loca", aTableTag);
}

uint16_t TTableLoca::NumGlyphsForLength(size_t aLength, int16_t aFormat) {
  const size_t n = aLength / (aFormat == 0 ? 2 : 4);
  return static_cast<uint16_t>(std::min<size_t>(n == 0 ? 0 : n - 1, 0xFFFF));
}

void TTableLoca::LoadFromBytes(std::span<const uint8_t> aBytes) {
  fOffsets.clear();
  if (NumGlyphs == 0) return;
  if (indexToLocFormat != 0 && indexToLocFormat != 1)
    RaiseFontExceptionFmt("Wrong indexToLocFormat value %d", {indexToLocFormat});
  const TPaddedReader r(aBytes);
  fOffsets.resize(static_cast<size_t>(NumGlyphs) + 1);
  for (size_t i = 0; i < fOffsets.size(); ++i)
    fOffsets[i] = indexToLocFormat == 0 ? static_cast<uint32_t>(r.U16(2 * i)) * 2 : r.U32(4 * i);
}

std::vector<uint8_t> TTableLoca::SaveToBytes() {
  if (NumGlyphs == 0) RaiseFontException("Can't save loca table to stream when numglyphs is zero!");
  if (indexToLocFormat != 0 && indexToLocFormat != 1)
    RaiseFontExceptionFmt("Wrong indexToLocFormat value %d", {indexToLocFormat});
  std::vector<uint8_t> out;
  TBigEndianWriter w(out);
  for (size_t i = 0; i <= NumGlyphs; ++i) {
    const uint32_t offset = i < fOffsets.size() ? fOffsets[i] : (fOffsets.empty() ? 0 : fOffsets.back());
    if (indexToLocFormat == 0)
      w.WriteUInt16(static_cast<uint16_t>(offset / 2));
    else
      w.WriteUInt32(offset);
  }
  return out;
}

void TTableLoca::UpdateIndexToLocFormat() {
  const bool fits = std::all_of(fOffsets.begin(), fOffsets.end(), [](uint32_t o) { return o % 2 == 0 && o < 0x20000; });
  indexToLocFormat = fits ? 0 : 1;
}

}  // namespace vm::fe
