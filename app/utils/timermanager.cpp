#include "app/utils/timermanager.h"

#include <algorithm>

#include "common/utils/exceptionhandler.h"
#include "common/utils/initializer.h"
#include "platform/clock.h"
#include "platform/thread.h"

namespace vm::app {

// ---- TThreadedTimer ----

TThreadedTimer::~TThreadedTimer() {
  fEnabled = false;
  Update();
}

bool TThreadedTimer::Enabled() const { return fEnabled && !fFailed; }

void TThreadedTimer::SetEnabled(bool aValue) {
  if (fEnabled.exchange(aValue) == aValue && !fFailed) return;
  fFailed = false;
  Update();
}

void TThreadedTimer::SetInterval(uint32_t aValue) {
  if (fInterval.exchange(aValue) == aValue) return;
  Update();
}

void TThreadedTimer::SetOnTimer(std::function<void(TThreadedTimer*)> aHandler) {
  {
    std::lock_guard<std::mutex> guard(fHandlerLock);
    fOnTimer = std::move(aHandler);
  }
  Update();
}

void TThreadedTimer::SetOnSynchronizeTimer(std::function<void()> aHandler) {
  {
    std::lock_guard<std::mutex> guard(fHandlerLock);
    fOnSynchronizeTimer = std::move(aHandler);
  }
  Update();
}

void TThreadedTimer::Reset() { TTimerManager::Instance().ResetTimer(this); }

void TThreadedTimer::Update() {
  if (fEnabled) TTimerManager::AddTimer(this);
  else TTimerManager::RemoveTimer(this);
}

bool TThreadedTimer::CheckDue() {
  if (!fRunning) return false;
  const auto elapsed =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - fStarted).count();
  if (elapsed <= static_cast<int64_t>(fInterval.load())) return false;
  fRunning = false;
  return true;
}

void TThreadedTimer::Fire() {
  std::function<void()> onSynchronize;
  std::function<void(TThreadedTimer*)> onTimer;
  {
    std::lock_guard<std::mutex> guard(fHandlerLock);
    onSynchronize = fOnSynchronizeTimer;
    onTimer = fOnTimer;
  }
  if (onSynchronize) TThreadEx::Synchronize(onSynchronize, "TThreadedTimer.OnSynchronizeTimer");
  if (onTimer) {
    try {
      onTimer(this);
    } catch (const std::exception& e) {
      TExceptionHandler::StoreInfo("TSubThread.Execute Exception " + std::to_string(platform::TickMs()),
                                   std::string(typeid(e).name()) + ": " + e.what());
      HandleException(e);
    }
  }
}

// ---- Manager ----

TTimerManagerInstance::TTimerManagerInstance()
    : TThreadEx("TTimerManagerInstance", false), fWaitSignal(std::make_unique<platform::Event>(true, false)) {}

TTimerManagerInstance::~TTimerManagerInstance() { TerminateAndWait(); }

void TTimerManagerInstance::TerminatedSet() { fWaitSignal->Set(); }

void TTimerManagerInstance::StartTimer(TThreadedTimer* aTimer) {
  std::lock_guard<std::mutex> guard(fLock);
  aTimer->fRunning = true;
  aTimer->fStarted = std::chrono::steady_clock::now();
  if (std::find(fTimers.begin(), fTimers.end(), aTimer) == fTimers.end()) fTimers.push_back(aTimer);
}

void TTimerManagerInstance::ResetTimer(TThreadedTimer* aTimer) {
  std::lock_guard<std::mutex> guard(fLock);
  aTimer->fRunning = true;
  aTimer->fStarted = std::chrono::steady_clock::now();
}

void TTimerManagerInstance::StopTimer(TThreadedTimer* aTimer) {
  std::unique_lock<std::mutex> lock(fLock);
  auto it = std::find(fTimers.begin(), fTimers.end(), aTimer);
  if (it != fTimers.end()) fTimers.erase(it);
  if (Current() == this) return;  // a handler changing timers from the timer thread
  while (fFiring == aTimer) {
    if (platform::IsMainThread()) {
      // The firing timer may be waiting for the main thread: keep serving it.
      lock.unlock();
      platform::CheckSynchronize(10);
      lock.lock();
    } else {
      fFired.wait(lock);
    }
  }
}

bool TTimerManagerInstance::Contains(const TThreadedTimer* aTimer) {
  std::lock_guard<std::mutex> guard(fLock);
  return std::find(fTimers.begin(), fTimers.end(), aTimer) != fTimers.end();
}

void TTimerManagerInstance::Execute() {
  while (!CheckTerminated()) {
    fWaitSignal->Wait(50);
    if (CheckTerminated()) break;
    std::vector<TThreadedTimer*> due;
    {
      std::lock_guard<std::mutex> guard(fLock);
      for (size_t i = fTimers.size(); i-- > 0;) {
        if (fTimers[i]->CheckDue()) due.push_back(fTimers[i]);
      }
    }
    for (TThreadedTimer* timer : due) {
      {
        std::lock_guard<std::mutex> guard(fLock);
        if (std::find(fTimers.begin(), fTimers.end(), timer) == fTimers.end()) continue;  // removed meanwhile
        fFiring = timer;
      }
      try {
        timer->Fire();
      } catch (const std::exception& e) {
        {
          std::lock_guard<std::mutex> guard(fLock);
          fTimers.erase(std::remove(fTimers.begin(), fTimers.end(), timer), fTimers.end());
          timer->fFailed = true;
        }
        LogError(std::string("TTimerManagerInstance.fTimers[vI].CheckTimer raised exception: ") + e.what());
        TExceptionHandler::StoreException("TTimerManagerInstance.fTimers[vI].CheckTimer raised exception.");
      }
      {
        std::lock_guard<std::mutex> guard(fLock);
        fFiring = nullptr;
      }
      fFired.notify_all();
    }
  }
}

namespace {
std::mutex gManagerLock;  // guards gManager
std::unique_ptr<TTimerManagerInstance> gManager;

void TimerManagerUnitProc(TInitializerEvent aEvent) {
  switch (aEvent) {
    case TInitializerEvent::ieRegister: TUnitInitializer::Register(&TimerManagerUnitProc, 6); break;
    case TInitializerEvent::ieInitialize: TTimerManager::Instance(); break;
    case TInitializerEvent::ieFinalize: TTimerManager::FreeInstance(); break;
  }
}
}  // namespace

TTimerManagerInstance& TTimerManager::Instance() {
  std::lock_guard<std::mutex> guard(gManagerLock);
  if (!gManager) gManager = TThreadEx::Create<TTimerManagerInstance>();
  return *gManager;
}

void TTimerManager::FreeInstance() {
  std::unique_ptr<TTimerManagerInstance> victim;
  {
    std::lock_guard<std::mutex> guard(gManagerLock);
    victim = std::move(gManager);
  }
}

void TTimerManager::AddTimer(TThreadedTimer* aTimer) { Instance().StartTimer(aTimer); }

void TTimerManager::RemoveTimer(TThreadedTimer* aTimer) {
  TTimerManagerInstance* manager = nullptr;
  {
    std::lock_guard<std::mutex> guard(gManagerLock);
    manager = gManager.get();
  }
  // Not under gManagerLock: stopping may wait for handlers that arm other timers.
  if (manager != nullptr) manager->StopTimer(aTimer);
}

}  // namespace vm::app

VM_INITIALIZER_UNIT(utils_timermanager, vm::app::TimerManagerUnitProc)
