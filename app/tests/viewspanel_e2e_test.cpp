// The views panel and the view editor against the real service and client library, after the
// service has indexed Debian's DejaVu folder: the two sections filled from the service's views
// (read back from views.db3 with sqlite3), the first predefined view shown at start, the live
// counts, a view built in the editor and saved, which the service compiles into the fonts a
// sqlite3 query on fonts.db3 gives for the same conditions (width included), its source read back
// into the editor, the rename check and rename, and the delete.
#include <gtest/gtest.h>

#include <QApplication>
#include <filesystem>
#include <memory>
#include <set>
#include <string>

#include "app/datamodule/shared.h"
#include "app/forms/renametag.h"
#include "app/forms/vieweditor.h"
#include "app/frames/fontviews.h"
#include "app/frames/panelcommon.h"
#include "app/frames/viewspanel.h"
#include "app/tests/memorysettings.h"
#include "app/tests/modaldriver.h"
#include "app/tests/moduleservice.h"
#include "app/tests/screenshot.h"
#include "app/tests/testresources.h"
#include "app/typara/statistics.h"
#include "app/utils/warningdialog.h"
#include "common/utils/messagedialog.h"
#include "platform/paths.h"
#include "platform/testsupport/process.h"

namespace vm::app {
namespace {

namespace fs = std::filesystem;
namespace vt = vm::testing;
using typara::servicetest::Sql;
using vm::moduletest::TMainLoop;

// Runs the sqlite3 shell on the service's view database and returns its output, one line per row.
// The timeout lets a query wait up to 20 seconds for a lock the running service holds, and stderr
// is merged in so that an SQL error appears in the failed comparison instead of looking like an
// empty result.
std::string ViewsSql(const std::string& aSQL) {
  const fs::path db = platform::FolderPath(platform::Folder::CommonAppData) / "Velmora Kerndale" / "data" / "views.db3";
  return vt::RunCommand("sqlite3 -cmd '.timeout 20000' " + vt::ShellQuote(db.string()) + " " + vt::ShellQuote(aSQL) +
                        " 2>&1");
}

// Lists the ids of the fonts in the frame, one per line. The set sorts them by number and drops
// duplicates, so the text compares directly with a query ending in ORDER BY 1, however the frame
// itself sorts its fonts.
std::string ShownIds(TFontViewFrame& aFrame) {
  TBasicFontList fonts;
  aFrame.Controller().GetSortedFontList(&fonts, true, true, false, 0);
  std::set<int32_t> ids;
  for (const TBasicFontInfo& font : fonts) ids.insert(static_cast<int32_t>(font.fFontId));
  std::string text;
  for (const int32_t id : ids) text += std::to_string(id) + "\n";
  return text;
}

// Joins the captions of a section in tree order, each ending in a newline as sqlite3 prints rows.
// An empty section gives an empty string, just like a query without rows.
std::string Children(QTreeWidgetItem* aSection) {
  std::string out;
  for (int i = 0; i < aSection->childCount(); ++i)
    out += aSection->child(i)->data(0, TViewsPanel::kCaptionRole).toString().toStdString() + "\n";
  return out;
}

class ViewsPanelE2ETest : public vt::TWithResources<typara::servicetest::SettingsE2ETest> {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(SettingsE2ETest::SetUp());
    // A skip in the base SetUp only returns from that function, so it has to be checked here
    // before the service is used.
    if (IsSkipped()) return;
    ASSERT_NO_FATAL_FAILURE(IndexFontFolders({"/usr/share/fonts/truetype/dejavu"}));
    fShared = std::make_unique<TSharedModule>(*fResources, TSharedServices{&fSettings, &fClient.Modules, ""});
    fFontView = std::make_unique<TFontViewFrame>(&fClient.Modules);
    fFontView->resize(700, 500);
    fPanel = std::make_unique<TViewsPanel>(&fClient.Modules, fFontView.get(), fShared.get());
    // The lambda looks up fPanel when it is called, so it can be set as soon as the panel exists.
    fFontView->OnRefreshViewsPanel = [this] { fPanel->Refresh(); };
    fPanel->resize(260, 360);
    fPanel->show();
    // The panel gets its data asynchronously. Tests that read the tree at once would find it
    // unfilled, so SetUp runs the main loop until both answers have come.
    ASSERT_TRUE(TMainLoop::RunUntil([&] { return fPanel->Answers(0) > 0 && fPanel->Answers(2) > 0; }));
  }
  // The panel goes first because it holds plain pointers to the frame and the shared module; all
  // three go before the base class takes down the client they use.
  void TearDown() override {
    fPanel.reset();
    fFontView.reset();
    fShared.reset();
    SettingsE2ETest::TearDown();
  }
  // Builds and saves a view in the New View editor: Regular yes, weight between Light and Bold,
  // width IS aWidth; saved as aName.
  void SaveThroughEditor(const std::string& aName, int aWidth) {
    // An ASSERT inside the callback leaves only the callback. This flag stays false then, or when
    // no editor appears, and the check after the trigger turns that into a failure of the test.
    bool done = false;
    // Must be set up before the action is triggered: the trigger does not return until the modal
    // editor is closed, so nothing after it could operate the form.
    vt::WhenModalAppears([&, aName, aWidth](QWidget* aModal) {
      auto* editor = qobject_cast<TViewEditorForm*>(aModal);
      ASSERT_TRUE(editor);
      editor->cmbRegular->setCurrentIndex(1);
      editor->cmbWeight->setCurrentIndex(editor->cmbWeight->findText("BETWEEN"));
      editor->cmbWeightLeft->setCurrentIndex(editor->cmbWeightLeft->findText("Light"));
      editor->cmbWeightRight->setCurrentIndex(editor->cmbWeightRight->findText("Bold"));
      editor->cmbWidth->setCurrentIndex(editor->cmbWidth->findText("IS"));
      // Width items are found by their stored class number, not their text. A class without an
      // item gives -1, which leaves the box with no selection.
      editor->cmbWidthLeft->setCurrentIndex(editor->cmbWidthLeft->findData(aWidth));
      editor->SaveView(aName);
      // Taken after SaveView, so that the [ident] section carries the name just saved.
      fSaved = editor->ToIniString(true);
      done = true;
      editor->btnClose->click();
    });
    fPanel->acNewuserView->trigger();
    ASSERT_TRUE(done);
  }

