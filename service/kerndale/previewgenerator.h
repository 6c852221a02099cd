#pragma once
// The preview generator: one preview per requested font collection, either the path of a readable
// copy of its font file or the file's bytes, made on a pool of four workers with the resource
// manager. A request is answered once, through its callback on the pool's dispatcher, when its
// last job has finished; a collection whose file cannot be had is answered with an empty preview.
//
// A requested id below 0 asks for a path (the preview's collection id is the id without its
// sign); 0 or above asks for the bytes. A request without ids gets no job and no answer.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "common/lists/cardinallist.h"
#include "common/tallowmere/previewgenerator.h"
#include "common/threading/threadpool.h"
#include "common/types/managedresource.h"
#include "service/kerndale/modules.h"

namespace vm {

class TDBConnection;
class TMREWSClient;
class TMREWSynchronizer;
class TResourceManager;
class TPreviewGeneratorPool;

VM_EXCEPTION(EPreviewGeneratorException, EKerndaleModuleException);

class TPreviewGeneratorRequest : public TManagedResource {
 public:
  static constexpr std::string_view kClassName = "TPreviewGeneratorRequest";
  std::string_view ClassName() const override { return kClassName; }
  using TReady = std::function<void(TPreviewGeneratorRequest& aRequest)>;

  explicit TPreviewGeneratorRequest(TReady aCallback) : fCallback(std::move(aCallback)) {}

  // The requested ids (as 32-bit values; a negative id asks for a path).
  TCardinalList fCollectionIds;
  // The finished previews, in the order in which they finished. Read them in the callback.
  TFontPreviewList& Previews() { return fPreviews; }
  // Any worker; guarded.
  void AddPreview(std::unique_ptr<TFontPreview> aPreview);
  int32_t DoneCount() const { return fDoneCount; }

 protected:
  ~TPreviewGeneratorRequest() override = default;

 private:
  friend class TPreviewGeneratorPool;
  TReady fCallback;
  int32_t fDoneCount = 0;  // the pool's dispatcher only
  std::mutex fPreviewsLock;  // guards fPreviews
  TFontPreviewList fPreviews;
};

class TPreviewGeneratorJobData {
 public:
  TPreviewGeneratorJobData(TMREWSynchronizer& aSync, uint32_t aIndex);
  ~TPreviewGeneratorJobData();
  std::unique_ptr<TDBConnection> fDBConn;
  std::unique_ptr<TMREWSClient> fSync;
  std::atomic<TResourceManager*> fResourceManager{nullptr};
};

class TPreviewGeneratorJob : public TPoolJob {
  VM_CLASS(TPreviewGeneratorJob, EPreviewGeneratorException)
  VM_KERNDALE_LOGGING
  std::string_view LogTagName() const override { return "Module.PreviewGenerator.Job"; }

  TPreviewGeneratorJob(TPreviewGeneratorPool& aPool, TPreviewGeneratorRequest& aRequest, uint32_t aIndex,
                       int32_t aCollectionId);
  ~TPreviewGeneratorJob() override;

  void BeforeExecute(uint32_t aWorkerId) override;
  void Execute(uint32_t aWorkerId) override;

  TPreviewGeneratorRequest& Request() const { return *fRequest; }

 private:
  TPreviewGeneratorPool& fPool;
  uint32_t fIndex;
  TPreviewGeneratorJobData* fJobData = nullptr;
  std::unique_ptr<TFontPreview> fPreview;
  TPreviewGeneratorRequest* fRequest;  // one counted reference
};

class TPreviewGeneratorPool : public TThreadPool {
  VM_CLASS(TPreviewGeneratorPool, EPreviewGeneratorException)
  VM_KERNDALE_LOGGING
  std::string_view LogTagName() const override { return "Modules.Previewgenerator.Pool"; }

  static constexpr uint32_t kPoolSize = 4;

  explicit TPreviewGeneratorPool(TMREWSynchronizer& aSync);
  ~TPreviewGeneratorPool() override;

  void SetResourceManager(TResourceManager* aResourceManager);
  TPreviewGeneratorJobData& JobData(uint32_t aWorkerId) { return *fJobData.at(aWorkerId); }

 protected:
  void FreeJob(TPoolJob* aJob) override;

 private:
  std::vector<std::unique_ptr<TPreviewGeneratorJobData>> fJobData;
};

class TPreviewGenerator : public TKerndaleModule {
  VM_CLASS(TPreviewGenerator, EPreviewGeneratorException)
  std::string_view LogTagName() const override { return "Modules.Previewgenerator"; }

  explicit TPreviewGenerator(TKerndaleInstance& aService);
  TPreviewGenerator(TKerndaleInstance& aService, TMREWSynchronizer* aSync);
  ~TPreviewGenerator() override;

  void Load() override;
  void Start() override;
  void Stop() override;
  void Unload() override;
  // What Load takes from the instance, given directly (tests).
  void SetResourceManager(TResourceManager* aResourceManager);

  // Queues one job per requested id and returns at once.
  void GetPreviews(TPreviewGeneratorRequest& aRequest);

  TPreviewGeneratorPool& Pool() { return *fPool; }

 private:
  std::unique_ptr<TPreviewGeneratorPool> fPool;
  TResourceManager* fResourceManager = nullptr;
};

}  // namespace vm
