// Dalewright against the real service program, proxy and library on the test's root: backups,
// restores and moves of the service's folders, the status page, and the safe-mode switch. The
// window runs offscreen; its folder picker, progress dialog and messages are answered as a user
// would answer them.
#include <gtest/gtest.h>


#include <QApplication>
#include <QFileDialog>
#include <QMessageBox>
#include <QPointer>
#include <QTimer>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <memory>
#include <string>

#include "app/dialogs/progress.h"
#include "app/tests/moduletesting.h"
#include "app/typara/appmutex.h"
#include "app/utils/textformat.h"
#include "clientlib/glintapi/client.h"
#include "clientlib/tests/glinthost.h"
#include "clientlib/tests/sessionhost.h"
#include "common/filesystem.h"
#include "config/datamodule/shared.h"
#include "config/forms/main.h"
#include "config/kdscpl/backupset.h"
#include "config/kdscpl/filecopy.h"
#include "config/kdscpl/restoreswap.h"
#include "config/kdscpl/servicefolders.h"
#include "config/tests/servicefiles.h"
#include "config/tests/versionpage.h"
#include "platform/filecopy.h"
#include "platform/registry.h"
#include "platform/sysinfo.h"
#include "platform/version.h"
#include "platform/testsupport/files.h"
#include "platform/testsupport/smallfs.h"
#include "platform/testsupport/privatebus.h"
#include "platform/testsupport/process.h"
#include "platform/testsupport/testroot.h"
#include "proxy/tests/proxyhost.h"
#include "service/tests/servicetesting.h"

namespace vm::config {
namespace {

namespace fs = std::filesystem;
using moduletest::TMainLoop;
using vm::testing::RunCommand;
using vm::testing::ShellQuote;

using test::Hashes;
using test::LiveData;
using test::LiveVault;
using test::ServiceBase;
using test::Sqlite;

void WriteBytes(const fs::path& aFile, size_t aSize, char aSeed) {
  std::ofstream out(aFile, std::ios::binary);
  for (size_t i = 0; i < aSize; ++i) out.put(static_cast<char>(aSeed + i * 7));
}

// Answers the next modal window of type T (checked on every turn of the event loop) with aAction.
template <class T>
void WhenNext(std::function<void(T*)> aAction) {
  auto* timer = new QTimer(qApp);
  timer->setInterval(0);
  QObject::connect(timer, &QTimer::timeout, timer, [timer, aAction] {
    auto* modal = qobject_cast<T*>(QApplication::activeModalWidget());
    if (!modal || !modal->isVisible()) return;
    timer->stop();
    timer->deleteLater();
    aAction(modal);
  });
  timer->start();
}

void PickFolder(const fs::path& aFolder) {
  WhenNext<QFileDialog>([aFolder](QFileDialog* aDialog) {
    aDialog->setDirectory(QString::fromStdString(aFolder.string()));
    QMetaObject::invokeMethod(aDialog, "accept");
  });
}

// The next message box: its text goes to *aText, then the button of aRole is clicked; aThen runs
// after that (to answer the box after it).
void AnswerMessage(QString* aText, QMessageBox::ButtonRole aRole = QMessageBox::AcceptRole,
                   std::function<void()> aThen = {}) {
  WhenNext<QMessageBox>([aText, aRole, aThen](QMessageBox* aBox) {
    *aText = aBox->text();
    for (QAbstractButton* button : aBox->buttons()) {
      if (aBox->buttonRole(button) == aRole) {
        if (aThen) aThen();
        button->click();
        return;
      }
    }
  });
}

// Every message box shown while it lives: its text kept, its accepting button ("OK", "Yes")
// clicked; with aCancelPickers every folder picker cancelled too.
class TMessageAnswers {
 public:
  explicit TMessageAnswers(bool aCancelPickers) {
    fTimer.setInterval(0);
    QObject::connect(&fTimer, &QTimer::timeout, [this, aCancelPickers] {
      QWidget* modal = QApplication::activeModalWidget();
      if (!modal || !modal->isVisible() || modal == fLast) return;
      if (auto* picker = qobject_cast<QFileDialog*>(modal); picker && aCancelPickers) {
        fLast = picker;
        QMetaObject::invokeMethod(picker, "reject");
        return;
      }
      auto* box = qobject_cast<QMessageBox*>(modal);
      if (!box) return;
      fLast = box;
      Texts.push_back(box->text().toStdString());
      for (QAbstractButton* button : box->buttons()) {
        if (box->buttonRole(button) == QMessageBox::AcceptRole || box->buttonRole(button) == QMessageBox::YesRole) {
          button->click();
          return;
        }
      }
    });
    fTimer.start();
  }
  std::vector<std::string> Texts;

 private:
  QTimer fTimer;
  QPointer<QWidget> fLast;
};

// The bytes a file takes on its device.
uint64_t Allocated(const fs::path& aFile) {
  uint64_t bytes = 0;
  return platform::AllocatedSize(aFile, bytes) ? bytes : 0;
}


// A table that fills some pages of the main database.
void AddLaterTable() {
  Sqlite(LiveData() / "fonts.db3",
         "CREATE TABLE IF NOT EXISTS later(a TEXT); WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n "
         "WHERE i < 3000) INSERT INTO later SELECT printf('%0100d', i) FROM n;");
}

// A writer killed in the middle of its transaction, as the service killed with -9 is: the hot
// journal beside the main database holds what the engine must roll back.
void KillWriterMidTransaction() {
  RunCommand("python3 -c " +
             ShellQuote("import os, sqlite3, sys\n"
                        "c = sqlite3.connect(sys.argv[1], isolation_level=None)\n"
                        "c.execute('PRAGMA cache_size=1')\n"
                        "c.execute('BEGIN')\n"
                        "c.execute(\"UPDATE later SET a = a || 'x'\")\n"
                        "os._exit(9)\n") +
             " " + ShellQuote((LiveData() / "fonts.db3").string()));
}

std::string ServiceStartLog(const std::string& aName) { return test::ServiceStartLog(aName, VELMORA_KERNDALE); }

// The journals, logs and staging folders the restore must not leave in a live folder.
std::vector<std::string> Leftovers(const fs::path& aFolder) {
  std::vector<std::string> found;
  for (const fs::directory_entry& entry : fs::directory_iterator(aFolder)) {
    const std::string name = entry.path().filename().string();
    for (const char* mark : {"-journal", "-wal", "-shm", ".kdsrestore"}) {
      if (name.find(mark) != std::string::npos) found.push_back(name);
    }
  }
  return found;
}

// Whether a staging folder of a restore is left in a live folder.
// Replaces the manifest of the backup aBackup by one of the first kind, with each file's SHA-512
// as sha512sum sees it.
void WriteFirstManifest(const fs::path& aBackup) {
  RunCommand("cd " + ShellQuote(aBackup.string()) + " && { echo 'Velmora backup manifest 1'; for f in $(LC_ALL=C ls -d data/* vault/*); do "
             "echo \"$(stat -c %s $f) $(sha512sum < $f | cut -d' ' -f1) $f\"; done; } > " + std::string(kManifestName));
}

bool Staging() { return fs::exists(LiveData() / kStagingFolderName) || fs::exists(LiveVault() / kStagingFolderName); }

// Called on the main thread while the worker waits for its progress report to be shown.
class TProgressHook final : public app::IApplicationProcessListener {
 public:
  std::function<void()> OnFirstReport;
  std::function<void()> OnError;
  void ProgressBegin(void*) override {}
  void ProgressEnd(void*) override {}
  void ProgressChanged(void*, const std::string& aAction, int32_t) override {
    if (aAction.empty() || fReported || !OnFirstReport) return;
    fReported = true;
    OnFirstReport();
  }
  void ProgressStateChanged(void*, app::TApplicationProgressState aState) override {
    if (aState == app::TApplicationProgressState::apsError && OnError) {
      // The dialog shows the error once this returns; then its button closes it.
      QTimer::singleShot(0, qApp, [] {
        if (auto* dialog = qobject_cast<app::TProgressDialog*>(QApplication::activeModalWidget())) {
          dialog->btnCancel->click();
        }
      });
      OnError();
    }
  }

