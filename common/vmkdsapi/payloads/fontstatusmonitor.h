#pragma once
// Payloads of the font status monitor node (FSMN). SCHG travels without data both ways: from a
// session client that can report its session's fonts (it announces the font status role), and
// from the service to the connection that has just taken that role.
#include <string>

#include "common/vmkdsapi/payload.h"

namespace vm {

inline constexpr uint32_t kFontStatusNodeId = MakeSignature("FSMN");
inline constexpr uint32_t kFontStatusRoleCommand = MakeSignature("SCHG");

// BRDC   0 i32 update id: broadcast the font-change message in the session, then report the loaded
//        fonts tagged with this id.
struct TFontChangeBroadcastPayload {
  static constexpr uint32_t kCommand = MakeSignature("BRDC");
  int32_t UpdateId = 0;
  template <class IO>
  bool Fields(IO& io) {
    return io.I32(UpdateId);
  }
};

// LFLS   0 i32 update id (of the last BRDC received, 0 before any)   4 the loaded-font list, a
//        result set in transfer form filling the rest of the data: nine columns "fullname",
//        "facename", "style", "italic", "symbol", "mono", "weight", "type", "wintype"; the first row
//        is the user row ("UserSID", the session user's id as text, "", then any values).
struct TLoadedFontListPayload {
  static constexpr uint32_t kCommand = MakeSignature("LFLS");
  int32_t UpdateId = 0;
  std::string List;  // the result set's bytes (not read by Fields: it is the rest of the data)
  template <class IO>
  bool Fields(IO& io) {
    return io.I32(UpdateId);
  }
};

// The data of an LFLS packet.
inline std::string WriteLoadedFontList(int32_t aUpdateId, const std::string& aList) {
  return WritePayload(TLoadedFontListPayload{aUpdateId, {}}) + aList;
}
// Splits LFLS data; false when it is shorter than the update id.
inline bool ReadLoadedFontList(std::string_view aData, TLoadedFontListPayload& aList) {
  if (!ReadPayload(aData, aList)) return false;
  aList.List.assign(aData.substr(4));
  return true;
}

}  // namespace vm
