// Compatibility repair between masters: the list cases of the component and contour passes, a layer
// that cannot be repaired, and the masters of Debian's Inter damaged on purpose (contours
// reordered, start points rotated, one contour reversed, components reversed), repaired and
// interpolated against fontTools' instancer.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <set>
#include <sstream>
#include <string>

#include "fontengine/container/glyphlayers.h"
#include "fontengine/container/layervaroutline.h"
#include "fontengine/container/outlinecompatibility.h"
#include "fontengine/tests/containerfixtures.h"
#include "fontengine/tests/importdump.h"
#include "fontengine/tests/importedfont.h"
#include "fontengine/variations/interpolators.h"

namespace vm::fe {
namespace {

class CompatibilityLists : public ::testing::Test {
 protected:
  void SetUp() override {
    fA = &fFont.AddGlyph(u"A");
    fB = &fFont.AddGlyph(u"B");
  }
  static void AddMember(TOutlineElements& aList, TGlyphContainer* aGlyph, double aX, double aY) {
    TCompositeMember& m = aList.AddComponent().Component();
    m.SetGlyph(aGlyph);
    m.offsetX = aX;
    m.offsetY = aY;
  }
  // The square of testing::AddSquare with its start point moved on by aRotate and, when asked,
  // turned round.
  static TContour& AddSquare(TOutlineElements& aList, double aX, double aSize, int32_t aRotate = 0, bool aReverse = false) {
    TContour& c = aList.AddPath(bcQuadraticTTF).Contour();
    c.AddNewPointDouble(aX, 0, true);
    c.AddNewPointDouble(aX, aSize, true);
    c.AddNewPointDouble(aX + aSize, aSize, true);
    c.AddNewPointDouble(aX + aSize, 0, true);
    c.SetFirstPoint(aRotate);
    if (aReverse) c.ChangeDirection();
    return c;
  }
  // "A@0,0 B@10,0 path(4)@0,0" : components by glyph name and offset, paths by count and first point.
  static std::string Describe(const TOutlineElements& aList) {
    std::ostringstream out;
    for (int32_t i = 0; i < aList.Count(); ++i) {
      if (i) out << ' ';
      if (const TOutlineComponent* c = const_cast<TOutlineElement&>(aList[i]).AsComponent()) {
        const TCompositeMember& m = c->Component();
        out << (m.Glyph() ? std::string(m.Glyph()->Name.begin(), m.Glyph()->Name.end()) : "?") << '@' << m.offsetX << ','
            << m.offsetY;
      } else {
        const TContour& k = const_cast<TOutlineElement&>(aList[i]).AsPath()->Contour();
        out << "path(" << k.Count() << ")@" << k.Items(0)->Coordinate.X << ',' << k.Items(0)->Coordinate.Y << ','
            << k.Items(1)->Coordinate.X << ',' << k.Items(1)->Coordinate.Y;
      }
    }
    return out.str();
  }

