// The colour tables COLR and CPAL against fontTools: fixtures fontTools builds (COLR versions 0
// and 1, CPAL versions 0 and 1) read as fontTools decodes them, and written back decoded the same
// by fontTools; then the versions and damaged counts.
#include <gtest/gtest.h>

#include <map>
#include <sstream>

#include "fontengine/core/unitwarningcollector.h"
#include "fontengine/tables/tablecolr.h"
#include "fontengine/tests/tableoracle.h"

using namespace vm::fe;
using namespace vm::fe::testing;

namespace {

using TDecoding = std::map<std::string, std::vector<std::string>>;  // fixture -> its lines

TDecoding Parse(const std::string& aText) {
  TDecoding d;
  std::string name;
  std::istringstream s(aText);
  for (std::string line; std::getline(s, line);) {
    if (line.rfind("F ", 0) == 0)
      name = line.substr(2), d[name];
    else if (!line.empty())
      d[name].push_back(line);
  }
  return d;
}

std::vector<std::string> Lines(const TTableCOLR& aColr) {
  std::vector<std::string> out;
  for (const TColrBaseGlyph& b : aColr.BaseGlyphs)
    for (size_t k = b.FirstLayerIndex; k < static_cast<size_t>(b.FirstLayerIndex) + b.NumLayers && k < aColr.GlyphLayers.size(); ++k)
      out.push_back("L " + std::to_string(b.GlyphIndex) + " " + std::to_string(aColr.GlyphLayers[k].GlyphIndex) + " " +
                    std::to_string(aColr.GlyphLayers[k].PaletteIndex));
  return out;
}

std::vector<std::string> Lines(const TTableCPAL& aCpal) {
  std::vector<std::string> out;
  char hex[16];
  for (size_t p = 0; p < aCpal.Palettes.size(); ++p)
    for (size_t e = 0; e < aCpal.NumPaletteEntries; ++e) {
      std::snprintf(hex, sizeof hex, "%08x", aCpal.Colors.at(aCpal.Palettes[p] + e));
      out.push_back("P " + std::to_string(p) + " " + std::to_string(e) + " " + hex);
    }
  return out;
}

TEST(ColourTables, FontToolsFixturesReadAndWrittenBackAgree) {
  const std::string dir = vm::testing::TestRoot().string();
  const TDecoding truth = Parse(TablesOracle("colour", dir));
  ASSERT_EQ(truth.size(), 4u);
  for (const auto& [name, lines] : truth) {
    SCOPED_TRACE(name);
    const std::vector<uint8_t> bytes = ReadFileBytes(vm::testing::TestRoot() / name);
    std::vector<uint8_t> written;
    if (name.rfind("colr", 0) == 0) {
      TCollectedWarnings warnings;
      TTableCOLR colr;
      colr.LoadFromBytes(bytes);
      EXPECT_EQ(Lines(colr), lines);
      if (colr.Version == 1) {
        // Its paint graphs are not read: empty, with a warning.
        EXPECT_TRUE(colr.IsEmpty());
        EXPECT_EQ(warnings.Texts.size(), 1u);
        EXPECT_TRUE(colr.SaveToBytes().empty());
        continue;
      }
      ASSERT_FALSE(lines.empty());
      written = colr.SaveToBytes();
      EXPECT_EQ(written, bytes);  // fontTools writes version 0 in the same layout
    } else {
      TTableCPAL cpal;
      cpal.LoadFromBytes(bytes);
      ASSERT_FALSE(lines.empty());
      EXPECT_EQ(Lines(cpal), lines);
      written = cpal.SaveToBytes();  // version 0, also for a table read as version 1
      EXPECT_EQ(TBigEndianReader(written).UInt16At(0), 0);
    }
    const TDecoding back = Parse(TablesOracle("rawcolour", WriteTestFile(name, written)));
    EXPECT_EQ(back.at(name), lines);
  }
}

std::vector<uint8_t> Words(std::initializer_list<uint32_t> aValues, std::initializer_list<int> aSizes) {
  std::vector<uint8_t> out;
  TBigEndianWriter w(out);
  auto size = aSizes.begin();
  for (uint32_t v : aValues) w.WriteUnsigned(v, static_cast<size_t>(*size++));
  return out;
}

TEST(ColourTables, VersionsCountsAndColourLayout) {
  TTableCPAL cpal;
  // One colour record: blue 0x10, green 0x20, red 0x30, alpha 0x80.
  cpal.LoadFromBytes(Words({0, 1, 1, 1, 14, 0, 0x10203080}, {2, 2, 2, 2, 4, 2, 4}));
  ASSERT_EQ(cpal.Colors.size(), 1u);
  EXPECT_EQ(cpal.Colors[0], 0x80302010u);
  // No palette entries: nothing read, whatever the other counts say.
  cpal.LoadFromBytes(Words({0, 0, 5, 5, 14}, {2, 2, 2, 2, 4}));
  EXPECT_TRUE(cpal.Palettes.empty() && cpal.Colors.empty());
  // Counts beyond the bytes: only the records the table holds are read, with a warning.
  TCollectedWarnings warnings;
  cpal.LoadFromBytes(Words({0, 4, 2, 65535, 0x7FFFFFFF}, {2, 2, 2, 2, 4}));
  EXPECT_TRUE(cpal.Colors.empty() && cpal.Palettes.empty());
  EXPECT_TRUE(warnings.Has("The CPAL table holds 0 of its 65535 colour records"));
  cpal.LoadFromBytes(Words({0, 4, 1, 65535, 14, 0, 0x10203080, 0x01020304}, {2, 2, 2, 2, 4, 2, 4, 4}));
  ASSERT_EQ(cpal.Colors.size(), 2u);
  EXPECT_EQ(cpal.Colors[1], 0x04030201u);
  EXPECT_TRUE(warnings.Has("The CPAL table holds 2 of its 65535 colour records"));
  try {
    cpal.LoadFromBytes(Words({2}, {2}));
    ADD_FAILURE();
  } catch (const FontException& e) {
    EXPECT_STREQ(e.what(), "Unknown CPAL table version (2)");
  }
  TTableCOLR colr;
  EXPECT_THROW(colr.LoadFromBytes(Words({2}, {2})), FontException);
  colr.LoadFromBytes(Words({0, 65535, 14, 0xFFFFFFF0, 65535, 5, 0, 1, 6, 1, 1}, {2, 2, 4, 4, 2, 2, 2, 2, 2, 2, 2}));
  ASSERT_EQ(colr.BaseGlyphs.size(), 2u);
  EXPECT_EQ(colr.BaseGlyphs[1].GlyphIndex, 6);
  EXPECT_TRUE(colr.GlyphLayers.empty());
  EXPECT_TRUE(warnings.Has("The COLR table holds 2 of its 65535 base glyph records"));
  EXPECT_TRUE(warnings.Has("The COLR table holds 0 of its 65535 layer records"));
  EXPECT_THROW(TTableCPAL("COLR"), FontException);
}

}  // namespace
