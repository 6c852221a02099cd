// Runs without features over Debian's Noto fonts: for sentences of Latin, Greek, Cyrillic, Arabic,
// Hebrew, Devanagari and Thai (NFC, no mirrored characters), the glyph ids, their order and their
// advances equal HarfBuzz's fallback shaper (hb-shape --shapers=fallback). HarfBuzz answers in
// visual order; a right-to-left segment of ours stays in logical order and is compared reversed.
#include <gtest/gtest.h>

#include <regex>

#include "common/utils/readerwriter.h"
#include "fontengine/shaping/glyphrun.h"
#include "fontengine/tests/shapingfonts.h"

namespace vm::fe {
namespace {

struct TShaped {
  int32_t Glyph, Advance;
  bool operator==(const TShaped&) const = default;
};

std::vector<TShaped> HarfBuzz(const std::string& aFont, const std::string& aText) {
  const std::string json = vm::testing::RunCommand("hb-shape --shapers=fallback --output-format=json --no-glyph-names " +
                                                   vm::testing::ShellQuote(aFont) + " " + vm::testing::ShellQuote(aText));
  std::vector<TShaped> out;
  const std::regex item("\"g\":(\\d+),\"cl\":\\d+,\"dx\":-?\\d+,\"dy\":-?\\d+,\"ax\":(-?\\d+)");
  for (auto it = std::sregex_iterator(json.begin(), json.end(), item); it != std::sregex_iterator(); ++it)
    out.push_back({std::stoi((*it)[1]), std::stoi((*it)[2])});
  return out;
}

TEST(RealFonts, RunsWithoutFeaturesEqualTheFallbackShaper) {
  const std::string noto = "/usr/share/fonts/truetype/noto/";
  struct Case {
    std::string font;
    std::vector<std::string> sentences;
    bool rtl;
  } cases[] = {
      {"NotoSans-Regular.ttf", {"The quick brown fox jumps over the lazy dog.", "Zoë's café, naïve façade.", "Αυτή είναι μια πρόταση.", "Съешь же ещё этих мягких булок."}, false},
      {"NotoSansArabic-Regular.ttf", {"مرحبا بالعالم", "اللغة العربية جميلة"}, true},
      {"NotoSansHebrew-Regular.ttf", {"שלום עולם", "זהו משפט בעברית"}, true},
      {"NotoSansDevanagari-Regular.ttf", {"नमस्ते दुनिया", "हिन्दी भाषा"}, false},
      {"NotoSansThai-Regular.ttf", {"สวัสดีชาวโลก", "ภาษาไทยสวย"}, false},
  };
  for (const Case& c : cases) {
    auto font = testing::LoadShapingTestFont(noto + c.font);
    for (const std::string& sentence : c.sentences) {
      TGlyphRun run(*font->Font);
      run.AddString(Utf8ToUtf16(sentence));
      run.Prepare(0);
      std::vector<TShaped> ours;
      for (int32_t s = 0; s < run.Count(); ++s) {
        TScriptSegment& seg = run.Items(s);
        seg.ScriptShapeOpenType();
        std::vector<TShaped> part;
        for (int32_t i = 0; i < seg.Count(); ++i) part.push_back({seg.GlyphAt(i)->GlyphIndex(), seg.Items(i).AdvanceWidth() + seg.Items(i).XAdvance()});
        ours.insert(ours.end(), part.begin(), part.end());
      }
      std::vector<TShaped> hb = HarfBuzz(noto + c.font, sentence);
      if (c.rtl) std::reverse(hb.begin(), hb.end());  // one right-to-left paragraph
      ASSERT_EQ(ours.size(), hb.size()) << sentence;
      for (size_t i = 0; i < ours.size(); ++i) {
        EXPECT_EQ(ours[i].Glyph, hb[i].Glyph) << c.font << ": " << sentence << " #" << i;
        EXPECT_EQ(ours[i].Advance, hb[i].Advance) << c.font << ": " << sentence << " #" << i;
      }
    }
  }
}

}  // namespace
}  // namespace vm::fe
