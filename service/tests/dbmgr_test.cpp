// The database managers: folders, connections, the version check with each of its result codes,
// the fresh set of databases checked with the sqlite3 program, and the main/vault pairing.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <vector>

#include "common/Ncl/System.h"
#include "platform/registry.h"
#include "platform/testsupport/files.h"
#include "platform/testsupport/process.h"
#include "platform/testsupport/testroot.h"
#include "platform/testsupport/wait.h"
#include "service/db/sqlite3/api/loader.h"
#include "service/kerndale/dbmgr.h"
#include "service/kerndale/dbmgr/check.h"
#include "service/tests/dbtesthelpers.h"

namespace vm {
namespace {

namespace fs = std::filesystem;
using testing::ShellQuote;

// Runs the sqlite3 program on aDatabase with aInput as its standard input; what it prints, errors
// included, without the last line end.
std::string Sqlite3(const std::string& aDatabase, const std::string& aInput) {
  int status = -1;
  std::string result = dbtest::RunSQLiteCLI(aDatabase, aInput, &status, true);
  // A check that is not fatal, since the ASSERT macros cannot be used in a function that returns a
  // value. The input is printed to show which statements failed.
  EXPECT_EQ(status, 0) << aInput;
  while (!result.empty() && (result.back() == '\n' || result.back() == '\r')) result.pop_back();
  return result;
}

std::string FileBytes(const std::string& aPath) { return testing::ReadWholeFile(aPath); }

class DBMgrTest : public ::testing::Test {
 protected:
  // The folders and paths are read again under each test's own root.
  void SetUp() override {
    ForgetServiceFolders();
    // A fatal failure inside the helper would return from the helper alone; this wrapper stops
    // SetUp as well.
    ASSERT_NO_FATAL_FAILURE(dbtest::LoadSQLite());
  }
  // Drops the folders remembered under this test's root, so that a later test does not get paths
  // into it.
  void TearDown() override { ForgetServiceFolders(); }
  // The result counts the databases newly made. It is 3 when none of the main, views and vault
  // files exists yet, so this can be called once per test root.
  static void CreateAll() { ASSERT_EQ(CreateBaseDatabases(), 3); }
};

TEST_F(DBMgrTest, FoldersDefaultUnderCommonDataAndFilesInThem) {
  const std::string base = TSystemUtils::GetPublicPath() + "Velmora Kerndale/";
  EXPECT_EQ(DataFolder(), base + "data/");
  EXPECT_EQ(VaultFolder(), base + "vault/");
  EXPECT_EQ(CacheFolder(), base + "cache/");
  EXPECT_EQ(PluginsFolder(), base + "plugins/");
  EXPECT_EQ(TMainDBMgr::Path(), base + "data/fonts.db3");
  EXPECT_EQ(TViewDBMgr::Path(), base + "data/views.db3");
  EXPECT_EQ(TVaultDBMgr::Path(), base + "vault/vault.vlt");
}

TEST_F(DBMgrTest, RegistryValuesReplaceFoldersAndGetATrailingSlash) {
  // Written without a slash at the end, which the reading below has to add.
  const std::string data = (testing::TestRoot() / "elsewhere/data").string();
  auto key = platform::RegistryKey::Open(platform::RegistryHive::LocalMachine, kServiceRegistryKey,
                                         platform::RegistryAccess::ReadWrite, true);
  ASSERT_TRUE(key);
  ASSERT_TRUE(key->WriteString("DataPath", data));
  ASSERT_TRUE(key->WriteString("VaultPath", ""));  // empty: the default stays
  TServiceFolders folders = ReadServiceFolders();
  EXPECT_EQ(folders.DataFolder, data + "/");
  EXPECT_EQ(folders.VaultFolder, TSystemUtils::GetPublicPath() + "Velmora Kerndale/vault/");
}

TEST_F(DBMgrTest, FreshDatabasesReachTheCurrentVersionsAndPassTheEngineChecks) {
  CreateAll();
  // With the three files in place a second call makes none and reports 0.
  EXPECT_EQ(CreateBaseDatabases(), 0);  // nothing is overwritten
  // These checks also carry out the upgrade, so they have to come before the versions and schemas
  // are read.
  EXPECT_TRUE(TMainDBMgr::CanUseDatabase()) << TMainDBMgr::CheckError();
  EXPECT_TRUE(TViewDBMgr::CanUseDatabase()) << TViewDBMgr::CheckError();
  EXPECT_TRUE(TVaultDBMgr::CanUseDatabase()) << TVaultDBMgr::CheckError();

  const std::pair<std::string, std::string> expected[] = {
      {TMainDBMgr::Path(), "1.24"}, {TViewDBMgr::Path(), "1.06"}, {TVaultDBMgr::Path(), "1.04"}};
  for (const auto& [file, version] : expected) {
    // The sqlite3 program reads the file by itself, so these answers do not rest on the service's
    // own database code.
    EXPECT_EQ(Sqlite3(file, "PRAGMA encoding;"), "UTF-16le") << file;
    EXPECT_EQ(Sqlite3(file, "SELECT value FROM __dbinfo WHERE name='version';"), version) << file;
    EXPECT_EQ(Sqlite3(file, "PRAGMA integrity_check;"), "ok") << file;
    // SQLite returns a row for each broken reference, so no output means that there is none.
    EXPECT_EQ(Sqlite3(file, "PRAGMA foreign_key_check;"), "") << file;
  }

  const std::string mainSchema = Sqlite3(TMainDBMgr::Path(), ".schema");
  for (const char* name :
       {"\"index:resource_paths.tree_l\"", "\"index:resource_paths.tree_r\"", "\"index:resources_error.file_path_id\"",
        "\"index:resources_error.signature3\"", "\"index:resources_error.error_code\"",
        "\"index:resources_noaccess.file_path_id\"", "\"index:resources_noaccess.signature3\"", "\"index:fonts.used\"",
        "\"index:foundries_known.signature\"", "\"index:foundries_known.name\"", "\"index:fonts_ignored.signature1\"",
        "\"index:fonts_ignored.signature2\"", "\"index:features_fonts.feature_id-font_id\"", "\"index:groups.parent_id\"",
        "\"index:tags_fonts.tag_id-font_id\"", "\"index:registry_fixer_data.name\"", "\"index:registry_fixer_data.path\"",
        "\"index:registry_fixer_issues.collection_id\"", "\"index:registry_fixer_issues.resid\"",
        "\"index:registry_fixer_issues.unique\"", "\"trigger@au:resource_paths-available\"",
        "\"trigger@ai:resources_error-inserted\"", "\"trigger@au:resources_error-modified\"",
        "[trigger@au:fonts_installed_loaded-updated]", "\"trigger@ai:foundries_known-inserted\"",
        "\"trigger@ai:foundries_known-modified\"", "\"trigger@ad:fonts_ignored\"", "\"trigger@au:active_installed\"",
        "\"trigger@au:active_loaded\"", "\"trigger@ai:registry_fixer_issues-inserted\"",
        "\"trigger@ai:plugins-inserted\"", "\"trigger@au:plugins-modified\""}) {
    // The names are searched with the quotes or brackets they carry in the schema, so an entry in
    // the list has to be spelled exactly as its script writes it.
    EXPECT_NE(mainSchema.find(name), std::string::npos) << name;
  }
  // Replaced indexes are gone.
  EXPECT_EQ(mainSchema.find("\"index:fonts_ignored.signature3\""), std::string::npos);
  // The closing quote matters: without it the search would hit "index:tags_fonts.tag_id-font_id",
  // which begins the same way and must exist.
  EXPECT_EQ(mainSchema.find("\"index:tags_fonts.tag_id\""), std::string::npos);
  const std::string vaultSchema = Sqlite3(TVaultDBMgr::Path(), ".schema");
  for (const char* name : {"\"index:system.name\"", "\"trigger@ai:files\"", "\"trigger@ad:files\""}) {
    EXPECT_NE(vaultSchema.find(name), std::string::npos) << name;
  }
  // A second check finds nothing to do and only counts.
  std::string error;
  EXPECT_EQ(TMainDBMgr::CheckDatabaseUpgrade(kMainDatabaseVersion, error), dbcOk);
  // Two checks have run on the main database by now, one through CanUseDatabase and the one just
  // above, and the counter stands at 2.
  EXPECT_EQ(Sqlite3(TMainDBMgr::Path(), "SELECT value FROM __dbinfo WHERE name='rwcheck';"), "2");
}

// ---- Result codes of CheckDatabaseUpgrade ----

TEST_F(DBMgrTest, CheckCode0UpgradesABaseDatabase) {
  CreateAll();
  std::string error = "stale";
  // No CanUseDatabase comes before this, so the call itself has to bring the new database to 1.06.
  EXPECT_EQ(TViewDBMgr::CheckDatabaseUpgrade(kViewsDatabaseVersion, error), dbcOk);
  EXPECT_EQ(Sqlite3(TViewDBMgr::Path(), "SELECT value FROM __dbinfo WHERE name='version';"), "1.06");
}

TEST_F(DBMgrTest, CheckCode1WhenTheProbeCannotWrite) {
  // The sqlite3 program creates a missing file but not a missing folder.
  fs::create_directories(DataFolder());
  // The file opens as a database but lacks the __dbinfo table, so the trial write fails. The
  // result is the read-only code and not the one for a missing version, because the write is tried
  // before the version is read.
  Sqlite3(MainDatabaseFile(), "CREATE TABLE unrelated (x);");
  std::string error;
  EXPECT_EQ(TMainDBMgr::CheckDatabaseUpgrade(kMainDatabaseVersion, error), dbcReadOnly);
  EXPECT_EQ(error, "The database is read only");
}

TEST_F(DBMgrTest, CheckCode1WhileAnotherProcessHoldsTheWriteLock) {
  CreateAll();
  // A sqlite3 process takes the write lock, says so, and keeps it (longer than the 4 s busy
  // time-out; readers may go on) until its input ends; it then ends too, rolling back.
  testing::TestProcess holder({"/bin/sh", "-c",
                               "(echo 'BEGIN IMMEDIATE;'; echo \"SELECT 'locked';\"; cat) | sqlite3 -batch " +
                                   ShellQuote(MainDatabaseFile()) + " 2>&1"},
                              {.pipeInput = true});
  // The line can only arrive once BEGIN IMMEDIATE has been run, so the lock is held from here on.
  // Errors share the same stream, so a failed BEGIN would show up here in place of "locked".
  ASSERT_EQ(holder.ReadLine(60000), "locked");
  std::string error;
  // The trial write runs into the lock and gives the same code and text as a database that cannot
  // be written; a caller cannot tell the two apart.
  EXPECT_EQ(TMainDBMgr::CheckDatabaseUpgrade(kMainDatabaseVersion, error), dbcReadOnly);
  EXPECT_EQ(error, "The database is read only");
  holder.CloseInput();
  // Waits for the process to end, so that neither it nor its lock is left when the test is over.
  EXPECT_EQ(holder.Wait(), 0);
}

TEST_F(DBMgrTest, CheckCode2WithoutVersionRow) {
  CreateAll();
  // Only the row goes and the table stays, so the trial write still works and the check gets as
  // far as looking for the version.
  Sqlite3(MainDatabaseFile(), "DELETE FROM __dbinfo WHERE name='version';");
  std::string error;
  EXPECT_EQ(TMainDBMgr::CheckDatabaseUpgrade(kMainDatabaseVersion, error), dbcNoVersion);
  EXPECT_EQ(error, "The database does not contain version information!");
}

TEST_F(DBMgrTest, CheckCode3RefusesANewerDatabaseAndLeavesItUntouched) {
  CreateAll();
  // Brings the database to 1.24 first, so that the edits below are the only thing that sets it
  // apart from a usable one.
  ASSERT_TRUE(TMainDBMgr::CanUseDatabase());
  // A foundry link whose foundry is gone: the fix-up would delete it on a usable database.
  Sqlite3(MainDatabaseFile(),
          "UPDATE __dbinfo SET value='1.25' WHERE name='version'; DELETE FROM foundries WHERE id=(SELECT foundry_id "
          "FROM foundries_known LIMIT 1);");
  // Taken after the edits and before the check, so a difference can come from the check alone.
  const std::string before = FileBytes(MainDatabaseFile());
  std::string error;
  EXPECT_EQ(TMainDBMgr::CheckDatabaseUpgrade(kMainDatabaseVersion, error), dbcNewer);
  // The text names the version found first and the one expected second.
  EXPECT_EQ(error, "The database version (1.25) is newer than the application expects (1.24)");
  EXPECT_FALSE(TMainDBMgr::CanUseDatabase());
  EXPECT_EQ(TMainDBMgr::CheckError(), error);
  // Compared inside EXPECT_TRUE so that a failure prints the message and not two whole database
  // files. Equal bytes also mean that the check's counting write was not kept.
  EXPECT_TRUE(FileBytes(MainDatabaseFile()) == before) << "the refused database was changed";
}

TEST_F(DBMgrTest, CheckCode4WhenNoScriptLeadsOn) {
  CreateAll();
  // 1.01 is older than 1.24, but no upgrade starts from it, so the check has to give up and leave
  // the version as it is.
  Sqlite3(MainDatabaseFile(), "UPDATE __dbinfo SET value='1.01' WHERE name='version';");
  std::string error;
  EXPECT_EQ(TMainDBMgr::CheckDatabaseUpgrade(kMainDatabaseVersion, error), dbcDifferent);
  EXPECT_EQ(error, "The database version (1.01) is different from the one the application expects (1.24)");
  EXPECT_EQ(Sqlite3(MainDatabaseFile(), "SELECT value FROM __dbinfo WHERE name='version';"), "1.01");
}

TEST_F(DBMgrTest, CheckCode5WithoutDatabaseFile) {
  std::string error;
  EXPECT_EQ(TMainDBMgr::CheckDatabaseUpgrade(kMainDatabaseVersion, error), dbcNoConnection);
  // The exception text of the failed connection is kept whole behind a fixed prefix, so the path
  // is part of the message.
  EXPECT_EQ(error, "Failed to connect to database: Database does not exist! \"" + MainDatabaseFile() + "\"");
  EXPECT_FALSE(TMainDBMgr::CanUseDatabase());
  // Searching backwards from position 0 can match at the start alone, which makes this a test for
  // the prefix.
  EXPECT_EQ(TMainDBMgr::CheckError().rfind("Failed to connect to database: ", 0), 0u);
  EXPECT_FALSE(fs::exists(MainDatabaseFile())) << "the check must not create a database";
}

TEST_F(DBMgrTest, NewConnectionRefusesMissingAndWriteProtectedFiles) {
  try {
    // Takes the plain name form; the form with a format and arguments is used further down and has
    // to refuse in the same way.
    TMainDBMgr::NewConnection(std::string("x"));
    FAIL() << "no exception";
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message(), "Database does not exist! \"" + MainDatabaseFile() + "\"");
  }
  CreateAll();
  // Replaces the whole set of permissions, so no write permission is left on the file.
  fs::permissions(MainDatabaseFile(), fs::perms::owner_read | fs::perms::group_read);
  try {
    TMainDBMgr::NewConnection("%s-%d", {"checker", 2});
    FAIL() << "no exception";
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message(), "Database is read only!");
  }
  std::string error;
  // The connection is refused before a trial write can be made, so a write-protected file gives
  // the code for no connection and not the read-only one.
  EXPECT_EQ(TMainDBMgr::CheckDatabaseUpgrade(kMainDatabaseVersion, error), dbcNoConnection);
}

