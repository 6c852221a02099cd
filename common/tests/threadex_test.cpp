/*
 * Drives TThreadEx through its life on real threads: creation paused or running, start, pause,
 * terminate, exceptions in the body and calls passed to the main thread. Two small subclasses
 * supply the bodies, a counting loop and a stored function, and the tests watch them through
 * atomics, WaitFor and the thread's entry in TThreadList. The test bodies run on the main thread,
 * which matters for Synchronize and WaitFor. Registry counts are compared with a starting value,
 * because other threads may be registered too.
 */
#include "common/threading/threadex.h"

#include <gtest/gtest.h>

#include <atomic>

#include "common/threading/threadlist.h"
#include "common/utils/exceptionhandler.h"
#include "platform/clock.h"
#include "platform/testsupport/wait.h"
#include "platform/thread.h"

using namespace vm;
using threading::TThreadExWaitState;
using threading::TThreadList;
using threading::TThreadObject;

namespace {

class LoopThread : public TThreadEx {
 public:
  explicit LoopThread(bool aSuspended = true) : TThreadEx("LoopThread", aSuspended) {}
  // The thread must be stopped here, while this part of the object still exists: Execute and
  // TerminatedSet are overridden in this class and touch its counters, which are gone once the
  // base destructor runs.
  ~LoopThread() override { TerminateAndWait(); }
  std::atomic<int> passes{0};
  std::atomic<int> terminatedSet{0};

 protected:
  void Execute() override {
    // Called on the thread itself, this is also the gate where Pause holds the loop, so a pause
    // takes effect between passes and not in the middle of one.
    while (!CheckTerminated()) {
      ++passes;
      Sleep(1);
    }
  }
  void TerminatedSet() override { ++terminatedSet; }
};

class FunctionThread : public TThreadEx {
 public:
  explicit FunctionThread(std::function<void()> aBody) : TThreadEx("FunctionThread", false), fBody(std::move(aBody)) {}
  ~FunctionThread() override { TerminateAndWait(); }

 protected:
  void Execute() override { fBody(); }

 private:
  std::function<void()> fBody;
};

TThreadObject EntryOf(const TThreadEx& aThread) {
  TThreadObject e;
  // A missing entry is reported as a failed check, but the caller still gets a default-constructed
  // object back.
  EXPECT_TRUE(TThreadList::GetThreadObject(aThread.ThreadId(), e));
  return e;
}

}  // namespace

TEST(ThreadEx, PausedThreadRunsOnlyAfterStartAndPauseStopsItAtTheGate) {
  auto t = TThreadEx::Create<LoopThread>();
  EXPECT_FALSE(t->Running());
  platform::SleepMs(100);
  EXPECT_EQ(t->passes.load(), 0);
  t->Start();
  EXPECT_TRUE(t->Running());
  EXPECT_TRUE(vm::testing::WaitUntil([&] { return t->passes.load() > 0; }));
  t->Pause();
  platform::SleepMs(50);
  int frozen = t->passes.load();
  platform::SleepMs(100);
  // One pass already under way may still be counted after frozen was read. With frozen at 40, a
  // value of 41 is accepted and 42 is not.
  EXPECT_LE(t->passes.load(), frozen + 1);
  // From another thread CheckTerminated does not wait at the closed gate.
  EXPECT_FALSE(t->CheckTerminated());
  t->Start();
  t->Terminate();
  // The second call must not run the hook again, which is why terminatedSet is expected to be 1.
  t->Terminate();
  EXPECT_TRUE(t->WaitFor(60000));
  EXPECT_EQ(t->terminatedSet.load(), 1);
  EXPECT_TRUE(t->Finished());
  EXPECT_EQ(EntryOf(*t).ThreadStateInfo, "You have been Terminated");
}

TEST(ThreadEx, ThreadDestroyedWithoutStartNeverRunsExecute) {
  uint32_t id;
  {
    auto t = TThreadEx::Create<LoopThread>();
    id = t->ThreadId();
  }
  // A freed thread leaves no entry behind.
  TThreadObject e;
  EXPECT_FALSE(TThreadList::GetThreadObject(id, e));
}

// Threads that end with an exception, one after another (a thread per failed connection): the
// error report's info keeps one entry with the last exception and its count, and the registry
// lists only the threads that still exist.
TEST(ThreadEx, ThreadsEndedByExceptionsLeaveOneInfoEntryAndNoRegistryEntries) {
  auto infoLines = [] {
    std::vector<std::string> found;
    bool inInfo = false;
    for (const std::string& line : TExceptionHandler::BuildReportLines(TReportSource::rsStoreException, "probe", 0, 0)) {
      if (line == "- Info -") inInfo = true;
      else if (inInfo && line.empty()) inInfo = false;
      else if (inInfo && line.rfind("TSubThread.Execute Exception", 0) == 0) found.push_back(line);
    }
    return found;
  };
  const size_t registered = TThreadList::Count();
  auto live = TThreadEx::Create<LoopThread>(false);
  // It registers itself as its body starts.
  ASSERT_TRUE(vm::testing::WaitUntil([&] { return TThreadList::Count() == registered + 1; }));
  for (int i = 0; i < 40; ++i) {
    auto t = TThreadEx::Create<FunctionThread>([i] { throw Exception("bad connection " + std::to_string(i)); });
    // t is freed at the end of each pass, so its entry is gone before the next thread is made and
    // only live remains above the baseline.
    EXPECT_TRUE(t->WaitFor(60000));
  }
  EXPECT_EQ(TThreadList::Count(), registered + 1);
  bool listed = false;
  for (const std::string& line : TThreadList::Lines()) listed = listed || line.find(live->Name()) != std::string::npos;
  EXPECT_TRUE(listed);
  const std::vector<std::string> info = infoLines();
  ASSERT_EQ(info.size(), 1u);
  // i runs from 0 to 39, so the last message ends in 39. rfind with position 0 tests for a prefix.
  EXPECT_EQ(info[0].rfind("TSubThread.Execute Exception: Exception: bad connection 39 (", 0), 0u) << info[0];
  EXPECT_NE(info[0].find(" - ["), std::string::npos) << info[0];  // counted, not one entry each
  live.reset();
  EXPECT_EQ(TThreadList::Count(), registered);
}

