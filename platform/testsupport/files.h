#pragma once
// Test helpers for files and bytes: reading and writing a whole file, and hexadecimal text of bytes
// for readable failure messages and for passing bytes on a command line.
#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace vm::testing {

// The whole file as bytes; empty when it cannot be read.
inline std::string ReadWholeFile(const std::filesystem::path& aPath) {
  std::ifstream in(aPath, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline std::vector<uint8_t> ReadWholeFileBytes(const std::filesystem::path& aPath) {
  std::ifstream in(aPath, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The whole file in a block of its own and its size in aSize, the form in which font summaries take
// a resource; a file of 4 GiB or more is cut to its first 4 GiB - 1 bytes.
inline std::unique_ptr<uint8_t[]> ReadWholeFileBlock(const std::filesystem::path& aPath, uint32_t& aSize) {
  std::string data = ReadWholeFile(aPath);
  if (data.size() > 0xFFFFFFFFu) data.resize(0xFFFFFFFFu);
  aSize = static_cast<uint32_t>(data.size());
  auto block = std::make_unique<uint8_t[]>(data.size());
  std::copy(data.begin(), data.end(), block.get());
  return block;
}

// Replaces the file (its folder must exist).
inline void WriteWholeFile(const std::filesystem::path& aPath, std::string_view aData) {
  std::ofstream(aPath, std::ios::binary | std::ios::trunc).write(aData.data(), static_cast<std::streamsize>(aData.size()));
}

inline void WriteWholeFile(const std::filesystem::path& aPath, const std::vector<uint8_t>& aData) {
  WriteWholeFile(aPath, std::string_view(reinterpret_cast<const char*>(aData.data()), aData.size()));
}

// Upper-case byte pairs separated by spaces ("00 1F A0"), for comparing serialised bytes.
inline std::string Hex(std::string_view aBytes) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : aBytes) {
    if (!out.empty()) out += ' ';
    out += kDigits[c >> 4];
    out += kDigits[c & 15];
  }
  return out;
}

// Lower-case digits without separators ("001fa0").
inline std::string HexCompact(std::string_view aBytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  for (unsigned char c : aBytes) {
    out += kDigits[c >> 4];
    out += kDigits[c & 15];
  }
  return out;
}

// The bytes of compact hexadecimal text (either case); a trailing odd digit is ignored.
inline std::string FromHex(std::string_view aHex) {
  std::string out;
  for (size_t i = 0; i + 1 < aHex.size(); i += 2) {
    out += static_cast<char>(std::stoi(std::string(aHex.substr(i, 2)), nullptr, 16));
  }
  return out;
}

}  // namespace vm::testing
