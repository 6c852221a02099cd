/*
 * Runs a font list that shows one view of fonts at a time, either as a tree or as a cell grid,
 * under a toolbar and a caption. Choosing a view sends a numbered request to the view generator;
 * ViewReady takes the answer, drops it if outdated, and gives the same rows to both presentations.
 * The tree owns the row data and leads on settings such as preview size, and the grid follows it.
 * fController points at the presentation being shown, so selection counts, shortcuts and font
 * operations act on that one. Settings are read once at the end of construction and written back
 * as the user changes them, with flags holding back writes during loading. Notifications about
 * fonts, the library or activation either patch the rows in place or repeat the last request.
 */
#include "app/frames/fontviews.h"

#include "app/datamodule/fontoperations.h"

#include <QAction>
#include <QApplication>
#include <QKeyEvent>
#include <QDockWidget>
#include <QHeaderView>
#include <QIntValidator>
#include <QLineEdit>
#include <QResizeEvent>
#include <QVBoxLayout>
#include <algorithm>
#include <unordered_map>

#include "app/Ncl/languagehandlers.h"
#include "app/Ncl/languagemanager.h"
#include "app/baseforms/resources.h"
#include "app/controls/animatedloader.h"
#include "app/datamodule/shared.h"
#include "app/fonttreeview/headerpopup.h"
#include "app/typara/changenotifier.h"
#include "app/typara/clientmodules.h"
#include "app/typara/fontcache.h"
#include "app/typara/layoutmanager.h"
#include "app/typara/previews.h"
#include "app/typara/selectedfont.h"
#include "app/typara/settings.h"
#include "common/debug/logging.h"
#include "common/utils/settings.h"
#include "service/db.h"

