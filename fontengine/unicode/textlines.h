#pragma once
// Reading the Unicode data texts: the whole text of a file or stream (byte-order marks honoured),
// its lines (CR LF or LF) and the number forms of the files.
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "common/utils/exceptions.h"

namespace vm {
class TStream;
}

namespace vm::fe {

// A Unicode data file could not be opened.
VM_EXCEPTION(EUnicodeFileError, Exception);

// The bytes as UTF-8 text: a UTF-8 byte-order mark is dropped, UTF-16 text with a byte-order mark is
// converted; anything else is taken as it stands.
std::string DecodeUnicodeText(std::string_view aBytes);
// The whole file, decoded; raises EUnicodeFileError when it cannot be read.
std::string ReadUnicodeTextFile(const std::filesystem::path& aFilename);
// The rest of the stream's bytes as they are.
std::string ReadRemainingBytes(TStream& aStream);
// The rest of the stream, decoded.
std::string ReadUnicodeTextStream(TStream& aStream);

// Calls aLine for every line of aText, without its line end.
template <class F>
void ForEachTextLine(std::string_view aText, F&& aLine) {
  size_t pos = 0;
  while (pos < aText.size()) {
    size_t end = aText.find('\n', pos);
    if (end == std::string_view::npos) end = aText.size();
    std::string_view line = aText.substr(pos, end - pos);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    aLine(line);
    pos = end + 1;
  }
}

// The text without the characters up to the blank at both ends.
std::string_view TrimText(std::string_view aText);
std::string_view TrimLeftText(std::string_view aText);
// Cuts the field before the first aSeparator off the front of aRest; without one the whole rest is
// the field and aRest becomes empty.
std::string_view CutField(std::string_view& aRest, char aSeparator);
// The text as a hexadecimal number (digits only, at most 0x7FFFFFFF); -1 when it is not one.
int32_t HexToIntDef(std::string_view aText, int32_t aDefault = -1);
// The text as a decimal number with an optional sign; aDefault when it is not one.
int32_t DecToIntDef(std::string_view aText, int32_t aDefault = -1);

}  // namespace vm::fe
