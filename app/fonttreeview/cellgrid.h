#pragma once
// A scrolling grid of equal cells that its owner paints: columns of one width, rows of one
// height, a disjoint cell selection kept in the order the cells were selected, and a focused
// cell. The owner decides which cells may be selected and hears every selection change the user
// makes; selection changes made through the calls below report nothing (the caller reports).
// Main thread only.
#include <QAbstractScrollArea>
#include <functional>
#include <unordered_set>
#include <vector>

namespace vm::app {

struct TGridCell {
  int Column = -1;
  int Row = -1;
  bool Valid() const { return Column >= 0 && Row >= 0; }
  bool operator==(const TGridCell&) const = default;
};

class TCellGrid : public QAbstractScrollArea {
  Q_OBJECT

 public:
  explicit TCellGrid(QWidget* aParent = nullptr);

  int ColumnCount() const { return fColumnCount; }
  int RowCount() const { return fRowCount; }
  int ColumnWidth() const { return fColumnWidth; }
  int RowHeight() const { return fRowHeight; }
  // Sets the whole layout at once; cells outside it leave the selection and the focus.
  void SetLayout(int aColumnCount, int aRowCount, int aColumnWidth, int aRowHeight);

  // The cell under a point of the viewport (invalid outside every cell).
  TGridCell CellAt(const QPoint& aPos) const;
  // The cell's rectangle in the viewport's coordinates.
  QRect CellRect(const TGridCell& aCell) const;
  // The row at the top of the visible area.
  int TopRow() const;
  void ScrollToTop();
  void ScrollTo(const TGridCell& aCell);

  // Selection, in selection order.
  const std::vector<TGridCell>& Selection() const { return fSelection; }
  bool IsSelected(const TGridCell& aCell) const { return fSelected.count(Key(aCell)) > 0; }
  void ClearSelection();
  // Adds or removes one cell (no check of OnSelectCell).
  void SetSelected(const TGridCell& aCell, bool aSelected);
  TGridCell FocusedCell() const { return fFocused; }
  void SetFocusedCell(const TGridCell& aCell);
  // Repaints once after the outermost EndUpdate.
  void BeginUpdate() { ++fUpdating; }
  void EndUpdate();

  // Painting of a cell that the owner allows (OnCellVisible), with the cell's rectangle.
  std::function<void(QPainter& aPainter, const QRect& aRect, const TGridCell& aCell)> OnDrawCell;
  // Whether a cell may be drawn, selected and focused (cells beyond the last item may not).
  std::function<bool(const TGridCell& aCell)> OnCellUsable;
  // The user changed the selection or the focus.
  std::function<void()> OnSelectedCell;
  std::function<void()> OnResize;
  // True when the key or wheel event was handled by the owner.
  std::function<bool(QKeyEvent* aEvent)> OnKeyPress;
  std::function<bool(QWheelEvent* aEvent)> OnWheel;
  std::function<void(QMouseEvent* aEvent)> OnMouseDown;
  std::function<void(QMouseEvent* aEvent)> OnMouseUp;
  // A left click selected aCell (after OnMouseUp).
  std::function<void(const TGridCell& aCell)> OnCellClick;

 protected:
  void paintEvent(QPaintEvent* aEvent) override;
  void resizeEvent(QResizeEvent* aEvent) override;
  void mousePressEvent(QMouseEvent* aEvent) override;
  void mouseReleaseEvent(QMouseEvent* aEvent) override;
  void keyPressEvent(QKeyEvent* aEvent) override;
  void wheelEvent(QWheelEvent* aEvent) override;
  void scrollContentsBy(int aDx, int aDy) override;

 private:
  int64_t Key(const TGridCell& aCell) const { return int64_t{aCell.Row} * 65536 + aCell.Column; }
  bool Usable(const TGridCell& aCell) const;
  void UpdateScrollBar();
  // Moves the focus by whole cells in index order (arrows, page keys, Home, End).
  void MoveFocus(int aDelta, Qt::KeyboardModifiers aModifiers);
  void Changed();

  int fColumnCount = 1, fRowCount = 1, fColumnWidth = 1, fRowHeight = 1;
  std::vector<TGridCell> fSelection;
  std::unordered_set<int64_t> fSelected;
  TGridCell fFocused;
  TGridCell fAnchor;  // where a Shift range starts
  TGridCell fPressed;
  int fUpdating = 0;
};

}  // namespace vm::app
