/*
 * Draws vector paths, lines, ellipses and SVG glyphs into a QImage through a QPainter that exists
 * only between the outermost BeginScene and its EndScene; outside a scene the drawing calls do
 * nothing or return false. Small filled glyphs are kept in one process-wide image cache:
 * DrawCachedFill tries it, and after a miss FillAndCache renders, draws and stores the glyph.
 * TQtRasterBitmap couples an image with a canvas on it, and the functions that take a QImage or
 * QPainter wrap it in such a bitmap or in a surface before passing it on with the shared bitmap
 * pool.
 */
#include "fontengine/qtdraw/qtcanvas.h"

#include <QByteArray>
#include <cstring>
#include <QRegularExpression>
#include <QSvgRenderer>
#include <algorithm>
#include <cmath>
#include <list>
#include <mutex>
#include <unordered_map>

namespace vm::fe {

namespace {

// The value is read as 0xAARRGGBB, not premultiplied: 0xFF0000FF is opaque blue.
QColor ColorOf(uint32_t aColor) { return QColor::fromRgba(aColor); }

Qt::PenCapStyle CapOf(TStrokeCap c) { return c == scRound ? Qt::RoundCap : Qt::FlatCap; }
Qt::PenJoinStyle JoinOf(TStrokeJoin j) { return j == sjRound ? Qt::RoundJoin : Qt::MiterJoin; }

// SVG glyph documents come from font files: at most this many bytes, and nothing that reaches
// outside the document or runs.
constexpr qsizetype kMaxSvgDocument = 4 << 20;

bool SafeSvgDocument(const QByteArray& aDocument) {
  if (aDocument.isEmpty() || aDocument.size() > kMaxSvgDocument) return false;
  // The searches below use lowercase patterns, so the text is lowered once to make them
  // independent of case.
  const QString text = QString::fromUtf8(aDocument).toLower();
  if (text.contains(QLatin1String("<!doctype")) || text.contains(QLatin1String("<!entity")) ||
      text.contains(QLatin1String("<script")) || text.contains(QLatin1String("<foreignobject")))
    return false;
  // Every reference stays inside the document.
  static const QRegularExpression href(QStringLiteral("href\\s*=\\s*[\"']\\s*([^\"'\\s])"));
  // Group 1 is the first character of the reference: href="#a" yields # and passes, while
  // href="data:..." yields d and rejects the document.
  for (auto it = href.globalMatch(text); it.hasNext();)
    if (it.next().captured(1) != QLatin1String("#")) return false;
  static const QRegularExpression url(QStringLiteral("url\\(\\s*['\"]?\\s*([^'\"\\s)])"));
  for (auto it = url.globalMatch(text); it.hasNext();)
    if (it.next().captured(1) != QLatin1String("#")) return false;
  return !text.contains(QLatin1String("@import"));
}

struct TKeyHash {
  size_t operator()(const TFillCacheKey& k) const {
    uint64_t h = k.Content * 0x9E3779B97F4A7C15ull;
    uint64_t scale = 0;
    static_assert(sizeof scale == sizeof k.Scale);
    // The bits of Scale are hashed without rounding, so two scales that differ only slightly are
    // separate entries.
    std::memcpy(&scale, &k.Scale, sizeof scale);
    h ^= scale + (h << 6) + (h >> 2);
    // Rule starts at bit 0, PhaseY at bit 2, PhaseX at bit 4 and Color at bit 8: Color 1, PhaseX
    // 2, PhaseY 3 and Rule 1 give 256 + 32 + 12 + 1 = 301. Overlapping values would only cause
    // more collisions, not wrong hits.
    h ^= (static_cast<uint64_t>(k.Color) << 8 | static_cast<uint64_t>(k.PhaseX) << 4 | static_cast<uint64_t>(k.PhaseY) << 2 |
          k.Rule) + (h << 6) + (h >> 2);
    return static_cast<size_t>(h);
  }
};

struct TKeptGlyph {
  QImage Image;  // null for a glyph that fills nothing
  QPoint Offset;  // of the image's top left from the origin's whole pixel
};

// A least recently used cache: fOrder holds the entries and fIndex maps each key to its list node.
// The two must change together, so the public methods hold fLock throughout. A list is used
// because its iterators survive moves and the removal of other nodes.
class TGlyphImageCache {
 public:
  static constexpr size_t kMaxBytes = 32u << 20;
  static constexpr int kMaxSide = 512;

