// TContour's queries that need the combination engine: the winding directions, decided with its
// contour model, and the best-match comparison of two contours, whose tie-break asks for the
// strict direction.
#include <algorithm>
#include <cmath>
#include <vector>

#include "fontengine/booleans/contourdirection.h"
#include "fontengine/booleans/contoursmsi.h"

namespace vm::fe {

namespace {

TCoordinatePoint BoxPosition(const TCoordinatePoint& p, const TDoubleRect& r) {
  const double w = r.GetWidth(), h = r.GetHeight();
  return {SameValueLoose(w, 0) ? 0 : (p.X - r.Left) / w, SameValueLoose(h, 0) ? 0 : (r.Bottom - p.Y) / h};
}

}  // namespace

TContourDirection TContour::ContourDirection() const {
  return PreparedContourDirection(*CopyWithLocalExtremes());
}

namespace {

// One point of the combination engine's form of a contour.
struct TFormPoint {
  TCoordinatePoint Coordinate;
  bool OnCurve;
};

// The angle sum of a closed quadratic contour in the combination engine's form (TContourMSI::Assign)
// without building that form as a contour. The form has no two off-curve points in a row and
// starts on the curve, so every segment starts at an on-curve point and is a line or a curve
// through the next two points. The segments, their angles (TContourSegment::AngleAtStart and
// AngleAtEnd) and the order of the sum are those of CalcContourAngleInternal over the form.
double QuadraticFormAngle(const std::vector<TFormPoint>& aForm) {
  const size_t n = aForm.size();
  if (n < 3) return 0;
  double angle = 0, firstStart = 0, previousEnd = 0;
  bool first = true;
  for (size_t i = 0; i < n;) {
    const TCoordinatePoint& a = aForm[i].Coordinate;
    const TFormPoint& b = aForm[(i + 1) % n];
    double start, end;
    bool curve = false;
    if (b.OnCurve) {
      start = b.Coordinate.AngleTo(a);
      end = a.AngleTo(b.Coordinate);
      i += 1;
    } else {
      const TBezierQuadratic q{a, b.Coordinate, aForm[(i + 2) % n].Coordinate};
      start = QuadraticPointNearStart(q).AngleTo(q.PointA);
      end = QuadraticPointNearEnd(q).AngleTo(q.PointC);
      curve = true;
      i += 2;
    }
    if (first)
      firstStart = start;
    else
      angle += JointDeviation(previousEnd, start);
    first = false;
    if (curve) angle += JointDeviation(start, end);
    previousEnd = end;
  }
  return angle + JointDeviation(previousEnd, firstStart);
}

// The same verdict without the angles, where it is certain. The angle sum is 360 times the number
// of turns of the segments' directions (each step between two directions in (-180, 180], so the
// steps of a closed contour add up to whole turns, give or take rounding): its sign is the
// verdict. The directions of the sum are the chords to points near the segments' ends
// (QuadraticPointNearStart and ...End); here a curve's end may be taken along its tangent when the
// chord lies within a small bound of it, and the number of turns is the winding of the polygon of
// directions around the origin. Moving each direction within its bound changes no step across
// 180 degrees when every step stays a margin clear of it; then the winding is the angle sum's.
// Otherwise, or with a direction too short to trust, the answer is not certain.
class TDirections {
 public:
  void Clear() { fItems.clear(); }
  // A direction (dx, dy) whose chord in the sum lies within aBound radians of it; false for one
  // too short to trust.
  bool Add(const TCoordinatePoint& d, double aBound) {
    if (std::max(std::fabs(d.X), std::fabs(d.Y)) < 1e-6) return false;
    fItems.push_back({d.Y, d.X, aBound});  // the frame of TCoordinatePoint::AngleTo: the angle of (dy, dx)
    return true;
  }
  // The winding around the origin; a step between two directions is the shorter turn, which the
  // straight edge between them follows. The margin: one degree, the bounds of both directions,
  // and what AngleTo's treatment of |dy| <= 1e-12 as level may move a direction of length 1e-6.
  bool Winding(int32_t& aTurns) const {
    int32_t winding = 0;
    const size_t m = fItems.size();
    if (m < 2) return false;
    for (size_t k = 0; k < m; ++k) {
      const TItem& d0 = fItems[k];
      const TItem& d1 = fItems[(k + 1) % m];
      const double dot = d0.X * d1.X + d0.Y * d1.Y, cross = d0.X * d1.Y - d0.Y * d1.X;
      if (dot < 0 && !(std::fabs(cross) > std::tan(0.0175 + d0.Bound + d1.Bound + 1e-4) * -dot)) return false;
      if (d0.Y <= 0) {
        if (d1.Y > 0 && cross > 0) ++winding;
      } else if (d1.Y <= 0 && cross < 0) {
        --winding;
      }
    }
    aTurns = winding;
    return true;
  }

