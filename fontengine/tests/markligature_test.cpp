// A mark that follows a ligature attaches to the component the reference shaper picks: the one it
// followed inside the ligature, else the last component the ligature's anchors name (which may be
// more than the substitution joined).
#include <gtest/gtest.h>

#include <filesystem>

#include "common/utils/strings.h"
#include "fontengine/shaping/applyfeatures.h"
#include "fontengine/shaping/glyphrun.h"
#include "fontengine/tests/importedfont.h"
#include "fontengine/tests/layoutfonts.h"

namespace vm::fe {
namespace {

// The text shaped with the font's default features, placed in logical order.
std::vector<testing::TPlacedGlyph> Ours(testing::TImportedFont& aFont, const std::string& aText) {
  TGlyphRun run(aFont.Layout().Font);
  run.ClearAndInit(false);
  run.AddString(Utf8ToUtf16(aText));
  run.Prepare(0);
  TOpenTypeFeatureTagRecList tags;
  for (int32_t s = 0; s < run.Count(); ++s) ApplyToRun(aFont.Set(), run.Items(s), tags, 0, true);
  return testing::PlaceRun(run).Glyphs;
}

TEST(MarkLigature, MarksAfterAndInsideLamAlefLigaturesSitWhereTheReferenceShaperPutsThem) {
  const std::vector<std::string> texts = {
      "\u0644\u0623\u064E",        // lam, alef with hamza above, fatha: after the ligature's last part
      "\u0644\u0623\u064E\u0628",  // ... and a beh after it
      "\u0644\u064E\u0623",        // the fatha between the two parts
      "\u0644\u0625\u0650",        // lam, alef with hamza below, kasra
      "\u0644\u0650\u0625",        // the kasra between the two parts
      "\u0644\u0622\u064F",        // lam, alef with madda, damma
      "\u0644\u0627\u064E",        // lam, alef, fatha
      "\u0644\u064E\u0627",        // lam, fatha, alef
      "\u0628\u0644\u0623\u064E",  // beh, then the ligature in its final form
  };
  int32_t fonts = 0;
  for (const char* path : {"/usr/share/fonts/truetype/noto/NotoSansArabic-Regular.ttf",
                           "/usr/share/fonts/truetype/noto/NotoNaskhArabic-Regular.ttf"}) {
    if (!std::filesystem::exists(path)) continue;
    ++fonts;
    std::vector<std::vector<testing::TPlacedGlyph>> hb = testing::HarfBuzz(path, "", "Arab", texts);
    ASSERT_EQ(hb.size(), texts.size());
    for (auto& h : hb) testing::ToLogicalRightToLeft(h);
    // A read-only set (the previews) counts the ligatures' parts from its substitutions; an
    // editable one has them in its glyphs.
    for (const bool readOnly : {true, false}) {
      std::unique_ptr<testing::TImportedFont> font = testing::ImportLayoutFont(path, readOnly);
      for (size_t i = 0; i < texts.size(); ++i) {
        const std::vector<testing::TPlacedGlyph> ours = Ours(*font, texts[i]);
        EXPECT_EQ(ours, hb[i]) << path << (readOnly ? " read-only " : " editable ") << i << "\n ours:" << testing::Describe(ours)
                               << "\n   hb:" << testing::Describe(hb[i]);
      }
    }
  }
  if (fonts == 0) GTEST_SKIP() << "no Arabic font installed";
}

}  // namespace
}  // namespace vm::fe