  bool Find(const TFillCacheKey& aKey, TKeptGlyph& aOut) {
    std::lock_guard lock(fLock);
    const auto it = fIndex.find(aKey);
    if (it == fIndex.end()) return false;
    // Relinks the node at the front without copying it, so the iterator stored in fIndex stays
    // valid.
    fOrder.splice(fOrder.begin(), fOrder, it->second);
    // QImage shares its pixels by reference count, so the copy is cheap and stays usable after the
    // entry is evicted.
    aOut = it->second->second;
    return true;
  }
  void Put(const TFillCacheKey& aKey, const TKeptGlyph& aGlyph) {
    std::lock_guard lock(fLock);
    // Two threads can miss on the same key and both render it. The first entry stays; a second
    // list node would have no index entry of its own.
    if (fIndex.count(aKey)) return;
    fOrder.emplace_front(aKey, aGlyph);
    fIndex.emplace(aKey, fOrder.begin());
    fBytes += Bytes(aGlyph);
    // Drops entries from the least recently used end. The index entry goes first because its key
    // is read from the list node that pop_back destroys.
    while (fBytes > kMaxBytes && !fOrder.empty()) {
      fBytes -= Bytes(fOrder.back().second);
      fIndex.erase(fOrder.back().first);
      fOrder.pop_back();
    }
  }
  void Clear() {
    std::lock_guard lock(fLock);
    fIndex.clear();
    fOrder.clear();
    fBytes = 0;
  }
  size_t Count() {
    std::lock_guard lock(fLock);
    return fIndex.size();
  }

