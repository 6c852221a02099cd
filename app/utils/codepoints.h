#pragma once
// Code-point text routines of the character grid, the zoom panel and the printed character grids.
// Texts are UTF-8.
#include <cstdint>
#include <string>
#include <string_view>

#include "fontengine/unicode/names.h"

namespace vm::app {

inline constexpr uint32_t kDrawByGlyphIndex = 0x10;

// A character of a character map and its glyph: -1 means none; a GlyphIndex of -2 means that no
// answer is possible (no character map, or a subtable format that lookups do not read).
struct TGlyphIndexAndCharMapping {
  int32_t GlyphIndex = -1;
  int64_t CharMapping = -1;
};

// What the glyph checks ask of a character's general category: a nonspacing mark wants a zero
// advance width; letters, spacing marks, numbers, punctuation, math, currency and other symbols
// and the space separator want a positive one.
bool RequiresZeroAW(const fe::TUnicodeMapping& aMapping);
bool RequiresPositiveAW(const fe::TUnicodeMapping& aMapping);

// The UTF-16 unit of a code-page character (codes of 256 and more are two bytes, high first);
// -1 when the conversion fails or gives other than one unit.
int32_t CodePageCharToUnicode(int32_t aCode, uint32_t aCodePage);
char16_t HighSurrogate(uint32_t aCodePoint);
char16_t LowSurrogate(uint32_t aCodePoint);
bool IsValidCodePoint(int64_t aCodePoint);
// The character, or a single blank for an invalid code point; with aSymbol only 0xF020..0xF07E
// give a character (the code point minus 0xF000).
std::string CodePointToText(int64_t aCodePoint, bool aSymbol);
// The text of a grid cell: the glyph index as one unit (adding kDrawByGlyphIndex to aFlags) when
// drawing by index, else the character.
void GlyphCellText(const TGlyphIndexAndCharMapping& aMapping, bool aByGlyphIndex, std::u16string& aText, uint32_t& aFlags);
std::string CharCodeText(int64_t aCode, bool aSymbol, bool aHex);
std::string Latin1CharText(int64_t aCode, bool aSymbol);
// A code point written as a number, blanks around it allowed: decimal ("28450"), hexadecimal with
// "U+", "$" or "0x" ("U+6F22", "$6F22", "0x6F22", any letter case) or bare hexadecimal that has a
// letter A to F ("6F22"); -1 for anything else and for a number above 0x10FFFF.
int32_t CodepointFromNumberText(std::u16string_view aText);
// The code point typed into a go-to box: a number as CodepointFromNumberText reads it, else the
// one character of the untrimmed text (a surrogate pair as one, a blank too); -1 for a text that is
// neither (empty, several characters that are no number, a lone surrogate, a number above 0x10FFFF).
int32_t CodepointFromText(std::u16string_view aText);
// Splits at "|": exactly two parts give true; otherwise aFirst is the whole text and aSecond empty.
bool SplitResourcePath(const std::string& aText, std::string& aFirst, std::string& aSecond);

}  // namespace vm::app
