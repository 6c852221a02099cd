/*
 * Draws outlines, colour layers, SVG glyphs and whole glyph runs onto a canvas, with optional
 * background, metrics, underline and nodes. A run passes through RenderGlyphRun and DrawGlyph to
 * the layer's DrawOnBitmap, which picks monochrome, palette or SVG drawing. Outlines end in
 * DrawOutlineElements, which either reuses a cached fill or builds paths and draws them with their
 * extras. The functions that take a pool draw on a leased bitmap and copy the result to the
 * target. Scenes nest along these calls, so a canvas has to accept BeginScene while another scene
 * is open.
 */
#include "fontengine/drawing/directdrawing.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>

#include "fontengine/core/fontstreams.h"
#include "fontengine/container/fontcontainer.h"
#include "fontengine/variations/fontvariationmetrics.h"

namespace vm::fe {

namespace {

// Both limits must be passed before a run is cut: a slow run still draws at least 201 records, and
// a long one continues while it stays within the time.
constexpr int32_t kCutOffGlyphs = 200;
constexpr uint64_t kCutOffMilliseconds = 1000;

// Pairs BeginScene with EndScene for a C++ scope, so early returns and exceptions still end the
// scene. EndScene is skipped when BeginScene reported failure; callers test the object before
// drawing.
class TScene {
 public:
  explicit TScene(IVectorCanvas& aCanvas) : fCanvas(aCanvas), fOpen(aCanvas.BeginScene()) {}
  ~TScene() {
    if (fOpen) fCanvas.EndScene();
  }
  TScene(const TScene&) = delete;
  TScene& operator=(const TScene&) = delete;
  explicit operator bool() const { return fOpen; }

