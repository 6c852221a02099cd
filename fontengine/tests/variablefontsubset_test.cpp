// Variable-font subsets on Debian's Inter against fontTools' instancer with the same axis limits
// (axis ranges, kept named instances, kept STAT records), glyph layers interpolated in the subset
// against the whole font, a refused subset that leaves the font as it was, and the axes' ranges
// recomputed from their masters, maps and feature-variation conditions.
#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <set>
#include <sstream>

#include "common/utils/readerwriter.h"
#include "fontengine/container/layervaroutline.h"
#include "fontengine/tests/containerfixtures.h"
#include "fontengine/tests/importedfont.h"
#include "fontengine/variations/interpolators.h"
#include "platform/testsupport/process.h"
#include "platform/testsupport/testroot.h"

namespace vm::fe {
namespace {

// Runs the oracle script on Inter with the given axis limits and splits its output into lines,
// then tab-separated fields. The limits go into the command unquoted, so each must be a plain
// shell word such as wght=200:700. Blank lines are dropped, so a caller may read field 0 of each
// row.
std::vector<std::vector<std::string>> OracleRows(const std::vector<std::string>& aLimits) {
  std::string command = "/usr/bin/python3 " +
                        vm::testing::ShellQuote(vm::testing::SourcePath("fontengine/tests/fixtures/stat_subset_oracle.py").string()) +
                        " font " + vm::testing::ShellQuote(testing::kInterRoman);
  for (const std::string& l : aLimits) command += " " + l;
  std::vector<std::vector<std::string>> rows;
  std::istringstream lines(vm::testing::RunCommand(command));
  for (std::string line; std::getline(lines, line);) {
    std::vector<std::string> f;
    std::istringstream in(line);
    // An empty field between two tabs stays as an empty string, but one after the last tab is
    // lost, so callers check the row's length before they index it.
    for (std::string field; std::getline(in, field, '\t');) f.push_back(field);
    if (!f.empty()) rows.push_back(f);
  }
  return rows;
}

// The stream's default format gives six significant digits and no trailing zeros, so 400.0 becomes
// "400" and can be compared with the oracle's text. Differences past the sixth digit don't show.
std::string Num(double v) {
  std::ostringstream s;
  s << v;
  return s.str();
}

// Inter with its named instances and STAT axis values in the container, as the importer leaves them.
std::unique_ptr<testing::TImportedFont> Inter() {
  // A failed import comes back as null, and the tests turn that into a skip. The expectations
  // below don't stop the caller: they only mark the running test as failed.
  auto f = testing::ImportFontFile(testing::kInterRoman);
  if (!f) return f;
  TFontContainer& font = *f->Font;
  EXPECT_GT(font.VarInstances().Count(), 1);
  // The axis's name, which the definitions' subsets refer to, comes from the font (name ID 256).
  EXPECT_EQ(font.VariationAxes()[0].Names.DefaultName(), u"Weight");
  return f;
}

// The axes, instances and STAT records in the oracle's form.
std::vector<std::string> Summary(TFontContainer& aFont) {
  std::vector<std::string> out;
  TVariationAxes& axes = aFont.VariationAxes();
  for (int32_t a = 0; a < axes.Count(); ++a)
    if (axes[a].axisUsed)
      out.push_back("A " + std::string(axes[a].AxisTag) + " " + Num(axes[a].minValue) + " " + Num(axes[a].defaultValue) + " " +
                    Num(axes[a].maxValue));
  // Instances are listed only while an axis is in use. After RemoveVar the container still holds
  // one instance, but a font without axes has no fvar to list it in.
  if (axes.Used() > 0)
    for (int32_t i = 0; i < aFont.VarInstances().Count(); ++i) {
      const TVarInstance& inst = aFont.VarInstances()[i];
      out.push_back("I " + std::to_string(inst.SubfamilyNameID) + " wght=" + Num(inst.Coordinates[0]));
    }
  // A STAT record may join several axes; their pairs are written as tag=value with commas between
  // them, in the record's own order.
  const TStatAxisValues& stat = aFont.StyleAttributes().StatAxisValues;
  for (int32_t i = 0; i < stat.Count(); ++i) {
    const TStatAxisValue& v = stat[i];
    std::string pairs;
    for (int32_t k = 0; k < v.axisCombinations.Count(); ++k)
      pairs += (k ? "," : "") + std::string(v.axisCombinations[k].axis->AxisTag) + "=" + Num(v.axisCombinations[k].value);
    out.push_back("S " + std::to_string(v.format) + " " + std::to_string(v.valueNameID) + " " + pairs);
  }
  return out;
}

// Rebuilds the oracle's rows as the lines Summary writes. The rows keep their order, so comparing
// the two vectors checks the order of instances and STAT records too. A row with another letter or
// too few fields is left out.
std::vector<std::string> OracleSummary(const std::vector<std::string>& aLimits) {
  std::vector<std::string> out;
  for (const auto& f : OracleRows(aLimits)) {
    if (f[0] == "A" && f.size() == 5) out.push_back("A " + f[1] + " " + f[2] + " " + f[3] + " " + f[4]);
    if (f[0] == "I" && f.size() == 3) out.push_back("I " + f[1] + " " + f[2]);
    if (f[0] == "S" && f.size() >= 4) out.push_back("S " + f[1] + " " + f[2] + " " + f[3]);
  }
  return out;
}

// Everything a refused subset must leave alone.
std::string Fingerprint(TFontContainer& aFont) {
  std::ostringstream s;
  for (const std::string& line : Summary(aFont)) s << line << '\n';
  for (int32_t m = 0; m < aFont.FontMasters().Count(); ++m) s << "M " << aFont.FontMasters()[m].Coordinates()[0] << '\n';
  int64_t layers = 0;
  for (int32_t g = 0; g < aFont.GlyphCount(); ++g) layers += aFont.Glyph(g).Layers().Count();
  // SubSet writes the definition's name into the dummy instance's style name, so a refused subset
  // that got as far as renaming would show here. The layer total would likewise show glyph layers
  // dropped or added.
  s << "layers " << layers << " dummy " << Utf16ToUtf8(aFont.VarInstances().Dummy().StyleName.DefaultName());
  return s.str();
}

// A bound passed as an empty optional is never set on the subset. So (400, {}) leaves the maximum
// open, which the cases below expect to reach the axis's 900, and a value without bounds pins the
// axis.
TVFVariableFont Definition(std::u16string aName, std::optional<double> aMin, std::optional<double> aMax,
                           std::optional<double> aValue = {}) {
  TVFVariableFont d;
  d.Name = std::move(aName);
  TVFSubset& s = d.AddSubset();
  s.Name = u"Weight";
  if (aMin) s.SetUserMinimum(*aMin);
  if (aMax) s.SetUserMaximum(*aMax);
  if (aValue) s.SetUserValue(*aValue);
  return d;
}

TEST(VariableFontSubset, SubsetsOfInterEqualTheInstancer) {
  struct TCase {
    const char* What;
    std::u16string Name;
    std::optional<double> Min, Max, Value;
    std::vector<std::string> Limits;
    std::vector<double> Inside;  // weights at which the subset's glyphs equal the whole font's
  };
  const std::vector<TCase> cases = {
      {"light to bold", u"Inter Text", 200, 700, {}, {"wght=200:700"}, {250, 400, 650}},
      {"between named instances", u"Inter Mid", 250, 650, {}, {"wght=250:650"}, {260, 500, 640}},
      {"the upper half", u"Inter Heavy", 400, {}, {}, {"wght=400:900"}, {400, 600, 850}},
      {"pinned at bold", u"Inter Bold", {}, {}, 700, {"wght=700"}, {}},
  };
  // One untouched import serves as the reference for all cases. Each case imports its own copy,
  // because SubSet changes the container in place and a second subset would start from the first
  // one's result.
  auto whole = Inter();
  if (!whole) GTEST_SKIP() << "Inter is not installed";
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.What);
    auto subset = Inter();
    TFontContainer& font = *subset->Font;
    font.SubSet(Definition(c.Name, c.Min, c.Max, c.Value));
    EXPECT_EQ(Summary(font), OracleSummary(c.Limits));
    EXPECT_EQ(font.VarInstances().Dummy().StyleName.DefaultName(), c.Name);
    ASSERT_NE(font.FontMasters().DefaultMaster(), nullptr);
    // The pinned case lists no weights, so it is judged only by its summary, its name and its
    // default master.
    for (double wght : c.Inside) {
      int32_t compared = 0, mismatched = 0;
      // Every third glyph is compared. The check for more than 800 comparisons therefore needs a
      // font of at least 2401 glyphs, and fails if the loop covered almost nothing.
      for (int32_t g = 0; g < font.GlyphCount(); g += 3) {
        TVarGlyphOutline ours, theirs;
        ASSERT_TRUE(testing::InterpolateGlyph(font, font.Glyph(g), {wght}, ours));
        ASSERT_TRUE(testing::InterpolateGlyph(*whole->Font, whole->Font->Glyph(g), {wght}, theirs));
        // This has to be fatal, since the loop below uses one index for both outlines. A failed
        // assertion leaves the whole test, so the remaining weights and cases don't run.
        ASSERT_EQ(ours.Points.size(), theirs.Points.size()) << g;
        // A point may differ by half a unit in each direction. Every mismatch is counted but only
        // the first four are printed, and the total is checked once after the glyph loop.
        for (size_t i = 0; i < ours.Points.size(); ++i)
          if (std::abs(ours.Points[i].X - theirs.Points[i].X) > 0.5 || std::abs(ours.Points[i].Y - theirs.Points[i].Y) > 0.5)
            if (++mismatched < 5) ADD_FAILURE() << "glyph " << g << " point " << i << " at wght " << wght;
        EXPECT_NEAR(ours.AdvanceWidth, theirs.AdvanceWidth, 0.5) << "glyph " << g;
        ++compared;
      }
      EXPECT_GT(compared, 800);
      EXPECT_EQ(mismatched, 0) << "at wght " << wght;
    }
  }
}

