#include "common/threading/mrewsync.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/clock.h"
#include "platform/testsupport/wait.h"

using namespace vm;

namespace {

// Events of the grant-order test, in the order they happened.
struct Log {
  std::mutex lock;
  std::vector<std::string> items;
  void Add(const std::string& s) {
    std::lock_guard<std::mutex> g(lock);
    items.push_back(s);
  }
  std::vector<std::string> Get() {
    std::lock_guard<std::mutex> g(lock);
    return items;
  }
  bool Has(const std::string& s) {
    auto v = Get();
    return std::find(v.begin(), v.end(), s) != v.end();
  }
};

using vm::testing::WaitUntil;

}  // namespace

TEST(MREWSynchronizer, ReadersShareWriterWaitsAndLaterReaderWaitsForWriter) {
  auto sync = TThreadEx::Create<TMREWSynchronizer>("DBMain");
  Log log;
  platform::Event releaseR1(true, false), releaseR2(true, false), releaseW(true, false);
  auto reader = [&](std::string name, platform::Event* release) {
    auto c = sync->NewClient(name);
    c->BeginRead(127, 20);
    log.Add(name + " granted");
    if (release) release->Wait();
    log.Add(name + " ended");
    c->EndRead();
  };
  std::thread r1(reader, "R1", &releaseR1);
  ASSERT_TRUE(WaitUntil([&] { return log.Has("R1 granted"); }));
  std::thread r2(reader, "R2", &releaseR2);
  ASSERT_TRUE(WaitUntil([&] { return log.Has("R2 granted"); }));
  std::thread w([&] {
    auto c = sync->NewClient("W");
    c->BeginWrite(40, 20);
    log.Add("W granted");
    releaseW.Wait();
    log.Add("W ended");
    c->EndWrite();
  });
  ASSERT_TRUE(WaitUntil([&] { return sync->WaitingCount() == 1; }));  // W waits for the readers
  std::thread r3(reader, "R3", nullptr);
  ASSERT_TRUE(WaitUntil([&] { return sync->WaitingCount() == 2; }));  // R3 waits behind W
  // Neither may be let in while the readers hold on (watched for a while).
  platform::SleepMs(200);
  EXPECT_FALSE(log.Has("W granted"));
  EXPECT_FALSE(log.Has("R3 granted"));
  releaseR1.Set();
  platform::SleepMs(100);
  EXPECT_FALSE(log.Has("W granted"));
  releaseR2.Set();
  ASSERT_TRUE(WaitUntil([&] { return log.Has("W granted"); }));
  platform::SleepMs(100);
  EXPECT_FALSE(log.Has("R3 granted"));
  releaseW.Set();
  r1.join();
  r2.join();
  w.join();
  r3.join();
  EXPECT_EQ(log.Get(), (std::vector<std::string>{"R1 granted", "R2 granted", "R1 ended", "R2 ended", "W granted",
                                                 "W ended", "R3 granted", "R3 ended"}));
}

TEST(MREWSynchronizer, NestedReadsOnOneClientMakeOneAccess) {
  auto sync = TThreadEx::Create<TMREWSynchronizer>("DBView");
  auto c = sync->NewClient("nested");
  for (int i = 0; i < 3; ++i) c->BeginRead(20, 4);
  EXPECT_EQ(c->ReadCount(), 3);
  c->EndRead();
  c->EndRead();
  EXPECT_TRUE(c->IsReading());
  c->EndRead();
  EXPECT_FALSE(c->IsReading());
  EXPECT_EQ(c->ThreadId(), 0u);
  // The access is free again: a writer on another thread gets it.
  std::thread t([&] {
    auto w = sync->NewClient("writer");
    w->BeginWrite(1, 1);
    w->EndWrite();
  });
  t.join();
}

TEST(MREWSynchronizer, MisuseIsRefusedWithItsMessage) {
  auto sync = TThreadEx::Create<TMREWSynchronizer>("DBMain");
  auto a = sync->NewClient("a");
  auto b = sync->NewClient("b");
  auto expectError = [](const std::function<void()>& f, const std::string& fragment) {
    try {
      f();
      ADD_FAILURE() << "no exception for " << fragment;
    } catch (const EMREWSynchronizerException& e) {
      EXPECT_NE(e.Message().find(fragment), std::string::npos) << e.Message();
    }
  };
  expectError([&] { a->EndRead(); }, "performs invalid call to EndRead->EndDBLock; not in begin");
  expectError([&] { a->EndWrite(); }, "performs invalid call to EndWrite->EndDBLock; not in begin");
  a->BeginWrite(1, 1);
  expectError([&] { a->BeginRead(1, 1); }, "Cannot start a read request while a write is in progress");
  expectError([&] { b->BeginRead(1, 1); }, "performs invalid call to AddRequest - another client a (");
  a->EndWrite();
  // After the refusal b is idle and usable.
  b->BeginRead(1, 1);
  b->EndRead();
}

TEST(MREWSynchronizer, WritersAreAdmittedOneAtATime) {
  auto sync = TThreadEx::Create<TMREWSynchronizer>("DBMain");
  std::atomic<int> inside{0}, maxInside{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      auto c = sync->NewClient("w%d", {t});
      for (int i = 0; i < 50; ++i) {
        c->BeginWrite(1, 1);
        int now = ++inside;
        int prev = maxInside.load();
        while (now > prev && !maxInside.compare_exchange_weak(prev, now)) {
        }
        --inside;
        c->EndWrite();
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(maxInside.load(), 1);
}
