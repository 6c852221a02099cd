#include "fontengine/core/recycledblocks.h"

#include <new>

namespace vm::fe {

namespace {

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kKeepFreed = false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kKeepFreed = false;
#else
constexpr bool kKeepFreed = true;
#endif
#else
constexpr bool kKeepFreed = true;
#endif

constexpr size_t kStep = 16;
constexpr size_t kSizes = kMaxRecycledBlock / kStep;

// The freed blocks of this thread, one list per size through their first word. Constant-initialised,
// so it stays usable while the thread's other objects are destroyed; the guard frees the blocks at
// the thread's end and lets later frees go to the heap.
struct TFreedBlocks {
  void* Head[kSizes];
  size_t Count[kSizes];
  bool Closed;
};
thread_local TFreedBlocks gFreed{};
struct TFreedBlocksGuard {
  ~TFreedBlocksGuard() {
    gFreed.Closed = true;
    for (size_t i = 0; i < kSizes; ++i) {
      while (void* p = gFreed.Head[i]) {
        gFreed.Head[i] = *static_cast<void**>(p);
        ::operator delete(p);
      }
      gFreed.Count[i] = 0;
    }
  }
};
thread_local TFreedBlocksGuard gFreedGuard;

// The list of a size; kSizes for a size kept on none.
size_t SizeClass(size_t aSize) { return aSize == 0 || aSize > kMaxRecycledBlock ? kSizes : (aSize - 1) / kStep; }

}  // namespace

void* AllocateRecycled(size_t aSize) {
  const size_t c = SizeClass(aSize);
  if (!kKeepFreed || c == kSizes) return ::operator new(aSize);
  if (void* p = gFreed.Head[c]) {
    gFreed.Head[c] = *static_cast<void**>(p);
    --gFreed.Count[c];
    return p;
  }
  return ::operator new((c + 1) * kStep);  // the whole step, so any size of the list fits it
}

void FreeRecycled(void* aPointer, size_t aSize) noexcept {
  if (!aPointer) return;
  const size_t c = SizeClass(aSize);
  if (kKeepFreed && c != kSizes && !gFreed.Closed && gFreed.Count[c] < kMaxKeptBytes / ((c + 1) * kStep)) {
    (void)&gFreedGuard;  // the guard exists once a block is kept
    *static_cast<void**>(aPointer) = gFreed.Head[c];
    gFreed.Head[c] = aPointer;
    ++gFreed.Count[c];
    return;
  }
  ::operator delete(aPointer);
}

}  // namespace vm::fe
