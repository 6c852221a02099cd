/*
 * Keeps rendered row images in a vector whose order is the order of use. Force finds a font's
 * entry by linear search or adds one, moves it to the back, makes room through Trim and marks it
 * outdated when the request no longer matches. An outdated entry refuses to draw until InitBitmap
 * has run.
 */
#include "app/typara/fontpreviewcache.h"

#include <QPainter>
#include <QRect>

#include <algorithm>

namespace vm::typara {

bool TCachedFontPreview::Draw(QPainter& aCanvas, const QRect& aRect) const {
  if (fOutdated) return false;
  // A bitmap made for a display scale holds that many pixels per logical pixel.
  const qreal ratio = fBitmap.devicePixelRatio();
  // The source rectangle is in bitmap pixels: a 200 x 20 row at ratio 2 reads 400 x 40 pixels.
  aCanvas.drawImage(QRectF(aRect), fBitmap, QRectF(0, 0, aRect.width() * ratio, aRect.height() * ratio));
  return true;
}

void TCachedFontPreview::InitBitmap() {
  fBitmap.fill(fColor);
  fOutdated = false;
}

int32_t TFontPreviewCache::IndexOf(int32_t aFontId) const {
  for (size_t i = 0; i < fItems.size(); ++i) {
    if (fItems[i]->fFontId == aFontId) return static_cast<int32_t>(i);
  }
  return -1;
}

int64_t TFontPreviewCache::TotalBytes() const {
  int64_t total = 0;
  for (const auto& item : fItems) total += item->BitmapBytes();
  return total;
}

void TFontPreviewCache::Trim(int64_t aIncoming, const TCachedFontPreview* aKeep) {
  const auto others = [&] { return static_cast<int32_t>(fItems.size()) - (aKeep != nullptr ? 1 : 0); };
  while (others() > 0 && TotalBytes() + aIncoming > kBudget) {
    // With 35 other entries each pass removes 3, then the total is measured again.
    int32_t remove = std::max<int32_t>(1, others() / 10);
    for (auto it = fItems.begin(); it != fItems.end() && remove > 0;) {
      if (it->get() == aKeep) {
        ++it;
        continue;
      }
      it = fItems.erase(it);
      --remove;
    }
  }
}

TCachedFontPreview& TFontPreviewCache::Force(int32_t aFontId, const QString& aText, const QColor& aColor,
                                             int32_t aWidth, int32_t aHeight) {
  const int32_t width = std::max(aWidth, 0), height = std::max(aHeight, 0);
  const int64_t size = int64_t{width} * height * 4;
  const int32_t index = IndexOf(aFontId);
  TCachedFontPreview* entry;
  if (index < 0) {
    Trim(size, nullptr);
    fItems.push_back(std::make_unique<TCachedFontPreview>(aFontId));
    entry = fItems.back().get();
  } else {
    // Only the owning pointer moves, so a reference to the entry stays valid until Trim deletes
    // it.
    std::unique_ptr<TCachedFontPreview> found = std::move(fItems[static_cast<size_t>(index)]);
    fItems.erase(fItems.begin() + index);
    fItems.push_back(std::move(found));
    entry = fItems.back().get();
    // The old bitmap is already in TotalBytes, so only the growth counts: 8000 to 12000 bytes asks
    // for 4000.
    if (size > entry->BitmapBytes()) Trim(size - entry->BitmapBytes(), entry);
  }
  if (aFontId < 0 || entry->fText != aText || entry->fColor != aColor || entry->fBitmap.width() != width ||
      entry->fBitmap.height() != height) {
    entry->fOutdated = true;
  }
  if (entry->fOutdated) {
    entry->fText = aText;
    entry->fColor = aColor;
    if (entry->fBitmap.width() != width || entry->fBitmap.height() != height) {
      entry->fBitmap = QImage(width, height, QImage::Format_ARGB32_Premultiplied);
    }
  }
  return *entry;
}

}  // namespace vm::typara
