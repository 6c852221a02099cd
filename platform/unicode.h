#pragma once
// The one encoder of single code points as UTF-8 and UTF-16. Every text converter builds on it: the
// code pages and registry names here, the UTF-8/UTF-16 converters of common/utils/readerwriter.h
// and the format routine. It sits in the bottom layer so that platform code can share it.
//
// The callers decide what a bad code point becomes (most replace surrogates by U+FFFD first); these
// functions write what they are given. UTF-8 takes values up to 0x1FFFFF in the four-byte form,
// UTF-16 values up to U+10FFFF.
#include <string>

namespace vm::platform {

inline void AppendUtf8(std::string& aText, char32_t aCodePoint) {
  const char32_t cp = aCodePoint;
  if (cp < 0x80) {
    aText.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    aText.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    aText.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    aText.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    aText.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    aText.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    aText.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    aText.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    aText.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    aText.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

inline void AppendUtf16(std::u16string& aText, char32_t aCodePoint) {
  if (aCodePoint < 0x10000) {
    aText.push_back(static_cast<char16_t>(aCodePoint));
  } else {
    const char32_t v = aCodePoint - 0x10000;
    aText.push_back(static_cast<char16_t>(0xD800 + (v >> 10)));
    aText.push_back(static_cast<char16_t>(0xDC00 + (v & 0x3FF)));
  }
}

}  // namespace vm::platform
