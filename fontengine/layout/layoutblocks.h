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
// with an 8-byte header naming its block, if any, and is aligned to kLayoutBlockAlign bytes (the
// blocks' count is TCountedBlocks'; a list's allocator asserts that its items need no more).
//
// A class takes them with
//   static void* operator new(size_t aSize) { return TLayoutBlocks::Allocate(aSize); }
//   static void operator delete(void* aPointer) noexcept { TLayoutBlocks::Free(aPointer); }
// and a container with TLayoutBlockAllocator. Scopes nest.
#include <climits>
#include <cstddef>
#include <cstdint>

#include "fontengine/core/countedblocks.h"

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

  static constexpr bool kUseBlocks = kCutFromBlocks;
  static constexpr size_t kAlign = kLayoutBlockAlign;

  static void* Allocate(size_t aSize) {
    const size_t room = TBlocks::Room(aSize);
    if (kUseBlocks && room <= kMaxLayoutBlockObject) {
      TThreadState& state = State();
      if (state.Depth > 0) {
        if (!state.Cursor.Fits(room)) state.NewBlock();
        return state.Cursor.Cut(room);
      }
    }
    return TBlocks::FromHeap(aSize);
  }

  static void Free(void* aPointer) noexcept { TBlocks::Free(aPointer, &FreeBlock); }

 private:
  using TBlocks = TCountedBlocks<kLayoutBlockAlign>;

  static void FreeBlock(void* aBlock, size_t) noexcept { ::operator delete(aBlock); }

  struct TThreadState {
    int32_t Depth = 0;
    TBlocks::TCursor Cursor;
    ~TThreadState() {
      Cursor.Leave(&FreeBlock);
      Depth = INT32_MIN;  // objects made while the thread ends come from the heap
    }
    void NewBlock() {
      Cursor.Leave(&FreeBlock);
      Cursor.Start(::operator new(kLayoutBlockSize), kLayoutBlockSize);
    }
  };
  static TThreadState& State() {
    static thread_local TThreadState state;
    return state;
  }
};

// An allocator over the same blocks (the lists of the anchor store).
template <class T>
using TLayoutBlockAllocator = TBlockAllocator<T, TLayoutBlocks>;

}  // namespace vm::fe
