#pragma once
// The engine's drawing target on Qt: the vector canvas is a QPainter on a QImage (premultiplied
// ARGB32 end to end, antialiased), paths are QPainterPaths, and the process keeps one bitmap pool
// of such images. DrawGlyphRun and the other entries draw into the images the user interface
// shows, through a pooled image of the same size.
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <memory>
#include <optional>

#include "fontengine/drawing/directdrawing.h"

namespace vm::fe {

class TQtVectorPath final : public IVectorPath {
 public:
  void MoveTo(TPointF aPoint) override { fPath.moveTo(aPoint.X, aPoint.Y); }
  void LineTo(TPointF aPoint) override { fPath.lineTo(aPoint.X, aPoint.Y); }
  void QuadTo(TPointF aControl, TPointF aEnd) override { fPath.quadTo(aControl.X, aControl.Y, aEnd.X, aEnd.Y); }
  void CubicTo(TPointF aControl1, TPointF aControl2, TPointF aEnd) override {
    fPath.cubicTo(aControl1.X, aControl1.Y, aControl2.X, aControl2.Y, aEnd.X, aEnd.Y);
  }
  void ClosePath() override { fPath.closeSubpath(); }
  bool Empty() const override { return fPath.isEmpty(); }
  QPainterPath& Path() { return fPath; }
  const QPainterPath& Path() const { return fPath; }

 private:
  QPainterPath fPath;
};

// A canvas on an image the caller keeps alive; the painter is open while a scene is.
class TQtVectorCanvas final : public IVectorCanvas {
 public:
  explicit TQtVectorCanvas(QImage* aImage) : fImage(aImage) {}
  ~TQtVectorCanvas() override;
  void SetImage(QImage* aImage);
  bool SceneOpen() const { return fDepth > 0; }

  int32_t Width() const override { return fImage->width(); }
  int32_t Height() const override { return fImage->height(); }
  bool BeginScene() override;
  void EndScene() override;
  std::unique_ptr<IVectorPath> NewPath() override { return std::make_unique<TQtVectorPath>(); }
  void Clear(uint32_t aColor) override;
  void FillRect(const TRectF& aRect, uint32_t aColor, float aOpacity) override;
  void FillPath(const IVectorPath& aPath, uint32_t aColor, float aOpacity, TFillRule aRule) override;
  void StrokePath(const IVectorPath& aPath, uint32_t aColor, float aOpacity, const TStrokeStyle& aStyle) override;
  void FillEllipse(const TRectF& aRect, uint32_t aColor, float aOpacity) override;
  void StrokeLine(TPointF aFrom, TPointF aTo, uint32_t aColor, float aOpacity, const TStrokeStyle& aStyle) override;
  bool DrawSvgGlyph(std::string_view aDocument, int32_t aGlyphIndex, int32_t aUnitsPerEm, double aScale,
                    TPointF aOrigin) override;
  bool DrawCachedFill(const TFillCacheKey& aKey, TPoint aWholeOrigin) override;
  void FillAndCache(const TFillCacheKey& aKey, TPoint aWholeOrigin, const IVectorPath& aPath) override;

 private:
  QPainterPath PathOf(const IVectorPath& aPath, TFillRule aRule) const;
  QImage* fImage;
  std::optional<QPainter> fPainter;
  int32_t fDepth = 0;
};

// A bitmap that owns its image (the pool's bitmaps), or one over an image of the caller's (the
// targets), converted to premultiplied ARGB32 first.
class TQtRasterBitmap final : public IRasterBitmap {
 public:
  TQtRasterBitmap(int32_t aWidth, int32_t aHeight);
  explicit TQtRasterBitmap(QImage& aTarget);
  int32_t Width() const override { return fImage->width(); }
  int32_t Height() const override { return fImage->height(); }
  void SetSize(int32_t aWidth, int32_t aHeight) override;
  IVectorCanvas& Canvas() override { return fCanvas; }
  uint32_t* ScanLine(int32_t aRow) override;
  QImage& Image() { return *fImage; }

 private:
  QImage fOwned;
  QImage* fImage;
  TQtVectorCanvas fCanvas;
};

// The filled glyphs the canvases keep, shared by the whole process: at most 32 MiB of images, the
// least recently drawn dropped first; a glyph larger than 512 by 512 pixels is not kept.
void ClearGlyphImageCache();
size_t GlyphImageCacheCount();

// The process's pool of off-screen images (made on first use, freed at exit).
TBitmapPool& BitmapPool();

// The run drawn into aTarget (see DrawGlyphRun of the engine); aTarget becomes premultiplied ARGB32.
int32_t DrawGlyphRun(QImage& aTarget, const TGlyphRun& aRun, const TGlyphPositioningList* aHighlighted, double aScale,
                     const TOutlineDrawOptions& aOptions, const TGlyphDrawColors& aColors);
void DrawLayerOnBitmap(QImage& aTarget, TBaseGlyphLayer& aLayer, const TOutlineDrawOptions& aOptions,
                       const TOutlinePositionScaleTransformData& aTransform);
// A layer drawn onto any painter (printers among them) inside aDestination, through an image of
// that size (DrawCanvas of the engine): the origin moves by the destination's top left; what an
// image painted without a transform shows there is kept under the glyph unless the options fill
// the background.
void DrawLayerOnPainter(QPainter& aPainter, const QRect& aDestination, TBaseGlyphLayer& aLayer,
                        const TOutlineDrawOptions& aOptions, TOutlinePositionScaleTransformData aTransform);
// Copies an image onto a painter's device, stretched to aDestination; nothing for an empty one.
void StretchDrawBitmap(QPainter& aPainter, const QRect& aDestination, const QImage& aImage);
// A small drawing through the whole off-screen path, once at start-up, so that the first preview
// does not pay for setting it up.
void ProbeDirectDrawing();

}  // namespace vm::fe
