// The outline issues of a layer and the element list's checks behind them.
#include "fontengine/container/outlineissues.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <optional>
#include <unordered_map>
#include <utility>

#include "fontengine/booleans/contourdirection.h"
#include "fontengine/container/glyphcontainer.h"
#include "fontengine/container/glyphlayers.h"

namespace vm::fe {

namespace {

// The decomposed shape of every component of the list (null for a path), made for one check.
std::vector<std::unique_ptr<TOutlineContours>> DecomposedShapes(const TOutlineElements& aElements) {
  std::vector<std::unique_ptr<TOutlineContours>> shapes(static_cast<size_t>(aElements.Count()));
  TCM identity;
  IdentityMatrix(identity);
  for (int32_t i = 0; i < aElements.Count(); ++i) {
    if (aElements[i].ElementType() != etComponent) continue;
    TOutlineElements one;
    one.CopyElement(aElements[i]);
    auto shape = std::make_unique<TOutlineContours>();
    one.Decompose(*shape, identity);
    shapes[static_cast<size_t>(i)] = std::move(shape);
  }
  return shapes;
}

// The contours an element shows: a path's own, a component's decomposed ones.
std::vector<const TContour*> ShapeOf(const TOutlineElements& aElements,
                                     const std::vector<std::unique_ptr<TOutlineContours>>& aShapes, int32_t aIndex) {
  std::vector<const TContour*> out;
  const TOutlineElement& e = aElements[aIndex];
  if (e.ElementType() == etPath) {
    out.push_back(&const_cast<TOutlineElement&>(e).AsPath()->Contour());
  } else if (const TOutlineContours* shape = aShapes[static_cast<size_t>(aIndex)].get()) {
    for (int32_t k = 0; k < shape->Count(); ++k) out.push_back(shape->Items(k));
  }
  return out;
}

// The box of every point of the contour (curves stay inside their control points), widened a
// little: contours whose boxes are apart can neither cross, touch nor hold one another, and the
// pair tests skip them. An empty contour is apart from everything.
constexpr double kReachMargin = 0.01;
constexpr TDoubleRect kNoReach{1, 1, -1, -1};

TDoubleRect ReachOf(const TContour& aContour) {
  if (aContour.Count() == 0) return kNoReach;
  const TDoubleRect r = aContour.CalculateFullBoundingBox();
  return {r.Left - kReachMargin, r.Top - kReachMargin, r.Right + kReachMargin, r.Bottom + kReachMargin};
}

// The reach of several contours from theirs (widening each box by the margin and joining them
// gives the same bounds as joining and then widening).
template <class ReachOfContour>
TDoubleRect ReachOf(const std::vector<const TContour*>& aShape, ReachOfContour&& aReach) {
  TDoubleRect r = kNoReach;
  bool first = true;
  for (const TContour* c : aShape) {
    if (c->Count() == 0) continue;
    r = first ? aReach(c) : UnionRect(r, aReach(c));
    first = false;
  }
  return r;
}

bool Apart(const TDoubleRect& a, const TDoubleRect& b) {
  return a.Left > a.Right || b.Left > b.Right || a.Right < b.Left || b.Right < a.Left || a.Bottom < b.Top ||
         b.Bottom < a.Top;
}

// The crossing tests of two paths that the crossing check ran, for the direction check of the same
// outline: whether they cross, and where they touch. Keyed by the two element indexes.
using TPathPairs = std::map<std::pair<int32_t, int32_t>, std::pair<bool, TCoordinateList>>;

// Each contour's reach and crossing form, made on first use and shared by every pair test of one
// check.
class TCrossingForms {
 public:
  const TDoubleRect& Reach(const TContour* c) { return Entry(c).Reach; }
  const TContour::TCrossingForm& Form(const TContour* c) {
    TEntry& e = Entry(c);
    if (!e.Formed) {
      e.Form = c->CrossingForm();
      e.Formed = true;
    }
    return e.Form;
  }
  bool Cross(const TContour* a, const TContour* b, TCoordinateList* aPoints, TCoordinateList* aTouching) {
    return a->OverlapsWithContourInternally(*b, Form(a), Form(b), true, aPoints, aTouching);
  }

