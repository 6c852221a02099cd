#pragma once
// The glyph data table ("glyf") of a font with TrueType outlines. Loading keeps only the size;
// once the font's tables are all read, Validate walks every glyph through its locations:
//
//   loca    numGlyphs + 1 offsets (head.indexToLocFormat 0: 16-bit halves, 1: 32-bit), ascending,
//           none beyond the glyf table (the last may count its padding to four bytes)
//   simple  numberOfContours >= 0 (s16), xMin yMin xMax yMax (s16), endPtsOfContours[n] (u16,
//           ascending), instructionLength (u16), instructions, flags (bit 3: a repeat count
//           follows), x coordinates (flag bit 1: one byte, else bit 4: none, else two), y
//           coordinates (bits 2 and 5 likewise)
//   composite numberOfContours < 0, the header, then components until one lacks MORE_COMPONENTS:
//           flags (u16), glyphIndex (u16, below numGlyphs), two arguments (words with bit 0, else
//           bytes), a scale (bit 3: 2 bytes, bit 6: 4, bit 7: 8); with WE_HAVE_INSTRUCTIONS on any
//           component, instructionLength (u16) and the instructions after the last one
//
// and the composite references form no cycle, nest at most kMaxComponentDepth levels and expand
// to at most kMaxExpandedComponents simple glyphs. Every finding is an error: a glyph that does
// not fit its bytes leaves the font unreadable to every renderer.
#include <cstdint>
#include <vector>

#include "service/sfntfont/tables.h"

namespace vm {

class TSFNTGlyfTable : public TSFNTTable {
  VM_CLASS(TSFNTGlyfTable, Exception)

  static constexpr uint32_t kSignature = SFNTSignature("glyf");
  static constexpr uint32_t kMaxComponentDepth = 64;
  static constexpr uint64_t kMaxExpandedComponents = 65535;

  using TSFNTTable::TSFNTTable;
  uint32_t GetSignature() const override { return kSignature; }
  // Needs head, maxp and loca; without one of them it checks nothing (the information reader
  // names the missing table), and a glyf table of length 0 is left to it as well.
  void Validate(const TSFNTValidation& aFont) override;

  // After Validate: the points of each glyph without the four phantom points (a composite
  // glyph's points are its components), as variation data counts them.
  const std::vector<uint16_t>& PointCounts() const { return fPointCounts; }

 private:
  std::vector<uint16_t> fPointCounts;
};

}  // namespace vm