 private:
  struct TItem {
    double X, Y, Bound;
  };
  std::vector<TItem> fItems;
};

// How far (radians) the chord of QuadraticPointNearStart may lie from the tangent at the start of
// a curve whose first derivative there has length aU (|2 (B - A)|) and whose second difference
// has length aW (|A - 2B + C|); false when no small bound holds. The chord ends at some t <= 0.5
// with |P(t) - A| < 0.02, or at t < 1e-4, and runs along u + t w. For t <= 0.5,
// |P(t) - A| >= t (|u| - |w| / 2), so a stop at |P(t) - A| < 0.02 comes below tau; the angle
// between u and u + t w is at most asin(t |w| / |u|).
bool ChordBound(double aU, double aW, double& aBound) {
  if (!(aU >= 0.01 && aU > 0.5 * aW)) return false;
  const double tau = 0.0201 / (aU - 0.5 * aW);
  const double r = std::min(0.5, std::max(tau, 1e-4)) * aW / aU;
  if (!(r < 0.05)) return false;
  aBound = 1.01 * r;  // asin(r) for r this small
  return true;
}

double Length(const TCoordinatePoint& d) { return std::sqrt(d.X * d.X + d.Y * d.Y); }

bool QuadraticFormTurns(const std::vector<TFormPoint>& aForm, int32_t& aTurns) {
  thread_local TDirections directions;
  directions.Clear();
  // The direction at the end A of the curve q whose control point is B and second difference w:
  // along the tangent within its bound, or else along the sum's chord itself.
  auto curveEnd = [&](const TCoordinatePoint& A, const TCoordinatePoint& B, const TCoordinatePoint& w, bool aStart,
                      const TBezierQuadratic& q) {
    const TCoordinatePoint tangent{B.X - A.X, B.Y - A.Y};
    double bound = 0;
    if (ChordBound(2 * Length(tangent), Length(w), bound))
      return directions.Add(aStart ? tangent : TCoordinatePoint{-tangent.X, -tangent.Y}, bound);
    const TCoordinatePoint p = aStart ? QuadraticPointNearStart(q) : QuadraticPointNearEnd(q);
    return directions.Add(aStart ? TCoordinatePoint{p.X - A.X, p.Y - A.Y} : TCoordinatePoint{A.X - p.X, A.Y - p.Y}, 0);
  };
  const size_t n = aForm.size();
  for (size_t i = 0; i < n;) {
    const TCoordinatePoint& a = aForm[i].Coordinate;
    const TFormPoint& b = aForm[(i + 1) % n];
    if (b.OnCurve) {
      if (!directions.Add({b.Coordinate.X - a.X, b.Coordinate.Y - a.Y}, 0)) return false;
      i += 1;
    } else {
      const TCoordinatePoint& c = aForm[(i + 2) % n].Coordinate;
      const TBezierQuadratic q{a, b.Coordinate, c};
      const TCoordinatePoint w{a.X - 2 * b.Coordinate.X + c.X, a.Y - 2 * b.Coordinate.Y + c.Y};
      if (!curveEnd(a, b.Coordinate, w, true, q) || !curveEnd(c, b.Coordinate, w, false, q)) return false;
      i += 2;
    }
  }
  return directions.Winding(aTurns);
}

TContourDirection DirectionOfTurns(int32_t aTurns) {
  return aTurns > 0 ? cdClockwise : aTurns < 0 ? cdCounterClockwise : cdUnknown;
}

// The form of a quadratic contour: an on-curve midpoint between two off-curve points, no point
// equal to the next (the same on-curve state and position), and an on-curve point first.
void QuadraticForm(const TContour& aPrepared, std::vector<TFormPoint>& aForm) {
  const int32_t count = aPrepared.Count();
  aForm.clear();
  aForm.reserve(2 * static_cast<size_t>(count));
  for (int32_t i = 0; i < count; ++i) {
    const TTrueTypePoint* p = aPrepared[i];
    aForm.push_back({p->Coordinate, p->OnCurve});
    if (count < 2) continue;
    const TTrueTypePoint* next = aPrepared.RealPoint(i + 1);
    if (!p->OnCurve && !next->OnCurve) aForm.push_back({MidPoint(p->Coordinate, next->Coordinate), true});
  }
  if (count >= 2)
    for (int32_t i = static_cast<int32_t>(aForm.size()) - 1; i >= 0; --i) {
      const size_t size = aForm.size(), k = static_cast<size_t>(i);
      if (size < 2 || k >= size) continue;
      const TFormPoint &p = aForm[k], &next = aForm[(k + 1) % size];
      if (p.OnCurve == next.OnCurve && p.Coordinate.IsEqual(next.Coordinate)) aForm.erase(aForm.begin() + i);
    }
  if (aForm.size() >= 2 && !aForm[0].OnCurve && aForm[1].OnCurve) std::rotate(aForm.begin(), aForm.begin() + 1, aForm.end());
}

}  // namespace

// The copy with local extremes cuts each curve at the parameters CalcExtremesQuadratic gives and
// keeps its lines; its directions are those of the curves' pieces, each piece's chords lying
// between the tangents at the ends of that piece. So the polygon of the copy's directions runs
// along the turn of each curve from its start tangent to its end tangent, and only its first and
// last directions on a curve lie off the curve's own tangents there, by the chord bounds of the
// first and the last piece (a piece over [0, t] has derivative t u and second difference t^2 w).
// With every step of the tangents' polygon clear of a half turn by those bounds, its winding is
// the copy's. Pieces the copy takes as lines (their ends within 1e-7 of the control point) keep to
// the tangents within 3e-5 radians while the pieces' derivatives are at least 0.01 long, which
// the chord bounds ask.
TContourDirection CertainContourDirection(const TContour& aContour, const TContour::TCrossingForm& aForm) {
  if (aContour.BezierCurve() != bcQuadraticTTF || !aContour.Closed() || aContour.Count() < 3) return cdNotCalculated;
  thread_local TDirections directions;
  thread_local std::vector<double> extremes;
  directions.Clear();
  for (const auto& [s, reach] : aForm.Segments) {
    if (s.SegmentType == stLine) {
      if (!directions.Add({s.fPoint2.X - s.fPoint1.X, s.fPoint2.Y - s.fPoint1.Y}, 0)) return cdNotCalculated;
      continue;
    }
    if (s.SegmentType != stQuadratic) return cdNotCalculated;
    const TCoordinatePoint &A = s.fPoint1, &B = s.fPoint2, &C = s.fPoint3;
    // A curve whose control point lies between its ends on both axes has no extremes inside
    // (on each axis t = (p0 - p1) / (p0 - 2 p1 + p2) falls outside (0, 1)).
    auto monotone = [](double p0, double p1, double p2) {
      const double a = p0 - p1, b = p1 - p2;
      return a == 0 || b == 0 || (a > 0) == (b > 0);
    };
    extremes.clear();
    if (!monotone(A.X, B.X, C.X) || !monotone(A.Y, B.Y, C.Y)) TIntersecting::CalcExtremesQuadratic(extremes, {A, B, C});
    const double first = extremes.empty() ? 1 : extremes.front(), last = extremes.empty() ? 1 : 1 - extremes.back();
    const TCoordinatePoint start{B.X - A.X, B.Y - A.Y}, end{C.X - B.X, C.Y - B.Y};
    const double w = Length({A.X - 2 * B.X + C.X, A.Y - 2 * B.Y + C.Y});
    double startBound = 0, endBound = 0;
    if (!ChordBound(2 * Length(start) * first, w * first * first, startBound) ||
        !ChordBound(2 * Length(end) * last, w * last * last, endBound) || !directions.Add(start, startBound) ||
        !directions.Add(end, endBound))
      return cdNotCalculated;
  }
  int32_t turns = 0;
  return directions.Winding(turns) ? DirectionOfTurns(turns) : cdNotCalculated;
}

TContourDirection TContour::PreparedContourDirection(const TContour& aPrepared) {
  // The angle sum runs over the combination engine's form of the contour (TContourMSI::Assign):
  // an on-curve point between two off-curve ones and no point equal to the next in quadratic
  // contours, and an on-curve point first when the first two allow it.
  double angle = 0;
  if (aPrepared.BezierCurve() == bcQuadraticTTF) {
    // One buffer per thread, kept from contour to contour.
    thread_local std::vector<TFormPoint> form;
    QuadraticForm(aPrepared, form);
    int32_t turns = 0;
    if (form.size() >= 3 && QuadraticFormTurns(form, turns)) return DirectionOfTurns(turns);
    angle = QuadraticFormAngle(form);
  } else {
    TContour form(aPrepared.BezierCurve());
    form.Reserve(aPrepared.Count());
    for (int32_t i = 0; i < aPrepared.Count(); ++i)
      form.AddNewCoordinatePoint(aPrepared[i]->Coordinate, aPrepared[i]->OnCurve, 0);
    if (form.Count() >= 2 && !form[0]->OnCurve && form[1]->OnCurve) form.SetFirstPoint(1);
    angle = form.CalcContourAngleInternal();
  }
  if (angle >= 180) return cdClockwise;
  if (angle <= -180) return cdCounterClockwise;
  return cdUnknown;
}

TContourDirection TContour::ContourDirectionSure() const {
  TContourMSIList list(0);
  list.Add(*this);
  if (!list.SplitSelfIntersectingContours()) return cdNotCalculated;
  if (list.Count() != 1) return cdNotCalculated;
  const double angle = list[0]->CalcContourAngle();
  if (std::fabs(angle) <= 30) return cdNotCalculated;
  return angle >= 0 ? cdClockwise : cdCounterClockwise;
}

bool TContour::CommonDirection() const {
  const TContourDirection d = ContourDirection();
  return (fBezierCurve == bcQuadraticTTF && d == cdClockwise) || (fBezierCurve == bcCubicCFF && d == cdCounterClockwise);
}

TComparedContours TContour::CompareEx(const TContour& aContour) const {
  TComparedContours invalid;
  invalid.Valid = false;
  if (Count() == 0 || Count() != aContour.Count()) return invalid;
  const TCoordinatePoint centreA = CalcCenter(), centreB = aContour.CalcCenter();
  const TDoubleRect boxA = CalculateVisualBoundingBox(), boxB = aContour.CalculateVisualBoundingBox();
  if (boxA.GetWidth() < 1.5 || boxA.GetHeight() < 1.5 || boxB.GetWidth() < 1.5 || boxB.GetHeight() < 1.5)
    return invalid;
  auto D = [&](const TCoordinatePoint& p, const TCoordinatePoint& q) {
    const TCoordinatePoint a{p.X - centreA.X, p.Y - centreA.Y}, b{q.X - centreB.X, q.Y - centreB.Y};
    return a.Distance(b);
  };
  auto score = [&](int32_t s, bool forward) {
    TComparedContours r;
    r.SameDirection = forward;
    r.StartIndex = s;
    const TTrueTypePoint* pa = RealPoint(-1);
    const TTrueTypePoint* pb = aContour.RealPoint(r.MatchIndex(-1));
    for (int32_t i = 0; i < Count(); ++i) {
      const TTrueTypePoint* a = Items(i);
      const TTrueTypePoint* b = aContour.RealPoint(r.MatchIndex(i));
      if (a->OnCurve != b->OnCurve) {
        r.Valid = false;
        return r;
      }
      const double m = BoxPosition(a->Coordinate, boxA).Distance(BoxPosition(b->Coordinate, boxB));
      r.Score += D(MidPoint(pa->Coordinate, a->Coordinate), MidPoint(pb->Coordinate, b->Coordinate)) +
                 (m + 1) * D(a->Coordinate, b->Coordinate);
      pa = a;
      pb = b;
    }
    return r;
  };
  if (DiverseCount() < 3 || aContour.DiverseCount() < 3) {
    const TComparedContours r = score(0, true);
    if (r.Valid) return r;
  }
  TComparedContours best[2];
  best[0].Valid = best[1].Valid = false;
  for (int32_t s = 0; s < Count(); ++s)
    for (int d = 0; d < 2; ++d) {
      const TComparedContours r = score(s, d == 0);
      if (!r.Valid) continue;
      if (!best[d].Valid || GreaterNotSame(best[d].Score, r.Score)) best[d] = r;
    }
  const TComparedContours &fw = best[0], &bw = best[1];
  if (!fw.Valid && !bw.Valid) return invalid;
  if (!bw.Valid) return fw;
  if (!fw.Valid) return bw;
  if (LessOrSame(fw.Score, bw.Score)) return fw;
  if (IsTiny() || aContour.IsTiny()) return fw;
  const TContourDirection da = ContourDirectionSure(), db = aContour.ContourDirectionSure();
  if ((da == cdClockwise && db == cdClockwise) || (da == cdCounterClockwise && db == cdCounterClockwise)) return fw;
  return bw;
}

}  // namespace vm::fe
