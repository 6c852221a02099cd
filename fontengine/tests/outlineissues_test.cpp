// The outline issues of a layer: the cases of each test on small outlines (directions by nesting,
// duplicates left out of the crossing test, a figure eight, contours of two points, empty and
// scaled components), when the lists are computed, and every glyph of DejaVuSans and
// LiberationSans-Regular beside the oracle (fontengine/tests/fixtures/outlineissues_oracle.py:
// fontTools' RecordingPen and AreaPen with the nesting by point-in-polygon for the directions, the
// same points checked in Python for duplicate knots and redundant points).
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>

#include <random>

#include "fontengine/container/fontcontainer.h"
#include "fontengine/container/outlineissues.h"
#include "fontengine/tests/containerfixtures.h"
#include "fontengine/tests/testloader.h"
#include "platform/testsupport/process.h"

namespace vm::fe {
namespace {

using testing::AddSquare;

void AddPolygon(TOutlineBase& aOutline, std::initializer_list<std::pair<double, double>> aPoints,
                TBezierCurve aKind = bcQuadraticTTF) {
  TContour& c = aOutline.Elements().AddPath(aKind).Contour();
  for (auto [x, y] : aPoints) c.AddNewPointDouble(x, y, true);
}

// A square running counter-clockwise (y up).
void AddSquareCCW(TOutlineBase& aOutline, double aX, double aY, double aSize) {
  AddPolygon(aOutline, {{aX, aY}, {aX + aSize, aY}, {aX + aSize, aY + aSize}, {aX, aY + aSize}});
}

void AddSquareCW(TOutlineBase& aOutline, double aX, double aY, double aSize) {
  AddPolygon(aOutline, {{aX, aY}, {aX, aY + aSize}, {aX + aSize, aY + aSize}, {aX + aSize, aY}});
}

std::vector<int32_t> Items(const TElementSelection& s) { return s.Items(); }

struct Glyph {
  TFontContainer font;
  TGlyphContainer* g = &font.AddGlyph(u"g");
  TGlyphLayerMaster& layer = g->Layers()[0];
  TOutlineBase& outline = layer.Outline();
  TOutlineIssues& issues = layer.Issues();
};

TEST(OutlineIssues, DirectionsFollowTheNestingOfTheContours) {
  struct Case {
    const char* what;
    std::function<void(TOutlineBase&)> draw;
    std::vector<int32_t> wrong, overlapping;
  };
  const std::vector<Case> cases{
      {"one clockwise quadratic square", [](TOutlineBase& o) { AddSquareCW(o, 0, 0, 100); }, {}, {}},
      {"one counter-clockwise quadratic square", [](TOutlineBase& o) { AddSquareCCW(o, 0, 0, 100); }, {0}, {}},
      {"a clockwise square inside a clockwise square",
       [](TOutlineBase& o) {
         AddSquareCW(o, 0, 0, 100);
         AddSquareCW(o, 25, 25, 50);
       },
       {1}, {}},
      {"a hole drawn first, inside its outer square",
       [](TOutlineBase& o) {
         AddSquareCCW(o, 25, 25, 50);
         AddSquareCW(o, 0, 0, 100);
       },
       {}, {}},
      {"three levels, the middle one wrong",
       [](TOutlineBase& o) {
         AddSquareCW(o, 0, 0, 300);
         AddSquareCW(o, 50, 50, 200);
         AddSquareCW(o, 100, 100, 100);
       },
       {1}, {}},
      {"two crossing squares, both counter-clockwise: judged as outermost",
       [](TOutlineBase& o) {
         AddSquareCCW(o, 0, 0, 100);
         AddSquareCCW(o, 50, 50, 100);
       },
       {0, 1}, {0, 1}},
      {"an outermost cubic contour runs counter-clockwise",
       [](TOutlineBase& o) {
         AddPolygon(o, {{0, 0}, {100, 0}, {100, 100}, {0, 100}}, bcCubicCFF);
         AddPolygon(o, {{20, 20}, {80, 20}, {80, 80}, {20, 80}}, bcCubicCFF);
       },
       {1}, {}},
      {"a contour of two points takes no part",
       [](TOutlineBase& o) { AddPolygon(o, {{0, 0}, {100, 100}}); }, {}, {}},
  };
  for (const Case& k : cases) {
    Glyph f;
    k.draw(f.outline);
    EXPECT_EQ(Items(f.issues.ContoursWrongDirection()), k.wrong) << k.what;
    EXPECT_EQ(Items(f.issues.ContoursOverlapping()), k.overlapping) << k.what;
  }
  // An open contour is never judged.
  Glyph f;
  AddSquareCCW(f.outline, 0, 0, 100);
  f.outline.Elements()[0].AsPath()->Contour().SetClosed(false);
  EXPECT_TRUE(f.issues.ContoursWrongDirection().Items().empty());
}

TEST(OutlineIssues, DuplicatesCrossingsSmallContoursAndComponents) {
  {
    Glyph f;
    AddSquareCW(f.outline, 0, 0, 100);
    AddSquareCW(f.outline, 0, 0, 100);
    EXPECT_EQ(Items(f.issues.DuplicateContours()), (std::vector<int32_t>{1}));
    EXPECT_TRUE(f.issues.IntersectingElements().Items().empty()) << "the copy takes no part in the crossing test";
  }
  {
    Glyph f;  // a figure eight crosses itself at (50, 50)
    AddPolygon(f.outline, {{0, 0}, {0, 100}, {100, 0}, {100, 100}});
    EXPECT_EQ(Items(f.issues.IntersectingElements()), (std::vector<int32_t>{0}));
    ASSERT_EQ(f.issues.IntersectingContoursPoints().size(), 1u);
    EXPECT_NEAR(f.issues.IntersectingContoursPoints()[0].X, 50, 1e-6);
    EXPECT_NEAR(f.issues.IntersectingContoursPoints()[0].Y, 50, 1e-6);
  }
  {
    Glyph f;  // two crossing squares
    AddSquareCW(f.outline, 0, 0, 100);
    AddSquareCW(f.outline, 50, 50, 100);
    EXPECT_EQ(Items(f.issues.IntersectingElements()), (std::vector<int32_t>{0, 1}));
    EXPECT_EQ(f.issues.IntersectingContoursPoints().size(), 2u);
    EXPECT_LE(f.issues.IntersectingContoursPoints()[0].X, f.issues.IntersectingContoursPoints()[1].X);
  }
  {
    Glyph f;
    AddPolygon(f.outline, {{0, 0}, {10, 10}});
    AddPolygon(f.outline, {{5, 5}});
    AddSquareCW(f.outline, 0, 0, 100);
    EXPECT_EQ(Items(f.issues.OneAndTwoPointsContours()), (std::vector<int32_t>{0, 1}));
  }
  {
    // Components: of an empty glyph, scaled by 1.00001 (not scaled) and 1.0001 (scaled), a copy of
    // an earlier one, and two whose shapes cross.
    Glyph f;
    TGlyphContainer& empty = f.font.AddGlyph(u"empty");
    TGlyphContainer& box = f.font.AddGlyph(u"box");
    AddSquareCW(box.MainOutline(), 0, 0, 100);
    auto add = [&](TGlyphContainer& aGlyph, double aScale, double aX, double aY = 0) {
      TCompositeMember& m = f.outline.Elements().AddComponent().Component();
      m.SetGlyph(&aGlyph);
      m.xScale = aScale;
      m.offsetX = aX;
      m.offsetY = aY;
    };
    add(empty, 1, 0);
    add(box, 1.000005, 1000);  // within the member's 1e-5 of the unit scale
    add(box, 1.0001, 2000);
    add(box, 1.0001, 2000);
    add(box, 1, 2050, 50);
    EXPECT_EQ(Items(f.issues.EmptyComposites()), (std::vector<int32_t>{0}));
    EXPECT_EQ(Items(f.issues.ScaledComponents()), (std::vector<int32_t>{2, 3}));
    EXPECT_EQ(Items(f.issues.DuplicateGlyphs()), (std::vector<int32_t>{3}));
    EXPECT_EQ(Items(f.issues.IntersectingComponents()), (std::vector<int32_t>{2, 4}));
    EXPECT_EQ(f.issues.IntersectingComponentsPoints().size(), 2u);
  }
}

TEST(OutlineIssues, ListsAreComputedOnFirstReadAndAgainAfterInvalidate) {
  Glyph f;
  EXPECT_EQ(f.issues.Calculations(), 0);
  AddSquareCCW(f.outline, 0, 0, 100);  // a change before the first read computes nothing
  EXPECT_EQ(f.issues.Calculations(), 0);
  f.issues.DuplicateKnots();
  f.issues.DuplicateKnots();
  f.issues.ContoursWrongDirection();
  EXPECT_EQ(f.issues.Calculations(), 1);
  EXPECT_EQ(Items(f.issues.ContoursWrongDirection()), (std::vector<int32_t>{0}));
  // The layer invalidates the issues when its outline changes.
  f.outline.Elements()[0].AsPath()->Contour().ChangeDirection();
  f.outline.Changed();
  EXPECT_FALSE(f.issues.Valid());
  EXPECT_TRUE(f.issues.ContoursWrongDirection().Items().empty());
  EXPECT_EQ(f.issues.Calculations(), 2);
}

TEST(OutlineIssues, KnotsRedundantAndMissingExtremePointsOnASmallOutline) {
  Glyph f;
  TContour& c = f.outline.Elements().AddPath(bcQuadraticTTF).Contour();
  // A clockwise outline with a point in the middle of its left side, and an off-curve point doubled
  // on the top-right curve: the first of the two is the knot.
  c.AddNewPointDouble(0, 0, true);
  c.AddNewPointDouble(0, 50, true);  // redundant
  c.AddNewPointDouble(0, 100, true);
  c.AddNewPointDouble(80, 120, false);
  c.AddNewPointDouble(80, 120, false);  // duplicate knot
  c.AddNewPointDouble(100, 0, true);
  EXPECT_EQ(f.issues.RedundantPoints().Items(), (std::vector<TPointSelectionItem>{{0, 1}}));
  EXPECT_EQ(f.issues.DuplicateKnots().Items(), (std::vector<TPointSelectionItem>{{0, 3}}));
  EXPECT_TRUE(f.issues.OffCurveExtremePoints().empty());
  // A hump whose top, above the on-curve box, has no on-curve point: the extreme is where one
  // would go.
  TContour& hump = f.outline.Elements().AddPath(bcQuadraticTTF).Contour();
  hump.AddNewPointDouble(200, 200, true);
  hump.AddNewPointDouble(250, 300, false);
  hump.AddNewPointDouble(300, 200, true);
  f.outline.Changed();
  ASSERT_EQ(f.issues.OffCurveExtremePoints().size(), 1u);
  EXPECT_NEAR(f.issues.OffCurveExtremePoints()[0].X, 250, 1e-6);
  EXPECT_NEAR(f.issues.OffCurveExtremePoints()[0].Y, 250, 1e-6);
}

// ---- every glyph of two of Debian's fonts beside the oracle ----

std::string Pairs(const TPointSelection& s) {
  std::string out;
  for (const TPointSelectionItem& p : s.Items())
    out += (out.empty() ? "" : " ") + std::to_string(p.ElementIndex) + ":" + std::to_string(p.PointIndex);
  return out;
}

// aReversed: the oracle first writes a copy of the font with one contour of every third glyph
// reversed, and both sides check the copy.
void CompareWithOracle(const std::string& aFont, bool aReversed) {
  if (!std::filesystem::exists(aFont)) GTEST_SKIP() << aFont << " is not installed";
  const std::string script =
      vm::testing::ShellQuote(vm::testing::SourcePath("fontengine/tests/fixtures/outlineissues_oracle.py").string());
  std::string aPath = aFont, args = vm::testing::ShellQuote(aFont);
  if (aReversed) {
    aPath = (std::filesystem::path(::testing::TempDir()) /
             ("reversed-" + std::to_string(std::random_device{}()) + "-" + std::filesystem::path(aFont).filename().string()))
                .string();
    args = "--reversed " + args + " " + vm::testing::ShellQuote(aPath);
  }
  std::istringstream oracle(vm::testing::RunCommand("/usr/bin/python3 " + script + " " + args));
  testing::TLoadedFont loaded = testing::LoadTestFont(aPath);
  if (aReversed) std::filesystem::remove(aPath);
  std::string line;
  int glyphs = 0, wrong = 0, knots = 0, redundant = 0;
  while (std::getline(oracle, line)) {
    std::istringstream in(line);
    int32_t gid = 0, points = 0;
    in >> gid >> points;
    auto field = [&](std::string& aOut) {
      std::getline(in, aOut, '|');
      while (!aOut.empty() && aOut.back() == ' ') aOut.pop_back();
      while (!aOut.empty() && aOut.front() == ' ') aOut.erase(aOut.begin());
    };
    std::string skip, wantWrong, wantKnots, wantRedundant;
    field(skip);
    field(wantWrong);
    field(wantKnots);
    field(wantRedundant);
    ASSERT_LT(gid, loaded.Font->GlyphCount());
    TGlyphLayerMaster& layer = loaded.Font->Glyph(gid).Layers()[0];
    ASSERT_EQ(layer.Outline().NumberOfPoints(), points) << "glyph " << gid;
    TOutlineIssues& issues = layer.Issues();
    std::string gotWrong;
    for (int32_t i : issues.ContoursWrongDirection().Items()) gotWrong += (gotWrong.empty() ? "" : " ") + std::to_string(i);
    EXPECT_EQ(gotWrong, wantWrong) << aPath << " glyph " << gid;
    EXPECT_EQ(Pairs(issues.DuplicateKnots()), wantKnots) << aPath << " glyph " << gid;
    EXPECT_EQ(Pairs(issues.RedundantPoints()), wantRedundant) << aPath << " glyph " << gid;
    ++glyphs;
    wrong += !wantWrong.empty();
    knots += !wantKnots.empty();
    redundant += !wantRedundant.empty();
  }
  EXPECT_GT(glyphs, 0) << "the oracle gave nothing";
  std::printf("%s: %d simple glyphs; with wrong directions %d, duplicate knots %d, redundant points %d\n",
              aPath.c_str(), glyphs, wrong, knots, redundant);
}

const char* const kDejaVuSans = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
const char* const kLiberationSans = "/usr/share/fonts/truetype/liberation/LiberationSans-Regular.ttf";

TEST(OutlineIssues, EveryGlyphOfDejaVuSansMatchesTheOracle) { CompareWithOracle(kDejaVuSans, false); }
TEST(OutlineIssues, EveryGlyphOfLiberationSansMatchesTheOracle) { CompareWithOracle(kLiberationSans, false); }
// The fonts themselves have no contour the wrong way round: their copies with reversed contours
// have many.
TEST(OutlineIssues, EveryGlyphOfDejaVuSansWithReversedContoursMatchesTheOracle) {
  CompareWithOracle(kDejaVuSans, true);
}
TEST(OutlineIssues, EveryGlyphOfLiberationSansWithReversedContoursMatchesTheOracle) {
  CompareWithOracle(kLiberationSans, true);
}

}  // namespace
}  // namespace vm::fe
