#pragma once
// The status of the service as its router reports it to a client, and the status packet "STAT"
// that carries it: 4106 payload bytes laid out as
//   0  uint32  status (TVMKDSStatusCode)
//   4  uint32  error code (TVMKDSErrorCode)
//   8  uint16  number of UTF-16 characters in the text, at most 2048
//   10 4096    the text (UTF-16LE), then zeros to the end of the field
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "common/vmkdsapi/packets.h"

namespace vm {

class TVMKDSCommand;

enum TVMKDSStatusCode : uint32_t {
  scUninitialized = 0,
  scFatalError = 1,
  scStarting = 2,
  scStopping = 3,
  scReady = 4,
};

// The code of the service's fatal error that travels with a status.
enum TVMKDSErrorCode : uint32_t {
  ecUnknown = 0,
  ecDiskFull = 1,
};

// "Unknown" or "Disk full"; "Unknown" for any other value.
std::string_view ErrorCodeText(TVMKDSErrorCode aCode);
// "scReady" and so on, for log lines; "sc?" for a value outside the enumeration.
std::string_view StatusCodeName(uint32_t aCode);

inline constexpr uint32_t kVMKDSStatusCommand = MakeSignature("STAT");
inline constexpr std::size_t kVMKDSStatusTextChars = 2048;
inline constexpr std::size_t kVMKDSStatusPayloadSize = 4 + 4 + 2 + kVMKDSStatusTextChars * 2;
static_assert(kVMKDSStatusPayloadSize == 4106);

#pragma pack(push, 1)
struct TVMKDSStatusPayload {
  uint32_t Status;
  uint32_t ErrorCode;
  uint16_t Length;
  char16_t Text[kVMKDSStatusTextChars];
};
#pragma pack(pop)
static_assert(sizeof(TVMKDSStatusPayload) == kVMKDSStatusPayloadSize);

// A status as read from a status packet.
struct TVMKDSStatusInfo {
  uint32_t Status = scUninitialized;  // kept as sent: a peer may send a value outside the enum
  uint32_t ErrorCode = ecUnknown;
  std::string Message;  // UTF-8
};

// A new "STAT" packet (one reference, the caller's). aMessage is UTF-8; a text longer than 2048
// UTF-16 characters is cut to its first 2048.
TVMKDSCommand* CreateStatusPacket(uint32_t aCode, std::string_view aMessage, uint32_t aErrCode);

// Reads a status payload. A payload shorter than 4106 bytes is refused (false); the text is taken
// with the stated length, never more than 2048 characters.
bool ReadStatusPayload(const uint8_t* aData, std::size_t aSize, TVMKDSStatusInfo& aInfo);

}  // namespace vm