  TFontContainer fFont;
  TGlyphContainer* fA = nullptr;
  TGlyphContainer* fB = nullptr;
};

TEST_F(CompatibilityLists, ComponentAndContourPassesFollowTheMain) {
  struct TCase {
    const char* What;
    std::function<void(TOutlineElements&, TOutlineElements&)> Build;
    std::string Expected;
    bool ContourPassOnly = false;
  };
  const std::vector<TCase> cases = {
      {"different glyphs in the opposite order",
       [&](TOutlineElements& m, TOutlineElements& s) {
         AddMember(m, fA, 0, 0), AddMember(m, fB, 600, 0);
         AddMember(s, fB, 600, 0), AddMember(s, fA, 0, 0);
       },
       "A@0,0 B@600,0"},
      {"two members of one glyph exchanged",
       [&](TOutlineElements& m, TOutlineElements& s) {
         AddMember(m, fA, 0, 0), AddMember(m, fA, 500, 0);
         AddMember(s, fA, 500, 0), AddMember(s, fA, 0, 0);
       },
       "A@0,0 A@500,0"},
      {"a surplus member goes with everything after it",
       [&](TOutlineElements& m, TOutlineElements& s) {
         AddMember(m, fA, 0, 0);
         AddMember(s, fA, 0, 0), AddMember(s, fB, 0, 0), AddSquare(s, 0, 100);
       },
       "A@0,0"},
      {"a member missing here is copied in at its place",
       [&](TOutlineElements& m, TOutlineElements& s) {
         AddMember(m, fA, 0, 0), AddMember(m, fB, 700, 5);
         AddMember(s, fA, 0, 0);
       },
       "A@0,0 B@700,5"},
      {"contours in the opposite order, rotated and turned round",
       [&](TOutlineElements& m, TOutlineElements& s) {
         AddSquare(m, 0, 100), AddSquare(m, 300, 120);
         AddSquare(s, 300, 120, 2, true), AddSquare(s, 0, 100, 1);
       },
       "path(4)@0,0,0,100 path(4)@300,0,300,120"},
      {"equal contours placed apart, in the opposite order: the distances pair them back",
       [&](TOutlineElements& m, TOutlineElements& s) {
         AddSquare(m, 0, 100), AddSquare(m, 300, 100);
         AddSquare(s, 300, 100), AddSquare(s, 0, 100);
       },
       "path(4)@0,0,0,100 path(4)@300,0,300,100"},
      {"only members: the contour pass has nothing to do",
       [&](TOutlineElements& m, TOutlineElements& s) {
         AddMember(m, fA, 0, 0), AddMember(m, fB, 1, 1);
         AddMember(s, fA, 0, 0), AddMember(s, fB, 1, 1);
       },
       "A@0,0 B@1,1"},
      {"a path facing a member stops the contour pass at that position only",
       [&](TOutlineElements& m, TOutlineElements& s) {
         AddSquare(m, 0, 100), AddSquare(m, 300, 100);
         AddMember(s, fA, 0, 0), AddSquare(s, 300, 100, 1), AddSquare(s, 0, 100, 3);
       },
       "A@0,0 path(4)@300,0,300,100 path(4)@100,0,0,0", true},
  };
  for (const TCase& c : cases) {
    TOutlineElements main, own;
    c.Build(main, own);
    int32_t changes = 0;
    own.OnChange = [&] { ++changes; };
    if (c.ContourPassOnly) {
      MatchContourOrder(own, main);
    } else {
      PerformMakeCompatible(own, main);
      EXPECT_GT(changes, 0) << c.What;
    }
    EXPECT_EQ(Describe(own), c.Expected) << c.What;
  }
}

// A layer whose contour counts differ from the default layer's keeps its outline and is reported;
// the other layer of the same glyph is repaired.
TEST_F(CompatibilityLists, AnUnrepairableLayerKeepsItsOutlineAndIsReported) {
  TFontMasters& masters = fFont.FontMasters();
  TFontMaster& light = masters.AddMaster(testing::Tuple({-1}));
  TFontMaster& bold = masters.AddMaster(testing::Tuple({1}));
  TGlyphContainer& g = fFont.AddGlyph(u"two");
  AddSquare(g.MainOutline().Elements(), 0, 100), AddSquare(g.MainOutline().Elements(), 300, 100);
  TOutlineElements& l = g.Layers().ForceMaster(&light, false).Outline().Elements();
  AddSquare(l, 300, 90, 1), AddSquare(l, 0, 90, 2, true);
  TOutlineElements& b = g.Layers().ForceMaster(&bold, false).Outline().Elements();
  AddSquare(b, 0, 130);
  const std::string before = Describe(b);
  TMakeCompatibleReport report;
  EXPECT_EQ(MakeLayersCompatible(g.Layers(), report), 1);
  EXPECT_EQ(Describe(l), "path(4)@0,0,0,90 path(4)@300,0,300,90");
  EXPECT_EQ(Describe(b), before);
  ASSERT_EQ(report.Items.size(), 1u);
  EXPECT_EQ(report.Items[0].GlyphIndex, g.Index());
  EXPECT_EQ(report.Items[0].Message, "lciOutlines");
  // Repaired already: a second run changes nothing and reports the same layer.
  TMakeCompatibleReport again;
  EXPECT_EQ(MakeLayersCompatible(g.Layers(), again), 0);
  EXPECT_EQ(again.Items.size(), 1u);
}

// ---- Inter

// The outline lines of fontTools' instance: glyph index -> points in contour order (the closing
// point equal to the first left out, as testing::OutlineLine leaves it out).
std::map<int32_t, std::vector<std::array<double, 2>>> InstancerOutlines(const std::string& aLocation) {
  std::map<int32_t, std::vector<std::array<double, 2>>> out;
  std::istringstream lines(testing::ImportOracle("instance " + vm::testing::ShellQuote(testing::kInterRoman) + " " + aLocation));
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind("outline ", 0) != 0) continue;
    std::istringstream in(line.substr(8));
    int32_t g = 0;
    in >> g;
    for (std::string p; in >> p;) {
      if (p == "|") continue;
      double x = 0, y = 0;
      int on = 0;
      if (std::sscanf(p.c_str(), "%lf,%lf,%d", &x, &y, &on) == 3) out[g].push_back({x, y});
    }
  }
  return out;
}

