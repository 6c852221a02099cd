/*
 * Lets the user mark font tags as included or excluded and asks the font views for the matching
 * fonts. fView holds the listed tags with their marks; SetState changes a mark, and UpdateSearch
 * compiles the marks into fCompileData and passes it on. TagViewReady takes a tag set in return
 * and rebuilds fView from it. fDirty says that fCompileData may no longer match the marks.
 * RefreshTagList refills the tree and reselects the row of fSelectedId, so code that changes fView
 * or the order saves the selection first.
 */
#include "app/frames/tagsearch.h"

#include <QApplication>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QVBoxLayout>
#include <algorithm>

#include "app/Ncl/languagehandlers.h"
#include "app/baseforms/resources.h"
#include "app/controls/tagrows.h"
#include "app/forms/saveview.h"
#include "app/frames/fontviews.h"
#include "app/typara/clientmodules.h"
#include "app/typara/requestmanager.h"
#include "app/typara/settings.h"
#include "app/typara/tagmanager.h"
#include "app/typara/viewgenerator.h"
#include "common/utils/settings.h"
#include "common/utils/taglist.h"
#include "service/db/virtualset.h"

namespace vm::app {

using namespace typara;

namespace {

constexpr const char* kSection = "tagpanel";
// Row icons by mark: 101 none, 104 excluded, 102 included.
constexpr TTagStateIcons kStateIcons = {101, 104, 102};

// One line of a view definition: control characters and "[" become blanks, so that no name or
// typed text can start a key or a section of its own.
std::string DefinitionValue(std::string aText) {
  // The cast matters where char is signed: bytes of 0x80 and up, as in UTF-8 names, would
  // otherwise be negative and be blanked too. The length stays the same, so "A[1]" becomes "A 1]".
  for (char& c : aText)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f || c == '[') c = ' ';
  return aText;
}

// The user's saved views as the save-view dialog asks for them, through the view generator.
class TGeneratorViewList final : public IViewListSource {
 public:
  explicit TGeneratorViewList(TTyparaViewGenerator& aGenerator) : fGenerator(aGenerator) {}
  // The callback is bound to this object, so open requests must be withdrawn before it goes away.
  ~TGeneratorViewList() override { fGenerator.AbortRequests(Callback()); }
  void RequestViewList(uint8_t aSection, const void*, TViewNamesReady aReady) override {
    fReady = std::move(aReady);
    fGenerator.RequestViewList(Callback(), aSection);
  }
  void AbortRequests(const void*) override {
    fGenerator.AbortRequests(Callback());
    // An answer that still arrives after this finds no receiver and is dropped in Ready.
    fReady = nullptr;
  }

 private:
  TViewGeneratorReadyCallBack Callback() { return TViewGeneratorReadyCallBack::Of<&TGeneratorViewList::Ready>(this); }
  void Ready(TTyparaViewGeneratorReadyParms* aParms, bool& aAccepted) {
    aAccepted = false;
    std::vector<std::string> names;
    // The names are read from the second column. A null or narrower set still leads to an answer,
    // with an empty list, so the dialog is not left waiting.
    if (aParms->fStaticSet && aParms->fStaticSet->ColumnCount() >= 2) {
      TDBRow* row = nullptr;
      aParms->fStaticSet->Rewind();
      while (aParms->fStaticSet->FetchRow(row)) names.push_back(row->FieldByIndex(1)->AsWideString());
    }
    // fReady is emptied before the call, so the receiver may start a new request from inside it
    // without having its callback wiped afterwards.
    if (TViewNamesReady ready = std::exchange(fReady, nullptr)) ready(names);
  }

  TTyparaViewGenerator& fGenerator;
  TViewNamesReady fReady;
};

}  // namespace

// Included names come first, then the excluded ones, each with a leading minus: Old and Thin
// excluded after an included tag add ",-Old,-Thin". With nothing marked the text is kEmptySearch
// and aMarked is 0. aMarked may be null.
std::string BuildTagSearchText(const TTagList& aTags, int32_t* aMarked) {
  TTagStringList included, excluded;
  int32_t marked = 0;
  for (int32_t i = 0; i < aTags.Count(); ++i) {
    const TTagListEntry& e = *aTags.GetItem(i);
    if (e.State == tsIncluded) included.Add(DefinitionValue(e.Name));
    else if (e.State == tsExcluded) excluded.Add(DefinitionValue(e.Name));
    if (e.State != tsNormal) ++marked;
  }
  std::string text = TTagFrame::kEmptySearch + included.TagString();
  if (included.Count() > 0 && excluded.Count() > 0) text += ',';
  for (size_t i = 0; i < excluded.Count(); ++i) text += (i ? ",-" : "-") + excluded.Strings(i);
  if (aMarked) *aMarked = marked;
  return text;
}

