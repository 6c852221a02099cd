#include "fontengine/shaping/otlreading.h"

#include <algorithm>

namespace vm::fe {

bool SeekTo(TStream& aStream, int64_t aStart, uint32_t aOffset) {
  const int64_t p = aStart + aOffset;
  if (p < 0 || p > aStream.Size()) return false;
  aStream.SetPosition(p);
  return true;
}

int64_t BoundedWordCount(TStream& aStream, int64_t aWordsPerItem) {
  const int64_t n = ReadUInt16BE(aStream);
  return std::min<int64_t>(n, RemainingBytes(aStream) / (2 * aWordsPerItem));
}

std::vector<uint16_t> ReadWords(TStream& aStream, int64_t aCount) {
  const int64_t n = std::max<int64_t>(0, std::min<int64_t>(aCount, RemainingBytes(aStream) / 2));
  std::vector<uint16_t> out(static_cast<size_t>(n));
  // One read for all of them, then each word's bytes in order (what the stream lacks reads as 0).
  const int64_t got = std::max<int64_t>(0, aStream.Read(out.data(), 2 * n));
  auto* bytes = reinterpret_cast<uint8_t*>(out.data());
  std::fill(bytes + got, bytes + 2 * n, uint8_t{0});
  for (auto& o : out) {
    const auto* b = reinterpret_cast<const uint8_t*>(&o);
    o = static_cast<uint16_t>(b[0] << 8 | b[1]);
  }
  return out;
}

std::vector<uint16_t> ReadOffsets(TStream& aStream) { return ReadWords(aStream, BoundedWordCount(aStream, 1)); }

}  // namespace vm::fe
