#pragma once
// What the font list's two presentations (the tree and the preview grid) draw alike: the font a
// preview is drawn in, the state icon of a font and the stars of its rating (also the font
// information panel's).
#include <QColor>
#include <QFont>
#include <QRect>
#include <QRectF>
#include <cstdint>

#include "app/baseforms/resources.h"
#include "app/fonttypes/fonttypes.h"
#include "app/typara/fontcacheaccess.h"

class QPainter;

namespace vm {
class TDBRow;
namespace typara {
class IFontCacheAccess;
}
}  // namespace vm

namespace vm::app {

class TFontInfoRow;

// The font to draw a preview of the row in at aPixelSize, false when it cannot be drawn yet. A
// font without a collection id (one the service does not know) is drawn by its names; a font the
// font cache holds privately is drawn under the cache's load name (unless it is variable, whose
// named instance the system's names choose); any other is drawn only when it is active, through
// the system's font of its family and style. Never merges in glyphs of other fonts.
bool PreviewFont(const TDBRow& aData, const TFontInfoRow& aInfo, typara::IFontCacheAccess* aCache, int aPixelSize,
                 QFont& aFont);

// A font quality value of the settings (QualitySettingToFontQuality: 0 the system's choice, 3 not
// antialiased, 4 antialiased without subpixels, 5 subpixel antialiased) as the font's strategy.
void ApplyFontQuality(QFont& aFont, int32_t aFontQuality);

// Whether the font of a row should be loaded privately so that its preview can be drawn: known to
// the service (a collection id), available, and not active.
bool WantsPrivateCopy(const TFontInfoRow& aInfo);
// The row's font type (0 when the value is out of range).
TFontType RowFontType(const TDBRow& aData);

// Hears the font cache's readiness notifications from construction to destruction (nothing
// without a cache, or while the cache is closed: that is logged).
class TFontCacheListener {
 public:
  TFontCacheListener(typara::IFontCacheAccess* aCache, const typara::TFontCacheReadyEvent& aEvent);
  ~TFontCacheListener();
  TFontCacheListener(const TFontCacheListener&) = delete;
  TFontCacheListener& operator=(const TFontCacheListener&) = delete;

 private:
  typara::IFontCacheAccess* fCache;
  typara::TFontCacheReadyEvent fEvent;
};

// The state icon of FontStateImage's index (100 for a family whose fonts differ): a ring for a
// font that is not active, a filled dot for an active one, green when installed, blue when only
// loaded, grey without a font id; a half dot for the mixed family. Centred in aBox.
void DrawFontStateIcon(QPainter& aPainter, const QRectF& aBox, int aImage);

enum class TRatingAlignment : uint8_t { raLeft, raRight, raCenter };

// A rating of 0 to 100 as five star images of aRatingImages (16 full, 17 half, 18 empty; empty
// stars only on selected rows), vertically centred in aRect's height from the painter's top.
void DrawRating(QPainter& aCanvas, const TImageList* aRatingImages, const QRect& aRect, TRatingAlignment aAlignment,
                uint32_t aRating, bool aIsSelected);

}  // namespace vm::app
