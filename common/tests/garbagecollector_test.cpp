#include "common/utils/garbagecollector.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <vector>

#include "platform/testsupport/wait.h"
#include "platform/thread.h"

using namespace vm;

namespace {
using Freed = std::vector<std::pair<int, uint32_t>>;  // (id, thread that freed it)
vm::testing::Watched<Freed> gFreed;

struct Tracked : TObjectEx {
  explicit Tracked(int aId) : id(aId) {}
  ~Tracked() override {
    gFreed.Update([&](Freed& f) { f.emplace_back(id, platform::CurrentThreadId()); });
  }
  int id;
};

size_t FreedCount() { return gFreed.Get().size(); }

// Each test starts with a collector of its own, made on first use, and frees it at the end.
class GarbageCollector : public ::testing::Test {
 protected:
  void SetUp() override { gFreed.Set({}); }
  void TearDown() override {
    if (TGarbageCollector::Assigned()) TGarbageCollector::FreeInstance();
    ResetFreedSingletons();
  }
};
}  // namespace

TEST_F(GarbageCollector, FreesInHandOverOrderOnItsOwnThreadAndInstantlyWhenInactive) {
  TGarbageCollector::Collect(nullptr);  // accepted and skipped
  std::vector<TObjectEx*> list;
  for (int i = 1; i <= 5; ++i) list.push_back(new Tracked(i));
  TGarbageCollector::Collect(new Tracked(0));
  TGarbageCollector::CollectList(list);
  TGarbageCollector::CollectList({});
  gFreed.WaitFor([](const Freed& f) { return f.size() >= 6; });
  {
    const Freed freed = gFreed.Get();
    ASSERT_EQ(freed.size(), 6u);
    for (int i = 0; i < 6; ++i) {
      EXPECT_EQ(freed[i].first, i);
      EXPECT_EQ(freed[i].second, TGarbageCollector::Instance().ThreadId());
    }
  }
  EXPECT_EQ(TGarbageCollector::Instance().Total(), 4u);
  TGarbageCollector::SetActive(false);
  TGarbageCollector::Collect(new Tracked(99));
  const Freed freed = gFreed.Get();
  ASSERT_EQ(freed.size(), 7u);
  EXPECT_EQ(freed.back().first, 99);
  EXPECT_EQ(freed.back().second, platform::CurrentThreadId());
}

TEST_F(GarbageCollector, FreeInstanceFreesWhatIsPending) {
  for (int i = 0; i < 100; ++i) TGarbageCollector::Collect(new Tracked(i));
  TGarbageCollector::FreeInstance();
  EXPECT_EQ(FreedCount(), 100u);
}

// Waking the collector must not push the thread that handed the objects over off its processor.
TEST_F(GarbageCollector, ItsThreadIsBackgroundWorkForTheScheduler) {
  EXPECT_TRUE(platform::ThreadIsBackground(TGarbageCollector::Instance().ThreadId()));
}