TTagFrame::TTagFrame(TTyparaClientModules* aModules, TFontViewFrame* aFontViews, QWidget* aParent)
    : TVMBaseFrame(aParent), fModules(aModules), fFontViews(aFontViews), fView(true) {
  setObjectName("TagFrame");
  if (fModules) fTags = fModules->fTagManager;
  if (fModules && fModules->fViewGenerator) fViewList = std::make_unique<TGeneratorViewList>(*fModules->fViewGenerator);
  // The toolbar and menus below take these actions, so they must exist first.
  CreateActions();

  tbTags = new QToolBar(this);
  tbTags->setObjectName("tbTags");
  tbTags->setIconSize(QSize(24, 24));
  tbTags->addActions({acNewSearch, acRefresh});
  tbTags->addSeparator();
  tbTags->addActions({acIncludeInSearch, acDoNotSearch, acExcludeFromSearch});
  tbTags->addSeparator();
  pmSort = new QMenu(this);
  pmSort->setObjectName("pmSort");
  pmSort->addActions({acSortState, acSortName, acSortCount});
  acReverseSort->setMenu(pmSort);
  tbTags->addAction(acReverseSort);
  // The button exists only once the action is in the toolbar. In this mode a click on it reverses
  // the order, while its arrow opens the sort menu.
  if (auto* button = qobject_cast<QToolButton*>(tbTags->widgetForAction(acReverseSort)))
    button->setPopupMode(QToolButton::MenuButtonPopup);
  tbTags->addSeparator();
  tbTags->addAction(acViewFromTags);

  vstTree = new QTreeWidget(this);
  vstTree->setObjectName("vstTree");
  SetupTagTree(*vstTree, 23, this);
  vstTree->setSelectionMode(QAbstractItemView::SingleSelection);
  pmTree = new QMenu(this);
  pmTree->setObjectName("pmTree");
  pmTree->addActions({acIncludeInSearch, acDoNotSearch, acExcludeFromSearch});

  pnlNoSearch = new QLabel(
      "You have not assigned tags to any fonts. As soon as some fonts have been tagged, the tag search will be "
      "available. Use the Font Tags panel to add tags to your selected fonts.",
      this);
  pnlNoSearch->setObjectName("pnlNoSearch");
  pnlNoSearch->setWordWrap(true);
  pnlNoSearch->setAlignment(Qt::AlignTop | Qt::AlignLeft);
  pnlNoSearch->setMargin(8);
  pnlNoSearch->setAutoFillBackground(true);
  pnlNoSearch->setBackgroundRole(QPalette::Base);
  pnlNoSearch->setMinimumWidth(40);
  pnlNoSearch->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Expanding);
  pnlNoSearch->hide();

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->addWidget(tbTags);
  layout->addWidget(vstTree, 1);
  layout->addWidget(pnlNoSearch, 1);

  connect(vstTree, &QTreeWidget::itemSelectionChanged, this, [this] { UpdateActions(); });
  // The toggles work on the selected row, so the clicked item is made current first. The signal
  // carries no modifiers, hence the query for Ctrl.
  connect(vstTree, &QTreeWidget::itemDoubleClicked, this, [this](QTreeWidgetItem* aItem) {
    if (aItem == nullptr) return;
    vstTree->setCurrentItem(aItem);
    if (QGuiApplication::queryKeyboardModifiers().testFlag(Qt::ControlModifier)) ToggleExclude(false);
    else ToggleInclude(false);
  });
  connect(vstTree, &QWidget::customContextMenuRequested, this,
          [this](const QPoint& aAt) { pmTree->popup(vstTree->viewport()->mapToGlobal(aAt)); });
  // Entering the panel shows its search again when the font list shows something else.
  // Passing through with Tab is no request for the search (the focus event told the reason).
  connect(qApp, &QApplication::focusChanged, this, [this](QWidget* aOld, QWidget* aNow) {
    // Qt delivers the focus event before this signal, so eventFilter has already set the flag.
    // Taking and clearing it in one step keeps a Tab from affecting the next focus change. Moves
    // between two parts of the panel start no search.
    const bool tabbed = std::exchange(fTabbingIn, false);
    if (aNow && isAncestorOf(aNow) && !(aOld && isAncestorOf(aOld)) && !tabbed) UpdateSearch();
  });

  if (fModules && fModules->fSettings)
    fModules->fSettings->RegisterNotifier(TOnSettingsChange::Of<&TTagFrame::LoadSettings>(this));
  if (fTags) fTags->AddChangeNotifier(tagmanager::TTagManagerChangedEvent::Of<&TTagFrame::TagsChanged>(this));
  if (fModules) TGlobalRequestManager::Instance().Add(TNotifyEvent::Of<&TTagFrame::ReleaseListeners>(this));
  fListening = fModules != nullptr;
  if (fFontViews) fFontViews->OnTagViewReady = [this](TVirtualResultSet* aSet) { TagViewReady(aSet); };

  // Loaded.
  LoadSettings();
  // LoadSettings returns early when there are no settings or they match the current sort, so the
  // menu marks and the direction icon are set here in any case.
  UpdateSortActions();
  // With the tags already loaded, the next TagsChanged is an ordinary change and must respect
  // marks the user has made by then.
  if (fTags && fTags->TagsReady()) fFirstTime = false;
  ReloadTags();
  UpdateImages();
  // Every part of the panel that Tab reaches tells how it got the focus (see eventFilter).
  for (QWidget* w : findChildren<QWidget*>())
    if (w != vstTree && (w->focusPolicy() & Qt::TabFocus) != 0) w->installEventFilter(this);
}

