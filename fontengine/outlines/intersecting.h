/*
 * Declares the records that carry crossings and nearest points, and the static functions that fill
 * or return them. A curve crossing search takes two shapes, a list of points to leave out and a
 * collector; it returns nothing, so the caller reads the collector's Match afterwards. The circle
 * searches return a fixed-size record by value instead. The nearest-point searches take the best
 * result so far and return the one to carry on with, so a caller threads a single value through
 * successive curves. The class has no data members, so results pass from one step to the next only
 * through what the caller hands on.
 */
#pragma once
// TIntersecting: the stateless toolbox of the contour geometry. Points, lines, rectangles, the
// fixed tolerances every contour decision uses, Bezier flatness, extremes and boxes, curve/line and
// curve/curve crossings by subdivision, and nearest points within a margin.
//
// The subdivisions are bounded: every recursion carries its depth and a work budget, and curves
// with non-finite coordinates are refused before any subdivision, so no input can hang a caller or
// exhaust its stack.
#include <algorithm>
#include <vector>

#include "fontengine/outlines/beziercurves.h"
#include "fontengine/outlines/coordinatelist.h"
#include "fontengine/core/fontdatatypes.h"

namespace vm::fe {

// IncludePoint written out where the crossing tests and the contour boxes call it by the million.
inline void GrowBox(TDoubleRect& r, const TCoordinatePoint& p) {
  // The box must already hold a real point before it is grown. Growing an all-zero box by (50,60)
  // and (70,40) leaves Left and Top at 0, because the origin counts as a member; starting from
  // (50,60) gives Left 50, Top 40, Right 70, Bottom 60. Top is the smaller Y and Bottom the
  // larger, whichever way the Y axis is drawn.
  r.Left = std::min(r.Left, p.X);
  r.Top = std::min(r.Top, p.Y);
  // The argument order matters for NaN. std::min and std::max return their first argument when the
  // comparison is false, so a NaN coordinate in p leaves the side as it was. With the arguments
  // swapped, the NaN would enter the box. A NaN already in the box stays there, since no later
  // point can compare its way past it.
  r.Right = std::max(r.Right, p.X);
  r.Bottom = std::max(r.Bottom, p.Y);
}

struct TIntersectingMatchLineBezier {
  TCoordinatePoint CrossPoint;
  double CrossT = 0;
  bool IsEqual(const TIntersectingMatchLineBezier& aOther) const;
};

struct TIntersectingMatchBeziers {
  TCoordinatePoint CrossPoint;
  double CrossT1 = 0, CrossT2 = 0;
  // A stored copy of the product, not computed on reading, so code that changes CrossT1 or CrossT2
  // must set it again. It cannot identify a crossing: the pairs (0.2, 0.4) and (0.4, 0.2) both
  // give 0.08, and a crossing at the start of either curve gives 0 whatever the other parameter
  // is.
  double Score = 0;  // CrossT1 * CrossT2
  bool IsEqual(const TIntersectingMatchBeziers& aOther) const;
};

// Collects (curve parameter, point) crossings of a curve with a segment: at most three, ordered by
// parameter, the outermost ones kept.
class TIntersectingLineBezier {
 public:
  // Three entries are enough for true crossings: a cubic that does not run along the line meets it
  // at most three times, a quadratic at most twice. The vector is public, so an entry pushed
  // directly skips whatever AddMatch does. References into it can dangle once another match is
  // added.
  std::vector<TIntersectingMatchLineBezier> Match;
  void AddMatch(double aCrossT, const TCoordinatePoint& aCrossPoint);
  // The point alone does not identify a crossing: a cubic with a loop passes through the same
  // point at two different parameters, so the parameter is needed as well.
  bool Exists(double aCrossT, const TCoordinatePoint& aCrossPoint) const;
  void Exclude(const TCoordinateList* aExcludes);
  void Consolidate(bool aOnlyHeadOrTail);
  bool FoundIt() const { return !Match.empty(); }
};

// Collects (parameter on curve 1, parameter on curve 2, point) crossings of two curves.
class TIntersectingBeziers {
 public:
  // The line limit of three does not carry over to curve pairs. Two quadratics without a shared
  // stretch can cross four times, a quadratic and a cubic six times, and two cubics nine times.
  std::vector<TIntersectingMatchBeziers> Match;
  void AddMatch(double aCrossT1, double aCrossT2, const TCoordinatePoint& aCrossPoint);
  bool Exists(double aCrossT1, double aCrossT2, const TCoordinatePoint& aCrossPoint) const;
  void Exclude(const TCoordinateList* aExcludes);
  void Consolidate(bool aOnlyHeadOrTail);
  // Reports the state of Match at this moment, so the answer can change when matches are added or
  // removed afterwards.
  bool FoundIt() const { return !Match.empty(); }
};

struct TIntersectingDataMatch {
  double T = 0;
  double Deviation = 0;
  TCoordinatePoint Point;
};
// Result of the circle searches; entries 0 .. NumberOfMatches - 1 are valid.
struct TIntersectingData {
  // Match has four slots, so this count must stay within 0 to 4. Four is the most a quadratic can
  // have with a circle, while a cubic can reach six; for a cubic, a full array does not prove that
  // the list is complete.
  int NumberOfMatches = 0;
  TIntersectingDataMatch Match[4];
};

struct TNearestPointOnLineResult {
  // Check this before the other fields. A default result has Distance 0, which would otherwise
  // read as a perfect hit and beat every real candidate.
  bool Found = false;
  TCoordinatePoint PointOnCurve;
  double Distance = 0;
};
struct TNearestPointOnBezierQuadraticResult {
  bool Found = false;
  TCoordinatePoint PointOnCurve;
  // The quadratic result names its parameter field TPossible and the cubic one T. The three result
  // types are unrelated, so a best hit cannot be passed from a line search to a curve search
  // without copying its fields across.
  double TPossible = 0;
  double Distance = 0;
};
struct TNearestPointOnBezierCubicResult {
  bool Found = false;
  TCoordinatePoint PointOnCurve;
  double T = 0;
  double Distance = 0;
};

class TIntersecting {
 public:
  // Equality and ordering.
  static bool SameValueEx(double aValue1, double aValue2);
  static bool SameRoundedValue(double aValue1, double aValue2);
  // Equality within a margin is not transitive. With a margin of 1, x values 0 and 0.8 match, as
  // do 0.8 and 1.6, but 0 and 1.6 do not. Merging points this way therefore depends on the order
  // they are visited in, and the test cannot serve as a key for sorting or hashing.
  static bool SamePoint(const TCoordinatePoint& aPoint1, const TCoordinatePoint& aPoint2, double aMargin);
  static bool SamePointEx(const TCoordinatePoint& aPoint1, const TCoordinatePoint& aPoint2);
  static bool SamePointIntersecting(const TCoordinatePoint& aPoint1, const TCoordinatePoint& aPoint2);
  static bool SameRoundedPoint(const TCoordinatePoint& aPoint1, const TCoordinatePoint& aPoint2);
  static bool SameAngle(double aDeg1, double aDeg2);
  static bool ValueBetween(double aValue, double aMin, double aMax, bool aIncludeMinAndMax);

