// The container's undo records of deleted glyphs' mappings and of the glyph order, the copies that
// carry the layout features, the switch between a symbol and a text font, the layout passes the
// update and the deletion of glyphs call, the colour-to-SVG conversion of the whole font, and the
// classes of the instance a narrowed design space leaves.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "fontengine/container/fontcontainer.h"
#include "fontengine/container/unicoderanges.h"
#include "fontengine/import/importedlayout.h"
#include "fontengine/shaping/featuresetstreams.h"
#include "fontengine/tests/containerfixtures.h"
#include "fontengine/tests/importedfont.h"
#include "fontengine/tests/testloader.h"

namespace vm::fe {
namespace {

// A font of glyphs "a", "b", "c" mapped to U+0061..U+0063, with the variation sequences
// (U+0061, U+FE00) and (U+0062, U+FE00) on their glyphs.
struct TSmallFont {
  TFontContainer Font;
  TSmallFont() {
    Font.Init(false, 0);
    for (char16_t c : {u'a', u'b', u'c'}) {
      TGlyphContainer& g = Font.AddGlyph(std::u16string(1, c));
      Font.AddCharacter(c, g.Index());
    }
    Font.UniVarSequences().AddSequence(0x61, 0xFE00, &Glyph(u"a"));
    Font.UniVarSequences().AddSequence(0x62, 0xFE00, &Glyph(u"b"));
  }
  TGlyphContainer& Glyph(const std::u16string& aName) {
    TGlyphContainer* g = nullptr;
    EXPECT_TRUE(Font.GlyphByName(aName, g));
    return *g;
  }
};

// A glyph marked for deletion has its mappings and sequences stored in the undo records.
TEST(ContainerUndoRecords, TheMappingsOfGlyphsStoredForUndoComeBack) {
  TSmallFont f;
  f.Font.BeginUpdate();
  f.Glyph(u"b").MarkForDeletion();
  TMemoryStream characters, sequences;
  f.Font.SaveCharactersMarkedForDeletion(characters);
  f.Font.SaveUVSMarkedForDeletion(sequences);
  // Only b's mapping and sequence are in the records.
  characters.SetPosition(0);
  EXPECT_EQ(ReadInt32BE(characters), 1);
  EXPECT_EQ(ReadInt32BE(characters), 0x62);
  EXPECT_EQ(ReadInt32BE(characters), f.Glyph(u"b").Index());
  sequences.SetPosition(0);
  EXPECT_EQ(ReadUInt32BE(sequences), 1u);
  EXPECT_EQ(ReadUInt32BE(sequences), 0x62u);
  // b's mapping goes, then the records bring it back without touching the others.
  f.Font.DeleteByGlyph(f.Glyph(u"b"));
  TUniVarSequences& uvs = f.Font.UniVarSequences();
  f.Glyph(u"b").MarkForDeletion();
  uvs.DeleteMarkedGlyphs();
  f.Glyph(u"b").DoStateChange({}, {gsDeletePending});
  ASSERT_EQ(f.Font.GlyphIndexByCodepoint(0x62), -1);
  ASSERT_EQ(uvs.Count(), 1);
  characters.SetPosition(0);
  sequences.SetPosition(0);
  f.Font.LoadChararactersUndo(characters);
  f.Font.LoadUVSUndo(sequences);
  f.Font.EndUpdate(false);
  EXPECT_EQ(f.Font.GlyphIndexByCodepoint(0x61), f.Glyph(u"a").Index());
  EXPECT_EQ(f.Font.GlyphIndexByCodepoint(0x62), f.Glyph(u"b").Index());
  ASSERT_EQ(uvs.Count(), 2);
  EXPECT_TRUE(uvs.Exists(0x62, 0xFE00));
}

std::vector<std::u16string> Names(TFontContainer& aFont) {
  std::vector<std::u16string> out;
  for (int32_t i = 0; i < aFont.GlyphCount(); ++i) out.push_back(aFont.Glyph(i).Name);
  return out;
}

TEST(ContainerUndoRecords, TheGlyphOrderComesBackAfterASort) {
  testing::TLoadedFont loaded = testing::LoadTestFont(testing::kDejaVuSans, true);
  TFontContainer& font = *loaded.Font;
  const std::vector<std::u16string> before = Names(font);
  font.InitGlyphReordering();
  TMemoryStream order;
  font.SaveGlyphOrderToStream(order);
  font.BeginUpdate();
  font.SortGlyphs(gsbName);
  font.EndUpdate(false);
  ASSERT_NE(Names(font), before);
  const std::vector<std::u16string> sorted = Names(font);

  // Records that do not fit the font are refused whole.
  struct TBad {
    const char* What;
    std::function<void(std::vector<uint8_t>&)> Spoil;
  };
  const TBad bad[] = {
      {"a count other than the glyph count", [](std::vector<uint8_t>& b) { b[0] ^= 1; }},
      {"cut short", [](std::vector<uint8_t>& b) { b.resize(b.size() - 2); }},
      {"a glyph named twice", [](std::vector<uint8_t>& b) { std::copy(b.begin() + 4, b.begin() + 8, b.begin() + 8); }},
      {"an index no glyph has", [](std::vector<uint8_t>& b) { b[4] ^= 0x40; }},
  };
  for (const TBad& b : bad) {
    SCOPED_TRACE(b.What);
    std::vector<uint8_t> bytes = order.Bytes();
    b.Spoil(bytes);
    TMemoryStream spoiled(bytes);
    font.BeginUpdate();
    EXPECT_ANY_THROW(font.RestoreGlyphOrderFromStream(spoiled));
    font.EndUpdate(false);
    EXPECT_EQ(Names(font), sorted);
  }

  order.SetPosition(0);
  font.BeginUpdate();
  font.RestoreGlyphOrderFromStream(order);
  font.EndUpdate(false);
  EXPECT_EQ(Names(font), before);
  for (int32_t i = 0; i < font.GlyphCount(); ++i) ASSERT_EQ(font.Glyph(i).Index(), i);
}

TEST(ContainerCopies, AssignAndTheFirstMasterImportCarryTheLayoutFeatures) {
  auto source = testing::ImportFontFile(testing::kDejaVuSans);
  ASSERT_TRUE(source);
  TOpenTypeFeatureSet& features = source->Layout().FeatureSet;
  ASSERT_GT(features.Lookups().Count(), 10);

  TFontContainer copy;
  copy.Assign(*source->Font);
  auto* copied = dynamic_cast<TImportedLayout*>(&copy.FeatureSet());
  ASSERT_NE(copied, nullptr);
  EXPECT_TRUE(FeatureSetsEqualContent(copied->FeatureSet, features));
  EXPECT_EQ(copied->GlyphClasses, source->Layout().GlyphClasses);
  // The copy is the copy's own: emptying it leaves the source's.
  copy.FeatureSet().Clear(true);
  EXPECT_GT(features.Lookups().Count(), 10);

  // The first master into a font that has neither glyphs nor masters of its own (a new one, one
  // cleared, or one whose masters were emptied) brings the glyphs along, as the font's one master.
  const struct {
    const char* what;
    std::function<void(TFontContainer&)> prepare;
  } fonts[] = {
      {"a new font", [](TFontContainer&) {}},
      {"a cleared font",
       [&](TFontContainer& f) {
         f.Assign(*source->Font);
         f.ClearAll();
       }},
      {"a font whose masters were emptied", [](TFontContainer& f) { f.FontMasters().ClearFull(); }},
  };
  for (const auto& c : fonts) {
    SCOPED_TRACE(c.what);
    TFontContainer imported;
    c.prepare(imported);
    TVarCoordinates at;
    imported.ImportMaster(*source->Font, at);
    ASSERT_EQ(imported.GlyphCount(), source->Font->GlyphCount());
    EXPECT_EQ(imported.FontMasters().Count(), 1);
    EXPECT_EQ(imported.GlyphIndexByCodepoint(0x41), source->Font->GlyphIndexByCodepoint(0x41));
    auto* importedLayout = dynamic_cast<TImportedLayout*>(&imported.FeatureSet());
    ASSERT_NE(importedLayout, nullptr);
    EXPECT_TRUE(FeatureSetsEqualContent(importedLayout->FeatureSet, features));
  }
}

TEST(ContainerCopies, EmptyClearsThePalettesAndTheMappingButKeepsTheGlyphs) {
  TSmallFont f;
  f.Font.InitPalette();
  ASSERT_EQ(f.Font.Palettes().Count(), 1);
  const int32_t glyphs = f.Font.GlyphCount();
  f.Font.Empty();
  EXPECT_TRUE(f.Font.Palettes().Empty());
  EXPECT_EQ(f.Font.PaletteColorsCount(), 0);
  EXPECT_EQ(f.Font.Characters().Count(), 0);
  EXPECT_EQ(f.Font.UniVarSequences().Count(), 0);
  EXPECT_EQ(f.Font.GlyphCount(), glyphs);
}

TEST(ContainerClassification, SymbolAndTextConversionsClassifyEveryInstanceAndRecalculateTheRanges) {
  TSmallFont f;
  f.Font.AddVarInstance();  // a second named instance
  ASSERT_EQ(f.Font.VarInstances().Count(), 2);
  testing::TFontChanges changes;
  f.Font.AddListener(&changes);
  struct TStep {
    bool ToSymbol;
    TPanose Panose;
    int32_t FamilyClass;
    // Basic Latin (bit 0): the space, a, b and c; Latin-1 (bit 1): the no-break space, 1 of 96.
    uint32_t Range1;
  };
  const TStep steps[] = {
      {true, {5, 0, 1, 0, 1, 0, 0, 0, 0, 0}, 0x0C00, 0},
      {false, {2, 0, 0, 0, 0, 0, 0, 0, 0, 0}, 0, 3},
  };
  for (const TStep& s : steps) {
    SCOPED_TRACE(s.ToSymbol ? "to symbol" : "to text");
    changes.Changes.clear();
    f.Font.BeginUpdate();
    if (s.ToSymbol) f.Font.ConvertToSymbolEx();
    else f.Font.ConvertToUnicodeEx();
    f.Font.EndUpdate(true);
    EXPECT_EQ(f.Font.IsSymbol(), s.ToSymbol);
    for (int32_t i = 0; i < f.Font.VarInstances().Count(); ++i) {
      EXPECT_TRUE(f.Font.VarInstances()[i].Panose == s.Panose) << i;
      EXPECT_EQ(f.Font.VarInstances()[i].FamilyClass, s.FamilyClass) << i;
    }
    EXPECT_EQ(f.Font.GlobalMetrics().UnicodeRange1, s.Range1);
    EXPECT_EQ(f.Font.GlyphIndexByCodepoint(s.ToSymbol ? 0xF061 : 0x61), f.Glyph(u"a").Index());
    ASSERT_EQ(changes.Changes.size(), 1u);
    EXPECT_TRUE(changes.Changes[0].Contains(fsIndexes));
    EXPECT_TRUE(changes.Changes[0].Contains(fsEncoding));
  }
  // Setting the kind the font has changes nothing.
  changes.Changes.clear();
  f.Font.BeginUpdate();
  f.Font.SetIsSymbol(false);
  f.Font.EndUpdate(true);
  EXPECT_TRUE(changes.Changes.empty());
  f.Font.RemoveListener(&changes);
}

// Layout features that record the passes the container asks of them.
struct TPassProbe : testing::TFeatureSetStub {
  std::vector<std::string>& Log;
  explicit TPassProbe(std::vector<std::string>& aLog) : Log(aLog) {}
  void ClearInternalFlags() override { Log.push_back("clear internal flags"); }
  void PrepareForGlyphDeletion() override { Log.push_back("prepare deletion"); }
  void DeleteMarkedGlyphs() override { Log.push_back("delete marked"); }
};

TEST(ContainerPasses, AutoAttachClearsTheAnchorsMarksAndDeletionPreparesTheLayout) {
  std::vector<std::string> log;
  TSmallFont f;
  f.Font.SetFeatureSet(std::make_unique<TPassProbe>(log));
  // A changed outline runs the automatic attachment at the end of the update.
  f.Font.BeginUpdate();
  testing::AddSquare(f.Glyph(u"a").MainOutline(), 0, 100);
  f.Font.EndUpdate(true);
  EXPECT_EQ(log, std::vector<std::string>{"clear internal flags"});
  // Glyphs without a layer at a master go: the layout prepares before it drops them.
  log.clear();
  TFontMaster& bold = testing::AddWeightMaster(f.Font, 100, 400, 900);
  f.Glyph(u"a").Layers().ForceMaster(&bold, false);
  f.Font.RemoveGlyphsWithoutLayer(bold);
  ASSERT_GE(log.size(), 2u);
  EXPECT_EQ(log[0], "prepare deletion");
  EXPECT_EQ(log[1], "delete marked");
  EXPECT_EQ(f.Font.GlyphCount(), 1);
}

TEST(ContainerColour, EveryGlyphWithoutAnSvgDocumentGetsItsColourLayersAsOne) {
  TSmallFont f;
  f.Font.InitPalette();
  testing::AddSquare(f.Glyph(u"b").MainOutline(), 0, 100);
  f.Font.BeginUpdate();
  f.Font.AddColorLayer(f.Glyph(u"a").Index(), f.Glyph(u"b").Index(), 4);  // FF0000
  f.Font.AddColorLayer(f.Glyph(u"c").Index(), f.Glyph(u"b").Index(), 4);
  const std::string own = "<svg/>";
  f.Glyph(u"c").SetColorSVGDocument({own.begin(), own.end()});
  f.Font.ConvertCOLRtoSVG(true, true);
  f.Font.EndUpdate(false);
  const std::string a(f.Glyph(u"a").ColorSVGDocument().begin(), f.Glyph(u"a").ColorSVGDocument().end());
  // Stroked (single line) at units per em div 32 = 2048 / 32.
  EXPECT_NE(a.find("stroke-width=\"64\""), std::string::npos) << a;
  EXPECT_NE(a.find("<path"), std::string::npos) << a;
  EXPECT_EQ(std::string(f.Glyph(u"c").ColorSVGDocument().begin(), f.Glyph(u"c").ColorSVGDocument().end()), own);
  EXPECT_TRUE(f.Glyph(u"b").ColorSVGDocument().empty());
}

TEST(ContainerSubset, TheInstanceLeftAtANewDefaultTakesItsClasses) {
  auto f = testing::ImportFontFile(testing::kInterRoman);
  if (!f) GTEST_SKIP() << "Inter is not installed";
  TFontContainer& font = *f->Font;
  TVariationAxis* weight = nullptr;
  ASSERT_TRUE(font.VariationAxes().FindUsedByTag("wght", weight));
  // Pinned at 650, where no named instance stands.
  TVarCoordinates at;
  for (int32_t i = 0; i < font.VariationAxes().Used(); ++i) at.Add(0);
  for (int32_t a = 0; a < font.VariationAxes().Count(); ++a)
    if (font.VariationAxes()[a].axisUsed)
      at.SetItem(font.VariationAxes()[a].LocationIndex, static_cast<float>(font.VariationAxes()[a].defaultValue));
  at.SetItem(weight->LocationIndex, 650);
  font.BeginUpdate();
  ASSERT_TRUE(font.LimitDesignSpace(at, at, at));
  font.EndUpdate(false);
  EXPECT_EQ(font.VarInstances().Dummy().WeightClass, 650);
}

}  // namespace
}  // namespace vm::fe
