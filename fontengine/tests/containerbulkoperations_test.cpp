// The font container's operations over all its glyphs, each applied to real glyphs of Debian's
// fonts and its outcome read back against fontTools' reading of the same glyphs (decomposed point
// counts, the box of all points and the ink box of its pens), and the container's queries of its
// glyph list, palettes and names against the font's own name table.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "fontengine/container/fontcontainer.h"
#include "fontengine/tests/containerfixtures.h"
#include "fontengine/tests/importedfont.h"
#include "fontengine/tests/testloader.h"

namespace vm::fe {
namespace {

// The bulk cases all run on kSans. kSansBold and kLiberationRegular serve the name queries alone,
// where one style belongs in the display name and the other, "Regular", is left out of it.
constexpr const char* kSans = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
constexpr const char* kSansBold = "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf";
constexpr const char* kLiberation = "/usr/share/fonts/truetype/liberation/LiberationSerif-Italic.ttf";
constexpr const char* kLiberationRegular = "/usr/share/fonts/truetype/liberation/LiberationSans-Regular.ttf";

// The script path is quoted here and aArgs goes to the shell as it stands, so a caller quotes its
// own font path. Glyph names are appended unquoted and must therefore hold no blanks or shell
// characters.
std::string ContainerOracle(const std::string& aArgs) {
  return vm::testing::RunCommand(
      "/usr/bin/python3 " +
      vm::testing::ShellQuote(vm::testing::SourcePath("fontengine/tests/fixtures/container_oracle.py").string()) + " " +
      aArgs);
}

// A glyph decomposed through its components: contour and point counts, the box of all points and
// the ink box.
struct TStats {
  // The two boxes are kept apart because a change of curve type replaces control points, which can
  // move PointBox while the ink stays nearly still. The curve conversion cases therefore compare
  // InkBox and leave PointBox out.
  int32_t Contours = 0, Points = 0;
  TDoubleRect PointBox{}, InkBox{};
};

// A glyph the script does not report is simply absent from the map, and the test notices by
// comparing the map's size with the number of names asked for. A name listed twice would fail that
// comparison too, because the second record replaces the first. An empty list yields an empty map.
std::map<std::string, TStats> OracleOutlines(const std::string& aFont, const std::vector<std::string>& aGlyphs) {
  std::string args = "outlines " + vm::testing::ShellQuote(aFont);
  for (const std::string& g : aGlyphs) args += " " + g;
  std::istringstream in(ContainerOracle(args));
  std::map<std::string, TStats> out;
  std::string name;
  TStats s;
  // A record is one name, two counts and eight coordinates, in exactly this order. It is stored
  // once all eleven have been read, so a record cut short ends the loop without entering the map.
  while (in >> name >> s.Contours >> s.Points >> s.PointBox.Left >> s.PointBox.Top >> s.PointBox.Right >>
         s.PointBox.Bottom >> s.InkBox.Left >> s.InkBox.Top >> s.InkBox.Right >> s.InkBox.Bottom)
    out[name] = s;
  return out;
}

// The contours are expanded into a local list and the outline is const, so a composite is counted
// as if decomposed yet keeps its components. That lets a check measure an outline first and still
// ask afterwards whether it is a composite.
TStats Measure(const TOutlineBase& aOutline) {
  TStats s;
  TOutlineContours contours;
  aOutline.ConvertToSimple(contours);
  s.Contours = contours.Count();
  for (int32_t i = 0; i < contours.Count(); ++i) s.Points += contours[i]->Count();
  const TBoundingRects boxes = aOutline.Elements().CalcBoundings(0);
  s.PointBox = boxes.BoundingBoxPoint;
  s.InkBox = boxes.BoundingBoxInk;
  return s;
}

// Sides are matched by name, so the script must print Top and Bottom with the same y direction as
// TDoubleRect has here. A difference equal to the tolerance still passes.
void ExpectBox(const TDoubleRect& aOurs, const TDoubleRect& aTruth, double aTolerance, const char* aWhat) {
  SCOPED_TRACE(aWhat);
  EXPECT_NEAR(aOurs.Left, aTruth.Left, aTolerance);
  EXPECT_NEAR(aOurs.Top, aTruth.Top, aTolerance);
  EXPECT_NEAR(aOurs.Right, aTruth.Right, aTolerance);
  EXPECT_NEAR(aOurs.Bottom, aTruth.Bottom, aTolerance);
}

// The glyph's main outline is fontTools' glyph: same counts, same boxes (within aInk for the ink).
void ExpectSameGlyph(const TOutlineBase& aOutline, const TStats& aTruth, double aInk = 1e-6) {
  // aInk bounds the point box as well as the ink box. The default leaves room for floating-point
  // rounding and nothing more, so an outline shifted by a single unit fails.
  const TStats ours = Measure(aOutline);
  EXPECT_EQ(ours.Contours, aTruth.Contours);
  EXPECT_EQ(ours.Points, aTruth.Points);
  ExpectBox(ours.PointBox, aTruth.PointBox, aInk, "point box");
  ExpectBox(ours.InkBox, aTruth.InkBox, aInk, "ink box");
}

// Counts direct members only: 0 means the outline is no longer a composite, while 1 says nothing
// about how deeply that member is nested. NumberOfComponentDepth answers that question.
int32_t Components(const TOutlineBase& aOutline) {
  return static_cast<int32_t>(aOutline.Elements().OutlineComponents().size());
}

// Truth comes from the font file and not from Font, so an operation cannot change what it is
// measured against. Indexing Truth with a name that was not requested inserts zero counts and
// empty boxes, so a case must list in Glyphs each name whose truth it reads.
struct TFontUnderTest {
  std::unique_ptr<TFontContainer> Font;
  std::map<std::string, TStats> Truth;

