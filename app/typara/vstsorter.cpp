#include "app/typara/vstsorter.h"

#include <QHeaderView>
#include <QTreeWidget>
#include <algorithm>
#include <climits>

#include "app/Ncl/languagehandlers.h"
#include "common/utils/strings.h"

namespace vm::app {

namespace {
int64_t IntegerOf(const QString& aText) {
  bool ok = false;
  const qlonglong value = aText.toLongLong(&ok);
  return ok ? value : INT_MAX;
}
}  // namespace

TStringTreeSorter::TStringTreeSorter(QTreeWidget* aTree) : QObject(aTree), fTree(aTree) {
  fTree->setSortingEnabled(false);
  fTree->header()->setSectionsClickable(true);
  connect(fTree->header(), &QHeaderView::sectionClicked, this, [this](int aColumn) { HeaderClick(aColumn); });
}

void TStringTreeSorter::HeaderClick(int aColumn) {
  if (aColumn < 0) return;
  if (aColumn == fSortColumn) fAscending = !fAscending;
  else {
    fSortColumn = aColumn;
    fAscending = true;
  }
  ReSort();
  if (QTreeWidgetItem* focused = fTree->currentItem()) fTree->scrollToItem(focused);
}

void TStringTreeSorter::ReSort() {
  const TColumnSortType type = OnGetColumnType ? OnGetColumnType(fSortColumn) : TColumnSortType::ctString;
  const int column = fSortColumn;
  const int fallback = DefaultSortColumn;
  auto shown = [](QTreeWidgetItem* aItem, int aColumn) {
    const QVariant sortText = aItem->data(aColumn, kSortTextRole);
    return sortText.isValid() ? sortText.toString() : aItem->text(aColumn);
  };
  auto text = [&](QTreeWidgetItem* aItem, int aColumn) { return FromQ(shown(aItem, aColumn)); };
  auto compare = [&](QTreeWidgetItem* a, QTreeWidgetItem* b) {
    int result = 0;
    if (type == TColumnSortType::ctInteger) {
      const int64_t x = IntegerOf(shown(a, column)), y = IntegerOf(shown(b, column));
      result = x < y ? -1 : (x > y ? 1 : 0);
    } else {
      result = CompareTextAscii(text(a, column), text(b, column));
    }
    if (result == 0 && fallback >= 0 && fallback != column) result = CompareTextAscii(text(a, fallback), text(b, fallback));
    return result;
  };
  QTreeWidgetItem* current = fTree->currentItem();
  std::vector<QTreeWidgetItem*> items;
  while (fTree->topLevelItemCount() > 0) items.push_back(fTree->takeTopLevelItem(0));
  std::stable_sort(items.begin(), items.end(), [&](QTreeWidgetItem* a, QTreeWidgetItem* b) {
    const int r = compare(a, b);
    return fAscending ? r < 0 : r > 0;
  });
  for (QTreeWidgetItem* item : items) fTree->addTopLevelItem(item);
  if (current) fTree->setCurrentItem(current);
  fTree->header()->setSortIndicator(column, fAscending ? Qt::AscendingOrder : Qt::DescendingOrder);
}

}  // namespace vm::app
