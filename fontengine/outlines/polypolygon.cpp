/*
 * Turns contours into integer polylines, measures their bounds and mutual distance, and refits
 * them with fewer points. For flattening, AddOutlines walks the points and hands lines and curves
 * to LineTo and CurveTo, which share PreviousPoint as the pending start of the next piece.
 * CalculateBoundingRect makes the same walk but only widens a box. For refitting,
 * TOutlineOptimizer cuts a contour into TOutlineSegment runs at corners, extremes and lines, each
 * run joins neighbouring curves within the tolerance, and CloseAndEmit rebuilds the contour from
 * the runs.
 */
#include "fontengine/outlines/polypolygon.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "fontengine/outlines/intersecting.h"

namespace vm::fe {

// ---- flattening --------------------------------------------------------------------------------

void TPolyPolyGon::Clear() {
  NumberOfPoints = NumberOfContours = tmpNumberOfPoints = 0;
  PolysArray.clear();
  PolysArray.shrink_to_fit();
  PolyCountsArray.clear();
}

// Maps font coordinates to output coordinates, where Y grows downwards. Unless exact bounds are
// wanted, the input is rounded before scaling. With unit scales, no offset and Origin at zero,
// (10.4, 20) becomes (10, -20).
TCoordinatePoint TPolyPolyGon::TransformPoint(const TCoordinatePoint& in) const {
  double x = in.X, y = in.Y;
  if (!CalculateExactBounding) {
    x = static_cast<double>(RoundValue(x));
    y = static_cast<double>(RoundValue(y));
  }
  // Only when both cross terms are set do the axes swap: scale01 = 1 and scale10 = -1 turn (10,
  // 20) into (-20, 10). The swap comes before xscale, yscale and the offsets.
  if (scale01 != 0 && scale10 != 0) {
    const double nx = scale10 * y, ny = scale01 * x;
    x = nx;
    y = ny;
  }
  x = x * xscale + OffsetX;
  y = y * yscale + OffsetY;
  return {Origin.X + Scale * x, Origin.Y - Scale * y};
}

void TPolyPolyGon::AddPolyPoint(const TCoordinatePoint& p) {
  if (PolysArray.size() == PolysArray.capacity()) PolysArray.reserve(PolysArray.size() + 5000);
  auto clampInt = [](double v) {
    // A NaN or infinite coordinate is stored as 0; finite values are clamped so that the cast to
    // 32 bits cannot overflow.
    if (!std::isfinite(v)) return int32_t{0};
    return static_cast<int32_t>(std::clamp<int64_t>(RoundValue(v), std::numeric_limits<int32_t>::min(),
                                                    std::numeric_limits<int32_t>::max()));
  };
  PolysArray.push_back({clampInt(p.X), clampInt(p.Y)});
  ++NumberOfPoints;
  // NumberOfPoints runs over all contours, tmpNumberOfPoints over the current one; AddOutlines
  // needs both to undo a contour that is too short.
  ++tmpNumberOfPoints;
}

// Emits the start of the line, not its end; p stays pending until the next call. A triangle thus
// gives c0, c1, c2, the last one through the closing LineTo(c[0]), and the start is not repeated.
void TPolyPolyGon::LineTo(const TCoordinatePoint& p) {
  AddPolyPoint(TransformPoint(PreviousPoint));
  PreviousPoint = p;
}

// Adds the points strictly between A and B in curve order: left half, M, right half. The ends
// belong to the caller, so adding them here would duplicate points. From t = 0.5 and step 0.25 the
// halves are tested at 0.25 and 0.75, with step 0.125.
void TPolyPolyGon::Subdivide(const TCoordinatePoint& S, const TCoordinatePoint& K, const TCoordinatePoint& F,
                             const TCoordinatePoint& A, const TCoordinatePoint& B, double t, double step, double s,
                             int depth) {
  const TCoordinatePoint M = QuadraticPointAt(S, K, F, t);
  const double a1 = std::atan2(A.Y - M.Y, A.X - M.X), a2 = std::atan2(M.Y - B.Y, M.X - B.X);
  // Both angles look back along the curve, so they agree when A, M and B lie on a line. M is then
  // not needed and is left out.
  if (std::fabs(a1 - a2) < 0.003 || depth > 24) return;
  if (s * A.Distance(M) > 1) Subdivide(S, K, F, A, M, t - step, step / 2, s, depth + 1);
  AddPolyPoint(M);
  if (s * M.Distance(B) > 1) Subdivide(S, K, F, M, B, t + step, step / 2, s, depth + 1);
}

void TPolyPolyGon::CurveTo(const TCoordinatePoint& c, const TCoordinatePoint& e, double aScale) {
  const TCoordinatePoint S = TransformPoint(PreviousPoint), K = TransformPoint(c), F = TransformPoint(e);
  AddPolyPoint(S);
  const double s = std::max(aScale, MinScale);
  // The control points are already transformed, so lengths are in output units. At s = 0.1 a chord
  // of 10 units or less is kept as one straight piece.
  if (s * S.Distance(F) > 1) Subdivide(S, K, F, S, F, 0.5, 0.25, s, 0);
  PreviousPoint = e;
}

void TPolyPolyGon::AddOutlines(const TContour& c, double aScale) {
  const int32_t n = c.Count();
  if (n < 2) return;
  tmpNumberOfPoints = 0;
  int32_t i = 0;
  if (c[0]->OnCurve) {
    PreviousPoint = c[0]->Coordinate;
    i = 1;
  } else if (c[n - 1]->OnCurve) {
    PreviousPoint = c[n - 1]->Coordinate;
  } else {
    // With both end points off the curve, the walk starts at the on-curve point that TrueType
    // implies midway between them.
    PreviousPoint = MidPoint(c[0]->Coordinate, c[n - 1]->Coordinate);
  }
  while (i < n) {
    const TTrueTypePoint* P = c[i];
    const TTrueTypePoint* N = c.RealPoint(i + 1);
    if (P->OnCurve) {
      LineTo(P->Coordinate);
      if (i == n - 1) LineTo(c[0]->Coordinate);
      i += 1;
    } else if (N->OnCurve) {
      CurveTo(P->Coordinate, N->Coordinate, aScale);
      if (i + 1 == n - 1) LineTo(c[0]->Coordinate);
      i += 2;
    } else {
      // Two off-curve points in a row imply an on-curve point halfway. N is not consumed: it is
      // the control point of the next curve, hence the step of 1 instead of 2.
      CurveTo(P->Coordinate, MidPoint(P->Coordinate, N->Coordinate), aScale);
      i += 1;
    }
  }
  // A contour that yields fewer than two points is rolled back from the array and the total, so
  // PolyCountsArray keeps matching PolysArray.
  if (tmpNumberOfPoints < 2) {
    NumberOfPoints -= tmpNumberOfPoints;
    PolysArray.resize(static_cast<size_t>(NumberOfPoints));
  } else {
    ++NumberOfContours;
    PolyCountsArray.push_back(tmpNumberOfPoints);
  }
}

// Repeats the first point of the most recent contour at its end. It must run before the next
// AddOutlines, since only the last entry of PolyCountsArray can be closed this way.
void TPolyPolyGon::CloseOutline() {
  if (NumberOfPoints == 0 || PolyCountsArray.empty()) return;
  const size_t first = PolysArray.size() - static_cast<size_t>(PolyCountsArray.back());
  PolysArray.push_back(PolysArray[first]);
  ++NumberOfPoints;
  ++PolyCountsArray.back();
}

void TPolyPolyGon::UpdateBounds(const TCoordinatePoint& p) {
  if (StartCalculateBoundingRect) {
    MinX = MaxX = p.X;
    MinY = MaxY = p.Y;
    StartCalculateBoundingRect = false;
    return;
  }
  MinX = std::min(MinX, p.X);
  MaxX = std::max(MaxX, p.X);
  MinY = std::min(MinY, p.Y);
  MaxY = std::max(MaxY, p.Y);
}

// Samples the curve instead of solving for its extremes. An interval is halved while its chord is
// longer than 1 and its half-width is above 1e-4, and each midpoint widens the box.
void TPolyPolyGon::BoundsCurve(const TCoordinatePoint& S, const TCoordinatePoint& K, const TCoordinatePoint& F,
                               double a, double b) {
  // Iterative refinement of the parameter interval [a, b] (its ends already counted).
  std::vector<std::pair<double, double>> stack{{a, b}};
  while (!stack.empty()) {
    const auto [t0, t1] = stack.back();
    stack.pop_back();
    const double m = (t0 + t1) / 2;
    const TCoordinatePoint M = QuadraticPointAt(S, K, F, m);
    UpdateBounds(M);
    if ((t1 - t0) / 2 > 1e-4) {
      if (QuadraticPointAt(S, K, F, t0).Distance(M) > 1) stack.push_back({t0, m});
      if (M.Distance(QuadraticPointAt(S, K, F, t1)) > 1) stack.push_back({m, t1});
    }
  }
}

TDoubleRect TPolyPolyGon::CalculateBoundingRect(const TContour& c) {
  // The flag stays set afterwards, so later TransformPoint calls on this object no longer round.
  CalculateExactBounding = true;
  MinX = MinY = MaxX = MaxY = 0;
  const int32_t n = c.Count();
  if (n >= 1) {
    const TCoordinatePoint p0 = TransformPoint(c[0]->Coordinate);
    MinX = MaxX = p0.X;
    MinY = MaxY = p0.Y;
    // The first point seeds the box, which is the whole answer for a single-point contour. With
    // more points the flag makes the first UpdateBounds replace that seed, because an off-curve
    // c[0] need not lie on the outline.
    StartCalculateBoundingRect = true;
  }
  if (n >= 2) {
    int32_t i = 0;
    TCoordinatePoint prev;
    if (c[0]->OnCurve) {
      prev = c[0]->Coordinate;
      i = 1;
    } else if (c[n - 1]->OnCurve) {
      prev = c[n - 1]->Coordinate;
    } else {
      prev = MidPoint(c[0]->Coordinate, c[n - 1]->Coordinate);
    }
    auto line = [&](const TCoordinatePoint& p) {
      UpdateBounds(TransformPoint(prev));
      prev = p;
    };
    auto curve = [&](const TCoordinatePoint& k, const TCoordinatePoint& e) {
      const TCoordinatePoint S = TransformPoint(prev), K = TransformPoint(k), F = TransformPoint(e);
      UpdateBounds(S);
      if (S.Distance(F) > 1) BoundsCurve(S, K, F, 0, 1);
      prev = e;
    };
    while (i < n) {
      const TTrueTypePoint *P = c[i], *N = c.RealPoint(i + 1);
      if (P->OnCurve) {
        line(P->Coordinate);
        if (i == n - 1) line(c[0]->Coordinate);
        i += 1;
      } else if (N->OnCurve) {
        curve(P->Coordinate, N->Coordinate);
        if (i + 1 == n - 1) line(c[0]->Coordinate);
        i += 2;
      } else {
        curve(P->Coordinate, MidPoint(P->Coordinate, N->Coordinate));
        i += 1;
      }
    }
  }
  // Undoes the Y flip of TransformPoint: heights 0 to 700 at Scale 1 and Origin 0 are held as MinY
  // = -700 and MaxY = 0, and come back as 0 and 700.
  return {MinX, -MaxY, MaxX, -MinY};
}

// Compares each flattened point of one contour with each of the other, not the lines between them,
// so the cost is the product of the two point counts. The result is -1 unless both contours
// flatten to a polyline.
double TContour::DistanceBetweenContours(const TContour& TheContour) const {
  auto flatten = [](const TContour& c, TPolyPolyGon& pp) {
    pp.Scale = 1;
    pp.xscale = pp.yscale = 1;
    pp.MinScale = 0.1;
    pp.AddOutlines(c, 0.1);
  };
  TPolyPolyGon a, b;
  flatten(*this, a);
  flatten(TheContour, b);
  if (a.NumberOfContours != 1 || b.NumberOfContours != 1) return -1;
  double best = -1;
  for (const TPoint& p : a.PolysArray)
    for (const TPoint& q : b.PolysArray) {
      // Subtracting as unsigned wraps where a signed difference of extreme coordinates would be
      // undefined.
      const double dx = static_cast<double>(static_cast<int32_t>(static_cast<uint32_t>(p.X) - static_cast<uint32_t>(q.X)));
      const double dy = static_cast<double>(static_cast<int32_t>(static_cast<uint32_t>(p.Y) - static_cast<uint32_t>(q.Y)));
      const double d = std::sqrt(dx * dx + dy * dy);
      if (best < 0 || d < best) best = d;
    }
  return best;
}

// ---- refitting ---------------------------------------------------------------------------------

void TOutlineSegment::AddToContour(TContour& aContour) const {
  // The last point is left out because the next segment starts with the same point. Writing i + 1
  // on the left keeps an empty segment from underflowing.
  for (size_t i = 0; i + 1 < Points.size(); ++i) aContour.AddCopy(Points[i]);
}

namespace {

// Tests whether c lies strictly beyond both neighbours in X or Y. Between (0, 0) and (10, 0) the
// point (5, 10) is an extreme; between (0, 0) and (10, 10) it is not, as a tie does not count.
bool IsExtreme(const TCoordinatePoint& a, const TCoordinatePoint& c, const TCoordinatePoint& e) {
  return (c.X > a.X && c.X > e.X) || (c.X < a.X && c.X < e.X) || (c.Y > a.Y && c.Y > e.Y) || (c.Y < a.Y && c.Y < e.Y);
}

}  // namespace

// Slides a window over the points and replaces two adjoining curves by one where the fit error is
// within t. Joints at an extreme are kept, as are quadratic joints at an inflection. Indices wrap
// round the end of the list.
bool TOutlineSegment::JoinPass(double t) {
  bool joined = false;
  if (fBezierCurve == bcQuadraticTTF) {
    if (Points.size() < 5) return false;
    for (size_t i = 0; i < Points.size(); ++i) {
      if (Points.size() < 5) break;
      const TTrueTypePoint &P0 = Near(i, 0), &P1 = Near(i, 1), &P2 = Near(i, 2), &P3 = Near(i, 3), &P4 = Near(i, 4);
      if (!(P0.OnCurve && P2.OnCurve && P4.OnCurve && !P1.OnCurve && !P3.OnCurve)) continue;
      if (IsExtreme(P0.Coordinate, P2.Coordinate, P4.Coordinate)) continue;
      if (TIntersecting::IsInflection(P0.Coordinate, P1.Coordinate, P2.Coordinate, P3.Coordinate, P4.Coordinate))
        continue;
      const TQuadraticJoin J =
          JoinQuadratics(P0.Coordinate, P1.Coordinate, P2.Coordinate, P3.Coordinate, P4.Coordinate, true);
      if (J.Found && t > J.Error) {
        const size_t n = Points.size();
        Points[(i + 1) % n].Coordinate = J.ControlPoint;
        const size_t a = (i + 2) % n, b = (i + 3) % n;
        // Five points become three: the first control point takes the fitted position, and the
        // joint and second control point go. The higher index is erased first so that the lower
        // one stays valid, also when the window wraps.
        Points.erase(Points.begin() + static_cast<long>(std::max(a, b)));
        Points.erase(Points.begin() + static_cast<long>(std::min(a, b)));
        joined = true;
      }
    }
    return joined;
  }
  if (Points.size() < 7) return false;
  size_t i = 0;
  while (i < Points.size() && Points.size() >= 7) {
    const size_t n = Points.size();
    const TTrueTypePoint* P[7];
    for (size_t k = 0; k < 7; ++k) P[k] = &Points[(i + k) % n];
    const bool shape = P[0]->OnCurve && P[3]->OnCurve && P[6]->OnCurve && !P[1]->OnCurve && !P[2]->OnCurve &&
                       !P[4]->OnCurve && !P[5]->OnCurve;
    if (shape && !IsExtreme(P[0]->Coordinate, P[3]->Coordinate, P[6]->Coordinate)) {
      const TCubicJoin J = JoinCubics(P[0]->Coordinate, P[1]->Coordinate, P[2]->Coordinate, P[3]->Coordinate,
                                      P[4]->Coordinate, P[5]->Coordinate, P[6]->Coordinate, false, t);
      if (J.Found && t >= J.Error) {
        Points[(i + 1) % n].Coordinate = J.ControlPoint1;
        Points[(i + 1) % n].MarkReal();
        Points[(i + 2) % n].Coordinate = J.ControlPoint2;
        Points[(i + 2) % n].MarkReal();
        std::vector<size_t> del{(i + 3) % n, (i + 4) % n, (i + 5) % n};
        // Descending order keeps the remaining indices valid. For i = 0 and seven points, 5, 4 and
        // 3 go and 0, 1, 2 and 6 stay as one cubic.
        std::sort(del.rbegin(), del.rend());
        for (size_t d : del) Points.erase(Points.begin() + static_cast<long>(d));
        joined = true;
        // i is not advanced, so the joined curve is tried at once with the curve that follows it.
        continue;
      }
    }
    ++i;
  }
  return joined;
}

void TOutlineSegment::RemoveRedundantPoints() {
  if (fBezierCurve != bcQuadraticTTF) return;
  // Both loops run backwards from the last but one point down to index 1, so an erase does not
  // disturb the indices still to come and the end points shared with neighbouring segments
  // survive.
  for (int64_t n = static_cast<int64_t>(Points.size()) - 2; n >= 1; --n) {
    if (n + 1 >= static_cast<int64_t>(Points.size())) continue;
    const TTrueTypePoint &a = Points[n - 1], &b = Points[n], &c = Points[n + 1];
    // A control point this close to the chord's midpoint makes the curve practically a line: (50,
    // 0.5) between (0, 0) and (100, 0) is 0.5 away and is dropped.
    if (a.OnCurve && !b.OnCurve && c.OnCurve && b.Coordinate.Distance(MidPoint(a.Coordinate, c.Coordinate)) <= 0.75)
      Points.erase(Points.begin() + n);
  }
  // Looks at five points centred on n, for an on-curve point that its off-curve neighbours make
  // redundant. For n = 1 the window wraps to the last point.
  for (int64_t n = static_cast<int64_t>(Points.size()) - 2; n >= 1; --n) {
    const size_t cnt = Points.size();
    if (cnt < 5 || n + 1 >= static_cast<int64_t>(cnt)) continue;
    TCoordinatePoint pts[5];
    bool on[5];
    for (int k = 0; k < 5; ++k) {
      const TTrueTypePoint& p = Points[static_cast<size_t>((n - 2 + k + static_cast<int64_t>(cnt)) % static_cast<int64_t>(cnt))];
      pts[k] = p.Coordinate;
      on[k] = p.OnCurve;
    }
    if (TIntersecting::IsRedundantOnBetweenOffs(pts, on)) Points.erase(Points.begin() + n);
  }
}

// Joins on a reversed copy first, then, if that joined something, once more in the original
// direction at half the tolerance. The copy replaces the points only when it is shorter than the
// cleaned original, so a tie keeps the original shape.
void TOutlineSegment::OptimizeSegment(double aTolerance) {
  if (Points.size() < 5) return;
  const double t = std::clamp(aTolerance, 0.25, 500.0);
  TOutlineSegment copy(fBezierCurve);
  copy.Points = Points;
  std::reverse(copy.Points.begin(), copy.Points.end());
  const bool joined = copy.JoinPass(t);
  std::reverse(copy.Points.begin(), copy.Points.end());
  if (joined) copy.JoinPass(t / 2);
  copy.RemoveRedundantPoints();
  RemoveRedundantPoints();
  if (copy.Points.size() < Points.size()) Points = copy.Points;
}

void TOutlineOptimizer::OptimizeOutline(TContour& aContour) {
  if (aContour.BezierCurve() == bcQuadraticTTF)
    OptimizeQuadratic(aContour);
  else if (aContour.BezierCurve() == bcCubicCFF)
    OptimizeCubic(aContour);
}

void TOutlineOptimizer::CloseAndEmit(TContour& c) {
  if (Segments.size() == 1) {
    if (!Segments[0]->IsEmpty()) Segments[0]->AddFirst();
  } else if (Segments.size() > 1 && !Segments.back()->IsEmpty() && c.Closed()) {
    for (const auto& p : Segments.front()->Points) Segments.back()->AddPoint(p);
    Segments.erase(Segments.begin());
    std::rotate(Segments.begin(), Segments.end() - 1, Segments.end());
  }
  // The segments hold copies of the points, so the contour can be cleared and refilled once they
  // are all optimized.
  for (auto& s : Segments) s->OptimizeSegment(Tolerance);
  c.Clear();
  for (auto& s : Segments) s->AddToContour(c);
}

void TOutlineOptimizer::OptimizeQuadratic(TContour& c) {
  if (c.Count() < 2) return;
  c.MarkAllOrg();
  c.InsertOnCurveExtremePoints(true, nullptr, true, true, TDoubleRect{});
  c.AddOnCurvesBetweenOffCurves();
  if (c.Count() > 4) {
    for (int32_t i = 0; i < c.Count(); ++i) {
      if (c.Count() <= 4) break;
      TTrueTypePoint *P0 = c.PointNear(i, 0), *P1 = c.PointNear(i, 1), *P2 = c.PointNear(i, 2), *P3 = c.PointNear(i, 3),
                     *P4 = c.PointNear(i, 4), *P5 = c.PointNear(i, 5);
      // Looks for a line P2-P3 between two curves. If each end lies within Tolerance of the line
      // drawn from the middle of the neighbouring curve, extended to the other end, the line
      // collapses into its midpoint.
      if (!(P0->OnCurve && P2->OnCurve && P3->OnCurve && P5->OnCurve && !P1->OnCurve && !P4->OnCurve)) continue;
      const double d1 = TIntersecting::DistancePointToLine(
          P2->Coordinate, {QuadraticPointAt(P0->Coordinate, P1->Coordinate, P3->Coordinate, 0.5), P3->Coordinate});
      const double d2 = TIntersecting::DistancePointToLine(
          P3->Coordinate, {QuadraticPointAt(P5->Coordinate, P4->Coordinate, P2->Coordinate, 0.5), P2->Coordinate});
      if (d1 < Tolerance && d2 < Tolerance) {
        P2->Coordinate = MidPoint(P2->Coordinate, P3->Coordinate);
        c.Delete(c.RealIndex(i + 3));
      }
    }
  }
  c.InsertOnCurveExtremePoints(true, nullptr, true, true, TDoubleRect{});
  c.AddOffCurvesBetweenOnCurves();
  bool firstOff = false;
  if (c.Count() >= 5) {
    firstOff = !c[0]->OnCurve;
    Segments.push_back(std::make_unique<TOutlineSegment>(c.BezierCurve()));
    // The walk has to start on an on-curve point. A skipped off-curve point 0 is still read as the
    // control point of the last curve, because RealPoint wraps.
    int32_t i = firstOff ? 1 : 0;
    const int32_t n = c.Count();
    while (i < n) {
      const TTrueTypePoint *A = c.RealPoint(i), *B = c.RealPoint(i + 1), *C = c.RealPoint(i + 2),
                           *D = c.RealPoint(i + 3), *E = c.RealPoint(i + 4);
      TOutlineSegment& seg = *Segments.back();
      // Two on-curve points in a row are a line. It ends the current segment, so no curve is
      // joined across it.
      if (B->OnCurve) {
        seg.AddPoint(*A);
        seg.AddPoint(*B);
        Segments.push_back(std::make_unique<TOutlineSegment>(c.BezierCurve()));
        i += 1;
        continue;
      }
      i += 2;
      // At a cut, C closes this segment and is added again as A of the next, the shared point that
      // AddToContour drops. Without a cut, C is left for the next round, which adds it as A.
      if (D->OnCurve || IsExtreme(A->Coordinate, C->Coordinate, E->Coordinate)) {
        seg.AddPoint(*A);
        seg.AddPoint(*B);
        seg.AddPoint(*C);
        Segments.push_back(std::make_unique<TOutlineSegment>(c.BezierCurve()));
      } else {
        seg.AddPoint(*A);
        seg.AddPoint(*B);
      }
    }
    CloseAndEmit(c);
    if (c.Closed() && firstOff && c.Count() > 0) c.SetFirstPoint(c.Count() - 1);
  }
  c.DeleteRedundantPoints(0.25, 0.25);
  c.FixDuplicateKnots();
}

void TOutlineOptimizer::OptimizeCubic(TContour& c) {
  if (c.Count() < 2) return;
  if (ForceOnCurveExtremePoints) c.InsertOnCurveExtremePoints(true, nullptr, true, true, TDoubleRect{});
  c.AddOffCurvesBetweenOnCurves();
  if (c.Count() >= 7) {
    int32_t i = 0;
    while (i < 2 && !c[i]->OnCurve) ++i;
    Segments.push_back(std::make_unique<TOutlineSegment>(c.BezierCurve()));
    const int32_t n = c.Count();
    const int32_t start = i;
    // Runs one full turn from the first on-curve point; indices from n upwards wrap, so the points
    // before start are covered too.
    while (i < n + start) {
      const TTrueTypePoint *A = c.RealPoint(i), *B = c.RealPoint(i + 1), *C = c.RealPoint(i + 2),
                           *D = c.RealPoint(i + 3), *E = c.RealPoint(i + 4), *G = c.RealPoint(i + 6);
      TOutlineSegment& seg = *Segments.back();
      if (B->OnCurve) {
        seg.AddPoint(*A);
        seg.AddPoint(*B);
        Segments.push_back(std::make_unique<TOutlineSegment>(c.BezierCurve()));
        i += 1;
        continue;
      }
      const int32_t dIndex = c.RealIndex(i + 3);
      i += 3;
      // The segment ends at D if a line follows, D is an extreme, a neighbouring curve has ends
      // that nearly coincide, or the angle at D is more than 10 off straight: -175 continues, 165
      // cuts.
      const bool cut = E->OnCurve || IsExtreme(A->Coordinate, D->Coordinate, G->Coordinate) ||
                       TIntersecting::SamePoint(D->Coordinate, A->Coordinate, 0.1) ||
                       TIntersecting::SamePoint(D->Coordinate, G->Coordinate, 0.1) ||
                       std::fabs(std::fabs(c.AngleAtIndex(dIndex)) - 180) > 10;
      seg.AddPoint(*A);
      seg.AddPoint(*B);
      seg.AddPoint(*C);
      if (cut) {
        seg.AddPoint(*D);
        Segments.push_back(std::make_unique<TOutlineSegment>(c.BezierCurve()));
      }
    }
    CloseAndEmit(c);
    // Merging the last run into the first can move the start, so the contour is made to begin at
    // its first on-curve point.
    for (int32_t k = 0; k < c.Count(); ++k)
      if (c[k]->OnCurve) {
        c.SetFirstPoint(k);
        break;
      }
  }
  c.DeleteRedundantPoints(0.25, 0.25);
}

void TContour::OptimizeContour(double aTolerance, bool aForceOnCurveExtremePoints) {
  if (Count() < 2) return;
  // Each call uses a new optimizer, because the passes append to Segments and do not empty it
  // afterwards.
  TOutlineOptimizer o;
  o.Tolerance = aTolerance;
  o.ForceOnCurveExtremePoints = aForceOnCurveExtremePoints;
  o.OptimizeOutline(*this);
}

}  // namespace vm::fe
