#pragma once
// Interpolators: from values given per master to values anywhere in the design space. Prepare
// turns the masters into variation headers (regions with deltas) such that the default master's
// values plus every header's deltas weighted by its region scalar reproduce each master and
// interpolate between them; Generate then fills values at any location (extrapolating past the
// outermost masters). An interpolator is a snapshot of its masters: owners build a new one after
// any change.
//
// Masters nearest to the default are explained first: each header's deltas are the master's
// values minus what the headers built before it predict there (without extrapolation).
//
// This unit holds the protocol and the value interpolators: the font-wide metrics and extended
// metrics of the masters, GPOS values and anchors, each with its header and header list. The
// glyph outline interpolator, whose headers are the glyph's tuple variations, works on the
// container's glyph layers (container/glyphlayerinterpolator.h). The GPOS value and anchor layers
// of the layout model reach their interpolators through IGPOSValueLayers and IVarAnchorLayers.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <optional>
#include <vector>

#include "fontengine/variations/itemvariationstore.h"
#include "fontengine/variations/regions.h"
#include "fontengine/variations/vardatatypes.h"
#include "fontengine/variations/varmetrics.h"

namespace vm::fe {

class TGlyphLayerInterpolatorBase : public TObjectEx {
 public:
  explicit TGlyphLayerInterpolatorBase(const TVariationAxes* aVariationAxes) : fVariationAxes(aVariationAxes) {}
  std::string_view LogTagName() const override { return "Interpolator"; }

  // Gathers the masters, builds a header per master it can place, then runs the post-step.
  void Prepare();
  const TFontMasterReferenceList& Masters() const { return fMasters; }
  // The region for master aMaster among aMasters: start and end from the best pair of masters
  // (ordered per axis); false when no pair brackets it on every axis.
  static bool FindRegion(const TFontMasterReferenceList& aMasters, const TFontMaster& aMaster, TVarTuple& aStart,
                         TVarTuple& aEnd);

 protected:
  virtual TFontMaster* DefaultFontMaster() const = 0;
  virtual void AddMasterHeader(TFontMaster& aMaster, const TVarTuple& aStart, const TVarTuple& aEnd) = 0;
  virtual void GatherMasters() = 0;
  virtual void FinishHeaders() {}

