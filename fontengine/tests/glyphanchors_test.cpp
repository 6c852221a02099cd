// The anchor store: per glyph, class, side, component and master; compaction, class operations,
// the expected classes of combining marks, the project and undo streams; and anchors of masters
// interpolated at other locations, against fontTools' VariationModel.
#include <gtest/gtest.h>

#include <random>
#include <sstream>

#include "fontengine/layout/featureset.h"
#include "fontengine/tests/sfntfile.h"

namespace vm::fe {
namespace {

class AnchorStore : public ::testing::Test {
 protected:
  TStandaloneLayoutFont font{8};
  TOpenTypeFeatureSet set{font};
  TGlyphAnchors& store = set.Anchors();
  TAnchorClassList& classes = set.AnchorClasses();
  TLayoutGlyph* G(int i) { return font.Glyph(i); }
  void Put(int aGlyph, TAnchorClass* aClass, bool aMark, int aComponent, int16_t aX, int16_t aY, TFontMaster* aMaster = nullptr) {
    TOTGPOSAnchor* a = store.ForceAnchor(G(aGlyph), aClass, aMark, aComponent, aMaster);
    a->fXCoord = aX;
    a->fYCoord = aY;
  }
};

TEST_F(AnchorStore, LookUpAndCompaction) {
  TAnchorClass* top = classes.CreateClass("top");
  Put(1, top, false, 2, 300, 700);  // component 2: two NULL anchors before it
  TOTGPOSAnchor* a = store.FindAnchor(G(1), top, false, 2);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->fXCoord, 300);
  EXPECT_TRUE(store.FindAnchor(G(1), top, false, 0)->fIsNULL);
  EXPECT_EQ(store.FindAnchor(G(1), top, true, 0), nullptr);  // the other side
  EXPECT_EQ(store.FindAnchor(G(1), top, false, 5), nullptr);
  EXPECT_EQ(store.FindAnchorSet(G(1), top, false)->AnchorType(), atBase);
  EXPECT_THROW(store.FindAnchorSet(G(1), top, false)->FindAnchor(5, nullptr), EListError);

  // Deleting the only defined anchor leaves NULL anchors only: the container goes.
  store.DeleteAnchor(G(1), top, false, 2, nullptr);
  EXPECT_EQ(store.ByGlyph(G(1)), nullptr);
  store.ForceAnchor(G(2), top, true, 0)->fIsNULL = true;
  store.CompactAll();
  EXPECT_TRUE(store.IsEmpty());

