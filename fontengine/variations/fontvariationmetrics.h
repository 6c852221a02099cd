#pragma once
// The metric records of the variation model placed in the design space: the primary records of a
// master (whose location is the master's, read at each call) and the interpolated records of any
// other location (which keep their own copy of it).
#include "fontengine/variations/variationbase.h"

namespace vm::fe {

class TVariationMetricsPrimary : public TVariationMetrics {
 public:
  explicit TVariationMetricsPrimary(TFontMaster* aMaster) : fMaster(aMaster) {}
  const TVarTuple& Tuple() const override { return fMaster->Tuple(); }
  TLayerType LayerType() const override { return ltPrimaryMaster; }

 private:
  TFontMaster* fMaster;  // owns this record and outlives it
};

class TVariationMetricsInterpolated : public TVariationMetrics {
 public:
  explicit TVariationMetricsInterpolated(const TVarTuple& aTuple) { fTuple.Assign(aTuple); }
  const TVarTuple& Tuple() const override { return fTuple; }
  TLayerType LayerType() const override { return ltInterpolated; }

 private:
  TVarTuple fTuple;
};

class TVariationMetricsExPrimary : public TMetricsExtended {
 public:
  explicit TVariationMetricsExPrimary(TFontMaster* aMaster) : fMaster(aMaster) {}
  const TVarTuple& Tuple() const override { return fMaster->Tuple(); }
  TLayerType LayerType() const override { return ltPrimaryMaster; }

 private:
  TFontMaster* fMaster;
};

class TVariationMetricsExInterpolated : public TMetricsExtended {
 public:
  explicit TVariationMetricsExInterpolated(const TVarTuple& aTuple) { fTuple.Assign(aTuple); }
  const TVarTuple& Tuple() const override { return fTuple; }
  TLayerType LayerType() const override { return ltInterpolated; }

 private:
  TVarTuple fTuple;
};

// The metrics at one layer: a primary master's own records (shared), or generated records at a copy
// of the layer's tuple, owned by the instance.
class TMetricsInstance {
 public:
  TMetricsInstance(const TFontMasters& aFontMasters, const TBaseLayer& aLayer);
  TVariationMetrics& Metrics() const { return *fMetrics; }
  TMetricsExtended& MetricsEx() const { return *fMetricsEx; }
  bool OwnsLayer() const { return fOwned != nullptr; }

 private:
  std::unique_ptr<TVariationMetricsInterpolated> fOwned;
  std::unique_ptr<TVariationMetricsExInterpolated> fOwnedEx;
  TVariationMetrics* fMetrics = nullptr;
  TMetricsExtended* fMetricsEx = nullptr;
};

}  // namespace vm::fe
