// The layout parts of the container's undo records: each closes its record (a probe layout), and,
// on Debian's DejaVu Sans imported for editing, an axis deletion undone puts the feature-variation
// conditions on that axis back where they stood.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fontengine/import/importedlayout.h"
#include "fontengine/tests/containerfixtures.h"
#include "fontengine/tests/importedfont.h"

namespace vm::fe {
namespace {

// Writes a tag for each undo part it is asked for and checks it back when reading.
struct TUndoProbe : testing::TFeatureSetStub {
  std::vector<std::string> Read;
  void SaveToUndoStream(TStream& aStream) override { WriteInteger(aStream, 11); }
  void LoadFromUndoStream(TStream& aStream) override { Read.push_back("glyphs " + std::to_string(ReadInteger(aStream))); }
  void SaveToUndoStreamMasters(TStream& aStream) override { WriteInteger(aStream, 22); }
  void LoadFromUndoStreamMasters(TStream& aStream) override { Read.push_back("masters " + std::to_string(ReadInteger(aStream))); }
  void SaveToUndoStreamAxis(TStream& aStream) override { WriteInteger(aStream, 33); }
  void LoadFromUndoStreamAxis(TStream& aStream) override { Read.push_back("axes " + std::to_string(ReadInteger(aStream))); }
};

TEST(ContainerUndo, TheLayoutPartsCloseTheirRecords) {
  TFontContainer font;
  font.Init(false, 0);
  auto probe = std::make_unique<TUndoProbe>();
  TUndoProbe& p = *probe;
  font.SetFeatureSet(std::move(probe));
  TMemoryStream glyphs, masters, axes;
  font.SaveOTLFMarkedForDeletion(glyphs);
  font.SaveToUndoStreamMasters(masters);
  font.SaveToUndoStreamAxis(axes);
  for (TMemoryStream* s : {&glyphs, &masters, &axes}) s->SetPosition(0);
  font.LoadKerningPairsUndo(glyphs);
  font.LoadFromUndoStreamMasters(masters);
  font.LoadFromUndoStreamAxis(axes);
  EXPECT_EQ(p.Read, (std::vector<std::string>{"glyphs 11", "masters 22", "axes 33"}));
  for (TMemoryStream* s : {&glyphs, &masters, &axes}) EXPECT_EQ(s->Position(), s->Size());
}

TEST(ContainerUndo, AxisDeletionOfTheFeatureVariationsUndone) {
  auto f = testing::ImportFontFile(testing::kDejaVuSans);
  ASSERT_TRUE(f);
  TFontContainer& font = *f->Font;
  TOpenTypeFeatureSet& fs = dynamic_cast<TImportedLayout&>(font.FeatureSet()).FeatureSet;
  TVariationAxis& wght = font.VariationAxes().AddAxis("wght");
  TVariationAxis& wdth = font.VariationAxes().AddAxis("wdth");
  font.VariationAxes().RebuildIds();
  // Conditions on the axis to go at the start, in the middle and at the end of their lists.
  TVarConditions& first = fs.Variations().AddVariation()->Conditions();
  first.AddConditionUser(&wdth, 75, 87.5);
  first.AddConditionUser(&wght, 600, 900);
  first.AddConditionUser(&wdth, 90, 100);
  TVarConditions& second = fs.Variations().AddVariation()->Conditions();
  second.AddConditionUser(&wght, 100, 300);
  TVarConditions& third = fs.Variations().AddVariation()->Conditions();
  third.AddConditionUser(&wght, 400, 500);
  third.AddConditionUser(&wdth, 50, 60);
  auto describe = [&] {
    std::string s;
    for (TOpenTypeFeatureVariation* v : fs.Variations()) {
      for (TVarCondition* c : v->Conditions())
        s += c->Axis()->AxisTag + " " + std::to_string(c->MinValue()) + ".." + std::to_string(c->MaxValue()) + "; ";
      s += "| ";
    }
    return s;
  };
  const std::string before = describe();

  wdth.MarkedForDeletion = true;
  TMemoryStream undo;
  font.SaveToUndoStreamAxis(undo);
  fs.Variations().DeleteVariationAxis(wdth.ItemIndex);
  EXPECT_EQ(describe(), "wght 600.000000..900.000000; | wght 100.000000..300.000000; | wght 400.000000..500.000000; | ");
  undo.SetPosition(0);
  font.LoadFromUndoStreamAxis(undo);
  EXPECT_EQ(undo.Position(), undo.Size());  // the layout's part is the record's last
  EXPECT_EQ(describe(), before);

  // No axis marked: an empty count per variation, and nothing changes on reading.
  wdth.MarkedForDeletion = false;
  TMemoryStream none;
  font.SaveToUndoStreamAxis(none);
  none.SetPosition(0);
  font.LoadFromUndoStreamAxis(none);
  EXPECT_EQ(describe(), before);
}

TEST(ContainerUndo, WithoutLayoutTheRecordsHoldNoLayoutPart) {
  TFontContainer font;
  font.Init(false, 0);
  TMemoryStream undo;
  font.SaveOTLFMarkedForDeletion(undo);
  EXPECT_EQ(undo.Size(), 0);
  TMemoryStream masters;
  font.SaveToUndoStreamMasters(masters);
  masters.SetPosition(0);
  font.LoadFromUndoStreamMasters(masters);
  EXPECT_EQ(masters.Position(), masters.Size());
}

// A glyph's layers of a deleted master come back from the masters' undo record as they were,
// without reporting a change (the undo's own bracket reports what it restores), and the glyph
// then interpolates over them again (not with the interpolation made without them).
TEST(ContainerUndo, LayersRestoredFromTheMastersRecordReportNothingAndInterpolateAgain) {
  TFontContainer font;
  font.Init(false, 0);
  const std::vector<TFontMaster*> masters = testing::AddWeightMasters(font, 100, 400, 900, {0.5, 1});
  TFontMaster& bold = *masters[1];
  TGlyphContainer& g = font.AddGlyph(u"a");
  testing::AddSquare(g.MainOutline(), 0, 100);
  testing::AddSquare(g.Layers().ForceMaster(masters[0], false).Outline(), 0, 140);
  TGlyphLayerMaster& boldLayer = g.Layers().ForceMaster(&bold, false);
  testing::AddSquare(boldLayer.Outline(), 0, 200);
  boldLayer.TagObject().SetTagColor(0xFFFF0000u);
  const TLayerInterpolated between(testing::Tuple({0.75}));
  EXPECT_DOUBLE_EQ(g.BoundingBoxInk(between).Right, 170);
  bold.MarkForDeletion();
  TMemoryStream undo;
  g.Layers().SaveToUndoStreamMasters(undo);
  font.BeginUpdate();
  g.Layers().DeleteMaster(&bold);
  font.EndUpdate(false);
  ASSERT_EQ(g.Layers().Count(), 2);
  EXPECT_DOUBLE_EQ(g.BoundingBoxInk(between).Right, 100);  // past the semibold layer's region

  g.ResetStates();
  undo.SetPosition(0);
  g.Layers().LoadFromUndoStreamMasters(undo);
  ASSERT_EQ(g.Layers().Count(), 3);
  EXPECT_EQ(g.Layers()[2].Master(), &bold);
  EXPECT_EQ(g.Layers()[2].TagObject().TagColor(), 0xFFFF0000u);
  EXPECT_TRUE(g.States.Empty()) << g.States.Bits();
  EXPECT_FALSE(g.Layers().CalcCombinedStates().Contains(lsOutlineChanged));
  EXPECT_DOUBLE_EQ(g.BoundingBoxInk(between).Right, 170);
}

}  // namespace
}  // namespace vm::fe
