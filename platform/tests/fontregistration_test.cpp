/*
 * Checks font installation against a real font and the real fc-list, with the fonts folder placed
 * under the test root. Installing or removing a file changes only the folder, so the tests call
 * RefreshFontCache before they ask fontconfig what it sees. The remaining tests cover the mapping
 * between names and paths, the refusal of paths outside the folder, and file writes by several
 * threads at once.
 */
#include "platform/fontregistration.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "platform/paths.h"
#include "platform/testsupport/files.h"
#include "platform/testsupport/process.h"
#include "platform/testsupport/testroot.h"

namespace vm::platform {
namespace {

namespace fs = std::filesystem;

const fs::path kDejaVu = "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf";

// fc-list under the platform's configuration: one "file" line per font it sees.
std::string FcList() {
  // Error output is discarded, so the result holds font paths only and a plain substring search is
  // enough to find one.
  return vm::testing::RunCommand("FONTCONFIG_FILE=" + vm::testing::ShellQuote(FontConfigFile().string()) +
                                 " fc-list --format '%{file}\\n' 2>/dev/null");
}

TEST(FontRegistration, FolderAndKeysHangUnderTheRoot) {
  EXPECT_EQ(FontsFolder(), vm::testing::TestRoot() / "usr/local/share/fonts");
  EXPECT_EQ(IncludeFontsFolder("a.ttf"), (FontsFolder() / "a.ttf").string());
  EXPECT_EQ(IncludeFontsFolder("/x/a.ttf"), "/x/a.ttf");
  EXPECT_EQ(ExcludeFontsFolder((FontsFolder() / "a.ttf").string()), "a.ttf");
  // Only a file directly in the folder is shortened to its name; one in a subfolder keeps its full
  // path.
  EXPECT_EQ(ExcludeFontsFolder((FontsFolder() / "sub/a.ttf").string()), (FontsFolder() / "sub/a.ttf").string());
  EXPECT_EQ(UserFontsKeyPath("1000"), "Users\\1000\\Software\\Microsoft\\Windows NT\\CurrentVersion\\Fonts");
  // Only numeric user ids name a key: nothing of a peer's text reaches a key path.
  for (const char* bad : {"", "..", "10\\x", "S-1-5-21", "-1", "12345678901"}) EXPECT_EQ(UserFontsKeyPath(bad), "") << bad;
}

TEST(FontRegistration, InstalledFontIsListedByFontconfigAndGoneAfterRemoval) {
  ASSERT_TRUE(fs::exists(kDejaVu));
  std::string error;
  fs::path installed;
  ASSERT_TRUE(InstallFontFile(kDejaVu, "Velmora Test Bold.ttf", installed, error)) << error;
  EXPECT_EQ(installed, FontsFolder() / "Velmora Test Bold.ttf");
  // A second install of the same name never replaces the file.
  fs::path again;
  EXPECT_FALSE(InstallFontFile(kDejaVu, "Velmora Test Bold.ttf", again, error));
  ASSERT_TRUE(RefreshFontCache(error)) << error;
  EXPECT_NE(FcList().find(installed.string()), std::string::npos) << FcList();

  ASSERT_TRUE(RemoveFontFile("Velmora Test Bold.ttf", error)) << error;
  EXPECT_FALSE(fs::exists(installed));
  ASSERT_TRUE(RefreshFontCache(error)) << error;
  EXPECT_EQ(FcList().find(installed.string()), std::string::npos);
  // Removing what is already gone is fine.
  EXPECT_TRUE(RemoveFontFile("Velmora Test Bold.ttf", error)) << error;
}

TEST(FontRegistration, RefusesNamesAndPathsOutsideTheFolder) {
  std::string error;
  fs::path installed;
  for (const char* bad : {"", ".", "..", "../escape.ttf", "sub/a.ttf"})
    EXPECT_FALSE(InstallFontFile(kDejaVu, bad, installed, error)) << bad;
  const fs::path outside = vm::testing::TestRoot() / "outside.ttf";
  vm::testing::WriteWholeFile(outside, "x");
  // Removing a missing file succeeds, as the test above shows, so this file must exist for a false
  // result to mean that its path was refused.
  EXPECT_FALSE(RemoveFontFile(outside.string(), error));
  EXPECT_FALSE(RemoveFontFile((FontsFolder() / "../outside.ttf").string(), error));
  EXPECT_TRUE(fs::exists(outside));
  fs::remove(outside);
}

// Threads of one program writing the same file at once each succeed, and the file holds one whole text.
TEST(FontRegistration, ThreadsWritingOneFileAtOnceAllSucceed) {
  const fs::path file = vm::testing::TestRoot() / "written.conf";
  for (int round = 0; round < 20; ++round) {
    fs::remove(file);
    std::vector<std::thread> threads;
    // Each thread writes its own element without a lock. That works for int, while vector<bool>
    // packs its flags into shared words and the writes would race.
    std::vector<int> ok(8, 0);
    for (size_t t = 0; t < ok.size(); ++t)
      threads.emplace_back([&, t] {
        std::string error;
        // Odd threads write unconditionally and even ones only on a change, so four of each
        // compete for a file that was removed at the start of the round.
        ok[t] = (t % 2 ? WriteFileAtomic(file, "text", error) : WriteFileIfChanged(file, "text", error)) ? 1 : 0;
      });
    for (std::thread& t : threads) t.join();
    for (size_t t = 0; t < ok.size(); ++t) ASSERT_EQ(ok[t], 1) << "round " << round << ", thread " << t;
    EXPECT_EQ(vm::testing::ReadWholeFile(file), "text");
  }
}

}  // namespace
}  // namespace vm::platform
