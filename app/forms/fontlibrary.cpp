/*
 * Shows the library entries as rows and turns clicks into requests to the library manager. The
 * answers come back through LibraryReady, which takes over the new list, ends the waiting state
 * and has ShowList rebuild the rows. Row i of the tree stands for element i of fList, and Selected
 * and ApplyIcons depend on that order. fWaiting locks the actions from construction to the first
 * answer and again after an add, modify or remove. The constructor registers callbacks that point
 * at the form, and the destructor has to withdraw them.
 */
#include "app/forms/fontlibrary.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QVBoxLayout>

#include "app/Ncl/languagehandlers.h"
#include "app/Ncl/languagemanager.h"
#include "app/baseforms/resources.h"
#include "app/forms/fontlibrary/modify.h"
#include "app/typara/changenotifier.h"
#include "app/typara/notifications.h"
#include "app/utils/helpfiles.h"
#include "common/utils/messagedialog.h"
#include "common/utils/settings.h"
#include "common/utils/strings.h"

namespace vm::app {

using namespace typara;

namespace {

const TSnippetRec kRemoveQuestion{"FontLibraryFormRemove", "Are you sure you want to remove this folder from your library?"};
const TSnippetRec kUnavailableTip{"FontLibraryFormUnavailable",
                                  "The folder is currently not available. Please make sure Ferrywick is running."};

// Constructed through a function-local static in the form's constructor, so the texts are
// registered once, when the first form is made, and not at program start.
struct TSnippetRegistration {
  TSnippetRegistration() {
    RegisterSnippet(kRemoveQuestion);
    RegisterSnippet(kUnavailableTip);
  }
};

constexpr int kIconRefreshPending = 26;
constexpr int kIconUnavailable = 31;
constexpr const char* kColumnsName = "fontfolders";

// A time of 0 means that there is none and gives an empty cell; other values are shown in local
// time.
QString DateTimeText(uint32_t aUnixTime) {
  if (aUnixTime == 0) return {};
  return QDateTime::fromSecsSinceEpoch(aUnixTime).toString("dd-MM-yy hh:mm:ss");
}

}  // namespace

// Every width gets a comma after it, the last one too, because LoadColumnWidths takes a field only
// when a comma ends it: widths 300 and 72 become "300,72,".
void SaveColumnWidths(const QTreeWidget& aList, TAbstractSettings& aSettings, const std::string& aName, int aPpi) {
  std::string widths;
  for (int c = 0; c < aList.columnCount(); ++c) widths += std::to_string(aList.columnWidth(c)) + ",";
  aSettings.BeginUpdate();
  aSettings.WriteInteger(aName, "version", 1);
  aSettings.WriteInteger(aName, "ppi", aPpi);
  aSettings.WriteString(aName, "columns.width", widths);
  aSettings.EndUpdate();
}

// Reads all the fields before it touches the list, so a malformed text leaves every column as it
// was. A width of 300 stored at 96 ppi and loaded at 144 becomes 300 * 144 / 96 = 450.
void LoadColumnWidths(QTreeWidget& aList, const TAbstractSettings& aSettings, const std::string& aName, int aPpi) {
  const std::string text = aSettings.ReadString(aName, "columns.width", "");
  int stored = aSettings.ReadInteger(aName, "ppi", 96);
  // The stored value is the divisor below, so zero and negative values are replaced by 96, the
  // same as a missing one.
  if (stored <= 0) stored = 96;
  std::vector<int> widths;
  size_t start = 0;
  for (size_t comma; (comma = text.find(',', start)) != std::string::npos; start = comma + 1) {
    const std::string field = text.substr(start, comma - start);
    // Six digits at most keep std::stoi inside the range of int, and the digit test refuses signs
    // and blanks, so the conversion cannot throw.
    if (field.empty() || field.size() > 6 || field.find_first_not_of("0123456789") != std::string::npos) return;
    widths.push_back(std::stoi(field));
  }
  // Also covers the empty text of a first start: no fields, so the count differs and the default
  // widths stay.
  if (static_cast<int>(widths.size()) != aList.columnCount()) return;
  for (int c = 0; c < aList.columnCount(); ++c) aList.setColumnWidth(c, MulDiv(widths[static_cast<size_t>(c)], aPpi, stored));
}

// fWaiting starts as true, so the form opens with the marquee running and its library actions
// disabled until LibraryReady has been called. Only Close and Help work before that.
TFontLibraryForm::TFontLibraryForm(TTyparaLibraryManager& aLibraries, TTyparaChangeNotifier* aNotifier,
                                   TAbstractSettings* aSettings, const TResourceModule* aResources, QWidget* aParent)
    : TModalForm(aParent),
      fLibraries(aLibraries),
      fNotifier(aNotifier),
      fSettings(aSettings),
      fResources(aResources),
      fList(std::make_unique<TFontLibraryItemList>()) {
  static const TSnippetRegistration registration;
  setObjectName("FontLibraryForm");
  setWindowTitle("Font Folders");
  ApplySystemFont(this, 0);

  lvLibrary = new QTreeWidget(this);
  lvLibrary->setObjectName("lvLibrary");
  lvLibrary->setRootIsDecorated(false);
  lvLibrary->setUniformRowHeights(true);
  lvLibrary->setSelectionMode(QAbstractItemView::SingleSelection);
  lvLibrary->setHeaderLabels({"Path", "Sync", "Recursive", "Last Refresh", "Added"});
  lvLibrary->setContextMenuPolicy(Qt::CustomContextMenu);
  const QFontMetrics metrics(lvLibrary->font());
  const int dateWidth = metrics.horizontalAdvance("00-00-00 00:00:00") + 16;
  // Default widths, measured with the list's own font where the content is known; stored widths
  // replace them further down.
  lvLibrary->setColumnWidth(0, 300);
  lvLibrary->setColumnWidth(1, metrics.horizontalAdvance("1440 min") + 24);
  lvLibrary->setColumnWidth(2, metrics.horizontalAdvance("Recursive") + 24);
  lvLibrary->setColumnWidth(3, dateWidth);
  lvLibrary->setColumnWidth(4, dateWidth);
  pbWaiting = new QProgressBar(this);
  pbWaiting->setObjectName("pbWaiting");
  pbWaiting->setRange(0, 0);  // a marquee
  pbWaiting->setTextVisible(false);

  btnAdd = new QPushButton("&Add", this);
  btnRemove = new QPushButton("&Remove", this);
  btnModify = new QPushButton("&Modify", this);
  btnRefreshAll = new QPushButton("R&efresh All", this);
  btnRefresh = new QPushButton("Refresh", this);
  btnClose = new QPushButton("&Close", this);
  btnHelp = new QPushButton("&Help", this);
  const char* names[] = {"btnAdd", "btnRemove", "btnModify", "btnRefreshAll", "btnRefresh", "btnClose", "btnHelp"};
  QPushButton* buttons[] = {btnAdd, btnRemove, btnModify, btnRefreshAll, btnRefresh, btnClose, btnHelp};
  for (size_t i = 0; i < std::size(buttons); ++i) buttons[i]->setObjectName(names[i]);
  SetCancelButton(btnClose);

  pmLibrary = new QMenu(this);
  acAdd = pmLibrary->addAction("&Add");
  acRemove = pmLibrary->addAction("&Remove");
  acModify = pmLibrary->addAction("&Modify");
  pmLibrary->addSeparator();
  acRefresh = pmLibrary->addAction("Refresh");
  acRefreshAll = pmLibrary->addAction("R&efresh All");
  pmLibrary->addSeparator();
  acToGroups = pmLibrary->addAction("Create Groups from Path");

  auto* side = new QVBoxLayout;
  for (QPushButton* b : {btnAdd, btnRemove, btnModify, btnRefreshAll, btnRefresh}) side->addWidget(b);
  side->addStretch(1);
  side->addWidget(btnClose);
  side->addWidget(btnHelp);
  auto* left = new QVBoxLayout;
  left->addWidget(lvLibrary, 1);
  left->addWidget(pbWaiting);
  auto* layout = new QHBoxLayout(this);
  layout->addLayout(left, 1);
  layout->addLayout(side);
  resize(820, 360);

  connect(btnAdd, &QPushButton::clicked, this, &TFontLibraryForm::AddClick);
  connect(acAdd, &QAction::triggered, this, &TFontLibraryForm::AddClick);
  connect(btnRemove, &QPushButton::clicked, this, &TFontLibraryForm::RemoveClick);
  connect(acRemove, &QAction::triggered, this, &TFontLibraryForm::RemoveClick);
  connect(btnModify, &QPushButton::clicked, this, &TFontLibraryForm::ModifyClick);
  connect(acModify, &QAction::triggered, this, &TFontLibraryForm::ModifyClick);
  connect(btnRefresh, &QPushButton::clicked, this, &TFontLibraryForm::RefreshClick);
  connect(acRefresh, &QAction::triggered, this, &TFontLibraryForm::RefreshClick);
  connect(btnRefreshAll, &QPushButton::clicked, this, &TFontLibraryForm::RefreshAllClick);
  connect(acRefreshAll, &QAction::triggered, this, &TFontLibraryForm::RefreshAllClick);
  connect(acToGroups, &QAction::triggered, this, &TFontLibraryForm::ToGroupsClick);
  connect(btnClose, &QPushButton::clicked, this, [this] { SetModalResult(mrOk); });
  connect(btnHelp, &QPushButton::clicked, this,
          [] { OpenHelpDocument(HelpContentsFile(QCoreApplication::applicationDirPath().toStdString())); });
  connect(lvLibrary, &QTreeWidget::itemSelectionChanged, this, &TFontLibraryForm::UpdateActions);
  // A double click obeys the same condition as the button, so an entry with a pending refresh does
  // not open.
  connect(lvLibrary, &QTreeWidget::itemDoubleClicked, this, [this] {
    if (btnModify->isEnabled()) ModifyClick();
  });
  connect(lvLibrary, &QWidget::customContextMenuRequested, this,
          [this](const QPoint& aAt) { pmLibrary->popup(lvLibrary->viewport()->mapToGlobal(aAt)); });

  // The callbacks are handed out after all widgets exist, because LibraryReady hides pbWaiting,
  // fills lvLibrary and sets the state of the actions and buttons.
  if (fNotifier) fNotifier->AddLibraryManagerChangeNotifier(TLibraryManagerChangedEvent::Of<&TFontLibraryForm::LibraryChanged>(this));
  fLibraries.RequestLibrary(TLibraryManagerReadyCallBack::Of<&TFontLibraryForm::LibraryReady>(this));
  if (fSettings) LoadColumnWidths(*lvLibrary, *fSettings, kColumnsName, logicalDpiX());
  // There are no rows yet, so this call just sets the icon size when there are resources.
  ApplyIcons();
  UpdateActions();
}

// Both callbacks carry this form's address and must be gone before it is freed. They are named by
// the same method and object as at registration. The widths can still be read here, since Qt
// deletes the child widgets after this body has run.
TFontLibraryForm::~TFontLibraryForm() {
  if (fNotifier) fNotifier->RemoveLibraryManagerChangeNotifier(TLibraryManagerChangedEvent::Of<&TFontLibraryForm::LibraryChanged>(this));
  fLibraries.AbortRequests(TLibraryManagerReadyCallBack::Of<&TFontLibraryForm::LibraryReady>(this));
  if (fSettings) SaveColumnWidths(*lvLibrary, *fSettings, kColumnsName, logicalDpiX());
}

// The order of the texts must match the header labels set in the constructor. Trailing separators
// of both kinds are cut from the path, but one character always stays, so the root "/" is still
// shown.
QStringList TFontLibraryForm::RowTexts(const TFontLibraryEntry& aEntry) {
  QString path = ToQ(aEntry.Path);
  while (path.size() > 1 && (path.endsWith('/') || path.endsWith('\\'))) path.chop(1);
  QString sync;
  // Empty for a folder that is not kept in sync, "Manual" for interval 0, and "60 min" for 60.
  if (aEntry.Flags & LIB_FLAG_KEEP_IN_SYNC) sync = aEntry.Interval == 0 ? QString("Manual") : QString("%1 min").arg(aEntry.Interval);
  return {path, sync, (aEntry.Flags & LIB_FLAG_RECURSIVE) ? "Yes" : "No", DateTimeText(aEntry.Refreshed),
          DateTimeText(aEntry.Inserted)};
}

// Receives the answer to every request made with this callback: the first load, a reload after a
// change notice, and the edits and refreshes. A failure leaves aAccepted and fList untouched.
void TFontLibraryForm::LibraryReady(TLibraryManagerReadyParams* aParams, bool& aAccepted) {
  if (aParams->Failed()) {
    // The list stays as it was; the form waits no longer and says why.
    fWaiting = false;
    pbWaiting->hide();
    // The actions are enabled again before the failure dialog opens, so the form is already usable
    // when the user returns to it.
    UpdateActions();
    ShowServiceFailureDialog(this, aParams->Error());
    return;
  }
  fList = std::move(aParams->fItemList);
  // fList must never be null: Entries, Selected and ShowList dereference it without a test.
  if (!fList) fList = std::make_unique<TFontLibraryItemList>();
  aAccepted = true;
  fWaiting = false;
  pbWaiting->hide();
  ShowList();
}

// Asks for the list without calling Wait, so the user can go on working with the present rows
// until the new ones arrive.
void TFontLibraryForm::LibraryChanged() {
  fLibraries.RequestLibrary(TLibraryManagerReadyCallBack::Of<&TFontLibraryForm::LibraryReady>(this));
}

void TFontLibraryForm::ShowList() {
  // The selection follows its entry's id through the new list.
  const TFontLibraryEntry* before = Selected();
  const uint32_t selectedId = before ? before->ID : 0;
  // Clearing and selecting would emit itemSelectionChanged and run UpdateActions against a
  // half-filled tree. With the signals blocked, the actions are brought up to date once, at the
  // end.
  const QSignalBlocker blocker(lvLibrary);
  lvLibrary->clear();
  for (const auto& entry : *fList) {
    auto* item = new QTreeWidgetItem(lvLibrary, RowTexts(*entry));
    if (entry->Flags & LIB_FLAG_UNAVAILABLE) item->setToolTip(0, ToQ(TranslateSnippet(kUnavailableTip)));
    if (selectedId != 0 && entry->ID == selectedId) item->setSelected(true);
  }
  ApplyIcons();
  UpdateActions();
}

// Without resources the rows simply have no icons. The scale is a percentage, 100 at 96 dpi and
// 150 at 144 dpi.
void TFontLibraryForm::ApplyIcons() {
  if (!fResources) return;
  const int scale = MulDiv(100, logicalDpiX(), 96);
  const TImageList& icons = fResources->GetScaledIcons(scale, true);
  // Turns the scaled pixel size back into the unscaled one: icons 24 pixels wide at scale 150 give
  // 24 * 100 / 150 = 16.
  lvLibrary->setIconSize(QSize(icons.Width(), icons.Height()) * 100 / std::max(1, scale));
  // Bounded by both counts, so a tree and a list of different length cannot be read past the end.
  for (int i = 0; i < lvLibrary->topLevelItemCount() && i < static_cast<int>(fList->size()); ++i) {
    const uint16_t flags = (*fList)[static_cast<size_t>(i)]->Flags;
    // Unavailable wins when both flags are set. With neither, the index is -1 and an empty icon is
    // set.
    const int icon = (flags & LIB_FLAG_UNAVAILABLE) ? kIconUnavailable : (flags & LIB_FLAG_REFRESH_PENDING) ? kIconRefreshPending : -1;
    lvLibrary->topLevelItem(i)->setIcon(0, icon < 0 ? QIcon() : QIcon(icons.ScaledPixmap(icon, scale)));
  }
}

// Returns null without a selection. The pointer leads into fList and is valid only until
// LibraryReady replaces the list, so do not keep it across a modal dialog or anything else that
// handles events.
const TFontLibraryEntry* TFontLibraryForm::Selected() const {
  const QList<QTreeWidgetItem*> items = lvLibrary->selectedItems();
  if (items.isEmpty()) return nullptr;
  const int row = lvLibrary->indexOfTopLevelItem(items.front());
  return row >= 0 && row < static_cast<int>(fList->size()) ? (*fList)[static_cast<size_t>(row)].get() : nullptr;
}

// Remove needs just a selected entry, so a folder whose refresh is pending can still be removed;
// modifying, refreshing and creating groups need one with no refresh pending. The buttons copy the
// state of their actions, so the conditions stand in one place.
void TFontLibraryForm::UpdateActions() {
  const TFontLibraryEntry* entry = Selected();
  const bool idle = !fWaiting;
  const bool editable = idle && entry && !(entry->Flags & LIB_FLAG_REFRESH_PENDING);
  for (QAction* a : {acAdd, acRefreshAll}) a->setEnabled(idle);
  acRemove->setEnabled(idle && entry);
  for (QAction* a : {acModify, acRefresh, acToGroups}) a->setEnabled(editable);
  btnAdd->setEnabled(acAdd->isEnabled());
  btnRefreshAll->setEnabled(acRefreshAll->isEnabled());
  btnRemove->setEnabled(acRemove->isEnabled());
  btnModify->setEnabled(acModify->isEnabled());
  btnRefresh->setEnabled(acRefresh->isEnabled());
}

// Called before the request is sent, never after it: an answer that came during the call would
// otherwise clear fWaiting first and leave the form locked.
void TFontLibraryForm::Wait() {
  fWaiting = true;
  pbWaiting->show();
  UpdateActions();
}

// The dialog writes its result into the local entry when OK is accepted; after a cancel the entry
// is dropped and nothing is requested.
void TFontLibraryForm::AddClick() {
  if (fWaiting) return;
  TFontLibraryEntry entry;
  std::unique_ptr<TLibraryEntryForm> dialog(CreateForm<TLibraryEntryForm>(fSettings, this));
  dialog->Initialize(entry);
  const int32_t result = dialog->ShowModal();
  // Runs before the result is looked at, so the options are stored after a cancel as well.
  dialog->Finalize();
  if (result != mrOk) return;
  Wait();
  fLibraries.AddEntry(TLibraryManagerReadyCallBack::Of<&TFontLibraryForm::LibraryReady>(this), entry);
}

// Repeats the conditions of UpdateActions, so a call that does not come from an enabled button
// changes nothing.
void TFontLibraryForm::ModifyClick() {
  const TFontLibraryEntry* selected = Selected();
  if (fWaiting || !selected || (selected->Flags & LIB_FLAG_REFRESH_PENDING)) return;
  TFontLibraryEntry copy;
  // The dialog edits a copy. A change notice may replace fList while the dialog is open and free
  // the selected entry, and a cancel must leave the shown list as it is.
  copy.Assign(*selected);
  std::unique_ptr<TLibraryEntryForm> dialog(CreateForm<TLibraryEntryForm>(fSettings, this));
  dialog->Initialize(copy);
  const int32_t result = dialog->ShowModal();
  dialog->Finalize();
  if (result != mrOk) return;
  Wait();
  fLibraries.ModifyEntry(TLibraryManagerReadyCallBack::Of<&TFontLibraryForm::LibraryReady>(this), copy);
}

void TFontLibraryForm::RemoveClick() {
  const TFontLibraryEntry* selected = Selected();
  if (fWaiting || !selected) return;
  // The id is copied before the question for the same reason: the entry may be gone when the user
  // answers.
  const uint32_t id = selected->ID;
  if (TranslatedMessageDlg(TranslateSnippet(kRemoveQuestion), TMsgDlgType::mtConfirmation,
                           {TMsgDlgBtn::mbYes, TMsgDlgBtn::mbNo}, 0) != mrYes)
    return;
  Wait();
  fLibraries.RemoveEntry(TLibraryManagerReadyCallBack::Of<&TFontLibraryForm::LibraryReady>(this), id);
}

// Does not call Wait, so the other actions stay available while the answer is outstanding; it goes
// to LibraryReady like the others.
void TFontLibraryForm::RefreshClick() {
  const TFontLibraryEntry* selected = Selected();
  if (!fWaiting && selected && !(selected->Flags & LIB_FLAG_REFRESH_PENDING))
    fLibraries.Refresh(TLibraryManagerReadyCallBack::Of<&TFontLibraryForm::LibraryReady>(this), *selected);
}

void TFontLibraryForm::RefreshAllClick() {
  if (!fWaiting) fLibraries.RefreshAll(TLibraryManagerReadyCallBack::Of<&TFontLibraryForm::LibraryReady>(this));
}

// The only request here without a callback: no answer comes to this form and it does not enter the
// waiting state.
void TFontLibraryForm::ToGroupsClick() {
  const TFontLibraryEntry* selected = Selected();
  if (!fWaiting && selected && !(selected->Flags & LIB_FLAG_REFRESH_PENDING)) fLibraries.ConvertToGroups(*selected);
}

// Fills the window with made-up entries and asks the library manager for nothing. Together they
// show the sync texts "60 min", "Manual" and "1440 min", an empty sync cell, a path whose trailing
// slash is cut, and both status icons.
void TFontLibraryForm::PrepareScreenShot() {
  fList = std::make_unique<TFontLibraryItemList>();
  const auto add = [this](uint32_t aId, const char* aPath, uint16_t aFlags, uint32_t aInterval) {
    auto entry = std::make_unique<TFontLibraryEntry>();
    entry->ID = aId;
    entry->Path = aPath;
    entry->Flags = aFlags;
    entry->Interval = aInterval;
    // The times depend on the id so that the rows differ: id 2 gives 1734600000 + 7200 =
    // 1734607200.
    entry->Refreshed = 1734600000 + aId * 3600;
    entry->Inserted = 1731000000 + aId * 86400;
    fList->push_back(std::move(entry));
  };
  add(1, "/home/anna/Fonts/Display", LIB_FLAG_KEEP_IN_SYNC | LIB_FLAG_RECURSIVE, 60);
  add(2, "/home/anna/Fonts/Text/", LIB_FLAG_KEEP_IN_SYNC | LIB_FLAG_RECURSIVE, 0);
  add(3, "//studio/shared/fonts", LIB_FLAG_KEEP_IN_SYNC | LIB_FLAG_UNAVAILABLE, 1440);
  add(4, "/media/anna/USB/Archive", LIB_FLAG_RECURSIVE | LIB_FLAG_REFRESH_PENDING, 0);
  fWaiting = false;
  pbWaiting->hide();
  ShowList();
  // Must follow ShowList, which creates the rows. Signals are no longer blocked here, so the
  // selection also updates the actions.
  lvLibrary->topLevelItem(0)->setSelected(true);
}

}  // namespace vm::app
