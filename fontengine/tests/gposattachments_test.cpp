// Single adjustment, mark attachment and cursive attachment subtables: their readers on hand-made
// subtables (counts that must match their coverages, mark class indexes, ligature components and
// anchors at the component they name), written and read back, and their edits over Debian's
// fonts: classes broken and joined again by automatic classes, written, decompiled by fontTools
// with the original's anchors and values, and shaped by hb-shape as the original font; a master's
// single adjustments imported from another font by class names; and single values that differ
// only at another master written with their own deltas.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>

#include "fontengine/core/unitwarningcollector.h"
#include "fontengine/otlwriter/subtablewriters.h"
#include "fontengine/shaping/featuresetediting.h"
#include "fontengine/shaping/featuresetreader.h"
#include "fontengine/shaping/gposlookups.h"
#include "fontengine/tests/layoutsplice.h"
#include "fontengine/tests/shapingfixture.h"

namespace vm::fe {
namespace {

namespace fs = std::filesystem;
using testing::CaseTexts;
using testing::OneFeature;
using testing::Shape;

const std::string kDejaVu = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
const std::string kArabic = "/usr/share/fonts/truetype/noto/NotoSansArabic-Regular.ttf";
const std::string kDevanagari = "/usr/share/fonts/truetype/noto/NotoSansDevanagari-Regular.ttf";

// ---- hand-made attachment subtables ----

void Word(std::vector<uint8_t>& aBytes, uint32_t aValue) {
  aBytes.push_back(static_cast<uint8_t>(aValue >> 8));
  aBytes.push_back(static_cast<uint8_t>(aValue));
}

std::vector<uint8_t> CoverageOf(const std::vector<uint16_t>& aGlyphs) {
  std::vector<uint8_t> b;
  Word(b, 1), Word(b, static_cast<uint32_t>(aGlyphs.size()));
  for (uint16_t g : aGlyphs) Word(b, g);
  return b;
}

// Anchor coordinates that tell glyph, class and component apart.
int16_t AnchorX(uint16_t aGlyph, int32_t aClass) { return static_cast<int16_t>(aGlyph * 10 + aClass); }
int16_t AnchorY(int32_t aComponent) { return static_cast<int16_t>(100 + aComponent); }

// A MarkBasePos / MarkLigPos subtable. Every mark has an anchor; Bases[i][k][c] says whether
// component k of base i has an anchor of class c (a base has one component unless Ligature).
// The counts written can be overridden to disagree with the coverages.
struct TMarkSubtable {
  uint16_t Format = 1;
  std::vector<uint16_t> Marks, MarkClasses, BaseGlyphs;
  uint16_t ClassCount = 1;
  std::vector<std::vector<std::vector<bool>>> Bases;
  bool Ligature = false;
  std::optional<uint16_t> MarkCount, BaseCount;

