/*
 * Builds the program's shared command actions and carries out those that belong to no single
 * panel: themes, dialogs, dropped files, the tray icon, the edit commands and the limits on large
 * font operations. The constructor creates the actions first, since the tray menu and later
 * bindings use them. Commands on the font list's selection stay disabled until BindFontOperations
 * connects them to an operations object, and a later call replaces those connections. Edit
 * commands act on whichever control has the focus, and their enabled state is worked out anew by
 * UpdateEditActions. Most commands quietly do nothing while the settings, client modules or main
 * window they need are null.
 */
#include "app/datamodule/shared.h"

#include <QApplication>
#include <QClipboard>
#include <QColorDialog>
#include <QComboBox>
#include <QCoreApplication>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPainter>
#include <QSystemTrayIcon>
#include <QTextEdit>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

#include "app/Ncl/languagehandlers.h"
#include "app/Ncl/languagemanager.h"
#include "app/datamodule/exportcommands.h"
#include "app/datamodule/fontoperations.h"
#include "app/datamodule/systemcolors.h"
#include "app/forms/about.h"
#include "app/forms/confirmaction.h"
#include "app/forms/errorreport.h"
#include "app/forms/fontlibrary.h"
#include "app/forms/fontlibrary/modify.h"
#include "app/forms/ignoredfontsform.h"
#include "app/forms/invalidresview.h"
#include "app/forms/options.h"
#include "app/forms/pluginform.h"
#include "app/forms/registryfixerform.h"
#include "app/forms/update.h"
#include "app/print/printcommand.h"
#include "app/typara/clientmodules.h"
#include "app/utils/helpfiles.h"
#include "app/utils/warningdialog.h"
#include "app/utils/weblink.h"
#include "common/filesystem.h"
#include "common/utils/messagedialog.h"
#include "common/utils/strings.h"
#include "platform/launch.h"

namespace vm::app {

namespace fs = std::filesystem;

// The module the rest of the program reaches without being handed it. The constructor of the first
// module sets it and that module's destructor clears it, so it is null before and after; it owns
// nothing.
TSharedModule* SharedModule = nullptr;

namespace {

const TSnippetRec kTooManyFonts{"SharedModuleTooManyFonts", "Cannot %s more than %d fonts at once"};
// The caption is filled with the real number of fonts, while the question below is filled with the
// threshold. For 150 fonts and a threshold of 100 the caption shows 150 and the question says more
// than 100.
const TSnippetRec kConfirmCaption{"SharedModuleConfirmCaption", "Confirm %s %d fonts"};
const TSnippetRec kConfirmQuestion{"SharedModuleConfirmQuestion", "You are about to %s more than %d fonts. Continue?"};
const TSnippetRec kInactiveFont{
    "SharedModuleInactiveFont",
    "Because most applications can only display installed and loaded fonts, it is likely characters from this font "
    "fail to display in other applications, unless you install or load this font. Do you want to continue?"};
const TSnippetRec kFileNotFound{"GlobalText.FileNotFound", "File not found."};
const TSnippetRec kTrayTitle{"SharedModuleTrayTitle", "Restoring the window."};
const TSnippetRec kTrayText{"SharedModuleTrayText", "Click the system tray icon to restore the window."};

// The translated texts of the built-in view names: {snippet name, text}.
const TSnippetRec kLibraryViews[] = {
    {"LibraryViewsPredefined", "Predefined Views"},    {"LibraryViewsCustom", "Custom Views"},
    {"LibraryViewsActive", "Active Fonts"},            {"LibraryViewsLibrary", "Library"},
    {"LibraryViewsRecentlyAdded", "Recently Added"},   {"LibraryViewsTopRated", "Top Rated Fonts"},
    {"LibraryViewsUngrouped", "Ungrouped Fonts"},      {"LibraryViewsUnrated", "Unrated Fonts"},
    {"LibraryViewsUntagged", "Untagged Fonts"},        {"LibraryViewsAccessedToday", "Accessed Today"},
    {"LibraryViewsRecentlyAccessed", "Recently Accessed"}, {"LibraryViewsSerif", "Serif"},
    {"LibraryViewsSansSerif", "Sans Serif"},
};
const TSnippetRec kLibraryView{"LibraryView", "View > %s"};

// Registers the texts from its constructor, so that one function-local static object in the
// module's constructor is enough to register them once, however many modules are built.
struct TSnippetRegistration {
  TSnippetRegistration() {
    for (const TSnippetRec* s : {&kTooManyFonts, &kConfirmCaption, &kConfirmQuestion, &kInactiveFont, &NoHelpFileSnippet(),
                                 &NoHelpViewerSnippet(),
                                 &kTrayTitle, &kTrayText, &kLibraryView})
      RegisterSnippet(*s);
    for (const TSnippetRec& s : kLibraryViews) RegisterSnippet(s);
  }
};

// Names the setting under which a confirmation is kept. Plain and smart install share a name, so
// an answer stored for one also counts for the other; operations outside the switch have no name
// of their own.
std::string ManyFontsKey(TFontOperation aOperation) {
  switch (aOperation) {
    case foInstall:
    case foInstallSmart: return "installmanyfonts";
    case foLoad: return "loadmanyfonts";
    case foUninstall: return "uninstallmanyfonts";
    default: return "";
  }
}

// The snippet "<aCategory>.<aText>" whose built-in text is aText itself.
std::string TranslateIn(const std::string& aCategory, const std::string& aText) {
  // The English text is both part of the key and the fallback. The text Version in the category
  // InformationRows gives the key InformationRows.Version with Version as its built-in text, so
  // changing a caption elsewhere also changes the key its translation is found under.
  return TranslateSnippet(TSnippetRec{aCategory + "." + aText, aText});
}

// Compares sizes first and reads bytes only when they agree. The comparison by iterators relies on
// this: it takes no end for the right file, so the right one must be at least as long as the left.
bool SameFileContents(const fs::path& aLeft, const fs::path& aRight) {
  std::error_code ec;
  // A failed file_size returns the largest value and sets ec. If only one side fails, the sizes
  // differ; if both fail they are equal, and the test of ec, which the second call leaves set,
  // still gives false.
  if (fs::file_size(aLeft, ec) != fs::file_size(aRight, ec) || ec) return false;
  std::ifstream left(aLeft, std::ios::binary), right(aRight, std::ios::binary);
  if (!left || !right) return false;
  return std::equal(std::istreambuf_iterator<char>(left), {}, std::istreambuf_iterator<char>(right));
}

// Free (or identical to its source) when the target does not exist or holds the same bytes.
bool FreeOrSame(const fs::path& aSource, const fs::path& aTarget) {
  std::error_code ec;
  // A target with the same bytes counts as usable, so dropping the same file twice does not leave
  // a numbered duplicate. CopyNew then finds the target present and leaves it alone.
  return !fs::exists(aTarget, ec) || SameFileContents(aSource, aTarget);
}

// Copies without overwriting; a failure is not reported.
void CopyNew(const fs::path& aSource, const fs::path& aTarget) {
  std::error_code ec;
  if (!fs::exists(aTarget, ec)) fs::copy_file(aSource, aTarget, fs::copy_options::none, ec);
}

// What the plug-in, registry fixer and ignored fonts windows are given: the modules' change events
// and notification bar (so that they follow the service's changes) and these shared actions.
typara::TShellServices FormServices(const typara::TTyparaClientModules* aModules, typara::IShellActions* aActions) {
  // Without modules the windows still get the shared actions, with the other services left at
  // their defaults.
  typara::TShellServices services = aModules ? aModules->Services() : typara::TShellServices{};
  services.Actions = aActions;
  return services;
}

}  // namespace

// The order of the steps matters: the actions must exist before the clipboard signal can update
// them and before the tray menu takes two of them. Only the first module built takes over the
// program-wide hooks.
TSharedModule::TSharedModule(const TResourceModule& aResources, TSharedServices aServices, QObject* aParent)
    : TVMDataModule(aParent),
      fResources(aResources),
      fServices(std::move(aServices)),
      fAppProgress(std::make_unique<TApplicationProgress>()),
      fColorScheme(std::make_unique<TDesktopColorScheme>()) {
  // A local static is initialised on the first pass only, so a second module does not register the
  // snippets again.
  static const TSnippetRegistration registration;
  setObjectName("SharedModule");
  CreateActions();
  // Paste follows what the clipboard holds.
  connect(QGuiApplication::clipboard(), &QClipboard::dataChanged, this, [this] { UpdateEditActions(); });
  // A change of the desktop's colour scheme matters only while the theme follows it. With a fixed
  // theme chosen by the user the palette is left as it is.
  fColorScheme->OnChange = [this] {
    if (fThemeIndex == tiAuto) HandleThemes();
  };
  // Without a notification area both tray pointers stay unset, and Minimize then leaves the window
  // to an ordinary minimise instead of hiding it where nothing could bring it back.
  if (QSystemTrayIcon::isSystemTrayAvailable()) {
    // The menu has no parent, and setContextMenu does not take ownership of it, so the destructor
    // deletes it by hand. The icon, in contrast, is a child of this module.
    fTrayMenu = new QMenu();
    fTrayMenu->setObjectName("pmTray");
    fTrayMenu->addAction(acRestoreFromTray);
    fTrayMenu->setDefaultAction(acRestoreFromTray);
    fTrayMenu->addSeparator();
    fTrayMenu->addAction(acExit);
    fTrayIcon = new QSystemTrayIcon(this);
    fTrayIcon->setObjectName("tiTypara");
    fTrayIcon->setContextMenu(fTrayMenu);
    connect(fTrayIcon, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason aReason) {
      // A double click may arrive after a plain trigger for its first click. Restoring twice does
      // no harm, as each step in RestoreFromTray only sets a state. Opening the context menu comes
      // with another reason and does not restore.
      if (aReason == QSystemTrayIcon::Trigger || aReason == QSystemTrayIcon::DoubleClick) RestoreFromTray();
    });
  }
  // A further module leaves the pointer, the colour resolver and the error hook with the first
  // one. The destructor makes the matching test, so destroying a further module does not remove
  // hooks that the first still uses.
  if (SharedModule == nullptr) {
    SharedModule = this;
    InstallSystemColorResolver();  // the program's colours follow its palette while the module lives
    // An error report brings the main window back from the notification area, its taskbar
    // progress in the error state.
    TErrorReport::OnReport = [this] {
      RestoreFromTray();
      TaskbarProgress1.SetError();
    };
  }
}

