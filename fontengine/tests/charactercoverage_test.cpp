// The OS/2 code-page and Unicode-range fields computed from a font's character map: the lists, the
// thresholds and the rules checked on their own, the built-in lists against Python's codecs, and
// real fonts checked against an independent count over Python's codecs and fontTools' table of the
// Unicode-range blocks, and against fontTools' recalculation of the Unicode ranges.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <iterator>
#include <sstream>

#include "fontengine/container/codepagecoverage.h"
#include "fontengine/container/fontcontainer.h"
#include "fontengine/container/unicoderanges.h"
#include "platform/testsupport/process.h"
#include "platform/testsupport/testroot.h"

using namespace vm::fe;

namespace {

// A font of aGlyphs glyphs with the given code points mapped, glyph i + 1 for the i-th.
std::unique_ptr<TFontContainer> FontMapping(const std::vector<int32_t>& aCodepoints, int32_t aGlyphs = 0) {
  auto font = std::make_unique<TFontContainer>();
  // One glyph more than there are code points, because glyph 0 is never handed out: two code
  // points give glyphs 0 to 2 and mappings to 1 and 2. A smaller aGlyphs is raised to that number,
  // so each mapped index exists.
  const int32_t glyphs = std::max<int32_t>(aGlyphs, static_cast<int32_t>(aCodepoints.size()) + 1);
  for (int32_t i = 0; i < glyphs; ++i) font->AddGlyph();
  for (size_t i = 0; i < aCodepoints.size(); ++i) font->AddCharacter(aCodepoints[i], static_cast<int32_t>(i) + 1);
  return font;
}

// A list source that serves one list under every name, counting what it was asked for.
class TOneList : public ICodePageListSource {
 public:
  explicit TOneList(std::string aText) : fText(std::move(aText)) {}
  bool Fetch(std::string_view aName, std::string& aText) override {
    // Each request is recorded in order and with repeats, so a test can count how often one name
    // was fetched.
    fAsked.emplace_back(aName);
    aText = fText;
    return true;
  }
  std::vector<std::string> fAsked;

 private:
  std::string fText;
};

// Puts a source in place for one test and the previous one back after it.
class CharacterCoverage : public ::testing::Test {
 protected:
  // The sources that tests install are locals of the test body and are gone when this runs, so the
  // global pointer has to be replaced here before another test can read a list through it.
  void TearDown() override { SetCodePageListSource(fPrevious); }
  void Use(ICodePageListSource* aSource) { SetCodePageListSource(aSource); }