TEST_F(DBMgrTest, ViewsConnectionSeesTheMainDatabaseEvenWithAQuoteInItsPath) {
  // An apostrophe ends an SQL string, so attaching the main database fails if its path is put into
  // the statement without doubling it.
  const std::string data = (testing::TestRoot() / "it's data").string();
  auto key = platform::RegistryKey::Open(platform::RegistryHive::LocalMachine, kServiceRegistryKey,
                                         platform::RegistryAccess::ReadWrite, true);
  ASSERT_TRUE(key && key->WriteString("DataPath", data));
  // Checked before the databases are created, so that they are sure to lie under the path with the
  // apostrophe.
  ASSERT_EQ(DataFolder(), data + "/");
  CreateAll();
  ASSERT_TRUE(TMainDBMgr::CanUseDatabase()) << TMainDBMgr::CheckError();
  ASSERT_TRUE(TViewDBMgr::CanUseDatabase()) << TViewDBMgr::CheckError();
  auto conn = TViewDBMgr::NewConnection(std::string("views"));
  auto rs = conn->NewResultSet();
  // The views connection reaches the main database under the schema name fonts; the 7 rows are
  // read from there and not from the views file.
  ASSERT_TRUE(conn->Query("SELECT COUNT(*) FROM fonts.types", rs.get())) << conn->GetLastError();
  TDBRow* row = nullptr;
  ASSERT_TRUE(rs->FetchRow(row));
  EXPECT_EQ(row->FieldByIndex(0)->AsInt64(), 7);
  // A view's query names the main tables without a prefix.
  ASSERT_TRUE(conn->Query("SELECT query FROM views WHERE name='%serif%'", rs.get()));
  ASSERT_TRUE(rs->FetchRow(row));
  // SQLite looks for a table name without a prefix in the attached databases too, which lets the
  // stored query run as it stands.
  EXPECT_TRUE(conn->Query(row->FieldByIndex(0)->AsWideString(), nullptr)) << conn->GetLastError();
  rs.reset();
  EXPECT_GE(TViewDBMgr::ConnectionCount(), 2);
}

