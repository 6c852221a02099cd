#pragma once
// The characters of one font by Unicode block, read from the raw cmap subtable that a font summary
// carries (no font file is opened): how many characters the font has in each block, which character
// and glyph sit at a position of a block, where a character sits with its neighbours, and how a grid
// of N columns lays out over all blocks. PostScript Type 1 fonts have no cmap; their fixed set of
// 245 characters stands in.
//
// The subtable is decoded once into ranges of mapped codes, walked in order by counting and by
// every lookup, so that positions always agree with the counts:
//   format 0        codes 0-255 (needs the 262 bytes of the subtable)
//   format 2        the codes the sub-headers map to a glyph other than 0, in high-byte order, the
//                   single-byte sub-header once
//   format 4        the codes the subtable maps to a glyph other than 0, each once, ascending
//                   (the final segment left out; a segment that overlaps the ones before it adds
//                   only its codes past them)
//   formats 12, 13  the groups in table order; groups past U+10FFFF or ending before they start
//                   are left out
// Every read is big-endian and bounded by the subtable's bytes and its own length field: a read
// that would pass them ends the walk there, and what was decoded so far stays.
//
// Subtables of platform 3 with encoding 3 (PRC), 4 (Big5) or 5 (Wansung) hold code-page codes: they
// count into one pseudo-block of the program's block table, and lookups report the code's Unicode
// character (Windows code pages 936, 950 and 949).
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "app/fonttypes/fonttypes.h"
#include "app/utils/codepoints.h"
#include "fontengine/unicode/blocks.h"

namespace vm::app {

// Where a character is among the font's characters: GlyphIndex, UnicodeMappingIndex (how many
// mapped characters precede it), the nearest mapped characters below and above; -1 for each value
// that does not exist.
struct TCharacterMappingInfo {
  int32_t GlyphIndex = -1;
  int32_t UnicodeMappingIndex = -1;
  int64_t PreviousCharacterValue = -1;
  int64_t NextCharacterValue = -1;
};

// A row of a character grid: its block (null when none) and the row's index inside it.
struct TGridBlockRow {
  const fe::TAvailableUnicodeBlock* Block = nullptr;
  int32_t Index = -1;  // the block's index among the available blocks
  int32_t Row = 0;
};

class TFontCharacterMappings {
 public:
  static constexpr int32_t kType1CharacterCount = 245;

  TFontCharacterMappings();
  ~TFontCharacterMappings();
  TFontCharacterMappings(const TFontCharacterMappings&) = delete;
  TFontCharacterMappings& operator=(const TFontCharacterMappings&) = delete;

  // Forgets the subtable and the blocks; the glyph count becomes 0.
  void Clear();
  // Loads a new font. A font other than Type 1 without cmap data is left empty, and a fatal log
  // line says so.
  void Rebuild(int32_t aFontId, const std::string& aFullFontName, uint32_t aPlatformId, int32_t aEncodingId,
               std::string aCMAPData, uint32_t aNumberOfGlyphs, TFontType aFontType);

  // The character at position aOffset among the font's characters, counted from
  // aStartCharacterValue (a block's start code and a position inside the block).
  TGlyphIndexAndCharMapping GetGlyphIndexFromGridUnicodeBlock(int64_t aStartCharacterValue, int64_t aOffset) const;
  // Where the character aValue is and which characters are its neighbours (formats 4 and 12 and
  // Type 1 fonts; others answer all -1).
  TCharacterMappingInfo GetGlyphIndexFromStream(int64_t aValue) const;

  // The available block at aIndex; an index out of range raises std::out_of_range.
  const fe::TAvailableUnicodeBlock& UnicodeBlock(int32_t aIndex) const { return *fAvailableBlocks.at(aIndex); }
  int32_t UnicodeBlockCount() const { return static_cast<int32_t>(fAvailableBlocks.size()); }
  // The sum of the blocks' display counts.
  int32_t NumberOfCharacters() const;
  bool IsType1() const { return fIsType1; }
  uint32_t PlatformID() const { return fPlatformId; }
  int32_t EncodingId() const { return fEncodingId; }
  uint32_t NumberOfGlyphs() const { return fNumGlyphs; }

