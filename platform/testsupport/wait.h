#pragma once
// Waiting in tests for what another thread or process does, on the event itself rather than on a
// sleep that guesses how long it takes (a guess a loaded machine proves wrong):
//   Watched<T>   a value that threads change and a test waits on (a condition variable);
//   Gate         a one-way signal: opened once, waited for by anyone;
//   WaitUntil    polls a condition with a short back-off, the last resort for state that nothing
//                signals (a file another process writes, a count inside the code under test).
// Every wait has a limit, so a fault fails the test instead of hanging it; kLongWait is meant to
// be reached only when something is broken.
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <utility>

namespace vm::testing {

// The limit for waits that succeed at once on a healthy run: generous, for loaded machines.
inline constexpr std::chrono::milliseconds kLongWait{60000};

// Waits until aDone() returns true, testing it at once and then after pauses growing from 1 ms to
// 20 ms. True when it did, false when aTimeout passed first.
template <class Predicate>
bool WaitUntil(Predicate&& aDone, std::chrono::milliseconds aTimeout = kLongWait) {
  const auto deadline = std::chrono::steady_clock::now() + aTimeout;
  std::chrono::milliseconds pause{1};
  for (;;) {
    if (aDone()) return true;
    const auto now = std::chrono::steady_clock::now();
    if (now >= deadline) return false;
    std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(pause, deadline - now));
    pause = std::min(pause * 2, std::chrono::milliseconds(20));
  }
}

// A value of type T shared between threads: Update changes it under its lock and wakes every
// waiter; WaitFor sleeps until a condition on it holds.
template <class T>
class Watched {
 public:
  Watched() = default;
  explicit Watched(T aValue) : fValue(std::move(aValue)) {}

  // Calls aChange(T&) and wakes the waiters, both under the lock: a waiter that sees the change
  // may destroy this object at once, so nothing here may touch it once the lock is let go.
  template <class F>
  void Update(F&& aChange) {
    std::lock_guard<std::mutex> guard(fLock);
    aChange(fValue);
    fChanged.notify_all();
  }
  void Set(T aValue) {
    Update([&](T& v) { v = std::move(aValue); });
  }
  // A copy of the value now.
  T Get() const {
    std::lock_guard<std::mutex> guard(fLock);
    return fValue;
  }
  // Waits until aCondition(const T&) holds; false when aTimeout passed first.
  template <class F>
  bool WaitFor(F&& aCondition, std::chrono::milliseconds aTimeout = kLongWait) const {
    std::unique_lock<std::mutex> guard(fLock);
    return fChanged.wait_for(guard, aTimeout, [&] { return aCondition(static_cast<const T&>(fValue)); });
  }

 private:
  mutable std::mutex fLock;
  mutable std::condition_variable fChanged;
  T fValue{};
};

// A signal that is opened once and stays open; any number of threads wait for it.
class Gate {
 public:
  void Open() { fOpen.Set(true); }
  bool IsOpen() const { return fOpen.Get(); }
  // True once the gate is open; false when aTimeout passed first.
  bool Wait(std::chrono::milliseconds aTimeout = kLongWait) const {
    return fOpen.WaitFor([](bool aOpen) { return aOpen; }, aTimeout);
  }

 private:
  Watched<bool> fOpen{false};
};

}  // namespace vm::testing
