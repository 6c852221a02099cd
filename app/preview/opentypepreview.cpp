/*
 * Turns a text and its options into a picture drawn from a parsed font. PreviewGeometry fixes
 * margins and scale, ShapeAndLayOut fills a glyph run and breaks it into lines, and DrawPreview
 * paints the run. TPreviewRenderer keeps the run with its geometry and scroll offset between
 * repaints, and shapes again only when Kept finds a difference or Invalidate has dropped the run.
 * RenderPreview takes the same path through a renderer that lives for one call.
 */
#include "app/preview/opentypepreview.h"

#include <algorithm>
#include <cmath>

#include "fontengine/container/fontcontainer.h"
#include "fontengine/import/importedlayout.h"
#include "fontengine/qtdraw/qtcanvas.h"
#include "fontengine/shaping/applyfeatures.h"
#include "fontengine/shaping/glyphrun.h"
#include "fontengine/variations/fontvariationmetrics.h"

namespace vm::app {

namespace {

// Scales a length given for 96 ppi, rounding halves away from zero: 3 at 144 ppi is 4.5 and
// becomes 5.
int32_t MulDiv96(int32_t aValue, int32_t aPpi) { return static_cast<int32_t>(std::lround(aValue * aPpi / 96.0)); }

uint32_t Opaque(const QColor& aColor) { return aColor.rgb() | 0xFF000000u; }

}  // namespace

// Null when the container's feature set is of another class; ShapeAndLayOut then skips the
// features, and Render paints the background alone.
fe::TImportedLayout* PreviewLayout(fe::TFontContainer& aContainer) {
  return dynamic_cast<fe::TImportedLayout*>(&aContainer.FeatureSet());
}

fe::TShapingMetrics PreviewMetrics(fe::TFontContainer& aContainer, const fe::TBaseLayer* aLayer) {
  fe::TShapingMetrics m;
  m.UnitsPerEm = std::max(16, aContainer.GlobalMetrics().UnitsPerEm);
  const fe::TBaseLayer* at = aLayer ? aLayer : aContainer.FontMasters().DefaultMaster();
  if (at) {
    const std::unique_ptr<fe::TMetricsInstance> metrics = aContainer.FontMasters().MetricsNeeded(*at);
    const auto& e = metrics->MetricsEx();
    // A font with both values zero would give lines no height, so one em is split 4 to 1: 1000
    // units give 800 and -200.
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
    // The growth is in pixels and does not depend on the density: 18 points add 2 (1.5 rounded),
    // 30 points also add 2 (2.5 goes to the even side).
    const int32_t grow = static_cast<int32_t>(std::nearbyint(aSizePoints / 12.0));  // halves to even
    g.HMargin += grow;
    g.VMargin += grow;
  }
  // QRect's corners are inclusive, hence the -1: a width of 200 with a margin of 6 runs from 6 to
  // 193. VMargin is taken off at the bottom only.
  g.Target = QRect(QPoint(g.HMargin, 0), QPoint(aArea.width() - g.HMargin - 1, aArea.height() - g.VMargin - 1));
  const int32_t upem = std::max(16, const_cast<fe::TFontContainer&>(aContainer).GlobalMetrics().UnitsPerEm);
  // Pixels per font unit, at 72 points to the inch: 20 points at 96 ppi with 1000 units per em
  // give about 0.0267, so an em is 26.7 pixels.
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
        // Both pointers are needed; a script without a language falls back to the segment's own
        // script.
        if (aOptions.Script && aOptions.Language)
          fe::ApplyToRunSL(layout->FeatureSet, aOptions.Script, aOptions.Language, aRun.Items(s), tags,
                           aOptions.AlternateIndex, aOptions.LayoutMode);
        else
          fe::ApplyToRun(layout->FeatureSet, aRun.Items(s), tags, aOptions.AlternateIndex, aOptions.LayoutMode);
      }
    } catch (const std::exception&) {
      // Segments before the failing one are already shaped, so all are dropped rather than showing
      // a mix. Layout still runs, which gives the caller a valid line height.
      aRun.ClearSegments();
      applied = false;
    }
  }
  const fe::TShapingMetrics metrics = PreviewMetrics(aContainer, aOptions.Layer);
  const QRect& t = aGeometry.Target;
  // right() and bottom() name the last pixel inside; the + 1 makes them the edges just past it.
  aRun.CalcPositions({t.left(), t.top(), t.right() + 1, t.bottom() + 1}, aGeometry.Scale,
                     {static_cast<float>(aGeometry.HMargin), static_cast<float>(aGeometry.VMargin)}, false, true,
                     fe::wmHorizontalTB, metrics, true, false);
  aGeometry.LineHeight = static_cast<int32_t>(std::nearbyint(metrics.SafeLineHeight() * aGeometry.Scale));
  aGeometry.LineCount = aRun.LineCount();
  return applied;
}

