// The upgrader: script rules, one transaction per step, and the steps of the three databases that
// change data (folder tree numbering, signatures, re-index marks, the vault's archive ids).
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "common/hashing/crc32.h"
#include "common/module/resources.h"
#include "platform/testsupport/testroot.h"
#include "service/db/sqlite3.h"
#include "service/db/sqlite3/api/loader.h"
#include "service/kerndale/dbmgr.h"
#include "service/kerndale/dbmgr/upgrade.h"

namespace vm {
namespace {

namespace fs = std::filesystem;

// The resources a test registered (type, name): the program's resource table outlives the test.
std::vector<std::pair<std::string, std::string>> gTestResources;

// Registers a resource and records its type and name, which is how TearDown knows what to
// unregister. A test that called RegisterResource directly would leave its script visible to the
// tests after it.
void RegisterTestResource(const std::string& aType, const std::string& aName, const void* aData, size_t aSize) {
  TModuleResources::RegisterResource(aType, aName, aData, aSize);
  gTestResources.emplace_back(aType, aName);
}

// A UTF-16LE script with the byte-order mark, as the build embeds them.
void RegisterScript(const std::string& aType, const std::string& aName, const std::string& aAscii, bool aBom = true) {
  std::string bytes = aBom ? std::string("\xFF\xFE", 2) : std::string();
  // Each character becomes one 16-bit unit, low byte first: 'A' is stored as 41 00. This holds for
  // plain ASCII; a multi-byte UTF-8 character would be split into separate wrong units.
  for (char c : aAscii) {
    bytes += c;
    bytes += '\0';
  }
  RegisterTestResource(aType, aName, bytes.data(), bytes.size());
}

class UpgradeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The library stays loaded for the whole process, so the later tests skip this. A failed
    // assertion here makes gtest skip the test body.
    if (!TSQLite3ModuleLoader::Loaded()) {
      ASSERT_TRUE(TSQLite3ModuleLoader::LoadLibrary(TSQLite3ModuleLoader::kSystemLibrary));
    }
    RegisterServiceResources();
  }
  void TearDown() override {
    for (const auto& [type, name] : gTestResources) TModuleResources::UnregisterResource(type, name);
    gTestResources.clear();
  }

  // The smallest database the upgrader can work on: a version row at 1.00 and nothing else. The
  // checks are EXPECT because ASSERT returns without a value and would not compile in a function
  // that returns one.
  std::unique_ptr<TSQLite3Connection> Scratch() {
    auto conn = std::make_unique<TSQLite3Connection>("scratch");
    EXPECT_TRUE(conn->Connect((testing::TestRoot() / "scratch.db").string()));
    EXPECT_TRUE(conn->Query("CREATE TABLE __dbinfo (name TEXT PRIMARY KEY, value TEXT)", nullptr));
    EXPECT_TRUE(conn->Query("INSERT INTO __dbinfo VALUES ('version', '1.00')", nullptr));
    return conn;
  }

  // First column of the first row as text. The markers for no row and for NULL keep both apart
  // from an empty string in the comparisons.
  static std::string Text(TDBConnection& aConn, const std::string& aSQL) {
    auto rs = aConn.NewResultSet();
    EXPECT_TRUE(aConn.Query(aSQL, rs.get())) << aSQL << ": " << aConn.GetLastError();
    TDBRow* row = nullptr;
    if (!rs->FetchRow(row)) return "<none>";
    return row->FieldByIndex(0)->IsNull() ? "<null>" : row->FieldByIndex(0)->AsWideString();
  }

  // The main database at aVersion: the base, then the real scripts up to aVersion (under a type of
  // the test's own, so that the check later runs the rest).
  std::unique_ptr<TDBConnection> MainAt(int aVersionTimes100) {
    EXPECT_EQ(CreateBaseDatabases(), 3);
    TModuleResources resources;
    // Copies the scripts that lead up to aVersion but not the one that starts from it. MainAt(108)
    // copies UPG_0102 to UPG_0107, so the run finds no script at 1.08 and ends there. Counting in
    // whole hundredths avoids the error that adding 0.01 repeatedly would build up.
    for (int v = 102; v < aVersionTimes100; ++v) {
      std::vector<uint8_t> data;
      const std::string name = UpgradeScriptName(v / 100.0);
      EXPECT_TRUE(resources.GetResourceData("RCDBMAIN", name, data)) << name;
      RegisterTestResource("TESTMAIN", name, data.data(), data.size());
    }
    auto conn = TMainDBMgr::NewConnection(std::string("builder"));
    TDBUpgrader upgrader(conn.get(), "TESTMAIN");
    // Some steps do part of their work in this callback and not in the script, so the builder
    // needs it to reach the same state as a real upgrade.
    upgrader.SetAfterUpgrade(&TMainDBMgr::AfterUpgradeStep);
    double version = 1.02;
    upgrader.Execute(version);
    // Execute moves its argument on to the version reached. The exact comparison works because
    // dividing two whole numbers gives the double nearest to the decimal, the same one that the
    // literal 1.08 gives.
    EXPECT_EQ(version, aVersionTimes100 / 100.0);
    return conn;
  }
};

