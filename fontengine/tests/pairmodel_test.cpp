// The pair adjustment model: which class-pair tables read into pairs, the pairs' ids and texts,
// the reference list of pairs and the pair list's project record.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "fontengine/shaping/featuresetstreams.h"
#include "fontengine/shaping/gposlookups.h"
#include "fontengine/tests/layoutfonts.h"
#include "fontengine/tests/layoutsplice.h"
#include "fontengine/tests/shapingfixture.h"
#include "fontengine/tests/tablebytes.h"

namespace vm::fe {
namespace {

using testing::TBytes;

// A class-pair table (PairPos format 2) whose records hold one XAdvance of the first glyph each;
// a ClassDef of nullopt is left out (offset 0).
struct TClassPairTable {
  std::vector<uint16_t> Coverage;
  std::optional<std::vector<std::pair<uint16_t, uint16_t>>> Def1, Def2;  // (glyph, class)
  uint16_t Class1Count = 0, Class2Count = 0;
  std::vector<int16_t> Records;  // Class1Count x Class2Count

  std::vector<uint8_t> Bytes() const {
    auto classDef = [](std::vector<std::pair<uint16_t, uint16_t>> aEntries) {
      std::sort(aEntries.begin(), aEntries.end());
      TBytes t;
      t.u16(2).u16(static_cast<uint32_t>(aEntries.size()));
      for (auto [g, c] : aEntries) t.u16(g).u16(g).u16(c);
      return t;
    };
    TBytes coverage, def1, def2;
    coverage.u16(1).u16(static_cast<uint32_t>(Coverage.size()));
    for (uint16_t g : Coverage) coverage.u16(g);
    if (Def1) def1 = classDef(*Def1);
    if (Def2) def2 = classDef(*Def2);
    const uint32_t coverageAt = 16 + 2 * static_cast<uint32_t>(Records.size());
    const uint32_t def1At = Def1 ? coverageAt + coverage.size() : 0;
    const uint32_t def2At = Def2 ? coverageAt + coverage.size() + def1.size() : 0;
    TBytes t;
    t.u16(2).u16(coverageAt).u16(4).u16(0).u16(def1At).u16(def2At).u16(Class1Count).u16(Class2Count);
    for (int16_t r : Records) t.u16(static_cast<uint16_t>(r));
    return t.add(coverage).add(def1).add(def2).b;
  }
};

class PairModelTest : public ::testing::Test {
 protected:
  PairModelTest() : f(testing::AsciiGlyphs()) {
    fLookup = static_cast<TGPOSPairLookup*>(Set().AddLookup(std::make_unique<TGPOSPairLookup>(&Set())));
  }
  uint16_t Id(const char* aName) const { return static_cast<uint16_t>(f.G(aName)->GlyphIndex()); }
  TOpenTypeFeatureSet& Set() { return *f.FeatureSet; }
  TGPOSPairLookupSub& NewSub() { return static_cast<TGPOSPairLookupSub&>(*fLookup->AddSubTable()); }
  TGlyphClass* ClassOf(std::vector<const char*> aNames) {
    std::vector<int32_t> ids;
    for (const char* n : aNames) ids.push_back(Id(n));
    TGlyphClass* c = nullptr;
    Set().GlyphClasses().ForceByGlyphIds(ids, c);
    return c;
  }

  // "first glyphs/second glyphs:first advance" for every pair, in list order.
  std::string Describe(const TGPOSPairList& aPairs) const {
    auto names = [&](const TGlyphClass* c) {
      if (!c) return std::string("-");
      std::string out;
      for (const auto* g : c->Glyphs()) out += (out.empty() ? "" : " ") + g->GlyphName();
      return out;
    };
    std::string out;
    for (const TGPOSPair& p : aPairs)
      out += (out.empty() ? "" : ", ") + names(p.fClassFirst) + "/" + names(p.fClassSecond) + ":" +
             std::to_string(p.ValueFirst.fXAdvance);
    return out;
  }

