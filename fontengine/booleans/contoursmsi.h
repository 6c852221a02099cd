#pragma once
// The contour combination engine: contours whose points can be shared by several contours at once
// and remember where they meet other contours, reference-counted contour lists with a time limit,
// the containment and overlap tests, the crossing search that cuts contours at every place they
// meet, overlap removal with union, intersection and exclusion, and the knife cut.
//
// Ownership: a point lives while some TContourMSI holds it (RefCount), a contour while some
// TContourMSIList holds it (its own reference count). Crossing items name a contour and a point
// without owning them.
//
// Errors: plain exceptions (EContourCombine) whose texts end in "[Error E81xx]"; a point budget that
// runs out makes an operation return false. Every list and contour an operation creates is freed
// on every path.
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "common/utils/exceptions.h"
#include "fontengine/outlines/coordinatelist.h"
#include "fontengine/outlines/outlinecontours.h"

namespace vm::fe {

VM_EXCEPTION(EContourCombine, Exception);

enum TOverlapPointLocation : uint8_t { plInside, plOutside, plOnContour };
enum TOverlapStatus : uint8_t { osNotOverlapping, osOverlapping, osEqual, osInside, osOutside };
enum TVirtualPoint : uint8_t { vpFirst, vpLast };
using TVirtualPoints = uint8_t;  // bit = ordinal

// Elapsed-time source of the engine's time limits: milliseconds of a monotonic clock. Tests hand in
// their own to drive the limits without waiting.
using TMonotonicClock = std::function<uint64_t()>;
TMonotonicClock SteadyClockMs();

class TContourMSI;
class TTrueTypePointMSI;

// The winding count a contour adds inside itself: +1 clockwise, -1 counter-clockwise, 0 unknown.
inline int32_t DirectionCount(TContourDirection aDirection) {
  return aDirection == cdClockwise ? 1 : aDirection == cdCounterClockwise ? -1 : 0;
}

struct TCrossContourPointItem {
  TContourMSI* Contour = nullptr;
  TTrueTypePointMSI* Point = nullptr;
};

class TTrueTypePointMSI : public TTrueTypePoint {
 public:
  using TTrueTypePoint::TTrueTypePoint;
  int32_t RefCount = 0;
  std::vector<TCrossContourPointItem> CrossContourPointList;
  int32_t AlreadyWalked = 0;

  void ConnectToOtherContour(TContourMSI* aContour, TTrueTypePointMSI* aPoint) {
    CrossContourPointList.push_back({aContour, aPoint});
  }
  void Unconnect(const TTrueTypePointMSI* aPoint);
  bool IsConnectedWithPoint(const TTrueTypePointMSI* aPoint) const;
};

struct TContourMSISegment {
  TCoordinatePoint fPoint1, fPoint2, fPoint3, fPoint4;
  TContourMSI* Source = nullptr;
  TSegmentType SegmentType = stUndefined;
  TVirtualPoints VirtualPoints = 0;
  int32_t FirstIndex = 0, LastIndex = 0;
  TTrueTypePointMSI* PointMSIFirst = nullptr;
  TTrueTypePointMSI* PointMSILast = nullptr;

  TCoordinatePoint GetPoint1() const;
  TCoordinatePoint GetPoint2() const;
  TCoordinatePoint GetPoint3() const;
  TCoordinatePoint GetPoint4() const;
  bool IsLastIndex(int32_t) const { return LastIndex <= FirstIndex; }
  int32_t OffsetFromFirstIndex(int32_t aOffset) const;
  TCoordinatePoint LastPoint() const;
  TCoordinatePoint PointBeforeLast() const;
  TCoordinatePoint PointCloseToStart() const;
  TCoordinatePoint PointCloseToEnd() const;
  bool PointIsFirst(const TCoordinatePoint& p) const { return GetPoint1().IsEqual(p); }
  bool PointIsLast(const TCoordinatePoint& p) const { return LastPoint().IsEqual(p); }
  bool PointIsFirstOrLast(const TCoordinatePoint& p) const { return PointIsFirst(p) || PointIsLast(p); }
  bool SameLocation() const;
  TLineDouble ToLine() const { return {GetPoint1(), GetPoint2()}; }
  TBezierQuadratic ToBezierRecQuadratic() const;
  TBezierCubic ToBezierRecCubic() const;
  TContourMSISegment GetNextSegment() const;
  TContourMSISegment GetPrevSegment() const;
  double AngleAtStart() const;
  double AngleAtEnd() const;
  void RoundAll();
  void RoundAllIncludingVirtual();
  void Pull();
};

class TContourMSIList;

class TContourMSI : public TPointObjectList<TTrueTypePointMSI> {
 public:
  explicit TContourMSI(TBezierCurve aBezierCurve);
  ~TContourMSI() override;

