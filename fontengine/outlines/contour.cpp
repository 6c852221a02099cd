// TContour, the contour model: points, segment forming and the walk, structure changes,
// construction and comparison, streams and path text; then, section by section, its measurement,
// point location, editing, repair, thickness, and the compatibility and curve-kind changes between
// masters. The directions and CompareEx, which use the combination engine, are in booleans/contour.cpp.
#include <algorithm>
#include <cmath>
#include <limits>
#include <new>
#include <type_traits>
#include <vector>

#include "fontengine/outlines/bulkallocation.h"
#include "fontengine/outlines/intersecting.h"
#include "fontengine/outlines/outlinecontours.h"
#include "fontengine/outlines/quadraticfit.h"

namespace vm::fe {

// ---- contour basics ----------------------------------------------------------------------------

TContour::TContour(TBezierCurve aBezierCurve) : TPointObjectList(aBezierCurve) {}

// Frees the points that were made outside the blocks. Points that lie in a block go with the
// block's shared owner and need no destruction, so deleting one here would hand the heap an
// address it did not give out. A contour that does not own its objects deletes nothing.
TContour::~TContour() {
  if (fOwnsObjects && fOutsidePoints > 0)
    for (TTrueTypePoint* p : fItems)
      if (!p->fInBlock) delete p;
}

// Decides what becomes of a point that leaves the list. An owning contour keeps a block point for
// reuse and deletes one that was allocated on its own; a non-owning contour leaves the point
// alone, which AddFromContour relies on when it hands its points over.
void TContour::Notify(TTrueTypePoint* aPoint, bool aRemoved) {
  if (!aRemoved || !fOwnsObjects) return;
  // A removed block point stays readable until NewPoint gives it out again with other values. A
  // pointer kept past the removal can therefore silently turn into a different point.
  if (aPoint->fInBlock) fFreePoints.push_back(aPoint);
  else delete aPoint;
}

// Makes room for aCount further points, both in the pointer list and in the point store. A
// negative count is taken as zero for the list and asks for nothing in the store.
void TContour::Reserve(int32_t aCount) {
  TPointObjectList::Reserve(Count() + std::max(aCount, 0));
  ReservePointRoom(aCount);
}

// Records the shortfall only; the block itself is made when a point is asked for. With 3 places
// left in the block, 2 points waiting for reuse and a request for 12, the room is 5, so the next
// block gets at least 7 places.
void TContour::ReservePointRoom(int32_t aCount) {
  const int64_t room = (fBlockEnd - fBlockNext) + static_cast<int64_t>(fFreePoints.size());
  if (aCount > room) fNextBlockSize = std::max<int32_t>(fNextBlockSize, aCount - static_cast<int32_t>(room));
}

// Takes a point from the reuse list first, then from the open block, and starts a new block when
// both are used up. The point is stored but not yet in the list: the caller has to add or insert
// it.
TTrueTypePoint* TContour::NewPoint(const TTrueTypePoint& aValue) {
  TTrueTypePoint* p;
  if (!fFreePoints.empty()) {
    p = fFreePoints.back();
    fFreePoints.pop_back();
    *p = aValue;  // a reused point keeps its place in the block
    return p;
  }
  // A request for one point is enough here, because NewBlock raises the size to its own growth
  // step or to the amount that was reserved.
  if (fBlockNext == fBlockEnd) NewBlock(1);
  p = new (fBlockNext++) TTrueTypePoint(aValue);
  // Set after the construction, since the copied value may come from a point that was not in a
  // block. Notify and the destructor decide by this mark whether the point may be deleted.
  p->fInBlock = true;
  return p;
}

// Opens a block of at least aSize places and makes it the current one. Places left in the previous
// block are given up, while the block itself stays held because points in it are still in use.
void TContour::NewBlock(int32_t aSize) {
  // Blocks grow from 8 points by doubling up to 256, or to what Reserve asked for.
  const int32_t held = static_cast<int32_t>(fOlderBlocks.size()) + (fBlock ? 1 : 0);
  // The shift is capped at 5, so the step stays within 8, 16, 32, 64, 128 and 256 however many
  // blocks are held. A contour holding two blocks gets 8 << 2 = 32 places, or more when aSize or
  // the reserved amount is larger.
  const int32_t size = std::max({aSize, fNextBlockSize, std::min(8 << std::min(held, 5), 256)});
  // The reserved amount counts for one block; left in place it would also enlarge the later ones.
  fNextBlockSize = 0;
  // Raw room: each point is made where it is handed out (points need no destruction).
  struct alignas(TTrueTypePoint) TPointRoom {
    unsigned char Bytes[sizeof(TTrueTypePoint)];
  };
  // The block is released as raw bytes and no point destructor runs. A point type that gained a
  // member with its own cleanup would leak it, and this check stops the build instead.
  static_assert(std::is_trivially_destructible_v<TTrueTypePoint>);
  // Cut from the load's slabs while a font loads (bulkallocation.h).
  auto block = std::allocate_shared_for_overwrite<TPointRoom[]>(TBulkAllocator<TPointRoom>(), static_cast<size_t>(size));
  fBlockNext = reinterpret_cast<TTrueTypePoint*>(block.get());
  fBlockEnd = fBlockNext + size;
  // The local owner ends with this method, so the contour must hold the block, or the two room
  // pointers just set would dangle.
  HoldBlock(block);
}

// Appends aCount default points that lie side by side in one block and returns the first, so that
// the caller can fill them by plain index. Points waiting for reuse are passed over because they
// are scattered. A count of zero or less adds nothing and returns null.
TTrueTypePoint* TContour::AddNewPoints(int32_t aCount) {
  if (aCount <= 0) return nullptr;
  if (fBlockEnd - fBlockNext < aCount) NewBlock(aCount);
  // Room is never handed out twice: the points are made here, once.
  TTrueTypePoint* first = fBlockNext;
  // The places are claimed before the list grows. If growing the list throws, they are lost to
  // this contour but cannot be given out a second time.
  fBlockNext += aCount;
  const size_t at = fItems.size();
  fItems.resize(at + static_cast<size_t>(aCount));
  TTrueTypePoint** slot = fItems.data() + at;
  for (int32_t i = 0; i < aCount; ++i) {
    TTrueTypePoint* p = new (first + i) TTrueTypePoint();
    p->fInBlock = true;
    slot[i] = p;
  }
  return first;
}

// Keeps a block alive for as long as this contour lives and makes it the newest one. A null block
// or one that is already held changes nothing, so the same block may be offered repeatedly.
void TContour::HoldBlock(const std::shared_ptr<void>& aBlock) {
  if (!aBlock || aBlock == fBlock || std::find(fOlderBlocks.begin(), fOlderBlocks.end(), aBlock) != fOlderBlocks.end())
    return;
  if (fBlock) fOlderBlocks.push_back(std::move(fBlock));
  fBlock = aBlock;
}

// Moves the unused places of another contour's open block to this one. Both contours hold the
// block afterwards, since each may have points in it, but only the receiver goes on handing out
// places. Unused places the receiver had in its own block are given up.
void TContour::TakePointRoom(TContour& aContour) {
  if (&aContour == this || aContour.fBlockNext == aContour.fBlockEnd) return;
  HoldBlock(aContour.fBlock);
  fBlockNext = aContour.fBlockNext;
  fBlockEnd = aContour.fBlockEnd;
  // Empties the giver's room. Without this both contours would construct points at the same
  // addresses.
  aContour.fBlockNext = aContour.fBlockEnd;
}

// Lets aContour hold the blocks in which this contour's points lie. It has to run before points
// change hands, because a moved point would otherwise lose its storage when this contour goes.
void TContour::ShareBlocksWith(TContour& aContour) const {
  // The receiver's own newest block stays its newest: it may still hand out room from it.
  auto keep = aContour.fBlock;
  for (const auto& b : fOlderBlocks) aContour.HoldBlock(b);
  aContour.HoldBlock(fBlock);
  if (keep && aContour.fBlock != keep) {
    // TakePointRoom passes fBlock on as the block that the free places lie in, so fBlock must stay
    // the block of the receiver's own room. The search finds it, since HoldBlock moved it to the
    // older ones.
    std::swap(aContour.fBlock, *std::find(aContour.fOlderBlocks.begin(), aContour.fOlderBlocks.end(), keep));
  }
}

void TContour::AddCopy(const TTrueTypePoint& Value) { Add(NewPoint(Value)); }

// Continues a path whose last point is already the curve's start, so PointA is left out.
// AddCubicABC is the counterpart that leaves out the end.
void TContour::AddCubic(const TBezierCubic& c) {
  AddNewCoordinatePoint(c.PointB, false);
  AddNewCoordinatePoint(c.PointC, false);
  AddNewCoordinatePoint(c.PointD, true);
}

// Writes a curve without its end point, for walks in which the next segment supplies it as its own
// start. Adding the end here as well would double the joints.
void TContour::AddCubicABC(const TBezierCubic& c) {
  AddNewCoordinatePoint(c.PointA, true);
  AddNewCoordinatePoint(c.PointB, false);
  AddNewCoordinatePoint(c.PointC, false);
}

// Moves the points of aContour to the end of this one; the point objects themselves change owner
// and are not copied. Pointers to them stay good. A contour added to itself is left as it is.
void TContour::AddFromContour(TContour& aContour) {
  if (&aContour == this) return;
  aContour.ShareBlocksWith(*this);
  for (TTrueTypePoint* p : aContour.fItems) Add(p);
  // Ownership is given up before the list is cleared, so that Notify neither frees nor reuses
  // points that now belong to this contour. The emptied contour stays non-owning afterwards.
  aContour.SetOwnsObjects(false);
  aContour.Clear();
}

// Makes this contour a deep copy of Source: curve kind, closed state and new point objects with
// the same values. Ownership and block room are not taken over. Assigning a contour to itself must
// stop first, as the clearing would empty the source.
void TContour::Assign(const TContour& Source) {
  if (&Source == this) return;
  Clear();
  fBezierCurve = Source.fBezierCurve;
  fClosed = Source.fClosed;
  fItems.reserve(Source.fItems.size());
  for (const TTrueTypePoint* p : Source.fItems) AddCopy(*p);
}

// ---- point factories and index helpers ---------------------------------------------------------

void TContour::AddNewPoint(int32_t X, int32_t Y, bool OnCurve) {
  AddNewCoordinatePoint({static_cast<double>(X), static_cast<double>(Y)}, OnCurve);
}

void TContour::AddNewPointDouble(double X, double Y, bool OnCurve) { AddNewCoordinatePoint({X, Y}, OnCurve); }

TTrueTypePoint* TContour::AddNewCoordinatePoint(const TCoordinatePoint& aPoint, bool OnCurve, TTrueTypePointFlags aFlags) {
  TTrueTypePoint* p = NewPoint(TTrueTypePoint(aPoint, OnCurve, aFlags));
  Add(p);
  return p;
}

void TContour::InsertNewPointDouble(int32_t Index, double X, double Y, bool OnCurve) {
  InsertNewCoordinatePoint(Index, {X, Y}, OnCurve);
}

// The new point goes in front of the one at Index, and Index equal to Count() appends. The range
// is tested before a point is taken from the store, so a refused call leaves the store as it was.
TTrueTypePoint* TContour::InsertNewCoordinatePoint(int32_t Index, const TCoordinatePoint& aPoint, bool OnCurve) {
  if (Index < 0 || Index > Count()) throw EListError("List index out of bounds (" + std::to_string(Index) + ")");
  TTrueTypePoint* p = NewPoint(TTrueTypePoint(aPoint, OnCurve));
  Insert(Index, p);
  return p;
}

TTrueTypePoint* TContour::InsertNewCoordinatePointBefore(TTrueTypePoint* aCurrentPoint, const TCoordinatePoint& aPoint,
                                                         bool OnCurve) {
  return InsertNewCoordinatePoint(IndexOf(aCurrentPoint), aPoint, OnCurve);
}

TTrueTypePoint* TContour::InsertNewCoordinatePointAfter(TTrueTypePoint* aCurrentPoint, const TCoordinatePoint& aPoint,
                                                        bool OnCurve) {
  const int32_t i = IndexOf(aCurrentPoint);
  // A point that is not in the list has index -1. Adding one to it would insert quietly at the
  // front, so -1 is passed on and the insertion raises the range error.
  return InsertNewCoordinatePoint(i < 0 ? -1 : i + 1, aPoint, OnCurve);
}

void TContour::InsertNewOnCurveCoordinatePoint(int32_t Index, const TCoordinatePoint& aPoint) {
  InsertNewCoordinatePoint(Index, aPoint, true);
}

// Gives the point aOffset places away around the ring, for offsets of any size and sign. With 5
// points, index 1 and offset -3, the remainder is -2 and 5 is added, which gives point 3. The sum
// is taken in 64 bits so that it cannot overflow, and an empty contour raises an error.
TTrueTypePoint* TContour::PointNear(int32_t aIndex, int32_t aOffset) const {
  if (Count() == 0) throw EDivByZero("Division by zero");
  int64_t i = (static_cast<int64_t>(aIndex) + aOffset) % Count();
  if (i < 0) i += Count();
  return Items(static_cast<int32_t>(i));
}

TTrueTypePoint* TContour::PointAfter(int32_t aIndex) const { return Items(aIndex + 1 >= Count() ? 0 : aIndex + 1); }
TTrueTypePoint* TContour::PointBefore(int32_t aIndex) const { return Items(aIndex - 1 < 0 ? Count() - 1 : aIndex - 1); }

// Counts the points from the first index to the second, both included, going forward around the
// ring. With 10 points, the range from 8 to 1 holds 8, 9, 0 and 1: 10 - 8 + 1 + 1 = 4.
int32_t TContour::NumberOfPointsInRange(int32_t aIndex1, int32_t aIndex2) const {
  const int32_t a = RealIndex(aIndex1), b = RealIndex(aIndex2);
  return b >= a ? b - a + 1 : Count() - a + b + 1;
}

// Looks forward for the next point that is not marked for deletion. The index found is not reduced
// to the list: with 5 points, starting at 3 and with 4 marked, it is 5, meaning point 0. Callers
// have to read it through RealPoint. False means that the search came back to its start.
bool TContour::NextNotMarkedForDeletion(int32_t aIndexCur, int32_t& aIndex) const {
  const int32_t start = RealIndex(aIndexCur);
  aIndex = aIndexCur + 1;
  for (int32_t steps = 0; steps <= Count(); ++steps, ++aIndex) {
    if (RealIndex(aIndex) == start) return false;
    if (!RealPoint(aIndex)->Has(ttpfMarkForDeletion)) return true;
  }
  return false;
}

// The same search backwards; the index found can be negative and also has to be read through
// RealPoint.
bool TContour::PreviousNotMarkedForDeletion(int32_t aIndexCur, int32_t& aIndex) const {
  const int32_t start = RealIndex(aIndexCur);
  aIndex = aIndexCur - 1;
  for (int32_t steps = 0; steps <= Count(); ++steps, --aIndex) {
    if (RealIndex(aIndex) == start) return false;
    if (!RealPoint(aIndex)->Has(ttpfMarkForDeletion)) return true;
  }
  return false;
}

// Gives the index, within the list, of the first on-curve point at or after i around the ring. The
// point at i itself qualifies, so a caller that wants the next one passes i + 1. The result is -1
// when the contour is empty or has off-curve points alone.
int32_t TContour::NextOnCurveIndex(int32_t i) const {
  if (Count() == 0) return -1;
  const int32_t s = RealIndex(i);
  for (int32_t k = 0; k < Count(); ++k) {
    const int32_t j = (s + k) % Count();
    if (fItems[static_cast<size_t>(j)]->OnCurve) return j;
  }
  return -1;
}

// ---- segments ----------------------------------------------------------------------------------

TContourSegment TContour::GetSegment(int32_t& aIndex) const {
  TContourSegment s;
  s.Source = this;
  s.FirstIndex = RealIndex(aIndex);  // an empty contour raises here
  const TSegmentForm f = FormSegment(aIndex);
  f.ApplyTo(s);
  if (Count() > 1) {
    // An end that is only implied between two off-curve points has no point to take flags from, so
    // it gets the virtual flag. Reading the flags of a neighbour there would let later steps
    // mistake it for a real point.
    s.FlagsFirst = f.FirstVirtual ? FlagOf(ttpfVirtual) : fItems[static_cast<size_t>(f.FirstIndex)]->Flags;
    if (f.SegmentType != stUndefined)
      s.FlagsLast = f.LastVirtual ? FlagOf(ttpfVirtual) : fItems[static_cast<size_t>(f.LastIndex)]->Flags;
  }
  // Moves the caller's index on by the amount the segment used up, so that calling again with the
  // same variable gives the following segment.
  aIndex += f.Advance;
  return s;
}

// A negative index counts from the end, so -1 asks for the segment at the last point. The index is
// a copy here: unlike GetSegment, this leaves the caller's variable unmoved.
TContourSegment TContour::GetSegmentAt(int32_t aIndex) const {
  if (aIndex < 0) aIndex = Count() + aIndex;
  return GetSegment(aIndex);
}

void TContour::IterateSegments(TContourGetSegmentProc aCallback, void* Data) {
  IterateSegmentsRange(0, Count() - 1, aCallback, Data);
}

void TContour::IterateSegmentsRange(int32_t aFirst, int32_t aLast, TContourGetSegmentProc aCallback, void* Data) {
  ForEachSegment(aFirst, aLast, [&](const TContourSegment& s, bool& abort) { aCallback(*this, s, Data, abort); });
}

// ---- structure ---------------------------------------------------------------------------------

void TContour::ChangeDirection() {
  // Reversing alone would make the last point the first one. The rotation by one brings the old
  // start back: 0 1 2 3 becomes 3 2 1 0 and then 0 3 2 1. With two points or fewer nothing is
  // changed.
  if (Count() <= 2) return;
  Reverse();
  std::rotate(fItems.rbegin(), fItems.rbegin() + 1, fItems.rend());
}

void TContour::PerformSingleStroke() {
  // Repeats the start point at the end, which turns the implied closing line into a written one.
  // It is done for a closed contour whose first and last points are both on the curve; in other
  // cases the contour stays unchanged.
  if (fClosed && Count() > 2 && First()->OnCurve && Last()->OnCurve) AddCopy(*First());
}

// Clears the flags of all points, those set by earlier operations included, and then notes for the
// on-curve points on which side an off-curve neighbour lies. DeleteSelectedPointsPerform uses
// these two notes after points have gone, when the neighbourhood can no longer tell.
void TContour::InitFlags() {
  for (TTrueTypePoint* p : fItems) p->Flags = 0;
  for (int32_t i = 0; i < Count(); ++i) {
    TTrueTypePoint* p = fItems[static_cast<size_t>(i)];
    if (!p->OnCurve) continue;
    if (!RealPoint(i - 1)->OnCurve) p->Include(ttpfPrevIsOff);
    if (!RealPoint(i + 1)->OnCurve) p->Include(ttpfNextIsOff);
  }
}

void TContour::TransMatrix(const TCM& M) {
  for (TTrueTypePoint* p : fItems) p->TransMatrix(M);
}

void TContour::MovePoints(double DiffX, double DiffY) {
  for (TTrueTypePoint* p : fItems) p->Coordinate.Add({DiffX, DiffY});
}

void TContour::MarkAllOrg() {
  for (TTrueTypePoint* p : fItems) p->Flags = FlagOf(ttpfOriginal);
}

void TContour::RoundCoordinates() {
  for (TTrueTypePoint* p : fItems) p->Coordinate = p->Coordinate.Round();
}

void TContour::RoundCoordinatesEx(int32_t aDecimals) {
  int64_t f = 1;
  for (int32_t i = 0; i < aDecimals && i < 18; ++i) f *= 10;
  const double fd = static_cast<double>(f);
  for (TTrueTypePoint* p : fItems) {
    p->Coordinate.X = static_cast<double>(RoundValue(fd * p->Coordinate.X)) / fd;
    p->Coordinate.Y = static_cast<double>(RoundValue(fd * p->Coordinate.Y)) / fd;
  }
}

// Tells whether a point, once rounded, falls outside the signed 16-bit range. Rounding comes
// first, so 32767.4 still fits while 32768 does not.
bool TContour::OutOfBounds() const {
  for (const TTrueTypePoint* p : fItems) {
    const int64_t x = RoundValue(p->Coordinate.X), y = RoundValue(p->Coordinate.Y);
    if (x < -32768 || x > 32767 || y < -32768 || y > 32767) return true;
  }
  return false;
}

// Moves the points from aStart up to, but not including, aEnd to the end of another contour. When
// aEnd is smaller than aStart the range runs over the end of the list: with 6 points, start 4 and
// end 2 move points 4, 5, 0 and 1. Equal indexes move nothing.
void TContour::MoveRangeTo(TContour& aContour, int32_t aStart, int32_t aEnd) {
  if (&aContour == this) return;
  std::vector<TTrueTypePoint*> moved;
  if (aEnd >= aStart) {
    // Called for its index check alone; the point it returns is not needed.
    Items(aStart);
    if (aEnd > Count()) throw EListError("List index out of bounds (" + std::to_string(aEnd) + ")");
    moved.assign(fItems.begin() + aStart, fItems.begin() + aEnd);
    // The pointers are taken out of the vector directly and not through Delete. The contour is
    // therefore not told of a removal, and the points are neither freed nor put up for reuse while
    // the other contour takes them.
    fItems.erase(fItems.begin() + aStart, fItems.begin() + aEnd);
  } else {
    // A wrapped range runs from aStart to the end of the list, the last point included, and then
    // from the first point up to (not including) aEnd.
    Items(aStart);
    if (aEnd < 0) throw EListError("List index out of bounds (" + std::to_string(aEnd) + ")");
    moved.assign(fItems.begin() + aStart, fItems.end());
    moved.insert(moved.end(), fItems.begin(), fItems.begin() + aEnd);
    // The tail goes first. Erasing the head first would shift the tail, and aStart would point to
    // the wrong place.
    fItems.erase(fItems.begin() + aStart, fItems.end());
    fItems.erase(fItems.begin(), fItems.begin() + aEnd);
  }
  // The receiver must hold the blocks before it outlives this contour, because the moved points
  // stay where they are in memory.
  if (!moved.empty()) ShareBlocksWith(aContour);
  for (TTrueTypePoint* p : moved) aContour.Add(p);
}

// ---- queries -----------------------------------------------------------------------------------

TContourDirection TContour::TryGetContourDirection() const {
  // The direction comes from the sum of the turns along the path. Curves are cut at their extremes
  // first so that one piece turns little, and this is done on a copy because the query must not
  // alter the contour.
  TContour copy(fBezierCurve);
  copy.Assign(*this);
  copy.InsertOnCurveExtremePoints(true, nullptr, true, false, TDoubleRect{});
  const double angle = copy.CalcContourAngleInternal();
  // A sum of zero counts as clockwise, which is also the answer for a contour with fewer than
  // three points.
  return angle >= 0 ? cdClockwise : cdCounterClockwise;
}

bool TContour::IsTiny() const {
  const TDoubleRect r = CalculateFullBoundingBox();
  return r.GetWidth() < 0.1 && r.GetHeight() < 0.1;
}

TPointInfo TContour::GetPointInfo(int32_t aIndex) const {
  const TTrueTypePoint* p = RealPoint(aIndex);
  TPointInfo info{p->Coordinate, p->OnCurve, false};
  // Smoothness is a property of an on-curve point between two neighbours. Off-curve points and
  // contours of one or two points report false.
  if (Count() > 2 && p->OnCurve)
    info.IsSmooth = JoinSmoothness(RealPoint(aIndex - 1)->Coordinate, p->Coordinate, RealPoint(aIndex + 1)->Coordinate) != 0;
  return info;
}

// Finds a place on the contour that is not in aPoints. It tries the on-curve points first, then
// the middles of lines between on-curve neighbours, and last the implied points between off-curve
// neighbours. False means that each candidate was in the list.
bool TContour::GetPointNotInList(const TCoordinateList& aPoints, TCoordinatePoint& aPoint) const {
  const int32_t n = Count();
  for (int32_t i = 0; i < n; ++i)
    if (fItems[static_cast<size_t>(i)]->OnCurve && !aPoints.HasEqual(fItems[static_cast<size_t>(i)]->Coordinate)) {
      aPoint = fItems[static_cast<size_t>(i)]->Coordinate;
      return true;
    }
  for (int pass = 0; pass < 2; ++pass) {
    const bool wantOn = pass == 0;
    for (int32_t i = 0; i < n; ++i) {
      const TTrueTypePoint *a = fItems[static_cast<size_t>(i)], *b = RealPoint(i + 1);
      if (a->OnCurve == wantOn && b->OnCurve == wantOn) {
        const TCoordinatePoint m = MidPoint(a->Coordinate, b->Coordinate);
        if (!aPoints.HasEqual(m)) {
          aPoint = m;
          return true;
        }
      }
    }
  }
  return false;
}

// Tells whether this contour lies inside aContour. If the outlines cross, it does not. Otherwise
// one point of this contour decides for the whole, but it must not be a place where the two merely
// touch, since the inside test is undecided there. If no such point is left, the answer is false.
bool TContour::InContour(const TContour& aContour) const {
  TCoordinateList touching;
  if (OverlapsWithContourInternally(aContour, false, nullptr, &touching)) return false;
  TCoordinatePoint p;
  if (!GetPointNotInList(touching, p)) return false;
  return aContour.PointInContourInternally(p, 0);
}

// ---- construction and comparison ----------------------------------------------------------------

void TContour::AsEllipse(double aCX, double aCY, double aRX, double aRY) {
  Clear();
  // The template is an ellipse in a box of 100 by 100 units. k1 is 50 minus 50 times 0.5523, the
  // usual handle length for a quarter circle in cubic form, and k2 is 100 - k1.
  static constexpr double k1 = 22.38576250846033, k2 = 77.61423749153967;
  // The quadratic form uses eight arcs of 45 degrees. q1 is 50 minus 50 times the tangent of 22.5
  // degrees, which places the controls, and q3 is 50 minus 50 times the cosine of 45 degrees,
  // which places the diagonal points; q2 and q4 mirror them.
  static constexpr double q1 = 29.28932188134525, q2 = 70.71067811865476, q3 = 14.644660940672624,
                          q4 = 85.35533905932738;
  struct P {
    bool on;
    double x, y;
  };
  static constexpr P cubic[] = {{true, 50, 0},   {false, k1, 0},   {false, 0, k1},   {true, 0, 50},
                                {false, 0, k2},  {false, k1, 100}, {true, 50, 100},  {false, k2, 100},
                                {false, 100, k2}, {true, 100, 50}, {false, 100, k1}, {false, k2, 0}};
  static constexpr P quad[] = {{true, 50, 0},   {false, q1, 0},    {true, q3, q3},   {false, 0, q1},
                               {true, 0, 50},   {false, 0, q2},    {true, q3, q4},   {false, q1, 100},
                               {true, 50, 100}, {false, q2, 100},  {true, q4, q4},   {false, 100, q2},
                               {true, 100, 50}, {false, 100, q1},  {true, q4, q3},   {false, q2, 0}};
  if (fBezierCurve == bcCubicCFF)
    for (const P& p : cubic) AddNewPointDouble(p.x, p.y, p.on);
  else
    for (const P& p : quad) AddNewPointDouble(p.x, p.y, p.on);
  TCM M;
  IdentityMatrix(M);
  TranslateMatrix(M, aCX - aRX, aCY - aRY);
  // Two radii divided by the template's 100 units give the scale: a radius of 250 gives 5.
  ScaleMatrix(M, 2 * aRX / 100, 2 * aRY / 100);
  TransMatrix(M);
}

// Compares two outlines regardless of where they start and in which direction they run.
// Coordinates count as equal when they round to the same unit. The closed state is not compared,
// and two empty contours do not count as equal.
bool TContour::Equals(const TContour& other) const {
  const int32_t n = Count();
  if (fBezierCurve != other.fBezierCurve || n != other.Count() || n < 1) return false;
  auto same = [](const TTrueTypePoint* a, const TTrueTypePoint* b) {
    return a->OnCurve == b->OnCurve && RoundValue(a->Coordinate.X) == RoundValue(b->Coordinate.X) &&
           RoundValue(a->Coordinate.Y) == RoundValue(b->Coordinate.Y);
  };
  for (int dir = 0; dir < 2; ++dir)
    for (int32_t k = 0; k < n; ++k) {
      bool all = true;
      for (int32_t j = 0; j < n && all; ++j) {
        // The first pass walks forward from start k, the second backward. With 4 points and k = 0
        // the second pass compares points 0, 3, 2, 1 with 0, 1, 2, 3 of the other contour; adding
        // n keeps the remainder from going negative.
        const int32_t i = dir == 0 ? (k + j) % n : (n + k - j) % n;
        all = same(fItems[static_cast<size_t>(i)], other.fItems[static_cast<size_t>(j)]);
      }
      if (all) return true;
    }
  return false;
}

bool TContour::EqualFirstLastOn() const {
  return Count() > 1 && First()->OnCurve && Last()->OnCurve && First()->Coordinate.IsEqual(Last()->Coordinate);
}

// Finds on-curve points that fall on the same rounded place without being neighbours, as where an
// outline touches itself at a node. The places go to the list, if one is given, without repeats.
bool TContour::EqualCoordinates(TCoordinateList* TheIntersectingPoints) const {
  const int32_t n = Count();
  if (n <= 3) return false;
  bool result = false;
  for (int32_t i = 0; i < n; ++i)
    for (int32_t j = i + 2; j < n; ++j) {
      // The first and last points are neighbours around the ring, so they are left out just as i
      // and i + 1 are.
      if (i == 0 && j == n - 1) continue;
      const TTrueTypePoint *a = fItems[static_cast<size_t>(i)], *b = fItems[static_cast<size_t>(j)];
      if (a->OnCurve && b->OnCurve && TIntersecting::SameRoundedPoint(a->Coordinate, b->Coordinate)) {
        if (TheIntersectingPoints) TheIntersectingPoints->AddCoordinateUnique(a->Coordinate);
        result = true;
      }
    }
  return result;
}

// Makes the path run back over itself. An open path A B C D becomes A B C D C B, and a closed one
// A B C becomes A B C A C B. Two points or fewer are left unchanged.
void TContour::PerformDoubleStroke() {
  const int32_t n = Count();
  if (n <= 2) return;
  const bool cubic = fBezierCurve == bcCubicCFF;
  if (!fClosed) {
    // A cubic contour is refused when the point at which the path turns back is off the curve,
    // since its handles would then no longer come in pairs between two nodes.
    if (cubic && (!First()->OnCurve || !Last()->OnCurve)) return;
    // Adding while reading the same list works because AddCopy receives the point itself and not
    // its slot in the vector. The list may grow and a new block may open, but the points already
    // made do not move.
    for (int32_t i = n - 2; i >= 1; --i) AddCopy(*fItems[static_cast<size_t>(i)]);
  } else {
    if (cubic && !First()->OnCurve) return;
    AddCopy(*fItems[0]);
    for (int32_t i = n - 1; i >= 1; --i) AddCopy(*fItems[static_cast<size_t>(i)]);
  }
}

// ---- streams -----------------------------------------------------------------------------------

namespace {
// Reads the curve kind from the low byte of the stored value. A kind beyond the last known one is
// refused, because casting it would give a value that the comparisons elsewhere do not expect.
TBezierCurve CurveKindFromStream(uint16_t aValue) {
  const uint8_t kind = static_cast<uint8_t>(aValue & 0xFF);
  if (kind > bcCubicCFF) throw FontException("Invalid curve kind " + std::to_string(kind) + " in contour data");
  return static_cast<TBezierCurve>(kind);
}
}  // namespace

void TContour::SaveToStream(TStream& s) const {
  WriteUInt16BE(s, static_cast<uint16_t>(fBezierCurve));
  WriteByte(s, fClosed ? 1 : 0);
  WriteUInt16BE(s, static_cast<uint16_t>(Count() & 0xFFFF));
  for (const TTrueTypePoint* p : fItems) p->SaveToStream(s);
}

void TContour::LoadFromStream(TStream& s) {
  // The old points go before the header is read, so a record with an invalid curve kind leaves an
  // empty contour behind and not the previous outline.
  Clear();
  fBezierCurve = CurveKindFromStream(ReadUInt16BE(s));
  fClosed = ReadByte(s) != 0;
  const uint16_t n = ReadUInt16BE(s);
  // A truncated record gives the points that are really there.
  for (uint32_t i = 0; i < n && RemainingBytes(s) >= 17; ++i) {
    TTrueTypePoint p;
    p.LoadFromStream(s);
    Add(NewPoint(p));
  }
}

// The project form differs from SaveToStream in its 32-bit point count and in the point record.
// The two formats cannot be read by each other's loader.
void TContour::SaveToProjectStream(TStream& s) const {
  WriteUInt16BE(s, static_cast<uint16_t>(fBezierCurve));
  WriteByte(s, fClosed ? 1 : 0);
  WriteInt32BE(s, Count());
  for (const TTrueTypePoint* p : fItems) p->SaveToProjectStream(s);
}

void TContour::LoadFromProjectStream(TStream& s, uint32_t aVersion) {
  Clear();
  fBezierCurve = CurveKindFromStream(ReadUInt16BE(s));
  // Records up to version 2 have no closed byte. Reading one there would shift the count and the
  // points by a byte, so the contour keeps the closed state it has.
  if (aVersion > 2) fClosed = ReadByte(s) != 0;
  const int32_t n = ReadInt32BE(s);
  // The bytes that remain limit the loop, so a damaged count cannot make it run on without data. A
  // negative count loads no points.
  for (int32_t i = 0; i < n && RemainingBytes(s) >= 18; ++i) {
    TTrueTypePoint p;
    p.LoadFromProjectStream(s);
    Add(NewPoint(p));
  }
}

// ---- path text ---------------------------------------------------------------------------------

namespace {

std::string FixedTwo(double v) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.2f", v);
  return buf;
}

// Writes a number with as few separators as path text allows. A minus sign separates by itself,
// and nothing is needed right after a command letter: 10, -5 and 3 after an l give l10-5 3.
void AppendNumber(TContourIterationPath& v, const std::string& text, bool& firstAfterCommand) {
  if (!firstAfterCommand && !text.empty() && text[0] != '-') v.Path += ' ';
  v.Path += text;
  firstAfterCommand = false;
}

// Writes one segment in relative coordinates, with the offsets of its points measured from the
// segment's start. The visitor carries the previous segment type from call to call, so the steps
// have to come in path order.
void PathStep(TContourIterationPath& v, const TContourSegment& s) {
  const TCoordinatePoint F = s.fPoint1;
  auto num = [&](double value) { return v.RoundFloats ? std::to_string(RoundValue(value)) : FixedTwo(value); };
  auto delta = [&](double p, double f) {
    // Both ends are rounded before they are subtracted, so rounding errors do not add up along the
    // path. From 10.4 to 20.6 this gives 21 - 10 = 11; rounding the difference 10.2 would give 10
    // and end a unit short.
    return v.RoundFloats ? std::to_string(RoundValue(p) - RoundValue(f)) : FixedTwo(p - f);
  };
  bool first = false;
  if (s.fIsFirst) {
    v.Path += 'M';
    first = true;
    AppendNumber(v, num(F.X), first);
    AppendNumber(v, num(F.Y), first);
  }
  // Path text allows a command letter to be left out when it repeats, so two lines in a row are
  // written as one l followed by four numbers.
  const bool newCommand = s.SegmentType != v.PreviousSegmentType;
  auto command = [&](char c) {
    if (newCommand) {
      v.Path += c;
      first = true;
    }
  };
  auto pointDelta = [&](const TCoordinatePoint& p) {
    AppendNumber(v, delta(p.X, F.X), first);
    AppendNumber(v, delta(p.Y, F.Y), first);
  };
  switch (s.SegmentType) {
    case stLine:
      // The last line of an open contour is the one that would close it, and it is left out. In a
      // closed contour it is written, and the z follows.
      if (!(s.fIsLast && !v.Closed)) {
        command('l');
        pointDelta(s.fPoint2);
      }
      break;
    case stQuadratic:
      command('q');
      pointDelta(s.fPoint2);
      pointDelta(s.fPoint3);
      break;
    case stCubic:
      command('c');
      pointDelta(s.fPoint2);
      pointDelta(s.fPoint3);
      pointDelta(s.fPoint4);
      break;
    default: break;
  }
  if (s.fIsLast && v.Closed) v.Path += " z";
  v.PreviousSegmentType = s.SegmentType;
}

}  // namespace

