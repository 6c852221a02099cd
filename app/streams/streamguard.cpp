/*
 * Checks each request against the wrapped stream's current position and size, then forwards it.
 * The guard keeps no position of its own, so moves made directly on the wrapped stream count too.
 * As checks come first, a refused call leaves that stream unmoved. The swap functions below are
 * independent of the guard.
 */
#include "app/streams/streamguard.h"

#include <cstring>

#include "common/utils/readerwriter.h"
#include "common/utils/strings.h"

namespace vm::app {

namespace {
constexpr const char* kOutOfBounds = "Stream index out of bounds";
}

int64_t TStreamGuard::Read(void* aBuffer, int64_t aCount) {
  const int64_t position = fStream.Position();
  // A request is met in range or refused, not shortened: at position 8 of 10, 2 bytes pass and 3
  // raise.
  if (aCount < 0 || position + aCount > fStream.Size()) RaiseError(kOutOfBounds);
  return fStream.Read(aBuffer, aCount);
}

int64_t TStreamGuard::Write(const void* aBuffer, int64_t aCount) {
  const int64_t position = fStream.Position();
  if (aCount < 0 || position + aCount > fStream.Size()) RaiseError(kOutOfBounds);
  return fStream.Write(aBuffer, aCount);
}

int64_t TStreamGuard::Seek(int64_t aOffset, TSeekOrigin aOrigin) {
  const int64_t size = fStream.Size();
  if (aOrigin == TSeekOrigin::soCurrent) {
    const int64_t target = fStream.Position() + aOffset;
    // A move by zero passes even if the position already lies outside.
    if (aOffset != 0 && (target > size || target < 0)) {
      RaiseError(Format("Stream index out of bounds \"%u\"", {static_cast<uint64_t>(aOffset)}));
    }
  } else if (aOrigin == TSeekOrigin::soEnd) {
    // Offsets from the end run from -size to 0.
    if (aOffset > 0 || -aOffset > size) RaiseError(kOutOfBounds);
  } else if (aOffset > size || aOffset < 0) {
    RaiseError(kOutOfBounds);
  }
  return fStream.Seek(aOffset, aOrigin);
}

uint16_t Swap16(uint16_t v) { return static_cast<uint16_t>((v >> 8) | (v << 8)); }
uint32_t Swap32(uint32_t v) { return (v >> 24) | ((v >> 8) & 0xFF00u) | ((v << 8) & 0xFF0000u) | (v << 24); }
// 0x0123456789ABCDEF becomes 0xCDEF89AB45670123.
uint64_t Swap64Parts(uint64_t v) {
  return ((v & 0xFFFFull) << 48) | (((v >> 16) & 0xFFFFull) << 32) | (((v >> 32) & 0xFFFFull) << 16) | (v >> 48);
}

// aCount is in bytes, not units, and is checked before any byte changes.
void SwapBuffer16(void* aBuffer, size_t aCount) {
  if (aCount % 2 != 0) throw Exception("Invalid swap count");
  auto* p = static_cast<uint8_t*>(aBuffer);
  for (size_t i = 0; i < aCount; i += 2) std::swap(p[i], p[i + 1]);
}

void SwapBuffer32(void* aBuffer, size_t aCount) {
  if (aCount % 4 != 0) throw Exception("Invalid swap count");
  auto* p = static_cast<uint8_t*>(aBuffer);
  for (size_t i = 0; i < aCount; i += 4) {
    std::swap(p[i], p[i + 3]);
    std::swap(p[i + 1], p[i + 2]);
  }
}

}  // namespace vm::app
