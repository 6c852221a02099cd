#include "platform/registry.h"

#include <fcntl.h>
#include <poll.h>
#include <sqlite3.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>

#include "platform/paths.h"
#include "platform/unicode.h"

extern char** environ;

namespace vm::platform {
namespace fs = std::filesystem;

// ------------------------------------------------------------------------------------------------
// Names, paths and folding

namespace {

// The engine's memory statistics serialise every allocation of every connection in the process
// on one global mutex, so that connections on different threads (the service's modules open
// theirs side by side) wait for one another. The programs read no statistics: they are off. The
// engine takes this only before its first initialisation, which a program's first registry
// access precedes; refused later, it changes nothing.
void ConfigureEngineOnce() {
  static const bool configured = sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0) == SQLITE_OK;
  (void)configured;
}


constexpr int32_t kApplicationId = 0x564D5247;  // marks a registry hive among SQLite files
constexpr int kSchemaVersion = 1;
constexpr int kBusyTimeoutMs = 30000;
constexpr int64_t kRootId = 1;
constexpr size_t kMaxKeyNameChars = 255;
constexpr size_t kMaxValueNameChars = 16383;
constexpr const char* kHiveFileName = "registry.db";

uint32_t FoldCodePoint(uint32_t c) {
  if (c < 0x80) return (c >= 'A' && c <= 'Z') ? c + 32 : c;
  if (c >= 0xC0 && c <= 0xDE && c != 0xD7) return c + 32;  // Latin-1
  // Latin Extended-A: upper case at even (or odd) code points, lower case right after. U+0130 and
  // U+0131 (dotted and dotless i) have no simple pair and stay as they are.
  if (c >= 0x100 && c <= 0x12F) return (c % 2 == 0) ? c + 1 : c;
  if (c >= 0x132 && c <= 0x137) return (c % 2 == 0) ? c + 1 : c;
  if (c >= 0x139 && c <= 0x148) return (c % 2 == 1) ? c + 1 : c;
  if (c >= 0x14A && c <= 0x177) return (c % 2 == 0) ? c + 1 : c;
  if (c == 0x178) return 0xFF;
  if (c >= 0x179 && c <= 0x17E) return (c % 2 == 1) ? c + 1 : c;
  if (c >= 0x391 && c <= 0x3AB && c != 0x3A2) return c + 32;  // Greek
  if (c >= 0x410 && c <= 0x42F) return c + 32;                // Cyrillic
  if (c >= 0x400 && c <= 0x40F) return c + 80;
  return c;
}

// Decodes one UTF-8 sequence at aText[i]; answers its length, or 0 when it is not valid UTF-8.
size_t DecodeUtf8(std::string_view aText, size_t i, uint32_t& aCode) {
  const auto b = static_cast<unsigned char>(aText[i]);
  size_t len;
  uint32_t c;
  if (b < 0x80) { aCode = b; return 1; }
  if ((b & 0xE0) == 0xC0) { len = 2; c = b & 0x1F; }
  else if ((b & 0xF0) == 0xE0) { len = 3; c = b & 0x0F; }
  else if ((b & 0xF8) == 0xF0) { len = 4; c = b & 0x07; }
  else return 0;
  if (i + len > aText.size()) return 0;
  for (size_t k = 1; k < len; ++k) {
    const auto cb = static_cast<unsigned char>(aText[i + k]);
    if ((cb & 0xC0) != 0x80) return 0;
    c = (c << 6) | (cb & 0x3F);
  }
  if ((len == 2 && c < 0x80) || (len == 3 && c < 0x800) || (len == 4 && c < 0x10000)) return 0;
  aCode = c;
  return len;
}

// Characters of a name: UTF-8 lead bytes (a stray byte counts as one).
size_t CharCount(std::string_view aText) {
  size_t n = 0;
  for (char ch : aText) n += (static_cast<unsigned char>(ch) & 0xC0) != 0x80;
  return n;
}

std::string HiveName(RegistryHive aHive) {
  return aHive == RegistryHive::LocalMachine ? "machine" : "user";
}

std::string Quoted(std::string_view aText) { return "\"" + std::string(aText) + "\""; }

std::string KeyDisplay(RegistryHive aHive, std::string_view aPath) {
  return Quoted(aPath.empty() ? HiveName(aHive) : HiveName(aHive) + "\\" + std::string(aPath));
}

RegistryStatus MakeStatus(RegistryError aError, std::string aMessage) {
  return RegistryStatus{aError, std::move(aMessage)};
}

// Splits a key path into its names; false (with the reason) for a name that is too long or holds
// a NUL.
bool SplitPath(std::string_view aPath, std::vector<std::string>& aParts, RegistryStatus& aStatus) {
  aParts.clear();
  size_t start = 0;
  for (size_t i = 0; i <= aPath.size(); ++i) {
    if (i < aPath.size() && aPath[i] != '\\' && aPath[i] != '/') continue;
    if (i > start) {
      std::string_view part = aPath.substr(start, i - start);
      if (part.find('\0') != std::string_view::npos) {
        aStatus = MakeStatus(RegistryError::InvalidArgument, "registry key name holds a NUL character");
        return false;
      }
      if (CharCount(part) > kMaxKeyNameChars) {
        aStatus = MakeStatus(RegistryError::InvalidArgument,
                             "registry key name longer than 255 characters: " + Quoted(part.substr(0, 40)) + "...");
        return false;
      }
      aParts.emplace_back(part);
    }
    start = i + 1;
  }
  return true;
}

std::string JoinPath(const std::vector<std::string>& aParts) {
  std::string out;
  for (const auto& p : aParts) {
    if (!out.empty()) out += '\\';
    out += p;
  }
  return out;
}

bool CheckValueName(std::string_view aName, RegistryStatus& aStatus) {
  if (CharCount(aName) > kMaxValueNameChars) {
    aStatus = MakeStatus(RegistryError::InvalidArgument, "registry value name longer than 16383 characters");
    return false;
  }
  return true;
}

// ------------------------------------------------------------------------------------------------
// SQLite helpers

RegistryError ErrorOfSqlite(int aRc) {
  switch (aRc & 0xFF) {
    case SQLITE_BUSY:
    case SQLITE_LOCKED: return RegistryError::Busy;
    case SQLITE_NOTADB:
    case SQLITE_CORRUPT:
    case SQLITE_FORMAT:
    case SQLITE_SCHEMA: return RegistryError::BadHive;
    case SQLITE_READONLY:
    case SQLITE_PERM:
    case SQLITE_AUTH: return RegistryError::AccessDenied;
    default: return RegistryError::IoError;
  }
}

// Prepared statements kept for reuse, per connection and statement text (every text is a string
// literal, so its address names it): a statement is prepared once and reset after each use, which
// spares the SQL parser on every operation. A connection's statements are finalized before it
// closes (FinalizeStatementsOf).
class StatementCache {
 public:
  sqlite3_stmt* Take(sqlite3* aDb, const char* aSql) {
    std::lock_guard guard(fLock);
    const auto it = fIdle.find({aDb, aSql});
    if (it == fIdle.end()) return nullptr;
    sqlite3_stmt* stmt = it->second;
    fIdle.erase(it);
    return stmt;
  }
  void Give(sqlite3* aDb, const char* aSql, sqlite3_stmt* aStmt) {
    sqlite3_reset(aStmt);
    sqlite3_clear_bindings(aStmt);
    std::lock_guard guard(fLock);
    fIdle.emplace(std::pair(aDb, aSql), aStmt);
  }
  void FinalizeStatementsOf(sqlite3* aDb) {
    std::lock_guard guard(fLock);
    for (auto it = fIdle.lower_bound({aDb, nullptr}); it != fIdle.end() && it->first.first == aDb;) {
      sqlite3_finalize(it->second);
      it = fIdle.erase(it);
    }
  }