// Connections opened ahead while the modules are created: each one handed out is prepared like a
// connection opened on the spot (a views connection with the main database attached) and named
// after its caller; a database file that went away meanwhile is still refused; a database whose
// connection cannot be opened ahead leaves its callers to open their own.
TEST_F(DBMgrTest, ConnectionsOpenedAheadArePreparedAndNamedForTheirCallers) {
  CreateAll();
  ASSERT_TRUE(TMainDBMgr::CanUseDatabase()) << TMainDBMgr::CheckError();
  ASSERT_TRUE(TViewDBMgr::CanUseDatabase()) << TViewDBMgr::CheckError();
  int failing = 0;
  // A source is a key and a function that opens a connection. The address of a local variable
  // serves as a key that no other source can have.
  TDBConnectionStock::TSource broken{&failing, []() -> std::unique_ptr<TDBConnection> {
                                       throw Exception("cannot open");
                                     }};
  // The stock is not passed to NewConnection; Take is called without an object, so it is enough
  // that the stock is alive while the connections are asked for.
  TDBConnectionStock stock({TMainDBMgr::StockSource(), TViewDBMgr::StockSource(), broken}, 2, 2);
  // Opening goes on in the background, hence the wait. The two working sources bring two
  // connections each, 4 in total, and the broken one adds none.
  ASSERT_TRUE(testing::WaitUntil([&] { return stock.Opened() == 4; }));
  // A source that could not open gives null and no exception, which tells the caller to open a
  // connection itself.
  EXPECT_EQ(TDBConnectionStock::Take(&failing), nullptr);

  struct TCase {
    std::function<std::unique_ptr<TDBConnection>()> Open;
    std::string Name;
    std::string Query;
    std::string Expected;
  };
  // The queries show whether a connection was prepared: SQLite by itself starts with foreign keys
  // off and the delete journal, and fonts.types exists only where the main database is attached.
  // The caller's name gets the prefix "SQLITE3." in front.
  const std::vector<TCase> cases = {
      {[] { return TMainDBMgr::NewConnection(std::string("module a")); }, "SQLITE3.module a", "PRAGMA foreign_keys", "1"},
      {[] { return TMainDBMgr::NewConnection(std::string("module b")); }, "SQLITE3.module b", "PRAGMA journal_mode",
       "truncate"},
      {[] { return TViewDBMgr::NewConnection(std::string("views a")); }, "SQLITE3.views a",
       "SELECT COUNT(*) FROM fonts.types", "7"},
      {[] { return TViewDBMgr::NewConnection(std::string("views b")); }, "SQLITE3.views b", "PRAGMA recursive_triggers",
       "0"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    std::unique_ptr<TDBConnection> conn = c.Open();
    EXPECT_EQ(conn->Name(), c.Name);
    auto rs = conn->NewResultSet();
    ASSERT_TRUE(conn->Query(c.Query, rs.get())) << conn->GetLastError();
    TDBRow* row = nullptr;
    ASSERT_TRUE(rs->FetchRow(row));
    EXPECT_EQ(row->FieldByIndex(0)->AsWideString(), c.Expected);
    // The result set belongs to the connection, so it is freed before the connection closes.
    rs.reset();
    conn->Disconnect();
  }
  // Four requests, two for each database, were met from the stock and none was opened on the spot.
  EXPECT_EQ(stock.HandedOut(), 4);

  // Waits for the four replacements, 4 + 4 = 8, so that connections to the main database lie ready
  // when its file is moved away.
  ASSERT_TRUE(testing::WaitUntil([&] { return stock.Opened() == 8; }));
  fs::rename(MainDatabaseFile(), MainDatabaseFile() + ".away");
  try {
    TMainDBMgr::NewConnection(std::string("late"));
    ADD_FAILURE() << "no exception";
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message(), "Database does not exist! \"" + MainDatabaseFile() + "\"");
  }
  fs::rename(MainDatabaseFile() + ".away", MainDatabaseFile());
  // Still 4: the missing file was noticed before a ready connection was given out, although an
  // open one would have gone on working after the rename.
  EXPECT_EQ(stock.HandedOut(), 4);
}