  std::vector<uint8_t> Bytes() const {
    const std::vector<uint8_t> markCoverage = CoverageOf(Marks), baseCoverage = CoverageOf(BaseGlyphs);
    std::vector<uint8_t> markArray;
    Word(markArray, MarkCount.value_or(static_cast<uint16_t>(MarkClasses.size())));
    for (size_t i = 0; i < MarkClasses.size(); ++i) Word(markArray, MarkClasses[i]), Word(markArray, static_cast<uint32_t>(2 + 4 * MarkClasses.size() + 6 * i));
    for (size_t i = 0; i < MarkClasses.size(); ++i) Word(markArray, 1), Word(markArray, 0), Word(markArray, 0);
    std::vector<uint8_t> baseArray;
    Word(baseArray, BaseCount.value_or(static_cast<uint16_t>(Bases.size())));
    // The component rows of a LigatureAttach (one offset per class), answering the anchors that
    // follow them; offsets count from the table, whose rows start at aStart.
    auto rows = [&](std::vector<uint8_t>& aOut, uint16_t aGlyph, const std::vector<std::vector<bool>>& aComponents, size_t aStart) {
      std::vector<uint8_t> anchors;
      const size_t after = aStart + 2 * aComponents.size() * ClassCount;
      for (size_t k = 0; k < aComponents.size(); ++k)
        for (uint16_t c = 0; c < ClassCount; ++c) {
          const bool has = c < aComponents[k].size() && aComponents[k][c];
          Word(aOut, has ? static_cast<uint32_t>(after + anchors.size()) : 0);
          if (has) {
            Word(anchors, 1);
            Word(anchors, static_cast<uint16_t>(AnchorX(aGlyph, c)));
            Word(anchors, static_cast<uint16_t>(AnchorY(static_cast<int32_t>(k))));
          }
        }
      return anchors;
    };
    if (!Ligature) {
      // One row of offsets per base, the anchors after all rows (offsets from the BaseArray).
      const size_t start = 2 + 2 * Bases.size() * ClassCount;
      std::vector<uint8_t> tail;
      for (size_t i = 0; i < Bases.size(); ++i)
        for (uint16_t c = 0; c < ClassCount; ++c) {
          const bool has = c < Bases[i][0].size() && Bases[i][0][c];
          Word(baseArray, has ? static_cast<uint32_t>(start + tail.size()) : 0);
          if (has) Word(tail, 1), Word(tail, static_cast<uint16_t>(AnchorX(BaseGlyphs[i], c))), Word(tail, static_cast<uint16_t>(AnchorY(0)));
        }
      baseArray.insert(baseArray.end(), tail.begin(), tail.end());
    } else {
      std::vector<uint8_t> attaches;
      const size_t start = 2 + 2 * Bases.size();
      for (size_t i = 0; i < Bases.size(); ++i) {
        Word(baseArray, static_cast<uint32_t>(start + attaches.size()));
        std::vector<uint8_t> attach;
        Word(attach, static_cast<uint32_t>(Bases[i].size()));
        const std::vector<uint8_t> anchors = rows(attach, BaseGlyphs[i], Bases[i], 2);
        attach.insert(attach.end(), anchors.begin(), anchors.end());
        attaches.insert(attaches.end(), attach.begin(), attach.end());
      }
      baseArray.insert(baseArray.end(), attaches.begin(), attaches.end());
    }
    std::vector<uint8_t> b;
    const uint32_t markCoverageAt = 12, baseCoverageAt = markCoverageAt + static_cast<uint32_t>(markCoverage.size());
    const uint32_t markArrayAt = baseCoverageAt + static_cast<uint32_t>(baseCoverage.size());
    const uint32_t baseArrayAt = markArrayAt + static_cast<uint32_t>(markArray.size());
    Word(b, Format), Word(b, markCoverageAt), Word(b, baseCoverageAt), Word(b, ClassCount), Word(b, markArrayAt), Word(b, baseArrayAt);
    for (const std::vector<uint8_t>* part : std::initializer_list<const std::vector<uint8_t>*>{&markCoverage, &baseCoverage, &markArray, &baseArray}) b.insert(b.end(), part->begin(), part->end());
    return b;
  }
};

// A CursivePos format 1 subtable of glyphs with both anchors, its count overridable.
std::vector<uint8_t> CursiveBytes(uint16_t aFormat, const std::vector<uint16_t>& aGlyphs, std::optional<uint16_t> aCount = {}) {
  std::vector<uint8_t> b, anchors;
  const std::vector<uint8_t> coverage = CoverageOf(aGlyphs);
  const uint32_t coverageAt = 6 + 4 * static_cast<uint32_t>(aGlyphs.size());
  const uint32_t anchorsAt = coverageAt + static_cast<uint32_t>(coverage.size());
  Word(b, aFormat), Word(b, coverageAt), Word(b, aCount.value_or(static_cast<uint16_t>(aGlyphs.size())));
  for (uint16_t g : aGlyphs) {
    for (int side = 0; side < 2; ++side) {
      Word(b, anchorsAt + static_cast<uint32_t>(anchors.size()));
      Word(anchors, 1), Word(anchors, static_cast<uint16_t>(AnchorX(g, side))), Word(anchors, 0);
    }
  }
  b.insert(b.end(), coverage.begin(), coverage.end());
  b.insert(b.end(), anchors.begin(), anchors.end());
  return b;
}

class GPOSAttachmentReading : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!fs::exists(kDejaVu)) GTEST_SKIP() << kDejaVu << " is not installed";
    fModel = testing::LoadLayoutTestFont(kDejaVu, false);
  }
  TOpenTypeFeatureSet& Set() { return *fModel->FeatureSet; }
  template <class Lookup>
  TAbstractFeatureSetLookupSub& Read(const std::vector<uint8_t>& aBytes) {
    TAbstractFeatureSetLookupSub& sub = *Set().AddLookupOf<Lookup>()->AddSubTable();
    TOpenTypeFeatureFontStream stream(aBytes);
    sub.LoadFromFontStream(stream);
    return sub;
  }
  // The error text reading raises; "" when it reads.
  template <class Lookup>
  std::string ReadError(const std::vector<uint8_t>& aBytes) {
    try {
      Read<Lookup>(aBytes);
    } catch (const std::exception& e) {
      return e.what();
    }
    return "";
  }
  TLayoutGlyph* G(uint16_t aId) { return Set().FontContainer().Glyph(aId); }
  std::unique_ptr<testing::TLayoutTestFont> fModel;
};

