#pragma once
// Text files of the client programs: read whole as UTF-8 (a byte-order mark, when present, decides
// the encoding: UTF-8, UTF-16LE or UTF-16BE), split into lines at CR LF, CR or LF, and written as
// UTF-8 without a byte-order mark and without a line break after the last line.
#include <string>
#include <string_view>
#include <vector>

#include "common/utils/exceptions.h"

namespace vm::app {

VM_EXCEPTION(ETextFileError, Exception);

// The file's text as UTF-8; raises ETextFileError when the file cannot be read.
std::string ReadTextFile(const std::string& aFileName);
// The bytes of a file as UTF-8 text, by their byte-order mark (none: UTF-8).
std::string DecodeText(std::string_view aBytes);
// Splits at CR LF, CR or LF; a final line break does not make an empty last line.
std::vector<std::string> SplitLines(std::string_view aText);
// Joins with CR LF; raises ETextFileError when the file cannot be written.
void WriteTextFile(const std::string& aFileName, const std::vector<std::string>& aLines);
// Trims characters up to U+0020 at both ends.
std::string TrimBlanks(std::string_view aText);

}  // namespace vm::app
