// libFuzzer target: the contour stream readers (internal and project records) and the contour
// kernel run over what they read (walk, path text, boxes, length, direction, inside and overlap
// tests, repair checks), then the curve intersection routines on raw coordinates from the input,
// extreme and non-finite values included. Nothing may crash, hang or read out of bounds.
#include <cstdint>
#include <cstring>
#include <vector>

#include "fontengine/outlines/outlinecontours.h"

using namespace vm::fe;

namespace {

double TakeDouble(const uint8_t*& p, size_t& n) {
  double d = 0;
  if (n >= 8) {
    std::memcpy(&d, p, 8);
    p += 8;
    n -= 8;
  } else if (n > 0) {
    d = static_cast<double>(static_cast<int8_t>(*p)) * 37.5;
    ++p;
    --n;
  }
  return d;
}

TCoordinatePoint TakePoint(const uint8_t*& p, size_t& n) {
  const double x = TakeDouble(p, n);
  return {x, TakeDouble(p, n)};
}

void Exercise(TContour& c) {
  if (c.Count() > 300) return;  // the pairwise tests are quadratic in the point count
  (void)c.ToPath(true);
  (void)c.CalculateVisualBoundingBox();
  (void)c.CalculateBoundingBoxOn();
  (void)c.CalcContourLength();
  (void)c.CalcContourAngleInternal();
  (void)c.TryGetContourDirection();
  (void)c.FindFirstInflection();
  const TDoubleRect box = c.CalculateFullBoundingBox();
  (void)c.PointInContourInternally(RectCenter(box), 0);
  (void)c.PointOnOutline(RectCenter(box), 1);
  TCoordinateList pts;
  (void)c.SelfIntersecting(&pts);
  TPointSelection red, sus;
  (void)c.CheckRedundantPoints(0, &red, &sus, true, true, 1, 1);
  c.CheckDuplicateKnots(0, &red);
  TContour copy(c.BezierCurve());
  copy.Assign(c);
  copy.MovePoints(3, 5);
  (void)c.OverlapsWithContourInternally(copy, true, &pts, &pts);
  TOutlineContours set;
  set.AddDuplicateFrom(c);
  set.AddDuplicateFrom(copy);
  set.OrderBySVG();
  (void)set.CalcBoundings(12);
  int32_t index = 0;
  (void)copy.SplitContourSegmentAtPos(RectCenter(box), 50, index);
  (void)copy.PerformSegmentMove(RectCenter(box), {0, 0}, 50);
  copy.FixDuplicateKnots();
  copy.ForceValidCurve();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const uint8_t mode = data[0];
  TMemoryStream stream(data + 1, size - 1);
  TContour c(bcQuadraticTTF);
  try {
    if (mode & 1)
      c.LoadFromProjectStream(stream, mode & 2 ? 3 : 2);
    else
      c.LoadFromStream(stream);
    Exercise(c);
  } catch (const FontException&) {
  }
  // Raw curves from the rest of the input.
  const uint8_t* p = data + 1;
  size_t n = size - 1;
  const TBezierCubic a{TakePoint(p, n), TakePoint(p, n), TakePoint(p, n), TakePoint(p, n)};
  const TBezierCubic b{TakePoint(p, n), TakePoint(p, n), TakePoint(p, n), TakePoint(p, n)};
  const TBezierQuadratic q{a.PointA, a.PointB, a.PointD};
  const TLineDouble line{b.PointA, b.PointD};
  TIntersectingLineBezier lb;
  TIntersecting::IntersectingBezierCubicWithDoubleLine(a, line, nullptr, nullptr, lb);
  TIntersecting::IntersectingBezierWithDoubleLine(q, line, nullptr, nullptr, lb);
  TIntersectingBeziers bz;
  TIntersecting::IntersectingBeziersCubic(a, b, nullptr, nullptr, bz);
  TIntersecting::IntersectingBezierQuadraticCubic(q, b, nullptr, nullptr, bz);
  TIntersecting::IntersectingBeziers(q, {b.PointA, b.PointB, b.PointD}, nullptr, nullptr, bz);
  (void)TIntersecting::IntersectingBezierWithCircle(q, b.PointC, 50);
  (void)TIntersecting::FindNearestPointOnBezierCubicMargin(a, b.PointB, 0, 1, -1, {});
  (void)TIntersecting::FindNearestPointOnBezierMargin(q, b.PointB, 0, 1, 10, {});
  (void)JoinCubics(a.PointA, a.PointB, a.PointC, a.PointD, b.PointB, b.PointC, b.PointD, false, 1);
  (void)JoinQuadratics(q.PointA, q.PointB, q.PointC, b.PointB, b.PointC, true);
  return 0;
}
