#pragma once
// The indexer pool: four workers analyse indexer jobs (fontindexer/job.h); the pool's writer, one
// thread, alone writes every finished job into the main database, one job at a time and in the
// order the jobs finished, inside a batch: one transaction under the "DBMain" write lock,
// committed after 1,000 jobs, after 3 seconds, or when the queue runs empty. The dispatcher hands
// each finished job to the writer and goes on handing out files, so that neither a slow write nor
// the sync before a commit keeps the workers from their next files; the end of a busy period and
// the pool's end wait until the writer has written everything before them and committed the batch
// (the writer's batch holds the vault's access, which is given back by the thread that took it).
// Storing the fonts of a good file and updating re-indexed fonts is in fontindexer/storage.cpp;
// both run inside the same batch.
//
// Memory brake: the contents of queued files are counted; above 256 MiB a producer (AddJob) is
// held in 50 ms steps, at most 2.5 seconds per job, while the workers catch up. Files being read
// for the indexer (ReserveReadSize, by the resource grabber's workers) count too: a reader waits
// before it reads, for as long as the queued and reserved bytes would pass 256 MiB with its file
// (until the pool or the reader stops; both waits end as soon as written jobs made room), so that
// the files in memory stay within the brake even
// while a slow commit holds the queue. The brake counts what the files cost the heap, not only
// their bytes: each byte of file data one eighth more (the analysis's copies of tables and names,
// the heap's slack), and the contents freed since the heap last gave its free pages back (it does
// so after every 16 MiB freed and after each committed batch).
//
// The files of a batch go into the vault under one write access of the vault, taken at the
// batch's first store (after the "DBMain" write lock) and given back when the batch is committed
// or rolled back; vault readers wait at most one batch. The vault records the batch's entries in
// one transaction of its own, committed just before the batch's; a rolled-back batch gives up the
// entries the vault has not recorded yet and deletes the others.
//
// Failures: a job whose write fails has the whole open batch rolled back (the vault entries made
// for it are deleted again), the failure is logged and kept for the error report, the write lock
// is released and the writer goes on with the next job. Files of a rolled-back batch are not
// in the database and are found again at the next scan. A failed commit is rolled back the same
// way; a failed rollback is fatal for the service.
//
// Vault entries no font uses (a death between the vault's commit and the batch's leaves them;
// files equal to theirs take them again while the same files are indexed) are reclaimed on the
// writer once an indexing cycle is complete (ReclaimUnusedVaultEntries, which the indexer module
// calls from the cycle manager's completion), and at the start when no library is due to be
// refreshed (no cycle may come then): with no batch open, the vault ids the fonts name
// are read, and every other entry is deleted from the vault (TResourceVault::TBatch::
// ReclaimUnused). No batch is in progress meanwhile, and only the writer makes fonts that name an
// entry: an entry no font names then is one no font will name.
//
// Collection ids: the pool hands them out in memory and keeps the system row "collection_id" at
// the highest id handed out, inside the batch that uses it, so that a restart never hands out an
// id that is already in use.
#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "common/threading/serialworker.h"
#include "common/threading/threadpool.h"
#include "platform/event.h"
#include "service/kerndale/fontindexer/job.h"
#include "service/kerndale/main.h"
#include "service/kerndale/resourcevault.h"

namespace vm {

class TChangeNotifier;
class TDBConnection;
class TDBQuery;
class TDBResultSet;
class TFontIndexerStatus;
class TFontLocator;
class TFoundryDetector;
class TMREWSClient;
class TMREWSynchronizer;
class TResourceManager;

VM_EXCEPTION(EFontIndexerPoolException, Exception);

class TFontIndexerPool : public TThreadPool {
  VM_CLASS(TFontIndexerPool, EFontIndexerPoolException)
  VM_KERNDALE_LOGGING
  std::string_view LogTagName() const override { return "Modules.FontIndexer.Pool"; }

  static constexpr uint32_t kPoolSize = 4;
  static constexpr uint32_t kBatchJobs = 1000;
  static constexpr uint32_t kBatchMs = 3000;
  static constexpr int64_t kMaxQueuedSize = 268435456;  // 256 MiB
  static constexpr uint32_t kBrakeStepMs = 50;
  static constexpr uint32_t kBrakeSteps = 50;
  // File contents freed into the heap's arenas stay resident until a later block reuses them, and
  // blocks of other sizes seldom do: after this many bytes of contents freed, the heap gives its
  // free pages back. Until then the freed bytes count against the brake.
  static constexpr int64_t kTrimStep = 16777216;  // 16 MiB
  // Each byte of file data counts 1 + 1/kHeapShare against the brake: the share stands for what
  // analysing the file allocates (copied tables, names) and for the heap's slack around its block.
  static constexpr int64_t kHeapShare = 8;

  // Opens the connection "Indexer", prepares the statements and loads the foundry detector (under
  // a read access of aSynchronizer). Raises "PrepareQueries: Failed to prepare query ...".
  explicit TFontIndexerPool(TMREWSynchronizer* aSynchronizer);
  ~TFontIndexerPool() override;

