// Outline elements as vector paths and as glif lines: the drawing order of quadratic and cubic
// contours, open and closed contours, components (transformed, reversed, nested); the drawn area
// of every glyph of DejaVu Sans against fontTools' AreaPen, and its glif lines read back by
// fontTools' glifLib into the glyph's own points.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <map>
#include <sstream>

#include "fontengine/container/fontcontainer.h"
#include "fontengine/core/fontstreams.h"
#include "fontengine/import/opentypeimporter.h"
#include "fontengine/tests/sfntfile.h"

namespace vm::fe {
namespace {

namespace vt = vm::testing;

// One row of the point tables below, with On telling an on-curve point from an off-curve one.
struct TPt {
  double X, Y;
  bool On;
};

// Points go in the order given, since the drawing order and the start point both depend on it. The
// path belongs to aElements, and the returned reference points into that list.
TOutlinePath& AddContour(TOutlineElements& aElements, TBezierCurve aCurve, const std::vector<TPt>& aPoints, bool aClosed) {
  TOutlinePath& p = aElements.AddPath(aCurve);
  for (const TPt& q : aPoints) p.Contour().AddNewPointDouble(q.X, q.Y, q.On);
  p.Contour().SetClosed(aClosed);
  return p;
}

// IdentityMatrix fills its argument; this wrapper gives the matrix as a value, so it can stand
// directly in a call.
TCM Identity() {
  TCM m;
  IdentityMatrix(m);
  return m;
}

// A compact form of the commands: M x y, L x y, Q cx cy x y, C ... , Z.
std::string Text(const TRecordedPath& aPath) {
  std::ostringstream out;
  for (const TPathCommand& c : aPath.Commands) {
    // The command kind indexes this string, so its letters must stay in the order of the
    // enumeration: move, line, quadratic, cubic, close.
    static const char* kNames = "MLQCZ";
    out << kNames[c.Kind];
    // Only this many entries of Points belong to the command: a quadratic has one control point
    // and the end (2), a cubic two and the end (3), a close none, and a move or line just its
    // target (1).
    const int n = c.Kind == pcQuadTo ? 2 : c.Kind == pcCubicTo ? 3 : c.Kind == pcClose ? 0 : 1;
    for (int i = 0; i < n; ++i) out << ' ' << c.Points[i].X << ',' << c.Points[i].Y;
    out << ';';
  }
  return out.str();
}

// Quadratic contours are walked from the last stored point back to the first, cubic ones forwards
// from the first. With off-curve points only, the start is the midpoint of last and first: (0,10)
// and (0,0) give 0,5. Each further curve then ends halfway to the next control point, the first at
// 5,10 between (0,10) and (10,10).
TEST(OutlinePaths, ContoursDrawInTheirOrder) {
  const struct {
    const char* what;
    TBezierCurve curve;
    std::vector<TPt> points;
    bool closed;
    TOpenContourMode mode;
    // AddToPath takes two recorders, and a contour lands in one of them: closed ones, or open ones
    // under ocmClose, end with Z in the first, the others go without Z to the second. A contour
    // without points leaves both empty.
    const char* closedPath;
    const char* openPath;
  } cases[] = {
      {"quadratic square, all on-curve: backwards from the last point", bcQuadraticTTF,
       {{0, 0, true}, {10, 0, true}, {10, 10, true}, {0, 10, true}}, true, ocmOpen,
       "M 0,10;L 10,10;L 10,0;L 0,0;Z;", ""},
      {"quadratic, off-curve only: midpoints", bcQuadraticTTF,
       {{0, 0, false}, {10, 0, false}, {10, 10, false}, {0, 10, false}}, true, ocmOpen,
       "M 0,5;Q 0,10 5,10;Q 10,10 10,5;Q 10,0 5,0;Q 0,0 0,5;Z;", ""},
      {"quadratic with an on-curve neighbour", bcQuadraticTTF, {{0, 0, true}, {5, 10, false}, {10, 0, true}}, true,
       ocmOpen, "M 10,0;Q 5,10 0,0;Z;", ""},
      {"cubic on, off, off, on, off, off", bcCubicCFF,
       {{0, 0, true}, {1, 5, false}, {4, 5, false}, {5, 0, true}, {4, -5, false}, {1, -5, false}}, true, ocmOpen,
       "M 0,0;C 1,5 4,5 5,0;C 4,-5 1,-5 0,0;Z;", ""},
      {"an open contour under ocmClose is closed", bcQuadraticTTF, {{0, 0, true}, {10, 0, true}}, false, ocmClose,
       "M 10,0;L 0,0;Z;", ""},
      {"an open contour under ocmOpen stays open", bcQuadraticTTF, {{0, 0, true}, {10, 0, true}}, false, ocmOpen, "",
       "M 10,0;L 0,0;"},
      {"ocmExclude is drawn as open", bcQuadraticTTF, {{0, 0, true}, {10, 0, true}}, false, ocmExclude, "",
       "M 10,0;L 0,0;"},
      {"one point", bcQuadraticTTF, {{3, 4, true}}, true, ocmOpen, "M 3,4;L 3,4;Z;", ""},
      {"no points", bcQuadraticTTF, {}, true, ocmOpen, "", ""},
  };
  for (const auto& c : cases) {
    TOutlineElements elements;
    AddContour(elements, c.curve, c.points, c.closed);
    TRecordedPath closed, open;
    TOutlineDrawOptions options;
    options.OpenContourMode = c.mode;
    elements.AddToPath(closed, open, options, Identity());
    EXPECT_EQ(Text(closed), c.closedPath) << c.what;
    EXPECT_EQ(Text(open), c.openPath) << c.what;
  }
}

TEST(OutlinePaths, PointsAreMappedThroughTheMatrix) {
  // Drawing starts at the last point, (100,200), which maps to x = 5 + 0.1 * 100 = 15 and y = 50 -
  // 0.1 * 200 = 30. The corner (0,0) comes last and lands on the origin, 5,50.
  TOutlineElements elements;
  AddContour(elements, bcQuadraticTTF, {{0, 0, true}, {100, 0, true}, {100, 200, true}}, true);
  TRecordedPath closed, open;
  // 0.1 pixel per unit, origin at (5, 50), y down.
  elements.AddToPath(closed, open, {}, MakeMatrix(5, 50, 0.1, -0.1, 0, 0));
  EXPECT_EQ(Text(closed), "M 15,30;L 15,50;L 5,50;Z;");
}

// The glyph members are references into font, so font has to be declared before them. The base
// holds a right triangle with legs of 10; its name contains an ampersand so that the glif test
// sees it escaped.
class ComponentPaths : public ::testing::Test {
 protected:
  TFontContainer font;
  TGlyphContainer& base = font.AddGlyph(u"A&B");
  TGlyphContainer& composite = font.AddGlyph(u"comp");
  TGlyphContainer& nested = font.AddGlyph(u"nested");
  void SetUp() override {
    AddContour(base.MainOutline().Elements(), bcQuadraticTTF, {{0, 0, true}, {10, 0, true}, {10, 10, true}}, true);
  }
  // Returns the new member with its default placement, for the caller to set offsets and scales
  // on.
  TCompositeMember& AddMember(TGlyphContainer& aTo, TGlyphContainer& aOf) {
    TCompositeMember& m = aTo.MainOutline().Elements().AddComponent().Component();
    m.SetGlyph(&aOf);
    return m;
  }
};

// Scaling is applied before the offset: the corner (10,10) becomes 2 * 10 + 100 = 120 across and
// 20 up. An offset scaled as well would give 220.
TEST_F(ComponentPaths, ComponentsDrawTransformedReversedAndNested) {
  TCompositeMember& m = AddMember(composite, base);
  m.offsetX = 100;
  m.xScale = m.yScale = 2;
  TRecordedPath closed, open;
  composite.MainOutline().Elements().AddToPath(closed, open, {}, Identity());
  EXPECT_EQ(Text(closed), "M 120,20;L 120,0;L 100,0;Z;");

  m.OppositeDirection = true;
  // Emptied so that the signed area below covers the reversed drawing alone.
  closed.Commands.clear();
  composite.MainOutline().Elements().AddToPath(closed, open, {}, Identity());
  TRecordedPath forward;
  TOutlineElements plain;
  // The same triangle with its placement worked out by hand. Comparing signed areas tests the
  // direction and leaves the start point of the reversed contour free.
  AddContour(plain, bcQuadraticTTF, {{100, 0, true}, {120, 0, true}, {120, 20, true}}, true);
  plain.AddToPath(forward, open, {}, Identity());
  EXPECT_NEAR(closed.SignedArea(), -forward.SignedArea(), 1e-9) << Text(closed);

  // The composite still has its scale and its reversal here, so the inner triangle passes through
  // two levels of members. The shift by 7 does not alter the area, and the absolute value ignores
  // the direction.
  AddMember(nested, composite).offsetY = 7;
  TRecordedPath deep;
  nested.MainOutline().Elements().AddToPath(deep, open, {}, Identity());
  EXPECT_NEAR(std::fabs(deep.SignedArea()), 200, 1e-9);  // the 20 by 20 triangle, fully decomposed
  // The open recorder was shared by all the calls above, so this one check covers them together.
  EXPECT_TRUE(open.Empty());
}

// The two glyphs contain each other and neither has a contour, so the call has to return, and with
// nothing drawn.
TEST_F(ComponentPaths, AComponentCycleEndsTheWalk) {
  AddMember(composite, nested);
  AddMember(nested, composite);
  TRecordedPath closed, open;
  composite.MainOutline().Elements().AddToPath(closed, open, {}, Identity());
  EXPECT_TRUE(closed.Empty());
}

// Glif points keep the stored order, unlike the drawing. A point's type names the segment that
// ends in it: the first point of the closed contour follows an on-curve point and is a line, the
// last follows an off-curve one and is a qcurve. An open contour begins with a move, and 5.4 is
// written as 5.
TEST_F(ComponentPaths, GlifLines) {
  TOutlineElements elements;
  AddContour(elements, bcQuadraticTTF, {{0, 0, true}, {5, 10, false}, {10, 0, true}}, true);
  AddContour(elements, bcCubicCFF, {{0, 0, true}, {1, 5, false}, {4, 5, false}, {5.4, 0, true}}, false);
  const std::vector<std::string> contours = {
      "    <contour>",
      "      <point x=\"0\" y=\"0\" type=\"line\"/>",
      "      <point x=\"5\" y=\"10\"/>",
      "      <point x=\"10\" y=\"0\" type=\"qcurve\"/>",
      "    </contour>",
      "    <contour>",
      "      <point x=\"0\" y=\"0\" type=\"move\"/>",
      "      <point x=\"1\" y=\"5\"/>",
      "      <point x=\"4\" y=\"5\"/>",
      "      <point x=\"5\" y=\"0\" type=\"curve\"/>",
      "    </contour>",
  };
  std::vector<std::string> lines;
  elements.ExportToUFO(lines);
  EXPECT_EQ(lines, contours);

  // Values equal to their defaults are left out, and offsets are rounded to whole units first:
  // 10.4 gives 10, -3.6 gives -4, and 0.2 gives 0 and so no attribute. A scale10 of 1e-8 is
  // dropped too, while an xScale of 0.000001 is kept and switches to exponent form.
  const struct {
    double xScale, yScale, scale01, scale10, dx, dy;
    const char* line;
  } members[] = {
      {0.5, 0.5, 0, 0, 10.4, 0, "  <component base=\"A&amp;B\" xScale=\"0.5\" yScale=\"0.5\" xOffset=\"10\"/>"},
      {1, 1, 0, 0, 0, -3.6, "  <component base=\"A&amp;B\" yOffset=\"-4\"/>"},
      {1, -1, 0.25, 0, 0.2, 0, "  <component base=\"A&amp;B\" xyScale=\"0.25\" yScale=\"-1\"/>"},
      {0.000001, 1, 0, 1e-8, 0, 0, "  <component base=\"A&amp;B\" xScale=\"1E-6\"/>"},
      {0.00002, 1, 0, 0, 0, 0, "  <component base=\"A&amp;B\" xScale=\"0.00002\"/>"},
  };
  for (const auto& c : members) {
    TGlyphContainer& g = font.AddGlyph(u"c");
    TCompositeMember& m = AddMember(g, base);
    m.xScale = c.xScale, m.yScale = c.yScale, m.scale01 = c.scale01, m.scale10 = c.scale10, m.offsetX = c.dx,
    m.offsetY = c.dy;
    lines.clear();
    g.MainOutline().Elements().ExportToUFO(lines);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], c.line);
  }
}

