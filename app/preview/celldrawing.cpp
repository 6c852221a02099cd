/*
 * Draws one character, or one glyph by its index, into a rectangle and builds the captions around
 * it. CellTextOf first settles what to draw; DrawCellText and DrawCellTextInside then differ only
 * in how they find the baseline, and both end in DrawCellTextAt. DrawCharacterPreview sits on top:
 * it fills the background, stops early for a font or mapping that can't be shown, draws the glyph
 * and then the captions. PreviewGlyphArea asks the same caption functions that the drawing uses,
 * so the room it reserves agrees with the captions that appear.
 */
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
  // A height of zero would push the text down in DrawCellText, so the nominal size stands in: 12
  // points at 96 dpi give 16 pixels.
  return h > 0 ? h : aPointSize * aDpi / 72.0;
}

namespace {

// What a cell draws for aMapping: the character (or the glyph by its index) and where its text
// starts on the baseline.
struct TCellText {
  bool byIndex = false;
  quint32 glyph = 0;
  QString character;
};

bool CellTextOf(const TGlyphIndexAndCharMapping& aMapping, bool aByGlyphIndex, TCellText& aText) {
  // Negative numbers mean "none". One of the two is enough to go on; GlyphCellText then decides
  // through its flags which one is drawn.
  if (aMapping.GlyphIndex < 0 && aMapping.CharMapping < 0) return false;
  std::u16string text;
  uint32_t flags = 0;
  GlyphCellText(aMapping, aByGlyphIndex, text, flags);
  aText.byIndex = (flags & kDrawByGlyphIndex) != 0;
  if (aText.byIndex) {
    // A mapping with a character but no glyph can still be asked for by index; a negative index
    // must not reach the unsigned cast below.
    if (aMapping.GlyphIndex < 0) return false;
    aText.glyph = static_cast<quint32>(aMapping.GlyphIndex);
  } else {
    aText.character = QString::fromUtf16(text.data(), static_cast<qsizetype>(text.size()));
  }
  return true;
}

// Draws the cell text with its advance centred on aMiddle and its baseline at aBaseline, at whole
// pixels as the system draws text.
void DrawCellTextAt(QPainter& aCanvas, const QFont& aFont, const TCellText& aText, double aMiddle, double aBaseline) {
  aCanvas.setFont(aFont);
  if (aText.byIndex) {
    // By glyph index: the font's own outlines, as the system would draw them for that index.
    const QRawFont raw = QRawFont::fromFont(aFont);
    if (!raw.isValid()) return;
    QGlyphRun run;
    run.setRawFont(raw);
    run.setGlyphIndexes({aText.glyph});
    run.setPositions({QPointF(0, 0)});
    // value(0) gives a zero advance when the font returns none, where indexing an empty list would
    // be invalid.
    const QPointF advance = raw.advancesForGlyphIndexes(QList<quint32>{aText.glyph}).value(0);
    aCanvas.drawGlyphRun(QPointF(std::round(aMiddle - advance.x() / 2), std::round(aBaseline)), run);
  } else {
    const QFontMetricsF metrics(aFont, aCanvas.device());
    const double width = metrics.horizontalAdvance(aText.character);
    aCanvas.drawText(QPointF(std::round(aMiddle - width / 2), std::round(aBaseline)), aText.character);
  }
}

}  // namespace

