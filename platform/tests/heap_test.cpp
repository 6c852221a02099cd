// Large-page blocks: aligned to the large page size, writable to the last byte, apart from the
// heap's own count, and gone from the address space when freed (the process's mapping list is the
// oracle). The resident memory and its peak follow pages touched and freed.
#include "platform/heap.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

namespace vm::platform {
namespace {

// Whether some mapping of the process covers aAddress.
bool Mapped(const void* aAddress) {
  std::ifstream maps("/proc/self/maps");
  const auto at = reinterpret_cast<uintptr_t>(aAddress);
  std::string line;
  while (std::getline(maps, line)) {
    std::istringstream in(line);
    uintptr_t from = 0, to = 0;
    char dash = 0;
    in >> std::hex >> from >> dash >> to;
    if (at >= from && at < to) return true;
  }
  return false;
}

TEST(LargePages, BlocksAreAlignedWritableOutsideTheHeapAndGoneWhenFreed) {
  for (const size_t size : {kLargePageSize, 3 * kLargePageSize}) {
    SCOPED_TRACE(size);
    const uint64_t heapBefore = CurrentHeapUsage().InUse;
    auto* block = static_cast<uint8_t*>(AllocateLargePages(size));
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(block) % kLargePageSize, 0u);
    EXPECT_EQ(block[0], 0);  // fresh pages come zeroed
    std::memset(block, 0xA5, size);
    EXPECT_EQ(block[size - 1], 0xA5);
    EXPECT_LT(CurrentHeapUsage().InUse, heapBefore + 4096);
    EXPECT_TRUE(Mapped(block));
    EXPECT_TRUE(Mapped(block + size - 1));
    FreeLargePages(block, size);
    EXPECT_FALSE(Mapped(block));
    EXPECT_FALSE(Mapped(block + size - 1));
  }
  FreeLargePages(nullptr, kLargePageSize);  // nothing to free
}

TEST(ResidentMemory, ThePeakFollowsTouchedPagesAndStartsAfreshOnReset) {
  ASSERT_GT(ResidentMemory(), 0u);
  constexpr size_t kBlock = size_t{64} << 20;
  ASSERT_TRUE(ResetPeakResidentMemory());
  const uint64_t before = ResidentMemory();
  EXPECT_LT(PeakResidentMemory(), before + (size_t{8} << 20));
  auto* block = static_cast<uint8_t*>(AllocateLargePages(kBlock));
  ASSERT_NE(block, nullptr);
  std::memset(block, 1, kBlock);  // resident now
  EXPECT_GE(ResidentMemory(), before + kBlock - (size_t{4} << 20));
  FreeLargePages(block, kBlock);
  // Gone, but the peak remembers it until it is reset.
  EXPECT_GE(PeakResidentMemory(), before + kBlock - (size_t{4} << 20));
  ASSERT_TRUE(ResetPeakResidentMemory());
  EXPECT_LT(PeakResidentMemory(), before + (size_t{8} << 20));
}

}  // namespace
}  // namespace vm::platform
