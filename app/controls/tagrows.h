#pragma once
// The rows of the tag lists (tag search, tags panel, tag manager): the tag's name, its icon and,
// right-aligned in the same cell, its font count when one is shown; the cell's content is
// narrowed by 3 pixels on either side. Rows are items of a QTreeWidget whose data carries the tag
// id and the count (-1: no count shown).
#include <QAction>
#include <array>
#include <QStyledItemDelegate>
#include <QToolBar>
#include <QTreeWidget>
#include <cstdint>

#include "common/lists/cardinallist.h"

namespace vm {
class TAbstractSettings;
}
namespace vm::typara {
class TTyparaClientModules;
class TTagList;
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

// A tag list tree as the panels use it: no header, no root decoration, uniform rows, 16-pixel
// icons and a context menu of its owner's; aFilter (if any) watches the tree and its viewport.
void SetupTagTree(QTreeWidget& aTree, int aRowHeight, QObject* aFilter = nullptr);
// The tag ids of the selected rows, and selecting the rows of the ids given.
TCardinalList SelectedTagIds(const QTreeWidget& aTree);
void SelectTagIds(QTreeWidget& aTree, const TCardinalList& aIds);
// The 16-pixel icon of each tag state (tsNormal, tsExcluded, tsIncluded).
using TTagStateIcons = std::array<int, 3>;
// Replaces aTree's rows with a row per entry of aList in view order: the name, the count (only
// for entries without a state when aCountUnmarkedOnly) and the state's icon (none without aIcons).
void FillTagTree(QTreeWidget& aTree, const typara::TTagList& aList, bool aCountUnmarkedOnly,
                 const TTagStateIcons* aIcons);
// Whether the horizontal position aX of a press on aItem's row lies on the row's icon.
bool HitsRowIcon(const QTreeWidget& aTree, QTreeWidgetItem* aItem, int aX);
// The sort after choosing aColumn: the same column (or -1) flips the direction, another one
// starts ascending (direction 0 ascending, 1 descending).
void ChooseSort(int32_t aColumn, int32_t& aSortColumn, int32_t& aSortDirection);
// The icon of the reverse-sort action for a direction: 5 while descending, 6 while ascending.
QIcon SortDirectionIcon(int32_t aSortDirection, const QWidget* aWidget);
// A panel's action with its object name, caption and hint (none for null).
QAction* NewPanelAction(QObject* aOwner, const char* aName, const char* aCaption, const char* aHint);
// The panel toolbar in the style's button-face colour.
void PaintToolbarFace(QToolBar& aToolbar, const QPalette& aStyle);
// The settings store of the panels' modules once the settings are loaded, else null.
TAbstractSettings* PanelSettings(typara::TTyparaClientModules* aModules);

}  // namespace vm::app
