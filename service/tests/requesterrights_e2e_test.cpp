// A library that a member of the admitted group (not root) asks the service, which runs as root,
// to index is walked and read with that member's rights all the way down, not only at its top:
// a sub-folder or a file beneath that only root may read is neither indexed nor archived, and the
// file is recorded as not accessible. The service keeps who asked, so a later refresh after a
// restart walks the same way.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <sstream>
#include <string>

#include "platform/paths.h"
#include "platform/registry.h"
#include "platform/testsupport/process.h"
#include "platform/testsupport/testroot.h"
#include "service/connectors/pipeserver.h"
#include "service/kerndale/dbmgr.h"
#include "service/tests/dbtesthelpers.h"
#include "service/tests/e2etesting.h"
#include "service/tests/servicetesting.h"

namespace vm {
namespace {

namespace fs = std::filesystem;
using servicetest::TForegroundService;

constexpr uint32_t kNobody = 65534;  // its group, "nogroup", is the admitted one
const fs::path kFonts = "/usr/share/fonts/truetype/dejavu";

std::string VaultSql(const std::string& aSQL) { return dbtest::RunSQLiteCLI(VaultDatabaseFile(), aSQL); }
// aText as an SQL string literal.
std::string Quoted(const std::string& aText) {
  std::string out = "'";
  for (char c : aText) out += c == '\'' ? std::string("''") : std::string(1, c);
  return out + "'";
}

class RequesterRights : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!platform::IsSuperUser()) GTEST_SKIP() << "only root can act as another user";
    auto key = platform::RegistryKey::Create(platform::RegistryHive::LocalMachine, kServiceRegistryKey);
    ASSERT_TRUE(key && key->WriteString(kPipeAdmittedGroupValue, "nogroup"));
    std::string output;
    ASSERT_EQ(servicetest::RunKerndale("/install /silent", &output), 0) << output;
    Start("first");
    // The member reaches the pipe's socket file, and the library, through the test's root.
    for (const fs::path& p : {vm::testing::TestRoot(), platform::FolderPath(platform::Folder::Runtime)})
      fs::permissions(p, kOpenFolder);
  }
  void TearDown() override {
    Stop();
    if (auto key = platform::RegistryKey::Open(platform::RegistryHive::LocalMachine, kServiceRegistryKey,
                                               platform::RegistryAccess::ReadWrite, false))
      key->DeleteValue(kPipeAdmittedGroupValue);
  }
  void Start(const std::string& aName) {
    fService = std::make_unique<TForegroundService>(aName);
    ASSERT_TRUE(fService->Started());
    ASSERT_TRUE(fService->WaitForLog("----- RUNNING -----")) << fService->Log();
  }
  void Stop() {
    if (!fService) return;
    std::chrono::steady_clock::duration took{};
    EXPECT_EQ(fService->Terminate(took), 0) << fService->Log().substr(0, 20000);
    fService.reset();
  }
  // Asks for aFolder as a library as user aUid; the answer ("LIST", or "ERRA" and the message).
  static std::string AddLibraryAs(const fs::path& aFolder, uint32_t aUid) {
    const std::string program = (vm::testing::TestProgramDir() / "service_transport_attack").string();
    int status = -1;
    const std::string out = vm::testing::RunCommand(vm::testing::ShellQuote(program) + " libadd " +
                                                        vm::testing::ShellQuote(aFolder.string()) + " " +
                                                        std::to_string(aUid) + " 2>&1",
                                                    &status);
    std::istringstream in(out);
    for (std::string line; std::getline(in, line);)
      if (line.rfind("answer: ", 0) == 0) return line.substr(8);
    return "no answer: " + out;
  }
  static void Place(const std::string& aFont, const fs::path& aTo, fs::perms aMode) {
    e2etest::CopyFile(kFonts / aFont, aTo);
    fs::permissions(aTo, aMode, fs::perm_options::replace);
  }

  // What the library holds: the files indexed, the files recorded as not accessible, the folders
  // walked (below the library), and the number of archived copies.
  struct TState {
    std::string Indexed, NotAccessible, Folders;
    std::string VaultEntries;
  };
  TState State() const {
    TState s;
    s.Indexed = e2etest::MainSql("SELECT lower(file_full_name) FROM resources WHERE available = 'Y' ORDER BY 1;");
    s.NotAccessible = e2etest::MainSql("SELECT DISTINCT lower(file_full_name) FROM resources_noaccess ORDER BY 1;");
    const std::string root = fLibrary.string() + "/";
    s.Folders = e2etest::MainSql("SELECT folder FROM resource_paths WHERE substr(path, 1, " +
                                 std::to_string(root.size()) + ") = " + Quoted(root) + " AND path <> " + Quoted(root) +
                                 " AND available = 'Y' ORDER BY 1;");
    s.VaultEntries = VaultSql("SELECT COUNT(*) FROM entries;");
    return s;
  }

  static constexpr fs::perms kOpenFolder = fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                           fs::perms::others_read | fs::perms::others_exec;
  static constexpr fs::perms kOpenFile = fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                                         fs::perms::others_read;
  fs::path fLibrary;
  std::unique_ptr<TForegroundService> fService;
};

