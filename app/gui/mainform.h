#pragma once
#include <filesystem>
// Typara's main window: every panel in one dock site (QDockWidgets found by their object names),
// the menu bar and main toolbar of the shared actions, the quick search, the status bar and the
// notification bar. Its dock manager (dockmanager.h) docks and floats the panels; the window keeps
// the dock layout through the layout manager: the dock layout text is the window's saveState() in
// base64 ("dockpositions" of a layout's section); the first show
// stores the factory layout (the design arrangement with six panels hidden) under
// "layout.factory", then applies the design layout when the user asked for factory defaults at
// start, else the layout "default" that closing the window saved.
//
// The font list is the font views panel, which shows the active fonts at start and the quick
// search's views; beside it the views, groups, tags, tag search, characters, sample, zoom,
// information, integrity and note panels. The window is translated as every form is, menus, dock
// captions and the frames inside included, and again after each language switch.
//
// Main thread only.
#include <QDockWidget>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QPointer>
#include <QStatusBar>
#include <QStringList>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "app/baseforms/resources.h"
#include "app/baseforms/vmbase.h"
#include "app/datamodule/shared.h"
#include "app/forms/integrityframe.h"
#include "app/frames/fontviews.h"
#include "app/frames/groupspanel.h"
#include "app/frames/notificationbar.h"
#include "app/frames/viewspanel.h"
#include "app/preview/charactergrid.h"
#include "app/preview/fontinfo.h"
#include "app/preview/samplepanel.h"
#include "app/preview/zoom.h"
#include "app/module/commandlineargs.h"
#include "app/typara/layoutmanager.h"
#include "app/typara/viewgenerator.h"
#include "app/utils/appnotifications.h"

class QPushButton;

namespace vm {
class TFontSummary;
}

namespace vm::typara {
class TLayoutManager;
class TPopupPanel;
class TTyparaClientModules;
class TTyparaStatistics;
}  // namespace vm::typara

namespace vm::app {

class TCategorizationFrame;
class TDockManager;
class TDropFileTarget;
class TFontOperations;
class TNoteFrame;
class TOperationStatusForm;
class TTagFrame;

enum class TTimerAction : uint8_t { taShowInFront, taRefreshControlActions };

struct TMainFormServices {
  // Null: a window without the service (the screenshot run).
  typara::TTyparaClientModules* Modules = nullptr;
  // The command-line parameters after the program's name ("-AC" first closes the window after 10 s;
  // "-iconic" starts it minimised).
  std::vector<std::string> Arguments;
};

class TMainFormTypara : public TVMBaseMainForm, public typara::TLayoutWindow {
  Q_OBJECT

 public:
  static constexpr int32_t kLayoutVersion = 8;
  static constexpr const char* kFactorySection = "layout.factory";

  TMainFormTypara(TSharedModule& aShared, const TResourceModule& aResources, TMainFormServices aServices,
                  QWidget* aParent = nullptr);
  ~TMainFormTypara() override;

  // The dock layout text (base64 of saveState()); empty when it cannot be made.
  std::string GetDockLayout() const override;
  // Applies a dock layout text, then repairs the dock sites; false when the text cannot be read.
  bool SetDockLayout(const std::string& aDockData) override;
  // Loads a saved layout by id through the layout manager (which applies its docks with
  // SetDockLayout and rescales the panels), then refreshes the actions.
  bool LoadLayout(const std::string& aId);
  void IncludeTimerAction(TTimerAction aTimerAction);
  // Gives menus, toolbar and panels the icons of the window's display scale.
  void RescalePanels() override;
  void UpdateCaption(const std::string& aFontName);
  // Another start of the program handed its arguments over: the window comes to the front.
  void ActivateFromOtherInstance();
  // The command-line handler the window registers first thing: logs where the arguments came from
  // and, from another start of the program, brings the window to the front.
  void CommandLineArgs(TCommandLineArgsSource aSource, const std::vector<std::string>& aArgs);
  // The program starts itself again to reconnect to the font service: the window's place, size,
  // panels and current view are kept in a file of the runtime folder, and the next start's window
  // takes them (instead of the saved layout, and without the welcome dialog) and removes the file.
  void SaveRestartState() const;
  static std::filesystem::path RestartStateFile();
  // After a language switch: the panels with texts of their own and the caption follow it.
  void LanguageChanged(const std::string& aLang) override;

 signals:
  // The notification bar now shows a notification with this message (a failure of the service,
  // a hint, ...).
  void NotificationShown(const QString& aMessage);
  // The window accepted a close (no font operation runs, or the user chose to close anyway): the
  // program's shut-down begins, before the window saves its layout.
  void CloseAccepted();
  // The command-line handler was handed arguments (aSource is where they came from, as the log
  // names it).
  void CommandLineProcessed(const QString& aSource, const QStringList& aArgs);

 public:
  // The quick search's category as stored ("name", "family", "foundry", "tag", "comment").
  void SelectSearchCategory(const std::string& aCategory);
  // Applies the trimmed text of the quick search (as its timer or leaving the edit do).
  void ApplySearchText();
  // The main window's action update (panel toggles, themes, layouts, selection captions).
  void UpdateActions();

