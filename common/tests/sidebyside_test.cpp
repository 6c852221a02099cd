// Objects made side by side: each on a thread of its own and all at the same time, handed back in
// index order; a failure of any lets every making finish, frees what was made and passes the
// failure of the lowest index on.
#include "common/threading/sidebyside.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace vm {
namespace {

std::atomic<int> gAlive{0};

struct TItem {
  explicit TItem(std::size_t aIndex) : Index(aIndex) { ++gAlive; }
  ~TItem() { --gAlive; }
  std::size_t Index;
  std::thread::id Maker = std::this_thread::get_id();
};

TEST(MakeSideBySide, EveryObjectIsMadeAtTheSameTimeOnAThreadOfItsOwnAndComesBackInIndexOrder) {
  constexpr std::size_t kCount = 4;
  std::mutex lock;  // guards started
  std::condition_variable changed;
  std::size_t started = 0;
  std::atomic<int> metAll{0};
  auto items = MakeSideBySide<TItem>(kCount, [&](std::size_t i) {
    std::unique_lock g(lock);
    ++started;
    changed.notify_all();
    // Made one after another, the first would wait here for the others in vain.
    if (changed.wait_for(g, std::chrono::seconds(5), [&] { return started == kCount; })) ++metAll;
    return std::make_unique<TItem>(i);
  });
  EXPECT_EQ(metAll, static_cast<int>(kCount));
  ASSERT_EQ(items.size(), kCount);
  for (std::size_t i = 0; i < kCount; ++i) {
    EXPECT_EQ(items[i]->Index, i);
    EXPECT_NE(items[i]->Maker, std::this_thread::get_id());
  }
  items.clear();
  EXPECT_EQ(gAlive, 0);
}

TEST(MakeSideBySide, AFailureFreesWhatWasMadeAndPassesOnTheFailureOfTheLowestIndex) {
  std::atomic<int> calls{0};
  try {
    MakeSideBySide<TItem>(5, [&](std::size_t i) {
      ++calls;
      if (i == 1 || i == 3) throw std::runtime_error("item " + std::to_string(i));
      return std::make_unique<TItem>(i);
    });
    ADD_FAILURE() << "no exception";
  } catch (const std::runtime_error& e) {
    EXPECT_EQ(std::string(e.what()), "item 1");
  }
  EXPECT_EQ(calls, 5);
  EXPECT_EQ(gAlive, 0);
}

}  // namespace
}  // namespace vm
