#pragma once
// Payloads of the library manager node (LIBM). "ADD " and "MOD " carry an envelope
// (payloads/envelope.h) whose data is a result set in transfer form with one library entry row
// (column 0 entry id, 1 path, 2 flags, 3 refresh interval in minutes); the LIST answer is an
// envelope with the result set of every library entry.
#include "common/vmkdsapi/payload.h"

namespace vm {

inline constexpr uint32_t kLibraryAddCommand = MakeSignature("ADD ");
inline constexpr uint32_t kLibraryModCommand = MakeSignature("MOD ");
inline constexpr uint32_t kLibraryDelCommand = MakeSignature("DEL ");
inline constexpr uint32_t kLibraryRefreshCommand = MakeSignature("REFR");
inline constexpr uint32_t kLibraryListCommand = MakeSignature("LIST");

// "DEL ", REFR   0 i32 request id   4 u32 data size (4)   8 i32 entry id (REFR: -1 for all)
struct TLibraryEntryPayload {
  int32_t RequestId = 0;
  uint32_t DataSize = 4;
  int32_t EntryId = 0;
  template <class IO>
  bool Fields(IO& io) {
    return io.I32(RequestId) && io.U32(DataSize) && io.I32(EntryId);
  }
};

// TOGR   0 i32 entry id (exactly 4 bytes, no envelope, no answer)
struct TLibraryToGroupsPayload {
  static constexpr uint32_t kCommand = MakeSignature("TOGR");
  int32_t EntryId = 0;
  template <class IO>
  bool Fields(IO& io) {
    return io.I32(EntryId);
  }
};

// LIST   0 i32 request id (at least 4 bytes)
struct TLibraryListRequestPayload {
  static constexpr uint32_t kCommand = MakeSignature("LIST");
  int32_t RequestId = 0;
  template <class IO>
  bool Fields(IO& io) {
    return io.I32(RequestId);
  }
};

}  // namespace vm