  const TVariationAxes* fVariationAxes;  // the font's, not owned
  TFontMasterReferenceList fMasters;
};

// ---- value headers

// Deltas as numbers of one type (32-bit integers or floats); useless when every delta is below 0.5
// in size, which for integers means 0 (also when there are none).
template <class TDelta>
class TVarNumberHeader : public TVarBaseHeader {
 public:
  using TVarBaseHeader::TVarBaseHeader;
  std::vector<TDelta> fDeltas;
  bool Useless() const override {
    return std::all_of(fDeltas.begin(), fDeltas.end(), [](TDelta d) { return std::fabs(static_cast<double>(d)) < 0.5; });
  }
  int32_t DeltaCount() const { return static_cast<int32_t>(fDeltas.size()); }
  double DeltaAt(int32_t aIndex) const { return fDeltas[static_cast<size_t>(aIndex)]; }
};

using TVarIntegerHeader = TVarNumberHeader<int32_t>;
using TVarSingleHeader = TVarNumberHeader<float>;

// The 38 font-wide metrics, in the order of MetricTags.
class TFontMetricsHeader : public TVarIntegerHeader {
 public:
  using TVarIntegerHeader::TVarIntegerHeader;
  // EListError outside 0 .. 37.
  int32_t Delta(int32_t aIndex) const;
  // The master's metrics minus the prediction, tag by tag.
  void BuildDeltas(const TVariationMetrics& aPrediction, const TVariationMetrics& aMaster);
};

// Ascender, descender, line gap (whole units) and the italic angle.
class TFontMetricsExHeader : public TVarSingleHeader {
 public:
  using TVarSingleHeader::TVarSingleHeader;
  void BuildDeltas(const TMetricsExtended& aMasterDefault, const TMetricsExtended& aMasterPeak);
};

struct TVarGPOSValue {
  int32_t XPlacement = 0, YPlacement = 0, XAdvance = 0, YAdvance = 0;
  bool operator==(const TVarGPOSValue&) const = default;
};

// XPlacement, YPlacement, XAdvance, YAdvance.
class TGPOSValueHeader : public TVarIntegerHeader {
 public:
  using TVarIntegerHeader::TVarIntegerHeader;
  void BuildDeltas(const TVarGPOSValue& aMasterDefault, const TVarGPOSValue& aMasterPeak);
  // The delta of a device member of the value format (4 XPlaDevice .. 7 YAdvDevice); 0 for any
  // other member.
  int32_t GetSingleValue(int32_t aValueFormatMember) const;
};

struct TVarAnchor {
  bool IsNULL = true;  // absent: the coordinates mean nothing
  int32_t X = 0, Y = 0;
  bool Locked = false;  // a locked anchor keeps its coordinates
  bool operator==(const TVarAnchor&) const = default;
};

// One point per anchor index; useless when both coordinates of every point are below 0.5 in size.
class TAnchorVariationHeaderEx : public TVarBaseHeader {
 public:
  using TVarBaseHeader::TVarBaseHeader;
  std::vector<TCoordinatePoint> fDeltas;
  bool Useless() const override;
  // Per anchor index of the prediction: the master's anchor minus the predicted one where both
  // exist, (0, 0) elsewhere.
  void BuildDeltas(const std::vector<TVarAnchor>& aMasterDefault, const std::vector<TVarAnchor>& aMasterPeak);
  // EListError outside the points.
  TCoordinatePoint GetSingleDelta(int32_t aComponentIndex) const;
  int32_t DeltaCount() const { return 2 * static_cast<int32_t>(fDeltas.size()); }
  double DeltaAt(int32_t aIndex) const {
    const TCoordinatePoint& p = fDeltas[static_cast<size_t>(aIndex / 2)];
    return aIndex % 2 == 0 ? p.X : p.Y;
  }
};

// ---- header lists

// The headers of one kind of value over the default master's value (not owned). The sums are kept
// as 32-bit floats after every header when aSinglePrecision.
template <class THeader, class TDefault>
class TVarValueHeaderList : public TObjectVarHeaderList<THeader, TDefault> {
 public:
  TVarValueHeaderList(const TDefault* aDefault, bool aSinglePrecision)
      : TObjectVarHeaderList<THeader, TDefault>(aDefault), fSinglePrecision(aSinglePrecision) {}
  // The largest difference between header A's deltas and B's times aScalar.
  double MaxDeviation(int32_t aIndexA, int32_t aIndexB, double aScalar) const override;

 protected:
  // aCount sums: every header's deltas weighted by its scalar at aTuple (headers whose scalar is
  // within 1e-4 of 0 skipped).
  std::vector<double> Accumulate(const TVarTuple& aTuple, bool aAllowExtrapolation, int32_t aCount) const;

 private:
  bool fSinglePrecision;
};

class TFontMetricsHeaders : public TVarValueHeaderList<TFontMetricsHeader, TVariationMetrics> {
 public:
  explicit TFontMetricsHeaders(const TVariationMetrics* aDefault) : TVarValueHeaderList(aDefault, true) {}
  // aTarget := the default's metrics plus the rounded sums at aTarget's tuple; nothing without a
  // default.
  void InterpolateFromDeltas(TVariationMetrics& aTarget, bool aAllowExtrapolation) const;
};

class TFontMetricsExHeaders : public TVarValueHeaderList<TFontMetricsExHeader, TMetricsExtended> {
 public:
  explicit TFontMetricsExHeaders(const TMetricsExtended* aDefault) : TVarValueHeaderList(aDefault, true) {}
  // The three lengths get their rounded sums, the italic angle its sum as it is.
  void InterpolateFromDeltas(TMetricsExtended& aTarget, bool aAllowExtrapolation) const;
};

class TGPOSValueHeaders : public TVarValueHeaderList<TGPOSValueHeader, TVarGPOSValue> {
 public:
  explicit TGPOSValueHeaders(const TVarGPOSValue* aDefault) : TVarValueHeaderList(aDefault, true) {}
  // The default value plus the rounded sums at aTuple; a zero value without a default.
  TVarGPOSValue InterpolateFromDeltas(const TVarTuple& aTuple, bool aAllowExtrapolation) const;
};

class TAnchorVariationHeadersEx : public TVarValueHeaderList<TAnchorVariationHeaderEx, std::vector<TVarAnchor>> {
 public:
  explicit TAnchorVariationHeadersEx(const std::vector<TVarAnchor>* aDefault) : TVarValueHeaderList(aDefault, false) {}
  // The default anchors, each moved by its sums (a locked anchor stays; the others take the rounded
  // sums); empty without a default.
  std::vector<TVarAnchor> InterpolateFromDeltas(const TVarTuple& aTuple, bool aAllowExtrapolation) const;
};

// ---- value interpolators

// The base of the font-wide metric interpolators: the enabled primary masters of the font.
class TMasterMetricsInterpolator : public TGlyphLayerInterpolatorBase {
 protected:
  TMasterMetricsInterpolator(const TVariationAxes* aVariationAxes, TFontMasters& aFontMasters)
      : TGlyphLayerInterpolatorBase(aVariationAxes), fFontMasters(aFontMasters) {}
  TFontMaster* DefaultFontMaster() const override { return fFontMasters.DefaultMaster(); }
  void GatherMasters() override;

