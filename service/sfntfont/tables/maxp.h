#pragma once
// The maximum profile ("maxp"): version and glyph count; its size is tested against its version.
#include "service/sfntfont/tables.h"

namespace vm {

struct TMaxpTable {
  TFixed version;
  uint16_t numGlyphs = 0;
};

class TSFNTMaxpTable : public TSFNTTable {
  VM_CLASS(TSFNTMaxpTable, Exception)

  static constexpr uint32_t kSignature = SFNTSignature("maxp");

  using TSFNTTable::TSFNTTable;
  uint32_t GetSignature() const override { return kSignature; }
  // False, with nothing read or recorded, for fewer than 6 bytes. A numGlyphs of 0 is the error
  // "maxp table holds no glyphs!". Version 1.0 expects 32 bytes, 0.5 six: longer is a warning,
  // shorter an error; other versions are a warning.
  bool LoadFromStream(TBigEndianReader& aStream, TFontFormatLoadFlags aFlags) override;

  TFixed Version() const { return fTableData.version; }
  uint16_t GlyphCount() const { return fTableData.numGlyphs; }

 private:
  TMaxpTable fTableData;
};

}  // namespace vm