// Each malformed subtable raises its own text; the GSUB/GPOS reader then drops the subtable.
TEST_F(GPOSAttachmentReading, CountsThatDisagreeWithTheirCoveragesRaiseTheirErrors) {
  TMarkSubtable good;
  good.Marks = {40, 41};
  good.MarkClasses = {0, 0};
  good.BaseGlyphs = {36};
  good.Bases = {{{true}}};
  struct TCase {
    const char* Name;
    std::function<void(TMarkSubtable&)> Edit;
    bool Ligature;
    std::string Error;
  };
  const TCase cases[] = {
      {"sound", [](TMarkSubtable&) {}, false, ""},
      {"format 2", [](TMarkSubtable& t) { t.Format = 2; }, false, "Unsupported Mark To Base format 2"},
      {"ligature format 3", [](TMarkSubtable& t) { t.Format = 3; }, true, "Unsupported Mark To Base format 3"},
      {"mark count", [](TMarkSubtable& t) { t.MarkCount = 3; }, false, "Invalid GPOS table: MarkCount does not match CoverageCount"},
      {"mark class past the count", [](TMarkSubtable& t) { t.MarkClasses = {0, 1}; }, false,
       "MarkToBase/MarkToMark Mark class index out of bounds \"1\""},
      {"no mark classes", [](TMarkSubtable& t) { t.ClassCount = 0; }, false, "MarkToBase/MarkToMark Mark class index out of bounds \"0\""},
      {"base count", [](TMarkSubtable& t) { t.BaseCount = 2; }, false, "Invalid GPOS table: BaseCount does not match CoverageCount"},
      {"ligature count", [](TMarkSubtable& t) { t.BaseCount = 0; }, true, "Invalid GPOS table: LigatureCount does not match CoverageCount"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TMarkSubtable t = good;
    t.Ligature = c.Ligature;
    c.Edit(t);
    EXPECT_EQ(c.Ligature ? ReadError<TGPOSMarkToLigatureLookup>(t.Bytes()) : ReadError<TGPOSMarkToBaseLookup>(t.Bytes()), c.Error);
  }
  EXPECT_EQ(ReadError<TGPOSCursiveLookup>(CursiveBytes(1, {36, 37}, 3)),
            "Expecting coverage table to be the same size as number of EntryExit records");
  // Another cursive format reads as nothing, without an error.
  EXPECT_TRUE(Read<TGPOSCursiveLookup>(CursiveBytes(2, {36, 37})).GetEmpty());
  auto& cursive = static_cast<TGPOSCursiveLookupSub&>(Read<TGPOSCursiveLookup>(CursiveBytes(1, {36, 37})));
  EXPECT_EQ(cursive.Entries().size(), 2u);
  EXPECT_EQ(cursive.Exits().size(), 2u);
  EXPECT_EQ(cursive.GetItemCount(), 4);
  // Entries without exits attach nothing: the subtable counts as empty.
  cursive.Exits().clear();
  EXPECT_TRUE(cursive.GetEmpty());
}

// The mark classes as the MarkArray groups them, and the mark-to-base and mark-to-mark names of
// the classes of several glyphs.
TEST_F(GPOSAttachmentReading, MarkClassesAreTheArraysClassesNamedByTheirKind) {
  for (const auto& [kind, prefix] : {std::pair{3, "M2B_"}, {4, "M2M_"}}) {
    SCOPED_TRACE(prefix);
    // Other glyphs for each kind: equal classes would be shared, keeping the first one's name.
    const uint16_t o = kind == 3 ? 0 : 10;
    TMarkSubtable t;
    t.Marks = {uint16_t(40 + o), uint16_t(41 + o), uint16_t(42 + o)};
    t.MarkClasses = {0, 1, 0};
    t.ClassCount = 2;
    t.BaseGlyphs = {uint16_t(36 + o), uint16_t(37 + o)};
    t.Bases = {{{true, true}}, {{true, false}}};
    auto& sub = static_cast<TGPOSMarkToXXXLookupSub&>(kind == 3 ? Read<TGPOSMarkToBaseLookup>(t.Bytes()) : Read<TGPOSMarkToMarkLookup>(t.Bytes()));
    ASSERT_EQ(sub.Pairs().size(), 2u);
    const TGlyphClass* two = sub.Pairs()[0].fMarkClass;
    ASSERT_EQ(two->Count(), 2);
    EXPECT_EQ(two->Glyphs()[0], G(40 + o));
    EXPECT_EQ(two->Glyphs()[1], G(42 + o));
    EXPECT_EQ(two->Name().rfind(std::string(prefix) + "M_", 0), 0u) << two->Name();
    EXPECT_TRUE(sub.Pairs()[1].fMarkClass->IsSingleClass());
    EXPECT_NE(sub.Pairs()[0].fAnchorClass, sub.Pairs()[1].fAnchorClass);
    ASSERT_EQ(sub.Base().size(), 1u);
    EXPECT_EQ(sub.Base()[0]->Name().rfind(std::string(prefix) + "B_", 0), 0u) << sub.Base()[0]->Name();
    EXPECT_EQ(sub.GetItemCount(), 2 * 3);
    EXPECT_EQ(sub.AnchorClassByGlyph(G(41 + o)), sub.Pairs()[1].fAnchorClass);
    // Base 37 has no anchor of the second class.
    EXPECT_EQ(Set().Anchors().FindAnchor(G(37 + o), sub.Pairs()[1].fAnchorClass, false, 0), nullptr);
    const TOTGPOSAnchor* a = Set().Anchors().FindAnchor(G(36 + o), sub.Pairs()[1].fAnchorClass, false, 0);
    ASSERT_TRUE(TOTGPOSAnchor::IsDefined(a));
    EXPECT_EQ(a->fXCoord, AnchorX(36 + o, 1));
    EXPECT_EQ(sub.GetBaseArraySize(*sub.Base()[0], TAnchorClassReferenceList{{sub.Pairs()[0].fAnchorClass, sub.Pairs()[1].fAnchorClass}}), 2 + 2 * 2 * 2);
  }
}

// The anchor classes of a subtable's marks are made in the order of their mark classes, whatever
// order the marks use them in; a class that only a base's anchors use is made after them and keeps
// those anchors;
// a class nothing uses makes none, so a count of 65535 classes without records behind it adds
// nothing. The same holds for the component rows of a ligature subtable.
TEST_F(GPOSAttachmentReading, AnchorClassesAreMadeInClassOrderForTheClassesTheRecordsUse) {
  for (const bool ligature : {false, true}) {
    SCOPED_TRACE(ligature ? "mark to ligature" : "mark to base");
    Set().Clear(true);
    TMarkSubtable t;
    t.Marks = {40, 41};
    t.MarkClasses = {2, 0};
    t.ClassCount = 4;
    t.BaseGlyphs = {36, 37};
    t.Bases = {{{true, true, false, false}}, {{false, false, true, false}}};
    t.Ligature = ligature;
    const int32_t before = Set().AnchorClasses().Count();
    TAbstractFeatureSetLookupSub& read = ligature ? Read<TGPOSMarkToLigatureLookup>(t.Bytes()) : Read<TGPOSMarkToBaseLookup>(t.Bytes());
    auto& sub = static_cast<TGPOSMarkToXXXLookupSub&>(read);
    // The marks' classes 0 and 2 in class order, then class 1, which only a base uses.
    ASSERT_EQ(Set().AnchorClasses().Count(), before + 3);
    std::vector<TAnchorClass*> made;
    for (int32_t i = before; i < Set().AnchorClasses().Count(); ++i) made.push_back(Set().AnchorClasses().Items(i));
    EXPECT_EQ(sub.AnchorClassByGlyph(G(41)), made[0]);
    EXPECT_EQ(sub.AnchorClassByGlyph(G(40)), made[1]);
    const TOTGPOSAnchor* onlyBases = Set().Anchors().FindAnchor(G(36), made[2], false, 0);
    ASSERT_TRUE(TOTGPOSAnchor::IsDefined(onlyBases));
    EXPECT_EQ(onlyBases->fXCoord, AnchorX(36, 1));
    const TOTGPOSAnchor* a = Set().Anchors().FindAnchor(G(37), made[1], false, 0);
    ASSERT_TRUE(TOTGPOSAnchor::IsDefined(a));
    EXPECT_EQ(a->fXCoord, AnchorX(37, 2));

    TMarkSubtable empty;
    empty.ClassCount = 65535;
    empty.Ligature = ligature;
    const int32_t count = Set().AnchorClasses().Count();
    if (ligature) Read<TGPOSMarkToLigatureLookup>(empty.Bytes());
    else Read<TGPOSMarkToBaseLookup>(empty.Bytes());
    EXPECT_EQ(Set().AnchorClasses().Count(), count);
  }
}

// A GPOS table of one lookup of the type with the subtables (no scripts or features).
std::vector<uint8_t> GPOSOfOneLookup(uint16_t aType, const std::vector<std::vector<uint8_t>>& aSubtables) {
  std::vector<uint8_t> b;
  Word(b, 1), Word(b, 0), Word(b, 0), Word(b, 0), Word(b, 10);  // the LookupList at 10
  Word(b, 1), Word(b, 4);                                       // one lookup
  Word(b, aType), Word(b, 0), Word(b, static_cast<uint32_t>(aSubtables.size()));
  uint32_t at = 6 + 2 * static_cast<uint32_t>(aSubtables.size());
  for (const auto& sub : aSubtables) Word(b, at), at += static_cast<uint32_t>(sub.size());
  for (const auto& sub : aSubtables) b.insert(b.end(), sub.begin(), sub.end());
  return b;
}

// The reader drops a subtable that raises, with its error as a warning, and keeps the lookup and
// the subtables after it.
TEST_F(GPOSAttachmentReading, TheReaderDropsOnlyTheSubtableThatCannotBeRead) {
  TMarkSubtable good;
  good.Marks = {40};
  good.MarkClasses = {0};
  good.BaseGlyphs = {36};
  good.Bases = {{{true}}};
  TMarkSubtable bad = good;
  bad.MarkCount = 2;
  struct TCase {
    uint16_t Type;
    std::vector<uint8_t> Bad, Good;
    const char* Error;
  } cases[] = {
      {4, bad.Bytes(), good.Bytes(), "Invalid GPOS table: MarkCount does not match CoverageCount"},
      {3, CursiveBytes(1, {36}, 2), CursiveBytes(1, {37}), "Expecting coverage table to be the same size as number of EntryExit records"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Error);
    Set().Clear(true);
    std::vector<std::string> warnings;
    auto previous = TWarningCollector::SetSink([&](std::string_view w) { warnings.emplace_back(w); });
    std::unique_ptr<TOpenTypeFeatureSetReader> reader = CreateFeatureSetReader(Set(), ltGPOS);
    reader->SetOnWarning([&](const std::string& aText, bool&) { warnings.push_back(aText); });
    TOpenTypeFeatureFontStream stream(GPOSOfOneLookup(c.Type, {c.Bad, c.Good}));
    reader->LoadFromStream(stream);
    TWarningCollector::SetSink(previous);
    EXPECT_TRUE(std::any_of(warnings.begin(), warnings.end(), [&](const std::string& w) { return w.find(c.Error) != std::string::npos; }));
    ASSERT_EQ(Set().Lookups().Count(), 1);
    ASSERT_EQ(Set().Lookups().Items(0)->SubTables().Count(), 1);
    EXPECT_FALSE(Set().Lookups().Items(0)->SubTables().First()->GetEmpty());
  }
}

// Component anchors stand at the component the ComponentRecord names (a zero offset in front of an
// anchor leaves a NULL one), the glyph's component count is raised to the table's, the
// ligatures' class takes the mark-to-mark prefix, and the subtable written reads back with the
// same anchors.
TEST_F(GPOSAttachmentReading, LigatureComponentsKeepTheirAnchorsThroughWriting) {
  TMarkSubtable t;
  t.Ligature = true;
  t.Marks = {40, 41};
  t.MarkClasses = {0, 1};
  t.ClassCount = 2;
  t.BaseGlyphs = {36, 37};
  t.Bases = {{{false, true}, {true, false}, {true, true}}, {{true, true}}};
  auto* lig = dynamic_cast<TShapingGlyph*>(G(36));
  ASSERT_NE(lig, nullptr);
  lig->Container().SetOTType(gotLigature);
  lig->Container().SetLigaCompCount(1);
  auto& sub = dynamic_cast<TGPOSMarkToLigatureLookupSub&>(Read<TGPOSMarkToLigatureLookup>(t.Bytes()));
  EXPECT_EQ(lig->Container().LigaCompCount(), 3);
  ASSERT_EQ(sub.Base().size(), 1u);
  EXPECT_EQ(sub.Base()[0]->Name().rfind("M2M_B_", 0), 0u) << sub.Base()[0]->Name();
  ASSERT_EQ(sub.Pairs().size(), 2u);
  const TAnchorClassReferenceList classes{{sub.Pairs()[0].fAnchorClass, sub.Pairs()[1].fAnchorClass}};
  // What each ligature component holds per class: x of the anchor, or 0 for none.
  auto components = [&](TOpenTypeFeatureSet& aSet, const TAnchorClassReferenceList& aClasses) {
    std::vector<std::vector<int32_t>> out;
    for (uint16_t g : t.BaseGlyphs)
      for (int32_t k = 0; k < 3; ++k) {
        std::vector<int32_t>& row = out.emplace_back();
        for (const TAnchorClass* c : aClasses) {
          const TOTGPOSAnchor* a = aSet.Anchors().FindAnchor(aSet.FontContainer().Glyph(g), c, false, k);
          row.push_back(TOTGPOSAnchor::IsDefined(a) ? a->fXCoord * 1000 + a->fYCoord : 0);
        }
      }
    return out;
  };
  const std::vector<std::vector<int32_t>> expected = {
      {0, AnchorX(36, 1) * 1000 + AnchorY(0)},
      {AnchorX(36, 0) * 1000 + AnchorY(1), 0},
      {AnchorX(36, 0) * 1000 + AnchorY(2), AnchorX(36, 1) * 1000 + AnchorY(2)},
      {AnchorX(37, 0) * 1000 + AnchorY(0), AnchorX(37, 1) * 1000 + AnchorY(0)},
      {0, 0},
      {0, 0}};
  EXPECT_EQ(components(Set(), classes), expected);
  // Component 0's anchor of the first class is a NULL entry in front of component 1's.
  const TOTGPOSAnchor* null = Set().Anchors().FindAnchor(G(36), classes[0], false, 0);
  EXPECT_TRUE(null == nullptr || !TOTGPOSAnchor::IsDefined(null));
  // LigatureCount and offsets, then per ligature its count and one offset per component and class
  // (glyph 37 is no ligature: one component).
  EXPECT_EQ(sub.LigatureArraySize(), 2 + 2 * 2 + (2 + 2 * 3 * 2) + (2 + 2 * 1 * 2));

  TSubTableWriteContext context;
  context.FeatureSet = &Set();
  context.LookupIndex = [](const TAbstractFeatureSetLookup*) { return -1; };
  const std::vector<std::vector<uint8_t>> written = WriteSubTable(sub, context);
  ASSERT_EQ(written.size(), 1u);
  auto second = testing::LoadLayoutTestFont(kDejaVu, false);
  TAbstractFeatureSetLookupSub& back = *second->FeatureSet->AddLookupOf<TGPOSMarkToLigatureLookup>()->AddSubTable();
  TOpenTypeFeatureFontStream stream(written[0]);
  back.LoadFromFontStream(stream);
  auto& reread = dynamic_cast<TGPOSMarkToLigatureLookupSub&>(back);
  ASSERT_EQ(reread.Pairs().size(), 2u);
  EXPECT_EQ(components(*second->FeatureSet, TAnchorClassReferenceList{{reread.Pairs()[0].fAnchorClass, reread.Pairs()[1].fAnchorClass}}), expected);
}

// Automatic classes join a subtable's one-glyph bases into one class and its one-glyph marks into
// one class per anchor class, after the marks of other classes.
TEST_F(GPOSAttachmentReading, AutomaticClassesJoinTheOneGlyphClasses) {
  TMarkSubtable t;
  t.Marks = {40, 41, 42, 43};
  t.MarkClasses = {0, 1, 0, 0};
  t.ClassCount = 2;
  t.BaseGlyphs = {36, 37, 38};
  t.Bases = {{{true, true}}, {{true, true}}, {{true, true}}};
  auto& sub = static_cast<TGPOSMarkToXXXLookupSub&>(Read<TGPOSMarkToBaseLookup>(t.Bytes()));
  TAnchorClass* first = sub.Pairs()[0].fAnchorClass;
  TAnchorClass* second = sub.Pairs()[1].fAnchorClass;
  for (TGlyphClass* c : std::vector<TGlyphClass*>{sub.Base()[0], sub.Pairs()[0].fMarkClass}) sub.BreakClass(c);
  ASSERT_EQ(sub.Base().size(), 3u);
  ASSERT_EQ(sub.Pairs().size(), 4u);  // the second class's mark, then three of the first class
  TGlyphClass* kept = Set().GlyphClasses().ForceByName("kept");
  kept->AddGlyph(G(44));
  sub.Pairs().ForceAnchor(kept, second);
  sub.AutoClass();
  ASSERT_EQ(sub.Base().size(), 1u);
  EXPECT_EQ(sub.Base()[0]->Count(), 3);
  EXPECT_EQ(sub.Base()[0]->Glyphs()[0], G(36));
  std::vector<std::string> pairs;
  for (const TMarkBaseSetAnchorPair& p : sub.Pairs()) {
    std::string glyphs;
    for (const TLayoutGlyph* g : p.fMarkClass->Glyphs()) glyphs += std::to_string(g->GlyphIndex()) + " ";
    pairs.push_back(glyphs + (p.fAnchorClass == first ? "first" : p.fAnchorClass == second ? "second" : "?"));
  }
  EXPECT_EQ(pairs, (std::vector<std::string>{"44 second", "41 second", "40 42 43 first"}));
}

// ---- edits over Debian's fonts ----

template <class Sub, class F>
void ForEachSub(TOpenTypeFeatureSet& aSet, F aDo) {
  for (TAbstractFeatureSetLookup* l : aSet.Lookups())
    for (int32_t i = 0; i < l->SubTables().Count(); ++i)
      if (auto* s = dynamic_cast<Sub*>(l->SubTables().Items(i))) aDo(*s);
}

// Every class the subtable uses broken into one-glyph classes.
void BreakAll(TOpenTypeFeatureSet& aSet, TAbstractFeatureSetLookupSub& aSub) {
  TGlyphClassList& classes = aSet.GlyphClasses();
  classes.ClearReferences();
  aSub.ReferenceClasses(false);
  std::vector<TGlyphClass*> used;
  for (int32_t i = 0; i < classes.Count(); ++i)
    if (classes.Items(i)->RefCount() > 0) used.push_back(classes.Items(i));
  for (TGlyphClass* c : used) aSub.BreakClass(c);
}

// A subtable whose one-glyph classes automatic classes left apart.
std::string OneGlyphClassesLeft(TOpenTypeFeatureSet& aSet) {
  std::string bad;
  ForEachSub<TGPOSMarkToXXXLookupSub>(aSet, [&](TGPOSMarkToXXXLookupSub& s) {
    int32_t singles = 0;
    for (const TGlyphClass* c : s.Base()) singles += c->IsSingleClass();
    std::map<const TAnchorClass*, int32_t> marks;
    for (const TMarkBaseSetAnchorPair& p : s.Pairs()) marks[p.fAnchorClass] += p.fMarkClass->IsSingleClass();
    for (const auto& [a, n] : marks) singles = std::max(singles, n);
    if (singles > 1 && bad.empty()) bad = s.Parent()->Name() + " keeps " + std::to_string(singles) + " one-glyph classes apart";
  });
  return bad;
}

// Each edit on a fresh editable reading of each font, written; fontTools must decompile the
// tables and find in them the original's anchors and values glyph by glyph, and hb-shape must
// shape every case text of the lookup oracle as the original font.
TEST(GPOSAttachmentEdits, ClassesBrokenAndJoinedShapeAsTheOriginalFont) {
  struct TEdit {
    const char* Name;
    std::function<void(TOpenTypeFeatureSet&)> Apply;
    std::function<std::string(TOpenTypeFeatureSet&)> Check;
  };
  const TEdit edits[] = {
      {"mark attachment classes broken, then joined by automatic classes",
       [](TOpenTypeFeatureSet& s) {
         ForEachSub<TGPOSMarkToXXXLookupSub>(s, [&](TGPOSMarkToXXXLookupSub& sub) {
           BreakAll(s, sub);
           sub.AutoClass();
         });
       },
       OneGlyphClassesLeft},
      {"single adjustments and cursive classes broken, every lookup's automatic classes",
       [](TOpenTypeFeatureSet& s) {
         ForEachSub<TGPOSSingleLookupSub>(s, [&](TGPOSSingleLookupSub& sub) { BreakAll(s, sub); });
         ForEachSub<TGPOSCursiveLookupSub>(s, [&](TGPOSCursiveLookupSub& sub) { BreakAll(s, sub); });
         for (TAbstractFeatureSetLookup* l : s.Lookups())
           if (l->IsGPOS() && l->GetLookupKind() != 2) l->AutoClass();
       },
       OneGlyphClassesLeft},
      {"anchors referenced, every subtable written after its preparation",
       [](TOpenTypeFeatureSet& s) {
         for (TAbstractFeatureSetLookup* l : s.Lookups())
           if (l->IsGPOS()) l->ReferenceAnchors();
       },
       [](TOpenTypeFeatureSet& s) {
         std::string bad;
         ForEachSub<TGPOSMarkToXXXLookupSub>(s, [&](TGPOSMarkToXXXLookupSub& sub) {
           for (const TMarkBaseSetAnchorPair& p : sub.Pairs())
             if (p.fAnchorClass->RefCount() == 0 && bad.empty()) bad = "anchor class " + p.fAnchorClass->Name() + " is not referenced";
         });
         return bad;
       }},
  };
  int32_t fonts = 0;
  for (const std::string& path : {kDejaVu, kArabic, kDevanagari}) {
    if (!fs::exists(path)) continue;
    ++fonts;
    const std::map<std::string, std::vector<std::string>> texts = CaseTexts(path);
    ASSERT_FALSE(texts.empty()) << path;
    std::map<std::string, std::string> original;
    for (const auto& [feature, t] : texts) original[feature] = Shape(path, t, OneFeature(feature));
    int32_t k = 0;
    for (const TEdit& edit : edits) {
      SCOPED_TRACE(fs::path(path).filename().string() + ": " + edit.Name);
      auto model = testing::LoadLayoutTestFont(path, false);
      TOpenTypeFeatureSet& set = *model->FeatureSet;
      edit.Apply(set);
      EXPECT_EQ(edit.Check(set), "");
      std::string error;
      const std::string copy = testing::Splice(path, testing::WriteAll(set), fs::path(path).stem().string() + "_gpos" + std::to_string(k++), error);
      ASSERT_FALSE(copy.empty()) << "fontTools does not decompile the written tables: " << error;
      // fontTools reads the same anchors and values, glyph by glyph, from both fonts.
      const std::string rules = vm::testing::RunCommand("/usr/bin/python3 " + testing::Q(vm::testing::SourcePath("fontengine/tests/fixtures/gpos_attachments.py").string()) +
                                                        " " + testing::Q(path) + " " + testing::Q(copy));
      EXPECT_EQ(rules.find('\n'), rules.size() - 1) << rules;
      EXPECT_EQ(rules.rfind("rules ", 0), 0u) << rules;
      EXPECT_NE(rules, "rules 0\n");
      for (const auto& [feature, t] : texts) {
        const std::string ours = Shape(copy, t, OneFeature(feature));
        EXPECT_EQ(ours, original[feature]) << "'" << feature << "'" << testing::Differences(original[feature], ours, t);
      }
    }
  }
  if (fonts == 0) GTEST_SKIP() << "none of the fonts is installed";
}

// Entries found by their class's name in a subtable and, subtables in order, in a lookup.
TEST_F(GPOSAttachmentReading, SingleEntriesAreFoundByTheirClassesNames) {
  auto* lookup = Set().AddLookupOf<TGPOSSingleLookup>();
  auto& first = static_cast<TGPOSSingleLookupSub&>(*lookup->AddSubTable());
  auto& second = static_cast<TGPOSSingleLookupSub&>(*lookup->AddSubTable());
  TGlyphClass* named = Set().GlyphClasses().ForceByName("raised");
  named->AddGlyph(G(36));
  TGPOSSingle e;
  e.Class = Set().GlyphClasses().ForceByGlyph(G(37));
  first.Entries().push_back(e);
  e.Class = named;
  e.Value.fYPlacement = 40;
  second.Entries().push_back(e);
  EXPECT_EQ(first.FindSingleByName("raised"), nullptr);
  ASSERT_EQ(FindSingleByName(*lookup, "raised"), &second.Entries()[0]);
  EXPECT_EQ(FindSingleByName(*lookup, "raised")->ValueNoMoreUse().fYPlacement, 40);
  EXPECT_EQ(FindSingleByName(*lookup, "Raised"), nullptr);
  EXPECT_EQ(second.GetValueFormats(), ValueFormatBit(vfYPlacement));
}

// Entries that repeat an earlier entry's glyphs: sorting marks them and keeps them behind the
// entry that applies in their place, so the glyphs keep their values; saving breaks the classes
// into glyphs and deletes every repeat, and the written font (read by fontTools) gives each glyph
// the value it had before.
TEST_F(GPOSAttachmentReading, RepeatedSingleEntriesKeepTheValueThatAppliesThroughSortingAndSaving) {
  TAbstractFeatureSetLookup* lookup = Set().AddLookupOf<TGPOSSingleLookup>();
  auto& sub = static_cast<TGPOSSingleLookupSub&>(*lookup->AddSubTable());
  TGlyphClass* pair = Set().GlyphClasses().ForceByName("pair");
  pair->AddGlyph(G(36)), pair->AddGlyph(G(38));
  auto one = [&](uint16_t aId) { return Set().GlyphClasses().ForceByGlyph(G(aId)); };
  // (class, y placement) in list order.
  const std::vector<std::pair<TGlyphClass*, int16_t>> entries = {{one(37), 10}, {pair, 20}, {one(37), 30}, {one(36), 40}, {one(39), 50}};
  for (const auto& [cls, y] : entries) {
    TGPOSSingle e;
    e.Class = cls;
    e.Value.fYPlacement = y;
    sub.Entries().push_back(e);
  }
  // The value each glyph takes: the first entry that holds it.
  auto applied = [&]() {
    std::map<uint16_t, int16_t> values;
    for (const TGPOSSingle& e : sub.Items())
      for (const TLayoutGlyph* g : e.Class->Glyphs()) values.emplace(static_cast<uint16_t>(g->GlyphIndex()), e.Value.fYPlacement);
    return values;
  };
  const std::map<uint16_t, int16_t> expected = {{36, 20}, {37, 10}, {38, 20}, {39, 50}};
  ASSERT_EQ(applied(), expected);
  sub.SortItems();
  std::vector<std::pair<std::string, int32_t>> sorted;
  for (const TGPOSSingle& e : sub.Items()) sorted.emplace_back(e.Class->Name() + ":" + std::to_string(e.Value.fYPlacement), e.fItemIndex);
  // The pair class and the one-glyph class of 36 differ, so neither repeats the other.
  EXPECT_EQ(sorted, (std::vector<std::pair<std::string, int32_t>>{
                        {"pair:20", 1}, {one(36)->Name() + ":40", 3}, {one(37)->Name() + ":10", 0}, {one(37)->Name() + ":30", -1}, {one(39)->Name() + ":50", 4}}));
  EXPECT_EQ(applied(), expected);
  sub.SortItems();  // sorting again changes nothing
  EXPECT_EQ(sub.Items().size(), 5u);
  EXPECT_EQ(sub.Items()[3].fItemIndex, -1);
  EXPECT_EQ(applied(), expected);
  sub.PrepareForFontSave();
  std::map<uint16_t, int16_t> saved;
  for (const TGPOSSingle& e : sub.Items()) {
    ASSERT_TRUE(e.Class->IsSingleClass());
    EXPECT_TRUE(saved.emplace(static_cast<uint16_t>(e.Class->PrimaryGlyphIndex()), e.Value.fYPlacement).second);
  }
  EXPECT_EQ(saved, expected);

  // Written and read by fontTools: the subtable's glyphs with their values.
  for (TOpenTypeFeature* f : Set().Features())
    if (f->Tag() == TOpenTypeFeatureTagRec::FromString("kern")) f->Lookups().AddUnique(lookup);
  std::string error;
  const std::string copy = testing::Splice(kDejaVu, testing::WriteAll(Set()), "dejavu_single_repeats", error);
  ASSERT_FALSE(copy.empty()) << error;
  const std::string script = R"(
import sys
from fontTools.ttLib import TTFont
font = TTFont(sys.argv[1])
order = font.getGlyphOrder()
for lookup in font["GPOS"].table.LookupList.Lookup:
    for st in lookup.SubTable:
        st = st.ExtSubTable if lookup.LookupType == 9 else st
        if getattr(st, "LookupType", lookup.LookupType) != 1:
            continue
        values = [st.Value] * len(st.Coverage.glyphs) if st.Format == 1 else st.Value
        print(" ".join("%d:%d" % (font.getGlyphID(g), v.YPlacement) for g, v in zip(st.Coverage.glyphs, values)))
)";
  const fs::path file = vm::testing::TestRoot() / "single_repeats.py";
  std::ofstream(file) << script;
  EXPECT_EQ(vm::testing::RunCommand("/usr/bin/python3 " + testing::Q(file.string()) + " " + testing::Q(copy)), "36:20 37:10 38:20 39:50\n");
}