  // Adding and inserting raise the point's RefCount; removal lowers it (and frees the point at 0).
  void Add(TTrueTypePointMSI* aPoint);
  void Insert(int32_t aIndex, TTrueTypePointMSI* aPoint);
  TTrueTypePointMSI* AddNew(const TCoordinatePoint& aPoint, bool aOnCurve);

  void Assign(const TContour& Source);
  void AssignTo(TContour& aContour) const;
  void BasicCopy(const TContourMSI& Source);
  void ListCopy(const TContourMSI& Source);
  // A plain contour with every point (virtual ones included).
  void PlainCopy(TContour& aContour) const;
  bool IsEqual(const TContourMSI& OtherContour) const;
  bool IsEqualSameDirection(const TContourMSI& OtherContour) const;

  TContourMSISegment GetSegment(int32_t& Index);
  TContourMSISegment GetSegmentAt(int32_t Index);
  template <class F>
  void IterateSegmentRange(int32_t aFirst, int32_t aLast, F&& f);
  template <class F>
  void IterateSegments(F&& f) {
    IterateSegmentRange(0, Count() - 1, f);
  }

  void RemoveAdjacentPoints();
  void InsertVirtualMidpoints();
  void StartOnCurve();
  void ClearConnections();
  int32_t GetIndexOfEqualPointByPoint(const TTrueTypePoint& aPoint) const;
  int32_t GetIndexOfEqualPoint(const TContourMSI& aContour, int32_t aIndex, bool aOnlyOncurve) const;
  int32_t NumberOfConnectionsWithContour(const TContourMSI* aContour) const;
  TContourDirection ContourDirection();
  // Reverses the points; a cached clockwise or counter-clockwise direction turns with them.
  void Reverse();
  // Drops the plain copy the outline tests keep (after coordinates were moved in place).
  void Touch() { fPlain.reset(); }
  double CalcContourAngle() const;
  double CalcContourLength() const;

  // Containment and overlap.
  bool PointInContour(double X, double Y) const;
  bool PointOnOutline(const TCoordinatePoint& aPoint, double aMargin) const;
  TCoordinatePoint HalfWayAfterPoint(int32_t Index) const;
  TOverlapPointLocation PointLocationHalfWayAfterPoint(const TContourMSI& aOtherContour, int32_t aPointIndex) const;
  TOverlapStatus OverlapStatus(const TContourMSI& TheOtherContour) const;
  bool LiesInside(const TContourMSI& aOther) const;

  int32_t RefCount = 0;
  std::unique_ptr<TContourMSIList> TheProcessedContours;
  bool IsWanted = true;
  bool IsValidElementaryContour = false;
  int32_t ElementDepth = 0, ElementDepth2 = 0, UnitedDirection = 0;

 protected:
  void Notify(TTrueTypePointMSI* aPoint, bool aRemoved) override;

 private:
  int SampleStatus(const TContourMSI& Other) const;
  bool SharesPiece(const TContourMSI& Other, int32_t i, bool aTriple) const;
  TContourDirection fContourDirection = cdNotCalculated;
  mutable std::unique_ptr<TContour> fPlain;  // cache of the plain copy for the outline tests
};

template <class F>
void TContourMSI::IterateSegmentRange(int32_t aFirst, int32_t aLast, F&& f) {
  if (aFirst >= Count() || aLast < aFirst) return;
  bool abort = false;
  int32_t i = aFirst;
  while (i <= aLast && !abort) {
    const TContourMSISegment s = GetSegment(i);
    if (s.SegmentType != stUndefined) f(s, abort);
  }
}

class TContourMSIIterationIntersecting {
 public:
  TCoordinateList TheIntersectingPoints, TouchingPoints;
  TContourMSISegment Segment;
  bool Intersecting = false, SimilarCurve = false;
  void Init() {
    TheIntersectingPoints.clear();
    TouchingPoints.clear();
    Intersecting = SimilarCurve = false;
  }
  bool EqualUnconnected(const TContourMSISegment& aSegment);
  void ProcessMatch(const TCoordinatePoint& aCrossPoint, const TContourMSISegment& aSegment1,
                    const TContourMSISegment& aSegment2);
};

class TContourMSIList {
 public:
  explicit TContourMSIList(uint64_t aTimeout = 0, TMonotonicClock aClock = {});
  ~TContourMSIList();
  TContourMSIList(const TContourMSIList&) = delete;
  TContourMSIList& operator=(const TContourMSIList&) = delete;

