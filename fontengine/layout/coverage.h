#pragma once
// The OpenType Coverage table in memory: a working list of glyph ids that the lookup readers fill
// from a font stream and read out by position, and that the writers fill from a glyph class and
// store. The list keeps ids as read or added: in order, duplicates kept, not checked against the
// font. The position of an id is its coverage index.
//
// Binary layouts (big-endian):
//   format 1:  format u16 = 1, glyphCount u16, glyphArray u16[glyphCount]
//   format 2:  format u16 = 2, rangeCount u16, RangeRecord[rangeCount]
//              RangeRecord: startGlyphID u16, endGlyphID u16, startCoverageIndex u16
//   bare glyph array (chained format-1 rules, reverse chaining): count u16, glyphs u16[count]
#include <cstdint>
#include <vector>

#include "fontengine/core/fontstreams.h"

namespace vm::fe {

class TOpenTypeFeatureSet;

class TOpenTypeCoverageTable {
 public:
  explicit TOpenTypeCoverageTable(TOpenTypeFeatureSet* aFeatureSet = nullptr) : fFeatureSet(aFeatureSet) {}
  virtual ~TOpenTypeCoverageTable() = default;

  TOpenTypeFeatureSet* FeatureSet() const { return fFeatureSet; }
  int32_t Count() const { return static_cast<int32_t>(fItems.size()); }
  uint16_t Items(int32_t aIndex) const { return fItems.at(static_cast<size_t>(aIndex)); }
  const std::vector<uint16_t>& Glyphs() const { return fItems; }
  void Add(uint16_t aGlyphId) { fItems.push_back(aGlyphId); }
  void Clear() { fItems.clear(); }
  int32_t IndexOf(uint16_t aGlyphId) const;

  // Clears, then reads a Coverage table (format 1 or 2) at the stream's position; any other
  // format raises EOTLFTableReaderException "Unsupported Coverage table format". A glyph array or
  // range block cut short by the end of the stream adds nothing.
  void LoadFromStream(TStream& aStream);
  // Appends a bare glyph array; with aStartWithSecondGlyph the stored count includes one glyph
  // that is not in the array.
  void LoadFromStreamFormat1(TStream& aStream, bool aStartWithSecondGlyph);
  // The smaller of the two formats; format 2 on equal lengths and for an empty table.
  void SaveToStream(TStream& aStream) const;
  void SaveToStreamFormat1(TStream& aStream) const;
  void SortByGlyphIndex();
  void AddUnique(int32_t aGlyphIndex);

 private:
  void LoadFormat2(TStream& aStream);
  TOpenTypeFeatureSet* fFeatureSet;  // not owned
  std::vector<uint16_t> fItems;
};

}  // namespace vm::fe