  // The name is widened character by character, which suits ASCII glyph names only. The glyph must
  // exist in the font, since the reference is taken from the pointer the lookup fills in. Each use
  // looks the name up again, so nothing is held across an operation.
  TGlyphContainer& operator[](const std::string& aName) {
    TGlyphContainer* g = nullptr;
    EXPECT_TRUE(Font->GlyphByName(std::u16string(aName.begin(), aName.end()), g)) << aName;
    return *g;
  }
};

TFontUnderTest LoadWithTruth(const std::string& aPath, const std::vector<std::string>& aGlyphs) {
  TFontUnderTest f;
  testing::TLoadedFont loaded = testing::LoadTestFont(aPath, true);
  f.Font = std::move(loaded.Font);
  const std::vector<uint8_t> file = testing::ReadFileBytes(aPath);
  const testing::SfntFace face = testing::ReadSfntFace(file);
  // The 16-bit value at offset 34 of 'hhea' is the number of full advance and side bearing pairs
  // in 'hmtx'. Glyphs after that many share the last advance and store a side bearing alone, so
  // 'hmtx' cannot be read without this count.
  f.Font->InitHmtxMetrics(face.Table(file, "hmtx"), static_cast<int32_t>(testing::BE16(face.Table(file, "hhea"), 34)));
  f.Truth = OracleOutlines(aPath, aGlyphs);
  return f;
}

// One bulk operation: the glyphs it is read on, what is set up first (inside the update that also
// runs the operation), the operation, and what must hold afterwards.
struct TBulkCase {
  // Prepare may be null; Operation and Check are called unconditionally and must be set. Glyphs
  // names what is fetched from fontTools, not what a case may touch: a case with an empty list can
  // still change glyphs by name.
  const char* Name;
  const char* FontPath;
  std::vector<std::string> Glyphs;
  std::function<void(TFontUnderTest&)> Prepare;
  std::function<void(TFontContainer&)> Operation;
  std::function<void(TFontUnderTest&)> Check;
};

// The table is built once and its lambdas capture nothing, so a case holds no state of its own.
// Whatever it needs reaches it through the font passed in.
const std::vector<TBulkCase>& BulkCases() {
  static const std::vector<TBulkCase> cases = {
      {"DecomposeHybrids: a composite given a path of its own is decomposed, a plain composite is not", kSans,
       {"Aacute", "uni01C4"},
       [](TFontUnderTest& f) { testing::AddSquare(f["Aacute"].MainOutline(), 2000, 100); },
       [](TFontContainer& c) { c.DecomposeHybrids(); },
       [](TFontUnderTest& f) {
         TOutlineBase& hybrid = f["Aacute"].MainOutline();
         EXPECT_EQ(Components(hybrid), 0);
         TStats truth = f.Truth["Aacute"];
         // The added square is one contour of four points running from x = 2000 to 2000 + 100, so
         // the counts grow by 1 and 4 and both right edges become 2100. The other three sides must
         // stay as the file has them.
         truth.Contours += 1, truth.Points += 4;
         truth.PointBox.Right = truth.InkBox.Right = 2100;
         ExpectSameGlyph(hybrid, truth);
         // The counterpart: a composite without a path of its own must keep its components, or an
         // operation that decomposed everything would pass as well.
         EXPECT_GT(Components(f["uni01C4"].MainOutline()), 0);
         ExpectSameGlyph(f["uni01C4"].MainOutline(), f.Truth["uni01C4"]);
       }},
      {"FlattenComponents: nested components become components of simple glyphs", kSans,
       {"napostrophe", "uni01C4", "o"}, nullptr, [](TFontContainer& c) { c.FlattenComponents(); },
       [](TFontUnderTest& f) {
         for (const char* name : {"napostrophe", "uni01C4"}) {
           SCOPED_TRACE(name);
           TOutlineBase& o = f[name].MainOutline();
           // Depth 1 means that the members refer to glyphs without members. Truth is counted
           // fully decomposed, so flattening must leave both counts and boxes as they were.
           EXPECT_EQ(o.NumberOfComponentDepth(), 1);
           ExpectSameGlyph(o, f.Truth[name]);
         }
         ExpectSameGlyph(f["o"].MainOutline(), f.Truth["o"]);
       }},
      {"ForceCubicBezierCurves: decomposed, cubic, the same ink", kSans, {"Aacute", "o"}, nullptr,
       [](TFontContainer& c) { c.ForceCubicBezierCurves(); },
       [](TFontUnderTest& f) {
         // Point counts are not compared, because a cubic segment has two control points where a
         // quadratic one has a single control point. The contour count and the ink are what the
         // conversion has to preserve.
         for (const char* name : {"Aacute", "o"}) {
           SCOPED_TRACE(name);
           TOutlineBase& o = f[name].MainOutline();
           EXPECT_EQ(Components(o), 0);
           for (const TContour* c : o.Elements().OutlineContours()) EXPECT_EQ(c->BezierCurve(), bcCubicCFF);
           EXPECT_EQ(Measure(o).Contours, f.Truth[name].Contours);
           ExpectBox(Measure(o).InkBox, f.Truth[name].InkBox, 0.5, "ink box");
         }
       }},
      {"ForceQuadraticBezierCurves: cubic curves back to quadratic, the ink within half a unit", kSans,
       {"o", "S"}, [](TFontUnderTest& f) { f.Font->ForceCubicBezierCurves(); },
       [](TFontContainer& c) { c.ForceQuadraticBezierCurves(); },
       [](TFontUnderTest& f) {
         // The setup made these quadratic outlines cubic first; otherwise the operation would find
         // nothing to convert. The ink has thus been through two conversions, and the points need
         // not be those of the file.
         for (const char* name : {"o", "S"}) {
           SCOPED_TRACE(name);
           TOutlineBase& o = f[name].MainOutline();
           for (const TContour* c : o.Elements().OutlineContours()) EXPECT_EQ(c->BezierCurve(), bcQuadraticTTF);
           EXPECT_EQ(Measure(o).Contours, f.Truth[name].Contours);
           ExpectBox(Measure(o).InkBox, f.Truth[name].InkBox, 0.5, "ink box");
         }
       }},
      {"DeleteOpenContours: an open path goes, the closed contours stay", kSans, {"o"},
       [](TFontUnderTest& f) {
         // The new square is the last contour, which is why back() finds it. It stands far to the
         // right, so if it survived, the right edge would be 3050 and the box comparison would
         // fail along with the counts.
         testing::AddSquare(f["o"].MainOutline(), 3000, 50);
         f["o"].MainOutline().Elements().OutlineContours().back()->SetClosed(false);
       },
       [](TFontContainer& c) { c.DeleteOpenContours(); },
       [](TFontUnderTest& f) { ExpectSameGlyph(f["o"].MainOutline(), f.Truth["o"]); }},
      {"DeleteOpenContours of one glyph: its open path goes, another glyph's stays", kSans, {"o", "I"},
       [](TFontUnderTest& f) {
         // Both glyphs get the same open path while the operation is called on "o" alone, so "I"
         // shows whether the call reaches beyond its own glyph.
         for (const char* name : {"o", "I"}) {
           testing::AddSquare(f[name].MainOutline(), 3000, 50);
           f[name].MainOutline().Elements().OutlineContours().back()->SetClosed(false);
         }
       },
       [](TFontContainer& c) { c.Glyph(c.GlyphIndexByName(u"o")).DeleteOpenContours(); },
       [](TFontUnderTest& f) {
         ExpectSameGlyph(f["o"].MainOutline(), f.Truth["o"]);
         EXPECT_EQ(static_cast<int32_t>(f["I"].MainOutline().Elements().OutlineContours().size()), f.Truth["I"].Contours + 1);
       }},
      {"ProcessElementsOutOfBounds: a path beyond the 16-bit coordinates goes", kSans, {"o"},
       [](TFontUnderTest& f) { testing::AddSquare(f["o"].MainOutline(), 40000, 50); },
       [](TFontContainer& c) { c.ProcessElementsOutOfBounds(); },
       [](TFontUnderTest& f) { ExpectSameGlyph(f["o"].MainOutline(), f.Truth["o"]); }},
      {"ForceSupportedComponents: a component 'glyf' cannot scale is decomposed, the hinting goes", kSans,
       {"Aacute"},
       [](TFontUnderTest& f) {
         TCompositeMember* m = f["Aacute"].MainOutline().Elements().OutlineComponents().front();
         m->xScale = 2.5;  // beyond F2Dot14
       },
       [](TFontContainer& c) { c.ForceSupportedComponents(); },
       [](TFontUnderTest& f) {
         // F2Dot14 ends just below 2, so the member scaled by 2.5 has to become contours while the
         // other one stays, leaving one component. Scaling moves points without adding any, so the
         // counts still match the file; the boxes do not and are left out.
         TOutlineBase& o = f["Aacute"].MainOutline();
         EXPECT_EQ(Components(o), 1);
         EXPECT_FALSE(o.HasHintingData());
         EXPECT_EQ(Measure(o).Contours, f.Truth["Aacute"].Contours);
         EXPECT_EQ(Measure(o).Points, f.Truth["Aacute"].Points);
       }},
      {"ConvertVariableComposites: masters that scale a component differently lose their components", kSans,
       {"Aacute", "o"},
       [](TFontUnderTest& f) {
         // The scale of 1.25 is set in the bold layer alone, so the two masters disagree about the
         // same component. The layer must already hold the components when it is created, since
         // the next step scales its last one.
         TFontMaster& bold = testing::AddWeightMaster(*f.Font, 100, 400, 900);
         TGlyphLayerMaster& layer = f["Aacute"].Layers().ForceMaster(&bold, true);
         layer.Outline().Elements().OutlineComponents().back()->xScale = 1.25;
         f["o"].Layers().ForceMaster(&bold, true);
       },
       [](TFontContainer& c) { c.ConvertVariableComposites(); },
       [](TFontUnderTest& f) {
         // The main layer has to lose its components too, although its own scale was not touched:
         // masters interpolate point by point and need the same structure. The shape of the main
         // outline must not change by it.
         for (int32_t i = 0; i < f["Aacute"].Layers().Count(); ++i) EXPECT_EQ(Components(f["Aacute"].Layers()[i].Outline()), 0);
         ExpectSameGlyph(f["Aacute"].MainOutline(), f.Truth["Aacute"]);
         EXPECT_EQ(f["o"].Layers().Count(), 2);
         ExpectSameGlyph(f["o"].MainOutline(), f.Truth["o"]);
       }},
      {"ClearAnchorSelections: every glyph's anchor selection empties", kSans, {},
       [](TFontUnderTest& f) { f["o"].AnchorSelection().AddSelection({1, true, 0}); },
       [](TFontContainer& c) { c.ClearAnchorSelections(); },
       [](TFontUnderTest& f) { EXPECT_FALSE(f["o"].AnchorSelection().AnchorSelectionExists({1, true, 0})); }},
      {"InvalidateValidationIssues: the issues found are found again when next asked", kSans, {},
       [](TFontUnderTest& f) {
         // Asking for one kind of issue makes the stored result valid, and the assertion confirms
         // it; without that, the check for an invalid result would hold before the operation ran.
         // A failed ASSERT leaves this lambda only, so the operation and the check still run.
         f["o"].MainLayer().Issues().IntersectingElements();
         ASSERT_TRUE(f["o"].MainLayer().Issues().Valid());
       },
       [](TFontContainer& c) { c.InvalidateValidationIssues(); },
       [](TFontUnderTest& f) { EXPECT_FALSE(f["o"].MainLayer().Issues().Valid()); }},
      {"FixLSB: an older project's side bearing moves the outline", kSans, {"o"},
       [](TFontUnderTest& f) {
         // The stated side bearing is put 40 units right of where the outline begins, with the
         // advance unchanged. With a left edge at 50, for example, the bearing says 90.
         TOutlineMetrics& m = f["o"].Metrics();
         m.InitMetricsQS13(f.Truth["o"].PointBox.Left + 40, m.ValueAW());
       },
       [](TFontContainer& c) { c.FixLSB(); },
       [](TFontUnderTest& f) {
         // The outline must follow its stated bearing, so the left and right edges of both boxes
         // move by 40, while heights and counts stay.
         TStats moved = f.Truth["o"];
         for (double* x : {&moved.PointBox.Left, &moved.PointBox.Right, &moved.InkBox.Left, &moved.InkBox.Right}) *x += 40;
         ExpectSameGlyph(f["o"].MainOutline(), moved);
       }},
      {"PerformSingleStroke: a closed contour from an on-curve point to one is drawn back to its start", kSans,
       {"I"}, nullptr, [](TFontContainer& c) { c.PerformSingleStroke(); },
       [](TFontUnderTest& f) {
         // Drawing back to the start repeats the first point at the end, so the rectangle's 4
         // points become 5. The repeated point lies on an existing one and leaves both boxes
         // alone.
         TStats closed = f.Truth["I"];  // one rectangle of four on-curve points
         closed.Points += 1;
         ExpectSameGlyph(f["I"].MainOutline(), closed);
       }},
      {"PerformDoubleStroke: every contour is drawn there and back", kSans, {"o"}, nullptr,
       [](TFontContainer& c) { c.PerformDoubleStroke(); },
       [](TFontUnderTest& f) {
         // Each contour is followed by its own points on the way back, so 10 points would become
         // 20. The contour count and the boxes do not change, since the same path is retraced.
         TStats twice = f.Truth["o"];
         twice.Points *= 2;
         ExpectSameGlyph(f["o"].MainOutline(), twice);
       }},
      {"RemoveAllGlyphOutlines: every layer of every glyph is emptied", kSans, {},
       nullptr, [](TFontContainer& c) { c.RemoveAllGlyphOutlines(); },
       [](TFontUnderTest& f) {
         for (int32_t i = 0; i < f.Font->GlyphCount(); ++i) EXPECT_TRUE(f.Font->Glyph(i).MainOutline().IsEmpty());
       }},
      {"RemoveDeletedGlyphsFromColor: colour layers of glyphs pending deletion go", kSans, {},
       [](TFontUnderTest& f) {
         f.Font->AddDefaultPalette();
         f["o"].ColorGlyphs().Add(&f["Aacute"], 1);
         f["o"].ColorGlyphs().Add(&f["uni01C4"], 2);
         f["uni01C4"].MarkForDeletion();
       },
       [](TFontContainer& c) { c.RemoveDeletedGlyphsFromColor(); },
       [](TFontUnderTest& f) {
         // The count is asserted before the first entry is read, because indexing an emptied list
         // would not be valid. The remaining entry must be the layer whose glyph was not marked.
         ASSERT_EQ(f["o"].ColorGlyphs().Count(), 1);
         EXPECT_EQ(f["o"].ColorGlyphs()[0].Glyph(), &f["Aacute"]);
       }},
      {"ResetAllGlyphStates: the states of the update are left", kSans, {},
       [](TFontUnderTest& f) { f["o"].DoStateChange({gsPropertyChanged}, {}); },
       [](TFontContainer& c) { c.ResetAllGlyphStates(); },
       [](TFontUnderTest& f) { EXPECT_FALSE(f["o"].Has(gsPropertyChanged)); }},
  };
  return cases;
}

// Each case loads a fresh font, so the order of the table does not matter. Check runs before
// EndUpdate, so it sees what the operation itself did and not what ending the update adds. A wrong
// number of truth records ends the whole test, not just that case.
TEST(ContainerBulkOperations, EachOperationOnRealGlyphsAgreesWithFontTools) {
  for (const TBulkCase& c : BulkCases()) {
    SCOPED_TRACE(c.Name);
    TFontUnderTest f = LoadWithTruth(c.FontPath, c.Glyphs);
    ASSERT_EQ(f.Truth.size(), c.Glyphs.size());
    f.Font->BeginUpdate();
    if (c.Prepare) c.Prepare(f);
    c.Operation(*f.Font);
    c.Check(f);
    f.Font->EndUpdate(false);
  }
}

// Use-my-metrics goes to the first component placed as it is (no transform, no offset) whose glyph
// has the composite's advance, as fontTools reads 'glyf' and 'hmtx'; a composite led by that
// component then takes its side bearing and advance from it.
std::map<std::string, int32_t> OracleIndexes(const std::string& aCommand, const char* aPath) {
  // The meaning of the number depends on the command: for "basemetrics" 1 marks a composite that
  // takes its metrics from its first member, for "usemymetrics" it is the position of the member
  // to be flagged.
  std::istringstream in(ContainerOracle(aCommand + " " + vm::testing::ShellQuote(aPath)));
  std::map<std::string, int32_t> truth;
  std::string name;
  for (int32_t index; in >> name >> index;) truth[name] = index;
  return truth;
}

TEST(ContainerBulkOperations, UseMyMetricsFollowsTheAdvancesFontToolsReads) {
  for (const char* path : {kSans, kLiberation}) {
    SCOPED_TRACE(path);
    // As imported: a composite whose first member carries the font's own use-my-metrics flag,
    // unmoved and as wide as the composite, takes its side bearing and width from that member.
    const std::unique_ptr<testing::TImportedFont> imported = testing::ImportLayoutFont(path, true);
    const std::map<std::string, int32_t> flagged = OracleIndexes("basemetrics", path);
    // Without a lower limit, empty output from the script would make the loop below pass without
    // comparing anything.
    ASSERT_GT(flagged.size(), 100u);
    int32_t based = 0;
    for (const auto& [glyphName, isBase] : flagged) {
      SCOPED_TRACE(glyphName);
      TGlyphContainer* found = nullptr;
      ASSERT_TRUE(imported->Font->GlyphByName(std::u16string(glyphName.begin(), glyphName.end()), found));
      TGlyphContainer& g = *found;
      // Comparing two truth values checks both directions: a composite that qualifies must have
      // the expression, and one that does not must be without it.
      EXPECT_EQ(g.Expressions[edLSB] == u"base()", isBase == 1);
      EXPECT_EQ(g.Expressions[edAW] == u"base()", isBase == 1);
      const TOutlineMetrics* m = g.DefaultMetrics();
      ASSERT_NE(m, nullptr);
      EXPECT_EQ(m->TargetLSB() == etGlyph, isBase == 1);
      EXPECT_EQ(m->TargetAW() == etGlyph, isBase == 1);
      based += isBase;
    }
    // The sum counts the composites that do qualify, so the positive side of the comparisons above
    // is known to have been exercised many times.
    EXPECT_GT(based, 100);
    // Recalculated, the flag goes to the first unmoved member as wide as the composite.
    TFontUnderTest f = LoadWithTruth(path, {});
    const std::map<std::string, int32_t> truth = OracleIndexes("usemymetrics", path);
    ASSERT_GT(truth.size(), 100u);
    f.Font->BeginUpdate();
    f.Font->UpdateUseMyMetrics();
    for (const auto& [glyphName, index] : truth) {
      SCOPED_TRACE(glyphName);
      const auto& members = f[glyphName].MainOutline().Elements().OutlineComponents();
      // At most one member can match the index, so a second flagged member fails. A number that is
      // no member's position requires all members to be unflagged.
      for (size_t i = 0; i < members.size(); ++i) EXPECT_EQ(members[i]->UseMetrics, static_cast<int32_t>(i) == index);
    }
    f.Font->EndUpdate(false);
  }
}

// ---- queries and names ----

std::map<int32_t, std::u16string> NameTable(const std::string& aPath) {
  // Each line is a name id, a blank and the text. Splitting at the first blank keeps the blanks
  // inside the text, as in "4 DejaVu Sans Bold". A line without a blank is skipped, and the part
  // before it must be a number or std::stoi throws.
  std::istringstream in(ContainerOracle("names " + vm::testing::ShellQuote(aPath)));
  std::map<int32_t, std::u16string> names;
  std::string line;
  while (std::getline(in, line)) {
    const size_t blank = line.find(' ');
    if (blank == std::string::npos) continue;
    names[std::stoi(line.substr(0, blank))] = ToU16(line.substr(blank + 1));
  }
  return names;
}

TEST(ContainerQueries, GlyphIdsPaletteIdsAndDependencies) {
  TFontUnderTest f = LoadWithTruth(kSans, {});
  TFontContainer& font = *f.Font;
  struct TCase {
    const char* What;
    bool Result, Expected;
  };
  const int32_t count = font.GlyphCount();
  // The results are computed while this array is filled, before AddDefaultPalette below, so the
  // rows "without palettes" really describe a font without one.
  const TCase cases[] = {
      {"ValidGlyphId(-1)", font.ValidGlyphId(-1), false},
      {"ValidGlyphId(0)", font.ValidGlyphId(0), true},
      {"ValidGlyphId(count - 1)", font.ValidGlyphId(count - 1), true},
      {"ValidGlyphId(count)", font.ValidGlyphId(count), false},
      {"ValidPaletteId(0xFFFF) without palettes", font.ValidPaletteId(0xFFFF), true},
      {"ValidPaletteId(0) without palettes", font.ValidPaletteId(0), false},
      {"HasDependancy(A): Aacute uses it", font.HasDependancy(f["A"].Index()), true},
      {"HasDependancy(Aacute): no glyph uses it", font.HasDependancy(f["Aacute"].Index()), false},
  };
  for (const TCase& c : cases) EXPECT_EQ(c.Result, c.Expected) << c.What;
  font.AddDefaultPalette();
  // The default palette's last valid id is 18, and both sides of that limit are tested.
  EXPECT_TRUE(font.ValidPaletteId(18));
  EXPECT_FALSE(font.ValidPaletteId(19));
}

TEST(ContainerQueries, DisplayAndFileNamesFromTheFontsNames) {
  // The full names and PostScript names the fonts carry: the family and the style (a "Regular"
  // style left out of the full name).
  for (const char* path : {kSansBold, kLiberation, kLiberationRegular}) {
    SCOPED_TRACE(path);
    std::map<int32_t, std::u16string> names = NameTable(path);
    TFontContainer font;
    font.Init(false, 0);
    // In the 'name' table, id 1 is the family, 2 the style, 4 the full name and 6 the PostScript
    // name. The container is given 1 and 2 and must compose the others: "DejaVu Sans" and "Bold"
    // give "DejaVu Sans Bold" and "DejaVuSans-Bold".
    font.GlobalMetrics().FontName.SetDefaultName(names[1]);
    font.GetDefaultVarInstance()->StyleName.SetDefaultName(names[2]);
    EXPECT_EQ(ToUtf8(font.DisplayName()), ToUtf8(names[4]));
    if (names[2] != u"Regular") EXPECT_EQ(ToUtf8(font.CalcFileName()), ToUtf8(names[6]));
  }
  // A family made of blanks counts as no family. With no style set either, the fallback "Font"
  // appears; once a style is set it stands alone, without a leading blank.
  TFontContainer empty;
  empty.Init(false, 0);
  empty.GlobalMetrics().FontName.SetDefaultName(u"  ");
  EXPECT_EQ(ToUtf8(empty.DisplayName()), "Font");
  empty.GetDefaultVarInstance()->StyleName.SetDefaultName(u"Bold");
  EXPECT_EQ(ToUtf8(empty.DisplayName()), "Bold");
  // A variable font shows its family alone.
  TFontContainer variable;
  variable.Init(false, 0);
  variable.GlobalMetrics().FontName.SetDefaultName(u"Test Sans");
  variable.GetDefaultVarInstance()->StyleName.SetDefaultName(u"Bold");
  EXPECT_EQ(ToUtf8(variable.DisplayName()), "Test Sans Bold");
  // The same names are shown before and after this call, so the added master alone accounts for
  // the style disappearing.
  testing::AddWeightMaster(variable, 100, 400, 900);
  EXPECT_EQ(ToUtf8(variable.DisplayName()), "Test Sans");
}

TEST(ContainerQueries, TestNameAndNamePlaceholders) {
  TFontContainer font;
  font.Init(false, 0);
  // One call sets the family, the full name and the PostScript name to the same text, and the
  // blank stays even in the PostScript name.
  font.SetFontTestName(u"Probe 1");
  TVarInstance& instance = *font.GetDefaultVarInstance();
  EXPECT_EQ(ToUtf8(font.GlobalMetrics().FontName.DefaultName()), "Probe 1");
  EXPECT_EQ(ToUtf8(instance.NameFullFontName.DefaultName()), "Probe 1");
  EXPECT_EQ(ToUtf8(instance.NamePostScript.DefaultName()), "Probe 1");
  // Every language's entry of every list has its placeholders filled, as the output of each shows.
  font.GlobalMetrics().NameCopyright.ForceName(1033, u"(c) <Family>");
  // 1033 and 1031 are the Windows language ids for US English and German. The second entry also
  // writes its family placeholder in lower case.
  font.GlobalMetrics().NameCopyright.ForceName(1031, u"<family> <Style>");
  // The expected texts must be collected before ReplaceNameVariables overwrites the entries.
  // Afterwards the placeholders would be gone, and each entry would be compared with its own
  // replaced text.
  std::map<int32_t, std::u16string> expected;
  for (int32_t i = 0; i < font.GlobalMetrics().NameCopyright.Count(); ++i) {
    const TSingleName& n = *font.GlobalMetrics().NameCopyright.Items(i);
    expected[n.Language] = font.GetSingleNameOutput(&instance, n);
  }
  font.ReplaceNameVariables();
  // The literal ties the result to known text: "<Family>" becomes "Probe 1", the name set above.
  // The loop after it compares two routes through the container, which alone would not show that
  // either gives the right words.
  EXPECT_EQ(ToUtf8(font.GlobalMetrics().NameCopyright.NameByLanguage(1033)), "(c) Probe 1");
  for (const auto& [language, text] : expected)
    EXPECT_EQ(ToUtf8(font.GlobalMetrics().NameCopyright.NameByLanguage(language)), ToUtf8(text));
}

}  // namespace
}  // namespace vm::fe
