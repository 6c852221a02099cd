// Typara's main window on the real service and client library: its panels by object name, its
// menu and status texts, the quick-search view the service compiles, the factory layout stored on
// the first show, and the layout saved on closing restored equal by the next window.
#include <QApplication>
#include <QDockWidget>
#include <QHeaderView>
#include <QMenuBar>

#include "app/baseforms/resources.h"
#include "app/baseforms/smalldialogs.h"
#include "app/datamodule/fontoperations.h"
#include "app/datamodule/shared.h"
#include "app/forms/layoutmanager.h"
#include "app/forms/operationstatus.h"
#include "app/forms/welcome.h"
#include "app/frames/fontviews.h"
#include "app/gui/mainform.h"
#include "app/tests/modaldriver.h"
#include "app/tests/moduleservice.h"
#include "app/typara/layoutmanager.h"
#include "app/typara/popuppanel.h"
#include "common/helpers/inifiles.h"
#include "common/utils/messagedialog.h"

namespace vm::app {
namespace {

using namespace typara::servicetest;
using vm::moduletest::TMainLoop;

// Builds what a main window needs beside the client: the resource module and the shared module
// with its actions. Each test creates its own windows and lets them go before TearDown, since a
// window refers to both modules.
class MainFormE2ETest : public ModulesE2ETest {
 protected:
  void SetUp() override {
    ModulesE2ETest::SetUp();
    // A skip or fatal failure in the base SetUp only returns from that function. Without this
    // check the lines below would go on and use a client that may not be there.
    if (IsSkipped() || HasFatalFailure()) return;
    ASSERT_TRUE(TMainLoop::RunUntil([&] { return Settings().SettingsLoaded(); }));
    // The palette belongs to the whole application and a window's theme may change it, so it is
    // kept here and put back in TearDown for the tests that follow.
    fPalette = QApplication::palette();
    fResources = std::make_unique<TResourceModule>();
    fShared = std::make_unique<TSharedModule>(*fResources, TSharedServices{Settings().Wrapper(), &fClient.Modules, ""});
  }
  void TearDown() override {
    // Reverse order of creation: the shared module was given the resource module and the client's
    // modules, so it has to go before either of them.
    fShared.reset();
    fResources.reset();
    QApplication::setPalette(fPalette);
    ModulesE2ETest::TearDown();
  }
  typara::TTyparaSettings& Settings() { return *fClient.Modules.fSettings; }
  std::unique_ptr<TMainFormTypara> NewWindow() {
    return std::make_unique<TMainFormTypara>(*fShared, *fResources, TMainFormServices{&fClient.Modules, {}});
  }
  // Each panel as "name: area shown|hidden floating?".
  static std::vector<std::string> Arrangement(const TMainFormTypara& aWindow) {
    std::vector<std::string> out;
    for (QDockWidget* panel : aWindow.Panels()) {
      const Qt::DockWidgetArea area = aWindow.dockWidgetArea(panel);
      // isHidden tells whether the panel itself was hidden; isVisible would also be false for each
      // panel of a window that is not on screen. The area is Qt's number, so Zoom docked on the
      // right reads "dpZoom: 2 shown".
      out.push_back(panel->objectName().toStdString() + ": " + std::to_string(static_cast<int>(area)) +
                    (panel->isHidden() ? " hidden" : " shown") + (panel->isFloating() ? " floating" : ""));
    }
    return out;
  }

