/*
 * Exercises the thread pool and the serial worker by letting real threads run small jobs that
 * write down what they did. Jobs reach a pool in two ways: AddJob, AddJobs and InsertJob go
 * through the dispatcher and its hooks, while RunJobDirect hands a job to the workers without
 * them. RecordingPool and SlowFreePool override the hooks to count, log and signal, and the tests
 * wait on an event or a counter before they read results. Tests that check the order of jobs use a
 * single worker, since with more the order would depend on timing.
 */
#include "common/threading/threadpool.h"
#include "common/threading/threadlist.h"
#include "common/threading/serialworker.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "common/utils/garbagecollector.h"
#include "platform/testsupport/wait.h"

using namespace vm;

namespace {

// What the jobs of one test did, in order.
struct Journal {
  std::mutex lock;  // guards entries
  std::vector<std::string> entries;
  void Add(std::string s) {
    std::lock_guard<std::mutex> g(lock);
    entries.push_back(std::move(s));
  }
  // Returns a copy made under the lock, so a test can walk through it while workers go on adding
  // entries.
  std::vector<std::string> Get() {
    std::lock_guard<std::mutex> g(lock);
    return entries;
  }
};

class NamedJob : public TPoolJob {
 public:
  // The job keeps only a reference to the journal. The tests therefore declare the journal before
  // the pool, so that it is destroyed after the pool has stopped.
  NamedJob(Journal& aJournal, std::string aName, bool aThrow = false)
      : fJournal(aJournal), fName(std::move(aName)), fThrow(aThrow) {}
  void Execute(uint32_t) override {
    // The name is logged before the throw, so a failing job leaves its entry too.
    fJournal.Add(fName);
    if (fThrow) throw Exception("job failed");
  }
  void AfterExecute(uint32_t) override { fJournal.Add("after " + fName); }
  const std::string& Name() const { return fName; }

 private:
  Journal& fJournal;
  std::string fName;
  bool fThrow;
};

// A pool that records its hooks and frees jobs itself, so tests can wait for the end of a period.
class RecordingPool : public TThreadPool {
 public:
  RecordingPool(uint32_t aSize, bool aRefuse = false) : TThreadPool(aSize, 0, "RecordingPool"), fRefuse(aRefuse) {}
  // The threads must stop before this class's part of the object goes: they call the hooks
  // overridden below, which touch the counters and the event.
  ~RecordingPool() override { Shutdown(); }

  std::atomic<int> started{0}, finished{0}, terminated{0}, freed{0}, refused{0};
  std::vector<std::string> queuedFreed;  // written by the destroying thread
  platform::Event finishedEvent{false, false};

 protected:
  bool JobCanStart(TPoolJob*) override { return !fRefuse; }
  void FreeJob(TPoolJob* aJob) override {
    ++freed;
    delete aJob;
  }
  // Refused jobs are counted apart from freed, so a test can tell a job that was turned away from
  // one that ran.
  void FreeRefusedJob(TPoolJob* aJob) override {
    ++refused;
    delete aJob;
  }
  void FreeQueuedJob(TPoolJob* aJob) override {
    queuedFreed.push_back("queued");
    delete aJob;
  }
  void PoolStarted() override { ++started; }
  void PoolFinished() override {
    // The count goes up before the event is set, so a test woken by the event already sees this
    // period in finished.
    ++finished;
    finishedEvent.Set();
  }
  void PoolTerminated() override { ++terminated; }

 private:
  bool fRefuse;
};

}  // namespace

TEST(ThreadPool, OneWorkerRunsAddedJobsNewestFirstAndInsertedJobsInOrder) {
  struct Case {
    bool insert;
    // AddJob and InsertJob fill the queue from opposite ends. Handing in A, B, C gives C, B, A
    // when added and A, B, C when inserted.
    std::vector<std::string> expected;
  } cases[] = {{false, {"C", "B", "A"}}, {true, {"A", "B", "C"}}};
  for (const Case& c : cases) {
    Journal journal;
    auto pool = TThreadEx::Create<RecordingPool>(1);
    for (const char* name : {"A", "B", "C"}) {
      auto* job = new NamedJob(journal, name);
      if (c.insert)
        pool->InsertJob(job);
      else
        pool->AddJob(job);
    }
    // Nothing has been started yet, so all three jobs must still be waiting.
    EXPECT_EQ(pool->JobCount(), 3u);
    pool->StartPool();
    ASSERT_TRUE(pool->finishedEvent.Wait(60000));
    std::vector<std::string> run;
    for (auto& e : journal.Get())
      if (e.rfind("after", 0) != 0) run.push_back(e);
    EXPECT_EQ(run, c.expected);
    EXPECT_EQ(pool->started.load(), 1);
    EXPECT_EQ(pool->freed.load(), 3);
  }
}

