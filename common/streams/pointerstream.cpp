/*
 * Reads from a caller's block of memory through a moving position. The Peek methods copy without
 * moving, and their Read counterparts advance by what was taken. Read accepts a short count, while
 * the other reads take everything asked for or leave the position alone.
 */
#include "common/streams/pointerstream.h"

#include <algorithm>
#include <cstring>

#include "common/utils/readerwriter.h"

namespace vm {

// Keeps the pointer without copying the data, so the memory must outlive the stream. A null
// pointer is refused even with size 0.
TPointerStream::TPointerStream(const void* aMemory, uint32_t aSize)
    : fMemory(static_cast<const uint8_t*>(aMemory)), fSize(aSize) {
  if (!aMemory) throw EPointerStreamException("Trying to create a pointerstream on a nil pointer");
}

// Clamps to what is left: with size 10 and position 7, asking for 5 copies and returns 3.
uint32_t TPointerStream::Peek(void* aBuffer, uint32_t aSize) const {
  const auto count = static_cast<uint32_t>(std::min<int64_t>(aSize, fSize - fPosition));
  if (count > 0) std::memcpy(aBuffer, fMemory + fPosition, count);
  return count;
}

uint32_t TPointerStream::Read(void* aBuffer, uint32_t aSize) {
  const uint32_t count = Peek(aBuffer, aSize);
  fPosition += count;
  return count;
}

bool TPointerStream::TryPeek(void* aBuffer, uint32_t aSize) const {
  if (!TestSize(aSize)) return false;
  if (aSize > 0) std::memcpy(aBuffer, fMemory + fPosition, aSize);
  return true;
}

bool TPointerStream::TryRead(void* aBuffer, uint32_t aSize) {
  if (!TryPeek(aBuffer, aSize)) return false;
  fPosition += aSize;
  return true;
}

// Any non-zero byte counts as true. On failure aValue is left as it was.
bool TPointerStream::PeekBool(bool& aValue) const {
  uint8_t b;
  if (!TryPeek(&b, 1)) return false;
  aValue = b != 0;
  return true;
}

bool TPointerStream::ReadBool(bool& aValue) {
  if (!PeekBool(aValue)) return false;
  ++fPosition;
  return true;
}

// Takes the bytes unchanged, without converting them. On failure the string is emptied.
bool TPointerStream::ReadAnsiString(std::string& aValue, uint32_t aLength) {
  if (!TestSize(aLength)) {
    aValue.clear();
    return false;
  }
  aValue.assign(reinterpret_cast<const char*>(fMemory + fPosition), aLength);
  fPosition += aLength;
  return true;
}

bool TPointerStream::ReadWideString(std::u16string& aValue, uint32_t aLength) {
  // Computed in 64 bits, since doubling a length of 0x80000000 would wrap to 0 in 32 bits and pass
  // the check.
  const uint64_t bytes = 2ull * aLength;
  if (bytes > static_cast<uint64_t>(fSize - fPosition)) {
    aValue.clear();
    return false;
  }
  aValue.resize(aLength);
  // Joining single bytes reads little-endian data on any host and needs no alignment.
  for (uint32_t i = 0; i < aLength; ++i)
    aValue[i] = static_cast<char16_t>(fMemory[fPosition + 2 * i] | (fMemory[fPosition + 2 * i + 1] << 8));
  fPosition += static_cast<int64_t>(bytes);
  return true;
}

// aLength counts UTF-16 units, not characters or bytes of the UTF-8 result.
bool TPointerStream::ReadString(std::string& aValue, uint32_t aLength) {
  const uint64_t bytes = 2ull * aLength;
  if (bytes > static_cast<uint64_t>(fSize - fPosition)) {
    aValue.clear();
    return false;
  }
  aValue = Utf16LEBytesToUtf8(fMemory + fPosition, static_cast<size_t>(bytes));
  fPosition += static_cast<int64_t>(bytes);
  return true;
}

int64_t TPointerStream::SeekTarget(int32_t aOffset, TSeekOrigin aOrigin) const {
  switch (aOrigin) {
    case TSeekOrigin::soBeginning: return aOffset;
    case TSeekOrigin::soCurrent: return fPosition + aOffset;
    // A negative offset steps back from the end: size 10 with -3 gives 7.
    case TSeekOrigin::soEnd: return static_cast<int64_t>(fSize) + aOffset;
  }
  throw Exception("Murphy says: Unknown seek origin ?!");
}

// A refused target does not raise an error; the unchanged position is returned.
int32_t TPointerStream::Seek(int32_t aOffset, TSeekOrigin aOrigin) {
  TrySeek(aOffset, aOrigin);
  return static_cast<int32_t>(fPosition);
}

bool TPointerStream::TrySeek(int32_t aOffset, TSeekOrigin aOrigin) {
  const int64_t target = SeekTarget(aOffset, aOrigin);
  // The end itself is a valid position, where nothing is left to read.
  if (target < 0 || target > fSize) return false;
  fPosition = target;
  return true;
}

}  // namespace vm
