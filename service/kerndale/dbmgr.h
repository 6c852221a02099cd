#pragma once
// The service's three databases and the managers through which every component opens its own
// connections to them: the main database "fonts.db3" and the views database "views.db3" in the
// data folder, the vault database "vault.vlt" in the vault folder.
//
// A manager is a class used only through class-level operations (TDBMgr<Manager>): each keeps
// the file path (taken once), the number of connections opened and the text of its last failed
// check. A new connection is prepared (busy time-out, foreign keys, no recursive triggers, temp
// store in memory, truncated journal); a views connection also sees the main database under the
// schema name fonts. CheckDatabaseUpgrade checks the version row of a database and runs the
// embedded upgrade scripts (dbmgr/upgrade.h) until the version the service expects.
//
// The service never creates a database: the installation lays down the base databases once
// (CreateBaseDatabases) and the service's start upgrades them.
#include <atomic>
#include <functional>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "common/utils/exceptions.h"
#include "service/db.h"

namespace vm {

// The folders of the service, each ending in "/".
struct TServiceFolders {
  std::string DataFolder;
  std::string VaultFolder;
  std::string CacheFolder;
  std::string PluginsFolder;
};

// The key of the machine registry whose values DataPath, VaultPath and CachePath replace the
// default folders.
inline constexpr std::string_view kServiceRegistryKey = "Software\\Velmora\\Kerndale\\";
// The value of that key that names the SQLite library the service loads instead of the default one.
inline constexpr std::string_view kSQLiteLibraryValue = "SQLiteLibrary";
// The SQLite library the service loads: that registry value when set, else the loader's default
// (the one beside the running program, else the system's). Tools that check the service's
// databases load the same one.
std::string KerndaleSQLiteLibraryPath();
// The same for the service program's folder aProgramDir (a tool looking at the installed service).
std::string KerndaleSQLiteLibraryPath(const std::string& aProgramDir);

// Reads the folders now: the defaults under the common application data folder, each replaced by
// its registry value when that reads as a non-empty text ("/" appended when missing).
TServiceFolders ReadServiceFolders();
// The process's folders: read at first use and fixed for the life of the process.
TServiceFolders ServiceFolders();
// Forgets the folders and the managers' database paths, so that the next use reads them again:
// for test programs whose cases each run under a root of their own.
void ForgetServiceFolders();
std::string DataFolder();
std::string VaultFolder();
std::string CacheFolder();
std::string PluginsFolder();
std::string MainDatabaseFile();
std::string ViewsDatabaseFile();
std::string VaultDatabaseFile();

inline constexpr double kMainDatabaseVersion = 1.24;
inline constexpr double kViewsDatabaseVersion = 1.06;
inline constexpr double kVaultDatabaseVersion = 1.04;

// Result codes of CheckDatabaseUpgrade.
enum TDBCheckCode : int {
  dbcOk = 0,
  dbcReadOnly = 1,
  dbcNoVersion = 2,
  dbcNewer = 3,
  dbcDifferent = 4,
  dbcNoConnection = 5,
  dbcDamaged = 6,  // empty, not a database, or failing the engine's quick check
};

// Checks that aPath holds a sound SQLite database before anything writes to it: an empty file, a
// file that is no database and a database failing the engine's quick check (PRAGMA quick_check;
// with aThorough its full check, PRAGMA integrity_check, which also compares every index with its
// table) give false with a text that names the file and the problem. The file is only read. A
// file that does not exist passes (opening it reports that).
bool CheckDatabaseContent(const std::string& aPath, std::string& aError, bool aThorough = false);

// The version row of __dbinfo read as a decimal number ("." separator); -1 when there is no row
// or its text is not a number.
double ReadDatabaseVersionOf(TDBConnection& aConn);
// Whether the service takes a database whose version row reads aVersion (ReadDatabaseVersionOf)
// where it expects aExpectedVersion: dbcOk for that version or an older one (which it upgrades),
// else dbcNoVersion or dbcNewer with the reason in aError.
int CheckDatabaseVersion(double aVersion, double aExpectedVersion, std::string& aError);
// The process-wide part of preparing a connection; raises through aRaiser's exception class.
void PrepareConnection(TDBConnection& aConnection, const ExceptionClass& aRaiser);

// Built-in per-connection temporary tables ("registry", "active_installed", "wm_fontchange",
// "active_loaded", "active_unknown") and views ("groups", "install_cache"), created as
// "__temp__" + name. False for a name without a definition or when the statement fails.
bool CreateTempTable(std::string_view aName, TDBConnection& aConn);
bool CreateTempView(std::string_view aName, TDBConnection& aConn);

// Connections opened ahead on worker threads while the service creates its modules, each of which
// opens its own: every one is opened and prepared exactly as NewConnection does it, and
// NewConnection hands out a ready one, under its caller's name, instead of opening one itself.
// The stock exists from its construction to its destruction (one at a time in a process); what
// it has not handed out by then is closed. A manager whose connection fails to open ahead is no
// longer stocked, so that its callers open theirs themselves and see the error.
class TDBConnectionStock {
 public:
  struct TSource {
    const void* Key;  // the manager
    std::function<std::unique_ptr<TDBConnection>()> Open;
  };
  // aWorkers threads keep up to aAhead connections ready (or being opened) for each source.
  TDBConnectionStock(std::vector<TSource> aSources, int aWorkers, int aAhead);
  ~TDBConnectionStock();
  TDBConnectionStock(const TDBConnectionStock&) = delete;
  TDBConnectionStock& operator=(const TDBConnectionStock&) = delete;

