#pragma once
// Drawing of glyph outlines and shaped glyph runs on the engine's vector canvas, without the
// system's font renderer. Font units (y up) map to pixels (y down): x' = Origin.X + Scale * x,
// y' = Origin.Y - Scale * y. Every routine works on copies of the options and transform data.
#include <cstdint>
#include <functional>
#include <memory>
#include <string_view>

#include "fontengine/container/glyphcontainer.h"
#include "fontengine/core/fontlists.h"
#include "fontengine/drawing/bitmappool.h"
#include "fontengine/drawing/vectorcanvas.h"
#include "fontengine/shaping/glyphrun.h"

namespace vm::fe {

// Where a glyph is drawn: the design-space location of its outline (null: the default), the
// pixel position of its origin on the baseline, and pixels per font unit.
struct TOutlinePositionScaleTransformData {
  const TBaseLayer* Layer = nullptr;
  TPointF Origin;
  double Scale = 1.0;
};

// Milliseconds of a steady clock (the shaping clock by default); runs are cut off by it.
using TDrawClock = TShapingClock;

TCM MakeGlyphDrawMatrix(const TOutlinePositionScaleTransformData& aTransform);
// The stroke width at a scale: below 0.25 it thins with the scale, never below one pixel.
float EffectivePenWidth(float aWidth, double aScale);

// The outline pipeline: background, metrics, the outline's fill and stroke, underline and
// strikethrough, point markers. Raises FontException "Invalid GlyphOutlineMode" for an outline
// mode that is not chosen.
void DrawOutlineElements(IVectorCanvas& aCanvas, const TOutlineElements& aElements, const TOutlineDrawOptions& aOptions,
                         const TOutlinePositionScaleTransformData& aTransform);
// Background and metrics only.
void DrawBackgroundAndMetrics(IVectorCanvas& aCanvas, const TOutlineDrawOptions& aOptions,
                              const TOutlinePositionScaleTransformData& aTransform);
// Background, metrics and glyph aGlyphIndex of an SVG glyph document (IVectorCanvas::DrawSvgGlyph);
// false when the canvas cannot draw it.
bool DrawSvgGlyph(IVectorCanvas& aCanvas, std::string_view aDocument, int32_t aGlyphIndex, int32_t aUnitsPerEm,
                  const TOutlineDrawOptions& aOptions, const TOutlinePositionScaleTransformData& aTransform);
// The layer's mask outline (the outline drawn behind it), only when the glyph draws in monochrome;
// nothing for a layer without a mask.
void DrawMaskOnBitmap(IVectorCanvas& aCanvas, TGlyphLayerNew& aLayer, const TOutlineDrawOptions& aOptions,
                      const TOutlinePositionScaleTransformData& aTransform);
// One positioned glyph through its layer at the transform's location (at its segment's layer, the
// record's own layer instance); a line break draws nothing.
void DrawGlyph(IVectorCanvas& aCanvas, const TGlyphPositioning& aGlyph, const TOutlineDrawOptions& aOptions,
               const TOutlinePositionScaleTransformData& aTransform);

// A shaped and laid-out run on a bitmap's canvas, each glyph at its drawing position. Returns the
// number of glyphs drawn; after more than 200 glyphs, drawing stops once more than a second has
// passed since the start. aHighlighted may be null.
int32_t RenderGlyphRun(IRasterBitmap& aBitmap, const TGlyphRun& aRun, const TGlyphPositioningList* aHighlighted,
                       double aScale, const TOutlineDrawOptions& aOptions, const TGlyphDrawColors& aColors,
                       const TDrawClock& aClock = {});

// Plain row copies between two bitmaps, either way (aToPooled: from aTarget into aPooled); the
// receiving bitmap takes the other's size. False when the source is empty or a bitmap cannot be
// mapped.
bool TransferBitmap(IRasterBitmap& aTarget, IRasterBitmap& aPooled, bool aToPooled);

// The run drawn into a target bitmap through a pooled bitmap of its size: the target's pixels are
// copied in first (unless the options fill the background), the run drawn, and the result copied
// back. 0 for an empty target, which takes no pool bitmap.
int32_t DrawGlyphRun(TBitmapPool& aPool, IRasterBitmap& aTarget, const TGlyphRun& aRun,
                     const TGlyphPositioningList* aHighlighted, double aScale, const TOutlineDrawOptions& aOptions,
                     const TGlyphDrawColors& aColors, const TDrawClock& aClock = {});
// One glyph layer drawn into a target bitmap the same way.
void DrawLayerOnBitmap(TBitmapPool& aPool, IRasterBitmap& aTarget, TBaseGlyphLayer& aLayer,
                       const TOutlineDrawOptions& aOptions, const TOutlinePositionScaleTransformData& aTransform);

// A surface that takes finished images only, a printer's page for one: it makes the bitmaps drawn
// for it, may give back what a rectangle of it shows, and takes a bitmap stretched onto a rectangle.
class IImageSurface {
 public:
  virtual ~IImageSurface() = default;
  virtual std::unique_ptr<IRasterBitmap> NewBitmap(int32_t aWidth, int32_t aHeight) = 0;
  // What aRect shows, copied into aInto (of aRect's size); false when the surface cannot be read.
  virtual bool CopyRect(const TRect& aRect, IRasterBitmap& aInto) = 0;
  virtual void StretchDrawBitmap(const TRect& aDestination, IRasterBitmap& aBitmap) = 0;
};

// TBaseGlyphLayer::DrawAlpha and TBaseGlyphLayer::DrawCanvas (glyphlayers.h) are made here, next
// to DrawLayerOnBitmap, which they draw with.

}  // namespace vm::fe
