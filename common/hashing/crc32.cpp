#include "common/hashing/crc32.h"

#include <zlib.h>

#include <algorithm>
#include <bit>

#include "common/hashing/utf16.h"

namespace vm {

static_assert(std::endian::native == std::endian::little, "UTF-16 code units are hashed in memory order");

uint32_t TCRC32Hash::HashValue(const void* aBuffer, int32_t aSize) {
  if (aSize < 0) RaiseErrorOf<TCRC32Hash>(SafeFormat("HashValue: Invalid size %d", {aSize}));
  return HashBytes(aBuffer, static_cast<std::size_t>(aSize));
}

uint32_t TCRC32Hash::HashBytes(const void* aBuffer, std::size_t aSize, uint32_t aCrc) {
  if (aSize == 0) return aCrc;
  return static_cast<uint32_t>(::crc32_z(aCrc, static_cast<const Bytef*>(aBuffer), aSize));
}

uint32_t TCRC32Hash::HashZeros(uint64_t aCount, uint32_t aCrc) {
  // Zero bytes only move the register on: crc32_combine(r, 0, n) moves r over n bytes, and the
  // register is the complement of the CRC.
  for (; aCount > 0;) {
    const uint64_t part = std::min<uint64_t>(aCount, uint64_t(1) << 62);
    aCrc = ~static_cast<uint32_t>(::crc32_combine(~aCrc, 0, static_cast<z_off_t>(part)));
    aCount -= part;
  }
  return aCrc;
}

uint32_t TCRC32Hash::HashString(std::string_view aText) { return HashString(hashing::Utf8ToUtf16(aText)); }

uint32_t TCRC32Hash::HashString(std::u16string_view aText) {
  return HashBytes(aText.data(), aText.size() * sizeof(char16_t));
}

}  // namespace vm
