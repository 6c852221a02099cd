#pragma once
// The PostScript table ("post"): the 32-byte header; italic angle and fixed pitch are used.
#include "service/sfntfont/tables.h"

namespace vm {

struct TPostTable {
  TFixed Version;
  TFixed italicAngle;
  int16_t underlinePosition = 0;
  int16_t underlineThinkness = 0;
  uint32_t isFixedPitch = 0;
  uint32_t minMemType42 = 0, maxMemType42 = 0, minMemType1 = 0, maxMemType1 = 0;
};

class TSFNTPostTable : public TSFNTTable {
  VM_CLASS(TSFNTPostTable, Exception)

  static constexpr uint32_t kSignature = SFNTSignature("post");

  using TSFNTTable::TSFNTTable;
  uint32_t GetSignature() const override { return kSignature; }
  // With at least 32 bytes: Version, italicAngle and isFixedPitch; otherwise all zero, silently.
  // Version 2.0 then names the glyphs: numGlyphs (u16), a name index (u16) per glyph, and the
  // Pascal strings (length byte, bytes) that the indices from 258 on refer to; indices or strings
  // past the table are an error.
  bool LoadFromStream(TBigEndianReader& aStream, TFontFormatLoadFlags aFlags) override;

  const TPostTable& TableData() const { return fTableData; }
  TFixed Version() const { return fTableData.Version; }
  TFixed ItalicAngle() const { return fTableData.italicAngle; }
  uint32_t IsFixedPitch() const { return fTableData.isFixedPitch; }

 private:
  void CheckGlyphNames(const TBigEndianReader& aStream);

  TPostTable fTableData;
};

}  // namespace vm
