#pragma once
// The pre-indexer's pool: four workers look each located file up in the main database (under one
// read lock held for the whole busy period); the dispatcher alone collects the results: known
// files and completed folders become commit items, unknown and changed files go to the resource
// grabber in groups of up to 2000 or every 3000 ms. When the pool runs empty the commit items are
// written in one transaction under the write lock; a failed commit is rolled back and kept for the
// next busy period.
#include <cstdint>
#include <memory>
#include <vector>

#include "common/threading/threadpool.h"
#include "service/kerndale/fontindexer/indexdata.h"
#include "service/kerndale/main.h"

namespace vm {

class TDBConnection;
class TDBQuery;
class TDBResultSet;
class TFontPreIndexerStatus;
class TMREWSClient;
class TMREWSynchronizer;
class TResourceGrabber;
class TFontPreIndexerPool;

VM_EXCEPTION(EFontPreIndexerPoolException, Exception);

enum TFontPreIndexerJobResult : uint8_t { jrNotIndexed = 0, jrAlreadyIndexed = 1, jrChangedIndexed = 2, jrFolderFinished = 3 };

// A completed folder (fResId: its resource_paths id).
class TCommitItem {
 public:
  TCommitItem(int32_t aResId, uint32_t aTouched) : fResId(aResId), fTouched(aTouched) {}
  virtual ~TCommitItem() = default;
  int32_t fResId;
  uint32_t fTouched;
};
// A known file (fResId: its resources id).
class TFileCommitItem : public TCommitItem {
 public:
  using TCommitItem::TCommitItem;
};
// A known file that failed to index (fResId: its resources_error id): touched like a resource, so
// that a refresh tells it from one that has gone.
class TErrorCommitItem : public TCommitItem {
 public:
  using TCommitItem::TCommitItem;
};
using TCommitItemList = std::vector<std::unique_ptr<TCommitItem>>;

class TFontPreIndexerJobData : public TObjectEx {
  VM_CLASS(TFontPreIndexerJobData, EFontPreIndexerPoolException)
  VM_KERNDALE_LOGGING
  explicit TFontPreIndexerJobData(int32_t aIndex);
  ~TFontPreIndexerJobData() override;

  std::unique_ptr<TDBConnection> fDBConn;
  std::unique_ptr<TDBQuery> fQuery;
  std::unique_ptr<TDBResultSet> fResult;
};

class TFontPreIndexerJob : public TPoolJob {
  VM_CLASS(TFontPreIndexerJob, EFontPreIndexerPoolException)
  VM_KERNDALE_LOGGING
  std::string_view LogTagName() const override { return "Modules.PreIndexer.Job"; }
  TFontPreIndexerJob(TFontPreIndexerPool& aPool, std::unique_ptr<TFontIndexData> aIndexData)
      : fIndexData(std::move(aIndexData)), fPool(aPool) {}

  void BeforeExecute(uint32_t aWorkerId) override;
  void Execute(uint32_t aWorkerId) override;

  std::unique_ptr<TFontIndexData> fIndexData;
  TFontPreIndexerJobData* fJobData = nullptr;
  TFontPreIndexerPool& fPool;
  TFontPreIndexerJobResult fResult = jrNotIndexed;
  std::vector<int32_t> fKnownErrorIds;  // resources_error rows that matched a file of the job
};

class TFontPreIndexerPool : public TThreadPool {
  VM_CLASS(TFontPreIndexerPool, EFontPreIndexerPoolException)
  VM_KERNDALE_LOGGING
  std::string_view LogTagName() const override { return "Modules.PreIndexer.Pool"; }

  static constexpr uint32_t kPoolSize = 4;
  static constexpr size_t kGrabberBatch = 2000;
  static constexpr uint32_t kGrabberMs = 3000;

  explicit TFontPreIndexerPool(TMREWSynchronizer* aSync);
  ~TFontPreIndexerPool() override;

  void SetServiceObjects(TFontPreIndexerStatus* aStatus, TResourceGrabber* aResGrabber);
  TFontPreIndexerJobData& JobData(uint32_t aWorker) { return *fJobData.at(aWorker); }
  // Commit items waiting for the next commit (tests).
  size_t PendingCommits() const { return fCommitList.size(); }

 protected:
  void FreeJob(TPoolJob* aJob) override;
  void PoolActivated() override;
  void PoolStarted() override;
  void PoolFinished() override;
  void PoolTerminated() override;

 private:
  void HandFilesToGrabber();
  bool CommitPending();

  uint64_t fCommitTime = 0;
  TFontIndexDataList fFiles;
  TCommitItemList fCommitList;
  std::vector<std::unique_ptr<TFontPreIndexerJobData>> fJobData;
  std::unique_ptr<TMREWSClient> fMainDBSync;
  bool fReadAccess = false;
  std::unique_ptr<TDBConnection> fDBConn;
  std::unique_ptr<TDBQuery> fUpdResource;
  std::unique_ptr<TDBQuery> fUpdFolder;
  std::unique_ptr<TDBQuery> fUpdError;
  TFontPreIndexerStatus* fStatus = nullptr;
  TResourceGrabber* fResGrabber = nullptr;
};

}  // namespace vm
