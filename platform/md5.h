#pragma once
// MD5 (RFC 1321) of byte strings and files. Used for the module hash in error reports, where the
// digest identifies a build; it is not used for anything that needs collision resistance.
#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace vm::platform {

class Md5 {
 public:
  using Digest = std::array<uint8_t, 16>;

  Md5();
  void Update(const void* aData, size_t aSize);
  void Update(std::string_view aData) { Update(aData.data(), aData.size()); }
  // Pads, returns the digest and resets the object for a new message.
  Digest Final();

  // Lowercase hexadecimal text of a digest (32 characters).
  static std::string ToHex(const Digest& aDigest);

 private:
  void Transform(const uint8_t* aBlock);
  void Reset();

  uint32_t fState[4];
  uint64_t fLength = 0;  // bytes hashed so far
  uint8_t fBuffer[64];
  size_t fBuffered = 0;
};

// Lowercase hexadecimal MD5 of aData.
std::string Md5Hex(std::string_view aData);

// Lowercase hexadecimal MD5 of the file's bytes; nullopt when it cannot be opened or read.
std::optional<std::string> Md5FileHex(const std::filesystem::path& aPath);

}  // namespace vm::platform
