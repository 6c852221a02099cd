#include "service/kerndale/dbmgr.h"

#include <algorithm>
#include <charconv>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <thread>
#include <vector>

#include "common/Ncl/System.h"
#include "common/debug/logging.h"
#include "common/hashing/crc32.h"
#include "common/utils/strings.h"
#include "platform/paths.h"
#include "platform/registry.h"
#include "service/db/sqlite3/api/loader.h"

namespace vm {

namespace fs = std::filesystem;

// ---- Folders ----

namespace {

std::string WithTrailingSlash(std::string aPath) {
  if (aPath.empty() || aPath.back() != '/') aPath += '/';
  return aPath;
}

// The folder that holds the service's folders unless the registry moves them.
std::string ServiceBaseFolder() { return WithTrailingSlash(TSystemUtils::GetPublicPath()) + "Velmora Kerndale/"; }

}  // namespace

TServiceFolders ReadServiceFolders() {
  const std::string base = ServiceBaseFolder();
  TServiceFolders folders{base + "data/", base + "vault/", base + "cache/", base + "plugins/"};
  std::unique_ptr<platform::RegistryKey> key =
      platform::RegistryKey::Open(platform::RegistryHive::LocalMachine, kServiceRegistryKey);
  if (key) {
    // A value that cannot be read, or reads as empty, leaves its folder at the default.
    auto read = [&key](std::string_view aName, std::string& aFolder) {
      std::string value;
      if (key->ReadString(aName, value) && !value.empty()) aFolder = WithTrailingSlash(value);
    };
    read("DataPath", folders.DataFolder);
    read("VaultPath", folders.VaultFolder);
    read("CachePath", folders.CacheFolder);
  }
  return folders;
}

namespace {
std::mutex gFoldersLock;  // guards gFolders
std::optional<TServiceFolders> gFolders;
}  // namespace

TServiceFolders ServiceFolders() {
  std::lock_guard guard(gFoldersLock);
  if (!gFolders) gFolders = ReadServiceFolders();
  return *gFolders;
}

void ForgetServiceFolders() {
  {
    std::lock_guard guard(gFoldersLock);
    gFolders.reset();
  }
  TMainDBMgr::ForgetPath();
  TViewDBMgr::ForgetPath();
  TVaultDBMgr::ForgetPath();
}

std::string DataFolder() { return ServiceFolders().DataFolder; }
std::string VaultFolder() { return ServiceFolders().VaultFolder; }
std::string CacheFolder() { return ServiceFolders().CacheFolder; }
std::string PluginsFolder() { return ServiceFolders().PluginsFolder; }
std::string KerndaleSQLiteLibraryPath() { return KerndaleSQLiteLibraryPath(TSystemUtils::AppPath()); }

std::string KerndaleSQLiteLibraryPath(const std::string& aProgramDir) {
  auto key = platform::RegistryKey::Open(platform::RegistryHive::LocalMachine, kServiceRegistryKey);
  std::string path;
  if (key && key->ReadString(kSQLiteLibraryValue, path) && !path.empty()) return path;
  return TSQLite3ModuleLoader::DefaultLibraryPath(aProgramDir);
}

std::string MainDatabaseFile() { return DataFolder() + "fonts.db3"; }
std::string ViewsDatabaseFile() { return DataFolder() + "views.db3"; }
std::string VaultDatabaseFile() { return VaultFolder() + "vault.vlt"; }

// ---- Connections ----

namespace dbmgr_detail {

void Log(std::string_view aFormat, FormatArgs aArgs) { TLogCollector::LogString(SafeFormat(aFormat, aArgs), ltInfo); }

void CheckDatabaseFile(const std::string& aPath, const ExceptionClass& aRaiser) {
  std::error_code ec;
  fs::file_status status = fs::status(aPath, ec);
  if (ec || !fs::is_regular_file(status)) {
    RaiseException(aRaiser, SafeFormat("Database does not exist! \"%s\"", {aPath}));
  }
  constexpr fs::perms kWrite = fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write;
  if ((status.permissions() & kWrite) == fs::perms::none) RaiseException(aRaiser, "Database is read only!");
}

std::unique_ptr<TSQLite3Connection> OpenExisting(const std::string& aPath, const std::string& aName,
                                                 const ExceptionClass& aRaiser, bool aLog) {
  CheckDatabaseFile(aPath, aRaiser);
  auto conn = std::make_unique<TSQLite3Connection>(aName);
  conn->SetCreateIfMissing(false);
  if (aLog) Log("Opening database connection \"%s\" to \"%s\"", {aName, aPath});
  if (!conn->Connect(aPath)) {
    RaiseException(aRaiser, SafeFormat("Failed to open database \"%s\": %s", {aPath, conn->GetLastError()}));
  }
  return conn;
}

}  // namespace dbmgr_detail

// ---- Connections opened ahead ----

struct TDBConnectionStock::TState {
  struct TShelf {
    TSource Source;
    std::deque<std::unique_ptr<TDBConnection>> Ready;
    int Opening = 0;
    bool Failed = false;
  };
  std::mutex Lock;  // guards everything below
  std::condition_variable Changed;
  std::vector<std::unique_ptr<TShelf>> Shelves;
  size_t Next = 0;  // the shelf a worker looks at first
  int Ahead = 0;
  bool Ending = false;
  int32_t HandedOut = 0;
  int32_t Opened = 0;
  std::vector<std::thread> Workers;

