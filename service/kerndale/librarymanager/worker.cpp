/*
 * Refreshes the registered font libraries one at a time on a thread of its own while callers edit
 * the list. A due row of the library table is handed to the font locator, or merely copied to
 * groups; during a walk the thread rereads the row's flags, syncs groups and waits, until the row
 * is finished, lost or deleted. Callers write through a second connection and then wake the
 * thread, so the table is the channel between both sides. Each side writes under its own client of
 * the shared lock, and a change made in a transaction is broadcast only after the commit.
 */
#include "service/kerndale/librarymanager/worker.h"

#include <chrono>

#include "common/threading/mrewsync.h"
#include "common/filesystem.h"
#include "common/utils/exceptionhandler.h"
#include "common/utils/strings.h"
#include "platform/namedpipe.h"
#include "platform/peerfile.h"
#include "service/db.h"
#include "service/kerndale/changenotifier.h"
#include "service/kerndale/cyclemanager.h"
#include "service/kerndale/dbmgr.h"
#include "service/kerndale/dbrespathsql.h"
#include "service/kerndale/fontlocator.h"
#include "service/kerndale/fontoperator.h"
#include "service/kerndale/installaftersync.h"
#include "service/kerndale/userdata.h"

namespace vm {

namespace {

// Seconds since the epoch, the unit in which ProcessCycleComplete stores library.refreshed.
int64_t UnixNow() {
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

// The requester of a library as stored: NULL for the service's own calls and for its own user,
// whose rights are the service's.
bool BindRequester(TDBQuery& aQuery, int32_t aIndex, std::optional<uint32_t> aRequester) {
  if (!aRequester || *aRequester == platform::CurrentUserId()) return aQuery.BindNull(aIndex);
  return aQuery.BindInt64(aIndex, *aRequester);
}

}  // namespace

// Callers and the thread each get a connection and a lock client of their own. A transaction
// belongs to its connection, so the worker's open unit of work and a caller's changes cannot end
// up in one commit.
TLibraryWorker::TLibraryWorker(TMREWSynchronizer& aSync) : TThreadEx("TLibraryWorker", true) {
  fCallerDBSync = aSync.NewClient("TLibraryWorker.Caller");
  fCallerDBConn = TMainDBMgr::NewConnection("TLibraryWorker.Caller");
  fWorkerDBSync = aSync.NewClient("TLibraryWorker.Thread");
  fWorkerDBConn = TMainDBMgr::NewConnection("TLibraryWorker.Thread");
  fWakeEvent = CreateEvent(this, "WakeEvent");
  fThreadSleep = CreateEvent(this, "ThreadSleep");
  TDBConnection& c = *fWorkerDBConn;
  // Picks one due entry, the longest unrefreshed first. The interval counts in minutes: refreshed
  // at 1000 with interval 5 is due once the clock passes 1300. An interval of 0 gives no periodic
  // refresh, while a forcerefresh other than 'N' makes the row due whatever its flags and interval
  // say.
  fSelRefresh = PrepareOn(c, "fSelRefresh",
                          "SELECT id FROM library WHERE ((flags & 1) <> 0 AND (flags & 512) = 0 AND interval > 0 AND "
                          "refreshed + interval * 60 < ?1) OR forcerefresh <> 'N' ORDER BY refreshed ASC, "
                          "forcerefresh ASC LIMIT 1");
  fSelRefreshData = PrepareOn(c, "fSelRefreshData",
                              "SELECT id, path, flags, recursive, forcerefresh, resource_paths_id, provider, requester "
                              "FROM library WHERE id = ?1");
  // Matches the folder by path and not by resource_paths_id, which may still be unset.
  fSelResPathId = PrepareOn(c, "fSelResPathId",
                            "SELECT rp.id, rp.folder, l.flags, l.group_id FROM library l JOIN resource_paths rp ON "
                            "rp.path_upname = UPPER(l.path) WHERE l.id = ?1 LIMIT 1");
  fAddFontsToGrp = PrepareOn(c, "fAddFontsToGrp",
                             "INSERT INTO groups_fonts (group_id, font_id, flags) SELECT DISTINCT ?1, f.id, 0 FROM fonts "
                             "f JOIN resources r ON r.collection_id = f.collection_id WHERE r.file_path_id = ?2 AND "
                             "r.available = 'Y' AND r.parent_id = -1");
  // A row waiting for a forced pass is listed with bit 512 set, even if its stored flags lack it.
  fListQuery = PrepareOn(*fCallerDBConn, "List",
                         "SELECT id, path, flags | (CASE WHEN forcerefresh <> 'N' THEN 512 ELSE 0 END) AS flags, "
                         "cycleid, refreshed, inserted, modified, provider, interval, resource_paths_id FROM library "
                         "ORDER BY id");
  fSelParent = PrepareOn(c, "fSelParent",
                         "SELECT id, folder FROM resource_paths WHERE parent_id = ?1 AND available = 'Y' AND id <> 0 "
                         "ORDER BY folder_upname ASC");
}

// The thread must have ended before the queries it uses are freed, and the queries go before the
// connections they were prepared on. Both events are set because the thread may be waiting on
// either one, between passes or during a walk.
TLibraryWorker::~TLibraryWorker() {
  Terminate();
  fThreadSleep->Set();
  fWakeEvent->Set();
  WaitFor(INFINITE);
  fSelRefresh.reset();
  fSelRefreshData.reset();
  fListQuery.reset();
  fSelResPathId.reset();
  fAddFontsToGrp.reset();
  fSelParent.reset();
  if (fCallerDBConn) fCallerDBConn->Disconnect();
  fCallerDBSync.reset();
  if (fWorkerDBConn) fWorkerDBConn->Disconnect();
  fWorkerDBSync.reset();
}

std::unique_ptr<TDBQuery> TLibraryWorker::PrepareOn(TDBConnection& aConn, std::string_view aName, std::string_view aSQL) {
  auto q = aConn.NewQuery();
  if (!q->Prepare(aSQL)) RaiseError("Create: Failed to prepare %s query: %s", {aName, aConn.GetLastError()});
  return q;
}

// Binds the arguments to ?1, ?2 and so on in order. They are integers only; statements with text
// parameters are prepared by hand. The result set outlives the local query, so callers may read it
// after the statement is gone.
std::unique_ptr<TDBResultSet> TLibraryWorker::Select(TDBConnection& aConn, std::string_view aSQL,
                                                     std::initializer_list<int64_t> aArgs, std::string_view aError) {
  auto q = aConn.NewQuery();
  auto rs = aConn.NewResultSet();
  if (!q->Prepare(aSQL)) RaiseError(aError, {aConn.GetLastError()});
  int32_t i = 0;
  for (int64_t v : aArgs) q->BindInt64(++i, v);
  if (!q->Execute(rs.get())) RaiseError(aError, {aConn.GetLastError()});
  return rs;
}

void TLibraryWorker::Exec(TDBConnection& aConn, std::string_view aSQL, std::initializer_list<int64_t> aArgs,
                          std::string_view aError) {
  auto q = aConn.NewQuery();
  if (!q->Prepare(aSQL)) RaiseError(aError, {aConn.GetLastError()});
  int32_t i = 0;
  for (int64_t v : aArgs) q->BindInt64(++i, v);
  if (!q->Execute(nullptr)) RaiseError(aError, {aConn.GetLastError()});
}

void TLibraryWorker::Initialize(TKerndaleInstance& aService) {
  SetServiceObjects(&aService.GetModule<TCycleManager>(), &aService.GetModule<TFontLocator>(),
                    &aService.GetModule<TChangeNotifier>());
  fFontOperator = &aService.GetModule<TFontOperator>();
  fUserdataManager = &aService.GetModule<TUserdataManager>();
}

// Takes null for any of the three. Without a cycle manager no completion is reported and
// SetEntryFlags stores cycle 0. Finalize must unregister the same callback, or the cycle manager
// would keep calling into this object.
void TLibraryWorker::SetServiceObjects(TCycleManager* aCycleManager, TFontLocator* aFontLocator,
                                       TChangeNotifier* aNotifier) {
  fCycleManager = aCycleManager;
  fFontLocator = aFontLocator;
  fChangeNotifier = aNotifier;
  if (fCycleManager != nullptr)
    fCycleManager->RegisterCycleComplete(TOnCycleCompleteEvent::Of<&TLibraryWorker::CycleCompleted>(this));
}

// Call it only after the thread has ended: the worker reads these pointers without a lock.
void TLibraryWorker::Finalize() {
  if (fCycleManager != nullptr)
    fCycleManager->UnRegisterCycleComplete(TOnCycleCompleteEvent::Of<&TLibraryWorker::CycleCompleted>(this));
  fCycleManager = nullptr;
  fFontLocator = nullptr;
  fFontOperator = nullptr;
  fUserdataManager = nullptr;
}

void TLibraryWorker::TerminatedSet() {
  fWakeEvent->Set();
  fThreadSleep->Set();
}

void TLibraryWorker::Wake() { fWakeEvent->Set(); }

// Does no database work itself. It leaves a flag and ends the wait; the loop in
// WorkerProcessLibraryEntry then runs ProcessCycleComplete inside the worker's own unit of work.
void TLibraryWorker::CycleCompleted(uint32_t) {
  fCycleComplete = true;
  fThreadSleep->Set();
}

// Outside a transaction the broadcast goes out at once. Inside one it is queued for that
// connection, so that a client which reloads on the message finds the committed rows and a
// rollback announces nothing.
void TLibraryWorker::Announce(TDBConnection& aConn, std::function<void()> aBroadcast) {
  if (fChangeNotifier == nullptr) return;
  if (!aConn.InTransaction()) {
    aBroadcast();
    return;
  }
  (&aConn == fWorkerDBConn.get() ? fWorkerAnnounced : fCallerAnnounced).push_back(std::move(aBroadcast));
}

void TLibraryWorker::Broadcast(TDBConnection& aConn) {
  Announce(aConn, [this] { fChangeNotifier->BroadcastLibraryManagerChange(); });
}

void TLibraryWorker::BroadcastGroups(TDBConnection& aConn, uint32_t aSource, uint32_t aDest) {
  Announce(aConn, [this, aSource, aDest] { fChangeNotifier->BroadcastGroupChange(aSource, aDest); });
}

void TLibraryWorker::RunAnnounced(TDBConnection& aConn) {
  std::vector<std::function<void()>> announced;
  // The queue is emptied before the first call, so a broadcast that announces something itself
  // does not change the vector being walked.
  announced.swap(&aConn == fWorkerDBConn.get() ? fWorkerAnnounced : fCallerAnnounced);
  for (const auto& broadcast : announced) broadcast();
}

void TLibraryWorker::DropAnnounced(TDBConnection& aConn) {
  (&aConn == fWorkerDBConn.get() ? fWorkerAnnounced : fCallerAnnounced).clear();
}

std::string TLibraryWorker::WithDelimiter(const std::string& aPath) const {
  if (!aPath.empty() && aPath.back() == '/') return aPath;
  return aPath + "/";
}

// The form in which a library's folder is stored: a network path ("\\server\share",
// "//server/share", walked by the session client) as given, a local one absolute and normalised.
// Paths that no provider should walk are refused before anything is written: an empty path (it
// would read as "/", the whole machine), a relative one, one with a NUL (the walk would see only its
// first part) and one on a file system the kernel makes up (/proc, /sys, /dev hold no fonts, only
// other processes' files), and one longer than the system lets a path be.
std::string TLibraryWorker::LibraryFolder(const std::string& aPath) {
  if (aPath.size() > kMaxLibraryPathBytes)
    RaiseError("A library path holds at most %d bytes; this one has %d",
               {static_cast<int64_t>(kMaxLibraryPathBytes), static_cast<int64_t>(aPath.size())});
  if (aPath.find('\0') != std::string::npos) RaiseError("A library path must not contain a NUL character");
  if (TrimAscii(aPath).empty()) RaiseError("A library needs the path of a folder; an empty path is refused");
  const bool network = aPath.rfind("\\\\", 0) == 0 || aPath.rfind("//", 0) == 0;
  if (network) return WithDelimiter(aPath);
  if (aPath.front() != '/')
    RaiseError("The library path \"%s\" is not absolute; give the full path of the folder", {aPath});
  // The check below sees the normalised path with its closing slash, the form that is stored, and
  // not the caller's spelling.
  const std::string path = WithDelimiter(pathparts::NormalizeNativePath(aPath));
  if (IsVirtualFileSystemPath(path))
    RaiseError("The library path \"%s\" lies on a virtual file system of the system, which holds no fonts", {path});
  return path;
}

// Refuses a folder that another library (any id but aOwnId) already has: its files would be walked,
// indexed and counted twice. Paths compare as the resource paths do, without regard to case.
void TLibraryWorker::RefuseRegisteredFolder(const std::string& aPath, int32_t aOwnId) {
  // Call it with the write lock held, so that no other library can be added between this check and
  // the caller's insert. AddEntry passes -1 to have its path compared with the existing libraries;
  // ModEntry passes its own id, as an entry may keep its folder.
  auto rs = Select(*fCallerDBConn, "SELECT id, path FROM library WHERE id <> ?1", {aOwnId}, "Query Failed: %s");
  const std::string upper = respaths::UpperName(aPath);
  TDBRow* row = nullptr;
  while (rs->FetchRow(row)) {
    if (respaths::UpperName(row->FieldByIndex(1)->AsWideString()) == upper)
      RaiseError("The folder \"%s\" is already library %d", {aPath, row->FieldByIndex(0)->AsInteger()});
  }
}

// Raises when no provider takes the path, or before SetServiceObjects has supplied the font
// locator. The letter is stored with the entry and decides whether ProviderAvail and ProviderLost
// reach it.
char TLibraryWorker::ProviderLetterFor(const std::string& aPath) {
  TAbstractFontLocatorProvider* provider = fFontLocator != nullptr ? fFontLocator->GetProviderForPath(aPath) : nullptr;
  if (provider == nullptr) RaiseError("Could not find a suitable fontlocator for \"%s\"", {aPath});
  return provider->ProvidedLocation();
}

// ---- Worker side --------------------------------------------------------------------------------

void TLibraryWorker::BeginWork() {
  // Does nothing while work is open, so the wait loop can call it at the top of each round.
  if (fLocked) return;
  // The lock comes before the transaction and is given back if the transaction cannot start;
  // fLocked is set only when both are held.
  fWorkerDBSync->BeginWrite(3, 10);
  if (!fWorkerDBConn->TransactionBegin()) {
    fWorkerDBSync->EndWrite();
    RaiseError("BeginWork: %s", {fWorkerDBConn->GetLastError()});
  }
  fLocked = true;
}

void TLibraryWorker::CommitWork() {
  // Without open work there is nothing to commit, so callers need not know whether a step in
  // between has already committed.
  if (!fLocked) return;
  try {
    if (!fWorkerDBConn->TransactionCommit()) RaiseError("CommitWork: %s", {fWorkerDBConn->GetLastError()});
  } catch (...) {
    // A failed commit must not keep the lock: the rollback releases it and drops the queued
    // broadcasts before the error goes on.
    RollbackWork();
    throw;
  }
  // The lock is released before the broadcasts run, so a listener that reads the database at once
  // does not wait for this thread.
  fWorkerDBSync->EndWrite();
  fLocked = false;
  RunAnnounced(*fWorkerDBConn);
}

void TLibraryWorker::RollbackWork() {
  DropAnnounced(*fWorkerDBConn);
  if (!fLocked) return;
  // The engine may already have ended the transaction after an error, while the lock is still held
  // and has to be released.
  if (fWorkerDBConn->InTransaction()) fWorkerDBConn->TransactionRollback();
  fWorkerDBSync->EndWrite();
  fLocked = false;
}

void TLibraryWorker::Execute() {
  if (fFontLocator == nullptr) RaiseError("Cannot start LibraryWorker thread before Initialize!");
  // Network libraries start as lost; ProviderAvail('N') clears the mark and queues them.
  ProviderLost('N');
  ResetInterruptedEntries();
  // Lets the first wait return at once instead of after three seconds.
  Wake();
  while (!CheckTerminated()) {
    // The timeout is what finds entries whose interval has run out, since nobody calls Wake for
    // those.
    fWakeEvent->Wait(3000);
    if (CheckTerminated()) break;
    try {
      ProcessNextDueEntry();
    } catch (const std::exception& e) {
      // The pass ends; what it wrote is undone and the thread goes on with the next one.
      RollbackWork();
      TExceptionHandler::StoreInfo("TLibraryWorker.Execute", e.what());
      LogError("Library pass failed: %s", {std::string(e.what())});
    }
    // Counts failed passes and passes without a due entry as well.
    ++fPassCount;
  }
  RollbackWork();
}

// Requeues entries that were in the middle of a refresh when the thread last ended; their progress
// bits describe a walk that no longer runs. It takes the lock directly, with no transaction around
// the two statements.
void TLibraryWorker::ResetInterruptedEntries() {
  fWorkerDBSync->BeginWrite(1, 10);
  try {
    Exec(*fWorkerDBConn,
         "UPDATE library SET flags = flags & ~(512 | 2048 | 4096), forcerefresh = 'Y' WHERE (flags & (512 | 2048 | "
         "4096)) <> 0",
         {}, "Query failed: %s");
    // A copy to groups that was still waiting becomes a full refresh. Bit 256, which
    // FilePathIdToGroups sets along with 'C', is not cleared here.
    Exec(*fWorkerDBConn, "UPDATE library SET forcerefresh = 'Y' WHERE forcerefresh = 'C'", {}, "Query failed: %s");
  } catch (...) {
    fWorkerDBSync->EndWrite();
    throw;
  }
  fWorkerDBSync->EndWrite();
}

// Handles at most one entry per pass. The choice and the processing are separate units of work, so
// the row may be deleted in between; WorkerProcessLibraryEntry then finds no record and returns
// false.
void TLibraryWorker::ProcessNextDueEntry() {
  BeginWork();
  auto rs = fWorkerDBConn->NewResultSet();
  fSelRefresh->BindInt64(1, UnixNow());
  if (!fSelRefresh->Execute(rs.get())) RaiseError("Query failed: %s", {fWorkerDBConn->GetLastError()});
  TDBRow* row = nullptr;
  if (!rs->FetchRow(row)) {
    CommitWork();
    return;
  }
  const int32_t id = row->FieldByIndex(0)->AsInteger();
  rs.reset();
  CommitWork();
  BeginWork();
  // After a finished walk the work is already committed and the broadcast goes out at once; where
  // the call returns with work open, it waits for the commit below.
  if (WorkerProcessLibraryEntry(id)) Broadcast(*fWorkerDBConn);
  CommitWork();
}

// Expects an open unit of work. Starts the walk, then alternates between a short unit of work and
// a wait without the lock, until the row says finished, its provider is lost or the row is gone.
// Returns true when the list of libraries has changed and should be broadcast.
bool TLibraryWorker::WorkerProcessLibraryEntry(int32_t aId) {
  // Reset before the walk is requested, so that a completion left over from an earlier cycle does
  // not count for this one.
  fCycleComplete = false;
  struct TEntry {
    std::string Path;
    int32_t Flags = 0;
    std::string ForceRefresh;
    int32_t ResPathId = 0;
    std::string Provider;
    std::optional<uint32_t> Requester;
  };
  // Used again in each round of the loop, because callers and ProcessCycleComplete change the row
  // in the meantime.
  auto read = [&](TEntry& aEntry) -> bool {
    auto rs = fWorkerDBConn->NewResultSet();
    fSelRefreshData->BindInteger(1, aId);
    if (!fSelRefreshData->Execute(rs.get())) RaiseError("Query error: %s", {fWorkerDBConn->GetLastError()});
    TDBRow* row = nullptr;
    if (!rs->FetchRow(row)) return false;
    aEntry.Path = row->FieldByIndex(1)->AsWideString();
    aEntry.Flags = row->FieldByIndex(2)->AsInteger();
    aEntry.ForceRefresh = row->FieldByIndex(4)->AsWideString();
    aEntry.ResPathId = row->FieldByIndex(5)->AsInteger();
    aEntry.Provider = row->FieldByIndex(6)->AsWideString();
    // The same entry is filled again and again; without the reset a requester read earlier would
    // survive a NULL.
    aEntry.Requester.reset();
    if (TDBField* requester = row->FieldByIndex(7); requester != nullptr && !requester->IsNull())
      aEntry.Requester = static_cast<uint32_t>(requester->AsInt64());
    return true;
  };
  TEntry entry;
  if (!read(entry)) {
    TExceptionHandler::StoreInfo(SafeFormat("TLibraryWorker.WorkerProcessLibraryEntry No Record %d", {aId}),
                                 "Provider gone.");
    return false;
  }
  // Copies the folders already known, without a new walk. SetEntryFlags also puts forcerefresh
  // back to 'N', which ends the request.
  if (entry.ForceRefresh == "C") {
    if ((entry.Flags & LIB_FLAG_TO_GROUPS) != 0) {
      CopyFolderTreeToGroups(aId);
      SetEntryFlags(aId, entry.Flags & ~LIB_FLAG_TO_GROUPS);
    } else {
      LogWarning("\"C\" flag set for unknown reason! please check!");
    }
    return true;
  }
  TExceptionHandler::StoreInfo(SafeFormat("FontLocator.IndexDirectory %d", {aId}),
                               SafeFormat("%d - %s", {aId, entry.Path}));
  // A library a client asked for is walked and read with that user's rights.
  const bool accepted = fFontLocator->IndexDirectory(entry.Path, (entry.Flags & LIB_FLAG_FORCE_NETWORK) != 0,
                                                     (entry.Flags & LIB_FLAG_RECURSIVE) != 0, false, true,
                                                     static_cast<uint32_t>(aId), entry.Requester);
  // The refused entry is marked lost, and SetEntryFlags clears forcerefresh, so a forced request
  // is not repeated in each pass.
  if (!accepted) {
    TExceptionHandler::StoreInfo(SafeFormat("FontLocator.IndexDirectory R %d", {aId}), "Request failed!");
    SetEntryFlags(aId, entry.Flags | LIB_FLAG_PROVIDER_LOST);
    return true;
  }
  TExceptionHandler::StoreInfo(SafeFormat("FontLocator.IndexDirectory R %d", {aId}), "Request sent to fontlocator!");
  int32_t flags = entry.Flags | LIB_FLAG_REFRESHING;
  // For entries with provider "F" an accepted request proves the provider present. Others keep the
  // mark if they have it, and the loop below then gives up on them in its first round.
  if (entry.Provider == "F") flags &= ~LIB_FLAG_PROVIDER_LOST;
  SetEntryFlags(aId, flags);
  Broadcast(*fWorkerDBConn);

  bool result = false;
  for (;;) {
    // In the first round the work is still open and this does nothing; later rounds reopen what
    // was committed before the wait.
    BeginWork();
    // Has to run before the row is read, so that a finish it records is seen in this same round.
    if (fCycleComplete) {
      TExceptionHandler::StoreInfo(SafeFormat("FontLocator.IndexDirectory C %d", {aId}), "ProcessCycleComplete.");
      ProcessCycleComplete();
    }
    // RemoveEntry can delete the row during a wait; the walk then has no entry to report to.
    if (!read(entry)) break;
    if ((entry.Flags & LIB_FLAG_PROVIDER_LOST) != 0) {
      TExceptionHandler::StoreInfo(SafeFormat("FontLocator.IndexDirectory D %d", {aId}), "Provider gone.");
      break;
    }
    if ((entry.Flags & LIB_FLAG_TREE_READY) != 0) {
      // Linked before the sync, because SyncLibraryGroups skips entries whose resource_paths_id is
      // 0. The sync also comes before the test for the finish, so the round that ends the walk
      // still brings the groups up to date.
      if (entry.ResPathId == 0) LinkResourcePath(aId, entry.Path);
      if ((entry.Flags & LIB_FLAG_KEEP_IN_SYNC) != 0) SyncLibraryGroups(aId);
    }
    if ((entry.Flags & LIB_FLAG_FINISHED) == 0) {
      // The wait must not hold the write lock, or callers could not change anything meanwhile. The
      // commit also sends the broadcasts queued in this round.
      CommitWork();
      fThreadSleep->Wait(3000);
      // The work is already committed, so nothing is left open. The entry keeps its progress
      // flags, which ResetInterruptedEntries deals with at the next start.
      if (CheckTerminated()) return false;
      continue;
    }
    TExceptionHandler::StoreInfo(SafeFormat("FontLocator.IndexDirectory D %d", {aId}), "Finished!");
    int32_t finished = entry.Flags;
    if ((finished & LIB_FLAG_TO_GROUPS) != 0) {
      // The copy refuses an entry that is still refreshing; ProcessCycleComplete clears that flag
      // in the update that sets the finished one.
      CopyFolderTreeToGroups(aId);
      finished &= ~LIB_FLAG_TO_GROUPS;
      // Written in the same transaction as the copy. InstallAfterSync below may commit, and a
      // later failure must not leave the groups copied with the request still set, which would
      // copy them again.
      SetEntryFlags(aId, finished);
    }
    if ((finished & LIB_FLAG_INSTALL_AFTER_SYNC) != 0) InstallAfterSync(aId, (finished & LIB_FLAG_INSTALL_SMART) != 0);
    SetEntryFlags(aId, finished & ~(LIB_FLAG_TREE_READY | LIB_FLAG_FINISHED));
    result = true;
    break;
  }
  CommitWork();
  return result;
}

// Replaces the flags instead of adding to them, so pass the complete set; bits above the lower 16
// are cut off. Each call also stores the current cycle and withdraws a pending forcerefresh.
void TLibraryWorker::SetEntryFlags(int32_t aId, int32_t aFlags) {
  const int64_t cycle = fCycleManager != nullptr ? fCycleManager->CycleId() : 0;
  Exec(*fWorkerDBConn, "UPDATE library SET flags = ?1, cycleid = ?2, forcerefresh = 'N' WHERE id = ?3",
       {aFlags & 0xFFFF, cycle, aId}, "Query error: %s");
}

// Marks as finished each library that was refreshing and has its tree ready, not just the one
// being waited for. One whose tree is not ready or whose provider is lost stays as it is.
void TLibraryWorker::ProcessCycleComplete() {
  // Cleared before the table is read: a cycle that completes meanwhile sets it again and is
  // handled in the next round.
  fCycleComplete = false;
  auto rs = Select(*fWorkerDBConn, "SELECT id, flags FROM library ORDER BY id", {}, "Query failed: %s");
  TDBRow* row = nullptr;
  while (rs->FetchRow(row)) {
    const int32_t flags = row->FieldByIndex(1)->AsInteger();
    if ((flags & LIB_FLAG_REFRESHING) == 0 || (flags & LIB_FLAG_TREE_READY) == 0 || (flags & LIB_FLAG_PROVIDER_LOST) != 0)
      continue;
    // Setting refreshed here makes the next interval count from the end of the walk, not from its
    // start.
    Exec(*fWorkerDBConn, "UPDATE library SET flags = ?1, refreshed = CAST(strftime('%s', 'now') AS INTEGER) WHERE id = ?2",
         {(flags | LIB_FLAG_FINISHED) & ~LIB_FLAG_REFRESHING, row->FieldByIndex(0)->AsInteger()}, "Query failed: %s");
    fThreadSleep->Set();
  }
}

void TLibraryWorker::LinkResourcePath(int32_t aId, const std::string& aPath) {
  auto q = fWorkerDBConn->NewQuery();
  if (!q->Prepare("SELECT id FROM resource_paths WHERE path_upname = ?1 AND id <> 0 LIMIT 1"))
    RaiseError("Failed to prepare query: %s", {fWorkerDBConn->GetLastError()});
  auto rs = fWorkerDBConn->NewResultSet();
  q->BindText(1, respaths::UpperName(aPath));
  if (!q->Execute(rs.get())) RaiseError("Query error: %s", {fWorkerDBConn->GetLastError()});
  TDBRow* row = nullptr;
  // No folder row yet: the entry stays unlinked, and the worker's loop tries again in its next
  // round as long as resource_paths_id is 0.
  if (!rs->FetchRow(row)) return;
  Exec(*fWorkerDBConn, "UPDATE library SET resource_paths_id = ?1 WHERE id = ?2",
       {row->FieldByIndex(0)->AsInt64(), aId}, "Query failed: %s");
}

void TLibraryWorker::InstallAfterSync(int32_t aId, bool aSmart) {
  auto* fontOperator = dynamic_cast<TFontOperator*>(fFontOperator);
  auto* userdata = dynamic_cast<TUserdataManager*>(fUserdataManager);
  // Without the font operator there is nobody to hand the request to.
  if (fontOperator == nullptr) return;
  installaftersync::THooks hooks;
  hooks.Perform = [fontOperator](const TFontOperatorRequestRef& aRequest) { fontOperator->PerformOperation(aRequest); };
  if (userdata != nullptr)
    hooks.Tag = [userdata](const TCardinalList& aIds) { userdata->TagFontsAdd(aIds, std::string(installaftersync::kTagName)); };
  // Let the step close the worker's unit of work halfway and open a new one. It has to be open
  // again on return, because the caller goes on to write the entry's flags.
  hooks.CommitWork = [this] { CommitWork(); };
  hooks.BeginWork = [this] { BeginWork(); };
  installaftersync::Run(*fWorkerDBConn, aId, aSmart, hooks);
}

// ---- Caller side --------------------------------------------------------------------------------

std::unique_ptr<TDBResultSet> TLibraryWorker::ListEntries() {
  // The mutex keeps callers from using the one connection and its prepared query at the same time.
  // The read lock covers just the query, since the rows are then in the result set, and it is
  // released before an error is raised.
  std::lock_guard guard(fCallerLock);
  auto rs = fCallerDBConn->NewResultSet();
  fCallerDBSync->BeginRead(0, 5);
  const bool ok = fListQuery->Execute(rs.get());
  fCallerDBSync->EndRead();
  if (!ok) RaiseError("HandleList: Failed to select library items: %s", {fCallerDBConn->GetLastError()});
  return rs;
}

// The caller's write lock and transaction; rolled back unless committed. What was announced on
// the caller's connection meanwhile is told after the commit, and forgotten after a rollback.
class TLibraryWorker::TCallerWork {
 public:
  // Create it with fCallerLock held. Without aTransaction each statement commits by itself and
  // broadcasts go out at once. Inside a transaction that is already open it owns nothing and
  // leaves commit and rollback to the outer object, as when ModEntry calls RemoveEntry.
  TCallerWork(TLibraryWorker& aWorker, bool aTransaction, uint8_t aPriority, uint8_t aDuration)
      : fWorker(aWorker), fSync(*aWorker.fCallerDBSync), fConn(*aWorker.fCallerDBConn) {
    fSync.BeginWrite(aPriority, aDuration);
    if (aTransaction && !fConn.InTransaction()) {
      if (!fConn.TransactionBegin()) {
        // The destructor does not run for an object whose constructor throws, so the lock is
        // released here.
        fSync.EndWrite();
        throw EDBException(fConn.GetLastError());
      }
      fOwnsTransaction = true;
    }
  }
  ~TCallerWork() {
    if (fOwnsTransaction) {
      // The engine may have rolled back by itself already (a full disk).
      if (fConn.InTransaction()) fConn.TransactionRollback();
      fWorker.DropAnnounced(fConn);
    }
    fSync.EndWrite();
  }
  bool Commit() {
    if (!fOwnsTransaction) return true;
    // Cleared before the attempt: whether the commit succeeds or fails, the destructor then has
    // only the lock left to release.
    fOwnsTransaction = false;
    if (!fConn.TransactionCommit()) {
      if (fConn.InTransaction()) fConn.TransactionRollback();
      fWorker.DropAnnounced(fConn);
      return false;
    }
    fWorker.RunAnnounced(fConn);
    return true;
  }

