#include "common/utils/base64.h"

#include <array>

namespace vm {

namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr size_t kLineLength = 76;

// 0-63 for a letter of the alphabet, 64 for "=", 255 for anything else.
constexpr std::array<uint8_t, 256> MakeValues() {
  std::array<uint8_t, 256> values{};
  for (auto& v : values) v = 255;
  for (uint8_t i = 0; i < 64; ++i) values[static_cast<uint8_t>(kAlphabet[i])] = i;
  values['='] = 64;
  return values;
}
constexpr std::array<uint8_t, 256> kValues = MakeValues();

}  // namespace

std::string EncodeBase64(const void* aData, size_t aSize) {
  const auto* in = static_cast<const uint8_t*>(aData);
  const size_t chars = (aSize + 2) / 3 * 4;
  std::string out;
  out.reserve(chars + (chars / kLineLength) * 2);
  size_t column = 0;
  const auto put = [&](char aChar) {
    if (column == kLineLength) {
      out += "\r\n";
      column = 0;
    }
    out += aChar;
    ++column;
  };
  for (size_t i = 0; i < aSize; i += 3) {
    const size_t left = aSize - i;
    const uint32_t block = (uint32_t{in[i]} << 16) | (left > 1 ? uint32_t{in[i + 1]} << 8 : 0) |
                           (left > 2 ? uint32_t{in[i + 2]} : 0);
    put(kAlphabet[(block >> 18) & 63]);
    put(kAlphabet[(block >> 12) & 63]);
    put(left > 1 ? kAlphabet[(block >> 6) & 63] : '=');
    put(left > 2 ? kAlphabet[block & 63] : '=');
  }
  return out;
}

std::optional<std::string> DecodeBase64(std::string_view aText) {
  std::string out;
  out.reserve(aText.size() / 4 * 3);
  uint32_t block = 0;
  int count = 0;    // letters of the current quadruple
  int padding = 0;  // "=" seen; nothing but "=" may follow the first one
  for (const char c : aText) {
    if (c == '\r' || c == '\n' || c == ' ' || c == '\t') continue;
    const uint8_t value = kValues[static_cast<uint8_t>(c)];
    if (value == 255) return std::nullopt;
    if (value == 64) {
      // Padding only as the third or fourth letter of the last quadruple.
      if (count < 2) return std::nullopt;
      ++padding;
      block <<= 6;
    } else {
      if (padding > 0) return std::nullopt;
      block = (block << 6) | value;
    }
    if (++count == 4) {
      out += static_cast<char>((block >> 16) & 0xFF);
      if (padding < 2) out += static_cast<char>((block >> 8) & 0xFF);
      if (padding < 1) out += static_cast<char>(block & 0xFF);
      block = 0;
      count = 0;
      if (padding > 0) padding = 3;  // a quadruple after the padded one is refused above
    }
  }
  if (count != 0) return std::nullopt;
  return out;
}

}  // namespace vm
