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
// The glyph interpolator's headers are the glyph's tuple variations; the value interpolators hold
// font metrics, extended metrics, GPOS values and anchors as flat lists of numbers ("channels").
// The GPOS value and anchor layers of the layout model reach them through IGPOSValueLayers and
// IVarAnchorLayers.
#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "fontengine/variations/itemvariationstore.h"
#include "fontengine/variations/regions.h"
#include "fontengine/variations/tuplevariations.h"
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

// ---- glyph outlines

// A glyph's layer at one master as the interpolator reads it.
struct TVarGlyphMasterLayer {
  TFontMaster* Master = nullptr;  // the font's, not owned
  bool Ignore = false;
  bool IncompatibleOutlines = false;  // its outline does not match the default layer's
  TVarGlyphOutline Outline;
};

// A glyph's master layers.
struct TVarGlyphLayers {
  std::vector<TVarGlyphMasterLayer> Layers;
  // The layer of the default master, else the first; null when there is none.
  const TVarGlyphMasterLayer* DefaultMaster() const;
  const TVarGlyphMasterLayer* FindByLayer(const TFontMaster* aMaster) const;
};

class TGlyphLayerInterpolator : public TGlyphLayerInterpolatorBase {
 public:
  // aLayers must outlive the interpolator and stay unchanged.
  TGlyphLayerInterpolator(const TVariationAxes* aVariationAxes, const TVarGlyphLayers& aLayers);
  TTupleVariationHeaders& TupleVariationHeaders() { return fTupleVariationHeaders; }
  // The outline and metrics at aTuple; false (empty outline, default metrics) where an
  // incompatible master has weight.
  bool Generate(const TVarTuple& aTuple, TVarGlyphOutline& aInstance) const;

 protected:
  TFontMaster* DefaultFontMaster() const override;
  void AddMasterHeader(TFontMaster& aMaster, const TVarTuple& aStart, const TVarTuple& aEnd) override;
  void GatherMasters() override;
  void FinishHeaders() override { fTupleVariationHeaders.DoCombineEx(); }

 private:
  const TVarGlyphLayers& fLayers;
  TTupleVariationHeaders fTupleVariationHeaders;
};

// ---- values

// One region with one delta per channel.
class TVarValueHeader : public TVarBaseHeader {
 public:
  using TVarBaseHeader::TVarBaseHeader;
  std::vector<double> fDeltas;
  // Every delta rounds to 0 (also for none).
  bool Useless() const override;
  double Delta(int32_t aIndex) const;
};

// The headers of one kind of value; the default object is the default master's channels.
class TVarValueHeaders : public TObjectVarHeaderList<TVarValueHeader, std::vector<double>> {
 public:
  // aSinglePrecision: the sums are kept as 32-bit floats after every header.
  TVarValueHeaders(const std::vector<double>* aDefault, bool aSinglePrecision)
      : TObjectVarHeaderList(aDefault), fSinglePrecision(aSinglePrecision) {}
  double MaxDeviation(int32_t aIndexA, int32_t aIndexB, double aScalar) const override;
  // The weighted sum of every header's deltas at aTuple (headers with a scalar within 1e-4 of 0
  // skipped), one per channel of the default.
  std::vector<double> SumDeltas(const TVarTuple& aTuple, bool aAllowExtrapolation) const;

 private:
  bool fSinglePrecision;
};

// The protocol of every value interpolator: channels of a master, and the value composed from the
// default and the summed deltas.
class TValueInterpolator : public TGlyphLayerInterpolatorBase {
 public:
  TVarValueHeaders& Headers() { return fHeaders; }
  const TVarValueHeaders& Headers() const { return fHeaders; }
  // The channels at aTuple (extrapolating).
  std::vector<double> GenerateChannels(const TVarTuple& aTuple) const;

 protected:
  TValueInterpolator(const TVariationAxes* aVariationAxes, bool aSinglePrecision)
      : TGlyphLayerInterpolatorBase(aVariationAxes), fHeaders(&fDefault, aSinglePrecision) {}
  // Must be called by the constructor of each kind once its default master is known.
  void SetDefaultChannels(std::vector<double> aChannels) { fDefault = std::move(aChannels); }
  virtual std::vector<double> MasterChannels(const TFontMaster& aMaster) const = 0;
  // The default's channels with the sums added as the kind rounds them.
  virtual std::vector<double> Compose(const std::vector<double>& aSums) const = 0;
  // Master minus prediction.
  virtual std::vector<double> BuildDeltas(const TFontMaster& aMaster, const std::vector<double>& aPrediction) const;
  void AddMasterHeader(TFontMaster& aMaster, const TVarTuple& aStart, const TVarTuple& aEnd) override;
  void FinishHeaders() override { fHeaders.DoCombineEx(); }

