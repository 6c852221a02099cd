// TContour's queries that need the combination engine: the winding directions, decided with its
// contour model, and the best-match comparison of two contours, whose tie-break asks for the
// strict direction.
#include <cmath>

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

TContourDirection TContour::PreparedContourDirection(const TContour& aPrepared) {
  // The angle sum runs over the combination engine's form of the contour (TContourMSI::Assign),
  // built here in place: an on-curve point between two off-curve ones and no point equal to the
  // next in quadratic contours, and an on-curve point first when the first two allow it.
  TContour form(aPrepared.BezierCurve());
  form.Reserve(2 * aPrepared.Count());
  for (int32_t i = 0; i < aPrepared.Count(); ++i) form.AddNewCoordinatePoint(aPrepared[i]->Coordinate, aPrepared[i]->OnCurve, 0);
  if (form.BezierCurve() == bcQuadraticTTF && form.Count() >= 2) {
    form.InsertVirtualMidpoints();
    for (int32_t i = form.Count() - 1; i >= 0; --i)
      if (form.Count() >= 2 && i < form.Count() && form[i]->IsEqual(*form.RealPoint(i + 1))) form.Delete(i);
  }
  if (form.Count() >= 2 && !form[0]->OnCurve && form[1]->OnCurve) form.SetFirstPoint(1);
  const double angle = form.CalcContourAngleInternal();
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
