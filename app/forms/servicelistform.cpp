/*
 * Shows the rows of a service answer in a sortable tree and keeps the tree's layout between uses.
 * A derived dialog supplies the columns, adds its buttons through AddActionButton and hands each
 * answer to ShowAnswer, which fills the tree and turns the controls on. Each tree item stores the
 * index of its row in fRows, so sorting can move items freely while RowsInTreeOrder and RowOf
 * still lead back to the data. Settings are read in the constructor and on first show, and written
 * in the destructor.
 */
#include "app/forms/servicelistform.h"

#include <QGridLayout>
#include <QHeaderView>
#include <QVBoxLayout>
#include <climits>

#include "app/Ncl/languagehandlers.h"
#include "app/typara/layoutmanager.h"
#include "app/utils/helpfiles.h"
#include "common/utils/messagedialog.h"
#include "common/utils/serialization.h"

namespace vm::app {

// aSettings may be null; nothing is then restored or stored. Otherwise it must outlive the form,
// since the destructor writes to it. EnableControls must not be called from here: it leads to
// UpdateActions, which is pure virtual and has no derived override to run yet.
TServiceListForm::TServiceListForm(const std::vector<TColumn>& aColumns, TKept aKept, TAbstractSettings* aSettings,
                                   QWidget* aParent)
    : TModalForm(aParent), fColumns(aColumns), fKept(std::move(aKept)), fSettings(aSettings) {
  setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
  ApplySystemFont(this, 0);
  vstView = new QTreeWidget(this);
  vstView->setObjectName("vstView");
  vstView->setRootIsDecorated(false);
  vstView->setSelectionMode(QAbstractItemView::ExtendedSelection);
  vstView->setSelectionBehavior(QAbstractItemView::SelectRows);
  vstView->setEditTriggers(QAbstractItemView::NoEditTriggers);
  vstView->setAllColumnsShowFocus(true);
  vstView->setColumnCount(static_cast<int>(fColumns.size()));
  QStringList titles;
  int width = 0;
  for (size_t i = 0; i < fColumns.size(); ++i) {
    titles << fColumns[i].Title;
    vstView->setColumnWidth(static_cast<int>(i), fColumns[i].Width);
    width += fColumns[i].Width;
  }
  vstView->setHeaderLabels(titles);
  vstView->header()->setStretchLastSection(true);
  vstView->setMinimumWidth(width + 24);
  vstView->setContextMenuPolicy(Qt::CustomContextMenu);
  pmView = new QMenu(this);
  pmView->setObjectName("pmView");
  // The position of this signal is relative to the viewport of a scrolling widget, so it is mapped
  // from there; mapping from the tree itself would be off by the height of the header.
  connect(vstView, &QWidget::customContextMenuRequested, this,
          [this](const QPoint& aAt) { pmView->popup(vstView->viewport()->mapToGlobal(aAt)); });

  fSorter = new TStringTreeSorter(vstView);
  fSorter->DefaultSortColumn = 0;
  // A column number outside the table counts as text.
  fSorter->OnGetColumnType = [this](int aColumn) {
    return aColumn >= 0 && aColumn < static_cast<int>(fColumns.size()) && fColumns[static_cast<size_t>(aColumn)].Numeric
               ? TColumnSortType::ctInteger
               : TColumnSortType::ctString;
  };
  if (fSettings) {
    const int column = fSettings->ReadInteger(fKept.Section, "sortcolumn", 0);
    if (column > 0 && column < static_cast<int>(fColumns.size())) fSorter->HeaderClick(column);
    // Despite its name, "sortasc" holds 1 for a descending sort and 0 for an ascending one, as the
    // destructor writes it. A stored 1 is restored by one more click on the column already sorted
    // by, so this must follow the choice of the column.
    if (fSettings->ReadInteger(fKept.Section, "sortasc", 0) != 0) fSorter->HeaderClick(fSorter->SortColumn());
    typara::TLayoutManager::LoadColumns(*fSettings, vstView, fKept.Section, typara::cfAllColumnFlags);
  }

  pbLoading = new QProgressBar(this);
  pbLoading->setObjectName("pbLoading");
  pbLoading->setRange(0, 0);  // a running marquee
  pbLoading->setTextVisible(false);
  pbLoading->setFixedWidth(173);
  sbStatus = new QStatusBar(this);
  sbStatus->setObjectName("sbStatus");
  sbStatus->setSizeGripEnabled(false);
  btnHelp = new QPushButton("&Help", this);
  btnHelp->setObjectName("btnHelp");
  btnClose = new QPushButton("&Close", this);
  btnClose->setObjectName("btnClose");
  SetCancelButton(btnClose);
  connect(btnClose, &QPushButton::clicked, this, [this] { SetModalResult(mrCancel); });
  connect(btnHelp, &QPushButton::clicked, this, [this] { OpenHelpTopic(fKept.HelpContext); });

  auto* list = new QGridLayout;
  list->addWidget(vstView, 0, 0);
  list->addWidget(pbLoading, 0, 0, Qt::AlignCenter);
  fButtons = new QHBoxLayout;
  fButtons->addStretch();
  fButtons->addWidget(btnHelp);
  fButtons->addWidget(btnClose);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(4, 4, 4, 0);
  layout->addLayout(list, 1);
  layout->addLayout(fButtons);
  layout->addWidget(sbStatus);
  // Passes the present state back in, so the marquee stays as it is and only the actions are
  // judged again for the new selection.
  connect(vstView, &QTreeWidget::itemSelectionChanged, this, [this] { EnableControls(fGuiEnabled); });
}

void TServiceListForm::showEvent(QShowEvent* aEvent) {
  // The placement as the user left it, over the size the dialog gives itself; before the window
  // appears, and only the first time.
  if (!fPlaced && fSettings) typara::TLayoutManager::RestoreFormPlacement(*fSettings, "forms", fKept.FormName, *this, false);
  fPlaced = true;
  TModalForm::showEvent(aEvent);
}

// The tree can still be read here, because child widgets are deleted by the base class destructor,
// which runs after this body.
TServiceListForm::~TServiceListForm() {
  if (fSettings) {
    fSettings->WriteInteger(fKept.Section, "sortcolumn", fSorter->SortColumn());
    fSettings->WriteInteger(fKept.Section, "sortasc", fSorter->Ascending() ? 0 : 1);
    typara::TLayoutManager::SaveColumns(*fSettings, vstView, fKept.Section, typara::cfAllColumnFlags);
    if (fKept.StorePlacement) typara::TLayoutManager::StoreFormPlacement(*fSettings, "forms", fKept.FormName, *this);
  }
}

// The button takes its text from the action once and follows its enabled and visible state
// afterwards.
QPushButton* TServiceListForm::AddActionButton(QAction* aAction, const char* aObjectName) {
  auto* button = new QPushButton(aAction->text(), this);
  button->setObjectName(aObjectName);
  button->setEnabled(aAction->isEnabled());
  connect(aAction, &QAction::changed, button, [button, aAction] {
    button->setEnabled(aAction->isEnabled());
    button->setVisible(aAction->isVisible());
  });
  connect(button, &QPushButton::clicked, aAction, &QAction::trigger);
  // Help and Close are the last two items, so count() - 2 is the place just before Help. With the
  // stretch, Help and Close present, the first button goes to index 1 and the next to index 2:
  // buttons stand from left to right in the order they are added.
  fButtons->insertWidget(fButtons->count() - 2, button);
  return button;
}

void TServiceListForm::EnableControls(bool aEnabled) {
  // Set before UpdateActions runs, so that an override asking GuiEnabled() sees the new state.
  fGuiEnabled = aEnabled;
  pbLoading->setVisible(!aEnabled);
  UpdateActions();
}

// Request numbers must grow with time. With answer 7 shown, a late answer 6 returns false and
// changes nothing, and aSet stays with the caller; 7 again or 8 replaces the rows, and the set is
// then moved out of aSet.
bool TServiceListForm::ShowAnswer(int32_t aRequestId, std::unique_ptr<TVirtualResultSet>& aSet,
                                  const std::function<void(QTreeWidgetItem& aItem, TDBRow& aRow)>& aFill,
                                  const std::function<std::string(int32_t aRows)>& aStatusText) {
  if (aRequestId < fCurrViewId) return false;
  fCurrViewId = aRequestId;
  vstView->clear();
  // These pointers lead into the old set, so they are dropped before that set is replaced.
  // Pointers got earlier from RowOf become invalid at the same point.
  fRows.clear();
  fDataSet = std::move(aSet);
  // A null answer is shown as a list without rows, and DataSet() still returns an object
  // afterwards.
  if (!fDataSet) fDataSet = std::make_unique<TVirtualResultSet>();
  QList<QTreeWidgetItem*> items;
  TDBRow* row = nullptr;
  fDataSet->Rewind();
  while (fDataSet->FetchRow(row)) {
    auto* item = new QTreeWidgetItem;
    // The index is taken before the row is added, so the first item gets 0. It sits under its own
    // role in column 0, apart from the text that aFill writes.
    item->setData(0, Qt::UserRole + 1, static_cast<int>(fRows.size()));
    fRows.push_back(row);
    aFill(*item, *row);
    items << item;
  }
  vstView->addTopLevelItems(items);
  fSorter->ReSort();
  sbStatus->showMessage(ToQ(aStatusText(static_cast<int32_t>(fRows.size()))));
  // Comes last, so that UpdateActions judges the new rows and not a half-filled tree.
  EnableControls(true);
  return true;
}

void TServiceListForm::SetCell(QTreeWidgetItem& aItem, int aColumn, const std::string& aText) {
  aItem.setText(aColumn, ToQ(aText));
}

void TServiceListForm::SetCell(QTreeWidgetItem& aItem, int aColumn, const std::string& aText, int64_t aSortValue) {
  SetCell(aItem, aColumn, aText);
  // The number is kept as decimal text beside the visible one: a cell showing "1.5 MB" can sort by
  // 1572864.
  aItem.setData(aColumn, kSortTextRole, QString::number(aSortValue));
}

// An index outside the shown set gives nullptr. The row belongs to fDataSet and is valid until the
// next accepted answer.
TDBRow* TServiceListForm::RowOf(int32_t aIndex) const {
  return aIndex >= 0 && aIndex < static_cast<int32_t>(fRows.size()) ? fRows[static_cast<size_t>(aIndex)] : nullptr;
}

// Walks the tree from top to bottom but returns row indexes, not positions. If sorting shows rows
// 2, 0, 1 and the first and last lines are selected, the result is 2, 1.
std::vector<int32_t> TServiceListForm::RowsInTreeOrder(bool aSelectedOnly) const {
  std::vector<int32_t> rows;
  for (int i = 0; i < vstView->topLevelItemCount(); ++i) {
    QTreeWidgetItem* item = vstView->topLevelItem(i);
    if (aSelectedOnly && !item->isSelected()) continue;
    rows.push_back(item->data(0, Qt::UserRole + 1).toInt());
  }
  return rows;
}

// Writes the column count, the row count, the column names and then the values row by row with no
// mark between rows, so each row needs exactly one value per column. Two columns and three rows
// make two names and six values. An integer such as 3000000000 lies above INT32_MAX and goes out
// in 64 bits.
std::unique_ptr<TVirtualResultSet> TServiceListForm::DemoSet(const std::vector<std::string>& aColumns,
                                                             const std::vector<std::vector<TDemoValue>>& aRows) {
  TBinarySerializer s;
  s.WriteInteger(static_cast<int32_t>(aColumns.size()));
  s.WriteInteger(static_cast<int32_t>(aRows.size()));
  for (const std::string& name : aColumns) s.WriteString(name);
  for (const auto& row : aRows) {
    for (const TDemoValue& value : row) {
      if (const auto* i = std::get_if<int64_t>(&value)) {
        // As the service writes them: 32-bit integers where they fit.
        if (*i >= INT32_MIN && *i <= INT32_MAX) s.WriteInteger(static_cast<int32_t>(*i));
        else s.WriteInt64(*i);
      }
      else if (const auto* t = std::get_if<std::string>(&value)) s.WriteString(*t);
      else s.WriteNull();
    }
  }
  auto set = std::make_unique<TVirtualResultSet>();
  const std::string data = s.AsRawByteString();
  // Reading the bytes back through DeSerialize gives the demonstration rows the same form as a set
  // that came in serialized.
  set->DeSerialize(data);
  return set;
}

std::string TServiceListForm::StatusText() const { return FromQ(sbStatus->currentMessage()); }

}  // namespace vm::app
