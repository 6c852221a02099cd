#pragma once
// The horizontal metrics ("hmtx"): numberOfHMetrics full metrics (advance u16, side bearing s16)
// from the horizontal header, then a side bearing (s16) for each further glyph up to maxp's
// numGlyphs. Loading keeps only the size; Validate checks the count against the header and the
// glyphs, and the size against the count.
#include "service/sfntfont/tables.h"

namespace vm {

class TSFNTHmtxTable : public TSFNTTable {
  VM_CLASS(TSFNTHmtxTable, Exception)

  static constexpr uint32_t kSignature = SFNTSignature("hmtx");

  using TSFNTTable::TSFNTTable;
  uint32_t GetSignature() const override { return kSignature; }
  // Needs hhea and maxp (without them it checks nothing). Errors: no full metric at all, a table
  // too short for the glyphs' metrics; more full metrics than glyphs is a warning (the glyphs'
  // are read).
  void Validate(const TSFNTValidation& aFont) override;
};

}  // namespace vm
