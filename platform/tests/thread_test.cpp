/*
 * Checks thread identity and names, and the handing of calls from a worker to the main thread. The
 * tests must themselves run on the main thread, since queued calls run there when it calls
 * CheckSynchronize. RunOnMainThread holds the worker until its call has run, so a test pumps until
 * the worker sets done and joins afterwards; joining first would leave both threads waiting for
 * each other.
 */
#include "platform/thread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/clock.h"

using namespace vm::platform;

TEST(Thread, KnowsItsIdFromConstructionAndIsNotTheMainThread) {
  std::atomic<uint32_t> inside{0};
  // Both flags start with the wrong answer, so a thread body that never ran would fail the checks.
  std::atomic<bool> main{true};
  Thread t([&] {
    inside = CurrentThreadId();
    main = IsMainThread();
  });
  uint32_t id = t.Id();
  t.Join();
  EXPECT_NE(id, 0u);
  EXPECT_EQ(inside.load(), id);
  EXPECT_FALSE(main.load());
  EXPECT_TRUE(IsMainThread());
  EXPECT_EQ(MainThreadId(), CurrentThreadId());
}

TEST(Thread, NameIsCutTo15BytesAtACharacterBoundary) {
  struct Case {
    std::string given, expected;
  } cases[] = {
      {"short", "short"},
      {"TThreadPool:TPoolWorker(3).@140234", "TThreadPool:TPo"},
      // "é" is two bytes and would straddle the 15-byte limit.
      {"abcdefghijklmn\xC3\xA9xyz", "abcdefghijklmn"},
  };
  for (const Case& c : cases) {
    // A plain string is enough, because it is read after Join.
    std::string got;
    Thread t([&] {
      SetCurrentThreadName(c.given);
      got = CurrentThreadName();
    });
    t.Join();
    EXPECT_EQ(got, c.expected) << c.given;
  }
}

TEST(Thread, CallsQueuedForTheMainThreadRunThereWhenItChecks) {
  std::atomic<uint32_t> ranOn{0};
  std::atomic<bool> done{false};
  Thread t([&] {
    RunOnMainThread([&] { ranOn = CurrentThreadId(); });
    done = true;
  });
  for (int i = 0; i < 600 && !done; ++i) CheckSynchronize(100);
  t.Join();
  EXPECT_TRUE(done);
  EXPECT_EQ(ranOn.load(), CurrentThreadId());
}

TEST(Thread, ExceptionOfAMainThreadCallReachesTheCaller) {
  std::string caught;
  std::atomic<bool> done{false};
  Thread t([&] {
    try {
      // The exception is thrown on the main thread inside CheckSynchronize, but it must come out
      // of this call on the worker and not out of the pumping loop.
      RunOnMainThread([] { throw std::runtime_error("boom"); });
    } catch (const std::runtime_error& e) {
      caught = e.what();
    }
    done = true;
  });
  for (int i = 0; i < 600 && !done; ++i) CheckSynchronize(100);
  t.Join();
  EXPECT_EQ(caught, "boom");
}

TEST(Thread, WakeupHookIsCalledWhenACallIsQueued) {
  std::atomic<int> wakeups{0};
  SetSynchronizeWakeup([&] { ++wakeups; });
  std::atomic<bool> done{false};
  Thread t([&] {
    RunOnMainThread([] {});
    done = true;
  });
  for (int i = 0; i < 600 && !done; ++i) CheckSynchronize(100);
  t.Join();
  // The hook refers to the local counter, so it is removed before the counter goes away.
  SetSynchronizeWakeup({});
  EXPECT_EQ(wakeups.load(), 1);
}

// A queued call does not hold its thread; it runs on the main thread in its place among waiting
// calls, wakes the loop like them, and one that raises leaves the calls after it to run.
TEST(Thread, QueuedCallsRunInOrderWithWaitingCallsWithoutHoldingTheirThread) {
  std::atomic<int> wakeups{0};
  SetSynchronizeWakeup([&] { ++wakeups; });
  std::vector<std::string> ran;
  std::atomic<bool> queued{false}, done{false};
  Thread t([&] {
    // A true bool prints as 1, so "first 1" in the result proves that the call ran on the main
    // thread.
    QueueOnMainThread([&] { ran.push_back("first " + std::to_string(IsMainThread())); });
    QueueOnMainThread([] { throw std::runtime_error("dropped"); });
    queued = true;  // before the main thread has run anything
    queued.notify_one();
    RunOnMainThread([&] { ran.push_back("waited"); });
    QueueOnMainThread([&] { ran.push_back("last"); });
    done = true;
  });
  // Waits without pumping: getting past this line shows that queueing did not hold the worker.
  queued.wait(false);
  EXPECT_TRUE(ran.empty());
  for (int i = 0; i < 600 && !done; ++i) CheckSynchronize(100);
  t.Join();
  // The worker does not wait for its last call, so done may end the loop before that call has run;
  // this runs what is left.
  CheckSynchronize(0);
  SetSynchronizeWakeup({});
  EXPECT_EQ(ran, (std::vector<std::string>{"first 1", "waited", "last"}));
  // Three queued calls and one waiting call, including the one that throws.
  EXPECT_EQ(wakeups.load(), 4);
}

TEST(Thread, CheckSynchronizeOffTheMainThreadDoesNothing) {
  bool result = true;
  Thread t([&] { result = CheckSynchronize(0); });
  t.Join();
  EXPECT_FALSE(result);
  EXPECT_FALSE(CheckSynchronize(0));
}