 private:
  std::mutex fLock;  // guards fIdle
  std::multimap<std::pair<sqlite3*, const char*>, sqlite3_stmt*> fIdle;
};

StatementCache& Statements() {
  static StatementCache* cache = new StatementCache;  // outlives every connection
  return *cache;
}

class Stmt {
 public:
  // aSql: a string literal (see StatementCache).
  Stmt(sqlite3* aDb, const char* aSql) : fDb(aDb), fSql(aSql) {
    fStmt = Statements().Take(aDb, aSql);
    fRc = fStmt ? SQLITE_OK : sqlite3_prepare_v3(aDb, aSql, -1, SQLITE_PREPARE_PERSISTENT, &fStmt, nullptr);
  }
  ~Stmt() {
    if (fStmt && fRc != SQLITE_OK && fRc != SQLITE_ROW && fRc != SQLITE_DONE) {
      sqlite3_finalize(fStmt);  // not kept after an error
    } else if (fStmt) {
      Statements().Give(fDb, fSql, fStmt);
    }
  }
  Stmt(const Stmt&) = delete;
  Stmt& operator=(const Stmt&) = delete;

  Stmt& Bind(int i, int64_t v) {
    if (fRc == SQLITE_OK) fRc = sqlite3_bind_int64(fStmt, i, v);
    return *this;
  }
  Stmt& Bind(int i, std::string_view v) {
    // An empty view may have no data pointer; SQLite would then bind NULL instead of ''.
    if (fRc == SQLITE_OK) fRc = sqlite3_bind_text(fStmt, i, v.empty() ? "" : v.data(), static_cast<int>(v.size()), SQLITE_TRANSIENT);
    return *this;
  }
  Stmt& BindBlob(int i, std::span<const uint8_t> v) {
    static const uint8_t kEmpty = 0;
    if (fRc == SQLITE_OK)
      fRc = sqlite3_bind_blob(fStmt, i, v.empty() ? &kEmpty : v.data(), static_cast<int>(v.size()), SQLITE_TRANSIENT);
    return *this;
  }
  // SQLITE_ROW, SQLITE_DONE or an error code (kept in Rc()).
  int Step() {
    if (fRc != SQLITE_OK && fRc != SQLITE_ROW) return fRc;
    fRc = sqlite3_step(fStmt);
    return fRc;
  }
  bool Done() { return Step() == SQLITE_DONE; }
  int Rc() const { return fRc; }
  bool Failed() const { return fRc != SQLITE_OK && fRc != SQLITE_ROW && fRc != SQLITE_DONE; }
  int64_t Int(int c) const { return sqlite3_column_int64(fStmt, c); }
  std::string Text(int c) const {
    const auto* p = sqlite3_column_text(fStmt, c);
    return p ? std::string(reinterpret_cast<const char*>(p), sqlite3_column_bytes(fStmt, c)) : std::string();
  }
  std::vector<uint8_t> Blob(int c) const {
    const auto* p = static_cast<const uint8_t*>(sqlite3_column_blob(fStmt, c));
    const int n = sqlite3_column_bytes(fStmt, c);
    return p ? std::vector<uint8_t>(p, p + n) : std::vector<uint8_t>();
  }
  RegistryStatus Status(std::string_view aWhat) const {
    return MakeStatus(ErrorOfSqlite(fRc), std::string(aWhat) + ": " + sqlite3_errmsg(fDb));
  }

 private:
  sqlite3* fDb;
  const char* fSql;
  sqlite3_stmt* fStmt = nullptr;
  int fRc;
};

int Exec(sqlite3* aDb, const char* aSql) { return sqlite3_exec(aDb, aSql, nullptr, nullptr, nullptr); }

// One statement (a string literal) run to its end through the statement cache; SQLITE_OK or the
// error.
int ExecOne(sqlite3* aDb, const char* aSql) {
  Stmt q(aDb, aSql);
  int rc;
  while ((rc = q.Step()) == SQLITE_ROW) {
  }
  return rc == SQLITE_DONE ? SQLITE_OK : rc;
}

RegistryStatus SqlStatus(sqlite3* aDb, int aRc, std::string_view aWhat) {
  return MakeStatus(ErrorOfSqlite(aRc), std::string(aWhat) + ": " + (aDb ? sqlite3_errmsg(aDb) : sqlite3_errstr(aRc)));
}

// A write transaction: BEGIN IMMEDIATE takes the hive's write lock at once (waiting up to the busy
// time-out), so a transaction never fails half-way on a lock; rolled back unless committed.
class WriteTx {
 public:
  explicit WriteTx(sqlite3* aDb) : fDb(aDb) { fRc = ExecOne(aDb, "BEGIN IMMEDIATE"); }
  ~WriteTx() {
    if (fRc == SQLITE_OK && !fDone) ExecOne(fDb, "ROLLBACK");
  }
  bool Begun() const { return fRc == SQLITE_OK; }
  int Rc() const { return fRc; }
  int Commit() {
    int rc = ExecOne(fDb, "COMMIT");
    if (rc == SQLITE_OK) fDone = true;
    return rc;
  }

 private:
  sqlite3* fDb;
  int fRc;
  bool fDone = false;
};

// How each transaction's commit reaches the disk. FULL waits until the write-ahead log is on the
// disk. NORMAL only hands the log's new frames to the kernel: a committed change is then in the
// system's file cache, where every later reader sees it and where it survives the end (or kill)
// of the writing process; only a crash of the machine before the next checkpoint may lose it. It
// never leaves a half-made change: the log's frames carry checksums and a torn tail is ignored.
constexpr const char* kSyncFull = "PRAGMA synchronous=FULL";
constexpr const char* kSyncProcessCrash = "PRAGMA synchronous=NORMAL";

// Lowers the connection's sync level for the writes of one key operation (store lock held) and
// restores the hive's default afterwards. Declared before the operation's WriteTx, so that it
// outlives the transaction.
class DurabilityScope {
 public:
  DurabilityScope(sqlite3* aDb, RegistryDurability aDurability)
      : fDb(aDurability == RegistryDurability::ProcessCrash ? aDb : nullptr) {
    if (fDb) ExecOne(fDb, kSyncProcessCrash);
  }
  ~DurabilityScope() {
    if (fDb) ExecOne(fDb, kSyncFull);
  }
  DurabilityScope(const DurabilityScope&) = delete;
  DurabilityScope& operator=(const DurabilityScope&) = delete;

 private:
  sqlite3* fDb;
};

const char* const kSchema =
    "CREATE TABLE IF NOT EXISTS keys("
    " id INTEGER PRIMARY KEY AUTOINCREMENT,"
    " parent INTEGER NOT NULL, name TEXT NOT NULL, fold TEXT NOT NULL,"
    // Change serials (see MarkChange): own values, own subkeys, values and subkeys of the subtree.
    " vser INTEGER NOT NULL DEFAULT 0, kser INTEGER NOT NULL DEFAULT 0,"
    " tvser INTEGER NOT NULL DEFAULT 0, tkser INTEGER NOT NULL DEFAULT 0,"
    " UNIQUE(parent, fold));"
    "CREATE TABLE IF NOT EXISTS vals("
    " id INTEGER PRIMARY KEY, key INTEGER NOT NULL, name TEXT NOT NULL, fold TEXT NOT NULL,"
    " type INTEGER NOT NULL, data BLOB NOT NULL, UNIQUE(key, fold));"
    "CREATE TABLE IF NOT EXISTS meta(name TEXT PRIMARY KEY, value INTEGER NOT NULL);"
    "INSERT OR IGNORE INTO keys(id, parent, name, fold) VALUES(1, 0, '', '');"
    "INSERT OR IGNORE INTO meta(name, value) VALUES('serial', 0);";

}  // namespace

// ------------------------------------------------------------------------------------------------
// The store of one hive

struct RegistryKey::Store {
  enum class State { Open, Absent, Failed };

  fs::path path;
  // Guards db and readOnly, and every use of db: one operation's statements run at a time.
  std::mutex lock;
  sqlite3* db = nullptr;
  bool readOnly = true;

  ~Store() { Close(); }

  void Close() {
    if (db) Statements().FinalizeStatementsOf(db);
    if (db) sqlite3_close_v2(db);
    db = nullptr;
  }