// A master's single adjustments imported from another font: entries are found by their classes'
// names; an entry the lookup lacks is made from glyph names, in the subtable of the same position
// or the last one; an entry whose glyphs the font lacks is skipped.
TEST(GPOSSingleImportMaster, EntriesAreMatchedAndMadeByNames) {
  if (!fs::exists(kDejaVu) || !fs::exists(kDevanagari)) GTEST_SKIP() << "the fonts are not installed";
  auto from = testing::LoadLayoutTestFont(kDevanagari, false), to = testing::LoadLayoutTestFont(kDejaVu, false);
  TOpenTypeFeatureSet &source = *from->FeatureSet, &target = *to->FeatureSet;
  auto named = [](TOpenTypeFeatureSet& aSet, const std::string& aName, std::vector<std::string> aGlyphs) {
    TGlyphClass* c = aSet.GlyphClasses().ForceByName(aName);
    for (const std::string& g : aGlyphs) c->AddGlyph(aSet.FontContainer().GlyphByName(g));
    return c;
  };
  auto single = [](TOpenTypeFeatureSet& aSet, const std::string& aGlyph) {
    TGlyphClass* c = nullptr;
    EXPECT_TRUE(aSet.GlyphClasses().ForceByGlyphName(aGlyph, c)) << aGlyph;
    return c;
  };
  auto add = [](TAbstractFeatureSetLookupSub* aSub, TGlyphClass* aClass, int16_t aXAdvance) {
    TGPOSSingle e;
    e.Class = aClass;
    e.Value.fXAdvance = aXAdvance;
    static_cast<TGPOSSingleLookupSub*>(aSub)->Entries().push_back(e);
  };
  TAbstractFeatureSetLookup* src = source.AddLookupOf<TGPOSSingleLookup>();
  src->SetName("widths");
  TAbstractFeatureSetLookupSub* first = src->AddSubTable();
  add(first, named(source, "joiners", {"uni200C", "uni200D"}), 10);
  add(first, single(source, "space"), 20);
  TAbstractFeatureSetLookupSub* second = src->AddSubTable();
  add(second, single(source, "adeva"), 30);
  add(second, named(source, "circle", {"uni25CC", "uni2010"}), 40);
  add(second, named(source, "mixed", {"uni200B", "adeva"}), 50);

  TAbstractFeatureSetLookup* dst = target.AddLookupOf<TGPOSSingleLookup>();
  dst->SetName("widths");
  add(dst->AddSubTable(), named(target, "joiners", {"uni200D"}), -1);
  TFeatureSetEditor(target).ImportMaster(nullptr, source, nullptr);

  ASSERT_EQ(dst->SubTables().Count(), 1);
  std::vector<std::string> got;
  for (const TGPOSSingle& e : static_cast<TGPOSSingleLookupSub*>(dst->SubTables().First())->Items()) {
    std::string glyphs;
    for (const TLayoutGlyph* g : e.Class->Glyphs()) glyphs += " " + g->GlyphName();
    got.push_back(e.Class->Name() + ":" + glyphs + " " + std::to_string(e.Value.fXAdvance));
  }
  // The entry found by name keeps its own glyphs; "adeva" and "mixed" have a glyph DejaVu Sans lacks.
  EXPECT_EQ(got, (std::vector<std::string>{"joiners: uni200D 10", "space: space 20", "circle: uni25CC uni2010 40"}));
}

