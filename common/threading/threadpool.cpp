#include "common/threading/threadpool.h"

#include "common/utils/garbagecollector.h"
#include "common/threading/threadpool/worker.h"
#include "platform/thread.h"

namespace vm {

namespace {

// While a thread adds work it holds fJobsLock, and with AutoStart it sets the job watcher under
// it. The watcher is set at once, but the dispatcher is woken only once the lock is released, so
// that it does not wake up straight into the lock it is about to take for the new job.
thread_local platform::EventWakeups* tDeferredWakeups = nullptr;

class TDeferWakeups {
 public:
  TDeferWakeups() : fOuter(tDeferredWakeups) {
    if (!fOuter) tDeferredWakeups = &fWakeups;
  }
  // Runs after the guard of fJobsLock declared later has released the lock.
  ~TDeferWakeups() {
    if (!fOuter) tDeferredWakeups = nullptr;
  }

 private:
  platform::EventWakeups* fOuter;
  platform::EventWakeups fWakeups;  // delivered when destroyed, after the pointer is cleared
};

}  // namespace

void TThreadPool::SetBackgroundWork() {
  platform::SetThreadBackground(ThreadId());
  for (const auto& worker : fWorkers) platform::SetThreadBackground(worker->ThreadId());
}

TThreadPool::TThreadPool(uint32_t aPoolSize, int32_t aPriority, std::string_view aClassName)
    : TThreadEx(aClassName, false),
      fPoolSize(aPoolSize > kMaxPoolSize ? kMaxPoolSize : aPoolSize),
      fPriority(aPriority) {
  fJobWatcher = CreateEvent(this, "fJobWatcher");
  fEventList.resize(fPoolSize + 1);
  for (uint32_t i = 0; i < fPoolSize; ++i) {
    fWorkers.push_back(std::make_unique<TPoolWorker>(SafeFormat("%s:TPoolWorker(%d)", {aClassName, i}), i, static_cast<TDirectJobSource*>(this)));
    fEventList[i] = &fWorkers.back()->Ready();
  }
  fEventList[fPoolSize] = fJobWatcher.get();
}

TThreadPool::~TThreadPool() {
  if (Terminated())
    LogInfo("TThreadPool.Destroy - Already Terminated");
  else
    LogDebug("TThreadPool.Destroy - Not Terminated Yet!");
  Shutdown();
}

void TThreadPool::Shutdown() {
  std::deque<TPoolJob*> direct;
  {
    std::lock_guard<TBriefLock> g(fDirectLock);
    if (fShutDown) return;
    fShutDown = true;
  }
  TerminateAndWait();
  fWorkers.clear();
  fEventList.clear();
  std::vector<TPoolJob*> queued;
  {
    std::lock_guard<std::recursive_mutex> g(fJobsLock);
    queued.swap(fJobs);
    fJobCount = 0;
  }
  {
    std::lock_guard<TBriefLock> g(fDirectLock);
    direct.swap(fDirectJobs);
  }
  for (TPoolJob* job : direct) {
    fDirectCount.fetch_sub(1);
    FreeQueuedJob(job);
  }
  DebugLogFmt("I got terminate signal, cleaning up %d jobs still in the queue",
              {static_cast<uint32_t>(queued.size())});
  for (TPoolJob* job : queued) FreeQueuedJob(job);
}

void TThreadPool::SetPoolSize(uint32_t aPoolSize) {
  if (aPoolSize == 0) RaiseError("SetPoolSize: Pool size cannot be 0");
  RaiseError("SetPoolSize: Threadpool does not support dynamic size yet");
}

void TThreadPool::InsertJob(TPoolJob* aJob) {
  if (Terminated()) DebugLogFmt("Inserting 1 job to a terminated pool %s", {ClassName()});
  TDeferWakeups defer;
  std::lock_guard<std::recursive_mutex> g(fJobsLock);
  fJobs.insert(fJobs.begin(), aJob);
  fJobCount = static_cast<uint32_t>(fJobs.size());
  if (fAutoStart.load()) StartPool();
}

void TThreadPool::AddJob(TPoolJob* aJob) {
  if (Terminated()) DebugLogFmt("Adding 1 job to a terminated pool %s", {ClassName()});
  TDeferWakeups defer;
  std::lock_guard<std::recursive_mutex> g(fJobsLock);
  fJobs.push_back(aJob);
  fJobCount = static_cast<uint32_t>(fJobs.size());
  if (fAutoStart.load()) StartPool();
}

void TThreadPool::AddJobs(const std::vector<TPoolJob*>& aJobList) {
  if (aJobList.empty()) return;
  if (Terminated())
    DebugLogFmt("Adding %d jobs to a terminated pool %s", {static_cast<uint32_t>(aJobList.size()), ClassName()});
  TDeferWakeups defer;
  std::lock_guard<std::recursive_mutex> g(fJobsLock);
  fJobs.insert(fJobs.end(), aJobList.begin(), aJobList.end());
  fJobCount = static_cast<uint32_t>(fJobs.size());
  if (fAutoStart.load()) StartPool();
}

void TThreadPool::StartPool() {
  PoolActivated();
  if (tDeferredWakeups)
    fJobWatcher->Set(*tDeferredWakeups);
  else
    fJobWatcher->Set();
}

void TThreadPool::RunJobDirect(TPoolJob* aJob) {
  if (!aJob) return;
  {
    // The worker is woken once the lock is let go (declared first, delivered last): woken under
    // it, it could preempt this thread while it holds the lock every sender and worker needs.
    platform::EventWakeups wakeups;
    std::lock_guard<TBriefLock> g(fDirectLock);
    if (!fShutDown) {
      fDirectCount.fetch_add(1);
      for (auto& worker : fWorkers) {
        if (worker->Status() != TPoolWorkerStatus::pwsIdle) continue;
        worker->ProcessJob(aJob, true, &wakeups);
        return;
      }
      fDirectJobs.push_back(aJob);
      return;
    }
  }
  FreeQueuedJob(aJob);
}

TPoolJob* TThreadPool::TakeDirectJob(TPoolWorker& aWorker) {
  fDirectCount.fetch_sub(1);  // the job just finished
  bool wakeDispatcher = false;
  {
    std::lock_guard<TBriefLock> g(fDirectLock);
    if (!fShutDown && !fDirectJobs.empty() && !aWorker.Terminated()) {
      TPoolJob* job = fDirectJobs.front();
      fDirectJobs.pop_front();
      aWorker.SetJob(job);
      return job;
    }
    aWorker.SetJob(nullptr);
    aWorker.SetStatus(TPoolWorkerStatus::pwsIdle);
    // Jobs of the dispatcher may have waited for this worker.
    wakeDispatcher = fJobCount.load() > 0 || fBusyPeriod.load();
  }
  if (wakeDispatcher) fJobWatcher->Set();
  return nullptr;
}

bool TThreadPool::ReleaseWorker(TPoolWorker& aWorker) {
  std::lock_guard<TBriefLock> g(fDirectLock);
  if (!fShutDown && !fDirectJobs.empty()) {
    TPoolJob* job = fDirectJobs.front();
    fDirectJobs.pop_front();
    aWorker.ProcessJob(job, true);
    return false;
  }
  aWorker.SetStatus(TPoolWorkerStatus::pwsIdle);
  return true;
}

bool TThreadPool::ClaimWorker(TPoolWorker& aWorker) {
  std::lock_guard<TBriefLock> g(fDirectLock);
  if (aWorker.Status() != TPoolWorkerStatus::pwsIdle) return false;
  aWorker.SetStatus(TPoolWorkerStatus::pwsBusy);
  return true;
}

bool TThreadPool::JobCanStart(TPoolJob*) { return true; }

void TThreadPool::ForEachWaitingJob(const std::function<void(const TPoolJob&)>& aVisit) {
  std::lock_guard<std::recursive_mutex> g(fJobsLock);
  // The pool hands out the last job first.
  for (auto it = fJobs.rbegin(); it != fJobs.rend(); ++it) aVisit(**it);
}
void TThreadPool::FreeJob(TPoolJob* aJob) { TGarbageCollector::Collect(aJob); }
void TThreadPool::FreeRefusedJob(TPoolJob* aJob) { TGarbageCollector::Collect(aJob); }
void TThreadPool::FreeQueuedJob(TPoolJob* aJob) { TGarbageCollector::Collect(aJob); }

bool TThreadPool::WhenNoJobWaits(const std::function<void()>& aAction) {
  std::lock_guard<std::recursive_mutex> g(fJobsLock);
  if (!fJobs.empty()) return false;
  aAction();
  return true;
}

void TThreadPool::EndBusyPeriod() {
  fStarted = false;
  fBusyPeriod = false;
  PoolFinished();
}

uint32_t TThreadPool::DispatchPass() {
  // The last waiting job goes to the first idle worker, and so on.
  uint32_t idleWithoutJob = 0;
  for (auto& worker : fWorkers) {
    if (!ClaimWorker(*worker)) continue;
    for (;;) {
      TPoolJob* job = nullptr;
      {
        std::lock_guard<std::recursive_mutex> g(fJobsLock);
        if (!fJobs.empty()) {
          job = fJobs.back();
          fJobs.pop_back();
          fJobCount = static_cast<uint32_t>(fJobs.size());
        }
      }
      if (job == nullptr) {
        if (ReleaseWorker(*worker)) ++idleWithoutJob;
        break;
      }
      if (JobCanStart(job)) {
        worker->ProcessJob(job);
        break;
      }
      FreeRefusedJob(job);
    }
  }
  return idleWithoutJob;
}

void TThreadPool::Execute() {
  while (!CheckTerminated()) {
    int signalled = platform::WaitForAny(fEventList, platform::kInfinite);
    if (CheckTerminated()) break;
    if (signalled >= 0) {
      if (static_cast<uint32_t>(signalled) == fPoolSize) {
        if (!fStarted) {
          if (fJobCount.load() == 0) continue;
          PoolStarted();
        }
        fStarted = true;
        fBusyPeriod = true;
      } else {
        TPoolWorker& w = *fWorkers[signalled];
        if (w.Status() == TPoolWorkerStatus::pwsReady) {
          if (fDispatchBeforeFree.load()) {
            TPoolJob* finished = w.Job();
            ReleaseWorker(w);
            DispatchPass();
            FreeJob(finished);
          } else {
            FreeJob(w.Job());
            ReleaseWorker(w);
          }
        }
      }
    }
    const uint32_t idleWithoutJob = DispatchPass();
    if (idleWithoutJob == fPoolSize && fJobCount.load() == 0) EndBusyPeriod();
  }
  // Give the workers up to 2 seconds to finish what they hold. Jobs finished from here on are not
  // collected any more and stay with their workers.
  for (int pass = 0; pass < 20 && fStarted; ++pass) {
    uint32_t idle = 0;
    for (auto& worker : fWorkers)
      if (worker->Status() == TPoolWorkerStatus::pwsIdle) ++idle;
    if (idle == fPoolSize)
      EndBusyPeriod();
    else
      Sleep(100);
  }
  PoolTerminated();
}

void TThreadPool::TerminatedSet() {
  fJobWatcher->Set();
  if (Current() != this) WaitFor(INFINITE);
  for (auto& worker : fWorkers) {
    worker->Terminate();
    worker->Busy().Set();
    worker->WaitFor(INFINITE);
  }
}

}  // namespace vm