  // Makes sure a connection fit for the purpose is open (lock held). Absent: the hive file does
  // not exist and aWrite is false (the hive then reads as an empty root).
  State Ensure(bool aWrite, RegistryStatus& aStatus) {
    if (db && (!aWrite || !readOnly)) return State::Open;
    std::error_code ec;
    const bool exists = fs::exists(path, ec);
    if (!exists) {
      if (!aWrite) {
        Close();
        return State::Absent;
      }
      fs::create_directories(path.parent_path(), ec);
      if (ec) {
        aStatus = MakeStatus(ec == std::errc::permission_denied ? RegistryError::AccessDenied : RegistryError::IoError,
                             "cannot create the registry folder " + Quoted(path.parent_path().string()) + ": " + ec.message());
        return State::Failed;
      }
    }
    const bool writable = !exists || access(path.c_str(), W_OK) == 0;
    if (aWrite && !writable) {
      aStatus = MakeStatus(RegistryError::AccessDenied,
                           "no write permission on the registry hive " + Quoted(path.string()));
      return State::Failed;
    }
    Close();
    if (!exists) {
      // A new hive is readable by its owner only (and the data group, see RestrictDataPath); the
      // engine's journal files take the hive's mode and owner. An empty file is an empty hive.
      const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
      if (fd >= 0) {
        close(fd);
        std::string ignored;
        RestrictDataPath(path, ignored);
      }
    }
    ConfigureEngineOnce();
    int flags = (writable ? SQLITE_OPEN_READWRITE : SQLITE_OPEN_READONLY) | SQLITE_OPEN_NOMUTEX;
    if (!exists) flags |= SQLITE_OPEN_CREATE;
    int rc = sqlite3_open_v2(path.c_str(), &db, flags, nullptr);
    if (rc != SQLITE_OK) {
      aStatus = SqlStatus(db, rc, "cannot open the registry hive " + Quoted(path.string()));
      if (aStatus.error == RegistryError::IoError && errno == EACCES) aStatus.error = RegistryError::AccessDenied;
      Close();
      return State::Failed;
    }
    readOnly = !writable;
    State st = Prepare(aStatus);
    if (st != State::Open) Close();
    return st;
  }

 private:
  // Checks that the file is a registry hive (touching nothing when it is not), makes the schema of
  // a new, empty file and sets the connection up.
  State Prepare(RegistryStatus& aStatus) {
    sqlite3_extended_result_codes(db, 1);
    sqlite3_busy_timeout(db, kBusyTimeoutMs);
    int64_t appId = 0, version = 0, objects = 0;
    int rc = ReadHeader(appId, version, objects);
    if (rc != SQLITE_OK) {
      aStatus = SqlStatus(db, rc, "the registry hive " + Quoted(path.string()) + " cannot be read");
      if ((rc & 0xFF) == SQLITE_NOTADB)
        aStatus.message = "the registry hive " + Quoted(path.string()) + " is not a registry database (file is not a database)";
      return State::Failed;
    }
    const bool empty = appId == 0 && objects == 0;
    if (!empty && appId != kApplicationId) {
      aStatus = MakeStatus(RegistryError::BadHive, "the file " + Quoted(path.string()) + " is not a registry hive");
      return State::Failed;
    }
    if (version > kSchemaVersion) {
      aStatus = MakeStatus(RegistryError::BadHive, "the registry hive " + Quoted(path.string()) + " has a newer format (" +
                                                       std::to_string(version) + ")");
      return State::Failed;
    }
    if (readOnly) {
      // Nothing to set up (and nothing may be written); an empty file reads as an empty hive.
      return empty ? State::Absent : State::Open;
    }
    // WAL lets readers go on while one process writes; keeping the WAL files after the last
    // connection closes lets users without write permission still open the hive for reading.
    for (int attempt = 0;; ++attempt) {
      rc = Exec(db, "PRAGMA journal_mode=WAL");
      if ((rc & 0xFF) != SQLITE_BUSY || attempt >= 50) break;
      usleep(100 * 1000);
    }
    if (rc != SQLITE_OK) {
      aStatus = SqlStatus(db, rc, "cannot set up the registry hive " + Quoted(path.string()));
      return State::Failed;
    }
    int persist = 1;
    sqlite3_file_control(db, "main", SQLITE_FCNTL_PERSIST_WAL, &persist);
    Exec(db, kSyncFull);
    // The kept WAL file is cut back to this size after each checkpoint.
    Exec(db, "PRAGMA journal_size_limit=1048576");
    if (empty || version < kSchemaVersion) {
      WriteTx tx(db);
      if (!tx.Begun()) {
        aStatus = SqlStatus(db, tx.Rc(), "cannot set up the registry hive " + Quoted(path.string()));
        return State::Failed;
      }
      // Another process may have set the file up meanwhile; the schema statements allow for it.
      rc = ReadHeader(appId, version, objects);
      if (rc == SQLITE_OK && appId != 0 && appId != kApplicationId) {
        aStatus = MakeStatus(RegistryError::BadHive, "the file " + Quoted(path.string()) + " is not a registry hive");
        return State::Failed;
      }
      if (rc == SQLITE_OK) rc = Exec(db, kSchema);
      if (rc == SQLITE_OK) rc = Exec(db, ("PRAGMA application_id=" + std::to_string(kApplicationId)).c_str());
      if (rc == SQLITE_OK) rc = Exec(db, ("PRAGMA user_version=" + std::to_string(kSchemaVersion)).c_str());
      if (rc == SQLITE_OK) rc = tx.Commit();
      if (rc != SQLITE_OK) {
        aStatus = SqlStatus(db, rc, "cannot set up the registry hive " + Quoted(path.string()));
        return State::Failed;
      }
    }
    return State::Open;
  }

  int ReadHeader(int64_t& aAppId, int64_t& aVersion, int64_t& aObjects) {
    Stmt a(db, "PRAGMA application_id");
    if (a.Step() != SQLITE_ROW) return a.Rc();
    aAppId = a.Int(0);
    Stmt v(db, "PRAGMA user_version");
    if (v.Step() != SQLITE_ROW) return v.Rc();
    aVersion = v.Int(0);
    Stmt o(db, "SELECT count(*) FROM sqlite_master");
    if (o.Step() != SQLITE_ROW) return o.Rc();
    aObjects = o.Int(0);
    return SQLITE_OK;
  }
};

namespace {

using Store = RegistryKey::Store;

// One store per hive file and process, shared by every key and watch open on it and closed with
// the last of them.
std::shared_ptr<Store> GetStore(RegistryHive aHive) {
  static std::mutex sLock;  // guards sStores
  static std::map<std::string, std::weak_ptr<Store>> sStores;
  fs::path path = RegistryHivePath(aHive);
  std::lock_guard guard(sLock);
  auto& slot = sStores[path.string()];
  if (auto s = slot.lock()) return s;
  auto s = std::make_shared<Store>();
  s->path = std::move(path);
  slot = s;
  return s;
}

bool KeyRowExists(sqlite3* aDb, int64_t aId, RegistryStatus& aStatus) {
  Stmt q(aDb, "SELECT 1 FROM keys WHERE id = ?1");
  q.Bind(1, aId);
  int rc = q.Step();
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) aStatus = MakeStatus(RegistryError::NotFound, "the registry key was deleted");
  else aStatus = q.Status("cannot read the registry");
  return false;
}

// The child aName of aParent: its id, 0 when missing, -1 on error.
int64_t FindChild(sqlite3* aDb, int64_t aParent, std::string_view aName, RegistryStatus& aStatus) {
  Stmt q(aDb, "SELECT id FROM keys WHERE parent = ?1 AND fold = ?2");
  q.Bind(1, aParent).Bind(2, RegistryFoldName(aName));
  int rc = q.Step();
  if (rc == SQLITE_ROW) return q.Int(0);
  if (rc == SQLITE_DONE) return 0;
  aStatus = q.Status("cannot read the registry");
  return -1;
}

