#pragma once
// The shared module: what Typara's main window and panels share. One QAction per command behind
// the menu bar, the toolbar and the tray menu; the checks and confirmations before a font
// operation is queued; the questions the user can switch off; the themes; minimising to the
// notification area; and the dropped-file handling.
//
// Settings (through the settings given): "warnings"/<key> (true = ask), "gui"/"theme",
// "appearance"/"customcolors", "appearance"/"minimizetotray", "appearance"/"firsttray".
//
// Main thread only.
#include <QAction>
#include <QActionGroup>
#include <QColor>
#include <QPointer>
#include <QRect>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/baseforms/resources.h"
#include "app/baseforms/vmbase.h"
#include "app/datamodule/themes.h"
#include "app/typara/actioncontrols.h"
#include "app/typara/shellservices.h"
#include "app/utils/applicationprogress.h"
#include "app/utils/applicationprogress.h"
#include "clientlib/glintapi/fontoperator.h"
#include "common/utils/settings.h"

class QMainWindow;
class QPainter;
class QSystemTrayIcon;
class QMenu;

namespace vm::typara {
class TTyparaClientModules;
class TLayoutManager;
}

namespace vm::app {

class TFontOperations;
enum class TOptionsFormTab : uint8_t;

// What the module works with; null members mean none (the module then skips what needs them).
struct TSharedServices {
  TAbstractSettings* Settings = nullptr;
  typara::TTyparaClientModules* Modules = nullptr;
  // The folder of Typara's programs (dalewright beside typara); empty: the running program's.
  std::string ProgramFolder;
};

class TSharedModule : public TVMDataModule, public typara::IShellActions {
  Q_OBJECT

 public:
  static constexpr uint32_t kMaxFontsAtOnce = 25000;
  static constexpr uint32_t kAskAbove = 100;

  TSharedModule(const TResourceModule& aResources, TSharedServices aServices, QObject* aParent = nullptr);
  ~TSharedModule() override;

  // Whether an operation on aCount fonts may be queued: above 25000 refused (uninstalling is not
  // limited), up to 100 allowed, in between the user confirms.
  bool VerifyFontOperation(uint32_t aCount, TFontOperation aOperation);
  // The question the user can switch off under "warnings"/aSettingsName.
  bool ConfirmAction(const std::string& aSettingsName, const std::string& aCaption,
                     const std::string& aQuestion) override;
  // Before characters of an inactive font are used elsewhere.
  bool CheckThisOrSimilarFontIsInstalledOrLoaded(QWidget* aOwner, const std::string& aCaption,
                                                 bool aCurrentFontStatusLoaded);
  // The colour dialog with the remembered custom colours; true when a colour was chosen.
  bool ColorDialogExecute(QColor& aColor);

  static std::string TranslateInformationRowText(const std::string& aText);
  static std::string TranslateLibraryViewsText(const std::string& aText);

  // Stores the theme under "gui"/"theme" and applies it.
  void SetTheme(int32_t aIndex);
  // Applies the stored theme index: the application's palette, then OnThemeChanged.
  void HandleThemes();
  int32_t ThemeIndex() const { return fThemeIndex; }
  // The palette id in use ("light", "polar-dark", "dark", "system").
  const std::string& PaletteId() const { return fPaletteId; }
  TDesktopColorScheme& DesktopColorScheme() { return *fColorScheme; }

  // The main window's action update, then the edit actions' state.
  void RefreshControlActions();
  // The edit actions' state again, after the focused control's selection changed.
  void EditStateChanged();
  std::function<void()> OnMainActionListUpdate;
  // After a theme has been applied (the panels redraw what they draw themselves).
  std::function<void()> OnThemeChanged;
  // The progress of the program's taskbar button (the popup panel shows the service's work on it).
  TTaskbarProgress TaskbarProgress1;

  // The font folder dialog for a new folder, starting with aFolder; on OK the folder is added.
  void AddFontFolder(const std::string& aFolder);
  // The font folders window.
  void ShowFontFolders();
  // A folder goes to AddFontFolder, a file's folder likewise; anything else is ignored.
  void ProcessDroppedPath(const std::string& aPath);
  // Copies dropped files into aDestFolder (a ".PFM" takes its ".PFB" along); identical files are
  // skipped, clashing names get a number before the extension. An empty destination hands the
  // first path to ProcessDroppedPath.
  void ProcessDroppedFiles(const std::vector<std::string>& aFiles, const std::string& aDestFolder);
  // Called after every copy ProcessDroppedFiles made (the groups panel refreshes).
  std::function<void()> OnDroppedFilesCopied;

