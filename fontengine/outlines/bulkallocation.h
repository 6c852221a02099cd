#pragma once
// Objects that a font's load makes by the thousand and that mostly live as long as the font (its
// glyphs, their layers and outline elements, the contours' point blocks) take their memory from
// shared slabs while a TBulkAllocation lives on the thread: the objects are cut from the current
// slab one after the other, and a slab goes back to the system once the scope has moved on from
// it and the last object cut from it is freed (on any thread). Freed room inside a slab is not
// reused, so a slab never holds more than the load made in it. Outside a scope, for objects larger
// than kMaxBulkObject and under the address sanitizer (so that use after free is still caught) the
// objects come from the heap. Each block starts with a 16-byte header naming its slab, if any.
//
// A scope's first slab has kBulkSlabSize bytes and each next one four times as many, up to
// kLargestBulkSlab: a small font takes little, and most of a large one lies in large pages
// (platform/heap.h), so that walks over all its glyphs do not miss an address translation at
// nearly every object. Up to 256 large slabs given back (512 MiB, more than the largest system
// fonts take with all their outlines) are kept for the next load, which then finds their pages in
// place instead of having the system clear them again: the first 64 (128 MiB) as they are, the
// others offered to the system, which takes their pages back when it runs short of memory.
//
// A class takes them with
//   static void* operator new(size_t aSize) { return TBulkAllocation::Allocate(aSize); }
//   static void operator delete(void* aPointer) noexcept { TBulkAllocation::Free(aPointer); }
// Scopes nest: an inner one uses the outer one's slabs.
#include <algorithm>
#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <new>

#include "fontengine/core/countedblocks.h"
#include "platform/heap.h"

namespace vm::fe {

inline constexpr size_t kBulkSlabSize = size_t{64} << 10;
inline constexpr size_t kLargestBulkSlab = platform::kLargePageSize;
inline constexpr size_t kMaxBulkObject = kBulkSlabSize / 8;

class TBulkAllocation {
 public:
  TBulkAllocation() : fOuter(Current()) {
    if (!fOuter) Current() = this;
  }
  ~TBulkAllocation() {
    if (fOuter) return;
    Retire();
    Current() = nullptr;
  }
  TBulkAllocation(const TBulkAllocation&) = delete;
  TBulkAllocation& operator=(const TBulkAllocation&) = delete;

  static constexpr bool kUseSlabs = kCutFromBlocks;
  static constexpr size_t kAlign = 16;

  static void* Allocate(size_t aSize) {
    const size_t room = TSlabs::Room(aSize);
    TBulkAllocation* scope = Current();
    if (kUseSlabs && scope && room <= kMaxBulkObject) {
      if (!scope->fCursor.Fits(room)) scope->NewSlab();
      return scope->fCursor.Cut(room);
    }
    return TSlabs::FromHeap(aSize);
  }

  // The bytes of the slabs not yet given back, over the process.
  static size_t SlabBytes() { return SlabTotal().load(std::memory_order_relaxed); }

  static void Free(void* aPointer) noexcept { TSlabs::Free(aPointer, &FreeSlab); }

 private:
  using TSlabs = TCountedBlocks<kAlign>;

  static TBulkAllocation*& Current() {
    static thread_local TBulkAllocation* current = nullptr;
    return current;
  }
  static std::atomic<size_t>& SlabTotal() {
    static std::atomic<size_t> total{0};
    return total;
  }
  static void FreeSlab(void* aSlab, size_t aSize) noexcept {
    SlabTotal().fetch_sub(aSize, std::memory_order_relaxed);
    if (aSize == kLargestBulkSlab) FreeLargeSlab(aSlab);
    else ::operator delete(aSlab);
  }
  struct TKeptSlabs {
    static constexpr size_t kResident = 64;  // kept with their pages; the others are offered
    std::mutex Mutex;
    std::array<void*, 256> Blocks{};
    size_t Count = 0;
  };
  static TKeptSlabs& Kept() {
    static TKeptSlabs* kept = new TKeptSlabs;  // never destroyed: slabs may go back during exit
    return *kept;
  }
  static void* AllocateLargeSlab() {
    {
      TKeptSlabs& kept = Kept();
      const std::lock_guard lock(kept.Mutex);
      if (kept.Count > 0) return kept.Blocks[--kept.Count];
    }
    return platform::AllocateLargePages(kLargestBulkSlab);
  }
  static void FreeLargeSlab(void* aBlock) noexcept {
    {
      TKeptSlabs& kept = Kept();
      const std::lock_guard lock(kept.Mutex);
      if (kept.Count < kept.Blocks.size()) {
        if (kept.Count >= TKeptSlabs::kResident) platform::OfferLargePages(aBlock, kLargestBulkSlab);
        kept.Blocks[kept.Count++] = aBlock;
        return;
      }
    }
    platform::FreeLargePages(aBlock, kLargestBulkSlab);
  }
  void NewSlab() {
    Retire();
    const size_t size = fNextSlabSize;
    void* memory = size == kLargestBulkSlab ? AllocateLargeSlab() : ::operator new(size);
    if (!memory) throw std::bad_alloc();
    fNextSlabSize = std::min(size * 4, kLargestBulkSlab);
    SlabTotal().fetch_add(size, std::memory_order_relaxed);
    fCursor.Start(memory, size);
  }
  void Retire() noexcept {
    if (!fCursor.Block) return;
    // What the scope leaves of a large slab is never cut: its pages go back at once (a load that
    // ends a little way into a large page would otherwise hold all of it).
    if (fCursor.Block->Size == kLargestBulkSlab) platform::ReleasePagesInside(fCursor.Next, fCursor.End);
    fCursor.Leave(&FreeSlab);
  }

  TBulkAllocation* fOuter;
  TSlabs::TCursor fCursor;
  size_t fNextSlabSize = kBulkSlabSize;
};

// An allocator over the same blocks (the contours' shared point blocks).
template <class T>
using TBulkAllocator = TBlockAllocator<T, TBulkAllocation>;

}  // namespace vm::fe