// Takes the next change serial of the hive (inside a write transaction); 0 on error.
int64_t NextSerial(sqlite3* aDb, RegistryStatus& aStatus) {
  // Two cached statements: a RETURNING clause would build a temporary table each time.
  Stmt up(aDb, "UPDATE meta SET value = value + 1 WHERE name = 'serial'");
  Stmt q(aDb, "SELECT value FROM meta WHERE name = 'serial'");
  if (!up.Done() || q.Step() != SQLITE_ROW) {
    aStatus = (up.Failed() ? up : q).Status("cannot write the registry");
    return 0;
  }
  return q.Int(0);
}

enum class ChangeKind { Value, SubKey };

// Records a change of aKey's values or subkeys with serial aSerial: on the key itself and on the
// subtree serials of the key and all its ancestors, which recursive watches read.
bool MarkChange(sqlite3* aDb, int64_t aKey, ChangeKind aKind, int64_t aSerial, RegistryStatus& aStatus) {
  const bool value = aKind == ChangeKind::Value;
  Stmt own(aDb, value ? "UPDATE keys SET vser = ?2 WHERE id = ?1" : "UPDATE keys SET kser = ?2 WHERE id = ?1");
  own.Bind(1, aKey).Bind(2, aSerial);
  if (!own.Done()) {
    aStatus = own.Status("cannot write the registry");
    return false;
  }
  // The key and its ancestors one parent at a time, up to the root: a cached statement per step
  // instead of a recursive query (or a RETURNING clause), whose temporary tables cost more than
  // the whole change. A damaged tree whose parents loop ends the walk.
  const char* const sql = value ? "UPDATE keys SET tvser = ?2 WHERE id = ?1" : "UPDATE keys SET tkser = ?2 WHERE id = ?1";
  std::vector<int64_t> walked;
  for (int64_t id = aKey; id != 0 && std::find(walked.begin(), walked.end(), id) == walked.end();) {
    walked.push_back(id);
    Stmt up(aDb, sql);
    up.Bind(1, id).Bind(2, aSerial);
    Stmt parent(aDb, "SELECT parent FROM keys WHERE id = ?1");
    parent.Bind(1, id);
    const int rc = up.Done() ? parent.Step() : up.Rc();
    if (rc != SQLITE_ROW && rc != SQLITE_DONE) {
      aStatus = (up.Failed() ? up : parent).Status("cannot write the registry");
      return false;
    }
    id = rc == SQLITE_ROW ? parent.Int(0) : 0;
  }
  return true;
}

// Walks aParts down from aBase, creating missing keys when aCreate (inside a write transaction).
// Answers the key's id, 0 when missing, -1 on error.
int64_t Resolve(sqlite3* aDb, int64_t aBase, const std::vector<std::string>& aParts, bool aCreate,
                RegistryStatus& aStatus) {
  int64_t id = aBase;
  int64_t serial = 0;
  for (const auto& name : aParts) {
    int64_t child = FindChild(aDb, id, name, aStatus);
    if (child < 0) return -1;
    if (child == 0) {
      if (!aCreate) return 0;
      if (serial == 0 && (serial = NextSerial(aDb, aStatus)) == 0) return -1;
      Stmt ins(aDb, "INSERT INTO keys(parent, name, fold, vser, kser, tvser, tkser) VALUES(?1, ?2, ?3, ?4, ?4, ?4, ?4)");
      ins.Bind(1, id).Bind(2, name).Bind(3, RegistryFoldName(name)).Bind(4, serial);
      if (!ins.Done()) {
        aStatus = ins.Status("cannot create the registry key");
        return -1;
      }
      child = sqlite3_last_insert_rowid(aDb);
      if (!MarkChange(aDb, id, ChangeKind::SubKey, serial, aStatus)) return -1;
    }
    id = child;
  }
  return id;
}

// Deletes aKey, its values and its whole subtree (inside a write transaction).
bool DeleteSubtree(sqlite3* aDb, int64_t aKey, RegistryStatus& aStatus) {
  static const char* const kSql[] = {
      "WITH RECURSIVE sub(id) AS (SELECT ?1 UNION SELECT keys.id FROM keys JOIN sub ON keys.parent = sub.id)"
      " DELETE FROM vals WHERE key IN sub",
      "WITH RECURSIVE sub(id) AS (SELECT ?1 UNION SELECT keys.id FROM keys JOIN sub ON keys.parent = sub.id)"
      " DELETE FROM keys WHERE id IN sub",
  };
  for (const char* sql : kSql) {
    Stmt del(aDb, sql);
    del.Bind(1, aKey);
    if (!del.Done()) {
      aStatus = del.Status("cannot delete the registry key");
      return false;
    }
  }
  return true;
}

std::vector<uint8_t> EncodeMultiString(const std::vector<std::string>& aList) {
  std::vector<uint8_t> out;
  for (const auto& s : aList) {
    out.insert(out.end(), s.begin(), s.end());
    out.push_back(0);
  }
  out.push_back(0);
  return out;
}

std::vector<std::string> DecodeMultiString(const std::vector<uint8_t>& aData) {
  std::vector<std::string> out;
  if (aData.size() <= 1) return out;
  size_t pos = 0;
  while (pos < aData.size()) {
    size_t end = pos;
    while (end < aData.size() && aData[end] != 0) ++end;
    if (end == pos && !out.empty()) break;
    out.emplace_back(reinterpret_cast<const char*>(aData.data()) + pos, end - pos);
    pos = end + 1;
  }
  return out;
}

std::string_view TypeName(RegistryValueType aType) {
  switch (aType) {
    case RegistryValueType::None: return "none";
    case RegistryValueType::String: return "string";
    case RegistryValueType::ExpandString: return "expandable string";
    case RegistryValueType::Binary: return "binary";
    case RegistryValueType::Integer: return "32-bit integer";
    case RegistryValueType::MultiString: return "multi-string";
    case RegistryValueType::Int64: return "64-bit integer";
  }
  return "unknown";
}

bool KnownType(int64_t aType) {
  switch (aType) {
    case 1: case 2: case 3: case 4: case 7: case 11: return true;
    default: return false;
  }
}

const char* FindEnv(std::string_view aName) {
  std::string name(aName);
  if (const char* v = std::getenv(name.c_str())) return v;
  for (char** e = environ; e && *e; ++e) {
    const char* eq = std::strchr(*e, '=');
    if (!eq || static_cast<size_t>(eq - *e) != aName.size()) continue;
    bool same = true;
    for (size_t i = 0; i < aName.size() && same; ++i) {
      unsigned char a = static_cast<unsigned char>((*e)[i]), b = static_cast<unsigned char>(aName[i]);
      same = (a == b) || (a < 0x80 && b < 0x80 && std::tolower(a) == std::tolower(b));
    }
    if (same) return eq + 1;
  }
  return nullptr;
}

}  // namespace

// ------------------------------------------------------------------------------------------------
// Free functions

std::string_view RegistryErrorName(RegistryError aError) {
  switch (aError) {
    case RegistryError::None: return "no error";
    case RegistryError::NotFound: return "not found";
    case RegistryError::WrongType: return "wrong type";
    case RegistryError::AccessDenied: return "access denied";
    case RegistryError::InvalidArgument: return "invalid argument";
    case RegistryError::BadHive: return "bad hive";
    case RegistryError::Busy: return "busy";
    case RegistryError::IoError: return "i/o error";
  }
  return "unknown";
}

fs::path RegistryHivePath(RegistryHive aHive) {
  return FolderPath(aHive == RegistryHive::LocalMachine ? Folder::MachineConfig : Folder::UserConfig) / kHiveFileName;
}

