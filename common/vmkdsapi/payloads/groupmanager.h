#pragma once
// Payloads of the group manager node (GMGR). Every request is answered with LRDY: an envelope
// (payloads/envelope.h) with the result set of the whole group list in transfer form.
//   ADTG  envelope; data = TCardinalList: font ids, then the group id
//   DLFG  envelope; list: font ids, the recursive flag (low byte counts), the group id
//   MVTG  envelope; list: font ids, the recursive flag, the source group id, the destination
//   GADD  envelope; data = serialised TGroupItem whose GroupID is the parent group's id
//   GMOD  envelope; data = serialised TGroupItem
#include "common/vmkdsapi/payload.h"

namespace vm {

inline constexpr uint32_t kGroupAddFontsCommand = MakeSignature("ADTG");
inline constexpr uint32_t kGroupDelFontsCommand = MakeSignature("DLFG");
inline constexpr uint32_t kGroupMoveFontsCommand = MakeSignature("MVTG");
inline constexpr uint32_t kGroupAddCommand = MakeSignature("GADD");
inline constexpr uint32_t kGroupModCommand = MakeSignature("GMOD");
inline constexpr uint32_t kGroupListReadyCommand = MakeSignature("LRDY");

// GDEL   0 i32 request id   4 u32 data size   8 i32 group id
struct TGroupDeletePayload {
  static constexpr uint32_t kCommand = MakeSignature("GDEL");
  int32_t RequestId = 0;
  uint32_t DataSize = 4;
  int32_t GroupId = 0;
  template <class IO>
  bool Fields(IO& io) {
    return io.I32(RequestId) && io.U32(DataSize) && io.I32(GroupId);
  }
};

// GMOV   0 i32 request id   4 u32 data size (9)   8 u32 source group   12 u32 destination group
//        16 u8 move operation (0 last child, 1 above, 2 below)
struct TGroupMovePayload {
  static constexpr uint32_t kCommand = MakeSignature("GMOV");
  int32_t RequestId = 0;
  uint32_t DataSize = 9;
  uint32_t SourceGroup = 0;
  uint32_t DestGroup = 0;
  uint8_t Operation = 0;
  template <class IO>
  bool Fields(IO& io) {
    return io.I32(RequestId) && io.U32(DataSize) && io.U32(SourceGroup) && io.U32(DestGroup) && io.U8(Operation);
  }
};

// LIST   0 i32 request id (at least 4 bytes)
struct TGroupListRequestPayload {
  static constexpr uint32_t kCommand = MakeSignature("LIST");
  int32_t RequestId = 0;
  template <class IO>
  bool Fields(IO& io) {
    return io.I32(RequestId);
  }
};

}  // namespace vm
