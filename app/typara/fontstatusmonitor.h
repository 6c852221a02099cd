#pragma once
// The font status monitor module: passes every font-change broadcast of this user's session bus
// to the library's font status monitor, which then reports the session's loaded fonts to the
// service. On start it tells the service that this client passes font changes on.
//
// Threads: broadcasts arrive on the bus listener's thread and are posted (not waited for) to the
// main thread, where the library is told; only broadcasts that reach the main thread between
// Start and Stop are passed on.
#include <atomic>
#include <memory>

#include "app/typara/tymodule.h"
#include "clientlib/glintapi/fontstatusmonitor.h"
#include "proxy/ferrywick/fontchangenotifier.h"

class QObject;

namespace vm::typara {

VM_EXCEPTION(ETyparaFontStatusMonitorException, ETyparaClientModuleException);

class TTyparaFontStatusMonitor : public TTyparaClientModule {
  VM_CLASS(TTyparaFontStatusMonitor, ETyparaFontStatusMonitorException)
  std::string_view LogTagName() const override { return "Module.FontStatusMonitorModule"; }

  // Main thread.
  TTyparaFontStatusMonitor();
  ~TTyparaFontStatusMonitor() override;

  void Load(IVMKDSClient* aClient) override;
  void Start() override;
  void Stop() override;
  void Unload() override;

  // Font changes passed to the library so far.
  int32_t PassedOn() const { return fPassedOn.load(); }

 private:
  void FontChange();

  std::unique_ptr<QObject> fMainThread;  // the main thread's receiver of posted broadcasts
  std::unique_ptr<TFontChangeNotifier> fNotifier;
  TGlintPtr<IGlintFontStatusMonitor> fStatusMonitor;
  std::atomic<bool> fListening{false};
  std::atomic<int32_t> fPassedOn{0};
};

}  // namespace vm::typara
