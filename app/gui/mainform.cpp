/*
 * Builds the program's main window from docked panels around the font list, menus, a toolbar, a
 * quick search and a status bar, and ties them to the shared actions and the service modules. The
 * constructor makes the parts in order of need, then subscribes to statistics, selection and
 * notification events; the destructor takes those callbacks back before the members go. Changes
 * that affect action states are gathered and handled once by a zero-interval timer, after which
 * UpdateActions reads the states off the widgets. The first show chooses the starting arrangement,
 * and an accepted close saves the one the next start loads.
 */
#include "app/gui/mainform.h"

#include <QActionGroup>
#include <QApplication>
#include <QCloseEvent>
#include <QDateTime>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMenuBar>
#include <QPushButton>
#include <QScreen>
#include <QSettings>
#include <QStandardPaths>
#include <QStatusTipEvent>
#include <QVBoxLayout>
#include <QWindow>
#include <algorithm>
#include <cmath>
#include <filesystem>

#include "app/Ncl/languagehandlers.h"
#include "app/Ncl/languagemanager.h"
#include "app/baseforms/smalldialogs.h"
#include "app/datamodule/fontoperations.h"
#include "app/dialogs/selectfolder.h"
#include "app/forms/about.h"
#include "app/forms/layoutmanager.h"
#include "app/forms/operationstatus.h"
#include "app/forms/tagmanager.h"
#include "app/forms/update.h"
#include "app/forms/welcome.h"
#include "app/frames/fontnote.h"
#include "app/frames/fonttags.h"
#include "app/frames/panelcommon.h"
#include "app/frames/tagsearch.h"
#include "app/gui/dockmanager.h"
#include "app/gui/dropfiletarget.h"
#include "app/gui/screenshotmacro.h"
#include "app/typara/celltexts.h"
#include "app/typara/changenotifier.h"
#include "app/typara/clientmodules.h"
#include "app/typara/layoutmanager.h"
#include "app/typara/popuppanel.h"
#include "app/typara/requestmanager.h"
#include "app/typara/selectedfont.h"
#include "app/typara/updatehelper.h"
#include "app/utils/componentversion.h"
#include "app/utils/weblink.h"
#include "common/Ncl/System.h"
#include "common/fontinformation.h"
#include "common/module/versioninfo.h"
#include "common/tallowmere/summarygenerator/summary.h"
#include "common/threading/threadlist.h"
#include "common/utils/exceptionhandler.h"
#include "common/utils/messagedialog.h"
#include "common/utils/strings.h"
#include "platform/launch.h"
#include "platform/paths.h"
#include "platform/thread.h"

