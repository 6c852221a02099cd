#pragma once
// The colour glyphs of the selected font for a panel that otherwise draws its character through
// the system's text renderer (the zoom panel): the system draws a glyph's outline, not its SVG
// document or its COLR layers, so for a font file with those tables the font is parsed on a loader
// thread into a container of our own engine, and a glyph that has colour is drawn from it in its
// colours (the draw mode "colour if available": COLR layers first, else the SVG document). A font
// without such tables is never parsed here.
//
// GUI thread only; the loader posts its result back and a replaced loader or container goes to
// the garbage collector.
#include <QColor>
#include <QPointF>
#include <QRectF>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <span>

#include "app/utils/codepoints.h"

class QPainter;

namespace vm::fe {
class TFontContainer;
class TGlyphContainer;
}  // namespace vm::fe

namespace vm::app {

class TFontLoader;

// The font file's offset table lists an 'SVG ' table, or a 'COLR' table with its 'CPAL'; false
// for bytes that are no sfnt font (a collection's header among them).
bool FontFileHasColourTables(std::span<const uint8_t> aFont);

class TColourGlyphFont {
 public:
  TColourGlyphFont();
  ~TColourGlyphFont();
  TColourGlyphFont(const TColourGlyphFont&) = delete;
  TColourGlyphFont& operator=(const TColourGlyphFont&) = delete;

  // A new font, the first aSize of the bytes shared (a font summary's): the previous one is let go;
  // when they have colour tables they are parsed where they lie (no copy; the font keeps them) on a
  // loader thread, and aLoaded runs on the GUI thread once the container is ready (not when the
  // import failed). No bytes only let go.
  void SetFont(std::shared_ptr<const uint8_t[]> aFont, size_t aSize, std::function<void()> aLoaded);
  void Clear();
  bool Loading() const { return fLoader != nullptr; }
  fe::TFontContainer* Container() const { return fContainer.get(); }

  // The glyph that aMapping shows (its character through the font's character map, else its
  // glyph index) when it draws in colour; nullptr for a glyph without colour, or before the
  // container is ready.
  fe::TGlyphContainer* ColourGlyph(const TGlyphIndexAndCharMapping& aMapping) const;

  // The glyph's box at aPixelsPerEm, relative to the middle of its advance on the baseline: the
  // font's line from ascender to descender over the advance, joined with the colour ink (which an
  // SVG document may place beyond the outline).
  QRectF GlyphBox(fe::TGlyphContainer& aGlyph, double aPixelsPerEm);
  // The glyph in its colours (aForeground where a layer takes the text's colour), its advance
  // centred on aMiddleOnBaseline, at the painter's device pixel ratio, clipped to aClip.
  void DrawGlyph(QPainter& aPainter, fe::TGlyphContainer& aGlyph, double aPixelsPerEm, QPointF aMiddleOnBaseline,
                 const QRect& aClip, const QColor& aForeground);

 private:
  void Loaded(TFontLoader* aSender);
  // The colour ink's box in font units (y down, from the glyph's origin); empty without ink.
  QRectF InkBox(fe::TGlyphContainer& aGlyph);

  std::unique_ptr<TFontLoader> fLoader;
  std::unique_ptr<fe::TFontContainer> fContainer;
  std::function<void()> fOnLoaded;
  std::map<int32_t, QRectF> fInkBoxes;  // by glyph index, in font units
};

}  // namespace vm::app
