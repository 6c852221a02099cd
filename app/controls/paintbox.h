#pragma once
// A paint box with a window of its own: it takes the keyboard focus on a click, receives the
// wheel and keeps Tab, Enter, Escape and the arrow keys for itself, and paints nothing but what
// its OnPaint draws (the parent shows through). Painting starts with the box's font and, as the
// brush, its colour.
#include <QColor>
#include <QWidget>
#include <functional>

class QPainter;

namespace vm::app {

class TVmcPaintBox : public QWidget {
  Q_OBJECT

 public:
  explicit TVmcPaintBox(QWidget* aParent = nullptr);

  QColor Color() const { return fColor; }
  void SetColor(const QColor& aColor);

  std::function<void(TVmcPaintBox& aSender, QPainter& aCanvas)> OnPaint;
  std::function<void(QKeyEvent* aEvent)> OnKeyDown;
  std::function<void(QKeyEvent* aEvent)> OnKeyUp;
  std::function<void(QMouseEvent* aEvent)> OnMouseDown;
  std::function<void(QMouseEvent* aEvent)> OnMouseMove;
  std::function<void(QMouseEvent* aEvent)> OnMouseUp;
  std::function<void(QMouseEvent* aEvent)> OnDblClick;
  std::function<void(QWheelEvent* aEvent)> OnMouseWheel;

 protected:
  bool event(QEvent* aEvent) override;
  bool focusNextPrevChild(bool aNext) override;
  void paintEvent(QPaintEvent* aEvent) override;
  void keyPressEvent(QKeyEvent* aEvent) override;
  void keyReleaseEvent(QKeyEvent* aEvent) override;
  void mousePressEvent(QMouseEvent* aEvent) override;
  void mouseMoveEvent(QMouseEvent* aEvent) override;
  void mouseReleaseEvent(QMouseEvent* aEvent) override;
  void mouseDoubleClickEvent(QMouseEvent* aEvent) override;
  void wheelEvent(QWheelEvent* aEvent) override;

 private:
  QColor fColor;
};

}  // namespace vm::app
