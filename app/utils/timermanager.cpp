#include "app/utils/timermanager.h"

#include <QTimer>

#include <algorithm>
#include <limits>
#include <map>

#include "common/utils/exceptionhandler.h"
#include "common/utils/initializer.h"
#include "platform/clock.h"
#include "platform/thread.h"

namespace vm::app {

// ---- Time source ----

namespace {
struct TClockState {
  std::mutex sourceLock;  // guards source
  TTimeSource* source = nullptr;
  std::mutex wakerLock;  // guards wakers and nextId; held while wakers run
  std::map<TTimerClock::TWakerId, std::function<void()>> wakers;
  TTimerClock::TWakerId nextId = 0;
};
TClockState& ClockState() {
  static TClockState* state = new TClockState;  // lives past every static timer
  return *state;
}
}  // namespace

uint64_t TTimerClock::NowMs() {
  TClockState& state = ClockState();
  {
    std::lock_guard<std::mutex> guard(state.sourceLock);
    if (state.source != nullptr) return state.source->NowMs();
  }
  return static_cast<uint64_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
          .count());
}

void TTimerClock::SetSource(TTimeSource* aSource) {
  {
    std::lock_guard<std::mutex> guard(ClockState().sourceLock);
    ClockState().source = aSource;
  }
  Wake();
}

TTimerClock::TWakerId TTimerClock::AddWaker(std::function<void()> aWaker) {
  TClockState& state = ClockState();
  std::lock_guard<std::mutex> guard(state.wakerLock);
  const TWakerId id = ++state.nextId;
  state.wakers.emplace(id, std::move(aWaker));
  return id;
}

void TTimerClock::RemoveWaker(TWakerId aId) {
  TClockState& state = ClockState();
  std::lock_guard<std::mutex> guard(state.wakerLock);
  state.wakers.erase(aId);
}

void TTimerClock::Wake() {
  TClockState& state = ClockState();
  std::lock_guard<std::mutex> guard(state.wakerLock);
  for (auto& [id, waker] : state.wakers) waker();
}

TManualClock::TManualClock(uint64_t aStartMs) : fNow(aStartMs) { TTimerClock::SetSource(this); }

TManualClock::~TManualClock() { TTimerClock::SetSource(nullptr); }

void TManualClock::Advance(uint64_t aMs) {
  fNow += aMs;
  TTimerClock::Wake();
}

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
  const uint64_t now = TTimerClock::NowMs();
  const uint64_t elapsed = now > fStarted ? now - fStarted : 0;
  if (elapsed <= fInterval.load()) return false;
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
    : TThreadEx("TTimerManagerInstance", false), fWaitSignal(std::make_unique<platform::Event>(true, false)) {
  fWaker = TTimerClock::AddWaker([this] {
    fWoken = true;
    fWaitSignal->Set();
  });
}

TTimerManagerInstance::~TTimerManagerInstance() {
  TTimerClock::RemoveWaker(fWaker);
  TerminateAndWait();
}

void TTimerManagerInstance::TerminatedSet() { fWaitSignal->Set(); }

void TTimerManagerInstance::StartTimer(TThreadedTimer* aTimer) {
  std::lock_guard<std::mutex> guard(fLock);
  aTimer->fRunning = true;
  aTimer->fStarted = TTimerClock::NowMs();
  if (std::find(fTimers.begin(), fTimers.end(), aTimer) == fTimers.end()) fTimers.push_back(aTimer);
}

void TTimerManagerInstance::ResetTimer(TThreadedTimer* aTimer) {
  std::lock_guard<std::mutex> guard(fLock);
  aTimer->fRunning = true;
  aTimer->fStarted = TTimerClock::NowMs();
}

void TTimerManagerInstance::StopTimer(TThreadedTimer* aTimer) {
  std::unique_lock<std::mutex> lock(fLock);
  auto it = std::find(fTimers.begin(), fTimers.end(), aTimer);
  if (it != fTimers.end()) fTimers.erase(it);
  if (Current() == this) return;  // a handler changing timers from the timer thread
  WaitLocked(lock, [&] { return fFiring != aTimer; });
}

void TTimerManagerInstance::WaitLocked(std::unique_lock<std::mutex>& aLock, const std::function<bool()>& aDone) {
  while (!aDone()) {
    if (platform::IsMainThread()) {
      // A firing timer may be waiting for the main thread: keep serving it.
      aLock.unlock();
      platform::CheckSynchronize(10);
      aLock.lock();
    } else {
      fFired.wait(aLock);
    }
  }
}

bool TTimerManagerInstance::Contains(const TThreadedTimer* aTimer) {
  std::lock_guard<std::mutex> guard(fLock);
  return std::find(fTimers.begin(), fTimers.end(), aTimer) != fTimers.end();
}

void TTimerManagerInstance::WaitForPass() {
  std::unique_lock<std::mutex> lock(fLock);
  // The pass under way may have checked some timers already: wait for the one after it.
  const uint64_t target = fPasses + 2;
  fWoken = true;
  fWaitSignal->Set();
  WaitLocked(lock, [&] { return fPasses >= target; });
}

void TTimerManagerInstance::Execute() {
  while (!CheckTerminated()) {
    fWaitSignal->Wait(50);
    if (CheckTerminated()) break;
    // Set by the clock's waker: clear it for the next wait (a terminate meanwhile is seen at the
    // next check, at most 50 ms later).
    if (fWoken.exchange(false)) fWaitSignal->Reset();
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
    {
      std::lock_guard<std::mutex> guard(fLock);
      ++fPasses;
    }
    fFired.notify_all();
  }
}

// ---- TWindowTimer ----

TWindowTimer::TWindowTimer() : fWake(std::make_unique<QTimer>()) {
  fWake->setSingleShot(true);
  QObject::connect(fWake.get(), &QTimer::timeout, [this] { Check(); });
  // Posted to fWake, so that a check still queued when the timer goes is dropped with it.
  QTimer* wake = fWake.get();
  fWaker = TTimerClock::AddWaker([this, wake] { QMetaObject::invokeMethod(wake, [this] { Check(); }, Qt::QueuedConnection); });
}

TWindowTimer::~TWindowTimer() {
  TTimerClock::RemoveWaker(fWaker);
  fWake.reset();  // drops a wake-up still queued for it
}

void TWindowTimer::SetEnabled(bool aValue) {
  if (fEnabled == aValue) return;
  fEnabled = aValue;
  Arm();
}

void TWindowTimer::SetInterval(uint32_t aValue) {
  if (fInterval == aValue) return;
  fInterval = aValue;
  Arm();
}

void TWindowTimer::Arm() {
  if (!fEnabled) {
    fWake->stop();
    return;
  }
  fDue = TTimerClock::NowMs() + fInterval;
  fWake->start(static_cast<int>(std::min<uint64_t>(fInterval, std::numeric_limits<int>::max())));
}

void TWindowTimer::Check() {
  if (!fEnabled) return;
  const uint64_t now = TTimerClock::NowMs();
  if (now < fDue) {
    fWake->start(static_cast<int>(std::min<uint64_t>(fDue - now, std::numeric_limits<int>::max())));
    return;
  }
  // The next wait starts now, before the handler, which may change or stop the timer.
  fDue = now + fInterval;
  fWake->start(static_cast<int>(std::min<uint64_t>(fInterval, std::numeric_limits<int>::max())));
  if (fOnTimer) fOnTimer();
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
