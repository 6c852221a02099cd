// The contour kernel on small hand-made contours: segment forming and the walk, path text, streams,
// the inside test on edges, line crossings with excludes, collector order, joins, repair, nesting
// order, and the mended ends (segment moves at an end, open-contour extremes, wrapped ranges).
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "fontengine/outlines/outlinecontours.h"

namespace vm::fe {
namespace {

// Runs the contour kernel on contours small enough to work out by hand and compares its answers
// with those numbers. Point lists go through one builder into an owned contour, and a walk over
// its segments can be copied into plain records that are checked after the walk has ended. The
// later tests call the measuring, locating, crossing, joining, repairing and ordering functions
// directly. Tests share no state, but steps inside a test depend on their order, since many calls
// change the contour in place and the next check reads the result.
struct P {
  bool on;
  double x, y;
};

// Index i in the list becomes index i in the contour, so the tests can name points by their place
// in the braces. The caller owns the result and may hand it on to a set of contours.
std::unique_ptr<TContour> Make(TBezierCurve kind, std::initializer_list<P> pts, bool closed = true) {
  auto c = std::make_unique<TContour>(kind);
  for (const P& p : pts) c->AddNewPointDouble(p.x, p.y, p.on);
  c->SetClosed(closed);
  return c;
}

// A copy of what one callback saw, so it can be checked once the walk is over. The length of
// points follows the segment type, so points[2] exists for curves but not for lines.
struct Seg {
  TSegmentType type;
  std::vector<TCoordinatePoint> points;
  bool first, last, virtFirst, virtLast;
};

// Gathers the segments in the order the walk reports them. The abort flag is left unnamed because
// this helper wants the whole walk.
std::vector<Seg> Walk(const TContour& c) {
  std::vector<Seg> out;
  c.ForEachSegment([&](const TContourSegment& s, bool&) {
    Seg g{s.SegmentType, {}, s.fIsFirst, s.fIsLast, s.FirstPointVirtual(), s.LastPointVirtual()};
    // Just the slots the type uses are copied: one for a point, two for a line, three for a
    // quadratic and four for a cubic. The other slots carry no meaning for that type.
    const int n = s.SegmentType == stPoint ? 1 : s.SegmentType == stLine ? 2 : s.SegmentType == stQuadratic ? 3 : 4;
    const TCoordinatePoint pts[4] = {s.fPoint1, s.fPoint2, s.fPoint3, s.fPoint4};
    g.points.assign(pts, pts + n);
    out.push_back(g);
  });
  return out;
}

TEST(ContourModel, RealIndexAndRotation) {
  auto c = Make(bcQuadraticTTF, {{true, 0, 0}, {true, 1, 0}, {true, 2, 0}, {true, 3, 0}, {true, 4, 0}});
  // Indices wrap by the count in both directions: with five points -6 becomes -6 + 10 = 4, and 7
  // becomes 7 - 5 = 2. ValidIndex does not wrap, so -1 and 5 fail there.
  EXPECT_EQ(c->RealIndex(-1), 4);
  EXPECT_EQ(c->RealIndex(-6), 4);
  EXPECT_EQ(c->RealIndex(7), 2);
  EXPECT_EQ(c->RealIndex(0), 0);
  EXPECT_FALSE(c->ValidIndex(-1));
  EXPECT_FALSE(c->ValidIndex(5));
  // 7 wraps to 2, so the order becomes 2, 3, 4, 0, 1. The next call with -1 leaves the start
  // alone; had it wrapped, the point with X 1 would now be first.
  c->SetFirstPoint(7);
  EXPECT_EQ(c->Items(0)->Coordinate.X, 2);
  c->SetFirstPoint(-1);
  EXPECT_EQ(c->Items(0)->Coordinate.X, 2);
  TContour empty(bcQuadraticTTF);
  // With no points there is no count to wrap by, so the caller must rule out an empty contour
  // first. Items does not wrap either: 5 is out of range for five points.
  EXPECT_THROW(empty.RealIndex(0), EDivByZero);
  EXPECT_THROW(c->Items(5), EListError);
  auto d = Make(bcQuadraticTTF, {{true, 0, 0}, {true, 1, 0}, {true, 2, 0}, {true, 3, 0}});
  // Reversal keeps the first point and turns the rest around: 0, 1, 2, 3 becomes 0, 3, 2, 1.
  d->ChangeDirection();
  EXPECT_EQ(d->Items(1)->Coordinate.X, 3);
  EXPECT_EQ(d->Items(3)->Coordinate.X, 1);
}

TEST(ContourModel, SegmentFormingAndWalk) {
  // on0 off1 on2 off3: two curves, the closing one marked last; open: only the first.
  auto c = Make(bcQuadraticTTF, {{true, 0, 0}, {false, 10, 10}, {true, 20, 0}, {false, 10, -10}});
  auto w = Walk(*c);
  ASSERT_EQ(w.size(), 2u);
  EXPECT_TRUE(w[0].first);
  EXPECT_TRUE(w[1].last);
  // The closing curve runs from on2 over off3 back to on0, so its third point is the contour's
  // first, with X 0.
  EXPECT_EQ(w[1].points[2].X, 0);
  c->SetClosed(false);
  // Once open, off3 has no on-curve point to reach, so its stretch gives no segment.
  EXPECT_EQ(Walk(*c).size(), 1u);
  // A walk that starts on an off-curve point skips it until a segment starts.
  auto d = Make(bcQuadraticTTF, {{false, 10, -10}, {true, 0, 0}, {false, 10, 10}, {true, 20, 0}});
  w = Walk(*d);
  ASSERT_EQ(w.size(), 2u);
  EXPECT_EQ(w[0].points[0].X, 0);
  // The off-curve point at index 0 is not lost: it serves as the control point of the closing
  // curve from (20, 0) to (0, 0).
  EXPECT_EQ(w[1].points[1].Y, -10);
  // All off-curve: one curve per point, implied ends on both sides.
  auto e = Make(bcQuadraticTTF, {{false, 0, 0}, {false, 10, 0}, {false, 10, 10}, {false, 0, 10}});
  w = Walk(*e);
  ASSERT_EQ(w.size(), 4u);
  // An implied end is the midpoint of two neighbouring off-curve points, for example (5, 0)
  // between (0, 0) and (10, 0).
  for (const Seg& s : w) EXPECT_TRUE(s.virtFirst && s.virtLast);
  // A lone cubic handle yields no curve for its stretch.
  auto f = Make(bcCubicCFF, {{true, 0, 0}, {false, 5, 5}, {true, 10, 0}, {true, 10, 10}});
  w = Walk(*f);
  // What remains are the two lines (10, 0) to (10, 10) and (10, 10) back to (0, 0). The stretch
  // with the lone handle is skipped, not turned into a line.
  ASSERT_EQ(w.size(), 2u);
  EXPECT_EQ(w[0].type, stLine);
  // Single point and two points.
  auto g = Make(bcQuadraticTTF, {{true, 1, 2}}, false);
  w = Walk(*g);
  ASSERT_EQ(w.size(), 1u);
  EXPECT_TRUE(w[0].first && w[0].last && w[0].type == stPoint);
  auto h = Make(bcQuadraticTTF, {{true, 0, 0}, {true, 5, 0}}, false);
  w = Walk(*h);
  ASSERT_EQ(w.size(), 1u);
  EXPECT_TRUE(w[0].first);
  // The single line ends the walk and still is not marked last, so a callback cannot wait for that
  // mark to notice the end of an open contour.
  EXPECT_FALSE(w[0].last);
  // Ranges and abort.
  int visited = 0;
  // Closed again so that a full walk has two segments; the abort below then makes the difference
  // between one visit and two.
  c->SetClosed(true);
  // One counter runs through all three calls. The final 1 comes from the aborted walk, so a range
  // whose start lies after its end and a range starting at the count both visit nothing.
  c->IterateSegmentsRange(2, 1, [](TContour&, const TContourSegment&, void* d, bool&) { ++*static_cast<int*>(d); }, &visited);
  c->IterateSegmentsRange(c->Count(), 10, [](TContour&, const TContourSegment&, void* d, bool&) { ++*static_cast<int*>(d); },
                          &visited);
  c->IterateSegments([](TContour&, const TContourSegment&, void* d, bool& abort) {
    ++*static_cast<int*>(d);
    abort = true;
  }, &visited);
  EXPECT_EQ(visited, 1);
}

TEST(ContourModel, SegmentRecord) {
  auto c = Make(bcQuadraticTTF, {{true, 0, 0}, {false, 10, 10}, {true, 20, 0}, {true, 20, -10}});
  TContourSegment s = c->GetSegmentAt(0);
  // The curve covers indices 0 to 2, and the next segment starts at 2 because neighbours share
  // their on-curve point.
  EXPECT_EQ(s.GetNextSegment().FirstIndex, 2);
  auto line = Make(bcQuadraticTTF, {{true, 0, 0}, {true, 0, 10}}, false);
  s = line->GetSegmentAt(0);
  // The two ends of one straight line report angles half a turn apart, 180 and 0, so the end angle
  // is not the start angle repeated.
  EXPECT_DOUBLE_EQ(s.AngleAtStart(), 180);
  EXPECT_DOUBLE_EQ(s.AngleAtEnd(), 0);
  // A line is refused here, not raised to a quadratic, so callers must check the type first.
  EXPECT_THROW(s.ToBezierRecQuadratic(), ESegmentTypeError);
  auto q = Make(bcQuadraticTTF, {{false, 0.4, 0.4}, {false, 10.6, 10.2}, {true, 20.4, 0.4}});
  // The segment starts at the implied point between the two off-curve points, X (0.4 + 10.6) / 2 =
  // 5.5. Plain rounding leaves it, and the second call takes it to 6.
  s = q->GetSegmentAt(0);
  s.RoundAll();
  EXPECT_DOUBLE_EQ(s.fPoint1.X, 5.5);  // implied start stays
  s.RoundAllIncludingVirtual();
  EXPECT_DOUBLE_EQ(s.fPoint1.X, 6);
}

// Checks the exact text, so a change in spacing, rounding or repeated commands shows up here.
TEST(ContourModel, PathText) {
  struct Case {
    std::unique_ptr<TContour> contour;
    std::string path;
  };
  // Coordinates after M are relative, a command letter is not repeated, and a minus sign doubles
  // as the separator, as in 100-100. A curve's control and end are both relative to its start. A
  // closed contour of several points writes its closing line before z, and the cubic's 0.5 is
  // written as 0, a tie rounded to even.
  Case cases[] = {
      {Make(bcQuadraticTTF, {{true, 0, 0}, {true, 100, 0}, {true, 100, 100}, {true, 0, 100}}), "M0 0l100 0 0 100-100 0 0-100 z"},
      {Make(bcQuadraticTTF, {{true, 0, 0}, {true, 100, 0}, {true, 100, 100}, {true, 0, 100}}, false), "M0 0l100 0 0 100-100 0"},
      {Make(bcQuadraticTTF, {{true, 10, 20}}), "M10 20 z"},
      {Make(bcQuadraticTTF, {{true, 0, 0}, {false, 50, 100}, {true, 100, 0}}), "M0 0q50 100 100 0l-100 0 z"},
      {Make(bcCubicCFF, {{true, 0, 0}, {false, 0.5, 10}, {false, 10, 10}, {true, 10, 0}}), "M0 0c0 10 10 10 10 0l-10 0 z"},
      {std::make_unique<TContour>(bcQuadraticTTF), ""},
  };
  for (const Case& c : cases) EXPECT_EQ(c.contour->ToPath(false), c.path);
  TOutlineContours set;
  set.Add(Make(bcQuadraticTTF, {{true, 0, 0}, {true, 10, 0}, {true, 10, 10}}));
  // The empty contour adds nothing to the text of the set.
  set.AddNew(bcQuadraticTTF);
  EXPECT_EQ(set.ToPath(false, ""), "<path d=\"M0 0l10 0 0 10-10-10 z\" />");
  EXPECT_EQ(set.ToPath(false, "fill=\"red\""), "<path d=\"M0 0l10 0 0 10-10-10 z\" fill=\"red\"/>");
}

TEST(ContourModel, StreamsRoundTripAndHostileCounts) {
  auto c = Make(bcCubicCFF, {{true, 1.5, -2}, {false, 3, 4}, {false, 5, 6}, {true, 7, 8}}, false);
  TMemoryStream internal, project;
  c->SaveToStream(internal);
  c->SaveToProjectStream(project);
  // The project form takes 18 bytes a point, a two-byte flag and two doubles, after 7 bytes of
  // kind, closed byte and count. The internal form needs 17 a point, so four points make 73 bytes
  // against 79.
  EXPECT_EQ(internal.Size(), 5 + 17 * 4);
  EXPECT_EQ(project.Size(), 7 + 18 * 4);
  for (int kind = 0; kind < 2; ++kind) {
    TMemoryStream& s = kind == 0 ? internal : project;
    s.Seek(0, TSeekOrigin::soBeginning);
    // Starts as a closed quadratic contour, so the cubic kind and the open state checked below can
    // only have come from the stream.
    TContour back(bcQuadraticTTF);
    if (kind == 0)
      back.LoadFromStream(s);
    else
      back.LoadFromProjectStream(s, 3);
    EXPECT_TRUE(back.Equals(*c));
    EXPECT_EQ(back.BezierCurve(), bcCubicCFF);
    EXPECT_FALSE(back.Closed());
  }
  // Version 2 has no closed byte: a fresh contour stays closed.
  TMemoryStream v2;
  // Written by hand in the order the version 2 loader reads: kind, count, then a flag and two
  // doubles for the point.
  WriteUInt16BE(v2, 0);
  WriteInt32BE(v2, 1);
  WriteUInt16BE(v2, 2);  // not exactly 1: off-curve
  WriteDouble(v2, 1);
  WriteDouble(v2, 2);
  v2.Seek(0, TSeekOrigin::soBeginning);
  TContour fresh(bcQuadraticTTF);
  fresh.LoadFromProjectStream(v2, 2);
  EXPECT_TRUE(fresh.Closed());
  ASSERT_EQ(fresh.Count(), 1);
  EXPECT_FALSE(fresh.Items(0)->OnCurve);
  // A count far beyond the data reads only the points that are there, at once.
  TMemoryStream hostile;
  WriteUInt16BE(hostile, 1);
  WriteByte(hostile, 1);
  // The count claims 2147483647 points, over 38 GB at 18 bytes each, so storage must not be sized
  // from it. The zero count below also shows that loading replaces the point left by the load
  // before.
  WriteInt32BE(hostile, 0x7FFFFFFF);
  hostile.Seek(0, TSeekOrigin::soBeginning);
  fresh.LoadFromProjectStream(hostile, 3);
  EXPECT_EQ(fresh.Count(), 0);
  // An unknown curve kind is malformed data.
  TMemoryStream bad;
  WriteUInt16BE(bad, 7);
  bad.Seek(0, TSeekOrigin::soBeginning);
  EXPECT_THROW(fresh.LoadFromStream(bad), FontException);
}

TEST(ContourMeasure, BoxesLengthDirection) {
  auto arc = Make(bcQuadraticTTF, {{true, 0, 0}, {false, 50, 100}, {true, 100, 0}});
  // At t = 0.5 the curve reaches Y = 0.5 * 100 = 50, which bounds the visual box. The full box
  // takes in the control point at 100. Bottom is the larger Y.
  EXPECT_DOUBLE_EQ(arc->CalculateVisualBoundingBox().Bottom, 50);
  EXPECT_DOUBLE_EQ(arc->CalculateFullBoundingBox().Bottom, 100);
  auto onBox = Make(bcQuadraticTTF, {{true, 0, 0}, {false, 10, 10}, {false, 20, -10}});
  // The implied point between X 10 and X 20 counts as on the curve, giving 15; the control point
  // at 20 does not.
  EXPECT_DOUBLE_EQ(onBox->CalculateBoundingBoxOn().Right, 15);
  auto sq = Make(bcQuadraticTTF, {{true, 0, 0}, {true, 0, 100}, {true, 100, 100}, {true, 100, 0}});
  // Going up first is clockwise here: four turns of +90 add up to 360, and reversing the contour
  // flips the sign.
  EXPECT_NEAR(sq->CalcContourAngleInternal(), 360, 1e-9);
  EXPECT_EQ(sq->TryGetContourDirection(), cdClockwise);
  // The length takes in the closing edge, which makes 400 and not 300.
  EXPECT_NEAR(sq->CalcContourLength(), 400, 1e-9);
  sq->ChangeDirection();
  EXPECT_NEAR(sq->CalcContourAngleInternal(), -360, 1e-9);
  EXPECT_EQ(sq->TryGetContourDirection(), cdCounterClockwise);
  auto collinear = Make(bcQuadraticTTF, {{true, 0, 0}, {true, 50, 0}, {true, 100, 0}});
  // The path doubles back at both ends, and each half turn counts as +180. A flat contour
  // therefore sums to a full clockwise turn although it encloses nothing.
  EXPECT_NEAR(collinear->CalcContourAngleInternal(), 360, 1e-9);
  auto two = Make(bcQuadraticTTF, {{true, 0, 0}, {true, 50, 0}});
  EXPECT_EQ(two->TryGetContourDirection(), cdClockwise);
  auto same = Make(bcQuadraticTTF, {{true, 1, 1}, {true, 1, 1}, {true, 1, 1}});
  // Counts different places, not stored points.
  EXPECT_EQ(same->DiverseCount(), 1);
  auto tiny = Make(bcQuadraticTTF, {{true, 0, 0}, {true, 0.1, 0.05}});
  EXPECT_FALSE(tiny->IsTiny());
  for (TBezierCurve kind : {bcQuadraticTTF, bcCubicCFF}) {
    TContour e(kind);
    e.AsEllipse(0, 0, 50, 50);
    EXPECT_EQ(e.TryGetContourDirection(), cdClockwise);
    const TDoubleRect box = e.CalculateVisualBoundingBox();
    EXPECT_NEAR(box.Left, -50, 1e-9);
    EXPECT_NEAR(box.Top, -50, 1e-9);
    // Extremes already at on-curve points: nothing to insert.
    EXPECT_FALSE(e.InsertOnCurveExtremePoints(true, nullptr, true, false, {}));
    // The curves only approximate the circle and run a little outside it: a little longer.
    EXPECT_GT(e.CalcContourLength(), 2 * M_PI * 50);
    // The circumference is about 314.16. Quadratic arcs follow a circle less closely than cubic
    // ones, hence the wider tolerance for them.
    EXPECT_NEAR(e.CalcContourLength(), 2 * M_PI * 50, kind == bcQuadraticTTF ? 0.6 : 0.05);
  }
}

TEST(ContourMeasure, ExtremesOnOpenContoursKeepTheLastPoint) {
  auto open = Make(bcQuadraticTTF, {{true, 0, 0}, {false, 50, 100}, {true, 100, 0}, {true, 150, 0}}, false);
  TCoordinateList extremes;
  EXPECT_TRUE(open->InsertOnCurveExtremePoints(true, &extremes, true, false, {}));
  // The arc peaks at (50, 50) and gets one new on-curve point there; the flat line after it adds
  // none. The point at X 150 must remain the last, or the open end would have moved.
  ASSERT_EQ(extremes.size(), 1u);
  EXPECT_DOUBLE_EQ(extremes[0].Y, 50);
  EXPECT_DOUBLE_EQ(open->Last()->Coordinate.X, 150);
  EXPECT_FALSE(open->Closed());
}

TEST(ContourLocation, InsideOnEdgesAndVertices) {
  auto sq = Make(bcQuadraticTTF, {{true, 0, 0}, {true, 100, 0}, {true, 100, 100}, {true, 0, 100}});
  EXPECT_TRUE(sq->PointInContourInternally({50, 50}, 0));
  EXPECT_FALSE(sq->PointInContourInternally({150, 50}, 0));
  // Without a tolerance the left edge counts as inside and the right edge as outside, so a point
  // on an edge shared by two neighbouring shapes is not claimed by both. A tolerance of 1 accepts
  // the right edge as well.
  EXPECT_TRUE(sq->PointInContourInternally({0, 50}, 0));
  EXPECT_FALSE(sq->PointInContourInternally({100, 50}, 0));
  EXPECT_TRUE(sq->PointInContour({100, 50}, 1));
  // The vertex (100, 50) is level with the tested point. Counting both edges that meet there as
  // crossings would give an even number on that side and turn inside into outside.
  auto vertex = Make(bcQuadraticTTF, {{true, 0, 0}, {true, 100, 0}, {true, 100, 50}, {true, 100, 100}, {true, 0, 100}});
  EXPECT_TRUE(vertex->PointInContourInternally({50, 50}, 0));
  // A horizontal edge on the test line: entered from below and left upwards is one crossing.
  auto step = Make(bcQuadraticTTF, {{true, 0, 0}, {true, 100, 0}, {true, 100, 50}, {true, 150, 50}, {true, 150, 100}, {true, 0, 100}});
  EXPECT_TRUE(step->PointInContourInternally({50, 50}, 0));
  EXPECT_FALSE(step->PointInContourInternally({200, 50}, 0));
  // The distance to the bottom edge decides, from either side: 0.4 is within 0.5 and 0.6 is not.
  EXPECT_TRUE(sq->PointOnOutline({50, 0.4}, 0.5));
  EXPECT_FALSE(sq->PointOnOutline({50, -0.6}, 0.5));
}

TEST(ContourLocation, SplitAndMoveSegments) {
  auto line = Make(bcQuadraticTTF, {{true, 0, 0}, {true, 100, 0}, {true, 100, 100}});
  int32_t index = -1;
  // The position is 0.2 off the edge and within the reach of 1. The new point lands on the edge
  // itself, at (40, 0), and its index comes back through the last argument.
  ASSERT_TRUE(line->SplitContourSegmentAtPos({40, 0.2}, 1, index));
  EXPECT_EQ(index, 1);
  EXPECT_DOUBLE_EQ(line->Items(1)->Coordinate.X, 40);
  EXPECT_DOUBLE_EQ(line->Items(1)->Coordinate.Y, 0);
  auto arc = Make(bcQuadraticTTF, {{true, 0, 0}, {false, 50, 100}, {true, 100, 0}});
  ASSERT_TRUE(arc->SplitContourSegmentAtPos({50, 50}, 1, index));
  // One control point gives way to off, on, off, so three points become five, and index names the
  // new on-curve point.
  EXPECT_EQ(arc->Count(), 5);
  EXPECT_NEAR(arc->Items(index)->Coordinate.Y, 50, 1e-9);
  auto bend = Make(bcQuadraticTTF, {{true, 0, 0}, {true, 100, 0}, {true, 100, 100}});
  // The line becomes a curve through the target. At t = 0.5 the control point has weight 0.5, so a
  // lift of 20 needs the control at Y 40; X follows from 0.5 * x + 0.25 * 100 = 50, which gives
  // 50.
  ASSERT_TRUE(bend->PerformSegmentMove({50, 0}, {50, 20}, 1));
  ASSERT_EQ(bend->Count(), 4);
  EXPECT_NEAR(bend->Items(1)->Coordinate.X, 50, 1e-9);
  EXPECT_NEAR(bend->Items(1)->Coordinate.Y, 40, 1e-9);
  // A grab at a segment's very end has no defined bend: refused, nothing changes.
  for (TBezierCurve kind : {bcQuadraticTTF, bcCubicCFF}) {
    auto end = Make(kind, {{true, 0, 0}, {true, 100, 0}, {true, 100, 100}});
    // At t = 0 the control points have weight zero, so no control can move the curve there, and
    // solving for one would divide by zero. The finite check guards against that result reaching
    // the points.
    EXPECT_FALSE(end->PerformSegmentMove({0, 0}, {10, 20}, 1));
    EXPECT_EQ(end->Count(), 3);
    for (int i = 0; i < 3; ++i) EXPECT_TRUE(std::isfinite(end->Items(i)->Coordinate.X));
  }
}

TEST(ContourLocation, OverlapsTouchingAndSelfIntersection) {
  auto a = Make(bcQuadraticTTF, {{true, 0, 0}, {true, 10, 0}, {true, 10, 10}, {true, 0, 10}});
  auto corner = Make(bcQuadraticTTF, {{true, 10, 10}, {true, 20, 10}, {true, 20, 20}, {true, 10, 20}});
  TCoordinateList crossing, touching;
  // Meeting at the single corner (10, 10) is not an overlap; the place goes to the touching list
  // instead.
  EXPECT_FALSE(a->OverlapsWithContourInternally(*corner, true, &crossing, &touching));
  ASSERT_EQ(touching.size(), 1u);
  EXPECT_DOUBLE_EQ(touching[0].X, 10);
  auto across = Make(bcQuadraticTTF, {{true, 5, 2}, {true, 15, 2}, {true, 15, 8}, {true, 5, 8}});
  // Cleared before each reuse so that the counts below belong to one call.
  crossing.clear();
  EXPECT_TRUE(a->OverlapsWithContourInternally(*across, true, &crossing, nullptr));
  // The second rectangle passes the edge X = 10 at Y 2 and Y 8, and has no other crossing with the
  // square.
  EXPECT_EQ(crossing.size(), 2u);
  auto eight = Make(bcQuadraticTTF, {{true, 0, 0}, {true, 10, 10}, {true, 10, 0}, {true, 0, 10}});
  crossing.clear();
  EXPECT_TRUE(eight->SelfIntersecting(&crossing));
  ASSERT_EQ(crossing.size(), 1u);
  EXPECT_NEAR(crossing[0].X, 5, 1e-9);
  EXPECT_FALSE(a->SelfIntersecting(nullptr));
  auto inner = Make(bcQuadraticTTF, {{true, 2, 2}, {true, 8, 2}, {true, 8, 8}, {true, 2, 8}});
  // The receiver is the contour that must lie inside; the argument is the one around it.
  EXPECT_TRUE(inner->InContour(*a));
  EXPECT_FALSE(a->InContour(*inner));
}

TEST(Intersecting, LinesWithExcludes) {
  const TLineDouble base{TCoordinatePoint{0, 0}, TCoordinatePoint{10, 0}};
  // The place in at is compared when found is true and means nothing otherwise.
  struct Case {
    TLineDouble other;
    std::vector<TCoordinatePoint> excludes;
    bool found;
    TCoordinatePoint at;
  };
  const Case cases[] = {
      {{TCoordinatePoint{5, 0}, TCoordinatePoint{20, 0}}, {}, true, {5, 0}},
      {{TCoordinatePoint{5, 0}, TCoordinatePoint{20, 0}}, {{5, 0}}, true, {10, 0}},
      {{TCoordinatePoint{10, 0}, TCoordinatePoint{10, 5}}, {}, true, {10, 0}},
      {{TCoordinatePoint{10, 0}, TCoordinatePoint{10, 5}}, {{10, 0}}, false, {}},
      {{TCoordinatePoint{5, -5}, TCoordinatePoint{5, 5}}, {}, true, {5, 0}},
      {{TCoordinatePoint{5, 0.00005}, TCoordinatePoint{6, 0.00005}}, {}, false, {}},
  };
  for (const Case& c : cases) {
    TCoordinateList ex;
    for (auto& p : c.excludes) ex.push_back(p);
    TCoordinatePoint x;
    ASSERT_EQ(TIntersecting::IntersectingLines(base, c.other, &ex, x), c.found);
    if (c.found) {
      EXPECT_DOUBLE_EQ(x.X, c.at.X);
      EXPECT_DOUBLE_EQ(x.Y, c.at.Y);
    }
  }
  TCoordinatePoint x;
  EXPECT_FALSE(TIntersecting::IntersectingFullLines(base, {TCoordinatePoint{0, 1}, TCoordinatePoint{10, 1}}, x));
  // The output is written even when the answer is false, so its value must not be read as a
  // crossing.
  EXPECT_DOUBLE_EQ(x.X, 10);
  // The two angles differ by 0.0005 across the wrap from -180 to 180. Comparing them as plain
  // numbers would give almost 360.
  EXPECT_TRUE(TIntersecting::SameAngle(-179.9995, 180));
  // The tolerance is exclusive: points exactly 0.001 apart are not the same. ValueBetween instead
  // takes a flag that says whether the ends count.
  EXPECT_FALSE(TIntersecting::SamePoint({0, 0}, {0.001, 0}, 0.001));
  EXPECT_FALSE(TIntersecting::ValueBetween(0, 0, 1, false));
  EXPECT_TRUE(TIntersecting::ValueBetween(0, 0, 1, true));
}

TEST(Intersecting, CollectorsKeepOrderAndOutermost) {
  TIntersectingLineBezier lb;
  // Three matches are kept in rising order, the most a line and a cubic can have. After 0.3, 0.5,
  // 0.7 the 0.9 pushes out 0.7 because it lies further out, and 0.6 is dropped because it falls
  // between the kept ones.
  const double ts[] = {0.3, 0.7, 0.5, 0.9, 0.6};
  for (double t : ts) lb.AddMatch(t, {t * 100, 0});
  ASSERT_EQ(lb.Match.size(), 3u);
  EXPECT_DOUBLE_EQ(lb.Match[0].CrossT, 0.3);
  EXPECT_DOUBLE_EQ(lb.Match[1].CrossT, 0.5);
  EXPECT_DOUBLE_EQ(lb.Match[2].CrossT, 0.9);
  // Two matches at one place near a curve's end merge into the one closer to that end: 0.999 beats
  // 0.995, and 0.002 beats 0.006.
  TIntersectingLineBezier late, early;
  late.AddMatch(0.995, {1, 1});
  late.AddMatch(0.999, {1, 1});
  early.AddMatch(0.002, {1, 1});
  early.AddMatch(0.006, {1, 1});
  EXPECT_DOUBLE_EQ(late.Match.at(0).CrossT, 0.999);
  EXPECT_DOUBLE_EQ(early.Match.at(0).CrossT, 0.002);
  TIntersectingBeziers bz;
  bz.AddMatch(0.4, 0.6, {0, 0});
  // With true, the lone match at 0.4 and 0.6, in the middle of both curves, is dropped.
  bz.Consolidate(true);
  EXPECT_TRUE(bz.Match.empty());
  TIntersectingBeziers close;
  close.AddMatch(0.1, 1, {0, 0});
  close.AddMatch(0.2, 1, {0.3, 0});
  // The two places are 0.3 of a unit apart and collapse into one match.
  close.Consolidate(false);
  ASSERT_EQ(close.Match.size(), 1u);
  EXPECT_DOUBLE_EQ(close.Match[0].Score, 0.1);
}

TEST(Intersecting, CurveCrossings) {
  TIntersectingBeziers same, reversed;
  const TBezierQuadratic q{{0, 0}, {50, 100}, {100, 0}}, r{{100, 0}, {50, 100}, {0, 0}};
  // A curve laid over itself meets itself everywhere, yet one match at parameter 1 is reported,
  // and none for the reversed copy. The number of matches therefore cannot be used to detect
  // coincident curves.
  TIntersecting::IntersectingBeziers(q, q, nullptr, nullptr, same);
  TIntersecting::IntersectingBeziers(q, r, nullptr, nullptr, reversed);
  ASSERT_EQ(same.Match.size(), 1u);
  EXPECT_DOUBLE_EQ(same.Match[0].CrossT1, 1);
  EXPECT_TRUE(reversed.Match.empty());
  // Touching a segment at the curve's start reports parameter 0 exactly.
  TIntersectingLineBezier touch;
  TIntersecting::IntersectingBezierWithDoubleLine(q, {TCoordinatePoint{0, 0}, TCoordinatePoint{0, -10}}, nullptr, nullptr,
                                                  touch);
  ASSERT_EQ(touch.Match.size(), 1u);
  // Compared exactly and not within a tolerance, so that callers can test for a curve's start with
  // plain equality.
  EXPECT_EQ(touch.Match[0].CrossT, 0);
  // Non-finite and huge coordinates end promptly with no crossing or a bounded answer.
  const double inf = std::numeric_limits<double>::infinity();
  TIntersectingBeziers none;
  TIntersecting::IntersectingBeziers({{0, 0}, {inf, 1}, {2, 2}}, q, nullptr, nullptr, none);
  EXPECT_TRUE(none.Match.empty());
  TIntersectingBeziers huge;
  const TBezierCubic big{{-1e300, 0}, {1e300, 1e300}, {-1e300, -1e300}, {1e300, 0}};
  TIntersecting::IntersectingBeziersCubic(big, {{-1e300, 1}, {1e300, -1e300}, {-1e300, 1e300}, {1e300, 1}}, nullptr,
                                          nullptr, huge);
  // Products of coordinates near 1e300 overflow a double, so no value is checked; getting here
  // shows that the search ended.
  SUCCEED();
  // Evenly spaced points make X = 300t, so the circle from X 140 to 160 is met at t of about 0.467
  // and 0.533. Matches come in rising t.
  const TIntersectingData circle =
      TIntersecting::IntersectingBezierCubicWithCircle({{0, 0}, {100, 0}, {200, 0}, {300, 0}}, {150, 0}, 10);
  ASSERT_EQ(circle.NumberOfMatches, 2);
  EXPECT_LT(circle.Match[0].T, circle.Match[1].T);
}

TEST(BezierCurves, JoinsAndEnds) {
  // Splitting and joining again must give back the original control point (0, 100) with almost no
  // error, whatever the split position.
  const TBezierQuadraticSplit halves = SplitQuadraticAt({0, 0}, {0, 100}, {100, 100}, 0.3);
  const TQuadraticJoin j = JoinQuadratics(halves.Points[0], halves.Points[1], halves.Points[2], halves.Points[3],
                                          halves.Points[4], false);
  ASSERT_TRUE(j.Found);
  EXPECT_NEAR(j.ControlPoint.X, 0, 1e-9);
  EXPECT_NEAR(j.ControlPoint.Y, 100, 1e-9);
  EXPECT_NEAR(j.Error, 0, 1e-6);
  const TBezierQuadraticSplit arch = SplitQuadraticAt({0, 0}, {50, 100}, {100, 0}, 0.5);
  // The halves come from one curve, yet the join is refused. The joint (50, 50) is the arch's
  // extreme in Y, and a join would remove that on-curve point.
  EXPECT_FALSE(JoinQuadratics(arch.Points[0], arch.Points[1], arch.Points[2], arch.Points[3], arch.Points[4], false).Found);
  // The control point sits on the joint (10, 0), so the first curve has no direction there from
  // its handle.
  EXPECT_FALSE(JoinQuadratics({0, 0}, {10, 0}, {10, 0}, {20, 5}, {30, 0}, false).Found);
  const TBezierCubicSplit cs = SplitCubicAt({0, 0}, {0, 60}, {40, 100}, {100, 100}, 0.4);
  const TCubicJoin cj = JoinCubics(cs.Points[0], cs.Points[1], cs.Points[2], cs.Points[3], cs.Points[4], cs.Points[5],
                                   cs.Points[6], false, 1);
  ASSERT_TRUE(cj.Found);
  // Unlike the quadratic case, the cubic is held to an error below 1 and not to the exact original
  // handles.
  EXPECT_LT(cj.Error, 1);
  const TCoordinatePoint near = QuadraticPointNearStart({{0, 0}, {0.5, 0}, {1, 0}});
  // On this evenly spaced line X equals t, so the result shows that the point is taken at t =
  // 1/64.
  EXPECT_DOUBLE_EQ(near.X, 0.015625);
  std::vector<double> roots;
  // 5 = 0 has no solution, so the caller gets false instead of a division by the zero
  // coefficients.
  EXPECT_FALSE(SolveQuadratic(0, 0, 5, roots));
  // The polynomial is (x - 1)(x - 2)(x - 3), and the roots come as 3, 1, 2. Callers that need them
  // in order must sort.
  SolveCubic(1, -6, 11, -6, roots);
  ASSERT_EQ(roots.size(), 3u);
  EXPECT_NEAR(roots[0], 3, 1e-9);
  EXPECT_NEAR(roots[1], 1, 1e-9);
  EXPECT_NEAR(roots[2], 2, 1e-9);
  // A leading factor of 0.00005 is treated as zero. The rest, -x² + 3x - 2, gives 1 and 2, and the
  // far root near 20000 is not reported.
  SolveCubic(0.00005, -1, 3, -2, roots);
  ASSERT_EQ(roots.size(), 2u);
  std::vector<double> infl;
  EXPECT_TRUE(CalcInflectionsCubic({{0, 0}, {1, 1}, {2, -1}, {3, 0}}, infl));
  // The control polygon is symmetric about its middle, so the bend changes sign at t = 0.5.
  EXPECT_NEAR(infl.at(0), 0.5, 1e-9);
  // A straight, evenly spaced curve has no second-order term, a case where a closed formula for
  // the arc length could divide by zero.
  EXPECT_NEAR(QuadraticArcLength({{0, 0}, {5, 0}, {10, 0}}), 10, 1e-9);
}

TEST(ContourRepair, KnotsRedundantAndStartPoints) {
  auto knots = Make(bcQuadraticTTF, {{true, 0, 0}, {false, 10, 10}, {false, 10.3, 10.2}, {true, 20, 0}});
  TPointSelection sel;
  knots->CheckDuplicateKnots(3, &sel);
  // The two control points are about 0.36 apart, well within 3. The pair is reported once, under
  // its first index.
  ASSERT_EQ(sel.Count(), 1);
  EXPECT_EQ(sel.Items()[0].PointIndex, 1);
  auto fix = Make(bcQuadraticTTF, {{true, 0, 0}, {false, 10, 10}, {false, 10, 10}, {true, 20, 0}});
  EXPECT_TRUE(fix->FixDuplicateKnots());
  EXPECT_TRUE(fix->Items(2)->OnCurve);
  struct Case {
    double y;
    bool allow;
    double max;
    bool reported;
  };
  // The middle point lies y away from the line between its neighbours. Without the allowance 0.3
  // is redundant and 0.6 is not. With it the given maximum decides and is inclusive: 0.6 passes at
  // 0.6 and fails at 0.5.
  const Case cases[] = {{0, false, 0, true}, {0.6, false, 0, false}, {0.6, true, 0.6, true}, {0.6, true, 0.5, false}, {0.3, false, 0, true}};
  for (const Case& c : cases) {
    auto r = Make(bcQuadraticTTF, {{true, 0, 0}, {true, 50, c.y}, {true, 100, 0}, {true, 100, 100}, {true, 0, 100}});
    TPointSelection red;
    EXPECT_EQ(r->CheckRedundantPoints(0, &red, nullptr, c.allow, false, c.max, 0), c.reported) << c.y;
    if (c.reported) {
      ASSERT_EQ(red.Count(), 1);
      EXPECT_EQ(red.Items()[0].PointIndex, 1);
    }
  }
  // The control point at X 120 lies beyond the curve's end at X 100 on the same line, so the curve
  // runs past its end and comes back. That makes the control point suspicious.
  auto overshoot = Make(bcQuadraticTTF, {{true, 0, 0}, {false, 120, 0}, {true, 100, 0}, {true, 50, 50}});
  TPointSelection sus;
  overshoot->CheckRedundantPoints(0, nullptr, &sus, false, false, 0, 0);
  ASSERT_GE(sus.Count(), 1);
  EXPECT_EQ(sus.Items()[0].PointIndex, 1);
  auto bl = Make(bcQuadraticTTF, {{true, 10, 0}, {true, 0, 0}, {true, 0, 10}});
  bl->StartWithOnAtBottomLeft();
  EXPECT_DOUBLE_EQ(bl->First()->Coordinate.X, 10);
  auto offs = Make(bcQuadraticTTF, {{false, 0, 0}, {false, 1, 0}, {false, 2, 0}, {true, 3, 0}});
  offs->StartWithON();
  EXPECT_FALSE(offs->First()->OnCurve);
  auto cubic = Make(bcCubicCFF, {{true, 0, 0}, {false, 5, 5}, {true, 10, 0}, {true, 10, 10}});
  // A cubic curve needs two handles. The lone one gets a partner at index 2, and four points
  // become five.
  cubic->ForceValidCurve();
  ASSERT_EQ(cubic->Count(), 5);
  EXPECT_FALSE(cubic->Items(2)->OnCurve);
  TContour r(bcQuadraticTTF);
  r.AddNewPointDouble(0.125, 0.375, true);
  r.AddNewPointDouble(1.005, 0, true);
  // 0.125 and 0.375 are exact in binary and so are true ties at two decimals; they go to the even
  // digit, 0.12 and 0.38. The double nearest 1.005 lies just below it and goes down to 1.
  r.RoundCoordinatesEx(2);
  EXPECT_DOUBLE_EQ(r.Items(0)->Coordinate.X, 0.12);
  EXPECT_DOUBLE_EQ(r.Items(0)->Coordinate.Y, 0.38);
  EXPECT_DOUBLE_EQ(r.Items(1)->Coordinate.X, 1.0);
  auto five = Make(bcQuadraticTTF, {{true, 0, 0}, {true, 1, 0}, {true, 2, 0}, {true, 3, 0}, {true, 4, 0}});
  // Both ends count and the range may wrap: 3, 4, 0, 1 makes four points.
  EXPECT_EQ(five->NumberOfPointsInRange(3, 1), 4);
  EXPECT_EQ(five->NumberOfPointsInRange(2, 2), 1);
}

TEST(ContourRepair, SettledOpenItems) {
  // A wrapped range takes the list's last point with it.
  auto src = Make(bcQuadraticTTF, {{true, 0, 0}, {true, 1, 0}, {true, 2, 0}, {true, 3, 0}, {true, 4, 0}});
  TContour dst(bcQuadraticTTF);
  // The end index is not taken, unlike in NumberOfPointsInRange: from 3 up to 1 moves 3, 4 and 0.
  // The two points left in the source are 1 and 2.
  src->MoveRangeTo(dst, 3, 1);
  ASSERT_EQ(dst.Count(), 3);
  EXPECT_DOUBLE_EQ(dst.Items(0)->Coordinate.X, 3);
  EXPECT_DOUBLE_EQ(dst.Items(1)->Coordinate.X, 4);
  EXPECT_DOUBLE_EQ(dst.Items(2)->Coordinate.X, 0);
  ASSERT_EQ(src->Count(), 2);
  // AddPoint whose first tangent crossing is missing keeps the curve's order of points.
  auto straightStart = Make(bcQuadraticTTF, {{true, 0, 0}, {false, 0, 0}, {true, 100, 100}});
  straightStart->AddPoint(0.5);
  ASSERT_GE(straightStart->Count(), 3);
  EXPECT_TRUE(straightStart->Items(0)->OnCurve);
  EXPECT_DOUBLE_EQ(straightStart->Last()->Coordinate.X, 100);
  auto split = Make(bcQuadraticTTF, {{true, 0, 0}, {false, 50, 100}, {true, 100, 0}});
  split->AddPoint(0.5);
  ASSERT_EQ(split->Count(), 5);
  EXPECT_TRUE(split->Items(2)->OnCurve);
  EXPECT_NEAR(split->Items(2)->Coordinate.Y, 50, 1e-9);
  // The new handles are (25, 50) and (75, 50). They get a looser tolerance than the on-curve
  // point.
  EXPECT_NEAR(split->Items(1)->Coordinate.Y, 50, 1e-3);
  EXPECT_NEAR(split->Items(3)->Coordinate.X, 75, 1e-3);
  // Corner extension of a square corner: two copies 40 units beyond along each edge.
  auto corner = Make(bcQuadraticTTF, {{true, 0, 0}, {true, 100, 0}, {true, 100, 100}, {true, 0, 100}});
  // Corners are extended where this flag is set. The marked (100, 100) gives way to (100, 140),
  // further along the incoming edge, and (140, 100), the outgoing edge drawn backwards.
  corner->Items(2)->Include(ttpfExtendCorners);
  corner->ExtendCorners();
  ASSERT_EQ(corner->Count(), 5);
  EXPECT_NEAR(corner->Items(2)->Coordinate.Y, 140, 1e-9);
  EXPECT_NEAR(corner->Items(3)->Coordinate.X, 140, 1e-9);
}

TEST(ContourConstruction, EqualsAndStrokes) {
  auto a = Make(bcQuadraticTTF, {{true, 0, 0}, {true, 10, 0}, {false, 10, 10}, {true, 0, 10}});
  auto rotated = Make(bcQuadraticTTF, {{false, 10, 10}, {true, 0, 10.4}, {true, 0, 0}, {true, 10, 0}});
  auto reversed = Make(bcQuadraticTTF, {{true, 0, 0}, {true, 0, 10}, {false, 10, 10}, {true, 10, 0}});
  auto moved = Make(bcQuadraticTTF, {{true, 0, 0}, {true, 10, 0}, {false, 10, 10.6}, {true, 0, 10}});
  // Neither the starting point nor the direction matters, and coordinates may differ a little: 0.4
  // still matches, 0.6 does not.
  EXPECT_TRUE(a->Equals(*rotated));
  EXPECT_TRUE(a->Equals(*reversed));
  EXPECT_FALSE(a->Equals(*moved));
  // Two empty contours do not count as equal, so Equals cannot be used to confirm that both are
  // empty.
  EXPECT_FALSE(TContour(bcQuadraticTTF).Equals(TContour(bcQuadraticTTF)));
  auto fl = Make(bcQuadraticTTF, {{true, 0, 0}, {true, 10, 0}, {true, 0, 0}});
  EXPECT_TRUE(fl->EqualFirstLastOn());
  auto eq = Make(bcQuadraticTTF, {{true, 0, 0}, {true, 10, 0}, {true, 10, 10}, {true, 0, 10}, {true, 10, 0}});
  TCoordinateList pts;
  EXPECT_TRUE(eq->EqualCoordinates(&pts));
  // (10, 0) is stored at indices 1 and 4, and the shared place is listed once.
  ASSERT_EQ(pts.size(), 1u);
  EXPECT_DOUBLE_EQ(pts[0].X, 10);
  auto open = Make(bcQuadraticTTF, {{true, 0, 0}, {true, 1, 0}, {true, 2, 0}, {true, 3, 0}}, false);
  // An open path returns over its inner points, 0 1 2 3 2 1, without repeating either end: 2 * 4 -
  // 2 = 6 points.
  open->PerformDoubleStroke();
  ASSERT_EQ(open->Count(), 6);
  EXPECT_DOUBLE_EQ(open->Items(4)->Coordinate.X, 2);
  EXPECT_DOUBLE_EQ(open->Items(5)->Coordinate.X, 1);
  auto closed = Make(bcQuadraticTTF, {{true, 0, 0}, {true, 1, 0}, {true, 2, 0}, {true, 3, 0}});
  // A closed path is followed by a complete reversed round that keeps its start, 0 1 2 3 0 3 2 1,
  // giving 2 * 4 = 8 points.
  closed->PerformDoubleStroke();
  ASSERT_EQ(closed->Count(), 8);
  EXPECT_DOUBLE_EQ(closed->Items(4)->Coordinate.X, 0);
  EXPECT_DOUBLE_EQ(closed->Items(5)->Coordinate.X, 3);
  TContour from(bcQuadraticTTF), to(bcQuadraticTTF);
  from.AddNewPointDouble(1, 1, true);
  // The points are moved, not copied. The source ends up empty and no longer owns objects, so each
  // point keeps a single owner.
  to.AddFromContour(from);
  EXPECT_EQ(to.Count(), 1);
  EXPECT_EQ(from.Count(), 0);
  EXPECT_FALSE(from.OwnsObjects());
}

TEST(OutlineContours, BoundsAndRanges) {
  TOutlineContours set;
  TDoubleRect box;
  EXPECT_FALSE(set.VisualBoundingBoxRange(box, 0, 0));
  EXPECT_EQ(set.CalculateContourGlyfBoundings(), TDoubleRect{});
  set.Add(Make(bcQuadraticTTF, {{true, 0, 0}, {false, 50, 100}, {true, 100, 0}}));
  set.Add(Make(bcQuadraticTTF, {{true, 200, 0}, {true, 210, 0}}));
  EXPECT_TRUE(set.VisualBoundingBoxRange(box, 0, 0));
  EXPECT_DOUBLE_EQ(box.Right, 100);
  // The end of the range is an index, so the count is one too far. The valid range 1 to 1 gives no
  // box either, as it holds just a flat line of two points.
  EXPECT_FALSE(set.VisualBoundingBoxRange(box, 1, set.Count()));
  EXPECT_FALSE(set.VisualBoundingBoxRange(box, 1, 1));
  const TBoundingRects r = set.CalcBoundings(0.00005);
  EXPECT_EQ(r.BoundingBoxRevSlanted, r.BoundingBoxInk);
  // Here the flat line does count: Right is 210, where the visual range gave no box for it.
  EXPECT_DOUBLE_EQ(r.BoundingBoxInk.Right, 210);
  EXPECT_DOUBLE_EQ(r.BoundingBoxPoint.Bottom, 100);
  EXPECT_THROW(set.CalculateGlyfBoundingBox(2), EListError);
}

TEST(OutlineContours, OrderBySVGNestings) {
  auto square = [](double x0, double y0, double s) {
    return Make(bcQuadraticTTF, {{true, x0, y0}, {true, x0, y0 + s}, {true, x0 + s, y0 + s}, {true, x0 + s, y0}});
  };
  struct Case {
    std::vector<std::pair<double, double>> origins;  // squares of side 100 (first) or smaller
    std::vector<double> sizes;
    std::vector<int> expected;  // original indices in the final order
  };
  // A contour comes before those inside it, whatever the order of adding. Separate contours at the
  // same level come out reversed, as the third case shows.
  const Case cases[] = {
      {{{0, 0}, {20, 20}}, {100, 50}, {0, 1}},            // outer, inner
      {{{20, 20}, {0, 0}}, {50, 100}, {1, 0}},            // inner first
      {{{0, 0}, {200, 0}}, {100, 100}, {1, 0}},           // two separate outers
      {{{0, 0}, {10, 10}, {20, 20}}, {100, 70, 30}, {0, 1, 2}},  // three deep
  };
  for (const Case& c : cases) {
    TOutlineContours set;
    std::vector<TContour*> original;
    for (size_t i = 0; i < c.origins.size(); ++i)
      original.push_back(set.Add(square(c.origins[i].first, c.origins[i].second, c.sizes[i])));
    set.OrderBySVG();
    // Pointers are compared, so ordering must move the same contour objects and not replace them
    // with copies.
    for (size_t i = 0; i < c.expected.size(); ++i) EXPECT_EQ(set[static_cast<int32_t>(i)], original[c.expected[i]]) << i;
  }
  // Two crossing contours that are both not holes (and one inside each): the order ends.
  TOutlineContours crossing;
  TContour* a = crossing.Add(square(0, 0, 100));
  TContour* b = crossing.Add(square(50, 50, 100));
  // This square spans 10 to 30 and lies in a but not in b, so it must come after a. Between a and
  // b either order is accepted.
  TContour* inner = crossing.Add(square(10, 10, 20));
  crossing.OrderBySVG();
  ASSERT_EQ(crossing.Count(), 3);
  EXPECT_EQ(crossing[2], inner);
  EXPECT_TRUE((crossing[0] == a && crossing[1] == b) || (crossing[0] == b && crossing[1] == a));
  // A hole crossing a non-hole comes before it.
  TOutlineContours holes;
  TContour* outer = holes.Add(square(0, 0, 100));
  TContour* hole = holes.Add(square(50, 50, 100));
  hole->ChangeDirection();
  // The direction is refreshed on both contours after the reversal and before the pairs are built,
  // so that pairing sees the two as opposite.
  outer->UpdateDirection();
  hole->UpdateDirection();
  holes.Add(square(300, 300, 10));
  TContourPairs pairs;
  holes.BuildContourPairs(pairs, nullptr);
  // The small square at 300 meets neither of the others and adds no pair.
  ASSERT_EQ(pairs.Count(), 1);
  EXPECT_EQ(pairs[0].Contour1(), outer);
  EXPECT_EQ(pairs[0].ContourMatch(), cmThroughMaybe);  // no containment pair confirms it
}

TEST(ContourPairs, CountsAndFixCertains) {
  // The contours stay empty: they serve as identities for the pairs, which are added by address.
  TContour A(bcQuadraticTTF), B(bcQuadraticTTF), C(bcQuadraticTTF);
  TContourPairs p;
  EXPECT_EQ(p.CountAsContour1(&A).CountSure, 0);
  p.AddPair(&A, &B, cmThroughMaybe);
  p.AddPair(&A, &C, cmInside);
  p.AddPair(&B, &A, cmThroughMaybe);
  const TContourPairCount c = p.CountAsContour1(&A);
  // Only pairs with A in first place count: the inside pair as sure and the through pair as maybe.
  // The pair with B first is left out, and it is also the one that survives the removal below.
  EXPECT_EQ(c.CountSure, 1);
  EXPECT_EQ(c.CountMaybe, 1);
  p.MarkForRemovalFirstContains(&A);
  p.RemoveMarked();
  EXPECT_EQ(p.Count(), 1);
  TContourPairs q;
  q.AddPair(&A, &B, cmThroughDir);
  q.AddPair(&B, &C, cmInside);
  q.AddPair(&A, &C, cmThroughMaybe);
  // A crosses B and B is inside-paired with C, which confirms both through pairs: the first keeps
  // its match and the uncertain A to C becomes fine.
  q.FixCertains();
  EXPECT_EQ(q[0].ContourMatch(), cmThroughDir);
  EXPECT_EQ(q[2].ContourMatch(), cmThroughFine);
  TContourPairs only;
  only.AddPair(&A, &B, cmThroughDir);
  only.FixCertains();
  // With no inside pair to support it, a through match found by direction falls back to maybe.
  EXPECT_EQ(only[0].ContourMatch(), cmThroughMaybe);
}

TEST(CoordinateList, AppendsAndResampling) {
  TCoordinateList l;
  l.push_back({10.05, 9.95});
  // The new point is 0.05 from the last one in each axis and is skipped as a repeat. The next is
  // 0.15 away in X and is kept.
  l.AddCoordinateSpecial({10, 10});
  EXPECT_EQ(l.size(), 1u);
  l.AddCoordinateSpecial({10.2, 10});
  EXPECT_EQ(l.size(), 2u);
  TCoordinateList sq;
  for (auto p : {TCoordinatePoint{0, 0}, TCoordinatePoint{100, 0}, TCoordinatePoint{100, 100}, TCoordinatePoint{0, 100}})
    sq.push_back(p);
  // The list is measured as a closed loop, so the way back from (0, 100) to the start counts too.
  EXPECT_DOUBLE_EQ(sq.PointLength(), 400);
  TCoordinateList out;
  // Four steps of 400 / 4 = 100 give five points, because the start is added again at the end.
  // Eight steps of 50 give nine in the same way.
  sq.AddPointsByLength(out, 4);
  ASSERT_EQ(out.size(), 5u);
  EXPECT_DOUBLE_EQ(out[4].X, 0);
  TCoordinateList eight;
  sq.AddPointsByLength(eight, 8);
  ASSERT_EQ(eight.size(), 9u);
  EXPECT_DOUBLE_EQ(eight[1].X, 50);
  TCoordinateList cl;
  for (auto p : {TCoordinatePoint{5, 0}, TCoordinatePoint{0, 10}, TCoordinatePoint{0, 0}}) cl.push_back(p);
  // Two points share the smallest X, 0, with Y 10 and 0; the result is the middle between them.
  EXPECT_EQ(cl.PointCenterLeft(), (TCoordinatePoint{0, 5}));
}

// Points made by a contour live in storage it shares: a point handed to another contour stays
// valid after the first one is gone, a deleted point's place is reused, and points added from
// outside are still freed one by one (the sanitizer build sees any fault here).
TEST(ContourModel, PointStorageOutlivesTheContourThatMadeThePoints) {
  // Declared outside the block below so that both outlive the contours that made their points.
  TContour to(bcQuadraticTTF), tail(bcQuadraticTTF);
  {
    TContour from(bcQuadraticTTF);
    for (int i = 0; i < 300; ++i) from.AddNewPointDouble(i, -i, i % 2 == 0);  // more than one block
    to.AddFromContour(from);
    TContour moved(bcQuadraticTTF);
    for (int i = 0; i < 5; ++i) moved.AddNewPointDouble(1000 + i, 0, true);
    // Takes indices 1 to 3, with the end left out, so the tail holds X 1001, 1002 and 1003.
    moved.MoveRangeTo(tail, 1, 4);
  }
  ASSERT_EQ(to.Count(), 300);
  EXPECT_DOUBLE_EQ(to[299]->Coordinate.X, 299);
  EXPECT_DOUBLE_EQ(to[299]->Coordinate.Y, -299);
  ASSERT_EQ(tail.Count(), 3);
  EXPECT_DOUBLE_EQ(tail[0]->Coordinate.X, 1001);
  EXPECT_DOUBLE_EQ(tail[2]->Coordinate.X, 1003);

  // A deleted point's place serves the next new point, which starts clean.
  TTrueTypePoint* gone = to[10];
  // Marks the point before deletion, so a flag left over in the reused place would show on the new
  // point.
  gone->Include(ttpfSelected);
  to.Delete(10);
  TTrueTypePoint* made = to.AddNewCoordinatePoint({7, 8}, true);
  // The address is the same, so a pointer kept across Delete would silently refer to a different
  // point.
  EXPECT_EQ(made, gone);
  EXPECT_FALSE(made->Has(ttpfSelected));
  EXPECT_EQ(to.Count(), 300);

  // Points from outside sit beside the stored ones and are freed with the contour.
  to.Add(new TTrueTypePoint({1, 2}, false));
  to.Insert(0, new TTrueTypePoint({3, 4}, true));
  to.Delete(0);
  EXPECT_EQ(to.Count(), 301);
  // The bad index is refused without changing the list: the count is still 300 + 2 - 1 = 301.
  EXPECT_THROW(to.InsertNewCoordinatePoint(1000, {0, 0}, true), EListError);
  EXPECT_EQ(to.Count(), 301);

  // Points made in place lie side by side, also across contours taking over reserved room.
  TContour first(bcQuadraticTTF), second(bcQuadraticTTF);
  // Room for exactly the 3 + 4 points made below.
  first.ReservePointRoom(7);
  TTrueTypePoint* a = first.AddNewPoints(3);
  // Passes on the four places left after the first three, which is why the second run starts right
  // behind the first. Callers may index such a run from the returned pointer.
  second.TakePointRoom(first);
  TTrueTypePoint* b = second.AddNewPoints(4);
  EXPECT_EQ(b, a + 3);
  // Asking for no points gives null, so the result must not be read without checking the count.
  EXPECT_EQ(first.AddNewPoints(0), nullptr);
  first.AddNewPointDouble(5, 5, true);  // room gone to the second: a new block, not b's places
  EXPECT_NE(first[3], b);
  EXPECT_EQ(first.Count(), 4);
  EXPECT_EQ(second.Count(), 4);
  // The second contour's point still has its starting values, so writing (5, 5) through the first
  // did not reach it.
  EXPECT_DOUBLE_EQ(second[0]->Coordinate.X, 0);
  EXPECT_FALSE(second[0]->OnCurve);
}

}  // namespace
}  // namespace vm::fe
