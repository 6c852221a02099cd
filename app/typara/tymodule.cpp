/*
 * Takes the client modules through their lifecycle and carries their answers to the main thread.
 * The passes of the module list share one loop in RunPass and differ in their log texts, their
 * direction and the module operation they call: loading, starting and settings changes go up the
 * list, stopping and unloading go down it. In the answer queue, Post appends answers and HandOver
 * takes them off the front on the main thread. Both rely on fHandOverPending, guarded by the
 * queue's lock, so that at most one hand-over is outstanding.
 */
#include "app/typara/tymodule.h"

#include <exception>

#include "platform/thread.h"

namespace vm::typara {

// While a module is built or freed, its class's own LogInfo answers (as for any virtual call); it
// is named here so that these lines do not mark the module's lines as uncollected.
TTyparaClientModule::TTyparaClientModule() { TObjectEx::LogInfo("Module created"); }

TTyparaClientModule::~TTyparaClientModule() { TObjectEx::LogInfo("Module destroyed"); }

std::string_view TTyparaClientModule::LogTagName() const {
  // Built on the first call only, under the once flag because several threads may log; the
  // returned view points into the module and ends with it.
  std::call_once(fLogTagOnce, [this] { fLogTagName = "Modules." + std::string(ClassName()); });
  return fLogTagName;
}

void TTyparaClientModule::RaiseDependencyError(const TGlintGuid& aInterfaceId) const {
  RaiseError(SafeFormat("GUID dependency error. \"%s\" requires \"%s\"",
                        {std::string(ClassName()), GUIDToASCII(aInterfaceId)}));
}

void TTyparaClientModule::Log(std::string_view aFormat, FormatArgs aArgs) const {
  // Relaxed order is enough: a thread that does not see the flag yet merely formats one more line.
  if (fInfoUncollected.load(std::memory_order_relaxed)) return;
  LogInfo(SafeFormat(aFormat, aArgs));
}

void TTyparaClientModule::LogInfo(std::string_view aMessage) const {
  // An override that collects lines must not call this one, or the flag is set and later lines of
  // Log no longer reach it.
  fInfoUncollected.store(true, std::memory_order_relaxed);
  TObjectEx::LogInfo(aMessage);
}

// One lifecycle pass: its markers and per-module lines.
struct TTyparaClientModuleList::TPass {
  // before and after are formatted with the index and the class name, failed with the index and
  // the error's message, so their placeholders must come in that order.
  const char* begin;
  const char* end;
  const char* before;
  const char* after;
  const char* failed;
};

void TTyparaClientModuleList::RunPass(const TPass& aPass, bool aDownward,
                                      void (*aCall)(TTyparaClientModule&, IVMKDSClient*), IVMKDSClient* aClient) {
  auto guard = LockGuard();
  LogInfo(aPass.begin);
  const int32_t count = Count();
  for (int32_t n = 0; n < count; ++n) {
    // With three modules a downward pass visits 2, 1, 0, so the module added last is stopped and
    // unloaded first.
    const int32_t i = aDownward ? count - 1 - n : n;
    TTyparaClientModule& module = *Items(i);
    const std::string name(module.ClassName());
    LogInfo(SafeFormat(aPass.before, {i, name}));
    try {
      aCall(module, aClient);
      LogInfo(SafeFormat(aPass.after, {i, name}));
    } catch (const std::exception& e) {
      LogError(SafeFormat(aPass.failed, {i, std::string(e.what())}));
    }
  }
  LogInfo(aPass.end);
}

void TTyparaClientModuleList::Load(IVMKDSClient* aClient) {
  static constexpr TPass pass{"+  [Load]", "- [Load]", "  [Load][%d] Loading Module \"%s\"",
                              "  [Load][%d] Module \"%s\" has been loaded",
                              "  [Load] Loading module at index %d caused an exception: %s"};
  RunPass(pass, false, [](TTyparaClientModule& m, IVMKDSClient* c) { m.Load(c); }, aClient);
}

void TTyparaClientModuleList::Start() {
  static constexpr TPass pass{"+ [Start]", "- [Start]", "  [Start][%d] Starting Module \"%s\"",
                              "  [Start][%d] Module \"%s\" has been started",
                              "  [Start] Starting module at index %d caused an exception: %s"};
  RunPass(pass, false, [](TTyparaClientModule& m, IVMKDSClient*) { m.Start(); }, nullptr);
}

void TTyparaClientModuleList::SettingsChanged() {
  static constexpr TPass pass{"+ [Start]", "- [Start]", "  [Start][%d] Notifying Module \"%s\" of settings changed",
                              "  [Start][%d] Module \"%s\" has been notified",
                              "  [Start] Notifying module at index %d caused an exception: %s"};
  RunPass(pass, false, [](TTyparaClientModule& m, IVMKDSClient*) { m.SettingsChanged(); }, nullptr);
}

void TTyparaClientModuleList::Stop() {
  static constexpr TPass pass{"+ [Stop]", "- [Stop]", "  [Stop][%d] Stopping Module \"%s\"",
                              "  [Stop][%d] Module \"%s\" has been stopped",
                              "  [Stop] Stopping module at index %d caused an exception: %s"};
  RunPass(pass, true, [](TTyparaClientModule& m, IVMKDSClient*) { m.Stop(); }, nullptr);
}

void TTyparaClientModuleList::Unload() {
  static constexpr TPass pass{"+ [Unload]", "Modules unloaded", "  [Unload][%d] Unloading Module \"%s\"",
                              "  [Unload][%d] Module \"%s\" has been unloaded",
                              "Unloading module at index %d caused an exception: %s"};
  RunPass(pass, true, [](TTyparaClientModule& m, IVMKDSClient*) { m.Unload(); }, nullptr);
}

TAnswerQueue& TAnswerQueue::Instance() {
  static TAnswerQueue* queue = new TAnswerQueue;
  return *queue;
}

void TAnswerQueue::Post(std::unique_ptr<TQueuedAnswer> aAnswer) {
  {
    std::lock_guard<std::mutex> guard(fLock);
    fAnswers.push_back(std::move(aAnswer));
    // If three answers come before the hand-over runs, the first asks for it and the other two
    // return here.
    if (fHandOverPending) return;
    fHandOverPending = true;
  }
  platform::QueueOnMainThread([this] { HandOver(); });
}

void TAnswerQueue::Drop(const void* aOwner) {
  // Declared before the guard's block, so it outlives the lock.
  std::vector<std::unique_ptr<TQueuedAnswer>> dropped;
  {
    std::lock_guard<std::mutex> guard(fLock);
    for (auto it = fAnswers.begin(); it != fAnswers.end();) {
      if ((*it)->Owner() == aOwner) {
        dropped.push_back(std::move(*it));
        it = fAnswers.erase(it);
      } else {
        ++it;
      }
    }
  }
  // Freed here, without the lock: freeing an answer frees its request under its list's lock.
}

int32_t TAnswerQueue::Count() {
  std::lock_guard<std::mutex> guard(fLock);
  return static_cast<int32_t>(fAnswers.size());
}

void TAnswerQueue::HandOver() {
  size_t count = 0;
  {
    std::lock_guard<std::mutex> guard(fLock);
    // Fixes this round's size: with three answers queued and two more arriving during delivery,
    // three are delivered now and two wait for the next hand-over.
    count = fAnswers.size();
  }
  for (size_t i = 0; i < count; ++i) {
    std::unique_ptr<TQueuedAnswer> answer;
    {
      std::lock_guard<std::mutex> guard(fLock);
      if (fAnswers.empty()) break;  // a module closed meanwhile dropped its answers
      // Once taken out, the answer is beyond the reach of Drop and ForEachOf. Delivering it
      // without the lock lets its callback post or drop answers without deadlock.
      answer = std::move(fAnswers.front());
      fAnswers.pop_front();
    }
    // An exception leaving this loop would skip the end of the function, and with fHandOverPending
    // still set no later Post would ask for a hand-over.
    try {
      answer->Deliver();
    } catch (const std::exception& e) {
      LogError(SafeFormat("Delivery (%s) raised an exception: %s", {answer->Name(), std::string(e.what())}));
    } catch (...) {
      LogError(SafeFormat("Delivery (%s) raised an exception: %s", {answer->Name(), "unknown exception"}));
    }
    answer.reset();
  }
  {
    std::lock_guard<std::mutex> guard(fLock);
    // Testing and clearing under one lock leaves no gap: a concurrent Post either has its answer
    // seen here or finds the flag cleared and asks itself.
    if (fAnswers.empty()) {
      fHandOverPending = false;
      return;
    }
  }
  platform::QueueOnMainThread([this] { HandOver(); });
}

TTyparaClientModuleList::~TTyparaClientModuleList() {
  auto guard = LockGuard();
  LogInfo("+ [Free] ");
  for (int32_t i = 0; i < Count(); ++i) {
    LogInfo(SafeFormat("  [Free][%d] Destroying module \"%s\"", {i, std::string(Items(i)->ClassName())}));
    // Leaves an empty entry until Clear, so a module's destructor must not expect the earlier
    // entries of the list to be there.
    Items(i).reset();
  }
  Clear();
  LogInfo("- [Free] ");
}

}  // namespace vm::typara
