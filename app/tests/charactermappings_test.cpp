// The character mappings against outside truths: per-block counts of Debian's fonts against
// fontTools' decoding of the same subtables and Blocks.txt, code-page subtables built by fontTools
// against Python's codecs; small subtables for the lookups and the grid, and damaged ones.
#include "app/typara/charactermappings.h"

#include <gtest/gtest.h>

#include <map>
#include <sstream>

#include "platform/testsupport/process.h"
#include "platform/testsupport/testroot.h"
#include "app/tests/cmapfixture.h"
#include "service/tests/fixtures/sfnt_fixture.h"

namespace vm::app {
namespace {

namespace vt = vm::testing;
using vm::testfixture::Bytes;

std::string Oracle(const std::string& aArguments) {
  int status = -1;
  const std::string out =
      vt::RunCommand("/usr/bin/python3 " + vt::ShellQuote(vt::SourcePath("app/tests/fixtures/cmap_oracle.py").string()) +
                         " " + aArguments,
                     &status);
  EXPECT_EQ(status, 0) << aArguments;
  return out;
}

std::string FromHex(const std::string& aHex) {
  std::string out;
  for (size_t i = 0; i + 1 < aHex.size(); i += 2) out += static_cast<char>(std::stoi(aHex.substr(i, 2), nullptr, 16));
  return out;
}

TFontCharacterMappings& Load(TFontCharacterMappings& m, std::string aData, uint32_t aPlatform = 3,
                             int32_t aEncoding = 1, TFontType aType = TFontType::ftOpenTypeTT) {
  m.Rebuild(7, "Test Font", aPlatform, aEncoding, std::move(aData), 100, aType);
  return m;
}

std::map<int32_t, int32_t> CountsByBlockStart(const TFontCharacterMappings& m) {
  std::map<int32_t, int32_t> counts;
  for (int32_t i = 0; i < m.UnicodeBlockCount(); ++i) {
    counts[m.UnicodeBlock(i).Block()->StartCode] += m.UnicodeBlock(i).DisplayCount();
  }
  return counts;
}

// Every character in grid order: each block's positions from its start code.
std::vector<TGlyphIndexAndCharMapping> AllCells(const TFontCharacterMappings& m) {
  std::vector<TGlyphIndexAndCharMapping> cells;
  for (int32_t i = 0; i < m.UnicodeBlockCount(); ++i) {
    const fe::TAvailableUnicodeBlock& b = m.UnicodeBlock(i);
    for (int32_t p = 0; p < b.DisplayCount(); ++p) {
      cells.push_back(m.GetGlyphIndexFromGridUnicodeBlock(b.Block()->StartCode, p));
    }
  }
  return cells;
}

using vm::testfixture::Format12;
using vm::testfixture::Format4;

TEST(CharacterMappings, BlockCountsOfDebianFontsEqualFontToolsDecoding) {
  struct Case {
    const char* path;
    int face, platform, encoding, format;
  };
  const Case cases[] = {
      {"/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", 0, 3, 1, 4},
      {"/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", 0, 3, 10, 12},
      {"/usr/share/fonts/truetype/noto/NotoColorEmoji.ttf", 0, 3, 10, 12},
      {"/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc", 0, 3, 1, 4},
      {"/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc", 0, 3, 10, 12},
  };
  TFontCharacterMappings m;  // one object for every font, as the character list keeps it
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.path) + " format " + std::to_string(c.format));
    std::istringstream out(Oracle(SafeFormat("font %s %d %d %d %d", {vt::ShellQuote(c.path), c.face, c.platform,
                                                                      c.encoding, c.format})));
    std::string hex;
    std::getline(out, hex);
    std::map<int32_t, int32_t> expected;
    int32_t start = 0, count = 0, total = 0;
    while (out >> start >> count) {
      expected[start] = count;
      total += count;
    }
    ASSERT_FALSE(expected.empty());
    Load(m, FromHex(hex), c.platform, c.encoding);
    EXPECT_EQ(CountsByBlockStart(m), expected);
    EXPECT_EQ(m.NumberOfCharacters(), total);

