// The CFF table model and the Type 2 charstring interpreter against fontTools (its charstring
// decoding drawn through a recording pen) and FreeType (unscaled control boxes) on every glyph of
// the URW OpenType fonts and a CID-keyed Noto CJK face; the CFF writer's tables drawn by fontTools;
// and small charstrings for the interpreter's rules and limits.
#include <gtest/gtest.h>

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <sstream>

#include "fontengine/tables/cff2table.h"
#include "fontengine/tables/cffwriter.h"
#include "fontengine/tables/tablecmap.h"
#include "fontengine/tables/tablehead.h"
#include "fontengine/tests/tableoracle.h"

using namespace vm::fe;
using namespace vm::fe::testing;

namespace {

// Both sides of each comparison are brought to this form. The recording sink leaves width at 0, so
// only outlines parsed from the oracle carry a meaningful one.
struct TGlyphOutline {
  double width = 0;  // fontTools' decoded advance width
  // A cubic segment adds two off-curve control points and then its on-curve end point; a line adds
  // one on-curve point.
  std::vector<std::vector<TCFFPoint>> contours;
  std::vector<std::tuple<int, int, int>> components;
};

// Nothing here clears Glyph, so calls accumulate and each glyph needs a fresh sink.
class TRecordingSink : public ICFFOutlineSink {
 public:
  // The points are copied, so the record does not depend on the span's storage once the call
  // returns.
  void AddContour(std::span<const TCFFPoint> aPoints) override { Glyph.contours.emplace_back(aPoints.begin(), aPoints.end()); }
  void AddComponent(int32_t aGlyph, int32_t aX, int32_t aY) override { Glyph.components.emplace_back(aGlyph, aX, aY); }
  TGlyphOutline Glyph;
};

// fontTools' pen output as our contours: the closing point that repeats the first is dropped, as
// the interpreter drops it.
std::vector<std::pair<std::string, TGlyphOutline>> ParseOracle(const std::string& aText) {
  std::vector<std::pair<std::string, TGlyphOutline>> glyphs;
  std::istringstream s(aText);
  // Ends the current contour. For example, M 0 0, L 10 0, L 0 0, Z leaves two points, because the
  // last equals the first. A contour of one point is kept whole.
  auto close = [&] {
    if (glyphs.empty() || glyphs.back().second.contours.empty()) return;
    auto& c = glyphs.back().second.contours.back();
    if (c.size() > 1 && c.back().OnCurve && c.back() == c.front()) c.pop_back();
  };
  // One record per line, chosen by its first word; unknown words are skipped. L and C append to
  // the last contour, so they need an M before them, and M and K need a G.
  for (std::string line; std::getline(s, line);) {
    std::istringstream l(line);
    std::string tag;
    l >> tag;
    if (tag == "G") {
      // The glyph index is read only to get past it: a glyph's place in the result is its index,
      // so the oracle has to print the glyphs in order.
      int gid;
      std::string name;
      double width = 0;
      l >> gid >> name >> width;
      glyphs.emplace_back(name, TGlyphOutline{});
      glyphs.back().second.width = width;
    } else if (tag == "M") {
      double x, y;
      l >> x >> y;
      glyphs.back().second.contours.push_back({{x, y, true}});
    } else if (tag == "L") {
      double x, y;
      l >> x >> y;
      glyphs.back().second.contours.back().push_back({x, y, true});
    } else if (tag == "C") {
      double v[6];
      for (double& d : v) l >> d;
      auto& c = glyphs.back().second.contours.back();
      c.push_back({v[0], v[1], false});
      c.push_back({v[2], v[3], false});
      c.push_back({v[4], v[5], true});
    } else if (tag == "Z") {
      close();
    } else if (tag == "K") {
      int gid;
      double x, y;
      l >> gid >> x >> y;
      // Offsets are compared as integers, so any fraction in the text is cut off towards zero.
      glyphs.back().second.components.emplace_back(gid, static_cast<int>(x), static_cast<int>(y));
    }
  }
  return glyphs;
}

// Widths are left to the caller. A failed ASSERT leaves only this function, so the caller's loop
// still goes on to the next glyph.
void ExpectSameOutline(const TGlyphOutline& aOurs, const TGlyphOutline& aTruth, int aGlyph) {
  ASSERT_EQ(aOurs.components, aTruth.components) << "glyph " << aGlyph;
  // The counts are checked before the loops because both outlines are indexed with our sizes.
  ASSERT_EQ(aOurs.contours.size(), aTruth.contours.size()) << "glyph " << aGlyph;
  for (size_t k = 0; k < aOurs.contours.size(); ++k) {
    ASSERT_EQ(aOurs.contours[k].size(), aTruth.contours[k].size()) << "glyph " << aGlyph << " contour " << k;
    for (size_t p = 0; p < aOurs.contours[k].size(); ++p) {
      const TCFFPoint &a = aOurs.contours[k][p], &b = aTruth.contours[k][p];
      ASSERT_EQ(a.OnCurve, b.OnCurve) << "glyph " << aGlyph;
      ASSERT_NEAR(a.X, b.X, 1e-5) << "glyph " << aGlyph << " contour " << k << " point " << p;
      ASSERT_NEAR(a.Y, b.Y, 1e-5) << "glyph " << aGlyph << " contour " << k << " point " << p;
    }
  }
}

// The face index selects a font within a collection file; a plain .otf uses 0.
struct TCFFCase {
  std::string path;
  int face;
};
std::vector<TCFFCase> CFFFonts() {
  std::vector<TCFFCase> cases;
  for (const auto& e : std::filesystem::directory_iterator("/usr/share/fonts/opentype/urw-base35"))
    if (e.path().extension() == ".otf") cases.push_back({e.path().string(), 0});
  // Directory iteration has no specified order; sorting keeps the parameter order the same from
  // run to run.
  std::sort(cases.begin(), cases.end(), [](const auto& a, const auto& b) { return a.path < b.path; });
  cases.push_back({"/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc", 0});
  return cases;
}

class CFFOracle : public ::testing::TestWithParam<TCFFCase> {};

TEST_P(CFFOracle, EveryGlyphDrawsAsFontToolsAndBoxesAsFreeType) {
  const TCFFCase c = GetParam();
  TTableHead head;
  head.LoadFromBytes(FontTable(c.path, "head", static_cast<uint32_t>(c.face)));
  TTableCmap cmap;
  cmap.LoadFromBytes(FontTable(c.path, "cmap", static_cast<uint32_t>(c.face)));
  TTableCFF cff;
  // Set before the load, so that the em size is in place while the table is being read.
  cff.UnitsPerEm = head.fUnitsPerEm;
  cff.LoadFromBytes(FontTable(c.path, "CFF ", static_cast<uint32_t>(c.face)));
  const auto truth = ParseOracle(TablesOracle("cff", c.path, c.face));
  // Equal counts are what allow truth to be indexed by our glyph number below.
  ASSERT_EQ(static_cast<size_t>(cff.GlyphCount()), truth.size());
  const bool cid = cff.FirstFont()->IsCID;

  FT_Library ft = nullptr;
  ASSERT_EQ(FT_Init_FreeType(&ft), 0);
  FT_Face face = nullptr;
  ASSERT_EQ(FT_New_Face(ft, c.path.c_str(), c.face, &face), 0);
  for (int32_t g = 0; g < cff.GlyphCount(); ++g) {
    // fontTools names CID glyphs "cid" and five digits.
    const std::string& name = truth[static_cast<size_t>(g)].first;
    // Our names carry no leading zeros: "cid00007" is parsed to 7 and compared as "cid7". A name
    // without the prefix, such as .notdef, takes the exact comparison instead.
    if (cid && name.rfind("cid", 0) == 0)
      ASSERT_EQ(cff.GlyphName(g), "cid" + std::to_string(std::stoi(name.substr(3)))) << g;
    else
      ASSERT_EQ(cff.GlyphName(g), name) << g;
    // The name by CID as UTF-16, given for the CID-keyed glyphs past .notdef only.
    std::u16string byCID;
    ASSERT_EQ(cff.FirstFont()->CIDGlyphName(g, byCID), cid && g > 0) << g;
    // Widening char by char gives the right UTF-16 only for ASCII names, which the CID names are.
    if (const std::string text = cff.GlyphName(g); !byCID.empty()) ASSERT_EQ(byCID, std::u16string(text.begin(), text.end())) << g;
    TRecordingSink sink;
    cff.GetGlyphOutlines(g, &cmap, sink);
    ExpectSameOutline(sink.Glyph, truth[static_cast<size_t>(g)].second, g);
    // A glyph with components has parts that the sink holds only as references, so its recorded
    // points do not span the whole glyph. One without contours would leave the box below at its
    // starting values.
    if (!sink.Glyph.components.empty() || sink.Glyph.contours.empty()) continue;
    // Unscaled loading keeps FreeType's points in font units, the same units as the sink's.
    ASSERT_EQ(FT_Load_Glyph(face, static_cast<FT_UInt>(g), FT_LOAD_NO_SCALE | FT_LOAD_NO_HINTING), 0);
    FT_BBox box;
    // The control box encloses the control points as well as the curve, so it is matched by a
    // plain minimum and maximum over all points, off-curve ones included.
    FT_Outline_Get_CBox(&face->glyph->outline, &box);
    // The box starts inside out, so the first point sets all four sides.
    double x0 = 1e9, y0 = 1e9, x1 = -1e9, y1 = -1e9;
    for (const auto& contour : sink.Glyph.contours)
      for (const TCFFPoint& p : contour) x0 = std::min(x0, p.X), y0 = std::min(y0, p.Y), x1 = std::max(x1, p.X), y1 = std::max(y1, p.Y);
    // FreeType's unscaled coordinates are whole numbers while ours may have fractions, hence the
    // tolerance of one unit.
    ASSERT_NEAR(static_cast<double>(box.xMin), x0, 1.0) << g;
    ASSERT_NEAR(static_cast<double>(box.yMin), y0, 1.0) << g;
    ASSERT_NEAR(static_cast<double>(box.xMax), x1, 1.0) << g;
    ASSERT_NEAR(static_cast<double>(box.yMax), y1, 1.0) << g;
  }
  // The face goes first: releasing the library also releases the faces still open in it.
  FT_Done_Face(face);
  FT_Done_FreeType(ft);
}

// The glyphs of a real font, as the interpreter drew them, written by the CFF writer: fontTools
// draws every glyph with the source's points (rounded to whole units) and decodes its width.
class TDrawnGlyphs : public ICFFGlyphSource {
 public:
  // The count comes from Outlines alone, so Names and Widths must have an entry for each outline.
  int32_t GlyphCount() const override { return static_cast<int32_t>(Outlines.size()); }
  std::string GlyphName(int32_t aIndex) const override { return Names[static_cast<size_t>(aIndex)]; }
  int32_t AdvanceWidth(int32_t aIndex) const override { return Widths[static_cast<size_t>(aIndex)]; }
  std::vector<std::vector<TCFFPoint>> Contours(int32_t aIndex) const override { return Outlines[static_cast<size_t>(aIndex)]; }
  // Indexed by glyph, then contour, then point.
  std::vector<std::vector<std::vector<TCFFPoint>>> Outlines;
  std::vector<std::string> Names;
  std::vector<int32_t> Widths;
};

TEST(CFFWriter, WrittenTableDrawsTheSourceOutlinesInFontTools) {
  const std::string path = "/usr/share/fonts/opentype/urw-base35/NimbusRoman-Italic.otf";
  TTableCFF cff;
  cff.LoadFromBytes(FontTable(path, "CFF "));
  TTableCmap cmap;
  cmap.LoadFromBytes(FontTable(path, "cmap"));
  TDrawnGlyphs source;
  for (int32_t g = 0; g < cff.GlyphCount(); ++g) {
    TRecordingSink sink;
    cff.GetGlyphOutlines(g, &cmap, sink);
    // Components cannot be written: their glyphs stay empty.
    source.Outlines.push_back(sink.Glyph.components.empty() ? sink.Glyph.contours : std::vector<std::vector<TCFFPoint>>{});
    source.Names.push_back(cff.GlyphName(g));
    // Made-up widths that repeat every 50 glyphs, from 300 to 643. They lie on both sides of the
    // nominal width 400 set below, so differences of either sign get written.
    source.Widths.push_back(300 + 7 * (g % 50));
  }
  TCFFFont font;
  TCFFFontEntry& entry = font.AddEntry();
  // The blanks are deliberate input: the name is expected back as "WrittenRomanItalic" at the end
  // of the test.
  entry.FontName = "Written Roman Italic";
  entry.FullName = "Written Roman Italic";
  entry.NominalWidthX = 400;
  entry.ItalicAngle = -15.5;
  const std::vector<uint8_t> table = SaveCFFTable(font, source);
  // The file holds the bare table with no font around it, which is why the oracle is called in its
  // "rawcff" mode.
  const auto truth = ParseOracle(TablesOracle("rawcff", WriteTestFile("written.cff", table)));
  ASSERT_EQ(truth.size(), source.Outlines.size());
  for (size_t g = 0; g < truth.size(); ++g) {
    ASSERT_EQ(truth[g].first, source.Names[g]) << g;
    EXPECT_EQ(truth[g].second.width, source.Widths[g]) << g;
    TGlyphOutline rounded;
    // Each contour is taken by value, so rounding leaves the source's points as they were.
    for (auto contour : source.Outlines[g]) {
      for (TCFFPoint& p : contour) p.X = static_cast<double>(RoundValue(p.X)), p.Y = static_cast<double>(RoundValue(p.Y));
      rounded.contours.push_back(contour);
    }
    ExpectSameOutline(rounded, truth[g].second, static_cast<int>(g));
  }
  // And our own reader reads what it wrote.
  TTableCFF back;
  back.LoadFromBytes(table);
  EXPECT_EQ(back.FirstFont()->FontName, "WrittenRomanItalic");
  // -15.5 has an exact binary form, so the value can be compared for equality after its trip
  // through the table.
  EXPECT_EQ(back.FirstFont()->ItalicAngle, -15.5);
  EXPECT_EQ(back.GlyphName(5), source.Names[5]);
}

// CFF2 tables fontTools builds from URW fonts' glyphs: every glyph draws as fontTools decodes it
// (CFF2 contours end on their first point when the outline closes there).
TEST(CFF2Oracle, EveryGlyphOfFontToolsBuiltTablesDrawsAsFontTools) {
  for (const char* path : {"/usr/share/fonts/opentype/urw-base35/NimbusSans-Regular.otf",
                           "/usr/share/fonts/opentype/urw-base35/URWBookman-LightItalic.otf"}) {
    SCOPED_TRACE(path);
    const std::string table = (vm::testing::TestRoot() / "built.cff2").string();
    // This command both writes the table file and prints the expected outlines, so it must run
    // before the file is read. The second font overwrites the first one's file.
    const auto truth = ParseOracle(vm::testing::RunCommand(
        "/usr/bin/python3 " + vm::testing::ShellQuote(vm::testing::SourcePath("fontengine/tests/fixtures/tables_oracle.py").string()) +
        " cff2 " + vm::testing::ShellQuote(path) + " " + vm::testing::ShellQuote(table)));
    // The pen's contours without the closing point that repeats the first: the CFF2 form keeps it.
    TCFF2Font cff2;
    cff2.LoadFromBytes(ReadFileBytes(table));
    ASSERT_EQ(static_cast<size_t>(cff2.GlyphCount()), truth.size());
    int drawn = 0;
    for (int32_t g = 0; g < cff2.GlyphCount(); ++g) {
      TRecordingSink sink;
      cff2.GetGlyphOutline(g, nullptr, sink);
      for (auto& c : sink.Glyph.contours)
        if (c.size() > 1 && c.back() == c.front()) c.pop_back();
      ExpectSameOutline(sink.Glyph, truth[static_cast<size_t>(g)].second, g);
      // Counts the glyphs with contours, so that the check after the loop fails if both sides
      // agree only because nearly everything is empty.
      drawn += !sink.Glyph.contours.empty();
    }
    EXPECT_GT(drawn, 300);
  }
}

// Test names may hold only letters, digits and underscores, so "NimbusSans-Regular" becomes
// "NimbusSansRegular". They must also stay distinct after this. The cast is needed because isalnum
// is undefined for negative char values.
INSTANTIATE_TEST_SUITE_P(RealFonts, CFFOracle, ::testing::ValuesIn(CFFFonts()), [](const auto& info) {
  std::string name = std::filesystem::path(info.param.path).stem().string();
  std::erase_if(name, [](char ch) { return !std::isalnum(static_cast<unsigned char>(ch)); });
  return name;
});

}  // namespace
