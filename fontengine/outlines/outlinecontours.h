#pragma once
// The contour model of glyph outlines: outline points with their working flags, circular point
// lists, TContour (one closed or open outline whose curves are all quadratic or all cubic), the
// segment record through which every algorithm reads a contour, the visitor objects of the segment
// walks, contour pairs, and TOutlineContours (the contours of one glyph outline).
//
// Segment forming (GetSegment at index i, P0..P3 the points at i..i+3, wrapped):
//   P0 on,  P1 on                          line          P0 P1
//   P0 on,  P1 off, P2 on      (quadratic)  quadratic     P0 P1 P2
//   P0 on,  P1 off, P2 off     (quadratic)  quadratic     P0 P1 mid(P1,P2)        implied end
//   P0 on,  P1 off, P2 off, P3 on (cubic)   cubic         P0 P1 P2 P3
//   P0 off, P1 off, P2 on      (quadratic)  quadratic     mid(P0,P1) P1 P2        implied start
//   P0 off, P1 off, P2 off     (quadratic)  quadratic     mid(P0,P1) P1 mid(P1,P2)
//   anything else                           undefined (skipped by the walk)
// An open contour never delivers its closing segment.
//
// Stream records (big-endian integers, little-endian doubles):
//   internal: kind u16 | closed u8 | count u16 (mod 65536) | count x (X f64, Y f64, on u8)
//   project:  kind u16 | closed u8 (versions above 2) | count i32 | count x (on u16, X f64, Y f64)
//
// Ownership: a contour owns its points unless OwnsObjects is switched off (AddFromContour hands the
// point objects themselves to another contour). An outline set owns its contours; contour pairs
// refer to contours they do not own.
#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "common/streams/stream.h"
#include "fontengine/outlines/beziercurves.h"
#include "fontengine/outlines/bulkallocation.h"
#include "fontengine/outlines/coordinatelist.h"
#include "fontengine/core/fontdatatypes.h"
#include "fontengine/core/fontenums.h"
#include "fontengine/core/fontlists.h"
#include "fontengine/core/fontstreams.h"
#include "fontengine/outlines/intersecting.h"
#include "fontengine/outlines/outlineselection.h"

namespace vm::fe {

// The list's integer division on an empty contour (RealIndex and the wrapping accessors).
VM_EXCEPTION(EDivByZero, Exception);
// A segment asked for a curve record of the other kind.
VM_EXCEPTION(ESegmentTypeError, Exception);

// The point lists' errors, raised out of line so that the accessors stay small enough to inline.
[[noreturn]] [[gnu::noinline]] inline void RaisePointIndexError(int32_t aIndex) {
  throw EListError("List index out of bounds (" + std::to_string(aIndex) + ")");
}
[[noreturn]] [[gnu::noinline]] inline void RaiseEmptyPointList() { throw EDivByZero("Division by zero"); }

enum TTrueTypePointFlag : uint8_t {
  ttpfOriginal,
  ttpfPrevIsOff,
  ttpfNextIsOff,
  ttpfMarkForDeletion,
  ttpfProcessed,
  ttpfVirtual,
  ttpfExtendCorners,
  ttpfCornerStart,
  ttpfCornerEnd,
  ttpIsSmooth,
  ttpfSelected,
  ttpfG1,
  ttpfC1,
  ttpfC1BS,
  ttpfG1BS,
  ttpfAlign,
  ttpfCustom
};
// A set of TTrueTypePointFlag: bit number = ordinal.
using TTrueTypePointFlags = uint32_t;
constexpr TTrueTypePointFlags FlagOf(TTrueTypePointFlag f) { return TTrueTypePointFlags{1} << f; }

enum TSegmentType : uint8_t { stUndefined, stPoint, stLine, stQuadratic, stCubic };
enum TContourDirection : uint8_t { cdClockwise, cdCounterClockwise, cdUnknown, cdNotCalculated };
enum TPointLocation : uint8_t { plUndefined, plSame, plAbove, plBelow };
enum TContourMatch : uint8_t { cmInside, cmThroughDir, cmThroughMaybe, cmThroughFine };
enum TContourDeletionState : uint8_t { cdsNone, cdsSome, cdsAll };
// What a move of selected points keeps or forces (bit = 1 shl ordinal).
enum TPointAction : uint8_t {
  paKeepG1, paKeepC1, paKeepOnInLine, paMoveForceG1, paMoveForceC1, paSetForceG1, paForceAlign,
  paSetForceHarmonize, paSetForceRound, paSet, paSetPosX, paSetPosY, paSetOnCurve, paSetOffCurve
};
using TPointActions = uint32_t;
constexpr TPointActions ActionOf(TPointAction a) { return TPointActions{1} << a; }

struct TAbstractPoint {
  TCoordinatePoint Coordinate;
  bool OnCurve = false;
};

class TTrueTypePoint : public TAbstractPoint {
  friend class TContour;
  // Made by a contour inside one of its point blocks (freed with the block, never by delete).
  // Declared first, it fills the base's padding: a point takes 24 bytes.
  bool fInBlock = false;

 public:
  TTrueTypePointFlags Flags = 0;

