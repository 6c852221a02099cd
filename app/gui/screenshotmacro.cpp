/*
 * Drives a series of documentation pictures: it puts windows into known sizes and states and
 * passes them with a shot name to the ShotMethod hook. Run does the asking, checking and closing
 * message, and the virtual RunSeries supplies the pictures, chosen by index. The help series walks
 * a table whose rows name a kind of shot, while the web site series is written out as steps. Both
 * reach the program's commands through actions looked up by object name, and a missing or disabled
 * one is passed over in silence. Modal windows are shot from a timer, because the command that
 * opens them does not return until they close.
 */
#include "app/gui/screenshotmacro.h"

#include <QApplication>
#include <QCursor>
#include <QDialog>
#include <QDeadlineTimer>
#include <QDockWidget>
#include <QTimer>

#include <filesystem>

#include "app/baseforms/modalform.h"
#include "app/forms/deletefonts.h"
#include "app/forms/fontlibrary.h"
#include "app/forms/fontlibrary/modify.h"
#include "app/forms/htmlexport.h"
#include "app/forms/invalidresview.h"
#include "app/forms/operationstatus.h"
#include "app/forms/options.h"
#include "app/forms/registryfixerform.h"
#include "app/forms/update.h"
#include "app/forms/vieweditor.h"
#include "app/frames/fontviews.h"
#include "app/print/printsettings.h"
#include "common/Ncl/System.h"
#include "common/utils/messagedialog.h"

