#pragma once
// Test helper: how much the process's resident memory grows over a scope at its peak, against
// what it held when the scope began. Freed heap pages go back to the system first, so that memory
// an earlier test freed cannot hide a new peak. Under the address sanitizer freed blocks wait in
// its quarantine and every byte has its shadow: hostile inputs get a wider bound there.
#include <cstdint>

#include "platform/heap.h"

namespace vm::fe::testing {

#if defined(__SANITIZE_ADDRESS__)
inline constexpr uint64_t kHostileInputMiB = 320;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
inline constexpr uint64_t kHostileInputMiB = 320;
#else
inline constexpr uint64_t kHostileInputMiB = 64;
#endif
#else
inline constexpr uint64_t kHostileInputMiB = 64;
#endif

class TPeakMemoryScope {
 public:
  TPeakMemoryScope() {
    platform::ReleaseFreeHeapMemory();
    platform::ResetPeakResidentMemory();
    fStart = platform::ResidentMemory();
  }
  uint64_t GrowthMiB() const {
    const uint64_t peak = platform::PeakResidentMemory();
    return peak > fStart ? (peak - fStart) >> 20 : 0;
  }

 private:
  uint64_t fStart = 0;
};

}  // namespace vm::fe::testing