TEST_F(DBMgrTest, VacuumAndTemporaryObjects) {
  CreateAll();
  ASSERT_TRUE(TMainDBMgr::CanUseDatabase());
  TMainDBMgr::Vacuum();
  auto conn = TMainDBMgr::NewConnection(std::string("temp"));
  for (const char* table : {"registry", "active_installed", "wm_fontchange", "active_loaded", "active_unknown"}) {
    EXPECT_TRUE(CreateTempTable(table, *conn)) << table << ": " << conn->GetLastError();
  }
  for (const char* view : {"groups", "install_cache"}) {
    EXPECT_TRUE(CreateTempView(view, *conn)) << view << ": " << conn->GetLastError();
  }
  // groups is known as a view and not as a table; the two kinds of names are kept apart.
  EXPECT_FALSE(CreateTempTable("groups", *conn));
  EXPECT_FALSE(CreateTempView("nothing", *conn));
  // A font with its data row and an entry in active_unknown give the install_cache view one row
  // from each source.
  ASSERT_TRUE(conn->Query("INSERT INTO fonts (id, collection_id, installed) VALUES (1, 1, 'Y')", nullptr));
  ASSERT_TRUE(conn->Query("INSERT INTO fonts_data (font_id, fullfontname, fonttype_id) VALUES (1, 'Abc Bold', 3)", nullptr));
  ASSERT_TRUE(conn->Query("INSERT INTO active_unknown (fullfontname, fonttype) VALUES ('Xy', 2)", nullptr));
  auto rs = conn->NewResultSet();
  ASSERT_TRUE(conn->Query("SELECT font_id, fullfontname FROM __temp__install_cache ORDER BY font_id", rs.get()));
  ASSERT_EQ(rs->NumRows(), 2);
  TDBRow* row = nullptr;
  rs->FetchRow(row);
  // The entry from active_unknown sorts before font 1, and the view gives names in upper case:
  // "Xy" becomes "XY".
  EXPECT_EQ(row->FieldByIndex(1)->AsWideString(), "XY");
  rs->FetchRow(row);
  EXPECT_EQ(row->FieldByIndex(1)->AsWideString(), "ABC BOLD");
  ASSERT_TRUE(conn->Query("SELECT id, name FROM __temp__groups", rs.get())) << conn->GetLastError();
  EXPECT_EQ(rs->NumRows(), 1);  // the root group
}