TEST(ThreadPool, AddedJobRunsBeforeInsertedJob) {
  Journal journal;
  auto pool = TThreadEx::Create<RecordingPool>(1);
  pool->AddJob(new NamedJob(journal, "A"));
  // B goes in at the far end of the queue, behind A. With one worker, A and its AfterExecute are
  // both over before B begins.
  pool->InsertJob(new NamedJob(journal, "B"));
  pool->StartPool();
  ASSERT_TRUE(pool->finishedEvent.Wait(60000));
  EXPECT_EQ(journal.Get(), (std::vector<std::string>{"A", "after A", "B", "after B"}));
}

TEST(ThreadPool, SizeIsCappedAt63AndCannotBeChanged) {
  auto pool = TThreadEx::Create<TThreadPool>(100u, 0);
  EXPECT_EQ(pool->PoolSize(), 63u);
  // Worker numbers start at 0, so a pool of 63 ends with worker 62.
  EXPECT_EQ(pool->Worker(62).WorkerId(), 62u);
  auto small = TThreadEx::Create<TThreadPool>(4u, 7);
  EXPECT_EQ(small->Priority(), 7);
  struct {
    uint32_t size;
    const char* message;
  } cases[] = {{0, "SetPoolSize: Pool size cannot be 0"}, {4, "SetPoolSize: Threadpool does not support dynamic size yet"}};
  // Size 4 is what the pool already has, and it is refused as well: once the pool exists, setting
  // the same size is no exception to the rule.
  for (auto& c : cases) {
    try {
      small->SetPoolSize(c.size);
      ADD_FAILURE() << "no exception";
    } catch (const EThreadPoolException& e) {
      EXPECT_EQ(e.Message(), c.message);
    }
  }
}

TEST(ThreadPool, FailingJobStillRunsAfterExecuteAndTheWorkerGoesOn) {
  Journal journal;
  auto pool = TThreadEx::Create<RecordingPool>(1);
  pool->InsertJob(new NamedJob(journal, "bad", true));
  pool->InsertJob(new NamedJob(journal, "good"));
  pool->StartPool();
  ASSERT_TRUE(pool->finishedEvent.Wait(60000));
  EXPECT_EQ(journal.Get(), (std::vector<std::string>{"bad", "after bad", "good", "after good"}));
  // The failed job counts as done, and it is freed through the same hook as the good one.
  EXPECT_EQ(pool->Worker(0).JobsDone(), 2u);
  EXPECT_EQ(pool->freed.load(), 2);
}

TEST(ThreadPool, RefusedJobsNeverRunAndThePeriodEnds) {
  Journal journal;
  auto pool = TThreadEx::Create<RecordingPool>(2, true);
  for (int i = 0; i < 5; ++i) pool->AddJob(new NamedJob(journal, std::to_string(i)));
  pool->StartPool();
  ASSERT_TRUE(pool->finishedEvent.Wait(60000));
  // The period ends although no job ran: all 5 jobs went to FreeRefusedJob, and the journal has
  // neither a run nor an AfterExecute.
  EXPECT_EQ(pool->refused.load(), 5);
  EXPECT_TRUE(journal.Get().empty());
}

