#pragma once
// Random bytes from the kernel's cryptographic generator. Identities and handshake challenges are
// made from these, so they must not be predictable from the clock.
#include <cstddef>

namespace vm::platform {

// Fills aLength bytes at aBuffer; throws std::system_error when the kernel cannot supply them.
void GetRandomBytes(void* aBuffer, std::size_t aLength);

}  // namespace vm::platform
