/*
 * Turns the values given per master into region headers with deltas, and sums those deltas back
 * into values at any tuple. Prepare drives the build: it takes the masters nearest to the default
 * first, finds a region for each and hands it to the AddMasterHeader of the value kind. That
 * method asks the header list what it predicts so far and stores only the difference, so the list
 * is both input and output of the build and the order of masters matters. Construct first, which
 * sets the default value, then call Prepare, then Generate, which only reads the list.
 */
#include "fontengine/variations/interpolators.h"

#include <algorithm>
#include <cmath>

#include "fontengine/variations/fontvariationmetrics.h"

namespace vm::fe {

// ---- the protocol

void TGlyphLayerInterpolatorBase::Prepare() {
  // Nothing here empties fMasters or the header list, so Prepare is meant to run once per
  // interpolator.
  GatherMasters();
  if (fMasters.Count() > 0) {
    TFontMaster* def = DefaultFontMaster();
    TFontMasterReferenceList order;
    // The default gets no header because its values are the base that the deltas are added to. It
    // stays in fMasters, where FindRegion may still use it as a region bound.
    for (int32_t i = 0; i < fMasters.Count(); ++i)
      if (fMasters[i] != def) order.Add(fMasters[i]);
    // Without a default the masters keep the order in which they were gathered.
    if (def) order.SortByOrigin(*def);
    for (int32_t i = 0; i < order.Count(); ++i) {
      TVarTuple start, end;
      // A master without a region gets no header, so its values do not shape the result. This
      // happens to a lone master at 0.5, which can pair only with itself.
      if (FindRegion(fMasters, *order[i], start, end)) AddMasterHeader(*order[i], start, end);
    }
  }
  // Runs even when no masters were gathered, so an override must cope with an empty header list.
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
    // Masters with fewer axes than T are passed over, which keeps the indexing by axis below in
    // range.
    if (p.size() < t.size()) continue;
    for (int32_t qi = 0; qi < aMasters.Count(); ++qi) {
      const std::vector<double>& q = aMasters[qi]->Tuple().Items();
      if (q.size() < t.size()) continue;
      int32_t score = 0;
      double spread = 0;
      bool ok = true;
      for (size_t a = 0; a < t.size() && ok; ++a) {
        const double T = t[a], P = p[a], Q = q[a];
        // Where T does not use an axis, both bounds must be 0 there too. A master at (1, 1)
        // therefore never bounds one at (1, 0).
        if (SameValueTight(T, 0)) {
          ok = SameValueTight(P, 0) && SameValueTight(Q, 0);
          continue;
        }
        // A region may not reach across 0 on an axis, so bounds of opposite sign are refused.
        if ((LessNotSame(P, 0) && GreaterNotSame(Q, 0)) || (GreaterNotSame(P, 0) && LessNotSame(Q, 0))) {
          ok = false;
        } else if (SameValueTight(T, P)) {
          // With both bounds on the peak the region would have no width on this axis.
          if (SameValueTight(T, Q)) ok = false;
          else score += 2;
        } else {
          // A peak strictly between its bounds scores 3, a peak that coincides with one bound
          // scores 2, so inner peaks prefer masters on both sides. The two checks below refuse a Q
          // on the same side of T as P.
          score += SameValueTight(T, Q) ? 2 : 3;
          if (GreaterNotSame(T, P) && LessNotSame(Q, T)) ok = false;
          if (LessNotSame(T, P) && GreaterNotSame(Q, T)) ok = false;
        }
        if (ok) spread += (T - P) * (T - P) + (T - Q) * (T - Q);
      }
      if (!ok) continue;
      // The first accepted pair always wins, as its score is at least 0. On a full tie the later
      // pair replaces the earlier one. Since P and Q may come in either order, OrderTupleBounds
      // sorts them per axis afterwards.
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

// ---- value headers

bool TAnchorVariationHeaderEx::Useless() const {
  return std::all_of(fDeltas.begin(), fDeltas.end(),
                     [](const TCoordinatePoint& p) { return std::fabs(p.X) < 0.5 && std::fabs(p.Y) < 0.5; });
}

namespace {

[[noreturn]] void RaiseIndex(int32_t aIndex) { throw EListError("List index out of bounds (" + std::to_string(aIndex) + ")"); }

// Applied once to a finished sum, never per header, so small parts add up: 0.4 + 0.4 gives 1,
// where rounding each part would give 0.
int32_t Round32(double aValue) { return static_cast<int32_t>(RoundValue(aValue)); }

}  // namespace

int32_t TFontMetricsHeader::Delta(int32_t aIndex) const {
  // A header whose deltas are not built yet has a count of 0, so even index 0 throws.
  if (aIndex < 0 || aIndex >= DeltaCount()) RaiseIndex(aIndex);
  return fDeltas[static_cast<size_t>(aIndex)];
}

void TFontMetricsHeader::BuildDeltas(const TVariationMetrics& aPrediction, const TVariationMetrics& aMaster) {
  fDeltas.resize(kMetricCount);
  for (int32_t i = 0; i < kMetricCount; ++i)
    fDeltas[static_cast<size_t>(i)] = MetricValue(aMaster, i) - MetricValue(aPrediction, i);
}

// Despite its name, aMasterDefault receives the prediction at the master's location, not the
// default master's values. The order of the four deltas must match sums[0] .. sums[3] in
// TFontMetricsExHeaders::InterpolateFromDeltas.
void TFontMetricsExHeader::BuildDeltas(const TMetricsExtended& aMasterDefault, const TMetricsExtended& aMasterPeak) {
  fDeltas = {static_cast<float>(aMasterPeak.Ascender - aMasterDefault.Ascender),
             static_cast<float>(aMasterPeak.Descender - aMasterDefault.Descender),
             static_cast<float>(aMasterPeak.LineGap - aMasterDefault.LineGap),
             static_cast<float>(aMasterPeak.ItalicAngle - aMasterDefault.ItalicAngle)};
}

void TGPOSValueHeader::BuildDeltas(const TVarGPOSValue& aMasterDefault, const TVarGPOSValue& aMasterPeak) {
  fDeltas = {aMasterPeak.XPlacement - aMasterDefault.XPlacement, aMasterPeak.YPlacement - aMasterDefault.YPlacement,
             aMasterPeak.XAdvance - aMasterDefault.XAdvance, aMasterPeak.YAdvance - aMasterDefault.YAdvance};
}

int32_t TGPOSValueHeader::GetSingleValue(int32_t aValueFormatMember) const {
  // The device members 4 .. 7 (XPlaDevice .. YAdvDevice) carry the deltas 0 .. 3.
  if (aValueFormatMember < 4 || aValueFormatMember > 7) return 0;
  // Member 6 gives index 2, the XAdvance delta. A header without deltas answers 0 here instead of
  // throwing.
  const size_t i = static_cast<size_t>(aValueFormatMember - 4);
  return i < fDeltas.size() ? fDeltas[i] : 0;
}

void TAnchorVariationHeaderEx::BuildDeltas(const std::vector<TVarAnchor>& aMasterDefault,
                                           const std::vector<TVarAnchor>& aMasterPeak) {
  // The prediction sets the number of points. If it has three anchors and the master two, the
  // third delta stays (0, 0) and that anchor follows the earlier headers alone.
  fDeltas.assign(aMasterDefault.size(), TCoordinatePoint{});
  for (size_t k = 0; k < aMasterDefault.size(); ++k) {
    if (aMasterDefault[k].IsNULL || k >= aMasterPeak.size() || aMasterPeak[k].IsNULL) continue;
    fDeltas[k] = {static_cast<double>(aMasterPeak[k].X - aMasterDefault[k].X),
                  static_cast<double>(aMasterPeak[k].Y - aMasterDefault[k].Y)};
  }
}

TCoordinatePoint TAnchorVariationHeaderEx::GetSingleDelta(int32_t aComponentIndex) const {
  if (aComponentIndex < 0 || aComponentIndex >= static_cast<int32_t>(fDeltas.size())) RaiseIndex(aComponentIndex);
  return fDeltas[static_cast<size_t>(aComponentIndex)];
}

// ---- header lists

void TFontMetricsHeaders::InterpolateFromDeltas(TVariationMetrics& aTarget, bool aAllowExtrapolation) const {
  if (!fDefault) return;
  const std::vector<double> sums = Accumulate(aTarget.Tuple(), aAllowExtrapolation, kMetricCount);
  // Assign resets the target to the default before the deltas are added, so repeated calls on one
  // record do not pile up.
  aTarget.Assign(*fDefault);
  for (int32_t i = 0; i < kMetricCount; ++i)
    aTarget.ProcessDelta(MetricTags[static_cast<size_t>(i)], Round32(sums[static_cast<size_t>(i)]));
}

void TFontMetricsExHeaders::InterpolateFromDeltas(TMetricsExtended& aTarget, bool aAllowExtrapolation) const {
  if (!fDefault) return;
  const std::vector<double> sums = Accumulate(aTarget.Tuple(), aAllowExtrapolation, 4);
  aTarget.Assign(*fDefault);
  aTarget.Ascender += Round32(sums[0]);
  aTarget.Descender += Round32(sums[1]);
  aTarget.LineGap += Round32(sums[2]);
  aTarget.ItalicAngle += sums[3];
}

TVarGPOSValue TGPOSValueHeaders::InterpolateFromDeltas(const TVarTuple& aTuple, bool aAllowExtrapolation) const {
  if (!fDefault) return {};
  const std::vector<double> sums = Accumulate(aTuple, aAllowExtrapolation, 4);
  TVarGPOSValue v = *fDefault;
  v.XPlacement += Round32(sums[0]);
  v.YPlacement += Round32(sums[1]);
  v.XAdvance += Round32(sums[2]);
  v.YAdvance += Round32(sums[3]);
  return v;
}

std::vector<TVarAnchor> TAnchorVariationHeadersEx::InterpolateFromDeltas(const TVarTuple& aTuple,
                                                                         bool aAllowExtrapolation) const {
  if (!fDefault) return {};
  std::vector<TVarAnchor> out = *fDefault;
  // Each anchor takes two sums, X at 2k and Y at 2k + 1, the layout that the header's DeltaAt
  // uses.
  const std::vector<double> sums = Accumulate(aTuple, aAllowExtrapolation, 2 * static_cast<int32_t>(out.size()));
  for (size_t k = 0; k < out.size(); ++k) {
    // Locked and IsNULL both come from the default's anchors, as out starts as a copy of them.
    if (out[k].Locked) continue;
    // Here the moved coordinate is rounded as a whole, while the metric and GPOS lists round only
    // the sum.
    out[k].X = Round32(out[k].X + sums[2 * k]);
    out[k].Y = Round32(out[k].Y + sums[2 * k + 1]);
  }
  return out;
}

// ---- value interpolators

namespace {

// The header of one master: its value minus what the list predicts at its location (no
// extrapolation), kept unless useless.
template <class THeader, class TList, class TBuild>
void AddValueHeader(TList& aList, const TVarTuple& aStart, const TVarTuple& aPeak, const TVarTuple& aEnd,
                    const TVariationAxes* aVariationAxes, TBuild aBuild) {
  auto header = std::make_unique<THeader>(aStart, aPeak, aEnd, aVariationAxes);
  aBuild(*header);
  // A dropped header is also absent from the predictions for later masters, so what it would have
  // explained goes into their deltas.
  if (!header->Useless()) aList.Add(std::move(header));
}

// The same for a master's metric record: the prediction is a record of the same kind at the
// master's tuple.
template <class THeader, class TPrediction, class TList, class TRecord>
void AddMetricsHeader(TList& aList, const TFontMaster& aMaster, const TVarTuple& aStart, const TVarTuple& aEnd,
                      const TVariationAxes* aVariationAxes, const TRecord& aMasterRecord) {
  // Say the default is 800, the master at 0.5 has 820 and the one at 1 has 900. The first region,
  // 0 .. 1, gets 20. It counts for nothing at 1, so the prediction there is 800 and the second
  // region, 0.5 .. 1, gets 100. At 0.75 both weigh one half: 800 + 10 + 50 = 860, midway between
  // 820 and 900.
  TPrediction prediction(aMaster.Tuple());
  aList.InterpolateFromDeltas(prediction, false);
  AddValueHeader<THeader>(aList, aStart, aMaster.Tuple(), aEnd, aVariationAxes,
                          [&](THeader& h) { h.BuildDeltas(prediction, aMasterRecord); });
}

}  // namespace

// Takes the addresses of the font's own masters, which lets Prepare recognise the default by
// comparing pointers.
void TMasterMetricsInterpolator::GatherMasters() {
  for (int32_t i = 0; i < fFontMasters.Count(); ++i)
    if (fFontMasters[i].Enabled() && fFontMasters[i].IsPrimary()) fMasters.Add(&fFontMasters[i]);
}

// The list points at the default master's live record, so a later edit of that record moves the
// base while the deltas stay as built.
TFontMetricsInterpolator::TFontMetricsInterpolator(const TVariationAxes* aVariationAxes, TFontMasters& aFontMasters)
    : TMasterMetricsInterpolator(aVariationAxes, aFontMasters),
      fFontMetricsHeaders(aFontMasters.DefaultMaster() ? &aFontMasters.DefaultMaster()->Metrics() : nullptr) {}

void TFontMetricsInterpolator::AddMasterHeader(TFontMaster& aMaster, const TVarTuple& aStart, const TVarTuple& aEnd) {
  AddMetricsHeader<TFontMetricsHeader, TVariationMetricsInterpolated>(fFontMetricsHeaders, aMaster, aStart, aEnd,
                                                                      fVariationAxes, aMaster.Metrics());
}

TFontMetricsExInterpolator::TFontMetricsExInterpolator(const TVariationAxes* aVariationAxes, TFontMasters& aFontMasters)
    : TMasterMetricsInterpolator(aVariationAxes, aFontMasters),
      fFontMetricsExHeaders(aFontMasters.DefaultMaster() ? &aFontMasters.DefaultMaster()->MetricsEx() : nullptr) {}

void TFontMetricsExInterpolator::AddMasterHeader(TFontMaster& aMaster, const TVarTuple& aStart, const TVarTuple& aEnd) {
  AddMetricsHeader<TFontMetricsExHeader, TVariationMetricsExInterpolated>(fFontMetricsExHeaders, aMaster, aStart, aEnd,
                                                                          fVariationAxes, aMaster.MetricsEx());
}

// ---- GPOS values

int32_t IVarMasterLayers::FindByLayer(const TFontMaster* aMaster) const {
  for (int32_t i = 0; i < Count(); ++i)
    if (Master(i) == aMaster) return i;
  return -1;
}

// DefaultMaster yields a layer index, which is turned into the master of that layer here.
TFontMaster* IVarMasterLayers::DefaultFontMaster() const {
  const int32_t d = DefaultMaster();
  return d >= 0 ? Master(d) : nullptr;
}

bool IVarMasterLayers::TakesPart(int32_t aIndex) const {
  // The null test must come before Enabled, since a layer may have no master.
  return !Ignore(aIndex) && Master(aIndex) && Master(aIndex)->Enabled();
}

TGPOSValueInterpolator::TGPOSValueInterpolator(const TVariationAxes* aVariationAxes, const IGPOSValueLayers& aLayers)
    : TGlyphLayerInterpolatorBase(aVariationAxes), fLayers(aLayers), fGPOSValueHeaders(nullptr) {
  // Value returns a temporary, so it is copied to fDefault, which the list can point at. The
  // default layer supplies the base even when TakesPart leaves it out of the masters.
  if (const int32_t d = aLayers.DefaultMaster(); d >= 0) {
    fDefault = aLayers.Value(d);
    fGPOSValueHeaders.SetDefault(&fDefault);
  }
}

void TGPOSValueInterpolator::GatherMasters() {
  for (int32_t i = 0; i < fLayers.Count(); ++i)
    if (fLayers.TakesPart(i)) fMasters.Add(fLayers.Master(i));
}

void TGPOSValueInterpolator::AddMasterHeader(TFontMaster& aMaster, const TVarTuple& aStart, const TVarTuple& aEnd) {
  const int32_t layer = fLayers.FindByLayer(&aMaster);
  if (layer < 0) return;
  // Must be computed before the new header joins the list, or the master would be measured against
  // itself.
  const TVarGPOSValue prediction = fGPOSValueHeaders.InterpolateFromDeltas(aMaster.Tuple(), false);
  AddValueHeader<TGPOSValueHeader>(fGPOSValueHeaders, aStart, aMaster.Tuple(), aEnd, fVariationAxes,
                                   [&](TGPOSValueHeader& h) { h.BuildDeltas(prediction, fLayers.Value(layer)); });
}

// ---- anchors

TAnchorLayerInterpolator::TAnchorLayerInterpolator(const TVariationAxes* aVariationAxes, const IVarAnchorLayers& aLayers)
    : TGlyphLayerInterpolatorBase(aVariationAxes), fLayers(aLayers), fAnchorVariationHeaders(nullptr) {
  if (const int32_t d = aLayers.DefaultMaster(); d >= 0) {
    fDefaultAnchors = aLayers.Anchors(d);
    fAnchorVariationHeaders.SetDefault(&fDefaultAnchors);
  }
}

void TAnchorLayerInterpolator::GatherMasters() {
  for (int32_t i = 0; i < fLayers.Count(); ++i) {
    if (!fLayers.TakesPart(i)) continue;
    const std::vector<TVarAnchor> anchors = fLayers.Anchors(i);
    // A layer with only absent anchors would add no deltas but would still narrow the regions of
    // others. With such a layer at 0.5, the master at 1 would get the region 0.5 .. 1 instead of 0
    // .. 1, and nothing would move below 0.5.
    if (std::any_of(anchors.begin(), anchors.end(), [](const TVarAnchor& a) { return !a.IsNULL; }))
      fMasters.Add(fLayers.Master(i));
  }
}

void TAnchorLayerInterpolator::AddMasterHeader(TFontMaster& aMaster, const TVarTuple& aStart, const TVarTuple& aEnd) {
  const int32_t layer = fLayers.FindByLayer(&aMaster);
  if (layer < 0) return;
  const std::vector<TVarAnchor> prediction = fAnchorVariationHeaders.InterpolateFromDeltas(aMaster.Tuple(), false);
  AddValueHeader<TAnchorVariationHeaderEx>(fAnchorVariationHeaders, aStart, aMaster.Tuple(), aEnd, fVariationAxes,
                                           [&](TAnchorVariationHeaderEx& h) { h.BuildDeltas(prediction, fLayers.Anchors(layer)); });
}

// Needs a prepared interpolator, as the columns are its headers: one per header, pairing its
// region with the rounded delta. The region pointers belong to the interpolator. An
// aComponentIndex outside a header's points throws EListError.
std::optional<TVarValueRecord> StoreAnchorVar(TItemVariationStore& aStore, const TAnchorLayerInterpolator& aInterpolator,
                                              int32_t aComponentIndex, bool aX) {
  std::vector<std::pair<const TVariationRegion*, int32_t>> columns;
  for (const auto& h : aInterpolator.AnchorVariationHeaders().Items()) {
    const TPoint p = h->GetSingleDelta(aComponentIndex).AsPoint();
    columns.emplace_back(h.get(), aX ? p.X : p.Y);
  }
  TVarValueRecord record;
  if (!aStore.StoreVariation(columns, record)) return std::nullopt;
  return record;
}

}  // namespace vm::fe
