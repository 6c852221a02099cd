/*
 * Fills, draws and reads the flat one-column trees that show tags. FillTagTree stores each tag's
 * id and count in the item's data roles; the delegate reads the count back for painting, and
 * SelectedTagIds and SelectTagIds use the id. A refill drops the selection, so a caller that wants
 * to keep it takes the ids first and selects them again afterwards. The remaining helpers cover
 * the sort state, the actions, the toolbar colour and the settings of the panels around these
 * trees.
 */
#include "app/controls/tagrows.h"

#include <QHeaderView>
#include <QPainter>

#include "app/Ncl/languagehandlers.h"
#include "app/baseforms/resources.h"
#include "app/typara/clientmodules.h"
#include "app/typara/settings.h"
#include "app/typara/taglist.h"

namespace vm::app {

void TTagRowDelegate::paint(QPainter* aPainter, const QStyleOptionViewItem& aOption, const QModelIndex& aIndex) const {
  QStyleOptionViewItem option(aOption);
  initStyleOption(&option, aIndex);
  option.rect.adjust(3, 0, -3, 0);
  // A missing count is treated like -1, while a count of 0 is a real value and is drawn.
  const int count = aIndex.data(kTagCountRole).isValid() ? aIndex.data(kTagCountRole).toInt() : -1;
  const QString countText = count >= 0 ? QString::number(count) : QString();
  if (!countText.isEmpty()) {
    // The name gives way to the count at the right edge.
    const int room = option.fontMetrics.horizontalAdvance(countText) + 8;
    QStyleOptionViewItem text(option);
    QStyledItemDelegate::paint(aPainter, option, QModelIndex());  // background and selection
    // A count 20 pixels wide takes 28 pixels off the name's right side: its own width and a gap of
    // 8.
    text.rect.adjust(0, 0, -room, 0);
    // The pass before this one has already drawn the focus frame around the full row; a second
    // frame would surround the name alone.
    text.state &= ~QStyle::State_HasFocus;
    QStyledItemDelegate::paint(aPainter, text, aIndex);
  } else {
    QStyledItemDelegate::paint(aPainter, option, aIndex);
  }
  if (countText.isEmpty()) return;
  // The pen is changed for the count, and the painter is shared with the rows that follow, so its
  // state is restored below.
  aPainter->save();
  aPainter->setPen(option.palette.color(option.state & QStyle::State_Selected ? QPalette::HighlightedText
                                                                               : QPalette::PlaceholderText));
  aPainter->drawText(option.rect, Qt::AlignRight | Qt::AlignVCenter, countText);
  aPainter->restore();
}

QSize TTagRowDelegate::sizeHint(const QStyleOptionViewItem& aOption, const QModelIndex& aIndex) const {
  QSize size = QStyledItemDelegate::sizeHint(aOption, aIndex);
  // The row height is a minimum: a style or font that needs more room still gets it.
  if (fRowHeight > 0) size.setHeight(std::max(fRowHeight, size.height()));
  return size;
}

void SetupTagTree(QTreeWidget& aTree, int aRowHeight, QObject* aFilter) {
  aTree.setHeaderHidden(true);
  aTree.setRootIsDecorated(false);
  aTree.setUniformRowHeights(true);
  aTree.setIndentation(0);
  aTree.setColumnCount(1);
  aTree.setTextElideMode(Qt::ElideRight);
  aTree.header()->setStretchLastSection(true);
  // setItemDelegate does not take ownership; the tree as parent frees the delegate.
  aTree.setItemDelegate(new TTagRowDelegate(&aTree, aRowHeight));
  aTree.setContextMenuPolicy(Qt::CustomContextMenu);
  aTree.setIconSize(QSize(16, 16));
  if (aFilter) {
    aTree.installEventFilter(aFilter);
    // Mouse events arrive at the viewport and key events at the tree, so the filter has to watch
    // both.
    aTree.viewport()->installEventFilter(aFilter);
  }
}

TCardinalList SelectedTagIds(const QTreeWidget& aTree) {
  TCardinalList ids;
  // Only top-level items are visited, which covers all rows that FillTagTree creates. The ids come
  // out in row order, not in the order of selection.
  for (int i = 0; i < aTree.topLevelItemCount(); ++i) {
    const QTreeWidgetItem* item = aTree.topLevelItem(i);
    if (item->isSelected()) ids.Add(item->data(0, kTagIdRole).toUInt());
  }
  return ids;
}

void SelectTagIds(QTreeWidget& aTree, const TCardinalList& aIds) {
  aTree.clearSelection();
  QTreeWidgetItem* first = nullptr;
  for (int i = 0; i < aTree.topLevelItemCount(); ++i) {
    QTreeWidgetItem* item = aTree.topLevelItem(i);
    if (!aIds.Contains(item->data(0, kTagIdRole).toUInt())) continue;
    item->setSelected(true);
    if (first == nullptr) first = item;
  }
  // Making a row current would normally replace the selection; NoUpdate keeps all the rows
  // selected above. Ids without a row are passed over.
  if (first) aTree.setCurrentItem(first, 0, QItemSelectionModel::NoUpdate);
}

void FillTagTree(QTreeWidget& aTree, const typara::TTagList& aList, bool aCountUnmarkedOnly,
                 const TTagStateIcons* aIcons) {
  const int scale = ScalePercentage(&aTree);
  const TImageList* images = aIcons && ResourceModule ? &ResourceModule->GetScaledIcons(scale, true) : nullptr;
  // Keeps the tree's own signals quiet while rows are cleared and added, so its listeners are not
  // told of the selection that goes away.
  const QSignalBlocker block(aTree);
  aTree.clear();
  QList<QTreeWidgetItem*> items;
  for (int32_t i = 0; i < aList.Count(); ++i) {
    const typara::TTagListEntry& e = *aList.GetItem(i);
    auto* item = new QTreeWidgetItem(QStringList(ToQ(e.Name)));
    item->setData(0, kTagIdRole, e.TagId);
    const bool counted = e.Count >= 0 && (!aCountUnmarkedOnly || e.State == typara::tsNormal);
    item->setData(0, kTagCountRole, counted ? e.Count : -1);
    // The state is used directly as the array index, so its value must stay within 0..2.
    if (images) item->setIcon(0, QIcon(images->ScaledPixmap((*aIcons)[static_cast<size_t>(e.State)], scale)));
    items.push_back(item);
  }
  aTree.addTopLevelItems(items);
}

bool HitsRowIcon(const QTreeWidget& aTree, QTreeWidgetItem* aItem, int aX) {
  // The icon sits at the cell's left, after the 3-pixel margin.
  const int left = aTree.visualItemRect(aItem).left() + 3;
  // With the cell at 0 and 16-pixel icons, positions 3 to 22 hit: the icon and 4 pixels after it.
  return aX >= left && aX < left + aTree.iconSize().width() + 4;
}

void ChooseSort(int32_t aColumn, int32_t& aSortColumn, int32_t& aSortDirection) {
  // Sorted by column 2 in direction 0, choosing 2 gives direction 1; choosing 0 after that gives
  // column 0, direction 0. A negative column leaves aSortColumn alone.
  if (aColumn < 0 || aColumn == aSortColumn) {
    aSortDirection = aSortDirection == 0 ? 1 : 0;
  } else {
    aSortColumn = aColumn;
    aSortDirection = 0;
  }
}

QIcon SortDirectionIcon(int32_t aSortDirection, const QWidget* aWidget) {
  if (ResourceModule == nullptr) return {};
  return ResourceModule->ScaledIcon(aSortDirection == 1 ? 5 : 6, ScalePercentage(aWidget));
}

QAction* NewPanelAction(QObject* aOwner, const char* aName, const char* aCaption, const char* aHint) {
  auto* a = new QAction(aCaption, aOwner);
  a->setObjectName(aName);
  if (aHint) a->setToolTip(aHint);
  return a;
}

void PaintToolbarFace(QToolBar& aToolbar, const QPalette& aStyle) {
  // Changes one colour in a copy of the toolbar's palette, so its other colours stay. The fill
  // below is needed for the new background to be painted.
  QPalette p = aToolbar.palette();
  p.setColor(QPalette::Window, aStyle.color(QPalette::Button));
  aToolbar.setPalette(p);
  aToolbar.setAutoFillBackground(true);
}

TAbstractSettings* PanelSettings(typara::TTyparaClientModules* aModules) {
  // The checks run from the outside in, as each pointer is reached through the one before it.
  if (!aModules || !aModules->fSettings || !aModules->fSettings->SettingsLoaded()) return nullptr;
  return aModules->fSettings->Wrapper();
}

}  // namespace vm::app
