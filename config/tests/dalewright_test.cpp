// Dalewright against the real service program, proxy and library on the test's root: backups,
// restores and moves of the service's folders, the status page, and the safe-mode switch. The
// window runs offscreen; its folder picker, progress dialog and messages are answered as a user
// would answer them.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/mount.h>
#include <unistd.h>

#include <csignal>

#include <QApplication>
#include <QFileDialog>
#include <QMessageBox>
#include <QTimer>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "app/dialogs/progress.h"
#include "app/tests/moduletesting.h"
#include "app/typara/appmutex.h"
#include "app/utils/textformat.h"
#include "clientlib/glintapi/client.h"
#include "clientlib/tests/glinthost.h"
#include "clientlib/tests/sessionhost.h"
#include "config/datamodule/shared.h"
#include "config/forms/main.h"
#include "config/kdscpl/filecopy.h"
#include "config/kdscpl/servicefolders.h"
#include "platform/registry.h"
#include "platform/testsupport/privatebus.h"
#include "platform/testsupport/testroot.h"
#include "proxy/tests/proxyhost.h"

namespace vm::config {
namespace {

namespace fs = std::filesystem;
using moduletest::TMainLoop;
using vm::testing::RunCommand;
using vm::testing::ShellQuote;

fs::path ServiceBase() { return platform::FolderPath(platform::Folder::CommonAppData) / "Velmora Kerndale"; }
fs::path LiveData() { return ServiceBase() / "data"; }
fs::path LiveVault() { return ServiceBase() / "vault"; }

// "name hash" lines of every file of aFolder, sorted.
std::string Hashes(const fs::path& aFolder) {
  return RunCommand("cd " + ShellQuote(aFolder.string()) + " && sha256sum * | sort");
}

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
    struct stat st {};
    ASSERT_EQ(stat(expected.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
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
      {backup, "The selected folder does not contain a valid backup."},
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
  // would, and a small file system of its own where the test may mount one.
  WriteBytes(LiveVault() / "vault2.vlt", 1 << 20, 'q');
  for (const bool tmpfs : {false, true}) {
    SCOPED_TRACE(tmpfs ? "small file system" : "injected failure");
    const fs::path small = vm::testing::TestRoot() / (tmpfs ? "small" : "full");
    fs::create_directories(small);
    if (tmpfs && (getuid() != 0 || mount("tmpfs", small.c_str(), "tmpfs", 0, "size=256k") != 0)) continue;
    if (!tmpfs) InjectWriteFailure(400000);
    bool errorShown = false;
    fHook->OnError = [&] { errorShown = true; };
    EXPECT_EQ(CreateBackup(Host(), LiveData(), LiveVault(), small), TBackupResult::Failed);
    InjectWriteFailure(-1);
    EXPECT_TRUE(errorShown);
    EXPECT_NE(fShared.AppProgress().LastAction().find("No space left on device"), std::string::npos)
        << fShared.AppProgress().LastAction();
    EXPECT_TRUE(fs::is_empty(small));
    if (tmpfs) umount(small.c_str());
  }
}

TEST_F(DalewrightTest, AfterAMoveTheServiceStartsOnTheMovedFolders) {
  const fs::path moved = vm::testing::TestRoot() / "moved";
  fs::create_directories(moved / "data");
  fs::create_directories(moved / "vault");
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

  ASSERT_EQ(glinttest::Kerndale("/install /silent"), 0);
  EXPECT_TRUE(shows(form.lblSvcStatus, "Installed, Stopped"));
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
  ASSERT_EQ(kill(pid, SIGSTOP), 0);
  form.btnStopServiceClick();
  // Refreshes go on meanwhile (the stopped service may hold the registry locked): the window
  // keeps answering and shows the last state it read.
  form.tmrUpdateTimer();
  int ticks = 0;
  QTimer ticker;
  QObject::connect(&ticker, &QTimer::timeout, [&] { ++ticks; });
  ticker.start(1);
  EXPECT_TRUE(TMainLoop::RunUntil([&] { return ticks >= 3; }));
  form.tmrUpdateTimer();
  EXPECT_TRUE(TMainLoop::RunUntil([&] { return ticks >= 6; }));
  EXPECT_EQ(QApplication::activeModalWidget(), nullptr);  // no failure shown: the stop is still waiting
  EXPECT_EQ(form.lblSvcStatus->text().toStdString(), "Installed, Running");
  EXPECT_FALSE(form.btnStartService->isEnabled());
  EXPECT_FALSE(form.btnStopService->isEnabled());
  form.btnStopServiceClick();  // ignored while one is pending

  ASSERT_EQ(kill(pid, SIGCONT), 0);
  EXPECT_TRUE(TMainLoop::RunUntil([&] { return form.btnStartService->isEnabled(); }));
  EXPECT_EQ(form.lblSvcStatus->text().toStdString(), "Installed, Stopped");
  EXPECT_FALSE(form.btnStopService->isEnabled());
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
