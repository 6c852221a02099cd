#pragma once
// The curve records of the contour geometry and the numeric routines on single Bezier curves:
// the quadratic curve of TrueType outlines and the cubic curve of CFF outlines, evaluation and
// de Casteljau splits, sub-curves, polynomial roots, inflections, arc lengths, degree elevation,
// continuation beyond an end and the joining of two consecutive curves into one.
//
// Parameters run from 0 at a curve's first point to 1 at its last. Nothing here allocates except
// the root and parameter lists that callers hand in.
#include <vector>

#include "fontengine/core/fontdatatypes.h"

namespace vm::fe {

struct TBezierQuadratic {
  TCoordinatePoint PointA, PointB, PointC;
  // Length of the control polygon |AB| + |BC|.
  double Length() const;
  void Swap();
};

struct TBezierCubic {
  TCoordinatePoint PointA, PointB, PointC, PointD;
  void Swap();
};

// The five points of a quadratic split: left start, left control, split point, right control,
// right end.
struct TBezierQuadraticSplit {
  TCoordinatePoint Points[5];
  TBezierQuadratic Left() const { return {Points[0], Points[1], Points[2]}; }
  TBezierQuadratic Right() const { return {Points[2], Points[3], Points[4]}; }
  bool LeftIsStraight() const;
  bool RightIsStraight() const;
};

// The seven points of a cubic split; the split point is Points[3].
struct TBezierCubicSplit {
  TCoordinatePoint Points[7];
  TBezierCubic Left() const { return {Points[0], Points[1], Points[2], Points[3]}; }
  TBezierCubic Right() const { return {Points[3], Points[4], Points[5], Points[6]}; }
  bool LeftIsStraight() const;
  bool RightIsStraight() const;
};

class TSolutions : public std::vector<double> {};
class TExtremes : public std::vector<double> {};

// Real roots of a*t^2 + b*t + c appended (unsorted); false when none.
bool SolveQuadratic(double a, double b, double c, std::vector<double>& Solutions);
// Solutions cleared, then the real roots of a*t^3 + b*t^2 + c*t + d appended; true when any.
bool SolveCubic(double a, double b, double c, double d, std::vector<double>& Solutions);
// The cubic moved and rotated so that A is at the origin and D on the X axis.
TBezierCubic AlignCubicToChord(const TBezierCubic& aCubic);
// Inflection parameters within [0.01, 0.99] appended; true when any.
bool CalcInflectionsCubic(const TBezierCubic& aCubic, std::vector<double>& Extremes);
// Length of the polynomial curve x(t) = ax t^3 + bx t^2 + cx t + dx (y likewise), t from 0 to 1:
// in closed form when ax and ay are 0 (a quadratic), else by adaptive Gauss-Legendre quadrature of
// the speed to about 1e-12 of the length.
double PolynomialCurveLength(double ax, double bx, double cx, double dx, double ay, double by, double cy, double dy);
double QuadraticArcLength(const TBezierQuadratic& aBezier);
double CubicArcLength(const TBezierCubic& aBezier);
TBezierCubic QuadraticToCubic(const TCoordinatePoint& A, const TCoordinatePoint& B, const TCoordinatePoint& C);

// Evaluation and splitting.
TCoordinatePoint QuadraticPointAt(const TCoordinatePoint& P0, const TCoordinatePoint& P1, const TCoordinatePoint& P2,
                                  double t);
TCoordinatePoint QuadraticPointAt(const TBezierQuadratic& aBezier, double t);
TCoordinatePoint CubicPointAt(const TCoordinatePoint& P0, const TCoordinatePoint& P1, const TCoordinatePoint& P2,
                              const TCoordinatePoint& P3, double t);
TCoordinatePoint CubicPointAt(const TBezierCubic& aBezier, double t);
TBezierQuadraticSplit SplitQuadraticAt(const TCoordinatePoint& P0, const TCoordinatePoint& P1,
                                       const TCoordinatePoint& P2, double t);
TBezierQuadraticSplit SplitQuadraticAt(const TBezierQuadratic& aBezier, double t);
TBezierCubicSplit SplitCubicAt(const TCoordinatePoint& P0, const TCoordinatePoint& P1, const TCoordinatePoint& P2,
                               const TCoordinatePoint& P3, double t);
TBezierCubicSplit SplitCubicAt(const TBezierCubic& aBezier, double t);
TBezierQuadratic QuadraticSubCurve(const TCoordinatePoint& P0, const TCoordinatePoint& P1, const TCoordinatePoint& P2,
                                   double a, double b);
TBezierQuadratic QuadraticSubCurve(const TBezierQuadratic& aBezier, double a, double b);
TBezierCubic CubicSubCurve(const TCoordinatePoint& P0, const TCoordinatePoint& P1, const TCoordinatePoint& P2,
                           const TCoordinatePoint& P3, double a, double b);
TBezierCubic CubicSubCurve(const TBezierCubic& aBezier, double a, double b);
// The first point at t = 1/2, 1/4, ... closer than 0.02 to the start (or the one at t < 1e-4).
TCoordinatePoint QuadraticPointNearStart(const TBezierQuadratic& aBezier);
TCoordinatePoint CubicPointNearStart(const TBezierCubic& aBezier);
TCoordinatePoint QuadraticPointNearEnd(const TBezierQuadratic& aBezier);
TCoordinatePoint CubicPointNearEnd(const TBezierCubic& aBezier);
// The curve continued to the parameter range 0 .. 2.
TBezierQuadratic ExtendQuadraticRange(const TCoordinatePoint& P0, const TCoordinatePoint& P1,
                                      const TCoordinatePoint& P2);
// The curve continued until about 50 units past its end.
TBezierQuadratic ExtendQuadraticEnd(const TCoordinatePoint& P0, const TCoordinatePoint& P1,
                                    const TCoordinatePoint& P2);
TBezierCubic ExtendCubicEnd(const TCoordinatePoint& P0, const TCoordinatePoint& P1, const TCoordinatePoint& P2,
                            const TCoordinatePoint& P3);
TCoordinatePoint ExtendLineEnd(const TCoordinatePoint& P1, const TCoordinatePoint& P2, double d);
// b - a + 180 reduced once into (-180, 180].
double JointDeviation(double a, double b);

// Joining two consecutive curves into one.
struct TQuadraticJoin {
  bool Found = false;
  double Error = 0;
  TCoordinatePoint ControlPoint;
};
struct TCubicJoin {
  bool Found = false;
  double Error = 0;
  TCoordinatePoint ControlPoint1, ControlPoint2;
};

TQuadraticJoin JoinQuadratics(const TCoordinatePoint& A, const TCoordinatePoint& B, const TCoordinatePoint& C,
                              const TCoordinatePoint& D, const TCoordinatePoint& E, bool AllowCrossing);
TQuadraticJoin JoinQuadraticsAtTangentCrossing(const TCoordinatePoint& A, const TCoordinatePoint& B,
                                               const TCoordinatePoint& C, const TCoordinatePoint& D,
                                               const TCoordinatePoint& E);
TQuadraticJoin EstimateQuadraticJoin(const TCoordinatePoint& A, const TCoordinatePoint& B, const TCoordinatePoint& C,
                                     const TCoordinatePoint& D, const TCoordinatePoint& E);
TCubicJoin JoinCubics(const TCoordinatePoint& P0, const TCoordinatePoint& P1, const TCoordinatePoint& P2,
                      const TCoordinatePoint& P3, const TCoordinatePoint& P4, const TCoordinatePoint& P5,
                      const TCoordinatePoint& P6, bool AllowExtremes, double Tolerance);
TCubicJoin GetJoinBezierCubicErrorInfo(const TCoordinatePoint& P0, const TCoordinatePoint& P1,
                                       const TCoordinatePoint& P2, const TCoordinatePoint& P3,
                                       const TCoordinatePoint& P4, const TCoordinatePoint& P5,
                                       const TCoordinatePoint& P6, const TCoordinatePoint& C1,
                                       const TCoordinatePoint& C2, bool AllowExtremes, double Margin,
                                       const TCubicJoin& Best);

// Every coordinate is finite: the subdividing routines refuse anything else.
bool IsFinitePoint(const TCoordinatePoint& p);
bool IsFiniteQuadratic(const TBezierQuadratic& b);
bool IsFiniteCubic(const TBezierCubic& b);

}  // namespace vm::fe
