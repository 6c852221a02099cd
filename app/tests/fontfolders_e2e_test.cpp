// The font folders window over the real library manager, change notifier and service: a folder
// added through the entry dialog is stored and indexed by the service, changes made by another
// client reach the open window, modify and remove go through, a folder the service refuses ends
// the window's wait with the reason, answers after the window closed are dropped; the sqlite3
// program reads the service's library table as the outside truth.
#include <QTreeWidget>
#include <filesystem>

#include "app/baseforms/resources.h"
#include "app/forms/fontlibrary.h"
#include "app/forms/fontlibrary/modify.h"
#include "app/tests/modaldriver.h"
#include "app/tests/moduleservice.h"
#include "app/tests/screenshot.h"
#include "app/typara/notifications.h"
#include "common/utils/messagedialog.h"
#include "platform/testsupport/testroot.h"

namespace vm::typara {
namespace {

namespace fs = std::filesystem;
using namespace servicetest;
using vm::app::TFontLibraryForm;
using vm::app::TLibraryEntryForm;
using vm::moduletest::TMainLoop;

class FontFoldersE2ETest : public SettingsE2ETest {
 protected:
  std::unique_ptr<TFontLibraryForm> OpenForm(const vm::app::TResourceModule* aResources = nullptr) {
    return std::unique_ptr<TFontLibraryForm>(vm::app::TVMBaseForm::CreateForm<TFontLibraryForm>(
        *fClient.Modules.fLibraryManager, fClient.Modules.fChangeNotifier, Settings().Wrapper(),
        aResources));
  }
  // A folder of two of Debian's fonts.
  fs::path FontFolder(const std::string& aName) {
    const fs::path folder = vm::testing::TestRoot() / aName;
    fs::create_directories(folder);
    for (const char* f : {"DejaVuSans.ttf", "DejaVuSerif.ttf"})
      fs::copy_file(fs::path("/usr/share/fonts/truetype/dejavu") / f, folder / f, fs::copy_options::overwrite_existing);
    return folder;
  }
  static std::string Paths(const TFontLibraryForm& aForm) {
    std::string text;
    for (int i = 0; i < aForm.lvLibrary->topLevelItemCount(); ++i) text += aForm.lvLibrary->topLevelItem(i)->text(0).toStdString() + ";";
    return text;
  }

  TRecordedMessages fRecorded;  // every question answered Yes
  std::vector<std::string>& fMessages = fRecorded.Messages;
};

TEST_F(FontFoldersE2ETest, AddModifyAndRemoveThroughTheWindow) {
  std::unique_ptr<TFontLibraryForm> form = OpenForm();
  EXPECT_TRUE(form->Waiting());
  EXPECT_FALSE(form->btnAdd->isEnabled());
  ASSERT_TRUE(TMainLoop::RunUntil([&] { return !form->Waiting(); }));
  EXPECT_EQ(form->lvLibrary->topLevelItemCount(), 0);
  EXPECT_TRUE(form->btnAdd->isEnabled());
  EXPECT_FALSE(form->btnRemove->isEnabled());

  // Add: the entry dialog takes the folder; the service stores it and indexes its two fonts.
  const fs::path folder = FontFolder("library");
  vm::testing::WhenModalAppears([&](QWidget* aModal) {
    auto* dialog = qobject_cast<TLibraryEntryForm*>(aModal);
    ASSERT_NE(dialog, nullptr);
    dialog->edPath->setText(QString::fromStdString(folder.string()));
    dialog->seInterval->setValue(0);
    dialog->btnOK->click();
  }, form.get());
  form->btnAdd->click();
  EXPECT_TRUE(form->Waiting());
  ASSERT_TRUE(TMainLoop::RunUntil([&] { return !form->Waiting() && form->lvLibrary->topLevelItemCount() == 1; }))
      << glinttest::ServiceLog();
  EXPECT_EQ(Paths(*form), folder.string() + ";");
  EXPECT_EQ(form->lvLibrary->topLevelItem(0)->text(1).toStdString(), "Manual");
  // The service keeps folders with a trailing separator; the window shows them without.
  EXPECT_EQ(Sql("SELECT path, flags & 3, interval FROM library;"), folder.string() + "/|3|0\n");
  ASSERT_TRUE(TMainLoop::RunUntil(
      [&] { return Sql("SELECT COUNT(*) FROM fonts_data;") == "2\n"; }, std::chrono::minutes(2)))
      << Sql("SELECT COUNT(*) FROM fonts_data;") << glinttest::ServiceLog();

  // Another client adds a folder: the open window hears of it and shows both.
  const fs::path second = FontFolder("second");
  TFontLibraryEntry other;
  other.Path = second.string();
  other.Flags = LIB_FLAG_RECURSIVE;
  fClient.Modules.fLibraryManager->AddEntry({}, other);
  ASSERT_TRUE(TMainLoop::RunUntil([&] { return form->lvLibrary->topLevelItemCount() == 2; })) << Paths(*form);

  // Modify the first: kept in sync every 30 minutes.
  form->lvLibrary->topLevelItem(0)->setSelected(true);
  ASSERT_TRUE(TMainLoop::RunUntil([&] { return form->btnModify->isEnabled(); }));
  vm::testing::WhenModalAppears([&](QWidget* aModal) {
    auto* dialog = qobject_cast<TLibraryEntryForm*>(aModal);
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->windowTitle().toStdString(), "Modify Font Folder");
    dialog->seInterval->setValue(30);
    dialog->btnOK->click();
  }, form.get());
  std::string firstId = Sql("SELECT id FROM library WHERE path = '" + folder.string() + "/';");
  ASSERT_FALSE(firstId.empty());
  firstId.pop_back();
  form->btnModify->click();
  ASSERT_TRUE(TMainLoop::RunUntil([&] {
    return Sql("SELECT interval FROM library WHERE id = " + firstId + ";") == "30\n";
  }));
  ASSERT_TRUE(TMainLoop::RunUntil([&] {
    for (int i = 0; i < form->lvLibrary->topLevelItemCount(); ++i)
      if (form->lvLibrary->topLevelItem(i)->text(1) == "30 min") return true;
    return false;
  }));

