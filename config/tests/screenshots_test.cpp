// Dalewright's windows rendered offscreen in the light and a dark palette at the process's scale
// (the suite runs once more with QT_SCALE_FACTOR=2), each checked for texts that do not fit: the
// main window's four pages, the progress dialog while it works and after an error, the folder
// picker, and the refusals of a backup that cannot be restored, of a read-only drive, of a RAM disk
// and of a backup while the service runs.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFileDialog>
#include <QMessageBox>
#include <QPointer>
#include <QStyleFactory>
#include <QTimer>
#include <atomic>
#include <future>
#include <thread>
#include <memory>

#include "app/dialogs/progress.h"
#include "app/dialogs/selectfolder.h"
#include "app/tests/moduletesting.h"
#include "app/tests/qtapp.h"
#include "app/tests/screenshot.h"
#include "app/utils/textformat.h"
#include "config/datamodule/shared.h"
#include "config/forms/main.h"
#include "common/threading/synchronisation.h"
#include "config/kdscpl/backupset.h"
#include "config/kdscpl/servicefolders.h"
#include "service/kerndale/folderwork.h"
#include "platform/testsupport/smallfs.h"
#include "platform/testsupport/process.h"
#include "platform/testsupport/testroot.h"

namespace vm::config {
namespace {

namespace vt = vm::testing;
using moduletest::TMainLoop;

void App() {
  vt::TestApplication();
  QApplication::setStyle(QStyleFactory::create("Fusion"));
}

void ExpectShot(QWidget* aWindow, const std::string& aName) {
  const std::vector<std::string> problems = vt::TakeScreenshots(aWindow, aName);
  EXPECT_TRUE(problems.empty()) << aName << ": " << ::testing::PrintToString(problems);
}

// Reports one step with a long file name, then works until it is cancelled or fails when told.
class TShowcaseWorker final : public app::TProgressThreadEx {
 public:
  TShowcaseWorker() : TProgressThreadEx("TShowcaseWorker") { AfterConstruction(); }
  ~TShowcaseWorker() override { TerminateAndWait(); }
  std::atomic<bool> Reported{false};
  std::atomic<bool> Fail{false};