// Writes the foreground into the container's first palette, so this changes the font itself and
// has to run again before drawing in another colour.
fe::TOutlineDrawOptions PreviewDrawOptions(fe::TFontContainer& aContainer, int32_t aPpi, const QColor& aForeground) {
  // The font's colours where it has them, else the foreground.
  if (aContainer.Palettes().Count() > 0) aContainer.Palettes()[0].SetForegroundColor(Opaque(aForeground));
  fe::TOutlineDrawOptions options;
  aContainer.InitOutlineDrawOptions(options, aPpi, fe::gdmColorIfAvailable, fe::gomWinding, true, false);
  // Set after InitOutlineDrawOptions so that these values replace the ones it filled in.
  options.DrawLine = false;
  options.FillColor = Opaque(aForeground);
  return options;
}

namespace {

// The shaped run drawn into aImage (its size the options' area), the background first.
void DrawPreview(QImage& aImage, const fe::TGlyphRun& aRun, fe::TFontContainer& aContainer, const TPreviewOptions& aOptions,
                 double aScale) {
  fe::TOutlineDrawOptions options = PreviewDrawOptions(aContainer, aOptions.Ppi, aOptions.Foreground);
  // The image is reused between repaints; without the fill, glyphs of the previous one would show
  // through.
  options.FillBackground = true;  // every pixel of the image
  options.BackgroundColor = Opaque(aOptions.Background);
  fe::TGlyphDrawColors colors;
  fe::InitGlyphDrawColors(colors);
  fe::DrawGlyphRun(aImage, aRun, nullptr, aScale, options, colors);
}

}  // namespace

QImage RenderPreview(fe::TFontContainer& aContainer, const TPreviewOptions& aOptions, int32_t aScrollY,
                     TPreviewGeometry& aGeometry, bool* aFeaturesApplied) {
  TPreviewRenderer renderer;
  return renderer.Render(aContainer, aOptions, aScrollY, aGeometry, aFeaturesApplied);
}

// Defined here because unique_ptr needs the complete TGlyphRun, which the header only declares.
TPreviewRenderer::TPreviewRenderer() = default;
TPreviewRenderer::~TPreviewRenderer() = default;

void TPreviewRenderer::Invalidate() {
  fRun.reset();
  fContainer = nullptr;
}

// Script, language, feature list and layer are compared by address, so a list edited in place
// counts as unchanged. Colours are left out since only drawing uses them.
bool TPreviewRenderer::Kept(const fe::TFontContainer& aContainer, const TPreviewOptions& aOptions) const {
  const TPreviewOptions& o = fOptions;
  return fRun && fContainer == &aContainer && o.Text == aOptions.Text && o.SizePoints == aOptions.SizePoints &&
         o.Ppi == aOptions.Ppi && o.Area == aOptions.Area && o.Script == aOptions.Script && o.Language == aOptions.Language &&
         o.FeatureTags == aOptions.FeatureTags && o.AlternateIndex == aOptions.AlternateIndex &&
         o.LayoutMode == aOptions.LayoutMode && o.Layer == aOptions.Layer && o.DefaultScript == aOptions.DefaultScript;
}

const QImage& TPreviewRenderer::Render(fe::TFontContainer& aContainer, const TPreviewOptions& aOptions, int32_t aScrollY,
                                       TPreviewGeometry& aGeometry, bool* aFeaturesApplied) {
  if (fImage.size() != aOptions.Area || fImage.format() != QImage::Format_ARGB32_Premultiplied)
    fImage = QImage(aOptions.Area, QImage::Format_ARGB32_Premultiplied);
  fe::TImportedLayout* layout = PreviewLayout(aContainer);
  // An empty area gives a null image. On this path aGeometry and aFeaturesApplied are left as the
  // caller set them.
  if (!layout || fImage.isNull()) {
    Invalidate();
    fImage.fill(aOptions.Background);
    return fImage;
  }
  if (!Kept(aContainer, aOptions)) {
    Invalidate();
    // The run stays local until shaping has returned: if that throws, fRun is still null and the
    // next repaint tries again.
    auto run = std::make_unique<fe::TGlyphRun>(layout->Font);
    fApplied = ShapeAndLayOut(*run, aContainer, aOptions, fGeometry);
    ++fShapeCount;
    fRun = std::move(run);
    fContainer = &aContainer;
    fOptions = aOptions;
    fScrolled = 0;
  }
  if (aScrollY != fScrolled) {
    // Scroll moves by a difference: going from offset 0 to 30 moves the run by -30, and then to 10
    // by +20.
    fRun->Scroll(0, fScrolled - aScrollY);
    fScrolled = aScrollY;
  }
  aGeometry = fGeometry;
  if (aFeaturesApplied) *aFeaturesApplied = fApplied;
  // Takes the colours from aOptions, not from fOptions, which may hold older ones when the run was
  // kept.
  DrawPreview(fImage, *fRun, aContainer, aOptions, fGeometry.Scale);
  return fImage;
}

}  // namespace vm::app
