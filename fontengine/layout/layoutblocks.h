#pragma once
// Objects of the layout model that reading a font's lookups makes by the thousand and that live as
// long as the feature set that holds them (one-glyph classes, the classes of a subtable, anchors
// with their sets and layers, and the lists that hold them) take their memory from blocks of
// kLayoutBlockSize bytes while a TLayoutBlocks scope lives on the thread: the objects are cut from
// the thread's current block one after the other. A thread keeps its block from one scope to the
// next, so that the many small reads of a font's first shaping (each lookup read when it is first
// applied) fill blocks instead of each taking one of its own. A block goes back to the heap once
// its thread has moved on from it (or ended) and the last object cut from it is freed, on any
// thread. Freed room inside a block is not reused, so only objects that stay are made in a scope.
// Outside a scope, for objects larger than kMaxLayoutBlockObject and under the address sanitizer
// (so that use after free is still caught) the objects come from the heap. Each object starts
// with an 8-byte header naming its block, if any, and is aligned to kLayoutBlockAlign bytes: the
// classes that take these blocks assert that they need no more.
//
// A class takes them with
//   static void* operator new(size_t aSize) { return TLayoutBlocks::Allocate(aSize); }
//   static void operator delete(void* aPointer) noexcept { TLayoutBlocks::Free(aPointer); }
// and a container with TLayoutBlockAllocator. Scopes nest.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <new>

namespace vm::fe {

inline constexpr size_t kLayoutBlockSize = size_t{32} << 10;
inline constexpr size_t kMaxLayoutBlockObject = 1024;
inline constexpr size_t kLayoutBlockAlign = 8;

class TLayoutBlocks {
 public:
  TLayoutBlocks() { ++State().Depth; }
  ~TLayoutBlocks() { --State().Depth; }
  TLayoutBlocks(const TLayoutBlocks&) = delete;
  TLayoutBlocks& operator=(const TLayoutBlocks&) = delete;

#if defined(__SANITIZE_ADDRESS__)
  static constexpr bool kUseBlocks = false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
  static constexpr bool kUseBlocks = false;
#else
  static constexpr bool kUseBlocks = true;
#endif
#else
  static constexpr bool kUseBlocks = true;
#endif

  static void* Allocate(size_t aSize) {
    const size_t size = (aSize + kHeader + kHeader - 1) & ~(kHeader - 1);
    if (kUseBlocks && size <= kMaxLayoutBlockObject) {
      TThreadState& state = State();
      if (state.Depth > 0) {
        if (static_cast<size_t>(state.End - state.Next) < size) state.NewBlock();
        char* p = state.Next;
        state.Next += size;
        ++state.Made;
        *reinterpret_cast<TBlock**>(p) = state.Block;
        return p + kHeader;
      }
    }
    char* p = static_cast<char*>(::operator new(aSize + kHeader));
    *reinterpret_cast<TBlock**>(p) = nullptr;
    return p + kHeader;
  }

  static void Free(void* aPointer) noexcept {
    if (!aPointer) return;
    char* p = static_cast<char*>(aPointer) - kHeader;
    if (TBlock* block = *reinterpret_cast<TBlock**>(p)) Release(block, 1);
    else ::operator delete(p);
  }

 private:
  static constexpr size_t kHeader = kLayoutBlockAlign;

  // A block's count starts at kOpen while its thread cuts from it; each freed object takes one
  // off, and the thread, moving on, takes off kOpen less the objects it made: the count reaches 0
  // with the last object freed, or at once when all are freed already.
  struct alignas(8) TBlock {
    std::atomic<int64_t> Count;
  };
  static constexpr int64_t kOpen = int64_t{1} << 40;

  static void Release(TBlock* aBlock, int64_t aCount) noexcept {
    if (aBlock->Count.fetch_sub(aCount, std::memory_order_acq_rel) == aCount) {
      aBlock->~TBlock();
      ::operator delete(static_cast<void*>(aBlock));
    }
  }

  struct TThreadState {
    int32_t Depth = 0;
    TBlock* Block = nullptr;
    char* Next = nullptr;
    char* End = nullptr;
    int64_t Made = 0;
    ~TThreadState() {
      Retire();
      Depth = INT32_MIN;  // objects made while the thread ends come from the heap
    }
    void NewBlock() {
      Retire();
      char* memory = static_cast<char*>(::operator new(kLayoutBlockSize));
      Block = new (memory) TBlock{kOpen};
      Next = memory + sizeof(TBlock);
      End = memory + kLayoutBlockSize;
      Made = 0;
    }
    void Retire() noexcept {
      if (!Block) return;
      Release(Block, kOpen - Made);
      Block = nullptr;
      Next = End = nullptr;
    }
  };
  static TThreadState& State() {
    static thread_local TThreadState state;
    return state;
  }
};

// An allocator over the same blocks (the lists of the anchor store).
template <class T>
struct TLayoutBlockAllocator {
  using value_type = T;
  TLayoutBlockAllocator() = default;
  template <class U>
  TLayoutBlockAllocator(const TLayoutBlockAllocator<U>&) {}
  static_assert(alignof(T) <= kLayoutBlockAlign);
  T* allocate(size_t aCount) { return static_cast<T*>(TLayoutBlocks::Allocate(aCount * sizeof(T))); }
  void deallocate(T* aPointer, size_t) noexcept { TLayoutBlocks::Free(aPointer); }
  template <class U>
  bool operator==(const TLayoutBlockAllocator<U>&) const { return true; }
};

}  // namespace vm::fe