  // Two cursive subtables give glyph 3 two exits: the one stored last remains.
  Put(3, classes.EntryExitClass(), false, 0, 10, 20);
  Put(3, classes.EntryExitClass(), false, 0, 30, 40);
  EXPECT_EQ(store.FindExit(G(3))->fXCoord, 30);
  EXPECT_EQ(store.FindAnchorSetExit(G(3))->AnchorClassTypeName(), "Exit");
}

TEST_F(AnchorStore, ClassesReplacedAndRanked) {
  TAnchorClass* a = classes.CreateClass("a");
  TAnchorClass* b = classes.CreateClass("b");
  Put(1, a, false, 0, 1, 1);
  Put(1, b, false, 0, 2, 2);
  Put(1, a, true, 0, 3, 3);
  store.ReplaceAnchorClass(a, b);
  // One base-side set of b remains, the one later in the list (it was a's first: b's set came after).
  TVarAnchorSetList& sets = store.ForceByGlyph(G(1));
  ASSERT_EQ(sets.Count(), 2);
  EXPECT_EQ(store.FindAnchor(G(1), b, false, 0)->fXCoord, 2);
  EXPECT_EQ(store.FindAnchor(G(1), b, true, 0)->fXCoord, 3);

  TAnchorClass* top = classes.CreateClass("top");
  TAnchorClass* bottom = classes.CreateClass("bottom");
  TAnchorClass* x1 = classes.CreateClass("x1");
  TAnchorClass* x2 = classes.CreateClass("x2");
  for (TAnchorClass* c : {bottom, top, x2, x1}) {
    Put(4, c, false, 0, 0, 0);
    Put(5, c, true, 0, 0, 0);
  }
  EXPECT_EQ(store.GetBestMarkAnchorClass(G(4), G(5)), top);
  store.DeleteClassReferences(top);
  store.DeleteClassReferences(bottom);
  EXPECT_EQ(store.GetBestMarkAnchorClass(G(4), G(5)), x1);  // equal importance: the lower id
  EXPECT_EQ(store.GetBestMarkAnchorClass(G(4), G(6)), nullptr);
  // The last base-side class when none has a mark side on the glyph; else the first that has.
  EXPECT_EQ(store.GetMarkAnchorClassesFallback(G(4)).Base, x1);
  EXPECT_EQ(store.GetMarkAnchorClassesFallback(G(4)).Mark, nullptr);
  Put(4, x2, true, 0, 0, 0);
  EXPECT_EQ(store.GetMarkAnchorClassesFallback(G(4)).Base, x2);
  EXPECT_EQ(store.GetMarkAnchorClassesFallback(G(4)).Mark, x2);
  EXPECT_TRUE(store.GlyphHasMarkAnchors(G(5)));
  EXPECT_FALSE(store.GlyphHasMarkAnchors(G(6)));
}

TEST_F(AnchorStore, ExpectedClassesOfCombiningMarks) {
  TAnchorClass* top = classes.CreateClass("top");
  TAnchorClass* bottom = classes.CreateClass("bottom");
  TAnchorClass* ogonek = classes.CreateClass("ogonek");
  struct Case {
    int32_t cp;
    TAnchorClass *base, *mark;
  } cases[] = {
      {0x0301, top, top},        {0x0323, bottom, bottom}, {0x0327, nullptr, nullptr},  // no "cedilla" class
      {0x0328, nullptr, ogonek}, {0x0041, nullptr, nullptr}, {0x0903, nullptr, nullptr},  // a spacing mark
  };
  for (const Case& c : cases) {
    const TMarkAnchorClasses m = classes.GetMarkAnchorClasses(c.cp);
    EXPECT_EQ(m.Base, c.base) << std::hex << c.cp;
    EXPECT_EQ(m.Mark, c.mark) << std::hex << c.cp;
  }
  TAnchorClass* cedilla = classes.ForceClass("cedilla");
  EXPECT_EQ(classes.GetMarkAnchorClasses(0x0327).Base, cedilla);
  EXPECT_EQ(classes.ForceClass("cedilla"), cedilla);
  EXPECT_EQ(classes.FindClassByIndex(-1), classes.EntryExitClass());
  EXPECT_EQ(classes.CreateUniqueClass()->Name(), "Anchor_1");
}

TEST_F(AnchorStore, ProjectStreamRoundTrip) {
  TAnchorClass* top = classes.CreateClass("top");
  classes.CreateClass("bottom");
  Put(2, top, false, 1, 250, 700);
  Put(2, classes.EntryExitClass(), true, 0, -5, 12);
  Put(6, classes.Items(1), true, 0, 40, -30);
  classes.RebuildIds();
  TMemoryStream s;
  classes.SaveToStreamQS14(s);
  store.SaveToProjectStream(s);

  TStandaloneLayoutFont other(8);
  TOpenTypeFeatureSet copy(other);
  s.SetPosition(0);
  copy.AnchorClasses().LoadFromStreamQS14(s);
  copy.Anchors().LoadFromStreamQS14(s);
  EXPECT_EQ(s.Position(), s.Size());
  ASSERT_EQ(copy.AnchorClasses().Count(), 2);
  EXPECT_EQ(copy.AnchorClasses().Items(0)->Name(), "top");
  const TOTGPOSAnchor* a = copy.Anchors().FindAnchor(other.Glyph(2), copy.AnchorClasses().Items(0), false, 1);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->fXCoord, 250);
  EXPECT_EQ(a->fYCoord, 700);
  EXPECT_TRUE(copy.Anchors().FindAnchor(other.Glyph(2), copy.AnchorClasses().Items(0), false, 0)->fIsNULL);
  EXPECT_EQ(copy.Anchors().FindEntry(other.Glyph(2))->fYCoord, 12);
  EXPECT_EQ(copy.Anchors().FindAnchor(other.Glyph(6), copy.AnchorClasses().Items(1), true, 0)->fYCoord, -30);