std::string ExpandEnvironmentStrings(std::string_view aText) {
  std::string out;
  size_t i = 0;
  while (i < aText.size()) {
    size_t open = aText.find('%', i);
    if (open == std::string_view::npos) break;
    out.append(aText.substr(i, open - i));
    size_t close = aText.find('%', open + 1);
    if (close == std::string_view::npos) {
      i = open;
      break;
    }
    std::string_view name = aText.substr(open + 1, close - open - 1);
    const char* value = name.empty() ? nullptr : FindEnv(name);
    if (value) {
      out += value;
      i = close + 1;
    } else {
      // Not a reference: keep the % and look for one starting at the next %.
      out += '%';
      i = open + 1;
    }
  }
  out.append(aText.substr(std::min(i, aText.size())));
  return out;
}

std::string RegistryFoldName(std::string_view aName) {
  std::string out;
  out.reserve(aName.size());
  for (size_t i = 0; i < aName.size();) {
    uint32_t c;
    size_t len = DecodeUtf8(aName, i, c);
    if (len == 0) {
      out += aName[i++];  // not UTF-8: kept byte for byte
      continue;
    }
    AppendUtf8(out, FoldCodePoint(c));
    i += len;
  }
  return out;
}

// ------------------------------------------------------------------------------------------------
// RegistryKey

RegistryKey::RegistryKey(RegistryHive aHive, std::shared_ptr<Store> aStore, int64_t aId, std::string aPath,
                         RegistryAccess aAccess)
    : fHive(aHive), fStore(std::move(aStore)), fId(aId), fPath(std::move(aPath)), fAccess(aAccess) {}

RegistryKey::~RegistryKey() = default;

namespace {

// Opens aParts below aBase (aBase = kRootId for a path from the hive's root). Store lock held.
// Answers the key's id, or 0 on failure (with the reason in aStatus).
int64_t OpenBelow(Store& aStore, int64_t aBase, const std::vector<std::string>& aParts, bool aWrite, bool aCreate,
                  RegistryHive aHive, const std::string& aDisplay, RegistryStatus& aStatus) {
  Store::State st = aStore.Ensure(aWrite && aCreate, aStatus);
  if (st == Store::State::Failed) return 0;
  if (st == Store::State::Absent) {
    // No hive file yet: only the root exists (writes through it make the file).
    if (aBase == kRootId && aParts.empty()) {
      return kRootId;
    }
    aStatus = MakeStatus(RegistryError::NotFound, "registry key " + KeyDisplay(aHive, aDisplay) + " not found");
    return 0;
  }
  if (aCreate) {
    WriteTx tx(aStore.db);
    if (!tx.Begun()) {
      aStatus = SqlStatus(aStore.db, tx.Rc(), "cannot create the registry key " + KeyDisplay(aHive, aDisplay));
      return 0;
    }
    if (!KeyRowExists(aStore.db, aBase, aStatus)) return 0;
    int64_t id = Resolve(aStore.db, aBase, aParts, true, aStatus);
    if (id <= 0) return 0;
    int rc = tx.Commit();
    if (rc != SQLITE_OK) {
      aStatus = SqlStatus(aStore.db, rc, "cannot create the registry key " + KeyDisplay(aHive, aDisplay));
      return 0;
    }
    return id;
  }
  if (!KeyRowExists(aStore.db, aBase, aStatus)) return 0;
  int64_t id = Resolve(aStore.db, aBase, aParts, false, aStatus);
  if (id < 0) return 0;
  if (id == 0) {
    aStatus = MakeStatus(RegistryError::NotFound, "registry key " + KeyDisplay(aHive, aDisplay) + " not found");
    return 0;
  }
  // Write access to an existing key needs write permission on the hive now, not at the first write.
  if (aWrite && aStore.Ensure(true, aStatus) == Store::State::Failed) return 0;
  return id;
}

}  // namespace

std::unique_ptr<RegistryKey> RegistryKey::Open(RegistryHive aHive, std::string_view aPath, RegistryAccess aAccess,
                                               bool aCreate, RegistryView, RegistryStatus* aStatus) {
  RegistryStatus status;
  std::vector<std::string> parts;
  std::unique_ptr<RegistryKey> key;
  if (SplitPath(aPath, parts, status)) {
    auto store = GetStore(aHive);
    const std::string display = JoinPath(parts);
    const bool write = aCreate || aAccess == RegistryAccess::ReadWrite;
    int64_t id = 0;
    {
      std::lock_guard guard(store->lock);
      id = OpenBelow(*store, kRootId, parts, write, aCreate, aHive, display, status);
    }
    if (id > 0)
      key.reset(new RegistryKey(aHive, std::move(store), id, display, write ? RegistryAccess::ReadWrite : RegistryAccess::Read));
  }
  if (aStatus) *aStatus = key ? RegistryStatus{} : status;
  return key;
}

std::unique_ptr<RegistryKey> RegistryKey::Create(RegistryHive aHive, std::string_view aPath, RegistryStatus* aStatus) {
  return Open(aHive, aPath, RegistryAccess::ReadWrite, true, RegistryView::Default, aStatus);
}

bool RegistryKey::KeyExists(RegistryHive aHive, std::string_view aPath, RegistryView aView) {
  return Open(aHive, aPath, RegistryAccess::Read, false, aView) != nullptr;
}

bool RegistryKey::DeleteKey(RegistryHive aHive, std::string_view aPath, RegistryStatus* aStatus, RegistryView) {
  RegistryStatus status;
  bool ok = false;
  std::vector<std::string> parts;
  if (SplitPath(aPath, parts, status)) {
    if (parts.empty()) {
      status = MakeStatus(RegistryError::InvalidArgument, "the root of a registry hive cannot be deleted");
    } else {
      RegistryKey root(aHive, GetStore(aHive), kRootId, std::string(), RegistryAccess::ReadWrite);
      ok = root.DeleteKey(aPath);
      status = root.LastStatus();
    }
  }
  if (aStatus) *aStatus = status;
  return ok;
}

bool RegistryKey::Fail(RegistryError aError, std::string aMessage) {
  fStatus = MakeStatus(aError, std::move(aMessage));
  return false;
}

bool RegistryKey::Fail(const RegistryStatus& aStatus) {
  fStatus = aStatus;
  return false;
}

bool RegistryKey::Succeed() {
  fStatus = RegistryStatus{};
  return true;
}

bool RegistryKey::FailReadOnly() {
  return Fail(RegistryError::AccessDenied, "registry key " + KeyDisplay(fHive, fPath) + " is open for reading only");
}

std::unique_ptr<RegistryKey> RegistryKey::OpenSubKey(std::string_view aSubPath, RegistryAccess aAccess, bool aCreate) {
  RegistryStatus status;
  std::vector<std::string> parts;
  if (!SplitPath(aSubPath, parts, status)) return Fail(status), nullptr;
  const std::string sub = JoinPath(parts);
  const std::string display = fPath.empty() ? sub : sub.empty() ? fPath : fPath + "\\" + sub;
  const bool write = aCreate || aAccess == RegistryAccess::ReadWrite;
  int64_t id = 0;
  {
    std::lock_guard guard(fStore->lock);
    id = OpenBelow(*fStore, fId, parts, write, aCreate, fHive, display, status);
  }
  if (id <= 0) return Fail(status), nullptr;
  Succeed();
  return std::unique_ptr<RegistryKey>(
      new RegistryKey(fHive, fStore, id, display, write ? RegistryAccess::ReadWrite : RegistryAccess::Read));
}

