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
//
// Time: every timer of the program, threaded or on the main thread (TWindowTimer), reads the one
// time source of TTimerClock: the steady clock, or a clock that a test moves by hand
// (TManualClock), so that tests wait for what a timer does, never for the time to pass.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "common/threading/threadex.h"

class QTimer;

namespace vm::app {

// A source of milliseconds that never go back.
class TTimeSource {
 public:
  virtual ~TTimeSource() = default;
  virtual uint64_t NowMs() const = 0;
};

// The program's one time source for timers. Timers that wait register a waker, which is called
// (on the thread that moved the time) whenever the source is replaced or a hand-moved clock moves,
// so that they look at the time again.
class TTimerClock {
 public:
  using TWakerId = uint64_t;
  static uint64_t NowMs();
  // Replaces the time source (null: the steady clock) and wakes the timers.
  static void SetSource(TTimeSource* aSource);
  static TWakerId AddWaker(std::function<void()> aWaker);
  // Once it returns, the waker is not running and will not be called again.
  static void RemoveWaker(TWakerId aId);
  // Calls every waker.
  static void Wake();
};

// A clock that stands still until Advance moves it; the program's time source while it lives.
class TManualClock final : public TTimeSource {
 public:
  explicit TManualClock(uint64_t aStartMs = 1000000);
  ~TManualClock() override;
  TManualClock(const TManualClock&) = delete;
  TManualClock& operator=(const TManualClock&) = delete;

  uint64_t NowMs() const override { return fNow.load(); }
  // Moves the time on and wakes the timers.
  void Advance(uint64_t aMs);

 private:
  std::atomic<uint64_t> fNow;
};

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
  // The stopwatch (TTimerClock milliseconds), guarded by the manager's lock.
  bool fRunning = false;
  uint64_t fStarted = 0;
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
  // Returns once the timer thread has checked every timer after this call (not from that thread):
  // what was due by then has fired.
  void WaitForPass();

 protected:
  void Execute() override;
  void TerminatedSet() override;

 private:
  // Waits under fLock until aDone holds; on the main thread it serves queued calls meanwhile.
  void WaitLocked(std::unique_lock<std::mutex>& aLock, const std::function<bool()>& aDone);
  std::unique_ptr<platform::Event> fWaitSignal;
  std::atomic<bool> fWoken{false};  // fWaitSignal was set by the clock's waker, not to terminate
  TTimerClock::TWakerId fWaker = 0;
  std::mutex fLock;  // guards fTimers, fFiring, fPasses and every timer's stopwatch
  std::condition_variable fFired;  // a firing or a pass ended
  uint64_t fPasses = 0;
  std::vector<TThreadedTimer*> fTimers;
  TThreadedTimer* fFiring = nullptr;
};

// A timer of the main thread: fires every Interval ms while enabled (the first time Interval ms
// after it was enabled or its interval changed), by the time of TTimerClock. Created, used and
// destroyed on the main thread; its handler runs there.
class TWindowTimer {
 public:
  TWindowTimer();
  ~TWindowTimer();
  TWindowTimer(const TWindowTimer&) = delete;
  TWindowTimer& operator=(const TWindowTimer&) = delete;

  bool Enabled() const { return fEnabled; }
  void SetEnabled(bool aValue);
  uint32_t Interval() const { return fInterval; }
  // A new interval restarts the wait of an enabled timer.
  void SetInterval(uint32_t aValue);
  void SetOnTimer(std::function<void()> aHandler) { fOnTimer = std::move(aHandler); }

 private:
  void Arm();
  void Check();

  std::unique_ptr<QTimer> fWake;  // wakes Check when the time is due by the steady clock
  TTimerClock::TWakerId fWaker = 0;
  std::function<void()> fOnTimer;
  uint32_t fInterval = 1000;
  bool fEnabled = false;
  uint64_t fDue = 0;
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