  // A class id outside the list stops the read.
  TMemoryStream bad;
  WriteInteger(bad, 1), WriteInteger(bad, 2), WriteInteger(bad, 1), WriteInteger(bad, 7), WriteBoolean(bad, false), WriteInteger(bad, 0);
  bad.SetPosition(0);
  EXPECT_THROW(copy.Anchors().LoadFromStreamQS14(bad), EListError);
  // Counts beyond the bytes left are held to them.
  TMemoryStream huge;
  WriteInteger(huge, 0x7FFFFFFF);
  huge.SetPosition(0);
  copy.Anchors().LoadFromStreamQS14(huge);
  EXPECT_TRUE(copy.Anchors().IsEmpty());
}

TEST_F(AnchorStore, UndoStreamHoldsGlyphsPendingDeletion) {
  TAnchorClass* top = classes.CreateClass("top");
  Put(1, top, false, 0, 1, 2);
  Put(2, top, false, 0, 3, 4);
  TMemoryStream none;
  store.SaveToUndoStream(none);
  EXPECT_EQ(none.Bytes(), (std::vector<uint8_t>{0, 0, 0, 0}));
  font.GlyphAt(2).fDeletePending = true;
  classes.RebuildIds();
  TMemoryStream undo;
  store.SaveToUndoStream(undo);
  store.DeleteMarkedGlyphs();
  EXPECT_EQ(store.Count(), 1);
  undo.SetPosition(0);
  store.LoadFromUndoStream(undo);
  EXPECT_EQ(store.Count(), 2);
  EXPECT_EQ(store.FindAnchor(G(2), top, false, 0)->fXCoord, 3);
}

TEST_F(AnchorStore, CompositeGlyphsTakeTheirComponentsAnchors) {
  TAnchorClass* top = classes.CreateClass("top");
  Put(1, top, false, 0, 250, 700);   // the base component
  Put(1, top, false, 1, 260, 710);
  Put(2, top, true, 0, 0, 500);      // a mark side is not copied
  Put(1, classes.EntryExitClass(), false, 0, 500, 0);
  store.ForceAnchor(G(5), top, false, 1)->Lock(true);  // a locked target is unlocked and replaced
  store.AssignKnownBaseMarks(G(1), G(5), 1, 100, -20, nullptr);
  store.AssignKnownCursiveExit(G(1), G(5), 100, -20, nullptr);
  const TOTGPOSAnchor* a = store.FindAnchor(G(5), top, false, 1);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->fXCoord, 350);
  EXPECT_EQ(a->fYCoord, 680);
  EXPECT_TRUE(a->AutoAttach());
  EXPECT_FALSE(a->Locked());
  EXPECT_EQ(store.FindAnchor(G(5), top, false, 2)->fXCoord, 360);
  EXPECT_TRUE(store.FindAnchor(G(1), top, false, 0)->UsedBy());
  EXPECT_EQ(store.FindAnchorSet(G(5), top, true), nullptr);
  EXPECT_EQ(store.FindExit(G(5))->fXCoord, 600);
  store.AssignKnownCursiveEntry(G(1), G(5), 0, 0, nullptr);  // no entry: nothing
  EXPECT_EQ(store.FindEntry(G(5)), nullptr);

  // A mark glyph placed as component 1 of glyph 6 brings its base-side anchors along.
  TAnchorClass* above = classes.CreateClass("above");
  Put(6, top, false, 1, 400, 900);       // where the mark sits on the composite
  Put(2, above, false, 0, 10, 800);      // the mark's own base side (for stacking)
  store.AssignKnownMarkMarksCool(G(2), G(6), top, 1);  // offset (400, 400) from its mark side
  const TOTGPOSAnchor* stacked = store.FindAnchor(G(6), above, false, 1);
  ASSERT_NE(stacked, nullptr);
  EXPECT_EQ(stacked->fXCoord, 410);
  EXPECT_EQ(stacked->fYCoord, 1200);
  // Without the target's anchor at that component nothing is copied.
  store.AssignKnownMarkMarksCool(G(2), G(6), top, 3);
  EXPECT_EQ(store.FindAnchor(G(6), above, false, 3), nullptr);
}

// ---- masters ----

TVarTuple Tuple(std::initializer_list<double> aValues) {
  TVarTuple t;
  for (double v : aValues) t.Add(v);
  return t;
}

