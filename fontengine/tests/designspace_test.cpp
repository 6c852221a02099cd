// The design space in the container: axes added, deleted and moved (global axes among them) with
// every coordinate list following; masters deleted or made the default with the glyph layers;
// named instances from the axis values (a small table, and Inter's STAT records against Inter's
// own named instances as fontTools reads them); layer names; caret offsets of italic fonts;
// another font imported as a master.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <sstream>

#include "common/utils/readerwriter.h"
#include "fontengine/container/fontcontainer.h"
#include "fontengine/import/importedlayout.h"
#include "fontengine/tests/containerfixtures.h"
#include "fontengine/tests/importedfont.h"
#include "fontengine/tests/importdump.h"
#include "fontengine/tests/statoracle.h"
#include "fontengine/variations/fontvariationmetrics.h"

namespace vm::fe {
namespace {

using testing::Ascii;
using testing::Lines;
using testing::Words;


TVariationAxis& Axis(TFontContainer& aFont, int32_t aIndex, bool aGlobal, const char* aTag, double aMin, double aDef,
                     double aMax) {
  TVariationAxis& a = aFont.AddVariationAxis(aIndex, aGlobal);
  a.AxisTag = aTag;
  a.minValue = aMin, a.defaultValue = aDef, a.maxValue = aMax;
  return a;
}

std::vector<float> Coordinates(const TVarCoordinates& aCoordinates) { return aCoordinates.Items(); }

TEST(DesignSpace, AxesAddedDeletedAndMovedAmongGlobalOnes) {
  TFontContainer font;
  TVarInstance& inst = font.AddVarInstance();
  Axis(font, -1, true, "ital", 0, 0, 1);
  EXPECT_FALSE(font.IsVariable());
  EXPECT_TRUE(inst.Coordinates.Items().empty());
  EXPECT_EQ(font.FontMasters().DefaultMaster()->Tuple().Count(), 0);

  Axis(font, -1, false, "wght", 100, 400, 900);
  EXPECT_TRUE(font.IsVariable());
  inst.Coordinates.SetItem(0, 700);
  // Inserted behind the global axis, before wght: its coordinate comes first.
  Axis(font, 1, false, "wdth", 75, 100, 100);
  EXPECT_EQ(font.VariationAxes()[1].LocationIndex, 0);
  EXPECT_EQ(font.VariationAxes()[2].LocationIndex, 1);
  EXPECT_EQ(Coordinates(inst.Coordinates), (std::vector<float>{0, 700}));
  EXPECT_EQ(font.FontMasters().DefaultMaster()->Tuple().Count(), 2);
  inst.Coordinates.SetItem(0, 75);

  // wght moves to the front: its coordinate with it.
  font.MoveVariationAxis(2, 0);
  EXPECT_EQ(Ascii(std::u16string(font.VariationAxes()[0].AxisTag.begin(), font.VariationAxes()[0].AxisTag.end())), "wght");
  EXPECT_EQ(Coordinates(inst.Coordinates), (std::vector<float>{700, 75}));
  // The global axis moves to the end: no coordinate changes.
  font.MoveVariationAxis(1, 2);
  EXPECT_EQ(Coordinates(inst.Coordinates), (std::vector<float>{700, 75}));
  EXPECT_THROW(font.MoveVariationAxis(0, 3), EListError);
  // With the global axis back between them, wght (first) moves past it to the end: the global
  // axis now stands where wght stood, and wght's coordinate still follows it.
  font.MoveVariationAxis(2, 1);
  EXPECT_EQ(Coordinates(inst.Coordinates), (std::vector<float>{700, 75}));
  font.MoveVariationAxis(0, 2);
  EXPECT_EQ(font.VariationAxes()[2].LocationIndex, 1);
  EXPECT_EQ(Coordinates(inst.Coordinates), (std::vector<float>{75, 700}));
  font.MoveVariationAxis(2, 0);
  EXPECT_EQ(Coordinates(inst.Coordinates), (std::vector<float>{700, 75}));
  font.MoveVariationAxis(1, 2);  // wght, wdth, the global axis
  EXPECT_EQ(Coordinates(inst.Coordinates), (std::vector<float>{700, 75}));

  TVariationAxis& wdth = font.VariationAxes()[1];
  font.AddAxisValue(wdth, 75, u"Condensed", false);
  font.AddAxisValue(font.VariationAxes()[0], 700, u"Bold", false);
  EXPECT_THROW(font.DeleteVariationAxis(3), EListError);
  EXPECT_EQ(font.VariationAxes().Count(), 3);
  font.DeleteVariationAxis(2);  // the global one: only the list
  EXPECT_EQ(Coordinates(inst.Coordinates), (std::vector<float>{700, 75}));
  font.DeleteVariationAxis(1);  // wdth: its coordinate and axis value go
  EXPECT_EQ(Coordinates(inst.Coordinates), (std::vector<float>{700}));
  EXPECT_EQ(font.FontMasters().DefaultMaster()->Tuple().Count(), 1);
  ASSERT_EQ(font.StyleAttributes().StatAxisValues.Count(), 1);
  EXPECT_EQ(Ascii(font.StyleAttributes().StatAxisValues[0].ValueNames.DefaultName()), "Bold");

  font.ForceGlobalAxes();
  EXPECT_FALSE(font.IsVariable());
  EXPECT_EQ(Coordinates(inst.Coordinates), (std::vector<float>{700}));
}

// With a global axis before them, the used axes' places in the axis list and their location
// indexes differ: deleting one takes its own conditions out of the feature variations and leaves
// those on the other axes.
TEST(DesignSpace, DeletingAnAxisAfterAGlobalOneTakesItsOwnConditions) {
  auto f = testing::ImportFontFile(testing::kDejaVuSans);
  ASSERT_TRUE(f);
  TFontContainer& font = *f->Font;
  TOpenTypeFeatureSet& fs = dynamic_cast<TImportedLayout&>(font.FeatureSet()).FeatureSet;
  TVariationAxis& ital = Axis(font, -1, true, "ital", 0, 0, 1);
  Axis(font, -1, false, "wght", 100, 400, 900);
  TVariationAxis& wdth = Axis(font, -1, false, "wdth", 75, 100, 100);
  TVarConditions& conditions = fs.Variations().AddVariation()->Conditions();
  conditions.AddConditionUser(&ital, 0.5, 1);
  conditions.AddConditionUser(&font.VariationAxes()[1], 600, 900);
  conditions.AddConditionUser(&wdth, 75, 90);
  ASSERT_EQ(font.VariationAxes()[1].LocationIndex, 0);

  font.DeleteVariationAxis(1);  // wght: list place 1, location index 0
  ASSERT_EQ(conditions.Count(), 2);
  EXPECT_EQ(conditions[0]->Axis(), &ital);
  EXPECT_EQ(conditions[1]->Axis(), &wdth);
}

// One used weight axis, a bold master, and a glyph with a layer at each master.
struct TwoMasters {
  TFontContainer font;
  TFontMaster* bold = nullptr;
  TGlyphContainer* glyph = nullptr;
  TwoMasters() {
    Axis(font, -1, false, "wght", 400, 400, 900);
    bold = &font.FontMasters().AddMaster(testing::Tuple({1}));
    bold->SetName(u"Bold");
    glyph = &font.AddGlyph(u"a");
    testing::AddSquare(glyph->MainOutline(), 0, 100);
    glyph->MainLayer().Metrics().InitAW(200);
    TGlyphLayerMaster& b = glyph->Layers().AddMaster(bold);
    testing::AddSquare(b.Outline(), 0, 300);
    b.Metrics().InitAW(400);
  }
};

TEST(DesignSpace, MastersDeletedOrMadeTheDefault) {
  {
    TwoMasters f;
    TFontMaster* old = f.font.FontMasters().DefaultMaster();
    TFontMaster& middle = f.font.FontMasters().AddMaster(testing::Tuple({0.5}));
    f.font.ForceDefault(middle);
    EXPECT_EQ(f.font.FontMasters().DefaultMaster(), &middle);
    TGlyphLayerMaster* layer = f.glyph->Layers().FindByMaster(&middle);
    ASSERT_NE(layer, nullptr);
    EXPECT_DOUBLE_EQ(layer->Metrics().ValueAW(), 300);  // interpolated between the two
    EXPECT_NE(f.glyph->Layers().FindByMaster(old), nullptr);
  }
  {
    TwoMasters f;
    EXPECT_THROW(f.font.DeleteMaster(2), EListError);
    f.font.DeleteMaster(1);
    EXPECT_EQ(f.font.FontMasters().Count(), 1);
    EXPECT_EQ(f.glyph->Layers().Count(), 1);
  }
  {
    TwoMasters f;
    f.font.ForceSingleInstance();
    EXPECT_EQ(f.glyph->Layers().Count(), 1);
    EXPECT_EQ(f.glyph->Layers()[0].Master(), f.font.FontMasters().DefaultMaster());
  }
}

// The current layer: made the default master by ForceDefaultInstance (which selects the default
// instance and leaves the others' selection), MastersChanged and the operations that free masters; a location of its own follows every axis added, deleted and moved.
TEST(DesignSpace, TheCurrentLayerFollowsTheDesignSpace) {
  {
    TFontContainer font;  // a static font: its default instance is included
    EXPECT_EQ(font.LayerInstance().Layer(), font.FontMasters().DefaultMaster());
    TVarInstance& inst = font.ForceDefaultInstance();
    EXPECT_TRUE(inst.Include);
    EXPECT_TRUE(inst.Selected);
    EXPECT_EQ(inst.SubfamilyNameID, 17);
    EXPECT_EQ(inst.PostScriptNameID, 6);
    EXPECT_EQ(&font.ForceDefaultInstance(), &inst);  // found, not made again
    EXPECT_EQ(font.VarInstances().Count(), 1);
  }
  TwoMasters f;
  TVarInstance& bold = f.font.AddVarInstance();
  bold.Coordinates.SetItem(0, 900);
  bold.Selected = true;
  TVarInstance& def = f.font.ForceDefaultInstance();
  EXPECT_FALSE(def.Include);  // a variable font's
  EXPECT_TRUE(def.Selected);
  EXPECT_TRUE(bold.Selected);  // another instance keeps its selection
  EXPECT_EQ(Coordinates(def.Coordinates), (std::vector<float>{400}));
  TBaseLayerInstance& current = f.font.LayerInstance();
  EXPECT_EQ(current.Layer(), f.font.FontMasters().DefaultMaster());
  current.SetLayer(f.bold);
  f.font.MastersChanged();
  EXPECT_EQ(current.Layer(), f.font.FontMasters().DefaultMaster());
  // A location of its own: appended and global axes, a move between used axes and a deletion.
  current.SetInstance(testing::Tuple({0.5}));
  Axis(f.font, -1, false, "wdth", 75, 100, 100);
  EXPECT_EQ(current.Layer()->Tuple().Items(), (std::vector<double>{0.5, 0}));
  Axis(f.font, -1, true, "ital", 0, 0, 1);
  EXPECT_EQ(current.Layer()->Tuple().Count(), 2);
  current.SetInstance(testing::Tuple({0.5, -1}));
  f.font.MoveVariationAxis(0, 1);  // wdth, wght, ital
  EXPECT_EQ(current.Layer()->Tuple().Items(), (std::vector<double>{-1, 0.5}));
  f.font.DeleteVariationAxis(0);
  EXPECT_EQ(current.Layer()->Tuple().Items(), (std::vector<double>{0.5}));
  EXPECT_TRUE(current.OwnsLayer());
  // Deleting the master it stands on leaves it on the default master.
  current.SetLayer(f.bold);
  f.font.DeleteMaster(1);
  EXPECT_EQ(current.Layer(), f.font.FontMasters().DefaultMaster());
  f.font.ClearAll();
  EXPECT_EQ(current.Layer(), f.font.FontMasters().DefaultMaster());
}

// Assign takes the source's current layer: its master by name, or its location.
TEST(DesignSpace, AssignKeepsTheCurrentLayer) {
  TwoMasters f;
  f.font.FontMasters().DefaultMaster()->SetName(u"Regular");
  f.font.LayerInstance().SetLayer(f.bold);
  TFontContainer copy;
  copy.Assign(f.font);
  ASSERT_NE(copy.LayerInstance().Layer(), nullptr);
  EXPECT_NE(copy.LayerInstance().Layer(), f.bold);
  EXPECT_EQ(copy.LayerInstance().Layer(), &copy.FontMasters()[1]);
  EXPECT_EQ(Ascii(copy.LayerInstance().Layer()->Name()), "Bold");
  // An interpolated location stays at its tuple, owned by the copy (and names no unnamed master).
  f.bold->SetName(u"");
  f.font.LayerInstance().SetInstance(testing::Tuple({0.25}));
  copy.Assign(f.font);
  EXPECT_TRUE(copy.LayerInstance().OwnsLayer());
  EXPECT_EQ(copy.LayerInstance().Layer()->Tuple().Items(), (std::vector<double>{0.25}));
}

// A project saved while the current layer stands off the masters, at a position inside a larger
// stream: read back from that position, the masters and named instances stand where they stood,
// the current layer is the default master, and the default master and the named instance at its
// coordinates are selected (the first instance when none stands there).
TEST(DesignSpace, AProjectStreamLoadsOnItsDefaultMasterAndInstance) {
  for (bool defaultInstance : {true, false}) {
    SCOPED_TRACE(defaultInstance);
    TwoMasters f;
    f.font.FontMasters().DefaultMaster()->RecalcCoordinates();  // at wght 400 (its axis came after it)
    TVarInstance& bold = f.font.AddVarInstance();
    bold.Coordinates.SetItem(0, 900);
    bold.StyleName.SetDefaultName(u"Bold");
    if (defaultInstance) f.font.AddVarInstance().StyleName.SetDefaultName(u"Regular");  // at 400, not first
    f.font.LayerInstance().SetInstance(testing::Tuple({0.3}));
    f.font.VarInstances().ClearSelection();
    f.font.FontMasters().ClearSelection();
    TMemoryStream s;
    for (int i = 0; i < 13; ++i) WriteByte(s, 0x5A);
    f.font.SaveToProjectStreamEx(s);
    s.SetPosition(13);
    std::unique_ptr<TFontContainer> loaded = TFontContainer::LoadFromProjectStreamEx(s);
    ASSERT_EQ(loaded->FontMasters().Count(), 2);
    EXPECT_EQ(loaded->FontMasters()[1].Tuple().Items(), (std::vector<double>{1}));
    TFontMaster* master = loaded->FontMasters().DefaultMaster();
    EXPECT_EQ(loaded->LayerInstance().Layer(), master);
    EXPECT_TRUE(master->Selected);
    EXPECT_FALSE(loaded->FontMasters()[1].Selected);
    ASSERT_EQ(loaded->VarInstances().Count(), defaultInstance ? 2 : 1);
    EXPECT_EQ(Coordinates(loaded->VarInstances()[0].Coordinates), (std::vector<float>{900}));
    EXPECT_EQ(loaded->VarInstances()[0].Selected, !defaultInstance);
    if (defaultInstance) {
      EXPECT_TRUE(loaded->VarInstances()[1].Selected);
      EXPECT_EQ(Ascii(loaded->VarInstances()[1].StyleName.DefaultName()), "Regular");
    }
  }
}

TEST(DesignSpace, LayerNames) {
  TwoMasters f;
  TVarInstance& semi = f.font.AddVarInstance();
  semi.Coordinates.SetItem(0, 650);
  semi.StyleName.SetDefaultName(u"Semi");
  EXPECT_EQ(Ascii(f.font.GetLayerName(*f.bold)), "Bold");
  EXPECT_EQ(Ascii(f.font.GetLayerName(TLayerInterpolated(testing::Tuple({0.5})))), "Semi");
  EXPECT_EQ(Ascii(f.font.GetLayerName(TLayerInterpolated(testing::Tuple({0.2})))), "wght 500");
  EXPECT_EQ(Ascii(f.font.GetLayerName(TLayerInterpolated(testing::Tuple({1})))), "Bold");  // the master there
}

std::vector<std::string> InstanceLines(const TVarInstances& aInstances) {
  std::vector<std::string> out;
  for (int32_t i = 0; i < aInstances.Count(); ++i) {
    std::string line;
    for (float c : aInstances[i].Coordinates) line += (line.empty() ? "" : " ") + testing::DumpNumber(c);
    out.push_back(line + "|" + Ascii(aInstances[i].StyleName.DefaultName()));
  }
  return out;
}

TEST(DesignSpace, InstancesFromAxisValues) {
  for (bool fallback : {false, true}) {
    TFontContainer font;
    TVariationAxis& w = Axis(font, -1, false, "wght", 100, 400, 900);
    TVariationAxis& wd = Axis(font, -1, false, "wdth", 75, 100, 100);
    Axis(font, -1, false, "opsz", 8, 12, 72);  // no values: its default, no name part
    font.VariationAxes()[0].axisOrdering = 0, font.VariationAxes()[1].axisOrdering = 1, font.VariationAxes()[2].axisOrdering = 2;
    if (fallback) font.StyleAttributes().ElidedFallbackNames.SetDefaultName(u"Book");
    font.GetDefaultVarInstance();
    font.AddAxisValueLinked(w, 400, 700, u"Regular", true);
    font.AddAxisValue(w, 700, u"Bold", false);
    font.AddAxisValue(wd, 100, u"Normal", true);
    font.AddAxisValue(wd, 75, u"Condensed\t", false);  // a name trimmed of its control characters too
    TVarInstances out(&font.VariationAxes());
    font.GenerateInstancesFromAxisValues(out);
    EXPECT_EQ(InstanceLines(out), (std::vector<std::string>{"400 75 12|Condensed", std::string("400 100 12|") + (fallback ? "Book" : "Regular"),
                                                            "700 75 12|Bold Condensed", "700 100 12|Bold"}));
    const std::pair<int32_t, int32_t> classes[] = {{400, 3}, {400, 5}, {700, 3}, {700, 5}};
    for (int32_t i = 0; i < out.Count(); ++i) {
      EXPECT_EQ(out[i].WeightClass, classes[i].first);
      EXPECT_EQ(out[i].WidthClass, classes[i].second);
      EXPECT_TRUE(out[i].Include);
    }
  }
}

// Inter's STAT records as fontTools reads them give Inter's 18 named instances: their locations
// and style names.
TEST(DesignSpace, InterStatRecordsGiveInterInstances) {
  const char* path = "/usr/share/fonts/truetype/inter-vf/Inter.var.ttf";
  TFontContainer font;
  testing::AddOracleAxes(font, path);
  for (const std::string& l : testing::StatOracle("stat", path)) {
    // value FORMAT FLAGS TAG=V LINKED|NAME
    const size_t bar = l.find('|');
    const std::vector<std::string> w = Words(l.substr(0, bar));
    const std::u16string name = vm::Utf8ToUtf16(l.substr(bar + 1));
    const std::string tag = w[3].substr(0, 4);
    const double value = std::stod(w[3].substr(5));
    TVariationAxis* axis = nullptr;
    ASSERT_TRUE(font.VariationAxes().FindUsedByTag(tag, axis));
    const bool elided = (std::stoi(w[2]) & 2) != 0;
    ASSERT_NE(w[1] == "3" ? font.AddAxisValueLinked(*axis, value, std::stod(w[4]), name, elided)
                          : font.AddAxisValue(*axis, value, name, elided),
              nullptr);
  }
  TVarInstances ours(&font.VariationAxes());
  font.GenerateInstancesFromAxisValues(ours);
  std::vector<std::string> theirs;
  for (const std::string& l : testing::StatOracle("instances", path)) theirs.push_back(l.substr(9));
  // Sorted by coordinates, as the generated list is.
  std::sort(theirs.begin(), theirs.end(), [](const std::string& a, const std::string& b) {
    const std::vector<std::string> x = Words(a.substr(0, a.find('|'))), y = Words(b.substr(0, b.find('|')));
    for (size_t i = 0; i < x.size(); ++i)
      if (std::stod(x[i]) != std::stod(y[i])) return std::stod(x[i]) < std::stod(y[i]);
    return false;
  });
  ASSERT_EQ(theirs.size(), 18u);
  EXPECT_EQ(InstanceLines(ours), theirs);
}

// A glyph "I" as a parallelogram slanted by the italic angle, 100 units wide at x 100, advance 400.
TEST(DesignSpace, CaretOffsetsOfItalicFonts) {
  struct Case {
    const char* what;
    double angle;
    int32_t preset;  // the default master's caret offset before
    bool mapped;
    int32_t offset;  // after
  };
  const Case cases[] = {
      {"italic", -10, 0, true, -50},
      {"upright", 0, 0, true, 0},
      {"an offset there already", -10, 7, true, 7},
      {"no I", -10, 0, false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TFontContainer font;
    TFontMaster& def = *font.FontMasters().DefaultMaster();
    def.MetricsEx().ItalicAngle = c.angle;
    def.Metrics().CaretOffset = c.preset;
    TGlyphContainer& g = font.AddGlyph(u"I");
    const double shift = 700 * std::tan(-c.angle * M_PI / 180);
    TContour& contour = g.MainOutline().Elements().AddPath(bcQuadraticTTF).Contour();
    for (const auto& [x, y] : std::vector<std::pair<double, double>>{{100, 0}, {100 + shift, 700}, {200 + shift, 700}, {200, 0}})
      contour.AddNewPointDouble(x, y, true);
    contour.SetClosed(true);
    g.MainOutline().Changed();
    g.MainLayer().Metrics().InitAW(400);
    if (c.mapped) font.AddCharacter(0x49, g.Index());
    font.CalcCaretOffsets();
    EXPECT_EQ(def.Metrics().CaretOffset, c.offset);
  }
}


// A font of one master with the glyphs "a" (mapped to U+0061) and "b" (not mapped), squares of
// aSize and aSize - 50, "a" tagged red.
void SourceFont(TFontContainer& aFont, double aSize) {
  TFontMaster& def = *aFont.FontMasters().DefaultMaster();
  def.SetName(u"Heavy");
  def.Metrics().CapHeight = 777;
  def.Note = u"drawn later";
  TVarInstance& inst = aFont.ForceDefaultInstance();
  inst.StyleName.SetDefaultName(u"Heavy");
  inst.Include = true;
  TGlyphContainer& a = aFont.AddGlyph(u"a");
  testing::AddSquare(a.MainOutline(), 0, aSize);
  a.MainLayer().Metrics().InitAW(aSize);
  aFont.AddCharacter(0x61, a.Index());
  a.TagObject().SetTagColor(0xFFFF0000);
  TGlyphContainer& b = aFont.AddGlyph(u"b");
  testing::AddSquare(b.MainOutline(), 0, aSize - 50);
  aFont.AddGlyph(u"unknown");
}

double Right(TBaseGlyphLayer& aLayer) { return aLayer.Outline().BoundingBoxInk().Right; }

TEST(DesignSpace, ImportingAnotherFontAsAMaster) {
  TFontContainer source;
  SourceFont(source, 300);
  TFontContainer font;
  Axis(font, -1, false, "wght", 400, 400, 900);
  font.ForceDefaultInstance();  // the font's own default master
  TGlyphContainer& a = font.AddGlyph(u"a");
  testing::AddSquare(a.MainOutline(), 0, 100);
  a.MainLayer().Metrics().InitAW(100);
  font.AddCharacter(0x61, a.Index());
  TGlyphContainer& b = font.AddGlyph(u"b");
  testing::AddSquare(b.MainOutline(), 0, 100);
  TVarCoordinates at;
  at.Add(900);
  TFontMaster& heavy = font.ImportMaster(source, at);
  EXPECT_EQ(Ascii(heavy.Name()), "Heavy");
  EXPECT_DOUBLE_EQ(heavy.Tuple()[0], 1);
  EXPECT_EQ(heavy.Metrics().CapHeight, 777);
  EXPECT_EQ(Ascii(heavy.Note), "drawn later");
  TVarInstance* inst = nullptr;
  ASSERT_TRUE(font.VarInstances().FindByCoordinates(at, inst));
  EXPECT_EQ(Ascii(inst->StyleName.DefaultName()), "Heavy");
  EXPECT_TRUE(inst->Include);
  EXPECT_EQ(font.GlyphCount(), 2);  // "unknown" has no counterpart
  TGlyphLayerMaster* aHeavy = a.Layers().FindByMaster(&heavy);
  TGlyphLayerMaster* bHeavy = b.Layers().FindByMaster(&heavy);
  ASSERT_NE(aHeavy, nullptr);
  ASSERT_NE(bHeavy, nullptr);
  EXPECT_DOUBLE_EQ(Right(*aHeavy), 300);
  EXPECT_DOUBLE_EQ(Right(*bHeavy), 250);  // by name
  EXPECT_DOUBLE_EQ(aHeavy->Metrics().ValueAW(), 300);
  // The tag comes as this font's tag of its colour; the glyph between the masters interpolates.
  ASSERT_GE(aHeavy->TagObject().TagIndex(), 0);
  EXPECT_EQ(aHeavy->TagObject().TagColor(), 0xFFFF0000u);
  const std::unique_ptr<TLayerInstance> middle = a.Layers().InstanceNeededEx(TLayerInterpolated(testing::Tuple({0.5})));
  EXPECT_DOUBLE_EQ(Right(middle->Layer()), 200);

  // A layer with an outline already stays as it is.
  TFontContainer lighter;
  SourceFont(lighter, 500);
  font.ImportMasterData(heavy, lighter, *lighter.FontMasters().DefaultMaster());
  EXPECT_DOUBLE_EQ(Right(*aHeavy), 300);

}

// Into a font without glyphs and without a master of its own the first import brings the source's
// glyphs and mapping, and its master is the font's one, default master. A font with glyphs but no
// master of its own gets the source's master as its default master, and the source's outlines
// where its own glyphs have none. A font made with Init has its master: the source comes as a
// second one and its glyphs go only to glyphs of the same name.
TEST(DesignSpace, TheFirstMasterImportedIntoAnEmptyFontBringsTheGlyphs) {
  TFontContainer source;
  SourceFont(source, 300);
  enum TResult { kTakesGlyphs, kBecomesTheDefault, kSecondMaster };
  const struct {
    const char* what;
    std::function<void(TFontContainer&)> prepare;
    TResult result;
  } cases[] = {
      {"a new font", [](TFontContainer&) {}, kTakesGlyphs},
      {"a new font with an axis", [](TFontContainer& f) { Axis(f, -1, false, "wght", 400, 400, 900); }, kTakesGlyphs},
      {"a cleared font", [](TFontContainer& f) { SourceFont(f, 100); f.ClearAll(); }, kTakesGlyphs},
      {"a font whose masters were emptied", [](TFontContainer& f) { f.FontMasters().ClearFull(); }, kTakesGlyphs},
      {"a new font with glyphs of its own",
       [](TFontContainer& f) {
         Axis(f, -1, false, "wght", 400, 400, 900);
         testing::AddSquare(f.AddGlyph(u"a").MainOutline(), 0, 100);
         f.AddGlyph(u"b");
       },
       kBecomesTheDefault},
      {"a cleared font with glyphs added since",
       [](TFontContainer& f) {
         SourceFont(f, 100);
         f.ClearAll();
         f.AddGlyph(u"b");
       },
       kBecomesTheDefault},
      {"a font made with Init", [](TFontContainer& f) { f.Init(false, 0); }, kSecondMaster},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TFontContainer font;
    c.prepare(font);
    const int32_t glyphs = font.GlyphCount(), masters = font.FontMasters().Count();
    TVarCoordinates at;
    for (int32_t a = 0; a < font.VariationAxes().Used(); ++a) at.Add(900);
    TFontMaster& imported = font.ImportMaster(source, at);
    EXPECT_EQ(Ascii(imported.Name()), "Heavy");
    EXPECT_EQ(imported.Metrics().CapHeight, 777);
    if (c.result == kSecondMaster) {
      EXPECT_EQ(font.GlyphCount(), glyphs);
      EXPECT_EQ(font.FontMasters().Count(), masters + 1);
      EXPECT_NE(font.FontMasters().DefaultMaster(), &imported);
      continue;
    }
    if (c.result == kBecomesTheDefault) {
      EXPECT_EQ(font.GlyphCount(), glyphs);
      ASSERT_EQ(font.FontMasters().Count(), 1);
      EXPECT_EQ(font.FontMasters().DefaultMaster(), &imported);
      EXPECT_EQ(font.LayerInstance().Layer(), &imported);
      TGlyphContainer* a = nullptr;
      TGlyphContainer* b = nullptr;
      // A drawn glyph keeps its outline; an empty one gets the source's.
      if (font.GlyphByName(u"a", a)) EXPECT_DOUBLE_EQ(Right(a->MainLayer()), 100);
      ASSERT_TRUE(font.GlyphByName(u"b", b));
      EXPECT_EQ(b->MainLayer().Master(), &imported);
      EXPECT_DOUBLE_EQ(Right(b->MainLayer()), 250);
      continue;
    }
    ASSERT_EQ(font.GlyphCount(), 3);
    ASSERT_EQ(font.FontMasters().Count(), 1);
    EXPECT_EQ(font.FontMasters().DefaultMaster(), &imported);
    EXPECT_EQ(font.LayerInstance().Layer(), &imported);
    EXPECT_EQ(font.GlyphIndexByCodepoint(0x61), 0);
    EXPECT_DOUBLE_EQ(Right(font.Glyph(0).MainLayer()), 300);
    EXPECT_DOUBLE_EQ(Right(font.Glyph(1).MainLayer()), 250);
    EXPECT_EQ(font.Glyph(0).MainLayer().Master(), &imported);
  }
}

}  // namespace
}  // namespace vm::fe
