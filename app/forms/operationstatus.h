#pragma once
// "Font Operation Status": the fonts for which the service reported a problem during a font
// operation, each with the operation and the reason, newest first; the newest 50 are kept. The
// dialog installs itself as the font operator module's one feedback listener, comes up (modeless)
// on every delivery and shows the main window's issues label; "Clear" empties it and hides the
// label, "Close" only hides it.
//
// Settings: "fontstatus"/"columns" (the header's state, base64) and "ppi", "sortcolumn" and
// "sortasc" (the sort glyph only: the dialog sorts nothing); its placement through the layout
// manager under "forms"/"fontstatus". Main thread only.
#include <QAbstractTableModel>
#include <QLabel>
#include <QPushButton>
#include <QStatusBar>
#include <QTreeView>
#include <cstdint>
#include <deque>
#include <string>

#include "app/baseforms/vmbase.h"
#include "clientlib/glintapi/fontoperator.h"
#include "common/utils/settings.h"

namespace vm {
class TVirtualResultSet;
namespace typara {
class TTyparaFontOperator;
class TLayoutManager;
}  // namespace typara
}  // namespace vm

namespace vm::app {

struct TFontOperationIssue {
  std::string fFontName;
  TFontOperation fOperation;
  int32_t fStatus;  // TWorkItemStatus
};

// The reason text of a work-item status ("Unknown" for a value without one).
std::string WorkItemStatusText(int32_t aStatus);
// The operation as shown: its verb with a capital ("Install", "Temporary load"); empty for the
// group removals.
std::string OperationCaption(int32_t aOperation);

class TOperationIssuesModel : public QAbstractTableModel {
  Q_OBJECT

 public:
  explicit TOperationIssuesModel(const std::deque<TFontOperationIssue>& aIssues, QObject* aParent)
      : QAbstractTableModel(aParent), fIssues(aIssues) {}
  int rowCount(const QModelIndex& aParent = {}) const override;
  int columnCount(const QModelIndex& aParent = {}) const override;
  QVariant data(const QModelIndex& aIndex, int aRole) const override;
  QVariant headerData(int aSection, Qt::Orientation aOrientation, int aRole) const override;
  void Reset() {
    beginResetModel();
    endResetModel();
  }

 private:
  const std::deque<TFontOperationIssue>& fIssues;
};

struct TOperationStatusServices {
  typara::TTyparaFontOperator* FontOperator = nullptr;
  TAbstractSettings* Settings = nullptr;
  typara::TLayoutManager* LayoutManager = nullptr;
  // The main window's status-bar label, shown while there are issues.
  QWidget* IssuesLabel = nullptr;
};

class TOperationStatusForm : public TVMBaseForm {
  Q_OBJECT

 public:
  static constexpr size_t kMaxIssues = 50;

  explicit TOperationStatusForm(TOperationStatusServices aServices, QWidget* aParent = nullptr);
  ~TOperationStatusForm() override;

  // The font operator's feedback: one issue per row, the dialog and the issues label shown.
  void Feedback(TVirtualResultSet* aFeedback);
  void Add(std::string aFontName, TFontOperation aOperation, int32_t aStatus);
  void Clear();
  // Two demonstration issues for help screenshots.
  void PrepareScreenShot();

  const std::deque<TFontOperationIssue>& Issues() const { return fIssues; }
  // The cell text of row aRow (newest first) and aColumn, "<UNDEFINED>" for an unknown column.
  std::string CellText(int aRow, int aColumn) const;
  std::string CountText() const;

  QTreeView* vstStatus;
  QPushButton* btnClear;
  QPushButton* btnClose;
  QStatusBar* sbStatusBar;
  QLabel* sbStatusBarLabel;

 private:
  void KeepNewest();
  void Changed();
  void RestoreState();
  void StoreState();

  TOperationStatusServices fServices;
  std::deque<TFontOperationIssue> fIssues;  // oldest first
  TOperationIssuesModel* fModel;
};

}  // namespace vm::app