  // Points and distances.
  static TCoordinatePoint PointBetween(const TCoordinatePoint& aPoint1, const TCoordinatePoint& aPoint2);
  static TCoordinatePoint PointBetweenEx(const TCoordinatePoint& aPoint1, const TCoordinatePoint& aPoint2, double aT);
  static TCoordinatePoint PointExtended(const TCoordinatePoint& aPoint1, const TCoordinatePoint& aPoint2);
  static TCoordinatePoint RoundPoint(const TCoordinatePoint& aPoint);
  static double DistanceBetweenPoints(const TCoordinatePoint& aPoint1, const TCoordinatePoint& aPoint2);
  static double DistanceBetweenPoints(const TPoint& aPoint1, const TPoint& aPoint2);
  static double MaxHorVerDistanceBetweenPoints(const TCoordinatePoint& aPoint1, const TCoordinatePoint& aPoint2);
  static double LineLength(const TLineDouble& TheLine);
  static TCoordinatePoint ClosestPointOnLine(const TLineDouble& aLine, const TCoordinatePoint& aPoint);
  static TCoordinatePoint ClosestPointOnLine(const TCoordinatePoint& aLinePoint, double aLineAngle,
                                             const TCoordinatePoint& aPoint);
  static double DistancePointToLine(const TCoordinatePoint& ThePoint, const TLineDouble& TheLine);
  // The line comes first here, whereas the overload above takes the point first. aLinePoint and
  // aPoint have the same type, so swapping them still compiles.
  static double DistancePointToLine(const TCoordinatePoint& aLinePoint, double aLineAngle,
                                    const TCoordinatePoint& aPoint);
  static double DistancePointToLineEx(const TCoordinatePoint& aPoint, const TLineDouble& aLine);