void DrawCellText(QPainter& aCanvas, const QFont& aFont, const TGlyphIndexAndCharMapping& aMapping, const QRect& aRect,
                  double aTextHeight, bool aByGlyphIndex) {
  TCellText text;
  if (!CellTextOf(aMapping, aByGlyphIndex, text)) return;
  // With a rectangle 100 high and text 40 high, 60 * 0.45 = 27, plus 4, puts the text's top 31
  // pixels below the rectangle's top. Text taller than the rectangle makes the product negative
  // and starts higher.
  const double y = aRect.top() + std::nearbyint((aRect.height() - aTextHeight) * 0.45) + 4;
  const double middle = aRect.left() + aRect.width() / 2.0;
  aCanvas.save();
  // Intersecting keeps a clip the caller has already set; save and restore bring it back, together
  // with the font that DrawCellTextAt changes.
  aCanvas.setClipRect(aRect, Qt::IntersectClip);
  double ascent = 0;
  if (text.byIndex) {
    const QRawFont raw = QRawFont::fromFont(aFont);
    // The ascent turns the text's top into a baseline. It comes from the same kind of font object
    // that draws, raw font or metrics, since the two may measure differently.
    ascent = raw.isValid() ? raw.ascent() : 0;
  } else {
    ascent = QFontMetricsF(aFont, aCanvas.device()).ascent();
  }
  DrawCellTextAt(aCanvas, aFont, text, middle, y + ascent);
  aCanvas.restore();
}

QRectF CellTextBox(const QFont& aFont, const TGlyphIndexAndCharMapping& aMapping, const QPaintDevice* aDevice) {
  TCellText text;
  // Measures on the device that will be drawn on, so that the box agrees with the widths
  // DrawCellTextAt uses.
  const QFontMetricsF metrics(aFont, const_cast<QPaintDevice*>(aDevice));
  if (!CellTextOf(aMapping, false, text)) {
    // No character: the font's line, as wide as its widest letter.
    const double w = metrics.horizontalAdvance(QStringLiteral("W"));
    return QRectF(-w / 2, -metrics.ascent(), w, metrics.ascent() + metrics.descent());
  }
  double advance = 0;
  QRectF ink;
  double ascent = metrics.ascent(), descent = metrics.descent();
  if (text.byIndex) {
    const QRawFont raw = QRawFont::fromFont(aFont);
    if (raw.isValid()) {
      advance = raw.advancesForGlyphIndexes(QList<quint32>{text.glyph}).value(0).x();
      ink = raw.boundingRect(text.glyph);
      ascent = raw.ascent(), descent = raw.descent();
    }
  } else {
    advance = metrics.horizontalAdvance(text.character);
    ink = metrics.boundingRect(text.character);
  }
  // Centred on its advance: the text starts half an advance left of the middle.
  const QRectF line(-advance / 2, -ascent, advance, ascent + descent);
  // With advance 10, ascent 12 and descent 3 the line is (-5, -12) sized 10 x 15. Ink at (1, -16)
  // sized 8 x 16 moves to (-4, -16), and the union becomes (-5, -16) sized 10 x 19. A blank
  // character such as a space has no ink and keeps the line alone.
  return ink.isEmpty() ? line : line.united(ink.translated(-advance / 2, 0));
}

void DrawCellTextInside(QPainter& aCanvas, const QFont& aFont, const TGlyphIndexAndCharMapping& aMapping,
                        const QRect& aRect) {
  TCellText text;
  if (!CellTextOf(aMapping, false, text)) return;
  const QRectF box = CellTextBox(aFont, aMapping, aCanvas.device());
  // The box's centre on the rectangle's: the baseline's middle then lies this far from it.
  const QPointF centre = QRectF(aRect).center();
  aCanvas.save();
  aCanvas.setClipRect(aRect, Qt::IntersectClip);
  // The box's centre is subtracted because DrawCellTextAt wants the baseline, not the box: a box
  // from -16 to 3 has its centre at -6.5, so in a rectangle centred at 50 the baseline goes to
  // 56.5, drawn at 57.
  DrawCellTextAt(aCanvas, aFont, text, centre.x() - box.center().x(), centre.y() - box.center().y());
  aCanvas.restore();
}

std::string PreviewCodePointCaption(const TGlyphIndexAndCharMapping& aMapping, const TPreviewCaptionOptions& aOptions) {
  if (!aOptions.ShowCodePoint) return {};
  if (aMapping.CharMapping >= 0) return CharCodeText(aMapping.CharMapping, aOptions.Symbol, aOptions.Hex);
  // A glyph index is no character code, so the symbol font's shift is switched off for it.
  if (aMapping.GlyphIndex >= 0) return CharCodeText(aMapping.GlyphIndex, false, aOptions.Hex);
  return {};
}

