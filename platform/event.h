#pragma once
// Events in the manner of kernel events: manual reset (stays set until Reset) or auto reset (one
// successful wait consumes the signal). WaitForAny waits on up to kMaxWaitObjects events at once
// and reports the lowest-indexed signalled one, consuming only that one.
//
// An event may be named; the name is for diagnostics only (events are local to the process).
#include <atomic>
#include <condition_variable>  // kept for users that rely on it through this header
#include <cstdint>
#include <mutex>
#include <span>
#include <string>
#include <vector>

namespace vm::platform {

inline constexpr uint32_t kInfinite = 0xFFFFFFFFu;
inline constexpr size_t kMaxWaitObjects = 64;
// WaitForAny's result when no event was signalled within the time-out.
inline constexpr int kWaitTimeout = -1;
// WaitForAny's result for an empty or oversized list.
inline constexpr int kWaitFailed = -2;
// WaitForAnyOrFd's result when the descriptor became ready.
inline constexpr int kWaitDescriptor = -3;

namespace detail {
// A thread parked in a wait (see event.cpp). Never freed: recycled between threads.
struct EventWaiter {
  // 0: not notified, 1: notified, 2: asleep and waiting to be notified, 3: asleep in a poll of a
  // descriptor and of wakeFd (see WaitForAnyOrFd).
  std::atomic<uint32_t> state{0};
  // An eventfd that wakes a poll; made by the first WaitForAnyOrFd of the thread that holds this
  // waiter and closed when that thread ends.
  int wakeFd = -1;
  // Set calls between their look at state and their write to wakeFd; the thread that owns the
  // waiter closes wakeFd at its end only once none is in between.
  std::atomic<uint32_t> writers{0};
  EventWaiter* nextFree = nullptr;  // guarded by the pool's lock
};
}  // namespace detail

// Wake-ups owed by Event::Set(EventWakeups&): the event is set at once, its waiters are woken by
// Deliver (or the destructor). Lets a caller set an event while it holds a lock of its own and
// wake the waiters once it has let go of it, so that they do not run straight into that lock.
class EventWakeups {
 public:
  EventWakeups() = default;
  ~EventWakeups() { Deliver(); }
  EventWakeups(const EventWakeups&) = delete;
  EventWakeups& operator=(const EventWakeups&) = delete;

  void Deliver();
  bool Empty() const { return fCount == 0 && fMore.empty(); }

 private:
  friend class Event;
  void Add(detail::EventWaiter* aWaiter);

  detail::EventWaiter* fInline[4] = {};
  size_t fCount = 0;
  std::vector<detail::EventWaiter*> fMore;
};

class Event;
namespace detail {
int WaitEvents(std::span<Event* const> aEvents, uint32_t aTimeoutMs, int aFd, short aPollEvents, short* aReady);
}  // namespace detail

class Event {
 public:
  Event(bool aManualReset, bool aInitialState, std::string aName = {});
  ~Event();
  Event(const Event&) = delete;
  Event& operator=(const Event&) = delete;

  void Set();
  // Sets the event now and leaves the waking of its waiters to aWakeups.
  void Set(EventWakeups& aWakeups);
  void Reset();
  // Waits until signalled (consuming the signal of an auto-reset event); false on time-out.
  bool Wait(uint32_t aTimeoutMs = kInfinite);
  // The state without waiting or consuming.
  bool IsSet() const;
  bool ManualReset() const { return fManualReset; }
  const std::string& Name() const { return fName; }

 private:
  friend int detail::WaitEvents(std::span<Event* const>, uint32_t, int, short, short*);

  const bool fManualReset;
  const std::string fName;
  // Guards fSignaled and fWaiters.
  mutable std::mutex fLock;
  bool fSignaled;
  // Threads currently parked on this event (by Wait or WaitForAny).
  std::vector<detail::EventWaiter*> fWaiters;
};

// Waits until one of aEvents is signalled; returns the lowest index among the signalled ones and
// consumes only that event's signal (when it auto-resets). Returns kWaitTimeout on time-out and
// kWaitFailed for an empty list, a null entry or more than kMaxWaitObjects events.
int WaitForAny(std::span<Event* const> aEvents, uint32_t aTimeoutMs = kInfinite);

// WaitForAny that also watches one descriptor: the thread sleeps in one poll of aFd (for
// aPollEvents; aFd < 0 or no events watches none) and of an eventfd that Set uses to wake it.
// Returns kWaitDescriptor with aReady set to the descriptor's poll result when it became ready
// before any event was found signalled (no event's signal is consumed then); otherwise as
// WaitForAny. A descriptor is the thread's own: a thread waits on its own socket without a second
// thread between it and the system.
int WaitForAnyOrFd(std::span<Event* const> aEvents, int aFd, short aPollEvents, short& aReady,
                   uint32_t aTimeoutMs = kInfinite);

}  // namespace vm::platform
