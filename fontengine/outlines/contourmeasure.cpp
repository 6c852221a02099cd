// Contour measurement: bounding boxes, centre, length, turning angle, corner angles, insertion of
// on-curve points at curve extremes and the first inflection of a cubic.
#include <cmath>

#include "fontengine/outlines/outlinecontours.h"

namespace vm::fe {

namespace {

// With a matrix, the points are mapped before the box is taken. Skewing a finished box instead
// would also carry along its empty corners and give too wide a result.
TDoubleRect SegmentBox(const TContourSegment& s, const TCM* M) {
  auto map = [M](const TCoordinatePoint& p) { return M ? TransformPoint(*M, p) : p; };
  switch (s.SegmentType) {
    case stPoint: return TIntersecting::MakeBoundingBoxFromSinglePoint(map(s.fPoint1));
    case stLine: return TIntersecting::MakeBoundingBox(map(s.fPoint1), map(s.fPoint2));
    case stQuadratic:
      return TIntersecting::MakeBoundingBoxFromQuadratic({map(s.fPoint1), map(s.fPoint2), map(s.fPoint3)});
    case stCubic:
      return TIntersecting::MakeBoundingBoxFromCubic(map(s.fPoint1), map(s.fPoint2), map(s.fPoint3), map(s.fPoint4));
    default: return {};
  }
}

template <class V>
void BoundingStep(V& v, const TContourSegment& s, const TCM* M) {
  const TDoubleRect r = SegmentBox(s, M);
  // The first box replaces the initial rectangle instead of merging with it, as that rectangle
  // belongs to no segment and would distort the result.
  v.BoundingBox = v.SegmentCount == 0 ? r : TIntersecting::MergeBoundingBoxes(v.BoundingBox, r);
  ++v.SegmentCount;
}

double Turn(double a, double b) { return JointDeviation(a, b); }

}  // namespace

// Includes off-curve points, so the box encloses the whole outline but can be larger than it. It
// needs no curve arithmetic, which suits it to the quick rejections in the location tests. An
// empty contour gives a default rectangle.
TDoubleRect TContour::CalculateFullBoundingBox() const {
  if (Count() == 0) return {};
  TDoubleRect r = PointRect(fItems[0]->Coordinate);
  for (const TTrueTypePoint* p : fItems) IncludePoint(r, p->Coordinate);
  return r;
}

TDoubleRect TContour::CalculateBoundingBoxOn() const {
  TDoubleRect r;
  bool any = false;
  auto take = [&](const TCoordinatePoint& p) {
    if (!any)
      r = PointRect(p);
    else
      IncludePoint(r, p);
    any = true;
  };
  const int32_t n = Count();
  for (int32_t i = 0; i < n; ++i) {
    const TTrueTypePoint* p = fItems[static_cast<size_t>(i)];
    if (p->OnCurve) take(p->Coordinate);
    // In a quadratic contour, two neighbouring off-curve points imply an on-curve point midway:
    // (0,10) and (10,10) give (5,10). The index wraps so that the last point pairs with the first,
    // and n > 1 keeps a lone point from pairing with itself.
    if (fBezierCurve == bcQuadraticTTF && n > 1) {
      const TTrueTypePoint* q = fItems[static_cast<size_t>((i + 1) % n)];
      if (!p->OnCurve && !q->OnCurve) take(MidPoint(p->Coordinate, q->Coordinate));
    }
  }
  return r;
}

TDoubleRect TContour::CalculateVisualBoundingBox() const {
  TContourIterationBounding v;
  ForEachSegment([&](const TContourSegment& s, bool&) { BoundingStep(v, s, nullptr); });
  return v.BoundingBox;
}

TDoubleRect TContour::VisualBoundingBoxSkewed(const TSkewRecord& aSkewRecord) const {
  TContourIterationBoundingSkewed v(aSkewRecord);
  ForEachSegment([&](const TContourSegment& s, bool&) { BoundingStep(v, s, &v.fMatrix); });
  return v.BoundingBox;
}

// This is the mean of the stored points, control points included, not the centre of the area.
// Adding (0,5) to the corners of a square from 0 to 10 moves the result from (5,5) to (4,5).
TCoordinatePoint TContour::CalcCenter() const {
  if (Count() == 0) return {};
  double x = 0, y = 0;
  for (const TTrueTypePoint* p : fItems) {
    x += p->Coordinate.X;
    y += p->Coordinate.Y;
  }
  return {x / Count(), y / Count()};
}

double TContour::CalcContourLength() const {
  TContourIterationContourLength v;
  ForEachSegment([&](const TContourSegment& s, bool&) {
    switch (s.SegmentType) {
      case stLine: v.ContourLength += TIntersecting::LineLength(s.ToLine()); break;
      case stQuadratic: v.ContourLength += QuadraticArcLength(s.ToBezierRecQuadratic()); break;
      case stCubic: v.ContourLength += CubicArcLength(s.ToBezierRecCubic()); break;
      default: break;
    }
  });
  return v.ContourLength;
}

// Counts the points that differ from their predecessor, the first being compared with the last. A,
// A, B, A gives 2, while A, B, A, B gives 4, because only neighbouring duplicates collapse. If all
// points coincide nothing is counted, and the result is 1.
int32_t TContour::DiverseCount() const {
  const int32_t n = Count();
  if (n == 0) return 0;
  int32_t count = 0;
  for (int32_t i = 0; i < n; ++i)
    if (!fItems[static_cast<size_t>(i)]->Coordinate.IsEqual(fItems[static_cast<size_t>((i + n - 1) % n)]->Coordinate))
      ++count;
  return count == 0 ? 1 : count;
}

double TContour::AngleAtIndex(int32_t aIndex) const {
  const TContourSegment S = GetSegmentAt(aIndex);
  if (S.SegmentType == stUndefined || S.SegmentType == stPoint) return 0;
  const TContourSegment P = S.GetPrevSegment();
  // Both directions point towards the corner, one back along the outgoing segment and one along
  // the incoming segment. A straight passage therefore gives 180 and a path that doubles back
  // gives 0. The value 0 is also the answer when no line or curve starts at the index.
  const double a = S.fPoint2.AngleTo(S.fPoint1);
  const double b = P.PointBeforeLast().AngleTo(P.LastPoint());
  double d = b - a;
  if (d > 360) d -= 360;
  if (d < 0) d += 360;
  return d;
}

bool TContour::AlmostHorizontalOrVerticalAtIndex(int32_t aIndex) const {
  const TContourSegment S = GetSegmentAt(aIndex);
  if (S.SegmentType == stUndefined || S.SegmentType == stPoint) return false;
  const TContourSegment P = S.GetPrevSegment();
  double c = S.fPoint2.AngleTo(S.fPoint1), e = P.PointBeforeLast().AngleTo(P.LastPoint());
  // Lifting angles below -45 by a full turn makes -90 into 270 and -180 into 180, while -5 stays
  // close to 0, so plain differences work for all four targets. Both legs must lie within 10
  // degrees of the same axis; a right-angled corner fails.
  if (c < -45) c += 360;
  if (e < -45) e += 360;
  auto near = [](double v, double target) { return std::fabs(v - target) < 10; };
  const bool horizontal = (near(c, 90) || near(c, 270)) && (near(e, 90) || near(e, 270));
  const bool vertical = (near(c, 0) || near(c, 180)) && (near(e, 0) || near(e, 180));
  return horizontal || vertical;
}

// Takes absolute directions and sums the turns between them; the first call only sets the
// reference. Once an angle has been handled with LastAngle set, further calls are ignored.
void TContourIterationContourDirection::AddAngle(double aAngle) {
  if (Done) return;
  if (FirstAngle) {
    FirstAngle = false;
  } else {
    double d = aAngle - PreviousAngle;
    // Folds the difference into the range above -180 up to 180: going from 170 to -170 gives -340,
    // which becomes a turn of 20. A turn of almost exactly 180 is left out of the sum, as rounding
    // could give it either sign.
    if (d <= -180) d += 360;
    if (d > 180) d -= 360;
    if (std::fabs(d) < 179.95) ContourAngle += d;
  }
  PreviousAngle = aAngle;
  if (LastAngle) Done = true;
}

double TContour::CalcContourAngleInternal() const {
  if (Count() < 3) return 0;
  TContourIterationContourDirection v;
  v.Init();
  v.ContourAngle = 0;
  ForEachSegment([&](const TContourSegment& S, bool&) {
    const TContourSegment N = S.GetNextSegment();
    // A segment without a successor adds nothing, not even its own bend. Otherwise a curve adds
    // the turn between its end tangents, and each segment adds the turn at the joint to the next.
    if (N.SegmentType == stUndefined) return;
    if (S.SegmentType == stQuadratic || S.SegmentType == stCubic) v.AddAngleComplete(Turn(S.AngleAtStart(), S.AngleAtEnd()));
    v.AddAngleComplete(Turn(S.AngleAtEnd(), N.AngleAtStart()));
  });
  return v.ContourAngle;
}

void TContourIterationExtremes::AddToExtremeList(const TCoordinatePoint& aPoint) {
  // The count rises even when the list already holds the point, so it tells whether there are
  // extremes, not how many distinct ones.
  ++ExtremesCount;
  if (ExtremePoints) ExtremePoints->AddCoordinateUnique(aPoint);
}

void TContourIterationExtremes::PerformAddToContour(const TCoordinatePoint& aPoint, bool OnCurve) {
  if (!PerformMethod) return;
  // Two curves that both end in extremes meet at an implied point that each would add; the
  // rebuilt contour keeps one, so that no zero-length line disturbs its angles.
  if (OnCurve && Contour->Count() > 0 && Contour->Last()->OnCurve && Contour->Last()->Coordinate.IsEqual(aPoint)) return;
  Contour->AddNewCoordinatePoint(aPoint, OnCurve, 0);
}

namespace {

// Writes one segment to the rebuilt contour, cut at the extremes that count. The end point is
// normally left to the next segment, which writes it as its start.
void ExtremesStep(TContourIterationExtremes& v, const TContourSegment& S) {
  // With Local set every extreme counts; otherwise only those outside the given box do.
  auto counts = [&v](const TCoordinatePoint& p) { return v.Local || !TIntersecting::PointInRect(v.BoundingBox, p); };
  auto eq = [](const TCoordinatePoint& a, const TCoordinatePoint& b) { return a.IsEqual(b); };
  switch (S.SegmentType) {
    case stPoint:
    case stLine: v.PerformAddToContour(S.fPoint1, true); break;
    case stQuadratic: {
      const TCoordinatePoint A = S.fPoint1, B = S.fPoint2, C = S.fPoint3;
      bool startIsExtreme = false;
      if (S.FirstPointVirtual() && counts(A)) {
        TContourSegment P = S.GetPrevSegment();
        if (v.Round) P.RoundAllIncludingVirtual();
        // An implied start is an extreme if both adjoining control points share its rounded X and
        // both curves leave to the same side. With A.X = 0, far ends at 5 and 8 give a positive
        // product; 5 and -8 give a negative one, so the path passes straight through.
        if (RoundValue(A.X) == RoundValue(B.X) && RoundValue(A.X) == RoundValue(P.fPoint2.X) &&
            (C.X - A.X) * (P.fPoint1.X - A.X) > 0) {
          startIsExtreme = true;
          v.AddToExtremeList(A);
        }
        if (RoundValue(A.Y) == RoundValue(B.Y) && RoundValue(A.Y) == RoundValue(P.fPoint2.Y) &&
            (C.Y - A.Y) * (P.fPoint1.Y - A.Y) > 0) {
          startIsExtreme = true;
          v.AddToExtremeList(A);
        }
      }
      std::vector<double> ext;
      const TBezierQuadratic q{A, B, C};
      TIntersecting::CalcExtremesQuadratic(ext, q);
      if (ext.empty()) {
        // An implied start that is no extreme is left out, since the control points on either side
        // still imply it.
        if (startIsExtreme || !S.FirstPointVirtual()) v.PerformAddToContour(A, true);
        v.PerformAddToContour(B, false);
        break;
      }
      const size_t n = ext.size();
      double t0 = 0;
      for (size_t i = 1; i <= n + 1; ++i) {
        const double ti = i == n + 1 ? 1 : ext[i - 1];
        // A skipped extreme leaves t0 alone, so the next piece spans it: with extremes at 0.3 and
        // 0.7 and the first skipped, the pieces run 0 to 0.7 and 0.7 to 1. This relies on
        // ascending parameters.
        if (i != n + 1 && !counts(QuadraticPointAt(q, ti))) continue;
        const TBezierQuadratic part = QuadraticSubCurve(q, t0, ti);
        t0 = ti;
        const TCoordinatePoint &e = part.PointA, &f = part.PointB, &g = part.PointC;
        // A control point that coincides with one end makes the piece straight, so only its start
        // is written; a piece shrunk to a single point is dropped.
        if (!eq(e, f) && eq(f, g)) {
          v.PerformAddToContour(e, true);
        } else if (!eq(e, f) && !eq(f, g)) {
          v.PerformAddToContour(e, true);
          v.PerformAddToContour(f, false);
          if (!eq(e, A)) v.AddToExtremeList(e);
          if (!eq(g, C)) v.AddToExtremeList(g);
          // Cutting replaces the last control point, so the old midpoint is no longer implied and
          // must be stored.
          if (i == n + 1 && S.LastPointVirtual()) v.PerformAddToContour(g, true);
        } else if (eq(e, f) && !eq(f, g)) {
          v.PerformAddToContour(e, true);
        }
      }
      break;
    }
    case stCubic: {
      const TBezierCubic c = S.ToBezierRecCubic();
      std::vector<double> ext;
      TIntersecting::CalcExtremesCubic(ext, c.PointA, c.PointB, c.PointC, c.PointD);
      if (ext.empty()) {
        v.PerformAddToContour(c.PointA, true);
        v.PerformAddToContour(c.PointB, false);
        v.PerformAddToContour(c.PointC, false);
        break;
      }
      const size_t n = ext.size();
      double t0 = 0;
      for (size_t i = 1; i <= n + 1; ++i) {
        const double ti = i == n + 1 ? 1 : ext[i - 1];
        if (i != n + 1 && !counts(CubicPointAt(c, ti))) continue;
        const TBezierCubic part = CubicSubCurve(c, t0, ti);
        t0 = ti;
        const TCoordinatePoint &e = part.PointA, &f = part.PointB, &h = part.PointC, &g = part.PointD;
        if (!(eq(e, f) && eq(e, h))) {
          if (eq(f, g) && eq(h, g)) {
            v.PerformAddToContour(e, true);
          } else {
            v.PerformAddToContour(e, true);
            v.PerformAddToContour(f, false);
            v.PerformAddToContour(h, false);
            if (!eq(e, c.PointA)) v.AddToExtremeList(e);
            if (!eq(g, c.PointD)) v.AddToExtremeList(g);
          }
        } else if (!eq(f, g) || !eq(h, g)) {
          v.PerformAddToContour(e, true);
        }
      }
      break;
    }
    default: break;
  }
}

}  // namespace

bool TContour::InsertOnCurveExtremePoints(bool PerformMethod, TCoordinateList* TheIntersectingPoints, bool Local,
                                          bool aRound, const TDoubleRect& TheVisualGlyphBoundingBox) {
  TContourIterationExtremes v(fBezierCurve);
  v.Contour->SetClosed(fClosed);
  v.PerformMethod = PerformMethod;
  v.ExtremePoints = TheIntersectingPoints;
  v.Local = Local;
  v.Round = aRound;
  v.BoundingBox = TheVisualGlyphBoundingBox;
  ForEachSegment([&](const TContourSegment& s, bool&) { ExtremesStep(v, s); });
  // Without extremes the contour keeps its points, and the rebuilt one is discarded. With
  // PerformMethod false, extremes are only counted and listed.
  if (v.ExtremesCount <= 0) return false;
  if (PerformMethod) {
    // The walk leaves out the closing segment of an open contour, and with it the contour's last
    // point: carry it over so that the rebuilt path ends where this one does.
    if (!fClosed && Count() > 1 && Last()->OnCurve) v.PerformAddToContour(Last()->Coordinate, true);
    Assign(*v.Contour);
  }
  return true;
}

TInflectionItem TContour::FindFirstInflection() const {
  TContourIterationFirstInflection v;
  v.Inflection.Init();
  ForEachSegment([&](const TContourSegment& s, bool& abort) {
    // Only cubics are searched, because a quadratic curve is part of a parabola and has no
    // inflection.
    if (s.SegmentType != stCubic) return;
    std::vector<double> ext;
    CalcInflectionsCubic(s.ToBezierRecCubic(), ext);
    if (!ext.empty()) {
      v.Inflection = {true, s.FirstIndex, ext.front()};
      abort = true;
    }
  });
  return v.Inflection;
}

}  // namespace vm::fe