std::string TContour::ToPath(bool) const {
  TContourIterationPath v;
  v.RoundFloats = true;
  v.Closed = fClosed;
  ForEachSegment([&](const TContourSegment& s, bool&) { PathStep(v, s); });
  return v.Path;
}

// ==== measurement ==================================================================================

// Contour measurement: bounding boxes, centre, length, turning angle, corner angles, insertion of
// on-curve points at curve extremes and the first inflection of a cubic.

namespace {

TDoubleRect SegmentBox(const TContourSegment& s, const TCM* M) {
  // The points are transformed before the box is taken. An affine map of a Bezier curve is the
  // curve of its mapped points, so the result fits the skewed curve closely, while a skewed box
  // would come out too large.
  auto map = [M](const TCoordinatePoint& p) { return M ? TransformPoint(*M, p) : p; };
  switch (s.SegmentType) {
    case stPoint: return TIntersecting::MakeBoundingBoxFromSinglePoint(map(s.fPoint1));
    case stLine: return TIntersecting::MakeBoundingBox(map(s.fPoint1), map(s.fPoint2));
    case stQuadratic:
      return TIntersecting::MakeBoundingBoxFromQuadratic({map(s.fPoint1), map(s.fPoint2), map(s.fPoint3)});
    case stCubic:
      return TIntersecting::MakeBoundingBoxFromCubic(map(s.fPoint1), map(s.fPoint2), map(s.fPoint3), map(s.fPoint4));
    default: return {};
  }
}

template <class V>
void BoundingStep(V& v, const TContourSegment& s, const TCM* M) {
  const TDoubleRect r = SegmentBox(s, M);
  // The first box is taken as it is. Merged with the empty starting box, it would be stretched to
  // the origin.
  v.BoundingBox = v.SegmentCount == 0 ? r : TIntersecting::MergeBoundingBoxes(v.BoundingBox, r);
  ++v.SegmentCount;
}

double Turn(double a, double b) { return JointDeviation(a, b); }

}  // namespace

// The box of all points, handles included. A curve stays inside the hull of its points, so this
// box can be larger than the visible outline but not smaller, which makes it a cheap first test
// before the exact work in the location methods.
TDoubleRect TContour::CalculateFullBoundingBox() const {
  if (Count() == 0) return {};
  const TCoordinatePoint& p0 = fItems[0]->Coordinate;
  TDoubleRect r{p0.X, p0.Y, p0.X, p0.Y};
  for (const TTrueTypePoint* p : fItems) GrowBox(r, p->Coordinate);
  return r;
}

// The box of the points that lie on the curve. In a quadratic contour the implied points between
// two off-curve neighbours count as well, the pair of last and first included. Parts of a curve
// that bulge beyond its ends are not covered.
TDoubleRect TContour::CalculateBoundingBoxOn() const {
  TDoubleRect r;
  bool any = false;
  auto take = [&](const TCoordinatePoint& p) {
    if (!any)
      r = PointRect(p);
    else
      GrowBox(r, p);
    any = true;
  };
  const int32_t n = Count();
  for (int32_t i = 0; i < n; ++i) {
    const TTrueTypePoint* p = fItems[static_cast<size_t>(i)];
    if (p->OnCurve) take(p->Coordinate);
    if (fBezierCurve == bcQuadraticTTF && n > 1) {
      const TTrueTypePoint* q = fItems[static_cast<size_t>((i + 1) % n)];
      if (!p->OnCurve && !q->OnCurve) take(MidPoint(p->Coordinate, q->Coordinate));
    }
  }
  return r;
}

// The box of the drawn outline, merged from the exact boxes of the segments. It costs more than
// CalculateFullBoundingBox but leaves out handles that stick out.
TDoubleRect TContour::CalculateVisualBoundingBox() const {
  TContourIterationBounding v;
  ForEachSegment([&](const TContourSegment& s, bool&) { BoundingStep(v, s, nullptr); });
  return v.BoundingBox;
}

TDoubleRect TContour::VisualBoundingBoxSkewed(const TSkewRecord& aSkewRecord) const {
  TContourIterationBoundingSkewed v(aSkewRecord);
  ForEachSegment([&](const TContourSegment& s, bool&) { BoundingStep(v, s, &v.fMatrix); });
  return v.BoundingBox;
}

// The plain average of the points, handles included, so a region with many points pulls the result
// towards itself. An empty contour gives the default point.
TCoordinatePoint TContour::CalcCenter() const {
  if (Count() == 0) return {};
  double x = 0, y = 0;
  for (const TTrueTypePoint* p : fItems) {
    x += p->Coordinate.X;
    y += p->Coordinate.Y;
  }
  return {x / Count(), y / Count()};
}

double TContour::CalcContourLength() const {
  TContourIterationContourLength v;
  ForEachSegment([&](const TContourSegment& s, bool&) {
    switch (s.SegmentType) {
      case stLine: v.ContourLength += TIntersecting::LineLength(s.ToLine()); break;
      case stQuadratic: v.ContourLength += QuadraticArcLength(s.ToBezierRecQuadratic()); break;
      case stCubic: v.ContourLength += CubicArcLength(s.ToBezierRecCubic()); break;
      default: break;
    }
  });
  return v.ContourLength;
}