TEST(ThreadPool, AutoStartRunsJobsAndEmptyAddJobsDoesNothing) {
  Journal journal;
  auto pool = TThreadEx::Create<RecordingPool>(3);
  pool->SetAutoStart(true);
  pool->AddJobs({});
  // This wait is meant to time out. An empty list must not begin a busy period, so neither hook
  // may have been called.
  EXPECT_FALSE(pool->finishedEvent.Wait(200));
  EXPECT_EQ(pool->started.load(), 0);
  pool->AddJobs({new NamedJob(journal, "x"), new NamedJob(journal, "y")});
  ASSERT_TRUE(pool->finishedEvent.Wait(60000));
  // Polls for up to 600 times 10 ms, about 6 seconds, so the check does not depend on both jobs
  // being freed by the time the event arrives.
  for (int i = 0; i < 600 && pool->freed.load() < 2; ++i) TThreadEx::Sleep(10);
  EXPECT_EQ(pool->freed.load(), 2);
}

TEST(ThreadPool, DestroyHandsWaitingJobsToFreeQueuedJobAfterThreadsStop) {
  Journal journal;
  auto pool = TThreadEx::Create<RecordingPool>(2);
  // Neither StartPool nor auto start is used, so the 5 jobs stay in the queue until the shutdown.
  for (int i = 0; i < 5; ++i) pool->AddJob(new NamedJob(journal, std::to_string(i)));
  // A pool terminated before its dispatcher ran never runs the loop (nor PoolTerminated): let the
  // dispatcher reach its loop first.
  vm::threading::TThreadObject entry;
  for (int i = 0; i < 6000; ++i) {
    // entry is only filled when the lookup succeeds, so its state is looked at second.
    if (vm::threading::TThreadList::GetThreadObject(pool->ThreadId(), entry) &&
        entry.ThreadState != vm::threading::TThreadExWaitState::wsInitializing)
      break;
    TThreadEx::Sleep(10);
  }
  // Called by hand so that the counters can be read while the pool object still exists. The
  // destructor calls Shutdown again, so a second call has to be harmless.
  pool->Shutdown();
  EXPECT_EQ(pool->queuedFreed.size(), 5u);
  EXPECT_EQ(pool->terminated.load(), 1);
  EXPECT_EQ(pool->finished.load(), 0);
  EXPECT_TRUE(journal.Get().empty());
}

TEST(ThreadPool, FinishedJobsGoToTheGarbageCollectorByDefault) {
  // Static because a local class cannot use the automatic variables of the function around it. It
  // is set to 0 again below in case the test runs more than once in one process.
  static std::atomic<int> destroyed{0};
  struct CountedJob : TPoolJob {
    void Execute(uint32_t) override {}
    ~CountedJob() override { ++destroyed; }
  };
  destroyed = 0;
  // A plain TThreadPool, because RecordingPool overrides FreeJob and would bypass the default way
  // of freeing.
  auto pool = TThreadEx::Create<TThreadPool>(4u, 0);
  pool->SetAutoStart(true);
  for (int i = 0; i < 50; ++i) pool->AddJob(new CountedJob);
  for (int i = 0; i < 6000 && destroyed.load() < 50; ++i) TThreadEx::Sleep(10);
  EXPECT_EQ(destroyed.load(), 50);
}

// A job that counts its runs and its destruction, and can hold its worker until released.
class CountedJob : public TPoolJob {
 public:
  CountedJob(std::atomic<int>& aRuns, std::atomic<int>& aFreed, Journal* aJournal = nullptr, std::string aName = {},
             platform::Event* aHold = nullptr)
      : fRuns(aRuns), fFreed(aFreed), fJournal(aJournal), fName(std::move(aName)), fHold(aHold) {}
  ~CountedJob() override { ++fFreed; }
  void Execute(uint32_t) override {
    // The wait is limited to 30 seconds, so a test that never sets the event does not hold the
    // worker for ever.
    if (fHold) fHold->Wait(30000);
    if (fJournal) fJournal->Add(fName);
    ++fRuns;
  }

 private:
  std::atomic<int>& fRuns;
  std::atomic<int>& fFreed;
  Journal* fJournal;
  std::string fName;
  platform::Event* fHold;
};