namespace vm::app {

// The first window constructed puts itself here and its destructor clears it again. A second
// window leaves the pointer alone, so code that uses it must expect null before construction and
// after destruction.
TMainFormTypara* MainFormTypara = nullptr;

namespace {

const TSnippetRec kResetQuestion{
    "MainFormResetSettings",
    "Holding down the CTRL key on starting Typara allows you to reset several settings like window and panel "
    "positions.\r\n\r\nDo you want to reset these settings?"};
const TSnippetRec kCloseWhileBusy{
    "MainFormCloseWhileBusy",
    "It is recommended to wait for the current font operation to complete. Are you sure you want to close Typara now?"};
// A number snippet carries a singular and a plural text, and the count passed when it is formatted
// picks between them. The Install, Load and Uninstall pairs below have no placeholder: there the
// count only chooses the wording.
const TNumberSnippetRec kSelectedFont{"SelectedFont", "%d font selected", "%d fonts selected"};
// The placeholders are filled by position, the total first and the active count second, so a
// change of their order here needs the same change in StatisticsChanged.
const TNumberSnippetRec kLibraryStatistics{"LibraryStatistics", "%d font, %d active", "%d fonts, %d active"};
const TNumberSnippetRec kInstallSelected{"InstallSelectedFont", "Install Selected Font", "Install Selected Fonts"};
const TNumberSnippetRec kLoadSelected{"LoadSelectedFont", "Load Selected Font", "Load Selected Fonts"};
const TNumberSnippetRec kUninstallSelected{"UninstallSelectedFont", "Uninstall Selected Font", "Uninstall Selected Fonts"};
const TSnippetRec kNoFontSelected{"MainFormNoFontSelected", "No font selected"};
const TSnippetRec kFirstRun{"MainFormFirstRun",
                            "You can easily add fonts that are stored on your file system or network drive. In the "
                            "main menu, select Library and then click Add Font Folder."};
const TSnippetRec kFirstRunButton{"MainFormFirstRunButton", "Add Font Folder"};
const TSnippetRec kSafeMode{"MainFormSafeMode",
                            "Typara is currently running in safe mode, so font previews are disabled. To return to "
                            "normal mode, use Dalewright to disable safe mode and then restart Typara."};
const TSnippetRec kSafeModeButton{"MainFormSafeModeButton", "Disable Safe Mode"};
const TSnippetRec kPromotion{"MainFormPromotion",
                             "It seems you like Typara. If so, do let other people know about it. Use twitter, "
                             "Facebook, Instagram, or just call some friends to let them know about Typara!"};
const TSnippetRec kPromotionButton{"MainFormPromotionButton", "I like Typara..."};
const TSnippetRec kEditorReminder{"MainFormEditorReminder",
                                  "If you want to make your own fonts, or need to edit an existing font, do give "
                                  "Formwright a try!"};
const TSnippetRec kEditorReminderButton{"MainFormEditorReminderButton", "Formwright Info..."};
const TSnippetRec kBackupReminder{"MainFormBackupReminder",
                                  "Typara comes with a font management service configuration utility that allows you "
                                  "to make backups of the database and the vault."};
const TSnippetRec kBackupReminderButton{"MainFormBackupReminderButton", "Show It..."};

// The name does two jobs: ApplySearchText sends the search view under it and later asks the font
// list by it whether the search is still what is shown. Both calls must use the same text.
constexpr const char* kQuickSearchView = "Quick Search";

// The quick search's categories: {setting value, item caption, definition field, its operation's
// key, view caption}.
struct TSearchCategory {
  // Written to the settings as the chosen category and compared exactly when read back, so a
  // changed value here makes a stored choice unknown at the next start.
  const char* value;
  const char* caption;
  const char* field;
  const char* opKey;
  const char* viewCaption;
};
// The order counts: CreateMenus pairs these rows by index with the menu item members and their
// object names. A row added or moved here needs the same change in both arrays there.
constexpr TSearchCategory kSearchCategories[] = {
    {"name", "Font Name", "fontname", "fontnameop", "By Font Name"},
    {"family", "Family", "family", "familyop", "By Family Name"},
    {"foundry", "Foundry", "foundry", "foundryop", "By Foundry"},
    {"tag", "Tags", "tags", "tagop", "By Tag"},
    {"comment", "Note", "comment", "commentop", "By Note"},
};

// An exact, case-sensitive search that returns a pointer into the constant table, so the result
// stays valid for the whole run. For an unknown value it gives null; the callers then show "-" as
// the category and build no search definition.
const TSearchCategory* FindCategory(const std::string& aValue) {
  for (const TSearchCategory& c : kSearchCategories)
    if (aValue == c.value) return &c;
  return nullptr;
}

// The text as one line of a view definition: line breaks and other control characters become
// blanks, so that typed or pasted text cannot add keys or sections of its own.
std::string DefinitionValue(const std::string& aText) {
  std::string value = aText;
  // The cast matters for UTF-8 text: with a signed char, bytes from 0x80 up would be negative,
  // fall below 0x20 and be blanked. Each control byte becomes one blank, so "Gara\r\nmond" turns
  // into "Gara  mond" with two blanks, and leading and trailing ones are trimmed afterwards.
  for (char& c : value)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = ' ';
  return TrimAscii(value);
}

// Now as a day count (1899-12-30 = 0), as the reminders' dates are stored.
double NowAsDays() { return kUnixDateDelta + static_cast<double>(QDateTime::currentMSecsSinceEpoch()) / 86400000.0; }

QString Q(const std::string& aText) { return QString::fromStdString(aText); }

// The main window's lines in the log.
class TMainFormLog final : public TObjectEx {
 public:
  std::string_view LogTagName() const override { return "MainForm"; }
};

const TMainFormLog& MainFormLog() {
  static const TMainFormLog log;
  return log;
}

}  // namespace

// --- The main window ---

TMainFormTypara::TMainFormTypara(TSharedModule& aShared, const TResourceModule& aResources, TMainFormServices aServices,
                                 QWidget* aParent)
    : TVMBaseMainForm(aParent), fShared(aShared), fResources(aResources), fServices(std::move(aServices)) {
  // The callback holds this window's pointer, so the destructor replaces it with an empty one
  // before anything else of the window goes.
  TCommandLineArgsProcessor::SetOnCommandLineArgs(
      [this](TCommandLineArgsSource aSource, const std::vector<std::string>& aArgs) { CommandLineArgs(aSource, aArgs); });
  // The service's program and its SQLite library, as the error reports name them.
  const std::filesystem::path service = std::filesystem::path(ProgramFilesFolder()) / "kerndale";
  // Each version is stored under its component's key. When no version can be read, the text "Not
  // found" goes in its place, so the key is present in either case.
  for (const auto& [key, file] : {std::pair<const char*, std::filesystem::path>{"Velmora Font management service", service},
                                  {"Velmora Font management service support library", ServiceSupportLibrary(service)}}) {
    const std::string version = ComponentVersion(file);
    TExceptionHandler::StoreInfo(key, version.empty() ? "Not found" : version);
  }
  // A static initialiser runs once in the process, so a second main window does not register the
  // snippets again. A snippet added above belongs in one of these two lists, according to its
  // type.
  static const bool registered = [] {
    for (const TSnippetRec* s : {&kResetQuestion, &kCloseWhileBusy, &kNoFontSelected, &kFirstRun, &kFirstRunButton, &kSafeMode,
                                 &kSafeModeButton, &kPromotion, &kPromotionButton, &kEditorReminder,
                                 &kEditorReminderButton, &kBackupReminder, &kBackupReminderButton})
      RegisterSnippet(*s);
    for (const TNumberSnippetRec* s : {&kSelectedFont, &kLibraryStatistics, &kInstallSelected, &kLoadSelected,
                                       &kUninstallSelected})
      RegisterNumberSnippet(*s);
    return true;
  }();
  (void)registered;
  setObjectName("MainFormTypara");
  setFont(QFontDatabase::systemFont(QFontDatabase::GeneralFont));
  // Needed before CreatePanels, which hands each dock to this manager as it is made.
  dmDockManager = new TDockManager(*this);
  // The title bar is the window manager's: one drawn by the window itself would lose the desktop's own window
  // controls, its snapping and its keyboard moves, and would not follow the desktop's theme.
  setMinimumSize(520, 322);

  // With an interval of zero the timer fires when control is back in the event loop. Requests made
  // during one piece of work are therefore handled together after it, see IncludeTimerAction.
  fIdleTimer = new QTimer(this);
  fIdleTimer->setSingleShot(true);
  fIdleTimer->setInterval(0);
  connect(fIdleTimer, &QTimer::timeout, this, &TMainFormTypara::RunTimerActions);
  tmrSearch = new QTimer(this);
  tmrSearch->setObjectName("tmrSearch");
  // Not a single-shot timer: once started it fires each second until the edit loses the focus, and
  // ApplySearchText returns early while the definition is unchanged. Each start() begins the
  // second anew, so typing without a pause puts the search off.
  tmrSearch->setInterval(1000);
  connect(tmrSearch, &QTimer::timeout, this, &TMainFormTypara::ApplySearchText);
  tmrAutoClose = new QTimer(this);
  tmrAutoClose->setObjectName("tmrAutoClose");
  // Ten seconds, started further down only when the first argument is "-AC". It goes through
  // close(), so closeEvent can still refuse.
  tmrAutoClose->setInterval(10000);
  tmrAutoClose->setSingleShot(true);
  connect(tmrAutoClose, &QTimer::timeout, this, &QWidget::close);

  // The order of these calls is fixed by what they use. The menus bind the font view's sort menu,
  // the toolbar code puts the notification bar into the centre widget, and ArrangeDesign places
  // docks that CreatePanels made.
  CreatePanels();
  CreateMenus();
  CreateToolbar();
  CreateStatusBar();
  ArrangeDesign();
  // Taken after the docks are placed and before FormShow hides some of them. ApplyDesignLayout
  // goes back to this state when the user has asked for a reset at the start.
  dmDockManager->StoreDesignLayout();
  // The client area of 1004 x 540 holds the toolbar, the panels and the status bar; the menu bar
  // comes on top of it.
  resize(1004, 540 + menuBar()->sizeHint().height());
  ConnectActions();
  // Comes after the status bar and the notification bar exist: Subscribe may fill the statistics
  // label at once, and its notification callback writes to the bar.
  Subscribe(true);
  fShared.SetMainWindow(this);
  if (MainFormTypara == nullptr) MainFormTypara = this;

  // The theme of the settings (default Auto).
  const TAbstractSettings* settings = Settings();
  fShared.SetTheme(settings ? settings->ReadInteger("gui", "theme", tiAuto) : fShared.ThemeIndex());

  // FormCreate.
  if (QGuiApplication::queryKeyboardModifiers().testFlag(Qt::ControlModifier)) {
    raise();
    // The keyboard is asked directly above, since no key event has reached the program yet that
    // could have recorded the CTRL key. The answer is only kept here; FormShow acts on it, and a
    // restart state found there takes precedence.
    fFactoryDefaults = TranslatedMessageDlg(TranslateSnippet(kResetQuestion), TMsgDlgType::mtWarning,
                                            TMsgDlgButtons{TMsgDlgBtn::mbYes, TMsgDlgBtn::mbNo}, 0) == mrYes;
  }
  // Without loaded settings there is no layout manager and fLayoutManager stays null, which the
  // code that uses it has to test. It is given this window and tbMain, so it is made after both
  // are complete.
  if (fServices.Modules && fServices.Modules->fSettings && fServices.Modules->fSettings->SettingsLoaded())
    fLayoutManager = std::make_unique<typara::TLayoutManager>(*fServices.Modules->fSettings, *this, tbMain);
  if (fLayoutManager) {
    fLayoutManager->SetFontList(FontViewFrame->Treeview());
    fLayoutManager->SetLayoutWindow(this);
  }
  connect(fShared.acTagManager, &QAction::triggered, this, [this] {
    // The services are tested at the click, not when the connection is made. The form has this
    // window as its parent, but the unique_ptr deletes it as soon as the modal dialog ends, so
    // forms do not pile up over a long run.
    if (!fServices.Modules || !fServices.Modules->fTagManager) return;
    std::unique_ptr<TTagManagerForm> form(TVMBaseForm::CreateForm<TTagManagerForm>(
        *fServices.Modules->fTagManager, Settings(), fLayoutManager.get(), this));
    form->Initialize(-1);
    form->ShowModal();
  });
  connect(fShared.acViewSaveDockLayout, &QAction::triggered, this, &TMainFormTypara::SaveDockLayout);
  fShared.acViewSaveDockLayout->setEnabled(fLayoutManager != nullptr);
  connect(fShared.acViewManageLayouts, &QAction::triggered, this, [this] {
    if (fLayoutManager && fServices.Modules && fServices.Modules->fSettings)
      TLayoutManagerForm::ShowModalEx(*fLayoutManager, *fServices.Modules->fSettings, fShared.acViewSaveDockLayout);
  });
  UpdateCaption("");
  IncludeTimerAction(TTimerAction::taShowInFront);
  CreateNotifications();
  // The switch counts only as the first argument, unlike "-iconic", which FormShow looks for
  // anywhere in the list.
  if (!fServices.Arguments.empty() && fServices.Arguments.front() == "-AC") tmrAutoClose->start();
  // These hooks sit in the shared module and capture this window, so the destructor must set them
  // back to null. The same holds for OnDroppedFilesCopied, which CreatePanels sets.
  fShared.OnMainActionListUpdate = [this] { UpdateActions(); };
  fShared.OnThemeChanged = [this] {
    IncludeTimerAction(TTimerAction::taRefreshControlActions);
    // Tested because the popup panel is made further down in the constructor and is reset in the
    // destructor.
    if (fPopupPanel) fPopupPanel->StyleChanged();
    fNotificationBar->StyleChanged();
    TagFrame->StyleChanged();
    CategorizationFrame1->StyleChanged();
  };
  // The operations on the list's selection, and the dialog that lists their failures.
  fFontOperations = std::make_unique<TFontOperations>(TFontOperationServices{&fShared, fServices.Modules, Settings(), this}, this);
  // The font list and the shared module receive plain pointers to an object this window owns. The
  // destructor passes null to both before the object goes.
  FontViewFrame->SetOperations(fFontOperations.get());
  fShared.BindFontOperations(fFontOperations.get());
  fFontOperations->GroupsReady = GroupsFrame1->GroupListCallback();
  fShared.SetLayoutManager(fLayoutManager.get());
  if (fServices.Modules && fServices.Modules->fFontOperator) {
    // The form is given the warning button of the status bar, so CreateStatusBar must have run. It
    // also gets the layout manager's pointer, which is why the destructor resets this form before
    // fLayoutManager.
    fOpStatusForm = std::make_unique<TOperationStatusForm>(
        TOperationStatusServices{fServices.Modules->fFontOperator, Settings(), fLayoutManager.get(), lblFontOperationIssues},
        this);
    // The form has this window as its parent; the flag makes it a window of its own and not an
    // area inside the main window.
    fOpStatusForm->setWindowFlag(Qt::Window, true);
    fOpStatusForm->AfterConstruction();
    connect(lblFontOperationIssues, &QToolButton::clicked, this, [this] {
      fOpStatusForm->show();
      fOpStatusForm->raise();
    });
  }
  fPopupPanel = std::make_unique<typara::TPopupPanel>(
      this, fServices.Modules ? fServices.Modules->fCycleManager : nullptr, &fShared.TaskbarProgress1);
  // Runs once all parts exist, because it reaches into the toolbar, the status bar, the
  // notification bar and the frames.
  RescalePanels();
  IncludeTimerAction(TTimerAction::taRefreshControlActions);
  // Translated as the forms are; the caption keeps the version and font it was given.
  AfterConstruction();
  UpdateCaption(fLastFontName);
}

void TMainFormTypara::LanguageChanged(const std::string& aLang) {
  TVMBaseMainForm::LanguageChanged(aLang);
  // After the forms' own translation: what each panel builds from translated texts.
  ViewsPanel->LanguageChange();
  FontViewFrame->LanguageChange();
  FontInfoFrame->LanguageChange(aLang);
  UpdateCaption(fLastFontName);
  IncludeTimerAction(TTimerAction::taRefreshControlActions);
}

TMainFormTypara::~TMainFormTypara() {
  // The base destructor closes a window still shown, and the panels then report that they are
  // hidden, and the focus changes while the children go: by then this window's own members are
  // gone, so nothing may reach it.
  disconnect(qApp, nullptr, this, nullptr);
  TCommandLineArgsProcessor::SetOnCommandLineArgs({});
  // Cuts the docks' visibilityChanged connections made in CreatePanels, so that hiding the panels
  // during destruction no longer calls IncludeTimerAction on a half-destroyed window.
  for (QDockWidget* dock : dmDockManager->Panels()) disconnect(dock, nullptr, this, nullptr);
  Subscribe(false);
  fShared.OnMainActionListUpdate = nullptr;
  fShared.OnThemeChanged = nullptr;
  fShared.OnDroppedFilesCopied = nullptr;
  fShared.SetMainWindow(nullptr);
  fShared.BindFontOperations(nullptr);
  fShared.SetLayoutManager(nullptr);
  fShared.acViewSaveDockLayout->setEnabled(false);
  fShared.acResetFontSizes->setEnabled(false);
  if (FontViewFrame) FontViewFrame->SetOperations(nullptr);
  if (fServices.Modules && fServices.Modules->fTagManager) fServices.Modules->fTagManager->OnInvalidateTags = {};
  if (fServices.Modules && fServices.Modules->fSettings && fServices.Modules->fSettings->SettingsLoaded())
    fServices.Modules->fSettings->SetNotificationsEnabled(false);
  const uint32_t thread = platform::CurrentThreadId();
  threading::TThreadList::SetThreadState(thread, threading::TThreadExWaitState::wsTerminating, "Destroying...");
  // These go here and not with the other members, so that they are gone before the requests and
  // notifiers are cleared and before the layout manager they may refer to is reset.
  fPopupPanel.reset();
  fOpStatusForm.reset();
  delete UpdateForm.data();
  if (fServices.Modules) typara::TGlobalRequestManager::Instance().ClearRequestsAndNotifiers();
  fLayoutManager.reset();
  // Clears the global pointer only when it is this window's own; a second window that did not
  // register itself must not wipe the first one's entry.
  if (MainFormTypara == this) MainFormTypara = nullptr;
  // "Destroyed..." follows once the program has let go of the service (typara.cpp).
}

// Gives null while there are no modules, no settings object, or settings that have not been
// loaded. Code that reads or writes through the result has to test it, and a write is then simply
// left out. The caller does not own the object.
TAbstractSettings* TMainFormTypara::Settings() const {
  if (!fServices.Modules || !fServices.Modules->fSettings || !fServices.Modules->fSettings->SettingsLoaded())
    return nullptr;
  return fServices.Modules->fSettings->Wrapper();
}

const std::vector<QDockWidget*>& TMainFormTypara::Panels() const { return dmDockManager->Panels(); }

// Looks a panel up by its object name, such as "dpViews", not by its translated caption. Null when
// no panel bears the name.
QDockWidget* TMainFormTypara::Panel(const char* aObjectName) const {
  for (QDockWidget* panel : dmDockManager->Panels())
    if (panel->objectName() == aObjectName) return panel;
  return nullptr;
}

void TMainFormTypara::CreatePanels() {
  // The font view comes first, as the frames made below for views, groups, tags and notes get its
  // pointer. The dock site needs a central widget to arrange the panels around.
  dpFontViews = new QWidget(this);
  dpFontViews->setObjectName("dpFontViews");
  FontViewFrame = new TFontViewFrame(fServices.Modules, dpFontViews);
  if (fServices.Modules) FontViewFrame->SetNamedView("Active Fonts", "%active%");
  // A tag deleted or renamed: the list shows its selected fonts' tags anew.
  if (fServices.Modules && fServices.Modules->fTagManager)
    fServices.Modules->fTagManager->OnInvalidateTags = TMethod<void()>::Of<&TFontViewFrame::InvalidateTags>(FontViewFrame);
  auto* centre = new QVBoxLayout(dpFontViews);
  centre->setContentsMargins(0, 0, 0, 0);
  centre->addWidget(FontViewFrame);
  setCentralWidget(dpFontViews);

  // Makes a dock, registers it with the dock manager and puts the frame in it. A null frame is
  // replaced by an empty base frame, so a dock has a widget in either case.
  const auto panel = [this](const char* aName, const char* aCaption, QWidget* aFrame, const char* aFrameName) {
    auto* dock = new QDockWidget(aCaption, this);
    // QMainWindow's saved state identifies docks by object name. A renamed dock is not found in
    // layouts saved earlier and keeps its place from before the restore.
    dock->setObjectName(aName);
    dmDockManager->AddPanel(dock);
    if (aFrame == nullptr) {
      aFrame = new TVMBaseFrame(dock);
      aFrame->setAutoFillBackground(true);
    }
    aFrame->setObjectName(aFrameName);
    aFrame->setMinimumSize(60, 40);
    dock->setWidget(aFrame);
    return dock;
  };
  ViewsPanel = new TViewsPanel(fServices.Modules, FontViewFrame, &fShared);
  dpViews = panel("dpViews", "Views", ViewsPanel, "ViewsPanel");
  GroupsFrame1 = new TGroupsFrame(fServices.Modules, FontViewFrame, &fShared);
  dpGroups = panel("dpGroups", "Groups", GroupsFrame1, "GroupsFrame1");
  FontViewFrame->OnRefreshViewsPanel = [this] { ViewsPanel->Refresh(); };
  // Files dropped on the font list go into the folder of the group it shows.
  FontViewFrame->Treeview()->OnFileDrop = [this](const std::vector<std::string>& aFiles) {
    const TGroupItem* group = GroupsFrame1->GetCurrentGroup();
    // The group's folder is the target only while the list shows a group with an id other than 0.
    // In any other view an empty path is passed, even if a group is still current in the groups
    // panel.
    const bool groupShown = FontViewFrame->ViewStyle() == TCurrentViewStyle::cvsGroup && FontViewFrame->GroupData().GroupId != 0;
    fShared.ProcessDroppedFiles(aFiles, groupShown && group ? group->GroupPath : std::string());
  };
  fShared.OnDroppedFilesCopied = [this] { GroupsFrame1->acRefreshExecute(); };
  CategorizationFrame1 = new TCategorizationFrame(fServices.Modules, FontViewFrame, this);
  dpFontTags = panel("dpFontTags", "Tags", CategorizationFrame1, "CategorizationFrame1");
  TagFrame = new TTagFrame(fServices.Modules, FontViewFrame, this);
  dpTagsSearch = panel("dpTagsSearch", "Tag Search", TagFrame, "TagFrame");
  CharacterGridFrame = new TCharacterGridFrame(fServices.Modules, &fShared, this);
  dpCharacters = panel("dpCharacters", "Characters", CharacterGridFrame, "CharacterGridFrame");
  SampleFrame = new TSampleFrame(fServices.Modules, &fShared, this);
  dpSample = panel("dpSample", "Sample", SampleFrame, "SampleFrame");
  CharacterGridFrame->OnAddToSample = [this](const std::string& aText) { SampleFrame->AddToSampleUtf8(aText); };
  ZoomFrame = new TZoomFrame(fServices.Modules, this);
  dpZoom = panel("dpZoom", "Zoom", ZoomFrame, "ZoomFrame");
  // Both frames exist only from here on: the grid is made before the zoom frame, so it cannot get
  // the pointer in its constructor.
  CharacterGridFrame->SetZoomFrame(ZoomFrame);
  FontInfoFrame = new TFontInfoFrame(fServices.Modules, this);
  // The information panel asks for the ids when it needs them, so it works with the selection of
  // that moment and not with a copy that could be out of date.
  FontInfoFrame->FontListSelection = [this] {
    TCardinalList ids;
    FontViewFrame->Treeview()->GetSelectedFontIds(&ids, 0, false);
    return ids;
  };
  dpInformation = panel("dpInformation", "Information", FontInfoFrame, "FontInfoFrame");
  FontIntegrity = new TFontIntegrityFrame(this);
  dpIntegrity = panel("dpIntegrity", "Integrity", FontIntegrity, "FontIntegrity");
  NoteFrame1 = new TNoteFrame(fServices.Modules, FontViewFrame, &fShared, this);
  dpNote = panel("dpNote", "Note", NoteFrame1, "NoteFrame1");
  // Placed after the last panel, since it connects just the docks registered by now. A visibility
  // change also comes when a tab is switched, and the refresh it requests is cheap to repeat
  // because requests are merged.
  for (QDockWidget* dock : dmDockManager->Panels())
    connect(dock, &QDockWidget::visibilityChanged, this, [this] { IncludeTimerAction(TTimerAction::taRefreshControlActions); });
}

void TMainFormTypara::ArrangeDesign() {
  // The four corners decide which area runs through. The left column gets both of its corners and
  // has the full height; the bottom row takes the lower right one and runs on beneath the
  // Characters panel to the window's right edge.
  setCorner(Qt::TopLeftCorner, Qt::LeftDockWidgetArea);
  setCorner(Qt::BottomLeftCorner, Qt::LeftDockWidgetArea);
  setCorner(Qt::TopRightCorner, Qt::RightDockWidgetArea);
  setCorner(Qt::BottomRightCorner, Qt::BottomDockWidgetArea);
  addDockWidget(Qt::LeftDockWidgetArea, dpViews);
  // Each split puts the second dock after the first, so the left column reads Views, Tag Search,
  // Groups from top to bottom. The splits of the bottom row work the same way from left to right.
  splitDockWidget(dpViews, dpTagsSearch, Qt::Vertical);
  splitDockWidget(dpTagsSearch, dpGroups, Qt::Vertical);
  addDockWidget(Qt::RightDockWidgetArea, dpCharacters);
  addDockWidget(Qt::BottomDockWidgetArea, dpInformation);
  tabifyDockWidget(dpInformation, dpIntegrity);
  // The dock added last to a tab group would otherwise be in front; this brings Information before
  // Integrity.
  dpInformation->raise();
  splitDockWidget(dpInformation, dpNote, Qt::Horizontal);
  splitDockWidget(dpNote, dpFontTags, Qt::Horizontal);
  splitDockWidget(dpFontTags, dpSample, Qt::Horizontal);
  splitDockWidget(dpSample, dpZoom, Qt::Horizontal);
  // Sizes are set after the docks have been placed and split, because a later split would divide
  // them again.
  resizeDocks({dpViews, dpCharacters}, {186, 298}, Qt::Horizontal);
  resizeDocks({dpInformation}, {160}, Qt::Vertical);
  // The widths add up to 968, while a window 1004 wide leaves 1004 - 186 = 818 beside the left
  // column. They therefore act as proportions of the room there is, not as exact widths.
  resizeDocks({dpInformation, dpNote, dpFontTags, dpSample, dpZoom}, {267, 207, 162, 177, 155}, Qt::Horizontal);
}

void TMainFormTypara::CreateMenus() {
  // The actions belong to the shared module, and the same QAction goes into menus, toolbar and
  // context menu. Its text, check mark and enabled state are therefore set once, in UpdateActions,
  // and show in all those places.
  TSharedModule& s = fShared;
  tbMenu = menuBar();
  tbMenu->setObjectName("tbMenu");
  QMenu* file = tbMenu->addMenu("&File");
  file->setObjectName("miFile");
  file->addActions({s.acInstall, s.acLoad, s.acUninstall});
  file->addSeparator();
  file->addAction(s.acFontExport);
  file->addSeparator();
  file->addActions({s.acPrint, s.acPrintPreview});
  file->addSeparator();
  file->addAction(s.acExit);

  QMenu* edit = tbMenu->addMenu("&Edit");
  edit->setObjectName("miEdit");
  edit->addActions({s.acCut, s.acCopy, s.acPaste});
  edit->addSeparator();
  edit->addAction(s.acDelete);
  edit->addAction(s.acIgnore);
  edit->addSeparator();
  edit->addActions({s.acSelectAll, s.acInvertSelection});

  QMenu* view = tbMenu->addMenu("&View");
  view->setObjectName("miView");
  QMenu* panels = view->addMenu("&Panels");
  panels->setObjectName("miPanels");
  panels->addActions({s.acViewViewsToggle, s.acViewGroupsToggle, s.acViewCharsToggle, s.acViewSampleToggle,
                      s.acViewZoomToggle, s.acViewTagSearchToggle, s.acViewInformationToggle,
                      s.acViewIntegrityToggle, s.acViewFontNoteToggle, s.acViewFontTagsToggle});
  QMenu* toolbars = view->addMenu("&Toolbars");
  toolbars->setObjectName("miToolbars");
  toolbars->addAction(s.acMainToolbarToggle);
  QMenu* sortBy = view->addMenu("&Sort by");
  sortBy->setObjectName("miSortBy");
  FontViewFrame->BindSortByMenu(sortBy);
  QMenu* layouts = view->addMenu("&Load Layout");
  layouts->setObjectName("miLoadLayout");
  // These entries may be invisible at first sight: UpdateActions hides a slot that has no layout
  // assigned and otherwise gives it the layout's name.
  for (QAction* a : s.acLoadLayout) layouts->addAction(a);
  layouts->addSeparator();
  layouts->addAction(s.acFactoryLayout);
  view->addActions({s.acViewSaveDockLayout, s.acViewManageLayouts});
  view->addSeparator();
  QMenu* theme = view->addMenu("T&heme");
  theme->setObjectName("miTheme");
  theme->addAction(s.acThemeAuto);
  theme->addSeparator();
  theme->addActions({s.acThemeLight, s.acThemeDarkImpressive, s.acThemeDarkPolar});
  theme->addSeparator();
  theme->addAction(s.acThemeWindows);
  view->addSeparator();
  view->addActions({s.acHideFontPreview, s.acResetFontSizes});

  QMenu* library = tbMenu->addMenu("&Library");
  library->setObjectName("miLibrary");
  library->addActions({s.acAddFolder, s.acFontFolders, s.acRefreshFolders});
  library->addSeparator();
  library->addAction(s.acSelectDuplicates);

  QMenu* tools = tbMenu->addMenu("&Tools");
  tools->setObjectName("miTools");
  tools->addAction(s.acPlugins);
  tools->addSeparator();
  tools->addActions({s.acRegistryFixer, s.acFontErrors, s.acIgnoredFonts, s.acTagManager});
  tools->addSeparator();
  tools->addAction(s.acExport);
  QMenu* exchange = tools->addMenu("Import and E&xport");
  exchange->setObjectName("miImportExport");
  exchange->addActions({s.acDataImport, s.acDataExport});
  tools->addSeparator();
  tools->addAction(s.acDalewright);
  tools->addSeparator();
  tools->addAction(s.acOptions);

  QMenu* help = tbMenu->addMenu("&Help");
  help->setObjectName("miHelp");
  help->addActions({s.acHelp, s.acUserManual});
  help->addSeparator();
  help->addActions({s.acCheckForUpdates, s.acWebSite, s.acOnlineSupport});
  help->addSeparator();
  help->addAction(s.acAbout);
  // The documentation screenshot macros: only with the program's debug switch.
  QMenu* developer = help->addMenu("Developer Tools");
  developer->setObjectName("miDeveloperTools");
  developer->menuAction()->setVisible(TAbstractAboutDialog::CrashButtonAllowed());
  const std::pair<const char*, int> macros[] = {{"Screenshot Macro", 1}, {"Screenshot Macro2", 2}, {"Website screenshots", 3}};
  // The number is copied into n, because the loop's own variables no longer exist when the user
  // picks the entry.
  for (const auto& [caption, series] : macros)
    connect(developer->addAction(caption), &QAction::triggered, this, [this, developer, n = series] {
      // The entry is hidden for the length of the run and shown again at the end. A std::exception
      // from the macro is caught and reported in a dialog, so the line that shows the entry is
      // reached then too.
      developer->menuAction()->setVisible(false);
      try {
        TTyparaScreenShotMacro macro(n == 3 ? DesktopFolder() + "screenshots/" : "help/screenshots/", this, Settings());
        // Gives the full name of the font whose summary is current, and an empty text when the
        // handler, the summary or its font information is absent.
        macro.SelectedFontName = [this] {
          const TFontSummary* summary = fServices.Modules && fServices.Modules->fSelectedFontHandler
                                            ? fServices.Modules->fSelectedFontHandler->SelectedSummary()
                                            : nullptr;
          return summary && summary->FontInfo() ? summary->FontInfo()->fFullFontName : std::string();
        };
        macro.Run(n);
      } catch (const std::exception& e) {
        TranslatedMessageDlg(e.what(), TMsgDlgType::mtError, TMsgDlgButtons{TMsgDlgBtn::mbOK}, 0);
      }
      developer->menuAction()->setVisible(true);
    });

  // The quick search at the menu bar's right end.
  auto* search = new QWidget(tbMenu);
  search->setObjectName("pnlQuickSearch");
  lblSearchBy = new QLabel("Search By:", search);
  lblSearchBy->setObjectName("lblSearchBy");
  btnSearchBy = new QToolButton(search);
  btnSearchBy->setObjectName("btnSearchBy");
  btnSearchBy->setPopupMode(QToolButton::InstantPopup);
  btnSearchBy->setAutoRaise(true);
  miSearchBy = new QMenu(btnSearchBy);
  miSearchBy->setObjectName("miSearchBy");
  auto* group = new QActionGroup(miSearchBy);
  // Addresses of the members, so that the loop can fill them by index. Both arrays must have the
  // length and order of kSearchCategories, whose size alone bounds the loop.
  QAction** items[] = {&miFontName, &miFamily, &miFoundry, &miTags, &miNote};
  const char* names[] = {"miFontName", "miFamily", "miFoundry", "miTags", "miNote"};
  for (size_t i = 0; i < std::size(kSearchCategories); ++i) {
    QAction* item = miSearchBy->addAction(kSearchCategories[i].caption);
    item->setObjectName(names[i]);
    item->setCheckable(true);
    // The item carries the setting value and not its caption, so finding the checked item still
    // works after the captions have been translated.
    item->setData(QString(kSearchCategories[i].value));
    group->addAction(item);
    connect(item, &QAction::triggered, this, [this, i] { SelectSearchCategory(kSearchCategories[i].value); });
    *items[i] = item;
  }
  // A starting choice until FormShow applies the stored one. Checking an item from code does not
  // send triggered, so this neither runs a search nor writes the setting.
  miFontName->setChecked(true);
  btnSearchBy->setMenu(miSearchBy);
  btnSearchBy->setText(miFontName->text());
  beSearch = new QLineEdit(search);
  beSearch->setObjectName("beSearch");
  beSearch->setPlaceholderText("Quick Search");
  beSearch->setToolTip("Quick Search");
  beSearch->setMaxLength(64);
  // The Tab key passes the edit by; it gets the focus by a click or from the quick search action,
  // which sets it in code.
  beSearch->setFocusPolicy(Qt::ClickFocus);
  beSearch->setClearButtonEnabled(true);
  beSearch->setMinimumWidth(160);
  QFont italic = beSearch->font();
  italic.setItalic(true);
  beSearch->setFont(italic);
  beSearch->installEventFilter(this);
  // Sent for the user's edits and not for text set by the program. It starts the one-second wait
  // again, so the search runs after a pause in typing.
  connect(beSearch, &QLineEdit::textEdited, this, [this] { tmrSearch->start(); });
  connect(beSearch, &QLineEdit::textChanged, this, [this](const QString& aText) {
    // The clear button: at once when the edit has no focus, else as a key would.
    if (!aText.isEmpty()) return;
    if (beSearch->hasFocus()) tmrSearch->start();
    else ApplySearchText();
  });
  auto* row = new QHBoxLayout(search);
  row->setContentsMargins(4, 0, 4, 0);
  row->addWidget(lblSearchBy);
  row->addWidget(btnSearchBy);
  row->addWidget(beSearch);
  tbMenu->setCornerWidget(search, Qt::TopRightCorner);
}

void TMainFormTypara::SaveDockLayout() {
  if (!fLayoutManager) return;
  std::vector<std::string> names;
  fLayoutManager->GetLayoutNames(names);
  TSaveDockLayout dialog(names, this);
  dialog.AfterConstruction();
  // A cancelled dialog saves nothing. A name made of blanks alone counts as none below; otherwise
  // the name is saved as it was typed, together with an empty id.
  if (dialog.ShowModal() != mrOk) return;
  // A layout needs a name to be found again.
  if (const std::string name = dialog.GetLayoutName(); !TrimAscii(name).empty()) fLayoutManager->SaveLayout("", name);
}

void TMainFormTypara::CreateToolbar() {
  TSharedModule& s = fShared;
  tbMain = addToolBar("Main Toolbar");
  // The window's saved state recognises the toolbar by this name, as it does the docks, so it must
  // stay the same between runs.
  tbMain->setObjectName("tbMain");
  tbMain->setMovable(false);
  tbMain->setFloatable(false);
  tbMain->setIconSize(QSize(24, 24));
  tbMain->addAction(s.acFontExport);
  tbMain->addSeparator();
  tbMain->addActions({s.acPrintPreview, s.acPrint, s.acExport});
  tbMain->addSeparator();
  tbMain->addActions({s.acCut, s.acCopy, s.acPaste, s.acDelete});
  tbMain->addSeparator();
  tbMain->addActions({s.acInstall, s.acLoad, s.acUninstall});
  tbMain->addSeparator();
  tbMain->addActions({s.acFontFolders, s.acAddFolder, s.acRefreshFolders});
  tbMain->addSeparator();
  tbMain->addAction(s.acTagManager);
  tbMain->addSeparator();
  tbMain->addActions({s.acPlugins, s.acRegistryFixer, s.acFontErrors, s.acIgnoredFonts});
  tbMain->addSeparator();
  tbMain->addAction(s.acViewManageLayouts);
  tbMain->addSeparator();
  tbMain->addAction(s.acHelp);
  // Plug-ins are reached from their notifications only.
  s.acPlugins->setVisible(false);
  // Files and folders dropped on the toolbar: the first of them goes to the Add Font Folder dialog.
  DropFileTarget1 = new TDropFileTarget(tbMain, this);
  DropFileTarget1->setObjectName("DropFileTarget1");
  // Taking front() relies on TDropFileTarget, which refuses a drop without local paths and so does
  // not call OnDrop with an empty list. Further paths of the same drop are left out.
  DropFileTarget1->OnDrop = [this](const std::vector<std::string>& aPaths) { fShared.ProcessDroppedPath(aPaths.front()); };

  // The bar takes its own room above the font list: it covers neither the list's caption and
  // toolbar nor the panels.
  fNotificationBar = new TAppNotificationBar(dpFontViews, nullptr);
  // Position 0 is above the font view that CreatePanels put into the same layout, so an active bar
  // pushes the list down.
  if (auto* centre = qobject_cast<QVBoxLayout*>(dpFontViews->layout())) centre->insertWidget(0, fNotificationBar);

  pmToolbar = new QMenu(this);
  pmToolbar->setObjectName("pmToolbar");
  pmToolbar->addAction(s.acMainToolbarToggle);
  pmToolbar->addSeparator();
  pmToolbar->addActions({s.acViewViewsToggle, s.acViewGroupsToggle, s.acViewCharsToggle, s.acViewSampleToggle,
                         s.acViewZoomToggle, s.acViewTagSearchToggle, s.acViewInformationToggle,
                         s.acViewIntegrityToggle, s.acViewFontNoteToggle, s.acViewFontTagsToggle});
  // With this policy a right click arrives as a ContextMenu event in event(), which opens
  // pmToolbar when the click is over the toolbar or the menu bar.
  setContextMenuPolicy(Qt::DefaultContextMenu);
}

void TMainFormTypara::CreateStatusBar() {
  SpTBXStatusBar1 = statusBar();
  SpTBXStatusBar1->setObjectName("SpTBXStatusBar1");
  lblFontSelectionInfo = new QLabel(Q(TranslateSnippet(kNoFontSelected)), SpTBXStatusBar1);
  lblFontSelectionInfo->setObjectName("lblFontSelectionInfo");
  lblStatistics = new QLabel(SpTBXStatusBar1);
  lblStatistics->setObjectName("lblStatistics");
  lblToolbarStatus = new QLabel(SpTBXStatusBar1);
  lblToolbarStatus->setObjectName("lblToolbarStatus");
  lblFontOperationIssues = new QToolButton(SpTBXStatusBar1);
  lblFontOperationIssues->setObjectName("lblFontOperationIssues");
  lblFontOperationIssues->setText("Font operation issues!");
  lblFontOperationIssues->setToolTip("Click here to view issues");
  lblFontOperationIssues->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
  lblFontOperationIssues->setAutoRaise(true);
  lblFontOperationIssues->setVisible(false);
  SpTBXStatusBar1->addWidget(lblFontSelectionInfo);
  SpTBXStatusBar1->addWidget(lblStatistics);
  // The stretch factor gives this label the spare width, so hint texts of changing length do not
  // move the two labels to its left.
  SpTBXStatusBar1->addWidget(lblToolbarStatus, 1);
  SpTBXStatusBar1->addPermanentWidget(lblFontOperationIssues);
}

// The one table that pairs the toggle actions with their docks, used to connect them and to set
// their check marks. It is built from the members at each call, so it is of use only after
// CreatePanels. A new panel needs an entry here besides its place in the menus.
std::vector<std::pair<QAction*, QDockWidget*>> TMainFormTypara::PanelToggles() const {
  const TSharedModule& s = fShared;
  return {{s.acViewViewsToggle, dpViews},         {s.acViewGroupsToggle, dpGroups},
          {s.acViewCharsToggle, dpCharacters},    {s.acViewSampleToggle, dpSample},
          {s.acViewZoomToggle, dpZoom},           {s.acViewTagSearchToggle, dpTagsSearch},
          {s.acViewInformationToggle, dpInformation}, {s.acViewIntegrityToggle, dpIntegrity},
          {s.acViewFontNoteToggle, dpNote},       {s.acViewFontTagsToggle, dpFontTags}};
}

void TMainFormTypara::ConnectActions() {
  TSharedModule& s = fShared;
  const auto toggles = PanelToggles();
  // The dock pointer is copied into the handler; the pair it comes from lives in a local list that
  // ends with this method.
  for (const auto& [action, dock] : toggles)
    connect(action, &QAction::triggered, this, [this, d = dock] { TogglePanel(d); });
  connect(s.acMainToolbarToggle, &QAction::triggered, this, [this] {
    tbMain->setVisible(!tbMain->isVisible());
    IncludeTimerAction(TTimerAction::taRefreshControlActions);
  });
  // The index is the shortcut slot, 0 to 4, and UpdateActions goes through the same five slots. A
  // slot without a layout makes the load return false, and no refresh is requested then.
  for (int i = 0; i < 5; ++i)
    connect(s.acLoadLayout[i], &QAction::triggered, this, [this, i] {
      if (fLayoutManager && fLayoutManager->LoadLayoutByShortCutIndex(i))
        IncludeTimerAction(TTimerAction::taRefreshControlActions);
    });
  connect(s.acFactoryLayout, &QAction::triggered, this, [this] { LoadLayout(typara::TLayoutManager::kFactoryId); });
  // The text sizes of the font list, the character grid, the sample and the zoom panels.
  connect(s.acResetFontSizes, &QAction::triggered, this, [this] {
    FontViewFrame->ResetFontSize();
    CharacterGridFrame->ResetFontSize();
    SampleFrame->ResetFontSize();
    ZoomFrame->ResetFontSize();
  });
  s.acResetFontSizes->setEnabled(true);
  // The font list's previews off and on again.
  connect(s.acHideFontPreview, &QAction::triggered, this, [this] {
    FontViewFrame->ToggleFontPreview();
    IncludeTimerAction(TTimerAction::taRefreshControlActions);
  });
  s.acHideFontPreview->setEnabled(true);
  connect(s.acQuickSearch, &QAction::triggered, this, [this] {
    // Selecting the old text as well lets the next key replace it, so a new search can be typed
    // straight away.
    beSearch->setFocus(Qt::ShortcutFocusReason);
    beSearch->selectAll();
  });
  // The edit actions follow the focus.
  connect(qApp, &QApplication::focusChanged, this, [this] { IncludeTimerAction(TTimerAction::taRefreshControlActions); });
  connect(beSearch, &QLineEdit::selectionChanged, this, [this] { IncludeTimerAction(TTimerAction::taRefreshControlActions); });
  // A shortcut works only while its action belongs to a widget. The quick search action is in no
  // menu or toolbar made here, so without this its key would do nothing. Actions that get a
  // shortcut later are not covered.
  for (QAction* a : s.Actions())
    if (!a->shortcut().isEmpty()) addAction(a);
}

void TMainFormTypara::Subscribe(bool aOn) {
  typara::TTyparaClientModules* m = fServices.Modules;
  if (m == nullptr) return;
  // There is one slot for this callback, so switching off means setting an empty one. Null comes
  // in when no notification is active; the bar is told so, but the signal is sent only for a real
  // one.
  if (m->fNotificationManager)
    m->fNotificationManager->AppNotifications().SetOnActiveChange(
        aOn ? TAppNotificationActiveChange([this](TAppNotification* aActive) {
          fNotificationBar->SetActiveNotification(aActive);
          if (aActive) emit NotificationShown(QString::fromStdString(aActive->fMessage));
        })
            : TAppNotificationActiveChange());
  // The listeners are built in the same way whether they are added or removed, so the value given
  // for removal names the same method and the same window as the one registered.
  const auto statistics = typara::TTyparaStatisticsChanged::Of<&TMainFormTypara::StatisticsChanged>(this);
  const auto count = typara::TOnSelectedCountChange::Of<&TMainFormTypara::SelectionCountChanged>(this);
  const auto summary = typara::TOnSelectedSummaryReady::Of<&TMainFormTypara::SummaryReady>(this);
  if (m->fStatistics) aOn ? m->fStatistics->AddEventListener(statistics) : m->fStatistics->RemoveEventListener(statistics);
  if (m->fSelectedFontHandler) {
    if (aOn) {
      m->fSelectedFontHandler->RegisterSelectionCountChange(count);
      m->fSelectedFontHandler->RegisterSelectedSummaryReadyEvent(summary);
    } else {
      m->fSelectedFontHandler->UnRegisterSelectedCountChange(count);
      m->fSelectedFontHandler->UnRegisterSelectedSummaryReadyEvent(summary);
    }
  }
  // Counts that arrived before the subscription are not announced again on its account, so the
  // label is filled from them at once. With no font known yet it stays empty until the first
  // event.
  if (aOn && m->fStatistics && m->fStatistics->FontCount() > 0) StatisticsChanged(m->fStatistics);
}

void TMainFormTypara::CreateNotifications() {
  typara::TTyparaClientModules* m = fServices.Modules;
  TAbstractSettings* settings = Settings();
  // The reminders keep their dates in the settings, so without settings none is created, the safe
  // mode warning included.
  if (m == nullptr || m->fNotificationManager == nullptr || settings == nullptr) return;
  typara::TTyparaNotificationManager& manager = *m->fNotificationManager;
  // Each notification gets a button of its own and a close button, and both reach the same
  // handler. Its argument is true for the first one only, so a handler can note that the user has
  // answered and act only on a yes.
  const auto make = [&](TAppNotificationStyle aStyle, const TSnippetRec& aMessage, const TSnippetRec& aButton,
                        std::function<void(bool aDefault)> aOnClick) {
    TAppNotification* n = manager.CreateNotification(
        aStyle, TranslateSnippet(aMessage),
        [onClick = std::move(aOnClick)](TAppNotification*, TAppNotificationButton aButton, bool&) {
          onClick(aButton == TAppNotificationButton::nbDefault);
        });
    n->fButtons = {TAppNotificationButton::nbDefault, TAppNotificationButton::nbClose};
    n->fDefaultText = TranslateSnippet(aButton);
    return n;
  };
  // A dated reminder is due after aDays whole days; a date never set is set now, showing nothing.
  const auto due = [settings](const char* aKey, int aDays) {
    const double stored = settings->ReadFloat("general", aKey, 0);
    const double now = NowAsDays();
    // The default 0 stands for a date never set. Storing the present moment makes the interval run
    // from the first start, and the same call returns false.
    if (stored < 1) {
      settings->WriteFloat("general", aKey, now);
      return false;
    }
    // Whole days are counted. With 146 days and a stored 45000.5, the time 45146.4 gives
    // floor(145.9) = 145 and is not yet due; from 45146.5 on the result is 146 and it is.
    return std::floor(now - stored) >= aDays;
  };
  // Called when a button is pressed, not when the notification is shown. A reminder left
  // unanswered keeps its old date and is due again at the next start.
  const auto stamp = [settings](const char* aKey) { settings->WriteFloat("general", aKey, NowAsDays()); };

  // The first-run hint, at every start until the user answers it with either button.
  if (settings->ReadBool("general", "firstrun", true)) {
    make(TAppNotificationStyle::nsInfo, kFirstRun, kFirstRunButton, [this, settings](bool aDefault) {
      settings->WriteBool("general", "firstrun", false);
      if (aDefault) fShared.acAddFolder->trigger();
    })->ShowDelayed(60000);
  }
  // No date is kept for this one: it comes at each start for as long as the font cache reports
  // safe mode.
  if (m->fFontCache && m->fFontCache->SafeMode()) {
    make(TAppNotificationStyle::nsWarning, kSafeMode, kSafeModeButton, [this](bool aDefault) {
      if (aDefault) fShared.acDalewright->trigger();
    })->Show();
  }
  // The notifications that lead to the maker's pages come only while those pages have addresses;
  // their dates are kept all the same (a first start records it).
  if (due("promotetypara", 146) && !WebLinkAddress(settings, 11).empty()) {
    make(TAppNotificationStyle::nsInfo, kPromotion, kPromotionButton, [this, stamp, settings](bool aDefault) {
      stamp("promotetypara");
      if (aDefault) OpenWebLink(this, 11, true, settings);
    })->ShowDelayed(1000);
  }
  const bool editorInstalled = !FontEditorProgram().empty();
  // The order of the tests matters, because due() may write the date. With the editor installed it
  // is not called and no date is recorded; the 176 days then run from the first start without the
  // editor. The address is tested last, so a missing one does not keep the date from being set.
  if (!editorInstalled && due("remindformwright", 176) && !WebLinkAddress(settings, 10).empty()) {
    make(TAppNotificationStyle::nsInfo, kEditorReminder, kEditorReminderButton, [this, stamp, settings](bool aDefault) {
      stamp("remindformwright");
      if (aDefault) OpenWebLink(this, 10, true, settings);
    })->ShowDelayed(1200000);
  }
  if (due("remindbackup", 100)) {
    make(TAppNotificationStyle::nsInfo, kBackupReminder, kBackupReminderButton, [this, stamp](bool aDefault) {
      stamp("remindbackup");
      if (aDefault) fShared.acDalewright->trigger();
    })->ShowDelayed(120000);
  }
}

std::string TMainFormTypara::GetDockLayout() const { return dmDockManager->SaveToString(); }

bool TMainFormTypara::SetDockLayout(const std::string& aDockData) {
  const bool ok = dmDockManager->LoadFromString(aDockData);
  // Runs whatever the load returned, so the docks are gone over after a refused layout as well.
  // The result tells the caller only whether the text was accepted.
  RepairDockSites(*this);
  return ok;
}

bool TMainFormTypara::LoadLayout(const std::string& aId) {
  if (!fLayoutManager) return false;
  const bool ok = fLayoutManager->LoadLayoutById(aId);
  IncludeTimerAction(TTimerAction::taRefreshControlActions);
  return ok;
}

// Requests go into a set, so a repeated one adds nothing: ten panels that change their visibility
// in one layout change lead to a single refresh. Values other than the two handled by
// RunTimerActions are dropped here, as nothing would ever take them out of the set.
void TMainFormTypara::IncludeTimerAction(TTimerAction aTimerAction) {
  if (aTimerAction != TTimerAction::taShowInFront && aTimerAction != TTimerAction::taRefreshControlActions) return;
  fTimerActions.insert(aTimerAction);
  // A running timer is left alone. Starting it again at each request would serve no purpose, since
  // it fires at the next turn of the event loop anyway.
  if (!fIdleTimer->isActive()) fIdleTimer->start();
}

void TMainFormTypara::RunTimerActions() {
  // A window started minimised stays so.
  if (fTimerActions.erase(TTimerAction::taShowInFront) && isVisible() && !isMinimized()) {
    // The request was already taken out by the test above, so one made while the window is hidden
    // or minimised is dropped and does not bring the window up later.
    raise();
    activateWindow();
  }
  // erase() tests and takes the request in one step, before the work starts. A request made during
  // the refresh is then a new one and starts the single-shot timer again, rather than being wiped
  // afterwards.
  if (fTimerActions.erase(TTimerAction::taRefreshControlActions)) fShared.RefreshControlActions();
}

void TMainFormTypara::RescalePanels() {
  const int scale = ScalePercentage(this);
  // The shared icons are brought to the new scale first; ApplyActionIcons further down hands out
  // pictures for the same scale.
  fShared.RescaleIcons(scale);
  const TImageList& other = fResources.GetScaledIcons(scale, false);
  // The pictures are measured in device pixels, the toolbar in logical ones. At 150 percent a
  // picture 36 pixels wide gives 36 * 100 / 150 = 24. The two max() calls keep the divisor and the
  // result at 1 or more.
  const int logical = std::max(1, other.Width() * 100 / std::max(scale, 1));
  tbMain->setIconSize(QSize(logical, logical));
  lblFontOperationIssues->setIcon(fResources.ScaledIcon(iiWarn, scale));
  // Works on a copy of the edit's own font and changes only the size, so the italics set in
  // CreateMenus are kept.
  QFont font = beSearch->font();
  font.setPointSizeF(this->font().pointSizeF());
  beSearch->setFont(font);
  if (fNotificationBar->Active()) fNotificationBar->SetActiveNotification(fNotificationBar->Active());
  // Every action of the window with a shared icon, the frames' own toolbars and menus included
  // (docked or floating), takes the picture of the new scale; the frames' trees and lists too.
  ApplyActionIcons(*this, scale);
  FontViewFrame->ChangeScale();
  ViewsPanel->ReinitDPIAwareness();
  GroupsFrame1->ReinitDPIAwareness();
  TagFrame->UpdateImages();
  CategorizationFrame1->UpdateImages();
  FontInfoFrame->ReinitDPIAwareness();
}

void TMainFormTypara::UpdateCaption(const std::string& aFontName) {
  TVersionInfo info;
  std::string caption = "Typara";
  if (ReadOwnVersionInfo(info) && !info.ProductVersion.empty()) caption += " " + info.ProductVersion;
  if (!aFontName.empty()) caption += " - " + aFontName;
  setWindowTitle(Q(caption));
  // Stored last on purpose: LanguageChanged and the constructor pass fLastFontName itself by
  // reference, so changing it before the caption is built would alter the argument as well.
  fLastFontName = aFontName;
}

void TMainFormTypara::ActivateFromOtherInstance() {
  // A minimised window is restored to its normal size, a hidden one is merely shown. Raising and
  // activating come afterwards, as they have no effect on a window that is not on the screen.
  if (isMinimized()) showNormal();
  if (isHidden()) show();
  raise();
  activateWindow();
}

void TMainFormTypara::CommandLineArgs(TCommandLineArgsSource aSource, const std::vector<std::string>& aArgs) {
  const std::string source(CommandLineArgsSourceName(aSource));
  MainFormLog().LogInfo(SafeFormat("Processing commandline from \"%s\"", {source}));
  // Only a call from another instance brings the window forward; the program's own start leaves
  // that to the taShowInFront request. The signal below is sent for both sources.
  if (aSource == TCommandLineArgsSource::casOtherInstance) ActivateFromOtherInstance();
  QStringList args;
  for (const std::string& a : aArgs) args << Q(a);
  emit CommandLineProcessed(Q(source), args);
}

void TMainFormTypara::SelectSearchCategory(const std::string& aCategory) {
  const TSearchCategory* category = FindCategory(aCategory);
  // An unknown category is kept as it is: no item gets checked, the button shows "-", and
  // ApplySearchText finds no field to search and builds an empty definition.
  fSearchCategory = category ? category->value : aCategory;
  for (QAction* item : miSearchBy->actions()) item->setChecked(item->data().toString().toStdString() == aCategory);
  btnSearchBy->setText(category ? QString(category->caption) : QString("-"));
  if (TAbstractSettings* settings = Settings()) settings->WriteString("quicksearch", "category", fSearchCategory);
  // With text already searched for, the new category takes effect at once. For example, "Gara"
  // typed under Font Name is searched as a family as soon as Family is picked.
  if (!fSearchText.empty()) ApplySearchText();
}

void TMainFormTypara::ApplySearchText() {
  fSearchText = DefinitionValue(beSearch->text().toStdString());
  std::string definition, caption;
  // For the category "family" and the text "Gara" the definition is
  // "[fields]\r\nfamilyop=like\r\nfamily=Gara". It stays empty when the text is empty or the
  // category unknown, and the rest of the method treats both alike.
  if (const TSearchCategory* category = FindCategory(fSearchCategory); category && !fSearchText.empty()) {
    definition = std::string("[fields]\r\n") + category->opKey + "=like\r\n" + category->field + "=" + fSearchText;
    caption = category->viewCaption;
  }
  const bool searchShown = FontViewFrame->ShowsCompiledView(kQuickSearchView);
  // An emptied search gives the list back the view it showed before the search, whatever was
  // sent last: entering the edit again (a click into it, or on its clear button once the list had
  // the focus) forgets the definition sent, before the box is emptied.
  if (definition.empty() && searchShown && fViewBeforeSearch.Style != TCurrentViewStyle::cvsNone) {
    fPrevSearch.clear();
    FontViewFrame->ShowView(fViewBeforeSearch);
    return;
  }
  // The search timer comes here each second while the edit has the focus; this keeps it from
  // sending the same view again and again.
  if (definition == fPrevSearch) return;
  fPrevSearch = definition;
  // Nothing to search for and no search on show: the view the user has chosen is left alone.
  if (definition.empty() && !searchShown) return;
  // Noted only when the search begins. On the second change of the text the list already shows the
  // search view, and recording that would leave nothing to go back to.
  if (!searchShown) fViewBeforeSearch = FontViewFrame->CurrentView();
  // An empty definition gets this far only when the search view is shown and no earlier view was
  // recorded, so there is none to return to.
  FontViewFrame->SetCompileView(kQuickSearchView, definition, caption);
}

void TMainFormTypara::UpdateActions() {
  TSharedModule& s = fShared;
  const auto toggles = PanelToggles();
  // isHidden() tells whether the panel itself was closed. isVisible() would also be false while
  // the main window is not on the screen, and the check marks would be lost then.
  for (const auto& [action, dock] : toggles) action->setChecked(!dock->isHidden());
  for (QAction* a : s.fThemeGroup->actions()) a->setChecked(a->data().toInt() == s.ThemeIndex());
  for (int i = 0; i < 5; ++i) {
    std::string name;
    // A slot counts as used only with a name that is not empty. Unused ones are disabled as well
    // as hidden, so their shortcuts do not fire either.
    const bool used = fLayoutManager && fLayoutManager->GetShortCutName(i, name) && !name.empty();
    s.acLoadLayout[i]->setEnabled(used);
    s.acLoadLayout[i]->setVisible(used);
    if (used) s.acLoadLayout[i]->setText(Q(name));
  }
  // The number of valid selected fonts picks singular or plural here, and a count of zero disables
  // the three actions below.
  s.acInstall->setText(Q(TranslateNumberSnippet(kInstallSelected, fValidSelected)));
  s.acLoad->setText(Q(TranslateNumberSnippet(kLoadSelected, fValidSelected)));
  s.acUninstall->setText(Q(TranslateNumberSnippet(kUninstallSelected, fValidSelected)));
  // Only with fonts of the library selected.
  const bool operations = s.FontOperations() != nullptr && fValidSelected > 0;
  for (QAction* a : {s.acInstall, s.acLoad, s.acUninstall}) a->setEnabled(operations);
  s.acHideFontPreview->setChecked(!FontViewFrame->Treeview()->PreviewVisible());
  s.acMainToolbarToggle->setChecked(!tbMain->isHidden());
  s.acFactoryLayout->setEnabled(fLayoutManager != nullptr);
}

void TMainFormTypara::TogglePanel(QDockWidget* aPanel) {
  if (aPanel->isHidden()) {
    aPanel->show();
    // A shown dock can still lie behind another one in its tab group; raising it brings its tab to
    // the front. For the same reason a panel that is open but covered by another tab is closed by
    // its toggle, not brought forward.
    aPanel->raise();
  } else {
    aPanel->close();
  }
  IncludeTimerAction(TTimerAction::taRefreshControlActions);
}

void TMainFormTypara::StatisticsChanged(typara::TTyparaStatistics* aSender) {
  // The total is passed twice below, once to choose between the singular and plural text and once
  // as the first number. A library of 120 fonts with 35 active reads "120 fonts, 35 active".
  const int32_t total = aSender->FontCount();
  lblStatistics->setText(Q(FormatNumberSnippet(kLibraryStatistics, total, {total, aSender->ActiveCount()})));
}

void TMainFormTypara::SelectionCountChanged(int32_t aTotalSelected, int32_t aValidSelected) {
  // The status bar counts every selected font; the captions of Install, Load and Uninstall only
  // the valid ones.
  fValidSelected = aValidSelected;
  lblFontSelectionInfo->setText(aTotalSelected == 0 ? QString()
                                                    : Q(FormatCountSnippet(kSelectedFont, aTotalSelected)));
  IncludeTimerAction(TTimerAction::taRefreshControlActions);
}

// The summary may be null, for instance when nothing is selected; both panels are told so and the
// caption drops the font name. Only its pointer is handed on, no copy is made here.
void TMainFormTypara::SummaryReady(const TFontSummary* aSummary) {
  FontIntegrity->SetSummary(aSummary);
  FontInfoFrame->SetSelectedSummary(aSummary);
  const TFontInformation* info = aSummary ? aSummary->FontInfo() : nullptr;
  UpdateCaption(info ? ListFontName(*info) : std::string());
}

void TMainFormTypara::showEvent(QShowEvent* aEvent) {
  QMainWindow::showEvent(aEvent);
  // The native window does not exist until the form is shown, so the screen signals cannot be
  // connected in the constructor. Comparing it with the last one avoids a second connection at
  // later shows and picks up a window that has been made anew.
  if (QWindow* window = windowHandle(); window && window != fWatchedWindow) {
    fWatchedWindow = window;
    // Another screen, or another pixel density of the screen the window is on.
    auto watchDensity = [this](QScreen* aScreen) {
      // Only one screen is watched at a time. Without this, a screen the window has left would go
      // on calling RescalePanels when its density changes.
      disconnect(fDensityWatch);
      if (aScreen) fDensityWatch = connect(aScreen, &QScreen::logicalDotsPerInchChanged, this, [this] { RescalePanels(); });
    };
    watchDensity(window->screen());
    connect(window, &QWindow::screenChanged, this, [this, watchDensity](QScreen* aScreen) {
      watchDensity(aScreen);
      RescalePanels();
    });
  }
  // Set before FormShow runs, because the dialogs there have event loops of their own, in which
  // the window could be shown again.
  if (!fNotFirstShow) {
    fNotFirstShow = true;
    FormShow();
  }
}

void TMainFormTypara::FormShow() {
  // Leaves Views, Groups, Characters and Sample open. This must come before the settings are
  // written below, since the layout stored there as the factory layout is the arrangement of this
  // moment.
  for (QDockWidget* panel : {dpFontTags, dpZoom, dpNote, dpTagsSearch, dpInformation, dpIntegrity}) panel->hide();
  if (TAbstractSettings* settings = Settings()) {
    settings->BeginUpdate();
    settings->WriteInteger(kFactorySection, "layout.version", kLayoutVersion);
    settings->WriteString(kFactorySection, "dockpositions", GetDockLayout());
    settings->EndUpdate();
  }
  // The sources have a fixed precedence: a restart state first, then the reset the user asked for,
  // then the "default" layout saved by closeEvent. With none of them the arrangement made above
  // stays.
  const bool restarted = ApplyRestartState();
  if (restarted) {
    // The window as the last run left it.
  } else if (fFactoryDefaults) {
    dmDockManager->ApplyDesignLayout();
    RepairDockSites(*this);
    RescalePanels();
  } else if (fLayoutManager && fLayoutManager->LayoutExists("default")) {
    LoadLayout("default");
  }
  const TAbstractSettings* settings = Settings();
  // Set by hand here and not through SelectSearchCategory, which would write the setting back and
  // could start a search.
  const std::string category = settings ? settings->ReadString("quicksearch", "category", "name") : "name";
  const TSearchCategory* known = FindCategory(category);
  fSearchCategory = known ? known->value : category;
  for (QAction* item : miSearchBy->actions()) item->setChecked(item->data().toString().toStdString() == category);
  btnSearchBy->setText(known ? QString(known->caption) : QString("-"));
  // Started minimised: the X toolkit's "-iconic" on the command line stands for the start-up
  // information's minimised show command. The window goes down once it is on the screen.
  if (std::find(fServices.Arguments.begin(), fServices.Arguments.end(), "-iconic") != fServices.Arguments.end())
    QTimer::singleShot(0, this, [this] { showMinimized(); });
  // Nothing selected in the list's preview-text box.
  if (QLineEdit* edit = FontViewFrame->cmbPreviewText->lineEdit()) edit->deselect();
  IncludeTimerAction(TTimerAction::taRefreshControlActions);
  // A verified update downloaded before is offered first; on yes it starts and the program ends.
  // Here and not before the splash screen: the installer verifies against the public key of the
  // service's settings, which are there only once the program is connected; and a downloaded
  // program runs only on the user's yes (see updatehelper.h).
  // Asked before the welcome dialog is on its way: the question's own event loop would show it,
  // and, left open over a closed main window, it kept the program from ending.
  if (Settings()) {
    bool opened = false;
    // The last callback stores in opened whether the installer was started and returns the same
    // value. It captures a local variable by reference, so it has to run within this call.
    InstallPendingUpdate(
        true, Settings(), TSystemUtils::AppVersion(),
        [] {
          return TranslatedMessageDlg("A downloaded update of Typara is ready. Install it now?", TMsgDlgType::mtConfirmation,
                                      TMsgDlgButtons{TMsgDlgBtn::mbYes, TMsgDlgBtn::mbNo}, 0) == mrYes;
        },
        [&opened](const std::filesystem::path& aInstaller) { return opened = platform::OpenWithDesktop(aInstaller); });
    if (opened) {
      // Deferred because this code still runs inside the show event. The return skips the welcome
      // dialog and the update check for a window that is about to close.
      QTimer::singleShot(0, this, &QWidget::close);
      return;
    }
  }
  // The welcome dialog follows the window once it is on the screen, while its setting is on.
  if (Settings() && !restarted)
    QTimer::singleShot(0, this, [this] { fWelcome = TWelcomeForm::ShowAtStartup(this, Settings()); });
  // The automatic update check, when its interval has passed (nothing with an empty endpoint).
  if (Settings()) {
    ReplaceUpdateDialog(this)->Start(true, Settings());
  }
}

std::filesystem::path TMainFormTypara::RestartStateFile() {
  return platform::FolderPath(platform::Folder::Runtime) / "typara-restart.ini";
}

void TMainFormTypara::SaveRestartState() const {
  std::error_code ec;
  const std::filesystem::path file = RestartStateFile();
  // The error code version does not throw. If the folder cannot be made, the state is not written,
  // and the next start simply finds no file.
  std::filesystem::create_directories(file.parent_path(), ec);
  QSettings state(QString::fromStdString(file.string()), QSettings::IniFormat);
  // Entries of an earlier file are removed first, so that old values cannot mix with the new ones.
  // The keys set below must match those read in ApplyRestartState.
  state.clear();
  state.setValue("window/geometry", saveGeometry());
  state.setValue("window/docks", saveState());
  const TFontViewRequest& view = FontViewFrame->CurrentView();
  // The style is stored as the number of its enum value, so inserting or reordering values changes
  // the meaning of a file already written.
  state.setValue("view/style", static_cast<int>(view.Style));
  state.setValue("view/displayname", QString::fromStdString(view.DisplayName));
  state.setValue("view/viewname", QString::fromStdString(view.ViewName));
  state.setValue("view/group", view.GroupData.GroupId);
  state.setValue("view/recursive", view.GroupData.Recursive);
  state.setValue("view/keepinsync", view.GroupData.KeepInSync);
  state.setValue("view/networked", view.GroupData.Networked);
  state.setValue("view/source", QString::fromStdString(view.Source));
  state.setValue("view/title", QString::fromStdString(view.Title));
  // Writes the file now, so that it is complete before another process looks for it.
  state.sync();
}

bool TMainFormTypara::ApplyRestartState() {
  const std::filesystem::path file = RestartStateFile();
  std::error_code ec;
  // The usual case at an ordinary start. The result tells FormShow to go on with the other sources
  // of a layout.
  if (!std::filesystem::is_regular_file(file, ec)) return false;
  bool applied = false;
  {
    // The inner block ends the life of this object before the file is removed, so it is no longer
    // tied to the file at that point.
    QSettings state(QString::fromStdString(file.string()), QSettings::IniFormat);
    const QByteArray geometry = state.value("window/geometry").toByteArray();
    const QByteArray docks = state.value("window/docks").toByteArray();
    // The geometry decides whether the whole state counts. If it is missing or refused, docks and
    // view are ignored as well and the method returns false.
    applied = !geometry.isEmpty() && restoreGeometry(geometry);
    if (applied && !docks.isEmpty()) {
      restoreState(docks);
      RepairDockSites(*this);
      RescalePanels();
      // The window manager may size the window later: the docks once more when it has.
      QTimer::singleShot(0, this, [this, docks] { restoreState(docks); });
    }
    TFontViewRequest view;
    const int style = state.value("view/style", 0).toInt();
    // The number comes from a file, so it is checked against the enum's range before the cast. The
    // lower bound also excludes cvsNone, which is what a missing entry gives through its default
    // of 0.
    if (applied && style > static_cast<int>(TCurrentViewStyle::cvsNone) && style <= static_cast<int>(TCurrentViewStyle::cvsTag)) {
      view.Style = static_cast<TCurrentViewStyle>(style);
      view.DisplayName = state.value("view/displayname").toString().toStdString();
      view.ViewName = state.value("view/viewname").toString().toStdString();
      view.GroupData.GroupId = state.value("view/group", 0).toInt();
      view.GroupData.Recursive = state.value("view/recursive", false).toBool();
      view.GroupData.KeepInSync = state.value("view/keepinsync", false).toBool();
      view.GroupData.Networked = state.value("view/networked", false).toBool();
      view.Source = state.value("view/source").toString().toStdString();
      view.Title = state.value("view/title").toString().toStdString();
      // Shown from the event loop, after the window's first show has finished. The request is
      // copied into the handler, as the local one is gone by then.
      QTimer::singleShot(0, this, [this, view] { FontViewFrame->ShowView(view); });
    }
  }
  std::filesystem::remove(file, ec);  // taken once
  return applied;
}

void TMainFormTypara::closeEvent(QCloseEvent* aEvent) {
  // The question below runs an event loop of its own, so a second close can arrive while it is
  // open, from the user or from tmrAutoClose. Ignoring it avoids a second question on top of the
  // first.
  if (fAskingToClose) {
    aEvent->ignore();
    return;
  }
  if (fPopupPanel && fPopupPanel->InstallerActive()) {
    fAskingToClose = true;
    const int32_t answer = TranslatedMessageDlg(TranslateSnippet(kCloseWhileBusy), TMsgDlgType::mtConfirmation,
                                                TMsgDlgButtons{TMsgDlgBtn::mbYes, TMsgDlgBtn::mbNo}, 0);
    fAskingToClose = false;
    if (answer != mrYes) {
      aEvent->ignore();
      return;
    }
  }
  // Sent once the close can no longer be refused here, and before the layout is saved, so
  // receivers still find the window with its panels in place.
  emit CloseAccepted();
  if (fServices.Modules && fServices.Modules->fSettings && fServices.Modules->fSettings->SettingsLoaded() &&
      fLayoutManager) {
    typara::TTyparaSettings& settings = *fServices.Modules->fSettings;
    // Switched off before the layout is written, so that saving it does not send change notices to
    // parts that are about to go. It stays off; the destructor does the same for a window
    // destroyed without being closed.
    settings.SetNotificationsEnabled(false);
    settings.BeginUpdate();
    // Saved under the id "default", which FormShow looks for at the next start.
    fLayoutManager->SaveLayout("default", "");
    settings.EndUpdate();
  }
  QMainWindow::closeEvent(aEvent);
}

void TMainFormTypara::changeEvent(QEvent* aEvent) {
  QMainWindow::changeEvent(aEvent);
  // The event also comes for maximising and restoring, so the new state is tested before the
  // shared module is told.
  if (aEvent->type() == QEvent::WindowStateChange && isMinimized()) fShared.Minimize();
}

bool TMainFormTypara::event(QEvent* aEvent) {
  // The system's message font changed: the window and the quick search take it again.
  if (aEvent->type() == QEvent::ApplicationFontChange || aEvent->type() == QEvent::ThemeChange) {
    // The base class handles the change first, so that font() below already gives the window's
    // font after it.
    const bool handled = QMainWindow::event(aEvent);
    QFont system = font();
    AssignSystemFont(system, logicalDpiY());
    // The font is set only when it differs, which spares the window and its children a new layout.
    // The quick search has a font of its own and gets the new one separately, with its italics.
    if (system != font()) {
      setFont(system);
      QFont search = system;
      search.setItalic(true);
      beSearch->setFont(search);
    }
    return handled;
  }
  if (aEvent->type() == QEvent::StatusTip) {
    // Hints go into the label and not to the status bar's own message, which would cover the
    // selection and statistics labels for as long as it is shown.
    lblToolbarStatus->setText(static_cast<QStatusTipEvent*>(aEvent)->tip());
    return true;
  }
  if (aEvent->type() == QEvent::ContextMenu) {
    const QPoint at = static_cast<QContextMenuEvent*>(aEvent)->globalPos();
    // The bars' geometry is in the window's coordinates, so the global click position is mapped
    // first. A right click elsewhere goes on to the base class.
    if (tbMain->geometry().contains(mapFromGlobal(at)) || tbMenu->geometry().contains(mapFromGlobal(at))) {
      pmToolbar->popup(at);
      return true;
    }
  }
  return QMainWindow::event(aEvent);
}

bool TMainFormTypara::eventFilter(QObject* aWatched, QEvent* aEvent) {
  if (aWatched == beSearch) {
    switch (aEvent->type()) {
      case QEvent::FocusIn:
        // Forgetting the last definition lets the next ApplySearchText get past its comparison, so
        // the text still in the edit is searched again even though it has not changed. This
        // matters when another view was chosen in the meantime.
        fPrevSearch.clear();
        tmrSearch->start();
        break;
      case QEvent::FocusOut:
        // Leaving the edit does not wait for the rest of the second: the timer is stopped and the
        // text applied at once.
        tmrSearch->stop();
        ApplySearchText();
        break;
      case QEvent::KeyPress: {
        const int key = static_cast<QKeyEvent*>(aEvent)->key();
        // Runs for every key, cursor keys included, and starts the second again. Return and Enter
        // are swallowed after that, so they do not reach the edit, and the search still comes with
        // the timer.
        tmrSearch->start();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) return true;
        break;
      }
      default: break;
    }
  }
  return QMainWindow::eventFilter(aWatched, aEvent);
}

}  // namespace vm::app
