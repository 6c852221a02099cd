#pragma once
// The resource vault: keeps copies of font files in a few large archive files (service/zip.h) in
// the vault folder and records in the vault database where each stored file lies. An entry is one
// file or a pair of files (a PostScript font's outline and metrics) and is known by its vault id.
//
// Every public operation first acquires one of the vault's workers (at most 4 operations at once,
// later ones wait in arrival order), then the vault's read-write lock (write for storing, deleting
// and opening; read for reading), and gives both back in reverse order, also on failure.
//
// A batch (BeginBatch) holds one worker and the write lock from its start to its end, so that a
// caller storing many files in a row (the indexer pool's batch) waits for the lock once instead of
// once per file; readers queued meanwhile get their turn when the batch ends. Its stores are
// appended as AddResource does, but their rows wait in one transaction of the vault database that
// Commit records after one sync of the archive for all of them; a batch ended without Commit gives
// its pending stores up again (rows rolled back, the archive's end put back). Before an archive
// grows or rolls over inside a batch, what is pending is committed, so a pending part lies in one
// archive.
//
// Durability: an entry's bytes are on the storage device (the archive synced, and the vault
// folder when the archive was created) before its rows are committed to the vault database, and
// AddResource answers only after the commit; a batch's caller commits rows that refer to its
// entries only after Commit. An append cut short by the death of the process or a power cut
// leaves bytes beyond the used size that the database records; the next open puts the end marker
// back at the recorded size.
//
// Entries no font refers to: a batch whose entries the vault recorded, but whose fonts the
// indexer never did (the service died between the two commits), leaves them behind. The indexer
// names the entries its fonts use once (TBatch::FindUnused); from then on a store whose files are
// the same, byte for byte, as those of an unused entry takes that entry instead of appending the
// files again, so that indexing the same files after such a death does not archive them twice.
// Those whose files are never indexed again (deleted or changed meanwhile, their library removed)
// and entries marked deleted are reclaimed (TBatch::ReclaimUnused, which the indexer runs once an
// indexing cycle is complete, and at the service's start when no library is due to be refreshed):
// their rows go in one transaction of the vault database, the newest
// archive's end goes back to the end of the last entry that stays, and the storage of their data
// is given back to the file system. A death at any point of it leaves each entry whole or gone:
// the rows go before the bytes, and bytes no row records are never read.
//
// In the service the vault is the module at place 15 (kmsResourceVault): made with the service's
// vault folder and vault database, it opens the archives when the modules start, and a full disk or
// a failed integrity pass puts the service into its fatal-error status. Tools and tests make it
// with options of their own.
#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include "common/threading/readwritelock.h"
#include "common/utils/exceptions.h"
#include "common/utils/settings.h"
#include "common/vmkdsapi/status.h"
#include "service/kerndale/modules.h"
#include "service/kerndale/resourcevault/datapool.h"
#include "service/kerndale/resourcevault/integrity.h"
#include "service/kerndale/resourcevault/vaultfile.h"
#include "service/zip.h"

namespace vm {

VM_EXCEPTION(EResourceVaultException, EKerndaleModuleException);

enum class TResourceState : uint8_t { rsInvalid, rsCached, rsResource, rsSaved, rsBlobs };

// The result of a vault read and of the resource manager's lookups.
struct TResourceData {
  TResourceState State = TResourceState::rsInvalid;
  int32_t ResourceId = 0;
  int32_t VaultId = 0;
  std::vector<uint8_t> Blob1;
  std::vector<uint8_t> Blob2;
  uint32_t Size1 = 0;
  uint32_t Size2 = 0;
  std::string Path1;
  std::string Path2;
  std::string AbsolutePath;  // Path1, or Path1 + "|" + Path2 for a pair

  // Releases the memory blocks; State, the sizes and the paths stay.
  void FreeBlobs() {
    std::vector<uint8_t>().swap(Blob1);
    std::vector<uint8_t>().swap(Blob2);
  }
};

// What the vault needs of its surroundings. The service fills it from its folders, its vault
// database manager and its instance (TResourceVault::ServiceOptions); tests pass their own.
struct TResourceVaultOptions {
  std::string VaultFolder;                 // ends in "/"
  TVaultConnectionFactory NewConnection;   // connections to the vault database
  int32_t WorkerCount = 4;
  uint64_t ReserveSize = 536870912;        // preallocated size of a new archive (512 MiB)
  uint64_t GrowSize = 268435456;           // growth step of a full archive (256 MiB)
  uint64_t RollOverSize = 1073741824;      // an archive this large is closed when full (1 GiB)
  uint64_t DiskMargin = 10485760;          // free space kept on the drive (10 MiB)
  // Free bytes available to the service on the drive of aPath; false when unknown.
  std::function<bool(const std::string& aPath, uint64_t& aFree)> FreeDiskSpace;
  // Puts the service into its fatal-error status with the text and code; empty: the instance's
  // SetFatalError.
  std::function<void(const std::string& aText, TVMKDSErrorCode aCode)> OnFatalError;
  uint32_t IntegrityDelayMs = 300000;
  int64_t IntegrityInterval = 604800;
  // Told after each sync of an archive (0-based index): every byte below aSyncedSize is on the
  // device. For tests that check the order of syncs and commits.
  std::function<void(uint32_t aArchive, uint32_t aSyncedSize)> OnSynced;
};

class TResourceVault : public TKerndaleModule {
  VM_CLASS(TResourceVault, EResourceVaultException)
  std::string_view LogTagName() const override { return "Modules.ResourceVault"; }