  void SetServiceModules(TFontIndexerStatus* aStatus, TResourceManager* aResourceManager,
                         TChangeNotifier* aChangeNotifier, TFontLocator* aLocator);
  // Puts the service into its fatal-error status (a failed rollback); the module sets it.
  void SetFatalErrorHandler(std::function<void(const std::string&)> aHandler) { fOnFatalError = std::move(aHandler); }

  using TThreadPool::AddJob;
  // Queues aJob (the pool owns it) accounting aTotalSize bytes of queued file data; then, unless
  // the pool is stopping, holds the caller while more than 256 MiB are queued (50 ms steps, at
  // most 2.5 s; aWaitAbort, when set, ends the wait early). False when the pool was stopping.
  bool AddJob(TBaseFontIndexerJob* aJob, uint32_t aTotalSize, platform::Event* aWaitAbort);
  // aSize > 0: holds the caller in 50 ms steps while the queued and reserved bytes would pass
  // 256 MiB with aSize more (and something is held), then reserves aSize; it stops waiting when
  // the pool stops or aWaitAbort is set. aSize < 0 gives a reservation back.
  void ReserveReadSize(int64_t aSize, platform::Event* aWaitAbort);
  // Has the writer reclaim the vault entries no font uses, after what is posted to it; never waits
  // (the cycle manager's listeners may not). Nothing once the pool is stopping. aUnlessRefreshDue
  // (the service's start): not when a library's refresh is due or was cut short, whose files
  // may take the entries again; the end of its cycle reclaims what they leave.
  void ReclaimUnusedVaultEntries(bool aUnlessRefreshDue = false);
  // Writer only: the next free collection id.
  int32_t GetNextCollectionId();

  // Diagnostics and tests.
  int64_t QueuedSize();
  bool MustWait();
  uint32_t CommitCount() const { return fCommitCount.load(); }
  uint32_t FailedBatches() const { return fFailedBatches.load(); }
  // Jobs handed to the pool and not yet written or dropped.
  uint32_t PendingJobs() const { return fPendingJobs.load(); }
  // No job waits, runs or waits to be written, and no batch is open.
  bool Idle() const { return fPendingJobs.load() == 0 && !fBatchOpen.load(); }
  std::string LastFailure();

 protected:
  void FreeJob(TPoolJob* aJob) override;          // a worker finished a job: the writer writes it
  void FreeQueuedJob(TPoolJob* aJob) override;    // a job never run (shut-down)
  void PoolActivated() override;
  void PoolStarted() override;
  void PoolFinished() override;
  void PoolTerminated() override;
  void TerminatedSet() override;

 private:
  void PrepareQueries();
  void PrepareQuery(std::unique_ptr<TDBQuery>& aQuery, std::string_view aName, std::string_view aSQL);
  // What aFileBytes of file data count against the brake (kHeapShare).
  static int64_t Charged(int64_t aFileBytes);
  void UpdateResourceSize(int64_t aDelta);
  // Waits (aLock holds fResourceSizeLock) until jobs were written or a reservation was given back,
  // at most one brake step.
  void WaitForRoom(std::unique_lock<std::mutex>& aLock);
  void BeginBatch();
  // Commits the open batch; a failed commit is rolled back (RollbackBatch).
  void CommitBatch();
  // Rolls the open batch back, deletes its vault entries and releases the write access.
  void RollbackBatch(const std::string& aReason);
  void EndBatch();
  void WriteJob(TBaseFontIndexerJob& aJob);
  // On the writer: commits an open batch, then reclaims the unused vault entries.
  void ReclaimOnWriter(bool aUnlessRefreshDue, uint64_t aBatchesBegun);
  // On the writer: writes a finished job, commits a full batch and hands the job to the releaser.
  void WriteFinishedJob(TBaseFontIndexerJob* aJob);
  // On the releaser: frees a written job's file contents and gives their room back to the brake.
  void ReleaseWrittenJob(TBaseFontIndexerJob* aJob);
  // Commits the open batch on the writer once everything before it is written, and waits until
  // the contents of every written job are released.
  void CommitWhatIsWritten();
  void JobDone();
  // Counts aFreed bytes of file contents freed; gives the heap's free pages back every kTrimStep.
  void ReleaseFreedContents(int64_t aFreed);

  // The writes of one job (storage.cpp raises EFontIndexerPoolException on any failure).
  void InsertErrorData(TFontIndexData& aData);
  void InsertNotAccessibleData(TFontIndexData& aData);
  void InsertIndexData(TFontIndexData& aData);
  void InsertReIndexData(TFontIndexData& aData);
  int32_t GetFamilyId(const std::string& aName);
  int32_t InsertFont(TFontIndexData& aData, size_t aIndex, int64_t aOriginalSize);
  void InsertFontData(TFontIndexData& aData, size_t aIndex, int32_t aFontId, int64_t aOriginalSize);
  void InsertFontFeatures(const TFontFormatInformation& aInfo, int32_t aFontId);
  void CalculateIds(const TFontFormatInformation& aInfo, TFontSQLInsertIds& aIds);
  void MarkOlderErrorRows(const TResourceInformation& aRes);
  void MarkOlderResourceRows(const TResourceInformation& aRes);
  void SetResourceAvailable(const char* aTable, int64_t aId, bool aAvailable);
  void Exec(TDBQuery& aQuery, TDBResultSet* aResult, std::string_view aFailure);

