#include "common/windows/registry/notifier.h"

#include <algorithm>

#include "common/utils/exceptionhandler.h"
#include "common/utils/initializer.h"
#include "platform/thread.h"

namespace vm {

// ---------------------------------------------------------------------------------------------
// TCustomRegistryChangeNotifier

TCustomRegistryChangeNotifier::TCustomRegistryChangeNotifier() = default;

TCustomRegistryChangeNotifier::~TCustomRegistryChangeNotifier() {
  try {
    Close();
  } catch (...) {
    // A destructor must not throw; the thread has ended when unregistering fails.
  }
}

bool TCustomRegistryChangeNotifier::Open(platform::RegistryHive aRootKey, std::string_view aKey, bool aRecursive,
                                         uint32_t aEvents) {
  Close();
  std::unique_ptr<platform::RegistryWatch> watch = platform::RegistryWatch::Open(aRootKey, aKey, aRecursive, aEvents);
  if (!watch) return false;
  fRegistry = std::move(watch);
  fRecursive = aRecursive;
  fEvents = aEvents;
  try {
    TRegistryChangeNotifierThread::Instance().RegisterNotifier(*this);
  } catch (...) {
    fRegistry.reset();
    throw;
  }
  fOpened = true;
  return true;
}

void TCustomRegistryChangeNotifier::Close() {
  if (!fOpened) return;
  TRegistryChangeNotifierThread::Instance().UnRegisterNotifier(*this);
  fOpened = false;
  fRegistry.reset();
}

// ---------------------------------------------------------------------------------------------
// TRegistryChangeNotifierThread

namespace {
std::mutex gInstanceLock;  // guards gInstance
TRegistryChangeNotifierThread* gInstance = nullptr;
}  // namespace

TRegistryChangeNotifierThread::TRegistryChangeNotifierThread()
    : TThreadEx("TRegistryChangeNotifierThread", false) {}

TRegistryChangeNotifierThread::~TRegistryChangeNotifierThread() { TerminateAndWait(); }

TRegistryChangeNotifierThread& TRegistryChangeNotifierThread::Instance() {
  std::lock_guard guard(gInstanceLock);
  if (!gInstance) gInstance = TThreadEx::Create<TRegistryChangeNotifierThread>().release();
  return *gInstance;
}

void TRegistryChangeNotifierThread::FreeInstance() {
  TRegistryChangeNotifierThread* thread;
  {
    std::lock_guard guard(gInstanceLock);
    thread = gInstance;
    gInstance = nullptr;
  }
  delete thread;
}

int32_t TRegistryChangeNotifierThread::NotifierCount() {
  std::lock_guard guard(fListLock);
  return static_cast<int32_t>(fNotifierList.size());
}

void TRegistryChangeNotifierThread::WaitListUpdated(std::unique_lock<std::mutex>& aLock, uint64_t aGeneration) {
  // A thread that has ended no longer touches any watch, so there is nothing to wait for.
  fListUpdated.wait(aLock, [&] { return fAdoptedGeneration >= aGeneration || fStopped; });
}

void TRegistryChangeNotifierThread::RegisterNotifier(TCustomRegistryChangeNotifier& aNotifier) {
  if (ThreadId() == platform::CurrentThreadId())
    RaiseError("RegisterNotifier: Cannot register a registry change notifier from a change handler");
  std::lock_guard registerGuard(fRegisterLock);
  std::unique_lock listGuard(fListLock);
  if (static_cast<int32_t>(fNotifierList.size()) >= kMaxRegistryChangeNotifiers)
    RaiseError("Cannot create more than %d registry change notifiers", {kMaxRegistryChangeNotifiers});
  fNotifierList.push_back(&aNotifier);
  const uint64_t generation = ++fListGeneration;
  fListChanged.Signal();
  WaitListUpdated(listGuard, generation);
}

void TRegistryChangeNotifierThread::UnRegisterNotifier(TCustomRegistryChangeNotifier& aNotifier) {
  if (ThreadId() == platform::CurrentThreadId())
    RaiseError("UnRegisterNotifier: Cannot unregister a registry change notifier from a change handler");
  std::lock_guard registerGuard(fRegisterLock);
  std::unique_lock listGuard(fListLock);
  auto it = std::find(fNotifierList.begin(), fNotifierList.end(), &aNotifier);
  if (it == fNotifierList.end()) return;
  fNotifierList.erase(it);
  const uint64_t generation = ++fListGeneration;
  fListChanged.Signal();
  WaitListUpdated(listGuard, generation);
}

void TRegistryChangeNotifierThread::RebuildEventList() {
  {
    std::lock_guard guard(fListLock);
    fEventList.clear();
    for (TCustomRegistryChangeNotifier* notifier : fNotifierList) fEventList.push_back(notifier->fRegistry.get());
    fEventCount = static_cast<int32_t>(fEventList.size());
    fAdoptedGeneration = fListGeneration;
  }
  fListUpdated.notify_all();
}

void TRegistryChangeNotifierThread::TerminatedSet() { fListChanged.Signal(); }

void TRegistryChangeNotifierThread::Execute() {
  RebuildEventList();
  // Only this thread changes fEventList, so it reads it here without the lock.
  while (!CheckTerminated()) {
    const int index = platform::RegistryWatch::WaitAny(fEventList, -1, &fListChanged);
    if (Terminated()) break;
    if (index < 0) {
      // A failed or cancelled wait: wait again, after a pause so that a lasting failure cannot spin.
      TThreadEx::Sleep(50);
      continue;
    }
    if (index >= fEventCount) {
      fListChanged.Consume();
      RebuildEventList();
      continue;
    }
    std::lock_guard guard(fListLock);
    if (index < static_cast<int>(fNotifierList.size())) {
      TCustomRegistryChangeNotifier* notifier = fNotifierList[static_cast<size_t>(index)];
      // WaitAny has already re-armed the watch.
      if (notifier->Enabled()) {
        try {
          notifier->DoChange();
        } catch (const std::exception& e) {
          TExceptionHandler::StoreException(std::string("TRegistryChangeNotifierThread.Execute ") + e.what());
        }
      }
    } else {
      TExceptionHandler::StoreInfo("TRegistryChangeNotifierThread.Execute Mismatch",
                                   SafeFormat("Total: %d - Index: %d",
                                              {static_cast<int32_t>(fNotifierList.size()), index}));
    }
  }
  // Registrars waiting for a rebuild must not wait for a thread that has ended.
  {
    std::lock_guard guard(fListLock);
    fEventList.clear();
    fEventCount = 0;
    fStopped = true;
  }
  fListUpdated.notify_all();
}

namespace {
void RegistryNotifierUnitProc(TInitializerEvent aEvent) {
  switch (aEvent) {
    case TInitializerEvent::ieRegister:
      TUnitInitializer::Register(&RegistryNotifierUnitProc, 3);
      break;
    case TInitializerEvent::ieInitialize:
      break;  // the thread starts with the first watcher
    case TInitializerEvent::ieFinalize:
      TRegistryChangeNotifierThread::FreeInstance();
      break;
  }
}
}  // namespace
VM_INITIALIZER_UNIT(windows_registry_notifier, RegistryNotifierUnitProc)

}  // namespace vm
