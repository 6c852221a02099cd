/*
 * Computes how strongly a start / peak / end region applies at a location, as a product of one
 * factor per axis, and keeps the tuple lists that headers share. CalcAxisScalar picks the plain
 * scalar, which walks the tuple indices, or the extrapolating one, which walks the axes and maps
 * each to its tuple index. Both leave out the axes that AxisIgnored rejects, so a region whose
 * peaks are 0 gives 1 at any location. Shared tuples are found by index, so Force returns an
 * existing index or appends.
 */
#include "fontengine/variations/regions.h"

#include <cmath>

namespace vm::fe {

namespace {

// Rules 1 to 3 of the region scalar: the axis does not restrict the region.
inline bool AxisIgnored(double aStart, double aPeak, double aEnd) {
  if (aStart > aPeak || aPeak > aEnd) return true;
  // A region may not span the default unless it peaks there: -0.5 / 0.5 / 1 is ignored, 0 / 0.5 /
  // 1 is not.
  if (aStart < 0 && aEnd > 0 && aPeak != 0) return true;
  return SameValueLoose(aPeak, 0);
}

}  // namespace

double RegionScalar(std::span<const double> aLocation, std::span<const double> aStart,
                    std::span<const double> aPeak, std::span<const double> aEnd) {
  double scalar = 1.0;
  for (size_t i = 0; i < aLocation.size(); ++i) {
    const double s = aStart[i], p = aPeak[i], e = aEnd[i], x = aLocation[i];
    if (AxisIgnored(s, p, e)) continue;
    // One axis outside its range switches the whole region off.
    if (x < s || x > e) return 0;
    if (SameValueLoose(x, p)) continue;
    // x lies within s..e and is not the peak, so the divisor of the chosen side is not zero. For 0
    // / 0.5 / 1, both 0.25 and 0.75 give 0.5.
    scalar *= x < p ? (x - s) / (p - s) : (e - x) / (e - p);
  }
  return scalar;
}

double RegionScalar(const TVarTuple& aLocation, const TVarTuple& aStart, const TVarTuple& aPeak,
                    const TVarTuple& aEnd) {
  const int32_t n = aLocation.Count();
  // The span overload indexes unchecked by the location's length, so the counts are checked here.
  if (aStart.Count() < n || aPeak.Count() < n || aEnd.Count() < n)
    throw EListError("List index out of bounds (" + std::to_string(n - 1) + ")");
  return RegionScalar(aLocation.Items(), aStart.Items(), aPeak.Items(), aEnd.Items());
}

void OrderTupleBounds(TVarTuple& aLow, TVarTuple& aHigh) {
  for (int32_t i = 0; i < aLow.Count(); ++i) {
    const double lo = aLow[i], hi = aHigh[i];
    if (lo > hi) {
      aLow.SetItem(i, hi);
      aHigh.SetItem(i, lo);
    }
  }
}

TVariationRegion::TVariationRegion(const TVarTuple& aStartTuple, const TVarTuple& aPeakTuple,
                                   const TVarTuple& aEndTuple, const TVariationAxes* aVariationAxes)
    : fVariationAxes(aVariationAxes) {
  fStartTuple.Assign(aStartTuple);
  fPeakTuple.Assign(aPeakTuple);
  fEndTuple.Assign(aEndTuple);
}

void TVariationRegion::Assign(const TVariationRegion& aSource) {
  fVariationAxes = aSource.fVariationAxes;
  fStartTuple.Assign(aSource.fStartTuple);
  fPeakTuple.Assign(aSource.fPeakTuple);
  fEndTuple.Assign(aSource.fEndTuple);
}

double TVariationRegion::CalcAxisScalar(const TVarTuple& aVarTuple, bool aAllowExtrapolation) const {
  if (aAllowExtrapolation && fVariationAxes) return ExtrapolatingScalar(aVarTuple);
  return RegionScalar(aVarTuple, fStartTuple, fPeakTuple, fEndTuple);
}

double TVariationRegion::ExtrapolatingScalar(const TVarTuple& aVarTuple) const {
  double scalar = 1.0;
  for (int32_t a = 0; a < fVariationAxes->Count(); ++a) {
    const TVariationAxis& axis = (*fVariationAxes)[a];
    if (!axis.axisUsed) continue;
    // Tuples are indexed by LocationIndex, not by the position in the axes list.
    const int32_t i = axis.LocationIndex;
    double loc = aVarTuple[i];
    const double start = fStartTuple[i], peak = fPeakTuple[i], end = fEndTuple[i];
    if (AxisIgnored(start, peak, end)) continue;
    double f;
    if (LessNotSame(loc, start)) {
      double edge = -1;
      // An axis whose default is its minimum has no negative side, so its outer edge is 0 and the
      // location moves up by one: -1.25 becomes -0.25, which for 0 / 1 / 1 gives the factor -0.25.
      if (SameValueLoose(axis.defaultValue, axis.minValue)) {
        loc += 1;
        edge = 0;
      }
      // Only a region that reaches the axis edge is continued. If its peak is at the edge, the
      // slope of the other side goes on: -1 / -1 / 0 at -1.5 gives 1.5.
      if (!SameValueLoose(start, edge)) f = 0;
      else if (SameValueLoose(peak, start)) f = (loc - end) / (peak - end);
      else f = (loc - start) / (peak - start);
    } else if (loc > end) {
      double edge = 1;
      // The mirror case: with the default at the maximum there is no positive side.
      if (SameValueLoose(axis.defaultValue, axis.maxValue)) {
        loc -= 1;
        edge = 0;
      }
      if (!SameValueLoose(end, edge)) f = 0;
      else if (SameValueLoose(peak, end)) f = (loc - start) / (peak - start);
      else f = (loc - end) / (peak - end);
    } else if (SameValueLoose(loc, peak)) {
      f = 1;
    } else if (loc < peak) {
      // The location is not within 1e-4 of the peak, so the divisor cannot be zero.
      f = (loc - start) / (peak - start);
    } else {
      f = (end - loc) / (end - peak);
    }
    scalar *= f;
  }
  return scalar;
}

bool TVariationRegion::EqualsEx(const TVariationRegion& aOther) const {
  // The axes reference is not compared.
  return fStartTuple.Equals(&aOther.fStartTuple) && fPeakTuple.Equals(&aOther.fPeakTuple) &&
         fEndTuple.Equals(&aOther.fEndTuple);
}

bool TVariationRegion::GetExtremeTuples(TVarTuple& aTupleFar, TVarTuple& aTupleClose) const {
  // On a tie the end tuple counts as the close one.
  if (fStartTuple.DistanceToDefault() < fEndTuple.DistanceToDefault()) {
    aTupleClose.Assign(fStartTuple);
    aTupleFar.Assign(fEndTuple);
  } else {
    aTupleClose.Assign(fEndTuple);
    aTupleFar.Assign(fStartTuple);
  }
  return true;
}

bool TVariationRegion::HoldsRegion(const TVariationRegion& aOther, int32_t aIgnoreIndex) const {
  // Peaks play no part; only the bounds are compared, within 1e-7. An ignore index of -1 leaves
  // out no axis.
  if (fStartTuple.Count() != aOther.fStartTuple.Count()) return false;
  for (int32_t i = 0; i < fStartTuple.Count(); ++i) {
    if (i == aIgnoreIndex) continue;
    if (GreaterNotSame(fStartTuple[i], aOther.fStartTuple[i])) return false;
    if (LessNotSame(fEndTuple[i], aOther.fEndTuple[i])) return false;
  }
  return true;
}

const TVarTuple& TVarTuples::operator[](int32_t aIndex) const {
  if (aIndex < 0 || aIndex >= Count()) throw EListError("List index out of bounds (" + std::to_string(aIndex) + ")");
  return fItems[static_cast<size_t>(aIndex)];
}

void TVarTuples::LoadFromStream(TBigEndianReader& aReader, int32_t aTupleCount, int32_t aAxisCount) {
  // Each value takes two bytes. The product is formed in 64 bits so that it cannot overflow before
  // the comparison.
  if (aTupleCount < 0 || aAxisCount < 0 ||
      static_cast<uint64_t>(aTupleCount) * static_cast<uint64_t>(aAxisCount) * 2 > aReader.Remaining())
    RaiseFontExceptionFmt("%d shared tuples of %d axes exceed the data", {aTupleCount, aAxisCount});
  fItems.reserve(fItems.size() + static_cast<size_t>(aTupleCount));
  for (int32_t t = 0; t < aTupleCount; ++t) {
    TVarTuple& tuple = fItems.emplace_back();
    for (int32_t a = 0; a < aAxisCount; ++a) tuple.Add(F2Dot14ToDouble(aReader.ReadInt16()));
  }
}

void TVarTuples::SaveToStream(TBigEndianWriter& aWriter) const {
  // No count is written; the reader has to get the tuple and axis counts from elsewhere.
  for (const TVarTuple& t : fItems)
    for (double v : t) aWriter.WriteInt16(DoubleToF2Dot14(v));
}

int32_t TVarTuples::Force(const TVarTuple& aVarTuple) {
  for (size_t i = 0; i < fItems.size(); ++i)
    if (fItems[i].Equals(&aVarTuple)) return static_cast<int32_t>(i);
  fItems.emplace_back().Assign(aVarTuple);
  return Count() - 1;
}

void TVarTupleRefs::AddUnique(const TVarTuple& aVarTuple) {
  for (const TVarTuple* t : fItems)
    if (t->Equals(&aVarTuple)) return;
  // Only the address is kept, so the tuple must outlive this list and stay where it is.
  fItems.push_back(&aVarTuple);
}

}  // namespace vm::fe
