#pragma once
// Payloads of the cycle manager node (CMGR).
#include <string>

#include "common/vmkdsapi/payload.h"

namespace vm {

// CINF   0 i32 request id (the client's, echoed in the answer)
struct TCycleInfoRequestPayload {
  static constexpr uint32_t kCommand = MakeSignature("CINF");
  int32_t RequestId = 0;
  template <class IO>
  bool Fields(IO& io) {
    return io.I32(RequestId);
  }
};

// IRDY   0 i32 request id   4 u32 n, the report's byte length   8 report, n bytes of UTF-16LE
//        8+n u8 0
struct TCycleInfoReadyPayload {
  static constexpr uint32_t kCommand = MakeSignature("IRDY");
  int32_t RequestId = 0;
  std::string Report;  // UTF-8 in memory
  uint8_t Terminator = 0;
  template <class IO>
  bool Fields(IO& io) {
    return io.I32(RequestId) && io.Utf16Sized(Report) && io.U8(Terminator);
  }
};

}  // namespace vm
