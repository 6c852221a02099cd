/*
 * Translates the desktop's named colours into colours of the current Qt palette and converts
 * between QColor and packed 32-bit colours. Once the resolver is installed, a named colour is
 * looked up as a palette role, read from the application palette and packed with red lowest. The
 * conversion to QColor resolves its input first, so it takes named and plain colours alike.
 */
#include "app/datamodule/systemcolors.h"

#include <QApplication>

namespace vm::app {

// Several names share a role, and some differ only by group: the active and inactive captions are
// both Highlight. There is no default label, so a value outside the enumeration leaves the switch
// and gets the window colour.
TSystemColorRole SystemColorRole(TSystemColor aColor) {
  using P = QPalette;
  switch (aColor) {
    case TSystemColor::scScrollBar: return {P::Active, P::Button};
    case TSystemColor::scBackground: return {P::Active, P::Window};
    case TSystemColor::scActiveCaption: return {P::Active, P::Highlight};
    case TSystemColor::scInactiveCaption: return {P::Inactive, P::Highlight};
    case TSystemColor::scMenu: return {P::Active, P::Window};
    case TSystemColor::scWindow: return {P::Active, P::Base};
    case TSystemColor::scWindowFrame: return {P::Active, P::Shadow};
    case TSystemColor::scMenuText: return {P::Active, P::WindowText};
    case TSystemColor::scWindowText: return {P::Active, P::Text};
    case TSystemColor::scCaptionText: return {P::Active, P::HighlightedText};
    case TSystemColor::scHighlight: return {P::Active, P::Highlight};
    case TSystemColor::scHighlightText: return {P::Active, P::HighlightedText};
    case TSystemColor::scButtonFace: return {P::Active, P::Button};
    case TSystemColor::scButtonShadow: return {P::Active, P::Mid};
    case TSystemColor::scGrayText: return {P::Disabled, P::Text};
    case TSystemColor::scButtonText: return {P::Active, P::ButtonText};
    case TSystemColor::scButtonHighlight: return {P::Active, P::Light};
    case TSystemColor::scDarkShadow3D: return {P::Active, P::Shadow};
    case TSystemColor::scLight3D: return {P::Active, P::Midlight};
    case TSystemColor::scInfoText: return {P::Active, P::ToolTipText};
    case TSystemColor::scInfoBackground: return {P::Active, P::ToolTipBase};
    case TSystemColor::scHotLight: return {P::Active, P::Link};
  }
  return {P::Active, P::Window};
}

// QRgb keeps red in the third byte, so the channels are repacked: red 255, green 128, blue 0 gives
// 0x000080FF.
uint32_t ColorFromQColor(const QColor& aColor) {
  const QRgb rgb = aColor.rgb();
  return static_cast<uint32_t>(qRed(rgb)) | static_cast<uint32_t>(qGreen(rgb)) << 8 |
         static_cast<uint32_t>(qBlue(rgb)) << 16;
}

QColor QColorFromColor(uint32_t aColor) {
  const uint32_t c = ResolveColor(aColor);
  return QColor(GetRed(c), GetGreen(c), GetBlue(c));
}

namespace {
uint32_t PaletteResolver(TSystemColor aColor) {
  const TSystemColorRole role = SystemColorRole(aColor);
  return ColorFromQColor(QApplication::palette().color(role.Group, role.Role));
}
}  // namespace

// The resolver stores no colours, so one installation serves later palettes too.
void InstallSystemColorResolver() { SetSystemColorResolver(&PaletteResolver); }

}  // namespace vm::app