    // Positions walk the same characters the counts count: ascending, none twice, each with a glyph.
    const std::vector<TGlyphIndexAndCharMapping> cells = AllCells(m);
    ASSERT_EQ(static_cast<int32_t>(cells.size()), total);
    int64_t previous = -1;
    for (size_t i = 0; i < cells.size(); ++i) {
      ASSERT_GT(cells[i].CharMapping, previous) << i;
      ASSERT_GT(cells[i].GlyphIndex, 0) << cells[i].CharMapping;
      previous = cells[i].CharMapping;
    }
    // And a character's index is its position among them.
    for (size_t i : {size_t(0), cells.size() / 3, cells.size() - 1}) {
      const TCharacterMappingInfo info = m.GetGlyphIndexFromStream(cells[i].CharMapping);
      EXPECT_EQ(info.UnicodeMappingIndex, static_cast<int32_t>(i));
      EXPECT_EQ(info.GlyphIndex, cells[i].GlyphIndex);
      EXPECT_EQ(info.PreviousCharacterValue, i == 0 ? -1 : cells[i - 1].CharMapping);
      EXPECT_EQ(info.NextCharacterValue, i + 1 == cells.size() ? -1 : cells[i + 1].CharMapping);
    }
  }
}

TEST(CharacterMappings, CodePageSubtablesGiveTheCharactersOfPythonsCodecs) {
  struct Case {
    int encoding;
    const char16_t* block;
  };
  const Case cases[] = {{3, u"Simplified Chinese"}, {4, u"Traditional Chinese"}, {5, u"Korean"}};
  for (const Case& c : cases) {
    for (int format : {2, 4}) {
      SCOPED_TRACE(SafeFormat("encoding %d format %d", {c.encoding, format}));
      std::istringstream out(Oracle(SafeFormat("codepage %d %d", {c.encoding, format})));
      std::string hex;
      std::getline(out, hex);
      std::vector<TGlyphIndexAndCharMapping> expected;
      int64_t code = 0, glyph = 0, character = 0;
      while (out >> code >> glyph >> character) expected.push_back({static_cast<int32_t>(glyph), character});
      ASSERT_GT(expected.size(), 50u);

      TFontCharacterMappings m;
      Load(m, FromHex(hex), 3, c.encoding);
      ASSERT_EQ(m.UnicodeBlockCount(), 1);
      EXPECT_EQ(m.UnicodeBlock(0).Block()->BlockName, c.block);
      EXPECT_EQ(m.UnicodeBlock(0).DisplayCount(), static_cast<int32_t>(expected.size()));
      const std::vector<TGlyphIndexAndCharMapping> cells = AllCells(m);
      ASSERT_EQ(cells.size(), expected.size());
      for (size_t i = 0; i < cells.size(); ++i) {
        EXPECT_EQ(cells[i].CharMapping, expected[i].CharMapping) << i;
        EXPECT_EQ(cells[i].GlyphIndex, expected[i].GlyphIndex) << i;
      }
    }
  }
}