  // Remove the second after the question (answered Yes).
  ASSERT_TRUE(TMainLoop::RunUntil([&] { return !form->Waiting(); }));
  for (int i = 0; i < form->lvLibrary->topLevelItemCount(); ++i)
    form->lvLibrary->topLevelItem(i)->setSelected(form->lvLibrary->topLevelItem(i)->text(0).toStdString() == second.string());
  fMessages.clear();
  form->btnRemove->click();
  ASSERT_EQ(fMessages.size(), 1u);
  EXPECT_NE(fMessages[0].find("remove this folder"), std::string::npos);
  ASSERT_TRUE(TMainLoop::RunUntil([&] { return Sql("SELECT COUNT(*) FROM library;") == "1\n"; }));
  ASSERT_TRUE(TMainLoop::RunUntil([&] { return form->lvLibrary->topLevelItemCount() == 1; }));
  EXPECT_EQ(Paths(*form), folder.string() + ";");
}

// A folder the service refuses (it is a library already) ends the window's wait, and the window
// says why; the list stays as it was.
TEST_F(FontFoldersE2ETest, AFolderTheServiceRefusesEndsTheWaitAndTheWindowSaysWhy) {
  std::unique_ptr<TFontLibraryForm> form = OpenForm();
  ASSERT_TRUE(TMainLoop::RunUntil([&] { return !form->Waiting(); }));
  const fs::path folder = FontFolder("library");
  const auto add = [&] {
    vm::testing::WhenModalAppears([&](QWidget* aModal) {
      auto* dialog = qobject_cast<TLibraryEntryForm*>(aModal);
      ASSERT_NE(dialog, nullptr);
      dialog->edPath->setText(QString::fromStdString(folder.string()));
      dialog->btnOK->click();
    }, form.get());
    form->btnAdd->click();
  };
  add();
  ASSERT_TRUE(TMainLoop::RunUntil([&] { return !form->Waiting() && form->lvLibrary->topLevelItemCount() == 1; }))
      << glinttest::ServiceLog();
  fMessages.clear();
  add();
  EXPECT_TRUE(form->Waiting());
  ASSERT_TRUE(TMainLoop::RunUntil([&] { return !form->Waiting() && !fMessages.empty(); })) << glinttest::ServiceLog();
  ASSERT_EQ(fMessages.size(), 1u);
  EXPECT_EQ(fMessages[0].rfind(TTyparaNotificationManager::ServiceFailureText(true, ""), 0), 0u) << fMessages[0];
  EXPECT_NE(fMessages[0].find("is already library"), std::string::npos) << fMessages[0];
  EXPECT_TRUE(form->btnAdd->isEnabled());
  EXPECT_EQ(Paths(*form), folder.string() + ";");
  EXPECT_EQ(Sql("SELECT COUNT(*) FROM library;"), "1\n");
}

TEST_F(FontFoldersE2ETest, AnswersAfterTheWindowClosedAreDropped) {
  for (int round = 0; round < 3; ++round) {
    std::unique_ptr<TFontLibraryForm> form = OpenForm();
    form.reset();  // its list request is still on its way
  }
  std::unique_ptr<TFontLibraryForm> form = OpenForm();
  ASSERT_TRUE(TMainLoop::RunUntil([&] { return !form->Waiting(); }));
  // Column widths are kept for the next window.
  form->lvLibrary->setColumnWidth(0, 333);
  form.reset();
  form = OpenForm();
  EXPECT_EQ(form->lvLibrary->columnWidth(0), 333);
}

TEST_F(FontFoldersE2ETest, Screenshot) {
  const vm::app::TResourceModule resources;
  std::unique_ptr<TFontLibraryForm> form = OpenForm(&resources);
  ASSERT_TRUE(TMainLoop::RunUntil([&] { return !form->Waiting(); }));
  form->PrepareScreenShot();
  std::vector<std::string> problems = vm::testing::TakeScreenshots(form.get(), "FontLibraryForm");
  EXPECT_TRUE(problems.empty()) << ::testing::PrintToString(problems);
  TLibraryEntryForm entry(Settings().Wrapper());
  TFontLibraryEntry item;
  entry.Initialize(item);
  entry.PrepareScreenshot();
  problems = vm::testing::TakeScreenshots(&entry, "LibraryEntryForm");
  EXPECT_TRUE(problems.empty()) << ::testing::PrintToString(problems);
}

}  // namespace
}  // namespace vm::typara
