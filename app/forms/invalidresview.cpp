/*
 * Lists font files recorded with an error, shows the issues of the selected one and lets the user
 * delete files or open their folder. RequestView asks for the view, ViewReady filters out outdated
 * answers and ShowRows builds the rows and enables the controls. Deleting passes row ids to the
 * operator, whose DeleteDone callback asks for the view again, so rows vanish with the new view
 * and not at the click. Settings, Views and Operator may each be null, and the destructor stores
 * the layout and withdraws both callbacks.
 */
#include "app/forms/invalidresview.h"

#include <QHBoxLayout>
#include <QGridLayout>
#include <QHeaderView>
#include <QVBoxLayout>
#include <filesystem>

#include "app/Ncl/languagehandlers.h"
#include "app/Ncl/languagemanager.h"
#include "app/fonttypes/fonttypes.h"
#include "app/typara/layoutmanager.h"
#include "app/utils/helpfiles.h"
#include "app/utils/textformat.h"
#include "common/utils/messagedialog.h"
#include "common/utils/serialization.h"
#include "platform/launch.h"

namespace vm::app {

namespace fs = std::filesystem;

namespace {
const TSnippetRec kFolderDoesNotExist{"GlobalText.FolderDoesNotExist", "The selected folder does not exist."};
const TNumberSnippetRec kItemsNumber{"TextItemsNumber", "%d item", "%d items"};
// The 1024-based unit system of the byte-size texts ("1.50 KB").
constexpr int kKiloBytes1024 = 2;
// These four roles sit on column 0 of a row, whichever column is clicked: DeleteRows reads the id,
// SelectionChanged the reason, OpenFileLocation the path and name. The sort values are kept on
// columns 4 to 6 instead.
constexpr int kResIdRole = Qt::UserRole + 1;
constexpr int kReasonRole = Qt::UserRole + 2;
constexpr int kPathRole = Qt::UserRole + 3;
constexpr int kNameRole = Qt::UserRole + 4;

// The shown reason: none for no error, the text for one, its last line for more; without the
// four-character prefix.
std::string ReasonText(int32_t aCount, const std::string& aReason) {
  // With a count of 2, "[W] No name\n[E] Bad table" gives "Bad table". With a count of 1 the text
  // is not split, so "[E] Empty" gives "Empty".
  if (aCount <= 0) return "";
  std::string line = aReason;
  if (aCount > 1) {
    // Line ends at the very end go first; otherwise the search below would find the closing one
    // and return an empty last line.
    std::string trimmed = aReason;
    while (!trimmed.empty() && (trimmed.back() == '\n' || trimmed.back() == '\r')) trimmed.pop_back();
    const size_t at = trimmed.find_last_of('\n');
    line = at == std::string::npos ? trimmed : trimmed.substr(at + 1);
  }
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
  // A line of four characters or fewer holds no text after its prefix and gives an empty cell.
  return line.size() > 4 ? line.substr(4) : "";
}

// Makes a button that triggers the action and follows its enabled state, so UpdateActions has to
// set just the actions. The caption is separate, since it may differ from the action's text in the
// menu.
QPushButton* ActionButton(QAction* aAction, const QString& aCaption, QWidget* aParent) {
  auto* button = new QPushButton(aCaption, aParent);
  QObject::connect(button, &QPushButton::clicked, aAction, &QAction::trigger);
  QObject::connect(aAction, &QAction::changed, button, [button, aAction] { button->setEnabled(aAction->isEnabled()); });
  // The changed signal reports later changes alone, so the state at creation is copied by hand.
  button->setEnabled(aAction->isEnabled());
  return button;
}
}  // namespace

// Fills the Error column from the stored code. The Info column comes from the reason text instead,
// so the two may word the same problem differently.
std::string TInvalidFontResourcesForm::ErrorCodeText(int32_t aCode) {
  switch (aCode) {
    case 1: return "File not found";
    case 2: return "Empty file";
    case 3: return "Ancient font format";
    case 4: return "Integrity error";
    case 5: return "PFB file missing";
    case 6: return "Not a font file";
    default: return "<unknown>";
  }
}

TInvalidFontResourcesForm::TInvalidFontResourcesForm(const TInvalidResourcesServices& aServices, QWidget* aParent)
    : TAbstractSizeDialog(aParent), fServices(aServices) {
  setObjectName("InvalidFontResourcesForm");
  setWindowTitle("Invalid Font Resources");
  ApplySystemFont(this, 0);
  resize(935, 505);

  acDeleteFile = new QAction("&Delete File(s)", this);
  acDeleteFile->setObjectName("acDeleteFile");
  acDeleteAllFiles = new QAction("Delete All &Files", this);
  acDeleteAllFiles->setObjectName("acDeleteAllFiles");
  acOpenFileLocation = new QAction("&Open File Location", this);
  acOpenFileLocation->setObjectName("acOpenFileLocation");
  pmRightClick = new QMenu(this);
  pmRightClick->setObjectName("pmRightClick");
  pmRightClick->addAction(acDeleteFile);
  pmRightClick->addAction(acOpenFileLocation);

  vstView = new QTreeWidget(this);
  vstView->setObjectName("vstView");
  vstView->setRootIsDecorated(false);
  vstView->setSelectionMode(QAbstractItemView::ExtendedSelection);
  vstView->setSelectionBehavior(QAbstractItemView::SelectRows);
  vstView->setHeaderLabels({"File", "Path", "Error", "Info", "File Size", "Last Modified", "Added"});
  vstView->headerItem()->setTextAlignment(4, Qt::AlignRight | Qt::AlignVCenter);
  for (const auto& [column, width] : {std::pair{0, 170}, {1, 200}, {2, 120}, {3, 190}, {4, 80}, {5, 125}, {6, 125}})
    vstView->setColumnWidth(column, width);
  vstView->setContextMenuPolicy(Qt::CustomContextMenu);
  pbLoading = new QProgressBar(this);
  pbLoading->setObjectName("pbLoading");
  // An empty range makes Qt show a busy indicator, as the length of the wait is not known.
  pbLoading->setRange(0, 0);
  pbLoading->setTextVisible(false);
  pbLoading->setFixedWidth(173);
  fraIntegrityFrame = new TFontIntegrityFrame(this);
  fraIntegrityFrame->setObjectName("fraIntegrityFrame");
  // The "-" is no known severity letter, so the line gets level -1 and the question icon.
  fraIntegrityFrame->SetEmptyIntegrityText("[-] No or multiple items selected");

  btnDeleteSingle = ActionButton(acDeleteFile, "&Delete File(s)", this);
  btnDeleteSingle->setObjectName("btnDeleteSingle");
  btnDeleteAll = ActionButton(acDeleteAllFiles, "Delete &All", this);
  btnDeleteAll->setObjectName("btnDeleteAll");
  btnHelp = new QPushButton("&Help", this);
  btnHelp->setObjectName("btnHelp");
  btnClose = new QPushButton("&Close", this);
  btnClose->setObjectName("btnClose");
  lblStatus = new QLabel(this);
  lblStatus->setObjectName("lblStatus");

  auto* listArea = new QWidget(this);
  listArea->setObjectName("pnlList");  // named, so that the list inside it is translated
  auto* list = new QGridLayout(listArea);
  list->setContentsMargins(0, 0, 0, 0);
  list->addWidget(vstView, 0, 0);
  // Shares the grid cell with the list, so the bar floats over its middle and hiding it does not
  // move the layout.
  list->addWidget(pbLoading, 0, 0, Qt::AlignCenter);
  splitter = new QSplitter(Qt::Vertical, this);
  splitter->setObjectName("splitter");
  splitter->addWidget(listArea);
  splitter->addWidget(fraIntegrityFrame);
  splitter->setStretchFactor(0, 3);
  splitter->setStretchFactor(1, 1);
  auto* buttons = new QHBoxLayout;
  buttons->addWidget(btnDeleteSingle);
  buttons->addWidget(btnDeleteAll);
  buttons->addStretch();
  buttons->addWidget(btnHelp);
  buttons->addWidget(btnClose);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(6, 6, 6, 6);
  layout->addWidget(splitter, 1);
  layout->addLayout(buttons);
  layout->addWidget(lblStatus);

  fSorter = new TStringTreeSorter(vstView);
  fSorter->DefaultSortColumn = 0;
  // Size and the two dates are compared as numbers from their sort role. As text, "10.00 KB" would
  // come before "2.00 KB".
  fSorter->OnGetColumnType = [](int aColumn) {
    return aColumn >= 4 && aColumn <= 6 ? TColumnSortType::ctInteger : TColumnSortType::ctString;
  };
  if (fServices.Settings != nullptr) {
    const int column = fServices.Settings->ReadInteger("invalidfonts", "sortcolumn", 0);
    // The direction: 0 ascending, 1 descending. A Boolean of earlier versions reads as -1 (ascending)
    // or 0, whose descending cannot be told from the ascending 0.
    const bool descending = fServices.Settings->ReadInteger("invalidfonts", "sortasc", 0) > 0;
    // Column 0 is the default already, and a click on the current column turns its direction, so
    // it is not clicked here. Values outside 1 to 6 leave the default.
    if (column > 0 && column < 7) fSorter->HeaderClick(column);
    // A second click on the same column turns it to descending: stored values 4 and 1 click column
    // 4 twice.
    if (descending) fSorter->HeaderClick(fSorter->SortColumn());
  }

  connect(acDeleteFile, &QAction::triggered, this, [this] { DeleteRows(false); });
  connect(acDeleteAllFiles, &QAction::triggered, this, [this] { DeleteRows(true); });
  connect(acOpenFileLocation, &QAction::triggered, this, [this] { OpenFileLocation(); });
  SetCancelButton(btnClose);
  connect(btnClose, &QPushButton::clicked, this, [this] { SetModalResult(mrCancel); });
  connect(btnHelp, &QPushButton::clicked, this, [] { OpenHelpTopic(kHelpContext); });
  connect(vstView, &QTreeWidget::itemSelectionChanged, this, [this] { SelectionChanged(); });
  connect(vstView, &QWidget::customContextMenuRequested, this,
          [this](const QPoint& aAt) { pmRightClick->popup(vstView->viewport()->mapToGlobal(aAt)); });
  if (fServices.Settings != nullptr) {
    typara::TLayoutManager::RestoreFormPlacement(*fServices.Settings, "forms", "invalidfonts", *this, false);
    // Stored column widths replace those set above, so this has to follow them.
    typara::TLayoutManager::LoadColumns(*fServices.Settings, vstView, "invalidfonts", typara::cfAllColumnFlags);
  }
  // The form starts in its loading state with the fallback text in the lower frame; ShowRows ends
  // that state when the first view arrives.
  SetGUIEnabled(false);
  SelectionChanged();
  RequestView();
}

TInvalidFontResourcesForm::~TInvalidFontResourcesForm() {
  if (fServices.Settings != nullptr) {
    fServices.Settings->WriteInteger("invalidfonts", "sortcolumn", fSorter->SortColumn());
    // Keeps the meaning the constructor reads, 0 ascending and 1 descending, whatever the key's
    // name suggests.
    fServices.Settings->WriteInteger("invalidfonts", "sortasc", fSorter->Ascending() ? 0 : 1);
    typara::TLayoutManager::SaveColumns(*fServices.Settings, vstView, "invalidfonts", typara::cfAllColumnFlags);
    typara::TLayoutManager::StoreFormPlacement(*fServices.Settings, "forms", "invalidfonts", *this);
  }
  // The form is going away, so neither service may keep a callback into it.
  if (fServices.Views != nullptr) fServices.Views->AbortRequests(ReadyCallback());
  if (fServices.Operator != nullptr) fServices.Operator->AbortRequest(DoneCallback());
}

void TInvalidFontResourcesForm::RequestView() {
  if (fServices.Views != nullptr) fServices.Views->RequestResErrorView(ReadyCallback());
}

void TInvalidFontResourcesForm::ViewReady(typara::TTyparaViewGeneratorReadyParms* aParms, bool& aAccepted) {
  // Answers can overtake each other. With view 7 shown, a late 6 is left unaccepted, while 7 or 8
  // is taken.
  if (aParms->fViewId < fCurrViewId) return;
  aAccepted = true;
  fCurrViewId = aParms->fViewId;
  // This form shows the static set alone and drops the other at once.
  aParms->fDynamicSet.reset();
  ShowRows(std::move(aParms->fStaticSet));
}

// Takes ownership of the set and replaces all rows. A null set gives an empty list with a count of
// 0. ViewReady and PrepareScreenshot both come through here.
void TInvalidFontResourcesForm::ShowRows(std::unique_ptr<TVirtualResultSet> aSet) {
  fDataSet = std::move(aSet);
  vstView->clear();
  int32_t rows = 0;
  TDBRow* row = nullptr;
  while (fDataSet && fDataSet->FetchRow(row)) {
    if (row->GetFieldCount() <= vcInserted) continue;  // not a row of this view
    const auto field = [&](int32_t aColumn) { return row->GetFieldByIndex(aColumn); };
    const int64_t size = field(vcFileSize)->GetAsInt64();
    const uint32_t modified = static_cast<uint32_t>(field(vcModified)->GetAsInt64());
    const uint32_t inserted = static_cast<uint32_t>(field(vcInserted)->GetAsInt64());
    const std::string reason = field(vcErrorReason)->GetAsWideString();
    auto* item = new QTreeWidgetItem(vstView);
    item->setText(0, ToQ(field(vcFileName)->GetAsWideString()));
    item->setText(1, ToQ(field(vcPath)->GetAsWideString()));
    item->setText(2, ToQ(ErrorCodeText(field(vcErrorCode)->GetAsInteger())));
    item->setText(3, ToQ(ReasonText(field(vcErrorCount)->GetAsInteger(), reason)));
    // A negative size is shown as 0, as the formatter takes an unsigned value; 1536 becomes "1.50
    // KB". The sort value below keeps the number as stored.
    item->setText(4, ToQ(FormatByteSizeFmt("%.*f %sB", static_cast<uint64_t>(std::max<int64_t>(size, 0)), 2, kKiloBytes1024)));
    item->setTextAlignment(4, Qt::AlignRight | Qt::AlignVCenter);
    item->setData(4, kSortTextRole, QString::number(size));
    item->setText(5, ToQ(UnixTimeText(modified, true)));
    item->setData(5, kSortTextRole, QString::number(modified));
    item->setText(6, ToQ(UnixTimeText(inserted, true)));
    item->setData(6, kSortTextRole, QString::number(inserted));
    item->setData(0, kResIdRole, static_cast<qlonglong>(field(vcResId)->GetAsInt64()));
    // The whole reason is kept, since column 3 holds at most its last issue and the lower frame
    // lists them all.
    item->setData(0, kReasonRole, ToQ(reason));
    item->setData(0, kPathRole, item->text(1));
    item->setData(0, kNameRole, item->text(0));
    ++rows;
  }
  // Rows were appended in the order of the set; this brings back the column and direction in use.
  fSorter->ReSort();
  lblStatus->setText(ToQ(FormatCountSnippet(kItemsNumber, rows)));
  SetGUIEnabled(true);
  // The new rows start unselected, so the lower frame must lose the issues of a row that is gone.
  SelectionChanged();
}

void TInvalidFontResourcesForm::SetGUIEnabled(bool aEnabled) {
  // The flag is set before UpdateActions reads it. Flag, progress bar and actions change together
  // here, so nothing else should set the flag alone.
  fGUIEnabled = aEnabled;
  pbLoading->setVisible(!aEnabled);
  UpdateActions();
}

void TInvalidFontResourcesForm::UpdateActions() {
  const bool selected = !vstView->selectedItems().isEmpty();
  acDeleteFile->setEnabled(fGUIEnabled && selected);
  acDeleteAllFiles->setEnabled(fGUIEnabled && vstView->topLevelItemCount() > 0);
  acOpenFileLocation->setEnabled(fGUIEnabled && selected);
}

void TInvalidFontResourcesForm::SelectionChanged() {
  const QList<QTreeWidgetItem*> selected = vstView->selectedItems();
  if (selected.size() == 1) {
    fraIntegrityFrame->SetIntegrity(FromQ(selected[0]->data(0, kReasonRole).toString()));
  } else {
    // The empty text makes the frame show its fallback line, for no selection as well as for
    // several rows.
    fraIntegrityFrame->SetIntegrity("");
  }
  if (QTreeWidgetItem* focused = vstView->currentItem()) vstView->scrollToItem(focused);
  UpdateActions();
}

void TInvalidFontResourcesForm::DeleteRows(bool aAll) {
  // Repeats the check behind the actions' state, so that no second deletion starts while one is
  // running or a view is loading.
  if (!fGUIEnabled || fServices.Operator == nullptr) return;
  TCardinalList ids;
  for (int i = 0; i < vstView->topLevelItemCount(); ++i) {
    QTreeWidgetItem* item = vstView->topLevelItem(i);
    // The ids come from the row data and not from row positions, so sorting does not affect which
    // files are deleted.
    if (aAll || item->isSelected()) ids.Add(static_cast<uint32_t>(item->data(0, kResIdRole).toLongLong()));
  }
  if (ids.Count() == 0) return;
  // Stays off through the deletion and the reload after it: DeleteDone requests the view and
  // ShowRows enables the controls again.
  SetGUIEnabled(false);
  typara::TTyparaFontOperator& op = *fServices.Operator;
  try {
    // The ids are added between begin and end, so all the files go to the operator as one batch
    // with a single DeleteDone.
    op.BeginUpdate(foRemoveErrRes);
    op.AddErrResIds(ids);
    op.EndUpdateCallback(DoneCallback());
  } catch (...) {
    op.EndUpdateAbort();
  }
}

void TInvalidFontResourcesForm::DeleteDone() {
  // A view that arrived during the deletion would have enabled the controls in ShowRows, so they
  // are switched off again for the reload.
  SetGUIEnabled(false);
  RequestView();
}

void TInvalidFontResourcesForm::OpenFileLocation() {
  QTreeWidgetItem* item = vstView->currentItem();
  // The focused row wins, and the first selected one stands in when there is none. With several
  // rows selected, one location is opened.
  if (item == nullptr && !vstView->selectedItems().isEmpty()) item = vstView->selectedItems().first();
  if (item == nullptr) return;
  const fs::path folder = FromQ(item->data(0, kPathRole).toString());
  const fs::path file = folder / FromQ(item->data(0, kNameRole).toString());
  std::error_code ec;
  // The error_code overload does not throw, so a folder that cannot be examined, such as one on a
  // lost drive, gets the message too.
  if (folder.empty() || !fs::is_directory(folder, ec)) {
    TranslatedMessageDlg(TranslateSnippet(kFolderDoesNotExist), TMsgDlgType::mtError, {TMsgDlgBtn::mbOK}, 0);
    return;
  }
  // If the file itself is gone, its folder is opened instead.
  platform::ShowInFileManager(fs::exists(file, ec) ? file : folder);
}

void TInvalidFontResourcesForm::PrepareScreenshot() {
  // A real answer still under way would otherwise replace the samples.
  if (fServices.Views != nullptr) fServices.Views->AbortRequests(ReadyCallback());
  const struct {
    int32_t id;
    const char* name;
    const char* path;
    int64_t size;
    int32_t count;
    const char* reason;
    int32_t code;
  } samples[] = {
      {1, "Brushline-Regular.ttf", "/home/user/Fonts/Display/", 48212, 2,
       "[W] The naming table has no English family name\n[E] Table length is out of range: glyf", 4},
      {2, "OldFace.fon", "/home/user/Fonts/Archive/", 10240, 1, "[E] Bitmap font files are not supported", 3},
      {3, "Notes.txt", "/home/user/Fonts/Display/", 1536, 1, "[E] The file is not a font file", 6},
      {4, "Empty.otf", "/media/share/Fonts/", 0, 1, "[E] The file is empty", 2},
      {5, "Garamond-Italic.pfm", "/media/share/Fonts/Type 1/", 2048, 1, "[E] The outline file (.pfb) is missing", 5},
  };
  TBinarySerializer s;
  // First the number of columns, then of rows; they must match the nine names and five samples
  // below. The fields are written in the order of the vc constants, because ShowRows reads them by
  // index.
  s.WriteInteger(9);
  s.WriteInteger(5);
  for (const char* name : {"id", "file_name", "path", "file_size", "file_modified", "error_count", "error_reason",
                           "error_code", "inserted"})
    s.WriteString(name);
  for (const auto& r : samples) {
    s.WriteInteger(r.id);
    s.WriteString(r.name);
    s.WriteString(r.path);
    s.WriteInt64(r.size);
    // Times a day apart give each sample its own date: id 1 gets 1700086400. The added times below
    // differ by an hour.
    s.WriteInt64(1700000000 + r.id * 86400);
    s.WriteInteger(r.count);
    s.WriteString(r.reason);
    s.WriteInteger(r.code);
    s.WriteInt64(1710000000 + r.id * 3600);
  }
  auto set = std::make_unique<TVirtualResultSet>();
  set->DeSerialize(s.AsRawByteString());
  ShowRows(std::move(set));
  // The first row after sorting, which is Brushline-Regular.ttf in the default order. It has two
  // issues, so the picture shows both in the lower frame and the last one in the Info column.
  if (QTreeWidgetItem* first = vstView->topLevelItem(0)) {
    vstView->setCurrentItem(first);
    first->setSelected(true);
  }
  resize(width(), 350);
  SetGUIEnabled(true);
  btnClose->setFocus();
}

}  // namespace vm::app
