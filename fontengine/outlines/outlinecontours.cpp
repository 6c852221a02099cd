// The contour model: points, segment forming and the walk, segment record operations, streams,
// path text, structure changes, whole-contour construction and comparison.
#include "fontengine/outlines/outlinecontours.h"

#include <cmath>

namespace vm::fe {

// ---- points ------------------------------------------------------------------------------------

void TTrueTypePoint::Assign(const TTrueTypePoint& aPoint) {
  Coordinate = aPoint.Coordinate;
  OnCurve = aPoint.OnCurve;
  Flags = aPoint.Flags;
}

bool TTrueTypePoint::IsEqual(const TTrueTypePoint& aPoint) const {
  return OnCurve == aPoint.OnCurve && Coordinate.IsEqual(aPoint.Coordinate);
}

void TTrueTypePoint::Transform(double CompOffsetX, double CompOffsetY, double Compxscale, double Compyscale,
                               double Compscale01, double Compscale10, bool) {
  const double x = Coordinate.X, y = Coordinate.Y;
  Coordinate.X = Compxscale * x + Compscale10 * y + CompOffsetX;
  Coordinate.Y = Compyscale * y + Compscale01 * x + CompOffsetY;
}

void TTrueTypePoint::TransMatrix(const TCM& M) { Coordinate = TransformPoint(M, Coordinate); }

void TTrueTypePoint::SaveToStream(TStream& s) const {
  WriteCoordinatePoint(s, Coordinate);
  WriteByte(s, OnCurve ? 1 : 0);
}

void TTrueTypePoint::LoadFromStream(TStream& s) {
  Coordinate = ReadCoordinatePoint(s);
  OnCurve = ReadByte(s) != 0;
}

void TTrueTypePoint::SaveToProjectStream(TStream& s) const {
  WriteUInt16BE(s, OnCurve ? 1 : 0);
  WriteDouble(s, Coordinate.X);
  WriteDouble(s, Coordinate.Y);
}

void TTrueTypePoint::LoadFromProjectStream(TStream& s) {
  OnCurve = ReadUInt16BE(s) == 1;
  Coordinate.X = ReadDouble(s);
  Coordinate.Y = ReadDouble(s);
}

// ---- contour basics ----------------------------------------------------------------------------

TContour::TContour(TBezierCurve aBezierCurve) : TPointObjectList<TTrueTypePoint>(aBezierCurve) {}

TContour::~TContour() { Clear(); }

void TContour::Notify(TTrueTypePoint* aPoint, bool aRemoved) {
  if (aRemoved && fOwnsObjects) delete aPoint;
}

void TContour::AddCopy(const TTrueTypePoint& Value) {
  auto p = std::make_unique<TTrueTypePoint>();
  p->Assign(Value);
  Add(p.release());
}

void TContour::AddCubic(const TBezierCubic& c) {
  AddNewCoordinatePoint(c.PointB, false);
  AddNewCoordinatePoint(c.PointC, false);
  AddNewCoordinatePoint(c.PointD, true);
}

void TContour::AddCubicABC(const TBezierCubic& c) {
  AddNewCoordinatePoint(c.PointA, true);
  AddNewCoordinatePoint(c.PointB, false);
  AddNewCoordinatePoint(c.PointC, false);
}

void TContour::AddFromContour(TContour& aContour) {
  if (&aContour == this) return;
  for (TTrueTypePoint* p : aContour.fItems) Add(p);
  aContour.SetOwnsObjects(false);
  aContour.Clear();
}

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
  auto p = std::make_unique<TTrueTypePoint>(aPoint, OnCurve, aFlags);
  Add(p.get());
  return p.release();
}

void TContour::InsertNewPointDouble(int32_t Index, double X, double Y, bool OnCurve) {
  InsertNewCoordinatePoint(Index, {X, Y}, OnCurve);
}

TTrueTypePoint* TContour::InsertNewCoordinatePoint(int32_t Index, const TCoordinatePoint& aPoint, bool OnCurve) {
  auto p = std::make_unique<TTrueTypePoint>(aPoint, OnCurve);
  Insert(Index, p.get());
  return p.release();
}

TTrueTypePoint* TContour::InsertNewCoordinatePointBefore(TTrueTypePoint* aCurrentPoint, const TCoordinatePoint& aPoint,
                                                         bool OnCurve) {
  return InsertNewCoordinatePoint(IndexOf(aCurrentPoint), aPoint, OnCurve);
}

