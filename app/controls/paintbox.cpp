/*
 * Turns a plain widget into a surface whose painting and input are supplied from outside through
 * callbacks. Each event handler passes its event to the matching callback; without one, key and
 * wheel events get QWidget's handling, while mouse presses, moves and releases are simply dropped.
 */
#include "app/controls/paintbox.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QWheelEvent>

namespace vm::app {

TVmcPaintBox::TVmcPaintBox(QWidget* aParent) : QWidget(aParent) {
  setFocusPolicy(Qt::StrongFocus);  // a click takes the focus, and so does Tab
  setAttribute(Qt::WA_InputMethodEnabled);
  fColor = palette().color(QPalette::Window);
}

void TVmcPaintBox::SetColor(const QColor& aColor) {
  if (fColor == aColor) return;
  fColor = aColor;
  update();
}

bool TVmcPaintBox::event(QEvent* aEvent) {
  // Tab and Backtab reach the box's own key handling instead of moving the focus on.
  if (aEvent->type() == QEvent::KeyPress) {
    const int key = static_cast<QKeyEvent*>(aEvent)->key();
    if (key == Qt::Key_Tab || key == Qt::Key_Backtab) {
      // Calls the handler directly and reports the event as handled, because QWidget::event would
      // use these keys to move the focus.
      keyPressEvent(static_cast<QKeyEvent*>(aEvent));
      return true;
    }
  }
  return QWidget::event(aEvent);
}

// False tells Qt that no other widget took the focus, so it stays here.
bool TVmcPaintBox::focusNextPrevChild(bool) { return false; }

void TVmcPaintBox::paintEvent(QPaintEvent*) {
  QPainter canvas(this);
  canvas.setFont(font());
  // Only sets the brush; nothing is filled until OnPaint draws.
  canvas.setBrush(fColor);
  if (OnPaint) OnPaint(*this, canvas);
}

void TVmcPaintBox::keyPressEvent(QKeyEvent* aEvent) {
  if (OnKeyDown) OnKeyDown(aEvent);
  else QWidget::keyPressEvent(aEvent);
}

void TVmcPaintBox::keyReleaseEvent(QKeyEvent* aEvent) {
  if (OnKeyUp) OnKeyUp(aEvent);
  else QWidget::keyReleaseEvent(aEvent);
}

void TVmcPaintBox::mousePressEvent(QMouseEvent* aEvent) {
  if (!hasFocus() && focusPolicy() != Qt::NoFocus && isEnabled()) setFocus(Qt::MouseFocusReason);
  if (OnMouseDown) OnMouseDown(aEvent);
}

void TVmcPaintBox::mouseMoveEvent(QMouseEvent* aEvent) {
  if (OnMouseMove) OnMouseMove(aEvent);
}

void TVmcPaintBox::mouseReleaseEvent(QMouseEvent* aEvent) {
  if (OnMouseUp) OnMouseUp(aEvent);
}

void TVmcPaintBox::mouseDoubleClickEvent(QMouseEvent* aEvent) {
  // Without a handler, the second press of a fast double click counts as an ordinary press and is
  // not lost.
  if (OnDblClick) OnDblClick(aEvent);
  else mousePressEvent(aEvent);
}

void TVmcPaintBox::wheelEvent(QWheelEvent* aEvent) {
  if (OnMouseWheel) OnMouseWheel(aEvent);
  else QWidget::wheelEvent(aEvent);
}

}  // namespace vm::app