 private:
  // The flat 64 bytes make glyphs with a null image count too; otherwise any number of them could
  // pile up without reaching kMaxBytes.
  static size_t Bytes(const TKeptGlyph& g) { return 64 + static_cast<size_t>(g.Image.sizeInBytes()); }
  std::mutex fLock;
  std::list<std::pair<TFillCacheKey, TKeptGlyph>> fOrder;  // most recently drawn first
  std::unordered_map<TFillCacheKey, std::list<std::pair<TFillCacheKey, TKeptGlyph>>::iterator, TKeyHash> fIndex;
  size_t fBytes = 0;
};

TGlyphImageCache& GlyphImages() {
  // Created on first use, which C++ makes thread-safe, and shared by all canvases.
  static TGlyphImageCache cache;
  return cache;
}

}  // namespace

void ClearGlyphImageCache() { GlyphImages().Clear(); }
size_t GlyphImageCacheCount() { return GlyphImages().Count(); }

bool TQtVectorCanvas::DrawCachedFill(const TFillCacheKey& aKey, TPoint aWholeOrigin) {
  if (!fPainter) return false;
  TKeptGlyph kept;
  if (!GlyphImages().Find(aKey, kept)) return false;
  // A null image is still a hit: the glyph is known to fill nothing, so the method returns true
  // without drawing.
  if (!kept.Image.isNull()) {
    // Earlier calls leave their own opacity on the painter, and the cached pixels already contain
    // the colour's alpha.
    fPainter->setOpacity(1);
    fPainter->drawImage(QPoint(aWholeOrigin.X, aWholeOrigin.Y) + kept.Offset, kept.Image);
  }
  return true;
}

void TQtVectorCanvas::FillAndCache(const TFillCacheKey& aKey, TPoint aWholeOrigin, const IVectorPath& aPath) {
  if (!fPainter) return;
  const QPainterPath path = PathOf(aPath, aKey.Rule);
  const QRectF box = path.boundingRect();
  TKeptGlyph kept;
  if (!path.isEmpty() && !box.isEmpty()) {
    // Rounds outward and adds a pixel on each side for antialiased edges: a box from 2.3 to 7.6
    // gives left 1 and right 9. floor is needed because a plain cast would round negative
    // coordinates toward zero.
    const int left = static_cast<int>(std::floor(box.left())) - 1, top = static_cast<int>(std::floor(box.top())) - 1;
    const int right = static_cast<int>(std::ceil(box.right())) + 1, bottom = static_cast<int>(std::ceil(box.bottom())) + 1;
    // A glyph wider or taller than kMaxSide is drawn directly and not stored, so one glyph takes
    // at most 512 * 512 * 4 bytes, or 1 MiB, of the cache.
    if (right - left > TGlyphImageCache::kMaxSide || bottom - top > TGlyphImageCache::kMaxSide) {
      FillPath(aPath, aKey.Color, 1, aKey.Rule);
      return;
    }
    kept.Image = QImage(right - left, bottom - top, QImage::Format_ARGB32_Premultiplied);
    kept.Image.fill(Qt::transparent);
    QPainter p(&kept.Image);
    p.setRenderHint(QPainter::Antialiasing, true);
    // Moves the path so that canvas position (left, top) falls on the image's pixel (0, 0).
    p.translate(-left, -top);
    p.fillPath(path, ColorOf(aKey.Color));
    // Painting has to finish before the image is drawn and shared with the cache.
    p.end();
    // Stored relative to the origin so the image can be reused elsewhere: with left 98 and origin
    // 100 the offset is -2, and a later draw at origin 250 starts at 248.
    kept.Offset = QPoint(left - aWholeOrigin.X, top - aWholeOrigin.Y);
    fPainter->setOpacity(1);
    fPainter->drawImage(QPoint(left, top), kept.Image);
  }
  // Also reached with a null image when the path is empty, so the next lookup is a hit that costs
  // no path work.
  GlyphImages().Put(aKey, kept);
}

TQtVectorCanvas::~TQtVectorCanvas() {
  if (fPainter) fPainter->end();
}

// Ends any open scene first, since the painter still refers to the old image. The depth returns to
// 0, so EndScene calls left over from that scene do nothing.
void TQtVectorCanvas::SetImage(QImage* aImage) {
  if (fPainter) {
    fPainter->end();
    fPainter.reset();
    fDepth = 0;
  }
  fImage = aImage;
}

// Scenes nest, and only the outermost call opens the painter. A failed call leaves the depth at 0
// and needs no matching EndScene. fImage must point to an image, because it is dereferenced here.
bool TQtVectorCanvas::BeginScene() {
  if (fDepth == 0) {
    if (fImage->isNull()) return false;
    fPainter.emplace();
    if (!fPainter->begin(fImage)) {
      fPainter.reset();
      return false;
    }
    fPainter->setRenderHint(QPainter::Antialiasing, true);
  }
  ++fDepth;
  return true;
}

void TQtVectorCanvas::EndScene() {
  if (fDepth == 0) return;
  if (--fDepth == 0) {
    fPainter->end();
    fPainter.reset();
  }
}

void TQtVectorCanvas::Clear(uint32_t aColor) {
  if (!fPainter) return;
  fPainter->save();
  // Source mode replaces the pixels, alpha included. With normal blending, clearing to a
  // transparent colour would change nothing.
  fPainter->setCompositionMode(QPainter::CompositionMode_Source);
  fPainter->fillRect(QRectF(0, 0, fImage->width(), fImage->height()), ColorOf(aColor));
  fPainter->restore();
}

void TQtVectorCanvas::FillRect(const TRectF& aRect, uint32_t aColor, float aOpacity) {
  if (!fPainter) return;
  fPainter->setOpacity(aOpacity);
  fPainter->fillRect(QRectF(QPointF(aRect.Left, aRect.Top), QPointF(aRect.Right, aRect.Bottom)), ColorOf(aColor));
}

// Uses a Qt path directly and replays a recorded one into a temporary Qt path. Any other kind of
// path gives an empty result.
QPainterPath TQtVectorCanvas::PathOf(const IVectorPath& aPath, TFillRule aRule) const {
  QPainterPath p;
  if (auto* q = dynamic_cast<const TQtVectorPath*>(&aPath)) {
    p = q->Path();
  } else if (auto* r = dynamic_cast<const TRecordedPath*>(&aPath)) {
    TQtVectorPath copy;
    r->ReplayInto(copy);
    p = copy.Path();
  }
  // Set after the path is copied in, because the assignment also brings the source path's fill
  // rule.
  p.setFillRule(aRule == frEvenOdd ? Qt::OddEvenFill : Qt::WindingFill);
  return p;
}

void TQtVectorCanvas::FillPath(const IVectorPath& aPath, uint32_t aColor, float aOpacity, TFillRule aRule) {
  if (!fPainter || aPath.Empty()) return;
  fPainter->setOpacity(aOpacity);
  fPainter->fillPath(PathOf(aPath, aRule), ColorOf(aColor));
}

void TQtVectorCanvas::StrokePath(const IVectorPath& aPath, uint32_t aColor, float aOpacity, const TStrokeStyle& aStyle) {
  if (!fPainter || aPath.Empty()) return;
  fPainter->setOpacity(aOpacity);
  fPainter->strokePath(PathOf(aPath, frNonZero), QPen(ColorOf(aColor), aStyle.Width, Qt::SolidLine, CapOf(aStyle.Cap),
                                                      JoinOf(aStyle.Join)));
}

void TQtVectorCanvas::FillEllipse(const TRectF& aRect, uint32_t aColor, float aOpacity) {
  if (!fPainter) return;
  fPainter->setOpacity(aOpacity);
  fPainter->setPen(Qt::NoPen);
  fPainter->setBrush(ColorOf(aColor));
  fPainter->drawEllipse(QRectF(QPointF(aRect.Left, aRect.Top), QPointF(aRect.Right, aRect.Bottom)));
  // Pen and brush stay on the painter between calls, so the brush is removed here as StrokeLine
  // removes its pen.
  fPainter->setBrush(Qt::NoBrush);
}

void TQtVectorCanvas::StrokeLine(TPointF aFrom, TPointF aTo, uint32_t aColor, float aOpacity, const TStrokeStyle& aStyle) {
  if (!fPainter) return;
  fPainter->setOpacity(aOpacity);
  fPainter->setPen(QPen(ColorOf(aColor), aStyle.Width, Qt::SolidLine, CapOf(aStyle.Cap), JoinOf(aStyle.Join)));
  fPainter->drawLine(QPointF(aFrom.X, aFrom.Y), QPointF(aTo.X, aTo.Y));
  fPainter->setPen(Qt::NoPen);
}

// Returns false, with nothing drawn, when no scene is open or the document is refused or cannot be
// parsed.
bool TQtVectorCanvas::DrawSvgGlyph(std::string_view aDocument, int32_t aGlyphIndex, int32_t aUnitsPerEm, double aScale,
                                   TPointF aOrigin) {
  (void)aUnitsPerEm;
  if (!fPainter) return false;
  // Copies the bytes with an explicit length, as a string_view need not end in a zero.
  const QByteArray doc(aDocument.data(), static_cast<qsizetype>(aDocument.size()));
  if (!SafeSvgDocument(doc)) return false;
  QSvgRenderer renderer(doc);
  if (!renderer.isValid()) return false;
  // The document's units are font units, y down from the baseline.
  const QRectF box = renderer.viewBoxF().isValid() ? renderer.viewBoxF() : QRectF(QPointF(0, 0), renderer.defaultSize());
  fPainter->save();
  fPainter->setOpacity(1);
  fPainter->translate(aOrigin.X, aOrigin.Y);
  // Scaling comes after the translation, so it applies to document units and not to the origin: at
  // scale 0.02, a point 500 units right of the origin lands 10 pixels from it.
  fPainter->scale(aScale, aScale);
  // A document shared by a range of glyphs holds each one as the element "glyph<index>": the glyph
  // draws that element alone (with what it references), where the whole document would put it:
  // under its parents' transforms, its own bounds drawn onto themselves.
  const QString id = QStringLiteral("glyph%1").arg(aGlyphIndex);
  if (aGlyphIndex >= 0 && renderer.elementExists(id)) {
    const QRectF bounds = renderer.boundsOnElement(id);
    // Passing true combines the element's transform with the origin and scale set above instead of
    // replacing them.
    fPainter->setTransform(renderer.transformForElement(id), true);
    // An element with empty bounds draws nothing, yet the glyph counts as handled and the method
    // returns true.
    if (!bounds.isEmpty()) renderer.render(&*fPainter, id, bounds);
  } else {
    renderer.render(&*fPainter, box);
  }
  fPainter->restore();
  return true;
}

// ---- bitmaps ----

TQtRasterBitmap::TQtRasterBitmap(int32_t aWidth, int32_t aHeight)
    : fOwned(std::max(aWidth, 0), std::max(aHeight, 0), QImage::Format_ARGB32_Premultiplied),
      fImage(&fOwned),
      fCanvas(fImage) {}

// Wraps the caller's image without copying it, so drawing lands there directly. An image in
// another format is converted in place, which changes the caller's object, because ScanLine hands
// out rows of 32-bit premultiplied pixels.
TQtRasterBitmap::TQtRasterBitmap(QImage& aTarget) : fImage(&aTarget), fCanvas(fImage) {
  if (!aTarget.isNull() && aTarget.format() != QImage::Format_ARGB32_Premultiplied)
    aTarget.convertTo(QImage::Format_ARGB32_Premultiplied);
}

void TQtRasterBitmap::SetSize(int32_t aWidth, int32_t aHeight) {
  // Passing the same pointer again serves to end an open painter before the image under it is
  // replaced. The new pixels are uninitialized, so they have to be cleared or overwritten before
  // use.
  fCanvas.SetImage(fImage);
  *fImage = QImage(std::max(aWidth, 0), std::max(aHeight, 0), QImage::Format_ARGB32_Premultiplied);
}

uint32_t* TQtRasterBitmap::ScanLine(int32_t aRow) {
  // No row is handed out while a scene is open, which keeps direct pixel writes apart from an
  // active painter.
  if (fCanvas.SceneOpen() || aRow < 0 || aRow >= fImage->height()) return nullptr;
  return reinterpret_cast<uint32_t*>(fImage->scanLine(aRow));
}

TBitmapPool& BitmapPool() {
  static TBitmapPool pool([](int32_t w, int32_t h) { return std::make_unique<TQtRasterBitmap>(w, h); });
  return pool;
}

int32_t DrawGlyphRun(QImage& aTarget, const TGlyphRun& aRun, const TGlyphPositioningList* aHighlighted, double aScale,
                     const TOutlineDrawOptions& aOptions, const TGlyphDrawColors& aColors) {
  TQtRasterBitmap target(aTarget);
  return DrawGlyphRun(BitmapPool(), target, aRun, aHighlighted, aScale, aOptions, aColors);
}

void DrawLayerOnBitmap(QImage& aTarget, TBaseGlyphLayer& aLayer, const TOutlineDrawOptions& aOptions,
                       const TOutlinePositionScaleTransformData& aTransform) {
  TQtRasterBitmap target(aTarget);
  DrawLayerOnBitmap(BitmapPool(), target, aLayer, aOptions, aTransform);
}

namespace {

// A painter's device as a surface of finished images. What it shows is read back only from an
// image painted without a transform; any other device (a printer, a picture) cannot be read.
class TPainterSurface final : public IImageSurface {
 public:
  explicit TPainterSurface(QPainter& aPainter) : fPainter(aPainter) {}
  std::unique_ptr<IRasterBitmap> NewBitmap(int32_t aWidth, int32_t aHeight) override {
    return std::make_unique<TQtRasterBitmap>(aWidth, aHeight);
  }
  // On false, aInto is unchanged. On true, its image is replaced and takes the size of aRect.
  // aInto must be a TQtRasterBitmap, as NewBitmap creates, because the cast is unchecked.
  bool CopyRect(const TRect& aRect, IRasterBitmap& aInto) override {
    QPaintDevice* device = fPainter.device();
    if (!device || device->devType() != QInternal::Image || fPainter.transform().type() != QTransform::TxNone) return false;
    const QImage shown = static_cast<QImage*>(device)
                             ->copy(aRect.Left, aRect.Top, aRect.Right - aRect.Left, aRect.Bottom - aRect.Top)
                             .convertToFormat(QImage::Format_ARGB32_Premultiplied);
    static_cast<TQtRasterBitmap&>(aInto).Image() = shown;
    return true;
  }
  void StretchDrawBitmap(const TRect& aDestination, IRasterBitmap& aBitmap) override {
    const QRect destination(aDestination.Left, aDestination.Top, aDestination.Right - aDestination.Left,
                            aDestination.Bottom - aDestination.Top);
    // The qualified name is needed because the member function of the same name hides the free
    // one.
    vm::fe::StretchDrawBitmap(fPainter, destination, static_cast<TQtRasterBitmap&>(aBitmap).Image());
  }

