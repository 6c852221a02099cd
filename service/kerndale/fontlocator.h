#pragma once
// The font locator: the module TFontLocator, which owns one provider per kind of location, and the
// provider base TAbstractFontLocatorProvider, a thread that walks folders into its work queue and
// periodically commits the ready part of it: folder rows into resource_paths, folder ids onto
// every file, and the collected index data to the pre-indexer in one list.
//
// Threads and locks of a provider: callers (library worker, monitors, nodes) touch only fQueue
// (fQueueLock), single files in fWorkQueue (fWorkQueueLock), fAbortList (fAbortQueueLock) and the
// wake event. The provider thread alone scans, commits and frees work items; when it takes both
// queue locks it takes fQueueLock first. Database writes go through the "DBMain" synchroniser
// (write, priority 40, duration 30, around each commit transaction) on the provider's own
// connection. A commit error is logged and the failing item dropped; the thread goes on.
//
// Providers register their class at priority 41 with one line in their .cpp:
//   VM_FONT_LOCATOR_PROVIDER_UNIT(fontlocators_filesystem, vm::TFileSystemProvider)
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <typeinfo>
#include <vector>

#include "common/lists/cardinallist.h"
#include "common/threading/threadex.h"
#include "common/utils/initializer.h"
#include "service/kerndale/fontindexer/indexdata.h"
#include "service/kerndale/fontlocator/job.h"
#include "service/kerndale/modules.h"

namespace vm {

class TCycleManager;
class TDBConnection;
class TDBQuery;
class TDBResPathSQL;
class TFontLocator;
class TFontLocatorProviderStatus;
class TFontLocatorStatus;
class TFontPreIndexer;
class TMREWSClient;
class TMREWSynchronizer;
class TAbstractFontLocatorProvider;

VM_EXCEPTION(EFontLocatorException, EKerndaleModuleException);

// The class reference of a provider: name, identity and virtual constructor.
struct TFontLocatorProviderClass {
  std::string_view Name;
  const std::type_info* Type = nullptr;
  std::unique_ptr<TAbstractFontLocatorProvider> (*Create)(TFontLocator& aLocator, TMREWSynchronizer* aSync) = nullptr;
  bool operator==(const TFontLocatorProviderClass& aOther) const { return Type == aOther.Type; }

  template <class T>
  static TFontLocatorProviderClass Of() {
    return {T::kClassName, &typeid(T),
            [](TFontLocator& aLocator, TMREWSynchronizer* aSync) -> std::unique_ptr<TAbstractFontLocatorProvider> {
              return TThreadEx::Create<T>(aLocator, aSync);
            }};
  }
};

// The grab procedure of a provider's index data: calls the provider's GetResources. The locator
// maps a grab procedure back to its provider through this type.
struct TProviderGrabProc {
  TAbstractFontLocatorProvider* Provider = nullptr;
  bool operator()(TFontIndexData& aIndexData) const;
};

class TAbstractFontLocatorProvider : public TThreadEx {
  VM_CLASS(TAbstractFontLocatorProvider, EFontLocatorException)
  VM_KERNDALE_LOGGING
  std::string_view LogTagName() const override { return "FontLocator.Providers"; }

  // Created suspended; the locator's Start starts it.
  TAbstractFontLocatorProvider(TFontLocator& aLocator, TMREWSynchronizer* aSync, std::string_view aClassName);
  ~TAbstractFontLocatorProvider() override;

  virtual char ProvidedLocation() const = 0;
  virtual bool CanLocate(const std::string& aPath) = 0;
  // Loads the contents of every resource of aIndexData; runs on a grabber worker.
  virtual bool GetResources(TFontIndexData& aIndexData) = 0;
  // Queues a folder request (aPath ends with "/").
  virtual bool IndexDirectory(const std::string& aPath, bool aRecursive, bool aAllFiles, bool aShowStatus,
                              uint32_t aLibEntry);
  // The same, walked and read with the rights of user aReadAs (a folder a client asked for).
  bool IndexDirectoryAs(const std::string& aPath, bool aRecursive, bool aAllFiles, bool aShowStatus,
                        uint32_t aLibEntry, std::optional<uint32_t> aReadAs);
  // Queues one file, or two joined by "|".
  virtual bool IndexFile(const std::string& aFileName, bool aShowStatus);
  // Drops the queued requests and the work items of library entry aLibEntry.
  virtual void AbortDirectory(uint32_t aLibEntry);

  TGrabResourceProc GrabProc() { return TProviderGrabProc{this}; }
  void AssignProviderStatus(TFontLocatorProviderStatus* aStatus) { fStatus = aStatus; }
  TFontLocatorProviderStatus* Status() const { return fStatus; }
  // Items in both queues (for tests and diagnostics; takes the locks).
  int32_t PendingCount();

 protected:
  void TerminatedSet() override;

  void ApplyAborts();
  void EnsurePathId(TFontLocatorFolder& aItem);
  bool CanCommitItem(const TFontLocatorFolder& aItem) const;
  void CommitItem(TFontLocatorFolder& aItem, TFontIndexDataList& aList);
  void CommitFolder(TFontLocatorFolder& aItem, TFontIndexDataList& aList);
  void CommitSingleFile(TFontLocatorFolder& aItem, TFontIndexDataList& aList);
  void CommitWorkQueue(TFontLocatorFolderList& aQueue);
  void RemoveDeadItems();
  void CheckCommit(bool aForce);
  // Sets available = "?" on the row of a root that cannot be listed (own write lock).
  void MarkRootUnavailable(TFontLocatorFolder& aItem);
  // Drops an item whose commit failed: its files are not handed on in this scan.
  void DropFailedItem(TFontLocatorFolder& aItem);
  void HandOn(TFontIndexDataList& aList);

