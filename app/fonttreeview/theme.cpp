/*
 * Supplies the default row and text colours and the shading rule they are built from. Highlighted
 * backgrounds are the plain ones shaded by 15, and the second family stripe is the first shaded by
 * 24.
 */
#include "app/fonttreeview/theme.h"

#include <algorithm>

namespace vm::app {

// For (255, 255, 216) the grey level is 726 / 3 = 242, so 24 darkens it to (231, 231, 192). Black
// has level 0, so 15 lightens it to (15, 15, 15).
QColor ShadeColor(const QColor& aColor, int aAmount) {
  const int gray = (aColor.red() + aColor.green() + aColor.blue()) / 3;
  const int delta = aAmount < gray ? -aAmount : aAmount;
  const auto part = [delta](int aValue) { return std::clamp(aValue + delta, 0, 255); };
  return QColor(part(aColor.red()), part(aColor.green()), part(aColor.blue()), aColor.alpha());
}

void InitFontTreeViewTheme(TFontTreeViewTheme& aTheme) {
  aTheme = TFontTreeViewTheme{};
  const QColor black(0, 0, 0), white(255, 255, 255);
  for (auto* entry : {&aTheme.FontRow, &aTheme.FamilyRow, &aTheme.CategoryRow})
    for (auto& stripe : *entry)
      for (auto& highlight : stripe)
        for (QColor& color : highlight) color = black;
  const QColor stripe1(245, 245, 253), family(255, 255, 216), family1 = ShadeColor(family, 24);
  for (int enabled = 0; enabled < 2; ++enabled) {
    aTheme.FontRow[0][0][enabled] = white;
    aTheme.FontRow[0][1][enabled] = ShadeColor(white, 15);
    // Disabled font rows are white in both stripes, so striping shows only while enabled.
    aTheme.FontRow[1][0][enabled] = enabled ? stripe1 : white;
    aTheme.FontRow[1][1][enabled] = ShadeColor(enabled ? stripe1 : white, 15);
  }
  // Only the enabled family entries are set; the disabled ones and all category backgrounds keep
  // the black fill.
  aTheme.FamilyRow[0][0][1] = family;
  aTheme.FamilyRow[0][1][1] = ShadeColor(family, 15);
  aTheme.FamilyRow[1][0][1] = family1;
  aTheme.FamilyRow[1][1][1] = ShadeColor(family1, 15);
  for (TFontColorEntry* entry : {&aTheme.FontRowFontColor, &aTheme.FamilyRowFontColor}) {
    (*entry)[0] = black;
    (*entry)[1] = white;
  }
  aTheme.CategoryRowFontColor[0] = QColor(51, 153, 255);
  aTheme.CategoryRowFontColor[1] = white;
  aTheme.MissingInRedFontColor = QColor(255, 0, 0);
}

}  // namespace vm::app
