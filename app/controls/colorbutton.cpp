/*
 * Builds a drop-down tool button around one active colour and keeps its parts in step. The default
 * item, the grid cells and the colour dialog all hand their choice to SetColorActive, which stores
 * it, moves the ticks in the menu, repaints the swatch and runs OnChange. The ticks are worked out
 * again from fColorActive and fColorDefault after a change rather than trusted to the click that
 * caused it. The constructor has to create the default item and the grid before the first update,
 * because both are used there without a null check.
 */
#include "app/controls/colorbutton.h"

#include <QColorDialog>
#include <QGridLayout>
#include <QPainter>
#include <QPixmap>
#include <QStyleOptionToolButton>
#include <QStylePainter>
#include <QWidgetAction>

#include "app/baseforms/smalldialogs.h"
#include "app/baseforms/vmbase.h"
#include "app/utils/canvas.h"

namespace vm::app {

// The menu's grid of colours; a click makes its colour the button's active colour.
class TColorGrid : public QWidget {
 public:
  // Starts without a parent; the widget action that receives the grid through setDefaultWidget
  // takes over its ownership.
  explicit TColorGrid(TColorButton& aButton) : QWidget(nullptr), fButton(aButton) {
    static const QRgb kColors[] = {
        0x000000, 0x993300, 0x333300, 0x003300, 0x003366, 0x000080, 0x333399, 0x333333,
        0x800000, 0xFF6600, 0x808000, 0x008000, 0x008080, 0x0000FF, 0x666699, 0x808080,
        0xFF0000, 0xFF9900, 0x99CC00, 0x339966, 0x33CCCC, 0x3366FF, 0x800080, 0x969696,
        0xFF00FF, 0xFFCC00, 0xFFFF00, 0x00FF00, 0x00FFFF, 0x00CCFF, 0x993366, 0xC0C0C0,
        0xFF99CC, 0xFFCC99, 0xFFFF99, 0xCCFFCC, 0xCCFFFF, 0x99CCFF, 0xCC99FF, 0xFFFFFF};
    auto* layout = new QGridLayout(this);
    layout->setContentsMargins(4, 4, 4, 4);
    layout->setSpacing(2);
    int i = 0;
    for (QRgb rgb : kColors) {
      auto* cell = new QToolButton(this);
      // QColor takes a QRgb as opaque, so the table needs no alpha byte.
      const QColor color(rgb);
      QPixmap swatch(14, 14);
      swatch.fill(color);
      cell->setIcon(QIcon(swatch));
      cell->setAutoRaise(true);
      cell->setCheckable(true);
      cell->setToolTip(color.name().toUpper());
      connect(cell, &QToolButton::clicked, this, [this, color] {
        fButton.SetColorActive(color);
        // A click inside a widget action does not close the menu by itself, so the cell closes it
        // after setting the colour.
        if (fButton.pmColor) fButton.pmColor->close();
      });
      // Eight cells to a row: index 10 lands in row 1, column 2.
      layout->addWidget(cell, i / 8, i % 8);
      fCells.push_back({cell, color});
      ++i;
    }
  }
  // Checks the cell of aColor (none when the grid lacks it).
  void SetColor(const QColor& aColor) {
    // setChecked does not emit clicked, so marking the cells here cannot call back into
    // SetColorActive.
    for (auto& [cell, color] : fCells) cell->setChecked(color.rgb() == aColor.rgb());
  }

 private:
  TColorButton& fButton;
  std::vector<std::pair<QToolButton*, QColor>> fCells;
};

TColorButton::TColorButton(QWidget* aParent) : QToolButton(aParent) {
  setObjectName("ColorButton");
  setPopupMode(QToolButton::InstantPopup);
  setMinimumSize(43, 21);
  pmColor = new QMenu(this);
  btnColorDefault = pmColor->addAction("Default");
  btnColorDefault->setCheckable(true);
  connect(btnColorDefault, &QAction::triggered, this, [this] {
    SetColorActive(fColorDefault);
    // The click has already toggled the tick. When the default colour was active before,
    // SetColorActive returns early, and this call puts the tick back.
    UpdateDefaultItem();
  });
  pmColor->addSeparator();
  fGrid = new TColorGrid(*this);
  btnColorPalette = new QWidgetAction(pmColor);
  btnColorPalette->setDefaultWidget(fGrid);
  pmColor->addAction(btnColorPalette);
  pmColor->addSeparator();
  btnColorMore = pmColor->addAction("More Colors...");
  connect(btnColorMore, &QAction::triggered, this, &TColorButton::MoreColors);
  setMenu(pmColor);
  UpdateDefaultItem();
  fGrid->SetColor(fColorActive);
}

void TColorButton::SetColorActive(const QColor& aValue) {
  // rgb() leaves alpha out, so two colours that differ only in alpha count as equal and OnChange
  // stays silent.
  if (aValue.rgb() == fColorActive.rgb()) return;
  fColorActive = aValue;
  UpdateDefaultItem();
  fGrid->SetColor(aValue);
  if (fLoading) return;
  update();
  if (OnChange) OnChange();
}

void TColorButton::SetColorDefault(const QColor& aValue) {
  fColorDefault = aValue;
  UpdateDefaultItem();
}

void TColorButton::UpdateDefaultItem() {
  // Drawn for the display's density, as the other icons of the menus are.
  const qreal ratio = devicePixelRatioF();
  // At a ratio of 1.5 the pixmap has 24 by 24 device pixels and still shows as 16 by 16.
  QPixmap swatch(QSize(16, 16) * ratio);
  swatch.setDevicePixelRatio(ratio);
  swatch.fill(fColorDefault);
  btnColorDefault->setIcon(QIcon(swatch));
  btnColorDefault->setChecked(fColorDefault.rgb() == fColorActive.rgb());
}

void TColorButton::MoreColors() {
  QColorDialog dialog(this);
  dialog.setOption(QColorDialog::DontUseNativeDialog, true);
  // The dialog works on a copy, so the active colour stays as it is unless the dialog is accepted.
  QColor color = fColorActive;
  if (ExecuteColorDialog(dialog, color)) SetColorActive(color);
}

QColor TColorButton::SwatchColor(const QColor& aActive, const QColor& aFace, bool aEnabled) {
  if (aEnabled) return aActive;
  // The weights add up to 256, which keeps the result within 0..255: a channel of 255 over a face
  // of 240 gives (24480 + 38400) / 256 = 245.
  const auto mix = [](int aColor, int aFaceChannel) { return (aColor * 96 + aFaceChannel * 160) / 256; };
  return QColor(mix(aActive.red(), aFace.red()), mix(aActive.green(), aFace.green()), mix(aActive.blue(), aFace.blue()));
}

void TColorButton::paintEvent(QPaintEvent*) {
  QStylePainter painter(this);
  QStyleOptionToolButton option;
  initStyleOption(&option);
  // Without text and icon the style draws just the button and its menu arrow; the swatch then goes
  // on top.
  option.text.clear();
  option.icon = QIcon();
  painter.drawComplexControl(QStyle::CC_ToolButton, option);
  DrawColorSwatch(painter, rect(), SwatchColor(fColorActive, palette().color(QPalette::Button), isEnabled()), true,
                  logicalDpiX());
}

}  // namespace vm::app
