// Reaching files and folders with another user's rights: what a child process of that user may
// read is what the system's own checks allow that user, never the caller's greater rights.
#include "platform/peerfile.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/paths.h"
#include "platform/testsupport/testroot.h"

namespace vm::platform {
namespace {

namespace fs = std::filesystem;

constexpr uint32_t kNobody = 65534;
constexpr fs::perms kOpenFolder = fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                  fs::perms::others_read | fs::perms::others_exec;
constexpr fs::perms kOpenFile = fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                                fs::perms::others_read;

void Write(const fs::path& aPath, fs::perms aMode) {
  std::ofstream(aPath) << "font";
  fs::permissions(aPath, aMode, fs::perm_options::replace);
}

class PeerFile : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!IsSuperUser()) GTEST_SKIP() << "only root can act as another user";
    fFolder = vm::testing::TestRoot() / "folder";
    fs::create_directories(fFolder);
    for (fs::path p = fFolder; p != p.root_path() && p != vm::testing::TestRoot().parent_path(); p = p.parent_path())
      fs::permissions(p, kOpenFolder, fs::perm_options::replace);
  }
  fs::path fFolder;
};

// One call tells of every entry: what the user may read, and why not for the others. A link is
// never followed, even to a file the user may read.
TEST_F(PeerFile, EachEntryOfAFolderIsCheckedWithTheUsersRights) {
  Write(fFolder / "open.ttf", kOpenFile);
  Write(fFolder / "private.ttf", fs::perms::owner_read | fs::perms::owner_write);
  fs::create_directory(fFolder / "sub");
  fs::permissions(fFolder / "sub", kOpenFolder, fs::perm_options::replace);
  fs::create_directory(fFolder / "closed");
  fs::permissions(fFolder / "closed", fs::perms::owner_all, fs::perm_options::replace);
  fs::create_symlink(fFolder / "open.ttf", fFolder / "link.ttf");

  struct Case {
    std::string Name;
    bool Folder;
    int Nobody;  // the refusal for nobody
  };
  const std::vector<Case> cases = {
      {"open.ttf", false, 0},       {"private.ttf", false, EACCES}, {"sub", true, 0},
      {"closed", true, EACCES},     {"link.ttf", false, ELOOP},     {"gone.ttf", false, ENOENT},
      {"sub", false, EISDIR},       {"open.ttf", true, ENOTDIR},
  };
  std::vector<std::string> names;
  std::vector<bool> folders;
  for (const Case& c : cases) {
    names.push_back(c.Name);
    folders.push_back(c.Folder);
  }
  std::vector<int> refusals;
  std::string error;
  bool missing = true;
  ASSERT_TRUE(CheckFolderEntriesAsUser(fFolder.string(), kNobody, names, folders, refusals, error, missing)) << error;
  EXPECT_FALSE(missing);
  ASSERT_EQ(refusals.size(), cases.size());
  for (size_t i = 0; i < cases.size(); ++i)
    EXPECT_EQ(refusals[i], cases[i].Nobody) << cases[i].Name << (cases[i].Folder ? " as a folder: " : ": ")
                                            << std::strerror(refusals[i]);

  // Root, the caller, reaches what nobody may not (the link is still refused).
  ASSERT_TRUE(CheckFolderEntriesAsUser(fFolder.string(), 0, names, folders, refusals, error, missing)) << error;
  EXPECT_EQ(refusals[1], 0);
  EXPECT_EQ(refusals[3], 0);
  EXPECT_EQ(refusals[4], ELOOP);
}

// A folder the user may not list is refused as a whole, with the reason; a missing one is told
// apart; an unknown user is refused before anything is looked at.
TEST_F(PeerFile, AFolderTheUserMayNotListIsRefusedWithTheReason) {
  const fs::path closed = fFolder / "closed";
  fs::create_directory(closed);
  Write(closed / "inside.ttf", kOpenFile);
  fs::permissions(closed, fs::perms::owner_all, fs::perm_options::replace);
  std::vector<int> refusals;
  std::string error;
  bool missing = true;
  EXPECT_FALSE(CheckFolderEntriesAsUser(closed.string(), kNobody, {"inside.ttf"}, {false}, refusals, error, missing));
  EXPECT_EQ(error, std::strerror(EACCES));
  EXPECT_FALSE(missing);
  ASSERT_EQ(refusals.size(), 1u);
  EXPECT_NE(refusals[0], 0);

  EXPECT_FALSE(CheckFolderEntriesAsUser((fFolder / "none").string(), kNobody, {}, {}, refusals, error, missing));
  EXPECT_TRUE(missing);

  EXPECT_FALSE(CheckFolderEntriesAsUser(fFolder.string(), 4000000000u, {}, {}, refusals, error, missing));
  EXPECT_EQ(error, "Unknown user 4000000000");
  EXPECT_FALSE(missing);
}

// Reading as the user: a file the user may not read gives nothing, though the caller could read
// it; a readable one arrives whole.
TEST_F(PeerFile, AFileIsReadOnlyWhenTheUserMayReadIt) {
  Write(fFolder / "open.ttf", kOpenFile);
  Write(fFolder / "private.ttf", fs::perms::owner_read | fs::perms::owner_write);
  std::string data, error;
  EXPECT_TRUE(ReadFileAsUser((fFolder / "open.ttf").string(), kNobody, 1024, data, error)) << error;
  EXPECT_EQ(data, "font");
  EXPECT_FALSE(ReadFileAsUser((fFolder / "private.ttf").string(), kNobody, 1024, data, error));
  EXPECT_EQ(error, std::strerror(EACCES));
  EXPECT_TRUE(data.empty());
}

}  // namespace
}  // namespace vm::platform
