#pragma once
// The desktop's named colours (system colour constants of common/utils/colorhelpers.h) as the
// roles of a Qt palette, and the resolver that answers them from the application's palette of the
// moment, so that a theme switch changes what they resolve to. Main thread only.
#include <QColor>
#include <QPalette>
#include <cstdint>

#include "common/utils/colorhelpers.h"

namespace vm::app {

// The palette role and colour group a named colour stands for.
struct TSystemColorRole {
  QPalette::ColorGroup Group;
  QPalette::ColorRole Role;
};
TSystemColorRole SystemColorRole(TSystemColor aColor);

// A display colour (red in byte 0) and a QColor, both ways; the alpha is dropped.
uint32_t ColorFromQColor(const QColor& aColor);
QColor QColorFromColor(uint32_t aColor);

// Installs the resolver that reads QApplication's palette.
void InstallSystemColorResolver();

}  // namespace vm::app
