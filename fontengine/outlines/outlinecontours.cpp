// TOutlineContours, the contours of one outline: copying, bounding boxes, path element, nesting
// order, curve-kind change, redundant-point removal, contour distances and the interpolation check;
// and TContourPairs. CompatibleExtended, which uses the combination engine, is in
// booleans/outlinecontours.cpp.
#include <algorithm>

#include "fontengine/outlines/outlinecontours.h"

namespace vm::fe {

// ---- contour pairs -----------------------------------------------------------------------------

void TContourPairs::AddPair(TContour* aContour1, TContour* aContour2, TContourMatch aContourMatch) {
  // The pair stores the bare contour pointers, so the contours must outlive the list. Duplicates
  // are not looked for, and two crossing contours may be entered in both orders.
  fPairs.push_back(std::make_unique<TContourPair>(aContour1, aContour2, aContourMatch));
}

// Everything except cmThroughMaybe counts as sure, including cmThroughFine, so the counts for one
// contour can differ before and after FixCertains.
TContourPairCount TContourPairs::CountAsContour1(const TContour* aContour) const {
  TContourPairCount c;
  for (const auto& p : fPairs)
    if (p->Contour1() == aContour) {
      if (p->ContourMatch() == cmThroughMaybe)
        ++c.CountMaybe;
      else
        ++c.CountSure;
    }
  return c;
}

bool TContourPairs::SecondContains(const TContour* aContour) const {
  for (size_t i = fPairs.size(); i-- > 0;)
    if (fPairs[i]->Contour2() == aContour) return true;
  return false;
}

void TContourPairs::MarkForRemovalFirstContains(const TContour* aContour) {
  for (const auto& p : fPairs)
    if (p->Contour1() == aContour) p->MarkForRemoval();
}

void TContourPairs::RemoveMarked() {
  // Walks from the end because erasing shifts the later pairs down by one; going backwards, only
  // pairs already looked at move.
  for (size_t i = fPairs.size(); i-- > 0;)
    if (fPairs[i]->MarkedForRemoval()) fPairs.erase(fPairs.begin() + static_cast<long>(i));
}

// Settles the crossings recorded as cmThroughDir once all pairs are known. If the list holds no
// cmInside pair at all, each of them becomes cmThroughMaybe; a single cmInside pair anywhere keeps
// them as they are. With A-B cmThroughDir, B-C cmInside and A-C cmThroughMaybe, the chain over B
// turns A-C into cmThroughFine.
void TContourPairs::FixCertains() {
  for (const auto& P : fPairs) {
    if (P->ContourMatch() != cmThroughDir) continue;
    TContourMatch m = cmThroughMaybe;
    for (const auto& Q : fPairs) {
      if (Q->ContourMatch() != cmInside) continue;
      m = cmThroughDir;
      if (P->Contour2() == Q->Contour1())
        for (const auto& R : fPairs)
          if (R->ContourMatch() == cmThroughMaybe && R->Contour1() == P->Contour1() && R->Contour2() == Q->Contour2())
            R->SetContourMatch(cmThroughFine);
    }
    P->SetContourMatch(m);
  }
}

// ---- outline contour sets ----------------------------------------------------------------------

TContour* TOutlineContours::Items(int32_t aIndex) const {
  if (aIndex < 0 || aIndex >= Count()) throw EListError("List index out of bounds (" + std::to_string(aIndex) + ")");
  return fItems[static_cast<size_t>(aIndex)].get();
}

// The returned pointer stays valid while the set grows, since the vector moves only the owning
// pointers and not the contours.
TContour* TOutlineContours::Add(std::unique_ptr<TContour> aContour) {
  fItems.push_back(std::move(aContour));
  return fItems.back().get();
}

TContour* TOutlineContours::AddNew(TBezierCurve aBezierCurve) { return Add(std::make_unique<TContour>(aBezierCurve)); }

void TOutlineContours::Delete(int32_t aIndex) {
  // Called only for its range check, so that a bad index raises EListError before erase sees it.
  Items(aIndex);
  fItems.erase(fItems.begin() + aIndex);
}

void TOutlineContours::AddDuplicateFrom(const TContour& aSource) {
  auto c = std::make_unique<TContour>(aSource.BezierCurve());
  c->Assign(aSource);
  Add(std::move(c));
}

void TOutlineContours::AddContours(const TOutlineContours& aOutlineContours) {
  if (&aOutlineContours == this) {
    // The count is taken before the first copy, so the loop ends after the original contours: a
    // set of 3 becomes 6. Indices are used because each addition may reallocate fItems and
    // invalidate iterators.
    const int32_t n = Count();
    for (int32_t i = 0; i < n; ++i) AddDuplicateFrom(*Items(i));
    return;
  }
  for (const auto& c : aOutlineContours.fItems) AddDuplicateFrom(*c);
}

void TOutlineContours::Assign(const TOutlineContours& Source) {
  // Without this test, Clear would empty the source before it is copied.
  if (&Source == this) return;
  Clear();
  AddContours(Source);
}

void TOutlineContours::TransMatrix(const TCM& M) {
  for (const auto& c : fItems) c->TransMatrix(M);
}

bool TOutlineContours::AllBezierCurves(TBezierCurve aValue) const {
  // An empty set gives true for either curve kind.
  return std::all_of(fItems.begin(), fItems.end(), [aValue](const auto& c) { return c->BezierCurve() == aValue; });
}

TDoubleRect TOutlineContours::CalculateGlyfBoundingBox(int32_t i) const { return Items(i)->CalculateFullBoundingBox(); }
TDoubleRect TOutlineContours::CalculateVisualBoundingBox(int32_t i) const { return Items(i)->CalculateVisualBoundingBox(); }
TDoubleRect TOutlineContours::VisualBoundingBoxSkewed(int32_t i, const TSkewRecord& s) const {
  return Items(i)->VisualBoundingBoxSkewed(s);
}

namespace {
struct TUnion {
  TDoubleRect Box;
  bool Any = false;
  void Add(const TDoubleRect& r) {
    // The first box is taken as it is; merging it with the default Box would let that box's own
    // coordinates into the result.
    Box = Any ? TIntersecting::MergeBoundingBoxes(Box, r) : r;
    Any = true;
  }
};
}  // namespace

TDoubleRect TOutlineContours::CalculateContourGlyfBoundings() const {
  TUnion u;
  for (const auto& c : fItems) u.Add(c->CalculateFullBoundingBox());
  return u.Box;
}

TDoubleRect TOutlineContours::CalculateContourOnBoundings() const {
  TUnion u;
  for (const auto& c : fItems) u.Add(c->CalculateBoundingBoxOn());
  return u.Box;
}

// Contours of a single point add nothing to the ink box. If no contour qualifies, the default box
// is returned, with no sign that nothing was measured.
TDoubleRect TOutlineContours::CalculateContourVisualBoundings() const {
  TUnion u;
  for (const auto& c : fItems)
    if (c->Count() > 1) u.Add(c->CalculateVisualBoundingBox());
  return u.Box;
}

// Expects the angle in radians. The limit is stricter than for the ink box: a contour of two
// points counts there but is left out here.
TDoubleRect TOutlineContours::CalculateContourRevSlantedBoundings(double aAngle) const {
  TSkewRecord skew;
  skew.AngleX = aAngle;
  TUnion u;
  for (const auto& c : fItems)
    if (c->Count() > 2) u.Add(c->VisualBoundingBoxSkewed(skew));
  return u.Box;
}

TBoundingRects TOutlineContours::CalcBoundings(double aAngle) const {
  TBoundingRects r;
  r.BoundingBoxPoint = CalculateContourGlyfBoundings();
  r.BoundingBoxInk = CalculateContourVisualBoundings();
  r.BoundingBoxOn = CalculateContourOnBoundings();
  // aAngle is in degrees and is multiplied by pi/180, so 12 becomes about 0.2094. At an angle of
  // about zero the ink box is reused, which also means that contours of two points count.
  r.BoundingBoxRevSlanted = SameValueLoose(aAngle, 0) ? r.BoundingBoxInk
                                                       : CalculateContourRevSlantedBoundings(aAngle * 0.017453292519943295);
  return r;
}

bool TOutlineContours::VisualBoundingBoxRange(TDoubleRect& aBoundingBox, int32_t aIndex, int32_t aCount) const {
  // Index 0 with count 0 stands for the whole set. On an empty set the count stays 0 and the next
  // test returns false.
  if (aIndex == 0 && aCount == 0) aCount = Count();
  // The sum is formed in 64 bits so that a huge count cannot overflow past the test. With 5
  // contours, index 3 and count 2 pass, while index 3 and count 3 fail.
  if (aIndex < 0 || aCount <= 0 || static_cast<int64_t>(aIndex) + aCount > Count()) return false;
  TUnion u;
  for (int32_t i = aIndex; i < aIndex + aCount; ++i)
    if (Items(i)->Count() > 2) u.Add(Items(i)->CalculateVisualBoundingBox());
  // On failure aBoundingBox keeps the caller's value, also when the range is valid but each
  // contour in it has fewer than three points.
  if (!u.Any) return false;
  aBoundingBox = u.Box;
  return true;
}

bool TOutlineContours::VisualBoundingBoxRangeSkewed(TDoubleRect& aBoundingBox, int32_t aIndex, int32_t aCount,
                                                    double aAngleX) const {
  TDoubleRect plain;
  // This call checks the range and also proves that at least one contour has more than two points,
  // so the union below is never empty.
  if (!VisualBoundingBoxRange(plain, aIndex, aCount)) return false;
  if (aAngleX == 0) {
    aBoundingBox = plain;
    return true;
  }
  // The call above widened only its own copy of aCount, so the whole-set case has to be resolved
  // again here.
  if (aIndex == 0 && aCount == 0) aCount = Count();
  TSkewRecord skew;
  // All contours are skewed about the centre of the range's common box, so they keep their places
  // relative to each other. The angle goes into the record unconverted, unlike the degrees taken
  // by CalcBoundings.
  skew.PerformPoint = RectCenter(plain);
  skew.AngleX = aAngleX;
  TUnion u;
  for (int32_t i = aIndex; i < aIndex + aCount; ++i)
    if (Items(i)->Count() > 2) u.Add(Items(i)->VisualBoundingBoxSkewed(skew));
  aBoundingBox = u.Box;
  return true;
}

std::string TOutlineContours::ToPath(bool aSingleLine, const std::string& aFill) const {
  std::string joined;
  for (const auto& c : fItems) {
    const std::string p = c->ToPath(aSingleLine);
    // Contours without path text are skipped so that no stray separator appears between the
    // others.
    if (p.empty()) continue;
    if (!joined.empty()) joined += ' ';
    joined += p;
  }
  std::string out = "<path d=\"" + joined + "\"";
  // aFill is complete attribute text, such as fill="red", and is placed in the element unchanged.
  out += aFill.empty() ? " />" : " " + aFill + "/>";
  return out;
}

// Tests each two contours once. In a cmInside pair Contour1 is the inner and Contour2 the outer
// contour; in a cmThroughDir pair Contour2 is the hole. Two crossing holes give no pair. The
// optional selection collects the crossing contours only.
void TOutlineContours::BuildContourPairs(TContourPairs& pairs, TContourSelection* selection) const {
  // Reads the cached direction, so UpdateDirection must have run on the contours first. Until then
  // the cache says clockwise, which makes each quadratic contour count as solid and each cubic one
  // as a hole.
  auto isHole = [](const TContour& c) {
    return (c.BezierCurve() == bcQuadraticTTF && c.ContourDirectionTmp() == cdCounterClockwise) ||
           (c.BezierCurve() == bcCubicCFF && c.ContourDirectionTmp() == cdClockwise);
  };
  const int32_t n = Count();
  for (int32_t i = 0; i < n; ++i)
    for (int32_t j = i + 1; j < n; ++j) {
      TContour* Ai = Items(i);
      TContour* Aj = Items(j);
      TCoordinateList touching;
      if (Ai->OverlapsWithContourInternally(*Aj, false, nullptr, &touching)) {
        if (selection) {
          selection->AddSelection(i);
          selection->AddSelection(j);
        }
        const bool hi = isHole(*Ai), hj = isHole(*Aj);
        if (hj && !hi) {
          pairs.AddPair(Ai, Aj, cmThroughDir);
        } else if (hi && !hj) {
          pairs.AddPair(Aj, Ai, cmThroughDir);
        } else if (!hi && !hj) {
          pairs.AddPair(Aj, Ai, cmThroughMaybe);
          pairs.AddPair(Ai, Aj, cmThroughMaybe);
        }
        continue;
      }
      TCoordinatePoint p;
      // The point tested must not be one where the contours touch, since a point on the other
      // outline does not tell which contour lies inside.
      if (Aj->GetPointNotInList(touching, p) && Ai->PointInContourInternally(p, 0))
        pairs.AddPair(Aj, Ai, cmInside);
      else if (Ai->GetPointNotInList(touching, p) && Aj->PointInContourInternally(p, 0))
        pairs.AddPair(Ai, Aj, cmInside);
    }
  pairs.FixCertains();
}

// Sorts the contours so that containing ones come before those inside them. Each round takes the
// contours that are second in no remaining pair, the innermost ones, and moves them to the front;
// later rounds put their containers ahead of them. For C inside B inside A, the rounds move C,
// then B, then A, giving A B C.
void TOutlineContours::OrderBySVG() {
  TContourPairs pairs;
  BuildContourPairs(pairs, nullptr);
  std::vector<TContour*> work;
  // Filled backwards, so the loops from the end visit the contours in their present order. As each
  // goes to the front, contours without pairs end up reversed: A B C becomes C B A.
  for (int32_t i = Count() - 1; i >= 0; --i) work.push_back(Items(i));
  auto moveToFront = [this](TContour* c) {
    auto it = std::find_if(fItems.begin(), fItems.end(), [c](const auto& p) { return p.get() == c; });
    // Rotating a single element forward keeps the order of the others, and the contour pointers in
    // work and pairs stay valid.
    std::rotate(fItems.begin(), it, it + 1);
  };
  while (!work.empty()) {
    bool moved = false;
    for (size_t k = work.size(); k-- > 0;)
      if (!pairs.SecondContains(work[k])) {
        moveToFront(work[k]);
        moved = true;
      }
    if (!moved) {
      // Every remaining contour is the second of a remaining pair. Crossing contours that are both
      // not holes name each other in two uncertain pairs and would wait for each other for ever:
      // drop the uncertain pairs among the remaining contours and go on; when there are none (the
      // containment data itself forms a cycle), the remaining contours go in their current order.
      bool dropped = false;
      for (int32_t i = 0; i < pairs.Count(); ++i) {
        TContourPair& p = pairs[i];
        const bool uncertain = p.ContourMatch() == cmThroughMaybe || p.ContourMatch() == cmThroughFine;
        if (uncertain && std::find(work.begin(), work.end(), p.Contour1()) != work.end() &&
            std::find(work.begin(), work.end(), p.Contour2()) != work.end()) {
          p.MarkForRemoval();
          dropped = true;
        }
      }
      pairs.RemoveMarked();
      if (dropped) continue;
      for (size_t k = work.size(); k-- > 0;) moveToFront(work[k]);
      break;
    }
    // Must find the same contours as the loop above, so pairs are only marked here and removed
    // afterwards. Removing them at once could free a container during this loop, and it would
    // leave work without having been moved.
    for (size_t k = work.size(); k-- > 0;)
      if (!pairs.SecondContains(work[k])) {
        pairs.MarkForRemovalFirstContains(work[k]);
        work.erase(work.begin() + static_cast<long>(k));
      }
    pairs.RemoveMarked();
  }
}

std::unique_ptr<TContour> TOutlineContours::Extract(int32_t aIndex) {
  Items(aIndex);
  std::unique_ptr<TContour> c = std::move(fItems[static_cast<size_t>(aIndex)]);
  // Erases only the emptied slot, as ownership has already passed to c.
  fItems.erase(fItems.begin() + aIndex);
  return c;
}

void TOutlineContours::SetAllBezierCurves(TBezierCurve aBezierCurve, double aTolerance) {
  // Contours already of the wanted kind are left untouched, so they are not refitted.
  for (auto& c : fItems)
    if (c->BezierCurve() != aBezierCurve) c->SetBezierCurve(aBezierCurve, aTolerance);
}

bool TOutlineContours::RemoveRedundantPoints(bool AllowOnCurveDiagonals, bool AllowOffCurveDiagonals, double aOn,
                                             double aOff) {
  bool any = false;
  // The call stands before "|| any" so that it runs for each contour; the other way round, the
  // first success would skip the rest.
  for (auto& c : fItems) any = c->RemoveRedundantPoints(AllowOnCurveDiagonals, AllowOffCurveDiagonals, aOn, aOff) || any;
  return any;
}

double TOutlineContours::CalculateMinDistanceBetweenContours(int32_t aIndex) const {
  const TContour* a = Items(aIndex);
  double best = -1;
  for (int32_t i = 0; i < Count(); ++i) {
    if (i == aIndex) continue;
    const double d = a->DistanceBetweenContours(*Items(i));
    // Negative distances mean not measurable and are ignored: -1, 12 and 7 give 7. The result
    // stays -1 when there is no other contour or none can be measured.
    if (d >= 0 && (best < 0 || d < best)) best = d;
  }
  return best;
}

// Each check runs over all contours before the next one starts, and the first failure decides the
// result. If contour 0 differs in flavour and contour 1 in point count, the point count is
// reported. Comparing the sizes first also keeps b[i] within range.
TInterpolationIssues CompatibleContours(const std::vector<TContour*>& a, const std::vector<TContour*>& b) {
  if (a.size() != b.size()) return {lciOutlines};
  const size_t n = a.size();
  for (size_t i = 0; i < n; ++i)
    if (a[i]->Count() != b[i]->Count()) return {lciOutlines, lciOutlineContourMismatch};
  for (size_t i = 0; i < n; ++i)
    if (!a[i]->CompatibleNodes(*b[i])) return {lciOutlineNodeType};
  for (size_t i = 0; i < n; ++i)
    if (!a[i]->CompatibleFlavour(*b[i])) return {lciOutlines, lciOutlineContourFlavour};
  for (size_t i = 0; i < n; ++i)
    if (a[i]->Closed() != b[i]->Closed()) return {lciOutlines};
  return {};
}

TInterpolationIssues TOutlineContours::Compatible(const TOutlineContours& o) const {
  // The view holds borrowed pointers, used only during the comparison.
  auto view = [](const TOutlineContours& c) {
    std::vector<TContour*> v;
    v.reserve(static_cast<size_t>(c.Count()));
    for (const auto& item : c.fItems) v.push_back(item.get());
    return v;
  };
  return CompatibleContours(view(*this), view(o));
}

}  // namespace vm::fe