TSharedModule::~TSharedModule() {
  // The error hook captures this module, so it has to be removed before the module is gone; a
  // report after that would otherwise call into a destroyed object.
  if (SharedModule == this) {
    SharedModule = nullptr;
    SetSystemColorResolver(nullptr);
    TErrorReport::OnReport = nullptr;
  }
  delete fTrayMenu;
}

// Creates an action owned by this module and records it with its image index for RescaleIcons. The
// tips come from the caption, so callers pass the caption once. A shortcut given here works across
// the application's windows until the caller narrows its context, as is done for the edit
// commands.
QAction* TSharedModule::NewAction(const char* aName, const QString& aCaption, const char* aCategory, int aImageIndex,
                                  const QKeySequence& aShortcut) {
  auto* action = new QAction(aCaption, this);
  action->setObjectName(aName);
  action->setProperty("category", aCategory);
  if (!aShortcut.isEmpty()) {
    action->setShortcut(aShortcut);
    action->setShortcutContext(Qt::ApplicationShortcut);
  }
  QString hint = aCaption;
  // The mnemonic mark goes first, then a trailing ellipsis. The caption &Options... becomes
  // Options, and Print Previe&w... becomes Print Preview.
  hint.remove('&');
  if (hint.endsWith("...")) hint.chop(3);
  action->setStatusTip(hint);
  action->setToolTip(hint);
  // The two lists run in parallel: entry i of one belongs to entry i of the other. Adding to only
  // one of them would give every later action the wrong icon.
  fActions.push_back(action);
  fImageIndexes.push_back(aImageIndex);
  return action;
}

