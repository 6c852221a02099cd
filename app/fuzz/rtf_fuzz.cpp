// libFuzzer target: the clipboard's RTF writer and the go-to-code-point parse over arbitrary UTF-16.
// The input's units up to the first NUL are the text, the rest the font name; its first byte picks
// the style, the symbol mode and the final break. The document must be 7-bit text whose braces
// balance outside escapes, with exactly one font-table entry per character set used (so nothing in
// the text or the name adds control words), and the parse must give -1 or a code point.
//   build/fuzz/app/rtf_fuzz -max_total_time=60 build/fuzz/app/fuzz-corpus/rtf_fuzz
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "app/utils/codepoints.h"
#include "app/utils/rtf.h"

using namespace vm::app;

namespace {

void Fail(const char* aWhat, const std::string& aRtf) {
  std::fprintf(stderr, "%s\n%s\n", aWhat, aRtf.c_str());
  std::abort();
}

// The control words of the document, one letter run after each unescaped backslash.
void Check(const std::string& aRtf, bool aEmpty) {
  int depth = 0, fonts = 0;
  for (size_t i = 0; i < aRtf.size(); ++i) {
    const auto c = static_cast<unsigned char>(aRtf[i]);
    if (c < 0x20 && c != '\r' && c != '\n') Fail("a control character outside an escape", aRtf);
    if (c >= 0x80) Fail("a character outside 7-bit ASCII", aRtf);
    if (c == '{') ++depth;
    if (c == '}' && --depth < 0) Fail("a closing brace without its opening one", aRtf);
    if (c != '\\') continue;
    if (++i >= aRtf.size()) Fail("a backslash at the end", aRtf);
    size_t end = i;
    while (end < aRtf.size() && std::isalpha(static_cast<unsigned char>(aRtf[end]))) ++end;
    if (aRtf.compare(i, end - i, "fnil") == 0) ++fonts;
    if (end > i) i = end - 1;
  }
  if (depth != 0) Fail("unbalanced braces", aRtf);
  if (fonts > 1 || (fonts == 0 && !aEmpty)) Fail("a font table of other than one entry", aRtf);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* aData, size_t aSize) {
  if (aSize < 1) return 0;
  const uint8_t flags = aData[0];
  std::u16string units;
  for (size_t i = 1; i + 1 < aSize; i += 2) units += static_cast<char16_t>(aData[i] | aData[i + 1] << 8);
  const size_t nul = units.find(u'\0');
  const std::u16string text = units.substr(0, nul);
  const std::u16string font = nul == std::u16string::npos ? u"" : units.substr(nul + 1);
  const bool symbol = flags & 4;
  const std::string rtf = BuildRtf(text, font, flags & 3, flags >> 4, symbol, flags & 8);
  if (rtf.rfind("{\\rtf1\\ansi\\ansicpg1252\\deff0{\\fonttbl", 0) != 0) Fail("no RTF header", rtf);
  bool hasText = false;
  for (char16_t c : text) hasText |= c != u'\r' && c != u'\n';
  Check(rtf, !symbol && !hasText);

  const int32_t codepoint = CodepointFromText(units);
  if (codepoint < -1 || codepoint > 0x10FFFF) std::abort();
  return 0;
}
