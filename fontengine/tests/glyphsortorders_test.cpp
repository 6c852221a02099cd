// The glyph list's sort orders: the recommended order's keys, the special glyphs in front, the
// tie-breaks of each order, colour layers behind their base, and every comparator over every glyph
// of Noto Sans checked as a strict weak order (here and, in a program of its own, under the
// standard library's debug mode).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>

#include "fontengine/container/fontcontainer.h"
#include "fontengine/container/glyphsortorders.h"
#include "fontengine/tests/containerfixtures.h"
#include "fontengine/tests/importedfont.h"
#include "platform/testsupport/process.h"
#include "platform/testsupport/testroot.h"

namespace vm::fe {
namespace {

std::string Narrow(const std::u16string& s) { return std::string(s.begin(), s.end()); }

TGlyphContainer& Add(TFontContainer& aFont, std::u16string aName, std::vector<int32_t> aCodepoints = {}) {
  TGlyphContainer& g = aFont.AddGlyph(std::move(aName));
  for (int32_t cp : aCodepoints) aFont.AddCharacter(cp, g.Index());
  return g;
}

std::vector<std::string> Names(TFontContainer& aFont) {
  std::vector<std::string> out;
  for (int32_t i = 0; i < aFont.GlyphCount(); ++i) out.push_back(Narrow(aFont.Glyph(i).Name));
  return out;
}

TEST(GlyphSortKeys, RecommendedKeysOfTheCharacterClasses) {
  TFontContainer font;
  struct TCase {
    std::u16string Name;
    std::vector<int32_t> Codepoints;
    std::string Key;
  };
  const std::vector<TCase> cases = {
      {u".notdef", {}, "10-1"},
      {u"null", {0}, "10-2"},
      {u"nonmarkingreturn", {0x0D}, "10-3"},
      {u"space", {0x20}, "10-4--0"},
      {u"A", {0x41}, "20-latn-10--0-A"},
      {u"Aacute", {0xC1}, "20-latn-10--0-A-Aacute"},
      {u"a", {0x61}, "20-latn-11--0-a"},
      {u"a.sc", {}, "20-latn-10-sc-1-A"},   // the uppercase mapping of the part's code point
      {u"f_a", {}, "90-000008-2-20-latn-11--0-a"},  // no glyph "f": the first part gives the index key
      {u"one", {0x31}, "30--0-1-num-10-000031"},
      {u"onesuperior", {0xB9}, "31--0-1-num-20-000001"},
      {u"foursuperior", {0x2074}, "31--0-1-num-20-000004"},
      {u"twoinferior", {0x2082}, "32--0-1-num-22-000002"},
      {u"onehalf", {0xBD}, "35--0-1-num-30-0007D0"},
      {u"threeeighths", {0x215C}, "35--0-1-num-30-001F42"},
      {u"uni2461", {0x2461}, "38--0-1-num-40-000002"},
      {u"uni324F", {0x324F}, "38--0-1-num-54-000050"},
      {u"uni2160", {0x2160}, "38--0-1-num-90-002160"},
      {u"acutecomb", {0x301}, "25-mark--0-000301"},
      {u"uni02B0", {0x2B0}, "28-mod--0-0002B0"},
      {u"circumflex", {0x2C6}, "28-mod--0-0002C6"},
      {u"uni02C2", {0x2C2}, "29-mod--0-0002C2"},
      {u"uni0430", {0x430}, "40-cyrl-11--0-\xD0\xB0"},
      {u"alpha", {0x3B1}, "42-grek-11--0-\xCE\xB1"},
      {u"exclam", {0x21}, "60-dunno-47--0-2-cp-000021"},
      {u"uni0E01", {0xE01}, "70-thai-13--0-\xE0\xB8\x81"},
      {u"orphan", {}, "90-00001A"},
  };
  for (const TCase& c : cases) Add(font, c.Name, c.Codepoints);
  font.InitOTTypeCalc(true);  // the marks are those of the class in use
  for (size_t i = 0; i < cases.size(); ++i) {
    const std::u16string key = RecommendedSortKey(font, font.Glyph(static_cast<int32_t>(i)));
    // The expected keys are written in UTF-8.
    std::string utf8;
    for (char16_t c : key) {
      if (c < 0x80) utf8 += static_cast<char>(c);
      else if (c < 0x800) utf8 += {static_cast<char>(0xC0 | (c >> 6)), static_cast<char>(0x80 | (c & 0x3F))};
      else utf8 += {static_cast<char>(0xE0 | (c >> 12)), static_cast<char>(0x80 | ((c >> 6) & 0x3F)), static_cast<char>(0x80 | (c & 0x3F))};
    }
    EXPECT_EQ(utf8, cases[i].Key) << Narrow(cases[i].Name);
  }
  // A mark or a special name without code point is keyed by its own name part (which has no code
  // point either); only a name that is not taken apart reaches the mark key.
  TGlyphContainer& mark = Add(font, u"dotbelow.cap");
  mark.SetOTType(gotMark);
  EXPECT_EQ(Narrow(RecommendedSortKey(font, mark)), "90-00001B");
  TGlyphContainer& part = Add(font, u"_dotbelow");
  part.SetOTType(gotMark);
  EXPECT_EQ(Narrow(RecommendedSortKey(font, part)), "26-mark-00001C");
  EXPECT_EQ(Narrow(RecommendedSortKey(font, Add(font, u"CR"))), "90-00001D");
  EXPECT_EQ(Narrow(RecommendedSortKey(font, Add(font, u"CR", {0x0D}))), "10-3");
}

// A glyph is a mark for its key by its OpenType class in use, whatever its character's category:
// an automatic one by the class calculated for it, an assigned one by its own.
TEST(GlyphSortKeys, MarksAreTheGlyphsOfTheMarkClassInUse) {
  const struct {
    const char16_t* name;
    int32_t codepoint;  // -1: unmapped
    TGlyphOpenTypeType assigned;
    TGlyphOpenTypeType calculated;  // gotAuto: as the font calculates it
    const char* key;  // nullptr: no mark key
  } cases[] = {
      {u"uni0301", 0x301, gotAuto, gotAuto, "25-mark--0-000301"},
      {u"uni20DD", 0x20DD, gotAuto, gotAuto, nullptr},  // enclosing: not calculated a mark
      {u"uni20DE", 0x20DE, gotMark, gotAuto, "25-mark--0-0020DE"},
      {u"uni0302", 0x302, gotBase, gotAuto, nullptr},
      {u"_anchored", -1, gotAuto, gotMark, "26-mark-000004"},
      {u"_plain", -1, gotAuto, gotAuto, nullptr},
  };
  TFontContainer font;
  for (const auto& c : cases) {
    TGlyphContainer& g = Add(font, c.name, c.codepoint >= 0 ? std::vector<int32_t>{c.codepoint} : std::vector<int32_t>{});
    g.SetOTType(c.assigned);
  }
  font.InitOTTypeCalc(true);
  for (int32_t i = 0; i < font.GlyphCount(); ++i) {
    TGlyphContainer& g = font.Glyph(i);
    if (cases[i].calculated != gotAuto) g.SetOTTypeCalc(cases[i].calculated);
    const std::string key = Narrow(RecommendedSortKey(font, g));
    if (cases[i].key) EXPECT_EQ(key, cases[i].key) << Narrow(g.Name);
    else EXPECT_EQ(key.find("mark"), std::string::npos) << Narrow(g.Name) << ": " << key;
  }
}

// The special glyphs lead every order but the reorder-index one, in the order .notdef, null,
// nonmarkingreturn, space, whatever their letter case; an unmapped glyph at index 0 ranks with
// .notdef.
TEST(GlyphSortOrders, SpecialGlyphsComeFirst) {
  for (const TGlyphSortBy order : {gsbRecommended, gsbCodepoint, gsbName, gsbGlyphType, gsbAlphanumeric}) {
    TFontContainer font;
    Add(font, u"first");  // unmapped at index 0
    Add(font, u"B", {0x42});
    Add(font, u"SPACE", {0x20});
    Add(font, u"NonMarkingReturn");
    Add(font, u"a", {0x61});
    Add(font, u".Null");
    Add(font, u".notdef");
    font.SortGlyphs(order);
    const std::vector<std::string> names = Names(font);
    const std::vector<std::string> front(names.begin(), names.begin() + 5);
    if (order == gsbRecommended) {
      // The recommended order knows the exact names only: the others sort by their keys.
      EXPECT_EQ(names.front(), ".notdef");
      continue;
    }
    EXPECT_EQ(front, (std::vector<std::string>{"first", ".notdef", ".Null", "NonMarkingReturn", "SPACE"})) << order;
    for (int32_t i = 0; i < font.GlyphCount(); ++i) EXPECT_EQ(font.Glyph(i).Index(), i);
  }
}

TEST(GlyphSortOrders, TieBreaksOfEachOrder) {
  struct TCase {
    TGlyphSortBy Order;
    std::vector<std::string> Expected;
  };
  const std::vector<TCase> cases = {
      // Unmapped glyphs after the mapped ones, in their previous order.
      {gsbCodepoint, {".notdef", "b", "x", "", "Y", "z", "y", "b"}},
      // Empty names last; equal names keep their previous order.
      {gsbName, {".notdef", "Y", "b", "b", "x", "y", "z", ""}},
      // Empty outlines first (all of them here), then by name.
      {gsbGlyphType, {".notdef", "Y", "b", "b", "x", "y", "z", ""}},
      // Letters without regard to case, then glyphs without a scalar code point by index.
      {gsbAlphanumeric, {".notdef", "b", "x", "", "z", "y", "b", "Y"}},
      {gsbGlyphReorderIndex, {".notdef", "Y", "b", "", "x", "b", "y", "z"}},
  };
  for (const TCase& c : cases) {
    TFontContainer font;
    Add(font, u".notdef");
    Add(font, u"z");
    Add(font, u"y");
    Add(font, u"b", {0x62});
    Add(font, u"x", {0x78});
    Add(font, u"", {0x79});
    Add(font, u"b");
    Add(font, u"Y", {0xD800});  // a surrogate: no scalar value
    for (int32_t i = 0; i < font.GlyphCount(); ++i) font.Glyph(i).SetGlyphReorderIndex((font.GlyphCount() - i) % 8);
    font.SortGlyphs(c.Order);
    EXPECT_EQ(Names(font), c.Expected) << c.Order;
  }
}

// A member stores its glyph's index: after sorting it is the glyph's new index, so reconnecting
// the members by stored index finds the same glyphs.
TEST(GlyphSortOrders, MembersKeepTheirGlyphs) {
  TFontContainer font;
  Add(font, u".notdef");
  TGlyphContainer& z = Add(font, u"z", {0x7A});
  TGlyphContainer& acute = Add(font, u"acute", {0xB4});
  TGlyphContainer& zacute = Add(font, u"zacute", {0x17A});
  for (TGlyphContainer* part : {&z, &acute}) zacute.MainOutline().Elements().AddComponent().Component().SetGlyph(part);
  font.SortGlyphs(gsbName);
  EXPECT_EQ(Names(font), (std::vector<std::string>{".notdef", "acute", "z", "zacute"}));
  font.InitCompositeConnections();
  const auto& members = zacute.MainOutline().Elements().OutlineComponents();
  ASSERT_EQ(members.size(), 2u);
  EXPECT_EQ(members[0]->Glyph(), &z);
  EXPECT_EQ(members[1]->Glyph(), &acute);
  EXPECT_EQ(members[0]->GlyphIndexOrg, z.Index());
}

TEST(GlyphSortOrders, ColourLayersFollowTheirBaseGlyph) {
  TFontContainer font;
  Add(font, u".notdef");
  TGlyphContainer& layer = Add(font, u"smile.layer0");
  Add(font, u"B", {0x42});
  TGlyphContainer& smile = Add(font, u"smile", {0x263A});
  Add(font, u"A", {0x41});
  smile.ColorGlyphs().Add(&layer, 0);
  smile.ColorGlyphs().Add(&smile, 1);  // itself: keeps its own key
  TGlyphContainer& a = font.Glyph(4);
  const std::u16string keyA = RecommendedSortKey(font, a), keySmile = RecommendedSortKey(font, smile);
  font.SortGlyphs(gsbRecommended);
  EXPECT_EQ(Names(font), (std::vector<std::string>{".notdef", "A", "B", "smile", "smile.layer0"}));
  // Every glyph keeps the name it sorted by: key, "-1-" (or "-3-" behind a base glyph), name, the
  // index before the sort.
  EXPECT_EQ(a.SortName(), keyA + u"-1-A-4_");
  EXPECT_EQ(smile.SortName(), keySmile + u"-1-smile-3_");
  EXPECT_EQ(layer.SortName(), keySmile + u"-3-smile.layer0-1_");
  for (int32_t g = 1; g < font.GlyphCount(); ++g) EXPECT_LT(font.Glyph(g - 1).SortName(), font.Glyph(g).SortName()) << g;
}

// A ligature's colour layers follow the glyph its first component names only when that glyph has
// colour layers itself: an SVG document is none.
TEST(GlyphSortOrders, ColourLayersFollowANamedBaseGlyphOnlyWhenItHasColourLayers) {
  for (const bool baseHasLayers : {true, false}) {
    TFontContainer font;
    Add(font, u".notdef");
    TGlyphContainer& layer = Add(font, u"heart.layer0");
    TGlyphContainer& heart = Add(font, u"heart", {0x2665});
    TGlyphContainer& pair = Add(font, u"heart_heart");
    pair.ColorGlyphs().Add(&layer, 0);
    if (baseHasLayers)
      heart.ColorGlyphs().Add(&heart, 0);
    else
      heart.SetColorSVGDocument({'<', 's', 'v', 'g', '/', '>'});
    const std::u16string key = RecommendedSortKey(font, heart);
    const std::u16string name = RecommendedSortNames(font)[static_cast<size_t>(layer.Index())];
    EXPECT_EQ(name.rfind(key + u"-3-", 0) == 0, baseHasLayers) << baseHasLayers;
  }
}

// ---- Noto Sans: every comparator is a strict weak order

std::string Hex(const std::u16string& aText) {
  if (aText.empty()) return "-";
  std::string out;
  char buf[8];
  for (char16_t c : aText) {
    std::snprintf(buf, sizeof buf, "%04x", static_cast<unsigned>(c));
    out += buf;
  }
  return out;
}

TEST(GlyphSortOrders, EveryComparatorIsAStrictWeakOrderOverNotoSans) {
  auto imported = testing::ImportFontFile(testing::kNotoSans);
  if (!imported) GTEST_SKIP() << "Noto Sans is not installed";
  TFontContainer& font = *imported->Font;
  // A glyph at U+0000, one at a surrogate and one past U+10FFFF join the font's own.
  font.AddCharacter(0, font.GlyphIndexByName(u"uni0041") >= 0 ? font.GlyphIndexByName(u"uni0041") : 5);
  font.AddCharacter(0xDC00, 7);
  font.AddCharacter(0x110000, 9);
  const std::vector<std::u16string> sortNames = RecommendedSortNames(font);
  std::vector<TGlyphSortItem> items;
  for (int32_t g = 0; g < font.GlyphCount(); ++g) {
    items.push_back(GlyphSortItem(font, font.Glyph(g), false));
    items.back().SortName = sortNames[static_cast<size_t>(g)];
    items.back().ReorderIndex = g % 17;
  }
  ASSERT_GT(items.size(), 3000u);

  // Here: the comparator against itself over pairs spread over the list, and a sort checked pairwise.
  for (int32_t order = gsbRecommended; order <= gsbGlyphReorderIndex; ++order) {
    const auto by = static_cast<TGlyphSortBy>(order);
    for (size_t i = 0; i < items.size(); i += 7)
      for (size_t j = 0; j < items.size(); j += 11) {
        const int ab = GlyphSortCompare(by, items[i], items[j]), ba = GlyphSortCompare(by, items[j], items[i]);
        ASSERT_EQ(ab, -ba) << order << ": " << i << ", " << j;
        ASSERT_EQ(ab == 0, i == j) << order << ": only a glyph equals itself";
      }
    std::vector<TGlyphSortItem> sorted = items;
    std::sort(sorted.begin(), sorted.end(), [by](const auto& a, const auto& b) { return GlyphSortLess(by, a, b); });
    for (size_t i = 1; i < sorted.size(); ++i) ASSERT_TRUE(GlyphSortLess(by, sorted[i - 1], sorted[i])) << order;
  }

  // Under the debug mode, in a program of its own.
  const std::filesystem::path file = vm::testing::TestRoot() / "sortitems.txt";
  {
    std::ofstream out(file);
    for (const TGlyphSortItem& i : items)
      out << i.Index << ' ' << i.SpecialRank << ' ' << i.FirstCodePoint << ' ' << i.Mapped << ' ' << int(i.GlyphType) << ' '
          << i.ReorderIndex << ' ' << Hex(i.Name) << ' ' << Hex(i.SortName) << '\n';
  }
  int status = -1;
  const std::string output = vm::testing::RunCommand(vm::testing::ShellQuote(VM_SORTORDERCHECK) + " " +
                                                     vm::testing::ShellQuote(file.string()) + " 2>&1", &status);
  EXPECT_EQ(status, 0) << output;
  for (int32_t order = gsbRecommended; order <= gsbGlyphReorderIndex; ++order)
    EXPECT_NE(output.find("ok " + std::to_string(order) + " " + std::to_string(items.size())), std::string::npos) << output;

  // The alphanumeric order as first written is no strict weak order: an unmapped glyph, one at a
  // surrogate and another unmapped one are each equivalent to the next, yet the first two by index
  // are not; the checker finds it.
  const std::filesystem::path three = vm::testing::TestRoot() / "literal.txt";
  std::ofstream(three) << "1 -1 -1 0 0 0 61 -\n2 -1 56320 1 0 0 62 -\n0 -1 -1 0 0 0 63 -\n";
  const std::string literal = vm::testing::RunCommand(vm::testing::ShellQuote(VM_SORTORDERCHECK) + " --literal " +
                                                      vm::testing::ShellQuote(three.string()) + " 2>&1", &status);
  EXPECT_NE(status, 0) << literal;
  EXPECT_NE(literal.find("order 4: equivalence"), std::string::npos) << literal;

  // And the font itself sorts in every order with its indexes renumbered.
  for (int32_t order = gsbRecommended; order <= gsbGlyphReorderIndex; ++order) {
    font.SortGlyphs(static_cast<TGlyphSortBy>(order));
    for (int32_t g = 0; g < font.GlyphCount(); ++g) ASSERT_EQ(font.Glyph(g).Index(), g);
  }
  EXPECT_EQ(Narrow(font.Glyph(0).Name), ".notdef");
}

}  // namespace
}  // namespace vm::fe