TEST(VariableFontSubset, RemoveVarKeepsTheDefaultMasterAndItsInstance) {
  auto f = Inter();
  if (!f) GTEST_SKIP() << "Inter is not installed";
  TFontContainer& font = *f->Font;
  // The pointer is taken before the call so that the comparison below shows the same master object
  // surviving, not merely one with equal coordinates.
  TFontMaster* def = font.FontMasters().DefaultMaster();
  font.RemoveVar();
  ASSERT_EQ(font.FontMasters().Count(), 1);
  EXPECT_EQ(font.FontMasters().DefaultMaster(), def);
  EXPECT_EQ(font.VariationAxes().Used(), 0);
  // At most one layer, not exactly one: a glyph may have none.
  for (int32_t g = 0; g < font.GlyphCount(); ++g) ASSERT_LE(font.Glyph(g).Layers().Count(), 1) << g;
  // The instancer pinned at the default: one STAT value (Regular); fvar goes, one instance stays.
  std::vector<std::string> stat;
  for (const std::string& line : OracleSummary({"wght=400"})) stat.push_back(line);
  EXPECT_EQ(Summary(font), stat);
  // Summary leaves instances out once no axis is in use, so the one that stays has to be checked
  // directly.
  ASSERT_EQ(font.VarInstances().Count(), 1);
  EXPECT_EQ(font.VarInstances()[0].SubfamilyNameID, 275);
}

