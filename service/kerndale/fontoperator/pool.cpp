/*
 * Runs each font job between two pieces of upkeep: the active cache is refreshed before it, and a
 * font change is requested after it if there was a success. Init hands the shared modules to the
 * job data and keeps two of them here; until then those pointers are null and the steps that need
 * them are skipped.
 */
#include "service/kerndale/fontoperator/pool.h"

#include "common/utils/garbagecollector.h"
#include "service/kerndale/cyclemanager.h"
#include "service/kerndale/fontoperator/job.h"
#include "service/kerndale/fontstatusmonitor.h"

namespace vm {

TFontOperatorPool::TFontOperatorPool(TKerndaleInstance& aService, uint32_t aPoolSize, int32_t aPriority)
    : TFontOperatorPool(aService.MainDBSync(), aPoolSize, aPriority) {}

TFontOperatorPool::TFontOperatorPool(TMREWSynchronizer* aSync, uint32_t aPoolSize, int32_t aPriority)
    : TThreadPool(aPoolSize, aPriority, kClassName) {
  if (aPoolSize != 1) RaiseError("Only 1 worker thread is supported read comment on top of this unit !!");
  fActiveCache = std::make_unique<TFontOperatorActiveCache>(aSync);
  fJobData = std::make_unique<TFontOperatorJobDataList>(1, aSync);
}

TFontOperatorPool::~TFontOperatorPool() {
  // Shut down here and not in the base destructor, where virtual calls would no longer reach this
  // class's overrides. Jobs also use both members freed below.
  Shutdown();
  fJobData.reset();
  fActiveCache.reset();
}

void TFontOperatorPool::Init(TFontOperatorInitObject& aInitData) {
  fStatus = aInitData.OperatorStatus;
  fStatusMonitor = aInitData.FontStatusMonitor;
  aInitData.ActiveCache = fActiveCache.get();
  fJobData->Init(aInitData);
}

bool TFontOperatorPool::JobCanStart(TPoolJob*) {
  // A failed refresh is only logged: the job still starts and the operation id still advances.
  try {
    fActiveCache->Update();
  } catch (const std::exception& e) {
    LogError(SafeFormat("Refreshing the active cache failed: %s", {e.what()}));
  }
  ++fOperationId;
  return true;
}

void TFontOperatorPool::FreeJob(TPoolJob* aJob) {
  if (fStatus && fStatus->SucceedCount() > 0 && fStatusMonitor) fStatusMonitor->FontChangeNeeded(fOperationId.load());
  ++fJobsFinished;
  TThreadPool::FreeJob(aJob);
}

void TFontOperatorPool::PoolStarted() {
  TThreadPool::PoolStarted();
  if (fStatusMonitor) fStatusMonitor->Installed().SetEnabled(false);
}

void TFontOperatorPool::PoolFinished() {
  TThreadPool::PoolFinished();
  if (fStatus) fStatus->SetActive(false);
  if (fStatusMonitor) fStatusMonitor->Installed().SetEnabled(true);
}

}  // namespace vm
