#include "fontengine/tables/tablehhea.h"

namespace vm::fe {

TTableMetricsHeader::TTableMetricsHeader(std::string_view aTableTag, int32_t aVersion) : TBinaryTable(aTableTag) {
  fVersion = TFixedRec::FromInt32(aVersion);
}

TTableHhea::TTableHhea(std::string_view aTableTag) : TTableMetricsHeader(aTableTag, 0x10000) {
  CheckTableTag("TTableHhea", "hhea", aTableTag);
}

TTableVhea::TTableVhea(std::string_view aTableTag) : TTableMetricsHeader(aTableTag, 0x11000) {
  CheckTableTag("TTableVhea", "vhea", aTableTag);
}

void TTableMetricsHeader::LoadFromBytes(std::span<const uint8_t> aBytes) {
  TPaddedReader r(aBytes);
  fVersion = r.NextFixed();
  Ascender = r.NextS16();
  Descender = r.NextS16();
  LineGap = r.NextS16();
  AdvanceMax = r.NextU16();
  MinSideBearing1 = r.NextS16();
  MinSideBearing2 = r.NextS16();
  MaxExtent = r.NextS16();
  CaretSlopeRise = r.NextS16();
  CaretSlopeRun = r.NextS16();
  CaretOffset = r.NextS16();
  for (int16_t& v : Reserved) v = r.NextS16();
  MetricDataFormat = r.NextS16();
  NumberOfLongMetrics = r.NextU16();
}

std::vector<uint8_t> TTableMetricsHeader::SaveToBytes() {
  std::vector<uint8_t> out;
  TBigEndianWriter w(out);
  w.WriteInt32(fVersion.AsInt32());
  for (int16_t v : {Ascender, Descender, LineGap}) w.WriteInt16(v);
  w.WriteUInt16(AdvanceMax);
  for (int16_t v : {MinSideBearing1, MinSideBearing2, MaxExtent, CaretSlopeRise, CaretSlopeRun, CaretOffset}) w.WriteInt16(v);
  for (int16_t v : Reserved) w.WriteInt16(v);
  w.WriteInt16(MetricDataFormat);
  w.WriteUInt16(NumberOfLongMetrics);
  return out;
}

}  // namespace vm::fe