bool RegistryKey::ReadTyped(std::string_view aName, std::initializer_list<RegistryValueType> aTypes,
                            RegistryValueType& aType, std::vector<uint8_t>& aData) {
  RegistryStatus status;
  if (!CheckValueName(aName, status)) return Fail(status);
  std::lock_guard guard(fStore->lock);
  Store::State st = fStore->Ensure(false, status);
  if (st == Store::State::Failed) return Fail(status);
  auto notFound = [&] {
    return Fail(RegistryError::NotFound, "registry value " + Quoted(aName) + " not found in " + KeyDisplay(fHive, fPath));
  };
  if (st == Store::State::Absent) return notFound();
  if (!KeyRowExists(fStore->db, fId, status)) return Fail(status);
  Stmt q(fStore->db, "SELECT type, data FROM vals WHERE key = ?1 AND fold = ?2");
  q.Bind(1, fId).Bind(2, RegistryFoldName(aName));
  int rc = q.Step();
  if (rc == SQLITE_DONE) return notFound();
  if (rc != SQLITE_ROW) return Fail(q.Status("cannot read the registry value " + Quoted(aName)));
  const int64_t type = q.Int(0);
  if (!KnownType(type))
    return Fail(RegistryError::BadHive, "registry value " + Quoted(aName) + " has an unknown type " + std::to_string(type));
  aType = static_cast<RegistryValueType>(type);
  if (aTypes.size() != 0 && std::find(aTypes.begin(), aTypes.end(), aType) == aTypes.end())
    return Fail(RegistryError::WrongType, "registry value " + Quoted(aName) + " of " + KeyDisplay(fHive, fPath) +
                                              " is a " + std::string(TypeName(aType)) + " value, not a " +
                                              std::string(TypeName(*aTypes.begin())) + " value");
  aData = q.Blob(1);
  return Succeed();
}

namespace {

// Stores one value of key aKey (inside a write transaction); the name keeps the case it was first
// written with.
bool UpsertValueRow(sqlite3* aDb, int64_t aKey, std::string_view aName, RegistryValueType aType,
                    std::span<const uint8_t> aData, RegistryStatus& aStatus) {
  Stmt up(aDb,
          "INSERT INTO vals(key, name, fold, type, data) VALUES(?1, ?2, ?3, ?4, ?5)"
          " ON CONFLICT(key, fold) DO UPDATE SET type = excluded.type, data = excluded.data");
  up.Bind(1, aKey).Bind(2, aName).Bind(3, RegistryFoldName(aName)).Bind(4, static_cast<int64_t>(aType)).BindBlob(5, aData);
  if (up.Done()) return true;
  aStatus = up.Status("cannot write the registry value " + Quoted(aName));
  return false;
}

// Deletes one value of key aKey (inside a write transaction); aDeleted tells whether it existed.
bool DeleteValueRow(sqlite3* aDb, int64_t aKey, std::string_view aName, bool& aDeleted, RegistryStatus& aStatus) {
  Stmt del(aDb, "DELETE FROM vals WHERE key = ?1 AND fold = ?2");
  del.Bind(1, aKey).Bind(2, RegistryFoldName(aName));
  if (!del.Done()) {
    aStatus = del.Status("cannot delete the registry value " + Quoted(aName));
    return false;
  }
  aDeleted = sqlite3_changes(aDb) != 0;
  return true;
}

}  // namespace

bool RegistryKey::ChangeValues(const std::string& aWhat, const std::function<bool(Store&, RegistryStatus&)>& aChange) {
  RegistryStatus status;
  std::lock_guard guard(fStore->lock);
  if (fStore->Ensure(true, status) != Store::State::Open) return Fail(status);
  sqlite3* db = fStore->db;
  DurabilityScope durability(db, fDurability);
  WriteTx tx(db);
  if (!tx.Begun()) return Fail(SqlStatus(db, tx.Rc(), aWhat));
  if (!KeyRowExists(db, fId, status)) return Fail(status);
  int64_t serial = NextSerial(db, status);
  if (serial == 0) return Fail(status);
  if (!aChange(*fStore, status)) return Fail(status);
  if (!MarkChange(db, fId, ChangeKind::Value, serial, status)) return Fail(status);
  int rc = tx.Commit();
  if (rc != SQLITE_OK) return Fail(SqlStatus(db, rc, aWhat));
  return Succeed();
}

bool RegistryKey::WriteTyped(std::string_view aName, RegistryValueType aType, std::span<const uint8_t> aData) {
  RegistryStatus status;
  if (!CheckValueName(aName, status)) return Fail(status);
  if (fAccess != RegistryAccess::ReadWrite) return FailReadOnly();
  return ChangeValues("cannot write the registry value " + Quoted(aName), [&](Store& aStore, RegistryStatus& aStatus) {
    return UpsertValueRow(aStore.db, fId, aName, aType, aData, aStatus);
  });
}

bool RegistryKey::ApplyTexts(std::span<const RegistryTextChange> aChanges) {
  RegistryStatus status;
  for (const RegistryTextChange& c : aChanges) {
    if (!CheckValueName(c.name, status)) return Fail(status);
  }
  if (fAccess != RegistryAccess::ReadWrite) return FailReadOnly();
  if (aChanges.empty()) return Succeed();
  return ChangeValues("cannot change the registry values", [&](Store& aStore, RegistryStatus& aStatus) {
    for (const RegistryTextChange& c : aChanges) {
      bool deleted = false;
      const bool done =
          c.text ? UpsertValueRow(aStore.db, fId, c.name, RegistryValueType::String,
                                  std::span(reinterpret_cast<const uint8_t*>(c.text->data()), c.text->size()), aStatus)
                 : DeleteValueRow(aStore.db, fId, c.name, deleted, aStatus);
      if (!done) return false;
    }
    return true;
  });
}

bool RegistryKey::ReadString(std::string_view aName, std::string& aValue) {
  RegistryValueType type;
  std::vector<uint8_t> data;
  if (!ReadTyped(aName, {RegistryValueType::String, RegistryValueType::ExpandString}, type, data)) return false;
  aValue.assign(data.begin(), data.end());
  return true;
}

bool RegistryKey::WriteString(std::string_view aName, std::string_view aValue) {
  return WriteTyped(aName, RegistryValueType::String,
                    std::span(reinterpret_cast<const uint8_t*>(aValue.data()), aValue.size()));
}

bool RegistryKey::ReadExpandString(std::string_view aName, std::string& aValue) {
  RegistryValueType type;
  std::vector<uint8_t> data;
  if (!ReadTyped(aName, {RegistryValueType::ExpandString, RegistryValueType::String}, type, data)) return false;
  std::string text(data.begin(), data.end());
  aValue = type == RegistryValueType::ExpandString ? ExpandEnvironmentStrings(text) : std::move(text);
  return true;
}

bool RegistryKey::WriteExpandString(std::string_view aName, std::string_view aValue) {
  return WriteTyped(aName, RegistryValueType::ExpandString,
                    std::span(reinterpret_cast<const uint8_t*>(aValue.data()), aValue.size()));
}

bool RegistryKey::ReadInteger(std::string_view aName, uint32_t& aValue) {
  RegistryValueType type;
  std::vector<uint8_t> data;
  if (!ReadTyped(aName, {RegistryValueType::Integer}, type, data)) return false;
  if (data.size() != 4)
    return Fail(RegistryError::WrongType, "registry value " + Quoted(aName) + " holds " + std::to_string(data.size()) +
                                              " bytes, not a 32-bit integer");
  aValue = uint32_t(data[0]) | uint32_t(data[1]) << 8 | uint32_t(data[2]) << 16 | uint32_t(data[3]) << 24;
  return true;
}

bool RegistryKey::WriteInteger(std::string_view aName, uint32_t aValue) {
  uint8_t b[4];
  for (int i = 0; i < 4; ++i) b[i] = static_cast<uint8_t>(aValue >> (8 * i));
  return WriteTyped(aName, RegistryValueType::Integer, b);
}

bool RegistryKey::ReadInt64(std::string_view aName, uint64_t& aValue) {
  RegistryValueType type;
  std::vector<uint8_t> data;
  if (!ReadTyped(aName, {RegistryValueType::Int64}, type, data)) return false;
  if (data.size() != 8)
    return Fail(RegistryError::WrongType, "registry value " + Quoted(aName) + " holds " + std::to_string(data.size()) +
                                              " bytes, not a 64-bit integer");
  aValue = 0;
  for (int i = 7; i >= 0; --i) aValue = aValue << 8 | data[i];
  return true;
}

bool RegistryKey::WriteInt64(std::string_view aName, uint64_t aValue) {
  uint8_t b[8];
  for (int i = 0; i < 8; ++i) b[i] = static_cast<uint8_t>(aValue >> (8 * i));
  return WriteTyped(aName, RegistryValueType::Int64, b);
}

