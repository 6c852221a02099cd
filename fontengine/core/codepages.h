#pragma once
// Single characters and strings between UTF-16 and the code pages that platform/codepage.h decodes
// (1252 as the program's "ANSI" page). Decoding is the platform's strict conversion; encoding uses the
// exact inverse of that decoding (built once per code page), so a character that the page lacks
// never maps to a look-alike.
#include <cstdint>
#include <string>
#include <string_view>

namespace vm::fe {

inline constexpr uint32_t cAnsiCodePage = 1252;

// The UTF-16 character of a code-page code (codes of 256 or more are double-byte, high byte first);
// -1 when the code is negative, does not convert, or gives more than one UTF-16 unit.
int32_t CodePageCharToUnicode(int32_t code, uint32_t codePage);
// The code-page code of the UTF-16 unit in the low 16 bits of aCodePoint (two bytes as
// first * 256 + second); -1 for a negative value or a character the page lacks.
int32_t UnicodeToCodePageChar(int32_t aCodePoint, uint32_t codePage);
// The text encoded in the code page ("?" for characters it lacks), each byte held as the
// character of its value; empty when nothing results.
std::u16string UnicodeToCodePageText(std::u16string_view aText, uint32_t codePage);
// A text carrying code-page bytes in its characters (one byte each, or a whole double-byte code
// when the first character is 256 or more) decoded through the code page; empty when the bytes do
// not convert.
std::u16string CodePageTextToUnicode(std::u16string_view aText, uint32_t codePage);

// Encodes aText into aBytes; characters the page lacks become "?" and set aUsedDefault. False
// when the code page is not supported.
bool EncodeToCodePage(std::u16string_view aText, uint32_t codePage, std::string& aBytes, bool& aUsedDefault);
// Strict decoding; false when the page is unsupported or a byte sequence does not convert.
bool DecodeFromCodePage(std::string_view aBytes, uint32_t codePage, std::u16string& aText);

}  // namespace vm::fe
