/*
 * Fills a context menu with one checkable item per model column each time the header asks for a
 * menu, so the ticks follow the tree's current state. Clicking an item shows or hides its column,
 * and the owner's callbacks then hear of it.
 */
#include "app/fonttreeview/headerpopup.h"

#include <QHeaderView>
#include <QTreeView>
#include <stdexcept>

namespace vm::app {

namespace {

// A null owner fails the cast too and throws. The constructor calls this for the base class
// argument, so a wrong owner is rejected before any menu exists.
QTreeView* TreeOf(QObject* aOwner) {
  auto* tree = qobject_cast<QTreeView*>(aOwner);
  if (!tree) throw std::invalid_argument("TTreeViewHeaderPopup can only be used on tree views and their descendants!");
  return tree;
}

}  // namespace

TTreeViewHeaderPopup::TTreeViewHeaderPopup(QObject* aOwner) : QMenu(TreeOf(aOwner)), fTreeView(TreeOf(aOwner)) {
  setObjectName("HeaderPopup");
  QHeaderView* header = fTreeView->header();
  header->setContextMenuPolicy(Qt::CustomContextMenu);
  connect(header, &QHeaderView::customContextMenuRequested, this, [this, header](const QPoint& aPos) {
    Rebuild();
    popup(header->mapToGlobal(aPos));
  });
}

void TTreeViewHeaderPopup::Rebuild() {
  clear();
  QAbstractItemModel* model = fTreeView->model();
  const int columns = model ? model->columnCount() : 0;
  for (int c = 0; c < columns; ++c) {
    QAction* item = addAction(model->headerData(c, Qt::Horizontal, Qt::DisplayRole).toString());
    item->setCheckable(true);
    item->setChecked(!fTreeView->isColumnHidden(c));
    item->setData(c);
    connect(item, &QAction::triggered, this, [this, item] { Toggle(item); });
  }
  if (OnRestoreColumns) {
    addSeparator();
    QAction* restore = addAction(tr("Restore Columns"));
    connect(restore, &QAction::triggered, this, [this] {
      OnRestoreColumns();
      if (OnColumnsChanged) OnColumnsChanged();
    });
  }
}

// Qt flips a checkable action before it emits triggered, so isChecked() is already the wanted
// state. With one column visible the count is 1, and the tick is put back instead of hiding it.
void TTreeViewHeaderPopup::Toggle(QAction* aItem) {
  const int column = aItem->data().toInt();
  if (aItem->isChecked()) {
    fTreeView->setColumnHidden(column, false);
  } else {
    int visible = 0;
    for (int c = 0; c < fTreeView->model()->columnCount(); ++c) visible += fTreeView->isColumnHidden(c) ? 0 : 1;
    if (visible > 1) fTreeView->setColumnHidden(column, true);
    else aItem->setChecked(true);
  }
  if (OnColumnsChanged) OnColumnsChanged();
}

}  // namespace vm::app
