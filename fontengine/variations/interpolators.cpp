#include "fontengine/variations/interpolators.h"

#include <algorithm>
#include <cmath>

#include "fontengine/variations/fontvariationmetrics.h"

namespace vm::fe {

// ---- the protocol

void TGlyphLayerInterpolatorBase::Prepare() {
  GatherMasters();
  if (fMasters.Count() > 0) {
    TFontMaster* def = DefaultFontMaster();
    TFontMasterReferenceList order;
    for (int32_t i = 0; i < fMasters.Count(); ++i)
      if (fMasters[i] != def) order.Add(fMasters[i]);
    if (def) order.SortByOrigin(*def);
    for (int32_t i = 0; i < order.Count(); ++i) {
      TVarTuple start, end;
      if (FindRegion(fMasters, *order[i], start, end)) AddMasterHeader(*order[i], start, end);
    }
  }
  FinishHeaders();
}

bool TGlyphLayerInterpolatorBase::FindRegion(const TFontMasterReferenceList& aMasters, const TFontMaster& aMaster,
                                             TVarTuple& aStart, TVarTuple& aEnd) {
  const std::vector<double>& t = aMaster.Tuple().Items();
  int32_t bestScore = -1;
  double bestSpread = 123456789012345.0;
  const TFontMaster* bestP = nullptr;
  const TFontMaster* bestQ = nullptr;
  for (int32_t pi = 0; pi < aMasters.Count(); ++pi) {
    const std::vector<double>& p = aMasters[pi]->Tuple().Items();
    if (p.size() < t.size()) continue;
    for (int32_t qi = 0; qi < aMasters.Count(); ++qi) {
      const std::vector<double>& q = aMasters[qi]->Tuple().Items();
      if (q.size() < t.size()) continue;
      int32_t score = 0;
      double spread = 0;
      bool ok = true;
      for (size_t a = 0; a < t.size() && ok; ++a) {
        const double T = t[a], P = p[a], Q = q[a];
        if (SameValueTight(T, 0)) {
          ok = SameValueTight(P, 0) && SameValueTight(Q, 0);
          continue;
        }
        if ((LessNotSame(P, 0) && GreaterNotSame(Q, 0)) || (GreaterNotSame(P, 0) && LessNotSame(Q, 0))) {
          ok = false;
        } else if (SameValueTight(T, P)) {
          if (SameValueTight(T, Q)) ok = false;
          else score += 2;
        } else {
          score += SameValueTight(T, Q) ? 2 : 3;
          if (GreaterNotSame(T, P) && LessNotSame(Q, T)) ok = false;
          if (LessNotSame(T, P) && GreaterNotSame(Q, T)) ok = false;
        }
        if (ok) spread += (T - P) * (T - P) + (T - Q) * (T - Q);
      }
      if (!ok) continue;
      if (score > bestScore || (score == bestScore && spread <= bestSpread)) {
        bestScore = score;
        bestSpread = spread;
        bestP = aMasters[pi];
        bestQ = aMasters[qi];
      }
    }
  }
  if (!bestP) return false;
  aStart.Assign(bestP->Tuple());
  aEnd.Assign(bestQ->Tuple());
  OrderTupleBounds(aStart, aEnd);
  return true;
}

// ---- glyph outlines

const TVarGlyphMasterLayer* TVarGlyphLayers::DefaultMaster() const {
  for (const TVarGlyphMasterLayer& l : Layers)
    if (l.Master && l.Master->IsDefault()) return &l;
  return Layers.empty() ? nullptr : &Layers.front();
}

const TVarGlyphMasterLayer* TVarGlyphLayers::FindByLayer(const TFontMaster* aMaster) const {
  for (const TVarGlyphMasterLayer& l : Layers)
    if (l.Master == aMaster) return &l;
  return nullptr;
}

TGlyphLayerInterpolator::TGlyphLayerInterpolator(const TVariationAxes* aVariationAxes, const TVarGlyphLayers& aLayers)
    : TGlyphLayerInterpolatorBase(aVariationAxes),
      fLayers(aLayers),
      fTupleVariationHeaders(aLayers.DefaultMaster() ? &aLayers.DefaultMaster()->Outline : nullptr) {}

TFontMaster* TGlyphLayerInterpolator::DefaultFontMaster() const {
  const TVarGlyphMasterLayer* l = fLayers.DefaultMaster();
  return l ? l->Master : nullptr;
}

void TGlyphLayerInterpolator::GatherMasters() {
  for (const TVarGlyphMasterLayer& l : fLayers.Layers)
    if (!l.Ignore && l.Master && l.Master->Enabled()) fMasters.Add(l.Master);
}

bool TGlyphLayerInterpolator::Generate(const TVarTuple& aTuple, TVarGlyphOutline& aInstance) const {
  if (!fTupleVariationHeaders.Default()) {
    aInstance.Clear();
    return false;
  }
  return fTupleVariationHeaders.InterpolateFromDeltas(aInstance, aTuple, true);
}

void TGlyphLayerInterpolator::AddMasterHeader(TFontMaster& aMaster, const TVarTuple& aStart, const TVarTuple& aEnd) {
  const TVarGlyphMasterLayer* layer = fLayers.FindByLayer(&aMaster);
  if (!layer || layer->Ignore || !fTupleVariationHeaders.Default()) return;
  TVarGlyphOutline predicted;
  const bool ok = fTupleVariationHeaders.InterpolateFromDeltas(predicted, aMaster.Tuple(), false);
  const TVarGlyphOutline& master = layer->Outline;
  auto header = std::make_unique<TTupleVariationHeader>(aStart, aMaster.Tuple(), aEnd, fVariationAxes);
  // Point and component counts that differ cannot be varied either.
  if (layer->IncompatibleOutlines || !ok || master.Points.size() != predicted.Points.size() ||
      master.Components.size() != predicted.Components.size() || master.ContourEnds != predicted.ContourEnds) {
    header->SetIncompatible(true);
    fTupleVariationHeaders.Add(std::move(header));
    return;
  }
  TDeltaList& d = header->fDeltas;
  for (size_t i = 0; i < master.Points.size(); ++i)
    d.AddDelta(master.Points[i].X - predicted.Points[i].X, master.Points[i].Y - predicted.Points[i].Y);
  for (size_t c = 0; c < master.Components.size(); ++c) {
    const TVarComponent& m = master.Components[c];
    const TVarComponent& p = predicted.Components[c];
    d.AddDelta(m.OffsetX - p.OffsetX, m.OffsetY - p.OffsetY);
    header->fTransform.push_back({m.xScale - p.xScale, m.yScale - p.yScale, m.scale01 - p.scale01, m.scale10 - p.scale10});
  }
  // The phantom points as the font stores them: each origin, and each advance's far end.
  const double dHO = master.HorizontalOffset - predicted.HorizontalOffset;
  const double dAW = static_cast<double>(RoundValue(master.AdvanceWidth) - RoundValue(predicted.AdvanceWidth));
  const double dVO = master.VerticalOffset - predicted.VerticalOffset;
  const double dAH = static_cast<double>(RoundValue(master.AdvanceHeight) - RoundValue(predicted.AdvanceHeight));
  d.AddDelta(dHO, 0);
  d.AddDelta(dHO + dAW, 0);
  d.AddDelta(0, dVO);
  d.AddDelta(0, dVO - dAH);
  if (!header->Useless()) fTupleVariationHeaders.Add(std::move(header));
}

// ---- values

bool TVarValueHeader::Useless() const {
  for (double v : fDeltas)
    if (!(std::fabs(v) < 0.5)) return false;
  return true;
}

double TVarValueHeader::Delta(int32_t aIndex) const {
  if (aIndex < 0 || aIndex >= static_cast<int32_t>(fDeltas.size()))
    throw EListError("List index out of bounds (" + std::to_string(aIndex) + ")");
  return fDeltas[static_cast<size_t>(aIndex)];
}

double TVarValueHeaders::MaxDeviation(int32_t aIndexA, int32_t aIndexB, double aScalar) const {
  const auto& a = (*this)[aIndexA].fDeltas;
  const auto& b = (*this)[aIndexB].fDeltas;
  double worst = 0;
  for (size_t k = 0; k < a.size(); ++k) worst = std::max(worst, std::fabs(a[k] - (k < b.size() ? b[k] : 0) * aScalar));
  return worst;
}

std::vector<double> TVarValueHeaders::SumDeltas(const TVarTuple& aTuple, bool aAllowExtrapolation) const {
  std::vector<double> sums(fDefault ? fDefault->size() : 0, 0.0);
  for (const auto& h : fItems) {
    const double s = h->CalcAxisScalar(aTuple, aAllowExtrapolation);
    if (SameValueLoose(s, 0)) continue;
    for (size_t i = 0; i < sums.size() && i < h->fDeltas.size(); ++i) {
      sums[i] += s * h->fDeltas[i];
      if (fSinglePrecision) sums[i] = static_cast<float>(sums[i]);
    }
  }
  return sums;
}

std::vector<double> TValueInterpolator::GenerateChannels(const TVarTuple& aTuple) const {
  return Compose(fHeaders.SumDeltas(aTuple, true));
}

std::vector<double> TValueInterpolator::BuildDeltas(const TFontMaster& aMaster, const std::vector<double>& aPrediction) const {
  std::vector<double> d = MasterChannels(aMaster);
  for (size_t i = 0; i < d.size() && i < aPrediction.size(); ++i) d[i] -= aPrediction[i];
  d.resize(aPrediction.size(), 0.0);
  return d;
}

void TValueInterpolator::AddMasterHeader(TFontMaster& aMaster, const TVarTuple& aStart, const TVarTuple& aEnd) {
  const std::vector<double> prediction = Compose(fHeaders.SumDeltas(aMaster.Tuple(), false));
  auto header = std::make_unique<TVarValueHeader>(aStart, aMaster.Tuple(), aEnd, fVariationAxes);
  header->fDeltas = BuildDeltas(aMaster, prediction);
  if (!header->Useless()) fHeaders.Add(std::move(header));
}

namespace {

double RoundD(double v) { return static_cast<double>(RoundValue(v)); }

}  // namespace

void TMasterMetricsInterpolator::GatherMasters() {
  for (int32_t i = 0; i < fFontMasters.Count(); ++i)
    if (fFontMasters[i].Enabled() && fFontMasters[i].IsPrimary()) fMasters.Add(&fFontMasters[i]);
}

TFontMetricsInterpolator::TFontMetricsInterpolator(const TVariationAxes* aVariationAxes, TFontMasters& aFontMasters)
    : TMasterMetricsInterpolator(aVariationAxes, aFontMasters) {
  if (aFontMasters.DefaultMaster()) SetDefaultChannels(MasterChannels(*aFontMasters.DefaultMaster()));
}

std::vector<double> TFontMetricsInterpolator::MasterChannels(const TFontMaster& aMaster) const {
  std::vector<double> c(kMetricCount);
  const TVariationMetrics& m = const_cast<TFontMaster&>(aMaster).Metrics();
  for (int32_t i = 0; i < kMetricCount; ++i) c[static_cast<size_t>(i)] = MetricValue(m, i);
  return c;
}

std::vector<double> TFontMetricsInterpolator::Compose(const std::vector<double>& aSums) const {
  std::vector<double> c = fDefault;
  for (size_t i = 0; i < c.size() && i < aSums.size(); ++i) c[i] += RoundD(aSums[i]);
  return c;
}

void TFontMetricsInterpolator::Generate(TVariationMetrics& aInstance) const {
  const std::vector<double> c = GenerateChannels(aInstance.Tuple());
  for (int32_t i = 0; i < kMetricCount && i < static_cast<int32_t>(c.size()); ++i)
    MetricValue(aInstance, i) = static_cast<int32_t>(c[static_cast<size_t>(i)]);
}

TFontMetricsExInterpolator::TFontMetricsExInterpolator(const TVariationAxes* aVariationAxes, TFontMasters& aFontMasters)
    : TMasterMetricsInterpolator(aVariationAxes, aFontMasters) {
  if (aFontMasters.DefaultMaster()) SetDefaultChannels(MasterChannels(*aFontMasters.DefaultMaster()));
}

std::vector<double> TFontMetricsExInterpolator::MasterChannels(const TFontMaster& aMaster) const {
  const TMetricsExtended& m = const_cast<TFontMaster&>(aMaster).MetricsEx();
  return {static_cast<double>(m.Ascender), static_cast<double>(m.Descender), static_cast<double>(m.LineGap),
          static_cast<double>(static_cast<float>(m.ItalicAngle))};
}

std::vector<double> TFontMetricsExInterpolator::Compose(const std::vector<double>& aSums) const {
  std::vector<double> c = fDefault;
  for (size_t i = 0; i < c.size() && i < aSums.size(); ++i) c[i] += i < 3 ? RoundD(aSums[i]) : aSums[i];
  return c;
}

void TFontMetricsExInterpolator::Generate(TMetricsExtended& aInstance) const {
  const std::vector<double> c = GenerateChannels(aInstance.Tuple());
  if (c.size() < 4) return;
  aInstance.Ascender = static_cast<int32_t>(c[0]);
  aInstance.Descender = static_cast<int32_t>(c[1]);
  aInstance.LineGap = static_cast<int32_t>(c[2]);
  aInstance.ItalicAngle = c[3];
}

// ---- GPOS values

int32_t IVarMasterLayers::FindByLayer(const TFontMaster* aMaster) const {
  for (int32_t i = 0; i < Count(); ++i)
    if (Master(i) == aMaster) return i;
  return -1;
}

TGPOSValueInterpolator::TGPOSValueInterpolator(const TVariationAxes* aVariationAxes, const IGPOSValueLayers& aLayers)
    : TValueInterpolator(aVariationAxes, true), fLayers(aLayers) {
  if (const int32_t d = aLayers.DefaultMaster(); d >= 0) {
    const TVarGPOSValue v = aLayers.Value(d);
    SetDefaultChannels({double(v.XPlacement), double(v.YPlacement), double(v.XAdvance), double(v.YAdvance)});
  }
}

namespace {

TFontMaster* DefaultMasterOf(const IVarMasterLayers& aLayers) {
  const int32_t d = aLayers.DefaultMaster();
  return d >= 0 ? aLayers.Master(d) : nullptr;
}

// A layer that takes part: not ignored, with an enabled master.
bool TakesPart(const IVarMasterLayers& aLayers, int32_t aIndex) {
  return !aLayers.Ignore(aIndex) && aLayers.Master(aIndex) && aLayers.Master(aIndex)->Enabled();
}

}  // namespace

TFontMaster* TGPOSValueInterpolator::DefaultFontMaster() const { return DefaultMasterOf(fLayers); }

void TGPOSValueInterpolator::GatherMasters() {
  for (int32_t i = 0; i < fLayers.Count(); ++i)
    if (TakesPart(fLayers, i)) fMasters.Add(fLayers.Master(i));
}

std::vector<double> TGPOSValueInterpolator::MasterChannels(const TFontMaster& aMaster) const {
  const int32_t i = fLayers.FindByLayer(&aMaster);
  if (i < 0) return fDefault;
  const TVarGPOSValue v = fLayers.Value(i);
  return {double(v.XPlacement), double(v.YPlacement), double(v.XAdvance), double(v.YAdvance)};
}

std::vector<double> TGPOSValueInterpolator::Compose(const std::vector<double>& aSums) const {
  std::vector<double> c = fDefault;
  for (size_t i = 0; i < c.size() && i < aSums.size(); ++i) c[i] += RoundD(aSums[i]);
  return c;
}

TVarGPOSValue TGPOSValueInterpolator::Generate(const TVarTuple& aTuple) const {
  const std::vector<double> c = GenerateChannels(aTuple);
  if (c.size() < 4) return {};
  return {static_cast<int32_t>(c[0]), static_cast<int32_t>(c[1]), static_cast<int32_t>(c[2]), static_cast<int32_t>(c[3])};
}

double TGPOSValueInterpolator::GetSingleValue(const TVarValueHeader& aHeader, int32_t aValueFormatMember) {
  if (aValueFormatMember < 4 || aValueFormatMember > 7) return 0;
  return aHeader.Delta(aValueFormatMember - 4);
}

// ---- anchors

TAnchorLayerInterpolator::TAnchorLayerInterpolator(const TVariationAxes* aVariationAxes, const IVarAnchorLayers& aLayers)
    : TValueInterpolator(aVariationAxes, false), fLayers(aLayers) {
  if (const int32_t d = aLayers.DefaultMaster(); d >= 0) {
    fDefaultAnchors = aLayers.Anchors(d);
    std::vector<double> c;
    for (const TVarAnchor& a : fDefaultAnchors) c.insert(c.end(), {double(a.X), double(a.Y)});
    SetDefaultChannels(std::move(c));
  }
}

TFontMaster* TAnchorLayerInterpolator::DefaultFontMaster() const { return DefaultMasterOf(fLayers); }

void TAnchorLayerInterpolator::GatherMasters() {
  for (int32_t i = 0; i < fLayers.Count(); ++i) {
    if (!TakesPart(fLayers, i)) continue;
    const std::vector<TVarAnchor> anchors = fLayers.Anchors(i);
    if (std::any_of(anchors.begin(), anchors.end(), [](const TVarAnchor& a) { return !a.IsNULL; }))
      fMasters.Add(fLayers.Master(i));
  }
}

std::vector<double> TAnchorLayerInterpolator::MasterChannels(const TFontMaster& aMaster) const {
  const int32_t i = fLayers.FindByLayer(&aMaster);
  if (i < 0) return fDefault;
  std::vector<double> c;
  for (const TVarAnchor& a : fLayers.Anchors(i)) c.insert(c.end(), {double(a.X), double(a.Y)});
  return c;
}

std::vector<double> TAnchorLayerInterpolator::BuildDeltas(const TFontMaster& aMaster,
                                                          const std::vector<double>& aPrediction) const {
  std::vector<double> d(aPrediction.size(), 0.0);
  const int32_t layer = fLayers.FindByLayer(&aMaster);
  if (layer < 0) return d;
  const std::vector<TVarAnchor> anchors = fLayers.Anchors(layer);
  for (size_t k = 0; k < fDefaultAnchors.size(); ++k) {
    if (fDefaultAnchors[k].IsNULL || k >= anchors.size() || anchors[k].IsNULL) continue;
    d[2 * k] = anchors[k].X - aPrediction[2 * k];
    d[2 * k + 1] = anchors[k].Y - aPrediction[2 * k + 1];
  }
  return d;
}

std::vector<double> TAnchorLayerInterpolator::Compose(const std::vector<double>& aSums) const {
  std::vector<double> c = fDefault;
  for (size_t k = 0; k < fDefaultAnchors.size(); ++k) {
    if (fDefaultAnchors[k].Locked) continue;
    c[2 * k] = RoundD(c[2 * k] + aSums[2 * k]);
    c[2 * k + 1] = RoundD(c[2 * k + 1] + aSums[2 * k + 1]);
  }
  return c;
}

std::vector<TVarAnchor> TAnchorLayerInterpolator::Generate(const TVarTuple& aTuple) const {
  std::vector<TVarAnchor> out = fDefaultAnchors;
  const std::vector<double> c = GenerateChannels(aTuple);
  for (size_t k = 0; k < out.size(); ++k) {
    out[k].X = static_cast<int32_t>(c[2 * k]);
    out[k].Y = static_cast<int32_t>(c[2 * k + 1]);
  }
  return out;
}

TCoordinatePoint TAnchorLayerInterpolator::GetSingleDelta(const TVarValueHeader& aHeader, int32_t aComponentIndex) {
  return {aHeader.Delta(2 * aComponentIndex), aHeader.Delta(2 * aComponentIndex + 1)};
}

std::optional<TVarValueRecord> StoreAnchorVar(TItemVariationStore& aStore, const TAnchorLayerInterpolator& aInterpolator,
                                              int32_t aComponentIndex, bool aX) {
  std::vector<std::pair<const TVariationRegion*, int32_t>> columns;
  for (const auto& h : aInterpolator.Headers().Items()) {
    const TPoint p = TAnchorLayerInterpolator::GetSingleDelta(*h, aComponentIndex).AsPoint();
    columns.emplace_back(h.get(), aX ? p.X : p.Y);
  }
  TVarValueRecord record;
  if (!aStore.StoreVariation(columns, record)) return std::nullopt;
  return record;
}

}  // namespace vm::fe
