/*
 * Hashes a byte block to 32 bits by sending its four-byte words, then its tail, then its length
 * through one mixing step; text is first turned into UTF-16 code units.
 */
#include "common/hashing/murmurhash2.h"

#include "common/hashing/utf16.h"

namespace vm {

namespace {

constexpr uint32_t kM = 0x5BD1E995u;
constexpr int kR = 24;

inline void Mix(uint32_t& h, uint32_t k) {
  k *= kM;
  k ^= k >> kR;
  k *= kM;
  h *= kM;
  h ^= k;
}

}  // namespace

uint32_t TMurmurHash2::Hash(const void* aData, uint32_t aSize, int32_t aSeed) {
  const auto* p = static_cast<const uint8_t*>(aData);
  uint32_t h = static_cast<uint32_t>(aSeed);
  uint32_t left = aSize;
  while (left >= 4) {
    // Building the word from single bytes works at any alignment and fixes the byte order: 01 02
    // 03 04 gives 0x04030201.
    uint32_t k = uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
    Mix(h, k);
    p += 4;
    left -= 4;
  }
  uint32_t t = 0;
  switch (left) {
    case 3:
      t |= uint32_t(p[2]) << 16;
      [[fallthrough]];
    case 2:
      t |= uint32_t(p[1]) << 8;
      [[fallthrough]];
    case 1:
      t |= p[0];
  }
  // The tail is mixed even when no bytes are left, because Mix with zero still multiplies h and so
  // changes the result.
  Mix(h, t);
  Mix(h, aSize);
  h ^= h >> 13;
  h *= kM;
  h ^= h >> 15;
  return h;
}

uint32_t TMurmurHash2::HashString(std::string_view aText, int32_t aSeed) {
  return HashString(hashing::Utf8ToUtf16(aText), aSeed);
}

uint32_t TMurmurHash2::HashString(std::u16string_view aText, int32_t aSeed) {
  // Code units are hashed in memory order, which is little-endian on every supported target.
  return Hash(aText.data(), static_cast<uint32_t>(aText.size() * sizeof(char16_t)), aSeed);
}

}  // namespace vm
