#pragma once
// The kerning table ("kern"): only its presence and size matter.
#include "service/sfntfont/tables.h"

namespace vm {

class TSFNTKernTable : public TSFNTTable {
  VM_CLASS(TSFNTKernTable, Exception)

  static constexpr uint32_t kSignature = SFNTSignature("kern");

  using TSFNTTable::TSFNTTable;
  uint32_t GetSignature() const override { return kSignature; }
};

}  // namespace vm
