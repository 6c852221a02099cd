// Backups and restores as a user makes them in the real Dalewright beside the real service on the
// test's root, the program held or killed at a chosen sync by the sync points that the test
// preloads (platform/testsupport/syncpoints.c): no service starts while a restore is under way; a
// restore cut short between its two halves keeps the service from starting with the reason and is
// finished as soon as Dalewright starts again; a backup is on the device before Dalewright says it
// was created; and a backup is refused where it would not last or cannot be written, with the
// reason.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "app/tests/typaradriver.h"
#include "config/kdscpl/backupset.h"
#include "config/kdscpl/restoreswap.h"
#include "config/kdscpl/servicefolders.h"
#include "config/tests/servicefiles.h"
#include "platform/paths.h"
#include "platform/testsupport/files.h"
#include "platform/testsupport/process.h"
#include "platform/testsupport/smallfs.h"
#include "platform/testsupport/syncpoints.h"
#include "platform/testsupport/testroot.h"
#include "platform/testsupport/wait.h"

namespace vm::apptest {
namespace {

namespace fs = std::filesystem;
using vm::testing::RunCommand;
using vm::testing::ShellQuote;

using config::test::Hashes;
using config::test::LiveData;
using config::test::LiveVault;
using config::test::Sqlite;

std::string LiveState() { return Hashes(LiveData()) + Hashes(LiveVault()); }
std::string ServiceStart(const std::string& aName) { return config::test::ServiceStartLog(aName, VELMORA_KERNDALE); }

class DalewrightBackups : public ::testing::Test {
 protected:
  void SetUp() override {
    int status = 0;
    const std::string out = RunCommand(ShellQuote(VELMORA_KERNDALE) + " /install /silent 2>&1", &status);
    ASSERT_EQ(vm::testing::TestProcess::ExitCode(status), 0) << out;
  }

  // The real Dalewright, the service installed and stopped; aEnvironment for the program only.
  std::unique_ptr<TTyparaDriver> Start(std::vector<std::string> aEnvironment = {}) {
    TTyparaDriverOptions options;
    options.Typara = VELMORA_DALEWRIGHT;
    options.Kerndale = VELMORA_KERNDALE;
    options.StartService = false;
    options.Environment = std::move(aEnvironment);
    auto dalewright = std::make_unique<TTyparaDriver>(options);
    EXPECT_EQ(dalewright->Start(), "") << dalewright->Describe();
    EXPECT_TRUE(dalewright->WaitForMainWindow()) << dalewright->Describe();
    return dalewright;
  }
  // Dalewright with the sync points: its syncs logged to aLog, and it stopped (aStop) or killed
  // before the first sync of a path holding aAt.
  std::unique_ptr<TTyparaDriver> StartWithSyncPoints(const fs::path& aLog, const std::string& aAt = {},
                                                     bool aStop = false) {
    vm::testing::TSyncPoints points{VELMORA_SYNCPOINTS, "dalewright", aLog};
    if (!aAt.empty()) {
      points.After = aAt;
      points.At = 1;
      points.Stop = aStop;
    }
    return Start(vm::testing::SyncPointsEnvironment(points));
  }

  // Presses aButton of the backup page and gives the folder picker aFolder.
  static void PressWithFolder(TTyparaDriver& aDalewright, const std::string& aButton, const fs::path& aFolder) {
    ASSERT_EQ(aDalewright.SetValue("PageControl1", 1, "MainForm"), "");
    ASSERT_TRUE(aDalewright.WaitUntil([&] {
      const std::optional<TWidgetState> state = aDalewright.State(aButton, "MainForm");
      return state && state->Enabled();
    })) << aDalewright.Describe();
    ASSERT_EQ(aDalewright.PressButton(aButton, "MainForm"), "");
    ASSERT_TRUE(aDalewright.WaitForWindow("SelectFolderDialog")) << aDalewright.Describe();
    ASSERT_EQ(aDalewright.SetValue("fileNameEdit", QString::fromStdString(aFolder.string()), "SelectFolderDialog"), "");
    ASSERT_EQ(aDalewright.PressButton("Choose", "SelectFolderDialog"), "");
  }
  // The message box that holds aPart, answered with aButton; its texts.
  static std::string Answer(TTyparaDriver& aDalewright, const std::string& aPart, const std::string& aButton = "OK") {
    const std::optional<TWindowInfo> box = aDalewright.WaitForDialog(aPart);
    if (!box) {
      std::string windows;
      for (const TWindowInfo& window : aDalewright.Windows()) windows += window.Name + ": " + window.AllText() + "\n";
      ADD_FAILURE() << "no message with \"" << aPart << "\"; windows:\n" << windows << aDalewright.Describe();
      return {};
    }
    EXPECT_EQ(aDalewright.PressButton(aButton, std::to_string(box->Id)), "");
    EXPECT_TRUE(aDalewright.WaitForWindowClosed(box->Id));
    return box->AllText();
  }
  // A backup made in aDalewright under aRoot: its folder, once "Backup successfully created." was shown.
  static fs::path Backup(TTyparaDriver& aDalewright, const fs::path& aRoot) {
    const fs::path folder = config::GetUniqueFolderName(aRoot, config::BackupFolderName());
    PressWithFolder(aDalewright, "btnCreateBackup", aRoot);
    Answer(aDalewright, "Backup successfully created.");
    return folder;
  }
  // A restore of aBackup begun in aDalewright and confirmed.
  static void BeginRestore(TTyparaDriver& aDalewright, const fs::path& aBackup) {
    PressWithFolder(aDalewright, "btnRestoreBackup", aBackup);
    Answer(aDalewright, "Restoring a backup will remove all changes", "Yes");
  }