TEST_F(RequesterRights, WhatTheMemberMayNotReadBeneathTheFolderIsNeitherIndexedNorArchived) {
  fLibrary = vm::testing::TestRoot() / "member library";
  // Readable by everybody: the folder, one font, a sub-folder with a font. Root's own: a font
  // (0600) beside them, and a sub-folder (0700) whose font everybody could read if they could
  // reach it.
  Place("DejaVuSans.ttf", fLibrary / "open.ttf", kOpenFile);
  Place("DejaVuSerif.ttf", fLibrary / "sub" / "deep.ttf", kOpenFile);
  Place("DejaVuSansMono.ttf", fLibrary / "private.ttf", fs::perms::owner_read | fs::perms::owner_write);
  Place("DejaVuSans-Bold.ttf", fLibrary / "closed" / "secret.ttf", kOpenFile);
  for (const fs::path& folder : {fLibrary, fLibrary / "sub"}) fs::permissions(folder, kOpenFolder, fs::perm_options::replace);
  fs::permissions(fLibrary / "closed", fs::perms::owner_all, fs::perm_options::replace);

  ASSERT_EQ(AddLibraryAs(fLibrary, kNobody), "LIST");
  EXPECT_EQ(e2etest::MainSql("SELECT requester FROM library;"), std::to_string(kNobody) + "\n");
  ASSERT_TRUE(e2etest::WaitLibraryIdle(0)) << e2etest::MainSql("SELECT * FROM library;") << fService->Log();

  const TState first = State();
  EXPECT_EQ(first.Indexed, "deep.ttf\nopen.ttf\n") << fService->Log();
  EXPECT_EQ(first.NotAccessible, "private.ttf\n");
  EXPECT_EQ(first.Folders, "sub\n");
  // One archived copy for each of the two fonts the member may read; nothing of root's.
  EXPECT_EQ(first.VaultEntries, "2\n");
  EXPECT_EQ(e2etest::MainSql("SELECT COUNT(*) FROM fonts f JOIN resources r ON r.collection_id = f.collection_id "
                             "WHERE lower(r.file_full_name) IN ('private.ttf', 'secret.ttf');"),
            "0\n");
  // The reasons are in the log, with the path.
  const std::string log = fService->Log();
  EXPECT_NE(log.find("Not walking " + (fLibrary / "closed").string() + "/: user 65534 may not read it (Permission denied)"),
            std::string::npos)
      << log;
  EXPECT_NE(log.find("Not reading " + (fLibrary / "private.ttf").string() + ": user 65534 may not read it"),
            std::string::npos)
      << log;

  // After a restart the library is refreshed with the rights of the member who asked for it: the
  // same result, and nothing more archived.
  Stop();
  // (The cycle numbers start again with the service.)
  e2etest::MainSql("UPDATE library SET forcerefresh = 'Y', cycleid = 0;");
  Start("second");
  ASSERT_TRUE(e2etest::WaitLibraryIdle(0)) << e2etest::MainSql("SELECT * FROM library;") << fService->Log();
  EXPECT_NE(fService->Log().find("Not walking " + (fLibrary / "closed").string() + "/: user 65534 may not read it"),
            std::string::npos)
      << fService->Log();
  const TState second = State();
  EXPECT_EQ(second.Indexed, first.Indexed) << fService->Log();
  EXPECT_EQ(second.NotAccessible, first.NotAccessible);
  EXPECT_EQ(second.Folders, first.Folders);
  EXPECT_EQ(second.VaultEntries, first.VaultEntries);
}

// The same tree asked for by root is walked with the service's own rights: everything in it is
// indexed (so the member's result above comes from the member's rights, not from the fixture).
TEST_F(RequesterRights, RootsLibraryTakesTheWholeTree) {
  fLibrary = vm::testing::TestRoot() / "root library";
  Place("DejaVuSans.ttf", fLibrary / "open.ttf", kOpenFile);
  Place("DejaVuSansMono.ttf", fLibrary / "private.ttf", fs::perms::owner_read | fs::perms::owner_write);
  Place("DejaVuSans-Bold.ttf", fLibrary / "closed" / "secret.ttf", kOpenFile);
  fs::permissions(fLibrary, kOpenFolder, fs::perm_options::replace);
  fs::permissions(fLibrary / "closed", fs::perms::owner_all, fs::perm_options::replace);

  ASSERT_EQ(AddLibraryAs(fLibrary, 0), "LIST");
  EXPECT_EQ(e2etest::MainSql("SELECT quote(requester) FROM library;"), "NULL\n");
  ASSERT_TRUE(e2etest::WaitLibraryIdle(0)) << e2etest::MainSql("SELECT * FROM library;") << fService->Log();
  const TState s = State();
  EXPECT_EQ(s.Indexed, "open.ttf\nprivate.ttf\nsecret.ttf\n") << fService->Log();
  EXPECT_EQ(s.NotAccessible, "");
  EXPECT_EQ(s.Folders, "closed\n");
  EXPECT_EQ(s.VaultEntries, "3\n");
}

}  // namespace
}  // namespace vm