 private:
  bool fReported = false;
};

class DalewrightTest : public ::testing::Test {
 protected:
  void SetUp() override {
    app::InstallMessageDialog();
    ASSERT_EQ(glinttest::Kerndale("/install /silent"), 0);
    // A vault with an archive of its own beside the vault database.
    WriteBytes(LiveVault() / "vault1.vlt", 300000, 'a');
    fHook = std::make_shared<TProgressHook>();
    fShared.AppProgress().AddListener(fHook);
  }
  void TearDown() override {
    fShared.AppProgress().RemoveListener(fHook);
    fForm.reset();
    glinttest::StopKerndale();
    SetMessageDialogHook({});
  }
  // The window as the user first sees it: its first refresh shown.
  TMainForm& Form() {
    if (!fForm) {
      fForm = std::make_unique<TMainForm>(fShared);
      EXPECT_TRUE(TMainLoop::RunUntil([&] { return fForm->ShownStatus() >= 1; }));
    }
    return *fForm;
  }
  // A refresh of the window, waited for until it is shown.
  void Refresh() {
    Form().tmrUpdateTimer();
    const uint64_t asked = Form().RequestedStatus();
    ASSERT_TRUE(TMainLoop::RunUntil([&] { return Form().ShownStatus() >= asked; }));
  }
  TProgressHost Host() { return {nullptr, &fShared.AppProgress()}; }
  // What a press of a button of the window showed: its messages (each answered as accepted, a
  // folder picker other than the one aFolder is given to cancelled) and the error the progress
  // dialog showed (empty when it showed none).
  struct TOutcome {
    std::vector<std::string> Messages;
    std::string ProgressError;
  };
  TOutcome Press(void (TMainForm::*aButton)(), const fs::path& aFolder = {}) {
    TOutcome outcome;
    bool error = false;
    fHook->OnError = [&] { error = true; };
    {
      if (!aFolder.empty()) PickFolder(aFolder);
      TMessageAnswers answers(aFolder.empty());
      (Form().*aButton)();
      outcome.Messages = answers.Texts;
    }
    fHook->OnError = {};
    if (error) outcome.ProgressError = fShared.AppProgress().LastAction();
    return outcome;
  }
  // A backup made through the window under aRoot; its folder.
  fs::path BackupThroughWindow(const fs::path& aRoot) {
    const fs::path folder = GetUniqueFolderName(aRoot, BackupFolderName());
    EXPECT_EQ(Press(&TMainForm::btnCreateBackupClick, aRoot).Messages,
              std::vector<std::string>{"Backup successfully created."});
    return folder;
  }
  static std::string LiveState() { return Hashes(LiveData()) + Hashes(LiveVault()); }
  fs::path BackupRoot() {
    const fs::path root = vm::testing::TestRoot() / "backups";
    fs::create_directories(root);
    return root;
  }