TEST_F(UpgradeTest, ScriptNames) {
  EXPECT_EQ(UpgradeScriptName(1.22), "UPG_0122");
  EXPECT_EQ(UpgradeScriptName(1.0), "UPG_0100");
  // 1.019 times 100 is 101.9, which rounds to 102; cutting off the fraction would give UPG_0101.
  EXPECT_EQ(UpgradeScriptName(1.019), "UPG_0102");  // nearest integer
  EXPECT_EQ(UpgradeScriptName(12.5), "UPG_1250");
}

TEST_F(UpgradeTest, ScriptLinesCommentsLineBreaksAndOneTransactionPerStep) {
  // A statement takes one line, so a line break inside a value is written #13#10 and must arrive
  // in the table as CR LF. The comment, the empty line and the surrounding blanks must not reach
  // SQLite as statements.
  RegisterScript("TESTA", "UPG_0100",
                 "// a comment line\r\n"
                 "CREATE TABLE t (v TEXT)\r\n"
                 "\r\n"
                 "   INSERT INTO t VALUES ('one#13#10two')   \r\n"
                 "UPDATE __dbinfo SET value='1.01' WHERE name='version'\r\n");
  // The failing statement comes last on purpose: the row and the new version are already written
  // when it fails, so the checks below show that the rollback takes both back.
  RegisterScript("TESTA", "UPG_0101",
                 "INSERT INTO t VALUES ('lost')\r\n"
                 "UPDATE __dbinfo SET value='1.02' WHERE name='version'\r\n"
                 "INSERT INTO no_such_table VALUES (1)\r\n");
  auto conn = Scratch();
  std::vector<std::pair<double, double>> after;
  TDBUpgrader upgrader(conn.get(), "TESTA");
  upgrader.SetAfterUpgrade([&after](TDBConnection&, double a, double b) { after.emplace_back(a, b); });
  double version = 1.00;
  try {
    upgrader.Execute(version);
    FAIL() << "no exception";
  } catch (const Exception& e) {
    // rfind with position 0 tests for a prefix; the rest of the message is left open.
    EXPECT_EQ(std::string(e.Message()).rfind("Failed to prepare query: ", 0), 0u) << e.Message();
  }
  EXPECT_EQ(Text(*conn, "SELECT value FROM __dbinfo WHERE name='version'"), "1.01");
  EXPECT_EQ(Text(*conn, "SELECT COUNT(*) FROM t"), "1");
  EXPECT_EQ(Text(*conn, "SELECT v FROM t"), "one\r\ntwo");
  // The callback ran for the step from 1.00 to 1.01 and not for the one that failed.
  ASSERT_EQ(after.size(), 1u);
  EXPECT_EQ(after[0], std::make_pair(1.00, 1.01));
  EXPECT_FALSE(conn->InTransaction());
}

// The version picks the next script, so one that leaves it unchanged would be picked again without
// end. The table is created with IF NOT EXISTS, so a second run would show up as a count of 2.
TEST_F(UpgradeTest, AScriptThatKeepsTheVersionEndsTheRun) {
  RegisterScript("TESTB", "UPG_0100", "CREATE TABLE IF NOT EXISTS t (v)\r\nINSERT INTO t VALUES (1)\r\n");
  auto conn = Scratch();
  TDBUpgrader upgrader(conn.get(), "TESTB");
  double version = 1.00;
  upgrader.Execute(version);
  EXPECT_EQ(version, 1.00);
  EXPECT_EQ(Text(*conn, "SELECT COUNT(*) FROM t"), "1");
}

// The missing mark gives the same message as a missing resource, and the statement in the script
// is not run.
TEST_F(UpgradeTest, AScriptWithoutByteOrderMarkIsNotRead) {
  RegisterScript("TESTC", "UPG_0100", "UPDATE __dbinfo SET value='1.01' WHERE name='version'\r\n", false);
  auto conn = Scratch();
  TDBUpgrader upgrader(conn.get(), "TESTC");
  double version = 1.00;
  try {
    upgrader.Execute(version);
    FAIL() << "no exception";
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message(), "Failed to read upgrade query from resource (does not exist?)");
  }
  EXPECT_EQ(Text(*conn, "SELECT value FROM __dbinfo WHERE name='version'"), "1.00");
}

