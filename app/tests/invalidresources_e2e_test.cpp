// The integrity frame, and the invalid font resources window filled from the real service after it
// indexed a folder of broken font files: its columns, texts, enable rules, deletes,
// and "Open File Location" answered by a stand-in file manager on a private session bus.
#include <gtest/gtest.h>

#include <QHeaderView>
#include <filesystem>
#include <fstream>
#include <memory>

#include "app/Ncl/languagehandlers.h"
#include "app/forms/invalidresview.h"
#include "app/tests/modaldriver.h"
#include "app/tests/moduleservice.h"
#include "app/tests/screenshot.h"
#include "clientlib/tests/sessionhost.h"
#include "platform/testsupport/privatebus.h"
#include "common/tallowmere/summarygenerator/summary.h"
#include "common/utils/messagedialog.h"
#include "platform/launch.h"
#include "platform/testsupport/process.h"

namespace vm::app {
namespace {

namespace fs = std::filesystem;
using typara::servicetest::Sql;
using vm::moduletest::TMainLoop;

std::vector<std::pair<std::string, int>> Shown(const TFontIntegrityFrame& aFrame) {
  std::vector<std::pair<std::string, int>> rows;
  for (int i = 0; i < aFrame.vstIntegrity->topLevelItemCount(); ++i) {
    QTreeWidgetItem* item = aFrame.vstIntegrity->topLevelItem(i);
    rows.emplace_back(FromQ(item->text(0)), item->data(0, TFontIntegrityFrame::kIconIndexRole).toInt());
  }
  return rows;
}

TEST(FontIntegrityFrame, EachLineShowsItsTextAndTheIconOfItsSeverity) {
  vm::testing::TestApplication();
  TFontIntegrityFrame frame;
  using Rows = std::vector<std::pair<std::string, int>>;
  const struct {
    const char* text;
    Rows rows;
  } cases[] = {
      {"[E] Table length is out of range: acol\n[W] No English name", {{"Table length is out of range: acol", 109}, {"No English name", 108}}},
      {"[H] A hint\r\n[I] A note\n[O] Fine\n[X] Odd letter", {{"A hint", 107}, {"A note", 107}, {"Fine", 106}, {"Odd letter", 105}}},
      {"[E] \n[W]\n\n[E] x", {{"x", 109}}},  // four characters or fewer are left out
      {"", {{"No integrity issues found", 106}}},
  };
  for (const auto& c : cases) {
    frame.SetIntegrity(c.text);
    EXPECT_EQ(Shown(frame), c.rows) << c.text;
  }
  TFontSummary summary;
  summary.SetIntegrity("[W] Checksum mismatch");
  frame.SetSummary(&summary);
  EXPECT_EQ(Shown(frame), (Rows{{"Checksum mismatch", 108}}));
  frame.SetSummary(nullptr);
  EXPECT_EQ(Shown(frame), Rows{});
}

struct TMemorySettings : TCustomSettings {
  void SaveChanges() override {}
};

class InvalidResourcesE2ETest : public typara::servicetest::ModulesE2ETest {
 protected:
  void SetUp() override {
    ASSERT_TRUE(fBus.Ok());
    fFolder = vm::testing::TestRoot() / "broken";
    fs::create_directories(fFolder);
    std::ofstream(fFolder / "Empty.ttf");
    std::ofstream(fFolder / "Notes.ttf") << "These are notes, not a font.\n";
    std::ifstream in("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", std::ios::binary);
    std::string head(3000, '\0');
    in.read(head.data(), static_cast<std::streamsize>(head.size()));
    std::ofstream(fFolder / "Cut.ttf", std::ios::binary) << head;
    typara::servicetest::ModulesE2ETest::SetUp();
  }
  void TearDown() override {
    typara::servicetest::ModulesE2ETest::TearDown();
  }

  // The folder added to the library; waits until the service has recorded aErrors invalid files.
  void IndexFolder(int aErrors) {
    typara::TFontLibraryEntry entry;
    entry.Path = fFolder.string();
    entry.Flags = typara::LIB_FLAG_KEEP_IN_SYNC | typara::LIB_FLAG_RECURSIVE;
    fClient.Modules.fLibraryManager->AddEntry({}, entry);
    const std::string counted = std::to_string(aErrors) + "\n";
    ASSERT_TRUE(TMainLoop::RunUntil([&] { return Sql("SELECT COUNT(*) FROM resources_error;") == counted; },
                                    std::chrono::minutes(2)))
        << Sql("SELECT * FROM resources_error;") << glinttest::ServiceLog();
  }

