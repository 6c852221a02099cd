#pragma once
// The resource module: Typara's shared icons, drawn by our own code as four lists of the same 156
// icons at 16, 24, 32 and 48 pixels (an index means the same icon in every list), the choice of a
// list for a display scale, and the two repairs of the dock layout: after a saved layout has been
// applied, and before a floating panel is shown. Creating the module also builds the Unicode
// tables once, so that the first character panel does not pay for it.
//
// Nothing is drawn before it is shown: a list draws an icon the first time it is asked for it, and
// the icons of actions draw their pictures when they are painted. The Unicode tables are built on
// a thread of their own, started by the module's creation; the start-up goes on meanwhile, and a
// reader of a table that comes too early waits for it (the tables' own once-only construction).
//
// Main thread only (the Unicode thread touches nothing of the module).
#include <QIcon>
#include <QPixmap>
#include <array>
#include <cstdint>
#include <memory>
#include <thread>
#include <vector>

#include "app/baseforms/vmbase.h"

class QDockWidget;
class QMainWindow;
class QPainter;

namespace vm::app {

// Indexes of the shared icons used by name in the code.
enum TIconIndex : int32_t {
  iiQueryRefresh = 0, iiOpen = 1, iiGroup = 2, iiBlank = 4, iiDetailsShow = 8, iiFolderEdit = 11, iiFontInstall = 12,
  iiFontUninstall = 13, iiFontLoad = 14, iiFavourites = 16, iiRatingHalf = 17, iiRatingNone = 18,
  iiFolderView = 23, iiSave = 24, iiFolderRefresh = 26, iiAbout = 28, iiHelp = 29, iiFontFolder = 30, iiWarning = 31,
  iiLayout = 32, iiPrint = 37, iiPrintView = 39, iiDeleteRed = 50, iiInternet = 51, iiCut = 53, iiCopy = 54,
  iiPaste = 55, iiSettings = 56, iiFind = 57, iiFontExport = 65, iiPlugins = 66, iiError = 67, iiPCTools = 70,
  iiDatabaseBackup = 82, iiLabelEdit = 85, iiHTML = 86, iiWasteBin = 87, iiFontFolderAdd = 94, iiTick = 106,
  iiInformation = 107, iiWarn = 109, iiShieldTick = 117, iiShieldWarning = 118, iiShieldCross = 119,
  iiCategories = 124,
};
inline constexpr int32_t kIconCount = 156;

// One list of the shared icons at one pixel size; each icon is drawn when it is first asked for.
class TImageList {
 public:
  explicit TImageList(int aSize);
  int Width() const { return fSize; }
  int Height() const { return fSize; }
  int Count() const { return kIconCount; }
  // The icon at the list's size in device pixels, drawn for the palette of the moment (see
  // IconsOnDarkBackground); a null pixmap outside the list.
  const QPixmap& Pixmap(int aIndex) const;
  // The same pixmap marked for a display scale (percent), so that it covers Width() * 100 / aScale
  // logical pixels.
  QPixmap ScaledPixmap(int aIndex, int aScale) const;
  // Draws the icon with its top-left corner at (aX, aY) in the painter's logical pixels, one image
  // pixel per device pixel of the painter's device.
  void Draw(QPainter& aPainter, int aX, int aY, int aIndex) const;

 private:
  int fSize;
  mutable std::array<std::vector<QPixmap>, 2> fImages;  // for a light and a dark background; null until drawn
};

// Draws the icon aIndex into a square of aSize pixels, for a light or a dark background (exposed
// for the list and its tests).
void DrawIcon(QPainter& aPainter, int aSize, int aIndex, bool aOnDark);
// Whether icons are drawn for a dark background now: the application's palette is dark. The lists
// and the actions' icons follow it, so a change of theme redraws them.
bool IconsOnDarkBackground();
// Whether aIndex is one of the empty place holders of the list.
bool IsBlankIcon(int aIndex);

class TResourceModule : public TVMDataModule {
  Q_OBJECT

 public:
  explicit TResourceModule(QObject* aParent = nullptr);
  ~TResourceModule() override;

  const TImageList& ilIcons16() const { return *fLists[0]; }
  const TImageList& ilIcons24() const { return *fLists[1]; }
  const TImageList& ilIcons32() const { return *fLists[2]; }
  const TImageList& ilIcons48() const { return *fLists[3]; }

  // The list for a display scale in percent: menus 16 px below 125 %, 24 px to 174 %, 32 px from
  // 175 %; everything else 24, 32 and 48 px.
  const TImageList& GetScaledIcons(int aScalePercentage, bool aMenu) const;
  // An icon for actions shown in menus and toolbars at aScalePercentage: the menu list's image and
  // the other list's image of aIndex, each marked for the scale (drawn when the icon is first
  // painted or asked for a picture; the icon may outlive the module).
  QIcon ScaledIcon(int aIndex, int aScalePercentage) const;

 private:
  std::array<std::shared_ptr<TImageList>, 4> fLists;
  std::thread fUnicode;  // builds the Unicode tables; joined by the destructor
};

// The global module of the running program (null before it is made and after it is freed).
extern TResourceModule* ResourceModule;

// The display scale in percent of a widget's screen (100 at 96 pixels per inch and no scaling).
int ScalePercentage(const QWidget* aWidget);

// After a saved layout has been applied: every dock site (the window's docked panels, numbered
// from 0 in their order) wider or taller than 20000 pixels is shown at 200 x 200; a floating panel
// whose top-centre or centre point is not on a work area of a screen moves, keeping its size, to
// the screen nearest to its centre, offset by a twentieth of that screen's size per site number.
void RepairDockSites(QMainWindow& aWindow);
// Before a floating panel is shown: keeps its title and at least 2m pixels of its width (m = 32
// pixels at the screen's scale) on the work area of the screen that holds most of it.
void PlaceFloatingPanel(QDockWidget& aPanel);

}  // namespace vm::app
