/*
 * Shows the tags with their state for the selected fonts and turns the user's input into add and
 * remove requests. fTagList is the model behind both the tree and the text editor: reports from
 * the selection handler and the tag manager update it, and Rebuild sorts it and refills the tree.
 * Toolbar, keys, drops and the text editor end in TagFontsAdd or TagFontsDel, while a click on a
 * row's icon goes through the font view's operations. None of these paths changes the states in
 * fTagList itself; the new states come in through TagsChanged or a selection report. fSelectedIds
 * carries the selected rows across a refill.
 */
#include "app/frames/fonttags.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QVBoxLayout>

#include "app/Ncl/languagehandlers.h"
#include "app/baseforms/resources.h"
#include "app/controls/tagrows.h"
#include "app/datamodule/fontoperations.h"
#include "app/fonttreeview/fonttreeview.h"
#include "app/forms/addtag.h"
#include "app/forms/tagmanager.h"
#include "app/frames/fontviews.h"
#include "app/typara/clientmodules.h"
#include "app/typara/requestmanager.h"
#include "app/typara/selectedfont.h"
#include "app/typara/settings.h"
#include "app/typara/tagmanager.h"
#include "common/utils/messagedialog.h"
#include "common/utils/settings.h"
#include "common/utils/strings.h"
#include "common/utils/taglist.h"