// Creates the actions, connects the commands that need nothing beyond this module's services, and
// disables those that wait for something else. It has to run once, before anything reads the
// action members.
void TSharedModule::CreateActions() {
  // Panels and layouts.
  const auto toggle = [this](const char* aName, const char* aCaption, const QKeySequence& aKey) {
    QAction* a = NewAction(aName, aCaption, "View.Panels", -1, aKey);
    a->setCheckable(true);
    return a;
  };
  acViewViewsToggle = toggle("acViewViewsToggle", "&Views", QKeySequence("Ctrl+F7"));
  acViewGroupsToggle = toggle("acViewGroupsToggle", "&Groups", QKeySequence("Ctrl+F6"));
  acViewCharsToggle = toggle("acViewCharsToggle", "&Characters", QKeySequence("F6"));
  acViewSampleToggle = toggle("acViewSampleToggle", "&Sample", QKeySequence("F7"));
  acViewZoomToggle = toggle("acViewZoomToggle", "&Zoom", QKeySequence("F8"));
  acViewTagSearchToggle = toggle("acViewTagSearchToggle", "&Tag Search", QKeySequence("F9"));
  acViewInformationToggle = toggle("acViewInformationToggle", "&Information", QKeySequence("Shift+F6"));
  acViewIntegrityToggle = toggle("acViewIntegrityToggle", "I&ntegrity", QKeySequence("Shift+F7"));
  acViewFontNoteToggle = toggle("acViewFontNoteToggle", "Not&e", QKeySequence("Shift+F8"));
  acViewFontTagsToggle = toggle("acViewFontTagsToggle", "T&ags", QKeySequence("Shift+F9"));
  acMainToolbarToggle = NewAction("acMainToolbarToggle", "&Main Toolbar", "View.Toolbars");
  acMainToolbarToggle->setCheckable(true);
  for (int i = 0; i < 5; ++i) {
    const std::string name = "acLoadLayout" + std::to_string(i + 1);
    acLoadLayout[i] = NewAction(name.c_str(), QString("Layout %1").arg(i + 1), "View.Layouts", iiLayout,
                                QKeySequence(QString("Ctrl+%1").arg(i + 1)));
    acLoadLayout[i]->setVisible(false);
  }
  acFactoryLayout = NewAction("acFactoryLayout", "&Restore Factory Layout", "View.Layouts");
  acViewSaveDockLayout = NewAction("acViewSaveDockLayout", "S&ave Layout", "View.Layouts", iiSave);
  acViewManageLayouts = NewAction("acViewManageLayouts", "Layout &Manager", "View.Layouts", iiLayout);
  fThemeGroup = new QActionGroup(this);
  const auto theme = [this](const char* aName, const char* aCaption, int32_t aIndex) {
    QAction* a = NewAction(aName, aCaption, "View.Theme");
    a->setCheckable(true);
    // HandleThemes finds the current theme's action by comparing this value with the theme index,
    // so it must be the index that the handler below passes to SetTheme.
    a->setData(aIndex);
    fThemeGroup->addAction(a);
    // The signal is triggered and not toggled on purpose: HandleThemes calls setChecked on these
    // actions, which emits toggled but not triggered, so applying a theme does not start another
    // SetTheme.
    connect(a, &QAction::triggered, this, [this, aIndex] { SetTheme(aIndex); });
    return a;
  };
  acThemeAuto = theme("acThemeAuto", "&Auto", tiAuto);
  acThemeLight = theme("acThemeLight", "&Light", tiLight);
  acThemeDarkImpressive = theme("acThemeDarkImpressive", "Dar&k", tiDark);
  acThemeDarkPolar = theme("acThemeDarkPolar", "Polar &Dark", tiPolarDark);
  acThemeWindows = theme("acThemeWindows", "&System", tiSystem);
  acHideFontPreview = NewAction("acHideFontPreview", "Hide &Font Preview", "View", iiDetailsShow);
  acHideFontPreview->setCheckable(true);
  acResetFontSizes = NewAction("acResetFontSizes", "&Reset Font Sizes", "View");
  acQuickSearch = NewAction("acQuickSearch", "Quick Search", "View", iiFind, QKeySequence("Ctrl+F"));

  // Commands.
  acInstall = NewAction("acInstall", "&Install Selected Font(s)", "Load/Install", iiFontInstall);
  acLoad = NewAction("acLoad", "&Load Selected Font(s)", "Load/Install", iiFontLoad);
  acUninstall = NewAction("acUninstall", "&Uninstall Selected Font(s)", "Load/Install", iiFontUninstall);
  acCut = NewAction("acCut", "Cu&t", "Edit", iiCut, QKeySequence("Ctrl+X"));
  acCopy = NewAction("acCopy", "&Copy", "Edit", iiCopy, QKeySequence("Ctrl+C"));
  acPaste = NewAction("acPaste", "&Paste", "Edit", iiPaste, QKeySequence("Ctrl+V"));
  acDelete = NewAction("acDelete", "&Delete", "Edit", iiDeleteRed, QKeySequence("Del"));
  acIgnore = NewAction("acIgnore", "Ig&nore", "Edit");
  acSelectAll = NewAction("acSelectAll", "Select &All", "Edit", -1, QKeySequence("Ctrl+A"));
  acInvertSelection = NewAction("acInvertSelection", "&Invert Selection", "Edit");
  // Edit shortcuts belong to the focused control first: the actions only take them in the window.
  for (QAction* a : {acCut, acCopy, acPaste, acDelete, acSelectAll}) a->setShortcutContext(Qt::WindowShortcut);
  const auto edits = EditActions();
  // The code is copied into the capture under a new name because a C++17 lambda cannot capture a
  // structured binding directly. BindFontOperations does the same with its commands.
  for (const auto& [action, code] : edits) connect(action, &QAction::triggered, this, [this, c = code] { DoEditAction(c); });
  acSelectDuplicates = NewAction("acSelectDuplicates", "Select &Duplicates", "Library");
  acPrint = NewAction("acPrint", "&Print", "File", iiPrint, QKeySequence("Ctrl+P"));
  acPrintPreview = NewAction("acPrintPreview", "Print Previe&w...", "File", iiPrintView);
  acExport = NewAction("acExport", "&HTML Export...", "Tools", iiHTML);
  acFontExport = NewAction("acFontExport", "E&xport...", "File", iiFontExport);
  acDataExport = NewAction("acDataExport", "&Export Font Tags, Ratings, and Notes", "Tools");
  acDataImport = NewAction("acDataImport", "&Import Font Tags, Ratings, and Notes", "Tools");
  acAddFolder = NewAction("acAddFolder", "&Add Font Folder", "Library", iiFontFolderAdd);
  acFontFolders = NewAction("acFontFolders", "&Font Folders", "Library", iiFontFolder, QKeySequence("Ctrl+L"));
  acRefreshFolders = NewAction("acRefreshFolders", "&Refresh Font Folders", "Library", iiFolderRefresh);
  acTagManager = NewAction("acTagManager", "&Tag Manager", "Tools", iiCategories);
  acRegistryFixer = NewAction("acRegistryFixer", "&Registry Fixer", "Tools", iiShieldTick);
  acIgnoredFonts = NewAction("acIgnoredFonts", "Ignored &Fonts", "Tools", iiShieldWarning);
  acFontErrors = NewAction("acFontErrors", "&Invalid Font Resources", "Tools", iiShieldCross);
  acPlugins = NewAction("acPlugins", "&Plugins...", "Tools", iiPlugins);
  acDalewright = NewAction("acDalewright", "Create and Restore &Backups...", "Tools", iiDatabaseBackup);
  acOptions = NewAction("acOptions", "&Options...", "Tools", iiSettings, QKeySequence("Ctrl+O"));
  acHelp = NewAction("acHelp", "&Help Contents", "Help", iiHelp, QKeySequence("F1"));
  acUserManual = NewAction("acUserManual", "&User Manual", "Help");
  acCheckForUpdates = NewAction("acCheckForUpdates", "&Check for Updates", "Help", iiQueryRefresh);
  acWebSite = NewAction("acWebSite", "Velmora &Website", "Help", iiInternet);
  acOnlineSupport = NewAction("acOnlineSupport", "&Online Support", "Help");
  acAbout = NewAction("acAbout", "&About...", "Help", iiAbout);
  acRestoreFromTray = NewAction("acRestoreFromTray", "Open", "File");
  acExit = NewAction("acExit", "E&xit", "File");

  // The commands of panels and dialogs that are not part of the program yet stay disabled.
  fPanelActions = {acInstall, acLoad, acUninstall, acSelectDuplicates, acHideFontPreview, acResetFontSizes};
  for (QAction* a : fPanelActions) a->setEnabled(false);
  // Enabled by the main window, whose layout manager saves the layout.
  acViewSaveDockLayout->setEnabled(false);
  // Printing joins once the font list's operations are bound (BindFontOperations).
  acPrint->setEnabled(false);
  acPrintPreview->setEnabled(false);
  // The exports likewise; the update check is the user's, shown modally.
  acExport->setEnabled(false);
  acFontExport->setEnabled(false);
  connect(acCheckForUpdates, &QAction::triggered, this, [this] {
    // The automatic check's dialog gives way to the user's, which stays the program's update dialog.
    ReplaceUpdateDialog(fMainWindow)->Start(false, fServices.Settings);
  });

  connect(acAddFolder, &QAction::triggered, this, [this] { AddFontFolder(""); });
  connect(acFontFolders, &QAction::triggered, this, &TSharedModule::ShowFontFolders);
  connect(acRefreshFolders, &QAction::triggered, this, [this] {
    if (fServices.Modules && fServices.Modules->fLibraryManager) fServices.Modules->fLibraryManager->RefreshAll({});
  });
  connect(acOptions, &QAction::triggered, this, [this] { ShowOptions(TOptionsFormTab::ofAppearance); });
  connect(acRegistryFixer, &QAction::triggered, this, &TSharedModule::ExecuteRegistryFixer);
  connect(acPlugins, &QAction::triggered, this, &TSharedModule::ExecutePlugins);
  connect(acIgnoredFonts, &QAction::triggered, this, [this] {
    if (!fServices.Modules || !fServices.Modules->fIgnoredFonts) return;
    TIgnoredFontsForm form(*fServices.Modules->fIgnoredFonts, FormServices(fServices.Modules, this), fServices.Settings,
                           fMainWindow);
    // A form built directly on the stack gets its AfterConstruction call here, before it is shown.
    // ShowModal returns only when the dialog is closed, so the local object lives long enough.
    form.AfterConstruction();
    form.ShowModal();
  });
  connect(acFontErrors, &QAction::triggered, this, [this] {
    if (!fServices.Modules) return;
    TInvalidFontResourcesForm form({fServices.Modules->fViewGenerator, fServices.Modules->fFontOperator, fServices.Settings},
                                   fMainWindow);
    form.AfterConstruction();
    form.ShowModal();
  });
  connect(acDataExport, &QAction::triggered, this, [this] { ExportData(false); });
  connect(acDataImport, &QAction::triggered, this, [this] { ExportData(true); });
  connect(acDalewright, &QAction::triggered, this, &TSharedModule::StartDalewright);
  connect(acHelp, &QAction::triggered, this, &TSharedModule::OpenHelp);
  connect(acUserManual, &QAction::triggered, this, &TSharedModule::OpenUserManual);
  connect(acAbout, &QAction::triggered, this,
          [this] { TAboutDialog::ShowModalEx(CreditsText(), fMainWindow, fServices.Settings); });
  // The number picks the page. It must be the same one that decides below whether the action is
  // visible, or the menu would offer a link on the strength of another page's address.
  connect(acWebSite, &QAction::triggered, this, [this] { OpenWebLink(fMainWindow, 0, true, fServices.Settings); });
  connect(acOnlineSupport, &QAction::triggered, this, [this] { OpenWebLink(fMainWindow, 7, true, fServices.Settings); });
  // The maker's pages are offered only where their addresses are set (none are by default).
  acWebSite->setVisible(!WebLinkAddress(fServices.Settings, 0).empty());
  acOnlineSupport->setVisible(!WebLinkAddress(fServices.Settings, 7).empty());
  connect(acRestoreFromTray, &QAction::triggered, this, &TSharedModule::RestoreFromTray);
  connect(acExit, &QAction::triggered, this, [this] {
    // Exit goes through the main window's close, so its close event runs as it does for the
    // window's own close button and may still refuse.
    if (fMainWindow) fMainWindow->close();
  });
  // Icons are set last, when the lists filled by NewAction hold every action made above.
  RescaleIcons(100);
}