  TCardinalList fAbortList;
  std::mutex fAbortQueueLock;  // guards fAbortList
  std::unique_ptr<TDBConnection> fDBConn;
  std::unique_ptr<TDBResPathSQL> fDBResPathSQL;
  std::unique_ptr<TMREWSClient> fDBSync;
  bool fDirtyPaths = false;
  uint32_t fFolderCommitCount = 0;
  TFontLocatorFolderList fQueue;
  uint32_t fQueueCommitCount = 0;
  std::recursive_mutex fQueueLock;  // guards fQueue
  uint64_t fStartTime = 0;
  TFontLocatorProviderStatus* fStatus = nullptr;
  TFontLocator& fLocator;
  std::unique_ptr<platform::Event> fWakeSignal;
  TFontLocatorFolderList fWorkQueue;
  std::recursive_mutex fWorkQueueLock;  // guards fWorkQueue

 private:
  void PrepareStatements();
  std::unique_ptr<TDBQuery> fSetUnknown;
  std::unique_ptr<TDBQuery> fSelectTree;
  std::unique_ptr<TDBQuery> fResetTree;
  std::unique_ptr<TDBQuery> fLibraryReady;
  std::unique_ptr<TDBQuery> fCompleteFolder;
  std::unique_ptr<TDBQuery> fPreCommitFolder;
};

// Bit of library.flags: the library's folder rows have been reset for this scan.
inline constexpr int32_t LIB_FLAG_TREE_READY = 2048;
// Batch limits of a provider's commit.
inline constexpr uint32_t kLocatorCommitMs = 3000;
inline constexpr uint32_t kLocatorCommitFiles = 8000;

class TFontLocator : public TKerndaleModule {
  VM_CLASS(TFontLocator, EFontLocatorException)
  std::string_view LogTagName() const override { return "Modules.FontLocator"; }

  explicit TFontLocator(TKerndaleInstance& aService);
  // With an explicit synchroniser (tests without a running instance).
  TFontLocator(TKerndaleInstance& aService, TMREWSynchronizer* aSync);
  ~TFontLocator() override;

  static void RegisterProvider(const TFontLocatorProviderClass& aProvider);
  static void UnregisterProvider(const TFontLocatorProviderClass& aProvider);
  static std::vector<TFontLocatorProviderClass> RegisteredProviders();

  void Load() override;
  void Start() override;
  void Stop() override;
  void Unload() override;
  // What Load takes from the instance, given directly (tests).
  void SetServiceObjects(TFontPreIndexer* aPreIndexer, TCycleManager* aCycleManager);

  TAbstractFontLocatorProvider* GetProvider(char aProvidedLocation) const;
  TAbstractFontLocatorProvider* GetProvider(const std::type_info& aClass) const;
  TAbstractFontLocatorProvider* GetProvider(const TGrabResourceProc& aGrabberProc) const;
  TAbstractFontLocatorProvider* GetProviderForFile(const std::string& aFile) const;
  TAbstractFontLocatorProvider* GetProviderForPath(const std::string& aPath) const;

  // aReadAs: the user whose rights decide what of a local folder is walked and read (the client
  // who asked for the library); empty: the service's own. A network folder is walked by the
  // session's client with the session user's rights.
  bool IndexDirectory(const std::string& aPath, bool aForceNetwork, bool aRecursive, bool aAllFiles, bool aShowStatus,
                      uint32_t aLibEntry, std::optional<uint32_t> aReadAs = std::nullopt);
  bool IndexFile(const std::string& aFileName, bool aShowStatus);
  void IndexFiles(const std::vector<std::string>& aFileList, bool aShowStatus);
  void AbortDirectory(uint32_t aLibEntry);

  TFontPreIndexer* PreIndexer() const { return fPreIndexer; }
  TFontLocatorStatus* LocatorStatus() const { return fStatus.get(); }
  const std::vector<std::unique_ptr<TAbstractFontLocatorProvider>>& Providers() const { return fLocators; }

 private:
  void CreateProviders(TMREWSynchronizer* aSync);
  void StartProviders();
  void StopProviders();

  std::unique_ptr<TFontLocatorStatus> fStatus;
  TCycleManager* fCycleManager = nullptr;
  TFontPreIndexer* fPreIndexer = nullptr;
  std::vector<std::unique_ptr<TAbstractFontLocatorProvider>> fLocators;
  bool fStarted = false;
};

namespace fontlocator_detail {
template <class T>
void ProviderUnitStep(TInitializerEvent aEvent, TInitializerProc aSelf) {
  switch (aEvent) {
    case TInitializerEvent::ieRegister: TUnitInitializer::Register(aSelf, 41); break;
    case TInitializerEvent::ieInitialize: TFontLocator::RegisterProvider(TFontLocatorProviderClass::Of<T>()); break;
    case TInitializerEvent::ieFinalize: TFontLocator::UnregisterProvider(TFontLocatorProviderClass::Of<T>()); break;
  }
}
}  // namespace fontlocator_detail

}  // namespace vm

#define VM_FONT_LOCATOR_PROVIDER_UNIT(name, Cls)                                 \
  namespace {                                                                    \
  void FontLocatorProviderUnitProc_##name(::vm::TInitializerEvent aEvent) {      \
    ::vm::fontlocator_detail::ProviderUnitStep<Cls>(aEvent, &FontLocatorProviderUnitProc_##name); \
  }                                                                              \
  }                                                                              \
  VM_INITIALIZER_UNIT(name, FontLocatorProviderUnitProc_##name)
