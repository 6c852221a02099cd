/*
 * Computes MD5 digests over data that arrives in pieces of any size. Update passes full 64-byte
 * blocks to Transform and keeps the remainder in fBuffer, so between calls fewer than 64 bytes are
 * waiting. Final feeds the padding and the message length through Update as well, then resets the
 * object for reuse. The two helpers at the end wrap this sequence for a string and for a file read
 * in chunks.
 */
#include "platform/md5.h"

#include <algorithm>
#include <cstring>
#include <fstream>

namespace vm::platform {
namespace {

constexpr uint32_t kK[64] = {
    0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613, 0xfd469501,
    0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821,
    0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
    0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed, 0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a,
    0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70,
    0x289b7ec6, 0xeaa127fa, 0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
    0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
    0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391};

constexpr int kShift[64] = {7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22,
                            5, 9,  14, 20, 5, 9,  14, 20, 5, 9,  14, 20, 5, 9,  14, 20,
                            4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23,
                            6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21};

// c must lie between 1 and 31, since a shift by 32 is undefined; the table's values run from 4 to
// 23.
inline uint32_t Rotl(uint32_t x, int c) { return (x << c) | (x >> (32 - c)); }

}  // namespace

Md5::Md5() { Reset(); }

void Md5::Reset() {
  fState[0] = 0x67452301;
  fState[1] = 0xefcdab89;
  fState[2] = 0x98badcfe;
  fState[3] = 0x10325476;
  fLength = 0;
  fBuffered = 0;
}

void Md5::Transform(const uint8_t* aBlock) {
  uint32_t m[16];
  for (int i = 0; i < 16; ++i) {
    // Building each word from bytes, lowest first, makes the result independent of the host's byte
    // order and of the block's alignment: 01 02 03 04 gives 0x04030201.
    m[i] = uint32_t(aBlock[i * 4]) | uint32_t(aBlock[i * 4 + 1]) << 8 | uint32_t(aBlock[i * 4 + 2]) << 16 |
           uint32_t(aBlock[i * 4 + 3]) << 24;
  }
  uint32_t a = fState[0], b = fState[1], c = fState[2], d = fState[3];
  for (int i = 0; i < 64; ++i) {
    uint32_t f;
    int g;
    if (i < 16) {
      f = (b & c) | (~b & d);
      g = i;
    } else if (i < 32) {
      f = (d & b) | (~d & c);
      // Each later round visits the 16 words in another order; here steps 16, 17 and 18 read words
      // 1, 6 and 11.
      g = (5 * i + 1) % 16;
    } else if (i < 48) {
      f = b ^ c ^ d;
      g = (3 * i + 5) % 16;
    } else {
      f = c ^ (b | ~d);
      g = (7 * i) % 16;
    }
    const uint32_t next = b + Rotl(a + f + kK[i] + m[g], kShift[i]);
    a = d;
    d = c;
    c = b;
    b = next;
  }
  fState[0] += a;
  fState[1] += b;
  fState[2] += c;
  fState[3] += d;
}

void Md5::Update(const void* aData, size_t aSize) {
  const auto* p = static_cast<const uint8_t*>(aData);
  fLength += aSize;
  if (fBuffered > 0) {
    const size_t take = std::min(aSize, sizeof(fBuffer) - fBuffered);
    std::memcpy(fBuffer + fBuffered, p, take);
    fBuffered += take;
    p += take;
    aSize -= take;
    // The block is still incomplete, and all input has been taken.
    if (fBuffered < sizeof(fBuffer)) return;
    Transform(fBuffer);
    fBuffered = 0;
  }
  while (aSize >= 64) {
    Transform(p);
    p += 64;
    aSize -= 64;
  }
  if (aSize > 0) {
    std::memcpy(fBuffer, p, aSize);
    fBuffered = aSize;
  }
}

Md5::Digest Md5::Final() {
  // Taken before padding, because the Update calls below add to fLength too.
  const uint64_t bits = fLength * 8;
  static const uint8_t kPad[64] = {0x80};
  // Pads to 8 bytes short of a block boundary: 3 buffered bytes need 53, while 60 need 60 and
  // spill into a second block. The result is 1 to 64, so kPad is long enough and its 0x80 marker
  // is included.
  const size_t padLen = fBuffered < 56 ? 56 - fBuffered : 120 - fBuffered;
  Update(kPad, padLen);
  uint8_t len[8];
  for (int i = 0; i < 8; ++i) len[i] = uint8_t(bits >> (8 * i));
  Update(len, 8);
  Digest out;
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) out[i * 4 + j] = uint8_t(fState[i] >> (8 * j));
  Reset();
  return out;
}

std::string Md5::ToHex(const Digest& aDigest) {
  static const char kHex[] = "0123456789abcdef";
  std::string s;
  s.reserve(32);
  for (uint8_t b : aDigest) {
    s.push_back(kHex[b >> 4]);
    s.push_back(kHex[b & 15]);
  }
  return s;
}

std::string Md5Hex(std::string_view aData) {
  Md5 md;
  md.Update(aData);
  return Md5::ToHex(md.Final());
}

std::optional<std::string> Md5FileHex(const std::filesystem::path& aPath) {
  std::error_code ec;
  if (!std::filesystem::is_regular_file(aPath, ec)) return std::nullopt;
  std::ifstream in(aPath, std::ios::binary);
  if (!in) return std::nullopt;
  Md5 md;
  char buf[64 * 1024];
  while (in) {
    in.read(buf, sizeof buf);
    // The last read usually comes up short and sets the fail state, yet its bytes still count, so
    // they are hashed before the loop tests the stream.
    if (in.gcount() > 0) md.Update(buf, static_cast<size_t>(in.gcount()));
  }
  // Reaching the end leaves bad() false; a read error sets it, and no digest of partial data is
  // returned.
  if (in.bad()) return std::nullopt;
  return Md5::ToHex(md.Final());
}

}  // namespace vm::platform