// The one table that pairs each edit action with its code. CreateActions connects from it and
// UpdateEditActions enables from it, so a command added here is both connected and kept up to
// date.
std::vector<std::pair<QAction*, TCtrlAction>> TSharedModule::EditActions() const {
  return {{acCut, TCtrlAction::caCut},       {acCopy, TCtrlAction::caCopy},     {acPaste, TCtrlAction::caPaste},
          {acDelete, TCtrlAction::caDelete}, {acIgnore, TCtrlAction::caIgnore}, {acSelectAll, TCtrlAction::caSelectAll},
          {acInvertSelection, TCtrlAction::caInvertSel}};
}

// Scales from the resource images each time and not from the icons already set, so repeated
// changes of scale do not add up. Actions with a negative image index stay without an icon.
void TSharedModule::RescaleIcons(int aScalePercentage) {
  for (size_t i = 0; i < fActions.size(); ++i)
    if (fImageIndexes[i] >= 0) fActions[i]->setIcon(fResources.ScaledIcon(fImageIndexes[i], aScalePercentage));
}

// Returns whether the operation may go ahead, after asking the user where needed. With limits of
// 25,000 and 100, a count of 100 passes silently, 101 and 25,000 are asked about, and 25,001 is
// refused with a message. Uninstalling is exempt from the upper limit, but is still asked about
// above the lower one.
bool TSharedModule::VerifyFontOperation(uint32_t aCount, TFontOperation aOperation) {
  const std::string verb = FontOperationVerb(aOperation);
  if (aCount > kMaxFontsAtOnce && aOperation != foUninstall) {
    TranslatedMessageDlg(FormatSnippet(kTooManyFonts, {verb, static_cast<int32_t>(kMaxFontsAtOnce)}),
                         TMsgDlgType::mtError, TMsgDlgButtons{TMsgDlgBtn::mbOK}, 0);
    return false;
  }
  if (aCount <= kAskAbove) return true;
  // The count is widened to 64 bits, since an unsigned 32-bit value need not fit a signed one. The
  // limits are small enough for 32 bits.
  return ConfirmAction(ManyFontsKey(aOperation), FormatSnippet(kConfirmCaption, {verb, static_cast<int64_t>(aCount)}),
                       FormatSnippet(kConfirmQuestion, {verb, static_cast<int32_t>(kAskAbove)}));
}