  std::unique_ptr<TResourceModule> fResources;
  std::unique_ptr<TSharedModule> fShared;
  QPalette fPalette;
};

// Finds a menu by its exact text, ampersand included. The result is null when no action matches
// and also when the matching action has no submenu.
QMenu* Submenu(const QList<QAction*>& aActions, const char* aText) {
  for (QAction* a : aActions)
    if (a->text() == aText) return a->menu();
  return nullptr;
}

// Separators are left out, so the expected lists name only the entries a user can choose.
std::vector<std::string> Texts(const QList<QAction*>& aActions) {
  std::vector<std::string> texts;
  for (QAction* a : aActions)
    if (!a->isSeparator()) texts.push_back(a->text().toStdString());
  return texts;
}

TEST_F(MainFormE2ETest, PanelsMenusStatusTextsAndTheFactoryLayoutOfTheFirstShow) {
  // Gives the service fonts to count, which the statistics check at the end relies on.
  ASSERT_NO_FATAL_FAILURE(IndexFontFolders());
  auto window = NewWindow();
  window->show();
  ASSERT_TRUE(TMainLoop::RunUntil([&] { return window->isVisible(); }));

  // The panels by object name, with their captions and frames.
  const std::vector<std::pair<std::string, std::string>> panels = {
      {"dpViews", "Views"},       {"dpGroups", "Groups"},   {"dpFontTags", "Tags"},
      {"dpTagsSearch", "Tag Search"}, {"dpCharacters", "Characters"}, {"dpSample", "Sample"},
      {"dpZoom", "Zoom"},         {"dpInformation", "Information"}, {"dpIntegrity", "Integrity"},
      {"dpNote", "Note"}};
  for (const auto& [name, caption] : panels) {
    // The object names matter beyond this test: QMainWindow's saved state identifies docks by
    // them, so a renamed panel would not be found in a stored layout.
    auto* panel = window->findChild<QDockWidget*>(QString::fromStdString(name));
    ASSERT_NE(panel, nullptr) << name;
    EXPECT_EQ(panel->windowTitle().toStdString(), caption);
  }
  EXPECT_NE(window->findChild<QWidget*>("FontViewFrame"), nullptr);
  EXPECT_NE(window->findChild<QWidget*>("FontIntegrity"), nullptr);
  EXPECT_NE(window->findChild<QWidget*>("CharacterGridFrame"), nullptr);

  // The first show hid six panels and stored that arrangement as the factory layout.
  std::vector<std::string> shown;
  for (QDockWidget* panel : window->Panels())
    if (!panel->isHidden()) shown.push_back(panel->objectName().toStdString());
  EXPECT_EQ(shown, (std::vector<std::string>{"dpViews", "dpGroups", "dpCharacters", "dpSample"}));
  EXPECT_EQ(Settings().ReadInteger("layout.factory", "layout.version", 0), 8);
  // No panel has moved since the first show, so the stored text must still equal the window's
  // present arrangement.
  EXPECT_EQ(Settings().ReadString("layout.factory", "dockpositions", ""), window->GetDockLayout());

  // Menus and status texts.
  EXPECT_EQ(Texts(window->tbMenu->actions()),
            (std::vector<std::string>{"&File", "&Edit", "&View", "&Library", "&Tools", "&Help"}));
  QMenu* view = Submenu(window->tbMenu->actions(), "&View");
  ASSERT_NE(view, nullptr);
  EXPECT_EQ(Texts(view->actions()),
            (std::vector<std::string>{"&Panels", "&Toolbars", "&Sort by", "&Load Layout", "S&ave Layout",
                                      "Layout &Manager", "T&heme", "Hide &Font Preview", "&Reset Font Sizes"}));
  ASSERT_NE(Submenu(view->actions(), "T&heme"), nullptr);
  EXPECT_EQ(Texts(Submenu(view->actions(), "T&heme")->actions()),
            (std::vector<std::string>{"&Auto", "&Light", "Dar&k", "Polar &Dark", "&System"}));
  ASSERT_NE(Submenu(window->tbMenu->actions(), "&Library"), nullptr);
  EXPECT_EQ(Texts(Submenu(window->tbMenu->actions(), "&Library")->actions()),
            (std::vector<std::string>{"&Add Font Folder", "&Font Folders", "&Refresh Font Folders", "Select &Duplicates"}));
  EXPECT_EQ(window->btnSearchBy->text().toStdString(), "Font Name");
  EXPECT_EQ(window->beSearch->placeholderText().toStdString(), "Quick Search");
  EXPECT_EQ(window->lblFontSelectionInfo->text().toStdString(), "No font selected");
  EXPECT_TRUE(window->lblFontOperationIssues->isHidden());
  EXPECT_EQ(window->windowTitle().left(6).toStdString(), "Typara");
  // The panel toggles follow the panels.
  ASSERT_TRUE(TMainLoop::RunUntil([&] { return fShared->acViewViewsToggle->isChecked(); }));
  EXPECT_FALSE(fShared->acViewZoomToggle->isChecked());
  // The action shows the panel at once, but its own tick follows only after the main loop has run,
  // so the tick is waited for.
  fShared->acViewZoomToggle->trigger();
  EXPECT_FALSE(window->dpZoom->isHidden());
  ASSERT_TRUE(TMainLoop::RunUntil([&] { return fShared->acViewZoomToggle->isChecked(); }));
  // The library statistics as the service counts them (available fonts; loaded and unknown active ones).
  const auto expected = [] {
    const int fonts = std::stoi(Sql("SELECT COUNT(*) FROM fonts WHERE available = 'Y';"));
    const int active = std::stoi(Sql("SELECT (SELECT COUNT(*) FROM fonts WHERE loaded = 'Y') + "
                                     "(SELECT COUNT(*) FROM active_unknown);"));
    return std::to_string(fonts) + " fonts, " + std::to_string(active) + " active";
  };
  EXPECT_TRUE(TMainLoop::RunUntil([&] { return window->lblStatistics->text().toStdString() == expected(); }))
      << window->lblStatistics->text().toStdString() << " / " << expected();
  fShared->acExit->trigger();
}

// Counts the view requests the list has sent. Each real change of text or category may add exactly
// one, and the fonts that come back are compared with a direct query of the database.
TEST_F(MainFormE2ETest, TheQuickSearchSendsItsViewDefinitionOncePerChange) {
  ASSERT_NO_FATAL_FAILURE(IndexFontFolders());
  auto window = NewWindow();
  window->show();
  TFontViewFrame& list = *window->FontViewFrame;
  // The window asks for the active fonts first.
  const int32_t start = list.Requests();
  ASSERT_EQ(start, 1);
  // Applies the text directly, so the request counter can be checked right after the call without
  // waiting for the main loop.
  const auto search = [&](const QString& aText) {
    window->beSearch->setText(aText);
    window->ApplySearchText();
  };
  const auto answered = [&] {
    return TMainLoop::RunUntil([&] { return list.Answered(); });
  };
  // The list sorts by its own column, so the ids are put in numeric order and written one per
  // line, the form in which Sql returns its rows.
  const auto ids = [&] {
    TBasicFontList fonts;
    list.Controller().GetSortedFontList(&fonts, true, true, false, 0);
    std::vector<int32_t> sorted;
    for (const TBasicFontInfo& font : fonts) sorted.push_back(static_cast<int32_t>(font.fFontId));
    std::sort(sorted.begin(), sorted.end());
    std::string text;
    for (int32_t id : sorted) text += std::to_string(id) + "\n";
    return text;
  };

  // By font name: the family and style of each font, as the service's view query joins them.
  search("  Sans Bold ");
  ASSERT_EQ(list.Requests(), start + 1);
  ASSERT_TRUE(answered());
  EXPECT_EQ(list.CaptionText(), "Quick Search > By Font Name");
  // The pattern is matched against family and style joined by a space, so "Sans Bold" also finds
  // the family "DejaVu Sans" with the style "Bold", where neither part alone contains the text.
  const std::string bySansBold = Sql(
      "SELECT T1.id FROM fonts T1, fonts_data T2, families T3 WHERE T1.id = T2.font_id AND T2.family_id = T3.id AND "
      "(T3.name || ' ' || T2.style) LIKE '%Sans Bold%' ORDER BY 1;");
  // Without a match the next comparison would hold for two empty texts and prove nothing.
  EXPECT_FALSE(bySansBold.empty());
  EXPECT_EQ(ids(), bySansBold);

  // The same trimmed text sends nothing; another category sends again; a line break cannot add keys.
  search("Sans Bold");
  EXPECT_EQ(list.Requests(), start + 1);
  // Changing the category with a text in the box sends a request of its own. With the first search
  // that makes start + 2, and the next text makes start + 3.
  window->miFamily->trigger();
  EXPECT_EQ(Settings().ReadString("quicksearch", "category", ""), "family");
  EXPECT_EQ(window->btnSearchBy->text().toStdString(), "Family");
  search("DejaVu\r\nweightop=is\r\nweight=700");
  ASSERT_EQ(list.Requests(), start + 3);
  ASSERT_TRUE(answered());
  EXPECT_EQ(list.CaptionText(), "Quick Search > By Family Name");
  // Were the line breaks passed on, the text would end at "DejaVu" and fonts could match. An empty
  // answer shows that the whole text was taken as one name.
  EXPECT_EQ(ids(), "") << "no family is named so";
  search("DejaVu");
  ASSERT_TRUE(answered());
  EXPECT_EQ(ids(), Sql("SELECT T2.font_id FROM fonts_data T2, families T3 WHERE T2.family_id = T3.id AND "
                       "T3.name LIKE '%DejaVu%' ORDER BY 1;"));
  // Clearing the text sends the empty definition once: no fonts.
  search("");
  // The "DejaVu" search was the fourth request and clearing the text is the fifth.
  ASSERT_EQ(list.Requests(), start + 5);
  ASSERT_TRUE(answered());
  EXPECT_EQ(ids(), "");
  // Blanks trim to the same empty text, so the counter stays where it was.
  search("   ");
  EXPECT_EQ(list.Requests(), start + 5);
  window->close();
}

// The first window is rearranged and closed, then a second one is built from the settings alone.
// Equal Arrangement texts mean that area, visibility and floating state of each panel survived.
TEST_F(MainFormE2ETest, TheLayoutSavedOnClosingIsRestoredEqualByTheNextWindow) {
  std::vector<std::string> arranged;
  std::string layout;
  {
    auto window = NewWindow();
    window->show();
    ASSERT_TRUE(TMainLoop::RunUntil([&] { return window->isVisible(); }));
    // The first show must have stored the factory layout, as it is loaded by name further down.
    ASSERT_FALSE(Settings().ReadString("layout.factory", "dockpositions", "").empty());
    const std::vector<std::string> firstShown = Arrangement(*window);
    // Rearranged: Zoom shown on the right, Views moved to the bottom, Groups closed, Note floating.
    window->addDockWidget(Qt::RightDockWidgetArea, window->dpZoom);
    window->dpZoom->show();
    window->addDockWidget(Qt::BottomDockWidgetArea, window->dpViews);
    window->dpGroups->close();
    window->dpNote->show();
    window->dpNote->setFloating(true);
    // Lets the pending layout events run before the arrangement is recorded; the text taken here
    // is later compared with the one written on closing.
    QApplication::processEvents();
    arranged = Arrangement(*window);
    layout = window->GetDockLayout();
    window->close();
    // Closing saves under the id "default", apart from "factory", which keeps the arrangement of
    // the first show.
    EXPECT_EQ(Settings().ReadString("layout.default", "dockpositions", ""), layout);
    EXPECT_EQ(Settings().ReadInteger("layout.default", "layout.version", 0), 8);
    // The factory layout brings the first show's arrangement back (sizes follow the window's).
    window->show();
    // The window leaves its scope in the factory arrangement without a second close. The next
    // window must still come up with the rearranged one, so loading a layout may not overwrite the
    // default.
    ASSERT_TRUE(window->LoadLayout("factory"));
    EXPECT_EQ(Arrangement(*window), firstShown);
  }
  Settings().SetNotificationsEnabled(true);
  auto next = NewWindow();
  next->show();
  ASSERT_TRUE(TMainLoop::RunUntil([&] { return next->isVisible(); }));
  EXPECT_EQ(Arrangement(*next), arranged);
  EXPECT_EQ(next->dockWidgetArea(next->dpViews), Qt::BottomDockWidgetArea);
  EXPECT_TRUE(next->dpNote->isFloating());
  // A dock layout text that cannot be read changes nothing and says so.
  EXPECT_FALSE(next->SetDockLayout("not a layout"));
  // The arrangement is compared as well as the return value, since a failed read could otherwise
  // leave some panels moved.
  EXPECT_EQ(Arrangement(*next), arranged);
  next->close();
}

// The first window shows the welcome dialog and the test clears its startup box. The second window
// reads the stored setting and must not create the dialog.
TEST_F(MainFormE2ETest, TheWelcomeDialogFollowsTheFirstShowUntilSwitchedOff) {
  {
    auto window = NewWindow();
    window->show();
    // The dialog comes after show has returned, so it is waited for.
    ASSERT_TRUE(TMainLoop::RunUntil([&] { return window->WelcomeDialog() && window->WelcomeDialog()->isVisible(); }));
    auto* welcome = qobject_cast<TWelcomeForm*>(window->WelcomeDialog());
    ASSERT_NE(welcome, nullptr);
    welcome->cbShowStartup->setChecked(false);
    welcome->close();
    // Once closed, the dialog is also dropped by the window: the accessor goes back to null
    // instead of returning a hidden form.
    ASSERT_TRUE(TMainLoop::RunUntil([&] { return !window->WelcomeDialog(); }));
    EXPECT_FALSE(Settings().ReadBool("startup", "showwelcome", true));
    window->close();
  }
  auto next = NewWindow();
  next->show();
  ASSERT_TRUE(TMainLoop::RunUntil([&] { return next->isVisible(); }));
  // Gives a dialog posted by the show the chance to appear before its absence is checked.
  QApplication::processEvents();
  EXPECT_EQ(next->WelcomeDialog(), nullptr);
  // The layout manager opens from its action with the window's layouts.
  bool opened = false;
  // Has to be set up before the trigger: the action runs the dialog modally and returns only after
  // the dialog has closed, which the click in this handler brings about.
  vm::testing::WhenModalAppears([&](QWidget* aModal) {
    auto* form = qobject_cast<TLayoutManagerForm*>(aModal);
    opened = form != nullptr;
    if (form) form->btnClose->click();
  }, next.get());
  fShared->acViewManageLayouts->trigger();
  EXPECT_TRUE(opened);
  next->close();
}

// An operation is made to look active by handing status reports to the popup panel, with no font
// being installed. Closing must then ask, and follow the answer.
TEST_F(MainFormE2ETest, ClosingDuringAFontOperationAsksFirst) {
  auto window = NewWindow();
  window->show();
  ASSERT_TRUE(TMainLoop::RunUntil([&] { return window->isVisible(); }));
  TIniFile report;
  report.SetText("[fontoperator]\noperationid=1\n");
  window->PopupPanel()->StatusReportReady(nullptr, &report);
  // The second report carries a new operation id, the active mark and 5 queued fonts. The panel
  // has to count as active before the close, or no question would be due.
  report.SetText("[fontoperator]\nactive=1\noperationid=2\noperation=0\nnumqueued=5\n");
  window->PopupPanel()->StatusReportReady(nullptr, &report);
  ASSERT_TRUE(window->PopupPanel()->InstallerActive());
  std::vector<std::string> asked;
  int32_t answer = mrNo;
  // Stands in for the message box. It captures answer by reference, so the same hook says No to
  // the first close and Yes to the second.
  const TMessageDialogHook old = SetMessageDialogHook([&](std::string_view aMessage, TMsgDlgType, TMsgDlgButtons, int32_t) {
    asked.emplace_back(aMessage);
    return answer;
  });
  window->close();
  // No keeps the window open, and the question was put just once.
  EXPECT_TRUE(window->isVisible());
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_NE(asked[0].find("wait for the current font operation"), std::string::npos);
  answer = mrYes;
  window->close();
  EXPECT_FALSE(window->isVisible());
  SetMessageDialogHook(old);
}

// The window's operations work on the fonts chosen in the list, so they must hold the list's
// controller in each view mode. The controller is fetched from the list again after each switch.
TEST_F(MainFormE2ETest, TheOperationsFollowTheFontList) {
  auto window = NewWindow();
  TFontViewFrame& list = *window->FontViewFrame;
  TFontOperations& operations = *window->FontOperations();
  EXPECT_EQ(operations.Controller(), &list.Controller());
  list.SetViewMode(TViewMode::vmGrid);
  EXPECT_EQ(operations.Controller(), &list.Controller());
  list.SetViewMode(TViewMode::vmDetails);
  EXPECT_EQ(operations.Controller(), &list.Controller());
  // The list's menu is the operations' one, with the view commands at its end.
  std::vector<std::string> entries;
  for (QAction* a : list.pmListPopup->actions())
    if (!a->isSeparator()) entries.push_back(a->text().toStdString());
  ASSERT_FALSE(entries.empty());
  // Checking the first and the last entry shows that both parts are there and in the right order:
  // installing from the operations, the icon view from the list.
  EXPECT_EQ(entries.front(), fShared->acInstall->text().toStdString());
  EXPECT_EQ(entries.back(), list.acViewIcons->text().toStdString());
  EXPECT_EQ(fShared->FontOperations(), &operations);
  ASSERT_NE(window->OperationStatusForm(), nullptr);
  // The issues label opens the list of failures.
  window->OperationStatusForm()->Add("DejaVu Sans Bold", foInstall, 11);
  window->lblFontOperationIssues->click();
  EXPECT_TRUE(window->OperationStatusForm()->isVisible());
  // The shared module outlives the window that owns the operations. Its pointer must be cleared
  // when the window goes, or its actions would reach a destroyed object.
  window.reset();
  EXPECT_EQ(fShared->FontOperations(), nullptr);
}

TEST_F(MainFormE2ETest, TheSortByMenuListsTheListsColumnsAndSortsByTheChosenOne) {
  // Keeps the welcome dialog from opening over the window during this test.
  Settings().WriteBool("startup", "showwelcome", false);
  auto window = NewWindow();
  window->show();
  ASSERT_TRUE(TMainLoop::RunUntil([&] { return window->isVisible(); }));
  auto* sortBy = window->findChild<QMenu*>("miSortBy");
  ASSERT_NE(sortBy, nullptr);
  EXPECT_TRUE(sortBy->isEnabled());
  const QTreeView& tree = *window->FontViewFrame->Treeview();
  // The menu fills itself on aboutToShow, so the signal is emitted before reading it. Each entry
  // becomes "caption/column", with "* " in front if ticked; the column comes from the action's
  // data, not from its place in the menu.
  const auto items = [&] {
    emit sortBy->aboutToShow();
    std::vector<std::string> texts;
    for (QAction* a : sortBy->actions())
      texts.push_back((a->isChecked() ? "* " : "") + a->text().toStdString() + "/" + std::to_string(a->data().toInt()));
    return texts;
  };
  // One item per column, hidden ones included, captioned by the header; the sort column ticked.
  std::vector<std::string> expected;
  const int sorted = tree.header()->sortIndicatorSection();
  for (int c = 0; c < tree.model()->columnCount(); ++c)
    expected.push_back((c == sorted ? "* " : "") + tree.model()->headerData(c, Qt::Horizontal).toString().toStdString() +
                       "/" + std::to_string(c));
  EXPECT_EQ(items(), expected);
  EXPECT_EQ(static_cast<int>(expected.size()), ctColumnCount);

  // Choosing another column sorts by it, ascending, and keeps it in the settings.
  const int other = sorted == 1 ? 2 : 1;
  // Sorting is set to descending first, so the ascending order expected below can come only from
  // choosing the menu item.
  window->FontViewFrame->Treeview()->SetSortColumn(sorted, Qt::DescendingOrder);
  emit sortBy->aboutToShow();
  // The menu lists the columns in order, so the index of an action is also its column.
  sortBy->actions()[other]->trigger();
  EXPECT_EQ(tree.header()->sortIndicatorSection(), other);
  EXPECT_EQ(tree.header()->sortIndicatorOrder(), Qt::AscendingOrder);
  EXPECT_EQ(Settings().ReadInteger("fontlist", "columns.sortindex", -1), other);
  // 0 is the value of Qt::AscendingOrder.
  EXPECT_EQ(Settings().ReadInteger("fontlist", "columns.sortdirection", -1), 0);
  const std::vector<std::string> again = items();
  // The menu has been filled several times by now; growing lists would show here as a multiple of
  // the column count.
  ASSERT_EQ(again.size(), expected.size());  // rebuilt, not appended
  EXPECT_EQ(again[static_cast<size_t>(other)].rfind("* ", 0), 0u);
  window->close();
}

// Drives the save dialog through a new name, an existing name answered with No and then Yes, and a
// blank name. The stored dock text shows each time whether anything was saved.
TEST_F(MainFormE2ETest, SaveLayoutAsksForANameAndSavesTheArrangementUnderIt) {
  Settings().WriteBool("startup", "showwelcome", false);
  auto window = NewWindow();
  window->show();
  ASSERT_TRUE(TMainLoop::RunUntil([&] { return window->isVisible(); }));
  ASSERT_TRUE(fShared->acViewSaveDockLayout->isEnabled());
  // Types a name into the dialog and presses OK. The handler is registered first because the
  // trigger does not return while the modal dialog is open.
  const auto saveAs = [&](const std::string& aName) {
    vm::testing::WhenModalAppears([&](QWidget* aModal) {
      auto* dialog = qobject_cast<TSaveDockLayout*>(aModal);
      ASSERT_NE(dialog, nullptr);
      dialog->cmbLayoutName->setEditText(QString::fromStdString(aName));
      dialog->btnOK->click();
    });
    fShared->acViewSaveDockLayout->trigger();
  };
  const auto names = [&] {
    std::vector<std::string> list;
    window->LayoutManager()->GetLayoutNames(list);
    return list;
  };
  window->dpZoom->show();
  // The bar character is not kept in a layout name; it is stored as a hyphen, and the name with
  // the hyphen is the one to look up from here on.
  saveAs("Evening|late");
  ASSERT_TRUE(TMainLoop::RunUntil([&] { return names() == std::vector<std::string>{"Evening-late"}; }));
  const std::string id = window->LayoutManager()->Layouts().IdByName("Evening-late");
  EXPECT_EQ(Settings().ReadString("layout." + id, "dockpositions", ""), window->GetDockLayout());

  // An existing name asks first: No saves nothing, Yes saves over it.
  window->dpZoom->hide();
  {
    // Answers each question with No until Answer is changed, and counts them. The scope ends the
    // recording before the blank name is tried.
    TRecordedMessages messages(mrNo);
    saveAs("Evening-late");
    EXPECT_EQ(messages.Messages.size(), 1u);
    QApplication::processEvents();
    // Zoom was hidden after the first save, so the stored text and the window differ as long as
    // nothing was written.
    EXPECT_NE(Settings().ReadString("layout." + id, "dockpositions", ""), window->GetDockLayout());
    messages.Answer = mrYes;
    saveAs("Evening-late");
  }
  // The id is looked up by name on each poll, so the check holds whether saving over a layout
  // keeps its id or gives a new one.
  ASSERT_TRUE(TMainLoop::RunUntil(
      [&] { return Settings().ReadString("layout." + window->LayoutManager()->Layouts().IdByName("Evening-late"), "dockpositions", "") == window->GetDockLayout(); }));
  // Saving over the layout must replace it, not add a second entry with the same name.
  EXPECT_EQ(names(), std::vector<std::string>{"Evening-late"});
  // A blank name saves nothing.
  saveAs("  ");
  // A layout saved by mistake would reach the manager's list only through the event loop, so
  // pending events run before the names are compared.
  QApplication::processEvents();
  EXPECT_EQ(names(), std::vector<std::string>{"Evening-late"});
  window->close();
}

}  // namespace
}  // namespace vm::app
