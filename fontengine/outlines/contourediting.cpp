// Point deletion and redundant-point removal of a contour.
#include <algorithm>
#include <cmath>

#include "fontengine/outlines/intersecting.h"
#include "fontengine/outlines/outlinecontours.h"

namespace vm::fe {

void TContour::DeleteByFlag(TTrueTypePointFlag aFlag) {
  for (int32_t i = Count() - 1; i >= 0; --i)
    if (Items(i)->Has(aFlag)) Delete(i);
}

void TContour::DeleteLastPointIfEqualToFirst() {
  if (EqualFirstLastOn()) Delete(Count() - 1);
}

namespace {

bool DeleteSelected(TContour& c, TPointSelection& sel) {
  sel.SortByIndex();
  const auto& items = sel.Items();
  for (size_t k = items.size(); k-- > 0;)
    if (c.Count() > 1 && c.ValidIndex(items[k].PointIndex)) c.Delete(items[k].PointIndex);
  return sel.Count() > 0;
}

}  // namespace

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

void TContour::DeleteVirtualsEx() {
  if (fBezierCurve != bcQuadraticTTF) return;
  for (int32_t i = Count() - 1; i >= 0; --i) {
    if (i >= Count() || Count() < 3) continue;
    const TTrueTypePoint *a = RealPoint(i - 1), *p = Items(i), *b = RealPoint(i + 1);
    if (p->OnCurve && !a->OnCurve && !b->OnCurve && p->Coordinate.IsEqual(MidPoint(a->Coordinate, b->Coordinate)))
      Delete(i);
  }
}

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
    Delete(std::max(r, s));
    Delete(std::min(r, s));
    if (i >= Count()) i = 0;
  }
}

}  // namespace vm::fe

namespace vm::fe {

namespace {

bool Marked(const TTrueTypePoint* p) { return p->Has(ttpfMarkForDeletion); }

void AlignToRoundedMean(TTrueTypePoint* A, TTrueTypePoint* B, TTrueTypePoint* C) {
  const bool axisY = std::fabs(A->Coordinate.X - C->Coordinate.X) > std::fabs(A->Coordinate.Y - C->Coordinate.Y);
  auto get = [&](TTrueTypePoint* p) -> double& { return axisY ? p->Coordinate.Y : p->Coordinate.X; };
  const double m = static_cast<double>(RoundValue((get(A) + get(B) + get(C)) / 3));
  if (RoundValue(get(A)) == m && RoundValue(get(B)) == m && RoundValue(get(C)) == m) return;
  get(A) = get(B) = get(C) = m;
}

// Puts handle H on the vertical (or horizontal) through node B, keeping its distance and side.
void HandleToAxis(TTrueTypePoint* H, const TTrueTypePoint* B, bool vertical) {
  const double len = H->Coordinate.Distance(B->Coordinate);
  if (vertical)
    H->Coordinate = {B->Coordinate.X, B->Coordinate.Y + (H->Coordinate.Y < B->Coordinate.Y ? -len : len)};
  else
    H->Coordinate = {B->Coordinate.X + (H->Coordinate.X < B->Coordinate.X ? -len : len), B->Coordinate.Y};
}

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

TContourDeletionState TContour::ContourDeletionState() const {
  int32_t n = 0;
  for (const TTrueTypePoint* p : fItems) n += Marked(p);
  if (n == Count()) return cdsAll;
  return n > 0 ? cdsSome : cdsNone;
}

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
          if (!N1->OnCurve && N1->Coordinate.IsEqual(N2->Coordinate)) {
            N1->MarkForDeletion();
            marked = true;
          }
        } else if (!N1->OnCurve) {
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
    if (!marked) ++i;
  }
}

