// Production names: every mapped glyph of DejaVuSans gets the name fontTools' glyph list for new
// fonts gives its preferred code point (else uniXXXX / uXXXXX); unmapped glyphs are named from
// their ligature parts or their composite members.
#include <gtest/gtest.h>

#include <map>
#include <sstream>

#include "common/utils/strings.h"
#include "fontengine/container/fontcontainer.h"
#include "fontengine/tests/containerfixtures.h"
#include "fontengine/tests/testloader.h"

namespace vm::fe {
namespace {

TEST(ReleaseNames, MappedDejaVuGlyphsTakeTheNamesFontToolsGives) {
  const char* path = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
  testing::TLoadedFont f = testing::LoadTestFont(path, true);
  std::map<int32_t, std::string> aglfn = testing::MapWithStandardNames(*f.Font, path);
  ASSERT_GT(aglfn.size(), 500u);
  int checked = 0;
  for (int32_t g = 0; g < f.Font->GlyphCount(); ++g) {
    TGlyphContainer& glyph = f.Font->Glyph(g);
    if (!glyph.IsMapped()) continue;
    const int32_t p = glyph.PreferredCodePoint();
    if (p == 0 || p == 0x0D || (p >= 0xE000 && p <= 0xF8FF)) continue;
    char buf[16];
    std::snprintf(buf, sizeof buf, p > 0xFFFF ? "u%04X" : "uni%04X", static_cast<unsigned>(p));
    const std::string expected = aglfn.count(p) ? aglfn[p] : buf;
    EXPECT_EQ(ToUtf8(glyph.ReleaseName()), expected) << g;
    ++checked;
  }
  EXPECT_GT(checked, 3000);
}

TEST(ReleaseNames, UnmappedGlyphsFromLigaturePartsAndMembers) {
  TFontContainer font;
  TGlyphContainer& f = font.AddGlyph(u"f");
  TGlyphContainer& i = font.AddGlyph(u"i");
  TGlyphContainer& acute = font.AddGlyph(u"acutecomb");
  TGlyphContainer& pua = font.AddGlyph(u"private");
  font.AddCharacter(0x66, f.Index());
  font.AddCharacter(0x69, i.Index());
  font.AddCharacter(0x301, acute.Index());
  font.AddCharacter(0xE000, pua.Index());
  struct Case {
    const char16_t* name;
    std::vector<TGlyphContainer*> members;
    const char16_t* release;
  } cases[] = {
      {u"f_i.sc", {}, u"f_i.sc"},
      {u"f_u1F600", {}, u"f_u1F600"},
      {u"f_uni1F600", {}, u"f_uni1F600"},  // "uni" takes groups of four digits: no code point
      {u"f_acutecomb", {}, u"f_uni0301"},
      {u"f_private", {}, u"f_private"},           // a part in the private use area: the name itself
      {u"a_composite_of_f_and_acute", {&f, &acute}, u"uni00660301"},  // not longer than u0066_u0301
      {u"fac", {&f, &acute}, u"fac"},  // a composite name not shorter than the name: the name
      {u"x", {&f}, u"x"},                          // u0066.alt would be longer than "x"
      {u"", {&f}, u"u0066.alt"},
      {u"bad name!", {}, u"bad_name"},
  };
  for (const Case& c : cases) {
    TGlyphContainer& g = font.AddGlyph(c.name);
    for (TGlyphContainer* m : c.members) g.MainOutline().AddGlyphMember(m);
    EXPECT_EQ(g.ReleaseName(), c.release) << ToUtf8(c.name);
  }
  // Members that place each other end at the depth limit.
  TGlyphContainer& a = font.AddGlyph(u"cycleA");
  TGlyphContainer& b = font.AddGlyph(u"cycleB");
  a.MainOutline().Elements().AddComponent().Component().SetGlyph(&b);
  b.MainOutline().Elements().AddComponent().Component().SetGlyph(&a);
  EXPECT_EQ(a.ReleaseName(), u"cycleA");
}

}  // namespace
}  // namespace vm::fe