  TTrueTypePoint() = default;
  TTrueTypePoint(const TCoordinatePoint& aCoordinate, bool aOnCurve, TTrueTypePointFlags aFlags = 0)
      : TAbstractPoint{aCoordinate, aOnCurve}, Flags(aFlags) {}
  // A copy takes the position, kind and flags; where the point's memory lives stays with each.
  TTrueTypePoint(const TTrueTypePoint& aPoint) : TAbstractPoint(aPoint), Flags(aPoint.Flags) {}
  TTrueTypePoint& operator=(const TTrueTypePoint& aPoint) {
    TAbstractPoint::operator=(aPoint);
    Flags = aPoint.Flags;
    return *this;
  }
  void Assign(const TTrueTypePoint& aPoint);
  // Same OnCurve and coordinates equal within 1e-7; flags are not compared.
  bool IsEqual(const TTrueTypePoint& aPoint) const;
  bool Has(TTrueTypePointFlag f) const { return (Flags & FlagOf(f)) != 0; }
  void Include(TTrueTypePointFlag f) { Flags |= FlagOf(f); }
  void Exclude(TTrueTypePointFlag f) { Flags &= ~FlagOf(f); }
  void MarkForDeletion() { Include(ttpfMarkForDeletion); }
  void MarkProcessed() { Include(ttpfProcessed); }
  void MarkVirtual() { Include(ttpfVirtual); }
  void MarkReal() { Exclude(ttpfVirtual); }
  bool IsVirtual() const { return Has(ttpfVirtual); }
  // The composite-glyph transform.
  void Transform(double CompOffsetX, double CompOffsetY, double Compxscale, double Compyscale, double Compscale01,
                 double Compscale10, bool CompIs2By2);
  void TransMatrix(const TCM& aTransformationMatrix);
  void SaveToStream(TStream& StreamData) const;
  void LoadFromStream(TStream& StreamData);
  void SaveToProjectStream(TStream& StreamData) const;
  void LoadFromProjectStream(TStream& StreamData);
};

// How the points from one index on form the segment that starts there, for both contour kinds
// (TContour and the combination engine's TContourMSI): the segment's type and points, the indices
// of its first and last stored points, which ends are implied midpoints between two off-curve
// points of a quadratic contour, and how far the walk moves on. A run of points that forms no
// segment gives stUndefined and moves on by one.
struct TSegmentForm {
  TSegmentType SegmentType = stUndefined;
  TCoordinatePoint Point1, Point2, Point3, Point4;
  int32_t FirstIndex = 0, LastIndex = 0;
  bool FirstVirtual = false, LastVirtual = false;
  int32_t Advance = 1;

  // Copies the type, points and indices into a segment record of either contour kind.
  template <class S>
  void ApplyTo(S& aSegment) const {
    aSegment.SegmentType = SegmentType;
    aSegment.fPoint1 = Point1;
    aSegment.fPoint2 = Point2;
    aSegment.fPoint3 = Point3;
    aSegment.fPoint4 = Point4;
    aSegment.FirstIndex = FirstIndex;
    aSegment.LastIndex = LastIndex;
  }
};

// A circular list of point references of one curve kind. Indexing wraps through RealIndex; plain
// indices outside 0 .. Count - 1 raise EListError. TAllocator gives the list's memory (the glyph
// contours take theirs from a load's slabs, bulkallocation.h).
template <class T, class TAllocator = std::allocator<T*>>
class TPointObjectList {
 public:
  explicit TPointObjectList(TBezierCurve aBezierCurve) : fBezierCurve(aBezierCurve) {}
  virtual ~TPointObjectList() = default;
  TPointObjectList(const TPointObjectList&) = delete;
  TPointObjectList& operator=(const TPointObjectList&) = delete;

  TBezierCurve BezierCurve() const { return fBezierCurve; }
  int32_t Count() const { return static_cast<int32_t>(fItems.size()); }
  // A hint for walks over many lists: what Count reads brought towards the cache.
  void PrefetchCount() const { __builtin_prefetch(&fItems); }
  T* Items(int32_t aIndex) const {
    if (!ValidIndex(aIndex)) [[unlikely]]
      RaisePointIndexError(aIndex);
    return fItems[static_cast<size_t>(aIndex)];
  }
  T* operator[](int32_t aIndex) const { return Items(aIndex); }
  T* First() const { return Items(0); }
  T* Last() const { return Items(Count() - 1); }
  int32_t IndexOf(const T* aPoint) const {
    for (size_t i = 0; i < fItems.size(); ++i)
      if (fItems[i] == aPoint) return static_cast<int32_t>(i);
    return -1;
  }

  int32_t RealIndex(int32_t aIndex) const {
    const int32_t n = Count();
    if (n == 0) [[unlikely]]
      RaiseEmptyPointList();
    if (aIndex >= 0 && aIndex < n) return aIndex;  // the common case, without a division
    if (aIndex >= n && aIndex - n < n) return aIndex - n;
    if (aIndex < 0 && aIndex >= -n) return aIndex + n;
    return static_cast<int32_t>((static_cast<int64_t>(n) + aIndex % n) % n);
  }
  T* RealPoint(int32_t aIndex) const { return Items(RealIndex(aIndex)); }
  int32_t PreviousIndex(int32_t Index) const { return RealIndex(Index - 1); }
  int32_t NextIndex(int32_t Index) const { return RealIndex(Index + 1); }
  bool ValidIndex(int32_t aIndex) const { return aIndex >= 0 && aIndex < Count(); }
  // Rotates so that the point at RealIndex(Index) becomes the first; nothing for Index <= 0.
  void SetFirstPoint(int32_t Index) {
    if (Count() == 0 || Index <= 0) return;
    const int32_t k = Index % Count();
    std::rotate(fItems.begin(), fItems.begin() + k, fItems.end());
  }

