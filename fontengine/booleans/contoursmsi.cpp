// The shared-point model of the combination engine and its containment and overlap tests.
#include "fontengine/booleans/contoursmsi.h"

#include <chrono>
#include <cmath>

#include "fontengine/outlines/intersecting.h"

namespace vm::fe {

TMonotonicClock SteadyClockMs() {
  // A steady clock does not jump when the system time is changed. Its starting point is
  // unspecified, so just differences between two readings have a meaning.
  return [] {
    return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                     std::chrono::steady_clock::now().time_since_epoch())
                                     .count());
  };
}

// ---- points ------------------------------------------------------------------------------------

void TTrueTypePointMSI::Unconnect(const TTrueTypePointMSI* aPoint) {
  // Runs backwards so that erasing does not skip an entry. It clears this side only; the other
  // point keeps its own link.
  for (size_t i = CrossContourPointList.size(); i-- > 0;)
    if (CrossContourPointList[i].Point == aPoint) CrossContourPointList.erase(CrossContourPointList.begin() + i);
}

bool TTrueTypePointMSI::IsConnectedWithPoint(const TTrueTypePointMSI* aPoint) const {
  // Compares the point object itself, not its coordinates: two points at the same place count as
  // connected only after ConnectToOtherContour.
  for (const auto& item : CrossContourPointList)
    if (item.Point == aPoint) return true;
  return false;
}

// ---- segments ----------------------------------------------------------------------------------

TCoordinatePoint TContourMSISegment::GetPoint1() const {
  // These getters rely on the order of TSegmentType, from stUndefined up to stCubic. A point that
  // the segment type does not have is returned as a default point, not as the stale field.
  return SegmentType >= stPoint ? fPoint1 : TCoordinatePoint{};
}
TCoordinatePoint TContourMSISegment::GetPoint2() const {
  return SegmentType >= stLine ? fPoint2 : TCoordinatePoint{};
}
TCoordinatePoint TContourMSISegment::GetPoint3() const {
  return SegmentType >= stQuadratic ? fPoint3 : TCoordinatePoint{};
}
TCoordinatePoint TContourMSISegment::GetPoint4() const {
  return SegmentType == stCubic ? fPoint4 : TCoordinatePoint{};
}

int32_t TContourMSISegment::OffsetFromFirstIndex(int32_t aOffset) const {
  const int32_t n = Source->Count();
  // Wraps past the end: with 6 points, FirstIndex 5 and offset 2 give 1. An empty contour gives 0
  // to avoid the modulo by zero. The sum must not be negative, as % would keep the sign.
  return n == 0 ? 0 : (FirstIndex + aOffset) % n;
}

TCoordinatePoint TContourMSISegment::LastPoint() const {
  // The last point sits in a different field for each type, so callers that need the end of a
  // segment should come through here and not read fPoint4.
  switch (SegmentType) {
    case stPoint: return GetPoint1();
    case stLine: return GetPoint2();
    case stQuadratic: return GetPoint3();
    case stCubic: return GetPoint4();
    default: return {};
  }
}

TCoordinatePoint TContourMSISegment::PointBeforeLast() const {
  switch (SegmentType) {
    case stPoint:
    // A single point has nothing before it and returns itself, which makes it equal to LastPoint.
    case stLine: return GetPoint1();
    case stQuadratic: return GetPoint2();
    case stCubic: return GetPoint3();
    default: return {};
  }
}

TCoordinatePoint TContourMSISegment::PointCloseToStart() const {
  // Used to tell in which direction the outline leaves the start. A line has the same direction
  // along its whole length, so its far end serves.
  if (SegmentType == stQuadratic) return QuadraticPointNearStart(ToBezierRecQuadratic());
  if (SegmentType == stCubic) return CubicPointNearStart(ToBezierRecCubic());
  return GetPoint2();
}

TCoordinatePoint TContourMSISegment::PointCloseToEnd() const {
  // The mirror case: for a line the start point shows the direction in which the end is reached.
  if (SegmentType == stQuadratic) return QuadraticPointNearEnd(ToBezierRecQuadratic());
  if (SegmentType == stCubic) return CubicPointNearEnd(ToBezierRecCubic());
  return GetPoint1();
}

bool TContourMSISegment::SameLocation() const {
  const TCoordinatePoint p[4] = {fPoint1, fPoint2, fPoint3, fPoint4};
  // Points and undefined segments get n = 0 and answer false, so a true result means a line or
  // curve whose defining points coincide pairwise.
  int n = SegmentType == stLine ? 2 : SegmentType == stQuadratic ? 3 : SegmentType == stCubic ? 4 : 0;
  if (n == 0) return false;
  for (int i = 0; i < n; ++i)
    for (int j = i + 1; j < n; ++j)
      if (!p[i].IsEqual(p[j])) return false;
  return true;
}

