// Dalewright's windows rendered offscreen in the light and a dark palette at the process's scale
// (the suite runs once more with QT_SCALE_FACTOR=2), each checked for texts that do not fit: the
// main window's four pages, the progress dialog while it works and after an error, and the folder
// picker.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFileDialog>
#include <QStyleFactory>
#include <QTimer>
#include <atomic>
#include <memory>

#include "app/dialogs/progress.h"
#include "app/dialogs/selectfolder.h"
#include "app/tests/moduletesting.h"
#include "app/tests/qtapp.h"
#include "app/tests/screenshot.h"
#include "config/datamodule/shared.h"
#include "config/forms/main.h"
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

}  // namespace
}  // namespace vm::config
