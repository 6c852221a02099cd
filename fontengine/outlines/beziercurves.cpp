/*
 * Provides the arithmetic of quadratic and cubic Bezier curves: solving, measuring, evaluating,
 * splitting, extending and joining them. The functions keep no state between calls and mostly
 * build on each other: the lengths go through one polynomial integrator, the sub-curves through
 * point evaluation or repeated interpolation, and the end extensions split a curve continued to
 * twice its parameter range. The joins go the other way, recovering one curve from two neighbours
 * by undoing a split at their common point and then measuring how far the result strays from the
 * old curves.
 */
#include "fontengine/outlines/beziercurves.h"

#include <algorithm>
#include <cmath>

#include "common/utils/performancemanager.h"
#include "fontengine/outlines/intersecting.h"

namespace vm::fe {

namespace {

// t is not limited to 0..1; values outside extrapolate, which CubicSubCurve needs when it
// continues a curve past its end.
TCoordinatePoint Lerp(const TCoordinatePoint& u, const TCoordinatePoint& v, double t) {
  return {u.X + t * (v.X - u.X), u.Y + t * (v.Y - u.Y)};
}
TCoordinatePoint Sub(const TCoordinatePoint& a, const TCoordinatePoint& b) { return {a.X - b.X, a.Y - b.Y}; }
double Dist(const TCoordinatePoint& a, const TCoordinatePoint& b) { return std::hypot(a.X - b.X, a.Y - b.Y); }

bool IsZero12(double v) { return std::fabs(v) <= 1e-12; }

// Real cube root, 0 for a value that is zero within 1e-7.
double CubeRootSigned(double v, bool aPositive) {
  // The sign is handled apart because std::pow of a negative base with a fractional exponent gives
  // NaN.
  if (SameValueTight(v, 0)) return 0;
  return aPositive ? std::pow(v, 1.0 / 3.0) : -std::pow(-v, 1.0 / 3.0);
}

}  // namespace

bool IsFinitePoint(const TCoordinatePoint& p) { return std::isfinite(p.X) && std::isfinite(p.Y); }
bool IsFiniteQuadratic(const TBezierQuadratic& b) {
  return IsFinitePoint(b.PointA) && IsFinitePoint(b.PointB) && IsFinitePoint(b.PointC);
}
bool IsFiniteCubic(const TBezierCubic& b) {
  return IsFinitePoint(b.PointA) && IsFinitePoint(b.PointB) && IsFinitePoint(b.PointC) && IsFinitePoint(b.PointD);
}

// This is the length of the control polygon, an upper bound of the curve's length;
// QuadraticArcLength measures the curve itself.
double TBezierQuadratic::Length() const { return Dist(PointA, PointB) + Dist(PointB, PointC); }
// Reversing the points keeps the shape and turns parameter t into 1 - t.
void TBezierQuadratic::Swap() { std::swap(PointA, PointC); }
void TBezierCubic::Swap() {
  std::swap(PointA, PointD);
  std::swap(PointB, PointC);
}

// Points 0 to 2 are the left half and 2 to 4 the right one, sharing the split point. A half counts
// as straight when its control point coincides with one of its ends.
bool TBezierQuadraticSplit::LeftIsStraight() const {
  return TIntersecting::SamePointEx(Points[1], Points[0]) || TIntersecting::SamePointEx(Points[1], Points[2]);
}
bool TBezierQuadraticSplit::RightIsStraight() const {
  return TIntersecting::SamePointEx(Points[3], Points[2]) || TIntersecting::SamePointEx(Points[3], Points[4]);
}

namespace {
bool AtAnEnd(const TCoordinatePoint& c, const TCoordinatePoint& e1, const TCoordinatePoint& e2) {
  return TIntersecting::SamePointEx(c, e1) || TIntersecting::SamePointEx(c, e2);
}
}  // namespace

// Both handles must sit on an end of the half, not necessarily the nearer one. Point 3 is the
// split point shared by both halves.
bool TBezierCubicSplit::LeftIsStraight() const {
  return AtAnEnd(Points[1], Points[0], Points[3]) && AtAnEnd(Points[2], Points[0], Points[3]);
}
bool TBezierCubicSplit::RightIsStraight() const {
  return AtAnEnd(Points[4], Points[3], Points[6]) && AtAnEnd(Points[5], Points[3], Points[6]);
}

// Appends the real roots without clearing the list and without limiting them to 0..1. A double
// root away from zero is added twice.
bool SolveQuadratic(double a, double b, double c, std::vector<double>& Solutions) {
  if (IsZero12(a)) {
    if (IsZero12(b)) return false;
    Solutions.push_back(-c / b);
    return true;
  }
  // With b halved, the roots are (-b ± sqrt(b*b - a*c)) / a, which saves the factors 4 and 2.
  b /= 2;
  const double disc = b * b - a * c;
  if (disc < 0 || std::isnan(disc)) return false;
  const double root = std::sqrt(disc);
  // The signs are chosen so that two magnitudes add up, avoiding the digit loss of subtracting
  // close values; the other root follows from the product c / a. For 1, -5, 6: b = -2.5, root =
  // 0.5, q = 3, giving 3 / 1 = 3 and 6 / 3 = 2.
  const double q = b < 0 ? -(b - root) : -(b + root);
  Solutions.push_back(q / a);
  // A q of zero means both roots are practically 0; dividing c by it must be avoided.
  if (IsZero12(q)) return true;
  Solutions.push_back(c / q);
  return true;
}

// Clears the list first, unlike SolveQuadratic, and answers whether there is a real root at all.
// Roots outside 0..1 are kept.
bool SolveCubic(double a, double b, double c, double d, std::vector<double>& Solutions) {
  Solutions.clear();
  // A leading coefficient not clearly above 1e-4 in size is treated as zero, and the equation is
  // solved as a quadratic or linear one below.
  if (GreaterNotSame(std::fabs(a), 9.999999999999999e-05)) {
    // Substituting x = y - s / 3 removes the square term and leaves y^3 + p y + q = 0. The sign of
    // D then tells the case: positive has one real root, zero a repeated one, negative three.
    const double s = b / a;
    const double q = s * (2 * s * s - 9 * c / a) / 27 + d / a;
    const double p = c / a - s * s / 3;
    const double D = q * q + 4 * p * p * p / 27;
    const double shift = -s / 3;
    if (SameValueTight(D, 0)) {
      double h;
      if (SameValueTight(q, 0))
        h = 0;
      else if (LessNotSame(q, 0))
        h = std::pow(-q / 2, 1.0 / 3.0);
      else
        h = -std::pow(q / 2, 1.0 / 3.0);
      // Here the cubic factors as (y - 2h)(y + h)^2, so the second value is the double root. For
      // y^3 - 3y + 2, h is -1 and the roots are -2 and 1.
      Solutions.push_back(2 * h + shift);
      Solutions.push_back(shift - h);
    } else if (GreaterNotSame(D, 0)) {
      const double r = std::sqrt(D);
      // Cardano's formula: the real root is the sum of the cube roots of u and v.
      const double u = (r - q) / 2, v = (-q - r) / 2;
      Solutions.push_back(CubeRootSigned(u, u > 0) + CubeRootSigned(v, GreaterOrSame(v, 0)) + shift);
    } else {
      // A negative D implies a negative p, so both square roots have positive arguments. For 1,
      // -6, 11, -6: p = -1, q = 0, shift = 2, phi is 30 degrees, and the three cosines give 3, 1
      // and 2.
      const double m = 2 * std::sqrt(-p / 3);
      // Rounding can push the cosine just outside [-1, 1]; the root is then the limiting one.
      const double arg = std::clamp(-std::sqrt(-27 / (p * p * p)) * q / 2, -1.0, 1.0);
      const double phi = std::acos(arg) / 3;
      Solutions.push_back(m * std::cos(phi) + shift);
      Solutions.push_back(m * std::cos(phi + 2.0943951023931953) + shift);
      Solutions.push_back(m * std::cos(phi + 4.1887902047863905) + shift);
    }
  } else {
    // With b also zero the equation is linear; with c zero too, nothing is added and the answer is
    // false.
    if (SameValueTight(b, 0)) {
      if (!SameValueTight(c, 0)) Solutions.push_back(-d / c);
    } else {
      const double disc = c * c - 4 * b * d;
      if (SameValueTight(disc, 0))
        Solutions.push_back(-c / (2 * b));
      else if (GreaterNotSame(disc, 0)) {
        Solutions.push_back((-c - std::sqrt(disc)) / (2 * b));
        Solutions.push_back((std::sqrt(disc) - c) / (2 * b));
      }
    }
  }
  return !Solutions.empty();
}

// Puts A at the origin and the chord to D on the x axis. CalcInflectionsCubic leaves out the terms
// with A and with D's Y, so it depends on both.
TBezierCubic AlignCubicToChord(const TBezierCubic& aCubic) {
  TCM M;
  IdentityMatrix(M);
  const TCoordinatePoint corner{aCubic.PointD.X, aCubic.PointA.Y};
  // The factor is pi / 180, turning degrees into radians.
  RotateMatrix(M, corner.TurnAngle(aCubic.PointA, aCubic.PointD) * 0.017453292519943295);
  TranslateMatrix(M, -aCubic.PointA.X, -aCubic.PointA.Y);
  return {TransformPoint(M, aCubic.PointA), TransformPoint(M, aCubic.PointB), TransformPoint(M, aCubic.PointC),
          TransformPoint(M, aCubic.PointD)};
}

// Solves for the parameters where the curvature changes sign and appends them without clearing the
// list. For the aligned curve (0,0), (1,1), (2,-1), (3,0): x = 0, y = 108, z = -54, so
// SolveQuadratic takes its linear branch and gives t = 0.5.
bool CalcInflectionsCubic(const TBezierCubic& aCubic, std::vector<double>& Extremes) {
  const TBezierCubic c = AlignCubicToChord(aCubic);
  const double a = c.PointC.X * c.PointB.Y, b = c.PointD.X * c.PointB.Y, cc = c.PointB.X * c.PointC.Y,
               d = c.PointD.X * c.PointC.Y;
  const double x = 18 * (-3 * a + 2 * b + 3 * cc - d), y = 18 * (3 * a - b - 3 * cc), z = 18 * (cc - a);
  std::vector<double> roots;
  SolveQuadratic(x, y, z, roots);
  bool any = false;
  // Roots within 0.01 of either end are dropped, so a split at the reported places leaves no tiny
  // piece in parameter terms.
  for (double t : roots)
    if (t >= 0.01 && t <= 0.99) {
      Extremes.push_back(t);
      any = true;
    }
  return any;
}

namespace {

// The positive nodes of 8-point Gauss-Legendre quadrature on [-1, 1] and their weights (the
// negative nodes mirror them).
constexpr double kGaussNodes[4] = {0.1834346424956498049394761, 0.5255324099163289858177390,
                                   0.7966664774136267395915539, 0.9602898564975362316835609};
constexpr double kGaussWeights[4] = {0.3626837833783619829651504, 0.3137066458778872873379622,
                                     0.2223810344533744705443560, 0.1012285362903762591525314};

// The integral of aSpeed over [a, b] by 8-point Gauss-Legendre: exact for polynomials up to
// degree 15.
template <class TSpeed>
double Gauss8(const TSpeed& aSpeed, double a, double b) {
  // The nodes are mapped from [-1, 1] to [a, b], each used with its mirror image. The four weights
  // add up to 1, so a constant speed of 5 over [0, 1] sums to 10 and, times half = 0.5, gives 5.
  const double middle = (a + b) / 2, half = (b - a) / 2;
  double sum = 0;
  for (int k = 0; k < 4; ++k)
    sum += kGaussWeights[k] * (aSpeed(middle - half * kGaussNodes[k]) + aSpeed(middle + half * kGaussNodes[k]));
  return sum * half;
}

// The integral of aSpeed over [a, b], whose 8-point estimate is aWhole: the two halves' estimates
// are taken when they differ from it by at most aTolerance (the halves are far closer than that
// to the integral), else each half is done so with half the tolerance. aDepth bounds the
// halving where the speed has a kink (a cusp, where the speed falls to 0).
template <class TSpeed>
double AdaptiveGauss8(const TSpeed& aSpeed, double a, double b, double aWhole, double aTolerance, int aDepth) {
  const double middle = (a + b) / 2;
  const double left = Gauss8(aSpeed, a, middle), right = Gauss8(aSpeed, middle, b);
  const double both = left + right;
  // A non-finite estimate ends the recursion at once; it would never meet the tolerance and would
  // otherwise halve down to the full depth on every branch.
  if (aDepth == 0 || !std::isfinite(both) || std::fabs(both - aWhole) <= aTolerance) return both;
  // The half estimates are handed down as the new whole values, so they are not computed again.
  return AdaptiveGauss8(aSpeed, a, middle, left, aTolerance / 2, aDepth - 1) +
         AdaptiveGauss8(aSpeed, middle, b, right, aTolerance / 2, aDepth - 1);
}

// The length of a quadratic curve whose derivative is 2 (d0 + t d), t from 0 to 1: the integral
// of 2 |d0 + t d|. Measured along d, d0 + t d is u = (d0 . d) / |d| + t |d| across the fixed
// height h = (d0 x d) / |d|, so the length is 2 / |d| times the integral of sqrt(u^2 + h^2)
// from u0 to u1 = u0 + |d|: (u r + h^2 asinh(u / |h|)) / 2 with r = sqrt(u^2 + h^2). Where |d| is
// tiny beside d0 the speed barely changes and the closed form would lose digits to the
// difference of two close values: Gauss-Legendre is exact to rounding there.
double QuadraticLength(double d0x, double d0y, double dx, double dy) {
  const double q2 = dx * dx + dy * dy;
  const double e0 = d0x * d0x + d0y * d0y, e1 = (d0x + dx) * (d0x + dx) + (d0y + dy) * (d0y + dy);
  // Both sides are squares, so the limit is |d| at 1e-4 of the larger end speed. A curve collapsed
  // to a point also lands here, which keeps q from being a zero divisor.
  if (q2 <= 1e-8 * std::max(e0, e1)) {
    return Gauss8([&](double t) { return 2 * std::sqrt((d0x + t * dx) * (d0x + t * dx) + (d0y + t * dy) * (d0y + t * dy)); },
                  0, 1);
  }
  const double q = std::sqrt(q2);
  const double u0 = (d0x * dx + d0y * dy) / q, u1 = u0 + q, h = (d0x * dy - d0y * dx) / q;
  const double h2 = h * h;
  const double r0 = std::sqrt(u0 * u0 + h2), r1 = std::sqrt(u1 * u1 + h2);
  // The products u r keep the sign of u, so a straight curve that turns back is counted both ways:
  // d0 = (-1, 0), d = (2, 0) gives u from -1 to 1, integral 1 and length 1.
  double integral = (u1 * r1 - u0 * r0) / 2;
  // For h = 0 the curve runs along a line and the asinh term vanishes; u / h would not be finite.
  // A tiny h can overflow the quotient in the same way, and its term is then dropped.
  if (h2 > 0) {
    const double a0 = u0 / std::fabs(h), a1 = u1 / std::fabs(h);
    if (std::isfinite(a0) && std::isfinite(a1)) integral += h2 * (std::asinh(a1) - std::asinh(a0)) / 2;
  }
  return 2 * integral / q;
}

}  // namespace

// Takes power-basis coefficients, highest degree first, for t from 0 to 1. The constants dx and dy
// only move the curve and do not affect its length.
double PolynomialCurveLength(double ax, double bx, double cx, double dx, double ay, double by, double cy, double dy) {
  (void)dx;
  (void)dy;
  // x'(t) = 3 ax t^2 + 2 bx t + cx, y'(t) likewise: a quadratic curve when ax and ay are 0.
  if (ax == 0 && ay == 0) return QuadraticLength(cx / 2, cy / 2, bx, by);
  const auto speed = [=](double t) {
    const double x = (3 * ax * t + 2 * bx) * t + cx, y = (3 * ay * t + 2 * by) * t + cy;
    return std::sqrt(x * x + y * y);
  };
  const double whole = Gauss8(speed, 0, 1);
  // The tolerance is relative to the first estimate, so the accuracy does not depend on the
  // outline's scale.
  return AdaptiveGauss8(speed, 0, 1, whole, 1e-12 * whole, 40);
}

double QuadraticArcLength(const TBezierQuadratic& q) {
  const TCoordinatePoint &A = q.PointA, &B = q.PointB, &C = q.PointC;
  return PolynomialCurveLength(0, A.X - 2 * B.X + C.X, 2 * B.X - 2 * A.X, A.X, 0, A.Y - 2 * B.Y + C.Y,
                               2 * B.Y - 2 * A.Y, A.Y);
}

// Expands the Bernstein form into powers of t. When the cubic terms cancel exactly, as they can
// for a raised quadratic, the closed form is used.
double CubicArcLength(const TBezierCubic& c) {
  const TCoordinatePoint &A = c.PointA, &B = c.PointB, &C = c.PointC, &D = c.PointD;
  return PolynomialCurveLength(D.X - 3 * C.X + 3 * B.X - A.X, 3 * C.X - 6 * B.X + 3 * A.X, 3 * B.X - 3 * A.X, A.X,
                               D.Y - 3 * C.Y + 3 * B.Y - A.Y, 3 * C.Y - 6 * B.Y + 3 * A.Y, 3 * B.Y - 3 * A.Y, A.Y);
}

// Degree elevation: the handles lie two thirds of the way from each end to B, and the curve stays
// the same point for point. X values 0, 3, 6 become 0, 2, 4, 6.
TBezierCubic QuadraticToCubic(const TCoordinatePoint& A, const TCoordinatePoint& B, const TCoordinatePoint& C) {
  return {A, {(A.X + 2 * B.X) / 3, (A.Y + 2 * B.Y) / 3}, {(2 * B.X + C.X) / 3, (2 * B.Y + C.Y) / 3}, C};
}

TCoordinatePoint QuadraticPointAt(const TCoordinatePoint& P0, const TCoordinatePoint& P1, const TCoordinatePoint& P2,
                                  double t) {
  const double u = 1 - t;
  return {u * u * P0.X + 2 * t * u * P1.X + t * t * P2.X, u * u * P0.Y + 2 * t * u * P1.Y + t * t * P2.Y};
}
TCoordinatePoint QuadraticPointAt(const TBezierQuadratic& b, double t) {
  return QuadraticPointAt(b.PointA, b.PointB, b.PointC, t);
}

TCoordinatePoint CubicPointAt(const TCoordinatePoint& P0, const TCoordinatePoint& P1, const TCoordinatePoint& P2,
                              const TCoordinatePoint& P3, double t) {
  const double u = 1 - t, a = u * u * u, b = 3 * t * u * u, c = 3 * t * t * u, d = t * t * t;
  return {a * P0.X + b * P1.X + c * P2.X + d * P3.X, a * P0.Y + b * P1.Y + c * P2.Y + d * P3.Y};
}
TCoordinatePoint CubicPointAt(const TBezierCubic& b, double t) {
  return CubicPointAt(b.PointA, b.PointB, b.PointC, b.PointD, t);
}

TBezierQuadraticSplit SplitQuadraticAt(const TCoordinatePoint& P0, const TCoordinatePoint& P1,
                                       const TCoordinatePoint& P2, double t) {
  return {{P0, Lerp(P0, P1, t), QuadraticPointAt(P0, P1, P2, t), Lerp(P1, P2, t), P2}};
}
TBezierQuadraticSplit SplitQuadraticAt(const TBezierQuadratic& b, double t) {
  return SplitQuadraticAt(b.PointA, b.PointB, b.PointC, t);
}

// De Casteljau's construction: three rounds of interpolation end in M, the point on the curve. The
// left half is P0, A, B1, M and the right half M, B2, R, P3.
TBezierCubicSplit SplitCubicAt(const TCoordinatePoint& P0, const TCoordinatePoint& P1, const TCoordinatePoint& P2,
                               const TCoordinatePoint& P3, double t) {
  const TCoordinatePoint A = Lerp(P0, P1, t), Q = Lerp(P1, P2, t), R = Lerp(P2, P3, t);
  const TCoordinatePoint B1 = Lerp(A, Q, t), B2 = Lerp(Q, R, t), M = Lerp(B1, B2, t);
  return {{P0, A, B1, M, B2, R, P3}};
}
TBezierCubicSplit SplitCubicAt(const TBezierCubic& b, double t) {
  return SplitCubicAt(b.PointA, b.PointB, b.PointC, b.PointD, t);
}

TBezierQuadratic QuadraticSubCurve(const TCoordinatePoint& P0, const TCoordinatePoint& P1, const TCoordinatePoint& P2,
                                   double a, double b) {
  const TCoordinatePoint pa = QuadraticPointAt(P0, P1, P2, a);
  // A reversed range or a negative start yields a curve collapsed to one point. a = 1 does too,
  // since the division below needs 1 - a to be nonzero.
  if (a > b || a < 0 || a == 1) return {pa, pa, pa};
  // r is b measured within the remaining range [a, 1]: a = 0.5 and b = 0.75 give 0.5. f is the
  // control point of that remaining piece, and the new control point lies at r between pa and f.
  const double r = (b - a) / (1 - a);
  const TCoordinatePoint f{a * P2.X + (1 - a) * P1.X, a * P2.Y + (1 - a) * P1.Y};
  return {pa, {(1 - r) * pa.X + r * f.X, (1 - r) * pa.Y + r * f.Y}, QuadraticPointAt(P0, P1, P2, b)};
}
TBezierQuadratic QuadraticSubCurve(const TBezierQuadratic& q, double a, double b) {
  return QuadraticSubCurve(q.PointA, q.PointB, q.PointC, a, b);
}

namespace {
// The polar form of a cubic: de Casteljau with a different parameter at each level.
TCoordinatePoint Blossom(const TCoordinatePoint& P0, const TCoordinatePoint& P1, const TCoordinatePoint& P2,
                         const TCoordinatePoint& P3, double u, double v, double w) {
  const TCoordinatePoint a = Lerp(P0, P1, u), b = Lerp(P1, P2, u), c = Lerp(P2, P3, u);
  const TCoordinatePoint d = Lerp(a, b, v), e = Lerp(b, c, v);
  return Lerp(d, e, w);
}
}  // namespace

// The four control points of the piece are the polar values with zero, one, two and three
// arguments moved from a to b. The range may go beyond 1, as ExtendCubicEnd uses it.
TBezierCubic CubicSubCurve(const TCoordinatePoint& P0, const TCoordinatePoint& P1, const TCoordinatePoint& P2,
                           const TCoordinatePoint& P3, double a, double b) {
  return {Blossom(P0, P1, P2, P3, a, a, a), Blossom(P0, P1, P2, P3, a, a, b), Blossom(P0, P1, P2, P3, a, b, b),
          Blossom(P0, P1, P2, P3, b, b, b)};
}
TBezierCubic CubicSubCurve(const TBezierCubic& c, double a, double b) {
  return CubicSubCurve(c.PointA, c.PointB, c.PointC, c.PointD, a, b);
}

namespace {
constexpr double kNear = 0.02;
}  // namespace

// The first of the points at t = 1/2, 1/4, ... down to just below 1e-4 that lies within 0.02 of
// the start (the last one tried when none does). The point minus the start is t (u + t w) with
// u = 2 (B - A) and w = A - 2 B + C: parameters at which that is clearly farther than 0.02 are
// passed over without forming the point, and the point itself decides at the others.
TCoordinatePoint QuadraticPointNearStart(const TBezierQuadratic& aBezier) {
  const TCoordinatePoint &A = aBezier.PointA, &B = aBezier.PointB, &C = aBezier.PointC;
  const double ux = 2 * (B.X - A.X), uy = 2 * (B.Y - A.Y), wx = A.X - 2 * B.X + C.X, wy = A.Y - 2 * B.Y + C.Y;
  // The slight surplus keeps rounding in the quick test from passing over a point that the exact
  // test below would accept.
  constexpr double kClearlyFar2 = kNear * kNear * 1.0001;
  double t = 0.5;
  for (;;) {
    const double dx = t * (ux + t * wx), dy = t * (uy + t * wy);
    // Halving from 0.5 first falls below 1e-4 at the 14th value, about 6.1e-5. This bound also
    // ends the loop for non-finite points, whose distance tests stay false.
    if (t < 1e-4 || dx * dx + dy * dy <= kClearlyFar2) {
      const TCoordinatePoint p = QuadraticPointAt(aBezier, t);
      const double ex = A.X - p.X, ey = A.Y - p.Y;
      if (t < 1e-4 || ex * ex + ey * ey < kNear * kNear) return p;
    }
    t *= 0.5;
  }
}

// Same search as the quadratic one, but the point is formed at each step without a quick test.
TCoordinatePoint CubicPointNearStart(const TBezierCubic& aBezier) {
  double t = 0.5;
  TCoordinatePoint p = CubicPointAt(aBezier, t);
  for (;;) {
    const double dx = aBezier.PointA.X - p.X, dy = aBezier.PointA.Y - p.Y;
    if (t < 1e-4 || dx * dx + dy * dy < kNear * kNear) return p;
    t *= 0.5;
    p = CubicPointAt(aBezier, t);
  }
}

TCoordinatePoint QuadraticPointNearEnd(const TBezierQuadratic& aBezier) {
  TBezierQuadratic r = aBezier;
  // Reversing a copy turns the end into the start, so one search serves both ends.
  r.Swap();
  return QuadraticPointNearStart(r);
}

TCoordinatePoint CubicPointNearEnd(const TBezierCubic& aBezier) {
  TBezierCubic r = aBezier;
  r.Swap();
  return CubicPointNearStart(r);
}

TBezierQuadratic ExtendQuadraticRange(const TCoordinatePoint& P0, const TCoordinatePoint& P1,
                                      const TCoordinatePoint& P2) {
  return {P0, {2 * P1.X - P0.X, 2 * P1.Y - P0.Y}, {P0.X - 4 * P1.X + 4 * P2.X, P0.Y - 4 * P1.Y + 4 * P2.Y}};
}

TBezierQuadratic ExtendQuadraticEnd(const TCoordinatePoint& P0, const TCoordinatePoint& P1,
                                    const TCoordinatePoint& P2) {
  const TBezierQuadratic q = ExtendQuadraticRange(P0, P1, P2);
  const TIntersectingData d = TIntersecting::IntersectingBezierWithCircle(q, P2, 50);
  double x = d.NumberOfMatches > 0 ? d.Match[d.NumberOfMatches - 1].T : -1;
  // P2 is at 0.5 of the doubled curve, so a match up to there lies on the original part and would
  // shorten it. Such a match, or none, is replaced by 0.75, which adds half of the original
  // parameter range.
  if (x <= 0.5) x = 0.75;
  return SplitQuadraticAt(q, x).Left();
}

TBezierCubic ExtendCubicEnd(const TCoordinatePoint& P0, const TCoordinatePoint& P1, const TCoordinatePoint& P2,
                            const TCoordinatePoint& P3) {
  // The range 0 to 2 doubles the cubic, putting P3 at t = 0.5, so the same limit and fallback
  // apply as for the quadratic.
  const TBezierCubic q = CubicSubCurve(P0, P1, P2, P3, 0, 2);
  const TIntersectingData d = TIntersecting::IntersectingBezierCubicWithCircle(q, P3, 50);
  double x = d.NumberOfMatches > 0 ? d.Match[d.NumberOfMatches - 1].T : -1;
  if (x <= 0.5) x = 0.75;
  return SplitCubicAt(q, x).Left();
}

// Moves P2 by d along the direction from P1; a negative d pulls it back. Coinciding points extend
// along the positive x axis, since atan2(0, 0) is 0.
TCoordinatePoint ExtendLineEnd(const TCoordinatePoint& P1, const TCoordinatePoint& P2, double d) {
  const double phi = std::atan2(P2.Y - P1.Y, P2.X - P1.X);
  return {P2.X + d * std::cos(phi), P2.Y + d * std::sin(phi)};
}

// Tells how far two arms leaving a joint are from pointing in opposite directions: 10 and 190 give
// 0, equal angles give 180. One correction by 360 brings the result into (-180, 180] when the
// angles differ by no more than a full turn.
double JointDeviation(double a, double b) {
  double d = b - a + 180;
  if (d <= -180)
    d += 360;
  else if (d > 180)
    d -= 360;
  return d;
}

namespace {

// The split ratio of a joint: r = d2 / d1, g = r + 1; false when either distance is not positive.
bool JointRatio(const TCoordinatePoint& before, const TCoordinatePoint& joint, const TCoordinatePoint& after, double& r,
                double& g) {
  const double d1 = Dist(before, joint), d2 = Dist(joint, after);
  // Written as negated comparisons so that NaN distances are rejected as well.
  if (!(d1 > 0) || !(d2 > 0)) return false;
  r = d2 / d1;
  g = r + 1;
  return std::isfinite(r) && r > 0;
}

// Nearest distance from M to the two given quadratics (each searched on its own); false when
// neither finds a point within 3.
bool QuadraticJoinError(const TCoordinatePoint& M, const TBezierQuadratic& q1, const TBezierQuadratic& q2,
                        double& aError) {
  const TNearestPointOnBezierQuadraticResult none{};
  const auto r1 = TIntersecting::FindNearestPointOnBezier(q1, M, 0, 1, none);
  const auto r2 = TIntersecting::FindNearestPointOnBezier(q2, M, 0, 1, none);
  if (!r1.Found && !r2.Found) return false;
  aError = r1.Found && r2.Found ? std::min(r1.Distance, r2.Distance) : (r1.Found ? r1.Distance : r2.Distance);
  return true;
}

}  // namespace

TQuadraticJoin JoinQuadratics(const TCoordinatePoint& A, const TCoordinatePoint& B, const TCoordinatePoint& C,
                              const TCoordinatePoint& D, const TCoordinatePoint& E, bool AllowCrossing) {
  TQuadraticJoin result;
  double r, g;
  if (JointRatio(B, C, D, r, g)) {
    // If the two curves came from one split at t, then d1 : d2 is t : 1 - t and g is 1 / t. X1
    // undoes the split from A's side and X2 from E's. With X values 0, 5, 10, 15, 20, r = 1 and g
    // = 2, and both give 10.
    const TCoordinatePoint X1{g * B.X - r * A.X, g * B.Y - r * A.Y};
    const TCoordinatePoint X2{(g * D.X - E.X) / r, (g * D.Y - E.Y) / r};
    // The halves of one curve recover the same control point; estimates a unit or more apart mean
    // that no single quadratic fits this way.
    if (Dist(X1, X2) < 1) {
      const TCoordinatePoint X = MidPoint(X1, X2);
      if (TIntersecting::PointInRectMargin(TIntersecting::MakeBoundingBox(A, E), X, 0.1)) {
        // M is the joined curve's point at t = 0.5, a quarter of A plus a quarter of E plus half
        // of X. Its distance to the old curves is the reported error.
        const TCoordinatePoint M = MidPoint(MidPoint(A, E), X);
        double error;
        if (QuadraticJoinError(M, {A, B, C}, {C, D, E}, error)) {
          result.Found = true;
          result.ControlPoint = X;
          result.Error = error;
        }
      }
    }
  }
  if (!result.Found && AllowCrossing) return JoinQuadraticsAtTangentCrossing(A, B, C, D, E);
  return result;
}

// Used when the split cannot be undone: the control point is taken where the end tangents AB and
// ED cross, which keeps both end directions.
TQuadraticJoin JoinQuadraticsAtTangentCrossing(const TCoordinatePoint& A, const TCoordinatePoint& B,
                                               const TCoordinatePoint& C, const TCoordinatePoint& D,
                                               const TCoordinatePoint& E) {
  TQuadraticJoin result;
  // The joint has to be nearly smooth: at most 20 degrees from straight, and C less than 2 away
  // from the line BD.
  if (std::fabs(JointDeviation(C.AngleTo(B), C.AngleTo(D))) > 20) return result;
  if (!(TIntersecting::DistancePointToLine(C, TLineDouble{B, D}) < 2)) return result;
  TCoordinatePoint X;
  if (!TIntersecting::IntersectingFullLines(TLineDouble{A, B}, TLineDouble{E, D}, X)) return result;
  if (!TIntersecting::PointInRectMargin(TIntersecting::MakeBoundingBox(A, E), X, 0.1)) return result;
  const TCoordinatePoint M = MidPoint(MidPoint(A, E), X);
  double error;
  if (QuadraticJoinError(M, {A, B, C}, {C, D, E}, error)) {
    result.Found = true;
    result.ControlPoint = X;
    result.Error = error;
  }
  return result;
}

// Averages the two recovered control points without testing their agreement. The error is a fixed
// 100, not a measurement, and the join is refused only when JointRatio fails.
TQuadraticJoin EstimateQuadraticJoin(const TCoordinatePoint& A, const TCoordinatePoint& B, const TCoordinatePoint& C,
                                     const TCoordinatePoint& D, const TCoordinatePoint& E) {
  TQuadraticJoin result;
  double r, g;
  if (!JointRatio(B, C, D, r, g)) return result;
  const TCoordinatePoint X1{g * B.X - r * A.X, g * B.Y - r * A.Y};
  const TCoordinatePoint X2{(g * D.X - E.X) / r, (g * D.Y - E.Y) / r};
  result.ControlPoint = MidPoint(X1, X2);
  result.Error = 100;
  result.Found = true;
  return result;
}

// Tests one candidate cubic and returns either it or Best unchanged, so a caller can feed the
// result of one call into the next.
TCubicJoin GetJoinBezierCubicErrorInfo(const TCoordinatePoint& P0, const TCoordinatePoint& P1,
                                       const TCoordinatePoint& P2, const TCoordinatePoint& P3,
                                       const TCoordinatePoint& P4, const TCoordinatePoint& P5,
                                       const TCoordinatePoint& P6, const TCoordinatePoint& C1,
                                       const TCoordinatePoint& C2, bool AllowExtremes, double Margin,
                                       const TCubicJoin& Best) {
  TPerformanceManager::StartTimer("GetJoinBezierCubicErrorInfo", "");
  // The destructor pauses the timer on each of the return paths below.
  struct Pause {
    ~Pause() { TPerformanceManager::PauseTimer("GetJoinBezierCubicErrorInfo"); }
  } pause;
  const TBezierCubic K{P0, C1, C2, P6};
  if (!AllowExtremes) {
    std::vector<double> ext;
    TIntersecting::CalcExtremesCubic(ext, K.PointA, K.PointB, K.PointC, K.PointD);
    if (!ext.empty()) return Best;
  }
  const TNearestPointOnBezierCubicResult none{};
  const auto r0 = TIntersecting::FindNearestPointOnBezierCubicMargin(K, P3, 0, 1, Margin, none);
  if (!r0.Found) return Best;
  const double e0 = r0.Distance;
  // The final error is the maximum that includes e0, so a candidate already worse at the old joint
  // cannot win and the further searches are spared.
  if (Best.Found && e0 > Best.Error) return Best;
  const TBezierCubic g1{P0, P1, P2, P3}, g2{P3, P4, P5, P6};
  // Measures from the new curve back to the old pair; the second search is given the first one's
  // result to go on from.
  auto errorAt = [&](double t, double& e) {
    const TCoordinatePoint Q = CubicPointAt(K, t);
    auto r = TIntersecting::FindNearestPointOnBezierCubicMargin(g1, Q, 0, 1, Margin, none);
    r = TIntersecting::FindNearestPointOnBezierCubicMargin(g2, Q, 0, 1, Margin, r);
    e = r.Distance;
    return r.Found;
  };
  double e1, e3;
  if (!errorAt(0.25, e1) || !errorAt(0.75, e3)) return Best;
  const double E = std::max({e0, e1, e3});
  // An equal error replaces Best too, so among ties the candidate tried last is kept.
  if (!Best.Found || E <= Best.Error) return {true, E, C1, C2};
  return Best;
}

TCubicJoin JoinCubics(const TCoordinatePoint& P0, const TCoordinatePoint& P1, const TCoordinatePoint& P2,
                      const TCoordinatePoint& P3, const TCoordinatePoint& P4, const TCoordinatePoint& P5,
                      const TCoordinatePoint& P6, bool AllowExtremes, double Tolerance) {
  TCubicJoin best;
  double r, g;
  if (!JointRatio(P2, P3, P4, r, g)) return best;
  // The starting handles undo a split at the joint: each outer handle is lengthened by the inverse
  // of its share of the parameter range.
  TCoordinatePoint C1{g * P1.X - r * P0.X, g * P1.Y - r * P0.Y};
  TCoordinatePoint C2{(g * P5.X - P6.X) / r, (g * P5.Y - P6.Y) / r};
  // The handles are moved only along these directions, so the joined curve keeps the end tangents
  // of the old pair.
  const TCoordinatePoint H1 = Sub(P1, P0), H2 = Sub(P5, P6);
  double s = 0.1;
  // The step halves at least every pass without a 1 % gain; the pass cap only guards inputs whose
  // error keeps falling by more than 1 % for ever (non-finite values).
  for (int pass = 0; pass < 10000; ++pass) {
    const bool hadBest = best.Found;
    const double before = best.Error;
    const TCoordinatePoint a1{C1.X + s * H1.X, C1.Y + s * H1.Y}, b1{C1.X - s * H1.X, C1.Y - s * H1.Y};
    const TCoordinatePoint a2{C2.X + s * H2.X, C2.Y + s * H2.Y}, b2{C2.X - s * H2.X, C2.Y - s * H2.Y};
    const TCoordinatePoint cands[8][2] = {{a1, C2}, {b1, C2}, {C1, a2}, {C1, b2}, {a1, a2}, {b1, a2}, {a1, b2}, {b1, b2}};
    // Each candidate is judged against the best so far. The search margin is twice the tolerance,
    // so a start that is not yet acceptable can still be improved.
    for (const auto& c : cands)
      best = GetJoinBezierCubicErrorInfo(P0, P1, P2, P3, P4, P5, P6, c[0], c[1], AllowExtremes, 2 * Tolerance, best);
    if (best.Found) {
      C1 = best.ControlPoint1;
      C2 = best.ControlPoint2;
    }
    // The first success keeps the step. Starting at 0.1, seven halvings bring it to about 0.0008
    // and end the search; an error below 0.1 ends it sooner.
    if (!best.Found || (hadBest && best.Error > 0.99 * before)) s /= 2;
    if (s < 0.001 || (best.Found && best.Error < 0.1)) break;
  }
  // The tolerance is applied only now, and strictly: an error equal to it is refused, though the
  // handles and error stay in the result.
  best.Found = best.Found && Tolerance > best.Error;
  return best;
}

}  // namespace vm::fe
