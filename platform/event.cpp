#include "platform/event.h"

#include <algorithm>
#include <chrono>

namespace vm::platform {

// A thread parked in WaitForAny. An event that is set marks every parked waiter as notified; the
// waiter then scans its events again in index order.
struct Event::Waiter {
  std::mutex lock;  // guards notified
  std::condition_variable cond;
  bool notified = false;
};

Event::Event(bool aManualReset, bool aInitialState, std::string aName)
    : fManualReset(aManualReset), fName(std::move(aName)), fSignaled(aInitialState) {}

Event::~Event() = default;

void Event::Set() {
  std::lock_guard<std::mutex> g(fLock);
  fSignaled = true;
  if (fManualReset)
    fCond.notify_all();
  else
    fCond.notify_one();
  // Lock order is always event, then waiter.
  for (Waiter* w : fWaiters) {
    std::lock_guard<std::mutex> wg(w->lock);
    w->notified = true;
    w->cond.notify_one();
  }
}

void Event::Reset() {
  std::lock_guard<std::mutex> g(fLock);
  fSignaled = false;
}

bool Event::IsSet() const {
  std::lock_guard<std::mutex> g(fLock);
  return fSignaled;
}

bool Event::Wait(uint32_t aTimeoutMs) {
  std::unique_lock<std::mutex> g(fLock);
  auto ready = [this] { return fSignaled; };
  if (aTimeoutMs == kInfinite) {
    fCond.wait(g, ready);
  } else if (!fCond.wait_for(g, std::chrono::milliseconds(aTimeoutMs), ready)) {
    return false;
  }
  if (!fManualReset) fSignaled = false;
  return true;
}

int WaitForAny(std::span<Event* const> aEvents, uint32_t aTimeoutMs) {
  if (aEvents.empty() || aEvents.size() > kMaxWaitObjects) return kWaitFailed;
  if (std::find(aEvents.begin(), aEvents.end(), nullptr) != aEvents.end()) return kWaitFailed;
  using Clock = std::chrono::steady_clock;
  const bool infinite = aTimeoutMs == kInfinite;
  const auto deadline = Clock::now() + std::chrono::milliseconds(infinite ? 0 : aTimeoutMs);
  Event::Waiter waiter;

  auto unregister = [&](size_t aCount) {
    for (size_t i = 0; i < aCount; ++i) {
      Event* e = aEvents[i];
      std::lock_guard<std::mutex> g(e->fLock);
      auto it = std::find(e->fWaiters.begin(), e->fWaiters.end(), &waiter);
      if (it != e->fWaiters.end()) e->fWaiters.erase(it);
    }
  };

  for (;;) {
    // Scan in index order. An event found clear gets the waiter parked on it before the next one
    // is looked at, so a signal given between two looks is never missed.
    int found = kWaitTimeout;
    size_t parked = 0;
    for (size_t i = 0; i < aEvents.size(); ++i) {
      Event* e = aEvents[i];
      std::lock_guard<std::mutex> g(e->fLock);
      if (e->fSignaled) {
        if (!e->fManualReset) e->fSignaled = false;
        found = static_cast<int>(i);
        break;
      }
      e->fWaiters.push_back(&waiter);
      parked = i + 1;
    }
    if (found != kWaitTimeout) {
      unregister(parked);
      return found;
    }
    bool timedOut = false;
    {
      std::unique_lock<std::mutex> wg(waiter.lock);
      if (infinite) {
        waiter.cond.wait(wg, [&] { return waiter.notified; });
      } else {
        timedOut = !waiter.cond.wait_until(wg, deadline, [&] { return waiter.notified; });
      }
      waiter.notified = false;
    }
    unregister(parked);
    if (timedOut) {
      // One last look, without waiting, so that a signal racing the deadline is not lost.
      for (size_t i = 0; i < aEvents.size(); ++i) {
        Event* e = aEvents[i];
        std::lock_guard<std::mutex> g(e->fLock);
        if (e->fSignaled) {
          if (!e->fManualReset) e->fSignaled = false;
          return static_cast<int>(i);
        }
      }
      return kWaitTimeout;
    }
  }
}

}  // namespace vm::platform
