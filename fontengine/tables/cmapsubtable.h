#pragma once
// One character mapping subtable of 'cmap', held in one flat form whatever its format: the
// character-to-glyph pairs in reading order (sorted only before writing) and, for format 14, the
// Unicode variation sequences. Formats 0, 2, 4, 6, 12, 13 and 14 are read and written.
//
// Reading never passes the subtable: every format reads inside [its offset, its offset + its
// length field), cut at the table's end; values past that end read as 0. Hostile counts stay
// cheap: a subtable yields at most cMaxPairs16 pairs in the 16-bit formats and cMaxPairs32 pairs
// or sequences in formats 12, 13 and 14.
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "fontengine/core/fontlists.h"

namespace vm::fe {

// A negative GlyphIndex marks a default sequence: the reader stores the negated base there.
struct TVariationSequence {
  int32_t Base = 0, Selector = 0, GlyphIndex = 0;
  bool operator==(const TVariationSequence&) const = default;
};

class TCmapEncodingSubTable {
 public:
  static constexpr size_t cMaxPairs16 = 0x10000;
  static constexpr size_t cMaxPairs32 = 0x110000;
  // The work one table may take in all (pairs produced, groups, segments and records walked):
  // 65,535 records may point at hostile subtables.
  static constexpr size_t cMaxTableWork = 0x400000;
  // Pairs dropped for an invalid glyph each warn up to this many per subtable; one warning then
  // counts the rest (a hostile group of a million codes stays cheap).
  static constexpr size_t cMaxInvalidGlyphWarnings = 64;

  // The subtable at aOffset of the table bytes aTable. A produced glyph at or beyond
  // aInitialNumGlyphs (when it is not 0) is dropped with a warning. Only a format 4 subtable
  // with no segment raises (FontException). aWork is the work left to the table; what this
  // subtable took is subtracted.
  void LoadFromBytes(std::span<const uint8_t> aTable, size_t aOffset, uint16_t aInitialNumGlyphs);
  void LoadFromBytes(std::span<const uint8_t> aTable, size_t aOffset, uint16_t aInitialNumGlyphs, size_t& aWork);
  // Sorts the pairs, then writes the subtable; raises FontException for an unknown format.
  std::vector<uint8_t> SaveToBytes();
  // Through the written form: the copy holds what the format can hold, sorted.
  void Assign(TCmapEncodingSubTable& aSource);

  const std::vector<TCharacterToGlyphIndexMapping>& Mappings() const { return fMappings; }
  std::vector<TCharacterToGlyphIndexMapping>& Mappings() { return fMappings; }
  const std::vector<TVariationSequence>& UnicodeVariationSequences() const { return fSequences; }
  std::vector<TVariationSequence>& UnicodeVariationSequences() { return fSequences; }
  int32_t Count() const { return static_cast<int32_t>(fMappings.size()); }
  const TCharacterToGlyphIndexMapping& Items(int32_t aIndex) const { return fMappings.at(static_cast<size_t>(aIndex)); }
  uint16_t SubTableFormat() const { return fFormat; }
  void SetSubTableFormat(uint16_t aFormat) { fFormat = aFormat; }
  uint32_t SubTableLanguage() const { return fLanguage; }
  void SetSubTableLanguage(uint32_t aLanguage) { fLanguage = aLanguage; }
  // Empties the pairs only.
  void Clear() { fMappings.clear(); }
  bool IsEmpty() const { return fMappings.empty() && fSequences.empty(); }
  bool SupportsSupplementaryPlanes() const { return fFormat == 12 || fFormat == 13; }

  // Lookups in list order (linear).
  int32_t GetGlyphIndex(int32_t aCharacter) const;
  bool GlyphHasMappings(int32_t aGlyphIndex) const;
  int32_t GlyphsFirstMapping(int32_t aGlyphIndex) const;
  bool HasCharacterInUnicodeRange(int32_t aRangeStart, int32_t aRangeEnd) const;
  void SortTheMappings();
  void AddSequence(int32_t aBase, int32_t aSelector, int32_t aGlyphIndex) { fSequences.push_back({aBase, aSelector, aGlyphIndex}); }