 private:
  IVectorCanvas& fCanvas;
  bool fOpen;
};

TPointF Map(const TCM& aM, double aX, double aY) {
  const TCoordinatePoint p = TransformPoint(aM, {aX, aY});
  return {static_cast<float>(p.X), static_cast<float>(p.Y)};
}

// Orders the corners, because the glyph matrix flips y and a corner that is higher in font units
// gets the smaller pixel Y.
TRectF RectOf(TPointF a, TPointF b) {
  return {std::min(a.X, b.X), std::min(a.Y, b.Y), std::max(a.X, b.X), std::max(a.Y, b.Y)};
}

// Each colour channel moved by aDelta, clamped to 0 .. 255; alpha kept.
uint32_t AdjustBrightness(uint32_t aColor, int32_t aDelta) {
  uint32_t out = aColor & 0xFF000000u;
  for (int shift : {16, 8, 0}) {
    // The sum is taken in signed arithmetic so that a dark channel stops at 0 instead of wrapping.
    // With -30, 0xFFFFFFFF becomes 0xFFE1E1E1 (255 - 30 = 225), and a channel of 16 becomes 0.
    const int32_t c = std::clamp(static_cast<int32_t>((aColor >> shift) & 0xFF) + aDelta, 0, 255);
    out |= static_cast<uint32_t>(c) << shift;
  }
  return out;
}

void DrawBackground(IVectorCanvas& aCanvas, const TOutlineDrawOptions& aOptions) {
  if (!aOptions.FillBackground) return;
  TScene scene(aCanvas);
  if (!scene) return;
  const float w = static_cast<float>(aCanvas.Width()), h = static_cast<float>(aCanvas.Height());
  aCanvas.Clear(aOptions.BackgroundColor);
  // With layer tags included, the left half shows the glyph's tag and the right half the layer's.
  // A colour of 0 means no tag and leaves the cleared background visible.
  if (aOptions.IncludeLayerTag) {
    const float centre = w / 2;
    if (aOptions.GlyphTagColor != 0) aCanvas.FillRect({0, 0, centre, h}, aOptions.GlyphTagColor, 1);
    if (aOptions.LayerTagColor != 0) aCanvas.FillRect({centre, 0, w, h}, aOptions.LayerTagColor, 1);
  } else if (aOptions.GlyphTagColor != 0) {
    aCanvas.FillRect({0, 0, w, h}, aOptions.GlyphTagColor, 1);
  }
}

void DrawMetrics(IVectorCanvas& aCanvas, const TOutlineDrawOptions& aOptions, const TCM& aMatrix) {
  if (!aOptions.ShowMetrics) return;
  const TPointF o = Map(aMatrix, aOptions.SlantOffset, 0);
  const float left = 0, top = 0, right = static_cast<float>(aCanvas.Width()), bottom = static_cast<float>(aCanvas.Height());
  const double t = std::tan(aOptions.SlantAngle * std::numbers::pi / 180.0);
  // Shifts x in proportion to the distance from the baseline, so the slanted edges cross it
  // exactly at the given x. At -45 degrees the factor is -1, and a point 100 pixels above the
  // baseline (y - o.Y = -100) moves 100 pixels right.
  auto slant = [&](float x, float y) { return TPointF{static_cast<float>(x + (y - o.Y) * t), y}; };
  auto area = [&](IVectorPath& p, float outer, float inner) {
    p.MoveTo(slant(outer, top));
    p.LineTo(slant(outer, bottom));
    p.LineTo(slant(inner, bottom));
    p.LineTo(slant(inner, top));
    p.ClosePath();
  };
  const TStrokeStyle thin{0.1f, scRound, sjRound};
  // A glyph without advance has no right edge to show: the whole canvas is tinted and a line marks
  // the origin. The area's outer side lies 50000 pixels beyond the canvas edge, which keeps that
  // side out of view.
  if (aOptions.AdvanceWidth == 0) {
    aCanvas.FillRect({left, top, right, bottom}, aOptions.LineColor, 0.04f);
    auto path = aCanvas.NewPath();
    area(*path, left - 50000, o.X);
    aCanvas.StrokePath(*path, aOptions.LineColor, 1, thin);
  } else {
    // The advance is measured from the slant offset, as the origin is. Both outer areas are then
    // darkened, leaving the strip between origin and advance in the background colour.
    const float x1 = Map(aMatrix, static_cast<double>(aOptions.SlantOffset) + aOptions.AdvanceWidth, 0).X;
    auto path = aCanvas.NewPath();
    area(*path, left - 50000, o.X);
    area(*path, right + 50000, x1);
    aCanvas.FillPath(*path, AdjustBrightness(aOptions.BackgroundColor, -30), 0.4f, frNonZero);
  }
  aCanvas.StrokeLine({left, o.Y}, {right, o.Y}, aOptions.LineColor, 1, thin);
}

void DrawOutlinePaths(IVectorCanvas& aCanvas, const TOutlineDrawOptions& aOptions, double aScale,
                      const IVectorPath& aClosed, const IVectorPath& aOpen) {
  // In this mode contours are stroked with the fill colour instead of being filled, and open
  // contours are included whether or not EditMode is set.
  if (aOptions.GlyphOutlineMode == gomOpenContours) {
    if (aOptions.FillOutline) {
      const TStrokeStyle s{EffectivePenWidth(aOptions.StrokeWidth, aScale), scRound, sjRound};
      aCanvas.StrokePath(aClosed, aOptions.FillColor, 1, s);
      aCanvas.StrokePath(aOpen, aOptions.FillColor, 1, s);
    }
  } else if (aOptions.FillOutline) {
    const TFillRule rule = aOptions.GlyphOutlineMode == gomAlternate ? frEvenOdd : frNonZero;
    aCanvas.FillPath(aClosed, aOptions.FillColor, 1, rule);
    // Open contours are kept apart from the closed ones so that a normal drawing can ignore them.
    // They are filled in edit mode when the options ask for them to be closed, and the line below
    // follows EditMode alone.
    if (aOptions.EditMode && aOptions.OpenContourMode == ocmClose) aCanvas.FillPath(aOpen, aOptions.FillColor, 1, rule);
  }
  if (aOptions.DrawLine) {
    const TStrokeStyle s{EffectivePenWidth(aOptions.PenWidth, aScale), scRound, sjRound};
    aCanvas.StrokePath(aClosed, aOptions.LineColor, 1, s);
    if (aOptions.EditMode) aCanvas.StrokePath(aOpen, aOptions.LineColor, 1, s);
  }
}

void DrawUnderlineAndStrikethrough(IVectorCanvas& aCanvas, const TOutlineDrawOptions& aOptions, const TCM& aMatrix) {
  // The position is the upper edge and the thickness extends downwards in font units. With
  // position -100, thickness 50, scale 0.1 and origin Y 80, the bar covers pixel rows 90 to 95.
  // Strikethrough is built the same way.
  if (aOptions.ShowUnderline)
    aCanvas.FillRect(RectOf(Map(aMatrix, 0, aOptions.UnderlinePosition),
                            Map(aMatrix, aOptions.AdvanceWidth, aOptions.UnderlinePosition - aOptions.UnderlineThickness)),
                     aOptions.LineColor, 1);
  if (aOptions.ShowStrikethrough)
    aCanvas.FillRect(
        RectOf(Map(aMatrix, 0, aOptions.StrikethroughPosition),
               Map(aMatrix, aOptions.AdvanceWidth, aOptions.StrikethroughPosition - aOptions.StrikethroughSize)),
        aOptions.LineColor, 1);
}

void DrawNodes(IVectorCanvas& aCanvas, const TOutlineElements& aElements, const TOutlineDrawOptions& aOptions,
               const TCM& aMatrix) {
  if (!aOptions.ShowNodes) return;
  for (int32_t i = 0; i < aElements.Count(); ++i) {
    TOutlineElement& e = aElements[i];
    // The cast below depends on this check. Components are skipped, so nodes appear for the
    // contours held directly by this outline, not for those it reaches through components.
    if (e.ElementType() != etPath) continue;
    const TContour& c = static_cast<TOutlinePath&>(e).Contour();
    for (int32_t k = 0; k < c.Count(); ++k) {
      const TPointF p = Map(aMatrix, c[k]->Coordinate.X, c[k]->Coordinate.Y);
      // The radius is added after mapping, so it is in pixels and nodes keep their size at every
      // scale.
      const float r = c[k]->OnCurve ? aOptions.NodeRadiusOn : aOptions.NodeRadiusOff;
      aCanvas.FillEllipse({p.X - r, p.Y - r, p.X + r, p.Y + r}, aOptions.NodeColor, 1);
    }
  }
}

// The two paths must already be in pixel coordinates, built with the same transform; the matrix
// made here places the metrics, lines and nodes. The order matters: DrawBackground clears the
// canvas and so comes first, and nodes come last to stay on top of the fill.
void DrawOutline(IVectorCanvas& aCanvas, const TOutlineElements& aElements, const IVectorPath& aClosed,
                 const IVectorPath& aOpen, const TOutlineDrawOptions& aOptions,
                 const TOutlinePositionScaleTransformData& aTransform) {
  if (aCanvas.Width() <= 0 || aCanvas.Height() <= 0) return;
  const TCM m = MakeGlyphDrawMatrix(aTransform);
  TScene scene(aCanvas);
  if (!scene) return;
  DrawBackground(aCanvas, aOptions);
  DrawMetrics(aCanvas, aOptions, m);
  DrawOutlinePaths(aCanvas, aOptions, aTransform.Scale, aClosed, aOpen);
  DrawUnderlineAndStrikethrough(aCanvas, aOptions, m);
  DrawNodes(aCanvas, aElements, aOptions, m);
}

void CheckOutlineMode(const TOutlineDrawOptions& aOptions) {
  if (aOptions.GlyphOutlineMode != gomWinding && aOptions.GlyphOutlineMode != gomAlternate &&
      aOptions.GlyphOutlineMode != gomOpenContours)
    throw FontException("Invalid GlyphOutlineMode");
}

// Only a plain fill can come from a kept image.
bool CacheableFill(const TOutlineDrawOptions& o) {
  // Everything excluded here would change the picture without changing TFillCacheKey, which holds
  // content, scale, phase, fill colour and fill rule. A new option that affects a plain fill must
  // be added to the key or excluded here.
  return (o.GlyphOutlineMode == gomWinding || o.GlyphOutlineMode == gomAlternate) && o.FillOutline && !o.DrawLine &&
         !o.FillBackground && !o.ShowMetrics && !o.ShowNodes && !o.ShowUnderline && !o.ShowStrikethrough && !o.EditMode;
}

// Folds one value into the running stamp. The shifts of h make the result depend on the order of
// the values as well as on the values themselves.
uint64_t Mix(uint64_t h, uint64_t v) {
  h ^= v + 0x9E3779B97F4A7C15ull + (h << 6) + (h >> 2);
  return h;
}

// The content of an outline with everything it reaches through components at aLayer; false when
// some part is generated for this drawing only (nothing to keep) or the walk is cut.
bool ContentStamp(const TOutlineElements& aElements, const TBaseLayer* aLayer, int32_t aDepth, uint64_t& aStamp) {
  const TOutlineBase* outline = aElements.Parent();
  // The depth limit also ends a chain of components that leads back to itself. The outer call has
  // depth 0, so nine levels are accepted. A false result is no error: the caller draws directly
  // and ignores the partly mixed stamp.
  if (!outline || aDepth > 8) return false;
  aStamp = Mix(aStamp, outline->DrawStamp());
  for (int32_t i = 0; i < aElements.Count(); ++i) {
    TOutlineElement& e = aElements[i];
    if (e.ElementType() != etComponent) continue;
    TGlyphContainer* g = static_cast<TOutlineComponent&>(e).Component().Glyph();
    if (!g) continue;
    std::unique_ptr<TLayerInstance> hold;
    const TOutlineElements& inner = g->LayerAt(aLayer, hold).Outline().Elements();
    // A filled hold means LayerAt supplied an instance owned by this call, which is gone once the
    // loop moves on.
    if (hold || !ContentStamp(inner, aLayer, aDepth + 1, aStamp)) return false;
  }
  return true;
}

}  // namespace

// The negative vertical scale turns font units, where y grows upwards, into pixels, where it grows
// downwards. With origin (10, 80) and scale 0.1, the point (500, 700) lands on (60, 10).
TCM MakeGlyphDrawMatrix(const TOutlinePositionScaleTransformData& aTransform) {
  return MakeMatrix(aTransform.Origin.X, aTransform.Origin.Y, aTransform.Scale, -aTransform.Scale, 0, 0);
}

// Below a scale of 0.25 the pen shrinks with the glyph but never under one pixel. The factor 4 *
// scale is 1 at 0.25, so the width doesn't jump there: a pen of 3 gives 1.5 at scale 0.125, and 1
// at 0.05, where the product is 0.6.
float EffectivePenWidth(float aWidth, double aScale) {
  if (aScale < 0.25) return std::max(1.0f, static_cast<float>(aWidth * 4 * aScale));
  return std::max(1.0f, aWidth);
}

void DrawOutlineElements(IVectorCanvas& aCanvas, const TOutlineElements& aElements, const TOutlineDrawOptions& aOptions,
                         const TOutlinePositionScaleTransformData& aTransform) {
  // The mode is checked before anything is drawn, so an invalid one raises FontException with the
  // canvas unchanged.
  CheckOutlineMode(aOptions);
  uint64_t content = 0;
  if (CacheableFill(aOptions) && ContentStamp(aElements, aTransform.Layer, 0, content)) {
    // The origin is set on a quarter of a pixel, so that the kept image fits every later drawing.
    if (aCanvas.Width() <= 0 || aCanvas.Height() <= 0) return;
    const double fx = std::floor(aTransform.Origin.X), fy = std::floor(aTransform.Origin.Y);
    // Floor makes this work for negative origins too: 10.6 gives whole 10 and phase 2, drawn at
    // 10.5, while -0.3 gives whole -1 and phase 2, drawn at -0.5. The limit of 3 matters for a
    // tiny negative origin, whose fraction rounds to 1.0 and would otherwise give phase 4.
    const auto phase = [](double v) { return static_cast<int8_t>(std::min(3.0, std::floor(v * 4))); };
    TFillCacheKey key{content, aTransform.Scale, phase(aTransform.Origin.X - fx), phase(aTransform.Origin.Y - fy),
                      aOptions.FillColor, aOptions.GlyphOutlineMode == gomAlternate ? frEvenOdd : frNonZero};
    const TPoint whole{static_cast<int32_t>(fx), static_cast<int32_t>(fy)};
    TScene scene(aCanvas);
    if (!scene || aCanvas.DrawCachedFill(key, whole)) return;
    TOutlinePositionScaleTransformData snapped = aTransform;
    // The path must be built at the snapped origin, not the requested one, because the image is
    // stored under this phase and reused for other origins that share it.
    snapped.Origin = {static_cast<float>(fx + key.PhaseX / 4.0), static_cast<float>(fy + key.PhaseY / 4.0)};
    auto closed = aCanvas.NewPath();
    auto open = aCanvas.NewPath();
    aElements.AddToPath(*closed, *open, aOptions, MakeGlyphDrawMatrix(snapped), aTransform.Layer);
    // The open path is left out: a cacheable fill is never in edit mode, and DrawOutlinePaths
    // would ignore open contours there as well.
    aCanvas.FillAndCache(key, whole, *closed);
    return;
  }
  auto closed = aCanvas.NewPath();
  auto open = aCanvas.NewPath();
  aElements.AddToPath(*closed, *open, aOptions, MakeGlyphDrawMatrix(aTransform), aTransform.Layer);
  DrawOutline(aCanvas, aElements, *closed, *open, aOptions, aTransform);
}

void DrawBackgroundAndMetrics(IVectorCanvas& aCanvas, const TOutlineDrawOptions& aOptions,
                              const TOutlinePositionScaleTransformData& aTransform) {
  TScene scene(aCanvas);
  if (!scene) return;
  DrawBackground(aCanvas, aOptions);
  DrawMetrics(aCanvas, aOptions, MakeGlyphDrawMatrix(aTransform));
}

bool DrawSvgGlyph(IVectorCanvas& aCanvas, std::string_view aDocument, int32_t aGlyphIndex, int32_t aUnitsPerEm,
                  const TOutlineDrawOptions& aOptions, const TOutlinePositionScaleTransformData& aTransform) {
  TScene scene(aCanvas);
  if (!scene) return false;
  // Background and metrics are drawn before the document, so they remain even when the canvas
  // returns false for it.
  DrawBackgroundAndMetrics(aCanvas, aOptions, aTransform);
  return aCanvas.DrawSvgGlyph(aDocument, aGlyphIndex, aUnitsPerEm, aTransform.Scale, aTransform.Origin);
}

void DrawMaskOnBitmap(IVectorCanvas& aCanvas, TGlyphLayerNew& aLayer, const TOutlineDrawOptions& aOptions,
                      const TOutlinePositionScaleTransformData& aTransform) {
  TGlyphContainer* glyph = aLayer.Glyph();
  // A layer without a glyph counts as monochrome. In the colour modes the mask is not drawn.
  const TGlyphDrawMode mode = glyph ? glyph->ModeNormalized(aOptions.GlyphDrawMode) : gdmMonochrome;
  if (mode != gdmMonochrome || !aLayer.HasMask()) return;
  aLayer.Mask().Outline.DrawOnBitmap(aCanvas, aOptions, aTransform);
}

void TOutlineBase::DrawOnBitmap(IVectorCanvas& aCanvas, const TOutlineDrawOptions& aOptions,
                                const TOutlinePositionScaleTransformData& aTransform) const {
  DrawOutlineElements(aCanvas, Elements(), aOptions, aTransform);
}

void TColorGlyphs::DrawOnBitmap(IVectorCanvas& aCanvas, const TOutlineDrawOptions& aOptions,
                                const TOutlinePositionScaleTransformData& aTransform,
                                const TFontPalette& aFontPalette) const {
  CheckOutlineMode(aOptions);
  // A glyph without colour layers still gets its background and metrics, which otherwise come with
  // the first layer drawn.
  if (Count() == 0) {
    DrawBackgroundAndMetrics(aCanvas, aOptions, aTransform);
    return;
  }
  TOutlineDrawOptions o = aOptions;
  for (const TColorGlyph& layer : fColorGlyphs) {
    TGlyphContainer* g = layer.Glyph();
    if (!g) continue;
    // The palette colour replaces the caller's fill colour for each layer. Without FillOutline the
    // palette is not consulted.
    if (o.FillOutline) o.FillColor = aFontPalette.GetColor(layer.PaletteEntryIndex());
    // A layer's outline is drawn as it stands (never its own colour layers), so a layer may be the
    // glyph itself.
    std::unique_ptr<TLayerInstance> hold;
    g->LayerAt(aTransform.Layer, hold).Outline().DrawOnBitmap(aCanvas, o, aTransform);
    // Later layers are painted over earlier ones, so the background must be cleared just once; a
    // second clear would erase the layers already drawn.
    o.FillBackground = false;
    o.ShowMetrics = false;
  }
}

void TBaseGlyphLayer::DrawOnBitmap(IVectorCanvas& aCanvas, const TOutlineDrawOptions& aOptions,
                                   const TOutlinePositionScaleTransformData& aTransform) {
  TGlyphContainer* glyph = Glyph();
  const TGlyphDrawMode mode = glyph ? glyph->ModeNormalized(aOptions.GlyphDrawMode) : gdmMonochrome;
  switch (mode) {
    case gdmMonochrome: Outline().DrawOnBitmap(aCanvas, aOptions, aTransform); return;
    case gdmColorCOLR:
    case gdmColorDev: {
      TFontContainer* font = FontContainer();
      // Without a font or a valid palette index nothing is drawn, not even the background. The
      // glyph itself can't be null here, because a null glyph selects the monochrome case.
      if (!font || !font->Palettes().ValidIndex(aOptions.PaletteIndex)) return;
      TOutlineDrawOptions o = aOptions;
      // The line follows the mode the caller asked for, not the normalized one, and overrides the
      // caller's own DrawLine.
      o.DrawLine = aOptions.GlyphDrawMode == gdmColorDev;
      glyph->ColorGlyphs().DrawOnBitmap(aCanvas, o, aTransform, font->Palettes()[aOptions.PaletteIndex]);
      return;
    }
    case gdmColorSVG: {
      const std::string_view doc(reinterpret_cast<const char*>(glyph->ColorSVGDocument().data()), glyph->ColorSVGDocument().size());
      TFontContainer* font = FontContainer();
      DrawSvgGlyph(aCanvas, doc, glyph->Index(), font ? font->GlobalMetrics().UnitsPerEm : 1000, aOptions, aTransform);
      return;
    }
    default: return;
  }
}

void DrawGlyph(IVectorCanvas& aCanvas, const TGlyphPositioning& aGlyph, const TOutlineDrawOptions& aOptions,
               const TOutlinePositionScaleTransformData& aTransform) {
  if (aGlyph.IsNewLine()) return;
  // At its segment's layer the record's own layer instance, whose metrics placed it.
  const TScriptSegment* segment = aGlyph.ScriptSegment();
  if (segment && segment->Layer() == aTransform.Layer) {
    aGlyph.Layer().DrawOnBitmap(aCanvas, aOptions, aTransform);
    return;
  }
  // When LayerAt has to supply a temporary instance, hold owns it and layer refers to it, so hold
  // must live until the drawing is done.
  std::unique_ptr<TLayerInstance> hold;
  TBaseGlyphLayer& layer = aGlyph.Glyph()->Container().LayerAt(aTransform.Layer, hold);
  layer.DrawOnBitmap(aCanvas, aOptions, aTransform);
}

int32_t RenderGlyphRun(IRasterBitmap& aBitmap, const TGlyphRun& aRun, const TGlyphPositioningList* aHighlighted,
                       double aScale, const TOutlineDrawOptions& aOptions, const TGlyphDrawColors& aColors,
                       const TDrawClock& aClock) {
  if (aBitmap.Width() < 1 || aBitmap.Height() < 1) return 0;
  const TDrawClock clock = aClock ? aClock : SteadyShapingClock();
  const uint64_t started = clock();
  IVectorCanvas& canvas = aBitmap.Canvas();
  TScene scene(canvas);
  if (!scene) return 0;
  // The background is painted once for the whole run and then switched off in the copy, since
  // every glyph would otherwise clear the ones before it.
  DrawBackground(canvas, aOptions);
  TOutlineDrawOptions o = aOptions;
  o.FillBackground = false;
  TOutlinePositionScaleTransformData t;
  t.Scale = aScale;
  const TFontMaster* defaultMaster = aRun.Font().Container().FontMasters().DefaultMaster();
  int32_t count = 0;
  for (int32_t s = 0; s < aRun.Count(); ++s) {
    TScriptSegment& segment = aRun.Items(s);
    const TBaseLayer* at = segment.Layer();
    const TFontMaster* metricsMaster = dynamic_cast<const TFontMaster*>(at);
    // A segment whose layer is not a master takes its line metrics from the default master. If
    // there is none either, the run's underline and strikethrough settings add nothing.
    if (!metricsMaster) metricsMaster = defaultMaster;
    if (metricsMaster && (aRun.Underline || aRun.StrikeThrough)) {
      const TVariationMetrics& vm = const_cast<TFontMaster*>(metricsMaster)->Metrics();
      if (aRun.Underline) {
        o.ShowUnderline = true;
        o.UnderlineThickness = vm.UnderlineThickness;
        o.UnderlinePosition = vm.UnderlinePosition;
      }
      if (aRun.StrikeThrough) {
        o.ShowStrikethrough = true;
        o.StrikethroughSize = vm.StrikeoutSize;
        o.StrikethroughPosition = vm.StrikeoutPosition;
      }
    }
    t.Layer = at;
    for (int32_t i = 0; i < segment.Count(); ++i) {
      TGlyphPositioning& g = segment.Items(i);
      // The lines and metrics span the positioned advance: 600 with an XAdvance of -40 gives 560.
      o.AdvanceWidth = g.AdvanceWidth() + g.XAdvance();
      if (!aColors.KeepFillColor) {
        o.FillColor = aColors.GlyphColor;
        // Highlighting takes precedence over the mark and base colours. Records are matched by
        // address, so the list must point into this very run; the search is linear for each glyph.
        if (aHighlighted && std::find(aHighlighted->begin(), aHighlighted->end(), &g) != aHighlighted->end())
          o.FillColor = aColors.HighlightColor;
        else if (aColors.DistinguishMarks)
          o.FillColor = g.ActsAsMark() ? aColors.MarkColor : aColors.BaseColor;
      }
      t.Origin = g.GetGlyphDrawPos();
      DrawGlyph(canvas, g, o, t);
      ++count;
      // The clock is not read until the count passes 200. The returned count covers the records
      // handled so far, including line breaks, for which DrawGlyph draws nothing.
      if (count > kCutOffGlyphs && clock() - started > kCutOffMilliseconds) return count;
    }
  }
  return count;
}

bool TransferBitmap(IRasterBitmap& aTarget, IRasterBitmap& aPooled, bool aToPooled) {
  IRasterBitmap& from = aToPooled ? aTarget : aPooled;
  IRasterBitmap& to = aToPooled ? aPooled : aTarget;
  if (from.Width() <= 0 || from.Height() <= 0) return false;
  // The receiving bitmap takes the source's size, whichever direction is chosen, so copying back
  // can resize the target.
  if (to.Width() != from.Width() || to.Height() != from.Height()) to.SetSize(from.Width(), from.Height());
  const size_t rowBytes = static_cast<size_t>(from.Width()) * 4;
  // Rows are copied one at a time, since each ScanLine gives its own address. A null row ends the
  // copy with false, leaving the rows above it already written.
  for (int32_t y = 0; y < from.Height(); ++y) {
    const uint32_t* src = from.ScanLine(y);
    uint32_t* dst = to.ScanLine(y);
    if (!src || !dst) return false;
    std::memcpy(dst, src, rowBytes);
  }
  return true;
}

namespace {
template <class TDraw>
void ThroughPool(TBitmapPool& aPool, IRasterBitmap& aTarget, bool aFillBackground, TDraw&& aDraw) {
  TBitmapPool::TLease pooled(aPool, aTarget.Width(), aTarget.Height());
  // A pooled bitmap may still hold an earlier drawing. Without a background fill the target's
  // pixels replace it, so the new drawing lands on top of them; with one, the drawing is relied on
  // to clear the canvas. If aDraw throws, the lease is returned and the target keeps its old
  // pixels.
  if (!aFillBackground) TransferBitmap(aTarget, *pooled, true);
  aDraw(*pooled);
  TransferBitmap(aTarget, *pooled, false);
}
}  // namespace

int32_t DrawGlyphRun(TBitmapPool& aPool, IRasterBitmap& aTarget, const TGlyphRun& aRun,
                     const TGlyphPositioningList* aHighlighted, double aScale, const TOutlineDrawOptions& aOptions,
                     const TGlyphDrawColors& aColors, const TDrawClock& aClock) {
  // Tested before the lease, so the pool is never asked for a bitmap with an empty side.
  if (aTarget.Width() <= 0 || aTarget.Height() <= 0) return 0;
  int32_t count = 0;
  ThroughPool(aPool, aTarget, aOptions.FillBackground, [&](IRasterBitmap& b) {
    count = RenderGlyphRun(b, aRun, aHighlighted, aScale, aOptions, aColors, aClock);
  });
  return count;
}

void DrawLayerOnBitmap(TBitmapPool& aPool, IRasterBitmap& aTarget, TBaseGlyphLayer& aLayer,
                       const TOutlineDrawOptions& aOptions, const TOutlinePositionScaleTransformData& aTransform) {
  if (aTarget.Width() <= 0 || aTarget.Height() <= 0) return;
  ThroughPool(aPool, aTarget, aOptions.FillBackground,
              [&](IRasterBitmap& b) { aLayer.DrawOnBitmap(b.Canvas(), aOptions, aTransform); });
}

void TBaseGlyphLayer::DrawAlpha(TBitmapPool& aPool, IRasterBitmap& aTarget, const TOutlineDrawOptions& aOptions,
                                const TOutlinePositionScaleTransformData& aTransform) {
  DrawLayerOnBitmap(aPool, aTarget, *this, aOptions, aTransform);
}

void TBaseGlyphLayer::DrawCanvas(TBitmapPool& aPool, IImageSurface& aSurface, const TRect& aDestination,
                                 const TOutlineDrawOptions& aOptions, TOutlinePositionScaleTransformData aTransform) {
  const int32_t width = aDestination.Right - aDestination.Left, height = aDestination.Bottom - aDestination.Top;
  if (width <= 0 || height <= 0) return;
  // Moves the origin from surface to bitmap coordinates: with Left 100, an origin X of 120 becomes
  // 20. The transform is passed by value, so the caller's copy keeps its origin.
  aTransform.Origin.X -= static_cast<float>(aDestination.Left);
  aTransform.Origin.Y -= static_cast<float>(aDestination.Top);
  const std::unique_ptr<IRasterBitmap> bitmap = aSurface.NewBitmap(width, height);
  if (!bitmap || bitmap->Width() != width || bitmap->Height() != height) return;
  // Without a background fill the surface's present pixels serve as the backdrop. If they can't be
  // copied, the bitmap is cleared to 0, because DrawAlpha starts from whatever it contains.
  if (!aOptions.FillBackground && !aSurface.CopyRect(aDestination, *bitmap)) {
    TScene scene(bitmap->Canvas());
    if (scene) bitmap->Canvas().Clear(0);
  }
  DrawAlpha(aPool, *bitmap, aOptions, aTransform);
  aSurface.StretchDrawBitmap(aDestination, *bitmap);
}

}  // namespace vm::fe
