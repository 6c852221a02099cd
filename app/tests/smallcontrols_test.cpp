// The small controls and canvas helpers the preview panels share, offscreen: scroll bar ranges,
// the wide drop-down list, the focusable paint box and the colour swatch.
#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QSet>
#include <QKeyEvent>
#include <QMouseEvent>

#include "app/controls/comboboxadv.h"
#include "app/controls/paintbox.h"
#include "app/controls/scrollbarex.h"
#include "app/tests/qtapp.h"
#include "app/utils/canvas.h"

namespace vm::app {
namespace {

namespace vt = vm::testing;

// Both events are sent straight to the widget and handled before this returns, so a caller can
// check the result at once. The release carries no held buttons, because Qt reports the state
// after the change.
void Click(QWidget& aWidget, QPoint aAt) {
  const QPointF global = aWidget.mapToGlobal(QPointF(aAt));
  QMouseEvent press(QEvent::MouseButtonPress, QPointF(aAt), global, Qt::LeftButton, Qt::LeftButton, {});
  QApplication::sendEvent(&aWidget, &press);
  QMouseEvent release(QEvent::MouseButtonRelease, QPointF(aAt), global, Qt::LeftButton, Qt::NoButton, {});
  QApplication::sendEvent(&aWidget, &release);
}

// Sends only the press, directly to aWidget whichever widget has the focus.
void Key(QWidget& aWidget, Qt::Key aKey) {
  QKeyEvent press(QEvent::KeyPress, aKey, Qt::NoModifier);
  QApplication::sendEvent(&aWidget, &press);
}

TEST(ScrollBars, ParamsAndClampsFollowUnitsAndPage) {
  const struct {
    // The highest position is max - page + 1, so the last page ends on max: 100 - 20 + 1 = 81
    // turns 82 into 81, and a page of 100 leaves only 0 and 1. Below the range, min wins.
    int min, max, page, pos, clamped;
  } clamps[] = {{0, 100, 100, 5, 1}, {0, 100, 20, -3, 0}, {0, 100, 20, 81, 81}, {0, 100, 20, 82, 81}, {10, 20, 5, 3, 10}};
  for (const auto& c : clamps) EXPECT_EQ(ClampScrollPos(c.min, c.max, c.page, c.pos), c.clamped) << c.pos;

  // Qt needs the application object before the first widget is built; the table above needs none.
  vt::TestApplication();
  QScrollBar bar(Qt::Vertical);
  SetScrollParams(bar, 0, 1000, 10, 1, 1);
  bar.setValue(450);
  // The bar still stands at 450 from the wider range, so new parameters must also pull the value
  // in: 500 - 200 + 1 = 301.
  SetScrollParams(bar, 0, 500, 200, 20, 10);
  EXPECT_EQ(ScrollLargeChange(bar), 20);
  EXPECT_EQ(bar.singleStep(), 20);
  EXPECT_EQ(bar.value(), 301);
  EXPECT_EQ(bar.maximum(), 301);
  EXPECT_EQ(bar.pageStep(), 200);
  EXPECT_EQ(ClampPosition(bar, 1000), 301);
  EXPECT_TRUE(bar.isEnabled());

  SetScrollParams(bar, 0, 1, 1, 1, 1);  // nothing to scroll
  EXPECT_FALSE(bar.isEnabled());
  EXPECT_EQ(bar.minimum(), 0);
  EXPECT_EQ(bar.maximum(), 0);
  EXPECT_EQ(bar.value(), 0);

  // The maximum is raised to 5 and the page cut to 5. The formula then gives 5 - 5 + 1 = 1, below
  // the minimum, so the value stays at 5. The bar also has to recover from the disabled state left
  // above.
  SetScrollParams(bar, 5, 2, 50, 1, 1);  // a maximum below the minimum, a page above the maximum
  EXPECT_TRUE(bar.isEnabled());
  EXPECT_EQ(ScrollUnitsMax(bar), 5);
  EXPECT_EQ(ScrollPage(bar), 5);
  EXPECT_EQ(bar.value(), 5);

  QSlider slider;
  // A maximum below the minimum is raised to it, leaving a single position.
  SetTrackRange(slider, 40, 10);
  EXPECT_EQ(slider.minimum(), 40);
  EXPECT_EQ(slider.maximum(), 40);
  SetTrackRange(slider, -100, 900);
  EXPECT_EQ(slider.minimum(), -100);
  EXPECT_EQ(slider.maximum(), 900);
}

TEST(ComboBoxAdv, TheListIsAsWideAsAskedOrAsTheBox) {
  vt::TestApplication();
  TComboBoxAdv box;
  box.addItems({"Basic Latin", "Supplemental Arrows-C", "Ideographic Description Characters"});
  // Fixes the box at 120, the lower bound the list widths below are measured against.
  box.resize(120, box.sizeHint().height());
  EXPECT_EQ(box.ListWidth(), 120);  // 0 keeps the box's width
  box.SetDroppedWidth(320);
  EXPECT_GT(box.ListWidth(), 320);  // and a scroll bar's room
  box.SetDroppedWidth(50);
  EXPECT_EQ(box.ListWidth(), 120);  // never narrower than the box
}

TEST(PaintBox, TakesTheFocusKeepsItsKeysAndPaintsWithItsFontAndColour) {
  vt::TestApplication();
  // Declared before its children, so they are destroyed first and detach themselves; the window
  // would otherwise delete objects that live on the stack.
  QWidget window;
  TVmcPaintBox box(&window);
  QWidget other(&window);
  other.setFocusPolicy(Qt::StrongFocus);
  box.setGeometry(0, 0, 60, 40);
  other.setGeometry(60, 0, 60, 40);
  window.show();
  // A widget reports the focus only in the active window. The focus then starts on the other
  // widget, so the click has to move it.
  QApplication::setActiveWindow(&window);
  other.setFocus();
  std::vector<int> keys;
  box.OnKeyDown = [&](QKeyEvent* aEvent) { keys.push_back(aEvent->key()); };
  Click(box, QPoint(5, 5));
  EXPECT_TRUE(box.hasFocus());
  // Tab would normally move the focus on to the other widget, so it shows whether the box keeps
  // its keys.
  for (Qt::Key key : {Qt::Key_Tab, Qt::Key_Return, Qt::Key_Escape, Qt::Key_Left, Qt::Key_Down}) Key(box, key);
  EXPECT_EQ(keys, (std::vector<int>{Qt::Key_Tab, Qt::Key_Return, Qt::Key_Escape, Qt::Key_Left, Qt::Key_Down}));
  EXPECT_TRUE(box.hasFocus());  // Tab stayed with the box

  QFont font("DejaVu Sans", 17);
  box.setFont(font);
  box.SetColor(QColor(10, 200, 30));
  QFont painted;
  QColor brush;
  box.OnPaint = [&](TVmcPaintBox&, QPainter& aCanvas) {
    painted = aCanvas.font();
    brush = aCanvas.brush().color();
  };
  box.grab();  // renders through the paint handler
  EXPECT_EQ(painted.family(), font.family());
  EXPECT_EQ(painted.pointSize(), 17);
  EXPECT_EQ(brush, QColor(10, 200, 30));
}

TEST(Canvas, SwatchesAndNonAntialiasedText) {
  vt::TestApplication();
  for (const int ppi : {96, 192}) {
    for (const bool enabled : {true, false}) {
      // The sizes scale with the resolution: 100 x 30 at 96 ppi, 200 x 60 at 192.
      QImage image(100 * ppi / 96, 30 * ppi / 96, QImage::Format_RGB32);
      image.fill(Qt::white);
      {
        // The inner scope ends the painter before the pixels are read.
        QPainter canvas(&image);
        DrawColorSwatch(canvas, image.rect(), QColor(200, 0, 0), enabled, ppi);
      }
      const int s = ppi / 96;
      // A disabled swatch is filled with its frame colour, so only the white pixels outside still
      // show its edges.
      const QColor inside = enabled ? QColor(200, 0, 0) : SwatchFrameColor();
      EXPECT_EQ(image.pixelColor(6 * s, 5 * s), SwatchFrameColor()) << ppi;          // the frame's corner
      EXPECT_EQ(image.pixelColor(6 * s + s, 5 * s + s), inside) << ppi;              // just inside
      // At 96 ppi this is x = 100 - 16 - 1 - 1 = 82, still inside, while 85 on the next line is
      // already white; at 192 ppi the pair is 165 and 169.
      EXPECT_EQ(image.pixelColor(image.width() - 16 * s - 1 - s, 15 * s), inside) << ppi;
      EXPECT_EQ(image.pixelColor(image.width() - 16 * s + 1, 15 * s), QColor(Qt::white)) << ppi;  // the arrow's room
      EXPECT_EQ(image.pixelColor(5 * s - 1, 15 * s), QColor(Qt::white)) << ppi;
    }
  }

  QImage text(200, 60, QImage::Format_RGB32);
  text.fill(Qt::white);
  {
    QPainter canvas(&text);
    canvas.setFont(QFont("DejaVu Sans", 24));
    SetNonAntialiasedFont(canvas);
    canvas.setPen(Qt::black);
    canvas.drawText(text.rect(), Qt::AlignCenter, "Aa@");
  }
  QSet<QRgb> colours;
  for (int y = 0; y < text.height(); ++y)
    for (int x = 0; x < text.width(); ++x) colours.insert(text.pixel(x, y));
  // Smoothed edges would add further shades, and a text that was not drawn would leave one colour,
  // so exactly two proves both points.
  EXPECT_EQ(colours.size(), 2);  // black ink on white, no grey edges
}

}  // namespace
}  // namespace vm::app
