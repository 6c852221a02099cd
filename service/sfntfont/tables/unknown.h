#pragma once
// The table class of every tag without a class of its own: it keeps the tag and the size only.
#include "service/sfntfont/tables.h"

namespace vm {

class TSFNTUnknownTable : public TSFNTTable {
  VM_CLASS(TSFNTUnknownTable, Exception)

  TSFNTUnknownTable(uint32_t aSignature, TFontIntegrity& aIntegrity) : TSFNTTable(aIntegrity), fSignature(aSignature) {}
  uint32_t GetSignature() const override { return fSignature; }

 private:
  uint32_t fSignature;
};

}  // namespace vm