  vm::testing::PrivateSessionBus fBus;
  fs::path fFolder;
};

TEST_F(InvalidResourcesE2ETest, TheWindowListsBrokenFilesAndDeletesThemWithoutAQuestion) {
  ASSERT_NO_FATAL_FAILURE(IndexFolder(3));

  TMemorySettings settings;
  std::unique_ptr<TInvalidFontResourcesForm> form(new TInvalidFontResourcesForm(
      {fClient.Modules.fViewGenerator, fClient.Modules.fFontOperator, &settings}));
  form->show();
  EXPECT_TRUE(form->pbLoading->isVisible() || form->GUIEnabled());
  ASSERT_TRUE(TMainLoop::RunUntil([&] { return form->GUIEnabled(); }));
  QTreeWidget& view = *form->vstView;
  std::vector<std::string> headers;
  for (int i = 0; i < view.columnCount(); ++i) headers.push_back(FromQ(view.headerItem()->text(i)));
  EXPECT_EQ(headers, (std::vector<std::string>{"File", "Path", "Error", "Info", "File Size", "Last Modified", "Added"}));
  ASSERT_EQ(view.topLevelItemCount(), 3);
  EXPECT_EQ(FromQ(form->lblStatus->text()), "3 items");
  // The rows as the database has them: name, folder, error text.
  std::string rows;
  for (int i = 0; i < 3; ++i) {
    QTreeWidgetItem* item = view.topLevelItem(i);
    rows += FromQ(item->text(0)) + "|" + FromQ(item->text(1)) + "|" + FromQ(item->text(2)) + "\n";
  }
  EXPECT_NE(rows.find("Empty.ttf|" + fFolder.string() + "/|Empty file\n"), std::string::npos) << rows;
  EXPECT_NE(rows.find("Notes.ttf|"), std::string::npos) << rows;
  EXPECT_EQ(FromQ(view.topLevelItem(0)->text(0)), "Cut.ttf");  // sorted by file name
  EXPECT_EQ(FromQ(view.topLevelItem(0)->text(4)), "2.93 KB");

  // Nothing selected: only "Delete All"; the frame says why it is empty.
  EXPECT_FALSE(form->acDeleteFile->isEnabled());
  EXPECT_FALSE(form->acOpenFileLocation->isEnabled());
  EXPECT_TRUE(form->acDeleteAllFiles->isEnabled());
  EXPECT_EQ(Shown(*form->fraIntegrityFrame), (std::vector<std::pair<std::string, int>>{{"No or multiple items selected", 105}}));
  view.setCurrentItem(view.topLevelItem(0));
  EXPECT_TRUE(form->acDeleteFile->isEnabled());
  EXPECT_TRUE(form->acOpenFileLocation->isEnabled());
  ASSERT_FALSE(Shown(*form->fraIntegrityFrame).empty());
  EXPECT_NE(Shown(*form->fraIntegrityFrame)[0].second, 105);

  // "Open File Location" asks the desktop file manager to show the file.
  vm::testing::TestProcess stub({(vm::testing::TestProgramDir() / "app_filemanagerstub").string()},
                                {false, true});
  ASSERT_EQ(stub.ReadLine(20000), "ready");
  form->acOpenFileLocation->trigger();
  EXPECT_EQ(stub.ReadLine(20000), "ShowItems " + platform::FileUri(fFolder / "Cut.ttf"));

  // Delete File(s) deletes the selected file at once, Delete All Files every other one; neither asks.
  vm::testing::TModalWatch questions;
  ASSERT_TRUE(fs::exists(fFolder / "Cut.ttf"));
  form->acDeleteFile->trigger();
  EXPECT_FALSE(form->GUIEnabled());
  ASSERT_TRUE(TMainLoop::RunUntil([&] { return form->GUIEnabled() && view.topLevelItemCount() == 2; }))
      << Sql("SELECT * FROM resources_error;");
  EXPECT_EQ(Sql("SELECT COUNT(*) FROM resources_error;"), "2\n");
  EXPECT_FALSE(fs::exists(fFolder / "Cut.ttf"));
  EXPECT_TRUE(fs::exists(fFolder / "Empty.ttf"));
  form->acDeleteAllFiles->trigger();
  EXPECT_FALSE(form->GUIEnabled());
  ASSERT_TRUE(TMainLoop::RunUntil([&] { return form->GUIEnabled() && view.topLevelItemCount() == 0; }))
      << Sql("SELECT * FROM resources_error;");
  EXPECT_EQ(questions.Count(), 0);
  EXPECT_EQ(Sql("SELECT COUNT(*) FROM resources_error;"), "0\n");
  EXPECT_FALSE(fs::exists(fFolder / "Empty.ttf"));
  EXPECT_FALSE(form->acDeleteAllFiles->isEnabled());
  EXPECT_EQ(FromQ(form->lblStatus->text()), "0 items");
}

// The window as the user meets it, with the rows the service found in a folder of broken files and
// a Type 1 outline that came without its metrics file; the first row selected, its findings shown.
TEST_F(InvalidResourcesE2ETest, ScreenshotOfTheBrokenFilesTheServiceFound) {
  fs::copy_file("/usr/share/fonts/X11/Type1/C059-Roman.pfb", fFolder / "C059-Roman.pfb");
  ASSERT_NO_FATAL_FAILURE(IndexFolder(4));
  TMemorySettings settings;
  std::unique_ptr<TInvalidFontResourcesForm> form(new TInvalidFontResourcesForm(
      {fClient.Modules.fViewGenerator, fClient.Modules.fFontOperator, &settings}));
  form->show();
  ASSERT_TRUE(TMainLoop::RunUntil([&] { return form->GUIEnabled(); }));
  ASSERT_EQ(form->vstView->topLevelItemCount(), 4);
  form->vstView->setCurrentItem(form->vstView->topLevelItem(0));
  vm::testing::ExpectScreenshots(form.get(), "InvalidFontResourcesForm");
}

}  // namespace
}  // namespace vm::app