std::string Oracle(const std::string& aJson) {
  return vm::testing::RunCommand("/usr/bin/python3 " +
                                 vm::testing::ShellQuote(vm::testing::SourcePath("fontengine/tests/fixtures/shaping_oracle.py").string()) +
                                 " interpolate " + vm::testing::ShellQuote(aJson));
}

class AnchorMasters : public AnchorStore {
 protected:
  TVariationAxes axes;
  TFontMasters masters{axes};
  TAnchorClass* top = nullptr;
  AnchorMasters() {
    auto& w = axes.AddAxis("wght");
    w.minValue = 100, w.defaultValue = 400, w.maxValue = 900;
    auto& d = axes.AddAxis("wdth");
    d.minValue = 50, d.defaultValue = 100, d.maxValue = 200;
    store.SetMasters(&masters);
    top = classes.CreateClass("top");
  }
  // The anchor of glyph 1 at a location.
  std::pair<int, int> At(const TVarTuple& aTuple) {
    TLayerInterpolated layer(aTuple);
    auto instance = store.InstanceNeededEx(G(1), top, false, &layer);
    const TOTGPOSAnchor* a = instance->Layer().Anchors().FindAnchor(0);
    return a && !a->fIsNULL ? std::make_pair(int(a->fXCoord), int(a->fYCoord)) : std::make_pair(-9999, -9999);
  }
};

TEST_F(AnchorMasters, InterpolatedAnchorsEqualFontToolsVariationModel) {
  std::mt19937 rnd(5);
  auto coord = [&] { return static_cast<int16_t>(rnd() % 1000) - 300; };
  // Two masters on one axis, three on one axis, four on two axes with a corner, and three on one
  // axis with one between the default and the far end (whose region ends at the far master).
  const std::vector<std::vector<std::vector<double>>> layouts = {
      {{0, 0}, {1, 0}}, {{0, 0}, {1, 0}, {-1, 0}}, {{0, 0}, {1, 0}, {0, 1}, {1, 1}}, {{0, 0}, {0.5, 0}, {1, 0}}};
  const std::vector<std::vector<double>> at = {{0.5, 0},  {0.25, 0}, {-0.5, 0}, {0.5, 0.5}, {0.25, 0.75},
                                               {1, 1},    {0, 0},    {0.75, 0}};  // exact in binary
  for (int round = 0; round < 16; ++round) {
    const auto& layout = layouts[static_cast<size_t>(round) % layouts.size()];
    store.Clear();
    masters.ClearFull();
    std::string json = "{\"axes\":2,\"masters\":[", anchors, locations;
    std::vector<TFontMaster*> made;
    for (size_t m = 0; m < layout.size(); ++m) {
      TFontMaster& master = m == 0 ? masters.AddDefault() : masters.AddMaster(Tuple({layout[m][0], layout[m][1]}));
      const int16_t x = coord(), y = coord();
      Put(1, top, false, 0, x, y, &master);
      json += std::string(m ? "," : "") + "[" + std::to_string(layout[m][0]) + "," + std::to_string(layout[m][1]) + "]";
      anchors += std::string(m ? "," : "") + "[" + std::to_string(x) + "," + std::to_string(y) + "]";
    }
    for (size_t i = 0; i < at.size(); ++i)
      locations += std::string(i ? "," : "") + "[" + std::to_string(at[i][0]) + "," + std::to_string(at[i][1]) + "]";
    json += "],\"anchors\":[" + anchors + "],\"at\":[" + locations + "]}";
    std::istringstream expected(Oracle(json));
    for (const auto& loc : at) {
      const bool inside = layout.size() == 4 || loc[1] == 0;  // one-axis layouts: on that axis
      int x = 0, y = 0;
      ASSERT_TRUE(expected >> x >> y) << json;
      if (!inside) continue;
      EXPECT_EQ(At(Tuple({loc[0], loc[1]})), std::make_pair(x, y)) << json << " at " << loc[0] << "," << loc[1];
    }
  }
}