// The request manager, the tag manager, the settings and the font views hold callbacks into this
// frame, so they are detached before its members are destroyed.
TTagFrame::~TTagFrame() {
  if (fModules) TGlobalRequestManager::Instance().Remove(TNotifyEvent::Of<&TTagFrame::ReleaseListeners>(this));
  ReleaseListeners();
  if (fFontViews) fFontViews->OnTagViewReady = nullptr;
}

void TTagFrame::ReleaseListeners(TObjectEx*) {
  // Called by the request manager or by the destructor, whichever comes first; the flag makes the
  // second call do nothing, so the tag manager and settings are not touched again.
  if (!fListening) return;
  fListening = false;
  if (fTags) fTags->RemoveChangeNotifier(tagmanager::TTagManagerChangedEvent::Of<&TTagFrame::TagsChanged>(this));
  if (fModules && fModules->fSettings)
    fModules->fSettings->UnRegisterNotifier(TOnSettingsChange::Of<&TTagFrame::LoadSettings>(this));
}

void TTagFrame::CreateActions() {
  const auto action = [this](const char* aName, const char* aCaption, const char* aHint) {
    return NewPanelAction(this, aName, aCaption, aHint);
  };
  acNewSearch = action("acNewSearch", "&New Search", "Start new tag search");
  acRefresh = action("acRefresh", "&Refresh", "Refresh the font view");
  acIncludeInSearch = action("acIncludeInSearch", "&Include tag in search", "Search for fonts that have this tag");
  acDoNotSearch = action("acDoNotSearch", "&Do not search", "Do not include this tag in the search");
  acExcludeFromSearch =
      action("acExcludeFromSearch", "&Exclude tag from search", "Search for fonts that do not have this tag");
  acReverseSort = action("acReverseSort", "&Reverse Sorting", "Reverse sort direction");
  acSortState = action("acSortState", "&State", nullptr);
  acSortName = action("acSortName", "&Name", nullptr);
  acSortCount = action("acSortCount", "&Count", nullptr);
  for (QAction* a : {acSortState, acSortName, acSortCount}) a->setCheckable(true);
  acViewFromTags =
      action("acViewFromTags", "Create custom view from selection", "Create custom view based on selected tags");
  connect(acNewSearch, &QAction::triggered, this, &TTagFrame::NewSearch);
  connect(acRefresh, &QAction::triggered, this, &TTagFrame::RefreshSearch);
  connect(acIncludeInSearch, &QAction::triggered, this, [this] { ToggleInclude(true); });
  connect(acDoNotSearch, &QAction::triggered, this, &TTagFrame::ClearTagState);
  connect(acExcludeFromSearch, &QAction::triggered, this, [this] { ToggleExclude(true); });
  connect(acReverseSort, &QAction::triggered, this, [this] { SortBy(-1); });
  connect(acSortState, &QAction::triggered, this, [this] { SortBy(0); });
  connect(acSortName, &QAction::triggered, this, [this] { SortBy(1); });
  connect(acSortCount, &QAction::triggered, this, [this] { SortBy(2); });
  connect(acViewFromTags, &QAction::triggered, this, &TTagFrame::CreateViewFromTags);
}

