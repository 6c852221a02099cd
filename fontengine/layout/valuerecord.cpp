/*
 * Turns glyph positioning adjustments into GPOS value records and back, with a 16-bit format mask
 * deciding which fields exist. The mask is not stored in the record, so reading and writing need
 * the same one, and ValueRecordSize gives the byte count both then move through. ValueFormats can
 * derive a mask from a value's non-zero fields. The editor stream pair works without a mask and
 * moves all four fields.
 */
#include "fontengine/layout/valuerecord.h"

#include <cstdlib>

namespace vm::fe {
namespace {
// Indexed by bit number, so the order must follow TValueFormat. Each name carries its own comma.
constexpr const char* kValueFormatNames[] = {"XPlacement,", "YPlacement,", "XAdvance,",   "YAdvance,",
                                             "XPlaDevice,", "YPlaDevice,", "XAdvDevice,", "YAdvDevice,"};
}

int32_t ValueRecordSize(TValueFormats aValueFormat) {
  int32_t size = 0;
  for (int b = 0; b < 8; ++b)
    if (aValueFormat & (1u << b)) size += 2;
  return size;
}

std::string ValueFormatToString(TValueFormats aValueFormat) {
  std::string s;
  for (int b = 0; b < 8; ++b)
    if (aValueFormat & (1u << b)) s += kValueFormatNames[b];
  // Drops the comma after the last name; the check keeps pop_back off an empty string when no
  // named bit is set.
  if (!s.empty()) s.pop_back();
  return "[" + s + "]";
}

void TOTGPOSValue::Assign(const TOTGPOSValue& aValue) {
  fXPlacement = aValue.fXPlacement;
  fYPlacement = aValue.fYPlacement;
  fXAdvance = aValue.fXAdvance;
  fYAdvance = aValue.fYAdvance;
}

bool TOTGPOSValue::Matches(const TOTGPOSValue* aValue) const {
  return aValue && fXPlacement == aValue->fXPlacement && fYPlacement == aValue->fYPlacement &&
         fXAdvance == aValue->fXAdvance && fYAdvance == aValue->fYAdvance;
}

bool TOTGPOSValue::HasEqualValues(const TOTGPOSValue& aValue, int32_t aMaxDiff) const {
  // The subtraction is done in int32_t, so even -32768 against 32767 does not overflow. The limit
  // is inclusive: 0 demands equality.
  auto near = [aMaxDiff](int32_t a, int32_t b) { return std::abs(a - b) <= aMaxDiff; };
  return near(fXPlacement, aValue.fXPlacement) && near(fYPlacement, aValue.fYPlacement) &&
         near(fXAdvance, aValue.fXAdvance) && near(fYAdvance, aValue.fYAdvance);
}

// Device bits are never set here, so a caller that writes device offsets has to add them to the
// mask.
TValueFormats TOTGPOSValue::ValueFormats() const {
  TValueFormats f = 0;
  if (fXPlacement) f |= ValueFormatBit(vfXPlacement);
  if (fYPlacement) f |= ValueFormatBit(vfYPlacement);
  if (fXAdvance) f |= ValueFormatBit(vfXAdvance);
  if (fYAdvance) f |= ValueFormatBit(vfYAdvance);
  return f;
}

int32_t TOTGPOSValue::ValueByFormat(TValueFormat aValueFormat) const {
  switch (aValueFormat) {
    case vfXPlacement: return fXPlacement;
    case vfYPlacement: return fYPlacement;
    case vfXAdvance: return fXAdvance;
    case vfYAdvance: return fYAdvance;
    default: return 0;
  }
}

void TOTGPOSValue::SetValueByFormat(TValueFormat aValueFormat, int32_t aValue) {
  // Keeps the low 16 bits: 40000 is stored as -25536.
  const auto v = static_cast<int16_t>(aValue);
  switch (aValueFormat) {
    case vfXPlacement: fXPlacement = v; break;
    case vfYPlacement: fYPlacement = v; break;
    case vfXAdvance: fXAdvance = v; break;
    case vfYAdvance: fYAdvance = v; break;
    default: break;
  }
}

std::string TOTGPOSValue::ToInfoString() const {
  if (Empty()) return "no change";
  std::string s;
  if (fXPlacement || fYPlacement) s = Format("xy (%d, %d)", {fXPlacement, fYPlacement});
  if (fXAdvance || fYAdvance) s += Format(" wh (%d, %d)", {fXAdvance, fYAdvance});
  // With advances only, the text starts with the separator space, which is cut here. A non-space
  // is always found, since Empty() has already returned.
  const size_t b = s.find_first_not_of(' ');
  return s.substr(b);
}

void TOTGPOSValue::LoadFromStreamQS14(TStream& aStream) {
  fXPlacement = ReadSmallInt(aStream);
  fYPlacement = ReadSmallInt(aStream);
  fXAdvance = ReadSmallInt(aStream);
  fYAdvance = ReadSmallInt(aStream);
}

void TOTGPOSValue::SaveToStreamQS14(TStream& aStream) const {
  WriteSmallInt(aStream, fXPlacement);
  WriteSmallInt(aStream, fYPlacement);
  WriteSmallInt(aStream, fXAdvance);
  WriteSmallInt(aStream, fYAdvance);
}

TValueRecordDevices ReadValueRecord(TStream& aStream, TValueFormats aFields, TOTGPOSValue& aValue) {
  aValue.Clear();
  // The list order is the byte order of the record, and these fields must all be consumed before
  // the device offsets.
  for (TValueFormat f : {vfXPlacement, vfYPlacement, vfXAdvance, vfYAdvance})
    if (aFields & ValueFormatBit(f)) aValue.SetValueByFormat(f, ReadInt16BE(aStream));
  TValueRecordDevices devices;
  // Mask 0x0044 reads xAdvance above, then one offset into Offsets[2].
  for (int i = 0; i < 4; ++i)
    if (aFields & ValueFormatBit(static_cast<TValueFormat>(vfXPlaDevice + i))) devices.Offsets[i] = ReadUInt16BE(aStream);
  return devices;
}

void WriteValueRecord(TStream& aStream, TValueFormats aFields, const TOTGPOSValue& aValue,
                      const TValueRecordDevices& aDevices) {
  // A set bit writes its field even when the value is 0, keeping records of one mask equally long;
  // a non-zero value whose bit is clear is dropped.
  for (TValueFormat f : {vfXPlacement, vfYPlacement, vfXAdvance, vfYAdvance})
    if (aFields & ValueFormatBit(f)) WriteInt16BE(aStream, static_cast<int16_t>(aValue.ValueByFormat(f)));
  for (int i = 0; i < 4; ++i)
    if (aFields & ValueFormatBit(static_cast<TValueFormat>(vfXPlaDevice + i))) WriteUInt16BE(aStream, aDevices.Offsets[i]);
}

}  // namespace vm::fe
