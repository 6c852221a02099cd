#pragma once
// Payloads of the preview generator node (PGEN) and the summary generator node (SGEN).
//   PREQ  envelope (payloads/envelope.h); data = TCardinalList of collection ids (an id below 0
//         asks for a path, 0 or above for the file's bytes)
//   PRDY  answer envelope; data = serialised TFontPreviewList
//   SREQ  summary packet below; data = TCardinalList of font ids
//   SRDY  summary packet with the request id, blocks 0 and the serialised summary list
#include "common/vmkdsapi/payload.h"

namespace vm {

inline constexpr uint32_t kPreviewGeneratorNodeId = MakeSignature("PGEN");
inline constexpr uint32_t kSummaryGeneratorNodeId = MakeSignature("SGEN");
inline constexpr uint32_t kPreviewRequestCommand = MakeSignature("PREQ");
inline constexpr uint32_t kPreviewReadyCommand = MakeSignature("PRDY");
inline constexpr uint32_t kSummaryRequestCommand = MakeSignature("SREQ");
inline constexpr uint32_t kSummaryReadyCommand = MakeSignature("SRDY");

// SREQ, SRDY   0 i32 request id   4 u16 blocks (bit n = summary block n)   6 u32 data size
//              10 data
struct TSummaryGeneratorHeader {
  int32_t RequestId = 0;
  uint16_t Blocks = 0;
  uint32_t DataSize = 0;
  template <class IO>
  bool Fields(IO& io) {
    return io.I32(RequestId) && io.U16(Blocks) && io.U32(DataSize);
  }
};
inline constexpr size_t kSummaryGeneratorHeaderSize = 10;

}  // namespace vm
