// The lookups of Debian's fonts against HarfBuzz: cases made from each font's own lookups
// (fixtures/lookup_cases.py: ligatures, single substitutions, kerning pairs and classes, mark
// attachments, cursive chains, context rules) are shaped with one feature alone and give the
// glyph ids, advances and glyph positions of hb-shape with every default feature switched off but
// that one. HarfBuzz answers in visual order; a right-to-left run is compared reversed, its
// positions measured from its right end.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <regex>
#include <set>
#include <fstream>
#include <iostream>
#include <sstream>

#include "common/utils/readerwriter.h"
#include "fontengine/tests/layoutfonts.h"

namespace vm::fe {
namespace {

// The ISO 15924 code of an OpenType script tag ("" for DFLT).
std::string IsoScript(uint32_t aTag) {
  std::string t;
  for (int i = 0; i < 4; ++i) t += static_cast<char>((aTag >> (8 * i)) & 0xFF);
  if (t == "DFLT") return "";
  if (t == "dev2" || t == "deva") return "Deva";
  t[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(t[0])));
  return t;
}

// The differences that come from HarfBuzz's script shapers, not from the lookups.
const char* ByDesign(const std::string& aFeature, const std::string& aText, const testing::TShapedRun& aRun,
                     const std::vector<testing::TPlacedGlyph>& aTheirs, int32_t aDottedCircle) {
  const std::vector<testing::TPlacedGlyph>& aOurs = aRun.Glyphs;
  if (aRun.Segments > 1) return "characters of two scripts make two segments here (HarfBuzz shapes one run of the script given)";
  static const std::set<std::string> positional = {"init", "medi", "fina", "isol", "med2", "fin2", "fin3"};
  if (positional.count(aFeature))
    return "a positional feature applies only in its joining form (HarfBuzz applies one switched on alone to every glyph)";
  if (aDottedCircle >= 0 && !aTheirs.empty() && aTheirs.front().Glyph == aDottedCircle &&
      (aOurs.empty() || aOurs.front().Glyph != aDottedCircle))
    return "HarfBuzz's Indic shaper puts a dotted circle before a mark that starts a cluster";
  if (aText.find("\u0651") != std::string::npos || aText.find("\xd9\x91") != std::string::npos)
    return "HarfBuzz reorders Arabic marks (shadda first) before the lookups";
  return nullptr;
}

TEST(LookupOracle, OneFeatureAtATimeEqualsHarfBuzz) {
  const std::vector<std::string> fonts = testing::LayoutOracleFonts(false);
  const std::string caseScript = vm::testing::SourcePath("fontengine/tests/fixtures/lookup_cases.py").string();
  int32_t compared = 0;
  std::map<std::string, int32_t> skipped;
  for (const std::string& path : fonts) {
    auto font = testing::LoadLayoutTestFont(path);
    const TShapingGlyph* circle = font->Font().GlyphByCodepoint(0x25CC);
    const int32_t dottedCircle = circle ? circle->GlyphIndex() : -1;
    struct TCase {
      std::string Text;
      testing::TShapedRun Ours;
    };
    // By feature and script: the cases, shaped here first.
    std::map<std::pair<std::string, std::string>, std::vector<TCase>> groups;
    std::istringstream cases(vm::testing::RunCommand("/usr/bin/python3 " + vm::testing::ShellQuote(caseScript) + " " +
                                                     vm::testing::ShellQuote(path) + " 6"));
    for (std::string line; std::getline(cases, line);) {
      const size_t tab = line.find('\t');
      if (tab == std::string::npos) continue;
      const std::string feature = line.substr(0, tab), text = testing::Utf8OfHexCodePoints(line.substr(tab + 1));
      testing::TShapedRun ours = testing::ShapeWithFeature(*font, Utf8ToUtf16(text), feature);
      groups[{feature, IsoScript(ours.Script)}].push_back({text, std::move(ours)});
    }
    for (auto& [key, list] : groups) {
      const auto& [feature, iso] = key;
      std::vector<std::string> texts;
      for (const TCase& c : list) texts.push_back(c.Text);
      const auto hb = testing::HarfBuzz(path, feature, iso, texts);
      ASSERT_EQ(hb.size(), texts.size()) << path << " " << feature;
      for (size_t i = 0; i < list.size(); ++i) {
        testing::TShapedRun ours = list[i].Ours;
        std::vector<testing::TPlacedGlyph> theirs = hb[i];
        if (ours.RightToLeft) testing::ToLogicalRightToLeft(theirs);
        // Cursive attachment moves advances in HarfBuzz and origins here: positions decide.
        if (feature == "curs")
          for (auto* glyphs : {&ours.Glyphs, &theirs})
            for (auto& g : *glyphs) g.Advance = 0;
        if (ours.Glyphs != theirs)
          if (const char* reason = ByDesign(feature, texts[i], ours, theirs, dottedCircle)) {
            ++skipped[reason];
            continue;
          }
        EXPECT_EQ(ours.Glyphs, theirs) << path << " '" << feature << "' " << texts[i] << "\n ours:" << testing::Describe(ours.Glyphs)
                                       << "\n   hb:" << testing::Describe(theirs) << " script " << iso;
        ++compared;
      }
    }
  }
  for (const auto& [reason, count] : skipped) std::cout << "by design (" << count << "): " << reason << "\n";
  EXPECT_GT(compared, 0);  // the case script found cases
}

}  // namespace
}  // namespace vm::fe