void TTagFrame::UpdateImages() {
  if (ResourceModule == nullptr) return;
  const int scale = ScalePercentage(this);
  const std::pair<QAction*, int> icons[] = {{acNewSearch, 27},         {acRefresh, iiQueryRefresh},
                                            {acIncludeInSearch, 75},   {acDoNotSearch, 73},
                                            {acExcludeFromSearch, 76}, {acViewFromTags, 92}};
  for (const auto& [a, index] : icons) a->setIcon(ResourceModule->ScaledIcon(index, scale));
  UpdateSortActions();
  RefreshTagList();
}

void TTagFrame::LoadSettings() {
  const TAbstractSettings* settings = PanelSettings(fModules);
  if (settings == nullptr) return;
  const int32_t column = settings->ReadInteger(kSection, "sortcolumn", 2);
  const int32_t direction = settings->ReadBool(kSection, "sortasc", false) ? 0 : 1;
  // Without stored values the sort is column 2 with direction 1. A stored column outside 0 to 2,
  // such as 7, also falls back to 2.
  const int32_t valid = column >= 0 && column <= 2 ? column : 2;
  if (valid == fSortColumn && direction == fSortDirection) return;
  StoreSelection();
  fSortColumn = valid;
  fSortDirection = direction;
  UpdateSortActions();
  RefreshTagList();
}

void TTagFrame::SaveSettings() {
  TAbstractSettings* settings = PanelSettings(fModules);
  if (settings == nullptr) return;
  settings->WriteInteger(kSection, "sortcolumn", fSortColumn);
  settings->WriteBool(kSection, "sortasc", fSortDirection == 0);
}

// Finds the entry through the tag id kept in the row. The pointer leads into fView, so it must not
// be used after fView is cleared or refilled. Null means that no row is selected or its tag is not
// in fView.
TTagListEntry* TTagFrame::SelectedEntry() const {
  const QList<QTreeWidgetItem*> selected = vstTree->selectedItems();
  if (selected.isEmpty()) return nullptr;
  return fView.GetItemByTagId(selected.front()->data(0, kTagIdRole).toInt());
}

void TTagFrame::StoreSelection() {
  const TTagListEntry* entry = SelectedEntry();
  fSelectedId = entry ? entry->TagId : -1;
}

// Marks the selected tag and starts the search. The id is saved before the tree is refilled, so
// the same row is selected again, and fDirty makes UpdateSearch compile the new marks. Without a
// selection nothing happens.
void TTagFrame::SetState(TTagState aState) {
  TTagListEntry* entry = SelectedEntry();
  if (entry == nullptr) return;
  fSelectedId = entry->TagId;
  entry->State = aState;
  fDirty = true;
  RefreshTagList();
  UpdateSearch();
}

// Forced, as from the menu or toolbar, the tag ends up included whatever it was. Unforced, an
// included tag goes back to normal, and a normal or excluded one becomes included. ToggleExclude
// mirrors this.
void TTagFrame::ToggleInclude(bool aForced) {
  const TTagListEntry* entry = SelectedEntry();
  if (entry == nullptr) return;
  SetState(aForced || entry->State != tsIncluded ? tsIncluded : tsNormal);
}

void TTagFrame::ToggleExclude(bool aForced) {
  const TTagListEntry* entry = SelectedEntry();
  if (entry == nullptr) return;
  SetState(aForced || entry->State != tsExcluded ? tsExcluded : tsNormal);
}

void TTagFrame::ClearTagState() { SetState(tsNormal); }

void TTagFrame::UpdateSearch() {
  // Nothing to do when the marks are unchanged and the font list already shows a tag view. If it
  // shows another view, the last compiled search is sent again as it is.
  if (!fDirty && fFontViews && fFontViews->ViewStyle() == TCurrentViewStyle::cvsTag) return;
  if (fDirty) {
    int32_t marked = 0;
    fCompileData = BuildTagSearchText(fView, &marked);
    fDirty = false;
      if (marked == 0) {
      // A previous search may have narrowed the list.
      StoreSelection();
      // With no marks left the list is filled again with the tags in use. The selection is saved
      // just before, as this replaces the entries.
      if (fTags) fTags->GetTagListUsed(fView);
      RefreshTagList();
    }
  }
  if (fFontViews) fFontViews->SetTagView(kViewName, fCompileData);
}

