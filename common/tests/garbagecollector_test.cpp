#include "common/utils/garbagecollector.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <vector>

#include "platform/clock.h"
#include "platform/thread.h"

using namespace vm;

namespace {
std::mutex gLock;  // guards gFreed
std::vector<std::pair<int, uint32_t>> gFreed;  // (id, thread that freed it)

struct Tracked : TObjectEx {
  explicit Tracked(int aId) : id(aId) {}
  ~Tracked() override {
    std::lock_guard<std::mutex> g(gLock);
    gFreed.emplace_back(id, platform::CurrentThreadId());
  }
  int id;
};

size_t FreedCount() {
  std::lock_guard<std::mutex> g(gLock);
  return gFreed.size();
}
}  // namespace

TEST(GarbageCollector, FreesInHandOverOrderOnItsOwnThreadAndInstantlyWhenInactive) {
  TGarbageCollector::Collect(nullptr);  // accepted and skipped
  std::vector<TObjectEx*> list;
  for (int i = 1; i <= 5; ++i) list.push_back(new Tracked(i));
  TGarbageCollector::Collect(new Tracked(0));
  TGarbageCollector::CollectList(list);
  TGarbageCollector::CollectList({});
  for (int i = 0; i < 6000 && FreedCount() < 6; ++i) platform::SleepMs(10);
  {
    std::lock_guard<std::mutex> g(gLock);
    ASSERT_EQ(gFreed.size(), 6u);
    for (int i = 0; i < 6; ++i) {
      EXPECT_EQ(gFreed[i].first, i);
      EXPECT_EQ(gFreed[i].second, TGarbageCollector::Instance().ThreadId());
    }
  }
  EXPECT_EQ(TGarbageCollector::Instance().Total(), 4u);
  TGarbageCollector::SetActive(false);
  TGarbageCollector::Collect(new Tracked(99));
  std::lock_guard<std::mutex> g(gLock);
  ASSERT_EQ(gFreed.size(), 7u);
  EXPECT_EQ(gFreed.back().first, 99);
  EXPECT_EQ(gFreed.back().second, platform::CurrentThreadId());
}

TEST(GarbageCollector, FreeInstanceFreesWhatIsPending) {
  for (int i = 0; i < 100; ++i) TGarbageCollector::Collect(new Tracked(i));
  TGarbageCollector::FreeInstance();
  EXPECT_EQ(FreedCount(), 100u);
}
