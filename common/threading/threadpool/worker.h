#pragma once
// TPoolWorker: one worker thread of a thread pool. The dispatcher hands it a job (ProcessJob sets
// fBusy); the worker runs it and signals fReady; the dispatcher collects the job and makes the
// worker idle again. Status and job pass between the two threads only through these events.
//
// A direct job (ProcessJob with aDirect) comes from any thread without the dispatcher: the worker
// runs it, frees it itself and asks its job source for the next direct job, going idle (without
// signalling fReady) when there is none.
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

class TPoolWorker;

// Where a worker that finished a direct job finds the next one.
class TDirectJobSource {
 public:
  // The next direct job for aWorker (which stays busy with it and has it as its Job), or null after
  // clearing the worker's job and making it idle.
  virtual TPoolJob* TakeDirectJob(TPoolWorker& aWorker) = 0;

 protected:
  ~TDirectJobSource() = default;
};

class TPoolWorker final : public TThreadEx {
  VM_CLASS(TPoolWorker, EPoolWorkerException)

  // Starts running at once.
  TPoolWorker(std::string_view aThreadName, uint32_t aWorkerId, TDirectJobSource* aDirectSource = nullptr);
  // Runs a job handed over that its thread never got to, and frees the job in hand once it is
  // finished and not collected (pwsReady).
  ~TPoolWorker() override;

  // Hands over a job and marks the worker busy; the caller has made sure the worker was idle.
  // With aWakeups the worker is woken when they are delivered (after the caller's lock is let go).
  void ProcessJob(TPoolJob* aJob, bool aDirect = false, platform::EventWakeups* aWakeups = nullptr);

  uint32_t WorkerId() const { return fWorkerId; }
  TPoolJob* Job() const { return fJob; }
  uint32_t JobsDone() const { return fJobsDone.load(); }
  platform::Event& Busy() { return *fBusy; }
  platform::Event& Ready() { return *fReady; }
  TPoolWorkerStatus Status() const { return fStatus.load(); }
  void SetStatus(TPoolWorkerStatus aStatus) { fStatus = aStatus; }
  // For a job source: the job the worker goes on with (it stays busy), without a wake-up.
  void SetJob(TPoolJob* aJob) { fJob = aJob; }

 protected:
  void Execute() override;
  void TerminatedSet() override;

 private:
  void RunJob(TPoolJob* aJob);
  // Runs the job handed over (and, for a direct job, the ones its source hands on).
  void RunHandedJob(TPoolJob* aJob);

  std::unique_ptr<platform::Event> fBusy;   // a job was handed over
  TPoolJob* fJob = nullptr;
  bool fDirect = false;  // fJob is a direct job
  TDirectJobSource* const fDirectSource;
  std::atomic<uint32_t> fJobsDone{0};
  std::atomic<TPoolWorkerStatus> fStatus{TPoolWorkerStatus::pwsIdle};
  std::unique_ptr<platform::Event> fReady;  // the job in hand is done
  const uint32_t fWorkerId;
};

}  // namespace vm
