#include "clientlib/glintapi/types.h"

namespace vm {

std::string GUIDToASCII(const TGlintGuid& aGuid) {
  uint8_t bytes[16];
  for (int i = 0; i < 4; ++i) bytes[i] = static_cast<uint8_t>(aGuid.Data1 >> (8 * (3 - i)));
  bytes[4] = static_cast<uint8_t>(aGuid.Data2 >> 8);
  bytes[5] = static_cast<uint8_t>(aGuid.Data2);
  bytes[6] = static_cast<uint8_t>(aGuid.Data3 >> 8);
  bytes[7] = static_cast<uint8_t>(aGuid.Data3);
  for (int i = 0; i < 8; ++i) bytes[8 + i] = aGuid.Data4[i];
  std::string text;
  for (uint8_t b : bytes) text.push_back(b < 32 ? ' ' : static_cast<char>(b));
  return text;
}

}  // namespace vm
