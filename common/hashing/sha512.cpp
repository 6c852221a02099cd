#include "common/hashing/sha512.h"

#include <algorithm>
#include <cstring>

namespace vm {

namespace {

constexpr uint64_t kRound[80] = {
    0x428a2f98d728ae22ULL, 0x7137449123ef65cdULL, 0xb5c0fbcfec4d3b2fULL, 0xe9b5dba58189dbbcULL,
    0x3956c25bf348b538ULL, 0x59f111f1b605d019ULL, 0x923f82a4af194f9bULL, 0xab1c5ed5da6d8118ULL,
    0xd807aa98a3030242ULL, 0x12835b0145706fbeULL, 0x243185be4ee4b28cULL, 0x550c7dc3d5ffb4e2ULL,
    0x72be5d74f27b896fULL, 0x80deb1fe3b1696b1ULL, 0x9bdc06a725c71235ULL, 0xc19bf174cf692694ULL,
    0xe49b69c19ef14ad2ULL, 0xefbe4786384f25e3ULL, 0x0fc19dc68b8cd5b5ULL, 0x240ca1cc77ac9c65ULL,
    0x2de92c6f592b0275ULL, 0x4a7484aa6ea6e483ULL, 0x5cb0a9dcbd41fbd4ULL, 0x76f988da831153b5ULL,
    0x983e5152ee66dfabULL, 0xa831c66d2db43210ULL, 0xb00327c898fb213fULL, 0xbf597fc7beef0ee4ULL,
    0xc6e00bf33da88fc2ULL, 0xd5a79147930aa725ULL, 0x06ca6351e003826fULL, 0x142929670a0e6e70ULL,
    0x27b70a8546d22ffcULL, 0x2e1b21385c26c926ULL, 0x4d2c6dfc5ac42aedULL, 0x53380d139d95b3dfULL,
    0x650a73548baf63deULL, 0x766a0abb3c77b2a8ULL, 0x81c2c92e47edaee6ULL, 0x92722c851482353bULL,
    0xa2bfe8a14cf10364ULL, 0xa81a664bbc423001ULL, 0xc24b8b70d0f89791ULL, 0xc76c51a30654be30ULL,
    0xd192e819d6ef5218ULL, 0xd69906245565a910ULL, 0xf40e35855771202aULL, 0x106aa07032bbd1b8ULL,
    0x19a4c116b8d2d0c8ULL, 0x1e376c085141ab53ULL, 0x2748774cdf8eeb99ULL, 0x34b0bcb5e19b48a8ULL,
    0x391c0cb3c5c95a63ULL, 0x4ed8aa4ae3418acbULL, 0x5b9cca4f7763e373ULL, 0x682e6ff3d6b2b8a3ULL,
    0x748f82ee5defb2fcULL, 0x78a5636f43172f60ULL, 0x84c87814a1f0ab72ULL, 0x8cc702081a6439ecULL,
    0x90befffa23631e28ULL, 0xa4506cebde82bde9ULL, 0xbef9a3f7b2c67915ULL, 0xc67178f2e372532bULL,
    0xca273eceea26619cULL, 0xd186b8c721c0c207ULL, 0xeada7dd6cde0eb1eULL, 0xf57d4f7fee6ed178ULL,
    0x06f067aa72176fbaULL, 0x0a637dc5a2c898a6ULL, 0x113f9804bef90daeULL, 0x1b710b35131c471bULL,
    0x28db77f523047d84ULL, 0x32caab7b40c72493ULL, 0x3c9ebe0a15c9bebcULL, 0x431d67c49c100d4cULL,
    0x4cc5d4becb3e42b6ULL, 0x597f299cfc657e2aULL, 0x5fcb6fab3ad6faecULL, 0x6c44198c4a475817ULL};

constexpr uint64_t Rotr(uint64_t x, int n) { return (x >> n) | (x << (64 - n)); }

uint64_t LoadBE64(const uint8_t* p) {
  uint64_t v = 0;
  for (int i = 0; i < 8; ++i) v = (v << 8) | p[i];
  return v;
}

void StoreBE64(uint8_t* p, uint64_t v) {
  for (int i = 7; i >= 0; --i) {
    p[i] = static_cast<uint8_t>(v);
    v >>= 8;
  }
}

}  // namespace

TSHA512Context::TSHA512Context()
    : fState{0x6a09e667f3bcc908ULL, 0xbb67ae8584caa73bULL, 0x3c6ef372fe94f82bULL, 0xa54ff53a5f1d36f1ULL,
             0x510e527fade682d1ULL, 0x9b05688c2b3e6c1fULL, 0x1f83d9abfb41bd6bULL, 0x5be0cd19137e2179ULL} {}

void TSHA512Context::Compress(const uint8_t* aBlock) {
  uint64_t w[80];
  for (int i = 0; i < 16; ++i) w[i] = LoadBE64(aBlock + 8 * i);
  for (int i = 16; i < 80; ++i) {
    uint64_t s0 = Rotr(w[i - 15], 1) ^ Rotr(w[i - 15], 8) ^ (w[i - 15] >> 7);
    uint64_t s1 = Rotr(w[i - 2], 19) ^ Rotr(w[i - 2], 61) ^ (w[i - 2] >> 6);
    w[i] = w[i - 16] + s0 + w[i - 7] + s1;
  }
  uint64_t a = fState[0], b = fState[1], c = fState[2], d = fState[3];
  uint64_t e = fState[4], f = fState[5], g = fState[6], h = fState[7];
  for (int i = 0; i < 80; ++i) {
    uint64_t S1 = Rotr(e, 14) ^ Rotr(e, 18) ^ Rotr(e, 41);
    uint64_t ch = (e & f) ^ (~e & g);
    uint64_t t1 = h + S1 + ch + kRound[i] + w[i];
    uint64_t S0 = Rotr(a, 28) ^ Rotr(a, 34) ^ Rotr(a, 39);
    uint64_t maj = (a & b) ^ (a & c) ^ (b & c);
    uint64_t t2 = S0 + maj;
    h = g;
    g = f;
    f = e;
    e = d + t1;
    d = c;
    c = b;
    b = a;
    a = t1 + t2;
  }
  fState[0] += a;
  fState[1] += b;
  fState[2] += c;
  fState[3] += d;
  fState[4] += e;
  fState[5] += f;
  fState[6] += g;
  fState[7] += h;
}

void TSHA512Context::Update(const void* aData, std::size_t aSize) {
  if (aSize == 0) return;
  const auto* p = static_cast<const uint8_t*>(aData);
  fLength += aSize;
  if (fBuffered > 0) {
    std::size_t take = std::min(aSize, fBuffer.size() - fBuffered);
    std::memcpy(fBuffer.data() + fBuffered, p, take);
    fBuffered += take;
    p += take;
    aSize -= take;
    if (fBuffered < fBuffer.size()) return;
    Compress(fBuffer.data());
    fBuffered = 0;
  }
  while (aSize >= 128) {
    Compress(p);
    p += 128;
    aSize -= 128;
  }
  if (aSize > 0) {
    std::memcpy(fBuffer.data(), p, aSize);
    fBuffered = aSize;
  }
}

TSHA512Digest TSHA512Context::Final() {
  // Padding: a 1 bit, zeros, then the message length in bits as a 128-bit big-endian number.
  uint64_t bitsLow = fLength << 3;
  uint64_t bitsHigh = fLength >> 61;
  fBuffer[fBuffered++] = 0x80;
  if (fBuffered > 112) {
    std::memset(fBuffer.data() + fBuffered, 0, 128 - fBuffered);
    Compress(fBuffer.data());
    fBuffered = 0;
  }
  std::memset(fBuffer.data() + fBuffered, 0, 112 - fBuffered);
  StoreBE64(fBuffer.data() + 112, bitsHigh);
  StoreBE64(fBuffer.data() + 120, bitsLow);
  Compress(fBuffer.data());
  TSHA512Digest out;
  for (int i = 0; i < 8; ++i) StoreBE64(out.data() + 8 * i, fState[i]);
  return out;
}

TSHA512Digest TSHA512Hash::Digest(const void* aData, std::size_t aSize) {
  TSHA512Context ctx;
  ctx.Update(aData, aSize);
  return ctx.Final();
}

std::u16string TSHA512Hash::HashBin(const void* aData, int32_t aSize) {
  if (aSize < 0) RaiseErrorOf<TSHA512Hash>(SafeFormat("HashBin: Invalid size %d", {aSize}));
  TSHA512Digest d = Digest(aData, static_cast<std::size_t>(aSize));
  return std::u16string(d.begin(), d.end());
}

std::string TSHA512Hash::ToHex(const TSHA512Digest& aDigest) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(128);
  for (uint8_t b : aDigest) {
    out.push_back(kHex[b >> 4]);
    out.push_back(kHex[b & 15]);
  }
  return out;
}

}  // namespace vm
