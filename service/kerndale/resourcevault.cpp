/*
 * Keeps files inside a series of archives and records in a database where each one lies; an entry
 * stands for one file or a pair. An operation takes a worker (its connection, result set and read
 * handles) from the pool first and the vault's read or write access second, while ReadEntry,
 * TakeUnused and the methods ending in Locked rely on a caller that holds both. Stores append to
 * the newest archive, which GetCurrentDataFile grows, or closes in favour of a new one. Bytes
 * reach the device before the rows that name them are committed, and a failed store moves the
 * archive's end back. Start has to run before stores and reads, because it opens the archives and
 * gives every worker its handles. Deleting only marks rows; ReclaimUnused is what removes entries
 * and gives their space back.
 */
#include "service/kerndale/resourcevault.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <set>
#include <system_error>

#include "common/Ncl/System.h"
#include "common/filesystem.h"
#include "common/hashing/crc32.h"
#include "common/streams/substream.h"
#include "platform/filesync.h"
#include "platform/paths.h"
#include "platform/sysinfo.h"
#include "service/kerndale/dbmgr.h"
#include "service/kerndale/resourcevault/datafiles.h"
#include "service/kerndale/settings.h"

namespace vm {

namespace {

// Used twice in ReadEntry: as a warning when the entry's first file is deleted, and as the
// exception's text when only the second one is.
constexpr std::string_view kDeletedItem = "Hey! you are requesting an item from the vault that was deleted!!!!";

// False means the free space could not be found out, which CheckDiskSpace takes as leave to go on.
bool DefaultFreeDiskSpace(const std::string& aPath, uint64_t& aFree) {
  platform::DiskTotals totals;
  if (!platform::GetDiskTotals(aPath, totals)) return false;
  aFree = totals.Available;
  return true;
}

bool WriteWholeFile(const std::string& aPath, const std::vector<uint8_t>& aData) {
  std::ofstream out(aPath, std::ios::binary | std::ios::trunc);
  if (!out) return false;
  out.write(reinterpret_cast<const char*>(aData.data()), static_cast<std::streamsize>(aData.size()));
  // Closed before the state is tested, because closing writes out what is still buffered and a
  // full disk may show only then.
  out.close();
  return !out.fail();
}

}  // namespace

// Holds one worker of the pool for the life of a public operation.
class TResourceVault::TWorkerGuard {
 public:
  // A worker has a single connection and a single result set, so it serves one operation at a
  // time. The destructor returns it to the pool also when an exception ends the operation.
  explicit TWorkerGuard(TVaultWorkerDataPool& aPool) : fPool(aPool) { fPool.Aquire(fWorker); }
  ~TWorkerGuard() { fPool.Release(fWorker); }
  TVaultWorkerData& Worker() const { return *fWorker; }

 private:
  TVaultWorkerDataPool& fPool;
  TVaultWorkerData* fWorker = nullptr;
};

// Holds the vault's read or write access for the life of a public operation.
class TResourceVault::TLockGuard {
 public:
  TLockGuard(TResourceVault& aVault, TReadWriteLock& aLock, bool aWrite) : fWrite(aWrite) {
    const bool granted = aWrite ? aLock.BeginWrite(fRequest) : aLock.BeginRead(fRequest);
    if (!granted) {
      // The constructor is about to throw, so the destructor will not run; the refused request has
      // to be ended here.
      End();
      aVault.RaiseError("The vault is shutting down");
    }
    // Counts granted write accesses only. It happens with the access already held, so two writers
    // cannot count at the same moment.
    if (aWrite) ++aVault.fWriteGrants;
  }
  ~TLockGuard() { End(); }

