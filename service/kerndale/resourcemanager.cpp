/*
 * Answers requests for a font's bytes, or for a file that holds them, from the cheapest source
 * that has them. GetTempResPathByCollectionId asks the path cache, then the font's own disk file,
 * then the vault, and stops at the first answer; the other lookups go straight to the vault, by
 * way of a fonts row unless the caller already has the vault id. Disk files that fail the
 * comparison with their database row are queued for the worker thread, so a lookup itself writes
 * nothing to the database. Load or SetVault must have supplied the vault before any call that
 * reaches it.
 */
#include "service/kerndale/resourcemanager.h"

#include <filesystem>

#include "common/threading/mrewsync.h"
#include "platform/clock.h"
#include "platform/direntries.h"
#include "platform/paths.h"
#include "service/db.h"
#include "service/kerndale/dbmgr.h"

namespace vm {

// ---------------------------------------------------------------------------------------------
// The cache.

TResManCache::TResManCache(const std::string& aCacheFolder) : fFolder(aCacheFolder) {
  // Extracted font files are the service's data: the folder gets the data modes.
  std::string error;
  // A failure here is only logged and construction goes on. Vault copies that then cannot be
  // written come back as blobs, which GetTempResPathByCollectionId turns into an invalid result.
  if (!platform::EnsureDataFolder(aCacheFolder, error))
    LogError("Cannot create the cache folder %s: %s", {aCacheFolder, error});
}

// A plain search under the lock. On a miss aPath stays as the caller passed it; on a hit the
// item's use count goes up and its time of last use is renewed.
bool TResManCache::InCacheAndHit(uint32_t aCollectionId, std::string& aPath) {
  std::lock_guard g(fLock);
  for (auto& item : fItems)
    if (item.CollectionId == aCollectionId) {
      aPath = item.FilePath;
      item.Touched = static_cast<uint32_t>(platform::TickMs());
      ++item.RefCount;
      return true;
    }
  return false;
}

// When the collection is already there, its first path stays and aPath is dropped, so there is one
// item per collection. A new item starts with a use count of 1, for the call that extracted the
// file.
void TResManCache::AddOrHit(uint32_t aCollectionId, const std::string& aPath) {
  std::lock_guard g(fLock);
  for (auto& item : fItems)
    if (item.CollectionId == aCollectionId) {
      item.Touched = static_cast<uint32_t>(platform::TickMs());
      ++item.RefCount;
      return;
    }
  fItems.push_back({aCollectionId, aPath, 1, static_cast<uint32_t>(platform::TickMs())});
}

// ---------------------------------------------------------------------------------------------
// The worker.

TResourceManagerWorker::TResourceManagerWorker(TMREWSynchronizer* aSync) : TThreadEx("ResourceManager", true) {
  // Must exist before the thread runs: Execute waits on it and Signal sets it without a null
  // check.
  fWakeEvent = TThreadEx::CreateEvent(this, "fWakeEvent");
  fDBConn = TMainDBMgr::NewConnection("resource_manager");
  // Without a synchronizer fDBSync stays null, and Execute then runs its passes without the shared
  // write lock.
  if (aSync != nullptr) fDBSync = aSync->NewClient("resource_manager");
  fUpdResource = fDBConn->NewQuery();
  if (!fUpdResource->Prepare("UPDATE resources SET available = 'N' WHERE id = :resource_id"))
    RaiseError("Failed to prepare query: %s", {fDBConn->GetLastError()});
}

// The thread has to end first, because Execute uses both the query and the connection. The query
// goes before the connection it was prepared on is closed.
TResourceManagerWorker::~TResourceManagerWorker() {
  TerminateAndWait();
  fUpdResource.reset();
  if (fDBConn) fDBConn->Disconnect();
}

// Sets the wake event as well, since Execute may be waiting on it with no id queued and would
// otherwise not notice the request to end.
void TResourceManagerWorker::TerminatedSet() {
  TThreadEx::TerminatedSet();
  if (fWakeEvent) fWakeEvent->Set();
}

// Only queues the id; the caller follows with Signal to wake the thread. The same id may be queued
// twice, which merely repeats an update that changes nothing the second time.
void TResourceManagerWorker::AddUnavailable(int32_t aResourceId) {
  std::lock_guard g(fUpdateLock);
  fUpdateCache.push_back(aResourceId);
}

// True from AddUnavailable until a pass has committed the id. A running pass holds the same lock,
// so the answer may have to wait for its transaction to end.
bool TResourceManagerWorker::IsQueued(int32_t aResourceId) {
  std::lock_guard g(fUpdateLock);
  for (int32_t id : fUpdateCache)
    if (id == aResourceId) return true;
  return false;
}

void TResourceManagerWorker::Execute() {
  while (!CheckTerminated()) {
    fWakeEvent->Wait();
    // The event is also set by TerminatedSet, so waking up does not yet mean there is work. Ids
    // still queued at that point are dropped; their rows stay available, and a later lookup finds
    // the same mismatch again.
    if (CheckTerminated()) break;
    Sleep(500);  // gather more ids
    // Write access is taken before the list's lock. The other way round, lookups calling IsQueued
    // or AddUnavailable would be blocked for as long as this thread waits for the database.
    if (fDBSync) fDBSync->BeginWrite(255, 40);
    {
      std::lock_guard g(fUpdateLock);
      // A failing pass is reported and kept for the next one; the thread goes on.
      if (!fUpdateCache.empty()) {
        try {
          // One transaction covers the whole list: either every id is marked and the list is
          // emptied, or no row changes and the list stays complete.
          if (!fDBConn->TransactionBegin()) RaiseError("Failed to execute query: %s", {fDBConn->GetLastError()});
          for (int32_t id : fUpdateCache) {
            fUpdResource->BindInteger(id);
            if (!fUpdResource->Execute(nullptr)) {
              // The text is copied before the rollback, which is itself a database call and could
              // replace the last error.
              const std::string error = fDBConn->GetLastError();
              fDBConn->TransactionRollback();
              RaiseError("Failed to execute query: %s", {error});
            }
          }
          if (!fDBConn->TransactionCommit()) {
            const std::string error = fDBConn->GetLastError();
            fDBConn->TransactionRollback();
            RaiseError("Failed to execute query: %s", {error});
          }
          // Cleared only after the commit. The list's lock has been held since the loop began, so
          // no id can have been added meanwhile and be lost here.
          fUpdateCache.clear();
        } catch (const std::exception& e) {
          // The thread does not try again by itself: the kept ids wait for the next Signal.
          LogError("Execute: %s", {e.what()});
        }
      }
    }
    if (fDBSync) fDBSync->EndWrite();
    // Counts every round that got this far, including one that failed or found the list empty.
    ++fPasses;
  }
}

// ---------------------------------------------------------------------------------------------
// The module.

TResourceManager::TResourceManager(TKerndaleInstance& aService)
    : TResourceManager(aService, aService.MainDBSync(), CacheFolder()) {}

TResourceManager::TResourceManager(TKerndaleInstance& aService, TMREWSynchronizer* aSync,
                                   const std::string& aCacheFolder)
    : TKerndaleModule(aService) {
  fTempCache = std::make_unique<TResManCache>(aCacheFolder);
  // The thread object is created here, but it is started by Start.
  fWorkerThread = TThreadEx::Create<TResourceManagerWorker>(aSync);
}

TResourceManager::~TResourceManager() {
  fWorkerThread.reset();
  fTempCache.reset();
}

void TResourceManager::Load() { fResVault = &Service().GetModule<TResourceVault>(); }
void TResourceManager::Start() { fWorkerThread->Start(); }
void TResourceManager::Stop() { fWorkerThread->TerminateAndWait(); }
void TResourceManager::Unload() { fResVault = nullptr; }

TResourceVault& TResourceManager::Vault() {
  if (fResVault == nullptr) RaiseError("No resource vault");
  return *fResVault;
}

// Returns 0 both when no row matches and when the row has a null vault_id, so callers treat 0 as
// "no stored copy". Database failures raise instead.
int32_t TResourceManager::FindVaultId(TDBConnection& aDBConn, bool aByCollection, int32_t aValue) {
  auto q = aDBConn.NewQuery();
  if (!q->Prepare(aByCollection ? "SELECT vault_id FROM fonts WHERE collection_id = :collection_id LIMIT 1"
                                : "SELECT vault_id FROM fonts WHERE id = :font_id LIMIT 1"))
    RaiseError("Failed to prepare query: %s", {aDBConn.GetLastError()});
  q->BindInteger(aValue);
  auto rs = aDBConn.NewResultSet();
  if (!q->Execute(rs.get())) RaiseError("Failed to execute query: %s", {aDBConn.GetLastError()});
  TDBRow* row = nullptr;
  if (!rs->FetchRow(row) || row->FieldByIndex(0)->IsNull()) {
    LogWarning("Item not found in database?! %d", {aValue});
    return 0;
  }
  return static_cast<int32_t>(row->FieldByIndex(0)->AsInt64());
}

// Looks for an unchanged disk file of the collection and fills aRequest from the first row that
// passes. Rows whose file is gone or differs are queued for the worker on the way; false means no
// row was usable.
bool TResourceManager::DoFindDiskImage(TDBConnection& aDBConn, TResourceManagerRequest& aRequest) {
  auto q = aDBConn.NewQuery();
  if (!q->Prepare(
          "SELECT DISTINCT r.id, r.collection_id, r.available, p.path || r.file_name || r.file_extension, "
          "r.file_size, r.file_created, r.file_modified, r2.id, p2.path || r2.file_name || r2.file_extension, "
          "r2.file_size, r2.file_created, r2.file_modified "
          "FROM resources r JOIN resource_paths p ON p.id = r.file_path_id "
          "JOIN fonts f ON f.collection_id = r.collection_id JOIN fonts_data d ON d.font_id = f.id "
          "LEFT JOIN resources r2 ON +d.fonttype_id = 5 AND r2.parent_id = r.id "
          "LEFT JOIN resource_paths p2 ON p2.id = r2.file_path_id "
          "WHERE r.collection_id = :collection_id AND +r.parent_id = -1 AND +r.available = 'Y' "
          "AND +IFNULL(r.cached, 'N') <> 'Y'"))
    RaiseError("Failed to prepare query: %s", {aDBConn.GetLastError()});
  q->BindInteger(aRequest.CollectionId);
  auto rs = aDBConn.NewResultSet();
  if (!q->Execute(rs.get())) RaiseError("Failed to execute query: %s", {aDBConn.GetLastError()});
  if (rs->NumRows() == 0) return false;
  // aFirst is the column of the recorded size, followed by the created and modified times: 4 for
  // the main file, 9 for its second file. All three must agree, and a negative recorded value
  // counts as a mismatch.
  auto matches = [](const std::string& aPath, TDBRow* aRow, int aFirst) {
    platform::FileStat st;
    if (!platform::StatPath(aPath, st) || st.IsFolder) return false;
    const int64_t size = aRow->FieldByIndex(aFirst)->AsInt64();
    const int64_t created = aRow->FieldByIndex(aFirst + 1)->AsInt64();
    const int64_t modified = aRow->FieldByIndex(aFirst + 2)->AsInt64();
    if (size < 0 || created < 0 || modified < 0) return false;
    // Only the low 32 bits of the real size are compared. A file of 5,368,709,120 bytes, for
    // example, matches a recorded size of 1,073,741,824.
    return static_cast<int64_t>(st.Size & 0xFFFFFFFFu) == size && st.Created == created && st.Modified == modified;
  };
  // Held over the whole loop, and the worker's list lock is taken inside it through IsQueued and
  // AddUnavailable. Code that holds the list's lock must therefore not ask for this one.
  std::lock_guard g(fTempCache->Lock());
  TDBRow* row = nullptr;
  while (rs->FetchRow(row)) {
    const int32_t resId = static_cast<int32_t>(row->FieldByIndex(0)->AsInt64());
    // The row still says available until the worker's pass commits; the queue already knows
    // better.
    if (fWorkerThread->IsQueued(resId)) continue;
    const std::string path = row->FieldByIndex(3)->IsNull() ? std::string() : row->FieldByIndex(3)->AsWideString();
    const platform::StorageKind kind = platform::StorageKindOfPath(path);
    // Such files are passed over without being marked unavailable: the row may be right, but the
    // place is not one to rely on.
    if (kind == platform::StorageKind::skNetwork || kind == platform::StorageKind::skRemovable ||
        kind == platform::StorageKind::skOptical)
      continue;
    if (!matches(path, row, 4)) {
      fWorkerThread->AddUnavailable(resId);
      fWorkerThread->Signal();
      continue;
    }
    const bool pair = !row->FieldByIndex(8)->IsNull();
    std::string path2;
    if (pair) {
      const int32_t resId2 = static_cast<int32_t>(row->FieldByIndex(7)->AsInt64());
      path2 = row->FieldByIndex(8)->AsWideString();
      // Both files of a pair must be usable. If only the second one fails, only its own id is
      // queued and the row is skipped as a whole.
      if (fWorkerThread->IsQueued(resId2)) continue;
      if (!matches(path2, row, 9)) {
        fWorkerThread->AddUnavailable(resId2);
        fWorkerThread->Signal();
        continue;
      }
    }
    aRequest.CollectionId = static_cast<int32_t>(row->FieldByIndex(1)->AsInt64());
    aRequest.ResourceId = resId;
    aRequest.IsPost = pair;
    // The two paths of a pair travel in one string, as in "/f/a.pfm|/f/a.pfb".
    aRequest.Path = pair ? path + "|" + path2 : path;
    return true;
  }
  return false;
}

TResourceData TResourceManager::GetTempResPathByCollectionId(TDBConnection& aDBConn, int32_t aCollectionId) {
  TResourceData result;
  std::string cached;
  if (fTempCache->InCacheAndHit(static_cast<uint32_t>(aCollectionId), cached)) {
    result.State = TResourceState::rsCached;
    result.AbsolutePath = cached;
    return result;
  }
  TResourceManagerRequest request;
  request.CollectionId = aCollectionId;
  if (DoFindDiskImage(aDBConn, request)) {
    result.State = TResourceState::rsResource;
    result.ResourceId = request.ResourceId;
    result.AbsolutePath = request.Path;
    return result;
  }
  const int32_t vaultId = FindVaultId(aDBConn, true, aCollectionId);
  if (vaultId == 0) return result;
  // Asks for a file in the cache folder, with no preferred name, so the vault makes up a name from
  // the vault id.
  result = Vault().GetResourceByPath(vaultId, fTempCache->Folder(), std::string(), false);
  // Blobs mean that the file could not be written. The caller wants a path, so the bytes are
  // released and the result becomes invalid.
  if (result.State == TResourceState::rsBlobs) {
    result.FreeBlobs();
    result.State = TResourceState::rsInvalid;
  } else if (result.State == TResourceState::rsSaved) {
    fTempCache->AddOrHit(static_cast<uint32_t>(aCollectionId), result.AbsolutePath);
  }
  return result;
}

// Skips the path cache and the disk file: the caller chooses the folder, and the extracted path is
// not remembered. An unknown collection gives a default result.
TResourceData TResourceManager::GetResPathByCollectionId(TDBConnection& aDBConn, int32_t aCollectionId,
                                                         const std::string& aFolder,
                                                         const std::string& aPreferredFileName, bool aAlwaysBlob) {
  const int32_t vaultId = FindVaultId(aDBConn, true, aCollectionId);
  if (vaultId == 0) return {};
  return Vault().GetResourceByPath(vaultId, aFolder, aPreferredFileName, aAlwaysBlob);
}

bool TResourceManager::GetResInMemByCollectionId(TDBConnection& aDBConn, int32_t aCollection,
                                                 std::vector<uint8_t>& aBuffer1, std::vector<uint8_t>& aBuffer2,
                                                 uint32_t& aSize1, uint32_t& aSize2) {
  // Cleared before the lookup, so that an unknown collection leaves empty buffers and zero sizes,
  // not what an earlier call put there.
  aBuffer1.clear();
  aBuffer2.clear();
  aSize1 = aSize2 = 0;
  const int32_t vaultId = FindVaultId(aDBConn, true, aCollection);
  return vaultId != 0 && Vault().GetResourceInMem(vaultId, aBuffer1, aBuffer2, aSize1, aSize2);
}

bool TResourceManager::GetResInMemByFontId(TDBConnection& aDBConn, int32_t aFontId, std::vector<uint8_t>& aBuffer1,
                                           std::vector<uint8_t>& aBuffer2, uint32_t& aSize1, uint32_t& aSize2) {
  aBuffer1.clear();
  aBuffer2.clear();
  aSize1 = aSize2 = 0;
  const int32_t vaultId = FindVaultId(aDBConn, false, aFontId);
  return vaultId != 0 && Vault().GetResourceInMem(vaultId, aBuffer1, aBuffer2, aSize1, aSize2);
}

bool TResourceManager::GetResInMemByVaultId(int32_t aVaultId, std::vector<uint8_t>& aBuffer1,
                                            std::vector<uint8_t>& aBuffer2, uint32_t& aSize1, uint32_t& aSize2) {
  return Vault().GetResourceInMem(aVaultId, aBuffer1, aBuffer2, aSize1, aSize2);
}

int32_t TResourceManager::AddResource(const void* aData1, const void* aData2, uint32_t aSize1, uint32_t aSize2) {
  return Vault().AddResource(aData1, aData2, aSize1, aSize2);
}

void TResourceManager::DeleteResource(int32_t aVaultId) { Vault().DeleteResource(aVaultId); }

// The batch keeps the vault's write access until it is destroyed, so other vault operations wait
// for it meanwhile.
std::unique_ptr<TResourceVault::TBatch> TResourceManager::BeginVaultBatch() { return Vault().BeginBatch(); }

bool TResourceManager::HasUnusedVaultEntries(const std::unordered_set<int32_t>& aUsed) {
  return Vault().HasUnusedEntries(aUsed);
}

}  // namespace vm

VM_KERNDALE_MODULE_UNIT(kerndale_resourcemanager, vm::TResourceManager, vm::kmsResourceManager)