TBezierQuadratic TContourMSISegment::ToBezierRecQuadratic() const {
  // A wrong type throws instead of being converted, so callers must check SegmentType first.
  if (SegmentType != stQuadratic) throw EContourCombine("Wrong bezier curve type");
  return {fPoint1, fPoint2, fPoint3};
}

TBezierCubic TContourMSISegment::ToBezierRecCubic() const {
  if (SegmentType != stCubic) throw EContourCombine("Wrong bezier curve type");
  return {fPoint1, fPoint2, fPoint3, fPoint4};
}

TContourMSISegment TContourMSISegment::GetNextSegment() const {
  // A cubic ends three points on. For a quadratic at index 4, index 5 is tried first because a
  // segment can begin at a virtual point there; if that gives stUndefined, index 6 is taken.
  const int32_t n = SegmentType == stCubic ? 3 : 1;
  TContourMSISegment s = Source->GetSegmentAt(Source->RealIndex(FirstIndex + n));
  if (s.SegmentType == stUndefined) s = Source->GetSegmentAt(Source->RealIndex(FirstIndex + n + 1));
  return s;
}

TContourMSISegment TContourMSISegment::GetPrevSegment() const {
  TContourMSISegment s;
  // The start of the previous segment is one point back for a line and up to three for a cubic, so
  // the nearest index that yields a segment wins. If none does, the result is undefined.
  for (int32_t k = 1; k <= 3; ++k) {
    s = Source->GetSegmentAt(Source->RealIndex(FirstIndex - k));
    if (s.SegmentType != stUndefined) break;
  }
  return s;
}

double TContourMSISegment::AngleAtStart() const {
  if (SegmentType == stUndefined) return 0;
  // A control point lying on the start gives no direction, so a point a little way along the curve
  // replaces it. The angle is taken towards the start point.
  const TCoordinatePoint from = GetPoint2().IsEqual(GetPoint1()) ? PointCloseToStart() : GetPoint2();
  return from.AngleTo(GetPoint1());
}

double TContourMSISegment::AngleAtEnd() const {
  // Same fallback at the other end, here with the angle towards the last point.
  const TCoordinatePoint from = PointBeforeLast().IsEqual(LastPoint()) ? PointCloseToEnd() : PointBeforeLast();
  return from.AngleTo(LastPoint());
}

void TContourMSISegment::RoundAll() {
  // A virtual end lies halfway between two control points, often on a half unit: (0,0) and (1,1)
  // imply (0.5,0.5). Rounding it would move it off that midpoint, so it is left alone.
  fPoint1 = (SegmentType == stQuadratic && (VirtualPoints & (1u << vpFirst))) ? fPoint1 : fPoint1.Round();
  if (SegmentType >= stLine) fPoint2 = fPoint2.Round();
  if (SegmentType == stQuadratic && !(VirtualPoints & (1u << vpLast))) fPoint3 = fPoint3.Round();
  if (SegmentType == stCubic) {
    fPoint3 = fPoint3.Round();
    fPoint4 = fPoint4.Round();
  }
}

void TContourMSISegment::RoundAllIncludingVirtual() {
  // Rounds virtual ends too, for callers that treat them as ordinary points.
  if (SegmentType >= stPoint) fPoint1 = fPoint1.Round();
  if (SegmentType >= stLine) fPoint2 = fPoint2.Round();
  if (SegmentType >= stQuadratic) fPoint3 = fPoint3.Round();
  if (SegmentType == stCubic) fPoint4 = fPoint4.Round();
}

void TContourMSISegment::Pull() {
  // Moves the control points towards the middle of the chord while the end points stay, so the
  // curve becomes flatter without opening a gap to its neighbours. Lines and points are unchanged.
  if (SegmentType == stQuadratic) {
    fPoint2 = TIntersecting::PointBetween(fPoint2, TIntersecting::PointBetween(fPoint1, fPoint3));
  } else if (SegmentType == stCubic) {
    const TCoordinatePoint m = TIntersecting::PointBetween(fPoint1, fPoint4);
    fPoint2 = TIntersecting::PointBetween(fPoint2, m);
    fPoint3 = TIntersecting::PointBetween(fPoint3, m);
  }
}

// ---- contours ----------------------------------------------------------------------------------

TContourMSI::TContourMSI(TBezierCurve aBezierCurve)
    : TPointObjectList<TTrueTypePointMSI>(aBezierCurve), TheProcessedContours(std::make_unique<TContourMSIList>()) {}

// The points are released here, while this class's Notify can still be reached; the base
// destructor could no longer call it, and the counts would not drop.
TContourMSI::~TContourMSI() { Clear(); }

void TContourMSI::Notify(TTrueTypePointMSI* aPoint, bool aRemoved) {
  // Any change to the list invalidates the cached plain copy used by PointOnOutline.
  fPlain.reset();
  // Points can belong to several contours at once, and the last contour to let go deletes the
  // point.
  if (aRemoved && --aPoint->RefCount <= 0) delete aPoint;
}

