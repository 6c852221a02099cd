#pragma once
// The statistics module: keeps the number of active fonts (loaded, plus loaded fonts the database
// does not know) and of available fonts in the cycle manager's status report, recomputed on its own
// thread after every active or library change.
#include <memory>

#include "service/kerndale/modules.h"
#include "service/kerndale/statistics/worker.h"

namespace vm {

class TChangeNotifier;
class TCycleManager;
class TFontStatisticsStatus;

VM_EXCEPTION(EStatisticsModuleException, EKerndaleModuleException);

class TStatisticsModule : public TKerndaleModule {
  VM_CLASS(TStatisticsModule, EStatisticsModuleException)
  std::string_view LogTagName() const override { return "Modules.StatisticsModule"; }

  explicit TStatisticsModule(TKerndaleInstance& aService);
  ~TStatisticsModule() override;

  void Load() override;
  void Start() override;
  void Stop() override;
  void Unload() override;
  void Refresh() { fWorker->Refresh(); }
  TStatisticsWorkerThread& Worker() { return *fWorker; }

 private:
  TCycleManager* fCycleManager = nullptr;
  TChangeNotifier* fChangeNotifier = nullptr;
  std::unique_ptr<TStatisticsWorkerThread> fWorker;
  std::unique_ptr<TFontStatisticsStatus> fStatus;
};

}  // namespace vm