// Counts the points that differ in place from the one before them around the ring. For A, A, B the
// first differs from B and the third from A, which gives 2. When all points coincide the count is
// still 1, and zero means an empty contour.
int32_t TContour::DiverseCount() const {
  const int32_t n = Count();
  if (n == 0) return 0;
  int32_t count = 0;
  for (int32_t i = 0; i < n; ++i)
    if (!fItems[static_cast<size_t>(i)]->Coordinate.IsEqual(fItems[static_cast<size_t>((i + n - 1) % n)]->Coordinate))
      ++count;
  return count == 0 ? 1 : count;
}

// The angle at a node between the way in and the way out. One direction is taken backwards, so a
// path that goes straight on gives 180, and a caller can measure the bend as the distance from
// 180. Without a usable segment the result is 0.
double TContour::AngleAtIndex(int32_t aIndex) const {
  const TContourSegment S = GetSegmentAt(aIndex);
  if (S.SegmentType == stUndefined || S.SegmentType == stPoint) return 0;
  const TContourSegment P = S.GetPrevSegment();
  const double a = S.fPoint2.AngleTo(S.fPoint1);
  const double b = P.PointBeforeLast().AngleTo(P.LastPoint());
  double d = b - a;
  if (d > 360) d -= 360;
  if (d < 0) d += 360;
  return d;
}

bool TContour::AlmostHorizontalOrVerticalAtIndex(int32_t aIndex) const {
  const TContourSegment S = GetSegmentAt(aIndex);
  if (S.SegmentType == stUndefined || S.SegmentType == stPoint) return false;
  const TContourSegment P = S.GetPrevSegment();
  double c = S.fPoint2.AngleTo(S.fPoint1), e = P.PointBeforeLast().AngleTo(P.LastPoint());
  // Moves angles such as -90 to 270, while -5 stays next to 0. After that a single comparison with
  // 0, 90, 180 and 270 covers both signs.
  if (c < -45) c += 360;
  if (e < -45) e += 360;
  auto near = [](double v, double target) { return std::fabs(v - target) < 10; };
  // The sides on both ends of the node must be within 10 degrees of the same axis. A corner
  // between a horizontal and a vertical side therefore does not count.
  const bool horizontal = (near(c, 90) || near(c, 270)) && (near(e, 90) || near(e, 270));
  const bool vertical = (near(c, 0) || near(c, 180)) && (near(e, 0) || near(e, 180));
  return horizontal || vertical;
}

// Adds the change from the previous direction to the running sum. The first direction only sets
// the base, and once LastAngle is set one more change is taken before the sum is final.
void TContourIterationContourDirection::AddAngle(double aAngle) {
  if (Done) return;
  if (FirstAngle) {
    FirstAngle = false;
  } else {
    double d = aAngle - PreviousAngle;
    // Brings the change to the short way round: from 170 to -170 the difference is -340, which
    // becomes 20.
    if (d <= -180) d += 360;
    if (d > 180) d -= 360;
    // A reversal of nearly 180 degrees could be a left or a right turn, and its sign would rest on
    // rounding noise, so it adds nothing to the sum.
    if (std::fabs(d) < 179.95) ContourAngle += d;
  }
  PreviousAngle = aAngle;
  if (LastAngle) Done = true;
}

// Adds up the turns along the contour: for a curve the turn between its start and end directions,
// then the turn at the joint with the next segment. The sign of the sum tells the direction of the
// contour. Fewer than three points give 0.
double TContour::CalcContourAngleInternal() const {
  if (Count() < 3) return 0;
  TContourIterationContourDirection v;
  v.Init();
  v.ContourAngle = 0;
  auto turns = [&v](const TContourSegment& S, double aStart, double aEnd, double aNextStart) {
    if (S.SegmentType == stQuadratic || S.SegmentType == stCubic) v.AddAngleComplete(Turn(aStart, aEnd));
    v.AddAngleComplete(Turn(aEnd, aNextStart));
  };
  if (fClosed && fBezierCurve == bcQuadraticTTF) {
    // In a closed quadratic contour the segment after each one (GetNextSegment) is the walk's
    // next, and the first after the last: the segments and their angles are formed once.
    std::vector<TContourSegment> segments;
    segments.reserve(static_cast<size_t>(Count()));
    ForEachSegment([&](const TContourSegment& S, bool&) { segments.push_back(S); });
    const size_t n = segments.size();
    std::vector<double> starts(n), ends(n);
    for (size_t k = 0; k < n; ++k) {
      starts[k] = segments[k].AngleAtStart();
      ends[k] = segments[k].AngleAtEnd();
    }
    for (size_t k = 0; k < n; ++k) turns(segments[k], starts[k], ends[k], starts[(k + 1) % n]);
    return v.ContourAngle;
  }
  // Each segment's angles are asked twice (at its own turn and at its neighbour's): they are
  // worked out once, by the index the segment starts at.
  const double unknown = std::numeric_limits<double>::quiet_NaN();
  // One place per point is enough, because a segment is identified by its FirstIndex, which lies
  // within the list. NaN marks an angle not yet worked out; no ordinary angle can be mistaken for
  // it.
  std::vector<double> starts(static_cast<size_t>(Count()), unknown), ends(static_cast<size_t>(Count()), unknown);
  auto angle = [](std::vector<double>& aMemo, const TContourSegment& S, bool aStart) {
    double& a = aMemo[static_cast<size_t>(S.FirstIndex)];
    if (std::isnan(a)) a = aStart ? S.AngleAtStart() : S.AngleAtEnd();
    return a;
  };
  ForEachSegment([&](const TContourSegment& S, bool&) {
    const TContourSegment N = S.GetNextSegment();
    // Without a following segment there is no joint to measure, and the segment's own turn is left
    // out as well.
    if (N.SegmentType == stUndefined) return;
    turns(S, angle(starts, S, true), angle(ends, S, false), angle(starts, N, true));
  });
  return v.ContourAngle;
}

// Counts the extreme even when no list was given. ExtremesWalk decides by this count alone whether
// something was found, so it may count a place twice but must not stay at zero.
void TContourIterationExtremes::AddToExtremeList(const TCoordinatePoint& aPoint) {
  ++ExtremesCount;
  if (ExtremePoints) ExtremePoints->AddCoordinateUnique(aPoint);
}

void TContourIterationExtremes::PerformAddToContour(const TCoordinatePoint& aPoint, bool OnCurve) {
  // Without PerformMethod the walk reports extremes and builds no contour, which lets the listing
  // and the inserting calls share one step function.
  if (!PerformMethod) return;
  // Two curves that both end in extremes meet at an implied point that each would add; the
  // rebuilt contour keeps one, so that no zero-length line disturbs its angles.
  if (OnCurve && Contour->Count() > 0 && Contour->Last()->OnCurve && Contour->Last()->Coordinate.IsEqual(aPoint)) return;
  Contour->AddNewCoordinatePoint(aPoint, OnCurve, 0);
}

namespace {

void ExtremesStep(TContourIterationExtremes& v, const TContourSegment& S) {
  // With Local set every extreme of a curve is wanted. Otherwise only those outside the given box
  // count, meaning the places where a curve reaches past it.
  auto counts = [&v](const TCoordinatePoint& p) { return v.Local || !TIntersecting::PointInRect(v.BoundingBox, p); };
  auto eq = [](const TCoordinatePoint& a, const TCoordinatePoint& b) { return a.IsEqual(b); };
  switch (S.SegmentType) {
    case stPoint:
    case stLine: v.PerformAddToContour(S.fPoint1, true); break;
    case stQuadratic: {
      const TCoordinatePoint A = S.fPoint1, B = S.fPoint2, C = S.fPoint3;
      bool startIsExtreme = false;
      // An implied point can itself be an extreme although neither curve has one inside. With A, B
      // and the previous control at X = 100 and the two far ends at 60 and 70, the product is
      // (-40) * (-30) > 0: both curves leave to the same side, so A is the outermost point.
      if (S.FirstPointVirtual() && counts(A)) {
        TContourSegment P = S.GetPrevSegment();
        if (v.Round) P.RoundAllIncludingVirtual();
        if (RoundValue(A.X) == RoundValue(B.X) && RoundValue(A.X) == RoundValue(P.fPoint2.X) &&
            (C.X - A.X) * (P.fPoint1.X - A.X) > 0) {
          startIsExtreme = true;
          v.AddToExtremeList(A);
        }
        if (RoundValue(A.Y) == RoundValue(B.Y) && RoundValue(A.Y) == RoundValue(P.fPoint2.Y) &&
            (C.Y - A.Y) * (P.fPoint1.Y - A.Y) > 0) {
          startIsExtreme = true;
          v.AddToExtremeList(A);
        }
      }
      std::vector<double> ext;
      const TBezierQuadratic q{A, B, C};
      TIntersecting::CalcExtremesQuadratic(ext, q);
      if (ext.empty()) {
        // An implied start stays implied while it is no extreme, since its neighbours still define
        // it. An extreme or a real point is written out.
        if (startIsExtreme || !S.FirstPointVirtual()) v.PerformAddToContour(A, true);
        v.PerformAddToContour(B, false);
        break;
      }
      const size_t n = ext.size();
      double t0 = 0;
      // Runs once per extreme and once more for the rest of the curve up to t = 1. The parameters
      // have to rise, since each piece starts where the previous one ended.
      for (size_t i = 1; i <= n + 1; ++i) {
        const double ti = i == n + 1 ? 1 : ext[i - 1];
        // An extreme that does not count is passed over without moving t0, so the next piece
        // covers the curve on both sides of it and no cut is made there.
        if (i != n + 1 && !counts(QuadraticPointAt(q, ti))) continue;
        const TBezierQuadratic part = QuadraticSubCurve(q, t0, ti);
        t0 = ti;
        const TCoordinatePoint &e = part.PointA, &f = part.PointB, &g = part.PointC;
        // Pieces can lose their control point. When it coincides with either end the piece is
        // written as a line, by its start alone, and a piece without length is dropped.
        if (!eq(e, f) && eq(f, g)) {
          v.PerformAddToContour(e, true);
        } else if (!eq(e, f) && !eq(f, g)) {
          v.PerformAddToContour(e, true);
          v.PerformAddToContour(f, false);
          if (!eq(e, A)) v.AddToExtremeList(e);
          if (!eq(g, C)) v.AddToExtremeList(g);
          // The cut has changed the last control, so the middle between it and the next control is
          // no longer the old joint. The implied end must become a real point, or the following
          // curve would change shape.
          if (i == n + 1 && S.LastPointVirtual()) v.PerformAddToContour(g, true);
        } else if (eq(e, f) && !eq(f, g)) {
          v.PerformAddToContour(e, true);
        }
      }
      break;
    }
    case stCubic: {
      const TBezierCubic c = S.ToBezierRecCubic();
      std::vector<double> ext;
      TIntersecting::CalcExtremesCubic(ext, c.PointA, c.PointB, c.PointC, c.PointD);
      if (ext.empty()) {
        v.PerformAddToContour(c.PointA, true);
        v.PerformAddToContour(c.PointB, false);
        v.PerformAddToContour(c.PointC, false);
        break;
      }
      const size_t n = ext.size();
      double t0 = 0;
      for (size_t i = 1; i <= n + 1; ++i) {
        const double ti = i == n + 1 ? 1 : ext[i - 1];
        if (i != n + 1 && !counts(CubicPointAt(c, ti))) continue;
        const TBezierCubic part = CubicSubCurve(c, t0, ti);
        t0 = ti;
        const TCoordinatePoint &e = part.PointA, &f = part.PointB, &h = part.PointC, &g = part.PointD;
        // The same cases as for quadratic pieces: a piece whose handles both sit on one end
        // becomes a line, and one whose four points coincide is left out.
        if (!(eq(e, f) && eq(e, h))) {
          if (eq(f, g) && eq(h, g)) {
            v.PerformAddToContour(e, true);
          } else {
            v.PerformAddToContour(e, true);
            v.PerformAddToContour(f, false);
            v.PerformAddToContour(h, false);
            if (!eq(e, c.PointA)) v.AddToExtremeList(e);
            if (!eq(g, c.PointD)) v.AddToExtremeList(g);
          }
        } else if (!eq(f, g) || !eq(h, g)) {
          v.PerformAddToContour(e, true);
        }
      }
      break;
    }
    default: break;
  }
}

// The extreme-point walk over aContour: true when it found extremes, and then, with PerformMethod,
// the visitor's contour is aContour rebuilt with them.
bool ExtremesWalk(const TContour& aContour, TContourIterationExtremes& v,
                  const TContour::TCrossingForm* aForm = nullptr) {
  if (aForm)
    for (const auto& s : aForm->Segments) ExtremesStep(v, s.first);
  else
    aContour.ForEachSegment([&](const TContourSegment& s, bool&) { ExtremesStep(v, s); });
  // Without extremes the visitor's contour is not completed, and callers have to ignore it.
  if (v.ExtremesCount <= 0) return false;
  // The walk leaves out the closing segment of an open contour, and with it the contour's last
  // point: carry it over so that the rebuilt path ends where this one does.
  if (v.PerformMethod && !aContour.Closed() && aContour.Count() > 1 && aContour.Last()->OnCurve)
    v.PerformAddToContour(aContour.Last()->Coordinate, true);
  return true;
}

}  // namespace

// Rebuilds the contour with on-curve points at the curve extremes, or merely lists them when
// PerformMethod is false. The new outline grows in the visitor while this one is read, and
// replaces it at the end if something was found. False means that nothing was changed.
bool TContour::InsertOnCurveExtremePoints(bool PerformMethod, TCoordinateList* TheIntersectingPoints, bool Local,
                                          bool aRound, const TDoubleRect& TheVisualGlyphBoundingBox) {
  TContourIterationExtremes v(fBezierCurve);
  v.Contour->SetClosed(fClosed);
  v.PerformMethod = PerformMethod;
  v.ExtremePoints = TheIntersectingPoints;
  v.Local = Local;
  v.Round = aRound;
  v.BoundingBox = TheVisualGlyphBoundingBox;
  if (!ExtremesWalk(*this, v)) return false;
  if (PerformMethod) Assign(*v.Contour);
  return true;
}

// Lists the extremes from segments that were prepared earlier, without changing the contour. aForm
// has to be this contour's own form, made after its last change.
bool TContour::ListOnCurveExtremePoints(TCoordinateList* TheIntersectingPoints, bool Local, bool aRound,
                                        const TDoubleRect& TheVisualGlyphBoundingBox,
                                        const TCrossingForm& aForm) const {
  TContourIterationExtremes v(fBezierCurve);
  v.Contour->SetClosed(fClosed);
  v.ExtremePoints = TheIntersectingPoints;
  v.Local = Local;
  v.Round = aRound;
  v.BoundingBox = TheVisualGlyphBoundingBox;
  return ExtremesWalk(*this, v, &aForm);
}

namespace {

// InsertOnCurveExtremePoints(true, nullptr, true, false, {}) on a copy, without making the copy
// first: the walk reads aContour (over aForm when given) and the contour it rebuilds is the copy.
std::unique_ptr<TContour> LocalExtremesCopy(const TContour& aContour, const TContour::TCrossingForm* aForm) {
  TContourIterationExtremes v(aContour.BezierCurve());
  v.Contour->SetClosed(aContour.Closed());
  v.PerformMethod = true;
  v.Local = true;
  if (ExtremesWalk(aContour, v, aForm)) return std::move(v.Contour);
  // When nothing was found the rebuilt contour is unfinished, so an ordinary copy is made. The
  // caller gets a contour of its own in both cases.
  auto copy = std::make_unique<TContour>(aContour.BezierCurve());
  copy->Assign(aContour);
  return copy;
}

}  // namespace

std::unique_ptr<TContour> TContour::CopyWithLocalExtremes() const { return LocalExtremesCopy(*this, nullptr); }

std::unique_ptr<TContour> TContour::CopyWithLocalExtremes(const TCrossingForm& aForm) const {
  return LocalExtremesCopy(*this, &aForm);
}

// Finds the first cubic segment with an inflection and stops the walk there. The result holds the
// segment's first index and the curve parameter, which is the form SplitCubicCurve takes. Lines
// and quadratic curves are skipped, since neither can inflect.
TInflectionItem TContour::FindFirstInflection() const {
  TContourIterationFirstInflection v;
  v.Inflection.Init();
  ForEachSegment([&](const TContourSegment& s, bool& abort) {
    if (s.SegmentType != stCubic) return;
    std::vector<double> ext;
    CalcInflectionsCubic(s.ToBezierRecCubic(), ext);
    if (!ext.empty()) {
      v.Inflection = {true, s.FirstIndex, ext.front()};
      abort = true;
    }
  });
  return v.Inflection;
}

// ==== point location ===============================================================================

// Point location relative to one contour (inside test by crossings, on-outline test within a
// margin, cutting and bending a segment at a position) and the crossing test of two contours.

namespace {

TPointLocation LocationOf(const TCoordinatePoint& p, const TCoordinatePoint& T) {
  if (SameValueTight(p.Y, T.Y)) return plSame;
  return p.Y > T.Y ? plAbove : plBelow;
}

// The location of the next point after aFrom that is not level with T.
TPointLocation NextLocation(const TContour& c, int32_t aFrom, const TCoordinatePoint& T) {
  // Goes on along the contour, past points level with T, until one lies above or below, and wraps
  // to the front when the end is reached. The inside test needs this to learn where the path goes
  // after touching the ray.
  TContourIterationLocationNext v;
  v.Point = T;
  auto step = [&](const TContourSegment& s, bool& abort) {
    v.PointLocation = LocationOf(s.fPoint1, T);
    if (v.PointLocation == plAbove || v.PointLocation == plBelow) abort = true;
  };
  c.ForEachSegment(aFrom, c.Count() - 1, step);
  if (v.PointLocation != plAbove && v.PointLocation != plBelow) c.ForEachSegment(0, aFrom, step);
  return v.PointLocation;
}

TCoordinatePoint Clamped(const TCoordinatePoint& p) { return ClampPointToFontRange(p); }

// The points that hold a segment's curve, in order.
int32_t SegmentPointsOf(const TContourSegment& s, TCoordinatePoint (&aOut)[4]) {
  // All four places are written, but only the number returned belongs to the curve. A single point
  // or an undefined segment gives 0, so loops over the result do nothing.
  aOut[0] = s.fPoint1, aOut[1] = s.fPoint2, aOut[2] = s.fPoint3, aOut[3] = s.fPoint4;
  switch (s.SegmentType) {
    case stLine: return 2;
    case stQuadratic: return 3;
    case stCubic: return 4;
    default: return 0;
  }
}

}  // namespace

bool TContour::PointInContour(const TCoordinatePoint& aPoint, double aMargin) const {
  return PointInContourInternally(aPoint, aMargin) || PointOnOutline(aPoint, aMargin);
}

// Tests a point by counting crossings, with the cheap refusals first because the copy with
// extremes is costly. A caller with many points should make the copy and its form once and use the
// overloads below, which take them ready made.
bool TContour::PointInContourInternally(const TCoordinatePoint& aPoint, double) const {
  if (Count() <= 2) return false;
  if (!TIntersecting::PointInRect(CalculateFullBoundingBox(), aPoint)) return false;
  return PointInContourInternally(aPoint, *CopyWithLocalExtremes());
}

bool TContour::PointInContourInternally(const TCoordinatePoint& aPoint, const TContour& copy) const {
  if (Count() <= 2) return false;
  if (!TIntersecting::PointInRect(CalculateFullBoundingBox(), aPoint)) return false;
  return PointInContourInternally(aPoint, copy, copy.CrossingForm());
}