  // Plain list operations; removals go through Notify.
  void Add(T* aPoint) { fItems.push_back(aPoint); }
  // Room for aCount points without growing (readers that know the count).
  void Reserve(int32_t aCount) { fItems.reserve(static_cast<size_t>(std::max(aCount, 0))); }
  void Insert(int32_t aIndex, T* aPoint) {
    if (aIndex < 0 || aIndex > Count()) throw EListError("List index out of bounds (" + std::to_string(aIndex) + ")");
    fItems.insert(fItems.begin() + aIndex, aPoint);
  }
  void Delete(int32_t aIndex) {
    T* p = Items(aIndex);
    fItems.erase(fItems.begin() + aIndex);
    Notify(p, true);
  }
  bool Remove(T* aPoint) {
    const int32_t i = IndexOf(aPoint);
    if (i < 0) return false;
    Delete(i);
    return true;
  }
  T* Extract(int32_t aIndex) {
    T* p = Items(aIndex);
    fItems.erase(fItems.begin() + aIndex);
    return p;
  }
  void Clear() {
    TItems items;
    items.swap(fItems);
    for (T* p : items) Notify(p, true);
  }
  void Exchange(int32_t a, int32_t b) {
    Items(a);
    Items(b);
    std::swap(fItems[static_cast<size_t>(a)], fItems[static_cast<size_t>(b)]);
  }
  void Move(int32_t aFrom, int32_t aTo) {
    T* p = Extract(aFrom);
    Insert(aTo, p);
  }
  void Reverse() { std::reverse(fItems.begin(), fItems.end()); }

  // The segment that starts at aIndex (wrapping); an empty list forms none.
  TSegmentForm FormSegment(int32_t aIndex) const {
    TSegmentForm f;
    const int32_t n = Count();
    if (n == 0) return f;
    if (n == 1) {
      f.SegmentType = stPoint;
      f.Point1 = fItems[0]->Coordinate;
      return f;
    }
    const int32_t i0 = RealIndex(aIndex), i1 = RealIndex(aIndex + 1), i2 = RealIndex(aIndex + 2);
    const T *P0 = fItems[static_cast<size_t>(i0)], *P1 = fItems[static_cast<size_t>(i1)],
            *P2 = fItems[static_cast<size_t>(i2)];
    f.FirstIndex = i0;
    f.LastIndex = i1;
    const bool quadratic = fBezierCurve == bcQuadraticTTF;
    if (P0->OnCurve) {
      if (P1->OnCurve) {
        f.SegmentType = stLine;
        f.Point1 = P0->Coordinate;
        f.Point2 = P1->Coordinate;
      } else if (quadratic) {
        f.SegmentType = stQuadratic;
        f.Point1 = P0->Coordinate;
        f.Point2 = P1->Coordinate;
        FormQuadraticEnd(f, P1, P2, i2);
      } else {
        const int32_t i3 = RealIndex(aIndex + 3);
        const T* P3 = fItems[static_cast<size_t>(i3)];
        if (!P2->OnCurve && P3->OnCurve) {
          f.SegmentType = stCubic;
          f.Point1 = P0->Coordinate;
          f.Point2 = P1->Coordinate;
          f.Point3 = P2->Coordinate;
          f.Point4 = P3->Coordinate;
          f.LastIndex = i3;
          f.Advance = 3;
        }
      }
    } else if (quadratic && !P1->OnCurve) {
      f.SegmentType = stQuadratic;
      f.Point1 = MidPoint(P0->Coordinate, P1->Coordinate);
      f.Point2 = P1->Coordinate;
      f.FirstVirtual = true;
      FormQuadraticEnd(f, P1, P2, i2);
    }
    return f;
  }

 protected:
  // Called after a point left the list by deletion or clearing.
  virtual void Notify(T*, bool) {}

  using TItems = std::vector<T*, TAllocator>;
  TItems fItems;
  TBezierCurve fBezierCurve;

 private:
  // A quadratic segment ends on the on-curve point after its control point, or halfway to the
  // next control point.
  static void FormQuadraticEnd(TSegmentForm& f, const T* aControl, const T* aNext, int32_t aNextIndex) {
    if (aNext->OnCurve) {
      f.Point3 = aNext->Coordinate;
      f.LastIndex = aNextIndex;
      f.Advance = 2;
    } else {
      f.Point3 = MidPoint(aControl->Coordinate, aNext->Coordinate);
      f.LastVirtual = true;
    }
  }
};

class TContour;

// One segment of a contour, read by the walk; a plain value whose points are copies.
struct TContourSegment {
  bool fIsFirst = false;
  bool fIsLast = false;
  TCoordinatePoint fPoint1, fPoint2, fPoint3, fPoint4;
  const TContour* Source = nullptr;
  TSegmentType SegmentType = stUndefined;
  TTrueTypePointFlags FlagsFirst = 0;
  TTrueTypePointFlags FlagsLast = 0;
  int32_t FirstIndex = 0;
  int32_t LastIndex = 0;

