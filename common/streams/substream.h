#pragma once
// TStream, the minimal byte-stream interface, and TSubStream, a read-only window on a parent
// stream (the resource vault reads each stored file through one, on a worker's own read handle).
#include <cstdint>

#include "common/utils/exceptions.h"

namespace vm {

enum class TSeekOrigin : uint8_t { soBeginning = 0, soCurrent = 1, soEnd = 2 };

// A seekable byte stream. Read and Write return the number of bytes moved.
class TStream : public TObjectEx {
 public:
  static constexpr std::string_view kClassName = "TStream";
  std::string_view ClassName() const override { return kClassName; }

  virtual int64_t Read(void* aBuffer, int64_t aCount) = 0;
  virtual int64_t Write(const void* aBuffer, int64_t aCount) = 0;
  // Moves the position and returns the new one.
  virtual int64_t Seek(int64_t aOffset, TSeekOrigin aOrigin) = 0;
  virtual int64_t Size() = 0;

  int64_t Position() { return Seek(0, TSeekOrigin::soCurrent); }
  void SetPosition(int64_t aPosition) { Seek(aPosition, TSeekOrigin::soBeginning); }
};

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
