#pragma once
// Canvas helpers shared by the panels: a colour swatch as drop-down colour buttons show it, and a
// switch of the painter's font to output without antialiasing.
#include <QColor>
#include <QRect>

class QPainter;

namespace vm::app {

// The swatch inside aRect (6 and 5 pixels in at 96 dpi, 10 more on the right for the arrow): a
// grey frame filled with aColor, or with the grey itself when disabled.
void DrawColorSwatch(QPainter& aCanvas, const QRect& aRect, const QColor& aColor, bool aEnabled, int aPpi);
// The grey of a swatch's frame and of a disabled swatch.
inline QColor SwatchFrameColor() { return QColor(172, 168, 153); }

// The painter's font from now on draws without antialiasing.
void SetNonAntialiasedFont(QPainter& aCanvas);

}  // namespace vm::app
