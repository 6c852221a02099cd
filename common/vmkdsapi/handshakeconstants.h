#pragma once
// The handshake's guard value, built into both ends of the command transport (the shared GUIDs and
// the protocol version are in common/vmkdsapi/constants.h). It is a versioning guard, not a
// secret: who may connect is decided from the peer's credentials, never from handshake bytes.
#include <cstdint>

namespace vm {

// Added modulo 256 to every scrambled byte of "CHAL" and "HAND".
inline constexpr uint8_t kVMKDSHandshakeScramble = 0x6B;

}  // namespace vm
