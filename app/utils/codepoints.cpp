/*
 * Converts between code points, code-page codes, typed text and the texts shown for a character.
 * CodepointFromText tries CodepointFromNumberText first and falls back to the character itself;
 * GlyphCellText takes its character from CodePointToText, which IsValidCodePoint guards. Failure
 * is part of the result: -1 where a code is returned, a blank from CodePointToText, an empty
 * string from CharCodeText and Latin1CharText. No state is kept between calls.
 */
#include "app/utils/codepoints.h"

#include <algorithm>
#include <cctype>

#include "common/utils/readerwriter.h"
#include "fontengine/container/glyphlayers.h"
#include "common/utils/settings.h"
#include "common/utils/strings.h"
#include "platform/codepage.h"

namespace vm::app {

int32_t CodePageCharToUnicode(int32_t aCode, uint32_t aCodePage) {
  if (aCode < 0) return -1;
  std::string bytes;
  if (aCode < 256) {
    bytes = std::string(1, static_cast<char>(aCode));
  } else {
    // The high byte goes first: 0x8140 becomes the bytes 0x81 0x40.
    bytes += static_cast<char>((aCode >> 8) & 0xFF);
    bytes += static_cast<char>(aCode & 0xFF);
  }
  std::u16string text;
  if (!platform::CodePageToUtf16(aCodePage, bytes, text) || text.size() != 1) return -1;
  return text[0];
}

bool RequiresZeroAW(const fe::TUnicodeMapping& aMapping) { return fe::RequiresZeroAdvance(aMapping.GeneralCategory); }

bool RequiresPositiveAW(const fe::TUnicodeMapping& aMapping) {
  return fe::RequiresPositiveAdvance(aMapping.GeneralCategory);
}

// Both halves expect a code point from 0x10000 to 0x10FFFF. For 0x1F600 the high half is 0xD800 +
// (0xF600 >> 10) = 0xD83D and the low half 0xDC00 + 0x200 = 0xDE00. The low half needs no
// subtraction, because 0x10000 has no bits in the lower ten.
char16_t HighSurrogate(uint32_t aCodePoint) { return static_cast<char16_t>(0xD800 + ((aCodePoint - 0x10000) >> 10)); }
char16_t LowSurrogate(uint32_t aCodePoint) { return static_cast<char16_t>(0xDC00 + (aCodePoint & 0x3FF)); }

int32_t CodepointFromNumberText(std::u16string_view aText) {
  size_t begin = 0, end = aText.size();
  while (begin < end && aText[begin] <= u' ') ++begin;
  while (end > begin && aText[end - 1] <= u' ') --end;
  std::string ascii;
  for (size_t i = begin; i < end && aText[i] < 0x80; ++i) ascii += static_cast<char>(aText[i]);
  // The copy stops at the first character outside ASCII, so a copy shorter than the trimmed text
  // means that there was one.
  if (ascii.empty() || ascii.size() != end - begin) return -1;
  const auto isHex = [](char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; };
  std::string_view digits = ascii;
  int base = 10;
  if (digits.size() > 2 && (digits[0] == 'U' || digits[0] == 'u') && digits[1] == '+') {
    digits.remove_prefix(2);
    base = 16;
  } else if (digits.size() > 2 && digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X')) {
    digits.remove_prefix(2);
    base = 16;
  } else if (digits.size() > 1 && digits[0] == '$') {
    digits.remove_prefix(1);
    base = 16;
  } else if (digits.size() > 1 &&
             std::any_of(digits.begin(), digits.end(), [](char c) { return std::isalpha(static_cast<unsigned char>(c)); })) {
    base = 16;  // "6F22": hexadecimal digits with a letter among them
  }
  // Eight digits are the limit at which value cannot wrap: FFFFFFFF just fills 32 bits. A lone
  // letter such as "A" arrives here with base 10 and fails in the loop, which lets
  // CodepointFromText take it as the character.
  if (digits.empty() || digits.size() > 8) return -1;
  uint32_t value = 0;
  for (char c : digits) {
    if (base == 16 ? !isHex(c) : !std::isdigit(static_cast<unsigned char>(c))) return -1;
    value = value * static_cast<uint32_t>(base) +
            static_cast<uint32_t>(std::isdigit(static_cast<unsigned char>(c)) ? c - '0' : (std::tolower(c) - 'a' + 10));
  }
  return value <= 0x10FFFF ? static_cast<int32_t>(value) : -1;
}

int32_t CodepointFromText(std::u16string_view aText) {
  // The number wins over the character: "7" gives code point 7, not 0x37.
  if (const int32_t number = CodepointFromNumberText(aText); number >= 0) return number;
  if (aText.empty()) return -1;
  const char16_t first = aText[0];
  if (first >= 0xD800 && first <= 0xDBFF && aText.size() == 2 && aText[1] >= 0xDC00 && aText[1] <= 0xDFFF) {
    // 0xD83D 0xDE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
    return 0x10000 + ((first - 0xD800) << 10) + (aText[1] - 0xDC00);
  }
  if (aText.size() != 1) return -1;  // several characters that are no number
  return first >= 0xD800 && first <= 0xDFFF ? -1 : first;
}

bool IsValidCodePoint(int64_t c) {
  if (c < 0 || c > 0x10FFFF) return false;
  if (c >= 0xD800 && c <= 0xDFFF) return false;
  if (c >= 0xFDD0 && c <= 0xFDEF) return false;
  return c != 0xFFFE && c != 0xFFFF;
}

namespace {
std::u16string Units(uint32_t aCodePoint) {
  if (aCodePoint > 0xFFFF) return std::u16string{HighSurrogate(aCodePoint), LowSurrogate(aCodePoint)};
  return std::u16string(1, static_cast<char16_t>(aCodePoint));
}
}  // namespace

std::string CodePointToText(int64_t aCodePoint, bool aSymbol) {
  if (!IsValidCodePoint(aCodePoint)) return " ";
  if (!aSymbol) return Utf16ToUtf8(Units(static_cast<uint32_t>(aCodePoint)));
  if (aCodePoint >= 0xF020 && aCodePoint <= 0xF07E) return std::string(1, static_cast<char>(aCodePoint - 0xF000));
  return " ";
}

// A character that is missing, zero or above 0xFFFF is also drawn by its glyph index, provided
// there is a glyph. The flag is only added, so aFlags must come in with a defined value.
void GlyphCellText(const TGlyphIndexAndCharMapping& aMapping, bool aByGlyphIndex, std::u16string& aText, uint32_t& aFlags) {
  if (aByGlyphIndex ||
      (aMapping.GlyphIndex >= 0 && (aMapping.CharMapping <= 0 || aMapping.CharMapping >= 0x10000))) {
    aText = std::u16string(1, static_cast<char16_t>(aMapping.GlyphIndex & 0xFFFF));
    aFlags |= kDrawByGlyphIndex;
  } else {
    aText = Utf8ToUtf16(CodePointToText(aMapping.CharMapping, false));
  }
}

std::string CharCodeText(int64_t aCode, bool aSymbol, bool aHex) {
  if (aCode < 0) return {};
  // Symbol codes are shown without their 0xF000 offset: 0xF041 becomes "0x41", or "65" in decimal.
  if (aSymbol && aCode > 0xEFFF) aCode -= 0xF000;
  if (!aHex) return std::to_string(aCode);
  return Format(aCode >= 256 ? "0x%.4x" : "0x%.2x", {aCode});
}

std::string Latin1CharText(int64_t aCode, bool aSymbol) {
  if (aCode < 0) return {};
  if (aSymbol && aCode > 0xEFFF) aCode -= 0xF000;
  // The gaps, 0 to 31 and 127 to 159, are control codes and give an empty text.
  if ((aCode >= 32 && aCode <= 126) || (aCode >= 160 && aCode <= 255)) {
    return Utf16ToUtf8(std::u16string(1, static_cast<char16_t>(aCode)));
  }
  return {};
}

bool SplitResourcePath(const std::string& aText, std::string& aFirst, std::string& aSecond) {
  const size_t bar = aText.find('|');
  if (bar != std::string::npos && aText.find('|', bar + 1) == std::string::npos) {
    // aFirst must not be the same string as aText, which is still read for the second part.
    aFirst = aText.substr(0, bar);
    aSecond = aText.substr(bar + 1);
    return true;
  }
  aFirst = aText;
  aSecond.clear();
  return false;
}

}  // namespace vm::app
