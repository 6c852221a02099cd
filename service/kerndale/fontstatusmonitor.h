#pragma once
// The font status monitor module: owns the installed-fonts and loaded-fonts monitors and relays
// the font operator's requests for a font-change broadcast to the font status node (FSMN), which
// pushes them to the session client holding the font status role.
#include <memory>
#include <mutex>

#include "common/lists/methodlist.h"
#include "service/kerndale/fontstatusmonitor/installed.h"
#include "service/kerndale/fontstatusmonitor/loaded.h"
#include "service/kerndale/modules.h"

namespace vm {

VM_EXCEPTION(EFontStatusMonitorException, EKerndaleModuleException);

using TOnFontChangeNeeded = TMethod<void(int32_t aUpdateId)>;

class TFontStatusMonitor : public TKerndaleModule {
  VM_CLASS(TFontStatusMonitor, EFontStatusMonitorException)
  std::string_view LogTagName() const override { return "Modules.FontStatusMonitor"; }

  explicit TFontStatusMonitor(TKerndaleInstance& aService);
  ~TFontStatusMonitor() override;

  void Load() override;
  void Start() override;
  void Stop() override;
  void Unload() override;

  TInstalledFontsMonitor& Installed() { return *fInstalled; }
  TLoadedFontsMonitor& Loaded() { return *fLoaded; }

  // After a job with a success: asks the node for a broadcast tagged aUpdateId (nothing when no
  // node listens).
  void FontChangeNeeded(int32_t aUpdateId);
  void SetOnBroadcastNeeded(const TOnFontChangeNeeded& aEvent);

 private:
  std::unique_ptr<TInstalledFontsMonitor> fInstalled;
  std::unique_ptr<TLoadedFontsMonitor> fLoaded;
  std::mutex fEventLock;  // guards fOnFontChangeNeeded
  TOnFontChangeNeeded fOnFontChangeNeeded;
};

}  // namespace vm