namespace vm::app {

namespace {

// The shared module registers "LibraryView" (its translation of view captions).
const TSnippetRec kLibraryView{"LibraryView", "View > %s"};
// The caption is a translated head plus one of two tails: "Group > Serif" is followed by "
// (loading...)" until the rows are counted, and then by " (12)".
const TSnippetRec kGroupView{"FontViewsGroupView", "Group > %s"};
const TSnippetRec kLoading{"FontViewsLoading", " (loading...)"};
const TSnippetRec kCount{"FontViewsCount", " (%d)"};
const TSnippetRec kNoView{"FontViewsNoView", "(No view selected)"};

// Most settings of the list live in this section; the preview texts are kept under "previews" and
// the preview quality is read from "appearance".
constexpr const char* kSection = "fontlist";
// Reserved view names, compared literally. SetNamedView turns the first into the cvsActive style;
// the second marks a view that exists only as the source text in fCompileSource and so must be
// compiled rather than requested by name.
constexpr const char* kActiveView = "%active%";
constexpr const char* kCompiledView = "%current%";
// These are suggestions for the drop-down; the edit field also takes other sizes, such as 13.
constexpr int kPreviewSizes[] = {8, 9, 10, 11, 12, 14, 16, 18, 20, 22, 24, 26, 28, 36, 48, 72};

// aFormat with its one "%s" or "%d" replaced by aValue.
std::string FormatOne(const std::string& aFormat, const std::string& aValue) {
  // "%s" is looked for before "%d", and just the first match is replaced: " (%d)" with "12" gives
  // " (12)". Both marks are two characters long, which is the 2 skipped below.
  for (const char* mark : {"%s", "%d"}) {
    if (const size_t at = aFormat.find(mark); at != std::string::npos)
      return aFormat.substr(0, at) + aValue + aFormat.substr(at + 2);
  }
  // A translation that lost its mark still shows the value, appended at the end.
  return aFormat + aValue;
}

}  // namespace

// The order of construction matters: both lists exist before the actions and the toolbar that
// drive them, and the event handlers are in place before LoadSettings sends the stored values
// through them. aModules may be null, and each of its members is tested before use.
TFontViewFrame::TFontViewFrame(typara::TTyparaClientModules* aModules, QWidget* aParent)
    : TVMBaseFrame(aParent), fModules(aModules) {
  // A function-local static runs its initialiser once per process, so further frames do not
  // register the snippets again.
  static const bool registered = [] {
    for (const TSnippetRec* s : {&kGroupView, &kLoading, &kCount, &kNoView}) RegisterSnippet(*s);
    return true;
  }();
  (void)registered;
  setObjectName("FontViewFrame");
  if (fModules) fViewGenerator = fModules->fViewGenerator;
  fPreviews = std::make_unique<typara::TPreviewList>();
  typara::TTyparaFontCache* cache = fModules ? fModules->fFontCache : nullptr;

  lblCaption = new QLabel(this);
  lblCaption->setObjectName("lblCaption");
  QFont bold = lblCaption->font();
  bold.setBold(true);
  lblCaption->setFont(bold);
  lblCaption->setContentsMargins(4, 2, 4, 2);
  fTreeView = new TVirtualFontTreeView(this, cache);
  fTreeView->setObjectName("fTreeView");
  fFontTreeViewController.SetView(fTreeView);
  grFonts = new TCellGrid(this);
  grFonts->setObjectName("grFonts");
  fFontGridController = std::make_unique<TFontGridController>(cache);
  fFontGridController->SetView(grFonts);
  fFontGridController->Initialize();
  // The tree is the starting presentation, so fController is valid before SetViewMode first runs.
  fController = &fFontTreeViewController;

  // The toolbar and the popup menu are filled from the actions, so the actions have to be created
  // first.
  CreateActions();
  CreateToolbar();
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->addWidget(lblCaption);
  layout->addWidget(tbFontView);
  layout->addWidget(fTreeView, 1);
  layout->addWidget(grFonts, 1);
  grFonts->hide();

  // The overlay is a child of the frame but not part of its layout, so that it can float above the
  // lists. FrameResize places it.
  pnlLoading = new QFrame(this);
  pnlLoading->setObjectName("pnlLoading");
  pnlLoading->setFrameShape(QFrame::Box);
  pnlLoading->setLineWidth(2);
  pnlLoading->setAutoFillBackground(true);
  lblLoading = new QLabel(tr("Loading..."), pnlLoading);
  lblLoading->setObjectName("lblLoading");
  lblLoading->setAlignment(Qt::AlignCenter);
  QFont loading = lblLoading->font();
  loading.setBold(true);
  lblLoading->setFont(loading);
  imLoader = new TAnimatedLoader(pnlLoading);
  auto* overlay = new QVBoxLayout(pnlLoading);
  overlay->addWidget(imLoader, 0, Qt::AlignHCenter);
  overlay->addWidget(lblLoading);
  pnlLoading->setMinimumSize(200, 96);
  pnlLoading->resize(std::max(200, pnlLoading->sizeHint().width()), std::max(96, pnlLoading->sizeHint().height()));
  pnlLoading->hide();
  tmrLoader = new QTimer(this);
  tmrLoader->setObjectName("tmrLoader");
  // One single-shot timer serves both the delayed showing and the delayed hiding; starting it
  // again cancels whichever was pending.
  tmrLoader->setSingleShot(true);
  connect(tmrLoader, &QTimer::timeout, this, &TFontViewFrame::tmrLoaderTimer);

  pmListPopup = new QMenu(this);
  pmListPopup->setObjectName("pmListPopup");
  pmListPopup->addActions({acViewDetails, acViewIcons, acRefresh});
  pmListPopup->addSeparator();
  pmListPopup->addActions({acCatExpand, acCatCollapse, acFamilyExpand, acFamilyCollapse});
  // The handler reads pmListPopup when the menu is asked for, so SetOperations can swap the menu
  // without connecting again.
  for (QWidget* list : {static_cast<QWidget*>(fTreeView), static_cast<QWidget*>(grFonts)}) {
    list->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(list, &QWidget::customContextMenuRequested, this,
            [this, list](const QPoint& aPos) { pmListPopup->popup(list->mapToGlobal(aPos)); });
  }

  // The tree's events.
  fTreeView->OnFontCountChange = [this](int32_t aCount) {
    // A count of zero or more ends the loading state of the caption; -1 stands for rows still on
    // their way.
    fNewCount = aCount;
    ShowCaption();
  };
  fTreeView->OnZoomChange = [this] {
    // The size is not written while LoadSettings runs, since it would only store what is just
    // being read. The grid is still updated then.
    if (TAbstractSettings* s = Settings(); s && !fLoadingSettings) s->WriteInteger(kSection, "preview.size", fTreeView->PreviewSize());
    fFontGridController->SetFontSize(fTreeView->PreviewSize());
    UpdateControls();
  };
  fTreeView->OnSizeFactorChanged = [this] {
    if (TAbstractSettings* s = Settings(); s && !fLoadingSettings) s->WriteFloat(kSection, "preview.factor", fTreeView->SizeFactor());
  };
  fTreeView->OnSortColumnChange = [this](int32_t aColumn, Qt::SortOrder aOrder) {
    // The direction is stored as 0 for ascending and 1 for descending, which is how LoadSettings
    // reads it back.
    if (TAbstractSettings* s = Settings()) {
      s->WriteInteger(kSection, "columns.sortindex", aColumn);
      s->WriteInteger(kSection, "columns.sortdirection", aOrder == Qt::AscendingOrder ? 0 : 1);
    }
  };
  fTreeView->OnCacheFont = [this](uint32_t aId, const std::string& aName, TFontType aType) { CacheFont(aId, aName, aType); };
  // Both lists use one handler, so a font wanted by either goes through CacheFont and its error
  // handling.
  fFontGridController->OnCacheFont = fTreeView->OnCacheFont;
  fFontGridController->OnZoomChange = [this] {
    // The grid's size is the tree's preview size: both follow the wheel.
    fTreeView->SetPreviewSize(fFontGridController->FontSize());
  };
  fFontGridController->OnSelectionChanged = [this] {
    // A list that is not shown may still change its selection, for instance while SetViewMode
    // imports into it. The test against fController keeps such changes from reaching the panels.
    if (fController == fFontGridController.get()) SelectionChanged();
  };
  connect(fTreeView, &TVirtualFontTreeView::SelectionNotify, this, [this] {
    if (fController == &fFontTreeViewController) SelectionChanged();
  });

  // The columns' widths, order and visibility are kept as soon as the user has changed them.
  fTreeView->OnAfterColumnWidthTracking = [this](int32_t) { SaveColumns(); };
  fTreeView->OnHeaderDragged = [this] {
    // Restoring the stored columns can move headers too; saving at that moment would overwrite the
    // stored layout with a half-restored one.
    if (!fLoadingColumns) SaveColumns();
  };
  fTreeView->HeaderPopup()->OnColumnsChanged = [this] { SaveColumns(); };
  // Both filters end in eventFilter, which reads tbFontView and cmbPreviewSize, so they are
  // installed after CreateToolbar.
  tbFontView->installEventFilter(this);
  cmbPreviewSize->lineEdit()->installEventFilter(this);

  // Each notifier added here has its counterpart in the destructor, which rebuilds the same event
  // value to remove it. A new registration needs the same pair.
  if (fModules && fModules->fChangeNotifier) {
    fModules->fChangeNotifier->AddUserDataChangeNotifier(
        typara::TUserDataChangedEvent::Of<&TFontViewFrame::UserDataChanged>(this));
    fModules->fChangeNotifier->AddLibraryChangeNotifier(
        typara::TLibraryChangedEvent::Of<&TFontViewFrame::LibraryChanged>(this));
    fModules->fChangeNotifier->AddActiveChangeNotifier(
        typara::TActiveChangedEvent::Of<&TFontViewFrame::ActiveChanged>(this));
  }
  if (fModules && fModules->fTagManager) fTreeView->SetTagNameSource(fModules->fTagManager);
  if (fModules && fModules->fSettings)
    fModules->fSettings->RegisterNotifier(typara::TOnSettingsChange::Of<&TFontViewFrame::SettingsChanged>(this));

  // Loaded.
  LoadSettings();
  // Until a view is chosen the caption is the "(No view selected)" text, and the empty raw caption
  // tells LanguageChange that there is no library view name to format.
  fCaptionRaw.clear();
  fNewCount = -1;
  fCaptionTranslated = TranslateSnippet(kNoView);
  ShowCaption();
  UpdateControls();
  StyleChanged();
  UpdateImages();
}

// Outside callers are cut off first, while the object is still whole: the notifiers, the settings
// and then the pending view requests. SaveColumns follows, since it still needs the tree and the
// settings.
TFontViewFrame::~TFontViewFrame() {
  if (fModules && fModules->fChangeNotifier) {
    fModules->fChangeNotifier->RemoveUserDataChangeNotifier(
        typara::TUserDataChangedEvent::Of<&TFontViewFrame::UserDataChanged>(this));
    fModules->fChangeNotifier->RemoveLibraryChangeNotifier(
        typara::TLibraryChangedEvent::Of<&TFontViewFrame::LibraryChanged>(this));
    fModules->fChangeNotifier->RemoveActiveChangeNotifier(
        typara::TActiveChangedEvent::Of<&TFontViewFrame::ActiveChanged>(this));
  }
  if (fModules && fModules->fSettings)
    fModules->fSettings->UnRegisterNotifier(typara::TOnSettingsChange::Of<&TFontViewFrame::SettingsChanged>(this));
  if (fViewGenerator) fViewGenerator->AbortRequests(ReadyCallback());
  SaveColumns();
  // The grid refers to the tree's rows: it goes first.
  fFontGridController.reset();
}

// Returns null when there are no modules or the settings are not loaded yet. Callers ask anew each
// time and skip the write, or use defaults, when they get null.
TAbstractSettings* TFontViewFrame::Settings() const {
  if (!fModules || !fModules->fSettings || !fModules->fSettings->SettingsLoaded()) return nullptr;
  return fModules->fSettings->Wrapper();
}

void TFontViewFrame::CacheFont(uint32_t aCollectionId, const std::string& aFullFontName, TFontType aType) {
  if (!fModules || !fModules->fFontCache) return;
  // The lists call this from their own event handling, so a refused font is logged here and the
  // exception goes no further.
  try {
    fModules->fFontCache->Cache(aCollectionId, aFullFontName, aType);
  } catch (const std::exception& e) {
    TLogCollector::LogError("TFontViewFrame: the font cache refused %s: %s", {aFullFontName, e.what()});
  }
}

void TFontViewFrame::CreateActions() {
  // Builds an action owned by the frame. Adding it to the frame as well is what lets a shortcut
  // with the widget-with-children context fire while the focus is in one of the lists.
  const auto action = [this](const char* aName, const QString& aCaption, auto aHandler) {
    auto* a = new QAction(aCaption, this);
    a->setObjectName(aName);
    connect(a, &QAction::triggered, this, aHandler);
    addAction(a);
    return a;
  };
  acViewDetails = action("acViewDetails", tr("Details View"), [this] { SetViewMode(TViewMode::vmDetails); });
  acViewIcons = action("acViewIcons", tr("Grid View"), [this] { SetViewMode(TViewMode::vmGrid); });
  for (QAction* a : {acViewDetails, acViewIcons}) a->setCheckable(true);
  acToggleView = action("acToggleView", tr("Toggle View"), [this] {
    SetViewMode(fViewMode == TViewMode::vmDetails ? TViewMode::vmGrid : TViewMode::vmDetails);
  });
  acToggleView->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_G));
  acToggleView->setShortcutContext(Qt::WidgetWithChildrenShortcut);
  acPreviewToggle = action("acPreviewToggle", tr("Toggle Previews"), [this] { ToggleFontPreview(); });
  acPreviewToggle->setCheckable(true);
  acRefresh = action("acRefresh", tr("&Refresh"), [this] {
    // Refresh drops cached fonts and reloads the selected font before the view is requested again.
    // A flush that throws does not stop the remaining steps.
    if (fModules && fModules->fFontCache) {
      try {
        fModules->fFontCache->Flush();
      } catch (const std::exception&) {
      }
    }
    if (fModules && fModules->fSelectedFontHandler) fModules->fSelectedFontHandler->ForceReload();
    fTreeView->viewport()->update();
    fFontGridController->InvalidateFull();
    Refresh();
  });
  acRefresh->setShortcut(QKeySequence(Qt::Key_F5));
  acRefresh->setShortcutContext(Qt::WidgetWithChildrenShortcut);
  // Ties an action member to its caption and category number. The number is also stored as the
  // action's data, which UpdateControls compares with the tree's category.
  struct TCat {
    QAction** target;
    const char* name;
    const char* caption;
    int tag;
  };
  const TCat cats[] = {{&acCatNone, "acCatNone", "No Categorization", -1},
                       {&acCatFontType, "acCatFontType", "Font Type", 0},
                       {&acCatWidthClass, "acCatWidthClass", "Width Class", 1},
                       {&acCatEmbedding, "acCatEmbedding", "Embedding", 2},
                       {&acCatWeightClass, "acCatWeightClass", "Weight Class", 3},
                       {&acCatFoundry, "acCatFoundry", "Foundry", 4},
                       {&acCatRating, "acCatRating", "Rating", 5}};
  for (const TCat& c : cats) {
    // A ticked category clicked again is unticked: the list is no longer categorised.
    *c.target = action(c.name, tr(c.caption), [this, target = c.target, tag = c.tag] {
      // Qt flips a checkable action before it emits triggered, so isChecked gives the new state.
      // With tag 4, the first click finds it ticked and sends 4; a second click finds it unticked
      // and sends -1. The lambda copies the pointer and the tag because the table is local to this
      // method.
      acCatChangeExecute(tag != -1 && !(*target)->isChecked() ? -1 : tag);
    });
    (*c.target)->setCheckable(true);
    (*c.target)->setData(c.tag);
  }
  acCatToggleSort = action("acCatToggleSort", tr("Toggle Categorization Sorting"), [this] {
    fTreeView->SetCategorySortDirection(fTreeView->CategorySortDirection() == Qt::AscendingOrder ? Qt::DescendingOrder
                                                                                               : Qt::AscendingOrder);
  });
  acCatExpand = action("acCatExpand", tr("Expand all &Categories"), [this] { fTreeView->ExpandCategories(); });
  acCatCollapse = action("acCatCollapse", tr("Collapse all &Categories"), [this] { fTreeView->CollapseCategories(); });
  acFamilyToggleGrouping = action("acFamilyToggleGrouping", tr("Toggle Family Grouping"), [this] {
    // The new state is derived from the tree and not from the action's tick; UpdateControls then
    // brings the tick in line with the tree.
    fTreeView->SetFamilyGrouping(!fTreeView->FamilyGrouping());
    UpdateControls();
    if (TAbstractSettings* s = Settings()) s->WriteBool(kSection, "grouping", fTreeView->FamilyGrouping());
  });
  acFamilyToggleGrouping->setCheckable(true);
  acFamilyToggleSort = action("acFamilyToggleSort", tr("Toggle Family Sorting"), [this] {
    fTreeView->SetFamilyGroupingDirection(fTreeView->FamilyGroupingDirection() == Qt::AscendingOrder
                                              ? Qt::DescendingOrder
                                              : Qt::AscendingOrder);
  });
  acFamilyExpand = action("acFamilyExpand", tr("Expand all &Families"), [this] { fTreeView->ExpandFamilies(); });
  acFamilyCollapse = action("acFamilyCollapse", tr("Collapse all &Families"), [this] { fTreeView->CollapseFamilies(); });
  acHideUnavailable = action("acHideUnavailable", tr("Hide Unavailable"), [this] {
    fTreeView->SetHideUnavailable(!fTreeView->HideUnavailable());
    // The tick is copied from the tree after the change, so the two agree whatever Qt did to the
    // action on the click.
    acHideUnavailable->setChecked(fTreeView->HideUnavailable());
  });
  acHideUnavailable->setCheckable(true);
  acHideUnavailable->setVisible(false);
  // Kept for the toolbar's design; no command of its own yet, so it stays out of sight.
  acFloatingPreview = new QAction(tr("Show As Floating Preview"), this);
  acFloatingPreview->setObjectName("acFloatingPreview");
  acFloatingPreview->setVisible(false);
  acFloatingPreview->setEnabled(false);
  addAction(acFloatingPreview);
}

