// The robust direction of a contour (TContour::ContourDirection) and the direction found from the
// contour's own segments (CertainContourDirection), both beside the angle sum they stand for: the
// total turn over the combination engine's form of the copy with local extremes, built here from
// the kernel's own steps. Hand-made contours that sit on the edges (half turns, cusps, figure
// eights, points too close to trust, tiny curves), seeded random contours on coarse grids, and
// every contour of three Debian fonts as they are and reversed.
#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "fontengine/booleans/contourdirection.h"
#include "fontengine/tests/testloader.h"

namespace vm::fe {
namespace {

// The angle sum's verdict as the kernel defines it.
TContourDirection AngleSumDirection(const TContour& aContour) {
  const std::unique_ptr<TContour> prepared = aContour.CopyWithLocalExtremes();
  TContour form(prepared->BezierCurve());
  for (int32_t i = 0; i < prepared->Count(); ++i)
    form.AddNewCoordinatePoint((*prepared)[i]->Coordinate, (*prepared)[i]->OnCurve, 0);
  if (form.BezierCurve() == bcQuadraticTTF && form.Count() >= 2) {
    form.InsertVirtualMidpoints();
    for (int32_t i = form.Count() - 1; i >= 0; --i)
      if (form.Count() >= 2 && i < form.Count() && form[i]->IsEqual(*form.RealPoint(i + 1))) form.Delete(i);
  }
  if (form.Count() >= 2 && !form[0]->OnCurve && form[1]->OnCurve) form.SetFirstPoint(1);
  const double angle = form.CalcContourAngleInternal();
  return angle >= 180 ? cdClockwise : angle <= -180 ? cdCounterClockwise : cdUnknown;
}

// Both directions agree with the angle sum (the found one may decline); the number of contours
// the found one decided is counted in aDecided.
void ExpectSameDirections(const TContour& aContour, const std::string& aWhat, int64_t* aDecided = nullptr) {
  const TContourDirection want = AngleSumDirection(aContour);
  EXPECT_EQ(aContour.ContourDirection(), want) << aWhat << ": " << aContour.ToPath(true);
  const TContourDirection found = CertainContourDirection(aContour, aContour.CrossingForm());
  if (found != cdNotCalculated) {
    EXPECT_EQ(found, want) << aWhat << ": " << aContour.ToPath(true);
    if (aDecided) ++*aDecided;
  }
}

struct P {
  bool on;
  double x, y;
};

std::unique_ptr<TContour> Make(std::initializer_list<P> aPoints, TBezierCurve aKind = bcQuadraticTTF,
                               bool aClosed = true) {
  auto c = std::make_unique<TContour>(aKind);
  for (const P& p : aPoints) c->AddNewPointDouble(p.x, p.y, p.on);
  c->SetClosed(aClosed);
  return c;
}

TEST(ContourDirection, HandMadeContoursOnTheEdges) {
  struct Case {
    const char* what;
    std::unique_ptr<TContour> contour;
    TContourDirection want;
  };
  std::vector<Case> cases;
  auto add = [&](const char* what, std::unique_ptr<TContour> c, TContourDirection want) {
    cases.push_back({what, std::move(c), want});
  };
  add("a clockwise square", Make({{true, 0, 0}, {true, 0, 100}, {true, 100, 100}, {true, 100, 0}}), cdClockwise);
  add("a counter-clockwise square", Make({{true, 0, 0}, {true, 100, 0}, {true, 100, 100}, {true, 0, 100}}),
      cdCounterClockwise);
  add("a circle of four off-curve points",
      Make({{false, 0, 100}, {false, 100, 100}, {false, 100, 0}, {false, 0, 0}}), cdClockwise);
  add("a curve with an extreme inside it",
      Make({{true, 0, 0}, {false, 50, 150}, {true, 100, 0}}), cdClockwise);
  add("a figure eight", Make({{true, 0, 0}, {true, 100, 100}, {true, 100, 0}, {true, 0, 100}}), cdUnknown);
  add("a spike that runs out and back", Make({{true, 0, 0}, {true, 0, 100}, {true, 100, 100}, {true, 100, 0},
                                              {true, 50, 0}, {true, 50, -80}, {true, 50, 0}}),
      cdClockwise);
  add("a cusp: the control point beyond the end",
      Make({{true, 0, 0}, {true, 0, 100}, {true, 100, 100}, {false, 100, -50}, {true, 100, 0}}), cdClockwise);
  add("a line back over the curve before it",
      Make({{true, 0, 0}, {false, 50, 100}, {true, 100, 0}}), cdClockwise);
  add("two points at the same place", Make({{true, 0, 0}, {true, 0, 0}, {true, 0, 100}, {true, 100, 100},
                                            {true, 100, 0}}),
      cdClockwise);
  add("points a millionth apart", Make({{true, 0, 0}, {true, 0, 1e-7}, {true, 0, 100}, {true, 100, 100}, {true, 100, 0}}),
      cdClockwise);
  add("a contour a thousandth of a unit wide",
      Make({{true, 0, 0}, {false, 0, 0.001}, {true, 0.001, 0.001}, {true, 0.001, 0}}), cdClockwise);
  add("a control point on its curve's start",
      Make({{true, 0, 0}, {false, 0, 0}, {true, 0, 100}, {true, 100, 100}, {true, 100, 0}}), cdClockwise);
  add("two points", Make({{true, 0, 0}, {true, 100, 100}}), cdUnknown);
  add("an open path", Make({{true, 0, 0}, {true, 0, 100}, {true, 100, 100}, {true, 100, 0}}, bcQuadraticTTF, false),
      cdClockwise);
  add("a cubic square", Make({{true, 0, 0}, {true, 0, 100}, {true, 100, 100}, {true, 100, 0}}, bcCubicCFF), cdClockwise);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(AngleSumDirection(*c.contour), c.want);
    ExpectSameDirections(*c.contour, c.what);
  }
  // What the found direction leaves to the copy with local extremes.
  for (const Case& c : cases) {
    const std::string what = c.what;
    if (what == "two points" || what == "an open path" || what == "a cubic square") {
      EXPECT_EQ(CertainContourDirection(*c.contour, c.contour->CrossingForm()), cdNotCalculated) << what;
    }
  }
}

TEST(ContourDirection, RandomContoursOnCoarseGrids) {
  std::mt19937 rng(20261219);
  int64_t decided = 0, total = 0;
  for (int round = 0; round < 20000; ++round) {
    // Coarse grids give coincident and collinear points, half turns and cusps; a fine one gives
    // ordinary shapes, and a fractional one points off the unit grid.
    const int range = round % 4 == 0 ? 2 : round % 4 == 1 ? 10 : 1000;
    const double scale = round % 4 == 3 ? 1.0 / 64 : 1.0;
    TContour c(bcQuadraticTTF);
    const int count = 3 + static_cast<int>(rng() % 9);
    for (int k = 0; k < count; ++k) {
      const double x = static_cast<int>(rng() % (2 * range + 1)) - range, y = static_cast<int>(rng() % (2 * range + 1)) - range;
      c.AddNewPointDouble(x * scale, y * scale, rng() % 2 == 0);
    }
    ExpectSameDirections(c, "random contour " + std::to_string(round), &decided);
    ++total;
    if (::testing::Test::HasFailure()) break;
  }
  // The found direction decides most of them; the rest go to the copy.
  EXPECT_GT(decided, total / 2);
}

TEST(ContourDirection, EveryContourOfThreeFontsAsTheyAreAndReversed) {
  for (const char* path : {"/usr/share/fonts/truetype/dejavu/DejaVuSerif.ttf",
                           "/usr/share/fonts/truetype/liberation/LiberationSerif-Italic.ttf",
                           "/usr/share/fonts/truetype/noto/NotoSans-Regular.ttf"}) {
    if (!std::filesystem::exists(path)) continue;
    testing::TLoadedFont loaded = testing::LoadTestFont(path);
    int64_t decided = 0, contours = 0;
    for (int32_t g = 0; g < loaded.Font->GlyphCount() && !::testing::Test::HasFailure(); ++g) {
      TOutlineElements& e = loaded.Font->Glyph(g).Layers()[0].Outline().Elements();
      for (int32_t i = 0; i < e.Count(); ++i) {
        if (e[i].ElementType() != etPath) continue;
        TContour& c = e[i].AsPath()->Contour();
        const std::string what = std::string(path) + " glyph " + std::to_string(g) + " contour " + std::to_string(i);
        ExpectSameDirections(c, what, &decided);
        c.ChangeDirection();
        ExpectSameDirections(c, what + " reversed", &decided);
        contours += 2;
      }
    }
    EXPECT_GT(contours, 1000) << path;
    EXPECT_GT(decided, contours * 8 / 10) << path;
  }
}

}  // namespace
}  // namespace vm::fe