// Sends a horizontal ray through the point and counts the crossings on its left; an odd number
// means inside. copy has to be this contour cut at its extremes, and aPreparedForm has to belong
// to that copy. With the cuts made, a piece does not turn back in Y between its ends.
bool TContour::PointInContourInternally(const TCoordinatePoint& aPoint, const TContour& copy,
                                        const TCrossingForm& aPreparedForm) const {
  if (Count() <= 2) return false;
  if (!TIntersecting::PointInRect(CalculateFullBoundingBox(), aPoint)) return false;
  TContourIterationPointInContour v;
  v.Point = aPoint;
  // The ray runs across the contour's box (and a little beyond): the crossings are the same as
  // along a line through the whole font range, and the curve tests have far less line to halve.
  const TDoubleRect& box = aPreparedForm.Box;
  v.VertLineDouble = {TCoordinatePoint{box.Left - 16, aPoint.Y}, TCoordinatePoint{box.Right + 16, aPoint.Y}};
  TCoordinateList exclusions;                // each segment's start, kept for its room
  std::vector<TCoordinatePoint> crossings;  // each segment's crossings with the ray
  // The body is a lambda called for one segment at a time, so a return in it goes on to the next
  // segment and does not end the test.
  for (const auto& segment : aPreparedForm.Segments) [&](const TContourSegment& S) {
    if (S.SameLocation()) return;
    // A segment whose points all lie well above or well below the ray cannot meet it.
    {
      TCoordinatePoint pts[4];
      const int32_t k = SegmentPointsOf(S, pts);
      constexpr double kClear = 1;
      // A segment without curve points starts as false on both sides and is therefore not skipped
      // here.
      bool above = k > 0, below = k > 0;
      for (int32_t j = 0; j < k; ++j) {
        above = above && pts[j].Y > aPoint.Y + kClear;
        below = below && pts[j].Y < aPoint.Y - kClear;
      }
      if (above || below) return;
      // A curve monotone in Y whose ends lie clear on both sides of the ray crosses it once, within
      // the X range of its points: when that range lies clear of the point too, the side is known.
      if (S.SegmentType == stQuadratic) {
        const TCoordinatePoint &A = S.fPoint1, &B = S.fPoint2, &C = S.fPoint3;
        const double lo = std::min(A.Y, C.Y), hi = std::max(A.Y, C.Y);
        // Take a ray at Y = 100 and a curve with Y values 0, 50 and 200: the control lies between
        // the ends, so the curve crosses exactly once. With its X values at most 30 and the point
        // at X = 80, that crossing is on the left and no intersection has to be solved.
        if (B.Y >= lo && B.Y <= hi && lo < aPoint.Y - kClear && hi > aPoint.Y + kClear) {
          if (std::max({A.X, B.X, C.X}) < aPoint.X - kClear) {
            ++v.LeftCount;
            return;
          }
          if (std::min({A.X, B.X, C.X}) > aPoint.X + kClear) {
            ++v.RightCount;
            return;
          }
        }
      }
    }
    const TPointLocation locStart = LocationOf(S.fPoint1, aPoint);
    const TPointLocation locNext = NextLocation(copy, S.LastIndex, aPoint);
    // A crossing at a node would be found by both segments that meet there. Leaving out each
    // segment's start leaves the node to the segment that ends in it.
    exclusions.assign(1, S.fPoint1);
    crossings.clear();
    bool curve = false;
    size_t curveMatches = 0;
    if (S.SegmentType == stLine) {
      TCoordinatePoint x;
      if (TIntersecting::IntersectingLines(S.ToLine(), v.VertLineDouble, &exclusions, x)) crossings.push_back(x);
    } else if (S.SegmentType == stQuadratic || S.SegmentType == stCubic) {
      curve = true;
      TIntersectingLineBezier lb;
      if (S.SegmentType == stQuadratic)
        TIntersecting::IntersectingBezierWithDoubleLine(S.ToBezierRecQuadratic(), v.VertLineDouble, &exclusions, nullptr, lb);
      else
        TIntersecting::IntersectingBezierCubicWithDoubleLine(S.ToBezierRecCubic(), v.VertLineDouble, &exclusions, nullptr, lb);
      for (const auto& m : lb.Match) crossings.push_back(m.CrossPoint);
      curveMatches = lb.Match.size();
    }
    for (const TCoordinatePoint& X : crossings) {
      bool atEnd = TIntersecting::SamePoint(X, S.LastPoint(), 1e-7);
      if (curve) atEnd = atEnd && curveMatches < 2;
      // At a segment's end the ray is crossed only if the path changes sides there. Coming from
      // above and going on below counts once; coming from above and going back up is a touch and
      // counts zero. A segment that lies along the ray starts level and is not counted at its end.
      const bool counted = atEnd ? (locStart != plSame && locStart != locNext) : true;
      if (!counted) continue;
      if (X.X <= aPoint.X)
        ++v.LeftCount;
      else
        ++v.RightCount;
    }
  }(segment.first);
  // An odd number of crossings on one side settles it, since leaving the contour takes one more
  // crossing than staying outside does.
  return (v.LeftCount % 2) == 1;
}

namespace {

// The nearest point of one segment within the visitor's margin: found, point, parameter.
bool NearestOnSegment(const TContourSegment& s, const TCoordinatePoint& P, double aMargin, TCoordinatePoint& aPoint,
                      double& aT) {
  switch (s.SegmentType) {
    case stLine: {
      const auto r = TIntersecting::FindNearestPointOnLine(s.ToLine(), P, aMargin, {});
      if (!r.Found) return false;
      aPoint = r.PointOnCurve;
      const double len = TIntersecting::LineLength(s.ToLine());
      // For a line the parameter is the covered share of its length: a nearest point 50 units
      // along a line of 200 gives 0.25. A line without length gives 0 and avoids the division.
      aT = len > 0 ? TIntersecting::DistanceBetweenPoints(s.fPoint1, aPoint) / len : 0;
      return true;
    }
    case stQuadratic: {
      const auto r = TIntersecting::FindNearestPointOnBezierMargin(s.ToBezierRecQuadratic(), P, 0, 1, aMargin, {});
      if (!r.Found) return false;
      aPoint = r.PointOnCurve;
      aT = r.TPossible;
      return true;
    }
    case stCubic: {
      const auto r = TIntersecting::FindNearestPointOnBezierCubicMargin(s.ToBezierRecCubic(), P, 0, 1, aMargin, {});
      if (!r.Found) return false;
      aPoint = r.PointOnCurve;
      aT = r.T;
      return true;
    }
    default: return false;
  }
}

}  // namespace

// Tells whether the point lies within aMargin of the outline. The walk stops at the first segment
// that is near enough, which answers the question without looking for the nearest one. The box is
// widened by the margin so that points just outside it are still tested.
bool TContour::PointOnOutline(const TCoordinatePoint& aPoint, double aMargin) const {
  if (Count() <= 1) return false;
  if (!TIntersecting::PointInRect(TIntersecting::BoundingBoxAddMargin(CalculateFullBoundingBox(), aMargin), aPoint))
    return false;
  TContourIterationPointOnOutline v;
  v.Point = aPoint;
  v.Margin = aMargin;
  ForEachSegment([&](const TContourSegment& s, bool& abort) {
    if (s.SameLocation()) return;
    TCoordinatePoint p;
    double t;
    if (NearestOnSegment(s, v.Point, v.Margin, p, t)) {
      v.Found = true;
      abort = true;
    }
  });
  return v.Found;
}

// Puts an on-curve point on the outline near aPos and returns its index, keeping the shape. The
// first segment within the margin is cut, even if a later one is closer. A negative margin skips
// the box test.
bool TContour::SplitContourSegmentAtPos(const TCoordinatePoint& aPos, double aMargin, int32_t& aPointIndex) {
  if (Count() < 2) return false;
  if (aMargin >= 0 &&
      !TIntersecting::PointInRect(TIntersecting::BoundingBoxAddMargin(CalculateFullBoundingBox(), aMargin), aPos))
    return false;
  TContourIterationPointOnOutline v;
  v.Point = aPos;
  v.Margin = aMargin;
  v.Process = true;
  // The walk reads copies; the cut changes the contour after it has stopped.
  TContourSegment hit;
  TCoordinatePoint nearest;
  double t = 0;
  ForEachSegment([&](const TContourSegment& s, bool& abort) {
    if (s.SameLocation()) return;
    if (NearestOnSegment(s, v.Point, v.Margin, nearest, t)) {
      v.Found = true;
      hit = s;
      abort = true;
    }
  });
  if (!v.Found) return false;
  const int32_t i = hit.FirstIndex;
  switch (hit.SegmentType) {
    case stLine: {
      InsertNewCoordinatePoint(i + 1, nearest, true);
      v.PointIndex = i + 1;
      break;
    }
    case stQuadratic: {
      // The split gives five points: start, control, cut point, control, end. They are inserted
      // from last to first at the same index, which leaves them in path order without adjusting
      // the index in between.
      const TBezierQuadraticSplit sp = SplitQuadraticAt(hit.ToBezierRecQuadratic(), t);
      std::vector<TTrueTypePoint*> remove;
      // An implied start has no point of its own. The point at i is then the control of the
      // previous curve and has to stay.
      if (!hit.FirstPointVirtual()) remove.push_back(RealPoint(i));
      remove.push_back(RealPoint(i + 1));
      if (!hit.LastPointVirtual()) remove.push_back(RealPoint(hit.LastIndex));
      InsertNewCoordinatePoint(i + 1, Clamped(sp.Points[4]), true);
      // A half that became a straight line needs no control; one left on the line would be a
      // redundant point.
      if (!sp.RightIsStraight()) InsertNewCoordinatePoint(i + 1, Clamped(sp.Points[3]), false);
      TTrueTypePoint* M = InsertNewCoordinatePoint(i + 1, sp.Points[2], true);
      if (!sp.LeftIsStraight()) InsertNewCoordinatePoint(i + 1, Clamped(sp.Points[1]), false);
      InsertNewCoordinatePoint(i + 1, Clamped(sp.Points[0]), true);
      // The old points are removed by pointer because the insertions have shifted their indexes.
      for (TTrueTypePoint* p : remove) Remove(p);
      // The index is looked up last, after the removals have moved the point to its final place.
      v.PointIndex = IndexOf(M);
      break;
    }
    case stCubic: {
      const TBezierCubicSplit sp = SplitCubicAt(hit.ToBezierRecCubic(), t);
      // The four points of the cubic are replaced by the seven of the split, in the same way as
      // for the quadratic: inserted from the back, the old ones removed by pointer.
      std::vector<TTrueTypePoint*> remove = {RealPoint(i), RealPoint(i + 1), RealPoint(i + 2), RealPoint(i + 3)};
      InsertNewCoordinatePoint(i + 1, Clamped(sp.Points[6]), true);
      if (!sp.RightIsStraight()) {
        InsertNewCoordinatePoint(i + 1, Clamped(sp.Points[5]), false);
        InsertNewCoordinatePoint(i + 1, Clamped(sp.Points[4]), false);
      }
      TTrueTypePoint* M = InsertNewCoordinatePoint(i + 1, Clamped(sp.Points[3]), true);
      if (!sp.LeftIsStraight()) {
        InsertNewCoordinatePoint(i + 1, Clamped(sp.Points[2]), false);
        InsertNewCoordinatePoint(i + 1, Clamped(sp.Points[1]), false);
      }
      InsertNewCoordinatePoint(i + 1, Clamped(sp.Points[0]), true);
      for (TTrueTypePoint* p : remove) Remove(p);
      v.PointIndex = IndexOf(M);
      break;
    }
    default: return false;
  }
  aPointIndex = v.PointIndex;
  return true;
}

// Bends the segment under aPosStart towards aPosEnd while its ends stay in place. A line becomes a
// curve, a curve gets new handles. Returns false, with the contour unchanged, when no segment is
// near enough or a position is not finite.
bool TContour::PerformSegmentMove(const TCoordinatePoint& aPosStart, const TCoordinatePoint& aPosEnd, double aMargin) {
  if (Count() < 2) return false;
  if (aMargin >= 0 &&
      !TIntersecting::PointInRect(TIntersecting::BoundingBoxAddMargin(CalculateFullBoundingBox(), aMargin), aPosStart))
    return false;
  if (!IsFinitePoint(aPosStart) || !IsFinitePoint(aPosEnd)) return false;
  TContourSegment hit;
  TCoordinatePoint nearest;
  double t = 0;
  bool found = false;
  ForEachSegment([&](const TContourSegment& s, bool& abort) {
    if (s.SameLocation()) return;
    if (NearestOnSegment(s, aPosStart, aMargin, nearest, t)) {
      found = true;
      hit = s;
      abort = true;
    }
  });
  if (!found) return false;
  // The bend divides by t, 1 - t and r (zero at both ends): a grab at a segment's very end has no
  // defined bend and is refused rather than moving points to infinity.
  if (!std::isfinite(t) || t <= 1e-9 || t >= 1 - 1e-9) return false;
  const int32_t i = hit.FirstIndex;
  const TCoordinatePoint delta{aPosEnd.X - aPosStart.X, aPosEnd.Y - aPosStart.Y};
  const double s2 = t * t + (1 - t) * (1 - t);
  const double u = (1 - t) * (1 - t) / s2, r = std::fabs((s2 - 1) / s2);
  const TCoordinatePoint A = hit.fPoint1, B = hit.LastPoint();
  const TCoordinatePoint C{u * A.X + (1 - u) * B.X, u * A.Y + (1 - u) * B.Y};
  // Solves for the control that makes a quadratic pass through aPosEnd at t. For ends (0, 0) and
  // (100, 0), target (50, 30) and t = 0.5: u is 0.5, r is 1, C is (50, 0), and the control is (50,
  // 60). The curve's middle is then (50, 30), as wanted.
  const TCoordinatePoint control{aPosEnd.X - (C.X - aPosEnd.X) / r, aPosEnd.Y - (C.Y - aPosEnd.Y) / r};
  switch (hit.SegmentType) {
    case stLine:
      if (fBezierCurve == bcCubicCFF) {
        const TCoordinatePoint m1 = MidPoint(A, nearest), m2 = MidPoint(nearest, B);
        // The handle nearer to the grabbed place moves further: at t = 0.25 the first moves by 2.4
        // times the drag and the second by 0.8. The starting places are the middles of the two
        // parts of the line, so the handles begin on the line itself.
        const TCoordinatePoint c1{m1.X + 0.6 / t * delta.X, m1.Y + 0.6 / t * delta.Y};
        const TCoordinatePoint c2{m2.X + 0.6 / (1 - t) * delta.X, m2.Y + 0.6 / (1 - t) * delta.Y};
        InsertNewCoordinatePoint(i + 1, Clamped(c1), false);
        InsertNewCoordinatePoint(i + 2, Clamped(c2), false);
      } else {
        InsertNewCoordinatePoint(i + 1, Clamped(control), false);
      }
      break;
    case stQuadratic: {
      TTrueTypePoint* ctl = RealPoint(i + 1);
      ctl->Coordinate = Clamped(control);
      // An implied end is the middle between two controls and would move along with this one.
      // Making it real keeps the neighbouring curve as it was.
      if (hit.FirstPointVirtual()) InsertNewCoordinatePointBefore(ctl, Clamped(A), true);
      if (hit.LastPointVirtual()) InsertNewCoordinatePointAfter(ctl, Clamped(B), true);
      break;
    }
    case stCubic: {
      TTrueTypePoint* c1 = RealPoint(i + 1);
      TTrueTypePoint* c2 = RealPoint(i + 2);
      c1->Coordinate = Clamped({c1->Coordinate.X + 0.6 / t * delta.X, c1->Coordinate.Y + 0.6 / t * delta.Y});
      c2->Coordinate =
          Clamped({c2->Coordinate.X + 0.6 / (1 - t) * delta.X, c2->Coordinate.Y + 0.6 / (1 - t) * delta.Y});
      break;
    }
    default: return false;
  }
  return true;
}

// Sorts a meeting of two segments into a touch or a crossing by the shape of the outline around X.
// When X is at the end of a segment the neighbouring segment supplies the other side, so a corner
// that only leans against the other outline is told from one that passes through it.
void TContourIterationIntersecting::ProcessMatch(const TCoordinatePoint& X, const TContourSegment& S1,
                                                 const TContourSegment& S2) {
  // A cross area around X on one segment: its neighbour points on both sides. A single point or
  // an undefined segment forms none, and the meeting is then taken as a crossing.
  auto area = [&X](const TContourSegment& S, TCrossArea& a) {
    if (S.SegmentType == stLine) {
      if (S.PointIsFirst(X))
        a = {S.GetPrevSegment().PointCloseToEnd(), X, S.GetPoint2()};
      else if (S.PointIsLast(X))
        a = {S.PointCloseToEnd(), X, S.GetNextSegment().PointCloseToStart()};
      else
        a = {S.GetPoint1(), X, S.GetPoint2()};
      return true;
    }
    if (S.SegmentType == stQuadratic || S.SegmentType == stCubic) {
      if (S.PointIsFirst(X)) {
        a = {S.GetPrevSegment().PointCloseToEnd(), X, S.PointCloseToStart()};
        return true;
      }
      if (S.PointIsLast(X)) {
        a = {S.PointCloseToEnd(), X, S.GetNextSegment().PointCloseToStart()};
        return true;
      }
    }
    return false;
  };
  TCrossArea a1, a2;
  const bool touching = area(S1, a1) && area(S2, a2) && TIntersecting::TouchingCrossAreas(a1, a2);
  if (touching) {
    if (TouchingPoints) fTouching.Add(*TouchingPoints, X);
  } else {
    // Set even when no list collects the points, since the walk's result and its early end depend
    // on it.
    Intersecting = true;
    if (TheIntersectingPoints) fIntersecting.Add(*TheIntersectingPoints, X);
  }
}

namespace {

// The box of a segment's points (its curve stays inside them), widened by a unit: two segments
// whose boxes are apart cannot meet, and the pair test skips them.
TDoubleRect SegmentReach(const TContourSegment& s) {
  TDoubleRect r{s.fPoint1.X, s.fPoint1.Y, s.fPoint1.X, s.fPoint1.Y};
  switch (s.SegmentType) {
    case stCubic: GrowBox(r, s.fPoint4); [[fallthrough]];
    case stQuadratic: GrowBox(r, s.fPoint3); [[fallthrough]];
    case stLine: GrowBox(r, s.fPoint2); break;
    case stPoint: break;
    // A segment of unknown shape gets a box that overlaps everything, so the pair test does not
    // skip it.
    case stUndefined: return {-1e300, -1e300, 1e300, 1e300};
  }
  return {r.Left - 1, r.Top - 1, r.Right + 1, r.Bottom + 1};
}

// Boxes that share just an edge are not apart. Together with the added unit this keeps close pairs
// in the exact test.
bool ReachesApart(const TDoubleRect& a, const TDoubleRect& b) {
  return a.Right < b.Left || b.Right < a.Left || a.Bottom < b.Top || b.Bottom < a.Top;
}

// Segment B follows segment A at their joint P. True when a line through P has A's other points
// strictly on one side and B's on the other: each curve lies in the hull of its points, so the
// two meet at P alone (which the crossing test leaves out anyway).
bool MeetOnlyAtJoint(const TContourSegment& A, const TContourSegment& B) {
  TCoordinatePoint a[4], b[4];
  const int32_t na = SegmentPointsOf(A, a), nb = SegmentPointsOf(B, b);
  // The last point of A must be exactly the first of B. A false result proves nothing about the
  // two; it merely sends the pair to the full test.
  if (na < 2 || nb < 2 || !a[na - 1].IsEqual(b[0])) return false;
  const TCoordinatePoint P = b[0];
  auto unit = [&P](const TCoordinatePoint& q, TCoordinatePoint& aUnit) {
    const double dx = q.X - P.X, dy = q.Y - P.Y, d = std::sqrt(dx * dx + dy * dy);
    if (!(d > 1e-9)) return false;
    aUnit = {dx / d, dy / d};
    return true;
  };
  TCoordinatePoint u, w;
  // A handle that lies on the joint gives no direction, so the question is left to the full test.
  if (!unit(a[na - 2], u) || !unit(b[1], w)) return false;
  // The difference of the two directions is normal to the line that separates them. With A coming
  // from (-10, 0) to the joint (0, 0) and B going to (10, 10), n is about (1.71, 0.71); A's point
  // gives -17.1 and B's gives 24.1, so the line separates them.
  const TCoordinatePoint n{w.X - u.X, w.Y - u.Y};
  // When both sides leave the joint in the same direction, as in a path folded back on itself, the
  // difference vanishes and no line can separate them.
  if (!(n.X * n.X + n.Y * n.Y > 1e-12)) return false;
  auto side = [&](const TCoordinatePoint& q) { return n.X * (q.X - P.X) + n.Y * (q.Y - P.Y); };
  for (int32_t k = 0; k < na - 1; ++k)
    if (!(side(a[k]) < -1e-7)) return false;
  for (int32_t k = 1; k < nb; ++k)
    if (!(side(b[k]) > 1e-7)) return false;
  return true;
}

}  // namespace

// Prepares what the crossing, location and redundancy tests need: the box, and each segment with
// its reach. The form is a snapshot and its segments refer back to this contour, so it is valid
// while the contour exists and is not changed.
TContour::TCrossingForm TContour::CrossingForm() const {
  TCrossingForm form;
  form.Box = CalculateFullBoundingBox();
  form.Segments.reserve(static_cast<size_t>(Count()));
  ForEachSegment([&](const TContourSegment& s, bool&) { form.Segments.emplace_back(s, SegmentReach(s)); });
  return form;
}

bool TContour::OverlapsWithContourInternally(const TContour& aContour, bool aFindAllIntersections,
                                            TCoordinateList* aIntersectingPoints,
                                            TCoordinateList* aTouchingPoints) const {
  if (!TIntersecting::OverlappingBoundingBoxesReal(CalculateFullBoundingBox(), aContour.CalculateFullBoundingBox()))
    return false;
  const TCrossingForm other = aContour.CrossingForm();
  // Tested against itself, a contour needs one form, which then serves as both sides.
  if (&aContour == this)
    return OverlapsWithContourInternally(aContour, other, other, aFindAllIntersections, aIntersectingPoints,
                                         aTouchingPoints);
  return OverlapsWithContourInternally(aContour, CrossingForm(), other, aFindAllIntersections, aIntersectingPoints,
                                       aTouchingPoints);
}