void TFontViewFrame::CreateToolbar() {
  tbFontView = new QToolBar(this);
  tbFontView->setObjectName("tbFontView");
  tbFontView->setFloatable(false);
  tbFontView->setMovable(false);
  tbFontView->setIconSize(QSize(16, 16));
  tbFontView->setToolButtonStyle(Qt::ToolButtonIconOnly);
  btnViewMode = new QToolButton(tbFontView);
  btnViewMode->setObjectName("btnViewMode");
  btnViewMode->setText(tr("View"));
  btnViewMode->setPopupMode(QToolButton::InstantPopup);
  auto* viewMenu = new QMenu(btnViewMode);
  viewMenu->addActions({acViewDetails, acViewIcons});
  btnViewMode->setMenu(viewMenu);
  tbFontView->addWidget(btnViewMode);
  tbFontView->addAction(acPreviewToggle);
  cmbPreviewText = new QComboBox(tbFontView);
  cmbPreviewText->setObjectName("cmbPreviewText");
  cmbPreviewText->setEditable(true);
  // Typed text must not become an item: cmbPreviewTextChange uses the item index directly as an
  // index into fPreviews, so the items have to match the presets one for one.
  cmbPreviewText->setInsertPolicy(QComboBox::NoInsert);
  // Without a completer a custom text stays as typed, even when it begins like the title of a
  // preset.
  cmbPreviewText->setCompleter(nullptr);
  cmbPreviewText->setMaxVisibleItems(20);
  cmbPreviewText->setMinimumWidth(145);
  cmbPreviewText->setToolTip(tr("Enter custom preview text"));
  tbFontView->addWidget(cmbPreviewText);
  cmbPreviewSize = new QComboBox(tbFontView);
  cmbPreviewSize->setObjectName("cmbPreviewSize");
  cmbPreviewSize->setEditable(true);
  cmbPreviewSize->setInsertPolicy(QComboBox::NoInsert);
  cmbPreviewSize->setToolTip(tr("Change custom preview text size"));
  for (const int size : kPreviewSizes) cmbPreviewSize->addItem(QString::number(size));
  cmbPreviewSize->setCurrentText("14");
  // Digits only: other characters are discarded as they are typed.
  cmbPreviewSize->lineEdit()->setValidator(new QIntValidator(1, 999, cmbPreviewSize));
  cmbPreviewSize->setMinimumContentsLength(3);
  tbFontView->addWidget(cmbPreviewSize);
  tbFontView->addSeparator();
  btnCategories = new QToolButton(tbFontView);
  btnCategories->setObjectName("btnCategories");
  // With this popup mode a click on the button itself triggers acCatNone and clears the
  // categories, while the arrow opens the menu of categories.
  btnCategories->setDefaultAction(acCatNone);
  btnCategories->setPopupMode(QToolButton::MenuButtonPopup);
  btnCategories->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
  auto* catMenu = new QMenu(btnCategories);
  catMenu->addActions({acCatEmbedding, acCatFontType, acCatFoundry, acCatRating, acCatWeightClass, acCatWidthClass});
  btnCategories->setMenu(catMenu);
  tbFontView->addWidget(btnCategories);
  tbFontView->addAction(acCatToggleSort);
  tbFontView->addSeparator();
  tbFontView->addAction(acFamilyToggleGrouping);
  tbFontView->addAction(acFamilyToggleSort);
  // The separator is hidden because the two actions after it are hidden as well.
  tbFontView->addSeparator()->setVisible(false);
  tbFontView->addAction(acHideUnavailable);
  tbFontView->addAction(acFloatingPreview);

  // activated is emitted for a choice by the user and not for changes made by code, so
  // UpdateControls can set the text without coming back here. currentTextChanged below is emitted
  // for both, hence the loading check in its handler.
  connect(cmbPreviewSize, &QComboBox::activated, this, [this] { cmbPreviewSizeSelect(); });
  connect(cmbPreviewText, &QComboBox::currentTextChanged, this, [this] { cmbPreviewTextChange(); });
}