// A subset outside the axis, or with its default outside its own range, is refused before any
// change; the message names the definition.
TEST(VariableFontSubset, ARefusedSubsetChangesNothing) {
  auto f = Inter();
  if (!f) GTEST_SKIP() << "Inter is not installed";
  TFontContainer& font = *f->Font;
  // Taken once and compared after each refusal, so the second comparison also covers anything the
  // first attempt left behind.
  const std::string before = Fingerprint(font);
  // The first range starts at 1000, above the axis's end at 900; the second has its minimum, 600,
  // above its maximum, 300. Both are expected to fail with the same message, differing only in the
  // name.
  TVFVariableFont beyond = Definition(u"Beyond", 1000, 1200);
  TVFVariableFont upsideDown = Definition(u"Upside down", 600, 300);
  for (const TVFVariableFont* d : {&beyond, &upsideDown}) {
    try {
      font.SubSet(*d);
      // Reached only when SubSet returns without throwing.
      ADD_FAILURE() << "no error for " << Utf16ToUtf8(d->Name);
    } catch (const FontException& e) {
      EXPECT_EQ(std::string(e.what()), "No masters found in subset " + Utf16ToUtf8(d->Name));
    }
    EXPECT_EQ(Fingerprint(font), before);
  }
}

// The range of an axis from its masters (user values through the axis's map), its map's ends and
// the feature-variation conditions on it; the default from the default master.
TEST(VariableFontSubset, AxisRangesFollowMastersMapsAndConditions) {
  TFontContainer font;
  TVariationAxis& wght = font.VariationAxes().AddAxis("wght");
  // These starting values differ from the masters' 300 and 700, so the expectations below can't
  // pass on values left unchanged.
  wght.minValue = 100, wght.defaultValue = 400, wght.maxValue = 900;
  font.VariationAxes().RebuildIds();
  TFontMasters& masters = font.FontMasters();
  TVarCoordinates c;
  c.Add(300);
  masters.DefaultMaster()->SetCoordinates(c);
  c.SetItem(0, 700);
  TFontMaster& bold = masters.AddMaster();
  bold.SetCoordinates(c);
  // With no feature set yet, the masters alone decide: 300 and 700 give the range and the default
  // master at 300 gives the default, in place of 400. The axis has no maps, so design values equal
  // user values.
  font.UpdateAxesValues();
  EXPECT_DOUBLE_EQ(wght.minValue, 300);
  EXPECT_DOUBLE_EQ(wght.maxValue, 700);
  EXPECT_DOUBLE_EQ(wght.defaultValue, 300);
  // With a feature-variation condition 200..900 on the axis.
  struct TConditions : testing::TFeatureSetStub {
    TVariationAxis* Axis = nullptr;
    void ForEachVariationCondition(const std::function<void(TVariationAxis*, double, double)>& aVisit) const override {
      aVisit(Axis, 200, 900);
    }
  };
  auto conditions = std::make_unique<TConditions>();
  // The stub holds a plain pointer to an axis owned by the same font, and it must be set before
  // the stub is moved into the container.
  conditions->Axis = &wght;
  font.SetFeatureSet(std::move(conditions));
  // The condition widens the range the masters give: the minimum of 300 and 200 is 200, the
  // maximum of 700 and 900 is 900.
  font.UpdateAxesValues();
  EXPECT_DOUBLE_EQ(wght.minValue, 200);
  EXPECT_DOUBLE_EQ(wght.maxValue, 900);
}