TTrueTypePoint* TContour::InsertNewCoordinatePointAfter(TTrueTypePoint* aCurrentPoint, const TCoordinatePoint& aPoint,
                                                        bool OnCurve) {
  const int32_t i = IndexOf(aCurrentPoint);
  return InsertNewCoordinatePoint(i < 0 ? -1 : i + 1, aPoint, OnCurve);
}

void TContour::InsertNewOnCurveCoordinatePoint(int32_t Index, const TCoordinatePoint& aPoint) {
  InsertNewCoordinatePoint(Index, aPoint, true);
}

TTrueTypePoint* TContour::PointNear(int32_t aIndex, int32_t aOffset) const {
  if (Count() == 0) throw EDivByZero("Division by zero");
  int64_t i = (static_cast<int64_t>(aIndex) + aOffset) % Count();
  if (i < 0) i += Count();
  return Items(static_cast<int32_t>(i));
}

TTrueTypePoint* TContour::PointAfter(int32_t aIndex) const { return Items(aIndex + 1 >= Count() ? 0 : aIndex + 1); }
TTrueTypePoint* TContour::PointBefore(int32_t aIndex) const { return Items(aIndex - 1 < 0 ? Count() - 1 : aIndex - 1); }

int32_t TContour::NumberOfPointsInRange(int32_t aIndex1, int32_t aIndex2) const {
  const int32_t a = RealIndex(aIndex1), b = RealIndex(aIndex2);
  return b >= a ? b - a + 1 : Count() - a + b + 1;
}

bool TContour::NextNotMarkedForDeletion(int32_t aIndexCur, int32_t& aIndex) const {
  const int32_t start = RealIndex(aIndexCur);
  aIndex = aIndexCur + 1;
  for (int32_t steps = 0; steps <= Count(); ++steps, ++aIndex) {
    if (RealIndex(aIndex) == start) return false;
    if (!RealPoint(aIndex)->Has(ttpfMarkForDeletion)) return true;
  }
  return false;
}

bool TContour::PreviousNotMarkedForDeletion(int32_t aIndexCur, int32_t& aIndex) const {
  const int32_t start = RealIndex(aIndexCur);
  aIndex = aIndexCur - 1;
  for (int32_t steps = 0; steps <= Count(); ++steps, --aIndex) {
    if (RealIndex(aIndex) == start) return false;
    if (!RealPoint(aIndex)->Has(ttpfMarkForDeletion)) return true;
  }
  return false;
}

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
  s.SegmentType = f.SegmentType;
  s.fPoint1 = f.Point1;
  s.fPoint2 = f.Point2;
  s.fPoint3 = f.Point3;
  s.fPoint4 = f.Point4;
  s.FirstIndex = f.FirstIndex;
  s.LastIndex = f.LastIndex;
  if (Count() > 1) {
    s.FlagsFirst = f.FirstVirtual ? FlagOf(ttpfVirtual) : fItems[static_cast<size_t>(f.FirstIndex)]->Flags;
    if (f.SegmentType != stUndefined)
      s.FlagsLast = f.LastVirtual ? FlagOf(ttpfVirtual) : fItems[static_cast<size_t>(f.LastIndex)]->Flags;
  }
  aIndex += f.Advance;
  return s;
}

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

TCoordinatePoint TContourSegment::GetPoint1() const { return SegmentType >= stPoint ? fPoint1 : TCoordinatePoint{}; }
TCoordinatePoint TContourSegment::GetPoint2() const { return SegmentType >= stLine ? fPoint2 : TCoordinatePoint{}; }
TCoordinatePoint TContourSegment::GetPoint3() const { return SegmentType >= stQuadratic ? fPoint3 : TCoordinatePoint{}; }
TCoordinatePoint TContourSegment::GetPoint4() const { return SegmentType == stCubic ? fPoint4 : TCoordinatePoint{}; }

TCoordinatePoint TContourSegment::LastPoint() const {
  switch (SegmentType) {
    case stPoint: return fPoint1;
    case stLine: return fPoint2;
    case stQuadratic: return fPoint3;
    case stCubic: return fPoint4;
    default: return {};
  }
}

TCoordinatePoint TContourSegment::PointBeforeLast() const {
  switch (SegmentType) {
    case stPoint:
    case stLine: return fPoint1;
    case stQuadratic: return fPoint2;
    case stCubic: return fPoint3;
    default: return {};
  }
}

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

int32_t TContourSegment::OffsetFromFirstIndex(int32_t aOffset) const {
  const int32_t n = Source ? Source->Count() : 0;
  if (n == 0) throw EDivByZero("Division by zero");
  return (FirstIndex + aOffset) % n;
}