  class TWorkerGuard;
  class TLockGuard;
  // An available entry no font uses: its id, and the sizes and CRC-32 of its files.
  struct TUnusedEntry {
    int32_t VaultId = 0;
    uint64_t Size1 = 0;
    uint64_t Size2 = 0;
    uint32_t Crc1 = 0;
    uint32_t Crc2 = 0;
  };

  // Stores and deletes under one write access, on the thread that began it (the worker it holds
  // must be given back by that thread). Destroying it gives back the lock, then the worker.
  class TBatch {
   public:
    ~TBatch();
    TBatch(const TBatch&) = delete;
    TBatch& operator=(const TBatch&) = delete;
    // Appends the files and adds their rows to the batch's pending transaction; answers the vault
    // id, which is recorded for good only by Commit. aCRC1, aCRC2: the files' CRC-32 when the
    // caller has them. A failure gives up every pending store.
    int32_t AddResource(const void* aData1, const void* aData2, uint64_t aSize1, uint64_t aSize2,
                        std::optional<uint32_t> aCRC1 = std::nullopt, std::optional<uint32_t> aCRC2 = std::nullopt);
    // As TResourceVault::DeleteResource; commits what is pending first.
    void DeleteResource(int32_t aVaultId);
    // Syncs the archive the pending stores went to, then records them. A failure gives them up
    // and raises "Failed to sync vault file \"%s\"" or "Failed to execute query: %s".
    void Commit();
    // Gives up the pending stores: their rows are rolled back and the archive ends where it ended
    // before them. Stores committed earlier stay.
    void Rollback();
    // Entries stored through this batch, and those among them not yet committed.
    int32_t Added() const { return fAdded; }
    int32_t Pending() const { return fPending; }

    // Looks up the available entries that no id in aUsed names and keeps them for reuse by
    // AddResource (replacing what an earlier call kept); answers how many there are.
    size_t FindUnused(const std::unordered_set<int32_t>& aUsed);
    // Whether the last AddResource took an unused entry instead of storing the files.
    bool LastReused() const { return fLastReused; }
    // The entries AddResource took from the unused ones through this batch become unused again
    // (the caller's records that would have named them were rolled back).
    void GiveBackReused();

    // What ReclaimUnused took out of the vault.
    struct TReclaimed {
      int32_t Entries = 0;     // entries deleted
      uint64_t Bytes = 0;      // the sizes of their files
      uint64_t Released = 0;   // of those, the bytes whose storage went back to the file system
    };
    // Deletes every entry that no id in aUsed names, available or marked deleted (aUsed: every
    // vault id the caller's records name, read when no store of the caller's was pending): commits
    // what is pending first, then deletes the entries' rows in one transaction, in which the
    // newest archive's used size becomes the end of the last file that stays (the used size of
    // closed archives stays); then puts the newest archive's end marker there and gives the
    // storage of the deleted files' data, and of the newest archive's part after its marker, back
    // to the file system. Unused entries kept for reuse that it deletes are forgotten. Logs what
    // it did. A failure of the transaction rolls it back and raises "Failed to execute query: %s".
    TReclaimed ReclaimUnused(const std::unordered_set<int32_t>& aUsed);

   private:
    friend class TResourceVault;
    explicit TBatch(TResourceVault& aVault);
    TResourceVault& fVault;
    std::unique_ptr<TWorkerGuard> fWorker;
    std::unique_ptr<TLockGuard> fLock;
    int32_t fAdded = 0;
    int32_t fPending = 0;
    bool fInTransaction = false;
    TVaultDataFile* fPendingFile = nullptr;  // the archive the pending stores went to
    uint32_t fStartSize = 0;                 // its used size and entry count before them
    uint32_t fStartCount = 0;
    bool fLastReused = false;
    std::vector<TUnusedEntry> fReused;  // unused entries taken through this batch
  };

  // The module as the service makes it: ServiceOptions().
  explicit TResourceVault(TKerndaleInstance& aService);
  TResourceVault(TKerndaleInstance& aService, TResourceVaultOptions aOptions);
  ~TResourceVault() override;

  // The service's vault folder and vault database, the service's sizes and times.
  static TResourceVaultOptions ServiceOptions();

  // Hands the service's settings store (TServiceSettings) to the integrity thread.
  void Load() override;
  // The same with a settings store of the caller's.
  void Load(TAbstractSettings* aSettings);
  // Opens the archives recorded in the vault database (creating the first one for an empty
  // vault) and starts the integrity thread.
  void Start() override;
  // Stops the integrity thread.
  void Stop() override;
  void Unload() override;

