#pragma once
// A most-recently-used cache of rendered row images (a font's name or sample drawn in the font
// itself) for the font list and the font grid, so that scrolling copies a bitmap instead of
// rendering text in a private font again. Main thread only; not locked.
//
// A row's cycle: Force; if Draw fails, InitBitmap, render the text onto Bitmap(), Draw again.
#include <QColor>
#include <QImage>
#include <QString>

#include <cstdint>
#include <memory>
#include <vector>

class QPainter;
class QRect;

namespace vm::typara {

class TCachedFontPreview {
 public:
  explicit TCachedFontPreview(int32_t aFontId) : fFontId(aFontId) {}

  // False when the image must be rendered again; otherwise copies the bitmap's top-left area of
  // aRect's size (in the bitmap's logical pixels, its device pixel ratio counted) onto aRect.
  bool Draw(QPainter& aCanvas, const QRect& aRect) const;
  // Fills the bitmap with the background colour and marks the entry current.
  void InitBitmap();

  QImage& Bitmap() { return fBitmap; }
  int32_t FontId() const { return fFontId; }
  bool Outdated() const { return fOutdated; }
  const QString& Text() const { return fText; }
  QColor Color() const { return fColor; }
  // Bytes the bitmap counts for in the budget.
  int64_t BitmapBytes() const { return int64_t{fBitmap.width()} * fBitmap.height() * 4; }

 private:
  friend class TFontPreviewCache;
  QImage fBitmap;
  bool fOutdated = true;
  QString fText;
  QColor fColor;
  int32_t fFontId;
};

class TFontPreviewCache {
 public:
  // Bytes of bitmap data the cache keeps at most (64 MiB).
  static constexpr int64_t kBudget = 67108864;

  // The entry to draw the row with; it becomes the most recent. It is outdated when it is new,
  // when aFontId is negative, or when the text, colour or size differ from what it shows (and
  // then takes them). Negative sizes count as 0. Before an entry is added or grows, the oldest
  // entries go until the bitmaps, the new size counted, fit the budget.
  TCachedFontPreview& Force(int32_t aFontId, const QString& aText, const QColor& aColor, int32_t aWidth,
                            int32_t aHeight);
  // Position of the font's entry (0 = least recently used), or -1.
  int32_t IndexOf(int32_t aFontId) const;
  int32_t Count() const { return static_cast<int32_t>(fItems.size()); }
  TCachedFontPreview& Items(int32_t aIndex) const { return *fItems.at(static_cast<size_t>(aIndex)); }
  int64_t TotalBytes() const;

 private:
  // Deletes the oldest tenth of the entries (at least one; never aKeep) while the bitmaps and
  // aIncoming bytes exceed the budget.
  void Trim(int64_t aIncoming, const TCachedFontPreview* aKeep);

  std::vector<std::unique_ptr<TCachedFontPreview>> fItems;  // least recently used first
};

}  // namespace vm::typara
