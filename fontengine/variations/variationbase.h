#pragma once
// The least of the variation model that the instance, style and metric models build on: layers of
// the design space with their metric records, masters, and the variation axes with their value
// maps. The full model (interpolation, masters' glyph data, axis editing) builds on these types.
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "common/utils/exceptions.h"
#include "fontengine/core/fontenums.h"
#include "fontengine/core/fontstreams.h"
#include "fontengine/variations/vartuples.h"

namespace vm::fe {

// A layer of the design space.
class TBaseLayer : public TObjectEx {
 public:
  virtual const TVarTuple& Tuple() const = 0;
  virtual TLayerType LayerType() const = 0;
  virtual std::u16string Name() const { return {}; }
};

// The font-wide metrics of one location.
class TVariationMetrics : public TBaseLayer {
 public:
  TVariationMetrics() {
    CaretSlopeRise = 1;
    VertCaretSlopeRise = 1;
  }
  int32_t TypoAscender = 0, TypoDescender = 0, TypoLineGap = 0, WinAscent = 0, WinDescent = 0,
          VertTypoAscender = 0, VertTypoDescender = 0, VertTypoLineGap = 0, CaretSlopeRise = 0,
          CaretSlopeRun = 0, CaretOffset = 0, VertCaretSlopeRise = 0, VertCaretSlopeRun = 0, VertCaretOffset = 0,
          xHeight = 0, CapHeight = 0, SubscriptXSize = 0, SubscriptYSize = 0, SubscriptXOffset = 0,
          SubscriptYOffset = 0, SuperscriptXSize = 0, SuperscriptYSize = 0, SuperscriptXOffset = 0,
          SuperscriptYOffset = 0, StrikeoutSize = 0, StrikeoutPosition = 0, UnderlineThickness = 0,
          UnderlinePosition = 0;
  std::array<int32_t, 10> gsp{};  // gsp0 to gsp9
};

class TMetricsExtended : public TBaseLayer {
 public:
  int32_t Ascender = 0, Descender = 0, LineGap = 0;
  double ItalicAngle = 0;
};

class TVariationMetricsPrimary;
class TVariationMetricsExPrimary;

// A master of the variable font: its location and its primary metric records.
class TFontMaster : public TBaseLayer {
 public:
  TFontMaster();
  ~TFontMaster() override;
  const TVarTuple& Tuple() const override { return fTuple; }
  TVarTuple& MutableTuple() { return fTuple; }
  TLayerType LayerType() const override { return ltPrimaryMaster; }
  TVariationMetricsPrimary& Metrics() { return *fMetrics; }
  TVariationMetricsExPrimary& MetricsEx() { return *fMetricsEx; }

 private:
  TVarTuple fTuple;
  std::unique_ptr<TVariationMetricsPrimary> fMetrics;
  std::unique_ptr<TVariationMetricsExPrimary> fMetricsEx;
};

// (input, output) pairs of an axis map: user (fromCoordinate) -> design (toCoordinate), held in
// ascending order of input; fewer than two pairs mean the identity.
class TAxisValueMaps {
 public:
  int32_t Count() const { return static_cast<int32_t>(fItems.size()); }
  bool Empty() const { return fItems.empty(); }
  const std::pair<double, double>& operator[](int32_t aIndex) const { return fItems.at(static_cast<size_t>(aIndex)); }
  void Add(double aInput, double aOutput) { fItems.emplace_back(aInput, aOutput); }
  void Clear() { fItems.clear(); }
  // Sorts the pairs, drops a pair equal to its predecessor (within 1e-7), and empties the list when
  // every pair maps its input onto itself (within 1e-4).
  void Optimize();
  void Assign(const TAxisValueMaps& aSource) { fItems = aSource.fItems; }
  // Ascending by input, ties by output.
  void FixOrder();
  // Some pair's output differs from its input by more than 1e-4.
  bool NonLinear() const;
  // Piecewise-linear user -> design and back; extrapolated along the end segments.
  double FromTo(double aValue) const;
  double ToFrom(double aValue) const;
  const std::vector<std::pair<double, double>>& Items() const { return fItems; }

