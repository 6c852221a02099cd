#pragma once
// The glyph location table ("loca"): a copy of its bytes; the glyph count once the head table's
// indexToLocFormat is known.
#include <vector>

#include "service/sfntfont/tables.h"

namespace vm {

enum class TIndexToLocFormat : uint8_t { ilfUndefined = 0, ilfShort = 1, ilfLong = 2, ilfInvalid = 3 };

class TSFNTLocaTable : public TSFNTTable {
  VM_CLASS(TSFNTLocaTable, Exception)

  static constexpr uint32_t kSignature = SFNTSignature("loca");

  using TSFNTTable::TSFNTTable;
  uint32_t GetSignature() const override { return kSignature; }
  bool LoadFromStream(TBigEndianReader& aStream, TFontFormatLoadFlags aFlags) override;

  // 0 short offsets (glyphs = size / 2 - 1), 1 long offsets (size / 4 - 1), anything else invalid
  // (0 glyphs); a size that does not suit the format is a warning. The count is kept modulo
  // 65536, so a table of 0 or 1 bytes gives 65535.
  void SetIndexToLocFormat(int16_t aIndexToLocFormat);

  uint16_t GlyphCount() const { return fGlyphCount; }
  TIndexToLocFormat IndexToLocFormat() const { return fIndexToLocFormat; }
  const std::vector<uint8_t>& TableData() const { return fTableData; }

 private:
  std::vector<uint8_t> fTableData;
  uint16_t fGlyphCount = 0;
  TIndexToLocFormat fIndexToLocFormat = TIndexToLocFormat::ilfUndefined;
};

}  // namespace vm