  fs::path BackupRoot() {
    const fs::path root = vm::testing::TestRoot() / "backups";
    fs::create_directories(root);
    return root;
  }
  // A backup of the live files, then the live files changed: a table more in the main database.
  fs::path BackupThenChange() {
    fs::path backup;
    {
      const std::unique_ptr<TTyparaDriver> dalewright = Start();
      backup = Backup(*dalewright, BackupRoot());
    }
    EXPECT_EQ(Sqlite(LiveData() / "fonts.db3", "CREATE TABLE after_backup(a); INSERT INTO after_backup VALUES (1);"), "");
    EXPECT_NE(LiveState(), BackupState(backup));
    return backup;
  }
  static std::string BackupState(const fs::path& aBackup) { return Hashes(aBackup / "data") + Hashes(aBackup / "vault"); }
};

// Dalewright held after its first staged copy, and again in the middle of its swap: the service
// started meanwhile (in the foreground, or through /start) refuses with the reason; once the
// restore has ended the service starts on the backup's files.
TEST_F(DalewrightBackups, NoServiceStartsWhileARestoreIsUnderWay) {
  const fs::path backup = BackupThenChange();
  const std::string changed = LiveState();
  for (const char* heldAt : {"/.kdsrestore/new/", "/.kdsrestore/old"}) {
    SCOPED_TRACE(std::string("held at the first sync of ") + heldAt);
    if (LiveState() != changed) {  // the last round restored the backup: changed again
      ASSERT_EQ(Sqlite(LiveData() / "fonts.db3", "CREATE TABLE after_backup(a); INSERT INTO after_backup VALUES (1);"), "");
    }
    const fs::path log = vm::testing::TestRoot() / "syncs.log";
    const std::unique_ptr<TTyparaDriver> dalewright = StartWithSyncPoints(log, heldAt, true);
    BeginRestore(*dalewright, backup);
    ASSERT_TRUE(vm::testing::WaitUntil([&] { return vm::testing::ProcessStopped(dalewright->Pid()); }))
        << vm::testing::ReadWholeFile(log) << dalewright->Describe();

    const std::string refused = ServiceStart("during-restore");
    EXPECT_NE(refused.find("Dalewright is restoring a backup into the service's folders; start the service once the "
                           "restore has finished"),
              std::string::npos)
        << refused;
    EXPECT_EQ(refused.find("----- RUNNING -----"), std::string::npos) << refused;
    int status = 0;
    const std::string start = RunCommand(ShellQuote(VELMORA_KERNDALE) + " /start 2>&1", &status);
    EXPECT_NE(vm::testing::TestProcess::ExitCode(status), 0) << start;
    EXPECT_NE(start.find("Starting the service failed: Dalewright is restoring a backup"), std::string::npos) << start;

    ASSERT_TRUE(vm::testing::SendSignal(dalewright->Pid(), vm::testing::TestSignal::Continue));
    Answer(*dalewright, "Backup successfully restored.");
    EXPECT_EQ(LiveState(), BackupState(backup));
    const std::string after = ServiceStart("after-restore");
    EXPECT_NE(after.find("----- RUNNING -----"), std::string::npos) << after;
    EXPECT_EQ(after.find("FATAL"), std::string::npos) << after;
  }
}

// Dalewright killed once the live files have gone aside and before the backup's have come in: the
// service says what to do instead of "Database does not exist!", and Dalewright, started again,
// finishes the restore at once and says so; then the service runs on the backup's files.
TEST_F(DalewrightBackups, ARestoreCutShortBetweenItsHalvesIsFinishedWhenDalewrightStartsAgain) {
  const fs::path backup = BackupThenChange();
  const fs::path log = vm::testing::TestRoot() / "syncs.log";
  {
    const std::unique_ptr<TTyparaDriver> dalewright = StartWithSyncPoints(log, "/.kdsrestore/old");
    BeginRestore(*dalewright, backup);
    EXPECT_EQ(dalewright->WaitForExit(), 128 + 9) << vm::testing::ReadWholeFile(log) << dalewright->Describe();
  }
  ASSERT_FALSE(fs::exists(LiveData() / "fonts.db3")) << vm::testing::ReadWholeFile(log);
  const std::string alone = ServiceStart("alone");
  EXPECT_NE(alone.find("A restore of a backup was interrupted: start Dalewright to finish it."), std::string::npos)
      << alone;
  EXPECT_EQ(alone.find("Database does not exist!"), std::string::npos) << alone;

  {
    const std::unique_ptr<TTyparaDriver> dalewright = Start();
    Answer(*dalewright, "A restore of a backup was interrupted; it has now been finished.");
  }
  EXPECT_EQ(LiveState(), BackupState(backup));
  EXPECT_FALSE(fs::exists(LiveData() / config::kStagingFolderName));
  EXPECT_FALSE(fs::exists(LiveVault() / config::kStagingFolderName));
  const std::string after = ServiceStart("after-finish");
  EXPECT_NE(after.find("----- RUNNING -----"), std::string::npos) << after;
  EXPECT_EQ(after.find("FATAL"), std::string::npos) << after;
}

// Every file of the backup, its manifest and its folders (the backup's own name in the root too)
// are synced before "Backup successfully created." is shown, the manifest after the files and
// the folders after the manifest.
TEST_F(DalewrightBackups, ABackupIsOnTheDeviceBeforeItIsReportedCreated) {
  const fs::path log = vm::testing::TestRoot() / "syncs.log";
  const fs::path root = fs::canonical(BackupRoot());
  const fs::path backup = config::GetUniqueFolderName(root, config::BackupFolderName());
  {
    const std::unique_ptr<TTyparaDriver> dalewright = StartWithSyncPoints(log);
    PressWithFolder(*dalewright, "btnCreateBackup", root);
    // What was synced before the answer was shown.
    ASSERT_TRUE(dalewright->WaitForDialog("Backup successfully created.")) << dalewright->Describe();
  }
  std::vector<std::string> synced;  // the paths, in order
  std::istringstream lines(vm::testing::ReadWholeFile(log));
  for (std::string line; std::getline(lines, line);) {
    std::istringstream fields(line);
    std::string number, call, path;
    fields >> number >> call;
    std::getline(fields >> std::ws, path);
    synced.push_back(path);
  }
  const auto lastSync = [&](const std::string& aPath) {
    const auto at = std::find(synced.rbegin(), synced.rend(), aPath);
    return at == synced.rend() ? -1 : synced.rend() - at - 1;
  };
  const std::string all = vm::testing::ReadWholeFile(log);
  ptrdiff_t lastFile = -1;
  for (const char* sub : {"data", "vault"}) {
    for (const fs::directory_entry& entry : fs::directory_iterator(backup / sub)) {
      const ptrdiff_t at = lastSync(entry.path().string());
      EXPECT_GE(at, 0) << entry.path() << " not synced:\n" << all;
      lastFile = std::max(lastFile, at);
    }
  }
  // The manifest is synced under its temporary name, before it takes its own.
  ptrdiff_t manifest = -1;
  for (size_t i = 0; i < synced.size(); ++i) {
    if (synced[i].rfind((backup / config::kManifestName).string(), 0) == 0) manifest = static_cast<ptrdiff_t>(i);
  }
  EXPECT_GT(manifest, lastFile) << all;
  for (const fs::path& folder : {backup / "data", backup / "vault", backup, root}) {
    const ptrdiff_t at = lastSync(folder.string());
    EXPECT_GT(at, manifest) << folder << " not synced after the manifest:\n" << all;
  }
}

// Where a backup may not go, through the real program: a RAM disk (a tmpfs mounted here) and a
// folder on the disk made read-only, each refused with its own reason, nothing written there; a
// backup into an ordinary folder is made. (The other kinds: config/tests/dalewright_test.cpp;
// the folder picker cannot be shown /proc, whose kmsg it would read.)
TEST_F(DalewrightBackups, ABackupIsRefusedWhereItWouldNotLastOrCannotBeWrittenWithTheReason) {
  const fs::path ram = vm::testing::TestRoot() / "ram";
  const vm::testing::TSmallFileSystem inMemory(ram, 64 << 10, false);
  const fs::path readOnly = vm::testing::TestRoot() / "read-only";
  const vm::testing::TReadOnlyFolder bound(readOnly);
  if (!inMemory.Mounted() || !bound.Mounted()) {
    GTEST_SKIP() << "no mounts to be had here: " << inMemory.Why() << bound.Why();
  }
  const std::unique_ptr<TTyparaDriver> dalewright = Start();
  struct TCase {
    fs::path Folder;
    std::string Refusal;
  };
  const TCase cases[] = {
      {ram, "The selected folder is on a RAM disk, which the next restart empties, and cannot be used to store the "
            "backup."},
      {readOnly, std::string(config::kBackupReadOnlyRefusal) + "\n\nRead-only file system."},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Folder.string());
    PressWithFolder(*dalewright, "btnCreateBackup", c.Folder);
    const std::string shown = Answer(*dalewright, "cannot be used to store the backup");
    EXPECT_NE(shown.find(c.Refusal), std::string::npos) << shown;
    EXPECT_TRUE(fs::is_empty(c.Folder));
  }
  const fs::path made = Backup(*dalewright, BackupRoot());
  EXPECT_TRUE(fs::exists(made / config::kManifestName));
  EXPECT_EQ(BackupState(made), LiveState());
}

}  // namespace
}  // namespace vm::apptest