// Tests the segments of both contours pair by pair and returns whether they really cross. Touches
// go to their own list and do not make the result true. aOwn has to be the form of this contour
// and aOther that of aContour.
bool TContour::OverlapsWithContourInternally(const TContour& aContour, const TCrossingForm& aOwn,
                                            const TCrossingForm& aOther, bool aFindAllIntersections,
                                            TCoordinateList* aIntersectingPoints,
                                            TCoordinateList* aTouchingPoints) const {
  if (!TIntersecting::OverlappingBoundingBoxesReal(aOwn.Box, aOther.Box)) return false;
  TContourIterationIntersecting v;
  v.Init();
  v.Contour = &aContour;
  v.FindAllIntersections = aFindAllIntersections;
  v.TheIntersectingPoints = aIntersectingPoints;
  v.TouchingPoints = aTouchingPoints;
  const auto& others = aOther.Segments;
  TCoordinateList ex;  // the points a pair's test leaves out, kept for its room
  ex.reserve(4);
  const bool self = &aContour == this;
  // Against itself each pair of segments is met once: the walk's segments start at rising
  // indexes, so the walk over B starts at A's own place.
  auto walkA = [&](const TContourSegment& A, const TDoubleRect& reachA, bool& abortA, size_t aFrom) {
    v.Segment = A;
    for (auto it = others.begin() + static_cast<std::ptrdiff_t>(aFrom); it != others.end(); ++it) {
      const auto& other = *it;
      const TContourSegment& B = other.first;
      if (ReachesApart(reachA, other.second)) continue;
      [&] {
      ex.clear();
      if (B.Source == A.Source) {
        // A segment met with itself coincides along its whole length, which is no crossing.
        if (A.FirstIndex == B.FirstIndex) return;
        // Within one contour, neighbours share a joint: B may end where A starts, or start where A
        // ends. In a contour of two segments both are true, and the pair then has two joints and
        // may still cross between them.
        const bool before = A.FirstIndex == B.LastIndex, after = A.LastIndex == B.FirstIndex;
        // Neighbours that can meet only at their joint have nothing to find.
        if (before != after && (after ? MeetOnlyAtJoint(A, B) : MeetOnlyAtJoint(B, A))) return;
        // The shared joints are left out of the search, or each pair of neighbours would report a
        // meeting at its node.
        if (before) ex.push_back(A.fPoint1);
        if (after) ex.push_back(A.LastPoint());
      }
      // A node lying on the other outline is found through the segment that ends in it. Leaving
      // out the real starts keeps it from being reported a second time.
      if (!A.FirstPointVirtual()) ex.push_back(A.fPoint1);
      if (!B.FirstPointVirtual()) ex.push_back(B.fPoint1);
      const TSegmentType ta = A.SegmentType, tb = B.SegmentType;
      if (ta == stPoint || tb == stPoint) return;
      if (ta == stLine && tb == stLine) {
        TCoordinatePoint x;
        if (TIntersecting::IntersectingLines(A.ToLine(), B.ToLine(), &ex, x)) v.ProcessMatch(x, A, B);
        return;
      }
      if (ta == stLine || tb == stLine) {
        const TContourSegment& line = ta == stLine ? A : B;
        const TContourSegment& curve = ta == stLine ? B : A;
        TIntersectingLineBezier lb;
        if (curve.SegmentType == stQuadratic)
          TIntersecting::IntersectingBezierWithDoubleLine(curve.ToBezierRecQuadratic(), line.ToLine(), &ex,
                                                          v.TheIntersectingPoints, lb);
        else
          TIntersecting::IntersectingBezierCubicWithDoubleLine(curve.ToBezierRecCubic(), line.ToLine(), &ex,
                                                               v.TheIntersectingPoints, lb);
        // The line comes first here whichever contour it belongs to. ProcessMatch treats its two
        // segments alike, so the order has no effect on the result.
        for (const auto& m : lb.Match) v.ProcessMatch(m.CrossPoint, line, curve);
        return;
      }
      TIntersectingBeziers bz;
      const TContourSegment* first = &B;
      const TContourSegment* second = &A;
      if (ta == stQuadratic && tb == stQuadratic) {
        TIntersecting::IntersectingBeziers(B.ToBezierRecQuadratic(), A.ToBezierRecQuadratic(), &ex,
                                           v.TheIntersectingPoints, bz);
      } else if (ta == stCubic && tb == stCubic) {
        TIntersecting::IntersectingBeziersCubic(B.ToBezierRecCubic(), A.ToBezierRecCubic(), &ex, v.TheIntersectingPoints,
                                                bz);
      } else {
        // The mixed test wants the quadratic curve first and the cubic second, so the two are
        // swapped to fit.
        first = ta == stQuadratic ? &A : &B;
        second = ta == stQuadratic ? &B : &A;
        TIntersecting::IntersectingBezierQuadraticCubic(first->ToBezierRecQuadratic(), second->ToBezierRecCubic(), &ex,
                                                        v.TheIntersectingPoints, bz);
      }
      for (const auto& m : bz.Match) v.ProcessMatch(m.CrossPoint, *first, *second);
      }();
    }
    // Checked after all partners of A have been tested. A touch alone does not end the walk,
    // because a real crossing may still follow.
    if (v.Intersecting && !aFindAllIntersections) abortA = true;
  };
  bool abort = false;
  size_t place = 0;
  for (const auto& [A, reachA] : aOwn.Segments) {
    // Against itself the inner walk starts at A's own place, so the pair of segments 2 and 5 is
    // tested once and not again as 5 and 2.
    walkA(A, reachA, abort, self ? place++ : 0);
    if (abort) break;
  }
  return v.Intersecting;
}

bool TContour::SelfIntersecting(TCoordinateList* aIntersectingPoints) const {
  return OverlapsWithContourInternally(*this, true, aIntersectingPoints, nullptr);
}

// ==== editing ======================================================================================

// Point deletion and redundant-point removal of a contour.

void TContour::DeleteByFlag(TTrueTypePointFlag aFlag) {
  // Going from the end keeps the indexes of the points still to be looked at unchanged by the
  // deletions.
  for (int32_t i = Count() - 1; i >= 0; --i)
    if (Items(i)->Has(aFlag)) Delete(i);
}

void TContour::DeleteLastPointIfEqualToFirst() {
  if (EqualFirstLastOn()) Delete(Count() - 1);
}

namespace {

// Deletes the selected points from the highest index down, so that a deletion does not move those
// still waiting. One point is kept at least. The result says whether something was selected, which
// may be true even if the last point was kept.
bool DeleteSelected(TContour& c, TPointSelection& sel) {
  sel.SortByIndex();
  const auto& items = sel.Items();
  for (size_t k = items.size(); k-- > 0;)
    if (c.Count() > 1 && c.ValidIndex(items[k].PointIndex)) c.Delete(items[k].PointIndex);
  return sel.Count() > 0;
}

}  // namespace

// Removes points that the straight-run test finds needless, with both tolerances in force.
// RemoveRedundantPoints does the same but lets the caller switch the tolerance off for on-curve or
// off-curve points.
bool TContour::DeleteRedundantPoints(double aOn, double aOff) {
  TPointSelection sel;
  CheckRedundantPoints(-1, &sel, nullptr, true, true, aOn, aOff);
  return DeleteSelected(*this, sel);
}

bool TContour::RemoveRedundantPoints(bool AllowOnCurveDiagonals, bool AllowOffCurveDiagonals, double aOn,
                                     double aOff) {
  TPointSelection sel;
  CheckRedundantPoints(0, &sel, nullptr, AllowOnCurveDiagonals, AllowOffCurveDiagonals, aOn, aOff);
  return DeleteSelected(*this, sel);
}

// Deletes on-curve points that sit exactly in the middle between two off-curve neighbours. A
// quadratic outline implies such a point, so the shape does not change. The count is tested again
// in the loop because it shrinks, and at least two points are left.
void TContour::DeleteVirtualsEx() {
  if (fBezierCurve != bcQuadraticTTF) return;
  for (int32_t i = Count() - 1; i >= 0; --i) {
    if (i >= Count() || Count() < 3) continue;
    const TTrueTypePoint *a = RealPoint(i - 1), *p = Items(i), *b = RealPoint(i + 1);
    if (p->OnCurve && !a->OnCurve && !b->OnCurve && p->Coordinate.IsEqual(MidPoint(a->Coordinate, b->Coordinate)))
      Delete(i);
  }
}

// Replaces tiny, nearly straight curves by a single on-curve point in their middle. The control
// must be less than 6 units from both ends and less than 1 unit off the line between them.
void TContour::RemoveCloseOnOffOn() {
  if (Count() < 3) return;
  auto aligned = [](const TCoordinatePoint& a, const TCoordinatePoint& b) {
    return std::fabs(a.X - b.X) <= 1 || std::fabs(a.Y - b.Y) <= 1;
  };
  int32_t i = 0;
  while (i < Count() && Count() >= 3) {
    TTrueTypePoint *P = Items(i), *R = RealPoint(i + 1), *S = RealPoint(i + 2);
    bool collapse = P->OnCurve && !R->OnCurve && S->OnCurve && P->Coordinate.Distance(R->Coordinate) < 6 &&
                    R->Coordinate.Distance(S->Coordinate) < 6 &&
                    TIntersecting::DistancePointToLine(R->Coordinate, {P->Coordinate, S->Coordinate}) < 1;
    if (collapse) {
      // Looks for the nearest on-curve points on both sides, at most one time round. If one of
      // them is aligned with its end of the small curve to within a unit in X or Y, moving that
      // end would tilt a straight stem or bar, and the curve is kept.
      int32_t k = i - 1;
      while (k > i - Count() && !RealPoint(k)->OnCurve) --k;
      const TTrueTypePoint* before = RealPoint(k);
      k = i + 3;
      while (k < i + 3 + Count() && !RealPoint(k)->OnCurve) ++k;
      const TTrueTypePoint* after = RealPoint(k);
      if ((before != P && aligned(before->Coordinate, P->Coordinate)) ||
          (after != S && aligned(after->Coordinate, S->Coordinate)))
        collapse = false;
    }
    if (!collapse) {
      ++i;
      continue;
    }
    P->Coordinate = MidPoint(P->Coordinate, S->Coordinate);
    const int32_t r = RealIndex(i + 1), s = RealIndex(i + 2);
    // The higher index is deleted first, since the other order would shift it. The range may run
    // over the end of the list, so the two indexes need not be in order.
    Delete(std::max(r, s));
    Delete(std::min(r, s));
    // Points deleted at the front shift the list and can leave i past its end. Otherwise i stays,
    // and the merged point is tested again with its new neighbours.
    if (i >= Count()) i = 0;
  }
}


namespace {

bool Marked(const TTrueTypePoint* p) { return p->Has(ttpfMarkForDeletion); }

// Puts three points on one horizontal or vertical line, whichever they are closer to, at their
// rounded mean. Y values of 10, 11 and 13 give 34 / 3, rounded to 11. If all three already round
// to that value they keep their exact coordinates.
void AlignToRoundedMean(TTrueTypePoint* A, TTrueTypePoint* B, TTrueTypePoint* C) {
  const bool axisY = std::fabs(A->Coordinate.X - C->Coordinate.X) > std::fabs(A->Coordinate.Y - C->Coordinate.Y);
  auto get = [&](TTrueTypePoint* p) -> double& { return axisY ? p->Coordinate.Y : p->Coordinate.X; };
  const double m = static_cast<double>(RoundValue((get(A) + get(B) + get(C)) / 3));
  if (RoundValue(get(A)) == m && RoundValue(get(B)) == m && RoundValue(get(C)) == m) return;
  get(A) = get(B) = get(C) = m;
}

// Puts handle H on the vertical (or horizontal) through node B, keeping its distance and side.
void HandleToAxis(TTrueTypePoint* H, const TTrueTypePoint* B, bool vertical) {
  // The length is kept and not projected: a handle at (3, 4) from the node goes to (0, 5) on the
  // vertical. A handle level with the node is put on the positive side.
  const double len = H->Coordinate.Distance(B->Coordinate);
  if (vertical)
    H->Coordinate = {B->Coordinate.X, B->Coordinate.Y + (H->Coordinate.Y < B->Coordinate.Y ? -len : len)};
  else
    H->Coordinate = {B->Coordinate.X + (H->Coordinate.X < B->Coordinate.X ? -len : len), B->Coordinate.Y};
}

// Turns the handles at node B onto an axis. With one handle, the direction to the on-curve
// neighbour chooses the axis, so the handle continues that line; with two, the line from handle to
// handle chooses and both get the same one. Without handles nothing moves.
void AlignHandlesToAxis(TTrueTypePoint* A, TTrueTypePoint* B, TTrueTypePoint* C) {
  const TCoordinatePoint a = A->Coordinate, b = B->Coordinate, c = C->Coordinate;
  if (!A->OnCurve && C->OnCurve) {
    HandleToAxis(A, B, std::fabs(c.Y - b.Y) > std::fabs(c.X - b.X));
  } else if (A->OnCurve && !C->OnCurve) {
    HandleToAxis(C, B, std::fabs(a.Y - b.Y) > std::fabs(a.X - b.X));
  } else if (!A->OnCurve && !C->OnCurve) {
    const bool vertical = std::fabs(c.Y - a.Y) > std::fabs(c.X - a.X);
    HandleToAxis(A, B, vertical);
    HandleToAxis(C, B, vertical);
  }
}

// Moves B to the foot of its perpendicular on the line from A to C, so that the three lie in line.
// Shifts of up to half a unit in both directions are skipped, which keeps points from creeping
// when the step is repeated.
void DropPerpendicular(const TTrueTypePoint* A, TTrueTypePoint* B, const TTrueTypePoint* C) {
  const TCoordinatePoint a = A->Coordinate, b = B->Coordinate, c = C->Coordinate;
  const TCoordinatePoint dir{a.Y - c.Y, c.X - a.X};
  TCoordinatePoint f;
  bool sameLine = false;
  if (!TIntersecting::IntersectingFullLines({a, c}, {b, {b.X + dir.X, b.Y + dir.Y}}, f, sameLine)) return;
  if (std::fabs(f.X - b.X) <= 0.5 && std::fabs(f.Y - b.Y) <= 0.5) return;
  B->Coordinate = f;
}

void SnapToLine(const TCoordinatePoint& a, TTrueTypePoint* P, const TCoordinatePoint& c) {
  P->Coordinate = TIntersecting::ClosestPointOnLine({a, c}, P->Coordinate);
}

}  // namespace

// Looks at windows of five points with the candidate in the middle, wrapping around the ring. The
// decision needs the neighbours on both sides and the kinds of all five points.
void TContour::DeleteRedundantOnBetweenOffs() {
  if (Count() < 3) return;
  for (int32_t i = Count() - 1; i >= 0; --i) {
    if (i >= Count() || Count() < 3) continue;
    TCoordinatePoint pts[5];
    bool on[5];
    for (int k = 0; k < 5; ++k) {
      pts[k] = RealPoint(i - 2 + k)->Coordinate;
      on[k] = RealPoint(i - 2 + k)->OnCurve;
    }
    if (TIntersecting::IsRedundantOnBetweenOffs(pts, on)) Delete(i);
  }
}

// An empty contour reports that all its points are marked, because zero equals its count. Callers
// can then drop it together with the fully marked ones.
TContourDeletionState TContour::ContourDeletionState() const {
  int32_t n = 0;
  for (const TTrueTypePoint* p : fItems) n += Marked(p);
  if (n == Count()) return cdsAll;
  return n > 0 ? cdsSome : cdsNone;
}

// Marks further points so that a cubic contour still has at most two handles between nodes once
// the marked ones are gone. For each marked point it looks at the two nearest unmarked points on
// both sides and gives up the handles that are left over. Quadratic contours need none of this.
void TContour::DeleteSelectedPointsPrepare() {
  if (fBezierCurve != bcCubicCFF || Count() == 0) return;
  int32_t i = 0;
  while (i < Count()) {
    bool marked = false;
    if (Marked(Items(i))) {
      int32_t p1, p2, n1, n2;
      if (PreviousNotMarkedForDeletion(i, p1) && PreviousNotMarkedForDeletion(p1, p2) &&
          NextNotMarkedForDeletion(i, n1) && NextNotMarkedForDeletion(n1, n2)) {
        TTrueTypePoint *P1 = RealPoint(p1), *P2 = RealPoint(p2), *N1 = RealPoint(n1), *N2 = RealPoint(n2);
        if (P1->OnCurve) {
          // A handle that sits on the following point has no length. With the node before it gone,
          // it would stay behind as a lone handle.
          if (!N1->OnCurve && N1->Coordinate.IsEqual(N2->Coordinate)) {
            N1->MarkForDeletion();
            marked = true;
          }
        } else if (!N1->OnCurve) {
          // Two handles on each side of the gap would leave four in a row. The inner ones go and
          // the outer ones stay, as they belong to the nodes that remain.
          if (!P2->OnCurve) {
            P1->MarkForDeletion();
            marked = true;
          }
          if (!N2->OnCurve) {
            N1->MarkForDeletion();
            marked = true;
          }
        } else if (P2->Coordinate.IsEqual(P1->Coordinate)) {
          P1->MarkForDeletion();
          marked = true;
        }
      }
    }
    // After a mark the same point is looked at again, because its nearest unmarked neighbours have
    // changed. A mark uses up an unmarked point, so the loop ends.
    if (!marked) ++i;
  }
}

// Deletes the marked points. With aSmart the curves on both sides of a deleted node are first
// replaced by one curve close to the old shape. For the handles to pair up in cubic contours,
// DeleteSelectedPointsPrepare and the flags from InitFlags should be in place before.
void TContour::DeleteSelectedPointsPerform(bool aSmart, double aMargin) {
  auto P = [&](int32_t i, int32_t k) { return RealPoint(i + k); };
  auto mid = [](const TTrueTypePoint* a, const TTrueTypePoint* b) { return MidPoint(a->Coordinate, b->Coordinate); };
  auto on = [](const TTrueTypePoint* p) { return p->OnCurve; };
  if (aSmart && fBezierCurve == bcCubicCFF && Count() > 0) {
    int32_t i = 0;
    while (i < Count() && Count() >= 7) {
      TTrueTypePoint* p[7];
      for (int k = 0; k < 7; ++k) p[k] = P(i, k);
      // Seven points hold two cubics that meet in a deleted node, with the inner handles marked
      // too. If a joined curve is found, the outer handles p[1] and p[5] take its shape and the
      // middle three go at once.
      if (on(p[0]) && !on(p[1]) && !on(p[2]) && Marked(p[2]) && on(p[3]) && Marked(p[3]) && !on(p[4]) &&
          Marked(p[4]) && !on(p[5]) && on(p[6])) {
        const TCubicJoin J = JoinCubics(p[0]->Coordinate, p[1]->Coordinate, p[2]->Coordinate, p[3]->Coordinate,
                                        p[4]->Coordinate, p[5]->Coordinate, p[6]->Coordinate, true, aMargin);
        if (J.Found) {
          p[1]->Coordinate = ClampPointToFontRange(J.ControlPoint1);
          p[5]->Coordinate = ClampPointToFontRange(J.ControlPoint2);
          p[2]->MarkProcessed();
          p[3]->MarkProcessed();
          p[4]->MarkProcessed();
          DeleteByFlag(ttpfProcessed);
          // The same start is tried again, so that several deleted nodes in a row are merged into
          // one curve step by step.
          continue;
        }
      } else if (on(p[0]) && !Marked(p[0]) && on(p[1]) && Marked(p[1]) && !on(p[2]) && !Marked(p[2]) &&
                 !on(p[3]) && !Marked(p[3]) && on(p[4]) && !Marked(p[4])) {
        const TCoordinatePoint m = mid(p[0], p[1]);
        const TCubicJoin J = JoinCubics(p[0]->Coordinate, m, m, p[1]->Coordinate, p[2]->Coordinate, p[3]->Coordinate,
                                        p[4]->Coordinate, true, aMargin);
        if (J.Found) {
          p[2]->Coordinate = ClampPointToFontRange(J.ControlPoint1);
          p[3]->Coordinate = ClampPointToFontRange(J.ControlPoint2);
        }
      } else if (on(p[0]) && !Marked(p[0]) && !on(p[1]) && !Marked(p[1]) && !on(p[2]) && !Marked(p[2]) &&
                 on(p[3]) && Marked(p[3]) && on(p[4]) && !Marked(p[4])) {
        const TCoordinatePoint m = mid(p[3], p[4]);
        const TCubicJoin J = JoinCubics(p[0]->Coordinate, p[1]->Coordinate, p[2]->Coordinate, p[3]->Coordinate, m, m,
                                        p[4]->Coordinate, true, aMargin);
        if (J.Found) {
          p[1]->Coordinate = ClampPointToFontRange(J.ControlPoint1);
          p[2]->Coordinate = ClampPointToFontRange(J.ControlPoint2);
        }
      }
      ++i;
    }
  } else if (aSmart && fBezierCurve == bcQuadraticTTF && Count() > 0) {
    // Writes the implied points out, so that each curve has real ends and the windows below can be
    // read plainly. They carry the deletion mark, and those not used by a join disappear again
    // further down.
    FixOffOff();
    int32_t i = 0;
    while (i < Count() && Count() >= 5) {
      TTrueTypePoint* p[5];
      for (int k = 0; k < 5; ++k) p[k] = P(i, k);
      // The exception is a point that FixOffOff has just put in between two controls that both
      // stay. It was not chosen for deletion, and joining there would alter a curve nobody
      // touched.
      if (!on(p[1]) && on(p[2]) && Marked(p[2]) && !on(p[3]) &&
          !(p[2]->IsVirtual() && !Marked(p[1]) && !Marked(p[3]))) {
        const TQuadraticJoin J = EstimateQuadraticJoin(p[0]->Coordinate, p[1]->Coordinate, p[2]->Coordinate,
                                                       p[3]->Coordinate, p[4]->Coordinate);
        if (J.Found) {
          p[1]->Include(ttpfMarkForDeletion);
          p[1]->MarkProcessed();
          p[3]->Include(ttpfMarkForDeletion);
          p[3]->MarkProcessed();
          p[2]->Coordinate = ClampPointToFontRange(J.ControlPoint);
          // The deleted node itself becomes the single control of the joined curve, and both old
          // controls go. Clearing its flags also clears the deletion mark, without which the final
          // sweep would remove the new control.
          p[2]->OnCurve = false;
          p[2]->Flags = 0;
          DeleteByFlag(ttpfProcessed);
          continue;
        }
      } else if (on(p[0]) && on(p[1]) && Marked(p[1]) && !on(p[2])) {
        // The line before the curve is taken as a quadratic with its control in the middle. The
        // curve's own control receives the result, and the marked node goes with the final sweep.
        const TQuadraticJoin J = EstimateQuadraticJoin(p[0]->Coordinate, mid(p[0], p[1]), p[1]->Coordinate,
                                                       p[2]->Coordinate, p[3]->Coordinate);
        if (J.Found) p[2]->Coordinate = ClampPointToFontRange(J.ControlPoint);
      } else if (!on(p[1]) && on(p[2]) && Marked(p[2]) && on(p[3])) {
        const TQuadraticJoin J = EstimateQuadraticJoin(p[0]->Coordinate, p[1]->Coordinate, p[2]->Coordinate,
                                                       mid(p[2], p[3]), p[3]->Coordinate);
        if (J.Found) p[1]->Coordinate = ClampPointToFontRange(J.ControlPoint);
      }
      ++i;
    }
  }
  DeleteByFlag(ttpfMarkForDeletion);
  // A cubic needs two handles, and a deletion may have left one. The missing handle is added with
  // zero length at the node that lost its own.
  if (fBezierCurve != bcCubicCFF || Count() < 3) return;
  for (int32_t i = Count() - 1; i >= 0; --i) {
    if (i >= Count()) continue;
    const TTrueTypePoint *a = RealPoint(i - 1), *b = Items(i), *c = RealPoint(i + 1);
    if (!(a->OnCurve && !b->OnCurve && c->OnCurve)) continue;
    // The flag from InitFlags tells that a had a handle on this side before the deletion, so the
    // one left over is a's and c gets the new one. Otherwise it is checked whether the remaining
    // handle belongs to c.
    if (a->Has(ttpfNextIsOff))
      InsertNewCoordinatePoint(i + 1, c->Coordinate, false);
    else if (c->Has(ttpfPrevIsOff))
      InsertNewCoordinatePoint(i, a->Coordinate, false);
  }
}