TEST(CharacterMappings, LatinBlocksPositionsAndGrid) {
  TFontCharacterMappings m;
  Load(m, Format4({{0x20, 0x7E, -29}, {0xA0, 0xFF, -62}}));
  ASSERT_EQ(m.UnicodeBlockCount(), 2);
  EXPECT_EQ(m.UnicodeBlock(0).Block()->BlockName, u"Basic Latin");
  EXPECT_EQ(m.UnicodeBlock(0).DisplayCount(), 95);
  EXPECT_EQ(m.UnicodeBlock(0).FirstCharacter(), 0x20);
  EXPECT_EQ(m.UnicodeBlock(1).Block()->BlockName, u"Latin-1 Supplement");
  EXPECT_EQ(m.UnicodeBlock(1).DisplayCount(), 96);
  EXPECT_EQ(m.NumberOfCharacters(), 191);
  EXPECT_THROW(m.UnicodeBlock(2), std::out_of_range);

  EXPECT_EQ(m.GetGlyphIndexFromGridUnicodeBlock(0x80, 0).CharMapping, 0xA0);
  EXPECT_EQ(m.GetGlyphIndexFromGridUnicodeBlock(0x80, 0).GlyphIndex, 0xA0 - 62);
  EXPECT_EQ(m.GetGlyphIndexFromGridUnicodeBlock(0, 94).CharMapping, 0x7E);
  EXPECT_EQ(m.GetGlyphIndexFromGridUnicodeBlock(0x80, 96).CharMapping, -1);  // past the last character

  const TCharacterMappingInfo a0 = m.GetGlyphIndexFromStream(0xA0);
  EXPECT_EQ(a0.UnicodeMappingIndex, 95);
  EXPECT_EQ(a0.GlyphIndex, 0xA0 - 62);
  EXPECT_EQ(a0.PreviousCharacterValue, 0x7E);
  EXPECT_EQ(a0.NextCharacterValue, 0xA1);
  const TCharacterMappingInfo gap = m.GetGlyphIndexFromStream(0x90);  // not mapped: only neighbours
  EXPECT_EQ(gap.UnicodeMappingIndex, -1);
  EXPECT_EQ(gap.GlyphIndex, -1);
  EXPECT_EQ(gap.PreviousCharacterValue, 0x7E);
  EXPECT_EQ(gap.NextCharacterValue, 0xA0);

  const uint64_t size = m.GetGridSize(16);
  EXPECT_EQ(size & 0xFFFFFFFF, 12u);
  EXPECT_EQ(size >> 32, 191u);
  EXPECT_EQ(m.GetGridSize(0) & 0xFFFFFFFF, 0u);
  EXPECT_TRUE(m.IsBlockStartRow(16, 0));
  EXPECT_FALSE(m.IsBlockStartRow(16, 5));
  EXPECT_TRUE(m.IsBlockStartRow(16, 6));
  EXPECT_EQ(m.GetBlockAtRow(16, 7).Index, 1);
  EXPECT_EQ(m.GetBlockAtRow(16, 7).Row, 1);
  const TGlyphIndexAndCharMapping empty = m.GetGridCell(16, 15, 5);
  EXPECT_EQ(empty.GlyphIndex, -1);
  EXPECT_EQ(empty.CharMapping, -1);
  EXPECT_EQ(m.GetGridCell(16, 1, 6).CharMapping, 0xA1);
  EXPECT_EQ(m.GetRowCaption(16, 6), "Latin-1 Supplement (96 of 96)");
}

TEST(CharacterMappings, Type1FontsShowTheirFixedSet) {
  TFontCharacterMappings m;
  m.Rebuild(3, "Type 1", 0, 0, std::string(), 0, TFontType::ftPostScript);
  ASSERT_EQ(m.UnicodeBlockCount(), 1);
  EXPECT_TRUE(m.IsType1());
  EXPECT_EQ(m.UnicodeBlock(0).Block()->BlockName, u"PostScript Western 2");
  EXPECT_EQ(m.NumberOfCharacters(), 245);
  EXPECT_EQ(m.GetGridCell(16, 0, 0).CharMapping, 0x20);
  EXPECT_EQ(m.GetGridCell(16, 4, 15).CharMapping, 0xFB02);  // cell 244
  EXPECT_EQ(m.GetGridCell(16, 5, 15).CharMapping, -1);
  EXPECT_EQ(m.GetGlyphIndexFromStream(0xAD).UnicodeMappingIndex, -1);
  EXPECT_EQ(m.GetGlyphIndexFromStream(0xAE).UnicodeMappingIndex, 12 + 95);
  for (int32_t i = 0; i < TFontCharacterMappings::kType1CharacterCount; ++i) {
    ASSERT_EQ(TFontCharacterMappings::Type1CharacterIndex(TFontCharacterMappings::Type1Character(i)), i);
  }
}

