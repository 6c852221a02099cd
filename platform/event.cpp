#include "platform/event.h"

#include <linux/futex.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <thread>

namespace vm::platform {

using detail::EventWaiter;

namespace {

// How a wait parks its thread. Each thread has one waiter (a futex word). An event that is set
// collects its parked waiters under its lock, lets go of the lock and only then wakes them: a
// woken thread must not run straight into a lock its waker still holds (it would go back to sleep
// at once and need a second wake-up, which on a busy machine costs a full scheduling round).
//
// Because the waker touches a waiter after letting go of the event's lock, the waiter may by then
// have finished that wait, begun another or even ended its thread. Waiters are therefore never
// freed but recycled, and such a late wake-up is a spurious one: the woken wait looks at its events
// again and parks once more when none is set.

struct WaiterPool {
  std::mutex lock;  // guards free
  EventWaiter* free = nullptr;

  EventWaiter* Take() {
    {
      std::lock_guard<std::mutex> g(lock);
      if (free) {
        EventWaiter* w = free;
        free = w->nextFree;
        w->nextFree = nullptr;
        return w;
      }
    }
    return new EventWaiter();
  }
  void Give(EventWaiter* aWaiter) {
    std::lock_guard<std::mutex> g(lock);
    aWaiter->nextFree = free;
    free = aWaiter;
  }
};

WaiterPool& Pool() {
  // Never destroyed: threads may still wait while static objects are torn down.
  static WaiterPool* pool = new WaiterPool();
  return *pool;
}

// The calling thread's own waiter (plain values, so they stay readable while the thread ends) and
// the object that gives it back to the pool when the thread ends.
thread_local EventWaiter* tWaiter = nullptr;
thread_local bool tWaiterGone = false;

void ReleaseWakeFd(EventWaiter& aWaiter);

struct WaiterReturn {
  bool armed = false;
  ~WaiterReturn() {
    if (tWaiter) {
      ReleaseWakeFd(*tWaiter);
      Pool().Give(tWaiter);
    }
    tWaiter = nullptr;
    tWaiterGone = true;
  }
};
thread_local WaiterReturn tWaiterReturn;

// The calling thread's waiter, or (in a thread-exit destructor that runs after the thread's own
// waiter went back to the pool) one borrowed for this wait only.
class WaiterLease {
 public:
  WaiterLease() {
    if (tWaiterGone) {
      fWaiter = Pool().Take();
      fBorrowed = true;
      return;
    }
    if (!tWaiter) {
      tWaiter = Pool().Take();
      tWaiterReturn.armed = true;  // its first use arranges for the return at thread end
    }
    fWaiter = tWaiter;
  }
  ~WaiterLease() {
    if (fBorrowed) {
      ReleaseWakeFd(*fWaiter);
      Pool().Give(fWaiter);
    }
  }
  WaiterLease(const WaiterLease&) = delete;
  WaiterLease& operator=(const WaiterLease&) = delete;
  EventWaiter* get() const { return fWaiter; }

