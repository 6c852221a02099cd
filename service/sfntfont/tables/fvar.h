#pragma once
// The font variations table ("fvar"): the design axes and named instances of a variable font.
#include <cstdint>
#include <vector>

#include "service/sfntfont/tables.h"

namespace vm {

// One variation axis (20 bytes in the file).
struct TVariationAxisRecord {
  uint32_t axisTag = 0;  // the tag's signature ("wght" = 0x77676874)
  TFixed minValue;
  TFixed defaultValue;
  TFixed maxValue;
  uint16_t flags = 0;
  uint16_t axisNameID = 0;
};
using TVariationAxisRecords = std::vector<TVariationAxisRecord>;

using TCoordinates = std::vector<TFixed>;

// One named instance.
struct TInstanceRecord {
  uint16_t subfamilyNameID = 0;
  uint16_t flags = 0;
  TCoordinates coordinates;       // one per axis
  uint16_t postScriptNameID = 0;  // 0 when the record has no such field
};

class TSFNTFvarTable : public TSFNTTable {
  VM_CLASS(TSFNTFvarTable, Exception)

  static constexpr uint32_t kSignature = SFNTSignature("fvar");

  using TSFNTTable::TSFNTTable;
  uint32_t GetSignature() const override { return kSignature; }
  bool LoadFromStream(TBigEndianReader& aStream, TFontFormatLoadFlags aFlags) override;

  // False when the "wght" axis reaches below 1 or above 1000: its instances cannot be weights.
  bool Valid = true;
  std::vector<TInstanceRecord> vInstanceRecords;
  int32_t fInstanceRecordCount = 0;
  TVariationAxisRecords VariationAxisRecords;
  int32_t fVariationAxisRecordCount = 0;
};

}  // namespace vm
