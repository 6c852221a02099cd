#pragma once
// TPoolWorker: one worker thread of a thread pool. The dispatcher hands it a job (ProcessJob sets
// fBusy); the worker runs it and signals fReady; the dispatcher collects the job and makes the
// worker idle again. Status and job pass between the two threads only through these events.
#include <atomic>
#include <cstdint>
#include <memory>
#include <string_view>

#include "common/threading/threadex.h"
#include "common/threading/threadpool/job.h"

namespace vm {

VM_EXCEPTION(EPoolWorkerException, Exception);

enum class TPoolWorkerStatus : uint8_t {
  pwsIdle = 0,
  pwsBusy = 1,
  pwsReady = 2,  // finished a job that the dispatcher has not collected yet
};

class TPoolWorker final : public TThreadEx {
  VM_CLASS(TPoolWorker, EPoolWorkerException)

  // Starts running at once.
  TPoolWorker(std::string_view aThreadName, uint32_t aWorkerId);
  // Frees the job in hand only if it was finished and not collected (pwsReady).
  ~TPoolWorker() override;

  void ProcessJob(TPoolJob* aJob);

  uint32_t WorkerId() const { return fWorkerId; }
  TPoolJob* Job() const { return fJob; }
  uint32_t JobsDone() const { return fJobsDone.load(); }
  platform::Event& Busy() { return *fBusy; }
  platform::Event& Ready() { return *fReady; }
  TPoolWorkerStatus Status() const { return fStatus.load(); }
  void SetStatus(TPoolWorkerStatus aStatus) { fStatus = aStatus; }

 protected:
  void Execute() override;
  void TerminatedSet() override;

 private:
  std::unique_ptr<platform::Event> fBusy;   // a job was handed over
  TPoolJob* fJob = nullptr;
  std::atomic<uint32_t> fJobsDone{0};
  std::atomic<TPoolWorkerStatus> fStatus{TPoolWorkerStatus::pwsIdle};
  std::unique_ptr<platform::Event> fReady;  // the job in hand is done
  const uint32_t fWorkerId;
};

}  // namespace vm