 private:
  EventWaiter* fWaiter = nullptr;
  bool fBorrowed = false;
};

constexpr uint32_t kIdle = 0;
constexpr uint32_t kNotified = 1;
constexpr uint32_t kAsleep = 2;
constexpr uint32_t kPolling = 3;

uint32_t* FutexWord(std::atomic<uint32_t>& aWord) {
  static_assert(sizeof(std::atomic<uint32_t>) == sizeof(uint32_t));
  return reinterpret_cast<uint32_t*>(&aWord);
}

void Notify(EventWaiter& aWaiter) {
  // Counted before the look at the state: a waiter found polling keeps its descriptor open until
  // this write is done (see ReleaseWakeFd).
  aWaiter.writers.fetch_add(1, std::memory_order_seq_cst);
  const uint32_t before = aWaiter.state.exchange(kNotified, std::memory_order_seq_cst);
  if (before == kAsleep) {
    syscall(SYS_futex, FutexWord(aWaiter.state), FUTEX_WAKE_PRIVATE, 1, nullptr, nullptr, 0);
  } else if (before == kPolling) {
    const uint64_t one = 1;
    [[maybe_unused]] ssize_t n = write(aWaiter.wakeFd, &one, sizeof one);
  }
  aWaiter.writers.fetch_sub(1, std::memory_order_seq_cst);
}

// Closes the waiter's wake-up descriptor when its thread ends (the waiter is not polling then, so
// a Set from now on never writes to it; one already on its way is waited for).
void ReleaseWakeFd(EventWaiter& aWaiter) {
  if (aWaiter.wakeFd < 0) return;
  while (aWaiter.writers.load(std::memory_order_seq_cst) != 0) std::this_thread::yield();
  close(aWaiter.wakeFd);
  aWaiter.wakeFd = -1;
}

using Clock = std::chrono::steady_clock;

// Sleeps until the waiter is notified (true) or the deadline passes (false). Spurious returns of
// the system call are absorbed here; a late notification from an earlier wait is not (the caller
// looks at its events again).
bool Park(EventWaiter& aWaiter, bool aInfinite, Clock::time_point aDeadline) {
  for (;;) {
    uint32_t s = aWaiter.state.load(std::memory_order_acquire);
    if (s == kNotified) return true;
    if (s == kIdle && !aWaiter.state.compare_exchange_strong(s, kAsleep, std::memory_order_acq_rel)) continue;
    timespec ts{};
    timespec* timeout = nullptr;
    if (!aInfinite) {
      const auto left = aDeadline - Clock::now();
      if (left <= Clock::duration::zero()) return false;
      const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(left).count();
      ts.tv_sec = static_cast<time_t>(ns / 1000000000);
      ts.tv_nsec = static_cast<long>(ns % 1000000000);
      timeout = &ts;
    }
    syscall(SYS_futex, FutexWord(aWaiter.state), FUTEX_WAIT_PRIVATE, kAsleep, timeout, nullptr, 0);
  }
}

}  // namespace

Event::Event(bool aManualReset, bool aInitialState, std::string aName)
    : fManualReset(aManualReset), fName(std::move(aName)), fSignaled(aInitialState) {}

Event::~Event() = default;

void EventWakeups::Add(EventWaiter* aWaiter) {
  if (fCount < std::size(fInline))
    fInline[fCount++] = aWaiter;
  else
    fMore.push_back(aWaiter);
}

void EventWakeups::Deliver() {
  for (size_t i = 0; i < fCount; ++i) Notify(*fInline[i]);
  for (EventWaiter* w : fMore) Notify(*w);
  fCount = 0;
  fMore.clear();
}

void Event::Set(EventWakeups& aWakeups) {
  std::lock_guard<std::mutex> g(fLock);
  fSignaled = true;
  // Every parked waiter looks again: one of them consumes an auto-reset signal, the others park
  // once more.
  for (EventWaiter* w : fWaiters) aWakeups.Add(w);
}

void Event::Set() {
  EventWakeups wakeups;
  Set(wakeups);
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
  {
    // Already set: no need to park.
    std::lock_guard<std::mutex> g(fLock);
    if (fSignaled) {
      if (!fManualReset) fSignaled = false;
      return true;
    }
    if (aTimeoutMs == 0) return false;
  }
  Event* self = this;
  return WaitForAny(std::span<Event* const>(&self, 1), aTimeoutMs) == 0;
}

namespace {

// What a poll-parked wait found: notified, the descriptor ready, or the deadline passed.
enum class PollPark { Notified, Descriptor, TimedOut };

PollPark ParkInPoll(EventWaiter& aWaiter, int aFd, short aEvents, short& aReady, bool aInfinite,
                    Clock::time_point aDeadline) {
  for (;;) {
    uint32_t s = aWaiter.state.load(std::memory_order_acquire);
    if (s == kNotified) return PollPark::Notified;
    if (s == kIdle && !aWaiter.state.compare_exchange_strong(s, kPolling, std::memory_order_acq_rel)) continue;
    int timeout = -1;
    if (!aInfinite) {
      const auto left = aDeadline - Clock::now();
      if (left <= Clock::duration::zero()) {
        uint32_t polling = kPolling;
        aWaiter.state.compare_exchange_strong(polling, kIdle, std::memory_order_acq_rel);
        return aWaiter.state.load(std::memory_order_acquire) == kNotified ? PollPark::Notified : PollPark::TimedOut;
      }
      timeout = int(std::min<int64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(left).count() + 1, 1 << 30));
    }
    pollfd fds[2] = {{aWaiter.wakeFd, POLLIN, 0}, {aEvents ? aFd : -1, aEvents, 0}};
    const int n = poll(fds, 2, timeout);
    // Out of the poll: a Set from now on only marks the waiter notified.
    uint32_t polling = kPolling;
    aWaiter.state.compare_exchange_strong(polling, kIdle, std::memory_order_acq_rel);
    if (n > 0 && fds[0].revents) {
      uint64_t count = 0;
      [[maybe_unused]] ssize_t r = read(aWaiter.wakeFd, &count, sizeof count);
    }
    if (n > 0 && fds[1].revents) {
      aReady = fds[1].revents;
      return PollPark::Descriptor;
    }
    if (aWaiter.state.load(std::memory_order_acquire) == kNotified) return PollPark::Notified;
    // A late wake-up of an earlier wait, an interrupted poll or the time-out: look again.
  }
}

}  // namespace

