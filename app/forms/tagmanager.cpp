/*
 * Builds the window and carries a command from click to refreshed list. A command checks its
 * preconditions, asks for a name or a yes, sets the busy state and hands the request to fTags; the
 * answer arrives later through TagsChanged, which refills fView and lifts the busy state. The
 * tree, the count label and the name check all work from fView. Rebuild is the one place that
 * sorts and fills the tree, and it takes the selection from fSelectedIds, so a caller that wants
 * to keep the selection must store it there first.
 */
#include "app/forms/tagmanager.h"

#include <QCoreApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QVBoxLayout>

#include "app/Ncl/languagehandlers.h"
#include "app/Ncl/languagemanager.h"
#include "app/controls/tagrows.h"
#include "app/forms/addtag.h"
#include "app/forms/renametag.h"
#include "app/typara/layoutmanager.h"
#include "app/typara/tagmanager.h"
#include "app/utils/helpfiles.h"
#include "common/utils/messagedialog.h"
#include "common/utils/settings.h"
#include "common/utils/strings.h"

namespace vm::app {

using namespace typara;

namespace {

const TSnippetRec kRemoveSelected{"TagManagerRemoveSelectedTags", "Are you sure you want to remove all selected tags?"};
const TSnippetRec kDeleteUnused{"TagManagerDeleteUnusedTags", "Are you sure you want to delete all unused tags?"};
const TSnippetRec kMergeSelected{"TagManagerMergeSelectedTags", "Are you sure you want to merge the selected tags?"};
const TNumberSnippetRec kNumberOfTags{"NumberOfTags", "%d Tag", "%d Tags"};

// Its constructor does the registering, so the single static object in the form's constructor
// registers the texts when the first form is made and not again for later ones.
struct TSnippetRegistration {
  TSnippetRegistration() {
    for (const TSnippetRec* s : {&kRemoveSelected, &kDeleteUnused, &kMergeSelected}) RegisterSnippet(*s);
    RegisterNumberSnippet(kNumberOfTags);
  }
};

constexpr const char* kSortSection = "fonttagset";

// True for Yes alone; No or any other way of ending the question counts as a refusal.
bool Ask(const TSnippetRec& aQuestion) {
  return TranslatedMessageDlg(TranslateSnippet(aQuestion), TMsgDlgType::mtConfirmation,
                              {TMsgDlgBtn::mbYes, TMsgDlgBtn::mbNo}, 0) == mrYes;
}

}  // namespace

// The order matters: UpdateActions touches the actions, the tree and fBusy, so all widgets exist
// before the signals are connected, the notifier is added and Reload runs.
TTagManagerForm::TTagManagerForm(TTyparaTagManager& aTags, TAbstractSettings* aSettings, TLayoutManager* aLayouts,
                                 QWidget* aParent)
    : TModalForm(aParent), fTags(aTags), fSettings(aSettings), fLayouts(aLayouts), fView(true) {
  static const TSnippetRegistration registration;
  setObjectName("TagManagerForm");
  setWindowTitle("Tag Manager");
  ApplySystemFont(this, 0);
  setMinimumSize(240, 200);

  acNewTag = new QAction("&New Tag", this);
  acNewTag->setShortcut(QKeySequence("Ctrl+N"));
  acRename = new QAction("&Rename", this);
  acRename->setShortcut(QKeySequence("F2"));
  acDelete = new QAction("Delete", this);
  acDelete->setShortcut(QKeySequence::Delete);
  acDeleteUnused = new QAction("Delete &Unused", this);
  acMerge = new QAction("&Merge Tags", this);
  acMerge->setShortcut(QKeySequence("Ctrl+M"));
  acReverseSort = new QAction("Reverse Sorting", this);
  acReverseSort->setToolTip("Reverse sort direction");
  acSortName = new QAction("&Name", this);
  acSortName->setCheckable(true);
  acSortCount = new QAction("&Count", this);
  acSortCount->setCheckable(true);
  // Adding the actions to the form itself makes their shortcuts work wherever the focus is in the
  // window. Delete Unused is not on the toolbar and has no shortcut; it is reached through the
  // context menu.
  for (QAction* a : {acNewTag, acRename, acDelete, acDeleteUnused, acMerge}) {
    a->setShortcutContext(Qt::WindowShortcut);
    addAction(a);
  }

  tbTagsPanel = new QToolBar(this);
  tbTagsPanel->setObjectName("tbTagsPanel");
  tbTagsPanel->setToolButtonStyle(Qt::ToolButtonTextOnly);
  tbTagsPanel->addAction(acNewTag);
  tbTagsPanel->addAction(acRename);
  tbTagsPanel->addSeparator();
  tbTagsPanel->addAction(acDelete);
  tbTagsPanel->addAction(acMerge);
  pmSort = new QMenu(this);
  pmSort->addAction(acSortName);
  pmSort->addAction(acSortCount);
  acReverseSort->setMenu(pmSort);
  tbTagsPanel->addAction(acReverseSort);
  // The tool button exists only once the action has been added to the toolbar. MenuButtonPopup
  // splits it: the main part triggers the reversal, the arrow opens the menu with the two columns.
  if (auto* sortButton = qobject_cast<QToolButton*>(tbTagsPanel->widgetForAction(acReverseSort)))
    sortButton->setPopupMode(QToolButton::MenuButtonPopup);

  vstTree = new QTreeWidget(this);
  vstTree->setObjectName("vstTree");
  SetupTagTree(*vstTree, 0);
  // Set after SetupTagTree so that this mode holds whatever the helper chose; merging needs two
  // rows selected at once.
  vstTree->setSelectionMode(QAbstractItemView::ExtendedSelection);
  pbLoading = new QProgressBar(this);
  pbLoading->setObjectName("pbLoading");
  // An empty range makes Qt show a moving bar without a percentage, since the progress of a
  // request is not known here.
  pbLoading->setRange(0, 0);
  pbLoading->setTextVisible(false);
  pbLoading->hide();
  lblStatus = new QLabel(this);
  lblStatus->setObjectName("lblStatus");
  btnHelp = new QPushButton("&Help", this);
  btnHelp->setObjectName("btnHelp");
  btnClose = new QPushButton("&Close", this);
  btnClose->setObjectName("btnClose");
  SetCancelButton(btnClose);
  pmContext = new QMenu(this);
  pmContext->addActions({acNewTag, acRename, acMerge, acDelete, acDeleteUnused});

  auto* buttons = new QHBoxLayout;
  buttons->addWidget(btnHelp);
  buttons->addStretch(1);
  buttons->addWidget(btnClose);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(tbTagsPanel);
  layout->addWidget(vstTree, 1);
  layout->addWidget(pbLoading);
  layout->addLayout(buttons);
  layout->addWidget(lblStatus);
  // Wide enough for the whole toolbar (its size hint leaves out what overflows).
  int toolbarWidth = 48;
  // With text widths of 60, 50, 45, 75 and 50 pixels, the last one having a menu, this gives 48 +
  // 80 + 70 + 12 + 65 + 95 + 90 = 460, which then wins over the minimum of 300. A stored placement
  // is restored afterwards and may replace this size.
  for (QAction* a : tbTagsPanel->actions())
    toolbarWidth += a->isSeparator() ? 12 : tbTagsPanel->fontMetrics().horizontalAdvance(a->text()) + (a->menu() ? 40 : 20);
  resize(std::max({300, layout->sizeHint().width(), toolbarWidth}), 380);

  connect(acNewTag, &QAction::triggered, this, &TTagManagerForm::NewTag);
  connect(acRename, &QAction::triggered, this, &TTagManagerForm::Rename);
  connect(acDelete, &QAction::triggered, this, &TTagManagerForm::Delete);
  connect(acDeleteUnused, &QAction::triggered, this, &TTagManagerForm::DeleteUnused);
  connect(acMerge, &QAction::triggered, this, &TTagManagerForm::Merge);
  // SortBy takes 1 for the name, 2 for the count and -1 to turn the direction round.
  connect(acSortName, &QAction::triggered, this, [this] { SortBy(1); });
  connect(acSortCount, &QAction::triggered, this, [this] { SortBy(2); });
  connect(acReverseSort, &QAction::triggered, this, [this] { SortBy(-1); });
  connect(vstTree, &QTreeWidget::itemSelectionChanged, this, &TTagManagerForm::UpdateActions);
  // The double click asks the action's state, so it does nothing while a change is pending or
  // several rows are selected.
  connect(vstTree, &QTreeWidget::itemDoubleClicked, this, [this] {
    if (acRename->isEnabled()) Rename();
  });
  // For a scroll area Qt gives the position in viewport coordinates, hence the mapping through the
  // viewport and not the tree.
  connect(vstTree, &QWidget::customContextMenuRequested, this,
          [this](const QPoint& aAt) { pmContext->popup(vstTree->viewport()->mapToGlobal(aAt)); });
  connect(btnClose, &QPushButton::clicked, this, [this] { SetModalResult(mrOk); });
  connect(btnHelp, &QPushButton::clicked, this,
          [] { OpenHelpDocument(HelpContentsFile(QCoreApplication::applicationDirPath().toStdString())); });

  fTags.AddChangeNotifier(tagmanager::TTagManagerChangedEvent::Of<&TTagManagerForm::TagsChanged>(this));
  if (fSettings) {
    fSortColumn = fSettings->ReadInteger(kSortSection, "sortcolumn", 2);
    // The stored flag means ascending while fSortDirection is 1 for descending, so the value is
    // turned round here and in WriteSettings. With nothing stored the list is sorted by count,
    // descending.
    fSortDirection = fSettings->ReadBool(kSortSection, "sortasc", false) ? 0 : 1;
  }
  if (fLayouts) fLayouts->RestoreFormPlacement("forms", "tagmanager", *this, false);
  UpdateControls();
  Reload();
}

TTagManagerForm::~TTagManagerForm() {
  // Taken off first, so that a change reported during destruction cannot reach a half destroyed
  // form. The form holds fTags by reference, so the manager must outlive it.
  fTags.RemoveChangeNotifier(tagmanager::TTagManagerChangedEvent::Of<&TTagManagerForm::TagsChanged>(this));
  WriteSettings();
  if (fLayouts) fLayouts->StoreFormPlacement("forms", "tagmanager", *this);
}

// Goes to Rebuild and not to Reload, because Reload stores the tree's current selection and would
// overwrite the id put here.
void TTagManagerForm::Initialize(int32_t aPreselect) {
  if (aPreselect < 0) return;
  fSelectedIds.Clear();
  fSelectedIds.Add(static_cast<uint32_t>(aPreselect));
  Rebuild();
}

bool TTagManagerForm::IsValidName(const std::string& aName) { return TTyparaTagManager::TagNameIsValid(aName, fView); }

// Reloads first, so that lifting the busy state enables the actions for the new list.
void TTagManagerForm::TagsChanged(TTyparaTagManager*) {
  Reload();
  SetBusy(false);
}

void TTagManagerForm::Reload() {
  // The selection is kept as tag ids because the tree's items are replaced when it is refilled.
  StoreSelection();
  fTags.GetTagListFull(fView);
  Rebuild();
}

void TTagManagerForm::Rebuild() {
  fView.Resort(fSortColumn, fSortDirection);
  FillTagTree(*vstTree, fView, true, nullptr);
  {
    // Keeps itemSelectionChanged from running UpdateActions while the selection is being restored;
    // the call at the end does it once.
    const QSignalBlocker blocker(vstTree);
    SelectTagIds(*vstTree, fSelectedIds);
  }
  // The stored ids serve one rebuild, so an old selection cannot return in a later one.
  fSelectedIds.Clear();
  // The count is passed twice: once to choose between singular and plural, once to fill the %d.
  // Untranslated, 1 gives "1 Tag" and 5 gives "5 Tags".
  lblStatus->setText(ToQ(FormatNumberSnippet(kNumberOfTags, fView.Count(), {fView.Count()})));
  UpdateActions();
}

void TTagManagerForm::StoreSelection() { fSelectedIds = SelectedIds(); }

TCardinalList TTagManagerForm::SelectedIds() const { return SelectedTagIds(*vstTree); }

void TTagManagerForm::SortBy(int32_t aColumn) {
  StoreSelection();
  ChooseSort(aColumn, fSortColumn, fSortDirection);
  WriteSettings();
  Rebuild();
  // A click toggles a checkable action by itself, so choosing the column already in use would
  // uncheck it; this sets both marks back to the real state.
  UpdateControls();
}

void TTagManagerForm::WriteSettings() {
  if (!fSettings) return;
  fSettings->BeginUpdate();
  fSettings->WriteInteger(kSortSection, "sortcolumn", fSortColumn);
  fSettings->WriteBool(kSortSection, "sortasc", fSortDirection == 0);
  fSettings->EndUpdate();
}

void TTagManagerForm::UpdateControls() {
  acReverseSort->setText(fSortDirection == 1 ? "Sort \u25BC" : "Sort \u25B2");
  acSortName->setChecked(fSortColumn == 1);
  acSortCount->setChecked(fSortColumn == 2);
}

void TTagManagerForm::SetBusy(bool aBusy) {
  // Set before UpdateActions, which reads it.
  fBusy = aBusy;
  pbLoading->setVisible(aBusy);
  UpdateActions();
}

// With three rows selected, for example, Delete is enabled while Rename and Merge are not. The
// commands repeat these conditions themselves, so they do not depend on the enabled state being
// current.
void TTagManagerForm::UpdateActions() {
  const int selected = static_cast<int>(vstTree->selectedItems().size());
  acNewTag->setEnabled(!fBusy);
  acDelete->setEnabled(!fBusy && selected >= 1);
  acRename->setEnabled(!fBusy && selected == 1);
  acDeleteUnused->setEnabled(!fBusy && fView.Count() > 0);
  acMerge->setEnabled(!fBusy && selected == 2);
  for (QAction* a : {acReverseSort, acSortName, acSortCount}) a->setEnabled(!fBusy);
}

void TTagManagerForm::NewTag() {
  if (fBusy) return;
  std::unique_ptr<TAddTagForm> dialog(CreateForm<TAddTagForm>(this));
  dialog->IsValidNameCheck = [this](const std::string& aName) { return IsValidName(aName); };
  dialog->Initialize();
  const int32_t result = dialog->ShowModal();
  dialog->Finalize();
  if (result != mrOk) return;
  // Set before the request: if the module reported the change during the call, a later
  // SetBusy(true) would undo the release in TagsChanged and leave the form locked.
  SetBusy(true);
  fTags.TagAddNew(dialog->TagName());
}

void TTagManagerForm::Rename() {
  const TCardinalList selected = SelectedIds();
  if (fBusy || selected.Count() != 1) return;
  const TTagListEntry* entry = fView.GetItemByTagId(static_cast<int32_t>(selected[0]));
  if (!entry) return;
  std::unique_ptr<TRenameTagForm> dialog(CreateForm<TRenameTagForm>(this));
  dialog->Initialize(entry->Name, "Tag");
  dialog->IsValidNameCheck = [this](const std::string& aName) { return IsValidName(aName); };
  // Copied before the dialog opens. Its event loop can deliver TagsChanged, which refills fView
  // and may leave entry pointing at nothing.
  const int32_t tagId = entry->TagId;
  if (dialog->ShowModal() == mrOk) {
    SetBusy(true);
    fTags.TagRename(tagId, dialog->NewName());
  }
  dialog->Finalize();
}

void TTagManagerForm::Delete() {
  // The ids are taken before the question, so the request covers what was selected when the
  // command began, even if the list is reloaded meanwhile.
  const TCardinalList ids = SelectedIds();
  if (fBusy || ids.Count() == 0 || !Ask(kRemoveSelected)) return;
  SetBusy(true);
  fTags.TagDelete(ids);
}

void TTagManagerForm::DeleteUnused() {
  // No ids are sent: the module decides which tags are unused, and the count here merely spares
  // the question for an empty list.
  if (fBusy || fView.Count() == 0 || !Ask(kDeleteUnused)) return;
  SetBusy(true);
  fTags.TagCleanUnused();
}

// Both ids go in one list; how the two become one is left to TagMerge.
void TTagManagerForm::Merge() {
  const TCardinalList ids = SelectedIds();
  if (fBusy || ids.Count() != 2 || !Ask(kMergeSelected)) return;
  SetBusy(true);
  fTags.TagMerge(ids);
}

}  // namespace vm::app
