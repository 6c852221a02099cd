// Flat-to-class kerning: the grid cases over a small font (every side bearing 0), single
// adjustments, and the pair lookups of Debian's LiberationSans converted and shaped by our engine
// against the original lookups.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <set>

#include "fontengine/shaping/kernconverter.h"
#include "fontengine/tests/layoutfonts.h"

namespace vm::fe {
namespace {

// Glyphs A..Z with their code points.
struct Kerning : ::testing::Test {
  // The feature set is built from the font, so the font has to be declared first: members are
  // initialised in declaration order and destroyed in reverse.
  TStandaloneLayoutFont font;
  TOpenTypeFeatureSet fs{font};
  // Borrowed pointer into the one pair lookup that the constructor adds; the fixture never deletes
  // it.
  TGPOSPairLookupSub* sub = nullptr;
  Kerning() {
    font.AddGlyph(".notdef");
    for (char c = 'A'; c <= 'Z'; ++c) font.AddGlyph(std::string(1, c), {static_cast<uint32_t>(c)});
    // The cast is unchecked and holds because the sub-table comes from a pair lookup.
    sub = static_cast<TGPOSPairLookupSub*>(fs.AddLookupOf<TGPOSPairLookup>()->AddSubTable());
  }
  TGlyphClass* C(char aGlyph) { return fs.GlyphClasses().ForceByGlyph(font.GlyphByName(std::string(1, aGlyph))); }
  void Pair(char a, char b, int16_t aAdvance) {
    TGPOSPair p;
    p.fClassFirst = C(a);
    p.fClassSecond = C(b);
    p.ValueFirst.fXAdvance = aAdvance;
    sub->Pairs().push_back(p);
  }
  // Runs the glyph names together without a separator, which stays readable here because every
  // letter glyph has a one-character name.
  static std::string Names(const TGlyphClass* aClass) {
    std::string s;
    for (const TLayoutGlyph* g : aClass->Glyphs()) s += g->GlyphName();
    return s;
  }
  // "first/second:advance" per pair, in list order.
  std::vector<std::string> Pairs() const {
    // Only the first glyph's advance is printed, so a change to another field of the value would
    // not show in these comparisons.
    std::vector<std::string> out;
    for (const TGPOSPair& p : sub->Pairs()) out.push_back(Names(p.fClassFirst) + "/" + Names(p.fClassSecond) + ":" + std::to_string(p.ValueFirst.fXAdvance));
    return out;
  }
  // The callback answers 0 whatever glyph and flag it is given, so the cases differ only in their
  // glyphs and advances.
  void Convert() {
    AutoClass(fs, *sub, [](const TLayoutGlyph&, bool) { return 0; });
  }
};

struct TGridCase {
  const char* What;
  std::vector<std::tuple<char, char, int16_t>> Pairs;
  std::vector<std::string> After;
};

TEST_F(Kerning, GridCases) {
  // Four equal pairs that fill a block become one pair, be it 2 by 2 or 1 by 4; three stay single.
  // On the diagonal all four values are -20, but no two pairs share a glyph, so there is no block.
  // In the last case column V holds -40 for A, B and C, but C/W is 15: A and B with V and W form
  // the block, and C keeps both of its pairs.
  const std::vector<TGridCase> cases = {
      {"2 by 2 at -40", {{'A', 'V', -40}, {'A', 'W', -40}, {'B', 'V', -40}, {'B', 'W', -40}}, {"AB/VW:-40"}},
      {"three equal pairs stay", {{'A', 'V', -40}, {'A', 'W', -40}, {'B', 'V', -40}, {'B', 'W', -10}},
       {"A/V:-40", "A/W:-40", "B/V:-40", "B/W:-10"}},
      {"four in a row", {{'A', 'T', -30}, {'A', 'V', -30}, {'A', 'W', -30}, {'A', 'Y', -30}}, {"A/TVWY:-30"}},
      {"the diagonal of 4 by 4", {{'A', 'T', -20}, {'B', 'V', -20}, {'C', 'W', -20}, {'D', 'Y', -20}},
       {"A/T:-20", "B/V:-20", "C/W:-20", "D/Y:-20"}},
      {"a block inside other values",
       {{'A', 'V', -40}, {'A', 'W', -40}, {'B', 'V', -40}, {'B', 'W', -40}, {'C', 'V', -40}, {'C', 'W', 15}},
       {"AB/VW:-40", "C/V:-40", "C/W:15"}},
  };
  for (const TGridCase& c : cases) {
    SCOPED_TRACE(c.What);
    // All cases run on the same sub-table, so the pairs of the previous case must go first.
    // Classes that it made stay in the feature set, which does no harm because the comparison is
    // by glyph names.
    sub->Pairs().clear();
    for (const auto& [a, b, v] : c.Pairs) Pair(a, b, v);
    Convert();
    EXPECT_EQ(Pairs(), c.After);
  }
}

TEST_F(Kerning, NewClassesAreNamedAndReused) {
  for (const auto& [a, b] : std::vector<std::pair<char, char>>{{'A', 'V'}, {'A', 'W'}, {'B', 'V'}, {'B', 'W'}}) Pair(a, b, -40);
  Convert();
  ASSERT_EQ(sub->Pairs().size(), 1u);
  const TGlyphClass* left = sub->Pairs()[0].fClassFirst;
  // With position 0, rfind only tests for a prefix, so whatever follows "PairClass" in the name is
  // left open.
  EXPECT_EQ(left->Name().rfind("PairClass", 0), 0u) << left->Name();
  EXPECT_EQ(left->Source(), gcsAuto);
  // The same block again finds the classes made the first time.
  sub->Pairs().clear();
  // A different advance than the first time shows that classes are found by their glyphs and not
  // by the kerning value.
  for (const auto& [a, b] : std::vector<std::pair<char, char>>{{'A', 'V'}, {'A', 'W'}, {'B', 'V'}, {'B', 'W'}}) Pair(a, b, -25);
  // Counted after the Pair calls, since those may add single-glyph classes themselves; only what
  // the conversion adds is measured.
  const int32_t classes = fs.GlyphClasses().Count();
  Convert();
  EXPECT_EQ(fs.GlyphClasses().Count(), classes);
  EXPECT_EQ(sub->Pairs()[0].fClassFirst, left);
}

// Class pairs are taken apart into the glyph pairs they stand for, where they stood: a later
// pair of the same two glyphs never applied and is dropped, an earlier one keeps its glyph pair.
// A pair without a second class kerns nothing and is dropped as well.
TEST_F(Kerning, ClassPairsAreBrokenWhereTheyStand) {
  // Builds a class of several glyphs and hands it over to the class list. The local pointer is
  // empty after the move, so the class to use is the one reported through the second argument.
  auto many = [&](const std::string& aGlyphs) {
    auto k = std::make_unique<TGlyphClass>(&fs, gcsFont);
    for (char c : aGlyphs) k->AddGlyph(font.GlyphByName(std::string(1, c)));
    TGlyphClass* found = nullptr;
    fs.GlyphClasses().ForceByClass(std::move(k), found);
    return found;
  };
  auto add = [&](TGlyphClass* aFirst, TGlyphClass* aSecond, int16_t aAdvance) {
    TGPOSPair p;
    p.fClassFirst = aFirst;
    p.fClassSecond = aSecond;
    p.ValueFirst.fXAdvance = aAdvance;
    sub->Pairs().push_back(p);
  };
  // Traced: B/W is set to -10 first, so the class pair AB/VW only contributes A/V, A/W and B/V at
  // -40. The later A/V at -15 comes too late, and C has no second class. Three pairs at -40 are
  // too few for a block, so four glyph pairs remain, and B/W moves from first to last place.
  add(C('B'), C('W'), -10);
  add(many("AB"), many("VW"), -40);
  add(C('A'), C('V'), -15);
  add(C('C'), nullptr, -5);
  Convert();
  EXPECT_EQ(Pairs(), (std::vector<std::string>{"A/V:-40", "A/W:-40", "B/V:-40", "B/W:-10"}));
}

TEST_F(Kerning, SingleAdjustmentsShareAClass) {
  auto* single = static_cast<TGPOSSingleLookupSub*>(fs.AddLookupOf<TGPOSSingleLookup>()->AddSubTable());
  // Three entries of the same value stay single, five are merged. V and W at -30 are added in both
  // rounds to show that a different value is kept apart.
  for (int n : {3, 5}) {
    SCOPED_TRACE(n);
    single->Entries().clear();
    const std::string glyphs = "ABCDE";
    for (int i = 0; i < n + 2; ++i) {
      TGPOSSingle e;
      // Past the first n letters the index restarts in "VW": for n = 3, i = 3 gives V and i = 4
      // gives W.
      e.Class = C(i < n ? glyphs[static_cast<size_t>(i)] : "VW"[i - n]);
      e.Value.fXAdvance = i < n ? -20 : -30;
      single->Entries().push_back(e);
    }
    AutoClass(fs, *single);
    std::vector<std::string> got;
    for (const TGPOSSingle& e : single->Entries()) got.push_back(Names(e.Class) + ":" + std::to_string(e.Value.fXAdvance));
    if (n == 3) {
      EXPECT_EQ(got, (std::vector<std::string>{"A:-20", "B:-20", "C:-20", "V:-30", "W:-30"}));
    } else {
      EXPECT_EQ(got, (std::vector<std::string>{"ABCDE:-20", "V:-30", "W:-30"}));  // sorted by first glyph
      const TGlyphClass* made = single->Entries().front().Class;
      EXPECT_EQ(made->Name().rfind("SingleClass", 0), 0u) << made->Name();
      EXPECT_EQ(made->Source(), gcsAuto);
    }
  }
  // Glyphs equal to an existing named class reuse it.
  TGlyphClass* named = fs.GlyphClasses().ForceByName("vowels");
  for (char g : std::string("AEIOU")) named->AddGlyph(font.GlyphByName(std::string(1, g)));
  single->Entries().clear();
  for (char g : std::string("AEIOU")) {
    TGPOSSingle e;
    e.Class = C(g);
    e.Value.fXPlacement = 5;
    single->Entries().push_back(e);
  }
  AutoClass(fs, *single);
  ASSERT_EQ(single->Entries().size(), 1u);
  EXPECT_EQ(single->Entries()[0].Class, named);
}

// ---- LiberationSans ----

// The kern feature applied to every two-character text of the glyphs that the pair lookups list:
// the second glyph's x and the first glyph's advance, by pair of code points.
std::map<std::pair<uint32_t, uint32_t>, std::pair<int32_t, int32_t>> Kerned(testing::TLayoutTestFont& aFont,
                                                                          const std::vector<uint32_t>& aLeft,
                                                                          const std::vector<uint32_t>& aRight) {
  std::map<std::pair<uint32_t, uint32_t>, std::pair<int32_t, int32_t>> out;
  // One run is reused for all texts instead of being built anew for each pair.
  TGlyphRun run(aFont.Font());
  for (uint32_t a : aLeft)
    for (uint32_t b : aRight) {
      // The narrowing to one UTF-16 unit loses nothing because the caller only passes code points
      // below 0x2000.
      const std::u16string text{static_cast<char16_t>(a), static_cast<char16_t>(b)};
      const testing::TShapedRun shaped = testing::ShapeWithFeature(aFont, text, "kern", &run);
      // Texts that do not come out as exactly two glyphs have no entry, which is why the caller
      // compares the map sizes before the values.
      if (shaped.Glyphs.size() == 2) out[{a, b}] = {shaped.Glyphs[0].Advance, shaped.Glyphs[1].X};
    }
  return out;
}

TEST(KerningLiberation, ConvertedPairLookupsShapeAlikeWithFewerPairs) {
  const std::string path = "/usr/share/fonts/truetype/liberation2/LiberationSans-Regular.ttf";
  if (!std::filesystem::exists(path)) GTEST_SKIP() << path;
  auto font = testing::LoadLayoutTestFont(path);
  TOpenTypeFeatureSet& fs = *font->FeatureSet;
  std::vector<uint32_t> left, right;
  size_t before = 0;
  // The sets remove glyphs listed by several classes. They are ordered by address, so the code
  // points taken from them are sorted later to give a stable order.
  std::set<const TLayoutGlyph*> firsts, seconds;
  for (TAbstractFeatureSetLookup* l : fs.Lookups())
    for (TAbstractFeatureSetLookupSub* s : l->SubTables())
      if (auto* pairs = dynamic_cast<TGPOSPairLookupSub*>(s)) {
        before += pairs->Pairs().size();
        for (const TGPOSPair& p : pairs->Pairs()) {
          if (p.fClassFirst) firsts.insert(p.fClassFirst->Glyphs().begin(), p.fClassFirst->Glyphs().end());
          if (p.fClassSecond) seconds.insert(p.fClassSecond->Glyphs().begin(), p.fClassSecond->Glyphs().end());
        }
      }
  // Without enough pairs the comparison below would pass while testing next to nothing.
  ASSERT_GT(before, 100u);
  const auto codes = [](const std::set<const TLayoutGlyph*>& aGlyphs, std::vector<uint32_t>& aOut) {
    for (const TLayoutGlyph* g : aGlyphs) {
      const std::vector<uint32_t> cps = g->CodePoints();
      // Uses a glyph's first code point only, and leaves out unmapped glyphs and the combining
      // marks at 0x300 to 0x36F.
      if (!cps.empty() && cps.front() < 0x2000 && (cps.front() < 0x300 || cps.front() >= 0x370)) aOut.push_back(cps.front());
    }
    std::sort(aOut.begin(), aOut.end());
  };
  codes(firsts, left);
  codes(seconds, right);
  ASSERT_GT(left.size(), 20u);
  // Has to be shaped before the conversion, which changes the lookups of this same feature set in
  // place.
  const auto original = Kerned(*font, left, right);

  // Flattened first, so that the count compares glyph pairs with glyph pairs.
  size_t flat = 0;
  for (TAbstractFeatureSetLookup* l : fs.Lookups())
    for (TAbstractFeatureSetLookupSub* s : l->SubTables())
      if (auto* pairs = dynamic_cast<TGPOSPairLookupSub*>(s))
        for (const TGPOSPair& p : pairs->Pairs())
          if (p.fClassFirst && p.fClassSecond) flat += static_cast<size_t>(p.fClassFirst->Count() * p.fClassSecond->Count());
  AutoClassLookups(fs);
  size_t after = 0;
  for (TAbstractFeatureSetLookup* l : fs.Lookups())
    for (TAbstractFeatureSetLookupSub* s : l->SubTables())
      if (auto* pairs = dynamic_cast<TGPOSPairLookupSub*>(s)) after += pairs->Pairs().size();
  EXPECT_LT(after, flat);
  const auto converted = Kerned(*font, left, right);
  ASSERT_EQ(converted.size(), original.size());
  // Mismatches are counted and checked once, so a broken conversion gives one failure instead of
  // one per text. A text absent from the converted map makes at() throw.
  int32_t differ = 0;
  for (const auto& [key, value] : original)
    if (value != converted.at(key)) ++differ;
  EXPECT_EQ(differ, 0);
  std::printf("pair records: %zu read, %zu glyph pairs flattened, %zu after the conversion; %zu texts shaped\n", before,
              flat, after, original.size());
}

}  // namespace
}  // namespace vm::fe
