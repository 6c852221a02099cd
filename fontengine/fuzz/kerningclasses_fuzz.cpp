// libFuzzer target: the kerning class definition file. The first byte selects strict reading
// (bit 0); the rest is the file. A strict read may raise its format errors; nothing may crash,
// leak or hang, and every class read holds only glyphs of the font and classes of the list.
//   build/fuzz/fontengine/kerningclasses_fuzz -max_total_time=60 build/fuzz/fontengine/fuzz-corpus/kerningclasses_fuzz
// The seeds (fontengine/fuzz/make_seeds.py) are small class files in UTF-8, UTF-16 and Windows-1252.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "fontengine/shaping/kerningclasses.h"

using namespace vm;
using namespace vm::fe;

namespace {

// Glyphs for the printable ASCII characters and Latin-1, each mapped to its character.
TFontContainer& FuzzFont() {
  static TFontContainer* font = [] {
    auto* f = new TFontContainer();
    f->AddGlyph(u".notdef");
    for (char16_t c = 0x21; c < 0x100; ++c) f->AddCharacter(c, f->AddGlyph(std::u16string(1, c)).Index());
    return f;
  }();
  return *font;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* aData, size_t aSize) {
  if (aSize < 1) return 0;
  TFontContainer& font = FuzzFont();
  TFontKerningClasses list(font);
  list.SetStrict(aData[0] & 1);
  try {
    list.LoadFromBytes(std::string_view(reinterpret_cast<const char*>(aData + 1), aSize - 1));
  } catch (const Exception&) {
    if (!list.Strict()) std::abort();  // a lenient read never raises
  }
  for (int32_t i = 0; i < list.Count(); ++i) {
    for (TGlyphContainer* g : list.Items(i).Glyphs())
      if (!g || g->Index() < 0 || g->Index() >= font.GlyphCount()) std::abort();
    for (TFontKerningClass* sub : list.Items(i).SubClasses())
      if (list.FindByName(sub->Name()) == nullptr) std::abort();
  }
  return 0;
}
