#pragma once
// The CFF table writer: one font, no CID keying, no subroutines. The font entry gives the names
// and header values, a glyph source the glyphs (names, advance widths and cubic contours), and
// the Type 2 charstring encoder turns each outline into a charstring (the inverse of the
// interpreter: moveto, lines and rrcurveto, consecutive operators of one kind packed into one).
//
// Layout written: header 1 0 4 4 | Name INDEX | Top DICT INDEX | String INDEX | empty Global Subr
// INDEX | charset (format 0) | CharStrings INDEX | Private DICT. The Top DICT's offsets are
// written as 5-byte integers, so the layout is computed exactly in one pass.
#include <cstdint>
#include <string>
#include <vector>

#include "fontengine/tables/cffdatatypes.h"
#include "fontengine/tables/cfftable.h"

namespace vm::fe {

class ICFFGlyphSource {
 public:
  virtual ~ICFFGlyphSource() = default;
  virtual int32_t GlyphCount() const = 0;
  virtual std::string GlyphName(int32_t aIndex) const = 0;
  virtual int32_t AdvanceWidth(int32_t aIndex) const = 0;
  // Cubic contours: on-curve points, and off, off, on runs for curves.
  virtual std::vector<std::vector<TCFFPoint>> Contours(int32_t aIndex) const = 0;
};

// The charstring of one glyph. Raises "Can't store this value %d" for a coordinate delta outside
// 16 bits.
std::vector<uint8_t> EncodeType2Charstring(const std::vector<std::vector<TCFFPoint>>& aContours, int32_t aAdvanceWidth,
                                           int32_t aDefaultWidthX, int32_t aNominalWidthX);

// The whole table from aFont (exactly one entry, else "OpenType fonts with CFF based outlines
// require exactly one font!") and aGlyphs; the entry's DefaultWidthX becomes the mean advance.
std::vector<uint8_t> SaveCFFTable(TCFFFont& aFont, const ICFFGlyphSource& aGlyphs);

// A DICT operand: an integer in its shortest form, a real as nibbles of its "%g" text.
void WriteDictInteger(std::vector<uint8_t>& aOut, int32_t aValue);
void WriteDictReal(std::vector<uint8_t>& aOut, double aValue);

}  // namespace vm::fe