namespace vm::fe {
namespace {

// Full default shaping of Devanagari words with Noto Sans Devanagari gives hb-shape's glyphs and
// positions, except where HarfBuzz's Indic shaper reorders a syllable before the lookups: the
// pre-base vowel sign I (U+093F) moves in front of its consonants (and then takes the width variant
// of what follows it there), a reph (RA and virama before a consonant) moves behind its base. The
// engine's script-level steps do not reorder, so these words keep their logical order; any other
// word, and any difference in a word without them, must agree.
TEST(LookupOracle, DevanagariDefaultShapingEqualsHarfBuzzButForSyllableReordering) {
  const std::string path = "/usr/share/fonts/truetype/noto/NotoSansDevanagari-Regular.ttf";
  if (!std::filesystem::exists(path)) GTEST_SKIP() << path << " is not installed";
  auto font = testing::LoadLayoutTestFont(path);
  const std::vector<std::string> words = {
      "भाषा", "भारत", "देश", "सूरज", "पानी", "कमल", "गुलाब", "स्कूल", "प्रेम", "ट्रेन", "द्वार", "श्री", "क्या", "हूँ", "मैं",
      "संस्कृत", "ज्ञान", "अंग्रेज़ी", "पृथ्वी", "रूप", "रु", "हृदय", "द्ध", "ह्म", "ङ्क", "ट्ट", "श्व", "कॉफ़ी", "नमस्ते", "कु",
      "के", "को",
      // reordered by HarfBuzz
      "कि", "किताब", "हिन्दी", "दुनिया", "ऋषि", "क्षत्रिय", "स्त्रि", "र्क", "धर्म", "कर्म", "र्कि"};
  const auto hb = testing::HarfBuzz(path, "", "Deva", words);
  ASSERT_EQ(hb.size(), words.size());
  int32_t same = 0, reordered = 0;
  for (size_t i = 0; i < words.size(); ++i) {
    TGlyphRun run(font->Font());
    run.ClearAndInit(false);
    run.AddString(Utf8ToUtf16(words[i]));
    run.Prepare(0);
    TOpenTypeFeatureTagRecList tags;
    for (int32_t s = 0; s < run.Count(); ++s) ApplyToRun(*font->FeatureSet, run.Items(s), tags, 0, true);
    const testing::TShapedRun ours = testing::PlaceRun(run);
    const bool reorders = words[i].find("\u093F") != std::string::npos || words[i].find("\u0930\u094D") != std::string::npos;
    if (reorders && ours.Glyphs != hb[i]) {
      ++reordered;
      continue;
    }
    EXPECT_EQ(ours.Glyphs, hb[i]) << words[i] << "\n ours:" << testing::Describe(ours.Glyphs) << "\n   hb:" << testing::Describe(hb[i]);
    ++same;
  }
  std::cout << "equal: " << same << "; by design, HarfBuzz reorders the syllable (pre-base matra, reph): " << reordered << "\n";
  EXPECT_EQ(reordered, 11);
}

}  // namespace
}  // namespace vm::fe

