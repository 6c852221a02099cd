#include "platform/codepage.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace vm::platform {
namespace {

std::string Utf8(uint32_t aCodePage, std::string_view aBytes, bool* aOk = nullptr) {
  std::string text = "garbage";
  const bool ok = CodePageToUtf8(aCodePage, aBytes, text);
  if (aOk) *aOk = ok;
  if (!ok) {
    EXPECT_TRUE(text.empty()) << "a failed conversion leaves the text empty";
  }
  return text;
}

TEST(CodePage, AllPagesAreAvailable) {
  // Every page's mapping is checked against Python's codecs by the font engine's encodings oracle.
  for (uint32_t cp : {CP_ANSI, CP_SHIFT_JIS, CP_GBK, CP_UHC, CP_BIG5, CP_MAC_ROMAN, CP_MAC_JAPANESE,
                      CP_MAC_CHINESE_TRAD, CP_MAC_KOREAN, 37u, 437u, 874u, 1250u, 1258u, 1361u, 20936u, 28605u})
    EXPECT_TRUE(IsCodePageSupported(cp)) << cp;
  for (uint32_t cp : {CP_SHIFT_JIS, CP_GBK, CP_UHC, CP_BIG5, CP_MAC_JAPANESE, 1361u, 20936u})
    EXPECT_TRUE(IsDoubleByteCodePage(cp)) << cp;
  for (uint32_t cp : {CP_ANSI, CP_MAC_ROMAN, 874u, 12345u}) EXPECT_FALSE(IsDoubleByteCodePage(cp)) << cp;
  // Pages with characters of more than two bytes, or with shift states, are not served.
  for (uint32_t cp : {0u, 65001u, 54936u, 50220u, 12345u}) EXPECT_FALSE(IsCodePageSupported(cp)) << cp;
  std::string text;
  EXPECT_FALSE(CodePageToUtf8(65001, "abc", text));
}

TEST(CodePage, Ansi) {
  // The five bytes Windows-1252 leaves undefined pass through as C1 controls, so every byte decodes.
  for (int b = 0; b < 256; ++b) {
    bool ok = false;
    const char c = static_cast<char>(b);
    const std::string text = Utf8(CP_ANSI, std::string_view(&c, 1), &ok);
    EXPECT_TRUE(ok) << b;
    EXPECT_FALSE(text.empty()) << b;
  }
  EXPECT_EQ(Utf8(CP_ANSI, "\x81\x8D\x8F\x90\x9D"), "\u0081\u008D\u008F\u0090\u009D");
  EXPECT_EQ(Utf8(CP_ANSI, "Caf\xE9 \x80 \x99 \x9F"), "Caf\u00E9 \u20AC \u2122 \u0178");
  EXPECT_EQ(Utf8(CP_ANSI, std::string_view("a\0b", 3)), std::string("a\0b", 3));
}

TEST(CodePage, MacRoman) {
  // Checked against the Mac Roman table Windows uses (0xC6 INCREMENT, 0xF0 the Apple logo).
  struct Case {
    std::string bytes, text;
  } cases[] = {
      {"\x8A", "\u00E4"}, {"\x80", "\u00C4"}, {"\xA5", "\u2022"}, {"\xBD", "\u03A9"},
      {"\xC6", "\u2206"}, {"\xD2\xD3", "\u201C\u201D"}, {"\xDB", "\u20AC"}, {"\xF0", "\uF8FF"},
      {"\xFF", "\u02C7"}, {"Plain", "Plain"},
  };
  for (const Case& c : cases) EXPECT_EQ(Utf8(CP_MAC_ROMAN, c.bytes), c.text) << c.bytes;
}

TEST(CodePage, DoubleBytePages) {
  struct Case {
    uint32_t cp;
    std::string bytes, text;
    bool ok;
  } cases[] = {
      {CP_GBK, "\xC4\xE3\xBA\xC3", "\u4F60\u597D", true},
      {CP_GBK, "A\xC4\xE3z", "A\u4F60z", true},
      {CP_GBK, "\x80", "\u20AC", true},
      {CP_GBK, "\xC4", "", false},          // lead byte cut off
      {CP_GBK, "\xC4\x20", "", false},      // invalid trail byte
      {CP_GBK, "\xFF\xFF", "", false},
      {CP_BIG5, "\xA4\xA4\xA4\xE5", "\u4E2D\u6587", true},
      {CP_BIG5, "\xA4", "", false},
      {CP_UHC, "\xC7\xD1\xB1\xDB", "\uD55C\uAE00", true},
      {CP_UHC, "\x80", "", false},
      {CP_SHIFT_JIS, "\x93\xFA\x96\x7B", "\u65E5\u672C", true},
      {CP_SHIFT_JIS, "\xB1", "\uFF71", true},  // half-width katakana
      {CP_SHIFT_JIS, "\xA0\xFD", "\uF8F0\uF8F1", true},  // single bytes Windows adds
      {1361, "\x88\x61\\", "\uAC00\\", true},  // Johab keeps ASCII's backslash
      {1361, "\x84\x41", "\u3000", true},
      {1361, "\xD9\xE8", "", false},
      {1361, "\x88", "", false},
      {1258, "a\xCC", "a\u0300", true},  // a combining mark stays apart from its base
      // The Macintosh CJK pages: the double-byte characters of their Windows neighbours plus a
      // few single bytes of their own.
      {CP_MAC_JAPANESE, "\x93\xFA\x96\x7B", "\u65E5\u672C", true},
      {CP_MAC_JAPANESE, "\xFD\xFE\xFF\xA0\x80", "\u00A9\u2122\u2026\u00A0\\", true},
      {CP_MAC_JAPANESE, "a\xB1\x93\xFA" "b", "a\uFF71\u65E5b", true},
      {CP_MAC_JAPANESE, "\x93", "", false},
      {CP_MAC_CHINESE_TRAD, "\xA4\xA4\xFD\xA4\xE5", "\u4E2D\u00A9\u6587", true},
      {CP_MAC_CHINESE_TRAD, "\xA0\xFE", "\u00A0\u2122", true},
      {CP_MAC_KOREAN, "\xC7\xD1\x81\xB1\xDB", "\uD55C\u20A9\uAE00", true},
      {CP_MAC_KOREAN, "\x84", "", false},      // not defined by the page
      {CP_MAC_KOREAN, "\xC7\x41", "", false},  // UHC-only character: not in Mac Korean
  };
  for (const Case& c : cases) {
    bool ok = !c.ok;
    EXPECT_EQ(Utf8(c.cp, c.bytes, &ok), c.text) << c.cp << " " << c.bytes;
    EXPECT_EQ(ok, c.ok) << c.cp << " " << c.bytes;
  }
}

TEST(CodePage, Utf16) {
  std::u16string text;
  ASSERT_TRUE(CodePageToUtf16(CP_GBK, "\xC4\xE3" "a", text));
  EXPECT_EQ(text, u"\u4F60a");
  // A GB18030-only four-byte sequence is not GBK.
  EXPECT_FALSE(CodePageToUtf16(CP_GBK, "\x81\x30\x81\x30", text));
  EXPECT_TRUE(text.empty());
  ASSERT_TRUE(CodePageToUtf16(CP_MAC_ROMAN, "\xF0", text));
  EXPECT_EQ(text, u"\uF8FF");
  ASSERT_TRUE(CodePageToUtf16(CP_ANSI, "", text));
  EXPECT_TRUE(text.empty());
}

TEST(CodePage, ThreadsConvertIndependently) {
  // Each thread has its own converters; mixing pages across threads must not mix their state.
  std::vector<std::thread> threads;
  std::vector<int> failures(8, 0);
  for (int t = 0; t < 8; ++t)
    threads.emplace_back([t, &failures] {
      for (int k = 0; k < 2000; ++k) {
        std::string text;
        const bool gbk = (t + k) % 2 == 0;
        const bool ok = gbk ? CodePageToUtf8(CP_GBK, "\xC4\xE3\xBA\xC3", text)
                            : CodePageToUtf8(CP_MAC_KOREAN, "\xC7\xD1\xB1\xDB", text);
        if (!ok || text != (gbk ? "\u4F60\u597D" : "\uD55C\uAE00")) ++failures[t];
      }
    });
  for (auto& th : threads) th.join();
  for (int t = 0; t < 8; ++t) EXPECT_EQ(failures[t], 0) << t;
}

}  // namespace
}  // namespace vm::platform