  // Lines.
  static bool IntersectingFullLines(const TLineDouble& line1, const TLineDouble& line2, TCoordinatePoint& TheCrossPoint,
                                    bool& SameLine);
  // This form has no SameLine output; a caller that needs that flag must use the four-argument
  // overload.
  static bool IntersectingFullLines(const TLineDouble& line1, const TLineDouble& line2,
                                    TCoordinatePoint& TheCrossPoint);
  static bool IntersectingLines(const TLineDouble& aLine1, const TLineDouble& aLine2, const TCoordinateList* aExcludes,
                                TCoordinatePoint& aCrossPoint);
  static bool IsLocalTopOrBottomLL(const TLineDouble& line1, const TLineDouble& line2,
                                   const TCoordinatePoint& TheCrossPoint);

  // Rectangles.
  static TDoubleRect MakeBoundingBox(const TCoordinatePoint& aPoint1, const TCoordinatePoint& aPoint2);
  static TDoubleRect MakeBoundingBoxFromSinglePoint(const TCoordinatePoint& aPoint);
  static TDoubleRect MergeBoundingBoxes(const TDoubleRect& aBB1, const TDoubleRect& aBB2);
  // The box is taken as const and a new one is returned, so the result must be assigned. GrowBox,
  // by contrast, changes the box it is given.
  static TDoubleRect MergeBoundingBoxAndPoint(const TDoubleRect& aBB, const TCoordinatePoint& aPoint);
  static TDoubleRect BoundingBoxAddMargin(const TDoubleRect& aRect, double aMargin);
  static TCoordinatePoint ForcePointInBoundingBox(const TDoubleRect& aBB, const TCoordinatePoint& aPoint);
  static bool PointInRect(const TDoubleRect& TheRect, const TCoordinatePoint& ThePoint);
  static bool PointInRectMargin(const TDoubleRect& TheRect, const TCoordinatePoint& ThePoint, double Margin);
  static bool PointOnBoundingRect(const TDoubleRect& aRect, const TCoordinatePoint& aPoint, double aMargin);
  static bool OverlappingBoundingBoxesReal(const TDoubleRect& aBB1, const TDoubleRect& aBB2);
  static bool SegmentInRect(const TLineDouble& aLine, const TDoubleRect& aRect, TLineDouble& aSegment);
  static TLineDouble GetDiagonalGuidelineSegment(const TDoubleRect& vRect, const TLineDouble& TheLineD);
  static bool TouchingCrossAreas(const TCrossArea& aArea1, const TCrossArea& aArea2);

