#pragma once
// Threaded timers: timers served by one background thread (waking every 50 ms), so that timing
// does not depend on the event loop. A timer fires once per arming: when more than Interval ms
// have passed since it was armed (enabled, its interval changed or a handler set), its stopwatch
// stops and it fires; it fires again only after it has been armed again.
//
// Firing runs OnSynchronizeTimer on the main thread (the timer thread waits for it) and then
// OnTimer on the timer thread. Handlers run without the timer list's lock held, so the main
// thread may change or destroy timers at any time: destroying a timer that is firing waits until
// its handlers have returned (on the main thread, running queued main-thread calls meanwhile). A
// handler may enable, disable or destroy its own timer.
//
// A timer whose OnSynchronizeTimer raises is removed and reads as disabled; an exception of
// OnTimer is reported and the timer stays.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "common/threading/threadex.h"

namespace vm::app {

class TThreadedTimer : public TObjectEx {
  VM_CLASS(TThreadedTimer, Exception)

  TThreadedTimer() = default;
  ~TThreadedTimer() override;
  TThreadedTimer(const TThreadedTimer&) = delete;
  TThreadedTimer& operator=(const TThreadedTimer&) = delete;

  bool Enabled() const;
  void SetEnabled(bool aValue);
  uint32_t Interval() const { return fInterval; }
  void SetInterval(uint32_t aValue);
  void SetOnTimer(std::function<void(TThreadedTimer*)> aHandler);
  void SetOnSynchronizeTimer(std::function<void()> aHandler);
  // Restarts the stopwatch from zero.
  void Reset();

 private:
  friend class TTimerManagerInstance;
  void Update();
  // Under the manager's lock: true when the timer is due; its stopwatch is then stopped.
  bool CheckDue();
  void Fire();

  std::atomic<uint32_t> fInterval{1000};
  std::atomic<bool> fEnabled{false};
  std::atomic<bool> fFailed{false};
  std::mutex fHandlerLock;  // guards the two handlers (set on any thread, read by the timer thread)
  std::function<void(TThreadedTimer*)> fOnTimer;
  std::function<void()> fOnSynchronizeTimer;
  // The stopwatch, guarded by the manager's lock.
  bool fRunning = false;
  std::chrono::steady_clock::time_point fStarted;
};

class TTimerManagerInstance final : public TThreadEx {
  VM_CLASS(TTimerManagerInstance, EThreadExException)

  TTimerManagerInstance();
  ~TTimerManagerInstance() override;

  // Restarts the timer's stopwatch and adds it unless it is listed.
  void StartTimer(TThreadedTimer* aTimer);
  // Restarts the timer's stopwatch without listing it.
  void ResetTimer(TThreadedTimer* aTimer);
  // Removes the timer; waits while its handlers run on the timer thread (not from that thread).
  void StopTimer(TThreadedTimer* aTimer);
  bool Contains(const TThreadedTimer* aTimer);

 protected:
  void Execute() override;
  void TerminatedSet() override;

 private:
  std::unique_ptr<platform::Event> fWaitSignal;
  std::mutex fLock;  // guards fTimers, fFiring and every timer's stopwatch
  std::condition_variable fFired;
  std::vector<TThreadedTimer*> fTimers;
  TThreadedTimer* fFiring = nullptr;
};

// The program-wide manager (created on first use; freed by the unit's finaliser, priority 6).
class TTimerManager {
 public:
  static void AddTimer(TThreadedTimer* aTimer);
  static void RemoveTimer(TThreadedTimer* aTimer);
  static TTimerManagerInstance& Instance();
  static void FreeInstance();
};

}  // namespace vm::app
