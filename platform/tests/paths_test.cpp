/*
 * Checks folder lookup and creation against a test root, so the folders that get made and deleted
 * here stay under it. The first test walks the folder kinds; the fixture then removes the runtime
 * folder around each of its tests, so each one starts with none. Good state is checked through
 * EnsureFolder and CheckRuntimeFolder, bad state through PrepareRuntimeFolder, which reports by
 * return value and text, and EnsureFolder, which throws.
 */
#include "platform/paths.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <string>

#include "platform/testsupport/testroot.h"

namespace vm::platform {
namespace {

TEST(Paths, EveryFolderHangsUnderTheTestRoot) {
  const auto root = vm::testing::TestRoot();
  ASSERT_FALSE(root.empty());
  EXPECT_EQ(Root(), root);
  for (Folder f : {Folder::CommonAppData, Folder::UserAppData, Folder::Documents, Folder::Temp,
                   Folder::SystemFonts, Folder::UserFonts, Folder::Program, Folder::Runtime,
                   Folder::MachineConfig, Folder::UserConfig}) {
    auto p = EnsureFolder(f);
    // rfind with start 0 can match only at index 0, so this is a prefix test.
    EXPECT_EQ(p.string().rfind(root.string(), 0), 0u) << p;
    EXPECT_TRUE(std::filesystem::is_directory(p)) << p;
  }
}

// The runtime folder holds the service's socket and lock files: it is made private to its user,
// and one that another user made, or could write to, is refused with a text that names it.
class RuntimeFolder : public ::testing::Test {
 protected:
  void SetUp() override { std::filesystem::remove_all(FolderPath(Folder::Runtime)); }
  void TearDown() override {
    std::filesystem::remove_all(FolderPath(Folder::Runtime));
    // Puts the folder back for whatever runs next in this process.
    EnsureFolder(Folder::Runtime);
  }
};

TEST_F(RuntimeFolder, IsMadeByThisUserAndWritableByNoOneElse) {
  const std::filesystem::path p = EnsureFolder(Folder::Runtime);
  struct stat st {};
  // lstat describes a link itself, so a link to a good folder would not pass for one.
  ASSERT_EQ(lstat(p.c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, geteuid());
  EXPECT_EQ(st.st_mode & 07777, IsSuperUser() ? 0755u : 0700u);
  std::string error;
  EXPECT_TRUE(CheckRuntimeFolder(p, error)) << error;
  // A second call accepts the folder it made.
  EXPECT_EQ(EnsureFolder(Folder::Runtime), p);
}

TEST_F(RuntimeFolder, AFolderOfAnotherUserOrOpenToOthersIsRefused) {
  namespace fs = std::filesystem;
  const fs::path p = FolderPath(Folder::Runtime);
  struct Case {
    const char* name;
    bool needsRoot;
    std::function<void()> prepare;
    const char* problem;
  };
  // Modes are set after creation because the umask trims what create_directory asks for: 0700 |
  // 0070 must arrive as exactly 0770 to match the text.
  const Case cases[] = {
      {"writable by everyone", false, [&] { fs::create_directory(p); fs::permissions(p, fs::perms::all); },
       "can be written by other users (mode 0777)"},
      {"writable by the group", false,
       [&] { fs::create_directory(p); fs::permissions(p, fs::perms::owner_all | fs::perms::group_all); },
       "can be written by other users (mode 0770)"},
      {"a link to a folder", false,
       [&] {
         fs::create_directories(p.string() + "-target");
         fs::create_directory_symlink(p.string() + "-target", p);
       },
       "is not a folder"},
      {"made by another user", true,
       [&] {
         fs::create_directory(p);
         // A failed ASSERT leaves only this lambda; the loop below still runs its checks.
         ASSERT_EQ(chown(p.c_str(), 65534, 65534), 0);
         // Mode 0700 leaves the owner as the only ground for refusal.
         fs::permissions(p, fs::perms::owner_all);
       },
       "belongs to another user (uid 65534)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.needsRoot && !IsSuperUser()) continue;  // only root can give a folder away
    fs::remove_all(p);
    c.prepare();
    fs::path folder;
    std::string error;
    EXPECT_FALSE(PrepareRuntimeFolder(folder, error));
    EXPECT_EQ(folder, p);
    EXPECT_NE(error.find("\"" + p.string() + "\""), std::string::npos) << error;
    EXPECT_NE(error.find(c.problem), std::string::npos) << error;
    EXPECT_THROW(EnsureFolder(Folder::Runtime), fs::filesystem_error);
    // Removes the link itself, not its target, which goes next.
    fs::remove(p);
    fs::remove_all(p.string() + "-target");
  }
}

}  // namespace
}  // namespace vm::platform
