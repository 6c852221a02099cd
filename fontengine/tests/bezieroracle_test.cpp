// Bezier arithmetic on seeded random curves against fontTools.misc.bezierTools, asked once per run
// in one python3 process (fixtures/bezier_oracle.py): roots, splits, exact boxes and extremes, arc
// lengths, cubic/line and cubic/cubic crossings; nearest points against a brute-force search.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "fontengine/outlines/intersecting.h"
#include "platform/testsupport/process.h"

namespace vm::fe {
namespace {

namespace fs = std::filesystem;

// Random curves are drawn once for the whole suite, written to a text file and answered by one
// Python run; each test then picks its kind of question and compares the outline code's result
// with the answer. Questions and answers are two static lists matched by index, so the script must
// print exactly one line per question, in order. Every fixture test checks the two counts before
// it starts. The nearest point test stands apart: it uses no Python and samples the curves itself.
std::string Python() { return fs::exists("/usr/bin/python3") ? "/usr/bin/python3" : "python3"; }

// The layout of v depends on op. The polynomials hold coefficients from the highest power down.
// Curves hold x, y pairs, followed by the parameter for a split (v[6] or v[8]), by the two ends of
// the line for "cl" (v[8] to v[11]), or by the second cubic for "cc" (from v[8]).
struct Case {
  std::string op;
  std::vector<double> v;
};

class BezierOracle : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // The fixed seed makes every run ask the same questions. All draws share this generator, so
    // adding or moving one changes every curve after it.
    std::mt19937 rng(20240517);
    std::uniform_real_distribution<double> coord(0, 1000), unit(0.05, 0.95), root(-5, 5), lead(0.5, 2);
    auto point = [&](std::vector<double>& v) {
      v.push_back(coord(rng));
      v.push_back(coord(rng));
    };
    sCases = new std::vector<Case>;
    for (int i = 0; i < 200; ++i) {
      std::uniform_real_distribution<double> any(-100, 100);
      sCases->push_back({"quad", {any(rng), any(rng), any(rng)}});
      const double r1 = root(rng), r2 = root(rng), r3 = root(rng), a = lead(rng);
      // The coefficients are a(x - r1)(x - r2)(x - r3) multiplied out, so each cubic has three
      // real roots; a = 1 with roots 1, 2, 3 gives 1, -6, 11, -6. The leading factor is at least
      // 0.5, so the equation never degenerates to a quadratic.
      sCases->push_back({"cubic", {a, -a * (r1 + r2 + r3), a * (r1 * r2 + r1 * r3 + r2 * r3), -a * r1 * r2 * r3}});
      Case q{"splitq", {}}, c{"splitc", {}};
      for (int k = 0; k < 3; ++k) point(q.v);
      for (int k = 0; k < 4; ++k) point(c.v);
      sCases->push_back({"boundsq", q.v});
      sCases->push_back({"boundsc", c.v});
      sCases->push_back({"lenq", q.v});
      sCases->push_back({"lenc", c.v});
      Case cl{"cl", c.v};
      // A line through the curve's middle region, long enough to cross all of it.
      const double ang = unit(rng) * M_PI, cx = 300 + 400 * unit(rng), cy = 300 + 400 * unit(rng);
      cl.v.insert(cl.v.end(), {cx - 5000 * std::cos(ang), cy - 5000 * std::sin(ang), cx + 5000 * std::cos(ang),
                               cy + 5000 * std::sin(ang)});
      sCases->push_back(cl);
      Case cc{"cc", c.v};
      for (int k = 0; k < 4; ++k) point(cc.v);
      sCases->push_back(cc);
      // The split parameter is appended only now, after the box, length and crossing cases have
      // copied the bare points; earlier it would shift their layout. It lies between 0.05 and
      // 0.95, away from the curve's ends.
      q.v.push_back(unit(rng));
      c.v.push_back(unit(rng));
      sCases->push_back(q);
      sCases->push_back(c);
    }
    // The process id keeps test processes running at the same time from overwriting each other's
    // questions.
    const fs::path file = fs::temp_directory_path() / ("bezier_oracle_" + std::to_string(::getpid()) + ".txt");
    {
      // The block closes the stream, and so flushes it, before Python opens the file. Seventeen
      // digits are enough for a double to be read back exactly.
      std::ofstream out(file);
      out.precision(17);
      for (const Case& k : *sCases) {
        out << k.op;
        for (double x : k.v) out << ' ' << x;
        out << '\n';
      }
    }
    // The script is found beside this source file, so the source tree has to be present when the
    // test runs.
    const fs::path script = fs::path(__FILE__).parent_path() / "fixtures" / "bezier_oracle.py";
    std::istringstream answers(vm::testing::RunCommand(Python() + " " + vm::testing::ShellQuote(fs::absolute(script).string()) +
                                                       " " + vm::testing::ShellQuote(file.string())));
    fs::remove(file);
    sAnswers = new std::vector<std::vector<double>>;
    std::string line;
    while (std::getline(answers, line)) {
      std::istringstream s(line);
      std::vector<double> v;
      double x;
      while (s >> x) v.push_back(x);
      // A line without numbers is stored as an empty row. A quadratic without real roots is
      // answered that way, and dropping the row would shift every later answer.
      sAnswers->push_back(v);
    }
  }
  static void TearDownTestSuite() {
    delete sCases;
    delete sAnswers;
    sCases = nullptr;
    sAnswers = nullptr;
  }
  // A fatal failure here keeps the test body from running, so ForEach can index both lists with
  // the same i.
  void SetUp() override { ASSERT_EQ(sAnswers->size(), sCases->size()) << "python3 with fontTools did not answer"; }