// A weight axis and a discrete italic axis with masters at (400, 0) (the default), (700, 0) and,
// when asked, (400, 1) and (700, 1), and an instance at every master.
struct TItalicFont {
  TFontContainer Font;
  explicit TItalicFont(bool aWithItalic) {
    TVariationAxes& axes = Font.VariationAxes();
    TVariationAxis& wght = axes.AddAxis("wght");
    wght.minValue = 400, wght.defaultValue = 400, wght.maxValue = 700;
    TVariationAxis& ital = axes.AddAxis("ital");
    ital.axisDiscrete = true;
    // Without the italic masters the axis spans the single point 0..0, so a location with ital 1
    // lies where no master stands.
    ital.minValue = 0, ital.defaultValue = 0, ital.maxValue = aWithItalic ? 1 : 0;
    axes.RebuildIds();
    Font.FontMasters().DefaultMaster()->SetCoordinates(Coords({400, 0}));
    std::vector<std::vector<float>> others = {{700, 0}};
    if (aWithItalic) others.insert(others.end(), {{400, 1}, {700, 1}});
    for (const auto& c : others) Font.FontMasters().AddMaster().SetCoordinates(Coords(c));
    // Runs after all masters are in place, so instance i stands at master i: (400, 0), (700, 0),
    // then (400, 1) and (700, 1) when asked for.
    for (int32_t m = 0; m < Font.FontMasters().Count(); ++m)
      Font.VarInstances().AddInstance().Coordinates.Assign(Font.FontMasters()[m].Coordinates());
    // Starts as "Regular" so that the tests can tell a pinned italic, which changes it, from a
    // refused one, which must not.
    Font.StyleAttributes().ElidedFallbackNames.SetDefaultName(u"Regular");
  }
  static TVarCoordinates Coords(const std::vector<float>& aValues) {
    TVarCoordinates c;
    for (float v : aValues) c.Add(v);
    return c;
  }
};