// Masters at 0, 0.5 and 1 holding 0, 100 and 100: the intermediate master's region ends at the far
// master, so the value stays 100 from the intermediate master on (as fontTools' variation model
// gives it); a master reinterpolated from the others takes what they give there.
TEST_F(AnchorMasters, AnIntermediateMasterBoundsTheRegionsAroundIt) {
  TFontMaster& def = masters.AddDefault();
  TFontMaster& mid = masters.AddMaster(Tuple({0.5, 0}));
  TFontMaster& far = masters.AddMaster(Tuple({1, 0}));
  Put(1, top, false, 0, 0, 700, &def);
  Put(1, top, false, 0, 100, 760, &mid);
  Put(1, top, false, 0, 100, 900, &far);
  const struct {
    double At;
    std::pair<int, int> Anchor;
  } cases[] = {{0, {0, 700}},   {0.25, {50, 730}},  {0.5, {100, 760}}, {0.75, {100, 830}},
               {1, {100, 900}}, {1.5, {100, 1040}}, {-0.5, {0, 700}}};  // extrapolated past the far master
  for (const auto& c : cases) EXPECT_EQ(At(Tuple({c.At, 0})), c.Anchor) << c.At;
  // The intermediate master as the others give it: halfway between 0 and 100, and 700 and 900.
  TVarAnchorLayers& layers = store.FindAnchorSet(G(1), top, false)->AnchorsLayers();
  layers.Reinterpolate(&mid);
  EXPECT_EQ(store.FindAnchor(G(1), top, false, 0, &mid)->fXCoord, 50);
  EXPECT_EQ(store.FindAnchor(G(1), top, false, 0, &mid)->fYCoord, 800);
  EXPECT_FALSE(layers.Items(1).Ignore());
  // A disabled master is interpolated, not read.
  Put(1, top, false, 0, 100, 760, &mid);
  mid.SetEnabled(false);
  const auto instance = store.InstanceNeededEx(G(1), top, false, &mid);
  const TOTGPOSAnchor* a = instance->Layer().Anchors().FindAnchor(0);
  EXPECT_EQ(std::make_pair(int(a->fXCoord), int(a->fYCoord)), std::make_pair(50, 800));
  mid.SetEnabled(true);
  // Masters by their place in the list.
  EXPECT_EQ(layers.FindByMasterIndex(2), &layers.Items(2));
  EXPECT_EQ(layers.FindByMasterIndex(3), nullptr);
  EXPECT_THROW(layers.ForceMasterByIndex(3), EListError);
  layers.DeleteMaster(&mid);
  EXPECT_EQ(layers.FindByMasterIndex(1), nullptr);
  TVarAnchorLayerPrimary* forced = &layers.ForceMasterByIndex(1);
  EXPECT_EQ(forced, layers.FindByMasterIndex(1));
  EXPECT_EQ(layers.FindByMasterIndex(1)->Anchors().Count(), 0);
  // ForceIntersections gives the intermediate master what the others give there.
  layers.DeleteMaster(&mid);
  layers.ForceIntersections();
  EXPECT_EQ(store.FindAnchor(G(1), top, false, 0, &mid)->fXCoord, 50);
  EXPECT_EQ(store.FindAnchor(G(1), top, false, 0, &mid)->fYCoord, 800);
}

TEST_F(AnchorMasters, ImportMasterTakesAnotherFontsAnchorsByGlyphName) {
  TFontMaster& def = masters.AddDefault();
  TFontMaster& bold = masters.AddMaster(Tuple({1, 0}));
  Put(1, top, false, 0, 100, 700, &def);
  Put(3, top, false, 0, 50, 50, &def);
  TStandaloneLayoutFont boldFont(3);  // glyphs 0..2 of the same names: glyph 3 is not there
  TOpenTypeFeatureSet boldSet(boldFont);
  TAnchorClass* boldTop = boldSet.AnchorClasses().CreateClass("top");
  boldSet.Anchors().ForceAnchor(boldFont.Glyph(1), boldTop, false, 0)->fXCoord = 160;
  store.ImportMaster(&bold, boldSet.Anchors(), nullptr);
  EXPECT_EQ(store.FindAnchor(G(1), top, false, 0, &bold)->fXCoord, 160);
  EXPECT_EQ(store.FindAnchor(G(1), top, false, 0, &def)->fXCoord, 100);
  // Glyph 3 got an empty bold layer only, so it still interpolates from its default.
  EXPECT_EQ(store.FindAnchorSet(G(3), top, false)->AnchorsLayers().Count(), 2);
  EXPECT_EQ(At(Tuple({0.5, 0})), std::make_pair(130, 350));
}