TEST(ThreadPool, DirectJobsRunFirstInFirstOutWithoutTheDispatcherAndAreFreedOnTheWorker) {
  auto pool = TThreadEx::Create<RecordingPool>(1);
  pool->SetAutoStart(true);
  std::atomic<int> runs{0}, freed{0};
  Journal journal;
  platform::Event hold(true, false);
  // The only worker is held by the first job; the others wait in the direct queue, in order.
  pool->RunJobDirect(new CountedJob(runs, freed, &journal, "first", &hold));
  for (int i = 1; i <= 5; ++i) pool->RunJobDirect(new CountedJob(runs, freed, &journal, "j" + std::to_string(i)));
  // The job held by the worker is still counted: 1 held and 5 waiting make 6.
  EXPECT_EQ(pool->DirectJobCount(), 6u);
  hold.Set();
  ASSERT_TRUE(vm::testing::WaitUntil([&] { return freed.load() == 6; }));
  EXPECT_EQ(journal.Get(), (std::vector<std::string>{"first", "j1", "j2", "j3", "j4", "j5"}));
  // Read right after the sixth destruction, so a job must have left the count by the time it is
  // destroyed.
  EXPECT_EQ(pool->DirectJobCount(), 0u);
  // Direct jobs never pass the dispatcher's hooks.
  EXPECT_EQ(pool->freed.load(), 0);
  EXPECT_EQ(pool->started.load(), 0);
}

TEST(ThreadPool, DirectAndDispatchedJobsShareTheWorkers) {
  auto pool = TThreadEx::Create<RecordingPool>(3);
  pool->SetAutoStart(true);
  std::atomic<int> runs{0}, freed{0};
  std::vector<std::thread> senders;
  // 4 senders with 500 jobs each make the 2000 direct jobs awaited below, while this thread adds
  // 50 dispatched jobs at the same time.
  for (int t = 0; t < 4; ++t)
    senders.emplace_back([&] {
      for (int i = 0; i < 500; ++i) pool->RunJobDirect(new CountedJob(runs, freed));
    });
  Journal journal;
  for (int i = 0; i < 50; ++i) pool->AddJob(new NamedJob(journal, "d" + std::to_string(i)));
  for (auto& t : senders) t.join();
  // The two counters keep the two ways apart: freed rises in the destructor of direct jobs,
  // pool->freed in the FreeJob hook of dispatched ones.
  ASSERT_TRUE(vm::testing::WaitUntil([&] { return freed.load() == 2000 && pool->freed.load() == 50; }));
  EXPECT_EQ(runs.load(), 2000);
  EXPECT_EQ(journal.Get().size(), 100u);  // each dispatched job and its AfterExecute
  // Every worker went back to idle, so the dispatcher's busy period ends too.
  ASSERT_TRUE(vm::testing::WaitUntil([&] { return pool->finished.load() >= 1 && pool->DirectJobCount() == 0; }));
}

// Jobs are freed by the garbage collector's thread, so their count is awaited.
TEST(ThreadPool, ShutdownFreesWaitingDirectJobsUnrun) {
  // These live outside the block because a job may be destroyed after the pool is gone, and its
  // destructor still writes to freed.
  std::atomic<int> runs{0}, freed{0};
  platform::Event hold(true, false);
  {
    auto pool = TThreadEx::Create<RecordingPool>(1);
    pool->RunJobDirect(new CountedJob(runs, freed, nullptr, {}, &hold));
    for (int i = 0; i < 3; ++i) pool->RunJobDirect(new CountedJob(runs, freed));
    // Released before the shutdown, which would otherwise have to wait for the worker held by the
    // first job.
    hold.Set();
    pool->Shutdown();
    // After the shutdown a direct job is freed at once.
    pool->RunJobDirect(new CountedJob(runs, freed));
  }
  // 1 held, 3 waiting and 1 sent after the shutdown make 5.
  EXPECT_TRUE(vm::testing::WaitUntil([&] { return freed.load() == 5; })) << freed.load();
  // The job sent after the shutdown never runs, which leaves at most 4. How many of the 3 waiting
  // jobs still run depends on timing.
  EXPECT_LE(runs.load(), 4);
  EXPECT_GE(runs.load(), 1);
}

namespace {

// One worker; writing a finished job (FreeJob) waits until the next job has run, which it can only
// do when the worker was handed its next job before the finished one was written.
class SlowFreePool : public TThreadPool {
 public:
  SlowFreePool() : TThreadPool(1, 0, "SlowFreePool") { SetDispatchBeforeFree(true); }
  ~SlowFreePool() override { Shutdown(); }