void TContourMSI::Add(TTrueTypePointMSI* aPoint) {
  TPointObjectList::Add(aPoint);
  // Each entry in a contour holds one count, matched by the decrement in Notify.
  ++aPoint->RefCount;
  fPlain.reset();
}

void TContourMSI::Insert(int32_t aIndex, TTrueTypePointMSI* aPoint) {
  TPointObjectList::Insert(aIndex, aPoint);
  // Same counting as in Add; without it a removal from another contour could delete a point still
  // listed here.
  ++aPoint->RefCount;
  fPlain.reset();
}

TTrueTypePointMSI* TContourMSI::AddNew(const TCoordinatePoint& aPoint, bool aOnCurve) {
  // The unique_ptr holds the point until Add has taken it, and the returned pointer is then owned
  // by the contour.
  auto p = std::make_unique<TTrueTypePointMSI>(aPoint, aOnCurve);
  Add(p.get());
  return p.release();
}

void TContourMSI::Assign(const TContour& Source) {
  Clear();
  fBezierCurve = Source.BezierCurve();
  fContourDirection = cdNotCalculated;
  // New points are made, so later changes do not reach the source contour. For TrueType curves the
  // implied on-curve points are then made explicit, because the crossing and inside tests walk
  // stored points.
  for (int32_t i = 0; i < Source.Count(); ++i) AddNew(Source[i]->Coordinate, Source[i]->OnCurve);
  if (fBezierCurve == bcQuadraticTTF) {
    InsertVirtualMidpoints();
    RemoveAdjacentPoints();
  }
  StartOnCurve();
}

void TContourMSI::AssignTo(TContour& aContour) const {
  aContour.Clear();
  aContour.SetBezierCurve(fBezierCurve, 0.5);
  // Virtual points are skipped because their neighbouring control points imply them.
  for (const TTrueTypePointMSI* p : fItems)
    if (!p->IsVirtual()) aContour.AddNewPointDouble(p->Coordinate.X, p->Coordinate.Y, p->OnCurve);
}

void TContourMSI::PlainCopy(TContour& aContour) const {
  aContour.Clear();
  aContour.SetBezierCurve(fBezierCurve, 0.5);
  // Unlike AssignTo, this keeps the virtual points and writes them as ordinary ones. The
  // direction, angle and length calculations work on such a copy.
  for (const TTrueTypePointMSI* p : fItems) aContour.AddNewPointDouble(p->Coordinate.X, p->Coordinate.Y, p->OnCurve);
}

void TContourMSI::BasicCopy(const TContourMSI& Source) {
  // Copying a contour onto itself would clear the source before it is read.
  if (&Source == this) return;
  Clear();
  // Shares the points instead of cloning them. The curve type of this contour stays as it was;
  // ListCopy is the variant that takes it over.
  for (TTrueTypePointMSI* p : Source.fItems) Add(p);
}

void TContourMSI::ListCopy(const TContourMSI& Source) {
  if (&Source == this) return;
  Clear();
  fBezierCurve = Source.fBezierCurve;
  for (TTrueTypePointMSI* p : Source.fItems) Add(p);
}

bool TContourMSI::IsEqualSameDirection(const TContourMSI& Other) const {
  const int32_t n = Count();
  if (n == 0 || n != Other.Count()) return false;
  // Tries each starting point, since equal outlines may begin at different places: A, B, C matches
  // B, C, A at k = 1. The cost can grow with the square of n.
  for (int32_t k = 0; k < n; ++k) {
    bool match = true;
    for (int32_t j = 0; j < n && match; ++j) match = fItems[(k + j) % n]->IsEqual(*Other.fItems[j]);
    if (match) return true;
  }
  return false;
}

bool TContourMSI::IsEqual(const TContourMSI& Other) const {
  if (IsEqualSameDirection(Other)) return true;
  const int32_t n = Count();
  if (n == 0 || n != Other.Count()) return false;
  for (int32_t k = 0; k < n; ++k) {
    bool match = true;
    // Walks this contour backwards from k: with n = 4 and k = 1 the order is 1, 0, 3, 2. Adding n
    // keeps the index from going negative.
    for (int32_t j = 0; j < n && match; ++j) match = fItems[(n + k - j) % n]->IsEqual(*Other.fItems[j]);
    if (match) return true;
  }
  return false;
}

