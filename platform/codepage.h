#pragma once
// Text in the legacy code pages that font files carry (name strings of Chinese, Korean and
// Macintosh encodings, PostScript strings in Mac Roman, code-page cmap subtables), decoded to
// UTF-8 or UTF-16.
//
// Every conversion is strict: a byte sequence the code page does not define makes it fail, and the
// text is then left empty. The Windows code pages are tables built once from the system's iconv,
// corrected where glibc's table differs from the one Windows uses. Where iconv has no converter of
// its own (the Macintosh CJK pages), its nearest page is used for the double-byte characters and a
// small table of ours for the single bytes the Macintosh adds.
//
// Supported pages: every Windows code page whose characters are one or two bytes long and that
// glibc converts:
//   single-byte  37 500 875 1026 1140 20273 20424 (EBCDIC), 437 737 775 850 852 855 857 858
//                860-866 869 (OEM), 874 1250-1258, 10000 10007 10029 10079 (Macintosh),
//                20127 (ASCII), 20866 21866 (KOI8), 28591-28599 28603 28605 (ISO 8859)
//   double-byte  932 936 949 950 1361 (Johab) 20936 (GB 2312)
//   Macintosh    10001 Japanese, 10002 Traditional Chinese, 10003 Korean
// 1252 is the program's fixed "ANSI" page; 0x81, 0x8D, 0x8F, 0x90 and 0x9D, which the page leaves
// undefined, become U+0081 etc., so every byte decodes.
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

// Whether the page has double-byte characters (a lead byte followed by a trail byte).
bool IsDoubleByteCodePage(uint32_t aCodePage);

// Decodes aBytes in aCodePage. False (and an empty aText) for an unsupported page or bytes the page
// does not define, including a double-byte character cut off at the end. Zero bytes are ordinary
// characters here; callers cut their strings first.
bool CodePageToUtf8(uint32_t aCodePage, std::string_view aBytes, std::string& aText);
bool CodePageToUtf16(uint32_t aCodePage, std::string_view aBytes, std::u16string& aText);

}  // namespace vm::platform
