/*
 * Runs SQL through the SQLite engine for the generic database layer: a connection owns the engine
 * handle, and queries own one compiled statement each. A query goes through Prepare, then binds,
 * then Execute or ExecuteEach, which step the statement, turn the current row into typed values
 * and reset it for another run. Engine results go through CheckSQLite, which turns a failure into
 * a stored error text and a false return, while broken preconditions go through Ensure.
 * Transactions run on a query kept by the connection and weigh the flag fTransacting against the
 * engine's own state, since the engine can end a transaction by itself. Statements have to be
 * finalized before the handle is closed.
 */
#include "service/db/sqlite3.h"

#include <bit>
#include <cstring>

#include "common/utils/readerwriter.h"
#include "platform/casefold.h"

namespace vm {

using namespace sqlite3api;

namespace {

// A zero-terminated UTF-16 text of the engine (machine order) as UTF-8.
std::string EngineText16(const void* aText) {
  // The engine can answer null for a column name when memory runs out; that becomes an empty
  // string here.
  if (!aText) return {};
  const char16_t* p = static_cast<const char16_t*>(aText);
  size_t n = 0;
  while (p[n] != 0) ++n;
  return Utf16ToUtf8(std::u16string_view(p, n));
}

// The engine's int length arguments; longer values cannot be passed.
bool FitsInt(size_t aSize) { return aSize <= static_cast<size_t>(INT32_MAX); }

// casefold(text): the text with Unicode case folding (platform/casefold.h), for comparisons that
// ignore letter case in every script; NULL stays NULL.
void FoldFunction(sqlite3_context* aContext, int aCount, sqlite3_value** aValues) {
  // The engine converts a non-text argument on this call, so the integer 12 is folded as the text
  // "12".
  const unsigned char* text = aCount == 1 ? sqlite3_value_text(aValues[0]) : nullptr;
  if (text == nullptr) {
    sqlite3_result_null(aContext);
    return;
  }
  const std::string folded = platform::FoldCase(reinterpret_cast<const char*>(text));
  if (!FitsInt(folded.size())) {
    sqlite3_result_null(aContext);
    return;
  }
  // The engine has to copy the bytes during this call, because folded is destroyed when the
  // function returns.
  sqlite3_result_text(aContext, folded.data(), static_cast<int>(folded.size()), SQLITE_TRANSIENT());
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// TSQLite3Connection

TSQLite3Connection::TSQLite3Connection(const std::string& aConnectionName)
    : TDBConnection("SQLITE3." + aConnectionName) {}

// Nothing may escape a destructor, so both steps swallow their exceptions. The rollback has to
// come first, as Disconnect refuses to run inside a transaction.
TSQLite3Connection::~TSQLite3Connection() {
  if (!fHandle) return;
  Check(false, "You should disconnect before freeing the connection!");
  // A connection freed inside a transaction gives its changes up rather than failing to close.
  try {
    if (InTransaction()) {
      fTransacting = true;
      TransactionRollback();
    }
  } catch (const std::exception&) {
  }
  fTransacting = false;
  try {
    Disconnect();
  } catch (const std::exception&) {
  }
}

// Execute accepts no other kind of result set than this one and checks it with a dynamic_cast.
std::unique_ptr<TDBResultSet> TSQLite3Connection::CreateResultSet() { return std::make_unique<TSQLite3ResultSet>(); }

// Passes aCondition on and, when it is false, stores aMessage followed by the engine's text. The
// engine keeps only the error of its latest call on the handle, so call this right after the
// failing call, before a reset, finalize or close.
bool TSQLite3Connection::CheckSQLite(bool aCondition, std::string_view aMessage) {
  if (aCondition) return true;
  std::string engine;
  try {
    engine = fHandle ? EngineText16(sqlite3_errmsg16(fHandle)) : std::string("no connection");
  } catch (const std::exception& e) {
    engine = e.what();
  }
  SetLastError(std::string(aMessage) + ": " + engine);
  return false;
}

// The engine leaves autocommit mode between BEGIN and the end of the transaction, so 0 means a
// transaction is open, also one started by plain SQL through Query. The flag fTransacting only
// stands in when the engine call throws.
bool TSQLite3Connection::InTransaction() const {
  if (!fHandle) return false;
  try {
    return sqlite3_get_autocommit(fHandle) == 0;
  } catch (const std::exception&) {
    return fTransacting;
  }
}

// The message is formatted only on failure, so the success path costs nothing.
bool TSQLite3Connection::CheckSQLiteFmt(bool aCondition, std::string_view aFormat, FormatArgs aArgs) {
  if (aCondition) return true;
  return CheckSQLite(false, SafeFormat(aFormat, aArgs));
}

// Opens the file, registers the folding function and creates the query for transaction statements,
// in that order. A failure in the first two steps closes the handle and clears fHandle, so Connect
// can be called again.
bool TSQLite3Connection::Connect(const std::string& aFileName, const std::string&) {
  fDBName = aFileName;
  Ensure(fHandle == nullptr, "Already connected");
  sqlite3* handle = nullptr;
  int rc;
  // sqlite3_open16 creates a missing file, and a database created this way stores its text as
  // UTF-16. The other branch passes no create flag, so a missing file is an error there.
  if (fCreateIfMissing) {
    const std::u16string name = Utf8ToUtf16(aFileName);
    rc = sqlite3_open16(name.c_str(), &handle);
  } else {
    rc = sqlite3_open_v2(aFileName.c_str(), &handle, SQLITE_OPEN_READWRITE, nullptr);
  }
  // Stored before the result is checked, because CheckSQLite reads the error text through fHandle.
  fHandle = handle;
  if (!CheckSQLite(rc == SQLITE_OK, rc == SQLITE_OK ? "" : (fCreateIfMissing ? "sqlite3_open16 failed" : "sqlite3_open_v2 failed"))) {
    // The engine hands out a handle even when opening fails; it only serves the error text.
    if (handle) sqlite3_close(handle);
    fHandle = nullptr;
    return false;
  }
  // The engine keeps SQL functions per handle, so each Connect has to register this one again. The
  // deterministic flag lets the function be used in indexes, which ties stored index entries to
  // its results: a change in folding makes such an index stale.
  if (!CheckSQLite(sqlite3_create_function_v2(fHandle, kFoldFunction, 1, SQLITE_UTF8 | SQLITE_DETERMINISTIC, nullptr,
                                              &FoldFunction, nullptr, nullptr, nullptr) == SQLITE_OK,
                   "sqlite3_create_function_v2 failed")) {
    sqlite3_close(fHandle);
    fHandle = nullptr;
    return false;
  }
  fQuery = std::make_unique<TSQLite3Query>(this);
  return true;
}

bool TSQLite3Connection::Disconnect() {
  Ensure(fHandle != nullptr, "Not connected");
  EnsureFmt(!InTransaction(), "%s should not disconnect within a transaction!", {fName});
  fTransacting = false;
  // sqlite3_close answers busy while a statement is still open, so the connection's own query has
  // to go before the close.
  fQuery.reset();
  TDBConnection::Disconnect();
  const int rc = sqlite3_close(fHandle);
  if (!CheckSQLite(rc == SQLITE_OK, "sqlite3_close failed")) return false;
  fHandle = nullptr;
  return true;
}

// Frees only the engine statement; the query object stays alive and can be prepared again. Queries
// of another type are ignored.
void TSQLite3Connection::ReleaseQuery(TDBQuery* aQuery) {
  if (auto* query = dynamic_cast<TSQLite3Query*>(aQuery)) query->Finalize();
}

// The time is in milliseconds; zero or less turns waiting off, and a locked database then fails at
// once.
bool TSQLite3Connection::SetBusyTimeOut(int32_t aTimeOut) {
  Ensure(fHandle != nullptr, "Not connected");
  return CheckSQLite(sqlite3_busy_timeout(fHandle, aTimeOut) == SQLITE_OK, "sqlite3_busy_timeout failed");
}

// The engine keeps this value per connection: it is 0 before the first insert, and an insert
// through another query of this connection replaces it.
int64_t TSQLite3Connection::LastInsertID() {
  EnsureSilent(fHandle != nullptr, "Not connected");
  return sqlite3_last_insert_rowid(fHandle);
}

// Counts the rows of the latest INSERT, UPDATE or DELETE. A SELECT leaves the number as it was, so
// read it right after the change.
int64_t TSQLite3Connection::AffectedRows() {
  EnsureSilent(fHandle != nullptr, "Not connected");
  return sqlite3_changes(fHandle);
}

// Runs one of the fixed transaction statements on fQuery and joins the error texts. A failed step
// during BEGIN reads "Failed to begin transaction: sqlite3_step failed: " plus the engine's text.
// An ESQlite3Exception gets the operation's name in front as well; other exceptions pass through
// unchanged.
bool TSQLite3Connection::RunTransactionStatement(std::string_view aSQL, std::string_view aOperation,
                                                 std::string_view aFailure) {
  Ensure(fQuery != nullptr, "Not connected");
  bool ok;
  try {
    ok = fQuery->Prepare(aSQL) && fQuery->Execute(nullptr);
  } catch (const ESQLite3Exception& e) {
    RaiseError(SafeFormat("%s: %s: %s", {aOperation, aFailure, e.Message()}));
  }
  if (!ok) EnsureFmt(false, "%s: %s", {aFailure, GetLastError()});
  return ok;
}

bool TSQLite3Connection::TransactionBegin() {
  if (InTransaction()) RaiseError("TransactionBegin: Cannot start a transaction within a transaction!");
  // A transaction that the engine ended by itself is over for the caller too.
  fTransacting = false;
  // A plain BEGIN takes no lock yet; a busy database shows up at the first statement that reads or
  // writes.
  RunTransactionStatement("BEGIN TRANSACTION", "TransactionBegin", "Failed to begin transaction");
  fTransacting = true;
  return true;
}

bool TSQLite3Connection::TransactionCommit() {
  // Either sign of a transaction is enough: the flag alone means the engine ended it early, which
  // is handled next, and the engine alone means that BEGIN was run as ordinary SQL, which can be
  // committed here too.
  if (!fTransacting && !InTransaction()) RaiseError("TransactionCommit: Transaction not started!");
  if (!InTransaction()) {
    // A failed statement made the engine roll the transaction back: nothing is left to commit,
    // and the caller must hear that its changes are gone.
    fTransacting = false;
    EnsureFmt(false, "%s: %s", {std::string_view("Failed to commit transaction"),
                                std::string_view("the engine rolled the transaction back after a failed statement")});
  }
  // A failed COMMIT raises; the engine may keep the transaction open (a busy database, a deferred
  // constraint) or may have rolled it back (a full disk): InTransaction tells which.
  // The caller's rollback after a failed COMMIT is expected and succeeds in both cases.
  RunTransactionStatement("COMMIT TRANSACTION", "TransactionCommit", "Failed to commit transaction");
  // Reached only when COMMIT worked. After a failure the flag stays set, and that lets the
  // following TransactionRollback pass its first test even if the engine has already closed the
  // transaction.
  fTransacting = false;
  return true;
}

bool TSQLite3Connection::TransactionRollback() {
  if (!fTransacting && !InTransaction()) RaiseError("TransactionRollback: Transaction not started!");
  if (!InTransaction()) {
    // The engine rolled the transaction back itself when a statement failed; nothing is left to
    // undo, and running ROLLBACK would only fail.
    fTransacting = false;
    return true;
  }
  try {
    RunTransactionStatement("ROLLBACK TRANSACTION", "TransactionRollback", "Failed to rollback transaction");
  } catch (...) {
    // After a failed ROLLBACK the engine's state decides whether a transaction is still open for
    // later calls.
    fTransacting = InTransaction();
    throw;
  }
  fTransacting = false;
  return true;
}

// The local query finalizes its statement on return, so nothing stays open that would hinder a
// later close. Without a result set, Execute takes a single step.
bool TSQLite3Connection::Query(std::string_view aSQL, TDBResultSet* aResultSet) {
  TSQLite3Query query(this);
  if (!query.Prepare(aSQL)) return false;
  if (!query.Prepared()) return true;  // the text held no statement
  return query.Execute(aResultSet);
}

// The query keeps a plain pointer to this connection, so it must be detached if it is to outlive
// it.
std::unique_ptr<TDBQuery> TSQLite3Connection::NewQuery() { return std::make_unique<TSQLite3Query>(this); }

std::unique_ptr<TSQLite3Query> TSQLite3Connection::NewSQLiteQuery() { return std::make_unique<TSQLite3Query>(this); }

// ---------------------------------------------------------------------------------------------
// TSQLite3Query

TSQLite3Query::TSQLite3Query(TSQLite3Connection* aConnection) : TDBQuery(aConnection), fSQLiteConnection(aConnection) {}

TSQLite3Query::~TSQLite3Query() {
  try {
    Finalize();
  } catch (const std::exception&) {
  }
}

// Finalize comes first so that its error can still be reported through the connection. Afterwards
// Conn raises instead of following an old pointer.
void TSQLite3Query::Detach() {
  Finalize();
  fSQLiteConnection = nullptr;
  TDBQuery::Detach();
}

TSQLite3Connection& TSQLite3Query::Conn() const {
  if (!fSQLiteConnection) RaiseError("Connection is not prepared");
  return *fSQLiteConnection;
}

bool TSQLite3Query::Finalize() {
  if (!fStmt) return true;
  sqlite3_stmt* stmt = fStmt;
  // Cleared before the engine call, so a throw or a second Finalize cannot free the statement
  // twice. The engine frees it even when it returns an error.
  fStmt = nullptr;
  const int rc = sqlite3_finalize(stmt);
  if (fSQLiteConnection) return fSQLiteConnection->CheckSQLite(rc == SQLITE_OK, "sqlite3_finalize failed");
  return rc == SQLITE_OK;
}

// Compiles aSQL and replaces the statement held before, together with its bound values. On failure
// the query is left without a statement, so binds and Execute stop at their checks.
bool TSQLite3Query::Prepare(std::string_view aSQL) {
  TSQLite3Connection& conn = Conn();
  conn.Ensure(conn.Handle() != nullptr, "Not connected");
  if (fStmt) {
    if (!Finalize()) return false;
    Reset();
  }
  fSQL = std::string(aSQL);
  const std::u16string text = Utf8ToUtf16(aSQL);
  // The engine wants the length in bytes: "SELECT 1" has 8 units and passes 16. The longest text
  // that fits is 1,073,741,823 units.
  if (!FitsInt(text.size() * 2)) return conn.CheckSQLite(false, "sqlite3_prepare16_v2 failed: statement too long");
  sqlite3_stmt* stmt = nullptr;
  // No tail pointer is passed, so only the first statement of the text is compiled; of "DELETE
  // FROM a; DELETE FROM b" the second part does not run.
  const int rc = sqlite3_prepare16_v2(conn.Handle(), text.data(), static_cast<int>(text.size() * 2), &stmt, nullptr);
  if (rc != SQLITE_OK) {
    if (stmt) sqlite3_finalize(stmt);
    return conn.CheckSQLiteFmt(false, "sqlite3_prepare16_v2 failed: Result: %d", {rc});
  }
  fStmt = stmt;
  conn.IncQueryCount();
  fPrepared = true;
  return true;
}

// Parameters count from 1 in all the Bind methods. The engine copies the bytes, so the caller may
// free its buffer straight after the call.
bool TSQLite3Query::BindBlob(int32_t aIndex, const void* aValue, int32_t aSize) {
  Ensure(fStmt != nullptr, "Connection is not prepared");
  Ensure(aSize >= 0 && (aValue || aSize == 0), "BindBlob: Invalid blob");
  // A zero-length blob still binds a blob, not null: the engine takes a null pointer as null.
  static const uint8_t kEmpty = 0;
  const int rc = sqlite3_bind_blob(fStmt, aIndex, aSize ? aValue : &kEmpty, aSize, SQLITE_TRANSIENT());
  return Conn().CheckSQLite(rc == SQLITE_OK, "sqlite3_bind_blob failed");
}

bool TSQLite3Query::BindDouble(int32_t aIndex, double aValue) {
  Ensure(fStmt != nullptr, "Connection is not prepared");
  return Conn().CheckSQLite(sqlite3_bind_double(fStmt, aIndex, aValue) == SQLITE_OK, "sqlite3_bind_double failed");
}

bool TSQLite3Query::BindInt64(int32_t aIndex, int64_t aValue) {
  Ensure(fStmt != nullptr, "Connection is not prepared");
  return Conn().CheckSQLite(sqlite3_bind_int64(fStmt, aIndex, aValue) == SQLITE_OK, "sqlite3_bind_int64 failed");
}

bool TSQLite3Query::BindInteger(int32_t aIndex, int32_t aValue) {
  Ensure(fStmt != nullptr, "Connection is not prepared");
  return Conn().CheckSQLite(sqlite3_bind_int(fStmt, aIndex, aValue) == SQLITE_OK, "sqlite3_bind_int failed");
}

bool TSQLite3Query::BindNull(int32_t aIndex) {
  Ensure(fStmt != nullptr, "Connection is not prepared");
  return Conn().CheckSQLite(sqlite3_bind_null(fStmt, aIndex) == SQLITE_OK, "sqlite3_bind_null failed");
}

bool TSQLite3Query::BindText(int32_t aIndex, std::string_view aValue) {
  Ensure(fStmt != nullptr, "Connection is not prepared");
  Ensure(FitsInt(aValue.size()), "BindText: Text too long");
  // A non-null pointer for the empty text: the engine binds null for a null pointer.
  const int rc = sqlite3_bind_text(fStmt, aIndex, aValue.data() ? aValue.data() : "", static_cast<int>(aValue.size()),
                                   SQLITE_TRANSIENT());
  return Conn().CheckSQLite(rc == SQLITE_OK, "sqlite3_bind_text failed");
}

// Takes UTF-16 in machine order. The length is passed in bytes, so "abc" gives 6.
bool TSQLite3Query::BindText(int32_t aIndex, std::u16string_view aValue) {
  Ensure(fStmt != nullptr, "Query is not prepared");
  Ensure(FitsInt(aValue.size() * 2), "BindText: Text too long");
  // Gives an empty view with a null pointer a real address, so that it binds empty text rather
  // than null.
  static const char16_t kEmpty = 0;
  const int rc = sqlite3_bind_text16(fStmt, aIndex, aValue.data() ? aValue.data() : &kEmpty,
                                     static_cast<int>(aValue.size() * 2), SQLITE_TRANSIENT());
  return Conn().CheckSQLite(rc == SQLITE_OK, "sqlite3_bind_text16 failed");
}

// Sets every parameter to null; sqlite3_reset alone would keep the bound values.
bool TSQLite3Query::ClearBinds() {
  Ensure(fStmt != nullptr, "Connection is not prepared");
  LogDebug("Clearing binds");
  return Conn().CheckSQLite(sqlite3_clear_bindings(fStmt) == SQLITE_OK, "sqlite3_clear_bindings failed");
}

// Describes the current row without copying: text and blob pointers lead into engine memory and
// end with the next step, reset or finalize. The type is read before any conversion, because a
// conversion may change it.
void TSQLite3Query::ReadValues(std::vector<TDBValue>& aValues) {
  const int count = sqlite3_data_count(fStmt);
  // Sized before the loop, because a float's Data points into its own element and would be left
  // behind if the vector moved its elements. The count is 0 when no row is current.
  aValues.resize(static_cast<size_t>(count > 0 ? count : 0));
  for (int i = 0; i < count; ++i) {
    TDBValue& out = aValues[static_cast<size_t>(i)];
    // One call into the engine per column; the value object is read on this thread only, while the
    // statement stands on this row.
    sqlite3_value* value = sqlite3_column_value(fStmt, i);
    const int type = value ? sqlite3_value_type(value) : SQLITE_NULL;
    switch (type) {
      case SQLITE_NULL:
        out.Type = ddtNull;
        out.Data = nullptr;
        out.Size = 0;
        break;
      case SQLITE_BLOB: {
        const void* data = sqlite3_value_blob(value);
        // The size is asked for after the pointer, so that it belongs to the form just fetched. An
        // empty blob may come with a null pointer and keeps its type with size 0.
        const int size = sqlite3_value_bytes(value);
        out.Type = ddtBlob;
        out.Data = data;
        out.Size = static_cast<uint32_t>(size > 0 && data ? size : 0);
        break;
      }
      case SQLITE_FLOAT:
        out.Type = ddtFloat;
        out.Number.Float = sqlite3_value_double(value);
        out.Data = &out.Number;
        out.Size = 8;
        break;
      case SQLITE_INTEGER:
        out.SetInteger(sqlite3_value_int64(value));
        break;
      case SQLITE_TEXT: {
        // UTF-16 of the machine's order, which is little-endian on every platform this runs on.
        static_assert(std::endian::native == std::endian::little, "text fields hold UTF-16LE");
        // This call may convert the stored text to UTF-16, so the byte count has to be read after
        // it.
        const void* text = sqlite3_value_text16(value);
        const int size = sqlite3_value_bytes16(value);
        Ensure(size >= 0 && size % 2 == 0 && (text || size == 0), "Unsupported field encoding");
        out.Type = ddtString;
        out.Data = text;
        out.Size = static_cast<uint32_t>(size);
        break;
      }
      default:
        EnsureFmt(false, "Unknown columntype (%d)", {type});
    }
  }
}

// Has to run before the next step, while the pointers in fValues are still valid. Errors leave as
// exceptions, not as false.
bool TSQLite3Query::ReadRow(TDBResultSet& aResultSet, TDBRow& aRow) {
  ReadValues(fValues);
  aRow.ReserveFields(fValues.size());
  for (const TDBValue& value : fValues) aRow.AddField(aResultSet.NewStoredField(value.Data, value.Type, value.Size));
  return true;
}

// Needs a prepared statement but no row, so it also works before the first step.
std::vector<std::string> TSQLite3Query::ColumnNames() {
  Ensure(fStmt != nullptr, "Connection is not prepared");
  std::vector<std::string> names;
  const int count = sqlite3_column_count(fStmt);
  for (int i = 0; i < count; ++i) names.push_back(EngineText16(sqlite3_column_name16(fStmt, i)));
  return names;
}

// Hands rows to the visitor one at a time without collecting them. The span is good only during
// the call, and the visitor must not prepare or run this same query, as the loop goes on stepping
// fStmt. An exception from the visitor ends the run, and the statement is reset before it travels
// on.
bool TSQLite3Query::ExecuteEach(const TDBRowVisitor& aVisitor) {
  Ensure(fStmt != nullptr, "Connection is not prepared");
  TSQLite3Connection& conn = Conn();
  conn.IncQueryCount();
  try {
    int rc = sqlite3_step(fStmt);
    while (rc == SQLITE_ROW) {
      ReadValues(fValues);
      aVisitor(std::span<const TDBValue>(fValues));
      rc = sqlite3_step(fStmt);
    }
    // Checked before the reset, while the engine's error text still belongs to the step.
    const bool ok = conn.CheckSQLite(rc == SQLITE_DONE, "sqlite3_step failed");
    sqlite3_reset(fStmt);
    Reset();
    return ok;
  } catch (...) {
    sqlite3_reset(fStmt);
    Reset();
    throw;
  }
}

bool TSQLite3Query::ReadColumns(TDBResultSet& aResultSet, const std::vector<int32_t>& aTypes) {
  const int count = sqlite3_column_count(fStmt);
  for (int i = 0; i < count; ++i) {
    // A result without rows has no types, so two selected columns are both added as SQLITE_NULL.
    const int32_t type = static_cast<size_t>(i) < aTypes.size() ? aTypes[static_cast<size_t>(i)] : SQLITE_NULL;
    aResultSet.AddColumn(EngineText16(sqlite3_column_name16(fStmt, i)), type);
  }
  return true;
}

bool TSQLite3Query::Execute(TDBResultSet* aResultSet) {
  Ensure(fStmt != nullptr, "Connection is not prepared");
  TSQLite3Connection& conn = Conn();
  conn.IncQueryCount();
  // One step completes a statement that returns no rows. A SELECT is accepted too, but stops at
  // its first row.
  if (!aResultSet) {
    Reset();
    const int rc = sqlite3_step(fStmt);
    const bool ok = conn.CheckSQLite(rc == SQLITE_ROW || rc == SQLITE_DONE, "sqlite3_step failed");
    sqlite3_reset(fStmt);
    return ok;
  }
  Ensure(dynamic_cast<TSQLite3ResultSet*>(aResultSet) != nullptr, "aResultSet is not a TSQLite3ResultSet");
  try {
    int rc = sqlite3_step(fStmt);
    aResultSet->Clear();
    // The storage class of each column, taken from the first row while it is current: after the
    // last step there is no row and the engine would answer null for every column.
    std::vector<int32_t> types;
    bool readFailed = false;
    while (rc == SQLITE_ROW) {
      // Filled once and before ReadRow, whose conversions could change the reported type. Only the
      // first row counts: a column that is null there is listed as SQLITE_NULL even if later rows
      // hold integers.
      if (types.empty()) {
        const int count = sqlite3_column_count(fStmt);
        for (int i = 0; i < count; ++i) types.push_back(sqlite3_column_type(fStmt, i));
      }
      // The pointer owns the row until AddRow takes it, so an exception in ReadRow does not leak
      // it.
      auto row = std::make_unique<TDBRow>(aResultSet);
      if (!ReadRow(*aResultSet, *row)) {
        readFailed = true;
        break;
      }
      aResultSet->AddRow(row.release());
      rc = sqlite3_step(fStmt);
    }
    // A failed run leaves no partial result: if the step after three rows fails, those three are
    // dropped as well.
    if (readFailed || !conn.CheckSQLite(rc == SQLITE_DONE, "sqlite3_step failed")) {
      aResultSet->Clear();
      sqlite3_reset(fStmt);
      Reset();
      return false;
    }
    aResultSet->Rewind();
    Ensure(ReadColumns(*aResultSet, types), "Failed to retrieve column names");
    sqlite3_reset(fStmt);
    Reset();
    return true;
  } catch (...) {
    aResultSet->Clear();
    sqlite3_reset(fStmt);
    Reset();
    throw;
  }
}

}  // namespace vm
