#include "common/threading/threadex.h"

#include <typeinfo>

#include "common/threading/threadlist.h"
#include "common/utils/exceptionhandler.h"
#include "platform/clock.h"
#include "platform/thread.h"

namespace vm {

using threading::TThreadExWaitState;
using threading::TThreadList;

namespace {
thread_local TThreadEx* tCurrent = nullptr;

std::string AddressText(const void* aAddress) {
  return std::to_string(reinterpret_cast<uintptr_t>(aAddress));
}
}  // namespace

TThreadEx::TThreadEx(std::string_view aName, bool aSuspended, bool aNeedsCom)
    : fName(std::string(aName) + ".@" + AddressText(this)), fSuspended(aSuspended), fNeedsCom(aNeedsCom) {
  DebugLog(fName);
  fSystemThread = std::make_unique<platform::Thread>([this] { Body(); });
  fThreadId = fSystemThread->Id();
}

void TThreadEx::AfterConstruction() {
  if (fConstructed.exchange(true)) return;
  if (!fSuspended) fSleepEvent.Set();
}

TThreadEx* TThreadEx::Current() { return tCurrent; }

void TThreadEx::Body() {
  tCurrent = this;
  const uint32_t id = platform::CurrentThreadId();
  platform::SetCurrentThreadName(fName);
  TThreadList::AddThread(this, id, fName);
  CheckTerminated();
  bool normal = false;
  try {
    TThreadList::SetThreadState(id, TThreadExWaitState::wsInitializing, "Runnable");
    try {
      if (!CheckTerminated()) {
        TThreadList::SetThreadState(id, TThreadExWaitState::wsRunning, "Running");
        Execute();
      }
    } catch (...) {
      if (!CheckTerminated()) TThreadList::SetThreadState(id, TThreadExWaitState::wsFinished, "Finished");
      throw;
    }
    if (!CheckTerminated()) TThreadList::SetThreadState(id, TThreadExWaitState::wsFinished, "Finished");
    normal = true;
  } catch (const std::exception& e) {
    // A thread cannot pass an exception on; it is recorded for the error report and kept. One
    // entry for all threads: it shows the last such exception and counts them (a program that
    // runs a thread per connection must not grow an entry per failed connection).
    std::string cls = typeid(e).name();
    if (auto* ve = dynamic_cast<const Exception*>(&e)) cls = std::string(ve->ClassName());
    TExceptionHandler::StoreInfo(kThreadExceptionInfoName, SafeFormat("%s: %s", {cls, e.what()}));
    fFatalException = std::current_exception();
  } catch (...) {
    fFatalException = std::current_exception();
  }
  // Finished must be readable as soon as a waiter sees the end.
  if (normal) fFinished = true;
  fTermEvent.Set();
  tCurrent = nullptr;
}

void TThreadEx::Start() { fSleepEvent.Set(); }

void TThreadEx::Pause() { fSleepEvent.Reset(); }

bool TThreadEx::Running() const { return fSleepEvent.IsSet(); }

bool TThreadEx::CheckTerminated() {
  if (tCurrent == this) fSleepEvent.Wait(platform::kInfinite);
  return fTerminated.load();
}

void TThreadEx::Sleep(uint32_t aMilliseconds) { platform::SleepMs(aMilliseconds); }

void TThreadEx::Terminate() {
  if (fTerminated.load()) {
    DebugLogFmt("TThreadEx.Terminate (%s) - Already terminated!", {fName});
    return;
  }
  DebugLogFmt("TThreadEx.Terminate (%s) - Terminating", {fName});
  TThreadList::SetThreadState(fThreadId, TThreadExWaitState::wsTerminating,
                              "Terminating by " + SafeFormat("%.8x", {platform::CurrentThreadId()}));
  fTerminated = true;
  fSleepEvent.Set();
  TerminatedSet();
  TThreadList::SetThreadState(fThreadId, TThreadExWaitState::wsTerminated, "You have been Terminated");
}

bool TThreadEx::WaitFor(uint32_t aTimeOut) {
  if (!platform::IsMainThread()) return fTermEvent.Wait(aTimeOut);
  // The main thread keeps serving synchronised calls, so a body that synchronises while we wait
  // for it cannot dead-lock against us.
  int64_t remaining = aTimeOut;
  while (remaining >= 0) {
    if (fTermEvent.Wait(100)) return true;
    uint64_t start = platform::TickMs();
    platform::CheckSynchronize(0);
    if (aTimeOut != INFINITE) remaining -= static_cast<int64_t>(platform::TickMs() - start) + 100;
  }
  return false;
}

void TThreadEx::TerminateAndWait() {
  if (!fTerminated.load()) Terminate();
  if (tCurrent != this) WaitFor(INFINITE);
}

void TThreadEx::Synchronize(const std::function<void()>& aMethod, std::string aMethodName) {
  if (aMethodName.empty()) {
    const void* address = &aMethod;
    if (auto* fn = aMethod.target<void (*)()>()) address = reinterpret_cast<const void*>(*fn);
    aMethodName = SafeFormat("0x%.8x", {static_cast<uint64_t>(reinterpret_cast<uintptr_t>(address))});
  }
  if (platform::MainThreadId() == 0) RaiseErrorOf<TThreadEx>("Trying to call Synchronize from a DLL context?");
  if (tCurrent != nullptr) {
    TThreadList::SetThreadWaitState(true, "Synchronizing...");
    try {
      platform::RunOnMainThread(aMethod);
    } catch (const std::exception& e) {
      TThreadList::SetThreadWaitState(false, "Synchronized");
      throw ESynchronizedException(
          SafeFormat("Synchronize (%s) raised an exception: %s", {aMethodName, std::string(e.what())}));
    } catch (...) {
      TThreadList::SetThreadWaitState(false, "Synchronized");
      throw ESynchronizedException(
          SafeFormat("Synchronize (%s) raised an exception: %s", {aMethodName, "unknown exception"}));
    }
    TThreadList::SetThreadWaitState(false, "Synchronized");
  } else if (platform::IsMainThread()) {
    // Logged as an error by the original design; running it directly is what the caller needs.
    aMethod();
  } else {
    platform::RunOnMainThread(aMethod);
  }
}

std::unique_ptr<platform::Event> TThreadEx::CreateEvent(const TObjectEx* aOwner, std::string_view aName) {
  std::string name = aOwner ? std::string(aOwner->ClassName()) : std::string();
  name += '.';
  name += aName;
  name += '@';
  name += AddressText(aOwner);
  return std::make_unique<platform::Event>(false, false, std::move(name));
}

TThreadEx::~TThreadEx() {
  TThreadList::SetThreadState(fThreadId, TThreadExWaitState::wsRunning, "Destroying...");
  DebugLogFmt("TThreadEx.Destroy (%s) - Terminating", {fName});
  if (!fTerminated.load()) {
    LogFatal("TThreadEx.Destroy: the thread was not terminated before its destruction");
    Terminate();
  }
  if (tCurrent != this) {
    WaitFor(INFINITE);
    DebugLogFmt("TThreadEx.Destroy (%s) - Terminated", {fName});
    fSystemThread->Join();
  }
  // Destroyed from its own body (the last owner let go there): the system thread cannot be
  // joined by itself, and platform::Thread leaves it to end on its own.
  fSystemThread.reset();
  // The thread is gone with its object: the registry keeps no entry of it.
  TThreadList::RemoveThread(this);
}

TCrashInstance::TCrashInstance(std::string aError, int32_t aDelay)
    : TThreadEx(kClassName, false), fError(std::move(aError)), fDelay(aDelay) {
  AfterConstruction();
}

TCrashInstance::~TCrashInstance() { TerminateAndWait(); }

void TCrashInstance::Execute() {
  if (fDelay > 0) Sleep(static_cast<uint32_t>(fDelay));
  throw Exception(fError);
}

}  // namespace vm
