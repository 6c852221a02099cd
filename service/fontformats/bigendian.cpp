#include "service/fontformats/bigendian.h"

#include "common/streams/pointerstream.h"

#include <algorithm>
#include <bit>
#include <cstring>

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

// The table checksum is the sum of the data's big-endian 32-bit words. The sum is linear, so it is
// taken per byte position instead: eight bytes at a time, the bytes in even and odd places are
// added in four 16-bit lanes each, which hold 256 additions of a byte before they could carry into
// the next lane. The lanes then give the sums of the bytes at each place of a word, weighted by the
// place's shift.
uint32_t TBigEndianReader::Checksum() const {
  uint64_t place[4] = {0, 0, 0, 0};
  uint32_t i = 0;
  if constexpr (std::endian::native == std::endian::little) {
    constexpr uint64_t kLanes = 0x00FF00FF00FF00FFULL;
    constexpr uint32_t kBlock = 256;
    while (i + 8 <= fSize) {
      uint64_t even = 0;
      uint64_t odd = 0;
      const uint32_t words = std::min<uint32_t>(kBlock, (fSize - i) / 8);
      for (uint32_t w = 0; w < words; ++w, i += 8) {
        uint64_t x;
        std::memcpy(&x, fData + i, sizeof(x));
        even += x & kLanes;
        odd += (x >> 8) & kLanes;
      }
      // Lanes 0 and 2 hold the bytes at offsets 0 and 4 (even) or 1 and 5 (odd) of each eight;
      // lanes 1 and 3 the bytes at 2 and 6 or 3 and 7.
      place[0] += (even & 0xFFFF) + ((even >> 32) & 0xFFFF);
      place[2] += ((even >> 16) & 0xFFFF) + (even >> 48);
      place[1] += (odd & 0xFFFF) + ((odd >> 32) & 0xFFFF);
      place[3] += ((odd >> 16) & 0xFFFF) + (odd >> 48);
    }
  }
  for (; i < fSize; ++i) place[i % 4] += fData[i];
  return static_cast<uint32_t>((place[0] << 24) + (place[1] << 16) + (place[2] << 8) + place[3]);
}

}  // namespace vm
