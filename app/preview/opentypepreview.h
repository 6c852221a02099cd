#pragma once
// The OpenType mode's work on each repaint, apart from its widgets: a glyph run over the parsed
// font, shaped with the chosen script, language, features and alternate, laid out in the paint
// area with the panel's margins and drawn from the font's own outlines by the engine's
// DrawGlyphRun on its Qt canvas (not by the system's text renderer). The sample panel, its tests
// and the benchmark share it.
#include <QColor>
#include <QImage>
#include <QRect>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "common/otspec/features.h"
#include "fontengine/core/fontlists.h"

namespace vm::fe {
class TBaseLayer;
class TFontContainer;
class TGlyphRun;
class TImportedLayout;
class TOpenTypeFeatureLanguage;
class TOpenTypeFeatureScript;
class TOpenTypeFeatureSet;
class TShapingFont;
struct TShapingMetrics;
}  // namespace vm::fe

namespace vm::app {

// The layout features of a parsed font (null for a container the importer did not fill).
fe::TImportedLayout* PreviewLayout(fe::TFontContainer& aContainer);

struct TPreviewOptions {
  std::u16string Text;
  int32_t SizePoints = 20;
  int32_t Ppi = 96;
  QSize Area;                                        // the paint box
  fe::TOpenTypeFeatureScript* Script = nullptr;      // with Language: that language system
  fe::TOpenTypeFeatureLanguage* Language = nullptr;  // else each segment's own script
  const TOpenTypeFeatureTagRecList* FeatureTags = nullptr;
  int32_t AlternateIndex = 0;
  bool LayoutMode = true;  // the pseudo-feature "_shaper"
  const fe::TBaseLayer* Layer = nullptr;
  uint32_t DefaultScript = 0;  // the run's default script (a chosen script's tag)
  QColor Foreground = Qt::black, Background = Qt::white;
};

// Where a laid-out preview stands.
struct TPreviewGeometry {
  int32_t HMargin = 0, VMargin = 0;
  QRect Target;
  double Scale = 0;  // pixels per font unit
  int32_t LineHeight = 0;  // pixels
  int32_t LineCount = 0;
};

constexpr int32_t kPreviewMaxText = 5000;  // UTF-16 units shaped
constexpr int32_t kPreviewShapingTimeout = 1000;  // ms

// The margins and the scale of a text size at a density.
TPreviewGeometry PreviewGeometry(const fe::TFontContainer& aContainer, int32_t aSizePoints, int32_t aPpi, QSize aArea);
// The font-wide metrics the line layout uses at a layer (nullptr: the default master), from the
// font's masters there (TFontMasters::MetricsNeeded).
fe::TShapingMetrics PreviewMetrics(fe::TFontContainer& aContainer, const fe::TBaseLayer* aLayer = nullptr);
// The options with which the previews draw glyphs from a container: filled, without outline
// strokes, in the glyphs' colours where they have them (COLR layers, else SVG documents; the first
// palette's foreground entry is aForeground), else in aForeground. No background.
fe::TOutlineDrawOptions PreviewDrawOptions(fe::TFontContainer& aContainer, int32_t aPpi, const QColor& aForeground);
// Shapes the options' text (cut to kPreviewMaxText) into aRun and lays it out; false when
// applying the features failed (the run is then empty).
bool ShapeAndLayOut(fe::TGlyphRun& aRun, fe::TFontContainer& aContainer, const TPreviewOptions& aOptions,
                    TPreviewGeometry& aGeometry);
// The whole repaint: background, shaped and drawn text. aScrollY moves the run up; aGeometry
// tells how it was laid out. Raises what shaping, layout or drawing raise beyond the features.
QImage RenderPreview(fe::TFontContainer& aContainer, const TPreviewOptions& aOptions, int32_t aScrollY,
                     TPreviewGeometry& aGeometry, bool* aFeaturesApplied = nullptr);

// The repaints of one paint box: the run shaped and laid out for the last options is kept, so a
// repaint that only scrolls, exposes the box again or changes the colours draws it without shaping
// again. Anything else that shaping reads (the font's features, the location of a variation) is
// the owner's to announce with Invalidate; the font, text, size, density, area, script, language,
// alternate, layout mode and layer are compared on every repaint. The kept run refers to the
// font: Invalidate before the font is let go.
class TPreviewRenderer {
 public:
  TPreviewRenderer();
  ~TPreviewRenderer();
  TPreviewRenderer(const TPreviewRenderer&) = delete;
  TPreviewRenderer& operator=(const TPreviewRenderer&) = delete;

  // Drops the kept run (at once, on the caller's thread).
  void Invalidate();
  // As RenderPreview; the image is the renderer's own, valid until its next repaint.
  const QImage& Render(fe::TFontContainer& aContainer, const TPreviewOptions& aOptions, int32_t aScrollY,
                       TPreviewGeometry& aGeometry, bool* aFeaturesApplied = nullptr);
  // How often the run was shaped (for the tests).
  int64_t ShapeCount() const { return fShapeCount; }

 private:
  bool Kept(const fe::TFontContainer& aContainer, const TPreviewOptions& aOptions) const;

  std::unique_ptr<fe::TGlyphRun> fRun;
  const fe::TFontContainer* fContainer = nullptr;
  TPreviewOptions fOptions;  // as shaped (its colours unused)
  TPreviewGeometry fGeometry;
  bool fApplied = true;
  int32_t fScrolled = 0;  // how far the kept run is moved up
  int64_t fShapeCount = 0;
  QImage fImage;
};

}  // namespace vm::app