  TFontMasters& fFontMasters;  // not owned
};

// The 38 font-wide metrics.
class TFontMetricsInterpolator : public TMasterMetricsInterpolator {
 public:
  TFontMetricsInterpolator(const TVariationAxes* aVariationAxes, TFontMasters& aFontMasters);
  TFontMetricsHeaders& FontMetricsHeaders() { return fFontMetricsHeaders; }
  const TFontMetricsHeaders& FontMetricsHeaders() const { return fFontMetricsHeaders; }
  // The metrics at aInstance's tuple.
  void Generate(TVariationMetrics& aInstance) const { fFontMetricsHeaders.InterpolateFromDeltas(aInstance, true); }
  // Some metric varies: some header is not useless.
  bool HasVariableMetrics() const { return !fFontMetricsHeaders.Useless(); }

 protected:
  void AddMasterHeader(TFontMaster& aMaster, const TVarTuple& aStart, const TVarTuple& aEnd) override;
  void FinishHeaders() override { fFontMetricsHeaders.DoCombineEx(); }

 private:
  TFontMetricsHeaders fFontMetricsHeaders;
};

// Ascender, descender, line gap and italic angle.
class TFontMetricsExInterpolator : public TMasterMetricsInterpolator {
 public:
  TFontMetricsExInterpolator(const TVariationAxes* aVariationAxes, TFontMasters& aFontMasters);
  TFontMetricsExHeaders& FontMetricsExHeaders() { return fFontMetricsExHeaders; }
  void Generate(TMetricsExtended& aInstance) const { fFontMetricsExHeaders.InterpolateFromDeltas(aInstance, true); }

 protected:
  void AddMasterHeader(TFontMaster& aMaster, const TVarTuple& aStart, const TVarTuple& aEnd) override;
  void FinishHeaders() override { fFontMetricsExHeaders.DoCombineEx(); }

 private:
  TFontMetricsExHeaders fFontMetricsExHeaders;
};

// ---- GPOS values and anchors, as the layout model gives them

// Layers of one value of the layout model, one per master.
class IVarMasterLayers {
 public:
  virtual ~IVarMasterLayers() = default;
  virtual int32_t Count() const = 0;
  virtual TFontMaster* Master(int32_t aIndex) const = 0;
  virtual bool Ignore(int32_t aIndex) const = 0;
  // The layer of the default master, else the first; -1 when none.
  virtual int32_t DefaultMaster() const = 0;
  // The layer of aMaster; -1 when none.
  int32_t FindByLayer(const TFontMaster* aMaster) const;
  // The master of the default layer; null when none.
  TFontMaster* DefaultFontMaster() const;
  // The layer takes part: not ignored, with an enabled master.
  bool TakesPart(int32_t aIndex) const;
};

// The value layers of one GPOS value.
class IGPOSValueLayers : public IVarMasterLayers {
 public:
  virtual TVarGPOSValue Value(int32_t aIndex) const = 0;
};

class TGPOSValueInterpolator : public TGlyphLayerInterpolatorBase {
 public:
  TGPOSValueInterpolator(const TVariationAxes* aVariationAxes, const IGPOSValueLayers& aLayers);
  TGPOSValueHeaders& GPOSValueHeaders() { return fGPOSValueHeaders; }
  const TGPOSValueHeaders& GPOSValueHeaders() const { return fGPOSValueHeaders; }
  TVarGPOSValue Generate(const TVarTuple& aTuple) const { return fGPOSValueHeaders.InterpolateFromDeltas(aTuple, true); }

