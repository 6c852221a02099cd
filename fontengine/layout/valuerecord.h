#pragma once
// GPOS value records: the ValueFormat vocabulary, the four adjustments of one value, and the
// record's codec.
//
// ValueRecord, big-endian, each field present only when its ValueFormat bit is set, in bit order:
//   xPlacement i16 (0x0001), yPlacement i16 (0x0002), xAdvance i16 (0x0004), yAdvance i16 (0x0008),
//   xPlaDeviceOffset u16 (0x0010), yPlaDeviceOffset u16 (0x0020), xAdvDeviceOffset u16 (0x0040),
//   yAdvDeviceOffset u16 (0x0080); the offsets count from the parent subtable.
// Bits above 0x0080 are neither read, written nor named.
#include <array>
#include <cstdint>
#include <string>

#include "common/utils/exceptions.h"
#include "fontengine/core/fontstreams.h"

namespace vm::fe {

enum TValueFormat : uint8_t {
  vfXPlacement = 0,
  vfYPlacement,
  vfXAdvance,
  vfYAdvance,
  vfXPlaDevice,
  vfYPlaDevice,
  vfXAdvDevice,
  vfYAdvDevice,
  vfReserved
};

// A set of TValueFormat members, stored as the OpenType ValueFormat bit field.
using TValueFormats = uint16_t;
constexpr TValueFormats ValueFormatBit(TValueFormat a) { return static_cast<TValueFormats>(1u << a); }
constexpr TValueFormats kValueFormatMask = 0x00FF;

// 2 bytes for every set bit among 0x0001..0x0080.
int32_t ValueRecordSize(TValueFormats aValueFormat);
// "[XPlacement,XAdvance]" for 0x0005; "[]" for 0.
std::string ValueFormatToString(TValueFormats aValueFormat);

// A plain record of four fields: a loaded font holds one on each side of each of its many pairs,
// so that it carries no table of virtual functions.
class TOTGPOSValue {
 public:
  int16_t fXPlacement = 0;
  int16_t fYPlacement = 0;
  int16_t fXAdvance = 0;
  int16_t fYAdvance = 0;

  bool Empty() const { return !fXPlacement && !fYPlacement && !fXAdvance && !fYAdvance; }
  void Clear() { fXPlacement = fYPlacement = fXAdvance = fYAdvance = 0; }
  void Assign(const TOTGPOSValue& aValue);
  bool Matches(const TOTGPOSValue* aValue) const;
  bool HasEqualValues(const TOTGPOSValue& aValue, int32_t aMaxDiff) const;
  // The placement and advance members of the fields that are not 0.
  TValueFormats ValueFormats() const;
  int32_t ValueByFormat(TValueFormat aValueFormat) const;
  void SetValueByFormat(TValueFormat aValueFormat, int32_t aValue);
  // "no change", or "xy (x, y)" and/or "wh (w, h)".
  std::string ToInfoString() const;
  // The four fields, little-endian (editor streams).
  void LoadFromStreamQS14(TStream& aStream);
  void SaveToStreamQS14(TStream& aStream) const;
};

// The device-table offsets of one record, by member (vfXPlaDevice .. vfYAdvDevice); 0 when absent.
struct TValueRecordDevices {
  std::array<uint16_t, 4> Offsets{};
};

// Reads the record of aFields at the stream's position into aValue (absent fields are 0, bytes
// past the end read as 0) and answers its device offsets; the stream then stands after it.
TValueRecordDevices ReadValueRecord(TStream& aStream, TValueFormats aFields, TOTGPOSValue& aValue);
// Writes the fields of aFields; device offsets as given (0 without a device table).
void WriteValueRecord(TStream& aStream, TValueFormats aFields, const TOTGPOSValue& aValue,
                      const TValueRecordDevices& aDevices = {});

}  // namespace vm::fe
