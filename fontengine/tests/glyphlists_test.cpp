// Glyph lists: the six sort orders of the reference list over every starting order, duplicate-free
// adding and reference counting, and the identity search of TGlyphListEx. No check depends on
// where the glyphs happen to lie in memory.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <vector>

#include "fontengine/container/fontcontainer.h"
#include "fontengine/container/glyphlists.h"

using namespace vm::fe;

namespace {

// index: name, advance, code points, ink from x0 to x1 (side bearings x0 and advance - x1)
struct GlyphSpec {
  const char16_t* name;
  int32_t advance;
  std::vector<int32_t> codepoints;
  int32_t x0, x1;
};

const std::vector<GlyphSpec> kGlyphs = {
    {u".notdef", 500, {}, 50, 450},            // LSB 50, RSB 50
    {u"b", 600, {0x62}, 10, 500},              // LSB 10, RSB 100
    {u"a", 500, {0x61, 0x41}, 50, 400},        // LSB 50, RSB 100
    {u"a", 700, {}, 0, 700},                   // LSB 0, RSB 0, the same name as glyph 2
    {u"B", 600, {0x42}, 10, 590},              // LSB 10, RSB 10
};

struct Font {
  TFontContainer font;
  Font() {
    for (const GlyphSpec& s : kGlyphs) {
      TGlyphContainer& g = font.AddGlyph(s.name);
      g.Metrics().InitAW(s.advance);
      TContour& c = g.MainOutline().Elements().AddPath(bcQuadraticTTF).Contour();
      c.AddNewPoint(s.x0, 0, true);
      c.AddNewPoint(s.x0, 100, true);
      c.AddNewPoint(s.x1, 100, true);
      c.AddNewPoint(s.x1, 0, true);
      font.AddCharacters(s.codepoints, g.Index());
    }
  }
  TGlyphContainerList List(const std::vector<int32_t>& aIndexes) {
    TGlyphContainerList l;
    for (int32_t i : aIndexes) l.Add(&font.Glyph(i));
    return l;
  }
};

std::vector<int32_t> Indexes(const TGlyphContainerList& aList) {
  std::vector<int32_t> out;
  for (const TGlyphContainer* g : aList.Items()) out.push_back(g->Index());
  return out;
}

TEST(GlyphContainerList, SortOrdersAreFullyDeterminedWhateverTheStartingOrder) {
  Font f;
  ASSERT_EQ(f.font.Glyph(2).FirstCodePoint(), 0x41);
  const auto byName = [&](TGlyphContainerList& aList) { aList.SortByGlyphName(f.font); };
  const struct {
    const char* sort;
    std::function<void(TGlyphContainerList&)> apply;
    std::vector<int32_t> expected;
  } cases[] = {
      {"advance width", &TGlyphContainerList::SortByAdvanceWidth, {0, 2, 1, 4, 3}},
      {"code point", &TGlyphContainerList::SortByCodePoint, {0, 3, 2, 4, 1}},  // unmapped first
      {"glyph id", &TGlyphContainerList::SortByGlyphId, {0, 1, 2, 3, 4}},
      {"left side bearing", &TGlyphContainerList::SortByLSB, {3, 1, 4, 0, 2}},
      {"right side bearing", &TGlyphContainerList::SortByRSB, {3, 4, 0, 1, 2}},
      // The recommended order's prefix first: .notdef, then the letters alphabetically, each
      // capital before its small letter (glyph 2 by its A, the unmapped "a" by its name).
      {"glyph name", byName, {0, 2, 3, 4, 1}},
  };
  for (const auto& c : cases) {
    std::vector<int32_t> start = {0, 1, 2, 3, 4};
    do {
      TGlyphContainerList l = f.List(start);
      c.apply(l);
      ASSERT_EQ(Indexes(l), c.expected) << c.sort;
    } while (std::next_permutation(start.begin(), start.end()));
    TGlyphContainerList empty;
    c.apply(empty);
    EXPECT_EQ(empty.Count(), 0);
  }
}

TEST(GlyphContainerList, SortingByNameLeavesTheKeysOnTheListedGlyphsOnly) {
  Font f;
  TGlyphContainerList earlier = f.List({0});
  earlier.SortByGlyphName(f.font);
  ASSERT_NE(f.font.Glyph(0).SortName(), u"");  // left from the earlier sort
  TGlyphContainerList l = f.List({4, 1});
  l.SortByGlyphName(f.font);
  EXPECT_EQ(f.font.Glyph(0).SortName(), u"");
  const std::u16string& b = f.font.Glyph(1).SortName();
  ASSERT_GT(b.size(), 7u);
  EXPECT_EQ(b.substr(b.size() - 7), u"-1-b-1_");  // prefix, "-1-", name, "-", index, "_"
  EXPECT_LT(f.font.Glyph(4).SortName(), b);
}

TEST(GlyphContainerList, UniqueAddingReferencesAndComparison) {
  Font f;
  TGlyphContainerList l = f.List({1, 2});
  l.AddUnique(&f.font.Glyph(1));
  EXPECT_EQ(Indexes(l), (std::vector<int32_t>{1, 2}));
  l.AddUniqueRange(f.List({2, 0, 0, 4}));
  EXPECT_EQ(Indexes(l), (std::vector<int32_t>{1, 2, 0, 4}));

  TGlyphContainerList twice;
  twice.Assign(f.List({3, 3, 1}));
  EXPECT_EQ(Indexes(twice), (std::vector<int32_t>{3, 3, 1}));  // duplicates kept
  EXPECT_FALSE(twice.IsReferenced());
  twice.ReferenceGlyphs();
  EXPECT_EQ(f.font.Glyph(3).ReferenceCount(), 2);
  EXPECT_EQ(f.font.Glyph(1).ReferenceCount(), 1);
  EXPECT_TRUE(twice.IsReferenced());
  twice.ClearReferences();
  EXPECT_FALSE(twice.IsReferenced());

  EXPECT_TRUE(f.List({1, 2}).Matches(f.List({1, 2})));
  EXPECT_FALSE(f.List({1, 2}).Matches(f.List({2, 1})));
  EXPECT_FALSE(f.List({1, 2}).Matches(f.List({1, 2, 2})));
  EXPECT_TRUE(l.ValidIndex(3));
  EXPECT_FALSE(l.ValidIndex(4));
  EXPECT_FALSE(l.ValidIndex(-1));
  EXPECT_THROW(l[4], EListError);
}

TEST(GlyphListEx, FindsEveryGlyphWhateverTheOrderItWasAddedIn) {
  std::vector<int32_t> order(12);
  for (int32_t i = 0; i < 12; ++i) order[static_cast<size_t>(i)] = (i * 7) % 12;  // a shuffled order
  TGlyphListEx list(/*aOwnsGlyphs=*/true);
  std::vector<TGlyphContainer*> glyphs;
  for (int32_t i : order) {
    glyphs.push_back(new TGlyphContainer(nullptr, i));
    list.Add(glyphs.back());
  }
  for (TGlyphContainer* g : glyphs) {
    int32_t at = -1;
    ASSERT_TRUE(list.Find(g, at)) << g->Index();
    EXPECT_EQ(list[at], g);
    EXPECT_FALSE(list.AddUnique(g));
  }
  EXPECT_EQ(list.Count(), 12);

  TGlyphContainer outsider(nullptr, 99);
  int32_t at = -1;
  EXPECT_FALSE(list.Find(&outsider, at));
  EXPECT_GE(at, 0);
  EXPECT_LE(at, list.Count());
  EXPECT_FALSE(list.ExistsEx(&outsider));

  // A glyph added in its place is found, and so is every other one.
  TGlyphContainer* extra = new TGlyphContainer(nullptr, 12);
  EXPECT_TRUE(list.AddUnique(extra));
  EXPECT_EQ(list.Count(), 13);
  glyphs.push_back(extra);
  for (TGlyphContainer* g : glyphs) {
    ASSERT_TRUE(list.Find(g, at));
    EXPECT_EQ(list[at], g);
  }
  EXPECT_THROW(list[13], EListError);

  TGlyphListEx empty;
  EXPECT_FALSE(empty.Find(&outsider, at));
  EXPECT_EQ(at, 0);
  EXPECT_TRUE(empty.AddUnique(&outsider));  // a list that does not own leaves the glyph alone
}

}  // namespace
