/*
 * Paints a colour swatch whose margins and frame scale with the resolution, and turns off
 * antialiasing in a painter's font.
 */
#include "app/utils/canvas.h"

#include <QPainter>

#include "app/baseforms/vmbase.h"

namespace vm::app {

void DrawColorSwatch(QPainter& aCanvas, const QRect& aRect, const QColor& aColor, bool aEnabled, int aPpi) {
  const QColor grey = SwatchFrameColor();
  const QColor brush = aEnabled ? aColor : grey;
  const QRect r = aRect.adjusted(ScaleFrom96(6, aPpi), ScaleFrom96(5, aPpi),
                                 -ScaleFrom96(6, aPpi) - ScaleFrom96(10, aPpi), -ScaleFrom96(5, aPpi));
  aCanvas.save();
  aCanvas.setPen(grey);
  aCanvas.setBrush(Qt::NoBrush);
  // QPainter outlines a rectangle one pixel beyond its width and height, so it is shrunk by one to
  // keep the frame inside r.
  aCanvas.drawRect(r.adjusted(0, 0, -1, -1));
  const int inset = ScaleFrom96(1, aPpi);
  aCanvas.fillRect(r.adjusted(inset, inset, -inset, -inset), brush);
  aCanvas.restore();
}

void SetNonAntialiasedFont(QPainter& aCanvas) {
  QFont font = aCanvas.font();
  font.setStyleStrategy(QFont::NoAntialias);
  aCanvas.setFont(font);
}

}  // namespace vm::app
