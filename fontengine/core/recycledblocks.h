#pragma once
// Small objects that come and go by the thousand with every shaped text (glyph records, trace
// nodes) take their memory here: a freed block is kept on a list of its thread, by size in steps
// of 16 bytes up to kMaxRecycledBlock, for the next object of that size, so shaping the same text
// again allocates nothing. Blocks are plain heap blocks: one freed on another thread than the one
// it came from goes onto that thread's list. Each thread keeps at most kMaxKeptBytes per size and
// frees what it kept when it ends. Under the address sanitizer every block goes to the heap, so
// use after free is still caught.
//
// A class takes them with
//   static void* operator new(size_t aSize) { return AllocateRecycled(aSize); }
//   static void operator delete(void* aPointer, size_t aSize) { FreeRecycled(aPointer, aSize); }
// (with a virtual destructor the sized delete is given the size of the object's own class).
#include <cstddef>

namespace vm::fe {

inline constexpr size_t kMaxRecycledBlock = 1024;
inline constexpr size_t kMaxKeptBytes = size_t{16} << 20;

void* AllocateRecycled(size_t aSize);
// aSize as given to AllocateRecycled.
void FreeRecycled(void* aPointer, size_t aSize) noexcept;

// An allocator over the same blocks, for the small, short-lived arrays of such objects (a node's
// list of children).
template <class T>
struct TRecycledAllocator {
  using value_type = T;
  TRecycledAllocator() = default;
  template <class U>
  TRecycledAllocator(const TRecycledAllocator<U>&) {}
  T* allocate(size_t aCount) { return static_cast<T*>(AllocateRecycled(aCount * sizeof(T))); }
  void deallocate(T* aPointer, size_t aCount) noexcept { FreeRecycled(aPointer, aCount * sizeof(T)); }
  template <class U>
  bool operator==(const TRecycledAllocator<U>&) const { return true; }
};

}  // namespace vm::fe
