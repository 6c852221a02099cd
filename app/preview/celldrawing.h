#pragma once
// Drawing one character cell as the character grid, its zoom pop-up, the zoom panel and the image
// copy do it: the character (or a glyph by its index, through the font's raw outlines) centred
// horizontally in a rectangle, its top a little above the middle of the room that the font's
// tallest sample text leaves.
#include <QFont>
#include <QRect>

#include "app/typara/selectedfont.h"
#include "app/utils/codepoints.h"
#include <QColor>
#include <functional>
#include <string>

class QPainter;
class QPaintDevice;

namespace vm::app {

// The text whose height stands for the font's height in a cell.
inline constexpr const char* kCellSampleText = "1!_{]bdpqXHQPDByYjWgq\\|~',./";

// The height of kCellSampleText in aFont on aDevice; aPointSize * aDpi / 72 when it measures nothing.
double CellTextHeight(const QFont& aFont, const QPaintDevice* aDevice, double aPointSize, int aDpi);

// Draws the cell text of aMapping (GlyphCellText) in aFont and the painter's pen, centred at the
// middle of aRect, top at aRect.top() + round((aRect.height() - aTextHeight) * 0.45) + 4, clipped to
// aRect. Nothing is drawn for a mapping without glyph and character.
void DrawCellText(QPainter& aCanvas, const QFont& aFont, const TGlyphIndexAndCharMapping& aMapping, const QRect& aRect,
                  double aTextHeight, bool aByGlyphIndex = false);

// The box of aMapping's cell text in aFont on aDevice, relative to the middle of its advance on
// the baseline: the font's line from ascent to descent over the advance, joined with the glyph's
// ink (which may reach beyond the line, as tall glyphs do). Without a glyph or character, the line
// over the width of "W".
QRectF CellTextBox(const QFont& aFont, const TGlyphIndexAndCharMapping& aMapping, const QPaintDevice* aDevice);
// Draws the cell text of aMapping with that box centred in aRect, clipped to aRect.
void DrawCellTextInside(QPainter& aCanvas, const QFont& aFont, const TGlyphIndexAndCharMapping& aMapping,
                        const QRect& aRect);

// The captions of an enlarged character: which ones show, and how numbers are written.
struct TPreviewCaptionOptions {
  bool Hex = true;  // code points and glyph indexes in hexadecimal
  bool ShowCodePoint = true;
  bool ShowLatin1 = true;
  bool ShowName = true;
  bool Symbol = false;  // a symbol font: codes above U+EFFF lose U+F000
};
// The code point (or, without one, the glyph index), the Latin-1 character and the Unicode name of
// aMapping; empty where hidden or not applicable.
std::string PreviewCodePointCaption(const TGlyphIndexAndCharMapping& aMapping, const TPreviewCaptionOptions& aOptions);
std::string PreviewLatin1Caption(const TGlyphIndexAndCharMapping& aMapping, const TPreviewCaptionOptions& aOptions);
std::string PreviewNameCaption(const TGlyphIndexAndCharMapping& aMapping, const TPreviewCaptionOptions& aOptions);

// The part of aRect that an enlarged character has to itself: aRect less 4 pixels at each side and
// less the rows of the captions that aMapping shows at the top and at the bottom.
QRect PreviewGlyphArea(const QRect& aRect, const QFont& aCaptionFont, const QPaintDevice* aDevice,
                       const TGlyphIndexAndCharMapping& aMapping, const TPreviewCaptionOptions& aOptions);

// A glyph its caller draws itself in place of the cell text (a colour glyph from the font's own
// tables): its box relative to the middle of its advance on the baseline, as CellTextBox measures,
// and the drawing with that middle at a point, clipped to a rectangle.
struct TCellGlyph {
  QRectF Box;
  std::function<void(QPainter& aCanvas, QPointF aMiddleOnBaseline, const QRect& aClip)> Draw;
};

// One enlarged character in aRect, as the zoom panel and the grid's pop-up show it: the background,
// then for an available font the character in aGlyphFont ("No character selected." without one) and
// its captions in aCaptionFont (code point top left, Latin-1 character top right, name bottom
// left); for a font that failed or none selected (with aEveryStatus for every other status too),
// the status text at the top; the other statuses show the background only. With aInside the
// character's box is centred in PreviewGlyphArea, clear of the captions, instead of sitting a
// little above the middle of aRect. With aInside and aGlyph, aGlyph is drawn in place of the text
// in aGlyphFont, its box centred the same way.
void DrawCharacterPreview(QPainter& aCanvas, const QRect& aRect, typara::TFontUsageStatus aStatus,
                          const TGlyphIndexAndCharMapping& aMapping, const QFont& aGlyphFont, double aTextHeight,
                          const QFont& aCaptionFont, const TPreviewCaptionOptions& aOptions, const QColor& aForeground,
                          const QColor& aBackground, bool aEveryStatus, bool aInside = false,
                          const TCellGlyph* aGlyph = nullptr);

}  // namespace vm::app
