#pragma once
// Text in the legacy code pages that font files carry (name strings of Chinese, Korean and
// Macintosh encodings, PostScript strings in Mac Roman), decoded to UTF-8 or UTF-16.
//
// Every conversion is strict: a byte sequence the code page does not define makes it fail, and the
// text is then left empty. The double-byte pages go through the system's iconv; where iconv has
// no converter of its own (the Macintosh CJK pages), its nearest page is used for the double-byte
// characters and a small table of ours for the single bytes the Macintosh adds.
//
// Supported pages:
//   1252   Windows Latin 1, the program's fixed "ANSI" page; 0x81, 0x8D, 0x8F, 0x90 and 0x9D, which
//          the page leaves undefined, become U+0081 etc., so every byte decodes
//   932    Japanese (Shift JIS, Windows variant)      936  Simplified Chinese (GBK)
//   949    Korean (Unified Hangul Code)               950  Traditional Chinese (Big5)
//   10000  Mac Roman                                  10001  Mac Japanese
//   10002  Mac Traditional Chinese                    10003  Mac Korean
#include <cstdint>
#include <string>
#include <string_view>

namespace vm::platform {

inline constexpr uint32_t CP_ANSI = 1252;
inline constexpr uint32_t CP_SHIFT_JIS = 932;
inline constexpr uint32_t CP_GBK = 936;
inline constexpr uint32_t CP_UHC = 949;
inline constexpr uint32_t CP_BIG5 = 950;
inline constexpr uint32_t CP_MAC_ROMAN = 10000;
inline constexpr uint32_t CP_MAC_JAPANESE = 10001;
inline constexpr uint32_t CP_MAC_CHINESE_TRAD = 10002;
inline constexpr uint32_t CP_MAC_KOREAN = 10003;

// Whether the code page is one of the supported pages and the system can convert it.
bool IsCodePageSupported(uint32_t aCodePage);

// Decodes aBytes in aCodePage. False (and an empty aText) for an unsupported page or bytes the page
// does not define, including a double-byte character cut off at the end. Zero bytes are ordinary
// characters here; callers cut their strings first.
bool CodePageToUtf8(uint32_t aCodePage, std::string_view aBytes, std::string& aText);
bool CodePageToUtf16(uint32_t aCodePage, std::string_view aBytes, std::u16string& aText);

}  // namespace vm::platform
