/*
 * Checks single and list waits on events by what Wait, WaitForAny and IsSet report. An Event's
 * first argument picks manual reset, the second its starting state; a successful wait takes an
 * auto-reset signal but leaves a manual-reset event set. The early tests poll with a timeout of 0
 * on one thread, so scheduling cannot change their results, while later ones add threads, real
 * timeouts and deferred wake-ups.
 */
#include "platform/event.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include "platform/clock.h"

using namespace vm::platform;

TEST(Event, AutoResetConsumesOneSignalManualResetStays) {
  Event autoEv(false, false), manualEv(true, false);
  EXPECT_FALSE(autoEv.Wait(0));
  autoEv.Set();
  EXPECT_TRUE(autoEv.Wait(0));
  EXPECT_FALSE(autoEv.Wait(0));
  manualEv.Set();
  EXPECT_TRUE(manualEv.Wait(0));
  EXPECT_TRUE(manualEv.Wait(0));
  manualEv.Reset();
  EXPECT_FALSE(manualEv.Wait(0));
}

TEST(Event, WaitForAnyReturnsLowestSignalledAndConsumesOnlyIt) {
  std::vector<std::unique_ptr<Event>> events;
  std::vector<Event*> list;
  for (int i = 0; i < 64; ++i) {
    events.push_back(std::make_unique<Event>(false, false));
    list.push_back(events.back().get());
  }
  // The events are set in the order 40, 7, 63, so the results 7, 40, 63 follow the position in the
  // list and not the order of the Set calls. The fourth wait finds nothing left.
  events[40]->Set();
  events[7]->Set();
  events[63]->Set();
  EXPECT_EQ(WaitForAny(list, 0), 7);
  EXPECT_EQ(WaitForAny(list, 0), 40);
  EXPECT_EQ(WaitForAny(list, 0), 63);
  EXPECT_EQ(WaitForAny(list, 0), kWaitTimeout);
}

TEST(Event, WaitForAnyLeavesManualResetSet) {
  Event a(false, false), b(true, true);
  Event* list[] = {&a, &b};
  EXPECT_EQ(WaitForAny(list, 0), 1);
  EXPECT_EQ(WaitForAny(list, 0), 1);
  a.Set();
  EXPECT_EQ(WaitForAny(list, 0), 0);
}

TEST(Event, WaitForAnyRejectsBadLists) {
  std::vector<std::unique_ptr<Event>> events;
  std::vector<Event*> list;
  // One more than the 64 events accepted above. Each starts set, so a wait that ignored the length
  // would return 0 instead of kWaitFailed.
  for (int i = 0; i < 65; ++i) {
    events.push_back(std::make_unique<Event>(false, true));
    list.push_back(events.back().get());
  }
  EXPECT_EQ(WaitForAny(list, 0), kWaitFailed);
  EXPECT_EQ(WaitForAny(std::span<Event* const>(), 0), kWaitFailed);
  Event* withNull[] = {list[0], nullptr};
  EXPECT_EQ(WaitForAny(withNull, 0), kWaitFailed);
}

TEST(Event, WaitForAnyWakesForASignalFromAnotherThread) {
  Event a(false, false), b(false, false), c(false, false);
  Event* list[] = {&a, &b, &c};
  std::thread t([&] {
    SleepMs(50);
    c.Set();
  });
  EXPECT_EQ(WaitForAny(list, kInfinite), 2);
  t.join();
  EXPECT_FALSE(c.IsSet());
}

TEST(Event, WaitForAnyTimesOut) {
  Event a(false, false);
  Event* list[] = {&a};
  uint64_t start = TickMs();
  EXPECT_EQ(WaitForAny(list, 30), kWaitTimeout);
  EXPECT_GE(TickMs() - start, 25u);
}

// Many producers and one consumer that waits on all events: every signal given is seen, and an
// auto-reset signal is never reported twice.
TEST(Event, WaitForAnyUnderLoadLosesNoWakeUp) {
  constexpr int kEvents = 8, kRounds = 2000;
  std::vector<std::unique_ptr<Event>> events, acks;
  std::vector<Event*> list;
  for (int i = 0; i < kEvents; ++i) {
    events.push_back(std::make_unique<Event>(false, false));
    acks.push_back(std::make_unique<Event>(false, false));
    list.push_back(events.back().get());
  }
  std::vector<std::thread> producers;
  for (int i = 0; i < kEvents; ++i) {
    producers.emplace_back([&, i] {
      for (int r = 0; r < kRounds; ++r) {
        events[i]->Set();
        // An auto-reset event holds a single signal, so two Sets with no wait between them would
        // count once. Waiting for the ack keeps the Sets apart, which makes 8 * 2000 = 16000 the
        // exact number of waits the consumer needs.
        ASSERT_TRUE(acks[i]->Wait(60000));
      }
    });
  }
  std::vector<int> seen(kEvents, 0);
  for (int n = 0; n < kEvents * kRounds; ++n) {
    int idx = WaitForAny(list, 60000);
    ASSERT_GE(idx, 0);
    ++seen[idx];
    acks[idx]->Set();
  }
  for (auto& t : producers) t.join();
  for (int i = 0; i < kEvents; ++i) EXPECT_EQ(seen[i], kRounds);
}

TEST(Event, DeferredSetIsVisibleAtOnceAndWakesTheWaiterOnDelivery) {
  {
    Event ev(false, false);
    EventWakeups wakeups;
    ev.Set(wakeups);
    EXPECT_TRUE(ev.IsSet());
    EXPECT_TRUE(ev.Wait(0));
  }
  // A parked waiter (most likely parked by the time of the Set) is woken by the delivery.
  Event ev(false, false);
  std::thread waiter([&] { EXPECT_TRUE(ev.Wait(60000)); });
  SleepMs(50);
  {
    // The wake-up is delivered when this object goes out of scope, so the block has to end before
    // the join, which waits for the woken thread.
    EventWakeups wakeups;
    ev.Set(wakeups);
  }
  waiter.join();
  EXPECT_FALSE(ev.IsSet());  // the waiter consumed the auto-reset signal
}

TEST(Event, ShortLivedThreadsAndLateWakeUpsNeverReportAnUnsetEvent) {
  // Threads that wait briefly and end at once hand their waiters on to the next threads, which
  // may then receive wake-ups meant for the earlier ones; those must not count as signals.
  Event never(false, false);
  Event often(true, false);
  std::atomic<bool> stop{false};
  std::thread setter([&] {
    while (!stop) {
      often.Set();
      often.Reset();
    }
  });
  std::atomic<int> wrong{0};
  for (int round = 0; round < 50; ++round) {
    std::vector<std::thread> threads;
    for (int i = 0; i < 8; ++i) {
      threads.emplace_back([&] {
        Event* list[] = {&never};
        if (WaitForAny(list, 1) != kWaitTimeout) ++wrong;
        Event* both[] = {&never, &often};
        // The setter keeps flipping the second event, so 1 and a timeout are both valid results;
        // only 0, the index of the event that is never set, counts as wrong.
        const int r = WaitForAny(both, 1);
        if (r == 0) ++wrong;
      });
    }
    for (auto& t : threads) t.join();
  }
  stop = true;
  setter.join();
  EXPECT_EQ(wrong.load(), 0);
}