// --- Requests ---

void TFontViewFrame::BeginRequest(bool aSame, bool aNewView, const std::function<int32_t()>& aSend) {
  // Common start of a request. aSame says that the view shown is asked for again, aNewView that
  // the answer counts as a new view and not as a refresh. aSend does the sending and returns the
  // request's id; without a service the callers make up the next number, so ids still rise.
  fNewViewId = aNewView;
  // Without the service nothing is on its way: no overlay.
  if (fViewGenerator) SetLoaderAction(TLoaderAction::laLoaderPreShow);
  // fRequests counts requests made by choosing a view; those sent by Refresh are left out.
  if (!fRefreshing) ++fRequests;
  const int32_t id = aSend();
  fReqdViewId = id;
  // Answers of earlier requests for another view are dropped from here on.
  if (!aSame) fCurrViewId = id;
}

// Shows a library view or, for the name "%active%", the active fonts. Asking for the view already
// shown does nothing unless aForce is set, as Refresh does.
void TFontViewFrame::SetNamedView(const std::string& aDisplayName, const std::string& aViewName, bool aForce) {
  const std::string display = TSharedModule::TranslateLibraryViewsText(aDisplayName);
  const TCurrentViewStyle style = aViewName == kActiveView ? TCurrentViewStyle::cvsActive : TCurrentViewStyle::cvsNamed;
  // This has to be worked out before the members below take the new values, otherwise each request
  // would look like a repeat.
  const bool same = ffViewStyle == style && display == fDispName && aViewName == fViewName;
  if (same && !aForce) return;
  // A forced repeat keeps a pending fNewViewId: if a new view is refreshed before its first answer
  // arrives, the later answer must still be treated as new. An unforced call is always a new view.
  BeginRequest(same, fNewViewId || !aForce, [&] {
    if (!fViewGenerator) return fReqdViewId + 1;
    return style == TCurrentViewStyle::cvsActive ? fViewGenerator->RequestActiveView(ReadyCallback())
                                                 : fViewGenerator->RequestNamedView(ReadyCallback(), aViewName);
  });
  ffViewStyle = style;
  fDispName = display;
  fViewName = aViewName;
  fCaptionRaw = display;
  // Puts the caption back to its loading text until the tree reports a count.
  fNewCount = -1;
  fCaptionTranslated = FormatOne(TranslateSnippet(kLibraryView), display);
  fGroupData.Init();
  ShowCaption();
  // Only the active view hides fonts that are not active. The other view setters turn this off, so
  // that it does not carry over.
  fTreeView->SetHideNotActive(style == TCurrentViewStyle::cvsActive);
  // A refresh repeats the current view, so the remembered request stays as it is and ViewChanged
  // is not emitted.
  if (!fRefreshing) {
    fRequest = {style, aDisplayName, aViewName, {}, {}, {}};
    emit ViewChanged();
  }
}

// Works like SetNamedView, but a group is identified by its id and the Recursive flag; a changed
// display name alone does not send a new request.
void TFontViewFrame::SetGroupView(const std::string& aDisplayName, const typara::TGroupViewData& aGroupData,
                                  bool aForce) {
  // The same view is the same group (not the name a compiled view left behind).
  const bool same = ffViewStyle == TCurrentViewStyle::cvsGroup && aGroupData.GroupId == fGroupData.GroupId &&
                    aGroupData.Recursive == fGroupData.Recursive;
  if (same && !aForce) return;
  BeginRequest(same, fNewViewId || !aForce, [&] {
    return fViewGenerator ? fViewGenerator->RequestGroupView(ReadyCallback(), aGroupData.GroupId, aGroupData.Recursive)
                          : fReqdViewId + 1;
  });
  ffViewStyle = TCurrentViewStyle::cvsGroup;
  fDispName = aDisplayName;
  fCaptionRaw.clear();
  fNewCount = -1;
  fCaptionTranslated = FormatOne(TranslateSnippet(kGroupView), aDisplayName);
  fGroupData = aGroupData;
  // The operations are told which group is shown, so that commands on fonts refer to it.
  // SetOperations repeats this for an operations object attached later.
  if (fOperations) fOperations->SetGroupData(fGroupData);
  ShowCaption();
  fTreeView->SetHideNotActive(false);
  if (!fRefreshing) {
    fRequest = {TCurrentViewStyle::cvsGroup, aDisplayName, {}, aGroupData, {}, {}};
    emit ViewChanged();
  }
}

// Shows a view given by its source text. Unlike the named and group setters it never returns
// early: the same name may come with a changed source, so each call compiles again.
void TFontViewFrame::SetCompileView(const std::string& aDisplayName, const std::string& aSource,
                                    const std::string& aTitle, bool aOnViewReadyRefreshViewsPanel) {
  const bool same = aDisplayName == fDispName && fViewName == kCompiledView;
  // Source and title are kept because RefreshCompiledView has no other place to get the definition
  // from.
  fCompileSource = aSource;
  fCompileTitle = aTitle;
  BeginRequest(same, true, [&] {
    return fViewGenerator ? fViewGenerator->CompileView(aDisplayName, aSource, ReadyCallback()) : fReqdViewId + 1;
  });
  // Remembers which answer should refresh the views panel. BeginRequest has just stored that id in
  // fReqdViewId, so this has to follow it.
  if (aOnViewReadyRefreshViewsPanel) fViewsPanelRefreshId = fReqdViewId;
  ffViewStyle = TCurrentViewStyle::cvsNamed;
  fDispName = aDisplayName;
  fViewName = kCompiledView;
  fCaptionRaw.clear();
  fNewCount = -1;
  fCaptionTranslated = aTitle.empty() ? aDisplayName : aDisplayName + " > " + aTitle;
  fGroupData.Init();
  ShowCaption();
  fTreeView->SetHideNotActive(false);
  fRequest = {TCurrentViewStyle::cvsNamed, aDisplayName, kCompiledView, {}, aSource, aTitle};
  emit ViewChanged();
}

void TFontViewFrame::RefreshCompiledView() {
  // The service keeps no compiled view under a name: the definition is compiled again, and the
  // answer keeps the selection.
  BeginRequest(true, fNewViewId, [&] {
    return fViewGenerator ? fViewGenerator->CompileView(fDispName, fCompileSource, ReadyCallback()) : fReqdViewId + 1;
  });
  // Name, style and caption stay as they are; just the count goes back to loading.
  fNewCount = -1;
  ShowCaption();
}

void TFontViewFrame::SetTagView(const std::string& aDisplayName, const std::string& aSource) {
  // A tag view is a compiled view with its own style. SetCompileView sets cvsNamed, so the style
  // is replaced after the call, here and in the remembered request. ViewReady uses it to pass on
  // the tag set, and Refresh to compile again.
  SetCompileView(aDisplayName, aSource, "", false);
  ffViewStyle = TCurrentViewStyle::cvsTag;
  fRequest.Style = TCurrentViewStyle::cvsTag;
}

// Replays a remembered request through the setter that matches its style. The compiled name is
// tested first, because such a view has the cvsNamed style but no stored definition behind its
// name.
void TFontViewFrame::ShowView(const TFontViewRequest& aView) {
  // Without the copy, a setter that assigns fRequest would change the strings it is still reading
  // through its parameters.
  const TFontViewRequest view = aView;  // aView may be the panel's own record
  switch (view.Style) {
    case TCurrentViewStyle::cvsActive:
    case TCurrentViewStyle::cvsNamed:
      if (view.ViewName == kCompiledView) SetCompileView(view.DisplayName, view.Source, view.Title);
      else SetNamedView(view.DisplayName, view.ViewName);
      break;
    case TCurrentViewStyle::cvsGroup: SetGroupView(view.DisplayName, view.GroupData); break;
    case TCurrentViewStyle::cvsTag: SetTagView(view.DisplayName, view.Source); break;
    case TCurrentViewStyle::cvsNone: break;
  }
}

