#pragma once
// Shared by the database tests: loading the system's SQLite library once per process and a fresh
// database file under the test's own root.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/testsupport/testroot.h"
#include "service/db/sqlite3.h"
#include "service/db/sqlite3/api/loader.h"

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

// Runs the sqlite3 command-line program on aDatabase with aSQL as its input and returns what it
// prints (standard output only), as an independent reader of the files the binding writes.
inline std::string RunSQLiteCLI(const std::string& aDatabase, const std::string& aSQL) {
  static int counter = 0;
  const auto script = vm::testing::TestRoot() / ("cli" + std::to_string(++counter) + ".sql");
  {
    std::ofstream out(script, std::ios::binary);
    out << aSQL << "\n";
  }
  const std::string command = "sqlite3 -batch '" + aDatabase + "' < '" + script.string() + "' 2>/dev/null";
  std::string output;
  if (FILE* pipe = popen(command.c_str(), "r")) {
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) output.append(buffer, n);
    pclose(pipe);
  }
  return output;
}

}  // namespace vm::dbtest
