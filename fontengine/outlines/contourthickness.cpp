// Making a contour bolder or lighter: every point of the control polygon moves to where its two
// shifted edges cross; corners whose shifted edges cross too far away are cut by two points, and a
// second pass trims the curves on both sides of such a cut where they cross.
#include <cmath>

#include "fontengine/outlines/intersecting.h"
#include "fontengine/outlines/outlinecontours.h"

namespace vm::fe {

namespace {

constexpr double kPi = 3.141592653589793;

// The difference of two directions reduced to (-180, 180].
double AngleDifference(double a, double b) {
  // The remainder lies between -360 and 360, so one correction is enough. From 170 to -170 it is
  // -340, which becomes a turn of 20.
  double d = std::fmod(b - a, 360.0);
  if (d <= -180) d += 360;
  if (d > 180) d -= 360;
  return d;
}

TCoordinatePoint Plus(const TCoordinatePoint& p, const TCoordinatePoint& o) { return {p.X + o.X, p.Y + o.Y}; }
TCoordinatePoint Minus(const TCoordinatePoint& p, const TCoordinatePoint& o) { return {p.X - o.X, p.Y - o.Y}; }

// Refills the target contour while another contour is walked segment by segment. Each segment
// writes its start and controls but not its end, which the following segment writes as its own
// start.
class TContourFixCorners {
 public:
  explicit TContourFixCorners(TContour* aContour) : Contour(aContour) {}
  TContour* Contour;
  // Number of coming segments that a trim has already dealt with.
  int32_t SkipCount = 0;

  void Step(const TContourSegment& S0);

