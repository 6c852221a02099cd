#pragma once
// The glyph positioning table ("GPOS"): its feature list's tags (see TSFNTOtlfCommonTable).
#include "service/sfntfont/tables/otlfcommon.h"

namespace vm {

class TSFNTGposTable : public TSFNTOtlfCommonTable {
  VM_CLASS(TSFNTGposTable, Exception)

  static constexpr uint32_t kSignature = SFNTSignature("GPOS");

  using TSFNTOtlfCommonTable::TSFNTOtlfCommonTable;
  uint32_t GetSignature() const override { return kSignature; }
};

}  // namespace vm
