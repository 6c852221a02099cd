#pragma once
// Random values for fresh identities (connection identities, new vault files) and for the random
// bytes of the handshake's challenge. All come from the kernel's cryptographic generator: values
// mixed from the clock could be guessed by a peer.
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <type_traits>

namespace vm {

// A random unsigned 32-bit value.
uint32_t RandomCardinal();

// Fills aLength bytes at aBuffer with random values.
void FillRandomBytes(void* aBuffer, std::size_t aLength);

// Fills a 16-byte identity with random values.
void NewSessionGUID(std::span<std::byte, 16> aGUID);

// The same for any 16-byte plain record (a GUID structure, an array of 16 bytes).
template <class G>
  requires(sizeof(G) == 16 && std::is_trivially_copyable_v<G>)
void NewSessionGUID(G& aGUID) {
  NewSessionGUID(std::span<std::byte, 16>(reinterpret_cast<std::byte*>(&aGUID), 16));
}

}  // namespace vm
