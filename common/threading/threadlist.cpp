#include "common/threading/threadlist.h"

#include <atomic>
#include <memory>
#include <mutex>

#include "common/utils/strings.h"
#include "platform/clock.h"
#include "platform/thread.h"

namespace vm::threading {

namespace {

struct Registry {
  std::mutex section;  // guards threads
  std::vector<TThreadObject> threads;  // registration order; removed when their object is freed
};

// The program's registry. Created before main (the main thread registers itself then) and
// forgotten before it is freed at exit, so that late calls do nothing.
std::atomic<Registry*> gRegistry{nullptr};

struct RegistryLifetime {
  RegistryLifetime() {
    auto* r = new Registry;
    TThreadObject main;
    main.ThreadId = platform::CurrentThreadId();
    main.ThreadName = "MainVCL";
    main.LastStateChange = platform::NowUnixMs();
    r->threads.push_back(std::move(main));
    gRegistry.store(r);
  }
  ~RegistryLifetime() {
    Registry* r = gRegistry.exchange(nullptr);
    // Another thread may still be inside a call; take the section once before freeing.
    if (r) {
      { std::lock_guard<std::mutex> g(r->section); }
      delete r;
    }
  }
} gLifetime;

TThreadObject* Newest(Registry& r, uint32_t aThreadId) {
  for (auto it = r.threads.rbegin(); it != r.threads.rend(); ++it)
    if (it->ThreadId == aThreadId) return &*it;
  return nullptr;
}

}  // namespace

std::string_view WaitStateName(TThreadExWaitState aState) {
  switch (aState) {
    case TThreadExWaitState::wsInitializing: return "Initializing";
    case TThreadExWaitState::wsTerminating: return "Terminating";
    case TThreadExWaitState::wsTerminated: return "Terminated";
    case TThreadExWaitState::wsBlocked: return "Blocked";
    case TThreadExWaitState::wsRunning: return "Running";
    case TThreadExWaitState::wsSleeping: return "Sleeping";
    case TThreadExWaitState::wsFinished: return "Finished";
  }
  return "";
}

void TThreadList::AddThread(const void* aThread, uint32_t aThreadId, std::string_view aThreadName) {
  Registry* r = gRegistry.load();
  if (!r) return;
  std::lock_guard<std::mutex> g(r->section);
  for (auto it = r->threads.rbegin(); it != r->threads.rend(); ++it) {
    if (it->Thread == aThread && it->ThreadState != TThreadExWaitState::wsTerminated) return;
  }
  TThreadObject e;
  e.Thread = aThread;
  e.ThreadId = aThreadId;
  e.ThreadName = std::string(aThreadName);
  e.LastStateChange = platform::NowUnixMs();
  r->threads.push_back(std::move(e));
}

void TThreadList::RemoveThread(const void* aThread) {
  Registry* r = gRegistry.load();
  if (!r || aThread == nullptr) return;
  std::lock_guard<std::mutex> g(r->section);
  std::erase_if(r->threads, [&](const TThreadObject& e) { return e.Thread == aThread; });
}

size_t TThreadList::Count() {
  Registry* r = gRegistry.load();
  if (!r) return 0;
  std::lock_guard<std::mutex> g(r->section);
  return r->threads.size();
}

void TThreadList::SetThreadState(uint32_t aThreadId, TThreadExWaitState aThreadState, std::string_view aInfo) {
  Registry* r = gRegistry.load();
  if (!r) return;
  std::lock_guard<std::mutex> g(r->section);
  if (TThreadObject* e = Newest(*r, aThreadId)) {
    e->ThreadState = aThreadState;
    e->ThreadStateInfo = std::string(aInfo);
    e->LastStateChange = platform::NowUnixMs();
  }
}

void TThreadList::SetThreadWaitState(bool aBlocked, std::string_view aInfo) {
  Registry* r = gRegistry.load();
  if (!r) return;
  std::lock_guard<std::mutex> g(r->section);
  if (TThreadObject* e = Newest(*r, platform::CurrentThreadId())) {
    e->ThreadBlocked = aBlocked;
    e->ThreadBlockedInfo = std::string(aInfo);
    e->LastBlockedChange = platform::NowUnixMs();
  }
}

bool TThreadList::GetCurrentThreadObject(TThreadObject& aEntry) {
  return GetThreadObject(platform::CurrentThreadId(), aEntry);
}

bool TThreadList::GetThreadObject(uint32_t aThreadId, TThreadObject& aEntry) {
  Registry* r = gRegistry.load();
  if (!r) return false;
  std::lock_guard<std::mutex> g(r->section);
  TThreadObject* e = Newest(*r, aThreadId);
  if (!e) return false;
  aEntry = *e;
  return true;
}

std::string TThreadList::FormatTime(int64_t aUnixMs) {
  platform::LocalDateTime t = platform::ToLocal(aUnixMs);
  return SafeFormat("%.4d-%.2d-%.2d %.2d:%.2d:%.2d:%.3d",
                    {t.year, t.month, t.day, t.hour, t.minute, t.second, t.millisecond});
}

std::string TThreadList::FormatLine(const TThreadObject& aEntry) {
  std::string line = SafeFormat("%.8x", {aEntry.ThreadId});
  line += " : ";
  line += aEntry.ThreadName;
  line += " - ";
  line += WaitStateName(aEntry.ThreadState);
  line += " (since ";
  line += FormatTime(aEntry.LastStateChange);
  line += ") : ";
  line += aEntry.ThreadStateInfo;
  if (aEntry.ThreadBlocked) {
    line += " - Blocked (since ";
    line += FormatTime(aEntry.LastBlockedChange);
    line += ") : ";
    line += aEntry.ThreadBlockedInfo;
  }
  return line;
}

void TThreadList::Output(std::vector<std::string>& aLines) {
  Registry* r = gRegistry.load();
  if (!r) return;
  std::lock_guard<std::mutex> g(r->section);
  for (const TThreadObject& e : r->threads) aLines.push_back(FormatLine(e));
}

std::vector<std::string> TThreadList::Lines() {
  std::vector<std::string> lines;
  Output(lines);
  return lines;
}

}  // namespace vm::threading
