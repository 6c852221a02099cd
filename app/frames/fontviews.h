#pragma once
// The font views panel: the font list of the application. It asks the service (through the view
// generator module) for the fonts of a named view, the active fonts, a group or a view definition
// compiled on the fly (also tag searches), and shows each answer both as the details tree and as
// the preview grid, one of them at a time. Every request has an id that grows; an answer older
// than the latest request for a different view is dropped. The panel's caption names the view,
// with " (loading...)" until the answer and " (%d)" with the count after it; a "Loading..."
// overlay shows only for answers that take longer than 400 ms.
//
// It keeps the list's display settings in the settings section "fontlist", updates the font rows
// in place when the service reports changed user data, refreshes a named view on library
// changes and the active view on activation changes, and tells the selected-font handler what
// the shown presentation has selected.
//
// Main thread only: the modules hand every answer and notification to it before calling.
#include <QComboBox>
#include <QFrame>
#include <QLabel>
#include <QMenu>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <functional>
#include <memory>
#include <string>

#include "app/baseforms/vmbase.h"
#include "app/controls/animatedloader.h"
#include "app/fonttreeview/fonttreeview.h"
#include "app/fonttreeview/fonttreeviewcontroller.h"
#include "app/fonttreeview/gridcontroller.h"
#include "app/typara/clipboard.h"
#include "app/typara/viewgenerator.h"

class QAction;

namespace vm {
class TAbstractSettings;
class TChangeNotificationList;
}  // namespace vm

namespace vm::typara {
class TTyparaClientModules;
class TPreviewList;
}  // namespace vm::typara

namespace vm::app {

class TFontOperations;

enum class TCurrentViewStyle : uint8_t { cvsNone, cvsActive, cvsNamed, cvsGroup, cvsTag };
enum class TViewMode : uint8_t { vmUnknown, vmDetails, vmGrid };

// What the panel was asked to show, as it was asked (ShowView asks for it again).
struct TFontViewRequest {
  TCurrentViewStyle Style = TCurrentViewStyle::cvsNone;
  std::string DisplayName;  // as the caller gave it
  std::string ViewName;     // a named view's
  typara::TGroupViewData GroupData;
  std::string Source, Title;  // a compiled view's definition and title
};

class TFontViewFrame : public TVMBaseFrame, public typara::ICompiledViewTarget {
  Q_OBJECT

 public:
  // After the display scale changed: the images again.
  void ChangeScale() { UpdateImages(); }
  // aModules may be null (a panel without the service: nothing is requested).
  TFontViewFrame(typara::TTyparaClientModules* aModules, QWidget* aParent = nullptr);
  ~TFontViewFrame() override;

  // A predefined or saved view by name, or the active fonts for "%active%".
  void SetNamedView(const std::string& aDisplayName, const std::string& aViewName, bool aForce = false);
  void SetGroupView(const std::string& aDisplayName, const typara::TGroupViewData& aGroupData, bool aForce = false);
  void SetCompileView(const std::string& aDisplayName, const std::string& aSource, const std::string& aTitle,
                      bool aOnViewReadyRefreshViewsPanel = false) override;
  void SetTagView(const std::string& aDisplayName, const std::string& aSource);
  // The current view requested again, forced (its answer keeps the selection).
  void Refresh();
  // The view shown (or being loaded), and the same asked for again as a new view.
  const TFontViewRequest& CurrentView() const { return fRequest; }
  void ShowView(const TFontViewRequest& aView);
  // Whether the panel shows the compiled view of that display name.
  bool ShowsCompiledView(const std::string& aDisplayName) const {
    return fViewName == "%current%" && fRequest.DisplayName == aDisplayName &&
           (ffViewStyle == TCurrentViewStyle::cvsNamed || ffViewStyle == TCurrentViewStyle::cvsTag);
  }
  const std::string& ViewName() const { return fViewName; }
  TViewMode ViewMode() const { return fViewMode; }
  void SetViewMode(TViewMode aMode);
  void ToggleFontPreview();
  void ResetFontSize() { fTreeView->ResetFontSize(); }
  // Translates the column captions again and, for a named view, the caption.
  void LanguageChange();
  void StyleChanged();
  void LoadSettings();
  void InvalidateTags();
  // The actions that follow the selection (the floating preview: a valid font selected).
  void acListActionsUpdate();
  // The main window's "Sort by" submenu: rebuilt on every popup with one item per column of the
  // tree's header, the sort column ticked; an item sorts the tree by its column, ascending.
  void BindSortByMenu(QMenu* aMenu);
  void FillSortByMenu(QMenu& aMenu);

  TCurrentViewStyle ViewStyle() const { return ffViewStyle; }
  const typara::TGroupViewData& GroupData() const { return fGroupData; }
  TVirtualFontTreeView* Treeview() const { return fTreeView; }
  TCellGrid* Grid() const { return grFonts; }
  TFontGridController& GridController() { return *fFontGridController; }
  TFontTreeViewController& TreeController() { return fFontTreeViewController; }
  // The presentation that is shown: every selection question goes through it.
  IFontStatusController& Controller() const { return *fController; }
  // The operations on the selected fonts (not owned; null: none): they follow the presentation
  // shown and the group viewed, carry the list's context menu and hear the state icons and stars.
  void SetOperations(TFontOperations* aOperations);
  TFontOperations* Operations() const { return fOperations; }
  typara::TTyparaViewGenerator* viewgenerator() const { return fViewGenerator; }
  // The caption as the panel shows it ("View > Active (12)").
  const QString& Caption() const { return fCaption; }
  // The caption without the count or the loading note.
  const std::string& CaptionText() const { return fCaptionTranslated; }
  int32_t FontCount() const { return fNewCount; }
  TLoaderAction LoaderAction() const { return fLoaderAction; }
  // Answers shown, and answers dropped (stale, or of another shape), since creation.
  int32_t Answers() const { return fAnswers; }
  int32_t DroppedAnswers() const { return fDropped; }
  // Requests made by callers (refreshes not counted).
  int32_t Requests() const { return fRequests; }
  // Whether the answer of the latest request has come.
  bool Answered() const { return fLastAnswerId >= fReqdViewId; }

