#pragma once
// The style attributes table ("STAT"): the design axes and the names of positions on them.
#include <cstdint>
#include <vector>

#include "service/sfntfont/tables.h"
#include "service/sfntfont/tables/stat/types.h"

namespace vm {

// One design axis (its first 8 bytes in the file).
struct TAxisRecord {
  uint32_t axisTag = 0;  // the tag's signature
  uint16_t axisNameID = 0;
  uint16_t axisOrdering = 0;
};
using TAxisRecords = std::vector<TAxisRecord>;

class TSFNTStatTable : public TSFNTTable {
  VM_CLASS(TSFNTStatTable, Exception)

  static constexpr uint32_t kSignature = SFNTSignature("STAT");

  using TSFNTTable::TSFNTTable;
  uint32_t GetSignature() const override { return kSignature; }
  bool LoadFromStream(TBigEndianReader& aStream, TFontFormatLoadFlags aFlags) override;

  // True from creation; this reader does not change it.
  bool Valid = true;
  // The table's axisValueCount; format 4 axis values add no table, so it may exceed the list.
  int32_t fAxisValueCount = 0;
  TAxisRecords fAxisRecords;
  TAxisValueTables fAxisValueTables;
};

}  // namespace vm
