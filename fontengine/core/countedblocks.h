#pragma once
// Blocks that objects are cut from one after the other, the way the glyphs' slabs
// (TBulkAllocation) and the layout model's blocks (TLayoutBlocks) hand out memory. Each object
// starts with a header of kHeader bytes naming its block, or null for an object the heap gave.
// A block's count starts at kOpen while it is cut from; each freed object takes one off, and the
// cutter, moving on, takes off kOpen less the objects it cut: the count reaches 0 with the last
// object freed (on any thread), or at once when all are freed already, and the block goes back
// through the owner's aFree. Freed room inside a block is not reused.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <new>

namespace vm::fe {

// Under the address sanitizer every object comes from the heap, so that use after free is still
// caught.
#if defined(__SANITIZE_ADDRESS__)
inline constexpr bool kCutFromBlocks = false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
inline constexpr bool kCutFromBlocks = false;
#else
inline constexpr bool kCutFromBlocks = true;
#endif
#else
inline constexpr bool kCutFromBlocks = true;
#endif

template <size_t kHeader>
class TCountedBlocks {
 public:
  static_assert(kHeader >= sizeof(void*) && (kHeader & (kHeader - 1)) == 0);
  // What gives a block's memory back (the block's first byte and its size).
  using TFreeBlock = void (*)(void* aMemory, size_t aSize) noexcept;

  struct alignas(kHeader) TBlock {
    std::atomic<int64_t> Count;
    size_t Size;
  };
  static constexpr int64_t kOpen = int64_t{1} << 40;

  // The room an object of aSize bytes takes with its header.
  static constexpr size_t Room(size_t aSize) { return (aSize + kHeader + kHeader - 1) & ~(kHeader - 1); }

  // Where a cutter stands: its block, the room left in it and the objects it cut there.
  struct TCursor {
    TBlock* Block = nullptr;
    char* Next = nullptr;
    char* End = nullptr;
    int64_t Made = 0;

    // aRoom as Room gives it.
    bool Fits(size_t aRoom) const { return static_cast<size_t>(End - Next) >= aRoom; }
    void* Cut(size_t aRoom) {
      char* p = Next;
      Next += aRoom;
      ++Made;
      *reinterpret_cast<TBlock**>(p) = Block;
      return p + kHeader;
    }
    // Cuts from aMemory (aSize bytes) from now on; the block before must have been left.
    void Start(void* aMemory, size_t aSize) {
      Block = new (aMemory) TBlock{kOpen, aSize};
      Next = static_cast<char*>(aMemory) + sizeof(TBlock);
      End = static_cast<char*>(aMemory) + aSize;
      Made = 0;
    }
    // Moves on from the block: it goes back with its last object, or now if none is left.
    void Leave(TFreeBlock aFree) noexcept {
      if (!Block) return;
      Release(Block, kOpen - Made, aFree);
      Block = nullptr;
      Next = End = nullptr;
    }
  };

  // An object from the heap with a header naming no block.
  static void* FromHeap(size_t aSize) {
    char* p = static_cast<char*>(::operator new(aSize + kHeader));
    *reinterpret_cast<TBlock**>(p) = nullptr;
    return p + kHeader;
  }
  // Frees an object that FromHeap or a cursor gave.
  static void Free(void* aPointer, TFreeBlock aFree) noexcept {
    if (!aPointer) return;
    char* p = static_cast<char*>(aPointer) - kHeader;
    if (TBlock* block = *reinterpret_cast<TBlock**>(p)) Release(block, 1, aFree);
    else ::operator delete(p);
  }

 private:
  static void Release(TBlock* aBlock, int64_t aCount, TFreeBlock aFree) noexcept {
    if (aBlock->Count.fetch_sub(aCount, std::memory_order_acq_rel) == aCount) {
      const size_t size = aBlock->Size;
      aBlock->~TBlock();
      aFree(static_cast<void*>(aBlock), size);
    }
  }
};

// A standard allocator over a source of such objects (TSource::Allocate and TSource::Free, aligned
// to TSource::kAlign), for the lists of the objects that take them.
template <class T, class TSource>
struct TBlockAllocator {
  static_assert(alignof(T) <= TSource::kAlign);
  using value_type = T;
  TBlockAllocator() = default;
  template <class U>
  TBlockAllocator(const TBlockAllocator<U, TSource>&) {}
  T* allocate(size_t aCount) { return static_cast<T*>(TSource::Allocate(aCount * sizeof(T))); }
  void deallocate(T* aPointer, size_t) noexcept { TSource::Free(aPointer); }
  template <class U>
  bool operator==(const TBlockAllocator<U, TSource>&) const { return true; }
};

}  // namespace vm::fe