TContourMSISegment TContourMSI::GetSegment(int32_t& Index) {
  // FormSegment decides the type and the number of points to step over; this method adds links to
  // the stored points.
  const TSegmentForm f = FormSegment(Index);
  TContourMSISegment s;
  s.Source = this;
  f.ApplyTo(s);
  s.VirtualPoints = static_cast<TVirtualPoints>((f.FirstVirtual ? 1u << vpFirst : 0u) | (f.LastVirtual ? 1u << vpLast : 0u));
  if (f.SegmentType != stUndefined) {
    // A virtual end has no stored point, so its pointer stays null. PlaceCrossing and
    // EqualUnconnected test for that.
    if (!f.FirstVirtual) s.PointMSIFirst = fItems[static_cast<size_t>(f.FirstIndex)];
    if (!f.LastVirtual && f.SegmentType != stPoint) s.PointMSILast = fItems[static_cast<size_t>(f.LastIndex)];
  }
  Index += f.Advance;
  return s;
}

TContourMSISegment TContourMSI::GetSegmentAt(int32_t Index) {
  // Index -1 means the last point. The step forward lands in the local copy, so the caller's index
  // is not moved.
  int32_t i = Index < 0 ? Count() + Index : Index;
  return GetSegment(i);
}

void TContourMSI::RemoveAdjacentPoints() {
  if (Count() < 2) return;
  // Removes the earlier of two equal neighbours, and the last point is compared with the first
  // through RealPoint. Working backwards keeps unvisited indices valid, and at least one point
  // remains.
  for (int32_t i = Count() - 1; i >= 0; --i)
    if (Count() >= 2 && i < Count() && fItems[i]->IsEqual(*RealPoint(i + 1))) Delete(i);
}

void TContourMSI::InsertVirtualMidpoints() {
  if (fBezierCurve != bcQuadraticTTF || Count() < 2) return;
  // In TrueType outlines two neighbouring control points imply an on-curve point halfway: (0,0)
  // and (10,0) give (5,0). Going backwards, each insert lands behind the pairs still to check. A
  // second run adds nothing, as no such pair is left.
  for (int32_t i = Count() - 1; i >= 0; --i) {
    TTrueTypePointMSI *a = fItems[i], *b = RealPoint(i + 1);
    if (!a->OnCurve && !b->OnCurve) {
      auto p = std::make_unique<TTrueTypePointMSI>(MidPoint(a->Coordinate, b->Coordinate), true);
      p->MarkVirtual();
      Insert(i + 1, p.get());
      p.release();
    }
  }
}

void TContourMSI::StartOnCurve() {
  // A quadratic that starts on a control point has an on-curve point next once the midpoints are
  // in, so one rotation is enough. A start with two control points is left as it is.
  if (Count() >= 2 && !fItems[0]->OnCurve && fItems[1]->OnCurve) SetFirstPoint(1);
}

void TContourMSI::ClearConnections() {
  // Drops the links held by this contour's points; links that other contours hold to them remain
  // until those are cleared too.
  for (TTrueTypePointMSI* p : fItems) p->CrossContourPointList.clear();
}

int32_t TContourMSI::GetIndexOfEqualPointByPoint(const TTrueTypePoint& aPoint) const {
  for (int32_t i = 0; i < Count(); ++i)
    if (fItems[i]->IsEqual(aPoint)) return i;
  return -1;
}

int32_t TContourMSI::GetIndexOfEqualPoint(const TContourMSI& aContour, int32_t aIndex, bool aOnlyOncurve) const {
  if (!aContour.ValidIndex(aIndex)) return -1;
  const TTrueTypePointMSI* p = aContour.fItems[aIndex];
  if (aOnlyOncurve && !p->OnCurve) return -1;
  for (int32_t i = 0; i < Count(); ++i) {
    // Searching a contour for a repeat of its own point must not find that same entry. This is how
    // SplitSelfIntersecting detects a loop.
    if (&aContour == this && i == aIndex) continue;
    if (fItems[i]->IsEqual(*p)) return i;
  }
  return -1;
}

int32_t TContourMSI::NumberOfConnectionsWithContour(const TContourMSI* aContour) const {
  int32_t n = 0;
  for (const TTrueTypePointMSI* p : fItems)
    for (const auto& item : p->CrossContourPointList)
      if (item.Contour == aContour) ++n;
  return n;
}

TContourDirection TContourMSI::ContourDirection() {
  // Computed on first use and then kept; the virtual points are included in the copy that is
  // measured.
  if (fContourDirection == cdNotCalculated) {
    TContour plain(fBezierCurve);
    PlainCopy(plain);
    fContourDirection = plain.ContourDirection();
  }
  return fContourDirection;
}

void TContourMSI::Reverse() {
  TPointObjectList::Reverse();
  // The known direction is flipped instead of being measured again; any other value stays as it
  // is.
  if (fContourDirection == cdClockwise)
    fContourDirection = cdCounterClockwise;
  else if (fContourDirection == cdCounterClockwise)
    fContourDirection = cdClockwise;
  fPlain.reset();
}

double TContourMSI::CalcContourAngle() const {
  TContour plain(fBezierCurve);
  PlainCopy(plain);
  return plain.CalcContourAngleInternal();
}

