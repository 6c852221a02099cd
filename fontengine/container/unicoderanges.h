#pragma once
// The OS/2 Unicode range bits of a font, computed from its character map: a bit is set when at
// least 1% of the code points of one of its blocks are mapped (three bits need only one mapped
// code point anywhere in their range), and the mathematical operators' bit only with Greek.
#include <cstdint>
#include <span>

#include "fontengine/core/fontlists.h"

namespace vm::fe {

class TFontContainer;


// One block a range bit is tested on.
struct TUnicodeRangeBlock {
  int Bit;
  int32_t First, Last;
};
// Every block of bits 0 to 122, in bit order (bits 0 and 1 on their printable characters only).
std::span<const TUnicodeRangeBlock> UnicodeRangeBlocks();

// The range bits of the font (Range1 bits 0-31 ... Range4 bits 96-127); all 0 for a symbol font.
TUnicodeRanges CalculatedUnicodeRanges(TFontContainer& aFont);
// Stores the Unicode ranges and the code-page ranges into the font's global metrics.
void AutoCalcCharRanges(TFontContainer& aFont);

}  // namespace vm::fe