// ---- Pairing of the main database and the vault ----

class PairingTest : public DBMgrTest {
 protected:
  // The base SetUp is hidden by this one and has to be called first, since it loads SQLite and
  // resets the folders. The two checks then bring both databases to the versions that the pairing
  // works on.
  void SetUp() override {
    DBMgrTest::SetUp();
    CreateAll();
    ASSERT_TRUE(TMainDBMgr::CanUseDatabase());
    ASSERT_TRUE(TVaultDBMgr::CanUseDatabase());
  }
  // Both files have a system table, so one helper reads either side. A missing row gives an empty
  // string. The name goes into the statement as it is, so it must not contain an apostrophe.
  static std::string Value(const std::string& aFile, const char* aName) {
    return Sqlite3(aFile, std::string("SELECT value FROM system WHERE name='") + aName + "';");
  }
};

TEST_F(PairingTest, NewPairGetsOneSignatureAndEveryCheckAdvancesTheCounter) {
  // A new checker is made for each call, so what carries over from one check to the next is what
  // the two files hold.
  EXPECT_TRUE(TSignatureChecker().SignaturesValid());
  const std::string signature = Value(MainDatabaseFile(), "signature");
  // "0" is the value of a pair that has not been signed yet.
  EXPECT_NE(signature, "0");
  EXPECT_EQ(Value(VaultDatabaseFile(), "signature"), signature);
  EXPECT_EQ(Value(MainDatabaseFile(), "sigid"), "1");
  EXPECT_EQ(Value(VaultDatabaseFile(), "sigid"), "1");

  // The second check keeps the signature and moves the counter from 1 to 2 in both files.
  EXPECT_TRUE(TSignatureChecker().SignaturesValid());
  EXPECT_EQ(Value(MainDatabaseFile(), "signature"), signature);
  EXPECT_EQ(Value(MainDatabaseFile(), "sigid"), "2");
  EXPECT_EQ(Value(VaultDatabaseFile(), "sigid"), "2");
}

