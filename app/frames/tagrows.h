#pragma once
// The rows of the tag lists (tag search, tags panel, tag manager): the tag's name, its icon and,
// right-aligned in the same cell, its font count when one is shown; the cell's content is
// narrowed by 3 pixels on either side. Rows are items of a QTreeWidget whose data carries the tag
// id and the count (-1: no count shown).
#include <QStyledItemDelegate>
#include <QTreeWidget>
#include <cstdint>

#include "common/lists/cardinallist.h"

namespace vm {
class TAbstractSettings;
}
namespace vm::typara {
class TTyparaClientModules;
}

namespace vm::app {

inline constexpr int kTagIdRole = Qt::UserRole;
inline constexpr int kTagCountRole = Qt::UserRole + 1;

class TTagRowDelegate : public QStyledItemDelegate {
 public:
  // aRowHeight 0: the style's own height.
  explicit TTagRowDelegate(QObject* aParent, int aRowHeight = 0) : QStyledItemDelegate(aParent), fRowHeight(aRowHeight) {}
  void paint(QPainter* aPainter, const QStyleOptionViewItem& aOption, const QModelIndex& aIndex) const override;
  QSize sizeHint(const QStyleOptionViewItem& aOption, const QModelIndex& aIndex) const override;

 private:
  int fRowHeight;
};

// A tag list tree as the panels use it: no header, no root decoration, uniform rows.
void SetupTagTree(QTreeWidget& aTree, int aRowHeight);
// The tag ids of the selected rows, and selecting the rows of the ids given.
TCardinalList SelectedTagIds(const QTreeWidget& aTree);
void SelectTagIds(QTreeWidget& aTree, const TCardinalList& aIds);
// The settings store of the panels' modules once the settings are loaded, else null.
TAbstractSettings* PanelSettings(typara::TTyparaClientModules* aModules);

}  // namespace vm::app
