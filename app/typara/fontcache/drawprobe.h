#pragma once
// How fast a font draws: a sample line rendered glyph by glyph from the font's own outlines with
// FreeType, straight from the font's bytes or file. Unlike a Qt font of the family, it needs no
// font engine from Qt, so it neither makes Qt rebuild its font list nor asks fontconfig for a
// match. Safe on any thread: each thread renders with its own FreeType instance.
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace vm::typara {

struct TSampleDrawing {
  bool Drawn = false;         // false when the font cannot be opened or set to the size
  uint32_t Glyphs = 0;        // characters whose glyph was rendered
  uint64_t InkedPixels = 0;   // pixels the rendered glyphs cover
  uint64_t Microseconds = 0;  // time spent loading and rendering the glyphs
};

// Renders each character of aText (UTF-16, no surrogate pairs) in the first face of the font,
// anti-aliased and unhinted, at aPixelSize pixels per em (a font of bitmaps only at its nearest
// size); from aData, or from the file aPath when aData is empty.
TSampleDrawing DrawSample(std::span<const uint8_t> aData, const std::string& aPath, std::u16string_view aText,
                          double aPixelSize);

}  // namespace vm::typara
