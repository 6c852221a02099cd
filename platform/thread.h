#pragma once
// System threads and the main thread's call queue.
//
// A Thread runs one function on a new system thread and knows that thread's operating-system id
// from construction on. The main thread is the thread that started the program (recorded when
// this library is loaded); other threads hand it calls through RunOnMainThread (or, without
// waiting, QueueOnMainThread), and the main thread runs them when it calls CheckSynchronize (a
// console program from its wait loops, a GUI program from its event loop after the wake-up hook
// has told it that calls wait).
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace vm::platform {

// The operating system's id of the calling thread.
uint32_t CurrentThreadId();

// The id of the program's main thread, or 0 when none is recorded.
uint32_t MainThreadId();
// Records aId as the main thread (0 forgets it: calls for the main thread then cannot be made).
void SetMainThreadId(uint32_t aId);
bool IsMainThread();

// Names the calling thread for debuggers and process listings; the system keeps at most 15 bytes
// of it (cut at a character boundary).
void SetCurrentThreadName(std::string_view aName);
// The system's (possibly cut) name of the calling thread.
std::string CurrentThreadName();

// Marks the thread aThreadId of this process (an id as CurrentThreadId gives it) as background
// work for the scheduler (SCHED_BATCH at its present nice value): waking it does not preempt the
// thread that woke it. A hand-off between threads (socket thread to worker, worker to the waiting
// caller) otherwise often has the woken thread push its waker off the processor just before the
// waker would have gone to sleep by itself, which costs two extra context switches. Such a thread
// may wait longer for a processor when the machine is busy: not for threads whose latency matters
// under load (a service's connections). False when the system refused (nothing changes then).
bool SetThreadBackground(uint32_t aThreadId);
// Whether the thread aThreadId of this process is marked so.
bool ThreadIsBackground(uint32_t aThreadId);

// The stack size of the threads the calling thread starts while this object lives (0: the
// system's default). For threads that are many and shallow, such as one per connection: a smaller
// stack keeps the address space of a thousand idle threads small.
class ScopedThreadStackSize {
 public:
  explicit ScopedThreadStackSize(size_t aBytes);
  ~ScopedThreadStackSize();
  ScopedThreadStackSize(const ScopedThreadStackSize&) = delete;
  ScopedThreadStackSize& operator=(const ScopedThreadStackSize&) = delete;

 private:
  size_t fPrevious;
};

// The most memory arenas the allocator keeps: each arena reserves address space of its own, and
// without a cap a process with many threads gets up to eight per processor. Set at program start
// (unless MALLOC_ARENA_MAX says otherwise).
inline constexpr int kMallocArenaMax = 4;
// Blocks below this size come from the arenas, not from a mapping of their own: a message of a
// megabyte received again and again then reuses freed memory instead of mapping, faulting in and
// unmapping 256 fresh pages each time (the allocator's own sliding threshold does not always settle
// on it). Free memory at an arena's top is given back once it exceeds kMallocTrimThreshold. Set at
// program start unless MALLOC_MMAP_THRESHOLD_ or MALLOC_TRIM_THRESHOLD_ say otherwise.
inline constexpr int kMallocMmapThreshold = 8 * 1024 * 1024;
inline constexpr int kMallocTrimThreshold = 16 * 1024 * 1024;

class Thread {
 public:
  // Starts aBody on a new system thread; returns once the thread's id is known.
  explicit Thread(std::function<void()> aBody);
  // Joins the thread if that has not been done.
  ~Thread();
  Thread(const Thread&) = delete;
  Thread& operator=(const Thread&) = delete;

  uint32_t Id() const { return fId; }
  // Waits for the body to return. Called from the thread itself it detaches the thread instead.
  void Join();

 private:
  struct Impl;
  std::unique_ptr<Impl> fImpl;
  uint32_t fId = 0;
};

// Runs aCall on the main thread and waits until it has run; an exception it raises is raised
// again here. Called on the main thread it runs aCall directly.
void RunOnMainThread(const std::function<void()>& aCall);

// Queues aCall for the main thread and returns at once; calls of both kinds run in the order they
// were queued. What aCall raises is dropped: it should handle its own errors.
void QueueOnMainThread(std::function<void()> aCall);

// Runs the calls queued for the main thread. Waits up to aTimeoutMs for the first one when none
// is queued. Returns true when at least one call ran. Does nothing off the main thread.
bool CheckSynchronize(uint32_t aTimeoutMs = 0);

// Called (on the queuing thread) each time a call is queued for the main thread, so that an event
// loop can wake up and call CheckSynchronize. Pass an empty function to remove it.
void SetSynchronizeWakeup(std::function<void()> aWakeup);

}  // namespace vm::platform
