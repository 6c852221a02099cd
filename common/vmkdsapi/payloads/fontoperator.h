#pragma once
// Payloads of the font operator node (OPER).
//
// PERF (client to service): a font operation request.
//   0 i32 request id (echoed in PERD)   4 i32 operator session   8 u32 operation   12 u8 data type
//   13 u32 n   17 data, n bytes: a serialised cardinal list of ids, or for the name types (1 and 3)
//   the one-column name list (Integer 1, Integer n, String column name, n Strings).
// FEED (service to client, reply to PERF): the failures since the last FEED in the work queue's
//   feedback form (the whole data).
// PERD (service to client, reply to PERF): 0 u32 request id   4 u32 status (1 = every font succeeded,
//   else the status of the first failed font).
// SLOD: without data; a client that can load fonts announces the role, and the service tells the
//   connection that has just taken the role.
// QLOD, QUNL, QDEL, QSAV (both ways): a remote work list (TRemoteWorkList below): the request
//   envelope (envelope.h) with the remote request id and one zero byte behind the data; to the
//   client the data is a work-queue list, from the client a remote font-operation list.
#include <string>
#include <string_view>

#include "common/vmkdsapi/payload.h"
#include "common/vmkdsapi/payloads/envelope.h"

namespace vm {

inline constexpr uint32_t kFontOperatorNodeId = MakeSignature("OPER");
inline constexpr uint32_t kFontLoadingRoleCommand = MakeSignature("SLOD");
inline constexpr uint32_t kFontOperatorFeedbackCommand = MakeSignature("FEED");
inline constexpr uint32_t kRemoteLoadCommand = MakeSignature("QLOD");
inline constexpr uint32_t kRemoteUnloadCommand = MakeSignature("QUNL");
inline constexpr uint32_t kRemoteDeleteCommand = MakeSignature("QDEL");
inline constexpr uint32_t kRemoteSaveCommand = MakeSignature("QSAV");

struct TFontOperatorPacketHeader {
  static constexpr uint32_t kCommand = MakeSignature("PERF");
  int32_t RequestId = 0;
  int32_t SessionId = 0;
  uint32_t Operation = 0;
  uint8_t DataType = 0;
  uint32_t DataSize = 0;
  template <class IO>
  bool Fields(IO& io) {
    return io.I32(RequestId) && io.I32(SessionId) && io.U32(Operation) && io.U8(DataType) && io.U32(DataSize);
  }
};
inline constexpr size_t kFontOperatorPacketHeaderSize = 17;

struct TFontOperatorPacket {
  TFontOperatorPacketHeader Header;
  std::string_view Data;  // points into the packet
};

// False when the bytes are too short for the header or for the data size it gives.
inline bool ReadFontOperatorPacket(std::string_view aBytes, TFontOperatorPacket& aPacket) {
  if (!ReadPayload(aBytes, aPacket.Header)) return false;
  if (aBytes.size() - kFontOperatorPacketHeaderSize < aPacket.Header.DataSize) return false;
  aPacket.Data = aBytes.substr(kFontOperatorPacketHeaderSize, aPacket.Header.DataSize);
  return true;
}

inline std::string WriteFontOperatorPacket(int32_t aRequestId, int32_t aSessionId, uint32_t aOperation,
                                           uint8_t aDataType, std::string_view aData) {
  std::string bytes =
      WritePayload(TFontOperatorPacketHeader{aRequestId, aSessionId, aOperation, aDataType, static_cast<uint32_t>(aData.size())});
  bytes.append(aData);
  return bytes;
}

struct TFontOperatorDonePayload {
  static constexpr uint32_t kCommand = MakeSignature("PERD");
  uint32_t RequestId = 0;
  uint32_t Status = 0;
  template <class IO>
  bool Fields(IO& io) {
    return io.U32(RequestId) && io.U32(Status);
  }
};

// A remote work list, in both directions:
//   0 u32 remote request id   4 u32 n   8 data, n bytes   8+n u8 0 (sent, never read)
struct TRemoteWorkList {
  uint32_t RequestId = 0;
  std::string_view Data;  // points into the packet
};

// False when the bytes are too short for the header or for the data size it gives (the zero byte
// behind the data is not required).
inline bool ReadRemoteWorkList(std::string_view aBytes, TRemoteWorkList& aList) {
  TRequestEnvelope envelope;
  if (!ReadEnvelope(aBytes, envelope)) return false;
  aList.RequestId = static_cast<uint32_t>(envelope.RequestId);
  aList.Data = envelope.Data;
  return true;
}

inline bool ReadRemoteWorkList(const TVMKDSCommand& aCommand, TRemoteWorkList& aList) {
  return ReadRemoteWorkList(PayloadBytes(aCommand), aList);
}

// The bytes of a remote work list: 9 + aData.size().
inline std::string WriteRemoteWorkList(uint32_t aRequestId, std::string_view aData) {
  return WriteEnvelope(static_cast<int32_t>(aRequestId), aData, true);
}

inline TVMKDSCommandRef RemoteWorkListCommand(uint32_t aRequestId, std::string_view aData) {
  return EnvelopeCommand(static_cast<int32_t>(aRequestId), aData, true);
}

}  // namespace vm
