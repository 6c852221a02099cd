#include "service/kerndale/statistics.h"

#include "service/kerndale/changenotifier.h"
#include "service/kerndale/cyclemanager.h"

namespace vm {

TStatisticsModule::TStatisticsModule(TKerndaleInstance& aService) : TKerndaleModule(aService) {
  fWorker = TThreadEx::Create<TStatisticsWorkerThread>(aService.MainDBSync());
}

TStatisticsModule::~TStatisticsModule() { fWorker.reset(); }

void TStatisticsModule::Load() {
  fCycleManager = &Service().GetModule<TCycleManager>();
  fStatus = std::make_unique<TFontStatisticsStatus>(*fCycleManager);
  fWorker->SetStatusObj(fStatus.get());
  fChangeNotifier = &Service().GetModule<TChangeNotifier>();
  fChangeNotifier->AddActiveChangeNotifier(TActiveChangedEvent::Of<&TStatisticsModule::Refresh>(this));
  fChangeNotifier->AddLibraryChangeNotifier(TLibraryChangedEvent::Of<&TStatisticsModule::Refresh>(this));
}

void TStatisticsModule::Start() { fWorker->Start(); }

void TStatisticsModule::Stop() { fWorker->TerminateAndWait(); }

void TStatisticsModule::Unload() {
  if (fChangeNotifier) {
    fChangeNotifier->RemoveActiveChangeNotifier(TActiveChangedEvent::Of<&TStatisticsModule::Refresh>(this));
    fChangeNotifier->RemoveLibraryChangeNotifier(TLibraryChangedEvent::Of<&TStatisticsModule::Refresh>(this));
  }
  fWorker->SetStatusObj(nullptr);
  fStatus.reset();
  fChangeNotifier = nullptr;
  fCycleManager = nullptr;
}

}  // namespace vm

VM_KERNDALE_MODULE_UNIT(kerndale_statistics, vm::TStatisticsModule, vm::kmsStatisticsModule)
