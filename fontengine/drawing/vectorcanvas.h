#pragma once
// The drawing target of the engine: a vector canvas on an off-screen bitmap. The engine draws only
// through these interfaces; a toolkit supplies them (fontengine/qtdraw for Qt). Colours are 32-bit
// ARGB (alpha in the top byte); bitmaps hold premultiplied ARGB32 pixels, one 32-bit word per
// pixel in the machine's byte order, end to end.
#include <cstdint>
#include <memory>
#include <string_view>

#include "fontengine/core/fontdatatypes.h"
#include "fontengine/core/vectorpath.h"

namespace vm::fe {

struct TRectF {
  float Left = 0, Top = 0, Right = 0, Bottom = 0;
  bool operator==(const TRectF&) const = default;
};

enum TFillRule : uint8_t { frNonZero, frEvenOdd };
enum TStrokeCap : uint8_t { scFlat, scRound };
enum TStrokeJoin : uint8_t { sjMiter, sjRound };

struct TStrokeStyle {
  float Width = 1;
  TStrokeCap Cap = scRound;
  TStrokeJoin Join = sjRound;
};

// A filled glyph outline a canvas may keep as an image: the outline's content (its draw stamp and
// those of the outlines it reaches through components), the scale, where inside a pixel the
// origin lies (quarters of a pixel), the colour and the fill rule. The same key gives the same
// pixels relative to the origin's whole pixel.
struct TFillCacheKey {
  uint64_t Content = 0;
  double Scale = 0;
  int8_t PhaseX = 0, PhaseY = 0;
  uint32_t Color = 0;
  TFillRule Rule = frNonZero;
  bool operator==(const TFillCacheKey&) const = default;
};

class IVectorCanvas {
 public:
  virtual ~IVectorCanvas() = default;
  virtual int32_t Width() const = 0;
  virtual int32_t Height() const = 0;
  // Scenes nest; drawing happens between the first BeginScene and its EndScene. False when the
  // canvas cannot draw now (the step is then skipped).
  virtual bool BeginScene() = 0;
  virtual void EndScene() = 0;
  virtual std::unique_ptr<IVectorPath> NewPath() = 0;
  // Every pixel := aColor (no blending).
  virtual void Clear(uint32_t aColor) = 0;
  virtual void FillRect(const TRectF& aRect, uint32_t aColor, float aOpacity) = 0;
  virtual void FillPath(const IVectorPath& aPath, uint32_t aColor, float aOpacity, TFillRule aRule) = 0;
  virtual void StrokePath(const IVectorPath& aPath, uint32_t aColor, float aOpacity, const TStrokeStyle& aStyle) = 0;
  virtual void FillEllipse(const TRectF& aRect, uint32_t aColor, float aOpacity) = 0;
  virtual void StrokeLine(TPointF aFrom, TPointF aTo, uint32_t aColor, float aOpacity, const TStrokeStyle& aStyle) = 0;
  // Filled glyphs kept as images: DrawCachedFill draws the one kept under aKey with its origin's
  // whole pixel at aWholeOrigin (false when none is kept); FillAndCache fills aPath, drawn for
  // that origin, and may keep the result. A canvas without a cache only fills.
  virtual bool DrawCachedFill(const TFillCacheKey& aKey, TPoint aWholeOrigin) {
    (void)aKey, (void)aWholeOrigin;
    return false;
  }
  virtual void FillAndCache(const TFillCacheKey& aKey, TPoint aWholeOrigin, const IVectorPath& aPath) {
    (void)aWholeOrigin;
    FillPath(aPath, aKey.Color, 1, aKey.Rule);
  }
  // Draws glyph aGlyphIndex from its SVG document (y down, the glyph's origin at aOrigin, aScale
  // pixels per font unit for a font of aUnitsPerEm): the document's element with id
  // "glyph<aGlyphIndex>" alone, placed where the document places it, when the document has one
  // (a document shared by several glyphs), otherwise the whole document. False when the canvas
  // cannot draw SVG or the document is refused.
  virtual bool DrawSvgGlyph(std::string_view aDocument, int32_t aGlyphIndex, int32_t aUnitsPerEm, double aScale,
                            TPointF aOrigin) {
    (void)aDocument, (void)aGlyphIndex, (void)aUnitsPerEm, (void)aScale, (void)aOrigin;
    return false;
  }
};

// An off-screen bitmap with its canvas. Pixels are reached row by row while no scene is open.
class IRasterBitmap {
 public:
  virtual ~IRasterBitmap() = default;
  virtual int32_t Width() const = 0;
  virtual int32_t Height() const = 0;
  // Changes the size; the pixels are undefined afterwards.
  virtual void SetSize(int32_t aWidth, int32_t aHeight) = 0;
  virtual IVectorCanvas& Canvas() = 0;
  // Row aRow's first pixel (Width() 32-bit pixels); null when the bitmap cannot be mapped.
  virtual uint32_t* ScanLine(int32_t aRow) = 0;
};

}  // namespace vm::fe