  TMainLoop fLoop;
  TSharedModule fShared;
  std::shared_ptr<TProgressHook> fHook;
  std::unique_ptr<TMainForm> fForm;
};

TEST_F(DalewrightTest, CreateBackupCopiesDataAndVaultIntoADatedOwnerOnlyFolderAndNumbersTheSecond) {
  const fs::path root = BackupRoot();
  const fs::path first = root / BackupFolderName();
  for (const fs::path& expected : {first, root / (BackupFolderName() + "(1)")}) {
    QString message;
    PickFolder(root);
    AnswerMessage(&message);
    Form().btnCreateBackupClick();
    EXPECT_EQ(message.toStdString(), "Backup successfully created.");
    ASSERT_TRUE(fs::is_directory(expected)) << expected;
    EXPECT_EQ(Hashes(expected / "data"), Hashes(LiveData()));
    EXPECT_EQ(Hashes(expected / "vault"), Hashes(LiveVault()));
    EXPECT_NE(Hashes(expected / "vault").find("vault1.vlt"), std::string::npos);
    EXPECT_EQ(fs::status(expected).permissions() & fs::perms::all, fs::perms::owner_all);
  }
  // The folder last picked is remembered for the next backup or restore.
  auto key = platform::RegistryKey::Open(platform::RegistryHive::LocalMachine, "Software\\Velmora\\Dalewright");
  std::string remembered;
  ASSERT_TRUE(key && key->ReadString("BackupPath", remembered));
  EXPECT_EQ(remembered, root.string() + "/");
}

TEST_F(DalewrightTest, RestoreGivesBackTheBackedUpDatabasesWholeAndLeavesNoStagingBehind) {
  fs::path backup;
  ASSERT_EQ(CreateBackup(Host(), LiveData(), LiveVault(), BackupRoot(), &backup), TBackupResult::Created);
  // Changes after the backup: a table, a new database and a vault archive rewritten.
  RunCommand("sqlite3 " + ShellQuote((LiveData() / "fonts.db3").string()) + " 'CREATE TABLE later(a); INSERT INTO later VALUES (1);'");
  WriteBytes(LiveData() / "extra.db3", 1000, 'x');
  WriteBytes(LiveVault() / "vault1.vlt", 5000, 'z');

  QString confirm, done;
  PickFolder(backup);
  AnswerMessage(&confirm, QMessageBox::AcceptRole, [&done] { AnswerMessage(&done); });
  Form().btnRestoreBackupClick();
  EXPECT_NE(confirm.toStdString().find("Are you sure you want to continue?"), std::string::npos);
  EXPECT_EQ(done.toStdString(), "Backup successfully restored.");
  EXPECT_EQ(Hashes(LiveData()), Hashes(backup / "data"));
  EXPECT_EQ(Hashes(LiveVault()), Hashes(backup / "vault"));
  for (const char* db : {"fonts.db3", "views.db3"}) {
    EXPECT_EQ(RunCommand("sqlite3 " + ShellQuote((LiveData() / db).string()) + " 'PRAGMA integrity_check;'"), "ok\n");
  }
  for (const fs::directory_entry& entry : fs::directory_iterator(ServiceBase())) {
    EXPECT_EQ(entry.path().filename().string().find(".restore"), std::string::npos) << entry.path();
  }
}

TEST_F(DalewrightTest, ACancelOrACopyFailureMidRestoreLeavesTheLiveFilesAsTheyWere) {
  fs::path backup;
  ASSERT_EQ(CreateBackup(Host(), LiveData(), LiveVault(), BackupRoot(), &backup), TBackupResult::Created);
  RunCommand("sqlite3 " + ShellQuote((LiveData() / "fonts.db3").string()) + " 'CREATE TABLE later(a);'");
  WriteBytes(LiveVault() / "vault1.vlt", 5000, 'z');
  const std::string data = Hashes(LiveData()), vault = Hashes(LiveVault());
  struct TCase {
    const char* name;
    std::function<void()> midway;  // while the first file is being copied
  };
  const TCase cases[] = {
      {"cancel",
       [] {
         auto* dialog = qobject_cast<app::TProgressDialog*>(QApplication::activeModalWidget());
         ASSERT_TRUE(dialog);
         dialog->btnCancel->click();
         EXPECT_EQ(dialog->lblAction->text().toStdString(), "Cancelling...");
       }},
      // The backup's vault files go while its databases are being copied.
      {"failure", [&] { fs::rename(backup / "vault", backup / "vault.gone"); }},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    fHook = std::make_shared<TProgressHook>();
    fHook->OnFirstReport = c.midway;
    bool errorShown = false;
    fHook->OnError = [&] { errorShown = true; };
    fShared.AppProgress().AddListener(fHook);
    EXPECT_FALSE(RestoreBackup(Host(), LiveData(), LiveVault(), backup));
    EXPECT_EQ(errorShown, std::string(c.name) == "failure");
    EXPECT_EQ(Hashes(LiveData()), data);
    EXPECT_EQ(Hashes(LiveVault()), vault);
    for (const fs::directory_entry& entry : fs::directory_iterator(ServiceBase())) {
      EXPECT_EQ(entry.path().filename().string().find(".restore"), std::string::npos) << entry.path();
    }
    fShared.AppProgress().RemoveListener(fHook);
  }
}

TEST_F(DalewrightTest, RestoreRefusesAFolderThatIsNoBackupOrHoldsTheLiveFilesAndTouchesNothing) {
  fs::path backup;
  ASSERT_EQ(CreateBackup(Host(), LiveData(), LiveVault(), BackupRoot(), &backup), TBackupResult::Created);
  fs::remove(backup / "vault" / "vault.vlt");
  const std::string data = Hashes(LiveData()), vault = Hashes(LiveVault());
  const struct {
    fs::path folder;
    const char* message;
  } cases[] = {
      {backup, "The selected folder does not contain a valid backup.\n\n\"vault/vault.vlt\" is missing."},
      {ServiceBase(), "The selected folder contains the active vault and/or database."},
  };
  for (const auto& c : cases) {
    QString message;
    PickFolder(c.folder);
    AnswerMessage(&message);
    Form().btnRestoreBackupClick();
    EXPECT_EQ(message.toStdString(), c.message) << c.folder;
    EXPECT_EQ(Hashes(LiveData()), data);
    EXPECT_EQ(Hashes(LiveVault()), vault);
  }
}

TEST(DalewrightFolders, TheActiveFolderIsRecognisedHoweverItIsWritten) {
  const fs::path live = vm::testing::TestRoot() / "base" / "data";
  fs::create_directories(live);
  fs::create_directories(vm::testing::TestRoot() / "other");
  fs::create_directory_symlink(vm::testing::TestRoot() / "base", vm::testing::TestRoot() / "link");
  const struct {
    std::string written;
    bool same;
  } cases[] = {
      {live.string(), true},
      {live.string() + "/", true},
      {live.string() + "//", true},
      {(vm::testing::TestRoot() / "base" / "." / "data").string(), true},
      {(vm::testing::TestRoot() / "other" / ".." / "base" / "data").string(), true},
      {(vm::testing::TestRoot() / "link" / "data").string(), true},
      {(vm::testing::TestRoot() / "other").string(), false},
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(SameFolder(c.written, live), c.same) << c.written;
}

TEST_F(DalewrightTest, ABackupOfEmptyFoldersFailsAndAFullDiskLeavesNoPartialBackup) {
  const fs::path empty = vm::testing::TestRoot() / "empty";
  fs::create_directories(empty);
  EXPECT_EQ(CreateBackup(Host(), empty, empty, BackupRoot()), TBackupResult::NothingToCopy);
  EXPECT_TRUE(fs::is_empty(BackupRoot()));

  // A disk that fills up during the vault's second file: a write that fails as a full disk's
  // would. A small file system of its own, where the test may mount one, is refused before
  // anything is copied: it has not the room for the blocks the files take.
  WriteBytes(LiveVault() / "vault2.vlt", 1 << 20, 'q');
  for (const bool tmpfs : {false, true}) {
    SCOPED_TRACE(tmpfs ? "small file system" : "injected failure");
    const fs::path small = vm::testing::TestRoot() / (tmpfs ? "small" : "full");
    fs::create_directories(small);
    if (tmpfs) {
      const vm::testing::TSmallFileSystem disk(small, 256, false);
      if (!disk.Mounted()) continue;
      try {
        CreateBackup(Host(), LiveData(), LiveVault(), small);
        ADD_FAILURE() << "a backup that cannot fit was begun";
      } catch (const EFileCopyException& e) {
        EXPECT_NE(std::string(e.what()).find("There is not enough free space in \"" + small.string() + "\" for the backup"),
                  std::string::npos) << e.what();
      }
      EXPECT_TRUE(fs::is_empty(small));
      continue;
    }
    InjectWriteFailure(400000);
    bool errorShown = false;
    fHook->OnError = [&] { errorShown = true; };
    EXPECT_EQ(CreateBackup(Host(), LiveData(), LiveVault(), small), TBackupResult::Failed);
    InjectWriteFailure(-1);
    EXPECT_TRUE(errorShown);
    EXPECT_NE(fShared.AppProgress().LastAction().find("No space left on device"), std::string::npos)
        << fShared.AppProgress().LastAction();
    EXPECT_TRUE(fs::is_empty(small));
  }
}

TEST_F(DalewrightTest, ARestoreAfterACrashReplacesTheJournalsWithTheDatabasesAndTheServiceStartsOnTheBackup) {
  ASSERT_NE(ServiceStartLog("first").find("----- RUNNING -----"), std::string::npos);
  const fs::path backup = BackupThroughWindow(BackupRoot());
  // A backup of an older version, without its list of files, is restored the same way.
  const fs::path older = vm::testing::TestRoot() / "older";
  RunCommand("cp -a " + ShellQuote(backup.string()) + " " + ShellQuote(older.string()));
  fs::remove(older / kManifestName);
  // One whose manifest is of the first kind, with SHA-512s, too.
  const fs::path first = vm::testing::TestRoot() / "first-manifest";
  RunCommand("cp -a " + ShellQuote(backup.string()) + " " + ShellQuote(first.string()));
  WriteFirstManifest(first);
  for (const fs::path& folder : {backup, older, first}) {
    SCOPED_TRACE(folder.string());
    // Changes after the backup that move the tables' pages (a table gone, the file compacted),
    // then the writer killed in the middle of the next one: its journal rolled into the backup's
    // database would mix pages of two layouts.
    Sqlite(LiveData() / "fonts.db3", "DROP TABLE __temp; VACUUM;");
    AddLaterTable();
    KillWriterMidTransaction();
    ASSERT_GT(fs::file_size(LiveData() / "fonts.db3-journal"), 0u);
    WriteBytes(LiveVault() / "vault.vlt-journal", 512, 'j');  // a stray journal of the vault database

    const TOutcome restore = Press(&TMainForm::btnRestoreBackupClick, folder);
    ASSERT_EQ(restore.Messages.size(), 2u) << restore.ProgressError;
    EXPECT_EQ(restore.Messages[1], "Backup successfully restored.");
    EXPECT_EQ(Hashes(LiveData()), Hashes(backup / "data"));
    EXPECT_EQ(Hashes(LiveVault()), Hashes(backup / "vault"));
    EXPECT_TRUE(Leftovers(LiveData()).empty()) << ::testing::PrintToString(Leftovers(LiveData()));
    EXPECT_TRUE(Leftovers(LiveVault()).empty()) << ::testing::PrintToString(Leftovers(LiveVault()));
    for (const char* db : {"fonts.db3", "views.db3"}) EXPECT_EQ(Sqlite(LiveData() / db, "PRAGMA integrity_check;"), "ok\n");
    EXPECT_EQ(Sqlite(LiveVault() / "vault.vlt", "PRAGMA integrity_check;"), "ok\n");

    const std::string log = ServiceStartLog("after-restore");
    EXPECT_NE(log.find("----- RUNNING -----"), std::string::npos) << log;
    EXPECT_EQ(log.find("FATAL"), std::string::npos) << log;
  }
}

TEST_F(DalewrightTest, ABackupOfDatabasesWithAHotJournalHoldsThemWholeAndRecordsEveryFile) {
  AddLaterTable();
  KillWriterMidTransaction();
  const std::string live = LiveState();
  const fs::path backup = BackupThroughWindow(BackupRoot());
  // The live files are left as they are, journal and all; the backup has the databases as the
  // engine makes them of their journals, and no journal.
  EXPECT_EQ(LiveState(), live);
  EXPECT_TRUE(fs::exists(LiveData() / "fonts.db3-journal"));
  EXPECT_TRUE(Leftovers(backup / "data").empty()) << ::testing::PrintToString(Leftovers(backup / "data"));
  EXPECT_EQ(Sqlite(backup / "data" / "fonts.db3", "PRAGMA integrity_check;"), "ok\n");
  EXPECT_EQ(Sqlite(backup / "data" / "fonts.db3", "SELECT COUNT(*), SUM(a LIKE '%x') FROM later;"), "3000|0\n");
  // The list of files: size, CRC-32 and path of each, as stat and zlib (through Python) see them;
  // the settled database's checksum is of its bytes after the settling.
  const std::string expected = RunCommand(
      "cd " + ShellQuote(backup.string()) +
      " && echo 'Velmora backup manifest 2' && for f in $(LC_ALL=C ls -d data/* vault/*); do "
      "echo \"$(stat -c %s $f) $(python3 -c 'import sys, zlib; print(hex(zlib.crc32(sys.stdin.buffer.read()))[2:].zfill(8))' < $f) $f\"; "
      "done");
  EXPECT_EQ(vm::testing::ReadWholeFile(backup / kManifestName), expected);
}

TEST_F(DalewrightTest, RestoreRefusesADamagedOrIncompleteBackupWithTheReasonAndChangesNothingLive) {
  ASSERT_NE(ServiceStartLog("first").find("----- RUNNING -----"), std::string::npos);
  fs::path backup;
  ASSERT_EQ(CreateBackup(Host(), LiveData(), LiveVault(), BackupRoot(), &backup), TBackupResult::Created);
  AddLaterTable();
  const std::string live = LiveState();
  auto cut = [](const char* aFile) {
    return [aFile](const fs::path& aCopy) { fs::resize_file(aCopy / aFile, fs::file_size(aCopy / aFile) / 3); };
  };
  auto remove = [](const char* aFile) { return [aFile](const fs::path& aCopy) { fs::remove(aCopy / aFile); }; };
  auto overwrite = [](const char* aFile, uintmax_t aAt) {
    return [aFile, aAt](const fs::path& aCopy) {
      std::fstream out(aCopy / aFile, std::ios::in | std::ios::out | std::ios::binary);
      out.seekp(static_cast<std::streamoff>(aAt));
      out.write("DAMAGED!", 8);
    };
  };
  auto sql = [](const char* aFile, const char* aSQL) {
    return [aFile, aSQL](const fs::path& aCopy) { Sqlite(aCopy / aFile, aSQL); };
  };
  // An index short of a row: the quick check passes it, the full one does not.
  auto unindexed = [](const fs::path& aCopy) {
    const fs::path db = aCopy / "data" / "fonts.db3";
    Sqlite(db, "CREATE TABLE t(a); CREATE INDEX ti ON t(a); INSERT INTO t VALUES(1);");
    const std::string root = Sqlite(db, "SELECT rootpage FROM sqlite_master WHERE name='ti';");
    Sqlite(db, "PRAGMA writable_schema=ON; DELETE FROM sqlite_master WHERE name='ti';");
    Sqlite(db, "INSERT INTO t VALUES(2);");
    Sqlite(db, "PRAGMA writable_schema=ON; INSERT INTO sqlite_master VALUES('index', 'ti', 't', " +
                   root.substr(0, root.find('\n')) + ", 'CREATE INDEX ti ON t(a)');");
    ASSERT_EQ(Sqlite(db, "PRAGMA quick_check;"), "ok\n");
  };
  auto firstManifest = [](std::function<void(const fs::path&)> aDamage) {
    return [aDamage](const fs::path& aCopy) {
      WriteFirstManifest(aCopy);
      aDamage(aCopy);
    };
  };
  const struct {
    const char* name;
    std::function<void(const fs::path&)> damage;
    bool manifest;
    std::string refusal;  // where the folder is picked: the reason after the message; else empty
    std::string failure;  // in the progress dialog, after the copy: the start of its reason
  } cases[] = {
      {"fonts.db3 cut short", cut("data/fonts.db3"), true, "\"data/fonts.db3\" holds ", ""},
      {"fonts.db3 cut short, older backup", cut("data/fonts.db3"), false, "", "The database \"@/data/fonts.db3\" "},
      {"an index of fonts.db3 short of a row, older backup", unindexed, false, "",
       "The database \"@/data/fonts.db3\" is damaged: row 2 missing from index ti"},
      {"vault000.vlt missing", remove("vault/vault000.vlt"), true, "\"vault/vault000.vlt\" is missing.", ""},
      {"vault000.vlt missing, older backup", remove("vault/vault000.vlt"), false, "",
       "Vault file \"vault000.vlt\" is missing!"},
      {"vault000.vlt changed", overwrite("vault/vault000.vlt", 100), true, "",
       "\"vault/vault000.vlt\" is not the file the backup recorded."},
      {"vault.vlt changed", overwrite("vault/vault.vlt", 20), true, "", "\"vault/vault.vlt\" is not the file the backup recorded."},
      {"fonts.db3 changed past the middle", overwrite("data/fonts.db3", 3000), true, "",
       "\"data/fonts.db3\" is not the file the backup recorded."},
      {"vault000.vlt changed, manifest of the first kind", firstManifest(overwrite("vault/vault000.vlt", 100)), true, "",
       "\"vault/vault000.vlt\" is not the file the backup recorded."},
      {"vault000.vlt's first entry damaged, older backup", overwrite("vault/vault000.vlt", 0), false, "",
       "Archive \"vault000.vlt\" is corrupted"},
      {"views.db3 of a newer service, older backup",
       sql("data/views.db3", "UPDATE __dbinfo SET value='9.99' WHERE name='version';"), false, "",
       "The database \"@/data/views.db3\": The database version (9.99) is newer than the application expects (1.06)"},
      {"fonts.db3 of another vault, older backup",
       sql("data/fonts.db3", "UPDATE system SET value=value+1 WHERE name='sigid';"), false, "",
       "Main database and vault signatures do not match or are invalid"},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path copy = vm::testing::TestRoot() / ("bad" + std::to_string(n++));
    RunCommand("cp -a " + ShellQuote(backup.string()) + " " + ShellQuote(copy.string()));
    if (!c.manifest) fs::remove(copy / kManifestName);
    c.damage(copy);
    const TOutcome restore = Press(&TMainForm::btnRestoreBackupClick, copy);
    // The refusal, or only the question before the copy: no success.
    EXPECT_EQ(restore.Messages.size(), 1u) << ::testing::PrintToString(restore.Messages);
    if (!c.refusal.empty()) {
      const std::string shown = restore.Messages.empty() ? std::string() : restore.Messages[0];
      EXPECT_EQ(shown.rfind("The selected folder does not contain a valid backup.\n\n" + c.refusal, 0), 0u) << shown;
    } else {
      std::string failure = c.failure;
      if (const size_t at = failure.find('@'); at != std::string::npos) failure.replace(at, 1, copy.string());
      EXPECT_EQ(restore.ProgressError.rfind("The backup cannot be restored: " + failure, 0), 0u) << restore.ProgressError;
      EXPECT_NE(restore.ProgressError.find("The current databases and vault have not been changed."), std::string::npos);
    }
    EXPECT_EQ(LiveState(), live);  // the service's own empty journals included
    EXPECT_FALSE(Staging());
  }
}

TEST_F(DalewrightTest, ABackupOfTheSparseVaultStaysSparseAndFitsAFileSystemThatHoldsItsData) {
  ASSERT_NE(ServiceStartLog("first").find("----- RUNNING -----"), std::string::npos);
  const fs::path archive = LiveVault() / "vault000.vlt";
  ASSERT_EQ(fs::file_size(archive), 512u << 20);
  ASSERT_LT(Allocated(archive), 32u << 20) << "the vault's archive is not sparse here";
  fs::path backup;
  ASSERT_EQ(CreateBackup(Host(), LiveData(), LiveVault(), BackupRoot(), &backup), TBackupResult::Created);
  const fs::path copy = backup / "vault" / "vault000.vlt";
  EXPECT_EQ(fs::file_size(copy), fs::file_size(archive));
  EXPECT_LE(Allocated(copy), Allocated(archive) + (64u << 10)) << Allocated(copy) << " against " << Allocated(archive);
  EXPECT_EQ(RunCommand("cmp " + ShellQuote(archive.string()) + " " + ShellQuote(copy.string()) + " && echo same"), "same\n");

  // A file system far smaller than the archive's length that has room for what it holds: the
  // backup goes there, and the restore from there (staged sparse too) gives the vault back.
  const fs::path small = vm::testing::TestRoot() / "small";
  const vm::testing::TSmallFileSystem disk(small, 48 << 10, false);
  if (!disk.Mounted()) {
    GTEST_SKIP() << "no small file system to be had (" << disk.Why() << "; the free-space rule is tested on its own)";
  }
  fs::path onSmall;  // the copy itself (the window does not take a RAM disk for a backup)
  ASSERT_EQ(CreateBackup(Host(), LiveData(), LiveVault(), small, &onSmall), TBackupResult::Created);
  WriteBytes(LiveVault() / "vault1.vlt", 5000, 'z');
  const TOutcome restore = Press(&TMainForm::btnRestoreBackupClick, onSmall);
  ASSERT_EQ(restore.Messages.size(), 2u) << restore.ProgressError;
  EXPECT_EQ(restore.Messages[1], "Backup successfully restored.");
  EXPECT_EQ(Hashes(LiveVault()), Hashes(backup / "vault"));
  EXPECT_LE(Allocated(archive), Allocated(copy) + (64u << 10));
}

TEST_F(DalewrightTest, ACrashAtAnyStepOfTheSwapLeavesOneWholeSetAndTheNextBackupFinishesTheRestore) {
  fs::path backup;
  ASSERT_EQ(CreateBackup(Host(), LiveData(), LiveVault(), BackupRoot(), &backup), TBackupResult::Created);
  // The live set after the backup: changed, a database more, a hot journal.
  AddLaterTable();
  KillWriterMidTransaction();
  WriteBytes(LiveData() / "extra.db3", 1000, 'x');
  const fs::path saved = vm::testing::TestRoot() / "saved";
  RunCommand("cp -a " + ShellQuote(ServiceBase().string()) + " " + ShellQuote(saved.string()));
  const std::string oldSet = LiveState(), newSet = Hashes(backup / "data") + Hashes(backup / "vault");

  // A restore that died while it copied: its staging goes, nothing else changes.
  fs::create_directories(LiveData() / kStagingFolderName / "new");
  WriteBytes(LiveData() / kStagingFolderName / "new" / "fonts.db3", 100, 'h');
  EXPECT_TRUE(Press(&TMainForm::btnCreateBackupClick).Messages.empty());
  EXPECT_FALSE(fs::exists(LiveData() / kStagingFolderName));
  EXPECT_EQ(LiveState(), oldSet);

  for (int step = 0;; ++step) {
    SCOPED_TRACE("stopped before step " + std::to_string(step));
    fs::remove_all(ServiceBase());
    RunCommand("cp -a " + ShellQuote(saved.string()) + " " + ShellQuote(ServiceBase().string()));
    InjectSwapStop(step);
    bool stopped = false;
    try {
      EXPECT_TRUE(RestoreBackup(Host(), LiveData(), LiveVault(), backup));
    } catch (const ESwapStopped&) {
      stopped = true;
    }
    InjectSwapStop(-1);
    // What the service would find: the old set whole, the restored set whole, or no main
    // database (it does not start without one).
    const std::string state = LiveState();
    EXPECT_TRUE(state == oldSet || state == newSet || !fs::exists(LiveData() / "fonts.db3")) << state;
    if (!stopped) {
      EXPECT_EQ(state, newSet);
      EXPECT_GT(step, 8);  // every file of both sets moved once
      break;
    }
    // The next backup (or restore, or move) finishes the restore first and says so.
    EXPECT_EQ(Press(&TMainForm::btnCreateBackupClick).Messages,
              std::vector<std::string>{"A restore of a backup was interrupted; it has now been finished."});
    EXPECT_EQ(LiveState(), newSet);
    EXPECT_TRUE(Leftovers(LiveData()).empty()) << ::testing::PrintToString(Leftovers(LiveData()));
    EXPECT_TRUE(Leftovers(LiveVault()).empty()) << ::testing::PrintToString(Leftovers(LiveVault()));
  }
}

TEST_F(DalewrightTest, ASwapThatFailsPutsTheLiveFilesBack) {
  fs::path backup;
  ASSERT_EQ(CreateBackup(Host(), LiveData(), LiveVault(), BackupRoot(), &backup), TBackupResult::Created);
  AddLaterTable();
  // A folder where the backup's vault1.vlt must go: its rename into place fails.
  fs::remove(LiveVault() / "vault1.vlt");
  fs::create_directories(LiveVault() / "vault1.vlt" / "inside");
  const std::string live = LiveState();
  const TOutcome restore = Press(&TMainForm::btnRestoreBackupClick, backup);
  ASSERT_EQ(restore.Messages.size(), 2u);
  EXPECT_EQ(restore.Messages[1].rfind("Could not move \"" + (LiveVault() / kStagingFolderName / "new" / "vault1.vlt").string() +
                                          "\" to \"" + (LiveVault() / "vault1.vlt").string() + "\" because: ",
                                      0),
            0u)
      << restore.Messages[1];
  EXPECT_EQ(LiveState(), live);
  EXPECT_TRUE(fs::is_directory(LiveVault() / "vault1.vlt" / "inside"));
  EXPECT_FALSE(Staging());
}

TEST_F(DalewrightTest, ARestoreIntoOneFolderForTheDatabasesAndTheVaultReplacesBothKinds) {
  fs::path backup;
  ASSERT_EQ(CreateBackup(Host(), LiveData(), LiveVault(), BackupRoot(), &backup), TBackupResult::Created);
  const fs::path one = vm::testing::TestRoot() / "one";
  fs::create_directories(one);
  for (const char* name : {"old.db3", "old.db3-journal", "old.vlt", "vault.vlt", "notes.txt"}) WriteBytes(one / name, 100, 'o');
  EXPECT_TRUE(RestoreBackup(Host(), one, one, backup));
  // Both kinds of the set replaced; what is of neither kind stays.
  EXPECT_EQ(Hashes(one), RunCommand("cd " + ShellQuote(backup.string()) + " && (cd data && sha256sum *; cd ../vault && "
                                    "sha256sum *; cd " + ShellQuote(one.string()) + " && sha256sum notes.txt) | sort"));
  EXPECT_FALSE(fs::exists(one / kStagingFolderName));
}

// The kinds of mount a backup may not go to, each with its reason, and those it may (a network
// share among them); the real program is shown a RAM disk and a read-only folder in
// config/tests/dalewright_backup_e2e_test.cpp.
TEST(DalewrightFolders, ABackupIsRefusedOnAnOpticalDiscARamDiskOrAnUnknownDrive) {
  const struct {
    const char* type;
    const char* device;
    std::string refusal;
  } cases[] = {
      {"iso9660", "/dev/sr0", "The selected folder is on a CD-ROM drive, whose discs cannot be written, and cannot be "
                              "used to store the backup."},
      {"udf", "/dev/sr1", "The selected folder is on a CD-ROM drive, whose discs cannot be written, and cannot be used "
                          "to store the backup."},
      {"tmpfs", "tmpfs", "The selected folder is on a RAM disk, which the next restart empties, and cannot be used to "
                         "store the backup."},
      {"ramfs", "none", "The selected folder is on a RAM disk, which the next restart empties, and cannot be used to "
                        "store the backup."},
      {"proc", "proc", "The selected folder is on a drive of an unknown type and cannot be used to store the backup."},
      {"ext4", "/dev/vda", ""},
      {"nfs4", "server:/backups", ""},
      {"vfat", "/dev/sdb1", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(BackupDriveRefusal(DriveTypeOfMount(c.type, c.device, false)), c.refusal) << c.type;
}

TEST(DalewrightFolders, TheFreeSpaceACopyNeedsIsWhatItsFilesTakeNotTheirLength) {
  const fs::path root = vm::testing::TestRoot();
  platform::DiskTotals totals;
  ASSERT_TRUE(platform::GetDiskTotals(root, totals));
  // A sparse file longer than all the room there is, with a little data in it: it fits.
  const fs::path sparse = root / "sparse.vlt";
  {
    std::ofstream out(sparse, std::ios::binary);
    out.write("data", 4);
  }
  fs::resize_file(sparse, totals.Total + (1ull << 30));
  EXPECT_NO_THROW(CheckFreeSpace({{sparse, root}}, "backup"));
  // What fits one at a time may not fit together on one file system.
  const fs::path dense = root / "dense.db3";
  WriteBytes(dense, 1 << 20, 'd');
  std::vector<std::pair<fs::path, fs::path>> copies(totals.Available / (1 << 20) + 2, {dense, root});
  try {
    CheckFreeSpace(copies, "restore");
    ADD_FAILURE() << "more than the free space passed";
  } catch (const EFileCopyException& e) {
    EXPECT_EQ(std::string(e.what()).rfind("There is not enough free space in \"" + root.string() + "\" for the restore: it needs ", 0), 0u)
        << e.what();
  }
}

TEST_F(DalewrightTest, AfterAMoveTheServiceStartsOnTheMovedFolders) {
  const fs::path moved = vm::testing::TestRoot() / "moved";
  fs::create_directories(moved / "data");
  fs::create_directories(moved / "vault");
  // A writer killed in the middle of its transaction: the database moves with its journal.
  AddLaterTable();
  KillWriterMidTransaction();
  const std::string data = Hashes(LiveData()), vault = Hashes(LiveVault());
  Refresh();
  ASSERT_TRUE(Form().btnMovePath[0]->isEnabled());
  for (int kind : {0, 1}) {
    PickFolder(moved / (kind == 0 ? "data" : "vault"));
    Form().btnMovePathClick(kind);
  }
  Refresh();
  EXPECT_EQ(Hashes(moved / "data"), data);
  EXPECT_EQ(Hashes(moved / "vault"), vault);
  EXPECT_TRUE(ListFolderFiles(LiveData(), ".db3", true).empty());
  EXPECT_TRUE(ListFolderFiles(LiveVault(), ".vlt", true).empty());
  EXPECT_TRUE(Leftovers(LiveData()).empty()) << ::testing::PrintToString(Leftovers(LiveData()));
  EXPECT_EQ(Form().DataFolder(), moved / "data/");
  EXPECT_EQ(Form().VaultFolder(), moved / "vault/");

  // The service never makes its databases: it runs only on the moved ones.
  ASSERT_EQ(glinttest::Kerndale("/start"), 0);
  ASSERT_TRUE(vm::testing::WaitUntil(
      [] { return glinttest::ServiceLog().find("----- RUNNING -----") != std::string::npos; }))
      << glinttest::ServiceLog();
  glinttest::StopKerndale();
  EXPECT_TRUE(ListFolderFiles(LiveData(), ".db3", true).empty());
  EXPECT_EQ(RunCommand("sqlite3 " + ShellQuote((moved / "data" / "fonts.db3").string()) + " 'PRAGMA integrity_check;'"),
            "ok\n");
  // The killed writer's changes were rolled back, none of its pages kept.
  EXPECT_EQ(Sqlite(moved / "data" / "fonts.db3", "SELECT COUNT(*), SUM(a LIKE '%x') FROM later;"), "3000|0\n");
}

TEST_F(DalewrightTest, TheStatusPageFollowsTheServiceTyparaAndTheProxyAndStopEndsTheProxy) {
  vm::testing::PrivateSessionBus bus;
  ASSERT_TRUE(bus.Ok());
  ASSERT_EQ(glinttest::Kerndale("/uninstall /silent"), 0);
  TMainForm& form = Form();
  auto shows = [&](QLabel* aLabel, const char* aText) {
    return TMainLoop::RunUntil([&] { return aLabel->text() == aText; });
  };
  EXPECT_TRUE(shows(form.lblSvcStatus, "Not installed!"));
  EXPECT_FALSE(form.btnStartService->isEnabled());
  EXPECT_TRUE(form.btnInstall->isEnabled());
  EXPECT_FALSE(form.btnCreateBackup->isEnabled());
  // In red, a light one once the window turns dark; the window's own text colour once installed.
  const QColor shown = form.lblSvcStatus->palette().color(QPalette::WindowText);
  EXPECT_GT(shown.red(), 200);
  EXPECT_LT(std::max(shown.green(), shown.blue()), 120);
  const QPalette light = form.palette();
  QPalette dark = light;
  dark.setColor(QPalette::Window, QColor(0x30, 0x30, 0x30));
  dark.setColor(QPalette::WindowText, QColor(0xEE, 0xEE, 0xEE));
  form.setPalette(dark);
  EXPECT_GT(form.lblSvcStatus->palette().color(QPalette::WindowText).lightness(), 150);

  ASSERT_EQ(glinttest::Kerndale("/install /silent"), 0);
  EXPECT_TRUE(shows(form.lblSvcStatus, "Installed, Stopped"));
  EXPECT_EQ(form.lblSvcStatus->palette().color(QPalette::WindowText), QColor(0xEE, 0xEE, 0xEE));
  form.setPalette(light);
  EXPECT_EQ(form.lblSvcStatus->palette().color(QPalette::WindowText), light.color(QPalette::WindowText));
  EXPECT_TRUE(form.btnStartService->isEnabled());
  EXPECT_TRUE(form.btnCreateBackup->isEnabled());
  EXPECT_FALSE(form.pnlNoteBarSettings->isVisibleTo(&form));
  form.btnStartServiceClick();
  EXPECT_TRUE(shows(form.lblSvcStatus, "Installed, Running"));
  EXPECT_TRUE(form.btnStopService->isEnabled());
  EXPECT_FALSE(form.btnCreateBackup->isEnabled());
  EXPECT_FALSE(form.btnSelPath[0]->isEnabled());

  EXPECT_TRUE(shows(form.lblTyparaStatus, "Not running"));
  {
    app::TMutexInstance typara;
    EXPECT_TRUE(shows(form.lblTyparaStatus, "Running"));
  }
  EXPECT_TRUE(shows(form.lblTyparaStatus, "Not running"));

  EXPECT_TRUE(shows(form.lblFerrywickStatus, "Not running"));
  proxytest::TProxy proxy;
  EXPECT_TRUE(shows(form.lblFerrywickStatus, "Running, Connected"));
  EXPECT_TRUE(form.btnStopFerrywick->isEnabled());
  form.btnStopFerrywickClick();
  EXPECT_EQ(proxy.WaitEnd(), 0);
  EXPECT_TRUE(shows(form.lblFerrywickStatus, "Not running"));
  form.btnStopServiceClick();
  EXPECT_TRUE(shows(form.lblSvcStatus, "Installed, Stopped"));
}

TEST_F(DalewrightTest, AStopOfTheServiceLeavesTheWindowWorkingUntilTheServiceHasEnded) {
  {
    TMainForm early(fShared);  // nothing to press until the state and the folders are known
    for (QPushButton* button : {early.btnStartService, early.btnCreateBackup, early.btnRestoreBackup, early.btnMovePath[0]})
      EXPECT_FALSE(button->isEnabled()) << button->objectName().toStdString();
    ASSERT_TRUE(TMainLoop::RunUntil([&] { return early.ShownStatus() >= 1; }));  // its worker ends with it
  }
  TMainForm& form = Form();
  ASSERT_TRUE(form.btnStartService->isEnabled());
  form.btnStartServiceClick();
  EXPECT_FALSE(form.btnStartService->isEnabled());
  EXPECT_FALSE(form.btnStopService->isEnabled());
  ASSERT_TRUE(TMainLoop::RunUntil([&] { return form.btnStopService->isEnabled(); }));
  EXPECT_EQ(form.lblSvcStatus->text().toStdString(), "Installed, Running");

  // A service that cannot act on the stop yet: the stop stays pending while the window goes on.
  // (Once it has set up: a stop signal before that ends it at once, stopped or not.)
  ASSERT_TRUE(vm::testing::WaitUntil(
      [] { return glinttest::ServiceLog().find("----- RUNNING -----") != std::string::npos; }))
      << glinttest::ServiceLog();
  const int pid = glinttest::KerndalePid();
  ASSERT_GT(pid, 0);
  // Held by a job-control stop, the service shows as paused: Start continues it, Stop stops it.
  const auto shows = [&](const char* aText) {
    return TMainLoop::RunUntil([&] {
      form.tmrUpdateTimer();
      return form.lblSvcStatus->text() == aText;
    });
  };
  ASSERT_TRUE(vm::testing::SendSignal(pid, vm::testing::TestSignal::Stop));
  ASSERT_TRUE(shows("Installed, Paused")) << form.lblSvcStatus->text().toStdString();
  EXPECT_TRUE(form.btnStartService->isEnabled());
  EXPECT_TRUE(form.btnStopService->isEnabled());
  form.btnStartServiceClick();
  ASSERT_TRUE(shows("Installed, Running")) << form.lblSvcStatus->text().toStdString();
  EXPECT_FALSE(form.btnStartService->isEnabled());
  ASSERT_TRUE(vm::testing::SendSignal(pid, vm::testing::TestSignal::Stop));
  ASSERT_TRUE(shows("Installed, Paused")) << form.lblSvcStatus->text().toStdString();
  form.btnStopServiceClick();
  // Refreshes go on meanwhile (the stopped service may hold the registry locked): the window
  // keeps answering and shows the stop as pending, or the last state it read.
  form.tmrUpdateTimer();
  int ticks = 0;
  QTimer ticker;
  QObject::connect(&ticker, &QTimer::timeout, [&] { ++ticks; });
  ticker.start(1);
  EXPECT_TRUE(TMainLoop::RunUntil([&] { return ticks >= 3; }));
  form.tmrUpdateTimer();
  EXPECT_TRUE(TMainLoop::RunUntil([&] { return ticks >= 6; }));
  EXPECT_TRUE(shows("Installed, Stop pending")) << form.lblSvcStatus->text().toStdString();
  EXPECT_EQ(QApplication::activeModalWidget(), nullptr);  // no failure shown: the stop is still waiting
  EXPECT_FALSE(form.btnStartService->isEnabled());
  EXPECT_FALSE(form.btnStopService->isEnabled());
  form.btnStopServiceClick();  // ignored while one is pending

  ASSERT_TRUE(vm::testing::SendSignal(pid, vm::testing::TestSignal::Continue));
  EXPECT_TRUE(TMainLoop::RunUntil([&] { return form.btnStartService->isEnabled(); }));
  EXPECT_EQ(form.lblSvcStatus->text().toStdString(), "Installed, Stopped");
  EXPECT_FALSE(form.btnStopService->isEnabled());
}

// The "Version info" page: the six components in their order, each program of the system with the
// system's one version, the service's program where its record names it, and the SQLite library
// the service loads with the version it reports itself (sqlite3's own program is the oracle).
TEST_F(DalewrightTest, TheVersionPageListsTheSixComponentsEachWithItsRealVersion) {
  const fs::path bin = fs::path(VELMORA_DALEWRIGHT).parent_path();
  auto typara = platform::RegistryKey::Create(platform::RegistryHive::LocalMachine, "Software\\Velmora\\Typara");
  ASSERT_TRUE(typara && typara->WriteString("Path", bin.string()));
  Refresh();
  const std::string page = Form().Memo1->toPlainText().toStdString();
  TVersionPage versions = TVersionPage::Parse(page);
  EXPECT_EQ(versions.Titles, VersionPageTitles()) << page;
  const auto& service = versions.Entries["Velmora Font Management Service"];
  EXPECT_EQ(fs::canonical(service.first), fs::canonical(VELMORA_KERNDALE)) << page;
  EXPECT_EQ(Form().ServicePath(), service.first);
  for (const char* program : {"Velmora Font Management Service", "Velmora Typara", "Velmora Proxy"})
    EXPECT_EQ(versions.Version(program), VELMORA_VERSION_TEXT) << program << "\n" << page;
  const auto& sqlite = versions.Entries["Velmora Font Management Service Support Library"];
  EXPECT_TRUE(fs::is_regular_file(sqlite.first)) << page;
  EXPECT_NE(fs::path(sqlite.first).filename().string().find("libsqlite3"), std::string::npos) << page;
  const std::string oracle = RunCommand("sqlite3 --version | cut -d' ' -f1");
  EXPECT_EQ(sqlite.second + "\n", oracle) << page;

  // Dalewright and the library, read where the build put them, carry the same version; a missing
  // file has none.
  for (const fs::path& file : {fs::path(VELMORA_DALEWRIGHT), fs::path(VELMORA_GLINTCORE), bin / "typara",
                               bin / "ferrywick"}) {
    std::vector<std::string> one;
    TMainForm::AddVersionInfo(one, "x", file);
    ASSERT_EQ(one.size(), 3u);
    EXPECT_EQ(one[2], "Version       : " VELMORA_VERSION_TEXT) << file;
  }
  std::vector<std::string> missing{"earlier"};
  TMainForm::AddVersionInfo(missing, "Missing", vm::testing::TestRoot() / "nowhere");
  EXPECT_EQ(missing, (std::vector<std::string>{"earlier", "", "[ Missing ]",
                                               "File location : " + (vm::testing::TestRoot() / "nowhere").string(),
                                               "Failed to retrieve version information!"}));
}

// --help prints the usage and ends without a window, even without a display.
TEST(DalewrightProgram, HelpPrintsTheUsageAndEnds) {
  for (const char* help : {"--help", "-h"}) {
    int status = -1;
    const std::string out = RunCommand("env -u DISPLAY -u WAYLAND_DISPLAY QT_QPA_PLATFORM=xcb " +
                                           ShellQuote(VELMORA_DALEWRIGHT) + " " + help + " 2>&1",
                                       &status);
    EXPECT_EQ(status, 0) << out;
    EXPECT_EQ(out.rfind("dalewright: the configuration utility of the Velmora font management service\n", 0), 0u) << out;
    EXPECT_NE(out.find("Usage: dalewright [--help]"), std::string::npos) << out;
  }
}

TEST_F(DalewrightTest, TheSafeModeSwitchShowsWhatTyparaWouldUseAndWritesWhatItShows) {
  const std::string key = "Software\\Velmora\\Typara";
  const struct {
    const char* name;
    std::function<void(platform::RegistryKey&)> store;
    bool on;
  } cases[] = {
      {"absent", [](platform::RegistryKey& k) { k.DeleteValue("SafeMode"); }, false},
      {"one", [](platform::RegistryKey& k) { k.WriteInteger("SafeMode", 1); }, true},
      {"zero", [](platform::RegistryKey& k) { k.WriteInteger("SafeMode", 0); }, false},
      {"text", [](platform::RegistryKey& k) { k.WriteString("SafeMode", "yes please"); }, false},
  };
  for (const auto& c : cases) {
    auto reg = platform::RegistryKey::Create(platform::RegistryHive::CurrentUser, key);
    ASSERT_TRUE(reg);
    c.store(*reg);
    Refresh();
    EXPECT_EQ(Form().tsSafeMode->isChecked(), c.on) << c.name;
    EXPECT_EQ(Form().tsSafeMode->text().toStdString(), c.on ? "Safe Mode" : "Normal") << c.name;
  }
  Form().tsSafeMode->click();
  auto reg = platform::RegistryKey::Open(platform::RegistryHive::CurrentUser, key);
  uint32_t value = 0;
  ASSERT_TRUE(reg && reg->ReadInteger("SafeMode", value));
  EXPECT_EQ(value, 1u);
  Refresh();
  EXPECT_TRUE(Form().tsSafeMode->isChecked());
}

}  // namespace
}  // namespace vm::config
