/*
 * Lays out, scrolls and selects equal cells, leaving their drawing and meaning to callbacks.
 * SetLayout fixes the geometry, and painting and hit tests convert between viewport pixels, scroll
 * bar value and cell. fSelection holds the selection in order while fSelected holds the same cells
 * as keys for fast look-up, so both must change together. Mouse and key handlers update selection,
 * focus and anchor first and then call Changed, which repaints and tells the owner. Shift ranges
 * and key moves count cells row by row as Row * fColumnCount + Column.
 */
#include "app/fonttreeview/cellgrid.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <algorithm>
#include <utility>

namespace vm::app {

TCellGrid::TCellGrid(QWidget* aParent) : QAbstractScrollArea(aParent) {
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  setFocusPolicy(Qt::StrongFocus);
  setFrameShape(QFrame::NoFrame);
  viewport()->setAutoFillBackground(true);
  viewport()->setBackgroundRole(QPalette::Base);
}

void TCellGrid::SetLayout(int aColumnCount, int aRowCount, int aColumnWidth, int aRowHeight) {
  // At least one column and sizes of at least one pixel keep the divisions in CellAt, TopRow and
  // MoveFocus away from zero. Zero rows are allowed.
  fColumnCount = std::max(1, aColumnCount);
  fRowCount = std::max(0, aRowCount);
  fColumnWidth = std::max(1, aColumnWidth);
  fRowHeight = std::max(1, aRowHeight);
  const auto outside = [&](const TGridCell& aCell) { return aCell.Column >= fColumnCount || aCell.Row >= fRowCount; };
  std::erase_if(fSelection, outside);
  // Rebuilt from the thinned vector, so that the look-up set never holds a cell the ordered list
  // lost.
  fSelected.clear();
  for (const TGridCell& cell : fSelection) fSelected.insert(Key(cell));
  if (outside(fFocused)) fFocused = {};
  UpdateScrollBar();
  viewport()->update();
}

void TCellGrid::UpdateScrollBar() {
  QScrollBar* bar = verticalScrollBar();
  // The scroll bar counts pixels, not rows: 100 rows of 20 pixels in a viewport of 300 give a
  // range of 0 to 1700.
  bar->setRange(0, std::max(0, fRowCount * fRowHeight - viewport()->height()));
  bar->setPageStep(std::max(1, viewport()->height()));
  bar->setSingleStep(fRowHeight);
}

TGridCell TCellGrid::CellAt(const QPoint& aPos) const {
  // Tested before dividing, because integer division rounds toward zero and would put x = -5 into
  // column 0.
  if (aPos.x() < 0 || aPos.y() < 0) return {};
  const int column = aPos.x() / fColumnWidth;
  // With rows of 20 pixels and a scroll value of 30, a point at y = 15 is 45 pixels down and falls
  // into row 2.
  const int row = (aPos.y() + verticalScrollBar()->value()) / fRowHeight;
  if (column >= fColumnCount || row >= fRowCount) return {};
  return {column, row};
}

QRect TCellGrid::CellRect(const TGridCell& aCell) const {
  // The rectangle may lie partly or wholly outside the viewport, with a negative top for rows
  // scrolled away.
  return {aCell.Column * fColumnWidth, aCell.Row * fRowHeight - verticalScrollBar()->value(), fColumnWidth, fRowHeight};
}

// A row that is partly hidden at the top counts as the top row.
int TCellGrid::TopRow() const { return verticalScrollBar()->value() / fRowHeight; }

void TCellGrid::ScrollToTop() { verticalScrollBar()->setValue(0); }

void TCellGrid::ScrollTo(const TGridCell& aCell) {
  if (!aCell.Valid()) return;
  // Scrolls the least distance that shows the row, and not at all when it is already in view. Row
  // 20 of height 20 in a viewport of 300 at value 0 ends at 420, so the value becomes 120.
  const int top = aCell.Row * fRowHeight, value = verticalScrollBar()->value();
  if (top < value) verticalScrollBar()->setValue(top);
  else if (top + fRowHeight > value + viewport()->height())
    verticalScrollBar()->setValue(top + fRowHeight - viewport()->height());
}

void TCellGrid::ClearSelection() {
  fSelection.clear();
  fSelected.clear();
  if (!fUpdating) viewport()->update();
}

void TCellGrid::SetSelected(const TGridCell& aCell, bool aSelected) {
  if (!aCell.Valid()) return;
  const int64_t key = Key(aCell);
  if (aSelected) {
    // The set decides whether the cell is new, so selecting it twice neither doubles it in the
    // list nor changes its place.
    if (fSelected.insert(key).second) fSelection.push_back(aCell);
  } else if (fSelected.erase(key)) {
    std::erase(fSelection, aCell);
  }
  if (!fUpdating) viewport()->update();
}

void TCellGrid::SetFocusedCell(const TGridCell& aCell) {
  fFocused = aCell;
  // The anchor follows the focus, so a later Shift range starts at the cell set here.
  fAnchor = aCell;
  if (!fUpdating) viewport()->update();
}

void TCellGrid::EndUpdate() {
  // A call without a matching BeginUpdate is ignored instead of driving the count below zero.
  if (fUpdating > 0 && --fUpdating == 0) viewport()->update();
}

bool TCellGrid::Usable(const TGridCell& aCell) const {
  // Without the callback every valid cell is usable.
  return aCell.Valid() && (!OnCellUsable || OnCellUsable(aCell));
}

void TCellGrid::Changed() {
  viewport()->update();
  if (OnSelectedCell) OnSelectedCell();
}

void TCellGrid::paintEvent(QPaintEvent* aEvent) {
  QPainter painter(viewport());
  const QRect dirty = aEvent->rect();
  const int first = std::max(0, (dirty.top() + verticalScrollBar()->value()) / fRowHeight);
  // bottom() is the last pixel inside the rectangle, so its row is included. Without rows last is
  // -1 and the loop does not run.
  const int last = std::min(fRowCount - 1, (dirty.bottom() + verticalScrollBar()->value()) / fRowHeight);
  for (int row = first; row <= last; ++row) {
    for (int column = 0; column < fColumnCount; ++column) {
      const TGridCell cell{column, row};
      const QRect rect = CellRect(cell);
      if (!rect.intersects(dirty) || !Usable(cell) || !OnDrawCell) continue;
      // save and restore keep the owner's pen, font and clip changes out of the next cell.
      painter.save();
      painter.setClipRect(rect);
      OnDrawCell(painter, rect, cell);
      painter.restore();
    }
  }
}

void TCellGrid::resizeEvent(QResizeEvent* aEvent) {
  QAbstractScrollArea::resizeEvent(aEvent);
  // The owner is called before the scroll range is worked out, so a SetLayout made in the callback
  // is taken into account.
  if (OnResize) OnResize();
  UpdateScrollBar();
}

// Repaints the whole viewport instead of moving pixels, since cells are placed from the scroll
// value on every paint.
void TCellGrid::scrollContentsBy(int, int) { viewport()->update(); }

void TCellGrid::mousePressEvent(QMouseEvent* aEvent) {
  if (OnMouseDown) OnMouseDown(aEvent);
  const TGridCell cell = CellAt(aEvent->position().toPoint());
  // Cleared before the early returns, so a press on an unusable cell cannot pair with an older one
  // on release.
  fPressed = {};
  if (!Usable(cell)) return;
  const Qt::KeyboardModifiers modifiers = aEvent->modifiers();
  // A right press inside the selection keeps all of it and moves the focus alone; outside it, the
  // press selects like a left one.
  if (aEvent->button() == Qt::RightButton && IsSelected(cell)) {
    fFocused = cell;
    Changed();
    return;
  }
  if (modifiers & Qt::ControlModifier) {
    SetSelected(cell, !IsSelected(cell));
    // The focus moves to the cell even when the toggle has just deselected it.
    fFocused = fAnchor = cell;
  } else if ((modifiers & Qt::ShiftModifier) && fAnchor.Valid()) {
    ClearSelection();
    // With 5 columns, an anchor at column 3 of row 1 is index 8 and a press at column 1 of row 2
    // is index 11, so cells 8 to 11 are selected. The anchor stays, so the next Shift press spans
    // from the same cell.
    const int from = fAnchor.Row * fColumnCount + fAnchor.Column, to = cell.Row * fColumnCount + cell.Column;
    for (int i = std::min(from, to); i <= std::max(from, to); ++i) {
      const TGridCell c{i % fColumnCount, i / fColumnCount};
      if (Usable(c)) SetSelected(c, true);
    }
    fFocused = cell;
  } else {
    ClearSelection();
    SetSelected(cell, true);
    fFocused = fAnchor = cell;
  }
  if (aEvent->button() == Qt::LeftButton) fPressed = cell;
  Changed();
}

void TCellGrid::mouseReleaseEvent(QMouseEvent* aEvent) {
  if (OnMouseUp) OnMouseUp(aEvent);
  const TGridCell cell = CellAt(aEvent->position().toPoint());
  // Read and cleared in one step, so one press gives at most one click. The click counts only when
  // press and release hit the same cell.
  const TGridCell pressed = std::exchange(fPressed, TGridCell{});
  if (aEvent->button() == Qt::LeftButton && pressed.Valid() && cell == pressed && OnCellClick) OnCellClick(cell);
}

void TCellGrid::keyPressEvent(QKeyEvent* aEvent) {
  int delta = 0;
  // Whole rows that fit, and at least one, so the page keys still move in a viewport lower than a
  // row.
  const int pageRows = std::max(1, viewport()->height() / fRowHeight);
  switch (aEvent->key()) {
    case Qt::Key_Left: delta = -1; break;
    case Qt::Key_Right: delta = 1; break;
    case Qt::Key_Up: delta = -fColumnCount; break;
    case Qt::Key_Down: delta = fColumnCount; break;
    case Qt::Key_PageUp: delta = -fColumnCount * pageRows; break;
    case Qt::Key_PageDown: delta = fColumnCount * pageRows; break;
    // Home and End ask for a jump of the whole grid and rely on MoveFocus to clamp it.
    case Qt::Key_Home: delta = -fColumnCount * fRowCount; break;
    case Qt::Key_End: delta = fColumnCount * fRowCount; break;
    default:
      // The owner sees only keys the grid does not use for moving.
      if (OnKeyPress && OnKeyPress(aEvent)) return;
      QAbstractScrollArea::keyPressEvent(aEvent);
      return;
  }
  MoveFocus(delta, aEvent->modifiers());
}

void TCellGrid::MoveFocus(int aDelta, Qt::KeyboardModifiers aModifiers) {
  const int count = fColumnCount * fRowCount;
  if (count == 0) return;
  const int current = fFocused.Valid() ? fFocused.Row * fColumnCount + fFocused.Column : 0;
  // Without a focus the move starts from index 0. With 5 columns and 3 rows, Down from index 12
  // asks for 17 and is clamped to 14.
  int target = std::clamp(current + aDelta, 0, count - 1);
  // Cells past the last item are not usable: stop at the last usable one.
  while (target > 0 && !Usable({target % fColumnCount, target / fColumnCount})) --target;
  const TGridCell cell{target % fColumnCount, target / fColumnCount};
  if (!Usable(cell)) return;
  // Read before the selection changes; without an anchor a Shift move starts its range at the
  // target cell.
  const TGridCell anchor = fAnchor.Valid() ? fAnchor : cell;
  ClearSelection();
  if (aModifiers & Qt::ShiftModifier) {
    const int from = anchor.Row * fColumnCount + anchor.Column;
    for (int i = std::min(from, target); i <= std::max(from, target); ++i) SetSelected({i % fColumnCount, i / fColumnCount}, true);
  } else {
    SetSelected(cell, true);
    fAnchor = cell;
  }
  fFocused = cell;
  ScrollTo(cell);
  Changed();
}

void TCellGrid::wheelEvent(QWheelEvent* aEvent) {
  // A wheel event the owner handled is accepted and does not scroll; otherwise the base class
  // scrolls.
  if (OnWheel && OnWheel(aEvent)) {
    aEvent->accept();
    return;
  }
  QAbstractScrollArea::wheelEvent(aEvent);
}

}  // namespace vm::app
