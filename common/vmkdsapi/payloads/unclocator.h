#pragma once
// Payloads of the UNC locator node (UNCL), between the service and the session client that holds
// the UNC locating role.
//   SUNC  no data: from a client, the announcement of the role; from the service, the news that the
//         receiving connection now holds it
//   IDXP  service to client: list a folder tree (record below; number = library entry id, flag 1 =
//         all files, flag 2 = recursive)
//   IDXF  service to client: examine one file (number = request id, flags 0)
//   ABRT  service to client: drop the work of a library entry (number = entry id, no text)
//   GETR  service to client: envelope (payloads/envelope.h), data = serialiser Integer k and k
//         Strings, the paths of the files to read
//         client to service: envelope with the same request id, data = serialiser Cardinal s1, s1
//         raw bytes, serialiser Boolean, and when it is true serialiser Cardinal s2, s2 raw bytes
//   IDXD  client to service: one locator data packet of serialiser values (cycle id, packet
//         counter, blocks; see service/fontlocators/network.h)
#include <string>
#include <string_view>

#include "common/utils/readerwriter.h"
#include "common/vmkdsapi/payload.h"

namespace vm {

inline constexpr uint32_t kUNCLocatorNodeId = MakeSignature("UNCL");
inline constexpr uint32_t kUNCRoleCommand = MakeSignature("SUNC");
inline constexpr uint32_t kUNCIndexDirectoryCommand = MakeSignature("IDXP");
inline constexpr uint32_t kUNCIndexFileCommand = MakeSignature("IDXF");
inline constexpr uint32_t kUNCAbortCommand = MakeSignature("ABRT");
inline constexpr uint32_t kUNCGetResourcesCommand = MakeSignature("GETR");
inline constexpr uint32_t kUNCLocatorDataCommand = MakeSignature("IDXD");

// IDXP, IDXF, ABRT   0 u32 number   4 u8 flag 1   5 u8 flag 2   6 u32 n   10 n UTF-16LE characters
struct TUNCRequestHeader {
  uint32_t Number = 0;
  uint8_t Flag1 = 0;
  uint8_t Flag2 = 0;
  uint32_t Length = 0;  // in UTF-16 code units
  template <class IO>
  bool Fields(IO& io) {
    return io.U32(Number) && io.U8(Flag1) && io.U8(Flag2) && io.U32(Length);
  }
};
inline constexpr size_t kUNCRequestHeaderSize = 10;

// The bytes of a request with its text (the packet is 2n + 11 bytes: one 0 byte follows the text).
inline std::string WriteUNCRequest(uint32_t aNumber, uint8_t aFlag1, uint8_t aFlag2, std::string_view aText) {
  const std::u16string text = Utf8ToUtf16(aText);
  std::string bytes = WritePayload(TUNCRequestHeader{aNumber, aFlag1, aFlag2, static_cast<uint32_t>(text.size())});
  for (char16_t c : text) {
    bytes.push_back(static_cast<char>(c & 0xFF));
    bytes.push_back(static_cast<char>(c >> 8));
  }
  bytes.push_back('\0');
  return bytes;
}

// Reads a request; false when the bytes are too short for the text its header announces.
inline bool ReadUNCRequest(std::string_view aBytes, TUNCRequestHeader& aHeader, std::string& aText) {
  if (!ReadPayload(aBytes, aHeader)) return false;
  if ((aBytes.size() - kUNCRequestHeaderSize) / 2 < aHeader.Length) return false;
  std::u16string text;
  for (uint32_t i = 0; i < aHeader.Length; ++i)
    text.push_back(static_cast<char16_t>(static_cast<uint8_t>(aBytes[kUNCRequestHeaderSize + 2 * i]) |
                                         (static_cast<uint8_t>(aBytes[kUNCRequestHeaderSize + 2 * i + 1]) << 8)));
  aText = Utf16ToUtf8(text);
  return true;
}

}  // namespace vm