TEST_F(PairingTest, AnOlderVaultCopyNoLongerMatches) {
  ASSERT_TRUE(TSignatureChecker().SignaturesValid());
  const fs::path copy = testing::TestRoot() / "vault-copy.vlt";
  // Copied while both counters stand at 1; the check after it moves both to 2.
  fs::copy_file(VaultDatabaseFile(), copy);
  ASSERT_TRUE(TSignatureChecker().SignaturesValid());
  fs::copy_file(copy, VaultDatabaseFile(), fs::copy_options::overwrite_existing);
  // The signatures still agree, but the vault is back at 1 while the main database is at 2, and
  // that difference gives away the older copy.
  EXPECT_FALSE(TSignatureChecker().SignaturesValid());
  EXPECT_EQ(Value(MainDatabaseFile(), "sigid"), "2");  // a failed check changes nothing
  EXPECT_EQ(Value(VaultDatabaseFile(), "sigid"), "1");
}

TEST_F(PairingTest, ANewPairNeedsEveryReferencedVaultEntry) {
  // A font refers to vault entry 3 while the vault gets entry 2, so the pair is incomplete and
  // must not be signed.
  Sqlite3(MainDatabaseFile(), "INSERT INTO fonts (collection_id, vault_id) VALUES (1, 3);");
  Sqlite3(VaultDatabaseFile(), "INSERT INTO entries (id, numfiles, startindex) VALUES (2, 1, 1);");
  EXPECT_FALSE(TSignatureChecker().SignaturesValid());
  EXPECT_EQ(Value(MainDatabaseFile(), "signature"), "0");
  Sqlite3(VaultDatabaseFile(), "INSERT INTO entries (id, numfiles, startindex) VALUES (3, 1, 2);");
  // Entry 3 is there now. Entry 2, which no font refers to, does not stand in the way.
  EXPECT_TRUE(TSignatureChecker().SignaturesValid());
}

TEST_F(PairingTest, MissingRowsOrMainDatabaseGiveFalse) {
  // Without its counter row the vault has nothing to compare, which counts as not matching.
  Sqlite3(VaultDatabaseFile(), "DELETE FROM system WHERE name='sigid';");
  EXPECT_FALSE(TSignatureChecker().SignaturesValid());
  fs::remove(MainDatabaseFile());
  // With the main database gone the answer is false as well and no exception reaches the caller.
  EXPECT_FALSE(TSignatureChecker().SignaturesValid());
}

}  // namespace
}  // namespace vm
