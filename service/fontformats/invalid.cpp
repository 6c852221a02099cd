/*
 * Formats the first four bytes as one big-endian number, so a file of only 4D 5A gives 4D5A0000.
 */
#include "service/fontformats/invalid.h"

namespace vm {

std::string UnknownMagicByteSignature(const uint8_t* aData, uint32_t aSize) {
  uint32_t first = 0;
  for (uint32_t k = 0; k < 4; ++k) first = (first << 8) | (aData && k < aSize ? aData[k] : 0);
  return SafeFormat("Unknown magic byte signature \"%.8x\"", {first});
}

}  // namespace vm
