#include "service/kerndale/previewgenerator.h"

#include <cstring>

#include "common/threading/mrewsync.h"
#include "common/threading/sidebyside.h"
#include "common/utils/garbagecollector.h"
#include "service/db.h"
#include "service/kerndale/dbmgr.h"
#include "service/kerndale/resourcemanager.h"

namespace vm {

namespace {
constexpr const char* kVaultFailure = "Say what ? can't get an item from the vault ???? ";
}

void TPreviewGeneratorRequest::AddPreview(std::unique_ptr<TFontPreview> aPreview) {
  std::lock_guard<std::mutex> guard(fPreviewsLock);
  fPreviews.Add(std::move(aPreview));
}

// ---------------------------------------------------------------------------------------------

TPreviewGeneratorJobData::TPreviewGeneratorJobData(TMREWSynchronizer& aSync, uint32_t aIndex) {
  fDBConn = TMainDBMgr::NewConnection("preview_generator_%d", {aIndex});
  fSync = aSync.NewClient("preview_generator_%d", {aIndex});
}

TPreviewGeneratorJobData::~TPreviewGeneratorJobData() {
  if (fDBConn) fDBConn->Disconnect();
  fDBConn.reset();
  fSync.reset();
}

// ---------------------------------------------------------------------------------------------

TPreviewGeneratorJob::TPreviewGeneratorJob(TPreviewGeneratorPool& aPool, TPreviewGeneratorRequest& aRequest,
                                           uint32_t aIndex, int32_t aCollectionId)
    : fPool(aPool), fIndex(aIndex), fPreview(std::make_unique<TFontPreview>()), fRequest(&aRequest) {
  fRequest->_AddRef();
  if (aCollectionId < 0) {
    fPreview->SetByPath(true);
    // The id without its sign; the lowest int32 has none and stays as it is.
    fPreview->SetCollectionId(aCollectionId == INT32_MIN ? aCollectionId : -aCollectionId);
  } else {
    fPreview->SetCollectionId(aCollectionId);
  }
}

TPreviewGeneratorJob::~TPreviewGeneratorJob() { fRequest->_Release(); }

void TPreviewGeneratorJob::BeforeExecute(uint32_t aWorkerId) { fJobData = &fPool.JobData(aWorkerId); }

void TPreviewGeneratorJob::Execute(uint32_t) {
  if (fJobData == nullptr) RaiseError("Execute: no job data");
  TResourceManager* resources = fJobData->fResourceManager.load();
  fJobData->fSync->BeginRead(4, 4);
  try {
    if (resources == nullptr) {
      LogError(kVaultFailure);
    } else if (fPreview->ByPath()) {
      const TResourceData data = resources->GetTempResPathByCollectionId(*fJobData->fDBConn, fPreview->CollectionId());
      if (data.State == TResourceState::rsCached || data.State == TResourceState::rsResource ||
          data.State == TResourceState::rsSaved) {
        fPreview->SetResPath(data.AbsolutePath);
      } else {
        LogError(kVaultFailure);
      }
    } else {
      std::vector<uint8_t> blob1, blob2;
      uint32_t size1 = 0, size2 = 0;
      if (resources->GetResInMemByCollectionId(*fJobData->fDBConn, fPreview->CollectionId(), blob1, blob2, size1,
                                               size2) &&
          size1 <= blob1.size() && size1 <= static_cast<uint32_t>(INT32_MAX)) {
        auto bytes = std::make_unique<uint8_t[]>(size1 == 0 ? 1 : size1);
        if (size1 != 0) std::memcpy(bytes.get(), blob1.data(), size1);
        fPreview->SetResBlob(std::move(bytes), static_cast<int32_t>(size1));
      } else {
        LogError(kVaultFailure);
      }
    }
  } catch (const std::exception& e) {
    // The preview is still delivered, empty.
    LogError("%s%s", {std::string(kVaultFailure), std::string(e.what())});
  }
  fJobData->fSync->EndRead();
  fRequest->AddPreview(std::move(fPreview));
}

// ---------------------------------------------------------------------------------------------

TPreviewGeneratorPool::TPreviewGeneratorPool(TMREWSynchronizer& aSync)
    : TThreadPool(kPoolSize, 0, kClassName) {
  // Each worker's connection and statements are made side by side.
  fJobData = MakeSideBySide<TPreviewGeneratorJobData>(
      PoolSize(), [&aSync](std::size_t i) { return std::make_unique<TPreviewGeneratorJobData>(aSync, static_cast<uint32_t>(i)); });
}

TPreviewGeneratorPool::~TPreviewGeneratorPool() {
  Shutdown();
  fJobData.clear();
}

void TPreviewGeneratorPool::SetResourceManager(TResourceManager* aResourceManager) {
  for (auto& data : fJobData) data->fResourceManager = aResourceManager;
}

void TPreviewGeneratorPool::FreeJob(TPoolJob* aJob) {
  auto* job = static_cast<TPreviewGeneratorJob*>(aJob);
  TPreviewGeneratorRequest& request = job->Request();
  ++request.fDoneCount;
  if (static_cast<size_t>(request.fDoneCount) == request.fCollectionIds.Count() && request.fCallback) {
    try {
      request.fCallback(request);
    } catch (const std::exception& e) {
      LogError("The preview request's callback failed: %s", {std::string(e.what())});
    }
  }
  TGarbageCollector::Collect(aJob);
}

// ---------------------------------------------------------------------------------------------

TPreviewGenerator::TPreviewGenerator(TKerndaleInstance& aService) : TPreviewGenerator(aService, aService.MainDBSync()) {}

TPreviewGenerator::TPreviewGenerator(TKerndaleInstance& aService, TMREWSynchronizer* aSync) : TKerndaleModule(aService) {
  if (aSync == nullptr) RaiseError("Create: no main-database synchroniser");
  fPool = TThreadEx::Create<TPreviewGeneratorPool>(*aSync);
}

TPreviewGenerator::~TPreviewGenerator() { fPool.reset(); }

void TPreviewGenerator::Load() { SetResourceManager(&Service().GetModule<TResourceManager>()); }

void TPreviewGenerator::SetResourceManager(TResourceManager* aResourceManager) {
  fResourceManager = aResourceManager;
  fPool->SetResourceManager(aResourceManager);
}

void TPreviewGenerator::Start() {
  fPool->SetAutoStart(true);
  fPool->StartPool();
}

void TPreviewGenerator::Stop() { fPool->Shutdown(); }

void TPreviewGenerator::Unload() { SetResourceManager(nullptr); }

void TPreviewGenerator::GetPreviews(TPreviewGeneratorRequest& aRequest) {
  const size_t count = aRequest.fCollectionIds.Count();
  for (size_t i = 0; i < count; ++i) {
    fPool->AddJob(new TPreviewGeneratorJob(*fPool, aRequest, static_cast<uint32_t>(i),
                                           static_cast<int32_t>(aRequest.fCollectionIds[i])));
  }
}

}  // namespace vm

VM_KERNDALE_MODULE_UNIT(kerndale_previewgenerator, vm::TPreviewGenerator, vm::kmsPreviewGenerator)
