#pragma once
// The glyph outline interpolator: the interpolator protocol (variations/interpolators.h) over a
// glyph's master layers. Its headers are the glyph's tuple variations, built from the master
// outlines: one delta per contour point, one offset delta and one transform delta per component,
// and the four phantom points (the horizontal origin, the advance width, the vertical origin, the
// advance height). A master layer whose outline cannot be interpolated with the default layer's
// (lciOutlines) gives an incompatible header; a layer generated where such a header has weight has
// an empty outline and the default layer's metrics.
//
// The glyph's layer list caches its interpolator (TGlyphLayers::Interpolator) and drops it when a
// master outline or the font's masters change.
#include "fontengine/container/glyphlayers.h"
#include "fontengine/variations/interpolators.h"
#include "fontengine/variations/tuplevariations.h"

namespace vm::fe {

// The masters of a glyph: the masters of its layers that are not ignored and are enabled.
class TGlyphLayerInterpolatorEx : public TGlyphLayerInterpolatorBase {
 public:
  TGlyphLayerInterpolatorEx(const TVariationAxes* aVariationAxes, TGlyphLayers& aLayers)
      : TGlyphLayerInterpolatorBase(aVariationAxes), fLayers(aLayers) {}

 protected:
  TFontMaster* DefaultFontMaster() const override;
  void GatherMasters() override;

  TGlyphLayers& fLayers;  // not owned
};

// An interpolator that fills layers of its glyph.
class TGlyphLayerInterpolatorGen : public TGlyphLayerInterpolatorEx {
 public:
  using TGlyphLayerInterpolatorEx::TGlyphLayerInterpolatorEx;
  // Fills aInstance (a layer of the glyph at some location) with the interpolated outline and
  // metrics. The layer is in lsInterpolating meanwhile, so that its outline changes do not drop
  // the glyph's interpolator.
  void Generate(TGlyphLayerNew& aInstance);

 protected:
  virtual void InterpolateLayer(TGlyphLayerNew& aLayer) = 0;
};

class TGlyphLayerInterpolator : public TGlyphLayerInterpolatorGen {
 public:
  TGlyphLayerInterpolator(const TVariationAxes* aVariationAxes, TGlyphLayers& aLayers);
  TTupleVariationHeaders& TupleVariationHeaders() { return fTupleVariationHeaders; }
  const TTupleVariationHeaders& TupleVariationHeaders() const { return fTupleVariationHeaders; }
  // The glyph at aTuple in the glyph variations' form (extrapolating); false (empty outline,
  // default metrics) where an incompatible header has weight or the glyph has no default layer.
  bool GenerateOutline(const TVarTuple& aTuple, TVarGlyphOutline& aOutline) const;

 protected:
  void AddMasterHeader(TFontMaster& aMaster, const TVarTuple& aStart, const TVarTuple& aEnd) override;
  void FinishHeaders() override { fTupleVariationHeaders.DoCombineEx(); }
  void InterpolateLayer(TGlyphLayerNew& aLayer) override;

 private:
  // A header without deltas over (aStart, aPeak, aEnd) that fails every interpolation where it
  // has weight.
  void AddIncompatibleHeader(const TVarTuple& aStart, const TVarTuple& aPeak, const TVarTuple& aEnd);
  // The master's outline minus the prediction, point by point, component by component (offsets
  // and transforms) and for the phantom points; dropped when useless.
  void AddDeltaHeader(const TVarGlyphOutline& aMaster, const TVarGlyphOutline& aPredicted, const TVarTuple& aStart,
                      const TVarTuple& aPeak, const TVarTuple& aEnd);

  TVarGlyphOutline fDefaultOutline;  // the default layer's outline when the interpolator was made
  TTupleVariationHeaders fTupleVariationHeaders;
};

}  // namespace vm::fe