  // The main window minimised: hidden into the notification area when the user asked for it.
  void Minimize();
  void RestoreFromTray();
  void SetMainWindow(QMainWindow* aWindow) { fMainWindow = aWindow; }

  TApplicationProgress& ApplicationProgress() { return *fAppProgress; }
  TActionControls& ActionControls() { return fActionControls; }
  const std::vector<QAction*>& Actions() const { return fActions; }
  // The actions of the panels that are not part of the program yet; disabled.
  const std::vector<QAction*>& PanelActions() const { return fPanelActions; }
  // The operations on the font list's selection that install, load, uninstall and select
  // duplicates perform (null: none, the commands disabled).
  void BindFontOperations(TFontOperations* aOperations);
  TFontOperations* FontOperations() const;
  // The main window's layout manager, which places the print preview (null: none).
  void SetLayoutManager(typara::TLayoutManager* aLayouts) { fLayouts = aLayouts; }

  // Gives every action its icon for a display scale.
  void RescaleIcons(int aScalePercentage);
  QSystemTrayIcon* TrayIcon() const { return fTrayIcon; }

  // IShellActions.
  void ExecutePlugins() override;
  void ExecuteRegistryFixer() override;
  void ShowWarningsAndNotificationsOptions() override;
  // The options dialog on aTab, modal; nothing without settings.
  void ShowOptions(TOptionsFormTab aTab);

  // Panels and layouts (performed by the main window).
  QAction *acViewViewsToggle, *acViewGroupsToggle, *acViewCharsToggle, *acViewSampleToggle, *acViewZoomToggle,
      *acViewTagSearchToggle, *acViewInformationToggle, *acViewIntegrityToggle, *acViewFontNoteToggle,
      *acViewFontTagsToggle, *acMainToolbarToggle;
  QAction* acLoadLayout[5];
  QAction *acFactoryLayout, *acViewSaveDockLayout, *acViewManageLayouts;
  QAction *acThemeAuto, *acThemeLight, *acThemeDarkImpressive, *acThemeDarkPolar, *acThemeWindows;
  QAction *acHideFontPreview, *acResetFontSizes, *acQuickSearch;
  // Commands.
  QAction *acInstall, *acLoad, *acUninstall, *acCut, *acCopy, *acPaste, *acDelete, *acIgnore, *acSelectAll,
      *acInvertSelection, *acSelectDuplicates, *acPrint, *acPrintPreview, *acExport, *acFontExport, *acDataExport,
      *acDataImport, *acAddFolder, *acFontFolders, *acRefreshFolders, *acTagManager, *acRegistryFixer,
      *acIgnoredFonts, *acFontErrors, *acPlugins, *acDalewright, *acOptions, *acHelp, *acUserManual,
      *acCheckForUpdates, *acWebSite, *acOnlineSupport, *acAbout, *acRestoreFromTray, *acExit;
  QActionGroup* fThemeGroup;

 private:
  QAction* NewAction(const char* aName, const QString& aCaption, const char* aCategory, int aImageIndex = -1,
                     const QKeySequence& aShortcut = {});
  void CreateActions();
  // The seven edit actions with their codes.
  std::vector<std::pair<QAction*, TCtrlAction>> EditActions() const;
  void DoEditAction(TCtrlAction aAction);
  void UpdateEditActions();
  void StartDalewright();
  void OpenHelp();
  void OpenUserManual();
  void ExportData(bool aImport);
  std::string ProgramFolder() const;

  const TResourceModule& fResources;
  TSharedServices fServices;
  std::vector<QAction*> fActions;
  std::vector<QAction*> fPanelActions;
  std::vector<int> fImageIndexes;  // per action of fActions
  TActionControls fActionControls;
  std::unique_ptr<TApplicationProgress> fAppProgress;
  std::unique_ptr<TDesktopColorScheme> fColorScheme;
  QMainWindow* fMainWindow = nullptr;
  QSystemTrayIcon* fTrayIcon = nullptr;
  QMenu* fTrayMenu = nullptr;
  int32_t fThemeIndex = tiAuto;
  std::string fPaletteId = "light";
  QPointer<TFontOperations> fFontOperations;
  std::vector<QMetaObject::Connection> fOperationBindings;
  typara::TLayoutManager* fLayouts = nullptr;
};

// The global module of the running program (null before it is made and after it is freed).
extern TSharedModule* SharedModule;

// The folder picker of "Add Font Folder": the folder the user chose starting at aStart; empty when
// cancelled.
std::string ChooseFontFolder(QWidget* aParent, const std::string& aStart);

}  // namespace vm::app