double TContourMSI::CalcContourLength() const {
  TContour plain(fBezierCurve);
  PlainCopy(plain);
  return plain.CalcContourLength();
}

// ---- containment -------------------------------------------------------------------------------

namespace {

// The temporary polygon of the inside test, exact only near the line y = Y.
class TScanPolygon {
 public:
  explicit TScanPolygon(double aY) : fY(aY) {}
  void AddPoint(const TCoordinatePoint& p) {
    auto near = [&](const TCoordinatePoint& q) { return std::fabs(q.X - p.X) < 1e-4 && std::fabs(q.Y - p.Y) < 1e-4; };
    // Skips a point that repeats its predecessor, as happens where pieces join. One that returns
    // to the first point is skipped too, because Inside joins the last point to the first by
    // itself.
    if (!fPoints.empty() && (near(fPoints.back()) || near(fPoints.front()))) return;
    fPoints.push_back(p);
  }
  template <class Curve>
  void AddCurve(const Curve& c, const TCoordinatePoint* ctl, int n, const TCoordinatePoint& last, int depth);
  void AddQuadratic(const TBezierQuadratic& q, double t0, double t1, int depth);
  void AddCubic(const TBezierCubic& c, double t0, double t1, int depth);
  bool Inside(double X) const;

 private:
  bool OneSide(const TCoordinatePoint* p, int n) const {
    // If the control points lie strictly on one side of y = fY, the curve cannot reach that line.
    // A point on the line itself counts for neither side.
    bool below = true, above = true;
    for (int i = 0; i < n; ++i) {
      if (!(p[i].Y < fY && !SameValueTight(p[i].Y, fY))) below = false;
      if (!(p[i].Y > fY && !SameValueTight(p[i].Y, fY))) above = false;
    }
    return below || above;
  }
  double fY;
  std::vector<TCoordinatePoint> fPoints;
};

void TScanPolygon::AddQuadratic(const TBezierQuadratic& q, double t0, double t1, int depth) {
  const TCoordinatePoint p[3] = {q.PointA, q.PointB, q.PointC};
  // A curve that cannot meet the scan line, or is flat enough, is replaced by its chord, which
  // leaves the crossing count unchanged or nearly so. Otherwise it is halved, and t1 - t0 tells
  // Flat how small the part is: 1, 0.5, 0.25. The depth limit ends the recursion in any case.
  if (OneSide(p, 3) || TIntersecting::Flat(q, t1 - t0) || depth > 40) {
    AddPoint(q.PointA);
    AddPoint(q.PointC);
    return;
  }
  AddPoint(q.PointA);
  TBezierQuadratic l, r;
  TIntersecting::SubDivideBezier(q, l, r);
  const double m = (t0 + t1) / 2;
  AddQuadratic(l, t0, m, depth + 1);
  AddQuadratic(r, m, t1, depth + 1);
}

void TScanPolygon::AddCubic(const TBezierCubic& c, double t0, double t1, int depth) {
  const TCoordinatePoint p[4] = {c.PointA, c.PointB, c.PointC, c.PointD};
  // Same rule as for quadratics, with four control points.
  if (OneSide(p, 4) || TIntersecting::FlatCubic(c, t1 - t0) || depth > 40) {
    AddPoint(c.PointA);
    AddPoint(c.PointD);
    return;
  }
  AddPoint(c.PointA);
  TBezierCubic l, r;
  TIntersecting::SubDivideBezierCubic(c, l, r);
  const double m = (t0 + t1) / 2;
  AddCubic(l, t0, m, depth + 1);
  AddCubic(r, m, t1, depth + 1);
}

bool TScanPolygon::Inside(double X) const {
  bool result = false;
  const size_t n = fPoints.size();
  auto le = [](double a, double b) { return a < b || SameValueTight(a, b); };
  auto lt = [](double a, double b) { return a < b && !SameValueTight(a, b); };
  for (size_t k = 0; k < n; ++k) {
    const TCoordinatePoint &a = fPoints[k], &b = fPoints[(k + 1) % n];
    // One end must be at or below the line and the other strictly above. A vertex on the line is
    // thus counted once when the outline passes through it, and a horizontal edge not at all, so
    // the division is never by zero.
    if ((le(a.Y, fY) && lt(fY, b.Y)) || (le(b.Y, fY) && lt(fY, a.Y))) {
      // Even-odd rule over the edges to the right of X. In the square from (0,0) to (10,10), the
      // point (4,5) has the right edge beyond it (-6 < 0) and the left edge behind (4 < 0 fails):
      // one flip, so inside.
      if (lt(X - a.X, (b.X - a.X) * (fY - a.Y) / (b.Y - a.Y))) result = !result;
    }
  }
  return result;
}

}  // namespace

