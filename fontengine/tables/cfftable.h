#pragma once
// The 'CFF ' table (Compact Font Format version 1, the CFF specification) as an object model: the
// font set with its first font, INDEX structures, Top and Private DICT values, the charset,
// FDSelect and FDArray of CID-keyed fonts, and the Type 2 charstrings, which the interpreter
// (cffcharstrings.cpp) turns into outlines through an ICFFOutlineSink.
//
// Layout: header (major, minor, hdrSize, offSize) | Name INDEX | Top DICT INDEX | String INDEX |
// Global Subr INDEX | then, at offsets from the table start given by the Top DICT: CharStrings
// INDEX, charset, Private DICT (with its local Subrs, relative to the Private DICT), FDArray (an
// INDEX of Font DICTs) and FDSelect.
// INDEX: count (16), offSize (8, 1 to 4), count + 1 offsets counting from 1 at the data's start.
//
// Every INDEX, DICT and sub-structure is checked against the table's bytes before it is read: a
// structure that does not fit raises FontException, and counts are bounded by the glyph count.
// Font DICTs may share one Private DICT: the local Subrs INDEXes of all of them together may not
// span more bytes than the table holds. Only the first cMaxFontDicts Font DICTs are read (an
// FDSelect names a Font DICT by one byte).
#include <algorithm>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "fontengine/core/fontdatatypes.h"
#include "fontengine/tables/cffdatatypes.h"
#include "fontengine/tables/tablereader.h"

namespace vm::fe {

class TTableCmap;
class TCFFFont;
class ICFFGlyphSource;

// A DICT value kept as read: its operator (12 x as 1200 + x) and its operands in file order.
struct TCFFDictValue {
  int32_t Operator = 0;
  std::vector<double> Operands;
  bool operator==(const TCFFDictValue&) const = default;
};

// A Font DICT of a CID-keyed font as a font container keeps it: its name, the values of the
// Font DICT the writer has no field for, and its Private DICT's values without Subrs,
// defaultWidthX and nominalWidthX (the writer makes those three from the glyphs it writes).
struct TCFFFontDict {
  std::string FontName;
  std::vector<TCFFDictValue> Values, PrivateValues;
  bool operator==(const TCFFFontDict&) const = default;
};

// The CID keying of a CID-keyed font, kept by the font container from the table it was read from
// for the table written from it: the ROS, CIDCount, the Top DICT's other CID values
// (CIDFontVersion, CIDFontRevision, CIDFontType, UIDBase), the Font DICTs, the Font DICT each
// CID of the source uses and the CID of each of the source's glyphs.
struct TCFFCIDKeying {
  std::string Registry, Ordering;
  int32_t Supplement = 0;
  int32_t CIDCount = 8720;
  std::vector<TCFFDictValue> Values;
  std::vector<TCFFFontDict> FontDicts;
  std::vector<int16_t> FontDictOfCID;  // by CID; -1 where the source has no glyph of that CID
  std::vector<uint16_t> CIDOfGlyph;    // by the source's glyph index
  // The Font DICT of aCID; 0 for a CID the source has no glyph of.
  int32_t FontDictOf(int32_t aCID) const {
    return aCID >= 0 && static_cast<size_t>(aCID) < FontDictOfCID.size() && FontDictOfCID[static_cast<size_t>(aCID)] >= 0
               ? FontDictOfCID[static_cast<size_t>(aCID)]
               : 0;
  }
};

// An INDEX whose elements are byte strings. The elements read are views into the bytes the
// INDEX was read from, which must outlive it (a TCFFFont keeps its table's bytes); the elements
// added follow them and are the INDEX's own.
class TCFFIndex {
 public:
  // Reads the INDEX at aOffset of aTable and returns the offset of its end.
  size_t LoadFromBytes(std::span<const uint8_t> aTable, size_t aOffset);
  void SaveToBytes(std::vector<uint8_t>& aOut) const;
  int32_t Count() const { return static_cast<int32_t>(ReadCount() + fAdded.size()); }
  // Raises FontException for an index outside the INDEX.
  std::span<const uint8_t> Item(int32_t aIndex) const;
  std::vector<uint8_t>& AddItem() { return fAdded.emplace_back(); }
  void Clear() {
    fData = {};
    fOffsets.clear();
    fAdded.clear();
  }