// Sets flags on the points around each node that say what should follow a move: alignment, a
// common direction (G1) or a mirrored handle (C1). It changes no coordinates. It has to run before
// TransformSelectedPointsPerform, which reads the flags once the original geometry has gone.
void TContour::TransformSelectedPointsPrepare(TPointActions aActions) {
  const int32_t n = Count();
  if (n < 3) return;
  auto has = [&](TPointAction a) { return (aActions & ActionOf(a)) != 0; };
  auto sel = [](const TTrueTypePoint* p) { return p->Has(ttpfSelected); };
  const bool cubic = fBezierCurve == bcCubicCFF;
  for (int32_t i = 0; i < n; ++i) {
    TTrueTypePoint *A = RealPoint(i), *B = RealPoint(i + 1), *C = RealPoint(i + 2);
    const int32_t bIndex = RealIndex(i + 1);
    if (B->OnCurve && (sel(A) || sel(B) || sel(C))) {
      if (JoinSmoothness(A->Coordinate, B->Coordinate, C->Coordinate) != 0) B->Include(ttpIsSmooth);
      // AngleAtIndex gives 180 where the path runs straight on, so this takes the nodes that bend
      // by less than 30 degrees. Sharper corners are meant to stay corners.
      if (std::fabs(AngleAtIndex(bIndex) - 180) < 30) {
        if (has(paForceAlign) && AlmostHorizontalOrVerticalAtIndex(bIndex)) {
          if (!A->OnCurve && (sel(A) || sel(B))) {
            A->Include(ttpfAlign);
            B->Include(ttpfAlign);
            C->Include(ttpfAlign);
          }
          if (!C->OnCurve && (sel(C) || sel(B))) {
            A->Include(ttpfAlign);
            B->Include(ttpfAlign);
            C->Include(ttpfAlign);
          }
        } else if (has(paForceAlign) || has(paSetForceG1)) {
          if (!cubic) {
            B->Include(ttpfG1);
          } else if (A->OnCurve || C->OnCurve || !(sel(A) || sel(B) || sel(C))) {
            if (!A->OnCurve && (sel(A) || sel(B))) A->Include(ttpfG1);
            if (!C->OnCurve && (sel(C) || sel(B))) C->Include(ttpfG1);
          } else if (sel(B) || (sel(A) && sel(C))) {
            A->Include(ttpfG1BS);
            C->Include(ttpfG1BS);
          } else {
            (sel(A) ? A : C)->Include(ttpfG1);
          }
        }
      }
    }
    if (cubic && !A->OnCurve && B->OnCurve && !C->OnCurve) {
      // One of the two handles is being dragged while the node stays. H is the other one, and it
      // has to follow if the joint is to stay smooth.
      if (!sel(B) && (sel(A) != sel(C))) {
        TTrueTypePoint* H = sel(A) ? C : A;
        if (has(paMoveForceC1)) {
          H->Include(ttpfC1);
        } else {
          // The present joint limits what is kept: a result of 1 can keep a common direction, and
          // 2 can keep the mirrored handle as well. A joint that is not smooth changes only when
          // G1 is forced.
          switch (JoinSmoothness(A->Coordinate, B->Coordinate, C->Coordinate)) {
            case 1:
              if (has(paMoveForceG1) || has(paKeepG1)) H->Include(ttpfG1);
              break;
            case 2:
              if (has(paKeepC1))
                H->Include(ttpfC1);
              else if (has(paMoveForceG1))
                H->Include(ttpfG1);
              break;
            default:
              if (has(paMoveForceG1)) H->Include(ttpfG1);
          }
        }
      } else if (sel(B) && !has(paSet)) {
        if (has(paMoveForceC1)) {
          A->Include(ttpfC1BS);
          C->Include(ttpfC1BS);
        } else if (has(paMoveForceG1)) {
          A->Include(ttpfG1BS);
          C->Include(ttpfG1BS);
        } else if (!sel(A) && !sel(C) && !has(paForceAlign) && !has(paKeepOnInLine) &&
                   (has(paKeepG1) || has(paKeepC1))) {
          // Selecting both handles makes them move by the same offset as the node, which keeps the
          // joint as it is without a correction afterwards.
          A->Include(ttpfSelected);
          C->Include(ttpfSelected);
        }
      }
    }
  }
}

// Moves the selected points and then restores what the flags ask for, in a fixed order: positions,
// point kinds, alignment, smoothness, and sliding along a line. Later steps build on the places
// set by earlier ones, so the order matters.
void TContour::TransformSelectedPointsPerform(double aOffsetX, double aOffsetY, TPointActions aActions) {
  auto has = [&](TPointAction a) { return (aActions & ActionOf(a)) != 0; };
  const int32_t n = Count();
  if (n == 0) return;
  // Keeps the outline as it was before the move. The sliding step at the end needs the old handle
  // directions.
  TContour before(fBezierCurve);
  before.Assign(*this);
  const bool cubic = fBezierCurve == bcCubicCFF;
  for (TTrueTypePoint* p : fItems) {
    if (!p->Has(ttpfSelected)) continue;
    // With a set action the offset is an absolute position. If just one axis is set the other
    // keeps its value, because the relative move applies only when neither is set.
    if (has(paSetPosX)) p->Coordinate.X = aOffsetX;
    if (has(paSetPosY)) p->Coordinate.Y = aOffsetY;
    if (!has(paSetPosX) && !has(paSetPosY)) {
      p->Coordinate.X += aOffsetX;
      p->Coordinate.Y += aOffsetY;
    }
    if (has(paSetForceRound)) p->Coordinate = {double(RoundValue(p->Coordinate.X)), double(RoundValue(p->Coordinate.Y))};
  }
  for (int32_t i = 0; i < n; ++i) {
    TTrueTypePoint *A = RealPoint(i), *B = RealPoint(i + 1), *C = RealPoint(i + 2);
    if (has(paSetOnCurve) && B->Has(ttpfSelected) && !B->OnCurve) {
      if (!cubic) {
        B->OnCurve = true;
      } else {
        if (A->OnCurve) B->Coordinate = A->Coordinate;
        if (C->OnCurve) B->Coordinate = C->Coordinate;
      }
    } else if (has(paSetOffCurve) && B->Has(ttpfSelected) && B->OnCurve && !cubic) {
      B->OnCurve = false;
    }
  }
  if (has(paForceAlign)) {
    // Lines are aligned before handles, so that the handles line up with nodes that are already in
    // their final place.
    for (int32_t i = 0; i < n; ++i) {
      TTrueTypePoint *P = RealPoint(i), *Q = RealPoint(i + 1);
      if (!(P->OnCurve && Q->OnCurve && P->Has(ttpfAlign) && Q->Has(ttpfAlign))) continue;
      const TCoordinatePoint M = MidPoint(P->Coordinate, Q->Coordinate);
      const double d = P->Coordinate.Distance(Q->Coordinate);
      // Turns the line about its middle onto the nearer axis and keeps its length. From (0, 0) to
      // (100, 4) the length is 100.08, and the ends become (-0.04, 2) and (100.04, 2).
      if (std::fabs(Q->Coordinate.Y - P->Coordinate.Y) <= std::fabs(Q->Coordinate.X - P->Coordinate.X)) {
        const double px = Q->Coordinate.X <= P->Coordinate.X ? M.X + d / 2 : M.X - d / 2;
        const double qx = Q->Coordinate.X <= P->Coordinate.X ? M.X - d / 2 : M.X + d / 2;
        P->Coordinate = {px, M.Y};
        Q->Coordinate = {qx, M.Y};
      } else {
        const double py = Q->Coordinate.Y <= P->Coordinate.Y ? M.Y + d / 2 : M.Y - d / 2;
        const double qy = Q->Coordinate.Y <= P->Coordinate.Y ? M.Y - d / 2 : M.Y + d / 2;
        P->Coordinate = {M.X, py};
        Q->Coordinate = {M.X, qy};
      }
    }
    for (int32_t i = 0; i < n; ++i) {
      TTrueTypePoint *A = RealPoint(i), *B = RealPoint(i + 1), *C = RealPoint(i + 2);
      if (!B->OnCurve || (A->OnCurve && C->OnCurve)) continue;
      if (!(A->Has(ttpfAlign) && B->Has(ttpfAlign) && C->Has(ttpfAlign))) continue;
      if (cubic)
        AlignHandlesToAxis(A, B, C);
      else
        AlignToRoundedMean(A, B, C);
    }
  }
  for (int32_t i = 0; i < n; ++i) {
    TTrueTypePoint *A = RealPoint(i), *B = RealPoint(i + 1), *C = RealPoint(i + 2);
    if (cubic && !A->OnCurve && B->OnCurve && !C->OnCurve) {
      // Both handles first move along with the node and are then averaged with each other's
      // reflection, which makes them mirror images. With the node at 0 and handles at -10 and 20
      // on one axis, the reflections are -20 and 10, and the results -15 and 15.
      if (A->Has(ttpfC1BS) && C->Has(ttpfC1BS)) {
        A->Coordinate.X += aOffsetX;
        A->Coordinate.Y += aOffsetY;
        C->Coordinate.X += aOffsetX;
        C->Coordinate.Y += aOffsetY;
        // Both reflections are taken before either handle changes; otherwise the second would be
        // averaged with a handle that was already corrected.
        const TCoordinatePoint ra = ReflectPoint(B->Coordinate, C->Coordinate),
                               rc = ReflectPoint(B->Coordinate, A->Coordinate);
        A->Coordinate = MidPoint(A->Coordinate, ra);
        C->Coordinate = MidPoint(C->Coordinate, rc);
      } else if (A->Has(ttpfG1BS) && C->Has(ttpfG1BS)) {
        A->Coordinate.X += aOffsetX;
        A->Coordinate.Y += aOffsetY;
        C->Coordinate.X += aOffsetX;
        C->Coordinate.Y += aOffsetY;
        const TCoordinatePoint ma = MirrorHandleAtLength(A->Coordinate, B->Coordinate, C->Coordinate),
                               mc = MirrorHandleAtLength(C->Coordinate, B->Coordinate, A->Coordinate);
        A->Coordinate = MidPoint(A->Coordinate, ma);
        C->Coordinate = MidPoint(C->Coordinate, mc);
      } else {
        if (A->Has(ttpfC1)) A->Coordinate = ReflectPoint(B->Coordinate, C->Coordinate);
        if (C->Has(ttpfC1)) C->Coordinate = ReflectPoint(B->Coordinate, A->Coordinate);
      }
    }
    if (cubic && B->OnCurve) {
      if (A->Has(ttpfG1)) A->Coordinate = MirrorHandleAtLength(A->Coordinate, B->Coordinate, C->Coordinate);
      if (C->Has(ttpfG1)) C->Coordinate = MirrorHandleAtLength(C->Coordinate, B->Coordinate, A->Coordinate);
    }
    // A quadratic node has no handles of its own to turn, so the node is moved onto the line
    // between its neighbours.
    if (!cubic && B->Has(ttpfG1)) DropPerpendicular(A, B, C);
  }
  if (has(paKeepOnInLine) && cubic) {
    for (int32_t i = 0; i < n; ++i) {
      TTrueTypePoint *A = RealPoint(i), *B = RealPoint(i + 1), *C = RealPoint(i + 2);
      if (!(!A->OnCurve && B->OnCurve && !C->OnCurve)) continue;
      const bool sa = A->Has(ttpfSelected), sb = B->Has(ttpfSelected), sc = C->Has(ttpfSelected);
      if (sa && !sb && !sc) {
        // A handle at a smooth node slides on the line through the node and the opposite handle.
        // At a corner it slides along its own old direction, which is read from the copy because
        // the handle has already moved.
        if (B->Has(ttpIsSmooth))
          SnapToLine(B->Coordinate, A, C->Coordinate);
        else
          SnapToLine(before.RealPoint(i)->Coordinate, A, B->Coordinate);
      } else if (!sa && sb && !sc) {
        // A node dragged alone slides on the line between its handles, so the joint keeps its
        // direction.
        SnapToLine(A->Coordinate, B, C->Coordinate);
      } else if (!sa && !sb && sc) {
        if (B->Has(ttpIsSmooth))
          SnapToLine(A->Coordinate, C, B->Coordinate);
        else
          SnapToLine(before.RealPoint(i + 2)->Coordinate, C, B->Coordinate);
      }
    }
  }
}

// ==== repair =======================================================================================

// Contour repair and normalisation: duplicate knots, redundant and suspicious points, implied and
// missing points, start points, splitting curves and corner extension.

struct TContour::TRedundantOptions {
  bool AllowOnCurveDiagonals = false, AllowOffCurveDiagonals = false;
  // These distances have an effect only when the matching Allow switch is on. Without it a point
  // must lie within 0.01 units of the line to count as redundant.
  double MaxOn = 0, MaxOff = 0;
  bool Integral = false;  // every point lies on whole units: the rounded walk would repeat the plain one
};

namespace {

bool RoundedEqual(const TTrueTypePoint* a, const TTrueTypePoint* b) {
  return TIntersecting::SameRoundedPoint(a->Coordinate, b->Coordinate);
}

double Dist(const TCoordinatePoint& a, const TCoordinatePoint& b) { return std::hypot(a.X - b.X, a.Y - b.Y); }

}  // namespace

// Reports off-curve points that fall on the same rounded place as a neighbour. A reported point is
// not taken as the next point's predecessor, so in a run of equal points the later ones are still
// compared with the last one that was kept. Indexes are reported from 0 to n - 1.
void TContour::CheckDuplicateKnots(int32_t aElementIndex, TPointSelection* aDuplicateKnots) const {
  const int32_t n = Count();
  if (fBezierCurve != bcQuadraticTTF || n <= 2) return;
  const TTrueTypePoint* P = Last();
  const TTrueTypePoint* C = First();
  for (int32_t i = 1; i <= n; ++i) {
    const TTrueTypePoint* N = fItems[static_cast<size_t>(i % n)];
    const bool selected = !C->OnCurve && (!P->OnCurve || !N->OnCurve) && (RoundedEqual(C, P) || RoundedEqual(C, N));
    if (selected) {
      if (aDuplicateKnots) aDuplicateKnots->AddSelection(aElementIndex, i - 1);
    } else {
      P = C;
    }
    C = N;
  }
}

// Two controls on the same place imply an on-curve point at that place. This writes the point out
// and removes the doubled control while keeping the path through it. Returns whether something was
// changed.
bool TContour::FixDuplicateKnots() {
  if (fBezierCurve != bcQuadraticTTF || Count() < 3) return false;
  bool result = false;
  for (int32_t i = Count() - 1; i >= 0; --i) {
    TTrueTypePoint* P = RealPoint(i - 2);
    TTrueTypePoint* C = RealPoint(i - 1);
    TTrueTypePoint* N = RealPoint(i);
    if (!C->OnCurve && !N->OnCurve && RoundedEqual(C, N)) {
      if (P->OnCurve) {
        // With a node before the pair, the first control can turn into the on-curve point: the
        // curve towards it was a straight line already.
        C->OnCurve = true;
      } else {
        // With another control before the pair, the curve from P ends in the middle between P and
        // N. C moves there as a real point, and a new on-curve point takes C's old place.
        InsertNewCoordinatePoint(IndexOf(N), C->Coordinate, true);
        C->Coordinate = MidPoint(P->Coordinate, N->Coordinate);
        C->OnCurve = true;
      }
      result = true;
    } else if (!P->OnCurve && !C->OnCurve && RoundedEqual(P, C)) {
      if (N->OnCurve) {
        C->OnCurve = true;
      } else {
        InsertNewCoordinatePoint(IndexOf(C), C->Coordinate, true);
        C->Coordinate = MidPoint(P->Coordinate, N->Coordinate);
        C->OnCurve = true;
      }
      result = true;
    } else if (!C->OnCurve && !N->OnCurve && RoundedEqual(C, P)) {
      C->Coordinate = MidPoint(P->Coordinate, N->Coordinate);
      C->OnCurve = true;
      result = true;
    } else if (!P->OnCurve && !C->OnCurve && RoundedEqual(C, N)) {
      C->Coordinate = MidPoint(P->Coordinate, N->Coordinate);
      C->OnCurve = true;
      result = true;
    }
  }
  return result;
}

// Finds how far a straight line can be drawn from the first on-curve point at or after a. The run
// grows from one on-curve point to the next while the points skipped stay close to the line.
// PassedStop tells the caller that an end met stop, so a walk round the contour can finish.
TStraightRun TContour::FindStraightRun(int32_t a, int32_t stop, bool rounded, const TRedundantOptions& o) const {
  TStraightRun r;
  r.Clear();
  r.StartIndex = r.EndIndex = a;
  auto at = [&](int32_t i) {
    const TCoordinatePoint& p = fItems[static_cast<size_t>(i)]->Coordinate;
    return rounded ? TIntersecting::RoundPoint(p) : p;
  };
  const int32_t s = NextOnCurveIndex(a);
  if (s < 0) {
    r.PassedStop = true;
    return r;
  }
  r.StartIndex = s;
  int32_t e = NextOnCurveIndex(a + 1);
  r.EndIndex = e;
  if (e == stop) r.PassedStop = true;
  // A single on-curve point meets itself at once and forms no run.
  if (s == e) return r;
  const int32_t n = Count();
  // Every point between the ends is measured against the line over the whole run and not against
  // the previous piece. A slow curve made of many short, nearly straight steps therefore does not
  // pass as straight.
  auto lineOK = [&](int32_t from, int32_t to) {
    const TLineDouble L{at(from), at(to)};
    for (int32_t k = (from + 1) % n; k != to; k = (k + 1) % n) {
      const double d = TIntersecting::DistancePointToLine(at(k), L);
      if (d < 0.01) continue;
      if (fItems[static_cast<size_t>(k)]->OnCurve) {
        if (!(o.AllowOnCurveDiagonals && d <= o.MaxOn)) return false;
      } else if (!(o.AllowOffCurveDiagonals && d <= o.MaxOff)) {
        return false;
      }
    }
    return true;
  };
  if (lineOK(s, e)) {
    r.Found = true;
    for (int32_t guard = 0; guard <= n; ++guard) {
      r.EndIndex = e;
      if (e == stop) r.PassedStop = true;
      e = NextOnCurveIndex(e + 1);
      // The end saved in r is the last one that passed; e has already moved on to the one that
      // failed or has come round to the start.
      if (e == s || !lineOK(s, e)) break;
    }
  }
  r.EndsCoincide = fItems[static_cast<size_t>(r.StartIndex)]->Coordinate.IsEqual(fItems[static_cast<size_t>(r.EndIndex)]->Coordinate);
  return r;
}