  // Bezier arithmetic.
  static void SubDivideBezier(const TBezierQuadratic& TheBezier, TBezierQuadratic& TheBezierLeft,
                              TBezierQuadratic& TheBezierRight);
  static void SubDivideBezierCubic(const TBezierCubic& TheBezier, TBezierCubic& TheBezierLeft,
                                   TBezierCubic& TheBezierRight);
  static bool Flat(const TBezierQuadratic& TheBezier, double aTDiff);
  static bool FlatCubic(const TBezierCubic& TheBezierCubic, double aTDiff);
  // A quadratic turns at most once per axis, because its derivative is linear. Y values 0, 8, 0
  // turn at parameter 0.5, where the curve reaches 4, only half the height of its control point. A
  // box around the control points can thus be larger than the curve itself.
  static void CalcExtremesQuadratic(std::vector<double>& vExtremes, const TBezierQuadratic& aBezier);
  // A cubic can turn twice per axis, so up to four interior parameters exist over X and Y
  // together. The four points share one type, so their order along the curve is the caller's
  // responsibility.
  static void CalcExtremesCubic(std::vector<double>& vExtremes, const TCoordinatePoint& aPoint1,
                                const TCoordinatePoint& aPoint2, const TCoordinatePoint& aPoint3,
                                const TCoordinatePoint& aPoint4);
  static TDoubleRect BezierGlyfBoundingBox(const TBezierQuadratic& TheBezier);
  static TDoubleRect BezierCubicGlyfBoundingBox(const TBezierCubic& TheBezier);
  static TDoubleRect MakeBoundingBoxFromQuadratic(const TBezierQuadratic& aBezier);
  static TDoubleRect MakeBoundingBoxFromCubic(const TCoordinatePoint& aPoint1, const TCoordinatePoint& aPoint2,
                                              const TCoordinatePoint& aPoint3, const TCoordinatePoint& aPoint4);
  // A Bezier curve stays inside the hull of its control points, so separate boxes rule out a
  // crossing. Overlap proves nothing: a straight curve from (0,0) to (10,10) and a small one from
  // (8,1) to (9,2) have overlapping boxes and never meet. A true result only justifies a closer
  // search.
  static bool OverlappingBoundingBoxes(const TBezierQuadratic& TheBezier1, const TBezierQuadratic& TheBezier2);
  static bool OverlappingBoundingBoxesCubic(const TBezierCubic& TheBezier1, const TBezierCubic& TheBezier2);
  static bool OverlappingBoundingBoxesQuadraticCubic(const TBezierQuadratic& TheBezier1,
                                                     const TBezierCubic& TheBezier2);
  static bool OverlappingBoundingBoxAndLine(const TBezierQuadratic& TheBezier, const TLineDouble& TheLineDouble);
  static bool OverlappingBoundingBoxBezierCubicAndLine(const TBezierCubic& TheBezier,
                                                       const TLineDouble& TheLineDouble);
  static bool IsInflection(const TCoordinatePoint& aPoint1, const TCoordinatePoint& aPoint2,
                           const TCoordinatePoint& aPoint3, const TCoordinatePoint& aPoint4,
                           const TCoordinatePoint& aPoint5);
  // On-curve flags of the five points are passed beside their coordinates.
  static bool IsRedundantOnBetweenOffs(const TCoordinatePoint aPoints[5], const bool aOnCurve[5]);