void TTagFrame::NewSearch() {
  fCompileData = kEmptySearch;
  if (fFontViews) fFontViews->SetTagView(kViewName, fCompileData);
}

void TTagFrame::RefreshSearch() {
  // Setting the flag gets past the early return in UpdateSearch, so the search is compiled and
  // sent even when a tag view is already showing.
  fDirty = true;
  UpdateSearch();
}

void TTagFrame::TagViewReady(TVirtualResultSet* aTagSet) {
  // An answer without a tag set (one the service could not build) says nothing about the tags.
  if (aTagSet == nullptr || aTagSet->ColumnCount() == 0) return;
  if (aTagSet->NumRows() > 0 && aTagSet->ColumnCount() >= 2 && fTags) {
    // Selection and marks are both read from fView, so they have to be saved before Clear;
    // RestoreStates puts the marks back once the new entries are in.
    StoreSelection();
    fView.StoreStates();
    // A copy, because the list it comes from belongs to fView, which is rebuilt below.
    const TCardinalList excluded = fView.fExcluded;
    fView.Clear();
    const TTagList& full = fTags->TagList();
    TDBRow* row = nullptr;
    aTagSet->Rewind();
    while (aTagSet->FetchRow(row)) {
      const TTagListEntry* known = full.GetItemByTagId(row->FieldByIndex(0)->AsInteger());
      // Also skips a tag id that occurs twice in the set, so the first count stands.
      if (known == nullptr || fView.GetItemByTagId(known->TagId)) continue;  // unknown to the module
      fView.Add(TTagListEntry::CreateFrom(*known))->Count = row->FieldByIndex(1)->AsInteger();
    }
    for (size_t i = 0; i < excluded.Count(); ++i) {
      const TTagListEntry* known = full.GetItemByTagId(static_cast<int32_t>(excluded[i]));
      if (known == nullptr || fView.GetItemByTagId(known->TagId)) continue;
      // Excluded tags missing from the set are added back so that the user can still lift the
      // exclusion; -1 stands for no count. With rows (5, 12) and (9, 3) and tag 7 excluded, the
      // list holds 5, 9 and 7 with counts 12, 3 and -1.
      fView.Add(TTagListEntry::CreateFrom(*known))->Count = -1;
    }
    fView.RestoreStates();
  } else {
    // An answer with columns but no rows resets the list to the tags in use and drops the
    // selection.
    fSelectedId = -1;
    if (fTags) fTags->GetTagListUsed(fView);
  }
  RefreshTagList();
}

void TTagFrame::RefreshTagList() {
  fView.Resort(fSortColumn, fSortDirection);
  // Refilling replaces the rows, which is why the selection is restored by tag id below and not by
  // item. An empty list shows the explanatory label in place of the tree.
  FillTagTree(*vstTree, fView, true, &kStateIcons);
  const bool none = fView.Count() == 0;
  pnlNoSearch->setVisible(none);
  vstTree->setVisible(!none);
  if (fSelectedId >= 0) SelectTagIds(*vstTree, TCardinalList{static_cast<uint32_t>(fSelectedId)});
  UpdateActions();
}

// Columns are 0 for state, 1 for name and 2 for count; the reverse action passes -1. Updates are
// held back while the tree is refilled, to avoid flicker.
void TTagFrame::SortBy(int32_t aColumn) {
  StoreSelection();
  ChooseSort(aColumn, fSortColumn, fSortDirection);
  SaveSettings();
  vstTree->setUpdatesEnabled(false);
  RefreshTagList();
  UpdateSortActions();
  vstTree->setUpdatesEnabled(true);
}

void TTagFrame::UpdateSortActions() {
  // Clicking the column already in use unchecks its action, so the marks are set again from
  // fSortColumn after each sort. setChecked does not emit triggered and therefore cannot lead back
  // into SortBy.
  acSortState->setChecked(fSortColumn == 0);
  acSortName->setChecked(fSortColumn == 1);
  acSortCount->setChecked(fSortColumn == 2);
  acReverseSort->setIcon(SortDirectionIcon(fSortDirection, this));
}

void TTagFrame::UpdateActions() {
  const bool selected = SelectedEntry() != nullptr;
  for (QAction* a : {acIncludeInSearch, acDoNotSearch, acExcludeFromSearch}) a->setEnabled(selected);
  acViewFromTags->setEnabled(fViewList != nullptr && fFontViews != nullptr);
}

