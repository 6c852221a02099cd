// The operations and queries a glyph's layer list applies to every layer, over real glyphs of
// Debian's fonts: DejaVu Sans (composites, nested and overlapping ones) and Inter's variable roman
// (overlapping contours and a scaled component, at each of its masters). fontTools says what the
// glyphs hold (decomposed points and contours, BoundsPen's ink box, the components used) and
// shapely what an overlap removal must keep (fixtures/layerops_oracle.py).
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <sstream>
#include <string>

#include "fontengine/container/fontcontainer.h"
#include "fontengine/tests/contourrings.h"
#include "fontengine/tests/importedfont.h"
#include "platform/testsupport/process.h"
#include "platform/testsupport/testroot.h"

namespace vm::fe {
namespace {

namespace fs = std::filesystem;

// These paths also serve as the keys of sFonts and sOracle, so a case picks its font by passing
// one of them to Copy, Glyph, Font or Oracle.
const std::string kDejaVu = testing::kDejaVuSans;
const std::string kInter = testing::kInterRoman;

// One glyph as fontTools and shapely see it at the default location.
struct TOracleGlyph {
  // Points and Contours count the glyph with its components resolved. Depth is the nesting of
  // components: 2 for uni01D5, where a component places a composite.
  int32_t Points = 0, Contours = 0, Components = 0, Depth = 0;
  bool Scaled = false, Overlapping = false;
  // In the order ExpectInkBox compares them: left, top, right, bottom.
  double Box[4] = {};
  // InkArea above FillArea means that contours overlap, as shared regions count more than once in
  // the first and once in the second.
  double InkArea = 0, FillArea = 0;
  // Names of the glyphs placed as components, at whatever level, so uni01D5 lists both U and the
  // macron two levels down.
  std::set<std::u16string> Uses;
};

// Runs the Python script on one font and parses its output, one line of 14 blank-separated fields
// per glyph, into a map by glyph name. A failed run raises nothing here: the map merely comes back
// short, which SetUp detects by its size.
std::map<std::string, TOracleGlyph> RunOracle(const std::string& aFont, const std::vector<std::string>& aNames) {
  std::string args = vm::testing::ShellQuote(aFont);
  for (const std::string& n : aNames) args += " " + n;
  std::istringstream lines(vm::testing::RunCommand(
      "/usr/bin/python3 " +
      vm::testing::ShellQuote(vm::testing::SourcePath("fontengine/tests/fixtures/layerops_oracle.py").string()) + " " + args));
  std::map<std::string, TOracleGlyph> out;
  for (std::string line; std::getline(lines, line);) {
    std::istringstream s(line);
    std::string name, uses;
    TOracleGlyph g;
    int scaled = 0, overlapping = 0;
    // A line that does not yield all 14 fields, such as a message, is dropped. The last field must
    // therefore never be blank, and a glyph without components has "-" there.
    if (!(s >> name >> g.Points >> g.Contours >> g.Components >> g.Depth >> scaled >> g.Box[0] >> g.Box[1] >> g.Box[2] >>
          g.Box[3] >> g.InkArea >> g.FillArea >> overlapping >> uses))
      continue;
    g.Scaled = scaled != 0;
    g.Overlapping = overlapping != 0;
    std::istringstream u(uses);
    // "A,Acute" gives two entries and "-" gives none. Names are widened character by character,
    // which holds for ASCII glyph names.
    for (std::string part; std::getline(u, part, ',');)
      if (part != "-") g.Uses.insert(std::u16string(part.begin(), part.end()));
    out[name] = g;
  }
  return out;
}

// The absolute sum of the decomposed contours' signed areas: the filled area when nothing overlaps.
double SignedArea(const TOutlineBase& aOutline) {
  TOutlineContours contours;
  // Resolves the components into a separate contour list, so the outline under test keeps its
  // structure.
  aOutline.ConvertToSimple(contours);
  double a = 0;
  // Areas are summed with their signs, so a counter drawn the other way round subtracts: a 100 by
  // 100 square with a 50 by 50 hole gives 10000 - 2500 = 7500. Taking the absolute value per
  // contour would add the hole instead.
  for (int32_t i = 0; i < contours.Count(); ++i) a += testing::Area(testing::Flatten(*contours[i]));
  return std::fabs(a);
}

// Totals of an outline after its components are resolved, comparable with the Points and Contours
// of TOracleGlyph.
struct TDecomposed {
  int32_t Points = 0, Contours = 0;
};
// Lets a case check an outline that still holds components against the oracle's figures, which are
// for the decomposed glyph. The outline itself is not decomposed.
TDecomposed Decomposed(const TOutlineBase& aOutline) {
  TOutlineContours contours;
  aOutline.ConvertToSimple(contours);
  TDecomposed d;
  d.Contours = contours.Count();
  for (int32_t i = 0; i < contours.Count(); ++i) d.Points += contours[i]->Count();
  return d;
}

// The fonts imported once for the whole program; the cases change copies of their glyphs.
class LayerOperations : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // Both fonts are needed. With either one absent both maps stay empty, and SetUp skips the
    // tests on that sign.
    if (!fs::exists(kDejaVu) || !fs::exists(kInter)) return;
    // The names as the fonts have them, which fontTools reads too.
    sFonts[kDejaVu] = testing::ImportLayoutFont(kDejaVu, false);
    sFonts[kInter] = testing::ImportLayoutFont(kInter, false);
    // The lengths of these two lists, 6 and 2, are repeated in SetUp and must change with them. A
    // glyph used as oracle by a case has to be listed here, because Oracle() returns an all-zero
    // record for an unknown name.
    sOracle[kDejaVu] = RunOracle(kDejaVu, {"Aacute", "Ccedilla", "uni01D5", "O", "A", "Acute"});
    sOracle[kInter] = RunOracle(kInter, {"uni0041", "uni042E"});
  }
  static void TearDownTestSuite() {
    // The maps are static and would otherwise keep the imported fonts until the program ends.
    sFonts.clear();
    sOracle.clear();
  }
  void SetUp() override {
    // Skipping or a fatal failure in SetUp keeps the test body from running, so the cases may rely
    // on both fonts and all oracle records being there.
    if (sFonts.empty()) GTEST_SKIP() << "DejaVu Sans or Inter is not installed";
    // A run that printed nothing usable leaves an empty map, so the size shows it before a case
    // compares against zeros.
    ASSERT_EQ(sOracle[kDejaVu].size(), 6u) << "fontTools could not run";
    ASSERT_EQ(sOracle[kInter].size(), 2u);
  }
  // A fresh copy of a glyph of the font, appended to it (the font's own glyphs stay as they were).
  static TGlyphContainer& Copy(const std::string& aFont, const char16_t* aName) {
    // Works in the shared font, so components of the copy refer to the same glyphs as those of the
    // source. The name must exist in the font, since the source is dereferenced below.
    TFontContainer& f = *sFonts[aFont]->Font;
    TGlyphContainer* source = nullptr;
    EXPECT_TRUE(f.GlyphByName(aName, source)) << std::string(aName, aName + std::char_traits<char16_t>::length(aName));
    // The suffix keeps the copy's name apart from the source's, so a lookup of aName still means
    // the font's own glyph.
    TGlyphContainer& copy = f.AddGlyph(std::u16string(aName) + u".case");
    copy.Assign(*source);
    // DoStateChange takes the states to add, then those to remove. All states of the copy are
    // removed here and those of its layers next, so a state seen after an operation was set by the
    // case and not by the copying.
    copy.DoStateChange({}, copy.States);
    copy.Layers().ResetStates();
    return copy;
  }
  // Returns the font's own glyph, shared by all cases of the program: whatever a case changes on
  // it must be undone by that case. The name must exist.
  static TGlyphContainer& Glyph(const std::string& aFont, const char16_t* aName) {
    TGlyphContainer* g = nullptr;
    sFonts[aFont]->Font->GlyphByName(aName, g);
    return *g;
  }
  // Looks up by operator[], so a glyph that was not asked of the script gives a default record
  // instead of an error.
  static const TOracleGlyph& Oracle(const std::string& aFont, const std::string& aName) { return sOracle[aFont][aName]; }
  static TFontContainer& Font(const std::string& aFont) { return *sFonts[aFont]->Font; }

