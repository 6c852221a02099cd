#pragma once
// The legacy kerning table 'kern' as a flat list of pairs (big-endian):
//   version, nTables (16) | subtables: version, length (of the whole subtable), coverage (16)
//   format 0 body: nPairs, searchRange, entrySelector, rangeShift, then (left, right, value)
// Only the first format-0 subtable of subtable version 0 is read; others give warnings. A
// version-1 table (32-bit version) reads nTables 0. The writer writes one format-0 subtable.
#include <cstdint>
#include <vector>

#include "fontengine/core/fontlists.h"
#include "fontengine/core/selectedglyphlist.h"
#include "fontengine/tables/tablereader.h"

namespace vm::fe {

class TTableKern : public TBinaryTable {
 public:
  static constexpr size_t cMaxPairs = 65535;

  explicit TTableKern(std::string_view aTableTag = "kern");
  void LoadFromBytes(std::span<const uint8_t> aBytes) override;
  std::vector<uint8_t> SaveToBytes() override;
  bool IsEmpty() const override { return fPairs.empty(); }
  void Clear() { fPairs.clear(); }

  // Ignored once the list holds more than 65534 pairs.
  void AddKerningPairNew(uint16_t aGlyphLeft, uint16_t aGlyphRight, int16_t aKernValue);
  const TKerningPairEx& Get(int32_t aIndex) const { return fPairs.at(static_cast<size_t>(aIndex)); }
  int32_t Count() const { return static_cast<int32_t>(fPairs.size()); }
  void Delete(int32_t aIndex);
  // First pair with both glyphs, -1 when none.
  int32_t KerningPairIndex(uint16_t aLeft, uint16_t aRight) const;
  void SortPairs();
  // Keeps one pair per glyph combination, warning for each dropped one.
  void RemoveDuplicates();
  // The internal exchange form: 16-bit count, then (left, right, value); saving keeps the pairs
  // that touch a selected glyph, walking from the last pair.
  void LoadKerningPairsFromStream(TStream& aStream);
  void SaveKerningPairsToStream(TStream& aStream, TSelectedGlyphList& aSelected) const;

  uint16_t Version = 0;

 private:
  std::vector<TKerningPairEx> fPairs;
  bool fPairsAreSorted = false;
};

}  // namespace vm::fe