 private:
  struct TEntry {
    TDoubleRect Reach;
    bool Formed = false;
    TContour::TCrossingForm Form;
  };
  TEntry& Entry(const TContour* c) {
    auto [it, added] = fEntries.try_emplace(c);
    if (added) it->second.Reach = ReachOf(*c);
    return it->second;
  }
  std::unordered_map<const TContour*, TEntry> fEntries;
};

// Some contour of one shape crosses some contour of the other; with aPoints every crossing is
// collected there.
bool ShapesCross(const std::vector<const TContour*>& a, const std::vector<const TContour*>& b, TCoordinateList& aPoints,
                 TCrossingForms& aForms) {
  bool result = false;
  for (const TContour* ca : a)
    for (const TContour* cb : b)
      if (!Apart(aForms.Reach(ca), aForms.Reach(cb)) && aForms.Cross(ca, cb, &aPoints, nullptr)) result = true;
  return result;
}

}  // namespace

// ---- the element list's checks ----

bool TOutlineElements::IsEqual(int32_t aIndex1, int32_t aIndex2) const {
  TOutlineElement& a = (*this)[aIndex1];
  TOutlineElement& b = (*this)[aIndex2];
  if (a.ElementType() != b.ElementType()) return false;
  if (a.ElementType() == etPath) return a.AsPath()->Contour().Equals(b.AsPath()->Contour());
  return a.AsComponent()->Component().Equals(b.AsComponent()->Component());
}

namespace {

// What two paths that IsEqual calls equal have in common (their points the same after rounding, in
// some rotation and either direction): the curve kind, the counts of points and of on-curve
// points, and the rounded bounds. Paths that differ here are not compared point by point.
struct TPathSignature {
  int32_t Kind = -1, Points = 0, OnCurve = 0;
  int64_t Left = 0, Top = 0, Right = 0, Bottom = 0;
  bool operator==(const TPathSignature&) const = default;
};

TPathSignature SignatureOf(const TContour& c) {
  TPathSignature s;
  s.Kind = static_cast<int32_t>(c.BezierCurve());
  s.Points = c.Count();
  if (s.Points == 0) return s;
  TCoordinatePoint lo = c[0]->Coordinate, hi = lo;
  bool finite = true;
  for (int32_t k = 0; k < s.Points; ++k) {
    const TTrueTypePoint* p = c[k];
    s.OnCurve += p->OnCurve;
    finite = finite && std::isfinite(p->Coordinate.X) && std::isfinite(p->Coordinate.Y);
    lo = {std::min(lo.X, p->Coordinate.X), std::min(lo.Y, p->Coordinate.Y)};
    hi = {std::max(hi.X, p->Coordinate.X), std::max(hi.Y, p->Coordinate.Y)};
  }
  if (!finite) return s;  // bounds left out: the point-by-point test decides
  // Rounding keeps the order of values, so the rounded bounds are the bounds of the rounded points.
  s.Left = RoundValue(lo.X);
  s.Top = RoundValue(lo.Y);
  s.Right = RoundValue(hi.X);
  s.Bottom = RoundValue(hi.Y);
  return s;
}

}  // namespace

bool TOutlineElements::CheckDuplicateElements(TElementSelection& aSelection, bool aPaths, bool aComponents) const {
  bool result = false;
  auto takes = [&](int32_t i) { return ((*this)[i].ElementType() == etPath) ? aPaths : aComponents; };
  // Each path's signature, made when a path of as many points asks for it.
  std::vector<std::optional<TPathSignature>> signatures(static_cast<size_t>(Count()));
  auto signature = [&](int32_t i) -> const TPathSignature& {
    std::optional<TPathSignature>& s = signatures[static_cast<size_t>(i)];
    if (!s) s = SignatureOf((*this)[i].AsPath()->Contour());
    return *s;
  };
  auto mayEqual = [&](int32_t i, int32_t j) {
    TOutlineElement &a = (*this)[i], &b = (*this)[j];
    if (a.ElementType() != etPath || b.ElementType() != etPath) return true;
    return a.AsPath()->Contour().Count() == b.AsPath()->Contour().Count() && signature(i) == signature(j);
  };
  for (int32_t i = 0; i < Count(); ++i) {
    if (!takes(i)) continue;
    for (int32_t j = i + 1; j < Count(); ++j)
      if (takes(j) && mayEqual(i, j) && IsEqual(i, j)) {
        aSelection.AddSelection(j);
        result = true;
      }
  }
  return result;
}

namespace {

// The crossing check, which passes over the duplicate elements aDuplicates (CheckDuplicateElements
// of paths and components); aPairs, when given, receives the test of every pair of paths it ran.
bool FindIntersectingElements(const TOutlineElements& aElements, const TElementSelection& aDuplicates,
                              TElementSelection& aIntersectingElements, TElementSelection& aIntersectingComponents,
                              TCoordinateList& aContoursPoints, TCoordinateList& aComponentsPoints,
                              TPathPairs* aPairs, TCrossingForms& aForms) {
  const auto shapes = DecomposedShapes(aElements);
  const int32_t n = aElements.Count();
  std::vector<std::vector<const TContour*>> shape(static_cast<size_t>(n));
  std::vector<TDoubleRect> reach(static_cast<size_t>(n));
  for (int32_t i = 0; i < n; ++i) {
    shape[static_cast<size_t>(i)] = ShapeOf(aElements, shapes, i);
    reach[static_cast<size_t>(i)] =
        ReachOf(shape[static_cast<size_t>(i)], [&](const TContour* c) { return aForms.Reach(c); });
  }
  bool result = false;
  for (int32_t i = 0; i < n; ++i) {
    if (aDuplicates.SelectionExists(i)) continue;
    const std::vector<const TContour*>& si = shape[static_cast<size_t>(i)];
    const bool iComponent = aElements[i].ElementType() == etComponent;
    if (!iComponent && aForms.Cross(si.front(), si.front(), &aContoursPoints, nullptr)) {
      aIntersectingElements.AddSelection(i);
      result = true;
    }
    for (int32_t j = i + 1; j < n; ++j) {
      if (aDuplicates.SelectionExists(j) || Apart(reach[static_cast<size_t>(i)], reach[static_cast<size_t>(j)])) continue;
      const std::vector<const TContour*>& sj = shape[static_cast<size_t>(j)];
      const bool jComponent = aElements[j].ElementType() == etComponent;
      bool cross = false;
      if (iComponent && jComponent) {
        if (ShapesCross(si, sj, aComponentsPoints, aForms)) {
          aIntersectingComponents.AddSelection(i);
          aIntersectingComponents.AddSelection(j);
          result = true;
        }
        continue;
      }
      if (aPairs && !iComponent && !jComponent) {
        // Two paths: one test gives the crossings here and the touching points the direction
        // check asks for.
        auto& [crossed, touching] = (*aPairs)[{i, j}];
        crossed = aForms.Cross(si.front(), sj.front(), &aContoursPoints, &touching);
        cross = crossed;
      } else {
        cross = ShapesCross(si, sj, aContoursPoints, aForms);
      }
      if (cross) {
        aIntersectingElements.AddSelection(i);
        aIntersectingElements.AddSelection(j);
        result = true;
      }
    }
  }
  return result;
}

}  // namespace

bool TOutlineElements::CheckIntersectingElements(TElementSelection& aIntersectingElements,
                                                 TElementSelection& aIntersectingComponents,
                                                 TCoordinateList& aContoursPoints,
                                                 TCoordinateList& aComponentsPoints) const {
  TElementSelection duplicates;
  CheckDuplicateElements(duplicates, true, true);
  TCrossingForms forms;
  return FindIntersectingElements(*this, duplicates, aIntersectingElements, aIntersectingComponents, aContoursPoints,
                                  aComponentsPoints, nullptr, forms);
}

bool TOutlineElements::CheckDuplicateKnots(TPointSelection& aDuplicateKnots) const {
  aDuplicateKnots.Clear();
  for (int32_t i = 0; i < Count(); ++i)
    if ((*this)[i].ElementType() == etPath) (*this)[i].AsPath()->Contour().CheckDuplicateKnots(i, &aDuplicateKnots);
  return aDuplicateKnots.Count() > 0;
}

bool TOutlineElements::InsertOnCurveExtremePoints(bool aPerform, TCoordinateList* aIntersectingPoints, bool aLocal,
                                                  bool aRound, const TDoubleRect& aBoundingBox) {
  bool result = false;
  for (int32_t i = 0; i < Count(); ++i)
    if ((*this)[i].ElementType() == etPath &&
        (*this)[i].AsPath()->Contour().InsertOnCurveExtremePoints(aPerform, aIntersectingPoints, aLocal, aRound,
                                                                  aBoundingBox))
      result = true;
  if (aPerform && result) Changed();
  return result;
}

namespace {

// The redundant-point check of every path; aForms, when given, holds the paths' crossing forms,
// whose segments the walks read.
bool FindRedundantPoints(const TOutlineElements& aElements, TPointSelection& aRedundantPoints,
                         TPointSelection& aSuspiciousPoints, bool AllowOnCurveDiagonals, bool AllowOffCurveDiagonals,
                         double TheMaximumRedundantOnCurvePointDistance,
                         double TheMaximumRedundantOffCurvePointDistance, TCrossingForms* aForms) {
  aRedundantPoints.Clear();
  aSuspiciousPoints.Clear();
  bool result = false;
  for (int32_t i = 0; i < aElements.Count(); ++i) {
    if (aElements[i].ElementType() != etPath) continue;
    const TContour& c = aElements[i].AsPath()->Contour();
    if (c.CheckRedundantPoints(i, &aRedundantPoints, &aSuspiciousPoints, AllowOnCurveDiagonals, AllowOffCurveDiagonals,
                               TheMaximumRedundantOnCurvePointDistance, TheMaximumRedundantOffCurvePointDistance,
                               aForms ? &aForms->Form(&c) : nullptr))
      result = true;
  }
  return result || aSuspiciousPoints.Count() > 0;
}

}  // namespace

bool TOutlineElements::CheckRedundantPoints(TPointSelection& aRedundantPoints, TPointSelection& aSuspiciousPoints,
                                            bool AllowOnCurveDiagonals, bool AllowOffCurveDiagonals,
                                            double TheMaximumRedundantOnCurvePointDistance,
                                            double TheMaximumRedundantOffCurvePointDistance) const {
  return FindRedundantPoints(*this, aRedundantPoints, aSuspiciousPoints, AllowOnCurveDiagonals, AllowOffCurveDiagonals,
                             TheMaximumRedundantOnCurvePointDistance, TheMaximumRedundantOffCurvePointDistance,
                             nullptr);
}

bool TOutlineElements::NeedsRemoveContoursWithOneAndTwoPoints(TElementSelection& aSelection) const {
  aSelection.Clear();
  for (int32_t i = 0; i < Count(); ++i)
    if ((*this)[i].ElementType() == etPath && (*this)[i].AsPath()->Contour().Count() < 3) aSelection.AddSelection(i);
  return aSelection.Count() > 0;
}

bool TOutlineElements::CheckEmptyComposites(TElementSelection& aSelection) const {
  aSelection.Clear();
  for (int32_t i = 0; i < Count(); ++i) {
    if ((*this)[i].ElementType() != etComponent) continue;
    TGlyphContainer* g = (*this)[i].AsComponent()->Component().Glyph();
    if (g && !g->Layers().Empty() && g->MainOutline().IsEmpty()) aSelection.AddSelection(i);
  }
  return aSelection.Count() > 0;
}

bool TOutlineElements::CheckScaledComponents(TElementSelection* aSelection) const {
  if (aSelection) aSelection->Clear();
  bool result = false;
  for (int32_t i = 0; i < Count(); ++i)
    if ((*this)[i].ElementType() == etComponent && (*this)[i].AsComponent()->Component().IsScaled()) {
      if (!aSelection) return true;
      aSelection->AddSelection(i);
      result = true;
    }
  return result;
}

namespace {

// The direction check; aPairs, when given, holds the crossing tests the crossing check ran on the
// same elements.
bool FindContourDirections(const TOutlineElements& aElements, TElementSelection& aContoursWrongDirection,
                           TElementSelection& aContoursOverlapping, TPathPairs* aPairs,
                           TCrossingForms* aForms = nullptr) {
  std::vector<int32_t> paths;
  std::vector<TDoubleRect> reach;
  // The direction and the inside tests walk the same form of each contour (CopyWithLocalExtremes),
  // made once, and only when they need it: the direction mostly comes from the contour's own
  // segments. A contour without local extremes off its points is its own form, and its crossing
  // form, when the crossing check made one, is its form's.
  struct TPrepared {
    const TContour* Contour = nullptr;
    const TContour::TCrossingForm* Form = nullptr;
    std::unique_ptr<TContour> OwnContour;
    std::unique_ptr<TContour::TCrossingForm> OwnForm;
  };
  std::vector<TPrepared> prepared;
  auto prepare = [&](size_t k, const TContour& c) -> TPrepared& {
    TPrepared& f = prepared[k];
    if (f.Contour) return f;
    if (aForms && !c.ListOnCurveExtremePoints(nullptr, true, false, {}, aForms->Form(&c))) {
      f.Contour = &c;
      f.Form = &aForms->Form(&c);
    } else {
      f.OwnContour = aForms ? c.CopyWithLocalExtremes(aForms->Form(&c)) : c.CopyWithLocalExtremes();
      f.Contour = f.OwnContour.get();
    }
    return f;
  };
  // The inside tests of a contour share its prepared form's segments, formed on first use.
  auto inside = [&](size_t k, const TContour& c, const TCoordinatePoint& p) {
    TPrepared& f = prepare(k, c);
    if (!f.Form) {
      f.OwnForm = std::make_unique<TContour::TCrossingForm>(f.Contour->CrossingForm());
      f.Form = f.OwnForm.get();
    }
    return c.PointInContourInternally(p, *f.Contour, *f.Form);
  };
  for (int32_t i = 0; i < aElements.Count(); ++i)
    if (aElements[i].ElementType() == etPath) {
      paths.push_back(i);
      TContour& c = aElements[i].AsPath()->Contour();
      prepared.emplace_back();
      const TContourDirection certain = aForms ? CertainContourDirection(c, aForms->Form(&c)) : cdNotCalculated;
      if (certain != cdNotCalculated)
        c.UpdateDirection(certain);
      else
        c.UpdateDirection(*prepare(prepared.size() - 1, c).Contour);
      reach.push_back(aForms ? aForms->Reach(&c) : ReachOf(c));
    }
  // Nesting: which contour lies inside which, and which cross.
  TContourPairs pairs;
  for (size_t a = 0; a < paths.size(); ++a)
    for (size_t b = a + 1; b < paths.size(); ++b) {
      if (Apart(reach[a], reach[b])) continue;
      TContour& ci = aElements[paths[a]].AsPath()->Contour();
      TContour& cj = aElements[paths[b]].AsPath()->Contour();
      TCoordinateList own;
      const TCoordinateList* touching = &own;
      bool crossed = false;
      const auto ran = aPairs ? aPairs->find({paths[a], paths[b]}) : TPathPairs::iterator{};
      if (aPairs && ran != aPairs->end()) {
        crossed = ran->second.first;
        touching = &ran->second.second;
      } else {
        crossed = ci.OverlapsWithContourInternally(cj, false, nullptr, &own);
      }
      TCoordinatePoint p;
      if (crossed) {
        aContoursOverlapping.AddSelection(paths[a]);
        aContoursOverlapping.AddSelection(paths[b]);
        pairs.AddPair(&cj, &ci, cmThroughMaybe);
        pairs.AddPair(&ci, &cj, cmThroughMaybe);
      } else if (cj.GetPointNotInList(*touching, p) && inside(a, ci, p)) {
        pairs.AddPair(&cj, &ci, cmInside);
      } else if (ci.GetPointNotInList(*touching, p) && inside(b, cj, p)) {
        pairs.AddPair(&ci, &cj, cmInside);
      }
    }
  pairs.FixCertains();
  for (int32_t i : paths) {
    const TContour& c = aElements[i].AsPath()->Contour();
    if (!c.Closed() || c.Count() <= 2) continue;
    const TContourPairCount count = pairs.CountAsContour1(&c);
    if (count.CountSure != 0 && count.CountMaybe != 0) continue;
    const int32_t n = c.BezierCurve() == bcCubicCFF ? count.CountSure + 1 : count.CountSure;
    const TContourDirection d = c.ContourDirectionTmp();
    if ((d == cdClockwise && n % 2 == 1) || (d == cdCounterClockwise && n % 2 == 0))
      aContoursWrongDirection.AddSelection(i);
  }
  return aContoursWrongDirection.Count() > 0;
}

}  // namespace

bool TOutlineElements::CheckContourDirection(TElementSelection& aContoursWrongDirection,
                                             TElementSelection& aContoursOverlapping) const {
  return FindContourDirections(*this, aContoursWrongDirection, aContoursOverlapping, nullptr);
}

// ---- the layer's issue lists ----

void TOutlineIssues::Invalidate() {
  fFieldsCalculated = false;
  if (!fLists) return;
  TLists& l = *fLists;
  for (TElementSelection* s : {&l.IntersectingElements, &l.IntersectingComponents, &l.OneAndTwoPointsContours,
                               &l.ContoursWrongDirection, &l.ContoursOverlapping, &l.DuplicateGlyphs,
                               &l.EmptyComposites, &l.ScaledComponents, &l.DuplicateContours})
    s->Clear();
  for (TPointSelection* s : {&l.DuplicateKnots, &l.RedundantPoints, &l.SuspiciousPoints}) s->Clear();
  for (TCoordinateList* s : {&l.IntersectingContoursPoints, &l.IntersectingComponentsPoints, &l.OffCurveExtremePoints})
    s->clear();
}

TOutlineIssues::TLists& TOutlineIssues::Lists() {
  if (!fLists) fLists = std::make_unique<TLists>();
  if (!fFieldsCalculated) {
    fFieldsCalculated = true;
    Calculate(*fLists);
  }
  return *fLists;
}

void TOutlineIssues::Calculate(TLists& l) {
  ++fCalculations;
  if (!fOwner) return;
  TOutlineBase& outline = fOwner->Outline();
  TOutlineElements& e = outline.Elements();
  TPathPairs pairs;
  // The paths' crossing forms serve the crossing, extreme-point and direction checks; the
  // components' decomposed contours are gone after the crossing check and are not asked again.
  TCrossingForms forms;
  // The duplicate paths and components, found once for the crossing check and the two lists.
  TElementSelection duplicates;
  e.CheckDuplicateElements(duplicates, true, true);
  FindIntersectingElements(e, duplicates, l.IntersectingElements, l.IntersectingComponents, l.IntersectingContoursPoints,
                           l.IntersectingComponentsPoints, &pairs, forms);
  l.IntersectingContoursPoints.SortHorizontal();
  l.IntersectingComponentsPoints.SortHorizontal();
  e.CheckDuplicateKnots(l.DuplicateKnots);
  l.DuplicateKnots.SortByIndex();
  if (e.HasElementOfType(etPath)) {
    const TDoubleRect box = outline.BoundingBoxOn();
    for (int32_t i = 0; i < e.Count(); ++i)
      if (e[i].ElementType() == etPath) {
        const TContour& c = e[i].AsPath()->Contour();
        c.ListOnCurveExtremePoints(&l.OffCurveExtremePoints, IssuesLocalExtremes, true, box, forms.Form(&c));
      }
  }
  l.OffCurveExtremePoints.SortHorizontal();
  FindRedundantPoints(e, l.RedundantPoints, l.SuspiciousPoints, IssuesAllowOnCurveDiagonals,
                      IssuesAllowOffCurveDiagonals, IssuesMaxRedundantOnCurveDistance,
                      IssuesMaxRedundantOffCurveDistance, &forms);
  l.RedundantPoints.SortByIndex();
  e.NeedsRemoveContoursWithOneAndTwoPoints(l.OneAndTwoPointsContours);
  l.OneAndTwoPointsContours.SortByIndex();
  {
    // The direction test runs on a copy rounded to three decimals; an outline whose points are
    // already there (every TrueType outline) is its own copy.
    auto atThousandths = [](double v) {
      if (std::fabs(v) < 1e9 && static_cast<double>(static_cast<int64_t>(v)) == v) return true;  // whole units
      return v == std::round(v * 1000) / 1000;
    };
    bool rounded = true;
    for (const TContour* c : e.OutlineContours())
      for (int32_t k = 0; k < c->Count() && rounded; ++k) {
        const TCoordinatePoint& p = (*c)[k]->Coordinate;
        rounded = atThousandths(p.X) && atThousandths(p.Y);
      }
    if (rounded) {
      FindContourDirections(e, l.ContoursWrongDirection, l.ContoursOverlapping, &pairs, &forms);
    } else {
      TOutlineElements copy;
      copy.Assign(e);
      copy.RoundCoordinatesEx(3);
      copy.CheckContourDirection(l.ContoursWrongDirection, l.ContoursOverlapping);
    }
    l.ContoursWrongDirection.SortByIndex();
  }
  for (const int32_t i : duplicates.Items())
    (e[i].ElementType() == etPath ? l.DuplicateContours : l.DuplicateGlyphs).AddSelection(i);
  l.DuplicateGlyphs.SortByIndex();
  e.CheckEmptyComposites(l.EmptyComposites);
  l.EmptyComposites.SortByIndex();
  e.CheckScaledComponents(&l.ScaledComponents);
  l.ScaledComponents.SortByIndex();
  l.DuplicateContours.SortByIndex();
}

}  // namespace vm::fe
