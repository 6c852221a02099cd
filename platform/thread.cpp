/*
 * Starts and joins threads over pthreads, names and schedules them, and carries calls from other
 * threads to the main one. RunOnMainThread and QueueOnMainThread put a record in one shared queue
 * and then call the wakeup; CheckSynchronize takes the records out in order and runs them on the
 * main thread. A caller of RunOnMainThread on another thread sleeps until its record is marked
 * done, so the main thread has to keep calling CheckSynchronize while others may wait.
 */
#include "platform/thread.h"

#include <malloc.h>
#include <pthread.h>
#include <sched.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <exception>
#include <future>
#include <mutex>
#include <system_error>
#include <thread>
#include <algorithm>
#include <climits>
#include <cstdlib>

namespace vm::platform {

uint32_t CurrentThreadId() {
  thread_local const uint32_t id = static_cast<uint32_t>(syscall(SYS_gettid));
  return id;
}

namespace {

// The library is loaded (and this runs) on the thread that starts the program.
std::atomic<uint32_t> gMainThreadId{CurrentThreadId()};

// With owned null the record lies on the stack of a waiting RunOnMainThread and is gone soon after
// done is seen; with owned set it is on the heap and CheckSynchronize deletes it.
struct PendingCall {
  const std::function<void()>* call;
  std::exception_ptr error;
  bool done = false;
  std::unique_ptr<std::function<void()>> owned;  // a queued call nobody waits for: freed after it ran
};

struct MainQueue {
  std::mutex lock;                 // guards calls and every PendingCall::done/error
  std::condition_variable queued;  // a call was queued
  std::condition_variable ran;     // a call has run
  std::deque<PendingCall*> calls;
  std::function<void()> wakeup;    // guarded by lock
};

MainQueue& Queue() {
  static MainQueue* q = new MainQueue;  // never freed: threads may use it during program exit
  return *q;
}

}  // namespace

uint32_t MainThreadId() { return gMainThreadId.load(); }
// Calls still queued go to the new main thread, since CheckSynchronize compares ids when it is
// called.
void SetMainThreadId(uint32_t aId) { gMainThreadId.store(aId); }
bool IsMainThread() { return CurrentThreadId() == gMainThreadId.load(); }

void SetCurrentThreadName(std::string_view aName) {
  std::string cut(aName.substr(0, 15));
  // Do not leave half a UTF-8 sequence at the end.
  if (aName.size() > 15) {
    // Example: 14 ASCII letters and "é" make 16 bytes, cut to 15. start stays 15, and the byte
    // before it is the lead 0xC3, which needs 2 bytes but has 1, so the name shrinks to 14.
    size_t n = cut.size();
    size_t start = n;
    while (start > 0 && (static_cast<unsigned char>(cut[start - 1]) & 0xC0) == 0x80) --start;
    if (start > 0) {
      unsigned char lead = static_cast<unsigned char>(cut[start - 1]);
      size_t need = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
      if (lead >= 0xC0 && n - (start - 1) < need) cut.resize(start - 1);
    }
  }
  pthread_setname_np(pthread_self(), cut.c_str());
}

bool SetThreadBackground(uint32_t aThreadId) {
  sched_param param{};
  param.sched_priority = 0;
  return sched_setscheduler(static_cast<pid_t>(aThreadId), SCHED_BATCH, &param) == 0;
}

bool ThreadIsBackground(uint32_t aThreadId) { return sched_getscheduler(static_cast<pid_t>(aThreadId)) == SCHED_BATCH; }

std::string CurrentThreadName() {
  char buf[32] = {};
  if (pthread_getname_np(pthread_self(), buf, sizeof buf) != 0) return {};
  return buf;
}

namespace {

// Stack size for threads that this thread starts; 0 keeps the default.
thread_local size_t tStackSize = 0;

// Caps the allocator's arenas and fixes its mapping and trimming thresholds when the program starts.
struct ArenaCap {
  ArenaCap() {
    if (!getenv("MALLOC_ARENA_MAX")) mallopt(M_ARENA_MAX, kMallocArenaMax);
    // Either variable being set leaves both thresholds to the environment.
    if (!getenv("MALLOC_MMAP_THRESHOLD_") && !getenv("MALLOC_TRIM_THRESHOLD_")) {
      mallopt(M_MMAP_THRESHOLD, kMallocMmapThreshold);
      mallopt(M_TRIM_THRESHOLD, kMallocTrimThreshold);
    }
  }
} gArenaCap;

struct StartData {
  std::function<void()> body;
  std::promise<uint32_t> id;
};

void* ThreadMain(void* aData) {
  std::unique_ptr<StartData> data(static_cast<StartData*>(aData));
  // Sent before the body runs, because the Thread constructor blocks on it; the body may be
  // running before that constructor returns.
  data->id.set_value(CurrentThreadId());
  std::function<void()> body = std::move(data->body);
  data.reset();
  body();
  return nullptr;
}

}  // namespace

ScopedThreadStackSize::ScopedThreadStackSize(size_t aBytes) : fPrevious(tStackSize) { tStackSize = aBytes; }
ScopedThreadStackSize::~ScopedThreadStackSize() { tStackSize = fPrevious; }

struct Thread::Impl {
  pthread_t thread{};
  bool joinable = false;
};

Thread::Thread(std::function<void()> aBody) : fImpl(std::make_unique<Impl>()) {
  auto data = std::make_unique<StartData>();
  data->body = std::move(aBody);
  // Taken before the thread starts, because the thread frees data, promise included, in its own
  // time.
  std::future<uint32_t> idFuture = data->id.get_future();
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  if (tStackSize > 0) pthread_attr_setstacksize(&attr, std::max<size_t>(tStackSize, PTHREAD_STACK_MIN));
  const int rc = pthread_create(&fImpl->thread, &attr, ThreadMain, data.get());
  pthread_attr_destroy(&attr);
  if (rc != 0) throw std::system_error(rc, std::generic_category(), "cannot start a thread");
  data.release();  // the thread owns it now
  fImpl->joinable = true;
  fId = idFuture.get();
}

Thread::~Thread() { Join(); }

void Thread::Join() {
  if (!fImpl->joinable) return;
  // Cleared first, so that a second Join, such as the destructor's, returns at once.
  fImpl->joinable = false;
  if (pthread_equal(fImpl->thread, pthread_self())) {
    pthread_detach(fImpl->thread);  // a thread cannot join itself; it ends on its own
    return;
  }
  pthread_join(fImpl->thread, nullptr);
}

void RunOnMainThread(const std::function<void()>& aCall) {
  if (IsMainThread()) {
    aCall();
    return;
  }
  MainQueue& q = Queue();
  PendingCall pending{&aCall, nullptr, false, nullptr};
  std::function<void()> wakeup;
  {
    std::lock_guard<std::mutex> g(q.lock);
    q.calls.push_back(&pending);
    wakeup = q.wakeup;
  }
  q.queued.notify_all();
  // Called on a copy with the lock released, so that the wakeup may itself use the queue without a
  // deadlock.
  if (wakeup) wakeup();
  std::unique_lock<std::mutex> g(q.lock);
  q.ran.wait(g, [&] { return pending.done; });
  if (pending.error) std::rethrow_exception(pending.error);
}

void QueueOnMainThread(std::function<void()> aCall) {
  MainQueue& q = Queue();
  auto pending = std::make_unique<PendingCall>();
  pending->owned = std::make_unique<std::function<void()>>(std::move(aCall));
  pending->call = pending->owned.get();
  std::function<void()> wakeup;
  {
    std::lock_guard<std::mutex> g(q.lock);
    q.calls.push_back(pending.release());
    wakeup = q.wakeup;
  }
  q.queued.notify_all();
  if (wakeup) wakeup();
}

bool CheckSynchronize(uint32_t aTimeoutMs) {
  if (!IsMainThread()) return false;
  MainQueue& q = Queue();
  std::unique_lock<std::mutex> g(q.lock);
  if (q.calls.empty() && aTimeoutMs > 0)
    q.queued.wait_for(g, std::chrono::milliseconds(aTimeoutMs), [&] { return !q.calls.empty(); });
  bool any = false;
  while (!q.calls.empty()) {
    PendingCall* p = q.calls.front();
    q.calls.pop_front();
    // Unlocked while the call runs, so that it may queue more calls; this loop runs those too
    // before it returns.
    g.unlock();
    std::exception_ptr error;
    try {
      (*p->call)();
    } catch (...) {
      error = std::current_exception();
    }
    any = true;
    if (p->owned) {
      delete p;  // nobody waits for it; what it raised is dropped
      g.lock();
      continue;
    }
    // The waiter needs this lock to see done, so it cannot return and end the record's life while
    // p is still in use here.
    g.lock();
    p->error = error;
    p->done = true;
    q.ran.notify_all();
  }
  return any;
}

// A copy of the old wakeup taken earlier may still be called after this returns, so what it uses
// must live on.
void SetSynchronizeWakeup(std::function<void()> aWakeup) {
  MainQueue& q = Queue();
  std::lock_guard<std::mutex> g(q.lock);
  q.wakeup = std::move(aWakeup);
}

}  // namespace vm::platform