namespace vm::app {

namespace fs = std::filesystem;

namespace {

// True for OK alone; any other result, Cancel included, counts as a refusal.
bool AskOk(const std::string& aText, TMsgDlgType aType) {
  return TranslatedMessageDlg(aText, aType, TMsgDlgButtons{TMsgDlgBtn::mbOK, TMsgDlgBtn::mbCancel}, 0) == vm::mrOk;
}

}  // namespace

// An empty path counts as relative too and gives the base folder itself. When AppPath() ends in a
// slash, as in "/opt/app/bin/", the first parent_path() only drops that slash and the second one
// goes up to "/opt/app".
TScreenshotMacro::TScreenshotMacro(const std::string& aOutputPath) {
  fs::path path(aOutputPath);
  if (path.is_relative()) path = fs::path(TSystemUtils::AppPath()).parent_path().parent_path() / path;
  fOutputPath = path.string();
  // With the slash in place a hook can append the shot name directly to OutputPath();
  // TakeScreenshot hands over the bare name.
  if (!fOutputPath.empty() && fOutputPath.back() != '/') fOutputPath += '/';
  ShotMethod = [](QWidget*, const std::string&) {};
}

// A plain file at that path is refused as well as a missing one.
void TScreenshotMacro::CheckOutputFolder() {
  if (!fs::is_directory(fOutputPath)) throw EScreenshotMacroException("Output path (" + fOutputPath + ") does not exist!");
}

void TScreenshotMacro::Run(int aIndex) {
  if (!AskOk("The screenshot macro will now begin. Do not touch your mouse and/or keyboard while in progress. Wait for "
             "the finished dialog!!",
             TMsgDlgType::mtInformation))
    return;
  // Parks the pointer in the screen's corner, so that it does not hover over a window being shot.
  QCursor::setPos(0, 0);
  // Stands before Prepare, so a bad folder ends the run by exception before any window has been
  // rearranged.
  CheckOutputFolder();
  Prepare();
  RunSeries(aIndex);
  Finish();
  TranslatedMessageDlg("Finished!", TMsgDlgType::mtInformation, TMsgDlgButtons{TMsgDlgBtn::mbOK}, 0);
}

// Calling an empty std::function would throw, so a hook that was set to nothing means no shot.
void TScreenshotMacro::TakeScreenshot(QWidget* aWindow, const std::string& aFileName) {
  if (ShotMethod) ShotMethod(aWindow, aFileName);
}

TTyparaScreenShotMacro::TTyparaScreenShotMacro(const std::string& aOutputPath, QMainWindow* aMainWindow,
                                               TAbstractSettings* aSettings)
    : TScreenshotMacro(aOutputPath), fMainWindow(aMainWindow), fSettings(aSettings) {}

namespace {

// Selects the branch of HelpSeries, and with it which fields of a THelpShot are read.
enum class TShotKind : uint8_t { skMainWindow, skPanel, skCommand, skOperationStatus, skRemoveFonts, skHtmlWizard, skPrintSettings, skUpdate };

// One picture of the help series: the main window, a panel floated at a size, the window a command
// opens (arg: the options' page), or a window made for it (arg: its demonstration state).
struct THelpShot {
  // The fields after Kind may be left out of a row. Width and Height are read for skPanel alone,
  // and Target for skPanel and skCommand.
  const char* Name;
  TShotKind Kind;
  const char* Target = nullptr;  // the panel or the command, by object name
  int Width = 0, Height = 0;
  // Read for command windows, the HTML wizard and the update form. Among the command windows just
  // the options form uses it, as its page number, so 0 is a real page there and not "none".
  int Arg = 0;
  const char* Toggle = nullptr;  // a panel's action executed before the shot and again after it
};

using enum TShotKind;
// The order of the rows is the order of the shots. For example "Typara_025_FontTags_2" triggers
// acToggleView, floats dpFontTags at 400 x 350, shoots it and triggers acToggleView again, so the
// row before it shows the same panel in its other state.
const THelpShot kHelpSeries[] = {
    {"Typara_001_Mainform", skMainWindow},
    {"Typara_002_Views", skPanel, "dpViews", 400, 230},
    {"Typara_004_Groups", skPanel, "dpGroups", 400, 200},
    {"Typara_005_FontInformation", skPanel, "dpInformation", 700, 300},
    {"Typara_006_Integrity", skPanel, "dpIntegrity", 700, 300},
    {"Typara_007_Characters", skPanel, "dpCharacters", 700, 600},
    {"Typara_008_Characters", skPanel, "dpSample", 500, 200},
    {"Typara_009_Zoom", skPanel, "dpZoom", 250, 250},
    {"Typara_024_TagSearch", skPanel, "dpTagsSearch", 450, 350},
    {"Typara_025_FontTags", skPanel, "dpFontTags", 250, 250},
    {"Typara_025_FontTags_2", skPanel, "dpFontTags", 400, 350, 0, "acToggleView"},
    {"Typara_100_Options_Appearance", skCommand, "acOptions", 0, 0, 0},
    {"Typara_101_Options_FontLists", skCommand, "acOptions", 0, 0, 1},
    {"Typara_102_Options_PreviewTexts", skCommand, "acOptions", 0, 0, 2},
    {"Typara_103_Options_TextSamples", skCommand, "acOptions", 0, 0, 3},
    {"Typara_104_Options_Character", skCommand, "acOptions", 0, 0, 4},
    {"Typara_105_Options_Warnings", skCommand, "acOptions", 0, 0, 5},
    {"Typara_011_LayoutManager", skCommand, "acViewManageLayouts"},
    {"Typara_025_TagManager", skCommand, "acTagManager"},
    {"Typara_013_OperationStatus", skOperationStatus},
    {"Typara_012_DeleteFont", skRemoveFonts},
    {"Typara_014_FontFolderPaths", skCommand, "acFontFolders"},
    {"Typara_026_FontFolderPaths", skCommand, "acAddFolder"},
    {"Typara_003_ViewEditor", skCommand, "acNewuserView"},
    {"Typara_015_PluginManager", skCommand, "acPlugins"},
    {"Typara_018_GenWeb_1", skHtmlWizard, nullptr, 0, 0, 1},
    {"Typara_019_GenWeb_2", skHtmlWizard, nullptr, 0, 0, 2},
    {"Typara_020_GenWeb_3", skHtmlWizard, nullptr, 0, 0, 3},
    {"Typara_016_PrintOptions_General", skPrintSettings},
    {"Typara_021_IgnoredFonts", skCommand, "acIgnoredFonts"},
    {"Typara_022_Registry_Fixer", skCommand, "acRegistryFixer"},
    {"Typara_023_InvalidFonts", skCommand, "acFontErrors"},
    {"Typara_027_Update_1", skUpdate, nullptr, 0, 0, 1},
    {"Typara_028_Update_2", skUpdate, nullptr, 0, 0, 3},
};

// Lets events run until aDone holds or aMilliseconds have passed (a window that waits for the
// service).
void RunEventsUntil(const std::function<bool()>& aDone, int aMilliseconds) {
  // The condition is tested first, so a window that is ready costs no waiting. Running out of time
  // is not reported: the caller goes on with whatever the window shows by then.
  QDeadlineTimer deadline(aMilliseconds);
  while (!aDone() && !deadline.hasExpired()) QApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
}

// The demonstration state of a window a command opened.
void PrepareCommandWindow(QWidget* aWindow, int aArg) {
  // The window's real class decides what is done; a window of any other class is shot just as its
  // command opened it.
  if (auto* options = dynamic_cast<TOptionsForm*>(aWindow)) {
    options->SelectTab(static_cast<TOptionsFormTab>(aArg));
    if (options->CurrentTab() == TOptionsFormTab::ofWarningsAndNotifications) options->lvWarnings->clearSelection();
    // Moves the focus to the widget that follows the page in the tab order.
    if (QWidget* page = options->pcOptions->currentWidget()) page->nextInFocusChain()->setFocus();
  } else if (auto* folders = dynamic_cast<TFontLibraryForm*>(aWindow)) {
    // Its own list would replace the demonstration's when it came later.
    RunEventsUntil([folders] { return !folders->Waiting(); }, 4000);
    folders->PrepareScreenShot();
  } else if (auto* entry = dynamic_cast<TLibraryEntryForm*>(aWindow)) {
    entry->PrepareScreenshot();
  } else if (auto* editor = dynamic_cast<TViewEditorForm*>(aWindow)) {
    editor->PrepareScreenshot();
  } else if (auto* fixer = dynamic_cast<TRegistryFixerForm*>(aWindow)) {
    fixer->PrepareScreenshot();
  } else if (auto* invalid = dynamic_cast<TInvalidFontResourcesForm*>(aWindow)) {
    invalid->PrepareScreenshot();
  }
  // Lets the changes above be laid out and painted before the caller takes the shot.
  QApplication::processEvents();
}

}  // namespace

// Reads the table that HelpSeries runs through, so names and order agree with it. It lists every
// row, also one whose panel or command turns out to be missing and gives no shot.
std::vector<std::string> TTyparaScreenShotMacro::HelpSeriesNames() {
  std::vector<std::string> names;
  for (const THelpShot& shot : kHelpSeries) names.emplace_back(shot.Name);
  return names;
}

// The selected name must match kScreenshotFont exactly. Without a SelectedFontName callback the
// name is empty, so the series stops at the message. An index other than 1, 2 or 3 takes no
// picture.
void TTyparaScreenShotMacro::RunSeries(int aIndex) {
  const std::string selected = SelectedFontName ? SelectedFontName() : std::string();
  if (selected != kScreenshotFont) {
    TranslatedMessageDlg(std::string("Please make sure ") + kScreenshotFont + " is your selected font!",
                         TMsgDlgType::mtInformation, TMsgDlgButtons{TMsgDlgBtn::mbOK}, 0);
    return;
  }
  if (fMainWindow) fMainWindow->setWindowTitle(QString::fromStdString(TSystemUtils::AppName() + " - " + kScreenshotFont));
  if (aIndex == 1) HelpSeries();
  else if (aIndex == 2) {
    if (AskOk(std::string("Make sure you have the comparison window set to compare ") + kScreenshotFont + " and " +
                  kScreenshotFont + " Oblique",
              TMsgDlgType::mtConfirmation))
      PanelShot("dpInformation", 700, 300, "Typara_010_FontComparison");
  } else if (aIndex == 3) {
    WebSiteSeries();
  }
}

void TTyparaScreenShotMacro::WebSiteSeries() {
  std::error_code ec;
  fs::create_directories(fOutputPath, ec);
  if (!fMainWindow) return;
  // The factory layout brings its own placement: the size comes after it.
  Execute("acFactoryLayout");
  Execute("acResetFontSizes");
  fMainWindow->showNormal();
  fMainWindow->resize(1200, 800);
  QApplication::processEvents();
  TakeScreenshot(fMainWindow, "typara-1");
  // The same action is triggered again after the shot, and acCatNone follows acCatFoundry, so the
  // view editor's pictures do not start from this grouping.
  Execute("acFamilyToggleGrouping");
  Execute("acCatFoundry");
  QApplication::processEvents();
  TakeScreenshot(fMainWindow, "typara-2");
  Execute("acFamilyToggleGrouping");
  Execute("acCatNone");
  CommandShot("acNewuserView", [this](QWidget* aModal) {
    if (auto* editor = dynamic_cast<TViewEditorForm*>(aModal)) {
      // These numbers are positions in the combo boxes: reordering a box's entries changes the
      // picture without any error here.
      editor->cmbRegular->setCurrentIndex(1);
      editor->cmbWeight->setCurrentIndex(5);
      editor->cmbWeightLeft->setCurrentIndex(6);
      editor->cmbWeightRight->setCurrentIndex(8);
      editor->ShowResults();
      // The font list shows the results once the service has answered (at most four seconds).
      auto* fonts = fMainWindow->findChild<TFontViewFrame*>();
      // A window without a font list counts as answered, so nothing is waited for.
      RunEventsUntil([fonts] { return !fonts || fonts->Answered(); }, 4000);
    }
    int major = 0, minor = 0, build = 0;
    TSystemUtils::AppVersion(major, minor, build);
    // Only the major number is used: version 3.2 gives the program's name followed by " 3 -
    // Screenshot". The main window is shot while the editor is still open over it.
    fMainWindow->setWindowTitle(QString::fromStdString(TSystemUtils::AppName() + " " + std::to_string(major) + " - Screenshot"));
    TakeScreenshot(fMainWindow, "typara-5");
    TakeScreenshot(aModal, "typara-5-1");
  });
}

QAction* TTyparaScreenShotMacro::FindAction(const char* aName) const {
  if (!fMainWindow) return nullptr;
  // A panel's own actions are its children; the shared ones sit in the window's menus and toolbars.
  if (auto* action = fMainWindow->findChild<QAction*>(aName)) return action;
  // findChildren does not return the main window itself, so a shared action has to sit on one of
  // its child widgets, such as a menu or toolbar, to be found.
  for (QWidget* w : fMainWindow->findChildren<QWidget*>())
    for (QAction* action : w->actions())
      if (action->objectName() == aName) return action;
  return nullptr;
}

// trigger() runs the command to its end, so one that opens a modal window would block here until
// somebody closed it; CommandShot is for those.
void TTyparaScreenShotMacro::Execute(const char* aAction) const {
  if (QAction* action = FindAction(aAction); action && action->isEnabled()) action->trigger();
}

void TTyparaScreenShotMacro::PanelShot(const char* aPanel, int aWidth, int aHeight, const std::string& aName) {
  auto* panel = fMainWindow ? fMainWindow->findChild<QDockWidget*>(aPanel) : nullptr;
  if (!panel) return;
  panel->show();
  // Must come before setGeometry: while docked, the panel's place and size belong to the main
  // window's layout.
  panel->setFloating(true);
  panel->setGeometry(300, 300, aWidth, aHeight);
  panel->raise();
  panel->setFocus();
  QApplication::processEvents();
  TakeScreenshot(panel, aName);
  // The panel stays floating as well as hidden. A later shot of the same panel, as with
  // dpFontTags, starts by showing it again.
  panel->hide();
}

void TTyparaScreenShotMacro::CommandShot(const char* aAction, const std::function<void(QWidget* aModal)>& aShoot) {
  QAction* action = FindAction(aAction);
  if (!action) return;
  // A command the main window hides (the plug-in manager's) is shown for its shot.
  const bool hidden = !action->isVisible();
  // Qt reports a hidden action as disabled, so it has to be visible before isEnabled() can tell
  // whether the command is really available.
  action->setVisible(true);
  if (!action->isEnabled()) {
    action->setVisible(!hidden);
    return;
  }
  // The command runs its window modally: a timer finds it once it is up, arranges it, has it shot
  // and closes it, and the command goes on as after Cancel.
  QWidget* const before = QApplication::activeModalWidget();
  QTimer timer;
  // Interval 0 fires as soon as the event loop has nothing else to do, and that includes the
  // nested loop the modal window runs.
  timer.setInterval(0);
  QObject::connect(&timer, &QTimer::timeout, &timer, [&] {
    QWidget* modal = QApplication::activeModalWidget();
    // Waits for a new modal window that is on screen; one that was already open before the command
    // is left alone. The first window to meet this is the one shot and closed.
    if (!modal || modal == before || !modal->isVisible()) return;
    // Has to stop before aShoot, which processes events: a further timeout would otherwise enter
    // this handler again for the same window.
    timer.stop();
    aShoot(modal);
    // Cancelled without the questions a user's close may ask.
    if (auto* form = dynamic_cast<TModalForm*>(modal)) form->SetModalResult(mrCancel);
    else if (auto* dialog = qobject_cast<QDialog*>(modal)) dialog->reject();
    else modal->close();
  });
  timer.start();
  // Returns after the modal window has closed, which keeps the locals captured by reference alive
  // for as long as the handler can run.
  action->trigger();
  // Needed when the command came back without opening a window: the timer is then still running.
  timer.stop();
  action->setVisible(!hidden);
}

// The form belongs to the caller, which destroys it after the shot. aPrepare may show the form
// itself, since a second show() on a visible widget changes nothing.
void TTyparaScreenShotMacro::ShootNewForm(TVMBaseForm& aForm, const std::string& aName,
                                          const std::function<void()>& aPrepare) {
  aForm.AfterConstruction();
  aPrepare();
  aForm.show();
  QApplication::processEvents();
  TakeScreenshot(&aForm, aName);
}

void TTyparaScreenShotMacro::HelpSeries() {
  // Cancel ends the series before the layout is touched.
  if (!AskOk("Make all notifications are closed. Then click OK to begin screenshot macro", TMsgDlgType::mtConfirmation)) return;
  Execute("acFactoryLayout");
  Execute("acResetFontSizes");
  for (const THelpShot& shot : kHelpSeries) {
    const std::string name = shot.Name;
    switch (shot.Kind) {
      case skMainWindow:
        if (!fMainWindow) break;
        fMainWindow->showNormal();
        fMainWindow->resize(980, 720);
        QApplication::processEvents();
        TakeScreenshot(fMainWindow, name);
        break;
      case skPanel:
        // The action runs before and after the shot, so a toggling command leaves the panel in the
        // state it had.
        if (shot.Toggle) Execute(shot.Toggle);
        PanelShot(shot.Target, shot.Width, shot.Height, name);
        if (shot.Toggle) Execute(shot.Toggle);
        break;
      case skCommand:
        CommandShot(shot.Target, [&](QWidget* aModal) {
          PrepareCommandWindow(aModal, shot.Arg);
          TakeScreenshot(aModal, name);
        });
        break;
      case skOperationStatus:
        // The main window keeps it, hidden until the user asks for it.
        if (auto* status = fMainWindow ? fMainWindow->findChild<TOperationStatusForm*>() : nullptr) {
          // Remembered so that a status window the user already had open stays open.
          const bool shown = status->isVisible();
          status->show();
          QApplication::processEvents();
          TakeScreenshot(status, name);
          if (!shown) status->hide();
        }
        break;
      // The braces give the form a scope of its own: it is gone before the next row, and C++ does
      // not allow a later case label to jump past its construction.
      case skRemoveFonts: {
        TRemoveFontsForm remove(fSettings);
        ShootNewForm(remove, name, [&] {
          remove.Initialize(typara::TGroupViewData{});
          remove.show();
          remove.PrepareScreenshot();
        });
        break;
      }
      case skHtmlWizard: {
        TExportHTMLForm wizard(fSettings);
        ShootNewForm(wizard, name, [&] {
          wizard.Initialize();
          // The wizard is taken through the states in turn: for Arg 3 it prepares 1, 2 and 3. Each
          // row makes a new wizard, so it starts again from 1.
          for (int state = 1; state <= shot.Arg; ++state) wizard.PrepareScreenshot(state);
        });
        break;
      }
      case skPrintSettings: {
        TPrintSettingsForm print(fSettings);
        ShootNewForm(print, name, [&] {
          print.show();
          print.PrepareScreenshot();
        });
        break;
      }
      case skUpdate: {
        TUpdateForm update;
        // Unlike the wizard, the update form is put straight into the state asked for, 1 or 3,
        // with no steps between.
        ShootNewForm(update, name, [&] { update.PrepareScreenshot(shot.Arg); });
        break;
      }
    }
  }
}

}  // namespace vm::app