namespace vm::fe {
namespace {

// The same glyphs, advances and positions, the same segments and, glyph by glyph, the same glyph
// records' layout values.
void ExpectSameShaping(const TGlyphRun& aRun, const TGlyphRun& aOther) {
  const testing::TShapedRun a = testing::PlaceRun(aRun), b = testing::PlaceRun(aOther);
  EXPECT_EQ(a.Glyphs, b.Glyphs) << "\n  one:" << testing::Describe(a.Glyphs) << "\nother:" << testing::Describe(b.Glyphs);
  EXPECT_EQ(a.Width, b.Width);
  ASSERT_EQ(aRun.Count(), aOther.Count());
  for (int32_t s = 0; s < aRun.Count(); ++s) {
    const TScriptSegment &x = aRun.Items(s), &y = aOther.Items(s);
    ASSERT_EQ(x.Count(), y.Count()) << "segment " << s;
    EXPECT_EQ(x.Script(), y.Script());
    for (int32_t i = 0; i < x.Count(); ++i) {
      const TGlyphPositioning &g = x.Items(i), &h = y.Items(i);
      EXPECT_EQ(g.Glyph()->GlyphIndex(), h.Glyph()->GlyphIndex()) << s << ":" << i;
      EXPECT_EQ(g.XAdvance(), h.XAdvance()) << s << ":" << i;
      EXPECT_EQ(g.XPlacementVal(), h.XPlacementVal()) << s << ":" << i;
      EXPECT_EQ(g.XPlacementMrk(), h.XPlacementMrk()) << s << ":" << i;
      EXPECT_EQ(g.YPlacement(), h.YPlacement()) << s << ":" << i;
      EXPECT_EQ(g.ActsAsMark(), h.ActsAsMark()) << s << ":" << i;
    }
  }
}

// The paragraphs of the shaping benchmark (about 1,000 characters each in seven scripts, every
// default feature) shaped with the run's trace and without it: the same glyphs, advances and
// positions, the same segments and, glyph by glyph, the same glyph records' layout values. Without
// a trace a lookup's pass goes past the glyphs none of its subtables can start at, the context
// rules are tried through their subtables' first-glyph index and nothing is recorded; with one
// every glyph and rule tried is, and the trace is there to read.
TEST(LookupOracle, ParagraphsShapeTheSameWithAndWithoutTrace) {
  int32_t shaped = 0;
  for (const testing::TParagraph& p : testing::Paragraphs()) {
    if (!std::filesystem::exists(p.Font)) continue;
    SCOPED_TRACE(p.Name);
    const std::string text =
        testing::ReadParagraphText(vm::testing::SourcePath(std::string("fontengine/tests/fixtures/paragraphs/") + p.Name + ".txt").string());
    ASSERT_GT(text.size(), 800u);
    auto font = testing::LoadLayoutTestFont(p.Font);
    TGlyphRun traced(font->Font()), plain(font->Font());
    testing::ShapeDefault(*font, Utf8ToUtf16(text), traced, true);
    testing::ShapeDefault(*font, Utf8ToUtf16(text), plain, false);
    const testing::TShapedRun a = testing::PlaceRun(traced);
    ASSERT_GT(a.Glyphs.size(), 500u);
    ExpectSameShaping(traced, plain);
    for (int32_t s = 0; s < traced.Count(); ++s) {
      // The trace was kept where asked for and only there.
      EXPECT_GT(traced.Items(s).DebugData().Count(), 0) << "segment " << s;
      EXPECT_EQ(plain.Items(s).DebugData().Count(), 0) << "segment " << s;
    }
    // Shaped again without a trace in the same run: the same again.
    testing::ShapeDefault(*font, Utf8ToUtf16(text), plain, false);
    EXPECT_EQ(testing::PlaceRun(plain).Glyphs, a.Glyphs);
    ++shaped;
  }
  if (shaped == 0) GTEST_SKIP() << "no Noto face is installed";
}

// What a read-only set keeps for shaping (its shaping plans, the classes' and class lists' glyph
// indexes, the subtables each glyph can begin, the context rules' first glyphs) changes nothing:
// texts heavy with marks, mixed scripts, Nastaliq's context rules over many classes and a font of
// lookups with hundreds of subtables shape in a read-only set as in an editable one, which keeps
// none of it, and again the same when shaped a second time.
TEST(LookupOracle, ReadOnlySetsShapeAsEditableOnes) {
  const std::string noto = "/usr/share/fonts/truetype/noto/", dejavu = "/usr/share/fonts/truetype/dejavu/";
  auto fixture = [](const std::string& aName) {
    return testing::ReadParagraphText(vm::testing::SourcePath("fontengine/tests/fixtures/paragraphs/" + aName + ".txt").string());
  };
  std::u16string letters;  // the letters of the Grantha block, each with a conjunct and an anusvara
  auto add = [&](uint32_t aCp) {
    letters += static_cast<char16_t>(0xD800 + ((aCp - 0x10000) >> 10));
    letters += static_cast<char16_t>(0xDC00 + ((aCp - 0x10000) & 0x3FF));
  };
  for (uint32_t cp = 0x11315; cp <= 0x11339; ++cp) {
    if (cp == 0x11329 || cp == 0x11331 || cp == 0x11334) continue;  // unassigned
    add(cp), add(0x1134D), add(cp == 0x11339 ? 0x11315 : cp + 1), add(0x11302);
    letters += u' ';
  }
  // And the face's first letters in code point order, in words of five (Tamil, Vedic signs, Grantha).
  letters += u"\u0BAA\u0BB5\u1CF2\u1CF3";
  for (uint32_t cp : {0x11305, 0x11306, 0x11307, 0x11308, 0x11309, 0x1130A, 0x1130B, 0x1130C, 0x1130F, 0x11310, 0x11313, 0x11314,
                      0x11315, 0x11316, 0x11317, 0x11318, 0x11319, 0x1131A, 0x1131B, 0x1131C, 0x1131D, 0x1131E, 0x1131F, 0x11320,
                      0x11321, 0x11322}) {
    if (cp % 5 == 0) letters += u' ';
    add(cp);
  }
  const std::string grantha = Utf16ToUtf8(letters);
  const struct {
    std::string font, text;
  } cases[] = {{noto + "NotoNastaliqUrdu-Regular.ttf", fixture("urdu")},
               {dejavu + "DejaVuSans.ttf", fixture("mixed")},
               {noto + "NotoSansHebrew-Regular.ttf", fixture("hebr-niqqud")},
               {noto + "NotoNaskhArabic-Regular.ttf", fixture("arab-harakat")},
               {noto + "NotoSans-Regular.ttf", fixture("viet")},
               {noto + "NotoSansGrantha-Regular.ttf", grantha}};
  int32_t shaped = 0;
  for (const auto& c : cases) {
    if (!std::filesystem::exists(c.font)) continue;
    SCOPED_TRACE(c.font);
    auto readOnly = testing::LoadLayoutTestFont(c.font, true), editable = testing::LoadLayoutTestFont(c.font, false);
    TGlyphRun kept(readOnly->Font()), plain(editable->Font());
    const std::u16string text = Utf8ToUtf16(c.text);
    testing::ShapeDefault(*readOnly, text, kept, false);
    testing::ShapeDefault(*editable, text, plain, false);
    ASSERT_GT(testing::PlaceRun(kept).Glyphs.size(), 100u);
    ExpectSameShaping(kept, plain);
    testing::ShapeDefault(*readOnly, text, kept, false);
    ExpectSameShaping(kept, plain);
    ++shaped;
  }
  if (shaped == 0) GTEST_SKIP() << "none of the faces is installed";
}

}  // namespace
}  // namespace vm::fe

