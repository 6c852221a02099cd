#pragma once
// The glyph location table 'loca': NumGlyphs + 1 offsets into glyf, 16-bit halves (format 0) or
// 32-bit byte offsets (format 1). The format comes from head and the glyph count from the
// table's length, both set before loading; offsets past the table's end read as 0.
#include <cstdint>
#include <vector>

#include "fontengine/tables/tablereader.h"

namespace vm::fe {

class TTableLoca : public TBinaryTable {
 public:
  explicit TTableLoca(std::string_view aTableTag = "loca");
  // Raises "Wrong indexToLocFormat value %d" for a format other than 0 and 1.
  void LoadFromBytes(std::span<const uint8_t> aBytes) override;
  std::vector<uint8_t> SaveToBytes() override;
  void Clear() { fOffsets.clear(); }
  uint32_t Items(int32_t aIndex) const { return fOffsets.at(static_cast<size_t>(aIndex)); }
  int32_t Count() const { return static_cast<int32_t>(fOffsets.size()); }
  void AddOffset(uint32_t aOffset) { fOffsets.push_back(aOffset); }
  // 0 when every offset is even and the largest is below 0x20000, else 1.
  void UpdateIndexToLocFormat();
  // The glyph count a table of aLength bytes holds in aFormat.
  static uint16_t NumGlyphsForLength(size_t aLength, int16_t aFormat);

  int16_t indexToLocFormat = 0;
  uint16_t NumGlyphs = 0;

 private:
  std::vector<uint32_t> fOffsets;
};

}  // namespace vm::fe
