// Line layout and the script-level steps: lines broken at word starts, right-to-left paragraphs
// right-aligned, baselines and line counts; mirroring against BidiMirroring.txt, dotted circles,
// the sara am split, composition against Python's unicodedata NFC, and the glyph-class warnings.
#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <sstream>

#include "fontengine/shaping/applyfeatures.h"
#include "fontengine/tests/sfntfile.h"
#include "fontengine/tests/shapingfixture.h"
#include "fontengine/unicode/blocks.h"

namespace vm::fe {
namespace {

using testing::TShapingFixtureFont;
using testing::TTestGlyph;

std::string Name(int32_t aCp) {
  char b[16];
  std::snprintf(b, sizeof b, aCp > 0xFFFF ? "u%05X" : "uni%04X", aCp);
  return b;
}

// A glyph "uniXXXX" per code point: marks (general category Mn) as marks with no advance.
std::vector<TTestGlyph> GlyphsFor(const std::set<int32_t>& aCps, int32_t aAdvance = 500) {
  std::vector<TTestGlyph> out;
  for (int32_t cp : aCps) {
    const TUnicodeMapping* m = UnicodeNames().GetUnicodeCodePointInfo(cp);
    const bool mark = m && m->GeneralCategory == gcNonspacingMark;
    out.push_back({Name(cp), {cp}, mark ? 0 : aAdvance, mark ? gotMark : gotBase});
  }
  return out;
}

std::set<int32_t> Range(int32_t aFirst, int32_t aLast, std::set<int32_t> aMore = {}) {
  for (int32_t c = aFirst; c <= aLast; ++c) aMore.insert(c);
  return aMore;
}

class LayoutTest : public ::testing::Test {
 protected:
  TShapingFixtureFont f{GlyphsFor(Range(0x20, 0x7E, Range(0x05D0, 0x05EA)))};
  TGlyphRun run{*f.Font};
  TShapingMetrics metrics;  // 1000 units per em, ascender 800, descender -200: h = 50 px at 0.05