  // Imported fonts by path, filled once per suite. The copies that cases append accumulate in
  // them.
  static inline std::map<std::string, std::unique_ptr<testing::TImportedFont>> sFonts;
  // Oracle records by font path, then by glyph name.
  static inline std::map<std::string, std::map<std::string, TOracleGlyph>> sOracle;
};

// Compares the ink box side by side within half a font unit, which leaves room for rounding of
// coordinates but not for a shifted component.
void ExpectInkBox(TOutlineBase& aOutline, const TOracleGlyph& aOracle, const std::string& aCase) {
  const TDoubleRect& box = aOutline.BoundingBoxInk();
  EXPECT_NEAR(box.Left, aOracle.Box[0], 0.5) << aCase;
  EXPECT_NEAR(box.Top, aOracle.Box[1], 0.5) << aCase;
  EXPECT_NEAR(box.Right, aOracle.Box[2], 0.5) << aCase;
  EXPECT_NEAR(box.Bottom, aOracle.Box[3], 0.5) << aCase;
}

// A path of aPoints on-curve points at (x, y), x + 10 ...; open when asked.
void AddPath(TOutlineBase& aOutline, int32_t aPoints, double aX, double aY, bool aOpen = false) {
  TContour& c = aOutline.Elements().AddPath(bcQuadraticTTF).Contour();
  // The y alternates so that the points do not lie on one line: four points from (40000, 0) run
  // through (40010, 10) and (40020, 0) to (40030, 10).
  for (int32_t i = 0; i < aPoints; ++i) c.AddNewPointDouble(aX + 10 * i, aY + (i % 2) * 10, true);
  c.SetClosed(!aOpen);
  // The contour was filled in directly, so the outline is told of the change once at the end.
  aOutline.Changed();
}