TEST(CharacterMappings, Format4CountsEachMappedCodeOnce) {
  // Segment 0x41-0x45 with a range offset into a glyph array in which 0x42 and 0x44 map to glyph 0;
  // segment 0x43-0x50 overlaps it and adds only 0x46-0x50.
  Bytes b;
  const uint16_t n = 3;
  b.u16(4).u16(16 + 8 * n + 10).u16(0).u16(2 * n).u16(0).u16(0).u16(0);
  b.u16(0x45).u16(0x50).u16(0xFFFF).u16(0);
  b.u16(0x41).u16(0x43).u16(0xFFFF);
  b.u16(0).u16(5).u16(1);
  b.u16(6).u16(0).u16(0);  // the first segment's range offset reaches the array right after
  b.u16(7).u16(0).u16(8).u16(0).u16(9);
  TFontCharacterMappings m;
  Load(m, b);
  ASSERT_EQ(m.UnicodeBlockCount(), 1);
  EXPECT_EQ(m.NumberOfCharacters(), 3 + 11);
  const std::vector<TGlyphIndexAndCharMapping> cells = AllCells(m);
  ASSERT_EQ(cells.size(), 14u);
  EXPECT_EQ(cells[0].CharMapping, 0x41);
  EXPECT_EQ(cells[0].GlyphIndex, 7);
  EXPECT_EQ(cells[1].CharMapping, 0x43);
  EXPECT_EQ(cells[1].GlyphIndex, 8);
  EXPECT_EQ(cells[2].CharMapping, 0x45);
  EXPECT_EQ(cells[3].CharMapping, 0x46);
  EXPECT_EQ(cells[3].GlyphIndex, 0x46 + 5);
  EXPECT_EQ(m.GetGlyphIndexFromStream(0x45).UnicodeMappingIndex, 2);
  EXPECT_EQ(m.GetGlyphIndexFromStream(0x45).PreviousCharacterValue, 0x43);
  EXPECT_EQ(m.GetGlyphIndexFromStream(0x42).UnicodeMappingIndex, -1);
}

TEST(CharacterMappings, OtherFormatsAndMissingData) {
  TFontCharacterMappings m;
  // Format 13 counts, but lookups cannot answer.
  Load(m, Format12({{0x30, 0x39, 5}, {0x1F600, 0x1F64F, 6}}, 13));
  EXPECT_EQ(m.NumberOfCharacters(), 10 + 80);
  EXPECT_EQ(m.UnicodeBlockCount(), 2);
  EXPECT_EQ(m.GetGlyphIndexFromGridUnicodeBlock(0x30, 0).GlyphIndex, -2);
  EXPECT_EQ(m.GetGlyphIndexFromGridUnicodeBlock(0x30, 0).CharMapping, -1);
  EXPECT_EQ(m.GetGridCell(8, 3, 0).CharMapping, 3);  // no answer: the cell's number
  EXPECT_EQ(m.GetGlyphIndexFromStream(0x31).UnicodeMappingIndex, -1);

  // Format 12 groups past U+10FFFF or backwards are left out; one group crosses three blocks.
  Load(m, Format12({{0x110000, 0x110005, 1}, {0x50, 0x40, 1}, {0x70, 0x17F, 3}}));
  EXPECT_EQ(CountsByBlockStart(m), (std::map<int32_t, int32_t>{{0, 16}, {0x80, 128}, {0x100, 128}}));
  EXPECT_EQ(m.GetGlyphIndexFromGridUnicodeBlock(0x80, 0).GlyphIndex, 3 + 0x10);

  // Groups out of order are walked in table order.
  Load(m, Format12({{0x61, 0x63, 1}, {0x41, 0x43, 4}}));
  EXPECT_EQ(m.NumberOfCharacters(), 6);
  EXPECT_EQ(m.GetGlyphIndexFromStream(0x42).UnicodeMappingIndex, 1);
  EXPECT_EQ(m.GetGlyphIndexFromStream(0x42).GlyphIndex, 5);
  EXPECT_EQ(m.GetGlyphIndexFromStream(0x62).UnicodeMappingIndex, 1);

  // Format 0: 256 codes, glyphs from its byte array.
  Bytes f0;
  f0.u16(0).u16(262).u16(0);
  for (int i = 0; i < 256; ++i) f0.u8(i / 2);
  Load(m, f0);
  EXPECT_EQ(m.NumberOfCharacters(), 256);
  EXPECT_EQ(m.GetGlyphIndexFromGridUnicodeBlock(0x80, 1).GlyphIndex, 0x81 / 2);

  // A font other than Type 1 without data: empty, and every lookup finds nothing.
  m.Rebuild(9, "No Map", 3, 1, std::string(), 10, TFontType::ftOpenTypeCFF);
  EXPECT_EQ(m.UnicodeBlockCount(), 0);
  EXPECT_EQ(m.GetGridCell(16, 0, 0).CharMapping, -1);
  EXPECT_EQ(m.GetRowCaption(16, 0), "Font not available");
  EXPECT_EQ(m.GetGlyphIndexFromStream(0x41).UnicodeMappingIndex, -1);
}