void TFontViewFrame::Refresh() {
  // While this flag is set, the setters neither replace fRequest nor emit ViewChanged. The local
  // guard clears it on each way out, including an exception.
  fRefreshing = true;
  const struct TEnd {
    bool& flag;
    ~TEnd() { flag = false; }
  } end{fRefreshing};
  // The style decides first and the name second, since SetGroupView leaves the previous fViewName
  // in place.
  switch (ffViewStyle) {
    case TCurrentViewStyle::cvsActive:
    case TCurrentViewStyle::cvsNamed:
      if (fViewName == kCompiledView) RefreshCompiledView();
      else SetNamedView(fDispName, fViewName, true);
      break;
    case TCurrentViewStyle::cvsGroup: SetGroupView(fDispName, fGroupData, true); break;
    case TCurrentViewStyle::cvsTag: RefreshCompiledView(); break;
    case TCurrentViewStyle::cvsNone: break;
  }
}

// Receives an answer of the view generator. aAccepted stays false until the rows have been handed
// over, and reports to the caller whether the answer was used.
void TFontViewFrame::ViewReady(typara::TTyparaViewGeneratorReadyParms* aParms, bool& aAccepted) {
  fLastAnswerId = std::max(fLastAnswerId, aParms->fViewId);
  // This comes before the check for outdated answers: the compiled view has changed the views
  // panel even if the user has moved on to another view.
  if (aParms->fViewId == fViewsPanelRefreshId && OnRefreshViewsPanel) OnRefreshViewsPanel();
  aAccepted = false;
  // The loading overlay is left alone here, because the newer request that made this answer
  // outdated is still running.
  if (aParms->fViewId < fCurrViewId) {
    ++fDropped;
    return;
  }
  // An answer without columns is an empty list.
  const bool empty = !aParms->fStaticSet || (aParms->fStaticSet->ColumnCount() == 0 && aParms->fStaticSet->GetNumRows() == 0);
  if (!empty && (aParms->fStaticSet->ColumnCount() != kViewColumnCount || !aParms->fDynamicSet)) {
    // An answer of another shape: the list stays as it is (the module frees the answer).
    TLogCollector::LogError("TFontViewFrame.ViewReady: an answer of %d columns", {aParms->fStaticSet->ColumnCount()});
    ++fDropped;
    SetLoaderAction(TLoaderAction::laLoaderPreHide);
    return;
  }
  fCurrViewId = aParms->fViewId;
  // Example: view A is requested as 5 and refreshed as 6 before any answer. Answer 5 passes, since
  // fCurrViewId is 5, but is not new because 6 was requested last; answer 6 is then the new one.
  // Had another view been requested as 7, both would have been dropped.
  const bool isNew = fCurrViewId == fReqdViewId && fNewViewId;
  if (empty) {
    fFontGridController->SetViewData(nullptr, nullptr, isNew);
    fFontTreeViewController.SetViewData(nullptr, nullptr, isNew);
  } else {
    // The grid gets plain pointers and the tree takes ownership. The order cannot be swapped,
    // because the move leaves both pointers in aParms empty.
    fFontGridController->SetViewData(aParms->fStaticSet.get(), aParms->fDynamicSet.get(), isNew);
    fFontTreeViewController.SetViewData(std::move(aParms->fStaticSet), std::move(aParms->fDynamicSet), isNew);
  }
  // Cleared once the new view has arrived, so that later refreshes of it keep the selection.
  if (isNew) fNewViewId = false;
  // Whichever presentation is shown, the panels hear of the new rows' selection (none when the
  // answer holds no font).
  SelectionChanged();
  // The tag set stays with aParms; the receiver gets a borrowed pointer.
  if (ffViewStyle == TCurrentViewStyle::cvsTag && OnTagViewReady) OnTagViewReady(aParms->fTagSet.get());
  ++fAnswers;
  aAccepted = true;
  SetLoaderAction(TLoaderAction::laLoaderPreHide);
}

// Composes the caption from the translated head and the count, and sends it to the label, to the
// title of a dock widget if the frame sits directly in one, and to OnCaptionChange. The parent is
// looked up each time, so docking the frame later works too.
void TFontViewFrame::ShowCaption() {
  std::string caption = fCaptionTranslated;
  // With no view selected there is nothing to count or to wait for, so no tail is added.
  if (ffViewStyle != TCurrentViewStyle::cvsNone)
    caption += fNewCount < 0 ? TranslateSnippet(kLoading) : FormatOne(TranslateSnippet(kCount), std::to_string(fNewCount));
  fCaption = ToQ(caption);
  // "&" shows as itself.
  QString shown = fCaption;
  shown.replace("&", "&&");
  if (auto* dock = qobject_cast<QDockWidget*>(parentWidget())) dock->setWindowTitle(shown);
  lblCaption->setText(fCaption);
  if (OnCaptionChange) OnCaptionChange(fCaption);
}

// Steps the overlay through waiting to show, showing, waiting to hide and hidden. An answer after
// 250 ms replaces the 400 ms wait with the 100 ms one, so the overlay never appears. One after 600
// ms finds it shown since 400 ms and hides it at about 700 ms.
void TFontViewFrame::SetLoaderAction(TLoaderAction aAction) {
  fLoaderAction = aAction;
  switch (aAction) {
    case TLoaderAction::laLoaderPreShow: tmrLoader->start(400); break;
    case TLoaderAction::laLoaderShowing:
      imLoader->Animate(true);
      pnlLoading->show();
      pnlLoading->raise();
      break;
    // The short delay also bridges quick successions: a new request within it goes back to waiting
    // to show, and an overlay already visible stays up without flicker.
    case TLoaderAction::laLoaderPreHide: tmrLoader->start(100); break;
    case TLoaderAction::laLoaderHidden:
      pnlLoading->hide();
      imLoader->Animate(false);
      break;
  }
}

void TFontViewFrame::changeEvent(QEvent* aEvent) {
  TVMBaseFrame::changeEvent(aEvent);
  // Scaled pictures and sizes depend on both the style and the screen the window is on, so either
  // change leads to a rescale.
  if (aEvent->type() == QEvent::StyleChange || aEvent->type() == QEvent::ScreenChangeInternal) ChangeScale();
}

void TFontViewFrame::resizeEvent(QResizeEvent* aEvent) {
  TVMBaseFrame::resizeEvent(aEvent);
  FrameResize();
}

void TFontViewFrame::FrameResize() {
  UpdateImages();
  // Centres the overlay by hand: in a frame of 600 by 400 a plate of 200 by 96 goes to 200, 152.
  pnlLoading->move((width() - pnlLoading->width()) / 2, (height() - pnlLoading->height()) / 2);
}

// Completes the pending half of the step begun in SetLoaderAction; in the two settled states it
// does nothing.
void TFontViewFrame::tmrLoaderTimer() {
  tmrLoader->stop();
  if (fLoaderAction == TLoaderAction::laLoaderPreShow) SetLoaderAction(TLoaderAction::laLoaderShowing);
  else if (fLoaderAction == TLoaderAction::laLoaderPreHide) SetLoaderAction(TLoaderAction::laLoaderHidden);
}

void TFontViewFrame::tbFontViewMouseDown() {
  const QWidget* active = QApplication::focusWidget();
  // A click on the toolbar brings the focus into the frame when it was elsewhere, so that the
  // frame's shortcuts apply. Focus already inside, for example in the preview text, is not taken
  // away.
  if (!active || !isAncestorOf(active)) fController == &fFontTreeViewController ? fTreeView->setFocus() : grFonts->setFocus();
}

