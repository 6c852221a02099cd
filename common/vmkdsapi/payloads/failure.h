#pragma once
// What a service node sends when it cannot carry out a packet (vmkdsapi/constants.h): the error
// answer "ERRA" in place of the answer of a request that has one, the error notice "ERRN" for a
// command that has none. Both go back to the node that sent the packet, on its connection, and
// carry one record:
//
//   0 i32 request id   the failed request's id (its first four bytes); 0 when it has none
//   4 u32 command      the four-character code of the failed packet
//   8 u32 n            then n bytes: the service's message, UTF-16LE, at most 2048 code units
#include <cstdint>
#include <string>
#include <string_view>

#include "common/utils/readerwriter.h"
#include "common/vmkdsapi/constants.h"
#include "common/vmkdsapi/payload.h"

namespace vm {

inline constexpr uint32_t kVMKDSErrorAnswerCommand = MakeSignature(kVMKDSErrorAnswerCode);
inline constexpr uint32_t kVMKDSErrorNoticeCommand = MakeSignature(kVMKDSErrorNoticeCode);

struct TServiceFailurePayload {
  int32_t RequestId = 0;
  uint32_t Command = 0;
  std::string Message;  // UTF-8
  template <class IO>
  bool Fields(IO& io) {
    return io.I32(RequestId) && io.U32(Command) && io.Utf16Sized(Message);
  }
};

// The record for the failure of aFailed: a request's id is the first four bytes of its data.
inline TServiceFailurePayload MakeServiceFailure(const TVMKDSCommand& aFailed, bool aHasRequestId,
                                                 std::string_view aMessage) {
  TServiceFailurePayload failure;
  TPayloadReader reader(PayloadBytes(aFailed));
  if (!aHasRequestId || !reader.I32(failure.RequestId)) failure.RequestId = 0;
  failure.Command = aFailed.CommandSig();
  std::u16string text = Utf8ToUtf16(aMessage);
  if (text.size() > kVMKDSErrorMessageChars) text.resize(kVMKDSErrorMessageChars);
  failure.Message = Utf16ToUtf8(text);
  return failure;
}

}  // namespace vm
