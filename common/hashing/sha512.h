#pragma once
// SHA-512 (FIPS 180-4, the full 512-bit digest) for identifying font files, computed by
// libcrypto (its assembly compression function is several times faster than portable C++).
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "common/utils/exceptions.h"

namespace vm {

using TSHA512Digest = std::array<uint8_t, 64>;

// Incremental SHA-512, for data that arrives in pieces (a file read block by block).
// Raises when libcrypto cannot make a digest (out of memory).
class TSHA512Context {
 public:
  TSHA512Context();
  ~TSHA512Context();
  TSHA512Context(TSHA512Context&&) noexcept;
  TSHA512Context& operator=(TSHA512Context&&) noexcept;
  void Update(const void* aData, std::size_t aSize);
  // The digest of everything passed to Update; the context must not be used afterwards.
  TSHA512Digest Final();

 private:
  struct TState;
  std::unique_ptr<TState> fState;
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