// The font is imported once for the suite and shared, so its tests must only read it.
class DejaVuDrawing : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    font = new TFontContainer;
    TOpenTypeImporter importer(*font);
    // Has to be set before the import, because the glyph names are what the areas are looked up
    // by.
    importer.SetFixGlyphNames(fgnNever);  // the font's own names, which fontTools reports
    importer.ImportFromFile(kPath);
  }
  static void TearDownTestSuite() {
    delete font;
    font = nullptr;
  }
  static constexpr const char* kPath = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
  // The arguments reach the shell as they are, so callers quote the paths in them. The first word
  // selects what the script does.
  static std::string Oracle(const std::string& aArgs) {
    return vt::RunCommand("/usr/bin/python3 " +
                          vt::ShellQuote(vt::SourcePath("fontengine/tests/fixtures/drawing_oracle.py").string()) + " " +
                          aArgs);
  }
  static TFontContainer* font;
};
TFontContainer* DejaVuDrawing::font = nullptr;

TEST_F(DejaVuDrawing, EveryGlyphEnclosesTheAreaFontToolsMeasures) {
  std::istringstream in(Oracle("areas " + vt::ShellQuote(kPath)));
  std::map<std::string, double> theirs;
  std::string name;
  double area;
  while (in >> name >> area) theirs[name] = area;
  // The map is keyed by name, so output that stops early or names a glyph twice shows up as a
  // wrong count.
  ASSERT_EQ(static_cast<int32_t>(theirs.size()), font->GlyphCount());
  int32_t compared = 0;
  for (int32_t i = 0; i < font->GlyphCount(); ++i) {
    TGlyphContainer& g = font->Glyph(i);
    const std::string n = ToUtf8(g.Name);
    ASSERT_TRUE(theirs.count(n)) << n;
    TRecordedPath closed, open;
    g.MainOutline().Elements().AddToPath(closed, open, {}, Identity());
    EXPECT_TRUE(open.Empty()) << n;
    // Absolute values, because drawing quadratic contours backwards turns the sign round. The
    // tolerance is relative plus half a square unit: an area of 2,000,000 may differ by 2.5, an
    // empty glyph by 0.5.
    EXPECT_NEAR(std::fabs(closed.SignedArea()), std::fabs(theirs[n]), 1e-6 * std::fabs(theirs[n]) + 0.5) << n;
    ++compared;
  }
  EXPECT_EQ(compared, font->GlyphCount());
}

TEST_F(DejaVuDrawing, GlifLinesReadBackIntoTheGlyphsPoints) {
  const std::string file = (vt::TestRoot() / "glif.txt").string();
  {
    // The inner scope closes the stream, which flushes the file before the script reads it.
    std::ofstream out(file);
    for (int32_t i = 0; i < font->GlyphCount(); ++i) {
      TGlyphContainer& g = font->Glyph(i);
      std::vector<std::string> lines;
      g.MainOutline().Elements().ExportToUFO(lines);
      // A header line starts each glyph, so one without elements still appears in the file.
      out << "= " << ToUtf8(g.Name) << '\n';
      for (const std::string& l : lines) out << l << '\n';
    }
  }
  const std::string result = Oracle("glif " + vt::ShellQuote(kPath) + " " + vt::ShellQuote(file));
  // The whole output is compared, so the script has to report the full glyph count and nothing
  // else.
  EXPECT_EQ(result, "checked " + std::to_string(font->GlyphCount()) + "\n");
}

}  // namespace
}  // namespace vm::fe
