// TContourSegment: one segment of a contour as the walk reads it, its points, neighbours, angles
// and rounding.
#include <cmath>

#include "fontengine/outlines/outlinecontours.h"

namespace vm::fe {

// These getters rely on the segment types being ordered from undefined through point, line and
// quadratic to cubic. A point that the type does not have reads as a default coordinate, even if
// its field holds something.
TCoordinatePoint TContourSegment::GetPoint1() const { return SegmentType >= stPoint ? fPoint1 : TCoordinatePoint{}; }
TCoordinatePoint TContourSegment::GetPoint2() const { return SegmentType >= stLine ? fPoint2 : TCoordinatePoint{}; }
TCoordinatePoint TContourSegment::GetPoint3() const { return SegmentType >= stQuadratic ? fPoint3 : TCoordinatePoint{}; }
TCoordinatePoint TContourSegment::GetPoint4() const { return SegmentType == stCubic ? fPoint4 : TCoordinatePoint{}; }

// The end point sits in a different field for each type, so callers should ask here and not read
// fPoint4.
TCoordinatePoint TContourSegment::LastPoint() const {
  switch (SegmentType) {
    case stPoint: return fPoint1;
    case stLine: return fPoint2;
    case stQuadratic: return fPoint3;
    case stCubic: return fPoint4;
    default: return {};
  }
}

// Gives the neighbour of the end point on the control polygon; a single point is its own
// neighbour.
TCoordinatePoint TContourSegment::PointBeforeLast() const {
  switch (SegmentType) {
    case stPoint:
    case stLine: return fPoint1;
    case stQuadratic: return fPoint2;
    case stCubic: return fPoint3;
    default: return {};
  }
}

// Supplies the second point for the direction at the start. A line can use its far end, while a
// curve needs a point near the start, since its far end says nothing about the tangent.
TCoordinatePoint TContourSegment::PointCloseToStart() const {
  switch (SegmentType) {
    case stPoint: return fPoint1;
    case stLine: return fPoint2;
    case stQuadratic: return QuadraticPointNearStart(ToBezierRecQuadratic());
    case stCubic: return CubicPointNearStart(ToBezierRecCubic());
    default: return {};
  }
}

TCoordinatePoint TContourSegment::PointCloseToEnd() const {
  switch (SegmentType) {
    case stPoint:
    case stLine: return fPoint1;
    case stQuadratic: return QuadraticPointNearEnd(ToBezierRecQuadratic());
    case stCubic: return CubicPointNearEnd(ToBezierRecCubic());
    default: return {};
  }
}

// Wraps forward offsets: first index 8 plus 3 in a contour of 10 points gives 1. A segment without
// a source or with an empty one throws, as there is nothing to wrap by.
int32_t TContourSegment::OffsetFromFirstIndex(int32_t aOffset) const {
  const int32_t n = Source ? Source->Count() : 0;
  if (n == 0) throw EDivByZero("Division by zero");
  return (FirstIndex + aOffset) % n;
}

// True when the segment ends at or before its own first index, as one does that wraps round the
// end of the contour.
bool TContourSegment::IsLastIndex(int32_t) const { return LastIndex <= FirstIndex; }
bool TContourSegment::PointIsFirst(const TCoordinatePoint& p) const { return TIntersecting::SamePoint(p, fPoint1, 0.001); }
bool TContourSegment::PointIsLast(const TCoordinatePoint& p) const { return TIntersecting::SamePoint(p, LastPoint(), 0.001); }
bool TContourSegment::PointIsFirstOrLast(const TCoordinatePoint& p) const { return PointIsFirst(p) || PointIsLast(p); }

// Compares every pair, so the answer does not depend on equality carrying over from one pair to
// the next. Single points and undefined segments give false.
bool TContourSegment::SameLocation() const {
  switch (SegmentType) {
    case stLine: return fPoint1.IsEqual(fPoint2);
    case stQuadratic: return fPoint1.IsEqual(fPoint2) && fPoint2.IsEqual(fPoint3) && fPoint1.IsEqual(fPoint3);
    case stCubic:
      return fPoint1.IsEqual(fPoint2) && fPoint1.IsEqual(fPoint3) && fPoint1.IsEqual(fPoint4) &&
             fPoint2.IsEqual(fPoint3) && fPoint2.IsEqual(fPoint4) && fPoint3.IsEqual(fPoint4);
    default: return false;
  }
}

// A cubic spans three indices, so its successor begins at the third. For other types the next
// index may be a control where no segment starts; an undefined answer there moves the search one
// index on.
TContourSegment TContourSegment::GetNextSegment() const {
  if (!Source || Source->Count() == 0) return {};
  const int32_t s = SegmentType == stCubic ? 3 : 1;
  TContourSegment r = Source->GetSegmentAt(FirstIndex + s);
  if (r.SegmentType == stUndefined) r = Source->GetSegmentAt(FirstIndex + s + 1);
  return r;
}

// Tries one, two and three indices back, enough to reach the start of a line, a quadratic or a
// cubic. If none answers, the undefined segment is returned.
TContourSegment TContourSegment::GetPrevSegment() const {
  if (!Source || Source->Count() == 0) return {};
  TContourSegment r = Source->GetSegmentAt(FirstIndex - 1);
  if (r.SegmentType == stUndefined) r = Source->GetSegmentAt(FirstIndex - 2);
  if (r.SegmentType == stUndefined) r = Source->GetSegmentAt(FirstIndex - 3);
  return r;
}

// Measured from inside the segment towards its start, while AngleAtEnd runs from inside towards
// the end. Both point outwards, so for a straight line they differ by 180 degrees.
double TContourSegment::AngleAtStart() const {
  if (SegmentType == stUndefined) return 0;
  return PointCloseToStart().AngleTo(fPoint1);
}

double TContourSegment::AngleAtEnd() const { return PointCloseToEnd().AngleTo(LastPoint()); }

namespace {
void RoundInPlace(TCoordinatePoint& p) { p = p.Round(); }
}  // namespace

void TContourSegment::RoundAll() {
  switch (SegmentType) {
    case stPoint: RoundInPlace(fPoint1); break;
    case stLine:
      RoundInPlace(fPoint1);
      RoundInPlace(fPoint2);
      break;
    case stQuadratic:
      // A virtual end is the midpoint of two controls and need not lie on the grid: controls at 0
      // and 5 imply 2.5. Rounding it would move it off that midpoint.
      if (!FirstPointVirtual()) RoundInPlace(fPoint1);
      RoundInPlace(fPoint2);
      if (!LastPointVirtual()) RoundInPlace(fPoint3);
      break;
    case stCubic:
      RoundInPlace(fPoint1);
      RoundInPlace(fPoint2);
      RoundInPlace(fPoint3);
      RoundInPlace(fPoint4);
      break;
    default: break;
  }
}

// Takes the virtual ends along too, for callers that need every point on the grid.
void TContourSegment::RoundAllIncludingVirtual() {
  if (SegmentType >= stPoint) RoundInPlace(fPoint1);
  if (SegmentType >= stLine) RoundInPlace(fPoint2);
  if (SegmentType >= stQuadratic) RoundInPlace(fPoint3);
  if (SegmentType == stCubic) RoundInPlace(fPoint4);
}

// Flattens a curve by moving its controls halfway to the middle of the chord; the ends stay. With
// ends (0,0) and (20,0), a control at (10,20) goes to (10,10). Lines and points are unaffected.
void TContourSegment::Pull() {
  if (SegmentType == stQuadratic) {
    const TCoordinatePoint M = MidPoint(fPoint1, fPoint3);
    fPoint2 = MidPoint(fPoint2, M);
  } else if (SegmentType == stCubic) {
    const TCoordinatePoint M = MidPoint(fPoint1, fPoint4);
    fPoint2 = MidPoint(fPoint2, M);
    fPoint3 = MidPoint(fPoint3, M);
  }
}

TLineDouble TContourSegment::ToLine() const { return {fPoint1, fPoint2}; }

// Throws for any other type, so the type has to be tested before the call.
TBezierQuadratic TContourSegment::ToBezierRecQuadratic() const {
  if (SegmentType != stQuadratic) throw ESegmentTypeError("Wrong bezier curve type");
  return {fPoint1, fPoint2, fPoint3};
}

TBezierCubic TContourSegment::ToBezierRecCubic() const {
  if (SegmentType != stCubic) throw ESegmentTypeError("Wrong bezier curve type");
  return {fPoint1, fPoint2, fPoint3, fPoint4};
}

}  // namespace vm::fe
