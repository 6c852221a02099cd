#pragma once
// The statistics module: the number of fonts and of active fonts from the cycle manager's last
// report, and listeners told on the main thread when a report has been read.
#include <cstdint>

#include "app/typara/cyclemanager.h"
#include "app/typara/settings.h"
#include "app/typara/tymodule.h"

namespace vm::typara {

class TTyparaStatistics;
using TTyparaStatisticsChanged = TMethod<void(TTyparaStatistics* aSender)>;
using TChangedEventList = TMethodList<TTyparaStatisticsChanged>;

class TTyparaStatistics : public TTyparaClientModule {
  VM_CLASS(TTyparaStatistics, ETyparaClientModuleException)

  // The modules created before it that it relies on.
  TTyparaStatistics(TTyparaCycleManager& aCycleManager, TTyparaSettings& aSettings)
      : fCycleManager(aCycleManager), fSettings(aSettings) {}

  void Load(IVMKDSClient* aClient) override;
  void Unload() override;

  void AddEventListener(const TTyparaStatisticsChanged& aEvent) { fListeners.Add(aEvent); }
  void RemoveEventListener(const TTyparaStatisticsChanged& aEvent) { fListeners.Remove(aEvent); }
  int32_t FontCount() const { return fFontCount; }
  int32_t ActiveCount() const { return fActiveCount; }

  // The cycle manager's listener (main thread).
  void ReportRead(TObjectEx* aSender, TIniFile* aIniData);

 private:
  TCycleManagerListenerEvent Listener() { return TCycleManagerListenerEvent::Of<&TTyparaStatistics::ReportRead>(this); }

  int32_t fActiveCount = 0;
  int32_t fFontCount = 0;
  TChangedEventList fListeners;  // main thread only
  TTyparaCycleManager& fCycleManager;
  TTyparaSettings& fSettings;
};

}  // namespace vm::typara