  // The shelf that wants another connection, or nullptr; the caller holds Lock.
  TShelf* Wanting() {
    for (size_t n = 0; n < Shelves.size(); ++n) {
      TShelf& shelf = *Shelves[(Next + n) % Shelves.size()];
      if (!shelf.Failed && static_cast<int>(shelf.Ready.size()) + shelf.Opening < Ahead) {
        Next = (Next + n + 1) % Shelves.size();
        return &shelf;
      }
    }
    return nullptr;
  }

  void Work() {
    std::unique_lock lock(Lock);
    for (;;) {
      TShelf* shelf = nullptr;
      Changed.wait(lock, [&] { return Ending || (shelf = Wanting()) != nullptr; });
      if (Ending) return;
      ++shelf->Opening;
      lock.unlock();
      std::unique_ptr<TDBConnection> conn;
      try {
        conn = shelf->Source.Open();
      } catch (...) {
        // The callers open their own and see why.
        conn.reset();
      }
      lock.lock();
      --shelf->Opening;
      if (conn) {
        ++Opened;
        shelf->Ready.push_back(std::move(conn));
      } else {
        shelf->Failed = true;
      }
      Changed.notify_all();
    }
  }
};

namespace {
std::mutex gStockLock;  // guards gStock
TDBConnectionStock::TState* gStock = nullptr;
}  // namespace

TDBConnectionStock::TDBConnectionStock(std::vector<TSource> aSources, int aWorkers, int aAhead)
    : fState(std::make_unique<TState>()) {
  fState->Ahead = aAhead;
  for (TSource& source : aSources) {
    fState->Shelves.push_back(std::make_unique<TState::TShelf>());
    fState->Shelves.back()->Source = std::move(source);
  }
  for (int i = 0; i < aWorkers; ++i) fState->Workers.emplace_back([state = fState.get()] { state->Work(); });
  std::lock_guard guard(gStockLock);
  gStock = fState.get();
}

TDBConnectionStock::~TDBConnectionStock() {
  {
    std::lock_guard guard(gStockLock);
    if (gStock == fState.get()) gStock = nullptr;
  }
  {
    std::lock_guard lock(fState->Lock);
    fState->Ending = true;
  }
  fState->Changed.notify_all();
  for (std::thread& worker : fState->Workers) worker.join();
  for (const std::unique_ptr<TState::TShelf>& shelf : fState->Shelves) {
    for (std::unique_ptr<TDBConnection>& conn : shelf->Ready) {
      try {
        conn->Disconnect();
      } catch (const std::exception&) {
      }
    }
    shelf->Ready.clear();
  }
}

std::unique_ptr<TDBConnection> TDBConnectionStock::Take(const void* aKey) {
  // Held while taking, so that the stock cannot end meanwhile.
  std::lock_guard guard(gStockLock);
  TState* state = gStock;
  if (state == nullptr) return nullptr;
  std::unique_lock lock(state->Lock);
  auto found = std::find_if(state->Shelves.begin(), state->Shelves.end(),
                            [aKey](const std::unique_ptr<TState::TShelf>& s) { return s->Source.Key == aKey; });
  if (found == state->Shelves.end()) return nullptr;
  TState::TShelf* shelf = found->get();
  state->Changed.wait(lock, [&] { return !shelf->Ready.empty() || shelf->Opening == 0; });
  if (shelf->Ready.empty()) return nullptr;
  std::unique_ptr<TDBConnection> conn = std::move(shelf->Ready.front());
  shelf->Ready.pop_front();
  ++state->HandedOut;
  state->Changed.notify_all();
  return conn;
}

int32_t TDBConnectionStock::HandedOut() const {
  std::lock_guard lock(fState->Lock);
  return fState->HandedOut;
}

int32_t TDBConnectionStock::Opened() const {
  std::lock_guard lock(fState->Lock);
  return fState->Opened;
}

bool CheckDatabaseContent(const std::string& aPath, std::string& aError, bool aThorough) {
  std::error_code ec;
  const fs::file_status status = fs::status(aPath, ec);
  if (ec || !fs::is_regular_file(status)) return true;
  const uintmax_t size = fs::file_size(aPath, ec);
  if (!ec && size == 0) {
    aError = SafeFormat("The database \"%s\" is empty", {aPath});
    return false;
  }
  TSQLite3Connection conn("Integrity check");
  conn.SetCreateIfMissing(false);
  if (!conn.Connect(aPath)) {
    aError = SafeFormat("The database \"%s\" cannot be opened: %s", {aPath, conn.GetLastError()});
    return false;
  }
  conn.SetBusyTimeOut(4000);
  // The check reads every page once: through a mapping of the file rather than copied into the
  // cache. The connection is closed right after.
  conn.Query("PRAGMA mmap_size = 1073741824", nullptr);
  // At most this many problems are named; the engine lists up to 100.
  constexpr int kReported = 5;
  std::unique_ptr<TDBResultSet> rows = conn.NewResultSet();
  bool ok = conn.Query(aThorough ? "PRAGMA integrity_check" : "PRAGMA quick_check", rows.get());
  if (!ok) {
    const int code = sqlite3api::sqlite3_extended_errcode(conn.Handle()) & 0xFF;
    if (code == sqlite3api::SQLITE_NOTADB) {
      aError = SafeFormat("The file \"%s\" is not a database", {aPath});
    } else if (code == sqlite3api::SQLITE_CORRUPT) {
      aError = SafeFormat("The database \"%s\" is damaged: %s", {aPath, conn.GetLastError()});
    } else {
      aError = SafeFormat("The database \"%s\" cannot be read: %s", {aPath, conn.GetLastError()});
    }
  } else {
    std::string problems;
    int count = 0;
    TDBRow* row = nullptr;
    while (rows->FetchRow(row)) {
      const std::string text = row->FieldCount() > 0 && !row->FieldByIndex(0)->IsNull()
                                   ? row->FieldByIndex(0)->AsWideString()
                                   : std::string();
      if (text == "ok") continue;
      if (count++ < kReported) problems += (problems.empty() ? "" : "; ") + text;
    }
    if (count > kReported) problems += SafeFormat(" (and %d more)", {count - kReported});
    if (count > 0) {
      ok = false;
      aError = SafeFormat("The database \"%s\" is damaged: %s", {aPath, problems});
    }
  }
  rows.reset();
  conn.Disconnect();
  return ok;
}

void PrepareConnection(TDBConnection& aConnection, const ExceptionClass& aRaiser) {
  if (auto* sqlite = dynamic_cast<TSQLite3Connection*>(&aConnection)) sqlite->SetBusyTimeOut(4000);
  if (!aConnection.Query("PRAGMA foreign_keys=on", nullptr)) {
    RaiseException(aRaiser, "Failed to enable foreign key support!");
  }
  if (!aConnection.Query("PRAGMA recursive_triggers=off", nullptr)) {
    RaiseException(aRaiser, "Failed to disable recursive trigger support!");
  }
  if (!aConnection.Query("PRAGMA temp_store=2", nullptr)) RaiseException(aRaiser, "Failed to set temp_store");
  if (!aConnection.Query("PRAGMA journal_mode=truncate", nullptr)) {
    RaiseException(aRaiser, "Failed to set journal mode!");
  }
}

double ReadDatabaseVersionOf(TDBConnection& aConn) {
  try {
    std::unique_ptr<TDBResultSet> rs = aConn.NewResultSet();
    if (!aConn.Query("SELECT value FROM __dbinfo WHERE name='version'", rs.get())) return -1;
    TDBRow* row = nullptr;
    if (!rs->FetchRow(row) || row == nullptr || row->FieldCount() < 1) return -1;
    const std::string text = row->FieldByIndex(0)->AsWideString();
    const char* first = text.data();
    const char* last = text.data() + text.size();
    while (first < last && *first == ' ') ++first;
    while (last > first && last[-1] == ' ') --last;
    double value = 0;
    auto [end, ec] = std::from_chars(first, last, value, std::chars_format::fixed);
    if (ec != std::errc() || end != last || first == last) return -1;
    return value;
  } catch (const std::exception&) {
    return -1;
  }
}

int CheckDatabaseVersion(double aVersion, double aExpectedVersion, std::string& aError) {
  if (aVersion == -1) {
    aError = "The database does not contain version information!";
    return dbcNoVersion;
  }
  if (aVersion > aExpectedVersion) {
    aError = SafeFormat("The database version (%f) is newer than the application expects (%f)",
                        {aVersion, aExpectedVersion});
    return dbcNewer;
  }
  return dbcOk;
}

// ---- Temporary tables and views ----

namespace {

const std::map<std::string, std::string, std::less<>>& TempTables() {
  static const std::map<std::string, std::string, std::less<>> tables = {
      {"registry",
       "id INTEGER NOT NULL PRIMARY KEY AUTOINCREMENT, name TEXT NOT NULL, path TEXT NOT NULL, signature INTEGER "
       "NOT NULL"},
      {"active_installed",
       "id INTEGER NOT NULL PRIMARY KEY AUTOINCREMENT, collection_id INTEGER NOT NULL, resource_id INTEGER NOT "
       "NULL, valid CHAR(1) NOT NULL, name TEXT NOT NULL, path TEXT NOT NULL, signature INTEGER NOT NULL, "
       "unclocation CHAR(1) NOT NULL DEFAULT 'N', pending_collection INTEGER NOT NULL DEFAULT -1"},
      {"wm_fontchange",
       "id INTEGER NOT NULL PRIMARY KEY AUTOINCREMENT, fullfontname TEXT NOT NULL, signature INTEGER NOT NULL, "
       "family TEXT NOT NULL, style TEXT NOT NULL, italic CHAR(1) NOT NULL, symbol CHAR(1) NOT NULL, monospaced "
       "CHAR(1) NOT NULL, weight INTEGER NOT NULL, fonttype INTEGER NOT NULL, wintype INTEGER NOT NULL"},
      {"active_loaded",
       "id INTEGER NOT NULL PRIMARY KEY AUTOINCREMENT, fontchange_id INTEGER NOT NULL, font_id INTEGER NOT NULL, "
       "resource_id INTEGER NOT NULL"},
      {"active_unknown", "fontchange_id INTEGER NOT NULL"},
  };
  return tables;
}

const std::map<std::string, std::string, std::less<>>& TempViews() {
  static const std::map<std::string, std::string, std::less<>> views = {
      {"groups",
       "SELECT g.id, g.tree_l, g.tree_r, g.name, g.comment, g.icon, (SELECT COUNT(*) FROM groups_fonts m WHERE "
       "m.group_id = g.id) AS count, (SELECT COUNT(DISTINCT m.font_id) FROM groups c JOIN groups_fonts m ON "
       "m.group_id = c.id WHERE c.tree_r BETWEEN g.tree_l AND g.tree_r) AS rcount, l.id AS libraryid, rp.path AS path, l.provider "
       "AS provider, l.flags AS flags FROM groups g LEFT JOIN library l ON l.group_id = g.id LEFT JOIN "
       "resource_paths rp ON rp.id = g.resource_paths_id WHERE rcount > 0 OR g.parent_id = 0 OR rp.path IS NULL "
       "ORDER BY g.tree_l"},
      {"install_cache",
       "SELECT f.id AS font_id, d.fonttype_id AS fonttype_id, f.installed AS installed, f.loaded AS loaded, "
       "f.resource_id AS resource_id, UPPER(d.fullfontname) AS fullfontname, d.version AS version FROM fonts f "
       "JOIN fonts_data d ON d.font_id = f.id WHERE f.installed = 'Y' OR f.loaded = 'Y' UNION ALL SELECT -1, -1, "
       "'N', 'Y', -1, UPPER(u.fullfontname), u.fonttype FROM active_unknown u"},
  };
  return views;
}

}  // namespace

bool CreateTempTable(std::string_view aName, TDBConnection& aConn) {
  auto it = TempTables().find(aName);
  if (it == TempTables().end()) return false;
  return aConn.Query("CREATE TEMPORARY TABLE __temp__" + it->first + "(" + it->second + ");", nullptr);
}

bool CreateTempView(std::string_view aName, TDBConnection& aConn) {
  auto it = TempViews().find(aName);
  if (it == TempViews().end()) return false;
  return aConn.Query("CREATE TEMPORARY VIEW __temp__" + it->first + " AS " + it->second + ";", nullptr);
}

// ---- Main database ----

namespace {

[[noreturn]] void QueryFailed(TDBConnection& aConn) {
  RaiseErrorOf<TMainDBMgr>(SafeFormat("Query failed: %s", {aConn.GetLastError()}));
}

int32_t Signature(std::string_view aText) { return static_cast<int32_t>(TCRC32Hash::HashString(aText)); }

std::string FieldText(TDBRow* aRow, int32_t aIndex) {
  TDBField* field = aRow->FieldByIndex(aIndex);
  return field->IsNull() ? std::string() : field->AsWideString();
}

// Numbers the row aId and its subtree from aLeft; aNext gets the value after its right bound.
// aSeen stops a damaged tree (a row that is its own ancestor) from looping.
void NumberTree(TDBConnection& aConn, int64_t aId, int64_t aLeft, int64_t& aNext, std::set<int64_t>& aSeen) {
  aSeen.insert(aId);
  std::vector<int64_t> children;
  {
    std::unique_ptr<TDBResultSet> rs = aConn.NewResultSet();
    if (!aConn.Query("SELECT id FROM resource_paths WHERE parent_id=%d", {aId}, rs.get())) QueryFailed(aConn);
    TDBRow* row = nullptr;
    while (rs->FetchRow(row)) children.push_back(row->FieldByIndex(0)->AsInt64());
  }
  int64_t counter = aLeft + 1;
  for (int64_t child : children) {
    if (aSeen.count(child) != 0) continue;
    NumberTree(aConn, child, counter, counter, aSeen);
  }
  if (!aConn.Query("UPDATE resource_paths SET tree_l=%d, tree_r=%d WHERE id=%d", {aLeft, counter, aId}, nullptr)) {
    QueryFailed(aConn);
  }
  aNext = counter + 1;
}

}  // namespace

void TMainDBMgr::RebuildResourcePathsTree(TDBConnection& aConn) {
  dbmgr_detail::Log("Upgrading resource_paths table to version 1.09!", {});
  int64_t next = 0;
  std::set<int64_t> seen;
  NumberTree(aConn, 0, 0, next, seen);
}

void TMainDBMgr::UpgradeSignatures(TDBConnection& aConn) {
  dbmgr_detail::Log("Upgrading signatures to version 1.20!", {});
  auto run = [&aConn](const char* aSelect, const std::function<bool(TDBRow*)>& aUpdate) {
    std::unique_ptr<TDBResultSet> rs = aConn.NewResultSet();
    if (!aConn.Query(aSelect, rs.get())) QueryFailed(aConn);
    TDBRow* row = nullptr;
    while (rs->FetchRow(row)) {
      if (!aUpdate(row)) QueryFailed(aConn);
    }
  };
  run("SELECT id, section, name FROM settings", [&aConn](TDBRow* aRow) {
    return aConn.Query("UPDATE settings SET sectionsig=%d, namesig=%d WHERE id=%d",
                       {Signature(FieldText(aRow, 1)), Signature(FieldText(aRow, 2)), aRow->FieldByIndex(0)->AsInt64()},
                       nullptr);
  });
  run("SELECT id, upname FROM families", [&aConn](TDBRow* aRow) {
    return aConn.Query("UPDATE families SET signature=%d WHERE id=%d",
                       {Signature(FieldText(aRow, 1)), aRow->FieldByIndex(0)->AsInt64()}, nullptr);
  });
  run("SELECT font_id, fullfontname FROM fonts_data", [&aConn](TDBRow* aRow) {
    return aConn.Query("UPDATE fonts_data SET signature3=%d WHERE font_id=%d",
                       {Signature(FieldText(aRow, 1)), aRow->FieldByIndex(0)->AsInt64()}, nullptr);
  });
  for (const char* table : {"resources", "resources_error"}) {
    const std::string select = SafeFormat("SELECT id, file_full_name FROM %s", {table});
    run(select.c_str(), [&aConn, table](TDBRow* aRow) {
      return aConn.Query("UPDATE %s SET signature3=%d WHERE id=%d",
                         {table, Signature(UpperCaseAscii(FieldText(aRow, 1))), aRow->FieldByIndex(0)->AsInt64()},
                         nullptr);
    });
  }
}

void TMainDBMgr::AfterUpgradeStep(TDBConnection& aConn, double aBeforeVersion, double aAfterVersion) {
  if (aBeforeVersion == 1.08 && aAfterVersion == 1.09) RebuildResourcePathsTree(aConn);
  if (aAfterVersion == 1.20) UpgradeSignatures(aConn);
}

bool TMainDBMgr::CanUseDatabase() {
  std::string error;
  const int code = CheckDatabaseUpgrade(kMainDatabaseVersion, error);
  SetCheckError(error);
  // The clean-up writes, so it runs only on a database that passed the check.
  if (code == dbcOk) {
    try {
      std::unique_ptr<TDBConnection> conn = NewConnection(std::string("Foundry Bug Fix"));
      conn->Query(
          "DELETE FROM foundries_known WHERE NOT EXISTS(SELECT NULL FROM foundries f WHERE f.id = foundry_id)",
          nullptr);
      conn->Disconnect();
    } catch (const std::exception&) {
      // The clean-up is best effort; the check's result stands.
    }
  }
  return code == dbcOk;
}

// ---- Views and vault databases ----

void TViewDBMgr::ConnectionOpened(TDBConnection& aConnection) {
  PrepareConnection(aConnection, StaticExceptionClass());
  std::unique_ptr<TDBQuery> attach = aConnection.NewQuery();
  if (!attach->Prepare("ATTACH DATABASE ? AS fonts") || !attach->BindText(MainDatabaseFile()) ||
      !attach->Execute(nullptr)) {
    RaiseErrorOf<TViewDBMgr>("Failed to attach fonts database!");
  }
}

bool TViewDBMgr::CanUseDatabase() {
  std::string error;
  const int code = CheckDatabaseUpgrade(kViewsDatabaseVersion, error);
  SetCheckError(error);
  return code == dbcOk;
}

bool TVaultDBMgr::CanUseDatabase() {
  std::string error;
  const int code = CheckDatabaseUpgrade(kVaultDatabaseVersion, error);
  SetCheckError(error);
  return code == dbcOk;
}

// ---- Base databases ----

namespace {

void CreateOne(const std::string& aFile, const char* aBaseName) {
  const std::string partial = aFile + ".new";
  std::error_code ec;
  std::string modeError;
  if (!platform::EnsureDataFolder(fs::path(aFile).parent_path(), modeError)) {
    RaiseException(ExceptionClassOf<Exception>(), SafeFormat("CreateBaseDatabases: %s", {modeError}));
  }
  fs::remove(partial, ec);
  fs::remove(partial + "-journal", ec);
  std::string script;
  TModuleResources resources;
  if (!resources.GetResouceContent("RCDBBASE", aBaseName, script)) {
    RaiseException(ExceptionClassOf<Exception>(),
                   SafeFormat("CreateBaseDatabases: base schema %s is missing", {aBaseName}));
  }
  {
    TSQLite3Connection conn(SafeFormat("Create %s", {aBaseName}));
    if (!conn.Connect(partial)) {
      RaiseException(ExceptionClassOf<Exception>(),
                     SafeFormat("CreateBaseDatabases: cannot create \"%s\": %s", {partial, conn.GetLastError()}));
    }
    // Private before anything is written; the engine's journal takes the file's mode and owner.
    if (!platform::RestrictDataPath(partial, modeError)) {
      RaiseException(ExceptionClassOf<Exception>(), SafeFormat("CreateBaseDatabases: %s", {modeError}));
    }
    // The encoding line of the script must come before anything is written, so no pragma that
    // writes runs first; the file is not in place until it is complete, so no syncing is needed.
    conn.Query("PRAGMA synchronous=OFF", nullptr);
    conn.Query("PRAGMA foreign_keys=on", nullptr);
    TDBUpgrader::RunScript(conn, script, ExceptionClassOf<Exception>());
    conn.Disconnect();
  }
  fs::rename(partial, aFile);
}

}  // namespace

int CreateBaseDatabases(const std::string& aDataFolder, const std::string& aVaultFolder) {
  RegisterServiceResources();
  const std::string data = WithTrailingSlash(aDataFolder);
  const std::string vault = WithTrailingSlash(aVaultFolder);
  const std::pair<std::string, const char*> files[] = {
      {data + "fonts.db3", "MAIN"}, {data + "views.db3", "VIEWS"}, {vault + "vault.vlt", "VAULT"}};
  int made = 0;
  for (const auto& [file, base] : files) {
    std::error_code ec;
    if (fs::exists(file, ec)) continue;
    CreateOne(file, base);
    ++made;
  }
  return made;
}

int CreateBaseDatabases() {
  const int made = CreateBaseDatabases(DataFolder(), VaultFolder());
  // The folder above the data and vault folders lists them: only the service's user looks in.
  std::error_code ec;
  std::string error;
  if (fs::is_directory(ServiceBaseFolder(), ec) && !platform::RestrictDataPath(ServiceBaseFolder(), error)) {
    RaiseException(ExceptionClassOf<Exception>(), SafeFormat("CreateBaseDatabases: %s", {error}));
  }
  return made;
}

}  // namespace vm
