/*
 * Turns integers into bytes, most significant first, and back. Single values pass through
 * EncodeBigEndian and DecodeBigEndian, while runs of 16-bit values use two templates shared by the
 * uint16_t and char16_t overloads. The reader checks the range before it touches a byte. The
 * writer's appends grow the vector and then fill the new tail, whereas Put stays inside the
 * existing size.
 */
#include "fontengine/core/bigendian.h"

namespace vm::fe {

void EncodeBigEndian(uint64_t aValue, uint8_t* aOut, size_t aCount) {
  // Fills from the last byte back, taking the low byte each time: 0x1234 in two bytes gives 0x12,
  // 0x34. Bytes of aValue above aCount are dropped.
  for (size_t i = aCount; i-- > 0;) {
    aOut[i] = static_cast<uint8_t>(aValue);
    aValue >>= 8;
  }
}

uint64_t DecodeBigEndian(const uint8_t* aBytes, size_t aCount) {
  uint64_t v = 0;
  for (size_t i = 0; i < aCount; ++i) v = v << 8 | aBytes[i];
  return v;
}

void TBigEndianReader::Seek(size_t aPosition) {
  if (aPosition > fSize) throw EReadError("Stream read error");
  fPosition = aPosition;
}

uint64_t TBigEndianReader::At(size_t aOffset, size_t aCount) const {
  if (!Has(aOffset, aCount)) throw EReadError("Stream read error");
  return DecodeBigEndian(fData + aOffset, aCount);
}

std::span<const uint8_t> TBigEndianReader::BytesAt(size_t aOffset, size_t aCount) const {
  if (!Has(aOffset, aCount)) throw EReadError("Stream read error");
  return {fData + aOffset, aCount};
}

namespace {

template <class T>
void DecodeUInt16s(const uint8_t* aIn, std::span<T> aOut) {
  for (T& v : aOut) {
    v = static_cast<T>(aIn[0] << 8 | aIn[1]);
    aIn += 2;
  }
}

template <class T>
void EncodeUInt16s(std::span<const T> aValues, uint8_t* aOut) {
  for (const T v : aValues) {
    aOut[0] = static_cast<uint8_t>(v >> 8);
    aOut[1] = static_cast<uint8_t>(v);
    aOut += 2;
  }
}

}  // namespace

void TBigEndianReader::UInt16sAt(size_t aOffset, std::span<uint16_t> aOut) const {
  // The division comes first because 2 * aOut.size() could overflow for a huge count and slip past
  // Has.
  if (aOut.size() > fSize / 2 || !Has(aOffset, 2 * aOut.size())) throw EReadError("Stream read error");
  DecodeUInt16s(fData + aOffset, aOut);
}

void TBigEndianReader::UInt16sAt(size_t aOffset, std::span<char16_t> aOut) const {
  if (aOut.size() > fSize / 2 || !Has(aOffset, 2 * aOut.size())) throw EReadError("Stream read error");
  DecodeUInt16s(fData + aOffset, aOut);
}

void TBigEndianWriter::WriteUInt16s(std::span<const uint16_t> aValues) {
  // An offset is kept, not a pointer, because resize may move the storage.
  const size_t at = fOut.size();
  fOut.resize(at + 2 * aValues.size());
  EncodeUInt16s(aValues, fOut.data() + at);
}

void TBigEndianWriter::WriteUInt16s(std::span<const char16_t> aUnits) {
  const size_t at = fOut.size();
  fOut.resize(at + 2 * aUnits.size());
  EncodeUInt16s(aUnits, fOut.data() + at);
}

void TBigEndianWriter::WriteUInt8s(std::span<const char16_t> aUnits) {
  const size_t at = fOut.size();
  fOut.resize(at + aUnits.size());
  uint8_t* out = fOut.data() + at;
  // The high byte is lost: 0x0141 is written as 0x41.
  for (const char16_t c : aUnits) *out++ = static_cast<uint8_t>(c);
}

void TBigEndianWriter::Append(uint64_t aValue, size_t aCount) {
  const size_t at = fOut.size();
  fOut.resize(at + aCount);
  EncodeBigEndian(aValue, fOut.data() + at, aCount);
}

void TBigEndianWriter::Put(size_t aOffset, uint64_t aValue, size_t aCount) {
  // Subtracting avoids the overflow that aOffset + aCount could have. With 10 bytes written, four
  // bytes at offset 8 raise, since 4 > 2, and nothing is changed.
  if (aOffset > fOut.size() || aCount > fOut.size() - aOffset) throw EWriteError("Stream write error");
  EncodeBigEndian(aValue, fOut.data() + aOffset, aCount);
}

void TBigEndianWriter::PutUInt16At(size_t aOffset, uint16_t aValue) { Put(aOffset, aValue, 2); }
void TBigEndianWriter::PutUInt32At(size_t aOffset, uint32_t aValue) { Put(aOffset, aValue, 4); }

}  // namespace vm::fe
