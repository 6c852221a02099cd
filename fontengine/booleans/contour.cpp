// TContour's queries that need the combination engine: the winding directions, decided with its
// contour model, and the best-match comparison of two contours, whose tie-break asks for the
// strict direction.
#include <algorithm>
#include <cmath>
#include <vector>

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
// (QuadraticPointNearStart and ...End); here a curve's end is taken along its tangent when the
// chord lies within a small bound of it, and the number of turns is the winding of the polygon of
// directions around the origin. Moving each direction within its bound changes no step across
// 180 degrees when every step stays a margin clear of it; then the winding is the angle sum's.
// Otherwise, or with a direction too short to trust, the answer is not certain (false).
bool QuadraticFormTurns(const std::vector<TFormPoint>& aForm, int32_t& aTurns) {
  // A direction in the frame of TCoordinatePoint::AngleTo (the angle of (dy, dx)), with the bound
  // in radians of how far the sum's chord may lie from it.
  struct TDirection {
    double X, Y, Bound;
  };
  thread_local std::vector<TDirection> directions;
  directions.clear();
  auto add = [](const TCoordinatePoint& d, double aBound) {
    if (std::max(std::fabs(d.X), std::fabs(d.Y)) < 1e-6) return false;
    directions.push_back({d.Y, d.X, aBound});
    return true;
  };
  // The direction at the end A of a curve whose control point is B (u = 2 (B - A)) and whose
  // second difference is w: along the tangent B - A when the chord of QuadraticPointNearStart,
  // which ends at some t with |P(t) - A| < 0.02 or t < 1e-4, lies close to it (the chord runs
  // along u + t w), or else along that chord itself.
  auto curveEnd = [&](const TCoordinatePoint& A, const TCoordinatePoint& B, const TCoordinatePoint& w, bool aStart,
                      const TBezierQuadratic& q) {
    const TCoordinatePoint tangent{B.X - A.X, B.Y - A.Y};
    const double nu = 2 * std::sqrt(tangent.X * tangent.X + tangent.Y * tangent.Y), nw = std::sqrt(w.X * w.X + w.Y * w.Y);
    if (nu >= 0.01 && nu > 0.5 * nw) {
      // For t <= 0.5, |P(t) - A| >= t (|u| - |w| / 2): a stop at |P(t) - A| < 0.02 comes below tau.
      const double tau = 0.0201 / (nu - 0.5 * nw);
      const double t = std::min(0.5, std::max(tau, 1e-4));
      const double r = t * nw / nu;
      if (r < 0.05) {
        const double bound = 1.01 * r;  // asin(r) for r this small
        return aStart ? add(tangent, bound) : add({-tangent.X, -tangent.Y}, bound);
      }
    }
    const TCoordinatePoint p = aStart ? QuadraticPointNearStart(q) : QuadraticPointNearEnd(q);
    return aStart ? add({p.X - A.X, p.Y - A.Y}, 0) : add({A.X - p.X, A.Y - p.Y}, 0);
  };
  const size_t n = aForm.size();
  for (size_t i = 0; i < n;) {
    const TCoordinatePoint& a = aForm[i].Coordinate;
    const TFormPoint& b = aForm[(i + 1) % n];
    if (b.OnCurve) {
      if (!add({b.Coordinate.X - a.X, b.Coordinate.Y - a.Y}, 0)) return false;
      i += 1;
    } else {
      const TCoordinatePoint& c = aForm[(i + 2) % n].Coordinate;
      const TBezierQuadratic q{a, b.Coordinate, c};
      const TCoordinatePoint w{a.X - 2 * b.Coordinate.X + c.X, a.Y - 2 * b.Coordinate.Y + c.Y};
      if (!curveEnd(a, b.Coordinate, w, true, q) || !curveEnd(c, b.Coordinate, w, false, q)) return false;
      i += 2;
    }
  }
  // The winding around the origin; a step between two directions is the shorter turn, which the
  // straight edge between them follows. The margin: one degree, the bounds of both directions,
  // and what AngleTo's treatment of |dy| <= 1e-12 as level may move a direction of length 1e-6.
  int32_t winding = 0;
  const size_t m = directions.size();
  for (size_t k = 0; k < m; ++k) {
    const TDirection& d0 = directions[k];
    const TDirection& d1 = directions[(k + 1) % m];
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
    if (form.size() >= 3 && QuadraticFormTurns(form, turns)) return turns > 0 ? cdClockwise : turns < 0 ? cdCounterClockwise : cdUnknown;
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
