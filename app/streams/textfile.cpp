/*
 * Turns file bytes into UTF-8 text and lines, and lines back into a file. ReadTextFile loads
 * everything in binary mode and hands it to DecodeText; SplitLines and TrimBlanks then work on the
 * decoded text. WriteTextFile puts breaks only between lines, so an empty last line is lost on a
 * round trip: "a" and "" are written as "a" CR LF, which SplitLines reads as "a" alone.
 */
#include "app/streams/textfile.h"

#include <fstream>
#include <iterator>

#include "common/utils/readerwriter.h"

namespace vm::app {

std::string DecodeText(std::string_view aBytes) {
  // substr stops at the end of the text, so input shorter than a mark simply does not match.
  auto starts = [&](std::string_view aMark) { return aBytes.substr(0, aMark.size()) == aMark; };
  if (starts("\xEF\xBB\xBF")) return std::string(aBytes.substr(3));
  if (starts("\xFF\xFE")) {
    return Utf16LEBytesToUtf8(reinterpret_cast<const uint8_t*>(aBytes.data()) + 2, aBytes.size() - 2);
  }
  if (starts("\xFE\xFF")) {
    std::string swapped(aBytes.substr(2));
    // Big-endian pairs are turned round for the little-endian converter: 00 41 becomes 41 00. An
    // odd last byte stays in place.
    for (size_t i = 0; i + 1 < swapped.size(); i += 2) std::swap(swapped[i], swapped[i + 1]);
    return Utf16LEBytesToUtf8(reinterpret_cast<const uint8_t*>(swapped.data()), swapped.size());
  }
  return std::string(aBytes);
}

std::string ReadTextFile(const std::string& aFileName) {
  std::ifstream in(aFileName, std::ios::binary);
  if (!in) throw ETextFileError("Cannot open file \"" + aFileName + "\"");
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) throw ETextFileError("Cannot read file \"" + aFileName + "\"");
  return DecodeText(bytes);
}

std::vector<std::string> SplitLines(std::string_view aText) {
  std::vector<std::string> lines;
  size_t start = 0;
  for (size_t i = 0; i < aText.size(); ++i) {
    if (aText[i] == '\r' || aText[i] == '\n') {
      lines.emplace_back(aText.substr(start, i - start));
      // Skipping the LF keeps CR LF from yielding an extra empty line; "a\r\n\nb" gives "a", ""
      // and "b".
      if (aText[i] == '\r' && i + 1 < aText.size() && aText[i + 1] == '\n') ++i;
      start = i + 1;
    }
  }
  if (start < aText.size()) lines.emplace_back(aText.substr(start));
  return lines;
}

void WriteTextFile(const std::string& aFileName, const std::vector<std::string>& aLines) {
  std::ofstream out(aFileName, std::ios::binary | std::ios::trunc);
  if (!out) throw ETextFileError("Cannot create file \"" + aFileName + "\"");
  for (size_t i = 0; i < aLines.size(); ++i) {
    if (i > 0) out << "\r\n";
    out << aLines[i];
  }
  out.flush();
  if (!out) throw ETextFileError("Cannot write file \"" + aFileName + "\"");
}

std::string TrimBlanks(std::string_view aText) {
  // Bytes are compared as unsigned, since UTF-8 bytes from 0x80 up would be negative in a signed
  // char and be trimmed as blanks.
  size_t b = 0, e = aText.size();
  while (b < e && static_cast<unsigned char>(aText[b]) <= 0x20) ++b;
  while (e > b && static_cast<unsigned char>(aText[e - 1]) <= 0x20) --e;
  return std::string(aText.substr(b, e - b));
}

}  // namespace vm::app
