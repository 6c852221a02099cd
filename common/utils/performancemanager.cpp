#include "common/utils/performancemanager.h"

#include "common/utils/initializer.h"
#include "platform/thread.h"

namespace vm {

std::unique_lock<std::mutex> TPerformanceManagerInstance::Lock() {
  auto start = std::chrono::steady_clock::now();
  std::unique_lock<std::mutex> g(fLock);
  int64_t waited =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
  if (waited > fMaxWait) fMaxWait = waited;
  fTotalWait += waited;
  ++fLockCount;
  return g;
}

TPerformanceObject* TPerformanceManagerInstance::Lookup(std::string_view aName, uint32_t aThreadId) {
  for (auto& o : fPerformanceObjects)
    if (o->ThreadID == aThreadId && o->Name == aName) return o.get();
  return nullptr;
}

void TPerformanceManagerInstance::StartTimer(std::string_view aName, std::string_view aInfo) {
  auto g = Lock();
  const uint32_t tid = platform::CurrentThreadId();
  TPerformanceObject* o = Lookup(aName, tid);
  if (!o) {
    fPerformanceObjects.push_back(std::make_unique<TPerformanceObject>());
    o = fPerformanceObjects.back().get();
    o->Name = std::string(aName);
    o->ThreadID = tid;
  }
  o->LastInfo = std::string(aInfo);
  if (o->TimerStatus != TTimerStatus::tsIdle) {
    o->TimerStatus = TTimerStatus::tsInvalid;
    LogError("Failed to start the timer as performance object %s (thread %d) is not idle", {o->Name, tid});
  }
  o->fStarted = std::chrono::steady_clock::now();
  o->TimerStatus = TTimerStatus::tsRunning;
  ++o->Counter;
}

int64_t TPerformanceManagerInstance::PauseTimer(std::string_view aName) {
  auto g = Lock();
  const uint32_t tid = platform::CurrentThreadId();
  TPerformanceObject* o = Lookup(aName, tid);
  if (!o) {
    LogError("Failed to pause timer as the performance object %s (thread %d) does not exist",
             {std::string(aName), tid});
    return 0;
  }
  if (o->TimerStatus != TTimerStatus::tsRunning) {
    o->TimerStatus = TTimerStatus::tsInvalid;
    LogError("Failed to stop the timer as performance object %s (thread %d) is not running", {o->Name, tid});
  }
  int64_t elapsed =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - o->fStarted).count();
  o->TimerTotal += elapsed;
  if (o->Counter <= 1 || elapsed > o->TimerMax) {
    o->TimerMax = elapsed;
    o->InfoMax = o->LastInfo;
    o->IndexMax = o->Counter;
  }
  if (o->Counter <= 1 || elapsed < o->TimerMin) o->TimerMin = elapsed;
  o->TimerStatus = TTimerStatus::tsIdle;
  return o->TimerTotal;
}

bool TPerformanceManagerInstance::Find(std::string_view aName, TPerformanceObject& aObject) {
  auto g = Lock();
  TPerformanceObject* o = Lookup(aName, platform::CurrentThreadId());
  if (!o) return false;
  aObject = *o;
  return true;
}

}  // namespace vm

namespace {
void PerformanceManagerUnitProc(vm::TInitializerEvent aEvent) {
  switch (aEvent) {
    case vm::TInitializerEvent::ieRegister: vm::TUnitInitializer::Register(&PerformanceManagerUnitProc, 2); break;
    case vm::TInitializerEvent::ieInitialize: break;
    case vm::TInitializerEvent::ieFinalize:
      if (vm::TPerformanceManager::Assigned()) vm::TPerformanceManager::FreeInstance();
      break;
  }
}
}  // namespace
VM_INITIALIZER_UNIT(utils_performancemanager, PerformanceManagerUnitProc)