  void Lay(std::u16string_view aText, TRect aRect, TPointF aOrigin, bool aSingleLine = false, bool aFixBaseLine = false) {
    run.ClearAndInit(false);
    run.AddString(aText);
    run.Prepare(0);
    run.CalcPositions(aRect, 0.05, aOrigin, aSingleLine, true, wmHorizontalTB, metrics, aFixBaseLine, false);
  }
  TGlyphPositioning& G(int32_t aSegment, int32_t aIndex) { return run.Items(aSegment).Items(aIndex); }
};

TEST_F(LayoutTest, ANarrowTextStaysOnOneLine) {
  Lay(u"word", {0, 0, 500, 500}, {10.4f, 0});
  EXPECT_EQ(run.LineCount(), 1);
  EXPECT_DOUBLE_EQ(G(0, 0).fLeft, 10);  // the rounded origin X
  EXPECT_DOUBLE_EQ(G(0, 3).fRight, 110);
  EXPECT_DOUBLE_EQ(G(0, 0).fBase, 0);
}

TEST_F(LayoutTest, LinesBreakAtWordStarts) {
  struct Case {
    int32_t right;
    int32_t secondLineStart;  // the glyph that starts line 2
  } cases[] = {{260, 10}, {310, 10}, {335, 10}};
  for (const Case& c : cases) {
    Lay(u"word word word", {0, 0, c.right, 500}, {10, 0});
    EXPECT_EQ(run.LineCount(), 2) << c.right;
    const TGlyphPositioning& start = G(0, c.secondLineStart);
    EXPECT_DOUBLE_EQ(start.fLeft, 10) << c.right;
    EXPECT_DOUBLE_EQ(start.fBase, 50) << c.right;
    EXPECT_DOUBLE_EQ(G(0, 9).fBase, 0) << c.right;  // the space stays at the end of the first line
    EXPECT_DOUBLE_EQ(G(0, 9).fLeft, 235) << c.right;
  }
  // A word longer than the line breaks where it overflows; the rest of the line stays put.
  Lay(u"wordwordword", {0, 0, 110, 500}, {0, 0});
  EXPECT_EQ(run.LineCount(), 3);
  EXPECT_DOUBLE_EQ(G(0, 4).fLeft, 0);
  EXPECT_DOUBLE_EQ(G(0, 4).fBase, 50);
  EXPECT_DOUBLE_EQ(G(0, 8).fBase, 100);
  // A single line never wraps.
  Lay(u"word word word", {0, 0, 100, 500}, {0, 0}, true);
  EXPECT_EQ(run.LineCount(), 1);
  EXPECT_DOUBLE_EQ(G(0, 13).fBase, 0);
  EXPECT_DOUBLE_EQ(G(0, 13).fLeft, 325);
}

TEST_F(LayoutTest, ALineFeedEndsTheLine) {
  Lay(u"ab\ncd", {0, 0, 500, 500}, {20, 0});
  EXPECT_EQ(run.LineCount(), 2);
  ASSERT_EQ(run.Count(), 2);
  EXPECT_DOUBLE_EQ(G(1, 0).fLeft, 20);
  EXPECT_DOUBLE_EQ(G(1, 0).fBase, 50);
}

TEST_F(LayoutTest, LineCountCountsBaselinesWhereverTheOriginIs) {
  Lay(u"word", {0, 0, 500, 500}, {0, 100});
  EXPECT_EQ(run.LineCount(), 1);
  Lay(u"word", {0, 0, 500, 500}, {0, 0}, false, true);  // clipping ascent 800 at 0.05
  EXPECT_DOUBLE_EQ(G(0, 0).fBase, 40);
  EXPECT_DOUBLE_EQ(G(0, 0).fTop, 0);
  EXPECT_DOUBLE_EQ(G(0, 0).fBottom, 50);
  EXPECT_EQ(run.LineCount(), 1);
  EXPECT_EQ(run.Bottom(), 0);
}

TEST_F(LayoutTest, AHebrewParagraphIsRightAligned) {
  Lay(u"\u05D0\u05D1 cd", {0, 0, 500, 500}, {0, 0});
  ASSERT_EQ(run.Count(), 2);
  EXPECT_EQ(run.Items(0).Alignment(), taRightJustify);
  EXPECT_DOUBLE_EQ(G(0, 0).fRight, 500);  // the first Hebrew letter touches the right edge
  EXPECT_DOUBLE_EQ(G(0, 1).fRight, 475);
  // " cd" follows to the left of the Hebrew text.
  EXPECT_DOUBLE_EQ(G(1, 2).fRight, 450);
  EXPECT_DOUBLE_EQ(G(1, 0).fLeft, 375);
  // Hit tests find the glyph under a point (positions divided by the scale).
  EXPECT_EQ(run.GlyphAtPos(480, -10, false), &G(0, 0));
  EXPECT_EQ(run.GlyphAtPos(1000, -10, false), nullptr);
}

TEST_F(LayoutTest, VerticalColumnsWrapRightToLeft) {
  run.ClearAndInit(false);
  run.AddString(u"abcdefgh");
  run.Prepare(0);
  // Columns of the rectangle's height (1000 units = 50 px per glyph at 0.05): three glyphs fit.
  run.CalcPositions({0, 0, 500, 160}, 0.05, {0, 0}, false, true, wmVerticalRL, metrics, false, false);
  EXPECT_DOUBLE_EQ(G(0, 0).fTop, 0);
  EXPECT_DOUBLE_EQ(G(0, 1).fTop, 50);
  EXPECT_DOUBLE_EQ(G(0, 3).fTop, 0);  // the fourth glyph starts the next column
  EXPECT_DOUBLE_EQ(G(0, 3).fRight, G(0, 0).fRight - 50);
  EXPECT_DOUBLE_EQ(G(0, 6).fRight, G(0, 0).fRight - 100);
  EXPECT_DOUBLE_EQ(G(0, 7).fBase, G(0, 7).fTop);  // no vertical metrics: the base is the top
}

// ---- script-level steps ----

// The pairs of BidiMirroring.txt; a "[BEST FIT]" pair (no true mirror) maps a character to itself,
// since the mirroring list of OpenType leaves those out.
std::vector<std::pair<int32_t, int32_t>> BidiMirroring() {
  std::vector<std::pair<int32_t, int32_t>> out;
  std::ifstream in("/usr/share/unicode/BidiMirroring.txt");
  for (std::string line; std::getline(in, line);) {
    const bool bestFit = line.find("[BEST FIT]") != std::string::npos;
    line = line.substr(0, line.find('#'));
    const size_t semi = line.find(';');
    if (semi == std::string::npos) continue;
    const int32_t cp = std::stoi(line.substr(0, semi), nullptr, 16);
    out.emplace_back(cp, bestFit ? cp : std::stoi(line.substr(semi + 1), nullptr, 16));
  }
  return out;
}

TEST(ScriptSteps, MirroredGlyphsEqualBidiMirroring) {
  const auto pairs = BidiMirroring();
  ASSERT_GT(pairs.size(), 300u);
  std::set<int32_t> cps{0x05D0, 0x41};
  for (auto [a, b] : pairs) cps.insert({a, b});
  TShapingFixtureFont f(GlyphsFor(cps));
  TGlyphRun run(*f.Font);
  // Every mirrored character in one right-to-left segment (some of them belong to scripts of
  // their own, so the text would cut them apart).
  TScriptSegment hebrew(&run, ScriptTagValue("hebr"), bcRightToLeft, nullptr);
  for (auto [a, b] : pairs)
    hebrew.AddGlyphPositioning(std::make_unique<TGlyphPositioning>(&hebrew, f.Font->GlyphByCodepoint(a), nullptr, nullptr, a));
  hebrew.ScriptShapeOpenType();
  for (size_t i = 0; i < pairs.size(); ++i)
    EXPECT_EQ(hebrew.Items(static_cast<int32_t>(i)).GlyphName(), Name(pairs[i].second)) << std::hex << pairs[i].first;
  // Left to right nothing is mirrored.
  run.ClearAndInit(false);
  run.AddString(u"A(");
  run.Prepare(0);
  run.Items(0).ScriptShapeOpenType();
  EXPECT_EQ(run.Items(0).Items(1).GlyphName(), "uni0028");
}

std::string Names(const TScriptSegment& aSegment) {
  std::string s;
  for (int32_t i = 0; i < aSegment.Count(); ++i) s += (i ? " " : "") + aSegment.Items(i).GlyphName();
  return s;
}

TEST(ScriptSteps, DottedCirclesAndSaraAm) {
  TShapingFixtureFont f(GlyphsFor(Range(0x0E01, 0x0E4E, Range(0x0E81, 0x0ECD, Range(0x0628, 0x0652, {0x25CC, 0x41})))));
  TGlyphRun run(*f.Font);
  struct Case {
    std::u16string text;
    std::string glyphs;
  } cases[] = {
      {u"\u0628\u064E\u0650", "uni0628 uni064E uni25CC uni0650"},  // fatha then kasra
      {u"\u064E\u0628", "uni25CC uni064E uni0628"},                // a mark without a base
      {u"\u0628\u064E\u0651", "uni0628 uni064E uni0651"},          // shadda after fatha
      {u"\u0628\u064E\u064E", "uni0628 uni064E uni25CC uni064E"},  // the same class twice
      {u"\u0E01\u0E33", "uni0E01 uni0E4D uni0E32"},
      {u"\u0E81\u0EB3", "uni0E81 uni0EB3"},                        // Lao: no tone mark, whole
      {u"\u0E81\u0EC8\u0EB3", "uni0E81 uni0ECD uni0EC8 uni0EB2"},  // split around the tone mark
  };
  for (const Case& c : cases) {
    run.ClearAndInit(false);
    run.AddString(c.text);
    run.Prepare(0);
    run.Items(0).ScriptShapeOpenType();
    EXPECT_EQ(Names(run.Items(0)), c.glyphs) << Utf16ToUtf8(c.text);
  }
  // The all-instances display adds no circles.
  run.ClearAndInit(false);
  run.SetAllInstances(true);
  run.AddString(u"\u064E\u0628");
  run.Prepare(0);
  run.Items(0).ScriptShapeOpenType();
  EXPECT_EQ(Names(run.Items(0)), "uni064E uni0628");
}

TEST(ScriptSteps, CompositionEqualsPythonNFC) {
  // Every Latin letter with every combining mark of U+0300..U+036F, and with two marks.
  std::vector<std::vector<int32_t>> inputs;
  for (int32_t base : Range('A', 'Z', Range('a', 'z')))
    for (int32_t mark = 0x300; mark <= 0x36F; ++mark) inputs.push_back({base, mark});
  for (int32_t base : {'a', 'o', 'u'}) inputs.push_back({base, 0x323, 0x302}), inputs.push_back({base, 0x302, 0x323});
  const std::filesystem::path file = vm::testing::TestRoot() / "nfc.txt";
  {
    std::ofstream out(file);
    for (const auto& in : inputs) {
      for (int32_t cp : in) out << std::hex << cp << " ";
      out << "\n";
    }
  }
  const std::string script = vm::testing::SourcePath("fontengine/tests/fixtures/shaping_oracle.py").string();
  std::istringstream nfc(vm::testing::RunCommand("/usr/bin/python3 " + vm::testing::ShellQuote(script) + " nfc < " +
                                                 vm::testing::ShellQuote(file.string())));
  std::string version;
  std::getline(nfc, version);
  std::vector<std::vector<int32_t>> expected;
  std::set<int32_t> cps;
  for (std::string line; std::getline(nfc, line);) {
    std::vector<int32_t> cp;
    std::istringstream is(line);
    for (std::string h; is >> h;) cp.push_back(std::stoi(h, nullptr, 16)), cps.insert(cp.back());
    expected.push_back(cp);
  }
  ASSERT_EQ(expected.size(), inputs.size());
  for (const auto& in : inputs) cps.insert(in.begin(), in.end());
  TShapingFixtureFont f(GlyphsFor(cps));
  TGlyphRun run(*f.Font);
  int composed = 0;
  for (size_t i = 0; i < inputs.size(); ++i) {
    std::u16string text;
    for (int32_t cp : inputs[i]) text += CodePointToString(cp, false);
    run.ClearAndInit(false);
    run.AddString(text);
    run.Prepare(0);
    run.Items(0).ScriptShapeOpenType();
    std::string want;
    // The Part composes a base with marks as they stand: a mark that decomposes itself (U+0340,
    // U+0341, U+0343, U+0344) is not decomposed first, so the text stays as it was.
    const bool singleton = UnicodeNames().Canonicals().ByCodePoint(inputs[i].back()) != nullptr;
    for (int32_t cp : singleton ? inputs[i] : expected[i]) want += (want.empty() ? "" : " ") + Name(cp);
    EXPECT_EQ(Names(run.Items(0)), want) << "Unicode " << version << ": " << Utf16ToUtf8(text);
    composed += expected[i].size() < inputs[i].size();
  }
  EXPECT_GT(composed, 300);
  // A Hebrew segment is never normalised; a font without the composed character keeps the text.
  TShapingFixtureFont plain(GlyphsFor({'e', 0x301}));
  TGlyphRun other(*plain.Font);
  other.AddString(u"e\u0301");
  other.Prepare(0);
  other.Items(0).ScriptShapeOpenType();
  EXPECT_EQ(Names(other.Items(0)), "uni0065 uni0301");
}

TEST(ScriptSteps, GlyphClassWarnings) {
  std::vector<TTestGlyph> glyphs = GlyphsFor({'a', 0x301});
  glyphs[0].Type = gotMark;  // a letter marked as mark, 500 wide
  glyphs[1].Type = gotBase;  // a combining mark marked as base
  TShapingFixtureFont f(glyphs);
  TGlyphRun run(*f.Font);
  run.SetTracing(true);  // the warnings are the trace's
  run.AddString(u"aa\u0301a");
  run.Prepare(0);
  run.Items(0).ValidateGlyphType();
  std::vector<std::string> lines;
  for (int32_t i = 0; i < run.Items(0).DebugData().Count(); ++i) lines.push_back(run.Items(0).DebugData().Items(i).DisplayName());
  EXPECT_EQ(lines, (std::vector<std::string>{
                       "Warning: Glyph uni0061 is marked as nonspacing mark, but has a non-zero advance width: 500.",
                       "Warning: Character uni0301 is known as a nonspacing mark, but is defined as base."}));
}

}  // namespace
}  // namespace vm::fe
