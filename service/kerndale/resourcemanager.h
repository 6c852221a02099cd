#pragma once
// The resource manager: the bytes or a usable file of an indexed font, by collection, font or
// vault entry. For a file path it prefers the font's disk file when it is unchanged and lies on a
// local fixed disk, else extracts the vault copy into the cache folder and remembers the path per
// collection (TResManCache). Disk files found vanished or changed are marked unavailable by the
// worker thread in batches (500 ms gathering, one transaction under the "DBMain" write lock).
//
// Lookups run on the caller's thread with the caller's connection. Lock order: the cache lock,
// then the worker's update list.
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "common/threading/threadex.h"
#include "service/kerndale/modules.h"
#include "service/kerndale/resourcevault.h"

namespace vm {

class TDBConnection;
class TDBQuery;
class TMREWSClient;
class TMREWSynchronizer;

VM_EXCEPTION(EResourceManagerException, EKerndaleModuleException);
VM_EXCEPTION(EResourceManagerCacheException, Exception);

struct TResManCacheItem {
  uint32_t CollectionId = 0;
  std::string FilePath;
  uint32_t RefCount = 0;
  uint32_t Touched = 0;
};

class TResManCache : public TObjectEx {
  VM_CLASS(TResManCache, EResourceManagerCacheException)
  VM_KERNDALE_LOGGING
  std::string_view LogTagName() const override { return "ResourceManager.Cache"; }
  // Makes sure aCacheFolder exists, with the data modes (platform::EnsureDataFolder).
  explicit TResManCache(const std::string& aCacheFolder);

  bool InCacheAndHit(uint32_t aCollectionId, std::string& aPath);
  void AddOrHit(uint32_t aCollectionId, const std::string& aPath);
  std::recursive_mutex& Lock() { return fLock; }
  const std::string& Folder() const { return fFolder; }

 private:
  std::vector<TResManCacheItem> fItems;
  std::recursive_mutex fLock;  // guards fItems
  std::string fFolder;
};

class TResourceManagerWorker : public TThreadEx {
  VM_CLASS(TResourceManagerWorker, EResourceManagerException)
  VM_KERNDALE_LOGGING
  explicit TResourceManagerWorker(TMREWSynchronizer* aSync);
  ~TResourceManagerWorker() override;

  void Signal() { fWakeEvent->Set(); }
  // Under the list's lock.
  void AddUnavailable(int32_t aResourceId);
  bool IsQueued(int32_t aResourceId);
  // Passes completed (tests wait on it).
  uint32_t Passes() const { return fPasses.load(); }

 protected:
  void Execute() override;
  void TerminatedSet() override;

 private:
  std::unique_ptr<platform::Event> fWakeEvent;
  std::unique_ptr<TDBConnection> fDBConn;
  std::unique_ptr<TMREWSClient> fDBSync;
  std::unique_ptr<TDBQuery> fUpdResource;
  std::mutex fUpdateLock;  // guards fUpdateCache
  std::vector<int32_t> fUpdateCache;
  std::atomic<uint32_t> fPasses{0};
};

class TResourceManager : public TKerndaleModule {
  VM_CLASS(TResourceManager, EResourceManagerException)
  std::string_view LogTagName() const override { return "Modules.ResourceManager"; }

  explicit TResourceManager(TKerndaleInstance& aService);
  TResourceManager(TKerndaleInstance& aService, TMREWSynchronizer* aSync, const std::string& aCacheFolder);
  ~TResourceManager() override;

  void Load() override;
  void Start() override;
  void Stop() override;
  void Unload() override;
  void SetVault(TResourceVault* aVault) { fResVault = aVault; }

  TResourceData GetTempResPathByCollectionId(TDBConnection& aDBConn, int32_t aCollectionId);
  TResourceData GetResPathByCollectionId(TDBConnection& aDBConn, int32_t aCollectionId, const std::string& aFolder,
                                         const std::string& aPreferredFileName, bool aAlwaysBlob);
  bool GetResInMemByCollectionId(TDBConnection& aDBConn, int32_t aCollection, std::vector<uint8_t>& aBuffer1,
                                 std::vector<uint8_t>& aBuffer2, uint32_t& aSize1, uint32_t& aSize2);
  bool GetResInMemByFontId(TDBConnection& aDBConn, int32_t aFontId, std::vector<uint8_t>& aBuffer1,
                           std::vector<uint8_t>& aBuffer2, uint32_t& aSize1, uint32_t& aSize2);
  bool GetResInMemByVaultId(int32_t aVaultId, std::vector<uint8_t>& aBuffer1, std::vector<uint8_t>& aBuffer2,
                            uint32_t& aSize1, uint32_t& aSize2);
  int32_t AddResource(const void* aData1, const void* aData2, uint32_t aSize1, uint32_t aSize2);
  void DeleteResource(int32_t aVaultId);
  // A run of stores under one write access of the vault (TResourceVault::BeginBatch).
  std::unique_ptr<TResourceVault::TBatch> BeginVaultBatch();
  // Whether the vault has entries no id in aUsed names (TResourceVault::HasUnusedEntries).
  bool HasUnusedVaultEntries(const std::unordered_set<int32_t>& aUsed);

  TResManCache& Cache() { return *fTempCache; }
  TResourceManagerWorker& Worker() { return *fWorkerThread; }

 private:
  struct TResourceManagerRequest {
    int32_t CollectionId = 0;
    int32_t ResourceId = 0;
    std::string Path;
    bool IsPost = false;
  };
  bool DoFindDiskImage(TDBConnection& aDBConn, TResourceManagerRequest& aRequest);
  // The first vault id of fonts where aColumn = aValue; 0 when none.
  int32_t FindVaultId(TDBConnection& aDBConn, bool aByCollection, int32_t aValue);
  TResourceVault& Vault();

  TResourceVault* fResVault = nullptr;
  std::unique_ptr<TResManCache> fTempCache;
  std::unique_ptr<TResourceManagerWorker> fWorkerThread;
};

}  // namespace vm
