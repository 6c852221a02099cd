#pragma once
// The Unicode data texts built into the engine: "UnicodeData.txt", "Blocks.txt",
// "ArabicShaping.txt", "Scripts.txt" (copies of the Unicode Character Database files taken at build
// time) and "ompl.txt" (the mirroring pairs list made from BidiMirroring.txt at build time).
#include <string_view>

namespace vm::fe {

// The text of the embedded file aName; empty when there is none of that name.
std::string_view EmbeddedUnicodeFile(std::string_view aName);
// The standard glyph-name list, written at build time from fontTools' glyph lists: "XXXX;name"
// lines sorted by code point, the preferred name of a code point first, ending in ";1" for the
// names for new fonts.
std::string_view EmbeddedGlyphListText();

}  // namespace vm::fe
