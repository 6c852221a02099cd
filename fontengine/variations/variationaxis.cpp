// The axis operations of the design-space model: conversions between user, design and normalised
// coordinates, the value maps, and one axis's 'avar' segment map.
#include <algorithm>
#include <cmath>

#include "fontengine/core/fontdatatypes.h"
#include "fontengine/core/fontstreams.h"
#include "fontengine/variations/variationbase.h"

namespace vm::fe {
namespace {

// Walks the pairs by key and interpolates the value; before the first or after the last key the
// end segment is extended.
template <class Key, class Value>
double MapPiecewise(const std::vector<TAxisValueMap>& aItems, double aValue, Key aKey, Value aValueOf) {
  // With fewer than two pairs there is no segment to interpolate on, so the value passes through
  // unchanged and an empty map acts as the identity.
  if (aItems.size() < 2) return aValue;
  // The search stops at the last pair at the latest, so i - 1 and i are valid indexes. With 100 to
  // 20, 400 to 80 and 900 to 200, the value 650 picks the second segment and gives 80 + 250 / 500
  // * 120 = 140; 1000 stays on that segment and gives 224.
  size_t i = 1;
  while (i + 1 < aItems.size() && aKey(aItems[i]) < aValue) ++i;
  const double k0 = aKey(aItems[i - 1]), k1 = aKey(aItems[i]), v0 = aValueOf(aItems[i - 1]), v1 = aValueOf(aItems[i]);
  if (SameValueLoose(k1, aValue)) return v1;
  // Two equal keys would divide by zero below, so the earlier pair's value is returned.
  if (SameValueLoose(k1, k0)) return v0;
  return v0 + (aValue - k0) / (k1 - k0) * (v1 - v0);
}

// A normalised value on the range mn .. df .. mx, linear on each side.
double LinearFromNormalized(double x, double mn, double df, double mx) {
  // With mn 100, df 400 and mx 900, x = -0.5 gives 250 and x = 0.5 gives 650. There is no
  // clamping, so an x beyond 1 or -1 continues the line of its side.
  if (SameValueLoose(x, 0)) return df;
  return x < 0 ? df + (df - mn) * x : df + (mx - df) * x;
}

double From(const TAxisValueMap& p) { return p.fromCoordinate; }
double To(const TAxisValueMap& p) { return p.toCoordinate; }

}  // namespace

// ---- TAxisValueMaps ----

void TAxisValueMaps::FixOrder() {
  // MapPiecewise needs ascending keys. The comparison is exact because std::sort requires a strict
  // weak ordering, which a tolerance would break.
  std::sort(fItems.begin(), fItems.end(), [](const TAxisValueMap& a, const TAxisValueMap& b) {
    return a.fromCoordinate < b.fromCoordinate || (a.fromCoordinate == b.fromCoordinate && a.toCoordinate < b.toCoordinate);
  });
}

bool TAxisValueMaps::NonLinear() const {
  // A map counts as linear when each pair has the same input and output to within 1e-4, not when
  // its pairs merely lie on some straight line.
  return std::any_of(fItems.begin(), fItems.end(), [](const auto& p) { return std::fabs(p.fromCoordinate - p.toCoordinate) > 1e-4; });
}

// ToFrom searches by output, so it inverts FromTo only while the outputs rise along with the
// inputs.
double TAxisValueMaps::FromTo(double aValue) const { return MapPiecewise(fItems, aValue, From, To); }
double TAxisValueMaps::ToFrom(double aValue) const { return MapPiecewise(fItems, aValue, To, From); }

// ---- TVariationAxis ----

void TVariationAxis::Assign(const TVariationAxis& aSource) {
  // Both indexes are copied as they stand, so they fit only when the target has the same place in
  // its list as the source. TVariationAxes::Assign arranges this by refreshing the source's
  // indexes first.
  ItemIndex = aSource.ItemIndex;
  LocationIndex = aSource.LocationIndex;
  AxisTag = aSource.AxisTag;
  axisNameID = aSource.axisNameID;
  axisOrdering = aSource.axisOrdering;
  axisUsed = aSource.axisUsed;
  minValue = aSource.minValue;
  defaultValue = aSource.defaultValue;
  maxValue = aSource.maxValue;
  axisHidden = aSource.axisHidden;
  axisDiscrete = aSource.axisDiscrete;
  AxisValueMaps.Assign(aSource.AxisValueMaps);
  Names.Assign(aSource.Names);
}

double TVariationAxis::DesignSpaceToNormalized(double aValue) const {
  const double mn = DesignSpaceMin(), df = DesignSpaceDef(), mx = DesignSpaceMax();
  // This also protects the divisions below: once the three values are known to differ somewhere,
  // the whole range mx - mn that a rangeless side is divided by is not zero.
  if ((SameValueLoose(mn, df) && SameValueLoose(df, mx)) || SameValueLoose(aValue, df)) return 0;
  // A side without range is measured against the whole range, beyond +1 or -1.
  if (aValue > df) return SameValueLoose(mx, df) ? (aValue - df) / (mx - mn) + 1 : (aValue - df) / (mx - df);
  // With mn = df = 100 and mx = 900, the value 50 gives -50 / 800 - 1 = -1.0625. The result is not
  // clamped.
  return SameValueLoose(df, mn) ? (aValue - df) / (mx - mn) - 1 : (aValue - df) / (df - mn);
}

double TVariationAxis::NormalizedToDesignSpace(double aValue, bool aAllowExtrapolation) const {
  const double mn = DesignSpaceMin(), df = DesignSpaceDef(), mx = DesignSpaceMax();
  // Unless extrapolation is allowed, input beyond the ends is held at -1 or 1 and so lands on the
  // design minimum or maximum.
  double n = aAllowExtrapolation ? aValue : std::clamp(aValue, -1.0, 1.0);
  if (SameValueTight(n, 0)) return df;
  if (n > 0) return n > 1 && SameValueTight(mx, df) ? mx + (mx - mn) * (n - 1) : df + (mx - df) * n;
  // Undoes the rangeless case of DesignSpaceToNormalized: with mn = df = 100 and mx = 900, -1.0625
  // gives 100 + 800 * -0.0625 = 50. Between -1 and 0 such a side has no extent, and the result is
  // df.
  return n < -1 && SameValueTight(df, mn) ? mn + (mx - mn) * (n + 1) : df + (df - mn) * n;
}

double TVariationAxis::RoundToRange(double aValue, double aRange) const {
  // Finds the fewest decimals that keep the value within aRange / 32768. For a range of 800 the
  // tolerance is about 0.0244, so 399.98 becomes 400, while 362.52 fails as a whole number and
  // becomes 362.5.
  const double t = aRange / 32768;
  for (double m = 1;; m *= 10) {
    const double r = std::nearbyint(m * aValue);
    // Both sides are scaled by m, so the test is on the unscaled error. A zero range gives a zero
    // tolerance that no error can be below; the limit on m then ends the loop with six decimals.
    if (std::fabs(r - m * aValue) < m * t || m > 100000) return r / m;
  }
}

double TVariationAxis::RoundUserValue(double aValue) const { return RoundToRange(aValue, maxValue - minValue); }

double TVariationAxis::NormalizedToUserLinear(double aValue) const {
  // The value maps play no part here: the normalised value is spread straight over the user range.
  return RoundUserValue(LinearFromNormalized(aValue, minValue, defaultValue, maxValue));
}

void TVariationAxis::InitByTag(std::string_view aTag) {
  AxisTag = PadTag(aTag.substr(0, 4));
  std::string name;
  // A tag without a known name serves as its own name, in the padded form.
  if (!AxisTagToName(aTag.substr(0, 4), name)) name = AxisTag;
  Names.SetDefaultName(std::u16string(name.begin(), name.end()));
}

int32_t TVariationAxis::DefaultMapIndex() const {
  // Two pairs can hold only the ends, so a separate default pair needs at least three.
  // SaveValueMapsToStream uses the index as the pivot between the negative and positive sides.
  if (AxisValueMaps.Count() <= 2) return -1;
  for (int32_t i = 0; i < AxisValueMaps.Count(); ++i)
    if (SameValueLoose(AxisValueMaps[i].fromCoordinate, defaultValue)) return i;
  return -1;
}

void TVariationAxis::LoadValueMapsFromStream(TStream& aStream) {
  // The ranges the normalised pairs come back to: inputs to the user range, outputs to the design
  // range the axis has now.
  const double dMin = DesignSpaceMin(), dDef = DesignSpaceDef(), dMax = DesignSpaceMax();
  auto linear = [](double x, double mn, double df, double mx) { return LinearFromNormalized(x, mn, df, mx); };
  // The clear comes after the design values are read, since a design range that rests on the old
  // maps would be lost with them.
  AxisValueMaps.Clear();
  const int64_t remaining = RemainingBytes(aStream);
  const uint16_t count = remaining >= 2 ? ReadUInt16BE(aStream) : 0;
  if (static_cast<int64_t>(count) * 4 > remaining - 2) return;  // checked before any pair is read
  // The anchors are tied to position: -1 must be the first pair, 1 the last and 0 somewhere
  // between. Exact comparison works because F2Dot14 represents all three without rounding.
  bool minusOne = false, zero = false, plusOne = false;
  double prevFrom = 0, prevTo = 0;
  int32_t added = 0;
  for (int32_t i = 0; i < count; ++i) {
    const double from = ReadF2Dot14BE(aStream), to = ReadF2Dot14BE(aStream);
    if (i == 0) {
      minusOne = minusOne || (from == -1 && to == -1);
    } else if (i == count - 1) {
      plusOne = plusOne || (from == 1 && to == 1);
    } else {
      zero = zero || (from == 0 && to == 0);
    }
    const double input = NormalizedToUserLinear(from);
    double output = RoundToRange(linear(to, dMin, dDef, dMax), dMax - dMin);
    bool skip = false;
    if (i > 0) {
      // Inputs must rise strictly and outputs must not fall. A skipped pair still becomes the
      // previous one, so the next pair is measured against it.
      skip = prevFrom >= from || prevTo > to;
      if (to == prevTo) output += 0.0002;  // a flat segment keeps its outputs apart
    }
    if (!skip) {
      AxisValueMaps.AddMap(input, output);
      ++added;
    }
    prevFrom = from;
    prevTo = to;
  }
  // Only the three anchors are the identity.
  if (!(zero && minusOne && plusOne) || added < 4) AxisValueMaps.Clear();
}

void TVariationAxis::SaveValueMapsToStream(TStream& aStream) const {
  if (!HasAxisValueMaps()) {
    WriteUInt16BE(aStream, 0);
    return;
  }
  // The count is known only after the pairs are written, so a zero holds its place and is
  // overwritten at the end, after which the stream returns to the end of the data.
  const int64_t countAt = aStream.Position();
  WriteUInt16BE(aStream, 0);
  const int32_t g = DefaultMapIndex(), last = AxisValueMaps.Count() - 1;
  const auto &first = AxisValueMaps[0], &lastMap = AxisValueMaps[last], &def = AxisValueMaps[g];
  auto side = [](double v, double d, double end, bool below) {
    const double span = below ? d - end : end - d;
    // A side whose end equals the default has no span, and 0 is written instead of dividing by
    // zero.
    return SameValueLoose(d, end) ? 0.0 : (v - d) / span;
  };
  uint16_t written = 0;
  auto pair = [&](double from, double to) {
    WriteF2Dot14BE(aStream, from);
    WriteF2Dot14BE(aStream, to);
    ++written;
  };
  // The end pairs are written as exact anchors, not computed, so the loop passes over the first
  // and last maps unless one of them is the default.
  pair(-1, -1);
  for (int32_t k = 0; k <= last; ++k) {
    if (k == g) {
      pair(0, 0);
    } else if (k > 0 && k < last) {
      const auto& m = AxisValueMaps[k];
      const bool below = k < g;
      const auto& end = below ? first : lastMap;
      // For the maps 100 to 20, 400 to 80, 650 to 110 and 900 to 200 with default 400, the third
      // pair becomes 250 / 500 = 0.5 and 30 / 120 = 0.25.
      pair(side(m.fromCoordinate, def.fromCoordinate, end.fromCoordinate, below),
           side(m.toCoordinate, def.toCoordinate, end.toCoordinate, below));
    }
  }
  pair(1, 1);
  const int64_t endAt = aStream.Position();
  aStream.SetPosition(countAt);
  WriteUInt16BE(aStream, written);
  aStream.SetPosition(endAt);
}

bool TVariationAxis::SubSet(double aMin, double aDef, double aMax) {
  // A range shrunk to a single point returns false and leaves the maps untouched.
  if (SameValueLoose(aMin, aDef) && SameValueLoose(aDef, aMax)) return false;
  if (AxisValueMaps.Empty()) return true;
  const TAxisValueMaps& old = AxisValueMaps;
  TAxisValueMaps maps;
  // The new ends are interpolated on the old maps, which therefore stay unchanged until the final
  // Assign. Cutting 100 to 20, 400 to 80, 900 to 200 down to 200, 400, 700 gives 200 to 40, 400 to
  // 80 and 700 to 152.
  maps.AddMap(aMin, old.FromTo(aMin));
  bool defaultReached = false;
  for (const auto& [input, output] : old.Items()) {
    if (input <= aMin + 1e-7) continue;
    if (!defaultReached && input >= aDef - 1e-7) {
      defaultReached = true;
      // The new default needs a pair of its own; when no old pair sits on it, one is interpolated
      // just before the first pair beyond it.
      if (input > aDef + 1e-7) maps.AddMap(aDef, old.FromTo(aDef));
    }
    if (input >= aMax - 1e-7) continue;
    maps.AddMap(input, output);
  }
  if (defaultReached) {
    maps.AddMap(aMax, old.FromTo(aMax));
    AxisValueMaps.Assign(maps);
  } else {
    AxisValueMaps.Clear();
  }
  return true;
}

std::u16string TVariationAxis::MappingsString() const {
  std::u16string s;
  for (const auto& [input, output] : AxisValueMaps.Items()) {
    if (!s.empty()) s += u" | ";
    s += FloatToDisplayStr(input, true) + u" " + FloatToDisplayStr(output, true);
  }
  return s;
}

void TVariationAxis::SetMappingsString(std::u16string_view aText) {
  auto trim = [](std::u16string_view v) {
    while (!v.empty() && v.front() == u' ') v.remove_prefix(1);
    while (!v.empty() && v.back() == u' ') v.remove_suffix(1);
    return v;
  };
  // Pairs collect in a local list, so an error in a late item cannot leave the axis with half of
  // the new maps. Blank text is valid and empties the maps.
  TAxisValueMaps maps;
  if (!trim(aText).empty()) {
    // The bound includes aText.size() so that a trailing bar yields one more, empty item, which is
    // rejected as bad text.
    for (size_t start = 0; start <= aText.size();) {
      const size_t bar = std::min(aText.find(u'|', start), aText.size());
      const std::u16string_view item = trim(aText.substr(start, bar - start));
      const size_t blank = item.find(u' ');
      double input = 0, output = 0;
      if (blank == std::u16string_view::npos || !TryStrToFloatDisplay(trim(item.substr(0, blank)), input) ||
          !TryStrToFloatDisplay(trim(item.substr(blank + 1)), output))
        return;  // bad text leaves the maps as they are
      maps.AddMap(input, output);
      start = bar + 1;
    }
  }
  AxisValueMaps.Assign(maps);
}

// ---- project stream ----

void TVariationAxis::SaveToProjectStream(TStream& aStream) const {
  // The record has no field markers, so LoadFromProjectStream must read the same fields in the
  // same order.
  WriteTag(aStream, AxisTag);
  Names.SaveToStream(aStream);
  WriteInteger(aStream, axisOrdering);
  WriteBoolean(aStream, axisUsed);
  WriteDouble(aStream, minValue);
  WriteDouble(aStream, defaultValue);
  WriteDouble(aStream, maxValue);
  WriteBoolean(aStream, axisHidden);
  WriteBoolean(aStream, axisDiscrete);
  WriteInteger(aStream, AxisValueMaps.Count());
  for (const auto& [from, to] : AxisValueMaps.Items()) {
    WriteDouble(aStream, from);
    WriteDouble(aStream, to);
  }
}

void TVariationAxis::LoadFromProjectStream(TStream& aStream, int32_t aVersion) {
  AxisTag = ReadTag(aStream);
  // The version comes from the list header: below 2 the names are read in another mode, and up to
  // 2 the record has no discrete flag.
  Names.LoadFromStream(aStream, aVersion < 2);
  axisOrdering = static_cast<uint16_t>(ReadInteger(aStream) & 0xFFFF);
  axisUsed = ReadBoolean(aStream);
  minValue = ReadDouble(aStream);
  defaultValue = ReadDouble(aStream);
  maxValue = ReadDouble(aStream);
  axisHidden = ReadBoolean(aStream);
  axisDiscrete = aVersion > 2 ? ReadBoolean(aStream) : false;
  const int32_t maps = ReadInteger(aStream);
  // Each map is two doubles, 16 bytes, so an impossible count fails before the loop. The maps are
  // appended, which is why the list loader passes in a new axis.
  if (maps < 0 || static_cast<int64_t>(maps) * 16 > RemainingBytes(aStream)) throw EReadError("Stream read error");
  for (int32_t i = 0; i < maps; ++i) {
    // Read in its own statement because C++ does not fix the order in which function arguments are
    // evaluated.
    const double from = ReadDouble(aStream);
    AxisValueMaps.AddMap(from, ReadDouble(aStream));
  }
}

void TVariationAxes::SaveToProjectStream(TStream& aStream) const {
  // The leading 3 is the format version that the loader hands to each axis.
  WriteInteger(aStream, 3);
  WriteInteger(aStream, Count());
  for (const auto& axis : fItems) axis->SaveToProjectStream(aStream);
}

void TVariationAxes::LoadFromProjectStream(TStream& aStream) {
  const int32_t version = ReadInteger(aStream);
  const int32_t count = ReadInteger(aStream);
  // An axis record takes at least 4 + 4 + 4 + 1 + 24 + 1 + 4 bytes.
  if (count < 0 || static_cast<int64_t>(count) * 42 > RemainingBytes(aStream)) throw EReadError("Stream read error");
  // The old axes go only after the count has been accepted.
  fItems.clear();
  for (int32_t i = 0; i < count; ++i) {
    fItems.push_back(std::make_unique<TVariationAxis>());
    fItems.back()->LoadFromProjectStream(aStream, version);
  }
  // Indexes are not stored in the stream; they follow from list position and axisUsed.
  RebuildIds();
}

}  // namespace vm::fe
