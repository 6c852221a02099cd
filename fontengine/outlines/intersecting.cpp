/*
 * Finds where lines, quadratic and cubic Bezier curves and circles meet, and which point of a line
 * or curve lies nearest a given point, on top of helpers for tolerant comparison, distance and
 * bounding boxes. Crossings of curves with lines or other curves come from recursive halving:
 * pairs whose boxes miss each other are dropped, the rest are split until flat, and flat pieces
 * are compared by their chords. The matches gather in a collector, which then merges close ones
 * and removes excluded points. Templates handle both curve kinds through small overloads, and the
 * public methods are thin entries into them.
 */
#include "fontengine/outlines/intersecting.h"

#include <algorithm>
#include <cmath>
#include <type_traits>

namespace vm::fe {

namespace {

TCoordinatePoint Sub(const TCoordinatePoint& a, const TCoordinatePoint& b) { return {a.X - b.X, a.Y - b.Y}; }
double Dist(const TCoordinatePoint& a, const TCoordinatePoint& b) { return std::hypot(a.X - b.X, a.Y - b.Y); }

// The default floating comparison of the run-time library.
bool SameValueDefault(double a, double b) {
  // The tolerance grows with the smaller magnitude but never falls below 1e-12: near 1000 it is
  // 1e-9, so 1000 and 1000.0000000005 count as the same.
  return std::fabs(a - b) <= std::max(1e-12, 1e-12 * std::min(std::fabs(a), std::fabs(b)));
}

// A null list excludes nothing, so callers can pass their optional list straight through.
bool InExcludes(const TCoordinateList* aExcludes, const TCoordinatePoint& p) {
  return aExcludes && aExcludes->HasEqual(p);
}

}  // namespace

// ---- equality and ordering -------------------------------------------------------------------

bool TIntersecting::SameValueEx(double a, double b) { return std::fabs(a - b) <= 0.001; }
bool TIntersecting::SameRoundedValue(double a, double b) { return RoundValue(a) == RoundValue(b); }
// The comparison is strict, so with m equal to 0 no two points match, not even a point and itself.
// JoinSmoothness meets this case when a handle has no length.
bool TIntersecting::SamePoint(const TCoordinatePoint& p1, const TCoordinatePoint& p2, double m) {
  return m > std::fabs(p1.X - p2.X) && m > std::fabs(p1.Y - p2.Y);
}
bool TIntersecting::SamePointEx(const TCoordinatePoint& p1, const TCoordinatePoint& p2) { return SamePoint(p1, p2, 0.001); }
bool TIntersecting::SamePointIntersecting(const TCoordinatePoint& p1, const TCoordinatePoint& p2) {
  return p1.IsEqual(p2);
}
bool TIntersecting::SameRoundedPoint(const TCoordinatePoint& p1, const TCoordinatePoint& p2) {
  return RoundValue(p1.X) == RoundValue(p2.X) && RoundValue(p1.Y) == RoundValue(p2.Y);
}
// Angles on either side of the 180 degree seam are brought together first: -179.9999 becomes
// 180.0001, which is within 0.001 of 179.9999.
bool TIntersecting::SameAngle(double a, double b) {
  if (a < -179 && b > 179) a += 360;
  if (b < -179 && a > 179) b += 360;
  return std::fabs(a - b) <= 0.001;
}
// The tolerance works in opposite directions: with incl a value just outside a bound still counts
// as between, without it a value just inside a bound does not. The extreme searches use the second
// form to leave out parameters that are really curve ends.
bool TIntersecting::ValueBetween(double v, double lo, double hi, bool incl) {
  if (incl) return !(v < lo && !SameValueDefault(v, lo)) && !(v > hi && !SameValueDefault(v, hi));
  return v > lo && !SameValueDefault(v, lo) && v < hi && !SameValueDefault(v, hi);
}

// ---- points and distances ----------------------------------------------------------------------

TCoordinatePoint TIntersecting::PointBetween(const TCoordinatePoint& a, const TCoordinatePoint& b) { return MidPoint(a, b); }
// t runs from a at 0 to b at 1, and values outside that range extend the line beyond the points.
TCoordinatePoint TIntersecting::PointBetweenEx(const TCoordinatePoint& a, const TCoordinatePoint& b, double t) {
  return {(1 - t) * a.X + t * b.X, (1 - t) * a.Y + t * b.Y};
}
// Goes as far past b as a lies before it: a (0, 0) and b (3, 4) give (6, 8).
TCoordinatePoint TIntersecting::PointExtended(const TCoordinatePoint& a, const TCoordinatePoint& b) {
  return {2 * b.X - a.X, 2 * b.Y - a.Y};
}
TCoordinatePoint TIntersecting::RoundPoint(const TCoordinatePoint& p) {
  return {static_cast<double>(RoundValue(p.X)), static_cast<double>(RoundValue(p.Y))};
}
double TIntersecting::DistanceBetweenPoints(const TCoordinatePoint& a, const TCoordinatePoint& b) { return Dist(a, b); }
double TIntersecting::DistanceBetweenPoints(const TPoint& a, const TPoint& b) {
  return std::hypot(static_cast<double>(a.X) - b.X, static_cast<double>(a.Y) - b.Y);
}
double TIntersecting::MaxHorVerDistanceBetweenPoints(const TCoordinatePoint& a, const TCoordinatePoint& b) {
  return std::max(std::fabs(a.X - b.X), std::fabs(a.Y - b.Y));
}
double TIntersecting::LineLength(const TLineDouble& l) { return Dist(l[0], l[1]); }

// Crosses the line with a perpendicular through aPoint, made by turning the line's direction by 90
// degrees. The result may lie beyond the two given points, and a line whose points coincide has no
// direction, so aPoint itself comes back.
TCoordinatePoint TIntersecting::ClosestPointOnLine(const TLineDouble& aLine, const TCoordinatePoint& aPoint) {
  const TLineDouble perp{aPoint, {aPoint.X + (aLine[1].Y - aLine[0].Y), aPoint.Y + (aLine[0].X - aLine[1].X)}};
  TCoordinatePoint cross;
  if (IntersectingFullLines(aLine, perp, cross)) return cross;
  return aPoint;
}

TCoordinatePoint TIntersecting::ClosestPointOnLine(const TCoordinatePoint& aLinePoint, double aLineAngle,
                                                   const TCoordinatePoint& aPoint) {
  // The angle is in degrees; the second point is one unit along it, so this line always has a
  // direction.
  const double th = aLineAngle * 0.017453292519943295;
  return ClosestPointOnLine(TLineDouble{aLinePoint, {aLinePoint.X + std::cos(th), aLinePoint.Y + std::sin(th)}},
                            aPoint);
}

// Measures to the endless line through L, not to the segment; DistancePointToLineEx does the
// latter.
double TIntersecting::DistancePointToLine(const TCoordinatePoint& P, const TLineDouble& L) {
  TDoubleRect r{L[0].X, L[0].Y, L[1].X, L[1].Y};
  double m = 0, c = 0;
  bool vertical = false;
  r.LineEquation(m, c, vertical);
  // A vertical line has no finite slope, so the formula below cannot serve it and the difference
  // in X is the distance.
  if (vertical) return std::fabs(P.X - L[0].X);
  return std::fabs(m * P.X - P.Y + c) / std::sqrt(m * m + 1);
}

double TIntersecting::DistancePointToLine(const TCoordinatePoint& aLinePoint, double aLineAngle,
                                          const TCoordinatePoint& aPoint) {
  return Dist(aPoint, ClosestPointOnLine(aLinePoint, aLineAngle, aPoint));
}

// Distance to the segment, ends included. For L from (0, 0) to (10, 0) and P (13, 4), t is 1.3, so
// the end (10, 0) is nearest and the result is 5, where the endless line would give 4.
double TIntersecting::DistancePointToLineEx(const TCoordinatePoint& P, const TLineDouble& L) {
  const TCoordinatePoint d = Sub(L[1], L[0]);
  // Without a length the division below would be by zero or nearly so, and the segment is treated
  // as its first point.
  if (SameValueTight(d.X, 0) && SameValueTight(d.Y, 0)) return Dist(P, L[0]);
  const double t = ((P.X - L[0].X) * d.X + (P.Y - L[0].Y) * d.Y) / (d.X * d.X + d.Y * d.Y);
  if (t <= 0) return Dist(P, L[0]);
  if (t >= 1) return Dist(P, L[1]);
  return Dist(P, {L[0].X + t * d.X, L[0].Y + t * d.Y});
}

// ---- lines -------------------------------------------------------------------------------------

bool TIntersecting::IntersectingFullLines(const TLineDouble& l1, const TLineDouble& l2, TCoordinatePoint& cross,
                                          bool& SameLine) {
  const double x1 = l1[0].X, y1 = l1[0].Y, x2 = l1[1].X, y2 = l1[1].Y;
  const double x3 = l2[0].X, y3 = l2[0].Y, x4 = l2[1].X, y4 = l2[1].Y;
  // The cross product is not divided by the length of l1, so the same sideways offset weighs more
  // on a long line than on a short one. If the points of l1 coincide, every finite point passes.
  auto onLine1 = [&](double x, double y) { return SameValueTight((x2 - x1) * (y - y1) - (x - x1) * (y2 - y1), 0); };
  SameLine = onLine1(x3, y3) && onLine1(x4, y4);
  const double D = (x2 - x1) * (y4 - y3) - (y2 - y1) * (x4 - x3);
  // D is the cross product of the two directions, so a value near zero means parallel lines. cross
  // is filled in both cases: with the start of l2 when the lines coincide, with its end when they
  // do not, and only the return value tells whether it is a crossing.
  if (SameValueTight(D, 0)) {
    if (SameLine) {
      cross = {x3, y3};
      return true;
    }
    cross = {x4, y4};
    return false;
  }
  // u is the position along l1, 0 at its first point. For l1 (0, 0) to (10, 0) and l2 (4, -1) to
  // (4, 1), D is 20 and u is 8 / 20 = 0.4, which gives (4, 0).
  const double u = ((y1 - y3) * (x4 - x3) - (x1 - x3) * (y4 - y3)) / D;
  cross = {x1 + u * (x2 - x1), y1 + u * (y2 - y1)};
  return true;
}

bool TIntersecting::IntersectingFullLines(const TLineDouble& l1, const TLineDouble& l2, TCoordinatePoint& cross) {
  bool same;
  return IntersectingFullLines(l1, l2, cross, same);
}

// Looks for one crossing of two segments, in order: a shared end, a box rejection, a single
// crossing of the full lines, then the overlap of collinear segments. An excluded point is passed
// over, and aCrossPoint is written only when the result is true.
bool TIntersecting::IntersectingLines(const TLineDouble& s1, const TLineDouble& s2, const TCoordinateList* E,
                                      TCoordinatePoint& aCrossPoint) {
  const TCoordinatePoint &P1 = s1[0], &P2 = s1[1], &Q1 = s2[0], &Q2 = s2[1];
  const bool q1in = InExcludes(E, Q1), q2in = InExcludes(E, Q2);
  // Shared ends come first so that the given coordinates are returned as they are instead of a
  // computed crossing with rounding in it.
  for (const TCoordinatePoint* P : {&P1, &P2}) {
    if (!InExcludes(E, *P) && ((!q1in && P->IsEqual(Q1)) || (!q2in && P->IsEqual(Q2)))) {
      aCrossPoint = *P;
      return true;
    }
  }
  const TDoubleRect B1 = MakeBoundingBox(P1, P2), B2 = MakeBoundingBox(Q1, Q2);
  if (!B1.IntersectsWith(B2)) return false;
  TCoordinatePoint cross;
  bool same = false;
  if (!IntersectingFullLines(s1, s2, cross, same)) return false;
  if (!same) {
    // The full lines may cross far outside the segments, so the crossing must lie in both boxes.
    // The margin is needed because the box of a horizontal or vertical segment has no thickness,
    // and rounding would push the crossing out of it.
    if (PointInRectMargin(B1, cross, 1e-4) && PointInRectMargin(B2, cross, 1e-4) && !InExcludes(E, cross)) {
      aCrossPoint = cross;
      return true;
    }
    return false;
  }
  // Collinear: the overlap of the two segments along their main axis.
  const bool vertical = std::fabs(P1.X - P2.X) < 0.001;
  // Order along the line is judged by Y for a nearly vertical segment, whose X values hardly
  // differ, and by X otherwise.
  auto coord = [vertical](const TCoordinatePoint& p) { return vertical ? p.Y : p.X; };
  auto order = [&](const TCoordinatePoint& a, const TCoordinatePoint& b, TCoordinatePoint& lo, TCoordinatePoint& hi) {
    if (coord(a) < coord(b)) {
      lo = a;
      hi = b;
    } else {
      lo = b;
      hi = a;
    }
  };
  TCoordinatePoint lo1, hi1, lo2, hi2;
  order(P1, P2, lo1, hi1);
  order(Q1, Q2, lo2, hi2);
  // The overlap runs from the larger low end to the smaller high end: X ranges 0 to 10 and 4 to 15
  // overlap from 4 to 10. The start is offered first, and the end only if the start is excluded.
  const TCoordinatePoint start = coord(lo2) > coord(lo1) ? lo2 : lo1;
  const TCoordinatePoint end = coord(hi2) < coord(hi1) ? hi2 : hi1;
  // Segments that share just one point have an empty overlap here; the test for shared ends has
  // already dealt with them.
  if (!(coord(end) > coord(start))) return false;
  if (!InExcludes(E, start)) {
    aCrossPoint = start;
    return true;
  }
  if (!InExcludes(E, end)) {
    aCrossPoint = end;
    return true;
  }
  return false;
}

// Expects line1 to end in the crossing and line2 to lead on from it. The product is negative when
// one rises and the other falls: (0, 0) to (5, 5), then (5, 5) to (10, 0), gives -5 * 5 = -25. A
// horizontal line gives 0 and so no top or bottom.
bool TIntersecting::IsLocalTopOrBottomLL(const TLineDouble& line1, const TLineDouble& line2,
                                         const TCoordinatePoint& TheCrossPoint) {
  return line1[1].IsEqual(TheCrossPoint) && (line1[0].Y - line1[1].Y) * (line2[0].Y - line2[1].Y) < 0;
}

// ---- rectangles --------------------------------------------------------------------------------

TDoubleRect TIntersecting::MakeBoundingBox(const TCoordinatePoint& a, const TCoordinatePoint& b) {
  // Top takes the smaller Y and Bottom the larger; the containment tests depend on this order.
  return {std::min(a.X, b.X), std::min(a.Y, b.Y), std::max(a.X, b.X), std::max(a.Y, b.Y)};
}
TDoubleRect TIntersecting::MakeBoundingBoxFromSinglePoint(const TCoordinatePoint& p) { return PointRect(p); }
TDoubleRect TIntersecting::MergeBoundingBoxes(const TDoubleRect& a, const TDoubleRect& b) { return UnionRect(a, b); }
TDoubleRect TIntersecting::MergeBoundingBoxAndPoint(const TDoubleRect& aBB, const TCoordinatePoint& p) {
  TDoubleRect r = aBB;
  GrowBox(r, p);
  return r;
}
// Grows a box only if its sides are in order; a negative m shrinks it.
TDoubleRect TIntersecting::BoundingBoxAddMargin(const TDoubleRect& r, double m) {
  return {r.Left - m, r.Top - m, r.Right + m, r.Bottom + m};
}
TCoordinatePoint TIntersecting::ForcePointInBoundingBox(const TDoubleRect& bb, const TCoordinatePoint& p) {
  return {std::min(std::max(p.X, bb.Left), bb.Right), std::min(std::max(p.Y, bb.Top), bb.Bottom)};
}
// Border points count as inside. The sides must be in order, or no point can pass.
bool TIntersecting::PointInRect(const TDoubleRect& r, const TCoordinatePoint& p) {
  return r.Left <= p.X && p.X <= r.Right && r.Top <= p.Y && p.Y <= r.Bottom;
}
bool TIntersecting::PointInRectMargin(const TDoubleRect& r, const TCoordinatePoint& p, double m) {
  // Sorts the sides first, so a rectangle with swapped sides is accepted here, unlike in
  // PointInRect.
  const TDoubleRect n{std::min(r.Left, r.Right) - m, std::min(r.Top, r.Bottom) - m, std::max(r.Left, r.Right) + m,
                      std::max(r.Top, r.Bottom) + m};
  return PointInRect(n, p);
}
// Each side is treated as an endless line, so a point whose X matches Left counts whatever its Y
// is.
bool TIntersecting::PointOnBoundingRect(const TDoubleRect& r, const TCoordinatePoint& p, double m) {
  return std::fabs(r.Left - p.X) <= m || std::fabs(r.Right - p.X) <= m || std::fabs(r.Top - p.Y) <= m ||
         std::fabs(r.Bottom - p.Y) <= m;
}
// Rejects only when both sides of a lie beyond a side of b. Boxes that just touch, such as 0 to 5
// and 5 to 9, overlap.
bool TIntersecting::OverlappingBoundingBoxesReal(const TDoubleRect& a, const TDoubleRect& b) {
  if (a.Left < b.Left && a.Right < b.Left) return false;
  if (a.Left > b.Right && a.Right > b.Right) return false;
  if (a.Top < b.Top && a.Bottom < b.Top) return false;
  if (a.Top > b.Bottom && a.Bottom > b.Bottom) return false;
  return true;
}

bool TIntersecting::SegmentInRect(const TLineDouble& aLine, const TDoubleRect& r, TLineDouble& aSegment) {
  // The order matters: a slanted line meets the left and right borders first, so those two give
  // the segment, and a vertical one inside the rectangle falls through to top and bottom. Borders
  // are taken as full lines, so for a box of 0 to 10 the line y = 2x yields (0, 0) and (10, 20),
  // which reaches outside the box.
  const TLineDouble borders[4] = {{TCoordinatePoint{r.Left, r.Top}, TCoordinatePoint{r.Left, r.Bottom}},
                                  {TCoordinatePoint{r.Right, r.Top}, TCoordinatePoint{r.Right, r.Bottom}},
                                  {TCoordinatePoint{r.Left, r.Top}, TCoordinatePoint{r.Right, r.Top}},
                                  {TCoordinatePoint{r.Left, r.Bottom}, TCoordinatePoint{r.Right, r.Bottom}}};
  int first = -1;
  // Stops before the last border, because a second one must still follow to give the other end.
  for (int i = 0; i < 3 && first < 0; ++i)
    if (IntersectingFullLines(aLine, borders[i], aSegment[0])) first = i;
  if (first < 0) return false;
  for (int i = first + 1; i < 4; ++i)
    if (IntersectingFullLines(aLine, borders[i], aSegment[1])) return true;
  return false;
}

TLineDouble TIntersecting::GetDiagonalGuidelineSegment(const TDoubleRect& r, const TLineDouble& L) {
  TDoubleRect carrier{L[0].X, L[0].Y, L[1].X, L[1].Y};
  double m = 0, c = 0;
  bool vertical = false;
  carrier.LineEquation(m, c, vertical);
  if (vertical) return {TCoordinatePoint{L[0].X, r.Bottom}, TCoordinatePoint{L[0].X, r.Top}};
  // A steep line is cut at the bottom and top, a shallow one at the left and right, so the cut
  // moves along the side that changes faster. With slope 2, c 0 and a box of 0 to 10 the ends are
  // (5, 10) and (0, 0). Dividing by m cannot blow up, as its size is above 1 here.
  if (std::fabs(m) > 1)
    return {TCoordinatePoint{(r.Bottom - c) / m, r.Bottom}, TCoordinatePoint{(r.Top - c) / m, r.Top}};
  return {TCoordinatePoint{r.Left, m * r.Left + c}, TCoordinatePoint{r.Right, m * r.Right + c}};
}

// Compares two corners by the directions of their arms from Point2. If both arms of the second lie
// within the angle range of the first, or both outside, the corners only touch; one in and one out
// means they cross.
bool TIntersecting::TouchingCrossAreas(const TCrossArea& a1, const TCrossArea& a2) {
  const double a = a1.Point2.AngleTo(a1.Point1), b = a1.Point2.AngleTo(a1.Point3);
  const double c = a2.Point2.AngleTo(a2.Point1), d = a2.Point2.AngleTo(a2.Point3);
  // Arms that run in the same direction are reported as not touching, before the range test, where
  // a tiny rounding could decide either way.
  if (SameAngle(a, c) || SameAngle(a, d) || SameAngle(b, c) || SameAngle(b, d)) return false;
  const double lo = std::min(a, b), hi = std::max(a, b);
  // With arms at 0 and 90, a second corner at 30 and 60 gives true twice and so touches; one at 45
  // and 180 gives true and false and so crosses.
  const bool cin = c >= lo && c <= hi, din = d >= lo && d <= hi;
  return cin == din;
}

// ---- Bezier arithmetic -------------------------------------------------------------------------

void TIntersecting::SubDivideBezier(const TBezierQuadratic& b, TBezierQuadratic& l, TBezierQuadratic& r) {
  const TBezierQuadraticSplit s = SplitQuadraticAt(b, 0.5);
  l = s.Left();
  r = s.Right();
}

void TIntersecting::SubDivideBezierCubic(const TBezierCubic& b, TBezierCubic& l, TBezierCubic& r) {
  const TBezierCubicSplit s = SplitCubicAt(b, 0.5);
  l = s.Left();
  r = s.Right();
}

// aTDiff is the share of the original parameter range that the piece covers. The limit forces at
// least 7 halvings, as 1/64 is too wide and 1/128 is about 0.0078. After that the control point
// must lie close to the chord as a segment, so a control point beyond an end is not taken as flat.
bool TIntersecting::Flat(const TBezierQuadratic& b, double aTDiff) {
  if (aTDiff > 0.01) return false;
  return DistancePointToLineEx(b.PointB, TLineDouble{b.PointA, b.PointC}) < 1e-4;
}

bool TIntersecting::FlatCubic(const TBezierCubic& b, double aTDiff) {
  if (aTDiff > 0.01) return false;
  // A tiny control polygon is flat whatever its shape. Larger pieces must be narrower than 1e-4,
  // reached after 14 halvings, before their bend is measured.
  if (Dist(b.PointA, b.PointB) + Dist(b.PointB, b.PointC) + Dist(b.PointC, b.PointD) < 0.01) return true;
  if (aTDiff > 1e-4) return false;
  const TCoordinatePoint &A = b.PointA, &B = b.PointB, &C = b.PointC, &D = b.PointD;
  // These second differences are zero when the control points are evenly spaced on a line, and
  // they shrink with each halving, so the sum measures how far the piece is from that.
  return std::fabs(A.X + C.X - 2 * B.X) + std::fabs(B.X + D.X - 2 * C.X) + std::fabs(A.Y + C.Y - 2 * B.Y) +
             std::fabs(B.Y + D.Y - 2 * C.Y) <
         0.05;
}

// Finds the parameters where X or Y stops growing or shrinking. They are appended to what ext
// already holds, and the whole vector is sorted, so callers that want just this curve pass an
// empty one.
void TIntersecting::CalcExtremesQuadratic(std::vector<double>& ext, const TBezierQuadratic& b) {
  auto axis = [&ext](double p0, double p1, double p2) {
    if (SameValueLoose(p0, p1) && SameValueLoose(p0, p2)) return;
    const double den = p0 - 2 * p1 + p2;
    // A zero second difference means the coordinate changes at a constant rate, so it has no
    // turning point and the division is avoided.
    if (std::fabs(den) <= 1e-12) return;
    // The derivative is zero here: for 0, 10, 0 it is -10 / -20 = 0.5.
    const double t = (p0 - p1) / den;
    if (ValueBetween(t, 0, 1, false)) ext.push_back(t);
  };
  axis(b.PointA.X, b.PointB.X, b.PointC.X);
  axis(b.PointA.Y, b.PointB.Y, b.PointC.Y);
  std::sort(ext.begin(), ext.end());
}

void TIntersecting::CalcExtremesCubic(std::vector<double>& ext, const TCoordinatePoint& a, const TCoordinatePoint& b,
                                      const TCoordinatePoint& c, const TCoordinatePoint& d) {
  std::vector<double> roots;
  auto axis = [&](double p0, double p1, double p2, double p3) {
    // An axis on which all control values nearly agree is skipped, since its turning points would
    // be mere rounding noise.
    if (std::fabs(p1 - p0) <= 0.01 && std::fabs(p2 - p0) <= 0.01 && std::fabs(p3 - p0) <= 0.01) return;
    roots.clear();
    // The arguments are the coefficients of the derivative, highest power first. For 0, 10, 10, 0
    // they are 0, -60 and 30, which vanish together at t = 0.5.
    SolveQuadratic(3 * (-p0 + 3 * p1 - 3 * p2 + p3), 6 * (p0 - 2 * p1 + p2), 3 * (p1 - p0), roots);
    for (double t : roots)
      if (ValueBetween(t, 0, 1, false)) ext.push_back(t);
  };
  axis(a.X, b.X, c.X, d.X);
  axis(a.Y, b.Y, c.Y, d.Y);
  std::sort(ext.begin(), ext.end());
}

// The box of the control points. A Bezier curve stays within their hull, so this box contains it
// at little cost, though often with room to spare.
TDoubleRect TIntersecting::BezierGlyfBoundingBox(const TBezierQuadratic& b) {
  return MergeBoundingBoxAndPoint(MakeBoundingBox(b.PointA, b.PointB), b.PointC);
}

TDoubleRect TIntersecting::BezierCubicGlyfBoundingBox(const TBezierCubic& b) {
  return BoundsOfFourPoints(b.PointA, b.PointB, b.PointC, b.PointD);
}

// The tight box, in contrast to BezierGlyfBoundingBox. For (0, 0), (5, 10), (10, 0) the ends span
// no height, the turning point at t 0.5 is (5, 5), and the box becomes 5 high instead of 10.
TDoubleRect TIntersecting::MakeBoundingBoxFromQuadratic(const TBezierQuadratic& b) {
  TDoubleRect r = MakeBoundingBox(b.PointA, b.PointC);
  // With the control point inside the box of the ends the curve cannot leave that box, so no
  // extremes need solving.
  if (PointInRect(r, b.PointB)) return r;
  std::vector<double> ext;
  CalcExtremesQuadratic(ext, b);
  for (double t : ext) GrowBox(r, QuadraticPointAt(b, t));
  return r;
}

TDoubleRect TIntersecting::MakeBoundingBoxFromCubic(const TCoordinatePoint& p1, const TCoordinatePoint& p2,
                                                    const TCoordinatePoint& p3, const TCoordinatePoint& p4) {
  TDoubleRect r = MakeBoundingBox(p1, p4);
  // Both control points must be inside for the shortcut to hold; a single one outside may pull the
  // curve out.
  if (PointInRect(r, p2) && PointInRect(r, p3)) return r;
  std::vector<double> ext;
  CalcExtremesCubic(ext, p1, p2, p3, p4);
  for (double t : ext) GrowBox(r, CubicPointAt(p1, p2, p3, p4, t));
  return r;
}

// The small margin keeps curves that only touch, or whose boxes have no thickness, from being
// rejected through rounding before they are examined closely.
bool TIntersecting::OverlappingBoundingBoxes(const TBezierQuadratic& b1, const TBezierQuadratic& b2) {
  return OverlappingBoundingBoxesReal(BoundingBoxAddMargin(BezierGlyfBoundingBox(b1), 1e-5),
                                      BoundingBoxAddMargin(BezierGlyfBoundingBox(b2), 1e-5));
}
bool TIntersecting::OverlappingBoundingBoxesCubic(const TBezierCubic& b1, const TBezierCubic& b2) {
  return OverlappingBoundingBoxesReal(BoundingBoxAddMargin(BezierCubicGlyfBoundingBox(b1), 1e-5),
                                      BoundingBoxAddMargin(BezierCubicGlyfBoundingBox(b2), 1e-5));
}
bool TIntersecting::OverlappingBoundingBoxesQuadraticCubic(const TBezierQuadratic& b1, const TBezierCubic& b2) {
  return OverlappingBoundingBoxesReal(BoundingBoxAddMargin(BezierGlyfBoundingBox(b1), 1e-5),
                                      BoundingBoxAddMargin(BezierCubicGlyfBoundingBox(b2), 1e-5));
}

namespace {
// Rejects only if the box lies wholly beyond both ends of the line on one axis. A slanted line
// that passes a corner of the box still gets through, and the further halving of curve and line
// sorts that out.
bool BoxAgainstLine(const TDoubleRect& r, const TLineDouble& L) {
  const double x1 = L[0].X, x2 = L[1].X, y1 = L[0].Y, y2 = L[1].Y;
  if (r.Left < x1 && r.Left < x2 && r.Right < x1 && r.Right < x2) return false;
  if (r.Left > x1 && r.Left > x2 && r.Right > x1 && r.Right > x2) return false;
  if (r.Top < y1 && r.Top < y2 && r.Bottom < y1 && r.Bottom < y2) return false;
  if (r.Top > y1 && r.Top > y2 && r.Bottom > y1 && r.Bottom > y2) return false;
  return true;
}
}  // namespace

bool TIntersecting::OverlappingBoundingBoxAndLine(const TBezierQuadratic& b, const TLineDouble& L) {
  return BoxAgainstLine(BoundingBoxAddMargin(BezierGlyfBoundingBox(b), 1e-5), L);
}
bool TIntersecting::OverlappingBoundingBoxBezierCubicAndLine(const TBezierCubic& b, const TLineDouble& L) {
  // The margin is wider than for the quadratic curve, so slightly more cubic pieces go on to the
  // closer tests.
  return BoxAgainstLine(BoundingBoxAddMargin(BezierCubicGlyfBoundingBox(b), 0.001), L);
}

// Takes two quadratic curves that join in p3 and compares the turn at the middle of each. Opposite
// signs mean the bend changes sides; turns of 0.1 or less are too close to straight to count.
bool TIntersecting::IsInflection(const TCoordinatePoint& p1, const TCoordinatePoint& p2, const TCoordinatePoint& p3,
                                 const TCoordinatePoint& p4, const TCoordinatePoint& p5) {
  const TCoordinatePoint m1 = QuadraticPointAt(p1, p2, p3, 0.5), m2 = QuadraticPointAt(p3, p4, p5, 0.5);
  const double a = p1.TurnAngle(m1, p3), b = p3.TurnAngle(m2, p5);
  return std::fabs(a) > 0.1 && std::fabs(b) > 0.1 && a * b < 0;
}

// Tells whether the on-curve point P[2] can go, leaving the midpoint of its off-curve neighbours
// P[1] and P[3] to stand in for it, with little change to the outline.
bool TIntersecting::IsRedundantOnBetweenOffs(const TCoordinatePoint P[5], const bool on[5]) {
  if (on[1] || !on[2] || on[3]) return false;
  const TDoubleRect box = BoundsOfFourPoints(P[0], P[1], P[3], P[4]);
  // A point on a side line of its neighbours' box may mark an extreme of the outline, so it stays.
  if (PointOnBoundingRect(box, P[2], 0.1)) return false;
  if (!(DistancePointToLine(P[2], TLineDouble{P[1], P[3]}) < 1)) return false;
  const TCoordinatePoint mid = PointBetween(P[1], P[3]);
  // Where the outer neighbour is itself off the curve, the curve piece begins at the midpoint
  // between the two off-curve points.
  const TCoordinatePoint S = on[0] ? P[0] : PointBetween(P[0], P[1]);
  // At t 0.5 an end point has a weight of a quarter, so moving P[2] to mid shifts the middle of
  // the curve by a quarter of that distance. The limit of 0.5 below thus allows P[2] to be almost
  // 2 units from mid.
  const double d1 = Dist(QuadraticPointAt(S, P[1], P[2], 0.5), QuadraticPointAt(S, P[1], mid, 0.5));
  const TCoordinatePoint E = on[4] ? P[4] : PointBetween(P[3], P[4]);
  const double d2 = Dist(QuadraticPointAt(E, P[3], P[2], 0.5), QuadraticPointAt(E, P[3], mid, 0.5));
  return d1 < 0.5 && d2 < 0.5;
}

// ---- collinearity and join shapes ---------------------------------------------------------------

bool PointsCollinear(const TCoordinatePoint& a, const TCoordinatePoint& b, const TCoordinatePoint& c) {
  // The value is twice the area of the triangle, so coinciding points count as collinear too.
  return SameValueTight((b.X - a.X) * (c.Y - a.Y) - (c.X - a.X) * (b.Y - a.Y), 0);
}
bool IsStraight(const TBezierQuadratic& q) { return PointsCollinear(q.PointA, q.PointB, q.PointC); }
bool IsStraight(const TBezierCubic& c) {
  return PointsCollinear(c.PointA, c.PointB, c.PointC) && PointsCollinear(c.PointB, c.PointC, c.PointD);
}
TCoordinatePoint ReflectPoint(const TCoordinatePoint& p, const TCoordinatePoint& q) { return {2 * p.X - q.X, 2 * p.Y - q.Y}; }
TCoordinatePoint MirrorHandleAtLength(const TCoordinatePoint& p1, const TCoordinatePoint& p2,
                                      const TCoordinatePoint& p3) {
  // Puts a point on the far side of p2 from p3, at the distance p1 has. For (0, 0), (10, 0), (10,
  // 5) the lengths are 10 and 5, and the result is (10, -10).
  const double d1 = Dist(p1, p2), d2 = Dist(p2, p3);
  if (d1 > 0.5 && d2 > 0.5) return {p2.X - (p3.X - p2.X) * d1 / d2, p2.Y - (p3.Y - p2.Y) * d1 / d2};
  // A handle of half a unit or less gives no dependable direction, so p1 is returned.
  // JoinSmoothness then compares it with itself and finds a smooth join, provided the tolerance is
  // above zero.
  return p1;
}
// Returns 2 when the handles mirror each other in direction and length, 1 when only the direction
// agrees, and 0 for a corner. The stricter test runs first because a full mirror image also meets
// the weaker one.
int JoinSmoothness(const TCoordinatePoint& in, const TCoordinatePoint& node, const TCoordinatePoint& out) {
  // The tolerance scales with the incoming handle: one of length 40 allows a deviation of just
  // under 1 per axis.
  const double tol = Dist(in, node) / 40;
  if (TIntersecting::SamePoint(ReflectPoint(node, out), in, tol)) return 2;
  if (TIntersecting::SamePoint(MirrorHandleAtLength(in, node, out), in, tol)) return 1;
  return 0;
}

// ---- crossing collectors -----------------------------------------------------------------------

bool TIntersectingMatchLineBezier::IsEqual(const TIntersectingMatchLineBezier& o) const {
  return std::fabs(CrossT - o.CrossT) <= 0.01 && TIntersecting::SamePoint(CrossPoint, o.CrossPoint, 0.01);
}
bool TIntersectingMatchBeziers::IsEqual(const TIntersectingMatchBeziers& o) const {
  return std::fabs(CrossT1 - o.CrossT1) <= 0.01 && std::fabs(CrossT2 - o.CrossT2) <= 0.01 &&
         TIntersecting::SamePoint(CrossPoint, o.CrossPoint, 0.01);
}

bool TIntersectingLineBezier::Exists(double t, const TCoordinatePoint& p) const {
  // Both the parameter and the place must agree, so a curve that passes the same point twice at
  // distant parameters keeps both matches.
  for (const auto& m : Match)
    if (std::fabs(m.CrossT - t) <= 0.01 && TIntersecting::SamePointEx(m.CrossPoint, p)) return true;
  return false;
}

// Builds a list of at most three matches in ascending CrossT, the most a line can cut a cubic
// curve unless the two run along each other. Each branch relies on the order that the earlier
// calls left.
void TIntersectingLineBezier::AddMatch(double t, const TCoordinatePoint& p) {
  const TIntersectingMatchLineBezier m{p, t};
  switch (Match.size()) {
    case 0:
      Match.push_back(m);
      break;
    case 1:
      if (Exists(t, p)) {
        // Of two near-identical matches, the one closer to the nearer curve end wins: a held 0.007
        // gives way to 0.003, and a held 0.993 to 0.997. This lets an exact end at 0 or 1 replace
        // an approximate parameter beside it.
        if ((t > 0.5 && t >= Match[0].CrossT) || (t <= 0.5 && t < Match[0].CrossT)) Match[0] = m;
      } else if (Match[0].CrossT > t) {
        Match.insert(Match.begin(), m);
      } else {
        Match.push_back(m);
      }
      break;
    case 2:
      if (Match[0].CrossT > t)
        Match.insert(Match.begin(), m);
      else if (t > Match[1].CrossT)
        Match.push_back(m);
      else
        Match.insert(Match.begin() + 1, m);
      break;
    default:
      // With three matches held, only the outer ones can change. Holding 0.2, 0.5 and 0.8, a new
      // 0.9 replaces 0.8, while a new 0.6 is dropped.
      if (Match[0].CrossT > t)
        Match[0] = m;
      else if (t > Match[2].CrossT)
        Match[2] = m;
      break;
  }
}

void TIntersectingLineBezier::Exclude(const TCoordinateList* aExcludes) {
  // Each list is walked from the back, so erasing a match does not shift those still to be
  // visited.
  if (!aExcludes) return;
  for (const TCoordinatePoint& e : *aExcludes)
    for (size_t i = Match.size(); i-- > 0;)
      if (TIntersecting::SamePointEx(Match[i].CrossPoint, e)) Match.erase(Match.begin() + static_cast<long>(i));
}

namespace {
// From the last match to the first: of a match and the one after it lying within half a unit, the
// later goes when aKeepsFirst(the earlier), else the earlier; the survivor meets the next earlier
// one. One pass over a stack of the survivors, as erasing each in turn from the list would leave it.
template <class M, class F>
void DropCloseNeighbours(std::vector<M>& aMatch, F aKeepsFirst) {
  // Expects the matches in sorted order, because only neighbours are compared.
  if (aMatch.size() < 2) return;
  std::vector<M> kept;  // the survivors, the last first; back() is the one after the current match
  kept.reserve(aMatch.size());
  kept.push_back(aMatch.back());
  // For parameters 0, 0.01 and 0.9, where the first two lie close together, kept starts with 0.9,
  // gains 0.01, and then 0 replaces 0.01.
  for (size_t i = aMatch.size() - 1; i-- > 0;) {
    if (Dist(aMatch[i].CrossPoint, kept.back().CrossPoint) >= 0.5) kept.push_back(aMatch[i]);
    else if (aKeepsFirst(aMatch[i])) kept.back() = aMatch[i];
  }
  // The survivors were gathered from last to first, so reading them in reverse restores the
  // ascending order.
  aMatch.assign(kept.rbegin(), kept.rend());
}
}  // namespace

void TIntersectingLineBezier::Consolidate(bool aOnlyHeadOrTail) {
  // A lone match is returned as it is, even with aOnlyHeadOrTail set and a parameter in the middle
  // of the curve.
  if (Match.size() < 2) return;
  if (aOnlyHeadOrTail)
    std::erase_if(Match, [](const TIntersectingMatchLineBezier& m) {
      return !SameValueTight(m.CrossT, 0) && !SameValueTight(m.CrossT, 1);
    });
  if (Match.size() < 2) return;
  std::stable_sort(Match.begin(), Match.end(), [](const auto& a, const auto& b) { return CompareFloat(a.CrossT, b.CrossT) < 0; });
  // In the first half the earlier of two close matches stays, in the second half the later one, so
  // the survivor is the one nearer to its end of the curve.
  DropCloseNeighbours(Match, [](const TIntersectingMatchLineBezier& m) { return m.CrossT < 0.5; });
}

void TIntersectingBeziers::AddMatch(double t1, double t2, const TCoordinatePoint& p) {
  // Score is the product of both parameters and serves as the sort key. Unlike the line collector,
  // this one has no upper limit and does not look for duplicates on the way in.
  Match.push_back({p, t1, t2, t1 * t2});
}

bool TIntersectingBeziers::Exists(double t1, double t2, const TCoordinatePoint& p) const {
  for (const auto& m : Match)
    if (std::fabs(m.CrossT1 - t1) <= 0.01 && std::fabs(m.CrossT2 - t2) <= 0.01 &&
        TIntersecting::SamePointEx(m.CrossPoint, p))
      return true;
  return false;
}

void TIntersectingBeziers::Exclude(const TCoordinateList* aExcludes) {
  if (!aExcludes) return;
  for (const TCoordinatePoint& e : *aExcludes)
    for (size_t i = Match.size(); i-- > 0;)
      if (TIntersecting::SamePointEx(Match[i].CrossPoint, e)) Match.erase(Match.begin() + static_cast<long>(i));
}

void TIntersectingBeziers::Consolidate(bool aOnlyHeadOrTail) {
  if (aOnlyHeadOrTail)
    std::erase_if(Match, [](const TIntersectingMatchBeziers& m) {
      // A match goes only if it is at no end of either curve; one end on either curve is enough to
      // keep it. This applies to a lone match as well.
      return !SameValueTight(m.CrossT1, 0) && !SameValueTight(m.CrossT1, 1) && !SameValueTight(m.CrossT2, 0) &&
             !SameValueTight(m.CrossT2, 1);
    });
  if (Match.size() < 2) return;
  std::stable_sort(Match.begin(), Match.end(), [](const auto& a, const auto& b) { return CompareFloat(a.Score, b.Score) < 0; });
  // Matches are neighbours by Score, not by place. The threshold 0.25 is the score of two middles,
  // 0.5 * 0.5: below it the lower score of a close pair stays, otherwise the higher one.
  DropCloseNeighbours(Match, [](const TIntersectingMatchBeziers& m) { return m.Score < 0.25; });
}

// ---- curve crossings ---------------------------------------------------------------------------

namespace {

// Bounds every subdivision: a piece at the depth limit, or met after the work budget is spent, is
// taken as flat. Ordinary glyph curves end long before either bound (flat at depth 7 to 20).
constexpr int cMaxDepth = 48;
constexpr long cWorkBudget = 200000;

// Carries what one whole crossing search shares: the excluded points and the count of pieces
// examined. It is passed by reference, so all branches draw on the same budget.
struct TRecursion {
  const TCoordinateList* Excludes;
  long Work = 0;
  // Once the budget is spent Work stays above it, so each piece still pending ends as flat and the
  // recursion unwinds quickly. At the depth limit the count is left alone.
  bool Exhausted(int aDepth) { return aDepth >= cMaxDepth || ++Work > cWorkBudget; }
};

// Measured to the segment, so a point on the extension of L beyond its ends does not count.
bool OnLine(const TCoordinatePoint& p, const TLineDouble& L) {
  return LessOrSame(TIntersecting::DistancePointToLineEx(p, L), 1e-7);
}

bool IsZeroT(double t) { return SameValueTight(t, 0); }
bool IsOneT(double t) { return SameValueTight(t, 1); }

// Uniform access to the two curve kinds.
TCoordinatePoint StartOf(const TBezierQuadratic& b) { return b.PointA; }
TCoordinatePoint EndOf(const TBezierQuadratic& b) { return b.PointC; }
TCoordinatePoint StartOf(const TBezierCubic& b) { return b.PointA; }
TCoordinatePoint EndOf(const TBezierCubic& b) { return b.PointD; }
bool IsFlat(const TBezierQuadratic& b, double d) { return TIntersecting::Flat(b, d); }
bool IsFlat(const TBezierCubic& b, double d) { return TIntersecting::FlatCubic(b, d); }
void Halves(const TBezierQuadratic& b, TBezierQuadratic& l, TBezierQuadratic& r) { TIntersecting::SubDivideBezier(b, l, r); }
void Halves(const TBezierCubic& b, TBezierCubic& l, TBezierCubic& r) { TIntersecting::SubDivideBezierCubic(b, l, r); }
bool BoxMeetsLine(const TBezierQuadratic& b, const TLineDouble& L) { return TIntersecting::OverlappingBoundingBoxAndLine(b, L); }
bool BoxMeetsLine(const TBezierCubic& b, const TLineDouble& L) {
  return TIntersecting::OverlappingBoundingBoxBezierCubicAndLine(b, L);
}
bool BoxesMeet(const TBezierQuadratic& a, const TBezierQuadratic& b) { return TIntersecting::OverlappingBoundingBoxes(a, b); }
bool BoxesMeet(const TBezierCubic& a, const TBezierCubic& b) { return TIntersecting::OverlappingBoundingBoxesCubic(a, b); }
bool BoxesMeet(const TBezierQuadratic& a, const TBezierCubic& b) {
  return TIntersecting::OverlappingBoundingBoxesQuadraticCubic(a, b);
}
bool IsFiniteCurve(const TBezierQuadratic& b) { return IsFiniteQuadratic(b); }
bool IsFiniteCurve(const TBezierCubic& b) { return IsFiniteCubic(b); }

// Finds crossings of a curve piece, which covers parameters a to b of the whole curve, with the
// line piece S. Both are halved together, and the box test prunes the combinations that cannot
// meet.
template <class Curve>
void CurveLineRange(TRecursion& rc, const Curve& piece, double a, double b, const TLineDouble& S, int depth,
                    TIntersectingLineBezier& out) {
  if (!BoxMeetsLine(piece, S)) return;
  const double m = (a + b) / 2;
  if (IsFlat(piece, b - a) || rc.Exhausted(depth)) {
    // A real end of the curve gets its exact parameter and point. IsZeroT and IsOneT restrict this
    // to the first and last piece, so joints between pieces are not taken for ends.
    if (IsZeroT(a) && OnLine(StartOf(piece), S)) out.AddMatch(0, StartOf(piece));
    if (IsOneT(b) && OnLine(EndOf(piece), S)) out.AddMatch(1, EndOf(piece));
    TCoordinatePoint x;
    // The piece is replaced by its chord and the match gets the middle parameter m, so CrossT is
    // off by at most half the width of the piece. The end matches above ignore the excluded
    // points; the caller removes those afterwards.
    if (TIntersecting::IntersectingLines(S, TLineDouble{StartOf(piece), EndOf(piece)}, rc.Excludes, x))
      out.AddMatch(m, x);
    return;
  }
  Curve L, R;
  Halves(piece, L, R);
  const double dx = S[1].X - S[0].X, dy = S[1].Y - S[0].Y;
  // A line piece shorter than 0.1 is not split further; from there on only the curve is halved.
  if (dx * dx + dy * dy < 0.01) {
    CurveLineRange(rc, L, a, m, S, depth + 1, out);
    CurveLineRange(rc, R, m, b, S, depth + 1, out);
    return;
  }
  const TCoordinatePoint mid = MidPoint(S[0], S[1]);
  const TLineDouble S1{S[0], mid}, S2{mid, S[1]};
  // All four pairings are needed, since either half of the curve may meet either half of the line.
  // Like directions are tried first, which affects the order in which AddMatch sees the crossings.
  CurveLineRange(rc, L, a, m, S1, depth + 1, out);
  CurveLineRange(rc, R, m, b, S2, depth + 1, out);
  CurveLineRange(rc, R, m, b, S1, depth + 1, out);
  CurveLineRange(rc, L, a, m, S2, depth + 1, out);
}

template <class Curve>
void CurveWithLine(const Curve& c, const TLineDouble& L, const TCoordinateList* aExcludes, TIntersectingLineBezier& out) {
  // NaN and infinity would defeat the box and flatness comparisons, so such input adds no match.
  if (!IsFiniteCurve(c) || !IsFinitePoint(L[0]) || !IsFinitePoint(L[1])) return;
  bool headOrTail = false;
  if (IsStraight(c)) {
    const TCoordinatePoint s = StartOf(c), e = EndOf(c);
    // A straight curve that coincides with the line, in either direction, has no distinct crossing
    // to report.
    if ((s.IsEqual(L[0]) && e.IsEqual(L[1])) || (s.IsEqual(L[1]) && e.IsEqual(L[0]))) return;
    if (OnLine(s, L)) out.AddMatch(0, s);
    if (OnLine(e, L)) out.AddMatch(1, e);
    // Excluded points go before the check, so that an end which is not wanted does not stop the
    // search for another match.
    out.Exclude(aExcludes);
    if (out.FoundIt()) return;
    // Both are straight here and no end of the curve was accepted, so if the search yields several
    // matches Consolidate leaves only those at parameter 0 or 1.
    headOrTail = true;
  }
  TRecursion rc{aExcludes};
  CurveLineRange(rc, c, 0, 1, L, 0, out);
  out.Consolidate(headOrTail);
  // The second removal is needed because the search adds curve ends without consulting the
  // excluded points.
  out.Exclude(aExcludes);
}

// Finds crossings of two curve pieces, P over a1 to b1 and Q over a2 to b2. Pieces that are not
// flat yet are halved, both at once if need be, until two chords can be compared.
template <class C1, class C2>
void CurvesRange(TRecursion& rc, const C1& P, double a1, double b1, const C2& Q, double a2, double b2, int depth,
                 TIntersectingBeziers& out) {
  if (!BoxesMeet(P, Q)) return;
  const double m1 = (a1 + b1) / 2, m2 = (a2 + b2) / 2;
  // Asked once per pair before the flatness tests, so the work is counted exactly once and a spent
  // budget makes both pieces flat together.
  const bool exhausted = rc.Exhausted(depth);
  const bool pFlat = exhausted || IsFlat(P, b1 - a1), qFlat = exhausted || IsFlat(Q, b2 - a2);
  if (!pFlat) {
    C1 PL, PR;
    Halves(P, PL, PR);
    if (!qFlat) {
      C2 QL, QR;
      Halves(Q, QL, QR);
      CurvesRange(rc, PL, a1, m1, QL, a2, m2, depth + 1, out);
      CurvesRange(rc, PR, m1, b1, QL, a2, m2, depth + 1, out);
      CurvesRange(rc, PL, a1, m1, QR, m2, b2, depth + 1, out);
      CurvesRange(rc, PR, m1, b1, QR, m2, b2, depth + 1, out);
    } else {
      // Only P is split here, as halving a flat Q would double the work without adding precision.
      CurvesRange(rc, PL, a1, m1, Q, a2, b2, depth + 1, out);
      CurvesRange(rc, PR, m1, b1, Q, a2, b2, depth + 1, out);
    }
    return;
  }
  if (!qFlat) {
    C2 QL, QR;
    Halves(Q, QL, QR);
    CurvesRange(rc, P, a1, b1, QL, a2, m2, depth + 1, out);
    CurvesRange(rc, P, a1, b1, QR, m2, b2, depth + 1, out);
    return;
  }
  const TCoordinatePoint P0 = StartOf(P), P1 = EndOf(P), Q0 = StartOf(Q), Q1 = EndOf(Q);
  const TLineDouble pc{P0, P1}, qc{Q0, Q1};
  // Tells whether a piece contains a true end of its whole curve, which decides below which exact
  // end matches are tried.
  const bool endP = IsZeroT(a1) || IsOneT(b1), endQ = IsZeroT(a2) || IsOneT(b2);
  // Tests an end X of P against Q. Equal ends give exact parameters on both sides; if the piece of
  // Q is an inner one, X may lie on its chord and gets the middle parameter m2.
  auto endOfP = [&](const TCoordinatePoint& X, double t) {
    if (IsZeroT(a2) && X.IsEqual(Q0)) out.AddMatch(t, 0, X);
    if (IsOneT(b2) && X.IsEqual(Q1)) out.AddMatch(t, 1, X);
    if (!endQ && OnLine(X, qc)) out.AddMatch(t, m2, X);
  };
  if (IsZeroT(a1)) endOfP(P0, 0);
  if (IsOneT(b1)) endOfP(P1, 1);
  // Ends of Q are tested against inner pieces of P only, since end against end has been handled by
  // endOfP.
  if (!endP) {
    if (IsZeroT(a2) && OnLine(Q0, pc)) out.AddMatch(m1, 0, Q0);
    if (IsOneT(b2) && OnLine(Q1, pc)) out.AddMatch(m1, 1, Q1);
  }
  TCoordinatePoint x;
  // The general case of two crossing chords, with the middle of both ranges as parameters. A place
  // already matched as an end may be added again; Consolidate merges such close neighbours.
  if (TIntersecting::IntersectingLines(pc, qc, rc.Excludes, x)) out.AddMatch(m1, m2, x);
}

// The same control points in opposite order, as when two outlines run along one edge in opposite
// directions.
bool SameCurveReversed(const TBezierQuadratic& a, const TBezierQuadratic& b) {
  return TIntersecting::SamePointEx(a.PointC, b.PointA) && TIntersecting::SamePointEx(a.PointB, b.PointB) &&
         TIntersecting::SamePointEx(a.PointA, b.PointC);
}
bool SameCurveReversed(const TBezierCubic& a, const TBezierCubic& b) {
  return TIntersecting::SamePointEx(a.PointD, b.PointA) && TIntersecting::SamePointEx(a.PointC, b.PointB) &&
         TIntersecting::SamePointEx(a.PointB, b.PointC) && TIntersecting::SamePointEx(a.PointA, b.PointD);
}
bool SameCurve(const TBezierQuadratic& a, const TBezierQuadratic& b) {
  const bool ends = TIntersecting::SamePointEx(a.PointC, b.PointC);
  // Two quadratic curves shorter than 0.1 that end in the same point are taken as the same curve,
  // whatever their control points.
  return (ends && a.Length() < 0.1 && b.Length() < 0.1) ||
         (TIntersecting::SamePointEx(a.PointA, b.PointA) && TIntersecting::SamePointEx(a.PointB, b.PointB) && ends);
}
bool SameCurve(const TBezierCubic& a, const TBezierCubic& b) {
  return TIntersecting::SamePointEx(a.PointA, b.PointA) && TIntersecting::SamePointEx(a.PointB, b.PointB) &&
         TIntersecting::SamePointEx(a.PointC, b.PointC) && TIntersecting::SamePointEx(a.PointD, b.PointD);
}

// Handles the special cases before the costly search: unusable input, straight curves on the same
// ends, and curves that are equal or reversed. Without this, curves lying on each other would make
// the boxes meet all the way down and use up the work budget.
template <class C1, class C2>
void CurveWithCurve(const C1& c1, const C2& c2, bool sameKind, const TCoordinateList* aExcludes,
                    TIntersectingBeziers& out) {
  if (!IsFiniteCurve(c1) || !IsFiniteCurve(c2)) return;
  bool headOrTail = false;
  if (IsStraight(c1) && IsStraight(c2)) {
    const TCoordinatePoint s1 = StartOf(c1), e1 = EndOf(c1), s2 = StartOf(c2), e2 = EndOf(c2);
    if ((s1.IsEqual(s2) && e1.IsEqual(e2)) || (s1.IsEqual(e2) && e1.IsEqual(s2))) return;
    headOrTail = true;
  }
  bool same = false;
  // The comparisons exist only for two curves of one kind, so the branch must vanish at compile
  // time for a quadratic with a cubic.
  if constexpr (std::is_same_v<C1, C2>) {
    if (sameKind) {
      if (SameCurveReversed(c1, c2)) return;
      same = SameCurve(c1, c2);
    }
  }
  if (same) {
    // Equal curves meet everywhere, so their common end stands for all the crossings, as a single
    // match at 1 and 1.
    out.AddMatch(1, 1, EndOf(c1));
  } else {
    TRecursion rc{aExcludes};
    CurvesRange(rc, c1, 0, 1, c2, 0, 1, 0, out);
  }
  out.Consolidate(headOrTail);
  out.Exclude(aExcludes);
}

// Matches within 5 units of each other are treated as one meeting point, which keeps the smallest
// deviation seen. Neighbouring samples of the curve would otherwise fill the four places.
void AddCircleMatch(TIntersectingData& d, double t, double dev, const TCoordinatePoint& p) {
  bool absorbed = false;
  for (int i = 0; i < d.NumberOfMatches; ++i)
    if (Dist(d.Match[i].Point, p) <= 5) {
      absorbed = true;
      if (d.Match[i].Deviation > dev) d.Match[i] = {t, dev, p};
    }
  if (!absorbed && d.NumberOfMatches < 4) d.Match[d.NumberOfMatches++] = {t, dev, p};
  // Only the first two matches are put in order of T; the later ones stay in the order in which
  // they were found.
  if (d.NumberOfMatches >= 2 && d.Match[0].T > d.Match[1].T) std::swap(d.Match[0], d.Match[1]);
}

template <class Curve>
void CurveCircleRange(const Curve& piece, double a, double b, const TCoordinatePoint& M, double r,
                      TIntersectingData& d) {
  // The deviation is the gap between an end's distance to the centre M and the radius. The end
  // with the smaller gap is offered if that is below 3; with equal gaps neither is, and the next
  // halving decides.
  const double d1 = std::fabs(Dist(M, StartOf(piece)) - r), d2 = std::fabs(Dist(M, EndOf(piece)) - r);
  if (d1 < d2 && d1 < 3)
    AddCircleMatch(d, a, d1, StartOf(piece));
  else if (d1 > d2 && d2 < 3)
    AddCircleMatch(d, b, d2, EndOf(piece));
  const double half = (b - a) / 2;
  // There is no pruning by distance, so each call walks the full tree. Halves of 1/8192 still pass
  // and 1/16384 does not, which makes 13 levels of halving and 16383 calls per curve.
  if (half >= 1e-4) {
    Curve L, R;
    Halves(piece, L, R);
    CurveCircleRange(L, a, b - half, M, r, d);
    CurveCircleRange(R, a + half, b, M, r, d);
  }
}

}  // namespace

// The matches are added to what out already holds, so pass an empty collector for the result of
// one curve alone.
void TIntersecting::IntersectingBezierWithDoubleLine(const TBezierQuadratic& aBezier, const TLineDouble& aLine,
                                                     const TCoordinateList* aExcludes, TCoordinateList*,
                                                     TIntersectingLineBezier& out) {
  CurveWithLine(aBezier, aLine, aExcludes, out);
}

void TIntersecting::IntersectingBezierCubicWithDoubleLine(const TBezierCubic& aBezier, const TLineDouble& aLine,
                                                          const TCoordinateList* aExcludes, TCoordinateList*,
                                                          TIntersectingLineBezier& out) {
  CurveWithLine(aBezier, aLine, aExcludes, out);
}

void TIntersecting::IntersectingBeziers(const TBezierQuadratic& b1, const TBezierQuadratic& b2,
                                        const TCoordinateList* aExcludes, TCoordinateList*, TIntersectingBeziers& out) {
  CurveWithCurve(b1, b2, true, aExcludes, out);
}

void TIntersecting::IntersectingBeziersCubic(const TBezierCubic& b1, const TBezierCubic& b2,
                                             const TCoordinateList* aExcludes, TCoordinateList*,
                                             TIntersectingBeziers& out) {
  CurveWithCurve(b1, b2, true, aExcludes, out);
}

void TIntersecting::IntersectingBezierQuadraticCubic(const TBezierQuadratic& b1, const TBezierCubic& b2,
                                                     const TCoordinateList* aExcludes, TCoordinateList*,
                                                     TIntersectingBeziers& out) {
  CurveWithCurve(b1, b2, false, aExcludes, out);
}

TIntersectingData TIntersecting::IntersectingBezierWithCircle(const TBezierQuadratic& b, const TCoordinatePoint& M,
                                                              double r) {
  TIntersectingData d;
  // With non-finite input the search is left out and the data is returned as it was constructed.
  if (IsFiniteQuadratic(b) && IsFinitePoint(M) && std::isfinite(r)) CurveCircleRange(b, 0, 1, M, r, d);
  return d;
}

TIntersectingData TIntersecting::IntersectingBezierCubicWithCircle(const TBezierCubic& b, const TCoordinatePoint& M,
                                                                   double r) {
  TIntersectingData d;
  if (IsFiniteCubic(b) && IsFinitePoint(M) && std::isfinite(r)) CurveCircleRange(b, 0, 1, M, r, d);
  return d;
}

// ---- nearest points ----------------------------------------------------------------------------

TNearestPointOnLineResult TIntersecting::FindNearestPointOnLine(const TLineDouble& L, const TCoordinatePoint& P,
                                                                double m, const TNearestPointOnLineResult& R) {
  const TCoordinatePoint &A = L[0], &B = L[1];
  TCoordinatePoint F;
  // Drops a perpendicular from P onto the full line; F is its foot.
  if (!IntersectingFullLines(L, TLineDouble{P, {P.X + (A.Y - B.Y), P.Y + (B.X - A.X)}}, F)) return R;
  // P must lie within m of the segment's box, but the foot may still fall past an end. For (0, 0)
  // to (10, 0), P (12, 1) and m 3 the result is (12, 0) at distance 1. A negative m lifts both
  // limits.
  if (m >= 0 && !PointInRectMargin(MakeBoundingBox(A, B), P, m)) return R;
  const double d = Dist(P, F);
  if (m >= d || m < 0) return {true, F, d};
  return R;
}

// Solves for the parameters where the distance to the curve is stationary and keeps the closest
// point within m. A negative m accepts nothing here, unlike in the line and cubic versions.
TNearestPointOnBezierQuadraticResult TIntersecting::FindNearestPointOnBezierMargin(
    const TBezierQuadratic& bz, const TCoordinatePoint& P, double, double, double m,
    const TNearestPointOnBezierQuadraticResult& R) {
  TNearestPointOnBezierQuadraticResult best = R;
  // The distance of R is discarded, so an earlier result does not compete with this curve. If
  // nothing qualifies, the other fields of R come back with the distance 9999.
  best.Distance = 9999;
  if (!IsFiniteQuadratic(bz) || !IsFinitePoint(P)) return best;
  auto offer = [&](const TCoordinatePoint& q, double t, double d) {
    if (d <= m && d < best.Distance) best = {true, q, t, d};
  };
  const TCoordinatePoint &A = bz.PointA, &B = bz.PointB, &C = bz.PointC;
  const TLineDouble chord{A, C};
  // A control point within half a unit of the chord makes the curve count as a straight line. The
  // foot on the chord is then returned, with 0.5 as a nominal parameter and not its real position.
  if (FindNearestPointOnLine(chord, B, 0.5, {}).Found) {
    const auto foot = FindNearestPointOnLine(chord, P, m, {});
    if (foot.Found) {
      offer(foot.PointOnCurve, 0.5, foot.Distance);
      return best;
    }
  }
  // With these vectors the curve minus P is e + 2 * d * t + c2 * t * t, and its direction is twice
  // d + c2 * t.
  const TCoordinatePoint d{B.X - A.X, B.Y - A.Y}, c2{A.X - 2 * B.X + C.X, A.Y - 2 * B.Y + C.Y},
      e{A.X - P.X, A.Y - P.Y};
  const double dot_cc = c2.X * c2.X + c2.Y * c2.Y, dot_dc = d.X * c2.X + d.Y * c2.Y, dot_dd = d.X * d.X + d.Y * d.Y,
               dot_ec = e.X * c2.X + e.Y * c2.Y, dot_ed = e.X * d.X + e.Y * d.Y;
  std::vector<double> roots;
  // The nearest point has a direction at right angles to its offset from P. Multiplying out that
  // dot product gives this cubic, highest power first.
  SolveCubic(dot_cc, 3 * dot_dc, 2 * dot_dd + dot_ec, dot_ed, roots);
  const double k3 = dot_cc, k2 = 3 * dot_dc, k1 = 2 * dot_dd + dot_ec, k0 = dot_ed;
  for (double t : roots) {
    if (std::isnan(t)) continue;
    // The solver treats a near-zero discriminant as a double root; a few Newton steps on the same
    // polynomial put each root where the distance is really stationary.
    for (int k = 0; k < 4; ++k) {
      const double f = ((k3 * t + k2) * t + k1) * t + k0, df = (3 * k3 * t + 2 * k2) * t + k1;
      // Written as a negation so that a NaN derivative also ends the refinement, as a zero one
      // does.
      if (!(std::fabs(df) > 1e-300)) break;
      const double next = t - f / df;
      if (!std::isfinite(next)) break;
      t = next;
    }
    // Clamping comes after the refinement, so a stationary point outside the curve is replaced by
    // the end on that side and its distance is measured there.
    t = std::clamp(t, 0.0, 1.0);
    const TCoordinatePoint q = QuadraticPointAt(bz, t);
    offer(q, t, Dist(P, q));
  }
  return best;
}

TNearestPointOnBezierQuadraticResult TIntersecting::FindNearestPointOnBezier(
    const TBezierQuadratic& bz, const TCoordinatePoint& P, double TStart, double TEnd,
    const TNearestPointOnBezierQuadraticResult& R) {
  // Accepts points up to 3 units away.
  return FindNearestPointOnBezierMargin(bz, P, TStart, TEnd, 3, R);
}

namespace {

// Samples the parameter range, then repeats with a finer step around the best sample. R is the
// result to beat and is returned unless a strictly closer point turns up.
TNearestPointOnBezierCubicResult CubicNearest(const TBezierCubic& bz, const TCoordinatePoint& P, double TStart,
                                              double TEnd, double m, const TNearestPointOnBezierCubicResult& R,
                                              int level) {
  // The curve lies within the box of its control points, so a P farther than m outside that box
  // cannot be close enough. A negative m means no limit and skips the test.
  if (m >= 0 && !TIntersecting::PointInRectMargin(TIntersecting::BezierCubicGlyfBoundingBox(bz), P, m)) return R;
  const double step = (TEnd - TStart) / 40;
  TNearestPointOnBezierCubicResult held;
  bool any = false;
  // At most 41 samples: the count is fixed rather than left to the accumulated parameter alone.
  int n = 0;
  for (double t = TStart; t <= TEnd && n < 42; t += step, ++n) {
    const TCoordinatePoint q = CubicPointAt(bz, t);
    const double d = Dist(P, q);
    if (!any || d < held.Distance) {
      held = {true, q, t, d};
      any = true;
    }
    // An empty range gives a step of 0, and without the break the same point would be sampled
    // again and again. A reversed range never enters the loop and returns R.
    if (!(step > 0)) break;
  }
  if (!any) return R;
  // From 0 to 1 the step is 0.025; the next range is 0.05 wide with step 0.00125, the third 0.0025
  // wide with step 0.0000625, which ends it. The level limit bounds the recursion regardless.
  // Passing held as R means a finer pass can only improve the result.
  if (step > 1e-4 && level < 8)
    held = CubicNearest(bz, P, std::max(0.0, held.T - step), std::min(1.0, held.T + step), m, held, level + 1);
  // The margin is strict here: a point at exactly distance m is refused, whereas the line and
  // quadratic versions accept it.
  if ((m > held.Distance || m < 0) && (!R.Found || R.Distance > held.Distance)) return held;
  return R;
}

}  // namespace

TNearestPointOnBezierCubicResult TIntersecting::FindNearestPointOnBezierCubicMargin(
    const TBezierCubic& bz, const TCoordinatePoint& P, double TStart, double TEnd, double m,
    const TNearestPointOnBezierCubicResult& R) {
  // The range is checked too, because an infinite or NaN bound would leave no usable step.
  if (!IsFiniteCubic(bz) || !IsFinitePoint(P) || !std::isfinite(TStart) || !std::isfinite(TEnd)) return R;
  return CubicNearest(bz, P, TStart, TEnd, m, R, 0);
}

TNearestPointOnBezierCubicResult TIntersecting::FindNearestPointOnBezierCubic(
    const TBezierCubic& bz, const TCoordinatePoint& P, double TStart, double TEnd,
    const TNearestPointOnBezierCubicResult& R) {
  // Uses the same margin of 3 as the quadratic version, but a point at exactly 3 is not accepted.
  return FindNearestPointOnBezierCubicMargin(bz, P, TStart, TEnd, 3, R);
}

}  // namespace vm::fe