  template <class F>
  void ForEach(const std::string& op, F f) {
    // The count guards against a misspelled op, which would otherwise match nothing and pass. An
    // ASSERT inside f only leaves f, so the loop still goes on to the remaining cases.
    int n = 0;
    for (size_t i = 0; i < sCases->size(); ++i)
      if ((*sCases)[i].op == op) {
        f((*sCases)[i].v, (*sAnswers)[i]);
        ++n;
      }
    EXPECT_GT(n, 0) << op;
  }

  static std::vector<Case>* sCases;
  static std::vector<std::vector<double>>* sAnswers;
};
std::vector<Case>* BezierOracle::sCases = nullptr;
std::vector<std::vector<double>>* BezierOracle::sAnswers = nullptr;

TBezierQuadratic Quad(const std::vector<double>& v) { return {{v[0], v[1]}, {v[2], v[3]}, {v[4], v[5]}}; }
// The offset picks a curve out of a longer list: 8 gives the second cubic of a "cc" case.
TBezierCubic Cub(const std::vector<double>& v, size_t o = 0) {
  return {{v[o], v[o + 1]}, {v[o + 2], v[o + 3]}, {v[o + 4], v[o + 5]}, {v[o + 6], v[o + 7]}};
}

TEST_F(BezierOracle, Roots) {
  ForEach("quad", [](const std::vector<double>& v, const std::vector<double>& want) {
    std::vector<double> got;
    SolveQuadratic(v[0], v[1], v[2], got);
    std::sort(got.begin(), got.end());
    ASSERT_EQ(got.size(), want.size());
    // The tolerance is 1e-9 for roots up to 1 in size and grows with larger ones: a root of 500
    // may be off by 5e-7.
    for (size_t k = 0; k < got.size(); ++k) EXPECT_NEAR(got[k], want[k], 1e-9 * std::max(1.0, std::fabs(want[k])));
  });
  ForEach("cubic", [](const std::vector<double>& v, const std::vector<double>& want) {
    std::vector<double> got;
    SolveCubic(v[0], v[1], v[2], v[3], got);
    std::sort(got.begin(), got.end());
    // Both find every distinct root; a double root may be reported once or twice.
    for (double w : want) {
      // The search runs both ways: each expected root needs a found one nearby, and each found
      // root an expected one, so neither a missed nor an invented root passes. If the other list
      // is empty, best stays at 1e9 and the check fails.
      double best = 1e9;
      for (double g : got) best = std::min(best, std::fabs(g - w));
      EXPECT_LT(best, 1e-4) << w;
    }
    for (double g : got) {
      double best = 1e9;
      for (double w : want) best = std::min(best, std::fabs(g - w));
      EXPECT_LT(best, 1e-4) << g;
    }
  });
}

