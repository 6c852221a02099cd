#pragma once
// The naming table ("name"): validated and filed as a tree of platforms, encodings, languages and
// strings (service/sfntfont/tables/name/strings.h) for the information reader to pick from.
#include <cstdint>

#include "service/sfntfont/tables.h"
#include "service/sfntfont/tables/name/strings.h"

namespace vm {

class TSFNTNameTable : public TSFNTTable {
  VM_CLASS(TSFNTNameTable, Exception)

  static constexpr uint32_t kSignature = SFNTSignature("name");

  using TSFNTTable::TSFNTTable;
  uint32_t GetSignature() const override { return kSignature; }
  bool LoadFromStream(TBigEndianReader& aStream, TFontFormatLoadFlags aFlags) override;

  // The storage offset: where the string bytes begin, from the table's start.
  uint32_t StringOffset() const { return fStringOffset; }
  const TPlatforms& Platforms() const { return fPlatforms; }

 private:
  uint32_t fStringOffset = 0;
  TPlatforms fPlatforms;
};

}  // namespace vm
