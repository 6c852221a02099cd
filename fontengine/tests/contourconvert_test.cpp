// Contour comparison, curve-kind conversion, match distance, directions, distances, and the
// shared-point model of the combination engine, on small hand-made contours whose answers are
// known exactly.
#include <gtest/gtest.h>

#include <cmath>

#include "fontengine/booleans/contoursmsi.h"
#include "fontengine/outlines/polypolygon.h"
#include "fontengine/outlines/quadraticfit.h"

namespace vm::fe {
namespace {

std::unique_ptr<TContour> Make(TBezierCurve kind, std::initializer_list<std::tuple<double, double, bool>> pts) {
  auto c = std::make_unique<TContour>(kind);
  for (auto [x, y, on] : pts) c->AddNewCoordinatePoint({x, y}, on);
  return c;
}

std::unique_ptr<TContour> Square(double x, double y, double s, TBezierCurve kind = bcQuadraticTTF) {
  return Make(kind, {{x, y, true}, {x, y + s, true}, {x + s, y + s, true}, {x + s, y, true}});
}

std::vector<std::tuple<double, double, bool>> Points(const TContour& c) {
  std::vector<std::tuple<double, double, bool>> out;
  for (int32_t i = 0; i < c.Count(); ++i) out.emplace_back(c[i]->Coordinate.X, c[i]->Coordinate.Y, c[i]->OnCurve);
  return out;
}

TEST(ContourCompare, CompareExFindsStartAndDirection) {
  auto a = Make(bcQuadraticTTF, {{0, 0, true}, {0, 100, true}, {60, 140, false}, {100, 100, true}, {100, 0, true}});
  TComparedContours self = a->CompareEx(*a);
  EXPECT_TRUE(self.Valid);
  EXPECT_TRUE(self.SameDirection);
  EXPECT_EQ(self.StartIndex, 0);
  // The same contour started two points later: a's point 0 is b's point 3.
  auto b = Make(bcQuadraticTTF, {{60, 140, false}, {100, 100, true}, {100, 0, true}, {0, 0, true}, {0, 100, true}});
  TComparedContours shifted = a->CompareEx(*b);
  EXPECT_TRUE(shifted.Valid);
  EXPECT_TRUE(shifted.SameDirection);
  EXPECT_EQ(shifted.StartIndex, 3);
  EXPECT_NEAR(a->CalcMatchDistance(shifted, *b, {}, {}), 0, 1e-9);
  // Too small to compare.
  EXPECT_FALSE(Square(0, 0, 1)->CompareEx(*Square(0, 0, 1)).Valid);
  EXPECT_FALSE(a->CompareEx(*Square(0, 0, 100)).Valid);  // point counts differ
}

TEST(ContourCompare, CompatibilityChecks) {
  auto sq = Square(0, 0, 100);
  auto rotated = Make(bcQuadraticTTF, {{0, 0, true}, {100, 0, true}, {100, -100, true}, {0, -100, true}});
  EXPECT_TRUE(sq->CompatibleAngles(*Square(10, 10, 50)));
  EXPECT_FALSE(sq->CompatibleAngles(*rotated));
  EXPECT_TRUE(sq->CompatibleNodes(*rotated));
  EXPECT_FALSE(sq->CompatibleFlavour(*Square(0, 0, 100, bcCubicCFF)));
  auto three = Make(bcQuadraticTTF, {{0, 0, true}, {1, 1, true}, {2, 0, true}});
  EXPECT_EQ(three->CalcMatchDistance({}, *sq, {}, {}), -1);
  TContour empty(bcQuadraticTTF);
  EXPECT_EQ(empty.CalcMatchDistance({}, empty, {}, {}), -1);
  // Backwards, start 0: point 1 pairs with the last point.
  TComparedContours back;
  back.SameDirection = false;
  EXPECT_NEAR(sq->CalcMatchDistance(back, *sq, {}, {}), 2 * 100 * std::sqrt(2.0), 1e-9);
  auto pts = Make(bcQuadraticTTF, {{10.4, 20.6, true}, {10.5, 20, true}});
  EXPECT_TRUE(pts->CoordinateExists({10, 21}, true));
  EXPECT_FALSE(pts->CoordinateExists({11, 20}, false));
}

TEST(ContourConvert, CurveKindChanges) {
  auto sq = Square(0, 0, 100);
  const auto before = Points(*sq);
  sq->SetBezierCurve(bcQuadraticTTF, 1);
  EXPECT_EQ(Points(*sq), before);
  sq->SetBezierCurve(bcCubicCFF, 1);
  EXPECT_EQ(sq->BezierCurve(), bcCubicCFF);
  EXPECT_EQ(Points(*sq), (decltype(before){{100, 0, true}, {100, 100, true}, {0, 100, true}, {0, 0, true}}));
  auto arc = Make(bcQuadraticTTF, {{0, 0, true}, {30, 60, false}, {90, 0, true}});
  arc->ConvertBezierCurve(bcCubicCFF, 1);
  EXPECT_EQ(Points(*arc), (decltype(before){{90, 0, true}, {50, 40, false}, {20, 40, false}, {0, 0, true}}));
  // Back to quadratic: the degree-elevated curve becomes its quadratic again.
  arc->ConvertBezierCurve(bcQuadraticTTF, 0.5);
  EXPECT_EQ(Points(*arc), (decltype(before){{0, 0, true}, {30, 60, false}, {90, 0, true}}));
}

TEST(ContourConvert, QuadraticFits) {
  const TBezierCubic elevated = QuadraticToCubic({0, 0}, {30, 60}, {90, 0});
  const TQuadraticFit fit = ApproximateCubicByQuadratic(elevated, 1);
  EXPECT_TRUE(fit.Found);
  EXPECT_NEAR(fit.ControlPoint.X, 30, 1e-9);
  EXPECT_NEAR(fit.ControlPoint.Y, 60, 1e-9);
  EXPECT_EQ(QuadraticPieceCount({{0, 0}, {10, 0}, {20, 0}, {30, 0}}, 1), 1);
  // A short cubic with parallel tangents: error 0, control at the midpoint of the two estimates.
  const TBezierCubic tiny{{0, 0}, {0, 0.02}, {0.03, 0.02}, {0.03, 0}};
  const TQuadraticFit t = ApproximateCubicByQuadratic(tiny, 1);
  EXPECT_TRUE(t.Found);
  EXPECT_EQ(t.Error, 0);
  // An S curve is cut at its inflection, which becomes an on-curve point.
  TContour s(bcQuadraticTTF);
  s.AppendCubicAsQuadratics({{0, 0}, {100, 100}, {0, 100}, {100, 0}}, 0.5);
  int on = 0;
  for (int32_t i = 0; i < s.Count(); ++i) on += s[i]->OnCurve;
  EXPECT_GE(on, 2);
  // Exactly n pieces when asked.
  TContour n(bcQuadraticTTF);
  n.AppendCubicAsQuadraticPieces({{0, 0}, {0, 100}, {100, 100}, {100, 0}}, 1, 3);
  EXPECT_EQ(n.Count(), 6);
}

TEST(ContourDirections, SquaresTwoPointsAndConvention) {
  auto cw = Square(0, 0, 100);
  EXPECT_EQ(cw->ContourDirection(), cdClockwise);
  EXPECT_EQ(cw->ContourDirectionSure(), cdClockwise);
  EXPECT_TRUE(cw->CommonDirection());
  cw->ChangeDirection();
  EXPECT_EQ(cw->ContourDirection(), cdCounterClockwise);
  EXPECT_EQ(cw->ContourDirectionSure(), cdCounterClockwise);
  EXPECT_FALSE(cw->CommonDirection());
  auto cubic = Square(0, 0, 100, bcCubicCFF);
  cubic->ChangeDirection();
  EXPECT_TRUE(cubic->CommonDirection());
  EXPECT_EQ(Make(bcQuadraticTTF, {{0, 0, true}, {10, 0, true}})->ContourDirection(), cdUnknown);
  auto c = Square(0, 0, 100);
  EXPECT_EQ(c->ContourDirectionTmp(), cdClockwise);
  c->ChangeDirection();
  c->UpdateDirection();
  EXPECT_EQ(c->ContourDirectionTmp(), cdCounterClockwise);
}

TEST(ContourDistances, FlattenedVertexDistance) {
  TOutlineContours set;
  set.Add(Square(0, 0, 100));
  set.Add(Square(110, 0, 100));
  EXPECT_NEAR(set[0]->DistanceBetweenContours(*set[1]), 10, 1e-9);
  EXPECT_NEAR(set.CalculateMinDistanceBetweenContours(0), 10, 1e-9);
  TOutlineContours one;
  one.Add(Square(0, 0, 100));
  EXPECT_EQ(one.CalculateMinDistanceBetweenContours(0), -1);
  auto single = Make(bcQuadraticTTF, {{5, 5, true}});
  single->OptimizeContour(1, true);
  EXPECT_EQ(single->Count(), 1);
}

TEST(ContourMSIModel, SharingCopyingAndSegments) {
  auto q = Make(bcQuadraticTTF, {{0, 0, true}, {0, 100, false}, {100, 100, false}, {100, 0, true}});
  TContourMSIList list(0);
  TContourMSI* m = list.Add(*q);
  ASSERT_EQ(m->Count(), 5);  // the implied midpoint between the two off-curve points
  EXPECT_TRUE(m->Items(2)->IsVirtual());
  TContour back(bcQuadraticTTF);
  m->AssignTo(back);
  EXPECT_EQ(Points(back), Points(*q));
  // Segments: quadratic, quadratic, line.
  int32_t i = 0;
  EXPECT_EQ(m->GetSegment(i).SegmentType, stQuadratic);
  EXPECT_EQ(m->GetSegment(i).SegmentType, stQuadratic);
  EXPECT_EQ(m->GetSegment(i).SegmentType, stLine);
  // A shared point lives until its last contour lets go of it.
  auto copy = std::make_unique<TContourMSI>(bcQuadraticTTF);
  copy->ListCopy(*m);
  TTrueTypePointMSI* shared = m->Items(0);
  EXPECT_EQ(shared->RefCount, 2);
  list.Delete(0);
  EXPECT_EQ(shared->RefCount, 1);
  EXPECT_EQ(copy->Items(0), shared);
  // Equality up to start point and direction.
  TContourMSIList l2(0);
  TContourMSI* a = l2.Add(*Square(0, 0, 10));
  auto rev = Square(0, 0, 10);
  rev->ChangeDirection();
  TContourMSI* b = l2.Add(*rev);
  EXPECT_TRUE(a->IsEqual(*b));
  EXPECT_FALSE(a->IsEqualSameDirection(*b));
  EXPECT_EQ(a->OverlapStatus(*b), osEqual);
  // The half-open rule on horizontal edges.
  EXPECT_TRUE(a->PointInContour(5, 0));
  EXPECT_FALSE(a->PointInContour(5, 10));
  TContourMSI* inner = l2.Add(*Square(2, 2, 3));
  EXPECT_EQ(inner->OverlapStatus(*a), osInside);
  EXPECT_EQ(a->OverlapStatus(*inner), osOutside);
  EXPECT_TRUE(a->LiesInside(*a));
}

}  // namespace
}  // namespace vm::fe