// Returns true to swallow the key. Enter applies the size here and is not passed on to the combo
// box.
bool TFontViewFrame::cmbPreviewSizeKeyPress(QKeyEvent& aKey) {
  const int key = aKey.key();
  if (key == Qt::Key_Return || key == Qt::Key_Enter) {
    cmbPreviewSizeSelect();
    return true;
  }
  // Backspace and Tab do carry text, so they are named explicitly; keys without text, such as the
  // arrows, pass through as well.
  if (key == Qt::Key_Backspace || key == Qt::Key_Tab || aKey.text().isEmpty()) return false;
  // Every other character is discarded.
  return !(aKey.text().size() == 1 && aKey.text()[0].isDigit() && aKey.text()[0].unicode() < 128);
}

bool TFontViewFrame::eventFilter(QObject* aWatched, QEvent* aEvent) {
  // The toolbar press is only observed and goes on to the toolbar, whereas a swallowed key ends
  // here.
  if (aWatched == tbFontView && aEvent->type() == QEvent::MouseButtonPress) tbFontViewMouseDown();
  if (aWatched == cmbPreviewSize->lineEdit() && aEvent->type() == QEvent::KeyPress &&
      cmbPreviewSizeKeyPress(*static_cast<QKeyEvent*>(aEvent)))
    return true;
  return TVMBaseFrame::eventFilter(aWatched, aEvent);
}

// --- Presentation ---

void TFontViewFrame::SetViewMode(TViewMode aMode) {
  // Repeating the current mode does nothing, which also avoids importing a list's selection into
  // itself.
  if (aMode == fViewMode || aMode == TViewMode::vmUnknown) return;
  const TViewMode previous = fViewMode;
  fViewMode = aMode;
  if (aMode == TViewMode::vmDetails) {
    // The order matters: the new list is shown and takes over the selection while fController
    // still names the old one, so the changes this causes are ignored. The single SelectionChanged
    // at the end then reports the result. Coming from vmUnknown there is no earlier list to import
    // from.
    fTreeView->show();
    if (previous != TViewMode::vmUnknown) fFontTreeViewController.ImportSelection(*fFontGridController);
    grFonts->hide();
    fController = &fFontTreeViewController;
  } else {
    grFonts->show();
    if (previous != TViewMode::vmUnknown) fFontGridController->ImportSelection(fFontTreeViewController);
    fTreeView->hide();
    fController = fFontGridController.get();
  }
  // Font operations have to follow the switch, or they would act on the selection of the hidden
  // list.
  if (fOperations) fOperations->SetController(fController);
  acViewDetails->setChecked(aMode == TViewMode::vmDetails);
  acViewIcons->setChecked(aMode == TViewMode::vmGrid);
  if (TAbstractSettings* s = Settings(); s && !fLoadingSettings) s->WriteInteger(kSection, "viewmode", static_cast<int32_t>(aMode));
  SelectionChanged();
}

void TFontViewFrame::ToggleFontPreview() {
  // The tree holds the state; the grid, the setting and the controls all take it from there after
  // the change.
  fTreeView->SetPreviewVisible(!fTreeView->PreviewVisible());
  fFontGridController->SetPreviewVisible(fTreeView->PreviewVisible());
  if (TAbstractSettings* s = Settings()) s->WriteBool(kSection, "preview.visible", fTreeView->PreviewVisible());
  UpdateControls();
}

void TFontViewFrame::acCatChangeExecute(int aCategory) {
  // The tree keeps its category in a byte, so -1 for no category becomes 255. The setting stores
  // the plain -1, which LoadSettings casts the same way.
  fTreeView->SetCategory(static_cast<uint8_t>(static_cast<int8_t>(aCategory)));
  UpdateControls();
  if (TAbstractSettings* s = Settings()) s->WriteInteger(kSection, "category", aCategory);
}

// Brings the toolbar and the actions in line with the tree. It reads the state from the tree
// alone, so it can be called after any change.
void TFontViewFrame::UpdateControls() {
  const bool previews = fTreeView->PreviewVisible();
  // The action is ticked while the previews are switched off, hence the negation.
  acPreviewToggle->setChecked(!previews);
  cmbPreviewSize->setEnabled(previews);
  // The text is rewritten only when it differs, since setting it would move the cursor of someone
  // typing. Signals are blocked so that the change is not taken for input.
  if (cmbPreviewSize->currentText() != QString::number(fTreeView->PreviewSize())) {
    const QSignalBlocker block(cmbPreviewSize);
    cmbPreviewSize->setCurrentText(QString::number(fTreeView->PreviewSize()));
  }
  const bool families = fTreeView->FamilyGrouping();
  acFamilyToggleGrouping->setChecked(families);
  for (QAction* a : {acFamilyExpand, acFamilyCollapse, acFamilyToggleSort}) a->setEnabled(families);
  const bool categories = fTreeView->Categorization();
  for (QAction* a : {acCatToggleSort, acCatCollapse, acCatExpand}) a->setEnabled(categories);
  // Without categorisation the value is -1, the number of acCatNone. The button then reads "No
  // Categorization"; with category 4 it reads "Foundry" and that action alone is ticked.
  const int category = categories ? fTreeView->Category() : -1;
  for (QAction* a : {acCatNone, acCatFontType, acCatWidthClass, acCatEmbedding, acCatWeightClass, acCatFoundry, acCatRating})
    a->setChecked(a->data().toInt() == category);
  // acCatNone is a command and never shows as ticked. It is also the button's default action, and
  // Qt copies that action's text and tick to the button whenever it changes, so the button's own
  // state is set afterwards.
  acCatNone->setChecked(false);
  btnCategories->setChecked(category != -1);
  for (QAction* a : {acCatNone, acCatFontType, acCatWidthClass, acCatEmbedding, acCatWeightClass, acCatFoundry, acCatRating})
    if (a->data().toInt() == category) btnCategories->setText(a->text());
}

void TFontViewFrame::cmbPreviewSizeSelect() {
  bool ok = false;
  const QString text = cmbPreviewSize->currentText().trimmed();
  // An empty field means the size in use: with 14 set, clearing the field and pressing Enter
  // brings the 14 back through UpdateControls. Text that is not a number leaves everything as it
  // is.
  const int size = text.isEmpty() ? fTreeView->PreviewSize() : text.toInt(&ok);
  if (!text.isEmpty() && !ok) return;
  fTreeView->SetPreviewSize(size);
  // The size is read back from the tree rather than taken from the input, so the grid, the setting
  // and the field all get the value the tree settled on.
  fFontGridController->SetFontSize(fTreeView->PreviewSize());
  if (TAbstractSettings* s = Settings()) s->WriteInteger(kSection, "preview.size", fTreeView->PreviewSize());
  UpdateControls();
}

void TFontViewFrame::cmbPreviewTextChange() {
  // Filling the combo box in LoadPreviews emits text changes too; acting on them would save a
  // half-loaded list.
  if (fLoadingSettings) return;
  typara::TPreviewList& presets = *fPreviews;
  const int index = cmbPreviewText->currentIndex();
  // Typing in an editable combo box leaves its current index where it was, so the index alone does
  // not prove a choice. Only when the item's text equals the text shown was the preset picked;
  // otherwise the text is custom and the index becomes -1.
  const bool chosen = index >= 0 && cmbPreviewText->itemText(index) == cmbPreviewText->currentText();
  presets.SetItemIndex(chosen ? index : -1);
  // The items show titles, while the preview needs the preset's text, which may differ.
  if (chosen) presets.SetCurrentText(presets.Item(static_cast<size_t>(index)).Text());
  else presets.SetCurrentText(FromQ(cmbPreviewText->currentText()));
  fTreeView->SetPreviewCustomText(presets.CurrentText());
  fFontGridController->SetPreviewCustomText(presets.CurrentText());
  SavePreviews();
}

void TFontViewFrame::SavePreviews() {
  if (TAbstractSettings* s = Settings()) s->WriteString("previews", "data2", fPreviews->StoredText());
}

