/*
 * Cuts a cubic into pieces, finds a quadratic control point for each and appends the result to a
 * contour. Fitting tries the crossing of the end tangents first and falls back to control points
 * computed from the two handles. Both the piece count search and the final output run through
 * FitEqualPieces, so the pieces that were tested are cut exactly like the pieces that are written.
 * The append methods write a start point and at most a control point per piece, and never the
 * cubic's end point, which has to come from whatever follows in the contour.
 */
#include "fontengine/outlines/quadraticfit.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "fontengine/outlines/intersecting.h"
#include "fontengine/outlines/outlinecontours.h"

namespace vm::fe {

namespace {

// Equal-piece trials stop here: only a cubic whose coordinates are not finite (or absurdly large)
// could need more, and such a cubic would otherwise never be fitted.
constexpr int32_t kMaxEqualPieces = 256;

// Splits aPiece into aCount pieces of equal parameter width and fits each; aEmit receives every
// piece with its fit. Returns false at the first fit that is not Found when aStopAtFailure.
template <class F>
bool FitEqualPieces(const TBezierCubic& aPiece, double aTolerance, int32_t aCount, bool aStopAtFailure, F&& aEmit) {
  TBezierCubic rest = aPiece;
  // Cutting 1/n off the remainder gives equal shares of the whole: for 3 pieces the cuts are 1/3
  // of the curve, then 1/2 of the remaining two thirds, then all of the last third.
  for (int32_t n = aCount; n >= 1; --n) {
    TBezierCubic part = rest;
    if (n > 1) {
      const TBezierCubicSplit split = SplitCubicAt(rest, 1.0 / n);
      part = split.Left();
      rest = split.Right();
    }
    const TQuadraticFit fit = ApproximateCubicByQuadratic(part, aTolerance);
    aEmit(part, fit);
    if (!fit.Found && aStopAtFailure) return false;
  }
  return true;
}

bool TrialFits(const TBezierCubic& aPiece, double aTolerance, int32_t aCount) {
  return FitEqualPieces(aPiece, aTolerance, aCount, true, [](const TBezierCubic&, const TQuadraticFit&) {});
}

void AppendStep(TContour& aContour, const TBezierCubic& aPiece, double a, double b, int depth, double aTolerance) {
  ++depth;
  // A flat piece becomes a straight step, so its start point is enough. The depth limit ends the
  // recursion for a piece that never tests as flat and keeps reporting inflections.
  if (TIntersecting::FlatCubic(aPiece, b - a) || depth > 20) {
    aContour.AddNewCoordinatePoint(aPiece.PointA, true);
    return;
  }
  std::vector<double> inflections;
  if (CalcInflectionsCubic(aPiece, inflections)) {
    const double t0 = inflections.front();
    const TBezierCubicSplit split = SplitCubicAt(aPiece, t0);
    // Maps the split back to the range of the whole cubic: with a = 0.5, b = 1 and t0 = 0.4, h is
    // 0.7. FlatCubic receives the width of that range.
    const double h = a + (b - a) * t0;
    AppendStep(aContour, split.Left(), a, h, depth, aTolerance);
    AppendStep(aContour, split.Right(), h, b, depth, aTolerance);
    return;
  }
  int32_t count = 1;
  while (count < kMaxEqualPieces && !TrialFits(aPiece, aTolerance, count)) ++count;
  // Failures do not stop this pass: once the search has reached kMaxEqualPieces, the pieces are
  // written even if some do not fit, so the contour has no gap.
  FitEqualPieces(aPiece, aTolerance, count, false, [&](const TBezierCubic& part, const TQuadraticFit& fit) {
    aContour.AddNewCoordinatePoint(part.PointA, true);
    aContour.AddNewCoordinatePoint(fit.ControlPoint, false);
  });
}

}  // namespace

bool CubicTangentsCrossing(const TBezierCubic& c, TCoordinatePoint& aPoint) {
  // A handle that coincides with its end point gives no tangent direction, so there is no line to
  // intersect.
  if (TIntersecting::SamePointEx(c.PointA, c.PointB) || TIntersecting::SamePointEx(c.PointD, c.PointC)) return false;
  bool sameLine = false;
  return TIntersecting::IntersectingFullLines({c.PointA, c.PointB}, {c.PointD, c.PointC}, aPoint, sameLine);
}

TCoordinatePoint QuadControlFromStart(const TBezierCubic& c) {
  // Inverts degree raising, where B = A + 2/3 (Q - A). With A.X = 0 and Q.X = 3, B.X is 2, and 1.5
  // * 2 - 0 gives 3 again.
  return {1.5 * c.PointB.X - 0.5 * c.PointA.X, 1.5 * c.PointB.Y - 0.5 * c.PointA.Y};
}

TCoordinatePoint QuadControlFromEnd(const TBezierCubic& c) {
  return {1.5 * c.PointC.X - 0.5 * c.PointD.X, 1.5 * c.PointC.Y - 0.5 * c.PointD.Y};
}

double MeasureQuadraticError(const TBezierQuadratic& q, const TBezierCubic& c, double tol) {
  static constexpr double kRanges[7][2] = {{0.2, 0.3}, {0.7, 0.8}, {0.45, 0.55}, {0, 0.2},
                                           {0.3, 0.45}, {0.55, 0.7}, {0.8, 1}};
  double maxError = 0;
  for (const auto& r : kRanges) {
    double t = r[0];
    while (maxError < tol) {
      const TCoordinatePoint p = CubicPointAt(c, t);
      const auto hit = TIntersecting::FindNearestPointOnBezierMargin(q, p, 0, 1, tol, {});
      // 9999 lies above any ordinary tolerance, so one sample without a match ends both loops.
      maxError = hit.Found ? std::max(maxError, hit.Distance) : 9999;
      t += 0.02;
      if (t > r[1]) break;
    }
    if (maxError >= tol) break;
  }
  return maxError;
}

TQuadraticFit ApproximateCubicByQuadratic(const TBezierCubic& c, double tol) {
  TQuadraticFit fit;
  const double polygon = TIntersecting::DistanceBetweenPoints(c.PointA, c.PointB) +
                         TIntersecting::DistanceBetweenPoints(c.PointB, c.PointC) +
                         TIntersecting::DistanceBetweenPoints(c.PointC, c.PointD);
  TCoordinatePoint q;
  if (CubicTangentsCrossing(c, q)) {
    const double e = MeasureQuadraticError({c.PointA, q, c.PointD}, c, tol);
    // The 9999 of an unmatched sample fails this test and leads to the fallback below.
    if (e < 10) return {true, q, e};
  }
  const TCoordinatePoint m1 = QuadControlFromStart(c), m2 = QuadControlFromEnd(c);
  q = TIntersecting::PointBetween(m1, m2);
  if (polygon < 0.1) return {true, q, 0};
  // The default is the midpoint of the two estimates. When a handle is vertical or horizontal, the
  // estimate from that end is taken instead, because it lies on the handle's line and keeps the
  // tangent exact. The end handle is tested last and wins if both qualify.
  if (TIntersecting::SameValueEx(c.PointA.X, c.PointB.X)) q = m1;
  if (TIntersecting::SameValueEx(c.PointA.Y, c.PointB.Y)) q = m1;
  if (TIntersecting::SameValueEx(c.PointC.X, c.PointD.X)) q = m2;
  if (TIntersecting::SameValueEx(c.PointC.Y, c.PointD.Y)) q = m2;
  const double e = MeasureQuadraticError({c.PointA, q, c.PointD}, c, tol);
  if (e < 10) {
    fit.Found = true;
    fit.Error = e;
  }
  // Set for a failed fit too, since callers that do not stop at a failure still write this point.
  fit.ControlPoint = q;
  return fit;
}

int32_t QuadraticPieceCount(const TBezierCubic& aCubic, double aTolerance) {
  // Counting upward makes the result the smallest count that fits.
  int32_t count = 1;
  while (count <= 20 && !TrialFits(aCubic, aTolerance, count)) ++count;
  return count;
}

void TContour::AppendCubicAsQuadratics(const TBezierCubic& aCubic, double aTolerance) {
  if (!IsFiniteCubic(aCubic)) {
    AddNewCoordinatePoint(aCubic.PointA, true);
    return;
  }
  AppendStep(*this, aCubic, 0, 1, 0, aTolerance);
}

void TContour::AppendCubicAsQuadraticPieces(const TBezierCubic& aCubic, double aTolerance, int32_t aCount) {
  // A count of zero or less is treated as one piece.
  FitEqualPieces(aCubic, aTolerance, std::max<int32_t>(aCount, 1), false,
                 [&](const TBezierCubic& part, const TQuadraticFit& fit) {
                   AddNewCoordinatePoint(part.PointA, true);
                   AddNewCoordinatePoint(fit.ControlPoint, false);
                 });
}

}  // namespace vm::fe