TEST(ThreadEx, BodyThatRaisesEndsUnfinishedAndIsRecordedAsFinished) {
  auto t = TThreadEx::Create<FunctionThread>([] { throw Exception("bad body"); });
  EXPECT_TRUE(t->WaitFor(60000));
  // WaitFor tells that the thread ended, Finished that Execute returned normally, so the first is
  // true here and the second false. The registry still records wsFinished.
  EXPECT_FALSE(t->Finished());
  EXPECT_TRUE(t->FatalException() != nullptr);
  TThreadObject e = EntryOf(*t);
  EXPECT_EQ(e.ThreadState, TThreadExWaitState::wsFinished);
  EXPECT_EQ(e.ThreadStateInfo, "Finished");
}

TEST(ThreadEx, WaitForZeroFromTheMainThreadWaitsOnceAndFromAWorkerNot) {
  auto t = TThreadEx::Create<LoopThread>(false);
  uint64_t start = platform::TickMs();
  EXPECT_FALSE(t->WaitFor(0));
  EXPECT_GE(platform::TickMs() - start, 90u);
  // Starts as true, so the false expected below can only come from the worker's own call.
  bool result = true;
  uint64_t elapsed = 0;
  platform::Thread other([&] {
    uint64_t s = platform::TickMs();
    result = t->WaitFor(0);
    elapsed = platform::TickMs() - s;
  });
  other.Join();
  EXPECT_FALSE(result);
  EXPECT_LT(elapsed, 90u);
}

TEST(ThreadEx, SynchronizeRunsOnTheMainThreadAndShowsTheBlockedState) {
  std::atomic<uint32_t> ranOn{0};
  std::atomic<bool> sawBlocked{false};
  auto t = TThreadEx::Create<FunctionThread>([&] {
    TThreadEx::Synchronize([&] {
      ranOn = platform::CurrentThreadId();
      // The lines are read from inside the call, while the calling thread is still waiting for it.
      // Once the call is over the blocked mark is cleared.
      for (const std::string& line : TThreadList::Lines())
        if (line.find(" - Blocked (since ") != std::string::npos &&
            line.find(") : Synchronizing...") != std::string::npos)
          sawBlocked = true;
    });
  });
  EXPECT_TRUE(t->WaitFor());  // the main thread serves the call while it waits
  EXPECT_EQ(ranOn.load(), platform::CurrentThreadId());
  EXPECT_TRUE(sawBlocked.load());
  EXPECT_FALSE(EntryOf(*t).ThreadBlocked);
}

TEST(ThreadEx, SynchronizedFailureReachesTheThreadWrapped) {
  std::string message;
  auto t = TThreadEx::Create<FunctionThread>([&] {
    try {
      TThreadEx::Synchronize([] { throw Exception("inner"); }, "DoIt");
    } catch (const ESynchronizedException& e) {
      message = e.Message();
    }
  });
  EXPECT_TRUE(t->WaitFor());
  EXPECT_EQ(message, "Synchronize (DoIt) raised an exception: inner");
}

TEST(ThreadEx, SynchronizeWithoutAMainThreadIsRefused) {
  uint32_t main = platform::MainThreadId();
  // With 0 as the id there is no main thread to serve the call. The setting is shared by the whole
  // program, so the real id is put back before the check.
  platform::SetMainThreadId(0);
  std::string message;
  try {
    TThreadEx::Synchronize([] {});
  } catch (const EThreadExException& e) {
    message = e.Message();
  }
  platform::SetMainThreadId(main);
  EXPECT_EQ(message, "Trying to call Synchronize from a DLL context?");
}

TEST(ThreadEx, CreateEventNamesTheOwnerAndIsAutoReset) {
  TObjectEx owner;
  auto ev = TThreadEx::CreateEvent(&owner, "fBusy");
  EXPECT_EQ(ev->Name(), "TObjectEx.fBusy@" + std::to_string(reinterpret_cast<uintptr_t>(&owner)));
  EXPECT_FALSE(ev->ManualReset());
  EXPECT_FALSE(ev->IsSet());
}

TEST(ThreadEx, CrashInstanceRaisesAfterItsDelay) {
  TCrashInstance crash("crash on purpose", 10);
  EXPECT_TRUE(crash.WaitFor(60000));
  EXPECT_FALSE(crash.Finished());
  // Rethrowing a null exception_ptr is undefined, so a missing exception has to end the test here.
  ASSERT_TRUE(crash.FatalException() != nullptr);
  try {
    std::rethrow_exception(crash.FatalException());
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message(), "crash on purpose");
  }
}
