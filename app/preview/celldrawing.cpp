#include "app/preview/celldrawing.h"

#include <QFontMetricsF>
#include <QGlyphRun>
#include <QPaintDevice>
#include <QPainter>
#include <QRawFont>
#include <cmath>

#include "fontengine/unicode/names.h"
#include "common/utils/readerwriter.h"
#include "common/utils/strings.h"

namespace vm::app {

double CellTextHeight(const QFont& aFont, const QPaintDevice* aDevice, double aPointSize, int aDpi) {
  const QFontMetricsF metrics(aFont, aDevice);
  const double h = metrics.boundingRect(QString(kCellSampleText)).height();
  return h > 0 ? h : aPointSize * aDpi / 72.0;
}

void DrawCellText(QPainter& aCanvas, const QFont& aFont, const TGlyphIndexAndCharMapping& aMapping, const QRect& aRect,
                  double aTextHeight, bool aByGlyphIndex) {
  if (aMapping.GlyphIndex < 0 && aMapping.CharMapping < 0) return;
  std::u16string text;
  uint32_t flags = 0;
  GlyphCellText(aMapping, aByGlyphIndex, text, flags);
  const double y = aRect.top() + std::nearbyint((aRect.height() - aTextHeight) * 0.45) + 4;
  const double middle = aRect.left() + aRect.width() / 2.0;
  aCanvas.save();
  aCanvas.setClipRect(aRect, Qt::IntersectClip);
  aCanvas.setFont(aFont);
  const QFontMetricsF metrics(aFont, aCanvas.device());
  if (flags & kDrawByGlyphIndex) {
    // By glyph index: the font's own outlines, as the system would draw them for that index.
    const QRawFont raw = QRawFont::fromFont(aFont);
    if (raw.isValid() && aMapping.GlyphIndex >= 0) {
      const quint32 glyph = static_cast<quint32>(aMapping.GlyphIndex);
      QGlyphRun run;
      run.setRawFont(raw);
      run.setGlyphIndexes({glyph});
      run.setPositions({QPointF(0, 0)});
      const QPointF advance = raw.advancesForGlyphIndexes(QList<quint32>{glyph}).value(0);
      aCanvas.drawGlyphRun(QPointF(std::round(middle - advance.x() / 2), std::round(y + raw.ascent())), run);
    }
  } else {
    const QString character = QString::fromUtf16(text.data(), static_cast<qsizetype>(text.size()));
    const double width = metrics.horizontalAdvance(character);
    // At whole pixels, as the system draws text.
    aCanvas.drawText(QPointF(std::round(middle - width / 2), std::round(y + metrics.ascent())), character);
  }
  aCanvas.restore();
}

std::string PreviewCodePointCaption(const TGlyphIndexAndCharMapping& aMapping, const TPreviewCaptionOptions& aOptions) {
  if (!aOptions.ShowCodePoint) return {};
  if (aMapping.CharMapping >= 0) return CharCodeText(aMapping.CharMapping, aOptions.Symbol, aOptions.Hex);
  if (aMapping.GlyphIndex >= 0) return CharCodeText(aMapping.GlyphIndex, false, aOptions.Hex);
  return {};
}

std::string PreviewLatin1Caption(const TGlyphIndexAndCharMapping& aMapping, const TPreviewCaptionOptions& aOptions) {
  if (!aOptions.ShowLatin1 || aMapping.CharMapping < 0) return {};
  return Latin1CharText(aMapping.CharMapping, aOptions.Symbol);
}

std::string PreviewNameCaption(const TGlyphIndexAndCharMapping& aMapping, const TPreviewCaptionOptions& aOptions) {
  if (!aOptions.ShowName || aMapping.CharMapping < 0 || aMapping.CharMapping > 0x10FFFF) return {};
  return Utf16ToUtf8(fe::UnicodeNames().GetCharacterDescription(static_cast<int32_t>(aMapping.CharMapping), aOptions.Symbol));
}

namespace {

// A caption inside aRect less 2 pixels left and right and 1 at the top and bottom: aAlignment 0
// left, 1 right, 2 centred.
void DrawCaption(QPainter& aCanvas, const QRect& aRect, const std::string& aText, int aAlignment, bool aBottom) {
  if (aText.empty()) return;
  int flags = Qt::TextSingleLine | (aBottom ? Qt::AlignBottom : Qt::AlignTop);
  flags |= aAlignment == 1 ? Qt::AlignRight : aAlignment == 2 ? Qt::AlignHCenter : Qt::AlignLeft;
  aCanvas.drawText(aRect.adjusted(2, 1, -2, -1), flags, QString::fromStdString(aText));
}

}  // namespace

void DrawCharacterPreview(QPainter& aCanvas, const QRect& aRect, typara::TFontUsageStatus aStatus,
                          const TGlyphIndexAndCharMapping& aMapping, const QFont& aGlyphFont, double aTextHeight,
                          const QFont& aCaptionFont, const TPreviewCaptionOptions& aOptions, const QColor& aForeground,
                          const QColor& aBackground, bool aEveryStatus) {
  using typara::TFontUsageStatus;
  aCanvas.fillRect(aRect, aBackground);
  aCanvas.setFont(aCaptionFont);
  aCanvas.setPen(aForeground);
  if (aStatus == TFontUsageStatus::fsNoFontSelected || aStatus == TFontUsageStatus::fsFailed ||
      (aEveryStatus && aStatus != TFontUsageStatus::fsAvailable)) {
    DrawCaption(aCanvas, aRect, std::string(typara::FontUsageStatusText(aStatus)), 2, false);
    return;
  }
  if (aStatus != TFontUsageStatus::fsAvailable) return;
  if (aMapping.GlyphIndex < 0 && aMapping.CharMapping < 0) {
    DrawCaption(aCanvas, aRect, "No character selected.", 2, false);
    return;
  }
  DrawCellText(aCanvas, aGlyphFont, aMapping, aRect, aTextHeight);
  aCanvas.setFont(aCaptionFont);
  aCanvas.setPen(aForeground);
  DrawCaption(aCanvas, aRect, PreviewCodePointCaption(aMapping, aOptions), 0, false);
  DrawCaption(aCanvas, aRect, PreviewLatin1Caption(aMapping, aOptions), 1, false);
  DrawCaption(aCanvas, aRect, PreviewNameCaption(aMapping, aOptions), 0, true);
}

}  // namespace vm::app
