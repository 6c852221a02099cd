#pragma once
// TSeekOrigin, shared by every stream in the tree, and TStream, the minimal seekable byte-stream
// interface that file, window and test streams implement. The memory cursor TPointerStream uses the
// same seek origins but is deliberately not a TStream: it is a non-virtual, read-only view with
// 32-bit sizes that the font readers call in tight loops.
#include <cstdint>
#include <string_view>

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

  int64_t Position();
  void SetPosition(int64_t aPosition);
};

}  // namespace vm
