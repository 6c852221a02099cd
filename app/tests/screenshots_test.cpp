// Every window of the client foundation rendered offscreen in the light and a dark palette, at the
// process's scale (the suite runs once more with QT_SCALE_FACTOR=2), each checked for texts that
// do not fit; and the checker itself against windows that are too small.
#include <gtest/gtest.h>

#include <QApplication>
#include <QGroupBox>
#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QPushButton>
#include <QStyleFactory>
#include <QToolButton>
#include <QVBoxLayout>
#include <memory>

#include "app/baseforms/resources.h"
#include "app/baseforms/smalldialogs.h"
#include "app/controls/animatedloader.h"
#include "app/controls/colorbutton.h"
#include "app/datamodule/shared.h"
#include "app/fonttreeview/fonttreeview.h"
#include "app/fonttreeview/headerpopup.h"
#include "app/forms/about.h"
#include "app/forms/deletefonts.h"
#include "app/forms/errorreport.h"
#include "app/forms/gotocodepoint.h"
#include "app/forms/groupdialogs.h"
#include "app/forms/ignoredfontsform.h"
#include "app/forms/integrityframe.h"
#include "app/forms/invalidresview.h"
#include "app/forms/operationstatus.h"
#include "app/forms/pluginform.h"
#include "app/forms/registryfixerform.h"
#include "app/forms/renametag.h"
#include "app/forms/saveview.h"
#include "app/forms/welcome.h"
#include "app/frames/fontviews.h"
#include "app/gui/mainform.h"
#include "app/gui/splashscreen.h"
#include "app/tests/modaldriver.h"
#include "app/tests/qtapp.h"
#include "app/tests/screenshot.h"
#include "app/tests/shellfake.h"
#include "app/tests/viewrows.h"
#include "app/typara/popuppanel.h"
#include "app/utils/richtextdialog.h"
#include "app/utils/textformat.h"
#include "app/utils/warningdialog.h"
#include "common/helpers/inifiles.h"
#include "common/tallowmere/summarygenerator/summary.h"

