#pragma once
// The font header 'head' (54 bytes, big-endian, in this order):
//   version, fontRevision (Fixed) | checkSumAdjustment, magicNumber (32) | flags, unitsPerEm (16)
//   created, modified (LONGDATETIME) | xMin, yMin, xMax, yMax (16 signed) | macStyle,
//   lowestRecPPEM (16) | fontDirectionHint, indexToLocFormat, glyphDataFormat (16 signed)
// Loading checks neither version nor magic number; saving writes version 1.0, the magic number,
// direction hint 2 and glyph data format 0.
#include <cstdint>

#include "fontengine/core/fontglobalmetrics.h"
#include "fontengine/core/fontlists.h"
#include "fontengine/tables/tablereader.h"

namespace vm::fe {

class TVarInstance;

class TTableHead : public TBinaryTable {
 public:
  explicit TTableHead(std::string_view aTableTag = "head");
  void LoadFromBytes(std::span<const uint8_t> aBytes) override;
  std::vector<uint8_t> SaveToBytes() override;
  void GlobalMetricsImport(TGlobalMetrics& aGlobalMetrics) const;
  // The header of a font written from a container: revision, units per em, dates and flags from
  // the global metrics (the lowest readable size at least 7), macStyle from the instance's
  // selection (bold, italic, underline, outline) and the box enclosing the calculated font box
  // (floor of the minima, ceiling of the maxima, each clamped to 16 bits). The operations that
  // name the variation types are defined with the importer (tablemetricsexchange.cpp).
  void MetricsExport(const TGlobalMetrics& aGlobalMetrics, const TVarInstance& aVarInstance,
                     const TCalculatedProperties& aCalculatedProperties);

  TFixedRec fVersion, fFontRevision;
  uint32_t fCheckSumAdjustment = 0, fMagicNumber = 0x5F0F3CF5;
  uint16_t fFlags = 3;
  int16_t fGlyphDataFormat = 0, fFontDirectionHint = 2;
  uint16_t fUnitsPerEm = 2048;
  int16_t xMin = 0, yMin = 0, xMax = 0, yMax = 0;
  int64_t Created = 0, Modified = 0;
  uint16_t MacStyle = 0, LowestRecPPEM = 7;
  int16_t IndexToLocFormat = 0;
};

// Seconds since 1904-01-01 00:00 UTC of the current time.
int64_t LongDateTimeNow();

}  // namespace vm::fe
