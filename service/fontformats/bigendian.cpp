#include "service/fontformats/bigendian.h"

#include "common/streams/pointerstream.h"

namespace vm {

TBigEndianReader::TBigEndianReader(const TPointerStream& aStream)
    : TBigEndianReader(aStream.Memory(), aStream.Size(),
                       static_cast<uint32_t>(aStream.Position() < 0 ? 0 : aStream.Position())) {}

bool TBigEndianReader::ReadU24(uint32_t& aValue) {
  if (!Has(3)) return false;
  aValue = (static_cast<uint32_t>(fData[fPosition]) << 16) | (static_cast<uint32_t>(fData[fPosition + 1]) << 8) |
           fData[fPosition + 2];
  fPosition += 3;
  return true;
}

bool TBigEndianReader::ReadBytes(std::string& aValue, uint32_t aCount) {
  if (!Has(aCount)) return false;
  aValue.assign(reinterpret_cast<const char*>(fData) + fPosition, aCount);
  fPosition += aCount;
  return true;
}

bool TBigEndianReader::ReadBytes(std::vector<uint8_t>& aValue, uint32_t aCount) {
  if (!Has(aCount)) return false;
  aValue.assign(fData + fPosition, fData + fPosition + aCount);
  fPosition += aCount;
  return true;
}

uint32_t TBigEndianReader::Checksum() const {
  uint32_t sum = 0;
  uint32_t i = 0;
  for (; i + 4 <= fSize; i += 4) {
    sum += (static_cast<uint32_t>(fData[i]) << 24) | (static_cast<uint32_t>(fData[i + 1]) << 16) |
           (static_cast<uint32_t>(fData[i + 2]) << 8) | fData[i + 3];
  }
  if (i < fSize) {
    uint32_t word = 0;
    for (uint32_t k = 0; k < 4; ++k) word = (word << 8) | (i + k < fSize ? fData[i + k] : 0);
    sum += word;
  }
  return sum;
}

}  // namespace vm
