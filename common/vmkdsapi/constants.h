#pragma once
// Constants of the command transport that both ends (the service and the client library) must
// agree on. Keep every shared value here, so the two sides cannot drift apart.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace vm {

// The command pipe's name. On this platform it names a Unix-domain socket in the Runtime folder
// (see platform/namedpipe.h); the name itself is the same on both ends.
inline constexpr std::string_view kVMKDSPipeName = "{25A46A1D-7AF6-1331-B075-AAEF80BC9E02}";

// Handshake protocol: the magic letters "MAGI" (0x4947414D read little-endian) and the protocol
// version this build speaks; a peer's version must lie in [kVMKDSProtocolVersion,
// kVMKDSProtocolVersionLimit).
inline constexpr uint32_t kVMKDSProtocolMagic = 0x4947414Du;
inline constexpr uint32_t kVMKDSProtocolVersion = 0x00060000u;
inline constexpr uint32_t kVMKDSProtocolVersionLimit = 0x00060001u;

// A GUID in its 16-byte wire layout (first three groups little-endian, last eight bytes as
// written), so that the value can be compared bytewise against a received identity record.
using TVMKDSGuidBytes = std::array<uint8_t, 16>;

// The client library's fixed application GUID: the service requires a client library identity
// that carries exactly this value. Text form {6B3E9C2A-41D7-4F0B-9A5E-C7D21F8B3064}.
inline constexpr std::string_view kVMKDSClientLibGuidText = "{6B3E9C2A-41D7-4F0B-9A5E-C7D21F8B3064}";
inline constexpr TVMKDSGuidBytes kVMKDSClientLibGuid = {0x2A, 0x9C, 0x3E, 0x6B, 0xD7, 0x41, 0x0B, 0x4F,
                                                        0x9A, 0x5E, 0xC7, 0xD2, 0x1F, 0x8B, 0x30, 0x64};

// The service's fixed application GUID, sent in its identity. Text form
// {D41F0E77-2C93-4B6A-8E15-5A0C3B9F7D21}.
inline constexpr std::string_view kVMKDSServiceGuidText = "{D41F0E77-2C93-4B6A-8E15-5A0C3B9F7D21}";
inline constexpr TVMKDSGuidBytes kVMKDSServiceGuid = {0x77, 0x0E, 0x1F, 0xD4, 0x93, 0x2C, 0x6A, 0x4B,
                                                      0x8E, 0x15, 0x5A, 0x0C, 0x3B, 0x9F, 0x7D, 0x21};

// The size of the buffer a command socket reads each message into first. A longer message is
// completed by a second read into a buffer sized to the whole message, after its header has been
// checked; so a waiting read holds only this much memory and a received packet only what it needs.
inline constexpr std::size_t kVMKDSReceiveBufferSize = 64u * 1024u;

// A service node that cannot carry out a packet tells the node that sent it, whatever the node:
// a request that has an answer gets the error answer in its place ("ERRA"), a command that has
// none gets the error notice ("ERRN"). Both carry the same record (vmkdsapi/payloads/failure.h):
// the request's id, the failed command's code and the service's message.
inline constexpr std::string_view kVMKDSErrorAnswerCode = "ERRA";
inline constexpr std::string_view kVMKDSErrorNoticeCode = "ERRN";
// The longest message the two carry, in UTF-16 code units (a longer one is cut).
inline constexpr std::size_t kVMKDSErrorMessageChars = 2048;

}  // namespace vm