bool TContourSegment::IsLastIndex(int32_t) const { return LastIndex <= FirstIndex; }
bool TContourSegment::PointIsFirst(const TCoordinatePoint& p) const { return TIntersecting::SamePoint(p, fPoint1, 0.001); }
bool TContourSegment::PointIsLast(const TCoordinatePoint& p) const { return TIntersecting::SamePoint(p, LastPoint(), 0.001); }
bool TContourSegment::PointIsFirstOrLast(const TCoordinatePoint& p) const { return PointIsFirst(p) || PointIsLast(p); }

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

TContourSegment TContourSegment::GetNextSegment() const {
  if (!Source || Source->Count() == 0) return {};
  const int32_t s = SegmentType == stCubic ? 3 : 1;
  TContourSegment r = Source->GetSegmentAt(FirstIndex + s);
  if (r.SegmentType == stUndefined) r = Source->GetSegmentAt(FirstIndex + s + 1);
  return r;
}

TContourSegment TContourSegment::GetPrevSegment() const {
  if (!Source || Source->Count() == 0) return {};
  TContourSegment r = Source->GetSegmentAt(FirstIndex - 1);
  if (r.SegmentType == stUndefined) r = Source->GetSegmentAt(FirstIndex - 2);
  if (r.SegmentType == stUndefined) r = Source->GetSegmentAt(FirstIndex - 3);
  return r;
}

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

void TContourSegment::RoundAllIncludingVirtual() {
  if (SegmentType >= stPoint) RoundInPlace(fPoint1);
  if (SegmentType >= stLine) RoundInPlace(fPoint2);
  if (SegmentType >= stQuadratic) RoundInPlace(fPoint3);
  if (SegmentType == stCubic) RoundInPlace(fPoint4);
}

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

TBezierQuadratic TContourSegment::ToBezierRecQuadratic() const {
  if (SegmentType != stQuadratic) throw ESegmentTypeError("Wrong bezier curve type");
  return {fPoint1, fPoint2, fPoint3};
}

TBezierCubic TContourSegment::ToBezierRecCubic() const {
  if (SegmentType != stCubic) throw ESegmentTypeError("Wrong bezier curve type");
  return {fPoint1, fPoint2, fPoint3, fPoint4};
}

// ---- structure ---------------------------------------------------------------------------------

void TContour::ChangeDirection() {
  if (Count() <= 2) return;
  Reverse();
  std::rotate(fItems.rbegin(), fItems.rbegin() + 1, fItems.rend());
}

void TContour::PerformSingleStroke() {
  if (fClosed && Count() > 2 && First()->OnCurve && Last()->OnCurve) AddCopy(*First());
}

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

bool TContour::OutOfBounds() const {
  for (const TTrueTypePoint* p : fItems) {
    const int64_t x = RoundValue(p->Coordinate.X), y = RoundValue(p->Coordinate.Y);
    if (x < -32768 || x > 32767 || y < -32768 || y > 32767) return true;
  }
  return false;
}

void TContour::MoveRangeTo(TContour& aContour, int32_t aStart, int32_t aEnd) {
  if (&aContour == this) return;
  std::vector<TTrueTypePoint*> moved;
  if (aEnd >= aStart) {
    Items(aStart);
    if (aEnd > Count()) throw EListError("List index out of bounds (" + std::to_string(aEnd) + ")");
    moved.assign(fItems.begin() + aStart, fItems.begin() + aEnd);
    fItems.erase(fItems.begin() + aStart, fItems.begin() + aEnd);
  } else {
    // A wrapped range runs from aStart to the end of the list, the last point included, and then
    // from the first point up to (not including) aEnd.
    Items(aStart);
    if (aEnd < 0) throw EListError("List index out of bounds (" + std::to_string(aEnd) + ")");
    moved.assign(fItems.begin() + aStart, fItems.end());
    moved.insert(moved.end(), fItems.begin(), fItems.begin() + aEnd);
    fItems.erase(fItems.begin() + aStart, fItems.end());
    fItems.erase(fItems.begin(), fItems.begin() + aEnd);
  }
  for (TTrueTypePoint* p : moved) aContour.Add(p);
}

// ---- queries -----------------------------------------------------------------------------------

TContourDirection TContour::TryGetContourDirection() const {
  TContour copy(fBezierCurve);
  copy.Assign(*this);
  copy.InsertOnCurveExtremePoints(true, nullptr, true, false, TDoubleRect{});
  const double angle = copy.CalcContourAngleInternal();
  return angle >= 0 ? cdClockwise : cdCounterClockwise;
}

bool TContour::IsTiny() const {
  const TDoubleRect r = CalculateFullBoundingBox();
  return r.GetWidth() < 0.1 && r.GetHeight() < 0.1;
}

