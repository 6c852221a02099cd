#pragma once
// The glyph substitution table ("GSUB"): its feature list's tags (see TSFNTOtlfCommonTable).
#include "service/sfntfont/tables/otlfcommon.h"

namespace vm {

class TSFNTGsubTable : public TSFNTOtlfCommonTable {
  VM_CLASS(TSFNTGsubTable, Exception)

  static constexpr uint32_t kSignature = SFNTSignature("GSUB");

  using TSFNTOtlfCommonTable::TSFNTOtlfCommonTable;
  uint32_t GetSignature() const override { return kSignature; }
};

}  // namespace vm
