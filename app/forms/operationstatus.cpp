/*
 * Collects font operation issues in fIssues and shows them through a model that holds only a
 * reference to that deque. Feedback and Add append at the back, KeepNewest trims the front, and
 * Changed then resets the model and rewrites the count, so whatever alters fIssues has to end in
 * Changed. The model mirrors the index to put the newest issue on top. The constructor hooks
 * Feedback into the font operator and restores the header's state; the destructor unhooks it and
 * stores that state while the view still exists.
 */
#include "app/forms/operationstatus.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QVBoxLayout>

#include "app/Ncl/languagehandlers.h"
#include "app/Ncl/languagemanager.h"
#include "app/typara/fontoperator.h"
#include "app/typara/layoutmanager.h"
#include "service/db/virtualset.h"

namespace vm::app {

namespace {

const TNumberSnippetRec kIssues{"TextIssuesNumber", "%d issue", "%d issues"};
constexpr const char* kSection = "fontstatus";
constexpr int kColumns = 3;

}  // namespace

std::string WorkItemStatusText(int32_t aStatus) {
  // The position is the status value, so an entry inserted in the middle would shift the texts
  // after it. Status 6 gives "System protected" and 15 "Similar loaded"; 17 has no text and keeps
  // its place with a null.
  static const char* const kTexts[] = {
      "Processing...",  "Succeeded",    "Installation failed", "Uninstall failed", "Load failed",
      "Unload failed",  "System protected", "User protected",  "Already exists",  "Not available",
      "Not found",      "Similar installed", "Access denied",  "Still active",    "Delete failed",
      "Similar loaded", "Same collection", nullptr,            "Client not allowed", "Move failed",
      "Copy failed",    "No client available"};
  // The range test must precede the table access. Negative values, 22 and above, and the gap at 17
  // all end in "Unknown".
  if (aStatus < 0 || aStatus >= static_cast<int32_t>(std::size(kTexts)) || kTexts[aStatus] == nullptr) return "Unknown";
  return kTexts[aStatus];
}

std::string OperationCaption(int32_t aOperation) {
  // Values outside 0 to 255 are turned away before the cast to the enumeration.
  if (aOperation < 0 || aOperation > 255) return {};
  std::string verb = typara::FontOperationVerb(static_cast<TFontOperation>(aOperation));
  // Plain ASCII arithmetic that needs a lower-case first letter: 'i' is 105 - 97 + 65 = 73, which
  // is 'I'. The test for an empty verb guards verb[0].
  if (!verb.empty()) verb[0] = static_cast<char>(verb[0] - 'a' + 'A');
  return verb;
}

int TOperationIssuesModel::rowCount(const QModelIndex& aParent) const {
  // A valid parent is an issue row, and these have no children. Answering 0 keeps the tree view
  // from treating the rows as nested.
  return aParent.isValid() ? 0 : static_cast<int>(fIssues.size());
}

int TOperationIssuesModel::columnCount(const QModelIndex& aParent) const { return aParent.isValid() ? 0 : kColumns; }

QVariant TOperationIssuesModel::data(const QModelIndex& aIndex, int aRole) const {
  // The deque is read live and may already be shorter than the view believes, after a trim or a
  // clear but before the reset, so the row is checked against its present size.
  if (!aIndex.isValid() || aIndex.row() >= static_cast<int>(fIssues.size())) return {};
  if (aRole == Qt::TextAlignmentRole && aIndex.column() == 2)
    return QVariant::fromValue(Qt::AlignRight | Qt::AlignVCenter);
  if (aRole != Qt::DisplayRole) return {};
  // Reverses the order, as the deque is oldest first: with three issues, row 0 reads index 2 and
  // row 2 reads index 0.
  const TFontOperationIssue& issue = fIssues[fIssues.size() - 1 - static_cast<size_t>(aIndex.row())];
  switch (aIndex.column()) {
    case 0: return ToQ(issue.fFontName);
    case 1: return ToQ(OperationCaption(issue.fOperation));
    default: return ToQ(WorkItemStatusText(issue.fStatus));
  }
}

QVariant TOperationIssuesModel::headerData(int aSection, Qt::Orientation aOrientation, int aRole) const {
  if (aOrientation != Qt::Horizontal) return {};
  // Aligns the "Reason" title to the right like the cells below it in data().
  if (aRole == Qt::TextAlignmentRole && aSection == 2) return QVariant::fromValue(Qt::AlignRight | Qt::AlignVCenter);
  if (aRole != Qt::DisplayRole) return {};
  static const char* const kTitles[kColumns] = {"Name", "Operation", "Reason"};
  return aSection >= 0 && aSection < kColumns ? QVariant(kTitles[aSection]) : QVariant();
}

TOperationStatusForm::TOperationStatusForm(TOperationStatusServices aServices, QWidget* aParent)
    : TVMBaseForm(aParent), fServices(aServices) {
  setObjectName("OperationStatusForm");
  setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint | Qt::WindowMinMaxButtonsHint);
  setWindowTitle("Font Operation Status");
  ApplySystemFont(this, 0);
  resize(680, 379);
  fModel = new TOperationIssuesModel(fIssues, this);
  vstStatus = new QTreeView(this);
  vstStatus->setObjectName("vstStatus");
  vstStatus->setModel(fModel);
  vstStatus->setRootIsDecorated(false);
  vstStatus->setUniformRowHeights(true);
  vstStatus->setSelectionBehavior(QAbstractItemView::SelectRows);
  vstStatus->setAllColumnsShowFocus(true);
  vstStatus->setEditTriggers(QAbstractItemView::NoEditTriggers);
  vstStatus->header()->setSectionsMovable(true);
  vstStatus->header()->setSortIndicatorShown(true);
  vstStatus->header()->setStretchLastSection(false);
  // Starting widths for a first run; RestoreState runs later and replaces them with saved ones.
  vstStatus->setColumnWidth(0, 300);
  vstStatus->setColumnWidth(1, 125);
  vstStatus->setColumnWidth(2, 150);
  btnClear = new QPushButton("Clear", this);
  btnClear->setObjectName("btnClear");
  btnClose = new QPushButton("Close", this);
  btnClose->setObjectName("btnClose");
  sbStatusBar = new QStatusBar(this);
  sbStatusBar->setObjectName("sbStatusBar");
  sbStatusBarLabel = new QLabel(sbStatusBar);
  sbStatusBarLabel->setObjectName("sbStatusBarLabel");
  sbStatusBar->addWidget(sbStatusBarLabel);
  auto* buttons = new QHBoxLayout;
  buttons->addWidget(btnClear);
  buttons->addStretch();
  buttons->addWidget(btnClose);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(6, 6, 6, 0);
  layout->addWidget(vstStatus, 1);
  layout->addLayout(buttons);
  layout->addWidget(sbStatusBar);
  connect(btnClear, &QPushButton::clicked, this, [this] { Clear(); });
  // Hiding keeps the issues and the feedback hook, so the next delivery brings the dialog back
  // with the earlier issues still listed.
  connect(btnClose, &QPushButton::clicked, this, [this] { hide(); });
  if (fServices.FontOperator)
    fServices.FontOperator->SetOnFeedback(typara::TFontOperatorFeedback::Of<&TOperationStatusForm::Feedback>(this));
  // Runs once the view and its default widths exist. Changed follows to give the status bar its
  // first count.
  RestoreState();
  Changed();
}

