#pragma once
// The horizontal and vertical headers 'hhea' and 'vhea' share one 36-byte layout (big-endian):
//   version (Fixed) | ascender, descender, lineGap (16 signed) | advanceMax (16) |
//   minSideBearing1, minSideBearing2, maxExtent, caretSlopeRise, caretSlopeRun, caretOffset,
//   4 reserved, metricDataFormat (16 signed) | numberOfLongMetrics (16)
// In vhea the first three are vertTypoAscender, vertTypoDescender and vertTypoLineGap, the side
// bearings top and bottom and the extent yMaxExtent. Nothing is checked; short data reads as 0.
#include <array>
#include <cstdint>

#include "fontengine/core/fontlists.h"

#include "fontengine/tables/tablereader.h"

namespace vm::fe {

class TVariationMetrics;
class TMetricsExtended;

class TTableMetricsHeader : public TBinaryTable {
 public:
  void LoadFromBytes(std::span<const uint8_t> aBytes) override;
  std::vector<uint8_t> SaveToBytes() override;

  TFixedRec fVersion;
  int16_t Ascender = 1854, Descender = -434, LineGap = 67;
  uint16_t AdvanceMax = 0;
  int16_t MinSideBearing1 = 0, MinSideBearing2 = 0, MaxExtent = 0;
  int16_t CaretSlopeRise = 1, CaretSlopeRun = 0, CaretOffset = 0;
  std::array<int16_t, 4> Reserved{};
  int16_t MetricDataFormat = 0;
  uint16_t NumberOfLongMetrics = 0;

 protected:
  TTableMetricsHeader(std::string_view aTableTag, int32_t aVersion);
};

class TTableHhea : public TTableMetricsHeader {
 public:
  explicit TTableHhea(std::string_view aTableTag = "hhea");
  uint16_t NumberOfHMetrics() const { return NumberOfLongMetrics; }
  // Ascender, descender and line gap into the extended metrics, the caret's slope and offset
  // into the variation metrics.
  void VariationMetricsImport(TVariationMetrics& aMetrics, TMetricsExtended& aMetricsExtended) const;
  // Version 1.0, the header values back from the metrics, the calculated advance maximum (clamped
  // to 0..65535), side bearing minima and extent (clamped to 16 bits), reserved words and the
  // metric data format 0, and aNumberOfHMetrics.
  void MetricsExport(const TVariationMetrics& aVariationMetrics, const TMetricsExtended& aMetricsExtended,
                     const TCalculatedProperties& aCalculatedProperties, int32_t aNumberOfHMetrics);
};

class TTableVhea : public TTableMetricsHeader {
 public:
  explicit TTableVhea(std::string_view aTableTag = "vhea");
  uint16_t NumOfLongVerMetrics() const { return NumberOfLongMetrics; }
  // The vertical typo values and the vertical caret into the variation metrics.
  void VariationMetricsImport(TVariationMetrics& aMetrics) const;
  // The vertical counterparts of the hhea export; version and the long metrics count stay.
  void MetricsExport(const TVariationMetrics& aVariationMetrics, const TCalculatedProperties& aCalculatedProperties);
};

}  // namespace vm::fe
