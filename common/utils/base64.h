#pragma once
// Base64 text of stored settings (the alphabet of RFC 4648 with "=" padding): written in lines of
// 76 characters separated by CR LF; read with every line break and blank ignored.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vm {

// aData as Base64 text in lines of 76 characters joined by CR LF (no break after the last line).
std::string EncodeBase64(const void* aData, size_t aSize);
inline std::string EncodeBase64(std::string_view aData) { return EncodeBase64(aData.data(), aData.size()); }
inline std::string EncodeBase64(const std::vector<uint8_t>& aData) { return EncodeBase64(aData.data(), aData.size()); }

// The bytes of aText; CR, LF, blanks and tabs are skipped. Nothing for a character outside the
// alphabet, padding anywhere but at the end, or a length that is not whole quadruples.
std::optional<std::string> DecodeBase64(std::string_view aText);

}  // namespace vm
