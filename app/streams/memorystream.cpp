/*
 * Serves stream calls from one string, fData, and a cursor, fPosition, that reads and writes both
 * advance. Seek may leave the cursor past the end: Read then returns 0, and Write fills the gap
 * with zero bytes. CopyFrom goes through Write, so it starts at the cursor and overwrites or
 * extends what is there.
 */
#include "app/streams/memorystream.h"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>

namespace vm::app {

int64_t TMemoryStream::Read(void* aBuffer, int64_t aCount) {
  if (aCount <= 0 || fPosition >= Size()) return 0;
  const int64_t n = std::min(aCount, Size() - fPosition);
  std::memcpy(aBuffer, fData.data() + fPosition, static_cast<size_t>(n));
  fPosition += n;
  return n;
}

int64_t TMemoryStream::Write(const void* aBuffer, int64_t aCount) {
  if (aCount <= 0) return 0;
  // With 3 bytes held and the cursor at 5, writing 2 resizes to 7, and bytes 3 and 4 become zero.
  if (fPosition + aCount > Size()) fData.resize(static_cast<size_t>(fPosition + aCount), '\0');
  std::memcpy(fData.data() + fPosition, aBuffer, static_cast<size_t>(aCount));
  fPosition += aCount;
  return aCount;
}

int64_t TMemoryStream::Seek(int64_t aOffset, TSeekOrigin aOrigin) {
  int64_t target = aOffset;
  if (aOrigin == TSeekOrigin::soCurrent) target = fPosition + aOffset;
  else if (aOrigin == TSeekOrigin::soEnd) target = Size() + aOffset;
  fPosition = std::max<int64_t>(0, target);
  return fPosition;
}

void TMemoryStream::SetSize(int64_t aSize) {
  fData.resize(static_cast<size_t>(std::max<int64_t>(0, aSize)), '\0');
  // Shrinking pulls the cursor back, from 8 to 5 on SetSize(5); growing leaves it.
  fPosition = std::min(fPosition, Size());
}

void TMemoryStream::CopyFrom(TStream& aSource) {
  aSource.Seek(0, TSeekOrigin::soBeginning);
  char block[65536];
  for (;;) {
    const int64_t n = aSource.Read(block, sizeof block);
    if (n <= 0) break;
    Write(block, n);
  }
}

void TMemoryStream::LoadFromFile(const std::string& aFileName) {
  std::ifstream in(aFileName, std::ios::binary);
  // Raised before fData is touched, so a failed open keeps the old contents.
  if (!in) RaiseError("Cannot open file \"" + aFileName + "\"");
  fData.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  fPosition = 0;
}

void TMemoryStream::SaveToFile(const std::string& aFileName) const {
  std::ofstream out(aFileName, std::ios::binary | std::ios::trunc);
  out.write(fData.data(), static_cast<std::streamsize>(fData.size()));
  // Buffered bytes may fail only on the flush, so the check follows it; it also catches a failed
  // open.
  out.flush();
  if (!out) RaiseError("Cannot write file \"" + aFileName + "\"");
}

}  // namespace vm::app
