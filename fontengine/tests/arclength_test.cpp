// Arc lengths of quadratic and cubic curves: every curve of DejaVu Sans (quadratic) and of a URW
// CFF font (cubic) measured against a precise reference computed here in long double (adaptive
// Simpson quadrature of the speed to 1e-15 of the length, checked itself on a sample of curves
// against extrapolated polylines of 131,072 pieces), and against the polyline of 1,000
// samples the lengths were once taken from; and curves whose lengths are known exactly.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "fontengine/outlines/beziercurves.h"
#include "fontengine/import/opentypeimporter.h"

namespace vm::fe {
namespace {

using ld = long double;

struct TPower {  // x(t) = ax t^3 + bx t^2 + cx t + dx, y likewise
  ld ax, bx, cx, dx, ay, by, cy, dy;
};

TPower PowerOf(const TBezierCubic& c) {
  const TCoordinatePoint &A = c.PointA, &B = c.PointB, &C = c.PointC, &D = c.PointD;
  return {ld(D.X) - 3 * ld(C.X) + 3 * ld(B.X) - ld(A.X), 3 * ld(C.X) - 6 * ld(B.X) + 3 * ld(A.X), 3 * ld(B.X) - 3 * ld(A.X),
          ld(A.X), ld(D.Y) - 3 * ld(C.Y) + 3 * ld(B.Y) - ld(A.Y), 3 * ld(C.Y) - 6 * ld(B.Y) + 3 * ld(A.Y),
          3 * ld(B.Y) - 3 * ld(A.Y), ld(A.Y)};
}
TPower PowerOf(const TBezierQuadratic& q) {
  const TCoordinatePoint &A = q.PointA, &B = q.PointB, &C = q.PointC;
  return {0, ld(A.X) - 2 * ld(B.X) + ld(C.X), 2 * ld(B.X) - 2 * ld(A.X), ld(A.X),
          0, ld(A.Y) - 2 * ld(B.Y) + ld(C.Y), 2 * ld(B.Y) - 2 * ld(A.Y), ld(A.Y)};
}

ld Speed(const TPower& p, ld t) {
  const ld x = (3 * p.ax * t + 2 * p.bx) * t + p.cx, y = (3 * p.ay * t + 2 * p.by) * t + p.cy;
  return std::sqrt(x * x + y * y);
}

ld SimpsonStep(const TPower& p, ld a, ld fa, ld m, ld fm, ld b, ld fb, ld whole, ld tolerance, int depth) {
  const ld lm = (a + m) / 2, rm = (m + b) / 2, flm = Speed(p, lm), frm = Speed(p, rm);
  const ld left = (m - a) / 6 * (fa + 4 * flm + fm), right = (b - m) / 6 * (fm + 4 * frm + fb);
  const ld delta = left + right - whole;
  if (depth <= 0 || std::fabs(delta) <= 15 * tolerance) return left + right + delta / 15;
  return SimpsonStep(p, a, fa, lm, flm, m, fm, left, tolerance / 2, depth - 1) +
         SimpsonStep(p, m, fm, rm, frm, b, fb, right, tolerance / 2, depth - 1);
}

// The reference: adaptive Simpson in long double to 1e-15 of the control polygon's length.
ld Reference(const TPower& p, ld aScale) {
  const ld f0 = Speed(p, 0), fm = Speed(p, 0.5L), f1 = Speed(p, 1);
  return SimpsonStep(p, 0, f0, 0.5L, fm, 1, f1, (f0 + 4 * fm + f1) / 6, 1e-15L * aScale, 60);
}

ld Point(const TPower& p, ld t, bool aY) {
  return aY ? ((p.ay * t + p.by) * t + p.cy) * t + p.dy : ((p.ax * t + p.bx) * t + p.cx) * t + p.dx;
}
ld Polyline(const TPower& p, long aPieces) {
  ld length = 0, px = Point(p, 0, false), py = Point(p, 0, true);
  for (long i = 1; i <= aPieces; ++i) {
    const ld t = ld(i) / aPieces, x = Point(p, t, false), y = Point(p, t, true);
    length += std::sqrt((x - px) * (x - px) + (y - py) * (y - py));
    px = x;
    py = y;
  }
  return length;
}

// The lengths as they were once taken: a polyline through t = 0, 0.001, ... as long as the
// accumulated t stays at most 1, which ends at 0.999.
double SampledLength(const TPower& p) {
  double length = 0, px = 0, py = 0;
  bool first = true;
  for (double t = 0; t <= 1; t += 0.001) {
    const double x = double(Point(p, t, false)), y = double(Point(p, t, true));
    if (!first) length += std::hypot(x - px, y - py);
    first = false;
    px = x;
    py = y;
  }
  return length;
}

struct TTally {
  int64_t curves = 0, checkedAgainstPolylines = 0;
};

// Checks one curve: the length within 1e-9 of the reference, and no further from the sampled
// length than the sampled length is from the reference.
void CheckCurve(double aLength, const TPower& aPower, ld aScale, const std::string& aWhat, TTally& aTally) {
  const ld reference = Reference(aPower, aScale);
  const double sampled = SampledLength(aPower);
  const ld allowed = 1e-9L * reference + 1e-12L;
  EXPECT_LE(std::fabs(aLength - reference), allowed) << aWhat << ": " << aLength << " against " << double(reference);
  EXPECT_LE(std::fabs(aLength - sampled), std::fabs(sampled - reference) + allowed) << aWhat;
  // The reference itself, every 499th curve, against polylines of 2^16 and 2^17 pieces combined
  // to cancel their leading error.
  if (++aTally.curves % 499 == 0) {
    const ld extrapolated = (4 * Polyline(aPower, 1L << 17) - Polyline(aPower, 1L << 16)) / 3;
    EXPECT_LE(std::fabs(extrapolated - reference), 1e-10L * reference + 1e-12L) << aWhat;
    ++aTally.checkedAgainstPolylines;
  }
}

TEST(ArcLength, EveryCurveOfTwoFontsAgreesWithAPreciseReference) {
  for (const char* path : {"/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf",
                           "/usr/share/fonts/opentype/urw-base35/NimbusSans-Regular.otf"}) {
    ASSERT_TRUE(std::filesystem::exists(path)) << path;
    TFontContainer font;
    TOpenTypeImporter(font).ImportFromFile(path);
    TTally tally;
    int64_t quadratics = 0, cubics = 0;
    for (int32_t g = 0; g < font.GlyphCount() && !::testing::Test::HasFailure(); ++g) {
      TOutlineElements& e = font.Glyph(g).Layers()[0].Outline().Elements();
      for (int32_t i = 0; i < e.Count(); ++i) {
        if (e[i].ElementType() != etPath) continue;
        const std::string what = std::string(path) + " glyph " + std::to_string(g) + " contour " + std::to_string(i);
        e[i].AsPath()->Contour().ForEachSegment([&](const TContourSegment& s, bool&) {
          if (s.SegmentType == stQuadratic) {
            const TBezierQuadratic q = s.ToBezierRecQuadratic();
            CheckCurve(QuadraticArcLength(q), PowerOf(q), q.Length(), what, tally);
            ++quadratics;
          } else if (s.SegmentType == stCubic) {
            const TBezierCubic c = s.ToBezierRecCubic();
            const ld polygon = TBezierQuadratic{c.PointA, c.PointB, c.PointC}.Length() +
                               std::hypot(c.PointD.X - c.PointC.X, c.PointD.Y - c.PointC.Y);
            CheckCurve(CubicArcLength(c), PowerOf(c), polygon, what, tally);
            ++cubics;
          }
        });
      }
    }
    EXPECT_GT(quadratics + cubics, 4000) << path;
    EXPECT_GT(tally.checkedAgainstPolylines, 8) << path;
  }
}

TEST(ArcLength, CurvesOfKnownLength) {
  struct TCase {
    const char* what;
    std::vector<TCoordinatePoint> points;  // three for a quadratic, four for a cubic
    double length;
  };
  const TCase cases[] = {
      {"a straight quadratic", {{0, 0}, {5, 0}, {10, 0}}, 10},
      {"a straight quadratic whose control point is off the middle", {{0, 0}, {9, 0}, {10, 0}}, 10},
      // x(t) = 40 t - 30 t^2 runs out to 40 / 3 and back to 10.
      {"a straight quadratic that turns back", {{0, 0}, {20, 0}, {10, 0}}, 50.0 / 3},
      {"a quadratic that is a point", {{7, 7}, {7, 7}, {7, 7}}, 0},
      // y = x^2 from -1 to 1: (2 sqrt(5) + asinh(2)) / 2.
      {"a parabola", {{-1, 1}, {0, -1}, {1, 1}}, (2 * std::sqrt(5.0) + std::asinh(2.0)) / 2},
      {"the parabola far from the origin", {{9999, 10001}, {10000, 9999}, {10001, 10001}},
       (2 * std::sqrt(5.0) + std::asinh(2.0)) / 2},
      {"a straight cubic", {{0, 0}, {1, 0}, {2, 0}, {3, 0}}, 3},
      {"a straight cubic bunched at its ends", {{0, 0}, {0, 0}, {3, 4}, {3, 4}}, 5},
      {"the parabola as a cubic", {{-1, 1}, {-1.0 / 3, -1.0 / 3}, {1.0 / 3, -1.0 / 3}, {1, 1}},
       (2 * std::sqrt(5.0) + std::asinh(2.0)) / 2},
  };
  for (const TCase& c : cases) {
    const auto& p = c.points;
    const double length = p.size() == 3 ? QuadraticArcLength({p[0], p[1], p[2]}) : CubicArcLength({p[0], p[1], p[2], p[3]});
    EXPECT_NEAR(length, c.length, 1e-9 * std::max(1.0, c.length)) << c.what;
  }
  // A cubic with a cusp (its speed falls to 0 at t = 1/2), and one with a loop, against the
  // reference.
  for (const TBezierCubic& c : {TBezierCubic{{0, 0}, {1, 1}, {0, 1}, {1, 0}}, TBezierCubic{{0, 0}, {300, 200}, {-100, 200}, {200, 0}}}) {
    const ld reference = Reference(PowerOf(c), 1000);
    EXPECT_NEAR(CubicArcLength(c), double(reference), 1e-9 * double(reference));
  }
}

}  // namespace
}  // namespace vm::fe