 private:
  QPainter& fPainter;
};

}  // namespace

void DrawLayerOnPainter(QPainter& aPainter, const QRect& aDestination, TBaseGlyphLayer& aLayer,
                        const TOutlineDrawOptions& aOptions, TOutlinePositionScaleTransformData aTransform) {
  TPainterSurface surface(aPainter);
  // Right and bottom are exclusive here, while QRect::right() is left + width - 1: for left 10 and
  // width 5 this gives 15, not 14.
  const TRect destination{aDestination.left(), aDestination.top(), aDestination.left() + aDestination.width(),
                          aDestination.top() + aDestination.height()};
  aLayer.DrawCanvas(BitmapPool(), surface, destination, aOptions, aTransform);
}

void StretchDrawBitmap(QPainter& aPainter, const QRect& aDestination, const QImage& aImage) {
  if (aDestination.isEmpty() || aImage.isNull()) return;
  aPainter.drawImage(aDestination, aImage, aImage.rect());
}

// Runs a clear, a fill, a stroke and both modes of TransferBitmap on 10 by 10 bitmaps, then
// discards the pixels and reports no result.
void ProbeDirectDrawing() {
  QImage shown(10, 10, QImage::Format_ARGB32_Premultiplied);
  shown.fill(Qt::transparent);
  TQtRasterBitmap target(shown);
  TQtRasterBitmap offscreen(10, 10);
  IVectorCanvas& c = offscreen.Canvas();
  if (c.BeginScene()) {
    c.Clear(0xFF0000FFu);
    auto path = c.NewPath();
    auto& p = static_cast<TQtVectorPath&>(*path).Path();
    p.addEllipse(QRectF(QPointF(2, 3), QPointF(6, 8)));
    c.FillPath(*path, 0xFF000000u, 1, frNonZero);
    c.StrokePath(*path, 0xFFFF0000u, 1, {2.5f, scRound, sjRound});
    // The scene is closed before the transfers, since ScanLine returns null while one is open.
    c.EndScene();
  }
  TransferBitmap(target, offscreen, false);
  TransferBitmap(target, offscreen, true);
}

}  // namespace vm::fe
