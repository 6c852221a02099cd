#pragma once
// Values built into both ends of the command transport's handshake. They are versioning guards,
// not secrets: who may connect is decided from the peer's credentials, never from these bytes.
#include <cstdint>

#include "common/vmkdsapi/commands/handshake/packets.h"

namespace vm {

// The client library's fixed identity. The service refuses an "INIT" whose LibIdent.AppGUID
// differs from it in any byte ({9C3E71B4-25D0-4F8A-B6E2-7A14C05D38F9}).
inline constexpr TVMKDSGuid kVMKDSClientLibraryGUID{
    0x9C3E71B4u, 0x25D0u, 0x4F8Au, {0xB6, 0xE2, 0x7A, 0x14, 0xC0, 0x5D, 0x38, 0xF9}};

// The service's own fixed identity; sent in "IDEN", never checked
// ({4E8B2D17-C3A6-4B91-9F05-D2E6718AC43B}).
inline constexpr TVMKDSGuid kVMKDSServiceAppGUID{
    0x4E8B2D17u, 0xC3A6u, 0x4B91u, {0x9F, 0x05, 0xD2, 0xE6, 0x71, 0x8A, 0xC4, 0x3B}};

// Added modulo 256 to every scrambled byte of "CHAL" and "HAND".
inline constexpr uint8_t kVMKDSHandshakeScramble = 0x6B;

}  // namespace vm