  // Curve crossings. aIntersectingPoints is accepted and not filled.
  static void IntersectingBezierWithDoubleLine(const TBezierQuadratic& aBezier, const TLineDouble& aLine,
                                               const TCoordinateList* aExcludes, TCoordinateList* aIntersectingPoints,
                                               TIntersectingLineBezier& aIntersectingLineBezier);
  static void IntersectingBezierCubicWithDoubleLine(const TBezierCubic& aBezier, const TLineDouble& aLine,
                                                    const TCoordinateList* aExcludes,
                                                    TCoordinateList* aIntersectingPoints,
                                                    TIntersectingLineBezier& aIntersectingLineBezier);
  // Results arrive in aIntersectingBeziers. Pass a newly constructed collector, which starts
  // empty, so that FoundIt afterwards speaks for this pair alone. Curves that lie on one another
  // share infinitely many points, so for them a finite list can only be a sample.
  static void IntersectingBeziers(const TBezierQuadratic& aBezier1, const TBezierQuadratic& aBezier2,
                                  const TCoordinateList* aExcludes, TCoordinateList* aIntersectingPoints,
                                  TIntersectingBeziers& aIntersectingBeziers);
  static void IntersectingBeziersCubic(const TBezierCubic& aBezier1, const TBezierCubic& aBezier2,
                                       const TCoordinateList* aExcludes, TCoordinateList* aIntersectingPoints,
                                       TIntersectingBeziers& aIntersectingBeziers);
  // The types force the quadratic into first place, so CrossT1 belongs to it and CrossT2 to the
  // cubic. A caller whose own first curve is the cubic must swap the two parameters when reading a
  // match. Score needs no change: 0.25 times 0.5 is 0.125 in either order.
  static void IntersectingBezierQuadraticCubic(const TBezierQuadratic& aBezier1, const TBezierCubic& aBezier2,
                                               const TCoordinateList* aExcludes, TCoordinateList* aIntersectingPoints,
                                               TIntersectingBeziers& aIntersectingBeziers);
  static TIntersectingData IntersectingBezierWithCircle(const TBezierQuadratic& TheBezier,
                                                        const TCoordinatePoint& aCircleMid, double aCircleRadius);
  static TIntersectingData IntersectingBezierCubicWithCircle(const TBezierCubic& TheBezier,
                                                             const TCoordinatePoint& aCircleMid, double aCircleRadius);

  // Nearest points within a margin; the incoming result is returned unless a better hit is found.
  static TNearestPointOnLineResult FindNearestPointOnLine(const TLineDouble& TheLineDouble,
                                                          const TCoordinatePoint& aPoint, double aMargin,
                                                          const TNearestPointOnLineResult& aResult);
  // aResult is read-only, so the improved hit exists only in the return value. To search a
  // contour, start with a default result and assign each return value back before the next curve;
  // dropping one loses the best hit so far.
  static TNearestPointOnBezierQuadraticResult FindNearestPointOnBezierMargin(
      const TBezierQuadratic& TheBezier, const TCoordinatePoint& aPoint, double TStart, double TEnd, double aMargin,
      const TNearestPointOnBezierQuadraticResult& aResult);
  static TNearestPointOnBezierQuadraticResult FindNearestPointOnBezier(
      const TBezierQuadratic& TheBezier, const TCoordinatePoint& aPoint, double TStart, double TEnd,
      const TNearestPointOnBezierQuadraticResult& aResult);
  static TNearestPointOnBezierCubicResult FindNearestPointOnBezierCubicMargin(
      const TBezierCubic& TheBezier, const TCoordinatePoint& aPoint, double TStart, double TEnd, double aMargin,
      const TNearestPointOnBezierCubicResult& aResult);
  static TNearestPointOnBezierCubicResult FindNearestPointOnBezierCubic(
      const TBezierCubic& TheBezier, const TCoordinatePoint& aPoint, double TStart, double TEnd,
      const TNearestPointOnBezierCubicResult& aResult);
};

// Collinearity of three points: cross product zero within 1e-7.
bool PointsCollinear(const TCoordinatePoint& a, const TCoordinatePoint& b, const TCoordinatePoint& c);
// One name serves both curve kinds, so a template over the curve type can call it, unlike the
// separately named Flat and FlatCubic.
bool IsStraight(const TBezierQuadratic& aBezier);
bool IsStraight(const TBezierCubic& aBezier);
TCoordinatePoint ReflectPoint(const TCoordinatePoint& p, const TCoordinatePoint& q);
TCoordinatePoint MirrorHandleAtLength(const TCoordinatePoint& p1, const TCoordinatePoint& p2,
                                      const TCoordinatePoint& p3);
// Classifies the join at aNode between the incoming handle aHandleIn and aHandleOut:
// 2 symmetric, 1 tangent-continuous, 0 corner.
int JoinSmoothness(const TCoordinatePoint& aHandleIn, const TCoordinatePoint& aNode,
                   const TCoordinatePoint& aHandleOut);

}  // namespace vm::fe