namespace vm::fe {
namespace {

double ShoelaceArea(const TContour& c) {
  double a = 0;
  for (int32_t i = 0; i < c.Count(); ++i) {
    const auto &u = c[i]->Coordinate, &v = c.RealPoint(i + 1)->Coordinate;
    a += u.X * v.Y - v.X * u.Y;
  }
  return a / 2;
}

TEST(ContourThickness, SquaresSpikesAndZero) {
  TContour empty(bcQuadraticTTF);
  empty.ChangeThickness(10, 10);
  EXPECT_EQ(empty.Count(), 0);

  auto sq = Square(0, 0, 100);
  sq->ChangeThickness(10, 10);
  const double want[4][2] = {{-10, -10}, {-10, 110}, {110, 110}, {110, -10}};
  ASSERT_EQ(sq->Count(), 4);
  for (int i = 0; i < 4; ++i) {
    EXPECT_NEAR(sq->Items(i)->Coordinate.X, want[i][0], 1e-9);
    EXPECT_NEAR(sq->Items(i)->Coordinate.Y, want[i][1], 1e-9);
  }
  // Cubic outlines run the other way round: the same amounts still make the outline bolder.
  auto cubic = Square(0, 0, 100, bcCubicCFF);
  cubic->ChangeDirection();
  cubic->ChangeThickness(10, 10);
  EXPECT_NEAR(std::fabs(ShoelaceArea(*cubic)), 120.0 * 120.0, 1e-6);

  // Zero amounts: the points stay, implied midpoints vanish again, flags are cleared.
  auto curve = Make(bcQuadraticTTF, {{0, 0, true}, {0, 100, false}, {100, 100, false}, {100, 0, true}});
  curve->Items(0)->Include(ttpfSelected);
  curve->ChangeThickness(0, 0);
  EXPECT_EQ(Points(*curve), (std::vector<std::tuple<double, double, bool>>{
                                {0, 0, true}, {0, 100, false}, {100, 100, false}, {100, 0, true}}));
  for (int32_t i = 0; i < curve->Count(); ++i) EXPECT_EQ(curve->Items(i)->Flags, 0u);

  // Sharp corners (the spike's tip and its narrow back) are cut by two points each instead of one
  // far-away corner point.
  auto spike = Make(bcQuadraticTTF, {{0, 0, true}, {500, 10, true}, {0, 20, true}, {-50, 10, true}});
  spike->ChangeDirection();  // clockwise
  spike->ChangeThickness(10, 10);
  EXPECT_EQ(spike->Count(), 6);
  for (int32_t i = 0; i < spike->Count(); ++i) {
    EXPECT_LT(spike->Items(i)->Coordinate.X, 530);
    EXPECT_GT(spike->Items(i)->Coordinate.X, -80);
  }
}

TEST(ContourThickness, ClosedDirectionsNearTheHalfTurn) {
  // Edges whose directions are 179.99 and -179.99 degrees continue straight on: no corner point is
  // thrown far away.
  auto c = Make(bcQuadraticTTF, {{0, 0, true}, {100, 0, true}, {100, 100, true}, {0, 100, true},
                                 {0.0000001, 50, true}});
  c->ChangeThickness(10, 10);
  ASSERT_EQ(c->Count(), 5);
  for (int32_t i = 0; i < c->Count(); ++i) {
    EXPECT_LT(std::fabs(c->Items(i)->Coordinate.X - 50), 45);
    EXPECT_LT(std::fabs(c->Items(i)->Coordinate.Y - 50), 45);
  }
  EXPECT_NEAR(c->Items(4)->Coordinate.X, 10, 1e-3);
}

}  // namespace
}  // namespace vm::fe

