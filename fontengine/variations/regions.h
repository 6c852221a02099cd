#pragma once
// Regions of the normalised design space and what stands on them: the region scalar (how strongly
// a start / peak / end region applies at a location, with an extrapolating form for locations past
// an axis end), the base of every variation header, the owning header lists with their combine
// step, and the shared-tuple and tuple-reference lists.
//
// Tolerances: "≈" is within 1e-4 (SameValueLoose); "clearly below / above" is smaller / greater and
// not within 1e-7 (SameValueTight).
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "fontengine/core/bigendian.h"
#include "fontengine/core/fontstreams.h"
#include "fontengine/variations/variationbase.h"
#include "fontengine/variations/vartuples.h"

namespace vm::fe {

// The OpenType region scalar of aLocation for one region; every axis index below the location's
// length counts. A tuple shorter than the location raises EListError.
double RegionScalar(const TVarTuple& aLocation, const TVarTuple& aStart, const TVarTuple& aPeak,
                    const TVarTuple& aEnd);
// The same over plain values (the tuples' items); no bounds check beyond aLocation.size() <= others.
double RegionScalar(std::span<const double> aLocation, std::span<const double> aStart,
                    std::span<const double> aPeak, std::span<const double> aEnd);
// Per index: afterwards aLow holds the smaller and aHigh the larger value.
void OrderTupleBounds(TVarTuple& aLow, TVarTuple& aHigh);

class TVariationRegion : public TObjectEx {
 public:
  TVariationRegion() = default;
  TVariationRegion(const TVarTuple& aStartTuple, const TVarTuple& aPeakTuple, const TVarTuple& aEndTuple,
                   const TVariationAxes* aVariationAxes);
  TVariationRegion(const TVariationRegion&) = default;
  TVariationRegion& operator=(const TVariationRegion&) = default;

  const TVarTuple& StartTuple() const { return fStartTuple; }
  const TVarTuple& PeakTuple() const { return fPeakTuple; }
  const TVarTuple& EndTuple() const { return fEndTuple; }
  TVarTuple& MutableStartTuple() { return fStartTuple; }
  TVarTuple& MutablePeakTuple() { return fPeakTuple; }
  TVarTuple& MutableEndTuple() { return fEndTuple; }
  const TVariationAxes* VariationAxes() const { return fVariationAxes; }
  void SetVariationAxes(const TVariationAxes* aVariationAxes) { fVariationAxes = aVariationAxes; }

  // Copies the axes reference and the three tuples.
  void Assign(const TVariationRegion& aSource);
  // Extrapolating only when asked and the axes are known; the plain scalar otherwise.
  double CalcAxisScalar(const TVarTuple& aVarTuple, bool aAllowExtrapolation) const;
  bool EqualsEx(const TVariationRegion& aOther) const;
  // aTupleClose is the one of start and end nearer the default; always true.
  bool GetExtremeTuples(TVarTuple& aTupleFar, TVarTuple& aTupleClose) const;
  // This region contains aOther on every axis but aIgnoreIndex.
  bool HoldsRegion(const TVariationRegion& aOther, int32_t aIgnoreIndex) const;

 protected:
  const TVariationAxes* fVariationAxes = nullptr;  // not owned; only extrapolation needs it
  TVarTuple fStartTuple, fPeakTuple, fEndTuple;

 private:
  double ExtrapolatingScalar(const TVarTuple& aVarTuple) const;
};

// The base of every variation header: a region with deltas that may not fit what they vary.
class TVarBaseHeader : public TVariationRegion {
 public:
  using TVariationRegion::TVariationRegion;
  bool Incompatible() const { return fIncompatible; }
  void SetIncompatible(bool aIncompatible) { fIncompatible = aIncompatible; }
  // The deltas have no visible effect.
  virtual bool Useless() const = 0;

 protected:
  bool fIncompatible = false;
};

// The owning list of one kind of header over the default object D the deltas apply to (not owned).
// MaxDeviation(A, B, s) is the largest difference between header A's deltas and header B's deltas
// times s; DoCombineEx drops every header another one reproduces on a widened region.
template <class T, class D>
class TObjectVarHeaderList {
 public:
  explicit TObjectVarHeaderList(const D* aDefault) : fDefault(aDefault) {}
  virtual ~TObjectVarHeaderList() = default;
  TObjectVarHeaderList(const TObjectVarHeaderList&) = delete;
  TObjectVarHeaderList& operator=(const TObjectVarHeaderList&) = delete;

  const D* Default() const { return fDefault; }
  void SetDefault(const D* aDefault) { fDefault = aDefault; }
  int32_t Count() const { return static_cast<int32_t>(fItems.size()); }
  T& operator[](int32_t aIndex) const {
    if (aIndex < 0 || aIndex >= Count()) throw EListError("List index out of bounds (" + std::to_string(aIndex) + ")");
    return *fItems[static_cast<size_t>(aIndex)];
  }
  T& Add(std::unique_ptr<T> aItem) {
    fItems.push_back(std::move(aItem));
    return *fItems.back();
  }
  void Delete(int32_t aIndex) {
    (void)(*this)[aIndex];
    fItems.erase(fItems.begin() + aIndex);
  }
  void Clear() { fItems.clear(); }
  const std::vector<std::unique_ptr<T>>& Items() const { return fItems; }

