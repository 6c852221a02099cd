#pragma once
// The plug-in manager module: one row per known plug-in in the main database's "plugins" table;
// runs a plug-in's installer or uninstaller when an administrator asks and keeps the row's
// installation and status columns up to date. Every row change is followed by a plug-in manager
// change broadcast.
//
// Installers and uninstallers are outside programs and run only when:
//   - the request comes from an administrator: the service's own user, root, or a member of the
//     group the font operator's administrators setting names (TFontOperator::MayChangeMachine);
//   - the file lies under the plug-ins folder, and its signature (installer.h) verifies; an
//     installer's SHA-256 digest must also equal the row's installer_crc;
//   - its bytes, read once and checked, are run from a private copy (so the file cannot be swapped
//     after the checks), with an argument vector, never through a shell, with a time limit.
// The host-application checks read the platform registry, the file system and the process table
// (pluginmanager/appmeta.h).
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "service/kerndale/modules.h"

namespace vm {

class TApplicationMetaData;
class TChangeNotifier;
class TDBConnection;
class TDBQuery;
class TDBResultSet;
class TMREWSClient;
class TMREWSynchronizer;

VM_EXCEPTION(TPluginManagerException, EKerndaleModuleException);

// The values of the "statuscode" column.
enum TPluginStatus : int32_t {
  psIdle = 0,
  psNoInstaller = 1,
  psInstallerMissing = 2,
  psInstallerRejected = 3,
  psInstallerFailed = 4,
  psUninstallerFailed = 5,
  psAppNotInstalled = 6,
  psAppRunning = 7,
  psUninstallerMissing = 8,
  psInstalling = 9,
  psUninstalling = 10,
  psMetaDataFailed = 13,
};

class TPluginManager : public TKerndaleModule {
  VM_CLASS(TPluginManager, TPluginManagerException)
  std::string_view LogTagName() const override { return "Modules.PluginManager"; }

  // The exit code reported for an installer stopped after the time limit.
  static constexpr int32_t kStillActive = 259;
  // How long an installer or uninstaller may run.
  static inline std::atomic<uint32_t> InstallerTimeoutMs{120000};

  explicit TPluginManager(TKerndaleInstance& aService);
  TPluginManager(TKerndaleInstance& aService, TMREWSynchronizer* aSync);
  ~TPluginManager() override;

  void Load() override;
  void Start() override;
  void Unload() override;
  void SetChangeNotifier(TChangeNotifier* aNotifier) { fChangeNotifier = aNotifier; }

  // Whether user aUid may install, uninstall and update plug-ins.
  static bool MayAdminister(uint32_t aUid);

  // Every row and column of "plugins"; the caller owns the result.
  std::unique_ptr<TDBResultSet> ListEntries();
  // The installer's exit code, or -1 when none was run. aRequesterUid: the user asking; raises
  // when that user may not administer plug-ins, or when an operation on the plug-in is running.
  int32_t InstallPlugin(int32_t aPluginId, uint32_t aRequesterUid);
  int32_t UnInstallPlugin(int32_t aPluginId, uint32_t aRequesterUid);
  // Uninstalls, then installs when that returned 0.
  int32_t UpdatePlugin(int32_t aPluginId, uint32_t aRequesterUid);

  // Rows left in status 9 or 10 by a run that ended during an operation go back to 0.
  void ResetInterrupted();
  // Evaluates every row's metadata and finds the installed plug-in files (run at start). Its row
  // updates are written in one transaction under one write access; the change broadcasts of the
  // updates follow once they are committed.
  void Refresh();

 private:
  struct TRow;
  class TBusy;
  bool ReadRow(int32_t aPluginId, TRow& aRow);
  // The refresh of one row, inside the refresh's transaction.
  void RefreshRow(int32_t aPluginId);
  int32_t DoInstall(int32_t aPluginId);
  int32_t DoUnInstall(int32_t aPluginId);
  // Evaluates aMetaData into aMeta and stores the application data of the row; false when the
  // text could not be evaluated.
  bool EvaluateAppData(int32_t aPluginId, const std::string& aMetaData, TApplicationMetaData& aMeta);
  void SetAppData(int32_t aPluginId, bool aAvailable, const std::string& aPath);
  void SetInstalled(int32_t aPluginId, bool aInstalled, const std::string& aInstallPath,
                    const std::string& aUninstallPath, uint64_t aVersion);
  void SetStatus(int32_t aPluginId, int32_t aCode);
  void Update(const char* aSQL, const std::function<void(TDBQuery&)>& aBind, const char* aErrorFormat);
  void Broadcast();
  // Checks aFile (its signature; aDigest and aVersion when not null) and copies the checked bytes to
  // a private folder: aProgram is the copy. False when a check failed (nothing is left behind).
  bool StageChecked(const std::string& aFile, const std::string* aDigest, const uint64_t* aVersion, int32_t aPluginId,
                    std::string& aProgram);
  // Runs the copy with aArgs and removes it: the exit code, kStillActive after the time limit, -1
  // when it could not be started.
  int32_t RunStaged(const std::string& aProgram, const std::vector<std::string>& aArgs, bool aInstaller);

  std::unique_ptr<TMREWSClient> fDBSync;
  std::unique_ptr<TDBConnection> fDBConn;
  std::unique_ptr<TDBQuery> fListQuery;
  // Recursive: the refresh holds it across its reads and updates.
  std::recursive_mutex fDBLock;
  // While the refresh writes (guarded by fDBLock): the updates run inside its transaction and
  // its write access, and their broadcasts are counted until the commit.
  bool fBatching = false;
  int32_t fHeldBroadcasts = 0;
  TChangeNotifier* fChangeNotifier = nullptr;
  std::mutex fBusyLock;  // guards fBusy
  std::set<int32_t> fBusy;
};

}  // namespace vm
