#pragma once
// The SQLite implementation of the database layer (service/db.h): connection, prepared query and
// result set over the engine's entry points bound at run time (db/sqlite3/api.h). The library must
// be loaded (TSQLite3ModuleLoader) before a connection connects.
//
// Text crosses the engine as UTF-16: statements are prepared with sqlite3_prepare16_v2, names and
// texts are read as UTF-16 of the machine's order (little-endian here) and kept in ddtString
// fields as UTF-16LE. A UTF-8 text bound with the 8-bit BindText is stored by the engine in the
// database's own encoding, so both BindText forms store the same UTF-16LE text in the system's
// UTF-16LE databases. Databases created by Connect are UTF-16 of the machine's order.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "service/db.h"
#include "service/db/sqlite3/api.h"

namespace vm {

VM_EXCEPTION(ESQLite3Exception, EDBException);

class TSQLite3Query;

class TSQLite3ResultSet : public TDBResultSet {
  VM_CLASS(TSQLite3ResultSet, EDBResultSetException)
};

class TSQLite3Connection : public TDBConnection {
  VM_CLASS(TSQLite3Connection, ESQLite3Exception)

  // The SQL function that every connection has: casefold(text), the text with Unicode case folding.
  static constexpr const char* kFoldFunction = "casefold";

  // The name becomes "SQLITE3." + aConnectionName.
  explicit TSQLite3Connection(const std::string& aConnectionName);
  // The name becomes "SQLITE3." + aConnectionName (a connection opened ahead, handed to its user).
  void SetConnectionName(const std::string& aConnectionName) { fName = "SQLITE3." + aConnectionName; }
  // Disconnects first when still connected.
  ~TSQLite3Connection() override;

  std::unique_ptr<TDBResultSet> CreateResultSet() override;
  // Opens aFileName (UTF-8 path); aReserved is not used. A missing file is created as a UTF-16
  // database unless SetCreateIfMissing(false) was called, in which case opening it fails.
  bool Connect(const std::string& aFileName, const std::string& aReserved = std::string()) override;
  bool Disconnect() override;
  int64_t LastInsertID() override;
  int64_t AffectedRows() override;
  // The transaction statements raise when they fail. A failed COMMIT leaves the transaction open
  // or ended as the engine decided (see InTransaction). After a statement failed inside a
  // transaction and the engine rolled it back, a commit raises and a rollback succeeds without
  // running a statement; either ends the transaction for the caller.
  bool TransactionBegin() override;
  bool TransactionCommit() override;
  bool TransactionRollback() override;
  using TDBConnection::Query;
  // Prepares and runs the first statement of aSQL on a temporary query; text holding no statement
  // gives true.
  bool Query(std::string_view aSQL, TDBResultSet* aResultSet) override;
  std::unique_ptr<TDBQuery> NewQuery() override;
  // A new query typed as the SQLite query.
  std::unique_ptr<TSQLite3Query> NewSQLiteQuery();

  // The engine's busy time-out: a locked database is retried for up to aTimeOut milliseconds.
  bool SetBusyTimeOut(int32_t aTimeOut);
  // Whether Connect may create a missing database file (true after construction).
  void SetCreateIfMissing(bool aCreate) { fCreateIfMissing = aCreate; }

  sqlite3api::sqlite3* Handle() const { return fHandle; }
  const std::string& DBName() const { return fDBName; }
  bool Connected() const { return fHandle != nullptr; }
  // Whether the engine holds a transaction open on this connection. This is the engine's own
  // answer: a failed statement (a full disk, an I/O error) may have ended the transaction already.
  bool InTransaction() const override;

 protected:
  friend class TSQLite3Query;
  // When aCondition is false the last error becomes aMessage + ": " + the engine's message; the
  // result is aCondition. Nothing is raised.
  bool CheckSQLite(bool aCondition, std::string_view aMessage);
  bool CheckSQLiteFmt(bool aCondition, std::string_view aFormat, FormatArgs aArgs);
  void ReleaseQuery(TDBQuery* aQuery) override;

 private:
  bool RunTransactionStatement(std::string_view aSQL, std::string_view aOperation, std::string_view aFailure);

  sqlite3api::sqlite3* fHandle = nullptr;
  std::unique_ptr<TSQLite3Query> fQuery;  // the transaction statements run here
  std::string fDBName;
  bool fTransacting = false;  // a transaction begun through TransactionBegin has not ended yet
  bool fCreateIfMissing = true;
};

class TSQLite3Query : public TDBQuery {
  VM_CLASS(TSQLite3Query, ESQLite3Exception)

  explicit TSQLite3Query(TSQLite3Connection* aConnection);
  // Finalizes the statement.
  ~TSQLite3Query() override;

  using TDBQuery::Prepare;
  using TDBQuery::BindBlob;
  using TDBQuery::BindDouble;
  using TDBQuery::BindInt64;
  using TDBQuery::BindInteger;
  using TDBQuery::BindNull;
  using TDBQuery::BindText;

  // Runs the statement. Without a result set: one step, then the statement is reset (the bound
  // values stay). With one (a TSQLite3ResultSet): every row is read into it and the cursor stands
  // on the first row; a failure leaves it empty.
  bool Execute(TDBResultSet* aResultSet) override;
  bool ExecuteEach(const TDBRowVisitor& aVisitor) override;
  std::vector<std::string> ColumnNames() override;
  // Replaces the statement by the first statement of aSQL; the running index goes back to 0.
  bool Prepare(std::string_view aSQL) override;
  bool BindBlob(int32_t aIndex, const void* aValue, int32_t aSize) override;
  bool BindDouble(int32_t aIndex, double aValue) override;
  bool BindInt64(int32_t aIndex, int64_t aValue) override;
  bool BindInteger(int32_t aIndex, int32_t aValue) override;
  bool BindNull(int32_t aIndex) override;
  bool BindText(int32_t aIndex, std::string_view aValue) override;
  bool BindText(int32_t aIndex, std::u16string_view aValue) override;
  bool ClearBinds() override;

  bool GetPrepared() const { return fStmt != nullptr; }
  bool Prepared() const { return GetPrepared(); }
  const std::string& SQL() const { return fSQL; }
  sqlite3api::sqlite3_stmt* Statement() const { return fStmt; }

 protected:
  void Detach() override;

 private:
  friend class TSQLite3Connection;
  TSQLite3Connection& Conn() const;
  bool Finalize();
  // The values of the row the statement stands on (sized to the row's columns).
  void ReadValues(std::vector<TDBValue>& aValues);
  bool ReadRow(TDBResultSet& aResultSet, TDBRow& aRow);
  bool ReadColumns(TDBResultSet& aResultSet, const std::vector<int32_t>& aTypes);

  std::string fSQL;
  TSQLite3Connection* fSQLiteConnection;
  sqlite3api::sqlite3_stmt* fStmt = nullptr;
  bool fPrepared = false;
  std::vector<TDBValue> fValues;  // the current row's values while rows are read
};

}  // namespace vm