  // The grid of aColumns columns: every block starts a row and takes (count - 1) / aColumns + 1
  // rows (a block of no characters none). Rows in the low 32 bits (0 when aColumns is not
  // positive), characters in the high 32 bits.
  uint64_t GetGridSize(int32_t aColumns) const;
  bool IsBlockStartRow(int32_t aColumns, int32_t aRow) const;
  // The last block whose first row is at or before aRow.
  TGridBlockRow GetBlockAtRow(int32_t aColumns, int32_t aRow) const;
  TGlyphIndexAndCharMapping GetGridCell(int32_t aColumns, int32_t aColumn, int32_t aRow) const;
  // "Font not available" without blocks; otherwise "<block> (<count> of <size>)" for the row's
  // block (size: the larger of the block's size and its count).
  std::string GetRowCaption(int32_t aColumns, int32_t aRow) const;

  // The Type 1 set: the code point at a cell index (-1 outside 0..244), and a code point's index
  // (-1 when it is not in the set).
  static int32_t Type1Character(int64_t aIndex);
  static int32_t Type1CharacterIndex(int64_t aValue);

 private:
  // A run of mapped codes of the subtable; Glyph and Extra as the format needs them.
  struct TRange {
    uint32_t First;
    uint32_t Last;
    uint32_t Glyph;  // format 12: the first code's glyph; format 2: the sub-header's first code
    uint32_t Extra;  // format 2: the sub-header's offset in the subtable
  };

  // A segment of a format 4 subtable; Start is cut to follow the segments before it, so that
  // segments that overlap earlier ones add only their codes past them.
  struct TFormat4Segment {
    uint16_t Start, End, DeclaredStart, Delta, RangeOffset;
    uint32_t RangeOffsetAt;
  };

  void BuildUnicodeBlocksFromStream();
  void DecodeRanges();
  void AddRange(uint32_t aFirst, uint32_t aLast);
  // The glyph of aCode inside fRanges[aRange], by the subtable's format; -1 when the format is not
  // read by lookups.
  int32_t GlyphOf(size_t aRange, uint32_t aCode) const;
  // Calls aVisit for each segment but the last while it returns true.
  template <class F>
  void ForEachFormat4Segment(F&& aVisit) const;
  // The glyph of aCode in aSegment; -1 when it lies past the subtable's bytes.
  int32_t Format4GlyphIn(const TFormat4Segment& aSegment, uint32_t aCode) const;
  int32_t Format4Glyph(uint32_t aCode) const;
  // The glyph of aCode in a range of a format 2 subtable; -1 when it lies past the bytes.
  int32_t Format2GlyphIn(const TRange& aRange, uint32_t aCode) const;
  bool IsCodePageSubtable() const;
  // The first range of the ordered ranges that ends at or after aValue (the count when none).
  size_t RangeAtOrAfter(int64_t aValue) const;
  uint32_t CodePage() const;

  std::string fCMAPData;
  uint32_t fLimit = 0;  // bytes that reads may use: the data, cut to the subtable's length field
  uint16_t fFormat = 0;
  std::vector<TRange> fRanges;
  // Whether fRanges ascend without overlap; then lookups search them, with fBefore[i] the number of
  // codes in the ranges before i (one more entry: the total).
  bool fOrdered = true;
  std::vector<int64_t> fBefore;
  std::vector<TFormat4Segment> fSegments;  // format 4: the segments kept, ascending
  fe::TAvailableUnicodeBlocks fAvailableBlocks;
  std::unique_ptr<fe::TUnicodeBlocks> fExtendedBlocks;
  // Which available block counts each block of fExtendedBlocks (each appears at most once).
  std::unordered_map<const fe::TUnicodeBlock*, fe::TAvailableUnicodeBlock*> fAvailableByBlock;
  bool fIsType1 = false;
  uint32_t fPlatformId = 0;
  int32_t fEncodingId = 0;
  uint32_t fNumGlyphs = 0;
};

}  // namespace vm::app
