#pragma once
// Payloads of the plug-in manager node (PMGR), the registry fixer node (REGF) and the ignored fonts
// node (IGNF).
//   PMGR INST UNST UPDT  the plug-in request below; no answer (the change notifier pushes PMCH)
//   PMGR LIST            list request below; answered with LIST: an envelope (payloads/envelope.h)
//                        with the plug-in rows as a result set in transfer form
//   REGF SCAN LIST       list request below; answered with LRDY: an envelope with the open registry
//                        issues (SCAN scans first and answers when the scan has finished)
//   IGNF UNIG            envelope; data = TCardinalList of ignored-item ids; answered with LRDY
//   IGNF LIST            list request below; answered with LRDY: an envelope with the ignored list
#include "common/vmkdsapi/payload.h"

namespace vm {

inline constexpr uint32_t kPluginManagerNodeId = MakeSignature("PMGR");
inline constexpr uint32_t kRegistryFixerNodeId = MakeSignature("REGF");
inline constexpr uint32_t kIgnoredFontsNodeId = MakeSignature("IGNF");

inline constexpr uint32_t kPluginInstallCommand = MakeSignature("INST");
inline constexpr uint32_t kPluginUnInstallCommand = MakeSignature("UNST");
inline constexpr uint32_t kPluginUpdateCommand = MakeSignature("UPDT");
inline constexpr uint32_t kPluginListCommand = MakeSignature("LIST");
inline constexpr uint32_t kRegistryScanCommand = MakeSignature("SCAN");
inline constexpr uint32_t kRegistryListCommand = MakeSignature("LIST");
inline constexpr uint32_t kIgnoredUnIgnoreCommand = MakeSignature("UNIG");
inline constexpr uint32_t kIgnoredListCommand = MakeSignature("LIST");
inline constexpr uint32_t kListReadyCommand = MakeSignature("LRDY");

// INST, UNST, UPDT   0 i32 request id   4 u32 data size (4)   8 i32 plug-in id
struct TPluginRequestPayload {
  int32_t RequestId = 0;
  uint32_t DataSize = 4;
  int32_t PluginId = 0;
  template <class IO>
  bool Fields(IO& io) {
    return io.I32(RequestId) && io.U32(DataSize) && io.I32(PluginId);
  }
};

// LIST, SCAN   0 i32 request id (at least 4 bytes)
struct TListRequestPayload {
  int32_t RequestId = 0;
  template <class IO>
  bool Fields(IO& io) {
    return io.I32(RequestId);
  }
};

}  // namespace vm
