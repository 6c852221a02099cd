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

}  // namespace
}  // namespace vm::fe