 private:
  std::vector<std::pair<double, double>> fItems;
};

// One axis of the design space. Three coordinate spaces: user (the 'fvar' values, minValue ..
// maxValue), design (user values through the value maps; masters stand there) and normalised (-1 at
// the design minimum, 0 at the default, +1 at the maximum; F2Dot14 in font tables).
class TVariationAxis : public TObjectEx {
 public:
  int32_t ItemIndex = 0;
  int32_t LocationIndex = 0;  // position of the axis's value in instance and master coordinates
  bool MarkedForDeletion = false;
  TTag AxisTag = "    ";
  uint16_t axisNameID = 0;
  uint16_t axisOrdering = 0;
  bool axisUsed = true;  // a variation axis of the font, not only a STAT design axis
  double minValue = 0, defaultValue = 0, maxValue = 0;
  bool axisHidden = false;
  bool axisDiscrete = false;
  TAxisValueMaps AxisValueMaps;

  void AddMap(double aInput, double aOutput) { AxisValueMaps.Add(aInput, aOutput); }
  // Everything but the selection and deletion marks.
  void Assign(const TVariationAxis& aSource);
  // The 'fvar' axis flags: 1 for a hidden axis.
  uint16_t Flags() const { return axisHidden ? 1 : 0; }

  double UserToDesignSpace(double aValue) const { return AxisValueMaps.FromTo(aValue); }
  double DesignSpaceToUser(double aValue) const { return AxisValueMaps.ToFrom(aValue); }
  double DesignSpaceMin() const { return UserToDesignSpace(minValue); }
  double DesignSpaceDef() const { return UserToDesignSpace(defaultValue); }
  double DesignSpaceMax() const { return UserToDesignSpace(maxValue); }
  double DesignSpaceToNormalized(double aValue) const;
  // Clamped to -1 .. +1 unless aAllowExtrapolation; the exact inverse of DesignSpaceToNormalized.
  double NormalizedToDesignSpace(double aValue, bool aAllowExtrapolation) const;
  double UserToNormalized(double aValue) const { return DesignSpaceToNormalized(UserToDesignSpace(aValue)); }
  double NormalizedToUser(double aValue) const { return DesignSpaceToUser(NormalizedToDesignSpace(aValue, false)); }
  double NormalizedToUserRounded(double aValue) const { return RoundUserValue(NormalizedToUser(aValue)); }
  // The shortest decimal within (maxValue - minValue) / 32768 of aValue.
  double RoundUserValue(double aValue) const;
  // An unused axis takes any value; a used one minValue .. maxValue.
  bool InRange(double aValue) const { return !axisUsed || (minValue <= aValue && aValue <= maxValue); }
  // More than two maps, one of them at the default.
  bool HasAxisValueMaps() const { return DefaultMapIndex() >= 0; }
  int32_t DefaultMapIndex() const;

  // One 'avar' segment map: uint16 positionMapCount, then (fromCoordinate, toCoordinate) F2Dot14
  // pairs. Reading replaces the maps; a map without the -1, 0 and +1 anchors, or only them, leaves
  // none. Inputs come to the axis's user range; outputs to its design range as it stood before
  // reading (the user range for an axis without maps), so that a map written and read back keeps
  // its design coordinates. A short stream reads as a count of 0.
  void LoadValueMapsFromStream(TStream& aStream);
  void SaveValueMapsToStream(TStream& aStream) const;
  // Restricts the maps to a user sub-range; false (nothing changed) when the three values coincide.
  bool SubSet(double aMin, double aDef, double aMax);
  // "100 26 | 400 80 | 900 170"; setting replaces the maps only when every item parses.
  std::u16string MappingsString() const;
  void SetMappingsString(std::u16string_view aText);

 private:
  double RoundToRange(double aValue, double aRange) const;
};

// The font's axes in axis order.
class TVariationAxes {
 public:
  int32_t Count() const { return static_cast<int32_t>(fItems.size()); }
  // Raises EListError for an index outside the list.
  TVariationAxis& operator[](int32_t aIndex) const;
  TVariationAxis& AddAxis(std::string_view aTag, bool aUsed = true);
  // The number of axes in use.
  int32_t Used() const;
  // The axis in use with that tag, or false.
  bool FindUsedByTag(std::string_view aTag, TVariationAxis*& aAxis) const;
  // ItemIndex becomes each axis's position, LocationIndex its position among the axes in use.
  void RebuildIds();

 private:
  std::vector<std::unique_ptr<TVariationAxis>> fItems;
};

}  // namespace vm::fe