  TCoordinatePoint GetPoint1() const;
  TCoordinatePoint GetPoint2() const;
  TCoordinatePoint GetPoint3() const;
  TCoordinatePoint GetPoint4() const;
  TCoordinatePoint LastPoint() const;
  TCoordinatePoint PointBeforeLast() const;
  TCoordinatePoint PointCloseToStart() const;
  TCoordinatePoint PointCloseToEnd() const;
  bool FirstPointVirtual() const { return (FlagsFirst & FlagOf(ttpfVirtual)) != 0; }
  bool LastPointVirtual() const { return (FlagsLast & FlagOf(ttpfVirtual)) != 0; }
  int32_t OffsetFromFirstIndex(int32_t aOffset) const;
  bool IsLastIndex(int32_t aIndex) const;
  bool PointIsFirst(const TCoordinatePoint& aPoint) const;
  bool PointIsLast(const TCoordinatePoint& aPoint) const;
  bool PointIsFirstOrLast(const TCoordinatePoint& aPoint) const;
  bool SameLocation() const;
  TContourSegment GetNextSegment() const;
  TContourSegment GetPrevSegment() const;
  double AngleAtStart() const;
  double AngleAtEnd() const;
  void RoundAll();
  void RoundAllIncludingVirtual();
  void Pull();
  TLineDouble ToLine() const;
  TBezierQuadratic ToBezierRecQuadratic() const;
  TBezierCubic ToBezierRecCubic() const;
};

// The per-segment procedure of a walk: the contour, the segment, the visitor object; setting Abort
// stops the walk.
using TContourGetSegmentProc = void (*)(TContour& aContour, const TContourSegment& aSegment, void* aData, bool& Abort);

struct TPointInfo {
  TCoordinatePoint Coordinate;
  bool OnCurve = false;
  bool IsSmooth = false;
};

struct TInflectionItem {
  bool Found = false;
  int32_t Index = 0;
  double T = 0;
  void Init() { *this = {}; }
};

struct TComparedContours {
  bool Valid = true;
  bool SameDirection = true;
  int32_t StartIndex = 0;
  double Score = 0;
  void Init() { *this = {}; }
  // The other contour's index of this contour's point i.
  int32_t MatchIndex(int32_t i) const { return SameDirection ? StartIndex + i : StartIndex - i; }
};

struct TBoundingRects {
  TDoubleRect BoundingBoxPoint, BoundingBoxInk, BoundingBoxOn, BoundingBoxRevSlanted;
  void Init() { *this = {}; }
};

struct TStraightRun {
  bool Found = false, EndsCoincide = false, PassedStop = false;
  int32_t StartIndex = 0, EndIndex = 0;
  void Clear() {
    Found = false;
    EndsCoincide = false;
    PassedStop = false;
  }
};

// The point list's memory is cut from a load's slabs while a font loads, as the points' own blocks.
class TContour : public TPointObjectList<TTrueTypePoint, TBulkAllocator<TTrueTypePoint*>> {
 public:
  explicit TContour(TBezierCurve aBezierCurve);
  ~TContour() override;

  bool OwnsObjects() const { return fOwnsObjects; }
  void SetOwnsObjects(bool aValue) { fOwnsObjects = aValue; }
  // The list's Add and Insert, counting the points that come from outside the point storage (the
  // destructor looks for them only when there are any).
  void Add(TTrueTypePoint* aPoint) {
    if (!aPoint->fInBlock) ++fOutsidePoints;
    TPointObjectList::Add(aPoint);
  }
  void Insert(int32_t aIndex, TTrueTypePoint* aPoint) {
    TPointObjectList::Insert(aIndex, aPoint);
    if (!aPoint->fInBlock) ++fOutsidePoints;
  }
  // Room for aCount more points in the list and in the point storage, or in the storage only.
  void Reserve(int32_t aCount);
  void ReservePointRoom(int32_t aCount);
  // Takes over the unused point storage aContour reserved (a reader reserves a whole glyph's points
  // on its first contour and hands the rest on from contour to contour).
  void TakePointRoom(TContour& aContour);
  // Appends aCount new points (off-curve at the origin) side by side in storage and returns the
  // first, for readers that fill them in place; nullptr for a count below 1.
  TTrueTypePoint* AddNewPoints(int32_t aCount);
  bool Closed() const { return fClosed; }
  void SetClosed(bool Value) { fClosed = Value; }
  void ToggleOpenContour() { SetClosed(!fClosed); }
  // The direction cached by UpdateDirection (cdClockwise until then).
  TContourDirection ContourDirectionTmp() const { return fContourDirectionTmp; }
  void UpdateDirection() { fContourDirectionTmp = ContourDirection(); }
  // The same, from aPrepared, this contour's CopyWithLocalExtremes.
  void UpdateDirection(const TContour& aPrepared) { fContourDirectionTmp = PreparedContourDirection(aPrepared); }
  // The same, from a direction found otherwise (booleans/contourdirection.h).
  void UpdateDirection(TContourDirection aDirection) { fContourDirectionTmp = aDirection; }
  // The form the robust direction and the inside test walk: a copy with points inserted at the
  // curves' local extremes. A caller asking both of one contour forms it once.
  std::unique_ptr<TContour> CopyWithLocalExtremes() const;

  int32_t RecommendedStartPoint = 0;
  bool RecommendedChangeDirection = false;
  bool RecommendedSwap = false;

  // Filling.
  void AddCopy(const TTrueTypePoint& Value);
  void AddCubic(const TBezierCubic& aCubic);
  void AddCubicABC(const TBezierCubic& aCubic);
  void AddFromContour(TContour& aContour);
  void Assign(const TContour& Source);

  // Point factories.
  void AddNewPoint(int32_t X, int32_t Y, bool OnCurve);
  void AddNewPointDouble(double X, double Y, bool OnCurve);
  TTrueTypePoint* AddNewCoordinatePoint(const TCoordinatePoint& aPoint, bool OnCurve, TTrueTypePointFlags aFlags = 0);
  void InsertNewPointDouble(int32_t Index, double X, double Y, bool OnCurve);
  TTrueTypePoint* InsertNewCoordinatePoint(int32_t Index, const TCoordinatePoint& aPoint, bool OnCurve);
  TTrueTypePoint* InsertNewCoordinatePointBefore(TTrueTypePoint* aCurrentPoint, const TCoordinatePoint& aPoint,
                                                 bool OnCurve);
  TTrueTypePoint* InsertNewCoordinatePointAfter(TTrueTypePoint* aCurrentPoint, const TCoordinatePoint& aPoint,
                                                bool OnCurve);
  void InsertNewOnCurveCoordinatePoint(int32_t Index, const TCoordinatePoint& aPoint);