bool TSharedModule::ConfirmAction(const std::string& aSettingsName, const std::string& aCaption,
                                  const std::string& aQuestion) {
  // The qualification is needed: inside this method the plain name finds the member itself, which
  // hides the free function that works with the settings.
  if (fServices.Settings) return app::ConfirmAction(*fServices.Settings, aSettingsName, aCaption, aQuestion);
  // With no settings there is nowhere to keep a choice, so the question is put each time and only
  // the button pressed counts; the second part of the result is dropped.
  return ShowWarningDialog(nullptr, aCaption, aQuestion, TMsgDlgType::mtInformation, 48, true).first == mrYes;
}

// Returns true when copying characters may continue. A loaded font needs no question, nor does a
// user who has turned the warning off; without settings the question is asked every time.
bool TSharedModule::CheckThisOrSimilarFontIsInstalledOrLoaded(QWidget* aOwner, const std::string& aCaption,
                                                              bool aCurrentFontStatusLoaded) {
  constexpr const char* kKey = "characteriscopiedfromunactivefont";
  if (aCurrentFontStatusLoaded || (fServices.Settings && !fServices.Settings->ReadBool("warnings", kKey, true)))
    return true;
  const auto [result, showAgain] =
      ShowWarningDialog(aOwner, aCaption, TranslateSnippet(kInactiveFont), TMsgDlgType::mtWarning, 48, true);
  // Answering anything but yes returns before the setting is written, so turning the warning off
  // takes effect only together with a yes. Otherwise a refusal could silently allow all later
  // copies.
  if (result != mrYes) return false;
  if (fServices.Settings) fServices.Settings->WriteBool("warnings", kKey, showAgain);
  return true;
}

// Lets the user pick a colour, starting from aColor, which changes only when the dialog is
// accepted. The custom colours are static in QColorDialog and shared by its dialogs, so they are
// loaded from the settings before it opens and stored after it closes.
bool TSharedModule::ColorDialogExecute(QColor& aColor) {
  QColorDialog dialog(aColor, fMainWindow);
  dialog.setObjectName("ColorDialog2");
  if (fServices.Settings) {
    std::istringstream lines(fServices.Settings->ReadString("appearance", "customcolors", ""));
    std::string line;
    // The slot number advances only for a valid colour. The stored lines #ff0000, junk and #00ff00
    // fill slots 0 and 1, with the bad line leaving no gap. Slots beyond the stored lines keep
    // what they hold.
    for (int i = 0; i < QColorDialog::customCount() && std::getline(lines, line);)
      if (QColor c(QString::fromStdString(line).trimmed()); c.isValid()) QColorDialog::setCustomColor(i++, c);
  }
  const bool chosen = dialog.exec() == QDialog::Accepted;
  if (chosen) aColor = dialog.selectedColor();
  // The custom colours are stored after a cancel as well, since the user may have defined some
  // without choosing one. Each takes a line such as #ff0000, the form read back above.
  if (fServices.Settings) {
    std::string text;
    for (int i = 0; i < QColorDialog::customCount(); ++i)
      text += QColorDialog::customColor(i).name().toStdString() + "\n";
    fServices.Settings->WriteString("appearance", "customcolors", text);
  }
  return chosen;
}

std::string TSharedModule::TranslateInformationRowText(const std::string& aText) {
  return TranslateIn("InformationRows", aText);
}

std::string TSharedModule::TranslateLibraryViewsText(const std::string& aText) {
  // Compares with the built-in English text exactly, including case. A name that matches none is
  // returned unchanged, so views named by the user are not translated.
  for (const TSnippetRec& s : kLibraryViews)
    if (aText == s.Text) return TranslateSnippet(s);
  return aText;
}

// Stores the choice and applies it. The index must be in place before HandleThemes, which reads it
// to select both the palette and the checked menu entry.
void TSharedModule::SetTheme(int32_t aIndex) {
  fThemeIndex = aIndex;
  if (fServices.Settings) fServices.Settings->WriteInteger("gui", "theme", aIndex);
  HandleThemes();
}

// Applies the current theme index; for the automatic theme the result also depends on the
// desktop's preference. It can be called again at any time, as the colour scheme's handler does.
// OnThemeChanged comes last, so its listener already sees the new palette.
void TSharedModule::HandleThemes() {
  fPaletteId = ThemePaletteId(fThemeIndex, fColorScheme->PrefersDark());
  QApplication::setPalette(ThemePalette(fPaletteId));
  for (QAction* a : fThemeGroup->actions()) a->setChecked(a->data().toInt() == fThemeIndex);
  if (OnThemeChanged) OnThemeChanged();
}