TOperationStatusForm::~TOperationStatusForm() {
  // Unhooked first, so that no delivery can reach a form already being taken apart.
  if (fServices.FontOperator) fServices.FontOperator->SetOnFeedback({});
  // Has to come before the view is deleted, because the column state and sort indicator are read
  // from its header.
  StoreState();
  // The view and its model go while the issues they read still exist (child widgets would
  // otherwise be destroyed by the base, after the members).
  delete vstStatus;
  delete fModel;
}

void TOperationStatusForm::RestoreState() {
  if (fServices.LayoutManager) fServices.LayoutManager->RestoreFormPlacement("forms", "fontstatus", *this, false);
  if (!fServices.Settings) return;
  TAbstractSettings& s = *fServices.Settings;
  const QByteArray columns = QByteArray::fromBase64(QByteArray::fromStdString(s.ReadString(kSection, "columns", "")));
  // Without a saved state the constructor's widths stay.
  if (!columns.isEmpty()) vstStatus->header()->restoreState(columns);
  const int ppi = s.ReadInteger(kSection, "ppi", 0);
  // Saved widths are pixels at the resolution of that time. A column of 300 stored at 96 ppi
  // becomes 300 * 144 / 96 = 450 on a 144 ppi screen; a missing entry reads as 0 and scales
  // nothing.
  if (ppi > 0 && ppi != ScreenPPI())
    for (int c = 0; c < kColumns; ++c) vstStatus->setColumnWidth(c, MulDiv(vstStatus->columnWidth(c), ScreenPPI(), ppi));
  const int column = s.ReadInteger(kSection, "sortcolumn", 0);
  // Follows restoreState, which brings a sort indicator of its own. Mind the coding of "sortasc":
  // 0 is ascending and 1 descending, here and in StoreState.
  vstStatus->header()->setSortIndicator(column, s.ReadInteger(kSection, "sortasc", 0) == 0 ? Qt::AscendingOrder
                                                                                           : Qt::DescendingOrder);
}

