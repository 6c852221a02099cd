// Real glyph outlines against fontTools' pens: 32 glyphs of DejaVu Sans (quadratic) and 32 of
// Nimbus Sans (CFF, cubic), extracted once into fixtures/glyph_oracle.txt by
// fixtures/make_glyph_oracle.py together with what BoundsPen, ControlBoundsPen, PerimeterPen,
// AreaPen, PointInsidePen (even-odd, a 40 x 40 grid) and SVGPathPen say about them.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "fontengine/outlines/outlinecontours.h"
#include "fontengine/tests/glyphoracle.h"

namespace vm::fe {
namespace {

namespace fs = std::filesystem;

using oracle::Glyph;
using oracle::LoadGlyphs;

// Contours and points go in with the fixture's order, so set[i] lines up with areas[i] and
// perimeters[i] as long as the set starts out empty.
void Build(const Glyph& g, TOutlineContours& set) {
  for (const auto& pts : g.contours) {
    TContour* c = set.AddNew(g.kind);
    for (const auto& p : pts) c->AddCopy(p);
  }
}

// Absolute points of path data, one list per subpath, as integers (halves to even); a last point
// that repeats the first is dropped (one path writes the closing line, the other implies it).
std::vector<std::vector<std::pair<int64_t, int64_t>>> PathPoints(const std::string& d) {
  std::vector<std::vector<std::pair<int64_t, int64_t>>> out;
  size_t i = 0;
  // The last command letter stays in force until another one comes, so coordinates that follow
  // without a letter repeat it.
  char cmd = 0;
  double cx = 0, cy = 0;
  auto skip = [&] {
    while (i < d.size() && (d[i] == ' ' || d[i] == ',')) ++i;
  };
  auto number = [&] {
    skip();
    size_t used = 0;
    // stod reads the longest numeric prefix and reports its length, so "10-5" yields 10 and then
    // -5 with no separator between them. It throws when no number follows.
    const double v = std::stod(d.substr(i), &used);
    i += used;
    return v;
  };
  // Points join the newest subpath, so a move has to come before any drawing command.
  auto add = [&](double x, double y) { out.back().emplace_back(RoundValue(x), RoundValue(y)); };
  while (true) {
    skip();
    if (i >= d.size()) break;
    if (std::isalpha(static_cast<unsigned char>(d[i]))) {
      cmd = d[i++];
      // Closing adds no point and takes no numbers, so the loop goes straight on to the next
      // command.
      if (cmd == 'Z' || cmd == 'z') continue;
    }
    const bool rel = std::islower(static_cast<unsigned char>(cmd)) != 0;
    // The origin is fixed before any number is read: in a relative curve the control points and
    // the end point all count from the curve's start, not from each other.
    const double ox = rel ? cx : 0, oy = rel ? cy : 0;
    switch (std::toupper(static_cast<unsigned char>(cmd))) {
      case 'M': {
        const double x = number() + ox, y = number() + oy;
        out.emplace_back();
        add(x, y);
        cx = x;
        cy = y;
        // Further pairs after a move are lines: "M0 0 10 0" gives one subpath with the points (0,
        // 0) and (10, 0).
        cmd = rel ? 'l' : 'L';
        break;
      }
      case 'L': {
        cx = number() + ox;
        cy = number() + oy;
        add(cx, cy);
        break;
      }
      case 'H':
        cx = number() + ox;
        add(cx, cy);
        break;
      case 'V':
        cy = number() + oy;
        add(cx, cy);
        break;
      case 'Q':
      case 'C': {
        // A quadratic curve has one control point and its end point, a cubic has two and its end
        // point.
        const int n = std::toupper(static_cast<unsigned char>(cmd)) == 'Q' ? 2 : 3;
        for (int k = 0; k < n; ++k) {
          const double x = number() + ox, y = number() + oy;
          add(x, y);
          // Only the end point becomes the current point; the control points are recorded but do
          // not move it.
          if (k == n - 1) {
            cx = x;
            cy = y;
          }
        }
        break;
      }
      default: ADD_FAILURE() << "unexpected path command " << cmd; return out;
    }
  }
  for (auto& sub : out)
    if (sub.size() > 1 && sub.back() == sub.front()) sub.pop_back();
  return out;
}

// True when b is a rotation of a: (1, 2, 3) equals (2, 3, 1) at k = 1, but not (3, 2, 1), so a
// reversed contour fails.
bool CyclicEqual(const std::vector<std::pair<int64_t, int64_t>>& a, const std::vector<std::pair<int64_t, int64_t>>& b) {
  if (a.size() != b.size()) return false;
  for (size_t k = 0; k < a.size(); ++k) {
    bool all = true;
    for (size_t j = 0; j < a.size() && all; ++j) all = a[(k + j) % a.size()] == b[j];
    if (all) return true;
  }
  // With no points the loop never runs, and two empty lists count as equal.
  return a.empty();
}

// Dense samples of the drawn outline, to keep the inside grid away from it.
std::vector<TCoordinatePoint> Samples(const TOutlineContours& set) {
  std::vector<TCoordinatePoint> out;
  for (int32_t c = 0; c < set.Count(); ++c)
    set[c]->ForEachSegment([&](const TContourSegment& s, bool&) {
      // 33 samples per segment, both ends included, so the joints between segments are covered.
      for (int k = 0; k <= 32; ++k) {
        const double t = k / 32.0;
        switch (s.SegmentType) {
          case stLine: out.push_back(TIntersecting::PointBetweenEx(s.fPoint1, s.fPoint2, t)); break;
          case stQuadratic: out.push_back(QuadraticPointAt(s.ToBezierRecQuadratic(), t)); break;
          case stCubic: out.push_back(CubicPointAt(s.ToBezierRecCubic(), t)); break;
          default: break;
        }
      }
    });
  return out;
}

class GlyphOracle : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // Loaded once and shared by all the tests, which only read it.
    if (!sGlyphs) sGlyphs = new std::vector<Glyph>(LoadGlyphs());
  }
  static std::vector<Glyph>* sGlyphs;
};
std::vector<Glyph>* GlyphOracle::sGlyphs = nullptr;

