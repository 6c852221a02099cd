#include "fontengine/core/bigendian.h"

namespace vm::fe {

void EncodeBigEndian(uint64_t aValue, uint8_t* aOut, size_t aCount) {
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

void TBigEndianWriter::Append(uint64_t aValue, size_t aCount) {
  const size_t at = fOut.size();
  fOut.resize(at + aCount);
  EncodeBigEndian(aValue, fOut.data() + at, aCount);
}

void TBigEndianWriter::Put(size_t aOffset, uint64_t aValue, size_t aCount) {
  if (aOffset > fOut.size() || aCount > fOut.size() - aOffset) throw EWriteError("Stream write error");
  EncodeBigEndian(aValue, fOut.data() + aOffset, aCount);
}

void TBigEndianWriter::PutUInt16At(size_t aOffset, uint16_t aValue) { Put(aOffset, aValue, 2); }
void TBigEndianWriter::PutUInt32At(size_t aOffset, uint32_t aValue) { Put(aOffset, aValue, 4); }

}  // namespace vm::fe
