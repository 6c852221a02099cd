/*
 * Tells whether a font file carries colour tables, has such a file parsed in the background, and
 * measures and draws its glyphs in colour. SetFont starts a loader, Loaded takes the container
 * from it and tells the caller, and from then on ColourGlyph picks the glyphs that GlyphBox and
 * DrawGlyph work on. Those glyphs belong to the container, so a pointer must not be used after the
 * next SetFont or Clear. The measured ink boxes are dropped together with the container they came
 * from.
 */
#include "app/preview/colourglyphs.h"

#include <QImage>
#include <QPainter>
#include <QPaintDevice>
#include <algorithm>
#include <cmath>

#include "app/preview/fontloader.h"
#include "app/preview/opentypepreview.h"
#include "fontengine/container/fontcontainer.h"
#include "fontengine/qtdraw/qtcanvas.h"
#include "fontengine/shaping/shapingfont.h"
#include "fontengine/tables/fonttables.h"

namespace vm::app {

namespace {

// The scale at which a glyph's colour ink is measured, in pixels per em: fine enough for a box
// that is scaled up to the largest zoom size a few pixels off at most.
constexpr double kInkPixelsPerEm = 256;

}  // namespace

bool FontFileHasColourTables(std::span<const uint8_t> aFont) {
  try {
    const fe::TOffsetTable table = fe::ReadOffsetTable(aFont);
    if (table.SfntVersion != fe::cSfntVersionTrueType && table.SfntVersion != fe::cSfntVersionOTTO &&
        table.SfntVersion != 0x74727565u)  // 'true'
      return false;
    bool svg = false, colr = false, cpal = false;
    for (const fe::TOffsetTableRecord& r : table.Records) {
      // An empty table counts as absent, so a COLR of length 0 beside a full CPAL gives false.
      if (r.Length == 0) continue;
      svg = svg || r.Tag == "SVG ";
      colr = colr || r.Tag == "COLR";
      cpal = cpal || r.Tag == "CPAL";
    }
    // COLR layers take their colours from the CPAL palettes, so neither counts without the other;
    // an SVG table is enough by itself.
    return svg || (colr && cpal);
  } catch (const std::exception&) {
    return false;  // not an sfnt font we could parse: the system draws it
  }
}

TColourGlyphFont::TColourGlyphFont() = default;

TColourGlyphFont::~TColourGlyphFont() { Clear(); }

void TColourGlyphFont::Clear() {
  if (fLoader) TFontLoader::Release(std::move(fLoader));
  if (fContainer) TFontLoader::ReleaseContainer(std::move(fContainer));
  fInkBoxes.clear();
  fOnLoaded = nullptr;
}

void TColourGlyphFont::SetFont(std::shared_ptr<const uint8_t[]> aFont, size_t aSize, std::function<void()> aLoaded) {
  Clear();
  if (!aFont || aSize == 0 || !FontFileHasColourTables({aFont.get(), aSize})) return;
  fOnLoaded = std::move(aLoaded);
  fLoader = std::make_unique<TFontLoader>();
  fLoader->InitStream(std::move(aFont), aSize);
  fLoader->OnLoaded = [this](TFontLoader* aSender) { Loaded(aSender); };
  fLoader->Start();
}

void TColourGlyphFont::Loaded(TFontLoader* aSender) {
  // The result of a loader that has been replaced no longer matches fLoader and must not overwrite
  // the newer font's state.
  if (aSender != fLoader.get()) return;
  fContainer = aSender->TakeFontContainer();
  // The thread has ended its work: the loader is freed by the collector, never waited for here.
  TFontLoader::Release(std::move(fLoader));
  if (fContainer && fOnLoaded) fOnLoaded();
}

fe::TGlyphContainer* TColourGlyphFont::ColourGlyph(const TGlyphIndexAndCharMapping& aMapping) const {
  if (!fContainer) return nullptr;
  fe::TGlyphContainer* glyph = nullptr;
  // A character decides alone: when the font does not map it, or it lies above 0x10FFFF, the
  // result is null and GlyphIndex is not tried.
  if (aMapping.CharMapping >= 0) {
    if (aMapping.CharMapping > 0x10FFFF ||
        !fContainer->GlyphByCodepoint(static_cast<int32_t>(aMapping.CharMapping), glyph))
      glyph = nullptr;
  } else if (fContainer->ValidGlyphIndex(aMapping.GlyphIndex)) {
    glyph = &fContainer->Glyph(aMapping.GlyphIndex);
  }
  if (!glyph || glyph->ModeNormalized(fe::gdmColorIfAvailable) == fe::gdmMonochrome) return nullptr;
  return glyph;
}

QRectF TColourGlyphFont::InkBox(fe::TGlyphContainer& aGlyph) {
  if (const auto found = fInkBoxes.find(aGlyph.Index()); found != fInkBoxes.end()) return found->second;
  // Drawn on a transparent image two ems around the origin each way; the box is where the ink is.
  const int32_t upem = std::max(16, fContainer->GlobalMetrics().UnitsPerEm);
  const double scale = kInkPixelsPerEm / upem;
  const int side = static_cast<int>(4 * kInkPixelsPerEm);
  QImage image(side, side, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  fe::TOutlinePositionScaleTransformData transform;
  transform.Origin = {static_cast<float>(side / 2), static_cast<float>(side / 2)};
  transform.Scale = scale;
  fe::DrawLayerOnBitmap(image, aGlyph.MainLayer(), PreviewDrawOptions(*fContainer, 96, Qt::black), transform);
  // The edges start inverted, so the first inked pixel sets all four; right stays -1 when there is
  // none.
  int left = side, top = side, right = -1, bottom = -1;
  for (int y = 0; y < side; ++y) {
    const QRgb* row = reinterpret_cast<const QRgb*>(image.constScanLine(y));
    for (int x = 0; x < side; ++x) {
      if (qAlpha(row[x]) == 0) continue;
      left = std::min(left, x), right = std::max(right, x);
      top = std::min(top, y), bottom = std::max(bottom, y);
    }
  }
  QRectF box;
  // Pixels go back to font units around the middle of the image; the + 1 counts the last inked
  // pixel itself. With 1000 units per em the scale is 0.256, and a left edge at pixel 640 gives
  // (640 - 512) / 0.256 = 500.
  if (right >= 0)
    box = QRectF((left - side / 2) / scale, (top - side / 2) / scale, (right - left + 1) / scale, (bottom - top + 1) / scale);
  fInkBoxes[aGlyph.Index()] = box;
  return box;
}

// Needs a ready container. With 1000 units per em, ascender 800, descender -200 and an advance of
// 600, 100 pixels per em give a line box from (-30, -80), 60 wide and 100 high; ink from 0 to 700
// units widens it to 70.
QRectF TColourGlyphFont::GlyphBox(fe::TGlyphContainer& aGlyph, double aPixelsPerEm) {
  const fe::TShapingMetrics metrics = PreviewMetrics(*fContainer);
  const double scale = aPixelsPerEm / metrics.UnitsPerEm;
  const double advance = aGlyph.Metrics().ValueAW() * scale;
  const QRectF line(-advance / 2, -metrics.Ascender * scale, advance, (metrics.Ascender - metrics.Descender) * scale);
  const QRectF ink = InkBox(aGlyph);
  if (ink.isEmpty()) return line;
  const QRectF inkPixels(ink.left() * scale - advance / 2, ink.top() * scale, ink.width() * scale, ink.height() * scale);
  return line.united(inkPixels);
}

void TColourGlyphFont::DrawGlyph(QPainter& aPainter, fe::TGlyphContainer& aGlyph, double aPixelsPerEm,
                                 QPointF aMiddleOnBaseline, const QRect& aClip, const QColor& aForeground) {
  if (aClip.isEmpty() || !fContainer) return;
  const QPaintDevice* device = aPainter.device();
  const double ratio = device ? device->devicePixelRatioF() : 1.0;
  const int32_t upem = std::max(16, fContainer->GlobalMetrics().UnitsPerEm);
  const double scale = aPixelsPerEm / upem;
  const double advance = aGlyph.Metrics().ValueAW() * scale;
  // Drawn at the device's pixels, then placed over the clip rectangle.
  QImage image((QSizeF(aClip.size()) * ratio).toSize(), QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  fe::TOutlinePositionScaleTransformData transform;
  // The image begins at the clip's corner, so the origin is taken relative to it: a middle at x
  // 50, an advance of 20, a clip left of 10 and a ratio of 2 give (50 - 10 - 10) * 2 = 60.
  transform.Origin = {static_cast<float>((aMiddleOnBaseline.x() - advance / 2 - aClip.left()) * ratio),
                      static_cast<float>((aMiddleOnBaseline.y() - aClip.top()) * ratio)};
  transform.Scale = scale * ratio;
  const int32_t ppi = static_cast<int32_t>(std::lround((device ? device->logicalDpiY() : 96) * ratio));
  fe::DrawLayerOnBitmap(image, aGlyph.MainLayer(), PreviewDrawOptions(*fContainer, ppi, aForeground), transform);
  aPainter.drawImage(QRectF(aClip), image);
}

}  // namespace vm::app
