#pragma once
// The kerning table ("kern"): besides its presence and size, its subtables are walked so that
// their pairs are known to lie inside the table:
//
//   version 0   version (u16), nTables (u16); each subtable: version, length, coverage (u16;
//               the format in its high byte)
//   version 1.0 version (u32 0x00010000), nTables (u32); each subtable: length (u32), coverage
//               (u16; the format in its low byte), tupleIndex (u16)
//   format 0    nPairs, searchRange, entrySelector, rangeShift (u16), then nPairs pairs of 6
//               bytes (left, right, value)
//
// A format 0 subtable's length field is not trusted (it wraps at 65536 in large tables): its
// extent is its pairs. Other versions are not read.
#include "service/sfntfont/tables.h"

namespace vm {

class TSFNTKernTable : public TSFNTTable {
  VM_CLASS(TSFNTKernTable, Exception)

  static constexpr uint32_t kSignature = SFNTSignature("kern");

  using TSFNTTable::TSFNTTable;
  uint32_t GetSignature() const override { return kSignature; }
  // Errors: "Unable to read kern table header!", "Unable to read kern subtable %d!" (its header
  // or length past the table), "Unable to read kern table pairs!".
  bool LoadFromStream(TBigEndianReader& aStream, TFontFormatLoadFlags aFlags) override;
};

}  // namespace vm