  Journal journal;
  platform::Event secondRan{true, false};
  platform::Event finishedEvent{false, false};

 protected:
  void FreeJob(TPoolJob* aJob) override {
    // The cast holds only because the jobs given to this pool are NamedJob or derived from it. The
    // name is copied, as the job is deleted below.
    const std::string name = static_cast<NamedJob*>(aJob)->Name();
    // If B does not run within 60 seconds, the journal says so and the test fails on its contents,
    // where an unlimited wait would hang.
    if (name == "A") journal.Add(secondRan.Wait(60000) ? "free A after B ran" : "free A, B never ran");
    else journal.Add("free " + name);
    delete aJob;
  }
  void PoolFinished() override {
    // Logged before the event is set, so the journal is complete when the test wakes up.
    journal.Add("finished");
    finishedEvent.Set();
  }
};

class SignallingJob : public NamedJob {
 public:
  SignallingJob(Journal& aJournal, std::string aName, platform::Event* aRan)
      : NamedJob(aJournal, std::move(aName)), fRan(aRan) {}
  void Execute(uint32_t aWorker) override {
    // The base logs the name first. B is therefore in the journal before the signal lets the
    // freeing of A write its entry.
    NamedJob::Execute(aWorker);
    if (fRan != nullptr) fRan->Set();
  }

 private:
  platform::Event* fRan;
};

}  // namespace

TEST(ThreadPool, DispatchBeforeFreeRunsTheNextJobWhileTheLastIsFreedAndEndsThePeriodAfterTheLastFree) {
  auto pool = TThreadEx::Create<SlowFreePool>();
  // Added jobs run newest first: A, then B.
  pool->AddJob(new SignallingJob(pool->journal, "B", &pool->secondRan));
  pool->AddJob(new SignallingJob(pool->journal, "A", nullptr));
  pool->StartPool();
  ASSERT_TRUE(pool->finishedEvent.Wait(60000));
  std::vector<std::string> events;
  // The entry "after B" is left out of the comparison because it is written on the worker while
  // A's freeing may be logging on another thread, so their order is not fixed.
  for (auto& e : pool->journal.Get())
    if (e.rfind("after", 0) != 0) events.push_back(e);
  EXPECT_EQ(events, (std::vector<std::string>{"A", "B", "free A after B ran", "free B", "finished"}));
}

namespace vm {
namespace {

TEST(SerialWorker, RunsItsCallsInOrderOnOneThreadGoesOnAfterAFailureAndStartsAgainAfterStop) {
  TSerialWorker worker("SerialWorkerTest");
  std::vector<int> order;  // written by the worker only, read after RunAndWait
  std::set<std::thread::id> threads;
  const auto caller = std::this_thread::get_id();
  // Not started: RunAndWait runs on the caller.
  worker.RunAndWait([&] { threads.insert(std::this_thread::get_id()); });
  EXPECT_EQ(threads, std::set<std::thread::id>{caller});
  threads.clear();
  // The second round shows that a stopped worker can be used again and keeps the same order.
  for (int round = 0; round < 2; ++round) {
    for (int k = 0; k < 200; ++k) {
      // k is captured by value because the call may run after the loop has moved on.
      worker.Post([&, k] {
        order.push_back(k);
        threads.insert(std::this_thread::get_id());
        // Thrown after the push, so 50 is still in order, and 51 to 199 show that the worker went
        // on.
        if (k == 50) throw std::runtime_error("call 50 fails");
      });
    }
    // This call queues up behind the 200 posted ones, so when it returns they have all run and
    // order can be read here without a lock.
    worker.RunAndWait([] {});
    std::vector<int> expected(200);
    for (int k = 0; k < 200; ++k) expected[k] = k;
    EXPECT_EQ(order, expected) << "round " << round;
    EXPECT_EQ(threads.size(), 1u);
    EXPECT_EQ(threads.count(caller), 0u);
    // A failure of the call RunAndWait ran comes back to its caller.
    EXPECT_THROW(worker.RunAndWait([] { throw std::runtime_error("fails"); }), std::runtime_error);
    order.clear();
    threads.clear();
    worker.Stop();  // the next round's Post starts it again
  }
}

}  // namespace
}  // namespace vm
