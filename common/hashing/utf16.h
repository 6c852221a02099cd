#pragma once
// The UTF-16 code units of UTF-8 text, for hashes that are defined over a name's UTF-16LE bytes
// (settings and database signatures, font-file hashes). Malformed UTF-8 becomes U+FFFD, exactly
// as at the wire boundary, so a name hashes the same on both ends of the pipe.
#include <string>
#include <string_view>

namespace vm::hashing {

std::u16string Utf8ToUtf16(std::string_view aText);

}  // namespace vm::hashing
