/*
 * Hands font change requests to a pool of one worker as jobs. Load has to run before Start, as it
 * gives the pool the modules and the status object through raw pointers. Stop shuts the pool down,
 * and Unload then takes those pointers away before it frees the status object.
 */
#include "service/kerndale/fontoperator.h"

#include "platform/namedpipe.h"
#include "platform/registry.h"
#include "service/kerndale/changenotifier.h"
#include "service/kerndale/cyclemanager.h"
#include "service/kerndale/dbmgr.h"
#include "service/kerndale/fontoperator/job.h"
#include "service/kerndale/fontoperator/pool.h"
#include "service/kerndale/fontstatusmonitor.h"
#include "service/kerndale/resourcemanager.h"

namespace vm {

TFontOperator::TFontOperator(TKerndaleInstance& aService) : TKerndaleModule(aService) {
  fPool = TThreadEx::Create<TFontOperatorPool>(aService, 1u, 0);
}

// Members are destroyed in reverse order, which would free fStatus first; the explicit reset ends
// the pool while the status object it points to still exists.
TFontOperator::~TFontOperator() { fPool.reset(); }

void TFontOperator::Load() {
  fCycleManager = &Service().GetModule<TCycleManager>();
  auto& resourceManager = Service().GetModule<TResourceManager>();
  auto& statusMonitor = Service().GetModule<TFontStatusMonitor>();
  auto& changeNotifier = Service().GetModule<TChangeNotifier>();
  fStatus = std::make_unique<TFontOperatorStatus>(*fCycleManager);
  TFontOperatorInitObject init;
  init.OperatorStatus = fStatus.get();
  init.ResourceManager = &resourceManager;
  init.FontStatusMonitor = &statusMonitor;
  init.ChangeNotifier = &changeNotifier;
  fPool->Init(init);
}

void TFontOperator::Start() {
  fPool->SetAutoStart(true);
  fPool->StartPool();
}

void TFontOperator::Stop() { fPool->Shutdown(); }

void TFontOperator::Unload() {
  TFontOperatorInitObject none;
  fPool->Init(none);
  fStatus.reset();
  fCycleManager = nullptr;
}

void TFontOperator::PerformOperation(const TFontOperatorRequestRef& aRequest) {
  fPool->InsertJob(new TFontOperatorJob(*fPool, aRequest));
}

void TFontOperator::SetLoaderInterface(TFontLoaderInterfaceRef aIntf) { fPool->JobData().SetLoaderInterface(std::move(aIntf)); }

bool TFontOperator::MayChangeMachine(uint32_t aUid) {
  if (aUid == 0 || aUid == platform::CurrentUserId()) return true;
  auto key = platform::RegistryKey::Open(platform::RegistryHive::LocalMachine, kServiceRegistryKey);
  std::string group;
  // Without the registry key, the value or a non-empty group name, nobody but root and the
  // service's own user is admitted.
  if (!key || !key->ReadString(kFontAdminGroupValue, group) || group.empty()) return false;
  return platform::IsUserInGroup(aUid, group);
}

}  // namespace vm

VM_KERNDALE_MODULE_UNIT(kerndale_fontoperator, vm::TFontOperator, vm::kmsFontOperator)