namespace vm::fe {
namespace {

TEST(OutlineCompatibility, IssuesInOrder) {
  auto set = [](std::initializer_list<std::unique_ptr<TContour>*> cs) {
    auto s = std::make_unique<TOutlineContours>();
    for (auto* c : cs) s->Add(std::move(*c));
    return s;
  };
  auto a1 = Square(0, 0, 100), a2 = Square(200, 0, 50);
  auto b1 = Square(0, 0, 120), b2 = Square(210, 0, 50);
  auto A = set({&a1, &a2}), B = set({&b1, &b2});
  EXPECT_TRUE(A->Compatible(*B).Empty());
  EXPECT_TRUE(A->CompatibleExtended(*B).Empty());
  // Swapped contour order in the second master.
  auto c1 = Square(210, 0, 50), c2 = Square(0, 0, 120);
  auto C = set({&c1, &c2});
  EXPECT_EQ(A->CompatibleExtended(*C), TInterpolationIssuesExtended{lciOutlineContourSwapped});
  EXPECT_TRUE((*A)[0]->RecommendedSwap);
  // Another start point.
  auto d1 = Make(bcQuadraticTTF, {{0, 120, true}, {120, 120, true}, {120, 0, true}, {0, 0, true}});
  auto d2 = Square(210, 0, 50);
  auto D = set({&d1, &d2});
  EXPECT_EQ(A->CompatibleExtended(*D), TInterpolationIssuesExtended{lciOutlineContourStart});
  EXPECT_EQ((*A)[0]->RecommendedStartPoint, 3);  // A's point 0 is point 3 of the other master
  // Counts, points, node types, flavours, closed state.
  auto e1 = Square(0, 0, 100);
  auto E = set({&e1});
  EXPECT_EQ(A->Compatible(*E), TInterpolationIssues{lciOutlines});
  auto f1 = Make(bcQuadraticTTF, {{0, 0, true}, {0, 100, true}, {100, 100, true}});
  auto f2 = Square(200, 0, 50);
  auto F = set({&f1, &f2});
  EXPECT_EQ(A->Compatible(*F), (TInterpolationIssues{lciOutlines, lciOutlineContourMismatch}));
  auto g1 = Make(bcQuadraticTTF, {{0, 0, true}, {0, 100, false}, {100, 100, true}, {100, 0, true}});
  auto g2 = Square(200, 0, 50);
  auto G = set({&g1, &g2});
  EXPECT_EQ(A->Compatible(*G), TInterpolationIssues{lciOutlineNodeType});
  auto h1 = Square(0, 0, 100, bcCubicCFF), h2 = Square(200, 0, 50);
  auto H = set({&h1, &h2});
  EXPECT_EQ(A->Compatible(*H), (TInterpolationIssues{lciOutlines, lciOutlineContourFlavour}));
  auto k1 = Square(0, 0, 100), k2 = Square(200, 0, 50);
  k2->SetClosed(false);
  auto K = set({&k1, &k2});
  EXPECT_EQ(A->Compatible(*K), TInterpolationIssues{lciOutlines});
}

}  // namespace
}  // namespace vm::fe