 private:
  void On(const TCoordinatePoint& p) { Contour->AddNewCoordinatePoint(p, true); }
  void Off(const TCoordinatePoint& p) { Contour->AddNewCoordinatePoint(p, false); }
  bool Trim(const TContourSegment& S0, const TContourSegment& S2);
};

// S0 leads into a cut and S2 leaves it. If they cross, the part of S0 before the crossing and the
// part of S2 after it are written, without the end of S2. Nothing is written before a crossing is
// known, so on false the caller can still write S0 as usual.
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
    const double t = coll.Match.front().CrossT;
    On(S0.GetPoint1());
    if (b == stQuadratic) {
      // Of the five split points, 2 is the crossing, 3 the control of the right half and 4 its
      // end, which is left to the next segment.
      const TBezierQuadraticSplit sp = SplitQuadraticAt(S2.ToBezierRecQuadratic(), t);
      On(sp.Points[2]);
      // A straight remainder gets no control, so it becomes a plain line.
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
      // Here the curve comes first, so its left half is kept and the line goes on from the
      // crossing.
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
    // CrossT1 belongs to S0 and CrossT2 to S2. The left part of one and the right part of the
    // other meet at the crossing, which is written once, from the first split.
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
  if (S0.FlagsLast & FlagOf(ttpfCustom)) {
    const TContourSegment S1 = S0.GetNextSegment();
    const TContourSegment S2 = S1.GetNextSegment();
    if (Trim(S0, S2)) {
      // The trim replaced the bevel and S2 as well, so both are passed over.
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
      // A virtual start is not written and so stays implied between its two controls.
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

// Gives each implied on-curve point an object of its own, so that ChangeThickness can shift it
// like the others. The virtual mark lets it be dropped again when the contour is rebuilt.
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

// Builds the shifted polygon in T while this contour stays intact as the source of neighbours,
// then empties this contour and refills it from T with the cut corners trimmed.
void TContour::ChangeThickness(int32_t SizeX, int32_t SizeY) {
  if (Count() == 0) return;
  // The scale for the corner limits below; squaring keeps it positive for negative sizes too.
  const double S = std::sqrt(static_cast<double>(SizeX) * SizeX + static_cast<double>(SizeY) * SizeY);
  double sx = SizeX, sy = SizeY;
  // Cubic and TrueType outlines conventionally run in opposite directions, so the sign is turned
  // for the same size to act the same way on both.
  if (fBezierCurve == bcCubicCFF) {
    sx = -sx;
    sy = -sy;
  }
  InitFlags();
  InsertVirtualMidpoints();
  TContour T(fBezierCurve);
  auto offset = [&](double deg) {
    // With both sizes 10 on a quadratic contour, 0 degrees gives (-10, 0) and 90 degrees gives (0,
    // 10).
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
    // Edges that run on in the same direction have no usable crossing once shifted, so the point
    // just moves along with the incoming edge.
    const bool straight = std::fabs(turn) <= 0.01;
    if (!straight) {
      const TCoordinatePoint o2 = offset(beta);
      L2 = {Plus(C->Coordinate, o2), Plus(N->Coordinate, o2)};
      bool sameLine = false;
      TIntersecting::IntersectingFullLines(L1, L2, X, sameLine);
    } else {
      X = Plus(C->Coordinate, o1);
    }
    bool cut = false;
    TCoordinatePoint F1, F2;
    const double d = C->Coordinate.Distance(X);
    // With both sizes 10, S is about 14.1. A right-angled corner crosses 14.1 away, below the
    // limit of 28.3, and is kept. A 20 degree spike crosses about 57.6 away with 56.7 to each
    // foot; the sum of 171 exceeds 84.9, so it is cut.
    if (!straight && GreaterNotSame(d, 2 * S)) {
      F1 = TIntersecting::ClosestPointOnLine(L1, C->Coordinate);
      F2 = TIntersecting::ClosestPointOnLine(L2, C->Coordinate);
      cut = GreaterNotSame(d + F1.Distance(X) + F2.Distance(X), 6 * S);
    }
    if (!cut) {
      // The flags travel along, so a virtual midpoint is still known as such in the second pass.
      T.AddNewCoordinatePoint(ClampPointToFontRange(X), C->OnCurve, C->Flags);
    } else if (C->OnCurve) {
      // F1 lies on the incoming shifted edge and F2 on the outgoing one, and the line between them
      // is the bevel. ttpfCustom marks the pair for the second pass.
      T.AddNewCoordinatePoint(ClampPointToFontRange(F1), true, FlagOf(ttpfCustom));
      T.AddNewCoordinatePoint(ClampPointToFontRange(F2), true, FlagOf(ttpfCustom));
    } else {
      // Two on-curve points in place of a control would break the curve, so the control stays
      // single and is shifted by the incoming offset, or against it when the turn is 90 degrees or
      // more.
      const TCoordinatePoint moved = std::fabs(turn) < 90 ? Plus(C->Coordinate, o1) : Minus(C->Coordinate, o1);
      T.AddNewCoordinatePoint(ClampPointToFontRange(moved), false, C->Flags);
    }
  }
  // Safe to empty only now, since the loop above read the neighbours of each point from here.
  Clear();
  // The trims look ahead two segments; the walk starts at the segment that leads into the first cut
  // corner, so that no trim reaches past the end of the walk into segments already emitted.
  for (int32_t k = 0; k < T.Count(); ++k) {
    // Finds the first point of a cut pair: marked itself, with an unmarked point before it.
    // Without any cut the start of T stays as it is.
    if (!T[k]->Has(ttpfCustom) || T.RealPoint(k - 1)->Has(ttpfCustom)) continue;
    // May be -1 or lower; RealPoint and RealIndex take it round the end of the contour. Stepping
    // back to an on-curve point makes the walk begin at the start of a segment.
    int32_t start = k - 1;
    while (start > k - T.Count() && !T.RealPoint(start)->OnCurve) --start;
    T.SetFirstPoint(T.RealIndex(start));
    break;
  }
  // The walk reads T and writes to this contour, so the segments stay unchanged while the trims
  // look ahead.
  TContourFixCorners fix(this);
  T.ForEachSegment([&](const TContourSegment& s, bool&) { fix.Step(s); });
}

}  // namespace vm::fe
