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
  if (fStatus.load() == TPoolWorkerStatus::pwsReady) delete fJob;
}

void TPoolWorker::TerminatedSet() { fBusy->Set(); }

void TPoolWorker::ProcessJob(TPoolJob* aJob, bool aDirect) {
  fJob = aJob;
  fDirect = aDirect;
  fStatus = TPoolWorkerStatus::pwsBusy;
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
    TPoolJob* job = fJob;
    if (job == nullptr) continue;
    if (!fDirect) {
      RunJob(job);
      fStatus = TPoolWorkerStatus::pwsReady;
      fReady->Set();
      continue;
    }
    // Direct jobs: freed here, and the next one is taken without a round through the dispatcher.
    // Once the source has made this worker idle, another thread may hand it a job at once: fJob
    // and the status then belong to that thread.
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
}

}  // namespace vm
