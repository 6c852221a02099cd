/*
 * Forwards to the shared converter, giving hashing code a small header.
 */
#include "common/hashing/utf16.h"

#include "common/utils/readerwriter.h"

namespace vm::hashing {

std::u16string Utf8ToUtf16(std::string_view aText) { return vm::Utf8ToUtf16(aText); }

}  // namespace vm::hashing
