#pragma once
// The two building blocks of the Compact Font Format tables ('CFF ' and 'CFF2'), read over the
// table's bytes with every offset checked before use:
//
//   INDEX   count (u16; u32 in CFF2), then when count > 0: offSize (u8, 1 .. 4), count + 1
//           offsets of offSize bytes each (the first 1, ascending), then the objects' data:
//           object i spans [offset[i], offset[i + 1]) counted from the byte before the data
//   DICT    operands then their operator: 28 (s16), 29 (s32), 30 (a real in nibbles up to the
//           nibble 0xF), 32 .. 254 (one- and two-byte integers), operators 0 .. 21 (12 escapes to
//           a second byte; CFF2 adds 22 vsindex, 23 blend, 24 vstore)
//
// A structure that does not fit is an error finding "Unable to read CFF <what>!".
#include <cstdint>
#include <map>
#include <string_view>
#include <vector>

#include "service/fontformats/bigendian.h"
#include "service/fontformats/integrity.h"

namespace vm {

class TCFFIndex {
 public:
  TCFFIndex() = default;
  // Reads the INDEX at aAt of aTable; aName names it in the finding ("CFF Name INDEX").
  static TCFFIndex Read(const TBigEndianReader& aTable, uint64_t aAt, bool aCFF2, std::string_view aName,
                        TFontIntegrity& aIntegrity);

  uint32_t Count() const { return fCount; }
  // Where the INDEX ends in the table.
  uint64_t End() const { return fEnd; }
  // The bytes of object aIndex (below Count).
  TBigEndianReader Object(uint32_t aIndex) const;

 private:
  uint32_t OffsetAt(uint32_t aIndex) const;

  TBigEndianReader fTable;
  uint32_t fCount = 0;
  uint8_t fOffSize = 0;
  uint64_t fOffsets = 0;  // the offset array
  uint64_t fData = 0;     // the byte before the first object (offsets count from 1)
  uint64_t fEnd = 0;
};

// The operands of each operator of one DICT; an escaped operator 12 x is held as 1200 + x.
class TCFFDict {
 public:
  static constexpr uint32_t kCharStrings = 17;
  static constexpr uint32_t kPrivate = 18;
  static constexpr uint32_t kSubrs = 19;
  static constexpr uint32_t kCharstringType = 1206;
  static constexpr uint32_t kROS = 1230;
  static constexpr uint32_t kFDArray = 1236;
  static constexpr uint32_t kFDSelect = 1237;

  // Parses aDict; aName names it in the finding ("CFF Top DICT").
  static TCFFDict Read(TBigEndianReader aDict, bool aCFF2, std::string_view aName, TFontIntegrity& aIntegrity);

  bool Has(uint32_t aOperator) const { return fEntries.count(aOperator) != 0; }
  // Operand aIndex of aOperator as an integer; aDefault when absent.
  int64_t Integer(uint32_t aOperator, size_t aIndex, int64_t aDefault = 0) const;

 private:
  std::map<uint32_t, std::vector<double>> fEntries;
};

}  // namespace vm
