// Contour repair and normalisation: duplicate knots, redundant and suspicious points, implied and
// missing points, start points, splitting curves and corner extension.
#include <cmath>

#include "fontengine/outlines/outlinecontours.h"

namespace vm::fe {

// MaxOn and MaxOff count only while the matching Allow flag is set; otherwise a point that leaves
// the line ends the run.
struct TContour::TRedundantOptions {
  bool AllowOnCurveDiagonals = false, AllowOffCurveDiagonals = false;
  double MaxOn = 0, MaxOff = 0;
};

namespace {

// Compares on the rounded grid, so X values 9.8 and 10.2 count as the same place although the
// stored coordinates stay unrounded.
bool RoundedEqual(const TTrueTypePoint* a, const TTrueTypePoint* b) {
  return TIntersecting::SameRoundedPoint(a->Coordinate, b->Coordinate);
}

double Dist(const TCoordinatePoint& a, const TCoordinatePoint& b) { return std::hypot(a.X - b.X, a.Y - b.Y); }

}  // namespace

// Reports without changing the contour. P is the last point that was not reported, so of two
// coinciding controls between on-curve points just the first is selected: with it out of the way,
// the second has on-curve neighbours on both sides and passes.
void TContour::CheckDuplicateKnots(int32_t aElementIndex, TPointSelection* aDuplicateKnots) const {
  const int32_t n = Count();
  if (fBezierCurve != bcQuadraticTTF || n <= 2) return;
  const TTrueTypePoint* P = Last();
  const TTrueTypePoint* C = First();
  for (int32_t i = 1; i <= n; ++i) {
    const TTrueTypePoint* N = fItems[static_cast<size_t>(i % n)];
    // An on-curve point is never selected, nor is a single control between two on-curve points,
    // since that one is needed to form the curve.
    const bool selected = !C->OnCurve && (!P->OnCurve || !N->OnCurve) && (RoundedEqual(C, P) || RoundedEqual(C, N));
    if (selected) {
      if (aDuplicateKnots) aDuplicateKnots->AddSelection(aElementIndex, i - 1);
    } else {
      P = C;
    }
    C = N;
  }
}

// Rewrites coinciding quadratic points so that the drawn shape stays the same to within rounding.
// Two controls on one spot imply an on-curve point there, which turns one of the adjoining curves
// into a straight line; the code writes that line out with real on-curve points. Returns true if
// anything changed.
bool TContour::FixDuplicateKnots() {
  if (fBezierCurve != bcQuadraticTTF || Count() < 3) return false;
  bool result = false;
  for (int32_t i = Count() - 1; i >= 0; --i) {
    TTrueTypePoint* P = RealPoint(i - 2);
    TTrueTypePoint* C = RealPoint(i - 1);
    TTrueTypePoint* N = RealPoint(i);
    if (!C->OnCurve && !N->OnCurve && RoundedEqual(C, N)) {
      if (P->OnCurve) {
        C->OnCurve = true;
      } else {
        // With P off-curve as well, the implied point between P and C must become real too. A
        // control at 0 followed by two at 10 becomes control 0, on-curve 5, on-curve 10, control
        // 10.
        InsertNewCoordinatePoint(IndexOf(N), C->Coordinate, true);
        C->Coordinate = MidPoint(P->Coordinate, N->Coordinate);
        C->OnCurve = true;
      }
      result = true;
    } else if (!P->OnCurve && !C->OnCurve && RoundedEqual(P, C)) {
      if (N->OnCurve) {
        C->OnCurve = true;
      } else {
        InsertNewCoordinatePoint(IndexOf(C), C->Coordinate, true);
        C->Coordinate = MidPoint(P->Coordinate, N->Coordinate);
        C->OnCurve = true;
      }
      result = true;
    } else if (!C->OnCurve && !N->OnCurve && RoundedEqual(C, P)) {
      // P is on-curve here, because the branch above takes the case where both are off-curve. The
      // curve from P to the implied point is a line, so its end becomes a real point halfway
      // between P and N.
      C->Coordinate = MidPoint(P->Coordinate, N->Coordinate);
      C->OnCurve = true;
      result = true;
    } else if (!P->OnCurve && !C->OnCurve && RoundedEqual(C, N)) {
      C->Coordinate = MidPoint(P->Coordinate, N->Coordinate);
      C->OnCurve = true;
      result = true;
    }
  }
  return result;
}

// Starts at an on-curve point found from a onwards and stretches the run from one on-curve point
// to the next while the points in between fit the chord. If there is no on-curve point, PassedStop
// is set at once so that the caller's loop ends.
TStraightRun TContour::FindStraightRun(int32_t a, int32_t stop, bool rounded, const TRedundantOptions& o) const {
  TStraightRun r;
  r.Clear();
  r.StartIndex = r.EndIndex = a;
  auto at = [&](int32_t i) {
    const TCoordinatePoint& p = fItems[static_cast<size_t>(i)]->Coordinate;
    return rounded ? TIntersecting::RoundPoint(p) : p;
  };
  const int32_t s = NextOnCurveIndex(a);
  if (s < 0) {
    r.PassedStop = true;
    return r;
  }
  r.StartIndex = s;
  int32_t e = NextOnCurveIndex(a + 1);
  r.EndIndex = e;
  if (e == stop) r.PassedStop = true;
  // Both searches land on one point when a is off-curve or the contour has a single on-curve
  // point. The empty run still carries an EndIndex from which the caller can go on.
  if (s == e) return r;
  const int32_t n = Count();
  // The index wraps, so a run may cross the start of the contour. Neighbouring on-curve points
  // have nothing between them and pass at once.
  auto lineOK = [&](int32_t from, int32_t to) {
    const TLineDouble L{at(from), at(to)};
    for (int32_t k = (from + 1) % n; k != to; k = (k + 1) % n) {
      const double d = TIntersecting::DistancePointToLine(at(k), L);
      if (d < 0.01) continue;
      if (fItems[static_cast<size_t>(k)]->OnCurve) {
        if (!(o.AllowOnCurveDiagonals && d <= o.MaxOn)) return false;
      } else if (!(o.AllowOffCurveDiagonals && d <= o.MaxOff)) {
        return false;
      }
    }
    return true;
  };
  if (lineOK(s, e)) {
    r.Found = true;
    // Each longer run is measured again from s over all its inner points, so small deviations
    // cannot add up unnoticed along a slow bend. Coming back to s means the contour has been taken
    // all the way round.
    for (int32_t guard = 0; guard <= n; ++guard) {
      r.EndIndex = e;
      if (e == stop) r.PassedStop = true;
      e = NextOnCurveIndex(e + 1);
      if (e == s || !lineOK(s, e)) break;
    }
  }
  // The stored coordinates are compared here, also when the run was searched on rounded ones.
  r.EndsCoincide = fItems[static_cast<size_t>(r.StartIndex)]->Coordinate.IsEqual(fItems[static_cast<size_t>(r.EndIndex)]->Coordinate);
  return r;
}

// Searches on exact and on rounded coordinates, because rounding can straighten a run or bend it.
// The rounded run wins if it alone was found, if only its ends coincide, or if it ends elsewhere
// and is at least as long.
TStraightRun TContour::FindRedundantRun(int32_t a, int32_t stop, const TRedundantOptions& o) const {
  const TStraightRun r0 = FindStraightRun(a, stop, false, o), r1 = FindStraightRun(a, stop, true, o);
  // Counts steps forward across the wrap: with 10 points, a run from 8 to 1 spans 10 - 8 + 1 = 3.
  auto span = [this](const TStraightRun& r) {
    return r.StartIndex <= r.EndIndex ? r.EndIndex - r.StartIndex : Count() - r.StartIndex + r.EndIndex;
  };
  if (!r0.Found && r1.Found) return r1;
  if (r0.Found && r1.Found && !r0.EndsCoincide &&
      (r1.EndsCoincide || (r0.EndIndex != r1.EndIndex && span(r1) >= span(r0))))
    return r1;
  return r0;
}

// The count goes up even when no selection is attached, so a caller can ask for the number alone.
void TContourIterationCheckRedundantPointsCubic::SetSuspiciousPoint(int32_t aIndex) {
  ++SuspiciousPointCount;
  if (SuspiciousPoints) SuspiciousPoints->AddSelection(ContourIndex, aIndex);
}

namespace {

double LineDist(const TCoordinatePoint& p, const TCoordinatePoint& a, const TCoordinatePoint& b) {
  return TIntersecting::DistancePointToLine(p, TLineDouble{a, b});
}

// The joint test of a curve end against a neighbouring line: Q is the curve's nearest point to the
// line's far end.
template <class Nearest>
bool SuspiciousJoint(const TCoordinatePoint& far, const TCoordinatePoint& l0, const TCoordinatePoint& l1,
                     const TCoordinatePoint& end, Nearest nearest) {
  // The line's far end has to lie along the curve's own control leg, l0 to l1, which means that
  // the line doubles back beside the curve instead of leading away from it.
  if (!(LineDist(far, l0, l1) < 0.2)) return false;
  if (!TIntersecting::PointInRectMargin(TIntersecting::MakeBoundingBox(l0, l1), far, 0.5)) return false;
  TCoordinatePoint Q;
  double d;
  if (!nearest(far, Q, d) || !(d < 2)) return false;
  // A nearest point on the leg or at the joint itself shows only that the two meet there, so the
  // curve must have left both.
  return LineDist(Q, l0, l1) > 0.001 && Dist(Q, end) > 0.001;
}

// Works on a copy, so rounding does not touch the contour. A quadratic reports at most one point,
// tried in the order control, start, end. A cubic may report both controls or, if neither fires,
// both ends.
void SuspiciousStep(TContourIterationCheckRedundantPointsCubic& v, const TContourSegment& seg) {
  TContourSegment s = seg;
  if (v.PointsRounded) s.RoundAll();
  if (s.SegmentType == stQuadratic) {
    const TBezierQuadratic q = s.ToBezierRecQuadratic();
    const TCoordinatePoint &A = q.PointA, &B = q.PointB, &C = q.PointC;
    // Finds a control that is in line with the chord but overshoots it. With A at 0, B at 10 and C
    // at 4 on one line, 4 + 0.5 is less than the leg of 10, so B is reported.
    if (LineDist(B, A, C) < 0.5 && Dist(A, C) + 0.5 < std::max(Dist(A, B), Dist(B, C))) {
      v.SetSuspiciousPoint(s.OffsetFromFirstIndex(1));
      return;
    }
    auto nearest = [&q](const TCoordinatePoint& p, TCoordinatePoint& Q, double& d) {
      const auto r = TIntersecting::FindNearestPointOnBezier(q, p, 0, 1, {});
      Q = r.PointOnCurve;
      d = r.Distance;
      return r.Found;
    };
    const TContourSegment P = s.GetPrevSegment();
    if (P.SegmentType == stLine && !TIntersecting::SamePointEx(P.fPoint1, P.fPoint2) &&
        SuspiciousJoint(P.fPoint1, A, B, A, nearest)) {
      v.SetSuspiciousPoint(s.FirstIndex);
      return;
    }
    const TContourSegment N = s.GetNextSegment();
    if (N.SegmentType == stLine && SuspiciousJoint(N.fPoint2, B, C, C, nearest))
      v.SetSuspiciousPoint(s.OffsetFromFirstIndex(2));
  } else if (s.SegmentType == stCubic) {
    const TBezierCubic c = s.ToBezierRecCubic();
    const TCoordinatePoint &A = c.PointA, &B = c.PointB, &C = c.PointC, &D = c.PointD;
    bool fired = false;
    if (LineDist(B, A, D) < 0.5 && Dist(A, D) + 0.5 < std::max(Dist(A, B), Dist(B, D))) {
      v.SetSuspiciousPoint(s.OffsetFromFirstIndex(1));
      fired = true;
    }
    if (LineDist(C, A, D) < 0.5 && Dist(A, D) + 0.5 < std::max(Dist(A, C), Dist(C, D))) {
      v.SetSuspiciousPoint(s.OffsetFromFirstIndex(2));
      fired = true;
    }
    if (fired) return;
    auto nearest = [&c](const TCoordinatePoint& p, TCoordinatePoint& Q, double& d) {
      const auto r = TIntersecting::FindNearestPointOnBezierCubic(c, p, 0, 1, {});
      Q = r.PointOnCurve;
      d = r.Distance;
      return r.Found;
    };
    const TContourSegment P = s.GetPrevSegment();
    if (P.SegmentType == stLine && !TIntersecting::SamePointEx(P.fPoint1, P.fPoint2) &&
        SuspiciousJoint(P.fPoint1, A, B, A, nearest))
      v.SetSuspiciousPoint(s.FirstIndex);
    const TContourSegment N = s.GetNextSegment();
    if (N.SegmentType == stLine && !TIntersecting::SamePointEx(N.fPoint1, N.fPoint2) &&
        SuspiciousJoint(N.fPoint2, C, D, D, nearest))
      v.SetSuspiciousPoint(s.OffsetFromFirstIndex(3));
  }
}

}  // namespace

// Makes two independent passes, first over straight runs and then over segments. The result speaks
// for redundant points only; suspicious ones show up solely in their selection. Either selection
// may be null.
bool TContour::CheckRedundantPoints(int32_t TheContourIndex, TPointSelection* aRedundantPoints,
                                    TPointSelection* aSuspiciousPoints, bool AllowOnCurveDiagonals,
                                    bool AllowOffCurveDiagonals, double TheMaximumRedundantOnCurvePointDistance,
                                    double TheMaximumRedundantOffCurvePointDistance) const {
  const int32_t n = Count();
  if (n < 3) return false;
  const TRedundantOptions o{AllowOnCurveDiagonals, AllowOffCurveDiagonals, TheMaximumRedundantOnCurvePointDistance,
                            TheMaximumRedundantOffCurvePointDistance};
  bool result = false;
  // The stop index -1 matches no point, so this first search only finds a run boundary. The loop
  // then goes round from there, and a run that crosses index 0 is seen whole.
  TStraightRun R = FindRedundantRun(0, -1, o);
  const int32_t first = R.EndIndex;
  // Every run starts at the previous run's end, so the stop index is met within one round; the
  // guard only bounds a contour whose runs could not advance.
  for (int32_t guard = 0; guard <= 2 * n + 2; ++guard) {
    R = FindRedundantRun(R.EndIndex, first, o);
    if (R.Found && R.StartIndex != R.EndIndex) {
      for (int32_t c = R.StartIndex; c != R.EndIndex; c = (c + 1) % n) {
        // The two ends of a run are kept. If they coincide, the start is a second copy of the end
        // and is reported along with the inner points.
        if (c == R.StartIndex && !R.EndsCoincide) continue;
        if (aRedundantPoints) aRedundantPoints->AddSelection(TheContourIndex, c);
        result = true;
      }
    }
    // Tested after reporting, so the run that reaches the stop index is still counted.
    if (R.PassedStop) break;
  }
  TContourIterationCheckRedundantPointsCubic v;
  v.ContourIndex = TheContourIndex;
  v.SuspiciousPoints = aSuspiciousPoints;
  v.PointsRounded = true;
  v.AllowOnCurveDiagonals = AllowOnCurveDiagonals;
  v.AllowOffCurveDiagonals = AllowOffCurveDiagonals;
  v.TheMaximumRedundantOnCurvePointDistance = TheMaximumRedundantOnCurvePointDistance;
  v.TheMaximumRedundantOffCurvePointDistance = TheMaximumRedundantOffCurvePointDistance;
  ForEachSegment([&](const TContourSegment& s, bool&) { SuspiciousStep(v, s); });
  return result;
}

// Makes the implied on-curve points real for a while: controls at (0,0) and (10,20) get (5,10)
// between them. The flags let later code tell these points from real ones.
void TContour::FixOffOff() {
  if (fBezierCurve != bcQuadraticTTF || Count() < 2) return;
  // Going down from the last index means that an insertion at i + 1 shifts only points already
  // visited.
  for (int32_t i = Count() - 1; i >= 0; --i) {
    const TTrueTypePoint *a = RealPoint(i), *b = RealPoint(i + 1);
    if (!a->OnCurve && !b->OnCurve) {
      TTrueTypePoint* p = InsertNewCoordinatePoint(i + 1, MidPoint(a->Coordinate, b->Coordinate), true);
      p->Include(ttpfMarkForDeletion);
      p->Include(ttpfVirtual);
    }
  }
}

// Inserts the same midpoints as FixOffOff but leaves them unflagged, as ordinary points.
void TContour::AddOnCurvesBetweenOffCurves() {
  if (fBezierCurve != bcQuadraticTTF || Count() < 2) return;
  for (int32_t i = Count() - 1; i >= 0; --i) {
    const TTrueTypePoint *a = RealPoint(i), *b = RealPoint(i + 1);
    if (!a->OnCurve && !b->OnCurve) InsertNewCoordinatePoint(i + 1, MidPoint(a->Coordinate, b->Coordinate), true);
  }
}

void TContour::AddOffCurvesBetweenOnCurves() {
  if (Count() < 2) return;
  for (int32_t i = Count() - 1; i >= 0; --i) {
    const TTrueTypePoint *a = RealPoint(i), *b = RealPoint(i + 1);
    if (!a->OnCurve || !b->OnCurve) continue;
    // Taken as values before the insertions, since both new points are computed from the original
    // ends.
    const TCoordinatePoint pa = a->Coordinate, pb = b->Coordinate;
    if (fBezierCurve == bcCubicCFF) {
      // Both go in at i + 1, so the later one ends up in front. Between X = 0 and X = 30 this
      // inserts 20 and then 10, giving 0, 10, 20, 30. Controls at the thirds keep the segment a
      // straight line.
      InsertNewCoordinatePoint(i + 1, TIntersecting::PointBetweenEx(pa, pb, 2.0 / 3.0), false)->MarkVirtual();
      InsertNewCoordinatePoint(i + 1, TIntersecting::PointBetweenEx(pa, pb, 1.0 / 3.0), false)->MarkVirtual();
    } else {
      InsertNewCoordinatePoint(i + 1, MidPoint(pa, pb), false);
    }
  }
}

// Brings each run of cubic controls to pairs. A lone control is doubled. In a longer run an
// on-curve point is put before the middle control: a, b, c, d becomes a, b, on-curve c, c, d.
// Walking down lets a control left alone by such a cut be doubled when its turn comes.
void TContour::ForceValidCurve() {
  if (fBezierCurve != bcCubicCFF || Count() == 0) return;
  for (int32_t i = Count() - 1; i >= 0; --i) {
    const TTrueTypePoint *P = RealPoint(i - 1), *C = RealPoint(i), *N = RealPoint(i + 1);
    if (P->OnCurve && !C->OnCurve && N->OnCurve)
      InsertNewCoordinatePoint(i, C->Coordinate, false);
    else if (!P->OnCurve && !C->OnCurve && !N->OnCurve)
      InsertNewCoordinatePoint(i, C->Coordinate, true);
  }
}

// Looks no further than index 2. If the first three points are all off-curve, the contour keeps
// its start.
void TContour::StartWithON() {
  if (Count() <= 1 || First()->OnCurve) return;
  if (Items(1)->OnCurve)
    SetFirstPoint(1);
  else if (Count() > 2 && Items(2)->OnCurve)
    SetFirstPoint(2);
}

// Picks the on-curve point with the lowest rounded Y and, among equals, the one with the largest
// rounded X. Without an on-curve point the start stays at index 0.
void TContour::StartWithOnAtBottomLeft() {
  if (Count() < 2) return;
  int32_t best = 0;
  for (int32_t i = 1; i < Count(); ++i) {
    const TTrueTypePoint *p = fItems[static_cast<size_t>(i)], *b = fItems[static_cast<size_t>(best)];
    if (!p->OnCurve) continue;
    const int64_t py = RoundValue(p->Coordinate.Y), by = RoundValue(b->Coordinate.Y);
    // Index 0 may be off-curve; the first on-curve point then replaces it whatever its position.
    if (!b->OnCurve || py < by || (py == by && RoundValue(p->Coordinate.X) > RoundValue(b->Coordinate.X))) best = i;
  }
  SetFirstPoint(best);
}

void TContour::AddPoint(double TheT) {
  TTrueTypePoint *P0 = Items(0), *P1 = Items(1), *P2 = Items(2);
  if (!P0->OnCurve || P1->OnCurve || !P2->OnCurve) return;
  // Keeps TheT - 0.001 and TheT + 0.001, which define the tangent below, within 0 to 1.
  if (!(TheT >= 0.001 && TheT <= 0.999)) return;
  const TCoordinatePoint A = P0->Coordinate, B = P1->Coordinate, C = P2->Coordinate;
  const TCoordinatePoint M = QuadraticPointAt(A, B, C, TheT), Mm = QuadraticPointAt(A, B, C, TheT - 0.001),
                         Mp = QuadraticPointAt(A, B, C, TheT + 0.001);
  TCoordinatePoint X;
  if (TIntersecting::IntersectingFullLines(TLineDouble{A, B}, TLineDouble{Mm, Mp}, X)) InsertNewCoordinatePoint(1, X, false);
  // The old control object becomes the split point. Its former position lives on in B, which the
  // second crossing still needs.
  P1->Coordinate = M;
  P1->OnCurve = true;
  // The second control belongs right after the new on-curve point, also when the first one could
  // not be placed (the left half then stays a line).
  if (TIntersecting::IntersectingFullLines(TLineDouble{Mm, Mp}, TLineDouble{B, C}, X))
    InsertNewCoordinatePoint(IndexOf(P1) + 1, X, false);
}

// Replaces the four points from the given index by seven: the left half is 0 to 3, the right half
// 3 to 6, and both share point 3.
void TContour::SplitCubicCurve(const TInflectionItem& aInflectionItem) {
  if (Count() == 0 || !std::isfinite(aInflectionItem.T)) return;
  const int32_t i = RealIndex(aInflectionItem.Index);
  TTrueTypePoint *p0 = RealPoint(i), *p1 = RealPoint(i + 1), *p2 = RealPoint(i + 2), *p3 = RealPoint(i + 3);
  const TBezierCubicSplit sp =
      SplitCubicAt(p0->Coordinate, p1->Coordinate, p2->Coordinate, p3->Coordinate, aInflectionItem.T);
  static constexpr bool onCurve[7] = {true, false, false, true, false, false, true};
  // Inserting in reverse at one fixed index leaves the seven points in ascending order.
  for (int k = 6; k >= 0; --k) InsertNewCoordinatePoint(i + 1, ClampPointToFontRange(sp.Points[k]), onCurve[k]);
  // Removed by pointer, because the insertions have moved the indices and the segment may wrap
  // round the end of the contour.
  for (TTrueTypePoint* p : {p0, p1, p2, p3}) Remove(p);
}

// Turns each flagged on-curve corner into two points, Q ending the incoming segment and p starting
// the outgoing one, and then extends each side past the old corner. Neighbours are looked up again
// through IndexOf, as insertions shift them.
void TContour::ExtendCorners() {
  const bool cubic = fBezierCurve == bcCubicCFF;
  for (int32_t i = Count() - 1; i >= 0; --i) {
    if (i >= Count()) continue;
    TTrueTypePoint* p = fItems[static_cast<size_t>(i)];
    if (!p->Has(ttpfExtendCorners)) continue;
    // Cleared before the on-curve test, so a request on a control is dropped as well.
    p->Exclude(ttpfExtendCorners);
    if (!p->OnCurve) continue;
    TTrueTypePoint* Q = InsertNewCoordinatePoint(i, p->Coordinate, true);
    Q->Include(ttpfCornerStart);
    p->Include(ttpfCornerEnd);
    // Incoming side: the segment that ends in Q.
    TTrueTypePoint* m1 = PointNear(IndexOf(Q), -1);
    if (m1->OnCurve) {
      Q->Coordinate = ExtendLineEnd(m1->Coordinate, Q->Coordinate, 40);
    } else if (cubic) {
      TTrueTypePoint *m2 = PointNear(IndexOf(Q), -2), *m3 = PointNear(IndexOf(Q), -3);
      const TBezierCubic e = ExtendCubicEnd(m3->Coordinate, m2->Coordinate, m1->Coordinate, Q->Coordinate);
      m2->Coordinate = e.PointB;
      m1->Coordinate = e.PointC;
      Q->Coordinate = e.PointD;
    } else {
      TTrueTypePoint* m2 = PointNear(IndexOf(Q), -2);
      TCoordinatePoint start = m2->Coordinate;
      if (!m2->OnCurve) {
        // The implied point depends on m1, which is about to move. Making it real pins it, so the
        // curve before it keeps its shape: controls at 0 and 10 fix it at 5, while moving the
        // second to 14 would otherwise drag it to 7.
        start = MidPoint(m2->Coordinate, m1->Coordinate);
        InsertNewCoordinatePointBefore(m1, start, true);
      }
      const TBezierQuadratic e = ExtendQuadraticEnd(start, m1->Coordinate, Q->Coordinate);
      m1->Coordinate = e.PointB;
      Q->Coordinate = e.PointC;
    }
    // Outgoing side: the segment that starts in p, taken backwards.
    TTrueTypePoint* n2 = PointNear(IndexOf(p), 1);
    if (n2->OnCurve) {
      p->Coordinate = ExtendLineEnd(n2->Coordinate, p->Coordinate, 40);
    } else if (cubic) {
      TTrueTypePoint *n3 = PointNear(IndexOf(p), 2), *n4 = PointNear(IndexOf(p), 3);
      const TBezierCubic e = ExtendCubicEnd(n4->Coordinate, n3->Coordinate, n2->Coordinate, p->Coordinate);
      n3->Coordinate = e.PointB;
      n2->Coordinate = e.PointC;
      p->Coordinate = e.PointD;
    } else {
      TTrueTypePoint* n3 = PointNear(IndexOf(p), 2);
      TCoordinatePoint start = n3->Coordinate;
      if (!n3->OnCurve) {
        // Pinned for the same reason as on the incoming side, since n2 moves next.
        start = MidPoint(n2->Coordinate, n3->Coordinate);
        InsertNewCoordinatePointBefore(n3, start, true);
      }
      const TBezierQuadratic e = ExtendQuadraticEnd(start, n2->Coordinate, p->Coordinate);
      n2->Coordinate = e.PointB;
      p->Coordinate = e.PointC;
    }
  }
}

}  // namespace vm::fe