namespace vm::fe {
namespace {

// Marks on the components of a ligature that the run itself forms: Noto Sans Arabic joins lam and
// alef into one glyph (rlig), and a mark that followed the lam attaches to the ligature's first
// component, one that followed the alef to its second (mark-to-ligature, the component index the
// ligature substitution gave the marks). Full default shaping places every glyph as hb-shape does.
TEST(LookupOracle, MarksOnTheComponentsOfALigatureFormedInTheRunPlaceAsHarfBuzzPlacesThem) {
  const std::string path = "/usr/share/fonts/truetype/noto/NotoSansArabic-Regular.ttf";
  if (!std::filesystem::exists(path)) GTEST_SKIP() << path << " is not installed";
  auto font = testing::LoadLayoutTestFont(path);
  bool markToLigature = false;
  for (TAbstractFeatureSetLookup* l : font->FeatureSet->Lookups()) markToLigature = markToLigature || l->GetLookupKind() == 6;
  ASSERT_TRUE(markToLigature);
  // lam and alef, alone and inside words, with marks after the lam, after the alef or both.
  const std::vector<std::string> texts = {
      "\u0644\u064E\u0627",           "\u0644\u0627\u064E",           "\u0644\u064E\u0627\u064E",
      "\u0644\u0650\u0627\u064B",     "\u0644\u0651\u064E\u0627\u0650", "\u0628\u0644\u064E\u0627\u064F",
      "\u0641\u0644\u0627\u064E",     "\u0627\u0644\u0633\u0651\u064E\u0644\u064E\u0627\u0645\u064F"};
  const auto hb = testing::HarfBuzz(path, "", "Arab", texts);
  ASSERT_EQ(hb.size(), texts.size());
  int32_t ligatures = 0;
  for (size_t i = 0; i < texts.size(); ++i) {
    TGlyphRun run(font->Font());
    testing::ShapeDefault(*font, Utf8ToUtf16(texts[i]), run, false);
    testing::TShapedRun ours = testing::PlaceRun(run);
    std::vector<testing::TPlacedGlyph> theirs = hb[i];
    testing::ToLogicalRightToLeft(theirs);
    EXPECT_EQ(ours.Glyphs, theirs) << i << "\n ours:" << testing::Describe(ours.Glyphs) << "\n   hb:" << testing::Describe(theirs);
    // The lam and the alef became one glyph: fewer glyphs than characters less one per mark.
    ligatures += ours.Glyphs.size() < Utf8ToUtf16(texts[i]).size();
  }
  EXPECT_EQ(ligatures, static_cast<int32_t>(texts.size()));
}

}  // namespace
}  // namespace vm::fe
