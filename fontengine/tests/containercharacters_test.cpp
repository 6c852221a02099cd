// The container's character mapping: code points kept in step with their glyphs, lookups by code
// point, name and glyph definition, and the glyph's preferred code point and use.
#include <gtest/gtest.h>

#include <vector>

#include "fontengine/container/fontcontainer.h"

using namespace vm::fe;

namespace {

TEST(GlyphCodepoints, PreferredCodePointAndUse) {
  const struct {
    std::vector<int32_t> codepoints;
    int32_t preferred;
  } cases[] = {
      {{0x0D, 0x41}, 0x41},     {{0x0D, 0x09}, 0x09},       {{0x0D, 0x01}, 0x0D},
      {{0xE000, 0x0D}, 0xE000}, {{0xE001, 0xE000}, 0xE001}, {{0x1F600, 0xE000}, 0x1F600},
      {{}, -1},
  };
  for (const auto& c : cases) {
    TFontContainer font;
    TGlyphContainer& g = font.AddGlyph();
    for (int32_t cp : c.codepoints) font.AddCharacter(cp, 0);
    EXPECT_EQ(g.PreferredCodePoint(), c.preferred) << c.codepoints.size();
    EXPECT_TRUE(std::is_sorted(g.Codepoints.begin(), g.Codepoints.end()));
  }

  TFontContainer font;
  TGlyphContainer& notdef = font.AddGlyph(u".notdef");
  TGlyphContainer& unnamed = font.AddGlyph();
  TGlyphContainer& nul = font.AddGlyph(u"nul");
  TGlyphContainer& gpos = font.AddGlyph(u"gpos");
  TGlyphContainer& gsub = font.AddGlyph(u"gsub");
  font.AddCharacter(0, nul.Index());
  gpos.Flags.Include(gfOTLFGPOS);
  gsub.Flags.Include(gfOTLFGSUB);
  EXPECT_TRUE(notdef.IsUsed());
  EXPECT_FALSE(unnamed.IsUsed());  // unnamed, but not at index 0
  EXPECT_FALSE(nul.IsUsed());
  EXPECT_FALSE(gpos.IsUsed());
  EXPECT_TRUE(gsub.IsUsed());
  EXPECT_TRUE(gsub.IsAccessible());
  TFontContainer unnamedFirst;
  EXPECT_TRUE(unnamedFirst.AddGlyph().IsUsed());
}

TEST(CharacterMapping, RecordsFollowTheirGlyphsAndDuplicatesGo) {
  TFontContainer font;
  font.AddGlyph(u"a");
  font.AddGlyph(u"b");
  font.AddCharacter(0x62, 1);
  font.AddCharacter(0x61, 0);
  font.AddCharacter(0x61, 1);  // a second record for U+0061, placed before the equal one
  EXPECT_THROW(font.AddCharacter(0x63, 2), EListError);
  EXPECT_EQ(font.Characters().Count(), 3);
  EXPECT_EQ(font.GlyphIndexByCodepoint(0x61), 1);  // the first in sorted order
  EXPECT_TRUE(font.Characters().RemoveDuplicates());
  EXPECT_TRUE(font.Glyph(0).Codepoints.empty());
  EXPECT_EQ(font.Glyph(1).Codepoints, (std::vector<int32_t>{0x62, 0x61}));
  font.CharacterByCodepoint(0x62)->SetCodepoint(0x42);
  EXPECT_EQ(font.Glyph(1).Codepoints, (std::vector<int32_t>{0x61, 0x42}));
  font.DeleteByGlyph(font.Glyph(1));
  EXPECT_EQ(font.GlyphIndexByCodepoint(0x61), -1);
  EXPECT_TRUE(font.Glyph(1).Codepoints.empty());
  EXPECT_EQ(font.Characters().Count(), 0);
}

TEST(CharacterMapping, GlyphsByNameAndDefinition) {
  TFontContainer font;
  font.AddGlyph(u".notdef");
  font.AddGlyph(u"A");
  font.AddGlyph(u"alpha");
  font.AddGlyph(u"a");
  font.AddGlyph(u"a");
  font.AddGlyph(u"uni41");
  font.AddCharacter(0x41, 2);
  const struct {
    const char16_t* text;
    int32_t glyph;
  } cases[] = {
      {u"  A ", 1},     {u"uni0041", 2}, {u"u0041", 2}, {u"65", 2},  {u"$41", 2}, {u"0x41", 2},
      {u"uni41", 5},    {u"uD800", -1},  {u"u41", -1},  {u"", -1},   {u"zz", -1},
  };
  for (const auto& c : cases) {
    TGlyphContainer* g = nullptr;
    EXPECT_EQ(font.GlyphFromDefinition(c.text, g), c.glyph >= 0) << std::string(c.text, c.text + std::char_traits<char16_t>::length(c.text));
    EXPECT_EQ(g ? g->Index() : -1, c.glyph);
  }
  // The glyph asking does not find itself, with or without the name snapshot.
  for (bool fast : {false, true}) {
    SCOPED_TRACE(fast);
    if (fast) font.BeginFastGlyphNameSearch();
    TGlyphContainer* g = nullptr;
    EXPECT_TRUE(font.GlyphByNameEx(u"a", &font.Glyph(3), g));
    EXPECT_EQ(g, &font.Glyph(4));
    EXPECT_FALSE(font.GlyphByNameEx(u"alpha", &font.Glyph(2), g));
    EXPECT_EQ(font.GlyphIndexByName(u"a"), 3);
    if (fast) font.EndFastGlyphNameSearch();
  }
}

}  // namespace
