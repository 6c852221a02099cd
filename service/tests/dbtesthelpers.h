#pragma once
// Shared by the database tests: loading the system's SQLite library once per process, a fresh
// database file under the test's own root, the sqlite3 program as an independent reader, and a
// fixture over the main database.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "platform/testsupport/process.h"
#include "platform/testsupport/testroot.h"
#include "service/db/sqlite3.h"
#include "service/db/sqlite3/api/loader.h"
#include "service/kerndale/dbmgr.h"

namespace vm::dbtest {

inline void LoadSQLite() {
  if (!TSQLite3ModuleLoader::Loaded()) {
    ASSERT_TRUE(TSQLite3ModuleLoader::LoadLibrary(TSQLite3ModuleLoader::kSystemLibrary));
  }
}

inline std::string DatabasePath(const std::string& aName) {
  const auto dir = vm::testing::TestRoot() / "db";
  std::filesystem::create_directories(dir);
  return (dir / aName).string();
}

// Runs the sqlite3 command-line program on aDatabase with aSQL as its input, as an independent
// reader of the files the binding writes, and returns what it prints on standard output (and on
// standard error too with aWithErrors); aStatus, when given, gets its wait status.
inline std::string RunSQLiteCLI(const std::string& aDatabase, const std::string& aSQL, int* aStatus = nullptr,
                                bool aWithErrors = false) {
  static int counter = 0;
  const auto script = vm::testing::TestRoot() / ("cli" + std::to_string(++counter) + ".sql");
  {
    std::ofstream out(script, std::ios::binary);
    out << aSQL << "\n";
  }
  const std::string command = "sqlite3 -batch " + vm::testing::ShellQuote(aDatabase) + " < " +
                              vm::testing::ShellQuote(script.string()) + (aWithErrors ? " 2>&1" : " 2>/dev/null");
  return vm::testing::RunCommand(command, aStatus);
}

// A test on a fresh set of the service's databases at their current version, with a connection of
// its own to the main database.
class MainDatabaseTest : public ::testing::Test {
 protected:
  explicit MainDatabaseTest(std::string aConnectionName) : fConnectionName(std::move(aConnectionName)) {}

  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(LoadSQLite());
    ASSERT_EQ(CreateBaseDatabases(), 3);
    ASSERT_TRUE(TMainDBMgr::CanUseDatabase()) << TMainDBMgr::CheckError();
    fConn = TMainDBMgr::NewConnection(fConnectionName);
  }
  void TearDown() override {
    if (fConn) fConn->Disconnect();
  }

  void Run(const std::string& aSQL) { ASSERT_TRUE(fConn->Query(aSQL, nullptr)) << aSQL << ": " << fConn->GetLastError(); }
  // The first row of a query as text, its fields joined by "|" ("<null>" for NULL); "<none>"
  // without rows.
  std::string Text(const std::string& aSQL) {
    auto rs = fConn->NewResultSet();
    EXPECT_TRUE(fConn->Query(aSQL, rs.get())) << aSQL << ": " << fConn->GetLastError();
    TDBRow* row = nullptr;
    if (!rs->FetchRow(row)) return "<none>";
    std::string out;
    for (int32_t i = 0; i < row->FieldCount(); ++i) {
      if (i) out += "|";
      out += row->FieldByIndex(i)->IsNull() ? "<null>" : row->FieldByIndex(i)->AsWideString();
    }
    return out;
  }

  std::string fConnectionName;
  std::unique_ptr<TDBConnection> fConn;
};

}  // namespace vm::dbtest
