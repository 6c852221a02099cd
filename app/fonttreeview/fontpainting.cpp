/*
 * Turns a font row into what the list paints: PreviewFont picks the QFont for a sample, from the
 * system or from the font cache's private copy, and ApplyFontQuality adds the antialiasing setting
 * to it. The drawing functions paint state icons and rating stars straight from the values passed
 * in and keep no state of their own. TFontCacheListener ties a cache notification to the lifetime
 * of its owner. PreviewFont has to run before ApplyFontQuality, because it replaces the style
 * strategy that the other one extends.
 */
#include "app/fonttreeview/fontpainting.h"

#include <QPainter>
#include <algorithm>

#include "app/Ncl/languagehandlers.h"
#include "app/typara/celltexts.h"
#include "app/typara/fontcacheaccess.h"
#include "common/debug/logging.h"
#include "service/db.h"

namespace vm::app {

bool PreviewFont(const TDBRow& aData, const TFontInfoRow& aInfo, typara::IFontCacheAccess* aCache, int aPixelSize,
                 QFont& aFont) {
  QString family = ToQ(ViewText(aData, kViewFamily));
  QString style = ToQ(ViewText(aData, kViewStyle));
  // A font without a collection id passes here at once. One with an id must be loaded, or be found
  // in the cache by the query below; without a cache only the loaded state counts.
  bool drawable = aInfo.CollectionId < 0 || aInfo.Loaded;
  if (aInfo.CollectionId >= 0 && aCache) {
    const typara::TFontCacheQueryInfo query = aCache->QueryCache(static_cast<uint32_t>(aInfo.CollectionId));
    if (query.Status == typara::TFontCacheQueryStatus::cqrCached) {
      drawable = true;
      if (ViewText(aData, kViewVariation) != "Y" && !query.FullNameLoad.empty()) {
        // The private copy is a family of its own with this one face.
        family = ToQ(query.FullNameLoad);
        // The cleared style keeps setStyleName below from asking the private family for a style
        // name of the system's family.
        style.clear();
      }
    }
  }
  if (!drawable) return false;
  aFont = QFont(family);
  // QFont refuses pixel sizes of 0 and below, so the least size is 1.
  aFont.setPixelSize(std::max(1, aPixelSize));
  aFont.setWeight(static_cast<QFont::Weight>(std::clamp<int64_t>(ViewNumber(aData, kViewWeight, 400), 1, 1000)));
  aFont.setItalic(ViewText(aData, kViewItalic) == "Y");
  if (!style.isEmpty() && style != "-") aFont.setStyleName(style);
  aFont.setStyleStrategy(QFont::NoFontMerging);
  // Outlines as designed, placed at their exact advances, as the sample is printed and exported.
  aFont.setHintingPreference(QFont::PreferNoHinting);
  return true;
}

void ApplyFontQuality(QFont& aFont, int32_t aFontQuality) {
  QFont::StyleStrategy quality = QFont::PreferDefault;
  switch (aFontQuality) {
    case 3: quality = QFont::NoAntialias; break;
    case 4: quality = static_cast<QFont::StyleStrategy>(QFont::PreferAntialias | QFont::NoSubpixelAntialias); break;
    case 5: quality = QFont::PreferAntialias; break;
    default: break;
  }
  // The quality is or-ed into the strategy, so the NoFontMerging set by PreviewFont survives.
  aFont.setStyleStrategy(static_cast<QFont::StyleStrategy>(aFont.styleStrategy() | quality));
}

TFontCacheListener::TFontCacheListener(typara::IFontCacheAccess* aCache, const typara::TFontCacheReadyEvent& aEvent)
    : fCache(nullptr), fEvent(aEvent) {
  if (!aCache) return;
  try {
    aCache->RegisterNotifier(fEvent);
    // Set only after the registration has succeeded, so the destructor does not unregister an
    // event the cache did not take.
    fCache = aCache;
  } catch (const std::exception& e) {
    TLogCollector::LogError("No font cache notifications: %s", {e.what()});
  }
}

TFontCacheListener::~TFontCacheListener() {
  if (fCache) fCache->UnRegisterNotifier(fEvent);
}

bool WantsPrivateCopy(const TFontInfoRow& aInfo) {
  return aInfo.CollectionId >= 0 && aInfo.Available && !aInfo.Loaded;
}

TFontType RowFontType(const TDBRow& aData) {
  const int64_t type = ViewNumber(aData, kViewFontType, 0);
  // Values outside 0 to 7 would not be members of the enum and become 0.
  return static_cast<TFontType>(type >= 0 && type <= 7 ? type : 0);
}

void DrawFontStateIcon(QPainter& aPainter, const QRectF& aBox, int aImage) {
  const double size = std::min(aBox.width(), aBox.height()) * 0.75;
  const QRectF dot(aBox.center().x() - size / 2.0, aBox.center().y() - size / 2.0, size, size);
  aPainter.save();
  aPainter.setRenderHint(QPainter::Antialiasing);
  const QColor green(46, 160, 67), blue(56, 120, 220), grey(150, 150, 150);
  const QColor color = aImage == 102 || aImage == 105 ? green : (aImage == 103 ? blue : grey);
  aPainter.setPen(QPen(color, 1.5));
  aPainter.setBrush(aImage == 102 || aImage == 103 || aImage == 104 ? QBrush(color) : QBrush());
  aPainter.drawEllipse(dot);
  if (aImage == 100) {
    aPainter.setBrush(color);
    // Qt counts angles in sixteenths of a degree, counterclockwise from three o'clock: from 90
    // over 180 degrees fills the left half.
    aPainter.drawPie(dot, 90 * 16, 180 * 16);
  }
  aPainter.restore();
}

void DrawRating(QPainter& aCanvas, const TImageList* aRatingImages, const QRect& aRect, TRatingAlignment aAlignment,
                uint32_t aRating, bool aIsSelected) {
  if (aRatingImages == nullptr) return;
  // The list's pixels are device pixels: its size in the painter's logical pixels.
  const qreal ratio = aCanvas.device() ? aCanvas.device()->devicePixelRatioF() : 1.0;
  const int w = static_cast<int>(aRatingImages->Width() / ratio), h = static_cast<int>(aRatingImages->Height() / ratio);
  int x = aRect.left();
  if (aAlignment == TRatingAlignment::raRight) x = aRect.right() + 1 - 5 * w;
  else if (aAlignment == TRatingAlignment::raCenter) x = aRect.left() + (aRect.width()) / 2 - (5 * w) / 2;
  const int y = aRect.height() / 2 - h / 2;
  uint32_t remaining = aRating;
  for (int star = 0; star < 5; ++star) {
    // Each star stands for 20 points and more than 10 left over draws a full one. A rating of 50
    // leaves 50, 30, 10, 0, 0 and so draws full, full, half and two empty places.
    const int image = remaining == 0 ? iiRatingNone : remaining > 10 ? iiFavourites : iiRatingHalf;
    if (remaining != 0 || aIsSelected) aRatingImages->Draw(aCanvas, x, y, image);
    x += w;
    remaining = remaining < 20 ? 0 : remaining - 20;
  }
}

}  // namespace vm::app
