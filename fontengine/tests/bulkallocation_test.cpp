// The load's slabs: objects made in a scope outlive it and stay intact; a slab goes back with its
// last object, whether freed before or after the scope ends and on whichever thread, and not
// before; slabs grow to large-page blocks in a large load, and what a load leaves uncut of its last
// one is not held; large objects and objects made outside
// a scope come from the heap. The heap's own count of bytes in use (glibc's mallinfo2) is the
// oracle of what went back to it.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>
#include <thread>
#include <vector>

#include "fontengine/outlines/bulkallocation.h"
#include "fontengine/tests/blockobjects.h"
#include "platform/heap.h"

using namespace vm::fe;

namespace {

template <size_t N>
using TBlock = vm::fe::testing::TBlockObject<N, TBulkAllocation>;
using TSmall = TBlock<184>;
using TLarge = TBlock<kMaxBulkObject + 1>;

using vm::fe::testing::HeapInUse;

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
    const size_t slabsBefore = TBulkAllocation::SlabBytes();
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
      // The kept object's slab stays, no more: one of the slabs the heap gives (beside the two
      // lists of pointers).
      const int64_t lists = static_cast<int64_t>((objects.capacity() + kept.capacity()) * sizeof(void*));
      const int64_t held = HeapInUse() - before - lists;
      const int64_t slab = static_cast<int64_t>(TBulkAllocation::SlabBytes() - slabsBefore);
      if (TBulkAllocation::kUseSlabs) {
        EXPECT_TRUE(slab == int64_t{kBulkSlabSize} || slab == int64_t{kBulkSlabSize} * 4) << slab;
        EXPECT_GE(held, slab);
        EXPECT_LT(held, slab + 4096);
      }
      EXPECT_TRUE(kept[0]->Intact(kObjects / 2));
    }
    EXPECT_LE(HeapInUse(), before + 4096);
    EXPECT_EQ(TBulkAllocation::SlabBytes(), slabsBefore);
  }
}

TEST(BulkAllocation, ALargeLoadGrowsItsSlabsToLargePagesAndGivesThemAllBack) {
  if (!TBulkAllocation::kUseSlabs) GTEST_SKIP() << "objects come from the heap under the address sanitizer";
  // Over 8 MiB of objects: the slabs grow to the largest size and several of those follow.
  constexpr uint32_t kMany = (8u << 20) / sizeof(TSmall);
  const size_t before = TBulkAllocation::SlabBytes();
  for (int round = 0; round < 2; ++round) {  // the second round takes the large slabs kept back
    SCOPED_TRACE(round);
    std::vector<std::unique_ptr<TSmall>> objects;
    objects.reserve(kMany);
    {
      TBulkAllocation scope;
      for (uint32_t i = 0; i < kMany; ++i) objects.push_back(std::make_unique<TSmall>(i));
    }
    const size_t held = TBulkAllocation::SlabBytes() - before;
    EXPECT_GE(held, size_t{8} << 20);
    EXPECT_EQ(held % kLargestBulkSlab, (kBulkSlabSize + kBulkSlabSize * 4 + kBulkSlabSize * 16) % kLargestBulkSlab);
    for (uint32_t i = 0; i < kMany; ++i)
      if (!objects[i]->Intact(i)) FAIL() << "object " << i << " was overwritten";
    std::thread([&] { objects.clear(); }).join();
    EXPECT_EQ(TBulkAllocation::SlabBytes(), before);
  }
}

TEST(BulkAllocation, ALoadEndingJustIntoALargeSlabHoldsOnlyThePagesItCut) {
  if (!TBulkAllocation::kUseSlabs) GTEST_SKIP() << "objects come from the heap under the address sanitizer";
  // The three smaller slabs filled, then 16 KiB cut from a large one: the rest of its large page
  // goes back when the scope ends, so that the load holds the smaller slabs and what it cut.
  constexpr size_t kSmallerSlabs = kBulkSlabSize + kBulkSlabSize * 4 + kBulkSlabSize * 16;
  const size_t slabsBefore = TBulkAllocation::SlabBytes();
  std::vector<std::unique_ptr<TSmall>> objects;
  objects.reserve((kSmallerSlabs + (size_t{64} << 10)) / sizeof(TSmall));
  const uint64_t residentBefore = vm::platform::ResidentMemory();
  if (residentBefore == 0) GTEST_SKIP() << "the system does not tell the resident size";
  {
    TBulkAllocation scope;
    size_t cut = 0;
    for (uint32_t i = 0; cut < (size_t{16} << 10); ++i) {
      objects.push_back(std::make_unique<TSmall>(i));
      if (TBulkAllocation::SlabBytes() - slabsBefore > kSmallerSlabs) cut += sizeof(TSmall) + 16;
    }
    ASSERT_EQ(TBulkAllocation::SlabBytes() - slabsBefore, kSmallerSlabs + kLargestBulkSlab);
  }
  const uint64_t held = vm::platform::ResidentMemory() - std::min(vm::platform::ResidentMemory(), residentBefore);
  EXPECT_LT(held, kSmallerSlabs + (size_t{512} << 10)) << "the large slab's uncut pages stay resident";
  for (uint32_t i = 0; i < objects.size(); ++i)
    if (!objects[i]->Intact(i)) FAIL() << "object " << i << " was overwritten";
  objects.clear();
  EXPECT_EQ(TBulkAllocation::SlabBytes(), slabsBefore);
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
  // Both went back; the heap's per-thread cache counts a freed small block as in use until it is
  // handed out again, so the count may stay one small block above, never a slab's worth.
  EXPECT_LE(HeapInUse(), before + 4096);
}

}  // namespace
