/*
 * Gives the resizable dialogs their size grip and builds fonts from a face name, size, weight and
 * quality. The dialog's constructor gives the grip its size, which resizeEvent then uses to pin it
 * to the corner. CreateFontByPoints turns points into pixels through FontPixelHeight; from there
 * both font makers share MakeFont.
 */
#include "app/dialogs/sizedialog.h"

#include <QIcon>

#include "app/Ncl/languagehandlers.h"
#include "app/baseforms/vmbase.h"
#include "common/utils/readerwriter.h"
#include "common/utils/strings.h"

namespace vm::app {

TAbstractSizeDialog::TAbstractSizeDialog(QWidget* aParent) : TModalForm(aParent), fSizeGrip(new QSizeGrip(this)) {
  setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint | Qt::WindowMaximizeButtonHint);
  setWindowIcon(QIcon());
  fSizeGrip->resize(fSizeGrip->sizeHint());
}

void TAbstractSizeDialog::resizeEvent(QResizeEvent* aEvent) {
  TModalForm::resizeEvent(aEvent);
  // No layout holds the grip, so it is placed by hand: a 16 x 16 grip in a 640 x 480 dialog goes
  // to (624, 464).
  fSizeGrip->move(width() - fSizeGrip->width(), height() - fSizeGrip->height());
  fSizeGrip->raise();
}

// 9 points at 96 pixels per inch give 9 * 96 / 72 = 12 pixels.
int FontPixelHeight(int aPointSize, int aPpi) { return MulDiv(aPointSize, aPpi, 72); }

namespace {
QFont MakeFont(const std::string& aFaceName, int aPixelHeight, int aWeight, bool aItalic, int aQuality) {
  // The cut is made after the conversion, so it counts UTF-16 units and not UTF-8 bytes.
  const std::u16string face = Utf8ToUtf16(aFaceName).substr(0, 31);
  QFont font(QString::fromStdU16String(face));
  // Qt accepts only pixel sizes above zero.
  font.setPixelSize(std::max(1, aPixelHeight));
  // A weight of 0 or less keeps QFont's default weight.
  if (aWeight > 0) font.setWeight(static_cast<QFont::Weight>(std::clamp(aWeight, 1, 1000)));
  font.setItalic(aItalic);
  font.setStyleStrategy(FontQualityStrategy(aQuality));
  return font;
}
}  // namespace

QFont::StyleStrategy FontQualityStrategy(int aQuality) {
  switch (aQuality) {
    case 3: return QFont::NoAntialias;
    case 4: return static_cast<QFont::StyleStrategy>(QFont::PreferAntialias | QFont::NoSubpixelAntialias);
    case 5:
    case 6: return QFont::PreferAntialias;
    default: return QFont::PreferDefault;
  }
}

QFont CreateFontByPoints(const std::string& aFaceName, int aPointSize, int aWeight, bool aItalic, int aQuality) {
  return MakeFont(aFaceName, FontPixelHeight(aPointSize, ScreenPPI()), aWeight, aItalic, aQuality);
}

QFont CreateFontByPixels(const std::string& aFaceName, int aPixelHeight, int aWeight, bool aItalic, int aQuality) {
  return MakeFont(aFaceName, aPixelHeight, aWeight, aItalic, aQuality);
}

std::string StripTrueTypeSuffix(const std::string& aName) {
  static const std::string kSuffix = " (TrueType)";
  // The length test must come first, or the subtraction would wrap for short names. "Arial
  // (TrueType)" has 16 characters and keeps its first 5.
  if (aName.size() >= kSuffix.size() && SameTextAscii(aName.substr(aName.size() - kSuffix.size()), kSuffix)) {
    return aName.substr(0, aName.size() - kSuffix.size());
  }
  return aName;
}

}  // namespace vm::app
