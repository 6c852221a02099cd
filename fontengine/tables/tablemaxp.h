#pragma once
// The maximum profile 'maxp' (big-endian): version (Fixed), numGlyphs, and for version 1.0 the
// thirteen words maxPoints .. maxComponentDepth. Version 0.5 (CFF fonts) stops after numGlyphs.
// A loaded table reports version 1.0 whatever it held.
#include <array>
#include <cstdint>

#include "fontengine/core/fontglobalmetrics.h"
#include "fontengine/core/fontlists.h"
#include "fontengine/tables/tablereader.h"

namespace vm::fe {

class TTableMaxp : public TBinaryTable {
 public:
  explicit TTableMaxp(std::string_view aTableTag = "maxp");
  void LoadFromBytes(std::span<const uint8_t> aBytes) override;
  // Raises "Unknown maxp table version (%d,%d)" for a version other than 0.5 and 1.0.
  std::vector<uint8_t> SaveToBytes() override;
  void GlobalMetricsImport(TGlobalMetrics& aGlobalMetrics) const;
  void ExportData(const TGlobalMetrics& aGlobalMetrics, const TCalculatedProperties& aCalculated,
                  int32_t aGlyphCount, bool aAsCFF, bool aIncludeHinting);
  void Assign(const TTableMaxp& aSource);

  TFixedRec fVersion;
  uint16_t fNumGlyphs = 0;
  uint16_t maxPoints = 0, maxContours = 0, maxCompositePoints = 0, maxCompositeContours = 0, maxZones = 0,
           maxTwilightPoints = 0, maxStorage = 0, maxFunctionDefs = 0, maxInstructionDefs = 0,
           maxStackElements = 0, maxSizeOfInstructions = 0, maxComponentElements = 0, maxComponentDepth = 0;

 private:
  std::array<uint16_t*, 13> Limits();
};

}  // namespace vm::fe