bool TContourMSI::PointInContour(double X, double Y) const {
  const int32_t n = Count();
  if (n == 0) return false;
  TScanPolygon poly(Y);
  int32_t i = 0;
  // The walk expects to begin on an on-curve point and, for TrueType curves, to find the midpoints
  // already inserted; it takes the point after a control point as the end of the curve.
  while (i < n) {
    const TCoordinatePoint p = fItems[i]->Coordinate;
    const TTrueTypePointMSI* next = RealPoint(i + 1);
    if (fBezierCurve == bcQuadraticTTF) {
      if (next->OnCurve) {
        poly.AddPoint(p);
        poly.AddPoint(next->Coordinate);
        i += 1;
      } else {
        poly.AddQuadratic({p, next->Coordinate, RealPoint(i + 2)->Coordinate}, 0, 1, 0);
        i += 2;
      }
    } else {
      // Two control points in a row make a cubic. Anything else is treated as a straight step to
      // the next point.
      if (next->OnCurve || RealPoint(i + 2)->OnCurve) {
        poly.AddPoint(p);
        poly.AddPoint(next->Coordinate);
        i += 1;
      } else {
        poly.AddCubic({p, next->Coordinate, RealPoint(i + 2)->Coordinate, RealPoint(i + 3)->Coordinate}, 0, 1, 0);
        i += 3;
      }
    }
  }
  return poly.Inside(X);
}

bool TContourMSI::PointOnOutline(const TCoordinatePoint& aPoint, double aMargin) const {
  // The plain copy is built on first use and dropped by Notify, Add, Insert and Reverse. After
  // writing directly to a point's Coordinate, one of these has to follow; PlaceCrossing does so
  // with its inserts.
  if (!fPlain) {
    fPlain = std::make_unique<TContour>(fBezierCurve);
    AssignTo(*fPlain);
  }
  return fPlain->PointOnOutline(aPoint, aMargin);
}

namespace {

TCoordinatePoint SampleAfter(const TContourMSI& c, int32_t i) {
  // A point on the piece of the outline between point i and point i + 1: the middle of a line, or
  // the curve itself at the middle of the piece's parameter range (a chord sample can fall on the
  // wrong side of another contour that crosses near a strongly bent curve).
  const TTrueTypePointMSI *r = c.RealPoint(i), *s = c.RealPoint(i + 1);
  if (r->OnCurve && s->OnCurve) return MidPoint(r->Coordinate, s->Coordinate);
  auto P = [&](int32_t k) { return c.RealPoint(k)->Coordinate; };
  if (c.BezierCurve() == bcQuadraticTTF) {
    if (r->OnCurve) {
      // When no on-curve point is stored between two control points, the implied midpoint ends the
      // curve.
      const TCoordinatePoint end = c.RealPoint(i + 2)->OnCurve ? P(i + 2) : MidPoint(P(i + 1), P(i + 2));
      // The piece from the on-curve point to its control point stands for the first half of the
      // parameter range, hence 0.25. For (0,0), (10,20), (20,0) the sample is (5,7.5), whereas the
      // middle of the two points, (5,10), is off the curve.
      return QuadraticPointAt(P(i), P(i + 1), end, 0.25);
    }
    const TCoordinatePoint start = c.RealPoint(i - 1)->OnCurve ? P(i - 1) : MidPoint(P(i - 1), P(i));
    return QuadraticPointAt(start, P(i), P(i + 1), 0.75);
  }
  // The three pieces of a cubic each stand for a third of the range, so their middles are 1/6, 1/2
  // and 5/6.
  if (r->OnCurve) return CubicPointAt(P(i), P(i + 1), P(i + 2), P(i + 3), 1.0 / 6);
  if (!s->OnCurve) return CubicPointAt(P(i - 1), P(i), P(i + 1), P(i + 2), 0.5);
  return CubicPointAt(P(i - 2), P(i - 1), P(i), P(i + 1), 5.0 / 6);
}

}  // namespace

TCoordinatePoint TContourMSI::HalfWayAfterPoint(int32_t Index) const { return SampleAfter(*this, Index); }

TOverlapPointLocation TContourMSI::PointLocationHalfWayAfterPoint(const TContourMSI& aOtherContour,
                                                                  int32_t aPointIndex) const {
  const TCoordinatePoint p = SampleAfter(aOtherContour, aPointIndex);
  // The outline is tested first, since the even-odd test gives no dependable answer for a point
  // lying on an edge.
  if (PointOnOutline(p, 0.0001)) return plOnContour;
  return PointInContour(p.X, p.Y) ? plInside : plOutside;
}

