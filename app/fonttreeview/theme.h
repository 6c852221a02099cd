#pragma once
// The font list's default colours: row backgrounds by stripe, highlight and enabled state, the
// text colours of each row kind, and the colour of samples that miss glyphs; and the shading rule
// that also stripes the rows (light colours get darker, dark ones lighter).
#include <QColor>

namespace vm::app {

// [stripe 0..1][highlighted][enabled]
using TColorDataEntry = QColor[2][2][2];
// [highlighted]
using TFontColorEntry = QColor[2];

struct TFontTreeViewTheme {
  TColorDataEntry FontRow;
  TColorDataEntry FamilyRow;
  TColorDataEntry CategoryRow;
  TFontColorEntry FontRowFontColor;
  TFontColorEntry FamilyRowFontColor;
  TFontColorEntry CategoryRowFontColor;
  QColor MissingInRedFontColor;
};

// Every entry black, then the defaults.
void InitFontTreeViewTheme(TFontTreeViewTheme& aTheme);

// aColor darkened by aAmount when aAmount is below its grey level (the mean of red, green and
// blue), else lightened by it; each part limited to 0..255, alpha kept.
QColor ShadeColor(const QColor& aColor, int aAmount);

}  // namespace vm::app