TEST_F(GlyphOracle, FixtureHoldsBothKinds) {
  ASSERT_GE(sGlyphs->size(), 60u);
  int cubic = 0;
  for (const Glyph& g : *sGlyphs) cubic += g.kind == bcCubicCFF;
  EXPECT_GE(cubic, 30);
}

TEST_F(GlyphOracle, BoundingBoxesMatchBoundsPens) {
  for (const Glyph& g : *sGlyphs) {
    TOutlineContours set;
    Build(g, set);
    const TBoundingRects r = set.CalcBoundings(0);
    // Same order as the pens' boxes: smallest x, smallest y, largest x, largest y. With y up, Top
    // therefore holds the lower edge.
    const double ink[4] = {r.BoundingBoxInk.Left, r.BoundingBoxInk.Top, r.BoundingBoxInk.Right, r.BoundingBoxInk.Bottom};
    const double full[4] = {r.BoundingBoxPoint.Left, r.BoundingBoxPoint.Top, r.BoundingBoxPoint.Right,
                            r.BoundingBoxPoint.Bottom};
    for (int k = 0; k < 4; ++k) {
      EXPECT_NEAR(ink[k], g.bounds[k], 1e-6) << g.font << " " << g.name << " side " << k;
      EXPECT_NEAR(full[k], g.cbounds[k], 1e-6) << g.font << " " << g.name << " side " << k;
    }
  }
}