  // Stores one file (aData2 null or aSize2 0) or a pair; answers the vault id.
  int32_t AddResource(const void* aData1, const void* aData2, uint64_t aSize1, uint64_t aSize2);
  // Marks every file of the entry deleted; the data stays in the archive.
  void DeleteResource(int32_t aVaultId);
  // Acquires a worker and the write lock for a run of stores; raises when the vault shuts down.
  std::unique_ptr<TBatch> BeginBatch();
  // Reads the entry's files. False, with empty outputs, for an unknown or deleted entry and for one
  // whose data no longer matches its stored CRC-32 (logged as damaged).
  bool GetResourceInMem(int32_t aVaultId, std::vector<uint8_t>& aBuffer1, std::vector<uint8_t>& aBuffer2,
                        uint32_t& aSize1, uint32_t& aSize2);
  // Whether the vault has an entry, available or marked deleted, that no id in aUsed names (under
  // read access: a look before TBatch::ReclaimUnused, which needs the write lock).
  bool HasUnusedEntries(const std::unordered_set<int32_t>& aUsed);
  // Writes the entry's files into aFolder (under aPreferredName or cache names) or, when
  // aAlwaysBlob or writing fails, hands them back in memory.
  TResourceData GetResourceByPath(int32_t aVaultId, const std::string& aFolder, const std::string& aPreferredName,
                                  bool aAlwaysBlob);

  // The archive file name of archive k: "vault%.3x.vlt".
  static std::string DataFileName(uint32_t aIndex);

  // For diagnostics and tests.
  int32_t DataFileCount() const { return static_cast<int32_t>(fDataFiles.size()); }
  const TVaultDataFile& DataFile(int32_t aIndex) const { return *fDataFiles.at(aIndex); }
  TVaultWorkerDataPool& AccessPool() { return *fAccessPool; }
  TVaultIntegrityThread& Integrity() { return *fIntegrity; }
  const TResourceVaultOptions& Options() const { return fOptions; }
  TReadWriteLock& Lock() { return *fRWLock; }
  // Write accesses granted since the vault was made.
  uint32_t WriteGrants() const { return fWriteGrants.load(); }
  // Unused entries kept for reuse (TBatch::FindUnused) and not yet taken.
  size_t UnusedCount() const { return fUnused.size(); }

 private:
  // aBatch: the rows join the batch's pending transaction instead of being committed at once.
  int32_t AddResourceLocked(TVaultWorkerData& aWorker, const void* aData1, const void* aData2, uint64_t aSize1,
                            uint64_t aSize2, TBatch* aBatch = nullptr, std::optional<uint32_t> aCRC1 = std::nullopt,
                            std::optional<uint32_t> aCRC2 = std::nullopt);
  // Puts everything written to aFile on the device and tells OnSynced; false on failure.
  bool SyncDataFile(TVaultDataFile& aFile);
  // The newest archive takes aBytes more without growing or rolling over.
  bool CurrentDataFileFits(TVaultWorkerData& aWorker, uint64_t aBytes) const;
  void DeleteResourceLocked(TVaultWorkerData& aWorker, int32_t aVaultId);

  void OpenVault(TVaultWorkerData& aWorker);
  void LoadDataFiles(TVaultWorkerData& aWorker, TDBResultSet& aRows);
  void CreateDataFile(TVaultWorkerData& aWorker, uint32_t aIndex);
  void AppendDataFile(std::unique_ptr<TVaultDataFile> aFile);
  void CheckDiskSpace(uint64_t aBytes);
  TVaultDataFile& GetCurrentDataFile(TVaultWorkerData& aWorker, uint64_t aBytes);
  bool ReadEntry(TVaultWorkerData& aWorker, int32_t aVaultId, std::vector<uint8_t>& aBuffer1,
                 std::vector<uint8_t>& aBuffer2, uint32_t& aSize1, uint32_t& aSize2);
  void ReadStoredFile(TVaultWorkerData& aWorker, const TVaultEntryFile& aFile, std::vector<uint8_t>& aBuffer);
  void Fatal(const std::string& aText, TVMKDSErrorCode aCode);

  using TUnusedKey = std::pair<uint64_t, uint64_t>;  // the sizes of an entry's first and second file
  // An unused entry whose files equal the given ones (taken out of fUnused into aTaken), or 0.
  int32_t TakeUnused(TUnusedEntry& aTaken, TVaultWorkerData& aWorker, const void* aData1, const void* aData2, uint64_t aSize1,
                     uint64_t aSize2, std::optional<uint32_t> aCRC1, std::optional<uint32_t> aCRC2);

  TResourceVaultOptions fOptions;
  std::unique_ptr<TVaultWorkerDataPool> fAccessPool;
  std::unique_ptr<TReadWriteLock> fRWLock;
  // The open archives in archive order; changed only under the write lock.
  std::vector<std::unique_ptr<TVaultDataFile>> fDataFiles;
  TAbstractSettings* fSettings = nullptr;
  std::unique_ptr<TVaultIntegrityThread> fIntegrity;
  bool fStarted = false;
  std::atomic<uint32_t> fWriteGrants{0};
  // Unused entries for reuse, found and taken under the write lock.
  std::multimap<TUnusedKey, TUnusedEntry> fUnused;
};

}  // namespace vm
