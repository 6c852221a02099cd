#include "common/hashing/crc32.h"

#include <zlib.h>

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

uint32_t TCRC32Hash::HashString(std::string_view aText) { return HashString(hashing::Utf8ToUtf16(aText)); }

uint32_t TCRC32Hash::HashString(std::u16string_view aText) {
  return HashBytes(aText.data(), aText.size() * sizeof(char16_t));
}

}  // namespace vm