void TContour::DeleteSelectedPointsPerform(bool aSmart, double aMargin) {
  auto P = [&](int32_t i, int32_t k) { return RealPoint(i + k); };
  auto mid = [](const TTrueTypePoint* a, const TTrueTypePoint* b) { return MidPoint(a->Coordinate, b->Coordinate); };
  auto on = [](const TTrueTypePoint* p) { return p->OnCurve; };
  if (aSmart && fBezierCurve == bcCubicCFF && Count() > 0) {
    int32_t i = 0;
    while (i < Count() && Count() >= 7) {
      TTrueTypePoint* p[7];
      for (int k = 0; k < 7; ++k) p[k] = P(i, k);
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
    FixOffOff();
    int32_t i = 0;
    while (i < Count() && Count() >= 5) {
      TTrueTypePoint* p[5];
      for (int k = 0; k < 5; ++k) p[k] = P(i, k);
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
          p[2]->OnCurve = false;
          p[2]->Flags = 0;
          DeleteByFlag(ttpfProcessed);
          continue;
        }
      } else if (on(p[0]) && on(p[1]) && Marked(p[1]) && !on(p[2])) {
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
  if (fBezierCurve != bcCubicCFF || Count() < 3) return;
  for (int32_t i = Count() - 1; i >= 0; --i) {
    if (i >= Count()) continue;
    const TTrueTypePoint *a = RealPoint(i - 1), *b = Items(i), *c = RealPoint(i + 1);
    if (!(a->OnCurve && !b->OnCurve && c->OnCurve)) continue;
    if (a->Has(ttpfNextIsOff))
      InsertNewCoordinatePoint(i + 1, c->Coordinate, false);
    else if (c->Has(ttpfPrevIsOff))
      InsertNewCoordinatePoint(i, a->Coordinate, false);
  }
}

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
      if (!sel(B) && (sel(A) != sel(C))) {
        TTrueTypePoint* H = sel(A) ? C : A;
        if (has(paMoveForceC1)) {
          H->Include(ttpfC1);
        } else {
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
          A->Include(ttpfSelected);
          C->Include(ttpfSelected);
        }
      }
    }
  }
}

void TContour::TransformSelectedPointsPerform(double aOffsetX, double aOffsetY, TPointActions aActions) {
  auto has = [&](TPointAction a) { return (aActions & ActionOf(a)) != 0; };
  const int32_t n = Count();
  if (n == 0) return;
  TContour before(fBezierCurve);
  before.Assign(*this);
  const bool cubic = fBezierCurve == bcCubicCFF;
  for (TTrueTypePoint* p : fItems) {
    if (!p->Has(ttpfSelected)) continue;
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
    for (int32_t i = 0; i < n; ++i) {
      TTrueTypePoint *P = RealPoint(i), *Q = RealPoint(i + 1);
      if (!(P->OnCurve && Q->OnCurve && P->Has(ttpfAlign) && Q->Has(ttpfAlign))) continue;
      const TCoordinatePoint M = MidPoint(P->Coordinate, Q->Coordinate);
      const double d = P->Coordinate.Distance(Q->Coordinate);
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
      if (A->Has(ttpfC1BS) && C->Has(ttpfC1BS)) {
        A->Coordinate.X += aOffsetX;
        A->Coordinate.Y += aOffsetY;
        C->Coordinate.X += aOffsetX;
        C->Coordinate.Y += aOffsetY;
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
    if (!cubic && B->Has(ttpfG1)) DropPerpendicular(A, B, C);
  }
  if (has(paKeepOnInLine) && cubic) {
    for (int32_t i = 0; i < n; ++i) {
      TTrueTypePoint *A = RealPoint(i), *B = RealPoint(i + 1), *C = RealPoint(i + 2);
      if (!(!A->OnCurve && B->OnCurve && !C->OnCurve)) continue;
      const bool sa = A->Has(ttpfSelected), sb = B->Has(ttpfSelected), sc = C->Has(ttpfSelected);
      if (sa && !sb && !sc) {
        if (B->Has(ttpIsSmooth))
          SnapToLine(B->Coordinate, A, C->Coordinate);
        else
          SnapToLine(before.RealPoint(i)->Coordinate, A, B->Coordinate);
      } else if (!sa && sb && !sc) {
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

}  // namespace vm::fe
