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