void TSharedModule::RefreshControlActions() {
  if (OnMainActionListUpdate) OnMainActionListUpdate();
  UpdateEditActions();
}

namespace {

// The text edits the edit actions serve themselves: a line edit (also an editable combo box's) and
// the multi-line edits. A combo box that cannot be edited is none.
struct TTextControl {
  QLineEdit* Line = nullptr;
  QTextEdit* Text = nullptr;
  QPlainTextEdit* Plain = nullptr;

  // Sets at most one of the three pointers, and none for a null or any other widget. A combo box
  // returns early with its line edit when it is editable, so the methods below can treat it as a
  // line edit.
  explicit TTextControl(QWidget* aControl) {
    if (auto* combo = qobject_cast<QComboBox*>(aControl)) {
      Line = combo->isEditable() ? combo->lineEdit() : nullptr;
      return;
    }
    Line = qobject_cast<QLineEdit*>(aControl);
    Text = qobject_cast<QTextEdit*>(aControl);
    Plain = qobject_cast<QPlainTextEdit*>(aControl);
  }
  bool Valid() const { return Line || Text || Plain; }
  bool HasSelection() const {
    if (Line) return Line->hasSelectedText();
    return Text ? Text->textCursor().hasSelection() : Plain && Plain->textCursor().hasSelection();
  }
  // False also when no edit is held, so callers must test Valid before they read it as a sign that
  // text can be changed.
  bool ReadOnly() const { return Line ? Line->isReadOnly() : Text ? Text->isReadOnly() : Plain && Plain->isReadOnly(); }
  // QTextEdit and QPlainTextEdit offer the same calls but share no base class that declares them,
  // so a template serves both. Actions without a case, such as ignore and invert, do nothing.
  template <typename TEdit>
  static void Perform(TEdit& aEdit, TCtrlAction aAction) {
    switch (aAction) {
      case TCtrlAction::caCut: aEdit.cut(); break;
      case TCtrlAction::caCopy: aEdit.copy(); break;
      case TCtrlAction::caPaste: aEdit.paste(); break;
      // These classes have no delete call of their own, so the selection is removed through a
      // cursor. textCursor returns a copy, which is why it is set back afterwards. Without a
      // selection nothing is removed.
      case TCtrlAction::caDelete: {
        QTextCursor cursor = aEdit.textCursor();
        cursor.removeSelectedText();
        aEdit.setTextCursor(cursor);
        break;
      }
      case TCtrlAction::caSelectAll: aEdit.selectAll(); break;
      default: break;
    }
  }
  // Requires Valid: when neither multi-line pointer is set, Line is used without a test.
  void Perform(TCtrlAction aAction) const {
    if (Text) return Perform(*Text, aAction);
    if (Plain) return Perform(*Plain, aAction);
    switch (aAction) {
      case TCtrlAction::caCut: Line->cut(); break;
      case TCtrlAction::caCopy: Line->copy(); break;
      case TCtrlAction::caPaste: Line->paste(); break;
      // QLineEdit's del removes the selection or, with none, the character to the right of the
      // cursor. The action is enabled only with a selection, so the second case does not normally
      // arise from the menu.
      case TCtrlAction::caDelete: Line->del(); break;
      case TCtrlAction::caSelectAll: Line->selectAll(); break;
      default: break;
    }
  }
};

}  // namespace

// Performs an edit command on the focused control. Registered controls, such as the font list,
// come first; only when none of them handles the action is the control treated as a plain text
// edit. With no focus nothing happens.
void TSharedModule::DoEditAction(TCtrlAction aAction) {
  QWidget* control = QApplication::focusWidget();
  if (control == nullptr) return;
  bool handled = false;
  fActionControls.DoSupportedAction(control, aAction, handled);
  if (handled) return;
  const TTextControl edit(control);
  if (!edit.Valid()) return;
  edit.Perform(aAction);
  // The action may have changed the selection or the text, which decides what can be done next, so
  // the enabled states are worked out again.
  UpdateEditActions();
}

void TSharedModule::EditStateChanged() { UpdateEditActions(); }

// Starts from nothing enabled and adds the actions the focused control supports, so losing the
// focus disables them all. A text edit is judged here; other controls are probed through the
// registered ones, except a combo box that cannot be edited, which gets none.
void TSharedModule::UpdateEditActions() {
  TCtrlActions enabled = 0;
  QWidget* control = QApplication::focusWidget();
  const TTextControl edit(control);
  if (edit.Valid()) {
    const bool selected = edit.HasSelection();
    // Copy is the one action a read-only edit can offer, and only with a selection. The rest
    // change the text or are granted to writable edits alone.
    if (selected) enabled |= ActionBit(TCtrlAction::caCopy);
    if (!edit.ReadOnly()) {
      if (selected) enabled |= ActionBit(TCtrlAction::caCut) | ActionBit(TCtrlAction::caDelete);
      // For a text edit only text on the clipboard counts, so a copied image alone leaves Paste
      // disabled there.
      if (!QGuiApplication::clipboard()->text().isEmpty()) enabled |= ActionBit(TCtrlAction::caPaste);
      enabled |= ActionBit(TCtrlAction::caSelectAll);
    }
  } else if (control && !qobject_cast<QComboBox*>(control)) {
    fActionControls.ProbeSupportedActions(control, enabled);
  }
  const auto edits = EditActions();
  for (const auto& [action, code] : edits) action->setEnabled((enabled & ActionBit(code)) != 0);
}

// Opens the dialog for a new library entry with aFolder filled in; an empty string starts it
// without a folder. Nothing is added without a library manager.
void TSharedModule::AddFontFolder(const std::string& aFolder) {
  if (!fServices.Modules || !fServices.Modules->fLibraryManager) return;
  typara::TFontLibraryEntry entry;
  entry.Path = aFolder;
  std::unique_ptr<TLibraryEntryForm> dialog(TVMBaseForm::CreateForm<TLibraryEntryForm>(fServices.Settings, fMainWindow));
  dialog->Initialize(entry);
  const int32_t result = dialog->ShowModal();
  // Finalize follows the dialog on cancel as well, and before the result is looked at. Only an OK
  // passes the entry on to the library manager.
  dialog->Finalize();
  if (result == mrOk) fServices.Modules->fLibraryManager->AddEntry({}, entry);
}