// Two single adjustments of equal default values that differ at another master: written as one
// value for both (format 1) the second glyph would take the first's variation; they are written
// one value per glyph, each with its own deltas.
TEST(GPOSSingleWriting, ValuesThatDifferAtAnotherMasterKeepTheirOwnDeltas) {
  const std::string path = "/usr/share/fonts/truetype/inter-vf/Inter.var.ttf";
  if (!fs::exists(path)) GTEST_SKIP() << "Inter is not installed";
  auto model = testing::LoadLayoutTestFont(path, false);
  TOpenTypeFeatureSet& set = *model->FeatureSet;
  TFontMasters* masters = set.FontMasters();
  ASSERT_NE(masters, nullptr);
  TFontMaster* other = nullptr;
  for (int32_t i = 0; i < masters->Count() && !other; ++i)
    if (&(*masters)[i] != masters->DefaultMaster()) other = &(*masters)[i];
  ASSERT_NE(other, nullptr);
  TAbstractFeatureSetLookup* lookup = set.AddLookupOf<TGPOSSingleLookup>();
  auto& sub = static_cast<TGPOSSingleLookupSub&>(*lookup->AddSubTable());
  for (const auto& [glyph, there] : {std::pair{"uni0041", 60}, {"uni0042", 90}}) {
    TGPOSSingle e;
    TGlyphClass* c = nullptr;
    ASSERT_TRUE(set.GlyphClasses().ForceByGlyphName(glyph, c));
    e.Class = c;
    TOTGPOSValue v;
    v.fXAdvance = 30;
    SetValueAtMaster(e.Value, e.Layers, nullptr, masters, v);
    v.fXAdvance = static_cast<int16_t>(there);
    SetValueAtMaster(e.Value, e.Layers, other, masters, v);
    sub.Entries().push_back(e);
  }
  // Listed by a feature of the default language system, so that it is written.
  for (TOpenTypeFeature* f : set.Features())
    if (f->Tag() == TOpenTypeFeatureTagRec::FromString("kern")) f->Lookups().AddUnique(lookup);
  std::string error;
  const std::string copy = testing::Splice(path, testing::WriteAll(set), "inter_single_deltas", error);
  ASSERT_FALSE(copy.empty()) << error;
  const std::string script = R"(
import sys
from fontTools.ttLib import TTFont
font = TTFont(sys.argv[1])
store = font["GDEF"].table.VarStore
for lookup in font["GPOS"].table.LookupList.Lookup:
    for st in lookup.SubTable:
        st = st.ExtSubTable if lookup.LookupType == 9 else st
        if getattr(st, "LookupType", lookup.LookupType) != 1 or st.Coverage.glyphs != ["uni0041", "uni0042"]:
            continue
        values = [st.Value] * 2 if st.Format == 1 else st.Value
        rows = []
        for v in values:
            d = v.XAdvDevice
            rows.append(tuple(store.VarData[d.StartSize].Item[d.EndSize]))
        print(st.Format, values[0].XAdvance, values[1].XAdvance, rows[0] != rows[1])
)";
  const fs::path file = vm::testing::TestRoot() / "single_deltas.py";
  std::ofstream(file) << script;
  EXPECT_EQ(vm::testing::RunCommand("/usr/bin/python3 " + testing::Q(file.string()) + " " + testing::Q(copy)), "2 30 30 True\n");
}

}  // namespace
}  // namespace vm::fe
