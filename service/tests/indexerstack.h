#pragma once
// The back of the indexing road as the indexer tests and their helper program build it on the
// databases of the current root (VELMORA_ROOT): the "DBMain" synchroniser, cycle manager, change
// notifier, vault (small archives), resource manager, resource grabber and indexer module. Files
// are handed to the indexer the way the pre-indexer's road delivers them: one index data per file
// (or per Type 1 pair, metrics file first) with its folder id, size, times and contents.
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "common/threading/mrewsync.h"
#include "service/db.h"
#include "service/kerndale/changenotifier.h"
#include "service/kerndale/cyclemanager.h"
#include "service/kerndale/dbmgr.h"
#include "service/kerndale/dbrespathsql.h"
#include "service/kerndale/fontindexer.h"
#include "service/kerndale/main.h"
#include "service/kerndale/resourcegrabber.h"
#include "service/kerndale/resourcemanager.h"
#include "service/kerndale/resourcevault.h"

namespace vm::indexertest {

inline TResourceVaultOptions VaultOptions() {
  TResourceVaultOptions o;
  o.VaultFolder = VaultFolder();
  o.NewConnection = [](const std::string& aName) { return TVaultDBMgr::NewConnection(aName); };
  o.ReserveSize = 4 * 1024 * 1024;
  o.GrowSize = 4 * 1024 * 1024;
  o.RollOverSize = 64 * 1024 * 1024;
  o.FreeDiskSpace = [](const std::string&, uint64_t& aFree) {
    aFree = uint64_t(1) << 40;
    return true;
  };
  o.OnFatalError = [](const std::string&, TVMKDSErrorCode) {};
  return o;
}

class TIndexerStack {
 public:
  // The databases must exist at their current versions.
  explicit TIndexerStack(TResourceVaultOptions aVaultOptions = VaultOptions()) {
    fSync = TThreadEx::Create<TMREWSynchronizer>("DBMain");
    fCycles = std::make_unique<TCycleManager>(fInstance);
    fNotifier = std::make_unique<TChangeNotifier>(fInstance);
    fVault = std::make_unique<TResourceVault>(fInstance, std::move(aVaultOptions));
    fVault->Start();
    fResMan = std::make_unique<TResourceManager>(fInstance, fSync.get(), CacheFolder());
    fResMan->SetVault(fVault.get());
    fGrabber = std::make_unique<TResourceGrabber>(fInstance);
    fGrabber->SetServiceObjects(fCycles.get());
    fIndexer = std::make_unique<TFontIndexer>(fInstance, fSync.get());
    fIndexer->SetServiceObjects(fCycles.get(), fResMan.get(), fNotifier.get(), nullptr, fGrabber.get());
    fGrabber->Start();
    fIndexer->Start();
    fConn = TMainDBMgr::NewConnection("indexertest");
    fPaths = std::make_unique<TDBResPathSQL>(fConn.get());
    fPathSync = fSync->NewClient("indexertest");
  }
  ~TIndexerStack() {
    fGrabber->Stop();
    fIndexer->Stop();
    fGrabber->Unload();
    fIndexer->Unload();
    fGrabber.reset();
    fIndexer.reset();
    fResMan.reset();
    fVault->Stop();
    fVault.reset();
    fNotifier.reset();
    fCycles.reset();
    fPaths.reset();
    fPathSync.reset();
    fConn->Disconnect();
    fConn.reset();
    fSync.reset();
  }
  TIndexerStack(const TIndexerStack&) = delete;
  TIndexerStack& operator=(const TIndexerStack&) = delete;

  // The folder row of aFolder (created when missing), as the locator commits it.
  int32_t PathId(const std::string& aFolder) {
    fPathSync->BeginWrite(40, 30);
    int32_t parent = 0;
    bool created = false;
    std::string folder = aFolder;
    if (folder.empty() || folder.back() != '/') folder += '/';
    const int32_t id = fPaths->MakeFullPath(folder, parent, created, 1);
    fPathSync->EndWrite();
    return id;
  }

  // One index data for aFiles (one file, or a Type 1 metrics file and its outline file).
  std::unique_ptr<TFontIndexData> IndexData(const std::vector<std::string>& aFiles, uint32_t aTouched = 1) {
    auto data = std::make_unique<TFontIndexData>();
    data->fTouchTime = aTouched;
    for (const std::string& file : aFiles) {
      data->AddResourceFromFile(file);
      data->fResInfo.back()->fPathId = PathId(std::filesystem::path(file).parent_path().string());
    }
    return data;
  }

  // Hands the files to the indexer, one index data per entry.
  void Feed(const std::vector<std::vector<std::string>>& aFiles) {
    for (const auto& files : aFiles) {
      auto data = IndexData(files);
      fIndexer->AddFontIndexData(data, nullptr);
    }
  }

  // Nothing located, grabbed or indexed is in flight and every batch is committed.
  bool Idle() {
    return fGrabber->Pool().JobCount() == 0 && !fCycles->CycleActive() && fIndexer->Pool().Idle();
  }

  TKerndaleInstance fInstance;  // the service the modules belong to; it does not run
  std::unique_ptr<TMREWSynchronizer> fSync;
  std::unique_ptr<TCycleManager> fCycles;
  std::unique_ptr<TChangeNotifier> fNotifier;
  std::unique_ptr<TResourceVault> fVault;
  std::unique_ptr<TResourceManager> fResMan;
  std::unique_ptr<TResourceGrabber> fGrabber;
  std::unique_ptr<TFontIndexer> fIndexer;
  std::unique_ptr<TDBConnection> fConn;
  std::unique_ptr<TDBResPathSQL> fPaths;
  std::unique_ptr<TMREWSClient> fPathSync;
};

}  // namespace vm::indexertest