  // Index helpers.
  TTrueTypePoint* PointNear(int32_t aIndex, int32_t aOffset) const;
  TTrueTypePoint* PointAfter(int32_t aIndex) const;
  TTrueTypePoint* PointBefore(int32_t aIndex) const;
  int32_t NumberOfPointsInRange(int32_t aIndex1, int32_t aIndex2) const;
  bool NextNotMarkedForDeletion(int32_t aIndexCur, int32_t& aIndex) const;
  bool PreviousNotMarkedForDeletion(int32_t aIndexCur, int32_t& aIndex) const;
  int32_t NextOnCurveIndex(int32_t i) const;

  // Segments.
  TContourSegment GetSegment(int32_t& aIndex) const;
  TContourSegment GetSegmentAt(int32_t aIndex) const;
  void IterateSegments(TContourGetSegmentProc aCallback, void* Data);
  void IterateSegmentsRange(int32_t aFirst, int32_t aLast, TContourGetSegmentProc aCallback, void* Data);
  // The walk with any callable f(const TContourSegment&, bool& Abort).
  template <class F>
  void ForEachSegment(int32_t aFirst, int32_t aLast, F&& f) const;
  template <class F>
  void ForEachSegment(F&& f) const {
    ForEachSegment(0, Count() - 1, f);
  }

  // Structure and transforms.
  void ChangeDirection();
  void PerformSingleStroke();
  void InitFlags();
  void TestJoinCubic() {}
  void TransMatrix(const TCM& aTransformationMatrix);
  void TransMatrixComplete(TCM aTransformationMatrix) { TransMatrix(aTransformationMatrix); }
  void MovePoints(double DiffX, double DiffY);
  void MarkAllOrg();
  void RoundCoordinates();
  void RoundCoordinatesEx(int32_t aDecimals);
  bool OutOfBounds() const;
  void MoveRangeTo(TContour& aContour, int32_t aStart, int32_t aEnd);

  // Queries.
  TContourDirection TryGetContourDirection() const;
  bool IsTiny() const;
  TPointInfo GetPointInfo(int32_t aIndex) const;
  TDoubleRect VisualBoundingBoxSkewed(const TSkewRecord& aSkewRecord) const;
  bool GetPointNotInList(const TCoordinateList& aPoints, TCoordinatePoint& aPoint) const;
  bool InContour(const TContour& aContour) const;

  // Measurement.
  TDoubleRect CalculateFullBoundingBox() const;
  TDoubleRect CalculateBoundingBoxOn() const;
  TDoubleRect CalculateVisualBoundingBox() const;
  TCoordinatePoint CalcCenter() const;
  double CalcContourLength() const;
  int32_t DiverseCount() const;
  double AngleAtIndex(int32_t aIndex) const;
  bool AlmostHorizontalOrVerticalAtIndex(int32_t aIndex) const;
  double CalcContourAngleInternal() const;
  bool InsertOnCurveExtremePoints(bool PerformMethod, TCoordinateList* TheIntersectingPoints, bool Local, bool aRound,
                                  const TDoubleRect& TheVisualGlyphBoundingBox);
  TInflectionItem FindFirstInflection() const;

  // Location and overlap.
  bool PointInContour(const TCoordinatePoint& aPoint, double aMargin) const;
  bool PointInContourInternally(const TCoordinatePoint& aPoint, double aMargin) const;
  // The same over aPrepared, this contour's CopyWithLocalExtremes.
  bool PointInContourInternally(const TCoordinatePoint& aPoint, const TContour& aPrepared) const;
  bool PointOnOutline(const TCoordinatePoint& aPoint, double aMargin) const;
  bool SplitContourSegmentAtPos(const TCoordinatePoint& aPos, double aMargin, int32_t& aPointIndex);
  bool PerformSegmentMove(const TCoordinatePoint& aPosStart, const TCoordinatePoint& aPosEnd, double aMargin);
  bool OverlapsWithContourInternally(const TContour& aContour, bool aFindAllIntersections,
                                    TCoordinateList* aIntersectingPoints, TCoordinateList* aTouchingPoints) const;
  // The form of a contour the crossing test walks: its full box and its segments in walk order,
  // each with its reach (its points' box widened by a unit). Made once, it serves every pair test
  // of the contour while the contour stays unchanged.
  struct TCrossingForm {
    TDoubleRect Box;
    std::vector<std::pair<TContourSegment, TDoubleRect>> Segments;
  };
  TCrossingForm CrossingForm() const;
  // The same test over the crossing forms of this contour (aOwn) and of aContour (aOther).
  bool OverlapsWithContourInternally(const TContour& aContour, const TCrossingForm& aOwn, const TCrossingForm& aOther,
                                    bool aFindAllIntersections, TCoordinateList* aIntersectingPoints,
                                    TCoordinateList* aTouchingPoints) const;
  // InsertOnCurveExtremePoints without the change (only the list), and CopyWithLocalExtremes,
  // both over aForm, this contour's crossing form.
  bool ListOnCurveExtremePoints(TCoordinateList* TheIntersectingPoints, bool Local, bool aRound,
                                const TDoubleRect& TheVisualGlyphBoundingBox, const TCrossingForm& aForm) const;
  std::unique_ptr<TContour> CopyWithLocalExtremes(const TCrossingForm& aForm) const;
  // The inside test over aPrepared (this contour's CopyWithLocalExtremes) and its crossing form.
  bool PointInContourInternally(const TCoordinatePoint& aPoint, const TContour& aPrepared,
                                const TCrossingForm& aPreparedForm) const;
  bool SelfIntersecting(TCoordinateList* aIntersectingPoints) const;

