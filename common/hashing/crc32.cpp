#include "common/hashing/crc32.h"

#include <zlib.h>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include <algorithm>
#include <bit>

#include "common/hashing/utf16.h"

namespace vm {

static_assert(std::endian::native == std::endian::little, "UTF-16 code units are hashed in memory order");

uint32_t TCRC32Hash::HashValue(const void* aBuffer, int32_t aSize) {
  if (aSize < 0) RaiseErrorOf<TCRC32Hash>(SafeFormat("HashValue: Invalid size %d", {aSize}));
  return HashBytes(aBuffer, static_cast<std::size_t>(aSize));
}

#if defined(__x86_64__)
namespace {

// The CRC register (not complemented) continued over aSize bytes at aData, aSize at least 64 and
// a multiple of 16, by carry-less multiplication: four 128-bit lanes folded 64 bytes at a time,
// folded into one, reduced to 64 bits and then by Barrett reduction to 32 (the constants are
// powers of x modulo the reflected polynomial, and its reciprocal).
#define VM_FOLD_TARGET __attribute__((target("pclmul,sse4.1")))

VM_FOLD_TARGET inline __m128i Load(const unsigned char* aAt) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(aAt)); }
// aInto folded over 128 bits onto aNext by the constants aK.
VM_FOLD_TARGET inline __m128i Fold(__m128i aInto, __m128i aNext, __m128i aK) {
  return _mm_xor_si128(_mm_xor_si128(_mm_clmulepi64_si128(aInto, aK, 0x11), aNext), _mm_clmulepi64_si128(aInto, aK, 0x00));
}

VM_FOLD_TARGET uint32_t FoldCrc(const unsigned char* aData, size_t aSize, uint32_t aRegister) {
  alignas(16) static const uint64_t k1k2[] = {0x0154442bd4, 0x01c6e41596};
  alignas(16) static const uint64_t k3k4[] = {0x01751997d0, 0x00ccaa009e};
  alignas(16) static const uint64_t k5k0[] = {0x0163cd6124, 0x0000000000};
  alignas(16) static const uint64_t poly[] = {0x01db710641, 0x01f7011641};
  __m128i x1 = Load(aData), x2 = Load(aData + 16), x3 = Load(aData + 32), x4 = Load(aData + 48);
  x1 = _mm_xor_si128(x1, _mm_cvtsi32_si128(static_cast<int>(aRegister)));
  __m128i x0 = _mm_load_si128(reinterpret_cast<const __m128i*>(k1k2));
  aData += 64;
  aSize -= 64;
  for (; aSize >= 64; aData += 64, aSize -= 64) {
    x1 = Fold(x1, Load(aData), x0);
    x2 = Fold(x2, Load(aData + 16), x0);
    x3 = Fold(x3, Load(aData + 32), x0);
    x4 = Fold(x4, Load(aData + 48), x0);
  }
  x0 = _mm_load_si128(reinterpret_cast<const __m128i*>(k3k4));
  x1 = Fold(Fold(Fold(x1, x2, x0), x3, x0), x4, x0);
  for (; aSize >= 16; aData += 16, aSize -= 16) x1 = Fold(x1, Load(aData), x0);
  // 128 bits to 64.
  x2 = _mm_clmulepi64_si128(x1, x0, 0x10);
  x3 = _mm_setr_epi32(~0, 0, ~0, 0);
  x1 = _mm_xor_si128(_mm_srli_si128(x1, 8), x2);
  x0 = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(k5k0));
  x2 = _mm_srli_si128(x1, 4);
  x1 = _mm_xor_si128(_mm_clmulepi64_si128(_mm_and_si128(x1, x3), x0, 0x00), x2);
  // Barrett reduction to 32 bits.
  x0 = _mm_load_si128(reinterpret_cast<const __m128i*>(poly));
  x2 = _mm_clmulepi64_si128(_mm_and_si128(x1, x3), x0, 0x10);
  x2 = _mm_clmulepi64_si128(_mm_and_si128(x2, x3), x0, 0x00);
  return static_cast<uint32_t>(_mm_extract_epi32(_mm_xor_si128(x1, x2), 1));
}

const bool kHasFold = __builtin_cpu_supports("pclmul") && __builtin_cpu_supports("sse4.1");

}  // namespace
#endif

uint32_t TCRC32Hash::HashBytes(const void* aBuffer, std::size_t aSize, uint32_t aCrc) {
  if (aSize == 0) return aCrc;
  const auto* data = static_cast<const unsigned char*>(aBuffer);
#if defined(__x86_64__)
  // zlib's tables take about a byte a cycle; the processor's carry-less multiplication several.
  if (kHasFold && aSize >= 64) {
    const size_t folded = aSize & ~size_t{15};
    aCrc = ~FoldCrc(data, folded, ~aCrc);
    data += folded;
    aSize -= folded;
    if (aSize == 0) return aCrc;
  }
#endif
  return static_cast<uint32_t>(::crc32_z(aCrc, data, aSize));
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
