#pragma once
// The service's files under the test's root as Dalewright's tests look at them: the live data and
// vault folders, a digest of a folder's files, a statement of the sqlite3 program, and how the
// service program begins on them.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "platform/paths.h"
#include "platform/testsupport/process.h"
#include "platform/testsupport/wait.h"
#include "service/tests/servicetesting.h"

namespace vm::config::test {

inline std::filesystem::path ServiceBase() {
  return platform::FolderPath(platform::Folder::CommonAppData) / "Velmora Kerndale";
}
inline std::filesystem::path LiveData() { return ServiceBase() / "data"; }
inline std::filesystem::path LiveVault() { return ServiceBase() / "vault"; }

// "name hash" lines of every file of aFolder, sorted.
inline std::string Hashes(const std::filesystem::path& aFolder) {
  return vm::testing::RunCommand("cd " + vm::testing::ShellQuote(aFolder.string()) + " && sha256sum * 2>/dev/null | sort");
}

inline std::string Sqlite(const std::filesystem::path& aDatabase, const std::string& aSQL) {
  return vm::testing::RunCommand("sqlite3 " + vm::testing::ShellQuote(aDatabase.string()) + " " +
                                 vm::testing::ShellQuote(aSQL) + " 2>&1");
}

// The service program aProgram run in the foreground on the test's root until it runs or gives up
// (or refuses to start); its log.
inline std::string ServiceStartLog(const std::string& aName, const std::string& aProgram) {
  servicetest::TForegroundService service(aName, aProgram);
  EXPECT_TRUE(service.Started());
  EXPECT_TRUE(vm::testing::WaitUntil([&] {
    const std::string log = service.Log();
    return log.find("----- RUNNING -----") != std::string::npos || log.find("FATAL") != std::string::npos;
  })) << service.Log();
  std::chrono::steady_clock::duration took{};
  service.Terminate(took);
  return service.Log();
}

}  // namespace vm::config::test