  testing::TShapingFixtureFont f;
  TGPOSPairLookup* fLookup;
};

TEST_F(PairModelTest, AClassPairTableReadsOnlyWhenEachClassDefHasExactlyItsCountsClasses) {
  using TDef = std::vector<std::pair<uint16_t, uint16_t>>;
  const uint16_t A = Id("A"), T = Id("T"), V = Id("V"), o = Id("o");
  struct {
    const char* What;
    TClassPairTable Table;
    const char* Pairs;
  } cases[] = {
      // Without a first ClassDef every covered glyph is in class 0, the one class there is.
      {"no first ClassDef, one first class", {{A, T}, std::nullopt, TDef{{V, 1}, {o, 2}}, 1, 3, {0, -50, -20}},
       "A T/V:-50, A T/o:-20"},
      // ... so a count of two first classes does not fit it: nothing is read.
      {"no first ClassDef, two first classes", {{A, T}, std::nullopt, TDef{{V, 1}}, 2, 2, {0, -50, 0, -40}}, ""},
      {"a first class 1 of two", {{A, T}, TDef{{T, 1}}, TDef{{V, 1}}, 2, 2, {0, -10, 0, -60}}, "A/V:-10, T/V:-60"},
      // Class values at or past the count do not fit either.
      {"a first class past the count", {{A, T}, TDef{{T, 3}}, TDef{{V, 1}}, 3, 2, {0, -10, 0, -60, 0, -70}}, ""},
      {"a second class past the count", {{A, T}, TDef{{T, 1}}, TDef{{V, 2}}, 2, 2, {0, -10, 0, -60}}, ""},
      // A missing second ClassDef has class 0 alone as well.
      {"no second ClassDef, two second classes", {{A, T}, TDef{{T, 1}}, std::nullopt, 2, 2, {0, -10, 0, -60}}, ""},
      {"no classes at all", {{A, T}, TDef{{T, 1}}, TDef{{V, 1}}, 0, 2, {}}, ""},
      // Zero records make no pair; a count above the classes used is fine.
      {"more classes counted than used",
       {{A, T}, TDef{{T, 1}}, TDef{{V, 1}, {o, 2}}, 3, 3, {0, 0, -10, 0, -60, 0, 0, 0, 0}},
       "A/o:-10, T/V:-60"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.What);
    TGPOSPairLookupSub& sub = NewSub();
    TOpenTypeFeatureFontStream stream(c.Table.Bytes());
    sub.LoadFromFontStream(stream);
    EXPECT_EQ(Describe(sub.Pairs()), c.Pairs);
  }
}

TEST_F(PairModelTest, IdsAndTextsOfPairsAndTheReferenceListThatWritesTheIds) {
  TGPOSPairList pairs(&Set());
  for (const char* second : {"V", "W", "Y"}) {
    TGPOSPair& p = pairs.emplace_back();
    p.fClassFirst = ClassOf({"A"});
    p.fClassSecond = ClassOf({second});
    p.ValueFirst.fXAdvance = -40;
  }
  pairs[1].SetName("AW");
  pairs[1].SetComment("tight");
  pairs.RebuildIds();
  for (int32_t i = 0; i < 3; ++i) EXPECT_EQ(pairs[static_cast<size_t>(i)].Id234(), i);

  // A copied pair keeps the texts; giving the copy its own leaves the original's.
  TGPOSPair copy = pairs[1];
  EXPECT_EQ(copy.Name(), "AW");
  EXPECT_EQ(copy.Comment(), "tight");
  copy.SetName("other");
  EXPECT_EQ(pairs[1].Name(), "AW");
  EXPECT_EQ(copy.Comment(), "tight");
  TGPOSPairList assigned(&Set());
  assigned.AssignQS14(pairs);
  EXPECT_EQ(assigned[1].Name(), "AW");
  EXPECT_EQ(assigned[1].Comment(), "tight");
  EXPECT_EQ(assigned[0].Name(), "");

  // The reference list takes every object once, pairs of equal contents each.
  TGPOSPair twin = pairs[2];
  TGPOSPairReferenceList refs(&Set());
  EXPECT_EQ(refs.FeatureSet(), &Set());
  for (const TGPOSPair* p : {&pairs[2], &pairs[0], &pairs[2], &twin, &pairs[0]}) refs.AddUnique(p);
  ASSERT_EQ(refs.Count(), 3);
  EXPECT_EQ(refs.Items(0), &pairs[2]);
  EXPECT_EQ(refs.Items(1), &pairs[0]);
  EXPECT_EQ(refs.Items(2), &twin);

  // Its record: the count and the pairs' ids; reading it takes nothing and changes nothing.
  TMemoryStream s;
  refs.SaveToProjectStream(s);
  s.SetPosition(0);
  std::vector<int32_t> read;
  while (s.Position() < s.Size()) read.push_back(ReadInteger(s));
  EXPECT_EQ(read, (std::vector<int32_t>{3, 2, 0, 2}));
  s.SetPosition(4);
  refs.LoadFromProjectStream(s, 12);
  EXPECT_EQ(s.Position(), 4);
  EXPECT_EQ(refs.Count(), 3);
}

// A pair is an object of its feature set: assigned from a pair of another set it takes that set's
// classes of the same ids, the texts and the values; a pair put into a list is of the list's set.
TEST_F(PairModelTest, APairIsAnObjectOfItsSetAndTakesAnotherSetsPairByClassIds) {
  TGPOSPair source(&Set(), ClassOf({"A", "T"}), ClassOf({"V"}));
  source.SetName("AT V");
  source.SetComment("tight");
  source.ValueFirst.fXAdvance = -40;
  source.ValueSecond.fXPlacement = 5;
  EXPECT_EQ(source.FeatureSet(), &Set());
  EXPECT_EQ(source.ClassName(), "TGPOSPair");

  testing::TShapingFixtureFont other(testing::AsciiGlyphs());
  TOpenTypeFeatureSet& to = *other.FeatureSet;
  Set().GlyphClasses().RebuildIds();
  to.GlyphClasses().Assign(Set().GlyphClasses());
  TGPOSPair copy(&to);
  copy.AssignQS14(source);
  EXPECT_EQ(copy.FeatureSet(), &to);
  ASSERT_NE(copy.fClassFirst, nullptr);
  EXPECT_EQ(copy.fClassFirst, to.GlyphClasses()[source.fClassFirst->Id234()]);
  EXPECT_EQ(copy.fClassSecond, to.GlyphClasses()[source.fClassSecond->Id234()]);
  EXPECT_EQ(copy.fClassFirst->FeatureSet(), &to);
  EXPECT_EQ(copy.Name(), "AT V");
  EXPECT_EQ(copy.Comment(), "tight");
  EXPECT_EQ(copy.ValueFirst.fXAdvance, -40);
  EXPECT_EQ(copy.ValueSecond.fXPlacement, 5);
  try {
    copy.Assign(nullptr);
    ADD_FAILURE() << "no error";
  } catch (const EFeatureSetException& e) {
    EXPECT_EQ(std::string(e.what()), "Cannot assign \"nil\" to \"TGPOSPair\"");
  }

  TGPOSPairList list(&to);
  list.push_back(source);
  list.insert(list.begin(), source);
  list.emplace_back();
  for (const TGPOSPair& p : list) EXPECT_EQ(p.FeatureSet(), &to);
}

TEST_F(PairModelTest, ThePairListsRecordIsTheSubtablesOwnAndReadsBackTheSamePairs) {
  TGPOSPairLookupSub& sub = NewSub();
  auto add = [&](TGlyphClass* aFirst, TGlyphClass* aSecond, int16_t aFirstAdvance, int16_t aSecondPlacement) {
    TGPOSPair& p = sub.Pairs().emplace_back();
    p.fClassFirst = aFirst;
    p.fClassSecond = aSecond;
    p.ValueFirst.fXAdvance = aFirstAdvance;
    p.ValueSecond.fXPlacement = aSecondPlacement;
  };
  add(ClassOf({"A"}), ClassOf({"V"}), -50, 0);
  add(ClassOf({"T", "V", "W"}), ClassOf({"a", "o", "e"}), -80, 0);
  add(ClassOf({"L"}), ClassOf({"y"}), -30, 12);
  add(ClassOf({"A"}), Set().GlyphClasses().Class0(), -5, 0);
  Set().GlyphClasses().RebuildIds();

  TMemoryStream list;
  sub.Pairs().SaveToProjectStream(list);
  // The feature set's record of the subtable ends with the same bytes.
  TMemoryStream record;
  SaveSubTableToProjectStream(sub, record);
  ASSERT_GE(record.Size(), list.Size());
  const auto* r = static_cast<const uint8_t*>(record.Memory());
  const auto* l = static_cast<const uint8_t*>(list.Memory());
  EXPECT_TRUE(std::equal(l, l + list.Size(), r + (record.Size() - list.Size())));

  TGPOSPairList back(&Set());
  list.SetPosition(0);
  back.LoadFromProjectStream(list, 12);
  EXPECT_EQ(list.Position(), list.Size());
  ASSERT_EQ(back.size(), sub.Pairs().size());
  for (size_t i = 0; i < back.size(); ++i) {
    EXPECT_EQ(back[i].fClassFirst, sub.Pairs()[i].fClassFirst) << i;
    EXPECT_EQ(back[i].fClassSecond, sub.Pairs()[i].fClassSecond) << i;
    EXPECT_TRUE(back[i].Matches(sub.Pairs()[i])) << i;
  }
  EXPECT_EQ(Describe(back), Describe(sub.Pairs()));

  // A record cut short, or naming a class the set does not have, adds nothing to the list.
  TGPOSPairList one(&Set());
  one.push_back(sub.Pairs()[0]);
  TMemoryStream single;
  one.SaveToProjectStream(single);
  const auto* o = static_cast<const uint8_t*>(single.Memory());
  for (const bool cut : {true, false}) {
    std::vector<uint8_t> bytes;
    if (cut) bytes.assign(l, l + list.Size() - 3);  // three whole records, then a part of one
    else bytes.assign(o, o + single.Size()), bytes[4] = 0, bytes[5] = 0x70;  // first class id 0x7000
    TMemoryStream bad(std::move(bytes));
    TGPOSPairList kept(&Set());
    kept.emplace_back() = sub.Pairs()[0];
    EXPECT_ANY_THROW(kept.LoadFromProjectStream(bad, 12)) << cut;
    EXPECT_EQ(kept.size(), 1u) << cut;
  }
}

// Every glyph pair of the set's pair subtables, subtable by subtable in lookup order: "first
// glyph ids/second glyph ids:first value/second value".
std::vector<std::string> PairLines(TOpenTypeFeatureSet& aSet) {
  auto ids = [](const TGlyphClass* c) {
    std::string out;
    if (c)
      for (const TLayoutGlyph* g : c->Glyphs()) out += (out.empty() ? "" : " ") + std::to_string(g->GlyphIndex());
    return out;
  };
  auto value = [](const TOTGPOSValue& v) {
    return std::to_string(v.fXPlacement) + " " + std::to_string(v.fYPlacement) + " " + std::to_string(v.fXAdvance) + " " +
           std::to_string(v.fYAdvance);
  };
  std::vector<std::string> out;
  for (const TAbstractFeatureSetLookup* l : aSet.Lookups())
    for (const TAbstractFeatureSetLookupSub* s : l->SubTables())
      if (const auto* pairs = dynamic_cast<const TGPOSPairLookupSub*>(s)) {
        out.push_back("subtable of " + std::to_string(pairs->GetItemCount()));
        for (const TGPOSPair& p : pairs->Pairs())
          out.push_back(ids(p.fClassFirst) + "/" + ids(p.fClassSecond) + ":" + value(p.ValueFirst) + "/" + value(p.ValueSecond));
      }
  return out;
}

// The item counts of the set's pair subtables, asked before anything else.
std::vector<int32_t> PairCounts(TOpenTypeFeatureSet& aSet) {
  std::vector<int32_t> out;
  for (const TAbstractFeatureSetLookup* l : aSet.Lookups())
    for (const TAbstractFeatureSetLookupSub* s : l->SubTables())
      if (const auto* pairs = dynamic_cast<const TGPOSPairLookupSub*>(s)) out.push_back(pairs->GetItemCount());
  return out;
}

// A read-only set keeps a glyph pair table's pairs as the table's fields until they are asked
// for. It kerns as the editable set reading the same bytes: of two pairs of the same glyphs the
// first, a second glyph id past the font's glyphs as glyph 0, a first glyph whose pair set is
// empty not at all; the values on both sides. Asked for, its pairs are the editable set's in
// order, and they kern the same, in the set made editable as well.
TEST(PairGlyphRead, AReadOnlySetKernsFromTheTableAsTheEditableSetAndGivesItsPairs) {
  const std::string path = "/usr/share/fonts/truetype/liberation2/LiberationSans-Regular.ttf";
  if (!std::filesystem::exists(path)) GTEST_SKIP() << path << " is not installed";
  const auto readOnly = testing::LoadLayoutTestFont(path, true), editable = testing::LoadLayoutTestFont(path, false);
  auto id = [&](char16_t c) { return static_cast<uint16_t>(editable->Font().GlyphByCodepoint(c)->GlyphIndex()); };
  // Records: second glyph, first XPlacement and XAdvance, second XAdvance.
  struct TRecord {
    uint16_t Second;
    int16_t Placement, Advance, SecondAdvance;
  };
  std::map<uint16_t, std::vector<TRecord>> sets = {
      {id('A'), {{id('V'), 0, -80, 0}, {id('o'), 3, -15, 0}, {id('V'), 0, -10, 0}, {0x7000, 0, -33, 0}, {id('T'), 0, -70, 9}}},
      {id('T'), {}},
      {id('V'), {{id('A'), 5, -60, 7}, {id('o'), 0, -40, 0}}},
  };
  TBytes coverage, body;
  coverage.u16(1).u16(static_cast<uint32_t>(sets.size()));
  const uint32_t header = 10 + 2 * static_cast<uint32_t>(sets.size());
  std::vector<uint32_t> offsets;
  for (const auto& [first, records] : sets) {
    offsets.push_back(header + static_cast<uint32_t>(body.b.size()));
    coverage.u16(first);
    body.u16(static_cast<uint32_t>(records.size()));
    for (const TRecord& r : records)
      body.u16(r.Second).u16(static_cast<uint16_t>(r.Placement)).u16(static_cast<uint16_t>(r.Advance)).u16(static_cast<uint16_t>(r.SecondAdvance));
  }
  TBytes table;
  table.u16(1).u16(header + static_cast<uint32_t>(body.b.size())).u16(0x0005).u16(0x0004).u16(static_cast<uint32_t>(sets.size()));
  for (uint32_t o : offsets) table.u16(o);
  table.add(body).add(coverage);

  TGPOSPairLookupSub* subs[2] = {};
  testing::TLayoutTestFont* fonts[2] = {readOnly.get(), editable.get()};
  for (int i = 0; i < 2; ++i) {
    auto* lookup = fonts[i]->FeatureSet->AddLookupOf<TGPOSPairLookup>();
    subs[i] = static_cast<TGPOSPairLookupSub*>(lookup->AddSubTable());
    TOpenTypeFeatureFontStream stream(table.b);
    subs[i]->LoadFromFontStream(stream);
    subs[i]->SortItems();
    testing::AddFeatureEverywhere(*fonts[i]->FeatureSet, "ss05", lookup);
  }
  EXPECT_EQ(subs[0]->GetItemCount(), 7);
  EXPECT_EQ(subs[0]->GetItemCount(), subs[1]->GetItemCount());
  const std::vector<std::u16string> texts = {u"AVA", u"AV", u"Ao", u"VAo", u"AT", u"TA", u"TV", u"A\uE000", u"oA"};
  auto shapes = [&](testing::TLayoutTestFont& aFont) {
    std::vector<std::string> out;
    for (const std::u16string& t : texts) out.push_back(testing::Describe(testing::ShapeWithFeature(aFont, t, "ss05").Glyphs));
    return out;
  };
  const std::vector<std::string> expected = shapes(*editable);
  // The pairs that apply: A V -80 (not the later -10), A .notdef -33, A T -70 with T widened by 9.
  const std::vector<std::string> plain = [&] {
    std::vector<std::string> out;
    for (const std::u16string& t : texts) out.push_back(testing::Describe(testing::ShapeWithFeature(*editable, t, "ss09").Glyphs));
    return out;
  }();
  for (size_t i : {size_t{1}, size_t{4}, size_t{7}}) EXPECT_NE(expected[i], plain[i]) << i;
  EXPECT_EQ(expected[5], plain[5]);  // T has an empty pair set
  EXPECT_EQ(expected[8], plain[8]);  // o is no first glyph
  EXPECT_EQ(shapes(*readOnly), expected);
  EXPECT_TRUE(readOnly->FeatureSet->IsReadOnly());
  EXPECT_EQ(PairLines(*readOnly->FeatureSet), PairLines(*editable->FeatureSet));
  EXPECT_EQ(shapes(*readOnly), expected);
  readOnly->FeatureSet->SetIsReadOnly(false);
  EXPECT_EQ(shapes(*readOnly), expected);
}

// The set's classes from aFrom on, in list order: "source:glyph ids".
std::vector<std::string> ClassLines(TOpenTypeFeatureSet& aSet, int32_t aFrom = 0) {
  std::vector<std::string> out;
  const TGlyphClassList& classes = aSet.GlyphClasses();
  for (int32_t i = aFrom; i < classes.Count(); ++i) {
    std::string line = std::to_string(classes[i]->Source()) + ":";
    for (const TLayoutGlyph* g : classes[i]->Glyphs()) line += " " + std::to_string(g->GlyphIndex());
    out.push_back(line);
  }
  return out;
}

// A glyph pair table whose last pair set counts more records than the table holds, read whole and
// from streams that have read all but a few bytes of what their table may read: the read-only set
// reads what the editable set reads, record by record. It makes the editable set's classes in the
// same order, stops with the read limit's error where the editable set stops (before or after
// making the class of a record's second glyph), and read whole it holds and kerns the editable
// set's pairs.
TEST(PairGlyphRead, AReadOnlySetReadsACutShortOrOverReadTableAsTheEditableSet) {
  const std::string path = "/usr/share/fonts/truetype/liberation2/LiberationSans-Regular.ttf";
  if (!std::filesystem::exists(path)) GTEST_SKIP() << path << " is not installed";
  const auto readOnly = testing::LoadLayoutTestFont(path, true), editable = testing::LoadLayoutTestFont(path, false);
  auto id = [&](char16_t c) { return static_cast<uint16_t>(editable->Font().GlyphByCodepoint(c)->GlyphIndex()); };
  // Coverage first, then the pair sets: A's two records, V's count of five with two records and
  // half of a third; records of second glyph, first XAdvance, second XAdvance. The second glyphs
  // after the first of each set are glyphs that no one-glyph class of either set holds yet, so
  // that the pairs make their classes.
  auto tableOf = [&](const std::vector<uint16_t>& aFresh) {
    const std::vector<std::pair<uint16_t, std::vector<std::array<uint16_t, 3>>>> sets = {
        {id('A'), {{id('V'), static_cast<uint16_t>(-80), 0}, {aFresh[0], static_cast<uint16_t>(-60), 5}}},
        {id('V'), {{id('A'), static_cast<uint16_t>(-70), 0}, {aFresh[1], static_cast<uint16_t>(-40), 2}, {aFresh[2], 0, 0}}},
    };
    TBytes coverage, body;
    coverage.u16(1).u16(2).u16(sets[0].first).u16(sets[1].first);
    const uint32_t bodyAt = 14 + coverage.size();
    std::vector<uint32_t> offsets;
    for (const auto& [first, records] : sets) {
      offsets.push_back(bodyAt + body.size());
      body.u16(&first == &sets.back().first ? 5 : static_cast<uint32_t>(records.size()));
      for (const auto& r : records) body.u16(r[0]).u16(r[1]).u16(r[2]);
    }
    TBytes table;
    table.u16(1).u16(14).u16(0x0004).u16(0x0004).u16(2).u16(offsets[0]).u16(offsets[1]).add(coverage).add(body);
    table.b.resize(table.b.size() - 3);  // half of the third record of V
    return table.b;
  };
  int32_t freshFrom = editable->Font().GlyphCount() - 1;
  auto fresh = [&] {
    std::vector<uint16_t> out;
    for (; freshFrom > 0 && out.size() < 3; --freshFrom) {
      TGlyphClass* c = nullptr;
      if (!readOnly->FeatureSet->GlyphClasses().FindByGlyphId(freshFrom, c) && !editable->FeatureSet->GlyphClasses().FindByGlyphId(freshFrom, c))
        out.push_back(static_cast<uint16_t>(freshFrom));
    }
    return out;
  };
  // The bytes left to read before the limit, from the header's to past the last record's; then
  // the whole table read (-1).
  std::vector<int64_t> lefts;
  for (int64_t left = 10; left <= 60; ++left) lefts.push_back(left);
  lefts.push_back(-1);
  TGPOSPairLookupSub* whole[2] = {};
  for (const int64_t left : lefts) {
    SCOPED_TRACE(left);
    const std::vector<uint16_t> glyphs = fresh();
    ASSERT_EQ(glyphs.size(), 3u);
    const std::vector<uint8_t> table = tableOf(glyphs);
    const int64_t limit = TOpenTypeFeatureFontStream::kReadFactor * static_cast<int64_t>(table.size()) + TOpenTypeFeatureFontStream::kReadAllowance;
    testing::TLayoutTestFont* fonts[2] = {readOnly.get(), editable.get()};
    std::vector<std::string> classes[2];
    bool threw[2] = {};
    for (int i = 0; i < 2; ++i) {
      TOpenTypeFeatureSet& set = *fonts[i]->FeatureSet;
      const int32_t before = set.GlyphClasses().Count();
      auto* lookup = set.AddLookupOf<TGPOSPairLookup>();
      auto* sub = static_cast<TGPOSPairLookupSub*>(lookup->AddSubTable());
      TOpenTypeFeatureFontStream stream(table);
      if (left >= 0) stream.Charge(limit - left);
      try {
        sub->LoadFromFontStream(stream);
      } catch (const EOTLFTableReaderException&) {
        threw[i] = true;
      }
      classes[i] = ClassLines(set, before);
      if (left < 0) {
        sub->SortItems();
        testing::AddFeatureEverywhere(set, "ss05", lookup);
        whole[i] = sub;
      }
    }
    EXPECT_EQ(threw[1], threw[0]);
    EXPECT_EQ(classes[0], classes[1]);
    if (left < 0) {
      EXPECT_FALSE(threw[0]);
      EXPECT_EQ(classes[0].size(), 2u);  // the first two fresh glyphs: the third is cut off
    }
  }
  const std::vector<std::u16string> texts = {u"AVA", u"VAV", u"AV", u"VA"};
  auto shapes = [&](testing::TLayoutTestFont& aFont) {
    std::vector<std::string> out;
    for (const std::u16string& t : texts) out.push_back(testing::Describe(testing::ShapeWithFeature(aFont, t, "ss05").Glyphs));
    return out;
  };
  EXPECT_EQ(shapes(*readOnly), shapes(*editable));
  ASSERT_TRUE(whole[0] && whole[1]);
  EXPECT_EQ(whole[0]->GetItemCount(), 4);
  EXPECT_EQ(whole[0]->GetItemCount(), whole[1]->GetItemCount());
  auto pairs = [](const TGPOSPairLookupSub& aSub) {
    std::vector<std::string> out;
    for (const TGPOSPair& p : aSub.Pairs())
      out.push_back(std::to_string(p.fClassFirst->PrimaryGlyphIndex()) + "/" + std::to_string(p.fClassSecond->PrimaryGlyphIndex()) + ":" +
                    std::to_string(p.ValueFirst.fXAdvance) + "/" + std::to_string(p.ValueSecond.fXAdvance));
    return out;
  };
  EXPECT_EQ(pairs(*whole[0]), pairs(*whole[1]));
}

// Debian's fonts with glyph pair tables: read into a read-only set, they kern every text as
// HarfBuzz and as the editable set do, and hold the editable set's pairs once asked.
TEST(PairGlyphRead, AReadOnlySetOfAFontKernsAsHarfBuzzAndHoldsTheEditableSetsPairs) {
  const struct {
    const char* Path;
    bool Latin;
  } cases[] = {
      {"/usr/share/fonts/truetype/liberation2/LiberationSans-Regular.ttf", true},
      {"/usr/share/fonts/truetype/noto/NotoSans-Regular.ttf", true},
      {"/usr/share/fonts/truetype/noto/NotoSansDevanagari-Regular.ttf", false},
  };
  const std::vector<std::string> texts = {"AVATAR Tyrone WAVE", "Fjord, LT yacht; P.J. Vogel", "\"Quoted\" r.f. Kw Yo",
                                          "पवित्र हिन्दी क्षत्रिय"};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Path);
    if (!std::filesystem::exists(c.Path)) continue;
    const auto readOnly = testing::LoadLayoutTestFont(c.Path, true), editable = testing::LoadLayoutTestFont(c.Path, false);
    EXPECT_EQ(PairCounts(*readOnly->FeatureSet), PairCounts(*editable->FeatureSet));
    const auto hb = testing::HarfBuzz(c.Path, "kern", "", texts);
    for (size_t i = 0; i < texts.size(); ++i) {
      SCOPED_TRACE(texts[i]);
      const std::u16string u = Utf8ToUtf16(texts[i]);
      const std::string expected = testing::Describe(testing::ShapeWithFeature(*editable, u, "kern").Glyphs);
      EXPECT_EQ(testing::Describe(testing::ShapeWithFeature(*readOnly, u, "kern").Glyphs), expected);
      if (c.Latin && i < 3) {
        EXPECT_EQ(expected, testing::Describe(hb.at(i)));
      }
    }
    const std::vector<std::string> pairs = PairLines(*editable->FeatureSet);
    EXPECT_GT(pairs.size(), 100u);
    EXPECT_EQ(PairLines(*readOnly->FeatureSet), pairs);
  }
}