namespace vm::fe {
namespace {

TEST(ContourEditing, DeletionAndMoves) {
  TContour empty(bcCubicCFF);
  EXPECT_EQ(empty.ContourDeletionState(), cdsAll);

  // Smart deletion of the node between the two halves of one cubic gives the cubic back.
  const TBezierCubicSplit halves = SplitCubicAt({{0, 0}, {0, 100}, {100, 100}, {100, 0}}, 0.5);
  TContour c(bcCubicCFF);
  for (int k = 0; k < 7; ++k) c.AddNewCoordinatePoint(halves.Points[k], k % 3 == 0);
  c.InitFlags();
  EXPECT_EQ(c.ContourDeletionState(), cdsNone);
  c.Items(3)->MarkForDeletion();
  EXPECT_EQ(c.ContourDeletionState(), cdsSome);
  c.DeleteSelectedPointsPrepare();
  EXPECT_TRUE(c.Items(2)->Has(ttpfMarkForDeletion));
  EXPECT_TRUE(c.Items(4)->Has(ttpfMarkForDeletion));
  c.DeleteSelectedPointsPerform(true, 1);
  ASSERT_EQ(c.Count(), 4);
  EXPECT_NEAR(c[1]->Coordinate.X, 0, 1);
  EXPECT_NEAR(c[1]->Coordinate.Y, 100, 1);
  EXPECT_NEAR(c[2]->Coordinate.X, 100, 1);
  EXPECT_NEAR(c[2]->Coordinate.Y, 100, 1);

  // Setting positions.
  auto sq = Square(0, 0, 100);
  sq->Items(1)->Include(ttpfSelected);
  sq->Items(2)->Include(ttpfSelected);
  sq->TransformSelectedPointsPerform(7, 9, ActionOf(paSetPosX) | ActionOf(paSetPosY));
  EXPECT_EQ(sq->Items(1)->Coordinate, (TCoordinatePoint{7, 9}));
  EXPECT_EQ(sq->Items(2)->Coordinate, (TCoordinatePoint{7, 9}));
  EXPECT_EQ(sq->Items(0)->Coordinate, (TCoordinatePoint{0, 0}));

  // Aligning a nearly horizontal pair keeps its length and centre.
  auto pair = Make(bcQuadraticTTF, {{0, 0, true}, {10, 1, true}});
  pair->Items(0)->Include(ttpfAlign);
  pair->Items(1)->Include(ttpfAlign);
  pair->TransformSelectedPointsPerform(0, 0, ActionOf(paForceAlign));
  const double half = std::sqrt(101.0) / 2;
  EXPECT_NEAR(pair->Items(0)->Coordinate.X, 5 - half, 1e-9);
  EXPECT_NEAR(pair->Items(1)->Coordinate.X, 5 + half, 1e-9);
  EXPECT_NEAR(pair->Items(0)->Coordinate.Y, 0.5, 1e-9);
  EXPECT_NEAR(pair->Items(1)->Coordinate.Y, 0.5, 1e-9);

  // A moved node drags its handles along when tangent continuity is kept.
  TContour smooth(bcCubicCFF);
  for (auto [x, y, on] : std::initializer_list<std::tuple<double, double, bool>>{
           {0, 0, true}, {0, 50, false}, {50, 100, false}, {100, 100, true}, {150, 100, false}, {200, 50, false},
           {200, 0, true}})
    smooth.AddNewCoordinatePoint({x, y}, on);
  smooth.Items(3)->Include(ttpfSelected);
  smooth.TransformSelectedPointsPrepare(ActionOf(paKeepG1));
  smooth.TransformSelectedPointsPerform(0, 10, ActionOf(paKeepG1));
  EXPECT_EQ(smooth.Items(3)->Coordinate, (TCoordinatePoint{100, 110}));
  EXPECT_EQ(smooth.Items(2)->Coordinate, (TCoordinatePoint{50, 110}));
  EXPECT_EQ(smooth.Items(4)->Coordinate, (TCoordinatePoint{150, 110}));
}

TEST(ContourEditing, TinyBumpsAndRedundantPoints) {
  // A bump of a few units collapses into one point.
  auto bump = Make(bcQuadraticTTF, {{0, 0, true}, {0, 100, true}, {100, 100, true}, {102, 2, true}, {104, 2.5, false},
                                    {106, 3, true}, {200, 0, true}});
  bump->RemoveCloseOnOffOn();
  EXPECT_EQ(bump->Count(), 5);
  // The same bump whose neighbour before it lies level with its start stays.
  auto kept = Make(bcQuadraticTTF, {{0, 0, true}, {0, 100, true}, {100, 2, true}, {102, 2, true}, {104, 2.5, false},
                                    {106, 3, true}, {200, -50, true}});
  kept->RemoveCloseOnOffOn();
  EXPECT_EQ(kept->Count(), 7);
  // A point in the middle of a straight edge is redundant; the last point is never removed.
  auto line = Make(bcQuadraticTTF, {{0, 0, true}, {0, 50, true}, {0, 100, true}, {100, 100, true}, {100, 0, true}});
  EXPECT_TRUE(line->RemoveRedundantPoints(false, false, 0, 0));
  EXPECT_EQ(line->Count(), 4);
}

}  // namespace
}  // namespace vm::fe

