#pragma once
// Unicode case folding of UTF-8 text (the full default folding of the Unicode standard, as ICU
// implements it): texts that differ only in letter case fold to the same text, in every script
// ("Élégant" and "ÉLÉGANT" to "élégant", "Straße" and "STRASSE" to "strasse"). Characters without
// case, such as emoji, stay as they are; bytes that are not UTF-8 become U+FFFD.
#include <string>
#include <string_view>

namespace vm::platform {

std::string FoldCase(std::string_view aUtf8);

}  // namespace vm::platform
