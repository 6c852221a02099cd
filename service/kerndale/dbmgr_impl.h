#pragma once
// Template bodies of TDBMgr (included by service/kerndale/dbmgr.h only).
#include <filesystem>
#include <system_error>

#include "common/debug/logging.h"
#include "service/db/sqlite3.h"
#include "service/kerndale/dbmgr/upgrade.h"

namespace vm {

namespace dbmgr_detail {
// Raises "Database does not exist! "%s"" or "Database is read only!" through aRaiser.
void CheckDatabaseFile(const std::string& aPath, const ExceptionClass& aRaiser);
// A connection named aName opened on aPath, which must exist (never created here).
// aLog: whether the opening is logged (a connection opened ahead is logged when handed out).
std::unique_ptr<TSQLite3Connection> OpenExisting(const std::string& aPath, const std::string& aName,
                                                 const ExceptionClass& aRaiser, bool aLog = true);
void Log(std::string_view aFormat, FormatArgs aArgs);
}  // namespace dbmgr_detail

template <class TMgr>
std::string TDBMgr<TMgr>::Path() {
  std::lock_guard guard(fLock);
  if (!fPathTaken) {
    fPath = TMgr::DatabaseFileName();
    fPathTaken = true;
  }
  return fPath;
}

template <class TMgr>
std::string TDBMgr<TMgr>::CheckError() {
  std::lock_guard guard(fLock);
  return fCheckError;
}

template <class TMgr>
std::unique_ptr<TDBConnection> TDBMgr<TMgr>::NewConnection(const std::string& aName) {
  const std::string path = Path();
  // The process's first connection opens in full, so that its hook runs before the preparation.
  if (fConnectionCount.load() > 0) {
    dbmgr_detail::CheckDatabaseFile(path, TMgr::StaticExceptionClass());
    if (std::unique_ptr<TDBConnection> ready = TDBConnectionStock::Take(&fConnectionCount)) {
      static_cast<TSQLite3Connection&>(*ready).SetConnectionName(aName);
      dbmgr_detail::Log("Opening database connection \"%s\" to \"%s\"", {aName, path});
      fConnectionCount.fetch_add(1);
      return ready;
    }
  }
  std::unique_ptr<TDBConnection> conn = dbmgr_detail::OpenExisting(path, aName, TMgr::StaticExceptionClass());
  if (fConnectionCount.fetch_add(1) == 0) TMgr::FirstConnectionOpened(*conn);
  TMgr::ConnectionOpened(*conn);
  return conn;
}

template <class TMgr>
TDBConnectionStock::TSource TDBMgr<TMgr>::StockSource() {
  return {&fConnectionCount, [] {
            std::unique_ptr<TDBConnection> conn =
                dbmgr_detail::OpenExisting(Path(), "Stock", TMgr::StaticExceptionClass(), false);
            TMgr::ConnectionOpened(*conn);
            return conn;
          }};
}

template <class TMgr>
std::unique_ptr<TDBConnection> TDBMgr<TMgr>::NewConnection(std::string_view aFormat, FormatArgs aArgs) {
  return NewConnection(SafeFormat(aFormat, aArgs));
}

template <class TMgr>
void TDBMgr<TMgr>::Vacuum() {
  std::unique_ptr<TDBConnection> conn = NewConnection(std::string("Vacuum"));
  // The compaction copies every page into a temporary database and back through the journal: a
  // cache that holds the whole database (up to 256 MiB, taken only as pages come in) writes the
  // journal once instead of spilling to the file and syncing the journal again and again. The
  // connection is closed right after, so the setting stays its own.
  conn->Query("PRAGMA cache_size = -262144", nullptr);
  bool ok = conn->Query("VACUUM", nullptr);
  std::string error = ok ? std::string() : conn->GetLastError();
  dbmgr_detail::Log("Vacuum Completed", {});
  conn->Disconnect();
  conn.reset();
  if (!ok) RaiseException(TMgr::StaticExceptionClass(), SafeFormat("Query failed: %s", {error}));
}

template <class TMgr>
int TDBMgr<TMgr>::CheckDatabaseUpgrade(double aExpectedVersion, std::string& aError) {
  // Before any connection writes (the read-write probe, an upgrade): a damaged database is left
  // exactly as it is for its owner to restore or examine.
  if (!CheckDatabaseContent(Path(), aError)) {
    dbmgr_detail::Log("Database check failed: %s", {aError});
    return dbcDamaged;
  }
  std::unique_ptr<TDBConnection> conn;
  try {
    conn = NewConnection(std::string("DBChecker"));
  } catch (const std::exception& e) {
    aError = std::string("Failed to connect to database: ") + e.what();
    return dbcNoConnection;
  }
  // Closes the connection on every way out, the upgrade's exceptions included.
  struct Closer {
    std::unique_ptr<TDBConnection>& conn;
    ~Closer() {
      dbmgr_detail::Log("CheckDatabaseUpgrade Completed", {});
      if (conn) conn->Disconnect();
    }
  } closer{conn};

  // The read-write probe runs in a transaction that is rolled back when the database is refused,
  // so that a database the service cannot use stays exactly as it was.
  if (!conn->TransactionBegin() ||
      !conn->Query("UPDATE __dbinfo SET value=value+1 WHERE name='rwcheck'", nullptr)) {
    conn->TransactionRollback();
    aError = "The database is read only";
    return dbcReadOnly;
  }
  double version = ReadDatabaseVersion(*conn);
  if (version != -1) dbmgr_detail::Log("Database version check, DB: %f, APP: %f", {version, aExpectedVersion});
  if (const int refused = CheckDatabaseVersion(version, aExpectedVersion, aError); refused != dbcOk) {
    conn->TransactionRollback();
    return refused;
  }
  if (!conn->TransactionCommit()) {
    conn->TransactionRollback();
    aError = "The database is read only";
    return dbcReadOnly;
  }
  if (version < aExpectedVersion) {
    TDBUpgrader upgrader(conn.get(), TMgr::UpgradeSection());
    upgrader.SetBeforeUpgrade(
        [](TDBConnection& aConn, double aBefore, double aAfter) { TMgr::BeforeUpgradeStep(aConn, aBefore, aAfter); });
    upgrader.SetAfterUpgrade(
        [](TDBConnection& aConn, double aBefore, double aAfter) { TMgr::AfterUpgradeStep(aConn, aBefore, aAfter); });
    upgrader.Execute(version);
  }
  if (version != aExpectedVersion) {
    aError = SafeFormat("The database version (%f) is different from the one the application expects (%f)",
                        {version, aExpectedVersion});
    return dbcDifferent;
  }
  return dbcOk;
}

}  // namespace vm
