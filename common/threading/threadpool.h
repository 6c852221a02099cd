#pragma once
// TThreadPool: a fixed set of worker threads (at most 63) fed by one dispatcher thread, the pool
// itself. The dispatcher always takes the LAST job of its list: AddJob (append) therefore runs the
// newest job first, and InsertJob (insert at the head) queues first in, first out, after every
// added job that waits. A busy period starts when StartPool wakes the dispatcher while jobs wait
// and ends when every worker is idle and no job waits. Finished jobs come back to the dispatcher,
// which passes them to FreeJob (by default: the garbage collector).
//
// The hooks (JobCanStart, FreeJob, PoolStarted, ...) run on the dispatcher thread. A derived pool
// that overrides any of them, or FreeQueuedJob, calls Shutdown() in its own destructor, so that
// the dispatcher has stopped and queued jobs are released while its overrides still exist.
// Create pools with TThreadEx::Create<T>(...) (or call AfterConstruction()).
//
// Direct jobs (RunJobDirect) bypass the dispatcher: the calling thread hands the job to an idle
// worker at once, or queues it first in, first out for the next worker that finishes a direct
// job. The worker frees a direct job itself; JobCanStart, FreeJob and the busy-period hooks do not
// see direct jobs. For many short jobs whose order beyond first-in-first-out does not matter.
// Lock order: the direct lock is taken last (nothing else is locked under it).
#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string_view>
#include <vector>

#include "common/threading/brieflock.h"
#include "common/threading/threadex.h"
#include "common/threading/threadpool/job.h"
#include "common/threading/threadpool/worker.h"

namespace vm {

VM_EXCEPTION(EThreadPoolException, Exception);

inline constexpr uint32_t kMaxPoolSize = 63;

class TThreadPool : public TThreadEx, protected TDirectJobSource {
  VM_CLASS(TThreadPool, EThreadPoolException)

  // aClassName names the dispatcher thread and the workers ("<class>:TPoolWorker(<i>)"); derived
  // pools pass their own class name. aPoolSize above 63 is cut to 63.
  TThreadPool(uint32_t aPoolSize, int32_t aPriority, std::string_view aClassName = kClassName);
  ~TThreadPool() override;

  // The pool owns each job from here on. Any thread may add work.
  virtual void InsertJob(TPoolJob* aJob);
  virtual void AddJob(TPoolJob* aJob);
  virtual void AddJobs(const std::vector<TPoolJob*>& aJobList);
  virtual void StartPool();
  // Runs aJob on an idle worker at once, or on the next worker that finishes a direct job (see the
  // top of this file). The pool owns the job; after Shutdown it is freed unrun (FreeQueuedJob).
  void RunJobDirect(TPoolJob* aJob);
  // Direct jobs waiting or running.
  uint32_t DirectJobCount() const { return fDirectCount.load(); }

  uint32_t PoolSize() const { return fPoolSize; }
  // Always raises: the size is fixed at construction.
  void SetPoolSize(uint32_t aPoolSize);
  int32_t Priority() const { return fPriority; }
  uint32_t JobCount() const { return fJobCount.load(); }
  bool AutoStart() const { return fAutoStart.load(); }
  void SetAutoStart(bool aAutoStart) { fAutoStart = aAutoStart; }
  // The worker aIndex (0-based), for diagnostics and tests.
  const TPoolWorker& Worker(uint32_t aIndex) const { return *fWorkers.at(aIndex); }
  // Marks the dispatcher and every worker as background work for the scheduler
  // (platform::SetThreadBackground).
  void SetBackgroundWork();
  // When set, a worker that finished a job is made idle and handed its next job before the
  // finished one goes to FreeJob, so that a slow FreeJob (a pool that writes each result) does not
  // keep that worker waiting. A busy period still ends only after the last FreeJob returned.
  void SetDispatchBeforeFree(bool aDispatchBeforeFree) { fDispatchBeforeFree = aDispatchBeforeFree; }

  // Stops the dispatcher and the workers (jobs in hand are finished, never interrupted), frees the
  // workers and passes every waiting job to FreeQueuedJob. Only the first call does anything.
  void Shutdown();

 protected:
  void Execute() override;
  void TerminatedSet() override;

  // Called on the dispatcher just before aJob is handed to a worker.
  virtual bool JobCanStart(TPoolJob* aJob);
  // Calls aVisit with every job still waiting, in the order the pool hands them out, under the
  // queue's lock (aVisit must not add jobs).
  void ForEachWaitingJob(const std::function<void(const TPoolJob&)>& aVisit);
  virtual void FreeJob(TPoolJob* aJob);
  virtual void FreeRefusedJob(TPoolJob* aJob);
  virtual void FreeQueuedJob(TPoolJob* aJob);
  virtual void PoolActivated() {}
  virtual void PoolStarted() {}
  virtual void PoolFinished() {}
  virtual void PoolTerminated() {}
  // Runs aAction when no job waits, with the adding of jobs held off until it returns; true when
  // it ran. A pool whose busy period ends reports itself idle through it, so that a job added at
  // that moment (whose PoolActivated reports the pool busy again) is never followed by a stale
  // "idle" while it waits.
  bool WhenNoJobWaits(const std::function<void()>& aAction);

 private:
  void EndBusyPeriod();
  // Hands the last waiting jobs to idle workers; answers how many workers stayed idle without one.
  uint32_t DispatchPass();
  TPoolJob* TakeDirectJob(TPoolWorker& aWorker) override;
  // Makes a worker whose job the dispatcher collected (or that it claimed and found no job for)
  // idle, or gives it a waiting direct job; true when it is idle.
  bool ReleaseWorker(TPoolWorker& aWorker);
  // Claims an idle worker for the dispatcher (it then counts as busy); false when it is not idle.
  bool ClaimWorker(TPoolWorker& aWorker);

  std::vector<std::unique_ptr<TPoolWorker>> fWorkers;
  uint32_t fPoolSize;
  int32_t fPriority;
  std::vector<TPoolJob*> fJobs;            // waiting jobs, owned; guarded by fJobsLock
  std::atomic<uint32_t> fJobCount{0};      // fJobs.size(), readable without the lock
  std::unique_ptr<platform::Event> fJobWatcher;  // wakes the dispatcher
  std::recursive_mutex fJobsLock;          // guards fJobs (re-entrant: StartPool may add work)
  std::vector<platform::Event*> fEventList;  // workers' fReady in index order, then fJobWatcher
  std::atomic<bool> fAutoStart{false};
  bool fStarted = false;                   // dispatcher thread only
  bool fShutDown = false;                  // guarded by fDirectLock
  TBriefLock fDirectLock;                  // guards fDirectJobs, fShutDown and workers' idle/busy moves
  std::deque<TPoolJob*> fDirectJobs;       // waiting direct jobs, owned
  std::atomic<uint32_t> fDirectCount{0};   // direct jobs waiting or running
  std::atomic<bool> fBusyPeriod{false};    // fStarted, readable by the workers
  std::atomic<bool> fDispatchBeforeFree{false};
};

}  // namespace vm