void TSharedModule::ShowFontFolders() {
  if (!fServices.Modules || !fServices.Modules->fLibraryManager) return;
  std::unique_ptr<TFontLibraryForm> form(TVMBaseForm::CreateForm<TFontLibraryForm>(
      *fServices.Modules->fLibraryManager, fServices.Modules->fChangeNotifier, fServices.Settings, &fResources, fMainWindow));
  form->ShowModal();
}

// Offers a dropped folder, or the folder that holds a dropped file, as a new font folder: dropping
// /fonts/a.ttf opens the dialog for /fonts. Paths that are neither, missing ones included, are
// ignored.
void TSharedModule::ProcessDroppedPath(const std::string& aPath) {
  std::error_code ec;
  const fs::path path(aPath);
  if (fs::is_directory(path, ec)) AddFontFolder(path.string());
  else if (fs::is_regular_file(path, ec)) AddFontFolder(path.parent_path().string());
}

// Without a destination only the first path is used, as a folder to add, since each would open its
// own dialog. With one, the regular files are copied into it without overwriting, and a name taken
// by a different file gets a number. Dropped folders are skipped then.
void TSharedModule::ProcessDroppedFiles(const std::vector<std::string>& aFiles, const std::string& aDestFolder) {
  if (aDestFolder.empty()) {
    if (!aFiles.empty()) ProcessDroppedPath(aFiles.front());
    return;
  }
  const fs::path dest(aDestFolder);
  for (const std::string& file : aFiles) {
    const fs::path source(file);
    std::error_code ec;
    if (!fs::is_regular_file(source, ec)) continue;
    fs::path companion;
    std::string outline;
    const std::string folder = pathparts::ExtractFilePath(file);
    // A PostScript metrics file is of little use without its outline, so the outline found beside
    // it is taken along even if it was not dropped.
    if (IsPostScriptMetricsName(file) && FindPostScriptOutline(folder, file, outline)) companion = fs::path(folder) / outline;
    const std::string stem = source.stem().string();
    fs::path target = dest / source.filename();
    fs::path companionTarget = companion.empty() ? fs::path() : dest / companion.filename();
    bool placed = false;
    // The pass with -1 tries the original names, and later ones append 0, 1 and so on to the stem:
    // a.ttf, a0.ttf, a1.ttf. If every number up to 99998 is taken, the file is skipped.
    for (int n = -1; n < 99999; ++n) {
      if (n >= 0) {
        target = dest / (stem + std::to_string(n) + source.extension().string());
        // The companion takes the stem and number of the metrics file, so the two keep matching
        // names. If a.pfm is free but a different a.pfb exists, both move on and become a0.pfm and
        // a0.pfb.
        if (!companion.empty()) companionTarget = dest / (stem + std::to_string(n) + companion.extension().string());
      }
      // Both targets must be usable under the same number. An outline that was dropped and copied
      // earlier as a0.pfb counts as the same file here, so the pair settles on that number without
      // a second copy.
      if (FreeOrSame(source, target) && (companion.empty() || FreeOrSame(companion, companionTarget))) {
        placed = true;
        break;
      }
    }
    if (!placed) continue;
    CopyNew(source, target);
    if (!companion.empty()) CopyNew(companion, companionTarget);
  }
  // Called once after the whole batch and not per file. It is called even if nothing was copied,
  // so a listener should not take it as proof of a new file.
  if (OnDroppedFilesCopied) OnDroppedFilesCopied();
}

// Hides the window behind a tray icon when the user has asked for that. In every other case it
// returns at once and the window stays as the window system left it.
void TSharedModule::Minimize() {
  if (!fServices.Settings || !fServices.Settings->ReadBool("appearance", "minimizetotray", false) || !fTrayIcon ||
      !fMainWindow)
    return;
  fMainWindow->hide();
  // An icon must be set before show, as a tray icon without one is not visible. The program's
  // window icon is preferred, with one from the resources when it has none.
  fTrayIcon->setIcon(QApplication::windowIcon().isNull() ? fResources.ScaledIcon(iiFontInstall, 100)
                                                         : QApplication::windowIcon());
  fTrayIcon->show();
  if (fServices.Settings->ReadBool("appearance", "firsttray", true)) {
    // The hint is marked as seen before it is shown, so it appears only the first time the window
    // goes to the tray.
    fServices.Settings->WriteBool("appearance", "firsttray", false);
    fTrayIcon->showMessage(QString::fromStdString(TranslateSnippet(kTrayTitle)),
                           QString::fromStdString(TranslateSnippet(kTrayText)), QSystemTrayIcon::Information);
  }
}

// Used by the tray icon, its menu and the error report. It may be called while the window is
// visible, and then just brings it to the front.
void TSharedModule::RestoreFromTray() {
  if (fTrayIcon) fTrayIcon->hide();
  if (!fMainWindow) return;
  // Back from the notification area or the taskbar; a maximised window stays maximised.
  fMainWindow->setWindowState(fMainWindow->windowState() & ~Qt::WindowMinimized);
  fMainWindow->show();
  fMainWindow->raise();
  fMainWindow->activateWindow();
}

// The folder given in the services wins; otherwise it is the one the executable runs from. The
// help files and the backup program are looked up relative to it.
std::string TSharedModule::ProgramFolder() const {
  if (!fServices.ProgramFolder.empty()) return fServices.ProgramFolder;
  return QCoreApplication::applicationDirPath().toStdString();
}

void TSharedModule::StartDalewright() {
  const fs::path program = fs::path(ProgramFolder()) / "dalewright";
  std::error_code ec;
  // The start is tried only if the file exists, and a failed start gives the same message as a
  // missing file.
  if (!fs::is_regular_file(program, ec) || !platform::StartProgram(program, {}))
    TranslatedMessageDlg(TranslateSnippet(kFileNotFound), TMsgDlgType::mtError, TMsgDlgButtons{TMsgDlgBtn::mbOK}, 0);
}

void TSharedModule::OpenHelp() { OpenHelpDocument(HelpContentsFile(ProgramFolder())); }

void TSharedModule::OpenUserManual() { OpenHelpDocument(UserManualFile(ProgramFolder())); }

