#include "app/preview/opentypepreview.h"

#include <QPainter>
#include <algorithm>
#include <cmath>

#include "fontengine/container/fontcontainer.h"
#include "fontengine/container/glyphlayers.h"
#include "fontengine/import/importedlayout.h"
#include "fontengine/outlines/outlinecontours.h"
#include "fontengine/shaping/applyfeatures.h"
#include "fontengine/shaping/glyphrun.h"
#include "fontengine/variations/fontvariationmetrics.h"

namespace vm::app {

namespace {

int32_t MulDiv96(int32_t aValue, int32_t aPpi) { return static_cast<int32_t>(std::lround(aValue * aPpi / 96.0)); }

QPointF P(const fe::TTrueTypePoint* aPoint) { return {aPoint->Coordinate.X, aPoint->Coordinate.Y}; }

// One closed contour: quadratic points with implied on-curve midpoints, or cubic off-curve pairs.
void AddContour(QPainterPath& aPath, const fe::TContour& aContour) {
  const int32_t n = aContour.Count();
  if (n < 2) return;
  int32_t start = 0;
  while (start < n && !aContour.Items(start)->OnCurve) ++start;
  if (aContour.BezierCurve() == fe::bcCubicCFF) {
    if (start == n) return;
    aPath.moveTo(P(aContour.Items(start)));
    std::vector<QPointF> pending;
    for (int32_t k = 1; k <= n; ++k) {
      const fe::TTrueTypePoint* p = aContour.Items((start + k) % n);
      if (!p->OnCurve) {
        pending.push_back(P(p));
        continue;
      }
      if (pending.size() >= 2) aPath.cubicTo(pending[0], pending[1], P(p));
      else if (pending.size() == 1) aPath.quadTo(pending[0], P(p));
      else aPath.lineTo(P(p));
      pending.clear();
    }
    aPath.closeSubpath();
    return;
  }
  QPointF first;
  if (start == n) {  // all off-curve: start between the first two
    first = (P(aContour.Items(0)) + P(aContour.Items(1))) / 2;
    start = 0;
  } else {
    first = P(aContour.Items(start));
  }
  aPath.moveTo(first);
  bool haveControl = false;
  QPointF control;
  for (int32_t k = 1; k <= n; ++k) {
    const fe::TTrueTypePoint* p = aContour.Items((start + k) % n);
    const QPointF q = P(p);
    if (p->OnCurve) {
      if (haveControl) aPath.quadTo(control, q);
      else aPath.lineTo(q);
      haveControl = false;
    } else {
      if (haveControl) aPath.quadTo(control, (control + q) / 2);
      control = q;
      haveControl = true;
    }
  }
  if (haveControl) aPath.quadTo(control, first);
  aPath.closeSubpath();
}

}  // namespace

fe::TImportedLayout* PreviewLayout(fe::TFontContainer& aContainer) {
  return dynamic_cast<fe::TImportedLayout*>(&aContainer.FeatureSet());
}

fe::TShapingMetrics PreviewMetrics(fe::TFontContainer& aContainer) {
  fe::TShapingMetrics m;
  m.UnitsPerEm = std::max(16, aContainer.GlobalMetrics().UnitsPerEm);
  if (fe::TFontMaster* master = aContainer.FontMasters().DefaultMaster()) {
    const auto& e = master->MetricsEx();
    if (e.Ascender != 0 || e.Descender != 0) {
      m.Ascender = e.Ascender;
      m.Descender = e.Descender;
    } else {
      m.Ascender = m.UnitsPerEm * 4 / 5;
      m.Descender = m.Ascender - m.UnitsPerEm;
    }
  }
  m.ClipAscent = m.Ascender;
  m.ClipDescent = m.Descender;
  return m;
}

TPreviewGeometry PreviewGeometry(const fe::TFontContainer& aContainer, int32_t aSizePoints, int32_t aPpi, QSize aArea) {
  TPreviewGeometry g;
  g.HMargin = MulDiv96(4, aPpi);
  g.VMargin = MulDiv96(3, aPpi);
  if (aSizePoints > 12) {
    const int32_t grow = static_cast<int32_t>(std::nearbyint(aSizePoints / 12.0));  // halves to even
    g.HMargin += grow;
    g.VMargin += grow;
  }
  g.Target = QRect(QPoint(g.HMargin, 0), QPoint(aArea.width() - g.HMargin - 1, aArea.height() - g.VMargin - 1));
  const int32_t upem = std::max(16, const_cast<fe::TFontContainer&>(aContainer).GlobalMetrics().UnitsPerEm);
  g.Scale = aSizePoints * 96.0 / (upem * 72.0) * aPpi / 96.0;
  return g;
}

bool ShapeAndLayOut(fe::TGlyphRun& aRun, fe::TFontContainer& aContainer, const TPreviewOptions& aOptions,
                    TPreviewGeometry& aGeometry) {
  aGeometry = PreviewGeometry(aContainer, aOptions.SizePoints, aOptions.Ppi, aOptions.Area);
  fe::TImportedLayout* layout = PreviewLayout(aContainer);
  bool applied = true;
  aRun.ClearAndInit(false);
  if (aOptions.DefaultScript) aRun.SetDefaultScript(aOptions.DefaultScript);
  std::u16string_view text = aOptions.Text;
  if (text.size() > static_cast<size_t>(kPreviewMaxText)) text = text.substr(0, kPreviewMaxText);
  aRun.AddString(text, aOptions.Layer);
  aRun.Prepare(kPreviewShapingTimeout);
  if (layout) {
    static const TOpenTypeFeatureTagRecList kNone;
    auto& tags = const_cast<TOpenTypeFeatureTagRecList&>(aOptions.FeatureTags ? *aOptions.FeatureTags : kNone);
    try {
      for (int32_t s = 0; s < aRun.Count(); ++s) {
        if (aOptions.Script && aOptions.Language)
          fe::ApplyToRunSL(layout->FeatureSet, aOptions.Script, aOptions.Language, aRun.Items(s), tags,
                           aOptions.AlternateIndex, aOptions.LayoutMode);
        else
          fe::ApplyToRun(layout->FeatureSet, aRun.Items(s), tags, aOptions.AlternateIndex, aOptions.LayoutMode);
      }
    } catch (const std::exception&) {
      aRun.ClearSegments();
      applied = false;
    }
  }
  const fe::TShapingMetrics metrics = PreviewMetrics(aContainer);
  const QRect& t = aGeometry.Target;
  aRun.CalcPositions({t.left(), t.top(), t.right() + 1, t.bottom() + 1}, aGeometry.Scale,
                     {static_cast<float>(aGeometry.HMargin), static_cast<float>(aGeometry.VMargin)}, false, true,
                     fe::wmHorizontalTB, metrics, true, false);
  aGeometry.LineHeight = static_cast<int32_t>(std::nearbyint(metrics.SafeLineHeight() * aGeometry.Scale));
  aGeometry.LineCount = aRun.LineCount();
  return applied;
}

QPainterPath GlyphPath(fe::TFontContainer& aContainer, int32_t aGlyphIndex, const fe::TBaseLayer* aLayer) {
  QPainterPath path;
  path.setFillRule(Qt::WindingFill);
  if (!aContainer.ValidGlyphIndex(aGlyphIndex)) return path;
  fe::TGlyphContainer& glyph = aContainer.Glyph(aGlyphIndex);
  fe::TBaseGlyphLayer* layer = aLayer ? glyph.Layers().FindByLayer(*aLayer) : nullptr;
  const fe::TOutlineBase& outline = layer ? layer->Outline() : glyph.MainOutline();
  fe::TOutlineContours contours;
  outline.ConvertToSimple(contours);
  for (int32_t c = 0; c < contours.Count(); ++c) AddContour(path, *contours.Items(c));
  return path;
}

void DrawGlyphRun(QPainter& aCanvas, fe::TFontContainer& aContainer, const fe::TGlyphRun& aRun, const QRect& aClip,
                  double aScale, const QColor& aColor, const fe::TBaseLayer* aLayer) {
  aCanvas.save();
  aCanvas.setClipRect(aClip);
  aCanvas.setRenderHint(QPainter::Antialiasing, true);
  aCanvas.setPen(Qt::NoPen);
  aCanvas.setBrush(aColor);
  for (int32_t s = 0; s < aRun.Count(); ++s) {
    const fe::TScriptSegment& seg = aRun.Items(s);
    for (int32_t i = 0; i < seg.Count(); ++i) {
      const fe::TGlyphPositioning& g = seg.Items(i);
      if (!g.Glyph()) continue;
      const double x = g.fLeft, y = g.fBase;
      if (y - g.fLineHeight > aClip.bottom() || y + g.fLineHeight < aClip.top()) continue;
      const QPainterPath path = GlyphPath(aContainer, g.Glyph()->GlyphIndex(), aLayer);
      if (path.isEmpty()) continue;
      aCanvas.save();
      aCanvas.translate(x, y);
      aCanvas.scale(aScale, -aScale);
      aCanvas.drawPath(path);
      aCanvas.restore();
    }
  }
  aCanvas.restore();
}

QImage RenderPreview(fe::TFontContainer& aContainer, const TPreviewOptions& aOptions, int32_t aScrollY,
                     TPreviewGeometry& aGeometry, bool* aFeaturesApplied) {
  QImage image(aOptions.Area, QImage::Format_ARGB32_Premultiplied);
  image.fill(aOptions.Background);
  fe::TImportedLayout* layout = PreviewLayout(aContainer);
  if (!layout) return image;
  fe::TGlyphRun run(layout->Font);
  const bool applied = ShapeAndLayOut(run, aContainer, aOptions, aGeometry);
  if (aFeaturesApplied) *aFeaturesApplied = applied;
  if (aScrollY != 0) run.Scroll(0, -aScrollY);
  QPainter canvas(&image);
  DrawGlyphRun(canvas, aContainer, run, QRect(QPoint(0, 0), aOptions.Area), aGeometry.Scale, aOptions.Foreground,
               aOptions.Layer);
  return image;
}

}  // namespace vm::app
