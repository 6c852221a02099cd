// Contour compatibility for interpolation (nodes, curve kind, angles), the change of curve kind between quadratic and cubic outlines, the compatible
// conversion of several masters to quadratic curves, and two small lookups.
#include <cmath>

#include "fontengine/outlines/intersecting.h"
#include "fontengine/outlines/outlinecontours.h"
#include "fontengine/outlines/quadraticfit.h"

namespace vm::fe {

namespace {

// Runs aStep over the segments with the contour temporarily closed, so that the closing segment is
// converted too; the closed state comes back on every path.
template <class F>
void WalkClosed(TContour& c, F&& aStep) {
  const bool closed = c.Closed();
  c.SetClosed(true);
  try {
    c.ForEachSegment([&](const TContourSegment& s, bool&) { aStep(s); });
  } catch (...) {
    c.SetClosed(closed);
    throw;
  }
  c.SetClosed(closed);
}

void AppendPlainSegment(TContour& out, const TContourSegment& s) {
  switch (s.SegmentType) {
    case stPoint:
    case stLine:
      out.AddNewCoordinatePoint(s.GetPoint1(), true);
      break;
    case stQuadratic:
      out.AddCubicABC(QuadraticToCubic(s.GetPoint1(), s.GetPoint2(), s.GetPoint3()));
      break;
    default:
      break;
  }
}

}  // namespace

bool TContour::CompatibleNodes(const TContour& aContour) const {
  if (Count() != aContour.Count()) return false;
  for (int32_t i = 0; i < Count(); ++i)
    if (Items(i)->OnCurve != aContour.Items(i)->OnCurve) return false;
  return true;
}

bool TContour::CompatibleFlavour(const TContour& aContour) const { return fBezierCurve == aContour.fBezierCurve; }

bool TContour::CompatibleAngles(const TContour& aContour) const {
  if (Count() != aContour.Count()) return false;
  if (Count() == 0) return true;
  TCoordinatePoint pa = Last()->Coordinate, pb = aContour.Last()->Coordinate;
  int32_t turned = 0;
  for (int32_t i = 0; i < Count(); ++i) {
    const TCoordinatePoint a = Items(i)->Coordinate, b = aContour.Items(i)->Coordinate;
    if (!a.IsEqual(pa) && !b.IsEqual(pb)) {
      double e = std::fabs(pa.AngleTo(a) - pb.AngleTo(b));
      if (e > 180) e = 360 - e;
      if (std::fabs(e - 90) < 15) ++turned;
    }
    pa = a;
    pb = b;
  }
  return static_cast<double>(Count()) / 6 > turned;
}

void TContour::SetBezierCurve(TBezierCurve aBezierCurve, double aTolerance) {
  if (aBezierCurve != fBezierCurve) ConvertBezierCurve(aBezierCurve, aTolerance);
}

void TContour::ConvertBezierCurve(TBezierCurve aBezierCurve, double aTolerance) {
  TContour out(aBezierCurve);
  WalkClosed(*this, [&](const TContourSegment& s) {
    if (s.SegmentType == stCubic)
      out.AppendCubicAsQuadratics(s.ToBezierRecCubic(), aTolerance);
    else
      AppendPlainSegment(out, s);
  });
  const bool closed = fClosed;
  Assign(out);
  Reverse();
  fClosed = closed;
}

void TContour::CompatConvertToQuadraticInit(TIntegerList& aMaxSegments, double aTolerance) {
  int32_t k = 0;
  WalkClosed(*this, [&](const TContourSegment& s) {
    const int32_t n = s.SegmentType == stCubic ? QuadraticPieceCount(s.ToBezierRecCubic(), aTolerance) : 1;
    if (k < aMaxSegments.Count())
      aMaxSegments.SetItem(k, std::max(aMaxSegments[k], n));
    else
      aMaxSegments.Add(n);
    ++k;
  });
}

void TContour::CompatConvertToQuadraticApply(const TIntegerList& aMaxSegments, double aTolerance) {
  TContour out(bcQuadraticTTF);
  int32_t k = 0;
  WalkClosed(*this, [&](const TContourSegment& s) {
    const int32_t pieces = aMaxSegments[k++];  // the list's range error when Init did not run
    if (s.SegmentType == stCubic)
      out.AppendCubicAsQuadraticPieces(s.ToBezierRecCubic(), aTolerance, pieces);
    else
      AppendPlainSegment(out, s);
  });
  const bool closed = fClosed;
  Assign(out);
  Reverse();
  fClosed = closed;
}

double TContour::CalcMatchDistance(const TComparedContours& aComparison, const TContour& aContour,
                                   const TCoordinatePoint& aOffset, const TCoordinatePoint& aOtherOffset) const {
  if (Count() == 0 || Count() != aContour.Count()) return -1;
  double sum = 0;
  for (int32_t i = 0; i < Count(); ++i) {
    TCoordinatePoint p = Items(i)->Coordinate, q = aContour.RealPoint(aComparison.MatchIndex(i))->Coordinate;
    p.Subtract(aOffset);
    q.Subtract(aOtherOffset);
    sum += p.Distance(q);
  }
  return sum;
}

bool TContour::CoordinateExists(const TCoordinatePoint& c, bool OnCurveOnly) const {
  const int64_t x = RoundValue(c.X), y = RoundValue(c.Y);
  bool found = false;
  for (const TTrueTypePoint* p : fItems)
    if (RoundValue(p->Coordinate.X) == x && RoundValue(p->Coordinate.Y) == y && (!OnCurveOnly || p->OnCurve))
      found = true;
  return found;
}

}  // namespace vm::fe