bool TContourMSI::SharesPiece(const TContourMSI& Other, int32_t i, bool aTriple) const {
  const TTrueTypePointMSI *p0 = RealPoint(i), *p1 = RealPoint(i + 1), *p2 = RealPoint(i + 2);
  const int32_t m = Other.Count();
  for (int32_t k = 0; k < m; ++k) {
    const TTrueTypePointMSI *q0 = Other.fItems[k], *q1 = Other.RealPoint(k + 1), *q2 = Other.RealPoint(k + 2);
    if (!aTriple) {
      // The piece may run in either direction in the other contour. With aTriple the control point
      // must match too, so two different curves between the same ends are not taken as shared.
      if ((q0->IsEqual(*p0) && q1->IsEqual(*p1)) || (q0->IsEqual(*p1) && q1->IsEqual(*p0))) return true;
    } else {
      if ((q0->IsEqual(*p0) && q1->IsEqual(*p1) && q2->IsEqual(*p2)) ||
          (q0->IsEqual(*p2) && q1->IsEqual(*p1) && q2->IsEqual(*p0)))
        return true;
    }
  }
  return false;
}

int TContourMSI::SampleStatus(const TContourMSI& Other) const {
  // 0 means no sample has decided yet, 3 means the samples so far are inside, 4 outside, and 1 a
  // mixture. Once 1 is reached it stays.
  int result = 0;
  int32_t i = 0;
  const int32_t n = Count();
  while (i < n) {
    const TTrueTypePointMSI *p0 = RealPoint(i), *p1 = RealPoint(i + 1);
    // A shared piece says nothing about inside or outside. One step suffices after a shared
    // quadratic: the pair of control point and end is then found as shared as well.
    if (SharesPiece(Other, i, !p1->OnCurve)) {
      i += 1;
      continue;
    }
    TCoordinatePoint sample;
    if (p1->OnCurve) {
      sample = MidPoint(p0->Coordinate, p1->Coordinate);
      i += 1;
    } else if (fBezierCurve == bcCubicCFF && !RealPoint(i + 2)->OnCurve) {
      sample = CubicPointAt(p0->Coordinate, p1->Coordinate, RealPoint(i + 2)->Coordinate,
                            RealPoint(i + 3)->Coordinate, 0.5);
      i += 3;
    } else {
      sample = QuadraticPointAt(p0->Coordinate, p1->Coordinate, RealPoint(i + 2)->Coordinate, 0.5);
      i += 2;
    }
    // A sample on the other outline is neutral and leaves the result as it was.
    if (Other.PointOnOutline(sample, 0.0001)) continue;
    const bool inside = Other.PointInContour(sample.X, sample.Y);
    if (inside) {
      result = result == 4 || result == 1 ? 1 : 3;
    } else {
      result = result == 3 || result == 1 ? 1 : 4;
    }
  }
  return result;
}

TOverlapStatus TContourMSI::OverlapStatus(const TContourMSI& Other) const {
  if (Count() == 0 || Other.Count() == 0) return osNotOverlapping;
  if (IsEqual(Other)) return osEqual;
  // The view from this contour alone cannot separate lying around Other from lying beside it, as
  // both give 4. Other is then sampled against this one: 3 means it is enclosed (osOutside), 4
  // that they are apart.
  const int a = SampleStatus(Other);
  if (a == 1) return osOverlapping;
  if (a == 3) return osInside;
  const int b = Other.SampleStatus(*this);
  if (b == 3) return osOutside;
  if (b == 4) return osNotOverlapping;
  return a == 4 ? osOutside : osNotOverlapping;
}

bool TContourMSI::LiesInside(const TContourMSI& aOther) const {
  for (int32_t i = 0; i < Count(); ++i) {
    // Pieces in common with the other contour do not count against it. A contour that is empty or
    // fully shared therefore returns true.
    if (SharesPiece(aOther, i, false)) continue;
    const TTrueTypePointMSI *p0 = RealPoint(i), *p1 = RealPoint(i + 1);
    const TCoordinatePoint s = p1->OnCurve ? MidPoint(p0->Coordinate, p1->Coordinate)
                                           : QuadraticPointAt(p0->Coordinate, p1->Coordinate,
                                                              RealPoint(i + 2)->Coordinate, 0.5);
    if (!aOther.PointInContour(s.X, s.Y)) return false;
  }
  return true;
}

// ---- lists -------------------------------------------------------------------------------------

TContourMSIList::TContourMSIList(uint64_t aTimeout, TMonotonicClock aClock)
    : fTimeout(aTimeout == 0 || aTimeout > 4999 ? 5000 : aTimeout),
      fClock(aClock ? std::move(aClock) : SteadyClockMs()),
      fStart(fClock()) {}

// Gives back the counts that this list holds on its contours.
TContourMSIList::~TContourMSIList() { Clear(); }

TContourMSI* TContourMSIList::Items(int32_t aIndex) const {
  // Delete and Split reach contours through this check, so a bad index throws before anything is
  // changed.
  if (aIndex < 0 || aIndex >= Count()) throw EListError("List index out of bounds (" + std::to_string(aIndex) + ")");
  return ContourList[static_cast<size_t>(aIndex)];
}

