#include "common/utils/watchdog.h"

#include <algorithm>
#include <mutex>

#include "common/utils/exceptionhandler.h"
#include "common/utils/initializer.h"
#include "platform/crash.h"

namespace vm {

namespace {

// Guards gInstance.
std::mutex& WatchDogLock() {
  static auto* lock = new std::mutex();
  return *lock;
}

// Never destroyed at exit: a program that ends without finalising simply ends the thread with it.
std::unique_ptr<TWatchDogInstance>* gInstance = new std::unique_ptr<TWatchDogInstance>();

void WatchDogUnitProc(TInitializerEvent aEvent) {
  switch (aEvent) {
    case TInitializerEvent::ieRegister: TUnitInitializer::Register(&WatchDogUnitProc, 5); break;
    case TInitializerEvent::ieInitialize: break;
    case TInitializerEvent::ieFinalize: TWatchDog::Disarm(); break;
  }
}

}  // namespace

TWatchDogInstance::TWatchDogInstance(bool aSelfDestruct, int32_t aTimeOut)
    : TThreadEx("TWatchDogInstance", false),
      fSelfDestruct(aSelfDestruct),
      fTimeOut(aTimeOut),
      fWaitSignal(CreateEvent(this, "fWaitSignal")) {}

TWatchDogInstance::~TWatchDogInstance() { TerminateAndWait(); }

void TWatchDogInstance::TerminatedSet() { fWaitSignal->Set(); }

void TWatchDogInstance::Execute() {
  // A negative time-out counts as none; a huge one is cut below "wait forever".
  const uint64_t ms = fTimeOut > 0 ? static_cast<uint64_t>(fTimeOut) * 1000u : 0u;
  fWaitSignal->Wait(static_cast<uint32_t>(std::min<uint64_t>(ms, platform::kInfinite - 1)));
  if (Terminated()) return;
  TExceptionHandler::StoreException(kTimeoutMessage);
  if (fSelfDestruct) platform::TerminateProcess(1);
}

void TWatchDog::WatchIt(bool aSelfDestruct, int32_t aTimeOut) {
  std::lock_guard guard(WatchDogLock());
  if (*gInstance) return;
  *gInstance = TThreadEx::Create<TWatchDogInstance>(aSelfDestruct, aTimeOut);
}

bool TWatchDog::Armed() {
  std::lock_guard guard(WatchDogLock());
  return *gInstance != nullptr;
}

int32_t TWatchDog::TimeOut() {
  std::lock_guard guard(WatchDogLock());
  return *gInstance ? (*gInstance)->TimeOut() : 0;
}

void TWatchDog::Disarm() {
  std::unique_ptr<TWatchDogInstance> instance;
  {
    std::lock_guard guard(WatchDogLock());
    instance = std::move(*gInstance);
  }
  instance.reset();  // outside the lock: it waits for the thread
}

}  // namespace vm

VM_INITIALIZER_UNIT(utils_watchdog, vm::WatchDogUnitProc)
