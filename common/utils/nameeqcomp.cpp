#include "common/utils/nameeqcomp.h"

#include "common/utils/readerwriter.h"

namespace vm {

uint32_t TNameEqComp::GetHashCode(std::string_view aName) {
  uint32_t hash = 2166136261u;
  for (char16_t unit : Utf8ToUtf16(aName)) {
    for (uint8_t byte : {static_cast<uint8_t>(unit & 0xFF), static_cast<uint8_t>(unit >> 8)}) {
      hash ^= byte;
      hash *= 16777619u;
    }
  }
  return hash;
}

}  // namespace vm