TEST_F(UpgradeTest, FolderTreeIsNumberedAtTheStepTo109) {
  auto conn = MainAt(108);
  // Two top folders without a parent, as they stand before the tree has a root row.
  ASSERT_TRUE(conn->Query("INSERT INTO resource_paths (id, parent_id, folder, folder_upname, path, path_upname) "
                          "VALUES (5, NULL, 'C:', 'C:', 'C:\\', 'C:\\')", nullptr));
  ASSERT_TRUE(conn->Query("INSERT INTO resource_paths (id, parent_id, folder, folder_upname, path, path_upname) "
                          "VALUES (6, NULL, 'D:', 'D:', 'D:\\', 'D:\\')", nullptr));
  conn->Disconnect();
  // This does more than ask: it runs the real scripts from the version the builder stopped at, so
  // it must come before the checks.
  ASSERT_TRUE(TMainDBMgr::CanUseDatabase()) << TMainDBMgr::CheckError();
  auto check = TMainDBMgr::NewConnection(std::string("check"));
  // Nested-set numbering: a folder takes its left number on entry and its right one after its
  // children. The root opens with 0, folder 5 takes 1 and 2, folder 6 takes 3 and 4, and the root
  // closes with 5.
  EXPECT_EQ(Text(*check, "SELECT tree_l || '/' || tree_r FROM resource_paths WHERE id=0"), "0/5");
  EXPECT_EQ(Text(*check, "SELECT tree_l || '/' || tree_r FROM resource_paths WHERE id=5"), "1/2");
  EXPECT_EQ(Text(*check, "SELECT tree_l || '/' || tree_r FROM resource_paths WHERE id=6"), "3/4");
  // The former top folders now hang under the new root, id 0, which alone keeps a NULL parent.
  EXPECT_EQ(Text(*check, "SELECT parent_id FROM resource_paths WHERE id=6"), "0");
  EXPECT_EQ(Text(*check, "SELECT parent_id FROM resource_paths WHERE id=0"), "<null>");
  EXPECT_EQ(Text(*check, "SELECT group_concat(name) FROM (SELECT name FROM tags ORDER BY id)"),
            "Comic,Distorted,Handwriting,Rounded,Sans,Script,Serif,Slab,Symbols,Textured");
}

TEST_F(UpgradeTest, From119AllFontsAreReindexedAndSignaturesRecomputed) {
  auto conn = MainAt(119);
  ASSERT_TRUE(conn->Query("INSERT INTO fonts (id, collection_id, available) VALUES (1, 1, 'Y'), (2, 1, 'N')", nullptr));
  // The signature starts as 0 so that a recomputed value can be told from one left alone.
  ASSERT_TRUE(conn->Query("INSERT INTO families (id, name, upname, signature) VALUES (1, 'Abc', 'ABC', 0)", nullptr));
  ASSERT_TRUE(conn->Query("INSERT INTO settings (section, name, value) VALUES ('view', 'zoom', '2')", nullptr));
  ASSERT_TRUE(conn->Query("INSERT INTO resource_paths (parent_id, folder, folder_upname, path, path_upname) "
                          "VALUES (0, 'C:', 'C:', 'C:\\', 'C:\\')", nullptr));
  ASSERT_TRUE(conn->Query("INSERT INTO resources (file_name, file_extension, file_full_name, file_path_id) "
                          "VALUES ('abc', '.ttf', 'abc.ttf', 1)", nullptr));
  conn->Disconnect();
  ASSERT_TRUE(TMainDBMgr::CanUseDatabase()) << TMainDBMgr::CheckError();
  auto check = TMainDBMgr::NewConnection(std::string("check"));
  // The mark keeps the earlier state: an available font goes from Y to R, an unavailable one from
  // N to S. The inner ORDER BY fixes the order in which group_concat meets the rows.
  EXPECT_EQ(Text(*check, "SELECT group_concat(available) FROM (SELECT available FROM fonts ORDER BY id)"), "R,S");
  EXPECT_EQ(Text(*check, "SELECT value FROM system WHERE name='reindex'"), "1");
  EXPECT_EQ(Text(*check, "SELECT value FROM __dbinfo WHERE name='version'"), "1.24");
  // The column holds the CRC as a signed 32-bit number, so a hash above 0x7FFFFFFF is stored as
  // negative: 0xFFFFFFFE reads as -2.
  auto sig = [](const char* aText) { return std::to_string(static_cast<int32_t>(TCRC32Hash::HashString(aText))); };
  // Families are hashed by their upper-case name and resources by their upper-case full file name
  // without the folder, while the settings below are hashed in the lower case they are stored in.
  EXPECT_EQ(Text(*check, "SELECT signature FROM families WHERE id=1"), sig("ABC"));
  EXPECT_EQ(Text(*check, "SELECT sectionsig || ',' || namesig FROM settings WHERE name='zoom'"),
            sig("view") + "," + sig("zoom"));
  EXPECT_EQ(Text(*check, "SELECT signature3 FROM resources"), sig("ABC.TTF"));
  EXPECT_EQ(Text(*check, "SELECT COUNT(*) FROM types WHERE extension IN ('ttc', 'otc')"), "2");
}

