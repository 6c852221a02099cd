#pragma once
// The request envelope that most nodes' requests and answers travel in:
//
//   0 i32 request id (the client's, echoed in the answer)   4 u32 n   8 data, n bytes
//
// An answer carries one byte more behind the data (sent as 0, never read).
#include <cstdint>
#include <string>
#include <string_view>

#include "common/vmkdsapi/payload.h"

namespace vm {

struct TEnvelopeHeader {
  int32_t RequestId = 0;
  uint32_t DataSize = 0;
  template <class IO>
  bool Fields(IO& io) {
    return io.I32(RequestId) && io.U32(DataSize);
  }
};

struct TRequestEnvelope {
  int32_t RequestId = 0;
  std::string_view Data;  // points into the packet
};

// False when the bytes are too short for the header or for the data size it gives.
inline bool ReadEnvelope(std::string_view aBytes, TRequestEnvelope& aEnvelope) {
  TEnvelopeHeader header;
  if (!ReadPayload(aBytes, header)) return false;
  if (aBytes.size() - 8 < header.DataSize) return false;
  aEnvelope.RequestId = header.RequestId;
  aEnvelope.Data = aBytes.substr(8, header.DataSize);
  return true;
}

inline bool ReadEnvelope(const TVMKDSCommand& aCommand, TRequestEnvelope& aEnvelope) {
  return ReadEnvelope(PayloadBytes(aCommand), aEnvelope);
}

// The bytes of an envelope with aData (and, for answers, the trailing 0 byte).
inline std::string WriteEnvelope(int32_t aRequestId, std::string_view aData, bool aAnswer) {
  std::string bytes = WritePayload(TEnvelopeHeader{aRequestId, static_cast<uint32_t>(aData.size())});
  bytes.append(aData);
  if (aAnswer) bytes.push_back('\0');
  return bytes;
}

inline TVMKDSCommandRef EnvelopeCommand(int32_t aRequestId, std::string_view aData, bool aAnswer) {
  const std::string bytes = WriteEnvelope(aRequestId, aData, aAnswer);
  return TVMKDSCommandRef::Adopt(TVMKDSCommand::CreateCopyBuffer(bytes.data(), bytes.size()));
}

}  // namespace vm
