/*
 * Routes requests to index folders and files to location providers and writes what the provider
 * threads find to the database in batches. Folder requests enter fQueue, single files go straight
 * into fWorkQueue, and both wake the provider thread. CheckCommit decides when a batch is due, and
 * CommitWorkQueue then writes the ready items in one transaction, with CommitFolder or
 * CommitSingleFile putting path ids on the files. The collected index data goes to the pre-indexer
 * only after that transaction has committed. Providers must be registered before a locator is
 * constructed, and their status objects are assigned before the threads start and withdrawn after
 * they stop.
 */
#include "service/kerndale/fontlocator.h"

#include <algorithm>
#include <atomic>

#include "common/utils/garbagecollector.h"
#include "platform/clock.h"
#include "service/db.h"
#include "service/kerndale/cyclemanager.h"
#include "service/kerndale/dbmgr.h"
#include "service/kerndale/dbrespathsql.h"
#include "service/kerndale/fontpreindexer.h"
#include "common/threading/mrewsync.h"

namespace vm {

namespace {

std::mutex gProviderClassesLock;  // guards gProviderClasses
std::vector<TFontLocatorProviderClass> gProviderClasses;

uint32_t NowUnixSeconds() { return static_cast<uint32_t>(platform::NowUnixMs() / 1000); }

// The stamp of a new scan: the current time in Unix seconds, but always later than the stamp of
// the scan before it. Files that a scan did not see keep an older stamp than their folder, which
// is how vanished files are found; two scans within one second would otherwise share a stamp.
uint32_t NextScanStamp() {
  // With last at 1000 and the clock also at 1000 the stamp is 1001; a clock set back to 900 gives
  // 1001 too.
  static std::atomic<uint32_t> last{0};
  uint32_t previous = last.load();
  uint32_t stamp = 0;
  // A failed exchange reloads previous with the value another thread stored, so the stamp is
  // worked out afresh and no two callers get the same one.
  do {
    stamp = std::max(NowUnixSeconds(), previous + 1);
  } while (!last.compare_exchange_weak(previous, stamp));
  return stamp;
}

}  // namespace

bool TProviderGrabProc::operator()(TFontIndexData& aIndexData) const { return Provider->GetResources(aIndexData); }

// ---------------------------------------------------------------------------------------------
// The provider base.

TAbstractFontLocatorProvider::TAbstractFontLocatorProvider(TFontLocator& aLocator, TMREWSynchronizer* aSync,
                                                           std::string_view aClassName)
    : TThreadEx(aClassName, true), fLocator(aLocator) {
  fDBConn = TMainDBMgr::NewConnection(std::string(aClassName));
  // Without a synchroniser fDBSync stays null, which is why each use of it is guarded by a check.
  if (aSync != nullptr) fDBSync = aSync->NewClient(aClassName);
  fDBResPathSQL = std::make_unique<TDBResPathSQL>(fDBConn.get());
  fWakeSignal = TThreadEx::CreateEvent(this, "fWakeSignal");
  PrepareStatements();
}

TAbstractFontLocatorProvider::~TAbstractFontLocatorProvider() {
  fQueue.Clear();
  fWorkQueue.Clear();
  // The statements and the path helper work on fDBConn, so they go before the connection is
  // closed. The thread must have ended by now; the locator sees to that by stopping all providers
  // before it clears its list.
  fSetUnknown.reset();
  fSelectTree.reset();
  fResetTree.reset();
  fLibraryReady.reset();
  fCompleteFolder.reset();
  fPreCommitFolder.reset();
  fDBResPathSQL.reset();
  if (fDBConn) fDBConn->Disconnect();
  fDBConn.reset();
  fDBSync.reset();
}

void TAbstractFontLocatorProvider::PrepareStatements() {
  // Raises on the first statement that fails to prepare, so a provider whose SQL does not fit the
  // database is never constructed.
  auto prepare = [this](std::unique_ptr<TDBQuery>& aQuery, std::string_view aSQL) {
    aQuery = fDBConn->NewQuery();
    if (!aQuery->Prepare(aSQL)) RaiseError("Create: Query prepare failed: %s", {fDBConn->GetLastError()});
  };
  prepare(fSetUnknown, "UPDATE resource_paths SET available = '?' WHERE id = :id");
  prepare(fSelectTree, "SELECT tree_l, tree_r FROM resource_paths WHERE id = :id");
  // The folder tree is stored as nested intervals: a folder's tree_l to tree_r encloses the tree_l
  // of everything below it. With l = 10 and r = 19 the update reaches the folder itself and each
  // row whose tree_l lies from 10 to 19.
  prepare(fResetTree, "UPDATE resource_paths SET flags_1 = 0, flags_2 = 0 WHERE tree_l BETWEEN :l AND :r");
  prepare(fLibraryReady, "UPDATE library SET flags = flags | 2048 WHERE id = :id");
  // MAX keeps the later stamp, so a stored 500 survives a scan stamped 480. IFNULL is needed
  // because the two-argument MAX yields NULL when either argument is NULL. The bits in flags_1
  // tell the two folder updates apart: 3 for a completed folder, 1 for one merely seen.
  prepare(fCompleteFolder,
          "UPDATE resource_paths SET touched = MAX(IFNULL(touched, 0), :touched), available = 'Y', flags_1 = flags_1 | 3 WHERE id = :id");
  prepare(fPreCommitFolder,
          "UPDATE resource_paths SET touched = MAX(IFNULL(touched, 0), :touched), available = 'Y', flags_1 = flags_1 | 1 WHERE id = :id");
}

// Setting the event lets a thread that sleeps on it wake up and notice the termination at once.
void TAbstractFontLocatorProvider::TerminatedSet() {
  TThreadEx::TerminatedSet();
  if (fWakeSignal) fWakeSignal->Set();
}

bool TAbstractFontLocatorProvider::IndexDirectory(const std::string& aPath, bool aRecursive, bool aAllFiles,
                                                  bool aShowStatus, uint32_t aLibEntry) {
  return IndexDirectoryAs(aPath, aRecursive, aAllFiles, aShowStatus, aLibEntry, std::nullopt);
}

// True means that the request is queued, not that anything was indexed. The stamp is taken here,
// at queueing time, and is later written as the touched value of the folder row.
bool TAbstractFontLocatorProvider::IndexDirectoryAs(const std::string& aPath, bool aRecursive, bool aAllFiles,
                                                    bool aShowStatus, uint32_t aLibEntry,
                                                    std::optional<uint32_t> aReadAs) {
  auto item = std::make_unique<TFontLocatorFolder>(nullptr, aPath);
  item->fReadAs = aReadAs;
  item->fRecursive = aRecursive;
  item->fAllFiles = aAllFiles;
  item->fLibId = aLibEntry;
  item->fTouched = NextScanStamp();
  if (aShowStatus) item->fFlags |= jfShowStatus;
  {
    std::lock_guard g(fQueueLock);
    // The list takes ownership of the item. It is filled in completely beforehand, because the
    // provider thread may pick it up as soon as the lock is released.
    fQueue.Add(item.release());
    // Counts folders whose final commit is still to come. CommitFolder, DropFailedItem and the two
    // abort paths count it down again, and CheckCommit reads it to see whether there is work left.
    ++fFolderCommitCount;
  }
  fWakeSignal->Set();
  return true;
}

// A single file needs no folder walk, so it skips fQueue. While fDirtyPaths is set, CommitFolder
// no longer reports the first resource of a file as lying on a new path.
bool TAbstractFontLocatorProvider::IndexFile(const std::string& aFileName, bool aShowStatus) {
  auto item = TFontLocatorFolder::CreateSingleFile(aFileName);
  if (aShowStatus) item->fFlags |= jfShowStatus;
  {
    std::lock_guard g(fWorkQueueLock);
    fDirtyPaths = true;
    fWorkQueue.Add(item.release());
  }
  fWakeSignal->Set();
  return true;
}

// Works in two halves. Requests still in fQueue are deleted here, on the caller's thread; items
// already in fWorkQueue belong to the provider thread, so the library id is only noted in
// fAbortList for ApplyAborts.
void TAbstractFontLocatorProvider::AbortDirectory(uint32_t aLibEntry) {
  {
    std::lock_guard g(fQueueLock);
    for (TFontLocatorFolder* item = fQueue.Last(); item != nullptr;) {
      // The neighbour is read first because item may be deleted below.
      auto* prev = static_cast<TFontLocatorFolder*>(item->Prev());
      if (item->fLibId == aLibEntry) {
        delete item;
        // The counter is unsigned: one step below zero would wrap to 4294967295 and make
        // CheckCommit see work for ever.
        if (fFolderCommitCount > 0) --fFolderCommitCount;
      }
      item = prev;
    }
  }
  // The files that the scan handed on already are dropped further down the road.
  TLibraryScanAborts::Abort(aLibEntry);
  std::lock_guard g(fAbortQueueLock);
  fAbortList.Add(aLibEntry);
}

int32_t TAbstractFontLocatorProvider::PendingCount() {
  std::lock_guard g1(fQueueLock);
  std::lock_guard g2(fWorkQueueLock);
  return fQueue.Count() + fWorkQueue.Count();
}

// The provider thread's half of AbortDirectory. The list is worked through and cleared under one
// lock, so an abort that arrives meanwhile waits and is kept for the next call.
void TAbstractFontLocatorProvider::ApplyAborts() {
  std::lock_guard g(fAbortQueueLock);
  for (uint32_t lib : fAbortList) {
    for (TFontLocatorFolder* item = fWorkQueue.Last(); item != nullptr;) {
      auto* prev = static_cast<TFontLocatorFolder*>(item->Prev());
      // Single files were requested on their own and not by a library scan, so an abort leaves
      // them in place.
      if (item->fLibId == lib && !item->Has(jfSingleFile)) {
        const uint32_t files = static_cast<uint32_t>(item->FileCount());
        if (fStatus != nullptr && files > 0) fStatus->AbortFiles(files);
        // Subtracts at most what is there: with 5 files counted and 8 in the item the result is 0,
        // not a wrapped value.
        fQueueCommitCount -= std::min(fQueueCommitCount, files);
        // A committed folder was already counted down in CommitFolder.
        if (!item->Has(jfCommitted) && fFolderCommitCount > 0) --fFolderCommitCount;
        delete item;
      }
      item = prev;
    }
  }
  fAbortList.Clear();
}

// An id of 0 means that the path has not been resolved yet. Later calls return at once, so
// fNewPath keeps the answer of the first lookup. MakeFullPath may write to the database, so
// callers hold the write lock when there is a synchroniser.
void TAbstractFontLocatorProvider::EnsurePathId(TFontLocatorFolder& aItem) {
  if (aItem.fFilePathId != 0) return;
  int32_t parent = 0;
  bool isNew = false;
  aItem.fFilePathId = fDBResPathSQL->MakeFullPath(aItem.fPath, parent, isNew, aItem.fTouched);
  aItem.fParentPathId = parent;
  aItem.fNewPath = isNew;
}

// A folder qualifies if it has files waiting, if its walk is finished, or if it has never been
// marked as seen. One that is marked, still being walked and has no files waiting is passed over
// until something changes. A single file must be scanned first.
bool TAbstractFontLocatorProvider::CanCommitItem(const TFontLocatorFolder& aItem) const {
  if (aItem.Has(jfCommitted)) return false;
  if (aItem.Has(jfSingleFile)) return aItem.Has(jfScanned);
  return aItem.FileCount() > 0 || aItem.Has(jfScanned) || !aItem.Has(jfPreCommit);
}

void TAbstractFontLocatorProvider::CommitItem(TFontLocatorFolder& aItem, TFontIndexDataList& aList) {
  if (aItem.Has(jfSingleFile))
    CommitSingleFile(aItem, aList);
  else
    CommitFolder(aItem, aList);
}

// Can run several times for one folder while it is still being walked: the first commit marks it
// seen, later ones hand on the files gathered since, and the last completes it. Any database error
// raises, and CommitWorkQueue then undoes this item alone.
void TAbstractFontLocatorProvider::CommitFolder(TFontLocatorFolder& aItem, TFontIndexDataList& aList) {
  // 1. A root's first commit resets its library's folder subtree.
  if (aItem.fParent == nullptr && !aItem.Has(jfPreCommit)) {
    // The reset must precede steps 5 and 6 for the whole subtree, since it would wipe the flags_1
    // bits they set. Step 6 sets jfPreCommit and so keeps the reset from running again on the next
    // batch.
    EnsurePathId(aItem);
    auto rs = fDBConn->NewResultSet();
    fSelectTree->BindInteger(aItem.fFilePathId);
    if (!fSelectTree->Execute(rs.get())) RaiseError("Query failed: %s", {fDBConn->GetLastError()});
    TDBRow* row = nullptr;
    if (!rs->FetchRow(row)) RaiseError("Failed to fetch row!");
    const int64_t l = row->FieldByIndex(0)->AsInt64();
    const int64_t r = row->FieldByIndex(1)->AsInt64();
    fResetTree->BindInt64(l);
    fResetTree->BindInt64(r);
    if (!fResetTree->Execute(nullptr)) RaiseError("Query failed: %s", {fDBConn->GetLastError()});
    fLibraryReady->BindInteger(static_cast<int32_t>(aItem.fLibId));
    if (!fLibraryReady->Execute(nullptr)) RaiseError("Query failed: %s", {fDBConn->GetLastError()});
  }
  // 2.
  if (aItem.Has(jfScanned) && aItem.Has(jfSubFolderFlagAvailableSet)) {
    // Set before the remaining steps, so that DropFailedItem does not count the folder down a
    // second time if one of them raises. It also lets RemoveDeadItems free a folder that leaves
    // early through step 4.
    aItem.AddFlags(jfCommitted);
    if (fFolderCommitCount > 0) --fFolderCommitCount;
  }
  if (aItem.FileCount() > 0) {
    // 3. Hand the files on with their folder ids.
    EnsurePathId(aItem);
    // Shift takes the file out of the item, so it is handed on once. The file object is freed at
    // the end of each pass, while its data moves into aList.
    while (TFontLocatorFile* file = aItem.Files().Shift()) {
      std::unique_ptr<TFontLocatorFile> owned(file);
      TFontIndexData& data = *file->fData;
      if (!data.fResInfo.empty()) {
        TResourceInformation& first = *data.fResInfo[0];
        first.fNewPath = aItem.fNewPath && !fDirtyPaths;
        first.fPathId = aItem.fFilePathId;
        first.fParentPathId = aItem.fParentPathId;
        // Two resources are a pair of files that belong together. The second may lie in another
        // folder, so its path is resolved separately and the item's ids serve the first one only.
        if (data.fResInfo.size() == 2) {
          TResourceInformation& second = *data.fResInfo[1];
          bool isNew = false;
          int32_t parent = 0;
          second.fNewPath = false;
          second.fPathId = fDBResPathSQL->MakeFullPath(second.fPathInfo.Path, parent, isNew, aItem.fTouched);
          second.fParentPathId = parent;
        }
      }
      if (fQueueCommitCount > 0) --fQueueCommitCount;
      data.fLibId = aItem.fLibId;
      data.fScanStamp = TLibraryScanAborts::Stamp();
      aList.push_back(std::move(file->fData));
    }
  } else {
    // 4. An empty folder unknown to the database gets no row.
    int32_t id = 0;
    // FindFullPath only looks the path up, whereas EnsurePathId could create a row. A known folder
    // carries on below, so its stamp is renewed even though it is empty now.
    if (!fDBResPathSQL->FindFullPath(aItem.fPath, id)) {
      aItem.FlagAvailable();
      return;
    }
    aItem.fFilePathId = id;
  }
  if (aItem.Has(jfScanned) && aItem.Has(jfSubFolderFlagAvailableSet)) {
    // 5. Complete.
    fCompleteFolder->BindInt64(aItem.fTouched);
    fCompleteFolder->BindInteger(aItem.fFilePathId);
    if (!fCompleteFolder->Execute(nullptr)) RaiseError("Query failed: %s", {fDBConn->GetLastError()});
    aItem.FlagAvailable();
    if (fStatus != nullptr) fStatus->AddFolderFound();
    // The notification goes in behind the folder's last files, so the pre-indexer gets it after
    // the data it concludes.
    auto note = std::make_unique<TPreIndexerNotification>();
    note->fResourceId = aItem.fFilePathId;
    note->fTouchTime = aItem.fTouched;
    aList.push_back(std::move(note));
  } else if (!aItem.Has(jfPreCommit)) {
    // 6. Marked seen once.
    fPreCommitFolder->BindInt64(aItem.fTouched);
    fPreCommitFolder->BindInteger(aItem.fFilePathId);
    if (!fPreCommitFolder->Execute(nullptr)) RaiseError("Query failed: %s", {fDBConn->GetLastError()});
    aItem.AddFlags(jfPreCommit);
    aItem.FlagAvailable();
  }
}

// Each resource resolves its own path here, and one with an empty path keeps the ids it has. The
// folder row's flags and fFolderCommitCount stay untouched, as IndexFile never counted the item as
// a folder.
void TAbstractFontLocatorProvider::CommitSingleFile(TFontLocatorFolder& aItem, TFontIndexDataList& aList) {
  while (TFontLocatorFile* file = aItem.Files().Shift()) {
    std::unique_ptr<TFontLocatorFile> owned(file);
    for (auto& res : file->fData->fResInfo) {
      res->fNewPath = aItem.fNewPath;
      bool isNew = false;
      int32_t parent = 0;
      if (!res->fPathInfo.Path.empty()) {
        res->fPathId = fDBResPathSQL->MakeFullPath(res->fPathInfo.Path, parent, isNew, aItem.fTouched);
        res->fParentPathId = parent;
      }
    }
    if (fQueueCommitCount > 0) --fQueueCommitCount;
    aList.push_back(std::move(file->fData));
  }
  aItem.AddFlags(jfCommitted);
}

// Takes the item out of all the counts and sets the flags that make CanCommitItem refuse it and
// RemoveDeadItems free it. Without them the same item would fail again in each batch.
void TAbstractFontLocatorProvider::DropFailedItem(TFontLocatorFolder& aItem) {
  const uint32_t files = static_cast<uint32_t>(aItem.FileCount());
  if (fStatus != nullptr && files > 0) fStatus->AbortFiles(files);
  fQueueCommitCount -= std::min(fQueueCommitCount, files);
  aItem.Files().Clear();
  if (!aItem.Has(jfCommitted) && !aItem.Has(jfSingleFile) && fFolderCommitCount > 0) --fFolderCommitCount;
  aItem.AddFlags(static_cast<TFontLocatorJobFlags>(jfScanned | jfPreCommit | jfCommitted));
  aItem.FlagAvailable();
}

// After termination the list is simply discarded, so that a stopping provider no longer calls into
// the pre-indexer.
void TAbstractFontLocatorProvider::HandOn(TFontIndexDataList& aList) {
  if (aList.empty() || Terminated()) return;
  if (TFontPreIndexer* pre = fLocator.PreIndexer())
    pre->AddFontIndexData(aList);
  else
    LogWarning("No pre-indexer: %d files dropped", {static_cast<int32_t>(aList.size())});
}

void TAbstractFontLocatorProvider::CommitWorkQueue(TFontLocatorFolderList& aQueue) {
  TFontIndexDataList list;
  bool inTransaction = false;
  for (TFontLocatorFolder* item = aQueue.First(); item != nullptr && !Terminated();
       item = static_cast<TFontLocatorFolder*>(item->Next())) {
    if (!CanCommitItem(*item)) continue;
    // The write lock and the transaction are taken only when the first item proves ready, so a
    // pass with nothing to commit does not hold up other writers.
    if (!inTransaction) {
      if (fDBSync) fDBSync->BeginWrite(40, 30);
      if (!fDBConn->TransactionBegin()) {
        if (fDBSync) fDBSync->EndWrite();
        LogError("CommitWorkQueue: cannot begin a transaction: %s", {fDBConn->GetLastError()});
        return;
      }
      inTransaction = true;
    }
    // A savepoint per item, so that a failing item is undone alone and the others stay.
    fDBConn->Query("SAVEPOINT locator_item", nullptr);
    // Remembers the length of the list, so that the data a failing item had already added can be
    // cut off again; its path ids would refer to rows that were rolled back.
    const size_t before = list.size();
    try {
      CommitItem(*item, list);
      fDBConn->Query("RELEASE SAVEPOINT locator_item", nullptr);
    } catch (const std::exception& e) {
      LogError("Commit of %s failed: %s", {item->fPath, e.what()});
      fDBConn->Query("ROLLBACK TO SAVEPOINT locator_item", nullptr);
      // ROLLBACK TO undoes the changes but leaves the savepoint open, so it must still be released
      // before the next item opens one of the same name.
      fDBConn->Query("RELEASE SAVEPOINT locator_item", nullptr);
      list.resize(before);
      DropFailedItem(*item);
    }
  }
  if (inTransaction) {
    const bool committed = fDBConn->TransactionCommit();
    if (!committed) {
      LogError("CommitWorkQueue: commit failed: %s", {fDBConn->GetLastError()});
      fDBConn->TransactionRollback();
    }
    if (fDBSync) fDBSync->EndWrite();
    if (!committed) return;  // nothing of this batch is recorded; its files wait for the next scan
  }
  // Runs after the commit and after the write lock is released, so the pre-indexer gets path ids
  // that are already recorded and is not called while writers wait.
  HandOn(list);
}

// Frees from the end of the queue and stops at the first item that is still in use. A finished
// item in front of an unfinished one therefore stays until those behind it are gone.
void TAbstractFontLocatorProvider::RemoveDeadItems() {
  while (TFontLocatorFolder* item = fWorkQueue.Last()) {
    if (!item->Has(jfCommitted) || item->FileCount() > 0) break;
    delete item;
  }
}

void TAbstractFontLocatorProvider::CheckCommit(bool aForce) {
  const uint64_t now = platform::TickMs();
  // Either limit is enough. After 2000 ms with 500 files nothing happens; 3001 ms, or 8000 files
  // after 100 ms, starts a commit. aForce skips both limits.
  if (!aForce && static_cast<uint32_t>(now - fStartTime) <= kLocatorCommitMs && fQueueCommitCount < kLocatorCommitFiles)
    return;
  if (fQueueCommitCount != 0 || fFolderCommitCount != 0) {
    CommitWorkQueue(fWorkQueue);
    // The clock is read again, so the time spent committing does not count towards the next
    // interval.
    fStartTime = platform::TickMs();
  }
  RemoveDeadItems();
}

// Takes the write lock itself, so it must not be called from within a commit batch. Errors are
// caught and logged here, which ensures that EndWrite is reached.
void TAbstractFontLocatorProvider::MarkRootUnavailable(TFontLocatorFolder& aItem) {
  if (fDBSync) fDBSync->BeginWrite(1, 1);
  try {
    EnsurePathId(aItem);
    fSetUnknown->BindInteger(aItem.fFilePathId);
    if (!fSetUnknown->Execute(nullptr)) RaiseError("Query error: %s", {fDBConn->GetLastError()});
  } catch (const std::exception& e) {
    LogError("MarkRootUnavailable: %s", {e.what()});
  }
  if (fDBSync) fDBSync->EndWrite();
}

// ---------------------------------------------------------------------------------------------
// The module.

void TFontLocator::RegisterProvider(const TFontLocatorProviderClass& aProvider) {
  TKerndaleLog::Write("INFO", "Modules.FontLocator", "Provider \"" + std::string(aProvider.Name) + "\" is registering");
  std::lock_guard g(gProviderClassesLock);
  // Classes compare by type, so registering one twice has no effect. Registration order becomes
  // the order of fLocators, and with it the order in which GetProvider searches.
  if (std::find(gProviderClasses.begin(), gProviderClasses.end(), aProvider) == gProviderClasses.end())
    gProviderClasses.push_back(aProvider);
}

void TFontLocator::UnregisterProvider(const TFontLocatorProviderClass& aProvider) {
  std::lock_guard g(gProviderClassesLock);
  auto it = std::find(gProviderClasses.begin(), gProviderClasses.end(), aProvider);
  if (it != gProviderClasses.end()) gProviderClasses.erase(it);
}

// Returns a copy, so the caller can create providers from it without holding the lock.
std::vector<TFontLocatorProviderClass> TFontLocator::RegisteredProviders() {
  std::lock_guard g(gProviderClassesLock);
  return gProviderClasses;
}

TFontLocator::TFontLocator(TKerndaleInstance& aService) : TKerndaleModule(aService) {
  CreateProviders(aService.MainDBSync());
}

TFontLocator::TFontLocator(TKerndaleInstance& aService, TMREWSynchronizer* aSync) : TKerndaleModule(aService) {
  CreateProviders(aSync);
}

TFontLocator::~TFontLocator() {
  // All threads end before the first provider is destroyed, while the locator they refer to is
  // still intact.
  StopProviders();
  fLocators.clear();
}

// Takes the classes registered at this moment; one registered later gets no provider in this
// locator.
void TFontLocator::CreateProviders(TMREWSynchronizer* aSync) {
  for (const auto& cls : RegisteredProviders()) fLocators.push_back(cls.Create(*this, aSync));
}

void TFontLocator::Load() {
  SetServiceObjects(&Service().GetModule<TFontPreIndexer>(), &Service().GetModule<TCycleManager>());
}

// Must come before Start, since the provider threads read these pointers without a lock. Without a
// cycle manager the providers keep a null status and do no status reporting.
void TFontLocator::SetServiceObjects(TFontPreIndexer* aPreIndexer, TCycleManager* aCycleManager) {
  fPreIndexer = aPreIndexer;
  fCycleManager = aCycleManager;
  if (aCycleManager != nullptr) {
    fStatus = std::make_unique<TFontLocatorStatus>(*aCycleManager);
    for (auto& p : fLocators) p->AssignProviderStatus(&fStatus->GetNewProviderStatus());
  }
}

void TFontLocator::Start() { StartProviders(); }

void TFontLocator::Stop() { StopProviders(); }

void TFontLocator::Unload() {
  // The providers hold plain pointers into fStatus, so these are cleared before it is freed. The
  // threads must be stopped by now.
  for (auto& p : fLocators) p->AssignProviderStatus(nullptr);
  fStatus.reset();
  fPreIndexer = nullptr;
  fCycleManager = nullptr;
}

void TFontLocator::StartProviders() {
  // The flag stays set after StopProviders, so a locator starts its threads once and a later Start
  // does nothing.
  if (fStarted) return;
  fStarted = true;
  for (auto& p : fLocators) p->Start();
}

// Stops one provider after the other and waits for each. Both Stop and the destructor come through
// here, so it can run twice.
void TFontLocator::StopProviders() {
  for (auto& p : fLocators) p->TerminateAndWait();
}

TAbstractFontLocatorProvider* TFontLocator::GetProvider(char aProvidedLocation) const {
  for (auto& p : fLocators)
    if (p->ProvidedLocation() == aProvidedLocation) return p.get();
  return nullptr;
}

// Matches the exact dynamic type; asking for a base class finds nothing.
TAbstractFontLocatorProvider* TFontLocator::GetProvider(const std::type_info& aClass) const {
  for (auto& p : fLocators)
    if (typeid(*p) == aClass) return p.get();
  return nullptr;
}

TAbstractFontLocatorProvider* TFontLocator::GetProvider(const TGrabResourceProc& aGrabberProc) const {
  // The target is null if the function holds any other kind of callable. The pointer found is then
  // compared with the locator's own providers, so one that belongs elsewhere yields null.
  const TProviderGrabProc* proc = aGrabberProc.target<TProviderGrabProc>();
  if (proc == nullptr) return nullptr;
  for (auto& p : fLocators)
    if (p.get() == proc->Provider) return p.get();
  return nullptr;
}

TAbstractFontLocatorProvider* TFontLocator::GetProviderForFile(const std::string& aFile) const {
  // Network file systems are read in the user's session, through the network provider.
  if (TAbstractFontLocatorProvider* n = GetProvider('N'); n != nullptr && n->CanLocate(aFile)) return n;
  TAbstractFontLocatorProvider* f = GetProvider('F');
  if (f != nullptr && f->CanLocate(aFile)) return f;
  // Falls back to the network provider even if it declined the file above; the result is null only
  // if there is none.
  return GetProvider('N');
}

// Cuts trailing slashes for the check, so "/a/b//" is tested as "/a/b", while "/" stays as it is.
TAbstractFontLocatorProvider* TFontLocator::GetProviderForPath(const std::string& aPath) const {
  std::string path = aPath;
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return GetProviderForFile(path);
}

bool TFontLocator::IndexDirectory(const std::string& aPath, bool aForceNetwork, bool aRecursive, bool aAllFiles,
                                  bool aShowStatus, uint32_t aLibEntry, std::optional<uint32_t> aReadAs) {
  std::string path = aPath;
  // Providers expect the closing slash. An empty path becomes "/".
  if (path.empty() || path.back() != '/') path += '/';
  TAbstractFontLocatorProvider* p = aForceNetwork ? GetProvider('N') : GetProviderForPath(path);
  if (p == nullptr) return false;
  // The reading user is passed on to the 'F' provider alone; any other provider gets the plain
  // request and aReadAs is not used.
  if (aReadAs && p->ProvidedLocation() == 'F')
    return p->IndexDirectoryAs(path, aRecursive, aAllFiles, aShowStatus, aLibEntry, aReadAs);
  return p->IndexDirectory(path, aRecursive, aAllFiles, aShowStatus, aLibEntry);
}

bool TFontLocator::IndexFile(const std::string& aFileName, bool aShowStatus) {
  TAbstractFontLocatorProvider* p = GetProviderForFile(aFileName);
  // Reached only if no network provider exists and the local one declined the file; the local one
  // is then asked regardless.
  if (p == nullptr) p = GetProvider('F');
  return p != nullptr && p->IndexFile(aFileName, aShowStatus);
}

void TFontLocator::IndexFiles(const std::vector<std::string>& aFileList, bool aShowStatus) {
  // A file that no provider takes does not stop the rest, and the caller is not told about it.
  for (const auto& f : aFileList) IndexFile(f, aShowStatus);
}

void TFontLocator::AbortDirectory(uint32_t aLibEntry) {
  // Which provider took a library's folder is not recorded, so each one is asked to drop it.
  for (auto& p : fLocators) p->AbortDirectory(aLibEntry);
}

}  // namespace vm

VM_KERNDALE_MODULE_UNIT(kerndale_fontlocator, vm::TFontLocator, vm::kmsFontLocator)
