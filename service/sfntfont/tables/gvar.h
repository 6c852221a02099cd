#pragma once
// The glyph variations table ("gvar") of a variable font with TrueType outlines. Loading keeps
// only the size; once the font's tables are all read, Validate walks its structure:
//
//   header    majorVersion (1), minorVersion, axisCount (as fvar's), sharedTupleCount,
//             sharedTuplesOffset (u32), glyphCount (as maxp's numGlyphs), flags (bit 0: 32-bit
//             offsets), glyphVariationDataArrayOffset (u32), then glyphCount + 1 offsets (16-bit
//             ones counted in halves), ascending, into the data array
//   shared    sharedTupleCount tuples of axisCount F2DOT14 coordinates, apart from the header, the
//             offsets and the glyphs' data
//   per glyph tupleVariationCount (u16: the count in its low 12 bits, 0x8000 shared point numbers),
//             dataOffset (u16), then one header per tuple: variationDataSize, tupleIndex (u16;
//             0x8000 an embedded peak tuple of axisCount coordinates, 0x4000 an intermediate
//             region of twice that, 0x2000 private point numbers, else a shared tuple number in
//             the low 12 bits); at dataOffset the shared point numbers, then each tuple's data of
//             variationDataSize bytes: its point numbers, then the x and the y deltas of its points
//   points    a count (0: all points; high bit set: 15 bits over two bytes), then runs: a control
//             byte (0x80 16-bit numbers, low 7 bits the run's length - 1) of differences from the
//             number before; a number beyond the glyph's points and its four phantom points is
//             passed over by renderers, and noted once per table as a warning
//   deltas    runs: a control byte (0x80 zeros, 0x40 16-bit deltas, low 6 bits the run's
//             length - 1) until each point has its delta
//
// Every other finding is an error: variation data that does not fit its glyph cannot be applied.
#include "service/sfntfont/tables.h"

namespace vm {

class TSFNTGvarTable : public TSFNTTable {
  VM_CLASS(TSFNTGvarTable, Exception)

  static constexpr uint32_t kSignature = SFNTSignature("gvar");

  using TSFNTTable::TSFNTTable;
  uint32_t GetSignature() const override { return kSignature; }
  // Needs maxp (without it checks nothing) and fvar ("No fvar table found" without it); the
  // point numbers and deltas are checked against the glyphs when the font has a glyf table.
  // Another major version is a warning, and its data is not read.
  void Validate(const TSFNTValidation& aFont) override;
};

}  // namespace vm