TPointInfo TContour::GetPointInfo(int32_t aIndex) const {
  const TTrueTypePoint* p = RealPoint(aIndex);
  TPointInfo info{p->Coordinate, p->OnCurve, false};
  if (Count() > 2 && p->OnCurve)
    info.IsSmooth = JoinSmoothness(RealPoint(aIndex - 1)->Coordinate, p->Coordinate, RealPoint(aIndex + 1)->Coordinate) != 0;
  return info;
}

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
  static constexpr double k1 = 22.38576250846033, k2 = 77.61423749153967;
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
  ScaleMatrix(M, 2 * aRX / 100, 2 * aRY / 100);
  TransMatrix(M);
}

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

bool TContour::EqualCoordinates(TCoordinateList* TheIntersectingPoints) const {
  const int32_t n = Count();
  if (n <= 3) return false;
  bool result = false;
  for (int32_t i = 0; i < n; ++i)
    for (int32_t j = i + 2; j < n; ++j) {
      if (i == 0 && j == n - 1) continue;
      const TTrueTypePoint *a = fItems[static_cast<size_t>(i)], *b = fItems[static_cast<size_t>(j)];
      if (a->OnCurve && b->OnCurve && TIntersecting::SameRoundedPoint(a->Coordinate, b->Coordinate)) {
        if (TheIntersectingPoints) TheIntersectingPoints->AddCoordinateUnique(a->Coordinate);
        result = true;
      }
    }
  return result;
}

void TContour::PerformDoubleStroke() {
  const int32_t n = Count();
  if (n <= 2) return;
  const bool cubic = fBezierCurve == bcCubicCFF;
  if (!fClosed) {
    if (cubic && (!First()->OnCurve || !Last()->OnCurve)) return;
    for (int32_t i = n - 2; i >= 1; --i) AddCopy(*fItems[static_cast<size_t>(i)]);
  } else {
    if (cubic && !First()->OnCurve) return;
    AddCopy(*fItems[0]);
    for (int32_t i = n - 1; i >= 1; --i) AddCopy(*fItems[static_cast<size_t>(i)]);
  }
}

// ---- streams -----------------------------------------------------------------------------------

namespace {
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
  Clear();
  fBezierCurve = CurveKindFromStream(ReadUInt16BE(s));
  fClosed = ReadByte(s) != 0;
  const uint16_t n = ReadUInt16BE(s);
  // A truncated record gives the points that are really there.
  for (uint32_t i = 0; i < n && RemainingBytes(s) >= 17; ++i) {
    auto p = std::make_unique<TTrueTypePoint>();
    p->LoadFromStream(s);
    Add(p.release());
  }
}

void TContour::SaveToProjectStream(TStream& s) const {
  WriteUInt16BE(s, static_cast<uint16_t>(fBezierCurve));
  WriteByte(s, fClosed ? 1 : 0);
  WriteInt32BE(s, Count());
  for (const TTrueTypePoint* p : fItems) p->SaveToProjectStream(s);
}

void TContour::LoadFromProjectStream(TStream& s, uint32_t aVersion) {
  Clear();
  fBezierCurve = CurveKindFromStream(ReadUInt16BE(s));
  if (aVersion > 2) fClosed = ReadByte(s) != 0;
  const int32_t n = ReadInt32BE(s);
  for (int32_t i = 0; i < n && RemainingBytes(s) >= 18; ++i) {
    auto p = std::make_unique<TTrueTypePoint>();
    p->LoadFromProjectStream(s);
    Add(p.release());
  }
}

// ---- path text ---------------------------------------------------------------------------------

namespace {

std::string FixedTwo(double v) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.2f", v);
  return buf;
}

void AppendNumber(TContourIterationPath& v, const std::string& text, bool& firstAfterCommand) {
  if (!firstAfterCommand && !text.empty() && text[0] != '-') v.Path += ' ';
  v.Path += text;
  firstAfterCommand = false;
}

void PathStep(TContourIterationPath& v, const TContourSegment& s) {
  const TCoordinatePoint F = s.fPoint1;
  auto num = [&](double value) { return v.RoundFloats ? std::to_string(RoundValue(value)) : FixedTwo(value); };
  auto delta = [&](double p, double f) {
    return v.RoundFloats ? std::to_string(RoundValue(p) - RoundValue(f)) : FixedTwo(p - f);
  };
  bool first = false;
  if (s.fIsFirst) {
    v.Path += 'M';
    first = true;
    AppendNumber(v, num(F.X), first);
    AppendNumber(v, num(F.Y), first);
  }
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

}  // namespace vm::fe
