/*
 * Connects the modules that find and read fonts with the pool that indexes them. Load fetches the
 * modules and SetServiceObjects hands them to the pool, then attaches the indexer to the grabber,
 * which delivers index data from then on. Both Add methods go through Queue, which wraps the data
 * in a job for the pool. Stop shuts the pool down, and Unload takes the connections apart again,
 * starting with the grabber.
 */
#include "service/kerndale/fontindexer.h"

#include <algorithm>

#include "service/kerndale/changenotifier.h"
#include "service/kerndale/cyclemanager.h"
#include "service/kerndale/fontlocator.h"
#include "service/kerndale/resourcemanager.h"

namespace vm {

TFontIndexer::TFontIndexer(TKerndaleInstance& aService) : TFontIndexer(aService, aService.MainDBSync()) {}

TFontIndexer::TFontIndexer(TKerndaleInstance& aService, TMREWSynchronizer* aSync) : TKerndaleModule(aService) {
  fPool = TThreadEx::Create<TFontIndexerPool>(aSync);
  fPool->SetFatalErrorHandler([this](const std::string& aText) { Service().SetFatalError(aText); });
}

// The pool is reset by hand because it is declared before fStatus: members are destroyed in
// reverse order, so the status would otherwise be gone while the pool still existed with a bare
// pointer to it.
TFontIndexer::~TFontIndexer() { fPool.reset(); }

void TFontIndexer::Load() {
  TCycleManager& cycles = Service().GetModule<TCycleManager>();
  TResourceManager& resources = Service().GetModule<TResourceManager>();
  TChangeNotifier& notifier = Service().GetModule<TChangeNotifier>();
  TFontLocator& locator = Service().GetModule<TFontLocator>();
  TResourceGrabber& grabber = Service().GetModule<TResourceGrabber>();
  SetServiceObjects(&cycles, &resources, &notifier, &locator, &grabber);
}

void TFontIndexer::SetServiceObjects(TCycleManager* aCycleManager, TResourceManager* aResourceManager,
                                     TChangeNotifier* aChangeNotifier, TFontLocator* aLocator,
                                     TResourceGrabber* aGrabber) {
  // Unregistering from the previous manager first means that a second call leaves no listener
  // behind there, and none doubled when the manager is the same.
  if (fCycleManager != nullptr)
    fCycleManager->UnRegisterCycleComplete(TOnCycleCompleteEvent::Of<&TFontIndexer::CycleCompleted>(this));
  fCycleManager = aCycleManager;
  if (fCycleManager != nullptr)
    fCycleManager->RegisterCycleComplete(TOnCycleCompleteEvent::Of<&TFontIndexer::CycleCompleted>(this));
  fResourceManager = aResourceManager;
  fChangeNotifier = aChangeNotifier;
  fLocator = aLocator;
  if (aCycleManager != nullptr) fStatus = std::make_unique<TFontIndexerStatus>(*aCycleManager);
  fPool->SetServiceModules(fStatus.get(), fResourceManager, fChangeNotifier, fLocator);
  fGrabber = aGrabber;
  // Attached last, so that data from the grabber meets a pool that already has its modules.
  if (fGrabber != nullptr) fGrabber->AttachIndexer(this);
}

void TFontIndexer::CycleCompleted(uint32_t) { fPool->ReclaimUnusedVaultEntries(); }

void TFontIndexer::Start() {
  fPool->SetAutoStart(true);
  fPool->StartPool();
}

// The vault is open now (it starts after the indexer).
void TFontIndexer::ModulesStarted() { fPool->ReclaimUnusedVaultEntries(true); }

void TFontIndexer::Stop() { fPool->Shutdown(); }

void TFontIndexer::Unload() {
  if (fGrabber != nullptr) fGrabber->AttachIndexer(nullptr);
  fGrabber = nullptr;
  // The pool was given a bare pointer to the status, so that pointer is withdrawn before the
  // status is destroyed.
  fPool->SetServiceModules(nullptr, nullptr, nullptr, nullptr);
  auto status = std::move(fStatus);
  status.reset();
  if (fCycleManager != nullptr)
    fCycleManager->UnRegisterCycleComplete(TOnCycleCompleteEvent::Of<&TFontIndexer::CycleCompleted>(this));
  fCycleManager = nullptr;
  fResourceManager = nullptr;
  fChangeNotifier = nullptr;
  fLocator = nullptr;
}

bool TFontIndexer::Queue(std::unique_ptr<TFontIndexData>& aIndexData, platform::Event* aAbortEvent, bool aReIndex) {
  if (fStatus) fStatus->UpdateQueueCount(1, aReIndex ? 1 : 0);
  if (!aIndexData || aIndexData->fResInfo.empty()) return false;
  // What the job holds in memory; re-index data do not count.
  uint64_t size = 0;
  if (!aReIndex)
    for (auto& r : aIndexData->fResInfo) size += r->DataSize();
  // The job takes the index data and leaves aIndexData empty, so the size has to be summed before
  // this.
  TBaseFontIndexerJob* job = aReIndex ? static_cast<TBaseFontIndexerJob*>(new TFontReIndexerJob(std::move(aIndexData)))
                                      : new TFontIndexerJob(std::move(aIndexData));
  // Capped rather than cut to 32 bits: 5 GiB of contents count as 0xFFFFFFFF bytes, where a plain
  // cast would make them 1 GiB.
  return fPool->AddJob(job, static_cast<uint32_t>(std::min<uint64_t>(size, 0xFFFFFFFF)), aAbortEvent);
}

bool TFontIndexer::AddFontIndexData(std::unique_ptr<TFontIndexData>& aIndexData, platform::Event* aAbortEvent) {
  return Queue(aIndexData, aAbortEvent, false);
}

bool TFontIndexer::AddFontReIndexData(std::unique_ptr<TFontIndexData>& aIndexData, platform::Event* aAbortEvent) {
  return Queue(aIndexData, aAbortEvent, true);
}

void TFontIndexer::ReserveReadSize(uint64_t aSize, platform::Event* aAbortEvent) {
  fPool->ReserveReadSize(static_cast<int64_t>(std::min<uint64_t>(aSize, 0x7FFFFFFF)), aAbortEvent);
}

void TFontIndexer::ReleaseReadSize(uint64_t aSize) {
  // A release is a negative reservation. The cap must match the one in ReserveReadSize: a 3 GiB
  // file reserves 0x7FFFFFFF bytes and gives back exactly as many.
  fPool->ReserveReadSize(-static_cast<int64_t>(std::min<uint64_t>(aSize, 0x7FFFFFFF)), nullptr);
}

}  // namespace vm

VM_KERNDALE_MODULE_UNIT(kerndale_fontindexer, vm::TFontIndexer, vm::kmsFontIndexer)