bool RegistryKey::ReadBinary(std::string_view aName, std::vector<uint8_t>& aValue) {
  RegistryValueType type;
  return ReadTyped(aName, {RegistryValueType::Binary}, type, aValue);
}

bool RegistryKey::WriteBinary(std::string_view aName, std::span<const uint8_t> aValue) {
  return WriteTyped(aName, RegistryValueType::Binary, aValue);
}

bool RegistryKey::ReadMultiString(std::string_view aName, std::vector<std::string>& aValue) {
  RegistryValueType type;
  std::vector<uint8_t> data;
  if (!ReadTyped(aName, {RegistryValueType::MultiString}, type, data)) return false;
  aValue = DecodeMultiString(data);
  return true;
}

bool RegistryKey::WriteMultiString(std::string_view aName, const std::vector<std::string>& aValue) {
  for (const auto& s : aValue)
    if (s.find('\0') != std::string::npos)
      return Fail(RegistryError::InvalidArgument, "a text of multi-string value " + Quoted(aName) + " holds a NUL character");
  return WriteTyped(aName, RegistryValueType::MultiString, EncodeMultiString(aValue));
}

bool RegistryKey::ReadRaw(std::string_view aName, RegistryValueType& aType, std::vector<uint8_t>& aData) {
  return ReadTyped(aName, {}, aType, aData);
}

bool RegistryKey::WriteRaw(std::string_view aName, RegistryValueType aType, std::span<const uint8_t> aData) {
  if (!KnownType(static_cast<int64_t>(aType)))
    return Fail(RegistryError::InvalidArgument, "registry value " + Quoted(aName) + " cannot be written without a type");
  return WriteTyped(aName, aType, aData);
}

RegistryValueType RegistryKey::ValueType(std::string_view aName) {
  RegistryValueType type = RegistryValueType::None;
  std::vector<uint8_t> data;
  return ReadTyped(aName, {}, type, data) ? type : RegistryValueType::None;
}

bool RegistryKey::ValueExists(std::string_view aName) { return ValueType(aName) != RegistryValueType::None; }

bool RegistryKey::DeleteValue(std::string_view aName) {
  RegistryStatus status;
  if (!CheckValueName(aName, status)) return Fail(status);
  if (fAccess != RegistryAccess::ReadWrite) return FailReadOnly();
  std::lock_guard guard(fStore->lock);
  const std::string what = "cannot delete the registry value " + Quoted(aName);
  Store::State st = fStore->Ensure(false, status);
  if (st == Store::State::Failed) return Fail(status);
  if (st == Store::State::Absent)
    return Fail(RegistryError::NotFound, "registry value " + Quoted(aName) + " not found in " + KeyDisplay(fHive, fPath));
  if (fStore->Ensure(true, status) != Store::State::Open) return Fail(status);
  sqlite3* db = fStore->db;
  DurabilityScope durability(db, fDurability);
  WriteTx tx(db);
  if (!tx.Begun()) return Fail(SqlStatus(db, tx.Rc(), what));
  if (!KeyRowExists(db, fId, status)) return Fail(status);
  bool deleted = false;
  if (!DeleteValueRow(db, fId, aName, deleted, status)) return Fail(status);
  if (!deleted)
    return Fail(RegistryError::NotFound, "registry value " + Quoted(aName) + " not found in " + KeyDisplay(fHive, fPath));
  int64_t serial = NextSerial(db, status);
  if (serial == 0 || !MarkChange(db, fId, ChangeKind::Value, serial, status)) return Fail(status);
  int rc = tx.Commit();
  if (rc != SQLITE_OK) return Fail(SqlStatus(db, rc, what));
  return Succeed();
}

std::vector<std::string> RegistryKey::ListNames(const char* aSql, const char* aWhat) {
  std::vector<std::string> names;
  RegistryStatus status;
  std::lock_guard guard(fStore->lock);
  Store::State st = fStore->Ensure(false, status);
  if (st == Store::State::Failed) return Fail(status), names;
  if (st == Store::State::Absent) return Succeed(), names;
  if (!KeyRowExists(fStore->db, fId, status)) return Fail(status), names;
  Stmt q(fStore->db, aSql);
  q.Bind(1, fId);
  while (q.Step() == SQLITE_ROW) names.push_back(q.Text(0));
  if (q.Failed()) return Fail(q.Status(aWhat)), std::vector<std::string>();
  Succeed();
  return names;
}

std::vector<std::string> RegistryKey::GetValueNames() {
  return ListNames("SELECT name FROM vals WHERE key = ?1 ORDER BY id", "cannot list the registry values");
}

std::vector<std::string> RegistryKey::GetKeyNames() {
  return ListNames("SELECT name FROM keys WHERE parent = ?1 ORDER BY fold", "cannot list the registry keys");
}

bool RegistryKey::HasSubKeys() { return !GetKeyNames().empty(); }

bool RegistryKey::KeyExists(std::string_view aSubPath) { return OpenSubKey(aSubPath) != nullptr; }

bool RegistryKey::DeleteKey(std::string_view aSubPath) {
  RegistryStatus status;
  std::vector<std::string> parts;
  if (!SplitPath(aSubPath, parts, status)) return Fail(status);
  if (parts.empty()) return Fail(RegistryError::InvalidArgument, "DeleteKey needs the path of a subkey");
  if (fAccess != RegistryAccess::ReadWrite) return FailReadOnly();
  const std::string sub = JoinPath(parts);
  const std::string display = fPath.empty() ? sub : fPath + "\\" + sub;
  const std::string what = "cannot delete the registry key " + KeyDisplay(fHive, display);
  std::lock_guard guard(fStore->lock);
  Store::State st = fStore->Ensure(false, status);
  if (st == Store::State::Failed) return Fail(status);
  if (st == Store::State::Absent)
    return Fail(RegistryError::NotFound, "registry key " + KeyDisplay(fHive, display) + " not found");
  if (fStore->Ensure(true, status) != Store::State::Open) return Fail(status);
  sqlite3* db = fStore->db;
  WriteTx tx(db);
  if (!tx.Begun()) return Fail(SqlStatus(db, tx.Rc(), what));
  if (!KeyRowExists(db, fId, status)) return Fail(status);
  std::vector<std::string> parentParts(parts.begin(), parts.end() - 1);
  int64_t parent = Resolve(db, fId, parentParts, false, status);
  if (parent < 0) return Fail(status);
  int64_t id = parent == 0 ? 0 : FindChild(db, parent, parts.back(), status);
  if (id < 0) return Fail(status);
  if (id == 0) return Fail(RegistryError::NotFound, "registry key " + KeyDisplay(fHive, display) + " not found");
  int64_t serial = NextSerial(db, status);
  if (serial == 0 || !DeleteSubtree(db, id, status) || !MarkChange(db, parent, ChangeKind::SubKey, serial, status))
    return Fail(status);
  int rc = tx.Commit();
  if (rc != SQLITE_OK) return Fail(SqlStatus(db, rc, what));
  return Succeed();
}

// ------------------------------------------------------------------------------------------------
// RegistryWakeEvent