TEST_F(AnchorMasters, MastersStoredValuesAndGaps) {
  TFontMaster& def = masters.AddDefault();
  TFontMaster& bold = masters.AddMaster(Tuple({1, 0}));
  Put(1, top, false, 0, 100, 700, &def);
  // Only the default holds the anchor: every location gives its value.
  EXPECT_EQ(At(Tuple({0.7, 0})), std::make_pair(100, 700));
  // A master whose layer holds only NULL anchors is interpolated like a location without one.
  store.ForceAnchor(G(1), top, false, 0, &bold)->fIsNULL = true;
  EXPECT_EQ(At(bold.Tuple()), std::make_pair(100, 700));
  Put(1, top, false, 0, 160, 740, &bold);
  EXPECT_EQ(At(bold.Tuple()), std::make_pair(160, 740));  // a master's own values
  EXPECT_EQ(At(Tuple({0.5, 0})), std::make_pair(130, 720));
  EXPECT_EQ(At(Tuple({1.5, 0})), std::make_pair(190, 760));  // extrapolated beyond the master
  // Reinterpolating the bold master forgets its own values; the default's own stay.
  store.FindAnchorSet(G(1), top, false)->AnchorsLayers().Reinterpolate(&bold);
  EXPECT_EQ(store.FindAnchor(G(1), top, false, 0, &bold)->fXCoord, 100);
  store.FindAnchorSet(G(1), top, false)->AnchorsLayers().Reinterpolate(&def);
  EXPECT_EQ(store.FindAnchor(G(1), top, false, 0, &def)->fXCoord, 100);

  // An anchor NULL in the default but defined in a master is absent everywhere else.
  Put(2, top, false, 0, 5, 5, &bold);
  store.ForceAnchor(G(2), top, false, 0, &def)->fIsNULL = true;
  TLayerInterpolated mid(Tuple({0.5, 0}));
  EXPECT_TRUE(store.InstanceNeededEx(G(2), top, false, &mid)->Layer().Anchors().FindAnchor(0)->fIsNULL);
  // A glyph without the set gives an empty layer.
  EXPECT_EQ(store.InstanceNeededEx(G(3), top, false, &mid)->Layer().Anchors().Count(), 0);

  TVarAnchorLayers& layers = store.FindAnchorSet(G(1), top, false)->AnchorsLayers();
  int32_t v = 0;
  EXPECT_TRUE(layers.SameX(0, v));  // after the reinterpolation both masters say 100
  EXPECT_EQ(v, 100);
  Put(1, top, false, 0, 120, 700, &bold);
  EXPECT_FALSE(layers.SameX(0, v));
  EXPECT_EQ(v, 100);
  EXPECT_TRUE(layers.SameY(0, v));
  EXPECT_EQ(v, 700);
  EXPECT_EQ(layers.ContainsMasterMarkedForDeletion(), 0);
  bold.MarkForDeletion();
  EXPECT_EQ(layers.ContainsMasterMarkedForDeletion(), 1);
  EXPECT_EQ(TVarAnchorLayers(&masters).ContainsMasterMarkedForDeletion(), 2);

  // The undo of a master's deletion gives its layers back.
  Put(4, top, true, 0, 1, 1, &bold);
  classes.RebuildIds();
  TMemoryStream undo;
  store.SaveToUndoStreamMasters(undo);
  // Deleting the only master a set has removes the set and then the container.
  store.DeleteMaster(&bold);
  EXPECT_EQ(store.ByGlyph(G(4)), nullptr);
  EXPECT_NE(store.ByGlyph(G(1)), nullptr);
  EXPECT_EQ(store.FindAnchor(G(1), top, false, 0, &bold), nullptr);
  undo.SetPosition(0);
  store.LoadFromUndoStreamMasters(undo);
  EXPECT_EQ(undo.Position(), undo.Size());
  EXPECT_EQ(store.FindAnchor(G(4), top, true, 0, &bold)->fXCoord, 1);
  EXPECT_EQ(store.FindAnchor(G(1), top, false, 0, &bold)->fXCoord, 120);
  EXPECT_EQ(store.FindAnchor(G(1), top, false, 0, &def)->fXCoord, 100);
}

}  // namespace
}  // namespace vm::fe
