// Point location relative to one contour (inside test by crossings, on-outline test within a
// margin, cutting and bending a segment at a position) and the crossing test of two contours.
#include <cmath>

#include "fontengine/outlines/outlinecontours.h"

namespace vm::fe {

namespace {

// Only Y is compared, and the tolerance test comes first, so a point within SameValueTight of T's
// level is plSame and is not pushed above or below by rounding noise.
TPointLocation LocationOf(const TCoordinatePoint& p, const TCoordinatePoint& T) {
  if (SameValueTight(p.Y, T.Y)) return plSame;
  return p.Y > T.Y ? plAbove : plBelow;
}

// The location of the next point after aFrom that is not level with T.
TPointLocation NextLocation(const TContour& c, int32_t aFrom, const TCoordinatePoint& T) {
  // Only segment start points are examined. The walk runs from aFrom to the end, wraps round to
  // the front if needed, and stops at the first start that is off the level. If every start is
  // level, the result is neither above nor below.
  TContourIterationLocationNext v;
  v.Point = T;
  auto step = [&](const TContourSegment& s, bool& abort) {
    v.PointLocation = LocationOf(s.fPoint1, T);
    if (v.PointLocation == plAbove || v.PointLocation == plBelow) abort = true;
  };
  c.ForEachSegment(aFrom, c.Count() - 1, step);
  if (v.PointLocation != plAbove && v.PointLocation != plBelow) c.ForEachSegment(0, aFrom, step);
  return v.PointLocation;
}

TCoordinatePoint Clamped(const TCoordinatePoint& p) { return ClampPointToFontRange(p); }

}  // namespace

bool TContour::PointInContour(const TCoordinatePoint& aPoint, double aMargin) const {
  // The margin reaches only the outline test, because the inner test ignores its own margin
  // parameter. A point just outside the outline but within aMargin therefore counts as in the
  // contour.
  return PointInContourInternally(aPoint, aMargin) || PointOnOutline(aPoint, aMargin);
}

// Lays a horizontal line through the point and counts the crossings to its left; an odd count
// means inside. In a square from 0 to 10, the point (5,5) has one crossing on its left and is
// inside. A point between the two arms of a U has two and is outside.
bool TContour::PointInContourInternally(const TCoordinatePoint& aPoint, double) const {
  if (Count() <= 2) return false;
  if (!TIntersecting::PointInRect(CalculateFullBoundingBox(), aPoint)) return false;
  // The extremes go into a copy because this const method must leave the contour's own points
  // alone. With Local set, each extreme counts, so a curve piece in the copy does not turn back in
  // Y between its ends. Comparing the levels of those ends then shows whether the path passes the
  // line.
  TContour copy(fBezierCurve);
  copy.Assign(*this);
  copy.InsertOnCurveExtremePoints(true, nullptr, true, false, TDoubleRect{});
  TContourIterationPointInContour v;
  v.Point = aPoint;
  v.VertLineDouble = {TCoordinatePoint{-5000000, aPoint.Y}, TCoordinatePoint{5000000, aPoint.Y}};
  copy.ForEachSegment([&](const TContourSegment& S, bool&) {
    if (S.SameLocation()) return;
    const TPointLocation locStart = LocationOf(S.fPoint1, aPoint);
    const TPointLocation locNext = NextLocation(copy, S.LastIndex, aPoint);
    TCoordinateList exclusions;
    // The start is excluded because the preceding segment reports the same joint as its end;
    // otherwise a line through a joint would be counted twice.
    exclusions.push_back(S.fPoint1);
    std::vector<TCoordinatePoint> crossings;
    bool curve = false;
    size_t curveMatches = 0;
    if (S.SegmentType == stLine) {
      TCoordinatePoint x;
      if (TIntersecting::IntersectingLines(S.ToLine(), v.VertLineDouble, &exclusions, x)) crossings.push_back(x);
    } else if (S.SegmentType == stQuadratic || S.SegmentType == stCubic) {
      curve = true;
      TIntersectingLineBezier lb;
      if (S.SegmentType == stQuadratic)
        TIntersecting::IntersectingBezierWithDoubleLine(S.ToBezierRecQuadratic(), v.VertLineDouble, &exclusions, nullptr, lb);
      else
        TIntersecting::IntersectingBezierCubicWithDoubleLine(S.ToBezierRecCubic(), v.VertLineDouble, &exclusions, nullptr, lb);
      for (const auto& m : lb.Match) crossings.push_back(m.CrossPoint);
      curveMatches = lb.Match.size();
    }
    for (const TCoordinatePoint& X : crossings) {
      // A crossing at the segment's end counts only if the path passes through the level. Start
      // below and next point above counts; start below and next point below is a peak that just
      // touches, and does not. A segment lying on the level starts as plSame and adds nothing at
      // its end, since the segment before it has already looked past it through NextLocation.
      bool atEnd = TIntersecting::SamePoint(X, S.LastPoint(), 1e-7);
      if (curve) atEnd = atEnd && curveMatches < 2;
      const bool counted = atEnd ? (locStart != plSame && locStart != locNext) : true;
      if (!counted) continue;
      // A crossing exactly at the point's X goes to the left side, and LeftCount alone decides the
      // result.
      if (X.X <= aPoint.X)
        ++v.LeftCount;
      else
        ++v.RightCount;
    }
  });
  return (v.LeftCount % 2) == 1;
}

namespace {

// The nearest point of one segment within the visitor's margin: found, point, parameter.
bool NearestOnSegment(const TContourSegment& s, const TCoordinatePoint& P, double aMargin, TCoordinatePoint& aPoint,
                      double& aT) {
  switch (s.SegmentType) {
    case stLine: {
      const auto r = TIntersecting::FindNearestPointOnLine(s.ToLine(), P, aMargin, {});
      if (!r.Found) return false;
      aPoint = r.PointOnCurve;
      const double len = TIntersecting::LineLength(s.ToLine());
      // The parameter of a line is the share of its length before the nearest point: from (0,0) to
      // (10,0), the point (4,0) gives 0.4. A zero length gives 0 instead of a division by zero.
      aT = len > 0 ? TIntersecting::DistanceBetweenPoints(s.fPoint1, aPoint) / len : 0;
      return true;
    }
    case stQuadratic: {
      const auto r = TIntersecting::FindNearestPointOnBezierMargin(s.ToBezierRecQuadratic(), P, 0, 1, aMargin, {});
      if (!r.Found) return false;
      aPoint = r.PointOnCurve;
      aT = r.TPossible;
      return true;
    }
    case stCubic: {
      const auto r = TIntersecting::FindNearestPointOnBezierCubicMargin(s.ToBezierRecCubic(), P, 0, 1, aMargin, {});
      if (!r.Found) return false;
      aPoint = r.PointOnCurve;
      aT = r.T;
      return true;
    }
    default: return false;
  }
}

}  // namespace

bool TContour::PointOnOutline(const TCoordinatePoint& aPoint, double aMargin) const {
  if (Count() <= 1) return false;
  // The box covers the control points too, and a Bezier curve stays within the hull of its control
  // points. A point outside the widened box is thus farther than the margin from the whole
  // outline.
  if (!TIntersecting::PointInRect(TIntersecting::BoundingBoxAddMargin(CalculateFullBoundingBox(), aMargin), aPoint))
    return false;
  TContourIterationPointOnOutline v;
  v.Point = aPoint;
  v.Margin = aMargin;
  ForEachSegment([&](const TContourSegment& s, bool& abort) {
    if (s.SameLocation()) return;
    TCoordinatePoint p;
    double t;
    if (NearestOnSegment(s, v.Point, v.Margin, p, t)) {
      v.Found = true;
      // The first segment within the margin settles a yes-or-no question, so no nearer one is
      // looked for.
      abort = true;
    }
  });
  return v.Found;
}

// Cuts the first segment found within aMargin of aPos at its nearest point, giving the outline an
// on-curve point there. The first hit wins, even if a later segment is nearer. aPointIndex is
// written only when the result is true.
bool TContour::SplitContourSegmentAtPos(const TCoordinatePoint& aPos, double aMargin, int32_t& aPointIndex) {
  if (Count() < 2) return false;
  // A negative margin skips this quick rejection and reaches the nearest-point search unchanged.
  if (aMargin >= 0 &&
      !TIntersecting::PointInRect(TIntersecting::BoundingBoxAddMargin(CalculateFullBoundingBox(), aMargin), aPos))
    return false;
  TContourIterationPointOnOutline v;
  v.Point = aPos;
  v.Margin = aMargin;
  v.Process = true;
  // The walk reads copies; the cut changes the contour after it has stopped.
  TContourSegment hit;
  TCoordinatePoint nearest;
  double t = 0;
  ForEachSegment([&](const TContourSegment& s, bool& abort) {
    if (s.SameLocation()) return;
    if (NearestOnSegment(s, v.Point, v.Margin, nearest, t)) {
      v.Found = true;
      hit = s;
      abort = true;
    }
  });
  if (!v.Found) return false;
  const int32_t i = hit.FirstIndex;
  switch (hit.SegmentType) {
    case stLine: {
      InsertNewCoordinatePoint(i + 1, nearest, true);
      v.PointIndex = i + 1;
      break;
    }
    case stQuadratic: {
      const TBezierQuadraticSplit sp = SplitQuadraticAt(hit.ToBezierRecQuadratic(), t);
      // The old points are held as pointers before anything is inserted, because insertions shift
      // the indexes. A virtual end is implied by its neighbours and has no stored point to remove;
      // the split writes it as a real on-curve point.
      std::vector<TTrueTypePoint*> remove;
      if (!hit.FirstPointVirtual()) remove.push_back(RealPoint(i));
      remove.push_back(RealPoint(i + 1));
      if (!hit.LastPointVirtual()) remove.push_back(RealPoint(hit.LastIndex));
      // Each insertion goes to i + 1 and pushes the earlier ones back, so the new points must go
      // in from last to first. A half that is straight gets no control point and becomes a line.
      InsertNewCoordinatePoint(i + 1, Clamped(sp.Points[4]), true);
      if (!sp.RightIsStraight()) InsertNewCoordinatePoint(i + 1, Clamped(sp.Points[3]), false);
      TTrueTypePoint* M = InsertNewCoordinatePoint(i + 1, sp.Points[2], true);
      if (!sp.LeftIsStraight()) InsertNewCoordinatePoint(i + 1, Clamped(sp.Points[1]), false);
      InsertNewCoordinatePoint(i + 1, Clamped(sp.Points[0]), true);
      for (TTrueTypePoint* p : remove) Remove(p);
      // The index is looked up after the removal, which shifts it again. With i = 4 and real ends,
      // the new points take 5 to 9 and the cut point sits at 7; removing old point 4 brings it to
      // 6. An old end point at index 0 would lower it once more.
      v.PointIndex = IndexOf(M);
      break;
    }
    case stCubic: {
      const TBezierCubicSplit sp = SplitCubicAt(hit.ToBezierRecCubic(), t);
      std::vector<TTrueTypePoint*> remove = {RealPoint(i), RealPoint(i + 1), RealPoint(i + 2), RealPoint(i + 3)};
      InsertNewCoordinatePoint(i + 1, Clamped(sp.Points[6]), true);
      if (!sp.RightIsStraight()) {
        InsertNewCoordinatePoint(i + 1, Clamped(sp.Points[5]), false);
        InsertNewCoordinatePoint(i + 1, Clamped(sp.Points[4]), false);
      }
      TTrueTypePoint* M = InsertNewCoordinatePoint(i + 1, Clamped(sp.Points[3]), true);
      if (!sp.LeftIsStraight()) {
        InsertNewCoordinatePoint(i + 1, Clamped(sp.Points[2]), false);
        InsertNewCoordinatePoint(i + 1, Clamped(sp.Points[1]), false);
      }
      InsertNewCoordinatePoint(i + 1, Clamped(sp.Points[0]), true);
      for (TTrueTypePoint* p : remove) Remove(p);
      v.PointIndex = IndexOf(M);
      break;
    }
    default: return false;
  }
  aPointIndex = v.PointIndex;
  return true;
}

// Bends the segment under aPosStart towards aPosEnd while its two ends keep their places. Each
// false return comes before the first change, so a refused move leaves the contour as it was.
bool TContour::PerformSegmentMove(const TCoordinatePoint& aPosStart, const TCoordinatePoint& aPosEnd, double aMargin) {
  if (Count() < 2) return false;
  if (aMargin >= 0 &&
      !TIntersecting::PointInRect(TIntersecting::BoundingBoxAddMargin(CalculateFullBoundingBox(), aMargin), aPosStart))
    return false;
  if (!IsFinitePoint(aPosStart) || !IsFinitePoint(aPosEnd)) return false;
  TContourSegment hit;
  TCoordinatePoint nearest;
  double t = 0;
  bool found = false;
  ForEachSegment([&](const TContourSegment& s, bool& abort) {
    if (s.SameLocation()) return;
    if (NearestOnSegment(s, aPosStart, aMargin, nearest, t)) {
      found = true;
      hit = s;
      abort = true;
    }
  });
  if (!found) return false;
  // The bend divides by t, 1 - t and r (zero at both ends): a grab at a segment's very end has no
  // defined bend and is refused rather than moving points to infinity.
  if (!std::isfinite(t) || t <= 1e-9 || t >= 1 - 1e-9) return false;
  const int32_t i = hit.FirstIndex;
  const TCoordinatePoint delta{aPosEnd.X - aPosStart.X, aPosEnd.Y - aPosStart.Y};
  // The point of a quadratic at t equals s2 * C + (1 - s2) * control, where C is the mix of the
  // two ends weighted by u and 1 - u. Solving this for the control point makes the new curve pass
  // through aPosEnd at t.
  const double s2 = t * t + (1 - t) * (1 - t);
  const double u = (1 - t) * (1 - t) / s2, r = std::fabs((s2 - 1) / s2);
  const TCoordinatePoint A = hit.fPoint1, B = hit.LastPoint();
  const TCoordinatePoint C{u * A.X + (1 - u) * B.X, u * A.Y + (1 - u) * B.Y};
  // For A = (0,0), B = (10,0), t = 0.5 and aPosEnd = (5,5), s2 is 0.5, r is 1 and C is (5,0), so
  // the control point becomes (5,10). The curve then passes (5,5) at its middle.
  const TCoordinatePoint control{aPosEnd.X - (C.X - aPosEnd.X) / r, aPosEnd.Y - (C.Y - aPosEnd.Y) / r};
  switch (hit.SegmentType) {
    case stLine:
      if (fBezierCurve == bcCubicCFF) {
        // A cubic has two control points, so one target does not fix them; each takes a share of
        // the drag that grows as the grab nears its end. At t = 0.5 both move by 1.2 times delta,
        // at t = 0.25 by 2.4 and 0.8 times.
        const TCoordinatePoint m1 = MidPoint(A, nearest), m2 = MidPoint(nearest, B);
        const TCoordinatePoint c1{m1.X + 0.6 / t * delta.X, m1.Y + 0.6 / t * delta.Y};
        const TCoordinatePoint c2{m2.X + 0.6 / (1 - t) * delta.X, m2.Y + 0.6 / (1 - t) * delta.Y};
        InsertNewCoordinatePoint(i + 1, Clamped(c1), false);
        InsertNewCoordinatePoint(i + 2, Clamped(c2), false);
      } else {
        InsertNewCoordinatePoint(i + 1, Clamped(control), false);
      }
      break;
    case stQuadratic: {
      TTrueTypePoint* ctl = RealPoint(i + 1);
      ctl->Coordinate = Clamped(control);
      // An implied end is the midpoint of two control points and would slide along with the one
      // just moved. Storing A and B, copied before the change, as real points pins the ends and
      // keeps the neighbouring curves in shape.
      if (hit.FirstPointVirtual()) InsertNewCoordinatePointBefore(ctl, Clamped(A), true);
      if (hit.LastPointVirtual()) InsertNewCoordinatePointAfter(ctl, Clamped(B), true);
      break;
    }
    case stCubic: {
      TTrueTypePoint* c1 = RealPoint(i + 1);
      TTrueTypePoint* c2 = RealPoint(i + 2);
      c1->Coordinate = Clamped({c1->Coordinate.X + 0.6 / t * delta.X, c1->Coordinate.Y + 0.6 / t * delta.Y});
      c2->Coordinate =
          Clamped({c2->Coordinate.X + 0.6 / (1 - t) * delta.X, c2->Coordinate.Y + 0.6 / (1 - t) * delta.Y});
      break;
    }
    default: return false;
  }
  return true;
}

// Sorts one meeting point into crossing or touch. Only a crossing sets Intersecting; a touch is
// merely listed, and only if the caller gave a list for it.
void TContourIterationIntersecting::ProcessMatch(const TCoordinatePoint& X, const TContourSegment& S1,
                                                 const TContourSegment& S2) {
  // A cross area around X on one segment: its neighbour points on both sides. A single point or
  // an undefined segment forms none, and the meeting is then taken as a crossing.
  auto area = [&X](const TContourSegment& S, TCrossArea& a) {
    if (S.SegmentType == stLine) {
      // At a joint the outline goes on in the adjoining segment, so one side of the area has to
      // come from there. Without it, passing through a corner could not be told from touching it.
      if (S.PointIsFirst(X))
        a = {S.GetPrevSegment().PointCloseToEnd(), X, S.GetPoint2()};
      else if (S.PointIsLast(X))
        a = {S.PointCloseToEnd(), X, S.GetNextSegment().PointCloseToStart()};
      else
        a = {S.GetPoint1(), X, S.GetPoint2()};
      return true;
    }
    // A meeting inside a curve, away from both ends, forms no area and so counts as a crossing.
    if (S.SegmentType == stQuadratic || S.SegmentType == stCubic) {
      if (S.PointIsFirst(X)) {
        a = {S.GetPrevSegment().PointCloseToEnd(), X, S.PointCloseToStart()};
        return true;
      }
      if (S.PointIsLast(X)) {
        a = {S.PointCloseToEnd(), X, S.GetNextSegment().PointCloseToStart()};
        return true;
      }
    }
    return false;
  };
  TCrossArea a1, a2;
  const bool touching = area(S1, a1) && area(S2, a2) && TIntersecting::TouchingCrossAreas(a1, a2);
  if (touching) {
    if (TouchingPoints) TouchingPoints->AddCoordinateUnique(X);
  } else {
    Intersecting = true;
    if (TheIntersectingPoints) TheIntersectingPoints->AddCoordinateUnique(X);
  }
}

// Compares each segment of this contour with each of the other and returns true only for a
// crossing. Touches alone give false, and so does a contour that lies inside the other without
// meeting it.
bool TContour::OverlapsWithContourInternally(const TContour& aContour, bool aFindAllIntersections,
                                            TCoordinateList* aIntersectingPoints,
                                            TCoordinateList* aTouchingPoints) const {
  if (!TIntersecting::OverlappingBoundingBoxesReal(CalculateFullBoundingBox(), aContour.CalculateFullBoundingBox()))
    return false;
  TContourIterationIntersecting v;
  v.Init();
  v.Contour = &aContour;
  v.FindAllIntersections = aFindAllIntersections;
  v.TheIntersectingPoints = aIntersectingPoints;
  v.TouchingPoints = aTouchingPoints;
  ForEachSegment([&](const TContourSegment& A, bool& abortA) {
    v.Segment = A;
    aContour.ForEachSegment([&](const TContourSegment& B, bool&) {
      TCoordinateList ex;
      // Both segments can come from the same contour in a self test. A segment is not compared
      // with itself, and the joint shared by two neighbours is excluded, since they meet there by
      // construction.
      if (B.Source == A.Source) {
        if (A.FirstIndex == B.FirstIndex) return;
        if (A.FirstIndex == B.LastIndex) ex.push_back(A.fPoint1);
        if (A.LastIndex == B.FirstIndex) ex.push_back(A.LastPoint());
      }
      // A stored start point is left to the segment that ends there, which keeps a joint from
      // being reported by both of its segments.
      if (!A.FirstPointVirtual()) ex.push_back(A.fPoint1);
      if (!B.FirstPointVirtual()) ex.push_back(B.fPoint1);
      const TSegmentType ta = A.SegmentType, tb = B.SegmentType;
      if (ta == stPoint || tb == stPoint) return;
      if (ta == stLine && tb == stLine) {
        TCoordinatePoint x;
        if (TIntersecting::IntersectingLines(A.ToLine(), B.ToLine(), &ex, x)) v.ProcessMatch(x, A, B);
        return;
      }
      if (ta == stLine || tb == stLine) {
        const TContourSegment& line = ta == stLine ? A : B;
        const TContourSegment& curve = ta == stLine ? B : A;
        TIntersectingLineBezier lb;
        if (curve.SegmentType == stQuadratic)
          TIntersecting::IntersectingBezierWithDoubleLine(curve.ToBezierRecQuadratic(), line.ToLine(), &ex,
                                                          v.TheIntersectingPoints, lb);
        else
          TIntersecting::IntersectingBezierCubicWithDoubleLine(curve.ToBezierRecCubic(), line.ToLine(), &ex,
                                                               v.TheIntersectingPoints, lb);
        for (const auto& m : lb.Match) v.ProcessMatch(m.CrossPoint, line, curve);
        return;
      }
      TIntersectingBeziers bz;
      const TContourSegment* first = &B;
      const TContourSegment* second = &A;
      if (ta == stQuadratic && tb == stQuadratic) {
        TIntersecting::IntersectingBeziers(B.ToBezierRecQuadratic(), A.ToBezierRecQuadratic(), &ex,
                                           v.TheIntersectingPoints, bz);
      } else if (ta == stCubic && tb == stCubic) {
        TIntersecting::IntersectingBeziersCubic(B.ToBezierRecCubic(), A.ToBezierRecCubic(), &ex, v.TheIntersectingPoints,
                                                bz);
      } else {
        // The mixed call takes the quadratic first and the cubic second, so the pair is ordered by
        // type here, whichever contour each comes from.
        first = ta == stQuadratic ? &A : &B;
        second = ta == stQuadratic ? &B : &A;
        TIntersecting::IntersectingBezierQuadraticCubic(first->ToBezierRecQuadratic(), second->ToBezierRecCubic(), &ex,
                                                        v.TheIntersectingPoints, bz);
      }
      for (const auto& m : bz.Match) v.ProcessMatch(m.CrossPoint, *first, *second);
    });
    // The walk stops only between segments of this contour, so several points may be listed even
    // when one crossing would do.
    if (v.Intersecting && !aFindAllIntersections) abortA = true;
  });
  return v.Intersecting;
}

bool TContour::SelfIntersecting(TCoordinateList* aIntersectingPoints) const {
  return OverlapsWithContourInternally(*this, true, aIntersectingPoints, nullptr);
}

}  // namespace vm::fe
