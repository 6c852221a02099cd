#pragma once
// Shared by the client modules' tests against the real service: the test fixture over the client
// of moduleclient.h (the service started on the test's root, the real client library loaded once
// per process by TGlintraryLoader and finalised after the last test, and a client whose modules
// run). Needs VELMORA_GLINTCORE and VELMORA_KERNDALE (app/CMakeLists.txt).
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "app/tests/moduleclient.h"
#include "app/tests/messagerecorder.h"
#include "app/tests/moduletesting.h"
#include "app/typara/clientmodules.h"
#include "app/typara/settings.h"
#include "clientlib/glintapi/librarymanager.h"
#include "clientlib/glintapi/loader.h"
#include "clientlib/tests/glinthost.h"
#include "platform/testsupport/testroot.h"
#include "common/utils/messagedialog.h"
#include "common/utils/serialization.h"

namespace vm::moduletest {

using vm::testing::Gate;

// The library is loaded once per process and finalised after the last test.
class TLoaderEnvironment final : public ::testing::Environment {
 public:
  void TearDown() override {
    if (TGlintraryLoader::Loaded()) TGlintraryLoader::FinalizeLibrary();
  }
};
inline ::testing::Environment* const gLoaderEnvironment = ::testing::AddGlobalTestEnvironment(new TLoaderEnvironment);

// The shared client, its disconnect checked.
class TTestClient final : public TModuleClient {
 public:
  bool Disconnect() {
    const bool done = TModuleClient::Disconnect();
    EXPECT_TRUE(done) << "the disconnection did not complete";
    return done;
  }
};

// The service started on the test's root and a client connected to it, its modules loaded and
// started; undone in TearDown.
class TServiceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(StartServiceAndLibrary(), "");
    ASSERT_TRUE(fClient.Connect()) << fClient.Error() << "\n" << glinttest::ServiceLog();
  }
  void TearDown() override {
    fClient.Disconnect();
    glinttest::StopKerndale();
  }

  TMainLoop fLoop;
  TTestClient fClient;
};

}  // namespace vm::moduletest

// The modules against a service that has indexed three of Debian's font folders.
namespace vm::typara::servicetest {

namespace fs = std::filesystem;
using moduletest::TMainLoop;
using moduletest::TTestClient;
using glinttest::LibraryRow;

inline const std::vector<fs::path> kFontFolders = {"/usr/share/fonts/truetype/dejavu",
                                                   "/usr/share/fonts/truetype/liberation2",
                                                   "/usr/share/fonts/opentype/urw-base35"};


inline size_t FontFileCount(const std::vector<fs::path>& aFolders = kFontFolders) {
  size_t n = 0;
  for (const fs::path& folder : aFolders) n += static_cast<size_t>(std::distance(fs::directory_iterator(folder), {}));
  return n;
}

inline std::string Sql(const std::string& aSQL) { return glinttest::ServiceSql(aSQL); }
// The id of the indexed font of the file aPath (by its file name); -1 when none.
inline int32_t FontIdOf(const std::string& aPath) {
  const std::string name = std::filesystem::path(aPath).filename().string();
  const std::string id = Sql("SELECT f.id FROM fonts f JOIN resources r ON r.id = f.resource_id WHERE r.file_name || "
                             "r.file_extension = '" + name + "';");
  return id.empty() ? -1 : std::stoi(id);
}
// aText as an SQL string literal.
inline std::string SqlLiteral(const std::string& aText) {
  std::string s = "'";
  for (char c : aText) s += c == '\'' ? std::string("''") : std::string(1, c);
  return s + "'";
}

class ModulesE2ETest : public moduletest::TServiceTest {
 protected:
  void SetUp() override {
    for (const fs::path& folder : kFontFolders) {
      if (!fs::is_directory(folder)) GTEST_SKIP() << folder << " is not installed";
    }
    TServiceTest::SetUp();
  }

  // Registers the font folders and waits until aFiles files (by default every file of the folders)
  // are indexed as fonts or as files that failed. The waits serve the main thread: the change
  // notifier hands the service's pushes to it while the library waits.
  void IndexFontFolders(const std::vector<fs::path>& aFolders = kFontFolders, size_t aFiles = 0) {
    ASSERT_NO_FATAL_FAILURE(RegisterFontFolders(aFolders));
    const std::string expected = std::to_string(aFiles ? aFiles : FontFileCount(aFolders)) + "\n";
    const std::string count = "SELECT (SELECT COUNT(*) FROM fonts) + (SELECT COUNT(*) FROM resources_error);";
    ASSERT_TRUE(TMainLoop::RunUntil([&] { return Sql(count) == expected; }, std::chrono::minutes(4)))
        << Sql(count) << glinttest::ServiceLog();
  }

  // Registers the font folders (kept in sync, recursive) without waiting for their files.
  void RegisterFontFolders(const std::vector<fs::path>& aFolders) {
    TGlintPtr<IGlintLibraryManager> libraries;
    ASSERT_TRUE(fClient.Client()->GetInterface(IID_IGlintLibraryManager, libraries.put_void()));
    vm::testing::Watched<int> lists{0};
    auto onList = [](void* aLists, int32_t, const void*, int32_t) {
      static_cast<vm::testing::Watched<int>*>(aLists)->Update([](int& n) { ++n; });
    };
    for (const fs::path& folder : aFolders) {
      const std::string row = LibraryRow(folder, 0x0001 | 0x0002);  // kept in sync, recursive
      const int before = lists.Get();
      libraries->IAddEntry(onList, &lists, row.data(), static_cast<int32_t>(row.size()));
      ASSERT_TRUE(TMainLoop::RunUntil([&] { return lists.Get() > before; })) << glinttest::ServiceLog();
    }
  }
};


// The modules' test once the service's settings are loaded, which most windows need to open.
class SettingsE2ETest : public ModulesE2ETest {
 protected:
  void SetUp() override {
    ModulesE2ETest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    ASSERT_TRUE(moduletest::TMainLoop::RunUntil([&] { return Settings().SettingsLoaded(); }));
  }
  TTyparaSettings& Settings() { return *fClient.Modules.fSettings; }
};

// Answers every message box while it lives and keeps the messages (messagerecorder.h).
using vm::testing::TRecordedMessages;

}  // namespace vm::typara::servicetest
