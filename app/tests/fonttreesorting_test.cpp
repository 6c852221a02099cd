// The grouping of a view result into categories and families, and the ranking of duplicate
// fonts, over rows in the service's transfer form.
#include <gtest/gtest.h>

#include "app/fonttreeview/sorting.h"
#include "app/tests/viewrows.h"

namespace vm::app {
namespace {

using testing::ViewValues;

// Builds the result sets a TSortSet reads, runs one grouping or duplicate ranking over them and
// compares what comes out with literal tables. The set gets raw pointers to both halves of a View,
// so the View has to outlive it. Rows and info belong together by position: entry i of the ratings
// or foundries goes to font i. Sort or SortDupes has to run before the counts, nodes or duplicate
// marks are read.
struct View {
  explicit View(std::vector<ViewValues> aFonts, const std::vector<int32_t>& aRatings = {},
                const std::vector<int32_t>& aFoundries = {})
      : fonts(std::move(aFonts)), data(testing::MakeViewSet(fonts)), info(testing::MakeInfoSet(fonts, [&](size_t i, TFontInfoRow& r) {
          if (i < aRatings.size()) r.Rating = aRatings[i];
          if (i < aFoundries.size()) r.FoundryId = aFoundries[i];
        })) {}
  // Declared first on purpose: members are initialised in this order, and both sets are built from
  // this member after the argument has been moved into it.
  std::vector<ViewValues> fonts;
  std::unique_ptr<TVirtualResultSet> data;
  std::unique_ptr<TFontInfoSet> info;
};

std::vector<ViewValues> Fonts(size_t aCount, const std::function<void(size_t, ViewValues&)>& aChange) {
  std::vector<ViewValues> fonts(aCount);
  for (size_t i = 0; i < aCount; ++i) {
    // Ids count from 1 and are set before the callback runs, so a callback may still replace them.
    fonts[i].fontId = static_cast<int64_t>(i + 1);
    aChange(i, fonts[i]);
  }
  return fonts;
}

// Per category the category key and its families' font counts.
std::vector<std::pair<int64_t, std::vector<size_t>>> Shape(const TSortSet& aSet) {
  std::vector<std::pair<int64_t, std::vector<size_t>>> shape;
  for (size_t c = 0; c < aSet.GetCategoryCount(); ++c) {
    std::vector<size_t> families;
    for (size_t f = 0; f < aSet.GetFamilyCount(c); ++f) families.push_back(aSet.GetFontCount(c, f));
    // The key is read from the category's first font node, so this works only while a listed
    // category holds at least one font.
    shape.emplace_back(aSet.GetNode(c, 0, 0)->Key, families);
  }
  return shape;
}

TEST(FontTreeSorting, CategoriesAndFamiliesByCode) {
  using Shapes = std::vector<std::pair<int64_t, std::vector<size_t>>>;
  struct Case {
    const char* name;
    View view;
    uint8_t category;
    bool family;
    Shapes shape;
    size_t rootCount;
  };
  const auto weights = Fonts(4, [](size_t i, ViewValues& v) { v.weight = i < 2 ? 400 : 401; v.familyId = 10 + i % 2; });
  std::vector<Case> cases;
  // Ratings fall into steps of 20, rounded up: 15 and 20 share bucket 1, 21 opens bucket 2, 100 is
  // bucket 5, and 0 keeps a bucket of its own. That makes four root nodes.
  cases.push_back({"rating buckets", View(Fonts(5, [](size_t, ViewValues&) {}), {0, 15, 20, 21, 100}), 5, false,
                   Shapes{{0, {1}}, {1, {2}}, {2, {1}}, {5, {1}}}, 4});
  cases.push_back({"weights 400 and 401 apart", View(weights), 3, true,
                   Shapes{{400, {1, 1}}, {401, {1, 1}}}, 2});
  cases.push_back({"types", View(Fonts(3, [](size_t i, ViewValues& v) { v.fontType = i == 1 ? 5 : 3; })), 0, false,
                   Shapes{{3, {2}}, {5, {1}}}, 2});
  cases.push_back({"foundries", View(Fonts(3, [](size_t, ViewValues&) {}), {}, {9, 4, 9}), 4, false,
                   Shapes{{4, {1}}, {9, {2}}}, 2});
  cases.push_back({"families only: five fonts of one family", View(Fonts(5, [](size_t i, ViewValues& v) {
                     v.style = i < 2 ? "Bold" : (i < 4 ? "Regular" : "Italic");
                   })),
                   kNoCategory, true, Shapes{{0, {5}}}, 1});
  // The three fonts have different family ids, yet without family grouping they form one run of
  // three, and the root nodes are the fonts themselves.
  cases.push_back({"flat", View(Fonts(3, [](size_t i, ViewValues& v) { v.familyId = static_cast<int64_t>(i); })),
                   kNoCategory, false, Shapes{{0, {3}}}, 3});
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    TSortSet set(c.view.data.get(), c.view.info.get());
    set.Sort(c.category, c.family);
    EXPECT_EQ(Shape(set), c.shape);
    EXPECT_EQ(set.GetRootNodeCount(), c.rootCount);
    // One past the last category must give null rather than read beyond the end.
    EXPECT_EQ(set.GetNode(set.GetCategoryCount(), 0, 0), nullptr);
  }
}

TEST(FontTreeSorting, EmptyResultHasNoRootNodes) {
  View view({});
  for (const uint8_t category : {0, 1, 2, 3, 4, 5, 255}) {
    for (const bool family : {false, true}) {
      TSortSet set(view.data.get(), view.info.get());
      set.Sort(category, family);
      EXPECT_EQ(set.GetRootNodeCount(), 0u) << int(category) << family;
    }
  }
  // Missing sets count as an empty result; Sort must not dereference them.
  TSortSet none(nullptr, nullptr);
  none.Sort(0, false);
  EXPECT_EQ(none.GetRootNodeCount(), 0u);
}

TEST(FontTreeSorting, InfoRowsShorterThanDataRaise) {
  View view(Fonts(3, [](size_t, ViewValues&) {}));
  auto shortInfo = testing::MakeInfoSet(Fonts(2, [](size_t, ViewValues&) {}));
  TSortSet set(view.data.get(), shortInfo.get());
  // Three data rows meet two info rows. Sorting must throw at the missing third row instead of
  // pairing it with something else.
  EXPECT_THROW(set.Sort(0, false), std::out_of_range);
}

TEST(FontTreeSorting, DuplicatesAreEveryCopyButTheBest) {
  struct Case {
    const char* name;
    std::vector<ViewValues> fonts;
    std::vector<int32_t> dupes;
  };
  // Copies share every field but the id until the callback changes one, so they are twins by
  // default.
  const auto copy = [](int64_t aId, const std::function<void(ViewValues&)>& aChange) {
    ViewValues v;
    v.fontId = aId;
    aChange(v);
    return v;
  };
  // Type 3 outranks type 5, and a later file time beats an earlier one. With everything equal the
  // first row stays, so copies 2 and 3 are marked. In the last case only font 5 is a twin: its
  // style differs from another's in letter case alone.
  const std::vector<Case> cases = {
      {"CFF beside Type 1", {copy(1, [](ViewValues& v) { v.fontType = 5; }), copy(2, [](ViewValues& v) { v.fontType = 3; })}, {1}},
      {"older file time", {copy(1, [](ViewValues& v) { v.modified = 1500000000; }), copy(2, [](ViewValues& v) { v.modified = 1400000000; })}, {2}},
      {"three copies", {copy(1, [](ViewValues&) {}), copy(2, [](ViewValues&) {}), copy(3, [](ViewValues&) {})}, {2, 3}},
      {"higher version wins before type", {copy(1, [](ViewValues& v) { v.version = 3000; v.fontType = 5; }), copy(2, [](ViewValues& v) { v.fontType = 5; })}, {2}},
      {"other style or family is no twin",
       {copy(1, [](ViewValues&) {}), copy(2, [](ViewValues& v) { v.style = "Regular"; }), copy(3, [](ViewValues& v) { v.familyId = 8; }),
        copy(4, [](ViewValues& v) { v.italic = "Y"; }), copy(5, [](ViewValues& v) { v.style = "BOLD"; v.size = 1; })},
       {5}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    View view(c.fonts);
    TSortSet set(view.data.get(), view.info.get());
    set.SortDupes();
    std::vector<int32_t> dupes;
    // Walking the rows in input order makes the collected ids comparable with the expected list
    // without sorting.
    for (const ViewValues& v : c.fonts) {
      if (set.IsDupe(static_cast<int32_t>(v.fontId))) dupes.push_back(static_cast<int32_t>(v.fontId));
    }
    EXPECT_EQ(dupes, c.dupes);
  }
}

}  // namespace
}  // namespace vm::app
