/*
 * Turns the raw bytes of a data file or stream into UTF-8 text and supplies the small parsers that
 * take its lines apart. Both readers gather the bytes first and then decode them in one go, since
 * a byte-order mark counts just at the very front. The trimming and cutting functions return views
 * into the caller's text, so that text has to outlive them. The number parsers answer bad input
 * with the caller's default and do not throw.
 */
#include "fontengine/unicode/textlines.h"

#include <fstream>
#include <iterator>

#include "common/streams/stream.h"
#include "common/utils/readerwriter.h"

namespace vm::fe {

std::string DecodeUnicodeText(std::string_view aBytes) {
  if (aBytes.size() >= 3 && aBytes.substr(0, 3) == "\xEF\xBB\xBF") return std::string(aBytes.substr(3));
  if (aBytes.size() >= 2 && (aBytes.substr(0, 2) == "\xFF\xFE" || aBytes.substr(0, 2) == "\xFE\xFF")) {
    const bool bigEndian = aBytes[0] == '\xFE';
    std::u16string units;
    // A last odd byte is dropped: FF FE 41 00 42 gives just "A".
    for (size_t i = 2; i + 1 < aBytes.size(); i += 2) {
      const auto a = static_cast<uint8_t>(aBytes[i]), b = static_cast<uint8_t>(aBytes[i + 1]);
      units.push_back(static_cast<char16_t>(bigEndian ? (a << 8) | b : (b << 8) | a));
    }
    return Utf16ToUtf8(units);
  }
  return std::string(aBytes);
}

std::string ReadUnicodeTextFile(const std::filesystem::path& aFilename) {
  std::ifstream in(aFilename, std::ios::binary);
  if (!in) throw EUnicodeFileError("Cannot open file \"" + aFilename.string() + "\".");
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  return DecodeUnicodeText(bytes);
}

std::string ReadRemainingBytes(TStream& aStream) {
  std::string bytes;
  char buffer[65536];
  for (;;) {
    const int64_t n = aStream.Read(buffer, sizeof buffer);
    // End of data and a negative result both end the loop; a short read does not.
    if (n <= 0) break;
    bytes.append(buffer, static_cast<size_t>(n));
  }
  return bytes;
}

std::string ReadUnicodeTextStream(TStream& aStream) { return DecodeUnicodeText(ReadRemainingBytes(aStream)); }

std::string_view TrimLeftText(std::string_view aText) {
  size_t b = 0;
  while (b < aText.size() && static_cast<unsigned char>(aText[b]) <= ' ') ++b;
  return aText.substr(b);
}

std::string_view TrimText(std::string_view aText) {
  aText = TrimLeftText(aText);
  size_t e = aText.size();
  while (e > 0 && static_cast<unsigned char>(aText[e - 1]) <= ' ') --e;
  return aText.substr(0, e);
}

std::string_view CutField(std::string_view& aRest, char aSeparator) {
  const size_t p = aRest.find(aSeparator);
  std::string_view field;
  if (p == std::string_view::npos) {
    field = aRest;
    aRest = {};
  } else {
    field = aRest.substr(0, p);
    // The separator goes too. "a;" leaves an empty rest, just as "a" does, so callers cannot tell
    // a missing last field from an empty one.
    aRest.remove_prefix(p + 1);
  }
  return field;
}

int32_t HexToIntDef(std::string_view aText, int32_t aDefault) {
  if (aText.empty()) return aDefault;
  int64_t v = 0;
  for (char c : aText) {
    int d;
    if (c >= '0' && c <= '9') d = c - '0';
    else if (c >= 'A' && c <= 'F') d = c - 'A' + 10;
    else if (c >= 'a' && c <= 'f') d = c - 'a' + 10;
    else return aDefault;
    v = v * 16 + d;
    // Tested at each digit, so v cannot overflow however long the text is.
    if (v > 0x7FFFFFFF) return aDefault;
  }
  return static_cast<int32_t>(v);
}

int32_t DecToIntDef(std::string_view aText, int32_t aDefault) {
  bool negative = false;
  if (!aText.empty() && (aText[0] == '-' || aText[0] == '+')) {
    negative = aText[0] == '-';
    aText.remove_prefix(1);
  }
  if (aText.empty()) return aDefault;
  int64_t v = 0;
  for (char c : aText) {
    if (c < '0' || c > '9') return aDefault;
    v = v * 10 + (c - '0');
    // One more than the largest int32_t passes here, so that -2147483648 can be read; the same
    // digits without a minus fail below.
    if (v > 0x80000000LL) return aDefault;
  }
  if (negative) v = -v;
  if (v > 0x7FFFFFFF) return aDefault;
  return static_cast<int32_t>(v);
}

}  // namespace vm::fe