TEST(CharacterMappings, DamagedSubtablesStopAtTheirEnd) {
  Bytes f2;  // format 2: two-byte codes 0x8140-0x8142 and the single bytes 0x20-0x7E
  f2.u16(2).u16(518 + 16 + 6).u16(0);
  for (int i = 0; i < 256; ++i) f2.u16(i == 0x81 ? 8 : 0);
  f2.u16(0x20).u16(95).u16(0).u16(0);
  f2.u16(0x40).u16(3).u16(0).u16(2);
  f2.u16(1).u16(2).u16(3);
  const std::string subtables[] = {
      Format4({{0x20, 0x7E, 1}, {0x400, 0x4FF, 1}}),
      Format12({{0x20, 0x7E, 1}, {0x1F600, 0x1F64F, 1}}),
      f2,
  };
  for (const std::string& full : subtables) {
    TFontCharacterMappings m;
    Load(m, full);
    const int32_t all = m.NumberOfCharacters();
    EXPECT_GT(all, 0);
    for (size_t cut = 1; cut < full.size(); ++cut) {
      // A copy of exactly the cut length, so that a read past it shows under the sanitizers.
      Load(m, full.substr(0, cut));
      ASSERT_LE(m.NumberOfCharacters(), all) << cut;
      for (const TGlyphIndexAndCharMapping& cell : AllCells(m)) ASSERT_LT(cell.GlyphIndex, 0x10000);
    }
  }

  // A length field shorter than the data: nothing past it is read.
  std::string twoGroups = Format12({{0x41, 0x41, 1}, {0x61, 0x7A, 1}});
  twoGroups[7] = 16 + 12;
  TFontCharacterMappings m;
  Load(m, twoGroups);
  EXPECT_EQ(m.NumberOfCharacters(), 1);

  // Hostile counts stay cheap (a walk code by code or segment by segment would run into the test's
  // time limit): 20,000 groups each spanning the whole BMP, a count claiming 2^32 - 1 groups, and
  // 8,000 segments each claiming every code.
  Bytes wide;
  wide.u16(12).u16(0).u32(16 + 12 * 20000).u32(0).u32(20000);
  for (int i = 0; i < 20000; ++i) wide.u32(0).u32(0xFFFF).u32(1);
  Load(m, wide);
  EXPECT_EQ(m.NumberOfCharacters(), 20000 * 65536);
  std::string huge = Format12({{0x41, 0x41, 1}});
  huge[4] = huge[5] = huge[6] = huge[7] = huge[12] = huge[13] = huge[14] = huge[15] = '\xFF';
  Load(m, huge);
  EXPECT_EQ(m.NumberOfCharacters(), 1);
  std::vector<std::tuple<uint16_t, uint16_t, int16_t>> everything(8000, {0, 0xFFFE, 1});
  Load(m, Format4(everything));
  EXPECT_EQ(m.NumberOfCharacters(), 0xFFFF);
}

}  // namespace
}  // namespace vm::app