int detail::WaitEvents(std::span<Event* const> aEvents, uint32_t aTimeoutMs, int aFd, short aPollEvents, short* aReady) {
  if (aEvents.empty() || aEvents.size() > kMaxWaitObjects) return kWaitFailed;
  if (std::find(aEvents.begin(), aEvents.end(), nullptr) != aEvents.end()) return kWaitFailed;
  const bool infinite = aTimeoutMs == kInfinite;
  const auto deadline = Clock::now() + std::chrono::milliseconds(infinite ? 0 : aTimeoutMs);
  WaiterLease lease;
  EventWaiter* const waiter = lease.get();
  const bool polls = aReady != nullptr;
  if (polls && waiter->wakeFd < 0) {
    waiter->wakeFd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (waiter->wakeFd < 0) return kWaitFailed;
  }

  auto unregister = [&](size_t aCount) {
    for (size_t i = 0; i < aCount; ++i) {
      Event* e = aEvents[i];
      std::lock_guard<std::mutex> g(e->fLock);
      auto it = std::find(e->fWaiters.begin(), e->fWaiters.end(), waiter);
      if (it != e->fWaiters.end()) {
        // Order does not matter: swap the last one in.
        *it = e->fWaiters.back();
        e->fWaiters.pop_back();
      }
    }
  };

  for (;;) {
    // Cleared before the waiter is parked on any event: a Set that finds it parked (under the
    // event's lock, so after this store) always leaves it notified.
    waiter->state.store(kIdle, std::memory_order_relaxed);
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
      e->fWaiters.push_back(waiter);
      parked = i + 1;
    }
    if (found != kWaitTimeout) {
      unregister(parked);
      return found;
    }
    bool timedOut = false;
    if (polls) {
      const PollPark r = ParkInPoll(*waiter, aFd, aPollEvents, *aReady, infinite, deadline);
      unregister(parked);
      if (r == PollPark::Descriptor) return kWaitDescriptor;
      timedOut = r == PollPark::TimedOut;
    } else {
      timedOut = !Park(*waiter, infinite, deadline);
      unregister(parked);
    }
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

int WaitForAny(std::span<Event* const> aEvents, uint32_t aTimeoutMs) {
  return detail::WaitEvents(aEvents, aTimeoutMs, -1, 0, nullptr);
}

int WaitForAnyOrFd(std::span<Event* const> aEvents, int aFd, short aPollEvents, short& aReady, uint32_t aTimeoutMs) {
  aReady = 0;
  return detail::WaitEvents(aEvents, aTimeoutMs, aFd, aPollEvents, &aReady);
}

}  // namespace vm::platform