 protected:
  TFontMaster* DefaultFontMaster() const override { return fLayers.DefaultFontMaster(); }
  void GatherMasters() override;
  void AddMasterHeader(TFontMaster& aMaster, const TVarTuple& aStart, const TVarTuple& aEnd) override;
  void FinishHeaders() override { fGPOSValueHeaders.DoCombineEx(); }

 private:
  const IGPOSValueLayers& fLayers;
  TVarGPOSValue fDefault;
  TGPOSValueHeaders fGPOSValueHeaders;
};

// The anchor layers of one anchor set: one anchor per component index.
class IVarAnchorLayers : public IVarMasterLayers {
 public:
  virtual std::vector<TVarAnchor> Anchors(int32_t aIndex) const = 0;
};

class TAnchorLayerInterpolator : public TGlyphLayerInterpolatorBase {
 public:
  TAnchorLayerInterpolator(const TVariationAxes* aVariationAxes, const IVarAnchorLayers& aLayers);
  TAnchorVariationHeadersEx& AnchorVariationHeaders() { return fAnchorVariationHeaders; }
  const TAnchorVariationHeadersEx& AnchorVariationHeaders() const { return fAnchorVariationHeaders; }
  // The default layer's anchors moved to aTuple; empty without a default layer.
  std::vector<TVarAnchor> Generate(const TVarTuple& aTuple) const {
    return fAnchorVariationHeaders.InterpolateFromDeltas(aTuple, true);
  }

 protected:
  TFontMaster* DefaultFontMaster() const override { return fLayers.DefaultFontMaster(); }
  // Only layers that hold some anchor take part.
  void GatherMasters() override;
  void AddMasterHeader(TFontMaster& aMaster, const TVarTuple& aStart, const TVarTuple& aEnd) override;
  void FinishHeaders() override { fAnchorVariationHeaders.DoCombineEx(); }

 private:
  const IVarAnchorLayers& fLayers;
  std::vector<TVarAnchor> fDefaultAnchors;
  TAnchorVariationHeadersEx fAnchorVariationHeaders;
};

// Stores the row of one anchor coordinate (X when aX) of an anchor interpolator's headers in
// aStore; none when every rounded delta is 0.
std::optional<TVarValueRecord> StoreAnchorVar(TItemVariationStore& aStore, const TAnchorLayerInterpolator& aInterpolator,
                                              int32_t aComponentIndex, bool aX);

// ---- the template's members

template <class THeader, class TDefault>
double TVarValueHeaderList<THeader, TDefault>::MaxDeviation(int32_t aIndexA, int32_t aIndexB, double aScalar) const {
  const THeader& a = (*this)[aIndexA];
  const THeader& b = (*this)[aIndexB];
  double worst = 0;
  for (int32_t k = 0; k < a.DeltaCount(); ++k) {
    const double bk = k < b.DeltaCount() ? b.DeltaAt(k) : 0;
    worst = std::max(worst, std::fabs(a.DeltaAt(k) - bk * aScalar));
  }
  return worst;
}

template <class THeader, class TDefault>
std::vector<double> TVarValueHeaderList<THeader, TDefault>::Accumulate(const TVarTuple& aTuple, bool aAllowExtrapolation,
                                                                       int32_t aCount) const {
  std::vector<double> sums(static_cast<size_t>(std::max(aCount, 0)), 0.0);
  for (const auto& h : this->fItems) {
    const double s = h->CalcAxisScalar(aTuple, aAllowExtrapolation);
    if (SameValueLoose(s, 0)) continue;
    const int32_t n = std::min(aCount, h->DeltaCount());
    for (int32_t i = 0; i < n; ++i) {
      double& sum = sums[static_cast<size_t>(i)];
      sum += s * h->DeltaAt(i);
      if (fSinglePrecision) sum = static_cast<float>(sum);
    }
  }
  return sums;
}

}  // namespace vm::fe