// Looks for the run in the exact and in the rounded coordinates, since points can be in line in
// one and not in the other. The rounded run is taken when it alone exists, when it closes on
// itself, or when it ends elsewhere and is at least as long.
TStraightRun TContour::FindRedundantRun(int32_t a, int32_t stop, const TRedundantOptions& o) const {
  const TStraightRun r0 = FindStraightRun(a, stop, false, o);
  if (o.Integral) return r0;
  const TStraightRun r1 = FindStraightRun(a, stop, true, o);
  auto span = [this](const TStraightRun& r) {
    // Length of a run in points, over the end of the list if needed: with 10 points from 8 to 1 it
    // is 10 - 8 + 1 = 3.
    return r.StartIndex <= r.EndIndex ? r.EndIndex - r.StartIndex : Count() - r.StartIndex + r.EndIndex;
  };
  if (!r0.Found && r1.Found) return r1;
  if (r0.Found && r1.Found && !r0.EndsCoincide &&
      (r1.EndsCoincide || (r0.EndIndex != r1.EndIndex && span(r1) >= span(r0))))
    return r1;
  return r0;
}

void TContourIterationCheckRedundantPointsCubic::SetSuspiciousPoint(int32_t aIndex) {
  ++SuspiciousPointCount;
  if (SuspiciousPoints) SuspiciousPoints->AddSelection(ContourIndex, aIndex);
}

namespace {

double LineDist(const TCoordinatePoint& p, const TCoordinatePoint& a, const TCoordinatePoint& b) {
  return TIntersecting::DistancePointToLine(p, TLineDouble{a, b});
}

// The joint test of a curve end against a neighbouring line: Q is the curve's nearest point to the
// line's far end.
template <class Nearest>
bool SuspiciousJoint(const TCoordinatePoint& far, const TCoordinatePoint& l0, const TCoordinatePoint& l1,
                     const TCoordinatePoint& end, Nearest nearest) {
  // Finds a neighbouring line that folds back over the curve's handle: its far end lies almost on
  // the handle and within its box. The curve must also pass close to that end, at a place that is
  // neither on the handle line nor the joint itself.
  if (!(LineDist(far, l0, l1) < 0.2)) return false;
  if (!TIntersecting::PointInRectMargin(TIntersecting::MakeBoundingBox(l0, l1), far, 0.5)) return false;
  TCoordinatePoint Q;
  double d;
  if (!nearest(far, Q, d) || !(d < 2)) return false;
  return LineDist(Q, l0, l1) > 0.001 && Dist(Q, end) > 0.001;
}

void SuspiciousStep(TContourIterationCheckRedundantPointsCubic& v, const TContourSegment& seg) {
  TContourSegment s = seg;
  if (v.PointsRounded) s.RoundAll();
  if (s.SegmentType == stQuadratic) {
    const TBezierQuadratic q = s.ToBezierRecQuadratic();
    const TCoordinatePoint &A = q.PointA, &B = q.PointB, &C = q.PointC;
    // The control lies almost on the chord but beyond one of its ends, so the curve runs out and
    // comes back. With ends at 0 and 10 and the control at 20, 10.5 is less than 20 and the
    // control is reported.
    if (LineDist(B, A, C) < 0.5 && Dist(A, C) + 0.5 < std::max(Dist(A, B), Dist(B, C))) {
      v.SetSuspiciousPoint(s.OffsetFromFirstIndex(1));
      return;
    }
    auto nearest = [&q](const TCoordinatePoint& p, TCoordinatePoint& Q, double& d) {
      const auto r = TIntersecting::FindNearestPointOnBezier(q, p, 0, 1, {});
      Q = r.PointOnCurve;
      d = r.Distance;
      return r.Found;
    };
    // In a quadratic contour the segment before is a line only when the points at and before the
    // start are both on the curve, and the one after only when the two after the control point
    // are: the neighbours are formed only then.
    const TContour& c = *s.Source;
    const int32_t i = s.FirstIndex;
    if (c.RealPoint(i - 1)->OnCurve && c.RealPoint(i)->OnCurve) {
      const TContourSegment P = s.GetPrevSegment();
      if (P.SegmentType == stLine && !TIntersecting::SamePointEx(P.fPoint1, P.fPoint2) &&
          SuspiciousJoint(P.fPoint1, A, B, A, nearest)) {
        v.SetSuspiciousPoint(s.FirstIndex);
        return;
      }
    }
    if (c.RealPoint(i + 2)->OnCurve && c.RealPoint(i + 3)->OnCurve) {
      const TContourSegment N = s.GetNextSegment();
      if (N.SegmentType == stLine && SuspiciousJoint(N.fPoint2, B, C, C, nearest))
        v.SetSuspiciousPoint(s.OffsetFromFirstIndex(2));
    }
  } else if (s.SegmentType == stCubic) {
    const TBezierCubic c = s.ToBezierRecCubic();
    const TCoordinatePoint &A = c.PointA, &B = c.PointB, &C = c.PointC, &D = c.PointD;
    bool fired = false;
    if (LineDist(B, A, D) < 0.5 && Dist(A, D) + 0.5 < std::max(Dist(A, B), Dist(B, D))) {
      v.SetSuspiciousPoint(s.OffsetFromFirstIndex(1));
      fired = true;
    }
    if (LineDist(C, A, D) < 0.5 && Dist(A, D) + 0.5 < std::max(Dist(A, C), Dist(C, D))) {
      v.SetSuspiciousPoint(s.OffsetFromFirstIndex(2));
      fired = true;
    }
    // The joint tests build on the handles, and a handle already reported would only lead to a
    // second report for the same trouble.
    if (fired) return;
    auto nearest = [&c](const TCoordinatePoint& p, TCoordinatePoint& Q, double& d) {
      const auto r = TIntersecting::FindNearestPointOnBezierCubic(c, p, 0, 1, {});
      Q = r.PointOnCurve;
      d = r.Distance;
      return r.Found;
    };
    const TContourSegment P = s.GetPrevSegment();
    if (P.SegmentType == stLine && !TIntersecting::SamePointEx(P.fPoint1, P.fPoint2) &&
        SuspiciousJoint(P.fPoint1, A, B, A, nearest))
      v.SetSuspiciousPoint(s.FirstIndex);
    const TContourSegment N = s.GetNextSegment();
    if (N.SegmentType == stLine && !TIntersecting::SamePointEx(N.fPoint1, N.fPoint2) &&
        SuspiciousJoint(N.fPoint2, C, D, D, nearest))
      v.SetSuspiciousPoint(s.OffsetFromFirstIndex(3));
  }
}

}  // namespace

// Reports points that a straight line makes needless and, in a separate list, points that look
// like drawing mistakes. The result speaks of the redundant points alone. Lists may be null, and
// contours of fewer than three points are not examined.
bool TContour::CheckRedundantPoints(int32_t TheContourIndex, TPointSelection* aRedundantPoints,
                                    TPointSelection* aSuspiciousPoints, bool AllowOnCurveDiagonals,
                                    bool AllowOffCurveDiagonals, double TheMaximumRedundantOnCurvePointDistance,
                                    double TheMaximumRedundantOffCurvePointDistance,
                                    const TCrossingForm* aForm) const {
  const int32_t n = Count();
  if (n < 3) return false;
  TRedundantOptions o{AllowOnCurveDiagonals, AllowOffCurveDiagonals, TheMaximumRedundantOnCurvePointDistance,
                      TheMaximumRedundantOffCurvePointDistance};
  // Whether rounding leaves the value as it is; whole numbers below 2^52 say so without rounding.
  auto integral = [](double v) {
    if (std::fabs(v) < 4503599627370496.0 && static_cast<double>(static_cast<int64_t>(v)) == v) return true;
    return static_cast<double>(RoundValue(v)) == v;
  };
  o.Integral = std::all_of(fItems.begin(), fItems.end(),
                           [&](const TTrueTypePoint* p) { return integral(p->Coordinate.X) && integral(p->Coordinate.Y); });
  bool result = false;
  // The first run may begin in the middle of a straight stretch, so it is used only to find a true
  // end. The round starts there, and -1 as stop cannot match a point.
  TStraightRun R = FindRedundantRun(0, -1, o);
  const int32_t first = R.EndIndex;
  // Every run starts at the previous run's end, so the stop index is met within one round; the
  // guard only bounds a contour whose runs could not advance.
  for (int32_t guard = 0; guard <= 2 * n + 2; ++guard) {
    R = FindRedundantRun(R.EndIndex, first, o);
    if (R.Found && R.StartIndex != R.EndIndex) {
      for (int32_t c = R.StartIndex; c != R.EndIndex; c = (c + 1) % n) {
        // The start of a run is normally a corner shared with the previous run and has to stay. If
        // both ends of the run lie on the same place, one of them is superfluous, and the start is
        // reported too.
        if (c == R.StartIndex && !R.EndsCoincide) continue;
        if (aRedundantPoints) aRedundantPoints->AddSelection(TheContourIndex, c);
        result = true;
      }
    }
    if (R.PassedStop) break;
  }
  TContourIterationCheckRedundantPointsCubic v;
  v.ContourIndex = TheContourIndex;
  v.SuspiciousPoints = aSuspiciousPoints;
  v.PointsRounded = !o.Integral;  // rounding whole-unit points changes none of them
  v.AllowOnCurveDiagonals = AllowOnCurveDiagonals;
  v.AllowOffCurveDiagonals = AllowOffCurveDiagonals;
  v.TheMaximumRedundantOnCurvePointDistance = TheMaximumRedundantOnCurvePointDistance;
  v.TheMaximumRedundantOffCurvePointDistance = TheMaximumRedundantOffCurvePointDistance;
  if (aForm)
    for (const auto& s : aForm->Segments) SuspiciousStep(v, s.first);
  else
    ForEachSegment([&](const TContourSegment& s, bool&) { SuspiciousStep(v, s); });
  return result;
}

void TContour::FixOffOff() {
  if (fBezierCurve != bcQuadraticTTF || Count() < 2) return;
  // Runs backwards so that an inserted point does not shift the pairs still to come. The first
  // step pairs the last point with the first and appends at the end.
  for (int32_t i = Count() - 1; i >= 0; --i) {
    const TTrueTypePoint *a = RealPoint(i), *b = RealPoint(i + 1);
    if (!a->OnCurve && !b->OnCurve) {
      TTrueTypePoint* p = InsertNewCoordinatePoint(i + 1, MidPoint(a->Coordinate, b->Coordinate), true);
      // The deletion mark makes these points temporary: DeleteSelectedPointsPerform works with
      // them and its final sweep takes them out again. AddOnCurvesBetweenOffCurves inserts the
      // same points to stay.
      p->Include(ttpfMarkForDeletion);
      p->Include(ttpfVirtual);
    }
  }
}

void TContour::AddOnCurvesBetweenOffCurves() {
  if (fBezierCurve != bcQuadraticTTF || Count() < 2) return;
  for (int32_t i = Count() - 1; i >= 0; --i) {
    const TTrueTypePoint *a = RealPoint(i), *b = RealPoint(i + 1);
    if (!a->OnCurve && !b->OnCurve) InsertNewCoordinatePoint(i + 1, MidPoint(a->Coordinate, b->Coordinate), true);
  }
}

// Turns lines into curves of the same shape, for instance to match another outline point by point.
// In cubic contours the handles go at one and two thirds, where the curve runs evenly along the
// line; in quadratic ones the control goes in the middle.
void TContour::AddOffCurvesBetweenOnCurves() {
  if (Count() < 2) return;
  for (int32_t i = Count() - 1; i >= 0; --i) {
    const TTrueTypePoint *a = RealPoint(i), *b = RealPoint(i + 1);
    if (!a->OnCurve || !b->OnCurve) continue;
    const TCoordinatePoint pa = a->Coordinate, pb = b->Coordinate;
    if (fBezierCurve == bcCubicCFF) {
      // The handle at two thirds is inserted first; the one at one third then goes in at the same
      // index and ends up before it.
      InsertNewCoordinatePoint(i + 1, TIntersecting::PointBetweenEx(pa, pb, 2.0 / 3.0), false)->MarkVirtual();
      InsertNewCoordinatePoint(i + 1, TIntersecting::PointBetweenEx(pa, pb, 1.0 / 3.0), false)->MarkVirtual();
    } else {
      InsertNewCoordinatePoint(i + 1, MidPoint(pa, pb), false);
    }
  }
}

// Repairs cubic contours whose handles do not come in pairs. A lone handle between two nodes is
// doubled in place, and a handle with off-curve neighbours on both sides gets an on-curve point at
// its own position in front of it.
void TContour::ForceValidCurve() {
  if (fBezierCurve != bcCubicCFF || Count() == 0) return;
  for (int32_t i = Count() - 1; i >= 0; --i) {
    const TTrueTypePoint *P = RealPoint(i - 1), *C = RealPoint(i), *N = RealPoint(i + 1);
    if (P->OnCurve && !C->OnCurve && N->OnCurve)
      InsertNewCoordinatePoint(i, C->Coordinate, false);
    else if (!P->OnCurve && !C->OnCurve && !N->OnCurve)
      InsertNewCoordinatePoint(i, C->Coordinate, true);
  }
}

// Makes an on-curve point the first one by moving the start at most two places. If none of the
// first three points is on the curve, the contour is left unchanged.
void TContour::StartWithON() {
  if (Count() <= 1 || First()->OnCurve) return;
  if (Items(1)->OnCurve)
    SetFirstPoint(1);
  else if (Count() > 2 && Items(2)->OnCurve)
    SetFirstPoint(2);
}

// Starts the contour at the on-curve point with the lowest rounded Y; of several at that height
// the one with the larger X is taken. Without an on-curve point the start stays where it is.
void TContour::StartWithOnAtBottomLeft() {
  if (Count() < 2) return;
  int32_t best = 0;
  for (int32_t i = 1; i < Count(); ++i) {
    const TTrueTypePoint *p = fItems[static_cast<size_t>(i)], *b = fItems[static_cast<size_t>(best)];
    if (!p->OnCurve) continue;
    const int64_t py = RoundValue(p->Coordinate.Y), by = RoundValue(b->Coordinate.Y);
    if (!b->OnCurve || py < by || (py == by && RoundValue(p->Coordinate.X) > RoundValue(b->Coordinate.X))) best = i;
  }
  SetFirstPoint(best);
}

// Cuts the quadratic curve formed by the first three points at TheT. For (0, 0), (50, 100), (100,
// 0) at 0.5 the cut point is (50, 50), the direction there is level, and the new controls are (25,
// 50) and (75, 50). Other point patterns are left alone.
void TContour::AddPoint(double TheT) {
  TTrueTypePoint *P0 = Items(0), *P1 = Items(1), *P2 = Items(2);
  if (!P0->OnCurve || P1->OnCurve || !P2->OnCurve) return;
  // The direction at the cut is taken between two points 0.001 before and after it, so TheT must
  // leave that much room inside the curve.
  if (!(TheT >= 0.001 && TheT <= 0.999)) return;
  const TCoordinatePoint A = P0->Coordinate, B = P1->Coordinate, C = P2->Coordinate;
  const TCoordinatePoint M = QuadraticPointAt(A, B, C, TheT), Mm = QuadraticPointAt(A, B, C, TheT - 0.001),
                         Mp = QuadraticPointAt(A, B, C, TheT + 0.001);
  TCoordinatePoint X;
  if (TIntersecting::IntersectingFullLines(TLineDouble{A, B}, TLineDouble{Mm, Mp}, X)) InsertNewCoordinatePoint(1, X, false);
  // The old control is reused as the new on-curve point, after its former place has served to find
  // the first new control.
  P1->Coordinate = M;
  P1->OnCurve = true;
  // The second control belongs right after the new on-curve point, also when the first one could
  // not be placed (the left half then stays a line).
  if (TIntersecting::IntersectingFullLines(TLineDouble{Mm, Mp}, TLineDouble{B, C}, X))
    InsertNewCoordinatePoint(IndexOf(P1) + 1, X, false);
}

// Cuts a cubic at the place FindFirstInflection reported. Index has to be the curve's start,
// followed by its two handles and its end, since the four points there are replaced without
// looking at their kinds.
void TContour::SplitCubicCurve(const TInflectionItem& aInflectionItem) {
  if (Count() == 0 || !std::isfinite(aInflectionItem.T)) return;
  const int32_t i = RealIndex(aInflectionItem.Index);
  TTrueTypePoint *p0 = RealPoint(i), *p1 = RealPoint(i + 1), *p2 = RealPoint(i + 2), *p3 = RealPoint(i + 3);
  const TBezierCubicSplit sp =
      SplitCubicAt(p0->Coordinate, p1->Coordinate, p2->Coordinate, p3->Coordinate, aInflectionItem.T);
  static constexpr bool onCurve[7] = {true, false, false, true, false, false, true};
  // Inserting from last to first at one index leaves the seven points in path order. The old
  // points go afterwards by pointer, as their indexes have moved.
  for (int k = 6; k >= 0; --k) InsertNewCoordinatePoint(i + 1, ClampPointToFontRange(sp.Points[k]), onCurve[k]);
  for (TTrueTypePoint* p : {p0, p1, p2, p3}) Remove(p);
}

// Splits each flagged corner into two points and lengthens both sides past the corner, so that the
// strokes overlap there. The new points carry the flags for the start and the end of the corner.
void TContour::ExtendCorners() {
  const bool cubic = fBezierCurve == bcCubicCFF;
  for (int32_t i = Count() - 1; i >= 0; --i) {
    if (i >= Count()) continue;
    TTrueTypePoint* p = fItems[static_cast<size_t>(i)];
    if (!p->Has(ttpfExtendCorners)) continue;
    // The request is cleared at once, also for an off-curve point that is then skipped, so that a
    // second call does not extend the same corner again.
    p->Exclude(ttpfExtendCorners);
    if (!p->OnCurve) continue;
    // Q goes in front of p at the same place. The incoming side now ends in Q and the outgoing
    // side starts in p, and each can be moved without pulling the other.
    TTrueTypePoint* Q = InsertNewCoordinatePoint(i, p->Coordinate, true);
    Q->Include(ttpfCornerStart);
    p->Include(ttpfCornerEnd);
    // Incoming side: the segment that ends in Q.
    TTrueTypePoint* m1 = PointNear(IndexOf(Q), -1);
    if (m1->OnCurve) {
      Q->Coordinate = ExtendLineEnd(m1->Coordinate, Q->Coordinate, 40);
    } else if (cubic) {
      TTrueTypePoint *m2 = PointNear(IndexOf(Q), -2), *m3 = PointNear(IndexOf(Q), -3);
      const TBezierCubic e = ExtendCubicEnd(m3->Coordinate, m2->Coordinate, m1->Coordinate, Q->Coordinate);
      m2->Coordinate = e.PointB;
      m1->Coordinate = e.PointC;
      Q->Coordinate = e.PointD;
    } else {
      TTrueTypePoint* m2 = PointNear(IndexOf(Q), -2);
      TCoordinatePoint start = m2->Coordinate;
      // The curve starts at an implied point between two controls. It must be made real before m1
      // moves, or the previous curve would change with it.
      if (!m2->OnCurve) {
        start = MidPoint(m2->Coordinate, m1->Coordinate);
        InsertNewCoordinatePointBefore(m1, start, true);
      }
      const TBezierQuadratic e = ExtendQuadraticEnd(start, m1->Coordinate, Q->Coordinate);
      m1->Coordinate = e.PointB;
      Q->Coordinate = e.PointC;
    }
    // Outgoing side: the segment that starts in p, taken backwards.
    TTrueTypePoint* n2 = PointNear(IndexOf(p), 1);
    if (n2->OnCurve) {
      p->Coordinate = ExtendLineEnd(n2->Coordinate, p->Coordinate, 40);
    } else if (cubic) {
      TTrueTypePoint *n3 = PointNear(IndexOf(p), 2), *n4 = PointNear(IndexOf(p), 3);
      // The points are passed in reverse, from the far end to the corner, so that the extension
      // grows at p. The results go back in the same reversed order.
      const TBezierCubic e = ExtendCubicEnd(n4->Coordinate, n3->Coordinate, n2->Coordinate, p->Coordinate);
      n3->Coordinate = e.PointB;
      n2->Coordinate = e.PointC;
      p->Coordinate = e.PointD;
    } else {
      TTrueTypePoint* n3 = PointNear(IndexOf(p), 2);
      TCoordinatePoint start = n3->Coordinate;
      if (!n3->OnCurve) {
        start = MidPoint(n2->Coordinate, n3->Coordinate);
        InsertNewCoordinatePointBefore(n3, start, true);
      }
      const TBezierQuadratic e = ExtendQuadraticEnd(start, n2->Coordinate, p->Coordinate);
      n2->Coordinate = e.PointB;
      p->Coordinate = e.PointC;
    }
  }
}