TEST_F(BezierOracle, SplitsBoxesAndExtremes) {
  ForEach("splitq", [](const std::vector<double>& v, const std::vector<double>& want) {
    const TBezierQuadraticSplit s = SplitQuadraticAt(Quad(v), v[6]);
    // The split has five points because both halves share the middle one, while the oracle lists
    // each half in full, three points each; Points[2] therefore stands twice.
    const TCoordinatePoint got[6] = {s.Points[0], s.Points[1], s.Points[2], s.Points[2], s.Points[3], s.Points[4]};
    ASSERT_EQ(want.size(), 12u);
    for (int k = 0; k < 6; ++k) {
      EXPECT_NEAR(got[k].X, want[2 * k], 1e-9);
      EXPECT_NEAR(got[k].Y, want[2 * k + 1], 1e-9);
    }
  });
  ForEach("splitc", [](const std::vector<double>& v, const std::vector<double>& want) {
    const TBezierCubicSplit s = SplitCubicAt(Cub(v), v[8]);
    // Seven points stand for two cubics of four, so index 3 ends the first half and starts the
    // second.
    const int order[8] = {0, 1, 2, 3, 3, 4, 5, 6};
    ASSERT_EQ(want.size(), 16u);
    for (int k = 0; k < 8; ++k) {
      EXPECT_NEAR(s.Points[order[k]].X, want[2 * k], 1e-9);
      EXPECT_NEAR(s.Points[order[k]].Y, want[2 * k + 1], 1e-9);
    }
  });
  auto box = [](const TDoubleRect& r, const std::vector<double>& want) {
    ASSERT_EQ(want.size(), 4u);
    EXPECT_NEAR(r.Left, want[0], 1e-6);
    EXPECT_NEAR(r.Top, want[1], 1e-6);
    EXPECT_NEAR(r.Right, want[2], 1e-6);
    EXPECT_NEAR(r.Bottom, want[3], 1e-6);
  };
  ForEach("boundsq", [&](const std::vector<double>& v, const std::vector<double>& want) {
    box(TIntersecting::MakeBoundingBoxFromQuadratic(Quad(v)), want);
  });
  ForEach("boundsc", [&](const std::vector<double>& v, const std::vector<double>& want) {
    const TBezierCubic c = Cub(v);
    box(TIntersecting::MakeBoundingBoxFromCubic(c.PointA, c.PointB, c.PointC, c.PointD), want);
    // Every extreme parameter lands on a side of that box.
    std::vector<double> ext;
    TIntersecting::CalcExtremesCubic(ext, c.PointA, c.PointB, c.PointC, c.PointD);
    for (double t : ext) {
      const TCoordinatePoint p = CubicPointAt(c, t);
      const bool onSide = std::fabs(p.X - want[0]) < 1e-6 || std::fabs(p.X - want[2]) < 1e-6 ||
                          std::fabs(p.Y - want[1]) < 1e-6 || std::fabs(p.Y - want[3]) < 1e-6;
      // An extreme inside the box is a local one (the curve turns back within the box).
      if (!onSide) {
        // At a turning point both neighbours lie on the same side of p in x or in y, so the
        // product of their differences is not negative: -0.1 * -0.2 = 0.02. A curve running
        // straight through gives -0.1 * 0.1 = -0.01 and fails. The small negative bound leaves
        // room for rounding.
        const TCoordinatePoint a = CubicPointAt(c, t - 1e-4), b = CubicPointAt(c, t + 1e-4);
        EXPECT_TRUE((a.X - p.X) * (b.X - p.X) >= -1e-9 || (a.Y - p.Y) * (b.Y - p.Y) >= -1e-9) << t;
      }
    }
  });
}

TEST_F(BezierOracle, ArcLengths) {
  // fontTools' quadratic lengths are in closed form, its cubic ones asked to 1e-8 (within about
  // 2e-10 of the length).
  ForEach("lenq", [](const std::vector<double>& v, const std::vector<double>& want) {
    EXPECT_NEAR(QuadraticArcLength(Quad(v)), want.at(0), want.at(0) * 1e-9);
  });
  ForEach("lenc", [](const std::vector<double>& v, const std::vector<double>& want) {
    EXPECT_NEAR(CubicArcLength(Cub(v)), want.at(0), want.at(0) * 1e-9);
  });
}