  // Editing.
  void AddCharacterToGlyphIndexMappings(uint16_t aGlyphIndex, int32_t aCharacter) { fMappings.push_back({aCharacter, aGlyphIndex}); }
  void DeleteCharacterValue(uint16_t aGlyphIndex, int32_t aCharacter);
  // A glyph was removed: its pairs go and every larger glyph index moves down by one.
  void DeleteGlyphMappings(int32_t aGlyphIndex);
  void ClearGlyphMappings(int32_t aGlyphIndex);
  // A glyph was inserted: every glyph index from aGlyphIndex on moves up by one.
  void InsertGlyphMappings(int32_t aGlyphIndex);
  void Swap(int32_t aIndex1, int32_t aIndex2);
  // Drops pairs whose glyph exceeds aNumberOfGlyphs, with a warning each; true when any went.
  bool RemoveInvalidMappings(int32_t aNumberOfGlyphs);
  void RemoveAbove64K();
  void ConvertFromMacToMicrosoftUnicodeBMPOnly();
  // Formats 0 and 6 need no correction: both answer true and change nothing.
  bool CorrectSubTableFormat0() { return true; }
  bool CorrectSubTableFormat6() { return true; }
  // True when some pair maps aCharacter.
  bool HasCharacter(int32_t aCharacter) const;
  // The smallest and largest code mapped to a glyph other than 0, and their glyphs.
  void GetMinMaxIndexValues(int32_t& aFirstIndex, int32_t& aLastIndex, int32_t& aFirstCharIndexIndex,
                            int32_t& aLastCharIndexIndex) const;

 private:
  void ReadFormat0(std::span<const uint8_t> aSub);
  void ReadFormat2(std::span<const uint8_t> aSub);
  void ReadFormat4(std::span<const uint8_t> aSub);
  void ReadFormat6(std::span<const uint8_t> aSub);
  void ReadFormat12Or13(std::span<const uint8_t> aSub);
  void ReadFormat14(std::span<const uint8_t> aSub);
  // Appends the pair unless the glyph is out of range (past 65535 or the font's glyphs: a
  // warning) or the cap is reached.
  void Produce(int64_t aCharacter, uint64_t aGlyph);
  // Produce for a 16-bit glyph, the pair appended here while the work, the font's glyphs and the
  // cap let it (the reading loops' common case).
  void ProduceGlyph16(uint32_t aCharacter, uint16_t aGlyph) {
    if (fWork != 0 && (fLimit == 0 || aGlyph < fLimit) && fMappings.size() < fCap) [[likely]] {
      --fWork;
      fMappings.push_back({static_cast<int32_t>(aCharacter), aGlyph});
      return;
    }
    Produce(aCharacter, aGlyph);
  }
  // One unit of work; false (and the loops end) once the table's work is used up.
  bool Step();

  std::vector<uint8_t> WriteFormat0() const;
  std::vector<uint8_t> WriteFormat2() const;
  std::vector<uint8_t> WriteFormat4() const;
  std::vector<uint8_t> WriteFormat6() const;
  std::vector<uint8_t> WriteFormat12Or13() const;
  std::vector<uint8_t> WriteFormat14();

  std::vector<TCharacterToGlyphIndexMapping> fMappings;
  std::vector<TVariationSequence> fSequences;
  uint32_t fLanguage = 0;
  uint16_t fFormat = 4;
  // Read state.
  uint16_t fLimit = 0;
  size_t fCap = cMaxPairs16;
  bool fCapWarned = false;  // the cap or the work is used up: the loops end
  size_t fInvalidGlyphs = 0;
  size_t fWork = 0;
};

}  // namespace vm::fe