TEST_F(LayerOperations, EachOperationChangesEveryLayerAsFontToolsSays) {
  // Each row runs on its own copy of a glyph: prepare brings it into the state the operation is
  // for, apply calls the operation on the layer list, and check compares the result with the
  // oracle record of the glyph named in the row.
  const struct {
    const char* name;
    std::string font;
    const char16_t* glyph;
    std::string oracle;  // what fontTools says of the glyph afterwards
    // May be null when the glyph as imported already has what the operation needs.
    std::function<void(TGlyphContainer&)> prepare;
    std::function<void(TGlyphLayers&)> apply;
    std::function<void(TGlyphContainer&, const TOracleGlyph&, const std::string&)> check;
  } cases[] = {
      {"Decompose", kDejaVu, u"Aacute", "Aacute", nullptr, [](TGlyphLayers& l) { l.Decompose(); },
       [](TGlyphContainer& g, const TOracleGlyph& o, const std::string& c) {
         EXPECT_EQ(g.MainOutline().NumberOfComponentsElements(), 0) << c;
         // Equal point and contour counts show that the components were turned into contours
         // without dropping or merging any.
         EXPECT_EQ(g.MainOutline().NumberOfPoints(), o.Points) << c;
         EXPECT_EQ(g.MainOutline().NumberOfContours(), o.Contours) << c;
         ExpectInkBox(g.MainOutline(), o, c);
       }},
      // A composite given O's paths becomes a hybrid; its shape is kept whole.
      {"DecomposeHybrids", kDejaVu, u"Aacute", "Aacute",
       [](TGlyphContainer& g) {
         // O is a shared glyph and is only read: its elements are copied into the composite under
         // test.
         TOutlineBase& o = Glyph(kDejaVu, u"O").MainOutline();
         for (int32_t i = 0; i < o.Elements().Count(); ++i) g.MainOutline().Elements().CopyElement(o.Elements()[i]);
         g.MainOutline().Changed();
       },
       [](TGlyphLayers& l) { l.DecomposeHybrids(); },
       [](TGlyphContainer& g, const TOracleGlyph& o, const std::string& c) {
         EXPECT_EQ(g.MainOutline().GlyphType(), gtSimple) << c;
         const TOracleGlyph& letterO = Oracle(kDejaVu, "O");
         // The result must hold the paths added from O and the contours of the former components,
         // so both oracle records are added up.
         EXPECT_EQ(g.MainOutline().NumberOfPoints(), o.Points + letterO.Points) << c;
         EXPECT_EQ(g.MainOutline().NumberOfContours(), o.Contours + letterO.Contours) << c;
       }},
      // A component drawn reversed cannot be written: it becomes contours, the other stays.
      {"ForceSupportedComponents", kDejaVu, u"Aacute", "Aacute",
       [](TGlyphContainer& g) {
         g.MainOutline().Elements().OutlineComponents()[0]->OppositeDirection = true;
         // Gives the outline some instructions, so that the check for missing hinting data below
         // has something to lose.
         g.MainOutline().Instructions() = {0xB0, 0x00};
       },
       [](TGlyphLayers& l) { l.ForceSupportedComponents(); },
       [](TGlyphContainer& g, const TOracleGlyph& o, const std::string& c) {
         EXPECT_EQ(g.MainOutline().NumberOfComponentsElements(), o.Components - 1) << c;
         // A component is still in place here, so the points are counted on a decomposed list and
         // not on the outline itself.
         EXPECT_EQ(Decomposed(g.MainOutline()).Points, o.Points) << c;
         EXPECT_FALSE(g.MainOutline().HasHintingData()) << c;
         ExpectInkBox(g.MainOutline(), o, c);
       }},
      {"DeleteSinglePointContours", kDejaVu, u"O", "O", [](TGlyphContainer& g) { AddPath(g.MainOutline(), 1, 50, 50); },
       [](TGlyphLayers& l) { l.DeleteSinglePointContours(); },
       [](TGlyphContainer& g, const TOracleGlyph& o, const std::string& c) {
         // The added one-point contour must be gone, and the point count shows that O's own
         // contours kept all of theirs.
         EXPECT_EQ(g.MainOutline().NumberOfContours(), o.Contours) << c;
         EXPECT_EQ(g.MainOutline().NumberOfPoints(), o.Points) << c;
       }},
      // Nested two deep (a component placing a composite): flattened to one level of glyphs
      // without components, the same shape.
      {"FlattenComponents", kDejaVu, u"uni01D5", "uni01D5", nullptr, [](TGlyphLayers& l) { l.FlattenComponents(); },
       [](TGlyphContainer& g, const TOracleGlyph& o, const std::string& c) {
         // Guards the premise: if the installed font no longer nested this glyph, the flattening
         // would have nothing to do and the case would prove nothing.
         ASSERT_EQ(o.Depth, 2) << c;
         EXPECT_EQ(g.MainOutline().NumberOfComponentDepth(), 1) << c;
         // Flattening may place only glyphs already found somewhere below the composite, so no new
         // glyph may appear among the components.
         for (const TCompositeMember* m : g.MainOutline().Elements().OutlineComponents())
           EXPECT_TRUE(o.Uses.count(m->Glyph()->Name)) << c;
         EXPECT_EQ(Decomposed(g.MainOutline()).Points, o.Points) << c;
         ExpectInkBox(g.MainOutline(), o, c);
       }},
      {"ProcessElementsOutOfBounds", kDejaVu, u"O", "O", [](TGlyphContainer& g) { AddPath(g.MainOutline(), 4, 40000, 0); },
       [](TGlyphLayers& l) { l.ProcessElementsOutOfBounds(); },
       [](TGlyphContainer& g, const TOracleGlyph& o, const std::string& c) {
         // The path added near x = 40000 lies beyond 32767, the largest signed 16-bit coordinate
         // of a TrueType outline. Only O's contours may remain, and the ink box must be back to
         // O's own.
         EXPECT_EQ(g.MainOutline().NumberOfContours(), o.Contours) << c;
         ExpectInkBox(g.MainOutline(), o, c);
       }},
      // Inter's A overlaps its bar with its legs at every master: the union keeps shapely's fill.
      {"RemoveOverlap", kInter, u"uni0041", "uni0041", nullptr, [](TGlyphLayers& l) { l.RemoveOverlap(); },
       [](TGlyphContainer& g, const TOracleGlyph& o, const std::string& c) {
         // Guards the premise that the glyph overlaps by over 1 percent of its fill. With a
         // FillArea of 100000, InkArea must exceed 101000, while the next check accepts only 99800
         // to 100200, so overlap still counted twice could not pass.
         ASSERT_GT(o.InkArea, o.FillArea * 1.01) << "the glyph no longer overlaps";
         // SignedArea equals the filled area only once nothing overlaps, so this checks both that
         // the shape was kept and that the union was made.
         EXPECT_NEAR(SignedArea(g.MainOutline()), o.FillArea, o.FillArea * 0.002) << c;
         for (int32_t i = 0; i < g.Layers().Count(); ++i) {
           // Makes the issues be worked out anew from the current outline before they are read, so
           // the answer cannot come from an earlier state.
           g.Layers()[i].Issues().Invalidate();
           EXPECT_EQ(g.Layers()[i].Issues().ContoursOverlapping().Count(), 0) << c << " layer " << i;
           EXPECT_FALSE(g.Layers()[i].Outline().HasHintingData()) << c;
         }
       }},
      {"DeleteOpenContours", kDejaVu, u"O", "O", [](TGlyphContainer& g) { AddPath(g.MainOutline(), 3, 50, 50, true); },
       [](TGlyphLayers& l) { l.DeleteOpenContours(); },
       [](TGlyphContainer& g, const TOracleGlyph& o, const std::string& c) {
         EXPECT_EQ(g.MainOutline().NumberOfContours(), o.Contours) << c;
       }},
      {"ForceDecomposedInstances", kInter, u"uni042E", "uni042E", nullptr,
       [](TGlyphLayers& l) {
         std::vector<TFontMaster*> masters;
         // All masters of the font are passed, so afterwards the glyph must have one layer per
         // master, each without components.
         for (int32_t m = 0; m < Font(kInter).FontMasters().Count(); ++m) masters.push_back(&Font(kInter).FontMasters()[m]);
         l.ForceDecomposedInstances(masters);
       },
       [](TGlyphContainer& g, const TOracleGlyph& o, const std::string& c) {
         EXPECT_EQ(g.Layers().Count(), Font(kInter).FontMasters().Count()) << c;
         for (int32_t i = 0; i < g.Layers().Count(); ++i)
           EXPECT_EQ(g.Layers()[i].Outline().NumberOfComponentsElements(), 0) << c << " layer " << i;
         // The oracle describes the default location only, so the shape is compared on the main
         // outline; the other layers are checked just for components.
         EXPECT_EQ(g.MainOutline().NumberOfPoints(), o.Points) << c;
         ExpectInkBox(g.MainOutline(), o, c);
       }},
      // The acute about to go: its shape stays in the composite as contours.
      {"DecomposedComponentsMarkedForDeletion", kDejaVu, u"Aacute", "Aacute",
       [](TGlyphContainer&) { Glyph(kDejaVu, u"Acute").DoStateChange({gsDeletePending}, {}); },
       [](TGlyphLayers& l) {
         // The acute is a shared glyph. Its mark has to last through the call and is taken off
         // right after it, so that later cases do not find it pending.
         l.DecomposedComponentsMarkedForDeletion();
         Glyph(kDejaVu, u"Acute").DoStateChange({}, {gsDeletePending});
       },
       [](TGlyphContainer& g, const TOracleGlyph& o, const std::string& c) {
         EXPECT_EQ(g.MainOutline().NumberOfComponentsElements(), o.Components - 1) << c;
         // The component that survives must be the unmarked one; a count alone would not tell
         // which of them was decomposed.
         EXPECT_EQ(g.MainOutline().Elements().OutlineComponents()[0]->Glyph()->Name, u"A") << c;
         EXPECT_EQ(Decomposed(g.MainOutline()).Points, o.Points) << c;
         ExpectInkBox(g.MainOutline(), o, c);
       }},
      {"ResetComposites", kDejaVu, u"Aacute", "Aacute", nullptr, [](TGlyphLayers& l) { l.ResetComposites(); },
       [](TGlyphContainer& g, const TOracleGlyph&, const std::string& c) {
         for (const TCompositeMember* m : g.MainOutline().Elements().OutlineComponents())
           EXPECT_TRUE(m->IdentityMatrix()) << c;
       }},
      {"PreventSelectionOutOfBounds", kInter, u"uni0041", "uni0041",
       [](TGlyphContainer& g) {
         // Every layer gets an element index and a point index far past what the glyph holds, so
         // the operation must clear both kinds of selection on each layer and not just on the main
         // one.
         for (int32_t i = 0; i < g.Layers().Count(); ++i) {
           g.Layers()[i].OwnSelection().AddElementSelection(99);
           g.Layers()[i].OwnSelection().AddPointSelection(0, 999);
         }
       },
       [](TGlyphLayers& l) { l.PreventSelectionOutOfBounds(); },
       [](TGlyphContainer& g, const TOracleGlyph&, const std::string& c) {
         for (int32_t i = 0; i < g.Layers().Count(); ++i) {
           EXPECT_EQ(g.Layers()[i].Selection().ElementSelection().Count(), 0) << c;
           EXPECT_EQ(g.Layers()[i].Selection().PointSelection().Count(), 0) << c;
         }
       }},
      {"ClearInvalidExpressions", kInter, u"uni0041", "uni0041",
       [](TGlyphContainer& g) {
         for (int32_t i = 0; i < g.Layers().Count(); ++i) {
           // Both sides get the target etLayer, so the check can tell the side that was reset,
           // which reads etValue, from the one left alone. Only the expression differs: one names
           // a glyph the font lacks, the other is a plain number.
           g.Layers()[i].Metrics().SetExpression(edLSB, u"nosuchglyph");
           g.Layers()[i].Metrics().SetTarget(edLSB, etLayer);
           g.Layers()[i].Metrics().SetExpression(edRSB, u"50");
           g.Layers()[i].Metrics().SetTarget(edRSB, etLayer);
         }
       },
       [](TGlyphLayers& l) { l.ClearInvalidExpressions(); },
       // The side whose expression names no glyph goes back to its value; the valid one stays.
       [](TGlyphContainer& g, const TOracleGlyph&, const std::string& c) {
         for (int32_t i = 0; i < g.Layers().Count(); ++i) {
           EXPECT_EQ(g.Layers()[i].Metrics().Target(edLSB), etValue) << c;
           EXPECT_EQ(g.Layers()[i].Metrics().Target(edRSB), etLayer) << c;
         }
       }},
      {"ClearTags", kInter, u"uni0041", "uni0041",
       [](TGlyphContainer& g) {
         // All layers are tagged first; otherwise HasTags could be false without the operation
         // having done anything.
         for (int32_t i = 0; i < g.Layers().Count(); ++i) g.Layers()[i].TagObject().SetTagIndex(1);
       },
       [](TGlyphLayers& l) { l.ClearTags(); },
       [](TGlyphContainer& g, const TOracleGlyph&, const std::string& c) { EXPECT_FALSE(g.Layers().HasTags()) << c; }},
      {"ColorSelectionChanged", kInter, u"uni0041", "uni0041", nullptr, [](TGlyphLayers& l) { l.ColorSelectionChanged(); },
       [](TGlyphContainer& g, const TOracleGlyph&, const std::string& c) {
         // Copy cleared the layer states, so finding this one on a layer shows that the operation
         // reached it.
         for (int32_t i = 0; i < g.Layers().Count(); ++i)
           EXPECT_TRUE(g.Layers()[i].States().Contains(lsSelectionChanged)) << c << " layer " << i;
       }},
      {"InvalidateValidationIssues", kInter, u"uni0041", "uni0041",
       [](TGlyphContainer& g) {
         // Asked only for its effect: reading the overlaps makes the issues valid, so that there
         // is something to invalidate.
         for (int32_t i = 0; i < g.Layers().Count(); ++i) (void)g.Layers()[i].Issues().ContoursOverlapping();
       },
       [](TGlyphLayers& l) { l.InvalidateValidationIssues(); },
       [](TGlyphContainer& g, const TOracleGlyph&, const std::string& c) {
         for (int32_t i = 0; i < g.Layers().Count(); ++i) EXPECT_FALSE(g.Layers()[i].Issues().Valid()) << c;
       }},
      {"ResetControlPointContour", kInter, u"uni0041", "uni0041",
       [](TGlyphContainer& g) {
         for (int32_t i = 0; i < g.Layers().Count(); ++i) g.Layers()[i].SelectionBoundingBoxes().ResetControlPointPoint();
       },
       [](TGlyphLayers& l) { l.ResetControlPointContour(); },
       [](TGlyphContainer& g, const TOracleGlyph&, const std::string& c) {
         for (int32_t i = 0; i < g.Layers().Count(); ++i)
           EXPECT_TRUE(g.Layers()[i].SelectionBoundingBoxes().RecalcControlPointContour()) << c;
       }},
      {"InvalidateSelectionBoundingBoxes", kInter, u"uni0041", "uni0041",
       [](TGlyphContainer& g) {
         // Reading the boxes has them calculated, so that the check for uncalculated fields
         // afterwards means something.
         for (int32_t i = 0; i < g.Layers().Count(); ++i) (void)g.Layers()[i].SelectionBoundingBoxes().Elements();
       },
       [](TGlyphLayers& l) { l.InvalidateSelectionBoundingBoxes(); },
       [](TGlyphContainer& g, const TOracleGlyph&, const std::string& c) {
         for (int32_t i = 0; i < g.Layers().Count(); ++i)
           EXPECT_FALSE(g.Layers()[i].SelectionBoundingBoxes().FieldsCalculated()) << c;
       }},
  };
  // A fresh copy per row keeps operations from affecting one another. That does not cover the
  // font's own glyphs reached through Glyph(), which a row has to restore itself. The row's name
  // labels its failures.
  for (const auto& c : cases) {
    TGlyphContainer& g = Copy(c.font, c.glyph);
    if (c.prepare) c.prepare(g);
    c.apply(g.Layers());
    c.check(g, Oracle(c.font, c.oracle), c.name);
  }
}

