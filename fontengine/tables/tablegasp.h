#pragma once
// The grid-fitting and scan-conversion table 'gasp' (big-endian): version, numRanges, then
// (rangeMaxPPEM, rangeGaspBehavior) pairs. The ranges are kept sorted by their maximum ppem.
#include <cstdint>
#include <vector>

#include "fontengine/core/fontlists.h"
#include "fontengine/tables/tablereader.h"

namespace vm::fe {

class TVariationMetrics;

class TTableGasp : public TBinaryTable {
 public:
  explicit TTableGasp(std::string_view aTableTag = "gasp");
  // Versions other than 0 and 1 leave the table without ranges.
  void LoadFromBytes(std::span<const uint8_t> aBytes) override;
  // A version 0 with a behaviour above 3 is written as version 1.
  std::vector<uint8_t> SaveToBytes() override;
  void Clear() { fList.clear(); }
  // Inserted before the first range with a greater maximum ppem.
  void Add(const TGaspRange& aRange);
  void AddRange(int32_t aRangeMaxPPEM, int32_t aRangeGaspBehavior);
  const TGaspRange& Items(int32_t aIndex) const { return fList.at(static_cast<size_t>(aIndex)); }
  TGaspRange& Items(int32_t aIndex) { return fList.at(static_cast<size_t>(aIndex)); }
  int32_t Count() const { return static_cast<int32_t>(fList.size()); }
  void Delete(int32_t aIndex);
  // Deletes the range at aRange's place in the list (the very object); false when it is none of them.
  bool Remove(const TGaspRange& aRange);
  // gsp0 .. gsp9 := the maxima of the first ten ranges (missing ones leave their value).
  void VariationMetricsImport(TVariationMetrics& aVariationMetrics) const;
  // The reverse: the first ten ranges take their maxima from gsp0 .. gsp9.
  void MetricsExport(const TVariationMetrics& aVariationMetrics);
  void SetSingleGrayRange();

  uint16_t Version = 0;

 private:
  std::vector<TGaspRange> fList;
};

}  // namespace vm::fe