  // The views panel refreshes its list after a compiled view asked for it.
  std::function<void()> OnRefreshViewsPanel;
  // A tag search's answer carries the tag result set for the tags panel.
  std::function<void(TVirtualResultSet* aTagSet)> OnTagViewReady;
  // The panel's caption changed (a main window that hosts the panel without a dock shows it).
  std::function<void(const QString& aCaption)> OnCaptionChange;

 signals:
  // Another view was asked for (the panels that offer views highlight the one shown).
  void ViewChanged();

 public:

  QLabel* lblCaption;
  QToolBar* tbFontView;
  QComboBox* cmbPreviewText;
  QComboBox* cmbPreviewSize;
  QFrame* pnlLoading;
  class TAnimatedLoader* imLoader;
  QLabel* lblLoading;
  QTimer* tmrLoader;
  QMenu* pmListPopup;
  QAction *acViewDetails, *acViewIcons, *acToggleView, *acPreviewToggle, *acRefresh;
  QAction *acCatNone, *acCatFontType, *acCatWidthClass, *acCatEmbedding, *acCatWeightClass, *acCatFoundry,
      *acCatRating, *acCatToggleSort, *acCatExpand, *acCatCollapse;
  QAction *acFamilyToggleGrouping, *acFamilyToggleSort, *acFamilyExpand, *acFamilyCollapse, *acHideUnavailable;
  // Hidden: the toolbar keeps its place; enabled while a valid font is selected.
  QAction* acFloatingPreview;
  QToolButton* btnViewMode;
  QToolButton* btnCategories;

 protected:
  void resizeEvent(QResizeEvent* aEvent) override;
  void changeEvent(QEvent* aEvent) override;
  bool eventFilter(QObject* aWatched, QEvent* aEvent) override;

 private:
  void CreateActions();
  void CreateToolbar();
  // The toolbar's, menus' and the tree's images at the frame's display scale.
  void UpdateImages();
  // The loading overlay centred, the images at the scale.
  void FrameResize();
  void tmrLoaderTimer();
  // A press on the toolbar gives the panel the keyboard focus when it lies elsewhere.
  void tbFontViewMouseDown();
  // Only digits, backspace, tab and Enter reach the size box; Enter applies it.
  bool cmbPreviewSizeKeyPress(QKeyEvent& aKey);
  void cmbPreviewSizeSelect();
  void cmbPreviewTextChange();
  // The categorisation of an action's tag (-1 none).
  void acCatChangeExecute(int aCategory);
  void LoadPreviews();
  void SavePreviews();
  void ViewReady(typara::TTyparaViewGeneratorReadyParms* aParms, bool& aAccepted);
  typara::TViewGeneratorReadyCallBack ReadyCallback() {
    return typara::TViewGeneratorReadyCallBack::Of<&TFontViewFrame::ViewReady>(this);
  }
  // Steps 2 to 5 of a request: the new-view flag, the loader, the request and its id.
  void BeginRequest(bool aSame, bool aNewView, const std::function<int32_t()>& aSend);
  void RefreshCompiledView();
  // The tree's columns (widths, order, visibility) into the settings.
  void SaveColumns();
  void ShowCaption();
  void SetLoaderAction(TLoaderAction aAction);
  void UpdateControls();
  void SelectionChanged();
  void UserDataChanged(const TChangeNotificationList& aChanges);
  void LibraryChanged();
  void ActiveChanged();
  void SettingsChanged() { LoadSettings(); }
  void CacheFont(uint32_t aCollectionId, const std::string& aFullFontName, TFontType aType);
  TAbstractSettings* Settings() const;

  typara::TTyparaClientModules* fModules;
  typara::TTyparaViewGenerator* fViewGenerator = nullptr;
  TVirtualFontTreeView* fTreeView;
  TCellGrid* grFonts;
  TFontTreeViewController fFontTreeViewController;
  std::unique_ptr<TFontGridController> fFontGridController;
  IFontStatusController* fController;
  TFontOperations* fOperations = nullptr;
  int32_t fCurrViewId = 0;
  int32_t fReqdViewId = 0;
  int32_t fViewsPanelRefreshId = -1;
  bool fNewViewId = false;
  std::string fCaptionRaw;
  std::string fCaptionTranslated;
  QString fCaption;
  int32_t fNewCount = -1;
  TCurrentViewStyle ffViewStyle = TCurrentViewStyle::cvsNone;
  std::string fDispName;
  std::string fCompileSource;  // the definition and title of a compiled view
  std::string fCompileTitle;
  std::string fViewName;
  TFontViewRequest fRequest;
  typara::TGroupViewData fGroupData;
  TLoaderAction fLoaderAction = TLoaderAction::laLoaderHidden;
  std::unique_ptr<typara::TPreviewList> fPreviews;
  TViewMode fViewMode = TViewMode::vmUnknown;
  int32_t fAnswers = 0;
  int32_t fDropped = 0;
  int32_t fRequests = 0;
  bool fLoadingSettings = false;
  bool fLoadingColumns = false;
  bool fToldNoFont = true;  // the selected-font handler last heard "no font" from the list (or nothing)
  bool fRefreshing = false;
  int32_t fLastAnswerId = 0;
};

}  // namespace vm::app