void TOperationStatusForm::StoreState() {
  if (fServices.LayoutManager) fServices.LayoutManager->StoreFormPlacement("forms", "fontstatus", *this);
  if (!fServices.Settings) return;
  TAbstractSettings& s = *fServices.Settings;
  s.WriteString(kSection, "columns", vstStatus->header()->saveState().toBase64().toStdString());
  // Belongs to the widths just written; RestoreState needs it to rescale them.
  s.WriteInteger(kSection, "ppi", ScreenPPI());
  s.WriteInteger(kSection, "sortcolumn", vstStatus->header()->sortIndicatorSection());
  s.WriteInteger(kSection, "sortasc", vstStatus->header()->sortIndicatorOrder() == Qt::AscendingOrder ? 0 : 1);
}

void TOperationStatusForm::Feedback(TVirtualResultSet* aFeedback) {
  if (!isVisible()) show();
  if (fServices.IssuesLabel) fServices.IssuesLabel->show();
  TDBRow* row = nullptr;
  // Reading starts at the first row wherever the set's position was before.
  aFeedback->Rewind();
  while (aFeedback->FetchRow(row)) {
    // Rows are appended in delivery order, so the last row of a delivery appears at the top.
    fIssues.push_back({row->GetFieldByIndex(typara::kFeedbackFontName)->GetAsWideString(),
                       static_cast<TFontOperation>(row->GetFieldByIndex(typara::kFeedbackOperation)->GetAsInteger()),
                       row->GetFieldByIndex(typara::kFeedbackStatus)->GetAsInteger()});
  }
  // Called once after the loop, so a delivery of many rows resets the model a single time.
  KeepNewest();
}

void TOperationStatusForm::Add(std::string aFontName, TFontOperation aOperation, int32_t aStatus) {
  // Unlike Feedback, this leaves the dialog and the issues label as they are, shown or hidden.
  fIssues.push_back({std::move(aFontName), aOperation, aStatus});
  KeepNewest();
}

// Drops from the front, where the oldest issues are: 53 entries lose three. It is a loop because
// one delivery can exceed the limit by more than one. Changed runs even if nothing was dropped,
// since the callers have just added issues.
void TOperationStatusForm::KeepNewest() {
  while (fIssues.size() > kMaxIssues) fIssues.pop_front();
  Changed();
}

void TOperationStatusForm::Clear() {
  fIssues.clear();
  // The label is shown while there are issues, so it goes with them; the dialog itself stays open.
  if (fServices.IssuesLabel) fServices.IssuesLabel->hide();
  Changed();
}

void TOperationStatusForm::PrepareScreenShot() {
  fIssues.push_back({"DejaVu Serif Condensed", foLoad, 15});  // similar loaded
  fIssues.push_back({"Nimbus Sans", foUninstall, 6});  // system protected
  // The samples join whatever issues exist already. "Nimbus Sans", pushed last, is shown above
  // "DejaVu Serif Condensed".
  KeepNewest();
  btnClose->setFocus();
}

std::string TOperationStatusForm::CellText(int aRow, int aColumn) const {
  if (aColumn < 0 || aColumn >= kColumns) return "<UNDEFINED>";
  // A row out of range makes index() return an invalid index, for which data() gives an empty
  // value; the result is then an empty string, not "<UNDEFINED>".
  return FromQ(fModel->data(fModel->index(aRow, aColumn), Qt::DisplayRole).toString());
}

std::string TOperationStatusForm::CountText() const { return FromQ(sbStatusBarLabel->text()); }

void TOperationStatusForm::Changed() {
  // A full reset fits because a new issue on top shifts every row below it. The view loses its
  // selection each time.
  fModel->Reset();
  sbStatusBarLabel->setText(ToQ(FormatCountSnippet(kIssues, static_cast<int32_t>(fIssues.size()))));
}

}  // namespace vm::app