  // Repair and normalisation.
  void CheckDuplicateKnots(int32_t aElementIndex, TPointSelection* aDuplicateKnots) const;
  bool FixDuplicateKnots();
  // aForm, when given, is this contour's crossing form, whose segments the walk reads.
  bool CheckRedundantPoints(int32_t TheContourIndex, TPointSelection* aRedundantPoints,
                            TPointSelection* aSuspiciousPoints, bool AllowOnCurveDiagonals, bool AllowOffCurveDiagonals,
                            double TheMaximumRedundantOnCurvePointDistance,
                            double TheMaximumRedundantOffCurvePointDistance,
                            const TCrossingForm* aForm = nullptr) const;
  void FixOffOff();
  void AddOnCurvesBetweenOffCurves();
  void AddOffCurvesBetweenOnCurves();
  void ForceValidCurve();
  void StartWithON();
  void StartWithOnAtBottomLeft();
  void AddPoint(double TheT);
  void SplitCubicCurve(const TInflectionItem& aInflectionItem);
  void ExtendCorners();

  // Construction and comparison.
  void AsEllipse(double aCX, double aCY, double aRX, double aRY);
  bool Equals(const TContour& OtherContour) const;
  bool EqualFirstLastOn() const;
  bool EqualCoordinates(TCoordinateList* TheIntersectingPoints) const;
  void PerformDoubleStroke();

  // Direction: the robust direction (curves cut at their extremes, the total
  // turn decides; a figure eight gives cdUnknown), the strict one (the contour split at its
  // self-intersections first; cdNotCalculated when it cannot decide) and the convention of the
  // curve kind (outer contours clockwise for quadratic, counter-clockwise for cubic outlines).
  // These three, PreparedContourDirection and CompareEx are defined in the booleans layer (booleans/contour.cpp), whose
  // contour model they use; nothing in this layer calls them.
  TContourDirection ContourDirection() const;
  // ContourDirection of the contour whose CopyWithLocalExtremes is aPrepared.
  static TContourDirection PreparedContourDirection(const TContour& aPrepared);
  TContourDirection ContourDirectionSure() const;
  bool CommonDirection() const;
  // Smallest vertex distance of the two flattened contours; -1 when it cannot be measured.
  double DistanceBetweenContours(const TContour& TheContour) const;
  // Refits the contour with fewer curves within aTolerance (polypolygon.cpp).
  void OptimizeContour(double aTolerance, bool aForceOnCurveExtremePoints);

  // Curve-kind conversion and comparison (the cubic-to-quadratic fit is quadraticfit.cpp).
  void AppendCubicAsQuadratics(const TBezierCubic& aCubic, double aTolerance);
  void AppendCubicAsQuadraticPieces(const TBezierCubic& aCubic, double aTolerance, int32_t aCount);
  bool CompatibleNodes(const TContour& aContour) const;
  bool CompatibleFlavour(const TContour& aContour) const;
  bool CompatibleAngles(const TContour& aContour) const;
  // The best start point and direction to match aContour (defined in booleans/contour.cpp).
  TComparedContours CompareEx(const TContour& aContour) const;
  void SetBezierCurve(TBezierCurve aBezierCurve, double aTolerance);
  void ConvertBezierCurve(TBezierCurve aBezierCurve, double aTolerance);
  void CompatConvertToQuadraticInit(TIntegerList& aMaxSegments, double aTolerance);
  void CompatConvertToQuadraticApply(const TIntegerList& aMaxSegments, double aTolerance);
  double CalcMatchDistance(const TComparedContours& aComparison, const TContour& aContour,
                           const TCoordinatePoint& aOffset, const TCoordinatePoint& aOtherOffset) const;
  bool CoordinateExists(const TCoordinatePoint& TheCoordinate, bool OnCurveOnly) const;

  // Editing.
  void DeleteByFlag(TTrueTypePointFlag aFlag);
  void DeleteLastPointIfEqualToFirst();
  bool DeleteRedundantPoints(double aMaximumRedundantOnCurvePointDistance,
                             double aMaximumRedundantOffCurvePointDistance);
  bool RemoveRedundantPoints(bool AllowOnCurveDiagonals, bool AllowOffCurveDiagonals,
                             double TheMaximumRedundantOnCurvePointDistance,
                             double TheMaximumRedundantOffCurvePointDistance);
  void DeleteVirtualsEx();
  void DeleteRedundantOnBetweenOffs();
  void RemoveCloseOnOffOn();
  TContourDeletionState ContourDeletionState() const;
  void DeleteSelectedPointsPrepare();
  void DeleteSelectedPointsPerform(bool aSmart, double aMargin);
  void TransformSelectedPointsPrepare(TPointActions aActions);
  void TransformSelectedPointsPerform(double aOffsetX, double aOffsetY, TPointActions aActions);

  // Thickness.
  void ChangeThickness(int32_t SizeX, int32_t SizeY);
  void InsertVirtualMidpoints();