 protected:
  void DoWork() override {
    SetProgress("Backup file 3 of 7 \"/var/lib/Velmora Kerndale/vault/vault2.vlt\"", 37, true);
    Reported = true;
    while (!CheckTerminated() && !Aborted()) {
      if (Fail) {
        throw Exception("Could not copy \"/var/lib/Velmora Kerndale/vault/vault2.vlt\" to "
                        "\"/home/user/Documents/Typara/kdsbackup2026-12-18/vault/vault2.vlt\" because: No space "
                        "left on device");
      }
      Sleep(5);
    }
  }
};

TEST(DalewrightScreenshots, MainWindowPages) {
  App();
  TSharedModule shared;
  TMainForm form(shared);
  ASSERT_TRUE(TMainLoop::RunUntil([&] { return form.ShownStatus() >= form.RequestedStatus(); }));
  form.acShowAdvancedExecute();
  const char* pages[] = {"Status", "BackupRestore", "Settings", "VersionInfo"};
  for (int i = 0; i < 4; ++i) {
    form.PageControl1->setCurrentIndex(i);
    ExpectShot(&form, std::string("Dalewright-") + pages[i]);
  }
}

TEST(DalewrightScreenshots, ProgressDialogWorkingAndAfterAnError) {
  App();
  TMainLoop loop;  // serves the worker's progress calls
  app::TApplicationProgress progress;
  TShowcaseWorker worker;
  app::TProgressDialog dialog(nullptr, progress, worker);
  dialog.setWindowTitle("Creating backup");
  dialog.show();
  ASSERT_TRUE(TMainLoop::RunUntil([&] { return dialog.lblAction->text().startsWith("Backup file"); }));
  ExpectShot(&dialog, "ProgressDialog");
  worker.Fail = true;
  ASSERT_TRUE(TMainLoop::RunUntil([&] { return dialog.btnCancel->text() == "&Close"; }));
  ExpectShot(&dialog, "ProgressDialog-error");
  dialog.btnCancel->click();
}

TEST(DalewrightScreenshots, FolderPicker) {
  App();
  const std::filesystem::path start = vt::TestRoot() / "Typara backups";
  std::filesystem::create_directories(start / "kdsbackup2026-12-18");
  bool shot = false;
  QTimer watch;
  watch.setInterval(0);
  QObject::connect(&watch, &QTimer::timeout, [&] {
    auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
    if (!dialog || !dialog->isVisible()) return;
    watch.stop();
    ExpectShot(dialog, "SelectFolderDialog");
    shot = true;
    dialog->reject();
  });
  watch.start();
  app::TSelectFolderEx picker;
  EXPECT_FALSE(picker.SelectSingleDirectory(start.string(), "Create Backup"));
  EXPECT_TRUE(shot);
}

// Runs aStep on every turn of the event loop while a modal window is up, until it answers true.
void WhileModal(std::function<bool(QWidget* aModal)> aStep) {
  auto* timer = new QTimer(qApp);
  timer->setInterval(0);
  QObject::connect(timer, &QTimer::timeout, timer, [timer, aStep] {
    QWidget* modal = QApplication::activeModalWidget();
    if (!modal || !modal->isVisible() || !aStep(modal)) return;
    timer->stop();
    timer->deleteLater();
  });
  timer->start();
}

// The folder picker answered with aFolder, then the windows that follow handled by aThen.
void PickThen(const std::filesystem::path& aFolder, std::function<bool(QWidget*)> aThen) {
  WhileModal([aFolder, aThen](QWidget* aModal) {
    auto* picker = qobject_cast<QFileDialog*>(aModal);
    if (!picker) return false;
    picker->setDirectory(QString::fromStdString(aFolder.string()));
    QMetaObject::invokeMethod(picker, "accept");
    WhileModal(aThen);
    return true;
  });
}

// The message box's button of aRole clicked.
void Answer(QMessageBox* aBox, QMessageBox::ButtonRole aRole) {
  for (QAbstractButton* button : aBox->buttons()) {
    if (aBox->buttonRole(button) == aRole) button->click();
  }
}

// Presses aButton of aForm with the folder picker answered aFolder and shoots the message box
// that follows as aName; its text (empty when none came).
std::string ShootMessage(TMainForm& aForm, void (TMainForm::*aButton)(), const std::filesystem::path& aFolder,
                         const std::string& aName) {
  std::string text;
  PickThen(aFolder, [&](QWidget* aModal) {
    auto* box = qobject_cast<QMessageBox*>(aModal);
    if (!box) return false;
    text = box->text().toStdString();
    ExpectShot(box, aName);
    Answer(box, QMessageBox::AcceptRole);
    return true;
  });
  (aForm.*aButton)();
  return text;
}

TEST(DalewrightScreenshots, RefusalsOfABackupOrARestore) {
  App();
  TMainLoop loop;  // serves the workers' progress calls
  app::InstallMessageDialog();
  ASSERT_EQ(vt::RunCommand(vt::ShellQuote(VELMORA_KERNDALE) + " /install /silent >/dev/null 2>&1; echo $?"), "0\n");
  TSharedModule shared;
  TMainForm form(shared);
  ASSERT_TRUE(TMainLoop::RunUntil([&] { return form.ShownStatus() >= 1; }));
  const std::filesystem::path root = vt::TestRoot() / "Typara backups";
  std::filesystem::create_directories(root);
  std::filesystem::path backup;
  ASSERT_EQ(CreateBackup({&form, &shared.AppProgress()}, form.DataFolder(), form.VaultFolder(), root, &backup),
            TBackupResult::Created);

  // A backup that lacks a file its list names: refused where it is picked.
  const std::filesystem::path incomplete = root / "incomplete";
  vt::RunCommand("cp -a " + vt::ShellQuote(backup.string()) + " " + vt::ShellQuote(incomplete.string()));
  std::filesystem::remove(incomplete / "data" / "views.db3");
  EXPECT_EQ(ShootMessage(form, &TMainForm::btnRestoreBackupClick, incomplete, "Dalewright-RestoreNotABackup"),
            "The selected folder does not contain a valid backup.\n\n\"data/views.db3\" is missing.");

  // A backup of an older version whose main database is damaged: refused once it has been
  // copied and checked, in the progress dialog.
  const std::filesystem::path damaged = root / "damaged";
  vt::RunCommand("cp -a " + vt::ShellQuote(backup.string()) + " " + vt::ShellQuote(damaged.string()));
  std::filesystem::remove(damaged / kManifestName);
  std::filesystem::resize_file(damaged / "data" / "fonts.db3", 4096 * 3);
  bool shot = false;
  QPointer<QMessageBox> asked;
  PickThen(damaged, [&](QWidget* aModal) {
    if (auto* box = qobject_cast<QMessageBox*>(aModal)) {
      if (box != asked) Answer(box, QMessageBox::AcceptRole);  // "Yes": go on
      asked = box;
      return false;
    }
    auto* dialog = qobject_cast<app::TProgressDialog*>(aModal);
    if (!dialog || dialog->btnCancel->text() != "&Close") return false;
    EXPECT_TRUE(dialog->lblAction->text().startsWith("The backup cannot be restored: The database"))
        << dialog->lblAction->text().toStdString();
    ExpectShot(dialog, "Dalewright-RestoreRefused");
    shot = true;
    dialog->btnCancel->click();
    return true;
  });
  form.btnRestoreBackupClick();
  EXPECT_TRUE(shot);

  // The service started meanwhile: its mutex held by another thread, as by another process.
  {
    std::promise<void> taken, done;
    std::thread holder([&] {
      TNamedMutex service(kKerndaleMutexName);
      service.Acquire();
      taken.set_value();
      done.get_future().wait();
      service.Release();
    });
    taken.get_future().wait();
    EXPECT_EQ(ShootMessage(form, &TMainForm::btnCreateBackupClick, root, "Dalewright-BackupServiceRunning"),
              "The Kerndale is running. Stop it before a backup is created.");
    done.set_value();
    holder.join();
  }

  // A read-only file system (as root, a folder of the disk made read-only) and a RAM disk (a tmpfs
  // of its own) refused for a backup.
  const std::filesystem::path readOnlyFolder = vt::TestRoot() / "read-only";
  const vt::TReadOnlyFolder readOnly(readOnlyFolder);
  const vt::TSmallFileSystem ram(vt::TestRoot() / "ram", 1024, false);
  if (!readOnly.Mounted() || !ram.Mounted()) return;
  EXPECT_EQ(ShootMessage(form, &TMainForm::btnCreateBackupClick, readOnlyFolder, "Dalewright-BackupReadOnly"),
            "The selected folder is on a read-only drive and cannot be used to store the backup.\n\nRead-only file "
            "system.");
  EXPECT_EQ(ShootMessage(form, &TMainForm::btnCreateBackupClick, ram.Path(), "Dalewright-BackupRamDisk"),
            "The selected folder is on a RAM disk, which the next restart empties, and cannot be used to store the "
            "backup.");
}

}  // namespace
}  // namespace vm::config