  typara::TLayoutManager* LayoutManager() const { return fLayoutManager.get(); }
  // The welcome dialog shown after the first show, while it is open.
  QWidget* WelcomeDialog() const { return fWelcome; }
  typara::TPopupPanel* PopupPanel() const { return fPopupPanel.get(); }
  TFontOperations* FontOperations() const { return fFontOperations.get(); }
  TOperationStatusForm* OperationStatusForm() const { return fOpStatusForm.get(); }
  QDockWidget* Panel(const char* aObjectName) const;
  const std::vector<QDockWidget*>& Panels() const;

  // The docking of the panels in the window's dock areas, their layouts as text.
  TDockManager* dmDockManager;
  QMenuBar* tbMenu;
  QToolBar* tbMain;
  TAppNotificationBar* fNotificationBar;
  QWidget* dpFontViews;
  TFontViewFrame* FontViewFrame;
  TViewsPanel* ViewsPanel;
  TGroupsFrame* GroupsFrame1;
  QDockWidget *dpViews, *dpGroups, *dpFontTags, *dpTagsSearch, *dpCharacters, *dpSample, *dpZoom, *dpInformation,
      *dpIntegrity, *dpNote;
  TFontIntegrityFrame* FontIntegrity;
  TFontInfoFrame* FontInfoFrame;
  TSampleFrame* SampleFrame;
  TCharacterGridFrame* CharacterGridFrame;
  TZoomFrame* ZoomFrame;
  TTagFrame* TagFrame;
  TCategorizationFrame* CategorizationFrame1;
  TNoteFrame* NoteFrame1;
  QLineEdit* beSearch;
  QLabel* lblSearchBy;
  QToolButton* btnSearchBy;
  QMenu* miSearchBy;
  QAction *miFontName, *miFamily, *miFoundry, *miTags, *miNote;
  QStatusBar* SpTBXStatusBar1;
  QLabel* lblFontSelectionInfo;
  QLabel* lblStatistics;
  QLabel* lblToolbarStatus;
  QToolButton* lblFontOperationIssues;
  QMenu* pmToolbar;
  TDropFileTarget* DropFileTarget1;  // files and folders dropped on tbMain
  QTimer* tmrSearch;
  QTimer* tmrAutoClose;

 protected:
  void showEvent(QShowEvent* aEvent) override;
  void closeEvent(QCloseEvent* aEvent) override;
  void changeEvent(QEvent* aEvent) override;
  bool event(QEvent* aEvent) override;
  bool eventFilter(QObject* aWatched, QEvent* aEvent) override;

 private:
  void CreateMenus();
  void CreateToolbar();
  void CreateStatusBar();
  void CreatePanels();
  void ArrangeDesign();
  void ConnectActions();
  void CreateNotifications();
  // The first show: the factory layout stored, then the saved or the design layout applied, the
  // quick-search category, the welcome and update dialogs.
  void FormShow();
  // Takes the state the last run left for this one (SaveRestartState): false when there is none.
  bool ApplyRestartState();
  void RunTimerActions();
  void TogglePanel(QDockWidget* aPanel);
  // Whether one of the font list's selected fonts is installed or loaded.
  // "Save Layout": a name in the save-layout dialog, then the current arrangement saved under it.
  void SaveDockLayout();
  // Each panel's toggle action and panel.
  std::vector<std::pair<QAction*, QDockWidget*>> PanelToggles() const;
  void StatisticsChanged(typara::TTyparaStatistics* aSender);
  void SelectionCountChanged(int32_t aTotalSelected, int32_t aValidSelected);
  void SummaryReady(const TFontSummary* aSummary);
  void Subscribe(bool aOn);
  TAbstractSettings* Settings() const;

  TSharedModule& fShared;
  const TResourceModule& fResources;
  TMainFormServices fServices;
  std::unique_ptr<typara::TLayoutManager> fLayoutManager;
  QPointer<QWidget> fWelcome;  // the welcome dialog while it is open
  std::unique_ptr<typara::TPopupPanel> fPopupPanel;
  std::unique_ptr<TFontOperations> fFontOperations;
  std::unique_ptr<TOperationStatusForm> fOpStatusForm;
  bool fFactoryDefaults = false;
  bool fNotFirstShow = false;
  // The close question is open: a further close (another window close, a stop request) waits for
  // its answer instead of asking again.
  bool fAskingToClose = false;
  std::string fLastFontName;
  std::string fSearchText;
  std::string fPrevSearch;
  TFontViewRequest fViewBeforeSearch;  // what the list showed when the quick search began
  std::string fSearchCategory = "name";
  int32_t fValidSelected = 0;
  std::set<TTimerAction> fTimerActions;
  QTimer* fIdleTimer;
  QPointer<QWindow> fWatchedWindow;
  QMetaObject::Connection fDensityWatch;  // the pixel density of the window's screen
};

// The global main window of the running program (null before it is made and after it is freed).
extern TMainFormTypara* MainFormTypara;

}  // namespace vm::app
