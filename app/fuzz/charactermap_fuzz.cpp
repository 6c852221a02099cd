// libFuzzer target: the character mappings of a font summary's character-map subtable, walked as the
// character grid walks them. The input's first byte picks the platform and encoding, its second the
// font type; the rest is the subtable. Every cell of every block is asked for its glyph and
// character, every so many of those characters are looked up again, and so are a few fixed code
// points; none of it may crash, leak or take long.
//   build/fuzz/app/charactermap_fuzz -max_total_time=60 build/fuzz/app/fuzz-corpus/charactermap_fuzz
#include <cstdint>
#include <string>

#include "app/typara/charactermappings.h"

using namespace vm::app;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* aData, size_t aSize) {
  if (aSize < 2) return 0;
  static const uint32_t kEncodings[][2] = {{3, 1}, {3, 10}, {3, 0}, {3, 3}, {3, 4}, {3, 5}, {0, 3}, {1, 0}};
  const auto& encoding = kEncodings[aData[0] % 8];
  const TFontType type = (aData[1] & 3) == 1   ? TFontType::ftOpenTypeCFF
                         : (aData[1] & 3) == 2 ? TFontType::ftPostScript
                                               : TFontType::ftOpenTypeTT;
  TFontCharacterMappings mappings;
  mappings.Rebuild(1, "Fuzz", encoding[0], static_cast<int32_t>(encoding[1]),
                   std::string(reinterpret_cast<const char*>(aData) + 2, aSize - 2), 0xFFFF, type);
  constexpr int64_t kMaxCells = 200000;
  int64_t cells = 0;
  for (int32_t i = 0; i < mappings.UnicodeBlockCount() && cells < kMaxCells; ++i) {
    const vm::fe::TAvailableUnicodeBlock& block = mappings.UnicodeBlock(i);
    if (block.Block() == nullptr) continue;
    for (int32_t p = 0; p < block.DisplayCount() && cells < kMaxCells; ++p, ++cells) {
      const TGlyphIndexAndCharMapping cell = mappings.GetGlyphIndexFromGridUnicodeBlock(block.Block()->StartCode, p);
      if (cell.CharMapping >= 0 && cells % 61 == 0) mappings.GetGlyphIndexFromStream(cell.CharMapping);
    }
  }
  for (const int64_t cp : {int64_t{-1}, int64_t{0}, int64_t{0x41}, int64_t{0xF041}, int64_t{0xFFFF}, int64_t{0x10FFFF},
                           int64_t{0x110000}}) {
    mappings.GetGlyphIndexFromStream(cp);
  }
  return 0;
}
