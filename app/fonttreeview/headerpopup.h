#pragma once
// The popup menu on a tree view's header that shows and hides its columns, one ticked item per
// column in column order, and ends with "Restore Columns" when the owner can restore them. The
// last visible column always stays.
#include <QMenu>
#include <functional>

class QTreeView;

namespace vm::app {

class TTreeViewHeaderPopup : public QMenu {
  Q_OBJECT

 public:
  // aOwner must be a tree view (std::invalid_argument otherwise); the menu opens on its header.
  explicit TTreeViewHeaderPopup(QObject* aOwner);
  // Fills the menu as it opens.
  void Rebuild();

  // Restores the default columns; when set, the menu ends with "Restore Columns".
  std::function<void()> OnRestoreColumns;
  // A column was shown or hidden: the owner stores its column layout.
  std::function<void()> OnColumnsChanged;

 private:
  void Toggle(QAction* aItem);
  QTreeView* fTreeView;
};

}  // namespace vm::app