void TFontViewFrame::LoadPreviews() {
  const TAbstractSettings* s = Settings();
  typara::TPreviewList& presets = *fPreviews;
  // Two stored forms are handed over, "data2" and "data"; SavePreviews writes just "data2".
  // Without settings both are empty strings.
  presets.LoadStored(s ? s->ReadString("previews", "data2", "") : "", s ? s->ReadString("previews", "data", "") : "");
  cmbPreviewText->clear();
  for (size_t i = 0; i < presets.Count(); ++i) cmbPreviewText->addItem(ToQ(presets.Item(i).Title()));
  // An index of -1 empties the edit field, so a custom text has to be put in after this line.
  cmbPreviewText->setCurrentIndex(presets.ItemIndex());
  if (presets.ItemIndex() == -1) cmbPreviewText->setCurrentText(ToQ(presets.CurrentText()));
  fTreeView->SetPreviewCustomText(presets.CurrentText());
  fFontGridController->SetPreviewCustomText(presets.CurrentText());
}

// Applies the stored settings, or the defaults when none are loaded, to the tree and the grid.
// LoadPreviews and the change handlers depend on fLoadingSettings being set around this.
void TFontViewFrame::LoadSettings() {
  fLoadingSettings = true;
  const TAbstractSettings* s = Settings();
  const auto readInt = [s](const char* aName, int32_t aDefault) { return s ? s->ReadInteger(kSection, aName, aDefault) : aDefault; };
  const auto readBool = [s](const char* aName, bool aDefault) { return s ? s->ReadBool(kSection, aName, aDefault) : aDefault; };
  if (TAbstractSettings* w = Settings()) {
    fLoadingColumns = true;
    typara::TLayoutManager::LoadColumns(*w, fTreeView, kSection, typara::cfAllColumnFlags);
    fLoadingColumns = false;
    // A one-time request kept in the settings: it is reset right after the columns have been
    // rebuilt, so the next start keeps the user's layout.
    if (readBool("ReInitializeColumns", false)) {
      // The columns go back to the table's (and are stored so).
      fTreeView->ReInitializeColumns();
      w->WriteBool(kSection, "ReInitializeColumns", false);
    }
  }
  fTreeView->SetSortColumn(readInt("columns.sortindex", ctPreview),
                           readInt("columns.sortdirection", 0) == 0 ? Qt::AscendingOrder : Qt::DescendingOrder);
  fTreeView->SetCategory(static_cast<uint8_t>(static_cast<int8_t>(readInt("category", -1))));
  fTreeView->SetFamilyGrouping(readBool("grouping", false));
  fTreeView->SetRowStriping(readBool("display.rowstriping", false));
  fTreeView->SetPreviewQuality(typara::QualitySettingToFontQuality(s ? s->ReadInteger("appearance", "previewquality", 0) : 0));
  fTreeView->SetHorzGridLines(readBool("display.horzgridlines", true));
  fTreeView->SetVertGridLines(readBool("display.vertgridlines", true));
  // Here and in the two lines below the tree's present value is the default, so a missing entry
  // changes nothing.
  fTreeView->SetFullSubCountCat(readBool("display.fullsubcountcategory", fTreeView->FullSubCountCat()));
  fTreeView->SetFullSubCountFamily(readBool("display.fullsubcountfamily", fTreeView->FullSubCountFamily()));
  fTreeView->SetMissingInRed(readBool("display.missinginred", fTreeView->MissingInRed()));
  fTreeView->SetForceShowTypeIcon(readBool("display.forcetypeicon", false));
  LoadPreviews();
  fTreeView->SetPreviewSize(readInt("preview.size", fTreeView->PreviewSize()));
  fTreeView->SetSizeFactor(s ? s->ReadFloat(kSection, "preview.factor", 1.0) : 1.0);
  // The grid takes its size from the tree, so this has to follow SetPreviewSize; the same goes for
  // the default of the line below.
  fFontGridController->SetFontSize(fTreeView->PreviewSize());
  fFontGridController->SetMissingInRed(readBool("display.missinginred", fTreeView->MissingInRed()));
  const bool previews = readBool("preview.visible", true);
  fTreeView->SetPreviewVisible(previews);
  fFontGridController->SetPreviewVisible(previews);
  fLoadingSettings = false;
  const int32_t mode = readInt("viewmode", 1);
  // 2 selects the grid; anything else, including the default 1 and unexpected values, gives the
  // details view.
  SetViewMode(mode == 2 ? TViewMode::vmGrid : TViewMode::vmDetails);
  UpdateControls();
}

void TFontViewFrame::SaveColumns() {
  if (TAbstractSettings* s = Settings()) typara::TLayoutManager::SaveColumns(*s, fTreeView, kSection, typara::cfAllColumnFlags);
}

void TFontViewFrame::LanguageChange() {
  fTreeView->TranslateColumns();
  // Only library views keep a raw caption. Group and compiled views have cleared it and keep the
  // caption they were opened with.
  if (!fCaptionRaw.empty()) fCaptionTranslated = FormatOne(TranslateSnippet(kLibraryView), fCaptionRaw);
  ShowCaption();
}

void TFontViewFrame::UpdateImages() {
  // Without the resource module there are no pictures, and the controls keep the ones they have.
  if (!ResourceModule) return;
  const int scale = ScalePercentage(this);
  const std::pair<QAction*, int> images[] = {{acViewDetails, 154},  {acViewIcons, 155},       {acPreviewToggle, 7},
                                             {acRefresh, iiQueryRefresh}, {acCatToggleSort, 6}, {acFamilyToggleGrouping, iiDetailsShow},
                                             {acFamilyToggleSort, 6}, {acCatNone, iiCategories}};
  // Called on each resize as well, so that the icons follow a changed scale.
  for (const auto& [action, image] : images) action->setIcon(ResourceModule->ScaledIcon(image, scale));
  btnViewMode->setIcon(ResourceModule->ScaledIcon(154, scale));
  btnViewMode->setToolButtonStyle(Qt::ToolButtonIconOnly);
  // The tree's pictures: menu-size lists for its images, states, stars and expanders, the larger
  // list for the font types, the 16-pixel list for low rows.
  const TImageList& menu = ResourceModule->GetScaledIcons(scale, true);
  // The tree is given the addresses of lists held by the resource module; none of them is created
  // or freed here.
  fTreeView->SetImages(&menu);
  fTreeView->SetStateImages(&menu);
  fTreeView->SetRatingImages(&menu);
  fTreeView->SetTreeExpanderImages(&menu);
  fTreeView->SetFontTypeImages(&ResourceModule->GetScaledIcons(scale, false));
  fTreeView->SetStateImagesSmall(&ResourceModule->ilIcons16());
}

void TFontViewFrame::StyleChanged() {
  const QPalette style = palette();
  QPalette toolbar = tbFontView->palette();
  toolbar.setColor(QPalette::Window, style.color(QPalette::Button));
  tbFontView->setPalette(toolbar);
  // The overlay: a silver plate, its text in the style's highlight colour (readable on silver in
  // light and dark styles alike).
  QPalette overlay = pnlLoading->palette();
  overlay.setColor(QPalette::Window, QColor(192, 192, 192));
  overlay.setColor(QPalette::WindowText, QColor(128, 128, 128));
  pnlLoading->setPalette(overlay);
  QPalette label = lblLoading->palette();
  label.setColor(QPalette::WindowText, style.color(QPalette::Highlight).darker(130));
  lblLoading->setPalette(label);
  fTreeView->InvalidateFull();
  fFontGridController->StyleChanged();
}

void TFontViewFrame::acListActionsUpdate() {
  int32_t selected = 0, valid = 0;
  // Counts come from the presentation that is shown, and only fonts counted as valid enable the
  // action.
  fController->GetSelectedFontCount(selected, valid);
  acFloatingPreview->setEnabled(valid > 0);
}

void TFontViewFrame::BindSortByMenu(QMenu* aMenu) {
  // The menu is filled each time it opens, so the column titles are in the current language and
  // the tick marks the current sort column.
  connect(aMenu, &QMenu::aboutToShow, this, [this, aMenu] { FillSortByMenu(*aMenu); });
}

