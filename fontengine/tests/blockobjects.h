#pragma once
// Objects of N bytes that take their memory from TSource (TSource::Allocate and TSource::Free),
// filled from a seed so that a test can tell whether anything overwrote them, and the heap's own
// count of bytes in use (glibc's mallinfo2) as the oracle of what went back to it.
#include <malloc.h>

#include <array>
#include <cstddef>
#include <cstdint>

namespace vm::fe::testing {

template <size_t N, class TSource>
struct TBlockObject {
  static void* operator new(size_t aSize) { return TSource::Allocate(aSize); }
  static void operator delete(void* aPointer) noexcept { TSource::Free(aPointer); }
  explicit TBlockObject(uint32_t aSeed) {
    for (size_t i = 0; i < N; ++i) Bytes[i] = static_cast<uint8_t>(aSeed * 31 + i);
  }
  bool Intact(uint32_t aSeed) const {
    for (size_t i = 0; i < N; ++i)
      if (Bytes[i] != static_cast<uint8_t>(aSeed * 31 + i)) return false;
    return true;
  }
  std::array<uint8_t, N> Bytes;
};

// Under the address sanitizer every object comes from the heap and the count says nothing.
inline int64_t HeapInUse() { return static_cast<int64_t>(mallinfo2().uordblks); }

}  // namespace vm::fe::testing
