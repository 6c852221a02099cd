#pragma once
// Colour helpers shared with the application shell: byte-order swap and the distance of two
// colours in red-green-blue space.
#include <cmath>
#include <cstdint>

namespace vm::fe {

// Bits 0-7 and 16-23 exchanged, bits 8-15 kept, bits 24-31 cleared.
inline uint32_t SwapRedBlue(uint32_t aColor) {
  return ((aColor & 0xFF) << 16) | (aColor & 0xFF00) | ((aColor >> 16) & 0xFF);
}

// The Euclidean distance of the three 8-bit parts (bits 0-7, 8-15, 16-23); bits 24-31 are ignored.
inline double ColorDistance(uint32_t aColor1, uint32_t aColor2) {
  double sum = 0;
  for (int shift = 0; shift < 24; shift += 8) {
    const double d = static_cast<double>((aColor1 >> shift) & 0xFF) - static_cast<double>((aColor2 >> shift) & 0xFF);
    sum += d * d;
  }
  return std::sqrt(sum);
}

}  // namespace vm::fe
