#pragma once
// The cycle manager module: fetches the service's cycle report about once a second and hands it,
// as INI data, to its listeners on the main thread (the notification bar, the status popup and
// the statistics module).
//
// Threads: requests go out on the timer thread, answers arrive on a library thread, listeners run
// on the main thread. A new request goes out one interval after the previous report was
// delivered; an answer that does not come within kLostAnswerTicks intervals is given up and asked
// for again, so a lost answer does not end the polling.
#include <cstdint>
#include <memory>
#include <mutex>

#include "app/typara/tymodule.h"
#include "app/utils/timermanager.h"
#include "clientlib/glintapi/cyclemanager.h"
#include "common/helpers/inifiles.h"
#include "common/lists/methodlist.h"

namespace vm::typara {

VM_EXCEPTION(ETyparaCycleManagerException, ETyparaClientModuleException);

// aIniData is valid only during the call.
using TCycleManagerListenerEvent = TMethod<void(TObjectEx* aSender, TIniFile* aIniData)>;
using TCycleManagerListenerEventList = TThreadList<TCycleManagerListenerEvent>;

class TTyparaCycleManager : public TTyparaClientModule {
  VM_CLASS(TTyparaCycleManager, ETyparaCycleManagerException)

  static constexpr uint32_t kRequestInterval = 1000;
  static constexpr int32_t kLostAnswerTicks = 10;

  TTyparaCycleManager();
  ~TTyparaCycleManager() override;

  void Load(IVMKDSClient* aClient) override;
  void Start() override;
  void Stop() override;
  void Unload() override;

  // The same listener may be added twice and is then called twice per report.
  void AddEventListener(const TCycleManagerListenerEvent& aListener) { fListeners.Add(aListener); }
  // Removes the first entry equal in code and object.
  void RemoveEventListener(const TCycleManagerListenerEvent& aListener) { fListeners.Remove(aListener); }

  // The request timer's tick (timer thread): asks for the report unless one is on its way.
  void Tick();
  // Polling between Start and Stop.
  bool Polling() const { return fStarted.load(); }
  app::TThreadedTimer& RequestTimer() { return *fRequestTimer; }

  // The library's answer (library thread): UTF-16 text of aDataSize bytes.
  void InfoReady(const void* aData, int32_t aDataSize);

 private:
  void Rearm();
  void DataReady();
  static void HandleInfoReady(void* aUserData, int32_t aRequestId, const void* aData, int32_t aDataSize);

  TGlintPtr<IGlintCycleManager> fCycleManager;
  std::mutex fIntfLock;  // guards fCycleManager between the timer thread and Load/Unload
  TCycleManagerListenerEventList fListeners;
  std::unique_ptr<app::TThreadedTimer> fRequestTimer;
  TIniFile* fIniData = nullptr;  // the report being delivered (only during a delivery)
  std::mutex fLock;              // held while one answer is read and delivered
  std::atomic<bool> fStarted{false};
  std::mutex fPollLock;  // guards fOutstanding and fWaitedTicks
  bool fOutstanding = false;
  int32_t fWaitedTicks = 0;
};

}  // namespace vm::typara