RegistryWakeEvent::RegistryWakeEvent() : fFd(eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {}

RegistryWakeEvent::~RegistryWakeEvent() {
  if (fFd >= 0) close(fFd);
}

void RegistryWakeEvent::Signal() {
  if (fFd < 0) {
    fFallbackFlag = true;
    return;
  }
  uint64_t one = 1;
  while (write(fFd, &one, sizeof one) < 0 && errno == EINTR) {
  }
}

bool RegistryWakeEvent::Consume() {
  if (fFd < 0) return fFallbackFlag.exchange(false);
  uint64_t n = 0;
  ssize_t r;
  while ((r = read(fFd, &n, sizeof n)) < 0 && errno == EINTR) {
  }
  return r == sizeof n && n > 0;
}

bool RegistryWakeEvent::Peek() const {
  if (fFd < 0) return fFallbackFlag;
  pollfd p{fFd, POLLIN, 0};
  return poll(&p, 1, 0) > 0 && (p.revents & POLLIN);
}

// ------------------------------------------------------------------------------------------------
// RegistryWatch

namespace {
constexpr int kPollWithNotifyMs = 1000;
constexpr int kPollWithoutNotifyMs = 250;
// After the hive's files were touched without a visible change, the writer may not have finished
// its commit yet: look again soon.
constexpr int kRecheckMs = 50;
}  // namespace

struct RegistryWatch::Impl {
  std::shared_ptr<Store> store;
  int64_t id = 0;
  int64_t seen = 0;    // the newest change serial already reported
  bool gone = false;   // the key's deletion has been reported
  RegistryWakeEvent cancel;
  // File-system notification on the hive's folder (a hint to look; the serials decide).
  int notifyFd = -1;
  int notifyWd = -1;
  fs::path folder;
  bool recheckSoon = false;

  ~Impl() {
    if (notifyFd >= 0) close(notifyFd);
  }

  void EnsureNotify() {
    if (notifyFd < 0) {
      notifyFd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
      if (notifyFd < 0) return;
    }
    if (notifyWd < 0)
      notifyWd = inotify_add_watch(notifyFd, folder.c_str(),
                                   IN_MODIFY | IN_CLOSE_WRITE | IN_CREATE | IN_MOVED_TO | IN_DELETE | IN_DELETE_SELF);
  }

  // The serial of the newest change the watch cares about; -1 when the key is gone, -2 when the
  // hive cannot be read (no change then).
  int64_t Current(bool aRecursive, uint32_t aFilter) {
    RegistryStatus status;
    std::lock_guard guard(store->lock);
    Store::State st = store->Ensure(false, status);
    if (st == Store::State::Failed) return -2;
    if (st == Store::State::Absent) return id == kRootId ? 0 : -1;
    Stmt q(store->db, "SELECT vser, kser, tvser, tkser FROM keys WHERE id = ?1");
    q.Bind(1, id);
    int rc = q.Step();
    if (rc == SQLITE_DONE) return -1;
    if (rc != SQLITE_ROW) return -2;
    int64_t serial = 0;
    if (aFilter & kRegNotifyValue) serial = std::max(serial, q.Int(aRecursive ? 2 : 0));
    if (aFilter & kRegNotifyName) serial = std::max(serial, q.Int(aRecursive ? 3 : 1));
    return serial;
  }
};

RegistryWatch::RegistryWatch(RegistryHive aHive, std::string aPath, bool aRecursive, uint32_t aFilter,
                             std::unique_ptr<Impl> aImpl)
    : fHive(aHive), fPath(std::move(aPath)), fRecursive(aRecursive), fFilter(aFilter), fImpl(std::move(aImpl)) {}

RegistryWatch::~RegistryWatch() = default;

std::unique_ptr<RegistryWatch> RegistryWatch::Open(RegistryHive aHive, std::string_view aPath, bool aRecursive,
                                                   uint32_t aFilter, RegistryStatus* aStatus, RegistryView) {
  RegistryStatus status;
  std::vector<std::string> parts;
  std::unique_ptr<RegistryWatch> watch;
  if (SplitPath(aPath, parts, status)) {
    auto store = GetStore(aHive);
    const std::string display = JoinPath(parts);
    int64_t id = 0;
    {
      std::lock_guard guard(store->lock);
      id = OpenBelow(*store, kRootId, parts, false, false, aHive, display, status);
    }
    if (id > 0) {
      auto impl = std::make_unique<Impl>();
      impl->store = std::move(store);
      impl->id = id;
      impl->folder = impl->store->path.parent_path();
      watch.reset(new RegistryWatch(aHive, display, aRecursive, aFilter, std::move(impl)));
      // Notification first, then the starting point: a change in between is then not missed.
      watch->fImpl->EnsureNotify();
      int64_t now = watch->fImpl->Current(aRecursive, aFilter);
      if (now == -1) {
        status = MakeStatus(RegistryError::NotFound, "registry key " + KeyDisplay(aHive, display) + " not found");
        watch.reset();
      } else {
        watch->fImpl->seen = std::max<int64_t>(now, 0);
      }
    }
  }
  if (aStatus) *aStatus = watch ? RegistryStatus{} : status;
  return watch;
}

bool RegistryWatch::Check() {
  Impl& im = *fImpl;
  int64_t now = im.Current(fRecursive, fFilter);
  if (now == -1) {
    if (im.gone) return false;
    im.gone = true;
    return true;
  }
  if (now == -2) return false;
  if (im.gone) {
    // Only reached for the root of a hive whose file went away and came back.
    im.gone = false;
  }
  if (now > im.seen) {
    im.seen = now;
    return true;
  }
  return false;
}

bool RegistryWatch::Changed() { return Check(); }

bool RegistryWatch::DrainNotify() {
  Impl& im = *fImpl;
  if (im.notifyFd < 0) return false;
  bool touched = false;
  alignas(inotify_event) char buf[4096];
  for (;;) {
    ssize_t n = read(im.notifyFd, buf, sizeof buf);
    if (n <= 0) break;
    for (ssize_t off = 0; off < n;) {
      const auto* ev = reinterpret_cast<const inotify_event*>(buf + off);
      if (ev->mask & (IN_IGNORED | IN_DELETE_SELF)) im.notifyWd = -1;
      if (ev->len > 0) {
        std::string_view name(ev->name);
        if (name.rfind(kHiveFileName, 0) == 0) touched = true;
      }
      off += static_cast<ssize_t>(sizeof(inotify_event) + ev->len);
    }
  }
  return touched;
}

void RegistryWatch::Cancel() { fImpl->cancel.Signal(); }

bool RegistryWatch::Wait(int aTimeoutMs) {
  RegistryWatch* self = this;
  return WaitAny(std::span<RegistryWatch* const>(&self, 1), aTimeoutMs) == 0;
}

int RegistryWatch::WaitAny(std::span<RegistryWatch* const> aWatches, int aTimeoutMs, RegistryWakeEvent* aWake) {
  using Clock = std::chrono::steady_clock;
  const auto start = Clock::now();
  const int n = static_cast<int>(aWatches.size());
  for (;;) {
    for (RegistryWatch* w : aWatches)
      if (w && w->fImpl->cancel.Consume()) return -1;
    if (aWake && aWake->Peek()) return n;
    bool soon = false;
    for (int i = 0; i < n; ++i) {
      RegistryWatch* w = aWatches[i];
      if (!w) continue;
      if (w->Check()) {
        w->fImpl->recheckSoon = false;
        return i;
      }
      soon |= w->fImpl->recheckSoon;
      w->fImpl->recheckSoon = false;
    }
    int remaining = -1;
    if (aTimeoutMs >= 0) {
      auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
      if (elapsed >= aTimeoutMs) return -1;
      remaining = static_cast<int>(aTimeoutMs - elapsed);
    }
    std::vector<pollfd> fds;
    bool allNotified = true;
    for (RegistryWatch* w : aWatches) {
      if (!w) continue;
      w->fImpl->EnsureNotify();
      if (w->fImpl->notifyFd >= 0 && w->fImpl->notifyWd >= 0) fds.push_back({w->fImpl->notifyFd, POLLIN, 0});
      else allNotified = false;
      if (w->fImpl->cancel.Fd() >= 0) fds.push_back({w->fImpl->cancel.Fd(), POLLIN, 0});
    }
    if (aWake && aWake->Fd() >= 0) fds.push_back({aWake->Fd(), POLLIN, 0});
    int tick = soon ? kRecheckMs : allNotified ? kPollWithNotifyMs : kPollWithoutNotifyMs;
    int wait = remaining < 0 ? tick : std::min(tick, remaining);
    int r = poll(fds.data(), fds.size(), wait);
    if (r < 0 && errno != EINTR) usleep(static_cast<useconds_t>(wait) * 1000);
    for (RegistryWatch* w : aWatches)
      if (w && w->DrainNotify()) w->fImpl->recheckSoon = true;
  }
}

}  // namespace vm::platform
