#pragma once
// TStringTreeSorter: sorts the top-level rows of a tree view of the small list forms by the
// clicked header column. A click on the sorted column toggles the direction; a click on another
// column sorts ascending by it. Text columns compare case-insensitively (ASCII letters folded);
// integer columns compare as numbers, a text that is not an integer counting as 2147483647. Equal
// rows are ordered by the default sort column's text when one is set. A cell compares by its
// kSortTextRole data when it holds one (a byte count beside its "2.00 KB"), else by its text.
#include <QObject>
#include <Qt>
#include <functional>

class QTreeWidget;

namespace vm::app {

inline constexpr int kSortTextRole = Qt::UserRole + 100;

enum class TColumnSortType : uint8_t { ctString = 0, ctInteger = 1, ctCustom = 2 };

class TStringTreeSorter : public QObject {
  Q_OBJECT

 public:
  explicit TStringTreeSorter(QTreeWidget* aTree);
  std::function<TColumnSortType(int aColumn)> OnGetColumnType;
  int DefaultSortColumn = -1;

  void HeaderClick(int aColumn);
  void ReSort();
  int SortColumn() const { return fSortColumn; }
  bool Ascending() const { return fAscending; }

 private:
  QTreeWidget* fTree;
  int fSortColumn = 0;
  bool fAscending = true;
};

}  // namespace vm::app
