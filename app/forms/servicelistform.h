#pragma once
// The base of the dialogs that show one list the service keeps (registry issues, ignored fonts):
// a sortable multi-select tree over the rows of the last answer, a running marquee over the tree
// while a request is on its way, a status bar and a row of buttons. It keeps the sort column and
// direction in its settings section, refuses an answer older than the one shown, and enables its
// actions through one check (UpdateActions) whenever the state or the selection changes. Its
// placement is restored from "forms" / its form name (and stored again when it closes, where the
// dialog keeps it), its columns (visibility, width, order) kept in the same section as the sort,
// and Help opens its help page.
#include <QAction>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QStatusBar>
#include <QTreeWidget>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "app/baseforms/modalform.h"
#include "app/typara/vstsorter.h"
#include "common/utils/settings.h"
#include "service/db/virtualset.h"

namespace vm::app {

class TServiceListForm : public TModalForm {
  Q_OBJECT

 public:
  struct TColumn {
    const char* Title;
    int Width;
    bool Numeric;  // sorted by the number kept beside the text (see SetCell)
  };

  ~TServiceListForm() override;

  // The rows' indexes in the shown set, of the selected rows or of all, in tree order.
  std::vector<int32_t> RowsInTreeOrder(bool aSelectedOnly) const;
  bool GuiEnabled() const { return fGuiEnabled; }
  int32_t CurrViewId() const { return fCurrViewId; }
  TVirtualResultSet* DataSet() const { return fDataSet.get(); }
  std::string StatusText() const;

  QTreeWidget* vstView;
  QProgressBar* pbLoading;
  QStatusBar* sbStatus;
  QPushButton* btnHelp;
  QPushButton* btnClose;
  QMenu* pmView;
  TStringTreeSorter* fSorter;

 protected:
  // What the dialog keeps, and where: aSection holds the sort keys ("sortcolumn", "sortasc") and the
  // columns, "forms" / aFormName the placement (stored on closing only with aStorePlacement).
  struct TKept {
    std::string Section;
    std::string FormName;
    bool StorePlacement;
    int32_t HelpContext;
  };
  TServiceListForm(const std::vector<TColumn>& aColumns, TKept aKept, TAbstractSettings* aSettings, QWidget* aParent);

  // Adds a button bound to aAction (enabled and triggered with it) before the help button.
  QPushButton* AddActionButton(QAction* aAction, const char* aObjectName);
  // Sets the tree's state and refreshes the actions; the marquee shows exactly while it is off.
  void EnableControls(bool aEnabled);
  virtual void UpdateActions() = 0;
  void showEvent(QShowEvent* aEvent) override;

  // An answer with aRequestId: false when it is older than the one shown (it is then refused).
  // Otherwise shows its rows (aFill writes each row's cells), sorts them and sets the status text.
  bool ShowAnswer(int32_t aRequestId, std::unique_ptr<TVirtualResultSet>& aSet,
                  const std::function<void(QTreeWidgetItem& aItem, TDBRow& aRow)>& aFill,
                  const std::function<std::string(int32_t aRows)>& aStatusText);
  // A cell's text, and for a numeric column the number it sorts by.
  static void SetCell(QTreeWidgetItem& aItem, int aColumn, const std::string& aText);
  // A cell that sorts by aSortValue rather than by its text.
  static void SetCell(QTreeWidgetItem& aItem, int aColumn, const std::string& aText, int64_t aSortValue);
  // A set in the service's transfer form, for the demonstration rows of help screenshots: a value
  // is null, an integer or a text.
  using TDemoValue = std::variant<std::monostate, int64_t, std::string>;
  static std::unique_ptr<TVirtualResultSet> DemoSet(const std::vector<std::string>& aColumns,
                                                    const std::vector<std::vector<TDemoValue>>& aRows);
  // The row of the shown set that a tree item holds.
  TDBRow* RowOf(int32_t aIndex) const;

 private:
  std::vector<TColumn> fColumns;
  TKept fKept;
  TAbstractSettings* fSettings;
  QHBoxLayout* fButtons;
  std::unique_ptr<TVirtualResultSet> fDataSet;
  std::vector<TDBRow*> fRows;  // rows of fDataSet by index
  int32_t fCurrViewId = 0;
  bool fGuiEnabled = false;
  bool fPlaced = false;
};

}  // namespace vm::app
