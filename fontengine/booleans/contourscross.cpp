// Crossing detection between contours of the combination engine: every place where two contours
// meet becomes an on-curve point in both (curves split exactly at the crossing's parameter), the two
// points are linked, and a real crossing is told from a touch. A contour that crosses itself is split
// into simple loops.
#include <algorithm>
#include <cmath>

#include "fontengine/booleans/contoursmsi.h"
#include "fontengine/outlines/intersecting.h"

namespace vm::fe {

namespace {

// The weights are 1 - t and t, so t = 0 gives a and t = 1 gives b exactly, with no rounding
// residue from a difference b - a.
TCoordinatePoint Lerp(const TCoordinatePoint& a, const TCoordinatePoint& b, double t) {
  return {(1 - t) * a.X + t * b.X, (1 - t) * a.Y + t * b.Y};
}

// The new point goes in at index + 1, so points after it move up by one. Ownership passes to the
// contour when Insert has counted the point; until then the unique_ptr frees it if Insert throws.
TTrueTypePointMSI* InsertAfter(TContourMSI* c, int32_t index, const TCoordinatePoint& p, bool onCurve) {
  auto n = std::make_unique<TTrueTypePointMSI>(ClampPointToFontRange(p), onCurve);
  c->Insert(index + 1, n.get());
  return n.release();
}

// Puts the crossing X into the segment's contour and returns the contour point that stands for it
// (nil when the segment has no real start point to insert after).
TTrueTypePointMSI* PlaceCrossing(const TContourMSISegment& s, const TCoordinatePoint& X, double t, bool exactEnd) {
  // Only the segment's last point is tested for reuse. The start points are on the exclude list of
  // IntersectSegmentCallback, so a crossing at a vertex is met as the end of the segment before
  // it. With exactEnd, IsEqual replaces the SamePointEx comparison.
  TContourMSI* c = s.Source;
  if (s.PointMSILast && (exactEnd ? s.PointMSILast->Coordinate.IsEqual(X)
                                  : TIntersecting::SamePointEx(s.PointMSILast->Coordinate, X))) {
    // AssignTo and AddToContours leave virtual points out. A midpoint that now carries a crossing
    // has to be written, so it loses that mark.
    s.PointMSILast->MarkReal();
    return s.PointMSILast;
  }
  if (!s.PointMSIFirst) return nullptr;
  const int32_t i0 = c->IndexOf(s.PointMSIFirst);
  if (i0 < 0) return nullptr;
  switch (s.SegmentType) {
    case stLine:
      return InsertAfter(c, i0, X, true);
    case stQuadratic: {
      // An end may be a virtual midpoint, implied by the control points on both sides. The split
      // below moves the control point, so the implied place would shift; marking the ends real
      // pins them where they are.
      s.PointMSIFirst->MarkReal();
      if (s.PointMSILast) s.PointMSILast->MarkReal();
      // Fetched before anything is inserted, because the inserts below shift the indices after i0.
      TTrueTypePointMSI* ctl = c->RealPoint(i0 + 1);
      // One de Casteljau step. With points (0,0), (10,20), (20,0) and t = 0.5, q1 is (5,10) and r1
      // is (15,10); the contour then reads start, q1, X, r1, end. The existing control point is
      // reused for the second half, so just two points are added.
      const TCoordinatePoint q1 = Lerp(s.fPoint1, s.fPoint2, t), r1 = Lerp(s.fPoint2, s.fPoint3, t);
      ctl->Coordinate = ClampPointToFontRange(r1);
      InsertAfter(c, i0, q1, false);
      return InsertAfter(c, i0 + 1, X, true);
    }
    case stCubic: {
      s.PointMSIFirst->MarkReal();
      if (s.PointMSILast) s.PointMSILast->MarkReal();
      // Points[1] and Points[2] become the controls of the first half, Points[4] and Points[5]
      // those of the second. The joint itself is taken from X, so both contours get the same
      // coordinates there.
      const TBezierCubicSplit split = SplitCubicAt(s.ToBezierRecCubic(), t);
      // As in the quadratic case, both control points are looked up before the inserts move them.
      TTrueTypePointMSI* c1 = c->RealPoint(i0 + 1);
      TTrueTypePointMSI* c2 = c->RealPoint(i0 + 2);
      c1->Coordinate = ClampPointToFontRange(split.Points[4]);
      c2->Coordinate = ClampPointToFontRange(split.Points[5]);
      InsertAfter(c, i0, split.Points[1], false);
      InsertAfter(c, i0 + 1, split.Points[2], false);
      return InsertAfter(c, i0 + 2, X, true);
    }
    default:
      return nullptr;
  }
}

void Link(TContourMSIIterationIntersecting& it, const TCoordinatePoint& X, const TContourMSISegment& s1,
          const TContourMSISegment& s2, TTrueTypePointMSI* p1, TTrueTypePointMSI* p2) {
  // Ends already linked, for instance by EqualUnconnected, stop here and do not reach
  // ProcessMatch. That keeps Intersecting false for them, so the segment loop can move on instead
  // of retrying the same meeting point.
  if (!p1 || !p2 || p1->IsConnectedWithPoint(p2)) return;
  p1->ConnectToOtherContour(s2.Source, p2);
  p2->ConnectToOtherContour(s1.Source, p1);
  // The segments are copies taken before the split, so their fPoint values still describe the
  // whole pieces that met.
  it.ProcessMatch(X, s1, s2);
}

// Curve evaluation and derivative for the crossing refinement.
struct TCurveEval {
  // Held by reference: the segment must outlive the evaluator.
  const TContourMSISegment& s;
  TCoordinatePoint At(double t) const {
    if (s.SegmentType == stQuadratic) return QuadraticPointAt(s.fPoint1, s.fPoint2, s.fPoint3, t);
    if (s.SegmentType == stCubic) return CubicPointAt(s.fPoint1, s.fPoint2, s.fPoint3, s.fPoint4, t);
    return Lerp(s.fPoint1, s.fPoint2, t);
  }
  // The derivative is by the parameter and is not scaled to unit length, because the Newton step
  // needs its size as well as its direction. For a line it is constant.
  TCoordinatePoint Deriv(double t) const {
    const TCoordinatePoint &a = s.fPoint1, &b = s.fPoint2, &c = s.fPoint3, &d = s.fPoint4;
    if (s.SegmentType == stQuadratic)
      return {2 * (1 - t) * (b.X - a.X) + 2 * t * (c.X - b.X), 2 * (1 - t) * (b.Y - a.Y) + 2 * t * (c.Y - b.Y)};
    if (s.SegmentType == stCubic) {
      const double u = 1 - t;
      return {3 * u * u * (b.X - a.X) + 6 * u * t * (c.X - b.X) + 3 * t * t * (d.X - c.X),
              3 * u * u * (b.Y - a.Y) + 6 * u * t * (c.Y - b.Y) + 3 * t * t * (d.Y - c.Y)};
    }
    return {b.X - a.X, b.Y - a.Y};
  }
};

// The subdividing searches report a crossing to about a hundredth of a unit; a few Newton steps on
// the two segments put it where they really meet, so that a crossing at a vertex reuses the vertex
// and the pieces around it keep their true sides. The refined values are kept only when they meet
// more closely than the reported ones and stay on both segments.
void RefineCrossing(const TContourMSISegment& s1, const TContourMSISegment& s2, double& t1, double& t2,
                    TCoordinatePoint& X) {
  const TCurveEval e1{s1}, e2{s2};
  auto residual = [&](double a, double b) { return e1.At(a).Distance(e2.At(b)); };
  double a = t1, b = t2;
  const double before = residual(a, b);
  for (int k = 0; k < 8; ++k) {
    // Solves e1(a) - e2(b) = 0 by Cramer's rule on the two tangents. Take (0,0)-(10,0) and
    // (4,-5)-(4,5) with a = 0.3 and b = 0.4: fx = -1, fy = 1 and det = -100, so a becomes 0.4 and
    // b becomes 0.5, both at (4,0).
    const TCoordinatePoint p = e1.At(a), q = e2.At(b), da = e1.Deriv(a), db = e2.Deriv(b);
    const double fx = p.X - q.X, fy = p.Y - q.Y;
    const double det = da.X * -db.Y - (-db.X) * da.Y;
    // Parallel or vanishing tangents leave no unique step. The early return keeps the reported t1,
    // t2 and X, since they are written only at the very end.
    if (std::fabs(det) < 1e-12) return;
    a -= (fx * -db.Y - (-db.X) * fy) / det;
    b -= (da.X * fy - da.Y * fx) / det;
    // Written as a negated range test so that a NaN parameter also ends the refinement.
    if (!(a >= -1e-9 && a <= 1 + 1e-9 && b >= -1e-9 && b <= 1 + 1e-9)) return;
  }
  // Takes back the 1e-9 of slack that the loop allows beyond the ends.
  a = std::clamp(a, 0.0, 1.0);
  b = std::clamp(b, 0.0, 1.0);
  // A reported crossing with residual 0 cannot be improved and stays. A better one is still
  // refused if the two curves remain more than 1e-6 apart.
  if (!(residual(a, b) < before) || residual(a, b) > 1e-6) return;
  t1 = a;
  t2 = b;
  X = e1.At(a);
}

// The parameter of X along a line segment.
double LineParam(const TContourMSISegment& s, const TCoordinatePoint& X) {
  // Projects X onto the line and divides by the squared length, so on (0,0)-(10,0) the point (4,1)
  // gives 0.4. A line of zero length gives 0 instead of dividing by zero.
  const double dx = s.fPoint2.X - s.fPoint1.X, dy = s.fPoint2.Y - s.fPoint1.Y, l2 = dx * dx + dy * dy;
  return l2 > 0 ? std::clamp(((X.X - s.fPoint1.X) * dx + (X.Y - s.fPoint1.Y) * dy) / l2, 0.0, 1.0) : 0;
}

// Keeps the list free of repeats by a linear scan, which also makes the order of first insertion
// the order of the list.
void AddExclude(TCoordinateList& l, const TCoordinatePoint& p) {
  for (const auto& q : l)
    if (q == p) return;
  l.push_back(p);
}

}  // namespace

bool TContourMSIIterationIntersecting::EqualUnconnected(const TContourMSISegment& T) {
  // Tries the four pairings of end points and links equal ones in both directions. The result is
  // true whether or not a link was made.
  const TContourMSISegment& S = Segment;
  TTrueTypePointMSI* sp[2] = {S.PointMSIFirst, S.PointMSILast};
  TTrueTypePointMSI* tp[2] = {T.PointMSIFirst, T.PointMSILast};
  for (TTrueTypePointMSI* a : sp)
    for (TTrueTypePointMSI* b : tp) {
      // An end is null where the segment has a virtual point that is not stored in the contour;
      // such an end cannot be linked.
      if (!a || !b || !a->IsEqual(*b) || a->IsConnectedWithPoint(b)) continue;
      a->ConnectToOtherContour(T.Source, b);
      b->ConnectToOtherContour(S.Source, a);
    }
  return true;
}

namespace {

bool BuildArea(const TContourMSISegment& s, const TCoordinatePoint& X, TCrossArea& area) {
  // The area is a short path through X: a point before it, X, and a point after it. When X is an
  // end of the segment, the missing side comes from the neighbouring segment, as the segment alone
  // does not show which way the outline continues.
  const bool first = s.PointIsFirst(X), last = s.PointIsLast(X);
  if (s.SegmentType == stLine) {
    if (first) {
      area = {s.GetPrevSegment().PointCloseToEnd(), X, s.GetPoint2()};
    } else if (last) {
      area = {s.PointCloseToEnd(), X, s.GetNextSegment().PointCloseToStart()};
    } else {
      area = {s.GetPoint1(), X, s.GetPoint2()};
    }
    return true;
  }
  if (s.SegmentType == stQuadratic || s.SegmentType == stCubic) {
    if (first) {
      area = {s.GetPrevSegment().PointCloseToEnd(), X, s.PointCloseToStart()};
      return true;
    }
    if (last) {
      area = {s.PointCloseToEnd(), X, s.GetNextSegment().PointCloseToStart()};
      return true;
    }
  }
  // A crossing in the interior of a curve gives no area, and ProcessMatch then counts it as a real
  // crossing without a touch test.
  return false;
}

}  // namespace

void TContourMSIIterationIntersecting::ProcessMatch(const TCoordinatePoint& X, const TContourMSISegment& s1,
                                                    const TContourMSISegment& s2) {
  // By now the points are in both contours and linked; this step only decides how the meeting
  // counts. A touch leaves Intersecting unset, so the search goes on with the next segment of the
  // other contour.
  TCrossArea a1, a2;
  if (BuildArea(s1, X, a1) && BuildArea(s2, X, a2) && TIntersecting::TouchingCrossAreas(a1, a2)) {
    AddExclude(TouchingPoints, X);
    return;
  }
  // This flag aborts the running iteration and makes PrepairConnectionsBetweenTwoContours take the
  // same start index again.
  Intersecting = true;
  AddExclude(TheIntersectingPoints, X);
}

void TContourMSIList::IntersectSegmentCallback(const TContourMSISegment& T, TContourMSIIterationIntersecting& it,
                                               bool& Abort) {
  const TContourMSISegment S = it.Segment;
  // Two segments whose control boxes lie apart can neither cross nor share an end point: skip them
  // before any list is built (most pairs of a long contour).
  {
    // A Bezier curve stays within the hull of its control points, so their box surely contains it.
    // For a line only the first two points count; the other fields are not part of it.
    auto box = [](const TContourMSISegment& g, double& l, double& b, double& r, double& t) {
      const TCoordinatePoint p[4] = {g.fPoint1, g.fPoint2, g.fPoint3, g.fPoint4};
      const int n = g.SegmentType == stCubic ? 4 : g.SegmentType == stQuadratic ? 3 : 2;
      l = r = p[0].X;
      b = t = p[0].Y;
      for (int k = 1; k < n; ++k) {
        l = std::min(l, p[k].X);
        r = std::max(r, p[k].X);
        b = std::min(b, p[k].Y);
        t = std::max(t, p[k].Y);
      }
    };
    double l1, b1, r1, t1, l2, b2, r2, t2;
    box(S, l1, b1, r1, t1);
    box(T, l2, b2, r2, t2);
    // The margin keeps near contacts in play: boxes with edges at 10 and 10.005 are still
    // compared, while 10 and 10.02 are skipped.
    const double m = 0.01;
    if (l1 > r2 + m || l2 > r1 + m || b1 > t2 + m || b2 > t1 + m) return;
  }
  TCoordinateList excludes;
  // Within one contour a segment is not tested against itself, and the joint of two neighbours is
  // not a crossing. The joint is excluded by coordinates, which also covers a virtual joint that
  // has no stored point.
  if (S.Source == T.Source) {
    if (S.FirstIndex == T.FirstIndex) return;
    if (T.LastIndex == S.FirstIndex) excludes.push_back(S.GetPoint1());
    if (S.LastIndex == T.FirstIndex) AddExclude(excludes, S.LastPoint());
  }
  // Must come before the search: Link then finds coincident ends already connected and does not
  // report them as new crossings.
  it.EqualUnconnected(T);
  // A crossing at a start point is left to the segment that ends there, so one vertex is not
  // handled from both sides.
  if (S.PointMSIFirst) AddExclude(excludes, S.PointMSIFirst->Coordinate);
  if (T.PointMSIFirst) AddExclude(excludes, T.PointMSIFirst->Coordinate);

  auto lineCurve = [&](const TContourMSISegment& line, const TContourMSISegment& curve) {
    TIntersectingLineBezier coll;
    if (curve.SegmentType == stQuadratic)
      TIntersecting::IntersectingBezierWithDoubleLine(curve.ToBezierRecQuadratic(), line.ToLine(), &excludes,
                                                      &it.TheIntersectingPoints, coll);
    else
      TIntersecting::IntersectingBezierCubicWithDoubleLine(curve.ToBezierRecCubic(), line.ToLine(), &excludes,
                                                           &it.TheIntersectingPoints, coll);
    if (!coll.FoundIt()) return;
    // Just the first match is used. After a real crossing the contours have changed, and the retry
    // of this segment looks for the next one on the shortened piece.
    TCoordinatePoint X = coll.Match.front().CrossPoint;
    // The search gives a parameter for the curve only, so the line's is derived from X.
    double t = coll.Match.front().CrossT, tl = LineParam(line, X);
    RefineCrossing(line, curve, tl, t, X);
    // A line is split at X itself, hence the 0 in place of a parameter.
    TTrueTypePointMSI* p1 = PlaceCrossing(line, X, 0, false);
    TTrueTypePointMSI* p2 = PlaceCrossing(curve, X, t, curve.SegmentType == stQuadratic);
    Link(it, X, line, curve, p1, p2);
  };
  auto curveCurve = [&](const TContourMSISegment& c1, const TContourMSISegment& c2) {
    TIntersectingBeziers coll;
    if (c1.SegmentType == stQuadratic)
      TIntersecting::IntersectingBeziers(c1.ToBezierRecQuadratic(), c2.ToBezierRecQuadratic(), &excludes,
                                         &it.TheIntersectingPoints, coll);
    else
      TIntersecting::IntersectingBeziersCubic(c1.ToBezierRecCubic(), c2.ToBezierRecCubic(), &excludes,
                                              &it.TheIntersectingPoints, coll);
    if (!coll.FoundIt()) return;
    auto m = coll.Match.front();
    RefineCrossing(c1, c2, m.CrossT1, m.CrossT2, m.CrossPoint);
    TTrueTypePointMSI* p1 = PlaceCrossing(c1, m.CrossPoint, m.CrossT1, false);
    TTrueTypePointMSI* p2 = PlaceCrossing(c2, m.CrossPoint, m.CrossT2, false);
    Link(it, m.CrossPoint, c1, c2, p1, p2);
  };

  // This check follows the box test, so a cubic and a quadratic that lie well apart do not raise
  // the error.
  const TSegmentType a = S.SegmentType, b = T.SegmentType;
  if ((a == stQuadratic && b == stCubic) || (a == stCubic && b == stQuadratic))
    throw EContourCombine("Cannot combine cubic with quadratic curves");
  if (a == stLine && b == stLine) {
    TCoordinatePoint X;
    if (TIntersecting::IntersectingLines(S.ToLine(), T.ToLine(), &excludes, X)) {
      TTrueTypePointMSI* p1 = PlaceCrossing(S, X, 0, false);
      TTrueTypePointMSI* p2 = PlaceCrossing(T, X, 0, false);
      Link(it, X, S, T, p1, p2);
    }
  } else if (a == stLine && (b == stQuadratic || b == stCubic)) {
    lineCurve(S, T);
  } else if ((a == stQuadratic || a == stCubic) && b == stLine) {
    lineCurve(T, S);
  } else if ((a == stQuadratic || a == stCubic) && a == b) {
    curveCurve(T, S);
  }
  Abort = it.Intersecting;
}

bool TContourMSIList::PrepairConnectionsBetweenTwoContours(TContourMSI* A, TContourMSI* B, int32_t aMaxCount,
                                                           bool aOpen) {
  TContourMSIIterationIntersecting it;
  int32_t i = 0;
  while (i < A->Count()) {
    CheckTimeout();
    const int32_t s = i;
    // GetSegment moves i on to the start of the next segment, which is why s keeps the old index
    // for a retry.
    const TContourMSISegment seg = A->GetSegment(i);
    // For an open contour the segment that brings i to the end of the list is the closing one, and
    // it takes no part.
    if (aOpen && i >= A->Count()) break;
    if (seg.SegmentType == stLine || seg.SegmentType == stQuadratic || seg.SegmentType == stCubic) {
      it.Init();
      it.Segment = seg;
      B->IterateSegments([&](const TContourMSISegment& T, bool& Abort) { IntersectSegmentCallback(T, it, Abort); });
      // If the line from point 2 to point 3 was cut, the new point is now number 3. Going back to
      // 2 tests the first part again, and the rest follows when i moves on.
      if (it.Intersecting) i = s;
    }
    // Retries add points, so the count of B bounds the work; passing the limit is reported as
    // failure.
    if (B->Count() > aMaxCount) return false;
  }
  return true;
}

bool TContourMSIList::SplitSelfIntersecting(int32_t Index) {
  // Written as a loop over a stack of pieces still to split (the pieces of a piece are split
  // before its sibling), so that deeply self-crossing contours cannot exhaust the call stack.
  std::vector<TContourMSI*> pending{Items(Index)};
  bool first = true;
  while (!pending.empty()) {
    TContourMSI* A = pending.back();
    pending.pop_back();
    const int32_t index = IndexOf(A);
    // Pieces wait on the stack as plain pointers, so their place in the list is looked up afresh.
    if (index < 0) continue;
    // The limit is taken from the size before splitting: a contour of 10 points may grow to 20.
    // Failure on the first contour fails the call, while a later piece that fails is left unsplit.
    if (!PrepairConnectionsBetweenTwoContours(A, A, 2 * A->Count(), false)) {
      if (first) return false;
      continue;
    }
    first = false;
    int32_t iFound = -1, jFound = -1;
    for (int32_t i = 0; i < A->Count() && iFound < 0; ++i) {
      const int32_t j = A->GetIndexOfEqualPoint(*A, i, true);
      if (j >= 0) {
        iFound = i;
        jFound = j;
      }
    }
    // No on-curve point occurs twice, so this contour stays in the list as it is.
    if (iFound < 0) continue;
    auto piece = [&](int32_t from, int32_t to) {
      auto n = std::make_unique<TContourMSI>(A->BezierCurve());
      // The end point is left out because it equals the start. With 8 points and 2 equal to 5, the
      // pieces are 2, 3, 4 and 5, 6, 7, 0, 1.
      for (int32_t k = from; k != to; k = A->NextIndex(k)) n->Add(A->Items(k));
      n->InsertVirtualMidpoints();
      return n;
    };
    auto p1 = piece(iFound, jFound);
    auto p2 = piece(jFound, iFound);
    TContourMSI* piece1 = p1.get();
    TContourMSI* piece2 = p2.get();
    // The pieces share A's points, so they are added before A is deleted; otherwise the points
    // would go with it. Add appends at the end, so index still names A.
    Add(p1.release());
    Add(p2.release());
    Delete(index);
    pending.push_back(piece1);
    pending.push_back(piece2);
  }
  return true;
}

bool TContourMSIList::SplitSelfIntersectingContours() {
  // Runs from the end because splitting removes contour i and appends its pieces, which leaves the
  // lower indices untouched.
  for (int32_t i = Count() - 1; i >= 0; --i) {
    if (i >= Count()) continue;
    if (!SplitSelfIntersecting(i)) {
      for (TContourMSI* c : ContourList) c->ClearConnections();
      return false;
    }
  }
  // Pieces of one or two points are dropped, again from the end so that deletion does not skip
  // any.
  for (int32_t i = Count() - 1; i >= 0; --i)
    if (Items(i)->Count() < 3) Delete(i);
  // Links name contours that the splitting may have deleted, so none is kept past this call.
  for (TContourMSI* c : ContourList) c->ClearConnections();
  return true;
}

}  // namespace vm::fe
