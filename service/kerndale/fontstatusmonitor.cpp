#include "service/kerndale/fontstatusmonitor.h"

namespace vm {

TFontStatusMonitor::TFontStatusMonitor(TKerndaleInstance& aService) : TKerndaleModule(aService) {
  fInstalled = TThreadEx::Create<TInstalledFontsMonitor>(aService);
  fLoaded = TThreadEx::Create<TLoadedFontsMonitor>(aService);
  fLoaded->SetInstalled(fInstalled.get());
}

TFontStatusMonitor::~TFontStatusMonitor() {
  fLoaded.reset();
  fInstalled.reset();
}

void TFontStatusMonitor::Load() {
  fInstalled->Load();
  fLoaded->Load();
}

void TFontStatusMonitor::Start() {
  fLoaded->Start();
  fInstalled->Start();
}

void TFontStatusMonitor::Stop() {
  fLoaded->TerminateAndWait();
  fInstalled->TerminateAndWait();
}

void TFontStatusMonitor::Unload() {
  fInstalled->Unload();
  fLoaded->Unload();
}

void TFontStatusMonitor::FontChangeNeeded(int32_t aUpdateId) {
  std::lock_guard g(fEventLock);
  if (fOnFontChangeNeeded) fOnFontChangeNeeded(aUpdateId);
}

void TFontStatusMonitor::SetOnBroadcastNeeded(const TOnFontChangeNeeded& aEvent) {
  std::lock_guard g(fEventLock);
  fOnFontChangeNeeded = aEvent;
}

}  // namespace vm

VM_KERNDALE_MODULE_UNIT(kerndale_fontstatusmonitor, vm::TFontStatusMonitor, vm::kmsFontStatusMonitor)