void TTagFrame::TagsChanged(TTyparaTagManager*) {
  if (fTags == nullptr) return;
  StoreSelection();
  // Without marks the list can simply be fetched anew. With marks the entries are updated in
  // place, so that a change in the tags does not lose the user's search.
  if (fFirstTime || !fView.HasStateItems()) {
    fFirstTime = false;
    fTags->GetTagListUsed(fView);
  } else {
    fTags->UpdateItems(fView);
    fView.DeleteMarkForDelete();  // tags that no longer exist cannot be searched
  }
  // No search is sent from here; the new text is compiled when UpdateSearch runs next.
  fDirty = true;
  RefreshTagList();
}

void TTagFrame::ReloadTags() {
  StoreSelection();
  if (fTags) fTags->GetTagListUsed(fView);
  fDirty = true;
  RefreshTagList();
}

void TTagFrame::CreateViewFromTags() {
  if (fViewList == nullptr || fFontViews == nullptr) return;
  std::unique_ptr<TSaveViewForm> form(TVMBaseForm::CreateForm<TSaveViewForm>(*fViewList, this));
  // A cancelled dialog leaves everything as it was.
  if (!form->ExecuteAs()) return;
  const std::string name = DefinitionValue(form->ViewName());
  // fCompileData is the text of the last search and goes in directly after the name line. The name
  // has been through DefinitionValue, so it cannot break out of that line.
  fFontViews->SetCompileView(name, "[ident]\r\ndispname=" + name + "\r\n" + fCompileData, "", true);
}

void TTagFrame::StyleChanged() { PaintToolbarFace(*tbTags, palette()); }

void TTagFrame::IconClicked(QTreeWidgetItem* aItem, Qt::KeyboardModifiers aModifiers) {
  vstTree->setCurrentItem(aItem);
  if (aModifiers.testFlag(Qt::ControlModifier)) ToggleExclude(false);
  else ToggleInclude(false);
}

bool TTagFrame::eventFilter(QObject* aWatched, QEvent* aEvent) {
  if (aEvent->type() == QEvent::FocusIn && aWatched->isWidgetType() && isAncestorOf(static_cast<QWidget*>(aWatched))) {
    const Qt::FocusReason reason = static_cast<QFocusEvent*>(aEvent)->reason();
    // Recorded for the focusChanged handler, which is not told the reason for a focus change.
    fTabbingIn = reason == Qt::TabFocusReason || reason == Qt::BacktabFocusReason;
  }
  if (aWatched == vstTree->viewport() && aEvent->type() == QEvent::MouseButtonPress) {
    auto* mouse = static_cast<QMouseEvent*>(aEvent);
    fTreeShift = mouse->modifiers();
    fTreeButton = mouse->button();
    QTreeWidgetItem* item = vstTree->itemAt(mouse->position().toPoint());
    if (item && fTreeButton == Qt::LeftButton && HitsRowIcon(*vstTree, item, mouse->position().toPoint().x())) {
      IconClicked(item, fTreeShift);
      // The press is consumed here, so the tree does not handle it as well; IconClicked has
      // already made the row current.
      return true;
    }
  } else if (aWatched == vstTree && aEvent->type() == QEvent::KeyPress &&
             static_cast<QKeyEvent*>(aEvent)->key() == Qt::Key_Space) {
    return true;  // the space key acts when it is released, and leaves the selection alone
  } else if (aWatched == vstTree && aEvent->type() == QEvent::KeyRelease) {
    auto* key = static_cast<QKeyEvent*>(aEvent);
    // A held key can produce repeated releases; skipping them makes one long press toggle the mark
    // once. Ctrl with space excludes, space alone includes.
    if (key->key() == Qt::Key_Space && !key->isAutoRepeat()) {
      if (key->modifiers().testFlag(Qt::ControlModifier)) ToggleExclude(false);
      else ToggleInclude(false);
      return true;
    }
  }
  return TVMBaseFrame::eventFilter(aWatched, aEvent);
}

void TTagFrame::changeEvent(QEvent* aEvent) {
  TVMBaseFrame::changeEvent(aEvent);
  // Icons are made for one scale, so they are renewed when the panel moves to another screen.
  if (aEvent->type() == QEvent::ScreenChangeInternal) UpdateImages();
}

}  // namespace vm::app
