// The load's slabs: objects made in a scope outlive it and stay intact; a slab goes back to the
// heap with its last object, whether freed before or after the scope ends and on whichever thread,
// and not before; large objects and objects made outside a scope come from the heap. The heap's
// own count of bytes in use (glibc's mallinfo2) is the oracle of what went back.
#include <gtest/gtest.h>
#include <malloc.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>
#include <thread>
#include <vector>

#include "fontengine/outlines/bulkallocation.h"

using namespace vm::fe;

namespace {

template <size_t N>
struct TBlock {
  static void* operator new(size_t aSize) { return TBulkAllocation::Allocate(aSize); }
  static void operator delete(void* aPointer) noexcept { TBulkAllocation::Free(aPointer); }
  explicit TBlock(uint32_t aSeed) {
    for (size_t i = 0; i < N; ++i) Bytes[i] = static_cast<uint8_t>(aSeed * 31 + i);
  }
  bool Intact(uint32_t aSeed) const {
    for (size_t i = 0; i < N; ++i)
      if (Bytes[i] != static_cast<uint8_t>(aSeed * 31 + i)) return false;
    return true;
  }
  std::array<uint8_t, N> Bytes;
};
using TSmall = TBlock<184>;
using TLarge = TBlock<kMaxBulkObject + 1>;

// Under the address sanitizer every object comes from the heap and glibc's count says nothing.
int64_t HeapInUse() { return static_cast<int64_t>(mallinfo2().uordblks); }

// Enough objects for many slabs.
constexpr uint32_t kObjects = 3000;

std::vector<std::unique_ptr<TSmall>> MakeInScope() {
  std::vector<std::unique_ptr<TSmall>> out;
  out.reserve(kObjects);
  TBulkAllocation outer;
  TBulkAllocation inner;  // nested: the outer scope's slabs
  for (uint32_t i = 0; i < kObjects; ++i) out.push_back(std::make_unique<TSmall>(i));
  return out;
}

TEST(BulkAllocation, SlabsGoBackWithTheirLastObjectOnAnyThread) {
  // Each way of freeing leaves the heap as it found it; with one object kept, its slab stays.
  enum Way { InOrder, Reversed, OtherThread, InsideTheScope };
  for (const Way way : {InOrder, Reversed, OtherThread, InsideTheScope}) {
    SCOPED_TRACE(way);
    const int64_t before = HeapInUse();
    if (way == InsideTheScope) {
      TBulkAllocation scope;
      for (uint32_t i = 0; i < kObjects; ++i) {
        auto a = std::make_unique<TSmall>(i);
        auto b = std::make_unique<TSmall>(i + 1);
        ASSERT_TRUE(a->Intact(i) && b->Intact(i + 1));
      }
    } else {
      std::vector<std::unique_ptr<TSmall>> objects = MakeInScope();
      std::vector<std::unique_ptr<TSmall>> kept;
      kept.push_back(std::move(objects[kObjects / 2]));
      for (uint32_t i = 0; i < kObjects; ++i)
        if (objects[i]) {
          ASSERT_TRUE(objects[i]->Intact(i));
        }
      if (way == Reversed) std::reverse(objects.begin(), objects.end());
      if (way == OtherThread) std::thread([&] { objects.clear(); }).join();
      else objects.clear();
      // The kept object's slab stays, no more.
      const int64_t held = HeapInUse() - before, slab = static_cast<int64_t>(kBulkSlabSize);
      if (TBulkAllocation::kUseSlabs) {
        EXPECT_GE(held, slab);
        EXPECT_LT(held, 2 * slab);
      }
      EXPECT_TRUE(kept[0]->Intact(kObjects / 2));
    }
    EXPECT_LE(HeapInUse(), before + 4096);
  }
}

TEST(BulkAllocation, LargeObjectsAndObjectsOutsideAScopeComeFromTheHeap) {
  const int64_t before = HeapInUse();
  std::unique_ptr<TSmall> outside = std::make_unique<TSmall>(7);
  std::unique_ptr<TLarge> large;
  {
    TBulkAllocation scope;
    large = std::make_unique<TLarge>(9);
  }
  // No slab was opened: only the two objects (with their headers) are in use.
  EXPECT_LT(HeapInUse() - before, static_cast<int64_t>(sizeof(TSmall) + sizeof(TLarge) + 256));
  EXPECT_TRUE(outside->Intact(7));
  EXPECT_TRUE(large->Intact(9));
  outside.reset();
  large.reset();
  EXPECT_LE(HeapInUse(), before);
}

}  // namespace
