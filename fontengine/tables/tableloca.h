#pragma once
// The glyph location table 'loca': NumGlyphs + 1 offsets into glyf, 16-bit halves (format 0) or
// 32-bit byte offsets (format 1). The format comes from head and the glyph count from the
// table's length, both set before loading; offsets past the table's end read as 0.
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "fontengine/tables/tablereader.h"

namespace vm::fe {

class TTableLoca : public TBinaryTable {
 public:
  explicit TTableLoca(std::string_view aTableTag = "loca");
  // Raises "Wrong indexToLocFormat value %d" for a format other than 0 and 1.
  void LoadFromBytes(std::span<const uint8_t> aBytes) override;
  // As LoadFromBytes, reading the offsets where they lie in aBytes, which aOwner keeps, until the
  // first change decodes them as LoadFromBytes does (a read-only font never does).
  void LoadFromSharedBytes(std::span<const uint8_t> aBytes, std::shared_ptr<const void> aOwner);
  std::vector<uint8_t> SaveToBytes() override;
  void Clear();
  // Raises std::out_of_range outside Count. Asked for glyph by glyph: read here.
  uint32_t Items(int32_t aIndex) const {
    if (!fShared) return fOffsets.at(static_cast<size_t>(aIndex));
    if (aIndex < 0 || static_cast<size_t>(aIndex) >= fSharedCount) RaiseSharedIndex();
    const TPaddedReader r(fSharedBytes);
    const auto i = static_cast<size_t>(aIndex);
    return fSharedFormat == 0 ? static_cast<uint32_t>(r.U16(2 * i)) * 2 : r.U32(4 * i);
  }
  int32_t Count() const { return fShared ? static_cast<int32_t>(fSharedCount) : static_cast<int32_t>(fOffsets.size()); }
  void AddOffset(uint32_t aOffset) {
    Decode();
    fOffsets.push_back(aOffset);
  }
  // 0 when every offset is even and the largest is below 0x20000, else 1.
  void UpdateIndexToLocFormat();
  // The glyph count a table of aLength bytes holds in aFormat.
  static uint16_t NumGlyphsForLength(size_t aLength, int16_t aFormat);

  int16_t indexToLocFormat = 0;
  uint16_t NumGlyphs = 0;

 private:
  // Bytes read in place become the offsets LoadFromBytes makes of them.
  void Decode() const;
  void CheckFormat() const;
  [[noreturn]] static void RaiseSharedIndex();
  mutable std::vector<uint32_t> fOffsets;
  // The bytes read in place (kept by fShared), with the format and count they were read with.
  mutable std::span<const uint8_t> fSharedBytes;
  mutable std::shared_ptr<const void> fShared;
  int16_t fSharedFormat = 0;
  size_t fSharedCount = 0;
};

}  // namespace vm::fe