  TFontIndexerStatus* fStatus = nullptr;
  TResourceManager* fResourceManager = nullptr;
  TChangeNotifier* fChangeNotifier = nullptr;
  std::unique_ptr<TDBConnection> fDbConn;
  std::unique_ptr<TFoundryDetector> fFoundryDetector;
  int32_t fCollectionId = -1;
  std::unique_ptr<TDBResultSet> fSharedRes;
  std::unique_ptr<TDBQuery> fSelectCollection;
  std::unique_ptr<TDBQuery> fSelectResource;
  std::unique_ptr<TDBQuery> fSelectErrorRes;
  std::unique_ptr<TDBQuery> fInsertErrRes;
  std::unique_ptr<TDBQuery> fInsertNoAccRes;
  std::unique_ptr<TDBQuery> fInsertFamily;
  std::unique_ptr<TDBQuery> fInsertFont;
  std::unique_ptr<TDBQuery> fInsertFontData;
  std::unique_ptr<TDBQuery> fInsertRes;
  std::unique_ptr<TDBQuery> fSelectFamily;
  std::unique_ptr<TDBQuery> fUpdFontData;
  std::unique_ptr<TDBQuery> fUpdFontRToY;
  std::unique_ptr<TDBQuery> fUpdFontSToN;
  std::unique_ptr<TDBQuery> fUpdResource;
  std::unique_ptr<TDBQuery> fSelFontId;
  std::unique_ptr<TDBQuery> fAddFeature;
  // A font's features go in up to kFeatureRowsAtOnce rows a statement: entry n - 1 inserts n
  // rows, prepared when first needed.
  static constexpr size_t kFeatureRowsAtOnce = 16;
  std::array<std::unique_ptr<TDBQuery>, kFeatureRowsAtOnce> fAddFeatureRows;
  std::unique_ptr<TDBQuery> fUpdCollectionRow;
  std::unique_ptr<TDBQuery> fUpdErrorsAtPlace;
  std::unique_ptr<TDBQuery> fUpdResourcesAtPlace;
  int64_t fParseSize = 0;
  uint32_t fJobsFinished = 0;  // 0: no batch open
  std::atomic<bool> fBatchOpen{false};
  std::atomic<uint64_t> fBatchesBegun{0};  // batches begun so far
  uint32_t fCommitTime = 0;
  std::unique_ptr<TMREWSClient> fSyncClient;
  uint32_t fNewFonts = 0;
  uint32_t fStartTime = 0;
  std::vector<int32_t> fBatchVaultIds;  // vault entries made in the open batch
  // The vault's write access for the open batch, taken at its first store and given back when the
  // batch ends, so the vault's lock is waited for once per batch rather than once per file.
  std::unique_ptr<TResourceVault::TBatch> fVaultBatch;
  // The vault was told once, at the first batch that stores, which of its entries the fonts use;
  // those no font uses (left by a death between the vault's commit and the batch's) are taken
  // again by files equal to theirs.
  bool fUnusedEntriesFound = false;
  int64_t fResourceSize = 0;
  bool fMustWait = false;
  int64_t fReadSize = 0;  // reserved for files being read
  int64_t fFreedSinceTrim = 0;  // file contents freed since the heap last gave its pages back
  std::mutex fResourceSizeLock;  // guards fResourceSize, fMustWait, fReadSize and fFreedSinceTrim
  std::condition_variable fRoomMade;  // told whenever the held bytes went down
  std::atomic<bool> fIAmStopping{false};
  TFontLocator* fLocator = nullptr;
  std::atomic<uint32_t> fCommitCount{0};
  std::atomic<uint32_t> fFailedBatches{0};
  std::atomic<uint32_t> fPendingJobs{0};
  std::mutex fFailureLock;  // guards fLastFailure
  std::string fLastFailure;
  std::function<void(const std::string&)> fOnFatalError;
  // The writer writes the finished jobs; the releaser frees their contents afterwards, so that
  // giving memory back to the system does not hold up the next write. Both are posted to by the
  // dispatcher (the releaser also by the writer) and stopped by it.
  TSerialWorker fWriter{"TFontIndexerPool:Writer"};
  // Guards posting to the writer from outside the dispatcher against its stop (a Post after the
  // stop would start it again).
  std::mutex fWriterPostLock;
  bool fWriterClosed = false;
  TSerialWorker fReleaser{"TFontIndexerPool:Releaser"};
  // The contents of files stored by the job being written, freed on the releaser with the job.
  std::vector<std::unique_ptr<uint8_t[]>> fDroppedContents;
};

}  // namespace vm