// Each contour of a layer's outline in the oracle's form, from an interpolated outline.
std::vector<std::array<double, 2>> OracleForm(const TVarGlyphOutline& aOutline) {
  std::vector<std::array<double, 2>> out;
  int32_t start = 0;
  for (int32_t end : aOutline.ContourEnds) {
    int32_t last = end;
    // The importer's contours hold no closing point; the oracle drops one equal to the first.
    const auto& p = aOutline.Points;
    if (last > start && p[last].X == p[start].X && p[last].Y == p[start].Y) --last;
    for (int32_t i = start; i <= last; ++i) out.push_back({p[i].X, p[i].Y});
    start = end + 1;
  }
  return out;
}

// Damage: the contours of each point count listed in reverse order among themselves (the order in
// which another master might have been drawn), every start point moved on by one, the first contour
// turned round, and the members in reverse order.
void Damage(TOutlineElements& aElements) {
  std::vector<int32_t> order;
  for (int32_t i = 0; i < aElements.Count(); ++i) order.push_back(i);
  std::map<int32_t, std::vector<int32_t>> byCount;  // point count (-1 for members) -> positions
  for (int32_t i = 0; i < aElements.Count(); ++i) {
    TOutlinePath* p = nullptr;
    byCount[aElements.ElementAsPath(i, p) ? p->Contour().Count() : -1].push_back(i);
  }
  for (const auto& [count, positions] : byCount)
    for (size_t k = 0; k < positions.size(); ++k) order[positions[k]] = positions[positions.size() - 1 - k];
  TOutlineElements damaged;
  for (int32_t i : order) damaged.CopyElement(aElements[i]);
  bool first = true;
  for (TContour* c : damaged.OutlineContours()) {
    c->SetFirstPoint(1);
    if (first && c->Count() > 2) c->ChangeDirection();
    first = false;
  }
  aElements.Assign(damaged);
}

// The glyphs whose exchanged contours the matching leaves crossed, by the interpolation they fail
// (the thin master's repair shows at wght 250, the black master's at wght 500). An exchange needs
// the crossed shapes to score below twice the straight ones and both straight pairs to lie further
// apart than the crossed ones do on average (each pair measured from its own midpoint). Where the
// stroke changes more between the masters than the two contours differ, the crossed pairs are
// the nearer ones (or score the closer shapes) and stay: the outline and counter of thin geometric
// shapes (the triangles, squares, lozenge, circle, heart, star and sun), the rings of circled
// signs (copyright, U+1F12F, the enclosing circle and square U+20DD, U+20DE), strokes side by side
// (the double acute U+030B, U+02FA, U+036E, U+0377, U+1DFD), and the parts of a few more signs
// (U+0252, U+0488, U+A69F, U+21EA, U+232B, U+2326, U+2B12, U+2B13, U+E117). The letters of the
// Latin blocks checked below all pair back.
const std::map<int, std::set<std::string>> kLeftCrossed = {
    {500, {"uni030B", "uni02FA", "uni0488", "uniA69F"}},
    {250,
     {"copyright", "u1F12F", "uni030B", "uni25BD", "uni25B3", "uni25C1", "uni25B7", "circle", "H22073", "uni25A2",
      "uni2B12", "uni2B13", "uni25C7", "sun", "uni2661", "uni2606", "uni21EA", "uni232B", "uni2326", "uni20DD",
      "uni20DE", "uni0252", "uniE117", "uni036E", "uni0377", "uni0488", "uni1DFD"}},
};

