/*
 * Runs font analysis jobs on a thread pool and writes their results to the main database in
 * batches, holding producers back while too many file bytes are in memory. A producer reserves a
 * file's size or adds a job and may wait for room. A finished job passes to the writer queue,
 * which owns the open batch, the collection id and the prepared queries, and then to the releaser
 * queue, which frees the contents and lets producers go on. A batch holds the database's write
 * access and a transaction from its first job until commit or rollback, and vault entries are
 * committed before the font rows that refer to them. Stopping follows the same direction: workers,
 * then writer, then releaser.
 */
#include "service/kerndale/fontindexer/pool.h"

#include <algorithm>
#include <chrono>
#include <memory>

#include "common/debug/logging.h"
#include "common/threading/mrewsync.h"
#include "common/utils/exceptionhandler.h"
#include "common/utils/garbagecollector.h"
#include "platform/clock.h"
#include "platform/heap.h"
#include "service/db.h"
#include "service/indexer/foundrydetector.h"
#include "service/kerndale/changenotifier.h"
#include "service/kerndale/cyclemanager.h"
#include "service/kerndale/dbmgr.h"
#include "service/kerndale/resourcemanager.h"

namespace vm {

namespace {

// The count is cut to 32 bits and wraps after about 49.7 days. Differences stay right across the
// wrap because the subtraction is unsigned: from 0xFFFFFFFB to 5 gives 10.
uint32_t Tick() { return static_cast<uint32_t>(platform::TickMs()); }

// 'N' sorts before 'Y', so a collection with stored fonts comes before an ignored one of the same
// signatures. Contents are matched through the font at index 0.
constexpr std::string_view kSelectCollection =
    "SELECT collection_id, ignored FROM (SELECT f.collection_id AS collection_id, 'N' AS ignored FROM fonts_data d "
    "JOIN fonts f ON d.font_id = f.id WHERE d.signature2 = :signature2 AND d.signature1 = :signature1 AND "
    "d.file_index = 0 UNION SELECT collection_id, 'Y' FROM fonts_ignored WHERE signature2 = :signature2 AND "
    "signature1 = :signature1) ORDER BY ignored, collection_id";
constexpr std::string_view kSelectResource =
    "SELECT id, available, signature2, file_created, file_modified, cached FROM resources WHERE file_path_id = "
    ":file_path_id AND signature3 = :signature3 AND file_full_name = :file_full_name ORDER BY id";
constexpr std::string_view kSelectErrorRes =
    "SELECT id, signature2, available FROM resources_error WHERE file_path_id = :file_path_id AND signature3 = "
    ":signature3 AND file_full_name = :file_full_name ORDER BY id";
// The touched time comes from the database's own clock in whole seconds, whereas kInsertRes has it
// bound by the caller.
constexpr std::string_view kInsertErrRes =
    "INSERT INTO resources_error (signature1, signature2, signature3, file_name, file_extension, file_full_name, "
    "file_path_id, file_size, file_created, file_modified, available, touched, error_reason, error_count, error_code) "
    "VALUES (:signature1, :signature2, :signature3, :file_name, :file_extension, :file_full_name, :file_path_id, "
    ":file_size, :file_created, :file_modified, :available, CAST(strftime('%s','now') AS INTEGER), :error_reason, "
    ":error_count, :error_code)";
constexpr std::string_view kInsertNoAccRes =
    "INSERT INTO resources_noaccess (file_full_name, file_path_id, signature3, locator) VALUES (:file_full_name, "
    ":file_path_id, :signature3, :locator)";
constexpr std::string_view kInsertFamily =
    "INSERT INTO families (name, upname, signature) VALUES (:name, :upname, :signature)";
constexpr std::string_view kInsertFont =
    "INSERT INTO fonts (collection_id, resource_id, vault_id, available, installed, loaded) VALUES (:collection_id, "
    ":resource_id, :vault_id, 'Y', 'N', 'N')";
// The row takes the id of the fonts row inserted just before it.
constexpr std::string_view kInsertFontData =
    "INSERT INTO fonts_data (font_id, file_index, fonttype_id, variation, fullfontname, postscriptname, regular, "
    "italic, symbol, monospaced, weight, width, embedding, glyphs, chars, panose1, panose2, panose3, panose4, "
    "panose5, panose6, panose7, panose8, panose9, panose10, classification, features, kerning, color, sampletext, "
    "version, created, modified, family_id, style, win_family_id, win_style, foundry_id, signature1, signature2, "
    "signature3, original_size, origin) VALUES (:font_id, :file_index, :fonttype_id, :variation, :fullfontname, "
    ":postscriptname, :regular, :italic, :symbol, :monospaced, :weight, :width, :embedding, :glyphs, :chars, "
    ":panose1, :panose2, :panose3, :panose4, :panose5, :panose6, :panose7, :panose8, :panose9, :panose10, "
    ":classification, :features, :kerning, :color, :sampletext, :version, :created, :modified, :family_id, :style, "
    ":win_family_id, :win_style, :foundry_id, :signature1, :signature2, :signature3, :original_size, :origin)";
constexpr std::string_view kInsertRes =
    "INSERT INTO resources (collection_id, signature1, signature2, signature3, parent_id, file_name, file_extension, "
    "file_full_name, file_path_id, file_size, file_created, file_modified, available, cached, touched) VALUES "
    "(:collection_id, :signature1, :signature2, :signature3, :parent_id, :file_name, :file_extension, "
    ":file_full_name, :file_path_id, :file_size, :file_created, :file_modified, :available, :cached, :touched)";
constexpr std::string_view kSelectFamily = "SELECT id FROM families WHERE signature = :signature AND upname = :upname";
// Style flags, weight, width, embedding, glyph and character counts, dates, signature1,
// signature2, original_size and origin are not in the list, so reading a stored font again leaves
// them as first indexed.
constexpr std::string_view kUpdFontData =
    "UPDATE fonts_data SET fonttype_id = :fonttype_id, variation = :variation, fullfontname = :fullfontname, "
    "postscriptname = :postscriptname, panose1 = :panose1, panose2 = :panose2, panose3 = :panose3, panose4 = "
    ":panose4, panose5 = :panose5, panose6 = :panose6, panose7 = :panose7, panose8 = :panose8, panose9 = :panose9, "
    "panose10 = :panose10, classification = :classification, features = :features, kerning = :kerning, color = "
    ":color, sampletext = :sampletext, version = :version, family_id = :family_id, style = :style, win_family_id = "
    ":win_family_id, win_style = :win_style, foundry_id = :foundry_id, signature3 = :signature3 WHERE font_id = "
    ":font_id";
// The old state is part of the condition, so running this on a font in a state other than 'R'
// changes nothing; the next statement guards 'S' the same way.
constexpr std::string_view kUpdFontRToY = "UPDATE fonts SET available = 'Y' WHERE id = :id AND available = 'R'";
constexpr std::string_view kUpdFontSToN = "UPDATE fonts SET available = 'N' WHERE id = :id AND available = 'S'";
constexpr std::string_view kSelFontId =
    "SELECT d.font_id, d.original_size, f.resource_id FROM fonts f JOIN fonts_data d ON d.font_id = f.id WHERE "
    "f.collection_id = :collection_id AND d.file_index = :file_index";
constexpr std::string_view kUpdResource = "UPDATE resources SET available = 'Y', touched = :touched WHERE id = :id";
constexpr std::string_view kAddFeature =
    "INSERT OR REPLACE INTO features_fonts (font_id, feature_id) VALUES (:font_id, :feature_id)";
constexpr std::string_view kUpdCollectionRow = "UPDATE system SET value = :value WHERE name = 'collection_id'";
constexpr std::string_view kUpdErrorsAtPlace =
    "UPDATE resources_error SET available = 'N' WHERE file_path_id = :file_path_id AND signature3 = :signature3 AND "
    "file_full_name = :file_full_name AND available <> 'N'";
// A row whose signature2 equals the bound one keeps its state, so this retires just the rows of
// other contents once found at the same place.
constexpr std::string_view kUpdResourcesAtPlace =
    "UPDATE resources SET available = 'N' WHERE file_path_id = :file_path_id AND signature3 = :signature3 AND "
    "file_full_name = :file_full_name AND available <> 'N' AND signature2 <> :signature2";

}  // namespace

// The database objects are built in order of need: the connection before the queries prepared on
// it, and the queries before the foundry detector. A failure in any step leaves the pool
// unconstructed.
TFontIndexerPool::TFontIndexerPool(TMREWSynchronizer* aSynchronizer) : TThreadPool(kPoolSize, 0, kClassName) {
  if (aSynchronizer == nullptr) RaiseError("Create: The main database synchroniser does not exist");
  fSyncClient = aSynchronizer->NewClient("TFontIndexer");
  fDbConn = TMainDBMgr::NewConnection("Indexer");
  PrepareQueries();
  fSyncClient->BeginRead(20, 8);
  try {
    fFoundryDetector = std::make_unique<TFoundryDetector>(*fDbConn);
  } catch (...) {
    // A constructor that throws gets no destructor call, so the read access has to be given back
    // here.
    fSyncClient->EndRead();
    throw;
  }
  fSyncClient->EndRead();
  fSharedRes = fDbConn->NewResultSet();
}

// The workers stop first because finished jobs are posted to the writer, and the writer stops
// before the releaser because its tasks post there. After that no queue task uses the connection.
TFontIndexerPool::~TFontIndexerPool() {
  Shutdown();
  fWriter.Stop();
  fReleaser.Stop();
  // Result set, detector and queries all came from or use the connection, so they go before it is
  // disconnected.
  fSharedRes.reset();
  fFoundryDetector.reset();
  for (auto* q : {&fSelectCollection, &fSelectResource, &fSelectErrorRes, &fInsertErrRes, &fInsertNoAccRes,
                  &fInsertFamily, &fInsertFont, &fInsertFontData, &fInsertRes, &fSelectFamily, &fUpdFontData,
                  &fUpdFontRToY, &fUpdFontSToN, &fUpdResource, &fSelFontId, &fAddFeature, &fUpdCollectionRow,
                  &fUpdErrorsAtPlace, &fUpdResourcesAtPlace})
    q->reset();
  for (auto& q : fAddFeatureRows) q.reset();
  if (fDbConn) fDbConn->Disconnect();
  fDbConn.reset();
}

// The batch handling below tests the status, resource manager and notifier for null before each
// use, so the pool can write without them being set.
void TFontIndexerPool::SetServiceModules(TFontIndexerStatus* aStatus, TResourceManager* aResourceManager,
                                         TChangeNotifier* aChangeNotifier, TFontLocator* aLocator) {
  fStatus = aStatus;
  fResourceManager = aResourceManager;
  fChangeNotifier = aChangeNotifier;
  fLocator = aLocator;
}

// The name serves the error message alone. The error leaves through the constructor, so a
// statement that does not fit the schema shows at start and not in the middle of a batch.
void TFontIndexerPool::PrepareQuery(std::unique_ptr<TDBQuery>& aQuery, std::string_view aName, std::string_view aSQL) {
  aQuery = fDbConn->NewQuery();
  if (!aQuery->Prepare(aSQL))
    RaiseError("PrepareQueries: Failed to prepare query %s: %s", {aName, fDbConn->GetLastError()});
}

void TFontIndexerPool::PrepareQueries() {
  PrepareQuery(fSelectResource, "fSelectResource", kSelectResource);
  PrepareQuery(fSelectErrorRes, "fSelectErrorRes", kSelectErrorRes);
  PrepareQuery(fInsertFamily, "fInsertFamily", kInsertFamily);
  PrepareQuery(fInsertFont, "fInsertFont", kInsertFont);
  PrepareQuery(fInsertFontData, "fInsertFontData", kInsertFontData);
  PrepareQuery(fInsertRes, "fInsertRes", kInsertRes);
  PrepareQuery(fInsertErrRes, "fInsertErrRes", kInsertErrRes);
  PrepareQuery(fInsertNoAccRes, "fInsertNoAccRes", kInsertNoAccRes);
  PrepareQuery(fSelectFamily, "fSelectFamily", kSelectFamily);
  PrepareQuery(fSelectCollection, "fSelectCollection", kSelectCollection);
  PrepareQuery(fUpdFontData, "fUpdFontData", kUpdFontData);
  PrepareQuery(fUpdFontRToY, "fUpdFontRToY", kUpdFontRToY);
  PrepareQuery(fUpdFontSToN, "fUpdFontSToN", kUpdFontSToN);
  PrepareQuery(fSelFontId, "fSelFontid", kSelFontId);
  PrepareQuery(fUpdResource, "fUpdResource2", kUpdResource);
  PrepareQuery(fAddFeature, "fAddFeature", kAddFeature);
  PrepareQuery(fUpdCollectionRow, "fUpdCollectionRow", kUpdCollectionRow);
  PrepareQuery(fUpdErrorsAtPlace, "fUpdErrorsAtPlace", kUpdErrorsAtPlace);
  PrepareQuery(fUpdResourcesAtPlace, "fUpdResourcesAtPlace", kUpdResourcesAtPlace);
}

// ---------------------------------------------------------------------------------------------
// Producers.

int64_t TFontIndexerPool::Charged(int64_t aFileBytes) { return aFileBytes + aFileBytes / kHeapShare; }

// Called with a positive size when a job is added and a negative one when it is released. Bytes
// freed but not yet trimmed still count towards the brake, because the heap may still hold their
// pages.
void TFontIndexerPool::UpdateResourceSize(int64_t aDelta) {
  {
    std::lock_guard g(fResourceSizeLock);
    fResourceSize += aDelta;
    // Charged adds a share for heap overhead: were kHeapShare 4, 100 bytes would count as 125.
    fMustWait = Charged(fResourceSize) + fFreedSinceTrim > kMaxQueuedSize;
  }
  // Adding bytes cannot make room, so waiters are woken on a decrease alone, and after the lock is
  // released so that they can take it at once.
  if (aDelta < 0) fRoomMade.notify_all();
}

// The lock is given up during the wait and held again on return. The return may be a timeout or a
// wake-up without room, so callers test again in a loop; the short step also lets them notice an
// abort event, which does not signal this condition.
void TFontIndexerPool::WaitForRoom(std::unique_lock<std::mutex>& aLock) {
  fRoomMade.wait_for(aLock, std::chrono::milliseconds(kBrakeStepMs));
}

int64_t TFontIndexerPool::QueuedSize() {
  std::lock_guard g(fResourceSizeLock);
  return fResourceSize;
}

bool TFontIndexerPool::MustWait() {
  std::lock_guard g(fResourceSizeLock);
  return fMustWait;
}

// Takes over the job in either case. False means the pool is stopping and the job has already gone
// to the garbage collector; true means it is queued, even when the wait for room was aborted or
// ran out of time.
bool TFontIndexerPool::AddJob(TBaseFontIndexerJob* aJob, uint32_t aTotalSize, platform::Event* aWaitAbort) {
  // fSize is a signed 32-bit value, so 3,000,000,000 bytes are accounted as 2,147,483,647. The
  // release subtracts the same stored value, which keeps the sum balanced.
  aJob->fSize = static_cast<int32_t>(std::min<uint32_t>(aTotalSize, 0x7FFFFFFF));
  // Charged before queueing, since a worker could otherwise finish the job and have it released
  // before its size was ever added.
  UpdateResourceSize(aJob->fSize);
  ++fPendingJobs;
  if (fIAmStopping.load()) {
    // Never runs: freed at once rather than left in a queue nobody empties.
    FreeQueuedJob(aJob);
    return false;
  }
  // From here on the job may already be run, written and freed, so aJob must not be touched again.
  TThreadPool::AddJob(aJob);
  // At most kBrakeSteps steps of kBrakeStepMs; the wait ends as soon as written jobs made room.
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(kBrakeSteps * kBrakeStepMs);
  std::unique_lock lock(fResourceSizeLock);
  // Reads fMustWait directly because the lock is held; MustWait() would try to take the same mutex
  // again.
  while (fMustWait && !fIAmStopping.load() && std::chrono::steady_clock::now() < until) {
    if (aWaitAbort != nullptr && aWaitAbort->IsSet()) break;
    WaitForRoom(lock);
  }
  return true;
}

// A positive size reserves room for contents about to be read and a negative one gives a
// reservation back. Reservations count here together with queued jobs but do not enter fMustWait,
// which AddJob waits on.
void TFontIndexerPool::ReserveReadSize(int64_t aSize, platform::Event* aWaitAbort) {
  std::unique_lock lock(fResourceSizeLock);
  auto fits = [&] {
    // A file larger than the brake alone is read once nothing else is held.
    const int64_t held = fResourceSize + fReadSize;
    // Giving back never waits. With nothing held any size passes; otherwise the sum of held and
    // new bytes, with overhead and untrimmed bytes, must stay within the limit.
    return aSize <= 0 || held <= 0 || Charged(held + aSize) + fFreedSinceTrim <= kMaxQueuedSize;
  };
  // No time limit, unlike AddJob: giving up while a slow commit holds the queue full is what let
  // the files in memory pass the brake. The reader goes on as soon as written jobs made room.
  while (!fits()) {
    if (fIAmStopping.load() || (aWaitAbort != nullptr && aWaitAbort->IsSet())) {
      // The size is booked even when the wait is cut short, so that a caller's later give-back
      // cancels exactly what was added.
      fReadSize += aSize;
      return;
    }
    WaitForRoom(lock);
  }
  // Giving back more than was reserved stops at zero; a negative total would let later files pass
  // the brake.
  fReadSize = std::max<int64_t>(fReadSize + aSize, 0);
  if (aSize < 0) {
    lock.unlock();
    fRoomMade.notify_all();
  }
}

// Undoes the accounting of AddJob for a job that is dropped without being written. The cast
// requires that each job in this pool derives from TBaseFontIndexerJob.
void TFontIndexerPool::FreeQueuedJob(TPoolJob* aJob) {
  auto* job = static_cast<TBaseFontIndexerJob*>(aJob);
  UpdateResourceSize(-job->fSize);
  --fPendingJobs;
  TGarbageCollector::Collect(aJob);
}

// ---------------------------------------------------------------------------------------------
// Writer.

int32_t TFontIndexerPool::GetNextCollectionId() {
  // The value -1 means that no id has been handed out since the start, so the first call reads the
  // database and later ones just count up. RollbackBatch does not turn the counter back, so ids
  // used in a lost batch are skipped.
  if (fCollectionId == -1) {
    if (!fDbConn->Query("SELECT CAST(value AS INTEGER) + 1 FROM system WHERE name = 'collection_id'", fSharedRes.get()))
      RaiseError("GetNextCollectionId: Failed to query for next collection id: %s", {fDbConn->GetLastError()});
    TDBRow* row = nullptr;
    if (!fSharedRes->FetchRow(row)) RaiseError("GetNextCollectionId: \"collection_id\" not found in system table!");
    // With 41 stored, 50 the highest in fonts and 48 in resources, the candidates are 42, 51 and
    // 49, and 51 is taken.
    int64_t next = row->FieldByIndex(0)->AsInt64();
    // Ids already in use count too, whatever the row says.
    if (!fDbConn->Query("SELECT IFNULL(MAX(collection_id), 0) + 1 FROM fonts UNION ALL SELECT "
                        "IFNULL(MAX(collection_id), 0) + 1 FROM resources",
                        fSharedRes.get()))
      RaiseError("GetNextCollectionId: Failed to query for next collection id: %s", {fDbConn->GetLastError()});
    while (fSharedRes->FetchRow(row)) next = std::max(next, row->FieldByIndex(0)->AsInt64());
    fCollectionId = static_cast<int32_t>(std::max<int64_t>(next, 1));
  } else {
    ++fCollectionId;
  }
  // The row holds the last id handed out, not the next free one, which is why the first read adds
  // 1.
  fUpdCollectionRow->BindInteger(fCollectionId);
  if (!fUpdCollectionRow->Execute(nullptr))
    RaiseError("GetNextCollectionId: Failed to store the collection id: %s", {fDbConn->GetLastError()});
  return fCollectionId;
}

// Write access is taken before the transaction starts and given back if it cannot start. The error
// then reaches WriteFinishedJob, whose rollback finds no open batch and merely records the
// failure.
void TFontIndexerPool::BeginBatch() {
  fSyncClient->BeginWrite(225, 255);
  if (!fDbConn->TransactionBegin()) {
    const std::string error = fDbConn->GetLastError();
    fSyncClient->EndWrite();
    TLogCollector::LogFatal("Failed to begin transaction: %s", {error});
    RaiseError("Failed to begin transaction: %s", {error});
  }
  fBatchOpen = true;
  // ReclaimOnWriter compares this count with the one at its request to tell whether a batch was
  // begun in between.
  ++fBatchesBegun;
  fJobsFinished = 0;
  fParseSize = 0;
  fCommitTime = Tick();
}

// Both commit and rollback end here, after the transaction has been dealt with. The order of
// release is the reverse of the order in which the accesses were taken.
void TFontIndexerPool::EndBatch() {
  fBatchOpen = false;
  fJobsFinished = 0;
  fParseSize = 0;
  // Once a batch is committed its vault entries belong to stored fonts; an id left here would be
  // deleted by the rollback of a later batch.
  fBatchVaultIds.clear();
  // The vault's access first: it was taken after the database's.
  fVaultBatch.reset();
  fSyncClient->EndWrite();
  fCommitTime = Tick();
}

void TFontIndexerPool::CommitBatch() {
  if (!fBatchOpen) return;
  // Must come before EndBatch, which sets fParseSize back to zero.
  if (fStatus) fStatus->UpdateTimePeriod(static_cast<int32_t>((Tick() - fStartTime) / 1000), fParseSize);
  fCommitTime = Tick();
  bool committed = false;
  std::string vaultError;
  try {
    // The vault's rows first: the batch's fonts refer to them.
    if (fVaultBatch) fVaultBatch->Commit();
  } catch (const std::exception& e) {
    vaultError = e.what();
  }
  // If the vault failed, the database commit is not tried, since its rows would name entries that
  // were not stored. A false result and an exception from the commit both end in the rollback
  // below.
  if (vaultError.empty()) {
    try {
      committed = fDbConn->TransactionCommit();
    } catch (const std::exception& e) {
      TExceptionHandler::StoreException(SafeFormat("TFontIndexerPool.CommitBatch: %s", {e.what()}));
    }
  }
  if (!committed) {
    const std::string failure = vaultError.empty()
                                    ? SafeFormat("TransactionCommit failed!: %s", {fDbConn->GetLastError()})
                                    : SafeFormat("Storing the batch's vault entries failed: %s", {vaultError});
    LogError(failure);
    RollbackBatch(failure);
    return;
  }
  EndBatch();
  ++fCommitCount;
  // The batch's file contents are freed one by one; their pages go back once they are.
  fReleaser.Post([this] { ReleaseFreedContents(kTrimStep); });
  // Sent after EndBatch, so listeners that read the library find the new rows committed and the
  // write access given back.
  if (fNewFonts != 0) {
    fNewFonts = 0;
    if (fChangeNotifier) fChangeNotifier->BroadcastLibraryChange();
  }
}

// Gives up the whole batch, so one job that fails to write also takes the rows of the jobs written
// before it in the same batch. Without an open batch it records the reason and resets the count of
// new fonts.
void TFontIndexerPool::RollbackBatch(const std::string& aReason) {
  ++fFailedBatches;
  {
    // LastFailure reads the text under the same lock, so it can be asked for while the writer is
    // at work.
    std::lock_guard g(fFailureLock);
    fLastFailure = aReason;
  }
  LogError("Indexing batch rolled back: " + aReason);
  TExceptionHandler::StoreInfo(SafeFormat("TFontIndexerPool rollback %d", {Tick()}), aReason);
  bool rolledBack = true;
  if (fBatchOpen) {
    rolledBack = false;
    try {
      rolledBack = fDbConn->TransactionRollback();
    } catch (const std::exception&) {
    }
    if (!rolledBack) {
      TLogCollector::LogFatal("TransactionRollback failed too!: %s", {fDbConn->GetLastError()});
      if (fOnFatalError) fOnFatalError("Transaction rollback failed!");
    }
    // The database no longer knows the entries stored for the batch's files; they would only
    // take room. Those not yet recorded by the vault are given up, the others deleted, under the
    // batch's own vault access, before readers get their turn. After a failed rollback nothing is
    // given up or deleted: the rows may still be there.
    if (fVaultBatch) {
      try {
        if (rolledBack) {
          // Entries taken again are only unused once more; the others are given up below.
          fVaultBatch->GiveBackReused();
          fVaultBatch->Rollback();
        } else {
          fVaultBatch->Commit();
        }
      } catch (const std::exception& e) {
        LogError(SafeFormat("Failed to end the batch's vault entries: %s", {e.what()}));
      }
    }
    if (rolledBack && !fBatchVaultIds.empty()) {
      for (int32_t id : fBatchVaultIds) {
        // Each deletion has its own handler, so an entry that cannot be deleted does not keep the
        // rest from being tried.
        try {
          if (fVaultBatch)
            fVaultBatch->DeleteResource(id);
          else if (fResourceManager != nullptr)
            fResourceManager->DeleteResource(id);
        } catch (const std::exception& e) {
          LogError(SafeFormat("Failed to delete vault entry %d: %s", {id, e.what()}));
        }
      }
    }
    EndBatch();
  }
  // The fonts counted so far were not committed, so the next commit must not announce them.
  fNewFonts = 0;
}

// Returns at once; the work runs on the writer, in turn with the writing of jobs. Checking and
// posting under one lock keeps TerminatedSet from closing the writer between the two.
void TFontIndexerPool::ReclaimUnusedVaultEntries(bool aUnlessRefreshDue) {
  std::lock_guard g(fWriterPostLock);
  if (fWriterClosed || fIAmStopping.load()) return;
  const uint64_t begun = fBatchesBegun.load();
  fWriter.Post([this, aUnlessRefreshDue, begun] { ReclaimOnWriter(aUnlessRefreshDue, begun); });
}

// If the request saw 7 batches begun and an open batch is now the 8th, the reclaim leaves it
// alone. If the open one is still the 7th, it is committed first, unless aUnlessRefreshDue is set,
// in which case an open batch always ends the attempt.
void TFontIndexerPool::ReclaimOnWriter(bool aUnlessRefreshDue, uint64_t aBatchesBegun) {
  if (fResourceManager == nullptr || fIAmStopping.load()) return;
  try {
    if (aUnlessRefreshDue) {
      // Refreshing, tree ready, finished: the state of a refresh that has not ended.
      if (!fDbConn->Query("SELECT COUNT(*) FROM library WHERE forcerefresh <> 'N' OR (flags & (512 | 2048 | 4096)) <> 0",
                          fSharedRes.get()))
        RaiseError("Failed to query for libraries due to be refreshed: %s", {fDbConn->GetLastError()});
      TDBRow* due = nullptr;
      if (fSharedRes->FetchRow(due) && due->FieldByIndex(0)->AsInt64() > 0) {
        LogInfo("Vault entries used by no font: reclaimed once the libraries due are refreshed");
        return;
      }
    }
    // A batch begun since the reclaim was asked for (at the start, or after a cycle ended) is new
    // indexing under way: the end of its cycle reclaims, and the batch is not cut short for it.
    if (fBatchOpen && (aUnlessRefreshDue || fBatchesBegun.load() != aBatchesBegun)) return;
    // Whatever is written goes in first: its fonts name their entries.
    if (fBatchOpen) CommitBatch();
    if (fBatchOpen) return;
    if (!fDbConn->Query("SELECT DISTINCT vault_id FROM fonts", fSharedRes.get()))
      RaiseError("Failed to query for the vault entries in use: %s", {fDbConn->GetLastError()});
    // An entry counts as used when at least one fonts row names it, whatever the state of that
    // font.
    std::unordered_set<int32_t> used;
    TDBRow* row = nullptr;
    while (fSharedRes->FetchRow(row)) used.insert(row->FieldByIndex(0)->AsInteger());
    // The write access only when there is something to delete: readers need not wait for a look.
    if (!fResourceManager->HasUnusedVaultEntries(used)) return;
    fResourceManager->BeginVaultBatch()->ReclaimUnused(used);
  } catch (const std::exception& e) {
    LogError(SafeFormat("Failed to reclaim the vault entries no font uses: %s", {e.what()}));
  }
}

std::string TFontIndexerPool::LastFailure() {
  std::lock_guard g(fFailureLock);
  return fLastFailure;
}

// Opens a batch when none is open and leaves it open for the following jobs; WriteFinishedJob
// decides when to commit. Errors are thrown to that caller.
void TFontIndexerPool::WriteJob(TBaseFontIndexerJob& aJob) {
  if (!fBatchOpen) BeginBatch();
  // Counted before the result is looked at, so aborted and failed files also bring the batch
  // nearer to its commit.
  ++fJobsFinished;
  TFontIndexData& data = aJob.IndexData();
  for (auto& r : data.fResInfo) fParseSize += r->fSize;
  if (TLibraryScanAborts::Aborted(data)) {
    // Its library was removed while the file was being indexed: nothing of it is written.
    if (fStatus) fStatus->Manager().AbortLocatedFiles(1);
    return;
  }
  switch (aJob.Result()) {
    case TFontIndexerJobResult::jrIntegrityError: InsertErrorData(data); break;
    case TFontIndexerJobResult::jrIndexSuccess: InsertIndexData(data); break;
    case TFontIndexerJobResult::jrReIndexSuccess: InsertReIndexData(data); break;
    case TFontIndexerJobResult::jrNotAccessible: InsertNotAccessibleData(data); break;
    // A job still at jrNotRun ends here: it is logged, writes no row and does not disturb the
    // batch.
    default: LogError(SafeFormat("TFontIndexerJob finished with unknown result %d", {int(aJob.Result())})); break;
  }
}

// The calling thread does not wait for the database. The job stays alive and charged against the
// brake until ReleaseWrittenJob.
void TFontIndexerPool::FreeJob(TPoolJob* aJob) {
  auto* job = static_cast<TBaseFontIndexerJob*>(aJob);
  fWriter.Post([this, job] { WriteFinishedJob(job); });
}

void TFontIndexerPool::WriteFinishedJob(TBaseFontIndexerJob* aJob) {
  try {
    WriteJob(*aJob);
  } catch (const std::exception& e) {
    std::string where;
    // The first resource record names the file in the failure text; a job without records leaves
    // the place empty.
    if (!aJob->IndexData().fResInfo.empty())
      where = aJob->IndexData().fResInfo[0]->fPathInfo.Path + aJob->IndexData().fResInfo[0]->fPathInfo.FullName;
    RollbackBatch(SafeFormat("%s (%s)", {e.what(), where}));
  }
  // The limits are checked after a job, not by a timer, so a batch left open when jobs stop coming
  // is closed by CommitWhatIsWritten.
  if (fBatchOpen && (fJobsFinished >= kBatchJobs || Tick() - fCommitTime > kBatchMs)) CommitBatch();
  auto dropped = std::make_shared<std::vector<std::unique_ptr<uint8_t[]>>>(std::move(fDroppedContents));
  // A vector that was moved from is valid but its contents are unspecified, so it is cleared
  // before the next job adds to it.
  fDroppedContents.clear();
  fReleaser.Post([this, aJob, dropped] {
    dropped->clear();
    ReleaseWrittenJob(aJob);
  });
}

// The contents are counted as freed before their size is taken off the queue, so for a moment they
// count twice and never go missing from the brake. Collect comes last because the size is read
// from the job until then.
void TFontIndexerPool::ReleaseWrittenJob(TBaseFontIndexerJob* aJob) {
  aJob->IndexData().fResInfo.ClearStreams();
  ReleaseFreedContents(aJob->fSize);
  UpdateResourceSize(-aJob->fSize);
  --fPendingJobs;
  TGarbageCollector::Collect(aJob);
}

void TFontIndexerPool::CommitWhatIsWritten() {
  fWriter.RunAndWait([this] {
    if (fBatchOpen) CommitBatch();
  });
  // The empty task makes the caller wait for the releases posted ahead of it, so the sizes of
  // written jobs are off the account on return.
  fReleaser.RunAndWait([] {});
}

// Collects freed bytes until kTrimStep is reached and then returns the pages to the system.
// CommitBatch passes kTrimStep itself, which reaches the threshold at once whatever was collected
// before.
void TFontIndexerPool::ReleaseFreedContents(int64_t aFreed) {
  {
    std::lock_guard g(fResourceSizeLock);
    fFreedSinceTrim += aFreed;
    if (fFreedSinceTrim < kTrimStep) return;
  }
  // Done without the lock, so producers can go on testing and charging sizes while the heap is
  // trimmed.
  platform::ReleaseFreeHeapMemory();
  {
    std::lock_guard g(fResourceSizeLock);
    // Both callers run on the releaser, one task after the other, so no freed bytes are added
    // between the trim and this reset.
    fFreedSinceTrim = 0;
    fMustWait = Charged(fResourceSize) > kMaxQueuedSize;
  }
  fRoomMade.notify_all();
}

void TFontIndexerPool::PoolActivated() {
  LogInfo("TFontIndexerPool DoPoolActivated");
  // Starting the pool without work (the module's start) begins no busy period.
  if (JobCount() > 0 && fStatus) fStatus->SetActive(true);
}

void TFontIndexerPool::PoolStarted() {
  // CommitBatch measures the length of the busy period from here.
  fStartTime = Tick();
  if (fStatus) fStatus->SetActive(true);
}

void TFontIndexerPool::PoolFinished() {
  // Every job finished in the period is written, and the batch committed, before the pool reports
  // itself idle.
  CommitWhatIsWritten();
  WhenNoJobWaits([&] {
    if (fStatus) fStatus->SetActive(false);
    // Jobs added while the writer caught up are accounted already.
    if (fPendingJobs.load() != 0) return;
    std::lock_guard g(fResourceSizeLock);
    // With no job pending the sum should be zero. A remainder is reported and dropped, because it
    // would otherwise narrow the room for producers from then on.
    if (fResourceSize != 0) {
      TExceptionHandler::StoreInfo(SafeFormat("fResourceSize <> 0 %d", {Tick()}),
                                   SafeFormat("fResourceSize: %d", {fResourceSize}));
      fResourceSize = 0;
    }
    fMustWait = false;
  });
}

void TFontIndexerPool::PoolTerminated() {
  // What was written is complete per file: keep it.
  CommitWhatIsWritten();
  // The writer goes first, since its remaining tasks may still post to the releaser.
  fWriter.Stop();
  fReleaser.Stop();
}

// Closes the writer to new reclaim requests, then releases the producers that wait for room,
// before the base class carries on with the stop.
void TFontIndexerPool::TerminatedSet() {
  {
    std::lock_guard g(fWriterPostLock);
    fWriterClosed = true;
  }
  {
    std::lock_guard g(fResourceSizeLock);
    // Set under the lock the producers wait with: one that has just tested the flag is then
    // already waiting when the notification comes, and cannot miss it.
    fIAmStopping = true;
  }
  fRoomMade.notify_all();
  TThreadPool::TerminatedSet();
}

}  // namespace vm