// A read-only set keeps a class pair table's classes and records until its pairs are asked for.
// It kerns as the editable set reading the same bytes: the records of second class 0 for every
// glyph the second ClassDef does not list, a first ClassDef glyph outside the coverage not at all,
// a covered first class of zero records ending the lookup's search (the later glyph pair table
// does not apply), a glyph the second ClassDef lists in two classes by the first class's pair that
// has values, the second values widening the second glyph. Asked for, its pairs are the editable
// set's in order.
TEST(PairClassRead, AReadOnlySetKernsFromTheClassTableAsTheEditableSetAndGivesItsPairs) {
  const std::string path = "/usr/share/fonts/truetype/liberation2/LiberationSans-Regular.ttf";
  if (!std::filesystem::exists(path)) GTEST_SKIP() << path << " is not installed";
  const auto readOnly = testing::LoadLayoutTestFont(path, true), editable = testing::LoadLayoutTestFont(path, false);
  auto id = [&](char16_t c) { return static_cast<uint16_t>(editable->Font().GlyphByCodepoint(c)->GlyphIndex()); };
  using TDef = std::vector<std::pair<uint16_t, uint16_t>>;  // (glyph, class), one range each
  struct TRecord {
    int16_t Placement, Advance, SecondAdvance;
  };
  // ValueFormat1 XPlacement and XAdvance, ValueFormat2 XAdvance.
  auto classTable = [](const std::vector<uint16_t>& aCoverage, TDef aDef1, TDef aDef2, uint16_t aClass1Count,
                       uint16_t aClass2Count, const std::vector<TRecord>& aRecords) {
    auto classDef = [](TDef aEntries) {
      std::sort(aEntries.begin(), aEntries.end());
      TBytes t;
      t.u16(2).u16(static_cast<uint32_t>(aEntries.size()));
      for (auto [g, c] : aEntries) t.u16(g).u16(g).u16(c);
      return t;
    };
    std::vector<uint16_t> covered = aCoverage;
    std::sort(covered.begin(), covered.end());
    TBytes coverage, def1 = classDef(std::move(aDef1)), def2 = classDef(std::move(aDef2));
    coverage.u16(1).u16(static_cast<uint32_t>(covered.size()));
    for (uint16_t g : covered) coverage.u16(g);
    const uint32_t coverageAt = 16 + 6 * static_cast<uint32_t>(aRecords.size());
    TBytes t;
    t.u16(2).u16(coverageAt).u16(0x0005).u16(0x0004).u16(coverageAt + coverage.size());
    t.u16(coverageAt + coverage.size() + def1.size()).u16(aClass1Count).u16(aClass2Count);
    for (const TRecord& r : aRecords)
      t.u16(static_cast<uint16_t>(r.Placement)).u16(static_cast<uint16_t>(r.Advance)).u16(static_cast<uint16_t>(r.SecondAdvance));
    return t.add(coverage).add(def1).add(def2).b;
  };
  // A glyph pair table of XAdvance records: (first, second, advance).
  auto glyphTable = [](std::vector<std::tuple<uint16_t, uint16_t, int16_t>> aPairs) {
    std::sort(aPairs.begin(), aPairs.end());
    std::vector<uint16_t> firsts;
    for (const auto& [a, b, v] : aPairs)
      if (firsts.empty() || firsts.back() != a) firsts.push_back(a);
    const uint32_t header = 10 + 2 * static_cast<uint32_t>(firsts.size());
    TBytes body, coverage;
    std::vector<uint32_t> offsets;
    coverage.u16(1).u16(static_cast<uint32_t>(firsts.size()));
    for (uint16_t f : firsts) {
      offsets.push_back(header + body.size());
      coverage.u16(f);
      body.u16(static_cast<uint32_t>(std::count_if(aPairs.begin(), aPairs.end(), [&](const auto& p) { return std::get<0>(p) == f; })));
      for (const auto& [a, b, v] : aPairs)
        if (a == f) body.u16(b).u16(static_cast<uint16_t>(v));
    }
    TBytes t;
    t.u16(1).u16(header + body.size()).u16(0x0004).u16(0).u16(static_cast<uint32_t>(firsts.size()));
    for (uint32_t o : offsets) t.u16(o);
    return t.add(body).add(coverage).b;
  };
  const uint16_t A = id('A'), T = id('T'), V = id('V'), W = id('W'), o = id('o'), a = id('a'), y = id('y'), e = id('e');
  // First classes: 0 A, 1 T (o listed, not covered), 2 V W (no records), 3 y. Second classes:
  // 0 the rest (e, y, W, ...), 1 V, 2 o a, 3 T A.
  const std::vector<TRecord> records = {
      {0, -11, 0}, {0, -80, 0}, {3, -15, 0}, {0, -70, 9},  // A
      {0, 0, 0},   {0, 0, 0},   {0, -60, 0}, {0, 0, 0},    // T
      {0, 0, 0},   {0, 0, 0},   {0, 0, 0},   {0, 0, 0},    // V W
      {0, 0, 0},   {0, -45, 0}, {0, 0, 0},   {0, 0, 5},    // y
  };
  const std::vector<uint8_t> classes = classTable({A, T, V, W, y}, {{T, 1}, {o, 1}, {V, 2}, {W, 2}, {y, 3}},
                                                  {{V, 1}, {o, 2}, {a, 2}, {T, 3}, {A, 3}}, 4, 4, records);
  // The same with V listed in second classes 1 and 2 (T's class 2 records kern T V).
  const std::vector<uint8_t> overlapping = classTable({A, T, V, W, y}, {{T, 1}, {o, 1}, {V, 2}, {W, 2}, {y, 3}},
                                                      {{V, 1}, {V, 2}, {o, 2}, {a, 2}, {T, 3}, {A, 3}}, 4, 4, records);
  const std::vector<uint8_t> later = glyphTable({{V, A, -50}, {A, e, -20}, {W, o, -30}, {o, A, -25}, {T, V, -35}});

  const std::vector<std::vector<uint8_t>> lookups[] = {{classes, later}, {overlapping, later}};
  const char* tags[] = {"ss05", "ss06"};
  testing::TLayoutTestFont* fonts[2] = {readOnly.get(), editable.get()};
  for (int i = 0; i < 2; ++i)
    for (int l = 0; l < 2; ++l) {
      auto* lookup = fonts[i]->FeatureSet->AddLookupOf<TGPOSPairLookup>();
      for (const std::vector<uint8_t>& bytes : lookups[l]) {
        auto* sub = static_cast<TGPOSPairLookupSub*>(lookup->AddSubTable());
        TOpenTypeFeatureFontStream stream(bytes);
        sub->LoadFromFontStream(stream);
        sub->SortItems();
      }
      testing::AddFeatureEverywhere(*fonts[i]->FeatureSet, tags[l], lookup);
    }
  EXPECT_EQ(PairCounts(*readOnly->FeatureSet), PairCounts(*editable->FeatureSet));
  std::vector<std::u16string> texts;
  const std::u16string letters = u"ATVWoaye";
  for (char16_t x : letters)
    for (char16_t z : letters) texts.push_back(std::u16string{x, z});
  auto shapes = [&](testing::TLayoutTestFont& aFont, const char* aTag) {
    std::vector<std::string> out;
    for (const std::u16string& t : texts) out.push_back(testing::Describe(testing::ShapeWithFeature(aFont, t, aTag).Glyphs));
    return out;
  };
  const std::vector<std::string> plain = shapes(*editable, "ss09");
  for (const char* tag : tags) {
    SCOPED_TRACE(tag);
    const std::vector<std::string> expected = shapes(*editable, tag);
    // What the editable set kerns: A e by class 0 (not the later -20), o A by the later table only,
    // y A by the second value; W o and V A not at all (their class ends the search), T V only where
    // V is in T's class 2 as well.
    auto kerned = [&](const char16_t* aText) {
      const size_t i = static_cast<size_t>(std::find(texts.begin(), texts.end(), aText) - texts.begin());
      return expected.at(i) != plain.at(i);
    };
    EXPECT_TRUE(kerned(u"Ae") && kerned(u"oA") && kerned(u"AV") && kerned(u"yA") && kerned(u"To"));
    EXPECT_FALSE(kerned(u"Wo") || kerned(u"VA") || kerned(u"eA"));
    EXPECT_EQ(kerned(u"TV"), tag == tags[1]);
    EXPECT_EQ(shapes(*readOnly, tag), expected);
  }
  EXPECT_TRUE(readOnly->FeatureSet->IsReadOnly());
  EXPECT_EQ(PairLines(*readOnly->FeatureSet), PairLines(*editable->FeatureSet));
  EXPECT_EQ(shapes(*readOnly, "ss05"), shapes(*editable, "ss05"));
}

}  // namespace
}  // namespace vm::fe
