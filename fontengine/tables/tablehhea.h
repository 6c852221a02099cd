#pragma once
// The horizontal and vertical headers 'hhea' and 'vhea' share one 36-byte layout (big-endian):
//   version (Fixed) | ascender, descender, lineGap (16 signed) | advanceMax (16) |
//   minSideBearing1, minSideBearing2, maxExtent, caretSlopeRise, caretSlopeRun, caretOffset,
//   4 reserved, metricDataFormat (16 signed) | numberOfLongMetrics (16)
// In vhea the first three are vertTypoAscender, vertTypoDescender and vertTypoLineGap, the side
// bearings top and bottom and the extent yMaxExtent. Nothing is checked; short data reads as 0.
#include <array>
#include <cstdint>

#include "fontengine/tables/tablereader.h"

namespace vm::fe {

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
};

class TTableVhea : public TTableMetricsHeader {
 public:
  explicit TTableVhea(std::string_view aTableTag = "vhea");
  uint16_t NumOfLongVerMetrics() const { return NumberOfLongMetrics; }
};

}  // namespace vm::fe
