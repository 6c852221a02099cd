#include "app/typara/fontstatusmonitor.h"

#include <QObject>

namespace vm::typara {

TTyparaFontStatusMonitor::TTyparaFontStatusMonitor()
    : fMainThread(std::make_unique<QObject>()), fNotifier(std::make_unique<TFontChangeNotifier>()) {
  if (!fNotifier->Listening()) LogWarning("Font changes will not be heard: " + fNotifier->ListenError());
}

TTyparaFontStatusMonitor::~TTyparaFontStatusMonitor() {
  fNotifier.reset();    // no broadcast is posted any more
  fMainThread.reset();  // drops the posted ones
}

void TTyparaFontStatusMonitor::Load(IVMKDSClient* aClient) {
  BindInterface(aClient, IID_IGlintFontStatusMonitor, fStatusMonitor);
}

void TTyparaFontStatusMonitor::Start() {
  fListening = true;
  QObject* target = fMainThread.get();
  fNotifier->Enable([this, target] {
    QMetaObject::invokeMethod(target, [this] { FontChange(); }, Qt::QueuedConnection);
  });
  Bound(fStatusMonitor, "Start")->SupportFontChangePassThrough();
}

void TTyparaFontStatusMonitor::Stop() {
  fListening = false;
  fNotifier->Disable();
}

void TTyparaFontStatusMonitor::Unload() { fStatusMonitor.reset(); }

void TTyparaFontStatusMonitor::FontChange() {
  // A broadcast posted before Stop, or one heard while the library was not bound, is not passed on.
  if (!fListening || !fStatusMonitor) return;
  Log("WM_FONTCHANGE received! - Notifying Client DLL!");
  fStatusMonitor->WMFontChangeReceived();
  ++fPassedOn;
}

}  // namespace vm::typara