 private:
  size_t ReadCount() const { return fOffsets.empty() ? 0 : fOffsets.size() - 1; }
  std::span<const uint8_t> fData;   // the elements read, one after the other
  std::vector<uint32_t> fOffsets;   // where each element read starts in fData, and where the last ends
  std::vector<std::vector<uint8_t>> fAdded;
};

class TCFFSubroutines : public TCFFIndex {
 public:
  // 0 for charstring type 1; else 107, 1131 or 32768 by the element count.
  void CalculateBias(int32_t aCharstringType);
  int32_t Bias() const { return fBias; }
  void ClearAll() {
    Clear();
    fBias = 0;
  }

 private:
  int32_t fBias = 0;
};

class TCFFFontEntry {
 public:
  explicit TCFFFontEntry(TCFFFont& aParent) : fParent(aParent) { IdentityMatrix(Matrix2); }

  // Reads a Top DICT or Font DICT and then its sub-structures.
  void LoadTopDict(std::span<const uint8_t> aTable, std::span<const uint8_t> aDict, bool aIsFontDict);
  int32_t GlyphCount() const { return CharStrings.Count(); }
  // Draws glyph aIndex into aSink (the interpreter); accented composites look their glyphs up in
  // aCmap (none: such a glyph fails). Raises FontException for a glyph that fails.
  void GetGlyphOutline(int32_t aIndex, const TTableCmap* aCmap, ICFFOutlineSink& aSink) const;
  // The local subroutines glyph aIndex uses (its Font DICT's in a CID-keyed font).
  const TCFFSubroutines& LocalSubroutinesFor(int32_t aIndex) const;

  double BlueScale = 0.039625, BlueShift = 7, BlueFuzz = 1, ExpansionFactor = 0.06;
  // The charset's value of every glyph (glyph 0 is .notdef): a SID, or a CID in a CID-keyed font.
  std::vector<uint32_t> CharsetValues;
  // The name of glyph aIndex: its SID's string, or "cid<n>" in a CID-keyed font; empty past the
  // charset.
  std::string GlyphName(int32_t aIndex) const;
  // GlyphName of a glyph named by its CID ("cid<n>", a CID-keyed font's glyphs past .notdef),
  // written into aName as UTF-16; false (aName untouched) for the other glyphs.
  bool CIDGlyphName(int32_t aIndex, std::u16string& aName) const;
  TCFFIndex CharStrings;
  int32_t CharStringType = 2;
  int32_t DefaultWidthX = 0, NominalWidthX = 0;
  bool IsCID = false;
  std::string Version, FontName;
  // Written by the CFF writer only; the reader leaves them empty.
  std::string Copyright, FullName, FamilyName, Weight;
  TRect FontBBox{};
  bool ForceBold = false, IsFixedPitch = false;
  double ItalicAngle = 0;
  int32_t UnderlinePosition = -100, UnderlineThickness = 50;
  std::vector<uint8_t> FDSelect;                         // Font DICT index per glyph
  // A CID-keyed font's ROS and the charset's CID of every glyph (glyph 0 is CID 0).
  std::string Registry, Ordering;
  int32_t Supplement = 0, CIDCount = 8720;
  std::vector<uint16_t> CIDs;
  // Values kept as read for writing them back: the Top DICT's CID values (12 31 to 12 35 but
  // CIDCount), a Font DICT's values other than its name, offsets and FontMatrix (the outlines are
  // read without a Font DICT's matrix), and the Private DICT's values but Subrs and the widths.
  std::vector<TCFFDictValue> DictValues, PrivateValues;
  // The CID keying of a CID-keyed font for a font container; none for a name-keyed font.
  std::shared_ptr<const TCFFCIDKeying> CIDKeying() const;
  std::vector<std::unique_ptr<TCFFFontEntry>> FDArray;   // one entry per Font DICT
  TCFFSubroutines Subrs;
  TCM Matrix2;
  uint32_t StartOfPrivateDict = 0;
  // Writing: the font container whose glyphs are written, at the layer it was made for (set by
  // the caller, cffwriter.h), and the offsets the Top DICT written last gave its parts.
  std::shared_ptr<const ICFFGlyphSource> FontContainer;
  // Writing: set for a CID-keyed table (ROS, FDArray, FDSelect and a charset of CIDs).
  std::shared_ptr<const TCFFCIDKeying> CIDKeyingToWrite;
  int32_t OffsetCharset = 0, OffsetCharStrings = 0, OffsetPrivate = 0;

