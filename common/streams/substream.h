#pragma once
// TSubStream, a read-only window on a parent stream (the resource vault reads each stored file
// through one, on a worker's own read handle).
#include <cstdint>

#include "common/streams/stream.h"
#include "common/utils/exceptions.h"

namespace vm {

// A window of aSize bytes at aOffset of a parent stream, which it does not own and which must
// outlive it. Reading positions the parent at the window's offset plus the window position and
// reads at most up to the window's end; the parent's position is therefore changed by every read.
// Seeking is relative to the window and clamped to 0 .. size. Writing is refused.
class TSubStream : public TStream {
  VM_CLASS(TSubStream, Exception)

  // Raises "Substream offset is out of range" when the window does not lie inside the parent.
  TSubStream(TStream& aParentStream, int64_t aOffset, int64_t aSize);

  int64_t Read(void* aBuffer, int64_t aCount) override;
  // Raises "Substream writing is not supported".
  int64_t Write(const void* aBuffer, int64_t aCount) override;
  int64_t Seek(int64_t aOffset, TSeekOrigin aOrigin) override;
  int64_t Size() override { return fSize; }

  int64_t Offset() const { return fOffset; }

 private:
  TStream& fParent;
  int64_t fOffset;
  int64_t fSize;
  int64_t fPosition = 0;
};

}  // namespace vm
