#pragma once
// The CFF table writer: one font, no subroutines, name-keyed or CID-keyed. The font entry gives the names
// and header values, a glyph source (the font container whose glyphs are written, at one layer)
// the glyphs: names, advance widths and cubic contours; the Type 2 charstring encoder
// TCFFCharString turns each outline into a charstring (the inverse of the interpreter: moveto,
// lines and rrcurveto, consecutive operators of one kind packed into one).
//
// Layout written: header 1 0 4 4 | Name INDEX | Top DICT INDEX | String INDEX | empty Global Subr
// INDEX | spare bytes | charset (format 0) | CharStrings INDEX | Private DICT. The Top DICT's
// offsets are estimated before they are written (an offset up to 1131 counted as 3 bytes with its
// operator, a larger one as 6, the Private size as 1, 2 or 5), and the parts then stand exactly at
// the estimated offsets: what the estimate counted too much stays as spare bytes before the
// charset.
//
// An entry with a CID keying to write (TCFFFontEntry::CIDKeyingToWrite) is written CID-keyed:
// the ROS, the source's CID values and CIDCount, a charset of CIDs, FDSelect, and an FDArray of
// the source's Font DICTs, each with its Private DICT (the source's hint values, the mean advance
// of its glyphs as defaultWidthX); the layout is given at SaveCIDKeyedToStream in cffwriter.cpp.
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "fontengine/tables/cffdatatypes.h"
#include "fontengine/tables/cfftable.h"

namespace vm::fe {

// The glyphs a CFF table is written from.
class ICFFGlyphSource {
 public:
  virtual ~ICFFGlyphSource() = default;
  virtual int32_t GlyphCount() const = 0;
  virtual std::string GlyphName(int32_t aIndex) const = 0;
  virtual int32_t AdvanceWidth(int32_t aIndex) const = 0;
  // Cubic contours: on-curve points, and off, off, on runs for curves.
  virtual std::vector<std::vector<TCFFPoint>> Contours(int32_t aIndex) const = 0;
};

// The encoder of one glyph's charstring. An operator's byte is held back while its operands are
// written, so that a following operator of a kind that continues it adds its operands to it:
// rlineto to rlineto, rrcurveto to rrcurveto, hlineto to an hlineto with an even or a vlineto with
// an odd operand count (vlineto the other way round), while the operands stay at most 48. The
// first operator that may carry a width gets width - nominalWidthX in front when the width is not
// defaultWidthX.
class TCFFCharString {
 public:
  TCFFCharString(int32_t aAdvanceWidth, int32_t aDefaultWidthX, int32_t aNominalWidthX);
  // Encodes the contours, each started at an on-curve point, the previous point carried over from
  // contour to contour. Raises "Can't store this value %d" for an operand outside 16 bits.
  std::vector<uint8_t> SaveToStream(const std::vector<std::vector<TCFFPoint>>& aContours);

  // Opening an operator while one is open raises FontException "BeginSaveOperator not expected!",
  // closing without an open one "EndSaveOperator not expected!", closing one whose written operands
  // differ from those it was given "ArgumentCount out of sync!".
  void BeginSaveOperator(TType2Operator aOperator, int32_t aArgumentCount);
  void SaveArgument(int32_t aValue);
  void EndSaveOperator();
  void Operator(TType2Operator aOperator, std::initializer_list<int32_t> aArguments);
  int32_t NumberOfProcessedOperators() const { return fNumberOfProcessedOperators; }

 private:
  void FlushOperator();
  std::vector<uint8_t> fOut;
  TType2Operator fCurrentOperator = TType2Operator::tt2NoOperator;  // waiting to be written
  int32_t fActualArgumentCount = 0;  // operands written since the last operator byte
  int32_t fArgumentCount = 0;        // operands the waiting operator has been given
  int32_t fSaveCount = 0;            // 1 while an operator is given its operands
  int32_t fNumberOfProcessedOperators = 0;
  bool fNeedToStoreWidth = true;  // no operator that may carry the width written yet
  int32_t fWidth, fDefaultWidthX, fNominalWidthX;
};

// The charstring of one glyph (TCFFCharString).
std::vector<uint8_t> EncodeType2Charstring(const std::vector<std::vector<TCFFPoint>>& aContours, int32_t aAdvanceWidth,
                                           int32_t aDefaultWidthX, int32_t aNominalWidthX);

// The String INDEX being written: each text once, numbered in the order of first addition.
class TCFFStringIndex {
 public:
  // The number under which aString (cleaned to a PostScript name) was first added.
  int32_t AddUnique(const std::string& aString);
  // The INDEX with the strings in the order of their first addition.
  void SaveToStream(std::vector<uint8_t>& aOut) const;
  int32_t Count() const { return static_cast<int32_t>(fStrings.size()); }

 private:
  std::map<std::string, int32_t> fNumbers;
  std::vector<std::string> fStrings;
};

// The whole table from aFont (exactly one entry, else "OpenType fonts with CFF based outlines
// require exactly one font!") and aGlyphs; the entry's DefaultWidthX becomes the mean advance.
std::vector<uint8_t> SaveCFFTable(TCFFFont& aFont, const ICFFGlyphSource& aGlyphs);

// The CID of every glyph of a CID-keyed font written from glyphs named aNames: glyph 0 is CID 0,
// a glyph named "cid" and a CID from 1 to 65535 not taken by an earlier glyph has that CID; a
// glyph whose name gives none has the CID aSourceCIDs gives its index (the source's CID of the
// glyph at that index, kept for glyphs that were renamed) when no other glyph has it; the others
// take the CIDs after the highest of those, and when none is left the free ones from 1 on.
std::vector<int32_t> GlyphCIDs(const std::vector<std::string>& aNames, const std::vector<uint16_t>& aSourceCIDs = {});

// A DICT operand: an integer in its shortest form, a real as nibbles of its "%g" text.
void WriteDictInteger(std::vector<uint8_t>& aOut, int32_t aValue);
void WriteDictReal(std::vector<uint8_t>& aOut, double aValue);
// A whole number as an integer, another as a real.
void WriteDictNumber(std::vector<uint8_t>& aOut, double aValue);

}  // namespace vm::fe
