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

}  // namespace
}  // namespace vm::fe