  // Every header is useless (true for an empty list).
  bool Useless() const {
    for (const auto& h : fItems)
      if (!h->Useless()) return false;
    return true;
  }
  virtual double MaxDeviation(int32_t aIndexA, int32_t aIndexB, double aScalar) const = 0;

  // Farthest peak from the default first (Euclidean length, no tolerance).
  void SortForCombine() {
    std::stable_sort(fItems.begin(), fItems.end(), [](const std::unique_ptr<T>& a, const std::unique_ptr<T>& b) {
      return a->PeakTuple().DistanceToDefault() > b->PeakTuple().DistanceToDefault();
    });
  }
  void DoCombineEx();

 protected:
  std::vector<std::unique_ptr<T>> fItems;
  const D* fDefault;

 private:
  bool TryAbsorb(int32_t aP, int32_t aQ);
};

// Shared tuples of a glyph-variation table; each tuple is axisCount F2Dot14 values in the font.
class TVarTuples {
 public:
  int32_t Count() const { return static_cast<int32_t>(fItems.size()); }
  const TVarTuple& operator[](int32_t aIndex) const;
  // Appends aTupleCount tuples of aAxisCount values; the count is checked against the bytes first.
  void LoadFromStream(TBigEndianReader& aReader, int32_t aTupleCount, int32_t aAxisCount);
  void SaveToStream(TBigEndianWriter& aWriter) const;
  // Index of the first equal tuple (TVarTuple::Equals); else a copy is appended.
  int32_t Force(const TVarTuple& aVarTuple);
  void Clear() { fItems.clear(); }
  // Drops the tuples from aCount on (a writer undoing what it forced).
  void Truncate(int32_t aCount) {
    if (aCount >= 0 && aCount < Count()) fItems.resize(static_cast<size_t>(aCount));
  }

 private:
  std::vector<TVarTuple> fItems;
};

// Distinct tuples, by reference.
class TVarTupleRefs {
 public:
  int32_t Count() const { return static_cast<int32_t>(fItems.size()); }
  const TVarTuple& operator[](int32_t aIndex) const { return *fItems.at(static_cast<size_t>(aIndex)); }
  void AddUnique(const TVarTuple& aVarTuple);

 private:
  std::vector<const TVarTuple*> fItems;
};

// ---- the combine step (kept here: the lists are templates)

template <class T, class D>
void TObjectVarHeaderList<T, D>::DoCombineEx() {
  if (Count() < 2) return;
  SortForCombine();
  for (int32_t q = Count() - 1; q >= 0; --q) {
    if (q >= Count() || fItems[static_cast<size_t>(q)]->Incompatible()) continue;
    for (int32_t p = 0; p < Count(); ++p) {
      if (p == q || fItems[static_cast<size_t>(p)]->Incompatible()) continue;
      if (TryAbsorb(p, q)) {
        Delete(q);
        break;
      }
    }
  }
}

template <class T, class D>
bool TObjectVarHeaderList<T, D>::TryAbsorb(int32_t aP, int32_t aQ) {
  T& P = *fItems[static_cast<size_t>(aP)];
  const T& Q = *fItems[static_cast<size_t>(aQ)];
  const auto& ps = P.StartTuple().Items();
  const auto& pp = P.PeakTuple().Items();
  const auto& pe = P.EndTuple().Items();
  const auto& qs = Q.StartTuple().Items();
  const auto& qp = Q.PeakTuple().Items();
  const auto& qe = Q.EndTuple().Items();
  const size_t n = ps.size();
  if (pp.size() != n || pe.size() != n || qs.size() != n || qp.size() != n || qe.size() != n) return false;
  int32_t a = -1;
  for (size_t i = 0; i < n; ++i) {
    if (SameValueTight(ps[i], qs[i]) && SameValueTight(pp[i], qp[i]) && SameValueTight(pe[i], qe[i])) continue;
    if (a >= 0) return false;
    a = static_cast<int32_t>(i);
  }
  if (a < 0) return false;
  const size_t k = static_cast<size_t>(a);
  auto accept = [&](double s) { return MaxDeviation(aQ, aP, s) < 0.25 * s; };
  if (SameValueTight(pe[k], qp[k]) && (SameValueTight(ps[k], qs[k]) || SameValueTight(pp[k], qs[k]))) {
    const double s = RegionScalar(Q.PeakTuple(), P.StartTuple(), P.PeakTuple(), Q.EndTuple());
    if (accept(s)) {
      P.MutableEndTuple().Assign(Q.EndTuple());
      return true;
    }
    return false;
  }
  if (SameValueTight(ps[k], qp[k]) && (SameValueTight(pe[k], qe[k]) || SameValueTight(pp[k], qe[k]))) {
    const double s = RegionScalar(Q.PeakTuple(), Q.StartTuple(), P.PeakTuple(), P.EndTuple());
    if (accept(s)) {
      P.MutableStartTuple().Assign(Q.StartTuple());
      return true;
    }
    return false;
  }
  if (LessNotSame(ps[k], 0) && SameValueTight(pp[k], 0) && SameValueTight(pe[k], 0) && SameValueTight(qs[k], 0) &&
      SameValueTight(qp[k], 0) && GreaterNotSame(qe[k], 0)) {
    if (accept(1)) {
      P.MutableEndTuple().SetItem(a, qe[k]);
      return true;
    }
  }
  return false;
}

}  // namespace vm::fe