  // Streams and path text.
  void SaveToStream(TStream& StreamData) const;
  void LoadFromStream(TStream& StreamData);
  void SaveToProjectStream(TStream& StreamData) const;
  void LoadFromProjectStream(TStream& StreamData, uint32_t aVersion);
  std::string ToPath(bool aSingleLine) const;

 protected:
  void Notify(TTrueTypePoint* aPoint, bool aRemoved) override;

 private:
  struct TRedundantOptions;
  TStraightRun FindStraightRun(int32_t a, int32_t stop, bool rounded, const TRedundantOptions& o) const;
  TStraightRun FindRedundantRun(int32_t a, int32_t stop, const TRedundantOptions& o) const;

  // Point storage. The factories make points in blocks the contour shares out (a point handed to
  // another contour keeps its block alive there); a removed block point is reused by the next
  // factory call, and points added from outside are deleted one by one as before.
  TTrueTypePoint* NewPoint(const TTrueTypePoint& aValue);
  void NewBlock(int32_t aSize);
  void ShareBlocksWith(TContour& aContour) const;
  void HoldBlock(const std::shared_ptr<void>& aBlock);
  // The newest block, and the older ones (most contours have one block and no list).
  std::shared_ptr<void> fBlock;
  std::vector<std::shared_ptr<void>> fOlderBlocks;
  TTrueTypePoint* fBlockNext = nullptr;
  TTrueTypePoint* fBlockEnd = nullptr;
  int32_t fNextBlockSize = 0;
  std::vector<TTrueTypePoint*> fFreePoints;
  // Points added from outside the storage, at least as many as the list holds.
  int32_t fOutsidePoints = 0;

  bool fOwnsObjects = true;
  bool fClosed = true;
  TContourDirection fContourDirectionTmp = cdClockwise;
};

template <class F>
void TContour::ForEachSegment(int32_t aFirst, int32_t aLast, F&& f) const {
  const int32_t n = Count();
  if (aFirst >= n || aFirst > aLast) return;
  bool abort = false, firstMark = aFirst == 0;
  int32_t i = aFirst;
  while (i <= aLast && !abort) {
    TContourSegment s = GetSegment(i);
    if (s.SegmentType == stUndefined) continue;
    s.fIsFirst = firstMark;
    firstMark = false;
    s.fIsLast = i >= n;
    if (n == 1 || !s.fIsLast || fClosed) f(static_cast<const TContourSegment&>(s), abort);
  }
}

// ---- visitor state of the walks ----

class TContourIterationContourBase {
 public:
  explicit TContourIterationContourBase(TBezierCurve aBezierCurve) : Contour(std::make_unique<TContour>(aBezierCurve)) {}
  std::unique_ptr<TContour> Contour;
};

class TContourIterationContourDirection {
 public:
  double ContourAngle = 0, PreviousAngle = 0;
  TContourDirection ContourDirection = cdNotCalculated;
  bool FirstAngle = true, LastAngle = false, Done = false;
  void Init() {
    Done = false;
    FirstAngle = true;
    LastAngle = false;
  }
  void AddAngle(double aAngle);
  void AddAngleComplete(double aAngle) { ContourAngle += aAngle; }
};

class TContourIterationIntersecting {
 public:
  TCoordinateList* TheIntersectingPoints = nullptr;
  TCoordinateList* TouchingPoints = nullptr;
  bool FindAllIntersections = false;
  TContourSegment Segment;
  const TContour* Contour = nullptr;
  bool Intersecting = false, SimilarCurve = false;
  void Init() {
    Intersecting = false;
    SimilarCurve = false;
  }
  void ProcessMatch(const TCoordinatePoint& aCrossPoint, const TContourSegment& aSegment1,
                    const TContourSegment& aSegment2);

 private:
  TUniquePointAppender fTouching, fIntersecting;
};

class TContourIterationPointOnOutline {
 public:
  TCoordinatePoint Point, PointEnd;
  double Margin = 0;
  bool OnlyHorizontalOrVertical = false, Found = false, Process = false, ProcessMove = false;
  int32_t PointIndex = 0;
};

class TContourIterationExtremes : public TContourIterationContourBase {
 public:
  using TContourIterationContourBase::TContourIterationContourBase;
  bool PerformMethod = false;
  TCoordinateList* ExtremePoints = nullptr;
  bool Local = false, Round = false;
  TDoubleRect BoundingBox;
  int32_t ExtremesCount = 0;
  void AddToExtremeList(const TCoordinatePoint& aPoint);
  void PerformAddToContour(const TCoordinatePoint& aPoint, bool OnCurve);
};

class TContourIterationBoundingSkewed {
 public:
  explicit TContourIterationBoundingSkewed(const TSkewRecord& aSkewRecord) : fMatrix(aSkewRecord.Matrix()) {}
  TCM fMatrix;
  TDoubleRect BoundingBox;
  int32_t SegmentCount = 0;
};

class TContourIterationBounding {
 public:
  TDoubleRect BoundingBox;
  int32_t SegmentCount = 0;
};

class TContourIterationPath {
 public:
  std::string Path;
  bool RoundFloats = false, Closed = false;
  TSegmentType PreviousSegmentType = stUndefined;
};

class TContourIterationPointInContour {
 public:
  TCoordinatePoint Point;
  TLineDouble VertLineDouble;
  int32_t LeftCount = 0, RightCount = 0;
};

class TContourIterationContourLength {
 public:
  double ContourLength = 0;
};

class TContourIterationLocationNext {
 public:
  TCoordinatePoint Point;
  TPointLocation PointLocation = plUndefined;
};

class TContourIterationFirstInflection {
 public:
  TInflectionItem Inflection;
};

class TContourIterationCheckRedundantPointsCubic {
 public:
  int32_t ContourIndex = 0;
  bool ValidCheckLine = false;
  TLineDouble CheckLine;
  TCoordinatePoint CheckPoint;
  TPointSelection* SuspiciousPoints = nullptr;
  bool PointsRounded = false, AllowOnCurveDiagonals = false, AllowOffCurveDiagonals = false;
  double TheMaximumRedundantOnCurvePointDistance = 0, TheMaximumRedundantOffCurvePointDistance = 0;
  int32_t SuspiciousPointCount = 0;
  void SetSuspiciousPoint(int32_t aIndex);
};

// ---- contour pairs ----

class TContourPair {
 public:
  TContourPair(TContour* aContour1, TContour* aContour2, TContourMatch aContourMatch)
      : fContour1(aContour1), fContour2(aContour2), fContourMatch(aContourMatch) {}
  TContour* Contour1() const { return fContour1; }
  TContour* Contour2() const { return fContour2; }
  TContourMatch ContourMatch() const { return fContourMatch; }
  void SetContourMatch(TContourMatch aValue) { fContourMatch = aValue; }
  bool MarkedForRemoval() const { return fMarkedForRemoval; }
  void MarkForRemoval() { fMarkedForRemoval = true; }