// ==== thickness ====================================================================================

// Making a contour bolder or lighter: every point of the control polygon moves to where its two
// shifted edges cross; corners whose shifted edges cross too far away are cut by two points, and a
// second pass trims the curves on both sides of such a cut where they cross.

namespace {

constexpr double kPi = 3.141592653589793;

// The difference of two directions reduced to (-180, 180].
double AngleDifference(double a, double b) {
  // Brings the difference to the short way round: from 170 to -170 it is -340 after the remainder
  // and 20 in the end.
  double d = std::fmod(b - a, 360.0);
  if (d <= -180) d += 360;
  if (d > 180) d -= 360;
  return d;
}

TCoordinatePoint Plus(const TCoordinatePoint& p, const TCoordinatePoint& o) { return {p.X + o.X, p.Y + o.Y}; }
TCoordinatePoint Minus(const TCoordinatePoint& p, const TCoordinatePoint& o) { return {p.X - o.X, p.Y - o.Y}; }

// Second pass of the thickness change. It receives the segments of the shifted outline in order
// and writes the final points to Contour: for each segment its start and controls, while the end
// is left to the next one. SkipCount carries over how many coming segments are already covered by
// a trim.
class TContourFixCorners {
 public:
  explicit TContourFixCorners(TContour* aContour) : Contour(aContour) {}
  TContour* Contour;
  int32_t SkipCount = 0;

  void Step(const TContourSegment& S0);

 private:
  void On(const TCoordinatePoint& p) { Contour->AddNewCoordinatePoint(p, true); }
  void Off(const TCoordinatePoint& p) { Contour->AddNewCoordinatePoint(p, false); }
  bool Trim(const TContourSegment& S0, const TContourSegment& S2);
};

// Cuts S0 and S2, the segments on both sides of a bevel, where they cross. On success it writes S0
// up to the crossing and S2 from there, without S2's end. On failure it returns false before
// writing anything, so that Step can still write S0 in full.
bool TContourFixCorners::Trim(const TContourSegment& S0, const TContourSegment& S2) {
  const TCoordinateList none;
  const TSegmentType a = S0.SegmentType, b = S2.SegmentType;
  if (a == stLine && b == stLine) {
    TCoordinatePoint x;
    if (!TIntersecting::IntersectingLines(S0.ToLine(), S2.ToLine(), &none, x)) return false;
    On(S0.GetPoint1());
    On(x);
    return true;
  }
  if (a == stLine && (b == stQuadratic || b == stCubic)) {
    TIntersectingLineBezier coll;
    if (b == stQuadratic)
      TIntersecting::IntersectingBezierWithDoubleLine(S2.ToBezierRecQuadratic(), S0.ToLine(), &none, nullptr, coll);
    else
      TIntersecting::IntersectingBezierCubicWithDoubleLine(S2.ToBezierRecCubic(), S0.ToLine(), &none, nullptr, coll);
    if (!coll.FoundIt()) return false;
    // The first crossing reported is taken when there are several.
    const double t = coll.Match.front().CrossT;
    On(S0.GetPoint1());
    if (b == stQuadratic) {
      const TBezierQuadraticSplit sp = SplitQuadraticAt(S2.ToBezierRecQuadratic(), t);
      On(sp.Points[2]);
      // The controls of the part after the crossing belong to S2, which Step will skip, so they
      // have to be written here.
      if (!sp.RightIsStraight()) Off(sp.Points[3]);
    } else {
      const TBezierCubicSplit sp = SplitCubicAt(S2.ToBezierRecCubic(), t);
      On(sp.Points[3]);
      if (!sp.RightIsStraight()) {
        Off(sp.Points[4]);
        Off(sp.Points[5]);
      }
    }
    return true;
  }
  if ((a == stQuadratic || a == stCubic) && b == stLine) {
    TIntersectingLineBezier coll;
    if (a == stQuadratic)
      TIntersecting::IntersectingBezierWithDoubleLine(S0.ToBezierRecQuadratic(), S2.ToLine(), &none, nullptr, coll);
    else
      TIntersecting::IntersectingBezierCubicWithDoubleLine(S0.ToBezierRecCubic(), S2.ToLine(), &none, nullptr, coll);
    if (!coll.FoundIt()) return false;
    const double t = coll.Match.front().CrossT;
    On(S0.GetPoint1());
    if (a == stQuadratic) {
      const TBezierQuadraticSplit sp = SplitQuadraticAt(S0.ToBezierRecQuadratic(), t);
      if (!sp.LeftIsStraight()) Off(sp.Points[1]);
      On(sp.Points[2]);
    } else {
      const TBezierCubicSplit sp = SplitCubicAt(S0.ToBezierRecCubic(), t);
      if (!sp.LeftIsStraight()) {
        Off(sp.Points[1]);
        Off(sp.Points[2]);
      }
      On(sp.Points[3]);
    }
    return true;
  }
  if (a == stQuadratic && b == stQuadratic) {
    TIntersectingBeziers coll;
    TIntersecting::IntersectingBeziers(S0.ToBezierRecQuadratic(), S2.ToBezierRecQuadratic(), &none, nullptr, coll);
    if (!coll.FoundIt()) return false;
    const auto& m = coll.Match.front();
    // The two curves have different parameters at the crossing: the part before it is kept of S0,
    // the part after it of S2. The joint is written once, from S0.
    const TBezierQuadraticSplit l = SplitQuadraticAt(S0.ToBezierRecQuadratic(), m.CrossT1);
    const TBezierQuadraticSplit r = SplitQuadraticAt(S2.ToBezierRecQuadratic(), m.CrossT2);
    On(S0.GetPoint1());
    if (!l.LeftIsStraight()) Off(l.Points[1]);
    On(l.Points[2]);
    if (!r.RightIsStraight()) Off(r.Points[3]);
    return true;
  }
  if (a == stCubic && b == stCubic) {
    TIntersectingBeziers coll;
    TIntersecting::IntersectingBeziersCubic(S0.ToBezierRecCubic(), S2.ToBezierRecCubic(), &none, nullptr, coll);
    if (!coll.FoundIt()) return false;
    const auto& m = coll.Match.front();
    const TBezierCubicSplit l = SplitCubicAt(S0.ToBezierRecCubic(), m.CrossT1);
    const TBezierCubicSplit r = SplitCubicAt(S2.ToBezierRecCubic(), m.CrossT2);
    On(S0.GetPoint1());
    if (!l.LeftIsStraight()) {
      Off(l.Points[1]);
      Off(l.Points[2]);
    }
    On(l.Points[3]);
    if (!r.RightIsStraight()) {
      Off(r.Points[4]);
      Off(r.Points[5]);
    }
    return true;
  }
  return false;  // a quadratic beside a cubic: the cut stays a bevel
}

void TContourFixCorners::Step(const TContourSegment& S0) {
  if (SkipCount >= 1) {
    --SkipCount;
    return;
  }
  // The segment ends in a cut corner, so the next segment is the bevel and the one after it is the
  // trimming partner.
  if (S0.FlagsLast & FlagOf(ttpfCustom)) {
    const TContourSegment S1 = S0.GetNextSegment();
    const TContourSegment S2 = S1.GetNextSegment();
    if (Trim(S0, S2)) {
      // The bevel disappears, and the partner's points have been written by Trim, so both are left
      // out of the walk.
      SkipCount = 2;
      return;
    }
  }
  switch (S0.SegmentType) {
    case stPoint:
    case stLine:
      On(S0.GetPoint1());
      break;
    case stQuadratic:
      // An implied start stays implied; the controls around it define it.
      if (!S0.FirstPointVirtual()) On(S0.GetPoint1());
      Off(S0.GetPoint2());
      break;
    case stCubic:
      On(S0.GetPoint1());
      Off(S0.GetPoint2());
      Off(S0.GetPoint3());
      break;
    default:
      break;
  }
}

}  // namespace

// Writes out the implied points of a quadratic contour and marks them virtual. Unlike those of
// FixOffOff they carry no deletion mark.
void TContour::InsertVirtualMidpoints() {
  if (fBezierCurve != bcQuadraticTTF) return;
  for (int32_t i = Count() - 1; i >= 0; --i) {
    const TTrueTypePoint *a = Items(i), *b = RealPoint(i + 1);
    if (!a->OnCurve && !b->OnCurve) {
      TTrueTypePoint* p = InsertNewCoordinatePoint(i + 1, MidPoint(a->Coordinate, b->Coordinate), true);
      p->MarkVirtual();
    }
  }
}

// Makes the contour bolder or lighter by moving the sides of its point polygon by SizeX and SizeY.
// A first pass builds the shifted points in T, a second writes them back and trims the curves at
// corners that had to be cut.
void TContour::ChangeThickness(int32_t SizeX, int32_t SizeY) {
  if (Count() == 0) return;
  const double S = std::sqrt(static_cast<double>(SizeX) * SizeX + static_cast<double>(SizeY) * SizeY);
  double sx = SizeX, sy = SizeY;
  // Cubic outlines run the opposite way round from quadratic ones, so the same side of the path
  // needs the opposite sign.
  if (fBezierCurve == bcCubicCFF) {
    sx = -sx;
    sy = -sy;
  }
  // Clearing the flags also removes old ttpfCustom marks, which the second pass would take for cut
  // corners.
  InitFlags();
  InsertVirtualMidpoints();
  TContour T(fBezierCurve);
  // The shift at right angles to a direction: at 0 degrees it is (-sx, 0) and at 90 degrees (0,
  // sy), so each size acts along its own axis and slanted sides get a mixture.
  auto offset = [&](double deg) {
    const double r = deg * kPi / 180;
    return TCoordinatePoint{-sx * std::cos(r), sy * std::sin(r)};
  };
  for (int32_t i = 0; i < Count(); ++i) {
    const TTrueTypePoint *P = RealPoint(i - 1), *C = Items(i), *N = RealPoint(i + 1);
    const double alpha = P->Coordinate.AngleTo(C->Coordinate);
    const TCoordinatePoint o1 = offset(alpha);
    const TLineDouble L1{Plus(P->Coordinate, o1), Plus(C->Coordinate, o1)};
    const double beta = C->Coordinate.AngleTo(N->Coordinate);
    // Directions compared as angles: 179.99 and -179.99 are the same way, not a reversal.
    const double turn = AngleDifference(alpha, beta);
    TCoordinatePoint X;
    TLineDouble L2{};
    const bool straight = std::fabs(turn) <= 0.01;
    if (!straight) {
      const TCoordinatePoint o2 = offset(beta);
      L2 = {Plus(C->Coordinate, o2), Plus(N->Coordinate, o2)};
      bool sameLine = false;
      TIntersecting::IntersectingFullLines(L1, L2, X, sameLine);
    } else {
      // The two shifted sides are practically the same line, and their crossing would be undefined
      // or far away. The point simply moves with its side.
      X = Plus(C->Coordinate, o1);
    }
    bool cut = false;
    TCoordinatePoint F1, F2;
    const double d = C->Coordinate.Distance(X);
    // In sharp corners the shifted sides cross far out, which would give a long spike. With sizes
    // 30 and 40, S is 50: the corner is cut if the crossing is more than 100 units away and the
    // three distances add up to more than 300.
    if (!straight && GreaterNotSame(d, 2 * S)) {
      F1 = TIntersecting::ClosestPointOnLine(L1, C->Coordinate);
      F2 = TIntersecting::ClosestPointOnLine(L2, C->Coordinate);
      cut = GreaterNotSame(d + F1.Distance(X) + F2.Distance(X), 6 * S);
    }
    if (!cut) {
      T.AddNewCoordinatePoint(ClampPointToFontRange(X), C->OnCurve, C->Flags);
    } else if (C->OnCurve) {
      // The corner becomes a bevel between the nearest points on both shifted sides. The custom
      // flag on both lets the second pass find it.
      T.AddNewCoordinatePoint(ClampPointToFontRange(F1), true, FlagOf(ttpfCustom));
      T.AddNewCoordinatePoint(ClampPointToFontRange(F2), true, FlagOf(ttpfCustom));
    } else {
      // A control cannot be replaced by two points without changing the curve's structure. It
      // moves with its incoming side, or against it when the path turns back by 90 degrees or
      // more.
      const TCoordinatePoint moved = std::fabs(turn) < 90 ? Plus(C->Coordinate, o1) : Minus(C->Coordinate, o1);
      T.AddNewCoordinatePoint(ClampPointToFontRange(moved), false, C->Flags);
    }
  }
  Clear();
  // The trims look ahead two segments; the walk starts at the segment that leads into the first cut
  // corner, so that no trim reaches past the end of the walk into segments already emitted.
  for (int32_t k = 0; k < T.Count(); ++k) {
    if (!T[k]->Has(ttpfCustom) || T.RealPoint(k - 1)->Has(ttpfCustom)) continue;
    // Goes back over controls to the on-curve point where the segment into the corner begins, at
    // most once round the contour.
    int32_t start = k - 1;
    while (start > k - T.Count() && !T.RealPoint(start)->OnCurve) --start;
    T.SetFirstPoint(T.RealIndex(start));
    break;
  }
  TContourFixCorners fix(this);
  T.ForEachSegment([&](const TContourSegment& s, bool&) { fix.Step(s); });
}

// ==== compatibility and curve kinds ================================================================

// Contour compatibility for interpolation (nodes, curve kind, angles), the change of curve kind between quadratic and cubic outlines, the compatible
// conversion of several masters to quadratic curves, and two small lookups.

namespace {

// Runs aStep over the segments with the contour temporarily closed, so that the closing segment is
// converted too; the closed state comes back on every path.
template <class F>
void WalkClosed(TContour& c, F&& aStep) {
  // The previous state is restored on the normal way out and after an exception alike, since the
  // step may throw, for example on a list index out of range.
  const bool closed = c.Closed();
  c.SetClosed(true);
  try {
    c.ForEachSegment([&](const TContourSegment& s, bool&) { aStep(s); });
  } catch (...) {
    c.SetClosed(closed);
    throw;
  }
  c.SetClosed(closed);
}

// Writes the start of a point or line, and a quadratic curve as the equal cubic without its end;
// the next segment supplies that. Cubic segments are ignored here because the callers convert them
// themselves.
void AppendPlainSegment(TContour& out, const TContourSegment& s) {
  switch (s.SegmentType) {
    case stPoint:
    case stLine:
      out.AddNewCoordinatePoint(s.GetPoint1(), true);
      break;
    case stQuadratic:
      out.AddCubicABC(QuadraticToCubic(s.GetPoint1(), s.GetPoint2(), s.GetPoint3()));
      break;
    default:
      break;
  }
}

}  // namespace

// Interpolation goes point by point, so two contours match when they have the same number of
// points and the same on-curve and off-curve pattern. Positions play no part.
bool TContour::CompatibleNodes(const TContour& aContour) const {
  if (Count() != aContour.Count()) return false;
  for (int32_t i = 0; i < Count(); ++i)
    if (Items(i)->OnCurve != aContour.Items(i)->OnCurve) return false;
  return true;
}

bool TContour::CompatibleFlavour(const TContour& aContour) const { return fBezierCurve == aContour.fBezierCurve; }

// Compares the directions of corresponding sides and refuses contours in which too many are turned
// by about a right angle, which hints at shifted start points. With 12 points the limit is 2, so
// one turned side passes and two do not.
bool TContour::CompatibleAngles(const TContour& aContour) const {
  if (Count() != aContour.Count()) return false;
  if (Count() == 0) return true;
  TCoordinatePoint pa = Last()->Coordinate, pb = aContour.Last()->Coordinate;
  int32_t turned = 0;
  for (int32_t i = 0; i < Count(); ++i) {
    const TCoordinatePoint a = Items(i)->Coordinate, b = aContour.Items(i)->Coordinate;
    // A side without length has no direction, so the pair is skipped.
    if (!a.IsEqual(pa) && !b.IsEqual(pb)) {
      double e = std::fabs(pa.AngleTo(a) - pb.AngleTo(b));
      // Differences are taken the short way round, so 350 degrees counts as 10.
      if (e > 180) e = 360 - e;
      if (std::fabs(e - 90) < 15) ++turned;
    }
    pa = a;
    pb = b;
  }
  return static_cast<double>(Count()) / 6 > turned;
}

void TContour::SetBezierCurve(TBezierCurve aBezierCurve, double aTolerance) {
  if (aBezierCurve != fBezierCurve) ConvertBezierCurve(aBezierCurve, aTolerance);
}

// Rebuilds the contour in the other curve kind. Cubics are approximated by quadratics within
// aTolerance, quadratics are raised to cubics without loss, and lines stay lines.
void TContour::ConvertBezierCurve(TBezierCurve aBezierCurve, double aTolerance) {
  TContour out(aBezierCurve);
  WalkClosed(*this, [&](const TContourSegment& s) {
    if (s.SegmentType == stCubic)
      out.AppendCubicAsQuadratics(s.ToBezierRecCubic(), aTolerance);
    else
      AppendPlainSegment(out, s);
  });
  // Assign also takes over the closed state of the new contour, so this contour's own state is
  // saved before and put back after.
  const bool closed = fClosed;
  Assign(out);
  // The two curve kinds use opposite contour directions, so the converted outline is turned round.
  Reverse();
  fClosed = closed;
}

// First step of converting several masters alike: records for each segment how many quadratic
// pieces it needs, keeping the largest number seen. If one master needs 2 and 3 pieces and another
// 3 and 1, the list ends as 3 and 3. The same list is passed to all masters, whose segments have
// to correspond in order.
void TContour::CompatConvertToQuadraticInit(TIntegerList& aMaxSegments, double aTolerance) {
  int32_t k = 0;
  WalkClosed(*this, [&](const TContourSegment& s) {
    const int32_t n = s.SegmentType == stCubic ? QuadraticPieceCount(s.ToBezierRecCubic(), aTolerance) : 1;
    if (k < aMaxSegments.Count())
      aMaxSegments.SetItem(k, std::max(aMaxSegments[k], n));
    else
      aMaxSegments.Add(n);
    ++k;
  });
}

// Second step, to be run after the first one has seen all masters. Each cubic is cut into the
// recorded number of pieces even if fewer would do, so that the masters come out with matching
// points.
void TContour::CompatConvertToQuadraticApply(const TIntegerList& aMaxSegments, double aTolerance) {
  TContour out(bcQuadraticTTF);
  int32_t k = 0;
  WalkClosed(*this, [&](const TContourSegment& s) {
    const int32_t pieces = aMaxSegments[k++];  // the list's range error when Init did not run
    if (s.SegmentType == stCubic)
      out.AppendCubicAsQuadraticPieces(s.ToBezierRecCubic(), aTolerance, pieces);
    else
      AppendPlainSegment(out, s);
  });
  const bool closed = fClosed;
  Assign(out);
  Reverse();
  fClosed = closed;
}

// Adds up the distances between matched points after each contour is shifted by its own offset; a
// smaller sum means a better match. A result of -1 means that the contours cannot be compared, so
// it has to be tested before looking for the smallest.
double TContour::CalcMatchDistance(const TComparedContours& aComparison, const TContour& aContour,
                                   const TCoordinatePoint& aOffset, const TCoordinatePoint& aOtherOffset) const {
  if (Count() == 0 || Count() != aContour.Count()) return -1;
  double sum = 0;
  for (int32_t i = 0; i < Count(); ++i) {
    TCoordinatePoint p = Items(i)->Coordinate, q = aContour.RealPoint(aComparison.MatchIndex(i))->Coordinate;
    p.Subtract(aOffset);
    q.Subtract(aOtherOffset);
    sum += p.Distance(q);
  }
  return sum;
}

// Compares by rounded coordinates, so points within the same unit count as present. With
// OnCurveOnly, handles at that place are ignored.
bool TContour::CoordinateExists(const TCoordinatePoint& c, bool OnCurveOnly) const {
  const int64_t x = RoundValue(c.X), y = RoundValue(c.Y);
  bool found = false;
  for (const TTrueTypePoint* p : fItems)
    if (RoundValue(p->Coordinate.X) == x && RoundValue(p->Coordinate.Y) == y && (!OnCurveOnly || p->OnCurve))
      found = true;
  return found;
}

}  // namespace vm::fe
