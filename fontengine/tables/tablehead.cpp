#include "fontengine/tables/tablehead.h"

#include <chrono>

namespace vm::fe {

int64_t LongDateTimeNow() {
  constexpr int64_t cUnixFrom1904 = 2082844800;
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count() +
         cUnixFrom1904;
}

TTableHead::TTableHead(std::string_view aTableTag) : TBinaryTable(aTableTag) {
  CheckTableTag("TTableHead", "head", aTableTag);
  fVersion = TFixedRec::FromInt32(0x10000);
  fFontRevision = TFixedRec::FromInt32(0x10000);
  Created = Modified = LongDateTimeNow();
}

void TTableHead::LoadFromBytes(std::span<const uint8_t> aBytes) {
  TPaddedReader r(aBytes);
  fVersion = r.NextFixed();
  fFontRevision = r.NextFixed();
  fCheckSumAdjustment = r.NextU32();
  fMagicNumber = r.NextU32();
  fFlags = r.NextU16();
  fUnitsPerEm = r.NextU16();
  Created = r.NextS64();
  Modified = r.NextS64();
  xMin = r.NextS16();
  yMin = r.NextS16();
  xMax = r.NextS16();
  yMax = r.NextS16();
  MacStyle = r.NextU16();
  LowestRecPPEM = r.NextU16();
  fFontDirectionHint = r.NextS16();
  IndexToLocFormat = r.NextS16();
  fGlyphDataFormat = r.NextS16();
}

std::vector<uint8_t> TTableHead::SaveToBytes() {
  fVersion = TFixedRec::FromInt32(0x10000);
  fMagicNumber = 0x5F0F3CF5;
  fFontDirectionHint = 2;
  fGlyphDataFormat = 0;
  std::vector<uint8_t> out;
  TBigEndianWriter w(out);
  w.WriteInt32(fVersion.AsInt32());
  w.WriteInt32(fFontRevision.AsInt32());
  w.WriteUInt32(fCheckSumAdjustment);
  w.WriteUInt32(fMagicNumber);
  w.WriteUInt16(fFlags);
  w.WriteUInt16(fUnitsPerEm);
  w.WriteUInt64(static_cast<uint64_t>(Created));
  w.WriteUInt64(static_cast<uint64_t>(Modified));
  for (int16_t v : {xMin, yMin, xMax, yMax}) w.WriteInt16(v);
  w.WriteUInt16(MacStyle);
  w.WriteUInt16(LowestRecPPEM);
  w.WriteInt16(fFontDirectionHint);
  w.WriteInt16(IndexToLocFormat);
  w.WriteInt16(fGlyphDataFormat);
  return out;
}

void TTableHead::GlobalMetricsImport(TGlobalMetrics& aGlobalMetrics) const {
  aGlobalMetrics.FontRevision = fFontRevision;
  aGlobalMetrics.UnitsPerEm = fUnitsPerEm;
  aGlobalMetrics.Created = Created;
  aGlobalMetrics.Modified = Modified;
  aGlobalMetrics.LowestRecPPEM = LowestRecPPEM;
  aGlobalMetrics.Flags = fFlags;
}

}  // namespace vm::fe
