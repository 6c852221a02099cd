/*
 * Replays a recorded command list into another path and measures the area it encloses without
 * flattening curves. SignedArea walks the commands once, adding one cross-product term per piece
 * and an edge back to the start for each subpath.
 */
#include "fontengine/core/vectorpath.h"

namespace vm::fe {

void TRecordedPath::ReplayInto(IVectorPath& aPath) const {
  for (const TPathCommand& c : Commands) {
    switch (c.Kind) {
      case pcMoveTo: aPath.MoveTo(c.Points[0]); break;
      case pcLineTo: aPath.LineTo(c.Points[0]); break;
      case pcQuadTo: aPath.QuadTo(c.Points[0], c.Points[1]); break;
      case pcCubicTo: aPath.CubicTo(c.Points[0], c.Points[1], c.Points[2]); break;
      case pcClose: aPath.ClosePath(); break;
    }
  }
}

namespace {
// Twice the signed area swept by each piece, from the integral of x dy - y dx.
double Cross(double x0, double y0, double x1, double y1) { return x0 * y1 - x1 * y0; }
double LineTerm(TPointF a, TPointF b) { return Cross(a.X, a.Y, b.X, b.Y); }
double QuadTerm(TPointF p0, TPointF p1, TPointF p2) {
  // The integral over a quadratic Bezier: (2/3)(p0 x p1 + p1 x p2) + (1/3)(p0 x p2).
  return (2.0 * (Cross(p0.X, p0.Y, p1.X, p1.Y) + Cross(p1.X, p1.Y, p2.X, p2.Y)) + Cross(p0.X, p0.Y, p2.X, p2.Y)) / 3.0;
}
// With the control points at the thirds of a straight line, the weighted sum is ten times c(p0,
// p3), so the result equals LineTerm(p0, p3).
double CubicTerm(TPointF p0, TPointF p1, TPointF p2, TPointF p3) {
  auto c = [](TPointF a, TPointF b) { return Cross(a.X, a.Y, b.X, b.Y); };
  return (6 * c(p0, p1) + 3 * c(p1, p2) + 6 * c(p2, p3) + 3 * c(p0, p2) + 3 * c(p1, p3) + c(p0, p3)) / 10.0;
}
}  // namespace

double TRecordedPath::SignedArea() const {
  double twice = 0;
  TPointF start{}, cur{};
  bool open = false;
  for (const TPathCommand& c : Commands) {
    switch (c.Kind) {
      case pcMoveTo:
        // The closing edge must be added before start is overwritten, or a subpath without
        // ClosePath would lose it.
        if (open) twice += LineTerm(cur, start);
        start = cur = c.Points[0];
        open = true;
        break;
      case pcLineTo: twice += LineTerm(cur, c.Points[0]); cur = c.Points[0]; break;
      case pcQuadTo: twice += QuadTerm(cur, c.Points[0], c.Points[1]); cur = c.Points[1]; break;
      case pcCubicTo: twice += CubicTerm(cur, c.Points[0], c.Points[1], c.Points[2]); cur = c.Points[2]; break;
      case pcClose:
        if (open) twice += LineTerm(cur, start);
        cur = start;
        open = false;
        break;
    }
  }
  if (open) twice += LineTerm(cur, start);
  // The terms add up to twice the area: the square (0,0), (1,0), (1,1), (0,1) gives 0 + 1 + 1 + 0
  // = 2, hence 1.
  return twice / 2.0;
}

}  // namespace vm::fe