// Crossings of fontTools that lie apart from one another and from the curves' ends; only those are
// compared one to one (the collectors merge crossings closer than 0.5 and keep ends apart).
std::vector<std::vector<double>> Separated(const std::vector<double>& flat, size_t stride) {
  std::vector<std::vector<double>> out;
  // This only cuts the flat list into rows of stride numbers, dropping an incomplete tail: seven
  // numbers with stride 3 give two rows. The callers judge the distance between crossings through
  // their simple flag.
  for (size_t i = 0; i + stride <= flat.size(); i += stride) out.emplace_back(flat.begin() + i, flat.begin() + i + stride);
  return out;
}

TEST_F(BezierOracle, CubicLineCrossings) {
  ForEach("cl", [](const std::vector<double>& v, const std::vector<double>& want) {
    const TBezierCubic c = Cub(v);
    const TLineDouble line{TCoordinatePoint{v[8], v[9]}, TCoordinatePoint{v[10], v[11]}};
    TIntersectingLineBezier got;
    TIntersecting::IntersectingBezierCubicWithDoubleLine(c, line, nullptr, nullptr, got);
    const auto theirs = Separated(want, 3);
    // The counts are compared only if the oracle gives at most three crossings, the most a cubic
    // can have with a line, and all of them are more than 1 apart; closer ones may be merged into
    // one.
    bool simple = theirs.size() <= 3;
    for (size_t a = 0; a < theirs.size(); ++a)
      for (size_t b = a + 1; b < theirs.size(); ++b)
        simple = simple && std::hypot(theirs[a][1] - theirs[b][1], theirs[a][2] - theirs[b][2]) > 1;
    // Each crossing found must be one of the oracle's, in parameter and in place, whether or not
    // the case is simple. A missed crossing shows only in the count below.
    for (const auto& m : got.Match) {
      bool matched = false;
      for (const auto& w : theirs)
        matched = matched || (std::fabs(m.CrossT - w[0]) <= 0.005 && std::hypot(m.CrossPoint.X - w[1], m.CrossPoint.Y - w[2]) <= 0.01);
      EXPECT_TRUE(matched) << "t " << m.CrossT;
    }
    if (simple) {
      EXPECT_EQ(got.Match.size(), theirs.size());
    }
  });
}

// The crossing of two cubics polished by Newton steps from the oracle's parameters (its points are
// the centres of boxes of about 1e-3).
TCoordinatePoint Polish(const TBezierCubic& a, const TBezierCubic& b, double t1, double t2) {
  auto deriv = [](const TBezierCubic& c, double t) {
    const double u = 1 - t;
    return TCoordinatePoint{3 * u * u * (c.PointB.X - c.PointA.X) + 6 * u * t * (c.PointC.X - c.PointB.X) + 3 * t * t * (c.PointD.X - c.PointC.X),
                            3 * u * u * (c.PointB.Y - c.PointA.Y) + 6 * u * t * (c.PointC.Y - c.PointB.Y) + 3 * t * t * (c.PointD.Y - c.PointC.Y)};
  };
  for (int k = 0; k < 20; ++k) {
    const TCoordinatePoint p = CubicPointAt(a, t1), q = CubicPointAt(b, t2), da = deriv(a, t1), db = deriv(b, t2);
    // One Newton step solves the 2 by 2 system with columns da and -db by Cramer's rule. With da =
    // (1, 0), db = (0, 1) and a gap of (2, 3), det is -1, t1 falls by 2 and t2 rises by 3, which
    // closes the gap. Nearly parallel tangents bring det close to 0, so the loop stops there and
    // keeps the parameters reached.
    const double fx = p.X - q.X, fy = p.Y - q.Y, det = da.X * -db.Y - -db.X * da.Y;
    if (std::fabs(det) < 1e-12) break;
    t1 -= (fx * -db.Y - -db.X * fy) / det;
    t2 -= (da.X * fy - da.Y * fx) / det;
  }
  return CubicPointAt(a, t1);
}