 private:
  // Read while the fixture is constructed, which comes before the test body can call Use, so this
  // holds the source from before the test.
  ICodePageListSource* fPrevious = CodePageListSource();
};

// Gives aCount lines of consecutive code points in the form the list reader takes: ListOf(0x4E00,
// 2) is "c0;4E00" and "c1;4E01", each ended by a carriage return and a line feed.
std::string ListOf(int32_t aFirst, int32_t aCount) {
  std::string text;
  char line[32];
  for (int32_t i = 0; i < aCount; ++i) {
    std::snprintf(line, sizeof line, "c%d;%04X\r\n", i, aFirst + i);
    text += line;
  }
  return text;
}

// fontengine/tests/fixtures/coverage_oracle.py's output for aArgs (quoted already).
std::string CoverageOracle(const std::string& aArgs, int* aStatus = nullptr) {
  return vm::testing::RunCommand(
      "/usr/bin/python3 " +
          vm::testing::ShellQuote(vm::testing::SourcePath("fontengine/tests/fixtures/coverage_oracle.py").string()) + " " +
          aArgs,
      aStatus);
}

std::vector<int32_t> CodepointRun(int32_t aFirst, int32_t aCount) {
  std::vector<int32_t> r;
  for (int32_t i = 0; i < aCount; ++i) r.push_back(aFirst + i);
  return r;
}

TEST_F(CharacterCoverage, ListTextsKeepOnlyAcceptedCharacters) {
  TCodePageList list;
  // The second field is the hexadecimal code point, and anything after a further semicolon is
  // ignored. A line whose first field is empty is dropped like a comment. The text mixes all three
  // line endings, so each of them has to end a line, and its last line has neither a second field
  // nor an ending.
  list.LoadFromText(
      "# comment;0E02\n"
      ";0E03\n"
      "41;0041\r\n"    // Latin 1: left out
      "A0;F8FF\r"      // private use: left out
      "A0;0E01\n"      // kept
      "x;D800\n"       // surrogate: left out
      "y;zz\n"         // not a number
      "z;1F600;extra\n"
      "w;0E01\n"       // duplicates stay
      "v");
  // Values come back in the order of the text, unsorted and with repeats; code that needs a set
  // has to sort and reduce them itself.
  EXPECT_EQ(list.Values(), (std::vector<int32_t>{0x0E01, 0x1F600, 0x0E01}));
  EXPECT_TRUE(list.HasUnicodeValue(0x1F600));
  EXPECT_FALSE(list.HasUnicodeValue(0x41));
  // With the switch off, 0x41 and 0xA0 are accepted, but the controls 0x1F and 0x7F still are not.
  // The earlier three values are gone as well: a load replaces the list rather than adding to it.
  list.IgnoreLatin1 = false;
  list.LoadFromText("41;0041\n1f;001F\n7f;007F\nA0;00A0");
  EXPECT_EQ(list.Values(), (std::vector<int32_t>{0x41, 0xA0}));
  // A file that does not exist leaves an empty list, without an exception and without the values
  // of the load before.
  list.LoadFromFile(vm::testing::TestRoot() / "no such list.dat");
  EXPECT_EQ(list.Count(), 0);
}

// The figures fit a share of 82% for the shorter lists and 14% for the longest: 8.2 of 10
// characters means nine are needed, 819.18 of 999 means 820, and 280 of 2,000 is met exactly. Each
// pair of cases sits on either side of its limit.
TEST_F(CharacterCoverage, ThresholdsOfShortAndLongLists) {
  struct Case {
    int32_t listed, mapped;
    bool served;
  } cases[] = {{10, 8, false}, {10, 9, true}, {10, 0, false}, {999, 820, true}, {999, 819, false},
               {2000, 280, true}, {2000, 279, false}};
  for (const auto& c : cases) {
    TOneList source(ListOf(0x4E00, c.listed));
    Use(&source);
    auto font = FontMapping(CodepointRun(0x4E00, c.mapped));
    EXPECT_EQ(TCodePages::CodePageSupported("MSWC1250", *font), c.served) << c.listed << " " << c.mapped;
  }
  // A character mapped to glyph 0 does not count; an empty list serves nothing.
  TOneList source(ListOf(0x4E00, 10));
  Use(&source);
  auto font = FontMapping(CodepointRun(0x4E00, 8));
  // Eight of ten are mapped to real glyphs. If this ninth one counted, the font would pass, as the
  // case of 10 and 9 above does.
  font->AddCharacter(0x4E00 + 8, 0);
  EXPECT_FALSE(TCodePages::CodePageSupported("MSWC1250", *font));
  // A share of nothing is nothing, so without a rule of its own an empty list would be served by
  // any font.
  TOneList empty("# nothing\n");
  Use(&empty);
  EXPECT_FALSE(TCodePages::CodePageSupported("MSWC1250", *font));
}

TEST_F(CharacterCoverage, CharacterRanges) {
  auto one = FontMapping({0x05D0});
  EXPECT_FALSE(SupportsCharacterRange(*one, 0x0590, 0x05FF));  // 112 code points need two
  // The repeated code point is counted once, which is why the count below is 2 and not 3.
  auto two = FontMapping({0x05D0, 0x05D1, 0x05D1});
  EXPECT_EQ(CharacterRangeCount(*two, 0x0590, 0x05FF), 2);
  EXPECT_TRUE(SupportsCharacterRange(*two, 0x0590, 0x05FF));
  EXPECT_TRUE(SupportsCharacterRange(*one, 0x05D0, 0x05D0));
  EXPECT_FALSE(SupportsCharacterRange(*one, 0x0600, 0x06FF));
  // A range whose end lies before its start is answered with false rather than an error.
  EXPECT_FALSE(SupportsCharacterRange(*one, 0x05FF, 0x0590));
}

TEST_F(CharacterCoverage, SymbolFontsAndFontsWithoutLists) {
  TFontContainer symbol;
  symbol.Init(true, 0);
  // All bits are claimed on entry, yet only bit 31 comes back: for a symbol font the current field
  // has no influence.
  EXPECT_EQ(TCodePages::CalculatedCodePageRange1(symbol, 0xFFFFFFFF), 1u << 31);
  EXPECT_EQ(TCodePages::CalculatedCodePageRange2(symbol), 0u);

  Use(nullptr);
  auto font = FontMapping({});
  // The font maps nothing, so these bits come from the lack of lists and not from its characters.
  // With nothing claimed bit 17 is set; with bits 18 and 21 claimed those two are kept and bit 17
  // is not.
  EXPECT_EQ(TCodePages::CalculatedCodePageRange1(*font, 0), 0x1FFu | 1u << 16 | 1u << 17 | 1u << 29 | 1u << 30);
  EXPECT_EQ(TCodePages::CalculatedCodePageRange1(*font, 1u << 18 | 1u << 21), 0x1FFu | 1u << 16 | 1u << 18 | 1u << 21 | 1u << 29 | 1u << 30);
  EXPECT_EQ(TCodePages::CalculatedCodePageRange2(*font), 0xFFFF0000u);
}

TEST_F(CharacterCoverage, EastAsianListsAreFetchedOnlyWhenTheFieldClaimsThem) {
  TOneList source(ListOf(0x4E00, 10));
  Use(&source);
  auto font = FontMapping({});
  // The result is ignored; only the names asked for matter. A claim of bit 17 alone asks for
  // neither of the two lists below, while a claim of bit 19 asks for MSWC949 exactly once.
  TCodePages::CalculatedCodePageRange1(*font, 1u << 17);
  for (const auto& name : source.fAsked) {
    EXPECT_NE(name, "MSWC932");
    EXPECT_NE(name, "MSWC936");
  }
  // Names from the first call must go, or they would be counted with those of the second.
  source.fAsked.clear();
  TCodePages::CalculatedCodePageRange1(*font, 1u << 19);
  EXPECT_EQ(std::count(source.fAsked.begin(), source.fAsked.end(), "MSWC949"), 1);
  EXPECT_EQ(std::count(source.fAsked.begin(), source.fAsked.end(), "MSWC932"), 0);
}

// The built-in lists against Python's codecs over real fonts' character maps.
TEST_F(CharacterCoverage, RealFontsMatchAnIndependentCount) {
  struct Face {
    const char* path;
    int face;
  } faces[] = {
      {"/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", 0},
      {"/usr/share/fonts/truetype/liberation2/LiberationSans-Regular.ttf", 0},
      {"/usr/share/fonts/truetype/noto/NotoSans-Regular.ttf", 0},
      {"/usr/share/fonts/truetype/noto/NotoSansArabic-Regular.ttf", 0},
      {"/usr/share/fonts/truetype/noto/NotoRashiHebrew-Regular.ttf", 0},
      {"/usr/share/fonts/truetype/noto/NotoLoopedThai-Regular.ttf", 0},
      {"/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc", 0},
  };
  for (const auto& f : faces) {
    SCOPED_TRACE(f.path);
    int status = 0;
    std::istringstream out(CoverageOracle(vm::testing::ShellQuote(f.path) + " " + std::to_string(f.face), &status));
    ASSERT_EQ(status, 0);
    int32_t glyphs = 0;
    out >> glyphs;
    ASSERT_GT(glyphs, 0);
    auto font = std::make_unique<TFontContainer>();
    for (int32_t i = 0; i < glyphs; ++i) font->AddGlyph();
    std::string word;
    int checked = 0;
    // The output is a stream of tagged words handled as they arrive, so the map entries have to
    // come before the results: each check runs on the characters added up to that point.
    while (out >> word) {
      if (word == "map") {
        int32_t cp = 0, glyph = 0;
        out >> cp >> glyph;
        font->AddCharacter(cp, glyph);
      } else if (word == "range1") {
        // The expected field depends on the field the font already claims, so the oracle gives
        // both and the current one is passed on.
        uint32_t current = 0, expected = 0;
        out >> current >> expected;
        EXPECT_EQ(TCodePages::CalculatedCodePageRange1(*font, current), expected) << "current " << current;
        ++checked;
      } else if (word == "unicode") {
        uint32_t w[4] = {};
        out >> w[0] >> w[1] >> w[2] >> w[3];
        const TUnicodeRanges r = CalculatedUnicodeRanges(*font);
        EXPECT_EQ(r.Range1, w[0]);
        EXPECT_EQ(r.Range2, w[1]);
        EXPECT_EQ(r.Range3, w[2]);
        EXPECT_EQ(r.Range4, w[3]);
        ++checked;
      } else if (word == "fonttools") {
        // Every bit set is one fontTools sets too (it needs a single character per block).
        uint32_t w[4] = {};
        out >> w[0] >> w[1] >> w[2] >> w[3];
        const TUnicodeRanges r = CalculatedUnicodeRanges(*font);
        // Tests one direction only: with ours 1 and theirs 3 nothing is left over, but with ours 3
        // and theirs 1 bit 1 remains and the check fails.
        EXPECT_EQ(r.Range1 & ~w[0], 0u);
        EXPECT_EQ(r.Range2 & ~w[1], 0u);
        EXPECT_EQ(r.Range3 & ~w[2], 0u);
        EXPECT_EQ(r.Range4 & ~w[3], 0u);
        ++checked;
      } else if (word == "range2") {
        uint32_t expected = 0;
        out >> expected;
        EXPECT_EQ(TCodePages::CalculatedCodePageRange2(*font), expected);
        ++checked;
      }
    }
    // Output that stops early would just end the loop with fewer comparisons; this minimum turns
    // that into a failure.
    EXPECT_GE(checked, 4);
  }
}

// Every list the two fields test, as the built-in source gives it, against the characters Python's
// codec for that page decodes (the same characters accepted, Windows-1252's left out).
TEST_F(CharacterCoverage, TheBuiltInListsAreThoseOfPythonsCodecs) {
  std::istringstream out(CoverageOracle("lists"));
  int pages = 0;
  for (std::string line; std::getline(out, line);) {
    std::istringstream l(line);
    std::string name;
    l >> name;
    std::vector<int32_t> expected;
    for (int32_t v; l >> v;) expected.push_back(v);
    std::string text;
    ASSERT_TRUE(BuiltInCodePageLists().Fetch(name, text)) << name;
    TCodePageList list;
    list.LoadFromText(text);
    // set_difference needs both sides in ascending order. Ours is sorted and reduced here, while
    // the oracle's values are used as they come and so must already be ascending.
    std::vector<int32_t> ours = list.Values();
    std::sort(ours.begin(), ours.end());
    ours.erase(std::unique(ours.begin(), ours.end()), ours.end());
    std::vector<int32_t> missing, extra;
    std::set_difference(expected.begin(), expected.end(), ours.begin(), ours.end(), std::back_inserter(missing));
    std::set_difference(ours.begin(), ours.end(), expected.begin(), expected.end(), std::back_inserter(extra));
    EXPECT_TRUE(missing.empty()) << name << ": " << missing.size() << " missing, the first U+" << std::hex
                                 << (missing.empty() ? 0 : missing[0]);
    EXPECT_TRUE(extra.empty()) << name << ": " << extra.size() << " more, the first U+" << std::hex
                               << (extra.empty() ? 0 : extra[0]);
    ++pages;
  }
  // Empty output would pass the loop without a single comparison, so the number of pages is
  // checked too.
  EXPECT_EQ(pages, 31);
}

TEST_F(CharacterCoverage, UnicodeRangeBlocksAreThoseOfTheOpenTypeTable) {
  std::istringstream out(CoverageOracle("blocks"));
  std::vector<TUnicodeRangeBlock> expected;
  for (TUnicodeRangeBlock b; out >> b.Bit >> b.First >> b.Last;) {
    // Basic Latin and Latin-1 count their printable characters only; bit 57 stands for every
    // character beyond the Basic Multilingual Plane and bit 90 for the two private use planes.
    if (b.Bit == 0) b = {0, 0x20, 0x7E};
    if (b.Bit == 1) b = {1, 0xA0, 0xFF};
    if (b.Bit == 57) b = {57, 0x10000, 0x10FFFF};
    // This has to come before the next line, which would otherwise turn the second block of bit 90
    // into another copy of the merged range and make the expected list one entry too long.
    if (b.Bit == 90 && b.First == 0x100000) continue;
    if (b.Bit == 90) b = {90, 0xF0000, 0x10FFFF};
    expected.push_back(b);
  }
  const auto blocks = UnicodeRangeBlocks();
  // The sizes have to match before the loop, which indexes both lists by the same position; the
  // order of the blocks is therefore compared as well.
  ASSERT_EQ(blocks.size(), expected.size());
  for (size_t i = 0; i < blocks.size(); ++i) {
    EXPECT_EQ(blocks[i].Bit, expected[i].Bit) << i;
    EXPECT_EQ(blocks[i].First, expected[i].First) << i;
    EXPECT_EQ(blocks[i].Last, expected[i].Last) << i;
  }
}

TEST_F(CharacterCoverage, UnicodeRangeRules) {
  std::vector<int32_t> letters = CodepointRun(0x41, 26);
  for (int32_t cp : CodepointRun(0x61, 26)) letters.push_back(cp);
  // Each case adds its characters to the 52 letters, which is why bit 0 is set in all the expected
  // values.
  const auto with = [&](std::vector<int32_t> extra) {
    std::vector<int32_t> all = letters;
    all.insert(all.end(), extra.begin(), extra.end());
    return CalculatedUnicodeRanges(*FontMapping(all));
  };
  // Each field holds 32 bits, so bit 60 is bit 28 of Range2 and bit 90 is bit 26 of Range3. The
  // counts fit a share of 1%, rounded up: one of 96 Latin-1 characters, three of 256 operators,
  // two of 144 Greek. The operators reach theirs in both cases, but bit 38 appears only together
  // with the Greek bit 7.
  struct Case {
    const char* what;
    std::vector<int32_t> extra;
    TUnicodeRanges expected;
  } cases[] = {
      {"52 letters of Basic Latin", {}, {1u, 0, 0, 0}},
      {"one of 96 Latin-1 characters", {0xE9}, {3u, 0, 0, 0}},
      {"control characters never count", {0x01, 0x02, 0x80, 0x85}, {1u, 0, 0, 0}},
      {"operators without Greek", {0x2200, 0x2202, 0x2203}, {1u, 0, 0, 0}},
      {"operators with Greek", {0x2200, 0x2202, 0x2203, 0x391, 0x392}, {1u | 1u << 7, 1u << 6, 0, 0}},
      {"one private use character", {0xE000}, {1u, 1u << 28, 0, 0}},
      {"one emoji", {0x1F600}, {1u, 1u << 25, 0, 0}},
      {"one character of plane 16", {0x100000}, {1u, 1u << 25, 1u << 26, 0}},
  };
  for (const auto& c : cases) {
    const TUnicodeRanges r = with(c.extra);
    EXPECT_EQ(r.Range1, c.expected.Range1) << c.what;
    EXPECT_EQ(r.Range2, c.expected.Range2) << c.what;
    EXPECT_EQ(r.Range3, c.expected.Range3) << c.what;
    EXPECT_EQ(r.Range4, c.expected.Range4) << c.what;
  }

  TFontContainer symbol;
  symbol.Init(true, 0);
  const TUnicodeRanges none = CalculatedUnicodeRanges(symbol);
  EXPECT_EQ(none.Range1 | none.Range2 | none.Range3 | none.Range4, 0u);
  // The global metrics take both kinds of ranges.
  auto font = FontMapping(letters);
  // The field is input as well as output: the claimed bit 21 survives the recalculation although
  // the font maps only basic letters, and bit 0 is added to it.
  font->GlobalMetrics().CodePageRange1 = 1u << 21;
  AutoCalcCharRanges(*font);
  EXPECT_EQ(font->GlobalMetrics().UnicodeRange1, 1u);
  EXPECT_TRUE(font->GlobalMetrics().CodePageRange1 & 1u << 21);
  EXPECT_TRUE(font->GlobalMetrics().CodePageRange1 & 1u);
}

}  // namespace
