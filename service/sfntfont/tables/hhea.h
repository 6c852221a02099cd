#pragma once
// The horizontal header ("hhea"): of its 36-byte record only numberOfHMetrics (u16 at 34), the
// count of full metrics in the metrics table (service/sfntfont/tables/hmtx.h), is kept.
#include "service/sfntfont/tables.h"

namespace vm {

class TSFNTHheaTable : public TSFNTTable {
  VM_CLASS(TSFNTHheaTable, Exception)

  static constexpr uint32_t kSignature = SFNTSignature("hhea");
  static constexpr uint32_t kRecordSize = 36;

  using TSFNTTable::TSFNTTable;
  uint32_t GetSignature() const override { return kSignature; }
  // A table shorter than its record is the error "Unable to read hhea table!".
  bool LoadFromStream(TBigEndianReader& aStream, TFontFormatLoadFlags aFlags) override;

  uint16_t NumberOfHMetrics() const { return fNumberOfHMetrics; }

 private:
  uint16_t fNumberOfHMetrics = 0;
};

}  // namespace vm