// Handles both directions: true imports tags, ratings and notes, false exports them. A cancelled
// dialog returns an empty choice and ends the command before the tag manager is called.
void TSharedModule::ExportData(bool aImport) {
  if (!fServices.Modules || !fServices.Modules->fTagManager) return;
  typara::TTyparaTagManager& tags = *fServices.Modules->fTagManager;
  const typara::TUserChosenFile file = aImport ? typara::TUserDataFileDialog::ChooseImportFile(fMainWindow)
                                                : typara::TUserDataFileDialog::ChooseExportFile(fMainWindow);
  if (file.Empty()) return;
  aImport ? tags.DataImport(file) : tags.DataExport(file);
}

void TSharedModule::ExecutePlugins() {
  if (!fServices.Modules || !fServices.Modules->fPluginManager) return;
  TPluginForm form(*fServices.Modules->fPluginManager, FormServices(fServices.Modules, this), fMainWindow);
  form.AfterConstruction();
  form.ShowModal();
}

void TSharedModule::ExecuteRegistryFixer() {
  // The fixer's window takes both modules by reference, so both must be present before it is
  // built.
  if (!fServices.Modules || !fServices.Modules->fRegistryFixer || !fServices.Modules->fFontOperator) return;
  TRegistryFixerForm form(*fServices.Modules->fRegistryFixer, *fServices.Modules->fFontOperator,
                          FormServices(fServices.Modules, this), fServices.Settings, fMainWindow);
  form.AfterConstruction();
  form.ShowModal();
}

void TSharedModule::ShowWarningsAndNotificationsOptions() {
  ShowOptions(TOptionsFormTab::ofWarningsAndNotifications);
}

void TSharedModule::ShowOptions(TOptionsFormTab aTab) {
  // The options are read from and written to the settings, so without settings there is no dialog
  // to show.
  if (fServices.Settings) TOptionsForm::ShowModalEx(aTab, *fServices.Settings, fMainWindow);
}

// The operations on the font list's selection behind the shared commands, printing among them. The
// exports and the update check.
TFontOperations* TSharedModule::FontOperations() const { return fFontOperations.data(); }

// Binds the selection commands to aOperations, or unbinds and disables them when it is null. It
// may be called repeatedly, as every connection made here is recorded and dropped at the start of
// the next call; one left unrecorded would run its command twice after rebinding. The handlers use
// aOperations as context, so Qt also drops them when it is destroyed.
void TSharedModule::BindFontOperations(TFontOperations* aOperations) {
  for (const QMetaObject::Connection& c : fOperationBindings) disconnect(c);
  fOperationBindings.clear();
  fFontOperations = aOperations;
  const std::pair<QAction*, TFontOperation> commands[] = {{acInstall, foInstall}, {acLoad, foLoad}, {acUninstall, foUninstall}};
  for (const auto& [action, operation] : commands) {
    action->setEnabled(aOperations != nullptr);
    if (aOperations)
      fOperationBindings.push_back(connect(action, &QAction::triggered, aOperations, [aOperations, op = operation] {
        aOperations->PerformSelectedFontsOperation(op);
      }));
  }
  acSelectDuplicates->setEnabled(aOperations != nullptr);
  if (aOperations) {
    // The menu command forwards to the action of the same name in the operations object, so
    // whoever connects that one needs to handle it only once.
    fOperationBindings.push_back(
        connect(acSelectDuplicates, &QAction::triggered, aOperations->acSelectDuplicates, &QAction::trigger));
    // Enabled only with settings because ShowOptions does nothing without them. This handler's
    // context is the module, but its sender is the operations' own action, so it ends when that
    // action goes.
    aOperations->acEditPreviewText->setEnabled(fServices.Settings != nullptr);
    fOperationBindings.push_back(connect(aOperations->acEditPreviewText, &QAction::triggered, this, [this] {
      ShowOptions(TOptionsFormTab::ofPreviewTexts);
    }));
  }
  // Printing needs the font grabber of the service's modules.
  const bool printing = aOperations && fServices.Modules && fServices.Modules->fFontGrabber;
  // The two commands share one handler and differ only in the flag: true for Print, false for the
  // preview.
  for (const auto& [action, direct] : {std::pair{acPrint, true}, std::pair{acPrintPreview, false}}) {
    action->setEnabled(printing);
    if (printing)
      fOperationBindings.push_back(connect(action, &QAction::triggered, aOperations, [this, aOperations, d = direct] {
        // Checked again at each click, since the controller can be replaced or cleared after
        // binding. The font source is a local object and lasts for the length of the print command
        // only.
        if (!aOperations->Controller() || !fServices.Modules || !fServices.Modules->fFontGrabber) return;
        TGrabberFontSource fonts(*fServices.Modules->fFontGrabber);
        ExecutePrintCommand({fServices.Settings, &fonts, aOperations->Controller(), fAppProgress.get(), fLayouts,
                             fMainWindow},
                            d);
      }));
  }
  // The exports need it too.
  const auto exports = [this, aOperations] {
    // The services are gathered when an export starts and not when it is bound, so the list shown
    // at that moment is the one exported. The lambda reads aOperations without a test and is
    // therefore handed out only when printing is true.
    return TExportServices{fServices.Settings, fServices.Modules ? fServices.Modules->fFontGrabber : nullptr,
                           aOperations->Controller(), fAppProgress.get(), fMainWindow};
  };
  for (QAction* action : {acExport, acFontExport}) action->setEnabled(printing);
  if (aOperations) {
    aOperations->acExportToFileSystem->setEnabled(printing);
    // Cleared first, so that without a font grabber CanExportToFileSystem reports false and no
    // callback from an earlier binding remains on this object.
    aOperations->OnExportToFileSystem = nullptr;
  }
  if (printing) {
    fOperationBindings.push_back(connect(acExport, &QAction::triggered, aOperations, [exports] {
      ExecuteHtmlExport(exports());
    }));
    // The selection from the menus; a group's fonts from the groups panel.
    aOperations->OnExportToFileSystem = [exports](const TCardinalList* aGroupIds) { ExecuteFileExport(exports(), aGroupIds); };
    // Both entries pass null for the groups, which stands for the selection. They go through
    // ExportToFileSystem and so end in the callback set just above, as an export from the groups
    // panel does.
    for (QAction* action : {acFontExport, aOperations->acExportToFileSystem})
      fOperationBindings.push_back(connect(action, &QAction::triggered, aOperations, [aOperations] {
        aOperations->ExportToFileSystem(nullptr);
      }));
  }
}

}  // namespace vm::app
