#pragma once
// What the side panels' trees share: the standard tree metrics and the drawing of a node's text
// with its count right-aligned in the same cell.
#include <QString>
#include <QStyledItemDelegate>

class QAction;
class QObject;
class QPainter;
class QToolBar;
class QTreeWidget;
class QWidget;

namespace vm::app {

// The text of an item's count (empty: no count) lives under this role.
inline constexpr int kCountRole = Qt::UserRole + 40;

// Node height 19, indent 18, margins 3 (scaled to the widget's display).
void ApplyPanelTreeMetrics(QTreeWidget& aTree);

// A panel's action with its hint (tool tip and status tip) and shared icon index (-1: none).
QAction* NewPanelAction(QObject& aOwner, const char* aName, const QString& aCaption, const QString& aHint, int aImage);
// The toolbar of a panel in the style's button-face colour.
void StylePanelToolbar(QToolBar& aToolbar, const QWidget& aPanel);
// Every action below aOwner with an "imageIndex" property of 0 or more gets that shared icon at
// aScalePercentage.
void ApplyActionIcons(QObject& aOwner, int aScalePercentage);

// Draws aText left-aligned and aCount right-aligned in aRect: the count gets its own room when
// both fit with 8 pixels to spare or the cell ends beyond 150 pixels; the name is elided at the
// end. Single line, vertically centred.
void DrawTextWithCount(QPainter& aPainter, const QRect& aRect, const QString& aText, const QString& aCount);

// Paints a tree item's icon, its text and its kCountRole text through DrawTextWithCount, the cell
// narrowed by 3 pixels left and right.
class TCountItemDelegate : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;
  void paint(QPainter* aPainter, const QStyleOptionViewItem& aOption, const QModelIndex& aIndex) const override;
  QSize sizeHint(const QStyleOptionViewItem& aOption, const QModelIndex& aIndex) const override;
};

}  // namespace vm::app
