#include "common/streams/substream.h"

#include <algorithm>

namespace vm {

TSubStream::TSubStream(TStream& aParentStream, int64_t aOffset, int64_t aSize)
    : fParent(aParentStream), fOffset(aOffset), fSize(aSize) {
  const int64_t parentSize = aParentStream.Size();
  // Written so that a huge offset or size cannot overflow the check.
  if (aOffset < 0 || aSize < 0 || aOffset > parentSize || aSize > parentSize - aOffset) {
    RaiseError("Substream offset is out of range");
  }
}

int64_t TSubStream::Read(void* aBuffer, int64_t aCount) {
  if (aCount <= 0 || fPosition >= fSize) return 0;
  const int64_t count = std::min(aCount, fSize - fPosition);
  fParent.Seek(fOffset + fPosition, TSeekOrigin::soBeginning);
  const int64_t read = fParent.Read(aBuffer, count);
  if (read > 0) fPosition += read;
  return read > 0 ? read : 0;
}

int64_t TSubStream::Write(const void*, int64_t) { RaiseError("Substream writing is not supported"); }

int64_t TSubStream::Seek(int64_t aOffset, TSeekOrigin aOrigin) {
  int64_t base = 0;
  switch (aOrigin) {
    case TSeekOrigin::soBeginning: base = 0; break;
    case TSeekOrigin::soCurrent: base = fPosition; break;
    case TSeekOrigin::soEnd: base = fSize; break;
  }
  // Clamp without overflowing: base is within 0 .. fSize.
  if (aOffset < -base) {
    fPosition = 0;
  } else if (aOffset > fSize - base) {
    fPosition = fSize;
  } else {
    fPosition = base + aOffset;
  }
  return fPosition;
}

}  // namespace vm