TEST_F(GlyphOracle, LengthAndDirectionMatchPerimeterAndAreaPens) {
  for (const Glyph& g : *sGlyphs) {
    TOutlineContours set;
    Build(g, set);
    // Stops the test here, since the loop indexes the fixture's lists by contour.
    ASSERT_EQ(static_cast<size_t>(set.Count()), g.perimeters.size());
    for (int32_t i = 0; i < set.Count(); ++i) {
      const double expected = g.perimeters[static_cast<size_t>(i)];
      // PerimeterPen measures quadratic curves in closed form, cubic ones to its tolerance (1e-4).
      EXPECT_NEAR(set[i]->CalcContourLength(), expected, expected * (g.kind == bcQuadraticTTF ? 1e-9 : 1e-6))
          << g.font << " " << g.name << " #" << i;
      const double area = g.areas[static_cast<size_t>(i)];
      // A contour with almost no area has no dependable sign, so only its length is compared.
      if (std::fabs(area) < 1) continue;
      // A negative area (y up) is a clockwise contour.
      EXPECT_EQ(set[i]->TryGetContourDirection(), area < 0 ? cdClockwise : cdCounterClockwise)
          << g.font << " " << g.name << " #" << i << " area " << area;
      EXPECT_NEAR(set[i]->CalcContourAngleInternal(), area < 0 ? 360 : -360, 1e-6) << g.font << " " << g.name;
    }
  }
}

TEST_F(GlyphOracle, InsideTestMatchesPointInsidePenAwayFromTheOutline) {
  int compared = 0;
  for (const Glyph& g : *sGlyphs) {
    TOutlineContours set;
    Build(g, set);
    const std::vector<TCoordinatePoint> samples = Samples(set);
    const double w = g.bounds[2] - g.bounds[0], h = g.bounds[3] - g.bounds[1];
    ASSERT_EQ(g.bits.size(), static_cast<size_t>(g.grid * g.grid));
    for (int j = 0; j < g.grid; ++j)
      for (int i = 0; i < g.grid; ++i) {
        // Samples the cell centres: 400 units over 40 cells are 10 each, so the first x lies 5
        // right of the box's left edge. Row 0 is the lowest.
        const TCoordinatePoint p{g.bounds[0] + (i + 0.5) * w / g.grid, g.bounds[1] + (j + 0.5) * h / g.grid};
        bool nearOutline = false;
        for (const TCoordinatePoint& s : samples)
          if (std::fabs(s.X - p.X) < 3 && std::fabs(s.Y - p.Y) < 3) {
            nearOutline = true;
            break;
          }
        if (nearOutline) continue;
        bool inside = false;
        // Toggling per contour gives the even-odd rule: a point in the counter of an O is inside
        // both contours, and true ^ true is false.
        for (int32_t c = 0; c < set.Count(); ++c) inside ^= set[c]->PointInContourInternally(p, 0);
        // The bits run row by row: with a grid of 40, i = 5 and j = 2 read bit 85.
        EXPECT_EQ(inside, g.bits[static_cast<size_t>(j * g.grid + i)] == '1')
            << g.font << " " << g.name << " at " << p.X << "," << p.Y;
        ++compared;
      }
  }
  // Keeps the outline filter from emptying the test: 64 glyphs of 1600 cells offer 102400 points,
  // and more than 60000 must remain.
  EXPECT_GT(compared, 60 * 1000);
}

TEST_F(GlyphOracle, PathTextMatchesSVGPathPen) {
  for (const Glyph& g : *sGlyphs) {
    TOutlineContours set;
    Build(g, set);
    std::string mine = set.ToPath(true, "");
    // Cuts the 9 characters before the path data and the 4 after it.
    mine = mine.substr(9, mine.size() - 9 - 4);  // inside <path d="..." />
    const auto a = PathPoints(mine), b = PathPoints(g.svg);
    ASSERT_EQ(a.size(), b.size()) << g.font << " " << g.name;
    // The two writers may start a contour at different points, so the subpaths are compared as
    // cycles.
    for (size_t k = 0; k < a.size(); ++k) EXPECT_TRUE(CyclicEqual(a[k], b[k])) << g.font << " " << g.name << " subpath " << k;
  }
}

}  // namespace
}  // namespace vm::fe
