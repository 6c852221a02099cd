#pragma once
// CRC-32 as in IEEE 802.3 and zlib (reflected polynomial 0xEDB88320, initial value 0xFFFFFFFF,
// result complemented; empty input gives 0). Signs settings and database names, vault archives and
// the handshake's challenge.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "common/utils/exceptions.h"

namespace vm {

class TCRC32Hash : public TObjectEx {
  VM_CLASS(TCRC32Hash, Exception)

  // CRC-32 of aSize bytes at aBuffer; a negative size raises.
  static uint32_t HashValue(const void* aBuffer, int32_t aSize);
  // The same for any size, and for continuing a running CRC (pass the previous result as aCrc).
  static uint32_t HashBytes(const void* aBuffer, std::size_t aSize, uint32_t aCrc = 0);
  // aCrc continued over aCount zero bytes (a sparse file's hole), without going over them.
  static uint32_t HashZeros(uint64_t aCount, uint32_t aCrc = 0);
  // CRC-32 of the text's UTF-16LE code units (two bytes each, no terminator); aText is UTF-8.
  static uint32_t HashString(std::string_view aText);
  static uint32_t HashString(std::u16string_view aText);

  TCRC32Hash() = delete;
};

}  // namespace vm
