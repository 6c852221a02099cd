/*
 * Tests the SQLite layer from the bottom up: the loader that binds the engine's entry points, then
 * connections, queries and result sets on real database files. The loader's state is static, so
 * the loader tests that share a process depend on each other unloading what they loaded. The
 * fixture loads the engine, opens a file and closes it again around each test. Several tests read
 * the file back through the command-line program, a second reader that sees only what was
 * committed. Wrong use of the layer shows up as an exception, while a statement the engine refuses
 * makes the query return false and leaves a text in GetLastError.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "common/utils/readerwriter.h"
#include "service/db/sqlite3.h"
#include "service/db/sqlite3/api/loader.h"
#include "platform/testsupport/raised.h"
#include "service/tests/dbtesthelpers.h"

namespace vm {
namespace {

using dbtest::DatabasePath;
using dbtest::LoadSQLite;
using dbtest::RunSQLiteCLI;

using testing::RaisedMessage;

// ---------------------------------------------------------------------------------------------
// Loader

TEST(SQLiteLoader, EntryPointsRaiseUntilLoaded) {
  // Holds only if nothing earlier in the same process left the library loaded, because the
  // loader's state is static.
  ASSERT_FALSE(TSQLite3ModuleLoader::Loaded());
  EXPECT_THROW(sqlite3api::sqlite3_libversion_number(), EModuleLoaderException);
  EXPECT_EQ(RaisedMessage([] { sqlite3api::sqlite3_libversion(); }), ": Module not loaded, call .LoadModule first");
  // A connection reaches the stub too and fails cleanly.
  TSQLite3Connection conn("Early");
  // The loader's exception passes through Connect unchanged. A failure inside a loaded engine
  // makes Connect return false instead.
  EXPECT_THROW(conn.Connect(DatabasePath("early.db3")), EModuleLoaderException);
  EXPECT_FALSE(conn.Connected());
}

TEST(SQLiteLoader, LibraryLackingAnEntryPointFailsToLoad) {
  // A missing file would make LoadLibrary return false as well, and the next expectation would
  // then pass without any binding having been tried.
  ASSERT_TRUE(std::filesystem::exists(VELMORA_FAKE_SQLITE));
  EXPECT_FALSE(TSQLite3ModuleLoader::LoadLibrary(VELMORA_FAKE_SQLITE));
  // The library stays loaded after a failed binding, as the loader's state says.
  EXPECT_TRUE(TSQLite3ModuleLoader::Loaded());
  // Loading over a loaded library raises instead of returning false, so even a caller whose
  // binding failed has to unload before trying again.
  EXPECT_EQ(RaisedMessage([] { TSQLite3ModuleLoader::LoadLibrary(VELMORA_FAKE_SQLITE); }),
            "Library has already been loaded!");
  // Without this unload the start-up check below would meet a library that is already loaded.
  TSQLite3ModuleLoader::UnLoadLibrary();
  EXPECT_FALSE(TSQLite3ModuleLoader::Loaded());
  // The entry point is a raising stub again after the unload, so the null statement never gets to
  // an engine.
  EXPECT_EQ(RaisedMessage([] { sqlite3api::sqlite3_step(nullptr); }), ": Module not loaded, call .LoadModule first");

  // The start-up check turns it into its fault code.
  const TSQLiteLibraryCheck check = CheckAndLoadSQLiteLibrary(VELMORA_FAKE_SQLITE);
  EXPECT_FALSE(check.Ok);
  // This code differs from the one for a file that cannot be opened at all, which is 0x64722498 in
  // a later test. The two causes can be told apart by the text alone.
  EXPECT_EQ(check.Error, "SQLite 3 library problem (0x66575532)");
}

TEST(SQLiteLoader, LoadMethodNamesTheMissingEntryPoint) {
  ASSERT_TRUE(TSQLite3ModuleLoader::LoadLibrary(TSQLite3ModuleLoader::kSystemLibrary));
  sqlite3api::PFN_step proc = nullptr;
  // Raises with the name of the function, while LoadLibrary reports a library that lacks an entry
  // point only by returning false.
  EXPECT_EQ(RaisedMessage([&] { TSQLite3ModuleLoader::LoadMethod(proc, "sqlite3_no_such_function"); }),
            "LoadMethod: Failed to find entrypoint for \"sqlite3_no_such_function\"");
  TSQLite3ModuleLoader::LoadMethod(proc, "sqlite3_step");
  // Looking the function up by hand gives the same address that the loader bound to the shared
  // entry point.
  EXPECT_EQ(proc, sqlite3api::sqlite3_step);
  TSQLite3ModuleLoader::UnLoadLibrary();
  // With nothing loaded the lookup does not raise. It hands out a stub, and the error comes when
  // the stub is called.
  TSQLite3ModuleLoader::LoadMethod(proc, "sqlite3_step");
  EXPECT_THROW(proc(nullptr), EModuleLoaderException);
}

TEST(SQLiteLoader, MissingFileAndTheSystemLibrary) {
  EXPECT_FALSE(TSQLite3ModuleLoader::LoadLibrary("/nonexistent/libsqlite3.so"));
  // This library was never opened, so nothing stays loaded. The fake library of the earlier test
  // did open and had to be unloaded.
  EXPECT_FALSE(TSQLite3ModuleLoader::Loaded());
  EXPECT_EQ(CheckAndLoadSQLiteLibrary("/nonexistent/libsqlite3.so").Error, "SQLite 3 library problem (0x64722498)");

  // Nothing beside the program: the system's library is the default.
  const auto dir = vm::testing::TestRoot() / "prog";
  std::filesystem::create_directories(dir);
  EXPECT_EQ(TSQLite3ModuleLoader::DefaultLibraryPath(dir.string()), "libsqlite3.so.0");
  // One byte is enough, because the file is chosen by being there and not by whether it can be
  // loaded. The temporary stream closes at the end of the statement, before the path is looked up
  // again.
  std::ofstream(dir / "libsqlite3.so") << "x";
  EXPECT_EQ(TSQLite3ModuleLoader::DefaultLibraryPath(dir.string()), (dir / "libsqlite3.so").string());

  const TSQLiteLibraryCheck check = CheckAndLoadSQLiteLibrary(TSQLite3ModuleLoader::kSystemLibrary);
  ASSERT_TRUE(check.Ok) << check.Error;
  // The command-line program of the same package reports the same version.
  const std::string cli = RunSQLiteCLI(":memory:", "SELECT sqlite_version();");
  // The program ends its output with a line break, so one is added to the version before
  // comparing.
  EXPECT_EQ(cli, check.DllRealVersion + "\n");
  EXPECT_EQ(check.DllVersion.substr(0, 2), "3.");
}

TEST(SQLiteLoader, VersionCheckCodes) {
  // SQLite numbers a version as major * 1000000 + minor * 1000 + patch, so 3007017 is 3.7.17 and
  // 3008000 is 3.8.0. A major version below 3 gives one code, version 3 before 3.8.0 gives the
  // other, and the higher numbers tried here, a major version 4 included, give an empty text.
  struct Case {
    int number;
    const char* error;
  } cases[] = {
      {2008017, "SQLite 3 library problem (0x22385215)"}, {0, "SQLite 3 library problem (0x22385215)"},
      {3007017, "SQLite 3 library problem (0x28385217)"}, {3000000, "SQLite 3 library problem (0x28385217)"},
      {3008000, ""}, {3040001, ""}, {4000000, ""},
  };
  for (const Case& c : cases) EXPECT_EQ(SQLiteVersionError(c.number), c.error) << c.number;
}

// ---------------------------------------------------------------------------------------------
// Connection and queries on a real database

class SQLiteTest : public ::testing::Test {
 protected:
  // The engine has to be loaded before Connect, which raises otherwise. If the ASSERT fails,
  // googletest skips the test body but still runs TearDown, which then finds a connection that is
  // not connected.
  void SetUp() override {
    LoadSQLite();
    fPath = DatabasePath("test.db3");
    fConn = std::make_unique<TSQLite3Connection>("Test");
    ASSERT_TRUE(fConn->Connect(fPath)) << fConn->GetLastError();
  }
  void TearDown() override {
    // Tests may have reset or disconnected the connection themselves. Disconnect raises both
    // inside a transaction and when not connected, so both states are ruled out before it is
    // called.
    if (fConn && fConn->Connected()) {
      if (fConn->InTransaction()) fConn->Rollback();
      fConn->Disconnect();
    }
  }
  // Runs aSQL into a fresh result set; fails the test when the engine refuses it.
  std::unique_ptr<TDBResultSet> Select(std::string_view aSQL) {
    // A refused statement is recorded with EXPECT, as the ASSERT macros cannot be used in a
    // function that returns a value. The caller therefore gets its set even after a failure.
    auto set = fConn->NewResultSet();
    EXPECT_TRUE(fConn->Query(aSQL, set.get())) << fConn->GetLastError();
    return set;
  }

  // Kept so that tests can open the same file with a second connection or with the command-line
  // program. A test that needs another file replaces both members, and TearDown then looks after
  // the new connection.
  std::string fPath;
  std::unique_ptr<TSQLite3Connection> fConn;
};

TEST_F(SQLiteTest, NameAndDisconnectInsideATransaction) {
  TSQLite3Connection conn("Vacuum");
  EXPECT_EQ(conn.Name(), "SQLITE3.Vacuum");
  ASSERT_TRUE(conn.Connect(DatabasePath("vacuum.db3")));
  ASSERT_TRUE(conn.BeginTransaction());
  try {
    // The refusal must change nothing: the connection stays open and the transaction can still be
    // committed below.
    conn.Disconnect();
    FAIL() << "Disconnect inside a transaction must raise";
  } catch (const ESQLite3Exception& e) {
    EXPECT_STREQ(e.what(), "SQLITE3.Vacuum should not disconnect within a transaction!");
  }
  EXPECT_EQ(conn.GetLastError(), "SQLITE3.Vacuum should not disconnect within a transaction!");
  EXPECT_TRUE(conn.Connected());
  EXPECT_TRUE(conn.InTransaction());
  EXPECT_TRUE(conn.Commit());
  EXPECT_TRUE(conn.Disconnect());
  // A second Disconnect raises; it does not return false.
  EXPECT_THROW(conn.Disconnect(), ESQLite3Exception);
  // A connection can connect again.
  EXPECT_TRUE(conn.Connect(DatabasePath("vacuum.db3")));
  // The refused second Connect leaves the open connection alone, as the Disconnect that follows
  // shows.
  EXPECT_THROW(conn.Connect(DatabasePath("vacuum.db3")), ESQLite3Exception);
  EXPECT_EQ(conn.GetLastError(), "Already connected");
  EXPECT_TRUE(conn.Disconnect());
}

TEST_F(SQLiteTest, TransactionsDoNotNestAndRollBack) {
  ASSERT_TRUE(fConn->Query("CREATE TABLE t (v INTEGER)", nullptr));
  // Ending a transaction that was never begun is wrong use of the layer, so it raises with the
  // layer's own text.
  EXPECT_EQ(RaisedMessage([&] { fConn->Commit(); }), "TransactionCommit: Transaction not started!");
  EXPECT_EQ(RaisedMessage([&] { fConn->Rollback(); }), "TransactionRollback: Transaction not started!");
  ASSERT_TRUE(fConn->BeginTransaction());
  EXPECT_EQ(RaisedMessage([&] { fConn->BeginTransaction(); }),
            "TransactionBegin: Cannot start a transaction within a transaction!");
  ASSERT_TRUE(fConn->Query("INSERT INTO t VALUES (1)", nullptr));
  ASSERT_TRUE(fConn->Rollback());
  // The temporary result set lives until the end of the statement, long enough for the row and
  // field read through it.
  EXPECT_EQ(Select("SELECT count(*) FROM t")->FirstRow()->FieldByIndex(0)->AsInteger(), 0);
  ASSERT_TRUE(fConn->BeginTransaction());
  ASSERT_TRUE(fConn->Query("INSERT INTO t VALUES (2)", nullptr));
  // The rollback also gave back the row id of the first insert. The table has no AUTOINCREMENT, so
  // the next id is the highest present plus one, which is 1 again.
  EXPECT_EQ(fConn->LastInsertID(), 1);
  EXPECT_EQ(fConn->AffectedRows(), 1);
  ASSERT_TRUE(fConn->Commit());
  // The program opens the file on its own, so the row is visible to it only because the commit
  // wrote it.
  EXPECT_EQ(RunSQLiteCLI(fPath, "SELECT v FROM t;"), "2\n");
}

TEST_F(SQLiteTest, QueryRunsOnlyTheFirstStatementAndAcceptsEmptyText) {
  EXPECT_TRUE(fConn->Query("", nullptr));
  EXPECT_TRUE(fConn->Query("   -- just a comment\n", nullptr));
  ASSERT_TRUE(fConn->Query("CREATE TABLE t (v INTEGER); CREATE TABLE u (v INTEGER)", nullptr));
  // Only t exists, although Query returned true: the text after the first statement is dropped
  // without an error. Several statements need several calls, or MultiQuery.
  EXPECT_EQ(RunSQLiteCLI(fPath, "SELECT name FROM sqlite_master ORDER BY name;"), "t\n");
  // An engine failure returns false with the operation and the engine's text.
  EXPECT_FALSE(fConn->Query("SELEC 1", nullptr));
  // A match by rfind at position 0 means "starts with". Only the operation and the result code are
  // pinned, as the wording after them belongs to the engine.
  EXPECT_EQ(fConn->GetLastError().rfind("sqlite3_prepare16_v2 failed: Result: 1: ", 0), 0u) << fConn->GetLastError();
}

TEST_F(SQLiteTest, IntegerRangeAndStorageClasses) {
  // The 32-bit type covers -2147483647 to 2147483647. The value -2147483648 would fit into 32 bits
  // too, but it is reported as ddtInt64, so code that switches on the type must expect it there.
  auto set = Select(
      "SELECT 2147483647, -2147483647, 2147483648, -2147483648, 1.5, 'text', x'00ff', NULL, 9223372036854775807");
  ASSERT_EQ(set->NumRows(), 1);
  TDBRow* row = set->FirstRow();
  // Sizes are in bytes of the stored form. 'text' is 4 UTF-16 units of 2 bytes, which makes 8 with
  // no terminator counted, and a null has size 0.
  struct Expect {
    TDBDataType type;
    uint32_t size;
  } expect[] = {{ddtInteger, 4}, {ddtInteger, 4}, {ddtInt64, 8}, {ddtInt64, 8}, {ddtFloat, 8},
                {ddtString, 8},  {ddtBlob, 2},    {ddtNull, 0},  {ddtInt64, 8}};
  ASSERT_EQ(row->FieldCount(), 9);
  for (int i = 0; i < 9; ++i) {
    EXPECT_EQ(row->FieldByIndex(i)->DataType(), expect[i].type) << i;
    EXPECT_EQ(row->FieldByIndex(i)->Size(), expect[i].size) << i;
  }
  EXPECT_EQ(row->FieldByIndex(0)->AsInteger(), 2147483647);
  EXPECT_EQ(row->FieldByIndex(2)->AsInt64(), 2147483648LL);
  EXPECT_EQ(row->FieldByIndex(3)->AsInt64(), -2147483648LL);
  EXPECT_DOUBLE_EQ(row->FieldByIndex(4)->AsFloat(), 1.5);
  EXPECT_EQ(row->FieldByIndex(5)->AsWideString(), "text");
  // The second byte is read on purpose: it shows that the zero byte before it does not end the
  // blob.
  EXPECT_EQ(static_cast<const uint8_t*>(row->FieldByIndex(6)->AsBlob())[1], 0xff);
  EXPECT_EQ(row->FieldByIndex(8)->AsInt64(), INT64_MAX);
}

TEST_F(SQLiteTest, ColumnTypeCodesComeFromARowNotFromTheEnd) {
  auto set = Select("SELECT 1 AS i, 2.5 AS f, 'a' AS s, x'01' AS b, NULL AS n");
  ASSERT_EQ(set->ColumnCount(), 5);
  // These are SQLite's codes for integer, float, text, blob and null, and the SELECT lists its
  // columns in that order.
  const int expected[] = {1, 2, 3, 4, 5};
  for (int i = 0; i < 5; ++i) EXPECT_EQ(set->GetColumnTypeIndex(i), expected[i]) << set->GetColumnName(i);
  // Names are found whatever their case: the aliases are s and b, the lookups S and B. The first 3
  // is the type code for text, the second is the zero-based position of b.
  EXPECT_EQ(set->GetColumnTypeName("S"), 3);
  EXPECT_EQ(set->GetColumnIndex("B"), 3);
}

TEST_F(SQLiteTest, EmptyResultHasColumnsAndNoCursor) {
  ASSERT_TRUE(fConn->Query("CREATE TABLE t (id INTEGER, name TEXT)", nullptr));
  auto set = Select("SELECT id, name FROM t");
  EXPECT_EQ(set->NumRows(), 0);
  // The columns are known from the statement itself, so an empty result still describes them.
  ASSERT_EQ(set->ColumnCount(), 2);
  EXPECT_EQ(set->GetColumnName(1), "name");
  EXPECT_EQ(set->CurrentRow(), nullptr);
  // Refilling a set replaces what it held.
  ASSERT_TRUE(fConn->Query("SELECT 7", set.get()));
  // The set held two columns and no row before. One of each now means that nothing was appended to
  // the old content.
  EXPECT_EQ(set->NumRows(), 1);
  EXPECT_EQ(set->ColumnCount(), 1);
}

TEST_F(SQLiteTest, ExecuteWithoutResultSetStepsOnceAndKeepsBinds) {
  ASSERT_TRUE(fConn->Query("CREATE TABLE t (v INTEGER)", nullptr));
  auto query = fConn->NewSQLiteQuery();
  ASSERT_TRUE(query->Prepare("SELECT 1 UNION ALL SELECT 2"));
  // One step reaches the first of the two rows and counts as success; the second row is never
  // fetched.
  EXPECT_TRUE(query->Execute(nullptr));
  // Preparing again replaces the SELECT that stopped midway, so one query object can be reused
  // without running its old statement to the end.
  ASSERT_TRUE(query->Prepare("INSERT INTO t VALUES (?)"));
  ASSERT_TRUE(query->BindInteger(41));
  EXPECT_TRUE(query->Execute(nullptr));
  EXPECT_TRUE(query->Execute(nullptr));  // the value stays bound
  EXPECT_EQ(RunSQLiteCLI(fPath, "SELECT group_concat(v) FROM t;"), "41,41\n");
  ASSERT_TRUE(query->ClearBinds());
  // With its bind cleared the parameter is null, so this third insert adds the single null row
  // counted below.
  EXPECT_TRUE(query->Execute(nullptr));
  EXPECT_EQ(RunSQLiteCLI(fPath, "SELECT count(*) FROM t WHERE v IS NULL;"), "1\n");
  // A query that is not prepared says so.
  auto bare = fConn->NewSQLiteQuery();
  EXPECT_EQ(RaisedMessage([&] { bare->Execute(nullptr); }), "Connection is not prepared");
  // This form names the parameter by its index, which SQLite counts from 1. The check for a
  // prepared statement comes first and has a text different from that of Execute.
  EXPECT_EQ(RaisedMessage([&] { bare->BindText(1, std::u16string_view(u"x")); }), "Query is not prepared");
}

TEST_F(SQLiteTest, TextIsStoredAsUtf16LittleEndianByBothBindForms) {
  ASSERT_TRUE(fConn->Query("CREATE TABLE t (a TEXT, b TEXT, e TEXT)", nullptr));
  // The literal is split after \x9F because the following e is a hex digit and would otherwise
  // become part of the escape. The emoji lies outside the 16-bit range and takes two units, so the
  // whole text has 10 units, or 20 bytes.
  const std::string text = "Gr\xC3\xBC\xC3\x9F" "e \xE2\x9C\x93 \xF0\x9F\x98\x80";  // Grüße ✓ and an emoji
  const std::u16string wide = Utf8ToUtf16(text);
  auto query = fConn->NewSQLiteQuery();
  ASSERT_TRUE(query->Prepare("INSERT INTO t VALUES (?, ?, ?)"));
  // Binds without an index fill the parameters in order, so these three calls set a, b and e.
  ASSERT_TRUE(query->BindText(std::string_view(text)));
  ASSERT_TRUE(query->BindText(std::u16string_view(wide)));
  // A default view has a null data pointer. SQLite binds null when it is given such a pointer, so
  // the layer has to treat this case separately to store an empty text.
  ASSERT_TRUE(query->BindText(std::u16string_view()));
  ASSERT_TRUE(query->Execute(nullptr));

  EXPECT_EQ(RunSQLiteCLI(fPath, "PRAGMA encoding;"), "UTF-16le\n");
  // The hex comparison goes further than a = b: it shows that both forms stored the same bytes.
  // The program prints the columns with | between them.
  EXPECT_EQ(RunSQLiteCLI(fPath, "SELECT a = b, hex(CAST(a AS BLOB)) = hex(CAST(b AS BLOB)), a FROM t;"),
            "1|1|" + text + "\n");
  auto set = Select("SELECT a, b, e, typeof(e) FROM t");
  TDBRow* row = set->FirstRow();
  EXPECT_EQ(row->FieldByIndex(0)->AsWideString(), text);
  EXPECT_EQ(row->FieldByIndex(1)->Size(), wide.size() * 2);
  EXPECT_EQ(std::memcmp(row->FieldByIndex(1)->Data(), wide.data(), wide.size() * 2), 0);
  // An empty text binds an empty text, not null.
  EXPECT_EQ(row->FieldByIndex(2)->DataType(), ddtString);
  EXPECT_EQ(row->FieldByIndex(2)->Size(), 0u);
  EXPECT_EQ(row->FieldByIndex(3)->AsWideString(), "text");
}

TEST_F(SQLiteTest, DoubleQuotedTextNamingNoColumnIsAText) {
  // The scripts of this system quote text with single quotes; this shows what the linked engine
  // makes of the double-quoted form that older statements used.
  ASSERT_TRUE(fConn->Query("CREATE TABLE settings (name TEXT, value TEXT)", nullptr));
  ASSERT_TRUE(fConn->Query("INSERT INTO settings VALUES ('version', '1.23')", nullptr));
  // SQLite takes a double-quoted name that matches no column as a text, unless the engine was
  // built without that fallback. Such a build would fail this test.
  auto set = Select("SELECT value FROM settings WHERE name=\"version\"");
  ASSERT_EQ(set->NumRows(), 1);
  EXPECT_EQ(set->FirstRow()->FieldByIndex(0)->AsWideString(), "1.23");
  // A double-quoted text that names a column is the column.
  set = Select("SELECT \"name\", \"nosuchcolumn\" FROM settings");
  EXPECT_EQ(set->FirstRow()->FieldByIndex(0)->AsWideString(), "version");
  EXPECT_EQ(set->FirstRow()->FieldByIndex(1)->AsWideString(), "nosuchcolumn");
}

TEST_F(SQLiteTest, AttachTakesThePathAsABoundParameter) {
  // The quotes and the semicolon would end or split the statement if the path were pasted into its
  // text. A bound path is never parsed.
  const std::string other = DatabasePath("it's \"odd\"; name.db3");
  {
    TSQLite3Connection conn("Other");
    ASSERT_TRUE(conn.Connect(other));
    ASSERT_TRUE(conn.Query("CREATE TABLE fonts (id INTEGER)", nullptr));
    ASSERT_TRUE(conn.Query("INSERT INTO fonts VALUES (5)", nullptr));
    // Closed before the attach, so that no other connection holds the file.
    ASSERT_TRUE(conn.Disconnect());
  }
  auto query = fConn->NewSQLiteQuery();
  // SQLite attaches only databases with the same text encoding as the main one. Both files here
  // are made by this layer, so they agree.
  ASSERT_TRUE(query->Prepare("ATTACH DATABASE ? AS main2"));
  ASSERT_TRUE(query->BindText(std::string_view(other)));
  ASSERT_TRUE(query->Execute(nullptr)) << fConn->GetLastError();
  EXPECT_EQ(Select("SELECT id FROM main2.fonts")->FirstRow()->FieldByIndex(0)->AsInteger(), 5);
}

TEST_F(SQLiteTest, FailedStepLeavesTheSetEmpty) {
  // Filled first, so that the zero counts at the end show that the old row is gone as well as the
  // row fetched before the failure.
  auto set = Select("SELECT 1");
  // The first row comes back, the second overflows inside the engine.
  EXPECT_FALSE(fConn->Query("SELECT 1 UNION ALL SELECT abs(-9223372036854775807 - 1)", set.get()));
  EXPECT_EQ(fConn->GetLastError(), "sqlite3_step failed: integer overflow");
  EXPECT_EQ(set->NumRows(), 0);
  EXPECT_EQ(set->ColumnCount(), 0);
}

TEST_F(SQLiteTest, LockedDatabaseFailsAfterTheBusyTimeOut) {
  ASSERT_TRUE(fConn->Query("CREATE TABLE t (v INTEGER)", nullptr));
  TSQLite3Connection other("Other");
  ASSERT_TRUE(other.Connect(fPath));
  // The time-out belongs to this connection and is in milliseconds. It is kept short because the
  // test waits it out in full.
  ASSERT_TRUE(other.SetBusyTimeOut(50));
  ASSERT_TRUE(fConn->BeginTransaction());
  ASSERT_TRUE(fConn->Query("INSERT INTO t VALUES (1)", nullptr));
  // The first connection holds the write lock until its commit, which cannot come while this call
  // blocks the same thread.
  EXPECT_FALSE(other.Query("INSERT INTO t VALUES (2)", nullptr));
  EXPECT_EQ(other.GetLastError(), "sqlite3_step failed: database is locked");
  ASSERT_TRUE(fConn->Commit());
  // The statement that was refused now passes, so a time-out does not spoil the connection.
  EXPECT_TRUE(other.Query("INSERT INTO t VALUES (2)", nullptr));
  EXPECT_TRUE(other.Disconnect());
}

TEST_F(SQLiteTest, QueriesOutlivingTheirConnectionAreHarmless) {
  auto kept = fConn->NewSQLiteQuery();
  ASSERT_TRUE(kept->Prepare("SELECT 1"));
  {
    auto freed = fConn->NewQuery();
    EXPECT_EQ(fConn->RegisteredQueryCount(), 3);  // the transaction query, kept, freed
  }
  // A query takes itself off the connection's list when it is freed.
  EXPECT_EQ(fConn->RegisteredQueryCount(), 2);
  // Disconnect releases the statement the query still held, so the engine can close.
  ASSERT_TRUE(fConn->Disconnect()) << fConn->GetLastError();
  // Zero means that the connection's own transaction query has gone as well.
  EXPECT_EQ(fConn->RegisteredQueryCount(), 0);
  EXPECT_FALSE(kept->Prepared());
  // The query's pointer to its connection is cleared, so a later Prepare raises and does not reach
  // into an object that may be gone.
  EXPECT_EQ(kept->Connection(), nullptr);
  EXPECT_THROW(kept->Prepare("SELECT 1"), ESQLite3Exception);
  // The connection is destroyed before the query on purpose: the query must be able to die last.
  fConn.reset();
  kept.reset();
}

// After a failed statement or COMMIT the connection's transaction state is the engine's: a full
// database makes the engine roll the transaction back itself, a deferred constraint keeps it open.
// Either way the caller's rollback succeeds, the next transaction begins and the connection closes.
TEST_F(SQLiteTest, AFailedStatementOrCommitLeavesTheEnginesTransactionState) {
  // A database of its own: the fixture's file may hold tables of other tests.
  fPath = DatabasePath("failed-transactions.db3");
  // The CREATE statements below would fail on a file left by an earlier run.
  std::filesystem::remove(fPath);
  fConn = std::make_unique<TSQLite3Connection>("Failures");
  ASSERT_TRUE(fConn->Connect(fPath)) << fConn->GetLastError();
  ASSERT_TRUE(fConn->MultiQuery({"CREATE TABLE t (v BLOB)", "", "CREATE TABLE parent (id INTEGER PRIMARY KEY)", "",
                                 "CREATE TABLE child (p INTEGER REFERENCES parent(id) DEFERRABLE INITIALLY DEFERRED)",
                                 "", "PRAGMA foreign_keys=on"},
                                nullptr))
      << fConn->GetLastError();
  const int64_t pages = Select("PRAGMA page_count")->FirstRow()->FieldByIndex(0)->AsInt64();
  struct Case {
    const char* name;
    const char* failing;     // the statement inside the transaction
    bool failsAtCommit;      // the statement passes and COMMIT fails
    bool engineKeepsItOpen;  // what the engine does with the transaction
  };
  // A blob of 100000 bytes cannot fit into one more page even at SQLite's largest page size,
  // 65536. The child row refers to parent 42, which does not exist; as the constraint is deferred,
  // the insert passes and COMMIT finds it.
  const Case cases[] = {
      {"full database", "INSERT INTO t VALUES (randomblob(100000))", false, false},
      {"deferred constraint", "INSERT INTO child VALUES (42)", true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // One page more than the file has now leaves room for the small insert but not for the large
    // one.
    ASSERT_TRUE(fConn->Query("PRAGMA max_page_count=" + std::to_string(pages + 1), nullptr));
    ASSERT_TRUE(fConn->BeginTransaction());
    ASSERT_TRUE(fConn->Query("INSERT INTO t VALUES (1)", nullptr));
    if (c.failsAtCommit) {
      ASSERT_TRUE(fConn->Query(c.failing, nullptr)) << fConn->GetLastError();
      // A failed commit raises, unlike a failed statement, which returns false.
      EXPECT_THROW(fConn->Commit(), ESQLite3Exception);
    } else {
      EXPECT_FALSE(fConn->Query(c.failing, nullptr));
    }
    // SQLite's autocommit flag is 0 while a transaction is open, so this compares the layer's
    // answer with the engine's.
    EXPECT_EQ(fConn->InTransaction(), sqlite3api::sqlite3_get_autocommit(fConn->Handle()) == 0);
    EXPECT_EQ(fConn->InTransaction(), c.engineKeepsItOpen);
    // In the full database case InTransaction is already false here, yet Rollback returns true. A
    // Rollback with no transaction begun raises, so the layer has to remember that the caller
    // still owes one.
    EXPECT_TRUE(fConn->Rollback());
    EXPECT_FALSE(fConn->InTransaction());
    // The limit outlasts the transaction, so it is lifted before the next inserts.
    ASSERT_TRUE(fConn->Query("PRAGMA max_page_count=1073741823", nullptr));
    // Nothing of the failed transaction stayed, and the next one works.
    EXPECT_EQ(Select("SELECT count(*) FROM t")->FirstRow()->FieldByIndex(0)->AsInteger(), 0);
    ASSERT_TRUE(fConn->BeginTransaction());
    ASSERT_TRUE(fConn->Query("INSERT INTO t VALUES (2)", nullptr));
    ASSERT_TRUE(fConn->Commit());
    EXPECT_EQ(RunSQLiteCLI(fPath, "SELECT count(*) FROM t;"), "1\n");
    // Leaves the table empty, since the next round expects a count of 0 after its rollback.
    ASSERT_TRUE(fConn->Query("DELETE FROM t", nullptr));
  }
  EXPECT_TRUE(fConn->Disconnect());
}

TEST_F(SQLiteTest, FreeingAConnectedConnectionInATransactionRollsBack) {
  ASSERT_TRUE(fConn->Query("CREATE TABLE t (v INTEGER)", nullptr));
  auto set = fConn->NewResultSet();
  ASSERT_TRUE(fConn->BeginTransaction());
  ASSERT_TRUE(fConn->Query("INSERT INTO t VALUES (1)", nullptr));
  // Destroying the connection must not raise as Disconnect does inside a transaction. The result
  // set made from it is freed afterwards, so it must not need the connection any more.
  fConn.reset();
  set.reset();
  EXPECT_EQ(RunSQLiteCLI(fPath, "SELECT count(*) FROM t;"), "0\n");
}

TEST_F(SQLiteTest, OpeningWithoutCreatingRefusesAMissingFile) {
  TSQLite3Connection conn("Strict");
  // Creating is the default, which the other tests rely on when they connect to new files.
  conn.SetCreateIfMissing(false);
  EXPECT_FALSE(conn.Connect(DatabasePath("missing.db3")));
  EXPECT_EQ(conn.GetLastError().rfind("sqlite3_open_v2 failed: ", 0), 0u) << conn.GetLastError();
  EXPECT_FALSE(std::filesystem::exists(DatabasePath("missing.db3")));
  // The same object connects after the failed open, so the failure leaves nothing behind that
  // blocks it.
  EXPECT_TRUE(conn.Connect(fPath));
  EXPECT_TRUE(conn.Disconnect());
}

}  // namespace
}  // namespace vm
