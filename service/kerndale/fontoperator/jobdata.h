#pragma once
// What the font operator's worker keeps across jobs: its own main-database connection with the
// prepared statements of every operation, its client on the "DBMain" synchroniser, its registry
// cache, the modules it works with and the loader interface through which it reaches the session
// client that loads fonts. One per pool worker (the pool has exactly one).
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "service/kerndale/fontoperator/loaderinterface.h"
#include "service/kerndale/fontoperator/registrycache.h"
#include "service/kerndale/main.h"

namespace vm {

class TChangeNotifier;
class TDBConnection;
class TDBQuery;
class TDBResPathSQL;
class TDBResultSet;
class TFontOperatorActiveCache;
class TFontOperatorStatus;
class TFontStatusMonitor;
class TMREWSClient;
class TMREWSynchronizer;
class TResourceManager;

VM_EXCEPTION(EFontOperatorJobDataException, Exception);

struct TFontOperatorInitObject {
  TFontOperatorActiveCache* ActiveCache = nullptr;
  TFontStatusMonitor* FontStatusMonitor = nullptr;
  TFontOperatorStatus* OperatorStatus = nullptr;
  TResourceManager* ResourceManager = nullptr;
  TChangeNotifier* ChangeNotifier = nullptr;
};

class TFontOperatorJobData : public TObjectEx {
  VM_CLASS(TFontOperatorJobData, EFontOperatorJobDataException)
  VM_KERNDALE_LOGGING
  std::string_view LogTagName() const override { return "Modules.FontOperator.JobData"; }

  TFontOperatorJobData(int aIndex, TMREWSynchronizer* aSync);
  ~TFontOperatorJobData() override;

  void Init(const TFontOperatorInitObject& aInitData);
  void Clear() {}
  // A copy of the loader interface reference (null when no node registered).
  TFontLoaderInterfaceRef LoadInterface();
  void SetLoadInterface(TFontLoaderInterfaceRef aIntf);

  TFontOperatorActiveCache* fActiveCache = nullptr;
  TChangeNotifier* fChangeNotifier = nullptr;
  std::unique_ptr<TDBConnection> fDBConn;
  std::unique_ptr<TMREWSClient> fDBSync;
  std::unique_ptr<TDBResPathSQL> fDBResPathSQL;
  TFontOperatorStatus* fOperatorStatus = nullptr;
  std::unique_ptr<TFontRegistryCache> fRegistryCache;
  TFontStatusMonitor* fFontStatusMonitor = nullptr;
  TResourceManager* fResourceManager = nullptr;
  std::unique_ptr<TDBResultSet> fSharedRes;

  std::unique_ptr<TDBQuery> fDelFromGroup, fDelTags, fInsInstalled, fInsLoaded, fInsIgnored, fInsResource,
      fSelGroupFonts, fSelGroupFontsRecursive, fSelDeleteInfo, fSelInstallInfo, fSelFontByPostName, fSelResByGroupId,
      fSelResByGroupIdRecursive, fSelUninstallInfo, fSelRegIssueInfo, fSelResErrorInfo, fSelResByCollectionId,
      fUpdInstalled, fUpdLoaded, fUpdMarkDeleted, fUpdMarkUninstalled, fUpdMarkUnloadedA, fUpdMarkUnloadedB,
      fSelLibraryPaths, fDelResErrorOfResource, fDelRegIssue, fDelActiveOfResource, fDelLoadedOfResource, fDelResError,
      fSelActiveResourceInGroup, fSelActiveResourceInGroupRec, fUpdResUnavailableInFolder, fDelGroupFont, fInsGroupFont,
      fSelGroupFolder, fSyncActiveFlags;

 private:
  void Prepare(std::unique_ptr<TDBQuery>& aQuery, const char* aName, const char* aSQL);
  std::mutex fIntfLock;  // guards fLoadInterface
  TFontLoaderInterfaceRef fLoadInterface;
};

class TFontOperatorJobDataList {
 public:
  TFontOperatorJobDataList(int aSize, TMREWSynchronizer* aMainSync);
  void Init(const TFontOperatorInitObject& aInitData) {
    for (auto& d : fItems) d->Init(aInitData);
  }
  void SetLoaderInterface(TFontLoaderInterfaceRef aIntf) {
    for (auto& d : fItems) d->SetLoadInterface(aIntf);
  }
  TFontOperatorJobData& operator[](size_t aIndex) { return *fItems.at(aIndex); }

 private:
  std::vector<std::unique_ptr<TFontOperatorJobData>> fItems;
};

}  // namespace vm
