#pragma once
// Payloads of the change notifier node (CNOT). REGN and the pushes ACHG, LCHG, LMCH, PMCH and TMCH
// carry none; UCHG carries the serialised change list (TChangeNotificationList::Serialize).
#include "common/vmkdsapi/payload.h"

namespace vm {

// GCHG   0 u32 source group   4 u32 destination group
struct TGroupChangedPayload {
  static constexpr uint32_t kCommand = MakeSignature("GCHG");
  uint32_t SourceGroup = 0;
  uint32_t DestGroup = 0;
  template <class IO>
  bool Fields(IO& io) {
    return io.U32(SourceGroup) && io.U32(DestGroup);
  }
};

// FCHG   0 u32 last issue id   4 u32 total issues
struct TRegistryIssuesChangedPayload {
  static constexpr uint32_t kCommand = MakeSignature("FCHG");
  uint32_t LastIssueId = 0;
  uint32_t TotalIssues = 0;
  template <class IO>
  bool Fields(IO& io) {
    return io.U32(LastIssueId) && io.U32(TotalIssues);
  }
};

}  // namespace vm
