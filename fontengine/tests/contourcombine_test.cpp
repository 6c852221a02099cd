// The combination engine and the operations built on it: crossings, union, intersection and
// exclusion (the usual shapes, coded errors, nested and real glyph outlines against shapely), the knife cut, contour
// directions, cubic-to-quadratic conversion and refitting on real glyph outlines.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "fontengine/booleans/contoursmsi.h"
#include "fontengine/outlines/polypolygon.h"
#include "fontengine/outlines/quadraticfit.h"
#include "fontengine/tests/contourrings.h"
#include "fontengine/tests/glyphoracle.h"
#include "platform/testsupport/process.h"
#include "platform/testsupport/testroot.h"

namespace vm::fe {
namespace {

namespace fs = std::filesystem;
const fs::path kFixtures = fs::path(__FILE__).parent_path() / "fixtures";

using oracle::Glyph;

const std::vector<Glyph>& Glyphs() {
  static const std::vector<Glyph> glyphs = oracle::LoadGlyphs();
  return glyphs;
}

void Build(const Glyph& g, TOutlineContours& set, double dx = 0, double dy = 0) {
  for (const auto& pts : g.contours) {
    TContour* c = set.AddNew(g.kind);
    for (const auto& p : pts) c->AddNewCoordinatePoint({p.Coordinate.X + dx, p.Coordinate.Y + dy}, p.OnCurve);
  }
}

std::unique_ptr<TContour> Poly(TBezierCurve kind, std::initializer_list<std::pair<double, double>> pts) {
  auto c = std::make_unique<TContour>(kind);
  for (auto [x, y] : pts) c->AddNewCoordinatePoint({x, y}, true);
  return c;
}

// Clockwise (y up) axis-aligned square.
std::unique_ptr<TContour> Square(double x, double y, double s, TBezierCurve kind = bcQuadraticTTF) {
  return Poly(kind, {{x, y}, {x, y + s}, {x + s, y + s}, {x + s, y}});
}

using testing::Area;
using testing::Flatten;

double FilledArea(const TOutlineContours& set) {
  double a = 0;
  for (int32_t i = 0; i < set.Count(); ++i) a += Area(Flatten(*set[i]));
  return std::fabs(a);  // outer contours clockwise (quadratic) or counter-clockwise (cubic)
}

double DistanceToPolygon(const TCoordinatePoint& p, const std::vector<TCoordinatePoint>& poly) {
  double best = 1e300;
  for (size_t i = 0; i < poly.size(); ++i) {
    const TCoordinatePoint &a = poly[i], &b = poly[(i + 1) % poly.size()];
    const double dx = b.X - a.X, dy = b.Y - a.Y, l2 = dx * dx + dy * dy;
    const double t = l2 > 0 ? std::clamp(((p.X - a.X) * dx + (p.Y - a.Y) * dy) / l2, 0.0, 1.0) : 0;
    best = std::min(best, p.Distance({a.X + t * dx, a.Y + t * dy}));
  }
  return best;
}

// ---- the usual shapes --------------------------------------------------------------------------

struct ShapeCase {
  const char* name;
  TMSIOperation op;
  double area;
  int contours;
};

TEST(ContourCombine, TwoSquaresUnionIntersectionExclusion) {
  for (const ShapeCase& c : {ShapeCase{"union", opUnion, 17500, 1}, ShapeCase{"intersection", opIntersection, 2500, 1},
                             ShapeCase{"exclusion", opExclusion, 15000, 2}}) {
    for (TBezierCurve kind : {bcQuadraticTTF, bcCubicCFF}) {
      TOutlineContours src;
      src.Add(Square(0, 0, 100, kind));
      src.Add(Square(50, 50, 100, kind));
      TContourMSIManager m(kind, 0);
      ASSERT_TRUE(m.OverlapAdd(src, c.op)) << c.name;
      EXPECT_EQ(m.OutlineContours.Count(), c.contours) << c.name;
      EXPECT_NEAR(FilledArea(m.OutlineContours), c.area, 1e-6) << c.name;
      for (int32_t i = 0; i < m.OutlineContours.Count(); ++i)
        EXPECT_EQ(m.OutlineContours[i]->ContourDirection(), cdClockwise) << c.name;
    }
  }
}

TEST(ContourCombine, HoleDisjointAndEmpty) {
  TOutlineContours src;
  src.Add(Square(0, 0, 100));
  auto hole = Square(25, 25, 50);
  hole->ChangeDirection();
  src.Add(std::move(hole));
  src.Add(Square(300, 0, 10));
  TContourMSIManager m(bcQuadraticTTF, 0);
  ASSERT_TRUE(m.OverlapAdd(src, opUnion));
  ASSERT_EQ(m.OutlineContours.Count(), 3);
  EXPECT_NEAR(FilledArea(m.OutlineContours), 10000 - 2500 + 100, 1e-6);
  int ccw = 0;
  for (int32_t i = 0; i < 3; ++i) ccw += m.OutlineContours[i]->ContourDirection() == cdCounterClockwise;
  EXPECT_EQ(ccw, 1);

  TOutlineContours empty;
  TContourMSIManager e(bcQuadraticTTF, 0);
  EXPECT_FALSE(e.OverlapAdd(empty, opUnion));
  EXPECT_EQ(e.OutlineContours.Count(), 0);
}

std::unique_ptr<TContour> FigureEight() {
  return Poly(bcQuadraticTTF, {{0, 0}, {0, 100}, {100, 0}, {100, 100}});
}

TEST(ContourCombine, FigureEightSplitsIntoLoops) {
  auto eight = FigureEight();
  EXPECT_EQ(eight->ContourDirection(), cdUnknown);
  EXPECT_EQ(eight->ContourDirectionSure(), cdNotCalculated);
  TOutlineContours src;
  src.Add(std::move(eight));
  TContourMSIManager m(bcQuadraticTTF, 0);
  ASSERT_TRUE(m.OverlapAdd(src, opUnion));
  ASSERT_EQ(m.OutlineContours.Count(), 2);
  for (int32_t i = 0; i < 2; ++i) EXPECT_NEAR(std::fabs(Area(Flatten(*m.OutlineContours[i]))), 2500, 1e-6);
}

TEST(ContourCombine, CodedErrors) {
  // E8140: a clock that jumps past the limit at the first check.
  {
    uint64_t now = 0;
    TOutlineContours src;
    src.Add(Square(0, 0, 100));
    src.Add(Square(50, 50, 100));
    const size_t before = src[0]->Count();
    TContourMSIManager m(bcQuadraticTTF, 100, [&] { return now += 60; });
    try {
      m.OverlapAdd(src, opUnion);
      ADD_FAILURE() << "no time-out";
    } catch (const EContourCombine& e) {
      EXPECT_NE(std::string(e.what()).find("[Error E8140]"), std::string::npos);
    }
    EXPECT_EQ(m.OutlineContours.Count(), 0);
    EXPECT_EQ(static_cast<size_t>(src[0]->Count()), before);
  }
  // E8137: two faces sharing an edge, run in opposite directions, whose joined outline would take
  // more than 20500 steps (long runs of off-curve points along their bottoms).
  {
    auto face = [](double x0) {
      auto c = std::make_unique<TContour>(bcCubicCFF);
      for (auto [x, y] : {std::pair{x0, 0.0}, {x0, 100.0}, {x0 + 100, 100.0}, {x0 + 100, 0.0}})
        c->AddNewCoordinatePoint({x, y}, true);
      for (int k = 1; k < 11000; ++k) c->AddNewCoordinatePoint({x0 + 100 - k * 100.0 / 11000, -1.0 - (k % 2)}, false);
      return c;
    };
    TContourMSIList faces(0);
    auto left = face(0), right = face(100);
    faces.Add(*left)->UnitedDirection = 1;
    faces.Add(*right)->UnitedDirection = 1;
    try {
      faces.JoinContours();
      ADD_FAILURE() << "no E8137";
    } catch (const EContourCombine& e) {
      EXPECT_NE(std::string(e.what()).find("[Error E8137]"), std::string::npos);
    }
  }
  // E8131: one contour crossing another more than 400 times leaves more than 400 faces to walk.
  {
    TOutlineContours src;
    src.Add(Square(0, 0, 10000));
    auto comb = std::make_unique<TContour>(bcQuadraticTTF);
    comb->AddNewCoordinatePoint({-10, -50}, true);
    for (int k = 0; k < 260; ++k) {
      comb->AddNewCoordinatePoint({10.0 + k * 38, 50}, true);
      comb->AddNewCoordinatePoint({29.0 + k * 38, -50}, true);
    }
    src.Add(std::move(comb));
    TContourMSIManager m(bcQuadraticTTF, 0, [] { return uint64_t{0}; });  // no time limit here
    try {
      m.OverlapAdd(src, opUnion);
      ADD_FAILURE() << "no E8131";
    } catch (const EContourCombine& e) {
      EXPECT_NE(std::string(e.what()).find("[Error E8131]"), std::string::npos) << e.what();
    }
  }
  // E8132: a walk reaches a point where the other contour passes twice, once leaving the walked
  // contour (a diversion is chosen) and once staying outside it on both sides.
  {
    TContourMSIList l(0);
    TContourMSI* a = l.Add(*Poly(bcQuadraticTTF, {{0, 0}, {0, 50}, {0, 100}, {100, 100}, {100, 0}}));
    TContourMSI* b = l.Add(*Poly(bcQuadraticTTF, {{50, 50}, {0, 50}, {-50, 50}, {-60, 70}, {-50, 60}, {0, 50},
                                                  {-50, 40}, {-60, 20}}));
    ASSERT_EQ(b->Count(), 8);
    a->Items(1)->ConnectToOtherContour(b, b->Items(1));
    a->Items(1)->ConnectToOtherContour(b, b->Items(5));
    TContourMSIList work(0);
    TContourMSIManager m(bcQuadraticTTF, 0);
    try {
      m.WalkFromPoint(a, b, new TContourMSI(bcQuadraticTTF), 0, true, work);
      ADD_FAILURE() << "no E8132";
    } catch (const EContourCombine& e) {
      EXPECT_NE(std::string(e.what()).find("[Error E8132]"), std::string::npos) << e.what();
    }
    EXPECT_EQ(work.Count(), 0);
  }
}

TEST(ContourCombine, RedundantPointsLeaveCallerUnchangedOnFailure) {
  uint64_t now = 0;
  TOutlineContours src;
  src.Add(Poly(bcQuadraticTTF, {{0, 0}, {0, 50}, {0, 100}, {100, 100}, {100, 0}}));
  src.Add(Square(50, 50, 100));
  TContourMSIManager failing(bcQuadraticTTF, 10, [&] { return now += 100; });
  EXPECT_THROW(failing.OverlapAdd(src, opUnion), EContourCombine);
  EXPECT_EQ(src[0]->Count(), 5);
  TContourMSIManager ok(bcQuadraticTTF, 0);
  ASSERT_TRUE(ok.OverlapAdd(src, opUnion));
  EXPECT_EQ(src[0]->Count(), 4);  // the redundant point goes on success
}

// ---- against shapely ---------------------------------------------------------------------------

using Rings = std::vector<std::vector<TCoordinatePoint>>;

Rings FlattenAll(const TOutlineContours& set) {
  Rings out;
  for (int32_t i = 0; i < set.Count(); ++i) out.push_back(Flatten(*set[i]));
  return out;
}

// One operation that the engine ran, for shapely to redo on the same flattened operands.
struct OracleCase {
  std::string name;
  TMSIOperation op;
  Rings a, b, result;
  double got;          // the filled area of the engine's result
  double share, floor;  // allowed error: share of shapely's area, plus floor
};

struct OracleAnswer {
  double area = 0;        // of the operation's region
  double difference = 0;  // of the symmetric difference between that region and the result's fill
};

// The command that runs fixtures/shapely_oracle.py, arguments to follow.
std::string ShapelyOracle() {
  return "/usr/bin/python3 " + vm::testing::ShellQuote((kFixtures / "shapely_oracle.py").string());
}

const char* OpName(TMSIOperation op) {
  return op == opUnion ? "union" : op == opIntersection ? "intersection" : "exclusion";
}

// Shapely's answers by case name (fixtures/shapely_oracle.py, one process for all cases); empty
// when python3 with shapely could not run.
std::map<std::string, OracleAnswer> RunShapely(const std::vector<OracleCase>& cases) {
  const fs::path in = vm::testing::TestRoot() / "oracle_in.txt", out = vm::testing::TestRoot() / "oracle_out.txt";
  {
    std::ofstream f(in);
    f.precision(12);
    for (const auto& c : cases) {
      f << "case " << c.name << ' ' << OpName(c.op) << '\n';
      int shape = 0;
      for (const Rings* rings : {&c.a, &c.b, &c.result}) {
        for (const auto& pts : *rings) {
          f << "ring " << shape << ' ' << pts.size();
          for (const auto& p : pts) f << ' ' << p.X << ' ' << p.Y;
          f << '\n';
        }
        ++shape;
      }
    }
  }
  std::map<std::string, OracleAnswer> answers;
  int status = -1;
  vm::testing::RunCommand(
      ShapelyOracle() + " " + vm::testing::ShellQuote(in.string()) + " " + vm::testing::ShellQuote(out.string()),
      &status);
  if (status == 0) {
    std::ifstream f(out);
    std::string name;
    OracleAnswer a;
    while (f >> name >> a.area >> a.difference) answers[name] = a;
  }
  return answers;
}

// Combines the two operands' contours (in one set, as the engine takes them) and records the case;
// an engine failure is reported at once and records nothing.
void AddCase(std::vector<OracleCase>& cases, const std::string& name, const TOutlineContours& a,
             const TOutlineContours& b, TMSIOperation op, double share, double floor) {
  TOutlineContours src;
  src.AddContours(a);
  src.AddContours(b);
  TContourMSIManager m(src[0]->BezierCurve(), 0);
  try {
    if (!m.OverlapAdd(src, op)) {
      ADD_FAILURE() << name << " failed, abandoned walks " << m.AbandonedWalks();
      return;
    }
  } catch (const EContourCombine& e) {
    ADD_FAILURE() << name << ": " << e.what();
    return;
  }
  cases.push_back({name, op, FlattenAll(a), FlattenAll(b), FlattenAll(m.OutlineContours),
                   FilledArea(m.OutlineContours), share, floor});
}

// The engine's result has shapely's area, and its fill differs from shapely's region by no more
// than the flattening explains (curves split at crossings flatten a little differently).
void CheckAgainstShapely(const std::vector<OracleCase>& cases) {
  ASSERT_FALSE(cases.empty());
  const auto answers = RunShapely(cases);
  ASSERT_EQ(answers.size(), cases.size()) << "shapely oracle failed";
  for (const auto& c : cases) {
    const OracleAnswer& want = answers.at(c.name);
    const double tolerance = want.area * c.share + c.floor;
    EXPECT_NEAR(c.got, want.area, tolerance) << c.name << ", contours " << c.result.size();
    EXPECT_LE(want.difference, tolerance) << c.name << ", contours " << c.result.size();
  }
}

TEST(ContourCombine, GlyphsAgainstShapely) {
  std::vector<OracleCase> cases;
  for (const Glyph& g : Glyphs()) {
    if (g.name != "O" && g.name != "B" && g.name != "e" && g.name != "zero" && g.name != "A" && g.name != "o" &&
        g.name != "D" && g.name != "m")
      continue;
    double minX = 1e9, maxX = -1e9;
    for (const auto& c : g.contours)
      for (const auto& p : c) {
        minX = std::min(minX, p.Coordinate.X);
        maxX = std::max(maxX, p.Coordinate.X);
      }
    const double dx = std::round((maxX - minX) * 0.37) + 0.5;
    TOutlineContours a, b;
    Build(g, a);
    Build(g, b, dx, 0);
    for (TMSIOperation op : {opUnion, opIntersection, opExclusion})
      AddCase(cases, g.font + "_" + g.name + "_" + OpName(op), a, b, op, 0.005, 0);
  }
  CheckAgainstShapely(cases);
}

// Contours that cross nothing: each one bounds the result where the operation keeps one side of it
// and not the other, whichever operand holds it and however deep it is nested.
TEST(ContourCombine, UncrossedContoursAgainstShapely) {
  // Axis-aligned rectangles: filled ones clockwise, holes counter-clockwise; "mirrored" runs the
  // same shapes with every direction turned (the filled outlines of cubic fonts).
  struct Box {
    double x, y, w, h;
    bool hole;
  };
  struct Shapes {
    const char* name;
    std::vector<Box> a, b;
  };
  const std::vector<Shapes> shapes = {
      {"square_around_donut", {{0, 0, 1000, 1000, false}}, {{200, 200, 600, 600, false}, {400, 400, 200, 200, true}}},
      {"donut_around_square", {{0, 0, 1000, 1000, false}, {250, 250, 500, 500, true}}, {{400, 400, 200, 200, false}}},
      {"square_in_ring", {{0, 0, 1000, 1000, false}, {400, 400, 200, 200, true}}, {{100, 100, 200, 200, false}}},
      {"disjoint", {{0, 0, 600, 600, false}, {200, 200, 200, 200, true}}, {{1000, 0, 300, 300, false}}},
      {"holes_in_holes",
       {{0, 0, 1000, 1000, false}, {100, 100, 800, 800, true}, {200, 200, 600, 600, false}, {300, 300, 400, 400, true}},
       {{-100, -100, 1200, 1200, false}}},
      {"square_on_island",
       {{0, 0, 1000, 1000, false}, {100, 100, 800, 800, true}, {200, 200, 600, 600, false}, {300, 300, 400, 400, true}},
       {{220, 220, 50, 50, false}}},
      {"square_in_inner_hole",
       {{0, 0, 1000, 1000, false}, {100, 100, 800, 800, true}, {200, 200, 600, 600, false}, {300, 300, 400, 400, true}},
       {{400, 400, 200, 200, false}}},
      // The bar crosses the donut's outline but not its hole.
      {"bar_across_donut", {{0, 0, 1000, 1000, false}, {400, 400, 200, 200, true}}, {{300, -100, 400, 1200, false}}},
  };
  std::vector<OracleCase> cases;
  for (const Shapes& s : shapes)
    for (bool mirrored : {false, true})
      for (TBezierCurve kind : {bcQuadraticTTF, bcCubicCFF}) {
        TOutlineContours a, b;
        for (auto [set, boxes] : {std::pair{&a, &s.a}, std::pair{&b, &s.b}})
          for (const Box& r : *boxes) {
            TContour* c =
                set->Add(Poly(kind, {{r.x, r.y}, {r.x, r.y + r.h}, {r.x + r.w, r.y + r.h}, {r.x + r.w, r.y}}));
            if (r.hole != mirrored) c->ChangeDirection();
          }
        for (TMSIOperation op : {opUnion, opIntersection, opExclusion})
          AddCase(cases,
                  std::string(s.name) + (mirrored ? "_mirrored_" : "_") + (kind == bcCubicCFF ? "cubic_" : "") +
                      OpName(op),
                  a, b, op, 1e-9, 1e-6);
      }

  // Glyphs with counters against a block around them and a block across their middle, which
  // crosses the outline and may leave a counter whole.
  for (const char* file : {"/usr/share/fonts/opentype/urw-base35/NimbusRoman-Regular.otf",
                           "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"}) {
    std::istringstream outlines(
        vm::testing::RunCommand(ShapelyOracle() + " glyphs " + vm::testing::ShellQuote(file) + " oslash B eight"));
    const auto glyphs = oracle::LoadGlyphs(outlines);
    ASSERT_EQ(glyphs.size(), 3u) << "fontTools could not read " << file;
    for (const Glyph& g : glyphs) {
      TOutlineContours glyph;
      Build(g, glyph);
      double minX = 1e9, minY = 1e9, maxX = -1e9, maxY = -1e9, outer = 0;
      for (int32_t i = 0; i < glyph.Count(); ++i) {
        const double area = Area(Flatten(*glyph[i]));
        if (std::fabs(area) > std::fabs(outer)) outer = area;
        for (const auto& p : Flatten(*glyph[i])) {
          minX = std::min(minX, p.X), maxX = std::max(maxX, p.X);
          minY = std::min(minY, p.Y), maxY = std::max(maxY, p.Y);
        }
      }
      const double midY = std::round((minY + maxY) / 2) + 0.5;
      for (auto [where, y0, y1] : {std::tuple{"around", minY - 50, maxY + 50}, std::tuple{"across", midY, maxY + 50}}) {
        TOutlineContours block;
        TContour* c = block.Add(Poly(g.kind, {{minX - 50, y0}, {minX - 50, y1}, {maxX + 50, y1}, {maxX + 50, y0}}));
        if ((outer < 0) != (c->ContourDirection() == cdClockwise)) c->ChangeDirection();  // as the glyph's outline
        for (TMSIOperation op : {opUnion, opIntersection, opExclusion})
          AddCase(cases, g.font + "_" + g.name + "_block_" + where + "_" + OpName(op), glyph, block, op, 0.002,
                  1e-4 * std::fabs(outer));
      }
    }
  }
  CheckAgainstShapely(cases);
}

// ---- knife cut ---------------------------------------------------------------------------------

TEST(ContourCut, SquareCutIntoTwoClosedPieces) {
  TContour sq(bcQuadraticTTF);
  sq.Assign(*Square(0, 0, 100));
  TContourMSIManager m(bcQuadraticTTF, 0);
  ASSERT_TRUE(m.CutThroughContour(sq, {TCoordinatePoint{-10, 40}, TCoordinatePoint{110, 40}}));
  ASSERT_EQ(m.OutlineContours.Count(), 2);
  double sum = 0;
  for (int32_t i = 0; i < 2; ++i) sum += std::fabs(Area(Flatten(*m.OutlineContours[i])));
  EXPECT_NEAR(sum, 10000, 1e-6);

  TContourMSIManager miss(bcQuadraticTTF, 0);
  TOutlineContours set;
  set.Add(Square(0, 0, 100));
  EXPECT_FALSE(miss.CutThroughContours(set, {TCoordinatePoint{-10, 400}, TCoordinatePoint{110, 400}}));
  EXPECT_EQ(miss.OutlineContours.Count(), 1);
}

TEST(ContourCut, GlyphPiecesSumToOriginalArea) {
  for (const Glyph& g : Glyphs()) {
    if (g.name != "O" && g.name != "e" && g.name != "zero") continue;
    TOutlineContours set;
    Build(g, set);
    double original = 0;
    for (double a : g.areas) original += a;
    TContourMSIManager m(g.kind, 0);
    m.CutThroughContours(set, {TCoordinatePoint{-5000, 301.5}, TCoordinatePoint{5000, 301.5}});
    double sum = 0;
    for (int32_t i = 0; i < m.OutlineContours.Count(); ++i) sum += Area(Flatten(*m.OutlineContours[i], 64));
    EXPECT_NEAR(sum, original, std::fabs(original) * 0.002) << g.font << ' ' << g.name;
  }
}

TEST(ContourCut, OverlappingCrossedContoursRaiseE8138) {
  TOutlineContours set;
  set.Add(Square(0, 0, 100));
  set.Add(Square(50, 50, 100));
  TContourMSIManager m(bcQuadraticTTF, 0);
  try {
    m.CutThroughContours(set, {TCoordinatePoint{-10, 75}, TCoordinatePoint{200, 75}});
    ADD_FAILURE() << "no E8138";
  } catch (const EContourCombine& e) {
    EXPECT_NE(std::string(e.what()).find("[Error E8138]"), std::string::npos);
  }
  EXPECT_EQ(m.OutlineContours.Count(), 0);
}

// ---- direction, conversion, refitting on the glyph fixtures -------------------------------------

TEST(GlyphContours, DirectionAgreesWithAreaPen) {
  for (const Glyph& g : Glyphs())
    for (size_t i = 0; i < g.contours.size(); ++i) {
      TContour c(g.kind);
      for (const auto& p : g.contours[i]) c.AddCopy(p);
      EXPECT_EQ(c.ContourDirection(), g.areas[i] < 0 ? cdClockwise : cdCounterClockwise) << g.font << ' ' << g.name;
    }
}

// fontTools' cu2qu over every cubic of Nimbus Sans, and two instances of a small CFF2 variable font,
// produced once per test run by fixtures/cu2qu_oracle.py.
struct Cu2quOracle {
  struct Cubic {
    TBezierCubic c;
    int pieces;
  };
  std::vector<Cubic> cubics;
  std::map<std::string, std::vector<std::unique_ptr<TContour>>> instances;  // "300 A" -> contours
};

const Cu2quOracle& Cu2qu() {
  static const Cu2quOracle oracle = [] {
    Cu2quOracle o;
    const fs::path dir = fs::temp_directory_path() / ("cu2qu_oracle_" + std::to_string(::getpid()));
    fs::create_directories(dir);
    const fs::path out = dir / "out.txt";
    const std::string cmd = "/usr/bin/python3 '" + (kFixtures / "cu2qu_oracle.py").string() + "' '" + out.string() +
                            "' '" + dir.string() + "'";
    if (std::system(cmd.c_str()) == 0) {
      std::ifstream f(out);
      std::string line, key;
      std::vector<std::unique_ptr<TContour>>* glyph = nullptr;
      while (std::getline(f, line)) {
        std::istringstream s(line);
        s >> key;
        if (key == "cubic") {
          Cu2quOracle::Cubic c;
          s >> c.c.PointA.X >> c.c.PointA.Y >> c.c.PointB.X >> c.c.PointB.Y >> c.c.PointC.X >> c.c.PointC.Y >>
              c.c.PointD.X >> c.c.PointD.Y >> c.pieces;
          o.cubics.push_back(c);
        } else if (key == "instance") {
          std::string w, name;
          s >> w >> name;
          glyph = &o.instances[w + " " + name];
        } else if (key == "contour" && glyph) {
          int n = 0;
          s >> n;
          auto c = std::make_unique<TContour>(bcCubicCFF);
          for (int i = 0; i < n && std::getline(f, line); ++i) {
            std::istringstream ps(line);
            int on;
            double x, y;
            ps >> on >> x >> y;
            c->AddNewCoordinatePoint({x, y}, on != 0);
          }
          glyph->push_back(std::move(c));
        }
      }
    }
    fs::remove_all(dir);
    return o;
  }();
  return oracle;
}

double DistanceToCubic(const TCoordinatePoint& p, const TBezierCubic& c) {
  double bestT = 0, best = 1e300;
  for (int j = 0; j <= 64; ++j) {
    const double d = p.Distance(CubicPointAt(c, j / 64.0));
    if (d < best) {
      best = d;
      bestT = j / 64.0;
    }
  }
  double lo = std::max(0.0, bestT - 1 / 64.0), hi = std::min(1.0, bestT + 1 / 64.0);
  for (int k = 0; k < 40; ++k) {
    const double m1 = lo + (hi - lo) / 3, m2 = hi - (hi - lo) / 3;
    if (p.Distance(CubicPointAt(c, m1)) < p.Distance(CubicPointAt(c, m2)))
      hi = m2;
    else
      lo = m1;
  }
  return std::min(best, p.Distance(CubicPointAt(c, (lo + hi) / 2)));
}

TEST(CubicToQuadratic, EveryCubicOfACffFontAgainstCu2qu) {
  const auto& o = Cu2qu();
  ASSERT_GT(o.cubics.size(), 1000u) << "cu2qu oracle failed";
  const double tol = 1.0;
  long ours = 0, theirs = 0;
  double worst = 0;
  for (const auto& cu : o.cubics) {
    EXPECT_LE(QuadraticPieceCount(cu.c, tol), 20);
    TContour q(bcQuadraticTTF);
    q.AppendCubicAsQuadratics(cu.c, tol);
    q.AddNewCoordinatePoint(cu.c.PointD, true);
    q.SetClosed(false);
    q.ForEachSegment([&](const TContourSegment& s, bool&) {
      if (s.SegmentType != stQuadratic) return;
      ++ours;
      for (int k = 1; k < 8; ++k)
        worst = std::max(worst, DistanceToCubic(QuadraticPointAt(s.ToBezierRecQuadratic(), k / 8.0), cu.c));
    });
    theirs += cu.pieces;
  }
  // The fit is judged on samples of the cubic taken 0.02 apart, so a piece may stray a little
  // beyond the tolerance between two samples.
  EXPECT_LT(worst, tol * 1.15);
  EXPECT_LT(static_cast<double>(ours), 2.5 * theirs);
  EXPECT_GT(static_cast<double>(ours), 0.5 * theirs);
  std::printf("quadratic pieces: %ld here, %ld by cu2qu; worst deviation %.3f\n", ours, theirs, worst);
}

TEST(CubicToQuadratic, CompatibleConversionOfVariableFontInstances) {
  const auto& o = Cu2qu();
  int pairs = 0;
  for (const auto& [key, contours] : o.instances) {
    if (key.rfind("300 ", 0) != 0) continue;
    const auto other = o.instances.find("700 " + key.substr(4));
    ASSERT_NE(other, o.instances.end());
    ASSERT_EQ(contours.size(), other->second.size()) << key;
    for (size_t i = 0; i < contours.size(); ++i) {
      TContour a(bcCubicCFF), b(bcCubicCFF);
      a.Assign(*contours[i]);
      b.Assign(*other->second[i]);
      ASSERT_TRUE(a.CompatibleNodes(b)) << key;
      TIntegerList counts;
      a.CompatConvertToQuadraticInit(counts, 1.0);
      b.CompatConvertToQuadraticInit(counts, 1.0);
      a.CompatConvertToQuadraticApply(counts, 1.0);
      b.CompatConvertToQuadraticApply(counts, 1.0);
      EXPECT_EQ(a.BezierCurve(), bcQuadraticTTF);
      EXPECT_TRUE(a.CompatibleNodes(b)) << key << " contour " << i;
      ++pairs;
    }
  }
  EXPECT_GT(pairs, 10);
}

TEST(GlyphContours, FlattenedAreaAndRefit) {
  for (const Glyph& g : Glyphs()) {
    if (g.kind != bcQuadraticTTF) continue;
    for (size_t i = 0; i < g.contours.size(); ++i) {
      TContour c(g.kind);
      for (const auto& p : g.contours[i]) c.AddCopy(p);
      TPolyPolyGon pp;
      pp.Scale = pp.xscale = pp.yscale = 1;
      pp.AddOutlines(c, 1);
      if (pp.NumberOfContours != 1) continue;
      std::vector<TCoordinatePoint> poly;
      for (const TPoint& p : pp.PolysArray) poly.push_back({double(p.X), -double(p.Y)});
      EXPECT_NEAR(Area(poly), g.areas[i], std::fabs(g.areas[i]) * 0.01) << g.name;
      // Refit the flattened polygon: fewer points, still close to the original outline (the
      // single-letter glyphs: the deviation check is quadratic in the polygon size).
      if (poly.size() < 20 || g.name.size() > 1) continue;
      TContour flat(bcQuadraticTTF);
      for (const auto& p : poly) flat.AddNewCoordinatePoint(p, true);
      const int32_t before = flat.Count();
      flat.OptimizeContour(2.0, false);
      EXPECT_LT(flat.Count(), before) << g.name;
      double worst = 0;
      for (const auto& p : Flatten(flat, 16)) worst = std::max(worst, DistanceToPolygon(p, poly));
      EXPECT_LT(worst, 2.0 + 1.0) << g.name;  // the refit tolerance, plus the polygon's own rounding
    }
  }
}

}  // namespace
}  // namespace vm::fe

namespace vm::fe {
namespace {

TEST(GlyphContours, ThickerOutlinesGrowByTheirPerimeter) {
  for (const Glyph& g : Glyphs()) {
    if (g.kind != bcQuadraticTTF) continue;
    for (size_t i = 0; i < g.contours.size(); ++i) {
      TContour c(g.kind);
      for (const auto& p : g.contours[i]) c.AddCopy(p);
      const double before = Area(Flatten(c));
      const double perimeter = c.CalcContourLength();
      c.ChangeThickness(8, 8);
      const double after = Area(Flatten(c));
      // Clockwise outlines (negative area) grow, counter-clockwise holes shrink: either way the
      // filled area gains about the perimeter times the amount.
      EXPECT_NEAR(before - after, perimeter * 8, perimeter * 8 * 0.15) << g.name << ' ' << i;
    }
  }
}

}  // namespace
}  // namespace vm::fe
