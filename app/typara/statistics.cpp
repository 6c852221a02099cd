#include "app/typara/statistics.h"

#include <vector>

namespace vm::typara {

void TTyparaStatistics::Load(IVMKDSClient* /*aClient*/) { fCycleManager.AddEventListener(Listener()); }

void TTyparaStatistics::Unload() { fCycleManager.RemoveEventListener(Listener()); }

void TTyparaStatistics::ReportRead(TObjectEx* /*aSender*/, TIniFile* aIniData) {
  if (!fSettings.SettingsLoaded() || aIniData == nullptr) return;
  fFontCount = aIniData->ReadInteger("statistics", "fontcount", 0);
  fActiveCount = aIniData->ReadInteger("statistics", "activecount", 0);
  CallListeners(*this, ListenersOf(fListeners), "Statistics listener at index %d caused exception: %s", this);
}

}  // namespace vm::typara
