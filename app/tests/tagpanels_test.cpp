// The tag panels' texts, the notification bar and the toolbar, dock and item-view translation
// handlers, offscreen and without the service: the tag search definition, the tags panel's text
// editor, the bar's sizes, button placement and click rules, and what the handlers collect and
// apply (directly and through a language switch of the language manager).
#include <gtest/gtest.h>

#include <QApplication>
#include <QDockWidget>
#include <QLabel>
#include <QMainWindow>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QStandardItemModel>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QTreeView>
#include <filesystem>

#include "app/Ncl/languageextended.h"
#include "app/Ncl/languagehandlers.h"
#include "app/Ncl/languagemanager.h"
#include "app/baseforms/resources.h"
#include "app/baseforms/vmbase.h"
#include "app/datamodule/shared.h"
#include "app/frames/fontnote.h"
#include "app/frames/fonttags.h"
#include "app/frames/fontviews.h"
#include "app/frames/notificationbar.h"
#include "app/frames/tagsearch.h"
#include "app/tests/qtapp.h"
#include "app/tests/screenshot.h"
#include "app/tests/viewrows.h"
#include "app/utils/warningdialog.h"
#include "platform/testsupport/files.h"
#include "platform/testsupport/testroot.h"

namespace vm::app {

// A form that holds the window of the language switch test.
class TLanguageForm : public TVMBaseForm {
  Q_OBJECT
 public:
  TLanguageForm() { setObjectName("LanguageForm"); }
};

namespace {

using typara::TTagList;
using typara::TTagListEntry;
using typara::TTagState;
using typara::tsExcluded;
using typara::tsIncluded;
using typara::tsNormal;

TTagList& Fill(TTagList& aList, std::initializer_list<std::pair<const char*, TTagState>> aTags) {
  int32_t id = 1;
  for (const auto& [name, state] : aTags) aList.Add(new TTagListEntry(id++, name, 1))->State = state;
  return aList;
}

// ---- The tag search definition ----

TEST(TagSearchText, IncludedThenExcludedEachSortedWithoutDuplicates) {
  const struct {
    std::initializer_list<std::pair<const char*, TTagState>> tags;
    const char* text;
  } cases[] = {
      {{{"Sans", tsIncluded}, {"Bold", tsIncluded}, {"Script", tsExcluded}, {"Serif", tsNormal}},
       "[fields]\r\ntags=Bold, Sans,-Script"},
      {{{"Script", tsExcluded}, {"Comic", tsExcluded}}, "[fields]\r\ntags=-Comic,-Script"},
      {{{"Serif", tsNormal}}, "[fields]\r\ntags="},
      {{{"sans", tsIncluded}, {"Sans", tsIncluded}, {" Mono ", tsIncluded}}, "[fields]\r\ntags=Mono, sans"},
      // A name cannot end the line or open a section of the definition.
      {{{"Bold\r\n[ident]", tsIncluded}}, "[fields]\r\ntags=Bold   ident]"},
  };
  for (const auto& c : cases) {
    TTagList tags;
    int32_t marked = -1;
    EXPECT_EQ(BuildTagSearchText(Fill(tags, c.tags), &marked), c.text);
    int32_t expected = 0;
    for (const auto& t : c.tags) expected += t.second != tsNormal;
    EXPECT_EQ(marked, expected) << c.text;
  }
  TTagList longName;
  const std::string name(200, 'x');
  longName.Add(new TTagListEntry(1, name, 1))->State = tsIncluded;
  EXPECT_EQ(BuildTagSearchText(longName), "[fields]\r\ntags=" + std::string(128, 'x'));
}

// ---- The tags panel's text editor ----

TEST(TagText, EditsAgainstTheSelectionsStates) {
  // A on all three selected fonts, B on one, C on none.
  TTagList states;
  Fill(states, {{"A", tsIncluded}, {"B", tsExcluded}, {"C", tsNormal}});
  EXPECT_EQ(states.GetTagsStateString(), "A, *B");
  const struct {
    const char* text;
    const char* add;
    const char* remove;
  } cases[] = {
      {"A, *B", "", ""},
      {"A, *B, C", "C", ""},       // a name not on any font: added to all
      {"A, *B, New", "New", ""},   // a new name becomes a new tag
      {"A", "", "B"},              // left out: removed from the fonts that have it
      {"A, B", "B", ""},           // without the asterisk: added to the others
      {"a, *b", "", ""},           // letter case does not matter
      {"A, *B, *D", "", ""},       // an asterisk on a tag no selected font has: ignored
      {"", "", "A, B"},
      {" , A ,, *B ", "", ""},
  };
  for (const auto& c : cases) {
    const TTagTextEdits edits = ParseTagText(states, c.text);
    EXPECT_EQ(edits.Add, c.add) << c.text;
    EXPECT_EQ(edits.Remove, c.remove) << c.text;
  }
}

// ---- The note panel's question for many fonts ----

// A list of aCount fonts, all selected, under a note panel.
struct TNoteOnList {
  explicit TNoteOnList(int aCount) : shared(resources, TSharedServices{}), frame(nullptr), note(nullptr, &frame, &shared) {
    std::vector<testing::ViewValues> fonts;
    for (int i = 0; i < aCount; ++i) {
      testing::ViewValues v;
      v.fontId = i + 1;
      v.familyId = i + 1;
      v.family = "Family " + std::to_string(i);
      v.fullName = v.family + " Bold";
      fonts.push_back(v);
    }
    frame.TreeController().SetViewData(testing::MakeViewSet(fonts), testing::MakeInfoSet(fonts), true);
    frame.Treeview()->selectAll();
    note.mmoUserNote->setEnabled(true);  // as a reported selection does
  }
  TResourceModule resources;
  TSharedModule shared;
  TFontViewFrame frame;
  TNoteFrame note;
};

// Answers every warning dialog while it lives, Yes or No as told, and counts them.
struct TWarningAnswers {
  TWarningAnswers() {
    timer.setInterval(0);
    QObject::connect(&timer, &QTimer::timeout, [this] {
      auto* dialog = qobject_cast<TWarningDialog*>(QApplication::activeModalWidget());
      if (dialog == nullptr || !dialog->isVisible() || dialog->property("answered").toBool()) return;
      dialog->setProperty("answered", true);
      ++count;
      question = FromQ(dialog->windowTitle()) + " | " + FromQ(dialog->lblMessage->text());
      (yes ? dialog->btnYes : dialog->btnNo)->click();
    });
    timer.start();
  }
  QTimer timer;
  bool yes = false;
  int count = 0;
  std::string question;
};

// Types aText into aEdit key by key, as the user does.
void Type(QWidget* aEdit, const std::string& aText) {
  for (const char c : aText) {
    QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(QChar(c)));
    QApplication::sendEvent(aEdit, &press);
  }
}

TEST(NotePanel, AsksOncePerEditFromAHundredFontsAndARefusalRestoresTheNote) {
  vm::testing::TestApplication();
  TWarningAnswers answers;
  {
    TNoteOnList few(99);
    Type(few.note.mmoUserNote, "Display");
    EXPECT_EQ(answers.count, 0);
    EXPECT_TRUE(few.note.EditPending());
  }
  TNoteOnList many(100);
  Type(many.note.mmoUserNote, "D");
  EXPECT_EQ(answers.count, 1);
  EXPECT_EQ(answers.question,
            "Confirm add note to 100 fonts | You are about to change the Note field on more than 100 fonts. Continue?");
  EXPECT_FALSE(many.note.EditPending());
  EXPECT_EQ(FromQ(many.note.mmoUserNote->toPlainText()), "");  // the stored note again
  // Yes: the rest of the edit asks no more; the next edit asks again.
  answers.yes = true;
  Type(many.note.mmoUserNote, "Dis");
  EXPECT_EQ(answers.count, 2);
  EXPECT_TRUE(many.note.EditPending());
  EXPECT_EQ(FromQ(many.note.mmoUserNote->toPlainText()), "Dis");
  many.note.SaveNote();
  EXPECT_FALSE(many.note.EditPending());
  Type(many.note.mmoUserNote, "p");
  EXPECT_EQ(answers.count, 3);
}

// ---- The notification bar ----

class NotificationBarTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { vm::testing::TestApplication(); }
  void SetUp() override {
    fToolbar = fWindow.addToolBar("Main Toolbar");
    fToolbar->addAction("Tool");
    fWindow.setCentralWidget(new QLabel("fonts"));
    fWindow.resize(1000, 500);
    fBar = new TAppNotificationBar(&fWindow, fToolbar);
    fWindow.show();
    fManager.SetOnActiveChange([this](TAppNotification* aActive) { fBar->SetActiveNotification(aActive); });
  }
  void TearDown() override { fManager.SetOnActiveChange(nullptr); }
  TAppNotification* Make(const std::string& aMessage, TAppNotificationButtons aButtons) {
    TAppNotification* n = fManager.CreateNotification();
    n->fMessage = aMessage;
    n->fButtons = aButtons;
    n->fDefaultText = "Add Font Folder";
    n->fOnClick = [this](TAppNotification*, TAppNotificationButton aButton, bool& aClose) {
      fClicks.push_back(aButton);
      aClose = false;
    };
    return n;
  }
  void Click(QWidget* aWidget, QPoint aPress, QPoint aRelease) {
    QMouseEvent press(QEvent::MouseButtonPress, aPress, aWidget->mapToGlobal(aPress), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QApplication::sendEvent(aWidget, &press);
    QMouseEvent release(QEvent::MouseButtonRelease, aRelease, aWidget->mapToGlobal(aRelease), Qt::LeftButton,
                        Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(aWidget, &release);
  }

  TResourceModule fResources;
  QMainWindow fWindow;
  QToolBar* fToolbar;
  TAppNotificationBar* fBar;
  TAppNotificationManager fManager;
  std::vector<TAppNotificationButton> fClicks;
};

TEST_F(NotificationBarTest, SizesFollowTheMessageTheButtonsAndTheWindow) {
  EXPECT_TRUE(fBar->isHidden());
  TAppNotification* n = Make("One line.", {TAppNotificationButton::nbDefault, TAppNotificationButton::nbClose});
  n->Show();
  ASSERT_EQ(fBar->Active(), n);
  EXPECT_FALSE(fBar->isHidden());
  // One line keeps the text area 30 high: 30 + 2 x 6 + 10.
  EXPECT_EQ(fBar->height(), 52);
  EXPECT_EQ(fBar->y(), fToolbar->geometry().bottom() + 1);
  // Narrower than 1380: 180 narrower than the window, centred.
  EXPECT_EQ(fBar->width(), 1000 - 180);
  EXPECT_EQ(fBar->x(), (fWindow.width() - fBar->width()) / 2);
  // One push button and the close button; the button's text is wider than 56, so it is wider than 72.
  EXPECT_FALSE(fBar->btnDefault->isHidden());
  EXPECT_TRUE(fBar->btnSettings->isHidden());
  EXPECT_TRUE(fBar->btnCancel->isHidden());
  EXPECT_FALSE(fBar->sbBarClose->isHidden());
  const int textWidth = fBar->btnDefault->fontMetrics().horizontalAdvance("Add Font Folder");
  ASSERT_GT(textWidth, 56);
  EXPECT_EQ(fBar->btnDefault->width(), textWidth + 16);
  EXPECT_EQ(fBar->btnDefault->geometry().right() + 1, fBar->width() - 6 - (6 + fBar->sbBarClose->width()));
  EXPECT_EQ(fBar->btnDefault->y(), fBar->height() - fBar->btnCancel->height() - 6);

  // Wider than 1380: 1200, centred.
  fWindow.resize(1500, 500);
  EXPECT_EQ(fBar->width(), 1200);
  EXPECT_EQ(fBar->x(), (fWindow.width() - 1200) / 2);

  // A long message grows the bar; three short buttons keep the least width and shift left in order.
  n->Cancel();
  EXPECT_TRUE(fBar->isHidden());
  std::string longText;
  for (int i = 0; i < 40; ++i) longText += "A long message that wraps over several lines. ";
  TAppNotification* all = Make(longText, {TAppNotificationButton::nbDefault, TAppNotificationButton::nbSettings,
                                          TAppNotificationButton::nbCancel, TAppNotificationButton::nbClose});
  all->fDefaultText = "Fix";
  all->fSettingText = "Set";
  all->fCancelText = "No";
  all->Show();
  EXPECT_GT(fBar->height(), 52);
  EXPECT_EQ(fBar->lblMessage->height(), fBar->height() - 2 * 6 - 10 + 2);
  for (QPushButton* b : {fBar->btnDefault, fBar->btnSettings, fBar->btnCancel}) EXPECT_EQ(b->width(), 72);
  EXPECT_EQ(fBar->btnCancel->geometry().right() + 1, fBar->width() - 6 - 6 - fBar->sbBarClose->width());
  EXPECT_EQ(fBar->btnSettings->geometry().right() + 1 + 6, fBar->btnCancel->x());
  EXPECT_EQ(fBar->btnDefault->geometry().right() + 1 + 6, fBar->btnSettings->x());
  EXPECT_EQ(fBar->lblMessage->geometry().right() + 1, fBar->btnDefault->x() - 6);
}

TEST_F(NotificationBarTest, ClicksReachTheManagerByTheNotificationsRules) {
  TAppNotification* n = Make("Click me.", {TAppNotificationButton::nbDefault, TAppNotificationButton::nbClose});
  n->Show();
  // A click on the surface acts as the default button (the manager reports nbBar as nbDefault).
  Click(fBar, QPoint(60, 30), QPoint(62, 31));
  fBar->btnDefault->click();
  fBar->sbBarClose->click();
  EXPECT_EQ(fClicks, (std::vector<TAppNotificationButton>{TAppNotificationButton::nbDefault,
                                                          TAppNotificationButton::nbDefault,
                                                          TAppNotificationButton::nbCancel}));
  // A press that is released outside the bar is no click.
  fClicks.clear();
  Click(fBar, QPoint(60, 30), QPoint(60, fBar->height() + 40));
  EXPECT_TRUE(fClicks.empty());
  // Raw events without nbBar: the surface does nothing even with a default button; with nbBar
  // the click comes as it is.
  n->fRawEvent = true;
  Click(fBar, QPoint(60, 30), QPoint(60, 30));
  EXPECT_TRUE(fClicks.empty());
  n->fButtons = {TAppNotificationButton::nbDefault, TAppNotificationButton::nbBar};
  Click(fBar, QPoint(60, 30), QPoint(60, 30));
  EXPECT_EQ(fClicks, (std::vector<TAppNotificationButton>{TAppNotificationButton::nbBar}));
}

TEST_F(NotificationBarTest, Screenshot) {
  const struct {
    const char* name;
    TAppNotificationStyle style;
    TAppNotificationButtons buttons;
    const char* message;
  } states[] = {
      {"info", TAppNotificationStyle::nsInfo, {TAppNotificationButton::nbDefault, TAppNotificationButton::nbClose},
       "You can easily add fonts that are stored on your file system or network drive. In the main menu, select "
       "Library and then click Add Font Folder."},
      {"warning", TAppNotificationStyle::nsWarning,
       {TAppNotificationButton::nbDefault, TAppNotificationButton::nbSettings, TAppNotificationButton::nbCancel,
        TAppNotificationButton::nbClose, TAppNotificationButton::nbBar},
       "Typara has detected 3 registry issues"},
      {"error", TAppNotificationStyle::nsError, {TAppNotificationButton::nbClose},
       "There is an issue with Ferrywick. Network support might be unavailable."},
      {"success", TAppNotificationStyle::nsSuccess, {TAppNotificationButton::nbDefault}, "The backup is complete."},
  };
  fWindow.resize(900, 260);
  for (const auto& s : states) {
    TAppNotification* n = Make(s.message, s.buttons);
    n->fStyle = s.style;
    n->fSettingText = "Settings";
    n->fCancelText = "Ignore";
    n->Show();
    const std::vector<std::string> problems = vm::testing::TakeScreenshots(&fWindow, std::string("NotificationBar-") + s.name);
    EXPECT_TRUE(problems.empty()) << ::testing::PrintToString(problems);
    n->Cancel();
  }
}

// ---- The toolbar, dock and item-view handlers ----

class TLanguageWindow : public QMainWindow {
 public:
  TLanguageWindow() {
    setObjectName("LanguageWindow");
    tbMain = addToolBar("Main Toolbar");
    tbMain->setObjectName("tbMain");
    acOpen = new QAction("Open", this);
    acOpen->setObjectName("acOpen");
    acOpen->setToolTip("Open a font");
    tbMain->addAction(acOpen);
    btnBound = new QToolButton(tbMain);
    btnBound->setObjectName("btnBound");
    btnBound->setDefaultAction(acOpen);
    tbMain->addWidget(btnBound);
    btnFree = new QToolButton(tbMain);
    btnFree->setObjectName("btnFree");
    btnFree->setText("Sort");
    btnFree->setToolTip("Sort the list");
    tbMain->addWidget(btnFree);
    btnSeparator = new QToolButton(tbMain);
    btnSeparator->setObjectName("btnSeparator");
    btnSeparator->setText("-");
    tbMain->addWidget(btnSeparator);
    lblSearch = new QLabel("Search By:", tbMain);
    lblSearch->setObjectName("lblSearch");
    tbMain->addWidget(lblSearch);
    dpTags = new QDockWidget("Tags", this);
    dpTags->setObjectName("dpTags");
    dpTags->setToolTip("The tags of the selection");
    addDockWidget(Qt::LeftDockWidgetArea, dpTags);
    vstFonts = new QTreeView(this);
    vstFonts->setObjectName("vstFonts");
    model.setHorizontalHeaderLabels({"Name", "Style", "Size"});
    vstFonts->setModel(&model);
    setCentralWidget(vstFonts);
    vstHidden = new QTreeView(dpTags);
    vstHidden->setObjectName("vstHidden");
    hiddenModel.setHorizontalHeaderLabels({"Tag"});
    vstHidden->setModel(&hiddenModel);
    vstHidden->setHeaderHidden(true);
    dpTags->setWidget(vstHidden);
  }
  std::string Column(int aIndex) const { return FromQ(model.headerData(aIndex, Qt::Horizontal).toString()); }

  QToolBar* tbMain;
  QAction* acOpen;
  QToolButton *btnBound, *btnFree, *btnSeparator;
  QLabel* lblSearch;
  QDockWidget* dpTags;
  QTreeView *vstFonts, *vstHidden;
  QStandardItemModel model, hiddenModel;
};

TLocalizationProperties Collected(QObject* aObject) {
  TLocalizationProperties props;
  EXPECT_TRUE(TLocalizationHandlers::AddProperties(aObject, props)) << FromQ(aObject->objectName());
  return props;
}

TEST(ExtendedHandlers, CollectToolbarItemsDocksAndHeaderSections) {
  vm::testing::TestApplication();
  RegisterExtendedLanguageHandlers();
  TLanguageWindow window;
  window.show();
  // A button bound to an action: only a tool tip of its own.
  EXPECT_EQ(Collected(window.btnBound).fFound, 0u);
  window.btnBound->setToolTip("Opens it");
  TLocalizationProperties bound = Collected(window.btnBound);
  EXPECT_EQ(bound.fFound, static_cast<TItemPropertyTypes>(iptHint));
  EXPECT_EQ(bound.fHint, "Opens it");
  // An unbound button: text and tool tip; a separator nothing.
  TLocalizationProperties free = Collected(window.btnFree);
  EXPECT_EQ(free.fText, "Sort");
  EXPECT_EQ(free.fHint, "Sort the list");
  EXPECT_EQ(Collected(window.btnSeparator).fFound, 0u);
  EXPECT_EQ(Collected(window.tbMain).fText, "Main Toolbar");
  // A text control on a toolbar: its size at 100 % (in Qt's 96-dpi units), text and hint.
  window.lblSearch->setFixedSize(150, 20);
  TLocalizationProperties label = Collected(window.lblSearch);
  EXPECT_TRUE(label.Has(iptSize));
  EXPECT_EQ(label.fWidth, static_cast<int32_t>(std::lround(150 / HandlerScale(window.lblSearch))));
  EXPECT_EQ(label.fText, "Search By:");
  // A dock's title and hint; a view's header sections in column order, none when hidden.
  TLocalizationProperties dock = Collected(window.dpTags);
  EXPECT_EQ(dock.fText, "Tags");
  EXPECT_EQ(dock.fHint, "The tags of the selection");
  EXPECT_EQ(Collected(window.vstFonts).fColumns, (std::vector<std::string>{"Name", "Style", "Size"}));
  EXPECT_FALSE(Collected(window.vstHidden).Has(iptColumns));
  // Objects of no handler's kind stay unclaimed.
  QObject plain;
  TLocalizationProperties none;
  EXPECT_FALSE(TLocalizationHandlers::AddProperties(&plain, none));
}

TEST(ExtendedHandlers, ApplyHeaderTextsOnlyWhenTheViewHasTheColumns) {
  vm::testing::TestApplication();
  RegisterExtendedLanguageHandlers();
  TLanguageWindow window;
  TDetailedTranslationItem two;
  two.AddColumn("Nom");
  two.AddColumn("Style FR");
  EXPECT_TRUE(TLocalizationHandlers::SetProperties(window.vstFonts, two));
  EXPECT_EQ(window.Column(0), "Nom");
  EXPECT_EQ(window.Column(1), "Style FR");
  EXPECT_EQ(window.Column(2), "Size");
  TDetailedTranslationItem four;
  for (const char* t : {"A", "B", "C", "D"}) four.AddColumn(t);
  EXPECT_TRUE(TLocalizationHandlers::SetProperties(window.vstFonts, four));
  EXPECT_EQ(window.Column(0), "Nom");
  EXPECT_EQ(window.Column(2), "Size");
  // A hidden header receives no texts.
  TDetailedTranslationItem one;
  one.AddColumn("Etiquette");
  EXPECT_TRUE(TLocalizationHandlers::SetProperties(window.vstHidden, one));
  EXPECT_EQ(FromQ(window.hiddenModel.headerData(0, Qt::Horizontal).toString()), "Tag");
}

TEST(ExtendedHandlers, ALanguageSwitchRetranslatesToolbarDockAndHeader) {
  vm::testing::TestApplication();
  const std::filesystem::path folder = vm::testing::TestRoot() / "Lang";
  std::filesystem::create_directories(folder);
  vm::testing::WriteWholeFile(folder / "lang.en", "_meta.locale = \"en\";\n_meta.language = \"English\";\n");
  vm::testing::WriteWholeFile(folder / "lang.de",
                          "_meta.locale = \"de\";\n_meta.language = \"Deutsch\";\n"
                          "Forms.LanguageForm.win.tbMain = \"Hauptleiste\";\n"
                          "Forms.LanguageForm.win.tbMain.btnFree = \"Sortieren\";\n"
                          "Forms.LanguageForm.win.tbMain.btnFree.Hint = \"Die Liste sortieren\";\n"
                          "Forms.LanguageForm.win.tbMain.lblSearch = \"Suchen nach:\";\n"
                          "Forms.LanguageForm.win.dpTags = \"Etiketten\";\n"
                          "Forms.LanguageForm.win.vstFonts.Columns[0] = \"Name\";\n"
                          "Forms.LanguageForm.win.vstFonts.Columns[1] = \"Stil\";\n"
                          "Forms.LanguageForm.win.vstFonts.Columns[2] = \"Groesse\";\n");
  TLanguageManager::Instance().Load(folder.string());
  {
    TLanguageForm form;
    auto* window = new TLanguageWindow;
    window->setParent(&form);
    window->setObjectName("win");
    form.show();
    ASSERT_TRUE(TLanguageManager::Instance().TrySetLang("de", false));
    EXPECT_EQ(FromQ(window->tbMain->windowTitle()), "Hauptleiste");
    EXPECT_EQ(FromQ(window->btnFree->text()), "Sortieren");
    EXPECT_EQ(FromQ(window->btnFree->toolTip()), "Die Liste sortieren");
    EXPECT_EQ(FromQ(window->lblSearch->text()), "Suchen nach:");
    EXPECT_EQ(FromQ(window->dpTags->windowTitle()), "Etiketten");
    EXPECT_EQ(window->Column(1), "Stil");
    EXPECT_EQ(window->Column(2), "Groesse");
  }
  TLanguageManager::FreeInstance();
}

}  // namespace
}  // namespace vm::app

#include "tagpanels_test.moc"