 private:
  TLibraryWorker& fWorker;
  TMREWSClient& fSync;
  TDBConnection& fConn;
  bool fOwnsTransaction = false;
};

void TLibraryWorker::RefuseUnreadableFolder(const std::string& aPath, std::optional<uint32_t> aRequester) {
  // Network paths are walked by the session client, with the session user's rights.
  if (!aRequester || aPath.rfind("\\\\", 0) == 0 || aPath.rfind("//", 0) == 0) return;
  std::string why;
  bool missing = false;
  // A folder that does not exist is let through; the refusal is for one that is there but closed
  // to the requester.
  if (!platform::CanUserReadFolder(aPath, *aRequester, why, missing) && !missing)
    RaiseError("Cannot read the folder \"%s\": %s", {aPath, why});
}

void TLibraryWorker::AddEntry(const std::string& aPath, uint32_t aFlags, int32_t aInterval,
                              std::optional<uint32_t> aRequester) {
  {
    std::lock_guard guard(fCallerLock);
    const std::string path = LibraryFolder(aPath);
    RefuseUnreadableFolder(path, aRequester);
    const char provider = ProviderLetterFor(path);
    // The checks above may have to wait for a disk, so they run before the database lock is taken;
    // a refusal there leaves nothing to undo.
    TCallerWork work(*this, true, 128, 0);
    RefuseRegisteredFolder(path, -1);
    auto q = fCallerDBConn->NewQuery();
    // 'Y' makes the entry due in the next pass, whatever its interval.
    if (!q->Prepare("INSERT INTO library (path, recursive, flags, provider, forcerefresh, interval, requester) VALUES "
                    "(?1, '-', ?2, ?3, 'Y', ?4, ?5)") ||
        !q->BindText(1, path) || !q->BindInteger(2, static_cast<int32_t>(aFlags & 0xFFFF)) ||
        !q->BindText(3, std::string(1, provider)) || !q->BindInteger(4, aInterval) ||
        !BindRequester(*q, 5, aRequester) || !q->Execute(nullptr)) {
      RaiseError("AddEntry: Insert query failed: %s", {fCallerDBConn->GetLastError()});
    }
    if (!work.Commit()) RaiseError("AddEntry: Insert query failed: %s", {fCallerDBConn->GetLastError()});
  }
  // Called after the block, when the caller's lock is free again and the worker can read the new
  // row.
  Wake();
}

// A new folder or a change in the lower eight flag bits replaces the entry under its old id and
// forces a walk; otherwise only the settings are updated. An unknown aIndex ends in an UPDATE that
// matches no row, and no error is raised.
void TLibraryWorker::ModEntry(int32_t aIndex, const std::string& aPath, uint32_t aFlags, int32_t aInterval,
                              std::optional<uint32_t> aRequester) {
  {
    std::lock_guard guard(fCallerLock);
    LogInfo(SafeFormat("TLibraryManager.ModEntry(aLibraryIndex %d %s", {aIndex, aPath}));
    const std::string path = LibraryFolder(aPath);
    RefuseUnreadableFolder(path, aRequester);
    const char provider = ProviderLetterFor(path);
    TCallerWork work(*this, true, 128, 0);
    RefuseRegisteredFolder(path, aIndex);
    auto rs = Select(*fCallerDBConn, "SELECT path, flags FROM library WHERE id = ?1", {aIndex}, "Query Failed: %s");
    TDBRow* row = nullptr;
    bool changed = false;
    if (rs->FetchRow(row)) {
      const std::string oldPath = row->FieldByIndex(0)->AsWideString();
      const int32_t oldFlags = row->FieldByIndex(1)->AsInteger();
      // Flags 0x01 against 0x03 differ by 0x02 and count as a change; 0x203 against 0x03 differ by
      // 0x200, which the mask drops. A path that differs only in case counts as the same folder,
      // and the stored spelling stays.
      changed = respaths::UpperName(oldPath) != respaths::UpperName(path) ||
                ((oldFlags ^ static_cast<int32_t>(aFlags)) & 0xFF) != 0;
    }
    rs.reset();
    auto q = fCallerDBConn->NewQuery();
    bool ok = false;
    if (changed) {
      LogInfo(SafeFormat("Path for library entry %d changed! removing old entry!", {aIndex}));
      // Runs inside this transaction, so a failed insert brings the old row and its groups back.
      // It locks fCallerLock a second time on this thread, which therefore has to be a recursive
      // lock.
      RemoveEntry(aIndex);
      ok = q->Prepare("INSERT INTO library (id, path, recursive, flags, provider, forcerefresh, interval, requester) "
                      "VALUES (?1, ?2, '-', ?3, ?4, 'Y', ?5, ?6)") &&
           q->BindInteger(1, aIndex) && q->BindText(2, path) &&
           q->BindInteger(3, static_cast<int32_t>(aFlags & 0xFFFF)) && q->BindText(4, std::string(1, provider)) &&
           q->BindInteger(5, aInterval) && BindRequester(*q, 6, aRequester) && q->Execute(nullptr);
    } else {
      // The library is walked from now on with the rights of the user who changed it.
      ok = q->Prepare("UPDATE library SET flags = ?1, provider = ?2, interval = ?3, forcerefresh = 'N', requester = ?5 "
                      "WHERE id = ?4") &&
           q->BindInteger(1, static_cast<int32_t>(aFlags & 0xFFFF)) && q->BindText(2, std::string(1, provider)) &&
           q->BindInteger(3, aInterval) && q->BindInteger(4, aIndex) && BindRequester(*q, 5, aRequester) &&
           q->Execute(nullptr);
    }
    if (!ok || !work.Commit()) RaiseError("AddEntry: Insert/Update query failed: %s", {fCallerDBConn->GetLastError()});
  }
  Wake();
}

void TLibraryWorker::RemoveEntry(int32_t aIndex) {
  std::lock_guard guard(fCallerLock);
  TCallerWork work(*this, false, 128, 0);
  // Must come before the row is deleted, since the groups are found through its group_id.
  DeleteEntryGroups(aIndex);
  // Stops a walk that may still be running for the entry. Negative ids are left out because the
  // cast would turn them into large unsigned ones.
  if (fFontLocator != nullptr && aIndex >= 0) fFontLocator->AbortDirectory(static_cast<uint32_t>(aIndex));
  Exec(*fCallerDBConn, "DELETE FROM library WHERE id = ?1", {aIndex}, "HandleDel: Delete query failed: %s");
}

// Only queues the entry; the walk happens in a later pass of the worker. An unknown id matches no
// row and changes nothing.
void TLibraryWorker::RefreshItem(int32_t aIndex) {
  if (aIndex < 0) RaiseError("Refreshing using \"-1\" is no longer supported!");
  {
    std::lock_guard guard(fCallerLock);
    TCallerWork work(*this, false, 4, 4);
    Exec(*fCallerDBConn, "UPDATE library SET forcerefresh = 'Y' WHERE id = ?1", {aIndex}, "Query failed: %s");
  }
  Wake();
}

void TLibraryWorker::RefreshAllItems() {
  {
    std::lock_guard guard(fCallerLock);
    // One transaction around the loop queues the libraries together or not at all; the RefreshItem
    // calls join it.
    TCallerWork work(*this, true, 128, 0);
    auto rs = Select(*fCallerDBConn, "SELECT id FROM library ORDER BY id", {}, "Query Error: %s");
    TDBRow* row = nullptr;
    while (rs->FetchRow(row)) RefreshItem(row->FieldByIndex(0)->AsInteger());
    if (!work.Commit()) RaiseError("Query Error: %s", {fCallerDBConn->GetLastError()});
  }
  // RefreshItem has already woken the thread before the commit; this call makes sure a pass
  // follows once the rows are visible.
  Wake();
}

// The argument is matched against library.id, in spite of its name. The 'C' asks for a pass that
// copies the known folders without walking them.
void TLibraryWorker::FilePathIdToGroups(int32_t aFilePathId) {
  {
    std::lock_guard guard(fCallerLock);
    TCallerWork work(*this, false, 1, 1);
    Exec(*fCallerDBConn, "UPDATE library SET flags = flags | 256, forcerefresh = 'C' WHERE id = ?1", {aFilePathId},
         "Query failed: %s");
  }
  Wake();
}

// Requeues the network libraries, which were marked lost at thread start or by ProviderLost.
// Letters other than 'N' are ignored.
void TLibraryWorker::ProviderAvail(char aProvider) {
  if (aProvider != 'N') return;
  LogInfo("Network provider is back!");
  int64_t changed = 0;
  {
    std::lock_guard guard(fCallerLock);
    TCallerWork work(*this, false, 4, 4);
    Exec(*fCallerDBConn, "UPDATE library SET flags = flags & ~(512 | 1024), forcerefresh = 'Y' WHERE provider = 'N'", {},
         "Query error: %s");
    // Read under the same mutex, before another statement on this connection can replace the
    // count.
    changed = fCallerDBConn->AffectedRows();
  }
  if (changed > 0) Wake();
}

// Marks the network libraries, so that the worker stops waiting for one it is refreshing. Execute
// calls this on the worker's thread too, yet it uses the caller's connection and therefore takes
// fCallerLock.
void TLibraryWorker::ProviderLost(char aProvider) {
  if (aProvider != 'N') return;
  LogInfo("Network provider is lost!");
  int64_t changed = 0;
  {
    std::lock_guard guard(fCallerLock);
    TCallerWork work(*this, false, 4, 4);
    Exec(*fCallerDBConn, "UPDATE library SET flags = flags | 1024 WHERE provider = 'N'", {}, "Query error: %s");
    changed = fCallerDBConn->AffectedRows();
  }
  // Sent after the block has released the lock, and at once, as no transaction was opened here.
  if (changed > 0) Broadcast(*fCallerDBConn);
}

}  // namespace vm
