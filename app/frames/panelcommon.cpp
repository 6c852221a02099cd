/*
 * Gives panel trees, toolbars and actions a common look, and draws a tree cell's name and count
 * together. NewPanelAction stores an icon index as a property, which ApplyActionIcons later turns
 * into an icon for the current scale. TCountItemDelegate lets the style paint the cell without its
 * text and leaves the text to DrawTextWithCount.
 */
#include "app/frames/panelcommon.h"

#include <QApplication>
#include <QAction>
#include <QPainter>
#include <QToolBar>
#include <QTreeWidget>

#include "app/baseforms/resources.h"
#include "app/baseforms/vmbase.h"

namespace vm::app {

void ApplyPanelTreeMetrics(QTreeWidget& aTree) {
  const int ppi = aTree.logicalDpiY() > 0 ? aTree.logicalDpiY() : 96;
  aTree.setIndentation(ScaleFrom96(18, ppi));
  aTree.setContentsMargins(3, 3, 3, 3);
  aTree.setHeaderHidden(true);
  // Qt takes one row's height for all rows here, which is fast but does not suit rows of differing
  // height.
  aTree.setUniformRowHeights(true);
  aTree.setIconSize(QSize(16, 16));
}

QAction* NewPanelAction(QObject& aOwner, const char* aName, const QString& aCaption, const QString& aHint, int aImage) {
  auto* a = new QAction(aCaption, &aOwner);
  a->setObjectName(aName);
  a->setToolTip(aHint);
  a->setStatusTip(aHint);
  a->setProperty("imageIndex", aImage);
  return a;
}

void StylePanelToolbar(QToolBar& aToolbar, const QWidget& aPanel) {
  aToolbar.setAutoFillBackground(true);
  QPalette palette = aToolbar.palette();
  // The colour is copied, so this has to be called again after the panel's palette changes.
  palette.setColor(QPalette::Window, aPanel.palette().color(QPalette::Button));
  aToolbar.setPalette(palette);
}

void ApplyActionIcons(QObject& aOwner, int aScalePercentage) {
  if (!ResourceModule) return;
  for (QAction* a : aOwner.findChildren<QAction*>()) {
    bool ok = false;
    const int image = a->property("imageIndex").toInt(&ok);
    // An action without the property reads as 0 with ok false; without the ok test it would
    // wrongly get icon 0.
    if (ok && image >= 0) a->setIcon(ResourceModule->ScaledIcon(image, aScalePercentage));
  }
}

void DrawTextWithCount(QPainter& aPainter, const QRect& aRect, const QString& aText, const QString& aCount) {
  const QFontMetrics metrics(aPainter.font());
  int reserved = 0;
  if (!aCount.isEmpty()) {
    const int countWidth = metrics.horizontalAdvance(aCount);
    // A cell from 0 to 100 with 80 pixels of text and count shows both (88 < 100); with 95 the
    // count is dropped and the name gets the full width. The 150 is compared with the right edge's
    // position, not with the cell's width.
    if (aRect.left() + metrics.horizontalAdvance(aText + aCount) + 8 < aRect.right() || aRect.right() > 150) {
      QRect countRect = aRect;
      countRect.setLeft(aRect.right() - countWidth - 8);
      countRect.setRight(aRect.right() - 2);
      aPainter.drawText(countRect, Qt::AlignRight | Qt::AlignVCenter | Qt::TextSingleLine,
                        metrics.elidedText(aCount, Qt::ElideRight, countRect.width()));
      reserved = countWidth + 8;
    }
  }
  QRect textRect = aRect;
  textRect.setRight(aRect.right() - reserved);
  aPainter.drawText(textRect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                    metrics.elidedText(aText, Qt::ElideRight, textRect.width()));
}

void TCountItemDelegate::paint(QPainter* aPainter, const QStyleOptionViewItem& aOption, const QModelIndex& aIndex) const {
  QStyleOptionViewItem option = aOption;
  initStyleOption(&option, aIndex);
  const QString text = option.text;
  // Emptied so that the style draws background and icon but not the text, which would otherwise
  // appear twice.
  option.text.clear();
  const QWidget* widget = option.widget;
  QStyle* style = widget ? widget->style() : QApplication::style();
  style->drawControl(QStyle::CE_ItemViewItem, &option, aPainter, widget);
  QRect rect = style->subElementRect(QStyle::SE_ItemViewItemText, &option, widget);
  rect.adjust(3, 0, -3, 0);
  aPainter->save();
  aPainter->setFont(option.font);
  const bool selected = option.state & QStyle::State_Selected;
  aPainter->setPen(option.palette.color(selected ? QPalette::HighlightedText : QPalette::Text));
  DrawTextWithCount(*aPainter, rect, text, aIndex.data(kCountRole).toString());
  aPainter->restore();
}

QSize TCountItemDelegate::sizeHint(const QStyleOptionViewItem& aOption, const QModelIndex& aIndex) const {
  QSize size = QStyledItemDelegate::sizeHint(aOption, aIndex);
  const int ppi = aOption.widget ? aOption.widget->logicalDpiY() : 96;
  // The scaled 19 is a minimum, so a larger font or icon can still make the row higher.
  size.setHeight(std::max(size.height(), ScaleFrom96(19, ppi > 0 ? ppi : 96)));
  return size;
}

}  // namespace vm::app
