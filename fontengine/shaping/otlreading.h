#pragma once
// Bounds-checked reading of GSUB and GPOS data: every read of the lookup readers goes through the
// memory stream (reads past its end give 0), offsets are followed only when they land inside it,
// and no count makes a reader reserve more entries than the stream's remaining bytes can hold.
#include <cstdint>
#include <vector>

#include "fontengine/core/fontstreams.h"

namespace vm::fe {

// The stream at aStart + aOffset, when that lies inside it.
bool SeekTo(TStream& aStream, int64_t aStart, uint32_t aOffset);
// A UInt16 count read from the stream, bounded by the items of aWordsPerItem words still there.
int64_t BoundedWordCount(TStream& aStream, int64_t aWordsPerItem);
// A UInt16 count, then that many UInt16 values (bounded as above).
std::vector<uint16_t> ReadOffsets(TStream& aStream);
// aCount UInt16 values, bounded by the stream's remaining bytes.
std::vector<uint16_t> ReadWords(TStream& aStream, int64_t aCount);

}  // namespace vm::fe