  int32_t Count() const { return static_cast<int32_t>(ContourList.size()); }
  TContourMSI* Items(int32_t aIndex) const;
  TContourMSI* operator[](int32_t aIndex) const { return Items(aIndex); }
  void Add(TContourMSI* Value);
  TContourMSI* Add(const TContour& aContour);
  void Append(const TContourMSIList& Source);
  void ListCopy(const TContourMSIList& Source);
  void Delete(int32_t aIndex);
  void Clear();
  bool Contains(const TContourMSI* Value) const;
  bool Contains(const TTrueTypePointMSI* Value) const;
  int32_t IndexOf(const TContourMSI* Value) const;
  void Split(int32_t aContourIndex, int32_t aPointIndex1, int32_t aPointIndex2);
  void AddToContours(TOutlineContours& TheOutlineContours) const;
  void CheckTimeout() const;
  uint64_t Timeout() const { return fTimeout; }
  const TMonotonicClock& Clock() const { return fClock; }

  // Crossings.
  bool PrepairConnectionsBetweenTwoContours(TContourMSI* aContourA, TContourMSI* aContourB, int32_t aMaxCount,
                                            bool aOpen);
  bool SplitSelfIntersectingContours();
  bool SplitSelfIntersecting(int32_t Index);

  // Combination.
  void RemoveEqualContours();
  void RemoveDuplicates();
  void ClassifyElementaryContours(const TContourMSIList& TheInitialContourMSIList);
  void ApplyOperation(const TContourMSIList& TheInitialContourMSIList, TMSIOperation TheOperation);
  void CalculateElementDepth2();
  TContourMSI* GetParentContour(const TContourMSI* TheContour) const;
  void JoinContours();

  // Cut-through.
  bool PerformCutThroughContours(const TLineDouble& TheCutLine, TContourMSIList& TheNewContourMSIList);
  bool CutThroughContour(int32_t Index, TContourMSI* TheCutContour, TContourMSIList& TheNewContourMSIList);
  int32_t GetLocationUnitedDirection(const TCoordinatePoint& TheLocation) const;

  std::vector<TContourMSI*> ContourList;

 private:
  void IntersectSegmentCallback(const TContourMSISegment& T, TContourMSIIterationIntersecting& it, bool& Abort);
  bool JoinPair(TContourMSIList& J, TContourMSI* A, TContourMSI* B);
  bool JoinAlongSharedEdges(TContourMSIList& J, TContourMSI* A, TContourMSI* B);
  void SplitAtRepeatedPoints(TContourMSIList& J, TContourMSI* N, TContourMSI* A);

  uint64_t fTimeout;
  TMonotonicClock fClock;
  uint64_t fStart;
};

class TContourMSIManager {
 public:
  TContourMSIManager(TBezierCurve aBezierCurve, uint64_t aTimeout, TMonotonicClock aClock = {});
  TContourMSIManager(const TContourMSIManager&) = delete;
  TContourMSIManager& operator=(const TContourMSIManager&) = delete;

  bool OverlapAdd(TOutlineContours& aSource, TMSIOperation aOperation);
  bool CutThroughContour(TContour& aSource, const TLineDouble& aCutLine);
  bool CutThroughContours(TOutlineContours& aSource, const TLineDouble& aCutLine);
  void CheckTimeout() const;
  void WalkContours(TContourMSIList& Sources, TContourMSIList& Results);
  bool WalkFromPoint(TContourMSI* A, TContourMSI* B, TContourMSI* N, int32_t StartIndex, bool First,
                     TContourMSIList& Work);

  TOutlineContours OutlineContours;
  // Walks abandoned by the last OverlapAdd (a face that could not be closed).
  int32_t AbandonedWalks() const { return fAbandoned; }

 private:
  bool Abandon(TContourMSI* N);
  void FinishResults(TContourMSIList& New);

  uint64_t fTimeout;
  TMonotonicClock fClock;
  uint64_t fStart;
  TBezierCurve fBezierCurve;
  int32_t fAbandoned = 0;
};

}  // namespace vm::fe
