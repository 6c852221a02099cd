// The layout model's blocks: objects made in many short scopes on one thread are cut one after
// the other from the thread's block and stay intact; a block goes back with its last object once
// its thread has moved on (here: ended), whichever thread frees it, and not before; objects made
// outside a scope and large ones come from the heap, one block each. The heap's own count of bytes
// in use (glibc's mallinfo2) is the oracle of what went back to it.
#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <cstdint>
#include <memory>
#include <thread>
#include <vector>

#include "fontengine/layout/layoutblocks.h"
#include "fontengine/tests/blockobjects.h"

using namespace vm::fe;

namespace {

template <size_t N>
using TObject = vm::fe::testing::TBlockObject<N, TLayoutBlocks>;
using TSmall = TObject<184>;
using TLarge = TObject<kMaxLayoutBlockObject + 1>;

using vm::fe::testing::HeapInUse;

constexpr uint32_t kObjects = 3000;  // enough for many blocks

// kObjects objects made on a thread of their own, one scope each, or outside any scope.
template <class T>
std::vector<std::unique_ptr<T>> MakeOnAThread(bool aInScopes) {
  std::vector<std::unique_ptr<T>> out;
  out.reserve(kObjects);
  std::thread([&] {
    for (uint32_t i = 0; i < kObjects; ++i) {
      if (!aInScopes) {
        out.push_back(std::make_unique<T>(i));
        continue;
      }
      const TLayoutBlocks outer;
      const TLayoutBlocks inner;  // nested
      out.push_back(std::make_unique<T>(i));
    }
  }).join();
  return out;
}

TEST(LayoutBlocks, ObjectsOfShortScopesShareBlocksThatGoBackWithTheirLastObject) {
  const struct {
    bool InScopes, Large;
  } cases[] = {{true, false}, {false, false}, {true, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.InScopes) + " " + std::to_string(c.Large));
    for (const bool keepOne : {false, true}) {
      const int64_t before = HeapInUse();
      int64_t made = 0;
      size_t adjacent = 0;
      bool intact = true;
      {
        std::vector<std::unique_ptr<TSmall>> small;
        std::vector<std::unique_ptr<TLarge>> large;
        if (c.Large) large = MakeOnAThread<TLarge>(c.InScopes);
        else small = MakeOnAThread<TSmall>(c.InScopes);
        made = HeapInUse() - before;
        for (uint32_t i = 0; i < kObjects; ++i) intact = intact && (c.Large ? large[i]->Intact(i) : small[i]->Intact(i));
        for (size_t i = 1; i < small.size(); ++i)
          adjacent += reinterpret_cast<const char*>(small[i].get()) - reinterpret_cast<const char*>(small[i - 1].get()) ==
                      static_cast<std::ptrdiff_t>(sizeof(TSmall) + kLayoutBlockAlign);
        // The thread has ended: freed here, the objects give their blocks back with the last.
        if (keepOne && c.Large) large.erase(large.begin() + 1, large.end());
        if (keepOne && !c.Large) small.erase(small.begin() + 1, small.end());
        const int64_t kept = HeapInUse() - before;
        if (keepOne && c.InScopes && !c.Large && TLayoutBlocks::kUseBlocks) {
          EXPECT_GE(kept, static_cast<int64_t>(kLayoutBlockSize)) << "the first object's block went back before it";
        }
      }
      EXPECT_TRUE(intact);
      if (!TLayoutBlocks::kUseBlocks) continue;  // under the address sanitizer all is heap and mallinfo says nothing
      // What a thread's start and end leave with the heap is far less than a block.
      EXPECT_LT(std::abs(HeapInUse() - before), static_cast<int64_t>(kLayoutBlockSize / 4)) << "keeping one " << keepOne;
      EXPECT_GT(made, static_cast<int64_t>(kObjects * sizeof(TSmall)));
      if (c.InScopes && !c.Large) {
        EXPECT_GT(adjacent, kObjects * 9 / 10);
      } else if (!c.Large) {
        EXPECT_LT(adjacent, kObjects / 10);
      }
    }
  }
}

}  // namespace
