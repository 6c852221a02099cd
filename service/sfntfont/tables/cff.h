#pragma once
// The PostScript outline tables of an OpenType font ('CFF ' and 'CFF2'). Loading keeps only the
// size; once the font's tables are all read, Validate walks the table's structure, every offset
// checked against the table before it is followed (service/sfntfont/tables/cff/index.h):
//
//   'CFF '  header: major (1), minor, hdrSize (>= 4), offSize (1 .. 4); at hdrSize the Name INDEX,
//           then the Top DICT INDEX (its first DICT is the font's), the String INDEX and the Global
//           Subr INDEX. From the Top DICT: CharStrings (17, the INDEX of one charstring per glyph,
//           as many as maxp counts), Private (18: size, offset; Subrs (19) from its start), and for
//           a CID-keyed font (ROS, 12 30) FDArray (12 36: an INDEX of Font DICTs, each with its
//           Private) and FDSelect (12 37: format 0, one Font DICT number per glyph; format 3,
//           ranges (first u16, fd u8) from glyph 0 on and a sentinel).
//           Then every glyph's charstring runs (service/sfntfont/tables/cff/charstrings.h).
//   'CFF2'  header: major (2), minor, hdrSize, topDictLength (u16); the Top DICT follows the
//           header, then the Global Subr INDEX (32-bit counts); from the Top DICT CharStrings,
//           FDArray (each Font DICT with its Private and Subrs) and FDSelect (formats 0, 3, 4).
//           The charstrings themselves are not run.
//
// Every finding is an error: a table whose structure does not fit cannot be drawn.
#include "service/sfntfont/tables.h"

namespace vm {

class TSFNTCFFTable : public TSFNTTable {
  VM_CLASS(TSFNTCFFTable, Exception)

  static constexpr uint32_t kSignature = SFNTSignature("CFF ");

  using TSFNTTable::TSFNTTable;
  uint32_t GetSignature() const override { return kSignature; }
  void Validate(const TSFNTValidation& aFont) override;
};

class TSFNTCFF2Table : public TSFNTTable {
  VM_CLASS(TSFNTCFF2Table, Exception)

  static constexpr uint32_t kSignature = SFNTSignature("CFF2");

  using TSFNTTable::TSFNTTable;
  uint32_t GetSignature() const override { return kSignature; }
  void Validate(const TSFNTValidation& aFont) override;
};

}  // namespace vm