TEST_F(UpgradeTest, ViewsFrom102HaveNineBuiltInViews) {
  ASSERT_EQ(CreateBaseDatabases(), 3);
  ASSERT_TRUE(TViewDBMgr::CanUseDatabase()) << TViewDBMgr::CheckError();
  auto conn = TViewDBMgr::NewConnection(std::string("check"));
  EXPECT_EQ(Text(*conn, "SELECT COUNT(*) FROM views WHERE type='S' AND autoupdate='N' AND flags=0"), "9");
  // The percent signs are part of the name; with = they are not wildcards as they would be with
  // LIKE.
  EXPECT_EQ(Text(*conn, "SELECT COUNT(*) FROM views WHERE name='%untagged%'"), "1");
  EXPECT_EQ(Text(*conn, "SELECT displayname FROM views WHERE name='%untagged%'"), "Untagged Fonts");
}

TEST_F(UpgradeTest, VaultFrom102MovesToArchiveIdsAndKeepsCountsByTrigger) {
  ASSERT_EQ(CreateBaseDatabases(), 3);
  {
    // A plain connection puts rows into the base file before the manager upgrades it. The block
    // ends its life before CanUseDatabase runs.
    TSQLite3Connection raw("raw");
    ASSERT_TRUE(raw.Connect(VaultDatabaseFile()));
    ASSERT_TRUE(raw.Query("INSERT INTO datafiles (id, name, reserved, sizeused) VALUES (1, 'vault000.vlt', 100, 0), "
                          "(2, 'vault001.vlt', 100, 77)", nullptr));
    // These rows name their archive by the number in its file name, 0 for vault000.vlt. The
    // upgrade must turn that into the id of its datafiles row, which is 1.
    ASSERT_TRUE(raw.Query("INSERT INTO files (datafile_id, header_offset, file_offset, file_size) VALUES "
                          "(0, 10, 40, 100), (0, 140, 170, 50)", nullptr));
  }
  ASSERT_TRUE(TVaultDBMgr::CanUseDatabase()) << TVaultDBMgr::CheckError();
  auto conn = TVaultDBMgr::NewConnection(std::string("check"));
  EXPECT_EQ(Text(*conn, "SELECT group_concat(DISTINCT datafile_id) FROM files"), "1");
  EXPECT_EQ(Text(*conn, "SELECT sizeused || ',' || file_count FROM datafiles WHERE id=1"), "224,2");
  // An archive without files keeps the size it had and gets a count of 0.
  EXPECT_EQ(Text(*conn, "SELECT sizeused || ',' || file_count FROM datafiles WHERE id=2"), "77,0");
  ASSERT_TRUE(conn->Query("INSERT INTO files (datafile_id, header_offset, file_offset, file_size) "
                          "VALUES (1, 224, 250, 10)", nullptr));
  // The insert trigger adds the span from the header to the end of the data: 250 + 10 - 224 = 36,
  // and 224 + 36 = 260. The delete below takes the same 36 off again.
  EXPECT_EQ(Text(*conn, "SELECT sizeused || ',' || file_count FROM datafiles WHERE id=1"), "260,3");
  ASSERT_TRUE(conn->Query("DELETE FROM files WHERE file_offset=250", nullptr));
  EXPECT_EQ(Text(*conn, "SELECT sizeused || ',' || file_count FROM datafiles WHERE id=1"), "224,2");
  EXPECT_EQ(Text(*conn, "SELECT COUNT(*) FROM system WHERE value=0"), "2");
}

}  // namespace
}  // namespace vm
