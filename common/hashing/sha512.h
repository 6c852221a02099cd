#pragma once
// SHA-512 (FIPS 180-4, the full 512-bit digest) for identifying font files.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

#include "common/utils/exceptions.h"

namespace vm {

using TSHA512Digest = std::array<uint8_t, 64>;

// Incremental SHA-512, for data that arrives in pieces (a file read block by block).
class TSHA512Context {
 public:
  TSHA512Context();
  void Update(const void* aData, std::size_t aSize);
  // The digest of everything passed to Update; the context must not be used afterwards.
  TSHA512Digest Final();

 private:
  void Compress(const uint8_t* aBlock);

  std::array<uint64_t, 8> fState;
  std::array<uint8_t, 128> fBuffer{};
  std::size_t fBuffered = 0;
  uint64_t fLength = 0;  // bytes hashed so far; files beyond 2^64 bytes do not occur
};

class TSHA512Hash : public TObjectEx {
  VM_CLASS(TSHA512Hash, Exception)

  // The digest of aSize bytes as 64 characters, character i holding the code of digest byte i.
  // A negative size raises.
  static std::u16string HashBin(const void* aData, int32_t aSize);
  static TSHA512Digest Digest(const void* aData, std::size_t aSize);
  // Lower-case hexadecimal text of a digest (128 characters).
  static std::string ToHex(const TSHA512Digest& aDigest);

  TSHA512Hash() = delete;
};

}  // namespace vm
