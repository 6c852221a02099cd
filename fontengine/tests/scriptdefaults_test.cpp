// Full default shaping (every default feature, the script's default language system) of Debian's
// fonts against hb-shape, in the scripts where the engine's script-level steps prepare the glyphs
// otherwise than HarfBuzz's script shapers: Hebrew marks keep their text order (Hebrew is never
// normalised), a zero width non-joiner shows the font's own glyph for it, Thai sara am is split
// into nikhahit and sara aa in its place (after a tone mark before it), and a cursive attachment
// places the attached glyph by its anchors and leaves its advance as the font gives it, where
// HarfBuzz turns the anchors into advances. Everything else must agree glyph for glyph.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "fontengine/tests/layoutfonts.h"

namespace vm::fe {
namespace {

const std::string kNoto = "/usr/share/fonts/truetype/noto/";

std::vector<std::string> Installed(const std::vector<std::string>& aNames) {
  std::vector<std::string> out;
  for (const std::string& n : aNames)
    if (std::filesystem::exists(kNoto + n)) out.push_back(kNoto + n);
  return out;
}

testing::TShapedRun Ours(testing::TLayoutTestFont& aFont, const std::u16string& aText, TGlyphRun& aRun) {
  testing::ShapeDefault(aFont, aText, aRun, false);
  return testing::PlaceRun(aRun);
}

// hb-shape with its default features, right-to-left results in logical order.
std::vector<std::vector<testing::TPlacedGlyph>> Theirs(const std::string& aPath, const std::string& aScript,
                                                       const std::vector<std::string>& aTexts, bool aRightToLeft) {
  auto out = testing::HarfBuzz(aPath, "", aScript, aTexts);
  if (aRightToLeft)
    for (auto& glyphs : out) testing::ToLogicalRightToLeft(glyphs);
  return out;
}

int32_t GlyphOf(testing::TLayoutTestFont& aFont, int32_t aCodepoint) {
  const TShapingGlyph* g = aFont.Font().GlyphByCodepoint(aCodepoint);
  return g ? g->GlyphIndex() : -1;
}

// Hebrew with niqqud: every glyph comes out where hb-shape places it. Only the order of the marks
// on one letter may differ: they stay in the order of the text, where HarfBuzz sorts them by its own
// classes (the shin or sin dot, then dagesh, then the vowel). A letter with one mark is therefore
// never reordered, and which words differ does not depend on the font.
TEST(ScriptDefaults, HebrewMarksPlaceAsHarfBuzzPlacesThemInTextOrder) {
  const auto fonts = Installed({"NotoSansHebrew-Regular.ttf", "NotoSerifHebrew-Regular.ttf", "NotoRashiHebrew-Regular.ttf"});
  if (fonts.empty()) GTEST_SKIP() << "no Noto Hebrew face is installed";
  const std::vector<std::string> words = {
      // one mark on each letter
      "\u05E1\u05B5\u05E4\u05B6\u05E8", "\u05DC\u05B0\u05DA\u05B8", "\u05D7\u05B8\u05DB\u05B0\u05DE\u05B8\u05D4",
      "\u05E2\u05B2\u05D1\u05D5\u05B9\u05D3\u05B8\u05D4", "\u05D0\u05B1\u05DC\u05B9\u05D4\u05B4\u05D9\u05DD",
      // dagesh after the vowel, and before it
      "\u05D1\u05B0\u05BC\u05E8\u05B5\u05D0\u05E9\u05C1\u05B4\u05D9\u05EA", "\u05D1\u05BC\u05B0\u05E8\u05B5\u05D0",
      "\u05D4\u05B7\u05D1\u05B7\u05BC\u05D9\u05B4\u05EA", "\u05D4\u05B7\u05D1\u05BC\u05B7\u05D9\u05B4\u05EA",
      "\u05DB\u05B9\u05BC\u05D4\u05B5\u05DF", "\u05EA\u05BC\u05D5\u05B9\u05E8\u05B8\u05D4",
      // shin and sin dots with vowels and dagesh, in several orders
      "\u05E9\u05C1\u05B8\u05DC\u05D5\u05B9\u05DD", "\u05E9\u05B8\u05C1\u05DC\u05D5\u05B9\u05DD",
      "\u05E9\u05B7\u05BC\u05C1\u05D1\u05B8\u05BC\u05EA", "\u05E9\u05C1\u05BC\u05B7\u05D1\u05BC\u05B8\u05EA",
      "\u05D9\u05B4\u05E9\u05C2\u05B0\u05E8\u05B8\u05D0\u05B5\u05DC", "\u05D9\u05B4\u05E9\u05B0\u05C2\u05E8\u05B8\u05D0\u05B5\u05DC",
      "\u05DE\u05B4\u05E9\u05B0\u05C1\u05E4\u05B8\u05BC\u05D7\u05B8\u05D4"};
  std::vector<size_t> reorderedFirst;
  bool first = true;
  for (const std::string& path : fonts) {
    SCOPED_TRACE(path);
    auto font = testing::LoadLayoutTestFont(path);
    const auto hb = Theirs(path, "Hebr", words, true);
    ASSERT_EQ(hb.size(), words.size());
    std::vector<size_t> reordered;
    for (size_t w = 0; w < words.size(); ++w) {
      TGlyphRun run(font->Font());
      const std::u16string text = Utf8ToUtf16(words[w]);
      const testing::TShapedRun ours = Ours(*font, text, run);
      const std::vector<testing::TPlacedGlyph>& theirs = hb[w];
      ASSERT_EQ(ours.Glyphs.size(), theirs.size()) << words[w];
      ASSERT_EQ(ours.Glyphs.size(), text.size()) << words[w];  // these fonts have a glyph for every character
      if (ours.Glyphs == theirs) continue;
      reordered.push_back(w);
      // Letter by letter: the same letter, and its marks at the same places in some order.
      bool letterWithOneMark = false;
      for (size_t i = 0; i < text.size();) {
        size_t end = i + 1;
        while (end < text.size() && ours.Glyphs[end].Advance == 0) ++end;
        EXPECT_EQ(ours.Glyphs[i], theirs[i]) << words[w] << " letter at " << i;
        std::vector<testing::TPlacedGlyph> a(ours.Glyphs.begin() + i + 1, ours.Glyphs.begin() + end),
            b(theirs.begin() + i + 1, theirs.begin() + end);
        auto byValue = [](const testing::TPlacedGlyph& x, const testing::TPlacedGlyph& y) {
          return std::tie(x.Glyph, x.X, x.Y, x.Advance) < std::tie(y.Glyph, y.X, y.Y, y.Advance);
        };
        if (a != b) letterWithOneMark = letterWithOneMark || a.size() < 2;
        std::sort(a.begin(), a.end(), byValue);
        std::sort(b.begin(), b.end(), byValue);
        EXPECT_EQ(a, b) << words[w] << " marks of the letter at " << i << "\n ours:" << testing::Describe(ours.Glyphs)
                        << "\n   hb:" << testing::Describe(theirs);
        i = end;
      }
      EXPECT_FALSE(letterWithOneMark) << words[w];
      // Ours in the order of the text: each character's own glyph.
      for (size_t i = 0; i < text.size(); ++i) EXPECT_EQ(ours.Glyphs[i].Glyph, GlyphOf(*font, text[i])) << words[w] << " at " << i;
    }
    if (first) reorderedFirst = reordered;
    EXPECT_EQ(reordered, reorderedFirst);
    first = false;
  }
  // The words of one mark per letter agree, and so do those whose marks the text gives in
  // HarfBuzz's order; the others differ in every face.
  EXPECT_EQ(reorderedFirst, (std::vector<size_t>{5, 7, 9, 12, 13, 16, 17}));
}

// Persian with the zero width non-joiner: the letters on either side take the forms hb-shape gives
// them and every glyph stands where it puts it; the non-joiner itself shows the font's glyph for
// U+200C, which HarfBuzz replaces by the space glyph. Both advance by nothing.
TEST(ScriptDefaults, PersianNonJoinerKeepsItsOwnGlyphAndJoinsAsHarfBuzzJoins) {
  const auto fonts = Installed({"NotoNaskhArabic-Regular.ttf", "NotoSansArabic-Regular.ttf"});
  if (fonts.empty()) GTEST_SKIP() << "no Noto Arabic face is installed";
  const std::vector<std::string> texts = {"\u0645\u06CC\u200C\u062E\u0648\u0627\u0647\u0645",
                                          "\u0646\u0645\u06CC\u200C\u0634\u0648\u062F",
                                          "\u062E\u0627\u0646\u0647\u200C\u0647\u0627",
                                          "\u06A9\u062A\u0627\u0628\u200C\u0647\u0627\u06CC \u0645\u0627",
                                          "\u0628\u0632\u0631\u06AF\u200C\u062A\u0631\u06CC\u0646",
                                          "\u0647\u0645\u200C\u0686\u0646\u06CC\u0646 \u0641\u0627\u0631\u0633\u06CC",
                                          "\u0627\u06CC\u0631\u0627\u0646"};
  for (const std::string& path : fonts) {
    SCOPED_TRACE(path);
    auto font = testing::LoadLayoutTestFont(path);
    const int32_t nonJoiner = GlyphOf(*font, 0x200C), space = GlyphOf(*font, 0x20);
    ASSERT_GE(nonJoiner, 0);
    ASSERT_NE(nonJoiner, space);
    const auto hb = Theirs(path, "Arab", texts, true);
    ASSERT_EQ(hb.size(), texts.size());
    int32_t swapped = 0, nonJoiners = 0;
    for (size_t t = 0; t < texts.size(); ++t) {
      TGlyphRun run(font->Font());
      const std::u16string text = Utf8ToUtf16(texts[t]);
      nonJoiners += static_cast<int32_t>(std::count(text.begin(), text.end(), u'\u200C'));
      const testing::TShapedRun ours = Ours(*font, text, run);
      ASSERT_EQ(ours.Glyphs.size(), hb[t].size()) << texts[t];
      for (size_t i = 0; i < ours.Glyphs.size(); ++i) {
        testing::TPlacedGlyph theirs = hb[t][i];
        if (ours.Glyphs[i].Glyph == nonJoiner && theirs.Glyph == space) {
          EXPECT_EQ(ours.Glyphs[i].Advance, 0);
          theirs.Glyph = nonJoiner;
          ++swapped;
        }
        EXPECT_EQ(ours.Glyphs[i], theirs) << texts[t] << " at " << i << "\n ours:" << testing::Describe(ours.Glyphs)
                                          << "\n   hb:" << testing::Describe(hb[t]);
      }
    }
    EXPECT_EQ(swapped, nonJoiners);
  }
}

// Thai sara am: after a consonant alone it becomes nikhahit and sara aa as in hb-shape. After a tone
// mark the nikhahit stays after the tone mark (the text shapes as if written tone mark, nikhahit,
// sara aa), where HarfBuzz moves it before the tone mark; each of the two orders written out shapes
// the same here and in hb-shape, so the split alone makes the difference.
TEST(ScriptDefaults, ThaiSaraAmSplitsInPlaceAfterAToneMark) {
  const auto fonts = Installed({"NotoSansThai-Regular.ttf", "NotoSerifThai-Regular.ttf", "NotoLoopedThai-Regular.ttf"});
  if (fonts.empty()) GTEST_SKIP() << "no Noto Thai face is installed";
  const std::vector<std::u16string> plain = {u"\u0E01\u0E33", u"\u0E17\u0E33\u0E07\u0E32\u0E19", u"\u0E08\u0E33",
                                             u"\u0E19\u0E33\u0E17\u0E32\u0E07"};
  const std::vector<std::u16string> toned = {u"\u0E19\u0E49\u0E33", u"\u0E01\u0E48\u0E33", u"\u0E04\u0E48\u0E33\u0E04\u0E37\u0E19",
                                             u"\u0E0B\u0E49\u0E33", u"\u0E19\u0E49\u0E33\u0E43\u0E08"};
  // The tone mark then nikhahit, or nikhahit then the tone mark, in place of tone mark and sara am.
  auto written = [](std::u16string aText, bool aToneFirst) {
    for (size_t at; (at = aText.find(u'\u0E33')) != std::u16string::npos;) {
      const char16_t tone = aText[at - 1];
      aText.replace(at - 1, 2, aToneFirst ? std::u16string{tone, u'\u0E4D', u'\u0E32'} : std::u16string{u'\u0E4D', tone, u'\u0E32'});
    }
    return aText;
  };
  std::vector<std::string> texts;
  for (const auto& t : plain) texts.push_back(Utf16ToUtf8(t));
  for (const auto& t : toned)
    for (const std::u16string& form : {t, written(t, true), written(t, false)}) texts.push_back(Utf16ToUtf8(form));
  for (const std::string& path : fonts) {
    SCOPED_TRACE(path);
    auto font = testing::LoadLayoutTestFont(path);
    const auto hb = Theirs(path, "Thai", texts, false);
    ASSERT_EQ(hb.size(), texts.size());
    std::vector<testing::TShapedRun> ours;
    for (const std::string& t : texts) {
      TGlyphRun run(font->Font());
      ours.push_back(Ours(*font, Utf8ToUtf16(t), run));
    }
    for (size_t i = 0; i < plain.size(); ++i)
      EXPECT_EQ(ours[i].Glyphs, hb[i]) << texts[i] << "\n ours:" << testing::Describe(ours[i].Glyphs) << "\n   hb:" << testing::Describe(hb[i]);
    for (size_t i = plain.size(); i < texts.size(); i += 3) {
      SCOPED_TRACE(texts[i]);
      // Written out, either order shapes as hb-shape shapes it.
      EXPECT_EQ(ours[i + 1].Glyphs, hb[i + 1]) << "\n ours:" << testing::Describe(ours[i + 1].Glyphs) << "\n   hb:" << testing::Describe(hb[i + 1]);
      EXPECT_EQ(ours[i + 2].Glyphs, hb[i + 2]) << "\n ours:" << testing::Describe(ours[i + 2].Glyphs) << "\n   hb:" << testing::Describe(hb[i + 2]);
      // Sara am after the tone mark: ours as tone mark first, HarfBuzz's as nikhahit first.
      EXPECT_EQ(ours[i].Glyphs, ours[i + 1].Glyphs) << "\n ours:" << testing::Describe(ours[i].Glyphs);
      EXPECT_EQ(hb[i], hb[i + 2]) << "\n   hb:" << testing::Describe(hb[i]);
    }
  }
}

// Urdu in Noto Nastaliq Urdu, its cursive chains stepping down the baseline: the same glyphs at
// the same positions as hb-shape. A glyph in a cursive chain keeps its advance from the font here,
// where HarfBuzz turns the anchors into advances (the entry anchor's x is one unit less than the
// advance in many of this font's glyphs), so advances may differ there and only there.
TEST(ScriptDefaults, NastaliqChainsPlaceAsHarfBuzzPlacesThem) {
  const auto fonts = Installed({"NotoNastaliqUrdu-Regular.ttf"});
  if (fonts.empty()) GTEST_SKIP() << "Noto Nastaliq Urdu is not installed";
  const std::string& path = fonts.front();
  const std::vector<std::string> texts = {
      "\u0639\u06CC\u0646", "\u0645\u0639\u0644\u0648\u0645",
      "\u067E\u0627\u06A9\u0633\u062A\u0627\u0646 \u0627\u06CC\u06A9 \u062E\u0648\u0628\u0635\u0648\u0631\u062A \u0645\u0644\u06A9 \u06C1\u06D2",
      "\u0639\u0644\u0645 \u062D\u0627\u0635\u0644 \u06A9\u0631\u0646\u0627 \u06C1\u0631 \u0645\u0633\u0644\u0645\u0627\u0646 \u067E\u0631 \u0641\u0631\u0636 \u06C1\u06D2",
      "\u0633\u0628\u0632 \u0686\u0627\u0626\u06D2 \u0627\u0648\u0631 \u06AF\u0631\u0645 \u067E\u06A9\u0648\u0691\u06D2",
      "\u0628\u0627\u062F\u0644 \u0622\u0633\u0645\u0627\u0646 \u0645\u06CC\u06BA \u06C1\u06CC\u06BA"};
  auto font = testing::LoadLayoutTestFont(path);
  const auto hb = Theirs(path, "Arab", texts, true);
  ASSERT_EQ(hb.size(), texts.size());
  int32_t chained = 0, advanceDiffers = 0;
  for (size_t t = 0; t < texts.size(); ++t) {
    SCOPED_TRACE(texts[t]);
    TGlyphRun run(font->Font());
    const testing::TShapedRun ours = Ours(*font, Utf8ToUtf16(texts[t]), run);
    ASSERT_EQ(ours.Glyphs.size(), hb[t].size()) << "\n ours:" << testing::Describe(ours.Glyphs) << "\n   hb:" << testing::Describe(hb[t]);
    std::vector<bool> inChain;  // cursively attached to the glyph before or after, in PlaceRun's order
    for (int32_t s = 0; s < run.Count(); ++s)
      for (int32_t i = 0; i < run.Items(s).Count(); ++i) {
        const TGlyphPositioning& g = run.Items(s).Items(i);
        inChain.push_back(g.ConnectGlyphCursPrev() != nullptr || g.ConnectGlyphCursNext() != nullptr);
      }
    ASSERT_EQ(inChain.size(), ours.Glyphs.size());
    for (size_t i = 0; i < ours.Glyphs.size(); ++i) {
      const testing::TPlacedGlyph &a = ours.Glyphs[i], &b = hb[t][i];
      EXPECT_EQ(std::tie(a.Glyph, a.X, a.Y), std::tie(b.Glyph, b.X, b.Y))
          << "at " << i << "\n ours:" << testing::Describe(ours.Glyphs) << "\n   hb:" << testing::Describe(hb[t]);
      chained += inChain[i];
      if (a.Advance != b.Advance) {
        ++advanceDiffers;
        EXPECT_TRUE(inChain[i]) << "advance at " << i << ": " << a.Advance << " against " << b.Advance;
      }
    }
  }
  EXPECT_GT(chained, 40);
  EXPECT_GT(advanceDiffers, 0);
}

}  // namespace
}  // namespace vm::fe