 private:
  TContour* fContour1;
  TContour* fContour2;
  TContourMatch fContourMatch;
  bool fMarkedForRemoval = false;
};

struct TContourPairCount {
  int32_t CountSure = 0, CountMaybe = 0;
};

class TContourPairs {
 public:
  void AddPair(TContour* aContour1, TContour* aContour2, TContourMatch aContourMatch);
  TContourPairCount CountAsContour1(const TContour* aContour) const;
  bool SecondContains(const TContour* aContour) const;
  void MarkForRemovalFirstContains(const TContour* aContour);
  void RemoveMarked();
  void FixCertains();
  int32_t Count() const { return static_cast<int32_t>(fPairs.size()); }
  TContourPair& operator[](int32_t i) const { return *fPairs.at(static_cast<size_t>(i)); }

 private:
  std::vector<std::unique_ptr<TContourPair>> fPairs;
};

// ---- outline contour sets ----

// The interpolation checks between two lists of contours at the same positions (TOutlineContours
// and the contour view of a glyph outline).
TInterpolationIssues CompatibleContours(const std::vector<TContour*>& a, const std::vector<TContour*>& b);

class TOutlineContours {
 public:
  TOutlineContours() = default;
  TOutlineContours(const TOutlineContours&) = delete;
  TOutlineContours& operator=(const TOutlineContours&) = delete;

  int32_t Count() const { return static_cast<int32_t>(fItems.size()); }
  TContour* Items(int32_t aIndex) const;
  TContour* operator[](int32_t aIndex) const { return Items(aIndex); }
  TContour* Add(std::unique_ptr<TContour> aContour);
  TContour* AddNew(TBezierCurve aBezierCurve);
  void Delete(int32_t aIndex);
  void Clear() { fItems.clear(); }
  // Takes the contour out of the set without freeing it.
  std::unique_ptr<TContour> Extract(int32_t aIndex);

  // Curve kinds, redundant points, distances.
  void SetAllBezierCurves(TBezierCurve aBezierCurve, double aTolerance);
  bool RemoveRedundantPoints(bool AllowOnCurveDiagonals, bool AllowOffCurveDiagonals,
                             double TheMaximumRedundantOnCurvePointDistance,
                             double TheMaximumRedundantOffCurvePointDistance);
  double CalculateMinDistanceBetweenContours(int32_t aIndex) const;
  // Interpolation checks between this set and another master's.
  TInterpolationIssues Compatible(const TOutlineContours& aOutlineContours) const;
  // Matches the contours with TContour::CompareEx; defined in the booleans layer
  // (booleans/outlinecontours.cpp).
  TInterpolationIssuesExtended CompatibleExtended(const TOutlineContours& aOutlineContours);

  void AddDuplicateFrom(const TContour& aSource);
  void AddContours(const TOutlineContours& aOutlineContours);
  void Assign(const TOutlineContours& Source);
  void TransMatrix(const TCM& aTransformationMatrix);
  bool AllBezierCurves(TBezierCurve aValue) const;

  TDoubleRect CalculateGlyfBoundingBox(int32_t ContourIndex) const;
  TDoubleRect CalculateVisualBoundingBox(int32_t ContourIndex) const;
  TDoubleRect VisualBoundingBoxSkewed(int32_t aIndex, const TSkewRecord& aSkewRecord) const;
  TDoubleRect CalculateContourGlyfBoundings() const;
  TDoubleRect CalculateContourOnBoundings() const;
  TDoubleRect CalculateContourVisualBoundings() const;
  TDoubleRect CalculateContourRevSlantedBoundings(double aAngle) const;
  TBoundingRects CalcBoundings(double aAngle) const;
  bool VisualBoundingBoxRange(TDoubleRect& aBoundingBox, int32_t aIndex, int32_t aCount) const;
  bool VisualBoundingBoxRangeSkewed(TDoubleRect& aBoundingBox, int32_t aIndex, int32_t aCount, double aAngleX) const;

  std::string ToPath(bool aSingleLine, const std::string& aFill) const;
  void OrderBySVG();
  void BuildContourPairs(TContourPairs& pairs, TContourSelection* selection) const;

 private:
  std::vector<std::unique_ptr<TContour>> fItems;
};

}  // namespace vm::fe
