// The colour drop-down button offscreen: when OnChange runs, the Default item's check, the pale
// swatch of a disabled button, and a cancelled colour dialog.
#include <gtest/gtest.h>

#include <QColorDialog>
#include <QImage>

#include "app/controls/colorbutton.h"
#include "app/tests/modaldriver.h"
#include "app/tests/qtapp.h"

namespace vm::app {
namespace {

namespace vt = vm::testing;

TEST(ColorButton, OnChangeRunsOnlyForANewActiveColour) {
  vt::TestApplication();
  TColorButton button;
  int changes = 0;
  button.OnChange = [&] { ++changes; };
  EXPECT_EQ(button.ColorActive(), QColor(Qt::black));
  EXPECT_EQ(button.ColorDefault(), QColor(Qt::black));
  EXPECT_TRUE(button.btnColorDefault->isChecked());
  button.SetColorActive(Qt::black);
  EXPECT_EQ(changes, 0);
  button.SetColorActive(QColor(200, 10, 10));
  EXPECT_EQ(changes, 1);
  EXPECT_FALSE(button.btnColorDefault->isChecked());
  // While the owner loads: the menu follows, nothing is called.
  button.SetLoading(true);
  button.SetColorActive(QColor(0, 0, 255));
  button.SetLoading(false);
  EXPECT_EQ(changes, 1);
  EXPECT_EQ(button.ColorActive(), QColor(0, 0, 255));
  // A default equal to the active colour checks Default without a change.
  button.SetColorDefault(QColor(0, 0, 255));
  EXPECT_TRUE(button.btnColorDefault->isChecked());
  EXPECT_EQ(changes, 1);
  // Choosing Default when the colours are equal changes nothing; otherwise it takes the default.
  button.btnColorDefault->trigger();
  EXPECT_EQ(changes, 1);
  button.SetColorActive(Qt::white);
  button.btnColorDefault->trigger();
  EXPECT_EQ(button.ColorActive(), QColor(0, 0, 255));
  EXPECT_EQ(changes, 3);
}

TEST(ColorButton, ADisabledButtonShowsAPaleSwatch) {
  vt::TestApplication();
  EXPECT_EQ(TColorButton::SwatchColor(QColor(255, 0, 0), QColor(240, 240, 240), false), QColor(245, 150, 150));
  EXPECT_EQ(TColorButton::SwatchColor(QColor(255, 0, 0), QColor(240, 240, 240), true), QColor(255, 0, 0));
  TColorButton button;
  button.resize(60, 26);
  QPalette palette = button.palette();
  palette.setColor(QPalette::Button, QColor(240, 240, 240));
  button.setPalette(palette);
  button.SetColorActive(QColor(255, 0, 0));
  button.setEnabled(false);
  const QImage shot = button.grab().toImage();
  // The middle of the swatch (left of the arrow's room).
  EXPECT_EQ(QColor(shot.pixel(shot.width() / 2 - 8, shot.height() / 2)), QColor(245, 150, 150));
  button.setEnabled(true);
  const QImage enabled = button.grab().toImage();
  EXPECT_EQ(QColor(enabled.pixel(enabled.width() / 2 - 8, enabled.height() / 2)), QColor(255, 0, 0));
}

TEST(ColorButton, MoreColorsCancelledKeepsTheColourAndOkTakesTheChoice) {
  vt::TestApplication();
  TColorButton button;
  button.SetColorActive(QColor(10, 20, 30));
  vt::WhenModalAppears([](QWidget* aModal) {
    if (auto* dialog = qobject_cast<QColorDialog*>(aModal)) dialog->reject();
  });
  button.MoreColors();
  EXPECT_EQ(button.ColorActive(), QColor(10, 20, 30));
  vt::WhenModalAppears([](QWidget* aModal) {
    if (auto* dialog = qobject_cast<QColorDialog*>(aModal)) {
      dialog->setCurrentColor(QColor(1, 2, 3));
      dialog->accept();
    }
  });
  button.MoreColors();
  EXPECT_EQ(button.ColorActive(), QColor(1, 2, 3));
}

}  // namespace
}  // namespace vm::app