TEST(VariableFontSubset, ADiscreteAxisPinnedKeepsItsMasters) {
  TItalicFont f(true);
  // All three locations have ital at 1, which pins that axis, while wght keeps its 400..700. Of
  // the four masters the two at ital 1 remain, and the default moves from (400, 0) to (400, 1).
  ASSERT_TRUE(f.Font.LimitDesignSpace(TItalicFont::Coords({400, 1}), TItalicFont::Coords({400, 1}),
                                      TItalicFont::Coords({700, 1})));
  TFontMasters& masters = f.Font.FontMasters();
  ASSERT_EQ(masters.Count(), 2);
  // The masters still carry a value for ital although the axis is no longer in use, so their
  // coordinates keep both places.
  for (int32_t m = 0; m < masters.Count(); ++m) EXPECT_EQ(masters[m].Coordinates()[1], 1);
  EXPECT_EQ(masters.DefaultMaster()->Coordinates()[0], 400);
  EXPECT_EQ(f.Font.StyleAttributes().ElidedFallbackNames.DefaultName(), u"Italic");
  EXPECT_FALSE(f.Font.VariationAxes()[1].axisUsed);
  EXPECT_TRUE(f.Font.VariationAxes()[0].axisUsed);
  EXPECT_EQ(f.Font.VarInstances().Count(), 2);
}

TEST(VariableFontSubset, ADiscreteAxisPinnedWhereNoMasterStandsIsRefusedWhole) {
  TItalicFont f(false);
  try {
    f.Font.LimitDesignSpace(TItalicFont::Coords({400, 1}), TItalicFont::Coords({400, 1}), TItalicFont::Coords({700, 1}));
    ADD_FAILURE() << "no error";
  } catch (const FontException& e) {
    EXPECT_EQ(std::string(e.what()), "No default master defined at location (wght 400 ital 1) for variable font with discrete axis.");
  }
  // Both masters and the fallback name are as they were, so the missing default master has to be
  // noticed before anything is dropped or renamed.
  EXPECT_EQ(f.Font.FontMasters().Count(), 2);
  EXPECT_EQ(f.Font.StyleAttributes().ElidedFallbackNames.DefaultName(), u"Regular");
}

TEST(VariableFontSubset, TruncatingKeepsTheMastersAndDropsInstancesBeyondTheAxes) {
  TItalicFont f(true);
  // Only the axis's end moves, from 700 to 600. The masters at 700 must stay, as the shapes up to
  // 600 are interpolated towards them, while the instances at (700, 0) and (700, 1) go and the two
  // at wght 400 remain.
  f.Font.VariationAxes()[0].maxValue = 600;
  f.Font.TruncateVariableFont();
  EXPECT_EQ(f.Font.FontMasters().Count(), 4);
  ASSERT_EQ(f.Font.VarInstances().Count(), 2);
  for (int32_t i = 0; i < 2; ++i) EXPECT_EQ(f.Font.VarInstances()[i].Coordinates[0], 400);
}

}  // namespace
}  // namespace vm::fe