TEST(CompatibilityInter, DamagedMastersAreRepairedAndInterpolateLikeTheInstancer) {
  auto imported = testing::ImportFontFile(testing::kInterRoman);
  if (!imported) GTEST_SKIP() << "Inter is not installed";
  TFontContainer& font = *imported->Font;
  const TVariationAxes& axes = font.VariationAxes();
  ASSERT_EQ(axes.Count(), 1);
  const TFontMaster *thin = nullptr, *black = nullptr;
  for (int32_t m = 0; m < font.FontMasters().Count(); ++m) {
    const double v = axes[0].DesignSpaceToUser(font.FontMasters()[m].Coordinates()[0]);
    if (std::abs(v - 100) < 1e-6) thin = &font.FontMasters()[m];
    if (std::abs(v - 900) < 1e-6) black = &font.FontMasters()[m];
  }
  ASSERT_TRUE(thin && black);

  int32_t damaged = 0, repaired = 0;
  std::vector<std::string> reported;
  for (int32_t g = 0; g < font.GlyphCount(); ++g) {
    TGlyphLayers& layers = font.Glyph(g).Layers();
    bool any = false;
    for (const TFontMaster* m : {thin, black}) {
      TGlyphLayerMaster* layer = layers.FindByMaster(m);
      if (!layer || layer->Outline().Elements().Count() < 2) continue;
      Damage(layer->Outline().Elements());
      any = true;
    }
    if (!any) continue;
    ++damaged;
    TMakeCompatibleReport report;
    repaired += MakeLayersCompatible(layers, report) > 0;
    for (const auto& item : report.Items) reported.push_back(std::to_string(g) + ": " + item.Message);
  }
  EXPECT_GT(damaged, 1000);
  EXPECT_EQ(repaired, damaged);
  EXPECT_TRUE(reported.empty()) << reported.front();

  // Interpolated by the engine's glyph interpolator over the repaired masters, at wght 500 (between
  // the default and the black master) and at wght 250 (between the thin master and the default).
  for (const double wght : {500.0, 250.0}) {
    const auto theirs = InstancerOutlines("wght=" + std::to_string(static_cast<int>(wght)));
    int32_t compared = 0;
    std::set<int32_t> mismatched;
    for (int32_t g = 0; g < font.GlyphCount(); ++g) {
      TVarGlyphOutline ours;
      ASSERT_TRUE(testing::InterpolateGlyph(font, font.Glyph(g), {wght}, ours)) << "glyph " << g;
      if (ours.Points.empty()) continue;
      const auto mine = OracleForm(ours);
      const auto it = theirs.find(g);
      ASSERT_NE(it, theirs.end()) << "glyph " << g;
      ASSERT_EQ(mine.size(), it->second.size()) << "glyph " << g;
      bool letter = false;
      for (int32_t cp : font.Glyph(g).CodePoints()) letter |= (cp >= 'A' && cp <= 'Z') || (cp >= 'a' && cp <= 'z') || (cp >= 0xC0 && cp <= 0x24F);
      for (size_t i = 0; i < mine.size(); ++i)
        if (std::abs(mine[i][0] - it->second[i][0]) > 0.5 || std::abs(mine[i][1] - it->second[i][1]) > 0.5) {
          mismatched.insert(g);
          // Letters always match; see below for the rest.
          if (letter)
            ADD_FAILURE() << "glyph " << g << " point " << i << " at wght " << wght << ": " << mine[i][0] << ","
                          << mine[i][1] << " vs " << it->second[i][0] << "," << it->second[i][1];
        }
      ++compared;
    }
    EXPECT_GT(compared, 1000);
    std::set<std::string> names;
    for (int32_t g : mismatched) names.insert(std::string(font.Glyph(g).Name.begin(), font.Glyph(g).Name.end()));
    EXPECT_EQ(names, kLeftCrossed.at(static_cast<int>(wght))) << "at wght " << wght;
  }
}

}  // namespace
}  // namespace vm::fe