namespace vm::app {
namespace {

namespace vt = vm::testing;

// The tests in this file call this first, because a QWidget may only be created once a
// QApplication exists. Setting Fusion explicitly keeps text metrics and frame sizes from depending
// on the desktop's own style. QApplication takes ownership of the style object.
QApplication& App() {
  QApplication& app = vt::TestApplication();
  QApplication::setStyle(QStyleFactory::create("Fusion"));
  return app;
}

void ExpectShot(QWidget* aWindow, const std::string& aName) { vt::ExpectScreenshots(aWindow, aName); }

// Builds four deliberate faults in one small window, expects each to be reported, then cures them
// one by one and expects an empty list. The second half matters as much as the first: a checker
// that reports too much would make the other tests here useless.
TEST(Screenshots, CheckerFindsTextsThatDoNotFitAndChildrenOutside) {
  App();
  QWidget window;
  window.resize(200, 120);
  // 32 characters in a box 40 pixels wide cannot fit at a readable font size.
  auto* label = new QLabel("A label far too long for its box", &window);
  label->setGeometry(4, 4, 40, 20);
  // The ampersand marks a shortcut and is not drawn, which is why the expectation below looks for
  // the text without it.
  auto* button = new QPushButton("&Overwrite everything", &window);
  button->setGeometry(4, 30, 50, 24);
  auto* box = new QGroupBox("A group box title that is long", &window);
  box->setGeometry(4, 60, 60, 40);
  auto* outside = new QLabel("x", &window);
  // Reaches 190 + 30 = 220 across and 110 + 20 = 130 down, beyond the window's 200 by 120.
  outside->setGeometry(190, 110, 30, 20);
  window.show();
  const std::vector<std::string> problems = vt::TextFitProblems(&window);
  // True if one of the problems contains the text. Only a fragment is compared, so the rest of the
  // checker's wording can change without breaking the test.
  const auto mentions = [&](const std::string& aText) {
    return std::any_of(problems.begin(), problems.end(), [&](const std::string& p) { return p.find(aText) != std::string::npos; });
  };
  EXPECT_TRUE(mentions("far too long")) << ::testing::PrintToString(problems);
  EXPECT_TRUE(mentions("Overwrite everything"));
  EXPECT_TRUE(mentions("group box title"));
  EXPECT_TRUE(mentions("outside its parent"));
  // Label and button grow to the size their text asks for, the group box is hidden, and the outer
  // label moves so that it ends at 180 by 100, inside the window. Hidden widgets must therefore
  // not be reported.
  label->adjustSize();
  button->adjustSize();
  box->hide();
  outside->move(150, 80);
  EXPECT_EQ(vt::TextFitProblems(&window), std::vector<std::string>{});
}

// A source of view names that answers only when the test says so. It keeps the callback instead of
// calling it, which lets the form be shot in its waiting state; an abort drops the callback, so
// ready may only be called while a request is pending.
struct Views : IViewListSource {
  void RequestViewList(uint8_t, const void*, TViewNamesReady aReady) override { ready = std::move(aReady); }
  void AbortRequests(const void*) override { ready = nullptr; }
  TViewNamesReady ready;
};

TEST(Screenshots, Forms) {
  App();
  std::unique_ptr<TRenameTagForm> rename(TVMBaseForm::CreateForm<TRenameTagForm>());
  rename->Initialize("Headlines", "Tag");
  ExpectShot(rename.get(), "RenameTagForm");
  // Declared before the form that uses it, so it is destroyed after it and can still take an abort
  // request from the form's destructor.
  Views views;
  std::unique_ptr<TSaveViewForm> save(TVMBaseForm::CreateForm<TSaveViewForm>(views));
  ExpectShot(save.get(), "SaveViewForm-loading");
  // Delivers the names through the stored callback, at once and on this thread. This relies on the
  // form having made its request by now.
  views.ready({"Classic Serifs", "Headlines", "Monospaced for code", "Scripts and hands"});
  ExpectShot(save.get(), "SaveViewForm");
  TGoToCodepointForm go;
  go.edCodepoint->setText("U+1F600");
  ExpectShot(&go, "GoToCodepointForm");
  go.edCodepoint->setText("Hello");
  // The dialog is never run modally, so click() carries out the refusal before it returns and the
  // same window can be shot again.
  go.btnOk->click();  // neither a code point nor one character: the dialog says so
  ExpectShot(&go, "GoToCodepointForm-refused");
}

// The plug-in, registry issue and ignored font dialogs with modules that are not connected: their
// demonstration rows, and the plug-in list as the service would send it.
TEST(Screenshots, ServiceListDialogs) {
  App();
  // The shell, the fixer and the font operator are declared before the form that is built on them,
  // so that they are destroyed after it. The ignored fonts and plug-in dialogs below follow the
  // same order.
  moduletest::TFakeShell shell;
  typara::TTyparaRegistryFixer fixer;
  typara::TTyparaFontOperator fontOperator;
  std::unique_ptr<TRegistryFixerForm> issues(
      TVMBaseForm::CreateForm<TRegistryFixerForm>(fixer, fontOperator, shell.Services(), nullptr));
  issues->PrepareScreenshot();
  // Needs the demonstration rows to be in place, and at least two of them: topLevelItem() returns
  // null for a row that does not exist.
  issues->vstView->topLevelItem(1)->setSelected(true);
  ExpectShot(issues.get(), "RegistryFixerForm");

  typara::TTyparaIgnoredFonts ignored;
  std::unique_ptr<TIgnoredFontsForm> fonts(
      TVMBaseForm::CreateForm<TIgnoredFontsForm>(ignored, shell.Services(), nullptr));
  fonts->PrepareScreenShot();
  ExpectShot(fonts.get(), "IgnoredFontsForm");

  typara::TTyparaPluginManager plugins;
  std::unique_ptr<TPluginForm> form(TVMBaseForm::CreateForm<TPluginForm>(plugins, shell.Services(), nullptr));
  // Builds one plug-in record from the few values that differ between the rows. The download
  // version is the same for each row, so the installed version alone decides whether an installed,
  // available plug-in can be updated.
  auto entry = [](int32_t aId, const char* aName, bool aInstalled, bool aAvailable, uint64_t aInstalledVersion,
                  int32_t aStatus) {
    typara::TPluginManagerEntry e;
    e.ID = aId;
    e.Name = aName;
    e.Installed = aInstalled;
    e.ProdAvail = aAvailable;
    e.VerInstalled = aInstalledVersion;
    e.VerDownload = 1 + (uint64_t{2} << 32);
    // The second row is installed with 1 + (1 << 32) = 4294967297, less than the download version
    // 1 + (2 << 32) = 8589934593, so it can be updated. The other two rows are not installed,
    // which makes this false whatever their versions.
    e.CanUpdate = aInstalled && aAvailable && aInstalledVersion < e.VerDownload;
    e.StatusCode = aStatus;
    // A constant instead of the current time, so the picture does not change from day to day.
    e.StatusDate = 1700000000;
    return e;
  };
  // The rows cover a plug-in that is neither installed nor available, one with an update waiting,
  // and one that is available but not installed and has a status code other than 0.
  form->ShowList({entry(1, "Font Handler for Inkharbor Layout 3", false, false, 0, 0),
                  entry(2, "Font Handler for Inkharbor Layout 4", true, true, 1 + (uint64_t{1} << 32), 0),
                  entry(3, "Font Handler for Inkharbor Layout 5", false, true, 0, 3)});
  form->PrepareScreenShot();
  ExpectShot(form.get(), "PluginForm");
  // Every cell fits its text as the form opens (a tree cuts a text short without telling the
  // checker), and the Info text is its tooltip for when the user narrows the column.
  for (int row = 0; row < form->lvPlugins->topLevelItemCount(); ++row) {
    QTreeWidgetItem* item = form->lvPlugins->topLevelItem(row);
    for (int column = 0; column < 4; ++column) {
      // An item without a visible rectangle counts as having no room, so a row that is not laid
      // out fails the check below instead of passing on its column width.
      const int room = form->lvPlugins->visualItemRect(item).width() > 0 ? form->lvPlugins->columnWidth(column) : 0;
      // The 6 pixels are the margin beside the text: a text 100 pixels wide needs a column of at
      // least 106.
      EXPECT_GE(room, form->lvPlugins->fontMetrics().horizontalAdvance(item->text(column)) + 6)
          << item->text(column).toStdString();
    }
    // Checked whether or not the text is cut short at the moment.
    EXPECT_EQ(item->toolTip(3), item->text(3));
  }
}

TEST(Screenshots, InvalidFontResourcesAndIntegrity) {
  App();
  std::unique_ptr<TInvalidFontResourcesForm> form(new TInvalidFontResourcesForm({}));
  // With its rows it is shot where the service fills it (app_invalidresources_e2e_test).
  ExpectShot(form.get(), "InvalidFontResourcesForm-loading");
  TFontIntegrityFrame frame;
  frame.resize(420, 140);
  // Five findings separated by line breaks, each led by its mark in brackets. The last mark is an
  // unknown one, so the shot also shows how the frame treats a severity it cannot place.
  frame.SetIntegrity(
      "[O] The tables are complete\n[I] The font has no kerning table\n[W] The naming table has no English family "
      "name\n[E] Table length is out of range: glyf\n[?] A finding of unknown severity");
  ExpectShot(&frame, "FontIntegrityFrame");
}

TEST(Screenshots, MessageAndWarningDialogs) {
  App();
  // The handler has to be set up before the dialog is opened, because ShowMessageDlg returns only
  // after the dialog has closed.
  vt::WhenModalAppears([](QWidget* aModal) {
    ExpectShot(aModal, "MessageDialog");
    // Without this the modal loop would keep running and the test would hang.
    aModal->close();
  });
  ShowMessageDlg("The selected view already exists. Do you want to overwrite it?", TMsgDlgType::mtConfirmation,
                 {TMsgDlgBtn::mbYes, TMsgDlgBtn::mbNo}, 0);
  vt::WhenModalAppears([](QWidget* aModal) {
    // The cast is not checked. It holds because the next modal window is the one ShowWarningDialog
    // opens below; another dialog put in between would break it.
    auto* dialog = static_cast<TWarningDialog*>(aModal);
    ExpectShot(dialog, "WarningDialog");
    // Ticked only after the first shot, so the pair shows both states of the box.
    dialog->cbDontShowAgain->setChecked(true);
    ExpectShot(dialog, "WarningDialog-ticked");
    // Ends the dialog through one of its own buttons, which lets ShowWarningDialog return.
    dialog->btnYes->click();
  });
  ShowWarningDialog(nullptr, "Deactivate Fonts",
                    "Deactivating these 12 fonts removes them from every program that uses them. Programs that are "
                    "running may need to be restarted before they notice the change. Do you want to go on?",
                    TMsgDlgType::mtInformation, -1, true);
}

// A concrete rich text dialog that needs no outside data: the header picture is painted in the
// constructor and the text comes from the GetContent override.
class SampleRichTextDialog : public TRichTextDialog {
 public:
  SampleRichTextDialog() {
    setWindowTitle("Welcome");
    // A new QPixmap has undefined contents, so the gradient has to fill the whole rectangle before
    // the title is drawn on it.
    QPixmap header(560, 120);
    QPainter painter(&header);
    QLinearGradient gradient(0, 0, 560, 120);
    gradient.setColorAt(0, QColor(40, 70, 140));
    gradient.setColorAt(1, QColor(120, 160, 220));
    painter.fillRect(header.rect(), gradient);
    painter.setPen(Qt::white);
    painter.setFont(QFont("sans-serif", 20, QFont::Bold));
    // Only the left edge moves, by 20 pixels, which indents the title while it stays centred
    // vertically over the full height.
    painter.drawText(header.rect().adjusted(20, 0, 0, 0), Qt::AlignVCenter, "Velmora");
    // QPixmap shares its data between copies, so painting has to be finished before the picture is
    // handed on.
    painter.end();
    SetHeaderPicture(header);
  }
  void GetContent(std::string& aText) override {
    // The pieces join into one string without a single line break character, so headings, list
    // items and blank lines come from the tags alone. The last sentence holds both kinds of link,
    // a web address and a named jump.
    aText =
        "[h1]Welcome to Typara[/h1][br]"
        "Typara shows every font of your libraries, activates the ones you need and keeps your tags, "
        "ratings and notes.[br][br]"
        "[h2]First steps[/h2]"
        "[li]Add a folder of fonts as a library."
        "[li]Pick fonts in the list and activate them."
        "[li]Save the filter you use most as a view.[br]"
        "[hr]"
        "Read the [a=https://example.com/tutorial]tutorial[/a] or [j=options]open the options[/j].";
  }
};

TEST(Screenshots, RichTextDialog) {
  App();
  std::unique_ptr<SampleRichTextDialog> dialog(TVMBaseForm::CreateForm<SampleRichTextDialog>());
  ExpectShot(dialog.get(), "RichTextDialog");
}

TEST(Screenshots, WelcomeAndAbout) {
  App();
  std::unique_ptr<TWelcomeForm> welcome(TVMBaseForm::CreateForm<TWelcomeForm>());
  ExpectShot(welcome.get(), "WelcomeForm");
  std::unique_ptr<TAboutDialog> about(TVMBaseForm::CreateForm<TAboutDialog>());
  about->SetCredits(CreditsText());
  ExpectShot(about.get(), "AboutDialog");
}

// Typara's start-up windows: the splash screen with the starter's messages in their colours, and
// the fatal error dialog with a known error code.
TEST(Screenshots, SplashScreenAndFatalError) {
  App();
  {
    std::unique_ptr<TSplashScreen> splash(TVMBaseForm::CreateForm<TSplashScreen>());
    // Set before the first shot, so that the messages in the picture are the ones sent below and
    // not those of a real start.
    splash->SetStartOnShow(false);
    using typara::TStarterStatus;
    splash->StarterStatus("Initializing...", TStarterStatus::ssInfo);
    splash->StarterStatus("Connecting to the font service...", TStarterStatus::ssInfo);
    splash->StarterStatus("The font service is still starting...", TStarterStatus::ssPause);
    splash->StarterStatus("Loading settings...", TStarterStatus::ssInfo);
    splash->StarterStatus("Starting Typara...", TStarterStatus::ssOk);
    ExpectShot(splash.get(), "SplashScreen");
    // Sent to the same splash screen after the success message, so the failure has to show with
    // the earlier messages already there.
    splash->StarterStatus("The font service is not running!", TStarterStatus::ssFail);
    ExpectShot(splash.get(), "SplashScreen-failed");
  }
  // The block above has ended, so the splash screen is gone before the client is freed.
  typara::FreeTheClient();
  std::unique_ptr<TErrorReport> report(TVMBaseForm::CreateForm<TErrorReport>());
  report->Prepare(ecDiskFull,
                  "The font service cannot write its database: the disk is full. Free some space on the disk that "
                  "holds the service's data folder, then restart the font service and Typara.");
  ExpectShot(report.get(), "ErrorReport");
  // The same dialog is prepared a second time, so the new code and message must replace those of
  // the full disk.
  report->Prepare(ecUnknown, typara::LostConnectionMessage());
  ExpectShot(report.get(), "ErrorReport-lost");
}

// Typara's main window without the service, with a notification in its bar: the usual light and
// dark pair, then once in each theme's own palette.
// Debian's fonts as a view's rows: families of several types and weights, a sample with a character
// the font lacks.
std::vector<testing::ViewValues> ScreenshotFonts() {
  // Holds only the fields that differ from face to face; the ids and the full name are derived in
  // the loop below.
  struct Face {
    const char* family;
    const char* style;
    int64_t type, weight;
    const char* sample;
  };
  // Eight faces in six families. The order counts: ScreenshotInfos gives ratings and foundries by
  // position, and FontTree selects a font by its place in this table. The number counts too, since
  // FontViews expects a caption ending in "(8)".
  const std::vector<Face> faces = {
      {"DejaVu Sans", "Book", 2, 400, "The quick brown fox"},       {"DejaVu Sans", "Bold", 2, 700, "The quick brown fox"},
      {"DejaVu Serif", "Book", 2, 400, "Sphinx of black quartz"},   {"Liberation Mono", "Regular", 2, 400, "0123456789 {}[]"},
      {"Nimbus Sans", "Regular", 3, 400, "Judge my vow \u4e2d\u6587"}, {"Nimbus Sans", "Bold", 3, 700, "Judge my vow"},
      {"C059", "Roman", 3, 400, "Pack my box"},                   {"Nimbus Roman", "Regular", 5, 400, "Five dozen jugs"}};
  std::vector<testing::ViewValues> fonts;
  for (const Face& f : faces) {
    testing::ViewValues v;
    // The size is read before the push, so ids run from 1 to 8 in table order.
    v.fontId = static_cast<int64_t>(fonts.size() + 1);
    // Faces of one family get the same id, between 1 and 1000, without a second table. std::hash
    // differs between standard libraries, so no test should expect a particular value.
    v.familyId = std::hash<std::string>{}(f.family) % 1000 + 1;
    v.family = f.family;
    v.style = f.style;
    v.fullName = std::string(f.family) + " " + f.style;
    v.fontType = f.type;
    v.weight = f.weight;
    v.sample = f.sample;
    fonts.push_back(v);
  }
  return fonts;
}

// Info rows of ScreenshotFonts: ratings, installed and loaded fonts.
std::unique_ptr<TFontInfoSet> ScreenshotInfos(const std::vector<testing::ViewValues>& aFonts) {
  // Derives each row's state from its position i, so the pictures stay the same from run to run.
  return testing::MakeInfoSet(aFonts, [](size_t i, TFontInfoRow& r) {
    // Gives 0, 20, 40, 60, 80 and 100 for the first six fonts, then starts again at 0.
    r.Rating = static_cast<int32_t>(i % 6) * 20;
    // Together with the next line this repeats three states: installed and loaded (i = 0, 3, 6),
    // loaded only (1, 4, 7), and neither (2, 5).
    r.Installed = i % 3 == 0;
    r.Loaded = i % 3 != 2;
    // Follows the order of the table in ScreenshotFonts: the first three faces are DejaVu, the
    // fourth is Liberation and the rest are URW. A face inserted there needs these limits moved,
    // here and in the name below.
    r.FoundryId = i < 3 ? 1 : i == 3 ? 2 : 3;
    r.Foundry = i < 3 ? "DejaVu" : i == 3 ? "Liberation" : "URW";
  });
}

// The font list grouped by font type and family, everything expanded: previews in Debian's fonts
// (a sample with a character the font lacks), state icons and stars, a selected row.
TEST(Screenshots, FontTree) {
  App();
  const std::vector<testing::ViewValues> fonts = ScreenshotFonts();
  TVirtualFontTreeView tree;
  tree.resize(1000, 420);
  // The icon lists the font views panel gives the tree, at the screen's scale.
  TResourceModule resources;
  // Taken from the tree itself, so the icons match the scale at which it is drawn.
  const int scale = ScalePercentage(&tree);
  const TImageList& menu = resources.GetScaledIcons(scale, true);
  tree.SetImages(&menu);
  tree.SetStateImages(&menu);
  tree.SetRatingImages(&menu);
  tree.SetTreeExpanderImages(&menu);
  tree.SetFontTypeImages(&resources.GetScaledIcons(scale, false));
  tree.SetStateImagesSmall(&resources.ilIcons16());
  tree.SetForceShowTypeIcon(true);
  for (const int column : {ctCharacters, ctKerning, ctVersion, ctFoundry}) tree.setColumnHidden(column, true);
  tree.SetCategory(0);
  tree.SetFamilyGrouping(true);
  tree.SetPreviewCustomText("");
  // Shows in the Nimbus Sans Regular row, whose sample ends in two Chinese characters.
  tree.SetMissingInRed(true);
  tree.SetViewData(testing::MakeViewSet(fonts), ScreenshotInfos(fonts));
  // Expanding comes after the data, because the groups exist only once there are rows, and
  // categories come first because the families lie inside them.
  tree.ExpandCategories();
  tree.ExpandFamilies();
  TCardinalList selected;
  // Id 2 is the second face of the table, DejaVu Sans Bold.
  selected.Add(2);
  tree.SelectFontIds(selected);
  ExpectShot(&tree, "FontTree");
}

// The popup progress panel over the main window, during a font operation and an indexing cycle.
TEST(Screenshots, PopupPanel) {
  App();
  TResourceModule resources;
  // The default-constructed services stand for a program without a connection. Resources, shared
  // module and window are declared in the order in which they depend on each other, so the window
  // is destroyed first.
  TSharedModule shared(resources, TSharedServices{});
  TMainFormTypara window(shared, resources, TMainFormServices{});
  window.show();
  typara::TPopupPanel& panel = *window.PopupPanel();
  TIniFile report;
  // Hands the panel a status report as ini text and then steps its animation by hand, so the shot
  // shows the panel at rest without waiting for a timer. The limit of 100 steps keeps an animation
  // that never ends from hanging the test.
  const auto send = [&](const std::string& aText) {
    report.SetText(aText);
    panel.StatusReportReady(nullptr, &report);
    for (int i = 0; i < 100 && panel.Animating(); ++i) panel.AnimateTimer();
  };
  // Names operation 1 without marking it active, so the active operation 2 in the next report is a
  // change of id for the panel.
  send("[fontoperator]\noperationid=1\n");
  // 46 succeeded and 2 failed, so 48 of the 120 queued fonts are done and the panel is caught
  // midway.
  send("[fontoperator]\nactive=1\noperationid=2\noperation=0\nnumqueued=120\nnumsucceeded=46\nnumfailed=2\n"
       "lastfont=DejaVu Sans Condensed Bold Oblique\n");
  ExpectShot(&window, "PopupPanel-operation");
  // Closes the operation before the cycle begins: 118 + 2 accounts for the 120 queued fonts, and
  // active is 0.
  send("[fontoperator]\nactive=0\noperationid=2\noperation=0\nnumqueued=120\nnumsucceeded=118\nnumfailed=2\n");
  // The operation id stays at 2, so nothing new starts there while the cycle becomes active. The
  // figures agree with each other: 1204 known and 1106 new resources make the 2310 done, about 40
  // percent of 5824. Change them together.
  send("[fontoperator]\noperationid=2\n[cycle]\ncycleid=7\ncycleactive=1\ncycletotal=5824\ncycledone=2310\ncycleestimate=125\n[locator]\nactive=0\n"
       "[preindexer]\nknown=1204\n[indexer]\nnewres=1106\nnewfonts=1380\nerrors=12\nlastfont=Noto Sans Devanagari UI\n");
  ExpectShot(&window, "PopupPanel-cycle");
}

// The colour drop-down button and its menu.
TEST(Screenshots, ColorButton) {
  App();
  QWidget holder;
  auto* layout = new QVBoxLayout(&holder);
  // One button is enabled and one disabled, in different colours, so a single shot shows how the
  // disabled state is drawn. The holder owns both.
  auto* enabled = new TColorButton(&holder);
  enabled->SetColorActive(QColor(0x33, 0x66, 0xFF));
  auto* disabled = new TColorButton(&holder);
  disabled->SetColorActive(QColor(255, 0, 0));
  disabled->setEnabled(false);
  layout->addWidget(enabled);
  layout->addWidget(disabled);
  ExpectShot(&holder, "ColorButton");
  // The same colour as the active one, so the menu is shot with the current colour equal to the
  // default.
  enabled->SetColorDefault(QColor(0x33, 0x66, 0xFF));
  // The menu is shot without being opened through the button, so it is prepared by hand. The style
  // has to be applied first, because adjustSize() works from the styled metrics.
  enabled->pmColor->ensurePolished();
  enabled->pmColor->adjustSize();
  ExpectShot(enabled->pmColor, "ColorButtonMenu");
}

TEST(Screenshots, MainWindowInEachTheme) {
  App();
  // Changing the theme can change the palette of the whole application, so it is kept here and put
  // back at the end for the tests that follow.
  const QPalette palette = QApplication::palette();
  {
    TResourceModule resources;
    TSharedModule shared(resources, TSharedServices{});
    TMainFormTypara window(shared, resources, TMainFormServices{});
    TAppNotificationManager notifications;
    TAppNotification* notice = notifications.CreateNotification();
    notice->fMessage = "You can easily add fonts that are stored on your file system or network drive. In the main "
                       "menu, select Library and then click Add Font Folder.";
    notice->fDefaultText = "Add Font Folder";
    window.fNotificationBar->SetActiveNotification(notice);
    window.FontViewFrame->SetCompileView("Quick Search", "", "By Font Name");
    // Icon-only buttons draw no text, so a wrong style would change the toolbar in the pictures
    // below; the test stops at the first such button.
    for (QToolButton* button : window.tbMain->findChildren<QToolButton*>())
      ASSERT_EQ(button->toolButtonStyle(), Qt::ToolButtonIconOnly);
    const std::vector<std::string> shot = vt::TakeScreenshots(&window, "MainFormTypara");
    EXPECT_TRUE(shot.empty()) << ::testing::PrintToString(shot);
    // A small window: the bar keeps its message readable, its buttons below it.
    const QSize size = window.size();
    window.resize(560, 470);
    const std::vector<std::string> small = vt::TakeScreenshots(&window, "MainFormTyparaSmall");
    EXPECT_TRUE(small.empty()) << ::testing::PrintToString(small);
    // Back to the first size, so the theme pictures can be compared with the first shot.
    window.resize(size);
    // A palette set on the window itself takes precedence over the application's. Clearing it lets
    // each theme's own colours through.
    window.setPalette(QPalette());
    // Rounded to a whole number for the file name only: a ratio of 2 gives "@2x".
    const int scale = qRound(window.devicePixelRatioF());
    for (const int32_t theme : {tiAuto, tiLight, tiPolarDark, tiDark, tiSystem}) {
      shared.SetTheme(theme);
      // Lets the events queued by the theme change run, so that the check and the picture see the
      // new colours and layout.
      QApplication::processEvents();
      const std::vector<std::string> problems = vt::TextFitProblems(&window);
      EXPECT_TRUE(problems.empty()) << theme << ::testing::PrintToString(problems);
      const std::string name = "MainFormTypara-theme" + std::to_string(theme) + "@" + std::to_string(scale) + "x.png";
      // save() returns false when the file cannot be written, so a missing picture fails the test.
      EXPECT_TRUE(window.grab().save(QString::fromStdString((vt::ScreenshotDir() / name).string())));
    }
  }
  QApplication::setPalette(palette);
}

// The font views panel with a view's fonts: on its own, as the main window's font list in each
// grouping of the tree and as the preview grid, and the tree's column popup.
TEST(Screenshots, FontViews) {
  App();
  const std::vector<testing::ViewValues> fonts = ScreenshotFonts();
  // Gives a panel its view name and the sample fonts. The tree must be filled first, because the
  // grid takes its data and info sets from the tree; the grid's selection comes last, once it has
  // rows.
  const auto fill = [&](TFontViewFrame& aFrame) {
    aFrame.SetNamedView("Library", "%library%");
    aFrame.TreeController().SetViewData(testing::MakeViewSet(fonts), ScreenshotInfos(fonts), true);
    aFrame.GridController().SetViewData(aFrame.Treeview()->DataSet(), aFrame.Treeview()->InfoSet(), true);
    aFrame.GridController().SelectFirst();
  };
  TResourceModule resources;  // the toolbar's icons
  {
    // Lives only in this block, so the panel on its own is gone before the main window creates its
    // own.
    TFontViewFrame frame(nullptr);
    frame.resize(760, 420);
    fill(frame);
    // The number is the count of sample fonts.
    EXPECT_EQ(frame.Caption().toStdString(), "View > Library (8)");
    ExpectShot(&frame, "FontViewFrame");
    TTreeViewHeaderPopup& popup = *frame.Treeview()->HeaderPopup();
    popup.Rebuild();
    ExpectShot(&popup, "FontListColumnPopup");
    // The overlay of an answer that takes longer than 400 ms, its indicator going round.
    frame.pnlLoading->show();
    // The panel is shown by hand instead of waiting for a slow answer, and has to lie above its
    // siblings to cover them.
    frame.pnlLoading->raise();
    frame.imLoader->Animate(true);
    // Stops the test if the indicator does not run, since the shot would then show a still overlay
    // under the wrong name.
    ASSERT_TRUE(frame.imLoader->Animating());
    ExpectShot(&frame, "FontViewFrame-loading");
    frame.imLoader->Animate(false);
  }
  TSharedModule shared(resources, TSharedServices{});
  TMainFormTypara window(shared, resources, TMainFormServices{});
  TFontViewFrame& frame = *window.FontViewFrame;
  fill(frame);
  TVirtualFontTreeView& tree = *frame.Treeview();
  for (const int column : {ctCharacters, ctKerning, ctVersion}) tree.setColumnHidden(column, true);
  // A toggle, so the result depends on the state the panel starts in. Triggered once ahead of the
  // loop, it applies to the seven groupings alike.
  frame.acFamilyToggleGrouping->trigger();
  // Each action is paired with the ending of its picture's name, such as
  // "MainFormTypara-fontlist-weight".
  const std::pair<QAction*, const char*> groupings[] = {
      {frame.acCatNone, "none"},           {frame.acCatFontType, "type"},     {frame.acCatWidthClass, "width"},
      {frame.acCatEmbedding, "embedding"}, {frame.acCatWeightClass, "weight"}, {frame.acCatFoundry, "foundry"},
      {frame.acCatRating, "rating"}};
  for (const auto& [action, name] : groupings) {
    action->trigger();
    // Expanded again after each change of grouping, so the picture shows fonts and not closed
    // groups.
    tree.ExpandCategories();
    tree.ExpandFamilies();
    ExpectShot(&window, std::string("MainFormTypara-fontlist-") + name);
  }
  // Comes after the list pictures, because those need the tree in view.
  frame.SetViewMode(TViewMode::vmGrid);
  ExpectShot(&window, "MainFormTypara-fontgrid");
}

// The dialogs of the groups panel and the font operations, and the operation status list.
TEST(Screenshots, GroupAndFontOperationDialogs) {
  App();
  TResourceModule resources;
  std::unique_ptr<TNewGroupForm> add(TVMBaseForm::CreateForm<TNewGroupForm>(nullptr, TNewGroupFormStyle::fsNew, &resources));
  ExpectShot(add.get(), "NewGroupForm");
  std::unique_ptr<TNewGroupForm> edit(TVMBaseForm::CreateForm<TNewGroupForm>(nullptr, TNewGroupFormStyle::fsEdit, &resources));
  TGroupItem item;
  item.Name = "Posters and headlines";
  item.Comment = "Display faces for large sizes";
  item.IconIndex = 9;
  // Fills the edit form from an existing group, where the new group form above is shot as it
  // opens.
  edit->FromGroupItem(item);
  ExpectShot(edit.get(), "EditGroupForm");
  std::unique_ptr<TSelectIconForm> icons(TVMBaseForm::CreateForm<TSelectIconForm>(nullptr, &resources));
  // The same index as the group's icon above, so the two pictures can be compared.
  icons->SetIconIndex(9);
  ExpectShot(icons.get(), "SelectIconForm");

  // One picture for each kind of removal. The braces fill TGroupViewData by position, so
  // reordering its fields would change these cases, possibly without a compile error.
  const struct {
    const char* name;
    typara::TGroupViewData group;
  } deletes[] = {{"RemoveFontsForm-view", {0, false, false, false}},
                 {"RemoveFontsForm-folder", {12, true, true, false}},
                 {"RemoveFontsForm-group", {30, false, false, false}}};
  for (const auto& d : deletes) {
    // A new form for each case, so no text or choice carries over from the one before.
    std::unique_ptr<TRemoveFontsForm> form(TVMBaseForm::CreateForm<TRemoveFontsForm>(nullptr));
    form->Initialize(d.group);
    form->PrepareScreenshot();
    ExpectShot(form.get(), d.name);
  }

  TFontSummaryResources files;
  files.Add(1, "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf");
  files.Add(2, "/home/designer/Fonts/Archive/DejaVuSans-Bold.ttf");
  // One entry can name several files, separated by "|": a Type 1 font has its metrics in the .pfm
  // and its outlines in the .pfb. The two entries before it share a file name in different
  // folders, so only the path tells them apart.
  files.Add(3, "/home/designer/Fonts/Type 1/NimbusSans-Bold.pfm|/home/designer/Fonts/Type 1/NimbusSans-Bold.pfb");
  std::unique_ptr<TFontFileLocationForm> locations(TVMBaseForm::CreateForm<TFontFileLocationForm>());
  locations->FillList(files);
  ExpectShot(locations.get(), "FontFileLocationForm");
  std::unique_ptr<TSaveDockLayout> layout(
      TVMBaseForm::CreateForm<TSaveDockLayout>(std::vector<std::string>{"Editing", "Proofing"}));
  // Differs from both layouts in the list, so the picture shows a name being typed and not one
  // picked.
  layout->cmbLayoutName->setEditText("Proofing at large sizes");
  ExpectShot(layout.get(), "SaveDockLayout");

  std::unique_ptr<TOperationStatusForm> status(TVMBaseForm::CreateForm<TOperationStatusForm>(TOperationStatusServices{}));
  // The three rows differ in operation and in code, and the names vary in length, which gives the
  // text check something to measure.
  status->Add("DejaVu Sans Mono Bold Oblique", foInstallSmart, 11);
  status->Add("Nimbus Roman Italic", foDeleteFromAll, 13);
  status->Add("Liberation Serif Bold", foMoveFonts, 19);
  // Called after the rows are added, so that it works on the filled list.
  status->PrepareScreenShot();
  ExpectShot(status.get(), "OperationStatusForm");
}

}  // namespace
}  // namespace vm::app