namespace vm::fe {
namespace {

TEST(PolyPolygon, FlatteningAndExactBounds) {
  TPolyPolyGon pp;
  pp.Scale = pp.xscale = pp.yscale = 1;
  pp.AddOutlines(*Make(bcQuadraticTTF, {{0, 0, true}, {0, 100, true}, {100, 0, true}}), 1);
  EXPECT_EQ(pp.NumberOfPolygons(), 1);
  EXPECT_EQ(pp.NumberOfPoints, 3);
  pp.AddOutlines(*Make(bcQuadraticTTF, {{5, 5, true}}), 1);
  EXPECT_EQ(pp.NumberOfPolygons(), 1);
  // A quadratic arc: the exact box reaches the curve's top (50), not its control point (100).
  TPolyPolyGon b;
  b.Scale = b.xscale = b.yscale = 1;
  const TDoubleRect r = b.CalculateBoundingRect(*Make(bcQuadraticTTF, {{0, 0, true}, {50, 100, false}, {100, 0, true}}));
  EXPECT_NEAR(r.Left, 0, 1e-9);
  EXPECT_NEAR(r.Right, 100, 1e-9);
  EXPECT_NEAR(r.Top, 0, 1e-9);
  EXPECT_NEAR(r.Bottom, 50, 0.01);
}

}  // namespace
}  // namespace vm::fe
