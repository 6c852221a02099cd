#pragma once
// The library worker: the thread behind the library manager. It keeps the table of font libraries
// (table library of the main database), picks the next library that is due, hands its folder to
// the font locator, follows the scan until the cycle manager reports the indexing cycle complete,
// and then does what the library's flags ask: keep its folder tree mirrored as groups, copy the
// tree once into ordinary groups, install its fonts.
//
// Threads and locks: the worker thread works on its own connection only inside a unit of work
// (BeginWork: the "DBMain" write lock and an open transaction; CommitWork ends it) and never waits
// while it holds one. Callers on other threads are serialised by fCallerLock and use a second
// connection with a lock client of their own. The cycle-complete callback only sets a flag and an
// event.
//
// Clients hear of a change (library entries, groups) only once the transaction that made it is
// committed.
//
// A failure on the worker thread rolls back the current unit of work (so the group tree is never
// left half-shifted), is recorded and logged, and the thread goes on with the next pass.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "common/threading/threadex.h"
#include "service/kerndale/main.h"

namespace vm {

class TChangeNotifier;
class TCycleManager;
class TDBConnection;
class TDBQuery;
class TDBResultSet;
class TFontLocator;
class TMREWSClient;
class TMREWSynchronizer;

VM_EXCEPTION(ELibraryWorkerException, EKerndaleModuleException);

// Bits of library.flags. The low byte is the user's choice, the high byte state.
inline constexpr int32_t LIB_FLAG_KEEP_IN_SYNC = 0x0001;
inline constexpr int32_t LIB_FLAG_RECURSIVE = 0x0002;
inline constexpr int32_t LIB_FLAG_FORCE_NETWORK = 0x0004;
inline constexpr int32_t LIB_FLAG_INSTALL_SMART = 0x0040;
inline constexpr int32_t LIB_FLAG_INSTALL_AFTER_SYNC = 0x0080;
inline constexpr int32_t LIB_FLAG_TO_GROUPS = 0x0100;
inline constexpr int32_t LIB_FLAG_REFRESHING = 0x0200;
inline constexpr int32_t LIB_FLAG_PROVIDER_LOST = 0x0400;
// LIB_FLAG_TREE_READY (0x0800) is the locator's, see kerndale/fontlocator.h.
inline constexpr int32_t LIB_FLAG_FINISHED = 0x1000;

// The longest library path taken, in bytes: the system's own limit on a path.
inline constexpr size_t kMaxLibraryPathBytes = 4096;

class TLibraryWorker final : public TThreadEx {
  VM_CLASS(TLibraryWorker, ELibraryWorkerException)
  VM_KERNDALE_LOGGING
  std::string_view LogTagName() const override { return "Modules.LibraryManager"; }

  // aSync: the main database's synchroniser. The thread is created suspended.
  explicit TLibraryWorker(TMREWSynchronizer& aSync);
  ~TLibraryWorker() override;

  // Looks up the modules it needs and registers the cycle-complete callback.
  void Initialize(TKerndaleInstance& aService);
  // The same with the modules given directly (tests). The font operator and user-data modules
  // come later; until then install-after-sync does nothing.
  void SetServiceObjects(TCycleManager* aCycleManager, TFontLocator* aFontLocator, TChangeNotifier* aNotifier);
  void Finalize();

  // Caller operations (any thread).
  std::unique_ptr<TDBResultSet> ListEntries();
  // aRequester: the user who asks for the folder (a client's connection); it is taken only when
  // that user may read it (platform/peerfile.h), as the service would read it with its own,
  // greater, rights. The library keeps that user (column requester; none when it is the service's
  // own user), and every walk of it, refreshes after a restart included, lists and reads the
  // folders and files beneath with that user's rights: what the user may not read is neither
  // indexed nor archived (a file is recorded as not accessible, a folder is left out, each with a
  // warning that says why). ModEntry hands the library to the user who changed it. Without one (the
  // service's own calls) nobody is asked.
  void AddEntry(const std::string& aPath, uint32_t aFlags, int32_t aInterval,
                std::optional<uint32_t> aRequester = std::nullopt);
  void ModEntry(int32_t aIndex, const std::string& aPath, uint32_t aFlags, int32_t aInterval,
                std::optional<uint32_t> aRequester = std::nullopt);
  void RemoveEntry(int32_t aIndex);
  void RefreshAllItems();
  void RefreshItem(int32_t aIndex);
  void FilePathIdToGroups(int32_t aFilePathId);
  void ProviderAvail(char aProvider);
  void ProviderLost(char aProvider);
  void Wake();

  // Passes of the main loop so far (diagnostics and tests).
  int32_t PassCount() const { return fPassCount.load(); }

 protected:
  void Execute() override;
  void TerminatedSet() override;

 private:
  class TCallerWork;

