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
  for (auto& o : out) o = ReadUInt16BE(aStream);
  return out;
}

std::vector<uint16_t> ReadOffsets(TStream& aStream) { return ReadWords(aStream, BoundedWordCount(aStream, 1)); }

}  // namespace vm::fe