TEST_F(LayerOperations, QueriesAnswerAsFontToolsSays) {
  // Each row asks one question of a copied glyph and compares the answer with one derived from the
  // oracle record of the source glyph. There is no cleanup step, so a query that relies on a
  // changed shared glyph restores it before returning.
  const struct {
    const char* name;
    std::string font;
    const char16_t* glyph;
    std::function<void(TGlyphContainer&)> prepare;
    std::function<bool(TGlyphContainer&)> query;
    // Works from the oracle record where fontTools can decide the answer, and returns a constant
    // where the state was made by the case itself.
    std::function<bool(const TOracleGlyph&)> expected;
  } cases[] = {
      // The cedilla hangs into the C; the acute stands clear of the A; Inter's Ю joins its parts.
      {"overlapping components: Ccedilla", kDejaVu, u"Ccedilla", nullptr,
       [](TGlyphContainer& g) { return g.Layers().ContainsOverlappingComponents(); },
       [](const TOracleGlyph& o) { return o.Overlapping; }},
      {"overlapping components: Aacute", kDejaVu, u"Aacute", nullptr,
       [](TGlyphContainer& g) { return g.Layers().ContainsOverlappingComponents(); },
       [](const TOracleGlyph& o) { return o.Overlapping; }},
      {"overlapping components: a simple glyph", kInter, u"uni0041", nullptr,
       [](TGlyphContainer& g) { return g.Layers().ContainsOverlappingComponents(); },
       [](const TOracleGlyph&) { return false; }},
      {"scaled component: uni042E", kInter, u"uni042E", nullptr,
       [](TGlyphContainer& g) { return g.Layers().ContainsScaledComponent(); }, [](const TOracleGlyph& o) { return o.Scaled; }},
      {"scaled component: Aacute", kDejaVu, u"Aacute", nullptr,
       [](TGlyphContainer& g) { return g.Layers().ContainsScaledComponent(); }, [](const TOracleGlyph& o) { return o.Scaled; }},
      // Every glyph fontTools finds under the nested composite, and one it does not.
      {"uses every glyph it places", kDejaVu, u"uni01D5", nullptr,
       [](TGlyphContainer& g) {
         TOracleGlyph o = Oracle(kDejaVu, "uni01D5");
         for (const std::u16string& n : o.Uses)
           if (!g.Layers().UsesGlyph(Glyph(kDejaVu, n.c_str()).Index())) return false;
         // With an empty set the loop would pass without asking anything, so that counts as a
         // failure.
         return !o.Uses.empty();
       },
       [](const TOracleGlyph&) { return true; }},
      {"uses no other glyph", kDejaVu, u"uni01D5", nullptr,
       [](TGlyphContainer& g) { return g.Layers().UsesGlyph(Glyph(kDejaVu, u"O").Index()); },
       [](const TOracleGlyph& o) { return o.Uses.count(u"O") > 0; }},
      {"components marked for deletion", kDejaVu, u"Aacute",
       [](TGlyphContainer&) { Glyph(kDejaVu, u"Acute").DoStateChange({gsDeletePending}, {}); },
       [](TGlyphContainer& g) {
         // The answer is kept first, because the mark must still be on the acute during the query
         // and off again before the next row runs.
         const bool answer = g.Layers().HasComponentsMarkedForDeletion();
         Glyph(kDejaVu, u"Acute").DoStateChange({}, {gsDeletePending});
         return answer;
       },
       [](const TOracleGlyph& o) { return o.Uses.count(u"Acute") > 0; }},
      {"no components marked for deletion", kDejaVu, u"Aacute", nullptr,
       [](TGlyphContainer& g) { return g.Layers().HasComponentsMarkedForDeletion(); }, [](const TOracleGlyph&) { return false; }},
      {"needs simplification", kDejaVu, u"Aacute",
       [](TGlyphContainer&) { Glyph(kDejaVu, u"Acute").DoStateChange({gsDeletePending}, {}); },
       [](TGlyphContainer& g) {
         std::vector<TFontMaster*> masters;
         // The call also fills masters with those that need the work. One entry is expected, so
         // the query is true only if both the answer and the list are right.
         const bool answer = g.Layers().NeedsSimplification(masters, false);
         Glyph(kDejaVu, u"Acute").DoStateChange({}, {gsDeletePending});
         return answer && masters.size() == 1u;
       },
       [](const TOracleGlyph&) { return true; }},
      // A component's glyph marked changed (directly: A; through a member: the nested composite).
      {"changed dependency", kDejaVu, u"uni01D5",
       [](TGlyphContainer&) {
         // Both glyphs that uni01D5 places directly are cleared of all states, so a true answer
         // can only come from the change marked on U next.
         for (TGlyphContainer* g : {&Glyph(kDejaVu, u"U"), &Glyph(kDejaVu, u"uni03080304")}) g->DoStateChange({}, g->States);
         Glyph(kDejaVu, u"U").MarkChanged();
       },
       [](TGlyphContainer& g) {
         const bool answer = g.Layers().HasChangedDependancy();
         // Setting all bits in the removal set clears whatever states MarkChanged left, without
         // having to name them.
         Glyph(kDejaVu, u"U").DoStateChange({}, TGlyphContainerStates::FromBits(~0u));
         return answer;
       },
       [](const TOracleGlyph& o) { return o.Uses.count(u"U") > 0; }},
      {"no changed dependency", kDejaVu, u"Aacute", nullptr,
       [](TGlyphContainer& g) {
         // Clears both components first, as a state left on either by other work would turn the
         // expected false into true. Clearing them again after the query leaves them without
         // states for the rows that follow.
         for (const std::u16string n : {u"A", u"Acute"}) Glyph(kDejaVu, n.c_str()).DoStateChange({}, TGlyphContainerStates::FromBits(~0u));
         const bool answer = g.Layers().HasChangedDependancy();
         for (const std::u16string n : {u"A", u"Acute"}) Glyph(kDejaVu, n.c_str()).DoStateChange({}, TGlyphContainerStates::FromBits(~0u));
         return answer;
       },
       [](const TOracleGlyph&) { return false; }},
      {"changing dependency, two levels down", kDejaVu, u"uni01D5",
       [](TGlyphContainer&) { Glyph(kDejaVu, u"macron").DoStateChange({gsChanging}, {}); },
       [](TGlyphContainer& g) {
         // This query returns a set of states, not a yes or no, so the one that was planted is
         // looked for in it. It sits on a glyph that uni01D5 reaches only through another
         // composite.
         const bool answer = g.Layers().HasChangingDependancy().Contains(gsChanging);
         Glyph(kDejaVu, u"macron").DoStateChange({}, {gsChanging});
         return answer;
       },
       [](const TOracleGlyph& o) { return o.Uses.count(u"macron") > 0; }},
      {"member changes", kDejaVu, u"Aacute",
       [](TGlyphContainer&) {
         // The glyph's own states are removed first, so that only the change planted on its layer
         // can produce the answer.
         Glyph(kDejaVu, u"A").DoStateChange({}, TGlyphContainerStates::FromBits(~0u));
         Glyph(kDejaVu, u"A").Layers()[0].DoStateChange({lsOutlineChanged}, {});
       },
       [](TGlyphContainer& g) {
         const bool answer = g.Layers().HasMemberChanges();
         // Takes the planted layer change off the shared glyph again.
         Glyph(kDejaVu, u"A").ResetStates();
         return answer;
       },
       [](const TOracleGlyph& o) { return o.Uses.count(u"A") > 0; }},
      {"same tag colour at every master", kInter, u"uni0041",
       [](TGlyphContainer& g) {
         for (int32_t i = 0; i < g.Layers().Count(); ++i) g.Layers()[i].TagObject().SetTagIndex(2);
       },
       [](TGlyphContainer& g) {
         TAlphaColor colour = 0;
         // Requires more than one layer, since a single one would agree with itself. The colour
         // handed back must also be the one the font's settings give for tag 2, so a true answer
         // with a wrong colour fails.
         return g.Layers().Count() > 1 && g.Layers().HasTags() && g.Layers().SameTagColor(colour) &&
                colour == Font(kInter).TagSettings().TagColor(2);
       },
       [](const TOracleGlyph&) { return true; }},
      {"one master without tag", kInter, u"uni0041",
       [](TGlyphContainer& g) {
         // Starts at 1 so that layer 0 stays untagged while the others carry tag 2; a mix like
         // this must not count as one colour.
         for (int32_t i = 1; i < g.Layers().Count(); ++i) g.Layers()[i].TagObject().SetTagIndex(2);
       },
       [](TGlyphContainer& g) {
         TAlphaColor colour = 0;
         return g.Layers().SameTagColor(colour);
       },
       [](const TOracleGlyph&) { return false; }},
  };
  for (const auto& c : cases) {
    TGlyphContainer& g = Copy(c.font, c.glyph);
    if (c.prepare) c.prepare(g);
    // The oracle is keyed by narrow strings, so the name is narrowed character by character, which
    // holds for the ASCII names used here.
    const std::string name(c.glyph, c.glyph + std::char_traits<char16_t>::length(c.glyph));
    // The oracle is asked by the source glyph's name, not by that of the copy, which carries a
    // suffix the script never saw.
    EXPECT_EQ(c.query(g), c.expected(Oracle(c.font, name))) << c.name;
  }
}

}  // namespace
}  // namespace vm::fe