  std::vector<double> fDefault;
  TVarValueHeaders fHeaders;
};

// The base of the font-wide metric interpolators: the enabled primary masters of the font.
class TMasterMetricsInterpolator : public TValueInterpolator {
 protected:
  TMasterMetricsInterpolator(const TVariationAxes* aVariationAxes, TFontMasters& aFontMasters)
      : TValueInterpolator(aVariationAxes, true), fFontMasters(aFontMasters) {}
  TFontMaster* DefaultFontMaster() const override { return fFontMasters.DefaultMaster(); }
  void GatherMasters() override;

  TFontMasters& fFontMasters;
};

// The 38 font-wide metrics.
class TFontMetricsInterpolator : public TMasterMetricsInterpolator {
 public:
  TFontMetricsInterpolator(const TVariationAxes* aVariationAxes, TFontMasters& aFontMasters);
  void Generate(TVariationMetrics& aInstance) const;
  bool HasVariableMetrics() const { return !fHeaders.Useless(); }

 protected:
  std::vector<double> MasterChannels(const TFontMaster& aMaster) const override;
  std::vector<double> Compose(const std::vector<double>& aSums) const override;
};

// Ascender, descender, line gap and italic angle.
class TFontMetricsExInterpolator : public TMasterMetricsInterpolator {
 public:
  TFontMetricsExInterpolator(const TVariationAxes* aVariationAxes, TFontMasters& aFontMasters);
  void Generate(TMetricsExtended& aInstance) const;

 protected:
  std::vector<double> MasterChannels(const TFontMaster& aMaster) const override;
  std::vector<double> Compose(const std::vector<double>& aSums) const override;
};

// ---- GPOS values and anchors, as the layout model gives them

struct TVarGPOSValue {
  int32_t XPlacement = 0, YPlacement = 0, XAdvance = 0, YAdvance = 0;
  bool operator==(const TVarGPOSValue&) const = default;
};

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
};

// The value layers of one GPOS value.
class IGPOSValueLayers : public IVarMasterLayers {
 public:
  virtual TVarGPOSValue Value(int32_t aIndex) const = 0;
};

class TGPOSValueInterpolator : public TValueInterpolator {
 public:
  TGPOSValueInterpolator(const TVariationAxes* aVariationAxes, const IGPOSValueLayers& aLayers);
  TVarGPOSValue Generate(const TVarTuple& aTuple) const;
  // The delta of one header for a device member of the value format (4 XPlaDevice .. 7
  // YAdvDevice); 0 for any other member.
  static double GetSingleValue(const TVarValueHeader& aHeader, int32_t aValueFormatMember);

 protected:
  TFontMaster* DefaultFontMaster() const override;
  void GatherMasters() override;
  std::vector<double> MasterChannels(const TFontMaster& aMaster) const override;
  std::vector<double> Compose(const std::vector<double>& aSums) const override;

 private:
  const IGPOSValueLayers& fLayers;
};

struct TVarAnchor {
  bool IsNULL = true;  // absent: the coordinates mean nothing
  int32_t X = 0, Y = 0;
  bool Locked = false;  // a locked anchor keeps its coordinates
  bool operator==(const TVarAnchor&) const = default;
};

// The anchor layers of one anchor set: one anchor per component index.
class IVarAnchorLayers : public IVarMasterLayers {
 public:
  virtual std::vector<TVarAnchor> Anchors(int32_t aIndex) const = 0;
};

class TAnchorLayerInterpolator : public TValueInterpolator {
 public:
  TAnchorLayerInterpolator(const TVariationAxes* aVariationAxes, const IVarAnchorLayers& aLayers);
  // The default layer's anchors moved to aTuple; empty without a default layer.
  std::vector<TVarAnchor> Generate(const TVarTuple& aTuple) const;
  // A header's delta at one anchor index.
  static TCoordinatePoint GetSingleDelta(const TVarValueHeader& aHeader, int32_t aComponentIndex);

 protected:
  TFontMaster* DefaultFontMaster() const override;
  void GatherMasters() override;
  std::vector<double> MasterChannels(const TFontMaster& aMaster) const override;
  std::vector<double> Compose(const std::vector<double>& aSums) const override;
  std::vector<double> BuildDeltas(const TFontMaster& aMaster, const std::vector<double>& aPrediction) const override;

 private:
  std::vector<TVarAnchor> fDefaultAnchors;
  const IVarAnchorLayers& fLayers;
};

// Stores the row of one anchor coordinate (X when aX) of an anchor interpolator's headers in
// aStore; none when every rounded delta is 0.
std::optional<TVarValueRecord> StoreAnchorVar(TItemVariationStore& aStore, const TAnchorLayerInterpolator& aInterpolator,
                                              int32_t aComponentIndex, bool aX);

}  // namespace vm::fe