 private:
  void LoadPrivateDict(std::span<const uint8_t> aTable, uint32_t aOffset, uint32_t aSize);
  void LoadCharset(std::span<const uint8_t> aTable, size_t aOffset);
  void LoadFDSelect(std::span<const uint8_t> aTable, size_t aOffset);
  TCFFFont& fParent;
};

class TCFFFont {
 public:
  // Raises the general errors of the CFF specification's structure ("Invalid CFF header", ...)
  // and FontException for damaged data.
  void LoadFromBytes(std::span<const uint8_t> aTable);
  int32_t Count() const { return static_cast<int32_t>(fFonts.size()); }
  TCFFFontEntry* Entry(int32_t aIndex) const { return fFonts.at(static_cast<size_t>(aIndex)).get(); }
  TCFFFontEntry& AddEntry() { return *fFonts.emplace_back(std::make_unique<TCFFFontEntry>(*this)); }
  void Clear();
  // The empty text for a negative or unknown SID.
  std::string StringOfSID(int32_t aSID) const;

  static constexpr int32_t cMaxFontDicts = 256;
  // The operands and operators the glyphs of a table of aTableSize bytes may take in all when they
  // are drawn: 64 for each of its bytes (subroutines make a glyph's work a multiple of its bytes),
  // at least what one glyph may take.
  static constexpr int64_t WorkBudget(size_t aTableSize) {
    return std::max<int64_t>(int64_t{1} << 22, 64 * static_cast<int64_t>(aTableSize));
  }

  TCFFIndex NonStdStrings;
  TCFFSubroutines SubrsGlobal;
  int32_t UnitsPerEm = 1000;
  // Keeps aTable's bytes, which the INDEXes read view, and reads them (as LoadFromBytes).
  void LoadFromOwnBytes(std::vector<uint8_t> aTable);
  // Reads aTable where it lies, without a copy (as LoadFromBytes): aKeeper keeps the bytes alive
  // and unchanged for as long as the font set holds them.
  void LoadFromSharedBytes(std::span<const uint8_t> aTable, std::shared_ptr<const void> aKeeper);

 private:
  friend class TCFFFontEntry;
  void Load();
  std::vector<uint8_t> fBytes;  // the table read when the font set keeps a copy of its own
  std::shared_ptr<const void> fSharedBytes;  // what keeps the table read in place alive
  std::span<const uint8_t> fTable;  // the table read (its INDEXes' elements are views into it)
  std::vector<std::unique_ptr<TCFFFontEntry>> fFonts;
  size_t fLocalSubrsBytes = 0;  // the bytes the local Subrs INDEXes read so far span
  mutable int64_t fWorkLeft = WorkBudget(0);  // of the work budget, what drawing the glyphs has not taken yet
};

class TTableCFF : public TBinaryTable {
 public:
  explicit TTableCFF(std::string_view aTableTag = "CFF ");
  void LoadFromBytes(std::span<const uint8_t> aBytes) override;
  // Reads aBytes in place: the font set keeps aKeeper, which keeps them (TCFFFont::LoadFromSharedBytes).
  void LoadFromSharedBytes(std::span<const uint8_t> aBytes, std::shared_ptr<const void> aKeeper);
  // Reads the table's bytes into the font set, which keeps them.
  void LoadFromStream(TStream& aStream) override;
  // The table written from the first entry's FontContainer (cffwriter.h): the general error
  // "OpenType fonts with CFF based outlines require exactly one font!" unless the set holds one
  // entry, FontException when the entry has no font container.
  std::vector<uint8_t> SaveToBytes() override;

  TCFFFont& CFFFont() { return fFont; }
  const TCFFFont& CFFFont() const { return fFont; }
  TCFFFontEntry* FirstFont() const { return fFont.Count() > 0 ? fFont.Entry(0) : nullptr; }
  int32_t GlyphCount() const { return FirstFont() ? FirstFont()->GlyphCount() : 0; }
  std::string GlyphName(int32_t aIndex) const;
  void GetGlyphOutlines(int32_t aIndex, const TTableCmap* aCmap, ICFFOutlineSink& aSink) const;

  int32_t UnitsPerEm = 1000;

 private:
  TCFFFont fFont;
};

// Reads one DICT operand or operator at aPos: returns true with aValue for an operand, false with
// the operator (12 x as 1200 + x) for an operator. Raises FontException when the bytes end inside
// a value.
bool ReadDictToken(std::span<const uint8_t> aDict, size_t& aPos, double& aValue, int32_t& aOperator);

}  // namespace vm::fe
