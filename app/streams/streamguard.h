#pragma once
// TStreamGuard: a bounds-checking wrapper around another stream (not owned). Reads and seeks that
// would leave the stream raise EStreamGuardException "Stream index out of bounds"; writes must stay
// within the stream's size (the guard never extends a stream). Reading or writing up to exactly the
// end, and seeking to exactly the end, are allowed.
//
// Byte-order swaps and the 32-bit word sum of sfnt checksums sit beside it; big-endian values are
// the font engine's (fontengine/core/bigendian.h, fontstreams.h).
#include <cstdint>
#include <string>
#include <string_view>

#include "common/streams/stream.h"

namespace vm::app {

VM_EXCEPTION(EStreamGuardException, Exception);

class TStreamGuard : public TStream {
  VM_CLASS(TStreamGuard, EStreamGuardException)

  explicit TStreamGuard(TStream& aStream) : fStream(aStream) {}

  int64_t Read(void* aBuffer, int64_t aCount) override;
  int64_t Write(const void* aBuffer, int64_t aCount) override;
  int64_t Seek(int64_t aOffset, TSeekOrigin aOrigin) override;
  int64_t Size() override { return fStream.Size(); }

 private:
  TStream& fStream;
};

uint16_t Swap16(uint16_t aValue);
uint32_t Swap32(uint32_t aValue);
// Reverses the order of the four 16-bit parts; the bytes inside each part stay.
uint64_t Swap64Parts(uint64_t aValue);
// Swaps each 16-bit (32-bit) unit of a buffer in place; raises Exception "Invalid swap count" when
// aCount is not a multiple of the unit.
void SwapBuffer16(void* aBuffer, size_t aCount);
void SwapBuffer32(void* aBuffer, size_t aCount);

}  // namespace vm::app
