/*
 * Draws values, buffers and 16-byte identities from the platform's random source.
 */
#include "common/hashing/random.h"

#include "platform/random.h"

namespace vm {

uint32_t RandomCardinal() {
  uint32_t v;
  platform::GetRandomBytes(&v, sizeof v);
  return v;
}

void FillRandomBytes(void* aBuffer, std::size_t aLength) {
  // An empty request returns before aBuffer is used.
  if (aLength == 0) return;
  platform::GetRandomBytes(aBuffer, aLength);
}

void NewSessionGUID(std::span<std::byte, 16> aGUID) { platform::GetRandomBytes(aGUID.data(), aGUID.size()); }

}  // namespace vm
