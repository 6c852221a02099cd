#include "platform/casefold.h"

#include <unicode/uchar.h>
#include <unicode/ustring.h>
#include <unicode/utf8.h>

#include "platform/unicode.h"

namespace vm::platform {

std::string FoldCase(std::string_view aUtf8) {
  std::string folded;
  folded.reserve(aUtf8.size());
  const auto* bytes = reinterpret_cast<const uint8_t*>(aUtf8.data());
  const int32_t length = static_cast<int32_t>(aUtf8.size());
  UChar buffer[8];
  for (int32_t i = 0; i < length;) {
    UChar32 c = 0;
    U8_NEXT(bytes, i, length, c);
    if (c < 0) c = 0xFFFD;
    // The full folding of one code point is at most three code points (in UTF-16 at most 6 units).
    UErrorCode status = U_ZERO_ERROR;
    UChar one[2];
    int32_t units = 0;
    U16_APPEND_UNSAFE(one, units, c);
    const int32_t n = u_strFoldCase(buffer, 8, one, units, U_FOLD_CASE_DEFAULT, &status);
    if (U_FAILURE(status) || n <= 0) {
      AppendUtf8(folded, static_cast<char32_t>(c));
      continue;
    }
    for (int32_t k = 0; k < n;) {
      UChar32 f = 0;
      U16_NEXT(buffer, k, n, f);
      AppendUtf8(folded, static_cast<char32_t>(f));
    }
  }
  return folded;
}

}  // namespace vm::platform