  // A ready connection of the manager aKey from the running stock (waiting for one that is being
  // opened), or nullptr when there is no stock, the manager is not stocked or none is coming.
  static std::unique_ptr<TDBConnection> Take(const void* aKey);
  // Connections handed out and opened ahead so far (diagnostics and tests).
  int32_t HandedOut() const;
  int32_t Opened() const;

  struct TState;  // (dbmgr.cpp)

 private:
  std::unique_ptr<TState> fState;
};

template <class TMgr>
class TDBMgr : public TObjectEx {
 public:
  // The database file (DatabaseFileName, asked once and kept).
  static std::string Path();
  // A new connection to the database, prepared; the caller owns it. Raises "Database does not
  // exist! "%s"", "Database is read only!" or the preparation's error text.
  static std::unique_ptr<TDBConnection> NewConnection(const std::string& aName);
  static std::unique_ptr<TDBConnection> NewConnection(std::string_view aFormat, FormatArgs aArgs);
  // The source through which a TDBConnectionStock opens this manager's connections ahead.
  static TDBConnectionStock::TSource StockSource();
  // Compacts the database; raises "Query failed: %s".
  static void Vacuum();
  // Checks the database (CheckDatabaseContent first: a damaged file gives dbcDamaged and stays
  // untouched) and upgrades it towards aExpectedVersion; answers a TDBCheckCode with the reason in
  // aError. Exceptions of the upgrade pass on.
  static int CheckDatabaseUpgrade(double aExpectedVersion, std::string& aError);
  static double ReadDatabaseVersion(TDBConnection& aConn) { return ReadDatabaseVersionOf(aConn); }
  // The text of the last failed check.
  static std::string CheckError();
  static int32_t ConnectionCount() { return fConnectionCount.load(); }
  // The next Path asks DatabaseFileName again (see ForgetServiceFolders).
  static void ForgetPath() {
    std::lock_guard guard(fLock);
    fPathTaken = false;
    fPath.clear();
  }

  // Class-level hooks; a manager declares its own to replace them.
  static void ConnectionOpened(TDBConnection& aConnection) {
    PrepareConnection(aConnection, TMgr::StaticExceptionClass());
  }
  static void FirstConnectionOpened(TDBConnection&) {}
  static void AfterUpgradeStep(TDBConnection&, double, double) {}
  static void BeforeUpgradeStep(TDBConnection&, double, double) {}

 protected:
  static void SetCheckError(std::string aError) {
    std::lock_guard guard(fLock);
    fCheckError = std::move(aError);
  }

 private:
  static inline std::mutex fLock;  // guards fPath, fPathTaken and fCheckError
  static inline std::string fPath;
  static inline bool fPathTaken = false;
  static inline std::string fCheckError;
  static inline std::atomic<int32_t> fConnectionCount{0};
};

class TMainDBMgr : public TDBMgr<TMainDBMgr> {
  VM_CLASS(TMainDBMgr, Exception)
  static std::string UpgradeSection() { return "RCDBMAIN"; }
  static std::string DatabaseFileName() { return MainDatabaseFile(); }
  static void AfterUpgradeStep(TDBConnection& aConn, double aBeforeVersion, double aAfterVersion);
  // True when the database is usable at 1.24; otherwise CheckError holds the reason. A usable
  // database also loses the known foundries whose foundry row is gone.
  static bool CanUseDatabase();

  // Upgrade tasks (public for tests): numbering the folder tree as a nested set from the root
  // row 0, and recomputing the name signatures. Raise "Query failed: %s".
  static void RebuildResourcePathsTree(TDBConnection& aConn);
  static void UpgradeSignatures(TDBConnection& aConn);
};

class TViewDBMgr : public TDBMgr<TViewDBMgr> {
  VM_CLASS(TViewDBMgr, Exception)
  static std::string UpgradeSection() { return "RCDBVIEWS"; }
  static std::string DatabaseFileName() { return ViewsDatabaseFile(); }
  // The common steps, then the main database attached as fonts (its path bound as a parameter).
  static void ConnectionOpened(TDBConnection& aConnection);
  static bool CanUseDatabase();
};

class TVaultDBMgr : public TDBMgr<TVaultDBMgr> {
  VM_CLASS(TVaultDBMgr, Exception)
  static std::string UpgradeSection() { return "RCDBVAULT"; }
  static std::string DatabaseFileName() { return VaultDatabaseFile(); }
  static bool CanUseDatabase();
};

// Lays down the base databases (version 1.02, UTF-16le) that do not exist yet: fonts.db3 and
// views.db3 in aDataFolder, vault.vlt in aVaultFolder (folders are created). Each file is built
// beside its place and moved there when complete. Answers the number of files made; raises
// Exception with the failing statement's error. The SQLite library must be loaded.
int CreateBaseDatabases(const std::string& aDataFolder, const std::string& aVaultFolder);
// The same in the service's folders.
int CreateBaseDatabases();

}  // namespace vm

#include "service/kerndale/dbmgr_impl.h"
