#include "common/threading/threadpool/worker.h"

#include "common/utils/exceptionhandler.h"

namespace vm {

TPoolWorker::TPoolWorker(std::string_view aThreadName, uint32_t aWorkerId)
    : TThreadEx(aThreadName, false), fWorkerId(aWorkerId) {
  fBusy = CreateEvent(this, "fBusy");
  fReady = CreateEvent(this, "fReady");
  AfterConstruction();
}

TPoolWorker::~TPoolWorker() {
  TerminateAndWait();
  if (fStatus.load() == TPoolWorkerStatus::pwsReady) delete fJob;
}

void TPoolWorker::TerminatedSet() { fBusy->Set(); }

void TPoolWorker::ProcessJob(TPoolJob* aJob) {
  fJob = aJob;
  fStatus = TPoolWorkerStatus::pwsBusy;
  fBusy->Set();
}

void TPoolWorker::Execute() {
  while (!CheckTerminated()) {
    if (!fBusy->Wait(platform::kInfinite)) continue;
    if (CheckTerminated()) break;
    TPoolJob* job = fJob;
    if (job == nullptr) continue;
    try {
      try {
        job->BeforeExecute(fWorkerId);
        job->Execute(fWorkerId);
      } catch (...) {
        job->AfterExecute(fWorkerId);
        throw;
      }
      job->AfterExecute(fWorkerId);
    } catch (const std::exception& e) {
      // The worker goes on: the failure becomes a handled error report.
      HandleException(e);
    } catch (...) {
      HandleException(Exception("Unknown exception in a pool job"));
    }
    ++fJobsDone;
    fStatus = TPoolWorkerStatus::pwsReady;
    fReady->Set();
  }
}

}  // namespace vm