std::string PreviewLatin1Caption(const TGlyphIndexAndCharMapping& aMapping, const TPreviewCaptionOptions& aOptions) {
  if (!aOptions.ShowLatin1 || aMapping.CharMapping < 0) return {};
  return Latin1CharText(aMapping.CharMapping, aOptions.Symbol);
}

std::string PreviewNameCaption(const TGlyphIndexAndCharMapping& aMapping, const TPreviewCaptionOptions& aOptions) {
  // The upper bound is the last Unicode code point; larger values have no name and are stopped
  // before the narrowing cast.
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

QRect PreviewGlyphArea(const QRect& aRect, const QFont& aCaptionFont, const QPaintDevice* aDevice,
                       const TGlyphIndexAndCharMapping& aMapping, const TPreviewCaptionOptions& aOptions) {
  // The row is the caption font's line height rounded up plus 2: a height of 15.2 gives 18. Code
  // point and Latin-1 character share the top row, so either one reserves it.
  const int row = static_cast<int>(std::ceil(QFontMetricsF(aCaptionFont, const_cast<QPaintDevice*>(aDevice)).height())) + 2;
  const bool top = !PreviewCodePointCaption(aMapping, aOptions).empty() || !PreviewLatin1Caption(aMapping, aOptions).empty();
  const bool bottom = !PreviewNameCaption(aMapping, aOptions).empty();
  // With both rows 18 high, a rectangle of 360 x 420 leaves 352 x 384.
  return aRect.adjusted(4, top ? row : 4, -4, bottom ? -row : -4);
}

void DrawCharacterPreview(QPainter& aCanvas, const QRect& aRect, typara::TFontUsageStatus aStatus,
                          const TGlyphIndexAndCharMapping& aMapping, const QFont& aGlyphFont, double aTextHeight,
                          const QFont& aCaptionFont, const TPreviewCaptionOptions& aOptions, const QColor& aForeground,
                          const QColor& aBackground, bool aEveryStatus, bool aInside, const TCellGlyph* aGlyph) {
  using typara::TFontUsageStatus;
  aCanvas.fillRect(aRect, aBackground);
  aCanvas.setFont(aCaptionFont);
  aCanvas.setPen(aForeground);
  // This test comes before the one for fsAvailable, which would otherwise end these cases without
  // their text.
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
  if (aInside && aGlyph && aGlyph->Draw) {
    // The glyph's box centred in the room the captions leave, as DrawCellTextInside places text.
    const QRect area = PreviewGlyphArea(aRect, aCaptionFont, aCanvas.device(), aMapping, aOptions);
    const QPointF centre = QRectF(area).center();
    aGlyph->Draw(aCanvas, centre - aGlyph->Box.center(), area);
  } else if (aInside) {
    DrawCellTextInside(aCanvas, aGlyphFont, aMapping,
                       PreviewGlyphArea(aRect, aCaptionFont, aCanvas.device(), aMapping, aOptions));
  } else {
    DrawCellText(aCanvas, aGlyphFont, aMapping, aRect, aTextHeight);
  }
  // The glyph drawing has put its own font on the painter, and a caller's Draw may have changed
  // the pen, so both are set again for the captions.
  aCanvas.setFont(aCaptionFont);
  aCanvas.setPen(aForeground);
  DrawCaption(aCanvas, aRect, PreviewCodePointCaption(aMapping, aOptions), 0, false);
  DrawCaption(aCanvas, aRect, PreviewLatin1Caption(aMapping, aOptions), 1, false);
  DrawCaption(aCanvas, aRect, PreviewNameCaption(aMapping, aOptions), 0, true);
}

}  // namespace vm::app
