#include "service/kerndale/fontpreindexer.h"

#include "service/kerndale/cyclemanager.h"
#include "service/kerndale/resourcegrabber.h"

namespace vm {

TFontPreIndexer::TFontPreIndexer(TKerndaleInstance& aService) : TFontPreIndexer(aService, aService.MainDBSync()) {}

TFontPreIndexer::TFontPreIndexer(TKerndaleInstance& aService, TMREWSynchronizer* aSync) : TKerndaleModule(aService) {
  fPool = TThreadEx::Create<TFontPreIndexerPool>(aSync);
}

TFontPreIndexer::~TFontPreIndexer() { fPool.reset(); }

void TFontPreIndexer::Load() {
  SetServiceObjects(&Service().GetModule<TResourceGrabber>(), &Service().GetModule<TCycleManager>());
}

void TFontPreIndexer::SetServiceObjects(TResourceGrabber* aResGrabber, TCycleManager* aCycleManager) {
  fResGrabber = aResGrabber;
  fCycleManager = aCycleManager;
  if (aCycleManager != nullptr) fStatus = std::make_unique<TFontPreIndexerStatus>(*aCycleManager);
  fPool->SetServiceObjects(fStatus.get(), fResGrabber);
}

void TFontPreIndexer::Start() {
  fPool->SetAutoStart(true);
  fPool->StartPool();
}

void TFontPreIndexer::Stop() { fPool->Shutdown(); }

void TFontPreIndexer::Unload() {
  fPool->SetServiceObjects(nullptr, nullptr);
  fStatus.reset();
  fResGrabber = nullptr;
  fCycleManager = nullptr;
}

void TFontPreIndexer::AddFontIndexData(std::unique_ptr<TFontIndexData> aIndexData) {
  if (!aIndexData) return;
  if (aIndexData->fNotAccessible) {
    if (fResGrabber != nullptr) fResGrabber->AddFontIndexData(std::move(aIndexData));
    return;
  }
  fPool->AddJob(new TFontPreIndexerJob(*fPool, std::move(aIndexData)));
}

void TFontPreIndexer::AddFontIndexData(TFontIndexDataList& aIndexData) {
  std::vector<TPoolJob*> jobs;
  TFontIndexDataList grab;
  jobs.reserve(aIndexData.size());
  const int32_t count = static_cast<int32_t>(aIndexData.size());
  for (auto& item : aIndexData) {
    if (!item) continue;
    const bool note = dynamic_cast<TPreIndexerNotification*>(item.get()) != nullptr;
    if (!note && !item->fResInfo.empty() && item->fResInfo[0]->fNewPath)
      grab.push_back(std::move(item));
    else
      jobs.push_back(new TFontPreIndexerJob(*fPool, std::move(item)));
  }
  aIndexData.clear();
  if (fStatus) fStatus->UpdateQueued(count, static_cast<int32_t>(grab.size()));
  if (!grab.empty() && fResGrabber != nullptr) fResGrabber->AddFontIndexData(grab);
  if (!jobs.empty()) fPool->AddJobs(jobs);
}

}  // namespace vm

VM_KERNDALE_MODULE_UNIT(kerndale_fontpreindexer, vm::TFontPreIndexer, vm::kmsFontPreIndexer)
