#pragma once
// The summary generator: one font summary per requested font id, with only the blocks the client
// asked for (status, information, integrity, files, groups, tags, file contents), made on a pool of
// four workers, each with its own connection and prepared statements. A request is answered once,
// through its callback on the pool's dispatcher, when every place of its summary list is filled.
//
// Database blocks swallow their errors and stay empty; a failure while reading the font, or a
// request for file paths (not supported), hands the summary over as failed, filled as far as it
// got.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "common/lists/cardinallist.h"
#include "common/tallowmere/summarygenerator/summary.h"
#include "common/threading/threadpool.h"
#include "common/types/managedresource.h"
#include "service/fontformats/fontformats.h"
#include "service/kerndale/modules.h"

namespace vm {

class TDBConnection;
class TDBQuery;
class TDBResultSet;
class TMREWSClient;
class TMREWSynchronizer;
class TResourceManager;
class TSummaryGeneratorPool;

VM_EXCEPTION(ESummaryGeneratorException, EKerndaleModuleException);

class TSummaryGeneratorRequest : public TManagedResource {
 public:
  static constexpr std::string_view kClassName = "TSummaryGeneratorRequest";
  std::string_view ClassName() const override { return kClassName; }
  using TReady = std::function<void(TSummaryGeneratorRequest& aRequest)>;

  explicit TSummaryGeneratorRequest(TReady aCallback) : fCallback(std::move(aCallback)) {}

  TCardinalList fFontIds;
  // One place per font id once the request is queued; read it in the callback.
  std::vector<std::unique_ptr<TFontSummary>>& Summaries() { return fSummaries; }
  // Both put aSummary at place aIndex (each job writes only its own place).
  void SummaryDone(uint32_t aIndex, std::unique_ptr<TFontSummary> aSummary);
  void SummaryFailed(uint32_t aIndex, std::unique_ptr<TFontSummary> aSummary);
  bool Failed(uint32_t aIndex) const { return aIndex < fFailed.size() && fFailed[aIndex]; }
  // The summaries in the transfer list's form ("i" count and every summary).
  std::string SerializeSummaries() const;
  int32_t DoneCount() const { return fDoneCount; }

 protected:
  ~TSummaryGeneratorRequest() override = default;

 private:
  friend class TSummaryGenerator;
  friend class TSummaryGeneratorPool;
  void Place(uint32_t aIndex, std::unique_ptr<TFontSummary> aSummary, bool aFailed);

  TReady fCallback;
  std::vector<std::unique_ptr<TFontSummary>> fSummaries;
  std::vector<char> fFailed;
  int32_t fDoneCount = 0;  // the pool's dispatcher only
};

class TSummaryGeneratorJobData {
 public:
  // Prepares the statements; raises ESummaryGeneratorException "Failed to prepare query: %s".
  TSummaryGeneratorJobData(TMREWSynchronizer& aSync, uint32_t aIndex);
  ~TSummaryGeneratorJobData();

  std::unique_ptr<TDBConnection> fDBConn;
  std::unique_ptr<TDBQuery> fSelFoundry, fSelFontStatus, fSelGroups, fSelResources, fSelTags;
  std::unique_ptr<TMREWSClient> fSync;
  std::atomic<TResourceManager*> fResourceManager{nullptr};
};

class TSummaryGeneratorJob : public TPoolJob {
  VM_CLASS(TSummaryGeneratorJob, ESummaryGeneratorException)
  VM_KERNDALE_LOGGING
  std::string_view LogTagName() const override { return "Modules.SummaryGenerator.Job"; }

  TSummaryGeneratorJob(TSummaryGeneratorPool& aPool, TSummaryGeneratorRequest& aRequest, uint32_t aIndex,
                       int32_t aFontId, TSummaryBlocks aBlocks);
  ~TSummaryGeneratorJob() override;

  void BeforeExecute(uint32_t aWorkerId) override;
  void Execute(uint32_t aWorkerId) override;

  TSummaryGeneratorRequest& Request() const { return *fRequest; }
  // Whether the job read the font's file (tests).
  bool ReadFontFile() const { return fReadFile; }

 private:
  bool LoadResourceBlobs();
  bool LoadFont();
  void FillFontStatus();
  void FillFontInfo();
  void FillFoundry();
  void FillIntegrity();
  void FillResources();
  void FillGroups();
  void FillTags();
  // Runs aQuery for the job's font; false on failure (the caller swallows it).
  bool Run(TDBQuery& aQuery, TDBResultSet& aResult);

  std::unique_ptr<TFontSummary> fSummary;
  uint32_t fIndex;
  TSummaryGeneratorPool& fPool;
  TSummaryGeneratorJobData* fJobData = nullptr;
  std::unique_ptr<TFontFormat> fFont;
  TSummaryGeneratorRequest* fRequest;  // one counted reference
  bool fTryLoadFont = false;  // LoadFont ran
  bool fFontLoaded = false;
  bool fReadFile = false;
  uint32_t fWorkerId = 0;
};

class TSummaryGeneratorPool : public TThreadPool {
  VM_CLASS(TSummaryGeneratorPool, ESummaryGeneratorException)
  VM_KERNDALE_LOGGING
  std::string_view LogTagName() const override { return "Modules.SummaryGenerator.Pool"; }

  static constexpr uint32_t kPoolSize = 4;

  explicit TSummaryGeneratorPool(TMREWSynchronizer& aSync);
  ~TSummaryGeneratorPool() override;

  void SetResourceManager(TResourceManager* aResourceManager);
  TSummaryGeneratorJobData& JobData(uint32_t aWorkerId) { return *fJobData.at(aWorkerId); }

 protected:
  void FreeJob(TPoolJob* aJob) override;

 private:
  std::vector<std::unique_ptr<TSummaryGeneratorJobData>> fJobData;
};

class TSummaryGenerator : public TKerndaleModule {
  VM_CLASS(TSummaryGenerator, ESummaryGeneratorException)
  std::string_view LogTagName() const override { return "Modules.SummaryGenerator"; }

  explicit TSummaryGenerator(TKerndaleInstance& aService);
  TSummaryGenerator(TKerndaleInstance& aService, TMREWSynchronizer* aSync);
  ~TSummaryGenerator() override;

  void Load() override;
  void Start() override;
  void Stop() override;
  void Unload() override;
  void SetResourceManager(TResourceManager* aResourceManager);

  // Sizes the request's summary list and queues one job per font id; returns at once.
  void GetSummaries(TSummaryGeneratorRequest& aRequest, TSummaryBlocks aBlocks);

  TSummaryGeneratorPool& Pool() { return *fPool; }

 private:
  std::unique_ptr<TSummaryGeneratorPool> fPool;
  TResourceManager* fResourceManager = nullptr;
};

}  // namespace vm
