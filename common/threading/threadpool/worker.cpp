#include "common/threading/threadpool/worker.h"

#include "common/utils/exceptionhandler.h"

namespace vm {

TPoolWorker::TPoolWorker(std::string_view aThreadName, uint32_t aWorkerId, TDirectJobSource* aDirectSource)
    : TThreadEx(aThreadName, false), fDirectSource(aDirectSource), fWorkerId(aWorkerId) {
  fBusy = CreateEvent(this, "fBusy");
  fReady = CreateEvent(this, "fReady");
  AfterConstruction();
}

TPoolWorker::~TPoolWorker() {
  TerminateAndWait();
  // A thread ended before it ever ran (terminated before it got going) leaves a job handed to it
  // unrun: it is finished here instead.
  if (fStatus.load() == TPoolWorkerStatus::pwsBusy && fJob != nullptr) RunHandedJob(fJob);
  if (fStatus.load() == TPoolWorkerStatus::pwsReady) delete fJob;
}

void TPoolWorker::TerminatedSet() { fBusy->Set(); }

void TPoolWorker::ProcessJob(TPoolJob* aJob, bool aDirect, platform::EventWakeups* aWakeups) {
  fJob = aJob;
  fDirect = aDirect;
  fStatus = TPoolWorkerStatus::pwsBusy;
  if (aWakeups)
    fBusy->Set(*aWakeups);
  else
    fBusy->Set();
}

void TPoolWorker::RunJob(TPoolJob* aJob) {
  try {
    try {
      aJob->BeforeExecute(fWorkerId);
      aJob->Execute(fWorkerId);
    } catch (...) {
      aJob->AfterExecute(fWorkerId);
      throw;
    }
    aJob->AfterExecute(fWorkerId);
  } catch (const std::exception& e) {
    // The worker goes on: the failure becomes a handled error report.
    HandleException(e);
  } catch (...) {
    HandleException(Exception("Unknown exception in a pool job"));
  }
  ++fJobsDone;
}

void TPoolWorker::Execute() {
  while (!CheckTerminated()) {
    if (!fBusy->Wait(platform::kInfinite)) continue;
    if (CheckTerminated()) break;
    if (fJob != nullptr) RunHandedJob(fJob);
  }
  // A job handed over just before termination was asked for is still run: a job in hand is
  // finished, never dropped (nobody else would free it). None is handed over later: the pool
  // refuses new work before it ends its workers.
  if (fStatus.load() == TPoolWorkerStatus::pwsBusy && fJob != nullptr) RunHandedJob(fJob);
}

void TPoolWorker::RunHandedJob(TPoolJob* aJob) {
  if (!fDirect) {
    RunJob(aJob);
    fStatus = TPoolWorkerStatus::pwsReady;
    fReady->Set();
    return;
  }
  // Direct jobs: freed here, and the next one is taken without a round through the dispatcher.
  // Once the source has made this worker idle, another thread may hand it a job at once: fJob
  // and the status then belong to that thread.
  TPoolJob* job = aJob;
  while (job) {
    RunJob(job);
    delete job;
    if (!fDirectSource) {
      fJob = nullptr;
      fStatus = TPoolWorkerStatus::pwsIdle;
      break;
    }
    job = fDirectSource->TakeDirectJob(*this);
  }
}

}  // namespace vm