  vt::TMemorySettings fSettings;
  std::unique_ptr<TSharedModule> fShared;
  std::unique_ptr<TFontViewFrame> fFontView;
  std::unique_ptr<TViewsPanel> fPanel;
  // Definition text of the latest save; a second SaveThroughEditor overwrites it.
  std::string fSaved;
};

TEST_F(ViewsPanelE2ETest, SectionsCountsAndTheFirstPredefinedView) {
  EXPECT_EQ(Children(fPanel->fSysNode), ViewsSql("SELECT displayname FROM views WHERE type = 'S' ORDER BY orderid, id;"));
  EXPECT_EQ(Children(fPanel->fUsrNode), ViewsSql("SELECT displayname FROM views WHERE type = 'U' ORDER BY orderid, id;"));
  // Stops the test before child(0) is used on an empty section.
  ASSERT_GT(fPanel->fSysNode->childCount(), 0);
  // The first predefined view is focused and shown.
  QTreeWidgetItem* first = fPanel->fSysNode->child(0);
  EXPECT_EQ(fPanel->vstTree->currentItem(), first);
  EXPECT_EQ(fFontView->ViewStyle() == TCurrentViewStyle::cvsActive || fFontView->ViewStyle() == TCurrentViewStyle::cvsNamed, true);
  EXPECT_FALSE(fPanel->acEditView->isEnabled());
  EXPECT_TRUE(fPanel->acNewuserView->isEnabled());
  // The counts beside "%active%" and "%library%" follow the statistics module.
  typara::TTyparaStatistics& statistics = *fClient.Modules.fStatistics;
  // The first condition matters: two counts that are both still zero would be equal before any
  // statistics had arrived.
  ASSERT_TRUE(TMainLoop::RunUntil([&] { return statistics.FontCount() > 0 && fPanel->LibraryCount() == statistics.FontCount(); }));
  QTreeWidgetItem* active = fPanel->FindView(TViewPanelNodeType::ntSysView, "%active%");
  ASSERT_TRUE(active);
  EXPECT_EQ(active->data(0, kCountRole).toString().toStdString(), std::to_string(statistics.ActiveCount()));
  EXPECT_EQ(std::to_string(statistics.FontCount()) + "\n", Sql("SELECT COUNT(*) FROM fonts;"));
  // Of the predefined views only "%active%" may show a number in its row; the library count is
  // read through LibraryCount() instead.
  for (int i = 0; i < fPanel->fSysNode->childCount(); ++i) {
    const std::string name = fPanel->fSysNode->child(i)->data(0, TViewsPanel::kNameRole).toString().toStdString();
    if (name != "%active%") EXPECT_TRUE(fPanel->fSysNode->child(i)->data(0, kCountRole).toString().isEmpty()) << name;
  }
  EXPECT_EQ(ViewImageIndex(TViewPanelNodeType::ntSysView, "%toprated%"), 16);
  EXPECT_EQ(ViewImageIndex(TViewPanelNodeType::ntUserView, "%active%"), 77);
}

TEST_F(ViewsPanelE2ETest, AViewSavedInTheEditorSelectsWhatSqliteSelects) {
  // A width class the library has below normal, so that the width condition selects something.
  const std::string width = Sql("SELECT MIN(width) FROM fonts_data WHERE width < 5;");
  // MIN over no rows still yields one row holding NULL, which sqlite3 prints as a bare newline.
  // The check is therefore against "\n" and not an empty string.
  ASSERT_NE(width, "\n") << "no condensed DejaVu font";
  const int widthClass = std::atoi(width.c_str());
  ASSERT_NO_FATAL_FAILURE(SaveThroughEditor("Sturdy", widthClass));
  EXPECT_NE(fSaved.find("width=" + std::to_string(widthClass) + "\r\n"), std::string::npos) << fSaved;
  // The new view reaches the tree only after the service has stored it and the panel has
  // refreshed, hence the wait.
  ASSERT_TRUE(TMainLoop::RunUntil([&] { return Children(fPanel->fUsrNode) == "Sturdy\n"; }))
      << Children(fPanel->fUsrNode) << ViewsSql("SELECT name, displayname, type, source FROM views WHERE type = 'U';");
  fPanel->vstTree->setCurrentItem(fPanel->fUsrNode->child(0));
  EXPECT_TRUE(fPanel->acEditView->isEnabled());
  const std::string stored = ViewsSql("SELECT source FROM views WHERE displayname = 'Sturdy';");
  EXPECT_NE(stored.find("weightop=between"), std::string::npos) << stored;

  // Shown from the panel: the fonts of the conditions.
  fPanel->ShowFocusedNode();
  // Another view was already on display, so the caption is checked as well to tie the answer to
  // this view.
  ASSERT_TRUE(TMainLoop::RunUntil([&] { return fFontView->Answered() && fFontView->CaptionText() == "View > Sturdy"; }))
      << fFontView->CaptionText();
  // The same conditions written by hand: Light is 300 and Bold is 700, and BETWEEN includes both
  // ends.
  const std::string expected = Sql(
      "SELECT font_id FROM fonts_data WHERE regular = 'Y' AND weight BETWEEN 300 AND 700 AND width = " +
      std::to_string(widthClass) + " ORDER BY 1;");
  // Guards the comparison below: the expected list must be neither empty nor the whole library, or
  // a view that ignored its conditions could pass.
  ASSERT_FALSE(expected.empty());
  EXPECT_NE(expected, Sql("SELECT font_id FROM fonts_data ORDER BY 1;"));
  EXPECT_EQ(ShownIds(*fFontView), expected);

  // Edit View: the editor shows the saved fields once the source has come.
  std::string loaded;
  vt::WhenModalAppears([&](QWidget* aModal) {
    auto* editor = qobject_cast<TViewEditorForm*>(aModal);
    ASSERT_TRUE(editor);
    // The source arrives while the editor is already open, so the main loop runs again inside the
    // modal callback. Reading the fields earlier would give a form not yet filled.
    EXPECT_TRUE(TMainLoop::RunUntil([&] { return !editor->Waiting(); }));
    loaded = editor->ToIniString(true);
    EXPECT_FALSE(editor->IsDirty());
    EXPECT_EQ(editor->EditingView(), "Sturdy");
    editor->btnClose->click();
  });
  fPanel->acEditView->trigger();
  // Compared in full, name included. This has to come before the next save, which replaces fSaved.
  EXPECT_EQ(loaded, fSaved);

  // Rename: a name another custom view has (letter case and blanks aside) is refused.
  ASSERT_NO_FATAL_FAILURE(SaveThroughEditor("Other", widthClass));
  // Either order is accepted, so the steps below must not assume which view comes first.
  ASSERT_TRUE(TMainLoop::RunUntil([&] { return Children(fPanel->fUsrNode) == "Sturdy\nOther\n" || Children(fPanel->fUsrNode) == "Other\nSturdy\n"; }));
  // Answers each message with OK and records it, so the refusal cannot block the test waiting for
  // a click.
  typara::servicetest::TRecordedMessages messages(mrOk);
  EXPECT_FALSE(fPanel->IsValidViewName("  OTHER "));
  EXPECT_EQ(messages.Messages, std::vector<std::string>{"\"  OTHER \" already exists, please choose a different name."});
  // Whole names are compared: "Others" merely starts with a name in use and is allowed.
  EXPECT_TRUE(fPanel->IsValidViewName("Others"));
  fPanel->vstTree->setCurrentItem(fPanel->FindView(TViewPanelNodeType::ntUserView,
                                                   fPanel->fUsrNode->child(0)->data(0, TViewsPanel::kNameRole).toString().toStdString()));
  // The caption is kept as text now, because after the rename it can no longer be read from the
  // tree.
  const std::string old = fPanel->vstTree->currentItem()->data(0, TViewsPanel::kCaptionRole).toString().toStdString();
  vt::WhenModalAppears([](QWidget* aModal) {
    auto* form = qobject_cast<TRenameTagForm*>(aModal);
    ASSERT_TRUE(form);
    // The surrounding blanks must be gone in the stored name, which is queried below as exactly
    // 'Robust'.
    form->edTag->setText("  Robust ");
    form->btnOk->click();
  });
  fPanel->acRenameView->trigger();
  ASSERT_TRUE(TMainLoop::RunUntil([&] { return Children(fPanel->fUsrNode).find("Robust\n") != std::string::npos; }));
  // The old caption must disappear; otherwise the rename would have added a second view.
  EXPECT_EQ(Children(fPanel->fUsrNode).find(old + "\n"), std::string::npos);
  EXPECT_EQ(ViewsSql("SELECT COUNT(*) FROM views WHERE type = 'U' AND displayname = 'Robust';"), "1\n");

  // Delete, confirmed: the list loses it and the first predefined view is focused.
  QTreeWidgetItem* robust = nullptr;
  // Searched by caption, since the position of the renamed view among the two is not fixed.
  for (int i = 0; i < fPanel->fUsrNode->childCount(); ++i)
    if (fPanel->fUsrNode->child(i)->data(0, TViewsPanel::kCaptionRole).toString() == "Robust") robust = fPanel->fUsrNode->child(i);
  ASSERT_TRUE(robust);
  fPanel->vstTree->setCurrentItem(robust);
  vt::WhenModalAppears([](QWidget* aModal) {
    auto* dialog = qobject_cast<TWarningDialog*>(aModal);
    ASSERT_TRUE(dialog);
    EXPECT_EQ(dialog->lblMessage->text().toStdString(), "Are you sure you want to delete this view?");
    dialog->btnYes->click();
  });
  fPanel->acDeleteView->trigger();
  ASSERT_TRUE(TMainLoop::RunUntil([&] { return Children(fPanel->fUsrNode).find("Robust") == std::string::npos; }));
  EXPECT_EQ(fPanel->vstTree->currentItem(), fPanel->fSysNode->child(0));
  // Two views were saved and one deleted, so exactly one custom view is left in the database.
  EXPECT_EQ(ViewsSql("SELECT COUNT(*) FROM views WHERE type = 'U';"), "1\n");
}

TEST_F(ViewsPanelE2ETest, Screenshot) {
  ASSERT_NO_FATAL_FAILURE(SaveThroughEditor("Sturdy text faces", 5));
  // Waits for the saved view, so that the picture shows a custom view below its section.
  ASSERT_TRUE(TMainLoop::RunUntil([&] { return fPanel->fUsrNode->childCount() == 1; }));
  std::vector<std::string> problems = vt::TakeScreenshots(fPanel.get(), "ViewsPanel");
  EXPECT_TRUE(problems.empty()) << ::testing::PrintToString(problems);

  // Created directly and not through the panel's action, so no modal loop blocks the test. The
  // local pointer deletes the editor at the end of the test body, before TearDown resets the frame
  // it was given.
  std::unique_ptr<TViewEditorForm> editor(
      TVMBaseForm::CreateForm<TViewEditorForm>(fClient.Modules.fViewGenerator, fFontView.get()));
  editor->BeginUpdate();
  // Fills fields of several kinds at once: the weight pair 300 to 700, a single width, a yes/no
  // box, tags, and a feature stored as the number of its tag, 1634167148 for "liga".
  editor->FromIni(
      "[ident]\r\ndispname=Sturdy text faces\r\n\r\n[fields]\r\nregular=1\r\nweightop=between\r\nweightr=700\r\n"
      "weight=300\r\nwidthop=is\r\nwidth=5\r\ninstalled=1\r\nfeatures=1634167148\r\ntags=Sans, -Script\r\n\r\n");
  editor->EndUpdate();
  editor->PrepareScreenshot();
  problems = vt::TakeScreenshots(editor.get(), "ViewEditorForm");
  EXPECT_TRUE(problems.empty()) << ::testing::PrintToString(problems);
  // Comes last because waiting disables fields, which the first set of pictures shows enabled.
  editor->SetWaitState(true);
  problems = vt::TakeScreenshots(editor.get(), "ViewEditorForm-loading");
  EXPECT_TRUE(problems.empty()) << ::testing::PrintToString(problems);
}

}  // namespace
}  // namespace vm::app