void TContourMSIList::Add(TContourMSI* Value) {
  ContourList.push_back(Value);
  // A contour may be listed in several lists; each listing holds one count, which Delete or Clear
  // gives back.
  ++Value->RefCount;
}

TContourMSI* TContourMSIList::Add(const TContour& aContour) {
  auto c = std::make_unique<TContourMSI>(aContour.BezierCurve());
  c->Assign(aContour);
  // The contour is owned by the list after this, and the pointer returned stays valid only while
  // some list holds it.
  Add(c.get());
  return c.release();
}

void TContourMSIList::Append(const TContourMSIList& Source) {
  const std::vector<TContourMSI*> items = Source.ContourList;  // Source may be this list
  for (TContourMSI* c : items) Add(c);
}

void TContourMSIList::ListCopy(const TContourMSIList& Source) {
  if (&Source == this) return;
  std::vector<TContourMSI*> keep = Source.ContourList;
  for (TContourMSI* c : keep) ++c->RefCount;  // Source may hold contours only through this list
  Clear();
  // The counts raised above now serve as this list's own, so they are not raised again.
  for (TContourMSI* c : keep) {
    ContourList.push_back(c);
  }
}

void TContourMSIList::Delete(int32_t aIndex) {
  TContourMSI* c = Items(aIndex);
  // The entry is removed before the contour can be deleted, so the list does not hold a dead
  // pointer at any time.
  ContourList.erase(ContourList.begin() + aIndex);
  if (--c->RefCount <= 0) delete c;
}

void TContourMSIList::Clear() {
  std::vector<TContourMSI*> items;
  // The list is emptied before the first contour is deleted, so code run from a destructor finds
  // no dangling entries in it.
  items.swap(ContourList);
  for (TContourMSI* c : items)
    if (--c->RefCount <= 0) delete c;
}

bool TContourMSIList::Contains(const TContourMSI* Value) const { return IndexOf(Value) >= 0; }

int32_t TContourMSIList::IndexOf(const TContourMSI* Value) const {
  for (size_t i = 0; i < ContourList.size(); ++i)
    if (ContourList[i] == Value) return static_cast<int32_t>(i);
  return -1;
}

bool TContourMSIList::Contains(const TTrueTypePointMSI* Value) const {
  // Looks for the very same point object, not for one at equal coordinates.
  for (const TContourMSI* c : ContourList)
    if (c->IndexOf(Value) >= 0) return true;
  return false;
}

void TContourMSIList::Split(int32_t aContourIndex, int32_t aPointIndex1, int32_t aPointIndex2) {
  TContourMSI* c = Items(aContourIndex);
  // Both ends belong to both pieces, and each piece closes along the cut. With 6 points cut at 1
  // and 4, the pieces are 1, 2, 3, 4 and 4, 5, 0, 1.
  auto piece = [&](int32_t from, int32_t to) {
    auto n = std::make_unique<TContourMSI>(c->BezierCurve());
    int32_t i = c->RealIndex(from);
    const int32_t last = c->RealIndex(to);
    // The guard ends the walk after one round even if last is not met.
    for (int32_t guard = 0; guard <= c->Count(); ++guard) {
      n->Add(c->Items(i));
      if (i == last) break;
      i = c->NextIndex(i);
    }
    return n;
  };
  auto a = piece(aPointIndex1, aPointIndex2);
  auto b = piece(aPointIndex2, aPointIndex1);
  // Added before the original is deleted, so the shared points keep a count and survive.
  Add(a.release());
  Add(b.release());
  Delete(aContourIndex);
}

void TContourMSIList::AddToContours(TOutlineContours& TheOutlineContours) const {
  for (const TContourMSI* c : ContourList) {
    // New contours are appended; what the target already holds is kept.
    TContour* out = TheOutlineContours.AddNew(c->BezierCurve());
    for (int32_t i = 0; i < c->Count(); ++i) {
      const TTrueTypePointMSI* p = c->Items(i);
      if (!p->IsVirtual()) out->AddNewPointDouble(p->Coordinate.X, p->Coordinate.Y, p->OnCurve);
    }
  }
}

void TContourMSIList::CheckTimeout() const {
  const uint64_t now = fClock();
  // The time runs from the construction of the list, not from the start of a single operation. A
  // limit of 0 or above 4999 was set to 5000 there. The first comparison prevents the unsigned
  // subtraction from wrapping if a supplied clock reads earlier than fStart.
  if (now >= fStart && now - fStart > fTimeout)
    throw EContourCombine("Operation failed: too many or too complex contours. [Error E8140]");
}

int32_t TContourMSIList::GetLocationUnitedDirection(const TCoordinatePoint& TheLocation) const {
  int32_t n = 0;
  for (TContourMSI* c : ContourList)
    if (c->PointInContour(TheLocation.X, TheLocation.Y)) n += DirectionCount(c->ContourDirection());
  return n;
}

}  // namespace vm::fe