 private:
  void End() {
    // Does nothing the second time, because the request is set to null once it has been ended.
    if (!fRequest) return;
    if (fWrite) {
      fRequest->EndWrite();
    } else {
      fRequest->EndRead();
    }
    fRequest = nullptr;
  }
  bool fWrite;
  TReadWriteLockRequest* fRequest = nullptr;
};

// Sets only the folder and the connection factory; the constructor fills in the fatal error
// handler and the disk space probe where they are empty.
TResourceVaultOptions TResourceVault::ServiceOptions() {
  TResourceVaultOptions options;
  options.VaultFolder = VaultFolder();
  options.NewConnection = [](const std::string& aName) { return TVaultDBMgr::NewConnection(aName); };
  return options;
}

TResourceVault::TResourceVault(TKerndaleInstance& aService) : TResourceVault(aService, ServiceOptions()) {}

TResourceVault::TResourceVault(TKerndaleInstance& aService, TResourceVaultOptions aOptions)
    : TKerndaleModule(aService), fOptions(std::move(aOptions)) {
  if (!fOptions.OnFatalError) {
    // The handler refers to the instance and does not own it, so the instance must outlive the
    // vault and anything that may still report through it.
    fOptions.OnFatalError = [&aService](const std::string& aText, TVMKDSErrorCode aCode) {
      aService.SetFatalError(aText, aCode);
    };
  }
  // One to fifteen workers are accepted. The checks come before any worker is made, since each one
  // is built with the connection factory.
  if (fOptions.WorkerCount < 1) RaiseError("Vault cannot be creafted with less than 1 item");
  if (fOptions.WorkerCount > 15) RaiseError("Do you really want a vault with 16+ workers??");
  // Archive names are appended directly to the folder: "/data/v" becomes "/data/v/", which gives
  // "/data/v/vault000.vlt".
  if (!fOptions.VaultFolder.empty() && fOptions.VaultFolder.back() != '/') fOptions.VaultFolder += '/';
  if (!fOptions.FreeDiskSpace) fOptions.FreeDiskSpace = DefaultFreeDiskSpace;
  if (!fOptions.NewConnection) RaiseError("Create: no connection factory for the vault database");

  fAccessPool = std::make_unique<TVaultWorkerDataPool>();
  for (int32_t i = 0; i < fOptions.WorkerCount; ++i) {
    fAccessPool->Add(std::make_unique<TVaultWorkerData>(i, fOptions.NewConnection));
  }
  fRWLock = std::make_unique<TReadWriteLock>();
  // Only created here. Start lets it run once the archives are open.
  fIntegrity = TThreadEx::Create<TVaultIntegrityThread>(
      *fAccessPool, *fRWLock, [this](const std::string& aText) { Fatal(aText, ecUnknown); },
      fOptions.IntegrityDelayMs, fOptions.IntegrityInterval);
}

TResourceVault::~TResourceVault() {
  // The integrity thread uses the pool and the lock; the workers' read handles refer to the
  // archives.
  fIntegrity.reset();
  fAccessPool.reset();
  fRWLock.reset();
  fDataFiles.clear();
}

void TResourceVault::Load() { Load(&fService.GetModule<TServiceSettings>().Settings()); }

void TResourceVault::Load(TAbstractSettings* aSettings) {
  fSettings = aSettings;
  fIntegrity->SetServiceObjects(aSettings);
}

// The inner block gives back the worker and the write access before the integrity thread starts,
// as that thread works with the same pool and lock. With a pool of one worker, nothing would be
// left for it otherwise.
void TResourceVault::Start() {
  {
    TWorkerGuard worker(*fAccessPool);
    TLockGuard lock(*this, *fRWLock, true);
    OpenVault(worker.Worker());
  }
  fStarted = true;
  fIntegrity->Start();
}

void TResourceVault::Stop() {
  if (fIntegrity) {
    fIntegrity->Terminate();
    // Waits only for a thread that Start has let run; a vault that was loaded but not started
    // skips the wait.
    if (fStarted) fIntegrity->WaitFor();
  }
}

void TResourceVault::Unload() {
  fSettings = nullptr;
  fIntegrity->SetServiceObjects(nullptr);
}

// The index is written in hexadecimal with at least three digits: 0 gives vault000.vlt and 16
// gives vault010.vlt.
std::string TResourceVault::DataFileName(uint32_t aIndex) { return SafeFormat("vault%.3x.vlt", {aIndex}); }

// Logs and reports but returns normally, so a caller that cannot go on has to throw by itself, as
// CheckDiskSpace does.
void TResourceVault::Fatal(const std::string& aText, TVMKDSErrorCode aCode) {
  LogError(aText);
  if (fOptions.OnFatalError) fOptions.OnFatalError(aText, aCode);
}

void TResourceVault::OpenVault(TVaultWorkerData& aWorker) {
  TDBResultSet& rows = aWorker.ResultSet();
  if (!aWorker.DBConn().Query(kVaultDataFilesQuery, &rows)) {
    RaiseError("Failed to execute query: %s", {aWorker.DBConn().GetLastError()});
  }
  // No archive rows means a new vault: the folder is made and archive 0 created. Otherwise the
  // recorded archives are opened.
  if (rows.NumRows() == 0) {
    std::string error;
    if (!platform::EnsureDataFolder(fOptions.VaultFolder, error) || !std::filesystem::is_directory(fOptions.VaultFolder)) {
      LogError(error);
      RaiseError("Failed to create vault folder!");
    }
    CreateDataFile(aWorker, 0);
    return;
  }
  LoadDataFiles(aWorker, rows);
}

// Opens the recorded archives in row order and, when the newest turns out to be closed, adds an
// empty one behind it, so that the last archive can take stores. Needs the write access, because
// the lists of all workers are extended.
void TResourceVault::LoadDataFiles(TVaultWorkerData& aWorker, TDBResultSet& aRows) {
  // Copied out first: the worker's result set serves the updates below.
  const std::vector<TVaultDataFileRow> rows = VaultDataFileRows(aRows);
  bool createNew = false;
  for (size_t i = 0; i < rows.size(); ++i) {
    const bool last = i + 1 == rows.size();
    // The row's id is taken to be its position plus one: the first archive has id 1.
    // GetCurrentDataFile and ReclaimUnused count in the same way, so archive rows must stay
    // without gaps.
    const int32_t id = static_cast<int32_t>(i + 1);
    TVaultDataFileCheck check = OpenVaultDataFile(fOptions.VaultFolder, rows[i], last, StaticExceptionClass());
    const int32_t closeSig = check.File->MetaData().CloseSig;
    if (check.RecordSignature &&
        !aWorker.DBConn().Query("UPDATE datafiles SET finalize_sig = %d WHERE id=%d", {closeSig, id}, nullptr)) {
      RaiseError("Failed to update finalization signature in database for \"%s\"", {rows[i].Name});
    }
    // The newest archive is closed: a new one follows it.
    if (last && closeSig != 0) createNew = true;
    AppendDataFile(std::move(check.File));
  }
  if (createNew) {
    try {
      // Indexes start at 0, so the number of rows is the next free one: after three archives, 0 to
      // 2, comes vault003.vlt.
      CreateDataFile(aWorker, static_cast<uint32_t>(rows.size()));
    } catch (const EDiskFullException&) {
      // Passed on unchanged: CheckDiskSpace has already reported it as fatal, and a caller can
      // still tell a full disk from other failures.
      throw;
    } catch (const Exception& e) {
      LogError(e.what());
      RaiseError("Cannot expand vault!");
    }
  }
}

// Keeps fDataFiles and every worker's list in the same order, so that one archive index is good
// for all of them. It changes the lists of workers that other operations use, hence only under the
// write access.
void TResourceVault::AppendDataFile(std::unique_ptr<TVaultDataFile> aFile) {
  // Every worker gets its own read handle first, so a failure leaves no list longer than another.
  std::vector<std::unique_ptr<TVaultWorkerDataFile>> handles;
  for (int32_t i = 0; i < fAccessPool->Count(); ++i) handles.push_back(std::make_unique<TVaultWorkerDataFile>(*aFile));
  for (int32_t i = 0; i < fAccessPool->Count(); ++i) fAccessPool->GetItem(i)->DataFiles().push_back(std::move(handles[i]));
  // The handles refer to the archive object. Moving the pointer leaves that object where it is, so
  // they stay valid.
  fDataFiles.push_back(std::move(aFile));
}

// Returns quietly when there is room or the free space is unknown; otherwise reports a fatal error
// and throws EDiskFullException.
void TResourceVault::CheckDiskSpace(uint64_t aBytes) {
  uint64_t available = 0;
  if (!fOptions.FreeDiskSpace(fOptions.VaultFolder, available)) return;
  // The margin must remain free after the growth: to add 64 MB with a margin of 100 MB, at least
  // 164 MB have to be available.
  if (available >= aBytes + fOptions.DiskMargin) return;
  // The folder that was measured: a drive letter means nothing here, a mount point may not be
  // what the user knows.
  const std::string text = "Disk (" + fOptions.VaultFolder + ") has not enough free disk space." + "\r\n" +
                           "Please free up disk space and restart the font service through the Font management "
                           "service configuration utility or restart your computer.";
  Fatal(text, ecDiskFull);
  throw EDiskFullException(text);
}

// Makes an archive with its full reserve, records it and hands it to all workers, after which it
// is the newest and takes the stores. The space check comes first, so a full disk stops the work
// before anything is created.
void TResourceVault::CreateDataFile(TVaultWorkerData& aWorker, uint32_t aIndex) {
  CheckDiskSpace(fOptions.ReserveSize);
  auto file = std::make_unique<TVaultDataFile>();
  file->CreateNew(fOptions.VaultFolder + DataFileName(aIndex));
  // The archived fonts are the service's data: no one but its user and data group reads them.
  std::string modeError;
  // Failing to narrow the access rights is only a warning; the archive is used all the same.
  if (!platform::RestrictDataPath(fOptions.VaultFolder + DataFileName(aIndex), modeError)) LogWarning(modeError);
  // The physical size now exceeds the used size. Stores fill this reserve, and GetCurrentDataFile
  // compares the two to see whether a resource fits.
  file->SetFileSize(static_cast<int64_t>(fOptions.ReserveSize));
  // The row names the archive: the archive and its name in the folder are on the device first.
  if (!SyncDataFile(*file)) RaiseError("Failed to sync vault file \"%s\"", {file->Name()});
  if (!platform::SyncFolder(fOptions.VaultFolder)) RaiseError("Failed to sync the vault folder");

  TDBConnection& conn = aWorker.DBConn();
  auto query = conn.NewQuery();
  if (!query->Prepare("INSERT INTO datafiles (name, reserved, sizeused, metaoffset, guid, lastcheck) "
                      "VALUES (:name, :reserved, :sizeused, :metaoffset, :guid, :lastcheck)")) {
    RaiseError("Failed to prepare query: %s", {conn.GetLastError()});
  }
  query->BindText(1, std::string_view(file->Name()));
  query->BindInt64(2, static_cast<int64_t>(fOptions.ReserveSize));
  query->BindInt64(3, file->DataSize());
  query->BindInt64(4, file->MetaOffset());
  query->BindText(5, std::string_view(file->GUIDString()));
  query->BindInt64(6, NowUTCUnixTime());
  if (!query->Execute(nullptr)) RaiseError("Failed to execute query: %s", {conn.GetLastError()});
  AppendDataFile(std::move(file));
}

// Returns the newest archive with room for aBytes, after growing it or starting another if needed.
// The caller holds the write access, and at least one archive must be open.
TVaultDataFile& TResourceVault::GetCurrentDataFile(TVaultWorkerData& aWorker, uint64_t aBytes) {
  TVaultDataFile& file = aWorker.DataFiles().back()->ZipFile();
  // 64-bit arithmetic: with 32-bit sums a large resource would wrap and seem to fit.
  const uint64_t physical = static_cast<uint64_t>(file.FileSize());
  // 1024 bytes are kept on top of the data. With 9,000 bytes used and 500 to store, 10,524 are
  // needed, so a physical size of 10,000 is too small. CurrentDataFileFits applies the same sum
  // and has to change together with this one.
  const uint64_t needed = uint64_t(file.DataSize()) + aBytes + 1024;
  if (needed <= physical) return file;
  // An archive without files is grown whatever its size. Otherwise a resource larger than the
  // roll-over size would close one empty archive after another.
  if (physical < fOptions.RollOverSize || file.FileCount() == 0) {
    LogInfo("Oops, not enough space in archive, expanding current one!");
    // One growth step, or more when the resource alone is larger than a step.
    const uint64_t grow = std::max(fOptions.GrowSize, needed - physical);
    CheckDiskSpace(grow);
    file.SetFileSize(static_cast<int64_t>(physical + grow));
    return file;
  }
  LogInfo("Oops, not enough space in archive, creating a new one!");
  file.FinalizeArchive();
  // The closed archive is put on the device before the database records its closing signature, so
  // the row does not run ahead of the file.
  if (!SyncDataFile(file)) RaiseError("Failed to sync vault file \"%s\"", {file.Name()});
  // The newest archive's row id equals the number of archives, and the same number is the index of
  // the next one.
  const int32_t count = static_cast<int32_t>(fDataFiles.size());
  if (!aWorker.DBConn().Query("UPDATE datafiles SET finalize_sig = %d WHERE id=%d", {file.MetaData().CloseSig, count},
                              nullptr)) {
    RaiseError("Failed to update database with vault file finalization signature!");
  }
  try {
    CreateDataFile(aWorker, static_cast<uint32_t>(count));
  } catch (const EDiskFullException&) {
    throw;
  } catch (const Exception& e) {
    LogError(e.what());
    RaiseError("Cannot expand vault!");
  }
  // Goes round at most once more: the new archive holds no files, so the second call either finds
  // room or grows it.
  return GetCurrentDataFile(aWorker, aBytes);
}

TResourceVault::TBatch::TBatch(TResourceVault& aVault) : fVault(aVault) {
  // Worker first, access second, as in the other operations. With the order reversed here, a batch
  // and another operation could each wait for what the other one holds.
  fWorker = std::make_unique<TWorkerGuard>(*aVault.fAccessPool);
  fLock = std::make_unique<TLockGuard>(aVault, *aVault.fRWLock, true);
}

// Stores not yet committed are given up, so a caller that wants to keep them must call Commit. A
// failure is logged, since an exception must not leave a destructor.
TResourceVault::TBatch::~TBatch() {
  try {
    Rollback();
  } catch (const std::exception& e) {
    fVault.LogError(SafeFormat("Failed to give up the pending vault entries: %s", {e.what()}));
  }
  // Released in the reverse order of taking: the access first, then the worker.
  fLock.reset();
  fWorker.reset();
}

// Tries the unused entries found by FindUnused before storing anything. A reused entry adds no
// bytes and no rows and is left out of the counts of added and pending stores; fLastReused tells
// the caller which way it went.
int32_t TResourceVault::TBatch::AddResource(const void* aData1, const void* aData2, uint64_t aSize1, uint64_t aSize2,
                                            std::optional<uint32_t> aCRC1, std::optional<uint32_t> aCRC2) {
  fLastReused = false;
  if (!fVault.fUnused.empty()) {
    TUnusedEntry taken;
    if (fVault.TakeUnused(taken, fWorker->Worker(), aData1, aData2, aSize1, aSize2, aCRC1, aCRC2) != 0) {
      fLastReused = true;
      // Remembered so that GiveBackReused can offer the entry again if the caller does not keep it
      // after all.
      fReused.push_back(taken);
      return taken.VaultId;
    }
  }
  const int32_t id = fVault.AddResourceLocked(fWorker->Worker(), aData1, aData2, aSize1, aSize2, this, aCRC1, aCRC2);
  ++fAdded;
  ++fPending;
  return id;
}

void TResourceVault::TBatch::DeleteResource(int32_t aVaultId) {
  // Pending stores are committed first, so the deletion is not part of their transaction and a
  // later Rollback cannot undo it.
  Commit();
  fVault.DeleteResourceLocked(fWorker->Worker(), aVaultId);
}

// Makes the pending stores lasting; without an open transaction it does nothing. After a failed
// sync or commit the whole pending part is rolled back before the error is raised.
void TResourceVault::TBatch::Commit() {
  if (!fInTransaction) return;
  TDBConnection& conn = fWorker->Worker().DBConn();
  // One sync for every pending store: the bytes are on the device before the rows.
  if (fPendingFile != nullptr && !fVault.SyncDataFile(*fPendingFile)) {
    // Copied now, because Rollback clears fPendingFile. The same goes for the error text further
    // down.
    const std::string name = fPendingFile->Name();
    Rollback();
    fVault.RaiseError("Failed to sync vault file \"%s\"", {name});
  }
  if (!conn.TransactionCommit()) {
    const std::string error = conn.GetLastError();
    Rollback();
    fVault.RaiseError("Failed to execute query: %s", {error});
  }
  fInTransaction = false;
  fPending = 0;
  fPendingFile = nullptr;
}

// Gives up every store since the last Commit, both the rows and the appended bytes.
void TResourceVault::TBatch::Rollback() {
  if (!fInTransaction) return;
  // The batch's state is reset before the database is asked. If the rollback fails and raises, the
  // destructor's own call finds nothing left to do.
  fInTransaction = false;
  fPending = 0;
  TVaultDataFile* file = fPendingFile;
  fPendingFile = nullptr;
  const bool rolledBack = fWorker->Worker().DBConn().TransactionRollback();
  // The archive's end goes back only when the rows are gone too: its used size must keep
  // matching the size the database records.
  if (rolledBack && file != nullptr) file->TruncateTo(fStartSize, fStartCount);
  if (!rolledBack) fVault.RaiseError("Failed to roll back pending vault entries: %s", {fWorker->Worker().DBConn().GetLastError()});
}

// Fills fUnused with the whole, undeleted entries whose id is not in aUsed and returns how many
// there are. The list is built afresh on each call, and later calls of AddResource in a batch take
// from it.
size_t TResourceVault::TBatch::FindUnused(const std::unordered_set<int32_t>& aUsed) {
  TVaultWorkerData& worker = fWorker->Worker();
  TDBResultSet& rs = worker.ResultSet();
  if (!worker.DBConn().Query("SELECT e.id, e.numfiles, f.file_size, f.file_hash, f.available FROM entries e JOIN files f "
                             "ON f.id >= e.startindex AND f.id < e.startindex + e.numfiles ORDER BY e.id, f.id",
                             &rs)) {
    fVault.RaiseError("Failed to execute query: %s", {worker.DBConn().GetLastError()});
  }
  struct TFound {
    int32_t Id = 0;
    int64_t NumFiles = 0;
    std::vector<std::pair<uint64_t, uint32_t>> Files;  // size and CRC-32
    bool Deleted = false;
  };
  std::vector<TFound> found;
  TDBRow* row = nullptr;
  while (rs.FetchRow(row)) {
    const int32_t id = row->FieldByIndex(0)->AsInteger();
    if (aUsed.count(id)) continue;
    // The rows come ordered by entry and then by file, so a new id starts a new entry and the
    // first file is in front.
    if (found.empty() || found.back().Id != id) found.push_back(TFound{id, row->FieldByIndex(1)->AsInt64(), {}, false});
    const TDBField* available = row->FieldByIndex(4);
    // The column may hold a number or a text, so both forms of 2, the mark DeleteResourceLocked
    // sets, are recognised. One marked file rules out the whole entry.
    if ((available->DataType() == ddtInteger || available->DataType() == ddtInt64) ? available->AsInt64() == 2
                                                                                     : available->AsString() == "2")
      found.back().Deleted = true;
    found.back().Files.emplace_back(static_cast<uint64_t>(row->FieldByIndex(2)->AsInt64()),
                                    static_cast<uint32_t>(row->FieldByIndex(3)->AsInt64()));
  }
  fVault.fUnused.clear();
  for (const TFound& f : found) {
    // The number of file rows must equal the number the entry claims. An entry said to have two
    // files but with one row left is not offered.
    if (f.Deleted || f.Files.empty() || f.NumFiles != static_cast<int64_t>(f.Files.size())) continue;
    const bool pair = f.Files.size() == 2;
    const TUnusedEntry e{f.Id, f.Files[0].first, pair ? f.Files[1].first : 0, f.Files[0].second,
                         pair ? f.Files[1].second : 0u};
    // Keyed by both sizes, with 0 as the second for a single file, so that a candidate can be
    // looked up before any checksum is worked out.
    fVault.fUnused.emplace(TUnusedKey{e.Size1, e.Size2}, e);
  }
  if (!fVault.fUnused.empty())
    fVault.LogWarning(SafeFormat("%d vault entries are used by no font; files equal to theirs will take them",
                                 {static_cast<int32_t>(fVault.fUnused.size())}));
  return fVault.fUnused.size();
}

// Offers the entries this batch reused to later stores again, for a caller whose own records of
// them did not come about.
void TResourceVault::TBatch::GiveBackReused() {
  for (const TUnusedEntry& e : fReused) fVault.fUnused.emplace(TUnusedKey{e.Size1, e.Size2}, e);
  fReused.clear();
}

// Deletes the rows of all entries not in aUsed in one transaction, then moves the newest archive's
// end back and frees the storage of the deleted files. An id missing from aUsed costs that entry
// its data, so the set has to be complete. Entries marked deleted go as well if they are not in
// the set.
TResourceVault::TBatch::TReclaimed TResourceVault::TBatch::ReclaimUnused(const std::unordered_set<int32_t>& aUsed) {
  Commit();
  TVaultWorkerData& worker = fWorker->Worker();
  TDBConnection& conn = worker.DBConn();
  TDBResultSet& rs = worker.ResultSet();
  auto failed = [&](const char* aWhat) {
    // The error text is fetched before the rollback, which may replace it.
    const std::string error = conn.GetLastError();
    if (conn.InTransaction()) conn.TransactionRollback();
    fVault.RaiseError("Failed to execute query: %s", {std::string(aWhat) + ": " + error});
  };
  // The files of the entries to go, with where their data lies.
  struct TFile {
    int64_t Id = 0;
    int64_t Archive = 0;  // datafiles id
    uint64_t Offset = 0;
    uint64_t Size = 0;
  };
  std::vector<int32_t> entries;
  std::vector<TFile> files;
  // The left join also returns entries that have no file row. They have nothing to release, but
  // their own row still has to go.
  if (!conn.Query("SELECT e.id, f.id, f.datafile_id, f.file_offset, f.file_size FROM entries e LEFT JOIN files f ON "
                  "f.id >= e.startindex AND f.id < e.startindex + e.numfiles ORDER BY e.id, f.id",
                  &rs))
    failed("reading the entries");
  TDBRow* row = nullptr;
  while (rs.FetchRow(row)) {
    const int32_t id = row->FieldByIndex(0)->AsInteger();
    if (aUsed.count(id)) continue;
    if (entries.empty() || entries.back() != id) entries.push_back(id);
    if (row->FieldByIndex(1)->IsNull()) continue;
    files.push_back(TFile{row->FieldByIndex(1)->AsInt64(), row->FieldByIndex(2)->AsInt64(),
                          static_cast<uint64_t>(row->FieldByIndex(3)->AsInt64()),
                          static_cast<uint64_t>(row->FieldByIndex(4)->AsInt64())});
  }
  TReclaimed reclaimed;
  if (entries.empty()) {
    fVault.LogInfo("Vault entries used by no font: none");
    return reclaimed;
  }
  // The used sizes recorded below come from the open archives: every file must lie in one.
  std::vector<std::unique_ptr<TVaultDataFile>>& archives = fVault.fDataFiles;
  if (archives.empty()) fVault.RaiseError("ReclaimUnused: the vault is not open");
  // Checked before the transaction begins, because the archive id minus one is used as an index
  // below.
  for (const TFile& f : files)
    if (f.Archive < 1 || f.Archive > static_cast<int64_t>(archives.size()))
      fVault.RaiseError("Vault file row %d refers to archive %d, which the vault does not have", {f.Id, f.Archive});

  // The newest archive's end after the deletion, when it is open for appending.
  TVaultDataFile* newest = archives.empty() || archives.back()->ReadOnly() ? nullptr : archives.back().get();
  uint32_t newestEnd = 0, newestCount = 0;

  if (!conn.TransactionBegin()) failed("beginning the deletion");
  for (const TFile& f : files)
    if (!conn.Query("DELETE FROM files WHERE id = %d", {f.Id}, nullptr)) failed("deleting a file row");
  for (int32_t id : entries)
    if (!conn.Query("DELETE FROM entries WHERE id = %d", {id}, nullptr)) failed("deleting an entry row");
  // The schema's trigger took each file's part off its archive's used size; but only the end of
  // the last file that stays in the newest archive is its used size, and a closed archive keeps
  // the size it was closed with.
  std::set<int64_t> touched;
  // Each archive is handled once, however many of its files were deleted.
  for (const TFile& f : files) touched.insert(f.Archive);
  for (int64_t archive : touched) {
    const TVaultDataFile& file = *archives[static_cast<size_t>(archive - 1)];
    uint32_t size = file.DataSize();
    if (&file == newest) {
      if (!conn.Query("SELECT IFNULL(MAX(file_offset + file_size), 0) FROM files WHERE datafile_id = %d", {archive}, &rs))
        failed("reading the end of the archive");
      const uint64_t last = rs.FetchRow(row) ? static_cast<uint64_t>(row->FieldByIndex(0)->AsInt64()) : 0;
      // The new end never falls below the archive's own leading records and never rises above the
      // present one. With 9,000 bytes used, a minimum of 200 and the last remaining file ending at
      // 5,000, it becomes 5,004; with no file left, the minimum of 200 applies.
      const uint64_t minimum = uint64_t(file.MetaOffset()) + kZipMetaRecordSize + 4;
      size = static_cast<uint32_t>(std::min<uint64_t>(std::max<uint64_t>(last + 4, minimum), file.DataSize()));
      newestEnd = size;
    }
    if (!conn.Query("UPDATE datafiles SET sizeused = %d WHERE id = %d", {int64_t(size), archive}, nullptr))
      failed("recording the archive's used size");
    if (&file == newest) {
      // Read back after the deletion and inside the same transaction, so TruncateTo gets a count
      // that agrees with the remaining rows.
      if (!conn.Query("SELECT file_count FROM datafiles WHERE id = %d", {archive}, &rs)) failed("reading the file count");
      newestCount = rs.FetchRow(row) ? static_cast<uint32_t>(row->FieldByIndex(0)->AsInt64()) : 0;
    }
  }
  if (!conn.TransactionCommit()) failed("committing the deletion");

  // The rows are gone: nothing reads the bytes any more. A death from here on leaves them where
  // they are, unrecorded (the next open puts the newest archive's marker at its recorded end).
  const std::set<int32_t> gone(entries.begin(), entries.end());
  // Entries that no longer exist must not be offered for reuse, or a later store would return an
  // id without rows.
  for (auto it = fVault.fUnused.begin(); it != fVault.fUnused.end();)
    it = gone.count(it->second.VaultId) ? fVault.fUnused.erase(it) : std::next(it);
  // The end is moved only after the commit. Had it been moved earlier, a failed commit would leave
  // rows pointing past the used part, which ReadStoredFile refuses.
  if (newest != nullptr && newestEnd != 0 && newestEnd < newest->DataSize()) newest->TruncateTo(newestEnd, newestCount);
  reclaimed.Entries = static_cast<int32_t>(entries.size());
  for (const TFile& f : files) {
    reclaimed.Bytes += f.Size;
    // Bytes counts what the deleted files held and Released what the archive reports as given
    // back, so the two may differ.
    reclaimed.Released += archives[static_cast<size_t>(f.Archive - 1)]->ReleaseSpace(f.Offset, f.Size);
  }
  // Past the marker lies nothing recorded (appends given up, or cut short by a death): what of it
  // holds storage goes too. Most of it never did (the reserve is not allocated), so it is not
  // counted.
  if (newest != nullptr && newest->FileSize() > int64_t(newest->DataSize()))
    newest->ReleaseSpace(newest->DataSize(), uint64_t(newest->FileSize()) - newest->DataSize());
  fVault.LogInfo(SafeFormat("Vault entries used by no font: %d deleted (%d bytes of files); %d bytes given back",
                            {reclaimed.Entries, static_cast<int64_t>(reclaimed.Bytes),
                             static_cast<int64_t>(reclaimed.Released)}));
  return reclaimed;
}

// Looks for an unused entry with exactly these bytes, takes it off the list and returns its id, or
// returns 0. It goes from cheap to dear: sizes first, then checksums, then reading the stored
// files. The list is changed without a lock of its own, so the caller must hold the write access.
int32_t TResourceVault::TakeUnused(TUnusedEntry& aTaken, TVaultWorkerData& aWorker, const void* aData1, const void* aData2, uint64_t aSize1,
                                   uint64_t aSize2, std::optional<uint32_t> aCRC1, std::optional<uint32_t> aCRC2) {
  if (aData2 == nullptr) aSize2 = 0;
  auto [first, last] = fUnused.equal_range(TUnusedKey{aSize1, aSize2});
  if (first == last) return 0;
  // Worked out only once some entry has the right sizes; a checksum the caller already knows is
  // used as it is.
  const uint32_t crc1 = aCRC1 ? *aCRC1 : TCRC32Hash::HashBytes(aData1, static_cast<size_t>(aSize1));
  const uint32_t crc2 = aSize2 == 0 ? 0u : aCRC2 ? *aCRC2 : TCRC32Hash::HashBytes(aData2, static_cast<size_t>(aSize2));
  for (auto it = first; it != last;) {
    if (it->second.Crc1 != crc1 || it->second.Crc2 != crc2) {
      ++it;
      continue;
    }
    const int32_t id = it->second.VaultId;
    std::vector<uint8_t> data1, data2;
    uint32_t size1 = 0, size2 = 0;
    bool read = false;
    try {
      // A failed read is logged and must not stop the store: the entry is dropped from the list,
      // and the next candidate is tried.
      read = ReadEntry(aWorker, id, data1, data2, size1, size2);
    } catch (const std::exception& e) {
      LogError(e.what());
    }
    // The same CRC is not yet the same file: the bytes decide.
    const bool same = read && size1 == aSize1 && size2 == aSize2 &&
                      std::equal(data1.begin(), data1.end(), static_cast<const uint8_t*>(aData1)) &&
                      (aSize2 == 0 || std::equal(data2.begin(), data2.end(), static_cast<const uint8_t*>(aData2)));
    if (same) {
      aTaken = it->second;
      fUnused.erase(it);
      LogInfo(SafeFormat("Vault entry %d, used by no font, holds the same files: taken again", {id}));
      return id;
    }
    // An entry that cannot be read serves no one.
    it = read ? std::next(it) : fUnused.erase(it);
  }
  return 0;
}

std::unique_ptr<TResourceVault::TBatch> TResourceVault::BeginBatch() {
  return std::unique_ptr<TBatch>(new TBatch(*this));
}

// Stores one resource in a transaction of its own, with its own sync. Unlike a batch, it does not
// look among the unused entries.
int32_t TResourceVault::AddResource(const void* aData1, const void* aData2, uint64_t aSize1, uint64_t aSize2) {
  TWorkerGuard guard(*fAccessPool);
  TLockGuard lock(*this, *fRWLock, true);
  return AddResourceLocked(guard.Worker(), aData1, aData2, aSize1, aSize2);
}

// Tells whether a store would leave the newest archive as it is, without growing or closing
// anything, so that a batch knows when to commit first.
bool TResourceVault::CurrentDataFileFits(TVaultWorkerData& aWorker, uint64_t aBytes) const {
  const TVaultDataFile& file = aWorker.DataFiles().back()->ZipFile();
  return uint64_t(file.DataSize()) + aBytes + 1024 <= static_cast<uint64_t>(file.FileSize());
}

// Puts the archive on the device and, when a listener is set, tells it the archive's index and
// synced size. An archive still being created is not yet in fDataFiles, so no report is made for
// it.
bool TResourceVault::SyncDataFile(TVaultDataFile& aFile) {
  if (!aFile.Sync()) return false;
  if (fOptions.OnSynced) {
    for (size_t i = 0; i < fDataFiles.size(); ++i)
      if (fDataFiles[i].get() == &aFile) fOptions.OnSynced(static_cast<uint32_t>(i), aFile.SyncedSize());
  }
  return true;
}

// Appends one or two files to the newest archive and records them as an entry. With aBatch null,
// syncing and committing happen here; otherwise both are left to the batch's Commit. Needs the
// write access and an open vault.
int32_t TResourceVault::AddResourceLocked(TVaultWorkerData& worker, const void* aData1, const void* aData2,
                                          uint64_t aSize1, uint64_t aSize2, TBatch* aBatch,
                                          std::optional<uint32_t> aCRC1, std::optional<uint32_t> aCRC2) {
  // Without a second buffer its size counts for nothing, so the entry becomes a single file.
  if (aData2 == nullptr) aSize2 = 0;
  if (worker.DataFiles().empty()) RaiseError("AddResource: the vault is not open");
  TDBConnection& conn = worker.DBConn();

  // Growth and roll-over are recorded outside the batch's transaction, and a pending part must lie
  // in one archive: what is pending is committed first.
  if (aBatch != nullptr && aBatch->fInTransaction && !CurrentDataFileFits(worker, aSize1 + aSize2)) aBatch->Commit();
  TVaultDataFile& file = GetCurrentDataFile(worker, aSize1 + aSize2);
  const int32_t archiveIndex = static_cast<int32_t>(worker.DataFiles().size()) - 1;
  const uint32_t usedBefore = file.DataSize();
  const uint32_t countBefore = file.FileCount();
  // The first pending store opens the transaction and notes the archive's end. If the end was at
  // 1,000 and three stores of 500 follow, a rollback goes back to 1,000 and not just to the start
  // of the last store.
  if (aBatch != nullptr && !aBatch->fInTransaction) {
    if (!conn.TransactionBegin()) RaiseError("Failed to execute query: %s", {conn.GetLastError()});
    aBatch->fInTransaction = true;
    aBatch->fPendingFile = &file;
    aBatch->fStartSize = usedBefore;
    aBatch->fStartCount = countBefore;
  }

  // When the entry cannot be stored, the archive's end goes back to where it was, so that its used
  // size keeps matching the size the database records; in a batch every pending store is given
  // up with it (the caller gives up its whole batch).
  auto fail = [&](const std::string& aMessage) {
    if (aBatch != nullptr) {
      try {
        aBatch->Rollback();
      } catch (const std::exception& e) {
        LogError(e.what());
      }
    } else {
      conn.TransactionRollback();
      file.TruncateTo(usedBefore, countBefore);
    }
    RaiseError(aMessage);
  };

  TVaultFileInfo info[2];
  const char* names[2] = {"%stream%a", "%stream%b"};
  int numFiles = 1;
  // fail throws after undoing the work, so nothing after a call of it is reached. If the second
  // file cannot be added, the first one is undone with it.
  if (!file.AddFile(names[0], aData1, aSize1, info[0], aCRC1)) fail("Failed to add 1st file to vault!");
  if (aSize2 > 0) {
    numFiles = 2;
    if (!file.AddFile(names[1], aData2, aSize2, info[1], aCRC2)) fail("Failed to add 2nd file to vault!");
  }

  // The rows are recorded only after the bytes are on the device; a batch syncs once for all of
  // its stores when it commits.
  if (aBatch == nullptr) {
    if (!SyncDataFile(file)) fail(SafeFormat("Failed to sync vault file \"%s\"", {file.Name()}));
    if (!conn.TransactionBegin()) fail(SafeFormat("Failed to execute query: %s", {conn.GetLastError()}));
  }
  int64_t startIndex = 0;
  for (int i = 0; i < numFiles; ++i) {
    TDBQuery& q = worker.InsFileInfo();
    q.Reset();
    q.BindInteger(1, archiveIndex);
    q.BindInt64(2, info[i].HeaderOffset);
    q.BindInt64(3, info[i].FileOffset);
    q.BindText(4, std::string_view("Y"));
    q.BindText(5, std::string_view(""));
    q.BindText(6, std::string_view(names[i]));
    q.BindInt64(7, info[i].Size);
    q.BindInt64(8, info[i].CRC32);
    if (!q.Execute(nullptr)) fail(SafeFormat("Failed to execute query: %s", {conn.GetLastError()}));
    // The entry names its files by the first row id and a count. Rows 41 and 42 are found as start
    // 41 with 2 files, so the rows of one entry must follow each other without a gap.
    if (i == 0) startIndex = conn.LastInsertID();
  }
  TDBQuery& e = worker.InsEntryInfo();
  e.Reset();
  e.BindInteger(1, numFiles);
  e.BindInt64(2, startIndex);
  if (!e.Execute(nullptr)) fail(SafeFormat("Failed to execute query: %s", {conn.GetLastError()}));
  const int64_t vaultId = conn.LastInsertID();
  // In a batch the id is returned while its rows are still pending; it becomes lasting with the
  // batch's Commit and is void after a Rollback.
  if (aBatch == nullptr && !conn.TransactionCommit()) fail(SafeFormat("Failed to execute query: %s", {conn.GetLastError()}));
  return static_cast<int32_t>(vaultId);
}

void TResourceVault::DeleteResource(int32_t aVaultId) {
  TWorkerGuard guard(*fAccessPool);
  TLockGuard lock(*this, *fRWLock, true);
  DeleteResourceLocked(guard.Worker(), aVaultId);
}

// Marks the entry's file rows with 2; the rows and the archived bytes stay until ReclaimUnused
// removes them. An unknown id is passed over without an error.
void TResourceVault::DeleteResourceLocked(TVaultWorkerData& worker, int32_t aVaultId) {
  TDBConnection& conn = worker.DBConn();
  TDBResultSet& rs = worker.ResultSet();
  if (!conn.Query("SELECT startindex, numfiles FROM entries WHERE id = %d", {aVaultId}, &rs)) {
    RaiseError("Query error: %s", {conn.GetLastError()});
  }
  TDBRow* row = nullptr;
  if (!rs.FetchRow(row)) return;
  const int64_t start = row->FieldByIndex(0)->AsInt64();
  const int64_t count = row->FieldByIndex(1)->AsInt64();
  for (int64_t id = start; id < start + count; ++id) {
    if (!conn.Query("UPDATE files SET available = 2 WHERE id = %d", {id}, nullptr)) {
      RaiseError("Query error: %s", {conn.GetLastError()});
    }
  }
}

bool TResourceVault::GetResourceInMem(int32_t aVaultId, std::vector<uint8_t>& aBuffer1, std::vector<uint8_t>& aBuffer2,
                                      uint32_t& aSize1, uint32_t& aSize2) {
  aBuffer1.clear();
  aBuffer2.clear();
  aSize1 = aSize2 = 0;
  TWorkerGuard guard(*fAccessPool);
  TLockGuard lock(*this, *fRWLock, false);
  try {
    return ReadEntry(guard.Worker(), aVaultId, aBuffer1, aBuffer2, aSize1, aSize2);
  } catch (...) {
    // ReadEntry may fail after filling the first buffer. The caller gets either the complete entry
    // or empty buffers and zero sizes.
    aBuffer1.clear();
    aBuffer2.clear();
    aSize1 = aSize2 = 0;
    throw;
  }
}

// A cheap question under read access, so that a caller need not open a batch, with its write
// access, only to find nothing to do.
bool TResourceVault::HasUnusedEntries(const std::unordered_set<int32_t>& aUsed) {
  TWorkerGuard guard(*fAccessPool);
  TLockGuard lock(*this, *fRWLock, false);
  TDBConnection& conn = guard.Worker().DBConn();
  TDBResultSet& rs = guard.Worker().ResultSet();
  if (!conn.Query("SELECT id FROM entries", &rs)) RaiseError("Failed to execute query: %s", {conn.GetLastError()});
  bool found = false;
  TDBRow* row = nullptr;
  while (rs.FetchRow(row))
    if (!found && !aUsed.count(row->FieldByIndex(0)->AsInteger())) found = true;
  return found;
}

// Reads the entry's files and checks each against its stored checksum. False means the entry is
// unknown, deleted or damaged; an impossible location, a failed read or a pair with only its
// second file deleted raises.
bool TResourceVault::ReadEntry(TVaultWorkerData& aWorker, int32_t aVaultId, std::vector<uint8_t>& aBuffer1,
                               std::vector<uint8_t>& aBuffer2, uint32_t& aSize1, uint32_t& aSize2) {
  TDBQuery& q = aWorker.SelFileInfo();
  TDBResultSet& rs = aWorker.ResultSet();
  q.Reset();
  q.BindInteger(1, aVaultId);
  if (!q.Execute(&rs)) RaiseError("Failed to execute query: %s", {aWorker.DBConn().GetLastError()});

  TVaultEntryInfo entry;
  entry.SetVaultId(aVaultId);
  int64_t numFiles = 0;
  TDBRow* row = nullptr;
  while (rs.FetchRow(row)) {
    numFiles = row->FieldByIndex(0)->AsInt64();
    auto field = [&](int i) { return row->FieldByIndex(i)->AsInt64(); };
    const int64_t archive = field(1), offset = field(2), size = field(3);
    // The values are cast to 32 bits below. An offset of 4,294,967,296, for instance, would turn
    // into 0 and point at other data, so it is refused here.
    if (archive < 0 || archive > int64_t(UINT32_MAX) || offset < 0 || offset > int64_t(UINT32_MAX) || size < 0 ||
        size > int64_t(UINT32_MAX)) {
      RaiseError("Vault entry %d has an invalid location", {aVaultId});
    }
    const TDBField* available = row->FieldByIndex(4);
    TVaultEntryFile f;
    f.ArchiveIndex = static_cast<uint32_t>(archive);
    f.Offset = static_cast<uint32_t>(offset);
    f.FileSize = static_cast<uint32_t>(size);
    // "Y" when stored; the number 2 (or its text) when deleted.
    f.Available = !((available->DataType() == ddtInteger || available->DataType() == ddtInt64)
                        ? available->AsInt64() == 2
                        : available->AsString() == "2");
    // Stored as the unsigned value; a signed store of the same bits reads the same.
    f.Crc32 = static_cast<uint32_t>(row->FieldByIndex(5)->AsInt64());
    entry.Files().push_back(f);
  }
  if (entry.Files().empty()) return false;
  if (!entry.Files()[0].Available) {
    LogWarning(kDeletedItem);
    return false;
  }
  const bool pair = numFiles == 2 && entry.Files().size() == 2;
  if (pair && !entry.Files()[1].Available) RaiseError(std::string(kDeletedItem));

  // A damaged copy is never handed out: the caller sees no stored copy and reports the font as not
  // available rather than installing or copying bytes that are not the font's.
  const size_t count = pair ? 2 : 1;
  for (size_t i = 0; i < count; ++i) {
    std::vector<uint8_t>& buffer = i == 0 ? aBuffer1 : aBuffer2;
    const TVaultEntryFile& file = entry.Files()[i];
    ReadStoredFile(aWorker, file, buffer);
    const uint32_t crc = TCRC32Hash::HashBytes(buffer.data(), buffer.size());
    if (crc != file.Crc32) {
      LogError(SafeFormat("Vault entry %d is damaged: file %d reads with CRC-32 %.8x, stored %.8x",
                          {aVaultId, static_cast<int32_t>(i + 1), crc, file.Crc32}));
      // Both buffers are emptied even if only the second file is damaged: half a pair is not
      // handed out.
      aBuffer1.clear();
      aBuffer2.clear();
      return false;
    }
  }
  aSize1 = entry.Files()[0].FileSize;
  if (pair) aSize2 = entry.Files()[1].FileSize;
  return true;
}

// Copies one stored file into aBuffer through the worker's own read handle. The checksum is left
// to ReadEntry.
void TResourceVault::ReadStoredFile(TVaultWorkerData& aWorker, const TVaultEntryFile& aFile,
                                    std::vector<uint8_t>& aBuffer) {
  if (aFile.ArchiveIndex >= aWorker.DataFiles().size()) {
    RaiseError("Vault entry refers to archive %u, which the vault does not have", {aFile.ArchiveIndex});
  }
  TVaultWorkerDataFile& handle = *aWorker.DataFiles()[aFile.ArchiveIndex];
  // The data must lie in the archive's used part, not merely in its preallocated tail.
  if (uint64_t(aFile.Offset) + aFile.FileSize > handle.ZipFile().DataSize()) {
    RaiseError("Substream offset is out of range");
  }
  TSubStream window(handle.Shadow(), aFile.Offset, aFile.FileSize);
  aBuffer.resize(aFile.FileSize);
  int64_t done = 0;
  // A read may deliver less than was asked for, so it is repeated until the file is complete. A
  // result of 0 or less ends the loop, and the test after it raises.
  while (done < aFile.FileSize) {
    const int64_t n = window.Read(aBuffer.data() + done, aFile.FileSize - done);
    if (n <= 0) break;
    done += n;
  }
  if (done != aFile.FileSize) RaiseError("Failed to read file from vault!");
}

// Fetches an entry and writes it into aFolder, giving rsSaved. With aAlwaysBlob, or when writing
// fails, the bytes are returned as rsBlobs together with the paths chosen for them; without a
// readable entry the state is rsInvalid.
TResourceData TResourceVault::GetResourceByPath(int32_t aVaultId, const std::string& aFolder,
                                                const std::string& aPreferredName, bool aAlwaysBlob) {
  TResourceData result;
  result.State = TResourceState::rsInvalid;
  std::vector<uint8_t> data1, data2;
  uint32_t size1 = 0, size2 = 0;
  if (!GetResourceInMem(aVaultId, data1, data2, size1, size2)) return result;

  result.VaultId = aVaultId;
  std::string folder = aFolder;
  if (folder.empty() || folder.back() != '/') folder += '/';
  // The preferred name is a file name only: any folder part it carries is dropped, so a caller's
  // text cannot place the file outside aFolder.
  std::string preferred = pathparts::ExtractFileName(aPreferredName);
  if (preferred == "." || preferred == "..") preferred.clear();
  // Without a preferred name, the id in eight hexadecimal digits makes the name: vault id 16 gives
  // cache_00000010a.dat, and a second file gets cache_00000010b.dat.
  const std::string name1 = preferred.empty() ? SafeFormat("cache_%.8xa.dat", {static_cast<uint32_t>(aVaultId)}) : preferred;
  const bool pair = size2 > 0 || !data2.empty();
  if (pair) {
    std::string name2;
    if (preferred.empty()) {
      name2 = SafeFormat("cache_%.8xb.dat", {static_cast<uint32_t>(aVaultId)});
    } else {
      const std::string ext = pathparts::ExtractFileExt(preferred);
      // The second file takes the preferred name with its extension replaced: "demo.pfm" is joined
      // by "demo.pfb".
      name2 = preferred.substr(0, preferred.size() - ext.size()) + ".pfb";
    }
    MakeUniqueFileNamePair(folder, name1, name2, result.Path1, result.Path2);
  } else {
    result.Path1 = MakeUniqueFileName(folder + name1);
  }
  // A pair is given as both paths with a bar between them, the same form TResourceManager uses for
  // disk files.
  result.AbsolutePath = result.Path2.empty() ? result.Path1 : result.Path1 + "|" + result.Path2;

  if (!aAlwaysBlob) {
    bool written = WriteWholeFile(result.Path1, data1);
    if (written && pair) written = WriteWholeFile(result.Path2, data2);
    if (written) {
      result.State = TResourceState::rsSaved;
      return result;
    }
  }
  // Reached for aAlwaysBlob and after a failed write alike, so a caller that asked for files still
  // has to check the state.
  result.State = TResourceState::rsBlobs;
  result.Blob1 = std::move(data1);
  result.Blob2 = std::move(data2);
  result.Size1 = size1;
  result.Size2 = size2;
  return result;
}

}  // namespace vm

VM_KERNDALE_MODULE_UNIT(kerndale_resourcevault, vm::TResourceVault, vm::kmsResourceVault)
