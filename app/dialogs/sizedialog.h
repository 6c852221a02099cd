#pragma once
// Small pieces that several windows share: the base of the resizable list dialogs, fonts made by
// name and size, and the registry-name helper.
#include <QFont>
#include <QSizeGrip>
#include <string>

#include "app/baseforms/modalform.h"

namespace vm::app {

// The base of the resizable list dialogs: a modal form (so translated like every form after
// AfterConstruction, see TVMBaseForm) in a dialog frame without an icon of its own, which can be
// maximised, with a size grip in its lower right corner.
class TAbstractSizeDialog : public TModalForm {
  Q_OBJECT

 public:
  explicit TAbstractSizeDialog(QWidget* aParent = nullptr);

 protected:
  void resizeEvent(QResizeEvent* aEvent) override;

 private:
  QSizeGrip* fSizeGrip;
};

// A font of aPointSize points at the screen's density: pixel height aPointSize * ppi / 72
// (rounded as MulDiv rounds), the first 31 characters of the face name, the weight (1..1000) and
// italic flag; aQuality selects antialiasing (FontQualityStrategy).
QFont CreateFontByPoints(const std::string& aFaceName, int aPointSize, int aWeight, bool aItalic, int aQuality);
QFont CreateFontByPixels(const std::string& aFaceName, int aPixelHeight, int aWeight, bool aItalic, int aQuality);
// A font quality as Qt's style strategy: 3 no antialiasing, 4 antialiased (greyscale), 5 subpixel
// (and 6) antialiasing where the platform offers it, anything else the default.
QFont::StyleStrategy FontQualityStrategy(int aQuality);
// The pixel height CreateFontByPoints uses at aPpi.
int FontPixelHeight(int aPointSize, int aPpi);
// A name ending in " (TrueType)" (any letter case) loses those 11 characters.
std::string StripTrueTypeSuffix(const std::string& aName);

}  // namespace vm::app
