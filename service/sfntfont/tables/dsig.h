#pragma once
// The digital signature table ("DSIG"): only its presence and size matter.
#include "service/sfntfont/tables.h"

namespace vm {

class TSFNTDSIGTable : public TSFNTTable {
  VM_CLASS(TSFNTDSIGTable, Exception)

  static constexpr uint32_t kSignature = SFNTSignature("DSIG");

  using TSFNTTable::TSFNTTable;
  uint32_t GetSignature() const override { return kSignature; }
};

}  // namespace vm