void TFontViewFrame::FillSortByMenu(QMenu& aMenu) {
  aMenu.clear();
  const QAbstractItemModel* model = fTreeView->model();
  const int sortColumn = fTreeView->header()->sortIndicatorSection();
  for (int column = 0; column < model->columnCount(); ++column) {
    QAction* item = aMenu.addAction(model->headerData(column, Qt::Horizontal, Qt::DisplayRole).toString());
    item->setCheckable(true);
    item->setChecked(column == sortColumn);
    item->setData(column);
    // The lambda copies the column, since the loop variable is gone by the time of the click.
    // Choosing a column here sorts it in ascending order, even if it was already sorted in
    // descending order.
    connect(item, &QAction::triggered, this, [this, column] {
      fTreeView->SetSortColumn(column, Qt::AscendingOrder);
      // Calls the handler set in the constructor, so that the choice is also stored in the
      // settings.
      if (fTreeView->OnSortColumnChange) fTreeView->OnSortColumnChange(column, Qt::AscendingOrder);
    });
  }
}

void TFontViewFrame::InvalidateTags() {
  for (TFontNode* node : fTreeView->SelectedNodes()) {
    // Clears the mark on the selected font rows; category and family rows are passed over. Both
    // lists are then repainted, as the grid refers to the tree's rows.
    if (node->Node.Kind == TNodeKind::nkFont) node->Node.Info->HasTags = false;
  }
  fTreeView->viewport()->update();
  fFontGridController->Invalidate();
}

// Tells the selected-font handler what the shown list has selected: first the counts, then the one
// font that stands for the selection.
void TFontViewFrame::SelectionChanged() {
  acListActionsUpdate();
  if (!fModules || !fModules->fSelectedFontHandler) return;
  typara::TTyparaSelectedFontHandler& handler = *fModules->fSelectedFontHandler;
  int32_t selected = 0, valid = 0;
  fController->GetSelectedFontCount(selected, valid);
  handler.SetSelectedCount(selected, valid);
  // The focused row if it is selected, else the first selected one: a font, or a family by its
  // representative; a font the service does not know goes by its record.
  const TNodeInfo* focus = nullptr;
  bool family = false;
  if (fController == &fFontTreeViewController) {
    const TFontNode* node = fTreeView->SelectionNotifyNode();
    // A category stands for no single font, so it leaves focus empty and is handled like no
    // selection.
    if (node && node->Node.Kind != TNodeKind::nkCategory) focus = &node->Node;
    family = node && node->Node.Kind == TNodeKind::nkFamily;
  } else {
    focus = fFontGridController->Item(fFontGridController->ItemIndex(fFontGridController->CurrentCell()));
  }
  // No font where the list gave none before either: the panels have nothing of the list's to let go.
  const bool none = !focus || !focus->Info->Available;
  // exchange returns the old flag and sets the new one: the first empty selection passes and sends
  // -2, further ones return here. The next available font clears the flag, so a later empty
  // selection is reported again.
  if (none && std::exchange(fToldNoFont, true)) return;
  fToldNoFont = none;
  if (none) handler.SetFontId(-2);
  else if (!family && focus->Info->FontId == -1) handler.SetFont(std::make_unique<TBasicFontInfo>(BasicFontInfo(*focus)));
  else handler.SetFontId(focus->Info->FontId);
}

// Patches the changed fields into the loaded rows instead of requesting the view again. Changes to
// fonts that are not in the list are skipped, and with no rows loaded there is nothing to do.
void TFontViewFrame::UserDataChanged(const TChangeNotificationList& aChanges) {
  TFontInfoSet* infos = fTreeView->InfoSet();
  if (!infos) return;
  // The first row of each font id, found by hash rather than by a walk per notification.
  std::unordered_map<int32_t, TFontInfoRow*> rows;
  rows.reserve(infos->Count());
  // emplace keeps the first row when an id occurs twice. The pointers stay valid because no row is
  // added or removed before the method ends.
  for (size_t r = 0; r < infos->Count(); ++r) rows.emplace(infos->Item(r).FontId, &infos->Item(r));
  bool availability = false, activation = false;
  for (size_t i = 0; i < aChanges.Count(); ++i) {
    const TChangeNotification& change = aChanges[i];
    const auto found = rows.find(change.FontId());
    if (found == rows.end()) continue;
    found->second->Update(change);
    availability = availability || change.Field() == TChangeNotificationField::nfAvailable;
    activation = activation || change.Field() == TChangeNotificationField::nfInstalled ||
                 change.Field() == TChangeNotificationField::nfLoaded;
  }
  // The kinds of change are collected over the whole batch, so the tree is told once and not per
  // font.
  fTreeView->InfoSetChanged(availability, activation);
  fTreeView->viewport()->update();
  fFontGridController->Invalidate();
}

void TFontViewFrame::LibraryChanged() {
  // Compiled views count as cvsNamed and are refreshed too, while group, tag and active views are
  // not.
  if (ffViewStyle == TCurrentViewStyle::cvsNamed) Refresh();
}

void TFontViewFrame::ActiveChanged() {
  // Activating or deactivating fonts changes which rows the active view holds, so it is requested
  // again; in other views the rows remain the same set.
  if (ffViewStyle == TCurrentViewStyle::cvsActive) Refresh();
}

}  // namespace vm::app

namespace vm::app {

// Attaches the font commands to both lists, or detaches them when aOperations is null. The
// operations object is not owned here and must outlive its attachment, because the handlers reach
// it through fOperations.
void TFontViewFrame::SetOperations(TFontOperations* aOperations) {
  if (fOperations) {
    for (QWidget* list : {static_cast<QWidget*>(fTreeView), static_cast<QWidget*>(grFonts)})
      fOperations->UnRegisterListControl(list);
  }
  fOperations = aOperations;
  // The handlers are cleared before the null check, so that after detaching neither list calls
  // through a null fOperations.
  fTreeView->OnFontStateToggle = nullptr;
  fTreeView->OnFontRateChange = nullptr;
  fFontGridController->OnFontStateToggle = nullptr;
  if (!fOperations) return;
  // Hands over the present list and group, since both may have been chosen before the operations
  // were attached. Later changes arrive through SetViewMode and SetGroupView.
  fOperations->SetController(fController);
  fOperations->SetGroupData(fGroupData);
  fOperations->OnRefresh = [this] { Refresh(); };
  fTreeView->OnFontStateToggle = [this](int32_t aFontId, bool aToggle) { fOperations->FontStateToggle(aFontId, aToggle); };
  fFontGridController->OnFontStateToggle = fTreeView->OnFontStateToggle;
  fTreeView->OnFontRateChange = [this](int32_t aFontId, int32_t aRating, bool& aAbort) {
    fOperations->FontRateChange(aFontId, aRating, aAbort);
  };
  // The operations' menu is the list's, with the panel's own view commands at its end.
  QMenu* menu = fOperations->CreateListPopup(this);
  menu->addSeparator();
  menu->addActions({acViewDetails, acViewIcons});
  // The old menu can be deleted without losing its actions, because they belong to the frame and
  // not to the menu.
  delete pmListPopup;
  pmListPopup = menu;
  connect(fOperations->acExpandCategories, &QAction::triggered, this, [this] { fTreeView->ExpandCategories(); });
  connect(fOperations->acExpandFamilies, &QAction::triggered, this, [this] { fTreeView->ExpandFamilies(); });
  connect(fOperations->acCollapseCategories, &QAction::triggered, this, [this] { fTreeView->CollapseCategories(); });
  connect(fOperations->acCollapseFamilies, &QAction::triggered, this, [this] { fTreeView->CollapseFamilies(); });
  for (QWidget* list : {static_cast<QWidget*>(fTreeView), static_cast<QWidget*>(grFonts)})
    fOperations->RegisterListControl(list);
}

}  // namespace vm::app
