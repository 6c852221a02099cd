#include "common/utils/garbagecollector.h"

#include "common/utils/exceptionhandler.h"
#include "common/utils/initializer.h"
#include "common/utils/performancemanager.h"
#include "platform/thread.h"

namespace vm {

TGarbageCollectorInstance::TGarbageCollectorInstance() : TThreadEx(kClassName, false) {
  fEventObject = CreateEvent(this, "fEventObject");
  AfterConstruction();
  // Background work: waking the collector does not push the thread that handed objects over (and
  // goes on allocating) off its processor.
  platform::SetThreadBackground(ThreadId());
}

TGarbageCollectorInstance::~TGarbageCollectorInstance() {
  SetActive(false);
  TerminateAndWait();
  LogResults();
}

void TGarbageCollectorInstance::FreeObject(TObjectEx* aObject) {
  if (aObject == nullptr) return;
  try {
    delete aObject;
  } catch (const std::exception& e) {
    HandleException(e);
  } catch (...) {
    HandleException(Exception("Unknown exception while freeing an object"));
  }
}

void TGarbageCollectorInstance::Collect(TObjectEx* aObject) {
  ++fTotal;
  if (Terminated() || !fActive.load()) {
    TPerformanceManager::StartTimer("TGarbageCollector.Collect-Instant", "");
    FreeObject(aObject);
    TPerformanceManager::PauseTimer("TGarbageCollector.Collect-Instant");
    return;
  }
  {
    std::lock_guard<std::mutex> g(fCriticalSection);
    fGarbage.push_back(aObject);
  }
  fEventObject->Set();
}

void TGarbageCollectorInstance::CollectList(const std::vector<TObjectEx*>& aList) {
  ++fTotal;
  TPerformanceManager::StartTimer("TGarbageCollector.CollectList", "");
  if (Terminated() || !fActive.load()) {
    for (TObjectEx* o : aList) FreeObject(o);
  } else {
    {
      std::lock_guard<std::mutex> g(fCriticalSection);
      fGarbage.reserve(fGarbage.size() + aList.size());
      fGarbage.insert(fGarbage.end(), aList.begin(), aList.end());
    }
    fEventObject->Set();
  }
  TPerformanceManager::PauseTimer("TGarbageCollector.CollectList");
}

void TGarbageCollectorInstance::Execute() {
  std::vector<TObjectEx*> batch;  // the spare list, swapped with fGarbage on each pass
  while (!CheckTerminated()) {
    fEventObject->Wait(platform::kInfinite);
    if (CheckTerminated()) break;
    {
      std::lock_guard<std::mutex> g(fCriticalSection);
      fWorkLoad = static_cast<int32_t>(fGarbage.size());
      batch.swap(fGarbage);
    }
    int64_t size = static_cast<int64_t>(batch.size());
    int64_t max = fMax.load();
    while (size > max && !fMax.compare_exchange_weak(max, size)) {
    }
    for (TObjectEx* o : batch) FreeObject(o);
    batch.clear();
    std::lock_guard<std::mutex> g(fCriticalSection);
    fWorkLoad = 0;
  }
}

void TGarbageCollectorInstance::TerminatedSet() { fEventObject->Set(); }

bool TGarbageCollectorInstance::IsBusy() {
  std::lock_guard<std::mutex> g(fCriticalSection);
  return fGarbage.size() + static_cast<size_t>(fWorkLoad) > 0;
}

void TGarbageCollectorInstance::SetActive(bool aActive) {
  fActive = aActive;
  if (aActive) return;
  TPerformanceManager::StartTimer("TGarbageCollector.FreeAll", "");
  std::vector<TObjectEx*> pending;
  {
    std::lock_guard<std::mutex> g(fCriticalSection);
    pending.swap(fGarbage);
  }
  // Freed outside the lock: a destructor that hands over more objects frees them at once.
  for (TObjectEx* o : pending) FreeObject(o);
  TPerformanceManager::PauseTimer("TGarbageCollector.FreeAll");
  while (IsBusy()) Sleep(10);
}

void TGarbageCollectorInstance::LogResults() {
  LogInfo(SafeFormat("TGarbageCollector fMax: %d | fTotal: %d | fTotal in list: %d",
                     {fMax.load(), fTotal.load(), static_cast<uint32_t>(0)}));
}

}  // namespace vm

namespace {
void GarbageCollectorUnitProc(vm::TInitializerEvent aEvent) {
  switch (aEvent) {
    case vm::TInitializerEvent::ieRegister: vm::TUnitInitializer::Register(&GarbageCollectorUnitProc, 4); break;
    case vm::TInitializerEvent::ieInitialize: break;
    case vm::TInitializerEvent::ieFinalize: vm::TGarbageCollector::FreeInstance(); break;
  }
}
}  // namespace
VM_INITIALIZER_UNIT(utils_garbagecollector, GarbageCollectorUnitProc)