TEST_F(BezierOracle, CubicCubicCrossings) {
  int crossings = 0;
  ForEach("cc", [&](const std::vector<double>& v, const std::vector<double>& want) {
    TIntersectingBeziers got;
    TIntersecting::IntersectingBeziersCubic(Cub(v), Cub(v, 8), nullptr, nullptr, got);
    auto theirs = Separated(want, 4);
    for (auto& w : theirs) {
      const TCoordinatePoint x = Polish(Cub(v), Cub(v, 8), w[0], w[1]);
      // Only the point is replaced; the oracle's own parameters stay, and the 0.005 tolerance
      // below is measured against them.
      w[2] = x.X;
      w[3] = x.Y;
    }
    bool simple = true;
    for (size_t a = 0; a < theirs.size(); ++a)
      for (size_t b = a + 1; b < theirs.size(); ++b)
        simple = simple && std::hypot(theirs[a][2] - theirs[b][2], theirs[a][3] - theirs[b][3]) > 1;
    for (const auto& m : got.Match) {
      bool matched = false;
      for (const auto& w : theirs)
        matched = matched || (std::fabs(m.CrossT1 - w[0]) <= 0.005 && std::fabs(m.CrossT2 - w[1]) <= 0.005 &&
                              std::hypot(m.CrossPoint.X - w[2], m.CrossPoint.Y - w[3]) <= 0.01);
      std::string theirText;
      for (const auto& w : theirs) theirText += " (" + std::to_string(w[0]) + " " + std::to_string(w[1]) + " " + std::to_string(w[2]) + " " + std::to_string(w[3]) + ")";
      EXPECT_TRUE(matched) << "t " << m.CrossT1 << " " << m.CrossT2 << " at " << m.CrossPoint.X << " " << m.CrossPoint.Y << " theirs" << theirText;
    }
    if (simple) {
      EXPECT_EQ(got.Match.size(), theirs.size());
    }
    crossings += static_cast<int>(got.Match.size());
  });
  // Cases that are not simple pass even when nothing is found, so the total makes sure that the
  // finder returned a good number of crossings over all pairs.
  EXPECT_GT(crossings, 50);
}

TEST(NearestPoint, MatchesBruteForce) {
  std::mt19937 rng(7);
  std::uniform_real_distribution<double> coord(0, 1000), off(-30, 30);
  for (int i = 0; i < 200; ++i) {
    const TBezierCubic c{{coord(rng), coord(rng)}, {coord(rng), coord(rng)}, {coord(rng), coord(rng)}, {coord(rng), coord(rng)}};
    const TBezierQuadratic q{c.PointA, c.PointB, c.PointD};
    const TCoordinatePoint near = CubicPointAt(c, std::uniform_real_distribution<double>(0, 1)(rng));
    // The query point lies up to 30 units in x and in y from a random point of the cubic. The
    // quadratic shares the ends and one control point, but its distance to the query point is not
    // bounded that way.
    const TCoordinatePoint p{near.X + off(rng), near.Y + off(rng)};
    double bruteC = 1e18, bruteQ = 1e18;
    // The smallest of 10001 samples can never be below the true distance. The quadratic's result
    // therefore must not exceed it by more than rounding, while the cubic's only has to agree
    // within 0.01.
    for (int k = 0; k <= 10000; ++k) {
      const double t = k / 10000.0;
      const TCoordinatePoint a = CubicPointAt(c, t), b = QuadraticPointAt(q, t);
      bruteC = std::min(bruteC, std::hypot(a.X - p.X, a.Y - p.Y));
      bruteQ = std::min(bruteQ, std::hypot(b.X - p.X, b.Y - p.Y));
    }
    const auto rc = TIntersecting::FindNearestPointOnBezierCubicMargin(c, p, 0, 1, -1, {});
    ASSERT_TRUE(rc.Found);
    EXPECT_NEAR(rc.Distance, bruteC, 0.01) << i;
    const auto rq = TIntersecting::FindNearestPointOnBezierMargin(q, p, 0, 1, 1e9, {});
    ASSERT_TRUE(rq.Found);
    EXPECT_LE(rq.Distance, bruteQ + 1e-6) << i;
    EXPECT_NEAR(rq.Distance, bruteQ, 0.01) << i;
  }
}

}  // namespace
}  // namespace vm::fe
