#pragma once
// The progress worker: a thread that runs one task (DoWork), reports a title and a percentage to
// the main thread, can be cancelled, and ends in one of four finished states.
//
// Threads: DoWork runs on the worker's own thread and never touches controls. Progress and the
// end reach the main thread only through the synchronised calls "DoProgress" and "DoFinished",
// where OnProgress and OnFinished are read; the owner sets and clears them on the main thread.
// fAborted is atomic: the main thread sets it, the worker reads it.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>

#include "common/threading/threadex.h"

namespace vm::app {

enum class TProgressThreadState : uint8_t { tfBusy = 0, tfCompleted = 1, tfAbortedByUser = 2, tfError = 3 };

// Raised inside a worker's task to end it as cancelled.
VM_EXCEPTION(EProgressThreadAborted, Exception);

class TProgressThreadEx;
using TNotifyProgressEvent =
    std::function<void(TProgressThreadEx* aSender, const std::string& aProgressTitle, int32_t aProgressPercentage)>;
using TNotifyFinishedEvent =
    std::function<void(TProgressThreadEx* aSender, TProgressThreadState aFinishedState, const std::string& aFinishedText)>;
using TOnCheckAbortEx = std::function<void(TProgressThreadEx* aSender, bool& aAbort)>;

class TProgressThreadEx : public TThreadEx {
  VM_CLASS(TProgressThreadEx, EThreadExException)

  // Created paused: the progress dialog starts it.
  explicit TProgressThreadEx(std::string_view aName);
  ~TProgressThreadEx() override;

  // Called by the dialog just before it starts the thread.
  virtual void Init() {}
  virtual void Abort() { fAborted = true; }

  void SetOnFinished(TNotifyFinishedEvent aEvent) { fOnFinished = std::move(aEvent); }
  void SetOnProgress(TNotifyProgressEvent aEvent) { fOnProgress = std::move(aEvent); }
  // Kept for the owners that set it; the worker never calls it.
  void SetOnCheckAbortEx(TOnCheckAbortEx aEvent) { fOnCheckAbort = std::move(aEvent); }

  TProgressThreadState FinishedState() const { return fFinishedState.load(); }
  // The error text of the run (empty unless it ended in tfError); read once the thread ended.
  const std::string& FinishedText() const { return fFinishedText; }
  bool Aborted() const { return fAborted.load(); }

  // Reports closer than this in time and in points are dropped unless forced.
  static constexpr int32_t kMinPercentStep = 4;
  static constexpr std::chrono::milliseconds kMinReportInterval{100};

 protected:
  // The task; raising EProgressThreadAborted ends it as cancelled, any other exception as an error.
  virtual void DoWork() {}
  // Worker thread: hands a title and percentage to OnProgress on the main thread (throttled).
  void SetProgress(const std::string& aTitle, int32_t aPercentage, bool aForce = false);
  // Worker thread: marks the task cancelled and leaves it.
  [[noreturn]] void AbortTask();

  void Execute() override;

 private:
  TNotifyFinishedEvent fOnFinished;
  TNotifyProgressEvent fOnProgress;
  TOnCheckAbortEx fOnCheckAbort;
  std::string fProgressTitle;
  int32_t fProgressPercentage = 0;
  std::atomic<TProgressThreadState> fFinishedState{TProgressThreadState::tfBusy};
  std::string fFinishedText;
  std::atomic<bool> fAborted{false};
  std::chrono::steady_clock::time_point fStopwatch{};  // when the last report was made
};

}  // namespace vm::app
