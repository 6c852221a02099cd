// The GSUB and GPOS reader against fontTools: the feature set read from Debian's fonts (GDEF, GSUB,
// then GPOS) dumps the same scripts, language systems, features, lookups (kind, flags, filter
// class) and subtable contents as fixtures/layout_dump.py writes from fontTools after the reader's
// documented transforms.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <sstream>

#include "common/utils/readerwriter.h"
#include "fontengine/shaping/contextlookups.h"
#include "fontengine/shaping/featuresetreader.h"
#include "fontengine/shaping/gposlookups.h"
#include "fontengine/shaping/shapingfont.h"
#include "fontengine/tests/layoutdump.h"
#include "fontengine/tests/layoutfonts.h"
#include "fontengine/tests/sfntfile.h"
#include "fontengine/tests/testloader.h"

namespace vm::fe {
namespace {

TEST(ReaderOracle, FeatureSetsOfDebianFontsEqualFontTools) {
  const std::vector<std::string> fonts = testing::LayoutOracleFonts(true);
  for (const std::string& path : fonts) {
    const std::vector<uint8_t> file = testing::ReadFileBytes(path);
    const testing::SfntFace face = testing::ReadSfntFace(file);
    TFontContainer container;
    const int32_t glyphs = static_cast<int32_t>(testing::BE16(face.Table(file, "maxp"), 4));
    for (int32_t g = 0; g < glyphs; ++g) container.AddGlyph(u"g" + Utf8ToUtf16(std::to_string(g)));
    TShapingFont font(container);
    TOpenTypeFeatureSet set(font);
    ReadGDEFTable(set, face.Table(file, "GDEF"));
    ReadLayoutTable(set, ltGSUB, face.Table(file, "GSUB"));
    ReadLayoutTable(set, ltGPOS, face.Table(file, "GPOS"));
    std::istringstream expected(testing::FontToolsLayoutDump(path));
    std::istringstream ours(testing::DumpFeatureSet(set));
    int32_t line = 0;
    for (std::string a, b;; a.clear(), b.clear()) {
      const bool more = static_cast<bool>(std::getline(expected, a)), more2 = static_cast<bool>(std::getline(ours, b));
      if (!more && !more2) break;
      ++line;
      EXPECT_EQ(b, a) << path << " line " << line;
      if (a != b) break;  // one difference per font is enough to read
    }
    EXPECT_GT(line, 3) << path << ": the dump holds the scripts, features and lookups";
  }
}

// GDEF glyph classes of a glyph that several records list: the highest class is its class; a
// shaping glyph keeps the highest class from 1 to 4 as its given type beside a higher automatic
// one. Records past the font's glyphs or with a class outside 1..255 list nothing.
TEST(ReaderOracle, GDEFGlyphClassesOfOverlappingAndOddRecords) {
  struct Expected {
    uint8_t Class;
    int32_t Used;  // -1: as a glyph fresh from the font
    bool Given;
    int32_t Calc;  // -1: as a glyph fresh from the font
  };
  struct Case {
    const char* Name;
    std::vector<uint16_t> ClassDef;  // 16-bit words
    std::vector<Expected> Glyphs;
  };
  const std::vector<Case> cases = {
      {"ranges",
       {2, 6, 1, 3, 1, 2, 2, 3, 3, 4, 7, 5, 9, 2, 0, 0, 300, 4, 1, 3},
       {{0, -1, false, -1}, {1, 1, true, -1}, {3, 3, true, -1}, {7, 1, true, 7}, {7, -1, false, 7}, {2, 2, true, -1}}},
      {"values", {1, 2, 4, 3, 0, 5, 1}, {{0, -1, false, -1}, {0, -1, false, -1}, {3, 3, true, -1}, {0, -1, false, -1}, {5, -1, false, 5}, {1, 1, true, -1}}},
      {"values cut at the end", {1, 4, 3, 2}, {{0, -1, false, -1}, {0, -1, false, -1}, {0, -1, false, -1}, {0, -1, false, -1}, {2, 2, true, -1}, {0, -1, false, -1}}},
  };
  for (const Case& c : cases) {
    TFontContainer container;
    for (int32_t g = 0; g < 6; ++g) container.AddGlyph(u"g" + Utf8ToUtf16(std::to_string(g)));
    TShapingFont font(container);
    const int32_t freshUsed = font.Glyph(0)->OTTypeUsed(), freshCalc = font.Glyph(0)->OTTypeCalc();
    std::vector<uint8_t> gdef = {0, 1, 0, 0, 0, 12, 0, 0, 0, 0, 0, 0};
    for (uint16_t w : c.ClassDef) gdef.insert(gdef.end(), {static_cast<uint8_t>(w >> 8), static_cast<uint8_t>(w)});
    TOpenTypeFeatureSet set(font);
    TOpenTypeFeatureFontStream stream(gdef);
    TGDEFOpenTypeFeatureSetReader reader(set);
    reader.LoadFromStream(stream);
    ASSERT_EQ(reader.GlyphClasses().size(), 6u) << c.Name;
    for (int32_t g = 0; g < 6; ++g) {
      const Expected& e = c.Glyphs[static_cast<size_t>(g)];
      const TShapingGlyph* glyph = font.Glyph(g);
      EXPECT_EQ(reader.GlyphClasses()[static_cast<size_t>(g)], e.Class) << c.Name << " glyph " << g;
      EXPECT_EQ(glyph->OTTypeUsed(), e.Used < 0 ? freshUsed : e.Used) << c.Name << " glyph " << g;
      EXPECT_EQ(glyph->OTTypeGiven(), e.Given) << c.Name << " glyph " << g;
      EXPECT_EQ(glyph->OTTypeCalc(), e.Calc < 0 ? freshCalc : e.Calc) << c.Name << " glyph " << g;
    }
  }
}

}  // namespace
}  // namespace vm::fe
