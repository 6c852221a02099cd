/*
 * Polls the service for its cycle report and passes each one on to the listeners. A timer tick
 * sends the request, InfoReady turns the answer into INI data, and DataReady calls the listeners
 * and rearms the timer. The request state has a lock of its own, apart from the one held through a
 * delivery, so a tick need not wait for slow listeners.
 */
#include "app/typara/cyclemanager.h"

#include <string>
#include <vector>

#include "common/utils/garbagecollector.h"
#include "common/utils/readerwriter.h"

namespace vm::typara {

TTyparaCycleManager::TTyparaCycleManager() : fRequestTimer(std::make_unique<app::TThreadedTimer>()) {
  fRequestTimer->SetInterval(kRequestInterval);
  fRequestTimer->SetOnTimer([this](app::TThreadedTimer*) { Tick(); });
}

// The timer goes first: its tick uses members declared after it, which would otherwise be
// destroyed before it.
TTyparaCycleManager::~TTyparaCycleManager() { fRequestTimer.reset(); }

void TTyparaCycleManager::Load(IVMKDSClient* aClient) {
  TGlintPtr<IGlintCycleManager> intf;
  BindInterface(aClient, IID_IGlintCycleManager, intf);
  std::lock_guard<std::mutex> guard(fIntfLock);
  fCycleManager = std::move(intf);
}

void TTyparaCycleManager::Start() {
  {
    std::lock_guard<std::mutex> guard(fPollLock);
    fOutstanding = false;
    fWaitedTicks = 0;
  }
  // Set before the timer is enabled, because a tick that found it false would not rearm.
  fStarted = true;
  fRequestTimer->SetEnabled(true);
}

void TTyparaCycleManager::Stop() {
  fStarted = false;
  fRequestTimer->SetEnabled(false);
}

void TTyparaCycleManager::Unload() {
  std::lock_guard<std::mutex> guard(fIntfLock);
  fCycleManager.reset();
}

void TTyparaCycleManager::Rearm() {
  if (!fStarted) return;
  fRequestTimer->SetEnabled(true);
  fRequestTimer->Reset();
}

void TTyparaCycleManager::Tick() {
  TGlintPtr<IGlintCycleManager> intf;
  {
    std::lock_guard<std::mutex> guard(fIntfLock);
    intf = fCycleManager;
  }
  {
    std::lock_guard<std::mutex> guard(fPollLock);
    // With a limit of 10, nine ticks after a request only wait and the tenth asks again.
    if (fOutstanding && ++fWaitedTicks < kLostAnswerTicks) {
      Rearm();
      return;
    }
    // Marked before the request is sent, so that a quick answer clears the mark instead of being
    // overwritten by it. Without an interface nothing is outstanding and the timer just keeps
    // running.
    fOutstanding = static_cast<bool>(intf);
    fWaitedTicks = 0;
  }
  // Armed again at once: a tick while the answer is on its way only counts the wait.
  Rearm();
  if (intf) intf->IRequestCycleInfo(&HandleInfoReady, this);
}

void TTyparaCycleManager::HandleInfoReady(void* aUserData, int32_t /*aRequestId*/, const void* aData,
                                          int32_t aDataSize) {
  static_cast<TTyparaCycleManager*>(aUserData)->InfoReady(aData, aDataSize);
}

void TTyparaCycleManager::InfoReady(const void* aData, int32_t aDataSize) {
  std::lock_guard<std::mutex> guard(fLock);
  {
    std::lock_guard<std::mutex> poll(fPollLock);
    fOutstanding = false;
    fWaitedTicks = 0;
  }
  if (aDataSize < 0 || (aData == nullptr && aDataSize > 0)) {
    LogError(SafeFormat("A cycle report of %d bytes cannot be read; dropped", {aDataSize}));
    Rearm();
    return;
  }
  // An odd last byte is dropped: 7 bytes give 3 characters.
  std::u16string text(static_cast<size_t>(aDataSize) / 2, u'\0');
  if (!text.empty()) std::memcpy(text.data(), aData, text.size() * 2);
  auto ini = std::make_unique<TIniFile>();
  ini->SetText(Utf16ToUtf8(text));
  // Clears the field before giving up the data, also when the delivery throws.
  struct TCollect {
    TIniFile*& field;
    std::unique_ptr<TIniFile> ini;
    ~TCollect() {
      field = nullptr;
      TGarbageCollector::Collect(std::move(ini));
    }
  } collect{fIniData, std::move(ini)};
  fIniData = collect.ini.get();
  TThreadEx::Synchronize([this] { DataReady(); }, "DataReady");
}

void TTyparaCycleManager::DataReady() {
  std::vector<TCycleManagerListenerEvent> listeners;
  {
    // Copied under the list's lock and called outside it, so a listener may add or remove entries.
    auto guard = fListeners.LockGuard();
    for (int32_t i = 0; i < fListeners.Count(); ++i) listeners.push_back(fListeners.Items(i));
  }
  // Past a listener that raises: the others still hear of the report, and polling goes on.
  CallListeners(*this, listeners, "Cycle listener at index %d caused exception: %s", this, fIniData);
  Rearm();
}

}  // namespace vm::typara