  // Worker side.
  void BeginWork();
  void CommitWork();
  void RollbackWork();
  void ResetInterruptedEntries();
  void ProcessNextDueEntry();
  bool WorkerProcessLibraryEntry(int32_t aId);
  void SetEntryFlags(int32_t aId, int32_t aFlags);
  void ProcessCycleComplete();
  void LinkResourcePath(int32_t aId, const std::string& aPath);
  void InstallAfterSync(int32_t aId, bool aSmart);
  void CycleCompleted(uint32_t aCycleId);
  // Tells the clients of a change made on aConn: at once when aConn has no open transaction,
  // otherwise once it is committed (nothing when it is rolled back), so that nobody is told of a
  // change that a crash could still take back.
  void Announce(TDBConnection& aConn, std::function<void()> aBroadcast);
  void Broadcast(TDBConnection& aConn);
  void BroadcastGroups(TDBConnection& aConn, uint32_t aSource, uint32_t aDest);
  // After a commit on aConn: what was announced on it; after a rollback: nothing.
  void RunAnnounced(TDBConnection& aConn);
  void DropAnnounced(TDBConnection& aConn);

  // Library folder groups (worker connection, inside the unit of work).
  int32_t WorkerAddGroupByResourcePath(int32_t aParentGroupId, int32_t aResPathId, const std::string& aName,
                                       bool aLinked);
  void CopyFolderTreeToGroups(int32_t aId);
  void SyncLibraryGroups(int32_t aId);
  void EnsureFolderGroup(int32_t aFolderId, int32_t aEntryId, int32_t aLibFolderId, int32_t& aRootGroup,
                         const std::string& aName);
  void RemoveDeletedFolders(int32_t aFolderId, int32_t aRootGroup);
  void RemoveVanishedFiles(int32_t aFolderId, int32_t aRootGroup);
  bool SyncGroupFonts(int32_t aLibTreeL, int32_t aLibTreeR, int32_t aRootGroup);
  // The group linked to aFolderId within aRootGroup's range; -1 when there is none.
  int32_t FindLinkedGroup(int32_t aFolderId, int32_t aRootGroup);
  // Deletes the groups in [aL, aR] with their memberships and closes the gap (aConn's statements).
  void DeleteGroupRange(TDBConnection& aConn, int32_t aL, int32_t aR);
  // Caller side, inside RemoveEntry.
  void DeleteEntryGroups(int32_t aIndex);

  // Statement helpers.
  std::unique_ptr<TDBQuery> PrepareOn(TDBConnection& aConn, std::string_view aName, std::string_view aSQL);
  std::unique_ptr<TDBResultSet> Select(TDBConnection& aConn, std::string_view aSQL, std::initializer_list<int64_t> aArgs,
                                       std::string_view aError);
  void Exec(TDBConnection& aConn, std::string_view aSQL, std::initializer_list<int64_t> aArgs, std::string_view aError);
  char ProviderLetterFor(const std::string& aPath);
  std::string WithDelimiter(const std::string& aPath) const;
  std::string LibraryFolder(const std::string& aPath);
  void RefuseRegisteredFolder(const std::string& aPath, int32_t aOwnId);
  // Refuses a local folder (in its stored form) that aRequester may not read; one that does not
  // exist is left to the walk, which finds nothing there.
  void RefuseUnreadableFolder(const std::string& aPath, std::optional<uint32_t> aRequester);

  std::recursive_mutex fCallerLock;
  std::unique_ptr<TMREWSClient> fCallerDBSync;
  std::unique_ptr<TDBConnection> fCallerDBConn;
  std::unique_ptr<TMREWSClient> fWorkerDBSync;
  std::unique_ptr<TDBConnection> fWorkerDBConn;
  std::unique_ptr<platform::Event> fWakeEvent;
  std::unique_ptr<platform::Event> fThreadSleep;
  bool fLocked = false;
  std::unique_ptr<TDBQuery> fSelRefresh;
  std::unique_ptr<TDBQuery> fSelRefreshData;
  std::unique_ptr<TDBQuery> fListQuery;
  std::unique_ptr<TDBQuery> fSelResPathId;
  std::unique_ptr<TDBQuery> fAddFontsToGrp;
  std::unique_ptr<TDBQuery> fSelParent;
  TChangeNotifier* fChangeNotifier = nullptr;
  TCycleManager* fCycleManager = nullptr;
  TFontLocator* fFontLocator = nullptr;
  // The font operator and the user-data manager; no such modules exist in this build.
  TAbstractKerndaleModule* fFontOperator = nullptr;
  TAbstractKerndaleModule* fUserdataManager = nullptr;
  std::vector<std::function<void()>> fWorkerAnnounced;  // worker thread only
  std::vector<std::function<void()>> fCallerAnnounced;  // under fCallerLock
  std::atomic<bool> fCycleComplete{false};
  std::atomic<int32_t> fPassCount{0};
};

}  // namespace vm
