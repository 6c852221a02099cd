#include "common/utils/colorhelpers.h"

#include <cmath>

namespace vm {

uint32_t SwapRedBlue(uint32_t aColor) { return ((aColor & 0xFF) << 16) | (aColor & 0xFF00) | ((aColor >> 16) & 0xFF); }

double ColorDistance(uint32_t aColor1, uint32_t aColor2) {
  double sum = 0;
  for (int shift = 0; shift < 24; shift += 8) {
    const double d = static_cast<double>((aColor1 >> shift) & 0xFF) - static_cast<double>((aColor2 >> shift) & 0xFF);
    sum += d * d;
  }
  return std::sqrt(sum);
}

}  // namespace vm