namespace vm::app {

using namespace typara;

namespace {

constexpr const char* kSection = "fonttagset";
// Row icons by state for the selection: 101 on none, 100 on some, 102 on all.
constexpr TTagStateIcons kStateIcons = {101, 100, 102};

// The separator goes in front of each name but the first: "A" and then "B" give "A, B".
void AppendName(std::string& aList, const std::string& aName) {
  if (!aList.empty()) aList += ", ";
  aList += aName;
}

}  // namespace

// Every copy starts marked for deletion, and each name found in the text takes its mark off; what
// is still marked at the end was erased by the user. Say the copies are Serif and Old (tsIncluded)
// and Bold (tsExcluded), and the text is "Serif, Bold, Mono". Serif needs nothing, Bold has lost
// its star and is added to all fonts, Mono is unknown and is added, and Old is removed: Add "Bold,
// Mono", Remove "Old".
TTagTextEdits ParseTagText(const TTagList& aStates, const std::string& aText) {
  TTagList copies(true);
  aStates.GetItemsWithState(copies);
  copies.MarkForDelete();
  TTagStringList entries;
  entries.SetTagString(aText);
  TTagTextEdits edits;
  for (size_t i = 0; i < entries.Count(); ++i) {
    std::string name = TrimAscii(entries.Strings(i));
    const bool partial = !name.empty() && name.front() == '*';
    // Trimmed again, so "* Bold" and "*Bold" name the same tag. A lone "*" leaves an empty name
    // and is skipped.
    if (partial) name = TrimAscii(name.substr(1));
    if (name.empty()) continue;
    TTagListEntry* copy = nullptr;
    if (copies.FindByName(name, copy)) {
      // A starred name also counts as kept: "*Bold" leaves Bold on just the fonts that have it. A
      // starred name that is not among the copies asks for nothing.
      copy->Delete = false;
      if (copy->State == tsExcluded && !partial) AppendName(edits.Add, copy->Name);
    } else if (!partial) {
      AppendName(edits.Add, name);
    }
  }
  for (int32_t i = 0; i < copies.Count(); ++i)
    if (copies.GetItem(i)->Delete) AppendName(edits.Remove, copies.GetItem(i)->Name);
  return edits;
}

TCategorizationFrame::TCategorizationFrame(TTyparaClientModules* aModules, TFontViewFrame* aFontViews, QWidget* aParent)
    : TVMBaseFrame(aParent), fModules(aModules), fFontViews(aFontViews), fTagList(true) {
  setObjectName("CategorizationFrame1");
  // Stays null without modules or a tag manager; the methods that use it test it first.
  if (fModules) fTags = fModules->fTagManager;
  // Must come before the toolbar and the menus, which take the actions made here.
  CreateActions();

  tbViewsPanel = new QToolBar(this);
  tbViewsPanel->setObjectName("tbViewsPanel");
  tbViewsPanel->setIconSize(QSize(24, 24));
  tbViewsPanel->addActions({acAdd, acRemove, acNewTag});
  tbViewsPanel->addSeparator();
  tbViewsPanel->addAction(acToggleView);
  pmSorting = new QMenu("&Sorting", this);
  pmSorting->setObjectName("pmSorting");
  pmSorting->addAction(acReverseSort);
  pmSorting->addSeparator();
  pmSorting->addActions({acSortState, acSortName, acSortCount});
  auto* sortButton = new QToolButton(tbViewsPanel);
  sortButton->setObjectName("btnSorting");
  sortButton->setDefaultAction(acReverseSort);
  sortButton->setMenu(pmSorting);
  sortButton->setPopupMode(QToolButton::MenuButtonPopup);
  tbViewsPanel->addWidget(sortButton);
  tbViewsPanel->addSeparator();
  tbViewsPanel->addAction(acTagManager);

  Splitter1 = new QSplitter(Qt::Vertical, this);
  Splitter1->setObjectName("Splitter1");
  Splitter1->setChildrenCollapsible(false);
  vstTree = new QTreeWidget(Splitter1);
  vstTree->setObjectName("vstTree");
  SetupTagTree(*vstTree, 19, this);
  vstTree->setSelectionMode(QAbstractItemView::ExtendedSelection);
  vstTree->setAcceptDrops(true);
  vstTree->viewport()->setAcceptDrops(true);
  vstTree->setDragDropMode(QAbstractItemView::DropOnly);
  vstTree->setEnabled(false);
  mmoTagsSet = new QPlainTextEdit(Splitter1);
  mmoTagsSet->setObjectName("mmoTagsSet");
  mmoTagsSet->setToolTip("Press Enter to apply tags");
  mmoTagsSet->setMinimumHeight(24);
  // Brings the memo's key presses to eventFilter, where Enter applies the text.
  mmoTagsSet->installEventFilter(this);
  mmoTagsSet->setEnabled(false);
  mmoTagsSet->hide();
  Splitter1->addWidget(vstTree);
  Splitter1->addWidget(mmoTagsSet);
  Splitter1->setStretchFactor(0, 3);
  Splitter1->setStretchFactor(1, 1);

  PopupMenu1 = new QMenu(this);
  PopupMenu1->setObjectName("PopupMenu1");
  PopupMenu1->addActions({acAdd, acRemove, acNewTag, acToggleView});
  PopupMenu1->addMenu(pmSorting);
  PopupMenu1->addAction(acTagManager);

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->addWidget(tbViewsPanel);
  layout->addWidget(Splitter1, 1);

  connect(vstTree, &QTreeWidget::itemSelectionChanged, this, [this] { UpdateActions(); });
  connect(vstTree, &QWidget::customContextMenuRequested, this,
          [this](const QPoint& aAt) { PopupMenu1->popup(vstTree->viewport()->mapToGlobal(aAt)); });

  if (fModules && fModules->fSelectedFontHandler) {
    fModules->fSelectedFontHandler->RegisterSelectedSummaryReadyEvent(
        TOnSelectedSummaryReady::Of<&TCategorizationFrame::SelectionReady>(this));
    fModules->fSelectedFontHandler->RegisterSelectionCountChange(
        TOnSelectedCountChange::Of<&TCategorizationFrame::SelectionCountChanged>(this));
  }
  if (fTags) fTags->AddChangeNotifier(tagmanager::TTagManagerChangedEvent::Of<&TCategorizationFrame::TagsChanged>(this));
  if (fModules) TGlobalRequestManager::Instance().Add(TNotifyEvent::Of<&TCategorizationFrame::ReleaseListeners>(this));
  // True even if the handler or the tag manager is null; ReleaseListeners checks those on its own.
  fListening = fModules != nullptr;

  // Loaded.
  LoadSettings();
  UpdateImages();
  if (fTags) fTags->GetTagListFull(fTagList);
  Rebuild();
  EnablePanel(false);
}

TCategorizationFrame::~TCategorizationFrame() {
  // Taken out of the request manager first, so that no notification reaches a frame being
  // destroyed.
  if (fModules) TGlobalRequestManager::Instance().Remove(TNotifyEvent::Of<&TCategorizationFrame::ReleaseListeners>(this));
  ReleaseListeners();
}

void TCategorizationFrame::ReleaseListeners(TObjectEx*) {
  // Reached from the request manager or from the destructor, whichever is first; the flag turns
  // the second call into a no-op.
  if (!fListening) return;
  fListening = false;
  if (fModules && fModules->fSelectedFontHandler) {
    fModules->fSelectedFontHandler->UnRegisterSelectedSummaryReadyEvent(
        TOnSelectedSummaryReady::Of<&TCategorizationFrame::SelectionReady>(this));
    fModules->fSelectedFontHandler->UnRegisterSelectedCountChange(
        TOnSelectedCountChange::Of<&TCategorizationFrame::SelectionCountChanged>(this));
  }
  if (fTags)
    fTags->RemoveChangeNotifier(tagmanager::TTagManagerChangedEvent::Of<&TCategorizationFrame::TagsChanged>(this));
}

void TCategorizationFrame::CreateActions() {
  const auto action = [this](const char* aName, const char* aCaption, const char* aHint) {
    return NewPanelAction(this, aName, aCaption, aHint);
  };
  acToggleView = action("acToggleView", "Toggle Text &Editor", "Toggle text based tag editor");
  acToggleView->setCheckable(true);
  acNewTag = action("acNewTag", "&New Tag", "Add a new tag");
  acAdd = action("acAdd", "&Add", "Add selected tags to selected fonts");
  acRemove = action("acRemove", "&Remove", "Remove selected tags from selected fonts");
  acSortState = action("acSortState", "&State", nullptr);
  acSortName = action("acSortName", "&Name", nullptr);
  acSortCount = action("acSortCount", "&Count", nullptr);
  for (QAction* a : {acSortState, acSortName, acSortCount}) a->setCheckable(true);
  acReverseSort = action("acReverseSort", "&Reverse Sorting", "Reverse sort direction");
  acTagManager = action("acTagManager", "&Tag Manager", "Open the Tag Manager");
  // The actions use triggered, which setChecked does not emit, so UpdateControls can set the check
  // marks without running these slots again.
  connect(acToggleView, &QAction::triggered, this, [this](bool aChecked) {
    fShowText = aChecked;
    UpdateControls();
    SaveSettings();
  });
  connect(acNewTag, &QAction::triggered, this, &TCategorizationFrame::NewTag);
  connect(acAdd, &QAction::triggered, this, &TCategorizationFrame::AddSelectedTags);
  connect(acRemove, &QAction::triggered, this, &TCategorizationFrame::RemoveSelectedTags);
  connect(acSortState, &QAction::triggered, this, [this] { SortBy(0); });
  connect(acSortName, &QAction::triggered, this, [this] { SortBy(1); });
  connect(acSortCount, &QAction::triggered, this, [this] { SortBy(2); });
  connect(acReverseSort, &QAction::triggered, this, [this] { SortBy(-1); });
  connect(acTagManager, &QAction::triggered, this, &TCategorizationFrame::ShowTagManager);
}

void TCategorizationFrame::UpdateImages() {
  // Without the resource module the actions keep their text and get no icons here.
  if (ResourceModule == nullptr) return;
  const int scale = ScalePercentage(this);
  const std::pair<QAction*, int> icons[] = {{acAdd, 83}, {acRemove, 10}, {acNewTag, 9},
                                            {acToggleView, 78}, {acTagManager, iiLabelEdit}};
  for (const auto& [a, index] : icons) a->setIcon(ResourceModule->ScaledIcon(index, scale));
  UpdateControls();
  Rebuild();
}

void TCategorizationFrame::LoadSettings() {
  if (const TAbstractSettings* settings = PanelSettings(fModules)) {
    fShowText = settings->ReadBool(kSection, "showtext", false);
    const int32_t column = settings->ReadInteger(kSection, "sortcolumn", 1);
    // A stored column outside 0 to 2 falls back to 1, the name: 7 becomes 1, while 2 stays 2.
    fSortColumn = column >= 0 && column <= 2 ? column : 1;
    // The setting stores "ascending" as a bool, while the field holds 0 for ascending. A missing
    // value reads as false and gives 1, descending.
    fSortDirection = settings->ReadBool(kSection, "sortasc", false) ? 0 : 1;
  }
  UpdateControls();
}

void TCategorizationFrame::SaveSettings() {
  TAbstractSettings* settings = PanelSettings(fModules);
  if (settings == nullptr) return;
  settings->WriteBool(kSection, "showtext", fShowText);
  settings->WriteInteger(kSection, "sortcolumn", fSortColumn);
  settings->WriteBool(kSection, "sortasc", fSortDirection == 0);
}

TCardinalList TCategorizationFrame::SelectedFonts() const {
  TCardinalList ids;
  if (fFontViews) fFontViews->Controller().GetSelectedFontIds(&ids, 0, true);
  return ids;
}

// Asks only from kConfirmCount fonts on: 99 pass at once, 100 bring the question. If there are no
// operations to ask through, a large change is refused.
bool TCategorizationFrame::ConfirmTagging(int32_t aCount) const {
  if (aCount < kConfirmCount) return true;
  TFontOperations* operations = fFontViews ? fFontViews->Operations() : nullptr;
  return operations != nullptr && operations->ConfirmTagAction(aCount);
}

// Needs fModules and its handler; the constructor registers this method only when both exist.
void TCategorizationFrame::SelectionCountChanged(int32_t, int32_t) {
  // The selection changed without a new focused font: its summary stays the handler's current one.
  SelectionReady(fModules->fSelectedFontHandler->SelectedSummary());
}

void TCategorizationFrame::SelectionReady(const TFontSummary* aSummary) {
  // A focused font is not enough: the list of selected ids must hold something too, or the panel
  // is cleared and disabled.
  const bool any = aSummary != nullptr && SelectedFonts().Count() > 0;
  if (any) {
    UpdateStates();
  } else {
    fTagList.ClearStates();
    mmoTagsSet->clear();
  }
  Rebuild();
  // Comes last, because the UpdateActions call inside Rebuild still sees the old enabled state of
  // the tree; EnablePanel sets the new one and updates the actions again.
  EnablePanel(any);
}

void TCategorizationFrame::EnablePanel(bool aOn) {
  mmoTagsSet->setEnabled(aOn);
  vstTree->setEnabled(aOn);
  acNewTag->setEnabled(aOn);
  UpdateActions();
}

// Fills the states in fTagList first, since the editor's text is made from them. Whatever the
// editor held is replaced.
void TCategorizationFrame::UpdateStates() {
  if (fFontViews) fFontViews->Controller().GetTagStatus(fTagList);
  mmoTagsSet->setPlainText(ToQ(fTagList.GetTagsStateString()));
}

void TCategorizationFrame::TagsChanged(TTyparaTagManager*) {
  if (fTags == nullptr) return;
  // Takes the selected ids from the tree before the list changes. Ids already waiting in
  // fSelectedIds are kept.
  if (fSelectedIds.Count() == 0) fSelectedIds = SelectedTagIds(*vstTree);
  fTags->UpdateTagListFull(fTagList);
  // An enabled tree stands for "fonts are selected", as EnablePanel sets it. With no selection the
  // states stay as SelectionReady cleared them.
  if (vstTree->isEnabled()) UpdateStates();
  Rebuild();
}

// Refills the tree from fTagList and keeps the selection by tag id, as row positions change with
// the sorting. The ids are read from the old rows unless a caller has stored them already, and are
// cleared at the end so that the next call reads fresh ones.
void TCategorizationFrame::Rebuild() {
  fTagList.Resort(fSortColumn, fSortDirection);
  if (fSelectedIds.Count() == 0) fSelectedIds = SelectedTagIds(*vstTree);
  FillTagTree(*vstTree, fTagList, false, &kStateIcons);
  SelectTagIds(*vstTree, fSelectedIds);
  fSelectedIds.Clear();
  UpdateActions();
}

void TCategorizationFrame::SortBy(int32_t aColumn) {
  // Holds back painting until the rows are refilled and the selection is restored, so the steps
  // between do not show.
  vstTree->setUpdatesEnabled(false);
  fSelectedIds = SelectedTagIds(*vstTree);
  // Changes the column and the direction in place, so saving and rebuilding must come after it.
  ChooseSort(aColumn, fSortColumn, fSortDirection);
  SaveSettings();
  Rebuild();
  UpdateControls();
  vstTree->setUpdatesEnabled(true);
}

void TCategorizationFrame::UpdateControls() {
  acReverseSort->setIcon(SortDirectionIcon(fSortDirection, this));
  mmoTagsSet->setVisible(fShowText);
  acToggleView->setChecked(fShowText);
  // A click on a checkable action flips its own check mark. Setting all three from fSortColumn
  // keeps exactly one checked, even when the current column is chosen again.
  acSortState->setChecked(fSortColumn == 0);
  acSortName->setChecked(fSortColumn == 1);
  acSortCount->setChecked(fSortColumn == 2);
}

void TCategorizationFrame::UpdateActions() {
  // Adding and removing need selected tags as well as an enabled panel, so this runs after a
  // change of either.
  const bool on = vstTree->isEnabled() && !vstTree->selectedItems().isEmpty();
  acAdd->setEnabled(on);
  acRemove->setEnabled(on);
}

void TCategorizationFrame::AddSelectedTags() {
  const TCardinalList tags = SelectedTagIds(*vstTree);
  const TCardinalList fonts = SelectedFonts();
  // Checked before ConfirmTagging, so the user is not asked about a change that has no tags or no
  // fonts.
  if (fTags == nullptr || tags.Count() == 0 || fonts.Count() == 0) return;
  if (ConfirmTagging(static_cast<int32_t>(fonts.Count()))) fTags->TagFontsAdd(fonts, tags);
}

void TCategorizationFrame::RemoveSelectedTags() {
  const TCardinalList tags = SelectedTagIds(*vstTree);
  const TCardinalList fonts = SelectedFonts();
  if (fTags == nullptr || tags.Count() == 0 || fonts.Count() == 0) return;
  if (ConfirmTagging(static_cast<int32_t>(fonts.Count()))) fTags->TagFontsDel(fonts, tags);
}

void TCategorizationFrame::NewTag() {
  if (fTags == nullptr) return;
  std::unique_ptr<TAddTagForm> dialog(TVMBaseForm::CreateForm<TAddTagForm>(this));
  // Lets the dialog test a name against the tag manager. The callback uses this frame, which is
  // the dialog's parent, and the dialog is gone when the method returns.
  dialog->IsValidNameCheck = [this](const std::string& aName) { return fTags->TagIsValid(aName); };
  dialog->Initialize();
  const int32_t result = dialog->ShowModal();
  dialog->Finalize();
  if (result != mrOk) return;
  // Read after the dialog has closed. With no fonts selected nothing is sent, even if a name was
  // confirmed.
  const TCardinalList fonts = SelectedFonts();
  if (fonts.Count() > 0) fTags->TagFontsAdd(fonts, dialog->TagName());
}

// Splits the selected tags by state. With A on all fonts, B on some and C on none, remove gets A
// and add gets B and C. Both lists and the fonts are fixed before the first request, so a new tag
// list that arrives in between cannot change the second one. One question covers both requests.
void TCategorizationFrame::ToggleSelectedTags() {
  TCardinalList add, remove;
  for (const uint32_t id : SelectedTagIds(*vstTree)) {
    const TTagListEntry* e = fTagList.GetItemByTagId(static_cast<int32_t>(id));
    if (e == nullptr) continue;
    (e->State == tsIncluded ? remove : add).Add(id);
  }
  const TCardinalList fonts = SelectedFonts();
  if (fTags == nullptr || fonts.Count() == 0 || (add.Count() == 0 && remove.Count() == 0)) return;
  if (!ConfirmTagging(static_cast<int32_t>(fonts.Count()))) return;
  if (add.Count() > 0) fTags->TagFontsAdd(fonts, add);
  if (remove.Count() > 0) fTags->TagFontsDel(fonts, remove);
}

void TCategorizationFrame::ApplyTagText() {
  // Compares the text with the states in fTagList, so an unchanged text gives two empty lists and
  // sends nothing.
  const TTagTextEdits edits = ParseTagText(fTagList, FromQ(mmoTagsSet->toPlainText()));
  if (fTags == nullptr || (edits.Add.empty() && edits.Remove.empty())) return;
  const TCardinalList fonts = SelectedFonts();
  if (fonts.Count() == 0 || !ConfirmTagging(static_cast<int32_t>(fonts.Count()))) return;
  if (!edits.Add.empty()) fTags->TagFontsAdd(fonts, edits.Add);
  if (!edits.Remove.empty()) fTags->TagFontsDel(fonts, edits.Remove);
}

// Passes only the tag id, so the fonts are not chosen here. A plain click excludes a tag that is
// on all fonts and includes any other; with Ctrl the tag is excluded whatever its state, which is
// how a tag on some fonts is taken off.
void TCategorizationFrame::IconClicked(QTreeWidgetItem* aItem, Qt::KeyboardModifiers aModifiers) {
  TFontOperations* operations = fFontViews ? fFontViews->Operations() : nullptr;
  const TTagListEntry* e = fTagList.GetItemByTagId(aItem->data(0, kTagIdRole).toInt());
  if (operations == nullptr || e == nullptr) return;
  if (e->State == tsIncluded || aModifiers.testFlag(Qt::ControlModifier)) operations->ExcludeTag(e->TagId);
  else operations->IncludeTag(e->TagId);
}

void TCategorizationFrame::ShowTagManager() {
  if (fTags == nullptr) return;
  const TCardinalList selected = SelectedTagIds(*vstTree);
  std::unique_ptr<TTagManagerForm> form(
      TVMBaseForm::CreateForm<TTagManagerForm>(*fTags, PanelSettings(fModules), nullptr, this));
  // Passes the tag on only if exactly one is selected; with none or several the form gets -1.
  form->Initialize(selected.Count() == 1 ? static_cast<int32_t>(selected[0]) : -1);
  form->ShowModal();
}

void TCategorizationFrame::StyleChanged() { PaintToolbarFace(*tbViewsPanel, palette()); }

bool TCategorizationFrame::eventFilter(QObject* aWatched, QEvent* aEvent) {
  if (aWatched == vstTree->viewport()) {
    switch (aEvent->type()) {
      case QEvent::MouseButtonPress: {
        auto* mouse = static_cast<QMouseEvent*>(aEvent);
        QTreeWidgetItem* item = vstTree->itemAt(mouse->position().toPoint());
        if (item == nullptr || mouse->button() != Qt::LeftButton) break;
        // A left click on the icon is consumed, so it does not change the selected rows. A click
        // elsewhere in the row goes on to the tree.
        if (HitsRowIcon(*vstTree, item, mouse->position().toPoint().x())) {
          IconClicked(item, mouse->modifiers());
          return true;
        }
        break;
      }
      case QEvent::DragEnter:
      case QEvent::DragMove: {
        auto* drag = static_cast<QDropEvent*>(aEvent);
        // Only fonts of the main window's font list, dropped on a tag.
        const bool fromList = fFontViews && drag->source() == fFontViews->Treeview();
        const bool onTag = vstTree->itemAt(drag->position().toPoint()) != nullptr;
        // The enter event is accepted even away from a tag, because Qt sends no move events after
        // a refused enter. The moves then decide by position whether a drop is possible.
        if (fromList && (onTag || aEvent->type() == QEvent::DragEnter) && SelectedFonts().Count() > 0) {
          drag->setDropAction(Qt::CopyAction);
          drag->accept();
        } else {
          drag->ignore();
        }
        return true;
      }
      case QEvent::Drop: {
        auto* drop = static_cast<QDropEvent*>(aEvent);
        QTreeWidgetItem* item = vstTree->itemAt(drop->position().toPoint());
        const TCardinalList fonts = SelectedFonts();
        // The question stands last in the condition, so it appears only for a drop that has a tag,
        // fonts and the right source.
        if (fTags && item && fFontViews && drop->source() == fFontViews->Treeview() && fonts.Count() > 0 &&
            ConfirmTagging(static_cast<int32_t>(fonts.Count())))
          fTags->TagFontsAdd(fonts, TCardinalList{item->data(0, kTagIdRole).toUInt()});
        // The source is told that no action took place, so it has no reason to remove the dragged
        // fonts from its list. Returning true keeps the tree from handling the drop itself.
        drop->setDropAction(Qt::IgnoreAction);
        drop->accept();
        return true;
      }
      default: break;
    }
  } else if (aWatched == vstTree && aEvent->type() == QEvent::KeyPress &&
             static_cast<QKeyEvent*>(aEvent)->key() == Qt::Key_Space) {
    return true;  // the space key acts when it is released, and leaves the selection alone
  } else if (aWatched == vstTree && aEvent->type() == QEvent::KeyRelease) {
    auto* key = static_cast<QKeyEvent*>(aEvent);
    // A held key can report repeated releases; only the real one toggles, so one long press
    // changes the tags once.
    if (key->key() == Qt::Key_Space && !key->isAutoRepeat()) {
      ToggleSelectedTags();
      return true;
    }
  } else if (aWatched == mmoTagsSet && aEvent->type() == QEvent::KeyPress) {
    auto* key = static_cast<QKeyEvent*>(aEvent);
    if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
      ApplyTagText();
      return true;  // the memo takes no new lines
    }
  }
  return TVMBaseFrame::eventFilter(aWatched, aEvent);
}

void TCategorizationFrame::changeEvent(QEvent* aEvent) {
  TVMBaseFrame::changeEvent(aEvent);
  if (aEvent->type() == QEvent::ScreenChangeInternal) UpdateImages();
}

}  // namespace vm::app
