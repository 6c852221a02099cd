/*
 * Builds glyph outlines at a given position on the variation axes from a default outline plus
 * stored differences. The constructor takes the default layer's outline as the base.
 * AddMasterHeader predicts the outline at a master's tuple from the headers added so far and
 * stores what the prediction misses, so the order in which masters are added changes the deltas.
 * GenerateOutline and InterpolateLayer then evaluate the accumulated headers.
 */
#include "fontengine/container/glyphlayerinterpolator.h"

#include "fontengine/container/layervaroutline.h"

#include "common/utils/performancemanager.h"

namespace vm::fe {

TFontMaster* TGlyphLayerInterpolatorEx::DefaultFontMaster() const {
  TGlyphLayerMaster* layer = fLayers.DefaultMaster();
  return layer ? layer->Master() : nullptr;
}

void TGlyphLayerInterpolatorEx::GatherMasters() {
  for (int32_t l = 0; l < fLayers.Count(); ++l) {
    TGlyphLayerMaster& layer = fLayers[l];
    // The null test has to come before Enabled(), because a layer may have no master.
    if (!layer.Ignore() && layer.Master() && layer.Master()->Enabled()) fMasters.Add(layer.Master());
  }
}

void TGlyphLayerInterpolatorGen::Generate(TGlyphLayerNew& aInstance) {
  // The destructor clears lsInterpolating on scope exit, so the state is also removed if
  // InterpolateLayer throws.
  struct TInterpolating {
    TGlyphLayerNew& Layer;
    explicit TInterpolating(TGlyphLayerNew& aLayer) : Layer(aLayer) { Layer.DoStateChange({lsInterpolating}, {}); }
    ~TInterpolating() { Layer.DoStateChange({}, {lsInterpolating}); }
  } interpolating(aInstance);
  InterpolateLayer(aInstance);
}

TGlyphLayerInterpolator::TGlyphLayerInterpolator(const TVariationAxes* aVariationAxes, TGlyphLayers& aLayers)
    : TGlyphLayerInterpolatorGen(aVariationAxes, aLayers), fTupleVariationHeaders(nullptr) {
  // With no default layer the headers get no default outline; GenerateOutline then clears its
  // output and returns false, and AddMasterHeader adds nothing.
  if (TGlyphLayerMaster* def = aLayers.DefaultMaster()) {
    fDefaultOutline = VarOutlineOfLayer(*def);
    fTupleVariationHeaders.SetDefault(&fDefaultOutline);
  }
}

bool TGlyphLayerInterpolator::GenerateOutline(const TVarTuple& aTuple, TVarGlyphOutline& aOutline) const {
  if (!fTupleVariationHeaders.Default()) {
    aOutline.Clear();
    return false;
  }
  return fTupleVariationHeaders.InterpolateFromDeltas(aOutline, aTuple, true);
}

void TGlyphLayerInterpolator::InterpolateLayer(TGlyphLayerNew& aLayer) {
  TPerformanceManager::StartTimer("fMasters.Interpolateoutlines", "");
  struct TPause {
    ~TPause() { TPerformanceManager::PauseTimer("fMasters.Interpolateoutlines"); }
  } pause;
  // The default layer is the source here, so it is skipped as a target.
  if (TGlyphLayerMaster* def = fLayers.DefaultMaster(); def && def != &aLayer)
    GenerateLayer(fTupleVariationHeaders, *def, aLayer, true);
}

void TGlyphLayerInterpolator::AddMasterHeader(TFontMaster& aMaster, const TVarTuple& aStart, const TVarTuple& aEnd) {
  TGlyphLayerMaster* layer = fLayers.FindByMaster(&aMaster);
  if (!layer || layer->Ignore() || !fTupleVariationHeaders.Default()) return;
  TVarGlyphOutline predicted;
  const bool ok = fTupleVariationHeaders.InterpolateFromDeltas(predicted, aMaster.Tuple(), false);
  const TVarGlyphOutline master = VarOutlineOfLayer(*layer);
  // Only lciOutlines stands in the way; point, contour and component counts that differ cannot be
  // varied either, whatever the comparison said.
  if (!ok || layer->CompatibilityIssues().Contains(lciOutlines) || master.Points.size() != predicted.Points.size() ||
      master.Components.size() != predicted.Components.size() || master.ContourEnds != predicted.ContourEnds) {
    // The region is still recorded, but flagged and without deltas, so the mismatch stays visible
    // in the header list.
    AddIncompatibleHeader(aStart, aMaster.Tuple(), aEnd);
    return;
  }
  AddDeltaHeader(master, predicted, aStart, aMaster.Tuple(), aEnd);
}

void TGlyphLayerInterpolator::AddIncompatibleHeader(const TVarTuple& aStart, const TVarTuple& aPeak,
                                                    const TVarTuple& aEnd) {
  auto header = std::make_unique<TTupleVariationHeader>(aStart, aPeak, aEnd, fVariationAxes);
  header->SetIncompatible(true);
  fTupleVariationHeaders.Add(std::move(header));
}

// Indexes both outlines in parallel, so the point and component counts must already match;
// AddMasterHeader checks this. Deltas go in as points, then component offsets, then four phantom
// points: 10 points and 2 components put the phantoms at indexes 12 to 15.
void TGlyphLayerInterpolator::AddDeltaHeader(const TVarGlyphOutline& aMaster, const TVarGlyphOutline& aPredicted,
                                             const TVarTuple& aStart, const TVarTuple& aPeak, const TVarTuple& aEnd) {
  auto header = std::make_unique<TTupleVariationHeader>(aStart, aPeak, aEnd, fVariationAxes);
  TDeltaList& d = header->fDeltas;
  for (size_t i = 0; i < aMaster.Points.size(); ++i)
    d.AddDelta(aMaster.Points[i].X - aPredicted.Points[i].X, aMaster.Points[i].Y - aPredicted.Points[i].Y);
  for (size_t c = 0; c < aMaster.Components.size(); ++c) {
    const TVarComponent& m = aMaster.Components[c];
    const TVarComponent& p = aPredicted.Components[c];
    d.AddDelta(m.OffsetX - p.OffsetX, m.OffsetY - p.OffsetY);
    // Scale differences go into a separate list, where entry c belongs to component c.
    header->fTransform.push_back({m.xScale - p.xScale, m.yScale - p.yScale, m.scale01 - p.scale01, m.scale10 - p.scale10});
  }
  // The phantom points as the font stores them: each origin, and each advance's far end.
  const double dHO = aMaster.HorizontalOffset - aPredicted.HorizontalOffset;
  // Each advance is rounded before subtracting, so the delta is the difference of whole-number
  // advances: 500.4 against 499.6 gives 0, not 0.8.
  const double dAW = static_cast<double>(RoundValue(aMaster.AdvanceWidth) - RoundValue(aPredicted.AdvanceWidth));
  const double dVO = aMaster.VerticalOffset - aPredicted.VerticalOffset;
  const double dAH = static_cast<double>(RoundValue(aMaster.AdvanceHeight) - RoundValue(aPredicted.AdvanceHeight));
  d.AddDelta(dHO, 0);
  // The far end moves with the origin as well as the advance: dHO 5 and dAW 20 give 25.
  d.AddDelta(dHO + dAW, 0);
  d.AddDelta(0, dVO);
  // The vertical advance runs downwards from its origin, hence the minus: dVO 10 and dAH 30 give
  // -20.
  d.AddDelta(0, dVO - dAH);
  if (!header->Useless()) fTupleVariationHeaders.Add(std::move(header));
}

}  // namespace vm::fe
